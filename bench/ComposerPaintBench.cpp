// How painting, hit testing and find grow with the document: a laid-out page
// of paragraphs with borders, backgrounds and shadows at 1x (1,000) and 10x
// (10,000); one 1024 x 768 viewport painted after a scroll, 1,000 hit tests
// at random points, and a search for a term the page does not hold.
#include <benchmark/benchmark.h>

#include <string>

#include "PeerRatio.h"
#include "composer/Composer.h"
#include "composer/TextFind.h"
#include "html/HtmlParser.h"
#include "html/HtmlTree.h"
#include "imaging/FreeType.h"
#include "imaging/Pixmap.h"
#include "style/StyleManager.h"
#include "sys/Graphics.h"

namespace {

// Each benchmark builds a PAGE_STANDIN, which generates, parses, styles, lays out and once paints
// a document before any timing starts. The page is its composer's host and hands it the tree,
// styles, fonts and an off-screen LAYER. The timed loops then call only the composer, at 1,000 and
// 10,000 paragraphs. main pairs each large run with the small run of the same benchmark, so the
// ratio shows growth and not speed against a peer.
constexpr int Width = 1024, Height = 768;

const char Sheet[] =
    "html,body,div,p{display:block} head,style{display:none}"
    "html{font-family:'DejaVu Sans';font-size:16px;line-height:20px} body{margin:8px}"
    "p{margin:10px 4px;padding:6px;border:2px solid #888;background:#eef;box-shadow:3px 3px 4px #444}";

const char* const Words[] = {"paint", "of", "a", "page", "with", "text", "runs", "and", "boxes",
                             "composer", "shadows", "margins", "borders", "lines", "wrap", "here"};

// The fixed seed gives the same text each time, and the smaller document is the beginning of the
// larger. A paragraph has 20 to 49 words: the first has 20 + 11 % 30 = 31.
std::string Document(int paragraphs) {
  std::string html = "<html><head></head><body>";
  unsigned seed = 11;
  for (int i = 0; i < paragraphs; ++i) {
    html += "<p>";
    int words = 20 + int(seed % 30);
    for (int w = 0; w < words; ++w) {
      seed = seed * 1103515245 + 12345;
      // Picks the word from the higher bits, because the low bits of such a generator repeat after
      // a few steps.
      html += std::string(Words[(seed >> 16) % 16]) + " ";
    }
    html += "</p>";
  }
  return html + "</body></html>";
}

// Widens char by char, which is right only for ASCII; the generated text and the sheet are both
// ASCII.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Hands out the same off-screen graphics for every drawing and does nothing when it ends, so no
// screen takes part in the times.
struct LAYER : HLYR {
  PXMP pixmap;
  GRPH graphics;
  LAYER() {
    pixmap.Configure(Width, Height, 32, -1, 0);
    graphics.Configure(pixmap);
  }
  GRPH* StartDrawing(int& changed) override {
    changed = 0;
    return &graphics;
  }
  void StopDrawing(AREA) override {}
};

struct PAGE_STANDIN : CMPS_HOST {
  HASH<TEXT<char16_t>> atoms;
  HTML_TREE tree;
  HTML_PRSR parser;
  STYL_MNGR styles;
  HTML_ELMT owner;
  FREE_TYPE engine;
  LAYER surface;
  // Declared last and so destroyed first, while the tree, styles and fonts it gets through the
  // host are still there.
  HTML_CMPS cmps;

