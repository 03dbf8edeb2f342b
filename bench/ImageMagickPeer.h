// ImageMagick's convert as a benchmark peer: a scratch folder, the check that
// convert is ImageMagick's, and one run of a command per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace ImageMagickPeer {

// A private folder under /tmp, removed with what it holds.
struct FOLDER {
  std::string path = "/tmp/velunor-bench-XXXXXX";
  bool ok;
  FOLDER() { ok = mkdtemp(path.data()) != nullptr; }
  ~FOLDER() {
    if (ok) std::system(("rm -rf '" + path + "'").c_str());
  }
  FOLDER(const FOLDER&) = delete;
  FOLDER& operator=(const FOLDER&) = delete;
};

inline bool Present(benchmark::State& state) {
  if (std::system("convert -version 2>/dev/null | grep -q ImageMagick") == 0) return true;
  state.SkipWithError("ImageMagick's convert is not installed");
  return false;
}

inline bool WriteFile(const std::string& path, const void* bytes, size_t n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool whole = std::fwrite(bytes, 1, n, f) == n;
  return std::fclose(f) == 0 && whole;
}

// Runs the command once per iteration.
inline void Run(benchmark::State& state, const std::string& command) {
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("convert failed");
}

// convert on one thread over a raw RGBA picture of w x h: reads it, applies
// the operation (empty: none, the reading and writing alone) and writes it.
inline void ConvertRgba(benchmark::State& state, const void* pixels, int w, int h, const std::string& operation,
                        bool oneThread = true) {
  FOLDER dir;
  if (!dir.ok || !Present(state)) return;
  const std::string in = dir.path + "/in.rgba", out = dir.path + "/out.rgba";
  if (!WriteFile(in, pixels, size_t(w) * size_t(h) * 4)) return;
  Run(state, std::string("convert ") + (oneThread ? "-limit thread 1 " : "") + "-size " + std::to_string(w) + "x" +
                 std::to_string(h) + " -depth 8 rgba:" + in + " " + operation + " rgba:" + out + " 2>/dev/null");
}

}  // namespace ImageMagickPeer
