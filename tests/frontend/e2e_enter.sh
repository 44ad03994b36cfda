#!/bin/sh
# One Enter on the welcome dialog, as automation and remote desktops send it: xdotool's key to the
# welcome dialog's window, its press and its release at once (the X server then holds the key and
# repeats it). It opens the options dialog and nothing else: no key of it reaches the options
# dialog's "~Install", so nothing is installed and no completion message comes, however long the
# options dialog is left open. UI names the window-system back end to force (INSTZEF_UI: qt or
# gtk).
#
# usage: e2e_enter.sh ZEFPACK INSTZEF ZEFRIN2_EXE SAMPLE_DIR UI
# Exits 77 (skipped) only when Xvfb or xdotool is missing.
set -eu

. "$(dirname "$0")/e2e_common.sh"
on_own_display "xdotool" "$@"

zefpack=$1 instzef=$2 viewer=$3 sample=$4 ui=$5
scratch_session e2e_enter "$ui"

"$zefpack" package -o "$work/setup" --installer "$instzef" "$viewer" \
    "$sample/zefrin_d.dat" "$sample/zefrin_e.dat" "$sample/files.lst" >/dev/null
"$work/setup" &
installer_pid=$!

welcome=$(window 'Install')
xdotool key --window "$welcome" Return
window 'Install - Zefrin/2' >/dev/null
# Long past the X server's delay before it repeats a held key.
sleep 2
[ -z "$(visible 'Info')" ] || fail "a message box came: the options dialog was pressed"
[ -z "$(ls "$work/c")" ] || fail "installed without the options dialog: $(ls "$work/c")"
kill -0 "$installer_pid" 2>/dev/null || fail "the installer ended"
[ -n "$(visible 'Install - Zefrin/2')" ] || fail "the options dialog went"

echo "PASS ($ui): one Enter opened the options dialog and nothing else"
