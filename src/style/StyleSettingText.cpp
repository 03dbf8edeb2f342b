/*
 * Turns one CSS property of an element into text, reading the values stored in the element's
 * format record. DeclareStyleSetting wraps the caller's text in a WRITER, and Write picks the
 * field and its spelling by property number. Box measurements take a detour through GEOMETRY,
 * which prefers the laid-out box from a registered source and otherwise uses the format record.
 * That source is shared file-wide state and also supplies image addresses, so it should be
 * registered before laid-out sizes or url() values are expected. A property with no value to show
 * leaves the text as it was.
 */
#include "style/StyleSettingText.h"

#include <cstdio>

#include "imaging/FreeType.h"
#include "html/StyleRegistry.h"
#include "style/Categories.h"
#include "style/Gradient.h"

namespace {

// Null until RegisterStyleSettingSource is called. Only the pointer is kept, so the table must
// outlive its registration. Users check both the table and the callback they need, so a table may
// leave either callback null.
const STYL_SETTING_SOURCE* SettingSource = nullptr;

// Format record sides are stored left, top, right, bottom; text lists
// them top, right, bottom, left.
enum : int { LEFT = 0, TOP = 1, RIGHT = 2, BOTTOM = 3 };
// Maps a position in the text to a storage index. Margins stored as 10, 20, 30, 40 are written
// "20px 30px 40px 10px".
const int TextSides[4] = {TOP, RIGHT, BOTTOM, LEFT};
// Corners are stored top-left, top-right, bottom-right, bottom-left; the
// side properties name the corner after them clockwise.
enum : int { TOP_LEFT = 0, TOP_RIGHT = 1, BOTTOM_RIGHT = 2, BOTTOM_LEFT = 3 };
// Follows the same order as the four single radius cases in Write, top to left, so radii stored as
// 1, 2, 3, 4 are written "2px 3px 4px 1px".
const int TextCorners[4] = {TOP_RIGHT, BOTTOM_RIGHT, BOTTOM_LEFT, TOP_LEFT};

enum : unsigned { SLANT_ITALIC = 2, SLANT_OBLIQUE = 6, BOX_BORDER = 1 };

// Writes values separated by one space.
class WRITER {
public:
  // Holds a reference, so the text must outlive the writer. The written flag starts false even
  // when the text already has content, so the first value is appended with no space before it.
  explicit WRITER(TEXT<char16_t>& t) : text(t) {}
  void Raw(const char* s) { text.Append(s); }
  // Puts the separator before a value rather than after it, which leaves no trailing space. Call
  // it once per value and only when something will certainly follow; Raw, RawHundredths and Print
  // leave it to their callers.
  void Next() {
    if (written) text.Append(int(' '));
    written = true;
  }
  void Word(const char* keyword) {
    Next();
    Raw(keyword);
  }
  void Pixels(int v) {
    Next();
    Print("%dpx", v);
  }
  void Integer(int v) {
    Next();
    Print("%d", v);
  }
  void Hundredths(long v) {
    Next();
    RawHundredths(v);
  }
  // The sign is printed apart from the digits because -50 / 100 is 0 and would lose its minus. So
  // -50 becomes "-0.50", and 105 becomes "1.05" thanks to the two-digit padding.
  void RawHundredths(long v) {
    long m = v < 0 ? -v : v;
    Print("%s%ld.%02ld", v < 0 ? "-" : "", m / 100, m % 100);
  }
  // The top byte is alpha, followed by red, green and blue. 0xFF336699 becomes "#336699" and
  // 0x80FF0000 becomes "rgba(255,0,0,0.501961)". Only an all-zero value is "transparent"; zero
  // alpha with some colour left still takes the rgba form.
  void Colour(uint32_t c) {
    Next();
    if (!c) return Raw("transparent");
    unsigned a = c >> 24;
    if (a == 255)
      Print("#%06x", c & 0xFFFFFF);
    else
      Print("rgba(%d,%d,%d,%f)", int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255), a / 255.0);
  }
  // Writes just the first and last stops, each stored as alpha, red, green, blue. With one stop it
  // is written twice; with a count of zero the index -1 is turned into 0, so entry 0 must be
  // readable even then.
  void Gradient(const GRAD* g) {
    Next();
    Raw("WLTR linear gradient(");
    for (int k : {0, g->stopCount - 1}) {
      const uint8_t* s = g->colours[k < 0 ? 0 : k];
      Print("rgba(%d,%d,%d,%f)", s[1], s[2], s[3], s[0] / 255.0);
    }
    Raw(")");
  }
  void Text(const TEXT<char16_t>& t) {
    Next();
    text.Append(t);
  }
  // The address is fetched before Next is called, so a missing document, source or address adds
  // neither "url()" nor a stray space.
  void Document(const DCMT* d) {
    TEXT<char16_t> address;
    if (!d || !SettingSource || !SettingSource->address || !SettingSource->address(d, address)) return;
    Next();
    Raw("url(");
    text.Append(address);
    Raw(")");
  }
  // snprintf cuts off anything past 95 characters. The patterns used here stay well below that;
  // strings of unknown length, such as addresses and font names, go straight to Append instead.
  template<class... A> void Print(const char* pattern, A... args) {
    char buffer[96];
    snprintf(buffer, sizeof buffer, pattern, args...);
    text.Append(buffer);
  }

private:
  TEXT<char16_t>& text;
  bool written = false;
};

