# What the end-to-end scripts share, sourced by each after it runs on its X server: a failure
# line, and the wait for a window.
fail() { echo "FAIL: $*"; exit 1; }

# Waits (at most 30 seconds) for a window titled exactly $1 and gives it the keyboard, as a
# window manager would; prints its id.
window() {
    id=$(timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1) ||
        fail "no window \"$1\""
    xdotool windowfocus --sync "$id"
    echo "$id"
}
