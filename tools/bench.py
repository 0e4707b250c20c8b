#!/usr/bin/env python3
"""The whole contour job against the input/output floor.

Makes the workload when missing (202 nodes a row, z = sin(0.05 I) cos(0.05 J)
in the 52-byte line form of gridmaker, 20 levels), then, at the quick and the
full size, measures
  - the floor: reading the grid file (cat to /dev/null, warm) plus writing as
    many bytes as the run writes (dd from /dev/zero) on the same disk;
  - the job as a user runs it: isoliner under `isohost --no-svg` with its
    keys piped in, writing new level files as the floor's dd writes a new
    file, with the threads isoliner chooses and on one thread
    (ISOLINER_THREADS=1), in turns; and, for comparison, the job replacing
    the files of the run before;
and prints the medians, the ratios of the job to the floor and the peak
memory. The level files are checked against known checksums, after both
kinds of job, so that a change that speeds the run up but alters a byte is
caught.

Usage: python3 tools/bench.py [--quick-only] [--runs N] [--dir DIR] [--bin BIN]
"""

import argparse
import hashlib
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NODES = 202
QUICK_ROWS = 5000
FULL_ROWS = 32767
LEVELS = 20
# sha256 of the level files, Level01.DAT .. Level20.DAT in order, at each size.
CHECKSUMS = {
    5000: "e1025e154e9101eb65f8c8e9d183705292f8502a0072850282b1dcb34a902239",
    32767: "ff7b97fa199946569ec5c74df4eff7687da8e2956fa604050eb6583fadb1e884",
}
# GNU time reports the peak memory of the program it starts. The figure wait4
# gives for a direct child of this script is useless: Linux carries the high
# water mark of the forked interpreter's pages across exec, so it reports this
# script's own size (Debian package "time").
GNU_TIME = shutil.which("time", path="/usr/bin:/bin")


def field(value):
    # gridmaker's form: sign position, 10 significant digits, 2-digit exponent.
    return "{: .9E}".format(value)


def make_grid(path, rows):
    if os.path.exists(path) and os.path.getsize(path) == NODES * rows * 52:
        return
    print(f"making {path} ({rows} rows) ...", flush=True)
    tmp = path + ".tmp"
    with open(tmp, "w", newline="") as out:
        xs = [field(0.05 * i) for i in range(1, NODES + 1)]
        sines = [math.sin(0.05 * i) for i in range(1, NODES + 1)]
        for j in range(1, rows + 1):
            y = field(0.05 * j)
            c = math.cos(0.05 * j)
            out.write("".join(f"{xs[i]} {y} {field(sines[i] * c)}\r\n" for i in range(NODES)))
    os.replace(tmp, path)


def write_settings(folder, rows):
    lines = ["grid.dat", "Level", "3", "0", str(NODES), str(rows), "0", "0", "0.05", "0.05",
             "-0.95", "0.1", str(LEVELS), "200", "200", "2", "2", "No", "Yes"]
    with open(os.path.join(folder, "$ISOL$.CFG"), "w", newline="") as out:
        out.write("".join(line + "\r\n" for line in lines))


def timed(argv, cwd, stdin_bytes=None, threads=None):
    """Runs argv (with ISOLINER_THREADS=threads when given); returns the wall
    time and the peak memory (KiB) of it and every process it waited for
    (wait4 reports descendants too), or None for the memory without GNU
    time."""
    env = dict(os.environ)
    env.pop("ISOLINER_THREADS", None)
    if threads is not None:
        env["ISOLINER_THREADS"] = str(threads)
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as rss:
        command = [GNU_TIME, "-f", "%M", "-o", rss.name] + argv if GNU_TIME else argv
        start = time.perf_counter()
        proc = subprocess.Popen(command, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=env)
        if stdin_bytes:
            proc.stdin.write(stdin_bytes)
        proc.stdin.close()
        _, status, _ = os.wait4(proc.pid, 0)
        elapsed = time.perf_counter() - start
        returncode = os.waitstatus_to_exitcode(status)
        if returncode != 0:
            sys.exit(f"{argv[0]} failed with {returncode}")
        text = rss.read().strip()
    return elapsed, int(text.splitlines()[-1]) if GNU_TIME and text else None


def level_files(folder):
    return [os.path.join(folder, f"Level{r:02d}.DAT") for r in range(1, LEVELS + 1)]


