#!/usr/bin/python3
"""isohost's plot beside a matplotlib contour + clabel plot of the same grid.

For the sample grid (gridmaker's, nine levels) and a 20-level surface that
looks like terrain, runs isoliner under `isohost --svg ... --labels`,
renders the SVG with rsvg-convert, draws the same grid and levels with
matplotlib, and writes both side by side into OUT/NAME-compare.png (and
OUT/NAME-isohost.png alone).

Usage: /usr/bin/python3 tools/compare_plot.py [--bin build/bin] [--out build/compare]
"""

import argparse
import math
import os
import subprocess

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from PIL import Image  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def field(value):
    return "{: .9E}".format(value)  # gridmaker's form


def terrain(x, y):
    """Hills, a valley and a ridge: a surface with closed and open lines."""
    hills = [(3.0, 7.0, 1.6, 1.2), (7.5, 3.0, 1.2, 1.0), (8.5, 8.0, -0.9, 1.4), (2.0, 2.0, 0.7, 0.8)]
    z = 0.12 * x - 0.05 * y + 0.35 * math.sin(0.9 * x + 0.4 * y)
    for cx, cy, height, width in hills:
        z += height * math.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2 * width ** 2))
    return z


def make_case(folder, name, bin_dir):
    os.makedirs(folder, exist_ok=True)
    if name == "sample":
        with open(os.path.join(folder, "grid.dat"), "wb") as out:
            subprocess.run([os.path.join(bin_dir, "gridmaker")], stdout=out, check=True)
        nodes, rows, step, minimum, increment, levels = 50, 50, 0.2, -0.8, 0.2, 9
    else:
        nodes, rows, step = 100, 80, 0.12
        values = [terrain(step * i, step * j) for j in range(1, rows + 1) for i in range(1, nodes + 1)]
        lo, hi = min(values), max(values)
        levels = 20
        increment = round((hi - lo) / (levels + 1), 2)
        minimum = round(lo + increment / 2, 2)
        with open(os.path.join(folder, "grid.dat"), "w", newline="") as out:
            for j in range(1, rows + 1):
                for i in range(1, nodes + 1):
                    out.write(f"{field(step * i)} {field(step * j)} {field(values[(j - 1) * nodes + i - 1])}\r\n")
    settings = ["grid.dat", "Level", "3", "0", str(nodes), str(rows), "0", "0", str(step), str(step),
                str(minimum), str(increment), str(levels), "100", "100", "10", "10", "No", "Yes"]
    with open(os.path.join(folder, "$ISOL$.CFG"), "w", newline="") as out:
        out.write("".join(line + "\r\n" for line in settings))
    return nodes, rows, [minimum + k * increment for k in range(levels)]


def read_grid(path, nodes, rows):
    xs, ys, zs = [], [], []
    with open(path) as grid:
        for line in grid:
            x, y, z = (float(v) for v in line.split()[:3])
            xs.append(x), ys.append(y), zs.append(z)
    shape = lambda v: [v[j * nodes:(j + 1) * nodes] for j in range(rows)]  # noqa: E731
    return shape(xs), shape(ys), shape(zs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"))
    parser.add_argument("--out", default=os.path.join(ROOT, "build", "compare"))
    args = parser.parse_args()
    for name in ("sample", "surface"):
        folder = os.path.join(args.out, name)
        nodes, rows, levels = make_case(folder, name, args.bin)
        subprocess.run([os.path.join(args.bin, "isohost"), "--svg", "plot.svg", "--labels"], cwd=folder,
                       input=b"Y\r", stdout=subprocess.DEVNULL, check=True)
        ours = os.path.join(args.out, f"{name}-isohost.png")
        subprocess.run(["rsvg-convert", os.path.join(folder, "plot.svg"), "-o", ours], check=True)

        x, y, z = read_grid(os.path.join(folder, "grid.dat"), nodes, rows)
        figure, axes = plt.subplots(figsize=(7.5, 6.5), dpi=100)
        lines = axes.contour(x, y, z, levels=levels, cmap="viridis")
        axes.clabel(lines, inline=True, fontsize=8)
        axes.set_aspect("equal")
        figure.colorbar(lines, ax=axes)
        theirs = os.path.join(folder, "matplotlib.png")
        figure.savefig(theirs)
        plt.close(figure)

        left, right = Image.open(ours).convert("RGB"), Image.open(theirs).convert("RGB")
        both = Image.new("RGB", (left.width + right.width, max(left.height, right.height)), "white")
        both.paste(left, (0, 0))
        both.paste(right, (left.width, 0))
        both.save(os.path.join(args.out, f"{name}-compare.png"))
        print(os.path.join(args.out, f"{name}-compare.png"))


if __name__ == "__main__":
    main()
