#!/usr/bin/env bash
# Configures and builds: scripts/build.sh [release|asan] (default release).
# ZT_WERROR=ON in the environment makes warnings errors (CI's builds); it is
# passed on every configure, so that a build by hand goes back to OFF.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-release}"
case "$mode" in
  release)
    flags=(-DCMAKE_BUILD_TYPE=Release)
    ;;
  asan)
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZT_SANITIZE=ON -DZT_BUILD_BENCH=OFF)
    ;;
  *)
    echo "usage: $0 [release|asan]" >&2
    exit 2
    ;;
esac

flags+=(-DZT_WERROR="${ZT_WERROR:-OFF}")

dir="build/$mode"
cmake -S . -B "$dir" "${flags[@]}"
cmake --build "$dir" --parallel "$(nproc)"
