// Writing the league's web pages.
#include "link/status/page.h"

#include <cstdio>

#include "dos/screen/cp437.h"
#include "link/dosutil/files.h"
#include "link/scores/scores.h"

namespace status {

namespace {

// Builds the league's web pages as HTML strings and writes each one to a file in the output
// directory. WritePages walks a table of page functions and hands each a fresh Page. A page
// function calls Begin first, appends its own content and calls End last, also when it returns
// early. Standings, Hall of Fame and bulletin are read from their files while the page is made;
// games and nodes come ready in the Report. Text from data passes through HtmlText once, on its
// way into the markup.
constexpr const char* kHallOfFameFile = "LAU.DAT";
constexpr const char* kBulletinFile = "BULLETIN.ANS";
constexpr size_t kField = 17;

// The class names here must match those the page functions write. The picture's font shrinks with
// the window: at 800px wide (800 - 32) / 48 gives the full 16px, at 416px it gives 8px.
const char kStyle[] =
    "body{margin:0;padding:0.8em;background:#101018;color:#e8e8e8;font:16px/1.4 sans-serif}"
    "nav a{color:#8cf;margin-right:1em}h1{font-size:1.4em;margin:0.3em 0}h2{font-size:1.1em}"
    ".wrap{overflow-x:auto}table{border-collapse:collapse}"
    "th,td{padding:0.25em 0.6em;border-bottom:1px solid #333;text-align:left;white-space:nowrap}"
    "td.n,th.n{text-align:right}tr.silent td{color:#f88}footer{margin-top:2em;color:#999;font-size:0.85em}"
    "pre.screen{display:inline-block;margin:0;padding:0;background:#000;line-height:1;"
    "font-family:'DejaVu Sans Mono','Liberation Mono',monospace;font-size:min(16px,calc((100vw - 2em)/48))}";

struct Page {
  std::string html;
  // The title goes in unescaped, twice, so it must be plain text without markup characters.
  void Begin(const std::string& title, const Setup& s) {
    html += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>";
    html += title;
    html += "</title><style>";
    html += kStyle;
    html += "</style></head><body>\n<nav><a href=\"index.html\">Standings</a><a href=\"fame.html\">Hall of Fame</a>"
            "<a href=\"games.html\">Games</a>";
    // Same condition as hub_only in WritePages; if the two differ, the link names a page this run
    // did not write.
    if (s.hub) html += "<a href=\"nodes.html\">Nodes</a>";
    html += "</nav>\n<h1>" + title + "</h1>\n";
  }
  void End(const Report& r) {
    html += "<footer>Written " + IsoTime(r.now) + " by lynter STATUS";
    if (!r.own_address.empty()) html += " on " + HtmlText(r.own_address);
    html += ".</footer>\n</body></html>\n";
  }
};

void StandingsPage(const Setup& s, const Report& r, Page& p) {
  p.Begin("Standings", s);
  std::vector<scores::ScoreEntry> entries;
  size_t bad_entry = 0;
  int rc = scores::ReadScoreEntries(scores::kWinnersName, entries, true, bad_entry);
  // The winning score counts only when the game settings were found and had no problems. Heading
  // and rows both test this flag, which keeps the columns aligned.
  bool winning_known = s.game_found && s.game_problems.empty();
  int64_t winning = s.game.WinningScore;
  if (rc != dos::kOk) {
    p.html += "<p>No master score list yet: the first score update starts it.</p>\n";
    return p.End(r);
  }
  if (winning_known) p.html += "<p>The first to reach " + std::to_string(winning) + " points wins the contest.</p>\n";
  if (bad_entry) p.html += "<p>Entry " + std::to_string(bad_entry) + " of the list holds no number and is left out.</p>\n";
  p.html += "<div class=\"wrap\"><table id=\"standings\"><thead><tr><th class=\"n\">Rank</th><th>Player</th>"
            "<th>BBS</th><th class=\"n\">Score</th>";
  if (winning_known) p.html += "<th class=\"n\">To win</th>";
  p.html += "</tr></thead><tbody>\n";
  p.html.reserve(p.html.size() + entries.size() * 150);
  int64_t rank = 0, previous = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const scores::ScoreEntry& e = entries[i];
    // bad_entry counts from 1 and 0 means none, so it is compared with i + 1.
    if (bad_entry == i + 1) continue;
    // Scores 500, 500, 300 get ranks 1, 1, 3. This relies on equal scores standing next to each
    // other. The test for rank 0 gives the first row its rank even when its score equals the
    // initial previous of 0.
    if (rank == 0 || e.Score != previous) rank = static_cast<int64_t>(i) + 1;  // ties share a rank
    previous = e.Score;
    p.html += "<tr><td class=\"n\">" + std::to_string(rank) + "</td><td>" + HtmlText(e.Name) + "</td><td>" +
              HtmlText(e.Info) + "</td><td class=\"n\">" + std::to_string(e.Score) + "</td>";
    // A score past the goal shows 0: with 1000 to win, 1200 would otherwise give -200.
    if (winning_known) p.html += "<td class=\"n\">" + std::to_string(std::max<int64_t>(0, winning - e.Score)) + "</td>";
    p.html += "</tr>\n";
  }
  p.html += "</tbody></table></div>\n";
  p.End(r);
}

void FamePage(const Setup& s, const Report& r, Page& p) {
  p.Begin("Hall of Fame", s);
  dos::TextReader reader;
  if (dos::OpenText(kHallOfFameFile, reader) == dos::kOk) {
    std::string fields[18];
    // Six winners of three lines each: name, BBS, date won. A short file ends the loop early, and
    // the fields not reached stay empty.
    for (std::string& f : fields) {
      if (dos::ReadLine(reader, f, kField) != dos::kOk) break;
      f = dosutil::StripTrailingBlanks(f);
    }
    p.html += "<div class=\"wrap\"><table id=\"fame\"><thead><tr><th class=\"n\">#</th><th>Winner</th><th>BBS</th>"
              "<th>Won</th></tr></thead><tbody>\n";
    int shown = 0;
    for (int e = 0; e < 6; ++e) {
      const std::string& name = fields[e * 3];
      // An empty slot gives no row, but the number comes from the slot: with slot 2 empty the rows
      // read 1 and 3.
      if (name.empty()) continue;
      p.html += "<tr><td class=\"n\">" + std::to_string(e + 1) + "</td><td>" + HtmlText(name) + "</td><td>" +
                HtmlText(fields[e * 3 + 1]) + "</td><td>" + HtmlText(fields[e * 3 + 2]) + "</td></tr>\n";
      ++shown;
    }
    p.html += "</tbody></table></div>\n";
    if (!shown) p.html += "<p>No contest has been won yet.</p>\n";
  } else {
    p.html += "<p>No contest has been won yet.</p>\n";
  }
  std::string bulletin;
  // The bulletin is optional; if it cannot be read, the page simply lacks that section.
  if (dos::ReadWholeFile(kBulletinFile, bulletin) == dos::kOk) {
    p.html += "<h2>The bulletin</h2>\n<div class=\"wrap\">" + PictureHtml(RenderAnsi(bulletin)) + "</div>\n";
  }
  p.End(r);
}

void GamesPage(const Setup& s, const Report& r, Page& p) {
  p.Begin("Games", s);
  p.html += "<p>" + std::to_string(r.games.size()) + " games.</p>\n<div class=\"wrap\"><table id=\"games\"><thead><tr>"
            "<th class=\"n\">Game</th><th class=\"n\">Age</th><th class=\"n\">Size</th><th>Last changed</th></tr>"
            "</thead><tbody>\n";
  for (const GameInfo& g : r.games) {
    p.html += "<tr><td class=\"n\">" + std::to_string(g.number) + "</td><td class=\"n\">" + std::to_string(g.age) +
              "</td><td class=\"n\">" + std::to_string(g.size) + "</td><td>" + IsoTime(g.changed) + "</td></tr>\n";
  }
  p.html += "</tbody></table></div>\n";
  p.End(r);
}

void NodesPage(const Setup& s, const Report& r, Page& p) {
  p.Begin("Nodes", s);
  p.html += "<div class=\"wrap\"><table id=\"nodes\"><thead><tr><th>Node</th><th>Packet</th><th>Last heard</th>"
            "<th class=\"n\">Silent for</th></tr></thead><tbody>\n";
  for (const NodeInfo& n : r.nodes) {
    // A node never heard is marked too. The limit itself still passes: 86400 is not silent, 86401
    // is.
    bool silent = !n.heard || n.silent_for > 86400;
    // A stamp that could not be parsed is shown as the log's own text, and a negative silent_for
    // as a dash.
    p.html += std::string("<tr") + (silent ? " class=\"silent\"" : "") + "><td>" + HtmlText(n.address) + "</td><td>" +
              HtmlText(n.packet) + "</td><td>" +
              (n.heard ? (n.last.known ? IsoTime(n.last.time) : HtmlText(n.last.text)) : std::string("not heard")) +
              "</td><td class=\"n\">" + (n.silent_for >= 0 ? SpanText(n.silent_for) : std::string("-")) + "</td></tr>\n";
  }
  p.html += "</tbody></table></div>\n";
  p.End(r);
}

}  // namespace

