#!/usr/bin/env bash
# Tries this checkout (its last commit) on a fresh Debian 13, as an administrator meets it, in
# two chroots made by debootstrap (minbase) from the Debian mirror; run as root.
#
#   scripts/check-debian13.sh [WORKDIR]      (default /var/tmp/ctavrin-debian13)
#
#   1. The build chroot: a clone in root's home (/root, mode 0700), no LANG, and Firebird 4's
#      server beside Firebird 3's, as installing firebird3.0-server-core with apt's
#      recommendations leaves it. There README's commands run: `bash scripts/package.sh`, then
#      `bash scripts/test.sh` to its end.
#   2. The installed package, in a second fresh chroot: the .deb made in 1, then
#      `apt-get install firebird3.0-server-core` with its recommendations; a database made by
#      create-db.sh (with the demo's drawees) is opened directly by ctavrin-receive, with no
#      LANG, over the demo service of 1 on 127.0.0.1. It must exit 0 with nothing on standard
#      error.
#
# Everything happens under WORKDIR and in a mount namespace of the script's own (/proc, /sys and
# /dev for the chroots); the machine's own packages, services and files are left alone. Each
# step's time and the tests' summary are printed at the end and kept in WORKDIR/figures.txt;
# each step's whole output in WORKDIR/*.log. MIRROR names another Debian mirror.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${1:-/var/tmp/ctavrin-debian13}
[[ $work = /* ]] || work=$PWD/$work
mirror=${MIRROR:-http://deb.debian.org/debian}

if [[ $(id -u) -ne 0 ]]; then
    echo "check-debian13: run as root (debootstrap and chroot need it)" >&2
    exit 1
fi
command -v debootstrap >/dev/null ||
    { echo "check-debian13: debootstrap is missing: apt-get install debootstrap" >&2; exit 1; }

if [[ ${1:-} != --in-namespace && -z ${CTAVRIN_CHECK_NAMESPACE:-} ]]; then
    # A mount namespace of its own: the chroots' mounts go when the script ends, however.
    export CTAVRIN_CHECK_NAMESPACE=1
    exec unshare -m --propagation private bash "${BASH_SOURCE[0]}" "$work"
fi

# Only a folder this script made (it holds the mark) is emptied.
mark=.ctavrin-check-debian13
if [[ -e $work && ! -e $work/$mark && -n $(ls -A "$work" 2>/dev/null || echo file) ]]; then
    echo "check-debian13: $work is not empty and was not made by this script" >&2
    exit 2
fi
rm -rf "$work"
mkdir -p "$work"
: >"$work/$mark"
figures=$work/figures.txt
: >"$figures"
started=$SECONDS
step_start=$SECONDS
figure() { echo "$*" | tee -a "$figures"; }
step_done() { # name
    figure "$1: $(((SECONDS - step_start) / 60)) min $(((SECONDS - step_start) % 60)) s"
    step_start=$SECONDS
}
trap 'figure "whole check: $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"' EXIT

echo "== debootstrap trixie (minbase) from $mirror"
debootstrap --variant=minbase trixie "$work/base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log" >&2; exit 1; }
step_done "debootstrap"

prepare() { # root
    local root=$1
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --bind /dev "$root/dev"
    mount --bind /dev/pts "$root/dev/pts"
    # The package scripts start no service in a chroot.
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d"
}
# A command in a chroot as a login without a locale (no LANG, no LC_*) starts it.
in_root() { # root command...
    local root=$1
    shift
    chroot "$root" env -i HOME=/root TERM=dumb DEBIAN_FRONTEND=noninteractive \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
}

build=$work/build-root
installed=$work/install-root
cp -a "$work/base" "$build"
cp -a "$work/base" "$installed"
prepare "$build"
prepare "$installed"

echo "== 1. the build chroot: a clone in root's home, Firebird 4's server beside Firebird 3's"
git clone -q --no-hardlinks "$here" "$build/root/ctavrin"
git -C "$build/root/ctavrin" log -1 --format='commit %H %s' | tee -a "$figures"
figure "root's home: mode $(stat -c %a "$build/root")"
in_root "$build" bash -c 'apt-get update -qq && apt-get install -y -qq firebird3.0-server-core' \
    >"$work/build-firebird.log" 2>&1 || { tail -20 "$work/build-firebird.log" >&2; exit 1; }
figure "engines in the build chroot: $(cd "$build" && ls -d usr/lib/*/firebird/*/plugins/libEngine*.so | tr '\n' ' ')"
step_done "Firebird 3's server with its recommendations"

echo "== 1a. bash scripts/package.sh (log: $work/package.log)"
in_root "$build" bash -c 'cd /root/ctavrin && bash scripts/package.sh' >"$work/package.log" 2>&1 ||
    { tail -30 "$work/package.log" >&2; exit 1; }
step_done "scripts/package.sh, cold"
deb=$(ls "$build"/root/ctavrin/build/package/ctavrin_*_amd64.deb)

echo "== 2. the installed package in a fresh chroot"
cp "$deb" "$installed/tmp/"
mkdir -p "$installed/root/files/scripts" "$installed/root/files/db"
cp "$here/scripts/create-db.sh" "$installed/root/files/scripts/"
cp "$here/db/schema.sql" "$here/db/demo-sacados.sql" "$installed/root/files/db/"
in_root "$installed" bash -c "apt-get update -qq && apt-get install -y -qq /tmp/$(basename "$deb") &&
    apt-get install -y -qq firebird3.0-server-core" >"$work/install.log" 2>&1 ||
    { tail -30 "$work/install.log" >&2; exit 1; }
figure "engines in the installed chroot: $(cd "$installed" && ls -d usr/lib/*/firebird/*/plugins/libEngine*.so | tr '\n' ' ')"
in_root "$installed" bash /root/files/scripts/create-db.sh /root/factori.fdb \
    /root/files/db/demo-sacados.sql >"$work/create-db.log" 2>&1 ||
    { cat "$work/create-db.log" >&2; exit 1; }
port=$((20000 + RANDOM % 20000))
in_root "$build" /root/ctavrin/build/package-build/tools/demo-service/demo-service --port "$port" \
    >"$work/demo-service.log" 2>&1 &
service=$!
for _ in $(seq 1 100); do
    grep -q listening "$work/demo-service.log" 2>/dev/null && break
    sleep 0.1
done
printf '[Parametros do Sistema]\r\nBaseUrl=http://127.0.0.1:%s/api/v1/\r\nHostTavrin=\r\nBancoTavrin=/root/factori.fdb\r\n' \
    "$port" >"$installed/root/CTavrin.Ini"
set +e
in_root "$installed" ctavrin-receive 12345678000195 --config /root/CTavrin.Ini \
    >"$work/receive.out" 2>"$work/receive.err"
status=$?
set -e
kill "$service" 2>/dev/null || true
wait "$service" 2>/dev/null || true
figure "ctavrin-receive, installed, embedded, no LANG: exit status $status; standard output: $(cat "$work/receive.out")"
figure "  standard error: $(wc -c <"$work/receive.err") bytes$([[ -s $work/receive.err ]] && echo ": $(cat "$work/receive.err")")"
step_done "the installed package"
failed=0
if [[ $status -ne 0 || -s $work/receive.err ]]; then
    echo "check-debian13: the installed package failed; the tests run all the same" >&2
    failed=1
fi

echo "== 1b. bash scripts/test.sh (log: $work/test.log)"
set +e
in_root "$build" bash -c 'cd /root/ctavrin && bash scripts/test.sh' >"$work/test.log" 2>&1
status=$?
set -e
figure "$(grep -E 'tests passed|tests failed out of' "$work/test.log" | tail -1)"
grep -E '^test command: ' "$work/test.log" | tail -1 | tee -a "$figures"
step_done "scripts/test.sh (status $status)"
if ((status != 0)); then
    sed -n '/The following tests FAILED/,$p' "$work/test.log" | tee -a "$figures" >&2
    exit 1
fi
exit $failed
