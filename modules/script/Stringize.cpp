// Conversion between doubles and decimal text, correctly rounded both ways:
// the shortest digits that read back as the same double, digits for a
// fixed count of significant or fractional digits, and text to the nearest
// double (ties to even). Exact arithmetic on big integers decides every
// case the fast paths cannot.
#include "Script.h"

#include <cmath>
#include <cstring>

namespace {

// ---- big integers ------------------------------------------------------------

// Enough for the largest product any conversion makes: 800 significant
// digits times 5^1130, or 2^1076 times 10^340, with room to spare.
constexpr int kBigWords = 160;

struct BIG {
  int n = 0;  // words in use; 0 is the value zero
  uint32_t w[kBigWords];
};

void Trim(BIG& a) {
  while (a.n > 0 && a.w[a.n - 1] == 0) a.n--;
}

void SetU64(BIG& a, uint64_t v) {
  a.w[0] = uint32_t(v);
  a.w[1] = uint32_t(v >> 32);
  a.n = 2;
  Trim(a);
}

bool IsZero(const BIG& a) { return a.n == 0; }

void MulSmall(BIG& a, uint32_t m, uint32_t add = 0) {
  uint64_t carry = add;
  for (int i = 0; i < a.n; i++) {
    uint64_t p = uint64_t(a.w[i]) * m + carry;
    a.w[i] = uint32_t(p);
    carry = p >> 32;
  }
  if (carry && a.n < kBigWords) a.w[a.n++] = uint32_t(carry);
}

void MulPow5(BIG& a, int e) {
  static const uint32_t kPow5[14] = {1,       5,        25,        125,        625,        3125,      15625,
                                     78125,   390625,   1953125,   9765625,    48828125,   244140625, 1220703125};
  while (e >= 13) {
    MulSmall(a, kPow5[13]);
    e -= 13;
  }
  if (e > 0) MulSmall(a, kPow5[e]);
}

void ShiftLeft(BIG& a, int bits) {
  if (IsZero(a) || bits <= 0) return;
  int words = bits / 32, rest = bits % 32;
  if (rest) {
    uint32_t carry = 0;
    for (int i = 0; i < a.n; i++) {
      uint32_t v = a.w[i];
      a.w[i] = (v << rest) | carry;
      carry = v >> (32 - rest);
    }
    if (carry) a.w[a.n++] = carry;
  }
  if (words) {
    for (int i = a.n - 1; i >= 0; i--) a.w[i + words] = a.w[i];
    for (int i = 0; i < words; i++) a.w[i] = 0;
    a.n += words;
  }
}

void MulPow10(BIG& a, int e) {
  MulPow5(a, e);
  ShiftLeft(a, e);
}

int Compare(const BIG& a, const BIG& b) {
  if (a.n != b.n) return a.n < b.n ? -1 : 1;
  for (int i = a.n - 1; i >= 0; i--)
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
  return 0;
}

// Compares a + b with c.
int CompareSum(const BIG& a, const BIG& b, const BIG& c) {
  BIG sum;
  int n = a.n > b.n ? a.n : b.n;
  uint64_t carry = 0;
  for (int i = 0; i < n; i++) {
    uint64_t s = uint64_t(i < a.n ? a.w[i] : 0) + (i < b.n ? b.w[i] : 0) + carry;
    sum.w[i] = uint32_t(s);
    carry = s >> 32;
  }
  sum.n = n;
  if (carry) sum.w[sum.n++] = uint32_t(carry);
  return Compare(sum, c);
}

// a -= b, for a >= b.
void Sub(BIG& a, const BIG& b) {
  int64_t borrow = 0;
  for (int i = 0; i < a.n; i++) {
    int64_t d = int64_t(a.w[i]) - (i < b.n ? b.w[i] : 0) - borrow;
    borrow = d < 0;
    a.w[i] = uint32_t(d + (borrow << 32));
  }
  Trim(a);
}

int BitLength(const BIG& a) {
  if (IsZero(a)) return 0;
  return (a.n - 1) * 32 + (32 - __builtin_clz(a.w[a.n - 1]));
}

// The 64 bits below and including the top bit, and whether any bit under
// them is set.
uint64_t Top64(const BIG& a, bool* sticky) {
  int length = BitLength(a);
  if (length <= 64) {
    *sticky = false;
    uint64_t v = 0;
    for (int i = a.n - 1; i >= 0; i--) v = (v << 32) | a.w[i];
    return v << (64 - length);
  }
  int shift = length - 64;
  int word = shift / 32, bit = shift % 32;
  unsigned __int128 v = 0;
  for (int i = a.n - 1; i >= word; i--) v = (v << 32) | a.w[i];
  uint64_t top = uint64_t(v >> bit);
  bool below = bit && (a.w[word] & ((1u << bit) - 1));
  for (int i = 0; i < word && !below; i++) below = a.w[i] != 0;
  *sticky = below;
  return top;
}

// out = a * q.
void MulU64(BIG& out, const BIG& a, uint64_t q) {
  uint32_t lo = uint32_t(q), hi = uint32_t(q >> 32);
  out.n = a.n + 2;
  for (int i = 0; i < out.n; i++) out.w[i] = 0;
  for (int pass = 0; pass < 2; pass++) {
    uint32_t m = pass ? hi : lo;
    uint64_t carry = 0;
    for (int i = 0; i < a.n; i++) {
      uint64_t p = uint64_t(a.w[i]) * m + out.w[i + pass] + carry;
      out.w[i + pass] = uint32_t(p);
      carry = p >> 32;
    }
    for (int i = a.n + pass; carry; i++) {
      uint64_t p = uint64_t(out.w[i]) + carry;
      out.w[i] = uint32_t(p);
      carry = p >> 32;
    }
  }
  Trim(out);
}

// The quotient digit of r / s when it is below 10; r becomes the remainder.
int QuotientDigit(BIG& r, const BIG& s) {
  int d = 0;
  while (Compare(r, s) >= 0) {
    Sub(r, s);
    d++;
  }
  return d;
}

// ---- doubles -------------------------------------------------------------------

constexpr uint64_t kHidden = uint64_t(1) << 52;
constexpr uint64_t kFraction = kHidden - 1;

uint64_t BitsOf(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return bits;
}

double FromBits(uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

// q * 2^exp2, plus a little more when sticky, rounded to the nearest double
// (ties to even), subnormals and overflow included.
double MakeDouble(uint64_t q, int exp2, bool sticky) {
  if (!q) return 0;
  int length = 64 - __builtin_clzll(q);
  int top = exp2 + length - 1;  // the exponent of the leading bit
  if (top > 1023) return HUGE_VAL;
  int keep = top >= -1022 ? 53 : 53 - (-1022 - top);
  int shift = length - keep;
  uint64_t m;
  if (shift <= 0) {
    m = q << -shift;
  } else if (shift > 64) {
    return 0;
  } else {
    unsigned __int128 wide = q;
    m = uint64_t(wide >> shift);
    unsigned __int128 rest = wide & (((unsigned __int128)1 << shift) - 1);
    unsigned __int128 half = (unsigned __int128)1 << (shift - 1);
    if (rest > half || (rest == half && (sticky || (m & 1)))) m++;
  }
  return std::ldexp(double(m), exp2 + shift);
}

// floor(n / s) for a quotient below 2^64; n becomes the remainder.
uint64_t Divide(BIG& n, const BIG& s) {
  bool ignored;
  long double ratio = (long double)Top64(n, &ignored) / (long double)Top64(s, &ignored);
  ratio = std::ldexp(ratio, BitLength(n) - BitLength(s));
  uint64_t q = ratio >= 18446744073709551615.0L ? ~uint64_t(0) : ratio < 1 ? 0 : uint64_t(ratio);
  BIG product;
  MulU64(product, s, q);
  while (Compare(product, n) > 0) {
    Sub(product, s);
    q--;
  }
  Sub(n, product);
  while (Compare(n, s) >= 0) {
    Sub(n, s);
    q++;
  }
  return q;
}

// ---- cached powers of ten ----------------------------------------------------------

// f * 2^e with f normalized (top bit set).
struct DIYFP {
  uint64_t f;
  int e;
};

constexpr int kFirstPower = -350, kLastPower = 350;

// 10^k to the nearest 64-bit significand, for every k in range, computed
// once from exact big integers.
const DIYFP* Powers() {
  static const DIYFP* table = [] {
    static DIYFP powers[kLastPower - kFirstPower + 1];
    for (int k = kFirstPower; k <= kLastPower; k++) {
      BIG big;
      SetU64(big, 1);
      DIYFP& p = powers[k - kFirstPower];
      if (k >= 0) {
        MulPow10(big, k);
        int length = BitLength(big);
        if (length <= 64) {
          bool ignored;
          p = {Top64(big, &ignored), length - 64};
          continue;
        }
        // The top 64 bits, rounded by the bits below them.
        int shift = length - 64;
        bool sticky = false;
        for (int i = 0; i < (shift - 1) / 32 && !sticky; i++) sticky = big.w[i] != 0;
        int bit = shift - 1;
        if ((shift - 1) % 32) sticky = sticky || (big.w[bit / 32] & ((1u << (bit % 32)) - 1));
        bool round = big.w[bit / 32] >> (bit % 32) & 1;
        bool ignored;
        uint64_t f = Top64(big, &ignored);
        if (round && (sticky || (f & 1))) f++;
        p = f ? DIYFP{f, shift} : DIYFP{uint64_t(1) << 63, shift + 1};
      } else {
        BIG s;
        SetU64(s, 1);
        MulPow10(s, -k);
        int length = BitLength(s);
        ShiftLeft(big, length + 63);
        uint64_t f = Divide(big, s);  // in (2^63, 2^64): 10^k has no power of two alone
        MulSmall(big, 2);
        int c = Compare(big, s);
        if (c > 0 || (c == 0 && (f & 1))) f++;
        p = f ? DIYFP{f, -(length + 63)} : DIYFP{uint64_t(1) << 63, -(length + 62)};
      }
    }
    return powers;
  }();
  return table;
}

DIYFP Power(int k) { return Powers()[k - kFirstPower]; }

// The high 64 bits of the product, rounded.
DIYFP Multiply(DIYFP a, DIYFP b) {
  unsigned __int128 product = (unsigned __int128)a.f * b.f;
  uint64_t high = uint64_t(product >> 64) + (uint64_t(product) >> 63);
  return {high, a.e + b.e + 64};
}

// w * 10^q for at most 19 digits, when 64 bits of the product decide the
// rounding; false sends the caller to exact arithmetic.
bool FastDecimal(uint64_t w, int q, double* out) {
  if (!w || q < kFirstPower || q > kLastPower) return false;
  DIYFP p = Power(q);
  int zeros = __builtin_clzll(w);
  unsigned __int128 product = (unsigned __int128)(w << zeros) * p.f;
  uint64_t high = uint64_t(product >> 64);
  uint64_t low = uint64_t(product);
  int e = p.e - zeros + 64;
  if (!(high >> 63)) {
    high = (high << 1) | (low >> 63);
    e--;
  }
  // The power is within half a unit, truncation adds one, the shift doubles.
  constexpr uint64_t kError = 4;
  int top = e + 63;
  if (top < -1022 || top > 1023) return false;
  uint64_t rest = high & 0x7FF;
  if (rest + kError >= 0x400 && rest <= 0x400 + kError) return false;
  uint64_t mantissa = (high >> 11) + (rest > 0x400 ? 1 : 0);
  *out = std::ldexp(double(mantissa), e + 11);
  return true;
}

// ---- decimal text to double --------------------------------------------------------

// Halfway points between doubles have at most 767 significant digits: 800
// kept digits and a sticky last one decide every rounding.
constexpr int kKeptDigits = 800;

struct DECIMAL {
  char digits[kKeptDigits + 1];
  int count = 0;         // significant digits kept, no leading zeros
  int64_t exponent = 0;  // value = digits * 10^exponent
  bool negative = false;
};

const double kExactPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

double DecimalToDouble(const DECIMAL& d) {
  if (!d.count) return d.negative ? -0.0 : 0.0;
  double sign = d.negative ? -1 : 1;
  int64_t magnitude = d.count + d.exponent;  // value < 10^magnitude
  if (magnitude > 310) return sign * HUGE_VAL;
  if (magnitude < -324) return sign * 0.0;
  int e = int(d.exponent);
  if (d.count <= 19) {
    uint64_t v = 0;
    for (int i = 0; i < d.count; i++) v = v * 10 + uint64_t(d.digits[i] - '0');
    if (d.count <= 15 && e >= -22 && e <= 22) {
      double x = double(v);
      return sign * (e >= 0 ? x * kExactPowers[e] : x / kExactPowers[-e]);
    }
    double fast;
    if (FastDecimal(v, e, &fast)) return sign * fast;
  }
  BIG n;
  n.n = 0;
  for (int i = 0; i < d.count; i++) {
    if (IsZero(n)) {
      SetU64(n, uint64_t(d.digits[i] - '0'));
    } else {
      MulSmall(n, 10, uint32_t(d.digits[i] - '0'));
    }
  }
  if (e >= 0) {
    MulPow5(n, e);
    bool sticky;
    int length = BitLength(n);
    uint64_t top = Top64(n, &sticky);
    return sign * MakeDouble(top, e + length - 64, sticky);
  }
  BIG s;
  SetU64(s, 1);
  MulPow5(s, -e);
  int k = 63 + BitLength(s) - BitLength(n);
  if (k > 0)
    ShiftLeft(n, k);
  else
    ShiftLeft(s, -k);
  uint64_t q = Divide(n, s);
  return sign * MakeDouble(q, e - k, !IsZero(n));
}

template <typename CH>
bool IsDigit(CH c) {
  return c >= '0' && c <= '9';
}

template <typename CH>
int Lower(CH c) {
  return (c >= 'A' && c <= 'Z') ? int(c) + 32 : int(c);
}

template <typename CH>
bool MatchLower(const CH* at, const CH* end, const char* word) {
  for (; *word; word++, at++)
    if (at >= end || Lower(*at) != *word) return false;
  return true;
}

int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  c |= 0x20;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The number at the start of [text, end); *stop receives the position past
// it, or text when no number was accepted.
template <typename CH>
double ParseNumber(const CH* text, const CH* end, const CH** stop) {
  const CH* at = text;
  while (at < end && (*at == ' ' || (*at >= 9 && *at <= 13))) at++;
  bool negative = false;
  if (at < end && (*at == '+' || *at == '-')) negative = *at++ == '-';
  *stop = text;
  if (at >= end) return NAN;
  if (*at == 'I' && MatchLower(at + 1, end, "nf")) {
    at += 3;
    if (MatchLower(at, end, "inity")) at += 5;
    *stop = at;
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if ((*at == 'N' || *at == 'n') && MatchLower(at + 1, end, "an")) {
    at += 3;
    uint64_t bits = BitsOf(NAN) & ~(uint64_t(1) << 63);
    if (at < end && *at == '(') {
      const CH* group = at + 1;
      uint64_t payload = 0;
      bool any = false;
      while (group < end && (HexValue(int(*group)) >= 0 || (*group > 0 && *group <= ' '))) {
        if (HexValue(int(*group)) >= 0) payload = (payload << 4) | uint64_t(HexValue(int(*group))), any = true;
        group++;
      }
      if (group < end && *group == ')' && any) {
        at = group + 1;
        if (payload & kFraction) bits = (bits & ~kFraction) | (payload & kFraction);
      }
    }
    *stop = at;
    return FromBits(bits | (negative ? uint64_t(1) << 63 : 0));
  }
  DECIMAL d;
  d.negative = negative;
  bool digits = false, dropped = false;
  int64_t exponent = 0;
  auto take = [&](CH c, bool fraction) {
    digits = true;
    if (c == '0' && d.count == 0) {
      if (fraction) exponent--;
      return;
    }
    if (d.count < kKeptDigits) {
      d.digits[d.count++] = char(c);
      if (fraction) exponent--;
    } else {
      if (c != '0') dropped = true;
      if (!fraction) exponent++;
    }
  };
  while (at < end && IsDigit(*at)) take(*at++, false);
  if (at < end && *at == '.') {
    const CH* point = at++;
    while (at < end && IsDigit(*at)) take(*at++, true);
    if (!digits) at = point;
  }
  if (!digits) return NAN;
  if (at < end && (*at == 'e' || *at == 'E')) {
    const CH* mark = at++;
    bool minus = false;
    if (at < end && (*at == '+' || *at == '-')) minus = *at++ == '-';
    if (at < end && IsDigit(*at)) {
      int64_t value = 0;
      while (at < end && IsDigit(*at)) {
        if (value < 100000000) value = value * 10 + (*at - '0');
        at++;
      }
      exponent += minus ? -value : value;
    } else {
      at = mark;
    }
  }
  *stop = at;
  if (dropped) {
    // A digit beyond the kept ones: the value lies just above what is kept.
    d.digits[d.count++] = '1';
    exponent--;
  }
  d.exponent = exponent;
  return DecimalToDouble(d);
}

}  // namespace

// ---- the state -------------------------------------------------------------------

struct sxDtoa {
  char digits[1500];
  char* lastDigits;
};

// Digits any conversion is asked for are clamped to this.
constexpr int kMaxPrecision = 1100;

sxDtoa* fxNew_dtoa() { return (sxDtoa*)fxAllocateZeroed(sizeof(sxDtoa)); }

void fxDelete_dtoa(sxDtoa* dtoa) { fxFree(dtoa); }

double strtodbl(sxDtoa* dtoa, const char* text, const char** end) {
  const char* stop;
  double value = ParseNumber(text, text + std::strlen(text), &stop);
  if (end) *end = stop;
  return value;
}

// ---- digits of a double ------------------------------------------------------------

namespace {

// The decimal exponent k with v < 10^k, estimated from the binary exponent
// of the leading bit; it is never too large and at most one too small.
int EstimateExponent(int top) { return int(std::ceil(top * 0.30102999566398114 - 1e-10)); }

// Moves the last digit down while that brings the digits closer to the
// value, then answers whether the digits are surely the closest shortest
// ones: every distance here is known only to within a unit.
bool RoundWeed(char* out, int length, uint64_t distanceHigh, uint64_t unsafe, uint64_t rest, uint64_t tenKappa,
               uint64_t unit) {
  uint64_t smallDistance = distanceHigh - unit;
  uint64_t bigDistance = distanceHigh + unit;
  while (rest < smallDistance && unsafe - rest >= tenKappa &&
         (rest + tenKappa < smallDistance || smallDistance - rest >= rest + tenKappa - smallDistance)) {
    out[length - 1]--;
    rest += tenKappa;
  }
  if (rest < bigDistance && unsafe - rest >= tenKappa &&
      (rest + tenKappa < bigDistance || bigDistance - rest > rest + tenKappa - bigDistance))
    return false;
  return 2 * unit <= rest && rest <= unsafe - 4 * unit;
}

// The shortest digits in 64-bit arithmetic with cached powers of ten; 0
// when the margins of error leave the answer open.
int ShortestFast(uint64_t f, int e, bool unequal, char* out, int* exponent) {
  int zeros = __builtin_clzll(f);
  DIYFP w{f << zeros, e - zeros};
  DIYFP plus{((f << 1) + 1) << (zeros - 1), e - zeros};
  DIYFP minus = unequal ? DIYFP{((f << 2) - 1), e - 2} : DIYFP{(f << 1) - 1, e - 1};
  minus.f <<= minus.e - plus.e;
  minus.e = plus.e;
  // A power that brings the products' exponent into [-60, -32].
  int k = int(std::ceil((-60 - (w.e + 64)) * 0.30102999566398114));
  for (;;) {
    if (k < kFirstPower || k > kLastPower) return 0;
    int scaled = w.e + Power(k).e + 64;
    if (scaled < -60) {
      k++;
    } else if (scaled > -32) {
      k--;
    } else {
      break;
    }
  }
  DIYFP c = Power(k);
  DIYFP scaledW = Multiply(w, c), high = Multiply(plus, c), low = Multiply(minus, c);
  uint64_t unit = 1;
  uint64_t tooLow = low.f - unit, tooHigh = high.f + unit;
  uint64_t unsafe = tooHigh - tooLow;
  int shift = -scaledW.e;
  uint64_t one = uint64_t(1) << shift;
  uint32_t integral = uint32_t(tooHigh >> shift);
  uint64_t fraction = tooHigh & (one - 1);
  uint32_t divisor = 1;
  int kappa = 1;
  while (divisor <= integral / 10) divisor *= 10, kappa++;
  int length = 0;
  while (kappa > 0) {
    out[length++] = char('0' + integral / divisor);
    integral %= divisor;
    kappa--;
    uint64_t rest = (uint64_t(integral) << shift) + fraction;
    if (rest < unsafe) {
      *exponent = length + kappa - k;
      out[length] = 0;
      return RoundWeed(out, length, tooHigh - scaledW.f, unsafe, rest, uint64_t(divisor) << shift, unit) ? length : 0;
    }
    divisor /= 10;
  }
  for (;;) {
    fraction *= 10;
    unit *= 10;
    unsafe *= 10;
    out[length++] = char('0' + (fraction >> shift));
    fraction &= one - 1;
    kappa--;
    if (fraction < unsafe) {
      *exponent = length + kappa - k;
      out[length] = 0;
      return RoundWeed(out, length, (tooHigh - scaledW.f) * unit, unsafe, fraction, one, unit) ? length : 0;
    }
    if (length > 17) return 0;
  }
}

int Shortest(uint64_t f, int e, bool unequal, char* out, int* exponent) {
  BIG r, s, mp, mm;
  bool even = !(f & 1);
  if (e >= 0) {
    SetU64(r, f);
    ShiftLeft(r, e + (unequal ? 2 : 1));
    SetU64(s, unequal ? 4 : 2);
    SetU64(mp, 1);
    ShiftLeft(mp, e + (unequal ? 1 : 0));
    SetU64(mm, 1);
    ShiftLeft(mm, e);
  } else {
    SetU64(r, f << (unequal ? 2 : 1));
    SetU64(s, 1);
    ShiftLeft(s, (unequal ? 2 : 1) - e);
    SetU64(mp, unequal ? 2 : 1);
    SetU64(mm, 1);
  }
  int k = EstimateExponent(e + 63 - __builtin_clzll(f));
  if (k >= 0) {
    MulPow10(s, k);
  } else {
    MulPow10(r, -k);
    MulPow10(mp, -k);
    MulPow10(mm, -k);
  }
  int high = CompareSum(r, mp, s);
  if (even ? high >= 0 : high > 0) {
    MulSmall(s, 10);
    k++;
  }
  *exponent = k;
  int n = 0;
  for (;;) {
    MulSmall(r, 10);
    MulSmall(mp, 10);
    MulSmall(mm, 10);
    int d = QuotientDigit(r, s);
    int low = Compare(r, mm);
    int up = CompareSum(r, mp, s);
    bool tc1 = even ? low <= 0 : low < 0;
    bool tc2 = even ? up >= 0 : up > 0;
    if (!tc1 && !tc2) {
      out[n++] = char('0' + d);
      continue;
    }
    if (tc1 && tc2) {
      BIG twice = r;
      MulSmall(twice, 2);
      int c = Compare(twice, s);
      if (c > 0 || (c == 0 && (d & 1))) d++;
    } else if (tc2) {
      d++;
    }
    out[n++] = char('0' + d);
    break;
  }
  out[n] = 0;
  return n;
}

// count digits of f * 2^e from the leading one (mode 2), or down to the
// position 10^-fraction (mode 3), rounded half away from zero.
int Fixed(uint64_t f, int e, int mode, int count, char* out, int* exponent) {
  BIG r, s;
  SetU64(r, f);
  SetU64(s, 1);
  if (e >= 0)
    ShiftLeft(r, e);
  else
    ShiftLeft(s, -e);
  int k = EstimateExponent(e + 63 - __builtin_clzll(f));
  if (k >= 0)
    MulPow10(s, k);
  else
    MulPow10(r, -k);
  if (Compare(r, s) >= 0) {
    MulSmall(s, 10);
    k++;
  }
  int n = mode == 3 ? k + count : count;
  *exponent = k;
  if (n < 0) {
    // Below half the last place: nothing is kept.
    out[0] = 0;
    *exponent = 0;
    return 0;
  }
  for (int i = 0; i < n; i++) {
    MulSmall(r, 10);
    out[i] = char('0' + QuotientDigit(r, s));
  }
  MulSmall(r, 2);
  if (Compare(r, s) >= 0) {
    int i = n - 1;
    while (i >= 0 && out[i] == '9') out[i--] = '0';
    if (i >= 0) {
      out[i]++;
    } else {
      // All nines, or nothing kept: the value rounds up to the next power.
      out[0] = '1';
      n = 1;
      *exponent = ++k;
    }
  } else if (n == 0) {
    *exponent = 0;
  }
  while (n > 0 && out[n - 1] == '0') n--;
  out[n] = 0;
  return n;
}

}  // namespace

char* _dtoa(sxDtoa* dtoa, double value, int mode, int ndigits, int* exponent, int* sign, char** end) {
  char* out = dtoa->digits;
  dtoa->lastDigits = nullptr;
  uint64_t bits = BitsOf(value);
  *sign = int(bits >> 63);
  int biased = int((bits >> 52) & 0x7FF);
  uint64_t fraction = bits & kFraction;
  int n;
  if (biased == 0x7FF) {
    std::strcpy(out, fraction ? "NaN" : "Infinity");
    *exponent = 9999;
    n = int(std::strlen(out));
  } else if (!biased && !fraction) {
    std::strcpy(out, "0");
    *exponent = 1;
    n = 1;
  } else {
    uint64_t f = biased ? fraction | kHidden : fraction;
    int e = (biased ? biased : 1) - 1075;
    if (ndigits < 0) ndigits = 0;
    if (ndigits > kMaxPrecision) ndigits = kMaxPrecision;
    if (mode == 2 || mode == 3) {
      n = Fixed(f, e, mode, mode == 2 && ndigits == 0 ? 1 : ndigits, out, exponent);
      if (n == 0 && mode == 2) {
        out[0] = '0', out[1] = 0, n = 1;
      }
    } else {
      n = ShortestFast(f, e, fraction == 0 && biased > 1, out, exponent);
      if (!n) n = Shortest(f, e, fraction == 0 && biased > 1, out, exponent);
    }
  }
  dtoa->lastDigits = out;
  if (end) *end = out + n;
  return out;
}

// ---- number to text ------------------------------------------------------------------

namespace {

struct WRITER {
  sxUnit* at;
  void Put(char c) { *at++ = sxUnit(c); }
  void Repeat(char c, int64_t n) {
    for (int64_t i = 0; i < n; i++) *at++ = sxUnit(c);
  }
  void Text(const char* text, int64_t n) {
    for (int64_t i = 0; i < n; i++) *at++ = sxUnit(text[i]);
  }
};

}  // namespace

sxUnit* fxNumberToString(sxDtoa* dtoa, double value, sxUnit* buffer, int32_t size, char mode, int32_t precision) {
  if (size <= 0) return buffer;
  if (precision < 0) precision = 0;
  if (precision > kMaxPrecision) precision = kMaxPrecision;
  int dtoaMode = 0, digits = 0;
  if (mode == 'e') {
    dtoaMode = 2, digits = precision + 1;
  } else if (mode == 'f') {
    dtoaMode = 3, digits = precision;
  } else if (mode == 'g' && precision > 0) {
    dtoaMode = 2, digits = precision;
  } else {
    mode = 0;
  }
  int e, sign;
  char* end;
  const char* text = _dtoa(dtoa, value, dtoaMode, digits, &e, &sign, &end);
  int64_t k = end - text;
  bool negative = sign && value != 0 && !std::isnan(value);

  // Lay the text out twice: first to count, then to write.
  int64_t length = negative ? 1 : 0;
  bool exponential = false;
  int64_t fraction = 0;  // fraction digits written
  if (e == 9999) {
    length += k;
  } else {
    exponential = mode == 'e' || (mode == 'g' && (e < -5 || e > precision)) || (mode == 0 && (e < -5 || e > 21));
    if (exponential) {
      int64_t wanted = mode == 'e' ? precision : mode == 'g' ? precision - 1 : 0;
      fraction = k - 1 > wanted ? k - 1 : wanted;
      length += 1 + (fraction ? fraction + 1 : 0) + 5;
    } else {
      int64_t integer = e > 0 ? e : 1;
      int64_t after = (e < 0 ? -e : 0) + (k > e ? k - (e > 0 ? e : 0) : 0);
      int64_t wanted = mode == 'f' ? precision : mode == 'g' ? precision - e : 0;
      fraction = after > wanted ? after : wanted;
      length += integer + (fraction ? fraction + 1 : 0);
    }
  }
  if (length + 1 > size) {
    buffer[0] = 0;
    return buffer;
  }
  WRITER out{buffer};
  if (negative) out.Put('-');
  if (e == 9999) {
    out.Text(text, k);
  } else if (exponential) {
    out.Put(text[0]);
    if (fraction) {
      out.Put('.');
      out.Text(text + 1, k - 1);
      out.Repeat('0', fraction - (k - 1));
    }
    out.Put('e');
    out.Put(e - 1 < 0 ? '-' : '+');
    char exponentText[8];
    int n = 0;
    for (int v = e - 1 < 0 ? 1 - e : e - 1; n == 0 || v; v /= 10) exponentText[n++] = char('0' + v % 10);
    while (n) out.Put(exponentText[--n]);
  } else {
    if (e > 0) {
      int64_t from = k < e ? k : e;
      out.Text(text, from);
      out.Repeat('0', e - from);
    } else {
      out.Put('0');
    }
    if (fraction) {
      out.Put('.');
      int64_t zeros = e < 0 ? -e : 0;
      int64_t rest = k > e ? k - (e > 0 ? e : 0) : 0;
      out.Repeat('0', zeros);
      out.Text(text + (e > 0 ? e : 0), rest);
      out.Repeat('0', fraction - zeros - rest);
    }
  }
  *out.at = 0;
  return buffer;
}

sxUnit* fxIntegerToString(int32_t value, sxUnit* buffer, int32_t size) {
  if (size <= 0) return buffer;
  if (size < 15) {
    buffer[0] = 0;
    return buffer;
  }
  sxUnit* at = buffer;
  uint32_t magnitude = uint32_t(value);
  if (value < 0) {
    *at++ = u'-';
    magnitude = 0u - magnitude;
  }
  sxUnit* first = at;
  do {
    *at++ = sxUnit(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  *at = 0;
  for (sxUnit* last = at - 1; first < last; first++, last--) {
    sxUnit t = *first;
    *first = *last;
    *last = t;
  }
  return buffer;
}

// ---- text to number ------------------------------------------------------------------

namespace {

// Within the first 63 units after the leading space, a unit past 8 bits
// makes the text no number.
constexpr int32_t kWindow = 63;

}  // namespace

double fxStringToNumber(sxDtoa* dtoa, const sxUnit* text, int32_t length, int whole) {
  double empty = whole ? 0.0 : NAN;
  if (!text || length <= 0) return empty;
  int32_t limit = 0;
  while (limit < length && text[limit]) limit++;
  const sxUnit* at = text;
  const sxUnit* end = text + limit;
  while (at < end && fxIsSpace(*at)) at++;
  if (at == end) return empty;
  for (int32_t i = 0; i < kWindow && at + i < end; i++)
    if (at[i] > 254) return NAN;
  if (whole && at + 1 < end && at[0] == u'0') {
    int base = 0;
    switch (at[1] | 0x20) {
      case 'b': base = 2; break;
      case 'o': base = 8; break;
      case 'x': base = 16; break;
    }
    if (base) {
      double value = 0;
      at += 2;
      for (; at < end; at++) {
        int digit = *at < 128 ? HexValue(int(*at)) : -1;
        if (digit < 0 || digit >= base) break;
        value = value * base + digit;
      }
      while (at < end && fxIsSpace(*at)) at++;
      return at == end ? value : NAN;
    }
  }
  const sxUnit* stop;
  double value = ParseNumber(at, end, &stop);
  if (stop == at) return NAN;
  if (!whole) return value;
  while (stop < end && fxIsSpace(*stop)) stop++;
  return stop == end ? value : NAN;
}
