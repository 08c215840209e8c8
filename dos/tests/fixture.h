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
  testkit::CurrentTempDir dir{"dos"};
  testkit::EnvGuard env;

  void SetEnv(const std::string& k, const std::optional<std::string>& v) { env.Set(k, v); }
  std::string Dos(const std::string& relative = "") const { return dir.Dos(relative); }
};

}  // namespace dostest
