#!/usr/bin/env bash
# Makes docs/isocontour.md's picture of a map again: docs/isocontour-map.svg,
# isocontour's filled bands between the levels with the lines over them and
# their values along the lines, of a terrain of 241 x 181 heights 25 m apart
# (an ESRI ASCII grid in metres), and docs/images/isocontour-map.png from it.
# Builds into build/ first; needs rsvg-convert (librsvg2-bin). Leaves the
# pictures as they were when isocontour cannot draw such a map.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null </dev/null
cmake --build build -j "${JOBS:-4}" --target isocontour isoliner >/dev/null </dev/null
bin=$PWD/build/bin
work=$(mktemp -d /tmp/map-picture-XXXXXX)
tmp=
trap 'rm -rf "$work" ${tmp:+"$tmp"}' EXIT

# Two hills, a pit and a valley running north-east across a slope; from
# about 80 to 460 m.
awk 'BEGIN {
  nc = 241; nr = 181; cell = 25
  printf "ncols %d\nnrows %d\nxllcenter 512000\nyllcenter 6170000\ncellsize %d\nNODATA_value -9999\n", nc, nr, cell
  for (r = nr - 1; r >= 0; r--) {
    line = ""
    for (c = 0; c < nc; c++) {
      x = c / 30; y = r / 30
      z = 150 + 20 * x + 10 * y \
        + 180 * exp(-((x - 2.5)^2 + (y - 3.6)^2) / 1.2) + 140 * exp(-((x - 6)^2 + (y - 2)^2) / 0.8) \
        - 90 * exp(-((x - 5.6)^2 + (y - 4.8)^2) / 0.5) - 60 * exp(-((y - 0.7 * x - 0.2)^2) / 0.4)
      line = line (c ? " " : "") sprintf("%.2f", z)
    }
    print line
  }
}' > "$work/terrain.asc"

svg=docs/isocontour-map.svg
png=docs/images/isocontour-map.png
if ! (cd "$work" && "$bin/isocontour" terrain.asc -p --labels --interval 25 --svg map.svg -q) </dev/null; then
  echo "map_picture.sh: isocontour could not draw the map (it needs -p, the filled bands); $svg left as it was" >&2
  exit 1
fi
for part in 'class="plot-area"' 'class="band"' 'id="line-labels"'; do
  if ! grep -q "$part" "$work/map.svg"; then
    echo "map_picture.sh: isocontour's map has no $part; $svg left as it was" >&2
    exit 1
  fi
done
# Each picture whole or not at all: made in a new file of a name of its own
# beside its place (mktemp: O_EXCL), then renamed over it.
mkdir -p docs/images
tmp=$(mktemp docs/.isocontour-map-XXXXXX)
cat "$work/map.svg" > "$tmp" && mv -f "$tmp" "$svg"
tmp=$(mktemp docs/images/.isocontour-map-XXXXXX)
rsvg-convert -o "$tmp" "$svg" && mv -f "$tmp" "$png"
echo "$svg"
echo "$png"
