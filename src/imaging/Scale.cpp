// Scaling: nearest pixel (ScaleDraft) and area average (ScaleBlend), whole
// pixmaps, rectangles between pixmaps, and canvas fitting.
#include "imaging/Scale.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "imaging/Fills.h"
#include "imaging/Merge.h"
#include "imaging/Raster.h"

namespace {

// The 16.16 step of n source pixels onto m destination pixels.
long StepOf(long n, long m) {
  if (!m || n == m) return 0x10000;
  long s = ((n << 16) + m / 2) / m;
  return s > 0 ? s : 0x10000;
}

// Source pixel under the centre of each of count destination pixels from
// the first one.
void NearestMap(int* map, int n, int m, int first, int count) {
  long s = StepOf(n, m);
  for (long j = first; j < long(first) + count; j++) {
    long t = (j + 1) * s - (s >> 1);
    long i = (t + 0xFFFF) / 0x10000 - 1;
    map[j - first] = int(i < 0 ? 0 : i >= n ? n - 1 : i);
  }
}

void NearestMap(int* map, int n, int m) { NearestMap(map, n, m, 0, m); }

int Clamp(long v, long lo, long hi) { return int(v < lo ? lo : v > hi ? hi : v); }

// The size ScaleImage chooses for a pw x ph picture asked to be nw x nh.
bool TargetSize(int pw, int ph, int& nw, int& nh, unsigned flags) {
  if (pw < 1 || ph < 1 || (nw < 1 && nh < 1)) return false;
  bool both = nw >= 1 && nh >= 1;
  long w = nw, h = nh;
  if (w < 1) w = long(pw) * h / ph;
  if (h < 1) h = long(ph) * w / pw;
  if (both && (flags & ScaleFit)) {
    AREA a(0, 0, Clamp(w, 1, 0x7FFFFFF), Clamp(h, 1, 0x7FFFFFF));
    int ratio = pw == ph ? 0 : int(((long(pw) << 16) + ph / 2) / ph);
    a.Proportionate(ratio, flags);
    w = long(a.right) - a.left;
    h = long(a.bottom) - a.top;
  }
  nw = Clamp(w, 1, PXMP::MaxSide);
  nh = Clamp(h, 1, PXMP::MaxSide);
  return true;
}

// Overlap weights of one direction, in whole numbers: with g the greatest
// common divisor of n source and m destination pixels, source pixel i
// spans [i·m/g, (i+1)·m/g) and destination pixel j spans [j·n/g, (j+1)·n/g);
// destination j takes the source pixels first[j] .. first[j] + count[j] - 1
// with their overlaps, which add up to total = n/g. Only the m destination
// pixels from `start` of a whole of `all` are built.
struct Footprints {
  int* first = nullptr;
  int* count = nullptr;
  uint16_t* weight = nullptr;
  int most = 0;
  uint32_t total = 0;
  bool ones = false;  // every overlap is 1
  // The three tables in one block: the small scalings a page paints over
  // and over keep them here rather than on the heap.
  alignas(16) unsigned char local[3072];
  void* held = nullptr;
  ~Footprints() { std::free(held); }
  bool Build(int n, int m) { return Build(n, m, 0, m); }
  bool Build(int n, int all, int start, int m) {
    long a = n, b = all;
    while (b) {
      long r = a % b;
      a = b;
      b = r;
    }
    const long np = n / a, mp = all / a;
    total = uint32_t(np);
    ones = np == 1 || mp == 1;
    most = int((np + mp - 1) / mp + 1);
    const size_t weights = size_t(m) * size_t(most);
    const size_t bytes = sizeof(int) * 2 * size_t(m) + sizeof(uint16_t) * weights;
    void* block = bytes <= sizeof local ? static_cast<void*>(local) : (held = std::malloc(bytes));
    if (!block) return false;
    first = static_cast<int*>(block);
    count = first + m;
    weight = reinterpret_cast<uint16_t*>(count + m);
    std::memset(weight, 0, sizeof(uint16_t) * weights);
    for (long j = 0; j < m; j++) {
      const long lo = (j + start) * np, hi = lo + np, i0 = lo / mp, i1 = (hi - 1) / mp;
      first[j] = int(i0);
      count[j] = int(i1 - i0 + 1);
      uint16_t* w = weight + j * most;
      for (long i = i0; i <= i1; i++) {
        const long from = i * mp > lo ? i * mp : lo, to = (i + 1) * mp < hi ? (i + 1) * mp : hi;
        *w++ = uint16_t(to - from);
      }
    }
    return true;
  }
};

}  // namespace

