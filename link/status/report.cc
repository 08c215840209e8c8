// Gathering and showing the status report.
#include "link/status/report.h"

#include <algorithm>
#include <cstdio>

#include "dos/screen/cp437.h"
#include "link/core/gamefiles.h"
#include "link/dosutil/files.h"

namespace status {

namespace {

// Collects the state of a game directory into one Report and renders it as terminal text or as a
// JSON document. GatherReport needs a Setup that LoadSetup has filled. It lists the folders, kept
// score files and games through ListFiles, then scans the activity log and matches the packets
// accepted there to the nodes. Both formatters only read the Report, and ages are counted from the
// single time taken at the start of gathering, so text and JSON made from one Report agree.
std::vector<FileInfo> ListFiles(const std::string& pattern) {
  std::vector<FileInfo> files;
  dos::FindData data;
  for (int rc = dos::FindFirst(pattern, 0, data); rc == dos::kOk; rc = dos::FindNext(data))
    files.push_back({data.name, data.size, data.time});
  return files;
}

// The pattern is appended straight to dir, so dir must already end in a backslash. An empty or
// missing directory gives exists = false and no files, which the formatters can tell apart from a
// directory that is there but empty.
Folder MakeFolder(const std::string& key, const std::string& dir, const std::string& pattern,
                  const std::string& meaning) {
  Folder f;
  f.key = key;
  f.dir = dir;
  f.pattern = pattern;
  f.meaning = meaning;
  f.exists = !dir.empty() && dosutil::DirExists(dir);
  if (f.exists) f.files = ListFiles(dir + pattern);
  return f;
}

// The game number of ORBnn.DAT (1 to 255), or 0.
int GameNumber(const std::string& name) {
  // The shortest name that counts has nine characters, such as ORB01.DAT; this turns away ORB.CFG,
  // which the pattern ORB*.* also matches.
  if (name.size() < 9 || name.compare(0, 3, "ORB") != 0) return 0;
  size_t dot = name.find('.');
  // The digits start at index 3, so a dot at index 5 or 6 means two or three digits.
  if (dot < 5 || dot > 6) return 0;
  int n = 0;
  for (size_t i = 3; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    n = n * 10 + (name[i] - '0');
  }
  // The number must also be spelled as GameNumberText spells it. Another padding of the same
  // number would otherwise be added to that game as a further file.
  return n >= 1 && n <= 255 && core::GameNumberText(n) == name.substr(3, dot - 3) ? n : 0;
}

bool Later(const dos::DateTime& a, const dos::DateTime& b) { return CalendarSeconds(a) > CalendarSeconds(b); }

// Sums the files of each game in a slot indexed by its number, then walks the slots from 1 to 255.
// The result is therefore ordered by game number whatever order the directory search gives. Slot 0
// stays unused, because 0 is GameNumber's answer for a name that is no game file.
std::vector<GameInfo> ListGames() {
  std::vector<GameInfo> games(256);
  int kinds[256] = {};
  for (const FileInfo& f : ListFiles("ORB*.*")) {
    int n = GameNumber(f.name);
    if (n == 0) continue;
    std::string ext = f.name.substr(f.name.find('.'));
    if (ext != ".DAT" && ext != ".LOG" && ext != ".MSG") continue;
    GameInfo& g = games[n];
    g.number = n;
    g.size += f.size;
    // The first file of a game sets the time without a comparison, since the slot holds no file's
    // time yet; later files replace it only when newer.
    if (kinds[n] == 0 || Later(f.time, g.changed)) g.changed = f.time;
    ++kinds[n];
    // The age is looked up only when the .DAT file is there; a game with just its .LOG or .MSG
    // keeps age 0.
    if (ext == ".DAT") g.age = core::GameAge("", n);
  }
  std::vector<GameInfo> found;
  for (int n = 1; n <= 255; ++n) {
    if (games[n].number == 0) continue;
    // Only three extensions get this far and a directory holds a name once, so a count of 3 means
    // one file of each kind.
    games[n].complete = kinds[n] == 3;
    found.push_back(games[n]);
  }
  return found;
}

// Compares with SpanText's exact wording for spans below 60 seconds, so a change of that wording
// there must be made here too. A time after r.now also reads "just now", because SpanText raises
// negative spans to 0.
std::string Ago(const Report& r, const dos::DateTime& t) {
  std::string span = SpanText(CalendarSeconds(r.now) - CalendarSeconds(t));
  return span == "under a minute" ? "just now" : span + " ago";
}

// Builds the sentence in steps: the start, its age when the stamp could be read as a time, then
// the completion.
std::string RunState(const Report& r, const RunRecord& run) {
  if (!run.started) return "no run in the part of the log read";
  std::string text = "last started " + run.start.text;
  if (run.start.known) text += " (" + Ago(r, run.start.time) + ")";
  if (!run.completed) return text + ", never completed in the part of the log read";
  // A start can be compared with a completion only when both stamps are known times. With a
  // completion at 10:05 and a start at 11:00, the text names both and adds that the last start has
  // no completion yet.
  bool later_start = run.start.known && run.completion.known &&
                     CalendarSeconds(run.start.time) > CalendarSeconds(run.completion.time);
  text += ", completed " + run.completion.text;
  if (later_start) text += "; the last start has no completion yet (running, or stopped)";
  return text;
}

// Changes unit only at ten of the next one and rounds down: 10239 stays "10239 bytes", 10240
// becomes "10 KB", and 10485760 becomes "10 MB".
std::string SizeText(int64_t bytes) {
  if (bytes < 10 * 1024) return std::to_string(bytes) + " bytes";
  if (bytes < 10 * 1024 * 1024) return std::to_string(bytes / 1024) + " KB";
  return std::to_string(bytes / (1024 * 1024)) + " MB";
}

void JsonTime(std::string& out, const dos::DateTime& t) { out += JsonString(IsoTime(t)); }

// The text is given even when it could not be read as a time; then "time" is null, so a script can
// still show the stamp.
void JsonStamp(std::string& out, const Stamp& s) {
  out += "{\"text\":" + JsonString(s.text) + ",\"time\":";
  if (s.known)
    JsonTime(out, s.time);
  else
    out += "null";
  out += "}";
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  std::string utf8;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += dos::Cp437ToUtf8(std::string(1, static_cast<char>(c)));
    }
  }
  return out + "\"";
}

