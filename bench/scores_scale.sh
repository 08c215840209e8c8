#!/bin/sh
# Score combining at a million players and beyond, against the floor of the same file work. Every figure
# is measured in this run, side by side.
#   sh bench/scores_scale.sh [build-dir]      (default build-bench)
#
# For master lists of 100,000, 1,000,000 and 3,000,000 players with an update of a tenth as many
# entries, each run a process of its own (scores_scale combine / floor, under /usr/bin/time):
#   combine   CombineScores on the files (WINNERS.ORB read, combined, written back)
#   floor     WINNERS.ORB read whole, split into its lines and written back line by line
# Prints the time of each (best of three rounds, taken in turns), combine against floor
# (goal <= 4x at a million), the peak resident memory per entry and against the file's size
# (goal < 3x), and the exponent of a power law fitted to the combining times (goal <= 1.05).
dir=${1:-build-bench}
prog=$dir/bench/scores_scale
[ -x "$prog" ] || { echo "scores_scale: $prog not built"; exit 0; }
[ -x /usr/bin/time ] || { echo "scores_scale: /usr/bin/time is not installed (scripts/deps.sh)"; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/lists" "$work/run"

now() { date +%s.%N; }

# One run of a mode in $work/run: "seconds peak-KB" into $work/measured.
measure() {
  start=$(now)
  /usr/bin/time -f '%M' -o "$work/rss" "$prog" "$1" "$work/run" ||
    { echo "scores_scale: $1 failed" >&2; exit 1; }
  end=$(now)
  echo "$start $end $(cat "$work/rss")" | awk '{ printf "%.6f %d\n", $2 - $1, $3 }' >"$work/measured"
}

echo "Score combining: a master list of N players and an update of N/10 entries, each run a process"
printf '%10s %10s %10s %8s %12s %10s %10s\n' players "combine s" "floor s" ratio "RSS/entry B" RSS/file "file MB"
: >"$work/rows"
for n in 100000 1000000 3000000; do
  "$prog" files "$work/lists" "$n" || { echo "scores_scale: making the lists of $n players failed" >&2; exit 1; }
  size=$(wc -c <"$work/lists/WINNERS.ORB")
  best_floor="" best_combine="" rss=""
  for round in 1 2 3; do
    cp "$work/lists/WINNERS.ORB" "$work/run/"
    measure floor
    read -r t _ <"$work/measured"
    best_floor=$(awk -v t="$t" -v b="$best_floor" 'BEGIN { print (b == "" || t < b) ? t : b }')
    cp "$work/lists/WINNERS.ORB" "$work/lists/UPDSCORE.ORB" "$work/run/"
    measure combine
    read -r t kb <"$work/measured"
    if awk -v t="$t" -v b="$best_combine" 'BEGIN { exit !(b == "" || t < b) }'; then
      best_combine=$t rss=$kb
    fi
  done
  echo "$n $best_combine $best_floor $rss $size" >>"$work/rows"
  awk -v n="$n" -v c="$best_combine" -v f="$best_floor" -v kb="$rss" -v size="$size" 'BEGIN {
    printf "%10d %10.3f %10.3f %7.2fx %12.1f %9.2fx %10.1f\n", n, c, f, c / f, kb * 1024 / n, kb * 1024 / size, size / 1e6
  }'
done

# The least-squares slope of log(time) over log(players).
awk '{
  n[NR] = $1; x[NR] = log($1); y[NR] = log($2); mx += x[NR]; my += y[NR]
  if ($1 == 1000000) { ratio = $2 / $3; rss = $4 * 1024 / $5 }
}
END {
  mx /= NR; my /= NR
  for (i = 1; i <= NR; i++) { sxy += (x[i] - mx) * (y[i] - my); sxx += (x[i] - mx) * (x[i] - mx) }
  e = sxy / sxx
  printf "  1,000,000 players: combining %.2fx the floor (goal <= 4x: %s); peak memory %.2fx the list'"'"'s file (goal < 3x: %s)\n",
         ratio, ratio <= 4 ? "PASS" : "FAIL", rss, rss < 3 ? "PASS" : "FAIL"
  printf "  growth from 100,000 to 3,000,000 players: time ~ n^%.3f (goal <= 1.05: %s)\n", e, e <= 1.05 ? "PASS" : "FAIL"
}' "$work/rows"
exit 0
