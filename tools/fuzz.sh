#!/usr/bin/env bash
# tools/fuzz.sh [SECONDS] [TARGET...]
#
# Builds the fuzz targets with clang in build-fuzz, runs every target (or the
# named ones) for SECONDS (default 60), all at once and one core each, each
# on a copy of its saved corpus, then merges what the runs found into the
# saved corpus fuzz/corpus/<name>/ and prints executions and coverage per
# target.
#
# The saved corpus stays small: the hand-made inputs (seed-*) and the
# reproducers of past findings (regress-*) are always kept, and only inputs
# that reach edges these do not are added, chosen by a greedy set cover over
# edges (hit counts ignored). Crashing inputs are left in
# build-fuzz/fuzz-work/<target>/ for a look; they are never added by this script.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
shift || true
build=$root/build-fuzz
work=$build/fuzz-work
max_len=2048
# The default 256 MB quarantine of freed memory lets a long run's memory
# grow towards libFuzzer's 2 GB limit; 64 MB still catches late uses.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64}

cmake -S . -B "$build" -DISOLINER_FUZZ=ON -DISOLINER_WERROR=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$build" -j "$(nproc)" --target "$@"
else
  cmake --build "$build" -j "$(nproc)" --target fuzzers
fi

# selected TARGET [WANTED...]: true when no target is named or TARGET is.
selected() {
  local wanted=$1
  shift
  [ $# -eq 0 ] && return 0
  for t in "$@"; do [ "$t" = "$wanted" ] && return 0; done
  return 1
}

targets=()
corpora=()
while read -r target corpus; do
  [ -n "$target" ] || continue
  selected "$target" "$@" || continue
  targets+=("$target")
  corpora+=("$corpus")
done <"$build/fuzzers.txt"

# Runs, in parallel.
for k in "${!targets[@]}"; do
  target=${targets[$k]}
  dir=$work/$target
  rm -rf "$dir"
  mkdir -p "$dir/corpus"
  if [ -d "${corpora[$k]}" ]; then cp "${corpora[$k]}"/* "$dir/corpus/" 2>/dev/null || true; fi
  (cd "$dir" && "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -jobs=1 -max_len=$max_len \
    -artifact_prefix="$dir/" corpus >driver.log 2>&1 || true) &
done
wait

# Merges and the summary.
printf '%-32s %12s %6s %7s %7s  %s\n' target executions cov ft corpus result
for k in "${!targets[@]}"; do
  target=${targets[$k]}
  saved=${corpora[$k]}
  dir=$work/$target
  log=$dir/fuzz-0.log
  mkdir -p "$saved" "$dir/merged"
  find "$saved" -maxdepth 1 -type f \( -name 'seed-*' -o -name 'regress-*' \) -exec cp {} "$dir/merged/" \;
  "$build/bin/$target" -set_cover_merge=1 -use_counters=0 -max_len=$max_len "$dir/merged" "$dir/corpus" \
    >"$dir/merge.log" 2>&1 || true
  find "$saved" -maxdepth 1 -type f ! -name 'seed-*' ! -name 'regress-*' -delete
  find "$dir/merged" -maxdepth 1 -type f ! -name 'seed-*' ! -name 'regress-*' -exec cp {} "$saved/" \;

  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
  runs=$(grep -oE '^Done [0-9]+ runs' "$log" | grep -oE '[0-9]+' || true)
  [ -n "$runs" ] || runs=$(sed -nE 's/^#([0-9]+).*/\1/p' <<<"$last")
  cov=$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$last")
  ft=$(sed -nE 's/.*ft: ([0-9]+).*/\1/p' <<<"$last")
  files=$(find "$saved" -maxdepth 1 -type f | wc -l)
  crashes=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \))
  result=ok
  [ -n "$crashes" ] && result="FOUND: $(tr '\n' ' ' <<<"$crashes")"
  printf '%-32s %12s %6s %7s %7s  %s\n' "$target" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$files" "$result"
done
