// A fresh directory that is the current directory for one test, and environment changes that are
// undone afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "testkit.h"

namespace dostest {

class InTempDir : public ::testing::Test {
 protected:
  testkit::TempDir dir{"dos"};
  std::string old_cwd;
  std::map<std::string, std::optional<std::string>> saved_env;

  void SetUp() override {
    char buf[4096];
    old_cwd = ::getcwd(buf, sizeof buf) ? buf : "/";
    ASSERT_EQ(::chdir(dir.path.c_str()), 0);
  }
  void TearDown() override {
    for (auto& [k, v] : saved_env) {
      if (v)
        ::setenv(k.c_str(), v->c_str(), 1);
      else
        ::unsetenv(k.c_str());
    }
    (void)!::chdir(old_cwd.c_str());
  }
  void SetEnv(const std::string& k, const std::optional<std::string>& v) {
    if (!saved_env.count(k)) {
      const char* old = std::getenv(k.c_str());
      saved_env[k] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (v)
      ::setenv(k.c_str(), v->c_str(), 1);
    else
      ::unsetenv(k.c_str());
  }
  // The host directory as the DOS path the programs would use.
  std::string Dos(const std::string& relative = "") const {
    std::string p = "C:" + dir.path + (relative.empty() ? "" : "/" + relative);
    for (char& c : p)
      if (c == '/') c = '\\';
    return p;
  }
};

}  // namespace dostest
