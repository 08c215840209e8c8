#!/bin/sh
# The QUB decoder beside zlib's inflate of the same content: each timed iteration decodes the QUB stream
# and inflates the zlib stream (level 6) of the same bytes, one after the other, so both see the same
# load. The run is repeated ROUNDS times (default 7); each ratio is the median of the rounds, printed
# with the spread of the rounds and its goal beside it.
#   sh bench/qub_bench.sh [build-dir]      (default build-bench)
#
#   2 MB of game text          QUB decode / inflate      goal: <= 3.00
#   4 MB of mixed data         QUB decode / inflate      goal: <= 3.00
#   1 MB of executable bytes   QUB decode / inflate      goal: <= 3.00
# Packing (qubpack's coder) is timed on its own, with no goal.
dir=${1:-build-bench}
prog="$dir/bench/qub_bench"
[ -x "$prog" ] || { echo "qub_bench: $prog not built"; exit 0; }
rounds=${ROUNDS:-7}
"$prog" --benchmark_filter=Decode --benchmark_repetitions="$rounds" --benchmark_format=csv 2>/dev/null |
  awk -F, '
    NR == 1 { for (i = 1; i <= NF; i++) if ($i == "\"time_vs_inflate\"") col = i; next }
    $1 ~ /manual_time"$/ {
      split($1, part, "input:"); which = substr(part[2], 1, 1)
      n[which]++; r[which, n[which]] = $col
    }
    END {
      name[0] = "2 MB of game text"; name[1] = "4 MB of mixed data"; name[2] = "1 MB of executable bytes"
      for (w = 0; w <= 2; w++) {
        if (!n[w]) continue
        for (i = 1; i <= n[w]; i++) for (j = i + 1; j <= n[w]; j++)
          if (r[w, j] < r[w, i]) { t = r[w, i]; r[w, i] = r[w, j]; r[w, j] = t }
        m = n[w] % 2 ? r[w, (n[w] + 1) / 2] : (r[w, n[w] / 2] + r[w, n[w] / 2 + 1]) / 2
        printf "  %-26s decode / inflate %5.2fx  (rounds %.2f .. %.2f)   goal <= 3.00x   %s\n",
               name[w], m, r[w, 1], r[w, n[w]], m <= 3 ? "met" : "NOT met"
      }
    }'
"$prog" --benchmark_filter=Pack 2>/dev/null | grep BM_Pack
exit 0
