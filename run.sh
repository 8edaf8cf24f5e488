#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job.
#   ./run.sh [PHOTO]
set -euo pipefail
# The photo is named relative to where the script was started, not to the checkout.
if [ $# -gt 0 ]; then set -- "$(realpath -m -- "$1")" "${@:2}"; fi
cd "$(dirname "$0")"
scripts/install-deps
build=${LUMI_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --parallel "$(nproc)"
exec scripts/main-job "$build" "$@"
