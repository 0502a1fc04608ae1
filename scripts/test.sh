#!/usr/bin/env bash
# Sets up, checks the sources' format, builds everything and runs the whole test suite through CTest,
# then the sanitizer runs (ASan+UBSan with a bounded fuzzing run, and TSan). VANTOR_SANITIZERS=0 skips
# the sanitizer runs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VANTOR_BUILD_DIR:-$root/build}"
bash "$root/scripts/setup.sh"
bash "$root/scripts/format.sh" --check
bash "$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure -j "${VANTOR_JOBS:-$(nproc)}" --timeout 1500)
if [ "${VANTOR_SANITIZERS:-1}" != "0" ]; then
  bash "$root/scripts/test-sanitizers.sh" all
fi
