// MergeRaster: the sixteen mix modes. The pixel loops are instantiated once
// per source model and mode, so the model is tested once per call; the
// arithmetic is table lookups in ByteScaleLut and ByteRestoreLut, except in
// Over of a FullTint source, which computes the same values in registers.
#include "imaging/Merge.h"

#include <atomic>
#include <cstring>
#ifdef __x86_64__
#include <immintrin.h>
#endif

#include "imaging/Lookup.h"
#include "imaging/PixelRows.h"

namespace {

inline unsigned S(unsigned x, unsigned y) { return ByteScaleLut[x][y]; }
inline unsigned R(unsigned x, unsigned y) { return ByteRestoreLut[x][y]; }
inline unsigned Min255(unsigned v) { return v > 255 ? 255 : v; }

struct JOB {
  const uint8_t* srow;  // first source row (non-indexed: at pixel sx)
  long sstride;
  int sx;               // first source pixel, for indexed rows
  uint8_t* drow;        // first destination pixel
  long dstride;
  int w;
  int h;
  unsigned opacity;
  TINT palette[256];    // entries past the colour count are transparent black
};

constexpr bool IsIndexed(int m) { return m == Indexed1 || m == Indexed4 || m == Indexed8; }
constexpr int DepthOf(int m) { return m == Indexed1 ? 1 : (m == Indexed4 ? 4 : 8); }

// The source pixel i of a row: base alpha a (the palette alpha for indexed
// sources, the pixel's own alpha for masks and FullTint, 255 otherwise) and
// its colour.
template<int M> inline void Fetch(const JOB& j, const uint8_t* row, int i, unsigned& a, unsigned c[3]) {
  if constexpr (IsIndexed(M)) {
    const TINT& e = j.palette[PixelRows::IndexAt(row, j.sx + i, DepthOf(M))];
    a = e.alpha;
    c[0] = e.red;
    c[1] = e.green;
    c[2] = e.blue;
  } else if constexpr (M == Grayscale) {
    a = 255;
    c[0] = c[1] = c[2] = row[i];
  } else if constexpr (M == Alphacity) {
    a = row[i];
    c[0] = j.palette[0].red;
    c[1] = j.palette[0].green;
    c[2] = j.palette[0].blue;
  } else if constexpr (M == RgbColor) {
    const uint8_t* s = row + 3L * i;
    a = 255;
    c[0] = s[0];
    c[1] = s[1];
    c[2] = s[2];
  } else {
    const uint8_t* s = row + 4L * i;
    a = s[0];
    c[0] = s[1];
    c[1] = s[2];
    c[2] = s[3];
  }
}

// Writes the source as FullTint pixels, unmixed.
template<int M> void Copy(const JOB& j) {
  const uint8_t* srow = j.srow;
  uint8_t* drow = j.drow;
  for (int y = 0; y < j.h; y++, srow += j.sstride, drow += j.dstride) {
    if constexpr (M == FullTint) {
      std::memcpy(drow, srow, size_t(j.w) * 4);
    } else {
      uint8_t* d = drow;
      for (int i = 0; i < j.w; i++, d += 4) {
        unsigned a, c[3];
        Fetch<M>(j, srow, i, a, c);
        d[0] = uint8_t(a);
        d[1] = uint8_t(c[0]);
        d[2] = uint8_t(c[1]);
        d[3] = uint8_t(c[2]);
      }
    }
  }
}

// One mode over every pixel of the rectangle.
template<int M, unsigned MODE> void Blend(const JOB& j) {
  constexpr bool scaled = !IsIndexed(M);  // As = S(a, opacity)
  constexpr bool skipsZero = M != Grayscale && M != RgbColor;
  const unsigned op = j.opacity;
  const uint8_t* srow = j.srow;
  uint8_t* drow = j.drow;
  for (int y = 0; y < j.h; y++, srow += j.sstride, drow += j.dstride) {
    uint8_t* d = drow;
    for (int i = 0; i < j.w; i++, d += 4) {
      unsigned a, cs[3];
      Fetch<M>(j, srow, i, a, cs);
      unsigned as = scaled ? S(a, op) : a;
      unsigned ad = d[0];
      if constexpr (MODE == MixOver || MODE == MixInside) {
        if constexpr (MODE == MixInside) as = scaled ? S(S(ad, op), a) : S(ad, as);
        if (!as) continue;
        unsigned t = S(ad, 255 - as), ao = as + t;
        if (!t) {
          d[1] = uint8_t(cs[0]);
          d[2] = uint8_t(cs[1]);
          d[3] = uint8_t(cs[2]);
        } else {
          unsigned wgt = R(as, ao);
          for (int k = 0; k < 3; k++) d[k + 1] = uint8_t(S(d[k + 1], 255 - wgt) + S(cs[k], wgt));
        }
        d[0] = uint8_t(ao);
      } else if constexpr (MODE == MixUnder) {
        if (ad == 255) continue;
        unsigned t = scaled ? S(S(255 - ad, op), a) : S(as, 255 - ad);
        if (!t) continue;
        unsigned ao = ad + t, wgt = R(t, ao);
        for (int k = 0; k < 3; k++) d[k + 1] = uint8_t(S(d[k + 1], 255 - wgt) + S(cs[k], wgt));
        d[0] = uint8_t(ao);
      } else if constexpr (MODE == MixOutside) {
        unsigned s = S(as, 255 - ad), ao = S(255 - as, ad) + s, wgt = R(s, ao);
        for (int k = 0; k < 3; k++) d[k + 1] = uint8_t(S(d[k + 1], 255 - wgt) + S(cs[k], wgt));
        d[0] = uint8_t(ao);
      } else if constexpr (MODE == MixIntersect) {
        unsigned p = S(as, ad), ao = Min255(p + p), wgt = R(p, ao);
        for (int k = 0; k < 3; k++) d[k + 1] = uint8_t(S(d[k + 1], 255 - wgt) + S(cs[k], wgt));
        d[0] = uint8_t(ao);
      } else if constexpr (MODE == MixReplace) {
        d[0] = uint8_t(as);
        d[1] = uint8_t(cs[0]);
        d[2] = uint8_t(cs[1]);
        d[3] = uint8_t(cs[2]);
      } else if constexpr (MODE >= MixAdd && MODE <= MixSupplement) {
        if (skipsZero && !as) continue;
        unsigned ao = Min255(ad + as), wd = R(ad, ao), ws = R(as, ao);
        for (int k = 0; k < 3; k++) {
          unsigned cd = d[k + 1], c = cs[k], v;
          if constexpr (MODE == MixAdd) {
            v = Min255(S(cd, wd) + S(c, ws));
          } else if constexpr (MODE == MixSubtract) {
            unsigned x = S(cd, wd), z = S(c, ws);
            v = x > z ? x - z : 0;
          } else if constexpr (MODE == MixDivide) {
            v = S(S(cd, ad), R(c, as));
          } else if constexpr (MODE == MixContrast) {
            unsigned x = S(c, ws), z = S(cd, wd);
            v = x > z ? x - z : z - x;
          } else if constexpr (MODE == MixConverge) {
            v = cd & c;
          } else if constexpr (MODE == MixDiverge) {
            v = cd ^ c;
          } else {
            v = cd | c;
          }
          d[k + 1] = uint8_t(v);
        }
        d[0] = uint8_t(ao);
      } else if constexpr (MODE == MixReveal) {
        d[0] = uint8_t(Min255(ad + as));
      } else if constexpr (MODE == MixClip) {
        d[0] = uint8_t(S(ad, as));
      } else if constexpr (MODE == MixErase) {
        d[0] = uint8_t(S(ad, 255 - as));
      }
    }
  }
}

// x * y / 255 rounded: the same values as ByteScaleLut, in arithmetic the
// compiler can keep in registers.
inline unsigned Mul(unsigned x, unsigned y) {
  unsigned t = x * y + 128;
  return (t + (t >> 8)) >> 8;
}

// Over of one FullTint pixel. A skipped pixel gets weight 0 (its colour
// stays), a pixel over nothing or of full alpha weight 255 (it takes the
// source colour), so one formula serves every pixel.
inline void OverPixel(const uint8_t* s, uint8_t* d, unsigned op) {
  unsigned as = op == 255 ? s[0] : Mul(s[0], op), ad = d[0];
  unsigned ao = as + Mul(ad, 255 - as), w = as ? R(as, ao) : 0, v = 255 - w;
  d[0] = uint8_t(ao);
  d[1] = uint8_t(Mul(d[1], v) + Mul(s[1], w));
  d[2] = uint8_t(Mul(d[2], v) + Mul(s[2], w));
  d[3] = uint8_t(Mul(d[3], v) + Mul(s[3], w));
}

#ifdef __x86_64__
// Eight pixels at a time with AVX2, the same values as OverPixel. A pixel
// is a 32-bit lane; its even bytes (alpha, green) and odd bytes (red, blue)
// are mixed apart in 16-bit lanes, both halves of a lane taking the pixel's
// weight. x * y / 255 rounded is ((x * y + 128) * 257) >> 16. The source
// weight as * 255 / ao is a quotient of integers below 2^16, which single
// precision division rounds correctly and never up to the next integer, so
// its truncation is the byte table's value.
__attribute__((target("avx2"))) inline __m256i Mul16(__m256i x, __m256i y) {
  __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(x, y), _mm256_set1_epi16(128));
  return _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
}

