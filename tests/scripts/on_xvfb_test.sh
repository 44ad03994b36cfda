#!/bin/sh
# tests/frontend/on_xvfb.sh started several times at once: each command gets a server of its own
# (a display no other of them got, which answers it), a client without the cookie is refused,
# the server keeps its state when its last client leaves (it does not reset), the command's exit
# status comes back, and each server has ended once its command has.
#
# usage: on_xvfb_test.sh SOURCE_DIR
# Exits 77 (skipped) when Xvfb, xauth, xdpyinfo, xprop or pgrep is missing.
set -eu
on_xvfb=$1/tests/frontend/on_xvfb.sh
for tool in Xvfb xauth xdpyinfo xprop pgrep; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/on_xvfb_test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Each command: its display, whether it is answered with the cookie and without, the server's
# process; then it holds the server a moment so that the others start beside it.
probe='echo "$DISPLAY" >"$1/display"
pgrep -P "$PPID" -x Xvfb >"$1/server"
xdpyinfo >/dev/null 2>&1 && echo yes >"$1/with" || echo no >"$1/with"
XAUTHORITY=/dev/null xdpyinfo >/dev/null 2>&1 && echo yes >"$1/without" || echo no >"$1/without"
xprop -root -f ZEF_MARK 8s -set ZEF_MARK "$1"
sleep 0.2
xprop -root ZEF_MARK >"$1/mark" 2>&1
sleep 1
exit 3'
pids=''
for i in 1 2 3 4 5 6; do
    mkdir "$work/$i"
    "$on_xvfb" sh -c "$probe" probe "$work/$i" >"$work/$i/out" 2>&1 &
    pids="$pids $!"
done
i=0
for pid in $pids; do
    i=$((i + 1))
    status=0
    wait "$pid" || status=$?
    [ "$status" = 3 ] || fail "run $i ended with $status, not the command's 3: $(cat "$work/$i/out")"
    grep -qx 'on_xvfb: starting Xvfb' "$work/$i/out" || fail "run $i: no line before the start"
    [ "$(cat "$work/$i/with")" = yes ] || fail "run $i: its display did not answer"
    [ "$(cat "$work/$i/without")" = no ] || fail "run $i: a client without the cookie got in"
    [ "$(cat "$work/$i/mark")" = "ZEF_MARK(STRING) = \"$work/$i\"" ] ||
        fail "run $i: the server reset when its last client left: $(cat "$work/$i/mark")"
done
displays=$(cat "$work"/*/display | sort)
[ "$(echo "$displays" | uniq | wc -l)" = 6 ] || fail "displays shared: $(echo $displays)"
for i in 1 2 3 4 5 6; do
    [ -s "$work/$i/server" ] || fail "run $i: no Xvfb beside its command"
    ! kill -0 "$(cat "$work/$i/server")" 2>/dev/null || fail "run $i: the server outlived its command"
done
echo "PASS: six servers at once on displays $(echo $displays), each answering its own command only"
