#!/bin/bash
# Runs every fuzz target of tests/fuzz/ with libFuzzer under ASan and UBSan, several at once.
#
#   scripts/fuzz.sh BUILD_DIR [SECONDS [TARGET...]]
#
# BUILD_DIR is a build made with clang and -DORB_FUZZ=ON (make fuzz does both). Each target starts from
# its seed corpus in tests/fuzz/corpus/ and grows a working corpus in BUILD_DIR/corpus/; what it finds (a crash,
# a leak, a hang of more than 10 s, undefined behaviour) lands in BUILD_DIR/findings/TARGET/. SECONDS
# (default 60) is the time each target runs. Exit code 1 when anything was found.
set -u
build=$(cd "${1:?usage: scripts/fuzz.sh BUILD_DIR [SECONDS [TARGET...]]}" && pwd) || exit 2
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : $# ))
src=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$src"/tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
jobs=$(nproc 2>/dev/null || echo 2)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_one() {
  local t=$1
  mkdir -p "$build/corpus/$t" "$build/findings/$t"
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -artifact_prefix="$build/findings/$t/" -print_final_stats=1 \
    "$build/corpus/$t" "$src/tests/fuzz/corpus/$t" >"$build/findings/$t.log" 2>&1
  local rc=$?
  local runs
  runs=$(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$build/findings/$t.log" | grep -o '[0-9]*$')
  if [ $rc -eq 0 ]; then
    echo "$t: ${runs:-?} inputs in ${seconds} s, nothing found"
  else
    echo "$t: FOUND something (exit $rc), see $build/findings/$t.log and $build/findings/$t/"
  fi
  return $rc
}
export -f run_one
export build seconds src
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
status=$?
[ $status -eq 0 ] || exit 1
