#!/usr/bin/env bash
# usage: run_stage.sh <program> [args...]
# Runs the program on an X server of its own, 1600x600, with the openbox
# window manager: full screen, focus and real key presses need a window
# manager. (Xvfb's Xinerama puts every screen at 0,0, so the tests split
# this one screen into two monitors through the output window's display
# source instead.)
set -euo pipefail
exec xvfb-run -a -s "-screen 0 1600x600x24" bash -c '
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  status=0
  "$@" || status=$?
  kill "$wm" 2>/dev/null || true
  wait "$wm" 2>/dev/null || true
  exit "$status"' run_stage "$@"
