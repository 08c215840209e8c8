// A temporary game directory that is the current directory for the length of a test.
#pragma once

#include <unistd.h>

#include <string>

#include "tests/support/testkit.h"

namespace dosutil_test {

struct InTempDir : testkit::CurrentTempDir {
  InTempDir() : CurrentTempDir("dosutil") {}
};

inline std::string Cwd() { return testkit::CurrentHostDir(); }

}  // namespace dosutil_test
