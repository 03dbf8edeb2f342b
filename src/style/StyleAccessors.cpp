// The keyword, value, colour and image accessors of the element style layer:
// one field of the stored record to the code layout and painting use, with
// inheritance from the parent's format record and the HTML defaults.
#include <cstddef>

#include "html/HtmlParser.h"
#include "html/HtmlRegistry.h"
#include "html/StyleRegistry.h"
#include "style/ElementLayer.h"
#include "style/StyleManager.h"
#include "widgets/Widget.h"

namespace {

// Reads one element's packed style record and answers layout and painting questions about it, one
// property per call. A keyword accessor typically takes the stored byte, or 0 when the element has
// no record, lets Key settle initial and unset, answers inherit from the parent's finished format
// record, and maps what is left through a KEYCODE table or a short conditional with a fallback
// code. Value, colour and image accessors do the same with 32-bit words whose type decides the
// branch. Since inheritance reads the parent's format, that format has to be filled before the
// child's accessors run. Some colour and decoration accessors also take results of earlier ones as
// arguments, so foreground, position, display and outline style come first.
struct KEYCODE {
  unsigned keyword;
  unsigned code;
};

// Linear search in which the first matching row wins. N is deduced from the array, so a table can
// grow without touching its callers. A keyword without a row gives the caller's fallback, which is
// why several tables leave out their default keyword.
template<size_t N>
unsigned Code(unsigned keyword, const KEYCODE (&table)[N], unsigned otherwise) {
  for (const KEYCODE& k : table)
    if (k.keyword == keyword) return k.code;
  return otherwise;
}

// None has no row because the lookup's fallback already yields FRMT_BORDER_NONE. Auto has none
// either and must be handled before the lookup.
const KEYCODE BorderStyles[] = {
    {CSS_SETTING_INSET, FRMT_BORDER_INSET},   {CSS_SETTING_GROOVE, FRMT_BORDER_GROOVE},
    {CSS_SETTING_OUTSET, FRMT_BORDER_OUTSET}, {CSS_SETTING_RIDGE, FRMT_BORDER_RIDGE},
    {CSS_SETTING_DOTTED, FRMT_BORDER_DOTTED}, {CSS_SETTING_DASHED, FRMT_BORDER_DASHED},
    {CSS_SETTING_SOLID, FRMT_BORDER_SOLID},   {CSS_SETTING_DOUBLE, FRMT_BORDER_DOUBLE},
    {CSS_SETTING_HIDDEN, FRMT_BORDER_HIDDEN},
};

// Inline has no row: LayJunction passes it as the fallback, so inline and an unlisted keyword give
// the same code. None does need its row, or a hidden element would be laid out inline.
const KEYCODE Displays[] = {
    {CSS_SETTING_NONE, FRMT_DISPLAY_NONE},
    {CSS_SETTING_INLINE_BLOCK, FRMT_DISPLAY_INLINE_BLOCK},
    {CSS_SETTING_BLOCK, FRMT_DISPLAY_BLOCK},
    {CSS_SETTING_TABLE, FRMT_DISPLAY_TABLE},
    {CSS_SETTING_INLINE_TABLE, FRMT_DISPLAY_INLINE_TABLE},
    {CSS_SETTING_TABLE_CAPTION, FRMT_DISPLAY_TABLE_CAPTION},
    {CSS_SETTING_TABLE_COLUMN, FRMT_DISPLAY_TABLE_COLUMN},
    {CSS_SETTING_TABLE_COLUMN_GROUP, FRMT_DISPLAY_TABLE_COLUMN_GROUP},
    {CSS_SETTING_TABLE_ROW, FRMT_DISPLAY_TABLE_ROW},
    {CSS_SETTING_TABLE_HEADER_GROUP, FRMT_DISPLAY_TABLE_HEADER_GROUP},
    {CSS_SETTING_TABLE_ROW_GROUP, FRMT_DISPLAY_TABLE_ROW_GROUP},
    {CSS_SETTING_TABLE_FOOTER_GROUP, FRMT_DISPLAY_TABLE_FOOTER_GROUP},
    {CSS_SETTING_TABLE_CELL, FRMT_DISPLAY_TABLE_CELL},
    {CSS_SETTING_LIST, FRMT_DISPLAY_LIST},
    {CSS_SETTING_LIST_ITEM, FRMT_DISPLAY_LIST_ITEM},
    {CSS_SETTING_COMPACT, FRMT_DISPLAY_COMPACT},
    {CSS_SETTING_RUN_IN, FRMT_DISPLAY_RUN_IN},
    {CSS_SETTING_FLEX, FRMT_DISPLAY_FLEX},
    {CSS_SETTING_INLINE_FLEX, FRMT_DISPLAY_INLINE_FLEX},
    {CSS_SETTING_GRID, FRMT_DISPLAY_GRID},
    {CSS_SETTING_INLINE_GRID, FRMT_DISPLAY_INLINE_GRID},
};

// Shared by counters and both list marker accessors, which pass different fallbacks: an unlisted
// keyword becomes decimal in CounterShape and a disc in the list accessors. A row added here
// changes all three.
const KEYCODE Markers[] = {
    {CSS_SETTING_NONE, FRMT_MARKER_NONE},           {CSS_SETTING_DECIMAL, FRMT_MARKER_DECIMAL},
    {CSS_SETTING_SQUARE, FRMT_MARKER_SQUARE},       {CSS_SETTING_DISC, FRMT_MARKER_DISC},
    {CSS_SETTING_CIRCLE, FRMT_MARKER_CIRCLE},       {CSS_SETTING_LOWER_ALPHA, FRMT_MARKER_LOWER_ALPHA},
    {CSS_SETTING_UPPER_ALPHA, FRMT_MARKER_UPPER_ALPHA}, {CSS_SETTING_LOWER_ROMAN, FRMT_MARKER_LOWER_ROMAN},
    {CSS_SETTING_UPPER_ROMAN, FRMT_MARKER_UPPER_ROMAN},
};

// Alignment keywords; the space values and baseline are admitted per accessor.
const KEYCODE Alignments[] = {
    {CSS_SETTING_START, FRMT_ALIGN_START},
    {CSS_SETTING_END, FRMT_ALIGN_END},
    {CSS_SETTING_FLEX_START, FRMT_ALIGN_FLEX_START},
    {CSS_SETTING_FLEX_END, FRMT_ALIGN_FLEX_END},
    {CSS_SETTING_LEFT, FRMT_ALIGN_LEFT},
    {CSS_SETTING_RIGHT, FRMT_ALIGN_RIGHT},
    {CSS_SETTING_CENTER, FRMT_ALIGN_CENTER},
    {CSS_SETTING_SPACE_AROUND, FRMT_ALIGN_SPACE_AROUND},
    {CSS_SETTING_SPACE_BETWEEN, FRMT_ALIGN_SPACE_BETWEEN},
    {CSS_SETTING_SPACE_EVENLY, FRMT_ALIGN_SPACE_EVENLY},
    {CSS_SETTING_BASELINE, FRMT_ALIGN_BASELINE},
    {CSS_SETTING_NORMAL, FRMT_ALIGN_NORMAL},
    {CSS_SETTING_STRETCH, FRMT_ALIGN_STRETCH},
};

// Bits for the admitted argument of Alignment. The other keywords of the table, such as center,
// normal and stretch, need no bit and are accepted for every property.
enum : unsigned { WithSpaces = 1, WithBaseline = 2 };

// One alignment accessor: keyword byte to code, parent field for inherit.
int Alignment(unsigned key, unsigned admitted, unsigned unset, const ELMT_FRMT* above, uint8_t ELMT_FRMT::*field) {
  // A key of 0 covers both not given and initial. The caller chooses the answer: the container
  // properties pass FRMT_ALIGN_NORMAL, an item's own alignment passes FRMT_ALIGN_UNSET so that the
  // container can decide.
  if (!key) return int(unset);
  // The parent's code is copied without the admitted test below. With no parent the result is
  // start, not the caller's unset code.
  if (key == CSS_SETTING_INHERIT) return above ? above->*field : int(FRMT_ALIGN_START);
  unsigned code = Code(key, Alignments, FRMT_ALIGN_START);
  // The range test relies on the around, between and evenly codes being adjacent and in that order
  // at both ends. A new space code has to fall inside the range to be filtered.
  bool space = code >= FRMT_ALIGN_SPACE_AROUND && code <= FRMT_ALIGN_SPACE_EVENLY;
  // A keyword the property does not admit ends up like an unknown one. Space-between passes for
  // justify_content, which sets WithSpaces, but becomes start for justify_items, which admits
  // nothing extra.
  if ((space && !(admitted & WithSpaces)) || (code == FRMT_ALIGN_BASELINE && !(admitted & WithBaseline)))
    return FRMT_ALIGN_START;
  return int(code);
}

// A real colour has a nonzero top byte, which leaves the values up to 0xFFFFFF free as markers:
// 0x01000000 counts as a colour, 0x00FFFFFF does not.
bool IsColor(uint32_t c) { return c > 0xFFFFFF; }

// Takes 64 bits so that callers can multiply first and narrow afterwards; the cast to int happens
// only once v lies between the two bounds.
int Clamp(int64_t v, int low, int high) { return v < low ? low : v > high ? high : int(v); }

}  // namespace

