#!/bin/sh
# zefpack x as a user runs it: silent success with status 0, the extractor's message after the
# program's name and status 8 on a damaged archive, members in the chosen directory.
# usage: zefpack_x_test.sh ZEFPACK SEED_CORPUS
set -u
zefpack=$(readlink -f "$1") corpus=$(readlink -f "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

out=$("$zefpack" x "$corpus/stored" "$work" 2>&1) || fail "stored archive: status $?"
[ -z "$out" ] || fail "extraction is not silent: $out"
[ "$(cat "$work/a.txt")" = "hello world" ] || fail "a.txt differs"
[ "$(wc -c < "$work/b.bin")" -eq 64 ] || fail "b.bin differs"

cd "$work"
cp "$corpus/method1_codes" damaged.arj
printf 'X' | dd of=damaged.arj bs=1 seek=60 conv=notrunc 2>/dev/null
err=$("$zefpack" x damaged.arj 2>&1); status=$?
[ "$status" -eq 8 ] || fail "damaged archive: status $status"
[ "$err" = "zefpack: damaged.arj: Header CRC error!" ] || fail "damaged archive: message '$err'"

# The archive is the file named, never the name with a suffix added.
cp "$corpus/stored" missing.arj
err=$("$zefpack" x missing 2>&1); status=$?
[ "$status" -eq 8 ] || fail "missing archive: status $status"
[ "$err" = "zefpack: cannot open missing: No such file or directory" ] ||
  fail "missing archive: message '$err'"
echo "ok"
