// Styling a generated page: 10,000 elements and a 2,000-rule sheet, both
// parsed, every element matched and cascaded (no layout), against litehtml
// building its document from the same page and sheet in the same run.
#include <litehtml.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "LitehtmlContainer.h"
#include "PeerRatio.h"
#include "html/HtmlElement.h"
#include "html/HtmlParser.h"
#include "html/HtmlTree.h"
#include "style/StyleManager.h"

namespace {

// Both makers below draw from this one state, so what they produce depends on which runs first.
// Both benchmarks reach Page() before Sheet(), so page and sheet come out the same even if only
// one of the benchmarks is run.
uint32_t seed = 4242;
// The low bits of such a generator repeat after short periods, so the lowest 8 are dropped before
// the remainder is taken. The result lies in 0 to n - 1, and n must not be 0.
uint32_t Next(uint32_t n) {
  seed = seed * 1664525u + 1013904223u;
  return (seed >> 8) % n;
}

const char* const Tags[] = {"div", "p", "span", "a", "li", "section", "em", "strong"};

// Rules of the shapes sites use: classes, ids, descendants, children,
// pseudo-classes, custom properties and formulas.
std::string MakeSheet(int rules) {
  std::string s;
  char b[512];
  for (int i = 0; i < rules; ++i) {
    // All three numbers are drawn for each rule, in this order, whether or not the chosen shape
    // uses them.
    unsigned a = Next(200), c = Next(200), k = Next(8);
    switch (k) {
      case 0: snprintf(b, sizeof b, ".c%u { color: #%06x; margin: %upx %upx }\n", a, Next(0xFFFFFF), c % 20, a % 9); break;
      case 1: snprintf(b, sizeof b, "div.c%u p { font-size: %upx; line-height: 1.4 }\n", a, 10 + c % 10); break;
      case 2: snprintf(b, sizeof b, "#e%u { width: %upx; padding: 2px 4px }\n", Next(10000), 100 + c); break;
      case 3: snprintf(b, sizeof b, "section > .c%u span { background-color: rgb(%u, %u, 200) }\n", a, c, a); break;
      case 4: snprintf(b, sizeof b, "li:nth-child(2n+1).c%u { border: 1px solid #ccc }\n", a); break;
      case 5: snprintf(b, sizeof b, "a.c%u:hover { text-decoration: underline }\n", a); break;
      case 6: snprintf(b, sizeof b, ".c%u { --gap: %upx; gap: var(--gap); display: flex }\n", a, c % 12); break;
      // The doubled percent sign prints one. With a = 123 and c = 7 the rule is "a.c7 { width:
      // calc(100% - 3px) }", since 123 % 8 picks Tags[3] and 123 % 40 is 3.
      default: snprintf(b, sizeof b, "%s.c%u { width: calc(100%% - %upx) }\n", Tags[a % 8], c, a % 40); break;
    }
    s += b;
  }
  return s;
}

std::string MakePage(int elements) {
  std::string s = "<html><body>";
  int open = 0, made = 0;
  char b[128];
  while (made < elements) {
    // An open div is closed one time in three, and always once 13 are open, which bounds the
    // nesting. Next(3) is drawn only when something is open. Closing makes no element, so made
    // stays as it is.
    if (open > 0 && (Next(3) == 0 || open > 12)) {
      s += "</div>";
      --open;
      continue;
    }
    // About a quarter of the elements are divs left open, so that later elements nest in them. The
    // ids run from e0 to e9999, the range from which the sheet's id rules draw.
    if (Next(4) == 0) {
      snprintf(b, sizeof b, "<div id=e%d class='c%u c%u'>", made, Next(200), Next(200));
      ++open;
    } else {
      // Starting at index 1 leaves out div, which is made only by the branch above.
      const char* t = Tags[1 + Next(7)];
      snprintf(b, sizeof b, "<%s id=e%d class=c%u>text</%s>", t, made, Next(200), t);
    }
    s += b;
    ++made;
  }
  while (open--) s += "</div>";
  return s + "</body></html>";
}

const std::string& Sheet() {
  static const std::string sheet = MakeSheet(2000);
  return sheet;
}
const std::string& Page() {
  static const std::string page = MakePage(10000);
  return page;
}

size_t StyleOurs() {
  TEXT<char16_t> page, sheet;
  page.Decode(Page().data(), int(Page().size()));
  sheet.Decode(Sheet().data(), int(Sheet().size()));
  HASH<TEXT<char16_t>> atoms;
  atoms.Configure(12, 0);
  // Only the address is used: the tree gets a pointer that is not null but leads to an int, so
  // nothing called from here may read a PAGE through it.
  static int token;
  HTML_TREE tree;
  tree.Configure(reinterpret_cast<PAGE*>(&token));
  HTML_PRSR parser;
  parser.Configure(&tree, &atoms);
  parser.SetStackLevel(0, HTML_TAG_ROOT, HTML_MODEL_HTML, tree.root);
  parser.Analyze(page.data, page.count, 1);
  parser.Conclude();
  STYL_MNGR manager;
  manager.Configure(&atoms);
  HTML_ELMT owner;
  owner.ordinal = HTML_STYLE_ORDER_FIRST;
  manager.Analyze(sheet, nullptr, &owner, -1, nullptr, CSS_PARSE_AUTHOR_SHEET);
  size_t styled = 0;
  for (HTML_NODE* n = tree.root; n; n = n->LayNextNode())
    if (HTML_ELMT* e = n->AsElement()) styled += manager.Stylize(e, CSS_MEDIA_SCREEN, 1280, 409, &tree);
  // Locals are destroyed in reverse order, so the manager goes before the tree. Clearing the
  // pointers keeps the elements from holding styles that are already gone when the tree is
  // destroyed.
  for (HTML_NODE* n = tree.root; n; n = n->LayNextNode())
    if (HTML_ELMT* e = n->AsElement()) e->style = nullptr;  // the manager's records go first
  return styled;
}

void BM_StyleCascade(benchmark::State& state) {
  size_t styled = 0;
  for (auto _ : state) styled = StyleOurs();
  state.counters["elements"] = double(styled);
}


void BM_Litehtml(benchmark::State& state) {
  // The sheet rides in the page, so litehtml parses both and styles every element.
  std::string page = Page();
  // The insertion is made once, before the timed loop. MakePage opens every page with a body tag,
  // so find always has a match.
  page.insert(page.find("<body>"), "<head><style>" + Sheet() + "</style></head>");
  LITEHTML_CONTAINER container;
  for (auto _ : state) {
    litehtml::context context;
    // The document is declared after the context and so is released before it, at the end of each
    // pass. Its release is therefore part of the measured time.
    litehtml::document::ptr doc = litehtml::document::createFromUTF8(page.c_str(), &container, &context);
    benchmark::DoNotOptimize(doc);
  }
}

}  // namespace

BENCHMARK(BM_StyleCascade)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Litehtml)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) { return PeerRatio::Main(argc, argv, {{"BM_StyleCascade", "BM_Litehtml"}}); }
