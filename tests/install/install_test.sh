#!/bin/sh
# `cmake --install` of this build into a DESTDIR, checked as a packager and a publisher meet it:
# exactly the expected files with their modes; the manual pages render without a warning and
# name every command and option that the programs' --help lists; the installed zefpack packs the
# installed installer without --installer, wherever the tree is put; a zefpack with no installer
# beside it says where it looked and writes nothing; in a build tree it takes the instzef beside
# it. The packager's options hold: the installer is stripped or keeps its debug information,
# zefpack links libsodium and libcrypto statically or from the system.
#
# usage: install_test.sh BUILD_DIR SOURCE_DIR CMAKE BINDIR INSTALLER_DIR MANDIR DOCDIR MAN STRIPPED
#                        STATIC_ZEFPACK
# (the install directories relative to the prefix; the last three 1 or 0: the manual pages are
# built, the installer is stripped, zefpack links libsodium and libcrypto statically)
set -eu
build=$1 source=$2 cmake=$3 bindir=$4 installer_dir=$5 mandir=$6 docdir=$7 man=$8 stripped=$9
static_zefpack=${10}
work=$(mktemp -d "${TMPDIR:-/tmp}/install_test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

root=$work/root prefix=/opt/instzef
DESTDIR=$root "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    fail "cmake --install: $(cat "$work/install.log")"
top=$root$prefix

# Every file, with its mode; nothing that is not named here.
{
    echo "755 $bindir/zefpack"
    echo "755 $installer_dir/instzef"
    if [ "$man" = 1 ]; then
        echo "644 $mandir/man1/instzef.1"
        echo "644 $mandir/man1/zefpack.1"
    fi
    for f in LICENSE README.md; do echo "644 $docdir/$f"; done
    for f in "$source"/docs/*.md; do
        name=${f##*/}
        [ "$name" != README.md ] || name=index.md # the documents' index, beside the front page
        echo "644 $docdir/$name"
    done
    for f in "$source"/docs/notices/*; do echo "644 $docdir/notices/${f##*/}"; done
} | sort -k2 >"$work/expected"
(cd "$top" && find . -type f -printf '%m %P\n' | sort -k2) >"$work/installed"
diff "$work/expected" "$work/installed" >"$work/diff" ||
    fail "installed files (- expected, + installed):$(echo; cat "$work/diff")"
writable=$(cd "$top" && find . -perm /022 ! -type l)
[ -z "$writable" ] || fail "writable by group or others: $writable"
cmp -s "$source/docs/notices/installer.txt" "$top/$docdir/notices/installer.txt" ||
    fail "the notices differ from docs/notices/installer.txt"

zefpack=$top/$bindir/zefpack instzef=$top/$installer_dir/instzef

# The packager's options.
debug_info=0
readelf -S "$instzef" | grep -q '\.debug_info' && debug_info=1
[ "$debug_info" != "$stripped" ] ||
    fail "the installed installer $([ "$stripped" = 1 ] && echo keeps || echo lacks) debug information"
needed=$(readelf -d "$zefpack" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
for library in libsodium libcrypto; do
    case " $needed" in
    *" $library."*) [ "$static_zefpack" = 0 ] || fail "zefpack loads $library: $needed" ;;
    *) [ "$static_zefpack" = 1 ] || fail "zefpack does not load $library: $needed" ;;
    esac
done