void ScaleDraft(const uint8_t* src, int sw, int sh, long sstride, uint8_t* dst, int dw, int dh, long dstride,
                int bpp) {
  ScaleDraftPart(src, sw, sh, sstride, dw, dh, AREA(dw, dh), dst, dstride, bpp);
}

void ScaleDraftPart(const uint8_t* src, int sw, int sh, long sstride, int allWidth, int allHeight, AREA part,
                    uint8_t* dst, long dstride, int bpp) {
  const int dw = part.right - part.left, dh = part.bottom - part.top;
  if (sw < 1 || sh < 1 || dw < 1 || dh < 1 || part.left < 0 || part.top < 0 || part.right > allWidth ||
      part.bottom > allHeight)
    return;
  int* xs = static_cast<int*>(std::malloc(sizeof(int) * size_t(dw)));
  int* ys = static_cast<int*>(std::malloc(sizeof(int) * size_t(dh)));
  if (xs && ys) {
    NearestMap(xs, sw, allWidth, part.left, dw);
    NearestMap(ys, sh, allHeight, part.top, dh);
    const size_t rowBytes = size_t(dw) * size_t(bpp);
    for (int k = 0; k < dh; k++) {
      uint8_t* out = dst + long(k) * dstride;
      if (k && ys[k] == ys[k - 1]) {
        std::memcpy(out, out - dstride, rowBytes);
        continue;
      }
      const uint8_t* in = src + long(ys[k]) * sstride;
      switch (bpp) {
        case 1:
          for (int j = 0; j < dw; j++) out[j] = in[xs[j]];
          break;
        case 4:
          for (int j = 0; j < dw; j++) std::memcpy(out + j * 4, in + long(xs[j]) * 4, 4);
          break;
        default:
          for (int j = 0; j < dw; j++) std::memcpy(out + long(j) * bpp, in + long(xs[j]) * bpp, size_t(bpp));
      }
    }
  }
  std::free(xs);
  std::free(ys);
}

namespace {

// Rounded quotient of an area sum N by the footprint's weight D, as
// (2N + D) / 2D, by a multiplication and a shift that give the exact
// quotient for every sum up to 255·D. Narrow: the numerator and the
// multiplier fit 32 bits and their product 64; wide: a 128-bit product.
struct Divider {
  uint64_t d2 = 0, d = 0, mul = 0;
  int shift = 0;
  bool narrow = false;
  bool Build(uint64_t weight) {
    using U128 = unsigned __int128;
    d = weight;
    d2 = 2 * weight;
    const U128 top = U128(511) * weight;  // the largest numerator
    for (int s = 0; s < 127; s++) {
      const U128 p = U128(1) << s, m = (p + d2 - 1) / d2, e = m * d2 - p;
      if (top * e >= p) continue;
      if (m >> 64) break;
      mul = uint64_t(m);
      shift = s;
      narrow = top >> 32 == 0 && mul >> 32 == 0 && s < 64;
      BuildShort();
      return true;
    }
    return false;
  }

