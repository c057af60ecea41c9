#!/usr/bin/env bash
# Runs a command beside a Firebird 3 server of its own, then stops the server.
#
#   scripts/with-firebird.sh [--dir DIR] COMMAND [ARGS...]
#
# The server is private: its root folder (DIR, by default build/firebird) holds its own
# firebird.conf with a free port of 127.0.0.1, its own security database whose SYSDBA
# password is FB_PASSWORD (default: the "PassTavrin" default), its own lock, temporary
# and log folders; the system's engine and plugins are used where they are installed.
# It runs as the invoking user. Nothing of the system's Firebird (its configuration, its
# security database, its password file, a server already running on 3050) is read for a
# password, written or used.
#
# COMMAND sees:
#   CTAVRIN_FB_SERVER   host and port of the server, as a connection's "Server" takes it
#                       ("127.0.0.1/PORT")
#   FIREBIRD, FIREBIRD_LOCK, FIREBIRD_TMP
#                       the private root, lock and temporary folders, so that embedded
#                       engines and clients that COMMAND starts stay inside them too
#   FIREBIRD_VERSION    3.0: Debian 13's wrappers of the Firebird tools (isql-fb ...) run
#                       Firebird 3's, as the server is, where Firebird 4's are installed too
# The server is stopped when COMMAND ends, fails or is interrupted; the command's exit
# status is this script's.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

root=$here/build/firebird
in_namespace=0
if [[ ${1:-} == --in-namespace ]]; then # internal: the run below, in its own namespace
    in_namespace=1
    shift
fi
if [[ ${1:-} == --dir ]]; then
    root=${2:?usage: with-firebird.sh [--dir DIR] COMMAND [ARGS...]}
    shift 2
