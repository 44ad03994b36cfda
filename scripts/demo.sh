#!/bin/sh
# The demo: installs what the build needs (scripts/deps.sh), builds everything into build/,
# packs the demo product (sample/: the watch word viewer zefrin2.exe, both watch word files and
# the clean-up list) with the installer into build/zefrin2-setup, and starts that package: its
# dialogs show on the desktop when a display answers, else in this terminal. Arguments go to the
# package: `scripts/demo.sh --target /tmp/zefrin` installs without dialogs, `--help` lists the
# rest.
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
exec build/zefrin2-setup "$@"