def checksum(folder):
    digest = hashlib.sha256()
    for name in level_files(folder):
        with open(name, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
    return digest.hexdigest()


def measure(folder, rows, runs, isohost):
    grid = os.path.join(folder, "grid.dat")
    make_grid(grid, rows)
    write_settings(folder, rows)

    # One run first: warms the cache and tells how many bytes the run writes.
    _, peak = timed([isohost, "--no-svg"], folder, b"Y\r")
    out_bytes = sum(os.path.getsize(name) for name in level_files(folder))
    lines = sum(1 for name in level_files(folder) for _ in open(name, "rb")) - LEVELS

    reads, writes, jobs, singles, replacing = [], [], [], [], []
    peaks = {None: peak, 1: None}
    sums = set()
    sink = os.path.join(folder, "floor.tmp")
    mib = max(1, math.ceil(out_bytes / (1 << 20)))
    dd = ["dd", "if=/dev/zero", f"of={sink}", "bs=1M", f"count={mib}"]

    def fresh_start():
        # The writes start alike: the floor's dd and each job follow the
        # writing and removing of a file of the run's output size (ext4 on a
        # discarding disk takes up to seconds to find space in a file system
        # just emptied, once), and each writes new files. Every step starts
        # from a page cache without dirty pages: what the step before left to
        # write back would otherwise slow down the next.
        for name in level_files(folder):
            if os.path.exists(name):
                os.remove(name)
        timed(dd, folder)
        os.remove(sink)
        os.sync()

    def job(threads, into):
        fresh_start()
        elapsed, job_peak = timed([isohost, "--no-svg"], folder, b"Y\r", threads)
        into.append(elapsed)
        if peaks[threads] is None or (job_peak is not None and job_peak > peaks[threads]):
            peaks[threads] = job_peak
        sums.add(checksum(folder))

    for run in range(runs):
        os.sync()
        reads.append(timed(["cat", grid], folder)[0])
        fresh_start()
        writes.append(timed(dd, folder)[0])
        os.remove(sink)
        # One thread and the threads chosen, in turns, so that a slow spell
        # of the machine falls on both alike.
        for threads in ((None, 1) if run % 2 == 0 else (1, None)):
            job(threads, jobs if threads is None else singles)
        # And once more over the files just written, as a second run in the
        # same folder replaces them (truncation at open, and the flush ext4
        # forces at the close of a file truncated to zero).
        os.sync()
        replacing.append(timed([isohost, "--no-svg"], folder, b"Y\r")[0])
    floor = statistics.median(reads) + statistics.median(writes)
    job_time = statistics.median(jobs)
    single = statistics.median(singles)
    return {
        "rows": rows,
        "grid_bytes": os.path.getsize(grid),
        "out_bytes": out_bytes,
        "segment_lines": lines,
        "read": statistics.median(reads),
        "write": statistics.median(writes),
        "floor": floor,
        "job": job_time,
        "ratio": job_time / floor,
        "single": single,
        "single_ratio": single / floor,
        "replacing": statistics.median(replacing),
        "checksums": sums,
        "peak_kib": peaks[None],
        "single_peak_kib": peaks[1],
    }


def mib(kib):
    return "unknown (needs GNU time, /usr/bin/time)" if kib is None else f"{kib / 1024:.1f} MiB"


def report(result):
    print(f"rows {result['rows']}: grid {result['grid_bytes'] / 1e6:.1f} MB, "
          f"output {result['out_bytes'] / 1e6:.1f} MB in {result['segment_lines']} segment lines")
    print(f"  floor {result['floor']:.3f} s (read {result['read']:.3f} s + write {result['write']:.3f} s)")
    print(f"  job, threads as chosen ({os.cpu_count()} cores here, {len(os.sched_getaffinity(0))} available)"
          f" {result['job']:.3f} s   ratio job/floor {result['ratio']:.2f}   peak {mib(result['peak_kib'])}")
    print(f"  job on one thread       {result['single']:.3f} s   ratio job/floor {result['single_ratio']:.2f}"
          f"   peak {mib(result['single_peak_kib'])}")
    print(f"  job replacing the level files of the run before {result['replacing']:.3f} s   "
          f"ratio {result['replacing'] / result['floor']:.2f}")
    print("  (peak memory: isohost and isoliner together)")
    print(f"  checksum {' '.join(sorted(result['checksums']))}")
    print(f"  load average at the end {' '.join(f'{x:.1f}' for x in os.getloadavg())}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick-only", action="store_true")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--dir", default=os.path.join(ROOT, "build", "bench-work"))
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    args = parser.parse_args()
    # The jobs run inside the work folder: a path relative to where this
    # script was started would name nothing there.
    args.dir = os.path.abspath(args.dir)
    args.bin = os.path.abspath(args.bin)

    isohost = os.path.join(args.bin, "isohost")
    if not os.access(isohost, os.X_OK):
        sys.exit(f"{isohost} is missing: build first (cmake -S . -B build && cmake --build build)")

    ok = True
    sizes = [QUICK_ROWS] if args.quick_only else [QUICK_ROWS, FULL_ROWS]
    for rows in sizes:
        folder = os.path.join(args.dir, str(rows))
        os.makedirs(folder, exist_ok=True)
        result = measure(folder, rows, args.runs, isohost)
        report(result)
        if result["checksums"] != {CHECKSUMS[rows]}:
            print(f"  LEVEL FILES CHANGED: expected checksum {CHECKSUMS[rows]} after every job")
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
