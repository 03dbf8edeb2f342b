// The computed record: its storage, and writing one declaration into the
// field that holds its property.
#include "style/ComputedStyle.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "html/HtmlElement.h"
#include "html/StyleRegistry.h"
#include "style/Categories.h"
#include "style/StyleManager.h"
#include "widgets/Globals.h"

// The program's setting wins while there is a program; without one the fallback flag decides.
bool STYL::UnderlinesLinks() { return program ? program->underlineLinks != 0 : underlineLinks; }

STYL::STYL() {
  // Bytewise comparison reads the padding too.
  memset(static_cast<void*>(this), 0, sizeof(STYL));
}

// The default constructor has to run first: assignment reads this record's own entries and
// entrySize, which must be null and 0 by then.
STYL::STYL(const STYL& other) : STYL() { *this = other; }

// Copies the plain fields as bytes and the entry list element by element into this record's own
// buffer, which is reused when large enough.
STYL& STYL::operator=(const STYL& other) {
  if (this == &other) return *this;
  // The list buffer belongs to one record. Taking over the other's pointer would make both
  // destructors free the same block, so this record's pointer and capacity are put back after the
  // byte copy.
  RULE::DCLR* keep = entries;
  uint32_t keepSize = entrySize;
  memcpy(static_cast<void*>(this), &other, offsetof(STYL, entries));
  entries = keep;
  entrySize = keepSize;
  // The count drops to 0 before realloc can fail, so an early return leaves a valid record with
  // the old buffer still owned and no entries in it.
  entryCount = 0;
  if (other.entryCount > entrySize) {
    auto* p = static_cast<RULE::DCLR*>(realloc(entries, other.entryCount * sizeof(RULE::DCLR)));
    if (!p) return *this;  // the list stays empty rather than half copied
    entries = p;
    entrySize = other.entryCount;
  }
  // With no entries either pointer may be null, so memcpy is left out.
  if (other.entryCount) memcpy(entries, other.entries, other.entryCount * sizeof(RULE::DCLR));
  entryCount = other.entryCount;
  return *this;
}

STYL::~STYL() { free(entries); }

// Leaves the record as the constructor does, with entries null, so it can be filled again or
// destroyed without freeing the block twice.
void STYL::Reset() {
  free(entries);
  memset(static_cast<void*>(this), 0, sizeof(STYL));
}

// The value fields are compared as raw bytes, which works because the constructor and Reset zero
// the padding. Entries are compared member by member and in order: the same entries in another
// order make the records unequal.
bool STYL::Equals(const STYL& other) const {
  if (memcmp(this, &other, ValueBytes()) || entryCount != other.entryCount) return false;
  for (uint32_t i = 0; i < entryCount; ++i) {
    const RULE::DCLR &a = entries[i], &b = other.entries[i];
    if (a.target != b.target || a.flags != b.flags || a.type != b.type || a.value != b.value) return false;
  }
  return true;
}

// Capacity runs 8, 16, 32 and so on. The result of realloc goes to p first, because on failure the
// old block is still valid and must stay reachable through entries.
int STYL::Grow() {
  uint32_t grown = entrySize < 8 ? 8 : entrySize * 2;
  auto* p = static_cast<RULE::DCLR*>(realloc(entries, grown * sizeof(RULE::DCLR)));
  if (!p) return 0;
  entries = p;
  entrySize = grown;
  return 1;
}

// Returns 0 with the list unchanged when there is no memory for another entry.
int STYL::AppendEntry(const RULE::DCLR& declaration) {
  if (entryCount >= entrySize && !Grow()) return 0;
  entries[entryCount++] = declaration;
  return 1;
}

// The mask takes off the position bits of target, so an entry at whatever position in the
// property's list counts.
bool STYL::HoldsEntries(unsigned property) const {
  for (uint32_t i = 0; i < entryCount; ++i)
    if ((entries[i].target & CSS_TARGET_PROPERTY_MASK) == property) return true;
  return false;
}

// Closes the gaps in place: kept never passes i, so no entry is overwritten before it has been
// read. The order of the remaining entries and the buffer's capacity stay.
void STYL::RemoveEntries(unsigned property) {
  uint32_t kept = 0;
  for (uint32_t i = 0; i < entryCount; ++i)
    if ((entries[i].target & CSS_TARGET_PROPERTY_MASK) != property) entries[kept++] = entries[i];
  entryCount = kept;
}

namespace {

// Relative metric types and references are resolved against the parent at
// layout time, so an inherited word carries the inherit marker instead.
bool IsParentRelative(uint32_t word) {
  // The range test relies on the type codes from CSS_TYPE_EM to CSS_TYPE_FORMULA standing
  // together; a new type placed between them would count as relative to the parent.
  unsigned type = STYL::LayType(word);
  return (type >= CSS_TYPE_EM && type <= CSS_TYPE_FORMULA) || type == CSS_TYPE_PHANTOM;
}

}  // namespace

// The record's layout decides what is inherited: fields declared before z_index are copied, and
// those from z_index on keep what they hold. Moving a field across z_index changes whether it
// inherits.
void STYL::Inherit(const STYL& parent) {
  memcpy(static_cast<void*>(this), &parent, offsetof(STYL, z_index));
  // Copying the word itself would apply it twice. With a 10 pixel grandparent, a parent of 2em is
  // 20 pixels; a child holding 2em as well would come out at 40 instead of 20.
  for (uint32_t* word : {&font_weight, &font_size, &line_height, &letter_spacing, &word_spacing, &text_indent})
    if (IsParentRelative(*word)) *word = STYL_INHERIT_WORD;
}

