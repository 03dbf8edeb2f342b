// ELMT_FRMT: an element's style in the form layout and painting read it:
// small codes, resolved colours, pixel lengths, documents, animation entries
// and the element's fonts. The style layer fills it from the element's
// computed record; the element holds it in an ELMT_FRMT_BOX (made at the first
// write) and owns only its fonts.
#pragma once
#include <cstdint>

#include "core/Memory.h"

class DCMT;
class FREE_FONT;
struct GRAD;

// A length field that holds no length: none or auto.
constexpr int16_t FRMT_NONE = -32768;
constexpr int16_t FRMT_AUTO_MARGIN = -32767;  // margin: auto, before it is resolved
constexpr int32_t FRMT_PLANE_AUTO = int32_t(0x80000000u);
constexpr uint32_t FRMT_DEFAULT_COLOR = 0xFF080808u;
constexpr uint32_t FRMT_OUTLINE_AUTO_COLOR = 0xFFEEAA66u;

// Position, float and clear codes.
enum : unsigned {
  FRMT_POSITION_STATIC = 0,
  FRMT_POSITION_ABSOLUTE = 1,
  FRMT_POSITION_RELATIVE = 2,
  FRMT_POSITION_FIXED = 3,
  FRMT_POSITION_STICKY = 4,
  FRMT_SIDE_NONE = 0,
  FRMT_SIDE_LEFT = 1,
  FRMT_SIDE_RIGHT = 2,
  FRMT_SIDE_BOTH = 3,
};

// Display codes (junction).
enum : unsigned {
  FRMT_DISPLAY_NONE = 0,
  FRMT_DISPLAY_INLINE = 1,
  FRMT_DISPLAY_INLINE_BLOCK = 2,
  FRMT_DISPLAY_BLOCK = 3,
  FRMT_DISPLAY_TABLE = 4,
  FRMT_DISPLAY_INLINE_TABLE = 5,
  FRMT_DISPLAY_TABLE_CAPTION = 6,
  FRMT_DISPLAY_TABLE_COLUMN = 7,
  FRMT_DISPLAY_TABLE_COLUMN_GROUP = 8,
  FRMT_DISPLAY_TABLE_ROW = 9,
  FRMT_DISPLAY_TABLE_HEADER_GROUP = 10,
  FRMT_DISPLAY_TABLE_ROW_GROUP = 11,
  FRMT_DISPLAY_TABLE_FOOTER_GROUP = 12,
  FRMT_DISPLAY_TABLE_CELL = 13,
  FRMT_DISPLAY_LIST = 14,
  FRMT_DISPLAY_LIST_ITEM = 15,
  FRMT_DISPLAY_COMPACT = 16,
  FRMT_DISPLAY_RUN_IN = 17,
  FRMT_DISPLAY_FLEX = 24,
  FRMT_DISPLAY_INLINE_FLEX = 25,
  FRMT_DISPLAY_GRID = 26,
  FRMT_DISPLAY_INLINE_GRID = 27,
};

// Overflow, shadow, background and blend codes.
enum : unsigned {
  FRMT_OVERFLOW_HIDDEN = 0,
  FRMT_OVERFLOW_VISIBLE = 1,
  FRMT_OVERFLOW_AUTO = 2,
  FRMT_SHADOW_NONE = 0,
  FRMT_SHADOW_OUTSET = 1,
  FRMT_SHADOW_INSET = 2,
  FRMT_REPEAT_NONE = 0,
  FRMT_REPEAT_X = 1,
  FRMT_REPEAT_Y = 2,
  FRMT_REPEAT_BOTH = 3,
  FRMT_ATTACH_SCROLL = 0,
  FRMT_ATTACH_LOCAL = 2,
  FRMT_ATTACH_FIXED = 3,
  FRMT_CLIP_PADDING = 0,
  FRMT_CLIP_BORDER = 1,
  FRMT_CLIP_CONTENT = 2,
  FRMT_BLEND_NORMAL = 0,
  FRMT_BLEND_MULTIPLY = 8,
  FRMT_BLEND_DIFFERENCE = 9,
  FRMT_BLEND_DARKEN = 10,
  FRMT_BLEND_SCREEN = 11,
  FRMT_BLEND_LIGHTEN = 12,
  FRMT_BOX_FILL = 0,
  FRMT_BOX_BORDER = 1,
  FRMT_BOX_CONTENT = 2,
};

