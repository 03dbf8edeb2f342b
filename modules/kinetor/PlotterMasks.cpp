// Clipping masks, background, clearing, transfers and frames of the plotter.
#include <cstdint>
#include <cstring>
#include <utility>

#include "Plotter.h"

namespace {
// Configures an 8-bit mask of the area's size at its top-left; 0 when the
// area is empty or the pixels cannot be had.
int ShapeMask(PLOT_MASK& mask, AREA area) {
  if (!area.IsValid() || !mask.pixels.Configure(area.LayWidth(), area.LayHeight(), 8, 0, 1)) {
    mask.area = AREA(1, 1, 1, 1);  // empty but not all zero: clips everything away
    return 0;
  }
  // The area is recorded only once the pixels exist, because Overlap and TransferParcel turn
  // canvas positions into mask rows by subtracting it. The zeroed bytes mean nothing shows through
  // until something is drawn into the mask.
  mask.area = area;
  std::memset(mask.pixels.raster, 0, size_t(mask.pixels.rasterSize));
  return 1;
}

int HasPixels(const PLOT_MASK& m) { return m.pixels.IsValid() && m.area.IsValid(); }

// Calls f(target byte, source byte) over the overlap of two masks.
template <class F>
void Overlap(PLOT_MASK& target, PLOT_MASK& source, F f) {
  // The overlap is in canvas coordinates, and each mask is indexed from its own top-left. With
  // target.left 10 and source.left 12 the overlap starts at 12, so t begins at column 2 and s at
  // column 0.
  AREA r = target.area;
  r.Clip(source.area);
  if (!r.IsValid() || !HasPixels(target) || !HasPixels(source)) return;
  for (int y = r.top; y < r.bottom; y++) {
    uint8_t* t = target.pixels.Row(y - target.area.top) + (r.left - target.area.left);
    const uint8_t* s = source.pixels.Row(y - source.area.top) + (r.left - source.area.left);
    for (int x = 0; x < r.LayWidth(); x++) f(t[x], s[x]);
  }
}
}  // namespace

// Both mask pointers can refer to list entries, so they are cleared with the list. A zero maskSet
// makes the next nonzero set combine its masks anew.
void PLTT::FreeMasks() {
  while (masks) {
    PLOT_MASK* m = masks;
    masks = m->next;
    delete m;
  }
  currentMask = buildingMask = nullptr;
  maskSet = 0;
}

// Prepares masks and bounds for the drawing that follows and returns whether any area is left. The
// combined mask and maskArea are kept between calls and rebuilt only when `set` changes.
int PLTT::SetClipping(AREA area, uint64_t set, unsigned newId, unsigned composeId, unsigned purgeFrom) {
  if (set != maskSet) {
    if (set) {
      currentMask = CombineFilters(set, maskArea);
    } else {
      currentMask = nullptr;
      maskArea = surface;
    }
    maskSet = set;
  }
  area.Clip(maskArea);
  // Composing must come before purging: it folds later masks into composeId, and the purge may
  // then delete those same masks.
  if (composeId) ComposeFilter(composeId);
  if (purgeFrom) PurgeFilters(purgeFrom);
  buildingMask = nullptr;
  if (newId) {
    PLOT_MASK* m = new PLOT_MASK;
    if (m) {
      m->id = newId;
      // New masks go to the end of the list, since ComposeFilter looks only at entries behind its
      // target.
      PLOT_MASK** end = &masks;
      while (*end) end = &(*end)->next;
      *end = m;
      // A mask that could not be shaped stays listed with its empty area, so a later set that
      // names it still clips.
      if (ShapeMask(*m, area)) buildingMask = m;
    }
  }
  clipArea = area;
  // Sub-pixel bounds in 64 bits, saturated: a hostile movie may give any area.
  auto fit = [](int64_t v) { return int(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); };
  // Right and bottom become inclusive sub-pixel ends. An area from 10 to 20 across and 2 to 5 down
  // gives 40960..81919 and sub-scanlines 8..19.
  clipLeft = fit(int64_t(area.left) * 4096);
  clipTop = fit(int64_t(area.top) * 4);
  clipRight = fit(int64_t(area.right) * 4096 - 1);
  clipBottom = fit(int64_t(area.bottom) * 4 - 1);
  return area.IsValid();
}

