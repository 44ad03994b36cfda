#!/bin/sh
# The main job, on Debian 12 as root: installs what the build needs, builds everything and
# extracts a small sample archive with the project's own extractor.
set -eu
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake -S . -B build -G Ninja -Wno-dev >/dev/null
cmake --build build -j"$(nproc)"
rm -rf build/demo-out && mkdir -p build/demo-out
build/bin/zefpack x fuzz/extract/corpus/stored build/demo-out
ls -l build/demo-out
