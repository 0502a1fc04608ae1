#!/usr/bin/env bash
# Starts the standalone program under a virtual X display with an empty home folder, checks that
# it is still running after a few seconds, asks it to quit (SIGINT, which JUCE turns into a quit
# request) and checks that it exits with status 0 within a few seconds.
set -uo pipefail
program="$1"

if ! command -v xvfb-run >/dev/null 2>&1; then
  echo "xvfb-run is missing; skipping" >&2
  exit 77
fi

home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
log="$home/standalone.log"

HOME="$home" XDG_CONFIG_HOME="$home/.config" \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$program" >"$log" 2>&1 &
runner=$!

# The program itself runs as a child of xvfb-run; found through /proc (no procps needed).
program_child() {
  local dir
  for dir in /proc/[0-9]*; do
    [ "$(cat "$dir/comm" 2>/dev/null)" = "VANTOR" ] || continue
    [ "$(awk '{print $4}' "$dir/stat" 2>/dev/null)" = "$runner" ] && echo "${dir#/proc/}"
  done
  return 0
}

pid=""
for _ in $(seq 1 100); do
  pid="$(program_child)"
  [ -n "$pid" ] && break
  sleep 0.1
done
if [ -z "$pid" ]; then
  echo "the program did not start" >&2
  cat "$log" >&2
  wait "$runner"
  exit 1
fi

sleep 4
if ! kill -0 "$pid" 2>/dev/null; then
  echo "the program did not stay up" >&2
  cat "$log" >&2
  wait "$runner"
  exit 1
fi

kill -INT "$pid"
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "the program did not quit within 10 s of SIGINT" >&2
  kill -KILL "$pid"
  wait "$runner"
  exit 1
fi

wait "$runner"
status=$?
cat "$log"
if [ "$status" -ne 0 ]; then
  echo "the program exited with status $status" >&2
  exit 1
fi
# SIGINT goes straight to JUCE's quit, which does not store the processor state (only a quit
# request through the window does); the wrapper has written its audio set-up by now.
echo "settings file:"
cat "$home/.config/VANTOR.settings" 2>/dev/null || echo "(none)"
echo
echo "standalone started, stayed up and quit cleanly"
