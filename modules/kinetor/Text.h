// The text character STXT: static texts drawn from a movie font's glyphs,
// and dynamic (edit) texts laid out from their value; segments whose font
// has a name may be drawn by the host's system fonts instead.
#pragma once
#include <cstdint>

#include "Actor.h"
#include "core/Text.h"

class SFNT;
class FREE_FONT;

enum : uint32_t { TEXT_STATIC = 0x01, TEXT_DYNAMIC = 0x02, TEXT_DELEGATED = 0x04, TEXT_UTF8 = 0x08 };

// Segment flags: a text record's byte, or an edit text's 16 bits shifted left by 16.
enum : uint32_t {
  SEGMENT_X = 0x01,
  SEGMENT_Y = 0x02,
  SEGMENT_COLOUR = 0x04,
  SEGMENT_FONT = 0x08,
  EDIT_HAS_FONT = 0x10000,
  EDIT_HAS_MAX_LENGTH = 0x20000,
  EDIT_HAS_COLOUR = 0x40000,
  EDIT_PASSWORD = 0x100000,
  EDIT_HAS_TEXT = 0x800000,
  EDIT_USE_OUTLINES = 0x1000000,
  EDIT_HAS_LAYOUT = 0x20000000,
  EDIT_HAS_FONT_CLASS = 0x80000000u,
};

enum : int { GLYPH_LINE_START = -10, GLYPH_MISSING = -1 };

struct STXT_NTRY {
  int glyph;
  int advance;
};

struct STXT_SGMT {
  STXT_NTRY* entries = nullptr;
  int entryCount = 0;
  SFNT* font = nullptr;
  int height = 0;
  TINT colour{};
  int16_t xOffset = 0, yOffset = 0;
  uint16_t maxLength = 0, alignment = 0, leftMargin = 0, rightMargin = 0;
  int16_t indent = 0, leading = 0;
  ATOM variable = nullptr;
  ATOM initialText = nullptr;
  uint32_t flags = 0;
  STXT_SGMT* next = nullptr;

  STXT_SGMT() = default;
  STXT_SGMT(const STXT_SGMT&) = delete;
  STXT_SGMT& operator=(const STXT_SGMT&) = delete;
  ~STXT_SGMT() { delete[] entries; }
};

// The pen of one Render call.
struct STXT_RNDR {
  int penX = 0, penY = 0;
  int deviceX = 0, deviceY = 0;
  FREE_FONT* hostFont = nullptr;
  int state = 0;  // 0 nothing drawn, 1 glyphs, 2 the host
};

class STXT : public ACTR {
public:
  AREA bounds;
  MTRX matrix;
  STXT_SGMT* segments = nullptr;
  // Both are compared by identity, so they hold their atoms: a text the
  // script made must not be freed and its node reused for another text.
  // They stay held when the field goes, as the table may go first.
  ATOM lastValue = nullptr;   // the value the glyph layout was built from
  ATOM drawnValue = nullptr;  // the value last drawn, by glyphs or by the host
  int textHeight = 0;
  int scroll = 0;
  TALE* lastTimeline = nullptr;
  uint32_t textFlags;

  explicit STXT(unsigned flags) : ACTR(ACTR_TEXT), textFlags(flags) {}
  ~STXT() override;

  int Configure(AREA bounds, MTRX* matrix);
  void AddTextSegment(STXT_SGMT* segment);

  int LayArea(AREA& area, unsigned flags) override;
  int Polygonize(LIST<PLGN>& outlines, MTRX& matrix) override;
  void Render(PLTT& plotter, MTRX& matrix, TNLZ& transform, ROLE* role) override;

  int IsStatic() const { return textFlags & TEXT_STATIC; }
  int IsDynamic() const { return (textFlags & TEXT_DYNAMIC) != 0; }
  int IsDelegated() const { return (textFlags & TEXT_DELEGATED) != 0; }
  int IsUtf8() const { return (textFlags & TEXT_UTF8) != 0; }

  // The variable's value, or the initial text when there is no such variable.
  ATOM LayCurrentValue(STXT_SGMT* segment, TALE* timeline);
  ATOM LayValue(TALE* timeline) { return segments ? LayCurrentValue(segments, timeline) : nullptr; }
  int NeedsUpdate(TALE* timeline) { return LayValue(timeline) != drawnValue; }
  int LayScroll() const { return scroll; }
  int LayMaxScroll() const;

  int ResolveDynamic(STXT_SGMT* segment, TALE* timeline);
  int LayIndent(STXT_SGMT* segment, int lineWidth) const;
  // Where a dynamic text's first baseline lies below its top: the font's
  // ascent at the segment's height (the height without one), so that the
  // first line is inside the bounds; 0 for static texts, whose records
  // place their baselines themselves.
  int LayFirstBaseline(STXT_SGMT* segment, SFNT* font) const;
  void LayTextString(STXT_SGMT* segment, SFNT* font, TEXT<char16_t>& text);
  int RenderExternal(PLTT& plotter, MTRX& matrix, TNLZ& transform, TALE* timeline, SFNT* font, TINT colour,
                     MTRX& combined, STXT_SGMT* segment, STXT_RNDR& pen);

private:
  void DecodeValue(ATOM value, TEXT<char16_t>& text) const;
};
