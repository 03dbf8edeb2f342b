/*
 * Holds a font's glyphs, codes and advances and looks them up by glyph index. The setters take
 * over arrays made with new[] and free the ones they replace. One count, set with the glyphs,
 * bounds all three arrays, so codes and advances must be at least that long, and lookups find
 * nothing before SetGlyphTable.
 */
#include "Font.h"

#include <cstring>
#include <string>

#include "Shape.h"

SFNT::~SFNT() {
  delete[] glyphs;
  delete[] codes;
  delete[] advances;
}

void SFNT::SetName(TEXT<char>& given, unsigned version) {
  struct Device { const char* bytes; const char* family; uint16_t typeface; };
  static const Device devices[] = {
      {"_serif", "dejavu serif", TYPEFACE_SERIF},
      {"_sans", "dejavu sans", TYPEFACE_SANS},
      {"_typewriter", "dejavu mono", TYPEFACE_MONO},
      {"_\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", nullptr, TYPEFACE_GOTHIC},
      {"_\xE7\xAD\x89\xE5\xB9\x85", nullptr, TYPEFACE_FIXED},
      {"_\xE6\x98\x8E\xE6\x9C\x9D", nullptr, TYPEFACE_MINCHO},
  };
  const char* bytes = given.count ? given.data : "";
  long n = given.count;
  typeface = TYPEFACE_NONE;
  for (const Device& d : devices) {
    // Comparing lengths first keeps memcmp inside both strings and lets an empty name match no
    // entry.
    if (long(std::strlen(d.bytes)) != n || std::memcmp(d.bytes, bytes, size_t(n))) continue;
    typeface = d.typeface;
    if (d.family)
      name.Load(d.family);
    else
      name.Decode(bytes, int(n));
    return;
  }
  if (!n) {
    name.Clear();
  } else if (version >= 6) {
    name.Decode(bytes, int(n));
  } else {
    std::u16string wide;  // Latin-1
    // Going through unsigned char keeps 0xE9 at U+00E9; a signed char would extend it to 0xFFE9.
    for (long i = 0; i < n; i++) wide.push_back(char16_t(static_cast<unsigned char>(bytes[i])));
    name.Load(wide.data(), long(wide.size()));
  }
}

void SFNT::SetGlyphTable(FSHP* table, int n) {
  delete[] glyphs;
  glyphs = table;
  count = table && n > 0 ? uint32_t(n) : 0;
}

void SFNT::SetCodeTable(uint16_t* table) {
  delete[] codes;
  codes = table;
}

void SFNT::SetMeasures(int16_t a, int16_t d, int16_t l, int16_t* steps) {
  ascent = a;
  descent = d;
  leading = l;
  delete[] advances;
  advances = steps;
}

int SFNT::LayGlyphIndex(uint16_t code) const {
  if (!codes) return -1;
  // Codes need no order, and the first of duplicates wins. A miss is -1 because 0 is a valid
  // index.
  for (uint32_t i = 0; i < count; i++)
    if (codes[i] == code) return int(i);
  return -1;
}

// The cast turns an index of -1 into a value past count, so a failed LayGlyphIndex gives 0 here.
int SFNT::LayGlyphCode(int index) const { return codes && unsigned(index) < count ? codes[index] : 0; }

int SFNT::LayGlyphStep(int index) const { return advances && unsigned(index) < count ? advances[index] : 0; }

FSHP* SFNT::LayGlyph(int index) const { return glyphs && unsigned(index) < count ? &glyphs[index] : nullptr; }

const char* SFNT::LayIsoLanguage() const {
  switch (language) {
    case 1: return "fr";
    case 2: return "jp";
    case 3: return "kr";
    case 4:
    case 5: return "cn";
    default: return nullptr;
  }
}
