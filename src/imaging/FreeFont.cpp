// Sized fonts: metrics, the glyph cache with fallbacks, measuring and
// painting. FreeType calls on a face run under its FreeType lock, taken
// around each call only, so a font never holds one face's lock while it
// probes another face for a missing character.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/Unicode.h"
#include "imaging/FreeType.h"
#include "imaging/Lookup.h"

namespace {

struct HOLD {
  LOCK& lock;
  explicit HOLD(LOCK& l) : lock(l) { lock.On(); }
  ~HOLD() { lock.Off(); }
  HOLD(const HOLD&) = delete;
  HOLD& operator=(const HOLD&) = delete;
};

inline int Round6(long v) { return int((v + 32) >> 6); }

// The character at text[i] (i < length), a surrogate pair joined into one;
// i moves past it. A half without its partner reads as itself.
unsigned ReadCharacter(const char16_t* text, int length, int& i) {
  unsigned unit = text[i++];
  if (unit >= 0xD800 && unit <= 0xDBFF && i < length && text[i] >= 0xDC00 && text[i] <= 0xDFFF)
    return 0x10000 + ((unit - 0xD800) << 10) + (unsigned(text[i++]) - 0xDC00);
  return unit;
}

}  // namespace

FREE_FONT::FREE_FONT(FREE_FACE* owner)
    : face(owner), pixelSize(0), maxAdvance(0), lineHeight(0), ascent(0), descent(0), pixelsPerEm(0), xHeight(0),
      xHeightEstimate(0), size(nullptr), uses(0), advanceUnit(0), baseline(0), next(nullptr), glyphs{},
      glyphCount(0), glyphPlaces{}, kerns{} {}

FREE_FONT::~FREE_FONT() {
  DeleteCache();
  if (size && face) {
    HOLD hold(face->freeTypeLock);
    FT_Done_Size(size);
  }
  size = nullptr;
}

int FREE_FONT::Configure(int px) {
  if (size || !face || !face->face) return 0;
  FT_Size made;
  {
    HOLD hold(face->freeTypeLock);
    if (FT_New_Size(face->face, &made)) return 0;
    if (FT_Activate_Size(made) || FT_Set_Pixel_Sizes(face->face, 0, FT_UInt(px > 0 ? px : 1))) {
      FT_Done_Size(made);
      return 0;
    }
    const FT_Size_Metrics& m = made->metrics;
    maxAdvance = int16_t(Round6(m.max_advance));
    lineHeight = int16_t(Round6(m.height));
    ascent = int16_t(Round6(m.ascender));
    descent = int16_t((32 - m.descender) >> 6);
    pixelsPerEm = int16_t(m.y_ppem);
    int estimate = (pixelsPerEm < ascent ? pixelsPerEm : ascent) - descent - descent / 4;
    xHeightEstimate = int16_t(estimate);
    uint64_t key = face->transformKey;
    int32_t xs = int32_t(uint32_t(key >> 32)), ys = int32_t(uint32_t(key));
    advanceUnit = key ? int32_t((int64_t(xs) * m.max_advance + (1 << 21)) >> 22) : maxAdvance;
    baseline = key ? int32_t((int64_t(ys) * m.ascender + (1 << 21)) >> 22) : ascent;
    AREA box;
    xHeight = MeasureWith(made, 0x78, box) ? int16_t(box.bottom - box.top) : xHeightEstimate;
  }
  // Published last, under the lock the face's cache is searched with (never
  // nested in the FreeType lock: eviction takes them the other way round).
  HOLD publish(face->fontsLock);
  size = made;
  pixelSize = int16_t(px);
  return 1;
}

const char16_t* FREE_FONT::LayName() const { return face ? face->LayName() : nullptr; }
const char16_t* FREE_FONT::LayPath() const { return face ? face->LayPath() : nullptr; }

FREE_FONT* FREE_FONT::Detach() {
  FREE_FONT* last = this;
  if (face) {
    HOLD hold(face->fontsLock);
    for (int guard = 0; last->next && guard < 64; guard++) last = last->next;
  }
  if (face) face->ReleaseFont(*this, 1);
  return last;
}

// ---- glyphs -------------------------------------------------------------------

FREE_FONT::GLPH* FREE_FONT::FindCache(int character) {
  HOLD hold(lock);
  GLPH* g = FindHeld(uint32_t(character));
  if (g) AddUse(g->uses);
  return g;
}

