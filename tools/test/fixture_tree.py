"""What the tests of the tools' checks share: a small tree written from a
dict, and a check run on it."""

import os
import subprocess
import sys


def make_tree(root, files):
    """Writes files ({path inside root: text}), their folders made."""
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def run_check(check, root):
    """The exit code, the lines of standard output and standard error of the
    script check run with --root root."""
    result = subprocess.run([sys.executable, check, "--root", root], capture_output=True, text=True, check=False)
    return result.returncode, result.stdout.splitlines(), result.stderr