// None is a row of Markers, so it can be told from an unknown keyword, which gives decimal. It is
// then swapped for the counter's own none code, while the other marker codes pass through
// unchanged.
unsigned CounterShape(unsigned keyword) {
  unsigned code = Code(keyword, Markers, FRMT_MARKER_DECIMAL);
  return code == FRMT_MARKER_NONE ? unsigned(STYL_COUNTER_SHAPE_NONE) : code;
}

// A null element gives null style, parent and above, but accessors that read element directly
// still need a real one. A parent must already have a format record, since it is dereferenced
// here. The layer keeps a plain pointer into that record, so it must not outlive it. Members
// initialise in declaration order, so parent has to stay declared before above.
ELMT_LAYR::ELMT_LAYR(HTML_ELMT* e)
    : element(e), style(e ? e->style : nullptr), parent(e ? e->LayStemElement() : nullptr),
      above(parent ? &*parent->format : nullptr) {}

// After this call an accessor sees 0, inherit or a concrete keyword. Initial becomes 0 and is
// treated as not given. Unset depends on the property: for visibility, passed as inherited, it
// turns into inherit, while for display it turns into 0. The flag each accessor passes must
// therefore match whether CSS inherits that property.
unsigned ELMT_LAYR::Key(uint8_t byte, bool inherited) {
  if (byte == CSS_SETTING_INITIAL) return 0;
  if (byte == CSS_SETTING_UNSET) return inherited ? unsigned(CSS_SETTING_INHERIT) : 0;
  return byte;
}

// A keyword accessor whose inherit reads the same field of the parent's format.
#define INHERIT_OR(field, otherwise) (above ? int(above->field) : int(otherwise))

int ELMT_LAYR::LayPosition() const {
  static const KEYCODE Positions[] = {{CSS_SETTING_ABSOLUTE, FRMT_POSITION_ABSOLUTE},
                                      {CSS_SETTING_RELATIVE, FRMT_POSITION_RELATIVE},
                                      {CSS_SETTING_FIXED, FRMT_POSITION_FIXED},
                                      {CSS_SETTING_STICKY, FRMT_POSITION_STICKY}};
  unsigned k = style ? Key(style->position, false) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(position, FRMT_POSITION_STATIC);
  // Static has no row; it is the fallback for a missing record, initial and unlisted keywords
  // alike.
  return int(Code(k, Positions, FRMT_POSITION_STATIC));
}

int ELMT_LAYR::LayFloatMode() const {
  unsigned k = style ? Key(style->float_, false) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(float_mode, FRMT_SIDE_NONE);
  if (k == CSS_SETTING_LEFT) return FRMT_SIDE_LEFT;
  if (k == CSS_SETTING_RIGHT) return FRMT_SIDE_RIGHT;
  // The align attribute is consulted only when no float keyword was given. Float none arrives as a
  // nonzero key and stops here, so it beats align=left on the same element.
  if (k || !(element->attributeFlags & HTML_ATTR_ALIGN_HINT)) return FRMT_SIDE_NONE;
  if (element->align == HTML_SETTING_LEFT) return FRMT_SIDE_LEFT;
  if (element->align == HTML_SETTING_RIGHT) return FRMT_SIDE_RIGHT;
  return FRMT_SIDE_NONE;
}

