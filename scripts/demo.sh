#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the example host program. With no
# arguments it grows a tree on the shipped iris data and routes the same rows
# through it; any arguments are passed to the program (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh release >/dev/null
export CALVORA_MODULE_PATH="$PWD/build/release/modules"
exec build/release/examples/treedemo "$@"
