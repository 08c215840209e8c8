#!/bin/sh
# lynter STATUS (with and without the web pages) on a big hub: 255 games, 100,000 players, a 50 MB
# activity log of an INHUB every 5 minutes and an OUTHUB every 30, 59 nodes of ROUTE.CFG of which 9 have gone silent; beside the
# same hub with a 1 MB log, and beside the big hub with every node heard. The log is read from its end,
# and a silent node stops the reading a month back, so all take about as long.
#     bench/status.sh [BUILD_DIR]     (make bench runs it)
set -eu
bin=$(cd "${1:-build-bench}/bin" && pwd)
dir=$(mktemp -d /tmp/orbstatus.XXXXXX)
trap 'rm -rf "$dir"' EXIT
python3 - "$dir" <<'PY'
import datetime, os, sys
root = sys.argv[1]
def crlf(lines): return "".join(l + "\r\n" for l in lines).encode("latin-1")
def stamp(t): return t.strftime("%a %b ") + "%d, %d %d:%02d %s" % (t.day, t.year, (t.hour + 11) % 12 + 1, t.minute,
                                                                  "am" if t.hour < 12 else "pm")
now = datetime.datetime.now().replace(second=0, microsecond=0)
for name, log_mb, heard in (("big", 50, 50), ("small", 1, 50), ("big-all-heard", 50, 59)):
    d = os.path.join(root, name); os.makedirs(os.path.join(d, "INBOUND"))
    w = lambda n, b: open(os.path.join(d, n), "wb").write(b)
    w("IBBS.CFG", crlf(["1:100/1", "HUB", "INBOUND", "pw", "LYNTER.LOG", "1:100/1"]))
    w("ROUTE.CFG", crlf(["1:100/%d ; TONODE%d" % (i + 1, i) for i in range(1, 60)]))
    for n in range(1, 256):
        w("ORB%02d.DAT" % n, crlf(["state %d" % i for i in range(133)] + [str(n)]))
        w("ORB%02d.LOG" % n, b"log\r\n"); w("ORB%02d.MSG" % n, b"msg\r\n")
    w("WINNERS.ORB", crlf([x for i in range(100000) for x in (str(900000 - i), "Player%d" % i, "BBS %d" % (i % 60))]))
    runs, size, k = [], 0, 0
    while size < log_mb * 1024 * 1024:  # newest first, one node's packet per run
        t = now - datetime.timedelta(minutes=5 * k)
        node = k % heard + 2
        run = crlf(["LYNTER INHUB started " + stamp(t), "Getting inbound packet INBOUND\\NODE%d.0" % node,
                    " Valid Key. Packet from 1:100/%d. Deleting INBOUND\\NODE%d.0" % (node, node),
                    "Importing updated game %d. Copying to outfiles dir." % (k % 255 + 1),
                    "Finished getting inbound packet INBOUND\\NODE%d.0" % node,
                    "LYNTER INHUB completed " + stamp(t), ""]
                   + (["LYNTER OUTHUB started " + stamp(t), " Copying game 1 to outfiles dir.",
                       "LYNTER OUTHUB completed " + stamp(t), ""] if k % 6 == 0 else []))
        runs.append(run); size += len(run); k += 1
    w("LYNTER.LOG", b"".join(reversed(runs)))
PY
for hub in big small big-all-heard; do
  read_part=$(cd "$dir/$hub" && "$bin/lynter" STATUS --json | python3 -c \
    'import json, sys; l = json.load(sys.stdin)["log"]; print("%d of %d KB of the log read" % (l["bytes_read"] // 1024, l["size"] // 1024))')
  echo "$hub hub: $read_part"
  for args in "STATUS" "STATUS --json" "STATUS --html $dir/web-$hub"; do
    start=$(date +%s%N)
    (cd "$dir/$hub" && "$bin/lynter" $args >/dev/null)
    end=$(date +%s%N)
    echo "  lynter $args: $(( (end - start) / 1000000 )) ms"
  done
done
