// PCTX: the y-up drawing context over memory rows or a PDF page, and PIMG.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "sys/Platform.h"
#include "sys/PdfWriter.h"

// ---- PIMG ------------------------------------------------------------------

PIMG* PIMG::Make(int w, int h, int bpc, int bpp, int rowBytes, int alpha, unsigned char* data,
                 RELEASE release, void* info) {
  // A refused image returns null without calling release, so data stays with the caller.
  if (w <= 0 || h <= 0 || !data || rowBytes <= 0) return nullptr;
  bool drawable = bpc == 8 && (bpp == 24 || bpp == 32 || bpp == 16);
  if (!drawable) return nullptr;
  // A row must hold w whole pixels and may be padded beyond that: 10 pixels at 24 bits need
  // rowBytes of at least 30.
  if ((long)rowBytes < (long)w * (bpp / 8)) return nullptr;
  PIMG* image = (PIMG*)calloc(1, sizeof(PIMG));
  if (!image) return nullptr;
  image->width = w;
  image->height = h;
  image->bpc = bpc;
  image->bpp = bpp;
  image->rowBytes = rowBytes;
  image->alpha = alpha;
  image->data = data;
  image->release = release;
  image->info = info;
  // 16-bit pixels are a grey byte followed by a second byte, which Pixel reads as alpha only when
  // the alpha code is 3.
  image->grey = bpp == 16;
  return image;
}

// Hands the pixels back through the callback given to Make, with the byte count of all rows,
// padding included. The callback runs before the record is freed because its arguments are read
// from it.
void PIMG::Release(PIMG* image) {
  if (!image) return;
  if (image->release) image->release(image->info, image->data, (unsigned long)image->rowBytes * image->height);
  free(image);
}

// Returns 0xAARRGGBB whatever the stored layout. Coordinates outside the image give 0, which is
// fully transparent black.
unsigned PIMG::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const unsigned char* p = data + (long)y * rowBytes + (long)x * (bpp / 8);
  // Multiplying by 0x10101 copies the grey byte into all three colour channels: 0x80 becomes
  // 0x808080.
  if (grey) return (alpha == 3 ? unsigned(p[1]) << 24 : 0xFF000000u) | p[0] * 0x10101u;
  if (bpp == 24) return 0xFF000000u | unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
  // Code 3 has alpha in the last byte and 4 in the first; 6 skips the first byte, and every other
  // code skips the last. The skipped byte is replaced by full opacity.
  switch (alpha) {
    case 3: return unsigned(p[3]) << 24 | unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
    case 4: return unsigned(p[0]) << 24 | unsigned(p[1]) << 16 | unsigned(p[2]) << 8 | p[3];
    case 6: return 0xFF000000u | unsigned(p[1]) << 16 | unsigned(p[2]) << 8 | p[3];
    default: return 0xFF000000u | unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];  // RGBX
  }
}

// ---- PCTX ------------------------------------------------------------------

PCTX::PCTX()
    : data(nullptr), width(0), height(0), rowBytes(0), bpp(32), pdf(nullptr), window(nullptr),
      saved(nullptr), savedCount(0), path(nullptr), pathCount(0), pathRoom(0), rects(nullptr),
      rectCount(0), rectRoom(0), damage{0, 0, 0, 0}, damaged(0) {
  // Zeroing leaves the clip pointer null, so the first FreeClip or ClipToPath can free it without
  // a special case.
  memset(&state, 0, sizeof(state));
  state.stroke[3] = state.fill[3] = 1;
  state.lineWidth = 1;
  // A count of -1 means no clip at all, while 0 means an empty clip that lets nothing through.
  // Code that changes the clip must keep the two apart.
  state.clipCount = -1;
}

PCTX::~PCTX() {
  FreeClip();
  // Each saved state owns its own copy of the clip list, apart from the current one that FreeClip
  // has just released.
  for (int i = 0; i < savedCount; ++i) free(saved[i].clip);
  free(saved);
  free(path);
  free(rects);
}

