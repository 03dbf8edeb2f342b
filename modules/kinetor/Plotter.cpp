/*
 * Turns polygon outlines into antialiased stripes on a 32-bit canvas. After Configure, each
 * polygon takes InitPolygon, then AddSegment for its edges, then FillPolygon. Edges wait in one
 * sorted list per pixel row; FillPolygon merges them into an active list, takes their crossings on
 * four sub-scanlines per row and tracks which style shows after each. PaintRuns joins the
 * crossings into stripes, which FillStripe clips and passes on by fill kind. Filling advances and
 * relinks the shared segments, so a polygon can be filled only once.
 */
#include "Plotter.h"

#include <immintrin.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/Memory.h"

namespace {
constexpr int64_t PositionLimit = int64_t(1) << 40;  // keeps sums of crossings far from overflow

int64_t ClampPosition(int64_t v) {
  return v < -PositionLimit ? -PositionLimit : v > PositionLimit ? PositionLimit : v;
}

// Segment a precedes b at the later of their next sub-scanlines.
bool Precedes(const PLOT_SGMT* a, const PLOT_SGMT* b) {
  int at = a->next > b->next ? a->next : b->next;
  int64_t ax = a->x + a->dx * (at - a->next);
  int64_t bx = b->x + b->dx * (at - b->next);
  // Where both meet in one point, the one with the smaller dx lies further left below it and goes
  // first.
  return ax < bx || (ax == bx && a->dx < b->dx);
}
}  // namespace

namespace {
// Eight pixels at a time, the same arithmetic in 16-bit lanes: with u = |s - d| * a,
// a channel moves by (u + 127) / 255 towards the source, brighter or darker;
// alpha becomes a + (d * (255 - a) + 127) / 255.
struct BLEND_LANES {
  // Constants of one run: the colour widened to 16 bits, a mask of the alpha lanes, the value
  // alpha starts from, and a multiplier that is a in colour lanes and 255 - a in alpha lanes.
  __m256i source, alphaLanes, alphaBase, multiplier;
};

__attribute__((target("avx2"))) inline __m256i BlendLanes(const BLEND_LANES& k, __m256i d) {
  const __m256i half = _mm256_set1_epi16(127), one = _mm256_set1_epi16(1);
  __m256i high = _mm256_max_epu16(k.source, d), low = _mm256_min_epu16(k.source, d);
  __m256i brighter = _mm256_cmpeq_epi16(high, k.source);
  __m256i darker = _mm256_andnot_si256(_mm256_or_si256(brighter, k.alphaLanes), _mm256_set1_epi16(-1));
  __m256i operand = _mm256_blendv_epi8(_mm256_sub_epi16(high, low), d, k.alphaLanes);
  // The largest product is 255 * 255 = 65025 and the sums below reach at most 65407, so 16
  // unsigned bits suffice. Adding one and the high byte before the shift divides by 255: t = 12927
  // gives 12978 >> 8 = 50.
  __m256i u = _mm256_mullo_epi16(operand, k.multiplier);
  __m256i t = _mm256_add_epi16(u, half);
  __m256i q = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(t, one), _mm256_srli_epi16(t, 8)), 8);
  __m256i base = _mm256_blendv_epi8(d, k.alphaBase, k.alphaLanes);
  return _mm256_blendv_epi8(_mm256_add_epi16(base, q), _mm256_sub_epi16(base, q), darker);
}

__attribute__((target("avx2"))) int BlendRunAvx2(TINT* pixels, int n, TINT colour, int a) {
  uint32_t word;
  std::memcpy(&word, &colour, 4);
  const __m256i zero = _mm256_setzero_si256();
  BLEND_LANES k;
  k.source = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(word)), zero);
  k.alphaLanes = _mm256_set1_epi64x(0xFFFF);
  k.alphaBase = _mm256_set1_epi16(int16_t(a));
  k.multiplier = _mm256_blendv_epi8(_mm256_set1_epi16(int16_t(a)), _mm256_set1_epi16(int16_t(255 - a)), k.alphaLanes);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i));
    // Unpacking and packing both work within each 128-bit half, so the pixels return in their own
    // order.
    __m256i lo = BlendLanes(k, _mm256_unpacklo_epi8(d, zero)), hi = BlendLanes(k, _mm256_unpackhi_epi8(d, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i), _mm256_packus_epi16(lo, hi));
  }
  // With n = 21 this is 16, and the caller must finish the other five pixels.
  return i;
}

