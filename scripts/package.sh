#!/usr/bin/env bash
# Builds a release of the two programs into build/package-build and the Debian package
# build/package/ctavrin_<version>_amd64.deb with CPack, and checks it with lintian
# (an error fails the script; warnings are shown).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

bash scripts/install-deps.sh

build=$here/build/package-build
out=$here/build/package
# Debian's hardening flags, all of them (stack protector, fortified calls, read-only
# relocations bound at start), without their debugging information, which the package
# strips anyway.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags=" $(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS) "
cxxflags=${cxxflags// -g / }
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCTAVRIN_TESTS=OFF \
    -DCTAVRIN_SANITIZE=OFF -DCTAVRIN_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$cxxflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build "$build" -j "$(nproc)"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$out/ctavrin_${version}_amd64.deb
mkdir -p "$out"
rm -f "$out"/ctavrin_*.deb
(cd "$build" && cpack -G DEB -B "$out")
rm -rf "$out/_CPack_Packages"
if [[ ! -f $deb ]]; then
    echo "package.sh: $deb was not made; the folder holds:" >&2
    ls -l "$out" >&2
    exit 1
fi

# lintian leaves caches (mldbm-elf-*) in the temporary folder: it gets one of its own.
lint_tmp=$(mktemp -d)
trap 'rm -rf "$lint_tmp"' EXIT
TMPDIR=$lint_tmp lintian --fail-on error --tag-display-limit 0 "$deb"
echo "package.sh: $deb"
