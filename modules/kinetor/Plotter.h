// The plotter PLTT: the canvas a movie's frames are composed on, the fitting
// of the movie into it, and an anti-aliased scan converter for outlines whose
// edges carry a fill style on each side. Coordinates handed in are 1/32
// pixel; four sub-scanlines per pixel row; span ends in 1/4096 pixel.
#pragma once
#include <climits>
#include <cstdint>

#include "Fills.h"
#include "Matrix.h"
#include "imaging/Pixmap.h"

// One edge of the polygon being filled. Positions are 64-bit so that
// hostile coordinates far off the canvas cannot overflow the stepping.
struct PLOT_SGMT {
  int64_t x;   // 1/4096 pixel at the next sub-scanline
  int64_t dx;  // per sub-scanline
  int next;    // first sub-scanline not yet crossed
  int last;    // inclusive
  FILL_DSCR* right;  // entered when the sweep crosses the edge
  FILL_DSCR* left;   // left behind
  PLOT_SGMT* link;
};

constexpr int64_t NoCrossing = INT64_MIN;

// The crossings of one pixel row; entry 4 only closes the last run.
struct PLOT_SEAL {
  int64_t x[5];
  FILL_DSCR* style[5];
  void Clear() {
    for (int i = 0; i < 5; i++) {
      x[i] = NoCrossing;
      style[i] = nullptr;
    }
  }
};

// One style stack of up to 8 entries per sub-scanline.
struct PLOT_STCK {
  enum { Depth = 8 };
  FILL_DSCR* entries[4][Depth];
  int count[4];
  void Clear() { count[0] = count[1] = count[2] = count[3] = 0; }
  void Push(int sub, FILL_DSCR* style);
  int Throw(int sub, FILL_DSCR* style);
  FILL_DSCR* Pop(int sub);
};

// An 8-bit clipping mask positioned on the canvas, with its id (1..64).
struct PLOT_MASK {
  PXMP pixels;
  AREA area;
  unsigned id = 0;
  PLOT_MASK* next = nullptr;
};

inline int ByteClamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
inline int ByteScale(int v, int a) { return ((v * a + 127) / 255) & 0xFF; }
// y / 255 rounded down, exact for 0 <= y < 65535.
inline int DivideBy255(int y) { return (y + 1 + (y >> 8)) >> 8; }
// d + (s - d) * a / 255 rounded to the nearest, halves away from d, alike
// toward a brighter and a darker source (at a = 255 the result is s).
inline uint8_t BlendChannel(int d, int s, int a) {
  int x = (s - d) * a;
  int q = x >= 0 ? DivideBy255(x + 127) : -DivideBy255(127 - x);
  return uint8_t(d + q);
}
// Blends `source` over `target` at alpha a (0..255).
inline void BlendTint(TINT& d, TINT s, int a) {
  if (!a) return;
  d.red = BlendChannel(d.red, s.red, a);
  d.green = BlendChannel(d.green, s.green, a);
  d.blue = BlendChannel(d.blue, s.blue, a);
  d.alpha = uint8_t(a + DivideBy255(d.alpha * (255 - a) + 127));
}
// The same over a run of pixels.
void BlendRun(TINT* pixels, int n, TINT source, int a);

class PLTT : public PXMP {
public:
  enum : int { SegmentPoolSize = 8192, MaxCanvasSide = 20000, SubSamples = 4 };

  int sourceWidth = 0;  // twips
  int sourceHeight = 0;
  int canvasWidth = 0;
  int canvasHeight = 0;
  AREA surface;
  AREA maskArea;
  AREA clipArea;
  int clipLeft = 0, clipTop = 0, clipRight = -1, clipBottom = -1;
  PLOT_MASK* masks = nullptr;
  PLOT_MASK workMask;
  PLOT_MASK* currentMask = nullptr;
  PLOT_MASK* buildingMask = nullptr;
  uint64_t maskSet = 0;
  PLOT_SGMT* pool = nullptr;
  int segmentCount = 0;
  PLOT_SGMT** rowTable = nullptr;
  int firstRow = INT_MAX;
  int lastRow = -1;
  FILL_DSCR fillStyle;
  LINE_DSCR lineStyle;
  TINT background;
  MTRX matrix;  // twips to 1/32 pixel
  uint8_t backgroundLocked = 0;
  uint8_t modified = 0;
  uint8_t valid = 0;

  PLTT();
  ~PLTT() override;
  PLTT(const PLTT&) = delete;
  PLTT& operator=(const PLTT&) = delete;

  // Sizes the canvas for a movie area; the pixmap's own form stays callable.
  using PXMP::Configure;
  int Configure(PAIR size);
  void SetSourceSizes(PAIR size);
  void Distribute();

  int IsValid() const { return valid; }
  PXMP& LayCanvas() { return *this; }
  AREA& LaySurface() { return surface; }
  MTRX& LayMatrix() { return matrix; }
  int IsModified() const { return modified; }
  void SetModified(int on) { modified = on ? 1 : 0; }
  FILL_DSCR* LayFillStyle() { return &fillStyle; }
  LINE_DSCR* LayLineStyle() { return &lineStyle; }

  static void ToPixel(AREA& area);
  void TransformStyles(TINT colour, const TNLZ& transform);

  PLTT* InitPolygon();
  void AddSegment(int x0, int y0, int x1, int y1, FILL_DSCR* s0, FILL_DSCR* s1);
  // Fills the segments added since InitPolygon. By default a style stays
  // filled until the edges that bound it are crossed (overlapping outlines
  // of one style nest); with `evenOdd` every edge of a style toggles it.
  void FillPolygon(int evenOdd = 0);

  // Clipping masks, background and transfers.
  int SetClipping(AREA area, uint64_t set, unsigned newId, unsigned composeId, unsigned purgeFrom);
  PLOT_MASK* CombineFilters(uint64_t set, AREA& area);
  void ComposeFilter(unsigned id);
  void PurgeFilters(unsigned id);
  int SetBackground(int colour, int lock);
  int SetBackground(TINT colour, int lock);
  void ClearCanvas(AREA area);
  int TransferParcel(PXMP& pixmap, AREA area, TINT* colour, unsigned flags);
  void DrawFrame(AREA area, int width, int colour);
  void DrawEdge(int x0, int y0, int x1, int y1, int width, TINT colour);

  void FillStripe(int64_t x0, int64_t x1, int row, FILL_DSCR* style, int coverage);
  void FillStripeColor(int x0, int x1, int row, FILL_DSCR* style, int coverage);
  void FillStripeLinear(int x0, int x1, int row, FILL_DSCR* style, int coverage);
  void FillStripeRadial(int x0, int x1, int row, FILL_DSCR* style, int coverage);
  void FillStripeTiled(int x0, int x1, int row, FILL_DSCR* style, int coverage);
  void FillStripeClipped(int x0, int x1, int row, FILL_DSCR* style, int coverage);

private:
  void InsertSegment(PLOT_SGMT*& head, PLOT_SGMT* segment);
  static void UpdateSegments(PLOT_SGMT*& active);
  static void CombineSegments(PLOT_SGMT*& active, PLOT_SGMT* fresh);
  void PaintRuns(int row, const PLOT_SEAL& cur, PLOT_SEAL& prev);
  // Gives a pixel the alpha `alpha`: into the building mask, or blended
  // with `colour` into the canvas after the current mask.
  uint8_t* MaskByte(PLOT_MASK* mask, int x, int row) const;
  void FreeMasks();
  void ReleaseMask(PLOT_MASK* mask);
  friend struct PLOT_SPAN;
};
