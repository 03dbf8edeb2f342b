// Page loading: a generated 5 MB HTML document fed to a page in 32 KB chunks,
// from the session's opening to DOMContentLoaded with scripts and author
// styles off (character-set guess, parsing, the tree, element configuration
// and the resource requests, which a navigator stand-in takes), against
// libxml2's HTML parser run as `xmllint --html --noout` on the same file in
// the same run, its start-up (the same program on an empty page) taken off.
// Also timed, without a peer: the whole load with styles to the load event,
// and on to the first layout and paint at 800 x 600.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>

#include <unistd.h>

#include "PeerRatio.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "docs/PageComposer.h"
#include "imaging/FreeType.h"
#include "imaging/Pixmap.h"
#include "sys/Graphics.h"

namespace {

constexpr size_t kBytes = 5 * 1024 * 1024, kChunk = 32 * 1024;

struct RANDOM {
  uint64_t s = 0x9e3779b97f4a7c15u;
  unsigned Next(unsigned n) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return unsigned(s % n);
  }
};

const char* const Words[] = {"alder", "brook", "cinder", "dune", "ember", "fjord", "grove", "heath", "inlet",
                             "juniper", "kestrel", "loam", "meadow", "nettle", "osier", "pewter", "quarry",
                             "rowan", "sedge", "thistle", "umber", "vale", "willow", "yarrow", "caf\xc3\xa9"};

void Text(std::string& out, RANDOM& r, int n) {
  for (int i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += Words[r.Next(sizeof Words / sizeof *Words)];
  }
  if (r.Next(5) == 0) out += " &amp; &lt;more&gt; &#233;";
}

// One section of an ordinary page: headings, paragraphs with links and
// inline markup, a picture, a table, a list and now and then a form.
void Section(std::string& out, RANDOM& r, int n) {
  std::string id = std::to_string(n);
  out += "<div class=\"section\" id=\"s" + id + "\"><h2>";
  Text(out, r, 3);
  out += "</h2>\n";
  for (int p = 0, ps = 2 + int(r.Next(3)); p < ps; ++p) {
    out += "<p align=justify>";
    Text(out, r, 8 + int(r.Next(20)));
    out += " <a href=\"page" + std::to_string(r.Next(500)) + ".html#s" + id + "\" title=\"go\">";
    Text(out, r, 2);
    out += "</a> <b>";
    Text(out, r, 1);
    out += "</b> <i>";
    Text(out, r, 2);
    out += "</i> <span class=\"note\" style=\"color: #335\">";
    Text(out, r, 3);
    out += "</span></p>\n";
  }
  if (r.Next(2)) out += "<img src=\"pictures/p" + std::to_string(r.Next(200)) + ".png\" width=120 height=80 alt=\"p\">\n";
  if (r.Next(3) == 0) {
    out += "<table border=1 cellpadding=2 width=\"100%\">";
    for (int row = 0; row < 3; ++row) {
      out += "<tr>";
      for (int c = 0; c < 3; ++c) {
        out += "<td valign=top>";
        Text(out, r, 2);
      }
    }
    out += "</table>\n";
  }
  if (r.Next(3) == 0) {
    out += "<ul>";
    for (int i = 0; i < 4; ++i) {
      out += "<li>";
      Text(out, r, 3);
    }
    out += "</ul>\n";
  }
  if (r.Next(8) == 0)
    out += "<form action=\"/find\" method=get><input name=q size=20 value=\"x\"><select name=w><option>one"
           "<option selected>two</select><input type=checkbox name=c checked><input type=submit value=Go></form>\n";
  out += "</div>\n";
}

const std::string& Document() {
  static const std::string page = [] {
    std::string out =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Generated page</title>"
        "<link rel=\"stylesheet\" href=\"site.css\"><style>.section { margin: 4px } .note { font-style: italic }"
        " td { padding: 1px }</style><script src=\"site.js\"></script></head><body bgcolor=white>\n";
    RANDOM r;
    for (int n = 0; out.size() < kBytes; ++n) Section(out, r, n);
    return out + "</body></html>\n";
  }();
  return page;
}

std::deque<std::unique_ptr<DCMT>>& Requested() {
  static std::deque<std::unique_ptr<DCMT>> requested;
  return requested;
}

