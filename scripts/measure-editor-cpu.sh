#!/usr/bin/env bash
# Measures how much of one core the standalone program's message thread takes while its editor is open.
#
#   bash scripts/measure-editor-cpu.sh [case ...]
#
# Cases (all three when none is named):
#   playing   editor at 1020x640, input unmuted and fed by a metronome: the read-outs move
#   still     editor at 1020x640, input muted, supply settled: nothing on the faceplate changes
#   details   details panel open, editor at 1530x1350, input fed by the metronome
#
# Each case starts the built standalone program under Xvfb on a private dummy JACK server (48 kHz,
# 256 frames) with a settings file in a scratch HOME, waits for the read-outs to settle, then reads
# the main thread's CPU time from /proc/<pid>/task/<pid>/stat over VANTOR_MEASURE_SECONDS (15).
# VANTOR_BUILD_DIR picks the build (build/), VANTOR_MEASURE_BPM the metronome's tempo (120);
# VANTOR_MEASURE_SCREENSHOTS=<folder> keeps a picture of each case's window (needs xwd and convert).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VANTOR_BUILD_DIR:-$root/build}"
program="$build/processor/VANTOR_artefacts/Release/Standalone/VANTOR"
seconds="${VANTOR_MEASURE_SECONDS:-15}"
settle_seconds="${VANTOR_MEASURE_SETTLE_SECONDS:-6}"
bpm="${VANTOR_MEASURE_BPM:-120}"
sample_rate=48000
block_size=256

# The editor's default size and the details button's centre on it (the button's design rectangle is
# 744, 548, 215, 37); with the panel open the editor is made 1530 x 1350.
editor_width=1020
editor_height=640
details_button_x=851
details_button_y=566
details_width=1530
details_height=1350

for tool in Xvfb jackd jack_metro jack_connect jack_lsp xdotool xwininfo; do
  command -v "$tool" >/dev/null || { echo "measure: $tool is missing (bash scripts/setup.sh installs it)" >&2; exit 1; }
done
[ -x "$program" ] || { echo "measure: no standalone program at $program (build first)" >&2; exit 1; }

started_pids=()
scratch=""

stop_started() {
  local pid
  for (( i=${#started_pids[@]}-1; i>=0; i-- )); do
    pid="${started_pids[$i]}"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  started_pids=()
  if [ -n "$scratch" ]; then rm -rf "$scratch"; scratch=""; fi
}
trap stop_started EXIT

wait_for() { # wait_for <tries of 0.2 s> <command...>
  local tries="$1"; shift
  for (( n=0; n<tries; n++ )); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.2
  done
  return 1
}

write_settings() { # write_settings <file> <mute 0|1>
  mkdir -p "$(dirname "$1")"
  cat > "$1" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="shouldMuteInput" val="$2"/>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="$sample_rate" audioDeviceBufferSize="$block_size"/>
  </VALUE>
</PROPERTIES>
EOF
}

main_thread_ticks() { # user + system clock ticks of the process's main thread
  sed 's/^.*) //' "/proc/$1/task/$1/stat" | awk '{ print $12 + $13 }'
}

window_size() { xwininfo -id "$1" | awk -v key="$2:" '$1 == key { print $2 }'; }

program_window() { xdotool search --onlyvisible --name '^VANTOR$' | head -n 1; }

measure_case() {
  local name="$1" mute=0
  [ "$name" = still ] && mute=1

  scratch="$(mktemp -d)"
  local server="vantor-measure-$$-$name"
  export JACK_DEFAULT_SERVER="$server"
  write_settings "$scratch/.config/VANTOR.settings" "$mute"

  jackd --no-realtime -n "$server" -d dummy -r "$sample_rate" -p "$block_size" >"$scratch/jackd.log" 2>&1 &
  started_pids+=($!)
  wait_for 50 jack_lsp || { echo "measure: the JACK server did not start" >&2; cat "$scratch/jackd.log" >&2; return 1; }

  Xvfb -displayfd 9 -screen 0 2048x1600x24 -nolisten tcp 9>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
  started_pids+=($!)
  wait_for 50 test -s "$scratch/display" || { echo "measure: Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n 1 "$scratch/display")"

  HOME="$scratch" XDG_CONFIG_HOME="$scratch/.config" "$program" >"$scratch/program.log" 2>&1 &
  local pid=$!
  started_pids+=("$pid")
  wait_for 100 program_window || { echo "measure: no window of the program" >&2; return 1; }
  local window; window="$(program_window)"
  xdotool windowmove "$window" 0 0

  # The program's own JACK inputs, fed by the metronome.
  wait_for 50 sh -c "jack_lsp | grep -q '^VANTOR:in'" || { echo "measure: the program has no JACK inputs" >&2; jack_lsp >&2; return 1; }
  jack_metro -n metro -b "$bpm" >"$scratch/metro.log" 2>&1 &
  started_pids+=($!)
  wait_for 50 sh -c "jack_lsp | grep -q '^metro:'" || { echo "measure: the metronome did not start" >&2; return 1; }
  local source; source="$(jack_lsp | grep '^metro:' | head -n 1)"
  jack_lsp | grep '^VANTOR:in' | while read -r port; do jack_connect "$source" "$port"; done

  if [ "$name" = details ]; then
    # The window draws its own frame: equal borders left, right and below, the title bar above.
    local width height border top
    width="$(window_size "$window" Width)"; height="$(window_size "$window" Height)"
    border=$(( (width - editor_width) / 2 )); top=$(( height - editor_height - border ))
    xdotool mousemove --window "$window" $(( border + details_button_x )) $(( top + details_button_y )) click 1
    wait_for 25 sh -c "[ \$(xwininfo -id $window | awk '/Height:/ { print \$2 }') != $height ]" \
      || { echo "measure: the details panel did not open" >&2; return 1; }
    xdotool windowsize "$window" $(( details_width + 2 * border )) $(( details_height + top + border ))
    xdotool mousemove 0 0
  fi

  sleep "$settle_seconds"
  local geometry; geometry="$(window_size "$window" Width)x$(window_size "$window" Height)"
  if [ -n "${VANTOR_MEASURE_SCREENSHOTS:-}" ]; then
    mkdir -p "$VANTOR_MEASURE_SCREENSHOTS"
    xwd -silent -id "$window" | convert xwd:- png:"$VANTOR_MEASURE_SCREENSHOTS/$name.png"
  fi
  local hz; hz="$(getconf CLK_TCK)"
  local t0 t1 start end
  t0="$(main_thread_ticks "$pid")"; start="$(date +%s.%N)"
  sleep "$seconds"
  t1="$(main_thread_ticks "$pid")"; end="$(date +%s.%N)"
  awk -v n="$name" -v g="$geometry" -v d="$((t1 - t0))" -v hz="$hz" -v s="$start" -v e="$end" \
    'BEGIN { printf "%-8s window %-10s message thread %5.2f %% of one core (%d ticks in %.1f s)\n", n, g, 100 * d / hz / (e - s), d, e - s }'

  stop_started
}

cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(playing still details)
for c in "${cases[@]}"; do
  case "$c" in
    playing|still|details) measure_case "$c" ;;
    *) echo "measure: unknown case $c (playing, still, details)" >&2; exit 1 ;;
  esac
done
