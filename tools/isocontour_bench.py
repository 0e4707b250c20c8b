#!/usr/bin/env python3
"""isocontour against gdal_contour on a DEM, and against the plain isoliner run.

1. A 1600 x 1400 Float32 GeoTIFF of a smooth surface with a NODATA hole
   (written here, no library needed), contoured at 80+ levels to GeoJSON by
   isocontour and, when gdal-bin is installed, by gdal_contour on the same
   file in the same run.
2. The largest grid isoliner takes, 202 x 32767 nodes of
   z = sin(0.05 I) cos(0.05 J), 20 levels (-0.95 every 0.1): the plain run
   (isoliner under `isohost --no-svg`, the settings written by hand,
   `Y` Return piped in) against isocontour in-process on the same node-line
   grid and on the grid as x y z text with LF ends, in a short form (143 MB)
   and in gridmaker's form (x, y and z at width 16: 337 MB). The level files
   of every isocontour run are compared byte for byte with the plain run's.

Each time is a median of several runs; the peak memory is GNU time's
maximum resident set size, the largest of the runs.

Usage: python3 tools/isocontour_bench.py [--runs N] [--dir DIR] [--bin DIR]
"""

import argparse
import array
import filecmp
import math
import os
import shutil
import statistics
import struct
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GNU_TIME = shutil.which("time", path="/usr/bin:/bin")
DEM_COLUMNS, DEM_ROWS = 1600, 1400
DEM_NODATA = -9999.0
DEM_INTERVAL = "6"  # the surface spans -131 to 409: 90 levels
NODES, ROWS = 202, 32767


def dem_value(i, j):
    """A smooth surface: two hills, a valley and a slope; a round hole of NODATA."""
    if (i - 1100) ** 2 + (j - 500) ** 2 < 120 ** 2:
        return DEM_NODATA
    x, y = i / DEM_COLUMNS, j / DEM_ROWS
    return (400 * math.exp(-((x - 0.3) ** 2 + (y - 0.4) ** 2) / 0.02)
            + 300 * math.exp(-((x - 0.7) ** 2 + (y - 0.7) ** 2) / 0.05)
            - 150 * math.exp(-((x - 0.5) ** 2 + (y - 0.1) ** 2) / 0.01)
            + 100 * x + 50 * math.sin(8 * x) * math.cos(6 * y))


def write_geotiff(path):
    """A striped, uncompressed little-endian Float32 GeoTIFF, one row a strip,
    UTM 33N, 30 m cells, GDAL's NODATA tag."""
    if os.path.exists(path):
        return
    print(f"making {path} ...", flush=True)
    rows = array.array("f")
    for j in range(DEM_ROWS):
        rows.extend(dem_value(i, j) for i in range(DEM_COLUMNS))
    if sys.byteorder != "little":
        rows.byteswap()
    data = rows.tobytes()
    row_bytes = DEM_COLUMNS * 4
    nodata = b"-9999\0"
    scale = struct.pack("<3d", 30.0, 30.0, 0.0)
    tiepoint = struct.pack("<6d", 0, 0, 0, 500000.0, 4600000.0, 0)
    # GeoKeyDirectory: version 1.1.0, 3 keys: model type projected, raster
    # pixel is area, projected CRS EPSG:32633.
    geokeys = struct.pack("<16H", 1, 1, 0, 3, 1024, 0, 1, 1, 1025, 0, 1, 1, 3072, 0, 1, 32633)
    offsets = array.array("I", (0,) * DEM_ROWS)
    counts = array.array("I", (row_bytes,) * DEM_ROWS)
    # Tags (number, type, count, payload bytes or a value); types: 3 SHORT,
    # 4 LONG, 12 DOUBLE, 2 ASCII.
    entries = [
        (256, 4, 1, DEM_COLUMNS), (257, 4, 1, DEM_ROWS), (258, 3, 1, 32), (259, 3, 1, 1), (262, 3, 1, 1),
        (273, 4, DEM_ROWS, None), (277, 3, 1, 1), (278, 4, 1, 1), (279, 4, DEM_ROWS, counts.tobytes()),
        (284, 3, 1, 1), (339, 3, 1, 3), (33550, 12, 3, scale), (33922, 12, 6, tiepoint),
        (34735, 3, 16, geokeys), (42113, 2, len(nodata), nodata),
    ]
    header = 8
    directory = 2 + 12 * len(entries) + 4
    extra = header + directory
    payloads = []
    placed = {}
    for tag, kind, count, value in entries:
        if tag == 273:
            placed[tag] = extra
            extra += 4 * DEM_ROWS
            payloads.append(None)
        elif isinstance(value, bytes) and len(value) > 4:
            placed[tag] = extra
            payloads.append(value)
            extra += len(value) + (len(value) & 1)
    start = extra
    for k in range(DEM_ROWS):
        offsets[k] = start + k * row_bytes
    with open(path + ".tmp", "wb") as out:
        out.write(b"II*\0" + struct.pack("<I", header))
        out.write(struct.pack("<H", len(entries)))
        for tag, kind, count, value in entries:
            if tag in placed:
                out.write(struct.pack("<HHII", tag, kind, count, placed[tag]))
            elif isinstance(value, bytes):
                out.write(struct.pack("<HHI", tag, kind, count) + value.ljust(4, b"\0"))
            elif kind == 3:
                out.write(struct.pack("<HHIHH", tag, kind, count, value, 0))
            else:
                out.write(struct.pack("<HHII", tag, kind, count, value))
        out.write(struct.pack("<I", 0))
        for tag, kind, count, value in entries:
            if tag == 273:
                out.write(offsets.tobytes())
            elif tag in placed:
                out.write(value + (b"\0" if len(value) & 1 else b""))
        assert out.tell() == start
        out.write(data)
    os.replace(path + ".tmp", path)


