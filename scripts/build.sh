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
# Ninja starts a target's sources before the libraries it links are done
# (about half the rebuild time of make here). The generator of a configured
# directory cannot change, so it is chosen on the first run only.
if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
  flags+=(-G Ninja)
fi
cmake -S . -B "$dir" "${flags[@]}"
cmake --build "$dir" --parallel "$(nproc)"