// d * (255 - w) / 255 + s * w / 255 of every colour byte, rounded apiece;
// w holds each pixel's weight in both 16-bit halves of its lane.
__attribute__((target("avx2"))) inline __m256i Mix(__m256i sp, __m256i dp, __m256i w) {
  const __m256i even = _mm256_set1_epi16(0xFF);
  const __m256i v = _mm256_sub_epi16(even, w);
  const __m256i lo = _mm256_add_epi16(Mul16(_mm256_and_si256(dp, even), v), Mul16(_mm256_and_si256(sp, even), w));
  const __m256i hi =
      _mm256_add_epi16(Mul16(_mm256_srli_epi16(dp, 8), v), Mul16(_mm256_srli_epi16(sp, 8), w));
  return _mm256_or_si256(lo, _mm256_slli_epi16(hi, 8));
}

__attribute__((target("avx2"))) void OverRowAvx2(const uint8_t* s, uint8_t* d, int n, unsigned op) {
  const __m256i low = _mm256_set1_epi32(255), zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 8 <= n; i += 8, s += 32, d += 32) {
    const __m256i sp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    __m256i as = _mm256_and_si256(sp, low);
    if (op != 255) as = Mul16(as, _mm256_set1_epi32(int(op)));
    // Runs of transparent source leave the target; opaque source replaces it.
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(as, zero)) == -1) continue;
    if (op == 255 && _mm256_movemask_epi8(_mm256_cmpeq_epi32(as, low)) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), sp);
      continue;
    }
    const __m256i dp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    const __m256i ad = _mm256_and_si256(dp, low);
    __m256i ao, w;
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(ad, low)) == -1) {
      // Over an opaque target: the result stays opaque and the source
      // weight as * 255 / 255 is the source alpha itself.
      ao = low;
      w = as;
    } else {
      ao = _mm256_add_epi32(as, Mul16(ad, _mm256_sub_epi32(low, as)));
      const __m256 q = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_mullo_epi16(as, low)),
                                     _mm256_cvtepi32_ps(_mm256_max_epi16(ao, _mm256_set1_epi32(1))));
      w = _mm256_cvttps_epi32(q);
    }
    w = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
    const __m256i out = _mm256_or_si256(_mm256_andnot_si256(low, Mix(sp, dp, w)), ao);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
  }
  for (; i < n; i++, s += 4, d += 4) OverPixel(s, d, op);
}

