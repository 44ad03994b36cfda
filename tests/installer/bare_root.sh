#!/bin/sh
# The package in a root directory that holds nothing but the C library, the dynamic loader and
# terminfo: --help, --list, --check and --target work, for a signed package of a product of its
# own (the greeter) too, --check --key included; the terminal dialogs install (driven
# through tmux: Enter, a destination, Enter, Enter); INSTZEF_UI=qt, whose libraries are missing
# there, fails with a clear message (when the installer carries it). Needs chroot (as root) or
# unshare (user namespaces); skips (77) where neither works.
# Usage: bare_root.sh INSTZEF ZEFPACK SAMPLE_DIR PROGRAM CARRIES_QT
#   PROGRAM     a static program that leaves "started"
#   CARRIES_QT  1 when the installer carries the Qt module, 0 in a build without desktop back ends
set -u
instzef=$1 zefpack=$2 sample=$3 program=$4 carries_qt=$5
work=$(mktemp -d)
socket="bare-root-$$"
cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if ldd "$instzef" | grep -q "libasan"; then
    echo "SKIP: a sanitized installer needs /proc and its runtimes; the normal build runs this test" >&2
    exit 77
fi

root=$work/root
mkdir -p "$root/tmp" "$root/home" "$work/product"
chmod 1777 "$root/tmp"
# The C library, the loader and what the installer names at load time, from the host.
for lib in $(ldd "$instzef" | sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p; s/^[[:space:]]*\(\/[^ ]*\) .*/\1/p'); do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
done
# Terminal descriptions: the one the test terminal uses.
for dir in /usr/share/terminfo /lib/terminfo /etc/terminfo; do
    [ -f "$dir/x/xterm" ] || continue
    mkdir -p "$root$dir/x"
    cp -L "$dir/x/xterm" "$root$dir/x/"
    break
done

cp "$program" "$work/product/zefrin2.exe"
cp "$sample/zefrin_d.dat" "$sample/zefrin_e.dat" "$sample/files.lst" "$work/product/"
(cd "$work/product" && "$zefpack" package -o "$root/zefrin2-setup" --installer "$instzef" \
    zefrin2.exe zefrin_d.dat zefrin_e.dat files.lst >/dev/null) || fail "zefpack package"

# How to enter the root: chroot as root, else a user namespace.
if chroot "$root" /zefrin2-setup --version >/dev/null 2>&1; then
    enter="chroot $root"
elif unshare -r chroot "$root" /zefrin2-setup --version >/dev/null 2>&1; then
    enter="unshare -r chroot $root"
else
    echo "SKIP: neither chroot nor unshare -r can enter a root directory here" >&2
    exit 77
fi
# Runs a command in the root; $extra adds to its environment.
extra=""
inroot() {
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/home XDG_CONFIG_HOME=/home/.config TERM=xterm \
        $extra $enter "$@"
}

inroot /zefrin2-setup --help | grep -q -- "--target DEST" || fail "--help"
inroot /zefrin2-setup --list | grep -q "zefrin_d.dat" || fail "--list"
inroot /zefrin2-setup --check | grep -q "all OK" || fail "--check"
inroot /zefrin2-setup --user --target /inst --lang en --no-start 2>"$work/err" || fail "--target: $(cat "$work/err")"
[ -f "$root/inst/zefrin2.exe" ] && [ -f "$root/inst/zefrin_e.dat" ] && [ ! -f "$root/inst/zefrin_d.dat" ] ||
    fail "--target did not install the files"
[ -f "$root/home/.config/autostart/Zefrin_2.desktop" ] || fail "--target made no start-up entry"
# The uninstaller the install left runs there too, and removes what the install made.
[ -f "$root/home/.local/share/applications/zefrin2.desktop" ] || fail "--target made no menu entry"
inroot /inst/uninstall --uninstall /inst --yes 2>"$work/err" || fail "uninstall: $(cat "$work/err")"
[ ! -e "$root/inst" ] && [ ! -e "$root/home/.local" ] && [ ! -e "$root/home/.config" ] ||
    fail "the uninstall left something: $(cat "$work/err")"

# A publisher's own product, signed: the digest and the signature are checked there, and the
# install takes the product's names.
mkdir "$work/greet"
cp "$program" "$work/greet/greet"
(cd "$work/greet" && "$zefpack" keygen acme >/dev/null &&
    "$zefpack" package -q -o "$root/greet-setup" --installer "$instzef" \
        --product "$sample/greet/greet.toml" --sign acme.key greet "$sample/greet/greetings.de" \
        "$sample/greet/greetings.en" "$sample/greet/files.lst") || fail "zefpack package --product --sign"
cp "$work/greet/acme.pub" "$root/acme.pub"
inroot /greet-setup --check --key /acme.pub >"$work/out" 2>&1 || fail "--check --key: $(cat "$work/out")"
grep -q "^Signature OK, key " "$work/out" || fail "--check --key: $(cat "$work/out")"
inroot /greet-setup --user --target /greet --no-start 2>"$work/err" || fail "greeter --target: $(cat "$work/err")"
[ -f "$root/greet/greet" ] && [ -f "$root/home/.local/share/applications/greet.desktop" ] ||
    fail "the greeter's --target did not install: $(cat "$work/err")"
grep -q "^Name=Grüßer$" "$root/home/.local/share/applications/greet.desktop" ||
    fail "the greeter's menu entry: $(cat "$root/home/.local/share/applications/greet.desktop")"
inroot /greet/uninstall --yes 2>"$work/err" || fail "greeter uninstall: $(cat "$work/err")"
[ ! -e "$root/greet" ] && [ ! -e "$root/home/.local" ] || fail "the greeter's uninstall left something"

# The Qt back end cannot load here: a clear message, no crash.
if [ "$carries_qt" = 1 ]; then
    extra="INSTZEF_UI=qt DISPLAY=:0"
    inroot /zefrin2-setup --user 2>"$work/err" </dev/null
    status=$?
    extra=""
    [ "$status" -eq 1 ] || fail "INSTZEF_UI=qt gave status $status: $(cat "$work/err")"
    grep -q "qt: lib.*cannot open shared object file" "$work/err" ||
        fail "INSTZEF_UI=qt: $(cat "$work/err")"
    [ "$(wc -l < "$work/err")" -eq 1 ] || fail "INSTZEF_UI=qt: more than one line"
fi

# The terminal dialogs, as a user would drive them.
command -v tmux >/dev/null || { echo "SKIP: tmux is not installed" >&2; exit 77; }
t() { tmux -f /dev/null -L "$socket" "$@"; }
t start-server \; set-option -g remain-on-exit on \; \
    new-session -d -x 80 -y 25 "env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/home XDG_CONFIG_HOME=/home/.config TERM=xterm $enter /zefrin2-setup --user; echo \"exit \$?\" > $work/exit"
waitfor() {
    i=0
    while ! t capture-pane -p | grep -q -- "$1"; do
        i=$((i + 1))
        [ $i -lt 300 ] || fail "the screen never showed '$1':
$(t capture-pane -p)"
        sleep 0.05
    done
}
waitfor "Willkommen!"
t send-keys Enter
waitfor "ZEFRIN"
t send-keys -l /dialogs
waitfor "/dialogs"
t send-keys Enter
waitfor "Installation complete"
t send-keys Enter
i=0
while [ ! -f "$work/exit" ]; do
    i=$((i + 1)); [ $i -lt 300 ] || fail "the installer did not end: $(t capture-pane -p)"; sleep 0.05
done
[ "$(cat "$work/exit")" = "exit 0" ] || fail "the dialogs ended with $(cat "$work/exit")"
[ -f "$root/dialogs/zefrin2.exe" ] && [ -f "$root/dialogs/zefrin_d.dat" ] ||
    fail "the terminal dialogs did not install the files"
i=0
while [ ! -f "$root/dialogs/started" ]; do
    i=$((i + 1)); [ $i -lt 300 ] || fail "the installed program did not start"; sleep 0.05
done
echo "bare root: --help, --list, --check, --target, the uninstaller, a signed product, terminal dialogs and the refused Qt back end work"