# The options a program's help lists: every -x and --word at the start of an option's line.
options() { sed -n 's/^ *\(-[-a-zA-Z].*\)/\1/p' | tr ',' '\n' | sed -n 's/^ *\(-[-a-zA-Z][-a-zA-Z]*\).*/\1/p'; }
# A word of the page: not part of a longer option or name.
in_page() { grep -Eq -- "(^|[^-[:alnum:]])$1([^-[:alnum:]]|\$)" "$2"; }
if [ "$man" = 1 ]; then
    for page in zefpack instzef; do
        file=$top/$mandir/man1/$page.1
        # As a terminal of 80 columns shows it, with groff's warnings of what it cannot set.
        MANWIDTH=80 man --warnings=mac,font,escape,char,number,missing,range,break -l "$file" \
            >"$work/$page.80" 2>"$work/$page.err" || fail "man -l $page.1: $(cat "$work/$page.err")"
        [ ! -s "$work/$page.err" ] || fail "man -l $page.1 warns: $(cat "$work/$page.err")"
        grep -q "SYNOPSIS" "$work/$page.80" || fail "$page.1 renders without a SYNOPSIS"
        # Wide, in ASCII and without hyphenation, so that no option is broken across lines.
        LC_ALL=C MANWIDTH=300 MANROFFOPT=-rHY=0 man -l "$file" >"$work/$page.txt" 2>&1 ||
            fail "man -l $page.1: $(cat "$work/$page.txt")"
    done
    commands=$("$zefpack" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p')
    [ -n "$commands" ] || fail "zefpack --help lists no commands"
    for command in $commands; do
        grep -q "^ *zefpack $command\b" "$work/zefpack.txt" ||
            fail "zefpack.1: no synopsis of zefpack $command"
        for option in $("$zefpack" "$command" --help | options); do
            in_page "$option" "$work/zefpack.txt" || fail "zefpack.1 lacks $option of zefpack $command"
        done
    done
    for option in $("$zefpack" --help | options); do
        in_page "$option" "$work/zefpack.txt" || fail "zefpack.1 lacks $option"
    done
    installer_options=$("$instzef" --help | options)
    [ -n "$installer_options" ] || fail "instzef --help lists no options"
    for option in $installer_options; do
        in_page "$option" "$work/instzef.txt" || fail "instzef.1 lacks $option"
    done
fi

# A product of one program; the installed zefpack takes the installed installer, and so it does
# when the whole tree is moved elsewhere.
mkdir "$work/product"
printf '#!/bin/sh\necho zefrin2\n' >"$work/product/zefrin2.exe"
mv "$root" "$work/moved"
top=$work/moved$prefix zefpack=$work/moved$prefix/$bindir/zefpack
instzef=$work/moved$prefix/$installer_dir/instzef
(cd "$work/product" && "$zefpack" package -q -o "$work/setup" zefrin2.exe) >"$work/out" 2>&1 ||
    fail "zefpack package without --installer: $(cat "$work/out")"
cmp -s -n "$(stat -c %s "$instzef")" "$instzef" "$work/setup" ||
    fail "the package does not begin with the installed installer"
"$work/setup" --list >"$work/list" 2>&1 || fail "the package does not list: $(cat "$work/list")"
grep -q 'zefrin2.exe' "$work/list" || fail "zefrin2.exe not in the package: $(cat "$work/list")"

# zefpack alone: where it looked, in one line, and no package.
mkdir "$work/alone"
cp "$zefpack" "$work/alone/zefpack"
status=0
(cd "$work/product" && "$work/alone/zefpack" package -q -o "$work/alone/setup" zefrin2.exe) \
    >"$work/out" 2>&1 || status=$?
[ "$status" = 1 ] || fail "zefpack without an installer ended with $status: $(cat "$work/out")"
grep -qF "$work/alone/instzef" "$work/out" || fail "no word of where it looked: $(cat "$work/out")"
[ ! -e "$work/alone/setup" ] || fail "zefpack without an installer wrote a package"

# As in a build tree: the instzef beside zefpack.
cp "$instzef" "$work/alone/instzef"
(cd "$work/product" && "$work/alone/zefpack" package -q -o "$work/alone/setup" zefrin2.exe) \
    >"$work/out" 2>&1 || fail "zefpack beside instzef: $(cat "$work/out")"
cmp -s -n "$(stat -c %s "$instzef")" "$instzef" "$work/alone/setup" ||
    fail "the package does not begin with the instzef beside zefpack"
echo "PASS: installed files and modes, manual pages, zefpack finds the installed installer"
