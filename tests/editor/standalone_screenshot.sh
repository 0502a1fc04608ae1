#!/usr/bin/env bash
# Starts the standalone program in a virtual X display, takes a screenshot of the screen and checks that
# the faceplate is on it. Usage: standalone_screenshot.sh <standalone program> <screenshot.png>
set -euo pipefail
program="$1"
shot="$2"
rm -f "$shot"

# The program's settings go to a scratch home, so the user's own settings are neither read nor changed.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

HOME="$scratch" XDG_CONFIG_HOME="$scratch/.config" xvfb-run -a -s "-screen 0 1920x1200x24" bash -c '
  "$1" >/dev/null 2>&1 &
  pid=$!
  # Wait until a window of the program is mapped, then give it a moment to paint.
  for i in $(seq 1 60); do
    if xwininfo -root -tree 2>/dev/null | grep -q "VANTOR"; then break; fi
    sleep 0.5
  done
  sleep 3
  xwd -root -silent | convert xwd:- png:"$2"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' _ "$program" "$shot"

test -s "$shot"

# The faceplate's background 0xff101414 and its cream text 0xffe5d6b8 are both on the screen.
count_colour() {
  convert "$shot" -fuzz "$2" -fill white -opaque "$1" -fill black +opaque white -format "%[fx:int(mean*w*h+0.5)]" info:
}
background=$(count_colour "#101414" "1%")
cream=$(count_colour "#e5d6b8" "4%")
echo "screenshot: $shot, background pixels: $background, cream pixels: $cream"
[ "$background" -gt 2000 ] && [ "$cream" -gt 200 ]
