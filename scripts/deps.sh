#!/bin/sh
# Installs what building, testing and benchmarking need on Debian 12 (run as root). Quiet and
# idempotent: packages already present are left alone.
set -eu
packages="build-essential cmake ninja-build clang libclang-rt-14-dev libgtest-dev
 libbenchmark-dev qt6-base-dev xvfb xauth xdotool x11-utils hyperfine zstd libdeflate-tools libdeflate-dev time tar
 imagemagick libcli11-dev libncurses-dev tmux libgtk-3-dev desktop-file-utils zlib1g-dev
 at-spi2-core python3-pyatspi dbus libtomlplusplus-dev libsodium-dev libssl-dev libpng-dev
 scdoc man-db procps acl locales"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi
# A German locale, under which the tests check that no toolkit labels a box in the locale's
# language (the package "locales" holds its source).
if ! locale -a 2>/dev/null | grep -qx 'de_DE.utf8'; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
