// Styling one element on demand: the cascade's record is compared with the
// element's stored one, shared or stored, and the differences recorded; the
// element's pseudo-element children are made, revived or hidden as the
// matched rules require, and ::before and ::after get their generated text.
#include <new>

#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"
#include "html/HtmlTree.h"
#include "style/Categories.h"
#include "style/StyleManager.h"

namespace {

// Pseudo-element nodes in the order they are put first among the children.
struct ARTIFICIAL {
  unsigned tag;
  unsigned presence;   // bit of the layout word
  unsigned flags;      // element flag word of the node
  unsigned redraw;     // classes set on the originating element
};
const ARTIFICIAL Artificials[] = {
    {HTML_TAG_FIRST_LINE, STYL_PRESENT_FIRST_LINE, STYL_NODE_LINE, STYL_REDRAW_LAYOUT},
    {HTML_TAG_FIRST_LETTER, STYL_PRESENT_FIRST_LETTER, STYL_NODE_LINE, STYL_REDRAW_LAYOUT},
    {HTML_TAG_BEFORE, STYL_PRESENT_BEFORE, STYL_NODE_CONTENT, STYL_REDRAW_LAYOUT},
    {HTML_TAG_AFTER, STYL_PRESENT_AFTER, STYL_NODE_CONTENT, STYL_REDRAW_LAYOUT},
    {HTML_TAG_PLACEHOLDER, STYL_PRESENT_PLACEHOLDER, STYL_NODE_GENERATED, STYL_REDRAW_PAINT},
    {HTML_TAG_SCROLLBAR, STYL_PRESENT_SCROLLBAR, STYL_NODE_GENERATED, STYL_REDRAW_PAINT},
};

HTML_ELMT* FindChild(HTML_ELMT* parent, unsigned tag) {
  for (HTML_NODE* c = parent->branch; c; c = c->peer)
    if (c->tag == tag) return c->AsElement();
  return nullptr;
}

void MakeArtificials(HTML_ELMT* element, unsigned now, unsigned before, HTML_TREE& tree) {
  for (const ARTIFICIAL& a : Artificials) {
    bool after = a.tag == HTML_TAG_AFTER;
    if (now & a.presence) {
      HTML_ELMT* node = FindChild(element, a.tag);
      if (node) {
        if (after) tree.MoveLastBranch(node);
        else tree.MoveFirstBranch(node);
        node->state &= ~unsigned(HTML_STATE_HIDDEN);
      } else {
        node = new (std::nothrow) HTML_ELMT;
        if (!node) continue;
        node->SetTag(a.tag);
        node->elementFlags = a.flags;
        if (!tree.ChainBranch(node, element, after ? -1 : 0)) {
          delete node;
          continue;
        }
      }
      // A first line keeps the first letter right behind it.
      if (a.tag == HTML_TAG_FIRST_LINE)
        if (HTML_ELMT* letter = FindChild(element, HTML_TAG_FIRST_LETTER))
          if (node->peer == letter) tree.MoveFirstBranch(letter);
      node->flags |= HTML_NODE_GENERATED;
      if (after) node->flags |= HTML_NODE_KEPT_LAST;
      node->redraw = (node->redraw & ~unsigned(HTML_REDRAW_CONFIGURE)) | HTML_REDRAW_RESTYLE;
      element->redraw |= a.redraw;
    } else if (before & a.presence) {
      if (HTML_ELMT* node = FindChild(element, a.tag)) node->state |= HTML_STATE_HIDDEN;
      element->redraw |= a.redraw;
    }
  }
}

HTML_TEXT* NextText(HTML_ELMT* node, HTML_NODE*& cursor, HTML_TREE& tree) {
  for (HTML_NODE* c = cursor; c; c = c->peer)
    if (c->IsRecord()) {
      cursor = c->peer;
      return static_cast<HTML_TEXT*>(c);
    }
  auto* text = new (std::nothrow) HTML_TEXT;
  if (!text) return nullptr;
  if (!tree.ChainBranch(text, node, -1)) {
    delete text;
    return nullptr;
  }
  cursor = nullptr;
  return text;
}

bool NamesAttributes(const STYL& style) {
  for (uint32_t i = 0; i < style.entryCount; ++i)
    if ((style.entries[i].target & CSS_TARGET_PROPERTY_MASK) == CSS_CATEGORY_CONTENT &&
        style.entries[i].type == CSS_TYPE_ATTRIBUTE)
      return true;
  return false;
}

}  // namespace

