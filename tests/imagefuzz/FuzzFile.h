// The fuzzers' scratch file: the bytes under test written where a
// file-reading codec can open them; removed at exit.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

struct FUZZ_FILE {
  std::string path;
  FUZZ_FILE() {
    const char* base = getenv("TMPDIR");
    path = std::string(base && *base ? base : "/tmp") + "/imagefuzz-" + std::to_string(getpid());
  }
  ~FUZZ_FILE() { std::remove(path.c_str()); }
};

inline std::u16string FuzzFile(const uint8_t* data, size_t size) {
  static FUZZ_FILE file;
  FILE* f = fopen(file.path.c_str(), "wb");
  if (f) {
    if (size) fwrite(data, 1, size, f);
    fclose(f);
  }
  return std::u16string(file.path.begin(), file.path.end());
}
