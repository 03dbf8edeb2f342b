// The pixmap PXMP, its colour value TINT, and the polygon records PLGN and
// EDGE. The movie-player bundle builds these objects itself and binds the
// pixmap's virtual table by name, so field order and widths are fixed: the
// static_asserts at the end pin them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/Geometry.h"
#include "core/Memory.h"
#include "core/Nodes.h"

class SRLZ;
struct TILE;
struct MASK;

// A colour of four bytes in memory order alpha, red, green, blue. Read as a
// little-endian word it is 0xBBGGRRAA, the reverse of the 0xRRGGBB integers.
struct TINT {
  uint8_t alpha;
  uint8_t red;
  uint8_t green;
  uint8_t blue;

  TINT& operator=(unsigned value) {
    alpha = uint8_t(value);
    red = uint8_t(value >> 8);
    green = uint8_t(value >> 16);
    blue = uint8_t(value >> 24);
    return *this;
  }
  unsigned LayValue() const {
    return unsigned(alpha) | unsigned(red) << 8 | unsigned(green) << 16 | unsigned(blue) << 24;
  }
  void SetColor(int r, int g, int b) {
    red = uint8_t(r);
    green = uint8_t(g);
    blue = uint8_t(b);
    alpha = 255;
  }
  void SetAlpha(int a) { alpha = uint8_t(a); }

  // 0xRRGGBB of the colour bytes (alpha ignored).
  int LayRgb() const { return int(red) << 16 | int(green) << 8 | int(blue); }

  // Hue in degrees, the others 0..1. The From forms set alpha to 255; the To
  // forms never read it.
  TINT& FromHsv(double h, double s, double v);
  TINT& ToHsv(double& h, double& s, double& v);
  TINT& FromHls(double h, double l, double s);
  TINT& ToHls(double& h, double& l, double& s);
};

// Colour models, set by Configure from depth, colours and flags word.
enum : uint8_t {
  Indexed1 = 1,
  Indexed4 = 2,
  Indexed8 = 3,
  Grayscale = 4,
  Alphacity = 5,  // 8-bit alpha mask painting the matte colour
  RgbColor = 6,
  FullTint = 7,
};

// State byte values: how the raster was last produced.
enum : uint8_t {
  StateBlank = 0,
  StateColour = 1,
  StateGradient = 2,
  StatePattern = 4,
  StateCopied = 8,
  StateDithered = 0x10,
  StateProfile = 0x40,
  StateShadow = 0x80,
};

class PXMP {
public:
  int32_t width;        // 1..20000 once configured
  int32_t height;
  int32_t depth;        // 1, 4, 8, 24 or 32
  int32_t colours;      // palette entries in use; 0 = no palette
  uint32_t flags;       // bit 0: 8-bit without palette is Alphacity
  uint32_t matte;       // 0xRRGGBB
  int32_t completion;   // rows finished by a progressive reader; 0 = all
  int32_t tag;          // the current user's word (GIF frame origin, ...)
  uint8_t margin;       // border around a profile or shadow mask's source
  uint8_t state;        // State* values
  uint8_t opaque;       // 1: nothing transparent
  uint8_t model;        // 1..7, 0 before Configure
  uint8_t storage;      // depth as written by Configure
  uint8_t marks;        // reader marks (8: the GIF held more frames)
  uint8_t locked;       // Configure and Erase refuse while set
  uint8_t valid;        // configured and holding a raster
  int32_t stride;       // bytes per row, a multiple of 4
  TINT* palette;        // 2^depth entries of storage, or null
  int64_t paletteSize;  // bytes of palette storage
  uint8_t* raster;      // rows top to bottom
  int64_t rasterSize;   // stride * height

  enum : int { MaxSide = 20000 };
  enum : unsigned { KeepFlags = 0x80000000u };

  PXMP() { Init(); }
  PXMP(const PXMP& src) {
    Init();
    Replicate(src);
  }
  PXMP& operator=(const PXMP& src) {
    if (this != &src) Replicate(src);
    return *this;
  }
  virtual ~PXMP();

  // Virtual table slots after the two destructors: Configure, Erase.
  virtual int Configure(int width, int height, int depth, int colours, unsigned flags);
  virtual int Erase();

  void Init();  // the empty state, on raw storage
  void Free();  // frees palette and raster storage only
  void TakeDescription(const PXMP& src);  // matte, completion, tag, margin, state, opaque

  int IsValid() const { return valid; }
  int LayWidth() const { return width; }
  int LayHeight() const { return height; }
  int LayDepth() const { return depth; }
  uint8_t* LayRaster() const { return raster; }
  int LayRowStride() const { return stride; }
  int IsFullTinted() const { return model == FullTint; }
  int IsAlphaMask() const { return model == Alphacity; }
  int HasAlpha() const { return model == FullTint || model == Alphacity; }
  void SetCompletion(int rows) { completion = rows; }
  void SetOpaque(int o) { opaque = uint8_t(o); }

