// The font engine over FreeType: the engine FREE_TYPE (name table, location
// cache of font files, the face cache), the face FREE_FACE (one font file in
// one style and transform, with its cache of sized fonts) and the sized font
// FREE_FONT (metrics, glyph cache, fallback link; measuring and painting).
//
// Fonts are shared by all threads and counted: a granted font holds one use
// of itself and one of its face, given back with face->ReleaseFont(font, 1)
// or font->Detach(). Use counts never go below 0 and nothing with a user is
// evicted. Lock order: engine lock, then a face's fonts lock, then a font's
// glyph lock; a face's FreeType lock is taken alone around FreeType calls.
//
// Style word: bits 0-3 weight (4 regular, 7 bold), 4-7 slant (0x10 upright,
// 0x20 italic, 0x60 oblique), 8-19 stretch (0x1000 normal, 0x400 condensed,
// 0x4000 expanded), 24-31 lookup result flags (never part of identity).
#pragma once
#include <cstdint>

#include "core/Geometry.h"
#include "core/Hash.h"
#include "core/Nodes.h"
#include "core/Spawner.h"
#include "core/Text.h"
#include "imaging/Pixmap.h"

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;
typedef struct FT_SizeRec_* FT_Size;

class FREE_TYPE;
class FREE_FACE;
class FREE_FONT;

// A name-table node: the identity of a family name or a font file path.
using FONT_NAME = HASH<TEXT<char16_t> >::NODE;

// Parts of a style word: the weight (low digit), the slant and the stretch.
enum : unsigned {
  FontThin = 2, FontLight = 3, FontRegular = 4, FontMedium = 5, FontSemibold = 6, FontBold = 7, FontHeavy = 8,
  FontRoman = 0x10, FontItalic = 0x20, FontOblique = 0x60,
  FontCondensed = 0x400, FontNormalWidth = 0x1000, FontExpanded = 0x4000,
};

enum : unsigned {
  FontStyleDefault = FontNormalWidth | FontRoman | FontRegular,
  FontStyleMask = 0xFFFFFF,        // the part of the style word that names a face
  FontFoundOwn = 0x10000000,       // the family's own file was found
  FontFoundSubstitute = 0x20000000,  // a substitute no other family uses
  GlyphNoFallback = 0x20000000,    // GrantGlyph: ask this font's face only
};

// One looked-up family and style, and its file.
struct FONT_LOCATION {
  FONT_NAME* family;
  unsigned style;  // with the lookup flags
  FONT_NAME* path;
};

// A shipped font: family key, generic kind, style, file under "fnt/".
struct FONT_ENTRY {
  const char16_t* family;
  unsigned kind;
  unsigned style;
  const char16_t* file;
};
constexpr int FontTableCount = 32;
extern const FONT_ENTRY InternalFontTable[FontTableCount];
// The shipped family drawing a generic family ("serif", "sans-serif",
// "monospace", "cursive", "fantasy", "system-ui"), case aside; null for others.
const char16_t* ShippedGenericFamily(const char16_t* family);

class FREE_FONT {
public:
  struct GLPH {
    uint32_t index;   // glyph index in the face; 0 the missing-character glyph
    uint32_t code;    // UTF-16 unit it was built for (the cache key)
    int32_t uses;
    PXMP bitmap;      // coverage as Alphacity; invalid when the glyph has no ink
    int32_t left;     // pen to the bitmap's left edge
    int32_t top;      // baseline up to the bitmap's top row
    int32_t advanceX; // 26.6
    int32_t advanceY;
    int32_t leftDelta;
    int32_t rightDelta;
    FREE_FONT* font;  // the font whose cache holds the glyph

    GLPH() : index(0), code(Building), uses(0), left(0), top(0), advanceX(0), advanceY(0), leftDelta(0),
             rightDelta(0), font(nullptr) {}
  };
  enum : uint32_t { Building = 0xFFFFFFFFu };  // code of a slot not yet built
  enum : int { GlyphCacheSize = 64 };

