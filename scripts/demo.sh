#!/usr/bin/env bash
# The main job: installs what is missing, builds the program and opens its window.
# Without a display, it runs the window under Xvfb and saves pictures of both modes
# in docs/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

bash scripts/install-deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCTAVRIN_TESTS=OFF -DCTAVRIN_BENCH=OFF
cmake --build "$build" -j "$(nproc)"

if [[ -n ${DISPLAY:-} ]]; then
    echo "demo: opening the window (close it to end)"
    exec "$build/app/ctavrin" "$@"
fi
echo "demo: no display here; running the window under Xvfb instead"
bash scripts/screenshots.sh "$here/$build"
echo "demo: on a machine with a display, run $here/$build/app/ctavrin [TAXNUMBER]"
