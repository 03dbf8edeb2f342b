// The Number constructor, the Number wrapper object, the methods of
// Number.prototype with the text forms in other radices, and the statics
// and constants of Number.
#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "Objects.h"

namespace {

enum : uint16_t {
  kIDEpsilon = 66,
  kIDMaxSafeInteger = 119,
  kIDMaxValue = 120,
  kIDMinSafeInteger = 121,
  kIDMinValue = 122,
  kIDNegativeInfinity = 137,
  kIDNaN = 139,
  kIDNumber = 146,
  kIDPositiveInfinity = 154,
  kIDIsFinite = 708,
  kIDIsInteger = 710,
  kIDIsNaN = 712,
  kIDIsSafeInteger = 714,
  kIDParseFloat = 875,
  kIDParseInt = 877,
  kIDToExponential = 1163,
  kIDToFixed = 1164,
  kIDToLocaleString = 1170,
  kIDToPrecision = 1174,
};

enum : int32_t {
  kTextUnits = 256,  // the formatting buffer: longer texts come out empty
  kMinRadix = 2,
  kMaxRadix = 36,
};

constexpr double kMaxSafeInteger = 9007199254740991.0;

const char gxDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }

double ThisNumber(sxMachine* the) {
  sxSlot* cell = fxCheckNumber(the, the->frame + SX_FRAME_THIS);
  if (!cell) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "this is not a number");
  return cell->value.number;
}

// ToInt32 of a copy of argument i, or the default without it.
int32_t ArgInteger(sxMachine* the, int32_t i, int32_t otherwise) {
  if (fxArgCount(the) <= i) return otherwise;
  sxSlot copy = *fxArg(the, i);
  return fxToInteger(the, &copy);
}

void SetText(sxMachine* the, const sxUnit* text) { fxCopyString(the, Result(the), text, fxstrlen(text)); }

// A fixed-point number below 2^kBigBits, in 32-bit limbs from the least
// significant: the fraction digits are made exactly, since a multiplication
// in doubles loses the low bits the last digits depend on.
enum : int32_t { kBigLimbs = 36, kBigBits = kBigLimbs * 32 };

struct BIG {
  uint32_t limb[kBigLimbs] = {};

  void SetBit(int32_t bit) { limb[bit / 32] |= uint32_t(1) << (bit % 32); }
  bool Bit(int32_t bit) const { return limb[bit / 32] >> (bit % 32) & 1; }
  void Multiply(uint32_t factor) {
    uint64_t carry = 0;
    for (uint32_t& part : limb) {
      uint64_t product = uint64_t(part) * factor + carry;
      part = uint32_t(product);
      carry = product >> 32;
    }
  }
  // The bits from bit up (a small number), cleared.
  uint32_t TakeFrom(int32_t bit) {
    uint32_t taken = 0;
    for (int32_t b = kBigBits - 1; b >= bit; b--) {
      taken = taken << 1 | uint32_t(Bit(b));
      limb[b / 32] &= ~(uint32_t(1) << (b % 32));
    }
    return taken;
  }
  int Compare(const BIG& other) const {
    for (int32_t i = kBigLimbs - 1; i >= 0; i--)
      if (limb[i] != other.limb[i]) return limb[i] < other.limb[i] ? -1 : 1;
    return 0;
  }
  BIG Plus(const BIG& other) const {
    BIG sum;
    uint64_t carry = 0;
    for (int32_t i = 0; i < kBigLimbs; i++) {
      uint64_t total = uint64_t(limb[i]) + other.limb[i] + carry;
      sum.limb[i] = uint32_t(total);
      carry = total >> 32;
    }
    return sum;
  }
};

// The fraction digits of magnitude in radix, up to the precision the double
// holds: digits stop once what is left lies within half the gap to the next
// double. Answers the count, or -1 when more than fit; *carry tells that the
// rounding reached the integer part.
int32_t FractionDigits(double magnitude, int32_t radix, uint8_t* digits, bool* carry) {
  *carry = false;
  int exponent;
  double mantissa = std::frexp(magnitude, &exponent);
  // magnitude = m * 2^q with m a 53-bit integer; subnormals keep q at its least.
  int32_t q = exponent - 53;
  if (q < -1074) q = -1074;
  uint64_t m = uint64_t(std::ldexp(mantissa, exponent - q));
  if (q >= 0) return 0;
  // Over the denominator 2^B, B = 1 - q: the fraction is 2 (m mod 2^-q), half
  // the gap is 1.
  int32_t B = 1 - q;
  BIG fraction, delta, half, one;
  uint64_t low = -q >= 64 ? m : m & ((uint64_t(1) << -q) - 1);
  fraction.limb[0] = uint32_t(low << 1);
  fraction.limb[1] = uint32_t(low >> 31);
  fraction.limb[2] = uint32_t(low >> 63);
  delta.limb[0] = 1;
  half.SetBit(B - 1);
  one.SetBit(B);
  int32_t count = 0;
  while (fraction.Compare(delta) >= 0) {
    fraction.Multiply(uint32_t(radix));
    delta.Multiply(uint32_t(radix));
    uint32_t digit = fraction.TakeFrom(B);
    if (count == kTextUnits) return -1;
    digits[count++] = uint8_t(digit);
    int side = fraction.Compare(half);
    if ((side > 0 || (side == 0 && (digit & 1))) && fraction.Plus(delta).Compare(one) > 0) {
      // Round up; a digit that overflows is dropped and carries.
      while (count && digits[count - 1] + 1 == radix) count--;
      if (count)
        digits[count - 1]++;
      else
        *carry = true;
      break;
    }
  }
  return count;
}

