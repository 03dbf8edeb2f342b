// VOZU_TREE_PAGE: a script host's page that keeps its own document tree
// without a page of the documents layer (a worker's page, a test's headless
// page): its atom table, tree and parser, and the page services that answer
// from them or that such a page does not have (no focus, layout or input).
#pragma once
#include "core/Hash.h"
#include "host/HostPage.h"
#include "html/HtmlParser.h"
#include "html/HtmlTree.h"

class PAGE;

class VOZU_TREE_PAGE : public VOZU_PAGE {
public:
  HASH<TEXT<char16_t>> atoms;
  HTML_TREE tree;
  HTML_PRSR parser;

  // Readies the atom table (of that many entries), the tree (naming owner
  // as its page) and the parser at the tree's root; false on failure.
  bool PrepareTree(long atomTable, PAGE* owner);

  HTML_ROOT* LayRoot() override { return tree.root; }
  unsigned GrantCustomTag(const char16_t* name, long length) override;
  ATOM* Atomize(const char16_t* text, long length) override;
  HASH<TEXT<char16_t>>* LayAtoms() override { return &atoms; }
  int DispatchEvents(unsigned) override { return 0; }
  void QueueMutation(HTML_ELMT*) override {}
  HTML_ELMT* LayFocus() override { return nullptr; }
  void ClearFocus() override {}
  int LayPlot(HTML_NODE*, VOZU_PLOT&) override { return 0; }
};
