#!/bin/sh
# Runs the tests of one build with ctest, every failure counted: first every test not labelled
# flaky, side by side; then each test labelled flaky, alone. A flaky test that fails is run once
# more, alone, after a line that says so, and only its second failure counts; no other test is
# ever run again. A test carries the label flaky only while the fault behind it is known and
# not yet mended.
#
# usage: scripts/run_ctest.sh BUILD_DIR [SELECTION]...
# SELECTION is ctest's choice of tests (-R REGEX, -L LABEL, -E REGEX); without it every test
# runs. JOBS (default: the number of processors) is how many tests run side by side. Exits 0
# when every test passed (a flaky one at its second run), else 1.
set -eu
build=$1
shift
jobs=${JOBS:-$(nproc)}
cd "$build"

# The numbers of the tests that ctest's options $@ choose, one a line, sorted.
numbers() {
    ctest -N "$@" | sed -n 's/^ *Test *#\([0-9][0-9]*\): .*/\1/p' | sort
}
name_of() { ctest -N -I "$1,$1" | sed -n 's/^ *Test *#[0-9][0-9]*: //p'; }

failed=0
ctest --output-on-failure -j"$jobs" "$@" -LE '^flaky$' || failed=1

numbers "$@" >.run_ctest.selected
numbers -L '^flaky$' >.run_ctest.flaky
for n in $(comm -12 .run_ctest.selected .run_ctest.flaky); do
    if ! ctest --output-on-failure -I "$n,$n"; then
        echo "run_ctest.sh: $(name_of "$n") (labelled flaky) failed; running it once more, alone"
        ctest --output-on-failure -I "$n,$n" || failed=1
    fi
done
rm -f .run_ctest.selected .run_ctest.flaky
exit $failed
