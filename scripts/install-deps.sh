#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, benchmark and run
# its demo. Installs only what is missing; refreshes the package lists only then.
set -euo pipefail

# The sanitizer runtimes that go with the release's clang: the installed clang's version when
# there is one, else the release's default (14 on Debian 12, 19 on Debian 13).
clang_major=
if command -v clang >/dev/null 2>&1; then
    clang_major=$(clang -dumpversion 2>/dev/null | cut -d. -f1)
fi
codename=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
if [[ ! $clang_major =~ ^[0-9]+$ ]]; then
    case $codename in
    trixie) clang_major=19 ;;
    *) clang_major=14 ;;
    esac
fi
# The SVG icon engine (the window's icons): part of libqt6svg6 on Debian 12, a package of its
# own on Debian 13.
svg_plugins=()
[[ $codename == bookworm ]] || svg_plugins=(qt6-svg-plugins)

PACKAGES=(
    # toolchain
    build-essential cmake ninja-build pkg-config git clang-format
    # fuzzing: clang with libFuzzer and the sanitizer runtimes
    clang "libclang-rt-$clang_major-dev"
    # window and database access
    qt6-base-dev qt6-svg-dev libqt6svg6 "${svg_plugins[@]}" qt6-qpa-plugins libqt6sql6-ibase fonts-dejavu-core fonts-liberation
    # Qt's own texts (context menus, standard dialogs) in Brazilian Portuguese
    qt6-translations-l10n
    # Firebird 3 server, embedded engine, client library and isql-fb
    firebird3.0-server firebird3.0-utils libfbclient2 firebird-dev
    # the passwords in the session's keyring (libsecret, the Secret Service client); its
    # tests run a keyring of their own (gnome-keyring-daemon) in a private D-Bus session
    # (dbus-run-session, from dbus-daemon)
    libsecret-1-dev gnome-keyring dbus-daemon
    # web-service client and JSON
    libcurl4-openssl-dev ca-certificates rapidjson-dev libsimdjson-dev
    # in-process HTTP servers for tests and the demo service
    libcpp-httplib-dev libssl-dev openssl zlib1g-dev libbrotli-dev
    # a reverse proxy in front of the test service (HTTP/1.1, HTTP/2, TLS), started by the
    # end-to-end tests on a port and in a folder of their own: the system's nginx service
    # stays stopped (see below)
    nginx
    # tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev time
    # bench_window hears the X server map the window
    libxcb1-dev
    # screenshots and tests under a real X server
    xvfb xauth x11-utils imagemagick openbox xdotool
    # what a screen reader hears: the desktop's accessibility bus (at-spi-bus-launcher) and
    # its Python client, which the accessibility test walks the real window with
    at-spi2-core python3-pyatspi
    # what a screen reader speaks: Orca, its speech through speech-dispatcher and espeak-ng
    # (sent by the test to ALSA's null device)
    orca speech-dispatcher speech-dispatcher-espeak-ng espeak-ng
    # the installed package: icon sizes, the .deb and its checks
    librsvg2-bin dpkg-dev fakeroot file lintian desktop-file-utils appstream
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]} == 0)); then
    echo "install-deps: all packages present"
    exit 0
fi

# The one command an administrator runs for what is missing, as root.
admin_command="apt-get update && apt-get install -y --no-install-recommends ${missing[*]}"
tell_admin() {
    echo "install-deps: these packages are missing: ${missing[*]}" >&2
    echo "install-deps: $1; an administrator installs them with, as root:" >&2
    echo "    $admin_command" >&2
}

if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null 2>&1; then
        tell_admin "this user is not root and there is no sudo here"
        exit 1
    fi
    # Asked once, before anything is changed: a password, or a refusal.
    if ! sudo -v; then
        tell_admin "sudo did not let this user in"
        exit 1
    fi
fi

as_root() {
    if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo -E "$@"; fi
}

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Keep package scripts from starting or restarting services (the system's Firebird
# among them): the project starts a private server of its own. A policy file already
# there is put back as it was, whatever happens here; the copy kept meanwhile is removed on
# every path.
policy=/usr/sbin/policy-rc.d
backup=
restore_policy() {
    local status=$?
    if [[ -n $backup ]]; then
        as_root cp -p "$backup" "$policy" || true
        # root's copy, in a folder where only its owner may remove it
        as_root rm -f "$backup" || rm -f "$backup"
    else
        as_root rm -f "$policy" || true
    fi
    if ((status != 0)); then
        tell_admin "the installation failed (status $status)"
    fi
}
trap restore_policy EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
if [[ -e $policy ]]; then
    backup=$(mktemp)
    as_root cp -p "$policy" "$backup"
fi
printf '#!/bin/sh\nexit 101\n' | as_root tee "$policy" >/dev/null
as_root chmod 755 "$policy"
as_root apt-get update -qq
as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
# The tests run nginx by itself; the package would also set its service to start at the next
# boot (the policy file only stops it now). When this run installed it, that is undone; an
# nginx the machine had before is left as its administrator set it.
if [[ " ${missing[*]} " == *" nginx "* ]]; then
    # systemctl edits the links without a running systemd (a container, a chroot)
    if command -v systemctl >/dev/null 2>&1; then
        as_root systemctl disable nginx.service >/dev/null 2>&1 || true
    fi
    as_root update-rc.d nginx disable >/dev/null 2>&1 || true
fi
