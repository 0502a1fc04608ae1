#!/usr/bin/env bash
# Runs a command on an X display of its own and stops that display afterwards.
#
#   bash scripts/with-private-display.sh [--screen <width>x<height>x<depth>] [--] <command> [args...]
#
# Starts Xvfb (local sockets only, no TCP) on a display number the server itself picks and reports
# through -displayfd: a server takes a number only if it can bind that display's socket, so wrappers
# started side by side never share a display (xvfb-run -a picks the number before starting the
# server, and two of them can pick the same). Runs the command with DISPLAY naming that display and
# PRIVATE_DISPLAY_SERVER_PID naming the server's process, for tests of a display that goes away.
# Then stops the command, if it is still running, and the server, whichever way the wrapper ends:
# the command's exit, an error, or SIGTERM, SIGINT or SIGHUP to the wrapper. Only these two processes
# are ever signalled. Should the wrapper itself be killed (SIGKILL), the server gets SIGTERM through
# its parent-death signal.
#
# Exit status: the command's (128 + n when signal n ended it); 70 when Xvfb could not be started,
# 64 for a usage error. VANTOR_DISPLAY_START_SECONDS bounds the server's start-up (default 30 s).
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/process-helpers.sh"

screen="1280x1024x24"
while [ $# -gt 0 ]; do
  case "$1" in
    --screen)
      [ $# -ge 2 ] || { echo "with-private-display: --screen needs a value" >&2; exit 64; }
      screen="$2"
      shift 2
      ;;
    --) shift; break ;;
    -*) echo "with-private-display: unknown option $1" >&2; exit 64 ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: with-private-display.sh [--screen WxHxD] [--] command [args...]" >&2
  exit 64
fi
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "with-private-display: Xvfb is missing (bash scripts/setup.sh installs it)" >&2
  exit 70
fi

start_seconds="${VANTOR_DISPLAY_START_SECONDS:-30}"
scratch=""
server=""
command_pid=""

finish() {
  local status=$?
  trap - EXIT HUP INT TERM
  if [ -n "$command_pid" ]; then stop_process "$command_pid" 10; fi
  if [ -n "$server" ]; then stop_process "$server" 10; fi
  if [ -n "$scratch" ]; then rm -rf "$scratch"; fi
  exit "$status"
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

scratch="$(mktemp -d "${TMPDIR:-/tmp}/private-display.XXXXXX")"

# The server's parent-death signal, where util-linux's setpriv is there to set it.
on_parent_death=()
if command -v setpriv >/dev/null 2>&1; then on_parent_death=(setpriv --pdeathsig TERM); fi

# Xvfb writes the number of the display it took to descriptor 3 (-displayfd), a pipe read here, once
# it accepts connections, and then closes it; end of file before a number means that it failed.
exec {from_server}< <(exec "${on_parent_death[@]}" Xvfb -displayfd 3 -nolisten tcp -screen 0 "$screen" \
  3>&1 >/dev/null </dev/null 2>"$scratch/xvfb.log")
server=$!
number=""
read -r -t "$start_seconds" -u "$from_server" number
exec {from_server}<&-
if ! [[ "$number" =~ ^[0-9]+$ ]]; then
  if has_ended "$server"; then
    echo "with-private-display: Xvfb ended before it reported a display; its log:" >&2
  else
    echo "with-private-display: Xvfb reported no display within $start_seconds s; its log:" >&2
  fi
  cat "$scratch/xvfb.log" >&2
  exit 70
fi

export DISPLAY=":$number"
export PRIVATE_DISPLAY_SERVER_PID="$server"
"$@" &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=""
exit "$status"
