// Font definitions and the font character's lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "References.h"

#include "Font.h"
#include "Player.h"
#include "Reader.h"
#include "Shape.h"
#include "SwfWriter.h"
#include "Timeline.h"

namespace {

using swf::Bytes;

// Runs a movie through a timeline and looks up the font it defined. main is built from player, so
// player must be declared first.
struct Host {
  FLSH player;
  TALE main{player, 0, nullptr};
  SFNT* Feed(swf::Movie& m, unsigned id = 1) {
    // These bytes die when Feed returns, while the tests go on reading the font, so nothing it
    // keeps may point into them.
    Bytes b = m.Plain();
    main.ParseSource(b.data(), int(b.size()));
    return static_cast<SFNT*>(main.FindActor(id, ACTR_FONT));
  }
};

// A glyph outline: a box filled with fill 1, in em-square units.
Bytes Glyph(int size) {
  swf::Shape s;
  s.fillBits = 1;
  s.lineBits = 0;
  s.Change(-1, 1, -1);
  s.Box(0, 0, size, size);
  // The fill bit count is in the high four bits and the line bit count, 0, in the low four; they
  // must agree with s.fillBits and s.lineBits.
  Bytes b = {uint8_t(1 << 4)};
  // Six zero bits are the end-of-shape record.
  s.records.Put(0, 6);
  swf::Append(b, s.records.Take());
  return b;
}

// Writes the body of a DefineFont2 or DefineFont3 tag. The defaults make a sound font of three
// glyphs, two of them sharing the code 'A'; the shift and cut fields then spoil one part at a
// time, leaving the rest well formed.
struct Font2 {
  int flags = 0x80 | FONT_WIDE_CODES;
  int language = 1;
  std::string name = "Vera";
  std::vector<int> codes = {'A', 'B', 'A'};
  long codeOffsetShift = 0, glyphOffsetShift = 0;
  int codesCut = 0;
  Bytes Tag(int code, int id = 1) const {
    Bytes b;
    swf::U16(b, id);
    swf::U8(b, flags);
    swf::U8(b, language);
    swf::U8(b, int(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    int n = int(codes.size());
    swf::U16(b, n);
    bool wide = flags & FONT_WIDE_OFFSETS;
    Bytes shapes;
    std::vector<long> offsets;
    // Offsets count from the start of the offset table, which has one entry per glyph and one more
    // for the code table. Three glyphs need 8 bytes narrow or 16 wide, and that is the first
    // glyph's offset.
    long tableSize = long(n + 1) * (wide ? 4 : 2);
    for (int i = 0; i < n; i++) {
      // Only the first glyph's offset is shifted, so the other glyphs stay readable.
      offsets.push_back(tableSize + long(shapes.size()) + (i == 0 ? glyphOffsetShift : 0));
      // Each glyph has its own size, 100, 200, 300, so a test can tell which outline was read.
      swf::Append(shapes, Glyph(100 * (i + 1)));
    }
    offsets.push_back(tableSize + long(shapes.size()) + codeOffsetShift);
    for (long o : offsets) {
      if (wide)
        swf::U32(b, uint32_t(o));
      else
        swf::U16(b, int(o));
    }
    swf::Append(b, shapes);
    Bytes table;
    for (int c : codes) {
      if (flags & FONT_WIDE_CODES)
        swf::U16(table, c);
      else
        swf::U8(table, c);
    }
    // The cut is in bytes, not codes: taking 3 from three wide codes leaves one and a half.
    table.resize(table.size() - size_t(codesCut));
    swf::Append(b, table);
    // Measures are left out after a cut, as their bytes would otherwise follow the codes and make
    // up for the missing ones.
    if (flags & FONT_HAS_LAYOUT && !codesCut) {
      swf::U16(b, 900);
      swf::U16(b, 200);
      swf::U16(b, 50);
      // Glyph 1 gets a negative advance, which reads back as -30 only if the field is taken as
      // signed 16 bits.
      for (int i = 0; i < n; i++) swf::U16(b, i == 1 ? -30 : 500 + i);
    }
    return swf::Tag(code, b, true);
  }
};

TEST(Font, DefineFont2GlyphsCodesAndMeasures) {
  // Both tag codes share one layout but not one resolution: 75 works in units 20 times finer, 20 *
  // 1024 = 20480.
  for (int code : {48, 75}) {
    for (int wide : {0, int(FONT_WIDE_OFFSETS)}) {
      Font2 d;
      d.flags |= wide;
      swf::Movie m;
      m.Add(d.Tag(code)).Add(swf::End());
      Host h;
      SFNT* f = h.Feed(m);
      ASSERT_NE(f, nullptr) << code << " " << wide;
      EXPECT_EQ(f->LayResolution(), code == 75 ? 20480 : 1024);
      ASSERT_EQ(f->LayGlyphCount(), 3);
      EXPECT_EQ(f->LayGlyphIndex('A'), 0);  // shared codes give the lower index
      EXPECT_EQ(f->LayGlyphIndex('B'), 1);
      EXPECT_EQ(f->LayGlyphIndex('C'), -1);
      EXPECT_EQ(f->LayGlyphCode(2), 'A');
      EXPECT_EQ(f->LayGlyphCode(-1), 0);
      EXPECT_EQ(f->LayGlyph(-1), nullptr);
      EXPECT_EQ(f->LayGlyph(3), nullptr);
      EXPECT_EQ(f->LayGlyphStep(1), -30);
      EXPECT_EQ(f->LayGlyphStep(2), 502);
      EXPECT_EQ(f->ascent, 900);
      EXPECT_EQ(f->leading, 50);
      // Each glyph read from its own offset: boxes of 100, 200 and 300 units.
      for (int i = 0; i < 3; i++) {
        FSHP* g = f->LayGlyph(i);
        ASSERT_NE(g, nullptr);
        int right = 0;
        // The largest x1 along the edge list is the box's right side, and so its size.
        for (FSHP::SGMT* e = g->firstEdge; e; e = e->next) right = std::max(right, e->x1);
        EXPECT_EQ(right, 100 * (i + 1)) << i;
      }
      EXPECT_EQ(std::u16string(f->name.data, size_t(f->name.count)), u"Vera");
      EXPECT_STREQ(f->LayIsoLanguage(), "fr");
    }
  }
}

// Each case spoils a single field, and the font must then not be defined at all rather than be
// kept in part.
TEST(Font, HostileTablesFailTheTag) {
  struct Case { const char* what; long glyphShift, codeShift; int cut; } cases[] = {
      {"glyph offset past the tag", 5000, 0, 0},
      {"code table offset past the tag", 0, 5000, 0},
      {"code table running past the tag", 0, 0, 3},
  };
  for (auto& c : cases) {
    Font2 d;
    // Without 0x80 no measures are written, so the code table is the last thing in the tag.
    d.flags = FONT_WIDE_CODES | FONT_WIDE_OFFSETS;
    d.glyphOffsetShift = c.glyphShift;
    d.codeOffsetShift = c.codeShift;
    d.codesCut = c.cut;
    swf::Movie m;
    m.Add(d.Tag(48)).Add(swf::End());
    Host h;
    EXPECT_EQ(h.Feed(m), nullptr) << c.what;
  }
  // Zero glyphs: a device font without glyphs, codes or measures.
  Font2 device;
  device.codes.clear();
  device.name = "_sans";
  Bytes tag = device.Tag(48);
  // With no glyphs, Tag still writes one 2-byte offset and three 2-byte measures; these 8 bytes
  // are the tail that goes.
  tag.resize(tag.size() - 2 - 6);  // no offsets at all, no measures
  // The length in the 6-byte long header must follow the cut. The body is now 2 + 1 + 1 + 1 + 5 +
  // 2 = 12 bytes, so rewriting the lowest length byte is enough.
  tag[2] = uint8_t(tag.size() - 6);
  swf::Movie m;
  m.Add(tag).Add(swf::End());
  Host h;
  SFNT* f = h.Feed(m);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->HasGlyphs(), 0);
  EXPECT_EQ(f->codes, nullptr);
  EXPECT_EQ(f->advances, nullptr);
  EXPECT_EQ(f->typeface, TYPEFACE_SANS);
}

// DefineFont stores no glyph count; a reader gets it from the first offset, as the table of 2-byte
// offsets ends where the first glyph starts. An offset of 8 therefore means 4 glyphs.
Bytes DefineFont1(int firstOffset) {
  Bytes b;
  swf::U16(b, 1);
  Bytes shapes;
  std::vector<int> offsets;
  int glyphs = firstOffset / 2;
  for (int i = 0; i < glyphs; i++) {
    offsets.push_back(firstOffset + int(shapes.size()));
    swf::Append(shapes, Glyph(10));
  }
  for (int o : offsets) swf::U16(b, o);
  swf::Append(b, shapes);
  return swf::Tag(10, b, true);
}

TEST(Font, DefineFontAndFontInfo) {
  swf::Movie m;
  m.Add(DefineFont1(8));
  Bytes info;
  swf::U16(info, 1);
  swf::U8(info, 5);
  info.insert(info.end(), {'A', 'r', 'i', 'a', 'l'});
  swf::U8(info, 0x05);  // wide codes, italic
  swf::U8(info, 2);     // DefineFontInfo2's language
  // The info carries no count either, so there must be one code for each of the font's 4 glyphs.
  for (int c : {0x41, 0x3042, 0x43, 0x44}) swf::U16(info, c);
  m.Add(swf::Tag(62, info)).Add(swf::End());
  Host h;
  SFNT* f = h.Feed(m);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->LayGlyphCount(), 4);
  EXPECT_EQ(f->LayResolution(), 1024);
  // The info tag and the font place their bits differently: wide codes is 0x01 in the tag and 0x04
  // in the font, italic 0x04 and 0x02, so 0x05 becomes 0x06.
  EXPECT_EQ(f->flags, 0x06u);
  EXPECT_EQ(f->language, 2);
  EXPECT_EQ(f->LayGlyphIndex(0x3042), 1);
  EXPECT_EQ(std::u16string(f->name.data, size_t(f->name.count)), u"Arial");
  // Codes past the tag leave the font as it was.
  Bytes short_ = info;
  // Seven bytes remain for four 2-byte codes. The tag's own length is still right, so only the
  // code table is short, and neither flags nor codes may change.
  short_.resize(short_.size() - 1);
  swf::Movie again;
  again.Add(DefineFont1(8)).Add(swf::Tag(62, short_)).Add(swf::End());
  Host other;
  SFNT* g = other.Feed(again);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->flags, 0u);
  EXPECT_EQ(g->codes, nullptr);
  // An info for a missing font or for a character of another kind is ignored.
  swf::Movie stray;
  Bytes box = {2, 0};
  swf::Append(box, swf::Rect(0, 10, 0, 10));
  box.insert(box.end(), {0, 0, 0});
  stray.Add(swf::Tag(2, box));
  Bytes infoOfShape = info;
  // Rewrites the low byte of the id, aiming the info at shape 2, which must survive as a shape.
  infoOfShape[0] = 2;
  stray.Add(swf::Tag(62, infoOfShape)).Add(swf::End());
  Host third;
  EXPECT_EQ(third.Feed(stray, 2), nullptr);
  EXPECT_NE(third.main.FindActor(2, ACTR_SHAPE), nullptr);
}

