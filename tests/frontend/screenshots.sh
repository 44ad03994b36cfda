#!/bin/sh
# Screenshots of the installer as a desktop shows it, once with each desktop back end (Qt and
# GTK, forced with INSTZEF_UI): the welcome dialog, the options dialog above it, the completion
# message (NAME-qt.png, NAME-gtk.png, and NAME.png with both side by side), and for the demo
# product the watch word program that it starts; then the same
# dialogs in a terminal without a display, as text. PRODUCT is the demo product (zefrin2, packed
# here), the greeter (greet, the build's greet-setup, with its own product description) or the
# greeter with a licence to accept (greet-license, the build's greet-license-setup, whose licence
# page is shot too, license-*.png and terminal-license.txt). The
# package runs on an X server of its own (Xvfb) with a profile, drive C: and autostart folder of
# its own, so nothing of the user's is touched. Needs Xvfb, xdotool and ImageMagick.
#
# usage: tests/frontend/screenshots.sh [BUILD_DIR [OUT_DIR [PRODUCT]]]
#        (build, BUILD_DIR/screenshots, zefrin2)
set -eu
cd "$(dirname "$0")/../.."
build=${1:-build}
out=${2:-$build/screenshots}
product=${3:-zefrin2}
case $product in
zefrin2) name='Zefrin/2' ;;
greet | greet-license) name='Grüßer' ;;
*) echo "screenshots.sh: no product $product (zefrin2, greet or greet-license)" >&2; exit 2 ;;
esac

if [ -z "${SHOTS_ON_XVFB:-}" ]; then
    for tool in Xvfb xauth xdotool import convert; do
        command -v "$tool" >/dev/null 2>&1 || { echo "screenshots.sh: $tool is missing" >&2; exit 1; }
    done
    SHOTS_ON_XVFB=1 exec "$(dirname "$0")/on_xvfb.sh" "$0" "$build" "$out" "$product"
fi

work=$(mktemp -d /tmp/screenshots.XXXXXX)
pid=''
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" INSTZEF_DRIVES="C=$work/c;Z=/"
export PATH="$work/bin:$PATH" LANG=C.UTF-8
unset QT_QPA_PLATFORM
mkdir -p "$HOME" "$work/c" "$work/bin" "$out"
printf '#!/bin/sh\n' > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

if [ "$product" = zefrin2 ]; then
    "$build/bin/zefpack" package -o "$work/setup" --installer "$build/bin/instzef" \
        "$build/bin/zefrin2.exe" sample/zefrin_d.dat sample/zefrin_e.dat sample/files.lst >/dev/null
else
    cp "$build/$product-setup" "$work/setup"
fi
shots='welcome options completion'
[ "$product" != greet-license ] || shots='welcome license options completion'

# Waits for the window titled $1, gives it the keyboard and lets it paint, then shoots it (the
# client area: there is no window manager to draw a frame) into $2.
shoot() {
    id=$(timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1)
    xdotool windowfocus --sync "$id"
    sleep 1
    import -window "$id" "$out/$2"
    echo "$out/$2"
}

for ui in qt gtk; do
    rm -rf "$work/c"/* "$XDG_CONFIG_HOME"
    INSTZEF_UI=$ui "$work/setup" --user >/dev/null &
    pid=$!
    shoot 'Install' "welcome-$ui.png"
    xdotool key Return
    if [ "$product" = greet-license ]; then
        shoot 'Lizenz / licence' "license-$ui.png"
        xdotool key Tab Return # "Annehmen / Accept"
    fi
    shoot "Install - $name" "options-$ui.png"
    xdotool key Return
    shoot 'Info' "completion-$ui.png"
    xdotool key Return
    wait "$pid" || true
    pid=''
    [ "$product" = zefrin2 ] || continue
    if [ "$ui" = qt ]; then shoot 'Zefrin/2' zefrin2.png; fi
    # The watch word program goes before the next round.
    viewer=$(timeout 30 xdotool search --sync --onlyvisible --name '^Zefrin/2$' | head -n 1)
    pid=$(xdotool getwindowpid "$viewer")
    kill "$pid" 2>/dev/null || true
    while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
    pid=''
done
for shot in $shots; do
    convert "$out/$shot-qt.png" "$out/$shot-gtk.png" -background white -splice 8x0 \
        +append "$out/$shot.png"
    echo "$out/$shot.png"
done

# The same dialogs in a terminal of 80x25 (no display), as text: welcome, options, completion.
if command -v tmux >/dev/null 2>&1; then
    rm -rf "$work/c"/*
    socket="shots-$$"
    t() { tmux -f /dev/null -L "$socket" "$@"; }
    t start-server \; set-option -g remain-on-exit on \; new-session -d -x 80 -y 25 \
        "env -u DISPLAY TERM=xterm-256color $work/setup --user"
    capture() {
        i=0
        until t capture-pane -p | grep -q -- "$1"; do
            i=$((i + 1)); [ $i -lt 200 ] || break; sleep 0.05
        done
        t capture-pane -p > "$out/$2"
        echo "$out/$2"
    }
    capture 'Willkommen!' terminal-welcome.txt
    t send-keys Enter
    if [ "$product" = greet-license ]; then
        capture 'Ablehnen / Decline' terminal-license.txt
        t send-keys Tab Enter
    fi
    capture 'destination path' terminal-options.txt
    t send-keys Enter
    capture 'Installation complete' terminal-completion.txt
    t send-keys Enter
    sleep 1
    t kill-server
fi
