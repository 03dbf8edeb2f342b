// Shared by the element style layer tests: a parsed page with one sheet,
// every element styled and compiled in document order, elements by id.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../html/HtmlKit.h"
#include "html/HtmlElement.h"
#include "style/ElementLayer.h"
#include "style/StyleManager.h"

struct LayerPage {
  ParsedPage page;
  STYL_MNGR manager;
  HTML_ELMT owner;

  LayerPage() { owner.ordinal = HTML_STYLE_ORDER_FIRST; }
  // Parses the document and the sheet; flags(element) may set what
  // configuration would (element flags, presentational values) before styling.
  void Load(const char16_t* html, const char16_t* sheet, void (*configure)(HTML_ELMT*) = nullptr) {
    page.Parse(html);
    manager.Configure(&page.atoms.table);
    TEXT<char16_t> t(sheet);
    manager.Analyze(t, nullptr, &owner, -1, nullptr, CSS_PARSE_AUTHOR_SHEET);
    if (configure)
      for (HTML_NODE* n = page.tree.root; n; n = n->LayNextNode())
        if (HTML_ELMT* e = n->AsElement()) configure(e);
    Restyle();
  }
  void Restyle() {
    for (HTML_NODE* n = page.tree.root; n; n = n->LayNextNode())
      if (HTML_ELMT* e = n->AsElement()) {
        manager.Stylize(e, CSS_MEDIA_SCREEN, 1000, 320, &page.tree);
        ELMT_LAYR(e).CompileFormat(&manager);
      }
  }
  HTML_ELMT* E(const char* id) {
    std::u16string want(id, id + strlen(id));
    for (HTML_NODE* n = page.tree.root; n; n = n->LayNextNode()) {
      HTML_ELMT* e = n->AsElement();
      if (e && e->slots[HTML_KEY_ID] &&
          std::u16string(e->slots[HTML_KEY_ID]->item.data, size_t(e->slots[HTML_KEY_ID]->item.count)) == want)
        return e;
    }
    ADD_FAILURE() << "no element " << id;
    return nullptr;
  }
  static bool HasId(const HTML_ELMT* e, const char* id) {
    const ATOM* a = e->slots[HTML_KEY_ID];
    if (!a || a->item.count != long(strlen(id))) return false;
    for (long i = 0; i < a->item.count; ++i)
      if (a->item.data[i] != char16_t(id[i])) return false;
    return true;
  }
};
