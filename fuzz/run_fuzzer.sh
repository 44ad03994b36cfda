#!/bin/sh
# Runs a libFuzzer target for a bounded time on a scratch copy of its seed corpus, inside a
# scratch working directory (targets that write files write them there).
# usage: run_fuzzer.sh FUZZER CORPUS SECONDS
set -eu
fuzzer=$1 corpus=$2 seconds=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/cwd"
cp -r "$corpus"/. "$work/corpus/"
cd "$work/cwd"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 \
    "$work/corpus"