// The cached glyph of a code, from the place it was last found at, else by
// a search of the array; the caller holds the cache's lock.
FREE_FONT::GLPH* FREE_FONT::FindHeld(uint32_t code) {
  uint8_t& place = glyphPlaces[code & unsigned(GlyphPlaceCount - 1)];
  if (place && place <= glyphCount && glyphs[place - 1]->code == code) return glyphs[place - 1];
  for (int k = 0; k < glyphCount; k++)
    if (glyphs[k]->code == code) {
      place = uint8_t(k + 1);
      return glyphs[k];
    }
  return nullptr;
}

FREE_FONT::GLPH* FREE_FONT::InsertCache() {
  HOLD hold(lock);
  GLPH* g = nullptr;
  if (glyphCount < GlyphCacheSize) {
    g = new GLPH;
    if (!g) return nullptr;
    g->font = this;
    glyphs[glyphCount++] = g;
  } else {
    for (int i = glyphCount - 1; i >= 0; i--)
      if (glyphs[i]->uses <= 0) {
        g = glyphs[i];
        break;
      }
    if (!g) return nullptr;
    g->code = Building;  // found by no search until rebuilt
  }
  g->uses = 1;
  return g;
}

void FREE_FONT::ReleaseGlyph(GLPH* g) {
  if (!g) return;
  FREE_FONT* owner = g->font ? g->font : this;
  {
    HOLD hold(owner->lock);
    TakeUse(g->uses);
  }
  // A borrowed glyph kept its font alive while in use.
  if (owner != this && owner->face) owner->face->ReleaseFont(*owner, 1);
}

// The cached glyph of the character at i, i moved past it; null, i kept,
// when it is not cached. The caller holds the cache's lock.
FREE_FONT::GLPH* FREE_FONT::CachedGlyphAt(const char16_t* text, int length, int& i) {
  int at = i;
  uint32_t code = ReadCharacter(text, length, i);
  if (IsSurrogate(code)) code = ReplacementUnit;
  if (GLPH* g = FindHeld(code)) return g;
  i = at;
  return nullptr;
}

void FREE_FONT::DeleteCache() {
  HOLD hold(lock);
  for (int i = 0; i < glyphCount; i++) delete glyphs[i];
  glyphCount = 0;
  std::memset(glyphPlaces, 0, sizeof glyphPlaces);
}

