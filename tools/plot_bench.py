#!/usr/bin/env python3
"""The plot of the largest run against the run itself.

Makes the workload of tools/bench.py when missing (202 nodes a row, 20
levels; by default the full 32767 rows), runs the job once with
`isohost --no-svg --dump` to get its level files and segment, then times,
as medians of several rounds:
  - the run: `printf 'Y\\r' | isohost --no-svg` (new level files each time);
  - the plot: `isohost --init SEGMENT --svg plot.svg -- true`, which reads
    the registered level files, joins their segments and writes the SVG,
    with and without --labels;
and prints both, their ratio and the peak memory of each (GNU time).
The frame of the run's settings (404 x 65534, stored as 404 x -2) is drawn
as registered; `--square` also times a 600 x 600 frame, where far more of
the points stay apart.

Usage: python3 tools/plot_bench.py [--rows N] [--runs N] [--square] [--no-labels] [--dir DIR] [--bin DIR]
"""

import argparse
import os
import statistics
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402  (the workload and the timing of tools/bench.py)

FRAME = 0x3370  # the host frame record in the segment: words at +9 .. +15


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=bench.FULL_ROWS)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--square", action="store_true")
    parser.add_argument("--no-labels", action="store_true", help="only without --labels (older builds)")
    parser.add_argument("--dir", default=os.path.join(bench.ROOT, "build", "bench-work"))
    parser.add_argument("--bin", default=os.path.join(bench.ROOT, "build", "bin"))
    args = parser.parse_args()
    isohost = os.path.join(args.bin, "isohost")
    folder = os.path.join(args.dir, str(args.rows))
    os.makedirs(folder, exist_ok=True)
    bench.make_grid(os.path.join(folder, "grid.dat"), args.rows)
    bench.write_settings(folder, args.rows)
    bench.timed([isohost, "--no-svg", "--dump", "seg.bin"], folder, b"Y\r")
    segments = {"as registered": "seg.bin"}
    if args.square:
        with open(os.path.join(folder, "seg.bin"), "rb") as f:
            image = bytearray(f.read())
        struct.pack_into("<hh", image, FRAME + 13, 600, 600)
        with open(os.path.join(folder, "seg-square.bin"), "wb") as f:
            f.write(image)
        segments["600 x 600"] = "seg-square.bin"

    runs, peaks = [], []
    for _ in range(args.runs):
        for name in bench.level_files(folder):
            os.remove(name)
        os.sync()
        elapsed, peak = bench.timed([isohost, "--no-svg"], folder, b"Y\r")
        runs.append(elapsed)
        peaks.append(peak or 0)
    out_bytes = sum(os.path.getsize(name) for name in bench.level_files(folder))
    run = statistics.median(runs)
    print(f"rows {args.rows}: {out_bytes / 1e6:.1f} MB of level files")
    print(f"  run  {run:.3f} s   peak {max(peaks) / 1024:.1f} MiB")
    for frame, segment in segments.items():
        for labels in ([], ["--labels"])[:1 if args.no_labels else 2]:
            times, peaks = [], []
            for _ in range(args.runs):
                elapsed, peak = bench.timed([isohost, "--init", segment, "--svg", "plot.svg"] + labels + ["--", "true"],
                                            folder)
                times.append(elapsed)
                peaks.append(peak or 0)
            plot = statistics.median(times)
            svg = os.path.getsize(os.path.join(folder, "plot.svg"))
            print(f"  plot {plot:.3f} s   peak {max(peaks) / 1024:.1f} MiB   plot/run {plot / run:.2f}   "
                  f"frame {frame}{' with labels' if labels else ''}, SVG {svg / 1e6:.2f} MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
