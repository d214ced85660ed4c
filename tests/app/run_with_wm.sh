#!/usr/bin/env bash
# usage: run_with_wm.sh <program> [args...]
# Runs the program on an X server of its own with the openbox window manager,
# so that maximising works without disturbing tests on the shared display.
set -euo pipefail
exec xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  status=0
  "$@" || status=$?
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
  exit "$status"' run_with_wm "$@"
