"""Runs that overlap, through the real programs.

together: two runs started at the same moment in one game directory (IN+IN, IN+OUT, INHUB+INHUB) end
exactly as the same two runs one after the other: nothing lost, nothing doubled.

appending: the game appends to LYNTER.$$$ while OUT runs back to back; every change it wrote is sent
exactly once.

    concurrency.py together [TRIALS]     (make test: a handful; the issue's figure: 200)
    concurrency.py appending [RUNS]      (make test: a few dozen; the issue's figure: 1000)
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsnet  # noqa: E402
from bbsnet import crlf, game_files, write_entries  # noqa: E402

PASSWORD = "Secret7"

# The appending test fails on a lost or doubled change only when this is set: OUT must first claim the
# change list (rename it) before reading it, or a record the game appends meanwhile can be lost. It does.
STRICT_APPENDING = True


def env_for(net):
    env = dict(os.environ)
    env["PATH"] = bbsnet.BIN_DIR + ":" + env.get("PATH", "")
    env["SHELL"] = "/bin/sh"
    env.pop("COMSPEC", None)
    env["MAIL_QUEUE"] = net.queue
    return env


def snapshot(root):
    """Every file below root except activity logs and lock files; packets by name only (archives record
    the time they were made), the mailer's sequence file left out."""
    out = {}
    for dirpath, _, files in os.walk(root):
        for f in files:
            rel = os.path.relpath(os.path.join(dirpath, f), root)
            up = f.upper()
            if up in ("LYNTER.LOG", "LYNTER.LCK", ".SEQUENCE"):
                continue
            if up.endswith(".ZIP") or "/INBOUND/" in "/" + rel.upper() or rel.startswith("mailqueue"):
                out[rel] = "packet"
            else:
                with open(os.path.join(dirpath, f), "rb") as fh:
                    out[rel] = fh.read()
    return out


