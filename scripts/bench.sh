#!/usr/bin/env bash
# Builds a release with the benchmarks and runs them: the binder alone, the reception into a
# private Firebird server on 127.0.0.1 (scripts/with-firebird.sh), runs of one assignor at
# once across a shared link, and a long reception in the real window.
#
#   scripts/bench.sh [binding|reception|same-assignor|window]...   # all when none is named
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

bash scripts/install-deps.sh
build=$here/build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCTAVRIN_TESTS=OFF -DCTAVRIN_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

(($# > 0)) || set -- binding reception same-assignor window
for which in "$@"; do
    case $which in
    binding) "$build/bench/binding/bench_binding" ;;
    reception) bash scripts/with-firebird.sh --dir "$build/firebird" "$build/bench/reception/bench_reception" ;;
    same-assignor) bash scripts/with-firebird.sh --dir "$build/firebird" \
        "$build/bench/same_assignor/bench_same_assignor" ;;
    # The window's start is measured on an X server of its own.
    window) xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
        bash scripts/with-firebird.sh --dir "$build/firebird" "$build/bench/window/bench_window" ;;
    *) echo "bench: unknown benchmark $which (binding, reception, same-assignor, window)" >&2; exit 2 ;;
    esac
done
