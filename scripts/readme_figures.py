#!/usr/bin/env python3
"""The README's figures, copied from the documents the build writes: the benchmark's goals
(docs/benchmark.md, by bench/run.sh) and the sizes (docs/sizes.md, by scripts/sizes.sh) go
between the README's markers, so that no figure on the front page is typed by hand.

usage: readme_figures.py REPO          writes the section
       readme_figures.py --check REPO  exits 1 when the README's section is not what it would write
"""
import pathlib
import re
import sys

BEGIN = "<!-- figures: written by scripts/readme_figures.py from docs/benchmark.md and docs/sizes.md -->"
END = "<!-- figures: end -->"


def section(text, heading):
    """The lines under `heading` up to the next heading of its level or above."""
    match = re.search(r"^" + re.escape(heading) + r"\n(.*?)(?=^#{1,2} |\Z)", text, re.S | re.M)
    if not match:
        sys.exit(f"readme_figures.py: no '{heading}' section")
    return match.group(1).strip()


def figures(repo):
    bench = (repo / "docs/benchmark.md").read_text()
    sizes = (repo / "docs/sizes.md").read_text()
    origin = re.search(r"^Written by .*?(?=\n\n)", bench, re.S | re.M)
    if not origin:
        sys.exit("readme_figures.py: docs/benchmark.md names no machine and date")
    said = " ".join(origin.group(0).split()).split("; do not edit", 1)[0]
    tables = [line for line in sizes.splitlines() if line.startswith("|")]
    return "\n".join([
        BEGIN,
        "",
        said.replace("Written by", "Measured with", 1) + " ([docs/benchmark.md](docs/benchmark.md)):",
        "",
        # The machine's load stays in the benchmark's page.
        re.sub(r"\n*^Load while .*$", "", section(bench, "## Goals"), flags=re.M),
        "",
        "Sizes ([docs/sizes.md](docs/sizes.md)):",
        "",
        *tables,
        "",
        END,
    ])


def main():
    check = sys.argv[1:2] == ["--check"]
    repo = pathlib.Path(sys.argv[-1])
    readme = repo / "README.md"
    text = readme.read_text()
    pattern = re.compile(re.escape(BEGIN) + r".*?" + re.escape(END), re.S)
    if not pattern.search(text):
        sys.exit("readme_figures.py: README.md has no figures section")
    wanted = pattern.sub(lambda _: figures(repo), text)
    if check:
        if wanted != text:
            sys.exit("README.md: the figures are not those of docs/benchmark.md and docs/sizes.md; "
                     "run scripts/readme_figures.py .")
        return
    readme.write_text(wanted)


if __name__ == "__main__":
    main()
