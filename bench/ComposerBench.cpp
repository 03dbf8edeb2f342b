// Layout time of a generated document (paragraphs of mixed in-line text,
// floats, nested blocks with margins and borders): a full pass of the page
// composer over the styled tree, against litehtml's render at the same
// width with a fixed-advance container; then how our passes grow with the
// document: a full pass, the first horizon pass and a local pass after
// editing one paragraph, at 1x and 10x.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "ComposerStandIn.h"
#include "PeerRatio.h"

namespace {

constexpr int Width = 1000;

const char Sheet[] =
    "html,body,div,p{display:block} head,style{display:none}"
    "html{font-family:'DejaVu Sans';font-size:16px;line-height:20px} body{margin:8px}"
    "div.s{margin:12px 4px;padding:6px;border:2px solid #888}"
    "p{margin:10px 0}"
    "img.f{float:left;width:120px;height:60px;margin:0 8px 4px 0}"
    "img.r{float:right;width:90px;height:40px}"
    "b{font-weight:bold} i{font-style:italic}";

const char* const Words[] = {"layout", "of", "a", "page", "with", "text", "runs", "and", "floats",
                             "composer", "blocks", "margins", "borders", "lines", "wrap", "here"};

// paragraphs of mixed in-line text, a float every tenth, sections of ten.
std::string Document(int paragraphs) {
  std::string html = "<html><head></head><body>";
  unsigned seed = 7;
  for (int i = 0; i < paragraphs; ++i) {
    if (i % 10 == 0) html += "<div class=s><div class=s>";
    html += "<p id=p" + std::to_string(i) + ">";
    if (i % 10 == 3) html += std::string("<img class=") + (i % 20 == 3 ? "f" : "r") + ">";
    int words = 30 + int(seed % 40);
    for (int w = 0; w < words; ++w) {
      seed = seed * 1103515245 + 12345;
      const char* word = Words[(seed >> 16) % 16];
      if (w % 11 == 5) html += std::string("<b>") + word + "</b> ";
      else if (w % 13 == 7) html += std::string("<i>") + word + " " + word + "</i> ";
      else html += std::string(word) + " ";
    }
    html += "</p>";
    if (i % 10 == 9) html += "</div></div>";
  }
  html += "</body></html>";
  return html;
}

std::u16string Wide(const std::string& s) { return BenchWide(s); }

struct PAGE_STANDIN : COMPOSER_STANDIN {
  explicit PAGE_STANDIN(int paragraphs) : COMPOSER_STANDIN(Document(paragraphs), Sheet, Width) {}
  HTML_ELMT* Paragraph(int i) {
    std::u16string id = Wide(std::string("p").append(std::to_string(i)));
    for (HTML_NODE* n = tree.root; n; n = n->LayNextNode())
      if (HTML_ELMT* e = n->AsElement())
        if (e->slots[HTML_KEY_ID] && std::u16string(e->slots[HTML_KEY_ID]->item.data,
                                                    size_t(e->slots[HTML_KEY_ID]->item.count)) == id)
          return e;
    return nullptr;
  }
};

int Paragraphs(const benchmark::State& state) { return int(state.range(0)); }

void ComposerFullPass(benchmark::State& state) {
  PAGE_STANDIN page(Paragraphs(state));
  for (auto _ : state) page.FullPass();
  state.counters["height"] = page.cmps.contentHeight;
}

void ComposerHorizonPass(benchmark::State& state) {
  PAGE_STANDIN page(Paragraphs(state));
  for (auto _ : state) page.HorizonPass();
}

void ComposerLocalPass(benchmark::State& state) {
  PAGE_STANDIN page(Paragraphs(state));
  page.HorizonPass();
  HTML_ELMT* p = page.Paragraph(2);
  HTML_TEXT* t = p ? static_cast<HTML_TEXT*>(p->branch) : nullptr;
  if (!t || !t->IsRecord()) {
    state.SkipWithError("no paragraph");
    return;
  }
  int flip = 0;
  for (auto _ : state) {
    // The same length either way: the box keeps its size and the pass stays local.
    t->text.data[0] = (flip ^= 1) ? u'L' : u'l';
    page.cmps.SetOutdated(p, 0x100);
    page.cmps.Rebuild(nullptr, 0);
  }
}

void LitehtmlRender(benchmark::State& state) {
  FIXED_CONTAINER container;
  litehtml::context context;
  std::string css = Sheet;
  std::string html = Document(Paragraphs(state));
  html.insert(html.find("<head>") + 6, "<style>" + css + "</style>");
  litehtml::document::ptr doc = litehtml::document::createFromUTF8(html.c_str(), &container, &context);
  for (auto _ : state) benchmark::DoNotOptimize(doc->render(Width));
  state.counters["height"] = doc->height();
}

BENCHMARK(ComposerFullPass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ComposerHorizonPass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(ComposerLocalPass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(LitehtmlRender)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return PeerRatio::Main(argc, argv,
                         {{"ComposerFullPass/1000", "LitehtmlRender/1000"},
                          {"ComposerFullPass/10000", "ComposerFullPass/1000"},
                          {"ComposerHorizonPass/10000", "ComposerHorizonPass/1000"},
                          {"ComposerLocalPass/10000", "ComposerLocalPass/1000"}});
}
