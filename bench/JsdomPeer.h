// The peer of the script benchmarks: node (--jitless) with jsdom running a
// script written to a file of the caller's naming. True when it ran.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

inline bool RunJsdomPeer(const std::string& script, const char* path) {
  FILE* f = std::fopen(path, "w");
  if (!f) return false;
  std::fputs(script.c_str(), f);
  std::fclose(f);
  std::string command = std::string("NODE_PATH=/usr/share/nodejs node --jitless ") + path + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}