namespace {

// Several keywords may share a genre; a keyword that names none gives 0, which clears the genre
// field in AcquireSetting.
unsigned GenreOf(int32_t keyword) {
  switch (keyword) {
    case CSS_SETTING_SERIF: return STYL_GENRE_SERIF;
    case CSS_SETTING_SANS:
    case CSS_SETTING_SANS_SERIF: return STYL_GENRE_SANS;
    case CSS_SETTING_FIXED:
    case CSS_SETTING_MONOSPACE: return STYL_GENRE_FIXED;
    case CSS_SETTING_CURSIVE:
    case CSS_SETTING_OBLIQUE: return STYL_GENRE_CURSIVE;
    case CSS_SETTING_FANTASY: return STYL_GENRE_FANTASY;
    default: return 0;
  }
}

// An integer already holds line bits and is masked to the three known ones, so that no stray bit
// reaches the other half of text_decoration. A keyword such as none gives 0, which removes the
// element's own lines.
unsigned LinesOf(const RULE::DCLR& d) {
  if (d.type == CSS_TYPE_INTEGER) return unsigned(d.value) & (STYL_LINE_UNDER | STYL_LINE_THROUGH | STYL_LINE_OVER);
  if (d.type != CSS_TYPE_KEYWORD) return 0;
  switch (d.value) {
    case CSS_SETTING_UNDERLINE: return STYL_LINE_UNDER;
    case CSS_SETTING_LINE_THROUGH: return STYL_LINE_THROUGH;
    case CSS_SETTING_OVERLINE: return STYL_LINE_OVER;
    default: return 0;
  }
}

// A CSS_TYPE_NUMBER value counts hundredths: 0.5 arrives as 50 and gives 50 * 255 / 100 = 127. An
// integer 1 gives 255, and types other than these two give full opacity.
uint8_t OpacityByte(const RULE::DCLR& d) {
  if (d.type == CSS_TYPE_NUMBER) return uint8_t(d.value * 255 / 100);
  if (d.type == CSS_TYPE_INTEGER) return uint8_t(d.value * 255);
  return 255;
}

// Stores one item of a counter list in the element's slots, not in the style record. The items
// must come in order of position, because counterLast carries the slot of the last name from one
// call to the next. For "a 2 b", the first call gives a slot to a, the second writes 2 there and
// the third gives b a slot. Returns 0 only when there is no element.
int CounterSetting(const RULE::DCLR& d, unsigned property, unsigned position, HTML_ELMT* element) {
  if (!element) return 0;
  // The first item of a list drops the names this property set before. Slots of the other counter
  // property stay, as both share the array.
  if (position == 0) {
    for (unsigned k = 0; k < STYL_COUNTER_SLOTS; ++k)
      if (element->counterProperties[k] == property) element->counterNames[k] = 0;
    element->counterLast = -1;
  }
  // A number after a name is that name's amount or start value (a zero
  // may come as a length).
  if (d.type == CSS_TYPE_INTEGER || d.type == CSS_TYPE_NUMBER || (d.type == CSS_TYPE_PIXELS && d.value == 0)) {
    int k = element->counterLast;
    if (k >= 0 && element->counterProperties[k] == property && element->counterNames[k]) {
      // Integers are taken as they are, while numbers count hundredths, so 200 gives 2. The bit in
      // counterGiven records that the amount was written out.
      element->counterValues[k] = d.type == CSS_TYPE_INTEGER ? int(d.value) : int(d.value / 100);
      element->counterGiven = uint8_t(element->counterGiven | 1u << k);
    }
    // Forgetting the slot makes a second number in a row have no effect.
    element->counterLast = -1;
    return 1;
  }
  element->counterLast = -1;
  // Items that are not names, such as a keyword, use up their position without taking a slot. At
  // position 0 the earlier names are already gone by now.
  if (d.type != CSS_TYPE_NAME) return 1;
  // A name the other property also lists takes a slot of its own: an
  // element may reset a counter and add to it.
  for (unsigned k = 0; k < STYL_COUNTER_SLOTS; ++k)
    if (!element->counterNames[k] ||
        (element->counterNames[k] == unsigned(d.value) && element->counterProperties[k] == property)) {
      // A name of 0 marks a free slot. A name listed twice for the same property comes back to its
      // slot, and clearing its bit makes the amount count as not given until a number follows.
      element->counterNames[k] = uint16_t(d.value);
      element->counterProperties[k] = uint8_t(property);
      element->counterGiven = uint8_t(element->counterGiven & ~(1u << k));
      element->counterLast = int8_t(k);
      return 1;
    }
  return 1;  // a fifth name is dropped
}

// Sizes, their limits, paddings, border and outline widths, font sizes and
// line heights have no negative values: such a declaration is dropped, and
// the value before it stays.
bool NegativeWhereNone(unsigned property, const RULE::DCLR& d) {
  switch (property) {
    case CSS_CATEGORY_PADDING_LEFT:
    case CSS_CATEGORY_PADDING_TOP:
    case CSS_CATEGORY_PADDING_RIGHT:
    case CSS_CATEGORY_PADDING_BOTTOM:
    case CSS_CATEGORY_BORDER_LEFT_WIDTH:
    case CSS_CATEGORY_BORDER_TOP_WIDTH:
    case CSS_CATEGORY_BORDER_RIGHT_WIDTH:
    case CSS_CATEGORY_BORDER_BOTTOM_WIDTH:
    case CSS_CATEGORY_OUTLINE_WIDTH:
    case CSS_CATEGORY_WIDTH:
    case CSS_CATEGORY_MIN_WIDTH:
    case CSS_CATEGORY_MAX_WIDTH:
    case CSS_CATEGORY_HEIGHT:
    case CSS_CATEGORY_MIN_HEIGHT:
    case CSS_CATEGORY_MAX_HEIGHT:
    case CSS_CATEGORY_FONT_SIZE:
    case CSS_CATEGORY_LINE_HEIGHT:
      // Only the numeric types, which stand together from CSS_TYPE_INTEGER to CSS_TYPE_PERCENT,
      // are tested; the value of a keyword or another type is no size. Properties that may go
      // below zero, such as margins and offsets, are not in the list above.
      return d.type >= CSS_TYPE_INTEGER && d.type <= CSS_TYPE_PERCENT && d.value < 0;
    default: return false;
  }
}

}  // namespace

