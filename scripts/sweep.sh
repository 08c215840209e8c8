#!/bin/bash
# The slow sweeps, on demand (make sweep):
#  - every run kind through the real programs from BUILD_DIR/bin, each killed by SIGKILL at every change
#    it makes, or failed with a full disk or an I/O error at every call that moves data and at every
#    look-up, then started again and the rounds played on; the figure printed per run kind;
#  - two runs started together 200 times (IN+IN, IN+OUT, INHUB+INHUB);
#  - the game appending to LYNTER.$$$ during 1,000 OUT runs.
#
#   scripts/sweep.sh BUILD_DIR        BUILD_DIR: a build with the tests (build-check)
set -u
build=$(cd "${1:?usage: scripts/sweep.sh BUILD_DIR}" && pwd) || exit 2
src=$(cd "$(dirname "$0")/.." && pwd)
export ORB_BIN_DIR="$build/bin"
status=0
ORB_SWEEP_PROCESSES=1 ORB_SWEEP_STRIDE=${ORB_SWEEP_STRIDE:-1} "$build/tests/sweep_tests" | grep -E '^(fault sweep|  )' || status=1
python3 "$src/tests/network/concurrency.py" together 200 || status=1
python3 "$src/tests/network/concurrency.py" appending 1000 || status=1
exit $status