PCTX* PCTX::OverMemory(unsigned char* data, int width, int height, int rowBytes, int bpp) {
  if (!data || width <= 0 || height <= 0 || (bpp != 24 && bpp != 32) || rowBytes < width * (bpp / 8))
    return nullptr;
  PCTX* c = new PCTX;
  if (!c) return nullptr;
  c->data = data;
  c->width = width;
  c->height = height;
  c->rowBytes = rowBytes;
  c->bpp = bpp;
  return c;
}

PCTX* PCTX::OverPdf(PDFW* pdf, int width, int height) {
  if (!pdf) return nullptr;
  PCTX* c = new PCTX;
  if (!c) return nullptr;
  // data stays null in a PDF context, so Plot returns at once and drawing methods must write
  // operators instead. The width and height still bound the spans and the tiling.
  c->pdf = pdf;
  c->width = width;
  c->height = height;
  return c;
}

void PCTX::FreeClip() {
  free(state.clip);
  state.clip = nullptr;
  state.clipCount = -1;
}

static void SetColour(double* c, double r, double g, double b, double a) {
  c[0] = r;
  c[1] = g;
  c[2] = b;
  c[3] = a;
}

void PCTX::SetStrokeColor(double r, double g, double b, double a) {
  SetColour(state.stroke, r, g, b, a);
  if (pdf) pdf->Operator("%.4f %.4f %.4f RG\n", r, g, b);
}

void PCTX::SetFillColor(double r, double g, double b, double a) {
  SetColour(state.fill, r, g, b, a);
  // The rg operator carries no alpha; FillRect reads the alpha from the state and selects a
  // graphics state for it.
  if (pdf) pdf->Operator("%.4f %.4f %.4f rg\n", r, g, b);
}

void PCTX::SetLineWidth(double w) {
  state.lineWidth = w;
  if (pdf) pdf->Operator("%.3f w\n", w);
}

void PCTX::Span(double lo, double hi, int limit, int& first, int& end, bool vertical) {
  // Pixel i is covered when its centre i + 0.5 lies in (lo, hi]: on a tie the
  // pixel goes to the upper side (y-up), which is the top of the target.
  (void)vertical;
  // The half-open interval keeps two areas that share an edge from both covering a pixel. For lo
  // 0.5 and hi 2.5, a is 1 and b is 2, so pixels 1 and 2 are covered and end is 3.
  double a = std::floor(lo - 0.5) + 1, b = std::floor(hi - 0.5);
  // The negated comparisons are also true for NaN, so both bounds are within range before they are
  // cast to int.
  if (!(a >= 0)) a = 0;
  if (a > limit) a = limit;
  if (!(b <= limit - 1)) b = limit - 1;
  if (b < -1) b = -1;
  first = int(a);
  // An interval that holds no pixel centre gives an empty span: lo 0.6 and hi 1.4 make a 1 and b
  // 0, so first and end are both 1.
  end = b < a ? first : int(b) + 1;
}

bool PCTX::Clipped(int x, int yUp) const {
  if (state.clipCount < 0) return false;
  // The clip is a union of half-open rectangles, so one hit is enough to let the pixel through.
  // With a count of 0 the loop does not run and every pixel is clipped.
  for (int i = 0; i < state.clipCount; ++i) {
    const CLIP& c = state.clip[i];
    if (x >= c.x0 && x < c.x1 && yUp >= c.y0 && yUp < c.y1) return false;
  }
  return true;
}

void PCTX::PlotPixel(unsigned char* p, unsigned r, unsigned g, unsigned b, double a) {
  // In 32-bit targets the colour bytes follow a leading byte, which is set to 0xFF below.
  unsigned char* q = bpp == 32 ? p + 1 : p;
  // The source is first replaced by its distance from the target, then mixed in like any colour. A
  // target of 200 and a source of 50 give 150; at alpha 0.5 the result is 175.
  if (state.blend == 10) {  // difference, weighted by alpha
    unsigned dr = (unsigned)std::abs(int(q[0]) - int(r)), dg = (unsigned)std::abs(int(q[1]) - int(g)),
             db = (unsigned)std::abs(int(q[2]) - int(b));
    r = dr;
    g = dg;
    b = db;
  }
  if (a >= 1) {
    q[0] = (unsigned char)r;
    q[1] = (unsigned char)g;
    q[2] = (unsigned char)b;
  } else if (a > 0) {
    q[0] = (unsigned char)std::lround(q[0] + (double(r) - q[0]) * a);
    q[1] = (unsigned char)std::lround(q[1] + (double(g) - q[1]) * a);
    q[2] = (unsigned char)std::lround(q[2] + (double(b) - q[2]) * a);
  }
  if (bpp == 32) p[0] = 0xFF;
}

