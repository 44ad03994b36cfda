#!/bin/sh
# Guards the machine's own desktop and program places while the tests run (they run as root in
# CI): "record FILE" lists, before the run, the entries there whose names are those of the tests'
# products, with their modification times; "compare FILE" lists them again after the run and fails,
# naming them, when any was added, removed or changed. Only those names are compared, so that
# whatever else the machine's other processes write there meanwhile does not count.
set -u
names='zefrin|hello|greet|alpha|beta|repro|instzef'
listing() {
    for place in /usr/local/share/applications:1 /usr/local/share/icons:4 /etc/xdg/autostart:1 \
        /opt:1 /root/.config/autostart:1 /root/.local/share/applications:1 \
        /root/.local/share/icons:4; do
        dir=${place%:*}
        [ -d "$dir" ] || continue
        find "$dir" -mindepth 1 -maxdepth "${place##*:}" -printf '%f\t%p %T@\n' 2>/dev/null
    done | grep -iE "^[^	]*($names)[^	]*	" | cut -f2 | sort
}
case "${1:-}" in
record)
    listing >"$2"
    ;;
compare)
    listing >"$2.after"
    if ! diff -u "$2" "$2.after"; then
        echo "a test wrote to the machine's own places above (they belong under INSTZEF_SYSTEM_ROOT or a scratch HOME)" >&2
        exit 1
    fi
    ;;
*)
    echo "usage: $0 record|compare FILE" >&2
    exit 2
    ;;
esac
