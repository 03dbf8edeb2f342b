// ScaleImage of a 4000 x 3000 FullTint picture down to 800 x 600 (area
// average), against pixman's bilinear scaling of the same pixels.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "imaging/Scale.h"

namespace {

constexpr int kW = 4000, kH = 3000, kOutW = 800, kOutH = 600;

const std::vector<uint32_t>& Picture() {
  static const std::vector<uint32_t> pixels = [] {
    std::vector<uint32_t> v(size_t(kW) * kH);
    std::mt19937 g(7);
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++)
        v[size_t(y) * kW + x] = 0xFF000000u | uint32_t((x * 255 / kW) << 16) | uint32_t((y * 255 / kH) << 8) |
                                (g() & 0x3F);
    return v;
  }();
  return pixels;
}

void BM_ScaleImage(benchmark::State& state) {
  PXMP source;
  source.Configure(kW, kH, 32, 0, 0);
  std::memcpy(source.raster, Picture().data(), size_t(source.rasterSize));
  for (auto _ : state) {
    state.PauseTiming();
    PXMP p;
    p.Replicate(source);
    state.ResumeTiming();
    ScaleImage(p, kOutW, kOutH, 0);
    benchmark::DoNotOptimize(p.raster);
  }
}

// The pixel work alone: ScaleImage less its reconfiguring and the freeing
// of the old 48 MB raster.
void BM_ScaleBlend(benchmark::State& state) {
  const std::vector<uint32_t>& in = Picture();
  std::vector<uint32_t> out(size_t(kOutW) * kOutH);
  for (auto _ : state) {
    ScaleBlend(reinterpret_cast<const uint8_t*>(in.data()), kW, kH, kW * 4L, reinterpret_cast<uint8_t*>(out.data()),
               kOutW, kOutH, kOutW * 4L, 4);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_PixmanBilinear(benchmark::State& state) {
  std::vector<uint32_t> in = Picture();
  std::vector<uint32_t> out(size_t(kOutW) * kOutH);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, in.data(), kW * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kOutW, kOutH, out.data(), kOutW * 4);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kW) / kOutW),
                              pixman_double_to_fixed(double(kH) / kOutH));
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kOutW, kOutH);
    benchmark::DoNotOptimize(out.data());
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
}

}  // namespace

BENCHMARK(BM_ScaleImage)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ScaleBlend)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PixmanBilinear)->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
