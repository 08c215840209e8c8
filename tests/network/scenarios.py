"""Whole-network scenarios: rounds of play on a hub and its nodes through the real programs, checked
against a model of what every BBS must hold afterwards.

    python3 tests/network/scenarios.py [TestName...]      (ORB_BIN_DIR names the programs' directory)
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsnet  # noqa: E402
from bbsnet import crlf, game_files, write_entries  # noqa: E402

NAMES = ["Ann", "ann", "ANN", "Bob", "bob", "Cy", "Dee", "Eve", "Fay", "Gus"]
INFOS = ["Orion BBS", "Blue Moon", "Harbour", "Night Owl"]


class Round:
    """What one node sends in one round."""

    def __init__(self, node):
        self.node = node
        self.updates = {}   # game number -> files
        self.apps = []      # files of new game applications, in ascending local number
        self.scores = None  # [(gain, name, info)] or None


class NetworkTest(unittest.TestCase):
    nodes = 3
    winning_score = 1000

    net_depth = 0

    def setUp(self):
        self.net = bbsnet.Network(self.nodes, winning_score=self.winning_score, depth=self.net_depth)
        self.rng = self.net.rng
        self.model_games = {}
        self.scores = bbsnet.ScoreModel(self.winning_score, 0)
        for n in (1, 2, 3):
            files = game_files(n, 10, "start")
            self.model_games[n] = files
            for bbs in [self.net.hub] + self.net.nodes:
                bbs.put_game(n, files)
        self.round_no = 0

    def tearDown(self):
        self.net.close()

    # -- one node's turn ------------------------------------------------------------------------
    def node_turn(self, node, games=(), apps=0, scores=None):
        """The game on a node changes games, applies for new ones and writes a score update; then the
        node's OUT run sends it all."""
        r = Round(node)
        records = []
        for n in games:
            old = self.model_games[n]
            age = int(bbsnet.split_crlf(node.read(bbsnet.game_name(n, "DAT")) or old["DAT"])[133])
            files = game_files(n, age + self.rng.randint(1, 3), "%s r%d" % (node.name, self.round_no))
            node.put_game(n, files)
            r.updates[n] = files
            records += ["U", str(n)]
        for a in range(apps):
            q = node.free_number()
            files = game_files(q, 1, "%s r%d application %d" % (node.name, self.round_no, a))
            node.put_game(q, files)
            r.apps.append(files)
            records += ["N", " %d" % q]
        if scores:
            node.write("UPDSCORE.ORB", write_entries(scores))
            r.scores = scores
            records += ["S"]
        if records:
            node.write("LYNTER.$$$", crlf(records))
        node.run("OUT")
        return r

    def random_scores(self):
        return [(self.rng.randint(-40, 160), self.rng.choice(NAMES), self.rng.choice(INFOS))
                for _ in range(self.rng.randint(1, 4))]

    # -- the hub's side ------------------------------------------------------------------------
    def hub_in(self, sent, lose=None, double=None, refused=()):
        """Delivers the nodes' packets, runs the hub's inbound run on all of them, and applies to the
        model what the hub must have done, in the order the hub takes the packets (by name). Packets of
        the nodes named in refused must change nothing."""
        delivered = self.net.deliver(lose=lose, double=double)
        self.net.hub.run("INHUB", "INBOUND\\*.*")
        seen = set()
        for bbs, target, data in sorted(delivered, key=lambda d: d[1]):
            if bbs is not self.net.hub:
                continue
            r = next(x for x in sent if target.startswith(x.node.packet_name + "."))
            if r.node.name in seen or r.node.name in refused:  # a second copy is taken in once
                continue
            seen.add(r.node.name)
            for files in r.apps:
                k = next(n for n in range(1, 256) if n not in self.model_games)
                self.model_games[k] = files
            for n, files in sorted(r.updates.items()):
                if age_of(files) > age_of(self.model_games[n]):
                    self.model_games[n] = files
            if r.scores:
                for gain, name, info in r.scores:
                    self.scores.add(name, info, gain)

    def nodes_in(self, lose=None, double=None):
        self.net.deliver(lose=lose, double=double)
        for node in self.net.nodes:
            node.run("IN", "INBOUND\\*.*")

    def play_round(self, plan, lose=None, double=None):
        """plan: {node: dict(games=..., apps=..., scores=...)}; returns what each node sent."""
        self.round_no += 1
        sent = [self.node_turn(node, **plan.get(node, {})) for node in self.net.nodes]
        self.hub_in(sent, lose=lose, double=double)
        self.nodes_in()
        return sent

    # -- checks ---------------------------------------------------------------------------------
    def assert_converged(self, bbses=None, transit=True):
        hub = self.net.hub
        self.assertEqual(hub.read("WINNERS.ORB"), self.scores.winners_orb(), "master score list")
        for bbs in bbses or [hub] + self.net.nodes:
            got = bbs.games()
            self.assertEqual(sorted(got), sorted(self.model_games), "%s: game numbers" % bbs.name)
            for n, files in self.model_games.items():
                self.assertEqual(got[n], files, "%s: game %d is not the newest copy" % (bbs.name, n))
            if transit:
                self.assertEqual(bbs.leftovers(), [], "%s: files left in transit" % bbs.name)
            if bbs is not hub and hub.read("WINNERS.ORB") is not None:
                self.assertEqual(bbs.read("WINNERS.ORB"), hub.read("WINNERS.ORB"), bbs.name)


