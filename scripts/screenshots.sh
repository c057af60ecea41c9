#!/usr/bin/env bash
# Takes README's screenshots of the real program under Xvfb with a window manager: both
# modes over sample data, and the "Recepção" dialog of a long run.
#
#   scripts/screenshots.sh [BUILD_DIR]
#
# The program runs from a scratch folder with its own settings file and a database filled
# with db/sample-data.sql, opened embedded, so that the grids show pending operations. For
# the dialog it receives a generated assignor of the demo service on 127.0.0.1.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build/release}
out=$here/docs
program=$build/app/ctavrin
service=$build/tools/demo-service/demo-service
[[ -x $program && -x $service ]] || { echo "screenshots: build first ($program not found)" >&2; exit 1; }
# The embedded engine keeps its lock files and its log in a private Firebird root, beside a
# private server, so that nothing of the machine's own Firebird is touched.
if [[ -z ${CTAVRIN_FB_SERVER:-} ]]; then
    exec bash "$here/scripts/with-firebird.sh" --dir "$build/screenshots-firebird" \
        bash "${BASH_SOURCE[0]}" "$build"
fi

work=$(mktemp -d)
service_pid=
cleanup() {
    [[ -n $service_pid ]] && kill "$service_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cp "$program" "$work/ctavrin"
# The runs' journal and any user settings stay in the scratch folder.
export XDG_STATE_HOME=$work/state XDG_CONFIG_HOME=$work/config
bash "$here/scripts/create-db.sh" "$work/factori.fdb" "$here/db/sample-data.sql"
port=$((20000 + RANDOM % 20000))
"$service" --port "$port" --generate 11222333000262 4000 10 >"$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 1 100); do
    grep -q listening "$work/service.log" 2>/dev/null && break
    sleep 0.1
done
printf '[Parametros do Sistema]\r\nBaseUrl=http://127.0.0.1:%s/api/v1/\r\nHostTavrin=\r\nBancoTavrin=%s\r\n' \
    "$port" "$work/factori.fdb" >"$work/CTavrin.Ini"

# name, window title to shoot, then the program's arguments. With ACTION set, that shell
# code runs first with $window holding the main window's id.
shoot() {
    local name=$1 title=$2
    shift 2
    xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
        openbox --sm-disable >/dev/null 2>&1 &
        sleep 0.5
        "$0" "${@:3}" & pid=$!
        window=$(xdotool search --sync --onlyvisible --name "^Operações$" | head -1)
        sleep 1
        eval "${ACTION:-}"
        id=$(xdotool search --sync --onlyvisible --name "^$2\$" | head -1)
        sleep "${SETTLE:-0.5}"
        import ${FRAME:+-frame} -window "$id" "$1"
        kill $pid
        wait $pid 2>/dev/null || true' "$work/ctavrin" "$out/$name" "$title" "$@"
    echo "screenshots: $out/$name"
}

mkdir -p "$out"
shoot full-mode.png Operações
shoot compact-mode.png Operações 12.345.678/0001-95
ACTION='xdotool mousemove --window "$window" 140 72 click 1' SETTLE=2 FRAME=1 \
    shoot reception-dialog.png Recepção 11.222.333/0002-62
