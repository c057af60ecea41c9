#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer into build/fuzz, and runs each for SECONDS (default 60) from a
# copy of its seed corpus (fuzz/corpus/<target>); new inputs stay in build/fuzz/corpus,
# crashes in build/fuzz/findings. Ends non-zero when a target found something.
#
#   scripts/fuzz.sh [SECONDS] [TARGET]...   # every target when none is named
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

seconds=${1:-60}
(($# > 0)) && shift
bash scripts/install-deps.sh

build=${CTAVRIN_FUZZ_BUILD:-$here/build/fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCTAVRIN_FUZZ=ON -DCTAVRIN_SANITIZE=ON -DCTAVRIN_TESTS=OFF >/dev/null
targets=("$@")
if ((${#targets[@]} == 0)); then
    targets=(binder binder_records campos_json service_answers inifile charset conversions segment)
fi
cmake --build "$build" -j 2 --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0
export LSAN_OPTIONS=suppressions=$here/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in "${targets[@]}"; do
    corpus=$build/corpus/$target
    findings=$build/findings/$target
    mkdir -p "$corpus" "$findings"
    echo "fuzz: $target for ${seconds}s"
    if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
        "$corpus" "fuzz/corpus/$target" >"$build/fuzz-$target.log" 2>&1; then
        echo "fuzz: $target found a fault; see $build/fuzz-$target.log and $findings" >&2
        status=1
    fi
    grep -E "stat::number_of_executed_units|stat::average_exec_per_sec|stat::new_units_added" \
        "$build/fuzz-$target.log" | sed "s/^/fuzz: $target /" || true
done
exit $status
