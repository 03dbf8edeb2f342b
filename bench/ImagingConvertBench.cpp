// Conversion of a 4000 x 3000 picture from FullTint to RgbColor, to Indexed8
// (quantised to 256 colours) and back to FullTint, against ImageMagick's
// convert doing the same on the same pixels (raw RGBA in, alpha off,
// 256 colours, raw RGBA out; its run includes reading and writing the raw files).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "ImageMagickPeer.h"
#include "PeerRatio.h"
#include "imaging/Pixmap.h"

namespace {

constexpr int kW = 4000, kH = 3000;

const std::vector<uint8_t>& Picture() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> v(size_t(kW) * kH * 4);
    std::mt19937 g(11);
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) {
        uint8_t* p = &v[(size_t(y) * kW + x) * 4];
        p[0] = uint8_t(x * 255 / kW);
        p[1] = uint8_t(y * 255 / kH);
        p[2] = uint8_t(((x / 50 + y / 50) & 1) ? 200 : 40) + uint8_t(g() & 7);
        p[3] = 255;
      }
    return v;
  }();
  return bytes;
}

void BM_ConvertModels(benchmark::State& state) {
  const std::vector<uint8_t>& rgba = Picture();
  for (auto _ : state) {
    state.PauseTiming();
    PXMP p;
    p.Configure(kW, kH, 32, 0, 0);
    for (size_t i = 0; i < size_t(kW) * kH; i++) {  // RGBA to alpha, red, green, blue
      p.raster[i * 4] = rgba[i * 4 + 3];
      std::memcpy(p.raster + i * 4 + 1, &rgba[i * 4], 3);
    }
    p.opaque = 1;
    state.ResumeTiming();
    p.ConvertModel(RgbColor);
    p.ConvertModel(Indexed8);
    p.ConvertModel(FullTint);
    benchmark::DoNotOptimize(p.raster);
  }
}

void BM_ImageMagickConvert(benchmark::State& state) {
  ImageMagickPeer::ConvertRgba(state, Picture().data(), kW, kH, "-alpha off -colors 256 -alpha on", false);
}

}  // namespace

BENCHMARK(BM_ConvertModels)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImageMagickConvert)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  return PeerRatio::Main(argc, argv, {{"BM_ConvertModels", "BM_ImageMagickConvert", true}});
}
