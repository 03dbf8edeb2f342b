// Parsing a 10 MB style sheet into rules: the style manager against
// litehtml's style-sheet parser on the same text in the same run.
#include <litehtml.h>

#include <cstdint>
#include <string>

#include "LitehtmlContainer.h"
#include "PeerRatio.h"
#include "html/HtmlElement.h"
#include "style/StyleManager.h"

namespace {

// A sheet with the rule shapes of common sites: class and descendant
// selectors, shorthands, colours, gradients, transitions and media blocks.
std::string MakeSheet(size_t bytes) {
  std::string s;
  uint32_t seed = 12345;
  // A linear congruential step that wraps modulo 2^32. The low 8 bits are dropped because they
  // repeat with short periods; the result lies in 0 to n - 1, so n must not be zero.
  auto next = [&](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  char b[1024];
  // The size is tested only between rules, so the sheet ends with a whole rule and may pass the
  // requested size by part of one.
  while (s.size() < bytes) {
    unsigned a = next(400), c = next(60), k = next(7);
    switch (k) {
      case 0:
        // "%06x" pads with zeros, so a draw of 31 becomes #00001f and the colour keeps its six
        // digits.
        snprintf(b, sizeof b,
                 ".c%u .item-%u a:hover { color: #%06x; background: linear-gradient(to right, #fff, "
                 "rgba(0, 0, 0, 0.%u)); }\n",
                 a, c, next(0xFFFFFF), next(9) + 1);
        break;
      case 1:
        snprintf(b, sizeof b,
                 "#main > .nav-%u { margin: 0 auto %upx; padding: 4px %upx; border: 1px solid #ccc; "
                 "font: italic bold %upx/1.4 Arial, sans-serif; }\n",
                 a, c, c % 20, 10 + c % 8);
        break;
      case 2:
        snprintf(b, sizeof b,
                 "div.card-%u, section .title-%u { display: flex; flex: 1 1 auto; box-shadow: 0 1px "
                 "3px rgba(0,0,0,.12); border-radius: %upx; transition: opacity .3s ease-in, transform .2s; }\n",
                 a, c, c % 9);
        break;
      case 3:
        // With c from 0 to 59 the width runs from 480 to 1424 pixels. A doubled percent sign
        // prints one.
        snprintf(b, sizeof b,
                 "@media (max-width: %upx) {\n  .col-%u { width: 100%%; float: none }\n  .hide-%u { display: "
                 "none }\n}\n",
                 480 + c * 16, a, c);
        break;
      case 4:
        // The hue is c * 6, at most 354, and so stays below a full turn of 360 degrees.
        snprintf(b, sizeof b,
                 "ul.list-%u li:nth-child(2n+1) { background-color: hsl(%u, 50%%, 95%%); "
                 "text-decoration: underline; line-height: 1.5; }\n",
                 a, c * 6);
        break;
      case 5:
        // The green part is c * 4, at most 236, which stays inside the 0 to 255 range of rgb().
        snprintf(b, sizeof b,
                 ".btn-%u:focus { outline: 2px solid rgb(0, %u, 215); transform: translate(-50%%, -50%%) "
                 "scale(1.05); opacity: 0.%u; }\n",
                 a, c * 4, next(9) + 1);
        break;
      default:
        snprintf(b, sizeof b,
                 "/* block %u */ .grid-%u > * { grid-template-columns: repeat(3, 1fr); gap: %upx %upx; "
                 "background: url(img/bg-%u.png) center / cover no-repeat; }\n",
                 a, a, c % 16, c % 24, c);
        break;
    }
    s += b;
  }
  return s;
}

// 10 << 20 is 10,485,760 bytes. The sheet is built once and kept, so each parser gets identical
// text.
const std::string& Sheet() {
  static const std::string sheet = MakeSheet(10 << 20);
  return sheet;
}

// Decoded once and kept, so BM_StyleSheet can time the parse without the conversion from UTF-8.
const TEXT<char16_t>& SheetUtf16() {
  static const TEXT<char16_t> text = [] {
    TEXT<char16_t> t;
    t.Decode(Sheet().data(), int(Sheet().size()));
    return t;
  }();
  return text;
}

// Each call starts with a new atom table and a new manager, so no pass gains from names or rules
// left by an earlier one. Their set-up and destruction count in the time. The table is declared
// before the manager that is given its address, and so outlives it.
int ParseOurs(const TEXT<char16_t>& text) {
  HASH<TEXT<char16_t>> atoms;
  atoms.Configure(12, 0);
  STYL_MNGR manager;
  manager.Configure(&atoms);
  manager.documentHook = [](void*, const WURI&, bool) { return 1u; };
  HTML_ELMT owner;
  owner.ordinal = 1;
  manager.Analyze(text, nullptr, &owner, -1, nullptr, CSS_PARSE_AUTHOR_SHEET);
  // The count of the first hive, or 0 when the parse made none; the benchmarks report it as their
  // "rules" counter.
  return manager.LayHiveCount() ? manager.LayHives()[0]->count : 0;
}

void BM_StyleSheet(benchmark::State& state) {
  // Fetched before the loop, so generating and decoding the sheet are not timed.
  const TEXT<char16_t>& text = SheetUtf16();
  int rules = 0;
  for (auto _ : state) rules = ParseOurs(text);
  state.counters["rules"] = rules;
  // Throughput counts the UTF-8 bytes of the sheet, not the larger UTF-16 size, so that the rates
  // of all three benchmarks compare directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Sheet().size()));
}

// Decodes inside the loop, so the time covers the whole way from UTF-8 bytes to rules, the same
// input that litehtml starts from.
void BM_StyleSheetFromUtf8(benchmark::State& state) {
  const std::string& sheet = Sheet();
  int rules = 0;
  for (auto _ : state) {
    TEXT<char16_t> text;
    text.Decode(sheet.data(), int(sheet.size()));
    rules = ParseOurs(text);
  }
  state.counters["rules"] = rules;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sheet.size()));
}


void BM_Litehtml(benchmark::State& state) {
  const std::string& sheet = Sheet();
  LITEHTML_CONTAINER container;
  litehtml::context context;
  // The parser needs a document to work with; an empty one is made once, outside the timing. The
  // container and context are declared first, so they outlive it.
  litehtml::document::ptr doc = litehtml::document::createFromUTF8("<html><body></body></html>", &container, &context);
  for (auto _ : state) {
    // A new rule set for each pass, since reusing one would let rules pile up; its destruction is
    // timed too, as it is on our side.
    litehtml::css css;
    css.parse_stylesheet(sheet.c_str(), "", doc, nullptr);
    benchmark::DoNotOptimize(css);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sheet.size()));
}

}  // namespace

BENCHMARK(BM_StyleSheet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StyleSheetFromUtf8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Litehtml)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  // Both of our variants are set against the same litehtml run, once without and once with the
  // decoding.
  return PeerRatio::Main(argc, argv, {{"BM_StyleSheet", "BM_Litehtml"}, {"BM_StyleSheetFromUtf8", "BM_Litehtml"}});
}