  // The same in 16-bit lanes, (x · mul16 >> 16) >> shift16, when every
  // numerator fits 16 bits and a 16-bit multiplier is exact for them all.
  uint16_t mul16 = 0;
  int shift16 = 0;
  bool lanes16 = false;
  void BuildShort() {
    const uint64_t top = 511 * d;
    if (top >> 16) return;
    for (int s = 0; s < 16; s++) {
      const uint64_t p = uint64_t(1) << (16 + s), m = (p + d2 - 1) / d2, e = m * d2 - p;
      if (m >> 16) return;
      if (top * e >= p) continue;
      mul16 = uint16_t(m);
      shift16 = s;
      lanes16 = true;
      return;
    }
  }
};

// G source rows added into the column sums at once (one pass over the
// sums for up to eight rows); Fresh starts the sums; Ones leaves out the
// weights when every one is 1.
template<class A, int G, bool Fresh, bool Ones>
[[gnu::always_inline]] inline void AddRows(const uint8_t* in, long sstride, const uint16_t* w, long width,
                                           A* __restrict acc) {
  const uint8_t* __restrict r[G];
  A wt[G];
  for (int g = 0; g < G; g++) {
    r[g] = in + g * sstride;
    wt[g] = A(w[g]);
  }
  // The G rows are G streams at once, more than the processor's own
  // prefetching keeps up with: each block asks for its rows' bytes a little
  // ahead (a prefetch past the end is harmless).
  constexpr long block = 64, ahead = 2048;
  long c0 = 0;
  for (; c0 + block <= width; c0 += block) {
    for (int g = 0; g < G; g++) __builtin_prefetch(r[g] + c0 + ahead);
    A* __restrict to = acc + c0;
#if defined(__clang__)
#pragma clang loop vectorize(assume_safety)
#else
#pragma GCC ivdep
#endif
    for (long c = 0; c < block; c++) {
      A sum = Fresh ? A(0) : to[c];
      for (int g = 0; g < G; g++) sum = Ones ? A(sum + r[g][c0 + c]) : A(sum + wt[g] * r[g][c0 + c]);
      to[c] = sum;
    }
  }
  for (long c = c0; c < width; c++) {
    A sum = Fresh ? A(0) : acc[c];
    for (int g = 0; g < G; g++) sum = Ones ? A(sum + r[g][c]) : A(sum + wt[g] * r[g][c]);
    acc[c] = sum;
  }
}

template<class A, bool Fresh, bool Ones>
[[gnu::always_inline]] inline void AddSomeRows(int g, const uint8_t* in, long sstride, const uint16_t* w, long width,
                                               A* acc) {
  switch (g) {
    case 1: AddRows<A, 1, Fresh, Ones>(in, sstride, w, width, acc); break;
    case 2: AddRows<A, 2, Fresh, Ones>(in, sstride, w, width, acc); break;
    case 3: AddRows<A, 3, Fresh, Ones>(in, sstride, w, width, acc); break;
    case 4: AddRows<A, 4, Fresh, Ones>(in, sstride, w, width, acc); break;
    case 5: AddRows<A, 5, Fresh, Ones>(in, sstride, w, width, acc); break;
    case 6: AddRows<A, 6, Fresh, Ones>(in, sstride, w, width, acc); break;
    case 7: AddRows<A, 7, Fresh, Ones>(in, sstride, w, width, acc); break;
    default: AddRows<A, 8, Fresh, Ones>(in, sstride, w, width, acc); break;
  }
}

template<class A, bool Ones>
[[gnu::always_inline]] inline void SumRowsOf(const uint8_t* in, long sstride, long width, const uint16_t* w, int n,
                                             A* __restrict acc) {
  int g = n < 8 ? n : 8;
  AddSomeRows<A, true, Ones>(g, in, sstride, w, width, acc);
  for (int t = g; t < n; t += g) {
    g = n - t < 8 ? n - t : 8;
    AddSomeRows<A, false, Ones>(g, in + t * sstride, sstride, w + t, width, acc);
  }
}

// One destination row's share of the source: the weighted sum of its
// source rows, byte by byte.
template<class A, bool Simd>
[[gnu::always_inline]] inline void SumRows(const uint8_t* src, long sstride, long width, const Footprints& fy, int k,
                                           A* __restrict acc) {
  const uint16_t* w = fy.weight + long(k) * fy.most;
  const uint8_t* in = src + long(fy.first[k]) * sstride;
  if (Simd && fy.ones) SumRowsOf<A, true>(in, sstride, width, w, fy.count[k], acc);
  else SumRowsOf<A, false>(in, sstride, width, w, fy.count[k], acc);
}

// The destination pixels of one row from the column sums: the weighted
// sum of each footprint's columns, divided and rounded.
template<int B, class A, class S>
[[gnu::always_inline]] inline void SumColumns(const A* __restrict acc, const Footprints& fx, int dw,
                                              const Divider& dv, uint8_t* __restrict out) {
  const uint64_t d = dv.d, mul = dv.mul;
  const int shift = dv.shift;
  const int each = fx.ones ? int(fx.total) : 0;
  for (int j = 0; j < dw; j++, out += B) {
    const A* a = acc + long(fx.first[j]) * B;
    S sum[B] = {};
    if (each) {
      for (int u = 0; u < each; u++, a += B)
        for (int c = 0; c < B; c++) sum[c] += a[c];
    } else {
      const uint16_t* w = fx.weight + long(j) * fx.most;
      for (int u = 0; u < fx.count[j]; u++, a += B)
        for (int c = 0; c < B; c++) sum[c] += S(w[u]) * a[c];
    }
    for (int c = 0; c < B; c++) {
      const uint64_t x = 2 * uint64_t(sum[c]) + d;
      if constexpr (sizeof(S) == 4) out[c] = uint8_t((uint64_t(uint32_t(x)) * mul) >> shift);
      else out[c] = uint8_t((static_cast<unsigned __int128>(x) * mul) >> shift);
    }
  }
}

#ifdef __SSE2__
// SumColumns for FullTint pixels with 16-bit column sums and the narrow
// divider: the four channels of a pixel in one register.
template<bool Ones>
[[gnu::always_inline]] inline void SumColumnsSse2(const uint16_t* __restrict acc, const Footprints& fx, int dw,
                                                  const Divider& dv, uint8_t* __restrict out) {
  const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi32(int(uint32_t(dv.d)));
  const __m128i mul = _mm_set1_epi32(int(uint32_t(dv.mul))), shift = _mm_cvtsi32_si128(dv.shift);
  const int each = int(fx.total);
  for (int j = 0; j < dw; j++, out += 4) {
    const uint16_t* a = acc + long(fx.first[j]) * 4;
    __m128i sum = zero;
    if (Ones) {
      for (int u = 0; u < each; u++, a += 4)
        sum = _mm_add_epi32(sum, _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)), zero));
    } else {
      const uint16_t* w = fx.weight + long(j) * fx.most;
      for (int u = 0; u < fx.count[j]; u++, a += 4) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)), ww = _mm_set1_epi16(short(w[u]));
        sum = _mm_add_epi32(sum, _mm_unpacklo_epi16(_mm_mullo_epi16(v, ww), _mm_mulhi_epu16(v, ww)));
      }
    }
    // (2N + D) · mul >> shift in 64-bit lanes, two channels at a time.
    const __m128i x = _mm_add_epi32(_mm_add_epi32(sum, sum), bias);
    const __m128i even = _mm_srl_epi64(_mm_mul_epu32(x, mul), shift);
    const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(x, 32), mul), shift);
    __m128i q = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
    q = _mm_packus_epi16(_mm_packs_epi32(q, q), zero);
    const uint32_t bytes = uint32_t(_mm_cvtsi128_si32(q));
    std::memcpy(out, &bytes, 4);
  }
}