int ELMT_LAYR::LayJunction() const {
  unsigned k = style ? Key(style->display, false) : 0;
  // Inherit without a parent does not return here. It drops through to the element defaults below,
  // which is why the next test has to exclude inherit again.
  if (k == CSS_SETTING_INHERIT && above) return above->junction;
  if (k && k != CSS_SETTING_INHERIT) return int(Code(k, Displays, FRMT_DISPLAY_INLINE));
  // Reached only when no display keyword decided the matter, so a display of block on an element
  // with the hidden attribute still shows it.
  if (element->slots[HTML_KEY_HIDDEN]) return FRMT_DISPLAY_NONE;
  // Tested before the block flag, so that a summary which also carries that flag keeps its list
  // item box and with it a marker.
  if (element->elementFlags & HTML_ELMT_SUMMARY) return FRMT_DISPLAY_LIST_ITEM;
  // Table elements are laid out as table parts.
  static const KEYCODE TableParts[] = {
      {HTML_ELMT_TABLE, FRMT_DISPLAY_TABLE},
      {HTML_ELMT_CAPTION, FRMT_DISPLAY_TABLE_CAPTION},
      {HTML_ELMT_COLUMN, FRMT_DISPLAY_TABLE_COLUMN},
      {HTML_ELMT_COLUMN_GROUP, FRMT_DISPLAY_TABLE_COLUMN_GROUP},
      {HTML_ELMT_ROW, FRMT_DISPLAY_TABLE_ROW},
      {HTML_ELMT_HEAD_GROUP, FRMT_DISPLAY_TABLE_HEADER_GROUP},
      {HTML_ELMT_BODY_GROUP, FRMT_DISPLAY_TABLE_ROW_GROUP},
      {HTML_ELMT_FOOT_GROUP, FRMT_DISPLAY_TABLE_FOOTER_GROUP},
      {HTML_ELMT_CELL, FRMT_DISPLAY_TABLE_CELL}};
  // The keyword column holds flag bits here, not keywords, so the rows are tested with & instead
  // of going through Code. If an element carries two of these bits the earlier row wins. The loop
  // must stay ahead of the block test, or a table part flagged as block would lose its table role.
  for (const KEYCODE& k : TableParts)
    if (element->elementFlags & k.keyword) return int(k.code);
  if (element->elementFlags & HTML_ELMT_BLOCK) return FRMT_DISPLAY_BLOCK;
  // Button and iframe get here only without the block flag; they keep a box of their own while
  // flowing inline.
  if (element->tag == HTML_TAG_BUTTON || element->tag == HTML_TAG_IFRAME) return FRMT_DISPLAY_INLINE_BLOCK;
  return FRMT_DISPLAY_INLINE;
}

int ELMT_LAYR::LayVisibility() const {
  unsigned k = style ? Key(style->visibility, true) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(visibility, 1);
  // Collapse is treated just like hidden, so table rows get no special code from this accessor.
  return k == CSS_SETTING_COLLAPSE || k == CSS_SETTING_HIDDEN ? 0 : 1;
}

int ELMT_LAYR::LayClearSide() const {
  static const KEYCODE Sides[] = {
      {CSS_SETTING_LEFT, FRMT_SIDE_LEFT}, {CSS_SETTING_RIGHT, FRMT_SIDE_RIGHT}, {CSS_SETTING_BOTH, FRMT_SIDE_BOTH}};
  // A second table is needed because the br attribute uses the HTML keyword set, where all takes
  // the place of the CSS both.
  static const KEYCODE Breaks[] = {
      {HTML_SETTING_ALL, FRMT_SIDE_BOTH}, {HTML_SETTING_LEFT, FRMT_SIDE_LEFT}, {HTML_SETTING_RIGHT, FRMT_SIDE_RIGHT}};
  unsigned k = style ? Key(style->clear, false) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(clear_side, FRMT_SIDE_NONE);
  if (k) return int(Code(k, Sides, FRMT_SIDE_NONE));
  // The attribute in mode counts for br alone. On other tags the field is ignored, as the caption
  // accessor reads the same field for a different purpose.
  return element->tag == HTML_TAG_BR ? int(Code(element->mode, Breaks, FRMT_SIDE_NONE)) : int(FRMT_SIDE_NONE);
}

// Axis 0 asks for the horizontal direction, a nonzero axis for the vertical one. Clip and hidden
// share one code, as do auto and scroll.
int ELMT_LAYR::LayOverflow(int axis) const {
  unsigned k = style ? Key(axis ? style->overflow_y : style->overflow_x, false) : 0;
  if (k == CSS_SETTING_INHERIT && above) return axis ? above->overflow_y : above->overflow_x;
  if (k == CSS_SETTING_AUTO || k == CSS_SETTING_SCROLL) return FRMT_OVERFLOW_AUTO;
  if (k == CSS_SETTING_CLIP || k == CSS_SETTING_HIDDEN) return FRMT_OVERFLOW_HIDDEN;
  // An element at depth 1 scrolls by default, others let content show outside. Visible is not
  // tested above, so at depth 1 an explicit visible also yields auto, and so does inherit when
  // there is no parent.
  return element->depth == 1 ? FRMT_OVERFLOW_AUTO : FRMT_OVERFLOW_VISIBLE;
}

int ELMT_LAYR::LayShadowType() const {
  unsigned k = style ? Key(style->shadow_type, false) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(shadow_type, FRMT_SHADOW_NONE);
  return k == CSS_SETTING_OUTSET ? FRMT_SHADOW_OUTSET : k == CSS_SETTING_INSET ? FRMT_SHADOW_INSET : FRMT_SHADOW_NONE;
}

int ELMT_LAYR::LayOutlineStyle() const {
  unsigned k = style ? Key(style->outline_style, false) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(outline_style, FRMT_BORDER_NONE);
  // Must come before the lookup, since BorderStyles has no row for auto and would give none.
  // LayOutlineColor tests for this same code to choose the default ring colour.
  if (k == CSS_SETTING_AUTO) return FRMT_OUTLINE_AUTO;
  return int(Code(k, BorderStyles, FRMT_BORDER_NONE));
}

int ELMT_LAYR::LayRepeat() const {
  static const KEYCODE Repeats[] = {{CSS_SETTING_NO_REPEAT, FRMT_REPEAT_NONE},
                                    {CSS_SETTING_REPEAT_X, FRMT_REPEAT_X},
                                    {CSS_SETTING_REPEAT_Y, FRMT_REPEAT_Y}};
  unsigned k = style ? Key(style->background_repeat, false) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(repeat, FRMT_REPEAT_BOTH);
  return int(Code(k, Repeats, FRMT_REPEAT_BOTH));
}

int ELMT_LAYR::LayAttach() const {
  unsigned k = style ? Key(style->background_attachment, false) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(attach, FRMT_ATTACH_SCROLL);
  return k == CSS_SETTING_FIXED ? FRMT_ATTACH_FIXED : k == CSS_SETTING_LOCAL ? FRMT_ATTACH_LOCAL : FRMT_ATTACH_SCROLL;
}

int ELMT_LAYR::LayImpregnable() const {
  unsigned k = style ? Key(style->background_clip, false) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(impregnable, FRMT_CLIP_PADDING);
  // Padding is the fallback for a value not given or not recognised, so the background reaches
  // under the border only when border-box is written or inherited.
  return k == CSS_SETTING_BORDER_BOX ? FRMT_CLIP_BORDER : k == CSS_SETTING_CONTENT_BOX ? FRMT_CLIP_CONTENT
                                                                                       : FRMT_CLIP_PADDING;
}

