#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test, first in the
# release build, then under AddressSanitizer + UndefinedBehaviorSanitizer.
# Both builds treat warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs="$(nproc)"
failed=0
export ZT_WERROR=ON

bash scripts/build.sh release
ctest --test-dir build/release --output-on-failure -j "$jobs" || failed=1

bash scripts/build.sh asan
(
  export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:detect_stack_use_after_return=1:check_initialization_order=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  ctest --test-dir build/asan --output-on-failure -j "$jobs"
) || failed=1

if [ "$failed" -ne 0 ]; then
  echo "test: FAILED" >&2
  exit 1
fi
echo "test: all passed"
