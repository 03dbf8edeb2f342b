// Counter text: a generated text record that shows a counter takes the
// value of the counter's innermost instance at its element, in document
// order: a reset makes an instance for the element, its later siblings and
// their subtrees (a sibling's instance is set again); an increment adds to
// the innermost one (making one at the top when none is open); a nested
// record shows every instance in scope. An
// element's own reset and increment come before its content.
// List items: each item takes its parent's next number, whatever the parent.
#include "composer/Composer.h"
#include "composer/Painting.h"
#include "imaging/FreeType.h"
#include "style/Categories.h"
#include "style/ComputedStyle.h"
#include "style/StyleManager.h"

#include <vector>

// A list marker's text: the number in the marker's style followed by ". ";
// 0 when the style has no text for the number.
int MarkerText(unsigned code, int number, char16_t* out) {
  char16_t digits[16];
  int n = 0;
  switch (code) {
    case FRMT_MARKER_DECIMAL: {
      // At most six characters, the sign counting as one.
      unsigned v = number < 0 ? 0u - unsigned(number) : unsigned(number);
      int room = number < 0 ? 5 : 6;
      char16_t reversed[12];
      int k = 0;
      do reversed[k++] = char16_t(u'0' + v % 10), v /= 10;
      while (v && k < 12);
      if (k > room) k = room;
      if (number < 0) digits[n++] = u'-';
      while (k) digits[n++] = reversed[--k];
      break;
    }
    case FRMT_MARKER_UPPER_ALPHA:
    case FRMT_MARKER_LOWER_ALPHA: {
      if (number < 1) return 0;
      char16_t base = code == FRMT_MARKER_UPPER_ALPHA ? u'A' : u'a';
      char16_t reversed[8];
      int k = 0;
      for (unsigned v = unsigned(number); v && k < 8; v = (v - 1) / 26) reversed[k++] = char16_t(base + (v - 1) % 26);
      if (k > 6) k = 6;
      while (k) digits[n++] = reversed[--k];
      break;
    }
    case FRMT_MARKER_UPPER_ROMAN:
    case FRMT_MARKER_LOWER_ROMAN: {
      if (number < 1 || number > 8999) return 0;
      // (one, five, ten) per place; thousands count M as one and Q as five.
      static const char symbols[4][3] = {{'I', 'V', 'X'}, {'X', 'L', 'C'}, {'C', 'D', 'M'}, {'M', 'Q', '?'}};
      static const char* const shapes[10] = {"", "1", "11", "111", "15", "5", "51", "511", "5111", "1T"};
      bool lower = code == FRMT_MARKER_LOWER_ROMAN;
      int place[4] = {number / 1000, number / 100 % 10, number / 10 % 10, number % 10};
      for (int p = 0; p < 4; ++p) {
        const char* set = symbols[3 - p];
        for (const char* s = shapes[place[p]]; *s; ++s) {
          char c = *s == '1' ? set[0] : *s == '5' ? set[1] : set[2];
          digits[n++] = char16_t(lower ? c - 'A' + 'a' : c);
        }
      }
      break;
    }
    default:
      return 0;
  }
  for (int i = 0; i < n; ++i) out[i] = digits[i];
  out[n++] = u'.';
  out[n++] = u' ';
  return n;
}

namespace {

struct COUNTER_INSTANCE {
  const HTML_NODE* parent;  // the instance ends with this node's children
  long value;
};

bool CountsForCounters(const HTML_ELMT* x) {
  if (x->elementFlags & HTML_ELMT_NOT_RENDERED || x->state & HTML_STATE_HIDDEN) return false;
  return x->format->junction != FRMT_DISPLAY_NONE;
}

void ApplyCounterSlots(const HTML_ELMT* x, unsigned name, std::vector<COUNTER_INSTANCE>& open) {
  for (unsigned property : {unsigned(CSS_CATEGORY_COUNTER_RESET), unsigned(CSS_CATEGORY_COUNTER_INCREMENT)})
    for (int k = 0; k < 4; ++k) {
      if (x->counterNames[k] != name || x->counterProperties[k] != property) continue;
      bool given = x->counterGiven >> k & 1;
      if (property == CSS_CATEGORY_COUNTER_RESET) {
        long start = given ? x->counterValues[k] : 0;
        if (!open.empty() && open.back().parent == x->stem) open.back().value = start;
        else open.push_back({x->stem, start});
      } else {
        if (open.empty()) open.push_back({nullptr, 0});
        open.back().value += given ? x->counterValues[k] : 1;
      }
    }
}

// The value in the counter's style: a shape is its one character, letters
// and roman numerals fall back to digits where they have none.
void WriteCounter(TEXT<char16_t>& text, unsigned shape, long value) {
  switch (shape) {
    case STYL_COUNTER_SHAPE_NONE: return;
    case FRMT_MARKER_DISC: text.Append(0x2022); return;
    case FRMT_MARKER_CIRCLE: text.Append(0x25E6); return;
    case FRMT_MARKER_SQUARE: text.Append(0x25AA); return;
    case 0:
    case FRMT_MARKER_DECIMAL: break;
    default: {
      char16_t marker[16];
      int n = value >= -0x7FFFFFFF && value <= 0x7FFFFFFF ? MarkerText(shape, int(value), marker) : 0;
      if (n > 2) {
        text.Append(marker, n - 2);  // without the ". " after a list marker
        return;
      }
    }
  }
  char16_t digits[24];
  int k = 0;
  unsigned long v = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do digits[k++] = char16_t('0' + v % 10);
  while ((v /= 10) && k < 23);
  if (value < 0) digits[k++] = u'-';
  while (k) text.Append(int(digits[--k]));
}

}  // namespace

