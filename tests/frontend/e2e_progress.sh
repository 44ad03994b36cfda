#!/bin/sh
# A long install under Xvfb, as a person would see it: a package with a large member is
# installed from the dialogs while the installer is stopped and continued in short slices
# (SIGSTOP, SIGCONT), so that the screen can be looked at in the middle of the install however
# fast the machine is. It checks that a second window titled "Install - Zefrin/2" (role
# "progress") appears and that its bar moves, and that the welcome dialog repaints what was
# covered: a window moved over it and away while the installer is stopped leaves damage, which
# is gone after a slice of the install, before the install has ended.
#
# usage: e2e_progress.sh ZEFPACK INSTZEF ZEFRIN2_EXE [SHOT.png]
# With SHOT, a screenshot of the screen with the progress window is kept there.
# Exits 77 (skipped) only when a tool is missing.
set -eu

. "$(dirname "$0")/e2e_common.sh"
on_own_display "xdotool xprop import compare" "$@"

zefpack=$1 instzef=$2 viewer=$3 shot=${4:-}
work=$(mktemp -d /tmp/e2e_progress.XXXXXX)
pid=''
finish() {
    if [ -n "$pid" ]; then
        kill -CONT "$pid" 2>/dev/null || true
        kill "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap finish EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" INSTZEF_DRIVES="C=$work/c;Z=/"
unset QT_QPA_PLATFORM
mkdir -p "$HOME" "$work/c" "$work/bin"
printf '#!/bin/sh\n' > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

# 448 MiB that do not compress, stored: copied out, read and written once each; enough for the
# looks below even where the install runs fast.
head -c 469762048 /dev/urandom > "$work/big.dat"
echo "step: packing"
"$zefpack" package -q -m 0 -o "$work/setup" --installer "$instzef" "$viewer" "$work/big.dat"

geometry() { # WINDOW: sets X Y WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$1")"
}
# Screenshot of the area X Y WIDTH HEIGHT of the screen.
grab() { import -window root -crop "${3}x${4}+${1}+${2}" +repage "$5"; }
differing() { compare -metric AE "$1" "$2" null: 2>&1 || true; }

# Slices this short (here and below) leave the looks enough of the unpacking.
install_until_progress 0.002 1000

echo "step: progress window seen"
# The bar moves while the install goes on.
geometry "$progress"
px=$X py=$Y pw=$WIDTH ph=$HEIGHT
grab "$px" "$py" "$pw" "$ph" "$work/bar1.png"
[ -z "$shot" ] || import -window root "$shot"
# Slices are short and a loaded machine may give one little time: a few are allowed.
moved=''
i=0
while [ -z "$moved" ]; do
    i=$((i + 1))
    [ $i -le 100 ] || fail "the progress window did not change"
    slice 0.002
    [ -n "$(progress_window)" ] || fail "the install ended before its progress was seen to move"
    grab "$px" "$py" "$pw" "$ph" "$work/bar2.png"
    [ "$(differing "$work/bar1.png" "$work/bar2.png")" = 0 ] || moved=yes
done

# The welcome dialog, with the progress window moved to a corner out of its way. Only its part
# right of the options dialog is looked at: the options dialog's entry field blinks.
geometry "$options"
right=$((X + WIDTH))
geometry "$welcome"
if [ "$right" -gt "$X" ] && [ "$right" -lt $((X + WIDTH - 100)) ]; then
    WIDTH=$((X + WIDTH - right)) X=$right
fi
wx=$X wy=$Y ww=$WIDTH wh=$HEIGHT
cx=$((1024 - pw)) cy=$((768 - ph))
if [ $cx -lt $((wx + ww)) ] && [ $cy -lt $((wy + wh)) ]; then
    fail "no corner for the progress window outside the welcome dialog"
fi
xdotool windowmove "$progress" "$cx" "$cy"
slice 0.004
grab "$wx" "$wy" "$ww" "$wh" "$work/before.png"

# Covered and uncovered while the installer is stopped: damage nobody has painted yet.
xdotool windowmove "$progress" $((wx + ww / 4)) $((wy + wh / 4))
xdotool windowmove "$progress" "$cx" "$cy"
sleep 0.2
grab "$wx" "$wy" "$ww" "$wh" "$work/damaged.png"
[ "$(differing "$work/before.png" "$work/damaged.png")" != 0 ] ||
    fail "moving a window over the welcome dialog left nothing to repaint (backing store?)"

repainted=''
i=0
while [ -z "$repainted" ]; do
    i=$((i + 1))
    [ $i -le 100 ] || fail "the welcome dialog was not repainted during the install"
    slice 0.002
    [ -n "$(progress_window)" ] && [ -z "$(visible Info)" ] ||
        fail "the install ended before the welcome dialog was repainted"
    grab "$wx" "$wy" "$ww" "$wh" "$work/after.png"
    [ "$(differing "$work/before.png" "$work/after.png")" != 0 ] || repainted=yes
done

echo "step: waiting for the completion box"
kill -CONT "$pid"
info=$(find_window Info 120) || exit 1
[ -z "$(progress_window)" ] || fail "the progress window outlived the install"
i=0
while [ -n "$(visible Info)" ]; do
    i=$((i + 1))
    [ $i -le 50 ] || fail "the completion box did not take Return"
    xdotool windowfocus "$info" 2>/dev/null || true
    xdotool key Return
    sleep 0.2
done
# The installer ends once the box is gone.
await_exit "$pid" 60
echo "step: installer ended"
pid=''
[ "$status" -eq 0 ] || fail "the installer ended with status $status"
cmp -s "$work/big.dat" "$work/c/ZEFRIN/big.dat" || fail "big.dat differs"
# The installed program was started; it is no part of this test.
viewer=$(find_window 'Zefrin/2') &&
    kill "$(xdotool getwindowpid "$viewer")" 2>/dev/null || true
echo "PASS: progress window seen and moving; the welcome dialog repainted during the install"