int FREE_FONT::BuildGlyph(GLPH* g, int index, int character) {
  if (!g || !size) return 0;
  HOLD hold(face->freeTypeLock);
  FT_Face f = face->face;
  if (FT_Activate_Size(size) || FT_Load_Glyph(f, FT_UInt(index), FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT)) return 0;
  FT_GlyphSlot slot = f->glyph;
  const FT_Bitmap& b = slot->bitmap;
  PXMP& p = g->bitmap;
  if (b.rows > 0 && b.width > 0 && b.buffer) {
    bool mono = b.pixel_mode == FT_PIXEL_MODE_MONO;
    if (!p.Configure(int(b.width), int(b.rows), mono ? 1 : 8, 0, 5)) return 0;
    long pitch = b.pitch < 0 ? -b.pitch : b.pitch;
    long n = p.stride < pitch ? p.stride : pitch;
    for (unsigned y = 0; y < b.rows; y++) {
      const unsigned char* row = b.pitch < 0 ? b.buffer + (b.rows - 1 - y) * pitch : b.buffer + y * pitch;
      std::memcpy(p.Row(int(y)), row, size_t(n));
    }
    if (mono) {
      // Bits to coverage bytes.
      PXMP cover;
      if (!cover.Configure(p.width, p.height, 8, 0, 5)) return 0;
      for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++)
          cover.Row(y)[x] = (p.Row(y)[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
      cover.matte = p.matte;
      p.Replicate(cover);
    }
  } else if (!p.locked) {
    p.Erase();
  }
  g->index = uint32_t(index);
  g->left = slot->bitmap_left;
  g->top = slot->bitmap_top;
  g->advanceX = int32_t(slot->advance.x);
  g->advanceY = int32_t(slot->advance.y);
  g->leftDelta = int32_t(slot->lsb_delta);
  g->rightDelta = int32_t(slot->rsb_delta);
  HOLD cache(lock);
  g->code = uint32_t(character);
  return 1;
}

FREE_FONT::GLPH* FREE_FONT::GrantGlyph(int character, unsigned flags) {
  if (!size || !face || !face->face) return nullptr;
  // A surrogate on its own (a file name's stray byte, or half of a broken
  // pair) shows the replacement mark; a whole pair comes joined.
  if (IsSurrogate(unsigned(character))) character = ReplacementUnit;
  GLPH* g = FindCache(character);
  if (g) return g;
  FT_UInt index;
  {
    HOLD hold(face->freeTypeLock);
    index = FT_Get_Char_Index(face->face, FT_ULong(unsigned(character)));
  }
  if (index) {
    g = InsertCache();
    if (g) {
      if (BuildGlyph(g, int(index), character)) return g;
      HOLD hold(lock);
      TakeUse(g->uses);
    }
  }
  if (character < 32 || (flags & GlyphNoFallback)) return nullptr;
  if ((g = BorrowGlyph(character))) return g;
  // The face's own missing-character glyph.
  if ((g = FindCache(0))) return g;
  g = InsertCache();
  if (!g) return nullptr;
  if (BuildGlyph(g, 0, 0)) return g;
  HOLD hold(lock);
  TakeUse(g->uses);
  return nullptr;
}

// Links a fallback font (its font and face uses pass to the link) and gives
// back the previous one.
void FREE_FONT::Link(FREE_FONT* fallback) {
  FREE_FONT* previous;
  {
    HOLD hold(face->fontsLock);
    previous = next;
    next = fallback;
  }
  if (previous && previous->face) previous->face->ReleaseFont(*previous, 1);
}

// A character the face lacks from the linked font, the face's further files
// or the engine's permanent faces. The glyph keeps one use of its font and
// face until ReleaseGlyph.
FREE_FONT::GLPH* FREE_FONT::BorrowGlyph(int character) {
  FREE_FONT* linked;
  {
    HOLD hold(face->fontsLock);
    linked = next;
    if (linked) {
      AddUse(linked->uses);
      AddUse(linked->face->uses);
    }
  }
  if (linked) {
    if (GLPH* g = linked->GrantGlyph(character, GlyphNoFallback)) return g;
    linked->face->ReleaseFont(*linked, 1);
  }
  // Tries a candidate holding one font and one face use; on success the
  // candidate becomes the link and the glyph takes a second use.
  auto attempt = [&](FREE_FONT* candidate) -> GLPH* {
    GLPH* g = candidate->GrantGlyph(character, GlyphNoFallback);
    if (!g) {
      candidate->face->ReleaseFont(*candidate, 1);
      return nullptr;
    }
    candidate->face->RetainFont(*candidate, 1);
    Link(candidate);
    return g;
  };
  FREE_TYPE* engine = face->engine;
  for (int i = 1; i < 8 && face->paths[i]; i++) {
    FONT_NAME* files[8] = {face->paths[i]};
    FREE_FACE* other = engine->GrantFace(face->family, face->kind, face->style, face->fixedSize, face->transformKey, files);
    if (!other) continue;
    FREE_FONT* candidate = other == face ? nullptr : other->GrantFont(pixelsPerEm);
    if (!candidate) {
      HOLD hold(engine->lock);
      TakeUse(other->uses);
      continue;
    }
    if (GLPH* g = attempt(candidate)) return g;
  }
  for (int i = 0;; i++) {
    FREE_FACE* other = engine->LayPermanentFace(i);
    if (!other) break;
    if (other == face) continue;
    FREE_FONT* candidate = other->GrantFont(pixelSize);
    if (!candidate) continue;
    if (face->transformKey) {
      uint64_t key = face->transformKey;
      FREE_FONT* turned = candidate->Transform(int32_t(uint32_t(key >> 32)), int32_t(uint32_t(key)), 0);
      other->ReleaseFont(*candidate, 0);
      if (!turned) continue;
      candidate = turned;
    } else {
      HOLD hold(engine->lock);
      AddUse(other->uses);
    }
    if (GLPH* g = attempt(candidate)) return g;
  }
  return nullptr;
}

FREE_FONT* FREE_FONT::Transform(int scaleX, int scaleY, int) {
  if (!face || !face->engine) return nullptr;
  uint64_t key = uint64_t(uint32_t(scaleX)) << 32 | uint32_t(scaleY);
  FONT_NAME* files[8];
  for (int i = 0; i < 8; i++) files[i] = face->paths[i];
  FREE_TYPE* engine = face->engine;
  FREE_FACE* turned = engine->GrantFace(face->family, face->kind, face->style, face->fixedSize, key, files);
  if (!turned) return nullptr;
  FREE_FONT* font = turned->GrantFont(pixelsPerEm);
  if (!font) {
    HOLD hold(engine->lock);
    TakeUse(turned->uses);
  }
  return font;
}

// ---- measuring and painting ---------------------------------------------------

int FREE_FONT::Kerning(unsigned left, unsigned right) {
  HOLD hold(face->freeTypeLock);
  return KerningHeld(left, right);
}

// The caller holds the face's FreeType lock.
int FREE_FONT::KerningHeld(unsigned left, unsigned right) {
  KERN& slot = kerns[(left * 31u + right) & unsigned(KerningCacheSize - 1)];
  if (left && slot.left == left && slot.right == right) return slot.value;
  FT_Vector k;
  if (FT_Activate_Size(size)) return 0;
  int value = FT_Get_Kerning(face->face, left, right, FT_KERNING_UNFITTED, &k) ? 0 : int(k.x);
  if (left) slot = KERN{left, right, value};
  return value;
}

int FREE_FONT::Measure(unsigned character, AREA& box) {
  if (!size || !face || !face->face) return 0;
  return MeasureWith(size, character, box);
}

int FREE_FONT::MeasureWith(FT_Size sized, unsigned character, AREA& box) {
  HOLD hold(face->freeTypeLock);
  FT_Face f = face->face;
  if (FT_Activate_Size(sized)) return 0;
  FT_UInt index = FT_Get_Char_Index(f, character);
  if (!index || FT_Load_Glyph(f, index, FT_LOAD_DEFAULT)) return 0;
  const FT_Glyph_Metrics& m = f->glyph->metrics;
  box.left = Round6(m.horiBearingX);
  box.right = box.left + Round6(m.width);
  box.top = baseline - Round6(m.horiBearingY);
  box.bottom = box.top + Round6(m.height);
  return Round6(m.horiAdvance);
}

int FREE_FONT::Measure(const char16_t* text, int length, int spacing) {
  return int((MeasureFine(text, length, spacing) + 32) >> 6);
}

long FREE_FONT::MeasureFine(const char16_t* text, int length, int spacing) {
  if (!text || !size || !face || !face->face) return 0;
  if (length < 0) length = int(wstrlen(text));
  int direction = advanceUnit < 0 ? -1 : 1;
  long step = long(spacing) * direction * 64, missing = long(advanceUnit) * 64 + step;
  long total = 0;
  unsigned previous = 0;
  for (int i = 0; i < length;) {
    {
      // Glyphs already cached are read under one hold of both locks, taken
      // in the order a glyph is built under (FreeType's, then the cache's):
      // none can be rebuilt meanwhile, so none takes a use.
      HOLD freeType(face->freeTypeLock);
      HOLD cache(lock);
      while (i < length) {
        const GLPH* g = CachedGlyphAt(text, length, i);
        if (!g) break;
        if (face->hasKerning && previous) total += KerningHeld(previous, g->index);
        total += step + g->advanceX;
        previous = g->index;
      }
    }
    if (i == length) break;
    // A glyph not cached yet: built, borrowed from another face, or missing.
    GLPH* g = GrantGlyph(int(ReadCharacter(text, length, i)), 0);
    if (!g) {
      total += missing;
      previous = 0;
      continue;
    }
    bool own = g->font == this;
    if (face->hasKerning && previous && own) total += Kerning(previous, g->index);
    total += step + g->advanceX;
    previous = own ? g->index : 0;
    ReleaseGlyph(g);
  }
  return total;
}

int FREE_FONT::DrawingMetrics(const char16_t* text, int length, int& ascentOut, int& descentOut) {
  ascentOut = ascent;
  descentOut = descent;
  if (!text || !size || !face || !face->face) return 0;
  if (length < 0) length = int(wstrlen(text));
  auto blank = [](unsigned c) { return c <= 0x20 || c == 0xA0; };
  bool own = false, borrowed = false;
  int otherAscent = 0, otherDescent = 0;
  for (int i = 0; i < length;) {
    {
      // Glyphs in this font's cache are its face's own.
      HOLD cache(lock);
      while (i < length) {
        int at = i;
        if (blank(ReadCharacter(text, length, at))) {
          i = at;
          continue;
        }
        if (!CachedGlyphAt(text, length, i)) break;
        own = true;
      }
    }
    if (i == length) break;
    GLPH* g = GrantGlyph(int(ReadCharacter(text, length, i)), 0);
    if (!g) continue;
    const FREE_FONT* from = g->font ? g->font : this;
    if (!g->bitmap.IsValid()) {
      // No ink (a format control, a space of another width): nothing drawn.
    } else if (from == this) {
      own = true;
    } else {
      borrowed = true;
      if (from->ascent > otherAscent) otherAscent = from->ascent;
      if (from->descent > otherDescent) otherDescent = from->descent;
    }
    ReleaseGlyph(g);
  }
  if (!borrowed) return 0;
  if (!own || otherAscent > ascentOut) ascentOut = otherAscent;
  if (!own || otherDescent > descentOut) descentOut = otherDescent;
  return 1;
}

int FREE_FONT::Render(const char16_t* text, int length, PXMP& target, int x, int y, int colour, unsigned opacity,
                      int spacing, AREA clip) {
  return RenderFine(text, length, target, long(x) * 64, y, colour, opacity, spacing, clip);
}

int FREE_FONT::RenderFine(const char16_t* text, int length, PXMP& target, long x64, int y, int colour,
                          unsigned opacity, int spacing, AREA clip) {
  if (!text || !size || !face || !face->face || !target.IsValid()) return 0;
  if (!target.ClipArea(clip)) return 0;
  int limit = advanceUnit >= 0 ? clip.right : -clip.left;
  if (baseline >= 0 ? y > clip.bottom : -y > -clip.top) return 0;
  if (length < 0) length = int(wstrlen(text));
  int direction = advanceUnit < 0 ? -1 : 1;
  int x = int((x64 + 32) >> 6);
  if (length == 0 || direction * x >= limit) return 1;
  int base = y + baseline;
  TINT ink;
  ink.SetColor((colour >> 16) & 255, (colour >> 8) & 255, colour & 255);
  ink.alpha = uint8_t(opacity);
  long pen = x64, step = long(spacing) * direction * 64, missing = long(advanceUnit) * 64 + step;
  unsigned previous = 0;
  int rightDelta = 0, painted = x;
  // Places one glyph at the pen, kerned by kern (26.6) after the previous one.
  auto place = [&](GLPH* g, bool own, int kern) {
    long at = pen + kern;
    int d = rightDelta - g->leftDelta;
    if (d >= 32)
      at -= 64;
    else if (d < -32)
      at += 64;
    PXMP& b = g->bitmap;
    if (b.IsValid()) {
      int gx = int((at + 32) >> 6) + g->left, gy = base - g->top;
      AREA part(gx, gy, gx + b.width, gy + b.height);
      part.Clip(clip);
      if (part.IsValid())
        MergeGlyph(b, part.left - gx, part.top - gy, target, part.left, part.top, part.right - part.left,
                   part.bottom - part.top, ink);
      painted = int((at + 32) >> 6);
    }
    pen = at + step + g->advanceX;
    previous = own ? g->index : 0;
    rightDelta = g->rightDelta;
  };
  for (int i = 0; i < length && direction * painted < limit;) {
    {
      // Cached glyphs are painted under one hold of both locks, as
      // MeasureFine reads them: none can be rebuilt meanwhile.
      HOLD freeType(face->freeTypeLock);
      HOLD cache(lock);
      while (i < length && direction * painted < limit) {
        GLPH* g = CachedGlyphAt(text, length, i);
        if (!g) break;
        place(g, true, face->hasKerning && previous ? KerningHeld(previous, g->index) : 0);
      }
    }
    if (i == length || direction * painted >= limit) break;
    // A glyph not cached yet: built, borrowed from another face, or missing.
    GLPH* g = GrantGlyph(int(ReadCharacter(text, length, i)), 0);
    if (!g) {
      pen += missing;
      previous = 0;
      rightDelta = 0;
      continue;
    }
    bool own = g->font == this;
    place(g, own, face->hasKerning && previous && own ? Kerning(previous, g->index) : 0);
    ReleaseGlyph(g);
  }
  return 1;
}

namespace {

// Blends coverage m (0..255, ink opacity applied) of the ink over a FullTint
// pixel.
void MergeCovered(uint8_t* p, unsigned m, TINT ink) {
  // Over an opaque pixel, the common case, the pixel stays opaque and the
  // coverage weighs the ink as it stands.
  if (p[0] == 255) {
    const uint8_t* keep = ByteScaleLut[255 - m];
    p[1] = uint8_t(keep[p[1]] + ByteScaleLut[ink.red][m]);
    p[2] = uint8_t(keep[p[2]] + ByteScaleLut[ink.green][m]);
    p[3] = uint8_t(keep[p[3]] + ByteScaleLut[ink.blue][m]);
    return;
  }
  unsigned k = ByteScaleLut[p[0]][255 - m];
  if (!k) {
    p[0] = uint8_t(m);
    p[1] = ink.red;
    p[2] = ink.green;
    p[3] = ink.blue;
    return;
  }
  unsigned n = k + m;
  if (n < 255) m = ByteRestoreLut[m][n];
  p[1] = uint8_t(ByteScaleLut[p[1]][255 - m] + ByteScaleLut[ink.red][m]);
  p[2] = uint8_t(ByteScaleLut[p[2]][255 - m] + ByteScaleLut[ink.green][m]);
  p[3] = uint8_t(ByteScaleLut[p[3]][255 - m] + ByteScaleLut[ink.blue][m]);
  p[0] = uint8_t(n > 255 ? 255 : n);
}

#if defined(__SSE2__)
// Each 16-bit lane v (at most 65152) divided by 255, rounded down.
inline __m128i DivideBy255(__m128i x) {
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_srli_epi16(x, 8)), 8);
}

