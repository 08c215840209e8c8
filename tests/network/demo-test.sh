#!/bin/sh
# make demo's script keeps its network where it is told, however deep: here build/demo below a folder
# 200 characters deep, as in a clone of the source tree there. It must end converged (exit 0) with
# every BBS's files inside that folder, not in a temporary directory linked from it.
# Usage: demo-test.sh SCRIPT BIN_DIR
set -u
script=$1
bin=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
deep=$scratch
while [ ${#deep} -lt 200 ]; do deep=$deep/deep-folder-of-a-clone; done
demo=$deep/build/demo
out=$scratch/out.txt
if ! bash "$script" "$bin" "$demo" >"$out" 2>&1; then
  cat "$out"
  echo "FAIL: the demo did not converge under a path of ${#demo} characters"
  exit 1
fi
[ -d "$demo" ] && [ ! -L "$demo" ] || { echo "FAIL: $demo is not a folder of its own"; exit 1; }
for bbs in hub node1 node2; do
  [ -f "$demo/$bbs/LYNTER.LOG" ] || { echo "FAIL: no $demo/$bbs/LYNTER.LOG"; exit 1; }
done
grep -q "$demo/node1/INBOUND" "$demo/mailer.log" || { echo "FAIL: the packets did not travel inside $demo"; exit 1; }
echo "the demo converged in $demo"
