/*
 * Marks the region reached from a seed pixel in a mask, and paints rectangles and polygons into
 * 32-bit pixmaps. RenderFilling turns its kind and tolerance into one of the four rules and calls
 * Flooding, which runs the shared Flood template; this marks spans in the mask and grows the dirty
 * area. The polygon fills use PrepareFill to close and clip the shape and EachInside to visit its
 * pixels. Gradients and patterns are painted into a temporary picture first, from which only the
 * pixels inside the polygon are copied.
 */
#include "imaging/FloodFill.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "imaging/Fills.h"
#include "imaging/Polygon.h"
#include "imaging/Primitives.h"

namespace {

// Left squared, so no root is needed; the largest value is 4 * 255 * 255 = 260100.
inline int64_t Distance(const uint8_t* p, const uint8_t* r) {
  int64_t s = 0;
  for (int i = 0; i < 4; i++) {
    int d = int(p[i]) - int(r[i]);
    s += d * d;
  }
  return s;
}

// Copying the bytes avoids any demand on alignment, and byte order does not matter when two words
// are only compared for equality.
inline uint32_t Word(const uint8_t* p) {
  uint32_t w;
  __builtin_memcpy(&w, p, 4);
  return w;
}

// The rule's type picks the test at compile time. AWAY_RULE accepts just what LIKE_RULE refuses
// for the same reference and limit, and SAFE_RULE what SAME_RULE refuses.
inline bool Passes(const LIKE_RULE& r, const uint8_t* p) { return Distance(p, r.reference) <= r.limit; }
inline bool Passes(const SAME_RULE& r, const uint8_t* p) { return Word(p) == Word(r.reference); }
inline bool Passes(const AWAY_RULE& r, const uint8_t* p) { return Distance(p, r.reference) > r.limit; }
inline bool Passes(const SAFE_RULE& r, const uint8_t* p) { return Word(p) != Word(r.reference); }

inline bool Usable(const PXMP& p) { return p.valid && p.depth == 32; }

// Seeds waiting for their span, on the heap.
class SEEDS {
public:
  SEEDS() : items(nullptr), count(0), room(0) {}
  ~SEEDS() { std::free(items); }
  SEEDS(const SEEDS&) = delete;
  SEEDS& operator=(const SEEDS&) = delete;

  // Room starts at 1024 and doubles. When realloc fails the old block stays valid and in items, so
  // the destructor still frees it.
  bool Push(int x, int y) {
    if (count == room) {
      long grown = room ? room * 2 : 1024;
      void* p = std::realloc(items, size_t(grown) * sizeof(PAIR));
      if (!p) return false;
      items = static_cast<PAIR*>(p);
      room = grown;
    }
    items[count++] = PAIR(x, y);
    return true;
  }
  bool Pop(PAIR& p) {
    if (!count) return false;
    p = items[--count];
    return true;
  }

private:
  PAIR* items;
  long count;
  long room;
};

template <class RULE>
void Flood(int x, int y, const RULE& rule, PXMP& source, PXMP& mask, AREA& dirty) {
  if (!Usable(source) || !Usable(mask) || source.width < mask.width || source.height < mask.height) return;
  if (x < 0 || y < 0 || x >= mask.width || y >= mask.height) return;
  const int w = mask.width, h = mask.height;
  auto fillable = [&](const uint8_t* m, const uint8_t* s, int c) { return !m[4L * c] && Passes(rule, s + 4L * c); };
  SEEDS seeds;
  if (!seeds.Push(x, y)) return;
  PAIR seed;
  while (seeds.Pop(seed)) {
    uint8_t* m = mask.Row(seed.y);
    const uint8_t* s = source.Row(seed.y);
    // Another span may have covered this pixel since it was pushed, so it is tested again.
    if (!fillable(m, s, seed.x)) continue;
    int left = seed.x, right = seed.x;
    while (left > 0 && fillable(m, s, left - 1)) left--;
    while (right + 1 < w && fillable(m, s, right + 1)) right++;
    // The mark also ends the fill: a pixel with a non-zero mask byte is no longer fillable, so
    // none is filled twice.
    for (int c = left; c <= right; c++) m[4L * c] = 255;
    dirty.Include(left, seed.y);
    dirty.Include(right, seed.y);
    // Every run of fillable pixels above, then below, under the span.
    for (int ny : {seed.y - 1, seed.y + 1}) {
      if (ny < 0 || ny >= h) continue;
      uint8_t* nm = mask.Row(ny);
      const uint8_t* ns = source.Row(ny);
      bool inRun = false;
      // One seed per run is enough, as the span search widens it both ways. Under a span of
      // columns 2 to 9, fillable pixels at 2, 3 and 6 to 8 push only 2 and 6. If a push fails, the
      // fill stops and keeps the spans marked so far.
      for (int c = left; c <= right; c++) {
        bool f = fillable(nm, ns, c);
        if (f && !inRun && !seeds.Push(c, ny)) return;
        inRun = f;
      }
    }
  }
}

}  // namespace

