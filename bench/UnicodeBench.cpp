// UTF-8 to UTF-16 decoding: UNCD::DecodeUtf8 against glibc iconv on the same
// 100 MB of mixed text, decoded in 1 MB chunks.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/Text.h"
#include "core/Unicode.h"

namespace {

constexpr size_t kChunk = 1 << 20;
constexpr size_t kTotal = 100 * kChunk;

// Words of several scripts: ASCII, Latin accents, Greek, Cyrillic (2 bytes),
// CJK (3 bytes) and an emoji (4 bytes). cjk_weight raises the share of CJK.
struct CORPUS {
  std::vector<std::string> chunks;
  // Chunks end slightly past their nominal size, so the real total is kept here for the throughput
  // figures.
  size_t bytes = 0;

  explicit CORPUS(int cjk_weight) {
    // There must be 17 entries, as the constructor has that number written in. Some literals are
    // split because a hex escape takes in every hex digit that follows: without the break, the b
    // and e of "ber" would be read as part of the escape before them.
    static const char* const kWords[] = {
        "the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dog, ", "and\n",
        "caf\xC3\xA9 ", "na\xC3\xAFve ", "\xC3\xBC" "ber ", "se\xC3\xB1or ",
        "\xCE\xB1\xCE\xBB\xCF\x86\xCE\xB1 ", "\xD0\xBC\xD0\xB8\xD1\x80 ",
        "\xE2\x82\xAC" "12 ", "\xF0\x9F\x98\x80 "};
    static const char* const kCjk[] = {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
                                       "\xE4\xB8\xAD\xE6\x96\x87", "\xED\x95\x9C\xEA\xB8\x80 "};
    uint32_t seed = 12345;
    auto next = [&] {
      seed = seed * 1664525u + 1013904223u;
      return seed >> 8;
    };
    while (bytes < kTotal) {
      std::string chunk;
      // A chunk stops at the first word that reaches the limit, and all words are far shorter than
      // 64 bytes, so the string never has to grow. Because only whole words are added, no
      // character is split between two chunks.
      chunk.reserve(kChunk + 64);
      while (chunk.size() < kChunk) {
        // Draws below 17 pick from kWords and the rest from kCjk. A weight of 2 gives 6 CJK draws
        // in 23, about 26%; a weight of 40 gives 120 in 137, about 88%.
        unsigned r = next() % (17 + 3 * cjk_weight);
        chunk += r < 17 ? kWords[r] : kCjk[(r - 17) % 3];
      }
      bytes += chunk.size();
      chunks.push_back(std::move(chunk));
    }
  }
};

const CORPUS& Mixed() {
  static const CORPUS corpus(2);
  return corpus;
}
const CORPUS& MostlyCjk() {
  static const CORPUS corpus(40);
  return corpus;
}

void DecodeByUncd(benchmark::State& state, const CORPUS& corpus) {
  TEXT<char16_t> out;
  for (auto _ : state) {
    // One decoder state serves all the chunks of a pass, and each pass starts with a new one. The
    // output text is reused throughout.
    UNCD uncd;
    long units = 0;
    for (const std::string& c : corpus.chunks) {
      UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(c.data()), int(c.size()), out,
                       &uncd);
      units += out.count;
    }
    benchmark::DoNotOptimize(units);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus.bytes));
}

void DecodeByIconv(benchmark::State& state, const CORPUS& corpus) {
  // Naming the byte order keeps iconv from putting a byte order mark at the start, which plain
  // UTF-16 would get.
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("no iconv converter");
    return;
  }
  // UTF-16 never needs more units than UTF-8 needs bytes: ASCII is one for one, and a 4-byte
  // character gives 2 units. One unit for each byte of the longest chunk is therefore enough.
  std::vector<char16_t> out(kChunk + 64);
  for (auto _ : state) {
    // A call without buffers puts the converter back in its initial state, so every pass starts
    // alike.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    long units = 0;
    for (const std::string& c : corpus.chunks) {
      // iconv moves the pointers and lowers the counts it is given, so they are set again for each
      // chunk. The cast only suits its signature; the input is not written to.
      char* in = const_cast<char*>(c.data());
      size_t in_left = c.size();
      char* o = reinterpret_cast<char*>(out.data());
      size_t o_left = out.size() * sizeof(char16_t);
      iconv(cd, &in, &in_left, &o, &o_left);
      // The units written are the capacity less what is left, with the remaining bytes halved to
      // units.
      units += long(out.size() - o_left / sizeof(char16_t));
    }
    benchmark::DoNotOptimize(units);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(corpus.bytes));
  iconv_close(cd);
}

void BM_DecodeUtf8_Mixed(benchmark::State& state) { DecodeByUncd(state, Mixed()); }
void BM_Iconv_Mixed(benchmark::State& state) { DecodeByIconv(state, Mixed()); }
void BM_DecodeUtf8_MostlyCjk(benchmark::State& state) { DecodeByUncd(state, MostlyCjk()); }
void BM_Iconv_MostlyCjk(benchmark::State& state) { DecodeByIconv(state, MostlyCjk()); }

BENCHMARK(BM_DecodeUtf8_Mixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iconv_Mixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUtf8_MostlyCjk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iconv_MostlyCjk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