void HTML_CMPS::ResolveCounters(HTML_ELMT* e) {
  if (!e) return;
  HTML_NODE* top = nullptr;
  if (HTML_TREE* tree = Tree()) top = tree->root;
  if (!top)
    for (top = e; top->stem; top = top->stem) {}
  for (HTML_NODE* c = e->branch; c; c = c->peer) {
    if (!c->IsRecord()) continue;
    HTML_TEXT* t = static_cast<HTML_TEXT*>(c);
    unsigned name = t->counter & STYL_COUNTER_NAME_MASK;
    unsigned separator = t->counter >> STYL_COUNTER_SEPARATOR_SHIFT;
    if (!name) continue;
    std::vector<COUNTER_INSTANCE> open;
    bool reached = false;
    for (HTML_NODE* n = top; n;) {
      HTML_ELMT* x = n->AsElement();
      bool enter = true;
      if (x) {
        if (!CountsForCounters(x)) enter = false;
        else ApplyCounterSlots(x, name, open);
        if (x == e) {
          reached = true;
          break;
        }
      }
      if (enter && n->branch) {
        n = n->branch;
        continue;
      }
      // Up past the last children: their siblings' instances end.
      while (n && n != top && !n->peer) {
        n = n->stem;
        while (!open.empty() && open.back().parent == n) open.pop_back();
      }
      n = n && n != top ? n->peer : nullptr;
    }
    if (!reached) continue;
    // counters(): every instance in scope, outermost first, between
    // separators (the name keeps a quote mark before the text).
    const TEXT<char16_t>* between = nullptr;
    if (separator && page)
      if (STYL_MNGR* styles = page->LayStyles()) between = styles->FindCustomName(separator);
    t->text.Clear();
    if (!between || open.empty()) {
      WriteCounter(t->text, t->counterShape, open.empty() ? 0 : open.back().value);
      continue;
    }
    for (size_t k = 0; k < open.size(); ++k) {
      if (k && between->count > 1) t->text.Append(between->data + 1, between->count - 1);
      WriteCounter(t->text, t->counterShape, open[k].value);
    }
  }
}

unsigned HTML_CMPS::MarkerCode(HTML_ELMT* e) {
  HTML_ELMT* parent = e->LayStemElement();
  return parent && parent->tag == HTML_TAG_OL ? e->format->bullet_type : e->format->bullet_form;
}

int HTML_CMPS::MarkerNumber(HTML_ELMT* e) { return e->layout ? static_cast<ELMT_LYOT*>(e->layout)->listNumber : 0; }

int HTML_CMPS::MarkerTriangleSize(const FREE_FONT* font) { return (2 * (font->ascent + font->descent) / 3) | 1; }

int HTML_CMPS::InsideMarkerRoom(HTML_ELMT* e, FREE_FONT* font) {
  if (!font || e->format->bullet_side != 0) return 0;
  if (!IsListItem(e)) return 0;
  const unsigned code = MarkerCode(e);
  char16_t text[16];
  if (int n = MarkerText(code, MarkerNumber(e), text)) return font->Measure(text, n, 0);
  if (code == FRMT_MARKER_SQUARE || code == FRMT_MARKER_DISC || code == FRMT_MARKER_CIRCLE) return font->pixelsPerEm;
  if (code == FRMT_MARKER_SUMMARY) return MarkerTriangleSize(font) * 3 / 2;
  return 0;
}

bool HTML_CMPS::IsListItem(const HTML_ELMT* e) {
  return (e->layoutWord & HTML_LAYOUT_LIST_ITEM) || e->format->junction == FRMT_DISPLAY_LIST_ITEM;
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
    number = ll->nextListNumber;
  } else {
    HTML_NODE* holder = e;
    while (holder && holder->stem != list) holder = holder->stem;
    HTML_ELMT* before = nullptr;
    for (HTML_NODE* c = list->branch; c && c != holder; c = c->peer) {
      HTML_ELMT* x = c->AsElement();
      if (x && IsListItem(x) && !(x->elementFlags & HTML_ELMT_NOT_RENDERED) &&
          !(x->state & HTML_STATE_HIDDEN) && !(x->layoutState & LSTATE_NO_BOX) && Peek(x))
        before = x;
    }
    if (before) number = Peek(before)->listNumber + 1;
  }
  if (e->tag == HTML_TAG_LI && e->across) number = e->across;
  lay->listNumber = number;
  ll->nextListNumber = number + 1;
  ll->listOrder = e->number;
}
