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
# The windows are found by their Portuguese titles: a UTF-8 locale whatever the shell has.
export LC_ALL=C.UTF-8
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
"$service" --port "$port" --generate 11222333000262 20000 10 >"$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 1 100); do
    grep -q listening "$work/service.log" 2>/dev/null && break
    sleep 0.1
done
printf '[Parametros do Sistema]\r\nBaseUrl=http://127.0.0.1:%s/api/v1/\r\nHostTavrin=\r\nBancoTavrin=%s\r\n' \
    "$port" "$work/factori.fdb" >"$work/CTavrin.Ini"

# name, window title to shoot, then the program's arguments. With ACTION set, that shell
# code runs first with $window holding the main window's id. Each step waits for the state
# it needs (the window mapped by the window manager), within a bound; a picture that could
# not be taken stops the script with its name and the reason.
shoot() {
    local name=$1 title=$2
    shift 2
    local status=0
    timeout 180 xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
        fail() { echo "$*" >&2; exit 3; }
        openbox --sm-disable >/dev/null 2>&1 &
        for _ in $(seq 1 100); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
            sleep 0.1
        done
        "$0" "${@:3}" & pid=$!
        trap "kill $pid 2>/dev/null; wait $pid 2>/dev/null" EXIT
        window=$(timeout 60 xdotool search --sync --onlyvisible --name "^Operações$" | head -1)
        [[ -n $window ]] || fail "the window did not show within 60 s"
        # Placed and framed by the window manager before anything is done with it.
        for _ in $(seq 1 100); do
            xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | grep -q = && break
            sleep 0.1
        done
        eval "${ACTION:-}"
        id=$(timeout 60 xdotool search --sync --onlyvisible --name "^$2\$" | head -1)
        [[ -n $id ]] || fail "no window \"$2\" within 60 s"
        sleep "${SETTLE:-0.5}"
        xdotool getwindowname "$id" >/dev/null 2>&1 || fail "the window \"$2\" closed before the picture"
        rm -f "$1.new"
        timeout 30 import ${FRAME:+-frame} -window "$id" "png:$1.new" ||
            fail "import could not take the window \"$2\""
        [[ -s $1.new ]] || fail "import wrote nothing"
        mv "$1.new" "$1"' "$work/ctavrin" "$out/$name" "$title" "$@" || status=$?
    if ((status != 0)); then
        rm -f "$out/$name.new"
        echo "screenshots: could not take $name (status $status)" >&2
        exit 1
    fi
    echo "screenshots: $out/$name"
}

mkdir -p "$out"
shoot full-mode.png Operações
shoot compact-mode.png Operações 12.345.678/0001-95
# The run is long enough (20,000 operations) for its dialog to stay while it is shot.
ACTION='xdotool mousemove --sync --window "$window" 140 72 click 1' SETTLE=4 FRAME=1 \
    shoot reception-dialog.png Recepção 11.222.333/0002-62