const char* BorderStyle(unsigned s) {
  switch (s) {
  case 1: return "inset";
  case 2: return "groove";
  case 3: return "outset";
  case 4: return "ridge";
  case 8: return "dotted";
  case 9: return "dashed";
  case 11: return "double";
  case 12: return "hidden";
  default: return "solid";
  }
}

// Codes 0 to 16 index the table, so the bound in the test must move with the table's size. Code 1
// skips the lookup but reaches the same word through the final return, which also catches unknown
// codes.
const char* Display(unsigned d) {
  static const char* const names[] = {"none",  "inline",        "inline-block",  "block",
                                      "table", "inline-table",  "table-caption", "table-column",
                                      "table-column-group", "table-row", "table-header-group", "table-row-group",
                                      "table-footer-group", "table-cell", "list-item", "compact", "run-in"};
  if (d == 0 || (d >= 2 && d <= 16)) return names[d];
  if (d == FRMT_DISPLAY_FLEX) return "flex";
  if (d == FRMT_DISPLAY_INLINE_FLEX) return "inline-flex";
  return "inline";
}

const char* Marker(unsigned m) {
  switch (m) {
  case 0: return "none";
  case 1: return "decimal";
  case 4: return "square";
  case 'A': return "upper-alpha";
  case 'I': return "upper-roman";
  case 'a': return "lower-alpha";
  case 'i': return "lower-roman";
  case 'o': return "circle";
  default: return "disc";
  }
}

const char* Overflow(unsigned o) { return o == 0 ? "hidden" : o == 2 ? "auto" : "visible"; }

// Box geometry: the laid-out box when the composer placed the element, else
// the format record's lengths.
struct GEOMETRY {
  bool laidOut = false;
  int width = 0, height = 0;
  int margin[4], border[4], padding[4];

