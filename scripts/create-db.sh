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
# The embedded engine's lock files go to a folder of the user's own, as the programs put
# them, unless FIREBIRD_LOCK names one: the engine's default, /tmp/firebird, belongs to the
# machine's Firebird, and an ordinary user cannot write there.
if [[ -z ${FIREBIRD_LOCK:-} ]]; then
    if [[ ${XDG_RUNTIME_DIR:-} = /* ]]; then
        FIREBIRD_LOCK=$XDG_RUNTIME_DIR/ctavrin-firebird
    else
        FIREBIRD_LOCK=${TMPDIR:-/tmp}/ctavrin-firebird-$(id -u)
    fi
    mkdir -p -m 0700 "$FIREBIRD_LOCK"
    if [[ -L $FIREBIRD_LOCK || ! -O $FIREBIRD_LOCK ]]; then
        echo "create-db: $FIREBIRD_LOCK is not a folder of this user's own" >&2
        exit 1
    fi
    export FIREBIRD_LOCK
fi
mkdir -p "$(dirname "$file")"
rm -f "$file"
{
    printf "SET SQL DIALECT 3;\nSET NAMES UTF8;\nCREATE DATABASE '%s' USER 'SYSDBA' PASSWORD '%s' PAGE_SIZE 8192 DEFAULT CHARACTER SET %s;\n" \
        "$file" "$password" "$charset"
    printf "INPUT '%s';\n" "$here/db/schema.sql"
    if [[ -n $extra ]]; then printf "INPUT '%s';\nCOMMIT;\n" "$extra"; fi
} | isql-fb -q -b