// Border and outline styles.
enum : unsigned {
  FRMT_BORDER_NONE = 0,
  FRMT_BORDER_INSET = 1,
  FRMT_BORDER_GROOVE = 2,
  FRMT_BORDER_OUTSET = 3,
  FRMT_BORDER_RIDGE = 4,
  FRMT_BORDER_DOTTED = 8,
  FRMT_BORDER_DASHED = 9,
  FRMT_BORDER_SOLID = 10,
  FRMT_BORDER_DOUBLE = 11,
  FRMT_BORDER_HIDDEN = 12,
  FRMT_OUTLINE_AUTO = 13,
};

// Alignment codes of content, items and self alignment.
enum : unsigned {
  FRMT_ALIGN_UNSET = 0,
  FRMT_ALIGN_START = 1,
  FRMT_ALIGN_END = 2,
  FRMT_ALIGN_FLEX_START = 3,
  FRMT_ALIGN_FLEX_END = 4,
  FRMT_ALIGN_LEFT = 5,
  FRMT_ALIGN_RIGHT = 6,
  FRMT_ALIGN_CENTER = 7,
  FRMT_ALIGN_SPACE_AROUND = 8,
  FRMT_ALIGN_SPACE_BETWEEN = 9,
  FRMT_ALIGN_SPACE_EVENLY = 10,
  FRMT_ALIGN_BASELINE = 11,
  FRMT_ALIGN_NORMAL = 12,
  FRMT_ALIGN_STRETCH = 13,
};

// Text codes.
enum : unsigned {
  FRMT_TEXT_LEFT = 1,
  FRMT_TEXT_RIGHT = 2,
  FRMT_TEXT_CENTER = 3,
  FRMT_TEXT_CHARACTER = 4,
  FRMT_CASE_LOWER = 1,
  FRMT_CASE_UPPER = 2,
  FRMT_CASE_CAPITALIZE = 3,
  FRMT_SPACE_NORMAL = 0,
  FRMT_SPACE_NOWRAP = 1,
  FRMT_SPACE_PRE_LINE = 2,
  FRMT_SPACE_PRE_WRAP = 6,
  FRMT_SPACE_PRE = 7,
  FRMT_FIT_NONE = 0,
  FRMT_FIT_FILL = 1,
  FRMT_FIT_CONTAIN = 2,
  FRMT_FIT_COVER = 3,
  FRMT_CAPTION_LEFT = 1,
  FRMT_CAPTION_RIGHT = 2,
  FRMT_CAPTION_TOP = 3,
  FRMT_CAPTION_BOTTOM = 4,
};

// vertical-align keyword codes (lengths are pixels x 256).
enum : unsigned {
  FRMT_VALIGN_BASELINE = 0,
  FRMT_VALIGN_TOP = 1,
  FRMT_VALIGN_BOTTOM = 2,
  FRMT_VALIGN_MIDDLE = 3,
  FRMT_VALIGN_ABSMIDDLE = 4,
  FRMT_VALIGN_TEXT_TOP = 5,
  FRMT_VALIGN_TEXT_BOTTOM = 6,
  FRMT_VALIGN_SUPER = 7,
  FRMT_VALIGN_SUB = 8,
};

// List marker codes: the marker character where there is one.
enum : unsigned {
  FRMT_MARKER_NONE = 0,
  FRMT_MARKER_DECIMAL = 1,
  FRMT_MARKER_SUMMARY = 3,
  FRMT_MARKER_SQUARE = 4,
  FRMT_MARKER_DISC = '.',
  FRMT_MARKER_CIRCLE = 'o',
  FRMT_MARKER_LOWER_ALPHA = 'a',
  FRMT_MARKER_UPPER_ALPHA = 'A',
  FRMT_MARKER_LOWER_ROMAN = 'i',
  FRMT_MARKER_UPPER_ROMAN = 'I',
};

