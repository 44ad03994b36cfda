#!/bin/sh
# The demo: installs what the build needs (scripts/deps.sh), builds everything into build/,
# packs the demo product (sample/: the watch word viewer zefrin2.exe, both watch word files and
# the clean-up list) with the installer into build/zefrin2-setup, and starts that package.
# The installer is a desktop program: this needs a display (DISPLAY or WAYLAND_DISPLAY).
set -eu
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'MSG'
demo.sh: DISPLAY is not set, so there is no desktop to show the installer on.
  Run this in a desktop session, or on a virtual one:  xvfb-run -a scripts/demo.sh
  (Installing without a desktop: build/bin/zefpack install PACKAGE DEST [--lang de|en])
MSG
    exit 2
fi

sh scripts/deps.sh || {
    echo "demo.sh: scripts/deps.sh could not install the missing packages (run it as root)" >&2
    exit 1
}
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)"
build/bin/zefpack package -o build/zefrin2-setup --installer build/bin/instzef \
    build/bin/zefrin2.exe sample/zefrin_d.dat sample/zefrin_e.dat sample/files.lst
exec build/zefrin2-setup