// All drawing into memory comes through here, which is where bounds, clip and damage are handled;
// callers need not check them.
void PCTX::Plot(int x, int yUp, const double* c) {
  if (!data || x < 0 || yUp < 0 || x >= width || yUp >= height || Clipped(x, yUp)) return;
  // The damage box is half-open and y-up, so the first pixel at (5, 7) makes it {5, 7, 6, 8}. The
  // old values are overwritten here, which is why TakeDamage only has to clear the flag.
  if (!damaged) {
    damage[0] = damage[2] = x;
    damage[1] = damage[3] = yUp;
    ++damage[2];
    ++damage[3];
    damaged = 1;
  } else {
    if (x < damage[0]) damage[0] = x;
    if (x >= damage[2]) damage[2] = x + 1;
    if (yUp < damage[1]) damage[1] = yUp;
    if (yUp >= damage[3]) damage[3] = yUp + 1;
  }
  // Memory rows run from the top while yUp counts from the bottom: in a target 100 high, yUp 0 is
  // row 99.
  unsigned char* p = data + (long)(height - 1 - yUp) * rowBytes + (long)x * (bpp / 8);
  PlotPixel(p, unsigned(std::lround(c[0] * 255)), unsigned(std::lround(c[1] * 255)),
            unsigned(std::lround(c[2] * 255)), c[3]);
}

void PCTX::FillSpans(int x0, int y0, int x1, int y1, const double* colour) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) Plot(x, y, colour);
}

void PCTX::BeginPath() {
  // Only the counts are reset; the buffers keep their room for the next path.
  pathCount = 0;
  rectCount = 0;
  if (pdf) pdf->Operator("n\n");
}

// Makes room for need units by doubling from 16: a need of 40 with room for 16 gives 64. When
// realloc fails the old buffer and room stay valid, and the caller drops its addition.
static bool Grow(void** buffer, int& room, int need, size_t unit) {
  if (need <= room) return true;
  int n = room ? room * 2 : 16;
  while (n < need) n *= 2;
  void* p = realloc(*buffer, size_t(n) * unit);
  if (!p) return false;
  *buffer = p;
  room = n;
  return true;
}

void PCTX::MoveTo(double x, double y) {
  if (!Grow((void**)&path, pathRoom, pathCount + 4, sizeof(double))) return;
  // A move takes four doubles, with NaN in the first to tell it from a line's plain x, y pair.
  // StrokePath steps by 4 or 2 accordingly, so the two layouts must change together.
  path[pathCount++] = NAN;
  path[pathCount++] = 0;
  path[pathCount++] = x;
  path[pathCount++] = y;
  if (pdf) pdf->Operator("%.3f %.3f m\n", x, y);
}

void PCTX::LineTo(double x, double y) {
  if (!Grow((void**)&path, pathRoom, pathCount + 2, sizeof(double))) return;
  path[pathCount++] = x;
  path[pathCount++] = y;
  if (pdf) pdf->Operator("%.3f %.3f l\n", x, y);
}