  // Start of row y; the caller keeps y inside the pixmap.
  uint8_t* Row(int y) const { return raster + long(y) * stride; }

  void Fill(int value);
  void Fill(TINT colour);
  void Clear();

  int ImportPalette(PXMP& src);
  int ImportPalette(TINT* entries, int count, int transparent);
  int ImportRaster(PXMP& src);
  int ImportRaster(PXMP& src, AREA area);
  int ImportRaster(const uint8_t* data, long length);

  int ClipArea(AREA& area) const;
  int ClipArea(int& x, int& y, int& w, int& h) const;
  int ClipArea(const PXMP& src, int& sx, int& sy, int& dx, int& dy, int& w, int& h) const;

  int LayTranspIndex() const;
  int SetTranspIndex(int index);
  int UnifyTranspIndex();

  int RaiseAlpha(AREA area);
  int ClearAlpha(AREA area);
  int ClearAlpha();

  int IsMonotone(TINT& colour) const;

  int SwapChannels();
  int InvertStorage();

  int Replicate(const PXMP& src);
  int Replicate(TILE& tile);
  int Replicate(MASK& mask);
  // Takes over src's raster, palette and description, leaving src empty:
  // a hand-over without a copy. Refused (0) while either pixmap is locked
  // or src holds no raster.
  int Adopt(PXMP& src);

  // Reads or writes the 'PXMP' record by the stream's direction.
  int Serialize(SRLZ& stream);

  // Changes the colour model in place (1..7).
  int ConvertModel(unsigned model);
};

// Rasters of this size or more are asked for huge pages (AdviseHugePages).
constexpr int64_t HugeRasterBytes = int64_t(4) << 20;

// Reader flag of the JPEG, PNG and GIF readers: a picture of more than
// LimitedPixels pixels is refused once its header is read, before anything
// of its size is allocated (a few bytes may declare 20000 x 20000).
constexpr unsigned ReadLimitedPixels = 0x8000000u;
constexpr int64_t LimitedPixels = int64_t(1) << 24;

// A y-monotone chain of a polygon.
struct EDGE {
  LIST<PAIR> vertices;
  AREA area;      // bounds of the vertices, right and bottom exclusive
  int direction;  // +1 running down, -1 running up
  int normalized; // set once a -1 chain has been reversed

  LIST<PAIR>::NODE* AppendVertex(PAIR p);
  void Normalize();
};

// A polygon of integer vertices as a list of y-monotone chains.
struct PLGN {
  LIST<EDGE> edges;
  AREA area;   // filled by Normalize
  PAIR first;  // (0x80000000, 0x80000000): none
  PAIR last;

  PLGN() : first(int(0x80000000u)), last(int(0x80000000u)) {}

  PAIR* AppendVertex(PAIR p);  // the new vertex (for the first: &first)
  void Normalize();
  static int CompareEdges(const EDGE& a, const EDGE& b, unsigned);
  int Contains(int x, int y);
  // Fills the polygon into brush through mask (Polygon.cpp).
  void Render(int mode, int dash, PXMP& brush, PXMP& mask, AREA& dirty);
};

// The layout both deliverables rely on.
static_assert(sizeof(TINT) == 4 && offsetof(TINT, alpha) == 0 && offsetof(TINT, red) == 1 &&
              offsetof(TINT, green) == 2 && offsetof(TINT, blue) == 3);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(PXMP, width) == 8 && offsetof(PXMP, height) == 12 &&
              offsetof(PXMP, depth) == 16 && offsetof(PXMP, colours) == 20 &&
              offsetof(PXMP, flags) == 24 && offsetof(PXMP, matte) == 28 &&
              offsetof(PXMP, completion) == 32 && offsetof(PXMP, tag) == 36);
static_assert(offsetof(PXMP, margin) == 40 && offsetof(PXMP, state) == 41 &&
              offsetof(PXMP, opaque) == 42 && offsetof(PXMP, model) == 43 &&
              offsetof(PXMP, storage) == 44 && offsetof(PXMP, marks) == 45 &&
              offsetof(PXMP, locked) == 46 && offsetof(PXMP, valid) == 47);
static_assert(offsetof(PXMP, stride) == 48 && offsetof(PXMP, palette) == 56 &&
              offsetof(PXMP, paletteSize) == 64 && offsetof(PXMP, raster) == 72 &&
              offsetof(PXMP, rasterSize) == 80 && sizeof(PXMP) == 88);
#pragma GCC diagnostic pop
static_assert(sizeof(LIST<PAIR>) == 24 && sizeof(PAIR) == 8 && sizeof(AREA) == 16);
static_assert(offsetof(EDGE, vertices) == 0 && offsetof(EDGE, area) == 24 &&
              offsetof(EDGE, direction) == 40 && offsetof(EDGE, normalized) == 44 &&
              sizeof(EDGE) == 48);
static_assert(offsetof(PLGN, edges) == 0 && offsetof(PLGN, area) == 24 &&
              offsetof(PLGN, first) == 40 && offsetof(PLGN, last) == 48 && sizeof(PLGN) == 56);
