/*
 * Gives a scriptless-layer page its own atom table, tree and parser, then answers tag grants from
 * the parser and atom requests from the table.
 */
#include "host/TreePage.h"

bool VOZU_TREE_PAGE::PrepareTree(long atomTable, PAGE* owner) {
  atoms.Configure(int(atomTable), 0);
  if (!tree.Configure(owner) || !parser.Configure(&tree, &atoms)) return false;
  // Comes last: tree.root is read only once the tree is configured.
  parser.SetStackLevel(0, HTML_TAG_ROOT, HTML_MODEL_HTML, tree.root);
  return true;
}

unsigned VOZU_TREE_PAGE::GrantCustomTag(const char16_t* name, long length) {
  TEXT<char16_t> text(name, length);
  return parser.GrantCustomTag(text);
}

ATOM* VOZU_TREE_PAGE::Atomize(const char16_t* text, long length) {
  return atoms.GrantItem(TEXT<char16_t>(text, length));
}
