#!/usr/bin/env bash
# source tools/deps.sh [build|package|tests]
#
# Installs the Debian packages a job needs, when run as root; otherwise names
# what is missing. "build" (the default): what building the programs and
# their Debian package needs. "package": that and python3, with which
# tools/package.sh writes its GeoTIFF. "tests": that and what the tests,
# benchmarks and the clang builds of tools/test.sh and tools/fuzz.sh need.
# Sourced by the other scripts.
# libgdal-dev and librsvg2-dev (found through pkg-config): isocontour reads
# rasters through GDAL and renders PNG through librsvg, at build and run time.
# dpkg-dev: dpkg-shlibdeps, which finds the Debian package's Depends.
build_packages=(g++ cmake make pkg-config libgdal-dev librsvg2-dev dpkg-dev)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev librsvg2-bin time clang groff-base man-db python3)
case "${1:-build}" in
  build) packages=("${build_packages[@]}") ;;
  package) packages=("${build_packages[@]}" python3) ;;
  tests) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "tools/deps.sh: unknown package set '$1' (build, package or tests)" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq </dev/null
    apt-get install -y -qq "${missing[@]}" </dev/null >/dev/null
  else
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi
