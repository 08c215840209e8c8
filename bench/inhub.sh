#!/bin/sh
# The hub taking in waiting packets (lynter INHUB), against the floor of the same work done by the
# archivers alone: one pkunzip of each packet and one pkzip of what it brought. Every figure is measured
# in this run, side by side: each round runs the two sides one after the other, and the ratio is given as
# the median of the rounds with their lowest and highest.
#   sh bench/inhub.sh [build-dir] [rounds]      (default build-bench, 3 rounds)
#
#   255 packets, 2 nodes      time per packet against the floor          goal: within 3x
#   20 packets, 20 nodes      time per packet against the floor          goal: within 3x
#                             and what each node beyond two adds to a packet (the same run with 2 nodes):
#                             its key, its record in LYNTER.SND and its hand-over to IBBSMOVE.BAT, a shell
#                             and mv (the mailer's part)
#   with the mailer's part    both runs also against the floor plus IBBSMOVE.BAT run alone for every packet
#                             the hub hands on (one per node and packet taken in: the sysop's batch file,
#                             which the run cannot do without)                     goal: within 3x
#   20,000-entry parent       the 20-packet run with 20,000 other entries beside the game directory,
#                             against the same run beside none           goal: under 1.10x
#   metadata calls            stat, directory reads and opens per packet, children included (strace -f),
#                             and of them lynter's own, the archivers' and IBBSMOVE.BAT's    goal: under 500
dir=${1:-build-bench}
rounds=${2:-3}
bin=$(cd "$dir/bin" 2>/dev/null && pwd) || { echo "inhub: no $dir/bin"; exit 0; }
for t in lynter pkzip pkunzip; do [ -x "$bin/$t" ] || { echo "inhub: $bin/$t not built"; exit 0; }; done
export PATH="$bin:$PATH"
export SHELL=/bin/sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
PASSWORD=Orbit7

crlf() { printf '%s\r\n' "$@"; }
now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }

# The sample ORB.CFG of examples/ with a winning score (line 35) no packet reaches.
examples=$(cd "$(dirname "$0")/../examples" && pwd)
write_orbcfg() {
  awk 'NR == 35 { printf "65535\r\n"; next } { print }' "$examples/ORB.CFG" >"$1/ORB.CFG"
}

# A game: line 134 of ORBnn.DAT holds its age.
write_game() {
  awk -v n="$2" -v age="$3" 'BEGIN {
    for (i = 1; i <= 133; i++) printf "game %s state line %d with some text\r\n", n, i
    printf "%d\r\nlast move\r\n", age }' >"$1/ORB$2.DAT"
  crlf "Game $2 log at age $3" >"$1/ORB$2.LOG"
  crlf "Game $2 messages at age $3" >"$1/ORB$2.MSG"
}