// The order matters: the node list must exist before the log is scanned, because its addresses are
// the senders ScanLog is given, and the scan must be done before the nodes can be filled in.
Report GatherReport(const Setup& s, const StatusOptions& options) {
  Report r;
  r.now = dos::Now();
  // When the DOS path cannot be turned into a host path, the report shows the DOS form instead of
  // nothing.
  if (dos::ToHostPath(s.link.Dirs.GameDir, r.game_dir) != dos::kOk) r.game_dir = s.link.Dirs.GameDir;
  r.hub = s.hub;
  r.own_address = s.link.Config.FromAddress;
  r.to_address = s.link.Config.ToAddress;
  r.settings_good = s.link_good;
  r.log_file = s.link.Config.LogFile;
  const transport::WorkDirsRecord& d = s.link.Dirs;
  std::string inbound_pattern = options.inbound_pattern.empty() ? "*.*" : options.inbound_pattern;
  r.folders.push_back(MakeFolder("outzip", d.OutZipDir, "*.*", "packets not handed on to the mailer"));
  r.folders.push_back(MakeFolder("inzip", d.InZipDir, "*.*", "working copies of packets being taken in"));
  r.folders.push_back(MakeFolder("inbound", s.link.Config.InboundDir, inbound_pattern, "delivered, not yet taken in"));
  // BAD and HELD are fixed names relative to the current directory, while the folders above come
  // from the settings.
  r.folders.push_back(MakeFolder("bad", "BAD\\", "*.*", "refused packets, kept for the sysop"));
  r.folders.push_back(MakeFolder("held", "HELD\\", "*.*", "new game applications waiting for a free number"));
  r.kept_scores = ListFiles("BADSC???.ORB");
  r.games = ListGames();

  std::vector<std::string> words, senders;
  // The role decides which run words are searched for and whose packets are expected: a hub hears
  // from the nodes of ROUTE.CFG, a node only from the hub.
  if (s.hub) {
    words = {"INHUB", "OUTHUB"};
    for (const transport::RouteEntry& e : RouteNodes(s)) {
      NodeInfo n;
      n.address = e.Address;
      n.packet = e.PacketName;
      r.nodes.push_back(n);
      senders.push_back(e.Address);
    }
  } else {
    words = {"IN", "OUT"};
    // Without a To Address there is no hub to look for, so the node list stays empty.
    if (!r.to_address.empty()) {
      NodeInfo hub;
      hub.address = r.to_address;
      r.nodes.push_back(hub);
      senders.push_back(r.to_address);
    }
  }
  r.log = ScanLog(r.log_file, words, senders, options.log_limits);
  for (NodeInfo& n : r.nodes) {
    auto it = r.log.accepted.find(n.address);
    // A node without an accepted packet in the log keeps heard = false and silent_for = -1.
    if (it == r.log.accepted.end()) continue;
    n.heard = true;
    n.last = it->second;
    // A stamp later than r.now gives a negative span here; both formatters treat any negative
    // value as unknown.
    if (n.last.known) n.silent_for = CalendarSeconds(r.now) - CalendarSeconds(n.last.time);
  }
  return r;
}

