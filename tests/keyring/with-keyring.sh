#!/usr/bin/env bash
# Runs a command in a D-Bus session of its own with a Secret Service of its own:
# gnome-keyring-daemon (secrets only), its login keyring made and unlocked with a password
# fed on standard input. HOME, XDG_DATA_HOME (where the keyring's file lies),
# XDG_CONFIG_HOME, XDG_STATE_HOME (the journal) and XDG_RUNTIME_DIR lie in a temporary folder
# of the run's own, removed when it ends: the machine's own keyring and the user's files are
# never touched.
#
#   with-keyring.sh COMMAND [ARGS...]
set -euo pipefail
(($# > 0)) || { echo "usage: with-keyring.sh COMMAND [ARGS...]" >&2; exit 2; }
for tool in dbus-run-session gnome-keyring-daemon; do
    command -v "$tool" >/dev/null || {
        echo "with-keyring: $tool not found (run scripts/install-deps.sh)" >&2
        exit 1
    }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ctavrin-keyring.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/state" "$scratch/run"
chmod 700 "$scratch/run"
export HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config \
    XDG_STATE_HOME=$scratch/state XDG_RUNTIME_DIR=$scratch/run
# Nothing of the caller's session: neither its bus nor its keyring's control socket.
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
# The daemon lives as long as the session's bus: dbus-run-session ends both with the command.
dbus-run-session -- bash -c '
    printf %s "ctavrin-teste" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$@"' with-keyring "$@"
