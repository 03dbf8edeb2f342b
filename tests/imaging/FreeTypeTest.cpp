#include "imaging/FreeType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "RuntimeKit.h"
#include "TempDir.h"
#include "imaging/FontSystem.h"
#include "imaging/Lookup.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

namespace {

// An engine whose shipped fonts lie in the run-time layout the build made.
class Fonts : public ::testing::Test {
protected:
  FREE_TYPE engine;

  void SetUp() override {
    std::u16string folder = RuntimeFile16("fnt/");
    engine.shippedFolder = folder.c_str();
    ASSERT_EQ(engine.Configure(), 1);
  }

  static std::u16string Name(const FREE_FONT* f) { return f->LayName() ? f->LayName() : u""; }
  static std::u16string Path(const FREE_FONT* f) { return f->LayPath() ? f->LayPath() : u""; }
  static bool EndsWith(const std::u16string& s, const std::u16string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
  }
};

PXMP Transparent(int w, int h) {
  PXMP p;
  p.Configure(w, h, 32, 0, 0);
  std::memset(p.raster, 0, size_t(p.rasterSize));
  return p;
}

long Ink(const PXMP& p) {
  long sum = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) sum += p.Row(y)[4 * x];
  return sum;
}

// One pixel (bytes alpha, red, green, blue) under coverage c of the ink,
// blended as the merge is meant to: the reference for its runs.
void BlendOnePixel(uint8_t p[4], unsigned c, TINT ink) {
  auto scale = [](unsigned a, unsigned b) { return (a * b + 127) / 255; };
  unsigned m = scale(ink.alpha, c);
  if (!m) return;
  unsigned k = scale(p[0], 255 - m);
  if (!k) {
    p[0] = uint8_t(m), p[1] = ink.red, p[2] = ink.green, p[3] = ink.blue;
    return;
  }
  unsigned n = k + m;
  if (n < 255) m = std::min(255u, m * 255 / n);
  p[1] = uint8_t(scale(p[1], 255 - m) + scale(ink.red, m));
  p[2] = uint8_t(scale(p[2], 255 - m) + scale(ink.green, m));
  p[3] = uint8_t(scale(p[3], 255 - m) + scale(ink.blue, m));
  p[0] = uint8_t(std::min(255u, n));
}

}  // namespace

TEST_F(Fonts, PermanentFacesAndDefaults) {
  EXPECT_GE(engine.permanentCount, 2);
  FREE_FONT* f = engine.GrantFont(nullptr, 3, 0, 12, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Name(f), u"dejavu mono");
  EXPECT_EQ(f->face->style, 0x1014u);
  EXPECT_EQ(f->pixelSize, 12);
  EXPECT_TRUE(EndsWith(Path(f), u"fnt/dejavu/DejaVuLGCMono.ttf"));
  int faceUses = f->face->uses;
  FREE_FONT* again = engine.GrantFont(nullptr, 3, 0, 12, nullptr);
  EXPECT_EQ(again, f);
  EXPECT_EQ(f->uses, 2);
  EXPECT_EQ(f->face->uses, faceUses + 1);
  f->face->ReleaseFont(*f, 1);
  f->face->ReleaseFont(*f, 1);
  f->face->ReleaseFont(*f, 1);  // one too many: the counts stay at 0
  EXPECT_EQ(f->uses, 0);
  EXPECT_EQ(f->face->uses, 0);
}

