#!/usr/bin/env bash
# Configures and builds everything (model, plug-in, standalone, tests, benchmarks) into build/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VANTOR_BUILD_DIR:-$root/build}"
jobs="${VANTOR_JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${VANTOR_BUILD_TYPE:-Release}" "$@"
cmake --build "$build" -j "$jobs"