// The ink in the sixteen-bit lanes of two pixels: alpha, red, green, blue;
// the alpha lane keeps 255, (255 - m) + m.
using INK_WORDS = __m128i;
INK_WORDS InkWords(TINT ink) {
  return _mm_setr_epi16(255, ink.red, ink.green, ink.blue, 255, ink.red, ink.green, ink.blue);
}

// Whether the four pixels' alpha bytes are all 255.
inline bool AllOpaque(__m128i pixels) {
  const __m128i alphas = _mm_set1_epi32(0xFF);
  return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(pixels, alphas), alphas)) == 0xFFFF;
}

// Coverage bytes (the low eight of c) in sixteen-bit lanes, weighed by the
// ink's opacity as the one-pixel blend weighs them.
inline __m128i Weights(__m128i c, unsigned alpha) {
  __m128i m = _mm_unpacklo_epi8(c, _mm_setzero_si128());
  if (alpha == 255) return m;
  return DivideBy255(_mm_add_epi16(_mm_mullo_epi16(m, _mm_set1_epi16(short(alpha))), _mm_set1_epi16(127)));
}

// Four opaque pixels blended under the weights in lanes 0 to 3 of m, with
// the one-pixel blend's rounding.
inline __m128i BlendFour(__m128i pixels, __m128i m, INK_WORDS inkWords) {
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(127), full = _mm_set1_epi16(255);
  // Each weight over its pixel's four lanes: two pixels a vector.
  const __m128i spread = _mm_unpacklo_epi16(m, m);
  const __m128i weights[2] = {_mm_unpacklo_epi32(spread, spread), _mm_unpackhi_epi32(spread, spread)};
  const __m128i words[2] = {_mm_unpacklo_epi8(pixels, zero), _mm_unpackhi_epi8(pixels, zero)};
  __m128i blended[2];
  for (int k = 0; k < 2; k++) {
    __m128i kept = DivideBy255(_mm_add_epi16(_mm_mullo_epi16(words[k], _mm_sub_epi16(full, weights[k])), half));
    __m128i added = DivideBy255(_mm_add_epi16(_mm_mullo_epi16(inkWords, weights[k]), half));
    blended[k] = _mm_add_epi16(kept, added);
  }
  return _mm_packus_epi16(blended[0], blended[1]);
}

