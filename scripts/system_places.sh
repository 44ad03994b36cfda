#!/bin/sh
# Lists what lies in the places an install writes outside its destination, for every user and
# for root's own account (menu entries, icons, start-up entries, the profile) and the folder the
# dialogs propose for a system install, with each entry's time of change. scripts/test.sh lists
# them before and after the tests, which must leave them as they were: a test installs below
# folders of its own (INSTZEF_SYSTEM_ROOT, a scratch HOME), never into the machine it runs on.
#
# usage: system_places.sh
set -eu
root_home=$(getent passwd 0 | cut -d: -f6)
for place in /usr/local/share/applications /usr/local/share/icons /etc/xdg/autostart /opt \
    "$root_home/.config/autostart" "$root_home/.config/os2" \
    "$root_home/.local/share/applications" "$root_home/.local/share/icons"; do
    [ -e "$place" ] && find "$place" -printf '%p %T@\n'
done | sort
