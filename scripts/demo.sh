#!/usr/bin/env bash
# Sets up what is missing, builds the two modules and the example host program
# (no tests, no benchmarks), and runs the program. With no arguments it grows
# a tree on the shipped iris data and routes the same rows through it; any
# arguments are passed to the program (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# A build directory of its own: switching tests off in build/release would
# stay in that directory's cache and leave scripts/test.sh without tests.
dir=build/demo
flags=(-DCMAKE_BUILD_TYPE=Release -DZT_BUILD_TESTS=OFF -DZT_BUILD_BENCH=OFF)
# Ninja compiles the modules' sources side by side; make would compile each
# library only after the ones it links. The generator of a configured
# directory cannot change, so it is chosen on the first run only.
if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
  flags+=(-G Ninja)
fi
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" --target treedemo --parallel "$(nproc)" >/dev/null
export CALVORA_MODULE_PATH="$PWD/$dir/modules"
exec "$dir/examples/treedemo" "$@"
