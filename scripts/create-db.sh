#!/usr/bin/env bash
# Creates a Firebird database file with the tables of db/schema.sql.
#
#   scripts/create-db.sh FILE [EXTRA.sql]
#
# FILE is opened by the embedded engine, so no server may hold it. EXTRA.sql, when given,
# runs after the schema (sample rows, say). User and password: SYSDBA and FB_PASSWORD
# (default the "PassTavrin" default).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
file=${1:?usage: create-db.sh FILE [EXTRA.sql]}
extra=${2:-}
password=${FB_PASSWORD:-bluefjord}
[[ $file = /* ]] || file=$PWD/$file
mkdir -p "$(dirname "$file")"
rm -f "$file"
{
    printf "SET SQL DIALECT 3;\nCREATE DATABASE '%s' USER 'SYSDBA' PASSWORD '%s' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;\n" \
        "$file" "$password"
    printf "INPUT '%s';\n" "$here/db/schema.sql"
    if [[ -n $extra ]]; then printf "INPUT '%s';\nCOMMIT;\n" "$extra"; fi
} | isql-fb -q -b
