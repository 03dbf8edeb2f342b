// Shared by the composer benchmarks: a page stand-in that parses and styles
// a generated document and owns one composer over the shipped fonts, and
// litehtml's peer container with fixed advances (0.6 em of a sans face).
#pragma once
#include <string>

#include "LitehtmlContainer.h"
#include "composer/Composer.h"
#include "html/HtmlParser.h"
#include "html/HtmlTree.h"
#include "imaging/FreeType.h"
#include "style/StyleManager.h"

inline std::u16string BenchWide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct COMPOSER_STANDIN : CMPS_HOST {
  HASH<TEXT<char16_t>> atoms;
  HTML_TREE tree;
  HTML_PRSR parser;
  STYL_MNGR styles;
  HTML_ELMT owner;
  FREE_TYPE engine;
  HTML_CMPS cmps;
  int width;

  COMPOSER_STANDIN(const std::string& html, const std::string& sheet, int layoutWidth) : width(layoutWidth) {
    engine.shippedFolder = VELUNOR_BENCH_FONTS;
    engine.Configure();
    atoms.Configure(12, 0);
    static int token;
    tree.UseArena();  // as a page's tree
    tree.Configure(reinterpret_cast<PAGE*>(&token));
    parser.Configure(&tree, &atoms);
    parser.SetStackLevel(0, HTML_TAG_ROOT, HTML_MODEL_HTML, tree.root);
    std::u16string text = BenchWide(html);
    parser.Analyze(text.data(), long(text.size()), 1);
    parser.Conclude();
    styles.Configure(&atoms);
    owner.ordinal = HTML_STYLE_ORDER_FIRST;
    std::u16string css = BenchWide(sheet);
    TEXT<char16_t> t(css.data(), long(css.size()));
    styles.Analyze(t, nullptr, &owner, -1, nullptr, CSS_PARSE_AUTHOR_SHEET);
    cmps.Configure(this);
    cmps.Reubicate(0);
    // The first pass styles the tree and the second fills the other plot
    // set; the timed passes restyle nothing and recycle their records.
    FullPass();
    FullPass();
  }
  ~COMPOSER_STANDIN() override {
    cmps.Erase();
    for (HTML_NODE* n = tree.root; n; n = n->LayNextNode())
      if (HTML_ELMT* e = n->AsElement()) ELMT_LAYR(e).ClearFonts();
  }
  HTML_TREE* LayTree() override { return &tree; }
  STYL_MNGR* LayStyles() override { return &styles; }
  FREE_TYPE* LayFonts() override { return &engine; }
  int HasLayer() override { return 1; }
  AREA TakeLayerArea() override { return AREA(0, 0, width, 800); }

  // The whole document in one pass (no horizon).
  void FullPass() {
    cmps.outdated |= CMPS_OUT_FULL;
    cmps.Rebuild(nullptr, CMPS_KEEP_VIEWPORT);
  }
  // What the user sees first: a full pass that stops at the horizon.
  void HorizonPass() {
    cmps.outdated |= CMPS_OUT_FULL;
    cmps.Rebuild(nullptr, 0);
  }
};

class FIXED_CONTAINER : public LITEHTML_CONTAINER {
public:
  int width = 1000;
  litehtml::uint_ptr create_font(const litehtml::tchar_t*, int size, int, litehtml::font_style, unsigned int,
                                 litehtml::font_metrics* fm) override {
    if (fm) {
      fm->ascent = size * 8 / 10;
      fm->descent = size - fm->ascent;
      fm->height = size * 12 / 10;
      fm->x_height = size / 2;
      fm->draw_spaces = true;
    }
    return litehtml::uint_ptr(size);
  }
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr font) override {
    return int(std::char_traits<char>::length(text)) * int(font) * 6 / 10;
  }
  void get_client_rect(litehtml::position& client) const override {
    client.x = client.y = 0;
    client.width = width;
    client.height = 800;
  }
};