// Generic families of style sheets and pictures are drawn in the shipped
// faces of their kind, in the weight and slant asked for.
TEST_F(Fonts, GenericFamiliesTakeTheShippedFacesOfTheirKind) {
  struct CASE {
    const char16_t* family;
    unsigned style;
    const char16_t* file;
  } cases[] = {
      {u"serif", 0x1014, u"fnt/dejavu/DejaVuLGCSerif.ttf"},
      {u"Serif", 0x1017, u"fnt/dejavu/DejaVuLGCSerif-Bold.ttf"},
      {u"monospace", 0x1014, u"fnt/dejavu/DejaVuLGCMono.ttf"},
      {u"MONOSPACE", 0x1064, u"fnt/dejavu/DejaVuLGCMono-Oblique.ttf"},
      {u"sans-serif", 0x1017, u"fnt/dejavu/DejaVuLGCSans-Bold.ttf"},
      {u"cursive", 0x1014, u"fnt/dejavu/DejaVuLGCSerif.ttf"},
      {u"fantasy", 0x1014, u"fnt/dejavu/DejaVuLGCSans.ttf"},
      // Italic asked of a family with oblique faces only (and the other way
      // round): the sloped face, not the upright one.
      {u"sans-serif", 0x1024, u"fnt/dejavu/DejaVuLGCSans-Oblique.ttf"},
      {u"monospace", 0x1027, u"fnt/dejavu/DejaVuLGCMono-BoldOblique.ttf"},
      {u"serif", 0x1024, u"fnt/dejavu/DejaVuLGCSerif-Italic.ttf"},
  };
  for (const CASE& c : cases) {
    FREE_FONT* f = engine.GrantFont(c.family, 0, c.style, 14, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(EndsWith(Path(f), c.file)) << std::string(Path(f).begin(), Path(f).end());
    f->face->ReleaseFont(*f, 1);
  }
  EXPECT_EQ(ShippedGenericFamily(u"serifs"), nullptr);
  EXPECT_EQ(ShippedGenericFamily(u"sans"), nullptr);
  EXPECT_EQ(ShippedGenericFamily(nullptr), nullptr);
}

TEST_F(Fonts, ShippedTableAndLocationCache) {
  FREE_FONT* f = engine.GrantFont(u"lato", 2, 0x1016, 13, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(EndsWith(Path(f), u"fnt/lato/Lato-Semibold.ttf"));
  int records = engine.locations.LayItemCount();
  FREE_FONT* other = engine.GrantFont(u"lato", 2, 0x1016, 20, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->face, f->face);  // one face for every size
  EXPECT_EQ(engine.locations.LayItemCount(), records);
  unsigned style = 0x1016;
  FONT_NAME* lato = engine.names.GrantItem(TEXT<char16_t>(u"lato"));
  EXPECT_NE(engine.FindFontPath(lato, style), nullptr);
  EXPECT_EQ(style, 0x1016u | FontFoundOwn);  // the stored flags come back
  FREE_FONT* oblique = engine.GrantFont(u"lato", 2, 0x1064, 13, nullptr);
  ASSERT_NE(oblique, nullptr);
  EXPECT_TRUE(EndsWith(Path(oblique), u"fnt/lato/Lato-Italic.ttf"));
  FREE_FONT* flagged = engine.GrantFont(u"lato", 2, 0x1016 | FontFoundOwn, 13, nullptr);
  EXPECT_EQ(flagged, f);  // the top byte names no face
  for (FREE_FONT* g : {f, other, oblique, flagged}) g->Detach();
}

TEST_F(Fonts, MeasureSpacingAndXHeight) {
  FREE_FONT* f = engine.GrantFont(u"dejavu sans", 2, 0x1014, 16, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Measure(u"", -1, 0), 0);
  EXPECT_EQ(f->Measure(nullptr, -1, 0), 0);
  int plain = f->Measure(u"Hello", -1, 0);
  EXPECT_GT(plain, 20);
  EXPECT_EQ(f->Measure(u"Hello", -1, 2), plain + 10);
  EXPECT_EQ(f->Measure(u"Hello", 2, 0), f->Measure(u"He", -1, 0));
  AREA box;
  EXPECT_GT(f->Measure(0x78, box), 0);
  EXPECT_EQ(box.bottom - box.top, f->xHeight);
  EXPECT_EQ(f->Measure(0x4E00, box), 0);  // no fallback for one character
  if (f->face->hasKerning) {
    int pair = f->Measure(u"AV", -1, 0), apart = f->Measure(u"A", -1, 0) + f->Measure(u"V", -1, 0);
    EXPECT_LT(pair, apart);
  }
  f->Detach();
}

// A text measures the same whether its glyphs are built on the way (a size
// not granted before starts with an empty cache), all cached already, or
// partly evicted by a text of more characters than the cache holds.
TEST_F(Fonts, MeasureSameFromBuiltAndCachedGlyphs) {
  std::u16string many;
  for (char16_t c = u'!'; c < u'!' + 90; c++) many += c;
  const std::u16string texts[] = {u"AVATAR Wave To", u"AV\u4E2DAV Ty", u"Wo\xDCE9Wo", many + u"AV" + many};
  int size = 31;
  for (int spacing : {0, 3})
    for (const std::u16string& text : texts) {
      FREE_FONT* f = engine.GrantFont(u"dejavu sans", 2, 0x1014, size++, nullptr);
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(f->glyphCount, 0);
      int built = f->Measure(text.data(), int(text.size()), spacing);
      EXPECT_GT(built, 0);
      EXPECT_EQ(f->Measure(text.data(), int(text.size()), spacing), built) << int(text.size());
      f->Measure(many.data(), int(many.size()), 0);
      EXPECT_EQ(f->Measure(text.data(), int(text.size()), spacing), built) << int(text.size());
      f->Detach();
    }
}

// Characters whose codes share their low byte are found as themselves,
// asked in turn, and again after more characters than the cache holds
// pushed them out: each measures the advance FreeType gives its glyph.
TEST_F(Fonts, CharactersSharingALowByteMeasureAsThemselves) {
  const char16_t groups[][4] = {{u'A', u'\u0141', u'\u0441', u'\u1E41'}, {u'e', u'\u0165', u'\u0465', u'\u2265'}};
  std::u16string many;
  for (char16_t c = u'!'; c < u'!' + 90; c++) many += c;
  FREE_FONT* f = engine.GrantFont(u"dejavu sans", 2, 0x1014, 23, nullptr);
  ASSERT_NE(f, nullptr);
  auto advance = [&](char16_t c) {
    FT_Face face = f->face->face;
    EXPECT_EQ(FT_Activate_Size(f->size), 0);
    EXPECT_EQ(FT_Load_Char(face, c, FT_LOAD_TARGET_LIGHT), 0);
    return long(face->glyph->advance.x);
  };
  for (int pass = 0; pass < 2; pass++) {
    for (const auto& group : groups)
      for (int turn = 0; turn < 3; turn++)
        for (int k = 0; k < 4; k++) {
          const char16_t c = group[(k * (turn + 1)) % 4];
          EXPECT_EQ(f->MeasureFine(&c, 1, 0), advance(c)) << std::hex << unsigned(c) << " pass " << pass;
        }
    f->Measure(many.data(), int(many.size()), 0);
  }
  f->Detach();
}

// Glyphs already cached whose pairs were not asked of the face yet: the
// text measures FreeType's advances and kerning pairs added up, and paints
// as it does once every pair is kept.
TEST_F(Fonts, PairsOfCachedGlyphsAreKernedWhenFirstMet) {
  const std::u16string texts[] = {u"AVATAR", u"To Wa Yo", u"LT PA"};
  // FreeType's advances and kerning pairs of the text at the font's size.
  auto sumOf = [](FREE_FONT* f, const std::u16string& text) {
    FT_Face face = f->face->face;
    EXPECT_EQ(FT_Activate_Size(f->size), 0);
    long sum = 0;
    unsigned previous = 0;
    for (char16_t c : text) {
      unsigned index = FT_Get_Char_Index(face, c);
      EXPECT_EQ(FT_Load_Glyph(face, index, FT_LOAD_TARGET_LIGHT), 0);
      sum += face->glyph->advance.x;
      FT_Vector k;
      if (previous && !FT_Get_Kerning(face, previous, index, FT_KERNING_UNFITTED, &k)) sum += k.x;
      previous = index;
    }
    return sum;
  };
  int size = 27;
  for (const std::u16string& text : texts) {
    for (bool painted : {false, true}) {
      FREE_FONT* f = engine.GrantFont(u"dejavu sans", 2, 0x1014, size++, nullptr);
      ASSERT_NE(f, nullptr);
      ASSERT_TRUE(f->face->hasKerning);
      for (char16_t c : text) f->MeasureFine(&c, 1, 0);  // the glyphs cached, no pair asked
      if (painted) {
        auto paint = [&] {
          PXMP p = Transparent(400, 50);
          EXPECT_EQ(f->RenderFine(text.data(), int(text.size()), p, 2 * 64 + 40, 3, 0x102030, 255, 0, AREA()), 1);
          return p;
        };
        PXMP first = paint(), again = paint();
        EXPECT_GT(Ink(first), 0);
        EXPECT_EQ(std::memcmp(first.raster, again.raster, size_t(first.rasterSize)), 0) << int(text.size());
      } else {
        const long expected = sumOf(f, text);
        EXPECT_EQ(f->MeasureFine(text.data(), int(text.size()), 0), expected) << int(text.size());
        EXPECT_EQ(f->MeasureFine(text.data(), int(text.size()), 0), expected) << int(text.size());
      }
      f->Detach();
    }
  }
}

// Painting reads cached glyphs apart from those it builds or borrows: the
// same text paints the same pixels from an empty cache, from a full one and
// after other glyphs pushed some of its own out (kerned pairs, a character
// from another face and one past the cache's size among them).
TEST_F(Fonts, RenderSameFromBuiltAndCachedGlyphs) {
  std::u16string many;
  for (char16_t c = u'!'; c < u'!' + 90; c++) many += c;
  const std::u16string texts[] = {u"AVATAR Wave To", u"AV\u4E2DAV Ty", many + u"AV" + many};
  int size = 17;
  for (int spacing : {0, 2})
    for (const std::u16string& text : texts) {
      FREE_FONT* f = engine.GrantFont(u"dejavu sans", 2, 0x1014, size++, nullptr);
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(f->glyphCount, 0);
      auto paint = [&] {
        PXMP p = Transparent(1400, 40);
        EXPECT_EQ(f->RenderFine(text.data(), int(text.size()), p, 3 * 64 + 21, 4, 0x204060, 255, spacing, AREA()), 1);
        return p;
      };
      PXMP built = paint();
      EXPECT_GT(Ink(built), 0);
      for (int pass = 0; pass < 2; pass++) {
        PXMP again = paint();
        ASSERT_EQ(again.rasterSize, built.rasterSize);
        EXPECT_EQ(std::memcmp(again.raster, built.raster, size_t(built.rasterSize)), 0)
            << int(text.size()) << " characters, pass " << pass;
        f->Measure(many.data(), int(many.size()), 0);
      }
      f->Detach();
    }
}

TEST_F(Fonts, RenderCoverageIsAlpha) {
  FREE_FONT* f = engine.GrantFont(u"dejavu sans", 2, 0x1014, 24, nullptr);
  ASSERT_NE(f, nullptr);
  PXMP p = Transparent(40, 40);
  ASSERT_EQ(f->Render(u"H", -1, p, 5, 5, 0x123456, 255, 0, AREA()), 1);
  FREE_FONT::GLPH* g = f->GrantGlyph('H', 0);
  ASSERT_NE(g, nullptr);
  ASSERT_TRUE(g->bitmap.IsValid());
  int gx = 5 + g->left, gy = 5 + f->baseline - g->top;
  long checked = 0;
  for (int y = 0; y < g->bitmap.height; y++)
    for (int x = 0; x < g->bitmap.width; x++) {
      const uint8_t* q = p.Row(gy + y) + 4 * (gx + x);
      ASSERT_EQ(q[0], g->bitmap.Row(y)[x]);
      if (q[0]) {
        EXPECT_EQ(q[1], 0x12);
        EXPECT_EQ(q[3], 0x56);
        checked++;
      }
    }
  EXPECT_GT(checked, 20);
  f->ReleaseGlyph(g);
  // Opacity 0, an Indexed8 target, a line top below the clip, a pen past it.
  PXMP q = Transparent(40, 40);
  EXPECT_EQ(f->Render(u"H", -1, q, 5, 5, 0, 0, 0, AREA()), 1);
  EXPECT_EQ(Ink(q), 0);
  PXMP indexed;
  indexed.Configure(20, 20, 8, 16, 0);
  std::memset(indexed.raster, 3, size_t(indexed.rasterSize));
  EXPECT_EQ(f->Render(u"H", -1, indexed, 0, 0, 0, 255, 0, AREA()), 1);
  EXPECT_EQ(indexed.Row(10)[5], 3);
  EXPECT_EQ(f->Render(u"H", -1, q, 5, 41, 0, 255, 0, AREA()), 0);
  EXPECT_EQ(f->Render(u"H", -1, q, 40, 5, 0, 255, 0, AREA()), 1);
  EXPECT_EQ(Ink(q), 0);
  f->Detach();
}

TEST_F(Fonts, MissingCharacterComesFromAPermanentFace) {
  FREE_FONT* f = engine.GrantFont(u"dejavu mono", 3, 0x1014, 20, nullptr);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->next, nullptr);
  PXMP p = Transparent(60, 40);
  ASSERT_EQ(f->Render(u"\u4E2D", -1, p, 2, 2, 0, 255, 0, AREA()), 1);
  EXPECT_GT(Ink(p), 1000);
  ASSERT_NE(f->next, nullptr);
  EXPECT_EQ(Name(f->next), u"hanazono");
  EXPECT_EQ(f->next->pixelSize, 20);
  EXPECT_GT(f->Measure(u"\u4E2D", -1, 0), 10);
  FREE_FONT* link = f->next;
  int linkUses = link->uses;
  EXPECT_EQ(f->Detach(), link);  // the last font of the chain
  EXPECT_EQ(link->uses, linkUses - 1);  // the last holder gave back the link
  EXPECT_EQ(f->next, nullptr);
}

// A file name's stray byte (held as a lone surrogate) is drawn as the
// replacement mark, not as nothing.
TEST_F(Fonts, LoneSurrogateDrawsAsTheReplacementMark) {
  FREE_FONT* f = engine.GrantFont(u"dejavu sans", 2, 0x1014, 20, nullptr);
  ASSERT_NE(f, nullptr);
  PXMP mark = Transparent(40, 40);
  ASSERT_EQ(f->Render(u"\uFFFD", -1, mark, 5, 5, 0, 255, 0, AREA()), 1);
  ASSERT_GT(Ink(mark), 1000);
  for (const char16_t* unit : {u"\xDCE9", u"\xDCFF", u"\xD83D"}) {
    PXMP p = Transparent(40, 40);
    ASSERT_EQ(f->Render(unit, -1, p, 5, 5, 0, 255, 0, AREA()), 1);
    EXPECT_EQ(std::memcmp(p.raster, mark.raster, size_t(p.rasterSize)), 0) << unsigned(unit[0]);
    EXPECT_EQ(f->Measure(unit, -1, 0), f->Measure(u"\uFFFD", -1, 0));
  }
  f->Detach();
}

namespace {

const char* const SymbolFontFile = "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf";

// The system's font services as far as the symbol fallback needs them.
int SymbolFontPath(const char16_t* family, unsigned, TEXT<char16_t>& path) {
  if (std::u16string(family) != u"symbola") return 0;
  path = TEXT<char16_t>(SymbolFontFile);
  return 1;
}
const FONT_SYSTEM SymbolFontSystem = {SymbolFontPath, nullptr, nullptr};

// Advance in pixels of one character read by FreeType itself.
int FreeTypeAdvance(const char* file, unsigned character, int pixels) {
  FT_Library library;
  if (FT_Init_FreeType(&library)) return -1;
  FT_Face face;
  int advance = -1;
  if (!FT_New_Face(library, file, 0, &face)) {
    if (!FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels)) && FT_Get_Char_Index(face, character) &&
        !FT_Load_Char(face, character, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT))
      advance = int((face->glyph->advance.x + 32) >> 6);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return advance;
}

// Left and right ends of the columns with ink, and the count of ink runs
// along the row of columns (one per glyph drawn apart).
struct INK_SPAN {
  int left = -1, right = -1, runs = 0;
};
INK_SPAN Columns(const PXMP& p) {
  INK_SPAN span;
  bool inside = false;
  for (int x = 0; x < p.width; x++) {
    bool ink = false;
    for (int y = 0; y < p.height && !ink; y++) ink = p.Row(y)[4 * x] > 64;
    if (ink && span.left < 0) span.left = x;
    if (ink) span.right = x;
    if (ink && !inside) span.runs++;
    inside = ink;
  }
  return span;
}

}  // namespace

