#!/bin/sh
# Runs every benchmark of a benchmark build: scripts/bench.sh build-bench
set -e
dir=${1:-build-bench}
for b in "$dir"/bench/*; do
  [ -x "$b" ] && [ -f "$b" ] && { echo "== $(basename "$b")"; "$b"; }
done
for s in bench/*.sh; do
  [ -f "$s" ] && { echo "== $(basename "$s")"; sh "$s" "$dir"; }
done
exit 0