// The text of value in radix, built from the end of a buffer of kTextUnits
// units; null when it does not fit.
const sxUnit* RadixText(double value, int32_t radix, sxUnit* buffer) {
  sxUnit* const start = buffer;
  sxUnit* at = buffer + kTextUnits - 1;
  *at = 0;
  bool negative = value < 0;
  double magnitude = negative ? -value : value;
  double integer = std::floor(magnitude);
  uint8_t digits[kTextUnits];
  bool carry = false;
  int32_t count = integer == magnitude ? 0 : FractionDigits(magnitude, radix, digits, &carry);
  if (count < 0) return nullptr;
  if (carry) integer += 1;
  if (count) {
    if (at - start < count + 1) return nullptr;
    for (int32_t i = count - 1; i >= 0; i--) *--at = sxUnit(gxDigits[digits[i]]);
    *--at = u'.';
  }
  do {
    if (at == start) return nullptr;
    int digit = int(std::fmod(integer, radix));
    *--at = sxUnit(gxDigits[digit]);
    integer = std::floor(integer / radix);
  } while (integer >= 1);
  if (negative) {
    if (at == start) return nullptr;
    *--at = u'-';
  }
  return at;
}

void Format(sxMachine* the, char mode, int32_t digits) {
  double value = ThisNumber(the);
  sxUnit buffer[kTextUnits];
  fxNumberToString(the->dtoa, value, buffer, kTextUnits, mode, digits < 0 ? 0 : digits);
  SetText(the, buffer);
}

double ArgNumber(sxMachine* the, bool* present) {
  *present = false;
  if (fxArgCount(the) < 1) return 0;
  sxSlot* cell = fxCheckNumber(the, fxArg(the, 0));
  if (!cell) return 0;
  *present = true;
  return cell->value.number;
}

}  // namespace

sxSlot* fxCheckNumber(sxMachine* the, sxSlot* slot) {
  if (slot->kind == SX_INTEGER_KIND) {
    slot->kind = SX_NUMBER_KIND;
    slot->value.number = slot->value.integer;
    return slot;
  }
  if (slot->kind == SX_NUMBER_KIND) return slot;
  sxSlot* instance = slot->kind == SX_REFERENCE_KIND ? slot->value.reference : nullptr;
  if (instance && fxIsKind(instance, SX_NUMBER_KIND)) return instance->next;
  return nullptr;
}

sxSlot* fxNewNumberInstance(sxMachine* the) {
  sxSlot* instance = fxNewObjectInstance(the);
  sxSlot* internal = fxNextSlot(the, instance, 0, SX_INTERNAL_DATA_FLAGS);
  internal->kind = SX_NUMBER_KIND;
  internal->value.number = 0;
  return instance;
}

void fx_Number(sxMachine* the) {
  double value = 0;
  if (fxArgCount(the) > 0) {
    sxSlot copy = *fxArg(the, 0);
    value = fxToNumber(the, &copy);
  }
  // A construction (or a call on a Number object) stores into that object.
  sxSlot* self = the->frame + SX_FRAME_THIS;
  if (self->kind == SX_REFERENCE_KIND) {
    if (sxSlot* cell = fxCheckNumber(the, self)) {
      cell->value.number = value;
      return;
    }
  }
  // Negative zero keeps its sign.
  if (value == double(int32_t(value)) && !(value == 0 && std::signbit(value)))
    fxInteger(the, Result(the), int32_t(value));
  else
    fxNumber(the, Result(the), value);
}

void fx_Number_prototype_toExponential(sxMachine* the) { Format(the, 'e', ArgInteger(the, 0, 0)); }

void fx_Number_prototype_toFixed(sxMachine* the) { Format(the, 'f', ArgInteger(the, 0, 0)); }

