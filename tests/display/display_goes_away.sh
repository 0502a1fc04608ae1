#!/usr/bin/env bash
# Runs a test program with DISPLAY naming a live X server and takes that server away while the
# program runs; the program must pass every test it runs, before and after. The test programs
# connect to no server whatever DISPLAY says (tests/processor/UnconnectableDisplay.h); one that had
# connected would be ended by Xlib ("X connection to :N broken") once the server was gone.
#
#   display_goes_away.sh <test program> [gtest options...]
#
# The program runs with VANTOR_TEST_HOLD_FOR_DISPLAY_LOSS set: the tests that honour it stop the
# program (SIGSTOP) at the point where a connection, if there were one, would be open (a plug-in
# instance alive, an editor shown). Each time the program has stopped itself, this script stops
# the server if it still runs, waits for it to be gone and lets the program go on (SIGCONT). The
# options must select at least one such test. The server is a private one
# (scripts/with-private-display.sh), started for this run only.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/scripts/process-helpers.sh"

if [ "${1:-}" != --on-private-display ]; then
  if ! command -v Xvfb >/dev/null 2>&1; then
    echo "Xvfb is missing; skipping" >&2
    exit 77
  fi
  exec bash "$root/scripts/with-private-display.sh" -- bash "${BASH_SOURCE[0]}" --on-private-display "$@"
fi
shift
program="$1"
shift

log="$(mktemp)"
stop_and_remove_on_exit "$log"

fail() {
  echo "display_goes_away: $*" >&2
  echo "---- the program's output:" >&2
  cat "$log" >&2
  exit 1
}

# True while the process is stopped (SIGSTOP).
is_stopped() {
  local stat state
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  state="${stat##*) }"
  [ "${state%% *}" = T ]
}

server="$PRIVATE_DISPLAY_SERVER_PID"
echo "display_goes_away: $program on $DISPLAY (server $server)"
VANTOR_TEST_HOLD_FOR_DISPLAY_LOSS=1 "$program" "$@" >"$log" 2>&1 &
pid=$!

holds=0
deadline=$((SECONDS + 600))
until has_ended "$pid"; do
  [ "$SECONDS" -lt "$deadline" ] || fail "the program did not finish within 600 s"
  if is_stopped "$pid"; then
    holds=$((holds + 1))
    if [ -n "$server" ]; then
      echo "display_goes_away: the program holds with the display server running; stopping the server"
      kill -TERM "$server"
      wait_until_ended "$server" 30 || fail "the display server did not stop within 30 s"
      server=""
    fi
    kill -CONT "$pid"
  fi
  sleep 0.05
done
wait "$pid"
status=$?
pid=""

[ "$status" -eq 0 ] || fail "the program exited with status $status"
[ "$holds" -gt 0 ] || fail "the program never held; the options select no test that honours VANTOR_TEST_HOLD_FOR_DISPLAY_LOSS"
grep -q "^\[  PASSED  \]" "$log" || fail "the program reported no passed tests"
tail -n 3 "$log"
echo "display_goes_away: the program held $holds time(s) and passed every test, before and after its display went away"