int ELMT_LAYR::LayMixMode() const {
  static const KEYCODE Modes[] = {{CSS_SETTING_MULTIPLY, FRMT_BLEND_MULTIPLY},
                                  {CSS_SETTING_DIFFERENCE, FRMT_BLEND_DIFFERENCE},
                                  {CSS_SETTING_DARKEN, FRMT_BLEND_DARKEN},
                                  {CSS_SETTING_SCREEN, FRMT_BLEND_SCREEN},
                                  {CSS_SETTING_LIGHTEN, FRMT_BLEND_LIGHTEN}};
  unsigned k = style ? Key(style->mix_blend_mode, false) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(mix_mode, FRMT_BLEND_NORMAL);
  return int(Code(k, Modes, FRMT_BLEND_NORMAL));
}

int ELMT_LAYR::LayTransformable() const {
  unsigned k = style ? Key(style->transform_box, false) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(transform_box, FRMT_BOX_BORDER);
  return k == CSS_SETTING_CONTENT_BOX ? FRMT_BOX_CONTENT : k == CSS_SETTING_FILL_BOX ? FRMT_BOX_FILL : FRMT_BOX_BORDER;
}

int ELMT_LAYR::LayMorphResidence() const {
  static const KEYCODE Fills[] = {{CSS_SETTING_BACKWARDS, FRMT_FILL_BACKWARDS},
                                  {CSS_SETTING_FORWARDS, FRMT_FILL_FORWARDS},
                                  {CSS_SETTING_BOTH, FRMT_FILL_BOTH}};
  unsigned k = style ? Key(style->fill_mode, false) : 0;
  // Fill mode and play state are stored once per element, so inherit reads slot 0. That is the
  // slot LayMorphCategory reserves for keyframes; the other slots hold property transitions.
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(morphs[0].fill, 0);
  return int(Code(k, Fills, 0));
}

int ELMT_LAYR::LayMorphStatus() const {
  unsigned k = style ? Key(style->play_state, false) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(morphs[0].play, 0);
  return int(k == CSS_SETTING_RUNNING ? unsigned(FRMT_PLAY_RUNNING) : k == CSS_SETTING_PAUSED ? FRMT_PLAY_PAUSED : 0u);
}

int ELMT_LAYR::LayTextAlign(char16_t& character) const {
  static const KEYCODE Aligns[] = {
      {CSS_SETTING_LEFT, FRMT_TEXT_LEFT}, {CSS_SETTING_RIGHT, FRMT_TEXT_RIGHT}, {CSS_SETTING_CENTER, FRMT_TEXT_CENTER}};
  // Cleared first so that the caller gets a defined character on every path, including those where
  // the alignment is not by character.
  character = 0;
  unsigned k = style ? Key(style->text_align, true) : 0;
  if (k == CSS_SETTING_INHERIT) {
    if (!above) return 0;
    // Alignment and character are inherited together. Copying the code alone could give
    // FRMT_TEXT_CHARACTER with a character of 0.
    character = char16_t(above->align_char);
    return above->text_align;
  }
  // This code marks alignment on a character, which is kept in a field of its own beside the
  // keyword byte.
  if (k == STYL_ALIGN_CHARACTER) {
    character = char16_t(style->align_char);
    return FRMT_TEXT_CHARACTER;
  }
  return int(Code(k, Aligns, 0));
}

int ELMT_LAYR::LayTextTransform() const {
  static const KEYCODE Cases[] = {{CSS_SETTING_LOWERCASE, FRMT_CASE_LOWER},
                                  {CSS_SETTING_UPPERCASE, FRMT_CASE_UPPER},
                                  {CSS_SETTING_CAPITALIZE, FRMT_CASE_CAPITALIZE}};
  unsigned k = style ? Key(style->text_transform, true) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(text_transform, 0);
  return int(Code(k, Cases, 0));
}

int ELMT_LAYR::LayTextOverflow() const {
  unsigned k = style ? Key(style->text_overflow, false) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(text_overflow, 0);
  return k == CSS_SETTING_ELLIPSIS ? 1 : 0;
}

int ELMT_LAYR::LayWhiteSpace() const {
  static const KEYCODE Spaces[] = {{CSS_SETTING_NOWRAP, FRMT_SPACE_NOWRAP},
                                   {CSS_SETTING_PRE_LINE, FRMT_SPACE_PRE_LINE},
                                   {CSS_SETTING_PRE_WRAP, FRMT_SPACE_PRE_WRAP},
                                   {CSS_SETTING_PRE, FRMT_SPACE_PRE}};
  unsigned k = style ? Key(style->white_space, true) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(white_space, FRMT_SPACE_NORMAL);
  return int(Code(k, Spaces, FRMT_SPACE_NORMAL));
}

int ELMT_LAYR::LayCoverage() const {
  unsigned k = style ? Key(style->object_fit, false) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(coverage, FRMT_FIT_FILL);
  if (!k || k == CSS_SETTING_FILL) return FRMT_FIT_FILL;
  // An unlisted keyword gives no scaling here, unlike a missing one, which was answered with fill
  // just above. That is why the default is tested separately and not left to the last branch.
  return k == CSS_SETTING_CONTAIN ? FRMT_FIT_CONTAIN : k == CSS_SETTING_COVER ? FRMT_FIT_COVER : FRMT_FIT_NONE;
}

int ELMT_LAYR::LayTableModel() const {
  unsigned k = style ? Key(style->table_layout, false) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(table_model, 0);
  return k == CSS_SETTING_FIXED ? 1 : 0;
}

int ELMT_LAYR::LayCellType() const {
  unsigned k = style ? Key(style->border_collapse, false) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(cell_type, 0);
  // A given border_collapse settles the matter: 1 stands for separate borders, 0 for collapsed
  // ones. The attribute tests below apply only when it is absent.
  if (k) return k == CSS_SETTING_SEPARATE ? 1 : 0;
  // A box made a table by its display starts with separate borders.
  if (element->tag != HTML_TAG_TABLE) return 1;
  // The order matters: a nonzero extra gives collapsed borders whatever valign, across or the
  // spacing hold. Without it, one of those three is enough for separate borders, and a table with
  // none of them is collapsed.
  if (element->extra) return 0;
  if (element->valign && element->valign != HTML_SETTING_VOID) return 1;
  if (element->across > 0) return 1;
  // The test of style is still needed, since a key of 0 may also mean that there is no record.
  // Spacing in one direction is enough.
  return style && (style->spacing[0] || style->spacing[1]) ? 1 : 0;
}

