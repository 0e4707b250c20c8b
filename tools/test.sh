#!/usr/bin/env bash
# Builds everything and runs the whole test suite twice: in the normal build
# and under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh
jobs=$(nproc)
for variant in build build-sanitize; do
  extra=()
  [ "$variant" = build-sanitize ] && extra=(-DISOLINER_SANITIZE=ON)
  cmake -S . -B "$variant" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
  cmake --build "$variant" -j "$jobs"
  echo "== tests in $variant"
  (cd "$variant" && ctest --output-on-failure -j "$jobs" --timeout 600)
done
