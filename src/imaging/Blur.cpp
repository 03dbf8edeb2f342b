/*
 * Blurs an area of a pixmap in place with a one-dimensional filter, first along the rows and then
 * down the columns, one channel at a time. GaussianBlur settles the method and radii and has
 * MakeBlur build a filter for each pass that is needed; all allocations are checked before the
 * first line is blurred. BlurLine copies a channel into a contiguous line, runs the filter and
 * copies the result back, so the filters know nothing of pixel layout. When NeedsAlphaTrip asks
 * for it, colours are premultiplied before both passes and restored after them.
 */
#include "imaging/Blur.h"

#include <cmath>
#include <cstring>

#include "imaging/Alpha.h"
#include "imaging/Scratch.h"

// Each row together with its mirrored half sums to 4096, so a flat line leaves the 12-bit shift
// unchanged: for radius 1, 683 + 2730 + 683 = 4096. An edited row must keep this sum, since a
// larger one could carry a result past 255.
const uint16_t GaussKern[9][10] = {
    {683, 2730},
    {155, 983, 1820},
    {60, 341, 965, 1364},
    {32, 148, 449, 874, 1090},
    {19, 78, 227, 491, 779, 908},
    {13, 46, 128, 282, 495, 695, 778},
    {10, 30, 78, 170, 312, 482, 625, 682},
    {8, 21, 52, 109, 203, 327, 460, 565, 606},
    {6, 16, 36, 74, 136, 224, 331, 437, 515, 546},
};

// Fits a fourth-order recursive filter to the Gaussian: np and dp drive the forward pass, nm and
// dm the backward pass. The cost per pixel then does not depend on sigma, which must not be 0
// because it is a divisor.
void SetIirConstants(double* np, double* nm, double* dp, double* dm, double* bdp, double* bdm, double sigma) {
  double div = 2.5066282746310034 * sigma;
  double x0 = -1.783 / sigma, x1 = -1.723 / sigma, x2 = 0.6318 / sigma, x3 = 1.997 / sigma;
  double x4 = 1.6803 / div, x5 = 3.735 / div, x6 = -0.6803 / div, x7 = -0.2598 / div;
  np[0] = x4 + x6;
  np[1] = std::exp(x1) * (x7 * std::sin(x3) - (x6 + 2 * x4) * std::cos(x3)) +
          std::exp(x0) * (x5 * std::sin(x2) - (2 * x6 + x4) * std::cos(x2));
  np[2] = 2 * std::exp(x0 + x1) *
              ((x4 + x6) * std::cos(x3) * std::cos(x2) - x5 * std::cos(x3) * std::sin(x2) -
               x7 * std::cos(x2) * std::sin(x3)) +
          x6 * std::exp(2 * x0) + x4 * std::exp(2 * x1);
  np[3] = std::exp(x1 + 2 * x0) * (x7 * std::sin(x3) - x6 * std::cos(x3)) +
          std::exp(x0 + 2 * x1) * (x5 * std::sin(x2) - x4 * std::cos(x2));
  np[4] = 0;
  dp[0] = 0;
  dp[1] = -2 * std::exp(x1) * std::cos(x3) - 2 * std::exp(x0) * std::cos(x2);
  dp[2] = 4 * std::cos(x3) * std::cos(x2) * std::exp(x0 + x1) + std::exp(2 * x1) + std::exp(2 * x0);
  dp[3] = -2 * std::cos(x2) * std::exp(x0 + 2 * x1) - 2 * std::cos(x3) * std::exp(x1 + 2 * x0);
  dp[4] = std::exp(2 * x0 + 2 * x1);
  for (int k = 0; k < 5; k++) dm[k] = dp[k];
  // The forward pass already counts the centre sample, so the backward pass gives it weight 0. The
  // other terms are derived from np and dp so that the two halves mirror each other.
  nm[0] = 0;
  for (int k = 1; k < 5; k++) nm[k] = np[k] - dp[k] * np[0];
  double sp = 0, sm = 0, sd = 0;
  for (int k = 0; k < 5; k++) {
    sp += np[k];
    sm += nm[k];
    sd += dp[k];
  }
  for (int k = 0; k < 5; k++) {
    // sp / (1 + sd) is the output the forward pass settles at for a constant input of 1. Scaled by
    // dp[k], it stands for outputs before the start of the line, as though the edge value had gone
    // on without end.
    bdp[k] = dp[k] * sp / (1 + sd);
    bdm[k] = dm[k] * sm / (1 + sd);
  }
}

