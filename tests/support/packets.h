// Packets for end-to-end runs: made with the project's pkzip or with Info-ZIP's zip, and opened with
// Info-ZIP's unzip.
#pragma once

#include <cstdio>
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

// The same, for a packet that a receiver with another password must refuse by the check byte of
// traditional encryption: that byte lets one wrong password in 256 through to a member's data, so a
// packet where the receiver's password gets past a check byte is made again, and a test of the refusal
// tests the check and not that chance.
inline void MakePacketRefusedBy(const std::string& receiver_password, Maker maker,
                                const std::map<std::string, std::string>& files, const std::string& zip_host,
                                const std::string& password) {
  const std::string skipped = std::to_string(files.size()) + " file" + (files.size() == 1 ? "" : "s") +
                              " skipped because of incorrect password";
  for (int attempt = 0; attempt < 20; ++attempt) {
    std::remove(zip_host.c_str());
    MakePacket(maker, files, zip_host, password);
    testkit::RunOptions o;
    o.bin_first_on_path = false;
    if (testkit::Run("/usr/bin/unzip", {"-t", "-P", receiver_password, zip_host}, o).out.find(skipped) !=
        std::string::npos)
      return;
  }
  ADD_FAILURE() << "every packet made let " << receiver_password << " past a check byte";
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
