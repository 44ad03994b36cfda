#!/bin/sh
# links.py against small trees of its own: one whose every link leads somewhere (a file, a
# picture, a heading with code and punctuation in it, a repeated heading, a reference
# definition, a link in a table) passes; one with each kind of link that leads nowhere (a
# missing file, a missing heading, a path out of the tree, an absolute path, a document the
# index leaves out) fails and names each, while a missing file written inside code or behind a
# scheme is not taken for a link.
#
# usage: links_test.sh PYTHON LINKS_PY
set -eu
python=$1 links=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/links_test.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

good=$work/good
mkdir -p "$good/docs/pictures"
: >"$good/docs/pictures/a.png"
: >"$good/LICENSE"
cat >"$good/README.md" <<'MD'
# Good

See [the guide](docs/guide.md#the-list-fileslst), [again](docs/guide.md#usage-1),
![a picture](docs/pictures/a.png), [the licence][licence] and [the web](https://example.org/x).

| a | [here](#good) |
|---|---|

[licence]: LICENSE
MD
cat >"$good/docs/README.md" <<'MD'
# Documents
- [guide.md](guide.md): the guide
MD
cat >"$good/docs/guide.md" <<'MD'
# Guide
## Usage
## Usage
## The list `files.lst`
Back to [the front page](../README.md#good).
MD
out=$("$python" "$links" "$good") || fail "a tree whose links all lead somewhere: $out"

bad=$work/bad
cp -r "$good" "$bad"
cat >>"$bad/README.md" <<'MD'
[gone](docs/gone.md), [no heading](docs/guide.md#nowhere), [out](../outside.md),
[absolute](/etc/passwd), `[in code](docs/code.md)`, [mail](mailto:a@example.org).

```
[in a block](docs/block.md)
```
MD
echo '# Other' >"$bad/docs/other.md"
status=0
out=$("$python" "$links" "$bad") || status=$?
[ "$status" = 1 ] || fail "a tree with broken links ended with $status: $out"
for expected in 'README.md:10: docs/gone.md: no such file' \
    'README.md:10: docs/guide.md#nowhere: docs/guide.md has no heading #nowhere' \
    'README.md:10: ../outside.md: leads out of the source tree' \
    'README.md:11: /etc/passwd: an absolute path' \
    'docs/README.md: does not list docs/other.md'; do
    printf '%s\n' "$out" | grep -qF "$expected" || fail "no line '$expected' in: $out"
done
for unexpected in code.md block.md mailto; do
    case $out in *"$unexpected"*) fail "took $unexpected for a link: $out" ;; esac
done
[ "$(printf '%s\n' "$out" | grep -vc '^FAIL')" = 5 ] || fail "not exactly the five faults: $out"
echo "PASS: links.py passes good links and names each that leads nowhere"
