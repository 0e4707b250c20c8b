#!/usr/bin/env python3
"""Checks every #include of the tree against the house table of docs/house.md.

The table under "## The layers" (columns: layer, folder, what it holds,
interface) is the one place the layer order is written: layer 1 is the top,
a larger number is a lower layer, `tests` is testing/ and `—` a folder
without a layer (its code, such as docs' own tests, counts as tests above
every layer). The interface column names, in backquotes, the headers other
folders may include.

The rules (docs/house.md says them too):
  - a folder's production code includes its own folder, and the interface
    headers of folders of a larger layer number;
  - its tests (test/, fuzz/, bench/) also include testing/, and nothing
    of another folder's tests;
  - testing/ includes any header of the library folders, those below every
    folder that holds a program (a main.cpp), and nothing else;
  - an include naming a folder the table lacks is an error; a bare name is
    the folder's own file beside the includer, or a header the build makes
    from cmake/NAME.in.

Prints one line per violation, `file:line: includes X (layer a) from layer b`
and why, and exits 1; exits 0 when every include keeps to the table, 2 when
the table cannot be read.

Usage: python3 tools/check_layers.py [--root DIR]
"""

import argparse
import os
import re
import sys

TABLE = os.path.join("docs", "house.md")
HEADING = "## The layers"
COLUMNS = ["layer", "folder", "what it holds", "interface"]
TESTS = "tests"
NO_LAYER = "—"
TEST_FOLDERS = ("test", "fuzz", "bench")
SOURCE_SUFFIXES = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
BACKQUOTED_HEADER = re.compile(r"`([^`]+\.h)`")


class TableError(Exception):
    pass


class Folder:
    def __init__(self, name, layer, interface, line):
        self.name = name
        self.layer = layer  # an int, TESTS or NO_LAYER
        self.interface = interface
        self.line = line

    def layer_text(self):
        return str(self.layer)


def cells(row):
    return [cell.strip() for cell in row.strip().strip("|").split("|")]


def read_table(root):
    """Returns {folder name: Folder} from the house table of the tree at root."""
    try:
        with open(os.path.join(root, TABLE), encoding="utf-8") as f:
            lines = f.read().split("\n")
    except OSError as e:
        raise TableError(f"{TABLE}: cannot be read: {e.strerror}")
    try:
        start = lines.index(HEADING)
    except ValueError:
        raise TableError(f"{TABLE}: no section '{HEADING}'")
    header = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("|")), None)
    if header is None or cells(lines[header]) != COLUMNS:
        raise TableError(f"{TABLE}: the section '{HEADING}' has no table | {' | '.join(COLUMNS)} |")
    folders = {}
    for number in range(header + 2, len(lines)):
        row = lines[number]
        if not row.startswith("|"):
            break
        where = f"{TABLE}:{number + 1}"
        columns = cells(row)
        if len(columns) != len(COLUMNS):
            raise TableError(f"{where}: {len(columns)} cells, not {len(COLUMNS)}")
        layer, folder, _, interface = columns
        name = folder.strip("`").rstrip("/")
        if not re.fullmatch(r"[A-Za-z0-9_]+", name):
            raise TableError(f"{where}: '{folder}' is not a folder")
        if layer not in (TESTS, NO_LAYER):
            if not layer.isdigit():
                raise TableError(f"{where}: the layer '{layer}' is neither a number, '{TESTS}' nor '{NO_LAYER}'")
            layer = int(layer)
        if name in folders:
            raise TableError(f"{where}: {name}/ is in the table twice")
        folders[name] = Folder(name, layer, set(BACKQUOTED_HEADER.findall(interface)), number + 1)
    if not folders:
        raise TableError(f"{TABLE}: the house table has no rows")
    return folders


def source_files(root, folder):
    """The .h and .cpp files under root/folder, build folders skipped."""
    found = []
    for directory, subfolders, files in os.walk(os.path.join(root, folder)):
        subfolders[:] = sorted(s for s in subfolders if not s.startswith((".", "build")))
        found.extend(os.path.join(directory, f) for f in sorted(files) if f.endswith(SOURCE_SUFFIXES))
    return found


def is_test_path(parts):
    """parts: a path inside the tree, split; the folder first."""
    return len(parts) > 2 and parts[1] in TEST_FOLDERS


