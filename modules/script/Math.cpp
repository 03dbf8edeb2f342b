// The Math object: its functions over the C library's, its constants and the
// one process-wide generator behind random. Results that are whole 32-bit
// values come back as integer cells where the rounding functions make them.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "Objects.h"

// Installs the Math object on the global and answers its calls. A native function reads its
// arguments through Number or fxToInteger, computes in C doubles or 32-bit integers, and writes
// its answer into the frame's result cell. Unary and Rounding are templates that give most
// one-argument functions their shared body, while Extreme serves max and min. fxBuildMath walks
// the builder table to create the function properties, then adds the constants and the tag, and
// seeds the generator that fx_Math_random draws from.
static_assert(RAND_MAX == 2147483647, "random divides by the C library's RAND_MAX of 2^31 - 1");

namespace {

// Property keys as numbers. The builders pass no name text for the functions and constants, so the
// number alone decides which key each one is stored under.
enum : uint16_t {
  kIDE = 64,
  kIDLN10 = 111,
  kIDLN2 = 112,
  kIDLOG10E = 114,
  kIDLOG2E = 115,
  kIDMath = 124,
  kIDPI = 153,
  kIDSQRT1_2 = 186,
  kIDSQRT2 = 187,
  kIDAbs = 231,
  kIDAcos = 233,
  kIDAcosh = 234,
  kIDAsin = 269,
  kIDAsinh = 270,
  kIDAtan = 274,
  kIDAtan2 = 275,
  kIDAtanh = 276,
  kIDCbrt = 335,
  kIDCeil = 336,
  kIDClz32 = 369,
  kIDCos = 405,
  kIDCosh = 406,
  kIDExp = 517,
  kIDExpm1 = 519,
  kIDFloor = 537,
  kIDFround = 563,
  kIDHypot = 663,
  kIDImul = 670,
  kIDLog = 762,
  kIDLog1p = 763,
  kIDLog10 = 764,
  kIDLog2 = 765,
  kIDMax = 773,
  kIDMin = 784,
  kIDPow = 900,
  kIDRandom = 923,
  kIDRound = 991,
  kIDSign = 1079,
  kIDSin = 1082,
  kIDSinh = 1083,
  kIDSqrt = 1095,
  kIDTan = 1134,
  kIDTanh = 1135,
  kIDTrunc = 1195,
};

// Both the value random rejects and its divisor, which is why RAND_MAX is asserted to equal it:
// with a larger RAND_MAX, quotients above 1 could appear.
constexpr int32_t kRandomTop = 2147483647;

sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }

// Argument i as a number; NaN when missing.
double Number(sxMachine* the, int32_t i) { return i < fxArgCount(the) ? fxToNumber(the, fxArg(the, i)) : NAN; }

// The result cell becomes an integer cell when the number is a whole 32-bit
// value; -0 becomes 0 on the way.
void ToInteger(sxMachine* the, double value) {
  // The range is tested before the cast because converting an out-of-range double to int32_t is
  // undefined. NaN fails both comparisons and stays a number. So 3.0 becomes the integer 3, while
  // 2147483648.0 and 2.5 go to fxNumber.
  if (value >= -2147483648.0 && value <= 2147483647.0 && double(int32_t(value)) == value)
    fxInteger(the, Result(the), int32_t(value));
  else
    fxNumber(the, Result(the), value);
}

// One-argument functions of the C library.
template <double (*F)(double)>
void Unary(sxMachine* the) {
  // A missing argument arrives as NaN, which the library functions pass through, so no argument
  // count check is needed here.
  fxNumber(the, Result(the), F(Number(the, 0)));
}

// An integer argument comes back unchanged, else the rounding and the
// integer conversion.
template <double (*F)(double)>
void Rounding(sxMachine* the) {
  // The kind is read before any conversion, so an integer cell skips both the trip through double
  // and the call of F.
  if (fxArgCount(the) > 0 && fxArg(the, 0)->kind == SX_INTEGER_KIND) {
    fxInteger(the, Result(the), fxArg(the, 0)->value.integer);
    return;
  }
  ToInteger(the, F(Number(the, 0)));
}