  // Fills all four sides of each array on either path. A laid-out box counts its margins in its
  // width and height, so they are subtracted along with borders and padding: width 200 with
  // margins 10, borders 1 and paddings 5 on both sides gives 168. Without a box, a negative stored
  // width or height becomes 0.
  GEOMETRY(const HTML_ELMT* e, unsigned layer) {
    const ELMT_FRMT& f = *e->format;
    STYL_GEOMETRY box;
    if (SettingSource && SettingSource->geometry && SettingSource->geometry(e, layer, box)) {
      laidOut = true;
      for (int s = 0; s < 4; ++s) margin[s] = box.margin[s], border[s] = box.border[s], padding[s] = box.padding[s];
      width = box.width - margin[LEFT] - margin[RIGHT] - border[LEFT] - border[RIGHT] - padding[LEFT] - padding[RIGHT];
      height = box.height - margin[TOP] - margin[BOTTOM] - border[TOP] - border[BOTTOM] - padding[TOP] - padding[BOTTOM];
    } else {
      for (int s = 0; s < 4; ++s) margin[s] = f.margin[s], border[s] = f.border_width[s], padding[s] = f.padding[s];
      width = f.width < 0 ? 0 : f.width;
      height = f.height < 0 ? 0 : f.height;
    }
  }
  // Paddings and borders of one axis, added back for border-box sizing.
  int Extras(const ELMT_FRMT& f, bool horizontal) const {
    if (f.box_model != BOX_BORDER) return 0;
    int a = horizontal ? LEFT : TOP, b = horizontal ? RIGHT : BOTTOM;
    return padding[a] + padding[b] + border[a] + border[b];
  }
};

// FRMT_NONE must be tested before the extras are added, since the sum would no longer match the
// marker. An unset limit writes nothing.
void Bound(WRITER& w, const ELMT_FRMT& f, const GEOMETRY& g, int16_t v, bool horizontal) {
  if (v != FRMT_NONE) w.Pixels(v + g.Extras(f, horizontal));
}

// The affine field packs four 2-bit codes, lowest slot first, and slot n owns arguments 2n and
// 2n+1. For 0x0D, slot 0 holds 1 (translate, arguments 0 and 1) and slot 1 holds 3 (rotate,
// argument 2). Scales and angles are in hundredths, so 4500 gives "45.00deg". The arguments are
// read before the code is looked at, so f.transform must be set even when every slot is empty.
void Transform(WRITER& w, const ELMT_FRMT& f) {
  for (int slot = 0; slot < 4; ++slot) {
    unsigned code = (f.affine >> (2 * slot)) & 3;
    int a = f.transform->transform_args[2 * slot], b = f.transform->transform_args[2 * slot + 1];
    switch (code) {
    case 1: w.Print("translate (%dpx,%dpx) ", a, b); break;
    case 2:
      w.Raw("scale (");
      w.RawHundredths(a);
      w.Raw(",");
      w.RawHundredths(b);
      w.Raw(") ");
      break;
    case 3:
      w.Raw("rotate (");
      w.RawHundredths(a);
      w.Raw("deg) ");
      break;
    default: break;
    }
  }
}

// Only before and after elements have generated text. The IsRecord check must come before the
// cast, because the cast itself verifies nothing.
void GeneratedText(WRITER& w, const HTML_ELMT* e) {
  if (e->tag != HTML_TAG_BEFORE && e->tag != HTML_TAG_AFTER) return;
  if (e->branch && e->branch->IsRecord()) w.Text(static_cast<const HTML_TEXT*>(e->branch)->text);
}

// Begins at slot 1 and stops at the first slot without a property, so used slots must be
// contiguous. Durations and delays come out in the same slot order and can be matched by position.
void Transitions(WRITER& w, const ELMT_FRMT& f, bool delay) {
  for (int i = 1; i < int(FRMT_MORPH_SLOTS) && f.morphs[i].property; ++i) {
    w.Next();
    w.Print("%dms", delay ? f.morphs[i].delay : f.morphs[i].duration);
  }
}

// Sides of one property: a single side, or the four top first.
void Sides(WRITER& w, const int* values, int side) {
  if (side >= 0) return w.Pixels(values[side]);
  for (int s : TextSides) w.Pixels(values[s]);
}