void Flooding(int x, int y, LIKE_RULE& rule, PXMP& source, PXMP& mask, AREA& dirty) {
  Flood(x, y, rule, source, mask, dirty);
}
void Flooding(int x, int y, SAME_RULE& rule, PXMP& source, PXMP& mask, AREA& dirty) {
  Flood(x, y, rule, source, mask, dirty);
}
void Flooding(int x, int y, AWAY_RULE& rule, PXMP& source, PXMP& mask, AREA& dirty) {
  Flood(x, y, rule, source, mask, dirty);
}
void Flooding(int x, int y, SAFE_RULE& rule, PXMP& source, PXMP& mask, AREA& dirty) {
  Flood(x, y, rule, source, mask, dirty);
}

// Kind 0 fills pixels like the one under the seed, kind 1 fills up to a border of the given
// colour; other kinds do nothing. A negative colour returns at once, for kind 0 too.
void PRMT::RenderFilling(PAIR seed, int kind, int tolerance, int colour, PXMP& source, PXMP& mask,
                         AREA& dirty) {
  if (!Usable(source) || !Usable(mask) || colour < 0) return;
  if (seed.x < 0 || seed.y < 0 || seed.x >= mask.width || seed.y >= mask.height) return;
  if (source.width < mask.width || source.height < mask.height) return;
  int tol = tolerance < 0 ? 0 : tolerance > 100 ? 100 : tolerance;
  // Tolerance 10 gives t = 25 and limit 2500: all four channels may be off by 25, or a single one
  // by 50. At 100 the limit is 260100, the largest distance there is, so kind 0 accepts every
  // pixel and kind 1 none.
  int64_t t = tol * 255 / 100, limit = 4 * t * t;
  uint8_t ref[4];
  if (kind == 1) {
    ref[0] = 255, ref[1] = uint8_t(colour >> 16), ref[2] = uint8_t(colour >> 8), ref[3] = uint8_t(colour);
    if (tol) {
      AWAY_RULE r{{ref[0], ref[1], ref[2], ref[3]}, limit};
      Flooding(seed.x, seed.y, r, source, mask, dirty);
    } else {
      SAFE_RULE r{{ref[0], ref[1], ref[2], ref[3]}};
      Flooding(seed.x, seed.y, r, source, mask, dirty);
    }
  } else if (kind == 0) {
    std::memcpy(ref, source.Row(seed.y) + 4L * seed.x, 4);
    if (tol) {
      LIKE_RULE r{{ref[0], ref[1], ref[2], ref[3]}, limit};
      Flooding(seed.x, seed.y, r, source, mask, dirty);
    } else {
      SAME_RULE r{{ref[0], ref[1], ref[2], ref[3]}};
      Flooding(seed.x, seed.y, r, source, mask, dirty);
    }
  }
}

// ---- solid fills ----