// Blends eight pixels of coverage over eight opaque FullTint pixels, as
// MergeCovered does one; false (nothing written) when one of them is not
// opaque.
bool MergeEightOverOpaque(uint8_t* q, const uint8_t* cover, unsigned alpha, INK_WORDS inkWords) {
  __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16));
  if (!AllOpaque(_mm_and_si128(lo, hi))) return false;
  const __m128i m = Weights(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cover)), alpha);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q), BlendFour(lo, m, inkWords));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16), BlendFour(hi, _mm_unpackhi_epi64(m, m), inkWords));
  return true;
}

// The same for four pixels, their coverage bytes in four.
bool MergeFourOverOpaque(uint8_t* q, uint32_t four, unsigned alpha, INK_WORDS inkWords) {
  __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
  if (!AllOpaque(pixels)) return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q),
                   BlendFour(pixels, Weights(_mm_cvtsi32_si128(int(four)), alpha), inkWords));
  return true;
}
#else
using INK_WORDS = TINT;
INK_WORDS InkWords(TINT ink) { return ink; }
bool MergeEightOverOpaque(uint8_t*, const uint8_t*, unsigned, INK_WORDS) { return false; }
bool MergeFourOverOpaque(uint8_t*, uint32_t, unsigned, INK_WORDS) { return false; }
#endif

}  // namespace

