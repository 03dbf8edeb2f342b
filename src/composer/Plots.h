// PLOT: one laid-out box or text run of a page, as painting, hit testing and
// scripts read it. A node's plots of one set are chained through the box
// head the tree keeps for it (HTML_BOX::next), so that the tree can mark
// them ownerless when it frees the node. The flag words and paint-key
// layout are named here; the composer (Composer.h) owns the plot sets.
#pragma once
#include <cstdint>

#include "core/Geometry.h"
#include "core/Text.h"
#include "html/HtmlElement.h"
#include "html/HtmlNode.h"

// Plot kinds (kindBits 0-3).
constexpr int32_t PLOT_NO_BASELINE = INT32_MIN;

enum : unsigned {
  PLOT_KIND_BOX = 1,
  PLOT_KIND_RUN = 2,
};

// kindBits fields.
constexpr uint64_t PLOT_KIND_MASK = 0xF;
constexpr int PLOT_DEPTH_SHIFT = 4;
constexpr uint64_t PLOT_DEPTH_MASK = 0xFFF0;
constexpr int PLOT_LEVELS_SHIFT = 16;
constexpr uint64_t PLOT_LEVELS_MASK = 0xF0000;
constexpr int PLOT_FONT_SHIFT = 20;
constexpr uint64_t PLOT_FONT_MASK = 0xF00000;
constexpr int PLOT_STAMP_SHIFT = 24;
constexpr uint64_t PLOT_STAMP_MASK = 0xF000000;
constexpr uint64_t PLOT_STAMP = 5;  // every record filled by an insertion
constexpr uint64_t PLOT_UNCONTAINED = 1ull << 28;
constexpr uint64_t PLOT_IN_FLOW = 1ull << 29;
constexpr uint64_t PLOT_KEEP_31 = 1ull << 31;
constexpr int PLOT_LAYOUT_SHIFT = 32;
constexpr uint64_t PLOT_LAYOUT_MASK = 0xFFFFull << 32;
constexpr uint64_t PLOT_HIGH_MASK = 0xFFFFull << 48;

// Layout flags: how a box takes part in its container's layout.
enum : unsigned {
  LAYOUT_INLINE = 0x1,
  LAYOUT_ATOMIC = 0x2,
  LAYOUT_BLOCK = 0x4,
  LAYOUT_FLOAT = 0x8,
  LAYOUT_ABSOLUTE = 0x10,
  LAYOUT_FIXED = 0x20,
  LAYOUT_RELATIVE = 0x40,
  LAYOUT_STICKY = 0x80,
  LAYOUT_OWN_LAYER = 0x100,
  LAYOUT_ITEM = 0x200,
  LAYOUT_TABLE_PART = 0x400,
  LAYOUT_BESIDE_FLOATS = 0x800,
  LAYOUT_ROW_SPAN = 0x1000,
  LAYOUT_CENTRED = 0x2000,
  LAYOUT_ATOMIC_CONTENT = 0x4000,
  LAYOUT_ROAMING = 0x11F8,        // listed among the roamers
  LAYOUT_OUT_OF_FLOW = LAYOUT_ABSOLUTE | LAYOUT_FIXED,
  LAYOUT_STACKING = 0x2F0,        // may take its z-index
  LAYOUT_POSITIONED = 0x1F0,
  LAYOUT_STACK_ROOT = 0x1A0,
  // Boxes whose floats stay inside them and whose lines no float outside
  // them narrows (an in-line block among them).
  LAYOUT_FLOAT_CONTEXT = LAYOUT_ATOMIC | LAYOUT_FLOAT | LAYOUT_OUT_OF_FLOW | LAYOUT_ITEM | LAYOUT_BESIDE_FLOATS,
};

// Plot flags.
enum : unsigned {
  PLOT_ROOT = 0x1,
  PLOT_EMPTY_CELL = 0x2,
  PLOT_HIDDEN = 0x8,
  PLOT_CLIP_X = 0x10,
  PLOT_CLIP_Y = 0x20,
  PLOT_LEFT_FLOAT = 0x40,
  PLOT_RIGHT_FLOAT = 0x80,
  PLOT_RIGHT_PENDING = 0x100,
  PLOT_BOTTOM_PENDING = 0x200,
  PLOT_HOLDS_FLOATS = 0x400,
  PLOT_ROAMER = 0x1000,
  PLOT_INVISIBLE = 0x2000,
  PLOT_CONTINUES_BELOW = 0x4000,  // a cell whose row span goes on below this row
  PLOT_INLINE_FLOATS = 0x8000,
  // A top- or bottom-aligned box inside an in-line box: it stands at the
  // top or bottom of its block's line, not of the in-line box's.
  PLOT_LINE_ALIGNED = 0x10000,
  PLOT_OVERFLOWS = 0x20000,
  PLOT_CLOSED = 0x40000,
  PLOT_PLACED = 0x80000,
  PLOT_RELAYING = 0x100000,
  PLOT_TRANSFORM = 0x200000,
  PLOT_CLIP_RECT = 0x400000,
  PLOT_TRANSLUCENT = 0x800000,
  PLOT_MORPHED = 0x1000000,
  PLOT_WIDTH_GROWS = 0x2000000,
  PLOT_HEIGHT_GROWS = 0x4000000,
  PLOT_WIDTH_SHRINKS = 0x8000000,
  PLOT_HEIGHT_SHRINKS = 0x10000000,
  PLOT_WIDTH_FROM_CONTENT = 0xA000000,
  PLOT_HEIGHT_FROM_CONTENT = 0x14000000,
  PLOT_SCROLLS_X = 0x20000000,
  PLOT_SCROLLS_Y = 0x40000000,
  PLOT_SCROLLING = 0x60000001,
};