// Cursor numbers of the widget toolkit.
enum : unsigned {
  FRMT_CURSOR_DEFAULT = 0,
  FRMT_CURSOR_WAIT = 1,
  FRMT_CURSOR_SIZE = 7,
  FRMT_CURSOR_MOVE = 18,
  FRMT_CURSOR_POINTER = 31,
  FRMT_CURSOR_TEXT = 33,
};

// Animation entries: timing functions, fill modes, play states.
enum : unsigned {
  FRMT_TIMING_LINEAR = 1,
  FRMT_TIMING_EASE = 2,
  FRMT_TIMING_EASE_IN = 3,
  FRMT_TIMING_EASE_IN_OUT = 4,
  FRMT_TIMING_EASE_OUT = 5,
  FRMT_FILL_BACKWARDS = 1,
  FRMT_FILL_FORWARDS = 2,
  FRMT_FILL_BOTH = 3,
  FRMT_PLAY_RUNNING = 1,
  FRMT_PLAY_PAUSED = 2,
  FRMT_REPEAT_INFINITE = 255,
  FRMT_MORPH_SLOTS = 4,  // the animation, then three transitions
};

// format_flags: automatic margins (bits 4-7) and the painting resolvers' bits.
enum : unsigned {
  FRMT_COMPOSER_BITS = 0xF,
  FRMT_AUTO_MARGIN_SHIFT = 4,
  FRMT_AUTO_MARGIN_BITS = 0xF0,
  FRMT_TRANSFORM_RESOLVED = 0x100,
  FRMT_DECORATION_RESOLVED = 0x200,
  FRMT_POSTER_RESOLVED = 0x400,
  FRMT_ROUNDED = 0x800,
};

// font_state and the face numbers of the four standard families.
enum : unsigned {
  FRMT_FONT_NONE = 0,
  FRMT_FONT_MAIN = 1,
  FRMT_FONT_CAPS = 2,
  FRMT_FACE_DEFAULT = 0x10000000,
  FRMT_FACE_SERIF = 0x20000000,
  FRMT_FACE_SANS = 0x30000000,
  FRMT_FACE_MONOSPACE = 0x40000000,
};

struct ELMT_FONT {
  FREE_FONT* font;    // one counted use; null when none
  uint32_t face;
  uint16_t style;
  int16_t size;
  int16_t em;
  int16_t x_height;

  bool operator==(const ELMT_FONT&) const = default;
  static const ELMT_FONT Resting;
};
inline constexpr ELMT_FONT ELMT_FONT::Resting = {};

// The element's pictures: the background picture with its place and size
// (resolved while painting), its gradient, its document and the element
// whose style gave it; the mask picture and the list marker's picture.
struct FRMT_POSTER {
  int16_t poster_x, poster_y;
  int16_t poster_width, poster_height;
  const GRAD* gradient;
  DCMT* poster;
  class HTML_ELMT* poster_owner;
  DCMT* sifter;
  DCMT* bullet;

  bool operator==(const FRMT_POSTER&) const = default;
  static const FRMT_POSTER Resting;
};
inline constexpr FRMT_POSTER FRMT_POSTER::Resting = {};

// The resolved transform: four argument pairs and the pivot.
struct FRMT_TRANSFORM {
  int16_t transform_args[8];
  int16_t pivot_x, pivot_y;

  bool operator==(const FRMT_TRANSFORM&) const = default;
  static const FRMT_TRANSFORM Resting;
};
inline constexpr FRMT_TRANSFORM FRMT_TRANSFORM::Resting = {};

// The resolved extents of the box shadow and the outline. Their colours stay
// in the record: every element computes them from its text colour.
struct FRMT_HALO {
  int16_t shadow_offset_x, shadow_offset_y, shadow_spread, shadow_blur;
  int16_t outline_width, outline_offset;

  bool operator==(const FRMT_HALO&) const = default;
  static const FRMT_HALO Resting;
};
inline constexpr FRMT_HALO FRMT_HALO::Resting = {};

