#!/bin/sh
# Cancel in a desktop back end's progress window, under Xvfb, as a person would use it: a package
# with a large member is installed from the dialogs while the installer is stopped and continued
# in short slices (SIGSTOP, SIGCONT), so that the progress window is there however fast the
# machine is; Escape in it is its Cancel. The install ends with the box "Die Installation wurde
# abgebrochen / The installation was cancelled", and the home, the settings, the menu's folders
# and the drive are as they were before: no destination, no Startup folder that the dialogs made.
#
# usage: e2e_cancel.sh ZEFPACK INSTZEF ZEFRIN2_EXE      (INSTZEF_UI chooses the back end)
# Exits 77 (skipped) only when a tool is missing.
set -eu

frontend=$(dirname "$0")/../frontend
. "$frontend/e2e_common.sh"
# e2e_common.sh runs the script again on its own display from its own folder.
[ -n "${E2E_ON_XVFB:-}" ] || {
    for tool in xdotool xprop Xvfb xauth; do
        command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    E2E_ON_XVFB=1 exec "$frontend/on_xvfb.sh" "$0" "$@"
}

zefpack=$1 instzef=$2 viewer=$3
work=$(mktemp -d /tmp/e2e_cancel.XXXXXX)
pid=''
finish() {
    if [ -n "$pid" ]; then
        kill -CONT "$pid" 2>/dev/null || true
        kill "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap finish EXIT

# The user's own install (the tests run as root), into C:\ZEFRIN; nothing of the user's places
# is there before but the home.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" INSTZEF_DRIVES="C=$work/c;Z=/"
unset QT_QPA_PLATFORM
mkdir -p "$HOME" "$work/c" "$work/bin"
printf '#!/bin/sh\n' > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

head -c 268435456 /dev/urandom > "$work/big.dat"
echo "step: packing"
"$zefpack" package -q -m 0 -o "$work/setup" --installer "$instzef" "$viewer" "$work/big.dat"
rm "$work/big.dat"

# Every entry of the user's places and the drive, with its mode and size.
places() {
    for d in "$HOME" "$work/config" "$work/data" "$work/c"; do
        [ -e "$d" ] && find "$d" -printf '%p %m %s\n'
    done | sort
}
places > "$work/before"

install_until_progress 0.01 400

echo "step: cancelling"
# Escape reaches the progress window while the installer is stopped: the first input it reads
# when it goes on, before the little that is left of the unpacking ends the install.
focus "$progress" "the progress window"
xdotool key Escape
kill -CONT "$pid"
info=$(find_window Info 60) || exit 1
[ -z "$(progress_window)" ] || fail "the progress window outlived the install"
places > "$work/after"
diff "$work/before" "$work/after" >&2 || fail "the cancelled install changed the disk"
[ ! -e "$work/config" ] || fail "the Startup folder the dialogs made is still there"

# The box is the cancel's: the options dialog stays for another attempt.
xdotool windowfocus "$info" 2>/dev/null || true
xdotool key Return
i=0
while [ -n "$(visible Info)" ]; do
    i=$((i + 1))
    [ $i -le 50 ] || fail "the box did not take Return"
    sleep 0.2
done
[ -n "$(visible 'Install - Zefrin/2')" ] || fail "the options dialog did not stay"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=''
echo "PASS ($INSTZEF_UI): Cancel in the progress window left the disk as it was"
