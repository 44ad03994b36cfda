# What the end-to-end scripts share, sourced by each at its start: the move onto an X server of
# their own, a failure line, the wait for a window, and the way through the installer's dialogs.

# Runs the script again on an X server of its own (Xvfb) unless it runs on one; exits 77
# (skipped) when one of the tools named in $1 (xvfb-run among them) is missing. The script's
# arguments follow.
on_own_display() {
    [ -z "${E2E_ON_XVFB:-}" ] || return 0
    for tool in $1; do
        command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    shift
    E2E_ON_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
}

fail() { echo "FAIL: $*"; exit 1; }

# Waits (at most 30 seconds) for a window titled exactly $1 and gives it the keyboard, as a
# window manager would; prints its id.
window() {
    id=$(timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1) ||
        fail "no window \"$1\""
    xdotool windowfocus --sync "$id"
    echo "$id"
}

# Goes through the dialogs of the installer running as $installer_pid as a person would: Enter
# in the welcome dialog, the destination $2 typed into the options dialog titled $1, Enter,
# Enter on the completion message; then waits for the installer, which must end with status 0.
install_through_dialogs() {
    window 'Install' >/dev/null
    xdotool key Return
    window "$1" >/dev/null
    xdotool type --delay 20 "$2"
    xdotool key Return
    window 'Info' >/dev/null
    xdotool key Return
    status=0
    wait "$installer_pid" || status=$?
    installer_pid=''
    [ "$status" -eq 0 ] || fail "the installer ended with status $status"
}