// A group of format fields that most elements leave at rest. The record
// holds only a pointer and makes the group when a write first needs it;
// reads of an element without it give GROUP::Resting. Copies are deep.
template<class GROUP>
class FRMT_SIDE {
public:
  FRMT_SIDE() = default;
  FRMT_SIDE(const FRMT_SIDE& other) { *this = other; }
  FRMT_SIDE& operator=(const FRMT_SIDE& other) {
    if (&other != this) Set(*other);
    return *this;
  }
  ~FRMT_SIDE() { FreeMemory(held); }

  const GROUP& operator*() const { return held ? *held : GROUP::Resting; }
  const GROUP* operator->() const { return held ? held : &GROUP::Resting; }
  // The group to write, made resting when there was none; null when out of
  // memory.
  GROUP* Grant() {
    if (!held && (held = static_cast<GROUP*>(AllocateMemory(sizeof(GROUP))))) *held = GROUP::Resting;
    return held;
  }
  // Takes a whole group; a resting one is not kept. 0 when out of memory:
  // the group is left resting.
  int Set(const GROUP& given) {
    if (given == GROUP::Resting) {
      Rest();
      return 1;
    }
    if (&given == held) return 1;
    if (!Grant()) return 0;
    *held = given;
    return 1;
  }
  void Rest() {
    FreeMemory(held);
    held = nullptr;
  }
  bool IsResting() const { return !held; }

private:
  GROUP* held = nullptr;
};

struct ELMT_MRPH {
  uint16_t property;  // a watched property (201: all), or the animation name number
  uint16_t timing;
  int32_t duration;   // ms
  int32_t delay;      // ms
  uint8_t unused;
  uint8_t repeat;     // iteration count, 255 infinite
  uint8_t fill;
  uint8_t play;

  bool operator==(const ELMT_MRPH&) const = default;
};

// The animation entry, then three transition entries.
struct FRMT_MORPHS {
  ELMT_MRPH entries[FRMT_MORPH_SLOTS];

  bool operator==(const FRMT_MORPHS&) const = default;
  static const FRMT_MORPHS Resting;
};
inline constexpr ELMT_MRPH FRMT_RESTING_MORPH = {0, FRMT_TIMING_EASE, 0, 0, 0, 1, 0, 0};
inline constexpr FRMT_MORPHS FRMT_MORPHS::Resting = {
    {FRMT_RESTING_MORPH, FRMT_RESTING_MORPH, FRMT_RESTING_MORPH, FRMT_RESTING_MORPH}};

// An element's animation and transition entries, kept apart as the other
// rarely used groups are and read as entries of an array. Most elements
// have none: they read resting entries.
class ELMT_MRPH_BOX {
public:
  const ELMT_MRPH& operator[](int k) const { return side->entries[k]; }
  const ELMT_MRPH* begin() const { return side->entries; }
  const ELMT_MRPH* end() const { return begin() + FRMT_MORPH_SLOTS; }
  // The entries to write, made resting when there were none; null when out
  // of memory.
  ELMT_MRPH* Grant() {
    FRMT_MORPHS* m = side.Grant();
    return m ? m->entries : nullptr;
  }
  // Takes FRMT_MORPH_SLOTS entries (null: resting ones); when all rest, none
  // are kept. 0 when out of memory: the element is left without entries.
  int Set(const ELMT_MRPH* entries);
  bool IsResting() const { return side.IsResting(); }

private:
  FRMT_SIDE<FRMT_MORPHS> side;
};

