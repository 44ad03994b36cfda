#!/bin/sh
# Runs atspi_names.py on an X server of its own (on_xvfb.sh) inside a D-Bus session of its own,
# where the at-spi bus starts on demand, with the system's Python (where Debian puts pyatspi).
# Exits 77 (skipped) when a tool for it is missing.
set -eu
for tool in dbus-run-session /usr/bin/python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
here=$(dirname "$0")
exec "$here/on_xvfb.sh" dbus-run-session -- /usr/bin/python3 "$here/atspi_names.py" "$@"