// Writes one declaration into its field. The target holds the property in its low bits and the
// position within a value list above them. Returns 1 when the property is handled, even if the
// value was dropped or its type ignored, and 0 when it has no field or a counter has no element.
int STYL::AcquireSetting(const RULE::DCLR& d, HTML_ELMT* element) {
  unsigned property = d.target & CSS_TARGET_PROPERTY_MASK;
  unsigned at = d.target >> CSS_TARGET_POSITION_SHIFT;
  // Returning here also skips the important bit at the end, so a dropped declaration does not
  // block later ones.
  if (NegativeWhereNone(property, d)) return 1;
  uint32_t word = MakeWord(d.type, d.value);
  // Types other than a colour, inherit among them, write 0. StoredColor turns an all-zero colour
  // into 1, which keeps 0 free to mean that no colour is set.
  uint32_t colour = d.type == CSS_TYPE_COLOR ? uint32_t(d.value) : 0;
  // The field helpers: key writes only for a keyword or inherit and otherwise leaves the field
  // alone, while low takes the low byte whatever the type.
  bool keyword = d.type == CSS_TYPE_KEYWORD || d.type == CSS_TYPE_INHERIT;
  auto key = [&](uint8_t& field) {
    if (keyword) field = uint8_t(d.value);
  };
  auto low = [&](uint8_t& field) { field = uint8_t(d.value); };
  // Slot 0 belongs to the animation and the slots from 1 on to transitions. A transition value
  // fills its own slot and all later ones, so a short list repeats its last value: for "1s, 2s"
  // position 0 writes 1s from slot 1 on, then position 1 writes 2s from slot 2 on. This needs the
  // positions to come in rising order.
  auto morph = [&](auto* field, auto value) {
    if (property == CSS_CATEGORY_ANIMATION_NAME || property == CSS_CATEGORY_ANIMATION_TIMING_FUNCTION ||
        property == CSS_CATEGORY_ANIMATION_DURATION || property == CSS_CATEGORY_ANIMATION_DELAY) {
      field[0] = value;
    } else if (at <= 2) {
      for (unsigned k = at + 1; k < STYL_MORPH_SLOTS; ++k) field[k] = value;
    }
  };
  switch (property) {
    case CSS_CATEGORY_COLOR: color = colour; break;
    case CSS_CATEGORY_ACCENT_COLOR:
    case CSS_CATEGORY_FILL: fill_color = colour; break;
    case CSS_CATEGORY_STROKE_WIDTH:
    case CSS_CATEGORY_TEXT_DECORATION_THICKNESS: stroke_width = word; break;
    case CSS_CATEGORY_TEXT_UNDERLINE_OFFSET: underline_offset = word; break;
    case CSS_CATEGORY_STROKE:
    case CSS_CATEGORY_TEXT_DECORATION_COLOR: stroke_color = colour; break;
    case CSS_CATEGORY_FONT_FAMILY:
      // A declaration's list replaces the inherited or earlier one: its
      // first slot, whatever it holds, starts the list afresh, so that a
      // list of a generic family alone leaves no named family behind.
      if (at == 0)
        for (uint32_t& slot : font_family) slot = 0;
      if (d.type == CSS_TYPE_INHERIT) {
        font_family[0] = STYL_FAMILY_INHERIT;
      } else if (d.type == CSS_TYPE_FONT_FACE && at < STYL_FAMILY_SLOTS &&
                 font_family[at] != uint32_t(d.value)) {
        // The face is inserted, not written over: the slots from at on move up by one and the last
        // is lost. Going from the end down reads each slot before it is overwritten.
        for (unsigned k = STYL_FAMILY_SLOTS - 1; k > at; --k) font_family[k] = font_family[k - 1];
        font_family[at] = uint32_t(d.value);
      }
      break;
    case CSS_CATEGORY_FONT_WEIGHT: font_weight = word; break;
    case CSS_CATEGORY_FONT_SIZE: font_size = word; break;
    case CSS_CATEGORY_LINE_HEIGHT: line_height = word; break;
    case CSS_CATEGORY_LETTER_SPACING: letter_spacing = word; break;
    case CSS_CATEGORY_WORD_SPACING: word_spacing = word; break;
    case CSS_CATEGORY_TEXT_INDENT: text_indent = word; break;
    case CSS_CATEGORY_LIST_STYLE_IMAGE: list_style_image = word; break;
    case CSS_CATEGORY_VISIBILITY: key(visibility); break;
    case CSS_CATEGORY_MIX_BLEND_MODE: low(mix_blend_mode); break;
    // A value that is not a keyword, inherit included, clears the genre.
    case CSS_CATEGORY_FONT_GENRE: font_genre = uint8_t(GenreOf(d.type == CSS_TYPE_KEYWORD ? d.value : 0)); break;
    case CSS_CATEGORY_FONT_STYLE: key(font_style); break;
    case CSS_CATEGORY_FONT_VARIANT: key(font_variant); break;
    // Alignment on a character needs both fields, so a keyword also clears align_char; otherwise
    // the character of an earlier declaration would linger. Other types leave both fields alone.
    case CSS_CATEGORY_TEXT_ALIGN:
      if (keyword) {
        text_align = uint8_t(d.value);
        align_char = 0;
      } else if (d.type == CSS_TYPE_CHARACTER) {
        text_align = STYL_ALIGN_CHARACTER;
        align_char = uint16_t(d.value);
      }
      break;
    case CSS_CATEGORY_TEXT_TRANSFORM: key(text_transform); break;
    case CSS_CATEGORY_TEXT_DECORATION_LINE:
      // The high half holds lines carried down from ancestors, as ReapHypertext stores them. A
      // declaration replaces the element's own lines in the low half and cannot remove the carried
      // ones.
      text_decoration = uint8_t((text_decoration & 0xF0) | LinesOf(d));
      break;
    case CSS_CATEGORY_WHITE_SPACE: key(white_space); break;
    case CSS_CATEGORY_CAPTION_SIDE: key(caption_side); break;
    case CSS_CATEGORY_EMPTY_CELLS: key(empty_cells); break;
    // One declaration sets the markers of both list kinds; ReapHypertext sets them one at a time.
    case CSS_CATEGORY_LIST_STYLE_TYPE:
      key(ordered_marker);
      key(unordered_marker);
      break;
    case CSS_CATEGORY_LIST_STYLE_POSITION: key(list_style_position); break;
    case CSS_CATEGORY_CURSOR: key(cursor); break;
    case CSS_CATEGORY_POINTER_EVENTS: key(pointer_events); break;
    case CSS_CATEGORY_Z_INDEX:
      if (d.type == CSS_TYPE_INTEGER) {
        // The bias lets negative levels fit an unsigned 24-bit quantity, so the stored integer is
        // the declared one plus STYL_Z_INDEX_BIAS. The sum is made in 64 bits because a large
        // level plus the bias could overflow 32, and levels below minus the bias become 0.
        int64_t s = int64_t(d.value) + STYL_Z_INDEX_BIAS;
        if (s <= 0) s = 0;
        uint32_t v = uint32_t(s);
        // A sum of 2^24 or more does not fit in 24 bits. Bits 24 to 30 are merged into bits 16 to
        // 22 before the mask cuts them off, so 0x01000000 is stored as 0x010000 and not as 0.
        if (s >= (1 << 24)) v |= (v >> 24 & 0x7F) << 16;
        z_index = MakeWord(CSS_TYPE_INTEGER, int32_t(v & 0xFFFFFF));
      } else {
        z_index = word;
      }
      break;
    case CSS_CATEGORY_LEFT: left = word; break;
    case CSS_CATEGORY_TOP: top = word; break;
    case CSS_CATEGORY_RIGHT: right = word; break;
    case CSS_CATEGORY_BOTTOM: bottom = word; break;
    // Position 0, the top, lands in clip[1], and position 3, the left, wraps round to clip[0].
    case CSS_CATEGORY_CLIP:
      // Positions run top, right, bottom, left; the field left, top, right, bottom.
      if (at <= 3) clip[(at + 1) % 4] = word;
      break;
    case CSS_CATEGORY_WIDTH: width = word; break;
    case CSS_CATEGORY_MIN_WIDTH: min_width = word; break;
    case CSS_CATEGORY_MAX_WIDTH: max_width = word; break;
    case CSS_CATEGORY_HEIGHT: height = word; break;
    case CSS_CATEGORY_MIN_HEIGHT: min_height = word; break;
    case CSS_CATEGORY_MAX_HEIGHT: max_height = word; break;
    // The four-sided arrays run left, top, right, bottom: margin, padding and the border widths,
    // styles and colours alike. ReapHypertext relies on this when it sets margin[1] and margin[3].
    case CSS_CATEGORY_MARGIN_LEFT: margin[0] = word; break;
    case CSS_CATEGORY_MARGIN_TOP: margin[1] = word; break;
    case CSS_CATEGORY_MARGIN_RIGHT: margin[2] = word; break;
    case CSS_CATEGORY_MARGIN_BOTTOM: margin[3] = word; break;
    case CSS_CATEGORY_PADDING_LEFT: padding[0] = word; break;
    case CSS_CATEGORY_PADDING_TOP: padding[1] = word; break;
    case CSS_CATEGORY_PADDING_RIGHT: padding[2] = word; break;
    case CSS_CATEGORY_PADDING_BOTTOM: padding[3] = word; break;
    case CSS_CATEGORY_BORDER_LEFT_WIDTH: border_width[0] = word; break;
    case CSS_CATEGORY_BORDER_TOP_WIDTH: border_width[1] = word; break;
    case CSS_CATEGORY_BORDER_RIGHT_WIDTH: border_width[2] = word; break;
    case CSS_CATEGORY_BORDER_BOTTOM_WIDTH: border_width[3] = word; break;
    case CSS_CATEGORY_BORDER_LEFT_STYLE: key(border_style[0]); break;
    case CSS_CATEGORY_BORDER_TOP_STYLE: key(border_style[1]); break;
    case CSS_CATEGORY_BORDER_RIGHT_STYLE: key(border_style[2]); break;
    case CSS_CATEGORY_BORDER_BOTTOM_STYLE: key(border_style[3]); break;
    case CSS_CATEGORY_BORDER_LEFT_COLOR: border_color[0] = colour; break;
    case CSS_CATEGORY_BORDER_TOP_COLOR: border_color[1] = colour; break;
    case CSS_CATEGORY_BORDER_RIGHT_COLOR: border_color[2] = colour; break;
    case CSS_CATEGORY_BORDER_BOTTOM_COLOR: border_color[3] = colour; break;
    // Corners run clockwise from the top left, unlike the sides above.
    case CSS_CATEGORY_BORDER_TOP_LEFT_RADIUS: border_radius[0] = word; break;
    case CSS_CATEGORY_BORDER_TOP_RIGHT_RADIUS: border_radius[1] = word; break;
    case CSS_CATEGORY_BORDER_BOTTOM_RIGHT_RADIUS: border_radius[2] = word; break;
    case CSS_CATEGORY_BORDER_BOTTOM_LEFT_RADIUS: border_radius[3] = word; break;
    // A side's radius sets the two corners at its ends; for the left side these are the last and
    // the first slot.
    case CSS_CATEGORY_BORDER_TOP_RADIUS: border_radius[0] = border_radius[1] = word; break;
    case CSS_CATEGORY_BORDER_RIGHT_RADIUS: border_radius[1] = border_radius[2] = word; break;
    case CSS_CATEGORY_BORDER_BOTTOM_RADIUS: border_radius[2] = border_radius[3] = word; break;
    case CSS_CATEGORY_BORDER_LEFT_RADIUS: border_radius[3] = border_radius[0] = word; break;
    case CSS_CATEGORY_BOX_SHADOW_OFFSET_X: shadow_offset_x = word; break;
    case CSS_CATEGORY_BOX_SHADOW_OFFSET_Y: shadow_offset_y = word; break;
    case CSS_CATEGORY_BOX_SHADOW_SPREAD: shadow_spread = word; break;
    case CSS_CATEGORY_BOX_SHADOW_BLUR: shadow_blur = word; break;
    case CSS_CATEGORY_BOX_SHADOW_COLOR: shadow_color = colour; break;
    case CSS_CATEGORY_OUTLINE_WIDTH: outline_width = word; break;
    case CSS_CATEGORY_OUTLINE_OFFSET: outline_offset = word; break;
    case CSS_CATEGORY_OUTLINE_COLOR: outline_color = colour; break;
    case CSS_CATEGORY_BACKGROUND_COLOR: background_color = colour; break;
    case CSS_CATEGORY_GRADIENT_LAYER: background_gradient = word; break;
    case CSS_CATEGORY_PICTURE_LAYER:
      background_image = word;
      // The word keeps only type and value, so the flag would be lost unless it were stored in a
      // field of its own.
      background_layering = d.flags & CSS_FLAG_MAXIMUM ? 1 : 0;
      break;
    case CSS_CATEGORY_BACKGROUND_POSITION_X: background_position_x = word; break;
    case CSS_CATEGORY_BACKGROUND_POSITION_Y: background_position_y = word; break;
    // Even positions go to slot 0 and odd ones to slot 1, so a later pair in a longer list
    // overwrites an earlier one.
    case CSS_CATEGORY_BACKGROUND_SIZE: background_size[at % 2] = word; break;
    case CSS_CATEGORY_MASK_IMAGE: mask_image = word; break;
    case CSS_CATEGORY_OPACITY: opacity = word; break;
    case CSS_CATEGORY_TRANSFORM:
      // The first function clears the whole list, so a shorter transform leaves no functions of a
      // longer one behind. Functions past the last slot are dropped.
      if (at == 0) memset(transform, 0, sizeof transform);
      if (at < STYL_TRANSFORM_SLOTS) transform[at] = word;
      break;
    case CSS_CATEGORY_TRANSFORM_ORIGIN:
      if (at <= 1) transform_origin[at] = word;
      break;
    case CSS_CATEGORY_ANIMATION_NAME: morph_property[0] = word; break;
    case CSS_CATEGORY_TRANSITION_PROPERTY:
      // Transition properties start at slot 1, after the animation's name. Later slots are zeroed
      // here, not filled with the same value as for durations and delays: a property is not
      // repeated.
      if (at <= 2) {
        morph_property[at + 1] = word;
        for (unsigned k = at + 2; k < STYL_MORPH_SLOTS; ++k) morph_property[k] = 0;
      }
      break;
    case CSS_CATEGORY_ANIMATION_TIMING_FUNCTION:
    case CSS_CATEGORY_TRANSITION_TIMING_FUNCTION: morph(morph_timing, uint8_t(d.value)); break;
    case CSS_CATEGORY_ANIMATION_DURATION:
    case CSS_CATEGORY_TRANSITION_DURATION: morph(morph_duration, word); break;
    case CSS_CATEGORY_ANIMATION_DELAY:
    case CSS_CATEGORY_TRANSITION_DELAY: morph(morph_delay, word); break;
    case CSS_CATEGORY_VERTICAL_ALIGN: vertical_align = word; break;
    case CSS_CATEGORY_ASPECT_RATIO:
      // The flag has no room in the word, so the sign carries it: a flagged 150 is stored as -150.
      aspect_ratio = d.type == CSS_TYPE_NUMBER && d.flags & CSS_FLAG_MAXIMUM ? MakeWord(d.type, -d.value) : word;
      break;
    case CSS_CATEGORY_OBJECT_POSITION: object_position[at % 2] = word; break;
    case CSS_CATEGORY_FLEX_BASIS: flex_basis = word; break;
    case CSS_CATEGORY_COLUMN_GAP:
    // Gaps and border spacing share this array, columns in slot 0 and rows in slot 1, so whichever
    // is applied last wins.
    case CSS_CATEGORY_GRID_COLUMN_GAP: spacing[0] = word; break;
    case CSS_CATEGORY_ROW_GAP:
    case CSS_CATEGORY_GRID_ROW_GAP: spacing[1] = word; break;
    case CSS_CATEGORY_BORDER_SPACING: spacing[at % 2] = word; break;
    case CSS_CATEGORY_GRID_AUTO_COLUMNS:
      if (at <= 1) grid_auto_columns[at] = word;
      break;
    case CSS_CATEGORY_GRID_AUTO_ROWS:
      if (at <= 1) grid_auto_rows[at] = word;
      break;
    case CSS_CATEGORY_GRID_COLUMN_START: grid_column_start = word; break;
    case CSS_CATEGORY_GRID_COLUMN_END: grid_column_end = word; break;
    case CSS_CATEGORY_GRID_ROW_START: grid_row_start = word; break;
    case CSS_CATEGORY_GRID_ROW_END: grid_row_end = word; break;
    case CSS_CATEGORY_POSITION: key(position); break;
    case CSS_CATEGORY_FLOAT: key(float_); break;
    case CSS_CATEGORY_DISPLAY: key(display); break;
    case CSS_CATEGORY_CLEAR: key(clear); break;
    case CSS_CATEGORY_OVERFLOW:
      key(overflow_x);
      key(overflow_y);
      break;
    case CSS_CATEGORY_OVERFLOW_X: key(overflow_x); break;
    case CSS_CATEGORY_OVERFLOW_Y: key(overflow_y); break;
    case CSS_CATEGORY_BOX_SHADOW_TYPE: key(shadow_type); break;
    case CSS_CATEGORY_OUTLINE_STYLE: key(outline_style); break;
    case CSS_CATEGORY_BACKGROUND_REPEAT: key(background_repeat); break;
    case CSS_CATEGORY_BACKGROUND_ATTACHMENT: key(background_attachment); break;
    case CSS_CATEGORY_BACKGROUND_CLIP: key(background_clip); break;
    case CSS_CATEGORY_TRANSFORM_KINDS: low(transform_flags); break;
    case CSS_CATEGORY_TRANSFORM_BOX: key(transform_box); break;
    case CSS_CATEGORY_ANIMATION_ITERATION_COUNT:
      // Values that are not integers leave the count as it was.
      if (d.type == CSS_TYPE_INTEGER) low(iteration_count);
      break;
    case CSS_CATEGORY_ANIMATION_FILL_MODE: low(fill_mode); break;
    case CSS_CATEGORY_ANIMATION_PLAY_STATE: low(play_state); break;
    case CSS_CATEGORY_FILL_OPACITY: fill_opacity = OpacityByte(d); break;
    case CSS_CATEGORY_FILL_RULE: low(fill_rule); break;
    case CSS_CATEGORY_STROKE_OPACITY: stroke_opacity = OpacityByte(d); break;
    case CSS_CATEGORY_STROKE_LINECAP: low(stroke_linecap); break;
    case CSS_CATEGORY_STROKE_LINEJOIN: low(stroke_linejoin); break;
    case CSS_CATEGORY_STROKE_MITERLIMIT: low(stroke_miterlimit); break;
    case CSS_CATEGORY_TEXT_OVERFLOW: key(text_overflow); break;
    case CSS_CATEGORY_OBJECT_FIT:
      // The type is tested here because low would also store the value of an inherit declaration,
      // which key lets through elsewhere.
      if (d.type == CSS_TYPE_KEYWORD) low(object_fit);
      break;
    case CSS_CATEGORY_TABLE_LAYOUT: key(table_layout); break;
    case CSS_CATEGORY_BORDER_COLLAPSE: key(border_collapse); break;
    case CSS_CATEGORY_FLEX_DIRECTION: key(flex_direction); break;
    case CSS_CATEGORY_FLEX_WRAP: key(flex_wrap); break;
    case CSS_CATEGORY_JUSTIFY_CONTENT: key(justify_content); break;
    case CSS_CATEGORY_JUSTIFY_ITEMS: key(justify_items); break;
    case CSS_CATEGORY_JUSTIFY_SELF: key(justify_self); break;
    case CSS_CATEGORY_ALIGN_CONTENT: key(align_content); break;
    case CSS_CATEGORY_ALIGN_ITEMS: key(align_items); break;
    case CSS_CATEGORY_ALIGN_SELF: key(align_self); break;
    case CSS_CATEGORY_FLEX_GROW:
    case CSS_CATEGORY_FLEX_SHRINK: {
      uint8_t& field = property == CSS_CATEGORY_FLEX_GROW ? flex_grow : flex_shrink;
      if (d.type == CSS_TYPE_INTEGER) {
        // The factor is stored plus one, so that 0 in a fresh record still means nothing was
        // declared: a factor of 0 is stored as 1 and 2 as 3. Negative factors count as 0 and large
        // ones stop at the limit.
        int32_t limit = int32_t(STYL_FLEX_LIMIT);
        int32_t n = d.value < 0 ? 0 : d.value > limit ? limit : d.value;
        field = uint8_t(n + 1);
      } else if (d.type == CSS_TYPE_INHERIT) {
        field = STYL_FLEX_INHERIT;
      }
      break;
    }
    case CSS_CATEGORY_ORDER:
      if (d.type == CSS_TYPE_INTEGER) {
        // The bias makes room for negative orders in an unsigned byte, and the sum is limited to 0
        // to STYL_FLEX_LIMIT. It is made in 64 bits so that a very large order cannot wrap round
        // to a small one.
        int64_t n = int64_t(d.value) + STYL_ORDER_BIAS;
        order = uint8_t(n < 0 ? 0 : n > int64_t(STYL_FLEX_LIMIT) ? int64_t(STYL_FLEX_LIMIT) : n);
      }
      break;
    case CSS_CATEGORY_GRID_AUTO_FLOW: key(grid_auto_flow); break;
    case CSS_CATEGORY_APPEARANCE: key(appearance); break;
    case CSS_CATEGORY_BOX_SIZING: key(box_sizing); break;
    case CSS_CATEGORY_CONTENT:
      if (at == 0) {
        // The first item replaces the list from an earlier declaration, and later positions add to
        // it. The items must therefore come with position 0 first.
        RemoveEntries(CSS_CATEGORY_CONTENT);
        // inherit takes the parent's items, themselves resolved already.
        if (d.type == CSS_TYPE_INHERIT) {
          HTML_ELMT* parent = element ? element->LayStemElement() : nullptr;
          // A parent that shares this very record has nothing to give, since its content items
          // were removed just above. Without a usable parent the state falls back to 0 and the
          // list stays empty.
          const STYL* above = parent && parent->style != this ? parent->style : nullptr;
          content_state = above ? above->content_state : 0;
          for (uint32_t i = 0; above && i < above->entryCount; ++i)
            if ((above->entries[i].target & CSS_TARGET_PROPERTY_MASK) == CSS_CATEGORY_CONTENT)
              AppendEntry(above->entries[i]);
          break;
        }
        // A character of 0 stands for no content at all: the state says so and no entry is kept,
        // which differs from state 0, where nothing was declared.
        if (d.type == CSS_TYPE_CHARACTER && d.value == 0) {
          content_state = STYL_CONTENT_NONE;
          break;
        }
      }
      AppendEntry(d);
      content_state = STYL_CONTENT_ITEMS;
      break;
    case CSS_CATEGORY_GRID_TEMPLATE_AREAS:
    case CSS_CATEGORY_GRID_TEMPLATE_COLUMNS:
    case CSS_CATEGORY_GRID_TEMPLATE_ROWS:
      // An initial keyword drops the entries gathered for this property so far and is then
      // appended as the first of the new list. Other values add to what is there, in the order
      // they arrive.
      if (d.type == CSS_TYPE_KEYWORD && d.value == int32_t(CSS_SETTING_INITIAL)) RemoveEntries(property);
      AppendEntry(d);
      break;
    case CSS_CATEGORY_COUNTER_INCREMENT:
    case CSS_CATEGORY_COUNTER_RESET:
      // Counters live in the element, so without one the declaration fails; ReplaceSpecific, which
      // passes none, then gives up with -1.
      if (!CounterSetting(d, property, at, element)) return 0;
      break;
    default: return 0;  // shorthands, unknown and internal properties without a field
  }
  // There is one bit for each property: number 19 is bit 3 of byte 2. Only declarations that
  // reached their field get here, since the failures above have returned already.
  if (d.flags & (CSS_FLAG_IMPORTANT | CSS_FLAG_USER_IMPORTANT) && property < STYL_IMPORTANT_BYTES * 8)
    important_set[property / 8] = uint8_t(important_set[property / 8] | 1u << (property % 8));
  return 1;
}