// A character beyond the first plane (a surrogate pair in the text) is one
// glyph: the main font's own (DejaVu Sans has the emoticons), or from the
// system's symbol font when the shipped fonts lack it (a rocket).
TEST_F(Fonts, PairIsOneCharacterFromTheFontOrTheSymbolFallback) {
  ASSERT_EQ(access(SymbolFontFile, R_OK), 0) << "fonts-symbola (tools/install-deps.sh)";
  RegisterFontSystem(&SymbolFontSystem);
  FREE_TYPE withSymbols;
  std::u16string folder = RuntimeFile16("fnt/");
  withSymbols.shippedFolder = folder.c_str();
  ASSERT_EQ(withSymbols.Configure(), 1);
  RegisterFontSystem(nullptr);
  EXPECT_EQ(withSymbols.permanentCount, engine.permanentCount + 1);
  std::string dejavu = RuntimeFolder() + "fnt/dejavu/DejaVuLGCSans.ttf";
  ASSERT_LT(FreeTypeAdvance(dejavu.c_str(), 0x1F680, 24), 0);  // the rocket is not DejaVu's
  struct CASE {
    const char16_t* text;
    unsigned character;
    std::string file;   // the font that has it
    bool borrowed;
  } cases[] = {{u"\U0001F600", 0x1F600, dejavu, false}, {u"\U0001F680", 0x1F680, SymbolFontFile, true}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.character);
    FREE_FONT* f = withSymbols.GrantFont(u"dejavu sans", 2, 0x1014, 24, nullptr);
    ASSERT_NE(f, nullptr);
    int advance = FreeTypeAdvance(c.file.c_str(), c.character, 24);
    ASSERT_GT(advance, 10);
    int mark = f->Measure(u"\uFFFD", -1, 0);
    std::u16string one(c.text), around = u"a" + one + u"b";
    EXPECT_EQ(f->Measure(one.c_str(), -1, 0), advance);
    EXPECT_EQ(f->Measure(around.c_str(), -1, 0), f->Measure(u"a", -1, 0) + advance + f->Measure(u"b", -1, 0));
    EXPECT_EQ(f->Measure((one + one).c_str(), -1, 0), 2 * advance);  // the second from a glyph cache
    // Halves apart stay what they were: one replacement mark each.
    std::u16string swapped{one[1], one[0]};
    EXPECT_EQ(f->Measure(swapped.c_str(), 2, 0), 2 * mark);
    EXPECT_EQ(f->Measure(one.c_str(), 1, 0), mark);  // a length that cuts the pair

    PXMP drawn = Transparent(80, 40);
    ASSERT_EQ(f->Render(one.c_str(), -1, drawn, 4, 4, 0, 255, 0, AREA()), 1);
    INK_SPAN span = Columns(drawn);
    EXPECT_EQ(span.runs, 1);
    EXPECT_LE(span.right - span.left + 1, advance + 2);
    if (c.borrowed) {
      ASSERT_NE(f->next, nullptr);
      EXPECT_EQ(Name(f->next), u"symbola");
      // The same pixels as the symbol font draws the character itself.
      FREE_FONT* own = withSymbols.GrantFont(u"symbola", 0, 0x1014, 24, nullptr);
      ASSERT_NE(own, nullptr);
      PXMP direct = Transparent(80, 40);
      ASSERT_EQ(own->Render(one.c_str(), -1, direct, 4, 4 + f->baseline - own->baseline, 0, 255, 0, AREA()), 1);
      EXPECT_EQ(std::memcmp(drawn.raster, direct.raster, size_t(drawn.rasterSize)), 0);
      own->Detach();
    }
    f->Detach();
  }
}

