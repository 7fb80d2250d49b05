#!/usr/bin/env bash
# Builds libFuzzer targets (clang, sanitizers) into build/fuzz, configuring
# it on first use: scripts/fuzz_build.sh JOBS TARGET... (targets sorvane,
# keldup, example). Shared by scripts/fuzz.sh and scripts/fuzz_ci.sh.
#
# Environment:
#   CXX_FUZZ   the clang++ to build with (default clang++-14)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs="$1"
shift
dir=build/fuzz
cxx="${CXX_FUZZ:-clang++-14}"
if [ ! -f "$dir/CMakeCache.txt" ]; then
  generator=()
  if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
  cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
    -DZT_FUZZ=ON -DZT_BUILD_TESTS=OFF -DZT_BUILD_BENCH=OFF
fi
build_targets=()
for t in "$@"; do build_targets+=("fuzz_$t"); done
cmake --build "$dir" --target "${build_targets[@]}" --parallel "$jobs"
