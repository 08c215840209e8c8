"""lynter STATUS on a network after a round: a refused packet, a failed hand-over and a node that stopped
sending each show up, in the text for a person and in the JSON document, with the same figures.

    python3 tests/network/status.py [TestName...]      (ORB_BIN_DIR names the programs' directory)
"""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsnet  # noqa: E402
import scenarios  # noqa: E402

# An INHUB run of long ago, in the log's own words, that took node 3's last packet.
OLD_RUN = ["LYNTER INHUB started Mon Jun 1, 2020 9:05 am",
           "Getting inbound packet C:\\INBOUND\\NODE03.001",
           " Valid Key. Packet from 1:100/4. Deleting C:\\INBOUND\\NODE03.001",
           "Finished getting inbound packet C:\\INBOUND\\NODE03.001",
           "LYNTER INHUB completed Mon Jun 1, 2020 9:06 am", ""]


def status(bbs, *args):
    out = bbs.run("STATUS", *args).stdout.decode("utf-8")
    return json.loads(out) if "--json" in args else out


class StatusAfterARound(scenarios.NetworkTest):
    nodes = 3

    def test_refused_packet_failed_hand_over_and_silent_node_show(self):
        hub = self.net.hub
        a, b, c = self.net.nodes
        hub.write("LYNTER.LOG", bbsnet.crlf(OLD_RUN))
        b.write_ibbs_cfg("1:100/1", "WrongPw9")  # node 2's packets are refused
        self.round_no += 1
        sent = [self.node_turn(a, games=[1], scores=[(20, "Ann", "Orion BBS")]),
                self.node_turn(b, games=[2])]
        self.hub_in(sent, refused={b.name})      # node 3 sends nothing this time
        self.nodes_in()

        # The hub: node 1 heard just now, node 2 never, node 3 last in 2020.
        doc = status(hub, "--json")
        text = status(hub)
        self.assertEqual(doc["role"], "hub")
        nodes = {n["address"]: n for n in doc["nodes"]}
        self.assertEqual(list(nodes), ["1:100/2", "1:100/3", "1:100/4"])
        self.assertTrue(nodes["1:100/2"]["heard"])
        self.assertLess(nodes["1:100/2"]["silent_seconds"], 3600)
        self.assertFalse(nodes["1:100/3"]["heard"])
        self.assertEqual(nodes["1:100/4"]["last_accepted"]["text"], "Mon Jun 1, 2020 9:05 am")
        self.assertGreater(nodes["1:100/4"]["silent_seconds"], 365 * 86400)
        self.assertIn("1:100/3 (TONODE02): no packet accepted in the whole log -- silent", text)
        self.assertIn("1:100/4 (TONODE03): last packet accepted in the run of Mon Jun 1, 2020 9:05 am", text)
        # The refused packet: an error line of the INHUB run, and the packet kept (inbound or BAD\).
        errors = [e for e in doc["log"]["errors"] if e["run"] == "INHUB"]
        self.assertTrue(errors, doc["log"])
        for e in errors[:3]:
            self.assertIn(e["line"], text)
        kept = doc["waiting"]["inbound"]["count"] + doc["waiting"]["bad"]["count"]
        self.assertEqual(kept, 1, doc["waiting"])
        inhub = doc["log"]["runs"]["INHUB"]
        self.assertIsNotNone(inhub["completed"])
        self.assertIn("INHUB  last started " + inhub["started"]["text"], text)
        self.assertEqual(len(doc["games"]), len(self.model_games))
        self.assertIn("Games: %d," % len(doc["games"]), text)
        for g in doc["games"]:
            self.assertIn("%3d  age %5d" % (g["number"], g["age"]), text)

        # A node whose mailer refuses the hand-over: the packet waits in OUTZIP\ and the error shows.
        a.write("IBBSMOVE.BAT", b"#!/bin/sh\nexit 3\n", 0o755)
        self.node_turn(a, games=[1])
        a.run("OUT")
        doc = status(a, "--json")
        text = status(a)
        self.assertEqual(doc["role"], "node")
        outzip = doc["waiting"]["outzip"]
        self.assertEqual([f["name"] for f in outzip["files"]], ["NODE01.ZIP"])
        self.assertIn("OUTZIP\\*.*: 1 file (packets not handed on to the mailer)", text)
        self.assertIn("NODE01.ZIP  %d bytes" % outzip["files"][0]["size"], text)
        self.assertTrue(any("IBBSMOVE.BAT" in e["line"] for e in doc["log"]["errors"]), doc["log"]["errors"])
        self.assertEqual(doc["nodes"][0]["address"], "1:100/1")
        self.assertTrue(doc["nodes"][0]["heard"], "the node took the hub's packet in")
        self.assertIsNotNone(doc["log"]["runs"]["OUT"]["completed"])


if __name__ == "__main__":
    unittest.main()
