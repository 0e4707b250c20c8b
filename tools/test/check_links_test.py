#!/usr/bin/env python3
"""tools/check_links.py on a small tree: links that hold pass, and each
broken one is reported once, with its line."""

import os
import tempfile
import unittest

from fixture_tree import make_tree, run_check

CHECK = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "check_links.py")

README = """# fixture

See [the guide](docs/guide.md), [its keys](docs/guide.md#the-forms-keys-f1-esc),
[below](#read-on), [the web](https://example.org/x#y) and [a picture](docs/p.png).

```text
[inside a block](nowhere.md) is code, not a link
```

## Read on
"""

GUIDE = """# Guide

## The form's keys: `F1`, Esc

Back to [the top](../README.md#fixture).
"""


class CheckLinksTest(unittest.TestCase):
    def test_links_that_hold(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {"README.md": README, "docs/guide.md": GUIDE, "docs/p.png": ""})
            self.assertEqual(run_check(CHECK, root), (0, [], ""))

    def test_each_broken_link(self):
        cases = [
            ("README.md", "[gone](docs/gone.md)", "README.md:11: docs/gone.md: no such file"),
            ("README.md", "[no section](docs/guide.md#performance)",
             "README.md:11: docs/guide.md#performance: no heading #performance in docs/guide.md"),
            ("docs/guide.md", "[here](#nowhere)", "docs/guide.md:6: #nowhere: no heading #nowhere in docs/guide.md"),
        ]
        for name, link, report in cases:
            with self.subTest(link=link), tempfile.TemporaryDirectory() as root:
                files = {"README.md": README, "docs/guide.md": GUIDE, "docs/p.png": ""}
                files[name] += link + "\n"
                make_tree(root, files)
                self.assertEqual(run_check(CHECK, root), (1, [report], ""))


if __name__ == "__main__":
    unittest.main()
