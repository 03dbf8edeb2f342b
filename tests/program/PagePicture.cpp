// Paints a local page off screen through the program's engine, as the file
// manager's preview does (RenderPagePreview), at zoom 1 and at the given
// size, and writes it as a PNG: the reference the browsing window's pixels
// are compared with.
//   program_PagePicture <path> <width> <height> <picture.png>
// The page is laid out PictureWidth wide (the preview's width at zoom 1) and
// cut to the width asked for: pages of fixed-width blocks paint the same.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PageEngine.h"
#include "RuntimeKit.h"
#include "ShippedFonts.h"
#include "TempDir.h"
#include "bindings/PageScriptHost.h"
#include "core/Clock.h"
#include "docs/PageComposer.h"
#include "files/Previews.h"
#include "imaging/Pixmap.h"
#include "net/BrowsingStore.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"
#include "sys/SmokeRun.h"
#include "widgets/Globals.h"
#include "workspace/PageLayer.h"

namespace {
// The preview's zoom is width / 600: at this width, zoom 1.
constexpr int PictureWidth = 600;
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s path width height picture.png\n", argv[0]);
    return 2;
  }
  int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  if (width <= 0 || width > PictureWidth || height <= 0) {
    std::fprintf(stderr, "a width of 1 to %d and a height above 0\n", PictureWidth);
    return 2;
  }
  // The wait for the complete page is on the test clock: it never runs out.
  UseTestClock();
  StartPageEngine();
  TempDir data;
  NetworkEngine().cipherFolder = RuntimeFolder().c_str();
  NetworkEngine().store = &BrowsingStore();
  if (!BrowsingStore().Configure(data.file16("").c_str())) return 1;
  PXMP painted;
  int done = RenderPagePreview(argv[1], painted, AREA(0, 0, PictureWidth, height), nullptr, nullptr);
  if (done && painted.width >= width && painted.height >= height) {
    done = WriteArgbPng(argv[4], painted.Row(0), width, height, int(painted.stride));
  } else {
    done = 0;
  }
  BrowsingStore().Terminate();
  NetworkEngine().Terminate();
  RegisterPageComposer(nullptr);
  if (!done) std::fprintf(stderr, "the page was not painted\n");
  return done ? 0 : 1;
}