namespace {

// The Gaussian falls to 1/255 of its peak at the distance r + 1.
double SigmaOf(int r) { return std::sqrt(double(r + 1) * (r + 1) / 11.082527090316852); }

// One direction of one method: filters lines of n values of one channel.
class LINE_BLUR {
public:
  // Must stay virtual, because GaussianBlur deletes the filters through this base class.
  virtual ~LINE_BLUR() = default;
  // in and out hold n values; in is not changed.
  virtual void Run(const uint8_t* in, uint8_t* out, long n) = 0;
};

class DIRECT_BLUR : public LINE_BLUR {
public:
  DIRECT_BLUR(int r, long longest) : r(r), pad(longest + 2L * r) {
    // Fills both halves from one table row. The array of 19 fits radius 9 at most, and
    // GaussianBlur lets no larger radius reach this class.
    for (int k = 0; k <= r; k++) weight[k] = weight[2 * r - k] = GaussKern[r - 1][k];
  }
  bool Ready() const { return bool(pad); }
  void Run(const uint8_t* in, uint8_t* out, long n) override {
    uint8_t* p = pad.Get();
    // The line is extended by r copies of each end value, so the taps need no bounds tests. This
    // needs n of at least 1.
    std::memset(p, in[0], size_t(r));
    std::memcpy(p + r, in, size_t(n));
    std::memset(p + r + n, in[n - 1], size_t(r));
    for (long i = 0; i < n; i++) {
      unsigned sum = 0;
      for (int k = 0; k <= 2 * r; k++) sum += unsigned(weight[k]) * p[i + k];
      // The sum is at most 255 * 4096, so it fits easily and the shift drops the fraction.
      out[i] = uint8_t(sum >> 12);
    }
  }

private:
  int r;
  unsigned weight[19];
  SCRATCH<uint8_t> pad;
};

class RECURSIVE_BLUR : public LINE_BLUR {
public:
  RECURSIVE_BLUR(int r, long longest) : fwd(longest), bwd(longest) {
    SetIirConstants(np, nm, dp, dm, bdp, bdm, SigmaOf(r));
  }
  bool Ready() const { return fwd && bwd; }
  void Run(const uint8_t* v, uint8_t* out, long n) override {
    double* p = fwd.Get();
    double* m = bwd.Get();
    double F = v[0], E = v[n - 1];
    for (long i = 0; i < n; i++) {
      // t is how many earlier samples exist, up to 4. At i = 0 only tap 0 is real, and the other
      // four come from the edge value F through the bdp terms.
      int t = i < 4 ? int(i) : 4;
      double s = 0;
      for (int k = 0; k <= t; k++) s += np[k] * v[i - k];
      for (int k = 1; k <= t; k++) s -= dp[k] * p[i - k];
      for (int k = t + 1; k <= 4; k++) s += (np[k] - bdp[k]) * F;
      p[i] = s;
    }
    // The backward pass mirrors the forward one from the far end, with E as the value beyond the
    // line.
    for (long i = n - 1; i >= 0; i--) {
      int t = n - 1 - i < 4 ? int(n - 1 - i) : 4;
      double s = 0;
      for (int k = 0; k <= t; k++) s += nm[k] * v[i + k];
      for (int k = 1; k <= t; k++) s -= dm[k] * m[i + k];
      for (int k = t + 1; k <= 4; k++) s += (nm[k] - bdm[k]) * E;
      m[i] = s;
    }
    for (long i = 0; i < n; i++) {
      double s = p[i] + m[i];
      // The two passes are added here. The fitted curve can stray slightly outside the byte range,
      // so the sum is clamped before it is truncated.
      out[i] = uint8_t(s <= 0 ? 0 : s >= 255 ? 255 : int(s));
    }
  }

private:
  double np[5], nm[5], dp[5], dm[5], bdp[5], bdm[5];
  SCRATCH<double> fwd, bwd;
};

// The divisor 2 * sigma * sigma of the Gaussian's exponent, kept whole for RUN_BLUR.
double Spread(int r) {
  double sigma = SigmaOf(r);
  return 2 * sigma * sigma;
}

// Convolution with integer curve values over runs of equal values: a run
// adds its value times a difference of prefix sums of the curve.
class RUN_BLUR : public LINE_BLUR {
public:
  RUN_BLUR(int r, long longest)
      : s2(Spread(r)), l(long(std::ceil(std::sqrt(s2 * 5.541263545158426)))), prefix(2 * l + 1),
        runStart(longest + 1), runValue(longest) {
    // A constructor cannot return failure, so it stops here and Ready reports the missing memory
    // to MakeBlur.
    if (!prefix) return;
    // Taps -l..l-1: prefix[k] sums the first k of them.
    for (long k = 1; k <= 2 * l; k++) {
      long off = k - 1 - l;
      long c = off ? long(std::exp(-double(off) * off / s2) * 255) : 255;
      prefix[k] = prefix[k - 1] + c;
    }
  }
  bool Ready() const { return prefix && runStart && runValue; }
  void Run(const uint8_t* v, uint8_t* out, long n) override {
    long runs = 0;
    for (long i = 0; i < n; i++)
      if (!i || v[i] != v[i - 1]) {
        runStart[runs] = i;
        runValue[runs++] = v[i];
      }
    runStart[runs] = n;
    const int64_t* P = prefix.Get();
    // Dividing by the sum of all taps keeps a flat line at its own value.
    int64_t total = P[2 * l];
    long first = 0;
    for (long i = 0; i < n; i++) {
      // Window positions i - l .. i + l - 1 are the taps position - i + l;
      // the first run reaches back and the last forward without end.
      long lo = i - l, hi = i + l - 1;
      while (first + 1 < runs && runStart[first + 1] <= lo) first++;
      int64_t sum = 0;
      // Work grows with the number of runs inside the window, not with its width. Starting at
      // first is enough because the window only moves right.
      for (long k = first; k < runs; k++) {
        long a = k ? runStart[k] : lo, b = k + 1 < runs ? runStart[k + 1] - 1 : hi;
        if (a > hi) break;
        if (a < lo) a = lo;
        if (b > hi) b = hi;
        // With l = 3 and i = 5 the window is 2 .. 7. A run that covers it gives P[6] - P[0], which
        // is the whole total.
        sum += int64_t(runValue[k]) * (P[b - i + l + 1] - P[a - i + l]);
      }
      int64_t q = sum / total;
      out[i] = uint8_t(q < 0 ? 0 : q > 255 ? 255 : q);
    }
  }

private:
  // Declaration order matters: l is computed from s2 and then sizes prefix, and members are
  // initialised in the order declared.
  double s2;
  long l;
  SCRATCH<int64_t> prefix;
  SCRATCH<long> runStart;
  SCRATCH<uint8_t> runValue;
};

// A filter of the given method and radius, or null when it cannot be had.
LINE_BLUR* MakeBlur(int method, int r, long longest) {
  // The caller owns the returned filter. A filter whose scratch memory could not be had is deleted
  // here, so callers only test for null.
  switch (method) {
    case 1: {
      auto* b = new DIRECT_BLUR(r, longest);
      if (b && !b->Ready()) delete b, b = nullptr;
      return b;
    }
    case 2: {
      auto* b = new RECURSIVE_BLUR(r, longest);
      if (b && !b->Ready()) delete b, b = nullptr;
      return b;
    }
    default: {
      auto* b = new RUN_BLUR(r, longest);
      if (b && !b->Ready()) delete b, b = nullptr;
      return b;
    }
  }
}

// Runs the filter over every channel of n pixels spaced step bytes apart.
void BlurLine(LINE_BLUR& blur, uint8_t* line, long step, long n, int bpp, uint8_t* in, uint8_t* out) {
  // Separate input and output lines are needed because the filters still read earlier input after
  // writing output.
  for (int ch = 0; ch < bpp; ch++) {
    for (long i = 0; i < n; i++) in[i] = line[i * step + ch];
    blur.Run(in, out, n);
    for (long i = 0; i < n; i++) line[i * step + ch] = out[i];
  }
}

}  // namespace

