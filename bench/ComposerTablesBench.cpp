// Table and flex layout: a generated table of 1,000 rows by 8 columns of
// mixed text (auto layout, column spans, collapsed borders), measured and
// laid out whole by the page composer, against litehtml's render at the
// same width with a fixed-advance container; and how a wrapping flex row
// and a grid of auto-placed items in ten columns grow from 1,000 to 10,000
// items.
#include <benchmark/benchmark.h>

#include <string>

#include "ComposerStandIn.h"
#include "PeerRatio.h"
#include "html/HtmlRegistry.h"

namespace {

constexpr int Width = 1000;

const char Sheet[] =
    "html,body,div,p{display:block} head,style{display:none}"
    "html{font-family:'DejaVu Sans';font-size:16px;line-height:20px} body{margin:8px}"
    "table{display:table;border-collapse:collapse} tbody{display:table-row-group} tr{display:table-row}"
    "td{display:table-cell;border:1px solid #888;padding:2px}"
    ".f{display:flex;flex-wrap:wrap} .f>div{width:60px;height:20px;margin:2px}"
    ".g{display:grid;grid-template-columns:repeat(10, 1fr);gap:2px} .g>div{height:20px}";

const char* const Words[] = {"cell", "of", "a", "table", "with", "text", "runs", "and", "spans",
                             "composer", "columns", "rows", "borders", "lines", "wrap", "here"};

std::string Table(int rows) {
  std::string html = "<html><head></head><body><table><tbody>";
  unsigned seed = 11;
  for (int r = 0; r < rows; ++r) {
    html += "<tr>";
    for (int c = 0; c < 8;) {
      seed = seed * 1103515245 + 12345;
      int span = (r % 7 == 3 && c % 3 == 0 && c < 6) ? 2 : 1;
      html += span > 1 ? "<td colspan=2>" : "<td>";
      int words = 1 + int((seed >> 16) % 6);
      for (int w = 0; w < words; ++w) {
        seed = seed * 1103515245 + 12345;
        html += std::string(Words[(seed >> 16) % 16]) + " ";
      }
      html += "</td>";
      c += span;
    }
    html += "</tr>";
  }
  return html + "</tbody></table></body></html>";
}

std::string FlexRow(int items) {
  std::string html = "<html><head></head><body><div class=f>";
  for (int i = 0; i < items; ++i) html += "<div>" + std::string(Words[i % 16]) + "</div>";
  return html + "</div></body></html>";
}

std::string GridItems(int items) {
  std::string html = "<html><head></head><body><div class=g>";
  for (int i = 0; i < items; ++i)
    html += (i % 97 == 5 ? "<div style='grid-column:span 3'>" : "<div>") + std::string(Words[i % 16]) + "</div>";
  return html + "</div></body></html>";
}

// What configuration would read: the column spans.
void Spans(HTML_TREE& tree) {
  for (HTML_NODE* n = tree.root; n; n = n->LayNextNode()) {
    HTML_ELMT* e = n->AsElement();
    if (!e || e->tag != HTML_TAG_TD) continue;
    unsigned key = HTML_RGST::FindKey(e->tag, u"colspan");
    ATOM* a = key && key < HTML_KEY_SLOTS ? e->slots[key] : e->FindProperty(u"colspan");
    if (a && a->item.count) e->across = short(a->item.data[0] - u'0');
  }
}

struct TABLE_STANDIN : COMPOSER_STANDIN {
  explicit TABLE_STANDIN(int rows) : COMPOSER_STANDIN(Table(rows), Sheet, Width) {
    Spans(tree);
    MeasuredPass();
  }
  // A whole pass that measures the table again, as a changed table does.
  void MeasuredPass() {
    cmps.outdated |= unsigned(CMPS_OUT_FULL) | CHANGE_PENDING_BELOW;
    cmps.Rebuild(nullptr, CMPS_KEEP_VIEWPORT);
  }
};

void ComposerTable(benchmark::State& state) {
  TABLE_STANDIN page(int(state.range(0)));
  for (auto _ : state) page.MeasuredPass();
  state.counters["height"] = page.cmps.contentHeight;
}

void LitehtmlTable(benchmark::State& state) {
  FIXED_CONTAINER container;
  litehtml::context context;
  std::string html = Table(int(state.range(0)));
  html.insert(html.find("<head>") + 6, std::string("<style>") + Sheet + "</style>");
  litehtml::document::ptr doc = litehtml::document::createFromUTF8(html.c_str(), &container, &context);
  for (auto _ : state) benchmark::DoNotOptimize(doc->render(Width));
  state.counters["height"] = doc->height();
}

void ComposerFlexRow(benchmark::State& state) {
  COMPOSER_STANDIN page(FlexRow(int(state.range(0))), Sheet, Width);
  for (auto _ : state) {
    page.cmps.outdated |= unsigned(CMPS_OUT_FULL) | CHANGE_PENDING_BELOW;
    page.cmps.Rebuild(nullptr, CMPS_KEEP_VIEWPORT);
  }
  state.counters["height"] = page.cmps.contentHeight;
}

void ComposerGridItems(benchmark::State& state) {
  COMPOSER_STANDIN page(GridItems(int(state.range(0))), Sheet, Width);
  for (auto _ : state) {
    page.cmps.outdated |= unsigned(CMPS_OUT_FULL) | CHANGE_PENDING_BELOW;
    page.cmps.Rebuild(nullptr, CMPS_KEEP_VIEWPORT);
  }
  state.counters["height"] = page.cmps.contentHeight;
}

BENCHMARK(ComposerTable)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(LitehtmlTable)->Arg(1000)->Unit(benchmark::kMillisecond);
// Growth is read from the fastest of five repetitions of each size, so that
// a burst of load on a shared machine moves neither side of the ratio.
BENCHMARK(ComposerFlexRow)->Arg(1000)->Arg(10000)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(ComposerGridItems)->Arg(1000)->Arg(10000)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return PeerRatio::Main(argc, argv,
                         {{"ComposerTable/1000", "LitehtmlTable/1000"},
                          {"ComposerFlexRow/10000", "ComposerFlexRow/1000"},
                          {"ComposerGridItems/10000", "ComposerGridItems/1000"}});
}
