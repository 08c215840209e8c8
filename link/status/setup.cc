// Reading the set-up quietly.
#include "link/status/setup.h"

#include <cstdio>

#include "link/dosutil/files.h"

namespace status {

// Reads the link settings, the game configuration and the node list into a Setup, storing problems
// there instead of stopping at the first or printing them. The work directory names are set first
// and normalised only after IBBS.CFG has been read. The other functions serve the callers that
// show this data: RouteNodes filters the stored lines, and the time functions turn DOS dates into
// seconds, rough spans and text.
void LoadSetup(const std::vector<std::string>& args, Setup& s) {
  transport::SetWorkDirNames(s.link);
  s.link.Dirs.GameDir = dos::CurrentDirectory();

  // IBBS.CFG, line by line, with the reading's own checks.
  s.link_found = dosutil::FileExists(transport::kLinkConfigName);
  if (s.link_found) {
    dos::TextReader reader;
    s.link_error = dos::OpenText(transport::kLinkConfigName, reader);
    // Indexed by line number like s.lines, so slot 0 is an unused null pointer.
    std::string* fields[7] = {nullptr, &s.link.Config.ToAddress, &s.link.Config.SendFilename,
                              &s.link.Config.InboundDir, &s.link.Config.ZipPassword, &s.link.Config.LogFile,
                              &s.link.Config.FromAddress};
    s.link_good = s.link_error == 0;
    for (int line = 1; line <= 6 && s.link_error == 0; ++line) {
      std::string text;
      bool missing = dos::Eof(reader);
      if (!missing) {
        s.link_error = dos::ReadLine(reader, text, transport::LinkConfigLineLength(line));
        ++s.link_lines;
      }
      s.lines[line] = transport::CheckLinkConfigLine(line, text, missing);
      // A bad line leaves its setting as it was, so Config never holds a refused value.
      if (s.lines[line].good) *fields[line] = s.lines[line].value;
      s.link_good = s.link_good && s.lines[line].good;
    }
    // The loop can end on a read error after lines that all passed, so the error is weighed once
    // more.
    s.link_good = s.link_good && s.link_error == 0;
  }
  transport::NormaliseDirNames(s.link);

  // The game configuration, every bad value collected.
  gamecfg::ReadSwitches(args, s.game);
  s.game_found = dosutil::FileExists(s.game.ConfigFileName);
  if (s.game_found) gamecfg::ReadGameConfig(s.game, &s.game_problems);

  // The node list.
  s.hub = dosutil::FileExists(transport::kRouteConfigName);
  if (s.hub) {
    dos::TextReader reader;
    s.route_error = dos::OpenText(transport::kRouteConfigName, reader);
    // Skipped lines are kept and numbered too, so a message can name the line as an editor shows
    // it.
    for (int number = 1; s.route_error == 0 && !dos::Eof(reader); ++number) {
      RouteLine line;
      line.number = number;
      s.route_error = dos::ReadLine(reader, line.text, 255);
      line.node = transport::ParseRouteLine(line.text, line.entry);
      s.routes.push_back(line);
    }
  }
}

std::vector<transport::RouteEntry> RouteNodes(const Setup& setup) {
  std::vector<transport::RouteEntry> nodes;
  for (const RouteLine& line : setup.routes)
    if (line.node) nodes.push_back(line.entry);
  return nodes;
}

// Counts the year from March, so a leap day falls at its end. For 1970-01-01, y is 1969, era 4,
// yoe 369, mp 10 and doy 306; doe is then 135080, and 584388 + 135080 - 719468 gives day 0.
int64_t CalendarSeconds(const dos::DateTime& t) {
  // Days from 1970-01-01 in the proleptic Gregorian calendar.
  int64_t y = t.year - (t.month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t mp = (t.month + 9) % 12;
  int64_t doy = (153 * mp + 2) / 5 + t.day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

// Rounds down and changes unit late: 119 seconds is "1 min", 7199 is "119 min", 7200 is "2 h", and
// days start at 259200 with "3 days". Ago compares with the first wording.
std::string SpanText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds < 60) return "under a minute";
  if (seconds < 120) return "1 min";
  if (seconds < 7200) return std::to_string(seconds / 60) + " min";
  if (seconds < 3 * 86400) return std::to_string(seconds / 3600) + " h";
  return std::to_string(seconds / 86400) + " days";
}

std::string IsoTime(const dos::DateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
  return text;
}

}  // namespace status
