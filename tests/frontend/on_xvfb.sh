#!/bin/sh
# Runs a test program on an X server of its own (Xvfb). Exits 77 (skipped) only when xvfb-run
# is missing.
set -eu
command -v xvfb-run >/dev/null 2>&1 || { echo "SKIP: xvfb-run is not installed"; exit 77; }
exec xvfb-run -a -s "-screen 0 1024x768x24" "$@"