TEST_F(Fonts, ThreadsGrantRenderAndRelease) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&, t] {
      const char16_t* families[] = {u"dejavu sans", u"dejavu mono", u"lato", nullptr};
      PXMP p = Transparent(200, 40);
      for (int i = 0; i < 12; i++) {
        FREE_FONT* f = engine.GrantFont(families[(t + i) % 4], 2, (i & 1) ? 0x1017 : 0, 11 + (t + i) % 5, nullptr);
        if (!f) {
          failures++;
          continue;
        }
        if (!f->Render(u"Mixed \u4E2D\u6587 text \uAC00 42", -1, p, 1, 1, 0x202020, 255, 1, AREA())) failures++;
        if (f->Measure(u"Width \u4E2D", -1, 0) <= 0) failures++;
        f->Detach();
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (int i = 0; i < engine.faceCount; i++) {
    FREE_FACE* face = engine.faces[i];
    EXPECT_GE(face->uses, 0);
    for (int j = 0; j < face->fontCount; j++) EXPECT_GE(face->fonts[j]->uses, 0);
  }
}

TEST_F(Fonts, FullFaceCacheRefusesANewFamily) {
  std::vector<FREE_FONT*> held;
  for (int i = 0; engine.faceCount < FREE_TYPE::FaceCacheSize && i < 200; i++) {
    // Distinct transforms make distinct faces of one file.
    FREE_FONT* base = engine.GrantFont(u"dejavu sans", 2, 0x1014, 12, nullptr);
    ASSERT_NE(base, nullptr);
    FREE_FONT* turned = base->Transform(0x10000 + i * 64, 0x10000, 0);
    base->Detach();
    if (turned) held.push_back(turned);
  }
  ASSERT_EQ(engine.faceCount, FREE_TYPE::FaceCacheSize);
  EXPECT_EQ(engine.GrantFont(u"lato", 2, 0x1017, 12, nullptr), nullptr);
  for (FREE_FONT* f : held) f->Detach();
  // Once unused, faces are evicted for new ones.
  FREE_FONT* lato = engine.GrantFont(u"lato", 2, 0x1017, 12, nullptr);
  ASSERT_NE(lato, nullptr);
  lato->Detach();
}

TEST_F(Fonts, NegativeScaleWritesLeftward) {
  FREE_FONT* f = engine.GrantFont(u"dejavu sans", 2, 0x1014, 16, nullptr);
  ASSERT_NE(f, nullptr);
  FREE_FONT* mirrored = f->Transform(-0x10000, 0x10000, 0);
  ASSERT_NE(mirrored, nullptr);
  EXPECT_LT(mirrored->advanceUnit, 0);
  int forward = f->Measure(u"abc", -1, 2);
  EXPECT_EQ(mirrored->Measure(u"abc", -1, 2), -forward);
  mirrored->Detach();
  f->Detach();
}

// The faces that draw a text tell its ascent and descent: the font's own
// when it has every glyph (blanks and the missing-character glyph count as
// its own), the fallback face's when that draws all of it, the larger of
// each when both draw some.
TEST_F(Fonts, DrawingMetricsAreThoseOfTheFacesDrawingTheText) {
  FREE_FONT* f = engine.GrantFont(u"lato", 2, 0x1014, 40, nullptr);
  FREE_FONT* h = engine.GrantFont(u"hanazono", 0, 0x1014, 40, nullptr);
  ASSERT_TRUE(f && h);
  ASSERT_NE(f->face, h->face);
  ASSERT_TRUE(f->ascent != h->ascent || f->descent != h->descent);
  int a = -1, d = -1;
  // Before any glyph was borrowed the font answers for itself.
  EXPECT_EQ(f->DrawingMetrics(u"Ab", -1, a, d), 0);
  EXPECT_EQ(a, f->ascent);
  EXPECT_EQ(d, f->descent);
  struct DRAWN_CASE {
    const char16_t* text;
    int borrowed, ascent, descent;
  };
  const DRAWN_CASE cases[] = {
      {u"\u65E5\u672C", 1, h->ascent, h->descent},
      {u" \u65E5 \u00A0", 1, h->ascent, h->descent},
      {u"A\u65E5", 1, std::max(f->ascent, h->ascent), std::max(f->descent, h->descent)},
      {u"Ab", 0, f->ascent, f->descent},
      {u"Ab\u202E\u202C", 0, f->ascent, f->descent},
      {u"   ", 0, f->ascent, f->descent},
      {u"", 0, f->ascent, f->descent},
  };
  for (const DRAWN_CASE& c : cases) {
    a = d = -1;
    EXPECT_EQ(f->DrawingMetrics(c.text, -1, a, d), c.borrowed) << int(c.text[0]);
    EXPECT_EQ(a, c.ascent) << int(c.text[0]);
    EXPECT_EQ(d, c.descent) << int(c.text[0]);
  }
  // Only the length asked for counts.
  EXPECT_EQ(f->DrawingMetrics(u"Ab\u65E5", 2, a, d), 0);
  EXPECT_EQ(f->DrawingMetrics(nullptr, 3, a, d), 0);
  EXPECT_EQ(a, f->ascent);
  h->Detach();
  f->Detach();
}

TEST_F(Fonts, HangulFromTheThirdPermanentFace) {
  if (engine.permanentCount < 3) GTEST_SKIP() << "no font under fnt/yeonsung";
  FREE_FONT* f = engine.GrantFont(u"lato", 2, 0x1014, 18, nullptr);
  ASSERT_NE(f, nullptr);
  PXMP p = Transparent(40, 40);
  ASSERT_EQ(f->Render(u"\uAC00", -1, p, 2, 2, 0, 255, 0, AREA()), 1);
  EXPECT_GT(Ink(p), 500);
  ASSERT_NE(f->next, nullptr);
  EXPECT_EQ(Name(f->next), u"yeonsung");
  f->Detach();
}

TEST_F(Fonts, GivenFileAndFurtherFiles) {
  TEXT<char16_t> mono(RuntimeFile16("fnt/dejavu/DejaVuLGCMono.ttf").c_str());
  TEXT<char16_t> hanazono(RuntimeFile16("fnt/hanazono/HanaMinA.ttf").c_str());
  TEXT<char16_t>* paths[8] = {&mono, &hanazono};
  FREE_FONT* f = engine.GrantFont(u"my family", 0, 0, 14, paths);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Name(f), u"my family");
  EXPECT_EQ(Path(f), std::u16string(mono.data));
  EXPECT_GT(f->Measure(u"\u4E2D", -1, 0), 0);
  ASSERT_NE(f->next, nullptr);  // the further file supplied it
  EXPECT_EQ(Path(f->next), std::u16string(hanazono.data));
  f->Detach();
  TEXT<char16_t> missing(RuntimeFile16("fnt/none.ttf").c_str());
  TEXT<char16_t>* bad[8] = {&missing};
  FREE_FONT* none = engine.GrantFont(u"nothing here", 0, 0, 14, bad);
  if (none) none->Detach();  // a last-resort face, never a crash
}

