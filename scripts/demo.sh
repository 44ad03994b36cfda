#!/bin/sh
# The demo: installs what the build needs (scripts/deps.sh), builds everything into build/,
# packs the demo product (sample/: the watch word viewer zefrin2.exe, both watch word files and
# the clean-up list) with the installer into build/zefrin2-setup, and starts that package.
# The installer is a desktop program: starting it needs a display (DISPLAY or WAYLAND_DISPLAY);
# without one the package is made and the way to start it is shown.
set -eu
cd "$(dirname "$0")/.."

sh scripts/deps.sh || {
    echo "demo.sh: scripts/deps.sh could not install the missing packages (run it as root)" >&2
    exit 1
}
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)"
build/bin/zefpack package -o build/zefrin2-setup --installer build/bin/instzef \
    build/bin/zefrin2.exe sample/zefrin_d.dat sample/zefrin_e.dat sample/files.lst
echo "demo.sh: made build/zefrin2-setup"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'MSG'
demo.sh: DISPLAY is not set, so there is no desktop to show build/zefrin2-setup on.
  Start it in a desktop session, or on a virtual one:  xvfb-run -a build/zefrin2-setup
  (Installing without a desktop: build/bin/zefpack install build/zefrin2-setup DEST)
MSG
    exit 2
fi

exec build/zefrin2-setup