// Bit id - 1 of `set` selects a mask, so id 1 is bit 0. `area` returns the surface cut by each
// chosen mask's area. The result is null for no mask, the listed mask itself for one, and workMask
// for several.
PLOT_MASK* PLTT::CombineFilters(uint64_t set, AREA& area) {
  area = surface;
  PLOT_MASK* chosen[64];
  int count = 0;
  for (PLOT_MASK* m = masks; m; m = m->next) {
    if (m->id < 1 || !(set >> ((m->id - 1) % 64) & 1)) continue;
    area.Clip(m->area);
    if (count < 64) chosen[count++] = m;
  }
  if (count == 0) return nullptr;
  if (count == 1) return chosen[0];
  if (!area.IsValid() || !ShapeMask(workMask, area)) return nullptr;
  // The first mask is copied, because taking the minimum with the zeroed workMask would leave zero
  // everywhere. Later masks keep the smaller byte: 200 and then 120 gives 120.
  bool first = true;
  for (int i = 0; i < count; i++) {
    AREA r = workMask.area;
    r.Clip(chosen[i]->area);
    if (!r.IsValid() || !HasPixels(*chosen[i])) continue;
    if (first)
      Overlap(workMask, *chosen[i], [](uint8_t& t, uint8_t s) { t = s; });
    else
      Overlap(workMask, *chosen[i], [](uint8_t& t, uint8_t s) { if (s < t) t = s; });
    first = false;
  }
  return &workMask;
}

// Unites masks by keeping the larger byte, so 100 and 180 give 180. Only the part inside the
// target's own area is gathered, and the sources stay listed until PurgeFilters removes them.
void PLTT::ComposeFilter(unsigned id) {
  PLOT_MASK* target = masks;
  while (target && target->id != id) target = target->next;
  if (!target) return;
  for (PLOT_MASK* m = target->next; m; m = m->next)
    if (m->id > id && HasPixels(*m)) Overlap(*target, *m, [](uint8_t& t, uint8_t s) { if (s > t) t = s; });
}

void PLTT::PurgeFilters(unsigned id) {
  // `at` points to the link that leads to the current entry, so the head is unlinked like any
  // other. After a removal it stays put, as the link already leads to the next entry.
  PLOT_MASK** at = &masks;
  while (*at) {
    PLOT_MASK* m = *at;
    if (m->id >= id) {
      *at = m->next;
      if (currentMask == m) currentMask = nullptr;
      if (buildingMask == m) buildingMask = nullptr;
      delete m;
    } else {
      at = &m->next;
    }
  }
}

// Takes 0xRRGGBB, so 0xFF8000 is 255, 128, 0. A negative colour stands for the all-zero tint.
int PLTT::SetBackground(int colour, int lock) {
  TINT t;
  if (colour >= 0)
    t.SetColor(colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF);
  else
    t = 0u;
  return SetBackground(t, lock);
}

int PLTT::SetBackground(TINT colour, int lock) {
  // The first locking call wins: later colours, including those a movie sets through its
  // background tag, are refused with 0.
  if (backgroundLocked) return 0;
  if (colour.LayValue() != background.LayValue()) modified = 1;
  background = colour;
  if (lock) backgroundLocked = 1;
  return 1;
}

void PLTT::ClearCanvas(AREA area) {
  if (!valid) return;
  area.Clip(surface);
  if (area.IsValid()) {
    for (int y = area.top; y < area.bottom; y++) {
      TINT* row = reinterpret_cast<TINT*>(Row(y));
      for (int x = area.left; x < area.right; x++) row[x] = background;
    }
  }
  // The opaque flag follows the background's alpha, even when the area lies wholly off the canvas.
  SetOpaque(background.alpha == 255);
}

