#!/usr/bin/env python3
"""Checks the links of the README and the documents as a reader follows them.

Every relative link and picture in README.md and in docs/ (Markdown links, pictures, reference
definitions, HTML href and src) must lead to a file of the source tree, and an anchor (#part) to
a heading of the Markdown file it names, spelt as GitHub spells a heading's anchor. Links inside
code (fenced blocks, `spans`) are text, not links; links with a scheme (https:, mailto:) are not
followed. docs/README.md, the index of the documents, must link every document in docs/.

usage: links.py SOURCE_DIR
Prints one line for each link that leads nowhere and exits 1, or exits 0.
"""
import os
import re
import sys
import urllib.parse

INLINE = re.compile(r'\]\(\s*<?([^)\s>]*)>?(?:\s+"[^"]*")?\s*\)')
REFERENCE = re.compile(r'^ {0,3}\[[^\]]+\]:\s*<?([^\s>]+)>?')
HTML = re.compile(r'(?:href|src)\s*=\s*"([^"]*)"')
SCHEME = re.compile(r'^[A-Za-z][A-Za-z0-9+.-]*:')
FENCE = re.compile(r'^ {0,3}(```|~~~)')
HEADING = re.compile(r'^ {0,3}#{1,6}\s+(.*?)\s*#*\s*$')


def prose_lines(text):
    """The lines outside fenced code blocks, with code spans blanked: (number, line)."""
    fence = None
    for number, line in enumerate(text.split('\n'), 1):
        opened = FENCE.match(line)
        if fence:
            if opened and opened.group(1) == fence:
                fence = None
            continue
        if opened:
            fence = opened.group(1)
            continue
        yield number, re.sub(r'(`+)(?:(?!\1).)+?\1', lambda m: ' ' * len(m.group(0)), line)


def slug(heading):
    """The anchor GitHub gives a heading: the text of its links, lower case, only letters,
    digits, '-', '_' and spaces, the spaces as '-'."""
    text = re.sub(r'!?\[([^\]]*)\]\([^)]*\)', r'\1', heading).lower()
    return ''.join(c for c in text if c.isalnum() or c in '-_ ').replace(' ', '-')


def anchors(path, cache={}):
    if path not in cache:
        with open(path, encoding='utf-8') as f:
            text = f.read()
        seen, found = {}, set()
        fence = None
        for line in text.split('\n'):
            opened = FENCE.match(line)
            if fence or opened:
                if opened:
                    fence = None if fence == opened.group(1) else (fence or opened.group(1))
                continue
            m = HEADING.match(line)
            if m:
                base = slug(m.group(1))
                n = seen.get(base, 0)
                seen[base] = n + 1
                found.add(base if n == 0 else f'{base}-{n}')
        cache[path] = found
    return cache[path]


def links(text):
    for number, line in prose_lines(text):
        for pattern in (INLINE, REFERENCE, HTML):
            for m in pattern.finditer(line):
                yield number, m.group(1)


def check_file(root, path):
    problems = []
    with open(path, encoding='utf-8') as f:
        text = f.read()
    shown = os.path.relpath(path, root)
    for number, target in links(text):
        where = f'{shown}:{number}: {target}'
        if not target:
            problems.append(f'{where}: an empty link')
            continue
        if SCHEME.match(target):
            continue
        part, _, anchor = target.partition('#')
        part = urllib.parse.unquote(part)
        if part.startswith('/'):
            problems.append(f'{where}: an absolute path, which leads nowhere outside this tree')
            continue
        dest = os.path.normpath(os.path.join(os.path.dirname(path), part)) if part else path
        if os.path.relpath(dest, root).startswith('..'):
            problems.append(f'{where}: leads out of the source tree')
        elif not os.path.exists(dest):
            problems.append(f'{where}: no such file')
        elif anchor and dest.endswith('.md') and anchor not in anchors(dest):
            problems.append(f'{where}: {os.path.relpath(dest, root)} has no heading #{anchor}')
    return problems


def documents(root):
    found = [os.path.join(root, 'README.md')]
    for folder, _, names in os.walk(os.path.join(root, 'docs')):
        found += [os.path.join(folder, n) for n in sorted(names) if n.endswith('.md')]
    return [p for p in found if os.path.isfile(p)]


def unindexed(root):
    index = os.path.join(root, 'docs', 'README.md')
    if not os.path.isfile(index):
        return ['docs/README.md: missing; it lists every document in docs/']
    with open(index, encoding='utf-8') as f:
        linked = {os.path.normpath(os.path.join(root, 'docs', urllib.parse.unquote(t.partition('#')[0])))
                  for _, t in links(f.read()) if t and not SCHEME.match(t)}
    return [f'docs/README.md: does not list {os.path.relpath(p, root)}'
            for p in documents(root)
            if p != index and os.path.dirname(p) == os.path.join(root, 'docs') and p not in linked]


def main(argv):
    if len(argv) != 2:
        print('usage: links.py SOURCE_DIR', file=sys.stderr)
        return 2
    root = os.path.abspath(argv[1])
    files = documents(root)
    problems = [p for path in files for p in check_file(root, path)] + unindexed(root)
    for p in problems:
        print(p)
    if problems:
        print(f'FAIL: {len(problems)} fault(s) in the links')
        return 1
    print(f'PASS: every link of {len(files)} documents leads to its file and heading')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
