#!/usr/bin/python3
# What a screen reader reads of the installer's dialogs, through at-spi, from outside the
# program: runs a11y_driver (argument 1) with a toolkit (argument 2), takes from its first lines
# the role, name and group each control should have, and finds exactly those among the controls
# of its windows. Run inside a D-Bus session on an X server of its own (on_atspi.sh:
# on_xvfb.sh, dbus-run-session). Exits 77 when pyatspi is missing.
import os
import subprocess
import sys
import time

try:
    import pyatspi
except ImportError:
    print("SKIP: python3-pyatspi is not installed")
    sys.exit(77)

ROLES = {"push button", "text", "check box", "radio button"}


def controls(node, found):
    """Every control below `node`: (role, name, description)."""
    try:
        role = node.getRoleName()
        if role in ROLES:
            found.append((role, node.name, node.description))
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                controls(child, found)
    except Exception:  # a node that went away meanwhile
        pass
    return found


def main():
    driver, toolkit = sys.argv[1], sys.argv[2]
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
               GTK_A11Y="atk")
    env.pop("NO_AT_BRIDGE", None)
    program = subprocess.Popen([driver, toolkit], stdout=subprocess.PIPE, env=env, text=True)
    wanted = []
    for line in program.stdout:
        line = line.rstrip("\n")
        if line == "ready":
            break
        role, name, group = line.split("\t")
        wanted.append((role, name, group))
    name = os.path.basename(driver)
    seen = []
    try:
        deadline = time.time() + 30
        while time.time() < deadline:
            desktop = pyatspi.Registry.getDesktop(0)
            seen = []
            for app in desktop:
                if app is not None and app.name == name:
                    controls(app, seen)
            if all(any(s[0] == w[0] and s[1] == w[1] and (not w[2] or s[2] == w[2])
                       for s in seen) for w in wanted):
                print("%s: every control named (%d)" % (toolkit, len(wanted)))
                return 0
            time.sleep(0.5)
    finally:
        program.terminate()
        program.wait()
    for w in wanted:
        if not any(s[0] == w[0] and s[1] == w[1] and (not w[2] or s[2] == w[2]) for s in seen):
            print("%s: missing %r" % (toolkit, w))
    print("seen: %r" % seen)
    return 1


if __name__ == "__main__":
    sys.exit(main())
