// The csswg reftest pages the suite runner paints (its test pages of every
// folder it reads, at 800 x 600): each loaded from its file, styled, laid out
// and painted off screen by the program's page engine, against litehtml
// building and rendering the same files at the same width in the same run
// (linked sheets read from disk, a small user-agent sheet, text at fixed
// advances, drawing handed to a container that draws nothing). Both sides
// count the processor time of the whole process: our pages run on threads
// of their own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "CssSuitePages.h"
#include "LitehtmlContainer.h"
#include "PeerRatio.h"
#include "imaging/Pixmap.h"

namespace {

// The longest wait for one page: only a page that never completes meets it.
constexpr long PageWaitMs = 120000;

const std::string& Root() {
  static const std::string root = SuitePath("csswg-test/");
  return root;
}

// VELUNOR_CSS_SUITE_PAGES=n takes n pages spread evenly over the suite (a
// profile under valgrind needs a few hundred, not thousands).
// VELUNOR_CSS_SUITE_ONLY=text keeps the pages whose file names hold it.
// VELUNOR_CSS_SUITE_SCRIPTED=1 keeps the pages whose text holds a script.
std::vector<CssSuite::REFTEST> Sample(std::vector<CssSuite::REFTEST> all) {
  if (const char* only = getenv("VELUNOR_CSS_SUITE_ONLY"))
    all.erase(std::remove_if(all.begin(), all.end(),
                             [only](const CssSuite::REFTEST& t) { return t.file.find(only) == std::string::npos; }),
              all.end());
  if (const char* scripted = getenv("VELUNOR_CSS_SUITE_SCRIPTED"); scripted && *scripted == '1')
    all.erase(std::remove_if(all.begin(), all.end(),
                             [](const CssSuite::REFTEST& t) {
                               return CssSuite::Lower(CssSuite::ReadFile(Root() + t.file)).find("<script") ==
                                      std::string::npos;
                             }),
              all.end());
  const char* given = getenv("VELUNOR_CSS_SUITE_PAGES");
  long n = given ? strtol(given, nullptr, 10) : 0;
  if (n <= 0 || size_t(n) >= all.size()) return all;
  std::vector<CssSuite::REFTEST> some;
  for (long i = 0; i < n; i++) some.push_back(all[size_t(i) * all.size() / size_t(n)]);
  return some;
}

const std::vector<CssSuite::REFTEST>& Tests() {
  static const std::vector<CssSuite::REFTEST> tests = Sample(CssSuite::ListTests(Root()));
  return tests;
}

// One page painted as the runner paints it; non-zero when complete.
int PaintPage(const std::string& file) {
  PXMP picture;
  PAGE_SHOT shot;
  shot.waitMs = PageWaitMs;
  std::string path = Root() + file;
  return RenderPageOffScreen(path.c_str(), picture, AREA(0, 0, CssSuite::PageWidth, CssSuite::PageHeight), shot,
                             nullptr, nullptr) &&
         shot.complete;
}

void PageEngineSuite(benchmark::State& state) {
  if (Tests().empty()) {
    state.SkipWithError("csswg-test not found beside the project");
    return;
  }
  if (!CssSuite::PreparePages()) {
    state.SkipWithError("the page engine could not be prepared");
    return;
  }
  // The engine's first page loads fonts and starts its threads: not timed.
  PaintPage(Tests()[0].file);
  // VELUNOR_CSS_SUITE_SLOWEST=n prints the n pages that took the most
  // processor time, for a profile of what costs most.
  const char* slowest = getenv("VELUNOR_CSS_SUITE_SLOWEST");
  std::vector<std::pair<double, std::string>> costs;
  long complete = 0;
  for (auto _ : state)
    for (const CssSuite::REFTEST& t : Tests()) {
      timespec before{}, after{};
      if (slowest) clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
      complete += PaintPage(t.file);
      if (!slowest) continue;
      clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
      costs.emplace_back(double(after.tv_sec - before.tv_sec) * 1e3 + double(after.tv_nsec - before.tv_nsec) / 1e6,
                         t.file);
    }
  if (slowest) {
    std::sort(costs.rbegin(), costs.rend());
    costs.resize(std::min(costs.size(), size_t(strtol(slowest, nullptr, 10))));
    for (const auto& [ms, file] : costs) printf("%8.2f ms  %s\n", ms, file.c_str());
  }
  state.counters["pages"] = double(Tests().size());
  state.counters["complete"] = double(complete) / double(state.iterations());
}

// The least user-agent sheet the suite's pages need: litehtml has none of
// its own.
const char UserAgentSheet[] =
    "html,address,blockquote,body,dd,div,dl,dt,fieldset,form,frame,frameset,h1,h2,h3,h4,h5,h6,noframes,ol,p,"
    "ul,center,dir,hr,menu,pre{display:block}"
    "head,style,script,title,link,meta{display:none}"
    "li{display:list-item} table{display:table} tr{display:table-row} thead{display:table-header-group}"
    "tbody{display:table-row-group} tfoot{display:table-footer-group} col{display:table-column}"
    "colgroup{display:table-column-group} td,th{display:table-cell} caption{display:table-caption}"
    "body{margin:8px} p,dl,ul,ol,blockquote{margin:1em 0} h1{font-size:2em;margin:.67em 0}"
    "ul,ol{padding-left:40px} b,strong,th{font-weight:bold} i,em{font-style:italic}"
    "pre{white-space:pre}";

// litehtml's container over the suite's files: sheets are read from disk
// relative to the page or the sheet that imports them.
class SUITE_CONTAINER : public LITEHTML_CONTAINER {
public:
  std::string file;  // the page, under the suite's root

