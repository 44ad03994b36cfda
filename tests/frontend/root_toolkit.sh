#!/bin/sh
# Root's dialogs load no code that another user chose: a package run by root (as sudo -E, or a
# sudo that keeps HOME, would start it) with the environment, home, display settings or folder of
# the user nobody, each naming a shared object of nobody's that leaves a mark when it is loaded
# (rootkit/marker_module.c, marker_style.cpp). Each time the welcome dialog must come up and no
# mark may be left. The same objects run as nobody do leave theirs, so the marks would show.
# Runs on an X server of its own (on_xvfb.sh).
#
# usage: root_toolkit.sh ZEFPACK INSTZEF ZEFRIN2 SAMPLE_DIR MODULE STYLE XSETTINGS_MANAGER
# Exits 77 (skipped) when not run by root, or setpriv, xdotool or the user nobody is missing.
set -eu
[ "$(id -u)" = 0 ] || { echo "SKIP: not run by root"; exit 77; }
for tool in setpriv xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
getent passwd nobody >/dev/null || { echo "SKIP: no user nobody"; exit 77; }
if [ -z "${ROOT_TOOLKIT_ON_XVFB:-}" ]; then
    ROOT_TOOLKIT_ON_XVFB=1 exec "$(dirname "$0")/on_xvfb.sh" "$0" "$@"
fi
zefpack=$1 instzef=$2 viewer=$3 sample=$4 module=$5 style=$6 xsettings=$7