def age_of(files):
    return int(bbsnet.split_crlf(files["DAT"])[133])


def log_has(bbs, text):
    return any(text in line for line in bbs.log())


class BigNetwork(NetworkTest):
    """One hub and 20 nodes over several rounds of random play on every BBS."""
    nodes = 20
    winning_score = 200

    def test_rounds_converge(self):
        for _ in range(3):
            pool = sorted(self.model_games)
            self.rng.shuffle(pool)
            plan = {}
            for node in self.net.nodes:
                games = sorted(pool.pop() for _ in range(min(len(pool), self.rng.randint(0, 1))))
                # About one node in four has something to send in a round.
                if self.rng.random() < 0.25:
                    plan[node] = dict(games=games, apps=1 if self.rng.random() < 0.4 else 0,
                                      scores=self.random_scores() if self.rng.random() < 0.8 else None)
            # The hub's own players move on too; the hub sends those games itself.
            hub_games = pool[:1]
            self.round_no += 1
            sent = [self.node_turn(node, **plan.get(node, {})) for node in self.net.nodes]
            hub = self.net.hub
            for n in hub_games:
                files = game_files(n, age_of(self.model_games[n]) + 1, "hub r%d" % self.round_no)
                hub.put_game(n, files)
                self.model_games[n] = files
            hub.write("LYNTER.$$$", crlf(sum((["U", str(n)] for n in hub_games), [])))
            hub.run("OUTHUB")
            self.hub_in(sent)
            self.nodes_in()
            self.assert_converged()
            numbers = sorted(self.model_games)
            self.assertEqual(len(numbers), len(set(numbers)))
        for bbs in [self.net.hub] + self.net.nodes:
            self.assertFalse(any("Error" in l or "Invalid" in l for l in bbs.log()), bbs.name)
        # The rounds closed a contest and numbered new games (the seed is fixed).
        self.assertTrue(self.scores.wins, "no contest was won")
        self.assertGreater(len(self.model_games), 3, "no new game was numbered")
        if self.scores.wins:
            for node in self.net.nodes:
                self.assertEqual(node.read("BULLETIN.ANS"), self.net.hub.read("BULLETIN.ANS"))


