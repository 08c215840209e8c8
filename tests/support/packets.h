// Packets for end-to-end runs: made with the project's pkzip or with Info-ZIP's zip, and opened with
// Info-ZIP's unzip.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "station.h"
#include "testkit.h"

namespace station {

enum class Maker { Pkzip, InfoZip };

inline bool HaveProgram(const std::string& name) { return testkit::Exists(testkit::BinDir() + "/" + name); }

// The first of the programs that is not built, or empty.
inline std::string MissingProgram(std::initializer_list<const char*> programs) {
  for (const char* name : programs)
    if (!HaveProgram(name)) return name;
  return "";
}

// Skips the test unless the programs are built.
#define REQUIRE_PROGRAMS(...)                                                                    \
  do {                                                                                           \
    const std::string missing = station::MissingProgram({__VA_ARGS__});                          \
    if (!missing.empty()) GTEST_SKIP() << missing << " is not built in " << testkit::BinDir();   \
  } while (0)
#define REQUIRE_ARCHIVERS() REQUIRE_PROGRAMS("pkzip", "pkunzip")

// A key file as a BBS writes it.
inline std::string Key(const std::string& password, const std::string& from, const std::string& to) {
  return testkit::CrLf({password, from, to});
}

// Zips the files (name -> bytes) into the packet zip_host with the password.
inline void MakePacket(Maker maker, const std::map<std::string, std::string>& files, const std::string& zip_host,
                       const std::string& password) {
  testkit::TempDir stage("stage");
  for (const auto& [name, bytes] : files) testkit::WriteFile(stage / name, bytes);
  if (maker == Maker::Pkzip) {
    testkit::RunResult r =
        testkit::Run("pkzip", {"-A", "-S" + password, DosPath(zip_host), DosPath(stage.path) + "\\*.*"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  } else {
    ASSERT_EQ(Shell("cd '" + stage.path + "' && zip -q -P '" + password + "' '" + zip_host + "' *"), 0);
  }
}

// The members of a packet, opened with Info-ZIP's unzip and the password (name -> bytes).
inline std::map<std::string, std::string> OpenPacket(const std::string& zip_host, const std::string& password) {
  testkit::TempDir out("open");
  std::map<std::string, std::string> files;
  if (Shell("unzip -qq -P '" + password + "' -d '" + out.path + "' '" + zip_host + "' >/dev/null 2>&1") != 0) {
    ADD_FAILURE() << "unzip could not open " << zip_host;
    return files;
  }
  for (const std::string& name : testkit::ListDir(out.path)) files[name] = testkit::ReadFile(out / name);
  return files;
}

inline std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  return names;
}

}  // namespace station