// Coverage rows with runs of eight uncovered and fully covered pixels at
// every offset, partial values and short tails, merged into a sub-area of
// grounds opaque, translucent, clear and opaque with a translucent pixel in
// every five, by opaque and translucent inks: every pixel as the one-pixel
// blend gives it.
TEST(GlyphMerge, RunsAndSinglePixelsBlendAlike) {
  constexpr int W = 27, H = 6;
  const uint8_t patterns[H][W] = {
      {0},
      {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
       255, 255, 255, 255, 255},
      {0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 128, 255, 255, 255, 255, 255, 255, 255, 255, 1},
      {1, 2, 64, 127, 128, 200, 254, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 254, 3, 0, 255},
      {255, 255, 255, 255, 255, 255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 90, 0, 0, 0, 0, 0, 0, 0, 0, 77, 0},
      {30, 60, 90, 120, 150, 180, 210, 240, 255, 0, 255, 0, 255, 0, 255, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110},
  };
  PXMP cover;
  ASSERT_EQ(cover.Configure(W + 3, H, 8, 0, 5), 1);
  for (int y = 0; y < H; y++) {
    std::memset(cover.Row(y), 255, 3);
    std::memcpy(cover.Row(y) + 3, patterns[y], W);
  }
  const uint32_t grounds[] = {0x4080C0FFu, 0x20406064u, 0};  // bytes: alpha, red, green, blue
  const unsigned alphas[] = {255, 128};
  // Ground 3 is the first with the second at every fifth pixel.
  auto groundAt = [&](int g, int x, int y) { return g < 3 ? grounds[g] : grounds[(x + y) % 5 ? 0 : 1]; };
  for (int g = 0; g < 4; g++)
    for (unsigned alpha : alphas) {
      PXMP target;
      ASSERT_EQ(target.Configure(W + 10, H + 4, 32, 0, 0), 1);
      for (int y = 0; y < target.height; y++)
        for (int x = 0; x < target.width; x++) {
          const uint32_t ground = groundAt(g, x, y);
          std::memcpy(target.Row(y) + 4 * x, &ground, 4);
        }
      TINT ink;
      ink.SetColor(0x11, 0x99, 0xEE);
      ink.alpha = uint8_t(alpha);
      FREE_FONT::MergeGlyph(cover, 3, 0, target, 5, 2, W, H, ink);
      for (int y = 0; y < target.height; y++)
        for (int x = 0; x < target.width; x++) {
          uint8_t p[4];
          const uint32_t ground = groundAt(g, x, y);
          std::memcpy(p, &ground, 4);
          bool inside = x >= 5 && x < 5 + W && y >= 2 && y < 2 + H;
          if (inside) BlendOnePixel(p, patterns[y - 2][x - 5], ink);
          const uint8_t* q = target.Row(y) + 4 * x;
          ASSERT_EQ(std::memcmp(q, p, 4), 0) << "ground " << std::hex << ground << " ink alpha " << std::dec << alpha
                                              << " at " << x << "," << y << ": " << int(q[0]) << " " << int(q[1])
                                              << " " << int(q[2]) << " " << int(q[3]) << " against " << int(p[0])
                                              << " " << int(p[1]) << " " << int(p[2]) << " " << int(p[3]);
        }
    }
}

