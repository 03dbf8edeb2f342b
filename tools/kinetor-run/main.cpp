// kinetor-run: plays an SWF movie headless through the movie-player bundle
// and writes every frame as a PNG file.
//   kinetor-run [-l bundle] [-s WIDTHxHEIGHT] [-n frames] movie.swf out-prefix
// writes out-prefix-0.png, out-prefix-1.png, ...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HeadlessHost.h"
#include "core/Text.h"
#include "imaging/Png.h"

int main(int argc, char** argv) {
  const char* library = KINETOR_LIBRARY;
  int width = 400, height = 300, frames = 1;
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    if (!std::strcmp(argv[i], "-l"))
      library = argv[i + 1];
    else if (!std::strcmp(argv[i], "-s"))
      std::sscanf(argv[i + 1], "%dx%d", &width, &height);
    else if (!std::strcmp(argv[i], "-n"))
      frames = std::atoi(argv[i + 1]);
  }
  if (argc - i != 2 || frames < 1) {
    std::fprintf(stderr, "usage: kinetor-run [-l bundle] [-s WxH] [-n frames] movie.swf out-prefix\n");
    return 2;
  }
  FILE* f = std::fopen(argv[i], "rb");
  if (!f) {
    std::fprintf(stderr, "kinetor-run: cannot read %s\n", argv[i]);
    return 1;
  }
  std::vector<unsigned char> movie;
  unsigned char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) movie.insert(movie.end(), buffer, buffer + n);
  std::fclose(f);

  HEADLESS_HOST host;
  std::string failed = host.Open(library, PAIR(width, height), argv[i]);
  if (!failed.empty()) {
    std::fprintf(stderr, "kinetor-run: %s\n", failed.c_str());
    return 1;
  }
  if (!host.Start(MOVIE_PAUSED) || !host.WaitShows(0)) return 1;
  // The data's first frame comes with the feed; later ones with steps.
  int shown = host.Shows();
  host.Feed(movie.data(), long(movie.size()));
  if (!host.WaitShows(shown)) return 1;
  for (int frame = 0; frame < frames; frame++) {
    if (frame > 0 && !host.Step()) return 1;
    std::string name = std::string(argv[i + 1]) + "-" + std::to_string(frame) + ".png";
    TEXT<char16_t> path;
    path.Decode(name.c_str(), -1);
    if (!WritePngFile(host.image, path.data, 0, 0)) {
      std::fprintf(stderr, "kinetor-run: cannot write %s\n", name.c_str());
      return 1;
    }
  }
  host.Stop();
  return 0;
}