def write_wave(folder):
    """The 202 x 32767 grid as a node-line file (CR LF) and as x y z text (LF)."""
    lines, xyz = os.path.join(folder, "wave.dat"), os.path.join(folder, "wave.xyz")
    if os.path.exists(lines) and os.path.exists(xyz):
        return
    print(f"making {lines} and {xyz} ...", flush=True)
    sines = [math.sin(0.05 * i) for i in range(1, NODES + 1)]
    with open(lines + ".tmp", "w", newline="") as node_lines, open(xyz + ".tmp", "w", newline="") as text:
        for j in range(1, ROWS + 1):
            c = math.cos(0.05 * j)
            zs = [f"{s * c:.9f}" for s in sines]
            node_lines.write("".join(f"0 0 {z}\r\n" for z in zs))
            text.write("".join(f"{i} {j} {z}\n" for i, z in enumerate(zs, 1)))
    os.replace(lines + ".tmp", lines)
    os.replace(xyz + ".tmp", xyz)


def write_wave_wide(folder):
    """The same grid, the same values, as x y z text in gridmaker's form (x, y
    and z at width 16, 10 significant digits), LF ends."""
    path = os.path.join(folder, "wave-wide.xyz")
    if os.path.exists(path):
        return
    print(f"making {path} ...", flush=True)
    field = "{: .9E}".format
    xs = [field(i) for i in range(1, NODES + 1)]
    sines = [math.sin(0.05 * i) for i in range(1, NODES + 1)]
    with open(path + ".tmp", "w", newline="") as out:
        for j in range(1, ROWS + 1):
            y = field(j)
            c = math.cos(0.05 * j)
            # The node-line grid's 9 decimals, rewritten: the same numbers.
            out.write("".join(f"{xs[i]} {y} {field(float(f'{sines[i] * c:.9f}'))}\n" for i in range(NODES)))
    os.replace(path + ".tmp", path)


def clean(folder):
    for name in os.listdir(folder):
        if name.endswith((".DAT", ".geojson")):
            os.remove(os.path.join(folder, name))


def timed(argv, cwd, stdin_bytes=None, keep=False):
    """Seconds and peak memory in MiB of one run."""
    if not keep:
        clean(cwd)
    report = os.path.join(cwd, "time.txt")
    start = time.monotonic()
    subprocess.run([GNU_TIME, "-f", "%M", "-o", report] + argv, cwd=cwd, input=stdin_bytes,
                   stdout=subprocess.DEVNULL, check=True)
    seconds = time.monotonic() - start
    with open(report) as f:
        return seconds, int(f.read().split()[-1]) / 1024


def measure(jobs, runs, cwd):
    results = {}
    for _ in range(runs):
        for name, (argv, stdin_bytes) in jobs.items():
            results.setdefault(name, []).append(timed(argv, cwd, stdin_bytes))
    return {name: (statistics.median(s for s, _ in r), max(m for _, m in r)) for name, r in results.items()}