// SumColumns for FullTint pixels whose footprints have weight 1 in every
// column, with the 16-bit divider: sums of 16-bit lanes, quotients of four
// pixels at a time.
[[gnu::always_inline]] inline __m128i PixelSum(const uint16_t* a, int each) {
  __m128i s = _mm_setzero_si128();
  int u = 0;
  for (; u + 2 <= each; u += 2) s = _mm_add_epi16(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 4 * u)));
  s = _mm_add_epi16(s, _mm_srli_si128(s, 8));
  if (u < each) s = _mm_add_epi16(s, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + 4 * u)));
  return s;
}

[[gnu::always_inline]] inline void SumColumnsOnes16(const uint16_t* __restrict acc, const Footprints& fx, int dw,
                                                    const Divider& dv, uint8_t* __restrict out) {
  const __m128i bias = _mm_set1_epi16(short(dv.d)), mul = _mm_set1_epi16(short(dv.mul16));
  const __m128i shift = _mm_cvtsi32_si128(dv.shift16);
  const int each = int(fx.total);
  const int* first = fx.first;
  auto quotient = [&](__m128i sum) {
    return _mm_srl_epi16(_mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(sum, sum), bias), mul), shift);
  };
  int j = 0;
  for (; j + 4 <= dw; j += 4, out += 16) {
    const __m128i a = _mm_unpacklo_epi64(PixelSum(acc + long(first[j]) * 4, each),
                                         PixelSum(acc + long(first[j + 1]) * 4, each));
    const __m128i b = _mm_unpacklo_epi64(PixelSum(acc + long(first[j + 2]) * 4, each),
                                         PixelSum(acc + long(first[j + 3]) * 4, each));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(quotient(a), quotient(b)));
  }
  for (; j < dw; j++, out += 4) {
    const __m128i q = quotient(PixelSum(acc + long(first[j]) * 4, each));
    const uint32_t bytes = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(q, q)));
    std::memcpy(out, &bytes, 4);
  }
}
#endif

struct BlendJob {
  const uint8_t* src;
  long sstride;
  uint8_t* dst;
  int sw, dw, dh;
  long dstride;
  const Footprints* fx;
  const Footprints* fy;
  Divider dv;
  void* acc;
};

template<int B, class A, class S, bool Simd>
[[gnu::always_inline]] inline void BlendRows(const BlendJob& job) {
  A* acc = static_cast<A*>(job.acc);
  for (int k = 0; k < job.dh; k++) {
    SumRows<A, Simd>(job.src, job.sstride, long(job.sw) * B, *job.fy, k, acc);
    uint8_t* out = job.dst + long(k) * job.dstride;
#ifdef __SSE2__
    if constexpr (Simd && B == 4 && sizeof(A) == 2 && sizeof(S) == 4) {
      if (job.fx->ones && job.dv.lanes16) SumColumnsOnes16(acc, *job.fx, job.dw, job.dv, out);
      else if (job.fx->ones) SumColumnsSse2<true>(acc, *job.fx, job.dw, job.dv, out);
      else SumColumnsSse2<false>(acc, *job.fx, job.dw, job.dv, out);
      continue;
    }
#endif
    SumColumns<B, A, S>(acc, *job.fx, job.dw, job.dv, out);
  }
}

