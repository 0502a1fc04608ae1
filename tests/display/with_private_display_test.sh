#!/usr/bin/env bash
# Tests of scripts/with-private-display.sh: wrappers started side by side each get a display of
# their own that their command can use; the command's exit status comes back; the server, and the
# command when it is still running, are stopped whether the command ends, is killed, or the wrapper
# is told to stop; a server that cannot start is reported and the command is not run.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
wrapper="$root/scripts/with-private-display.sh"
source "$root/scripts/process-helpers.sh"

scratch="$(mktemp -d)"
started=()
cleanup() {
  local pid
  for pid in "${started[@]}"; do
    has_ended "$pid" || stop_process "$pid" 10
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# The start time of a process (clock ticks after boot), which tells it apart from a later process
# with the same id.
start_time() {
  local stat fields
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  read -r -a fields <<<"${stat##*) }"
  echo "${fields[19]}"
}

# still_running <pid> <start time>: the same process is there and has not ended.
still_running() {
  local now
  now="$(start_time "$1")" || return 1
  [ "$now" = "$2" ] && ! has_ended "$1"
}

# wait_for_files <seconds> <file...>: true once every file exists.
wait_for_files() {
  local deadline=$((SECONDS + $1)) file
  shift
  for file in "$@"; do
    until [ -e "$file" ]; do
      [ "$SECONDS" -lt "$deadline" ] || return 1
      sleep 0.05
    done
  done
}

# What each command records: its display, the server's id and start time, its own id and start time.
record='printf "%s %s %s %s %s\n" "$DISPLAY" "$PRIVATE_DISPLAY_SERVER_PID" \
  "$(read -r s </proc/$PRIVATE_DISPLAY_SERVER_PID/stat; read -r -a f <<<"${s##*) }"; echo ${f[19]})" \
  "$$" "$(read -r s </proc/$$/stat; read -r -a f <<<"${s##*) }"; echo ${f[19]})"'

# 1. Four wrappers side by side, started with a DISPLAY that names no server. Each command checks
# that its display answers, records it, and holds it until all four have recorded theirs, so the
# four servers run at the same time.
count=4
wrappers=()
for k in $(seq 1 "$count"); do
  DISPLAY=/dev/null/none:0 bash "$wrapper" --screen 640x480x24 -- bash -c "
    xwininfo -root >/dev/null || exit 99
    ($record) >'$scratch/side.$k.tmp' && mv '$scratch/side.$k.tmp' '$scratch/side.$k'
    deadline=\$((SECONDS + 60))
    for j in \$(seq 1 $count); do
      until [ -e '$scratch/side.'\$j ]; do
        [ \$SECONDS -lt \$deadline ] || exit 98
        sleep 0.05
      done
    done
    exit $((10 + k))" >"$scratch/side.$k.log" 2>&1 &
  wrappers+=($!)
  started+=($!)
done
for k in $(seq 1 "$count"); do
  wait "${wrappers[$((k - 1))]}"
  status=$?
  [ "$status" -eq $((10 + k)) ] || fail "side by side: wrapper $k returned $status, not $((10 + k)): $(cat "$scratch/side.$k.log")"
done
displays=()
for k in $(seq 1 "$count"); do
  if ! read -r display server server_start command command_start <"$scratch/side.$k" 2>/dev/null; then
    fail "side by side: command $k recorded nothing: $(cat "$scratch/side.$k.log")"
    continue
  fi
  displays+=("$display")
  [[ "$display" =~ ^:[0-9]+$ ]] || fail "side by side: command $k ran on DISPLAY=$display"
  still_running "$server" "$server_start" && fail "side by side: the server of wrapper $k still runs"
done
distinct="$(printf '%s\n' "${displays[@]}" | sort -u | wc -l)"
[ "$distinct" -eq "$count" ] || fail "side by side: displays ${displays[*]} are not $count different ones"
echo "side by side: displays ${displays[*]}"

# 2. A command that a signal ends: the wrapper returns 128 + the signal and stops the server.
bash "$wrapper" -- bash -c "($record) >'$scratch/killed'; kill -KILL \$\$" >"$scratch/killed.log" 2>&1
status=$?
[ "$status" -eq 137 ] || fail "killed command: wrapper returned $status, not 137: $(cat "$scratch/killed.log")"
if read -r display server server_start command command_start <"$scratch/killed" 2>/dev/null; then
  still_running "$server" "$server_start" && fail "killed command: the server still runs"
else
  fail "killed command: nothing recorded: $(cat "$scratch/killed.log")"
fi

# 3. The wrapper told to stop (SIGTERM) while its command runs: it stops the command and the server
# and returns 143.
bash "$wrapper" -- bash -c "($record) >'$scratch/stopped.tmp' && mv '$scratch/stopped.tmp' '$scratch/stopped'; exec sleep 300" \
  >"$scratch/stopped.log" 2>&1 &
stopped_wrapper=$!
started+=("$stopped_wrapper")
if wait_for_files 60 "$scratch/stopped"; then
  read -r display server server_start command command_start <"$scratch/stopped"
  kill -TERM "$stopped_wrapper"
  if wait_until_ended "$stopped_wrapper" 30; then
    wait "$stopped_wrapper"
    status=$?
    [ "$status" -eq 143 ] || fail "stopped wrapper: returned $status, not 143"
    still_running "$command" "$command_start" && fail "stopped wrapper: the command still runs"
    still_running "$server" "$server_start" && fail "stopped wrapper: the server still runs"
  else
    fail "stopped wrapper: still running 30 s after SIGTERM"
  fi
else
  fail "stopped wrapper: the command recorded nothing within 60 s: $(cat "$scratch/stopped.log")"
fi

# 4. A server that cannot start: status 70, the server's complaint shown, the command not run.
bash "$wrapper" --screen no-such-size -- touch "$scratch/ran" >"$scratch/bad.log" 2>&1
status=$?
[ "$status" -eq 70 ] || fail "bad screen: wrapper returned $status, not 70"
grep -q "Invalid screen configuration" "$scratch/bad.log" || fail "bad screen: no server log shown: $(cat "$scratch/bad.log")"
[ ! -e "$scratch/ran" ] || fail "bad screen: the command ran"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "with-private-display: all checks passed"
