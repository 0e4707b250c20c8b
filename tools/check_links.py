#!/usr/bin/env python3
"""Checks every relative link of the documents: README.md, RELIABILITY.md and
docs/*.md. A link's file must exist, and its #anchor must be a heading of
that file (the anchor as GitHub makes it: lower case, punctuation dropped,
blanks as hyphens). Prints one line per broken link, `file:line: link` and
why, and exits 1; exits 0 when every link holds.

Usage: python3 tools/check_links.py [--root DIR]
"""

import argparse
import glob
import os
import re
import sys

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")
FENCE = re.compile(r"^\s*```")


def anchor(heading):
    text = re.sub(r"[`*_]", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def lines_outside_code(path):
    """(number, line) of the lines outside fenced blocks."""
    inside = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if FENCE.match(line):
                inside = not inside
                continue
            if not inside:
                yield number, line


def anchors(path):
    found = set()
    for _, line in lines_outside_code(path):
        match = HEADING.match(line)
        if match:
            found.add(anchor(match.group(1)))
    return found


def check(root):
    documents = [os.path.join(root, name) for name in ("README.md", "RELIABILITY.md")]
    documents += sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    broken = []
    for document in documents:
        if not os.path.isfile(document):
            continue
        for number, line in lines_outside_code(document):
            for target in LINK.findall(line):
                if re.match(r"^[a-z]+:", target):
                    continue  # https:, mailto:
                where = f"{os.path.relpath(document, root)}:{number}: {target}"
                name, _, fragment = target.partition("#")
                path = os.path.normpath(os.path.join(os.path.dirname(document), name)) if name else document
                if not os.path.exists(path):
                    broken.append(f"{where}: no such file")
                elif fragment and (not path.endswith(".md") or fragment not in anchors(path)):
                    broken.append(f"{where}: no heading #{fragment} in {os.path.relpath(path, root)}")
    return broken


def main():
    parser = argparse.ArgumentParser(description="Checks every relative link of the documents.")
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help="the tree whose documents are checked (default: this checkout)")
    args = parser.parse_args()
    broken = check(os.path.abspath(args.root))
    for line in broken:
        print(line)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
