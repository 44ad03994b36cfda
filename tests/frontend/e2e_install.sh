#!/bin/sh
# End to end, as a person would: builds a real package of the demo product, runs it on an X
# server of its own (Xvfb) and drives it with the keyboard (xdotool): Enter in the welcome
# dialog, a destination typed into the options dialog, Enter, Enter on the completion message.
# Then it checks the installed files, the profile, the autostart entry, the opening of the
# Startup folder (a fake xdg-open on the PATH records it), that the watch word program came up,
# and that the installer ended with status 0. UI names the window-system back end to force
# (INSTZEF_UI: qt or gtk); without it the installer chooses.
#
# usage: e2e_install.sh ZEFPACK INSTZEF ZEFRIN2_EXE SAMPLE_DIR [UI]
# Exits 77 (skipped) only when Xvfb or xdotool is missing.
set -eu

. "$(dirname "$0")/e2e_common.sh"
on_own_display "xdotool" "$@"

zefpack=$1 instzef=$2 viewer=$3 sample=$4 ui=${5:-}
work=$(mktemp -d /tmp/e2e_install.XXXXXX)
installer_pid='' viewer_pid=''
finish() {
    [ -n "$installer_pid" ] && kill "$installer_pid" 2>/dev/null || true
    [ -n "$viewer_pid" ] && kill "$viewer_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" INSTZEF_DRIVES="C=$work/c;Z=/"
unset QT_QPA_PLATFORM XDG_CURRENT_DESKTOP
if [ -n "$ui" ]; then export INSTZEF_UI="$ui"; else unset INSTZEF_UI; fi
mkdir -p "$HOME" "$work/c" "$work/bin"
cat > "$work/bin/xdg-open" <<EOF
#!/bin/sh
echo "\$1" >> "$work/opened"
EOF
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

"$zefpack" package -o "$work/zefrin2-setup" --installer "$instzef" "$viewer" \
    "$sample/zefrin_d.dat" "$sample/zefrin_e.dat" "$sample/files.lst" >/dev/null

# Started by a relative name, as from a file manager's folder: the installer finds itself.
cd "$work"
./zefrin2-setup --user &
installer_pid=$!

install_through_dialogs 'Install - Zefrin/2' 'C:\Losungen'

viewer_window=$(window 'Zefrin/2') || fail "the watch word program did not come up"
viewer_pid=$(xdotool getwindowpid "$viewer_window")

dest="$work/c/Losungen"
[ "$(ls "$dest" | tr '\n' ' ')" = "uninstall zefrin2.exe zefrin_d.dat " ] ||
    fail "installed: $(ls "$dest" | tr '\n' ' ')"
cmp -s "$viewer" "$dest/zefrin2.exe" || fail "zefrin2.exe differs from the packed program"
cmp -s "$sample/zefrin_d.dat" "$dest/zefrin_d.dat" || fail "zefrin_d.dat differs"

profile="$XDG_CONFIG_HOME/os2/os2.ini"
grep -qxF '["Zefrin/2"]' "$profile" || fail "no Zefrin/2 settings in the profile"
grep -qxF '"Path" = "C:\\Losungen\x00"' "$profile" || fail "Path: $(grep Path "$profile")"
grep -qxF '"LangID" = "\x00\x00\x00\x00"' "$profile" || fail "LangID: $(grep LangID "$profile")"

entry="$XDG_CONFIG_HOME/autostart/Zefrin_2.desktop"
[ -f "$entry" ] || fail "no autostart entry"
grep -qxF "Exec=\"$dest/zefrin2.exe\"" "$entry" || fail "Exec: $(grep Exec "$entry")"

grep -qF "$XDG_CONFIG_HOME/autostart" "$work/opened" || fail "the Startup folder was not opened"

echo "PASS${ui:+ ($ui)}: installed to $dest, settings stored, autostart entry made, Zefrin/2 started"
