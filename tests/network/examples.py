"""The files of examples/ do what their comments say: IBBSMOVE.BAT for binkd attaches a packet where
binkd looks for it and leaves it in OUTZIP when a step fails; the binkd configurations, the systemd
units and the logrotate file are accepted by the programs that read them.
"""

import getpass
import grp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbsnet  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
EXAMPLES = os.path.join(SOURCE, "examples")


def example(*parts):
    with open(os.path.join(EXAMPLES, *parts)) as f:
        return f.read()


def binkd_cfg(kind, spool, log_dir, replace=()):
    """An example binkd.cfg ("hub" or "node") with Debian's paths moved below the given directories."""
    text = example("binkd", kind + ".cfg")
    text = text.replace("/var/spool/ftn", spool).replace("/var/log/binkd", log_dir)
    for old, new in replace:
        assert old in text, old
        text = text.replace(old, new)
    return text


class Dir(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="orbex-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def path(self, *parts):
        return os.path.join(self.root, *parts)


class IbbsMove(Dir):
    """examples/IBBSMOVE.BAT, run as lynter runs it, against a binkd.cfg whose default zone is 1."""

    def setUp(self):
        super().setUp()
        self.game = self.path("game")
        os.makedirs(os.path.join(self.game, "OUTZIP"))
        shutil.copy(os.path.join(EXAMPLES, "IBBSMOVE.BAT"), os.path.join(self.game, "IBBSMOVE.BAT"))
        self.outb = self.path("ftn", "outb")
        self.spool = self.path("ftn", "orbalon")
        os.makedirs(self.path("ftn"))
        with open(self.path("binkd.cfg"), "w") as f:
            f.write("# comment\ndomain fidonet %s 1\ndomain fido alias-for fidonet\n"
                    "include %s\n" % (self.outb, self.path("more.cfg")))
        with open(self.path("more.cfg"), "w") as f:
            f.write("domain othernet %s 7\n" % self.path("ftn", "other"))

    def move(self, address, env=None, name="NODE1.ZIP"):
        packet = os.path.join(self.game, "OUTZIP", name)
        if not os.path.exists(packet):
            with open(packet, "wb") as f:
                f.write(b"PK packet")
        e = dict(os.environ, ORB_BINKD_CFG=self.path("binkd.cfg"), ORB_SPOOL=self.spool, ORB_BSY_WAIT="1")
        e.update(env or {})
        return subprocess.run(["/bin/sh", "IBBSMOVE.BAT", "C:\\game\\OUTZIP\\" + name, address], cwd=self.game,
                              env=e, capture_output=True, text=True, timeout=60)

    def files(self):
        found = []
        for top, _, names in os.walk(self.path("ftn")):
            found += [os.path.relpath(os.path.join(top, n), self.path("ftn")) for n in names]
        return sorted(found)

    def test_the_address_picks_the_outbound_as_binkd_does(self):
        cases = [
            ("1:100/2", "outb/00640002.flo"),                 # the default zone: the main outbound
            ("2:5020/999", "outb.002/139c03e7.flo"),          # another zone: three hex digits
            ("300:1/1", "outb.12c/00010001.flo"),
            ("1:100/2.5", "outb/00640002.pnt/00000005.flo"),  # a point below its node
            ("1:100/2@fido", "outb/00640002.flo"),            # a domain alias
            ("7:1/2@othernet", "other/00010002.flo"),         # another domain, its own default zone
            ("1:1/2@othernet", "other.001/00010002.flo"),
        ]
        for address, flow in cases:
            with self.subTest(address=address):
                shutil.rmtree(self.path("ftn"))
                os.makedirs(self.path("ftn"))
                r = self.move(address)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.files(), ["orbalon/.sequence", "orbalon/NODE1.001", flow])
                with open(self.path("ftn", flow)) as f:
                    self.assertEqual(f.read(), "^%s\n" % os.path.join(self.spool, "NODE1.001"))
                self.assertEqual(os.listdir(os.path.join(self.game, "OUTZIP")), [])

    def test_packets_of_one_name_wait_side_by_side(self):
        for _ in range(3):
            self.assertEqual(self.move("1:100/2").returncode, 0)
        with open(os.path.join(self.outb, "00640002.flo")) as f:
            self.assertEqual(f.read().split(), ["^" + os.path.join(self.spool, "NODE1.%03d" % n) for n in (1, 2, 3)])
        # Once binkd has sent and deleted them, the numbers still go on: the receiver may not have taken
        # in NODE1.001 yet, and a second file of that name would arrive under a name no run sees.
        for n in (1, 2, 3):
            os.remove(os.path.join(self.spool, "NODE1.%03d" % n))
        self.move("1:100/2", {"ORB_FLAVOUR": "hlo"})
        self.assertEqual(sorted(os.listdir(self.spool)), [".sequence", "NODE1.004"])
        self.assertTrue(os.path.exists(os.path.join(self.outb, "00640002.hlo")))

    def test_a_failed_step_leaves_the_packet_in_outzip(self):
        def outb_is_a_file():
            with open(self.outb, "w") as f:
                f.write("not a directory")

        def busy():
            os.makedirs(self.outb)
            with open(os.path.join(self.outb, "00640002.bsy"), "w") as f:
                f.write("1\n")

        def flow_is_a_directory():
            os.makedirs(os.path.join(self.outb, "00640002.flo"))

        cases = [
            ("not an address", "NODE1", {}, None, "not an address"),
            ("no node number", "1:100", {}, None, "not an address"),
            ("no binkd.cfg", "1:100/2", {"ORB_BINKD_CFG": self.path("none.cfg")}, None, "cannot read"),
            ("no such domain", "1:100/2@nonet", {}, None, "no domain line for nonet"),
            ("outbound cannot be made", "1:100/2", {}, outb_is_a_file, "cannot make the outbound"),
            ("outbound stays busy", "1:100/2", {}, busy, "stays busy"),
            ("flow file cannot be written", "1:100/2", {}, flow_is_a_directory, "cannot write"),
            ("a wrong flavour", "1:100/2", {"ORB_FLAVOUR": "zip"}, None, "ORB_FLAVOUR"),
        ]
        for what, address, env, prepare, message in cases:
            with self.subTest(what):
                shutil.rmtree(self.path("ftn"))
                os.makedirs(self.path("ftn"))
                if prepare:
                    prepare()
                before = self.files()
                r = self.move(address, env)
                self.assertEqual(r.returncode, 1)
                self.assertIn(message, r.stderr)
                self.assertEqual(os.listdir(os.path.join(self.game, "OUTZIP")), ["NODE1.ZIP"])
                self.assertEqual(self.files(), before, "nothing attached, nothing waits in the spool")

    def test_outbound_given_directly(self):
        r = self.move("2:5020/999", {"ORB_BINKD_CFG": self.path("none.cfg"), "ORB_OUTBOUND": self.outb,
                                      "ORB_ZONE": "2"})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.files(), ["orbalon/.sequence", "orbalon/NODE1.001", "outb/139c03e7.flo"])


