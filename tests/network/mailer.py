"""One round through a real FidoNet mailer: two binkd daemons on loopback, hub and node, configured by
the example binkd.cfg files, with the IBBSMOVE.BAT of examples/ attaching packets in binkd's outbound.

node OUT -> binkd -> hub INHUB -> binkd -> node IN
"""

import ctypes
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsnet  # noqa: E402
from examples import binkd_cfg  # noqa: E402
from scenarios import NetworkTest, age_of  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
BINKD = shutil.which("binkd") or "/usr/sbin/binkd"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def die_with_parent(ids=None):
    """A function for preexec_fn: the daemon ends with the test, also when the test itself is killed.
    ids (uid, gid, [groups]) first makes it run as that user, since a change of user clears the signal."""
    def prepare():
        os.setpgrp()
        if ids:
            os.setgroups(ids[2])
            os.setgid(ids[1])
            os.setuid(ids[0])
        ctypes.CDLL("libc.so.6").prctl(1, signal.SIGTERM)
    return prepare


class Mailer:
    """A binkd daemon for one BBS, configured by the example binkd.cfg of its kind ("hub" or "node"),
    with its directories below root and its peers on loopback: peers is [(bbs, port)]."""

    def __init__(self, root, bbs, kind, port, peers, inbound=None):
        self.dir = os.path.join(root, "binkd-" + bbs.name)
        self.outbound = os.path.join(self.dir, "outb")
        for d in ("outb", "tmp", "inb-unsecure", "spool", "log"):
            os.makedirs(os.path.join(self.dir, d))
        self.config = os.path.join(self.dir, "binkd.cfg")
        # The example's peers are node1, node2 (on the hub) and the hub (on a node), all on port 24554.
        examples_peer = {"1:100/1": "hub", "1:100/2": "node1", "1:100/3": "node2"}
        replace = [("iport 24554", "iport %d" % port), ("oport 24554", "oport %d" % port),
                   ("call-delay 60", "call-delay 1"), ("rescan-delay 60", "rescan-delay 1"),
                   ("hold 10m", "hold 2")]
        if kind == "node" and bbs.address != "1:100/2":
            # The example is node 1's; another node has its own address and session password.
            number = bbs.address.rsplit("/", 1)[1]
            replace += [("address 1:100/2@fidonet", "address %s@fidonet" % bbs.address),
                        ("Node1Session", "Node%dSession" % (int(number) - 1))]
        for peer, peer_port in peers:
            replace.append(("%s.example.org:24554" % examples_peer[peer.address], "127.0.0.1:%d" % peer_port))
        text = binkd_cfg(kind, self.dir, os.path.join(self.dir, "log"), replace)
        # The inbound is the BBS's INBOUND unless given; the example's node lines name the peers' session
        # passwords.
        self.inbound = inbound or bbs.path("INBOUND")
        text = text.replace("inbound %s/inb\n" % self.dir, "inbound %s\n" % self.inbound)
        with open(self.config, "w") as f:
            f.write(text)
        bbs.env = {"ORB_BINKD_CFG": self.config, "ORB_SPOOL": os.path.join(self.dir, "spool")}
        shutil.copy(os.path.join(SOURCE, "examples", "IBBSMOVE.BAT"), bbs.path("IBBSMOVE.BAT"))
        os.chmod(bbs.path("IBBSMOVE.BAT"), 0o755)
        self.proc = None

    def start(self, ids=None):
        self.proc = subprocess.Popen([BINKD, "-q", self.config], preexec_fn=die_with_parent(ids),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()

    def log(self):
        try:
            with open(os.path.join(self.dir, "log", "binkd"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""


def wait_for_packet(bbs, prefix, mailers, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        got = [n for n in os.listdir(bbs.path("INBOUND")) if n.startswith(prefix)]
        if got:
            return got
        time.sleep(0.2)
    raise AssertionError("no packet %s* reached %s in %ds\n%s" % (
        prefix, bbs.name, seconds, "\n".join(m.log() for m in mailers)))


class MailerRound(NetworkTest):
    nodes = 1

    def test_round_through_binkd(self):
        self.assertTrue(os.path.exists(BINKD), "binkd is not installed")
        hub, node = self.net.hub, self.net.nodes[0]
        hub_port, node_port = free_port(), free_port()
        mailers = [Mailer(self.net.root, hub, "hub", hub_port, [(node, node_port)]),
                   Mailer(self.net.root, node, "node", node_port, [(hub, hub_port)])]
        for m in mailers:
            self.addCleanup(m.stop)
            m.start()
        self.round_no += 1
        sent = self.node_turn(node, games=[2], apps=1, scores=[(120, "Ann", "Orion BBS")])
        self.assertTrue(os.listdir(mailers[1].outbound), "the packet was attached in the outbound")
        wait_for_packet(hub, "NODE01.", mailers)
        hub.run("INHUB", "INBOUND\\*.*")
        wait_for_packet(node, "TONODE01.", mailers)
        node.run("IN", "INBOUND\\*.*")
        # The model: the application became game 4, game 2 moved on, Ann's score is on the list.
        self.model_games[4] = sent.apps[0]
        self.model_games[2] = sent.updates[2]
        self.assertGreater(age_of(self.model_games[2]), 10)
        self.scores.add("Ann", "Orion BBS", 120)
        self.assert_converged()


if __name__ == "__main__":
    unittest.main()
