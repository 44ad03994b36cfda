#!/bin/sh
# Measures what every package carries, the installer, and the two demo packages, and writes the
# figures into docs/sizes.md (the only place the docs take them from). The build must be a
# released one: not sanitized, not a fuzz build, with the desktop back ends.
#
# usage: scripts/sizes.sh [BUILD_DIR]   (default: build, as scripts/test.sh or demo.sh make it)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
out=docs/sizes.md
cache=$build/CMakeCache.txt
[ -f "$cache" ] || { echo "sizes.sh: $build is no build folder: build first" >&2; exit 1; }
setting() { sed -n "s/^$1:[A-Z]*=//p" "$cache"; }
for option in ZEF_SANITIZE ZEF_FUZZ; do
    case $(setting "$option") in
    ON | on | 1 | TRUE | true) echo "sizes.sh: $build is built with $option" >&2; exit 1 ;;
    esac
done
zefpack=$build/bin/zefpack instzef=$build/bin/instzef viewer=$build/bin/zefrin2.exe
greet=$build/greet-setup
qt=$build/instzef/instzef_qt.carried gtk=$build/instzef/instzef_gtk.carried
for f in "$zefpack" "$instzef" "$viewer" "$greet" "$qt.zmod" "$gtk.zmod"; do
    [ -e "$f" ] || { echo "sizes.sh: $f is missing (a build with ZEF_GUI=ON is needed)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/sizes.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$zefpack" a -q "$work/demo.arj" "$viewer" sample/zefrin_d.dat sample/zefrin_e.dat sample/files.lst
"$zefpack" package -q -o "$work/demo-setup" --installer "$instzef" \
    "$viewer" sample/zefrin_d.dat sample/zefrin_e.dat sample/files.lst

bytes() { stat -c %s "$1"; }
grouped() { echo "$1" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta'; }
row() { echo "| $1 | $(grouped "$2") |"; }
stripped=$(setting ZEF_STRIP)
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
if ! git diff --quiet HEAD 2>/dev/null; then commit="$commit with changes"; fi
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$cache")

{
    echo "# Sizes"
    echo
    echo "Written by \`scripts/sizes.sh\` from the build of commit $commit"
    echo "($(setting CMAKE_BUILD_TYPE), $("$compiler" --version | head -n 1), ZEF_STRIP=$stripped)"
    echo "on $(date -u +%Y-%m-%d). Do not edit by hand: run the script again."
    echo
    echo "| what | bytes |"
    echo "|---|---|"
    row "installer, Qt and GTK modules included (what every package carries, with a 12-byte trailer)" "$(bytes "$instzef")"
    row "of which the Qt module, compressed ($(grouped "$(bytes "$qt.so")") bytes unpacked)" "$(bytes "$qt.zmod")"
    row "of which the GTK module, compressed ($(grouped "$(bytes "$gtk.so")") bytes unpacked)" "$(bytes "$gtk.zmod")"
    row "demo archive (\`zefrin2.exe\` as built, two watch word files, clean-up list)" "$(bytes "$work/demo.arj")"
    row "demo package (installer, archive, trailer)" "$(bytes "$work/demo-setup")"
    row "greeter package (\`sample/greet\`, with its product description)" "$(bytes "$greet")"
    if [ -e "$instzef.debug" ]; then
        echo
        echo "The installer's debug information stays in the build, in \`bin/instzef.debug\`"
        echo "($(grouped "$(bytes "$instzef.debug")") bytes), found through its debug link."
    fi
} >"$out"
cat "$out"
python3 "$(dirname "$0")/readme_figures.py" "$(dirname "$0")/.." # the README shows them too
