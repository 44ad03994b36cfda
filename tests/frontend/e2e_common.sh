# What the end-to-end scripts share, sourced by each at its start: the move onto an X server of
# their own, a failure line, the bounded waits for a window and for a process, and the way
# through the installer's dialogs.

# Runs the script again on an X server of its own (on_xvfb.sh) unless it runs on one; exits 77
# (skipped) when Xvfb or one of the tools named in $1 is missing. The script's arguments follow.
on_own_display() {
    [ -z "${E2E_ON_XVFB:-}" ] || return 0
    for tool in $1; do
        command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    shift
    E2E_ON_XVFB=1 exec "$(dirname "$0")/on_xvfb.sh" "$0" "$@"
}

# A session of a user of its own in a new folder $work, named after $1, removed at the exit with
# the installer $installer_pid (when set) stopped: the home, configuration and data folders, the
# drives C (a folder of the session's) and Z (/), the back end $2, LANG=C.UTF-8, and an xdg-open
# that opens nothing.
scratch_session() {
    work=$(mktemp -d "/tmp/$1.XXXXXX")
    installer_pid=''
    trap end_session EXIT
    export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
        INSTZEF_DRIVES="C=$work/c;Z=/" INSTZEF_UI="$2" LANG=C.UTF-8
    unset QT_QPA_PLATFORM XDG_CURRENT_DESKTOP
    mkdir -p "$HOME" "$work/c" "$work/bin"
    printf '#!/bin/sh\n' > "$work/bin/xdg-open"
    chmod +x "$work/bin/xdg-open"
    export PATH="$work/bin:$PATH"
}
end_session() {
    [ -n "$installer_pid" ] && kill "$installer_pid" 2>/dev/null || true
    rm -rf "$work"
}

# On standard error, so that a failure inside a command substitution shows too.
fail() { echo "FAIL: $*" >&2; exit 1; }

# The visible windows titled exactly $1, one id a line. A window that goes away while xdotool
# walks the window tree ends xdotool with an X error (BadWindow), as the window of one dialog may
# while the next comes up: the walk is then made again.
visible() {
    _tries=0
    while :; do
        _found=$(xdotool search --onlyvisible --name "^$1\$" 2>&1) || true
        case $_found in
        *'X Error'*) ;;
        *) printf '%s\n' "$_found" | grep -x '[0-9][0-9]*' || true; return 0 ;;
        esac
        _tries=$((_tries + 1))
        [ $_tries -lt 50 ] || fail "xdotool search failed $_tries times: $_found"
    done
}

# Waits (at most $2 seconds, 30 without) for a visible window titled exactly $1; prints its id.
find_window() {
    _waited=0
    while :; do
        _id=$(visible "$1" | head -n 1)
        [ -z "$_id" ] || { echo "$_id"; return 0; }
        _waited=$((_waited + 1))
        [ $_waited -le $((${2:-30} * 10)) ] || fail "no window \"$1\" within ${2:-30} seconds"
        sleep 0.1
    done
}

# Waits (at most 30 seconds) for a window titled exactly $1 and gives it the keyboard, as a
# window manager would (at most 20 seconds: the focus event may never come when the window goes
# away meanwhile); prints its id.
window() {
    _id=$(find_window "$1") || exit 1
    timeout 20 xdotool windowfocus --sync "$_id" || fail "no focus for the window \"$1\""
    echo "$_id"
}

# Waits (at most $2 seconds) for the child process $1 to end, and sets $status to its exit
# status.
await_exit() {
    _waited=0
    # An ended child stays a zombie until it is waited for.
    while [ -e "/proc/$1" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; do
        _waited=$((_waited + 1))
        [ $_waited -le $(($2 * 10)) ] || fail "process $1 did not end within $2 seconds"
        sleep 0.1
    done
    status=0
    wait "$1" || status=$?
}

# Goes through the dialogs of the installer running as $installer_pid as a person would: Enter
# in the welcome dialog, the destination $2 typed into the options dialog titled $1, Enter,
# Enter on the completion message; then waits for the installer, which must end with status 0.
install_through_dialogs() {
    window 'Install' >/dev/null
    xdotool key Return
    install_from_options "$1" "$2"
}
# The same from the options dialog titled $1 on.
install_from_options() {
    window "$1" >/dev/null
    xdotool type --delay 20 "$2"
    xdotool key Return
    window 'Info' >/dev/null
    xdotool key Return
    await_exit "$installer_pid" 60
    installer_pid=''
    [ "$status" -eq 0 ] || fail "the installer ended with status $status"
}

# ---- A stopped install let run in slices (e2e_progress.sh, e2e_cancel.sh) ---------------------

# Focus, bounded: on a loaded machine the window manager's answer may never come.
focus() { timeout 20 xdotool windowfocus --sync "$1" || fail "no focus for $2"; }
# Lets the stopped installer $pid run for $1 seconds.
slice() { kill -CONT "$pid"; sleep "$1"; kill -STOP "$pid"; }
# The progress window: titled like the options dialog, told apart by its role.
progress_window() {
    for w in $(visible 'Install - Zefrin/2'); do
        if xprop -id "$w" WM_WINDOW_ROLE | grep -q '"progress"'; then echo "$w"; fi
    done
}

# Starts $work/setup --user on one processor (so that the unpacking does not outrun the slices),
# Enter in the welcome dialog and "~Install" in the options dialog, the second while it is
# stopped; runs it in slices of 10 ms up to the copy-out of the archive into C:\ZEFRIN, leaves it
# stopped half a second for the display's delay, and runs it in slices of $1 seconds (at most $2
# of them) until its progress window shows. A loaded machine may give a short slice no time at
# all: the second half of them are 10 ms. The installer is $pid, stopped; the window $progress.
install_until_progress() {
    echo "step: starting the installer (${INSTZEF_UI:-the default back end})"
    taskset -c "$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')" "$work/setup" --user &
    pid=$!
    welcome=$(find_window 'Install') || exit 1
    focus "$welcome" "the welcome dialog"
    xdotool key Return
    options=$(find_window 'Install - Zefrin/2') || exit 1
    focus "$options" "the options dialog"
    sleep 0.5
    kill -STOP "$pid"
    xdotool key Return # "~Install": handled in the next slice

    echo "step: installing"
    _i=0
    until [ -e "$work/c/ZEFRIN/_os2zef.arj" ]; do
        _i=$((_i + 1))
        [ $_i -le 1000 ] || fail "no temporary archive"
        slice 0.01
    done
    sleep 0.6
    progress=''
    _i=0
    while [ -z "$progress" ]; do
        _i=$((_i + 1))
        [ $_i -le "$2" ] || fail "no progress window"
        if [ $((2 * _i)) -le "$2" ]; then slice "$1"; else slice 0.01; fi
        [ -z "$(visible Info)" ] || fail "the install ended before a progress window came"
        progress=$(progress_window)
    done
}
