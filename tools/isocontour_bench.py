#!/usr/bin/env python3
"""isocontour on the largest grid isoliner takes, against the plain run.

Makes (when missing) a grid of 202 x 32767 nodes, z = sin(0.05 I) cos(0.05 J),
as x y z text (blanks, LF), then measures, each a median of several runs:
  - isocontour on the x y z text: reading, inferring and writing the grid,
    the settings, isoliner's run and the summary;
  - isocontour on the node-line grid it wrote, handed to isoliner as it is
    (--size, --levels: the values are still read once for the z range);
  - the plain run: isoliner under `isohost --no-svg` on that node-line grid
    with a hand-written settings file and `Y` Return piped in.
All three make the same 20 levels (-0.95 every 0.1) and write new level
files each time. Prints the medians, the ratios to the plain run and the
peak memory (GNU time's maximum resident set size; for a job, the larger of
the program and isoliner).

Usage: python3 tools/isocontour_bench.py [--runs N] [--dir DIR] [--rows R]
"""

import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NODES = 202
LEVELS = "--levels=" + ",".join(f"{-0.95 + 0.1 * k:.2f}" for k in range(20))
GNU_TIME = shutil.which("time", path="/usr/bin:/bin")


def make_xyz(path, rows):
    if os.path.exists(path) and os.path.getsize(path) > 0:
        return
    print(f"making {path} ({rows} rows) ...", flush=True)
    sines = [math.sin(0.05 * i) for i in range(1, NODES + 1)]
    with open(path + ".tmp", "w") as out:
        for j in range(1, rows + 1):
            c = math.cos(0.05 * j)
            out.write("".join(f"{i} {j} {sines[i - 1] * c:.9f}\n" for i in range(1, NODES + 1)))
    os.replace(path + ".tmp", path)


def clean(folder):
    for name in os.listdir(folder):
        if name.endswith(".DAT"):
            os.remove(os.path.join(folder, name))


def timed(argv, cwd, stdin_bytes=None):
    """Seconds and peak memory in KiB of one run."""
    clean(cwd)
    report = os.path.join(cwd, "time.txt")
    start = time.monotonic()
    subprocess.run([GNU_TIME, "-f", "%M", "-o", report] + argv, cwd=cwd, input=stdin_bytes,
                   stdout=subprocess.DEVNULL, check=True)
    seconds = time.monotonic() - start
    with open(report) as f:
        return seconds, int(f.read().split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rows", type=int, default=32767)
    parser.add_argument("--dir", default=os.path.join(ROOT, "build", "isocontour-bench"))
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    xyz = os.path.join(args.dir, "wave.xyz")
    make_xyz(xyz, args.rows)
    isocontour = os.path.join(args.bin, "isocontour")
    isohost = os.path.join(args.bin, "isohost")
    jobs = {
        "isocontour on x y z text": [isocontour, "wave.xyz", "wave", LEVELS, "-q"],
        "isocontour on the node-line grid": [isocontour, "wave-grid.dat", "lines", "--size",
                                             f"{NODES}x{args.rows}", LEVELS, "-q"],
    }
    # The node-line grid the first job writes, and the settings for the plain run.
    subprocess.run(jobs["isocontour on x y z text"], cwd=args.dir, check=True)
    settings = ["wave-grid.dat", "Plain", "3", "0", str(NODES), str(args.rows), "0", "0", "1", "1",
                "-0.95", "0.1", "20", "100", "100", "1", "1", "No", "Yes"]
    results = {}
    for _ in range(args.runs):
        for name, argv in jobs.items():
            results.setdefault(name, []).append(timed(argv, args.dir))
        with open(os.path.join(args.dir, "$ISOL$.CFG"), "w", newline="") as f:
            f.write("".join(line + "\r\n" for line in settings))
        results.setdefault("plain run", []).append(timed([isohost, "--no-svg"], args.dir, b"Y\r"))
        os.remove(os.path.join(args.dir, "$ISOL$.CFG"))
    plain = statistics.median(s for s, _ in results["plain run"])
    print(f"{NODES} x {args.rows} nodes, 20 levels, median of {args.runs}:")
    for name, runs in results.items():
        seconds = statistics.median(s for s, _ in runs)
        memory = max(m for _, m in runs) / 1024
        print(f"  {name:34} {seconds:7.3f} s  {seconds / plain:5.2f} x plain  peak {memory:7.1f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
