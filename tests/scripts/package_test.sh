#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh made, as an administrator gets it:
# extracted into a temporary root (never installed on this machine), its programs run from
# there with the machine's libraries, its desktop entry, metadata, icons and manual pages
# checked with Debian's own validators, and its control fields.
#
#   package_test.sh DEB VERSION
set -uo pipefail
deb=${1:?usage: package_test.sh DEB VERSION}
version=${2:?usage: package_test.sh DEB VERSION}
id=br.com.ctavrin.CTavrin

if [[ ! -f $deb ]]; then
    echo "FAIL: $deb not found: bash scripts/package.sh makes it (scripts/test.sh runs it)"
    exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x"; exit 1; }

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
expect_eq() { # WHAT ACTUAL EXPECTED
    [[ $2 == "$3" ]] || fail "$1: got '$2', expected '$3'"
}

# The programs print the package's version and start nothing (the window program on Qt's
# offscreen platform, where a window would wait for ever).
expect_eq "ctavrin-receive --version" \
    "$(timeout 20 "$root/usr/bin/ctavrin-receive" --version 2>&1)" "ctavrin-receive $version"
expect_eq "ctavrin --version" \
    "$(QT_QPA_PLATFORM=offscreen timeout 20 "$root/usr/bin/ctavrin" --version 2>&1)" \
    "ctavrin $version"

# Only the two programs, under /usr.
expect_eq "programs" "$(cd "$root" && find . -path ./usr/bin -prune -o -type f -print |
    grep -v '^\./usr/share/' | sort)" ""
expect_eq "usr/bin" "$(ls "$root/usr/bin" | tr '\n' ' ')" "ctavrin ctavrin-receive "

desktop=$root/usr/share/applications/$id.desktop
metainfo=$root/usr/share/metainfo/$id.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate $desktop"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate $metainfo"
grep -qx 'Exec=ctavrin' "$desktop" || fail "the desktop entry does not run ctavrin"
grep -q "<release version=\"$version\"" "$metainfo" || fail "no release $version in $metainfo"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metadata does not launch $id.desktop"

# The icon the desktop entry names, in every size, each PNG at its own size.
icon=$(sed -n 's/^Icon=//p' "$desktop")
hicolor=$root/usr/share/icons/hicolor
[[ -f $hicolor/scalable/apps/$icon.svg ]] || fail "no scalable/apps/$icon.svg"
for size in 16 32 48 64 128 256; do
    png=$hicolor/${size}x${size}/apps/$icon.png
    if [[ ! -f $png ]]; then
        fail "no ${size}x${size}/apps/$icon.png"
    elif ! file -b "$png" | grep -q "^PNG image data, $size x $size,"; then
        fail "$png: $(file -b "$png")"
    fi
done

# The manual pages, compressed as Debian keeps them, format without a warning and
# document --version.
for program in ctavrin ctavrin-receive; do
    page=$root/usr/share/man/man1/$program.1.gz
    if [[ ! -f $page ]]; then
        fail "no manual page for $program"
        continue
    fi
    warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -k -man -Tutf8 -ww -z 2>&1)
    [[ -z $warnings ]] || fail "$program.1: $warnings"
    zcat "$page" | grep -q -- '\\-\\-version' || fail "$program.1 does not document --version"
done
for doc in copyright changelog.gz; do
    [[ -f $root/usr/share/doc/ctavrin/$doc ]] || fail "no /usr/share/doc/ctavrin/$doc"
done

# The control fields: what dpkg-shlibdeps found for the binaries, and what they load
# without linking it.
expect_eq "Package" "$(dpkg-deb -f "$deb" Package)" ctavrin
expect_eq "Version" "$(dpkg-deb -f "$deb" Version)" "$version"
expect_eq "Architecture" "$(dpkg-deb -f "$deb" Architecture)" amd64
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
# (Debian 13 names some libraries with "t64", for their 64-bit time: libcurl4t64.)
for needed in libqt6sql6-ibase libfbclient2 libqt6widgets6 libcurl4 libsecret-1-0 libc6; do
    grep -qxE "${needed}(t64)?" <<<"$depends" || fail "Depends lacks $needed: $(dpkg-deb -f "$deb" Depends)"
done
# The embedded engine a database file opened directly needs: offered, not forced.
expect_eq "Suggests" "$(dpkg-deb -f "$deb" Suggests)" firebird3.0-server-core

echo "$deb: $failures failures"
((failures == 0))
