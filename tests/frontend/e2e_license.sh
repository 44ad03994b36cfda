#!/bin/sh
# End to end with a product that has a licence to accept: the greeter's licensed package
# (greet-license-setup) on an X server of its own (Xvfb), driven with the keyboard (xdotool) on a
# desktop back end. "~Ok" leads to the licence page; Escape and "Ablehnen / Decline" lead back to
# the welcome dialog; "Annehmen / Accept" on to the options dialog, whose install records the
# SHA-256 of the licence that --show-license prints.
#
# usage: e2e_license.sh PACKAGE UI
# Exits 77 (skipped) only when Xvfb or xdotool is missing.
set -eu

. "$(dirname "$0")/e2e_common.sh"
on_own_display "xdotool sha256sum" "$@"

package=$1 ui=$2
scratch_session e2e_license "$ui"

cp "$package" "$work/setup"
cd "$work"
./setup --user > "$work/out" &
installer_pid=$!

# Waits (at most 30 seconds) until no window titled $1 shows.
gone() {
    _waited=0
    while [ -n "$(visible "$1")" ]; do
        _waited=$((_waited + 1))
        [ $_waited -le 300 ] || fail "the window \"$1\" is still there after 30 seconds"
        sleep 0.1
    done
}

# Back at the welcome dialog: the licence page is gone, and no options dialog came.
back_at_welcome() {
    gone 'Lizenz / licence'
    [ -z "$(visible 'Install - Grüßer')" ] || fail "the options dialog came after $1"
    window 'Install' >/dev/null
}

window 'Install' >/dev/null
xdotool key Return
window 'Lizenz / licence' >/dev/null
xdotool key Escape
back_at_welcome Escape

xdotool key Return
window 'Lizenz / licence' >/dev/null
xdotool key Tab Tab Return # "Ablehnen / Decline"
back_at_welcome Decline

xdotool key Return
window 'Lizenz / licence' >/dev/null
# No key pressed while reading accepts: Enter and a letter in the text do nothing.
xdotool key Return a
sleep 1
[ -z "$(visible 'Install - Grüßer')" ] || fail "Enter or a letter in the licence accepted it"
xdotool key Tab Return # "Annehmen / Accept"
gone 'Lizenz / licence'
install_from_options 'Install - Grüßer' 'C:\Gruss'

dest="$work/c/Gruss"
[ -f "$dest/greet" ] || fail "nothing installed: $(ls "$dest" 2>&1)"
accepted=$("$work/setup" --show-license | sha256sum | cut -d' ' -f1)
grep -qxF "license $accepted" "$dest/.zefrin2-installed" ||
    fail "the record notes no licence $accepted: $(cat "$dest/.zefrin2-installed")"

echo "PASS ($ui): the licence page declined twice, then accepted and recorded"
