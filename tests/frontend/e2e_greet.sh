#!/bin/sh
# End to end with a publisher's own product: the greeter's package (sample/greet, built with its
# product description) on an X server of its own (Xvfb), driven with the keyboard (xdotool) on a
# desktop back end. The options dialog's title names the product; afterwards the menu entry, the
# autostart entry and the profile carry its name, and the icon lies in the icon theme.
#
# usage: e2e_greet.sh PACKAGE UI
# Exits 77 (skipped) only when Xvfb or xdotool is missing.
set -eu

. "$(dirname "$0")/e2e_common.sh"
on_own_display "xdotool" "$@"

package=$1 ui=$2
scratch_session e2e_greet "$ui"

cp "$package" "$work/greet-setup"
cd "$work"
./greet-setup --user > "$work/out" &
installer_pid=$!

install_through_dialogs 'Install - Grüßer' 'C:\Gruss'

dest="$work/c/Gruss"
[ "$(ls "$dest" | tr '\n' ' ')" = "greet greetings.de uninstall " ] ||
    fail "installed: $(ls "$dest" | tr '\n' ' ')"
menu="$XDG_DATA_HOME/applications/greet.desktop"
grep -qxF 'Name=Grüßer' "$menu" || fail "menu entry: $(cat "$menu")"
[ -f "$XDG_DATA_HOME/icons/hicolor/40x40/apps/greet.png" ] || fail "no icon in the theme"
grep -qxF 'X-OS2-ObjectID=<GREET_STARTUP>' "$XDG_CONFIG_HOME"/autostart/*.desktop ||
    fail "no autostart entry of the greeter"
grep -qxF '["Gr\x81\xE1er"]' "$XDG_CONFIG_HOME/os2/os2.ini" || fail "no settings of the greeter"

echo "PASS ($ui): the greeter installed to $dest under its own name"