int ELMT_LAYR::LayCaptionSide() const {
  static const KEYCODE Sides[] = {{CSS_SETTING_LEFT, FRMT_CAPTION_LEFT},
                                  {CSS_SETTING_RIGHT, FRMT_CAPTION_RIGHT},
                                  {CSS_SETTING_BOTTOM, FRMT_CAPTION_BOTTOM}};
  // HTML keywords differ from the CSS ones in Sides, hence two tables. Top is missing from both
  // because it is the fallback.
  static const KEYCODE Aligns[] = {{HTML_SETTING_BOTTOM, FRMT_CAPTION_BOTTOM},
                                   {HTML_SETTING_LEFT, FRMT_CAPTION_LEFT},
                                   {HTML_SETTING_RIGHT, FRMT_CAPTION_RIGHT}};
  unsigned k = style ? Key(style->caption_side, true) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(caption_side, FRMT_CAPTION_TOP);
  if (k) return int(Code(k, Sides, FRMT_CAPTION_TOP));
  return element->tag == HTML_TAG_CAPTION ? int(Code(element->mode, Aligns, FRMT_CAPTION_TOP))
                                          : int(FRMT_CAPTION_TOP);
}

int ELMT_LAYR::LayEmptyCells() const {
  unsigned k = style ? Key(style->empty_cells, true) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(empty_cells, 1);
  return k == CSS_SETTING_HIDE ? 0 : 1;
}

int ELMT_LAYR::LayBulletType() const {
  unsigned k = style ? Key(style->ordered_marker, true) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(bullet_type, FRMT_MARKER_DISC);
  // Not given and not recognised have different answers here, decimal and disc, so the first has
  // to be caught before the lookup.
  if (!k) return FRMT_MARKER_DECIMAL;
  return int(Code(k, Markers, FRMT_MARKER_DISC));
}

int ELMT_LAYR::LayBulletForm() const {
  unsigned k = style ? Key(style->unordered_marker, true) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(bullet_form, FRMT_MARKER_DISC);
  if (k) return int(Code(k, Markers, FRMT_MARKER_DISC));
  // The summary marker has its own code and applies only when no marker keyword was given, so a
  // style of none still removes it.
  if (element->elementFlags & HTML_ELMT_SUMMARY) return FRMT_MARKER_SUMMARY;
  // A list nested in a list item whose marker is a disc takes squares.
  HTML_ELMT* grand = parent ? parent->LayStemElement() : nullptr;
  // Makes nested markers alternate. An item of the outermost list gets a disc; an item one list
  // deeper finds that disc on its grandparent and takes a square; an item a further level down
  // finds the square and gets a disc again. The grandparent's format must be complete before this
  // runs.
  if (parent && parent->layoutWord & HTML_LAYOUT_LIST && grand && grand->layoutWord & HTML_LAYOUT_LIST_ITEM &&
      grand->format->bullet_form == FRMT_MARKER_DISC)
    return FRMT_MARKER_SQUARE;
  return FRMT_MARKER_DISC;
}

int ELMT_LAYR::LayBulletSide() const {
  unsigned k = style ? Key(style->list_style_position, true) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(bullet_side, 1);
  if (k) return k == CSS_SETTING_INSIDE ? 0 : 1;
  // 0 is inside and 1 is outside. A summary defaults to inside, so its marker takes part in its
  // line of text.
  return element->elementFlags & HTML_ELMT_SUMMARY ? 0 : 1;
}

int ELMT_LAYR::LayFlexDirection() const {
  // Row is 0 through the fallback. Bit 0 marks a column and bit 1 a reversal, so column-reverse is
  // 1 + 2 = 3.
  static const KEYCODE Directions[] = {{CSS_SETTING_COLUMN, 1}, {CSS_SETTING_ROW_REVERSE, 2}, {CSS_SETTING_COLUMN_REVERSE, 3}};
  unsigned k = style ? Key(style->flex_direction, false) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(flex_direction, 0);
  return int(Code(k, Directions, 0));
}

int ELMT_LAYR::LayFlexWrap() const {
  unsigned k = style ? Key(style->flex_wrap, false) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(flex_wrap, 0);
  return k == CSS_SETTING_WRAP ? 1 : 0;
}

int ELMT_LAYR::LayFlexJustify() const {
  // Space keywords make sense here because the property distributes free room among several items.
  // Baseline is not admitted and becomes start.
  return Alignment(style ? Key(style->justify_content, false) : 0, WithSpaces, FRMT_ALIGN_NORMAL, above,
                   &ELMT_FRMT::flex_justify);
}
int ELMT_LAYR::LayCommonJustify() const {
  return Alignment(style ? Key(style->justify_items, false) : 0, 0, FRMT_ALIGN_NORMAL, above,
                   &ELMT_FRMT::common_justify);
}
// An item's own alignment given as auto takes its container's, as one
// given not at all does.
int ELMT_LAYR::LaySpecialJustify() const {
  unsigned key = style ? Key(style->justify_self, false) : 0;
  return Alignment(key == CSS_SETTING_AUTO ? 0 : key, 0, FRMT_ALIGN_UNSET, above, &ELMT_FRMT::special_justify);
}
int ELMT_LAYR::LayFlexAlign() const {
  return Alignment(style ? Key(style->align_content, false) : 0, WithSpaces, FRMT_ALIGN_NORMAL, above,
                   &ELMT_FRMT::flex_align);
}
int ELMT_LAYR::LayCommonAlign() const {
  // Baseline is admitted for align_items and align_self, but the space keywords are not, so
  // space-between here becomes start.
  return Alignment(style ? Key(style->align_items, false) : 0, WithBaseline, FRMT_ALIGN_NORMAL, above,
                   &ELMT_FRMT::common_align);
}
int ELMT_LAYR::LaySpecialAlign() const {
  unsigned key = style ? Key(style->align_self, false) : 0;
  return Alignment(key == CSS_SETTING_AUTO ? 0 : key, WithBaseline, FRMT_ALIGN_UNSET, above, &ELMT_FRMT::special_align);
}

int ELMT_LAYR::LayGridFlow() const {
  unsigned k = style ? Key(style->grid_auto_flow, false) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(grid_flow, 0);
  return k == CSS_SETTING_COLUMN ? 1 : 0;
}

int ELMT_LAYR::LayWidgetShape() const {
  unsigned k = style ? Key(style->appearance, false) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(widget_shape, 1);
  return k == CSS_SETTING_NONE ? 0 : 1;
}

int ELMT_LAYR::LayBoxModel() const {
  unsigned k = style ? Key(style->box_sizing, false) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(box_model, 0);
  return k == CSS_SETTING_BORDER_BOX ? 1 : 0;
}