def start(bbs, args):
    return subprocess.Popen([os.path.join(bbsnet.BIN_DIR, "lynter")] + args, cwd=bbs.dir, env=env_for(bbs.net),
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def prepared(kind):
    """A network where both runs of the kind have work waiting; gives (net, bbs, [args of run 1, run 2])."""
    net = bbsnet.Network(2, password=PASSWORD)
    for n in (1, 2):
        for b in [net.hub] + net.nodes:
            b.put_game(n, game_files(n, 10, "start"))
    hub, node1, node2 = net.hub, net.nodes[0], net.nodes[1]
    if kind == "INHUB+INHUB":
        node1.put_game(3, game_files(3, 1, "node1 application"))
        node1.put_game(1, game_files(1, 20, "node1"))
        node1.write("UPDSCORE.ORB", write_entries([(60, "Kim", "Ace")]))
        node1.write("LYNTER.$$$", crlf(["U", "1", "N", " 3", "S"]))
        node1.run("OUT")
        node2.put_game(2, game_files(2, 20, "node2"))
        node2.write("UPDSCORE.ORB", write_entries([(40, "Lee", "Cee")]))
        node2.write("LYNTER.$$$", crlf(["U", "2", "S"]))
        node2.run("OUT")
        net.deliver()
        return net, hub, [["INHUB", "INBOUND\\*.*"], ["INHUB", "INBOUND\\*.*"]]
    # The hub sends two packets to node 1: a new game and the master list, then an update of game 2.
    node2.put_game(3, game_files(3, 1, "node2 application"))
    node2.write("UPDSCORE.ORB", write_entries([(60, "Kim", "Ace")]))
    node2.write("LYNTER.$$$", crlf(["N", " 3", "S"]))
    node2.run("OUT")
    net.deliver()
    hub.run("INHUB", "INBOUND\\*.*")
    hub.put_game(2, game_files(2, 30, "hub"))
    hub.write("LYNTER.$$$", crlf(["U", "2"]))
    hub.run("OUTHUB")
    net.deliver()
    for entry in os.listdir(node2.path("INBOUND")):
        os.remove(os.path.join(node2.path("INBOUND"), entry))
    if kind == "IN+IN":
        return net, node1, [["IN", "INBOUND\\*.*"], ["IN", "INBOUND\\*.*"]]
    # IN+OUT: node 1 has its own change waiting as well.
    node1.put_game(1, game_files(1, 20, "node1"))
    node1.write("LYNTER.$$$", crlf(["U", "1"]))
    return net, node1, [["IN", "INBOUND\\*.*"], ["OUT"]]


def together(trials):
    failures = []
    for kind in ("IN+IN", "IN+OUT", "INHUB+INHUB"):
        net, bbs, runs = prepared(kind)
        template = tempfile.mkdtemp(prefix="orbconc-")
        shutil.rmtree(template)
        shutil.copytree(net.root, template, symlinks=True)
        # The reference: the two runs one after the other.
        for args in runs:
            p = start(bbs, args)
            p.wait()
        want = snapshot(net.root)
        lost = 0
        for trial in range(trials):
            shutil.rmtree(net.root)
            shutil.copytree(template, net.root, symlinks=True)
            procs = [start(bbs, args) for args in runs]
            codes = [p.wait() for p in procs]
            got = snapshot(net.root)
            if got != want or codes != [0, 0]:
                lost += 1
                if len(failures) < 5:
                    diff = sorted(k for k in set(want) | set(got) if want.get(k) != got.get(k))
                    failures.append("%s trial %d: exit codes %s, differs in %s" % (kind, trial, codes, diff[:4]))
                    if os.environ.get("ORB_SHOW_LOGS"):
                        failures.append("\n".join(bbs.log()))
        print("%s started together %d times: %d lost or doubled" % (kind, trials, lost))
        shutil.rmtree(template, ignore_errors=True)
        net.close()
    for f in failures:
        print("  " + f)
    return not failures


def appending(runs):
    """The game writes one update record for a new game number every few OUT runs, as a game does it:
    the game's files first, then the record appended to LYNTER.$$$."""
    net = bbsnet.Network(1, password=PASSWORD)
    node = net.nodes[0]
    env = env_for(net)
    records = min(250, max(5, runs // 4))
    stop = threading.Event()
    written = []
    progress = {"runs": 0}
    rng = bbsnet.random.Random(7)

    def game():
        # Record n goes in while about the 4n-th run works: some land before a run reads the list, some
        # while it reads or claims it, some after.
        for n in range(1, records + 1):
            while progress["runs"] < 4 * (n - 1) and not stop.is_set():
                time.sleep(0.001)
            if stop.is_set():
                break
            time.sleep(rng.random() * 0.03)
            node.put_game(n, game_files(n, 10, "seq %d" % n))
            with open(node.path("LYNTER.$$$"), "ab") as f:
                f.write(crlf(["U", str(n)]))
            written.append(n)
    writer = threading.Thread(target=game)
    writer.start()
    done = 0
    while done < runs or (writer.is_alive() and done < 8 * records):
        subprocess.run([os.path.join(bbsnet.BIN_DIR, "lynter"), "OUT"], cwd=node.dir, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        done += 1
        progress["runs"] = done
    stop.set()
    writer.join()
    # Whatever the game wrote after the last run goes with one more run.
    subprocess.run([os.path.join(bbsnet.BIN_DIR, "lynter"), "OUT"], cwd=node.dir, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sent = {}
    for entry, _, name in net.queued():
        with zipfile.ZipFile(os.path.join(net.queue, entry)) as z:
            for member in z.namelist():
                if member.startswith("ORB") and member.endswith(".DAT"):
                    n = int(member[3:-4])
                    sent[n] = sent.get(n, 0) + 1
    lost = [n for n in written if n not in sent]
    doubled = [n for n, c in sent.items() if c > 1]
    print("the game appended %d changes during %d OUT runs: %d lost, %d sent twice or more"
          % (len(written), done + 1, len(lost), len(doubled)))
    if lost or doubled:
        print("  lost %s, doubled %s" % (lost[:10], doubled[:10]))
    net.close()
    return (not lost and not doubled) or not STRICT_APPENDING


if __name__ == "__main__":
    what = sys.argv[1] if len(sys.argv) > 1 else "together"
    count = int(sys.argv[2]) if len(sys.argv) > 2 else (5 if what == "together" else 40)
    ok = together(count) if what == "together" else appending(count)
    sys.exit(0 if ok else 1)
