// Lengths in pixels: every length word of an element resolved against the
// metrics of the box being laid out, with the built-in HTML margins,
// paddings and borders that apply when the style sets nothing, and
// FixDimensions, which fills the box lengths of the format record.
#include "html/HtmlParser.h"
#include "html/HtmlRegistry.h"
#include "imaging/FreeType.h"
#include "style/ElementLayer.h"
#include "style/Expressions.h"
#include "style/LayerMath.h"
#include "style/StyleManager.h"
#include "widgets/Widget.h"

using namespace layer_math;

namespace {

// Relies on the numeric order of the type codes: a word passes when its type lies from low up to
// CSS_TYPE_INHERIT. Lengths pass CSS_TYPE_PIXELS as low; line-height passes CSS_TYPE_INTEGER so
// that bare factors get through as well.
bool InRange(uint32_t w, unsigned low) {
  unsigned t = STYL::LayType(w);
  return t >= low && t <= CSS_TYPE_INHERIT;
}

bool IsInherit(uint32_t w) { return STYL::LayType(w) == CSS_TYPE_INHERIT; }

// The TABLE element whose attributes reach e: the nearest table above e
// when that is a TABLE element; a box made a table by its display alone
// hides the TABLE elements around it.
HTML_ELMT* TableOf(const HTML_ELMT* e) {
  for (HTML_ELMT* a = e->LayStemElement(); a; a = a->LayStemElement()) {
    // The tag is tested before the display, so a TABLE element counts whatever display the style
    // gave it.
    if (a->tag == HTML_TAG_TABLE) return a;
    int display = a->format->junction;
    if (display == FRMT_DISPLAY_TABLE || display == FRMT_DISPLAY_INLINE_TABLE) return nullptr;
  }
  return nullptr;
}

// A sibling that makes a paragraph not the first or last: an element other
// than a first line or first letter, which only restyle their parent's text.
bool IsSiblingBox(const HTML_NODE* c) {
  const HTML_ELMT* e = c->AsElement();
  return e && !(e->elementFlags & STYL_NODE_LINE_PART);
}

// Walks from the parent's first child and stops at the first sibling box, which is either e or
// proof that e is not first. An element without a parent is neither first nor last.
bool IsFirstElement(const HTML_ELMT* e) {
  const HTML_NODE* stem = e->LayStem();
  for (const HTML_NODE* c = stem ? stem->LayFirstBranch() : nullptr; c; c = c->LayNextPeer())
    if (IsSiblingBox(c)) return c == e;
  return false;
}

bool IsLastElement(const HTML_ELMT* e) {
  for (const HTML_NODE* c = e->LayNextPeer(); c; c = c->LayNextPeer())
    if (IsSiblingBox(c)) return false;
  return e->LayStem() != nullptr;
}

bool HasNoShade(const HTML_ELMT* e) {
  // Slot 0 means the key has no slot, and the upper bound is checked before the slot indexes the
  // element's array.
  unsigned slot = HTML_RGST::FindKey(HTML_TAG_HR, u"noshade");
  return slot && slot < HTML_KEY_SLOTS && e->slots[slot];
}

// A size given as inherit: the parent's as it computes there. A length the
// parent sets is resolved again in the parent's font, before its limits or
// its box sizing changed it; a percentage or any other value gives the
// parent's resolved size.
int InheritedSize(HTML_ELMT* parent, uint32_t parentWord, int resolved, const FRMT_MTRC& m) {
  // The word is resolved through a temporary layer on the parent, so em and ex take the parent's
  // font. A negative result, which includes FRMT_NONE, falls back to the parent's stored size.
  if (!STYL::IsLength(parentWord)) return resolved;
  int v = ELMT_LAYR(parent).LayPixelValue(parentWord, m, 0);
  return v >= 0 ? v : resolved;
}

constexpr unsigned ReplacedFlags = HTML_ELMT_REPLACED | HTML_ELMT_FRAMED;
constexpr int CaptionMargin = 12;

}  // namespace

// Turns one length word into pixels. Font-relative quantities are hundredths, so 1.5em is 150 and
// with an em of 16 gives 2400 / 100 = 24. Percentages and viewport units are hundredths of a
// percent, so 50% is 5000 and of a base of 300 gives 150. A negative base or viewport size means
// unknown and yields FRMT_NONE, not otherwise; otherwise is the answer for types without a length,
// such as keywords.
int64_t ELMT_LAYR::Resolve(uint32_t w, const FRMT_MTRC& m, int64_t base, int64_t otherwise) const {
  int64_t v = STYL::LayQuantity(w);
  const ELMT_FRMT& f = *element->format;
  switch (STYL::LayType(w)) {
    case CSS_TYPE_PIXELS: return Scale(v, m.zoom);
    case CSS_TYPE_EM: return Divide(f.font.em * v, 100);
    case CSS_TYPE_EX: return Divide(f.font.x_height * v, 100);
    // Reads the line height already stored in the format record, so FixDimensions must store it
    // before any other length is resolved.
    case CSS_TYPE_LH: return Divide(f.line_height * v, 100);
    case CSS_TYPE_REM: return Divide(m.root_font * v, 100);
    case CSS_TYPE_RLH: return Divide(m.root_line * v, 100);
    case CSS_TYPE_VW: return m.view_width < 0 ? FRMT_NONE : Divide(int64_t(m.view_width) * v, 10000);
    case CSS_TYPE_VH: return m.view_height < 0 ? FRMT_NONE : Divide(int64_t(m.view_height) * v, 10000);
    case CSS_TYPE_PERCENT: return base < 0 ? FRMT_NONE : Divide(base * v, 10000);
    case CSS_TYPE_FORMULA: {
      // The formula is evaluated by the style that holds it, with the same metrics the plain units
      // use. The base goes along even when it is negative.
      if (!style) return otherwise;
      CSS_METRICS c;
      c.viewportWidth = m.view_width;
      c.viewportHeight = m.view_height;
      c.scale = m.zoom;
      c.rootFontSize = m.root_font;
      c.rootLineHeight = m.root_line;
      c.fontSize = f.font.em;
      c.xHeight = f.font.x_height;
      c.lineHeight = f.line_height;
      return style->EvaluateExpression(STYL::LayValue(w), Narrow(base), c, element);
    }
    default: return otherwise;
  }
}

