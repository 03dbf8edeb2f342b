/*
 * Draws points, lines, curves, triangles, rectangles and brush strokes into pixmaps. The shapes
 * all reduce to RenderLine, which plots through RenderPoint, grows the dirty area and can record
 * end points in an outline polygon. A dash word travels along: each call takes one and returns its
 * state, so a caller can continue the pattern or restart it. RenderPath works apart from this,
 * merging whole brush images into the target at even distances.
 */
#include "imaging/Primitives.h"

#include "imaging/Channels.h"
#include "imaging/Lookup.h"
#include "imaging/Merge.h"

namespace {

constexpr int None = int(0x80000000u);

inline int Sign(int d) { return d < 0 ? -1 : 1; }
inline int Abs(int d) { return d < 0 ? -d : d; }
inline bool Usable(const PXMP& p) { return p.valid && p.depth == 32; }

// Advances the dash word by one point; true when the point is drawn.
inline bool DashStep(int& word) {
  // The low byte is the run length, the next byte counts points in the current run, and bit 16
  // marks a gap. Starting from 3, three points are drawn, the fourth call flips the bit, and three
  // are skipped. Zero means a solid line.
  if (!word) return true;
  unsigned w = unsigned(word);
  unsigned length = w & 0xFF, counter = (w >> 8) & 0xFF;
  if (counter >= length) {
    counter = 0;
    w = (w & 0x1FFFFu) ^ 0x10000u;
  }
  counter++;
  w = (w & ~0xFF00u) | ((counter & 0xFF) << 8);
  word = int(w);
  return !(w & 0x10000u);
}

// b moved from a by sizes (w, h) with the signs of the given differences.
PAIR Resized(PAIR a, PAIR b, int w, int h) {
  // Sign(0) is 1, so a zero difference extends to the right or downward.
  return PAIR(a.x + Sign(b.x - a.x) * w, a.y + Sign(b.y - a.y) * h);
}

// Floor of a half.
inline int Mid(int a, int b) { return int((long(a) + b) >> 1); }

}  // namespace

FLT8_MTRX& FLT8_MTRX::Compose(FLT8_MTRX& a, FLT8_MTRX& b) {
  // The product is gathered in a separate array because the target may also be an operand, as in
  // RenderCurve's second call.
  double r[4][4];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) {
      double s = 0;
      for (int k = 0; k < 4; k++) s += a.m[i][k] * b.m[k][j];
      r[i][j] = s;
    }
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) m[i][j] = r[i][j];
  return *this;
}

void RenderPoint(int x, int y, int& dash, int intensity, PXMP& brush, PXMP& mask) {
  // The dash advances before any clipping, so points outside the mask still use up their share of
  // the pattern.
  if (!DashStep(dash) || !Usable(mask)) return;
  // A nonzero intensity is ORed into the pixel's first byte; zero selects stamping with the brush,
  // centred on the point.
  if (intensity) {
    if (x >= 0 && y >= 0 && x < mask.width && y < mask.height) mask.Row(y)[long(x) * 4] |= uint8_t(intensity);
    return;
  }
  if (!Usable(brush)) return;
  int sx = 0, sy = 0, dx = x - brush.width / 2, dy = y - brush.height / 2, w = brush.width, h = brush.height;
  if (!mask.ClipArea(brush, sx, sy, dx, dy, w, h)) return;
  for (int r = 0; r < h; r++) {
    const uint8_t* s = brush.Row(sy + r) + long(sx) * 4;
    uint8_t* d = mask.Row(dy + r) + long(dx) * 4;
    for (int c = 0; c < w; c++, s += 4, d += 4) {
      // Overlapping stamps add up and saturate: 200 + 100 stays at 255.
      int v = d[0] + s[0];
      d[0] = uint8_t(v > 255 ? 255 : v);
    }
  }
}