// The navigator stand-in, offline: each request gets a document failed at
// once, so that the load event does not wait for it.
DCMT* Fetch(NVGT*, WURI& address, unsigned format, unsigned fetchFlags, DCMT* parent, PAGE* page,
            HTML_ELMT* element, unsigned size, unsigned presentation) {
  Requested().emplace_back(new DCMT());
  DCMT* d = Requested().back().get();
  d->Configure(address, format, fetchFlags, parent, page, element, nullptr, size, presentation);
  d->state = DocumentFailed;
  return d;
}

struct SURFACE : HLYR {
  PXMP pixmap;
  GRPH graphics;
  SURFACE() {
    pixmap.Configure(800, 600, 32, -1, 0);
    graphics.Configure(pixmap);
  }
  GRPH* StartDrawing(int& changed) override {
    changed = 0;
    return &graphics;
  }
  void StopDrawing(AREA) override {}
};

FREE_TYPE& Fonts() {
  static FREE_TYPE* fonts = [] {
    FREE_TYPE* f = new FREE_TYPE();
    f->shippedFolder = VELUNOR_BENCH_FONTS;
    f->Configure();
    return f;
  }();
  return *fonts;
}

enum STAGE { ContentLoaded, LoadEvent, FirstPaint };

// One load of the document up to the stage; the page is torn down untimed.
void Load(benchmark::State& state, STAGE stage) {
  static const PAGE_NAVIGATION navigation = {Fetch, nullptr, nullptr};
  RegisterPageNavigation(&navigation);
  PageSettings = PAGE_SETTINGS();
  PageSettings.runScripts = false;
  PageSettings.authorStyles = stage != ContentLoaded;
  RegisterPageComposer(stage == ContentLoaded ? nullptr : &Fonts());
  const std::string& html = Document();
  const uint32_t reached = stage == ContentLoaded ? PAGE::Interactive : PAGE::Loaded;
  SURFACE surface;
  for (auto _ : state) {
    auto document = std::make_unique<DCMT>();
    WURI u;
    u.Configure("http://example.org/site/index.html", nullptr, 0);
    document->Configure(u, FormatHtml, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
    auto page = std::make_unique<PAGE>(*document);
    page->OpenSession();
    for (size_t at = 0; at < html.size(); at += kChunk) {
      size_t n = std::min(kChunk, html.size() - at);
      page->OnDataReady(document.get(), reinterpret_cast<const unsigned char*>(html.data() + at), long(n),
                        at + n == html.size());
      page->DispatchEvents(0);
    }
    if (!(page->flags & reached)) state.SkipWithError("the page did not reach its state");
    if (stage == FirstPaint && page->composer) {
      PAGE_COMPOSER& layout = *static_cast<PAGE_COMPOSER*>(page->composer);
      layout.Bind(AREA(0, 0, 800, 600));
      layout.surface = &surface;
      layout.cmps.Render(nullptr, PAINT_FULL);
      layout.surface = nullptr;
    }
    state.PauseTiming();
    page.reset();
    document.reset();
    Requested().clear();
    state.ResumeTiming();
  }
  RegisterPageComposer(nullptr);
  RegisterPageNavigation(nullptr);
  PageSettings = PAGE_SETTINGS();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
}

void BM_PageToContentLoaded(benchmark::State& state) { Load(state, ContentLoaded); }
void BM_PageToLoadEvent(benchmark::State& state) { Load(state, LoadEvent); }
void BM_PageToFirstPaint(benchmark::State& state) { Load(state, FirstPaint); }

// xmllint over a file holding the text, once per iteration.
void Xmllint(benchmark::State& state, const std::string& text) {
  if (std::system("xmllint --version >/dev/null 2>&1") != 0) {
    state.SkipWithError("xmllint (libxml2-utils) is not installed");
    return;
  }
  char path[] = "/tmp/velunor-page-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) {
    state.SkipWithError("no scratch file");
    if (fd >= 0) close(fd), unlink(path);
    return;
  }
  close(fd);
  const std::string command = std::string("xmllint --html --noout ") + path + " 2>/dev/null";
  for (auto _ : state) std::system(command.c_str());
  unlink(path);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_Xmllint(benchmark::State& state) { Xmllint(state, Document()); }
void BM_XmllintStartUp(benchmark::State& state) { Xmllint(state, "<p>"); }

}  // namespace

BENCHMARK(BM_PageToContentLoaded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageToLoadEvent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageToFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xmllint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_XmllintStartUp)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  return PeerRatio::Main(argc, argv, {{"BM_PageToContentLoaded/real_time", "BM_Xmllint/real_time", true, "BM_XmllintStartUp/real_time"}});
}
