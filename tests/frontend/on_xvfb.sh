#!/bin/sh
# Runs a command on an X server of its own (Xvfb, one 1024x768 screen of 24 bits) and ends the
# server after it; the command's exit status is this script's.
#
# The server chooses a free display itself and writes its number once it takes clients
# (-displayfd): nothing is guessed that a run beside this one, in this ctest or another, could
# guess too, and no signal of readiness can come before the wait for it (xvfb-run's can: its
# `wait` then never returns). The wait for the server is bounded, and a line goes out before it
# starts and once it is ready, so that a hang shows where it is. The server does not reset when
# its last client leaves (-noreset): a reset drops every connection still being set up, such as
# that of a program an installer starts just before it ends.
#
# usage: on_xvfb.sh COMMAND [ARGUMENT]...
# Exits 77 (skipped) only when Xvfb or xauth is missing.
set -eu
for tool in Xvfb xauth; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/on_xvfb.XXXXXX")
server=''
finish() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        i=0
        while kill -0 "$server" 2>/dev/null && [ $i -lt 50 ]; do
            i=$((i + 1))
            sleep 0.1
        done
        kill -KILL "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Only clients holding the cookie may connect. The server takes every cookie in its file whatever
# display an entry names; the clients' entry for the display follows once its number is known.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
: >"$dir/auth"
: >"$dir/display"
XAUTHORITY="$dir/auth" xauth -q add :0 . "$cookie"

echo "on_xvfb: starting Xvfb"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset -auth "$dir/auth" \
    3>"$dir/display" >"$dir/log" 2>&1 </dev/null &
server=$!
# Ready once the whole line with the number is written (the newline ends it).
i=0
until [ "$(wc -l <"$dir/display")" -ge 1 ]; do
    if ! kill -0 "$server" 2>/dev/null; then
        echo "on_xvfb: Xvfb ended before it took clients:"
        tail -n 20 "$dir/log"
        server=''
        exit 1
    fi
    i=$((i + 1))
    if [ $i -gt 300 ]; then
        echo "on_xvfb: Xvfb took no clients within 30 seconds:"
        tail -n 20 "$dir/log"
        exit 1
    fi
    sleep 0.1
done
display=:$(head -n 1 "$dir/display")
XAUTHORITY="$dir/auth" xauth -q add "$display" . "$cookie"
echo "on_xvfb: Xvfb ready on display $display"

unset WAYLAND_DISPLAY
status=0
DISPLAY=$display XAUTHORITY="$dir/auth" "$@" || status=$?
exit $status