// The accumulator widths: 16-bit column sums while 255 times the vertical
// weight fits, 32-bit area sums on the narrow divider.
template<int B, bool Simd>
[[gnu::always_inline]] inline void BlendWidths(const BlendJob& job) {
  const bool shortSums = job.fy->total <= 257;
  if (shortSums && job.dv.narrow) BlendRows<B, uint16_t, uint32_t, Simd>(job);
  else if (shortSums) BlendRows<B, uint16_t, uint64_t, Simd>(job);
  else if (job.dv.narrow) BlendRows<B, uint32_t, uint32_t, Simd>(job);
  else BlendRows<B, uint32_t, uint64_t, Simd>(job);
}

template<bool Simd>
[[gnu::always_inline]] inline void BlendAny(const BlendJob& job, int bpp) {
  if (bpp == 1) BlendWidths<1, Simd>(job);
  else if (bpp == 3) BlendWidths<3, Simd>(job);
  else BlendWidths<4, Simd>(job);
}

// Plain loops (the reference), the same with SSE2 kernels, and those
// compiled for AVX2.
[[gnu::noinline]] void BlendPlain(const BlendJob& job, int bpp) { BlendAny<false>(job, bpp); }
[[gnu::noinline]] void BlendBaseline(const BlendJob& job, int bpp) { BlendAny<true>(job, bpp); }

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELUNOR_SCALE_AVX2 1
[[gnu::noinline, gnu::target("avx2")]] void BlendAvx2(const BlendJob& job, int bpp) { BlendAny<true>(job, bpp); }

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// The part of the picture scaled to allWidth x allHeight, alone: its
// footprints are the whole's, and only the source columns under them are
// summed.
void Blend(const uint8_t* src, int sw, int sh, long sstride, int allWidth, int allHeight, AREA part, uint8_t* dst,
           long dstride, int bpp, bool fast) {
  const int dw = part.right - part.left, dh = part.bottom - part.top;
  if (sw < 1 || sh < 1 || dw < 1 || dh < 1 || (bpp != 1 && bpp != 3 && bpp != 4)) return;
  if (part.left < 0 || part.top < 0 || part.right > allWidth || part.bottom > allHeight) return;
  Footprints fx, fy;
  if (!fx.Build(sw, allWidth, part.left, dw) || !fy.Build(sh, allHeight, part.top, dh)) return;
  const int s0 = fx.first[0], s1 = fx.first[dw - 1] + fx.count[dw - 1];
  if (s0) {
    for (int j = 0; j < dw; j++) fx.first[j] -= s0;
    src += long(s0) * bpp;
  }
  sw = s1 - s0;
  BlendJob job{src, sstride, dst, sw, dw, dh, dstride, &fx, &fy, Divider(), nullptr};
  if (!job.dv.Build(uint64_t(fx.total) * fy.total)) return;
  const size_t cell = fy.total <= 257 ? sizeof(uint16_t) : sizeof(uint32_t);
  // A narrow source's row sums fit on the stack.
  alignas(16) unsigned char sums[4096];
  const size_t accBytes = size_t(sw) * size_t(bpp) * cell;
  void* heldSums = accBytes <= sizeof sums ? nullptr : std::malloc(accBytes);
  job.acc = accBytes <= sizeof sums ? static_cast<void*>(sums) : heldSums;
  if (!job.acc) return;
  if (!fast) BlendPlain(job, bpp);
#ifdef VELUNOR_SCALE_AVX2
  else if (HasAvx2()) BlendAvx2(job, bpp);
#endif
  else BlendBaseline(job, bpp);
  std::free(heldSums);
}

}  // namespace

// Area average in whole numbers: the overlaps of both directions are
// integers in units of 1/(m/g), so the sum of a footprint is exact and the
// rounded quotient is the one the exact box average gives.
void ScaleBlend(const uint8_t* src, int sw, int sh, long sstride, uint8_t* dst, int dw, int dh, long dstride,
                int bpp) {
  Blend(src, sw, sh, sstride, dw, dh, AREA(dw, dh), dst, dstride, bpp, true);
}

void ScaleBlendPlain(const uint8_t* src, int sw, int sh, long sstride, uint8_t* dst, int dw, int dh, long dstride,
                     int bpp) {
  Blend(src, sw, sh, sstride, dw, dh, AREA(dw, dh), dst, dstride, bpp, false);
}

void ScaleBlendPart(const uint8_t* src, int sw, int sh, long sstride, int allWidth, int allHeight, AREA part,
                    uint8_t* dst, long dstride, int bpp) {
  Blend(src, sw, sh, sstride, allWidth, allHeight, part, dst, dstride, bpp, true);
}