// Custom properties have no field of their own and are kept as list entries in the order they
// come; for them 0 means that memory ran out. Everything else goes to a field through
// AcquireSetting.
int STYL::Apply(const RULE::DCLR& d, HTML_ELMT* element) {
  unsigned property = d.target & CSS_TARGET_PROPERTY_MASK;
  if (property >= CSS_CATEGORY_CUSTOM_FIRST) return AppendEntry(d);
  return AcquireSetting(d, element);
}

namespace {

// Heading sizes in percent of the parent's size and their block margins.
struct HEADING {
  unsigned tag;
  unsigned percent;
  // In pixels, and not scaled with the font size.
  unsigned margin;
};
const HEADING Headings[] = {
    {HTML_TAG_H1, 186, 26}, {HTML_TAG_H2, 150, 25}, {HTML_TAG_H3, 117, 24},
    {HTML_TAG_H4, 100, 23}, {HTML_TAG_H5, 83, 20},  {HTML_TAG_H6, 67, 12},
};

bool IsHeading(unsigned tag) {
  for (const HEADING& h : Headings)
    if (h.tag == tag) return true;
  return false;
}

// Uses the parent's size only if it is already in pixels. A relative size cannot be resolved here,
// so it falls through to the user's page size and, if that is not set, to the default.
unsigned ParentPixels(HTML_ELMT* element) {
  HTML_ELMT* parent = element->LayStemElement();
  if (parent && parent->style && STYL::IsSizePx(parent->style->font_size))
    return unsigned(STYL::LayQuantity(parent->style->font_size));
  int page = UserPageFontSize();
  return page > 0 ? unsigned(page) : STYL_DEFAULT_FONT_SIZE;
}

}  // namespace

