#!/usr/bin/env bash
# Makes every picture of the user's guide again from the programs as they
# are now: docs/images/sample.png (the sample grid's plot),
# docs/images/hills.png (a surface of hills, a pit and a ridge with 20
# levels) and the block of docs/guide.md that shows the settings form.
# Builds into build/ first. Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null </dev/null
cmake --build build -j "${JOBS:-4}" --target gridmaker isoliner isohost guide_form >/dev/null </dev/null
bin=$root/build/bin
images=$root/docs/images
mkdir -p "$images"
work=$(mktemp -d /tmp/guide-pictures-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The guide shows the lines labelled with their levels.
labels=(--labels)

# Markdown viewers show a page's images at most about 880 pixels wide: a
# plot is rendered at its own size, narrowed to that width, so that a reader
# sees it pixel for pixel.
render() {  # render SVG PNG
  local width
  width=$(sed -n 's/.*<svg[^>]* width="\([0-9.]*\)".*/\1/p' "$1" | head -n 1)
  if awk -v w="${width:-0}" 'BEGIN { exit !(w > 880) }'; then
    rsvg-convert --width 880 --keep-aspect-ratio -o "$2" "$1"
  else
    rsvg-convert -o "$2" "$1"
  fi
}

# isoliner with Execute Yes on the settings file of the folder; the plot.
plot() {  # plot FOLDER NAME
  (cd "$1" && printf 'Y\r' | "$bin/isohost" "${labels[@]}" --svg "$2.svg" >/dev/null)
  render "$1/$2.svg" "$images/$2.png"
  echo "docs/images/$2.png"
}

# The sample, with the settings of the guide and of tools/run.sh.
mkdir "$work/sample"
"$bin/gridmaker" > "$work/sample/Sample.dat"
printf '%s\r\n' Sample.dat Level 3 0 50 50 0 0 0.2 0.2 -0.8 0.2 9 100 100 10 10 No Yes > "$work/sample/\$ISOL\$.CFG"
plot "$work/sample" sample

# A surveyed landscape: 161 x 121 heights in metres, 100 m apart (x and y
# in km), on a gentle slope: two hills, a third steep one, a pit, and a ridge
# from the first hill to the north-east. One header line, CR LF line ends.
mkdir "$work/hills"
awk 'BEGIN {
  printf "x y z\r\n"
  for (j = 0; j <= 120; j++) for (i = 0; i <= 160; i++) {
    x = i / 10; y = j / 10
    f = 1.0 * exp(-((x - 4)^2 + (y - 4)^2) / 4) + 0.8 * exp(-((x - 11)^2 + (y - 8.5)^2) / 6) \
      + 0.6 * exp(-((x - 13)^2 + (y - 2.5)^2) / 2) - 0.6 * exp(-((x - 5.5)^2 + (y - 9.5)^2) / 3) \
      + 0.45 * exp(-((y - 0.55 * x - 1.5)^2) / 0.6) * exp(-((x - 8)^2) / 30)
    printf "%.1f %.1f %.2f\r\n", x, y, 200 + 5 * x + 3 * y + 300 * f
  }
}' > "$work/hills/hills.dat"
# Heights 77 to 611 m: 20 levels from 100 m every 25 m.
printf '%s\r\n' hills.dat Hill 3 1 161 121 -0.1 -0.1 0.1 0.1 100 25 20 100 100 4 4 No Yes \
  > "$work/hills/\$ISOL\$.CFG"
plot "$work/hills" hills

"$bin/guide_form" docs/guide.md
echo "docs/guide.md: the form"
