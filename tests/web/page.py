"""The league's web page in a real browser: headless Chromium loads the pages lynter STATUS --html wrote,
from disk. The DOM holds the standings in order and hostile names (in WINNERS.ORB, LAU.DAT and the
bulletin, written by hand) as text, never as markup; a screenshot shows the bulletin's colours and its
box characters joined into lines.

    python3 tests/web/page.py      (ORB_BIN_DIR names the programs' directory; exit 77 without Chromium)
"""

import html.parser
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "network"))
import bbsnet  # noqa: E402
from bbsnet import crlf  # noqa: E402

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")

HOSTILE = "<script>alert(1)</script>"
# Names and BBS texts are read as the game reads them, cut at 17 characters.
CUT = HOSTILE[:17]
PLAYERS = [(990, "Zed", "Orion Outpost"), (400, HOSTILE, "<b>Blue</b> Moon"),
           (400, "Amy & Bo", "Harbour \"Lights\""), (120, "Kim", HOSTILE)]

YELLOW, RED, BLUE = (0xff, 0xff, 0x55), (0xff, 0x55, 0x55), (0x00, 0x00, 0xaa)
WIDTH = 30  # cells inside the box

# A box in yellow on blue holding two rows of full blocks in bright red, drawn after clearing the
# screen and placing the cursor.
BULLETIN = (b"\x1b[2J\x1b[3;5H\x1b[1;33;44m\xc9" + b"\xcd" * WIDTH + b"\xbb\x1b[0m\r\n"
            + b"".join(b"\x1b[4C\x1b[1;33;44m\xba\x1b[31m" + b"\xdb" * WIDTH + b"\x1b[33m\xba\x1b[0m\r\n"
                       for _ in range(2))
            + b"\x1b[4C\x1b[1;33;44m\xc8" + b"\xcd" * WIDTH + b"\xbc\x1b[0m\r\n"
            + b"\x1b[12;1H" + HOSTILE.encode() + b" &amp; A&B <img src=x onerror=alert(2)>\r\n")