class LostAndDoubled(NetworkTest):
    """The mailer loses one packet and delivers another twice."""

    def test_lost_packet_catches_up_and_double_is_taken_once(self):
        a, b, c = self.net.nodes
        gains_a = [(70, "Ann", "Orion BBS")]
        gains_b = [(40, "Bob", "Blue Moon")]
        self.play_round({a: dict(games=[1], scores=gains_a), b: dict(games=[2], scores=gains_b)},
                        lose=lambda bbs, name, data: name.startswith("NODE01"))
        # Node 1's packet never arrived: its game 1 and its score update are missing at the hub.
        self.assertNotIn("Ann", [n for _, n, _ in bbsnet.read_entries(self.net.hub.read("WINNERS.ORB"))])
        self.assertEqual(age_of(self.model_games[1]), 10)
        # Its game catches up with its next change; the lost update stays lost.
        sent = self.play_round({a: dict(games=[1]), c: dict(scores=[(30, "Cy", "Harbour")])},
                               double=lambda bbs, name, data: name.startswith("NODE03"))
        self.assertEqual(self.model_games[1], sent[0].updates[1])
        self.assert_converged()
        self.assertEqual([n for _, n, _ in bbsnet.read_entries(self.net.hub.read("WINNERS.ORB"))],
                         ["Bob", "Cy"])
        self.assertTrue(log_has(self.net.hub, "already accepted"), "the second copy is refused")
        # A packet from the hub delivered twice is taken in once as well.
        self.round_no += 1
        self.hub_in([self.node_turn(b, apps=1)])
        self.nodes_in(double=lambda bbs, name, data: bbs is c)
        self.assertTrue(log_has(c, "already accepted"))
        self.assert_converged()


class WrongPassword(NetworkTest):
    """A node whose password differs from the network's: nothing of it is taken in, and it takes
    nothing in; the others go on as usual."""

    def test_wrong_password_node_is_refused(self):
        a, b, c = self.net.nodes
        c.write_ibbs_cfg("1:100/1", "WrongPw9")
        self.round_no += 1
        sent = [self.node_turn(a, games=[1], scores=[(20, "Ann", "Orion BBS")]),
                self.node_turn(c, games=[2], apps=1, scores=[(500, "Eve", "Night Owl")])]
        self.hub_in(sent, refused={c.name})
        hub = self.net.hub
        self.assertTrue(log_has(hub, " Invalid or no key found in "))
        # The check byte of traditional encryption lets one wrong password in 256 past a member's header:
        # the key's data then fails to unpack, and the refusal names a damaged archive instead.
        self.assertTrue(log_has(hub, "(wrong zip password); moved to BAD\\") or
                        log_has(hub, "(damaged archive); moved to BAD\\"))
        self.nodes_in()
        self.assertTrue(log_has(c, " Invalid or no key found in "))
        self.assertFalse(any("WrongPw9" in l for l in c.log()), "the password never logged")
        self.assert_converged([a, b])
        self.assert_converged([hub], transit=False)
        self.assertEqual([n for _, n, _ in bbsnet.read_entries(hub.read("WINNERS.ORB"))], ["Ann"])
        # The refused packet waits in BAD\ for the sysop; nothing of it reached the games.
        self.assertTrue(any(n.startswith("NODE03") for n in os.listdir(hub.path("BAD"))))


class DeepGameDirectories(NetworkTest):
    """Every BBS's game directory lies more than 200 characters deep: a whole round (node OUT, hub
    INHUB, node IN) runs as anywhere else, and the log quotes the paths whole."""
    nodes = 2
    net_depth = 200

    def test_round_two_hundred_characters_deep(self):
        a, b = self.net.nodes
        self.assertGreaterEqual(len(a.dir), 200)
        self.play_round({a: dict(games=[1], apps=1, scores=[(30, "Ann", "Orion BBS")]),
                         b: dict(games=[2])})
        self.assert_converged()
        packet = "C:" + a.dir.upper().replace("/", "\\") + "\\OUTZIP\\NODE01.ZIP"
        self.assertTrue(log_has(a, " Executing IBBSMOVE.BAT to send " + packet + " to 1:100/1"), a.log())
        for bbs in [self.net.hub] + self.net.nodes:
            self.assertFalse(any("Error" in l or "Invalid" in l for l in bbs.log()), bbs.log())