const bool HasAvx2 = __builtin_cpu_supports("avx2");
}  // namespace

void BlendRun(TINT* pixels, int n, TINT colour, int a) {
  if (a <= 0 || n <= 0) return;
  int done = HasAvx2 ? BlendRunAvx2(pixels, n, colour, a) : 0;
  for (int x = done; x < n; x++) BlendTint(pixels[x], colour, a);
}

void PLOT_STCK::Push(int sub, FILL_DSCR* style) {
  if (count[sub] < Depth) entries[sub][count[sub]++] = style;
}

// Removes the topmost match and keeps the order of the rest. FillPolygon uses the result to learn
// whether the style was there.
int PLOT_STCK::Throw(int sub, FILL_DSCR* style) {
  for (int i = count[sub] - 1; i >= 0; i--) {
    if (entries[sub][i] == style) {
      std::memmove(&entries[sub][i], &entries[sub][i + 1], sizeof(FILL_DSCR*) * size_t(count[sub] - i - 1));
      count[sub]--;
      return 1;
    }
  }
  return 0;
}

FILL_DSCR* PLOT_STCK::Pop(int sub) { return count[sub] ? entries[sub][--count[sub]] : nullptr; }

PLTT::PLTT() {
  fillStyle.kind = FillSolid;
  fillStyle.colour.SetColor(0, 0, 0);
  fillStyle.table[0] = fillStyle.colour.LayValue();
  lineStyle.colour.SetColor(0, 0, 0);
  lineStyle.transformed = lineStyle.colour;
  background.SetColor(255, 255, 255);
}

PLTT::~PLTT() {
  std::free(pool);
  std::free(rowTable);
  FreeMasks();
}

int PLTT::Configure(PAIR size) {
  // Cleared first, so that an early return leaves a surface on which FillPolygon does nothing.
  valid = 0;
  if (size.x < 1 || size.y < 1 || size.x > MaxCanvasSide || size.y > MaxCanvasSide) return 0;
  canvasWidth = size.x;
  canvasHeight = size.y;
  surface = AREA(0, 0, size.x, size.y);
  if (!PXMP::Configure(size.x, size.y, 32, -1, KeepFlags)) return 0;
  std::memset(raster, 0, size_t(rasterSize));
  SetCompletion(0);
  // The pool has a fixed size and is kept between calls, while rowTable depends on the height and
  // is made anew.
  if (!pool) pool = static_cast<PLOT_SGMT*>(AllocateMemory(sizeof(PLOT_SGMT) * SegmentPoolSize));
  segmentCount = 0;
  firstRow = INT_MAX;
  lastRow = -1;
  std::free(rowTable);
  rowTable = static_cast<PLOT_SGMT**>(std::calloc(size_t(size.y), sizeof(PLOT_SGMT*)));
  // The clip starts as the whole surface, so segments never reach past it.
  maskArea = surface;
  SetClipping(surface, 0, 0, 0, 0);
  valid = PXMP::IsValid() && pool && rowTable;
  if (valid) Distribute();
  return valid;
}

void PLTT::SetSourceSizes(PAIR size) {
  sourceWidth = size.x;
  sourceHeight = size.y;
  Distribute();
}

// Fits the source into the canvas with one scale, centred on whole pixels, in units of 1/32 pixel.
// A 200 x 100 canvas and a 100 x 100 source give sx = 64 and sy = 32; the scale is 32 and tx =
// (6400 - 3200) / 2 = 1600, or 50 pixels.
void PLTT::Distribute() {
  if (sourceWidth <= 0 || sourceHeight <= 0 || !canvasWidth || !canvasHeight) return;
  float sx = float(canvasWidth * 32) / float(sourceWidth);
  float sy = float(canvasHeight * 32) / float(sourceHeight);
  float s;
  int tx = 0, ty = 0;
  if (sy > sx) {
    s = sx;
    ty = ((canvasHeight * 32 - (SaturateInt(double(float(sourceHeight) * s)) & ~31)) / 2) & ~31;
  } else {
    s = sy;
    tx = ((canvasWidth * 32 - (SaturateInt(double(float(sourceWidth) * s)) & ~31)) / 2) & ~31;
  }
  matrix.scaleX = s;
  matrix.scaleY = s;
  matrix.translateX = tx;
  matrix.translateY = ty;
  maskArea = surface;
  modified = 1;
}

