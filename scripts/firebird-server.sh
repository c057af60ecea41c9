#!/usr/bin/env bash
# Starts or stops a Firebird 3 server on 127.0.0.1 for tests and demos.
#
#   scripts/firebird-server.sh start   # sets the SYSDBA password, starts, waits for connections
#   scripts/firebird-server.sh stop    # stops the server only if this script started it
#   scripts/firebird-server.sh status
#
# The SYSDBA password is the default of the "PassTavrin" setting unless FB_PASSWORD says
# otherwise. A server that already answers on the port with that password is used as it is.
set -euo pipefail

FB_PASSWORD=${FB_PASSWORD:-bluefjord}
FB_PORT=3050
STATE_DIR=${CTAVRIN_FB_STATE:-/tmp/ctavrin-firebird}
PID_FILE=$STATE_DIR/firebird.pid
SECURITY_DB=/var/lib/firebird/3.0/system/security3.fdb
SERVER_BIN=/usr/sbin/firebird

SUDO=()
if [[ $(id -u) -ne 0 ]]; then
    SUDO=(sudo)
fi

answers() {
    fbsvcmgr "127.0.0.1/$FB_PORT:service_mgr" user SYSDBA password "$1" info_server_version \
        >/dev/null 2>&1
}

listening() {
    (exec 3<>"/dev/tcp/127.0.0.1/$FB_PORT") 2>/dev/null
}

set_password_embedded() {
    # With no server holding the security database, the embedded engine can change it.
    printf "create or alter user SYSDBA password '%s';\ncommit;\n" "$FB_PASSWORD" |
        "${SUDO[@]}" isql-fb -q -user SYSDBA "$SECURITY_DB" >/dev/null
}

set_password_remote() {
    # A server started elsewhere (by the package, say) keeps its own password in this file.
    local file=/etc/firebird/3.0/SYSDBA.password current
    [[ -r $file ]] || return 1
    current=$(sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' "$file")
    [[ -n $current ]] || return 1
    answers "$current" || return 1
    mkdir -p "$STATE_DIR"
    local db="$STATE_DIR/pw.fdb"
    rm -f "$db"
    printf "create database '127.0.0.1/%s:%s' user 'SYSDBA' password '%s';\nalter user SYSDBA password '%s';\ncommit;\ndrop database;\n" \
        "$FB_PORT" "$db" "$current" "$FB_PASSWORD" | isql-fb -q >/dev/null
}

start() {
    if answers "$FB_PASSWORD"; then
        echo "firebird-server: a server already answers on 127.0.0.1:$FB_PORT"
        return 0
    fi
    if listening; then
        if set_password_remote && answers "$FB_PASSWORD"; then
            echo "firebird-server: set the SYSDBA password of the running server"
            return 0
        fi
        echo "firebird-server: port $FB_PORT is taken by a server that refuses the SYSDBA password" >&2
        return 1
    fi
    set_password_embedded
    mkdir -p "$STATE_DIR"
    "${SUDO[@]}" install -d -m 0770 -o firebird -g firebird /tmp/firebird /run/firebird3.0 2>/dev/null || true
    # The server runs as the invoking administrator so that it can open database files that
    # tests create in their own temporary folders.
    "${SUDO[@]}" bash -c "nohup '$SERVER_BIN' >'$STATE_DIR/server.log' 2>&1 & echo \$! >'$PID_FILE'"
    for _ in $(seq 1 100); do
        if answers "$FB_PASSWORD"; then
            echo "firebird-server: started (pid $(cat "$PID_FILE"))"
            return 0
        fi
        sleep 0.2
    done
    echo "firebird-server: the server did not take connections; see $STATE_DIR/server.log" >&2
    stop || true
    return 1
}

stop() {
    if [[ ! -s $PID_FILE ]]; then
        echo "firebird-server: no server started by this script"
        return 0
    fi
    local pid
    pid=$(cat "$PID_FILE")
    if [[ $(cat "/proc/$pid/comm" 2>/dev/null) == firebird ]]; then
        "${SUDO[@]}" kill "$pid"
        for _ in $(seq 1 50); do
            [[ -e /proc/$pid ]] || break
            sleep 0.1
        done
        [[ -e /proc/$pid ]] && "${SUDO[@]}" kill -9 "$pid"
        echo "firebird-server: stopped (pid $pid)"
    fi
    rm -f "$PID_FILE"
}

case ${1:-} in
start) start ;;
stop) stop ;;
status) if answers "$FB_PASSWORD"; then echo running; else echo "not running"; exit 1; fi ;;
*) echo "usage: $0 start|stop|status" >&2; exit 2 ;;
esac
