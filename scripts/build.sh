#!/usr/bin/env bash
# Configures and builds: scripts/build.sh [release|asan] (default release).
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

dir="build/$mode"
cmake -S . -B "$dir" "${flags[@]}"
cmake --build "$dir" --parallel "$(nproc)"
