#!/usr/bin/env bash
# doc_commands.sh BIN DOCS: runs the commands the documents show. Every
# fenced block tagged ```sh in DOCS/*.md runs with bash -e, the blocks of one
# document one after the other in a fresh folder of its own, the programs of
# BIN first on PATH, standard input /dev/null, each block within a time
# limit; every block must end with exit code 0. Blocks tagged ```text are
# shown, not run; one that follows an sh block with nothing but blank lines
# between states that block's outcome: each of its lines must appear in the
# block's output, in that order (a line "..." stands for any lines, a line
# ending in "..." or starting "Time: " is matched by what comes before).
# Prints each failing block with its output.
set -u
bin=$(cd "$1" && pwd)
docs=$(cd "$2" && pwd)
limit=${DOC_COMMANDS_TIMEOUT:-300}
failed=0
blocks=0
scratch=$(mktemp -d /tmp/doc-commands-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# The sh blocks of a document, each written to $scratch/blocks/N.sh.
split_blocks() {
  rm -rf "$scratch/blocks"
  mkdir "$scratch/blocks"
  awk -v out="$scratch/blocks" '
    /^```/ {
      if (inside) { inside = 0; close(file); after = (expecting ? 0 : n); expecting = 0; next }
      if ($0 == "```sh") { inside = 1; n++; file = sprintf("%s/%03d.sh", out, n); printf "" > file; next }
      if ($0 == "```text" && after) {
        inside = 1; expecting = 1; file = sprintf("%s/%03d.expect", out, after); printf "" > file; next
      }
    }
    inside { print > file; next }
    /[^ \t]/ { after = 0 }
    END { if (inside) { print "unclosed sh block" > "/dev/stderr"; exit 1 } }
  ' "$1"
}

# Whether the output holds the stated lines in order.
holds_outcome() {
  python3 - "$1" "$2" <<'PY'
import sys
stated = [line.rstrip() for line in open(sys.argv[1], encoding="utf-8", errors="replace")]
output = [line.rstrip() for line in open(sys.argv[2], encoding="utf-8", errors="replace")]
at = 0
for line in stated:
    if line.strip() == "...":
        continue
    prefix = line[:-3] if line.endswith("...") else "Time: " if line.startswith("Time: ") else None
    while at < len(output) and not (output[at].startswith(prefix) if prefix is not None else output[at] == line):
        at += 1
    if at == len(output):
        print("stated, not in the output (in this order): " + line)
        sys.exit(1)
    at += 1
PY
}

for doc in "$docs"/*.md; do
  [ -f "$doc" ] || continue
  if ! split_blocks "$doc"; then
    echo "FAIL $doc: a sh block is not closed"
    failed=1
    continue
  fi
  work="$scratch/work-$(basename "$doc" .md)"
  mkdir "$work"
  for block in "$scratch"/blocks/*.sh; do
    [ -f "$block" ] || continue
    blocks=$((blocks + 1))
    expect="${block%.sh}.expect"
    if ! (cd "$work" && PATH="$bin:$PATH" timeout "$limit" bash -e "$block" </dev/null >"$scratch/out" 2>&1) ||
      { [ -f "$expect" ] && ! holds_outcome "$expect" "$scratch/out" >"$scratch/why"; }; then
      echo "FAIL $(basename "$doc"), sh block $(basename "$block" .sh):"
      sed 's/^/    | /' "$block"
      [ -f "$expect" ] && [ -s "$scratch/why" ] && sed 's/^/  /' "$scratch/why"
      echo "  output:"
      tail -n 40 "$scratch/out" | sed 's/^/    /'
      failed=1
    fi
    rm -f "$scratch/why"
  done
done
echo "$blocks sh blocks run from $docs"
exit "$failed"
