#!/bin/sh
# Builds everything and runs every test, on Debian 12 as root, in the five configurations that
# CMakePresets.json names:
#   normal  build/        the normal build (gcc), whose programs the demo and the benchmark use;
#                         the tests of the released installer (load-time libraries, a bare root
#                         directory) and of the install rules
#   san     build-san/    the unit, integration and desktop tests, under AddressSanitizer and
#                         UndefinedBehaviorSanitizer
#   nogui   build-nogui/  the build without the desktop back ends (-DZEF_GUI=OFF), with its own
#                         tests
#   tsan    build-tsan/   the extractor's tests and the installs on four threads under
#                         ThreadSanitizer: the race test of members decoded, written and
#                         committed side by side (only those tests are built)
#   fuzz    build-fuzz/   the fuzz targets (clang, libFuzzer), each run for a bounded time from
#                         its corpus
# Every failure counts: scripts/run_ctest.sh runs no test twice but those labelled flaky, each
# alone, with a line saying so. JOBS (default: the number of processors) bounds the build and
# the tests run side by side.
set -eu
cd "$(dirname "$0")/.."
./scripts/deps.sh
jobs=${JOBS:-$(nproc)}
export JOBS="$jobs"

# configure_and_build PRESET (CMake's errors and warnings still show).
configure_and_build() {
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j"$jobs"
}

# The tests must leave the machine's own places as they were (scripts/system_places.sh).
places_before=$(mktemp)
./scripts/system_places.sh > "$places_before"

configure_and_build normal
# What only the released form of the installer can show (its load-time libraries, a root
# directory with nothing but the C library, the stripped installer installed) runs on the normal
# build; the sanitized one skips the first two.
./scripts/run_ctest.sh build -R 'InstallerExecutable|installer_bare_root|install_rules'

configure_and_build san
./scripts/run_ctest.sh build-san

# Every test that applies to a build without Qt and GTK; those that need them are left out by
# the configuration.
configure_and_build nogui
./scripts/run_ctest.sh build-nogui

configure_and_build tsan
./scripts/run_ctest.sh build-tsan -L 'unarj|threads'

configure_and_build fuzz
./scripts/run_ctest.sh build-fuzz -L fuzz
if ! ./scripts/system_places.sh | diff "$places_before" - >&2; then
    echo "The tests changed the places above, outside their own folders." >&2
    rm -f "$places_before"
    exit 1
fi
rm -f "$places_before"
echo "All tests passed."