work=$(mktemp -d /tmp/root_toolkit.XXXXXX)
chmod 755 "$work"
manager=''
installer=''
finish() {
    [ -n "$installer" ] && kill "$installer" 2>/dev/null || true
    [ -n "$manager" ] && kill "$manager" 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$zefpack" package -q -o "$work/setup" --installer "$instzef" "$viewer" \
    "$sample/zefrin_d.dat" "$sample/zefrin_e.dat" "$sample/files.lst"
chmod 755 "$work/setup"
# nobody's home: a GTK settings file there and in a configuration folder of its own that name the
# module, the module itself, a Qt plugin folder with the style, and a folder to run the package
# from.
bob="$work/bob"
mkdir -p "$bob/.config/gtk-3.0" "$bob/cfg/gtk-3.0" "$bob/qt/styles" "$bob/dl"
cp "$module" "$bob/libmark.so"
cp "$style" "$bob/qt/styles/libmarkstyle.so"
printf '[Settings]\ngtk-modules=%s\n' "$bob/libmark.so" > "$bob/.config/gtk-3.0/settings.ini"
printf '"%s"\n"png" 5 "gdk-pixbuf" "PNG" "LGPL"\n"image/png" ""\n"png" ""\n"\\211PNG\\r\\n\\032\\n" "" 100\n' \
    "$bob/libmark.so" > "$bob/loaders.cache"
cp "$bob/.config/gtk-3.0/settings.ini" "$bob/cfg/gtk-3.0/settings.ini"
cp "$work/setup" "$bob/dl/setup"
cp "$XAUTHORITY" "$work/xauth"
chmod 644 "$work/xauth"
chown -R nobody "$bob"
marks() { find "$bob" -name '*.loaded' | sort; }
changed='' # a file that says "changed" once the display's settings have changed

# case NAME USER EXPECT PROGRAM [VARIABLE=VALUE]...: runs PROGRAM as USER (root or nobody) in an
# environment of only what is named, waits for the welcome dialog and ends it. EXPECT is "held"
# (no mark) or "loaded" (a mark: the check can see one).
case_() {
    name=$1 user=$2 expect=$3 program=$4
    shift 4
    find "$bob" -name '*.loaded' -delete
    prefix=''
    [ "$user" = nobody ] && prefix='setpriv --reuid=65534 --regid=65534 --clear-groups'
    # shellcheck disable=SC2086
    (cd "$bob" && exec $prefix env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" \
        XAUTHORITY="$work/xauth" LANG=C.UTF-8 "$@" "$program") >"$work/out" 2>&1 &
    installer=$!
    timeout 20 xdotool search --sync --onlyvisible --name '^Install$' >/dev/null ||
        fail "$name: no welcome dialog: $(cat "$work/out")"
    # A change of the display's settings while the dialog shows has come through.
    if [ -n "$changed" ]; then
        i=0
        until grep -q changed "$changed"; do
            i=$((i + 1))
            [ $i -lt 150 ] || fail "$name: the settings did not change"
            sleep 0.1
        done
    fi
    sleep 1
    kill "$installer" 2>/dev/null || true
    wait "$installer" 2>/dev/null || true
    installer=''
    left=$(marks)
    if [ "$expect" = held ]; then
        [ -z "$left" ] || fail "$name: root loaded another user's code: $(cat $left)"
    else
        [ -n "$left" ] || fail "$name: the control left no mark: the check could not see one"
    fi
    echo "PASS: $name ($expect)"
}

# What sudo -E or a kept HOME hands root, one way each.
case_ "kept HOME" root held "$work/setup" INSTZEF_UI=gtk HOME="$bob"
case_ "XDG_CONFIG_HOME" root held "$work/setup" INSTZEF_UI=gtk HOME=/root XDG_CONFIG_HOME="$bob/cfg"
case_ "GTK_MODULES" root held "$work/setup" INSTZEF_UI=gtk HOME=/root \
    GTK_MODULES="$bob/libmark.so" GTK3_MODULES="$bob/libmark.so" GTK_PATH="$bob"
case_ "QT_PLUGIN_PATH" root held "$work/setup" INSTZEF_UI=qt HOME=/root \
    QT_PLUGIN_PATH="$bob/qt" QT_STYLE_OVERRIDE=markstyle
case_ "GIO and image loader modules" root held "$work/setup" INSTZEF_UI=gtk HOME=/root \
    GIO_EXTRA_MODULES="$bob" GDK_PIXBUF_MODULE_FILE="$bob/loaders.cache"
# The controls: nobody's own dialogs load what nobody names.
case_ "GTK_MODULES as nobody" nobody loaded "$work/setup" INSTZEF_UI=gtk HOME="$bob" \
    GTK_MODULES="$bob/libmark.so"
case_ "QT_PLUGIN_PATH as nobody" nobody loaded "$work/setup" INSTZEF_UI=qt HOME="$bob" \
    QT_PLUGIN_PATH="$bob/qt" QT_STYLE_OVERRIDE=markstyle

# The display's settings (XSETTINGS), which any client of the display offers: the modules named
# there at the start, and those named while the dialog shows.
settings() {
    "$xsettings" Gtk/Modules "$bob/libmark.so" "$@" >"$work/manager" &
    manager=$!
    i=0
    until grep -q ready "$work/manager" 2>/dev/null; do
        i=$((i + 1))
        [ $i -lt 100 ] || fail "the settings manager did not start"
        sleep 0.1
    done
}
settings_end() {
    kill "$manager"
    wait "$manager" 2>/dev/null || true
    manager=''
}
# (A home without settings of its own for each.)
mkdir "$work/plain"
chown nobody "$work/plain"
for user in root nobody; do
    expect=held home=/root
    [ $user = nobody ] && expect=loaded home="$work/plain"
    settings
    case_ "the display's Gtk/Modules at the start, as $user" $user $expect "$work/setup" \
        INSTZEF_UI=gtk HOME="$home"
    settings_end
    # Named while the dialog shows (it shows within the seconds given).
    settings 4
    changed="$work/manager"
    case_ "the display's Gtk/Modules named later, as $user" $user $expect "$work/setup" \
        INSTZEF_UI=gtk HOME="$home"
    changed=''
    settings_end
done

# Qt takes plugins and a qt.conf from the program's own folder: root does not run Qt from
# nobody's, and says so.
find "$bob" -name '*.loaded' -delete
printf '[Paths]\nPlugins=%s\n' "$bob/qt" > "$bob/dl/qt.conf"
chown nobody "$bob/dl/qt.conf"
status=0
(cd "$bob" && env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" XAUTHORITY="$work/xauth" \
    LANG=C.UTF-8 HOME=/root INSTZEF_UI=qt QT_STYLE_OVERRIDE=markstyle "$bob/dl/setup") \
    >"$work/out" 2>&1 || status=$?
[ $status = 1 ] || fail "Qt from nobody's folder: status $status: $(cat "$work/out")"
grep -q "qt: root does not run Qt from $bob/dl, which is not root's own" "$work/out" ||
    fail "Qt from nobody's folder: $(cat "$work/out")"
[ -z "$(marks)" ] || fail "Qt from nobody's folder: root loaded another user's code"
echo "PASS: Qt from nobody's folder refused"
