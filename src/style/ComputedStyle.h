// STYL: the computed style of one element, filled by the cascade
// (STYL_MNGR::Profile) and read by layout, painting, animations and formula
// evaluation. Its value area is compared bytewise to share records between
// elements, so every byte of it, padding included, is zeroed at construction;
// the declarations without a fixed field (custom properties, generated
// content, grid templates) follow in a list the record owns.
#pragma once
#include <cstddef>
#include <cstdint>

#include "style/Rule.h"
#include "style/StyleValue.h"

struct GLBL_BLCK;

class STYL_MNGR;
struct CSS_METRICS;

// Sizes of the record's arrays and the cascade's bookkeeping.
enum : unsigned {
  STYL_FAMILY_SLOTS = 4,
  STYL_TRANSFORM_SLOTS = 8,
  STYL_MORPH_SLOTS = 4,
  STYL_IMPORTANT_BYTES = 26,      // one bit per property 0-207
  STYL_WEIGHT_SLOTS = 1226,       // properties the cascade tracks (custom ones end at 1225)
  STYL_COUNTER_SLOTS = 4,
  // A counter reference: the name's number, the marker code of its style above.
  STYL_COUNTER_NAME_MASK = 0xFFFF,
  STYL_COUNTER_SHAPE_SHIFT = 16,
  STYL_COUNTER_SHAPE_NONE = 0xFF,  // list-style none: the counter shows nothing
  STYL_COUNTER_NESTED = 0x1000000,
  STYL_COUNTER_SEPARATOR_SHIFT = 16,  // a text record's counter: the separator's name above
  // counters(): a separator (a custom name) follows
  STYL_PIECE_LIMIT = 12,          // pieces one custom property resolves to
  STYL_VARIABLE_DEPTH_LIMIT = 50, // references inside references
};

// Cascade weights: origins and importance above the specificity and order.
enum : uint32_t {
  STYL_WEIGHT_USER_IMPORTANT = 0x80000000u,
  STYL_WEIGHT_AUTHOR_IMPORTANT = 0x40000000u,
  STYL_WEIGHT_SPECIFIC = 0x28000000u,   // the element's style attribute
  STYL_WEIGHT_AUTHOR = 0x20000000u,
  STYL_WEIGHT_USER = 0x10000000u,
  STYL_ORDER_MODULUS = 16384,
};

// The cascade's winning weight of each property for the element being
// styled. A slot counts only under the current element's stamp, so the next
// element starts from no weights without clearing the whole table.
struct STYL_WEIGHTS {
  uint64_t weight[STYL_WEIGHT_SLOTS];  // read only under a current stamp
  uint32_t stamp[STYL_WEIGHT_SLOTS] = {};
  uint32_t generation = 0;

  // Forgets every weight: called before each element.
  void Begin();
  uint64_t At(unsigned property) const { return stamp[property] == generation ? weight[property] : 0; }
  void Set(unsigned property, uint64_t w) {
    weight[property] = w;
    stamp[property] = generation;
  }
};

// Rule flag of rules read from the user's sheet.
enum : uint32_t { STYL_RULE_USER = 0x2 };

// Values the record stores beside encoded words.
enum : uint32_t {
  STYL_FAMILY_INHERIT = 0x50000000u,    // font_family entry 0 for an inherit marker
  STYL_INHERIT_WORD = 0x28000059u,      // inherit marker with the keyword INHERIT
  STYL_ALIGN_CHARACTER = 151,           // text_align when align_char holds the character
  STYL_Z_INDEX_BIAS = 4096,
  STYL_FLEX_LIMIT = 250,
  STYL_FLEX_INHERIT = 255,
  STYL_ORDER_BIAS = 64,
  STYL_CONTENT_NONE = 1,
  STYL_CONTENT_ITEMS = 2,
};

// Presentational defaults.
enum : uint32_t {
  STYL_DEFAULT_FONT_SIZE = 16,          // pixels, when the parent gives none
  STYL_PRE_WRAP_MARK = 1,               // a PRE's mode value: its lines wrap (a text page)
  STYL_PLACEHOLDER_COLOR = 0xFFB6B6B6u,
  STYL_SCROLLBAR_COLOR = 0xFFB08080u,
  STYL_OUTLINE_AUTO = 8,
  STYL_PLAIN_WEIGHT_KBD = 500,
};

// Font genres.
enum : unsigned {
  STYL_GENRE_SERIF = 1,
  STYL_GENRE_SANS = 2,
  STYL_GENRE_FIXED = 3,
  STYL_GENRE_CURSIVE = 4,
  STYL_GENRE_FANTASY = 5,
};