def show(title, results, reference):
    print(title)
    base = results[reference][0] if reference in results else None
    for name, (seconds, memory) in results.items():
        ratio = f"{seconds / base:5.2f} x {reference}" if base else ""
        print(f"  {name:48} {seconds:7.3f} s  peak {memory:7.1f} MiB  {ratio}")


def same_level_files(folder, base, reference, count):
    return all(filecmp.cmp(os.path.join(folder, f"{reference}{r:02d}.DAT"), os.path.join(folder, f"{base}{r:02d}.DAT"),
                           shallow=False) for r in range(1, count + 1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--dir", default=os.path.join(ROOT, "build", "isocontour-bench"))
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    args = parser.parse_args()
    os.makedirs(args.dir, exist_ok=True)
    isocontour = os.path.join(args.bin, "isocontour")
    isohost = os.path.join(args.bin, "isohost")

    dem = os.path.join(args.dir, "dem.tif")
    write_geotiff(dem)
    jobs = {f"isocontour -i {DEM_INTERVAL} dem.tif --geojson": ([isocontour, "dem.tif", "-i", DEM_INTERVAL, "--geojson",
                                                    "iso.geojson", "-q"], None)}
    gdal_contour = shutil.which("gdal_contour")
    if gdal_contour:
        jobs[f"gdal_contour -i {DEM_INTERVAL} dem.tif (GeoJSON)"] = ([gdal_contour, "-q", "-i", DEM_INTERVAL, "-a", "level",
                                                         "dem.tif", "gdal.geojson"], None)
    results = measure(jobs, args.runs, args.dir)
    show(f"{DEM_COLUMNS} x {DEM_ROWS} Float32 GeoTIFF with a NODATA hole, every {DEM_INTERVAL} "
         f"(90 levels), median of {args.runs}:", results, f"gdal_contour -i {DEM_INTERVAL} dem.tif (GeoJSON)")
    if not gdal_contour:
        print("  (gdal_contour not installed: apt-get install gdal-bin to compare)")

    write_wave(args.dir)
    write_wave_wide(args.dir)
    settings = ["wave.dat", "Plain", "3", "0", str(NODES), str(ROWS), "0", "0", "1", "1",
                "-0.95", "0.1", "20", "100", "100", "1", "1", "No", "Yes"]
    with open(os.path.join(args.dir, "$ISOL$.CFG"), "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in settings))
    levels = ["-i", "0.1", "-off", "-0.95"]
    jobs = {
        "plain run (isohost, isoliner)": ([isohost, "--no-svg"], b"Y\r"),
        "isocontour on the node-line grid": ([isocontour, "wave.dat", "Lines", "--size", f"{NODES}x{ROWS}", "-q"]
                                             + levels, None),
        "isocontour on x y z text (LF)": ([isocontour, "wave.xyz", "Text", "-q"] + levels, None),
        "isocontour on x y z text, gridmaker's form (LF)": ([isocontour, "wave-wide.xyz", "Wide", "-q"] + levels,
                                                            None),
    }
    results = measure(jobs, args.runs, args.dir)
    show(f"{NODES} x {ROWS} nodes, 20 levels, median of {args.runs}:", results, "plain run (isohost, isoliner)")
    for name, file in (("isocontour on x y z text (LF)", "wave.xyz"),
                       ("isocontour on x y z text, gridmaker's form (LF)", "wave-wide.xyz")):
        xyz_bytes = os.path.getsize(os.path.join(args.dir, file))
        print(f"  {file}: {xyz_bytes / 1e6:.0f} MB; peak per node "
              f"{results[name][1] * 1048576 / (NODES * ROWS):.1f} bytes")
    # One more of each, kept, for the bytes.
    timed(jobs["plain run (isohost, isoliner)"][0], args.dir, b"Y\r")
    for name in ("isocontour on the node-line grid", "isocontour on x y z text (LF)",
                 "isocontour on x y z text, gridmaker's form (LF)"):
        timed(jobs[name][0], args.dir, keep=True)
    for base in ("Lines", "Text", "Wide"):
        same = same_level_files(args.dir, base, "Plain", 20)
        print(f"  level files of {base}: {'the same bytes as' if same else 'DIFFERENT from'} the plain run's")
    os.remove(os.path.join(args.dir, "$ISOL$.CFG"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