int ELMT_LAYR::LayPixelValue(uint32_t w, const FRMT_MTRC& m, int axis) const {
  unsigned t = STYL::LayType(w);
  // Fractions of free space (fr) have no pixel value by themselves, so they are refused along with
  // every type outside the pixel to formula range.
  if (t < CSS_TYPE_PIXELS || t > CSS_TYPE_FORMULA || t == CSS_TYPE_FR) return FRMT_NONE;
  return Narrow(Resolve(w, m, axis ? m.base_height : m.base_width, FRMT_NONE));
}

// Clamps a size to the limits in the format record and clears the flag of each limit that took
// hold, a size exactly at the limit included. The caller reads from the returned flags which
// limits did not apply. The maximum is applied after the minimum and so prevails: with a minimum
// of 200 and a maximum of 100 the result is 100.
unsigned ELMT_LAYR::ModerateExtents(int& width, int& height, unsigned flags) const {
  const ELMT_FRMT& f = *element->format;
  if (f.min_width >= width) width = f.min_width, flags &= ~unsigned(FRMT_MIN_WIDTH_BOUND);
  // An unset maximum is negative; without the first test it would pull every width down to that
  // value.
  if (f.max_width >= 0 && width >= f.max_width) width = f.max_width, flags &= ~unsigned(FRMT_MAX_WIDTH_BOUND);
  if (f.min_height >= height) height = f.min_height, flags &= ~unsigned(FRMT_MIN_HEIGHT_BOUND);
  if (f.max_height >= 0 && height >= f.max_height)
    height = f.max_height, flags &= ~unsigned(FRMT_MAX_HEIGHT_BOUND);
  return flags;
}

int ELMT_LAYR::LayOffset(const FRMT_MTRC& m, int side) const {
  if (!style) return FRMT_NONE;
  // Sides are numbered left 0, top 1, right 2, bottom 3 here and in the margin, padding and border
  // arrays, so an odd side is vertical and takes the base height.
  const uint32_t words[4] = {style->left, style->top, style->right, style->bottom};
  uint32_t w = words[side & 3];
  if (!w || !InRange(w, CSS_TYPE_PIXELS)) return FRMT_NONE;
  // The inherited value is the parent's resolved one, so the parent's dimensions must be fixed
  // before its children's.
  if (IsInherit(w)) return above ? above->offsets[side & 3] : FRMT_NONE;
  return Narrow(Resolve(w, m, side & 1 ? m.base_height : m.base_width, FRMT_NONE));
}

// Follows LayOffset, with the same numbering of sides. A keyword has no length and ends as
// FRMT_NONE through the default of Resolve.
int ELMT_LAYR::LayClip(const FRMT_MTRC& m, int side) const {
  if (!style) return FRMT_NONE;
  uint32_t w = style->clip[side & 3];
  if (!w || !InRange(w, CSS_TYPE_PIXELS)) return FRMT_NONE;
  if (IsInherit(w)) return above ? above->clip[side & 3] : FRMT_NONE;
  return Narrow(Resolve(w, m, side & 1 ? m.base_height : m.base_width, FRMT_NONE));
}

// A width or height attribute: a relative length is -1, a percentage of
// base, a plain number times unit (16.16, 0: the zoom).
int ELMT_LAYR::AttributeLength(int value, int64_t base, int64_t unit, const FRMT_MTRC& m) const {
  if (value <= 0) return FRMT_NONE;
  // The attribute packs its unit in the top byte and its number in the low 24 bits. A percentage
  // is in hundredths, so 5000 of a base of 640 is 320. The -1 of a relative length counts as
  // automatic in FixDimensions, being negative, yet stays distinct from FRMT_NONE.
  unsigned kind = unsigned(value) >> 24;
  int64_t n = value & 0xFFFFFF;
  if (kind == HTML_UNIT_RELATIVE) return -1;
  if (kind == HTML_UNIT_PERCENT) return base < 0 ? FRMT_NONE : Narrow(Divide(base * n, 10000));
  // A unit is whole pixels and replaces the zoom: 80 characters of 8 pixels make 640.
  return Narrow(unit ? n * unit : Scale(n, m.zoom));
}

// which selects width (0), minimum (1) or maximum (2). Any word in the style decides the result,
// even one of an unusable type, so the width attribute counts only when the style says nothing,
// and then for the width alone.
int ELMT_LAYR::LayWidth(const FRMT_MTRC& m, int which) const {
  uint32_t w = style ? (which == 0 ? style->width : which == 1 ? style->min_width : style->max_width) : 0;
  if (w) {
    if (!InRange(w, CSS_TYPE_PIXELS)) return FRMT_NONE;
    if (IsInherit(w)) {
      if (!above) return FRMT_NONE;
      const STYL* ps = parent->style;
      uint32_t pw = ps ? (which == 0 ? ps->width : which == 1 ? ps->min_width : ps->max_width) : 0;
      return InheritedSize(parent, pw, which == 0 ? above->width : which == 1 ? above->min_width : above->max_width, m);
    }
    return Narrow(Resolve(w, m, m.base_width, FRMT_NONE));
  }
  if (which || element->elementFlags & HTML_ELMT_GENERATED || element->attributeFlags & HTML_ATTR_FONT_HINTS)
    return FRMT_NONE;
  int64_t unit = element->elementFlags & HTML_ELMT_PRE ? element->format->font.x_height : 0;
  // A unit of 0 would make AttributeLength scale by the zoom, so a PRE whose font has no x-height
  // counts single pixels instead.
  if (element->elementFlags & HTML_ELMT_PRE && !unit) unit = 1;
  return AttributeLength(element->width, m.base_width, unit, m);
}