int GaussianBlur(PXMP& p, int radiusX, int radiusY, int method, AREA area) {
  if (!p.valid || !PrepareFilterModel(p, true)) return 0;
  if (!p.ClipArea(area)) return 1;
  // Radii up to 6 use the direct kernel. Beyond that the recursive filter is chosen, or the
  // run-length one when StateShadow is set.
  if (!method) method = radiusX > 6 || radiusY > 6 ? (p.state & StateShadow ? 3 : 2) : 1;
  long w = area.right - area.left, h = area.bottom - area.top;
  // Caps each radius at four times the area's side: 100 on an area 10 wide becomes 40.
  long rx = radiusX < 4 * w ? radiusX : 4 * w, ry = radiusY < 4 * h ? radiusY : 4 * h;
  // The direct method is tested against the radii as requested, not as capped, because its table
  // ends at 9.
  bool run = method >= 1 && method <= 3 && !(method == 1 && (radiusX > 9 || radiusY > 9));
  bool rows = run && rx >= 1, columns = run && ry >= 1;
  // Radii past the largest side reach nothing more, and keep the curves small.
  if (rx > 2 * PXMP::MaxSide) rx = 2 * PXMP::MaxSide;
  if (ry > 2 * PXMP::MaxSide) ry = 2 * PXMP::MaxSide;
  long longest = w > h ? w : h;
  int bpp = PixelBytes(p);
  // Each filter is sized for the lines it will see, rows of w and columns of h. A radius below 1
  // drops its pass.
  LINE_BLUR* across = rows ? MakeBlur(method, int(rx), w) : nullptr;
  LINE_BLUR* down = columns ? MakeBlur(method, int(ry), h) : nullptr;
  SCRATCH<uint8_t> in(longest), out(longest);
  bool ready = in && out && (!rows || across) && (!columns || down);
  if (!ready) {
    delete across;
    delete down;
    return 0;
  }
  bool trip = NeedsAlphaTrip(p);
  // Weighting colours by alpha keeps the hidden colour of transparent pixels from bleeding into
  // their neighbours.
  if (trip) ModulateIntensity(p, area, 0x1000000);
  if (across)
    for (long y = 0; y < h; y++)
      BlurLine(*across, p.Row(int(area.top + y)) + long(area.left) * bpp, bpp, w, bpp, in.Get(), out.Get());
  // Works on the output of the row pass and steps by the stride, so that each line is one column.
  if (down)
    for (long x = 0; x < w; x++)
      BlurLine(*down, p.Row(area.top) + (area.left + x) * bpp, p.stride, h, bpp, in.Get(), out.Get());
  if (trip) RestoreIntensity(p, area, 0x1000000);
  delete across;
  delete down;
  return 1;
}