int AdjustScaling(int w, int h, int& nw, int& nh, unsigned flags) {
  int a = nw, b = nh;
  if (!TargetSize(w, h, a, b, flags)) return 0;
  nw = a;
  nh = b;
  return 1;
}

int ScaleImage(PXMP& p, int w, int h, unsigned flags) {
  if (!p.valid) return 0;
  if (p.depth < 8 && !p.ConvertModel(Indexed8)) return 0;
  if (!(flags & ScaleAsGiven)) {
    if (!TargetSize(p.width, p.height, w, h, flags)) return 0;
    if (w == p.width && h == p.height) return 1;
  }
  const int ow = p.width, oh = p.height, bpp = p.depth / 8;
  const long ostride = p.stride;
  const int completion = p.completion;
  const uint8_t opaque = p.opaque;
  uint8_t* copy;
  const int64_t oldSize = p.rasterSize;
  const long newStride = ((long(w) * p.depth + 31) >> 3) & ~3L;
  const int64_t newSize = int64_t(newStride) * h;
  const bool blend = !(flags & ScaleNearest) && !(p.palette && p.colours);
  if (blend && w <= ow && h <= oh && newSize < oldSize && !p.locked && w >= 1 && h >= 1) {
    // Reducing: each destination row is written after the source rows it
    // averages and below those still to be read, so the picture shrinks
    // inside its own raster, which is then cut to size. No new raster, so
    // none of its pages fault in.
    ScaleBlend(p.raster, ow, oh, ostride, p.raster, w, h, newStride, bpp);
    if (uint8_t* cut = static_cast<uint8_t*>(std::realloc(p.raster, size_t(newSize)))) p.raster = cut;
    p.rasterSize = newSize;
    if (!p.Configure(w, h, -1, -1, PXMP::KeepFlags)) return 0;
    p.margin = p.state = p.marks = 0;
    p.completion = int(long(p.height) * completion / oh);
    p.opaque = opaque;
    return 1;
  }
  if (newSize != oldSize) {
    // Configure replaces a raster of another size anyway: the old one is
    // the copy, and goes back when Configure refuses.
    copy = p.raster;
    p.raster = nullptr;
    p.rasterSize = 0;
    if (!p.Configure(w, h, -1, -1, PXMP::KeepFlags)) {
      if (!p.raster) {
        p.raster = copy;
        p.rasterSize = oldSize;
      } else {
        std::free(copy);
      }
      return 0;
    }
  } else {
    copy = static_cast<uint8_t*>(std::malloc(size_t(oldSize)));
    if (!copy) return 0;
    std::memcpy(copy, p.raster, size_t(oldSize));
    if (!p.Configure(w, h, -1, -1, PXMP::KeepFlags)) {
      std::free(copy);
      return 0;
    }
  }
  if (!blend)
    ScaleDraft(copy, ow, oh, ostride, p.raster, p.width, p.height, p.stride, bpp);
  else
    ScaleBlend(copy, ow, oh, ostride, p.raster, p.width, p.height, p.stride, bpp);
  p.completion = int(long(p.height) * completion / oh);
  p.opaque = opaque;
  std::free(copy);
  return 1;
}

int ScaleImagePart(const PXMP& p, int w, int h, unsigned flags, AREA part, PXMP& out) {
  if (!p.valid) return 0;
  if (p.depth < 8) {
    PXMP wide;
    if (!wide.Replicate(p) || !wide.ConvertModel(Indexed8)) return 0;
    return ScaleImagePart(wide, w, h, flags, part, out);
  }
  if (!(flags & ScaleAsGiven) && !TargetSize(p.width, p.height, w, h, flags)) return 0;
  // Rows the picture does not have yet stay out, as ScaleImage's completion
  // keeps them out of a copy.
  const int completion = int(long(h) * p.completion / p.height);
  if (completion > 0) part.bottom = std::min(part.bottom, completion);
  part.Clip(AREA(w, h));
  if (!part.IsValid()) return 0;
  const int pw = part.right - part.left, ph = part.bottom - part.top, bpp = p.depth / 8;
  if (!out.Configure(pw, ph, p.depth, p.colours, p.flags)) return 0;
  if (out.palette && p.palette)
    std::memcpy(out.palette, p.palette, size_t(std::min(out.paletteSize, p.paletteSize)));
  out.matte = p.matte;
  out.tag = p.tag;
  out.opaque = p.opaque;
  // ScaleImage keeps the copy's state only where the new raster is the
  // same size (a copy has no reader marks).
  if (int64_t(((long(w) * p.depth + 31) >> 3) & ~3L) * h == p.rasterSize) {
    out.state = p.state;
    out.margin = p.margin;
  }
  if (!(flags & ScaleNearest) && !(p.palette && p.colours))
    ScaleBlendPart(p.raster, p.width, p.height, p.stride, w, h, part, out.raster, out.stride, bpp);
  else
    ScaleDraftPart(p.raster, p.width, p.height, p.stride, w, h, part, out.raster, out.stride, bpp);
  return 1;
}