void PCTX::StrokeSegment(double ax, double ay, double bx, double by) {
  // A width of zero or less strokes one unit wide.
  double hw = (state.lineWidth > 0 ? state.lineWidth : 1) / 2;
  double dx = bx - ax, dy = by - ay, len = std::sqrt(dx * dx + dy * dy);
  // This branch also takes segments of zero length, drawn as a square of the line width, and so
  // keeps the division by len below from dividing by zero. A line of width 1 from (2, 3) to (6, 3)
  // spans y 2.5 to 3.5, which is pixel row 3, and columns 2 to 5.
  if (dy == 0 || dx == 0) {  // axis-aligned: a rectangle
    double x0 = std::min(ax, bx), x1 = std::max(ax, bx), y0 = std::min(ay, by), y1 = std::max(ay, by);
    if (dy == 0) y0 -= hw, y1 += hw;
    if (dx == 0) x0 -= hw, x1 += hw;
    int fx, ex, fy, ey;
    Span(x0, x1, width, fx, ex, false);
    Span(y0, y1, height, fy, ey, true);
    FillSpans(fx, fy, ex, ey, state.stroke);
    return;
  }
  double ux = dx / len, uy = dy / len;
  int fx, ex, fy, ey;
  Span(std::min(ax, bx) - hw, std::max(ax, bx) + hw, width, fx, ex, false);
  Span(std::min(ay, by) - hw, std::max(ay, by) + hw, height, fy, ey, true);
  for (int y = fy; y < ey; ++y)
    for (int x = fx; x < ex; ++x) {
      double px = x + 0.5 - ax, py = y + 0.5 - ay;
      // The pixel centre is measured along the segment and at right angles to it, using the unit
      // direction.
      double along = px * ux + py * uy, across = std::fabs(-px * uy + py * ux);
      // The far end is excluded so that two segments continuing in the same direction do not both
      // plot the pixel at their joint, which would show with alpha or the difference blend.
      if (along >= 0 && along < len && across <= hw) Plot(x, y, state.stroke);
    }
}

void PCTX::StrokePath() {
  if (pdf) {
    // MoveTo and LineTo have already written the path to the PDF, so only the stroke operator is
    // left to add.
    pdf->Operator("S\n");
    pathCount = 0;
    return;
  }
  double cx = 0, cy = 0;
  bool have = false;
  for (int i = 0; i < pathCount;) {
    if (std::isnan(path[i])) {
      cx = path[i + 2];
      cy = path[i + 3];
      have = true;
      i += 4;
      continue;
    }
    // A line with no point before it draws nothing and only sets the starting point.
    if (have) StrokeSegment(cx, cy, path[i], path[i + 1]);
    cx = path[i];
    cy = path[i + 1];
    have = true;
    i += 2;
  }
  pathCount = 0;
}

void PCTX::AddRect(PRCT r) {
  if (pdf) pdf->Operator("%.3f %.3f %.3f %.3f re\n", r.x, r.y, r.w, r.h);
  if (!Grow((void**)&rects, rectRoom, rectCount + 1, sizeof(CLIP))) return;
  // Rectangles are rounded to pixels here, by the same rule as fills, so a clip and a fill of the
  // same rectangle cover the same pixels.
  int fx, ex, fy, ey;
  Span(r.x, r.x + r.w, width, fx, ex, false);
  Span(r.y, r.y + r.h, height, fy, ey, true);
  rects[rectCount++] = CLIP{fx, fy, ex, ey};
}

