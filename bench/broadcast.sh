#!/bin/sh
# A hub's broadcast of a 100,000-player score list: lynter OUTHUB with a score update of its own (the list
# is combined, then sent) to 20 nodes beside the same to 1 node, run by turns in the same rounds. The
# goal: 20 nodes cost under 1.5 times one node (OUTFILES is deflated once per broadcast, whatever the
# number of nodes).      bench/broadcast.sh [BUILD_DIR]     (make bench runs it)
set -eu
bin=$(cd "${1:-build-bench}/bin" 2>/dev/null && pwd) || { echo "broadcast: no ${1:-build-bench}/bin"; exit 0; }
for t in lynter pkzip lau; do [ -x "$bin/$t" ] || { echo "broadcast: $bin/$t not built"; exit 0; }; done
here=$(cd "$(dirname "$0")/.." && pwd)
rounds=${ROUNDS:-5}
dir=$(mktemp -d /tmp/orbbroadcast.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$dir"' EXIT INT TERM
python3 - "$dir" "$here/tests/network" <<'PY'
import os, sys
root, net = sys.argv[1], sys.argv[2]
sys.path.insert(0, net)
from bbsnet import crlf, orb_cfg
for name, nodes in (("many", 20), ("one", 1)):
    d = os.path.join(root, name); os.makedirs(os.path.join(d, "INBOUND"))
    w = lambda n, b: open(os.path.join(d, n), "wb").write(b)
    w("ORB.CFG", orb_cfg(winning_score=65535))
    w("IBBS.CFG", crlf(["1:100/1", "HUB", "INBOUND", "Secret7", "LYNTER.LOG", "1:100/1"]))
    w("ROUTE.CFG", crlf(["1:100/%d ; TONODE%02d" % (i + 1, i) for i in range(1, nodes + 1)]))
    w("IBBSMOVE.BAT", b'rm -f "OUTZIP/${1##*\\\\}"\n')
    w("MASTER.ORB", crlf([x for i in range(100000)
                          for x in (str(60000 - i // 2), "Player%06d" % i, "BBS %d" % (i % 60))]))
PY
now() { date +%s%N; }
times_many=""; times_one=""; ratios=""; handovers=""
r=0
while [ "$r" -lt "$rounds" ]; do
  for hub in many one; do
    d="$dir/$hub"
    cp "$d/MASTER.ORB" "$d/WINNERS.ORB"
    printf '25\r\nPlayer000007\r\nBBS 7\r\n' > "$d/UPDSCORE.ORB"
    printf 'S\r\n' > "$d/LYNTER.\$\$\$"
    s=$(now)
    (cd "$d" && PATH="$bin:$PATH" SHELL=/bin/sh "$bin/lynter" OUTHUB >/dev/null)
    t=$(( ($(now) - s) / 1000000 ))
    if [ "$hub" = many ]; then times_many="$times_many $t"; tm=$t; else times_one="$times_one $t"; to=$t; fi
    grep -q "Error" "$d/LYNTER.LOG" && { echo "broadcast: the run logged an error:"; grep Error "$d/LYNTER.LOG"; exit 1; }
  done
  ratios="$ratios $(awk -v a="$tm" -v b="$to" 'BEGIN { printf "%.3f", a / b }')"
  # The 19 hand-overs the 20 nodes need more than the one node, alone: IBBSMOVE.BAT started by the shell
  # for each (its rm finds nothing), the part of the difference that no packing can take away.
  s=$(now)
  n=1
  while [ "$n" -lt 20 ]; do (cd "$dir/many" && /bin/sh IBBSMOVE.BAT 'C:\X\OUTZIP\NONE.ZIP' 1:100/2); n=$((n + 1)); done
  handovers="$handovers $(( ($(now) - s) / 1000000 ))"
  r=$((r + 1))
done
# Medians of the rounds; the ratio's spread is that of the rounds' own ratios (each round runs both sides).
median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
lowest() { printf '%s\n' $1 | sort -n | head -1; }
highest() { printf '%s\n' $1 | sort -n | tail -1; }
echo "OUTHUB, 100,000-player list: 20 nodes $(median "$times_many") ms, 1 node $(median "$times_one") ms (medians of $rounds rounds)"
awk -v m="$(median "$ratios")" -v lo="$(lowest "$ratios")" -v hi="$(highest "$ratios")" \
  'BEGIN { printf "  20 nodes / 1 node: %.2fx (rounds %.2f-%.2fx; goal: under 1.5x)\n", m, lo, hi }'
awk -v a="$(median "$times_many")" -v b="$(median "$times_one")" -v h="$(median "$handovers")" \
  'BEGIN { printf "  of the %d ms the 19 more nodes add, their IBBSMOVE.BAT runs alone take %d ms; the rest is %.1f ms a node\n", a - b, h, (a - b - h) / 19 }'