int ELMT_LAYR::LayHeight(const FRMT_MTRC& m, int which) const {
  uint32_t w = style ? (which == 0 ? style->height : which == 1 ? style->min_height : style->max_height) : 0;
  if (w) {
    if (!InRange(w, CSS_TYPE_PIXELS)) return FRMT_NONE;
    if (IsInherit(w)) {
      if (!above) return FRMT_NONE;
      const STYL* ps = parent->style;
      uint32_t pw = ps ? (which == 0 ? ps->height : which == 1 ? ps->min_height : ps->max_height) : 0;
      return InheritedSize(parent, pw, which == 0 ? above->height : which == 1 ? above->min_height : above->max_height,
                           m);
    }
    return Narrow(Resolve(w, m, m.base_height, FRMT_NONE));
  }
  if (which || element->elementFlags & HTML_ELMT_GENERATED || element->attributeFlags & HTML_ATTR_FONT_HINTS)
    return FRMT_NONE;
  if (element->height > 0) {
    const FREE_FONT* font = element->format->font.font;
    // The height of a TEXTAREA counts lines of its font, so 4 lines of 18 pixels make 72. Without
    // a font the number is taken as zoomed pixels.
    int64_t unit = element->tag == HTML_TAG_TEXTAREA && font ? font->lineHeight : 0;
    return AttributeLength(element->height, m.base_height, unit, m);
  }
  // A rule has no content height by default; what shows of it are the borders from
  // DefaultBorderStyle and DefaultBorderWidth.
  if (element->tag == HTML_TAG_HR) return 0;
  if (element->layoutWord & HTML_LAYOUT_TABLE_PARTS ||
      element->elementFlags & (HTML_ELMT_TABLE | HTML_ELMT_CONTROL | ReplacedFlags))
    return FRMT_NONE;
  // A box aligned to the middle or bottom takes the whole base height, which leaves room to align
  // its content in. The elements returned above keep an automatic height, as a TABLE, for one,
  // holds its frame setting in valign.
  if (element->valign == HTML_SETTING_MIDDLE || element->valign == HTML_SETTING_BOTTOM) return m.base_height;
  return FRMT_NONE;
}

// Cells have no margins, whatever their style says. Percentages are of the base width on all four
// sides, top and bottom included. An auto margin comes back as FRMT_AUTO_MARGIN, which
// FixDimensions turns into a flag bit and a margin of 0.
int ELMT_LAYR::LayMargin(const FRMT_MTRC& m, int side) const {
  side &= 3;
  if (element->layoutWord & HTML_LAYOUT_CELL) return 0;
  uint32_t w = style ? style->margin[side] : 0;
  if (!w) return DefaultMargin(m, side);
  if (!InRange(w, CSS_TYPE_PIXELS)) return 0;
  if (IsInherit(w)) return above ? above->margin[side] : 0;
  if (STYL::IsCode(w)) return STYL::LayCode(w) == CSS_SETTING_AUTO ? FRMT_AUTO_MARGIN : 0;
  return Narrow(Resolve(w, m, m.base_width, 0));
}

// The built-in margins, tested from the most specific case down; the first match returns, so the
// order of the tests decides when an element fits several.
int ELMT_LAYR::DefaultMargin(const FRMT_MTRC& m, int side) const {
  const HTML_ELMT* e = element;
  const ELMT_FRMT& f = *e->format;
  bool across = side == 0 || side == 2;  // left or right
  unsigned tag = e->tag;
  auto zoomed = [&](int v) { return Narrow(Scale(v, m.zoom)); };
  auto capped = [&](int v) {
    int z = zoomed(v);
    // An indent may take at most half the room beside the box, so that both sides fit. In a base
    // of 100 a box 90 wide leaves 10, and the 30 of a BLOCKQUOTE shrinks to 5. FixDimensions must
    // have set margin_room by then.
    return m.margin_room / 2 < z ? m.margin_room / 2 : z;
  };
  if (tag == HTML_TAG_CAPTION) {
    // The side facing the table.
    static const int SideOf[] = {-1, 2, 0, 3, 1};  // by caption side: left, right, top, bottom
    // A caption above the table (3) gets its margin at the bottom (side 3), one to the left (1)
    // gets it at the right (side 2). The 12 pixels are not zoomed.
    int side2 = f.caption_side <= 4 ? SideOf[f.caption_side] : -1;
    return side2 == side ? CaptionMargin : 0;
  }
  if (e->elementFlags & (ReplacedFlags | HTML_ELMT_BODY)) {
    // A negative hint means the attribute is absent and lets the later rules decide; an explicit 0
    // removes the margin.
    int hint = across ? e->across : e->down;
    if (hint >= 0) return zoomed(hint);
  }
  if (tag == HTML_TAG_FRAME || (e->elementFlags & HTML_ELMT_BODY && !(m.flags & FRMT_METRICS_NO_BODY_MARGIN)))
    return across ? capped(6) : zoomed(5);
  // Only the outer edges are dropped: of three sibling paragraphs the first has no top margin, the
  // last no bottom margin, and the middle one has both.
  if (e->elementFlags & HTML_ELMT_PARAGRAPH && !across) {
    if (side == 1 && !IsFirstElement(e)) return zoomed(16);
    if (side == 3 && !IsLastElement(e)) return zoomed(16);
  }
  // A list directly inside a list item gets no space above and below, which keeps nested lists
  // tight. A list without a parent gets none either.
  if (e->layoutWord & HTML_LAYOUT_LIST && !across && parent && !(parent->layoutWord & HTML_LAYOUT_LIST_ITEM))
    return zoomed(16);
  if (tag == HTML_TAG_EMBED || tag == HTML_TAG_IFRAME || tag == HTML_TAG_OBJECT) return across ? capped(3) : zoomed(2);
  if (tag == HTML_TAG_HR && f.junction != FRMT_DISPLAY_INLINE && !across) return zoomed(6);
  if (e->elementFlags & HTML_ELMT_SUMMARY && side == 3) return zoomed(6);
  if (side == 0) {
    if (e->layoutWord & HTML_LAYOUT_LIST && f.bullet_type && f.bullet_side) return 2 * f.font.x_height;
    if (tag == HTML_TAG_DD) return capped(60);
    if (tag == HTML_TAG_BLOCKQUOTE) return capped(30);
  }
  if (e->widget && !(e->layoutState & HTML_LSTATE_IN_TABLE)) return across ? capped(2) : capped(1);
  return 0;
}

