#!/usr/bin/env bash
# Long stress run: the stress tests (random automation, block sizes 1..4096, rates 8..192 kHz,
# noise, silence, DC and non-finite input) over and over with fresh random seeds, and the
# concurrent state-loading test repeated, until the time is up.
#
#   bash scripts/soak.sh [minutes]          (default 30)
#
# Audio per rate and round: VANTOR_SOAK_SECONDS (default 20). Build directory: VANTOR_BUILD_DIR
# (default build/; point it at build-asan after scripts/test-sanitizers.sh for a sanitized soak).
# A failure prints the seed; VANTOR_STRESS_SEED=<seed> replays it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VANTOR_BUILD_DIR:-$root/build}"
minutes="${1:-30}"
jobs="${VANTOR_JOBS:-$(nproc)}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  bash "$root/scripts/setup.sh"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release > /dev/null
fi
cmake --build "$build" -j "$jobs" --target stress_stress stress_state_concurrency

stress="$build/tests/stress/stress_stress"
concurrency="$build/tests/stress/stress_state_concurrency"
end=$(( $(date +%s) + minutes * 60 ))
round=0

while [ "$(date +%s)" -lt "$end" ]; do
  round=$((round + 1))
  seed=$(( (RANDOM << 15 | RANDOM) + round ))
  echo "soak: round $round, seed $seed"
  if ! VANTOR_STRESS_SEED="$seed" VANTOR_STRESS_SECONDS="${VANTOR_SOAK_SECONDS:-20}" "$stress" --gtest_brief=1; then
    echo "soak: FAILED in round $round; replay with VANTOR_STRESS_SEED=$seed VANTOR_STRESS_SECONDS=${VANTOR_SOAK_SECONDS:-20} $stress" >&2
    exit 1
  fi
  if ! "$concurrency" --gtest_repeat=20 --gtest_brief=1; then
    echo "soak: concurrent state loading FAILED in round $round" >&2
    exit 1
  fi
done
echo "soak: $round rounds passed in $minutes minutes"
