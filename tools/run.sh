#!/usr/bin/env bash
# The main job: builds the programs, prepares a working folder with the sample
# grid and its settings, and starts isoliner under the host stand-in.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
for program in gridmaker isoliner isohost; do
  [ -x "build/bin/$program" ] || { echo "not built yet: $program"; exit 0; }
done
