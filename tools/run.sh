#!/usr/bin/env bash
# The main job: builds the programs, prepares a working folder with the sample
# grid from gridmaker and settings for it, and starts isoliner under the host
# stand-in in this terminal. Set Execute to Yes and press Return: the level
# files are written and the host draws them into an SVG plot.
# JOBS: compile jobs at a time (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
# ISOLINER_BIN names a folder of programs already built (the tests use it).
bin=${ISOLINER_BIN:-}
if [ -z "$bin" ]; then
  source tools/deps.sh build
  # A fresh build folder gets the programs alone (no test libraries needed);
  # one made before, by tools/test.sh for one, keeps its tests.
  testing=()
  [ -f build/CMakeCache.txt ] || testing=(-DBUILD_TESTING=OFF)
  # Quiet while it works, but never silent: what it does, how long it takes,
  # and on a failure the end of what the tools said.
  log=$(mktemp /tmp/isoliner-build-XXXXXX.log)
  echo "Building isoliner, isohost, gridmaker and isocontour in build/ (about 20 s the first time on four cores)..."
  start=$SECONDS
  if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${testing[@]}" &&
         cmake --build build -j "${JOBS:-$(nproc)}" --target gridmaker isoliner isohost isocontour; } >"$log" 2>&1 </dev/null; then
    tail -n 30 "$log" >&2
    echo "The build failed; all it said is in $log" >&2
    exit 1
  fi
  rm -f "$log"
  echo "Built in $((SECONDS - start)) s."
  bin=$root/build/bin
fi

work=${ISOLINER_WORK:-$root/work}
mkdir -p "$work"
cd "$work"
rm -f contours.svg
"$bin/gridmaker" > Sample.dat
# Settings for the sample: z = sin(x) cos(y) on 50 x 50 nodes 0.2 apart, value
# in column 3; nine levels from -0.8 to 0.8 show the hills and the valleys.
# Written only when missing, so that changes made on the form are kept.
if [ ! -f '$ISOL$.CFG' ]; then
  printf '%s\r\n' Sample.dat Level 3 0 50 50 0 0 0.2 0.2 -0.8 0.2 9 100 100 10 10 No Yes > '$ISOL$.CFG'
fi
echo "isoliner on the sample grid in $work"
echo "On the form the cursor stands on Execute: press Y, then Return, to run;"
echo "Escape leaves without a run. The settings are kept either way."
# The form covers the whole screen: on a terminal, wait until the hint is read.
if [ -t 0 ]; then
  read -r -p "Press Return to open the form. " _
fi
# Not on a terminal, the form's screen codes go to a file of their own and
# standard output keeps the report alone.
screen=()
if [ ! -t 1 ]; then
  screen=(--screen "$work/screen.txt")
fi
status=0
"$bin/isohost" --svg "$work/contours.svg" "${screen[@]}" || status=$?
if [ "$status" = 0 ] && [ -f "$work/contours.svg" ]; then
  echo "The plot is in $work/contours.svg"
fi
if [ ${#screen[@]} -gt 0 ]; then
  echo "isoliner's screen is in $work/screen.txt"
fi
if [ -z "${ISOLINER_BIN:-}" ]; then
  echo
  echo "isocontour contours a grid of your own (x y z text, an ESRI ASCII grid, a GeoTIFF)"
  echo "in one command; the sample, say:"
  echo "  cd $work && $bin/isocontour Sample.dat --svg sample.svg"
  echo "To install the four programs and their manual pages in ~/.local:"
  echo "  cmake --install $root/build --prefix ~/.local"
  echo "  export PATH=~/.local/bin:\$PATH MANPATH=~/.local/share/man:\$MANPATH"
fi
exit "$status"
