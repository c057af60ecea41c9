#!/usr/bin/env bash
# Runs a command beside a real X server (Xvfb) in a D-Bus session of its own, where the
# desktop's accessibility bus (at-spi-bus-launcher, from at-spi2-core) starts when it is first
# asked for. HOME and the XDG folders lie in a temporary folder of the run's own, removed
# when it ends: the machine's own session, its keyring and the user's files are never touched.
#
#   with-at-spi.sh COMMAND [ARGS...]
set -euo pipefail
(($# > 0)) || { echo "usage: with-at-spi.sh COMMAND [ARGS...]" >&2; exit 2; }
for tool in xvfb-run dbus-run-session; do
    command -v "$tool" >/dev/null || {
        echo "with-at-spi: $tool not found (run scripts/install-deps.sh)" >&2
        exit 1
    }
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ctavrin-at-spi.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/state" "$scratch/run"
chmod 700 "$scratch/run"
export HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config \
    XDG_STATE_HOME=$scratch/state XDG_RUNTIME_DIR=$scratch/run SCRATCH=$scratch
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
# Qt speaks to the accessibility bus whatever the desktop's settings say.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" dbus-run-session -- "$@"