// What layout reads of every box (lengths, modes, line and font) comes
// first, so a pass over many elements touches few cache lines of each.
struct ELMT_FRMT {
  int32_t plane;
  int16_t offsets[4];
  int16_t clip[4];
  int32_t width, height;
  int16_t min_width, max_width, min_height, max_height;
  int16_t margin[4];
  int16_t padding[4];
  int16_t border_width[4];
  uint8_t border_style[4];
  uint8_t position;
  uint8_t float_mode;
  uint8_t junction;
  uint8_t visibility;
  uint8_t clear_side;
  uint8_t overflow_x, overflow_y;
  uint8_t shadow_type;
  uint8_t outline_style;
  uint8_t repeat;
  uint8_t attach;
  uint8_t impregnable;
  uint8_t poster_layer;
  uint8_t opacity;
  uint8_t mix_mode;
  uint8_t affine;
  uint8_t transform_box;
  uint8_t text_align;
  uint8_t text_transform;
  uint8_t text_decoration;
  uint8_t text_overflow;
  uint8_t white_space;
  uint8_t coverage;
  uint8_t table_model;
  uint8_t cell_type;
  uint8_t caption_side;
  uint8_t empty_cells;
  uint8_t bullet_type;
  uint8_t bullet_form;
  uint8_t bullet_side;
  uint8_t flex_direction, flex_wrap;
  uint8_t flex_justify, common_justify, special_justify;
  uint8_t flex_align, common_align, special_align;
  uint8_t flex_grow, flex_shrink;
  uint8_t flex_range;
  uint8_t grid_flow;
  uint8_t widget_shape;
  uint8_t box_model;
  uint8_t cursor;
  uint8_t pointing;
  uint16_t format_flags;
  uint8_t auto_flags;
  uint8_t font_state;
  uint8_t small_caps;
  int16_t line_height;
  int16_t letter_spacing, word_spacing, text_indent;
  int16_t vertical_align;
  uint16_t align_char;
  int16_t aspect_ratio;
  int16_t stroke_width, stroke_offset;
  int16_t cell_spacing[2];
  int16_t composer[4];  // the page composer's own values
  ELMT_FONT font;
  uint32_t border_color[4];
  int16_t border_radius[4];
  uint32_t shadow_color;
  uint32_t outline_color;
  uint32_t color;
  uint32_t background_color;
  uint32_t accent_color;
  uint32_t stroke_color;
  // The rarely used groups, kept apart until an element needs one.
  FRMT_SIDE<FRMT_POSTER> backdrop;
  FRMT_SIDE<FRMT_TRANSFORM> transform;
  FRMT_SIDE<FRMT_HALO> halo;
  FRMT_SIDE<ELMT_FONT> caps_font;
  ELMT_MRPH_BOX morphs;
};

// An element's format, made when first written: an element that is never
// styled (parsed only, not rendered, detached) holds only the pointer and
// reads the resting format. Access through a writable box makes the format;
// a const box never does. Copies are deep; the fonts stay the owner's to
// release (ReleaseElementFonts) before the format goes.
class ELMT_FRMT_BOX {
public:
  ELMT_FRMT_BOX() = default;
  ELMT_FRMT_BOX(const ELMT_FRMT_BOX& other) { *this = other; }
  ELMT_FRMT_BOX& operator=(const ELMT_FRMT_BOX& other);
  ELMT_FRMT_BOX& operator=(const ELMT_FRMT& given);
  ~ELMT_FRMT_BOX() { Rest(); }

  const ELMT_FRMT& operator*() const { return held ? *held : Resting; }
  const ELMT_FRMT* operator->() const { return held ? held : &Resting; }
  ELMT_FRMT& operator*() { return *Grant(); }
  ELMT_FRMT* operator->() { return Grant(); }
  // The format to write, made resting when there was none. Out of memory it
  // is a spare of the thread's, made resting again at every such call: the
  // writes are lost and the element reads as unstyled.
  ELMT_FRMT* Grant();
  // Frees the format; reads give the resting one again. References to it
  // end here.
  void Rest();
  bool IsResting() const { return !held; }

  static const ELMT_FRMT Resting;

private:
  ELMT_FRMT* held = nullptr;
};

// The element's transition-trigger word: the animation name changed.
enum : unsigned { FRMT_TRIGGER_ANIMATION = 0x1 };

// The element's fonts are given back through this hook when it is destroyed;
// the style layer sets it when it first takes a font.
void RegisterFontRelease(void (*release)(ELMT_FRMT& format));
void ReleaseElementFonts(ELMT_FRMT& format);
