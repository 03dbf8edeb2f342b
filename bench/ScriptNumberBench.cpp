// Number text of the script engine against glibc on the same values: a
// million random doubles written in their shortest round-trip form (glibc
// writes "%.17g", which is not shortest), and those texts read back
// (glibc strtod).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "PeerRatio.h"
#include "Script.h"

namespace {

constexpr int kCount = 1000000;

// Random 64-bit patterns are read as doubles, so the exponents spread evenly over the whole range
// instead of clustering near one magnitude. The fixed seed gives each benchmark, and each run, the
// same values.
const std::vector<double>& Values() {
  static std::vector<double> values = [] {
    std::mt19937_64 random(7);
    std::vector<double> v;
    v.reserve(kCount);
    while (v.size() < size_t(kCount)) {
      uint64_t bits = random();
      double d;
      std::memcpy(&d, &bits, 8);
      // An exponent field of all ones means infinity or NaN, about one pattern in 2,048, so the
      // loop draws somewhat more than kCount patterns.
      if (std::isfinite(d)) v.push_back(d);
    }
    return v;
  }();
  return values;
}

// The shortest texts, as 8-bit and as UTF-16 text.
struct TEXTS {
  std::vector<std::string> narrow;
  std::vector<std::u16string> wide;
};

// Both reading benchmarks call this before their timing loops, which keeps the building of the
// texts out of their times.
const TEXTS& Texts() {
  static TEXTS texts = [] {
    TEXTS t;
    sxDtoa* dtoa = fxNew_dtoa();
    sxUnit buffer[256];
    for (double v : Values()) {
      fxNumberToString(dtoa, v, buffer, 256, 0, 0);
      t.wide.emplace_back(buffer);
      // Number text is plain ASCII, so narrowing each UTF-16 unit to a char loses nothing and both
      // sides read the same digits.
      t.narrow.emplace_back(t.wide.back().begin(), t.wide.back().end());
    }
    fxDelete_dtoa(dtoa);
    return t;
  }();
  return texts;
}

void BM_ScriptNumberToString(benchmark::State& state) {
  // One conversion state serves all iterations; making and deleting it stays outside the timed
  // loop.
  sxDtoa* dtoa = fxNew_dtoa();
  sxUnit buffer[256];
  for (auto _ : state)
    for (double v : Values()) benchmark::DoNotOptimize(fxNumberToString(dtoa, v, buffer, 256, 0, 0));
  fxDelete_dtoa(dtoa);
}

void BM_GlibcSnprintf17g(benchmark::State& state) {
  // The longest "%.17g" text, such as -1.2345678901234567e-308, has 24 characters and a
  // terminator, so nothing is cut short.
  char buffer[64];
  for (auto _ : state)
    for (double v : Values()) benchmark::DoNotOptimize(std::snprintf(buffer, sizeof buffer, "%.17g", v));
}

void BM_ScriptStringToNumber(benchmark::State& state) {
  sxDtoa* dtoa = fxNew_dtoa();
  const TEXTS& texts = Texts();
  for (auto _ : state)
    for (const std::u16string& t : texts.wide)
      benchmark::DoNotOptimize(fxStringToNumber(dtoa, t.data(), int32_t(t.size()), 1));
  fxDelete_dtoa(dtoa);
}

void BM_GlibcStrtod(benchmark::State& state) {
  const TEXTS& texts = Texts();
  for (auto _ : state)
    for (const std::string& t : texts.narrow) benchmark::DoNotOptimize(std::strtod(t.c_str(), nullptr));
}

}  // namespace

BENCHMARK(BM_ScriptNumberToString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlibcSnprintf17g)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptStringToNumber)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlibcStrtod)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return PeerRatio::Main(argc, argv,
                         {{"BM_ScriptNumberToString", "BM_GlibcSnprintf17g"},
                          {"BM_ScriptStringToNumber", "BM_GlibcStrtod"}});
}
