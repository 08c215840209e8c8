// A BBS's game directory for end-to-end runs of build/bin/lynter: a valid ORB.CFG and IBBS.CFG, the
// work directories' parent, an inbound directory and an IBBSMOVE.BAT that records its arguments.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/ascii.h"
#include "testkit.h"

namespace station {

using testkit::DosPath;

struct Station {
  testkit::TempDir dir;
  std::string path;  // host path of the game directory
  std::string to_address;
  std::string send_name;
  std::string password;
  std::string from_address;

  explicit Station(const std::string& tag = "core", const std::string& to = "HUB", const std::string& send = "NODE1",
                   const std::string& pass = "Sec ret", const std::string& from = "NODE1ADDR")
      : dir(tag), path(dir.path), to_address(to), send_name(send), password(pass), from_address(from) {
    testkit::WriteLines(At("ORB.CFG"), testkit::OrbCfgLines());
    testkit::MakeDirs(At("INBOUND"));
    WriteIbbsCfg();
    // Records each hand-over: the packet's DOS path and the address, and keeps a copy of the packet.
    testkit::WriteScript(At("IBBSMOVE.BAT"),
                         "echo \"$1 $2\" >> MOVED.TXT\n"
                         "n=$(wc -l < MOVED.TXT)\n"
                         "name=$(printf '%s' \"$1\" | tr '\\\\' '/')\n"
                         "cp \"OUTZIP/${name##*/}\" \"SENT$n.ZIP\"\n");
  }

  std::string At(const std::string& relative) const { return path + "/" + relative; }
  // ORB.CFG with another winning score (line 35).
  void SetWinningScore(int score) const {
    testkit::WriteLines(At("ORB.CFG"), testkit::OrbCfgLines({{testkit::kWinningScoreLine, std::to_string(score)}}));
  }
  std::string Dos(const std::string& relative = "") const {
    return DosPath(relative.empty() ? path : At(relative));
  }
  // A path below the game directory as the runs name it: GameDir is upper-cased at start-up.
  std::string GameDos(const std::string& relative) const {
    return dos::UpperCase(DosPath(path) + "\\") + relative;
  }

  void WriteIbbsCfg() const {
    testkit::WriteFile(At("IBBS.CFG"),
                       testkit::CrLf({to_address, send_name, Dos("INBOUND"), password, "LYNTER.LOG", from_address}),
                       0600);
  }

  testkit::RunResult Lynter(const std::vector<std::string>& args,
                            std::vector<std::pair<std::string, std::string>> env = {}) const {
    testkit::RunOptions options;
    options.cwd = path;
    options.env = {{"SHELL", "/bin/sh"}};
    for (auto& e : env) options.env.push_back(e);
    options.unset = {"COMSPEC"};
    return testkit::Run("lynter", args, options);
  }

  std::vector<std::string> Log() const { return testkit::LogLines(path); }
  std::vector<std::string> Moved() const { return testkit::SplitLf(testkit::ReadFile(At("MOVED.TXT"))); }
  std::vector<std::string> List(const std::string& relative) const { return testkit::ListDir(At(relative)); }
};

// Log lines without the date and time stamps of the start and completion lines.
inline std::vector<std::string> WithoutStamps(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    size_t p = line.find(" started ");
    if (p == std::string::npos) p = line.find(" completed ");
    if (line.rfind("LYNTER ", 0) == 0 && p != std::string::npos) {
      out.push_back(line.substr(0, line.find(' ', p + 1) + 1));
    } else {
      out.push_back(line);
    }
  }
  return out;
}

inline bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline int Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// A game file of the given number of lines whose line 134 (if there is one) holds the age.
inline std::string GameDat(int age, int lines = 140) {
  std::vector<std::string> text;
  for (int n = 1; n <= lines; ++n) text.push_back(n == 134 ? std::to_string(age) : "line " + std::to_string(n));
  return testkit::CrLf(text);
}

// Host shell helpers for the tests (Info-ZIP's zip and unzip).
inline int Shell(const std::string& command) { return std::system(command.c_str()); }

}  // namespace station
