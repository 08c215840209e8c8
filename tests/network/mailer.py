"""One round through a real FidoNet mailer: two binkd daemons on loopback, hub and node, with the
IBBSMOVE.BAT of examples/ attaching packets in binkd's outbound.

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
from scenarios import NetworkTest, age_of  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
BINKD = shutil.which("binkd") or "/usr/sbin/binkd"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def die_with_parent():
    # The daemons end with the test, also when the test itself is killed.
    ctypes.CDLL("libc.so.6").prctl(1, signal.SIGTERM)
    os.setpgrp()


class Mailer:
    def __init__(self, root, bbs, port, peer, peer_port):
        self.dir = os.path.join(root, "binkd-" + bbs.name)
        self.outbound = os.path.join(self.dir, "outb")
        for d in ("outb", "tmp", "spool"):
            os.makedirs(os.path.join(self.dir, d))
        self.config = os.path.join(self.dir, "binkd.cfg")
        with open(self.config, "w") as f:
            f.write("\n".join([
                "domain fidonet %s 1" % self.outbound,
                "address %s@fidonet" % bbs.address,
                'sysname "%s"' % bbs.name, 'sysop "sysop"', 'location "loopback"',
                "nodeinfo 115200,TCP,BINKP",
                "iport %d" % port, "oport %d" % peer_port,
                "log %s/binkd.log" % self.dir, "loglevel 4", "conlog 0",
                "pid-file %s/binkd.pid" % self.dir,
                "inbound %s" % bbs.path("INBOUND"), "inbound-nonsecure %s" % bbs.path("INBOUND"),
                "temp-inbound %s/tmp" % self.dir,
                "rescan-delay 1", "call-delay 1", "try 5",
                "node %s@fidonet 127.0.0.1:%d %s" % (peer.address, peer_port, "LinkPw"),
                ""]))
        bbs.env = {"ORB_OUTBOUND": self.outbound, "ORB_SPOOL": os.path.join(self.dir, "spool")}
        shutil.copy(os.path.join(SOURCE, "examples", "IBBSMOVE.BAT"), bbs.path("IBBSMOVE.BAT"))
        os.chmod(bbs.path("IBBSMOVE.BAT"), 0o755)
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen([BINKD, "-q", self.config], preexec_fn=die_with_parent,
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
            with open(os.path.join(self.dir, "binkd.log"), errors="replace") as f:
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
        mailers = [Mailer(self.net.root, hub, hub_port, node, node_port),
                   Mailer(self.net.root, node, node_port, hub, hub_port)]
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
