#!/bin/sh
# scripts/run_ctest.sh against small CMake projects of its own whose tests pass, fail, or fail
# at their first run only: a test labelled flaky is run once more, alone, after a line that says
# so, and counts only when it fails again; any other test's failure counts at once and is never
# run again; a label chosen leaves out the flaky tests without it.
#
# usage: run_ctest_test.sh SOURCE_DIR CMAKE
set -eu
source_dir=$1 cmake=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/run_ctest_test.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The ctest beside the cmake that built this project.
PATH=$(dirname "$cmake"):$PATH
failures=0

# project NAME CASE...: a project whose tests are given as TEST:BEHAVIOUR[:LABEL], BEHAVIOUR
# pass, fail or once (fails at its first run, passes after); each run adds the test's name to
# the project's runs file.
project() {
    dir=$work/$1
    shift
    mkdir -p "$dir/src"
    {
        echo 'cmake_minimum_required(VERSION 3.25)'
        echo 'project(runs NONE)'
        echo 'enable_testing()'
        for case_ in "$@"; do
            name=${case_%%:*} rest=${case_#*:}
            behaviour=${rest%%:*} label=${rest#"$behaviour"}
            label=${label#:}
            case $behaviour in
            pass) then_='exit 0' ;;
            fail) then_='exit 1' ;;
            once) then_="[ -e $dir/$name.ran ] || { : >$dir/$name.ran; exit 1; }" ;;
            esac
            echo "add_test(NAME $name COMMAND sh -c \"echo $name >>$dir/runs; $then_\")"
            [ -z "$label" ] || echo "set_tests_properties($name PROPERTIES LABELS \"$label\")"
        done
    } >"$dir/src/CMakeLists.txt"
    "$cmake" -S "$dir/src" -B "$dir/build" >/dev/null
    : >"$dir/runs"
}

# expect NAME STATUS RERUN_LINES RUNS [SELECTION]...: scripts/run_ctest.sh over project NAME
# (with ctest's SELECTION of tests) ends with STATUS, prints the rerun line for exactly the
# tests RERUN_LINES names (a space-separated list), and the tests ran as RUNS says (name=count,
# space-separated).
expect() {
    name=$1 dir=$work/$1
    status=0
    expected_status=$2 expected_reruns=$3 expected_runs=$4
    shift 4
    JOBS=2 "$source_dir/scripts/run_ctest.sh" "$dir/build" "$@" >"$dir/out" 2>&1 || status=$?
    problem=''
    [ "$status" = "$expected_status" ] || problem="status $status, not $expected_status"
    announced=$(sed -n 's/^run_ctest.sh: \(.*\) (labelled flaky) failed; running it once more, alone$/\1/p' \
        "$dir/out" | tr '\n' ' ')
    [ "$announced" = "${expected_reruns:+$expected_reruns }" ] ||
        problem="${problem:+$problem; }rerun lines for '$announced', not '$expected_reruns'"
    for run in $expected_runs; do
        n=$(grep -cx "${run%=*}" "$dir/runs" || true)
        [ "$n" = "${run#*=}" ] || problem="${problem:+$problem; }${run%=*} ran $n times, not ${run#*=}"
    done
    if [ -n "$problem" ]; then
        echo "FAIL $name: $problem"
        sed 's/^/    /' "$dir/out"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

project flaky_once steady:pass shaky:once:flaky
expect flaky_once 0 shaky "steady=1 shaky=2"

project flaky_twice steady:pass shaky:fail:flaky
expect flaky_twice 1 shaky "steady=1 shaky=2"

project flaky_passing steady:pass shaky:pass:flaky
expect flaky_passing 0 "" "steady=1 shaky=1"

project steady_failing_once steady:once other:pass
expect steady_failing_once 1 "" "steady=1 other=1"

project steady_failing_beside_flaky steady:fail shaky:once:flaky
expect steady_failing_beside_flaky 1 shaky "steady=1 shaky=2"

# A chosen label or name: the flaky test not chosen does not run at all.
project label_chosen unit:pass:unit shaky:fail:flaky both:once:"unit;flaky"
expect label_chosen 0 both "unit=1 shaky=0 both=2" -L unit
project name_chosen steady:pass other:fail shaky:once:flaky
expect name_chosen 0 shaky "steady=1 other=0 shaky=2" -R 'steady|shaky'

[ "$failures" -eq 0 ] || { echo "FAIL: $failures cases"; exit 1; }
echo "PASS: only flaky-labelled tests are run again, each alone and announced"
