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

void BM_DrainAfterChanges(benchmark::State& state) {
  BENCH_PAGE p(kElements);
  HTML_ELMT* e = p.Element(kElements / 2);
  for (auto _ : state) {
    for (int i = 0; i < kChanges; ++i) {
      e->redraw |= HTML_REDRAW_RESTYLE;
      p.page->RegisterMutation(e);
    }
    p.page->ProcessMutations();
    p.layout->cmps.Rebuild(nullptr, 0);
  }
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
    SHWN before = SHWN::Of(e->format);
    before.width = 10;
    e->format.width = 400;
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
BENCHMARK(BM_FullLayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransitionStep)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return PeerRatio::Main(argc, argv, {{"BM_DrainAfterChanges", "BM_FullLayout"}});
}