  FREE_FACE* face;
  int16_t pixelSize;     // requested size, the key of the face's cache
  int16_t maxAdvance;
  int16_t lineHeight;
  int16_t ascent;
  int16_t descent;       // positive
  int16_t pixelsPerEm;
  int16_t xHeight;
  int16_t xHeightEstimate;
  FT_Size size;
  int32_t uses;
  int32_t advanceUnit;   // its sign is the writing direction
  int32_t baseline;      // line top to baseline
  FREE_FONT* next;       // fallback font of the last borrowed character
  GLPH* glyphs[GlyphCacheSize];
  int32_t glyphCount;
  LOCK lock;             // the glyph array, its places and the glyphs' use counts
  // Where a code's glyph was last found in the array (its slot + 1, 0 none),
  // by the code's low byte; a hint, checked against the glyph's code.
  enum : int { GlyphPlaceCount = 256 };
  static_assert(GlyphCacheSize < 255, "a place is a byte");
  uint8_t glyphPlaces[GlyphPlaceCount];
  // Kerning pairs already asked of the face, by glyph indices (left 0: an
  // empty slot); under the face's FreeType lock.
  struct KERN {
    uint32_t left, right;
    int32_t value;  // 26.6
  };
  enum : int { KerningCacheSize = 256 };
  KERN kerns[KerningCacheSize];

  explicit FREE_FONT(FREE_FACE* owner);
  ~FREE_FONT();
  FREE_FONT(const FREE_FONT&) = delete;
  FREE_FONT& operator=(const FREE_FONT&) = delete;

  int Configure(int pixelSize);
  int IsConfigured() const { return size != nullptr && face != nullptr; }

  // Advance width in pixels with spacing after every character; length -1
  // up to the terminating 0.
  int Measure(const char16_t* text, int length, int spacing);
  // The same advance in 64ths of a pixel, unrounded, so that pieces of one
  // line laid side by side add up to the line measured whole.
  long MeasureFine(const char16_t* text, int length, int spacing);
  // The ascent and descent of the faces whose glyphs draw the text (blanks
  // and other glyphs without ink aside): the larger of each. Returns 1 when a glyph
  // comes from another face than this font's own, else gives this font's
  // ascent and descent and returns 0.
  int DrawingMetrics(const char16_t* text, int length, int& ascentOut, int& descentOut);
  // Advance of one character of this font's own face and its ink box
  // relative to the pen (x) and the line top (y); 0 and box unchanged when
  // the face lacks it.
  int Measure(unsigned character, AREA& box);
  // Paints the text with its line top at y; clip all zero: whole target.
  int Render(const char16_t* text, int length, PXMP& target, int x, int y, int colour, unsigned opacity,
             int spacing, AREA clip);
  // The same with the pen's start x in 64ths of a pixel.
  int RenderFine(const char16_t* text, int length, PXMP& target, long x64, int y, int colour, unsigned opacity,
                 int spacing, AREA clip);
  // The same face transformed (16.16 scales), at this font's pixels per em;
  // granted like GrantFont's result.
  FREE_FONT* Transform(int scaleX, int scaleY, int reserved);

  GLPH* GrantGlyph(int character, unsigned flags);
  GLPH* FindCache(int character);
  GLPH* InsertCache();
  int BuildGlyph(GLPH* glyph, int index, int character);
  void ReleaseGlyph(GLPH* glyph);
  void DeleteCache();

  static void MergeGlyph(PXMP& bitmap, int sx, int sy, PXMP& target, int dx, int dy, int width, int height,
                         TINT ink);

  const char16_t* LayName() const;
  const char16_t* LayPath() const;
  // Gives back this font and its face use; returns the last font of the
  // fallback chain behind it.
  FREE_FONT* Detach();

private:
  GLPH* CachedGlyphAt(const char16_t* text, int length, int& i);
  GLPH* FindHeld(uint32_t code);
  GLPH* BorrowGlyph(int character);
  int MeasureWith(FT_Size sized, unsigned character, AREA& box);
  int Kerning(unsigned left, unsigned right);
  int KerningHeld(unsigned left, unsigned right);
  void Link(FREE_FONT* fallback);
};

class FREE_FACE {
public:
  enum : int { FontCacheSize = 32 };

