// The font character SFNT: a movie's glyph outlines, their character codes,
// layout metrics and name; texts look glyphs up in it or ask the host for a
// system font of its name.
#pragma once
#include <cstdint>

#include "Actor.h"
#include "core/Text.h"

class FSHP;

// Font flags, in the DefineFont2 layout.
enum : uint32_t {
  FONT_BOLD = 0x01,
  FONT_ITALIC = 0x02,
  FONT_WIDE_CODES = 0x04,
  FONT_WIDE_OFFSETS = 0x08,
  FONT_ANSI = 0x10,
  FONT_SMALL_TEXT = 0x20,
  FONT_SHIFT_JIS = 0x40,
  FONT_HAS_LAYOUT = 0x80,
};

// Typefaces of the device-font names.
enum : uint16_t {
  TYPEFACE_NONE = 0,
  TYPEFACE_SERIF = 1,
  TYPEFACE_SANS = 2,
  TYPEFACE_MONO = 3,
  TYPEFACE_GOTHIC = 6,
  TYPEFACE_FIXED = 7,
  TYPEFACE_MINCHO = 8,
};

enum : int { FontUnitsPerEm = 1024, Font3UnitsPerEm = 20480 };

class SFNT : public ACTR {
public:
  TEXT<char16_t> name;
  uint16_t typeface = 0;
  uint16_t language = 0;
  uint32_t flags = 0;
  FSHP* glyphs = nullptr;
  uint16_t* codes = nullptr;
  uint32_t count = 0;
  int16_t ascent = 0, descent = 0, leading = 0;
  int16_t* advances = nullptr;
  int resolution = FontUnitsPerEm;

  SFNT() : ACTR(ACTR_FONT) {}
  ~SFNT() override;

  void SetName(TEXT<char>& name, unsigned version);
  void SetGlyphTable(FSHP* glyphs, int count);
  void SetCodeTable(uint16_t* codes);
  void SetMeasures(int16_t ascent, int16_t descent, int16_t leading, int16_t* advances);
  void SetResolution(int unitsPerEm) { resolution = unitsPerEm; }

  int LayGlyphCount() const { return int(count); }
  int LayGlyphIndex(uint16_t code) const;
  int LayGlyphCode(int index) const;
  int LayGlyphStep(int index) const;
  FSHP* LayGlyph(int index) const;
  int LayResolution() const { return resolution > 0 ? resolution : FontUnitsPerEm; }
  int HasFace() const { return name.count > 0; }
  int HasGlyphs() const { return glyphs && count > 0; }
  const char* LayIsoLanguage() const;
};