namespace {

// The colour is 0xRRGGBB and becomes opaque: 0xFF8000 is stored as 255, 255, 128, 0.
inline void PutColour(uint8_t* p, int colour) {
  p[0] = 255, p[1] = uint8_t(colour >> 16), p[2] = uint8_t(colour >> 8), p[3] = uint8_t(colour);
}

// Closes and normalises the polygon and gives its fill area on the target;
// false when the polygon has no chains.
bool PrepareFill(PLGN& polygon, const PXMP& target, AREA& area) {
  if (!polygon.edges.count) return false;
  if (polygon.last != polygon.first) polygon.AppendVertex(polygon.first);
  polygon.Normalize();
  area = polygon.area;
  // An empty polygon area stands for the whole target. A clipped one may have no pixels left, so
  // the callers test it before drawing.
  if (area.IsEmpty()) {
    area = AREA(target.width, target.height);
  } else {
    if (area.left < 0) area.left = 0;
    if (area.top < 0) area.top = 0;
    if (area.right > target.width) area.right = target.width;
    if (area.bottom > target.height) area.bottom = target.height;
  }
  return true;
}

// Runs f(pixel) on every pixel of the area inside the polygon.
template <class F>
void EachInside(PLGN& polygon, PXMP& target, AREA area, F f) {
  auto span = [&](int y, int x0, int x1) {
    uint8_t* p = target.Row(y) + 4L * x0;
    for (int x = x0; x < x1; x++, p += 4) f(p, x, y);
  };
  if (WalkPolygon(polygon, area, span)) return;
  // No memory for the scanline walk: test pixel by pixel.
  for (int y = area.top; y < area.bottom; y++)
    for (int x = area.left; x < area.right; x++)
      if (polygon.Contains(x, y)) span(y, x, x + 1);
}

// Fills the inside with whole pixels of a picture painted by paint(temporary, area).
template <class P>
void FillFromPicture(PLGN& polygon, PXMP& target, AREA& dirty, P paint) {
  AREA area;
  if (!PrepareFill(polygon, target, area)) return;
  if (Usable(target) && area.IsValid()) {
    // It has the target's size, so (x, y) means the same pixel in both. If it cannot be set up
    // nothing is painted, yet the area is still added to dirty.
    PXMP picture;
    if (picture.Configure(target.width, target.height, 32, 0, 0)) {
      paint(picture, area);
      if (picture.model == FullTint || picture.ConvertModel(FullTint))
        EachInside(polygon, target, area,
                   [&](uint8_t* p, int x, int y) { std::memcpy(p, picture.Row(y) + 4L * x, 4); });
    }
  }
  dirty.Include(area);
}

}  // namespace

// Both corners belong to the rectangle. FillCoverage sets only the alpha byte, while a colour
// replaces just the pixels whose alpha is at most 126. The corners enter dirty unclipped.
void PRMT::RenderSolid(PAIR from, PAIR to, int fill, PXMP& target, AREA& dirty) {
  if (Usable(target) && (fill >= 0 || fill == FillCoverage)) {
    if (fill >= 0) target.tag = 1;
    int x0 = from.x < 0 ? 0 : from.x, x1 = to.x > target.width - 1 ? target.width - 1 : to.x;
    for (int y = from.y; y <= to.y; y++) {
      if (y < 0 || y >= target.height) continue;
      uint8_t* p = target.Row(y) + 4L * x0;
      for (int x = x0; x <= x1; x++, p += 4) {
        if (fill == FillCoverage) p[0] = 255;
        else if (p[0] <= 126) PutColour(p, fill);
      }
    }
  }
  dirty.Include(from.x, from.y);
  dirty.Include(to.x, to.y);
}

void PRMT::RenderSolid(PLGN& polygon, int fill, PXMP& target, AREA& dirty) {
  AREA area;
  if (!PrepareFill(polygon, target, area)) return;
  if (Usable(target) && area.IsValid()) {
    if (fill >= 0) {
      target.tag = 1;
      // Unlike the rectangle fill, this replaces every pixel that is not fully opaque.
      EachInside(polygon, target, area, [fill](uint8_t* p, int, int) {
        if (p[0] != 255) PutColour(p, fill);
      });
    } else if (fill == FillCoverage) {
      EachInside(polygon, target, area, [](uint8_t* p, int, int) { p[0] = 255; });
    }
  }
  dirty.Include(area);
}

void PRMT::RenderSolid(PLGN& polygon, RAMP& ramp, PXMP& target, AREA& dirty) {
  FillFromPicture(polygon, target, dirty, [&](PXMP& picture, AREA area) { FillGradient(picture, ramp, 255, area, 0); });
}

void PRMT::RenderSolid(PLGN& polygon, TILE& tile, PXMP& target, AREA& dirty) {
  FillFromPicture(polygon, target, dirty, [&](PXMP& picture, AREA area) {
    FillPattern(picture, tile, PAIR(0, 0), PAIR(0, 0), -1, 255, area, 0x301);
  });
}