std::string HtmlText(const std::string& cp437) {
  std::string out;
  out.reserve(cp437.size() + 8);
  // Unsigned, so that bytes from 0x80 up compare as 128 to 255 and not as negative values.
  for (unsigned char c : cp437) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        // Everything outside printable ASCII is converted singly, since each CP437 byte is one
        // character: 0x82 becomes the two UTF-8 bytes C3 A9.
        if (c >= 0x20 && c < 0x7F)
          out += static_cast<char>(c);
        else
          out += dos::Cp437ToUtf8(std::string(1, static_cast<char>(c)));
    }
  }
  return out;
}

std::string PictureHtml(const AnsiPicture& picture) {
  std::string out = "<pre class=\"screen\" id=\"bulletin\">";
  for (const std::vector<Cell>& row : picture.rows) {
    size_t c = 0;
    while (c < row.size()) {
      uint8_t attr = row[c].attr;
      // Neighbouring cells of one attribute share a span, which keeps the markup small. The run
      // takes at least the cell its attribute came from, so the outer loop moves on.
      std::string run;
      while (c < row.size() && row[c].attr == attr) run += static_cast<char>(row[c++].ch);
      // The low four bits pick the text colour, the next three the background; the top bit is
      // dropped. 0x1F gives colours 15 on 1, and so does 0x9F.
      out += "<span style=\"color:" + std::string(PcColour(attr & 15)) + ";background:" + PcColour((attr >> 4) & 7) +
             "\">" + HtmlText(run) + "</span>";
    }
    out += "\n";
  }
  return out + "</pre>";
}

int WritePages(const Setup& s, const Report& r, const std::string& dir, std::vector<std::string>& written) {
  std::string base = dosutil::AddBackslash(dir);
  if (!dosutil::DirExists(base)) dosutil::MakeDirPath(base);
  struct {
    const char* file;
    void (*make)(const Setup&, const Report&, Page&);
    bool hub_only;
  } const pages[] = {{"index.html", StandingsPage, false},
                     {"fame.html", FamePage, false},
                     {"games.html", GamesPage, false},
                     {"nodes.html", NodesPage, true}};
  for (const auto& page : pages) {
    if (page.hub_only && !s.hub) continue;
    Page p;
    page.make(s, r, p);
    std::string path = base + page.file;
    int rc = dos::ReplaceWholeFile(path, p.html);
    // The first failure ends the run; pages written before it stay on disk and are listed in
    // written.
    if (rc != dos::kOk) return rc;
    written.push_back(path);
  }
  return dos::kOk;
}

}  // namespace status
