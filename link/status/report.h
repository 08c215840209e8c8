// lynter STATUS: what waits and what happened, from the files the runs keep.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "link/status/logscan.h"
#include "link/status/setup.h"

namespace status {

struct FileInfo {
  std::string name;
  int64_t size = 0;
  dos::DateTime time;
};

// A folder and the files waiting in it (for the inbound directory, the files its pattern matches).
struct Folder {
  std::string key;      // "outzip", "inzip", "inbound", "bad", "held": the name scripts see
  std::string dir;      // DOS directory, ends in a backslash
  std::string pattern;  // what is counted
  std::string meaning;  // what waiting there means
  bool exists = false;
  std::vector<FileInfo> files;
};

struct GameInfo {
  int number = 0;
  uint16_t age = 0;
  int64_t size = 0;      // the three files together
  dos::DateTime changed; // the newest of the three
  bool complete = true;  // all three files there
};

struct NodeInfo {
  std::string address;
  std::string packet;
  bool heard = false;
  Stamp last;             // start of the run that accepted its last packet
  int64_t silent_for = -1;  // seconds since then, -1 unknown
};

struct Report {
  std::string game_dir;
  bool hub = false;
  std::string own_address;
  std::string to_address;
  dos::DateTime now;
  bool settings_good = false;     // IBBS.CFG read and all six lines passed
  std::string log_file;
  std::vector<Folder> folders;    // outzip, inzip, inbound, bad, held
  std::vector<FileInfo> kept_scores;  // BADSCnnn.ORB
  LogSummary log;
  std::vector<GameInfo> games;
  std::vector<NodeInfo> nodes;    // the hub's ROUTE.CFG nodes, or on a node the hub
};

// Options of STATUS.
struct StatusOptions {
  std::string inbound_pattern;    // files of the inbound directory that count; default "*.*"
  LogScanLimits log_limits;
};

Report GatherReport(const Setup& setup, const StatusOptions& options);

// For a person at a terminal.
std::string FormatReportText(const Report& report);
// One JSON document with the same figures.
std::string FormatReportJson(const Report& report);

// A text as a JSON string, quotes included. Bytes above 127 are code page 437 characters.
std::string JsonString(const std::string& text);

}  // namespace status
