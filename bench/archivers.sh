#!/bin/sh
# Packing and unpacking a 20 MB mixed OUTFILES\ with pkzip/pkunzip beside Info-ZIP zip -P/unzip -P, on
# the same files in the same run. Reports the best of several rounds and the ratios.
#   sh bench/archivers.sh [build-dir]      (default build-bench)
dir=${1:-build-bench}
bin=$(cd "$dir/bin" 2>/dev/null && pwd) || { echo "archivers: no $dir/bin"; exit 0; }
for t in "$bin/pkzip" "$bin/pkunzip"; do [ -x "$t" ] || { echo "archivers: $t not built"; exit 0; }; done
for t in zip unzip python3; do command -v $t >/dev/null || { echo "archivers: $t not installed"; exit 0; }; done
rounds=${ROUNDS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work" || exit 1
mkdir OUTFILES

# 40 files of 500 000 bytes: words, random bytes, score-like records, and sparse binary.
python3 - <<'EOF'
import os, random
random.seed(7)
words = [''.join(random.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 9))) for _ in range(3000)]
for i in range(40):
    n = 500_000
    kind = i % 4
    if kind == 0:
        data = ' '.join(random.choice(words) for _ in range(n // 5)).encode()[:n]
    elif kind == 1:
        data = random.randbytes(n)
    elif kind == 2:
        data = b''.join(b'%5d %-17s %8d\r\n' % (j, random.choice(words).encode(), random.randint(0, 99999))
                        for j in range(n // 34 + 1))[:n]
    else:
        data = bytes(random.choice(b'ABCD\0\0\0\1') for _ in range(n))
    open('OUTFILES/F%02d.DAT' % i, 'wb').write(data)
EOF

now() { date +%s.%N; }
# keep <var> <start> <end>: sets var to the smaller of its value and end - start.
keep() {
  eval "old=\${$1}"
  eval "$1=$(awk -v s="$2" -v e="$3" -v o="$old" 'BEGIN { t = e - s; if (o != "" && o < t) t = o; printf "%.4f", t }')"
}
zip_pack() { zip -q -P Secret A.zip OUTFILES/*; }
pkzip_pack() { "$bin/pkzip" -A -SSecret B.ZIP 'OUTFILES\*.*'; }
unzip_unpack() { unzip -q -o -P Secret A.zip -d X1; }
pkunzip_unpack() { "$bin/pkunzip" -E -O -SSecret B.ZIP 'X2\'; }

# The tools take turns round by round, so both see the same load on the machine.
zp=""; pp=""; zu=""; pu=""
r=0
while [ $r -lt "$rounds" ]; do
  rm -rf A.zip B.ZIP X1 X2 && mkdir X1 X2
  s=$(now); zip_pack; keep zp "$s" "$(now)"
  s=$(now); pkzip_pack; keep pp "$s" "$(now)"
  s=$(now); unzip_unpack; keep zu "$s" "$(now)"
  s=$(now); pkunzip_unpack; keep pu "$s" "$(now)"
  r=$((r + 1))
done
for f in OUTFILES/*; do
  cmp -s "$f" "X1/$f" && cmp -s "$f" "X2/${f#OUTFILES/}" || echo "archivers: $f did not come back whole!"
done

size_in=$(cat OUTFILES/* | wc -c)
printf 'input            %d bytes in %d files, best of %d rounds\n' "$size_in" "$(ls OUTFILES | wc -l)" "$rounds"
printf 'zip -P           %.3f s  %d bytes\n' "$zp" "$(wc -c < A.zip)"
printf 'pkzip -A -S      %.3f s  %d bytes\n' "$pp" "$(wc -c < B.ZIP)"
printf 'unzip -P         %.3f s\n' "$zu"
printf 'pkunzip -E -O -S %.3f s\n' "$pu"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
printf 'pack ratio   pkzip/zip     %s\n' "$(ratio "$pp" "$zp")"
printf 'unpack ratio pkunzip/unzip %s\n' "$(ratio "$pu" "$zu")"
printf 'size ratio   pkzip/zip     %s\n' "$(ratio "$(wc -c < B.ZIP)" "$(wc -c < A.zip)")"
if awk -v a="$pp" -v b="$zp" 'BEGIN { exit !(a <= b) }'; then
  echo "pkzip is not slower than zip: PASS"
else
  echo "pkzip is slower than zip: FAIL"
fi
exit 0