namespace {

// A font element's size: 1-7 on the classic scale, 10 and up in pixels.
unsigned HintedFontPixels(int word) {
  static const unsigned scale[] = {9, 11, 13, 16, 19, 24, 32};
  // A word with anything in its top byte counts as 0, which means no size is given. Otherwise 3
  // gives 13 pixels and 12 gives 12, while 8 and 9 lie between the two ranges and give 0.
  int s = (unsigned(word) >> 24) == 0 ? word & 0xFFFFFF : 0;
  if (s >= 1 && s <= 7) return scale[s - 1];
  return s >= 10 ? unsigned(s) : 0;
}

// The marker a list type value (a keyword, or a character | 0x80) names.
unsigned MarkerOf(unsigned type) {
  // A result of 0 means that no marker is named, and the caller then leaves the record's markers
  // alone.
  switch (type) {
  case HTML_SETTING_CIRCLE: return CSS_SETTING_CIRCLE;
  case HTML_SETTING_DISC: return CSS_SETTING_DISC;
  case HTML_SETTING_SQUARE: return CSS_SETTING_SQUARE;
  case '1' | 0x80: return CSS_SETTING_DECIMAL;
  case 'A' | 0x80: return CSS_SETTING_UPPER_ALPHA;
  case 'I' | 0x80: return CSS_SETTING_UPPER_ROMAN;
  case 'a' | 0x80: return CSS_SETTING_LOWER_ALPHA;
  case 'i' | 0x80: return CSS_SETTING_LOWER_ROMAN;
  default: return 0;
  }
}

}  // namespace

