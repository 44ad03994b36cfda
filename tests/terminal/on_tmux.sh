#!/bin/sh
# Runs a test program in a terminal of its own: a tmux session of 80x25 on a server of its own,
# with LANG=C.UTF-8 and TERM=xterm. The program draws on the terminal and reports on its standard
# error, which is shown here once it has ended; the exit status is the program's. A listing of
# its tests (--gtest_list_tests) needs no terminal. Exits 77 (skipped) when tmux is missing.
set -eu
for argument in "$@"; do
    [ "$argument" != --gtest_list_tests ] || exec "$@"
done
command -v tmux >/dev/null 2>&1 || { echo "SKIP: tmux is not installed"; exit 77; }
work=$(mktemp -d /tmp/on_tmux.XXXXXX)
socket="on_tmux_$$"
finish() {
    tmux -f /dev/null -L "$socket" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

quote() { printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"; }
command=''
for argument in "$@"; do command="$command $(quote "$argument")"; done
printf '#!/bin/sh\n%s 2>%s\necho $? >%s\n' "$command" "$(quote "$work/report")" \
    "$(quote "$work/status.new")" > "$work/run"
printf 'mv %s %s\n' "$(quote "$work/status.new")" "$(quote "$work/status")" >> "$work/run"
chmod +x "$work/run"
tmux -f /dev/null -L "$socket" new-session -d -x 80 -y 25 -e LANG=C.UTF-8 -e TERM=xterm \
    "$work/run"
while [ ! -f "$work/status" ]; do sleep 0.1; done
cat "$work/report"
exit "$(cat "$work/status")"
