// Counter text: a generated text record that shows a counter takes the
// number of increments of that counter in its scope, in document order.
#include "composer/Composer.h"
#include "style/Categories.h"

void HTML_CMPS::ResolveCounters(HTML_ELMT* e) {
  if (!e) return;
  for (HTML_NODE* c = e->branch; c; c = c->peer) {
    if (!c->IsRecord()) continue;
    HTML_TEXT* t = static_cast<HTML_TEXT*>(c);
    unsigned name = t->counter;
    if (!name) continue;
    auto names = [name](const HTML_ELMT* x, unsigned property) {
      int n = 0;
      for (int k = 0; k < 4; ++k)
        if (x->counterNames[k] == name && x->counterProperties[k] == property) ++n;
      return n;
    };
    // The scope starts at the parent: the element's own reset does not
    // reset the value its own text shows.
    HTML_NODE* scope = nullptr;
    for (HTML_ELMT* a = e->LayStemElement(); a && !scope; a = a->LayStemElement())
      if (names(a, CSS_CATEGORY_COUNTER_RESET)) scope = a;
    if (!scope) {
      HTML_TREE* tree = Tree();
      scope = tree ? tree->root : nullptr;
      if (!scope)
        for (scope = e; scope->stem; scope = scope->stem) {}
    }
    if (scope == e) continue;
    long count = 0;
    for (HTML_NODE* n = scope; n && n != e; n = n->LayNextNode())
      if (n->IsElement()) count += names(n->AsElement(), CSS_CATEGORY_COUNTER_INCREMENT);
    if (count <= 0) continue;
    char16_t digits[24];
    int k = 0;
    for (long v = count; v && k < 24; v /= 10) digits[k++] = char16_t('0' + v % 10);
    t->text.Clear();
    while (k) t->text.Append(int(digits[--k]));
  }
}