// Rounds outwards to keep partly covered pixels: left 33 becomes 1 and right 65 becomes 3. The
// 64-bit sums allow for edges near the largest int.
void PLTT::ToPixel(AREA& area) {
  area.left >>= 5;
  area.top >>= 5;
  area.right = int((int64_t(area.right) + 31) >> 5);
  area.bottom = int((int64_t(area.bottom) + 31) >> 5);
}

void PLTT::TransformStyles(TINT colour, const TNLZ& transform) {
  TINT t = transform.LayTransform(colour);
  fillStyle.colour = colour;
  fillStyle.table[0] = t.LayValue();
  lineStyle.colour = colour;
  lineStyle.transformed = t;
}

PLTT* PLTT::InitPolygon() {
  segmentCount = 0;
  // Clearing the rows of the last polygon is enough. Their heads point into the pool, which is now
  // reused from its start.
  if (rowTable && lastRow >= firstRow)
    std::memset(rowTable + firstRow, 0, sizeof(PLOT_SGMT*) * size_t(lastRow - firstRow + 1));
  firstRow = INT_MAX;
  lastRow = -1;
  return this;
}

void PLTT::InsertSegment(PLOT_SGMT*& head, PLOT_SGMT* segment) {
  PLOT_SGMT** at = &head;
  while (*at && !Precedes(segment, *at)) at = &(*at)->link;
  segment->link = *at;
  *at = segment;
}

void PLTT::AddSegment(int x0, int y0, int x1, int y1, FILL_DSCR* s0, FILL_DSCR* s1) {
  if (y0 == y1 || !pool || !rowTable || segmentCount >= SegmentPoolSize) return;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    // Turning a line round swaps its sides, so the styles trade places with the ends.
    std::swap(s0, s1);
  }
  int64_t slope = ((int64_t(x1) - x0) << 7) / (int64_t(y1) - y0);
  int64_t top = int64_t(clipTop) * 8;
  // Samples lie where y is a multiple of 8, from y0 inclusive to y1 exclusive, so an edge and the
  // one continuing below it never both cross at their joint. From 5 to 20 the samples are 8 and
  // 16, sub-scanlines 1 and 2.
  int64_t ys = y0 > top ? (int64_t(y0) + 7) & ~int64_t(7) : top;
  int64_t first = ys >> 3;
  int64_t last = (int64_t(y1) - 1) >> 3;
  if (last > clipBottom) last = clipBottom;
  if (last < first) return;
  PLOT_SGMT* s = &pool[segmentCount++];
  // x has 12 fraction bits, 4096 to a pixel, and is moved along the slope from y0 to the first
  // sample, which may be the top of the clip.
  s->x = ClampPosition((int64_t(x0) << 7) + slope * (ys - y0));
  s->dx = ClampPosition(slope << 3);
  s->next = int(first);
  s->last = int(last);
  s->right = s0;
  s->left = s1;
  int row = int(first >> 2);
  InsertSegment(rowTable[row], s);
  if (row < firstRow) firstRow = row;
  if (int(last >> 2) > lastRow) lastRow = int(last >> 2);
}

void PLTT::UpdateSegments(PLOT_SGMT*& active) {
  PLOT_SGMT** at = &active;
  while (*at) {
    if ((*at)->next > (*at)->last)
      *at = (*at)->link;
    else
      at = &(*at)->link;
  }
}

void PLTT::CombineSegments(PLOT_SGMT*& active, PLOT_SGMT* fresh) {
  if (!active) {
    active = fresh;
    return;
  }
  // New segments come sorted among themselves: each search resumes after
  // the one inserted before it, unless it belongs further up.
  PLOT_SGMT** from = &active;
  while (fresh) {
    PLOT_SGMT* s = fresh;
    fresh = fresh->link;
    PLOT_SGMT** at = from;
    if (at != &active && *at && Precedes(s, *at)) at = &active;
    while (*at && !Precedes(s, *at)) at = &(*at)->link;
    s->link = *at;
    *at = s;
    from = &s->link;
  }
}

