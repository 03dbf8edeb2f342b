// The reader's font and text definitions. Every offset and table is checked against
// the tag: one that lies past it fails the tag.
#include <new>

#include "Font.h"
#include "Player.h"
#include "Reader.h"
#include "Shape.h"
#include "Text.h"
#include "Timeline.h"

namespace {
// DefineFontInfo flags to the DefineFont2 layout.
uint32_t FontInfoFlags(int info) {
  // Bits are mapped one by one because the two layouts differ: 0x05 gives FONT_WIDE_CODES and
  // FONT_ITALIC. Bits above 0x20 are dropped.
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
    // Version 1 stores no count. Its first offset points just past the table of two-byte offsets,
    // so 20 means 10 glyphs. GetDual leaves the cursor in place, as the same value is read again
    // as the first offset.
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
  // A font without glyphs skips all the tables and is still registered.
  if (count > 0) {
    unsigned char* table = cursor;
    long size = tagEnd - table;
    int offsetBytes = wideOffsets ? 4 : 2;
    int offsets = v == 1 ? count : count + 1;  // the last is the code table's
    auto* places = new (std::nothrow) uint32_t[size_t(offsets)];
    auto* glyphs = places ? new (std::nothrow) FSHP[size_t(count)] : nullptr;
    // The whole offset table must fit into the tag before any entry is read.
    ok = glyphs && long(offsets) * offsetBytes <= size;
    for (int i = 0; ok && i < offsets; i++) {
      places[i] = wideOffsets ? ParseQuad() : uint32_t(ParseDual());
      // A glyph must start inside the tag, while the code table may start right at its end: with a
      // size of 100, a glyph offset of 100 fails but a code table offset of 100 passes.
      ok = places[i] < size || (i == count && places[i] <= size);
    }
    for (int i = 0; ok && i < count; i++) {
      // Offsets count from the start of the offset table, so each glyph is read where its own
      // offset points, whatever the previous one consumed.
      cursor = table + places[i];
      ParseShapeData(&glyphs[i], 0);
    }
    if (ok) {
      font->SetGlyphTable(glyphs, count);
      // The font has taken the array over. Clearing the pointer keeps the delete below from
      // freeing it; that delete is for a table that failed.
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
        // The three values are initialised from left to right, which is the order they have in the
        // tag.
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

// Adds names and character codes to a font that is already registered. Nothing in the font changes
// until the codes are known to fit, so a failing tag leaves it as it was.
void FLSH_PRSR::ParseDefineFontInfo(unsigned v) {
  auto* font = static_cast<SFNT*>(home->FindActor(unsigned(ParseDual()), ACTR_FONT));
  if (!font) return;
  TEXT<char> name;
  ParseName(name);
  int info = ParseByte();
  // Version 1 has no language byte; -1 marks that, and the font keeps the language it had.
  int language = v == 2 ? ParseByte() : -1;
  int codeBytes = info & 0x01 ? 2 : 1;
  // The tag carries no count of its own: there is one code for each glyph of the font.
  int count = font->LayGlyphCount();
  if (long(count) * codeBytes > Remaining()) return;  // codes past the tag fail the tag
  font->SetName(name, version);
  font->flags = FontInfoFlags(info);
  if (language >= 0) font->language = uint16_t(language);
  auto* codes = count ? new (std::nothrow) uint16_t[size_t(count)] : nullptr;
  for (int i = 0; codes && i < count; i++) codes[i] = uint16_t(codeBytes == 2 ? ParseDual() : ParseByte());
  font->SetCodeTable(codes);
}

STXT_SGMT* FLSH_PRSR::ParseTextSegment(int glyphBits, int advanceBits, int withAlpha, int* failed) {
  int flags = ParseByte();
  // The end record also returns null but leaves failed alone, which is how the caller tells it
  // from an error.
  if (!flags) return nullptr;
  auto* s = new (std::nothrow) STXT_SGMT;
  if (!s) {
    *failed = 1;
    return nullptr;
  }
  s->flags = uint32_t(flags);
  if (flags & SEGMENT_FONT) s->font = static_cast<SFNT*>(home->FindActor(unsigned(ParseDual()), ACTR_FONT));
  if (flags & SEGMENT_COLOUR) ParseColor(s->colour, withAlpha);
  if (flags & SEGMENT_X) s->xOffset = int16_t(ParseDual());
  if (flags & SEGMENT_Y) s->yOffset = int16_t(ParseDual());
  // The height depends on the same flag as the font but comes after both offsets in the record, so
  // it cannot be read together with the font id.
  if (flags & SEGMENT_FONT) s->height = ParseDual();
  int count = ParseByte();
  // The glyph entries must lie inside the tag.
  long bits = long(count) * (glyphBits + advanceBits);
  // Ten entries of 7 + 9 bits need 160 bits, so at least 20 bytes must be left. This is checked
  // before the entries are allocated.
  if (cursor >= limit || bits > Remaining() * 8) {
    delete s;
    *failed = 1;
    return nullptr;
  }
  s->entries = count ? new (std::nothrow) STXT_NTRY[size_t(count)] : nullptr;
  if (count && !s->entries) {
    delete s;
    *failed = 1;
    return nullptr;
  }
  s->entryCount = count;
  // The entries start on a byte boundary and are then packed without gaps. Advances are signed,
  // glyph indexes are not.
  InitBits();
  for (int i = 0; i < count; i++) {
    s->entries[i].glyph = ParseBits(glyphBits, 0);
    s->entries[i].advance = ParseBits(advanceBits, 1);
  }
  return s;
}

void FLSH_PRSR::ParseDefineText(unsigned v) {
  unsigned id = unsigned(ParseDual());
  unsigned flags = TEXT_STATIC | (player->settings & SettingDeviceFonts ? unsigned(TEXT_DELEGATED) : 0u);
  auto* text = new (std::nothrow) STXT(flags);
  if (!text) return;
  AREA bounds;
  ParseArea(bounds);
  MTRX m;
  ParseMatrix(m);
  text->Configure(bounds, &m);
  int glyphBits = ParseByte(), advanceBits = ParseByte();
  // Wider fields would not fit the 32-bit values the entries are read into, so the tag fails
  // before any record is read.
  int failed = glyphBits > 32 || advanceBits > 32;
  while (!failed && cursor < limit) {
    STXT_SGMT* s = ParseTextSegment(glyphBits, advanceBits, v == 2, &failed);
    if (!s) break;
    text->AddTextSegment(s);
  }
  // Reaching the limit without an end record is accepted; only a failed record or a refused
  // registration drops the text.
  if (failed || !home->RegisterActor(text, id)) delete text;
}

void FLSH_PRSR::ParseDefineEditText() {
  unsigned id = unsigned(ParseDual());
  unsigned flags = TEXT_DYNAMIC | (player->settings & SettingDeviceFonts ? unsigned(TEXT_DELEGATED) : 0u) |
                   (version >= 6 ? unsigned(TEXT_UTF8) : 0u);
  auto* text = new (std::nothrow) STXT(flags);
  auto* s = text ? new (std::nothrow) STXT_SGMT : nullptr;
  // Covers both allocations, since no segment is made without a text. Deleting a null text does
  // nothing.
  if (!s) {
    delete text;
    return;
  }
  AREA bounds;
  ParseArea(bounds);
  text->Configure(bounds, nullptr);
  uint32_t bits = uint32_t(ParseDual());
  // The tag's 16 flag bits are kept in the upper half: 0x0001 becomes 0x00010000. The EDIT_ tests
  // below work on the shifted value.
  s->flags = bits << 16;
  bool ok = true;
  // A font id takes precedence: the class name is read only when the id's flag is clear.
  if (s->flags & EDIT_HAS_FONT) {
    s->font = static_cast<SFNT*>(home->FindActor(unsigned(ParseDual()), ACTR_FONT));
  } else if (s->flags & EDIT_HAS_FONT_CLASS) {
    const char* name = ParseString();
    ok = name != nullptr;
    if (name) s->font = static_cast<SFNT*>(player->FindActor(player->Atomize(name), nullptr, ACTR_FONT));
  }
  if (s->flags & (EDIT_HAS_FONT | EDIT_HAS_FONT_CLASS)) s->height = ParseDual();
  if (s->flags & EDIT_HAS_COLOUR) ParseColor(s->colour, 1);
  if (s->flags & EDIT_HAS_MAX_LENGTH) s->maxLength = uint16_t(ParseDual());
  if (s->flags & EDIT_HAS_LAYOUT) {
    s->alignment = uint16_t(ParseByte());
    s->leftMargin = uint16_t(ParseDual());
    s->rightMargin = uint16_t(ParseDual());
    s->indent = int16_t(ParseDual());
    s->leading = int16_t(ParseDual());
  }
  // Strings without their end inside the tag fail it.
  const char* variable = ok ? ParseString() : nullptr;
  // An earlier failure is not lost here, because variable is null whenever ok was already false.
  ok = variable != nullptr;
  if (ok) s->variable = player->Atomize(variable);
  if (ok && (s->flags & EDIT_HAS_TEXT)) {
    const char* initial = ParseString();
    ok = initial != nullptr;
    if (ok) s->initialText = player->Atomize(initial);
  }
  // Handed over before ok is tested, so the failure path has only the text to delete.
  text->AddTextSegment(s);
  if (!ok || !home->RegisterActor(text, id)) delete text;
}