// Each property handled here must also be in the list in Write that forwards to it. One missing
// there is never sent here, and one missing here writes nothing.
void WriteGeometry(WRITER& w, const ELMT_FRMT& f, const GEOMETRY& g, unsigned property) {
  switch (property) {
  case CSS_CATEGORY_BORDER_TOP_WIDTH: return Sides(w, g.border, TOP);
  case CSS_CATEGORY_BORDER_RIGHT_WIDTH: return Sides(w, g.border, RIGHT);
  case CSS_CATEGORY_BORDER_BOTTOM_WIDTH: return Sides(w, g.border, BOTTOM);
  case CSS_CATEGORY_BORDER_LEFT_WIDTH: return Sides(w, g.border, LEFT);
  case CSS_CATEGORY_BORDER_WIDTH: return Sides(w, g.border, -1);
  case CSS_CATEGORY_WIDTH: return w.Pixels(g.width + g.Extras(f, true));
  case CSS_CATEGORY_HEIGHT: return w.Pixels(g.height + g.Extras(f, false));
  case CSS_CATEGORY_MIN_WIDTH: return Bound(w, f, g, f.min_width, true);
  case CSS_CATEGORY_MAX_WIDTH: return Bound(w, f, g, f.max_width, true);
  case CSS_CATEGORY_MIN_HEIGHT: return Bound(w, f, g, f.min_height, false);
  case CSS_CATEGORY_MAX_HEIGHT: return Bound(w, f, g, f.max_height, false);
  case CSS_CATEGORY_MARGIN_TOP: return Sides(w, g.margin, TOP);
  case CSS_CATEGORY_MARGIN_RIGHT: return Sides(w, g.margin, RIGHT);
  case CSS_CATEGORY_MARGIN_BOTTOM: return Sides(w, g.margin, BOTTOM);
  case CSS_CATEGORY_MARGIN_LEFT: return Sides(w, g.margin, LEFT);
  case CSS_CATEGORY_MARGIN: return Sides(w, g.margin, -1);
  case CSS_CATEGORY_PADDING_TOP: return Sides(w, g.padding, TOP);
  case CSS_CATEGORY_PADDING_RIGHT: return Sides(w, g.padding, RIGHT);
  case CSS_CATEGORY_PADDING_BOTTOM: return Sides(w, g.padding, BOTTOM);
  case CSS_CATEGORY_PADDING_LEFT: return Sides(w, g.padding, LEFT);
  case CSS_CATEGORY_PADDING: return Sides(w, g.padding, -1);
  default: return;
  }
}