// Writes the sections in a fixed order: heading, waiting files, activity log, nodes, games. Each
// line goes through the small lambda, which adds the line end.
std::string FormatReportText(const Report& r) {
  std::string out;
  auto line = [&out](const std::string& text) { out += text + "\n"; };
  line(std::string(r.hub ? "Hub " : "Node ") + (r.own_address.empty() ? "(no address)" : r.own_address) + " in " +
       r.game_dir + ", " + IsoTime(r.now));
  if (!r.settings_good) line("  IBBS.CFG is missing or bad: lynter CHECK says what to mend.");

  line("");
  line("Waiting:");
  for (const Folder& f : r.folders) {
    std::string head = "  " + (f.dir.empty() ? f.key : f.dir + f.pattern);
    if (!f.exists) {
      // Only a missing inbound directory is worth a line. The other folders are left out without a
      // word when they do not exist.
      if (f.key == "inbound") line(head + ": the directory does not exist");
      continue;
    }
    line(head + ": " + std::to_string(f.files.size()) + (f.files.size() == 1 ? " file" : " files") +
         (f.files.empty() ? "" : " (" + f.meaning + ")"));
    for (const FileInfo& file : f.files)
      line("    " + file.name + "  " + SizeText(file.size) + "  " + IsoTime(file.time) + " (" + Ago(r, file.time) + ")");
  }
  line("  Score updates kept for repair: " + std::to_string(r.kept_scores.size()));
  for (const FileInfo& file : r.kept_scores) line("    " + file.name + "  " + IsoTime(file.time));

  line("");
  if (r.log_file.empty()) {
    line("Activity log: none (IBBS.CFG line 5 is empty, or not read)");
  } else if (!r.log.exists) {
    line("Activity log " + r.log_file + ": not there yet");
  } else {
    line("Activity log " + r.log_file + " (" + SizeText(r.log.size) + (r.log.read_to_start ? ", read whole)" : ", last " + SizeText(r.log.bytes_read) + " read)"));
    for (int w = 0; w < 4; ++w) {
      const RunRecord& run = r.log.runs[w];
      // kRunWords holds the words of both roles; those with neither a start nor a completion are
      // left out.
      if (!run.started && !run.completed) continue;
      std::string word = kRunWords[w];
      // Pads the word to seven columns: "IN" gets five blanks, "OUTHUB" one. A word longer than
      // seven letters would make the unsigned subtraction wrap round.
      line("  " + word + std::string(7 - word.size(), ' ') + RunState(r, run));
    }
    if (r.log.errors.empty()) {
      line("  No error lines.");
    } else {
      line("  Last errors, newest first:");
      for (const LoggedError& e : r.log.errors) {
        std::string where = e.word.empty() ? "" : " (" + e.word + " run of " + e.run.text + ")";
        line("    " + e.line + where);
        for (const std::string& d : e.details) line("      " + d);
      }
    }
  }

  line("");
  if (r.hub) {
    line("Nodes of ROUTE.CFG: " + std::to_string(r.nodes.size()));
  } else {
    line("The hub:");
  }
  for (const NodeInfo& n : r.nodes) {
    // For a silent node, the sentence says how far back the silence is proven: the whole log, back
    // to the oldest run read, or only "the log read" when that run's time is unknown.
    std::string what = "  " + n.address + (n.packet.empty() ? "" : " (" + n.packet + ")") + ": ";
    if (n.heard)
      line(what + "last packet accepted in the run of " + n.last.text +
           (n.silent_for >= 0 ? " (" + Ago(r, n.last.time) + ")" : ""));
    else
      line(what + "no packet accepted " +
           (r.log.read_to_start ? std::string("in the whole log") :
            r.log.oldest.known ? "since " + r.log.oldest.text + " (as far as the log was read)" : "in the log read") +
           " -- silent");
  }

  line("");
  int64_t total = 0;
  for (const GameInfo& g : r.games) total += g.size;
  line("Games: " + std::to_string(r.games.size()) + ", " + SizeText(total));
  for (const GameInfo& g : r.games) {
    char text[128];
    // The fixed widths line the games up in columns; snprintf cuts a line that would outgrow the
    // buffer.
    std::snprintf(text, sizeof text, "  %3d  age %5u  %10s  changed %s (%s)%s", g.number, g.age,
                  SizeText(g.size).c_str(), IsoTime(g.changed).c_str(), Ago(r, g.changed).c_str(),
                  g.complete ? "" : "  a file of the three is missing");
    line(text);
  }
  return out;
}

