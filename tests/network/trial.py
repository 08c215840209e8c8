"""A new sysop's network, set up as the README says and left to itself: a hub and two nodes, each a
game directory of the BBS's user with a binkd of the mailer's user, configured from examples/, and the
README's crontab lines run by cron-like loops. The game plays five rounds; after each, every BBS must
hold the newest copy of every game and the same master score list, with nothing left in transit, and
no run may fail or write to standard error (what cron would mail). A round that does not converge is
reported as a silent stop when no run said anything.

TwoUsers, as root: the BBS's user and the mailer's user are two throwaway user ids sharing the mailer's
group, as on Debian (binkd as ftn, writing what it receives with mode 0644). OneUser: both are one user,
a throwaway user id as root, else the user of the test. No run is ever root's.

    python3 tests/network/trial.py [OneUser|TwoUsers]     (ORB_BIN_DIR names the programs' directory)
"""

import os
import re
import shutil
import sys
import tempfile
import threading
import time
import unittest
import pwd
import grp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsnet  # noqa: E402
from bbsnet import crlf, free_id, game_files, read_entries, split_crlf, write_entries  # noqa: E402
from mailer import BINKD, Mailer, free_port  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
EXAMPLES = os.path.join(SOURCE, "examples")
ROUNDS = 5
ROUND_SECONDS = 30
# One minute of the crontab is this many seconds of the loops.
MINUTE = 0.1


def readme_crontab():
    """The README's crontab: its variables, and the command lines of the node and of the hub with the
    minutes between runs."""
    with open(os.path.join(SOURCE, "README.md")) as f:
        text = f.read()
    block = text[text.index("    SHELL=/bin/sh\n"):]
    block = block[:block.index("\n\n")]
    env, lines, role = {}, {"node": [], "hub": []}, None
    for line in block.split("\n"):
        line = line.strip()
        m = re.match(r"^([A-Z_]+)=(.*)$", line)
        if m:
            env[m.group(1)] = m.group(2)
        elif line.startswith("# a node"):
            role = "node"
        elif line.startswith("# the hub"):
            role = "hub"
        else:
            m = re.match(r"^\*/(\d+) \* \* \* \*\s+(.*)$", line)
            assert m and role, "not a crontab line of the README: " + line
            lines[role].append((int(m.group(1)), m.group(2)))
    return env, lines


class Site:
    """One BBS: the game directory of the BBS's user and its binkd."""

    def __init__(self, root, name, address):
        self.name = name
        self.address = address
        self.dir = os.path.join(root, name, "orb")
        os.makedirs(self.dir)
        self.env = {}
        self.mailer = None

    # A game directory read as the network tests read theirs.
    path = bbsnet.BBS.path
    read = bbsnet.BBS.read
    games = bbsnet.BBS.games

    def in_transit(self):
        left = []
        for d in [self.path(w) for w in ("INFILES", "OUTFILES", "INZIP", "OUTZIP")] + [
                self.mailer.inbound, os.path.join(self.mailer.dir, "spool")]:
            if os.path.isdir(d):
                left += [os.path.join(d, n) for n in os.listdir(d) if not n.startswith(".")]
        return left


