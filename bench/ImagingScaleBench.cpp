// ScaleImage of a 4000 x 3000 FullTint picture down to 800 x 600 (area
// average), against peers on the same pixels: pixman's bilinear scaling
// (which reads one source row in five), and two that average every source
// pixel as we do: pixman's separable convolution with a box kernel and
// ImageMagick's convert -filter box -resize on one thread.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "ImageMagickPeer.h"
#include "PeerRatio.h"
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

// pixman scaling the picture with a filter set by filter(source image).
template<class F> void PixmanScale(benchmark::State& state, F filter) {
  std::vector<uint32_t> in = Picture();
  std::vector<uint32_t> out(size_t(kOutW) * kOutH);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, in.data(), kW * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kOutW, kOutH, out.data(), kOutW * 4);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kW) / kOutW),
                              pixman_double_to_fixed(double(kH) / kOutH));
  pixman_image_set_transform(src, &t);
  filter(src);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kOutW, kOutH);
    benchmark::DoNotOptimize(out.data());
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
}

void BM_PixmanBilinear(benchmark::State& state) {
  PixmanScale(state, [](pixman_image_t* src) { pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0); });
}

// A box of the scale's width sampling the source pixels themselves (impulse
// reconstruction): each destination pixel the plain average of its 5 x 5.
void BM_PixmanBox(benchmark::State& state) {
  PixmanScale(state, [](pixman_image_t* src) {
    int n = 0;
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &n, pixman_double_to_fixed(double(kW) / kOutW), pixman_double_to_fixed(double(kH) / kOutH),
        PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 0, 0);
    pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
    std::free(params);
  });
}

void ConvertRaw(benchmark::State& state, const std::string& operation) {
  ImageMagickPeer::ConvertRgba(state, Picture().data(), kW, kH, operation);
}

// Its run scales the picture kConvertTimes times over, each from a clone of
// the source, and writes the source: its reading and writing are the Io run's.
constexpr int kConvertTimes = 5;

void BM_ImageMagickBox(benchmark::State& state) {
  std::string scales;
  for (int i = 0; i < kConvertTimes; i++)
    scales += "\\( +clone -filter box -resize " + std::to_string(kOutW) + "x" + std::to_string(kOutH) + "! \\) +delete ";
  ConvertRaw(state, scales);
}
void BM_ImageMagickIo(benchmark::State& state) { ConvertRaw(state, ""); }

}  // namespace

BENCHMARK(BM_ScaleImage)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ScaleBlend)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PixmanBilinear)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PixmanBox)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImageMagickBox)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImageMagickIo)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  return PeerRatio::Main(argc, argv,
                         {{"BM_ScaleImage", "BM_PixmanBilinear"},
                          {"BM_ScaleBlend", "BM_PixmanBilinear"},
                          {"BM_ScaleImage", "BM_PixmanBox"},
                          {"BM_ScaleImage", "BM_ImageMagickBox", true, "BM_ImageMagickIo", kConvertTimes}});
}
