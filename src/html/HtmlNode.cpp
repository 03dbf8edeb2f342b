/*
 * Walks the page tree through its stem (parent), branch (first child) and peer (next sibling)
 * links to answer searches, sibling tests, text collection and hook queries. Subtree walks rest on
 * LayNextNodeWithin, which goes down first and otherwise lets LaySkipNodeWithin climb to the next
 * peer without leaving the bound. Searches return null when nothing matches.
 */
#include "html/HtmlNode.h"

#include "html/HtmlElement.h"

HTML_ELMT* HTML_NODE::AsElement() {
  return kind == HTML_KIND_ELEMENT ? static_cast<HTML_ELMT*>(this) : nullptr;
}

const HTML_ELMT* HTML_NODE::AsElement() const {
  return kind == HTML_KIND_ELEMENT ? static_cast<const HTML_ELMT*>(this) : nullptr;
}

HTML_ELMT* HTML_NODE::LayStemElement() const { return stem ? stem->AsElement() : nullptr; }

HTML_NODE* HTML_NODE::LayNextNode() const {
  if (branch) return branch;
  for (const HTML_NODE* n = this; n; n = n->stem)
    if (n->peer) return n->peer;
  return nullptr;
}

// The bound is tested before its peer is read, so the walk does not run into the bound's siblings.
// Called on the bound itself it returns null.
HTML_NODE* HTML_NODE::LaySkipNodeWithin(const HTML_NODE* bound) const {
  for (const HTML_NODE* n = this; n && n != bound; n = n->stem)
    if (n->peer) return n->peer;
  return nullptr;
}

HTML_NODE* HTML_NODE::LayNextNodeWithin(const HTML_NODE* bound) const {
  return branch ? branch : LaySkipNodeWithin(bound);
}

int HTML_NODE::Contains(const HTML_NODE* node) const {
  for (; node; node = node->stem)
    if (node == this) return 1;
  return 0;
}

void HTML_NODE::SetSearchable() {
  for (HTML_NODE* n = stem; n; n = n->stem) n->flags |= HTML_NODE_SEARCHABLE;
}

HTML_ELMT* HTML_NODE::FindAncestor(unsigned t) const {
  for (HTML_NODE* n = stem; n; n = n->stem)
    if (n->tag == t) return n->AsElement();
  return nullptr;
}

// Only the low 16 bits of the layout word take part, so a mask of HTML_ELMT_CONTROL (0x10000)
// alone finds nothing.
HTML_ELMT* HTML_NODE::FindAncestorAs(unsigned mask) const {
  for (HTML_NODE* n = stem; n; n = n->stem) {
    HTML_ELMT* e = n->AsElement();
    if (e && (e->layoutWord & 0xFFFF & mask)) return e;
  }
  return nullptr;
}

HTML_NODE* HTML_NODE::FindCommonAncestor(HTML_NODE* node) {
  if (!node) return this;
  // Depths are counted here from the links, so a parked deep subtree whose
  // depth bytes saturated still answers correctly.
  auto height = [](const HTML_NODE* n) {
    long h = 0;
    for (; n->stem; n = n->stem) ++h;
    return h;
  };
  HTML_NODE* a = this;
  HTML_NODE* b = node;
  long ha = height(a), hb = height(b);
  for (; ha > hb; --ha) a = a->stem;
  for (; hb > ha; --hb) b = b->stem;
  // Both are now equally deep and climb in step. Nodes of separate trees run out of stems
  // together, so the result is then null.
  while (a != b) {
    a = a->stem;
    b = b->stem;
  }
  return a;
}

HTML_ELMT* HTML_NODE::FindBranch(unsigned t) const {
  for (HTML_NODE* n = branch; n; n = n->peer)
    if (n->tag == t) return n->AsElement();
  return nullptr;
}

HTML_ELMT* HTML_NODE::FindBranchAs(unsigned mask) const {
  for (HTML_NODE* n = branch; n; n = n->peer) {
    HTML_ELMT* e = n->AsElement();
    if (e && (e->layoutWord & 0xFFFF & mask)) return e;
  }
  return nullptr;
}

HTML_ELMT* HTML_NODE::FindDescendant(unsigned t) const {
  for (HTML_NODE* n = branch; n; n = n->LayNextNodeWithin(this))
    if (n->tag == t) return n->AsElement();
  return nullptr;
}