def library_layers(root, folders):
    """The layers below every folder holding a program's main.cpp."""
    programs = [f.layer for f in folders.values()
                if isinstance(f.layer, int) and os.path.exists(os.path.join(root, f.name, "main.cpp"))]
    lowest_program = max(programs, default=0)
    return {f.layer for f in folders.values() if isinstance(f.layer, int) and f.layer > lowest_program}


def resolve(root, includer, name):
    """The included file's path inside the tree, split, or None for a header
    the build makes; raises ValueError for a bare name that is neither."""
    beside = os.path.normpath(os.path.join(os.path.dirname(includer), name))
    if os.path.exists(beside) or name.startswith("."):
        relative = os.path.relpath(beside, root)
    elif "/" not in name:
        if os.path.exists(os.path.join(root, "cmake", name + ".in")):
            return None
        raise ValueError
    else:
        relative = os.path.normpath(name)
    return relative.split(os.sep)


def judge(folders, libraries, source, target):
    """Why the file at source (split path) may not include target (split
    path), or None when it may."""
    home = folders[source[0]]
    other = folders.get(target[0])
    if other is None:
        return "a folder the table lacks"
    header = "/".join(target[1:])
    if other is home:
        if is_test_path(target) and not is_test_path(source) and home.layer != TESTS:
            return "a test's file in production code"
        return None
    if is_test_path(target):
        return "another folder's test"
    source_is_test = is_test_path(source) or home.layer in (TESTS, NO_LAYER)
    if other.layer == TESTS:
        return None if source_is_test else "test support in production code"
    if other.layer == NO_LAYER:
        return "a folder without a layer"
    if home.layer == TESTS:
        return None if other.layer in libraries else "not a library folder"
    if home.layer != NO_LAYER and other.layer <= home.layer:
        return "not a lower layer"
    if header not in other.interface:
        return "not an interface header of " + other.name + "/"
    return None


def check(root, folders):
    """Returns the violations, one line each."""
    libraries = library_layers(root, folders)
    violations = []
    for folder in folders.values():
        if isinstance(folder.layer, int) and not os.path.isdir(os.path.join(root, folder.name)):
            violations.append(f"{TABLE}:{folder.line}: {folder.name}/ does not exist")
        for header in sorted(folder.interface):
            if not os.path.isfile(os.path.join(root, folder.name, header)):
                violations.append(f"{TABLE}:{folder.line}: the interface {folder.name}/{header} does not exist")
    for entry in sorted(os.listdir(root)):
        if entry in folders or entry.startswith((".", "build")):
            continue
        if not os.path.isdir(os.path.join(root, entry)):
            if entry.endswith(SOURCE_SUFFIXES):
                violations.append(f"{entry}:1: in no folder of the table")
            continue
        for path in source_files(root, entry):
            violations.append(f"{os.path.relpath(path, root)}:1: in {entry}/, a folder the table lacks")
    for folder in folders.values():
        for path in source_files(root, folder.name):
            source = os.path.relpath(path, root).split(os.sep)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    quoted, angled = match.groups()
                    name = quoted or angled
                    if angled and name.split("/")[0] not in folders:
                        continue  # the system's and the libraries' headers
                    where = f"{'/'.join(source)}:{number}: includes {name}"
                    try:
                        target = resolve(root, path, name)
                    except ValueError:
                        violations.append(f"{where} from layer {folder.layer_text()}: "
                                          "no such file beside it, nor a header the build makes")
                        continue
                    if target is None:
                        continue
                    why = judge(folders, libraries, source, target)
                    if why is None:
                        continue
                    other = folders.get(target[0])
                    layer = f"layer {other.layer_text()}" if other else "no layer"
                    violations.append(f"{where} ({layer}) from layer {folder.layer_text()}: {why}")
    return violations


def main():
    parser = argparse.ArgumentParser(
        description="Checks every #include of the tree against the house table of docs/house.md "
                    "(layer, folder, what it holds, interface).",
        epilog="Exit status: 0 every include keeps to the table, 1 violations (one line each), "
               "2 the table cannot be read.")
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help="the tree to check, its docs/house.md holding the table (default: this checkout)")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    try:
        folders = read_table(root)
    except TableError as e:
        print(f"check_layers: {e}", file=sys.stderr)
        return 2
    violations = check(root, folders)
    for violation in violations:
        print(violation)
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main())
