#!/usr/bin/env bash
# Creates a Firebird database file with the tables of db/schema.sql.
#
#   scripts/create-db.sh [--charset CHARSET] FILE [EXTRA.sql]
#
# FILE is opened by the embedded engine, so no server may hold it. EXTRA.sql, when given,
# runs after the schema (sample rows, say), read as UTF-8. The database's default character
# set is UTF8 unless --charset names another (WIN1252, the one of many back offices). User
# and password: SYSDBA and FB_PASSWORD (default the "PassTavrin" default).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
charset=UTF8
if [[ ${1:-} == --charset ]]; then
    charset=${2:?usage: create-db.sh [--charset CHARSET] FILE [EXTRA.sql]}
    shift 2
fi
[[ $charset =~ ^[A-Za-z0-9_]+$ ]] || { echo "create-db: no such character set: $charset" >&2; exit 2; }
file=${1:?usage: create-db.sh [--charset CHARSET] FILE [EXTRA.sql]}
extra=${2:-}
password=${FB_PASSWORD:-bluefjord}
[[ $file = /* ]] || file=$PWD/$file
mkdir -p "$(dirname "$file")"
rm -f "$file"
{
    printf "SET SQL DIALECT 3;\nSET NAMES UTF8;\nCREATE DATABASE '%s' USER 'SYSDBA' PASSWORD '%s' PAGE_SIZE 8192 DEFAULT CHARACTER SET %s;\n" \
        "$file" "$password" "$charset"
    printf "INPUT '%s';\n" "$here/db/schema.sql"
    if [[ -n $extra ]]; then printf "INPUT '%s';\nCOMMIT;\n" "$extra"; fi
} | isql-fb -q -b
