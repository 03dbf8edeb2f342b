// Detached documents of a page's scripts: a tree of their own with html,
// head and body, parsed with a parser over the page's atoms, reflected as a
// Document object. The host keeps the trees until its machine is gone.
#include <new>

#include "host/ScriptHost.h"
#include "html/HtmlElement.h"
#include "html/HtmlParser.h"
#include "html/HtmlRegistry.h"
#include "html/HtmlTree.h"

sxSlot* VOZU::MakeWorkingTree(unsigned kind, const TEXT<char16_t>& markup, const char16_t* title) {
  HTML_ROOT* pageRoot = rootNode && rootNode->kind == HTML_KIND_ROOT ? static_cast<HTML_ROOT*>(rootNode) : nullptr;
  HASH<TEXT<char16_t>>* atoms = page ? page->LayAtoms() : nullptr;
  if (!machine || !pageRoot || !pageRoot->page || !atoms) return nullptr;
  HTML_TREE* tree = new (std::nothrow) HTML_TREE;
  if (!tree) return nullptr;
  if (!workingTrees.AppendItem(&tree)) {
    delete tree;
    return nullptr;
  }
  if (!tree->Configure(pageRoot->page)) return nullptr;
  HTML_ELMT* head = tree->LayBasicNode(HTML_TAG_HEAD);
  HTML_ELMT* body = tree->LayBasicNode(HTML_TAG_BODY);
  if (!head || !body) return nullptr;
  if (markup.count) {
    // A whole document, read as the page reads its own: its html, head and
    // body merge with the tree's.
    HTML_PRSR parser;
    if (parser.Configure(tree, atoms)) {
      parser.SetStackLevel(0, HTML_TAG_ROOT, HTML_MODEL_HTML, tree->root);
      parser.Analyze(markup, 1);
      parser.Conclude();
    }
  }
  if (title && title[0]) {
    HTML_ELMT* element = tree->InsertElement(head, HTML_ATTACH_LAST);
    if (element) {
      element->SetTag(HTML_TAG_TITLE);
      if (HTML_TEXT* text = tree->InsertRecord(element, HTML_ATTACH_FIRST)) text->text.Load(title);
    }
  }
  sxSlot* object = fxMakeCustomObject(machine, VOZU_CLASS_DOCUMENT, uint16_t(kind), tree->root, nullptr, nullptr);
  if (!object) return nullptr;
  fxKeepObject(machine, object);
  tree->root->reflection = object;
  return object;
}

void VOZU::FreeWorkingTrees() {
  for (auto it = workingTrees.Top(); it; ++it) delete *it;
  workingTrees.Erase();
}

bool VOZU::HoldsWorkingTree(const HTML_TREE* tree) {
  for (auto it = workingTrees.Top(); it; ++it)
    if (*it == tree) return tree->root != nullptr;
  return false;
}