// Paints from the last crossings in prev to the new ones in cur. Neighbouring sub-scanlines with
// the same style form a group, k0 to j - 1, painted as a left ramp, an even middle and a right
// ramp. Each sub-scanline adds 64 to the coverage, so a middle of all four has 256.
void PLTT::PaintRuns(int row, const PLOT_SEAL& cur, PLOT_SEAL& prev) {
  FILL_DSCR* S = nullptr;
  int k0 = 0;
  int64_t prevMin = 0, prevMax = 0, curMin = INT64_MAX, curMax = INT64_MIN;
  for (int j = 0; j <= 4; j++) {
    if (S && S != prev.style[j] && curMin != INT64_MAX) {
      if (prevMin < prevMax) {
        // Averages the ramp: starts at 0, 0, 4096 and 4096 sum to 8192, and 8192 * 64 / 4096 =
        // 128, about half coverage.
        int64_t sum = 0;
        for (int k = k0; k < j; k++) sum += prevMax - prev.x[k];
        FillStripe(prevMin, prevMax - 1, row, S, int(sum * 64 / (prevMax - prevMin)));
      }
      if (curMin >= prevMax) FillStripe(prevMax, curMin, row, S, (j - k0) * 64);
      if (curMin < curMax) {
        int64_t sum = 0;
        for (int k = k0; k < j; k++) sum += (cur.x[k] != NoCrossing ? cur.x[k] : curMax) - curMin;
        FillStripe(curMin + 1, curMax, row, S, int(sum * 64 / (curMax - curMin)));
      }
      // Sub-scanlines without a crossing were painted up to curMax as well, so their start moves
      // there; otherwise the next call would paint that stretch again.
      for (int k = k0; k < j; k++)
        if (cur.x[k] == NoCrossing) prev.x[k] = curMax;
    }
    if (prev.style[j] != S) {
      S = prev.style[j];
      k0 = j;
      prevMin = prevMax = prev.x[j];
      curMin = INT64_MAX;
      curMax = INT64_MIN;
    } else if (S) {
      if (prev.x[j] < prevMin) prevMin = prev.x[j];
      if (prev.x[j] > prevMax) prevMax = prev.x[j];
    }
    if (S && j < 4 && cur.x[j] != NoCrossing) {
      if (cur.x[j] < curMin) curMin = cur.x[j];
      if (cur.x[j] > curMax) curMax = cur.x[j];
    }
  }
}

void PLTT::FillPolygon(int evenOdd) {
  if (!valid || lastRow < firstRow) return;
  PLOT_SGMT* active = nullptr;
  PLOT_SEAL prev, cur;
  PLOT_STCK stacks, pending;
  for (int i = firstRow; i <= lastRow; i++) {
    prev.Clear();
    cur.Clear();
    stacks.Clear();
    pending.Clear();
    if (i == firstRow) {
      active = rowTable[i];
    } else {
      UpdateSegments(active);
      CombineSegments(active, rowTable[i]);
    }
    for (PLOT_SGMT* s = active; s; s = s->link) {
      for (int j = 0; j < 4; j++) {
        // A segment can begin or end inside the row, so it crosses only the sub-scanlines from
        // next to last.
        if (s->next == 4 * i + j && s->next <= s->last) {
          cur.x[j] = s->x;
          s->x = ClampPosition(s->x + s->dx);
          s->next++;
        }
      }
      // Must run before the styles change below, while prev still describes what lies left of this
      // segment.
      PaintRuns(i, cur, prev);
      for (int j = 0; j < 4; j++) {
        if (cur.x[j] == NoCrossing) continue;
        FILL_DSCR* was = prev.style[j];
        FILL_DSCR* now = was;
        if (evenOdd) {
          // The styles inside: the shown one and those below it on the stack.
          auto toggle = [&](FILL_DSCR* style) {
            if (!style) return;
            if (style == now) {
              now = stacks.Pop(j);
            } else if (!stacks.Throw(j, style)) {
              if (now) stacks.Push(j, now);
              now = style;
            }
          };
          if (s->left != s->right) {
            toggle(s->left);
            toggle(s->right);
          }
        } else {
          // A shown style other than the one on this segment's left gets covered, so it is
          // stacked. A style that ends without being shown or stacked waits in pending; when its
          // start comes, the two cancel and the style below shows.
          if (was && was != s->left) stacks.Push(j, was);
          if (!s->right || pending.Throw(j, s->right))
            now = stacks.Pop(j);
          else
            now = s->right;
          if (s->left && s->left != was && !stacks.Throw(j, s->left)) pending.Push(j, s->left);
        }
        // Same style on both sides: the pixel of the crossing is painted by both runs.
        if (now == was) cur.x[j] &= ~int64_t(0xFFF);
        prev.x[j] = cur.x[j];
        prev.style[j] = now;
        cur.x[j] = NoCrossing;
      }
    }
  }
}