// Rows as narrow as small glyphs' (shorter than a run of eight, or ending
// in a few pixels past one) with every kind of coverage, over an opaque
// ground, one with a translucent pixel, and at sub-area offsets, by opaque
// and translucent inks: every pixel as the one-pixel blend gives it, and
// nothing written past the row.
TEST(GlyphMerge, ShortRowsBlendAsOnePixel) {
  const int widths[] = {1, 2, 3, 5, 7, 8, 9, 12, 15, 16, 17};
  // Coverage rows: mixed partial, uniform partial, ink and gaps, all ink.
  auto coverAt = [](int row, int x) -> uint8_t {
    switch (row) {
      case 0: return uint8_t((x * 73 + 29) % 256);
      case 1: return 140;
      case 2: return x % 3 ? 255 : 0;
      default: return 255;
    }
  };
  constexpr int Rows = 4;
  const uint32_t opaque = 0x4080C0FFu, translucent = 0x20406064u;  // bytes: alpha, red, green, blue
  for (int width : widths)
    for (int sx : {0, 2})
      for (bool mixed : {false, true})
        for (unsigned alpha : {255u, 200u}) {
          PXMP cover;
          ASSERT_EQ(cover.Configure(width + sx, Rows, 8, 0, 5), 1);
          for (int y = 0; y < Rows; y++)
            for (int x = 0; x < width + sx; x++) cover.Row(y)[x] = x < sx ? 99 : coverAt(y, x - sx);
          auto groundAt = [&](int x, int y) { return mixed && (x + y) % 4 == 1 ? translucent : opaque; };
          PXMP target;
          ASSERT_EQ(target.Configure(width + 6, Rows + 2, 32, 0, 0), 1);
          for (int y = 0; y < target.height; y++)
            for (int x = 0; x < target.width; x++) {
              const uint32_t ground = groundAt(x, y);
              std::memcpy(target.Row(y) + 4 * x, &ground, 4);
            }
          TINT ink;
          ink.SetColor(0xF0, 0x37, 0x0B);
          ink.alpha = uint8_t(alpha);
          FREE_FONT::MergeGlyph(cover, sx, 0, target, 3, 1, width, Rows, ink);
          for (int y = 0; y < target.height; y++)
            for (int x = 0; x < target.width; x++) {
              uint8_t p[4];
              const uint32_t ground = groundAt(x, y);
              std::memcpy(p, &ground, 4);
              if (x >= 3 && x < 3 + width && y >= 1 && y < 1 + Rows) BlendOnePixel(p, coverAt(y - 1, x - 3), ink);
              const uint8_t* q = target.Row(y) + 4 * x;
              ASSERT_EQ(std::memcmp(q, p, 4), 0)
                  << "width " << width << " from " << sx << (mixed ? " mixed ground" : " opaque ground")
                  << " ink alpha " << alpha << " at " << x << "," << y << ": " << int(q[0]) << " " << int(q[1])
                  << " " << int(q[2]) << " " << int(q[3]) << " against " << int(p[0]) << " " << int(p[1]) << " "
                  << int(p[2]) << " " << int(p[3]);
            }
        }
}