// Needs a format record on the element, and the backdrop or transform record for the properties
// that read them, as these pointers are followed unchecked. Unknown properties write nothing.
void Write(WRITER& w, const HTML_ELMT* e, unsigned property, unsigned layer) {
  const ELMT_FRMT& f = *e->format;
  const FREE_FONT* font = f.font.font;
  switch (property) {
  case CSS_CATEGORY_BACKGROUND_ATTACHMENT:
    return w.Word(f.attach == FRMT_ATTACH_FIXED ? "fixed" : f.attach == FRMT_ATTACH_LOCAL ? "local" : "scroll");
  case CSS_CATEGORY_BACKGROUND_CLIP: return w.Word(f.impregnable == FRMT_CLIP_CONTENT ? "content-box" : "border-box");
  case CSS_CATEGORY_BACKGROUND_COLOR: return w.Colour(f.background_color);
  case CSS_CATEGORY_BACKGROUND_IMAGE:
    // A gradient doesn't replace the image: when both exist, the gradient comes first and the url
    // follows after a space.
    if (f.backdrop->gradient) w.Gradient(f.backdrop->gradient);
    return w.Document(f.backdrop->poster);
  case CSS_CATEGORY_BACKGROUND_POSITION_X: return w.Pixels(f.backdrop->poster_x);
  case CSS_CATEGORY_BACKGROUND_POSITION_Y: return w.Pixels(f.backdrop->poster_y);
  case CSS_CATEGORY_BACKGROUND_REPEAT:
    return w.Word(f.repeat == 3 ? "repeat" : f.repeat == 2 ? "repeat-y" : f.repeat == 1 ? "repeat-x" : "no-repeat");
  case CSS_CATEGORY_BORDER_TOP_COLOR: return w.Colour(f.border_color[TOP]);
  case CSS_CATEGORY_BORDER_RIGHT_COLOR: return w.Colour(f.border_color[RIGHT]);
  case CSS_CATEGORY_BORDER_BOTTOM_COLOR: return w.Colour(f.border_color[BOTTOM]);
  case CSS_CATEGORY_BORDER_LEFT_COLOR: return w.Colour(f.border_color[LEFT]);
  case CSS_CATEGORY_BORDER_COLOR:
    for (int s : TextSides) w.Colour(f.border_color[s]);
    return;
  case CSS_CATEGORY_BORDER_TOP_RADIUS: return w.Pixels(f.border_radius[TOP_RIGHT]);
  case CSS_CATEGORY_BORDER_RIGHT_RADIUS: return w.Pixels(f.border_radius[BOTTOM_RIGHT]);
  case CSS_CATEGORY_BORDER_BOTTOM_RADIUS: return w.Pixels(f.border_radius[BOTTOM_LEFT]);
  case CSS_CATEGORY_BORDER_LEFT_RADIUS: return w.Pixels(f.border_radius[TOP_LEFT]);
  case CSS_CATEGORY_BORDER_RADIUS:
    for (int c : TextCorners) w.Pixels(f.border_radius[c]);
    return;
  case CSS_CATEGORY_BORDER_TOP_STYLE: return w.Word(BorderStyle(f.border_style[TOP]));
  case CSS_CATEGORY_BORDER_RIGHT_STYLE: return w.Word(BorderStyle(f.border_style[RIGHT]));
  case CSS_CATEGORY_BORDER_BOTTOM_STYLE: return w.Word(BorderStyle(f.border_style[BOTTOM]));
  case CSS_CATEGORY_BORDER_LEFT_STYLE: return w.Word(BorderStyle(f.border_style[LEFT]));
  case CSS_CATEGORY_BORDER_STYLE:
    for (int s : TextSides) w.Word(BorderStyle(f.border_style[s]));
    return;
  case CSS_CATEGORY_BORDER_COLLAPSE: return w.Word(f.cell_type == 1 ? "separate" : "collapse");
  case CSS_CATEGORY_BORDER_SPACING:
    w.Pixels(f.cell_spacing[0]);
    return w.Pixels(f.cell_spacing[1]);
  case CSS_CATEGORY_TOP:
  case CSS_CATEGORY_RIGHT:
  case CSS_CATEGORY_BOTTOM:
  case CSS_CATEGORY_LEFT: {
    int side = property == CSS_CATEGORY_TOP ? TOP : property == CSS_CATEGORY_RIGHT ? RIGHT
               : property == CSS_CATEGORY_BOTTOM ? BOTTOM : LEFT;
    // A static element keeps its offsets for its children only.
    if (f.position && f.offsets[side] != FRMT_NONE) w.Pixels(f.offsets[side]);
    return;
  }
  case CSS_CATEGORY_BOX_SIZING: return w.Word(f.box_model == BOX_BORDER ? "border-box" : "content-box");
  case CSS_CATEGORY_CAPTION_SIDE:
    return w.Word(f.caption_side == 4 ? "bottom" : f.caption_side == 2 ? "right" : f.caption_side == 1 ? "left" : "top");
  case CSS_CATEGORY_CLEAR:
    return w.Word(f.clear_side == 3 ? "both" : f.clear_side == 2 ? "right" : f.clear_side == 1 ? "left" : "none");
  case CSS_CATEGORY_CLIP:
    // The left edge stands for the whole rectangle: if it is FRMT_NONE, no side is written.
    if (f.clip[LEFT] == FRMT_NONE) return;
    for (int s : TextSides) w.Pixels(f.clip[s]);
    return;
  case CSS_CATEGORY_COLOR: return w.Colour(f.color);
  case CSS_CATEGORY_CONTENT: return GeneratedText(w, e);
  case CSS_CATEGORY_CURSOR:
    return w.Word(f.cursor == FRMT_CURSOR_WAIT      ? "wait"
                  : f.cursor == FRMT_CURSOR_SIZE    ? "size"
                  : f.cursor == FRMT_CURSOR_MOVE    ? "move"
                  : f.cursor == FRMT_CURSOR_POINTER ? "pointer"
                  : f.cursor == FRMT_CURSOR_TEXT    ? "text"
                                                    : "default");
  case CSS_CATEGORY_DISPLAY: return w.Word(Display(f.junction));
  case CSS_CATEGORY_EMPTY_CELLS: return w.Word(f.empty_cells ? "show" : "hide");
  case CSS_CATEGORY_FLOAT: return w.Word(f.float_mode == 2 ? "right" : f.float_mode == 1 ? "left" : "none");
  case CSS_CATEGORY_FONT_FAMILY:
    if (font && font->face && font->face->family) w.Text(font->face->family->item);
    return;
  case CSS_CATEGORY_FONT_SIZE:
    if (font) w.Pixels(f.font.size);
    return;
  case CSS_CATEGORY_FONT_STYLE: {
    // The style value packs weight in its low four bits and slant in the next four. 0x27 gives
    // slant 2, "italic", and the weight case below turns the 7 into 700.
    unsigned slant = (f.font.style >> 4) & 0xF;
    return w.Word(slant == SLANT_OBLIQUE ? "oblique" : slant == SLANT_ITALIC ? "italic" : "normal");
  }
  case CSS_CATEGORY_FONT_VARIANT: return w.Word(f.small_caps == 1 ? "small-caps" : "normal");
  case CSS_CATEGORY_FONT_WEIGHT: return w.Integer((f.font.style & 0xF) * 100);
  case CSS_CATEGORY_LETTER_SPACING: return w.Pixels(f.letter_spacing);
  case CSS_CATEGORY_WORD_SPACING: return w.Pixels(f.word_spacing);
  case CSS_CATEGORY_LINE_HEIGHT: return w.Pixels(f.line_height);
  case CSS_CATEGORY_TEXT_INDENT: return w.Pixels(f.text_indent);
  case CSS_CATEGORY_BORDER_TOP_WIDTH:
  case CSS_CATEGORY_BORDER_RIGHT_WIDTH:
  case CSS_CATEGORY_BORDER_BOTTOM_WIDTH:
  case CSS_CATEGORY_BORDER_LEFT_WIDTH:
  case CSS_CATEGORY_BORDER_WIDTH:
  case CSS_CATEGORY_WIDTH:
  case CSS_CATEGORY_HEIGHT:
  case CSS_CATEGORY_MIN_WIDTH:
  case CSS_CATEGORY_MAX_WIDTH:
  case CSS_CATEGORY_MIN_HEIGHT:
  case CSS_CATEGORY_MAX_HEIGHT:
  case CSS_CATEGORY_MARGIN_TOP:
  case CSS_CATEGORY_MARGIN_RIGHT:
  case CSS_CATEGORY_MARGIN_BOTTOM:
  case CSS_CATEGORY_MARGIN_LEFT:
  case CSS_CATEGORY_MARGIN:
  case CSS_CATEGORY_PADDING_TOP:
  case CSS_CATEGORY_PADDING_RIGHT:
  case CSS_CATEGORY_PADDING_BOTTOM:
  case CSS_CATEGORY_PADDING_LEFT:
  // The geometry is built only for these properties, so the others never call the source's
  // geometry callback.
  case CSS_CATEGORY_PADDING: return WriteGeometry(w, f, GEOMETRY(e, layer), property);
  case CSS_CATEGORY_LIST_STYLE_IMAGE: return w.Document(f.backdrop->bullet);
  case CSS_CATEGORY_LIST_STYLE_POSITION: return w.Word(f.bullet_side ? "outside" : "inside");
  case CSS_CATEGORY_LIST_STYLE_TYPE: return w.Word(Marker(f.bullet_type));
  // Scales 0 to 255 into hundredths, rounding down: 128 gives 50 and prints "0.50", 254 prints
  // "0.99", and only 255 prints "1.00".
  case CSS_CATEGORY_OPACITY: return w.Hundredths(long(f.opacity) * 100 / 255);
  case CSS_CATEGORY_OVERFLOW:
  case CSS_CATEGORY_OVERFLOW_X: return w.Word(Overflow(f.overflow_x));
  case CSS_CATEGORY_OVERFLOW_Y: return w.Word(Overflow(f.overflow_y));
  case CSS_CATEGORY_POSITION:
    return w.Word(f.position == 3 ? "fixed" : f.position == 2 ? "relative" : f.position == 1 ? "absolute" : "static");
  case CSS_CATEGORY_TABLE_LAYOUT: return w.Word(f.table_model == 1 ? "fixed" : "auto");
  case CSS_CATEGORY_TEXT_ALIGN:
    return w.Word(f.text_align == FRMT_TEXT_CHARACTER ? "relative"
                  : f.text_align == FRMT_TEXT_CENTER  ? "center"
                  : f.text_align == FRMT_TEXT_RIGHT   ? "right"
                                                      : "left");
  case CSS_CATEGORY_TEXT_DECORATION_LINE:
    // The bits are tested in order and one word is written, so a value of 3 gives "underline".
    return w.Word(f.text_decoration & 1 ? "underline" : f.text_decoration & 2 ? "line-through"
                  : f.text_decoration & 4 ? "overline" : "none");
  case CSS_CATEGORY_TEXT_OVERFLOW: return w.Word(f.text_overflow == 1 ? "ellipsis" : "clip");
  case CSS_CATEGORY_TEXT_TRANSFORM:
    return w.Word(f.text_transform == 3 ? "capitalize" : f.text_transform == 2 ? "uppercase"
                  : f.text_transform == 1 ? "lowercase" : "none");
  case CSS_CATEGORY_TRANSFORM: return Transform(w, f);
  case CSS_CATEGORY_TRANSFORM_ORIGIN:
    w.Pixels(f.transform->pivot_x);
    return w.Pixels(f.transform->pivot_y);
  case CSS_CATEGORY_TRANSITION_DELAY: return Transitions(w, f, true);
  case CSS_CATEGORY_TRANSITION_DURATION: return Transitions(w, f, false);
  case CSS_CATEGORY_VERTICAL_ALIGN: {
    int v = f.vertical_align;
    // Values 0 to 255 are keyword codes, and those above 8 read as "baseline". Anything outside
    // that range is a length in pixels held above the low eight bits: 1280 gives "5px" and -768
    // gives "-3px".
    if (v < 0 || v > 255) return w.Pixels(v >> 8);
    static const char* const codes[] = {"baseline", "top",      "bottom",      "middle", "absmiddle",
                                        "text-top", "text-bottom", "super",    "sub"};
    return w.Word(v <= 8 ? codes[v] : "baseline");
  }
  case CSS_CATEGORY_VISIBILITY: return w.Word(f.visibility ? "visible" : "hidden");
  case CSS_CATEGORY_WHITE_SPACE:
    return w.Word(f.white_space == 1 ? "nowrap" : f.white_space == 2 ? "pre-line"
                  : f.white_space == 6 ? "pre-wrap" : f.white_space == 7 ? "pre" : "normal");
  case CSS_CATEGORY_Z_INDEX:
    if (f.plane == FRMT_PLANE_AUTO) return w.Word("auto");
    // The plane is stored with 4096 added, so 4101 prints 5 and 4095 prints -1. The auto marker
    // has to be ruled out first or it would print as a number.
    return w.Integer(f.plane - 4096);
  default: return;
  }
}

}  // namespace

// Replaces any earlier source. Passing null detaches it: geometry then falls back to the format
// record and url() values are left out.
void RegisterStyleSettingSource(const STYL_SETTING_SOURCE* source) { SettingSource = source; }

// Appends to the text without clearing it. Returns 0 only for a null element; 1 does not mean that
// something was written, so callers who need to know must look at the text.
int DeclareStyleSetting(const HTML_ELMT* element, unsigned property, unsigned layer, TEXT<char16_t>& text) {
  if (!element) return 0;
  WRITER w(text);
  Write(w, element, property, layer);
  return 1;
}
