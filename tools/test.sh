#!/usr/bin/env bash
# Builds everything and runs the tests, one build after the other (JOBS,
# default every core, compile and test jobs at a time), warnings as errors:
#   build           g++, RelWithDebInfo: the whole suite;
#   build-sanitize  g++ under AddressSanitizer and UndefinedBehaviorSanitizer,
#                   with assertions on: the whole suite;
#   build-release   g++, Release (-O3 throughout): the unit tests;
#   build-clang     clang, Debug, assertions on: the unit tests.
# After the first, the Debian package of build/ is made and tried
# (tools/package.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/deps.sh tests
jobs=${JOBS:-$(nproc)}
# RelWithDebInfo's flags without -DNDEBUG.
asserts=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g")
for variant in build build-sanitize build-release build-clang; do
  options=(-DBUILD_TESTING=ON -DISOLINER_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  labels=()
  case $variant in
    build-sanitize) options+=(-DISOLINER_SANITIZE=ON "${asserts[@]}") ;;
    build-release) options+=(-DCMAKE_BUILD_TYPE=Release) labels=(-L unit) ;;
    build-clang)
      options+=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
      labels=(-L unit)
      ;;
  esac
  echo "== $variant"
  cmake -S . -B "$variant" "${options[@]}" >/dev/null </dev/null
  cmake --build "$variant" -j "$jobs" </dev/null
  echo "== tests in $variant"
  (cd "$variant" && ctest --output-on-failure -j "$jobs" --timeout 600 "${labels[@]}" </dev/null)
  if [ "$variant" = build ]; then
    echo "== the Debian package of build"
    JOBS=$jobs bash tools/package.sh build
  fi
done