int ELMT_LAYR::LayPadding(const FRMT_MTRC& m, int side) const {
  side &= 3;
  uint32_t w = style ? style->padding[side] : 0;
  if (!w) return DefaultPadding(m, side);
  if (!InRange(w, CSS_TYPE_PIXELS)) return 0;
  if (IsInherit(w)) return above ? above->padding[side] : 0;
  return Narrow(Resolve(w, m, m.base_width, 0));
}

int ELMT_LAYR::DefaultPadding(const FRMT_MTRC& m, int side) const {
  const HTML_ELMT* e = element;
  const ELMT_FRMT& f = *e->format;
  bool across = side == 0 || side == 2;
  // Cell padding comes from the table's down field, with 2 pixels when that is negative. A cell
  // whose nearest table is one by display only gets none.
  if (e->layoutWord & HTML_LAYOUT_CELL) {
    const HTML_ELMT* table = TableOf(e);
    if (!table) return 0;
    return Narrow(Scale(table->down >= 0 ? table->down : 2, m.zoom));
  }
  // Reads the margin that FixDimensions has just stored, so the left margin must come first. With
  // an x-height of 8 the default margin of 16 is within 25, and 16 of padding makes an indent of
  // 32; with 13 the margin is 26 and no padding is added.
  if (side == 0 && e->layoutWord & HTML_LAYOUT_LIST && f.bullet_type && f.bullet_side && f.margin[0] <= 25)
    return 2 * f.font.x_height;
  if (e->tag == HTML_TAG_FIELDSET) return Narrow(Scale(3, m.zoom));
  if (const WDGT* w = e->widget) {
    int h = 0, v = 0;
    // Text entry widgets (a field, a picker's field, a combo field) keep
    // their text clear of the frame.
    if (w->kind == WdgtGate) h = 10, v = 6;
    else if (w->kind == WdgtText || w->kind == WdgtSnap || w->kind == WdgtDesk) h = 4, v = 2;
    else if (w->kind == WdgtList) h = 6, v = 2;
    return Narrow(Scale(across ? h : v, m.zoom));
  }
  return 0;
}

int ELMT_LAYR::LayBorderStyle(int side) const {
  static const struct {
    unsigned keyword, code;
  } Styles[] = {
      {CSS_SETTING_INSET, FRMT_BORDER_INSET},   {CSS_SETTING_GROOVE, FRMT_BORDER_GROOVE},
      {CSS_SETTING_OUTSET, FRMT_BORDER_OUTSET}, {CSS_SETTING_RIDGE, FRMT_BORDER_RIDGE},
      {CSS_SETTING_DOTTED, FRMT_BORDER_DOTTED}, {CSS_SETTING_DASHED, FRMT_BORDER_DASHED},
      {CSS_SETTING_SOLID, FRMT_BORDER_SOLID},   {CSS_SETTING_DOUBLE, FRMT_BORDER_DOUBLE},
      {CSS_SETTING_HIDDEN, FRMT_BORDER_HIDDEN},
  };
  side &= 3;
  // No keyword means the built-in style, while a keyword missing from the table means no border.
  unsigned k = style ? Key(style->border_style[side], false) : 0;
  if (!k) return DefaultBorderStyle(side);
  if (k == CSS_SETTING_INHERIT) return above ? above->border_style[side] : 0;
  for (const auto& s : Styles)
    if (s.keyword == k) return int(s.code);
  return FRMT_BORDER_NONE;
}

