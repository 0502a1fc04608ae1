# Shell functions for the scripts that start processes and wait for them by elapsed time (sourced by
# scripts/with-private-display.sh and the tests that run the standalone program). They read /proc
# with bash builtins, start no process per check, and signal only the process ids they are given.

# has_ended <pid>: true once the process has ended: gone, or a zombie that has not been waited for.
has_ended() {
  local stat state
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 0
  state="${stat##*) }"
  state="${state%% *}"
  [ "$state" = Z ] || [ "$state" = X ]
}

# wait_until_ended <pid> <seconds>: waits up to the given time for the process to end; false if it
# is still running then.
wait_until_ended() {
  local deadline=$((SECONDS + $2))
  while ! has_ended "$1"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

# stop_process <pid> <grace seconds>: SIGTERM (and SIGCONT, should it be stopped), and SIGKILL if
# the process is still there after the grace time; then reaps it if it is a child of this shell.
stop_process() {
  kill -TERM "$1" 2>/dev/null
  kill -CONT "$1" 2>/dev/null
  if ! wait_until_ended "$1" "$2"; then
    echo "process $1 did not end within $2 s of SIGTERM; killing it" >&2
    kill -KILL "$1" 2>/dev/null
  fi
  wait "$1" 2>/dev/null
  return 0
}

# stop_and_remove_on_exit <path>: however the script ends (TERM and HUP included), stops the process
# whose id the script keeps in $pid, if any, and removes the path. Sets pid to "".
stop_and_remove_on_exit() {
  cleanup_path="$1"
  pid=""
  trap 'if [ -n "$pid" ]; then stop_process "$pid" 10; fi; rm -rf "$cleanup_path"' EXIT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
}