class Dom(html.parser.HTMLParser):
    """The elements of a page as Chromium serialised its DOM: the tags met, and the text of every cell and
    of the bulletin."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.tags, self.attrs, self.rows, self.bulletin = [], [], {}, ""
        self.table, self.cell, self.in_bulletin = None, None, False
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        self.attrs += attrs
        attrs = dict(attrs)
        if tag == "table":
            self.table = attrs.get("id")
            self.rows[self.table] = []
        elif tag == "tr" and self.table:
            self.rows[self.table].append([])
        elif tag in ("td", "th"):
            self.cell = ""
        elif tag == "pre" and attrs.get("id") == "bulletin":
            self.in_bulletin = True

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            self.rows[self.table][-1].append(self.cell)
            self.cell = None
        elif tag == "table":
            self.table = None
        elif tag == "pre":
            self.in_bulletin = False

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
        if self.in_bulletin:
            self.bulletin += data


def chromium(*args):
    profile = tempfile.mkdtemp(prefix="orbweb-profile-")
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + profile]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    try:
        return subprocess.run([CHROMIUM] + flags + list(args), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=120, check=True).stdout
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def read_png(path):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG without interlacing."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and colour in (2, 6) and interlace == 0
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def main():
    if not CHROMIUM:
        print("chromium is not installed (scripts/deps.sh installs it): skipped")
        return 77
    root = tempfile.mkdtemp(prefix="orbweb-")
    try:
        hub = os.path.join(root, "hub")
        os.makedirs(os.path.join(hub, "INBOUND"))
        files = {"ORB.CFG": bbsnet.orb_cfg(1000),
                 "IBBS.CFG": crlf(["1:100/1", "HUB", "INBOUND", "Secret7", "LYNTER.LOG", "1:100/1"]),
                 "ROUTE.CFG": crlf(["1:100/2 ; TONODE1"]),
                 "WINNERS.ORB": bbsnet.write_entries(PLAYERS),
                 "LAU.DAT": crlf([HOSTILE, HOSTILE, "03/05/1997 09:04", "Ann", "Orion BBS", HOSTILE]
                                 + [" " * 17] * 12),
                 "BULLETIN.ANS": BULLETIN}
        for name, data in files.items():
            with open(os.path.join(hub, name), "wb") as f:
                f.write(data)
        web = os.path.join(root, "web")
        subprocess.run([os.path.join(bbsnet.BIN_DIR, "lynter"), "STATUS", "--html", web], cwd=hub,
                       check=True, stdout=subprocess.PIPE)
        for page in ("index.html", "fame.html", "games.html", "nodes.html"):
            with open(os.path.join(web, page), "rb") as f:
                html = f.read().decode("utf-8")
            # Self-contained: no script, nothing fetched, links only to the other pages.
            page_dom = Dom(html)
            assert not {"script", "img", "link", "iframe"} & set(page_dom.tags), page
            assert {k for k, _ in page_dom.attrs} <= {"lang", "charset", "name", "content", "href", "id", "class",
                                                      "style"}, page_dom.attrs
            assert all(v.endswith(".html") and "/" not in v for k, v in page_dom.attrs if k == "href"), page

        # The standings in order, names as text; no element made of a name.
        dom = Dom(chromium("--dump-dom", "file://" + os.path.join(web, "index.html")).decode("utf-8"))
        expected = [["Rank", "Player", "BBS", "Score", "To win"],
                    ["1", "Zed", "Orion Outpost", "990", "10"],
                    ["2", CUT, "<b>Blue</b> Moon", "400", "600"],
                    ["2", "Amy & Bo", 'Harbour "Lights"', "400", "600"],
                    ["4", "Kim", CUT, "120", "880"]]
        assert dom.rows["standings"] == expected, dom.rows
        assert "script" not in dom.tags and "b" not in dom.tags, dom.tags

        # The Hall of Fame and the bulletin, hostile in every field, as text.
        dom = Dom(chromium("--dump-dom", "file://" + os.path.join(web, "fame.html")).decode("utf-8"))
        assert dom.rows["fame"] == [["#", "Winner", "BBS", "Won"], ["1", CUT, CUT, "03/05/1997 09:04"],
                                    ["2", "Ann", "Orion BBS", CUT]], dom.rows
        assert HOSTILE + " &amp; A&B <img src=x onerror=alert(2)>" in dom.bulletin, dom.bulletin
        assert "\u2554" + "\u2550" * WIDTH + "\u2557" in dom.bulletin, "box characters as Unicode"
        assert not {"script", "img"} & set(dom.tags), dom.tags

        # The bulletin: yellow box lines joined across the cells, red blocks joined across the rows.
        shot = os.path.join(root, "fame.png")
        chromium("--hide-scrollbars", "--window-size=1000,900", "--screenshot=" + shot,
                 "file://" + os.path.join(web, "fame.html"))
        width, height, pixels = read_png(shot)
        near = lambda p, c: sum(abs(p[i] - c[i]) for i in range(3)) < 60  # glyph edges are smoothed
        for colour in (YELLOW, RED, BLUE):
            assert sum(near(p, colour) for row in pixels for p in row) > 200, colour

        def span(line, colour):
            """(first, last, share of the pixels between them near the colour)."""
            xs = [x for x, p in enumerate(line) if near(p, colour)]
            if not xs:
                return 0, -1, 0.0
            return xs[0], xs[-1], len(xs) / (xs[-1] - xs[0] + 1)

        red_rows = [y for y in range(height) if span(pixels[y], RED)[2] > 0.9]
        first, last, _ = span(pixels[red_rows[len(red_rows) // 2]], RED)
        cell = (last - first + 1) / WIDTH
        assert cell >= 6, "the red blocks are %.1f pixels wide per cell" % cell
        # Two rows of blocks meet: the red rows follow one another without a gap, two cells high.
        assert red_rows[-1] - red_rows[0] + 1 == len(red_rows) >= 2 * 1.5 * cell, red_rows
        # The box's double lines run unbroken over the cells above and below the blocks.
        lines = [y for y in range(red_rows[0] - int(2 * cell), red_rows[0])
                 if span(pixels[y], YELLOW)[2] > 0.95 and span(pixels[y], YELLOW)[1] - span(pixels[y], YELLOW)[0] >= WIDTH * cell]
        assert len(lines) >= 2, "the box's top line has gaps"
        print("ok: standings in order, hostile names and bulletin text as text, bulletin colours and box lines")
        return 0
    finally:
        if os.environ.get("KEEP_TEST_DIRS") != "1":
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
