/*
 * Implements an element's teardown, attribute lookup and style-order calculation, and hands
 * styling, configuration and resource release to higher layers through function pointers. Each
 * pointer is shared by all elements, starts null and is replaced by the latest registration, so
 * callers test it first. Attribute names are matched either by atom identity or by folded text.
 */
#include "html/HtmlElement.h"

namespace {

void (*WidgetRelease)(WDGT*) = nullptr;

// The stored text is counted and name is null-terminated, so the loop checks for the end of name
// before comparing. The last test rejects a longer name: "id" against "idx" passes both rounds,
// then finds the x.
bool FoldedEqual(const TEXT<char16_t>& stored, const char16_t* name) {
  long i = 0;
  for (; i < stored.count; ++i)
    if (!name[i] || RawFold(stored.data[i]) != RawFold(name[i])) return false;
  return name[i] == 0;
}

bool CarriesSheet(const HTML_NODE* n) {
  const HTML_ELMT* e = n->AsElement();
  return e && (e->elementFlags & HTML_ELMT_SHEET);
}

}  // namespace

void RegisterWidgetRelease(void (*release)(WDGT*)) { WidgetRelease = release; }

namespace {
void (*FontRelease)(ELMT_FRMT&) = nullptr;
}

void RegisterFontRelease(void (*release)(ELMT_FRMT&)) { FontRelease = release; }

namespace {
int (*Styler)(HTML_ELMT*, unsigned, int, int, PAGE*) = nullptr;
}

void RegisterStylize(int (*stylize)(HTML_ELMT*, unsigned, int, int, PAGE*)) { Styler = stylize; }

int HTML_ELMT::Stylize(unsigned medium, int width, int ratio, PAGE* page, unsigned) {
  if (Styler && page) return Styler(this, medium, width, ratio, page);
  redraw &= ~unsigned(HTML_REDRAW_RESTYLE);
  return elementFlags & HTML_ELMT_NOT_RENDERED || state & (HTML_STATE_HIDDEN | HTML_STATE_TRANSPARENT) ? 0 : 1;
}

namespace {
int (*Configurer)(HTML_ELMT*, PAGE*, unsigned) = nullptr;
}

void RegisterConfigure(int (*configure)(HTML_ELMT*, PAGE*, unsigned)) { Configurer = configure; }

int HTML_ELMT::Configure(PAGE* page, unsigned flags) {
  return Configurer && page ? Configurer(this, page, flags) : 0;
}

WDGT* HTML_ELMT::FindWidget() const {
  for (const HTML_NODE* n = this; n; n = n->stem)
    if (const HTML_ELMT* e = n->AsElement())
      if (e->widget) return e->widget;
  return nullptr;
}

void ReleaseElementFonts(ELMT_FRMT& format) {
  if (FontRelease) FontRelease(format);
}

HTML_ELMT::~HTML_ELMT() {
  if (coordinates) delete coordinates;
  if (properties) delete properties;
  if (widget && WidgetRelease) WidgetRelease(widget);
  widget = nullptr;
  if (!format.IsResting()) ReleaseElementFonts(*format);
}

ATOM* HTML_ELMT::FindProperty(const char16_t* name) const {
  if (!properties || !name) return nullptr;
  for (LIST<HTKV>::ITER it = *properties; it; ++it)
    if (it->name && FoldedEqual(it->name->item, name)) return it->value;
  return nullptr;
}

ATOM* HTML_ELMT::FindProperty(const ATOM* name) const {
  if (!properties || !name) return nullptr;
  for (LIST<HTKV>::ITER it = *properties; it; ++it)
    if (it->name == name) return it->value;
  return nullptr;
}

LIST<HTKV>* HTML_ELMT::GrantProperties() {
  if (!properties) properties = new (std::nothrow) LIST<HTKV>;
  return properties;
}

// Names match by atom identity. Null comes back both for a new entry and when the list cannot be
// allocated, so it does not prove that the value was stored.
ATOM* HTML_ELMT::SetProperty(ATOM* name, ATOM* value) {
  if (!GrantProperties()) return nullptr;
  for (LIST<HTKV>::ITER it = *properties; it; ++it) {
    if (it->name != name) continue;
    ATOM* old = it->value;
    if (value)
      it->value = value;
    else
      properties->RemoveItem(it);
    // Returning at once means the iterator is not advanced after its item was removed.
    return old;
  }
  if (value) {
    HTKV entry = {name, value};
    properties->AppendItem(&entry);
  }
  return nullptr;
}

const char16_t* HTML_ELMT::LayNomination() const {
  if (slots[HTML_KEY_ID]) return slots[HTML_KEY_ID]->item.data;
  if (naming && naming < HTML_KEY_SLOTS && slots[naming]) return slots[naming]->item.data;
  return nullptr;
}

// Tests both names, so an element with id a and name b answers to b although LayNomination gives
// a.
int HTML_ELMT::IsKnownAs(const ATOM* atom) const {
  if (!atom) return 0;
  if (slots[HTML_KEY_ID] == atom) return 1;
  return naming && naming < HTML_KEY_SLOTS && slots[naming] == atom ? 1 : 0;
}

// Picks a number a quarter of the way from the last numbered sheet before this element to the next
// one after it. Sheets at 25000 and 50000 give 25000 + 6250 = 31250; with none after 25000, hi is
// 125000 and the result 50000.
int HTML_ELMT::ComputeStyleRange() const {
  const HTML_NODE* top = this;
  while (top->stem) top = top->stem;
  if (top->kind != HTML_KIND_ROOT) return HTML_STYLE_ORDER_FIRST;
  int lo = 0;
  for (const HTML_NODE* n = top; n && n != this; n = n->LayNextNodeWithin(top))
    if (CarriesSheet(n) && static_cast<const HTML_ELMT*>(n)->ordinal > 0) lo = static_cast<const HTML_ELMT*>(n)->ordinal;
  int hi = lo + HTML_STYLE_ORDER_SPAN;
  for (const HTML_NODE* n = LayNextNodeWithin(top); n; n = n->LayNextNodeWithin(top))
    if (CarriesSheet(n) && static_cast<const HTML_ELMT*>(n)->ordinal != 0) {
      hi = static_cast<const HTML_ELMT*>(n)->ordinal;
      break;
    }
  return lo + ((hi - lo) >> 2);
}