namespace {

// Nearest-pixel copies between models (ScaleRaster's converting pairs).
void DraftConvert(const PXMP& src, int sx, int sy, int sw, int sh, PXMP& dst, int dx, int dy, int dw, int dh) {
  int* xs = static_cast<int*>(std::malloc(sizeof(int) * size_t(dw)));
  int* ys = static_cast<int*>(std::malloc(sizeof(int) * size_t(dh)));
  if (xs && ys) {
    NearestMap(xs, sw, dw);
    NearestMap(ys, sh, dh);
    const long entries = src.palette ? src.paletteSize / 4 : 0;
    for (int k = 0; k < dh; k++) {
      const uint8_t* in = src.Row(sy + ys[k]);
      uint8_t* out = dst.Row(dy + k) + long(dx) * (dst.depth / 8);
      for (int j = 0; j < dw; j++) {
        const int x = sx + xs[j];
        TINT t;
        t = 0u;
        switch (src.model) {
          case Indexed8:
            if (in[x] < entries) t = src.palette[in[x]];
            break;
          case Grayscale: t.alpha = t.red = t.green = t.blue = in[x]; break;
          case RgbColor: t.SetColor(in[x * 3], in[x * 3 + 1], in[x * 3 + 2]); break;
          default: break;
        }
        if (dst.model == RgbColor) {
          out[j * 3] = t.red;
          out[j * 3 + 1] = t.green;
          out[j * 3 + 2] = t.blue;
        } else {
          std::memcpy(out + j * 4, &t, 4);
        }
      }
    }
  }
  std::free(xs);
  std::free(ys);
}

// Area average of an RgbColor or Grayscale rectangle into FullTint with
// alpha 255.
void BlendIntoFull(const PXMP& src, int sx, int sy, int sw, int sh, PXMP& dst, int dx, int dy, int dw, int dh) {
  const int bpp = src.model == Grayscale ? 1 : 3;
  long stride = long(dw) * bpp;
  uint8_t* tmp = static_cast<uint8_t*>(std::malloc(size_t(stride) * size_t(dh)));
  if (!tmp) return;
  ScaleBlend(src.Row(sy) + long(sx) * bpp, sw, sh, src.stride, tmp, dw, dh, stride, bpp);
  for (int k = 0; k < dh; k++) {
    const uint8_t* in = tmp + k * stride;
    uint8_t* out = dst.Row(dy + k) + long(dx) * 4;
    for (int j = 0; j < dw; j++, in += bpp, out += 4) {
      out[0] = 255;
      if (bpp == 1)
        out[1] = out[2] = out[3] = in[0];
      else
        std::memcpy(out + 1, in, 3);
    }
  }
  std::free(tmp);
}

}  // namespace

