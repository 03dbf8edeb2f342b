// Gaussian blur of radius 20 on a 4000 x 3000 FullTint picture (the
// recursive method, constant work per pixel), against ImageMagick's
// convert -blur with the same standard deviation (radius 20 falls to 1/255
// at 21 pixels: sigma 21 / sqrt(2 ln 255) = 6.31), one thread, on the same
// raw pixels. convert's runs include reading and writing the raw file; the
// Io run does only that, so the difference is its blur time. -gaussian-blur
// convolves with the full two-dimensional kernel (about 14,000 taps a pixel
// at this sigma) and is left out: it runs for minutes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "ImageMagickPeer.h"
#include "imaging/Blur.h"

namespace {

constexpr int kW = 4000, kH = 3000, kRadius = 20;

// Opaque picture: smooth gradients with noise on the colour bytes.
const std::vector<uint8_t>& Picture() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> v(size_t(kW) * kH * 4);
    std::mt19937 g(9);
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) {
        uint8_t* p = v.data() + (size_t(y) * kW + x) * 4;
        p[0] = 255;
        p[1] = uint8_t(x * 255 / kW + (g() & 15));
        p[2] = uint8_t(y * 255 / kH + (g() & 15));
        p[3] = uint8_t((x ^ y) + (g() & 15));
      }
    return v;
  }();
  return bytes;
}

void BM_GaussianBlur(benchmark::State& state) {
  PXMP source;
  source.Configure(kW, kH, 32, 0, 0);
  std::memcpy(source.raster, Picture().data(), Picture().size());
  source.opaque = 1;
  PXMP p;
  p.Replicate(source);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(p.raster, source.raster, size_t(source.rasterSize));
    state.ResumeTiming();
    GaussianBlur(p, kRadius, kRadius, 0, AREA());
    benchmark::DoNotOptimize(p.raster);
  }
}

// ---- ImageMagick ----

void BlurConvert(benchmark::State& state, const char* operation) {
  ImageMagickPeer::ConvertRgba(state, Picture().data(), kW, kH, operation);
}

void BM_ImageMagickBlur(benchmark::State& state) { BlurConvert(state, "-blur 0x6.31"); }
void BM_ImageMagickBlurIo(benchmark::State& state) { BlurConvert(state, ""); }

}  // namespace

BENCHMARK(BM_GaussianBlur)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImageMagickBlur)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImageMagickBlurIo)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
