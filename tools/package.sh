#!/usr/bin/env bash
# tools/package.sh [BUILD]: the Debian package of the build folder BUILD
# (default build/; made with the programs alone when it does not exist),
# made with `cmake --build BUILD --target package`, its contents and Depends
# listed, its dependencies resolved by apt on this machine (a simulation:
# nothing is installed), then unpacked into a temporary folder, where its
# isocontour contours a GeoTIFF to GeoJSON with the GDAL module of the
# package. Exits 1 at the first thing that is not so. JOBS: compile jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
source tools/deps.sh package
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null </dev/null
fi
fail() {
  echo "tools/package.sh: $*" >&2
  exit 1
}
log=$(mktemp /tmp/isoliner-package-XXXXXX.log)
if ! cmake --build "$build" -j "${JOBS:-$(nproc)}" --target package >"$log" 2>&1 </dev/null; then
  tail -n 30 "$log" >&2
  fail "the package target failed; all it said is in $log"
fi
rm -f "$log"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$(realpath -m "$build/isoliner_${version}_$(dpkg --print-architecture).deb")
[ -f "$deb" ] || fail "no $deb"
echo "== $deb ($(stat -c %s "$deb") bytes)"
dpkg-deb -c "$deb" | awk '{ print "  " $6 }'
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libc6 libgdal librsvg2; do
  [[ $depends == *"$needed"* ]] || fail "Depends names no $needed"
done
# What `apt install $deb` would do here, resolved without doing it.
if ! apt-get install --simulate -qq "$deb" >/dev/null 2>&1 </dev/null; then
  apt-get install --simulate "$deb" </dev/null >&2 || true
  fail "apt cannot install $deb here"
fi
echo "apt install $deb: every dependency is there"

tree=$(mktemp -d /tmp/isoliner-package-XXXXXX)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree/root"
for file in usr/bin/isoliner usr/bin/isohost usr/bin/gridmaker usr/bin/isocontour \
    usr/lib/isoliner/isocontour-gdal.so usr/share/man/man1/isoliner.1 usr/share/man/man1/isohost.1 \
    usr/share/man/man1/gridmaker.1 usr/share/man/man1/isocontour.1 usr/share/doc/isoliner/README.md \
    usr/share/doc/isoliner/docs/guide.md; do
  [ -f "$tree/root/$file" ] || fail "the package holds no $file"
done
for program in isohost gridmaker isocontour; do
  "$tree/root/usr/bin/$program" --version >/dev/null || fail "the unpacked $program --version failed"
done
# A GeoTIFF of a cone, 30 x 20 cells of 10 m in UTM zone 31N, written here
# byte by byte (one strip of 32-bit floats, the model's scale, tie point
# and reference system in GeoTIFF's tags), contoured by the unpacked
# isocontour from a folder of its own: the raster is read through the
# package's module.
cd "$tree"
python3 - <<'EOF'
import struct

width, height = 30, 20
pixels = b"".join(struct.pack("<f", 100 - (i - 15) ** 2 - (j - 10) ** 2)
                  for j in range(height) for i in range(width))
scale = struct.pack("<3d", 10, 10, 0)
tiepoint = struct.pack("<6d", 0, 0, 0, 500000, 4000200, 0)
# Projected, pixels as areas, EPSG:32631.
geokeys = struct.pack("<16H", 1, 1, 0, 3, 1024, 0, 1, 1, 1025, 0, 1, 1, 3072, 0, 1, 32631)
SHORT, LONG, DOUBLE = 3, 4, 12
entries = 14
data = 8 + 2 + 12 * entries + 4  # the arrays follow the one directory
at = {}
blob = b""
for name, array in (("scale", scale), ("tiepoint", tiepoint), ("geokeys", geokeys), ("pixels", pixels)):
    at[name] = data + len(blob)
    blob += array
tags = [
    (256, SHORT, 1, width), (257, SHORT, 1, height), (258, SHORT, 1, 32), (259, SHORT, 1, 1),
    (262, SHORT, 1, 1), (273, LONG, 1, at["pixels"]), (277, SHORT, 1, 1), (278, SHORT, 1, height),
    (279, LONG, 1, len(pixels)), (284, SHORT, 1, 1), (339, SHORT, 1, 3),
    (33550, DOUBLE, 3, at["scale"]), (33922, DOUBLE, 6, at["tiepoint"]), (34735, SHORT, 16, at["geokeys"]),
]
assert len(tags) == entries
directory = struct.pack("<H", entries)
for tag, kind, count, value in tags:
    inline = count == 1 and kind == SHORT
    directory += struct.pack("<HHI", tag, kind, count) + (struct.pack("<HH", value, 0) if inline else struct.pack("<I", value))
with open("cone.tif", "wb") as f:
    f.write(b"II*\x00" + struct.pack("<I", 8) + directory + struct.pack("<I", 0) + blob)
EOF
if ! root/usr/bin/isocontour cone.tif --geojson cone.geojson > summary.txt 2>&1; then
  cat summary.txt >&2
  fail "the unpacked isocontour could not contour cone.tif"
fi
lines=$(python3 -c '
import json, sys
collection = json.load(open("cone.geojson"))
print(sum("LineString" in feature["geometry"]["type"] for feature in collection["features"]))
') || fail "cone.geojson is no GeoJSON FeatureCollection"
[ "$lines" -gt 0 ] || fail "cone.geojson holds no line"
echo "Unpacked into a temporary folder: usr/bin/isocontour cone.tif --geojson cone.geojson, $lines lines:"
sed 's/^/  /' summary.txt