TEST(Font, NamesByVersion) {
  // From version 6 names are read as UTF-8, where a lone E9 is malformed and gives an empty name;
  // in version 5 it is a letter. Device names match by exact case, so "_Sans" stays an ordinary
  // name. The last case holds UTF-8 bytes that must be recognised even in version 5.
  struct Case { std::string bytes; unsigned version; std::u16string name; int typeface; } cases[] = {
      {"\xE9", 5, u"\u00E9", 0},
      {"\xE9", 6, u"", 0},
      {"caf\xC3\xA9", 6, u"caf\u00E9", 0},
      {"_sans", 8, u"dejavu sans", TYPEFACE_SANS},
      {"_Sans", 8, u"_Sans", 0},
      {"_serif", 5, u"dejavu serif", TYPEFACE_SERIF},
      {"_typewriter", 6, u"dejavu mono", TYPEFACE_MONO},
      {"_\xE7\xAD\x89\xE5\xB9\x85", 5, u"_\u7B49\u5E45", TYPEFACE_FIXED},
  };
  for (auto& c : cases) {
    SFNT f;
    TEXT<char> name;
    name.Load(c.bytes.data(), long(c.bytes.size()));
    f.SetName(name, c.version);
    // data may be null when the name is empty, so a literal takes its place.
    EXPECT_EQ(std::u16string(f.name.data ? f.name.data : u"", size_t(f.name.count)), c.name) << c.bytes;
    EXPECT_EQ(f.typeface, c.typeface) << c.bytes;
    EXPECT_EQ(f.HasFace(), c.name.empty() ? 0 : 1) << c.bytes;
  }
  SFNT f;
  // A resolution of 0 reads back as 1024.
  f.SetResolution(0);
  EXPECT_EQ(f.LayResolution(), 1024);
  struct Language { uint16_t code; const char* iso; } languages[] = {{1, "fr"}, {2, "jp"}, {3, "kr"}, {4, "cn"}, {5, "cn"}};
  for (auto& l : languages) {
    f.language = l.code;
    EXPECT_STREQ(f.LayIsoLanguage(), l.iso) << l.code;
  }
  f.language = 0;
  EXPECT_EQ(f.LayIsoLanguage(), nullptr);
}