class HubOwnScore(NetworkTest):
    """The players on the hub's own BBS score: OUTHUB combines the hub's UPDSCORE.ORB into the master list
    as a node's update is combined, also when it wins, and every node gets the list and the bulletin."""
    winning_score = 200

    def test_hub_players_reach_every_node(self):
        a, _, _ = self.net.nodes
        hub = self.net.hub
        self.play_round({a: dict(scores=[(50, "Ann", "Orion BBS")])})
        for gains in ([(70, "Hal", "Hub BBS"), (20, "ann", "Hub BBS")], [(190, "Hal", "Hub BBS")]):
            hub.write("UPDSCORE.ORB", bbsnet.write_entries(gains))
            hub.write("LYNTER.$$$", crlf(["S"]))
            hub.run("OUTHUB")
            for gain, name, info in gains:
                self.scores.add(name, info, gain)
            self.nodes_in()
            self.assert_converged()
        self.assertEqual(self.scores.wins, [("Hal", "Hub BBS")])
        self.assertIsNone(hub.read("UPDSCORE.ORB"))
        for node in self.net.nodes:
            self.assertEqual(node.read("BULLETIN.ANS"), hub.read("BULLETIN.ANS"))
            self.assertIn(b"Hal", node.read("BULLETIN.ANS"))


class HallOfFameTemplate(NetworkTest):
    """A hub whose LAU.ANS is missing when a contest is won, then restored."""

    def test_missing_template_then_restored(self):
        a, b, _ = self.net.nodes
        hub = self.net.hub
        os.remove(hub.path("LAU.ANS"))
        self.play_round({a: dict(scores=[(10, "Bob", "Blue Moon"), (1000, "Ann", "Orion BBS")])})
        self.assertTrue(log_has(hub, "  Error running LAU"))
        self.assertTrue(log_has(hub, "  Errorlevel = 1"))
        self.assertIsNotNone(hub.read("WINNERS.TOP"), "the standings wait for the next try")
        self.assertIsNone(a.read("BULLETIN.ANS"))
        hub.write("LAU.ANS", bbsnet.LAU_ANS)
        self.play_round({b: dict(scores=[(15, "Cy", "Harbour")])})
        self.assertIsNone(hub.read("WINNERS.TOP"))
        bulletin = hub.read("BULLETIN.ANS")
        self.assertIn(b"Ann", bulletin)
        for node in self.net.nodes:
            self.assertEqual(node.read("BULLETIN.ANS"), bulletin)
        self.assert_converged()


