// The reader's font definitions. Every offset and table is checked against
// the tag: one that lies past it fails the tag.
#include <new>

#include "Font.h"
#include "Player.h"
#include "Reader.h"
#include "Shape.h"
#include "Timeline.h"

namespace {
// DefineFontInfo flags to the DefineFont2 layout.
uint32_t FontInfoFlags(int info) {
  uint32_t f = 0;
  if (info & 0x01) f |= FONT_WIDE_CODES;
  if (info & 0x02) f |= FONT_BOLD;
  if (info & 0x04) f |= FONT_ITALIC;
  if (info & 0x08) f |= FONT_ANSI;
  if (info & 0x10) f |= FONT_SHIFT_JIS;
  if (info & 0x20) f |= FONT_SMALL_TEXT;
  return f;
}
}  // namespace

void FLSH_PRSR::ParseDefineFont(unsigned v) {
  unsigned id = unsigned(ParseDual());
  if (v == 4) return;  // the tag defines nothing here
  auto* font = new (std::nothrow) SFNT;
  if (!font) return;
  TEXT<char> name;
  int count = 0;
  bool wideOffsets = false;
  if (v == 1) {
    if (Remaining() >= 2) count = int(FLSH_PRSR::GetDual(cursor, 1)) / 2;
  } else {
    font->flags = uint32_t(ParseByte());
    font->language = uint16_t(ParseByte());
    font->SetName(ParseName(name), version);
    count = ParseDual();
    wideOffsets = font->flags & FONT_WIDE_OFFSETS;
    if (v == 3) font->SetResolution(Font3UnitsPerEm);
  }
  bool ok = true;
  if (count > 0) {
    unsigned char* table = cursor;
    long size = tagEnd - table;
    int offsetBytes = wideOffsets ? 4 : 2;
    int offsets = v == 1 ? count : count + 1;  // the last is the code table's
    auto* places = new (std::nothrow) uint32_t[size_t(offsets)];
    auto* glyphs = places ? new (std::nothrow) FSHP[size_t(count)] : nullptr;
    ok = glyphs && long(offsets) * offsetBytes <= size;
    for (int i = 0; ok && i < offsets; i++) {
      places[i] = wideOffsets ? ParseQuad() : uint32_t(ParseDual());
      ok = places[i] < size || (i == count && places[i] <= size);
    }
    for (int i = 0; ok && i < count; i++) {
      cursor = table + places[i];
      ParseShapeData(&glyphs[i], 0);
    }
    if (ok) {
      font->SetGlyphTable(glyphs, count);
      glyphs = nullptr;
    }
    delete[] glyphs;
    if (ok && v > 1) {
      int codeBytes = font->flags & FONT_WIDE_CODES ? 2 : 1;
      cursor = table + places[count];
      ok = long(count) * codeBytes <= Remaining();
      auto* codes = ok ? new (std::nothrow) uint16_t[size_t(count)] : nullptr;
      for (int i = 0; codes && i < count; i++) codes[i] = uint16_t(codeBytes == 2 ? ParseDual() : ParseByte());
      font->SetCodeTable(codes);
      if (ok && (font->flags & FONT_HAS_LAYOUT)) {
        auto ascent = int16_t(ParseDual()), descent = int16_t(ParseDual()), leading = int16_t(ParseDual());
        auto* advances = new (std::nothrow) int16_t[size_t(count)];
        for (int i = 0; advances && i < count; i++) advances[i] = int16_t(ParseDual());
        font->SetMeasures(ascent, descent, leading, advances);
      }
    }
    delete[] places;
  }
  if (!ok || !home->RegisterActor(font, id)) delete font;
}

void FLSH_PRSR::ParseDefineFontInfo(unsigned v) {
  auto* font = static_cast<SFNT*>(home->FindActor(unsigned(ParseDual()), ACTR_FONT));
  if (!font) return;
  TEXT<char> name;
  ParseName(name);
  int info = ParseByte();
  int language = v == 2 ? ParseByte() : -1;
  int codeBytes = info & 0x01 ? 2 : 1;
  int count = font->LayGlyphCount();
  if (long(count) * codeBytes > Remaining()) return;  // codes past the tag fail the tag
  font->SetName(name, version);
  font->flags = FontInfoFlags(info);
  if (language >= 0) font->language = uint16_t(language);
  auto* codes = count ? new (std::nothrow) uint16_t[size_t(count)] : nullptr;
  for (int i = 0; codes && i < count; i++) codes[i] = uint16_t(codeBytes == 2 ? ParseDual() : ParseByte());
  font->SetCodeTable(codes);
}
