"""A network of BBSes in temporary directories, run through the real programs.

Each BBS is a game directory with ORB.CFG, IBBS.CFG and an IBBSMOVE.BAT that hands packets to a mailer
stand-in: the batch file moves the packet into a queue, and the test delivers the queue (or loses or
doubles a packet) into the receiving BBS's INBOUND directory. The model helpers compute what the hub's
master score list must be.
"""

import grp
import os
import pwd
import random
import shutil
import subprocess
import tempfile

BIN_DIR = os.environ.get("ORB_BIN_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "bin")

FIELD = 17

# The one valid game configuration of the tree, and the lines of it that the link reads.
EXAMPLE_ORB_CFG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "ORB.CFG")
SCORE_FLOOR_LINE = 30
WINNING_SCORE_LINE = 35


def crlf(lines):
    return b"".join((l.encode("latin-1") if isinstance(l, str) else l) + b"\r\n" for l in lines)


def split_crlf(data):
    lines = data.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return [l.decode("latin-1") for l in lines]


def orb_cfg(winning_score=1000, score_floor=0, title="Orbalon"):
    """examples/ORB.CFG with the title (line 1), the score floor and the winning score given."""
    with open(EXAMPLE_ORB_CFG, "rb") as f:
        lines = split_crlf(f.read())
    assert len(lines) == 63, EXAMPLE_ORB_CFG
    lines[0] = title
    lines[SCORE_FLOOR_LINE - 1] = str(score_floor)
    lines[WINNING_SCORE_LINE - 1] = str(winning_score)
    return crlf(lines)


def game_files(number, age, tag):
    """The three files of a game whose line 134 holds its age; tag marks whose copy it is."""
    dat = crlf(["game %d state %s line %d" % (number, tag, i) for i in range(1, 134)]
               + [str(age), "copy " + tag])
    return {"DAT": dat, "LOG": crlf(["log of game %d by %s" % (number, tag)]),
            "MSG": crlf(["messages of game %d by %s" % (number, tag)])}


def game_name(number, ext):
    return "ORB%02d.%s" % (number, ext)


LAU_ANS = (b"\x1b[2J Hall of Fame\r\n"
           + b"".join(b" %s %s %s\r\n" % (bytes([c]) * FIELD, bytes([d]) * FIELD, bytes([u]) * FIELD)
                      for c, d, u in zip(b"123456", b"ABCDEF", b"UVWXYZ")))


IBBSMOVE = r"""#!/bin/sh
# Mailer stand-in: queue the packet with its receiver, numbered in hand-over order; the test delivers.
name="${1##*\\}"
read n <"$MAIL_QUEUE/.sequence" 2>/dev/null || n=0
n=$((n + 1))
echo "$n" >"$MAIL_QUEUE/.sequence"
to=$2; to=${to%%/*}_${to#*/}; to=${to%%:*}_${to#*:}
mv "OUTZIP/$name" "$MAIL_QUEUE/$(printf %08d "$n")~$to~$name"
"""


