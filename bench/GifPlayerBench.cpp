// The GIF player's composition: a 100-frame 1200 x 900 animation with mixed
// disposals read and every frame composed on the canvas, against ImageMagick
// reading the same file and writing its coalesced frames as raw pixels.
#include <benchmark/benchmark.h>

#include <string>

#include "GifKit.h"
#include "ImageMagickPeer.h"
#include "PeerRatio.h"
#include "docs/GifPlayer.h"
#include "imaging/Gif.h"

namespace {

constexpr int Width = 1200, Height = 900, Frames = 100;

const gifkit::Bytes& Animation() {
  static const gifkit::Bytes bytes = [] {
    std::vector<gifkit::FRAME> frames;
    frames.push_back(gifkit::Solid(0, 0, Width, Height, 1, 4, 0, -1, false));
    for (int i = 1; i < Frames; i++) {
      int w = 200 + (i * 37) % 300, h = 150 + (i * 53) % 250;
      int x = (i * 131) % (Width - w), y = (i * 71) % (Height - h);
      frames.push_back(gifkit::Solid(x, y, w, h, 2 + i % 13, 4, i % 3, i % 2 ? 0 : -1, i % 2 != 0));
    }
    return gifkit::Animation(Width, Height, 0, frames);
  }();
  return bytes;
}

void ComposeFrames(benchmark::State& state) {
  const gifkit::Bytes& gif = Animation();
  for (auto _ : state) {
    ANMT host;
    PXMP first;
    // The host is made a GIF player first, as its owners do.
    if (!host.Configure(0x20020001) || !ReadGifFile(nullptr, first, &host, gif.data(), int(gif.size()), 0) || !host.gif) {
      state.SkipWithError("the GIF did not read");
      return;
    }
    AGIF_PLAYER& player = *static_cast<AGIF_PLAYER*>(host.gif);
    player.loops = 1;
    player.frameIndex = -1;
    player.flags |= AGIF_PLAYER::SizeChanged | AGIF_PLAYER::Restart;
    for (int i = 0; i < Frames; i++) player.Turn(1);
    benchmark::DoNotOptimize(player.canvas.raster);
  }
}
BENCHMARK(ComposeFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

void ImageMagickCoalesce(benchmark::State& state) {
  ImageMagickPeer::FOLDER dir;
  if (!dir.ok || !ImageMagickPeer::Present(state)) return;
  const gifkit::Bytes& gif = Animation();
  std::string in = dir.path + "/a.gif";
  if (!ImageMagickPeer::WriteFile(in, gif.data(), gif.size())) return;
  ImageMagickPeer::Run(state, "convert -limit thread 1 '" + in + "' -coalesce -depth 8 rgba:/dev/null 2>/dev/null");
}
BENCHMARK(ImageMagickCoalesce)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return PeerRatio::Main(argc, argv, {{"ComposeFrames", "ImageMagickCoalesce", true}});
}
