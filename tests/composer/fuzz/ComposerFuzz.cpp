// Lays out random documents: the input is split into markup and a style
// sheet, parsed, styled and laid out at a width the first bytes choose, then
// laid out twice again over the unchanged tree, which must give the same
// plots each time; then passes that measure every container again give the
// plots of the first layout once more, and so does a copy laid out alike
// with flex rows measured in the walks that open them where they may.
// Passes that stop at the horizon are resumed to the end. Tables, flex and
// grid containers and framesets take their own layout.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "composer/Composer.h"
#include "html/HtmlParser.h"
#include "html/HtmlTree.h"
#include "imaging/FreeType.h"
#include "style/StyleManager.h"

namespace {

const char16_t Agent[] =
    u"html,body,div,p,section,h1,ul,ol,li,pre{display:block} head,style,script{display:none}"
    u"table{display:table} caption{display:table-caption} col{display:table-column}"
    u"colgroup{display:table-column-group} tr{display:table-row} thead{display:table-header-group}"
    u"tbody{display:table-row-group} tfoot{display:table-footer-group} td,th{display:table-cell}"
    u"frameset,frame{display:block}"
    u"html{font-size:16px;line-height:20px} body{margin:8px}";

struct HOST : CMPS_HOST {
  HTML_TREE* tree;
  STYL_MNGR* styles;
  FREE_TYPE* fonts;
  AREA area;
  HTML_TREE* LayTree() override { return tree; }
  STYL_MNGR* LayStyles() override { return styles; }
  FREE_TYPE* LayFonts() override { return fonts; }
  int HasLayer() override { return 1; }
  AREA TakeLayerArea() override { return area; }
};

struct SHOT {
  AREA box;
  uint64_t kind;
  std::u16string text;
  bool operator==(const SHOT& o) const { return box == o.box && kind == o.kind && text == o.text; }
};

std::vector<SHOT> Shoot(HTML_CMPS& c) {
  std::vector<SHOT> out;
  for (LIST<PLOT>::NODE* n = c.plots[c.shownSet].first; n; n = n->next) {
    const PLOT& p = n->item;
    if (!p.IsValid()) continue;
    out.push_back({p.box, p.kindBits & (PLOT_KIND_MASK | PLOT_LAYOUT_MASK),
                   p.text ? std::u16string(p.text->data, size_t(p.text->count)) : std::u16string()});
  }
  return out;
}

// Writes where two layouts part, so that a crash report shows the fault.
void Report(const std::vector<SHOT>& a, const std::vector<SHOT>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  std::fprintf(stderr, "layouts differ at plot %zu of %zu and %zu\n", i, a.size(), b.size());
  for (size_t j = i; j < i + 4; ++j)
    for (const std::vector<SHOT>* s : {&a, &b}) {
      if (j >= s->size()) continue;
      const SHOT& p = (*s)[j];
      std::string text;
      for (char16_t u : p.text) text += u < 128 ? char(u) : '?';
      std::fprintf(stderr, "%s %zu: %d,%d,%d,%d kind %llx '%s'\n", s == &a ? "before" : "after ", j, p.box.left,
                   p.box.top, p.box.right, p.box.bottom, (unsigned long long)p.kind, text.c_str());
    }
}

void LayOut(HTML_CMPS& c, unsigned more = 0) {
  c.outdated |= CMPS_OUT_FULL | more;
  c.Rebuild(nullptr, 0);
  for (int i = 0; i < 64 && c.resumeElement; ++i) c.Rebuild(nullptr, CMPS_RESUME);
}

// A parsed and styled document with the host its composer asks.
struct DOCUMENT {
  HASH<TEXT<char16_t>> atoms;
  HTML_TREE tree;
  HTML_PRSR parser;
  STYL_MNGR styles;
  HTML_ELMT owner;
  HOST host;
  DOCUMENT(const std::u16string& markup, const std::u16string& sheet, int width) {
    atoms.Configure(8, 0);
    static int token;
    tree.Configure(reinterpret_cast<PAGE*>(&token));
    parser.Configure(&tree, &atoms);
    parser.SetStackLevel(0, HTML_TAG_ROOT, HTML_MODEL_HTML, tree.root);
    parser.Analyze(markup.data(), long(markup.size()), 1);
    parser.Conclude();
    styles.Configure(&atoms);
    owner.ordinal = HTML_STYLE_ORDER_FIRST;
    TEXT<char16_t> whole(sheet.data(), long(sheet.size()));
    styles.Analyze(whole, nullptr, &owner, -1, nullptr, CSS_PARSE_AUTHOR_SHEET);
    for (HTML_NODE* n = tree.root; n; n = n->LayNextNode()) {
      HTML_ELMT* e = n->AsElement();
      if (!e || !e->slots[HTML_KEY_STYLE]) continue;
      TEXT<char16_t> a(e->slots[HTML_KEY_STYLE]->item.data, e->slots[HTML_KEY_STYLE]->item.count);
      styles.Analyze(a, nullptr, e, 0, nullptr, CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_STYLE_ATTRIBUTE);
    }
    // The stand-in engine ignores the object it is called on.
    alignas(FREE_TYPE) static unsigned char engine[sizeof(FREE_TYPE)];
    host.tree = &tree;
    host.styles = &styles;
    host.fonts = reinterpret_cast<FREE_TYPE*>(engine);
    host.area = AREA(0, 0, width, 600);
  }
  ~DOCUMENT() {
    for (HTML_NODE* n = tree.root; n; n = n->LayNextNode())
      if (HTML_ELMT* e = n->AsElement()) ELMT_LAYR(e).ClearFonts();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int width = 1 + (data[0] | data[1] << 8) % 1600;
  std::u16string markup, sheet = Agent;
  bool inSheet = false;
  for (size_t i = 2; i < size; ++i) {
    if (data[i] == 0 && !inSheet) {
      inSheet = true;
      continue;
    }
    (inSheet ? sheet : markup) += char16_t(data[i]);
  }
  DOCUMENT walked(markup, sheet, width), folded(markup, sheet, width);
  {
    HTML_CMPS c, f;
    c.Configure(&walked.host);
    c.Reubicate(0);
    f.Configure(&folded.host);
    f.Reubicate(0);
    // Flex rows measured by their own walks in one, in the walks that open
    // them where they may in the other.
    c.foldFlexMeasures = false;
    // Wrapping rows conclude all their lines at their close in one, each line
    // as the item after it closes in the other.
    c.liveFlexLines = false;
    // Grids size their rows and move their items at their close in one, each
    // row as its last item closes in the other.
    c.liveGridRows = false;
    LayOut(c);
    LayOut(f);
    std::vector<SHOT> first = Shoot(c);
    // The second pass finds the tree the first one normalised; a third
    // finds what the second left in the item records and templates.
    for (int again = 0; again < 2; ++again) {
      LayOut(c);
      LayOut(f);
      std::vector<SHOT> later = Shoot(c);
      if (!(later == first)) {
        Report(first, later);
        std::abort();
      }
    }
    // Passes that measure every container again, as changed ones are: a
    // layout must not depend on how many times it was measured.
    for (int again = 0; again < 2; ++again) {
      LayOut(c, CHANGE_PENDING_BELOW);
      LayOut(f, CHANGE_PENDING_BELOW);
      std::vector<SHOT> a = Shoot(c), b = Shoot(f);
      for (const std::vector<SHOT>* later : {&a, &b})
        if (!(*later == first)) {
          Report(first, *later);
          std::abort();
        }
    }
    c.Erase();
    f.Erase();
  }
  return 0;
}