// The same sixteen pixels at a time with AVX-512, where the processor has
// it: the steps of OverRowAvx2 on lanes twice as wide, the rest of a row
// left to it.
// GCC 12's AVX-512 headers start unmasked results from an undefined
// register, which its uninitialised-value warning takes for a fault.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define VELUNOR_OVER_512 __attribute__((target("avx512f,avx512bw")))
VELUNOR_OVER_512 inline __m512i Mul16x32(__m512i x, __m512i y) {
  __m512i t = _mm512_add_epi16(_mm512_mullo_epi16(x, y), _mm512_set1_epi16(128));
  return _mm512_mulhi_epu16(t, _mm512_set1_epi16(257));
}

VELUNOR_OVER_512 inline __m512i Mix32(__m512i sp, __m512i dp, __m512i w) {
  const __m512i even = _mm512_set1_epi16(0xFF);
  const __m512i v = _mm512_sub_epi16(even, w);
  const __m512i lo =
      _mm512_add_epi16(Mul16x32(_mm512_and_si512(dp, even), v), Mul16x32(_mm512_and_si512(sp, even), w));
  const __m512i hi =
      _mm512_add_epi16(Mul16x32(_mm512_srli_epi16(dp, 8), v), Mul16x32(_mm512_srli_epi16(sp, 8), w));
  return _mm512_or_si512(lo, _mm512_slli_epi16(hi, 8));
}

