#!/usr/bin/env bash
# usage: run_with_wm.sh [--screen WIDTHxHEIGHT] <program> [args...]
# Runs the program on an X server of its own (1280x1024 unless --screen says
# otherwise) with the openbox window manager: maximising, full screen, focus
# and real input need a window manager, and must not disturb tests on the
# shared display.
set -euo pipefail
screen=1280x1024
if [ "${1:-}" = "--screen" ]; then
  screen=$2
  shift 2
fi
exec xvfb-run -a -s "-screen 0 ${screen}x24" bash -c '
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  status=0
  "$@" || status=$?
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
  exit "$status"' run_with_wm "$@"