  FREE_TYPE* engine;
  FONT_NAME* family;   // null for a face chosen by kind alone
  uint32_t kind;       // 0 unspecified, 1 serif, 2 sans-serif, 3 monospace
  uint32_t style;      // low 24 bits
  int32_t fixedSize;   // 0 scalable, else the first strike's pixel size
  uint64_t transformKey;  // 16.16 x scale << 32 | 16.16 y scale; 0 none
  FONT_NAME* paths[8]; // [0] the face's file, then files for missing characters
  uint8_t hasKerning;
  uint8_t syntheticOblique;
  FT_Face face;
  int32_t uses;
  FREE_FONT* fonts[FontCacheSize];
  int32_t fontCount;
  LOCK fontsLock;      // the font array, the fonts' use counts and links
  LOCK freeTypeLock;   // every FreeType call on this face and its sizes

  explicit FREE_FACE(FREE_TYPE* owner);
  ~FREE_FACE();
  FREE_FACE(const FREE_FACE&) = delete;
  FREE_FACE& operator=(const FREE_FACE&) = delete;

  int Configure(FONT_NAME* family, unsigned kind, unsigned style, int, uint64_t key, FONT_NAME* paths[8]);
  int FindCollectionIndex(const TEXT<char16_t>& path, unsigned style);
  FREE_FONT* GrantFont(int pixelSize);
  FREE_FONT* FindCache(int pixelSize);
  FREE_FONT* InsertCache();
  void RetainFont(FREE_FONT& font, int withFace);
  void ReleaseFont(FREE_FONT& font, int withFace);
  void DeleteCache();

  const char16_t* LayName() const { return family ? family->item.data : nullptr; }
  const char16_t* LayPath() const { return paths[0] ? paths[0]->item.data : nullptr; }
};

class FREE_TYPE {
public:
  enum FIND { ByFamily = 0, ByPath = 1, LastResort = 2 };
  enum : int { FaceCacheSize = 64 };

  FT_Library library;
  HASH<TEXT<char16_t> > names;
  LIST<FONT_LOCATION> locations;
  FREE_FACE* faces[FaceCacheSize];
  int32_t faceCount;
  int32_t permanentCount;
  LOCK lock;       // faces, counts, face use counts, the location list
  LOCK openLock;   // creating and closing FreeType faces on the library
  TEXT<char16_t> shippedFolder;  // the "fnt/" folder; set by Configure when empty

  FREE_TYPE();
  ~FREE_TYPE();
  FREE_TYPE(const FREE_TYPE&) = delete;
  FREE_TYPE& operator=(const FREE_TYPE&) = delete;

  int Configure();
  FREE_FONT* GrantFont(const char16_t* family, unsigned kind, unsigned style, int pixelSize,
                       TEXT<char16_t>** paths);
  FREE_FACE* GrantFace(FONT_NAME* family, unsigned kind, unsigned style, int pixelSize, uint64_t key,
                       FONT_NAME* paths[8]);
  FREE_FACE* FindCache(FONT_NAME* family, unsigned kind, unsigned style, int pixelSize, uint64_t key,
                       FONT_NAME* paths[8], FIND mode);
  FREE_FACE* InsertCache();
  FONT_NAME* FindFontPath(FONT_NAME* family, unsigned& style);
  int RegisterLocation(FONT_NAME* family, unsigned& style, FONT_NAME* path);
  void DeleteCache();
  // Permanent face i (null past the permanent count), never evicted.
  FREE_FACE* LayPermanentFace(int i);

  // Font names and file-name tests, without engine state.
  static unsigned NormalizeFontName(TEXT<char16_t>& name);
  static int IsFontCollection(const TEXT<char16_t>& path);
  static int PathMatchesProfile(const TEXT<char16_t>& path, unsigned style);
  // Offset of the file-name suffix after its '.', or -1 when there is none.
  static long FindFileSuffix(const char16_t* path, long count);
};

// Atomic use counting that never goes below 0.
inline void AddUse(int32_t& uses) { __atomic_add_fetch(&uses, 1, __ATOMIC_ACQ_REL); }
int TakeUse(int32_t& uses);  // the count afterwards