VELUNOR_OVER_512 void OverRowAvx512(const uint8_t* s, uint8_t* d, int n, unsigned op) {
  const __m512i low = _mm512_set1_epi32(255), one = _mm512_set1_epi32(1);
  int i = 0;
  for (; i + 16 <= n; i += 16, s += 64, d += 64) {
    const __m512i sp = _mm512_loadu_si512(s);
    __m512i as = _mm512_and_si512(sp, low);
    if (op != 255) as = Mul16x32(as, _mm512_set1_epi32(int(op)));
    if (_mm512_test_epi32_mask(as, as) == 0) continue;
    if (op == 255 && _mm512_cmpeq_epi32_mask(as, low) == 0xFFFF) {
      _mm512_storeu_si512(d, sp);
      continue;
    }
    const __m512i dp = _mm512_loadu_si512(d);
    const __m512i ad = _mm512_and_si512(dp, low);
    __m512i ao, w;
    if (_mm512_cmpeq_epi32_mask(ad, low) == 0xFFFF) {
      ao = low;
      w = as;
    } else {
      ao = _mm512_add_epi32(as, Mul16x32(ad, _mm512_sub_epi32(low, as)));
      const __m512 q = _mm512_div_ps(_mm512_cvtepi32_ps(_mm512_mullo_epi16(as, low)),
                                     _mm512_cvtepi32_ps(_mm512_max_epi32(ao, one)));
      w = _mm512_cvttps_epi32(q);
    }
    w = _mm512_or_si512(w, _mm512_slli_epi32(w, 16));
    const __m512i out = _mm512_or_si512(_mm512_andnot_si512(low, Mix32(sp, dp, w)), ao);
    _mm512_storeu_si512(d, out);
  }
  OverRowAvx2(s, d, n - i, op);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

std::atomic<int> KernelLimit{MergeKernelsAll};

// Over of a FullTint source, the common case.
void OverFullTint(const JOB& j) {
  const uint8_t* srow = j.srow;
  uint8_t* drow = j.drow;
#ifdef __x86_64__
  const int limit = KernelLimit.load(std::memory_order_relaxed);
  static const bool has512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  static const bool has2 = __builtin_cpu_supports("avx2");
  const bool avx512 = has512 && limit >= MergeKernelsAvx512, avx2 = has2 && limit >= MergeKernelsAvx2;
  if (avx512) {
    for (int y = 0; y < j.h; y++, srow += j.sstride, drow += j.dstride) OverRowAvx512(srow, drow, j.w, j.opacity);
    return;
  }
  if (avx2) {
    for (int y = 0; y < j.h; y++, srow += j.sstride, drow += j.dstride) OverRowAvx2(srow, drow, j.w, j.opacity);
    return;
  }
#endif
  for (int y = 0; y < j.h; y++, srow += j.sstride, drow += j.dstride)
    for (int i = 0; i < j.w; i++) OverPixel(srow + 4L * i, drow + 4L * i, j.opacity);
}

// Over for sources marked 32: a darker source darkens less, by the
// destination's own weight.
void BlendLight(const JOB& j) {
  const uint8_t* srow = j.srow;
  uint8_t* drow = j.drow;
  for (int y = 0; y < j.h; y++, srow += j.sstride, drow += j.dstride) {
    const uint8_t* s = srow;
    uint8_t* d = drow;
    for (int i = 0; i < j.w; i++, s += 4, d += 4) {
      unsigned as = S(s[0], j.opacity);
      if (!as) continue;
      unsigned t = S(d[0], 255 - as), ao = as + t, wgt = R(as, ao);
      for (int k = 1; k < 4; k++) {
        unsigned cd = d[k], m = S(cd, 255 - wgt) + S(s[k], wgt);
        d[k] = uint8_t(m + S(t, cd > m ? cd - m : 0));
      }
      d[0] = uint8_t(ao);
    }
  }
}

template<int M> void RunMode(const JOB& j, unsigned mode) {
  switch (mode) {
    case MixOver: Blend<M, MixOver>(j); break;
    case MixUnder: Blend<M, MixUnder>(j); break;
    case MixInside: Blend<M, MixInside>(j); break;
    case MixOutside: Blend<M, MixOutside>(j); break;
    case MixIntersect: Blend<M, MixIntersect>(j); break;
    case MixReplace: Blend<M, MixReplace>(j); break;
    case MixAdd: Blend<M, MixAdd>(j); break;
    case MixSubtract: Blend<M, MixSubtract>(j); break;
    case MixDivide: Blend<M, MixDivide>(j); break;
    case MixContrast: Blend<M, MixContrast>(j); break;
    case MixConverge: Blend<M, MixConverge>(j); break;
    case MixDiverge: Blend<M, MixDiverge>(j); break;
    case MixSupplement: Blend<M, MixSupplement>(j); break;
    case MixReveal: Blend<M, MixReveal>(j); break;
    case MixClip: Blend<M, MixClip>(j); break;
    case MixErase: Blend<M, MixErase>(j); break;
    default: break;
  }
}

void Run(const JOB& j, int model, unsigned mode) {
  switch (model) {
    case Indexed1: RunMode<Indexed1>(j, mode); break;
    case Indexed4: RunMode<Indexed4>(j, mode); break;
    case Indexed8: RunMode<Indexed8>(j, mode); break;
    case Grayscale: RunMode<Grayscale>(j, mode); break;
    case Alphacity: RunMode<Alphacity>(j, mode); break;
    case RgbColor: RunMode<RgbColor>(j, mode); break;
    case FullTint: RunMode<FullTint>(j, mode); break;
    default: break;
  }
}

void CopyAll(const JOB& j, int model) {
  switch (model) {
    case Indexed1: Copy<Indexed1>(j); break;
    case Indexed4: Copy<Indexed4>(j); break;
    case Indexed8: Copy<Indexed8>(j); break;
    case Grayscale: Copy<Grayscale>(j); break;
    case Alphacity: Copy<Alphacity>(j); break;
    case RgbColor: Copy<RgbColor>(j); break;
    case FullTint: Copy<FullTint>(j); break;
    default: break;
  }
}

}  // namespace