void STYL_MNGR::PerformInjections(HTML_ELMT* node, const STYL& style, HTML_TREE& tree) {
  for (HTML_NODE* c = node->branch; c; c = c->peer)
    if (c->IsRecord()) {
      static_cast<HTML_TEXT*>(c)->text.Clear();
      static_cast<HTML_TEXT*>(c)->counter = 0;
      static_cast<HTML_TEXT*>(c)->counterShape = 0;
    }
  // A picture shown before stops being shown unless an item names it again.
  node->document = nullptr;
  node->elementFlags &= ~unsigned(HTML_ELMT_REPLACED);
  node->state &= ~unsigned(HTML_STATE_COUNTER_TEXT);
  HTML_NODE* cursor = node->branch;
  HTML_ELMT* origin = node->LayStemElement();
  for (uint32_t i = 0; i < style.entryCount; ++i) {
    const RULE::DCLR& d = style.entries[i];
    if ((d.target & CSS_TARGET_PROPERTY_MASK) != CSS_CATEGORY_CONTENT) continue;
    if (d.type == CSS_TYPE_NAME) {
      const TEXT<char16_t>* s = FindCustomName(unsigned(d.value));
      if (s && s->count)
        if (HTML_TEXT* t = NextText(node, cursor, tree)) t->text.Clear().Append(s->data, s->count);
    } else if (d.type == CSS_TYPE_CHARACTER) {
      // U+FFFF is an empty string: the box is made, with no text in it.
      char16_t c = char16_t(d.value);
      if (c && c != 0xFFFF)
        if (HTML_TEXT* t = NextText(node, cursor, tree)) t->text.Clear().Append(&c, 1);
    } else if (d.type == CSS_TYPE_DOCUMENT) {
      DCMT* document = FindDocument(unsigned(d.value));
      int size[4];
      if (!document) continue;
      if (InspectPicture(document, size)) {
        node->elementFlags |= HTML_ELMT_REPLACED;
        node->document = document;
      } else if (HTML_TEXT* t = NextText(node, cursor, tree)) {
        t->text.Clear();
        if (sourceHook) sourceHook(documentContext, document, t->text);
      }
    } else if (d.type == CSS_TYPE_COUNTER) {
      if (HTML_TEXT* t = NextText(node, cursor, tree)) {
        t->counter = unsigned(d.value) & STYL_COUNTER_NAME_MASK;
        t->counterShape = uint8_t(unsigned(d.value) >> STYL_COUNTER_SHAPE_SHIFT & 0xFF);
        // counters(): the separator's name goes above the counter's.
        const RULE::DCLR* next = i + 1 < style.entryCount ? &style.entries[i + 1] : nullptr;
        if (unsigned(d.value) & STYL_COUNTER_NESTED && next && next->type == CSS_TYPE_NAME &&
            (next->target & CSS_TARGET_PROPERTY_MASK) == CSS_CATEGORY_CONTENT) {
          t->counter |= (unsigned(next->value) & STYL_COUNTER_NAME_MASK) << STYL_COUNTER_SEPARATOR_SHIFT;
          ++i;
        }
        node->state |= HTML_STATE_COUNTER_TEXT;
      }
    } else if (d.type == CSS_TYPE_ATTRIBUTE) {
      const TEXT<char16_t>* name = FindCustomName(unsigned(d.value));
      if (!name || !name->count || !origin) continue;
      TEXT<char16_t> key(name->data, name->count);
      // The tag's own attributes have slots; any other the element carries
      // (data-*, one of a page's own making) is among its properties.
      unsigned slot = HTML_RGST::FindKey(origin->tag, key.data);
      const ATOM* value = slot && slot < HTML_KEY_SLOTS ? origin->slots[slot] : origin->FindProperty(key.data);
      if (!value) continue;
      if (HTML_TEXT* t = NextText(node, cursor, tree)) t->text.Clear().Append(value->item.data, value->item.count);
    }
    node->redraw |= STYL_REDRAW_LAYOUT;
  }
}

int STYL_MNGR::Stylize(HTML_ELMT* element, unsigned medium, int width, int ratio, HTML_TREE* tree) {
  if (!element) return 0;
  if (element->elementFlags & HTML_ELMT_NOT_RENDERED ||
      element->state & (HTML_STATE_HIDDEN | HTML_STATE_TRANSPARENT)) {
    element->redraw &= ~unsigned(HTML_REDRAW_RESTYLE);
    return 0;
  }
  for (unsigned k = 0; k < STYL_COUNTER_SLOTS; ++k) element->counterNames[k] = 0, element->counterProperties[k] = 0;
  element->counterGiven = 0;
  element->counterLast = -1;
  unsigned before = element->layoutWord;
  element->layoutWord &= ~(unsigned(HTML_LAYOUT_GENERATED_BITS) | unsigned(STYL_LAYOUT_DEPENDENCIES));
  element->redraw &= ~unsigned(HTML_REDRAW_RESTYLE);
  if (!tree) return 1;
  STYL fresh;
  if (!Profile(element, medium, width, ratio, fresh)) return 1;
  unsigned now = element->layoutWord;
  if ((now ^ before) & HTML_LAYOUT_GENERATED_BITS)
    MakeArtificials(element, now & HTML_LAYOUT_GENERATED_BITS, before & HTML_LAYOUT_GENERATED_BITS, *tree);
  STYL* old = element->style;
  if (old && old->Equals(fresh)) {
    // The same content may name an attribute whose value changed.
    if (element->elementFlags & STYL_NODE_INJECTED && NamesAttributes(fresh)) PerformInjections(element, fresh, *tree);
    return 1;
  }
  if (element->elementFlags & STYL_NODE_INJECTED) PerformInjections(element, fresh, *tree);
  if (old) TakeStyleChanges(element, *old, fresh);
  else element->redraw |= STYL_CHANGE_WHOLE;
  // Equal records anywhere on the page are shared, the parent's and earlier
  // siblings' among them; the old one goes with its last user.
  STYL* stored = StoreStyle(fresh);
  if (!stored) return 1;
  element->style = stored;
  ReleaseStyle(old);
  element->redraw |= STYL_CHANGE_RESTYLED;
  return 1;
}
