#!/usr/bin/env bash
# Takes README's screenshots of the real program under Xvfb, in both modes.
#
#   scripts/screenshots.sh [BUILD_DIR]
#
# The program runs from a scratch folder with its own settings file and a database filled
# with db/sample-data.sql, opened embedded, so that the grids show pending operations.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build/release}
out=$here/docs
program=$build/app/ctavrin
[[ -x $program ]] || { echo "screenshots: build first ($program not found)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/ctavrin"
bash "$here/scripts/create-db.sh" "$work/factori.fdb" "$here/db/sample-data.sql"
printf '[Parametros do Sistema]\r\nBaseUrl=https://backoffice.example.com/api/v1/\r\nHostTavrin=\r\nBancoTavrin=%s\r\n' \
    "$work/factori.fdb" >"$work/CTavrin.Ini"

shoot() { # name, then the program's arguments
    local name=$1
    shift
    xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
        "$0" "${@:2}" & pid=$!
        for _ in $(seq 1 50); do
            if xwininfo -root -tree 2>/dev/null | grep -q "Operações"; then break; fi
            sleep 0.2
        done
        sleep 1
        id=$(xwininfo -root -tree | grep "Operações" | head -1 | awk "{print \$1}")
        import -window "$id" "$1"
        kill $pid' "$work/ctavrin" "$out/$name" "$@"
    echo "screenshots: $out/$name"
}

mkdir -p "$out"
shoot full-mode.png
shoot compact-mode.png 12.345.678/0001-90