// Puts the document together by hand, so every text value must pass through JsonString, and every
// list writes its comma before each element but the first. The key names are what scripts rely on.
std::string FormatReportJson(const Report& r) {
  std::string o = "{";
  o += "\"game_dir\":" + JsonString(r.game_dir);
  o += ",\"role\":" + JsonString(r.hub ? "hub" : "node");
  o += ",\"address\":" + JsonString(r.own_address);
  o += ",\"to_address\":" + JsonString(r.to_address);
  o += ",\"now\":";
  JsonTime(o, r.now);
  o += ",\"settings_good\":" + std::string(r.settings_good ? "true" : "false");
  o += ",\"waiting\":{";
  for (size_t i = 0; i < r.folders.size(); ++i) {
    const Folder& f = r.folders[i];
    if (i) o += ",";
    o += JsonString(f.key) + ":{\"dir\":" + JsonString(f.dir) + ",\"pattern\":" + JsonString(f.pattern) +
         ",\"exists\":" + (f.exists ? "true" : "false") + ",\"count\":" + std::to_string(f.files.size()) +
         ",\"files\":[";
    for (size_t k = 0; k < f.files.size(); ++k) {
      if (k) o += ",";
      o += "{\"name\":" + JsonString(f.files[k].name) + ",\"size\":" + std::to_string(f.files[k].size) + ",\"time\":";
      JsonTime(o, f.files[k].time);
      o += "}";
    }
    o += "]}";
  }
  o += "},\"kept_scores\":[";
  for (size_t k = 0; k < r.kept_scores.size(); ++k) {
    if (k) o += ",";
    o += "{\"name\":" + JsonString(r.kept_scores[k].name) + ",\"time\":";
    JsonTime(o, r.kept_scores[k].time);
    o += "}";
  }
  o += "],\"log\":{\"file\":" + JsonString(r.log_file) + ",\"exists\":" + (r.log.exists ? "true" : "false") +
       ",\"size\":" + std::to_string(r.log.size) + ",\"bytes_read\":" + std::to_string(r.log.bytes_read) +
       ",\"read_whole\":" + (r.log.read_to_start ? "true" : "false") + ",\"oldest_run\":";
  if (r.log.oldest.known)
    JsonStamp(o, r.log.oldest);
  else
    o += "null";
  o += ",\"runs\":{";
  // The index cannot decide about the comma here, because skipped run words would leave a stray
  // one; the flag drops after the first word written.
  bool first = true;
  for (int w = 0; w < 4; ++w) {
    const RunRecord& run = r.log.runs[w];
    if (!run.started && !run.completed) continue;
    if (!first) o += ",";
    first = false;
    o += JsonString(kRunWords[w]) + ":{\"started\":";
    if (run.started)
      JsonStamp(o, run.start);
    else
      o += "null";
    o += ",\"completed\":";
    if (run.completed)
      JsonStamp(o, run.completion);
    else
      o += "null";
    o += "}";
  }
  o += "},\"errors\":[";
  for (size_t k = 0; k < r.log.errors.size(); ++k) {
    const LoggedError& e = r.log.errors[k];
    if (k) o += ",";
    o += "{\"line\":" + JsonString(e.line) + ",\"details\":[";
    for (size_t d = 0; d < e.details.size(); ++d) o += (d ? "," : "") + JsonString(e.details[d]);
    o += "],\"run\":" + JsonString(e.word) + ",\"run_started\":";
    JsonStamp(o, e.run);
    o += "}";
  }
  o += "]},\"nodes\":[";
  for (size_t k = 0; k < r.nodes.size(); ++k) {
    const NodeInfo& n = r.nodes[k];
    if (k) o += ",";
    o += "{\"address\":" + JsonString(n.address) + ",\"packet\":" + JsonString(n.packet) +
         ",\"heard\":" + (n.heard ? "true" : "false") + ",\"last_accepted\":";
    if (n.heard)
      JsonStamp(o, n.last);
    else
      o += "null";
    // An unknown or negative span becomes null, so a script never takes -1 for a number of
    // seconds.
    o += ",\"silent_seconds\":" + (n.silent_for >= 0 ? std::to_string(n.silent_for) : std::string("null")) + "}";
  }
  o += "],\"games\":[";
  for (size_t k = 0; k < r.games.size(); ++k) {
    const GameInfo& g = r.games[k];
    if (k) o += ",";
    o += "{\"number\":" + std::to_string(g.number) + ",\"age\":" + std::to_string(g.age) +
         ",\"size\":" + std::to_string(g.size) + ",\"changed\":";
    JsonTime(o, g.changed);
    o += std::string(",\"complete\":") + (g.complete ? "true" : "false") + "}";
  }
  o += "]}\n";
  return o;
}

}  // namespace status