void LimitMergeKernels(int level) { KernelLimit.store(level, std::memory_order_relaxed); }

int MergeRaster(PXMP& src, int sx, int sy, PXMP& dst, int dx, int dy, int w, int h, unsigned mode,
                unsigned opacity, unsigned) {
  if (!src.IsValid()) return 0;
  if (mode != MixOver && src.depth < 8 && !src.ConvertModel(Indexed8)) return 0;
  if (!dst.IsValid()) return 0;
  if (dst.model != FullTint && !dst.ConvertModel(FullTint)) return 0;
  if (src.completion) {
    long rows = h == int(0x80000000u) ? src.height : h;
    long done = long(src.completion) - sy;
    if (rows > done) h = int(done < -0x7FFFFFFFL ? -0x7FFFFFFFL : done);
  }
  if (!dst.ClipArea(src, sx, sy, dx, dy, w, h)) return 1;
  bool whole = w == dst.width && h == dst.height;
  unsigned op = opacity & 255;
  int model = src.model;

  // The job (with its 1 KB palette) lives on the heap: image code runs on
  // worker threads with modest stacks.
  JOB* j = new JOB;
  if (!j) return 0;
  std::memset(j->palette, 0, sizeof j->palette);
  if (IsIndexed(model) && src.palette) {
    long n = src.colours < src.paletteSize / 4 ? src.colours : src.paletteSize / 4;
    if (n > 256) n = 256;
    for (long i = 0; i < n; i++) {
      j->palette[i] = src.palette[i];
      if (op != 255) j->palette[i].alpha = uint8_t(S(src.palette[i].alpha, op));
    }
  } else if (model == Alphacity) {
    j->palette[0].SetColor(int(src.matte >> 16) & 255, int(src.matte >> 8) & 255, int(src.matte) & 255);
  }
  j->sx = sx;
  j->sstride = src.stride;
  j->srow = src.Row(sy);
  if (!IsIndexed(model)) j->srow += long(sx) * (src.depth >> 3);
  j->dstride = dst.stride;
  j->drow = dst.Row(dy) + long(dx) * 4;
  j->w = w;
  j->h = h;
  j->opacity = op;

  switch (mode) {
    case MixOver:
      if (op == 255 && src.opaque) {
        CopyAll(*j, model);
        if (whole) dst.opaque = 1;
      } else if (src.state & 32) {
        if (model == FullTint) BlendLight(*j);
      } else if (op && model == FullTint) {
        OverFullTint(*j);
      } else if (op) {
        Run(*j, model, mode);
      }
      break;
    case MixUnder:
      if (op) Run(*j, model, mode);
      if (op == 255 && src.opaque && whole) dst.opaque = 1;
      break;
    case MixInside:
      if (op == 255 && src.opaque && dst.opaque)
        CopyAll(*j, model);
      else if (op)
        Run(*j, model, mode);
      break;
    case MixOutside:
      if (op) {
        Run(*j, model, mode);
        dst.opaque = 0;
      }
      break;
    case MixReplace:
      if (op == 255) {
        CopyAll(*j, model);
        if (!src.opaque)
          dst.opaque = 0;
        else if (whole)
          dst.opaque = 1;
      } else {
        Run(*j, model, mode);
        dst.opaque = 0;
      }
      break;
    case MixIntersect:
    case MixClip:
    case MixErase:
      Run(*j, model, mode);
      dst.opaque = 0;
      break;
    default:
      if (mode < MixModeCount) Run(*j, model, mode);
      break;
  }
  dst.state |= StateCopied;
  delete j;
  return 1;
}