class Trial:
    two_users = False

    def setUp(self):
        self.assertTrue(os.path.exists(BINKD), "binkd is not installed")
        self.root = tempfile.mkdtemp(prefix="orbtrial-")
        if os.environ.get("KEEP_TEST_DIRS") != "1":
            self.addCleanup(shutil.rmtree, self.root, True)
        os.chmod(self.root, 0o755)
        # As root, the runs and the daemons change to throwaway user ids, never root's own.
        self.as_root = os.geteuid() == 0
        if self.two_users and not self.as_root:
            self.skipTest("two users need root")
        if self.as_root:
            self.ftn = free_id(61000)                                    # the mailer's user and group
            self.bbs = free_id(self.ftn + 1) if self.two_users else self.ftn  # the BBS's, in the mailer's group
        else:
            self.ftn = self.bbs = os.getuid()
        self.events = []   # (site, command, exit code, standard error) of every run that said something
        self.runs = 0
        self.lock = threading.Lock()
        self.stop = threading.Event()

    def chown(self, path, uid, gid):
        if self.as_root:
            os.chown(path, uid, gid)

    # -- set-up, as the README says ---------------------------------------------------------------
    def set_up_network(self):
        self.hub = Site(self.root, "hub", "1:100/1")
        self.nodes = [Site(self.root, "node1", "1:100/2"), Site(self.root, "node2", "1:100/3")]
        sites = [self.hub] + self.nodes
        ports = {s.name: free_port() for s in sites}
        for s in sites:
            spool = os.path.join(self.root, "binkd-" + s.name)
            peers = self.nodes if s is self.hub else [self.hub]
            s.mailer = Mailer(self.root, s, "hub" if s is self.hub else "node", ports[s.name],
                              [(p, ports[p.name]) for p in peers], inbound=os.path.join(spool, "inb"))
            os.makedirs(s.mailer.inbound)
            # install -d -o ftn -g ftn -m 2775 inb outb orbalon; -m 0750 inb-unsecure tmp
            for d, mode in (("", 0o755), ("inb", 0o2775), ("outb", 0o2775), ("spool", 0o2775),
                            ("inb-unsecure", 0o750), ("tmp", 0o750), ("log", 0o750)):
                p = os.path.join(spool, d)
                self.chown(p, self.ftn, self.ftn)
                os.chmod(p, mode)
            # The game directory: the game's ORB.CFG and the examples, edited.
            shutil.copy(os.path.join(EXAMPLES, "ORB.CFG"), s.path("ORB.CFG"))
            kind = "hub" if s is self.hub else "node"
            with open(os.path.join(EXAMPLES, kind, "IBBS.CFG"), "rb") as f:
                cfg = split_crlf(f.read())
            cfg[2] = s.mailer.inbound
            if s is not self.hub:
                cfg[1] = "NODE%s" % s.name[-1]
                cfg[5] = s.address
            with open(s.path("IBBS.CFG"), "wb") as f:
                f.write(crlf(cfg))
            if s is self.hub:
                shutil.copy(os.path.join(EXAMPLES, "hub", "ROUTE.CFG"), s.path("ROUTE.CFG"))
                shutil.copy(os.path.join(EXAMPLES, "LAU.ANS"), s.path("LAU.ANS"))
            os.chmod(s.path("IBBSMOVE.BAT"), 0o644)  # as installed: a batch file need not be executable
            for n in (1, 2, 3):
                self.put_game(s, n, game_files(n, 10, "start"))
            self.chown(os.path.dirname(s.dir), self.bbs, self.bbs)
            for top, dirs, files in os.walk(s.dir):
                self.chown(top, self.bbs, self.bbs)
                for f in files:
                    self.chown(os.path.join(top, f), self.bbs, self.bbs)
        for s in sites:
            self.addCleanup(s.mailer.stop)
            s.mailer.start((self.ftn, self.ftn, []) if self.as_root else None)

    # -- the game's part ------------------------------------------------------------------------
    def game_writes(self, site, name, data):
        """As the game writes: a whole file under its name (a temporary name first), the BBS's user's."""
        tmp = site.path(".game.tmp")
        with open(tmp, "wb") as f:
            f.write(data)
        self.chown(tmp, self.bbs, self.bbs)
        os.rename(tmp, site.path(name))

    def put_game(self, site, n, files):
        for ext, data in files.items():
            self.game_writes(site, bbsnet.game_name(n, ext), data)

    # -- cron -----------------------------------------------------------------------------------
    def cron_loop(self, site, entries, env):
        """Runs the site's crontab lines, each every `minutes` (scaled), until the test ends."""
        due = {i: 0.0 for i in range(len(entries))}
        start = time.time()
        while not self.stop.is_set():
            now = time.time() - start
            for i, (minutes, command) in enumerate(entries):
                if now >= due[i]:
                    due[i] = now + minutes * MINUTE
                    self.cron_run(site, command, env)
            self.stop.wait(0.05)

    def cron_run(self, site, command, env):
        import subprocess
        ids = {}
        if self.as_root:
            ids = dict(user=self.bbs, group=self.bbs, extra_groups=[self.ftn])
        r = subprocess.run(["/bin/sh", "-c", command], cwd=self.root, env=env, capture_output=True,
                           timeout=300, **ids)
        with self.lock:
            self.runs += 1
            if r.returncode != 0 or r.stderr:
                self.events.append((site.name, command, r.returncode, r.stderr.decode("latin-1")))

    def start_cron(self):
        variables, lines = readme_crontab()
        self.assertIn("lynter OUT", " ".join(c for _, c in lines["node"]))
        self.assertIn("lynter INHUB", " ".join(c for _, c in lines["hub"]))
        threads = []
        for s in [self.hub] + self.nodes:
            env = {"HOME": os.path.dirname(s.dir), "LOGNAME": "bbs"}
            env.update(variables)
            env["PATH"] = bbsnet.BIN_DIR + ":" + env["PATH"]  # installed into /usr/local/bin, here the build
            # The paths of this trial instead of Debian's: the crontab says where binkd.cfg and the spool are.
            env.update(s.env)
            for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
                if k in os.environ:
                    env[k] = os.environ[k]
            entries = []
            for minutes, command in lines["hub" if s is self.hub else "node"]:
                command = command.replace("/srv/bbs/orb", s.dir).replace("/var/spool/ftn/inb", s.mailer.inbound)
                command = command.replace("TONODE1", "TONODE%s" % s.name[-1])
                entries.append((minutes, command))
            t = threading.Thread(target=self.cron_loop, args=(s, entries, env), daemon=True)
            threads.append(t)
        for t in threads:
            t.start()

        def stop():
            self.stop.set()
            for t in threads:
                t.join(60)
        self.addCleanup(stop)

    # -- the trial ------------------------------------------------------------------------------
    def differences(self, model_games, scores):
        out = []
        master = self.hub.read("WINNERS.ORB")
        if sorted(read_entries(master) or []) != sorted(scores.master or []):
            out.append("hub: WINNERS.ORB %s, expected %s" % (read_entries(master), scores.master))
        for s in [self.hub] + self.nodes:
            got = s.games()
            if sorted(got) != sorted(model_games):
                out.append("%s: games %s, expected %s" % (s.name, sorted(got), sorted(model_games)))
            else:
                out += ["%s: game %d is not the newest copy" % (s.name, n)
                        for n, files in model_games.items() if got[n] != files]
            if s is not self.hub and s.read("WINNERS.ORB") != master:
                out.append("%s: WINNERS.ORB differs from the hub's" % s.name)
            out += ["%s: in transit %s" % (s.name, p) for p in s.in_transit()]
        return out

    def test_five_rounds_from_cron(self):
        self.set_up_network()
        model_games = {n: game_files(n, 10, "start") for n in (1, 2, 3)}
        scores = bbsnet.ScoreModel(1000, 0)
        self.start_cron()
        started = time.time()
        for k in range(1, ROUNDS + 1):
            # The players: node 1 moves game 1, node 2 game 2; one node applies for a new game; each
            # node's player scores (totals that never tie, so the list's order is the same in any order
            # the hub takes the packets).
            for i, (node, game) in enumerate(zip(self.nodes, (1, 2))):
                age = int(split_crlf(node.read(bbsnet.game_name(game, "DAT")))[133])
                files = game_files(game, age + 1 + i, "%s round %d" % (node.name, k))
                self.put_game(node, game, files)
                model_games[game] = files
                records = ["U", str(game)]
                if (k % 2 == 1) == (i == 0):
                    local = next(n for n in range(1, 256) if n not in node.games())
                    app = game_files(local, 1, "%s round %d application" % (node.name, k))
                    self.put_game(node, local, app)
                    model_games[next(n for n in range(1, 256) if n not in model_games)] = app
                    records += ["N", str(local)]
                player, info, gain = (("Ann", "Node One BBS", 10 * k + 1) if i == 0 else
                                      ("Bob", "Node Two BBS", 10 * k + 2))
                self.game_writes(node, "UPDSCORE.ORB", write_entries([(gain, player, info)]))
                scores.add(player, info, gain)
                records += ["S"]
                self.game_writes(node, "LYNTER.$$$", crlf(records))
            deadline = time.time() + ROUND_SECONDS
            diff = self.differences(model_games, scores)
            while diff and time.time() < deadline:
                time.sleep(0.3)
                diff = self.differences(model_games, scores)
            with self.lock:
                events = list(self.events)
            if diff:
                kind = "a loud stop" if events else "a silent stop: no run failed or wrote to standard error"
                self.fail("round %d did not converge in %d s (%s)\n%s\n%s\n%s" % (
                    k, ROUND_SECONDS, kind, "\n".join(diff[:20]),
                    "\n".join("%s: %s -> %d\n%s" % e for e in events[:10]),
                    "\n".join("---- %s: LYNTER.LOG\n%s" % (s.name, "\n".join(split_crlf(s.read("LYNTER.LOG") or b"")[-40:]))
                              for s in [self.hub] + self.nodes)))
        print("%d rounds in %.1f s, %d cron runs" % (ROUNDS, time.time() - started, self.runs), file=sys.stderr)
        self.assertEqual(events, [], "runs that failed or wrote to standard error (cron mails them)")
        for s in [self.hub] + self.nodes:
            log = b"\n".join(line.encode("latin-1") for line in split_crlf(s.read("LYNTER.LOG") or b""))
            self.assertTrue(log, "%s: no activity log" % s.name)


class OneUser(Trial, unittest.TestCase):
    pass


class TwoUsers(Trial, unittest.TestCase):
    two_users = True


if __name__ == "__main__":
    unittest.main()