  explicit PAGE_STANDIN(int paragraphs) {
    engine.shippedFolder = VELUNOR_BENCH_FONTS;
    engine.Configure();
    atoms.Configure(12, 0);
    static int token;
    // There is no PAGE in this bench: the tree is given the address of a static int, so code run
    // here must not read through that pointer.
    tree.Configure(reinterpret_cast<PAGE*>(&token));
    parser.Configure(&tree, &atoms);
    parser.SetStackLevel(0, HTML_TAG_ROOT, HTML_MODEL_HTML, tree.root);
    std::u16string text = Wide(Document(paragraphs));
    parser.Analyze(text.data(), long(text.size()), 1);
    parser.Conclude();
    styles.Configure(&atoms);
    owner.ordinal = HTML_STYLE_ORDER_FIRST;
    std::u16string sheet = Wide(Sheet);
    TEXT<char16_t> t(sheet.data(), long(sheet.size()));
    styles.Analyze(t, nullptr, &owner, -1, nullptr, CSS_PARSE_AUTHOR_SHEET);
    cmps.Configure(this);
    cmps.Reubicate(0);
    // Marks the whole layout as outdated, so that Rebuild covers the full document.
    cmps.outdated |= CMPS_OUT_FULL;
    cmps.Rebuild(nullptr, CMPS_KEEP_VIEWPORT);
    // The first paint is done here, so its one-time work stays out of the timed loops.
    cmps.Render(nullptr, PAINT_FULL);
  }
  ~PAGE_STANDIN() override {
    // The composer is erased and the elements' fonts are cleared while the font engine, a member,
    // still exists.
    cmps.Erase();
    for (HTML_NODE* n = tree.root; n; n = n->LayNextNode())
      if (HTML_ELMT* e = n->AsElement()) ELMT_LAYR(e).ClearFonts();
  }
  HTML_TREE* LayTree() override { return &tree; }
  STYL_MNGR* LayStyles() override { return &styles; }
  FREE_TYPE* LayFonts() override { return &engine; }
  int HasLayer() override { return 1; }
  AREA TakeLayerArea() override { return AREA(0, 0, Width, Height); }
  HLYR* LayPageLayer() override { return &surface; }
};

int Paragraphs(const benchmark::State& state) { return int(state.range(0)); }

void ComposerPaintViewport(benchmark::State& state) {
  PAGE_STANDIN page(Paragraphs(state));
  int flip = 0;
  for (auto _ : state) {
    // Alternates between 3000 and 3400, so each paint follows a real scroll. Even at one line
    // each, 1,000 paragraphs stand far taller than 3400 + 768, so both views are full of content
    // at both sizes.
    page.cmps.SetViewport(0, (flip ^= 1) ? 3000 : 3400, 0);
    page.cmps.Render(nullptr, PAINT_FULL);
  }
  state.counters["height"] = page.cmps.contentHeight;
}

void ComposerHitTests(benchmark::State& state) {
  PAGE_STANDIN page(Paragraphs(state));
  page.cmps.SetViewport(0, 3000, 0);
  page.cmps.Render(nullptr, PAINT_FULL);
  for (auto _ : state) {
    // Reset in each iteration, so every one tests the same 1,000 points.
    unsigned seed = 5;
    for (int i = 0; i < 1000; ++i) {
      seed = seed * 1103515245 + 12345;
      PAIR at(int((seed >> 8) % Width), int((seed >> 4) % Height));
      benchmark::DoNotOptimize(page.cmps.PixelToPlot(at, i & 1));
    }
  }
}

void ComposerFindAbsent(benchmark::State& state) {
  PAGE_STANDIN page(Paragraphs(state));
  FIND_CARD card;
  // "absent" is not among Words, so no early match can cut the search short.
  card.term.Load(u"absent term");
  for (auto _ : state) benchmark::DoNotOptimize(page.cmps.FindTerm(card, 0));
}

BENCHMARK(ComposerPaintViewport)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ComposerHitTests)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ComposerFindAbsent)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // With ten times the paragraphs, a ratio near 10 means the cost grows with the document, and one
  // near 1 means it does not.
  return PeerRatio::Main(argc, argv,
                         {{"ComposerPaintViewport/10000", "ComposerPaintViewport/1000"},
                          {"ComposerHitTests/10000", "ComposerHitTests/1000"},
                          {"ComposerFindAbsent/10000", "ComposerFindAbsent/1000"}});
}