void FREE_FONT::MergeGlyph(PXMP& bitmap, int sx, int sy, PXMP& target, int dx, int dy, int width, int height,
                           TINT ink) {
  unsigned model = target.model;
  if (model != FullTint && model != RgbColor && model != Grayscale) return;
  const uint8_t* scale255 = ByteScaleLut[ink.alpha];
  if (model == FullTint) {
    // Opaque ink over full coverage is the ink itself: runs of eight such
    // (or of eight uncovered) pixels are written (or passed) whole, as most
    // of a large glyph's pixels are.
    const bool opaque = ink.alpha == 255;
    uint32_t solid;
    std::memcpy(&solid, &ink, 4);
    const uint64_t solidPair = uint64_t(solid) << 32 | solid;
    const INK_WORDS inkWords = InkWords(ink);
    for (int j = 0; j < height; j++) {
      const uint8_t* cover = bitmap.Row(sy + j) + sx;
      uint8_t* q = target.Row(dy + j) + 4L * dx;
      for (int i = 0; i < width;) {
        int end = i + 8 <= width ? i + 8 : width;
        if (end - i == 8) {
          uint64_t eight;
          std::memcpy(&eight, cover + i, 8);
          if (!eight) {
            i = end;
            continue;
          }
          if (opaque && eight == ~uint64_t(0)) {
            // Eight pixels of ink, two at a store.
            uint8_t* to = q + 4L * i;
            for (int k = 0; k < 32; k += 8) std::memcpy(to + k, &solidPair, 8);
            i = end;
            continue;
          }
          if (MergeEightOverOpaque(q + 4L * i, cover + i, ink.alpha, inkWords)) {
            i = end;
            continue;
          }
        } else if (end - i >= 4) {
          // A shorter end: its first four pixels together.
          uint32_t four;
          std::memcpy(&four, cover + i, 4);
          if (!four) {
            i += 4;
          } else if (opaque && four == ~uint32_t(0)) {
            std::memcpy(q + 4L * i, &solidPair, 8);
            std::memcpy(q + 4L * i + 8, &solidPair, 8);
            i += 4;
          } else if (MergeFourOverOpaque(q + 4L * i, four, ink.alpha, inkWords)) {
            i += 4;
          }
        }
        for (; i < end; i++) {
          unsigned c = cover[i];
          if (c == 255 && opaque)
            std::memcpy(q + 4L * i, &solid, 4);
          else if (unsigned m = scale255[c])
            MergeCovered(q + 4L * i, m, ink);
        }
      }
    }
    return;
  }
  for (int j = 0; j < height; j++) {
    const uint8_t* cover = bitmap.Row(sy + j) + sx;
    uint8_t* q = target.Row(dy + j);
    for (int i = 0; i < width; i++) {
      unsigned m = scale255[cover[i]];
      if (!m) continue;
      if (model == RgbColor) {
        uint8_t* p = q + 3L * (dx + i);
        if (m == 255) {
          p[0] = ink.red;
          p[1] = ink.green;
          p[2] = ink.blue;
        } else {
          p[0] = uint8_t(ByteScaleLut[p[0]][255 - m] + ByteScaleLut[ink.red][m]);
          p[1] = uint8_t(ByteScaleLut[p[1]][255 - m] + ByteScaleLut[ink.green][m]);
          p[2] = uint8_t(ByteScaleLut[p[2]][255 - m] + ByteScaleLut[ink.blue][m]);
        }
      } else {
        uint8_t* p = q + dx + i;
        *p = m == 255 ? ink.red : uint8_t(ByteScaleLut[*p][255 - m] + ByteScaleLut[ink.red][m]);
      }
    }
  }
}
