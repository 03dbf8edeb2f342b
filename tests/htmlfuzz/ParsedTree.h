// A document tree with its parser and atoms and no page behind it, ready for
// the parser's text: as the fuzz targets and the search benchmark build one.
#pragma once
#include "core/Hash.h"
#include "html/HtmlParser.h"
#include "html/HtmlTree.h"

struct PARSED_TREE {
  HASH<TEXT<char16_t>> atoms;
  HTML_TREE tree;
  HTML_PRSR parser;

  // arena: the tree's nodes come from its arena, as the web search's pages do.
  explicit PARSED_TREE(bool arena = false) {
    static int token;  // stands for a page: the tree starts with html, head and body
    atoms.Configure(8, 0);
    if (arena) tree.UseArena();
    tree.Configure(reinterpret_cast<PAGE*>(&token));
    parser.Configure(&tree, &atoms);
    parser.SetStackLevel(0, HTML_TAG_ROOT, HTML_MODEL_HTML, tree.root);
  }
  // Parses the whole text at once.
  void Parse(const char16_t* text, long count) {
    parser.Analyze(text, count, 1);
    parser.Conclude();
  }
};