int ELMT_LAYR::LayCursor() const {
  // Several keywords share a code: hand goes with move, and not-allowed with wait. The mapping
  // cannot be reversed to recover the keyword.
  static const KEYCODE Cursors[] = {
      {CSS_SETTING_HAND, FRMT_CURSOR_MOVE},        {CSS_SETTING_MOVE, FRMT_CURSOR_MOVE},
      {CSS_SETTING_NOT_ALLOWED, FRMT_CURSOR_WAIT}, {CSS_SETTING_WAIT, FRMT_CURSOR_WAIT},
      {CSS_SETTING_POINTER, FRMT_CURSOR_POINTER},  {CSS_SETTING_SIZE, FRMT_CURSOR_SIZE},
      {CSS_SETTING_TEXT, FRMT_CURSOR_TEXT}};
  unsigned k = style ? Key(style->cursor, true) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(cursor, FRMT_CURSOR_DEFAULT);
  return int(Code(k, Cursors, FRMT_CURSOR_DEFAULT));
}

int ELMT_LAYR::LayPointing() const {
  unsigned k = style ? Key(style->pointer_events, true) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(pointing, 1);
  return k == CSS_SETTING_NONE ? 0 : 1;
}

int ELMT_LAYR::LayFontSlant() const {
  unsigned k = style ? Key(style->font_style, true) : 0;
  if (k == CSS_SETTING_INHERIT) {
    // The face word also carries the weight, so the slant bits have to be masked out. An empty
    // slant, like a missing parent, is reported as STYL_FACE_NORMAL and not as 0.
    unsigned slant = above ? above->font.style & STYL_FACE_SLANT_MASK : 0;
    return int(slant ? slant : STYL_FACE_NORMAL);
  }
  return k == CSS_SETTING_ITALIC ? STYL_FACE_ITALIC : k == CSS_SETTING_OBLIQUE ? STYL_FACE_OBLIQUE : STYL_FACE_NORMAL;
}

int ELMT_LAYR::LayFontVariant() const {
  unsigned k = style ? Key(style->font_variant, true) : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(small_caps, 0);
  return k == CSS_SETTING_SMALL_CAPS ? 1 : 0;
}

// ---- value accessors

int32_t ELMT_LAYR::LayPlane() const {
  uint32_t w = style ? style->z_index : 0;
  if (STYL::LayType(w) == CSS_TYPE_INTEGER) return int32_t(STYL::LayValue(w));
  // Inherit without a parent drops through to the automatic plane, as do words of other types.
  if (STYL::LayType(w) == CSS_TYPE_INHERIT && above) return above->plane;
  return FRMT_PLANE_AUTO;
}

int ELMT_LAYR::LayOpacity() const {
  uint32_t w = style ? style->opacity : 0;
  // Widened to 64 bits so that multiplying by 255 cannot overflow before Clamp brings the result
  // into range.
  int64_t v = STYL::LayQuantity(w);
  switch (STYL::LayType(w)) {
    // A whole number needs no scaling: 1 gives 255, and 2 gives 510, which is cut to 255.
    case CSS_TYPE_INTEGER: return Clamp(255 * v, 0, 255);
    // A fractional number is held in hundredths, so 0.5 is stored as 50 and gives 12750 / 100 =
    // 127 after integer division.
    case CSS_TYPE_NUMBER: return Clamp(255 * v / 100, 0, 255);
    case CSS_TYPE_INHERIT: return INHERIT_OR(opacity, 255);
    default: return 255;
  }
}

int ELMT_LAYR::LayAffine() const {
  unsigned flags = style ? style->transform_flags : 0;
  // Compared as a whole value and not as a bit: 0x80 by itself means inherit, and other values are
  // returned as flags.
  if (flags == 0x80) return INHERIT_OR(affine, 0);
  return int(flags);
}

int ELMT_LAYR::LayAspectRatio() const {
  uint32_t w = style ? style->aspect_ratio : 0;
  if (STYL::LayType(w) == CSS_TYPE_NUMBER) return STYL::LayQuantity(w);
  if (STYL::LayType(w) == CSS_TYPE_INHERIT) return INHERIT_OR(aspect_ratio, 0);
  return 0;
}

int ELMT_LAYR::LayFlexGrow() const {
  unsigned n = style ? style->flex_grow : 0;
  if (n == STYL_FLEX_INHERIT) return INHERIT_OR(flex_grow, 0);
  // The factor is stored one higher so that 0 can mean not given: a stored 3 is a grow of 2, and a
  // stored 1 is an explicit 0.
  return n ? int(n) - 1 : 0;
}

int ELMT_LAYR::LayFlexShrink() const {
  unsigned n = style ? style->flex_shrink : 0;
  if (n == STYL_FLEX_INHERIT) return INHERIT_OR(flex_shrink, 1);
  // Here the offset changes the result: a stored 1 is an explicit shrink of 0, whereas a stored 0
  // means not given and yields the default of 1.
  return n ? int(n) - 1 : 1;
}

int ELMT_LAYR::LayFlexRange() const {
  unsigned n = style ? style->order : 0;
  // A given order is returned just as stored, with no offset removed, and a missing one answers
  // STYL_ORDER_BIAS. Results can be compared with each other, but callers must not read them as
  // the plain CSS number.
  return n ? int(n) : int(STYL_ORDER_BIAS);
}

int ELMT_LAYR::LayMorphRepeat() const {
  unsigned n = style ? style->iteration_count : 0;
  // Tested before the subtraction, which would otherwise turn the infinite marker into an ordinary
  // count. For the rest, a stored 4 means 3 runs, a stored 1 means 0 and a missing count means 1.
  if (n == FRMT_REPEAT_INFINITE) return FRMT_REPEAT_INFINITE;
  return n ? int(n) - 1 : 1;
}

int ELMT_LAYR::LayMorphCategory(int i) const {
  if (i < 0 || i >= int(FRMT_MORPH_SLOTS)) return 0;
  uint32_t w = style ? style->morph_property[i] : 0;
  unsigned type = STYL::LayType(w);
  if (type == CSS_TYPE_INHERIT) return INHERIT_OR(morphs[i].property, 0);
  // Slot 0 accepts only a keyframes reference and the later slots only a property, so a word of
  // the other type counts as nothing. The result is cut to its low 16 bits.
  if (type == (i ? CSS_TYPE_PROPERTY : CSS_TYPE_KEYFRAMES)) return int(STYL::LayValue(w) & 0xFFFF);
  return 0;
}