// Writes what the element's tag and attributes imply into the record, on top of what it already
// holds. Declarations have to be applied afterwards to override these values. It must run once per
// record, since the text decoration step moves the lines it finds.
void STYL::ReapHypertext(HTML_ELMT* element) {
  if (!element || !element->tag) return;
  unsigned tag = element->tag;
  // A colour given on the element comes first; 0 means that it has none, and then the tag decides.
  if (element->color) color = element->color;
  else if (tag == HTML_TAG_PLACEHOLDER) color = STYL_PLACEHOLDER_COLOR;
  else if (tag == HTML_TAG_SCROLLBAR) color = STYL_SCROLLBAR_COLOR;
  else if (element->elementFlags & HTML_ELMT_CONTROL) color = 0;  // a form control takes its widget's colour
  if (element->state & STYL_ELEMENT_FOCUS_VISIBLE) outline_style = STYL_OUTLINE_AUTO;

  if (tag == HTML_TAG_ADDRESS || tag == HTML_TAG_CITE || tag == HTML_TAG_EM) font_style = CSS_SETTING_OBLIQUE;
  else if (tag == HTML_TAG_DFN || tag == HTML_TAG_I) font_style = CSS_SETTING_ITALIC;
  if (tag == HTML_TAG_B || tag == HTML_TAG_STRONG || tag == HTML_TAG_TH || element->elementFlags & HTML_ELMT_HEADING ||
      IsHeading(tag))
    font_weight = MakeWord(CSS_TYPE_KEYWORD, CSS_SETTING_BOLD);
  else if (tag == HTML_TAG_KBD || tag == HTML_TAG_CITE)
    font_weight = MakeWord(CSS_TYPE_INTEGER, STYL_PLAIN_WEIGHT_KBD);

  // With this flag the element's width and height do not hold a box size: width is the font face
  // and height the size hint.
  bool fontHints = element->attributeFlags & HTML_ATTR_FONT_HINTS;
  if (fontHints && element->width > 0) font_family[0] = uint32_t(element->width);

  unsigned size = 0, block = 0;
  // Font hints replace the sizes that follow from the tag, so the two branches exclude each other.
  if (fontHints) {
    size = HintedFontPixels(element->height);
  } else {
    for (const HEADING& h : Headings)
      if (h.tag == tag) size = ParentPixels(element) * h.percent / 100, block = h.margin;
    // Sub and sup scale with the parent, so 16 pixels give 12, while small and big are fixed. The
    // control size comes last and so replaces whatever the tag gave.
    if (tag == HTML_TAG_SUB || tag == HTML_TAG_SUP) size = ParentPixels(element) * 3 / 4;
    else if (tag == HTML_TAG_SMALL) size = 11;
    else if (tag == HTML_TAG_BIG) size = 24;
    // Form controls take the user's second default size when one is set.
    if (element->elementFlags & HTML_ELMT_CONTROL && UserControlFontSize() > 0) size = unsigned(UserControlFontSize());
  }
  // Zero means that nothing above chose a size, and the record's font size stays.
  if (size) font_size = MakeWord(CSS_TYPE_PIXELS, int32_t(size));
  if (block) margin[1] = margin[3] = MakeWord(CSS_TYPE_PIXELS, int32_t(block));

  // The mode field depends on the tag: for pre it marks wrapping, further down it holds the
  // alignment character or the list type.
  if (tag == HTML_TAG_PRE) white_space = element->mode == STYL_PRE_WRAP_MARK ? CSS_SETTING_PRE_WRAP : CSS_SETTING_PRE;
  else if (tag == HTML_TAG_NOBR) white_space = CSS_SETTING_NOWRAP;
  else if ((tag == HTML_TAG_TD || tag == HTML_TAG_TH) && element->extra == 1) white_space = CSS_SETTING_NOWRAP;
  // With this flag set, align is not read as text alignment. Alignment on a character needs the
  // character from mode; without one the record's alignment stays.
  if (!(element->attributeFlags & HTML_ATTR_ALIGN_HINT)) {
    switch (element->align) {
    case HTML_SETTING_CENTER: text_align = CSS_SETTING_CENTER; break;
    case HTML_SETTING_LEFT: text_align = CSS_SETTING_LEFT; break;
    case HTML_SETTING_RIGHT: text_align = CSS_SETTING_RIGHT; break;
    case HTML_SETTING_CHAR:
      if (element->mode) text_align = STYL_ALIGN_CHARACTER, align_char = element->mode;
      break;
    default: break;
    }
  }
  if (tag == HTML_TAG_BUTTON || tag == HTML_TAG_CAPTION || tag == HTML_TAG_TH) text_align = CSS_SETTING_CENTER;

  unsigned own = 0;
  if (tag == HTML_TAG_U) own = STYL_LINE_UNDER;
  else if (element->elementFlags & HTML_ELMT_LINK && (UnderlinesLinks() || element->state & STYL_ELEMENT_HOVERED)) own = STYL_LINE_UNDER;
  else if (tag == HTML_TAG_S || tag == HTML_TAG_STRIKE) own = STYL_LINE_THROUGH;
  // Lines in the low half move to the high half, where they join those carried from further up,
  // and the element's own lines take the low half. An inherited 0x01 becomes 0x10. A second run
  // would count the element's own lines as carried ones.
  text_decoration = uint8_t((text_decoration & 0x0F) << 4 | (text_decoration & 0xF0) | own);
  if (tag == HTML_TAG_U) return;

  if (tag == HTML_TAG_UL || tag == HTML_TAG_OL || tag == HTML_TAG_LI) {
    if (unsigned marker = MarkerOf(element->mode)) {
      HTML_ELMT* parent = element->LayStemElement();
      // A list item has no kind of its own: its marker goes to the ordered field when the parent
      // is an ol, and otherwise to the unordered one.
      bool ordered = tag == HTML_TAG_OL || (tag == HTML_TAG_LI && parent && parent->tag == HTML_TAG_OL);
      (ordered ? ordered_marker : unordered_marker) = uint8_t(marker);
    }
  }
}