// Exchanges a rectangle with a 32-bit pixmap whose top-left lies at the area's top-left: bit 0 of
// `flags` set writes the pixmap to the canvas, clear reads the canvas into it. Returns 0 when
// nothing overlaps.
int PLTT::TransferParcel(PXMP& pixmap, AREA area, TINT* colour, unsigned flags) {
  if (!valid || !pixmap.IsValid() || pixmap.LayDepth() != 32) return 0;
  area.Clip(AREA(area.left, area.top, area.left + pixmap.width, area.top + pixmap.height));
  AREA r = area;
  r.Clip(clipArea);
  r.Clip(surface);
  if (r.LayWidth() <= 0 || r.LayHeight() <= 0) return 0;
  bool writing = flags & 1;
  int w = r.LayWidth();
  // While a mask is being built, a read hands out a black parcel and turns the colour into a grey
  // of its alpha. The write then takes red as coverage: alpha 128 becomes grey 128, which raises
  // mask bytes below 128 to 128.
  if (buildingMask) {
    if (!writing) {
      std::memset(pixmap.raster, 0, size_t(pixmap.rasterSize));
      if (colour) colour->SetColor(colour->alpha, colour->alpha, colour->alpha);
    } else if (HasPixels(*buildingMask)) {
      AREA m = r;
      m.Clip(buildingMask->area);
      for (int y = m.top; y < m.bottom; y++) {
        const TINT* src = reinterpret_cast<const TINT*>(pixmap.Row(y - area.top)) + (m.left - area.left);
        uint8_t* dst = buildingMask->pixels.Row(y - buildingMask->area.top) + (m.left - buildingMask->area.left);
        for (int x = 0; x < m.LayWidth(); x++)
          if (src[x].red > dst[x]) dst[x] = src[x].red;
      }
    }
    return 1;
  }
  for (int y = r.top; y < r.bottom; y++) {
    uint8_t* canvas = Row(y) + size_t(r.left) * 4;
    uint8_t* other = pixmap.Row(y - area.top) + size_t(r.left - area.left) * 4;
    if (writing)
      std::memcpy(canvas, other, size_t(w) * 4);
    else
      std::memcpy(other, canvas, size_t(w) * 4);
  }
  if (!writing && colour && colour->alpha != 255) {
    // Outside drawers paint opaquely: pre-blend the colour toward the background.
    TINT c = *colour;
    // The background gets the remaining share. Red 255 at alpha 204 over a background red of 0
    // blends with weight 51 and gives 204.
    BlendTint(c, background, 255 - colour->alpha);
    *colour = c;
  }
  return 1;
}

void PLTT::DrawEdge(int x0, int y0, int x1, int y1, int width, TINT colour) {
  if (!valid) return;
  int half = width / 2;
  // Edges are axis-parallel: equal y values give a horizontal stroke, anything else a vertical one
  // at x1. The stroke starts half a width before the given line.
  bool horizontal = y0 == y1;
  if (horizontal) {
    y0 = y1 = y1 - half;
    if (x0 > x1) std::swap(x0, x1);
  } else {
    x0 = x1 = x1 - half;
    if (y0 > y1) std::swap(y0, y1);
  }
  AREA clip = clipArea;
  clip.Clip(surface);
  if (x0 < clip.left) x0 = clip.left;
  if (x1 > clip.right) x1 = clip.right;
  if (y0 < clip.top) y0 = clip.top;
  if (y1 > clip.bottom) y1 = clip.bottom;
  // Clamping an edge that lies outside the clip turns its ends around, which is what this test
  // catches.
  if (x1 < x0 || y1 < y0) return;
  if (horizontal) {
    // Thickness is cut at the clip's bottom: width 5 starting at row 98 with a bottom of 100
    // paints 2 rows.
    int rows = width < clip.bottom - y0 ? width : clip.bottom - y0;
    for (int y = y0; y < y0 + rows; y++) {
      TINT* row = reinterpret_cast<TINT*>(Row(y));
      for (int x = x0; x < x1; x++) BlendTint(row[x], colour, colour.alpha);
    }
  } else {
    int cols = width < clip.right - x0 ? width : clip.right - x0;
    for (int y = y0; y < y1; y++) {
      TINT* row = reinterpret_cast<TINT*>(Row(y));
      for (int x = x0; x < x0 + cols; x++) BlendTint(row[x], colour, colour.alpha);
    }
  }
}

void PLTT::DrawFrame(AREA area, int width, int colour) {
  TINT c;
  c.SetColor(colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF);
  // A width below one pixel becomes a single pixel line at about half strength.
  if (width < 1) {
    width = 1;
    c.alpha = 127;
  }
  // Each edge is moved inward by the half width that DrawEdge subtracts again: width 4 at left 10
  // passes 12 and paints columns 10 to 13. At width 1 the half is 0, but right and bottom are
  // exclusive, so `r` must still step back one pixel.
  int half = width / 2;
  int r = half > 0 ? half : 1;
  DrawEdge(area.left + half, area.top, area.left + half, area.bottom, width, c);
  DrawEdge(area.left, area.top + half, area.right, area.top + half, width, c);
  DrawEdge(area.right - r, area.top, area.right - r, area.bottom, width, c);
  DrawEdge(area.left, area.bottom - r, area.right, area.bottom - r, width, c);
}
