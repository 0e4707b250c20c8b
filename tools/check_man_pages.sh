#!/usr/bin/env bash
# check_man_pages.sh FOLDER: every FOLDER/*.1 must format with groff's man
# macros without one warning, and man must render it.
set -u
failed=0
pages=("$1"/*.1)
if [ ! -f "${pages[0]}" ]; then
  echo "no man pages in $1"
  exit 1
fi
for page in "${pages[@]}"; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [ $? -ne 0 ] || [ -n "$warnings" ]; then
    echo "FAIL $page: groff -man -ww -z:"
    echo "$warnings"
    failed=1
  fi
  rendered=$(MANWIDTH=80 MAN_KEEP_FORMATTING= man --warnings -l "$page" 2>&1 >/dev/null)
  if [ $? -ne 0 ] || [ -n "$rendered" ]; then
    echo "FAIL $page: man -l:"
    echo "$rendered"
    failed=1
  fi
  name=$(basename "$page" .1)
  if ! MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "^NAME"; then
    echo "FAIL $page: man -l shows no NAME section"
    failed=1
  fi
  if ! MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "$name"; then
    echo "FAIL $page: the page does not name $name"
    failed=1
  fi
done
exit "$failed"