int ELMT_LAYR::LayMorphFunction(int i) const {
  static const KEYCODE Timings[] = {{CSS_SETTING_EASE_IN, FRMT_TIMING_EASE_IN},
                                    {CSS_SETTING_EASE_IN_OUT, FRMT_TIMING_EASE_IN_OUT},
                                    {CSS_SETTING_EASE_OUT, FRMT_TIMING_EASE_OUT},
                                    {CSS_SETTING_LINEAR, FRMT_TIMING_LINEAR}};
  if (i < 0 || i >= int(FRMT_MORPH_SLOTS)) return FRMT_TIMING_EASE;
  // These bytes do not pass through Key. Initial and unset therefore miss the table and end at
  // ease, the same as a missing timing.
  unsigned k = style ? style->morph_timing[i] : 0;
  if (k == CSS_SETTING_INHERIT) return INHERIT_OR(morphs[i].timing, FRMT_TIMING_EASE);
  return int(Code(k, Timings, FRMT_TIMING_EASE));
}

int ELMT_LAYR::LayMorphDuration(int i) const {
  if (i < 0 || i >= int(FRMT_MORPH_SLOTS)) return 0;
  uint32_t w = style ? style->morph_duration[i] : 0;
  // Only a word typed as a time counts; a bare number gives 0.
  if (STYL::LayType(w) == CSS_TYPE_TIME) return STYL::LayQuantity(w);
  if (STYL::LayType(w) == CSS_TYPE_INHERIT) return INHERIT_OR(morphs[i].duration, 0);
  return 0;
}

int ELMT_LAYR::LayMorphDelay(int i) const {
  if (i < 0 || i >= int(FRMT_MORPH_SLOTS)) return 0;
  uint32_t w = style ? style->morph_delay[i] : 0;
  if (STYL::LayType(w) == CSS_TYPE_TIME) return STYL::LayQuantity(w);
  if (STYL::LayType(w) == CSS_TYPE_INHERIT) return INHERIT_OR(morphs[i].delay, 0);
  return 0;
}

int ELMT_LAYR::LayTextDecoration(unsigned position, unsigned junction) const {
  if (!style) return 0;
  // The low four bits are the element's own lines, the bits above them the lines drawn by
  // ancestors.
  unsigned own = style->text_decoration & 0x0F;
  // For these boxes an ancestor's lines stop at the edge, so just their own are returned. Position
  // and junction are the codes already worked out for this element, so both must be settled first.
  if (position & 1 || junction == FRMT_DISPLAY_INLINE_BLOCK || junction == FRMT_DISPLAY_INLINE_TABLE ||
      junction == FRMT_DISPLAY_INLINE_FLEX || junction == FRMT_DISPLAY_INLINE_GRID)
    return int(own);
  // The lines from outside come from the parent's format, where a
  // positioned ancestor has already dropped them; the stored record is
  // shared and is never written here.
  unsigned outside = parent && parent->style ? above->text_decoration : style->text_decoration >> 4;
  return int(own | outside);
}

int ELMT_LAYR::LayFontWeight() const {
  uint32_t w = style ? style->font_weight : 0;
  // The weight bits of the parent's face are used directly as a class from 1 to 9; 0 stands for no
  // parent or no weight recorded.
  int parentClass = above && above->font.style & STYL_FACE_WEIGHT_MASK ? int(above->font.style & STYL_FACE_WEIGHT_MASK) : 0;
  switch (STYL::LayType(w)) {
    // Rounds a CSS weight to the nearest hundred, as a class: 400 gives 4050 / 900 = 4, and 650
    // gives 6300 / 900 = 7. The clamp lifts 0 to class 1 and brings 1000, which works out as 10,
    // down to 9.
    case CSS_TYPE_INTEGER: return Clamp((9 * int64_t(STYL::LayQuantity(w)) + 450) / 900, 1, 9);
    case CSS_TYPE_INHERIT: return parentClass ? parentClass : 4;
    case CSS_TYPE_KEYWORD:
      switch (STYL::LayCode(w)) {
        case CSS_SETTING_BOLD: return 7;
        // Bolder and lighter move two classes from the parent and stop at the ends: 4 becomes 6,
        // and 8 becomes 9 instead of 10. Without a parent class both give 4.
        case CSS_SETTING_BOLDER: return parentClass ? (parentClass + 2 > 9 ? 9 : parentClass + 2) : 4;
        case CSS_SETTING_LIGHTER: return parentClass ? (parentClass - 2 < 1 ? 1 : parentClass - 2) : 4;
        default: return 4;
      }
    default: return 4;
  }
}

// ---- colours

namespace {

// A stored colour: 0 not set, 2 currentColor, 3 inherit, a colour above
// 0xFFFFFF, other small values transparent.
enum COLOR_USE { NotSet, Current, Inherit, Given };

COLOR_USE UseOf(uint32_t c, uint32_t& out) {
  // Set on every path, so a small value that is neither a marker nor a colour comes back as Given
  // with 0, which callers pass on as transparent.
  out = 0;
  if (c == CSS_COLOR_NONE) return NotSet;
  if (c == CSS_COLOR_CURRENT) return Current;
  if (c == CSS_COLOR_INHERIT) return Inherit;
  if (IsColor(c)) out = c;
  return Given;
}

}  // namespace

uint32_t ELMT_LAYR::LayForeground() const {
  uint32_t c;
  switch (UseOf(style ? style->color : 0, c)) {
    case NotSet: return FRMT_DEFAULT_COLOR;
    // On the colour property itself currentColor cannot refer to the element's own colour, which
    // is being worked out here, so it takes the parent's as inherit does.
    case Current:
    case Inherit: return above ? above->color : 0;
    default: return c;
  }
}

uint32_t ELMT_LAYR::LayBorderColor(uint32_t fg, int side) const {
  uint32_t c;
  // The mask keeps the index within the four sides. Not set and currentColor both end at fg, so
  // the caller must have the foreground ready before asking.
  switch (UseOf(style ? style->border_color[side & 3] : 0, c)) {
    case Inherit: return above ? above->border_color[side & 3] : 0;
    case Given: return c;
    default: return fg;
  }
}

uint32_t ELMT_LAYR::LayShadowColor(uint32_t fg) const {
  uint32_t c;
  switch (UseOf(style ? style->shadow_color : 0, c)) {
    case Inherit: return above ? above->shadow_color : 0;
    case Given: return c;
    default: return fg;
  }
}

uint32_t ELMT_LAYR::LayOutlineColor(uint32_t fg, unsigned outlineStyle) const {
  uint32_t c;
  switch (UseOf(style ? style->outline_color : 0, c)) {
    // The special ring colour applies only to an automatic outline with no colour given. An
    // explicit currentColor still yields fg, even when the style is auto.
    case NotSet: return outlineStyle == FRMT_OUTLINE_AUTO ? FRMT_OUTLINE_AUTO_COLOR : fg;
    case Inherit: return above ? above->outline_color : 0;
    case Given: return c;
    default: return fg;
  }
}