fi
(($# > 0)) || { echo "usage: with-firebird.sh [--dir DIR] COMMAND [ARGS...]" >&2; exit 2; }
[[ $root = /* ]] || root=$PWD/$root
password=${FB_PASSWORD:-bluefjord}
system_root=$(ls -d /usr/lib/*/firebird/3.0 2>/dev/null | head -1) || true
[[ -n $system_root ]] || { echo "with-firebird: Firebird 3 is not installed (run scripts/install-deps.sh)" >&2; exit 1; }
# The programs themselves. Debian 13 puts links to a wrapper (fb_wrapper) in /usr/bin and
# /usr/sbin that sets FIREBIRD to the system's folder; the real ones lie in
# /usr/lib/firebird/3.0/bin, and this script keeps FIREBIRD on a root of its own.
fb_tool() { # name, where Debian 12 has it
    if [[ -x /usr/lib/firebird/3.0/bin/$1 ]]; then echo "/usr/lib/firebird/3.0/bin/$1"; else echo "$2"; fi
}
server_bin=$(fb_tool firebird /usr/sbin/firebird)
isql=$(fb_tool isql-fb isql-fb)
svcmgr=$(fb_tool fbsvcmgr fbsvcmgr)
[[ -x $server_bin ]] || { echo "with-firebird: $server_bin not found (run scripts/install-deps.sh)" >&2; exit 1; }

# A fresh root each time: configuration, security database, lock and temporary folders.
# Only a root this script made (it holds the mark below) is deleted: a folder of anything
# else named by mistake stays as it is.
mark=.ctavrin-with-firebird
if ((!in_namespace)); then
    # (A root from before the mark holds this script's configuration and security database.)
    if [[ -e $root && ! -e $root/$mark && -n $(ls -A "$root" 2>/dev/null || echo file) ]] &&
        ! [[ -f $root/firebird.conf && -f $root/data/security3.fdb ]]; then
        echo "with-firebird: $root is not empty and was not made by this script; it is left" \
            "as it is. Name an empty or new folder with --dir." >&2
        exit 2
    fi
    rm -rf "$root"
    mkdir -p "$root/data" "$root/lock" "$root/tmp" "$root/log"
    : >"$root/$mark"
fi

# The engine writes its log to a folder fixed at build time (/var/log/firebird), whatever
# the environment says. As root the whole run gets a mount namespace of its own in which a
# private folder stands over that one, so that no line lands in the system's log.
log_dir=/var/log/firebird
if ((!in_namespace)) && [[ $(id -u) -eq 0 && -d $log_dir ]] &&
    command -v unshare >/dev/null && unshare -m --propagation private true 2>/dev/null; then
    exec unshare -m --propagation private bash -c \
        'mount --bind "$1" "$2" && shift 2 && exec bash "$@"' \
        with-firebird "$root/log" "$log_dir" "${BASH_SOURCE[0]}" --in-namespace --dir "$root" "$@"
fi

for item in lib UDF firebird.msg; do
    if [[ -e $system_root/$item ]]; then ln -s "$system_root/$item" "$root/$item"; fi
done
# The plugins are copies in the root: a Firebird 4 client library (Debian 13) refuses a plugin
# whose file, once its links are followed, is not the one it asked for.
cp -rL "$system_root/plugins" "$root/plugins"
# The engine's messages come with the client library: on Debian 13 (a Firebird 4 client) they
# are not in the Firebird 3 root.
if [[ ! -e $root/firebird.msg ]]; then
    messages=$(ls /usr/lib/*/firebird/*/firebird.msg 2>/dev/null | head -1) || true
    if [[ -n $messages ]]; then ln -s "$messages" "$root/firebird.msg"; fi
fi
# The character sets' module (WIN1252 and the others) is a file of the root itself, with its
# configuration as the system server has it: the engine takes a module that lies, once its
# links are followed, outside the root it was told for another one, and then reports those
# character sets as not installed.
if [[ -d $system_root/intl ]]; then
    mkdir -p "$root/intl"
    for file in "$system_root"/intl/*; do cp -L "$file" "$root/intl/"; done
fi
cat >"$root/plugins.conf" <<'EOF'
Plugin = UDR {
	Module = $(dir_plugins)/udr_engine
	Config = UDR_config
}
Config = UDR_config {
	path = $(dir_plugins)/udr
}
EOF
cat >"$root/databases.conf" <<EOF
security.db = $root/data/security3.fdb
{
	RemoteAccess = false
}
EOF

export FIREBIRD=$root FIREBIRD_LOCK=$root/lock FIREBIRD_TMP=$root/tmp FIREBIRD_VERSION=3.0

# (The providers are named: a Firebird 4 client library, as on Debian 13, would otherwise look
# for its own engine, Engine13, which is not there.)
write_conf() { # port
    cat >"$root/firebird.conf" <<EOF
RemoteServicePort = $1
RemoteBindAddress = 127.0.0.1
ServerMode = Super
Providers = Remote,Engine12,Loopback
SecurityDatabase = $root/data/security3.fdb
IpcName = ctavrin_fb_$1
RemotePipeName = ctavrin_fb_$1
TempDirectories = $root/tmp
UdfAccess = None
EOF
}

# The security database, made by the embedded engine under the private configuration.
write_conf 0
printf "create database '%s' user 'SYSDBA';\ncreate user SYSDBA password '%s' using plugin Srp;\ncommit;\n" \
    "$root/data/security3.fdb" "$password" | "$isql" -q >"$root/log/setup.log" 2>&1 ||
    { cat "$root/log/setup.log" >&2; echo "with-firebird: could not create the security database" >&2; exit 1; }

port_free() {
    ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

answers() { # port
    "$svcmgr" "127.0.0.1/$1:service_mgr" user SYSDBA password "$password" info_server_version \
        >/dev/null 2>&1
}

server_pid=
stop_server() {
    [[ -n $server_pid ]] || return 0
    if kill -0 "$server_pid" 2>/dev/null; then
        kill "$server_pid" 2>/dev/null || true
        for _ in $(seq 1 50); do
            kill -0 "$server_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -9 "$server_pid" 2>/dev/null || true
    fi
    wait "$server_pid" 2>/dev/null || true
    server_pid=
}

child_pid=
on_signal() { # exit status, signal
    trap - INT TERM HUP
    if [[ -n $child_pid ]]; then
        kill -"$2" "$child_pid" 2>/dev/null || true
        wait "$child_pid" 2>/dev/null || true
    fi
    stop_server
    exit "$1"
}
trap stop_server EXIT
trap 'on_signal 130 INT' INT
trap 'on_signal 143 TERM' TERM
trap 'on_signal 129 HUP' HUP

started=0
for _ in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 20000))
    port_free "$port" || continue
    write_conf "$port"
    "$server_bin" >"$root/log/server.out" 2>&1 &
    server_pid=$!
    for _ in $(seq 1 100); do
        if answers "$port"; then
            started=1
            break
        fi
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    ((started)) && break
    stop_server
done
if ((!started)); then
    echo "with-firebird: the server did not take connections; see $root/log" >&2
    exit 1
fi

export CTAVRIN_FB_SERVER=127.0.0.1/$port
echo "with-firebird: private server on $CTAVRIN_FB_SERVER (root $root)"
# The command runs in the background so that a signal to this script is acted on at once
# (bash runs traps only between commands); it is passed on to the command.
"$@" <&0 &
child_pid=$!
status=0
wait "$child_pid" || status=$?
child_pid=
exit "$status"