int ELMT_LAYR::DefaultBorderStyle(int side) const {
  const HTML_ELMT* e = element;
  bool across = side == 0 || side == 2;
  if (e->tag == HTML_TAG_TABLE) {
    bool on = false;
    // On a TABLE element valign holds the frame attribute, which names the outer sides to draw.
    switch (e->valign) {
      case HTML_SETTING_ABOVE: on = side == 1; break;
      case HTML_SETTING_BELOW: on = side == 3; break;
      case HTML_SETTING_BORDER:
      case HTML_SETTING_BOX: on = true; break;
      case HTML_SETTING_HSIDES: on = !across; break;
      case HTML_SETTING_LHS: on = side == 0; break;
      case HTML_SETTING_RHS: on = side == 2; break;
      case HTML_SETTING_VSIDES: on = across; break;
      default: break;
    }
    return on ? FRMT_BORDER_SOLID : FRMT_BORDER_NONE;
  }
  if (e->layoutWord & HTML_LAYOUT_TABLE_PARTS) {
    const HTML_ELMT* table = TableOf(e);
    if (!table) return FRMT_BORDER_NONE;
    bool cell = e->layoutWord & HTML_LAYOUT_CELL;
    bool on = false;
    // The table's extra field holds the rules attribute, which names the inner lines. GROUPS draws
    // above and below row groups and beside column groups. Without rules, cells are outlined only
    // when the frame setting is BORDER.
    switch (table->extra) {
      case HTML_SETTING_ALL: on = cell; break;
      case HTML_SETTING_COLS: on = cell && across; break;
      case HTML_SETTING_GROUPS:
        on = (e->layoutWord & HTML_LAYOUT_GROUPS && !across) || (e->layoutWord & HTML_LAYOUT_COLUMN_GROUP && across);
        break;
      case HTML_SETTING_ROWS: on = cell && !across; break;
      case 0: on = cell && table->valign == HTML_SETTING_BORDER; break;
      default: break;
    }
    return on ? FRMT_BORDER_INSET : FRMT_BORDER_NONE;
  }
  // With border hints, mode is the width in pixels and extra the style code, so a width of 0 also
  // means no style.
  if (e->attributeFlags & HTML_ATTR_BORDER_HINTS) return e->mode ? int(e->extra) : int(FRMT_BORDER_NONE);
  if (e->tag == HTML_TAG_FIELDSET) return FRMT_BORDER_GROOVE;
  if (e->tag == HTML_TAG_HR) {
    if (side == 1) return FRMT_BORDER_SOLID;
    if (side == 3 && !HasNoShade(e)) return FRMT_BORDER_GROOVE;
  }
  return FRMT_BORDER_NONE;
}

int ELMT_LAYR::LayBorderWidth(const FRMT_MTRC& m, int side) const {
  side &= 3;
  uint32_t w = style ? style->border_width[side] : 0;
  if (!w) return DefaultBorderWidth(side);
  // The medium width of 2 stands in for whatever gives no usable width. Keyword widths are not
  // zoomed, unlike pixel lengths.
  if (!InRange(w, CSS_TYPE_PIXELS)) return 2;
  if (IsInherit(w)) return above ? above->border_width[side] : 2;
  if (STYL::IsCode(w)) return STYL::LayCode(w) == CSS_SETTING_THICK ? 4 : STYL::LayCode(w) == CSS_SETTING_THIN ? 1 : 2;
  return Narrow(Resolve(w, m, m.base_width, 2));
}

int ELMT_LAYR::DefaultBorderWidth(int side) const {
  const HTML_ELMT* e = element;
  if (e->attributeFlags & HTML_ATTR_BORDER_HINTS) return e->mode;
  if (e->layoutWord & HTML_LAYOUT_CELL) {
    const HTML_ELMT* table = TableOf(e);
    // Either a rules or a frame setting on the table thins its cell borders to 1.
    if (table && (table->extra || table->valign)) return 1;
  }
  if (e->tag == HTML_TAG_HR) {
    if (side == 1) return 1;
    if (side == 3) return HasNoShade(e) ? 0 : 1;
    return 0;
  }
  // This applies even to elements without a border; FixDimensions drops the width where the side
  // has no style.
  return 2;
}

// Does not send every unit through Resolve, because the element's own line height is what is being
// computed here. The normal height is 1.2 em: an em of 16 gives 1920 / 100, rounded to 19.
int ELMT_LAYR::LayLineHeight(const FRMT_MTRC& m) const {
  int64_t em = element->format->font.em;
  int64_t normal = Divide(em * 120, 100);
  uint32_t w = style ? style->line_height : 0;
  if (!w || !InRange(w, CSS_TYPE_INTEGER)) return Narrow(normal);
  int64_t v = STYL::LayQuantity(w);
  switch (STYL::LayType(w)) {
    // An integer is a whole factor and a number one in hundredths, so 2 and 200 both double the
    // em.
    case CSS_TYPE_INTEGER: return Narrow(em * v);
    case CSS_TYPE_NUMBER:
    case CSS_TYPE_EM: return Narrow(Divide(em * v, 100));
    // Pixel line heights follow the text zoom as well as the page zoom, unlike the pixel lengths
    // in Resolve.
    case CSS_TYPE_PIXELS: return Narrow(Scale(v, Combine(m.zoom, m.text_zoom)));
    case CSS_TYPE_EX: return Narrow(Divide(element->format->font.x_height * v, 100));
    case CSS_TYPE_LH:
    // Both units mean the root's line height here, since f.line_height still holds the value from
    // before this call.
    case CSS_TYPE_RLH: return Narrow(Divide(m.root_line * v, 100));
    case CSS_TYPE_REM: return Narrow(Divide(m.root_font * v, 100));
    case CSS_TYPE_VW:
    case CSS_TYPE_VH:
    case CSS_TYPE_FORMULA: return Narrow(Resolve(w, m, em, normal));
    case CSS_TYPE_PERCENT: return em < 0 ? FRMT_NONE : Narrow(Divide(em * v, 10000));
    case CSS_TYPE_INHERIT: {
      // A factor is taken again with this element's font.
      uint32_t pw = parent && parent->style ? parent->style->line_height : 0;
      // A parent factor of 1.5 with an em of 16 is 24 pixels there, but a child with an em of 32
      // gets 48, not 24. Other units hand down the parent's pixels.
      if (STYL::LayType(pw) == CSS_TYPE_INTEGER) return Narrow(em * STYL::LayQuantity(pw));
      if (STYL::LayType(pw) == CSS_TYPE_NUMBER) return Narrow(Divide(em * STYL::LayQuantity(pw), 100));
      // When the parent sets no line height, the normal height is taken from this element's font
      // instead of copying the parent's pixels.
      return above && pw ? above->line_height : Narrow(normal);
    }
    default: return Narrow(normal);
  }
}