uint32_t ELMT_LAYR::LayBackground(uint32_t fg) const {
  uint32_t c;
  switch (UseOf(style ? style->background_color : 0, c)) {
    case Current: return fg;
    case Inherit: return above ? above->background_color : 0;
    case Given: return c;
    default: break;
  }
  const WDGT* w = element->widget;
  // Reached when no background was given. Without a widget the element's own ground serves as the
  // default.
  if (!w) return element->ground;
  // An icon has no ground, and a border style or colour on side 0 drops the widget's default
  // ground as well. The other three sides are not consulted.
  if (w->kind == WdgtIcon || (style && (style->border_style[0] || style->border_color[0]))) return 0;
  // The opaque bits are added so that a black ground does not come out as 0, which would read as
  // no background.
  return uint32_t(w->groundColour) | CSS_COLOR_OPAQUE;
}

uint32_t ELMT_LAYR::LayAccentColor(uint32_t fg) const {
  uint32_t c;
  switch (UseOf(style ? style->fill_color : 0, c)) {
    // Unlike the stroke colour, a missing accent gives 0 instead of fg, so users can tell that
    // none was chosen.
    case NotSet: return 0;
    case Inherit: return above ? above->accent_color : 0;
    case Given: return c;
    default: return fg;
  }
}

uint32_t ELMT_LAYR::LayStrokeColor(uint32_t fg) const {
  uint32_t c;
  switch (UseOf(style ? style->stroke_color : 0, c)) {
    case Inherit: return above ? above->stroke_color : 0;
    case Given: return c;
    default: return fg;
  }
}

uint32_t ELMT_LAYR::LayOverground() const {
  // Starts at the element itself and reads finished format records, so backgrounds must already be
  // stored there and on the ancestors. A colour of 0 is looked through; the first nonzero one ends
  // the climb, even if it is partly transparent.
  for (HTML_ELMT* e = element; e; e = e->LayStemElement())
    if (e->format->background_color) return e->format->background_color;
  return pageBackground | CSS_COLOR_OPAQUE;
}

// ---- images

const GRAD* ELMT_LAYR::LayGradient(const STYL_MNGR* manager) const {
  uint32_t w = style ? style->background_gradient : 0;
  // Needs no manager, since the parent's gradient is already resolved. The parent's backdrop must
  // exist by then.
  if (STYL::LayType(w) == CSS_TYPE_INHERIT) return above ? above->backdrop->gradient : nullptr;
  if (STYL::LayType(w) == CSS_TYPE_GRADIENT && manager) return manager->LayGradient(STYL::LayValue(w));
  return nullptr;
}

// The caller works out the inherited document beforehand, so one routine serves masks, bullets and
// posters. A reference without a manager gives null, while inherit still works.
DCMT* ELMT_LAYR::FindDocument(const STYL_MNGR* manager, uint32_t w, DCMT* inherited) const {
  if (STYL::LayType(w) == CSS_TYPE_INHERIT) return inherited;
  if (STYL::LayType(w) == CSS_TYPE_DOCUMENT && manager) return manager->FindDocument(STYL::LayValue(w));
  return nullptr;
}

DCMT* ELMT_LAYR::LaySifter(const STYL_MNGR* manager) const {
  return FindDocument(manager, style ? style->mask_image : 0, above ? above->backdrop->sifter : nullptr);
}

DCMT* ELMT_LAYR::LayBullet(const STYL_MNGR* manager) const {
  return FindDocument(manager, style ? style->list_style_image : 0, above ? above->backdrop->bullet : nullptr);
}

// On success owner is the element that supplied the picture, which may be an ancestor if climb is
// set; otherwise it becomes null. Layering is written only when a styled background image is
// found, so the caller has to initialise it.
DCMT* ELMT_LAYR::LayPoster(const STYL_MNGR* manager, HTML_ELMT*& owner, unsigned char& layering, int climb) const {
  int size[4];
  for (HTML_ELMT* e = element; e; e = climb ? e->LayStemElement() : nullptr) {
    // A fresh layer for each step, so that inherit on an ancestor refers to that ancestor's own
    // parent and not to the starting element's.
    ELMT_LAYR at(e);
    // The first element with a background image word ends the search, even when the word resolves
    // to null. Owner is then set although the result is null.
    if (at.style && at.style->background_image) {
      owner = e;
      layering = at.style->background_layering;
      return at.FindDocument(manager, at.style->background_image, at.above ? at.above->backdrop->poster : nullptr);
    }
    // A replaced element's document is its content, not a background.
    if (e->document && !(e->elementFlags & HTML_ELMT_REPLACED) && manager && manager->InspectPicture(e->document, size)) {
      owner = e;
      return e->document;
    }
  }
  owner = nullptr;
  return nullptr;
}

// ---- percentages

namespace {
// A formula counts as relative without being examined, because it may contain a percentage.
bool Relative(uint32_t w) { return STYL::LayType(w) == CSS_TYPE_PERCENT || STYL::LayType(w) == CSS_TYPE_FORMULA; }
int Ratio(uint32_t styled, int attribute) {
  if (STYL::IsPercent(styled)) return STYL::LayQuantity(styled);
  // An attribute length keeps its unit in the top byte and its number in the low 24 bits. The cast
  // to unsigned comes before the shift so that a high unit byte is not sign-extended, which would
  // break the comparison.
  if (unsigned(attribute) >> 24 == HTML_UNIT_PERCENT) return int(unsigned(attribute) & 0xFFFFFF);
  return 0;
}
}  // namespace

int ELMT_LAYR::HasPercentualX() const {
  return style && (Relative(style->left) || Relative(style->right) || Relative(style->width));
}

int ELMT_LAYR::HasRelativeWidthLengths() const {
  // The width attribute is tested before the null check on style, since it counts for an element
  // without a style record too.
  if (unsigned(element->width) >> 24 == HTML_UNIT_PERCENT) return 1;
  if (!style) return 0;
  if (HasPercentualX() || Relative(style->min_width) || Relative(style->max_width)) return 1;
  // Top and bottom are included because CSS resolves percentage margins and padding against the
  // containing block's width on all four sides. For the same reason HasPercentualY does not look
  // at them.
  for (int side = 0; side < 4; ++side)
    if (Relative(style->margin[side]) || Relative(style->padding[side])) return 1;
  return 0;
}

int ELMT_LAYR::HasPercentualY() const {
  return style && (Relative(style->top) || Relative(style->bottom) || Relative(style->height));
}

// Without a style record a 0 word is passed, which leaves the width attribute to supply the
// percentage.
int ELMT_LAYR::LayCellWidthRatio() const { return Ratio(style ? style->width : 0, element->width); }

int ELMT_LAYR::LayCellHeightRatio() const { return Ratio(style ? style->height : 0, element->height); }
