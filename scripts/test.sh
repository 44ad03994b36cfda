#!/bin/sh
# Builds everything and runs every test, on Debian 12 as root:
#   build/        the normal build (gcc), whose programs the demo and the benchmark use, and the
#                 tests of the released installer (load-time libraries, a bare root directory)
#   build-san/    the unit, integration and desktop tests, under AddressSanitizer and
#                 UndefinedBehaviorSanitizer
#   build-nogui/  the build without the desktop back ends (-DZEF_GUI=OFF), with its own tests
#   build-fuzz/   the fuzz targets (clang, libFuzzer), each run for a bounded time from its corpus
# Every failure counts: scripts/run_ctest.sh runs no test twice but those labelled flaky, each
# alone, with a line saying so. JOBS (default: the number of processors) bounds the build and
# the tests run side by side.
set -eu
cd "$(dirname "$0")/.."
./scripts/deps.sh
jobs=${JOBS:-$(nproc)}
export JOBS="$jobs"

cmake -S . -B build -G Ninja -DZEF_TESTS=ON -DZEF_BENCH=ON -Wno-dev >/dev/null
cmake --build build -j"$jobs"
# What only the released form of the installer can show (its load-time libraries, a root
# directory with nothing but the C library) runs on the normal build; the sanitized one skips it.
(cd build && ctest --output-on-failure -R 'InstallerExecutable|installer_bare_root')

cmake -S . -B build-san -G Ninja -DZEF_SANITIZE=ON -DZEF_TESTS=ON -DZEF_BENCH=OFF -Wno-dev >/dev/null
cmake --build build-san -j"$jobs"
./scripts/run_ctest.sh build-san

# Every test that applies to a build without Qt and GTK; those that need them are left out by
# the configuration.
cmake -S . -B build-nogui -G Ninja -DZEF_GUI=OFF -DZEF_TESTS=ON -DZEF_BENCH=OFF -Wno-dev >/dev/null
cmake --build build-nogui -j"$jobs"
./scripts/run_ctest.sh build-nogui

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZEF_SANITIZE=ON -DZEF_FUZZ=ON \
    -DZEF_GUI=OFF -DZEF_BENCH=OFF -Wno-dev >/dev/null
cmake --build build-fuzz --target fuzzers -j"$jobs"
./scripts/run_ctest.sh build-fuzz fuzz
echo "All tests passed."
