// A temporary game directory that is the current directory for the length of a test.
#pragma once

#include <unistd.h>

#include <string>

#include "tests/support/testkit.h"

namespace dosutil_test {

struct InTempDir {
  testkit::TempDir dir{"dosutil"};
  std::string saved;
  InTempDir() {
    char buffer[4096];
    saved = getcwd(buffer, sizeof buffer) ? buffer : "/";
    if (chdir(dir.path.c_str()) != 0) abort();
  }
  ~InTempDir() {
    if (chdir(saved.c_str()) != 0) abort();
  }
  std::string operator/(const std::string& relative) const { return dir / relative; }
  // The directory as a DOS path: C: and the host path with backslashes.
  std::string Dos() const {
    std::string p = "C:" + dir.path;
    for (char& c : p) {
      if (c == '/') c = '\\';
    }
    return p;
  }
};

inline std::string Cwd() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

}  // namespace dosutil_test