// Own text decoration lines (low nibble; ancestors' lines in the high nibble).
enum : unsigned {
  STYL_LINE_UNDER = 1,
  STYL_LINE_THROUGH = 2,
  STYL_LINE_OVER = 4,
};

struct STYL {
  // ---- inherited block: color through pointer_events
  uint32_t color;
  uint32_t fill_color;
  uint32_t stroke_width;
  uint32_t underline_offset;
  uint32_t stroke_color;
  uint32_t font_family[STYL_FAMILY_SLOTS];
  uint32_t font_weight;
  uint32_t font_size;
  uint32_t line_height;
  uint32_t letter_spacing;
  uint32_t word_spacing;
  uint32_t text_indent;
  uint32_t list_style_image;
  uint16_t align_char;
  uint8_t visibility;
  uint8_t mix_blend_mode;
  uint8_t font_genre;
  uint8_t font_style;
  uint8_t font_variant;
  uint8_t text_align;
  uint8_t text_transform;
  uint8_t text_decoration;
  uint8_t white_space;
  uint8_t caption_side;
  uint8_t empty_cells;
  uint8_t ordered_marker;
  uint8_t unordered_marker;
  uint8_t list_style_position;
  uint8_t cursor;
  uint8_t pointer_events;
  // ---- per element
  uint32_t z_index;
  uint32_t left, top, right, bottom;
  uint32_t clip[4];  // left, top, right, bottom
  uint32_t width, min_width, max_width, height, min_height, max_height;
  uint32_t margin[4];        // left, top, right, bottom
  uint32_t padding[4];
  uint32_t border_width[4];
  uint8_t border_style[4];
  uint32_t border_color[4];
  uint32_t border_radius[4];  // top-left, top-right, bottom-right, bottom-left
  uint32_t shadow_offset_x, shadow_offset_y, shadow_spread, shadow_blur;
  uint32_t shadow_color;
  uint32_t outline_width, outline_offset;
  uint32_t outline_color;
  uint32_t background_color;
  uint32_t background_gradient;
  uint32_t background_image;
  uint32_t background_position_x, background_position_y;
  uint32_t background_size[2];
  uint32_t mask_image;
  uint32_t opacity;
  uint32_t transform[STYL_TRANSFORM_SLOTS];
  uint32_t transform_origin[2];
  uint32_t morph_property[STYL_MORPH_SLOTS];
  uint8_t morph_timing[STYL_MORPH_SLOTS];
  uint32_t morph_duration[STYL_MORPH_SLOTS];
  uint32_t morph_delay[STYL_MORPH_SLOTS];
  uint32_t vertical_align;
  uint32_t aspect_ratio;
  uint32_t object_position[2];
  uint32_t flex_basis;
  uint32_t spacing[2];
  uint32_t grid_auto_columns[2], grid_auto_rows[2];
  uint32_t grid_column_start, grid_column_end, grid_row_start, grid_row_end;
  uint8_t position, float_, display, clear;
  uint8_t overflow_x, overflow_y;
  uint8_t shadow_type;
  uint8_t outline_style;
  uint8_t background_repeat, background_attachment, background_clip;
  uint8_t background_layering;
  uint8_t transform_flags;
  uint8_t transform_box;
  uint8_t iteration_count;
  uint8_t fill_mode;
  uint8_t play_state;
  uint8_t fill_opacity;
  uint8_t fill_rule;
  uint8_t stroke_opacity;
  uint8_t stroke_linecap, stroke_linejoin, stroke_miterlimit;
  uint8_t text_overflow;
  uint8_t object_fit;
  uint8_t table_layout, border_collapse;
  uint8_t flex_direction, flex_wrap;
  uint8_t justify_content, justify_items, justify_self, align_content, align_items, align_self;
  uint8_t flex_grow, flex_shrink;
  uint8_t order;
  uint8_t grid_auto_flow;
  uint8_t appearance;
  uint8_t box_sizing;
  uint8_t content_state;
  uint8_t important_set[STYL_IMPORTANT_BYTES];
  // ---- not compared
  uint32_t use_count;   // in a stored record: further elements sharing it
  // The declaration list in order of acceptance; an entry's sequence
  // number is its index + 1.
  RULE::DCLR* entries;
  uint32_t entryCount;
  uint32_t entrySize;

  // The user's setting: links are underlined even when not hovered. Read
  // from the program's settings once bound (main binds them at start);
  // unbound (tests, tools), underlineLinks answers.
  static inline const GLBL_BLCK* program = nullptr;
  static inline bool underlineLinks = true;
  static bool UnderlinesLinks();

  STYL();
  STYL(const STYL& other);
  STYL& operator=(const STYL& other);
  ~STYL();