class Configurations(Dir):
    """The example configurations are accepted by binkd, systemd and logrotate."""

    def test_binkd_reads_both_configurations(self):
        binkd = shutil.which("binkd") or "/usr/sbin/binkd"
        if not os.path.exists(binkd):
            self.skipTest("binkd is not installed")
        for d in ("outb", "inb", "inb-unsecure", "tmp", "log"):
            os.makedirs(self.path(d))
        for kind, nodes in (("hub", ["1:100/2@fidonet", "1:100/3@fidonet"]), ("node", ["1:100/1@fidonet"])):
            with self.subTest(kind):
                cfg = self.path(kind + ".cfg")
                with open(cfg, "w") as f:
                    f.write(binkd_cfg(kind, self.root, self.path("log")))
                r = subprocess.run([binkd, "-d", cfg], capture_output=True, text=True, timeout=30)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertIn("fidonet %s 1" % self.path("outb"), r.stdout)
                self.assertIn('inbound                  "%s"' % self.path("inb"), r.stdout)
                for node in nodes:
                    self.assertIn(node, r.stdout)

    def test_systemd_accepts_the_units(self):
        analyze = shutil.which("systemd-analyze")
        if not analyze:
            self.skipTest("systemd-analyze is not installed")
        units = ["orbalon@.service", "orbalon-in.path", "orbalon-in.timer", "orbalon-out.timer"]
        user = getpass.getuser()
        group = grp.getgrgid(os.getgid()).gr_name
        for unit in units:
            text = example("systemd", unit)
            text = text.replace("/usr/local/bin/lynter", os.path.join(bbsnet.BIN_DIR, "lynter"))
            text = text.replace("User=bbs", "User=" + user).replace("Group=bbs", "Group=" + group)
            text = text.replace("WorkingDirectory=/srv/bbs/orb", "WorkingDirectory=" + self.root)
            with open(self.path(unit), "w") as f:
                f.write(text)
        shutil.copy(self.path("orbalon@.service"), self.path("orbalon@IN.service"))
        shutil.copy(self.path("orbalon@.service"), self.path("orbalon@OUT.service"))
        r = subprocess.run([analyze, "verify", "--man=no"] + units[1:] + ["orbalon@IN.service", "orbalon@OUT.service"],
                           cwd=self.root, capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn("orbalon", r.stderr)
        service = example("systemd", "orbalon@.service")
        self.assertIn("User=bbs", service)  # never root
        self.assertIn("ExecStart=/usr/local/bin/lynter %i ${ORB_PACKETS}", service)

    def test_logrotate_rotates_the_activity_log(self):
        logrotate = shutil.which("logrotate") or "/usr/sbin/logrotate"
        if not os.path.exists(logrotate):
            self.skipTest("logrotate is not installed")
        game = self.path("orb")
        os.makedirs(game)
        with open(os.path.join(game, "LYNTER.LOG"), "wb") as f:
            f.write(b"LYNTER OUT started \r\n")
        user = getpass.getuser()
        group = grp.getgrgid(os.getgid()).gr_name
        text = example("logrotate", "orbalon").replace("/srv/bbs/orb", game).replace("su bbs bbs", "su %s %s" % (user, group))
        conf = self.path("orbalon.conf")
        with open(conf, "w") as f:
            f.write(text)
        os.chmod(conf, 0o644)
        state = self.path("state")
        r = subprocess.run([logrotate, "-d", "-s", state, conf], capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        r = subprocess.run([logrotate, "-f", "-s", state, conf], capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(sorted(os.listdir(game)), ["LYNTER.LOG.1"])  # nocreate: the next run makes it


if __name__ == "__main__":
    unittest.main()