namespace {
// letter-spacing, word-spacing and border-spacing: lengths, no percentages.
bool NoPercent(uint32_t w) { return STYL::IsPercent(w); }
}  // namespace

int ELMT_LAYR::LayLetterSpacing(const FRMT_MTRC& m) const {
  uint32_t w = style ? style->letter_spacing : 0;
  // ACRONYM is tightened by a twentieth of the em. The integer division leaves fonts below 20
  // pixels unchanged; an em of 40 gives -2.
  if (!w) return element->tag == HTML_TAG_ACRONYM ? -(element->format->font.em / 20) : 0;
  // NoPercent is true for a word that is a percentage, so percentages are refused here and in the
  // other spacings.
  if (!InRange(w, CSS_TYPE_PIXELS) || NoPercent(w)) return 0;
  if (IsInherit(w)) return above ? above->letter_spacing : 0;
  return Narrow(Resolve(w, m, 0, 0));
}

int ELMT_LAYR::LayWordSpacing(const FRMT_MTRC& m) const {
  uint32_t w = style ? style->word_spacing : 0;
  if (!w || !InRange(w, CSS_TYPE_PIXELS) || NoPercent(w)) return 0;
  if (IsInherit(w)) return above ? above->word_spacing : 0;
  return Narrow(Resolve(w, m, 0, 0));
}

int ELMT_LAYR::LayTextIndent(const FRMT_MTRC& m) const {
  uint32_t w = style ? style->text_indent : 0;
  if (!w || !InRange(w, CSS_TYPE_PIXELS)) return 0;
  if (IsInherit(w)) return above ? above->text_indent : 0;
  return Narrow(Resolve(w, m, m.base_width, 0));
}

int ELMT_LAYR::LayVerticalAlign(const FRMT_MTRC& m) const {
  static const struct {
    unsigned keyword, code;
  } Keywords[] = {
      {CSS_SETTING_TOP, FRMT_VALIGN_TOP},           {CSS_SETTING_BOTTOM, FRMT_VALIGN_BOTTOM},
      {CSS_SETTING_MIDDLE, FRMT_VALIGN_MIDDLE},     {CSS_SETTING_ABSMIDDLE, FRMT_VALIGN_ABSMIDDLE},
      {CSS_SETTING_TEXT_TOP, FRMT_VALIGN_TEXT_TOP}, {CSS_SETTING_TEXT_BOTTOM, FRMT_VALIGN_TEXT_BOTTOM},
      {CSS_SETTING_SUPER, FRMT_VALIGN_SUPER},       {CSS_SETTING_SUB, FRMT_VALIGN_SUB},
  };
  const HTML_ELMT* e = element;
  uint32_t w = style ? style->vertical_align : 0;
  if (w) {
    if (!InRange(w, CSS_TYPE_PIXELS) || STYL::LayType(w) == CSS_TYPE_FORMULA) return 0;
    if (IsInherit(w)) return above ? above->vertical_align : 0;
    if (STYL::IsCode(w)) {
      for (const auto& k : Keywords)
        if (k.keyword == STYL::LayCode(w)) return int(k.code);
      return FRMT_VALIGN_BASELINE;
    }
    int64_t px = Resolve(w, m, e->format->line_height, 0);
    // A length is kept in 1/256 pixel, unlike the keyword codes returned above. FixDimensions
    // stores the result in 16 bits, so 127 pixels (32512) still fit and 128 saturate to 32767.
    return Narrow(px * 256);
  }
  // Must come before the switch, as the valign of a TABLE is its frame setting and not an
  // alignment.
  if (e->tag == HTML_TAG_TABLE) return FRMT_VALIGN_BASELINE;
  if (e->tag == HTML_TAG_SUP) return FRMT_VALIGN_SUPER;
  if (e->tag == HTML_TAG_SUB) return FRMT_VALIGN_SUB;
  switch (e->valign) {
    case HTML_SETTING_ABSMIDDLE: return FRMT_VALIGN_ABSMIDDLE;
    // For pictures and other replaced elements, the bottom alignment attribute means standing on
    // the baseline.
    case HTML_SETTING_BOTTOM: return e->elementFlags & ReplacedFlags ? int(FRMT_VALIGN_BASELINE) : int(FRMT_VALIGN_BOTTOM);
    case HTML_SETTING_MIDDLE: return FRMT_VALIGN_MIDDLE;
    case HTML_SETTING_TOP: return FRMT_VALIGN_TOP;
    default: return FRMT_VALIGN_BASELINE;
  }
}

int ELMT_LAYR::LayCellSpacing(const FRMT_MTRC& m, int axis) const {
  uint32_t w = style ? style->spacing[axis & 1] : 0;
  if (!w) {
    if (element->tag != HTML_TAG_TABLE) return 0;
    // On a TABLE, across holds the cell spacing; a negative value means not given and yields 2
    // pixels before the zoom.
    return Narrow(Scale(element->across < 0 ? 2 : element->across, m.zoom));
  }
  if (!InRange(w, CSS_TYPE_PIXELS) || NoPercent(w)) return 0;
  if (IsInherit(w)) return above ? above->cell_spacing[axis & 1] : 0;
  return Narrow(Resolve(w, m, 0, 0));
}