void PLTT::FillStripe(int64_t x0, int64_t x1, int row, FILL_DSCR* style, int coverage) {
  if (!style || row < clipArea.top || row >= clipArea.bottom || row < 0 || row >= height) return;
  if (x0 < clipLeft) x0 = clipLeft;
  // A run cut by the clip covers its last pixel in full, as inside the run:
  // painted through a changed area, it shows no seam at the area's edge.
  if (x1 > clipRight) {
    x1 = int64_t(clipRight) + 1;
    if (x1 <= x0) return;
  }
  if (x1 < x0) return;
  // The narrowing relies on the clipping above, since raw positions can exceed the range of int.
  int a = int(x0), b = int(x1);
  switch (style->kind) {
    case FillSolid: FillStripeColor(a, b, row, style, coverage); break;
    case FillLinear: FillStripeLinear(a, b, row, style, coverage); break;
    case FillRadial: FillStripeRadial(a, b, row, style, coverage); break;
    case FillTiled: FillStripeTiled(a, b, row, style, coverage); break;
    case FillClipped: FillStripeClipped(a, b, row, style, coverage); break;
    default: break;
  }
}

// x and row are surface pixels and must lie inside mask->area.
uint8_t* PLTT::MaskByte(PLOT_MASK* mask, int x, int row) const {
  return mask->pixels.Row(row - mask->area.top) + (x - mask->area.left);
}

void PLTT::FillStripeColor(int x0, int x1, int row, FILL_DSCR* style, int coverage) {
  TINT colour;
  colour = style->table[0];
  int alpha = ByteScale(colour.alpha, ByteClamp(coverage));
  // Ends become whole pixels and fractions of 256. From 0x1800 to 0x3400, p0 = 1, h = 128, p1 = 3
  // and e = 64: pixel 1 gets 127/255 of alpha, pixel 2 all of it and pixel 3 64/255.
  int p0 = x0 >> 12, p1 = x1 >> 12, n = p1 - p0;
  int h = (x0 & 0xFFF) >> 4, e = (x1 & 0xFFF) >> 4;
  TINT* pixels = reinterpret_cast<TINT*>(Row(row));
  auto put = [&](int x, int a) {
    // A current mask thins the paint. While a mask is being built no canvas pixel changes, and the
    // mask keeps the larger value, so overlapping runs do not add up.
    if (currentMask) a = ByteScale(a, *MaskByte(currentMask, x, row));
    if (buildingMask) {
      uint8_t* m = MaskByte(buildingMask, x, row);
      if (a > *m) *m = uint8_t(a);
    } else {
      BlendTint(pixels[x], colour, a);
    }
  };
  if (n == 0) {
    put(p0, ByteScale(alpha, e - h));
    return;
  }
  int from = p0;
  if (h > 0) {
    put(p0, ByteScale(alpha, 255 - h));
    from++;
  }
  if (alpha == 255 && !currentMask && !buildingMask) {
    uint32_t word = style->table[0];
    for (int x = from; x < p1; x++) std::memcpy(&pixels[x], &word, 4);
  } else if (!currentMask && !buildingMask) {
    BlendRun(pixels + from, p1 - from, colour, alpha);
  } else {
    for (int x = from; x < p1; x++) put(x, alpha);
  }
  // A run that ends on a pixel boundary has e = 0; p1 then lies past the run and must stay
  // untouched.
  if (e > 0) put(p1, ByteScale(alpha, e));
}
