#!/bin/sh
# The uninstall as a person meets it on the desktop: a real package of the demo product is
# installed into a scratch home, its menu entry checked with desktop-file-validate, and the entry's
# action "Uninstall" started as the desktop starts it (GIO's launcher) on an X server of its own
# (Xvfb) with the GTK back end. The question is answered No (nothing changes), then Yes; then the
# home must be as it was before the install, file for file, the profile included.
#
# usage: e2e_uninstall.sh ZEFPACK INSTZEF ZEFRIN2_EXE SAMPLE_DIR LAUNCH_ACTION
# Exits 77 (skipped) only when Xvfb or xdotool is missing.
set -eu

. "$(dirname "$0")/e2e_common.sh"
on_own_display "xdotool" "$@"

zefpack=$1 instzef=$2 viewer=$3 sample=$4 launcher=$5
work=$(mktemp -d /tmp/e2e_uninstall.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Waits (at most 30 seconds) until $1 holds.
until_() {
    i=0
    while ! eval "$1"; do
        i=$((i + 1))
        [ "$i" -lt 300 ] || fail "waited in vain for: $1"
        sleep 0.1
    done
}
# Every entry of the home with its type, size and checksum.
snapshot() {
    (cd "$HOME" && find . -mindepth 1 -printf '%y %p\n' | sort |
        while read -r type path; do
            if [ "$type" = f ]; then echo "$type $path $(md5sum < "$path")"; else echo "$type $path"; fi
        done)
}
uninstaller_running() { pgrep -f "^$dest/uninstall" >/dev/null; }

# The toolkit's own cache (fonts, GIO) goes elsewhere: the home holds only what the installer does.
export HOME="$work/home" INSTZEF_DRIVES="C=$work/home;Z=/" INSTZEF_UI=gtk LANG=C.UTF-8 \
    XDG_CACHE_HOME="$work/cache"
unset XDG_CONFIG_HOME XDG_DATA_HOME QT_QPA_PLATFORM XDG_CURRENT_DESKTOP
mkdir -p "$HOME/.config/os2"
printf '; user profile: applications, keys and their values\n["Other"]\n"Key" = "value"\n' \
    > "$HOME/.config/os2/os2.ini"
echo mine > "$HOME/notes.txt"
before=$(snapshot)

"$zefpack" package -o "$work/zefrin2-setup" --installer "$instzef" "$viewer" \
    "$sample/zefrin_d.dat" "$sample/zefrin_e.dat" "$sample/files.lst" >/dev/null
"$work/zefrin2-setup" --user --target 'C:\Zefrin' --no-start 2>"$work/installed" ||
    fail "the install failed: $(cat "$work/installed")"
dest="$HOME/Zefrin"
entry="$HOME/.local/share/applications/zefrin2.desktop"
grep -qxF "Zefrin/2 is installed in $dest; menu entry $entry" "$work/installed" ||
    fail "the last line does not name the folder and the entry: $(tail -n 1 "$work/installed")"
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is not installed"
desktop-file-validate "$entry" || fail "desktop-file-validate refuses the menu entry"
[ -f "$HOME/.local/share/icons/hicolor/32x32/apps/zefrin2.png" ] || fail "no icon"
installed=$(snapshot)

# No: nothing changes.
"$launcher" "$entry" Uninstall || fail "the entry has no action Uninstall"
question=$(window 'Zefrin/2')
xdotool key Escape
until_ '! uninstaller_running'
now=$(snapshot)
[ "$now" = "$installed" ] || fail "the answer No changed the home: $(printf "%s\n" "$installed" > "$work/installed"; printf "%s\n" "$now" | diff "$work/installed" - || true)"

# Yes: everything the installation made goes.
"$launcher" "$entry" Uninstall
question=$(window 'Zefrin/2')
xdotool key Return
until_ '! xdotool getwindowname "$question" >/dev/null 2>&1'
window 'Zefrin/2' >/dev/null
xdotool key Return
until_ '! uninstaller_running'
[ ! -e "$dest" ] || fail "the folder is still there: $(ls -A "$dest")"
after=$(snapshot)
[ "$after" = "$before" ] || fail "the home differs from before the install:
$(printf '%s\n' "$before" > "$work/before"; printf '%s\n' "$after" | diff "$work/before" - || true)"

echo "PASS: installed, found in the menu with its icon, asked, and removed without a trace"
