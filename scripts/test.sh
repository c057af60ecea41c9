#!/usr/bin/env bash
# Runs every test: installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, makes the Debian package (scripts/package.sh, which the
# package's test checks), and runs ctest beside a private Firebird server on 127.0.0.1
# (scripts/with-firebird.sh), which is stopped when the tests end.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

started=$SECONDS
# The whole time, printed at the end, passed or failed.
trap 'echo "test command: $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"' EXIT
# The tests read and type Portuguese texts (window titles, messages): they run in a UTF-8
# locale whatever the login shell has (a POSIX one included); C.UTF-8 is always there.
export LC_ALL=C.UTF-8

bash scripts/install-deps.sh

build=${CTAVRIN_TEST_BUILD:-build/test}
[[ $build = /* ]] || build=$here/$build
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCTAVRIN_SANITIZE=ON -DCTAVRIN_WERROR=ON
cmake --build "$build" -j "$(nproc)"
# What the tools leave in the temporary folder (lintian's caches, Qt's runtime folder, a
# crashed test's files) lands in a folder of this run's own, removed when it ends.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/ctavrin-test.XXXXXX")
trap 'rm -rf "$scratch"; echo "test command: $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"' EXIT
# Open to every user as /tmp is: some tests run a program as an ordinary user, whose own
# temporary folders lie in it.
chmod 1777 "$scratch"
export TMPDIR=$scratch
# The package is made for the run of every test; one narrowed to some (ctest's -R, -L, -E,
# -LE, -I) skips it, and such a run's package test checks the package the last full run made.
narrowed=0
for argument in "$@"; do
    case $argument in -R | -L | -E | -LE | -I | -R* | -L* | -E* | -I*) narrowed=1 ;; esac
done
((narrowed)) || bash scripts/package.sh
# The Firebird client unloads libraries whose thread-local storage LeakSanitizer would
# otherwise still walk at exit (and crash on); static TLS and every stack are still scanned.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0
export LSAN_OPTIONS=suppressions=$here/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
bash scripts/with-firebird.sh --dir "$build/firebird" \
    ctest --test-dir "$build" --output-on-failure --timeout 900 -j "$(nproc)" "$@"
