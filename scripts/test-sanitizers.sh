#!/usr/bin/env bash
# Builds the tests with sanitizers (clang) and runs them.
#
#   bash scripts/test-sanitizers.sh [address|thread|all]      (default: address)
#
# address: AddressSanitizer + UndefinedBehaviorSanitizer build (any finding aborts the test) with the
#          libFuzzer target in the same build; runs the circuit, processor, stress, fuzz-corpus and host
#          tests, then the state-loader fuzzer for VANTOR_FUZZ_SECONDS seconds (default 60; 0 skips).
# thread:  ThreadSanitizer build; runs the processor tests, the concurrency tests (state loading while
#          processing) and the host tests.
#
# The host tests (label host) take the deliverables as built here: the sanitized VST3 bundle, loaded
# through JUCE's VST3 hosting by host_vst3 (built the same way, it carries the sanitizers' runtimes
# the module resolves when loaded; see vantor_sanitized_module in cmake/Sanitizers.cmake), and the
# sanitized standalone program on a private Xvfb (scripts/with-private-display.sh).
#
# Build directories: build-asan and build-tsan next to build/ (VANTOR_ASAN_BUILD_DIR,
# VANTOR_TSAN_BUILD_DIR). Parallel jobs: VANTOR_JOBS (default: all cores).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${VANTOR_JOBS:-$(nproc)}"
mode="${1:-address}"
started=$SECONDS

bash "$root/scripts/setup.sh"

# Every target of the build that belongs to one of the given test areas.
targets_of() {
  local build="$1" pattern="$2"
  cmake --build "$build" --target help | sed -n 's/^\.\.\. \([A-Za-z0-9_]*\).*/\1/p' | grep -E "$pattern" || true
}

configure() {
  local build="$1"; shift
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTOR_BUILD_BENCH=OFF "$@" > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
}

run_address() {
  local build="${VANTOR_ASAN_BUILD_DIR:-$root/build-asan}"
  mkdir -p "$build"
  configure "$build" -DVANTOR_SANITIZE=address -DVANTOR_FUZZ=ON
  mapfile -t targets < <(targets_of "$build" '^(circuit_|processor_|stress_|fuzz_|host_vst3$|VANTOR_VST3$|VANTOR_Standalone$)')
  echo "sanitizers: building ${#targets[@]} targets with ASan+UBSan"
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"
  echo "sanitizers: ASan+UBSan build done after $((SECONDS - started)) s"

  export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 1500 -L '^(circuit|processor|stress|fuzz|host)$')
  echo "sanitizers: ASan+UBSan tests done after $((SECONDS - started)) s"

  if [ "${VANTOR_FUZZ_SECONDS:-60}" != "0" ]; then
    VANTOR_FUZZ_BUILD_DIR="$build" bash "$root/scripts/fuzz.sh" "${VANTOR_FUZZ_SECONDS:-60}"
  fi
}

run_thread() {
  local build="${VANTOR_TSAN_BUILD_DIR:-$root/build-tsan}"
  mkdir -p "$build"
  configure "$build" -DVANTOR_SANITIZE=thread
  mapfile -t targets < <(targets_of "$build" '^(processor_|stress_state_concurrency$|host_vst3$|VANTOR_VST3$|VANTOR_Standalone$)')
  echo "sanitizers: building ${#targets[@]} targets with TSan"
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"
  echo "sanitizers: TSan build done after $((SECONDS - started)) s"

  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 1500 -L '^(processor|host)$')
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 1500 -R 'StateConcurrency')
  echo "sanitizers: TSan tests done after $((SECONDS - started)) s"
}

case "$mode" in
  address) run_address ;;
  thread) run_thread ;;
  all) run_address; run_thread ;;
  *) echo "usage: $0 [address|thread|all]" >&2; exit 2 ;;
esac
echo "sanitizers: $mode passed"
