#!/bin/sh
# pkzip and pkunzip beside Info-ZIP's zip -P and unzip -P on the same files in the same run, taking turns
# round by round so that both see the same load. Each figure is the median of the rounds; each ratio is
# printed with its goal beside it.
#   sh bench/archivers.sh [build-dir]      (default build-bench; ROUNDS=n, default 7)
#
#   unpack, a 10-file packet         pkunzip -E -O -S / unzip -P           goal: <= 1.00
#   unpack, 1,000 small files        pkunzip -E -O -S / unzip -P           goal: <= 1.00
#   unpack, 20 MB of mixed files     pkunzip -E -O -S / unzip -P           goal: <= 1.00
#   the three again against unzip -P followed by sync -f of its target (unzip made durable)
#   start-up of pkunzip              20 starts: a one-member archive, nothing matches   goal: <= 1.50
#   start-up of pkzip                20 starts: nothing to add                          goal: <= 1.50
#   pack, 20 MB of mixed files       pkzip -A -S / zip -P                  goal: <= 1.00
# pkunzip makes what it wrote durable (docs/ARCHIVERS.md, "What is on disk when pkunzip ends") before it
# ends; unzip does not, so each unpacking is also compared with unzip followed by a sync of the file system
# it wrote to. Every unpacking starts in an empty target on a settled disk: the previous round's files are
# removed and everything written so far is synced before the clock starts, so that a sync pays for its
# own program's writes only, not for the other program's or for the removal of the last round's files.
dir=${1:-build-bench}
bin=$(cd "$dir/bin" 2>/dev/null && pwd) || { echo "archivers: no $dir/bin"; exit 0; }
for t in "$bin/pkzip" "$bin/pkunzip"; do [ -x "$t" ] || { echo "archivers: $t not built"; exit 0; }; done
for t in zip unzip python3; do command -v $t >/dev/null || { echo "archivers: $t not installed"; exit 0; }; done
rounds=${ROUNDS:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work" || exit 1
PW=Secret

# Three sets of files: a packet as a node sends it (games, a score update, the key), 1,000 small files,
# and 40 files of 500,000 bytes (words, random bytes, score-like records, sparse binary).
python3 - <<'EOF'
import os, random
random.seed(7)
words = [''.join(random.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 9))) for _ in range(3000)]
def text(n):
    return ' '.join(random.choice(words) for _ in range(n // 5)).encode()[:n]
os.makedirs('PACKET'); os.makedirs('SMALL'); os.makedirs('MIXED')
for g in (1, 2, 3):
    open('PACKET/ORB%02d.DAT' % g, 'wb').write(b''.join(b'game line %d %s\r\n' % (i, text(40)) for i in range(400)))
    open('PACKET/ORB%02d.LOG' % g, 'wb').write(text(6000))
    open('PACKET/ORB%02d.MSG' % g, 'wb').write(text(2500))
open('PACKET/IBBS.KEY', 'wb').write(b'Secret\r\n1:100/2\r\n1:100/1\r\n')
for i in range(1000):
    open('SMALL/F%04d.TXT' % i, 'wb').write(text(random.randint(100, 2000)))
for i in range(40):
    n = 500_000
    kind = i % 4
    if kind == 0:
        data = text(n)
    elif kind == 1:
        data = random.randbytes(n)
    elif kind == 2:
        data = b''.join(b'%5d %-17s %8d\r\n' % (j, random.choice(words).encode(), random.randint(0, 99999))
                        for j in range(n // 34 + 1))[:n]
    else:
        data = bytes(random.choice(b'ABCD\0\0\0\1') for _ in range(n))
    open('MIXED/F%02d.DAT' % i, 'wb').write(data)
EOF
echo x >ONE.TXT
for set in PACKET SMALL MIXED; do
  "$bin/pkzip" -A "-S$PW" "$set.ZIP" "$set\\*.*" >/dev/null || { echo "archivers: pkzip failed"; exit 0; }
done
"$bin/pkzip" -A "-S$PW" ONE.ZIP ONE.TXT >/dev/null

now() { date +%s.%N; }
# timed FILE COMMAND...: appends the seconds the command took to FILE.
timed() {
  f=$1; shift
  s=$(now); "$@" >/dev/null 2>&1; e=$(now)
  awk -v s="$s" -v e="$e" 'BEGIN { printf "%.6f\n", e - s }' >>"$f"
}
median() { sort -n "$1" | awk '{ v[NR] = $1 } END { printf "%.4f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

settle() { rm -rf OUT && mkdir OUT && sync; }
unzip_into() { unzip -qq -o -P "$PW" "$1" -d OUT; }
unzip_durable() { unzip -qq -o -P "$PW" "$1" -d OUT && sync -f OUT; }
pkunzip_into() { "$bin/pkunzip" -E -O "-S$PW" "$1" 'OUT\'; }
starts() { i=0; while [ $i -lt 20 ]; do "$@" >/dev/null 2>&1; i=$((i + 1)); done; }
# Start-up: each program opens the one-member archive, reads its directory, finds nothing that matches
# and ends (nothing written, so nothing synced); the packers find nothing to add.
unzip_start() { starts unzip -qq -o -P "$PW" ONE.ZIP NOTHERE.TXT -d OUT; }
pkunzip_start() { starts "$bin/pkunzip" -E -O "-S$PW" ONE.ZIP 'OUT\' NOTHERE.TXT; }
# (The archives' names differ in more than letter case: pkzip takes a name as DOS does.)
zip_start() { starts zip -q -P "$PW" ZSTART.zip NOTHERE.TXT; }
pkzip_start() { starts "$bin/pkzip" -A "-S$PW" PSTART.ZIP NOTHERE.TXT; }
zip_pack() { rm -f ZPACK.zip && zip -q -P "$PW" ZPACK.zip MIXED/*; }
pkzip_pack() { rm -f PPACK.ZIP && "$bin/pkzip" -A "-S$PW" PPACK.ZIP 'MIXED\*.*'; }

r=0
while [ $r -lt "$rounds" ]; do
  for set in PACKET SMALL MIXED; do
    settle; timed "unzip.$set" unzip_into "$set.ZIP"
    settle; timed "pkunzip.$set" pkunzip_into "$set.ZIP"
    settle; timed "unzipsync.$set" unzip_durable "$set.ZIP"
  done
  rm -rf OUT && mkdir OUT
  timed unzip.start unzip_start
  timed pkunzip.start pkunzip_start
  timed zip.start zip_start
  timed pkzip.start pkzip_start
  timed zip.pack zip_pack
  timed pkzip.pack pkzip_pack
  r=$((r + 1))
done

# Both unpackers give back every file whole.
for set in PACKET SMALL MIXED; do
  settle; pkunzip_into "$set.ZIP"
  for f in "$set"/*; do cmp -s "$f" "OUT/${f#$set/}" || echo "archivers: pkunzip did not give back $f whole!"; done
  settle; unzip_into "$set.ZIP"
  for f in "$set"/*; do cmp -s "$f" "OUT/${f#$set/}" || echo "archivers: unzip did not give back $f whole!"; done
done

line() {  # what, ours, theirs, goal: the medians, their ratio, and the spread of the rounds' own ratios
  spread=$(paste "$2" "$3" | awk '{ print $1 / $2 }' | sort -n | awk '{ v[NR] = $1 } END { printf "%.2f-%.2f", v[1], v[NR] }')
  awk -v w="$1" -v a="$(median "$2")" -v b="$(median "$3")" -v g="$4" -v sp="$spread" 'BEGIN {
    printf "%-34s %8.4f s %8.4f s   ratio %5.2f (rounds %s)   goal <= %.2f   %s\n", w, a, b, a / b, sp, g, a / b <= g ? "met" : "NOT met" }'
}
printf '%d rounds, medians; kit first, Info-ZIP second; in brackets the lowest and highest ratio of a round\n' "$rounds"
line "unpack, a 10-file packet" pkunzip.PACKET unzip.PACKET 1.00
line "  the same, unzip made durable" pkunzip.PACKET unzipsync.PACKET 1.00
line "unpack, 1,000 small files" pkunzip.SMALL unzip.SMALL 1.00
line "  the same, unzip made durable" pkunzip.SMALL unzipsync.SMALL 1.00
line "unpack, 20 MB of mixed files" pkunzip.MIXED unzip.MIXED 1.00
line "  the same, unzip made durable" pkunzip.MIXED unzipsync.MIXED 1.00
line "start-up of pkunzip (20 starts)" pkunzip.start unzip.start 1.50
line "start-up of pkzip (20 starts)" pkzip.start zip.start 1.50
line "pack, 20 MB of mixed files" pkzip.pack zip.pack 1.00
printf 'size of the 20 MB archive: pkzip %d bytes, zip %d bytes\n' "$(wc -c <PPACK.ZIP)" "$(wc -c <ZPACK.zip)"
exit 0
