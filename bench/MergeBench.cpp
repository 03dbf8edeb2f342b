// MergeRaster's Over of a 2048 x 2048 FullTint picture with varied alpha onto
// a FullTint target, against pixman's OVER composite of the same pictures
// (premultiplied, as pixman keeps them).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "PeerRatio.h"
#include "imaging/Merge.h"

namespace {

// Times the same blend in MergeRaster and in pixman, on pictures computed from one byte formula.
// Each side comes in two forms: one keeps blending onto its own result, the other restores the
// target before every pass with the clock stopped. PeerRatio then pairs the forms that match.
constexpr int Side = 2048;

// Repeatable without a random generator; k selects the channel. Byte(8, 0, 1) is (56 + 71) ^ 1 =
// 126, and larger sums wrap to 8 bits.
uint8_t Byte(int x, int y, int k) { return uint8_t((x * 7 + y * 13 + k * 71) ^ (x >> 3)); }

void FillFullTint(PXMP& p, int seed) {
  p.Configure(Side, Side, 32, 0, 0);
  for (int y = 0; y < Side; y++) {
    uint8_t* q = p.Row(y);
    for (int x = 0; x < Side; x++, q += 4) {
      // Alpha comes first, then red, green and blue. PixmanOver uses the same k values, 1 to 4 for
      // the source and 5 to 8 for the target, so the seeds must agree with it.
      q[0] = Byte(x, y, seed);
      q[1] = Byte(x, y, seed + 1);
      q[2] = Byte(x, y, seed + 2);
      q[3] = Byte(x, y, seed + 3);
    }
  }
  p.opaque = 0;
}

void MergeOver(benchmark::State& state) {
  PXMP source, target;
  FillFullTint(source, 1);
  FillFullTint(target, 5);
  for (auto _ : state) {
    MergeRaster(source, 0, 0, target, 0, 0, Side, Side, MixOver, 255, 0);
    benchmark::DoNotOptimize(target.raster);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
}

// The same on a fresh copy of the target every time: repeated Over turns
// most target pixels opaque after the first passes, this keeps its alpha varied.
void MergeOverFresh(benchmark::State& state) {
  PXMP source, fresh, target;
  FillFullTint(source, 1);
  FillFullTint(fresh, 5);
  FillFullTint(target, 5);
  for (auto _ : state) {
    state.PauseTiming();
    // Both pictures were configured alike by FillFullTint, so fresh.rasterSize fits the target.
    std::memcpy(target.raster, fresh.raster, size_t(fresh.rasterSize));
    state.ResumeTiming();
    MergeRaster(source, 0, 0, target, 0, 0, Side, Side, MixOver, 255, 0);
    benchmark::DoNotOptimize(target.raster);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
}

void PixmanOver(benchmark::State& state) {
  std::vector<uint32_t> src(size_t(Side) * Side), dst(size_t(Side) * Side);
  for (int y = 0; y < Side; y++)
    for (int x = 0; x < Side; x++) {
      // Rounds to the nearest value: a = 128, c = 200 gives 25727 / 255 = 100. The result never
      // exceeds a, as premultiplied colour requires.
      auto pre = [](int a, int c) { return uint32_t((a * c + 127) / 255); };
      int a = Byte(x, y, 1), r = Byte(x, y, 2), g = Byte(x, y, 3), b = Byte(x, y, 4);
      src[size_t(y) * Side + x] = uint32_t(a) << 24 | pre(a, r) << 16 | pre(a, g) << 8 | pre(a, b);
      a = Byte(x, y, 5), r = Byte(x, y, 6), g = Byte(x, y, 7), b = Byte(x, y, 8);
      dst[size_t(y) * Side + x] = uint32_t(a) << 24 | pre(a, r) << 16 | pre(a, g) << 8 | pre(a, b);
    }
  // pixman draws in the vectors' own memory, so they must neither be resized nor go away before
  // the images are released. The stride is in bytes.
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, Side, Side, src.data(), Side * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, Side, Side, dst.data(), Side * 4);
  // Copied before the first composite, while dst still holds its varied alpha.
  const std::vector<uint32_t> fresh = dst;
  const bool again = state.range(0) != 0;
  for (auto _ : state) {
    if (again) {
      state.PauseTiming();
      std::memcpy(dst.data(), fresh.data(), fresh.size() * 4);
      state.ResumeTiming();
    }
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, Side, Side);
    benchmark::DoNotOptimize(dst.data());
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  state.SetItemsProcessed(int64_t(state.iterations()) * Side * Side);
}

}  // namespace

BENCHMARK(MergeOver)->Unit(benchmark::kMillisecond);
BENCHMARK(MergeOverFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(PixmanOver)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(PixmanOver)->Arg(1)->Unit(benchmark::kMillisecond);  // on a fresh target every time

int main(int argc, char** argv) {
  return PeerRatio::Main(argc, argv,
                         {{"MergeOver", "PixmanOver/0"}, {"MergeOverFresh", "PixmanOver/1"}});
}