class SignedNetwork(NetworkTest):
    """The hub and two nodes sign what they send and require each other's signatures; a third node is
    set up as a DOS BBS would be (no LYNTER.CFG). A round runs as without signatures; packets that a
    holder of the password makes in the hub's name, unsigned or signed with another key, are refused."""

    def keygen(self, bbs):
        r = bbs.run("KEYGEN")
        line = [l for l in r.stdout.decode().splitlines() if l.startswith("  lynter TRUST ")]
        self.assertEqual(len(line), 1, r.stdout)
        words = line[0].split()
        self.assertEqual(words[2], bbs.address)
        self.assertEqual(os.stat(bbs.path("LYNTER.CFG")).st_mode & 0o777, 0o600)
        return words[3]

    def test_signed_round_and_forgeries(self):
        a, b, dos_node = self.net.nodes
        hub = self.net.hub
        hub_key = self.keygen(hub)
        for node in (a, b):
            hub.run("TRUST", node.address, self.keygen(node))
            node.run("TRUST", hub.address, hub_key)
        self.play_round({a: dict(games=[1], apps=1, scores=[(60, "Ann", "Orion BBS")]),
                         b: dict(games=[2], scores=[(30, "Bob", "Blue Moon")]),
                         dos_node: dict(games=[3])})
        self.assert_converged()
        for bbs in [hub] + self.net.nodes:
            self.assertFalse(any("Error" in l or "Invalid" in l or "refused" in l for l in bbs.log()), bbs.log())
            self.assertFalse(any("IBBS.SIG" in n.upper() for n in os.listdir(bbs.dir)), bbs.name)
        # Three packets in, each passed on to the three nodes: every node's packet signed on its own.
        self.assertEqual(sum(" Signing the packet (IBBS.SIG)" == l for l in hub.log()), 9)
        self.assertTrue(log_has(a, " Signing the packet (IBBS.SIG)"))
        self.assertFalse(log_has(dos_node, " Signing the packet"))
        # The DOS-style node's packet came unsigned: the hub holds no key for it and took it in.
        self.assertTrue(log_has(hub, " Valid Key. Packet from %s. Deleting" % dos_node.address))

        # A holder of the password sends in the hub's name, first unsigned, then with a key of its own.
        mallory = bbsnet.BBS(self.net, "mallory", hub.address, "HUB", hub.address, self.net.password)
        mallory.write("ROUTE.CFG", crlf(["%s ; TONODE01" % a.address, "%s ; TONODE03" % dos_node.address]))
        before = a.games()
        for signed, reason in ((False, "(no signature)"), (True, "(bad signature)")):
            if signed:
                self.keygen(mallory)
            mallory.put_game(1, game_files(1, 999, "mallory"))
            mallory.write("LYNTER.$$$", crlf(["U", "1"]))
            mallory.run("OUTHUB")
            delivered = self.net.deliver(lose=lambda bbs, name, data: bbs is dos_node)
            self.assertEqual(len(delivered), 1)
            a.run("IN", "INBOUND\*.*")
            refusals = [l for l in a.log() if "refused" in l]
            self.assertEqual(len(refusals), 1 + signed, a.log())
            self.assertIn(" from %s refused %s; moved to BAD\\" % (hub.address, reason), refusals[-1])
            self.assertEqual(a.games(), before)
            self.assertEqual(a.leftovers(), [])
        self.assertEqual(len(os.listdir(a.path("BAD"))), 2)


class RootFirstThenCron(NetworkTest):
    """A sysop tries each BBS once by hand as root, then the BBS user's crontab takes over: the root runs
    work as the game directory's owner, so nothing they leave belongs to root and the user's runs go on."""
    nodes = 1

    def test_user_runs_go_on_after_root_runs(self):
        if os.geteuid() != 0:
            self.skipTest("needs root")
        uid = bbsnet.free_id(61000)
        os.chmod(self.net.top, 0o755)
        os.chmod(self.net.queue, 0o1777)
        (node,) = self.net.nodes
        hub = self.net.hub
        for bbs in (hub, node):
            chown_tree(bbs.dir, uid)
        # The first round by hand, as root.
        self.play_round({node: dict(games=[1], apps=1, scores=[(30, "Ann", "Orion BBS")])})
        for bbs in (hub, node):
            self.assertEqual(owned_by_others(bbs.dir, uid), [], bbs.name)
        # Then every run as the BBS's user, as cron runs them.
        hub.uid = node.uid = uid
        self.play_round({node: dict(games=[2], apps=1, scores=[(20, "Bob", "Blue Moon")])})
        self.assert_converged()
        for bbs in (hub, node):
            self.assertFalse(any("Error" in l or "error" in l for l in bbs.log()), bbs.log())


def chown_tree(top, uid):
    for d, dirs, files in os.walk(top):
        for name in [d] + [os.path.join(d, f) for f in files]:
            os.chown(name, uid, uid)


def owned_by_others(top, uid):
    found = []
    for d, dirs, files in os.walk(top):
        for name in [d] + [os.path.join(d, f) for f in dirs + files]:
            if os.lstat(name).st_uid != uid:
                found.append(os.path.relpath(name, top))
    return sorted(set(found))


if __name__ == "__main__":
    unittest.main()
