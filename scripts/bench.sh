#!/bin/sh
# Runs every benchmark of a benchmark build: scripts/bench.sh build-bench
set -e
dir=${1:-build-bench}
for b in "$dir"/bench/*; do
  # A program with a script of its name in bench/ is one that script runs, with its arguments.
  [ -f "bench/$(basename "$b").sh" ] && continue
  [ -x "$b" ] && [ -f "$b" ] && { echo "== $(basename "$b")"; "$b"; }
done
for s in bench/*.sh; do
  [ -f "$s" ] && { echo "== $(basename "$s")"; sh "$s" "$dir"; }
done
exit 0
