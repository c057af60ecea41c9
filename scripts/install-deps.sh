#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, benchmark and run
# its demo. Installs only what is missing; refreshes the package lists only then.
set -euo pipefail

PACKAGES=(
    # toolchain
    build-essential cmake ninja-build pkg-config git clang-format
    # window and database access
    qt6-base-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins libqt6sql6-ibase fonts-dejavu-core fonts-liberation
    # Firebird 3 server, embedded engine, client library and isql-fb
    firebird3.0-server firebird3.0-utils libfbclient2 firebird-dev
    # web-service client and JSON
    libcurl4-openssl-dev ca-certificates rapidjson-dev libsimdjson-dev
    # in-process HTTP servers for tests and the demo service
    libcpp-httplib-dev libssl-dev openssl zlib1g-dev libbrotli-dev
    # tests and benchmarks
    googletest libgtest-dev libgmock-dev libbenchmark-dev time
    # screenshots and tests under a real X server
    xvfb xauth x11-utils imagemagick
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

as_root() {
    if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo -E "$@"; fi
}

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Keep package scripts from starting services: the project starts its own Firebird server.
policy_added=0
if [[ ! -e /usr/sbin/policy-rc.d ]]; then
    printf '#!/bin/sh\nexit 101\n' | as_root tee /usr/sbin/policy-rc.d >/dev/null
    as_root chmod 755 /usr/sbin/policy-rc.d
    policy_added=1
fi
trap '[[ $policy_added == 1 ]] && as_root rm -f /usr/sbin/policy-rc.d' EXIT
as_root apt-get update -qq
as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