// Compares atom pointers, not text; among duplicate ids the first in document order wins.
HTML_ELMT* HTML_NODE::FindDescendant(const ATOM* id) const {
  if (!id) return nullptr;
  for (HTML_NODE* n = branch; n; n = n->LayNextNodeWithin(this)) {
    HTML_ELMT* e = n->AsElement();
    if (e && e->slots[HTML_KEY_ID] == id) return e;
  }
  return nullptr;
}

// Looks at direct children only: null starts at the first, and passing the last result back
// continues after it.
HTML_TEXT* HTML_NODE::FindNextRecord(const HTML_NODE* text) const {
  HTML_NODE* n = text ? text->peer : branch;
  for (; n; n = n->peer)
    if (n->IsRecord()) return static_cast<HTML_TEXT*>(n);
  return nullptr;
}

namespace {

bool IsAsciiBlankText(const TEXT<char16_t>& t) {
  for (long i = 0; i < t.count; ++i)
    if (!IsBlank(t.data[i])) return false;
  return true;
}

// A sibling that counts for the series operations: with tag 0 an element that
// is not generated content, else a node with the tag.
bool InSeries(const HTML_NODE* n, unsigned tag) {
  if (tag) return n->tag == tag;
  return n->IsElement() && !(n->flags & HTML_NODE_GENERATED);
}

}  // namespace

// Blank text and nodes that are neither element nor record are ignored, but generated elements
// count here, unlike in InSeries with tag 0.
int HTML_NODE::IsSingleProduct() const {
  if (!stem) return 1;
  for (HTML_NODE* n = stem->branch; n; n = n->peer) {
    if (n == this) continue;
    if (n->IsElement()) return 0;
    if (n->IsRecord() && !IsAsciiBlankText(static_cast<HTML_TEXT*>(n)->text)) return 0;
  }
  return 1;
}

// Counts matching siblings before this node, so the result is zero-based: the fifth with modulus 3
// gives 4 % 3 = 1. A modulus below 2 leaves the count as it is.
int HTML_NODE::LaySeriesRange(unsigned t, int modulus) const {
  int c = 0;
  if (stem)
    for (HTML_NODE* n = stem->branch; n && n != this; n = n->peer)
      if (InSeries(n, t)) ++c;
  return modulus >= 2 ? c % modulus : c;
}

int HTML_NODE::IsSeriesLast(unsigned t) const {
  for (HTML_NODE* n = peer; n; n = n->peer)
    if (InSeries(n, t)) return 0;
  return 1;
}

int HTML_NODE::IsSeriesSingular(unsigned t) const {
  if (!stem) return 1;
  for (HTML_NODE* n = stem->branch; n; n = n->peer)
    if (n != this && InSeries(n, t)) return 0;
  return 1;
}

long HTML_NODE::LayFullText(TEXT<char16_t>& text, unsigned flags) const {
  for (HTML_NODE* n = branch; n;) {
    const HTML_ELMT* e = n->AsElement();
    if (e && (flags & HTML_TEXT_RENDERED_ONLY) &&
        ((e->elementFlags & HTML_ELMT_NOT_RENDERED) ||
         (e->state & (HTML_STATE_HIDDEN | HTML_STATE_CONTENT_REPLACED)))) {
      // Skipping, rather than stepping to the next node, leaves out the whole hidden subtree.
      n = n->LaySkipNodeWithin(this);
      continue;
    }
    if (n->IsRecord()) {
      text.Append(static_cast<HTML_TEXT*>(n)->text);
      text.Append(u'\n');
    }
    n = n->LayNextNodeWithin(this);
  }
  // The count includes whatever text held before the call; records ab and c added to an empty text
  // give 5, newlines included.
  return text.count;
}

// Tests this node first, then its ancestors. At a root the search goes on from the root's frame
// node, unless HTML_HOOK_OWN_DOCUMENT keeps it inside the one document.
int HTML_NODE::HasHooking(unsigned hook, unsigned flags) const {
  uint64_t bit = uint64_t(1) << (hook % 64);
  const HTML_NODE* n = this;
  // A chain of frames ends at the top page; the bound guards a broken chain.
  for (int frames = 0; n && frames < 256;) {
    if (n->hooked & bit) return 1;
    if (!n->stem && n->kind == HTML_KIND_ROOT && !(flags & HTML_HOOK_OWN_DOCUMENT)) {
      n = static_cast<const HTML_ROOT*>(n)->frame;
      ++frames;
    } else {
      n = n->stem;
    }
  }
  return 0;
}
