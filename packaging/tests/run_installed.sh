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
# started as the autostart entry starts it (`--background`, hidden) with a data
# directory of its own on a private session bus, and must open its backend,
# which publishes the endpoint record control.json, within the deadline.
if has_program vantrell; then
  work="$(mktemp -d)"
  session_pid=""
  stop_program() {
    if [ -n "$session_pid" ]; then
      pkill -TERM -P "$session_pid" -x vantrell 2>/dev/null || true
      wait "$session_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
  }
  trap stop_program EXIT
  mkdir -p "$work/data" "$work/home" "$work/config" "$work/runtime"
  chmod 700 "$work/runtime"
  VANTRELL_DATA_DIR="$work/data" HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen \
    dbus-run-session -- "$dir/vantrell" --background >"$work/output.log" 2>&1 &
  session_pid=$!
  deadline=$((SECONDS + 120))
  until [ -s "$work/data/control.json" ]; do
    if ! kill -0 "$session_pid" 2>/dev/null; then
      echo "vantrell --background ended before its backend started:" >&2
      cat "$work/output.log" >&2
      exit 1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "vantrell --background wrote no control.json within 120 s:" >&2
      cat "$work/output.log" >&2
      exit 1
    fi
    sleep 0.2
  done
  echo "vantrell --background: started, backend published control.json"
fi
