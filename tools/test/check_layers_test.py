#!/usr/bin/env python3
"""tools/check_layers.py on small trees: a clean one passes, and each way
of breaking the layers, added to it alone, is reported as exactly one line."""

import os
import subprocess
import sys
import tempfile
import unittest

from fixture_tree import make_tree, run_check

CHECK = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "check_layers.py")

HOUSE = """# fixture

## The layers

| layer | folder | what it holds | interface |
|---|---|---|---|
| 1 | `app/` | the program | `app.h` |
| 2 | `lib/` | a library | `lib.h`; `stage.h` a stage the program needs |
| 3 | `base/` | the bottom | `base.h` |
| tests | `testing/` | what the tests share | every header |
| — | `cmake/` | CMake alone | — |

After the table.
"""

# A tree that keeps every rule: a program (app/main.cpp makes layers 2 and
# 3 the libraries), own internals, a lower stage header, tests using
# testing/ and their folder's internals, testing/ reaching a library's
# internals, a generated header, and a build folder whose code is not looked at.
CLEAN = {
    "docs/house.md": HOUSE,
    "cmake/version.h.in": "",
    "app/main.cpp": '#include "app/app.h"\n#include "lib/stage.h"\n#include "version.h"\n#include <vector>\n',
    "app/app.h": '#include "lib/lib.h"\n',
    "app/test/app_test.cpp": '#include "app/app.h"\n#include "testing/testing.h"\n#include "base/base.h"\n',
    "lib/lib.h": '#include "lib/inner.h"\n#include "base/base.h"\n',
    "lib/stage.h": "",
    "lib/inner.h": '#include "inner_detail.h"\n',
    "lib/inner_detail.h": "",
    "lib/lib.cpp": '#include "lib/lib.h"\n  #  include "base/base.h"\n// #include "app/app.h" in a comment\n',
    "lib/test/helper.h": "",
    "lib/test/lib_test.cpp": '#include "lib/inner.h"\n#include "lib/test/helper.h"\n#include "testing/testing.h"\n',
    "base/base.h": "",
    "base/inner.h": "",
    "testing/testing.h": '#include "base/inner.h"\n#include "lib/lib.h"\n',
    "build/gen.cpp": '#include "nowhere/x.h"\n',
    "lib/build-debug/gen.cpp": '#include "app/app.h"\n',
}

# One break each: the file given, the line it gets, and the report.
BREAKS = [
    # Upward: the bottom reaches a layer above it.
    ("base/inner.h", '#include "lib/lib.h"',
     "base/inner.h:1: includes lib/lib.h (layer 2) from layer 3: not a lower layer"),
    # Sideways: a folder's own layer is not below it.
    ("lib/lib.cpp", '#include "app/app.h"',
     "lib/lib.cpp:4: includes app/app.h (layer 1) from layer 2: not a lower layer"),
    # A lower folder's internal header, also through a relative path and <>.
    ("lib/lib.cpp", '#include "base/inner.h"',
     "lib/lib.cpp:4: includes base/inner.h (layer 3) from layer 2: not an interface header of base/"),
    ("lib/lib.cpp", '#include "../base/inner.h"',
     "lib/lib.cpp:4: includes ../base/inner.h (layer 3) from layer 2: not an interface header of base/"),
    ("lib/lib.cpp", "#include <base/inner.h>",
     "lib/lib.cpp:4: includes base/inner.h (layer 3) from layer 2: not an interface header of base/"),
    # A test keeps to the interfaces of the folders below, too.
    ("app/test/app_test.cpp", '#include "lib/inner.h"',
     "app/test/app_test.cpp:4: includes lib/inner.h (layer 2) from layer 1: not an interface header of lib/"),
    # A folder the table does not hold.
    ("lib/lib.cpp", '#include "nowhere/x.h"',
     "lib/lib.cpp:4: includes nowhere/x.h (no layer) from layer 2: a folder the table lacks"),
    ("extra/x.cpp", "", "extra/x.cpp:1: in extra/, a folder the table lacks"),
    ("x.h", "", "x.h:1: in no folder of the table"),
    # A bare name that is neither beside the file nor made by the build.
    ("lib/lib.cpp", '#include "missing.h"',
     "lib/lib.cpp:4: includes missing.h from layer 2: no such file beside it, nor a header the build makes"),
    # Tests and production kept apart.
    ("lib/lib.cpp", '#include "testing/testing.h"',
     "lib/lib.cpp:4: includes testing/testing.h (layer tests) from layer 2: test support in production code"),
    ("lib/lib.cpp", '#include "lib/test/helper.h"',
     "lib/lib.cpp:4: includes lib/test/helper.h (layer 2) from layer 2: a test's file in production code"),
    ("app/test/app_test.cpp", '#include "lib/test/helper.h"',
     "app/test/app_test.cpp:4: includes lib/test/helper.h (layer 2) from layer 1: another folder's test"),
    # testing/ serves the libraries' tests: no program's folder.
    ("testing/runs.cpp", '#include "app/app.h"',
     "testing/runs.cpp:1: includes app/app.h (layer 1) from layer tests: not a library folder"),
]


class CheckLayersTest(unittest.TestCase):
    def test_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, CLEAN)
            self.assertEqual(run_check(CHECK, root), (0, [], ""))

    def test_each_break_is_reported(self):
        for name, line, report in BREAKS:
            with self.subTest(file=name, line=line), tempfile.TemporaryDirectory() as root:
                make_tree(root, CLEAN)
                path = os.path.join(root, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "a", encoding="utf-8") as f:
                    f.write(line + "\n")
                self.assertEqual(run_check(CHECK, root), (1, [report], ""))

    def test_table_faults(self):
        # A listed interface header that is gone, and a numbered folder that is.
        cases = [
            (HOUSE.replace("`base.h`", "`base.h`, `gone.h`"),
             ["docs/house.md:9: the interface base/gone.h does not exist"]),
            (HOUSE.replace("| tests |", "| 4 | `absent/` | nothing | — |\n| tests |"),
             ["docs/house.md:10: absent/ does not exist"]),
        ]
        for house, reports in cases:
            with self.subTest(house=reports[0]), tempfile.TemporaryDirectory() as root:
                make_tree(root, dict(CLEAN, **{"docs/house.md": house}))
                self.assertEqual(run_check(CHECK, root), (1, reports, ""))

    def test_unreadable_table_is_an_error_of_its_own(self):
        cases = [
            ("no house page", None, "docs/house.md: cannot be read: No such file or directory"),
            ("no table", "# fixture\n", "docs/house.md: no section '## The layers'"),
            ("other columns", "## The layers\n\n| layer | folder |\n|---|---|\n", "has no table"),
            ("bad layer", HOUSE.replace("| 3 | `base/`", "| three | `base/`"), "the layer 'three'"),
            ("twice", HOUSE.replace("| 3 | `base/`", "| 3 | `lib/`"), "lib/ is in the table twice"),
        ]
        for what, house, message in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as root:
                files = dict(CLEAN, **{"docs/house.md": house})
                if house is None:
                    del files["docs/house.md"]
                make_tree(root, files)
                code, out, err = run_check(CHECK, root)
                self.assertEqual((code, out), (2, []))
                self.assertIn(message, err)

    def test_help(self):
        result = subprocess.run([sys.executable, CHECK, "--help"], capture_output=True, text=True, check=False)
        self.assertEqual(result.returncode, 0)
        self.assertIn("--root", result.stdout)


if __name__ == "__main__":
    unittest.main()