// Plain wrappers, since the library's functions are overloaded for several floating types and a
// template argument needs one function of exactly this signature.
double Fabs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Acosh(double x) { return std::acosh(x); }
double Asin(double x) { return std::asin(x); }
double Asinh(double x) { return std::asinh(x); }
double Atan(double x) { return std::atan(x); }
double Atanh(double x) { return std::atanh(x); }
double Cbrt(double x) { return std::cbrt(x); }
double Ceil(double x) { return std::ceil(x); }
double Cos(double x) { return std::cos(x); }
double Cosh(double x) { return std::cosh(x); }
double Exp(double x) { return std::exp(x); }
double Expm1(double x) { return std::expm1(x); }
double Floor(double x) { return std::floor(x); }
double Log(double x) { return std::log(x); }
double Log1p(double x) { return std::log1p(x); }
double Log10(double x) { return std::log10(x); }
double Log2(double x) { return std::log2(x); }
double Sin(double x) { return std::sin(x); }
double Sinh(double x) { return std::sinh(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Tan(double x) { return std::tan(x); }
double Tanh(double x) { return std::tanh(x); }
// The round trip through float drops the extra precision: 0.1 comes back as 0.10000000149011612.
double Fround(double x) { return double(float(x)); }

// The nearest integer, ties going up: floor(x + 0.5) would round
// 0.49999999999999994 to 1, so the tie is decided on the fraction.
double Round(double x) {
  // Infinities leave early, as the subtraction below would be infinity minus infinity; NaN is
  // handed back as it is.
  if (!std::isfinite(x)) return x;
  double down = std::floor(x);
  // The fraction is measured up from the floor, so ties rise for negatives too: -2.5 has floor -3
  // and fraction 0.5, giving -2, while -2.6 has fraction 0.4 and gives -3.
  return x - down >= 0.5 ? down + 1 : down;
}

}  // namespace

void fx_Math_abs(sxMachine* the) { Unary<Fabs>(the); }
void fx_Math_acos(sxMachine* the) { Unary<Acos>(the); }
void fx_Math_acosh(sxMachine* the) { Unary<Acosh>(the); }
void fx_Math_asin(sxMachine* the) { Unary<Asin>(the); }
void fx_Math_asinh(sxMachine* the) { Unary<Asinh>(the); }
void fx_Math_atan(sxMachine* the) { Unary<Atan>(the); }
void fx_Math_atanh(sxMachine* the) { Unary<Atanh>(the); }

void fx_Math_atan2(sxMachine* the) {
  // With fewer than two arguments the answer is NaN at once, and an argument that was given is not
  // converted.
  if (fxArgCount(the) < 2) {
    fxNumber(the, Result(the), NAN);
    return;
  }
  // Separate statements fix the order of conversion, first argument first; C++ leaves the order
  // open inside a single call's argument list.
  double y = Number(the, 0);
  double x = Number(the, 1);
  fxNumber(the, Result(the), std::atan2(y, x));
}

void fx_Math_cbrt(sxMachine* the) { Unary<Cbrt>(the); }
void fx_Math_ceil(sxMachine* the) { Rounding<Ceil>(the); }

void fx_Math_clz32(sxMachine* the) {
  uint32_t x = fxArgCount(the) > 0 ? uint32_t(fxToInteger(the, fxArg(the, 0))) : 0;
  // __builtin_clz is undefined for 0, so zero is answered apart with 32. An argument of 1 gives
  // 31, and -1, all bits set as unsigned, gives 0.
  fxInteger(the, Result(the), x ? __builtin_clz(x) : 32);
}

void fx_Math_cos(sxMachine* the) { Unary<Cos>(the); }
void fx_Math_cosh(sxMachine* the) { Unary<Cosh>(the); }
void fx_Math_exp(sxMachine* the) { Unary<Exp>(the); }
void fx_Math_expm1(sxMachine* the) { Unary<Expm1>(the); }
void fx_Math_floor(sxMachine* the) { Rounding<Floor>(the); }
void fx_Math_fround(sxMachine* the) { Unary<Fround>(the); }

void fx_Math_hypot(sxMachine* the) {
  int32_t count = fxArgCount(the);
  // Exactly two arguments go to the library's hypot; other counts sum the squares. No argument
  // gives 0, and 2, 3, 6 give the root of 4 + 9 + 36, which is 7.
  if (count == 2) {
    double x = Number(the, 0);
    double y = Number(the, 1);
    fxNumber(the, Result(the), std::hypot(x, y));
    return;
  }
  double sum = 0;
  for (int32_t i = 0; i < count; i++) {
    double x = Number(the, i);
    sum += x * x;
  }
  fxNumber(the, Result(the), std::sqrt(sum));
}

void fx_Math_imul(sxMachine* the) {
  uint32_t a = fxArgCount(the) > 0 ? uint32_t(fxToInteger(the, fxArg(the, 0))) : 0;
  uint32_t b = fxArgCount(the) > 1 ? uint32_t(fxToInteger(the, fxArg(the, 1))) : 0;
  // The product is taken unsigned, where overflow wraps modulo 2^32 instead of being undefined,
  // and the low 32 bits are then read as signed: 4294967295 times 5 leaves -5.
  fxInteger(the, Result(the), int32_t(a * b));
}

void fx_Math_log(sxMachine* the) { Unary<Log>(the); }
void fx_Math_log1p(sxMachine* the) { Unary<Log1p>(the); }
void fx_Math_log10(sxMachine* the) { Unary<Log10>(the); }
void fx_Math_log2(sxMachine* the) { Unary<Log2>(the); }

namespace {

// A NaN ends the scan at once: later arguments are not converted.
void Extreme(sxMachine* the, double start, bool greater) {
  // The start value is the answer when there are no arguments, so max gives -Infinity and min
  // gives Infinity.
  double result = start;
  for (int32_t i = 0, count = fxArgCount(the); i < count; i++) {
    double x = Number(the, i);
    if (std::isnan(x)) {
      result = x;
      break;
    }
    if (greater ? x > result : x < result) result = x;
  }
  fxNumber(the, Result(the), result);
}

}  // namespace

void fx_Math_max(sxMachine* the) { Extreme(the, -INFINITY, true); }
void fx_Math_min(sxMachine* the) { Extreme(the, INFINITY, false); }

void fx_Math_pow(sxMachine* the) {
  if (fxArgCount(the) < 2) {
    fxNumber(the, Result(the), NAN);
    return;
  }
  double x = Number(the, 0);
  double y = Number(the, 1);
  // C's pow answers 1 for a base of 1 with a NaN exponent and for a base of 1 or -1 with an
  // infinite one. The script language wants NaN in these cases, so they are caught first.
  if (std::isnan(y) || (std::fabs(x) == 1 && std::isinf(y)))
    fxNumber(the, Result(the), NAN);
  else
    fxNumber(the, Result(the), std::pow(x, y));
}

void fx_Math_random(sxMachine* the) {
  int32_t r;
  // Drawing again on the top value keeps the result below 1: the largest quotient is 2147483646 /
  // 2147483647, the smallest 0.
  do r = rand();
  while (r == kRandomTop);
  fxNumber(the, Result(the), r / double(kRandomTop));
}

void fx_Math_round(sxMachine* the) { Rounding<Round>(the); }

void fx_Math_sign(sxMachine* the) {
  double x = Number(the, 0);
  // NaN has no integer form and stays a number; otherwise the answer is an integer cell, with both
  // zeros giving 0.
  if (std::isnan(x))
    fxNumber(the, Result(the), x);
  else
    fxInteger(the, Result(the), x > 0 ? 1 : x < 0 ? -1 : 0);
}

void fx_Math_sin(sxMachine* the) { Unary<Sin>(the); }
void fx_Math_sinh(sxMachine* the) { Unary<Sinh>(the); }
void fx_Math_sqrt(sxMachine* the) { Unary<Sqrt>(the); }
void fx_Math_tan(sxMachine* the) { Unary<Tan>(the); }
void fx_Math_tanh(sxMachine* the) { Unary<Tanh>(the); }
// Goes straight to ToInteger without the integer shortcut of Rounding; a whole 32-bit argument
// still ends as an integer cell.
void fx_Math_trunc(sxMachine* the) { ToInteger(the, std::trunc(Number(the, 0))); }

// Each row holds the key, the function's reported length and its callback. The length does not
// limit the arguments: hypot, max and min report 2 but loop over however many they get. The null
// callback ends the walk in fxBuildMath, so new rows go before it.
const sxBuilder gx_Math_builders[] = {
    {kIDAbs, 1, fx_Math_abs},       {kIDAcos, 1, fx_Math_acos},     {kIDAcosh, 1, fx_Math_acosh},
    {kIDAsin, 1, fx_Math_asin},     {kIDAsinh, 1, fx_Math_asinh},   {kIDAtan, 1, fx_Math_atan},
    {kIDAtanh, 1, fx_Math_atanh},   {kIDAtan2, 2, fx_Math_atan2},   {kIDCbrt, 1, fx_Math_cbrt},
    {kIDCeil, 1, fx_Math_ceil},     {kIDClz32, 1, fx_Math_clz32},   {kIDCos, 1, fx_Math_cos},
    {kIDCosh, 1, fx_Math_cosh},     {kIDExp, 1, fx_Math_exp},       {kIDExpm1, 1, fx_Math_expm1},
    {kIDFloor, 1, fx_Math_floor},   {kIDFround, 1, fx_Math_fround}, {kIDHypot, 2, fx_Math_hypot},
    {kIDImul, 2, fx_Math_imul},     {kIDLog, 1, fx_Math_log},       {kIDLog1p, 1, fx_Math_log1p},
    {kIDLog10, 1, fx_Math_log10},   {kIDLog2, 1, fx_Math_log2},     {kIDMax, 2, fx_Math_max},
    {kIDMin, 2, fx_Math_min},       {kIDPow, 2, fx_Math_pow},       {kIDRandom, 0, fx_Math_random},
    {kIDRound, 1, fx_Math_round},   {kIDSign, 1, fx_Math_sign},     {kIDSin, 1, fx_Math_sin},
    {kIDSinh, 1, fx_Math_sinh},     {kIDSqrt, 1, fx_Math_sqrt},     {kIDTan, 1, fx_Math_tan},
    {kIDTanh, 1, fx_Math_tanh},     {kIDTrunc, 1, fx_Math_trunc},   {0, 0, nullptr},
};

void fxBuildMath(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* math = fxNewObjectInstance(the);
  // last is carried from call to call, each property being added after the one before: functions
  // in table order, then constants, then the tag.
  sxSlot* last = fxLastProperty(the, math);
  for (const sxBuilder* row = gx_Math_builders; row->callback; row++)
    last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
  static const struct {
    uint16_t ID;
    double value;
  } constants[] = {
      {kIDE, 2.718281828459045},     {kIDLN10, 2.302585092994046},  {kIDLN2, 0.6931471805599453},
      {kIDLOG10E, 0.4342944819032518}, {kIDLOG2E, 1.4426950408889634}, {kIDPI, 3.141592653589793},
      {kIDSQRT1_2, 0.7071067811865476}, {kIDSQRT2, 1.4142135623730951},
  };
  for (const auto& constant : constants)
    last = fxNextNumberProperty(the, last, constant.value, constant.ID, SX_BUILT_IN_DATA_FLAGS);
  fxNextStringXProperty(the, last, u"Math", SX_ID_SYMBOL_TO_STRING_TAG, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  sxSlot* cell = fxSetGlobalProperty(the, the->global, kIDMath);
  if (cell) {
    fxReference(the, cell, math);
    // The flag is assigned whole, leaving the global Math hidden from enumeration but carrying no
    // read-only flag, unlike the tag above.
    cell->flag = SX_DONT_ENUM_FLAG;
  }
  // Balances the push at the top, and comes only after the global's cell has been given its
  // reference to the object.
  fxPop(the);
  // rand keeps one state for the process, so building a further machine restarts the sequence for
  // the earlier ones too.
  srand(unsigned(time(nullptr)));
}
