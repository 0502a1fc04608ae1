#!/usr/bin/env bash
# Starts the standalone program on a private virtual X display (scripts/with-private-display.sh)
# with an empty home folder, waits for its window, checks that it is still running a few seconds
# later, asks it to quit (SIGINT, which JUCE turns into a quit request) and checks that it exits
# with status 0 within a bounded time. Every wait is bounded by elapsed time; whichever way the
# test ends, the program and the display are stopped, and a failure says why and shows the
# program's output. The program reaches no JACK server: it is told to start none and to look for
# one under a name that no server has.
#
#   standalone_smoke.sh <standalone program>
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/scripts/process-helpers.sh"

window_seconds=60 # from start to a mapped window
stay_seconds=4    # the program must still run this long after its window showed
quit_seconds=20   # from SIGINT to exit

if [ "${1:-}" != --on-private-display ]; then
  for tool in Xvfb xwininfo; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "$tool is missing; skipping" >&2
      exit 77
    fi
  done
  exec bash "$root/scripts/with-private-display.sh" --screen 1280x1024x24 -- \
    bash "${BASH_SOURCE[0]}" --on-private-display "$@"
fi
shift
program="$1"

home="$(mktemp -d)"
log="$home/standalone.log"
stop_and_remove_on_exit "$home"

fail() {
  echo "standalone smoke test: $*" >&2
  echo "---- the program's output:" >&2
  cat "$log" >&2
  exit 1
}

window_shown() {
  xwininfo -root -tree 2>/dev/null | grep -q '"VANTOR"'
}

started=$SECONDS
HOME="$home" XDG_CONFIG_HOME="$home/.config" JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER="vantor-none-$$" \
  "$program" >"$log" 2>&1 &
pid=$!

deadline=$((started + window_seconds))
until window_shown; do
  if has_ended "$pid"; then
    wait "$pid"
    status=$?
    pid=""
    fail "the program ended (status $status) before its window showed"
  fi
  [ "$SECONDS" -lt "$deadline" ] || fail "no window of the program within $window_seconds s"
  sleep 0.5
done
echo "window shown after $((SECONDS - started)) s"

sleep "$stay_seconds"
if has_ended "$pid"; then
  wait "$pid"
  status=$?
  pid=""
  fail "the program ended (status $status) within $stay_seconds s of showing its window"
fi

kill -INT "$pid"
if ! wait_until_ended "$pid" "$quit_seconds"; then
  fail "the program did not quit within $quit_seconds s of SIGINT"
fi
wait "$pid"
status=$?
pid=""
if [ "$status" -ne 0 ]; then
  fail "the program exited with status $status after SIGINT"
fi
cat "$log"
# SIGINT goes straight to JUCE's quit, which does not store the processor state (only a quit
# request through the window does); the wrapper has written its audio set-up by now.
echo "settings file:"
cat "$home/.config/VANTOR.settings" 2>/dev/null || echo "(none)"
echo
echo "standalone started, showed its window, stayed up and quit cleanly (after $((SECONDS - started)) s)"