int PRMT::RenderLine(PAIR from, PAIR to, int mode, int dash, PXMP& brush, PXMP& mask, AREA& dirty,
                     PLGN* outline) {
  int dx = to.x - from.x, dy = to.y - from.y, sx = Sign(dx), sy = Sign(dy), ax = Abs(dx), ay = Abs(dy);
  bool brushMode = mode & DrawBrush;
  int word = dash;
  if (mode != DrawTraceOnly) {
    // Zero sends RenderPoint down its brush branch.
    int sideIntensity = brushMode ? 0 : 50, centreIntensity = brushMode ? 0 : 255;
    // Passes: 0 and 1 the side lines, 2 the centre line.
    for (int pass = (mode & DrawSides) ? 0 : 2; pass < 3; pass++) {
      int intensity = pass == 2 ? centreIntensity : sideIntensity;
      // Every pass restarts the pattern, so the returned word is that of the centre line, which
      // comes last.
      word = dash;
      // Also covers a line of zero length, whose centre pass draws one point.
      if (ax == ay) {
        int x = from.x, y = from.y, n = ax + 1;
        if (pass < 2) {
          // The column-shifted diagonal first when sx * sy > 0.
          bool columnShift = (pass == 0) == (sx * sy > 0);
          // Starting one column further on leaves one point fewer, so this side line still ends in
          // the column of to.
          if (columnShift) x += sx, n = ax;
          else y += sy;
        }
        for (int i = 0; i < n; i++, x += sx, y += sy) RenderPoint(x, y, word, intensity, brush, mask);
        continue;
      }
      bool xMajor = ax > ay;
      int major = xMajor ? ax : ay, minor = xMajor ? ay : ax;
      int offset = 0;
      if (pass < 2) {
        // The offset has the size of the major distance and moves the side lines' minor steps
        // later or earlier than the centre's. For dx = 10, dy = 4 the starting e is 8 - 10 - 10 =
        // -12 in pass 0, 8 in pass 1 and -2 for the centre.
        offset = xMajor ? dx * -sy : dy * sx;
        if (pass == 1) offset = -offset;
      }
      long e = 2L * minor - major + offset;
      int x = from.x, y = from.y;
      for (int i = 0; i <= major; i++) {
        RenderPoint(x, y, word, intensity, brush, mask);
        if (xMajor) x += sx;
        else y += sy;
        // e keeps its sign test in whole numbers: each point adds twice the minor distance, and a
        // minor step takes off twice the major one.
        if (e >= 0) {
          if (xMajor) y += sy;
          else x += sx;
          e += 2L * minor - 2L * major;
        } else {
          e += 2L * minor;
        }
      }
    }
  }
  int mx = 1, my = 1;
  if (mode != DrawTraceOnly && brushMode) mx = brush.width / 2, my = brush.height / 2;
  dirty.Include(from.x - mx * sx, from.y - my * sy);
  dirty.Include(to.x + mx * sx, to.y + my * sy);
  // Only the end point is appended, so the outline gains this segment just when its last vertex is
  // already from.
  if (outline) outline->AppendVertex(to);
  return word;
}

int PRMT::RenderCurve(PAIR from, PAIR to, PAIR c1, PAIR c2, int mode, int dash, PXMP& brush, PXMP& mask,
                      AREA& dirty, PLGN* outline) {
  bool noC1 = c1.x == None || c1.y == None, noC2 = c2.x == None || c2.y == None;
  if (noC1 && noC2) return RenderLine(from, to, mode, dash, brush, mask, dirty, outline);
  // A single missing control point falls back to its nearest end point.
  if (noC1) c1 = from;
  if (noC2) c2 = to;
  PAIR pts[4] = {from, c1, c2, to};
  int x0 = from.x, x1 = from.x, y0 = from.y, y1 = from.y;
  for (PAIR p : pts) {
    if (p.x < x0) x0 = p.x;
    if (p.x > x1) x1 = p.x;
    if (p.y < y0) y0 = p.y;
    if (p.y > y1) y1 = p.y;
  }
  // Width plus height of the box around all four points sets the step count; it is 0 only when
  // they coincide, and then nothing is drawn.
  long n = (long(y1) - y0) + (long(x1) - x0);
  int word = dash, result = dash;
  PAIR current = from;
  if (n > 0) {
    double e = 1.0 / double(n), e2 = e * e, e3 = e2 * e;
    FLT8_MTRX g{}, basis{{{-1, 3, -3, 1}, {3, -6, 3, 0}, {-3, 3, 0, 0}, {1, 0, 0, 0}}};
    // Turns the cubic's coefficients into its start value and its first, second and third
    // differences for a step of 1/n, so the loop below needs additions only.
    FLT8_MTRX diff{{{0, 0, 0, 1}, {e3, e2, e, 0}, {6 * e3, 2 * e2, 0, 0}, {6 * e3, 0, 0, 0}}};
    for (int i = 0; i < 4; i++) g.m[i][0] = pts[i].x, g.m[i][1] = pts[i].y;
    FLT8_MTRX c;
    c.Compose(basis, g);
    c.Compose(diff, c);
    double px = c.m[0][0], py = c.m[0][1];
    for (long step = 0; step < n; step++) {
      // The order matters: each value takes in the next difference before that difference is
      // itself advanced.
      px += c.m[1][0], py += c.m[1][1];
      c.m[1][0] += c.m[2][0], c.m[1][1] += c.m[2][1];
      c.m[2][0] += c.m[3][0], c.m[2][1] += c.m[3][1];
      PAIR p(int(px + 0.5), int(py + 0.5));
      // Waits until both coordinates differ from the last drawn point, so level and upright
      // stretches do not break into single-pixel lines.
      if (p.x != current.x && p.y != current.y) {
        word = result = RenderLine(current, p, mode, word, brush, mask, dirty, outline);
        current = p;
        // The next line draws the joint point again, so one count is taken back from the dash:
        // 0x305 becomes 0x205. result keeps the unadjusted word.
        if (word) word -= 256;
      }
    }
  }
  // Closes the gap that the test above can leave before the exact end point.
  if (current != to) result = RenderLine(current, to, mode, word, brush, mask, dirty, outline);
  return result;
}

