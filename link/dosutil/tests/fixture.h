// A temporary game directory that is the current directory for the length of a test.
#pragma once

#include <unistd.h>

#include <string>

#include "tests/support/testkit.h"

namespace dosutil_test {

struct InTempDir : testkit::CurrentTempDir {
  InTempDir() : CurrentTempDir("dosutil") {}
  // The directory as a DOS path: C: and the host path with backslashes.
  std::string Dos() const {
    std::string p = "C:" + path;
    for (char& c : p) {
      if (c == '/') c = '\\';
    }
    return p;
  }
};

inline std::string Cwd() { return testkit::CurrentHostDir(); }

}  // namespace dosutil_test