// Paint key: six levels of six bytes, compared bytewise.
enum : int {
  PLOT_KEY_LEVELS = 6,
  PLOT_KEY_LEVEL_BYTES = 6,
  PLOT_KEY_BYTES = 36,
};
enum : unsigned {
  PLOT_Z_AUTO = 4096,
  PLOT_CATEGORY_STACKING = 0x4,
  PLOT_CATEGORY_ITEM = 0x2,
  PLOT_CATEGORY_FLOAT = 0x1,
  PLOT_KEY_STACK_MARK = 0x80,  // in byte 3 of a level (bit 23 of its value)
  PLOT_KEY_RUN_MARK = 0x20,    // a run's byte 3 of its container's next level
};

struct PLOT : HTML_BOX {
  HTML_NODE* node;
  HTML_ELMT* element;
  PLOT* container;
  PLOT* replica;
  TEXT<char16_t>* text;
  uint8_t paintKey[PLOT_KEY_BYTES];
  AREA box;
  int16_t margins[4];
  int16_t paddings[4];
  int16_t borders[4];
  uint8_t borderStyles[4];
  // A cell's sides (bit 1 << side) whose collapsed border, painted by
  // another box, draws nothing there: its ground reaches the grid line.
  uint8_t clearSides;
  int16_t ascent;
  int16_t descent;
  // A run's glyphs start this many 64ths of a pixel right of its box's
  // left edge: the pen's part of a pixel where the run took up its line.
  int16_t fineX;
  AREA drawnArea;
  int32_t lineTop;
  int32_t firstBaseline;
  // The baseline of the band the plot was placed in, in its container's
  // content coordinates (PLOT_NO_BASELINE before it is placed).
  int32_t bandBaseline;
  int32_t offsetX, offsetY;
  int32_t selectFrom, selectTo;
  int32_t translateX, translateY;  // a run keeps its trailing white-space width in translateX
  int32_t scaleX, scaleY;
  int32_t rotation;
  uint64_t kindBits;
  uint32_t plotFlags;
  // A placed float's top and bottom in document coordinates, as it was
  // placed: a cheap first test before its box is walked to a band's context.
  int32_t placedTop, placedBottom;
  // Valid while its stamp is its set's pass number: a set is invalidated
  // whole by counting its pass on, not by a sweep over its records.
  const uint32_t* setPass;
  uint32_t validPass;
  // On the first plot of a node's chain: the plot last added to the chain,
  // so that adding another does not walk it. Checked before use; a stale
  // one is found again by a walk.
  PLOT* chainLast;

  PLOT* NextPlot() const { return static_cast<PLOT*>(next); }
  bool IsValid() const { return setPass && validPass == *setPass; }
  void Invalidate() { validPass = 0; }
  bool IsRun() const { return (kindBits & PLOT_KIND_MASK) == PLOT_KIND_RUN; }
  bool InFlow() const { return (kindBits & PLOT_IN_FLOW) != 0; }
  unsigned Layout() const { return unsigned((kindBits & PLOT_LAYOUT_MASK) >> PLOT_LAYOUT_SHIFT); }
  unsigned Levels() const { return unsigned((kindBits & PLOT_LEVELS_MASK) >> PLOT_LEVELS_SHIFT); }
  unsigned Depth() const { return unsigned((kindBits & PLOT_DEPTH_MASK) >> PLOT_DEPTH_SHIFT); }
  int32_t& TrailingSpace() { return translateX; }
  // Sizes inside the margins, borders and paddings.
  int ContentWidth() const {
    return box.right - box.left - margins[0] - margins[2] - borders[0] - borders[2] - paddings[0] - paddings[2];
  }
  int ContentHeight() const {
    return box.bottom - box.top - margins[1] - margins[3] - borders[1] - borders[3] - paddings[1] - paddings[3];
  }
  // The room an in-line box's text has on a line: its content width and the
  // right margin, border and padding, which only its last line ends with.
  int LineRoom() const { return ContentWidth() + margins[2] + borders[2] + paddings[2]; }
  // The box as painted: the margin box with its negative margins taken back,
  // so that it holds the border box (a negative margin, an auto one that
  // offsets made negative, may leave the margin box short of it or empty).
  AREA PaintedBox() const {
    AREA a = box;
    a.Expand(margins[0] < 0 ? -margins[0] : 0, margins[1] < 0 ? -margins[1] : 0, margins[2] < 0 ? -margins[2] : 0,
             margins[3] < 0 ? -margins[3] : 0);
    return a;
  }
  int OriginX() const { return box.left + margins[0] + borders[0] + paddings[0]; }
  int OriginY() const { return box.top + margins[1] + borders[1] + paddings[1]; }
};

// Starts loading every line of a plot record, for a walk over many records
// that reads each one briefly: such a walk asks for the record this many
// steps ahead of the one it reads.
constexpr int PLOT_PREFETCH_AHEAD = 8;
inline void PrefetchPlot(const PLOT* p) {
  const char* at = reinterpret_cast<const char*>(p);
  for (unsigned offset = 0; offset < sizeof(PLOT); offset += 64) __builtin_prefetch(at + offset);
}

// The plot a node shows first in a set, or null.
inline PLOT* FirstPlot(const HTML_NODE* node, int set) { return static_cast<PLOT*>(node->boxes[set]); }
// The last valid plot of a node's chain in a set, or null. Records stepped
// over to find it are added to steps when given.
PLOT* LastValidPlot(const HTML_NODE* node, int set, long* steps = nullptr);
// Compares two paint keys as unsigned bytes.
int ComparePaintKeys(const uint8_t* a, const uint8_t* b);
