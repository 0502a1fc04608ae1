#!/usr/bin/env bash
# Fuzzes the state loader (setStateInformation) with libFuzzer.
#
#   bash scripts/fuzz.sh [seconds]          (default 60)
#
# Builds the fuzz target if needed (clang, ASan+UBSan, in build-asan or VANTOR_FUZZ_BUILD_DIR), then
# runs it from the seed corpus (tests/fuzz/corpus: valid states of schemas 1 to 4) and every recorded
# failure (tests/fuzz/regressions). New interesting inputs collect in <build>/fuzz-corpus and are
# kept between runs. VANTOR_FUZZ_JOBS=N runs N fuzzing processes in parallel.
#
# A failing input is written to <build>/fuzz-artifacts/. Copy it into tests/fuzz/regressions/ under
# a name that says what it broke: the normal test suite then replays it (fuzz_state_loader_corpus).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VANTOR_FUZZ_BUILD_DIR:-$root/build-asan}"
seconds="${1:-60}"
jobs="${VANTOR_JOBS:-$(nproc)}"
fuzz_jobs="${VANTOR_FUZZ_JOBS:-1}"

target="$build/tests/fuzz/fuzz_state_loader"
if [ ! -f "$build/CMakeCache.txt" ] || ! grep -q '^VANTOR_FUZZ:BOOL=ON' "$build/CMakeCache.txt"; then
  bash "$root/scripts/setup.sh"
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTOR_BUILD_BENCH=OFF -DVANTOR_SANITIZE=address -DVANTOR_FUZZ=ON > /dev/null
fi
cmake --build "$build" -j "$jobs" --target fuzz_state_loader

corpus="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
mkdir -p "$corpus" "$artifacts"

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

parallel=()
if [ "$fuzz_jobs" -gt 1 ]; then parallel=(-jobs="$fuzz_jobs" -workers="$fuzz_jobs"); fi

echo "fuzz: state loader for ${seconds}s"
status=0
"$target" "$corpus" "$root/tests/fuzz/corpus" "$root/tests/fuzz/regressions" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -dict="$root/tests/fuzz/state.dict" -artifact_prefix="$artifacts/" -print_final_stats=1 \
  "${parallel[@]}" || status=$?

if [ "$status" -ne 0 ]; then
  echo "fuzz: FAILED; failing inputs in $artifacts:" >&2
  ls -l "$artifacts" >&2 || true
  echo "fuzz: copy each into tests/fuzz/regressions/ so that the test suite replays it" >&2
  exit "$status"
fi
echo "fuzz: no failure in ${seconds}s"