  // The compared part: every field before use_count.
  static constexpr size_t ValueBytes() { return offsetof(STYL, use_count); }
  // Equal value areas and the same declarations in the same order.
  bool Equals(const STYL& other) const;
  // Back to a zeroed record with an empty list.
  void Reset();

  // Writes one declaration into its field. 1 when the record holds the
  // property (even when the type was ignored), 0 otherwise.
  int AcquireSetting(const RULE::DCLR& declaration, HTML_ELMT* element);
  // The element's presentational hints (its HTML attributes and tag).
  void ReapHypertext(HTML_ELMT* element);
  // Copies the inherited block; relative metric words become the inherit marker.
  void Inherit(const STYL& parent);
  // Appends a declaration to the list; 0 when out of memory.
  int AppendEntry(const RULE::DCLR& declaration);
  // Whether the list holds an entry of a property.
  bool HoldsEntries(unsigned property) const;
  // Removes every entry of a property.
  void RemoveEntries(unsigned property);
  bool IsImportant(unsigned property) const {
    return property < STYL_IMPORTANT_BYTES * 8 && important_set[property / 8] >> (property % 8) & 1;
  }
  // Updates a copy of an element's record when only its style attribute
  // changed: the number of declarations applied, 0 for none, -1 when a full
  // restyle is needed.
  int ReplaceSpecific(const RULE* oldRule, const RULE* newRule);

  // Copies the current value of a custom property, searched on this record
  // then on the element's ancestors, into out from index; returns the next
  // free index (0 when nothing was found). A reference cycle resolves to
  // nothing; chains deeper than 50 stop there.
  int ResolveVariable(unsigned property, HTML_ELMT* element, STYL_MNGR* manager, int depth,
                      RULE::DCLR* out, int index) const;
  // Resolves one deferred declaration of the cascade and applies it when
  // its weight still wins; 1 when the reference resolved.
  int AcquireVariable(const RULE::DCLR& declaration, uint64_t weight, STYL_WEIGHTS* weights,
                      HTML_ELMT* element, STYL_MNGR* manager);
  // Applies a declaration the cascade accepted by weight: custom entries to
  // the list, the rest to their fields; 1 when the record took it.
  int Apply(const RULE::DCLR& declaration, HTML_ELMT* element);
  // Substitutes the references inside a deferred colour or gradient text
  // and writes the piece at out[index]; the next free index.
  int ClearInnerVariables(const RULE::DCLR& piece, HTML_ELMT* element, STYL_MNGR* manager,
                          RULE::DCLR* out, int index) const;
  // The value of a formula number in pixels, rounded, or CSS_FORMULA_FAILURE.
  int EvaluateExpression(unsigned formula, int base, const CSS_METRICS& metrics, HTML_ELMT* element) const;

  // ---- readers of a 32-bit style value word: type in bits 24-31, a
  // signed 24-bit value below.
  static uint32_t MakeWord(unsigned type, int32_t value) {
    return uint32_t(type) << 24 | (uint32_t(value) & 0xFFFFFFu);
  }
  static unsigned LayType(uint32_t word) { return word >> 24; }
  static bool IsFactor(uint32_t word) { return LayType(word) == CSS_TYPE_NUMBER; }
  static bool IsSizePx(uint32_t word) { return LayType(word) == CSS_TYPE_PIXELS; }
  static bool IsPercent(uint32_t word) { return LayType(word) == CSS_TYPE_PERCENT; }
  // A length in pixels, font or viewport units.
  static bool IsLength(uint32_t word) {
    switch (LayType(word)) {
      case CSS_TYPE_PIXELS:
      case CSS_TYPE_EM:
      case CSS_TYPE_EX:
      case CSS_TYPE_LH:
      case CSS_TYPE_REM:
      case CSS_TYPE_RLH:
      case CSS_TYPE_VW:
      case CSS_TYPE_VH: return true;
      default: return false;
    }
  }
  static bool IsCode(uint32_t word) { return LayType(word) == CSS_TYPE_KEYWORD; }
  static unsigned LayCode(uint32_t word) { return word & 0xFFu; }
  static unsigned LayValue(uint32_t word) { return word & 0xFFFFFFu; }
  static int32_t LayQuantity(uint32_t word) { return int32_t(word << 8) >> 8; }

private:
  int Grow();
  // Copies the terms of formula number formula (and the formulas inside it)
  // from the nearest record of element or its ancestors that holds them.
  void BringFormula(unsigned formula, HTML_ELMT* element, unsigned depth);
};

// The user's default page and control font sizes in pixels from the program's
// settings; 0 when unset (UserFontSizes.cpp; builds without the settings give 0).
int UserPageFontSize();
int UserControlFontSize();