namespace {
// text-decoration-thickness and text-underline-offset: a parent's
// percentage is taken again with this element's em size.
int DecorationLength(const ELMT_LAYR& l, uint32_t w, uint32_t parentWord, int parentValue, int64_t em, int fallback,
                     const FRMT_MTRC& m, int64_t (ELMT_LAYR::*resolve)(uint32_t, const FRMT_MTRC&, int64_t, int64_t) const) {
  if (!w || !InRange(w, CSS_TYPE_PIXELS)) return fallback;
  if (IsInherit(w)) {
    if (!l.parent || !parentWord) return fallback;
    // With a parent thickness of 10% (1000) and an em of 40 here, the result is 4, even if the
    // parent's own em of 20 made it 2.
    if (STYL::IsPercent(parentWord)) return Narrow((l.*resolve)(parentWord, m, em, fallback));
    return parentValue;
  }
  return Narrow((l.*resolve)(w, m, em, fallback));
}
}  // namespace

int ELMT_LAYR::LayStrokeWidth(const FRMT_MTRC& m) const {
  int64_t em = element->format->font.em;
  // The default line grows with the font: 1 pixel up to an em of 20, then 2. The underline offset
  // changes at 14 in the same way.
  int fallback = em < 21 ? 1 : 2;
  uint32_t pw = parent && parent->style ? parent->style->stroke_width : 0;
  return DecorationLength(*this, style ? style->stroke_width : 0, pw, above ? above->stroke_width : 0, em, fallback, m,
                          &ELMT_LAYR::Resolve);
}

int ELMT_LAYR::LayStrokeOffset(const FRMT_MTRC& m) const {
  int64_t em = element->format->font.em;
  int fallback = em < 14 ? 1 : 2;
  uint32_t pw = parent && parent->style ? parent->style->underline_offset : 0;
  return DecorationLength(*this, style ? style->underline_offset : 0, pw, above ? above->stroke_offset : 0, em,
                          fallback, m, &ELMT_LAYR::Resolve);
}

// Percentages are of the base width. Unlike the other lengths, the result is not stored by
// FixDimensions but returned to whoever asks.
int ELMT_LAYR::LayFlexGround(const FRMT_MTRC& m) const {
  uint32_t w = style ? style->flex_basis : 0;
  if (!w || !InRange(w, CSS_TYPE_PIXELS)) return FRMT_NONE;
  if (IsInherit(w)) return above ? above->width : FRMT_NONE;
  return Narrow(Resolve(w, m, m.base_width, FRMT_NONE));
}

