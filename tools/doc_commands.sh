#!/usr/bin/env bash
# doc_commands.sh BIN DOCS: runs the commands the documents show. Every
# fenced block tagged ```sh in DOCS/*.md runs with bash -e, the blocks of one
# document one after the other in a fresh folder of its own, the programs of
# BIN first on PATH, standard input /dev/null, each block within a time
# limit; every block must end with exit code 0. Blocks tagged ```text are
# shown, not run. Prints each failing block with its output.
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
      if (inside) { inside = 0; close(file); next }
      if ($0 == "```sh") { inside = 1; n++; file = sprintf("%s/%03d.sh", out, n); printf "" > file; next }
    }
    inside { print > file }
    END { if (inside) { print "unclosed sh block" > "/dev/stderr"; exit 1 } }
  ' "$1"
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
    if ! (cd "$work" && PATH="$bin:$PATH" timeout "$limit" bash -e "$block" </dev/null >"$scratch/out" 2>&1); then
      echo "FAIL $(basename "$doc"), sh block $(basename "$block" .sh):"
      sed 's/^/    | /' "$block"
      echo "  output:"
      tail -n 40 "$scratch/out" | sed 's/^/    /'
      failed=1
    fi
  done
done
echo "$blocks sh blocks run from $docs"
exit "$failed"
