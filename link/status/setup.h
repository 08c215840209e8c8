// The sysop's view of a game directory: CHECK, STATUS and the league's web page read what the runs keep
// and change nothing. This is what all three read first: the link settings, the game configuration and
// the node list, each checked line by line without a message on the console and without a log line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "link/gamecfg/gamecfg.h"
#include "link/transport/outbound.h"
#include "link/transport/settings.h"

namespace status {

// One line of ROUTE.CFG as the broadcast reads it.
struct RouteLine {
  int number = 0;        // from 1
  std::string text;
  bool node = false;     // not skipped: entry holds the node
  transport::RouteEntry entry;
};

struct Setup {
  // IBBS.CFG: every line checked, also after a bad one. Config holds the values of the lines that passed.
  transport::LinkContext link;
  bool link_found = false;
  int link_error = 0;                   // DOS error opening or reading IBBS.CFG
  int link_lines = 0;                   // lines the file holds (up to 6 are read)
  transport::LinkLineCheck lines[7];    // [1] .. [6]
  bool link_good = false;               // all six lines passed

  // ORB.CFG (or the name given with /N).
  gamecfg::GameConfig game;
  bool game_found = false;
  std::vector<gamecfg::ConfigProblem> game_problems;

  // ROUTE.CFG: a BBS that has one is a hub.
  bool hub = false;
  int route_error = 0;
  std::vector<RouteLine> routes;
};

// Reads everything above from the current directory. args: the arguments after the program name (the
// /N and /A switches count as they do for a run).
void LoadSetup(const std::vector<std::string>& args, Setup& setup);

// The nodes of ROUTE.CFG in file order (the lines that are not skipped).
std::vector<transport::RouteEntry> RouteNodes(const Setup& setup);

// A local calendar time as a count of seconds, for differences between two times ("3 hours ago").
int64_t CalendarSeconds(const dos::DateTime& t);

// "45 s", "12 min", "3 h", "5 days": how long a span of seconds is, roughly.
std::string SpanText(int64_t seconds);

// "2026-12-21 13:05": a time in the form scripts and the web page use.
std::string IsoTime(const dos::DateTime& t);

}  // namespace status
