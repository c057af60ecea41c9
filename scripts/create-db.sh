#!/usr/bin/env bash
# Creates a Firebird database file with the tables of db/schema.sql.
#
#   scripts/create-db.sh [--charset CHARSET] [--replace] FILE [EXTRA.sql]
#
# FILE is opened by the embedded engine, so no server may hold it. A FILE that exists is left
# as it is and the script fails, unless --replace says to make it anew (it is then deleted
# first: a real database too). EXTRA.sql, when given, runs after the schema (sample rows,
# say), read as UTF-8. The database's default character set is UTF8 unless --charset names
# another (WIN1252, the one of many back offices). User and password: SYSDBA and FB_PASSWORD
# (default the "PassTavrin" default).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage="usage: create-db.sh [--charset CHARSET] [--replace] FILE [EXTRA.sql]"
charset=UTF8
replace=0
while [[ ${1:-} == --* ]]; do
    case $1 in
    --charset) charset=${2:?$usage}; shift 2 ;;
    --replace) replace=1; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
done
[[ $charset =~ ^[A-Za-z0-9_]+$ ]] || { echo "create-db: no such character set: $charset" >&2; exit 2; }
file=${1:?$usage}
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
# The back office's databases are Firebird 3's: where Debian 13 has Firebird 4's tools too,
# its isql-fb (a wrapper) runs Firebird 3's, whose engine writes their on-disk structure.
export FIREBIRD_VERSION=3.0
[[ -z $extra || $extra = /* ]] || extra=$PWD/$extra
# Each text goes into the statements as an SQL string, its quotes doubled; a line break, which
# would end a statement of isql's, is refused.
quote() { printf "'%s'" "${1//\'/\'\'}"; }
for text in "$file" "$password" "$extra" "$here"; do
    if [[ $text == *$'\n'* || $text == *$'\r'* ]]; then
        echo "create-db: a line break in \"$text\" cannot be passed on" >&2
        exit 2
    fi
done
if [[ -e $file || -L $file ]]; then
    if ((replace == 0)); then
        echo "create-db: $file exists and was left as it is (--replace makes it anew)" >&2
        exit 1
    fi
    rm -f "$file"
fi
mkdir -p "$(dirname "$file")"
{
    printf "SET SQL DIALECT 3;\nSET NAMES UTF8;\nCREATE DATABASE %s USER 'SYSDBA' PASSWORD %s PAGE_SIZE 8192 DEFAULT CHARACTER SET %s;\n" \
        "$(quote "$file")" "$(quote "$password")" "$charset"
    printf "INPUT %s;\n" "$(quote "$here/db/schema.sql")"
    if [[ -n $extra ]]; then printf "INPUT %s;\nCOMMIT;\n" "$(quote "$extra")"; fi
} | isql-fb -q -b