// The fuzzer's seed of font tags (fed in pieces of 5); VELUNOR_UPDATE_REFERENCES=1
// writes it anew.
TEST(Font, FuzzSeedMatchesTheWriter) {
  // The seed is built by the same helpers as the tests above, so a change to Glyph, Font2 or
  // DefineFont1 that alters their bytes fails here until the seed is written anew.
  Font2 wide;
  wide.flags |= FONT_WIDE_OFFSETS;
  // Tag 13 has no language byte, unlike tag 62: the codes follow the flags directly.
  Bytes info = {1, 0, 3, 'A', 'b', 'c', 0x05};
  for (int c : {0x41, 0x42, 0x43, 0x44}) swf::U16(info, c);
  swf::Movie m;
  m.version = 6;
  m.Add(DefineFont1(8)).Add(swf::Tag(13, info)).Add(Font2().Tag(48, 2)).Add(wide.Tag(75, 3));
  Bytes four = {4, 0, 0, 3, 'a', 'b', 'c'};
  m.Add(swf::Tag(91, four)).Add(swf::ShowFrame()).Add(swf::End());
  // The leading 5 is the piece size for the fuzzer; the movie starts at the second byte.
  Bytes bytes = {5};
  swf::Append(bytes, m.Plain());
  std::string path = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/fuzz/seeds/fonts";
  // The temporary stream closes at the end of this statement, so the read below sees the whole new
  // file.
  if (UpdatingReferences()) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  std::ifstream in(path, std::ios::binary);
  // An absent seed file reads as empty and so fails the comparison.
  Bytes stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored, bytes);
  // The movie is also parsed here, so that the seed is known to reach the font code and define
  // fonts 1 to 3.
  Host h;
  EXPECT_NE(h.Feed(m, 1), nullptr);
  for (unsigned id : {2u, 3u}) EXPECT_NE(h.main.FindActor(id, ACTR_FONT), nullptr) << id;
  EXPECT_EQ(h.main.FindActor(4, ACTR_ANY), nullptr);  // DefineFont4 defines nothing
}

}  // namespace
