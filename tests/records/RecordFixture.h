// Shared helpers of the record-file tests.
#pragma once
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "TempDir.h"
#include "iscalls.h"

inline KEY_DESC MakeKey(std::initializer_list<KEY_PART> parts, unsigned char flags = 0) {
  KEY_DESC k;
  memset(&k, 0, sizeof k);
  k.flags = flags;
  for (const KEY_PART& p : parts) k.parts[k.nparts++] = p;
  return k;
}

inline KEY_PART Part(unsigned char type, short start, short length) {
  KEY_PART p;
  memset(&p, 0, sizeof p);
  p.type = type;
  p.start = start;
  p.length = length;
  return p;
}

inline std::vector<unsigned char> ReadFile(const std::string& name) {
  std::vector<unsigned char> out;
  FILE* f = fopen(name.c_str(), "rb");
  if (!f) return out;
  unsigned char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

inline void WriteFile(const std::string& name, const std::vector<unsigned char>& bytes) {
  FILE* f = fopen(name.c_str(), "wb");
  if (!f) return;
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

inline int64_t Quad(const std::vector<unsigned char>& b, size_t at) { return inl_ldquad(b.data() + at); }
inline unsigned Int16(const std::vector<unsigned char>& b, size_t at) { return ldint(b.data() + at); }

// Puts a test's files in memory where the system has such a folder: a killed
// process leaves the same files there, and the forced writes of many calls
// cost nothing (what reaches the disk is checked by the power-cut tests).
// Every record test puts its files there.
struct MEMORY_DIR {
  MEMORY_DIR() {
    if (access("/dev/shm", W_OK) == 0) setenv("VELUNOR_TEST_TMP", "/dev/shm/velunor-records", 1);
  }
};

// Closes every handle when a test ends, so tests never leak open files.
struct RecordTest {
  MEMORY_DIR memory;
  TempDir dir;
  std::string Path(const char* name = "r") { return dir.file(name); }
  ~RecordTest() { iscleanup(); }
};