// Fills the record in dependency order: font, line height, sizes, the room for margins, the edges
// of the box, then corrections to the sizes. Moving a step up makes it read values of an earlier
// pass. Also changes m, whose margin_room is set for this element, and returns the flags of the
// sizes that were automatic.
unsigned ELMT_LAYR::FixDimensions(FRMT_MTRC& m) {
  HTML_ELMT* e = element;
  ELMT_FRMT& f = *e->format;
  // Fonts come first because em and x-height feed nearly every length below, the line height
  // included.
  if (e->redraw & FRMT_REDRAW_FONTS) RealizeFonts(m);
  f.line_height = Short(LayLineHeight(m));
  // Offsets and clip are kept whatever the position, so that a positioned
  // child inherits them; layout reads offsets of positioned boxes only and
  // the clip of absolutely positioned ones.
  for (int i = 0; i < 4; ++i) {
    f.offsets[i] = Short(LayOffset(m, i));
    f.clip[i] = Short(LayClip(m, i));
  }
  f.width = LayWidth(m, 0);
  f.min_width = Short(LayWidth(m, 1));
  f.max_width = Short(LayWidth(m, 2));
  f.height = LayHeight(m, 0);
  f.min_height = Short(LayHeight(m, 1));
  f.max_height = Short(LayHeight(m, 2));
  // Taken before pictures and ratios fill in sizes, so the flags tell what the style and
  // attributes left open, not whether a size was found later.
  unsigned result = (f.width < 0 ? unsigned(FRMT_WIDTH_AUTO) : 0u) | (f.height < 0 ? unsigned(FRMT_HEIGHT_AUTO) : 0u);
  // The space left beside the box, which limits the indents in DefaultMargin. It is 0 when the box
  // is wider than its base, and unknown when either width is.
  m.margin_room = f.width < 0 || m.base_width < 0 ? int(FRMT_ROOM_UNKNOWN) : (m.base_width > f.width ? m.base_width - f.width : 0);

  for (int i = 0; i < 4; ++i) {
    f.margin[i] = Short(LayMargin(m, i));
    f.padding[i] = int16_t(Bound(LayPadding(m, i), 0, 32767));
    f.border_style[i] = uint8_t(LayBorderStyle(i));
    // The style of a side is stored first because a side without one takes no space, whatever
    // width it sets. Padding and border widths are held at 0 or above, which also turns FRMT_NONE
    // into 0.
    f.border_width[i] = f.border_style[i] ? int16_t(Bound(LayBorderWidth(m, i), 0, 32767)) : int16_t(0);
  }
  if (f.box_model) {
    // Here the sizes include padding and border, so both are taken off to leave the content size:
    // 200 with paddings of 10 and borders of 2 gives 176. Negative values mean automatic or no
    // limit and must stay as they are; others stop at 0.
    auto shrink = [](int64_t v, int64_t by) { return v < 0 ? v : (v - by < 1 ? 0 : v - by); };
    int64_t across = f.padding[0] + f.padding[2] + f.border_width[0] + f.border_width[2];
    int64_t down = f.padding[1] + f.padding[3] + f.border_width[1] + f.border_width[3];
    f.width = Narrow(shrink(f.width, across));
    f.min_width = Short(shrink(f.min_width, across));
    f.max_width = Short(shrink(f.max_width, across));
    f.height = Narrow(shrink(f.height, down));
    f.min_height = Short(shrink(f.min_height, down));
    f.max_height = Short(shrink(f.max_height, down));
  }
  unsigned automatic = 0;
  // Layout gets plain numbers in the margins and learns of auto from one bit per side: left and
  // right auto make 1 + 4 = 5. Margins that could not be resolved become 0.
  for (int i = 0; i < 4; ++i) {
    if (f.margin[i] == FRMT_AUTO_MARGIN) automatic |= 1u << i, f.margin[i] = 0;
    else if (f.margin[i] == FRMT_NONE) f.margin[i] = 0;
  }

  // Intrinsic size of a picture.
  bool widthAuto = f.width < 0, heightAuto = f.height < 0;
  int intrinsic[4] = {0, 0, 0, 0};
  bool pictured = false;
  // A positive aspect ratio settles the missing side by itself and skips the picture. A negative
  // one lets the picture speak first, and its magnitude is used only if one side is still open.
  if ((widthAuto || heightAuto) && e->elementFlags & HTML_ELMT_REPLACED && e->document && f.aspect_ratio <= 0 &&
      m.manager) {
    pictured = true;
    m.manager->InspectPicture(e->document, intrinsic);
    // The picture's first two values are its sizes: pixels to be zoomed if not negative, otherwise
    // a percentage, with 0x80000000 for none. -50 in a base of 400 with 20 taken by the edges
    // gives 190. Sizes already set are kept.
    auto fill = [&](int32_t& size, int given, int64_t base, int64_t room) {
      if (size >= 0 || given == int(0x80000000u)) return;
      if (given >= 0) size = Narrow(Scale(given, m.zoom));
      else if (base - room > 0) size = Narrow((base - room) * -int64_t(given) / 100);
    };
    fill(f.width, intrinsic[0], m.base_width,
         f.margin[0] + f.margin[2] + f.padding[0] + f.padding[2] + f.border_width[0] + f.border_width[2]);
    fill(f.height, intrinsic[1], m.base_height,
         f.margin[1] + f.margin[3] + f.padding[1] + f.padding[3] + f.border_width[1] + f.border_width[3]);
  }
  int64_t ratio = f.aspect_ratio < 0 ? -int64_t(f.aspect_ratio) : f.aspect_ratio;
  if (ratio) {
    // The ratio is width to height in hundredths: 178 with a height of 90 gives a width of 160.
    if (f.width < 0 && f.height >= 0) f.width = Narrow(ratio * f.height / 100);
    else if (f.width >= 0 && f.height < 0) f.height = Narrow(int64_t(f.width) * 100 / ratio);
  }
  // As in ModerateExtents, the maximum prevails over the minimum; an automatic size passes through
  // unlimited.
  auto bound = [](int64_t v, int64_t low, int64_t high) {
    if (v < 0) return v;
    if (low >= 0 && v < low) v = low;
    if (high >= 0 && v > high) v = high;
    return v;
  };
  if (f.width >= 0 || f.height >= 0) {
    f.width = Narrow(bound(f.width, f.min_width, f.max_width));
    f.height = Narrow(bound(f.height, f.min_height, f.max_height));
  }
  if (pictured && intrinsic[2] > 0 && intrinsic[3] > 0) {
    int64_t rw = intrinsic[2], rh = intrinsic[3];
    // Restores the picture's proportions after the limits, using the second pair of values as the
    // ratio. F is the width that suits the height, G the height that suits the width; only a side
    // that was automatic can change. A 400 by 200 picture with a maximum width of 100 has F 400,
    // beyond the limit, and G 50, so it becomes 100 by 50.
    int64_t F = widthAuto && f.height >= 0 ? Divide(int64_t(f.height) * rw, rh) : f.width;
    int64_t G = heightAuto && f.width >= 0 ? Divide(int64_t(f.width) * rh, rw) : f.height;
    int64_t F2 = bound(F, f.min_width, f.max_width), G2 = bound(G, f.min_height, f.max_height);
    // At most one side is changed. With a maximum height of 50 instead, F is 100, within its
    // limits and below the width of 400, so the width shrinks and the height stays.
    if (F >= 0 && F != f.width && (F == F2 || G != G2) && (F < f.width || f.height == G)) f.width = Narrow(F);
    else if (G >= 0 && G != f.height) f.height = Narrow(G);
  }

  f.letter_spacing = Short(LayLetterSpacing(m));
  f.word_spacing = Short(LayWordSpacing(m));
  f.text_indent = Short(LayTextIndent(m));
  // Percentages here are of the line height stored at the start of this method.
  f.vertical_align = Short(LayVerticalAlign(m));
  f.cell_spacing[0] = Short(LayCellSpacing(m, 0));
  f.cell_spacing[1] = Short(LayCellSpacing(m, 1));
  f.stroke_width = Short(LayStrokeWidth(m));
  f.stroke_offset = Short(LayStrokeOffset(m));
  f.auto_flags = uint8_t(result >> 24);
  // Only the composer's bits survive from the previous pass; the auto margin bits are set afresh,
  // so a side that is no longer auto loses its bit.
  f.format_flags = uint16_t((f.format_flags & FRMT_COMPOSER_BITS) | automatic << FRMT_AUTO_MARGIN_SHIFT);
  // Cleared last, once every value is stored, so that the next call does not realize the fonts
  // again unless something marks them anew.
  e->redraw &= ~unsigned(FRMT_REDRAW_FONTS | FRMT_REDRAW_DIMENSIONS);
  return result;
}
