// Small helpers of the system-layer tests.
#pragma once
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "SystemLibraries.h"
#include "core/Text.h"

// Widens byte by byte without decoding UTF-8, so the result is right for ASCII text only.
inline std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

inline std::string Narrow(const TEXT<char16_t>& t) {
  std::string s;
  for (long i = 0; i < t.count; ++i) s += char(t.data[i]);
  return s;
}

inline TEXT<char16_t> T(const std::string& s) { return TEXT<char16_t>(s.c_str(), long(s.size())); }

inline void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0644) {
  // The unnamed stream closes at the end of this statement, so the content is written before the
  // mode changes. An existing file is emptied first.
  std::ofstream(path, std::ios::binary) << content;
  // The umask can take bits from a new file's mode, and an existing file keeps its old one, so the
  // mode is set explicitly.
  chmod(path.c_str(), mode);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

// A shell script made executable (test fixtures only).
inline void WriteScript(const std::string& path, const std::string& body) {
  WriteFile(path, "#!/bin/sh\n" + body + "\n", 0755);
}

// Puts a folder in front of PATH.
inline void PrependPath(const std::string& folder) {
  const char* old = getenv("PATH");
  std::string value = folder + ":" + (old ? old : "/usr/bin:/bin");
  setenv("PATH", value.c_str(), 1);
}