// The clip becomes its intersection with the union of the path's rectangles.
void PCTX::ClipToPath() {
  if (pdf) pdf->Operator("W n\n");
  int n = rectCount;
  CLIP* next = nullptr;
  int count = 0;
  // Without a clip the path's non-empty rectangles become the clip as they are. No rectangles, or
  // a failed allocation, leave a count of 0, which clips everything.
  if (state.clipCount < 0) {
    next = n ? (CLIP*)malloc(sizeof(CLIP) * n) : nullptr;
    for (int i = 0; next && i < n; ++i)
      if (rects[i].x0 < rects[i].x1 && rects[i].y0 < rects[i].y1) next[count++] = rects[i];
  } else {
    // Intersecting two unions means intersecting every pair, so 2 rectangles against a clip of 3
    // can give up to 6. Pairs that do not overlap are left out.
    long most = long(n) * state.clipCount;
    next = most ? (CLIP*)malloc(sizeof(CLIP) * most) : nullptr;
    for (int i = 0; next && i < n; ++i)
      for (int j = 0; j < state.clipCount; ++j) {
        CLIP a = rects[i], b = state.clip[j];
        CLIP c{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
        if (c.x0 < c.x1 && c.y0 < c.y1) next[count++] = c;
      }
  }
  // The old list can go only now, because the loop above reads it. The state then owns the new
  // one.
  free(state.clip);
  state.clip = next;
  state.clipCount = count;
  rectCount = 0;
  pathCount = 0;
}

void PCTX::ClipToRect(PRCT r) {
  // Rectangles still waiting from AddRect are dropped, so that r alone narrows the clip. It can
  // only shrink the clip; ResetClip widens it.
  rectCount = 0;
  AddRect(r);
  ClipToPath();
}

void PCTX::ResetClip() {
  FreeClip();
  if (pdf) {
    // PDF has no clip reset: restore the state saved when the page began.
    pdf->Operator("Q q\n");
  }
}

void PCTX::FillRect(PRCT r) {
  if (pdf) {
    // Opacity in PDF is set through a graphics state, and the q and Q around it keep it from
    // reaching later drawing.
    if (state.fill[3] < 1) {
      int gs = pdf->GraphicState(state.fill[3], state.blend == 10);
      pdf->Operator("q /G%d gs %.3f %.3f %.3f %.3f re f Q\n", gs, r.x, r.y, r.w, r.h);
    } else {
      pdf->Operator("%.3f %.3f %.3f %.3f re f\n", r.x, r.y, r.w, r.h);
    }
    return;
  }
  int fx, ex, fy, ey;
  Span(r.x, r.x + r.w, width, fx, ex, false);
  Span(r.y, r.y + r.h, height, fy, ey, true);
  FillSpans(fx, fy, ex, ey, state.fill);
}

// Writes only the path, as four cubic curves starting at the rightmost point; the caller adds the
// operator that fills or strokes it. k is the usual control point distance for a quarter circle,
// as a fraction of the radius.
static void EllipsePdf(PDFW* pdf, PRCT r) {
  const double k = 0.5522847498;
  double cx = r.x + r.w / 2, cy = r.y + r.h / 2, rx = r.w / 2, ry = r.h / 2;
  pdf->Operator("%.3f %.3f m\n", cx + rx, cy);
  pdf->Operator("%.3f %.3f %.3f %.3f %.3f %.3f c\n", cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
  pdf->Operator("%.3f %.3f %.3f %.3f %.3f %.3f c\n", cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
  pdf->Operator("%.3f %.3f %.3f %.3f %.3f %.3f c\n", cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
  pdf->Operator("%.3f %.3f %.3f %.3f %.3f %.3f c\n", cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
}

static bool InEllipse(double px, double py, double cx, double cy, double rx, double ry) {
  // Radii of zero or less contain no point. StrokeEllipse relies on this: when the pen is wider
  // than the ellipse, the inner one vanishes and the stroke becomes solid.
  if (rx <= 0 || ry <= 0) return false;
  double u = (px - cx) / rx, v = (py - cy) / ry;
  return u * u + v * v <= 1;
}

void PCTX::FillEllipse(PRCT r) {
  if (pdf) {
    EllipsePdf(pdf, r);
    pdf->Operator("f\n");
    return;
  }
  int fx, ex, fy, ey;
  Span(r.x, r.x + r.w, width, fx, ex, false);
  Span(r.y, r.y + r.h, height, fy, ey, true);
  double cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  for (int y = fy; y < ey; ++y)
    for (int x = fx; x < ex; ++x)
      if (InEllipse(x + 0.5, y + 0.5, cx, cy, r.w / 2, r.h / 2)) Plot(x, y, state.fill);
}

void PCTX::StrokeEllipse(PRCT r) {
  if (pdf) {
    EllipsePdf(pdf, r);
    pdf->Operator("S\n");
    return;
  }
  double hw = (state.lineWidth > 0 ? state.lineWidth : 1) / 2;
  int fx, ex, fy, ey;
  Span(r.x - hw, r.x + r.w + hw, width, fx, ex, false);
  Span(r.y - hw, r.y + r.h + hw, height, fy, ey, true);
  double cx = r.x + r.w / 2, cy = r.y + r.h / 2;
  for (int y = fy; y < ey; ++y)
    for (int x = fx; x < ex; ++x) {
      double px = x + 0.5, py = y + 0.5;
      // The stroke is the ring between the ellipse grown by half the line width and the one shrunk
      // by it.
      if (InEllipse(px, py, cx, cy, r.w / 2 + hw, r.h / 2 + hw) &&
          !InEllipse(px, py, cx, cy, r.w / 2 - hw, r.h / 2 - hw))
        Plot(x, y, state.stroke);
    }
}

// Bilinear sample at image coordinates (u, v), rows from the top.
static unsigned Sample(const PIMG* im, double u, double v) {
  // Pixel centres lie at half coordinates, hence the shift: u = 2 gives fu 1.5, so pixels 1 and 2
  // count half each.
  double fu = u - 0.5, fv = v - 0.5;
  int x0 = int(std::floor(fu)), y0 = int(std::floor(fv));
  double ax = fu - x0, ay = fv - y0;
  // Neighbours past the border repeat the edge pixel; otherwise Pixel would return transparent
  // black and darken the edges.
  auto at = [&](int x, int y) {
    x = x < 0 ? 0 : (x >= im->width ? im->width - 1 : x);
    y = y < 0 ? 0 : (y >= im->height ? im->height - 1 : y);
    return im->Pixel(x, y);
  };
  unsigned p[4] = {at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1)};
  double w[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
  unsigned out = 0;
  // The four channels, alpha included, are mixed separately. The weights add up to 1, so no
  // channel can spill into the next.
  for (int s = 0; s < 32; s += 8) {
    double c = 0;
    for (int i = 0; i < 4; ++i) c += w[i] * ((p[i] >> s) & 0xFF);
    out |= unsigned(std::lround(c)) << s;
  }
  return out;
}

void PCTX::DrawImage(PRCT r, const PIMG* image) {
  if (!image || r.w <= 0 || r.h <= 0) return;
  if (pdf) {
    long n = (long)image->width * image->height;
    unsigned char* rgb = (unsigned char*)malloc(size_t(n) * 3);
    unsigned char* alpha = (unsigned char*)malloc(size_t(n));
    // Only codes 3 and 4 carry real alpha; for others no alpha plane is passed on.
    bool hasAlpha = image->alpha == 3 || image->alpha == 4;
    if (rgb && alpha) {
      for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
          unsigned p = image->Pixel(x, y);
          long i = (long)y * image->width + x;
          rgb[i * 3] = (unsigned char)(p >> 16);
          rgb[i * 3 + 1] = (unsigned char)(p >> 8);
          rgb[i * 3 + 2] = (unsigned char)p;
          alpha[i] = (unsigned char)(p >> 24);
        }
      int name = pdf->Image(rgb, hasAlpha ? alpha : nullptr, image->width, image->height);
      if (state.blend == 10) {
        int gs = pdf->GraphicState(1, 1);
        pdf->Operator("q /G%d gs %.3f 0 0 %.3f %.3f %.3f cm /I%d Do Q\n", gs, r.w, r.h, r.x, r.y, name);
      } else {
        // A PDF image fills the unit square, so the matrix scales it to the rectangle's size and
        // moves it to its corner.
        pdf->Operator("q %.3f 0 0 %.3f %.3f %.3f cm /I%d Do Q\n", r.w, r.h, r.x, r.y, name);
      }
    }
    free(rgb);
    free(alpha);
    return;
  }
  int fx, ex, fy, ey;
  Span(r.x, r.x + r.w, width, fx, ex, false);
  Span(r.y, r.y + r.h, height, fy, ey, true);
  // At its own size the image is copied pixel by pixel, without the softening of the bilinear
  // sample.
  bool scaled = std::fabs(r.w - image->width) > 1e-9 || std::fabs(r.h - image->height) > 1e-9;
  bool alpha = image->alpha == 3 || image->alpha == 4;
  double sx = image->width / r.w, sy = image->height / r.h;
  for (int y = fy; y < ey; ++y) {
    // With r.y 10 and both heights 4, target row 13 gives v 0.5, the first image row, and row 10
    // gives 3.5, the last.
    double v = (r.y + r.h - (y + 0.5)) * sy;  // image rows run from the top
    for (int x = fx; x < ex; ++x) {
      double u = (x + 0.5 - r.x) * sx;
      unsigned p;
      if (scaled) p = Sample(image, u, v);
      else p = image->Pixel(int(std::floor(u)), int(std::floor(v)));
      double c[4] = {((p >> 16) & 0xFF) / 255.0, ((p >> 8) & 0xFF) / 255.0, (p & 0xFF) / 255.0,
                     alpha ? (p >> 24) / 255.0 : 1.0};
      Plot(x, y, c);
    }
  }
}

// Tiles from the bottom-left corner of the target.
void PCTX::DrawTiledImage(PRCT r, const PIMG* image) {
  if (!image) return;
  if (pdf) {
    for (double y = 0; y < height; y += image->height)
      for (double x = 0; x < width; x += image->width)
        DrawImage(PRCT{x, y, double(image->width), double(image->height)}, image);
    return;
  }
  int fx, ex, fy, ey;
  Span(r.x, r.x + r.w, width, fx, ex, false);
  Span(r.y, r.y + r.h, height, fy, ey, true);
  bool alpha = image->alpha == 3 || image->alpha == 4;
  for (int y = fy; y < ey; ++y) {
    // The pattern is anchored to the target and not to r, so areas filled separately line up. With
    // an image 8 high, y 0 and y 8 both take row 7, its bottom row.
    int row = image->height - 1 - (y % image->height);
    for (int x = fx; x < ex; ++x) {
      unsigned p = image->Pixel(x % image->width, row);
      double c[4] = {((p >> 16) & 0xFF) / 255.0, ((p >> 8) & 0xFF) / 255.0, (p & 0xFF) / 255.0,
                     alpha ? (p >> 24) / 255.0 : 1.0};
      Plot(x, y, c);
    }
  }
}

int PCTX::TakeDamage(PRCT& area) {
  // With nothing drawn since the last call, area is left untouched.
  if (!damaged) return 0;
  area = PRCT{double(damage[0]), double(damage[1]), double(damage[2] - damage[0]), double(damage[3] - damage[1])};
  damaged = 0;
  return 1;
}

void PCTX::Flush() {
  if (!window) return;
  extern void PlatformFlushContext(PCTX*);
  PlatformFlushContext(this);
}

void PCTX::Save() {
  STATE* s = (STATE*)realloc(saved, sizeof(STATE) * (savedCount + 1));
  if (!s) return;
  saved = s;
  saved[savedCount] = state;
  // The clip list is copied because the current one may be freed by the next clip change. Counts
  // of 0 and -1 have no list to copy, but the count itself is kept, so an empty clip and no clip
  // stay distinct.
  if (state.clipCount > 0) {
    saved[savedCount].clip = (CLIP*)malloc(sizeof(CLIP) * state.clipCount);
    if (saved[savedCount].clip) memcpy(saved[savedCount].clip, state.clip, sizeof(CLIP) * state.clipCount);
    else saved[savedCount].clipCount = 0;
  } else {
    saved[savedCount].clip = nullptr;
  }
  ++savedCount;
  if (pdf) pdf->Operator("q\n");
}

void PCTX::Restore() {
  if (!savedCount) return;
  free(state.clip);
  // Ownership of the saved clip list passes to the current state, so the popped entry must not be
  // freed as well. The destructor respects this by looking only at entries below savedCount.
  state = saved[--savedCount];
  if (pdf) pdf->Operator("Q\n");
}

// Unlike Plot, this counts rows from the top. The result is 0xRRGGBB without alpha, and 0 outside
// the target or in a PDF context.
unsigned PCTX::Pixel(int x, int row) const {
  if (!data || x < 0 || row < 0 || x >= width || row >= height) return 0;
  const unsigned char* p = data + (long)row * rowBytes + (long)x * (bpp / 8);
  if (bpp == 32) ++p;
  return unsigned(p[0]) << 16 | unsigned(p[1]) << 8 | p[2];
}
