// Counter text: a generated text record that shows a counter takes the
// number of increments of that counter in its scope, in document order.
// List items: each item of a list takes the list's next number.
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

void HTML_CMPS::NumberListItem(HTML_ELMT* e, HTML_ELMT* list) {
  ELMT_LYOT* lay = Lay(e);
  ELMT_LYOT* ll = Lay(list);
  if (!lay || !ll) return;
  // In a pass that entered the list, its items come in order. A pass that
  // starts inside the list (one item, the list's content) goes on from the
  // number of the item before.
  int number = list->tag == HTML_TAG_OL ? list->across : 1;
  if (ll->listOrder && ll->listOrder < uint32_t(e->number)) {
    number = ll->listNumber;
  } else {
    HTML_NODE* holder = e;
    while (holder && holder->stem != list) holder = holder->stem;
    HTML_ELMT* before = nullptr;
    for (HTML_NODE* c = list->branch; c && c != holder; c = c->peer) {
      HTML_ELMT* x = c->AsElement();
      if (x && (x->elementFlags & HTML_ELMT_LIST_ITEM) && !(x->elementFlags & HTML_ELMT_NOT_RENDERED) &&
          !(x->state & HTML_STATE_HIDDEN) && !(x->layoutState & LSTATE_NO_BOX) && Peek(x))
        before = x;
    }
    if (before) number = Peek(before)->listNumber + 1;
  }
  if (e->across) number = e->across;
  lay->listNumber = number;
  ll->listNumber = number + 1;
  ll->listOrder = e->number;
}
