#!/bin/sh
# lynter STATUS (with and without the web pages) on a big hub: 255 games, 100,000 players, a 50 MB
# activity log, beside the same hub with a 1 MB log. The log is read from its end, so the two take
# about as long.      bench/status.sh [BUILD_DIR]     (make bench runs it)
set -eu
bin=$(cd "${1:-build-bench}/bin" && pwd)
dir=$(mktemp -d /tmp/orbstatus.XXXXXX)
trap 'rm -rf "$dir"' EXIT
python3 - "$dir" <<'PY'
import os, sys
root = sys.argv[1]
def crlf(lines): return "".join(l + "\r\n" for l in lines).encode("latin-1")
for name, log_mb in (("big", 50), ("small", 1)):
    d = os.path.join(root, name); os.makedirs(os.path.join(d, "INBOUND"))
    w = lambda n, b: open(os.path.join(d, n), "wb").write(b)
    w("IBBS.CFG", crlf(["1:100/1", "HUB", "INBOUND", "pw", "LYNTER.LOG", "1:100/1"]))
    w("ROUTE.CFG", crlf(["1:100/%d ; TONODE%d" % (i + 2, i) for i in range(1, 60)]))
    for n in range(1, 256):
        w("ORB%02d.DAT" % n, crlf(["state %d" % i for i in range(133)] + [str(n)]))
        w("ORB%02d.LOG" % n, b"log\r\n"); w("ORB%02d.MSG" % n, b"msg\r\n")
    w("WINNERS.ORB", crlf([x for i in range(100000) for x in (str(900000 - i), "Player%d" % i, "BBS %d" % (i % 60))]))
    run = crlf(["LYNTER INHUB started Mon Dec 21, 2026 1:30 pm", "Getting inbound packet INBOUND\\NODE1.0",
                " Valid Key. Packet from 1:100/3. Deleting INBOUND\\NODE1.0", "Importing updated game 1. Copying to outfiles dir.",
                "LYNTER INHUB completed Mon Dec 21, 2026 1:31 pm", ""])
    w("LYNTER.LOG", run * (log_mb * 1024 * 1024 // len(run)))
PY
for hub in big small; do
  for args in "STATUS" "STATUS --json" "STATUS --html $dir/web-$hub"; do
    start=$(date +%s%N)
    (cd "$dir/$hub" && "$bin/lynter" $args >/dev/null)
    end=$(date +%s%N)
    echo "$hub hub ($( [ $hub = big ] && echo 50 || echo 1 ) MB log): lynter $args: $(( (end - start) / 1000000 )) ms"
  done
done