int ScaleRaster(PXMP& src, int sx, int sy, int sw, int sh, PXMP& dst, int dx, int dy, int dw, int dh,
                unsigned flags) {
  if (!(flags & ScaleAsGiven)) {
    if (!src.valid || !dst.valid) return 0;
    if (src.depth < 8 && !src.ConvertModel(Indexed8)) return 0;
    if (dst.depth < 8 && !dst.ConvertModel(Indexed8)) return 0;
    if (src.completion > 0 && sh > 0 && long(src.completion) - sy < sh) {
      long rows = long(src.completion) - sy;
      if (rows < 0) rows = 0;
      dh = int(long(dh) * rows / sh);
      sh = int(rows);
    }
    if (!src.ClipArea(sx, sy, sw, sh)) return 1;
    if (!TargetSize(sw, sh, dw, dh, flags)) return 0;
    long fxs = sw == dw ? 0 : ((long(dw) << 16) + sw / 2) / sw;
    long fys = sh == dh ? 0 : ((long(dh) << 16) + sh / 2) / sh;
    int ndx = dx, ndy = dy, ndw = dw, ndh = dh;
    if (!dst.ClipArea(ndx, ndy, ndw, ndh)) return 1;
    PAIR lost(ndx - dx, ndy - dy), shrink(dw - ndw, dh - ndh);
    lost.Unscale(int(fxs), int(fys));
    shrink.Unscale(int(fxs), int(fys));
    sx += lost.x;
    sy += lost.y;
    sw -= shrink.x;
    sh -= shrink.y;
    dx = ndx;
    dy = ndy;
    dw = ndw;
    dh = ndh;
    // Rounding in the unscaling must not reach outside the source.
    if (!src.ClipArea(sx, sy, sw, sh)) return 1;
    if (dw == sw && dh == sh) return CopyRaster(src, sx, sy, dst, dx, dy, dw, dh, flags);
  }
  if (sw < 1 || sh < 1 || dw < 1 || dh < 1) return 1;
  const int sm = src.model, dm = dst.model;
  const bool one = dm == Indexed8 || dm == Grayscale || dm == Alphacity;
  if ((flags & ScaleNearest) || (src.palette && src.colours)) {
    if (dm == sm && (one || dm == RgbColor || dm == FullTint)) {
      int bpp = dst.depth / 8;
      ScaleDraft(src.Row(sy) + long(sx) * bpp, sw, sh, src.stride, dst.Row(dy) + long(dx) * bpp, dw, dh,
                 dst.stride, bpp);
    } else if ((dm == RgbColor && (sm == Grayscale || sm == Indexed8)) ||
               (dm == FullTint && (sm == Indexed8 || sm == Grayscale || sm == RgbColor))) {
      DraftConvert(src, sx, sy, sw, sh, dst, dx, dy, dw, dh);
    }
  } else if (dm == sm && (dm == Grayscale || dm == Alphacity || dm == RgbColor || dm == FullTint)) {
    int bpp = dst.depth / 8;
    ScaleBlend(src.Row(sy) + long(sx) * bpp, sw, sh, src.stride, dst.Row(dy) + long(dx) * bpp, dw, dh,
               dst.stride, bpp);
  } else if (dm == FullTint && (sm == RgbColor || sm == Grayscale)) {
    BlendIntoFull(src, sx, sy, sw, sh, dst, dx, dy, dw, dh);
  }
  if (!src.opaque) dst.opaque = 0;
  else if (dw == dst.width && dh == dst.height) dst.opaque = 1;
  return 1;
}

int FieldImage(PXMP& p, int x, int y, int w, int h, FILL_CORE* fill, int* ox, int* oy, unsigned flags) {
  if (!p.valid) {
    if (!p.Configure(w, h, 32, -1, PXMP::KeepFlags)) return p.valid;
    if (fill) fill->Paint(p, AREA());
    else p.Clear();
    return p.valid;
  }
  if (w < 1) w = p.width - x;
  if (h < 1) h = p.height - y;
  if (w < 1 || h < 1 || w > PXMP::MaxSide || h > PXMP::MaxSide) return 0;
  long px, cx = 0, py, cy = 0;
  if (flags & 0x1) px = 0;
  else if (flags & 0x4) px = long(w) - p.width;
  else if (flags & 0x2) px = (long(w) - p.width) / 2;
  else {
    px = x < 0 ? -long(x) : 0;
    cx = x > 0 ? x : 0;
  }
  if (flags & 0x10) py = 0;
  else if (flags & 0x40) py = long(h) - p.height;
  else if (flags & 0x20) py = (long(h) - p.height) / 2;
  else {
    py = y < 0 ? -long(y) : 0;
    cy = y > 0 ? y : 0;
  }
  // Read position in the picture, write position on the canvas, copied size.
  long rx = cx - (px < 0 ? px : 0), ry = cy - (py < 0 ? py : 0);
  long wx = px > 0 ? px : 0, wy = py > 0 ? py : 0;
  long cw = long(w) - wx, pw = long(p.width) + (px < 0 ? px : 0) - cx;
  if (pw < cw) cw = pw;
  long ch = long(h) - wy, ph = long(p.height) + (py < 0 ? py : 0) - cy;
  if (ph < ch) ch = ph;
  const bool covered = cw == w && ch == h;
  const bool paint = fill && !(covered && p.opaque);
  int depth = p.depth;
  if (paint && fill->depth > depth) depth = fill->depth;
  PXMP copy;
  if (!copy.Replicate(p)) return 0;
  if (!p.Configure(w, h, depth, -1, PXMP::KeepFlags)) return 0;
  if (paint) fill->Paint(p, AREA());
  else p.Clear();
  if (cw > 0 && ch > 0) {
    if (!copy.opaque && (flags & 0x20000000) && paint && p.state)
      MergeRaster(copy, int(rx), int(ry), p, int(wx), int(wy), int(cw), int(ch), 0, 255, 0);
    else
      CopyRaster(copy, int(rx), int(ry), p, int(wx), int(wy), int(cw), int(ch), 0);
  }
  if (ox) *ox = int(px < 1 ? rx : -px);
  if (oy) *oy = int(py < 1 ? ry : -py);
  return 1;
}