# make_packets COUNT DIR: packets PKTnnn.ZIP from node 1:100/2, each with its key, one game of five that
# moved on (a strictly higher age each time) and a score update of three players.
make_packets() {
  mkdir -p "$2" "$work/src"
  p=1
  while [ "$p" -le "$1" ]; do
    rm -f "$work/src"/*
    crlf "$PASSWORD" "1:100/2" "1:100/1" >"$work/src/IBBS.KEY"
    write_game "$work/src" "0$((p % 5 + 1))" $((100 + p))
    crlf $((p % 50)) "Player $((p % 97))" "Node Two BBS" 7 "Kim" "Node Two BBS" 3 "Bo $p" "Harbour" \
      >"$work/src/SCORE01.ORB"
    name=$(printf 'PKT%03d.ZIP' "$p")
    (cd "$work/src" && pkzip -A "-S$PASSWORD" "$2/$name" '*.*' >/dev/null) || { echo "inhub: pkzip failed"; exit 1; }
    p=$((p + 1))
  done
}

# make_hub DIR NODES: a hub game directory with five games, a score list and NODES nodes.
make_hub() {
  rm -rf "$1" && mkdir -p "$1/INBOUND" "$1/SENT"
  write_orbcfg "$1"
  crlf "1:100/1" "HUB" "INBOUND" "$PASSWORD" "LYNTER.LOG" "1:100/1" >"$1/IBBS.CFG"
  {
    crlf "; nodes"
    k=1; while [ $k -le "$2" ]; do crlf "1:100/$((k + 1)) ; TONODE$k"; k=$((k + 1)); done
  } >"$1/ROUTE.CFG"
  # The mailer's part: the packet per_node on (each node's packet replaces the one sent before).
  printf '#!/bin/sh\nexec mv "OUTZIP/${1##*\\\\}" SENT/\n' >"$1/IBBSMOVE.BAT"
  chmod 755 "$1/IBBSMOVE.BAT"
  for g in 01 02 03 04 05; do write_game "$1" "$g" 50; done
  crlf 900 "Zed" "Orion Outpost" 400 "Amy" "Blue Moon BBS" >"$1/WINNERS.ORB"
}

# inhub HUB NODES PACKETS: seconds for one INHUB run over the packets, in a hub made anew (a hub that took
# a packet in once refuses the same bytes again).
inhub() {
  make_hub "$1" "$2"
  rm -rf "$1/INBOUND" && cp -r "$3" "$1/INBOUND"
  # The parent directory was changed a moment ago (the hub made anew); a sysop's was not.
  sleep 0.2
  s=$(now)
  (cd "$1" && lynter INHUB 'INBOUND\*.*' >/dev/null 2>&1)
  e=$(now)
  left=$(ls "$1/INBOUND" | wc -l)
  [ "$left" -eq 0 ] || echo "inhub: $left packets were left in INBOUND!" >&2
  calc "$e - $s"
}

# floor PACKETS: seconds for a pkunzip of each packet and a pkzip of what it brought.
floor() {
  s=$(now)
  for f in "$1"/*.ZIP; do
    rm -rf "$work/x" "$work/y.ZIP" && mkdir "$work/x"
    pkunzip -E -O "-S$PASSWORD" "$f" "$work/x/" >/dev/null
    (cd "$work/x" && pkzip -A "-S$PASSWORD" "$work/y.ZIP" '*.*' >/dev/null)
  done
  e=$(now)
  calc "$e - $s"
}

# handons PACKETS NODES: seconds for the mailer's part alone, as INHUB starts it for each packet it
# hands on (every node of ROUTE.CFG gets one per packet taken in): IBBSMOVE.BAT, a shell and mv.
handons() {
  make_hub "$work/mailer" "$2"
  mkdir -p "$work/mailer/OUTZIP"
  count=$(ls "$1" | wc -l)
  s=$(now)
  (cd "$work/mailer" && p=1 && while [ $p -le "$count" ]; do
     k=1; while [ $k -le "$2" ]; do
       : >"OUTZIP/TONODE$k.ZIP"
       /bin/sh IBBSMOVE.BAT "C:\\HUB\\OUTZIP\\TONODE$k.ZIP" "1:100/$((k + 1))"
       k=$((k + 1))
     done
     p=$((p + 1))
   done)
  e=$(now)
  calc "$e - $s"
}

verdict() { awk -v v="$1" -v g="$2" 'BEGIN { print (v <= g ? "PASS" : "FAIL") }'; }
# spread VALUES...: "median (lowest-highest)"; median: the median alone.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "(%.2f-%.2f)", v[1], v[NR] }'; }

make_packets 255 "$work/p255"
make_packets 20 "$work/p20"
mkdir -p "$work/empty" "$work/crowded"
i=0
while [ $i -lt 20000 ]; do
  : >"$work/crowded/$(printf 'F%05d.TXT' $i)"
  i=$((i + 1))
done

echo "INHUB against a pkunzip + pkzip floor of the same packets (median of $rounds rounds, lowest-highest)"
ratios=""; per=""; floors=""; with_mailer=""
round=1
while [ $round -le "$rounds" ]; do
  t=$(inhub "$work/empty/hub" 2 "$work/p255")
  f=$(floor "$work/p255")
  m=$(handons "$work/p255" 2)
  ratios="$ratios $(calc "$t / $f")"; per="$per $(calc "$t * 1000 / 255")"; floors="$floors $(calc "$f * 1000 / 255")"
  with_mailer="$with_mailer $(calc "$t / ($f + $m)")"
  round=$((round + 1))
done
r=$(median $ratios)
printf '  255 packets,  2 nodes: %.2f ms per packet, floor %.2f ms: %sx %s (goal <= 3x: %s)\n' \
  "$(median $per)" "$(median $floors)" "$r" "$(spread $ratios)" "$(verdict "$r" 3)"
r=$(median $with_mailer)
printf '     against the floor with the mailer'"'"'s part (IBBSMOVE.BAT run alone for each packet it hands on, 2 per packet taken in): %sx %s (goal <= 3x: %s)\n' \
  "$r" "$(spread $with_mailer)" "$(verdict "$r" 3)"

ratios=""; per=""; floors=""; crowd=""; per_node=""; with_mailer=""; mailer_per_node=""
round=1
while [ $round -le "$rounds" ]; do
  a=$(inhub "$work/empty/hub" 20 "$work/p20")
  b=$(inhub "$work/crowded/hub" 20 "$work/p20")
  c=$(inhub "$work/empty/hub" 2 "$work/p20")
  f=$(floor "$work/p20")
  m=$(handons "$work/p20" 20)
  ratios="$ratios $(calc "$a / $f")"; per="$per $(calc "$a * 1000 / 20")"; floors="$floors $(calc "$f * 1000 / 20")"
  crowd="$crowd $(calc "$b / $a")"; per_node="$per_node $(calc "($a - $c) / 18 / $f")"
  with_mailer="$with_mailer $(calc "$a / ($f + $m)")"; mailer_per_node="$mailer_per_node $(calc "$m / 20 / 20 / ($f / 20)")"
  round=$((round + 1))
done
r=$(median $ratios)
printf '   20 packets, 20 nodes: %.2f ms per packet, floor %.2f ms: %sx %s (goal <= 3x: %s)\n' \
  "$(median $per)" "$(median $floors)" "$r" "$(spread $ratios)" "$(verdict "$r" 3)"
r=$(median $with_mailer)
printf '     against the floor with the mailer'"'"'s part (IBBSMOVE.BAT run alone for each packet it hands on, 20 per packet taken in): %sx %s (goal <= 3x: %s)\n' \
  "$r" "$(spread $with_mailer)" "$(verdict "$r" 3)"
printf '     the mailer'"'"'s part alone costs %sx the floor per node and packet %s\n' "$(median $mailer_per_node)" "$(spread $mailer_per_node)"
printf '     each node beyond two adds %sx the floor to a packet %s\n' "$(median $per_node)" "$(spread $per_node)"
r=$(median $crowd)
printf '   20,000 other entries beside the game directory: %sx the run beside none %s (goal <= 1.10x: %s)\n' \
  "$r" "$(spread $crowd)" "$(verdict "$r" 1.10)"

if command -v strace >/dev/null; then
  make_hub "$work/crowded/hub" 2
  rm -rf "$work/crowded/hub/INBOUND" && cp -r "$work/p20" "$work/crowded/hub/INBOUND"
  (cd "$work/crowded/hub" && strace -f -o "$work/strace.txt" \
    -e trace=newfstatat,fstatat64,stat,lstat,fstat,statx,getdents64,getdents,openat,open,access,faccessat,faccessat2,readlink,readlinkat,getcwd,execve \
    lynter INHUB 'INBOUND\*.*' >/dev/null 2>&1)
  # Each call counted once, for the program the process was running then (IBBSMOVE.BAT's shell execs mv).
  awk -v packets=20 '
    # Lines of a process or thread ending ("+++") or of a signal ("---") are no calls.
    { pid = $1; call = $2; sub(/\(.*/, "", call); if (call == "<..." || call == "+++" || call == "---") next }
    call == "execve" && / = 0$/ { split($0, q, "\""); p = q[2]; sub(/.*\//, "", p); prog[pid] = p; next }
    call == "execve" { next }
    { p = (pid in prog) ? prog[pid] : "lynter"; if (first == "") first = pid
      if (pid == first) p = "lynter"
      who = (p == "lynter") ? "lynter" : (p == "pkzip" || p == "pkunzip") ? "archivers" : "IBBSMOVE.BAT"
      n[who]++; total++ }
    END {
      r = total / packets
      printf "   metadata calls per packet (20 packets, 2 nodes, children included): %.0f (goal < 500: %s)\n", r, (r < 500 ? "PASS" : "FAIL")
      printf "     lynter %.0f, the archivers %.0f, IBBSMOVE.BAT (shell and mv) %.0f\n", n["lynter"] / packets, n["archivers"] / packets, n["IBBSMOVE.BAT"] / packets
    }' "$work/strace.txt"
else
  echo "   metadata calls: strace not installed"
fi
exit 0