// Changes a finished record from one rule to another without computing it afresh. Returns the
// number of declarations taken, where 0 is still a success, or -1 when the record cannot be
// updated this way.
int STYL::ReplaceSpecific(const RULE* oldRule, const RULE* newRule) {
  if (oldRule && newRule)
    for (int i = 0; i < oldRule->declarations.count; ++i) {
      // The record does not remember what lay beneath the old rule's values. A property the new
      // rule no longer sets could not get its earlier value back, so the update is refused before
      // anything is written. Important properties are left out, as this update does not touch
      // them.
      unsigned p = oldRule->declarations.items[i].target & CSS_TARGET_PROPERTY_MASK;
      if (IsImportant(p)) continue;
      bool kept = false;
      for (int k = 0; k < newRule->declarations.count && !kept; ++k)
        kept = (newRule->declarations.items[k].target & CSS_TARGET_PROPERTY_MASK) == p;
      if (!kept) return -1;
    }
  if (!newRule) return -1;
  int count = 0;
  for (int i = 0; i < newRule->declarations.count; ++i) {
    const RULE::DCLR& d = newRule->declarations.items[i];
    unsigned p = d.target & CSS_TARGET_PROPERTY_MASK;
    // Important values stay in place, and properties from STYL_WEIGHT_SLOTS on are passed over
    // without failing the update.
    if (IsImportant(p) || p >= STYL_WEIGHT_SLOTS) continue;
    if (p >= CSS_CATEGORY_CUSTOM_FIRST) {
      if (AppendEntry(d)) ++count;
    } else if (d.type == CSS_TYPE_PHANTOM) {
      continue;  // with no element to search, a reference resolves to nothing
    } else if (!AcquireSetting(d, nullptr)) {
      // Declarations before this one are already written, so after this -1 the record is a mix of
      // both rules and has to be computed afresh.
      return -1;
    } else {
      // A negative size that AcquireSetting dropped is counted too, because it returns 1 for it.
      ++count;
    }
  }
  return count;
}