  litehtml::uint_ptr create_font(const litehtml::tchar_t*, int size, int, litehtml::font_style, unsigned int,
                                 litehtml::font_metrics* fm) override {
    if (fm) {
      fm->ascent = size * 8 / 10;
      fm->descent = size - fm->ascent;
      fm->height = size;
      fm->x_height = size / 2;
      fm->draw_spaces = true;
    }
    return litehtml::uint_ptr(size);
  }
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) override {
    return int(std::char_traits<char>::length(text)) * int(font);
  }
  void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override {
    if (url.empty()) return;
    std::string sheet = CssSuite::Resolve(baseurl.empty() ? file : baseurl, url);
    text = CssSuite::ReadFile(Root() + sheet);
    baseurl = sheet;
  }
  void get_client_rect(litehtml::position& client) const override {
    client.x = client.y = 0;
    client.width = CssSuite::PageWidth;
    client.height = CssSuite::PageHeight;
  }
  void get_media_features(litehtml::media_features& media) const override {
    LITEHTML_CONTAINER::get_media_features(media);
    media.width = media.device_width = CssSuite::PageWidth;
    media.height = media.device_height = CssSuite::PageHeight;
  }
};

void LitehtmlSuite(benchmark::State& state) {
  if (Tests().empty()) {
    state.SkipWithError("csswg-test not found beside the project");
    return;
  }
  long height = 0;
  for (auto _ : state) {
    for (const CssSuite::REFTEST& t : Tests()) {
      SUITE_CONTAINER container;
      container.file = t.file;
      litehtml::context context;
      context.load_master_stylesheet(UserAgentSheet);
      std::string html = CssSuite::ReadFile(Root() + t.file);
      litehtml::document::ptr doc = litehtml::document::createFromUTF8(html.c_str(), &container, &context);
      doc->render(CssSuite::PageWidth);
      litehtml::position clip(0, 0, CssSuite::PageWidth, CssSuite::PageHeight);
      doc->draw(0, 0, 0, &clip);
      height += doc->height();
    }
  }
  state.counters["pages"] = double(Tests().size());
  benchmark::DoNotOptimize(height);
}

BENCHMARK(PageEngineSuite)->MeasureProcessCPUTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LitehtmlSuite)->MeasureProcessCPUTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The shipped fonts and run-time files the build laid out beside the benchmark.
  setenv("VELUNOR_TEST_RUNTIME", VELUNOR_BENCH_RUNTIME, 0);
  return PeerRatio::Main(argc, argv, {{"PageEngineSuite/process_time", "LitehtmlSuite/process_time"}});
}
