// Reflow after script changes: 10,000 changes of one element of a
// 5,000-element page queued, drained and laid out again, against a full
// layout of the same page (the ratio of one drain to a full layout: target
// below 0.1); and 1,000 width transitions stepping together, processor
// time per step.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "PeerRatio.h"
#include "composer/Composer.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "docs/PageComposer.h"
#include "html/HtmlRegistry.h"
#include "imaging/FreeType.h"

namespace {

constexpr int kElements = 5000, kChanges = 10000, kTransitions = 1000;

struct BENCH_PAGE {
  FREE_TYPE fonts;
  DCMT document;
  std::unique_ptr<PAGE> page;
  PAGE_COMPOSER* layout = nullptr;

  explicit BENCH_PAGE(int elements) {
    fonts.shippedFolder = VELUNOR_BENCH_FONTS;
    fonts.Configure();
    RegisterPageComposer(&fonts);
    WURI u;
    u.Configure("http://example.org/page.html", nullptr, 0);
    document.Configure(u, FormatHtml, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
    page.reset(new PAGE(document));
    page->OpenSession();
    std::string html = "<body>";
    for (int i = 0; i < elements; ++i) html += "<div id=e" + std::to_string(i) + ">item " + std::to_string(i) + "</div>";
    page->OnDataReady(&document, reinterpret_cast<const unsigned char*>(html.data()), long(html.size()), 1);
    page->DispatchEvents(0);
    layout = static_cast<PAGE_COMPOSER*>(page->composer);
    layout->Bind(AREA(0, 0, 800, 600));
    RegisterPageComposer(nullptr);
  }
  ~BENCH_PAGE() { page.reset(); }
  HTML_ELMT* Element(int i) {
    TEXT<char16_t> id(u"e");
    std::string n = std::to_string(i);
    for (char c : n) id.Append(int(c));
    return page->tree.FindElement(page->Atomize(id));
  }
};

// A script setting the element's inline style 10,000 times between two
// values, as the script host records it; the value left differs from the
// last drain's, so every drain restyles. Far: the element lies past the
// first pass's horizon; near: it is on screen.
void DrainAfterChanges(benchmark::State& state, int index, const char16_t* one, const char16_t* other) {
  BENCH_PAGE p(kElements);
  HTML_ELMT* e = p.Element(index);
  TEXT<char16_t> first(one), second(other);
  ATOM* values[2] = {p.page->Atomize(first), p.page->Atomize(second)};
  int round = 0;
  for (auto _ : state) {
    ++round;
    for (int i = 0; i < kChanges; ++i) {
      e->slots[HTML_KEY_STYLE] = values[(i + round) & 1];
      e->redraw |= HTML_REDRAW_CONFIGURE | HTML_REDRAW_STYLE_ATTRIBUTE;
      p.page->RegisterMutation(e);
    }
    p.page->ProcessMutations();
    p.layout->cmps.Rebuild(nullptr, 0);
  }
}

void BM_DrainAfterChanges(benchmark::State& state) {
  DrainAfterChanges(state, kElements / 2, u"width:300px", u"width:400px");
}

void BM_DrainAfterColourChangesNear(benchmark::State& state) {
  DrainAfterChanges(state, 10, u"color:red", u"color:blue");
}

void BM_DrainAfterSizeChangesNear(benchmark::State& state) {
  DrainAfterChanges(state, 10, u"width:300px", u"width:400px");
}

void BM_FullLayout(benchmark::State& state) {
  BENCH_PAGE p(kElements);
  for (auto _ : state) {
    p.layout->cmps.outdated |= CMPS_OUT_FULL;
    p.layout->cmps.Rebuild(nullptr, 0);
  }
}

void BM_TransitionStep(benchmark::State& state) {
  BENCH_PAGE p(kTransitions);
  for (int i = 0; i < kTransitions; ++i) {
    HTML_ELMT* e = p.Element(i);
    ELMT_MRPH entry{};
    entry.property = 193;
    entry.duration = 1000;
    entry.repeat = 1;
    SHWN before = SHWN::Of(*e->format);
    before.width = 10;
    e->format->width = 400;
    p.page->StartTransition(e, nullptr, TRNS_WIDTH, entry, &before);
  }
  for (auto _ : state) {
    // Every record due, none ending: each pass steps all 1,000.
    for (TRNS* r = p.page->transitions.head; r; r = r->next_) {
      r->next = 0;
      if (r->progress >= uint32_t(TRNS_ONE)) r->progress = r->increment;
    }
    p.page->BuildTransitions();
  }
  state.SetItemsProcessed(state.iterations() * kTransitions);
}

}  // namespace

BENCHMARK(BM_DrainAfterChanges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrainAfterColourChangesNear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrainAfterSizeChangesNear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransitionStep)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return PeerRatio::Main(argc, argv, {{"BM_DrainAfterChanges", "BM_FullLayout"},
                                           {"BM_DrainAfterColourChangesNear", "BM_FullLayout"},
                                           {"BM_DrainAfterSizeChangesNear", "BM_FullLayout"}});
}