class BBS:
    def __init__(self, net, name, address, packet_name, to_address, password):
        self.net = net
        self.name = name
        self.address = address
        self.packet_name = packet_name
        self.dir = os.path.join(net.root, name)
        os.makedirs(os.path.join(self.dir, "INBOUND"))
        self.write("ORB.CFG", orb_cfg(net.winning_score, net.score_floor, name))
        self.write_ibbs_cfg(to_address, password)
        self.write("IBBSMOVE.BAT", IBBSMOVE.encode(), 0o755)
        self.env = {}  # further environment for this BBS's runs
        self.uid = None  # run as this user id (and group id) instead of the test's own

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data, mode=0o644):
        p = self.path(name)
        with open(p, "wb") as f:
            f.write(data)
        os.chmod(p, mode)

    def read(self, name):
        p = self.path(name)
        if not os.path.exists(p):
            return None
        with open(p, "rb") as f:
            return f.read()

    def write_ibbs_cfg(self, to_address, password):
        self.write("IBBS.CFG", crlf([to_address, self.packet_name, "INBOUND", password,
                                     "LYNTER.LOG", self.address]))

    def put_game(self, number, files):
        for ext, data in files.items():
            self.write(game_name(number, ext), data)

    def games(self):
        """{number: {"DAT": bytes, "LOG": bytes, "MSG": bytes}} of the game directory."""
        found = {}
        for entry in os.listdir(self.dir):
            up = entry.upper()
            if up.startswith("ORB") and up[3:-4].isdigit() and up[-4:] in (".DAT", ".LOG", ".MSG"):
                found.setdefault(int(up[3:-4]), {})[up[-3:]] = self.read(entry)
        return found

    def free_number(self):
        have = self.games()
        return next(n for n in range(1, 256) if n not in have)

    def run(self, *args, check=True):
        env = dict(os.environ)
        env["PATH"] = BIN_DIR + ":" + env.get("PATH", "")
        env["SHELL"] = "/bin/sh"
        env.pop("COMSPEC", None)
        env["MAIL_QUEUE"] = self.net.queue
        env.update(self.env)
        command = [os.path.join(BIN_DIR, "lynter")] + list(args)
        if self.uid is not None:
            command = ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.uid, "--clear-groups"] + command
        r = subprocess.run(command, cwd=self.dir, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
        if check and r.returncode != 0:
            raise AssertionError("%s: lynter %s ended with %d\n%s%s" % (
                self.name, " ".join(args), r.returncode, r.stdout.decode("latin-1"),
                r.stderr.decode("latin-1")))
        return r

    def log(self):
        data = self.read("LYNTER.LOG") or b""
        return split_crlf(data)

    def leftovers(self):
        """Files left in transit: packets, work directories."""
        left = []
        for d in ("INBOUND", "INFILES", "OUTFILES", "INZIP", "OUTZIP"):
            p = self.path(d)
            if os.path.isdir(p):
                left += [d + "/" + n for n in os.listdir(p)]
        return left


class Network:
    """One hub and n nodes. Node i (1-based) has address 1:100/(i+1), packet NODEii, and gets TONODEii
    from the hub."""

    def __init__(self, nodes, password="Secret7", winning_score=1000, score_floor=0, seed=1, depth=0):
        self.top = tempfile.mkdtemp(prefix="orbnet-")
        self.root = self.top
        # depth: the game directories lie at least this many characters deep, below directories of
        # 50-character names.
        while len(os.path.join(self.root, "node01")) < depth:
            self.root = os.path.join(self.root, ("deep-%02d-" % len(self.root.split("/"))).ljust(50, "d"))
        os.makedirs(self.root, exist_ok=True)
        self.queue = os.path.join(self.root, "mailqueue")
        os.makedirs(self.queue)
        self.winning_score = winning_score
        self.score_floor = score_floor
        self.password = password
        self.rng = random.Random(seed)
        self.hub = BBS(self, "hub", "1:100/1", "HUB", "1:100/1", password)
        self.nodes = [BBS(self, "node%02d" % i, "1:100/%d" % (i + 1), "NODE%02d" % i, "1:100/1",
                          password) for i in range(1, nodes + 1)]
        self.hub.write("ROUTE.CFG", crlf(["; address ; packet"] + [
            "%s ; TONODE%02d" % (n.address, i) for i, n in enumerate(self.nodes, 1)]))
        self.hub.write("LAU.ANS", LAU_ANS)
        self.by_address = {b.address: b for b in [self.hub] + self.nodes}
        self.delivered = 0

    def close(self):
        if os.environ.get("KEEP_TEST_DIRS") != "1":
            shutil.rmtree(self.top, ignore_errors=True)

    def queued(self):
        """Packets waiting in the mailer: (queue file, receiver, packet name) in hand-over order."""
        out = []
        for entry in sorted(e for e in os.listdir(self.queue) if not e.startswith(".")):
            _, to, name = entry.split("~", 2)
            out.append((entry, to.replace("_", ":", 1).replace("_", "/", 1), name))
        return out

    def deliver(self, lose=None, double=None):
        """Delivers every queued packet into its receiver's INBOUND under a name of its own.
        lose(receiver, name, bytes) -> True drops it; double(...) -> True delivers it twice.
        Returns the list of (receiver BBS, delivered file name, bytes)."""
        done = []
        for entry, to, name in self.queued():
            src = os.path.join(self.queue, entry)
            with open(src, "rb") as f:
                data = f.read()
            os.remove(src)
            bbs = self.by_address[to]
            if lose and lose(bbs, name, data):
                continue
            for _ in range(2 if double and double(bbs, name, data) else 1):
                base = name.rsplit(".", 1)[0]
                self.delivered += 1
                target = "%s.%03d" % (base, self.delivered % 1000)
                with open(os.path.join(bbs.path("INBOUND"), target), "wb") as f:
                    f.write(data)
                done.append((bbs, target, data))
        return done


# ---------------------------------------------------------------------------------------------
# The master score list, as adding the gains one by one gives it.

def read_entries(data):
    """Score file bytes -> [(score, name, info)] as the programs read them (blank lines skipped before
    a score)."""
    if data is None:
        return None
    text = data.split(b"\x1a")[0].decode("latin-1")
    lines = text.replace("\r\n", "\n").replace("\r", "\n").split("\n")
    if text.endswith("\n") or text.endswith("\r"):
        lines.pop()
    entries, i = [], 0
    while True:
        while i < len(lines) and lines[i].strip(" ") == "":
            i += 1
        if i >= len(lines):
            return entries
        score = int(lines[i].strip(" ").split(" ")[0])
        name = lines[i + 1][:FIELD] if i + 1 < len(lines) else ""
        info = lines[i + 2][:FIELD] if i + 2 < len(lines) else ""
        entries.append((score, name, info))
        i += 3


def write_entries(entries):
    return crlf(["%d" % s if j == 0 else (n if j == 1 else inf)
                 for s, n, inf in entries for j in range(3)])


class ScoreModel:
    def __init__(self, winning_score, floor, master=None):
        self.winning = winning_score
        self.floor = floor
        self.master = master  # None: no WINNERS.ORB
        self.top = None       # standings of the last won contest
        self.wins = []        # winners in order

    def add(self, name, info, gain):
        total, carry = gain, 0
        if self.master is None:
            self.master = [(total, name, info)]
            return
        held = []
        for s, n, i in self.master:
            if n.upper() == name.upper():
                total += s
            else:
                held.append((s, n, i))
        won = total >= self.winning
        if won:
            carry = total - self.winning
            total = self.winning
        out = []
        k = 0
        while k < len(held) and held[k][0] >= total:
            if held[k][0] > self.floor:
                out.append(held[k])
            k += 1
        if total > self.floor:
            out.append((total, name, info))
        out += [h for h in held[k:] if h[0] > self.floor]
        if won:
            self.top = out
            self.wins.append((name, info))
            self.master = None
        else:
            self.master = out
        if carry > 0:
            self.add(name, info, carry)

    def winners_orb(self):
        return None if self.master is None else write_entries(self.master)


def free_id(start):
    """The first number from start on that is neither a user id nor a group id of this system."""
    n = start
    while True:
        try:
            pwd.getpwuid(n)
        except KeyError:
            try:
                grp.getgrgid(n)
            except KeyError:
                return n
        n += 1