void fx_Number_prototype_toPrecision(sxMachine* the) { Format(the, 'g', ArgInteger(the, 0, 0)); }

void fx_Number_prototype_toString(sxMachine* the) {
  double value = ThisNumber(the);
  int32_t radix = ArgInteger(the, 0, 10);
  if (radix == 0) radix = 10;
  if (radix < kMinRadix || radix > kMaxRadix) fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "invalid radix");
  if (radix == 10) {
    fxNumber(the, Result(the), value);
    fxToString(the, Result(the));
    return;
  }
  if (std::isnan(value)) return SetText(the, u"NaN");
  if (std::isinf(value)) return SetText(the, value > 0 ? u"Infinity" : u"-Infinity");
  if (value == 0) return SetText(the, u"0");
  sxUnit buffer[kTextUnits];
  const sxUnit* text = RadixText(value, radix, buffer);
  SetText(the, text ? text : u"");
}

void fx_Number_prototype_valueOf(sxMachine* the) { fxNumber(the, Result(the), ThisNumber(the)); }

void fx_Number_isFinite(sxMachine* the) {
  bool present;
  double value = ArgNumber(the, &present);
  fxBoolean(the, Result(the), present && std::isfinite(value));
}

void fx_Number_isInteger(sxMachine* the) {
  bool present;
  double value = ArgNumber(the, &present);
  fxBoolean(the, Result(the), present && std::isfinite(value) && std::trunc(value) == value);
}

void fx_Number_isNaN(sxMachine* the) {
  bool present;
  double value = ArgNumber(the, &present);
  fxBoolean(the, Result(the), present && std::isnan(value));
}

void fx_Number_isSafeInteger(sxMachine* the) {
  bool present;
  double value = ArgNumber(the, &present);
  fxBoolean(the, Result(the),
            present && std::isfinite(value) && std::trunc(value) == value && std::fabs(value) <= kMaxSafeInteger);
}

const sxBuilder gx_Number_prototype_builders[] = {
    {kIDToExponential, 1, fx_Number_prototype_toExponential},
    {kIDToFixed, 1, fx_Number_prototype_toFixed},
    {kIDToLocaleString, 0, fx_Number_prototype_toString},
    {kIDToPrecision, 1, fx_Number_prototype_toPrecision},
    {SX_ID_TO_STRING, 1, fx_Number_prototype_toString},
    {SX_ID_VALUE_OF, 0, fx_Number_prototype_valueOf},
    {0, 0, nullptr},
};

const sxBuilder gx_Number_builders[] = {
    {kIDIsFinite, 1, fx_Number_isFinite},
    {kIDIsInteger, 1, fx_Number_isInteger},
    {kIDIsNaN, 1, fx_Number_isNaN},
    {kIDIsSafeInteger, 1, fx_Number_isSafeInteger},
    {0, 0, nullptr},
};

void fxBuildNumber(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* prototype = fxNewNumberInstance(the);
  fxAppendBuilders(the, prototype, gx_Number_prototype_builders, SX_DONT_ENUM_FLAG);
  *fxCell(the, SX_NUMBER_PROTOTYPE_CELL) = *the->stack;
  fxCell(the, SX_NUMBER_PROTOTYPE_CELL)->next = nullptr;
  sxSlot* constructor = fxNewHostConstructorGlobal(the, fx_Number, 1, kIDNumber, SX_DONT_ENUM_FLAG);
  sxSlot* last = fxAppendBuilders(the, constructor, gx_Number_builders, SX_DONT_ENUM_FLAG);
  // The same functions as the global ones, as scripts compare them.
  for (uint16_t ID : {kIDParseFloat, kIDParseInt}) {
    sxSlot* global = fxGetGlobalProperty(the, the->global, ID);
    if (global && global->kind == SX_REFERENCE_KIND) last = fxNextSlotProperty(the, last, global, ID, SX_DONT_ENUM_FLAG);
  }
  static const struct {
    uint16_t ID;
    double value;
  } constants[] = {
      {kIDEpsilon, DBL_EPSILON},
      {kIDMaxSafeInteger, kMaxSafeInteger},
      {kIDMaxValue, DBL_MAX},
      {kIDMinSafeInteger, -kMaxSafeInteger},
      {kIDMinValue, DBL_TRUE_MIN},
      {kIDNaN, NAN},
      {kIDNegativeInfinity, -INFINITY},
      {kIDPositiveInfinity, INFINITY},
  };
  for (const auto& constant : constants)
    last = fxNextNumberProperty(the, last, constant.value, constant.ID, SX_BUILT_IN_DATA_FLAGS);
  fxPop(the);
}