int PRMT::RenderTriangle(PAIR a, PAIR b, int regular, int right, int mode, int dash, PXMP& brush, PXMP& mask,
                         AREA& dirty, PLGN* outline) {
  int ax = Abs(b.x - a.x), ay = Abs(b.y - a.y);
  if (regular) {
    if (right) {
      int s = ax > ay ? ax : ay;
      b = Resized(a, b, s, s);
    } else {
      constexpr double Rise = 0.8660254037844;
      // An equilateral height is 0.866 of the base, and the smaller side is enlarged to fit. A 100
      // by 50 box becomes 100 by 87; a 100 by 100 box becomes 115 by 100.
      int h = int(ax * Rise + 0.5);
      if (ay >= h) b = Resized(a, b, int(ay / Rise + 0.5), ay);
      else b = Resized(a, b, ax, h);
    }
  }
  // The right angle sits at (b.x, a.y); otherwise the apex is centred on a's row and the base lies
  // on b's row.
  PAIR p1 = right ? a : PAIR(Mid(a.x, b.x), a.y);
  PAIR p2 = right ? PAIR(b.x, a.y) : b;
  PAIR p3(a.x, b.y);
  // Each side starts with the same dash word, and the result is the word after the last side.
  RenderLine(p1, p2, mode, dash, brush, mask, dirty, outline);
  RenderLine(p2, p3, mode, dash, brush, mask, dirty, outline);
  return RenderLine(p3, p1, mode, dash, brush, mask, dirty, outline);
}

int PRMT::RenderTetrangle(PAIR a, PAIR b, int square, int diamond, int mode, int dash, PXMP& brush,
                          PXMP& mask, AREA& dirty, PLGN* outline) {
  if (square) {
    int ax = Abs(b.x - a.x), ay = Abs(b.y - a.y), s = ax > ay ? ax : ay;
    b = Resized(a, b, s, s);
  }
  // Sorting the coordinates fixes the corner order whichever way the box was dragged: clockwise on
  // screen from the top left, or from the top for a diamond.
  int l = a.x < b.x ? a.x : b.x, r = a.x < b.x ? b.x : a.x;
  int t = a.y < b.y ? a.y : b.y, bo = a.y < b.y ? b.y : a.y;
  int mx = Mid(l, r), my = Mid(t, bo);
  PAIR c[4];
  if (diamond) c[0] = PAIR(mx, t), c[1] = PAIR(r, my), c[2] = PAIR(mx, bo), c[3] = PAIR(l, my);
  else c[0] = PAIR(l, t), c[1] = PAIR(r, t), c[2] = PAIR(r, bo), c[3] = PAIR(l, bo);
  int result = dash;
  for (int i = 0; i < 4; i++) result = RenderLine(c[i], c[(i + 1) & 3], mode, dash, brush, mask, dirty, outline);
  return result;
}

namespace {

void Stamp(PAIR at, int mode, int opacity, PXMP& brush, PXMP& target, AREA& dirty) {
  int left = at.x - brush.width / 2, top = at.y - brush.height / 2;
  // Clamped because it indexes LevelMapLut.
  int o = opacity < 0 ? 0 : opacity > 255 ? 255 : opacity;
  MergeRaster(brush, 0, 0, target, left, top, brush.width, brush.height, unsigned(mode), LevelMapLut[o], 1);
  dirty.Include(AREA(left, top, left + brush.width, top + brush.height));
}

}  // namespace

void PRMT::RenderPath(PAIR& from, PAIR to, int first, int spacing, int mode, int opacity, PXMP& brush,
                      PXMP& target, AREA& dirty) {
  if (first) {
    Stamp(to, mode, opacity, brush, target, dirty);
    from = to;
    return;
  }
  // Differences are widened first so that their squares are formed in 64 bits.
  int64_t dx = int64_t(to.x) - from.x, dy = int64_t(to.y) - from.y;
  int g = RoundedRoot(dx * dx + dy * dy);
  if (spacing <= 0) {
    int sum = brush.width + brush.height;
    // Automatic spacing is a sixteenth of width plus height: a 32 by 32 brush gives 4. A shorter
    // move uses its own length and so gets one stamp at its end.
    if (g < sum / 16) spacing = g;
    else if (sum >= 32) spacing = sum / 16;
    else spacing = 1;
    if (spacing <= 0) spacing = 1;
  }
  // from stays put, so short moves add up over several calls until a stamp is due.
  if (g < spacing) return;
  PAIR start = from, last = from;
  for (int64_t k = 1; k * spacing <= g; k++) {
    // Each position is worked out from start, so rounding does not build up along the stroke.
    last = PAIR(int(start.x + dx * k * spacing / g), int(start.y + dy * k * spacing / g));
    Stamp(last, mode, opacity, brush, target, dirty);
  }
  // The remainder carries over: with spacing 10, a move from 0 to 25 stamps at 10 and 20, and the
  // next call measures from 20.
  from = last;
}
