// Shared by the composer tests: a page stand-in that owns a parsed,
// styled document, the font engine over the shipped DejaVu faces and one
// composer, and answers the composer's questions like a page would.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "../style/LayerKit.h"
#include "RuntimeKit.h"
#include "composer/Composer.h"
#include "imaging/FreeType.h"
#include "style/ElementConfigure.h"

inline std::u16string U16(int v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// Markup or a sheet from its pieces, a case's styles between fixed parts:
// it reads as the joined text while the statement that makes it lasts.
struct Markup {
  std::u16string text;
  Markup(std::initializer_list<std::u16string_view> parts) {
    for (std::u16string_view part : parts) text += part;
  }
  operator const char16_t*() const { return text.c_str(); }
};

// Configuration's questions answered as a page with every switch on and
// nothing to fetch.
struct ConfigureHost : ELMT_HOST {
  HASH<TEXT<char16_t>>* atoms = nullptr;
  HASH<TEXT<char16_t>>* Atoms() override { return atoms; }
};

struct ComposerPage : CMPS_HOST {
  FREE_TYPE engine;
  LayerPage doc;
  HTML_CMPS cmps;
  AREA layerArea{0, 0, 800, 600};
  int guest = 0, loading = 0, layerPresent = 1, baseFont = 16, dispatches = 0;
  // Off: the composer styles each element when its pass reaches it, as on
  // a page whose first layout follows its parsing.
  bool styleFirst = true;
  // On: every element is configured from its attributes before styling (a
  // list's start, an item's value), as the page's parser has it.
  bool configure = false;
  ConfigureHost configureHost;
  uint32_t documentFlags = 0;
  HTML_ELMT* frame = nullptr;
  HTML_CMPS* parentComposer = nullptr;
  std::vector<unsigned> reubications;

  ComposerPage() {
    static std::u16string folder;
    folder = RuntimeFile16("fnt/");
    engine.shippedFolder = folder.c_str();
    engine.Configure();
  }
  ~ComposerPage() override {
    cmps.Erase();
    // Fonts go back before the engine goes.
    for (HTML_NODE* n = doc.page.tree.root; n; n = n->LayNextNode())
      if (HTML_ELMT* e = n->AsElement()) ELMT_LAYR(e).ClearFonts();
  }

  HTML_TREE* LayTree() override { return &doc.page.tree; }
  STYL_MNGR* LayStyles() override { return &doc.manager; }
  FREE_TYPE* LayFonts() override { return &engine; }
  int HasLayer() override { return layerPresent; }
  AREA TakeLayerArea() override { return layerArea; }
  int IsGuest() override { return guest; }
  int IsLoading() override { return loading; }
  uint32_t LayDocumentFlags() override { return documentFlags; }
  HTML_ELMT* LayFrameElement() override { return frame; }
  HTML_CMPS* FindComposer(PAGE*) override { return parentComposer; }
  int LayBaseFontSize() override { return baseFont; }
  void ScheduleReubication(unsigned type) override { reubications.push_back(type); }
  void DispatchEvents(unsigned) override { ++dispatches; }

  // Parses and styles the document, binds the composer at the layer's area
  // and makes a full pass. The sheet sets one font so widths are known.
  void Load(const char16_t* html, const char16_t* sheet = u"", const std::function<void(HTML_TREE&)>& edit = nullptr) {
    // The user-agent part a page would have: block elements and one font.
    std::u16string css =
        u"html,body,div,p,section,h1,ul,ol,li,pre{display:block} head,style{display:none}"
        u"html{font-family:'DejaVu Sans';font-size:16px;line-height:20px}";
    css += sheet;
    doc.page.Parse(html);
    if (edit) edit(doc.page.tree);
    doc.manager.Configure(&doc.page.atoms.table);
    if (configure) {
      configureHost.atoms = &doc.page.atoms.table;
      for (HTML_NODE* n = doc.page.tree.root; n; n = n->LayNextNode())
        if (HTML_ELMT* e = n->AsElement()) ConfigureElement(e, &configureHost, HTML_CONFIGURE_OPENED);
    }
    TEXT<char16_t> t(css.c_str());
    doc.manager.Analyze(t, nullptr, &doc.owner, -1, nullptr, CSS_PARSE_AUTHOR_SHEET);
    // Style attributes become the elements' specific rules.
    for (HTML_NODE* n = doc.page.tree.root; n; n = n->LayNextNode()) {
      HTML_ELMT* e = n->AsElement();
      if (!e || !e->slots[HTML_KEY_STYLE]) continue;
      TEXT<char16_t> a(e->slots[HTML_KEY_STYLE]->item.data, e->slots[HTML_KEY_STYLE]->item.count);
      doc.manager.Analyze(a, nullptr, e, 0, nullptr, CSS_PARSE_AUTHOR_SHEET | CSS_PARSE_STYLE_ATTRIBUTE);
    }
    if (styleFirst) doc.Restyle();
    ASSERT_EQ(cmps.Configure(this), 1);
    ASSERT_EQ(cmps.Reubicate(0), 1);
    ASSERT_EQ(cmps.Rebuild(nullptr, 0), 1);
  }

  // Every valid shown plot in set order: its box in document coordinates
  // and its text.
  std::vector<std::pair<AREA, std::u16string>> Snapshot() {
    std::vector<std::pair<AREA, std::u16string>> out;
    for (LIST<PLOT>::NODE* x = cmps.plots[cmps.shownSet].first; x; x = x->next)
      if (x->item.IsValid()) out.push_back({DocumentBox(&x->item), RunText(&x->item)});
    return out;
  }
  // Two full passes that measure every container again: each gives the
  // plots of the first layout (first) and of a freshly loaded page (fresh),
  // and passes eachPass's checks when given.
  void ExpectSameMeasuredAgain(const std::vector<std::pair<AREA, std::u16string>>& first, ComposerPage& fresh,
                               const std::string& at, const std::function<void()>& eachPass = nullptr) {
    for (int again = 0; again < 2; ++again) {
      cmps.outdated |= unsigned(CMPS_OUT_FULL) | CHANGE_PENDING_BELOW;
      ASSERT_EQ(cmps.Rebuild(nullptr, 0), 1);
      EXPECT_EQ(Snapshot(), first) << at << " pass " << again;
      EXPECT_EQ(Snapshot(), fresh.Snapshot()) << at << " pass " << again;
      if (eachPass) eachPass();
    }
  }
  // A full pass over the unchanged tree.
  void LayOutAgain() {
    cmps.outdated |= CMPS_OUT_FULL;
    ASSERT_EQ(cmps.Rebuild(nullptr, 0), 1);
  }

  HTML_ELMT* E(const char* id) { return doc.E(id); }
  PLOT* P(const char* id) {
    PLOT* p = cmps.ShownPlot(E(id));
    EXPECT_TRUE(p) << "no plot for " << id;
    return p;
  }
  // The plot's box (margins included) in document coordinates.
  static AREA DocumentBox(const PLOT* p) {
    AREA a = p->box;
    for (const PLOT* c = p->container; c; c = c->container) {
      int x = c->OriginX(), y = c->OriginY();
      a.left += x, a.right += x, a.top += y, a.bottom += y;
    }
    return a;
  }
  // The border box in document coordinates.
  static AREA BorderBox(const PLOT* p) {
    AREA a = DocumentBox(p);
    a.left += p->margins[0], a.top += p->margins[1], a.right -= p->margins[2], a.bottom -= p->margins[3];
    return a;
  }
  // Text runs of every text record below the element, in document order.
  std::vector<PLOT*> Runs(HTML_NODE* under) {
    std::vector<PLOT*> out;
    for (HTML_NODE* n = under; n; n = n->LayNextNodeWithin(under))
      if (n->IsRecord())
        for (PLOT* p = FirstPlot(n, cmps.shownSet); p && p->IsValid(); p = p->NextPlot()) out.push_back(p);
    return out;
  }
  static std::u16string RunText(const PLOT* p) {
    return p->text ? std::u16string(p->text->data, size_t(p->text->count)) : std::u16string();
  }
  // The width the font engine gives a text in the element's font.
  static int Width(HTML_ELMT* e, const std::u16string& s) {
    return e->format->font.font ? e->format->font.font->Measure(s.data(), int(s.size()), 0) : -1;
  }
};

// The words broken greedily at width, the first line measured in the first
// element's font (upper-cased when asked) and the others in the second's.
inline std::vector<std::u16string> GreedyLines(HTML_ELMT* firstFont, HTML_ELMT* rest,
                                               const std::vector<std::u16string>& words, int width,
                                               bool upperFirst = false) {
  std::vector<std::u16string> lines;
  std::u16string line;
  auto up = [](std::u16string s) {
    for (char16_t& c : s) c = char16_t(c >= 'a' && c <= 'z' ? c - 32 : c);
    return s;
  };
  for (const std::u16string& w : words) {
    bool first = lines.empty();
    HTML_ELMT* e = first ? firstFont : rest;
    std::u16string word = first && upperFirst ? up(w) : w;
    std::u16string next = line.empty() ? word : line + u" " + word;
    if (!line.empty() && ComposerPage::Width(e, next) > width + 1) {
      lines.push_back(line);
      line = w;
    } else {
      line = next;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}
