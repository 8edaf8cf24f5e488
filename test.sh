#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   ./test.sh              all tests
#   ./test.sh -L engine    any ctest arguments, e.g. one layer's label
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
build=${LUMI_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"
