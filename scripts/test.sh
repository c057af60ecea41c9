#!/usr/bin/env bash
# Runs every test: installs what is missing, starts a Firebird server on 127.0.0.1,
# builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs ctest, stops the
# server it started.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

bash scripts/install-deps.sh
# A server that already runs (a developer's, another run's) is used and left running.
if ! bash scripts/firebird-server.sh status >/dev/null; then
    bash scripts/firebird-server.sh start
    trap 'bash scripts/firebird-server.sh stop' EXIT
fi

build=${CTAVRIN_TEST_BUILD:-build/test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCTAVRIN_SANITIZE=ON -DCTAVRIN_WERROR=ON
cmake --build "$build" -j "$(nproc)"
# The Firebird client unloads libraries whose thread-local storage LeakSanitizer would
# otherwise still walk at exit (and crash on); static TLS and every stack are still scanned.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:intercept_tls_get_addr=0
export LSAN_OPTIONS=suppressions=$here/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
