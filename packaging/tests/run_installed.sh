#!/usr/bin/env bash
# Starts the installed programs the way a user or the desktop would, checking
# that they load and answer from where they are installed.
#
#   run_installed.sh <install dir> <program,program,...>
set -euo pipefail
dir="$1"
IFS=',' read -r -a programs <<<"$2"

has_program() {
  local p
  for p in "${programs[@]}"; do [ "$p" = "$1" ] && return 0; done
  return 1
}

# The UI process refuses to start without the desktop program: its argument
# check runs only once the program and every library it links have loaded.
if has_program vantrell-desktop-ui; then
  set +e
  output="$("$dir/vantrell-desktop-ui" 2>&1 </dev/null)"
  code=$?
  set -e
  if [ "$code" -ne 1 ] || ! grep -q "请通过 Vantrell 主程序启动界面" <<<"$output"; then
    echo "vantrell-desktop-ui did not refuse a start without the desktop program (exit $code):" >&2
    echo "$output" >&2
    exit 1
  fi
  echo "vantrell-desktop-ui: loads and runs its argument check"
fi

# ---- the desktop program started at login ------------------------------------------
# Active once the build has the `vantrell` target: the installed program is
# started as the autostart entry starts it (`--background`) with a data
# directory of its own on a private session bus. The program does not read
# its arguments yet: with or without `--background` it runs its backend
# without a window until SIGINT or SIGTERM. So the check is what it does
# today: the backend opens and publishes the endpoint record control.json
# naming this process, and SIGTERM ends the program with status 0, the
# engine's teardown removing control.json.
if has_program vantrell; then
  work="$(mktemp -d)"
  session_pid=""
  program_pid=""
  stop_program() {
    if [ -n "$program_pid" ]; then
      kill -KILL "$program_pid" 2>/dev/null || true
    fi
    if [ -n "$session_pid" ]; then
      kill -TERM "$session_pid" 2>/dev/null || true
      wait "$session_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
  }
  trap stop_program EXIT
  fail() {
    echo "vantrell --background: $*" >&2
    cat "$work/output.log" >&2
    exit 1
  }
  mkdir -p "$work/data" "$work/home" "$work/config" "$work/runtime"
  chmod 700 "$work/runtime"
  VANTRELL_DATA_DIR="$work/data" HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
    dbus-run-session -- "$dir/vantrell" --background >"$work/output.log" 2>&1 &
  session_pid=$!
  endpoint="$work/data/control.json"
  deadline=$((SECONDS + 120))
  until [ -s "$endpoint" ]; do
    kill -0 "$session_pid" 2>/dev/null || fail "ended before its backend started"
    [ "$SECONDS" -lt "$deadline" ] || fail "wrote no control.json within 120 s"
    sleep 0.2
  done
  # The record is written atomically (renamed into place), so it is whole.
  program_pid="$(grep -o '"pid":[0-9]*' "$endpoint" | cut -d: -f2)"
  [ -n "$program_pid" ] || fail "control.json names no process: $(cat "$endpoint")"
  program_exe="$(readlink "/proc/$program_pid/exe" 2>/dev/null || true)"
  [ "$program_exe" = "$(realpath "$dir/vantrell")" ] ||
    fail "control.json names process $program_pid ($program_exe), not the installed program"
  echo "vantrell --background: started, backend published control.json"

  kill -TERM "$program_pid"
  deadline=$((SECONDS + 120))
  while kill -0 "$session_pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "still running 120 s after SIGTERM"
    sleep 0.2
  done
  set +e
  wait "$session_pid"
  code=$?
  set -e
  session_pid=""
  program_pid=""
  [ "$code" -eq 0 ] || fail "exited with status $code after SIGTERM"
  [ ! -e "$endpoint" ] || fail "left control.json behind after SIGTERM"
  echo "vantrell --background: SIGTERM ended it with status 0 and removed control.json"
fi
