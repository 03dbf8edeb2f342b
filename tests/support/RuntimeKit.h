// The run-time files (shipped fonts, pictures) that the build lays out once
// for every test program to read.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <string>

// The folder the build laid the run-time files out in (tools/layout-runtime.sh,
// run once by the build): VELUNOR_TEST_RUNTIME, else tests/runtime/ under the
// build root the tests run from. Read only: tests never write into it.
inline const std::string& RuntimeFolder() {
  static const std::string folder = [] {
    const char* given = std::getenv("VELUNOR_TEST_RUNTIME");
    std::string f = given && *given ? given : "tests/runtime";
    if (f[0] != '/') {
      char here[4096];
      if (getcwd(here, sizeof here)) f = std::string(here) + "/" + f;
    }
    if (f.back() != '/') f += '/';
    return f;
  }();
  return folder;
}

inline std::u16string RuntimeFile16(const std::string& name) {
  std::string p = RuntimeFolder() + name;
  return std::u16string(p.begin(), p.end());  // test paths are ASCII
}
