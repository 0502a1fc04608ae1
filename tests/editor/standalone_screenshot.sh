#!/usr/bin/env bash
# Starts the standalone program on a private virtual X display (scripts/with-private-display.sh),
# takes screenshots of the screen until the faceplate is on one, and keeps the last one.
#
#   standalone_screenshot.sh <standalone program> <screenshot.png>
#
# Waits, bounded by elapsed time, for a window of the program, then for the faceplate's colours on
# the screen; a failure says which wait ran out and shows the program's output. Whichever way the
# test ends, the program and the display are stopped. The program reaches no JACK server.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/scripts/process-helpers.sh"

window_seconds=60 # from start to a mapped window
paint_seconds=30  # from the mapped window to a screenshot with the faceplate on it

if [ "${1:-}" != --on-private-display ]; then
  exec bash "$root/scripts/with-private-display.sh" --screen 1920x1200x24 -- \
    bash "${BASH_SOURCE[0]}" --on-private-display "$@"
fi
shift
program="$1"
shot="$2"
rm -f "$shot"

# The program's settings go to a scratch home, so the user's own settings are neither read nor changed.
scratch="$(mktemp -d)"
log="$scratch/program.log"
stop_and_remove_on_exit "$scratch"

fail() {
  echo "standalone screenshot: $*" >&2
  echo "---- the program's output:" >&2
  cat "$log" >&2
  exit 1
}

check_running() {
  if has_ended "$pid"; then
    wait "$pid"
    local status=$?
    pid=""
    fail "the program ended (status $status) $1"
  fi
}

# The faceplate's background 0xff101414 and its cream text 0xffe5d6b8, counted in the screenshot.
count_colour() {
  convert "$shot" -fuzz "$2" -fill white -opaque "$1" -fill black +opaque white -format "%[fx:int(mean*w*h+0.5)]" info:
}
background=0
cream=0
faceplate_shown() {
  xwd -root -silent | convert xwd:- png:"$shot" || return 1
  background=$(count_colour "#101414" "1%") && cream=$(count_colour "#e5d6b8" "4%") || return 1
  [ "$background" -gt 2000 ] && [ "$cream" -gt 200 ]
}

started=$SECONDS
HOME="$scratch" XDG_CONFIG_HOME="$scratch/.config" JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER="vantor-none-$$" \
  "$program" >"$log" 2>&1 &
pid=$!

deadline=$((started + window_seconds))
until xwininfo -root -tree 2>/dev/null | grep -q '"VANTOR"'; do
  check_running "before its window showed"
  [ "$SECONDS" -lt "$deadline" ] || fail "no window of the program within $window_seconds s"
  sleep 0.5
done
echo "window shown after $((SECONDS - started)) s"

# Give the window a moment to paint, then look until the faceplate is there.
deadline=$((SECONDS + paint_seconds))
sleep 3
until faceplate_shown; do
  check_running "before the faceplate was on the screen"
  [ "$SECONDS" -lt "$deadline" ] \
    || fail "no faceplate on the screen within $paint_seconds s of the window showing (background pixels: $background, cream pixels: $cream)"
  sleep 1
done
echo "screenshot: $shot, background pixels: $background, cream pixels: $cream"
