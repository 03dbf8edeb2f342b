// The global object and its builder: the Object and Function prototypes'
// instances, the global table, the global functions (URI coding, escape,
// number parsing, eval, trace), the global constants, the iterator
// prototype, the for-in enumerator, and the helpers every builder uses to
// bind host functions and constructors to global names.
#include <cmath>
#include <cstring>

#include "Objects.h"

namespace {

// IDs under which this file binds and looks up names. kIDIndex also marks the third slot that
// fxCheckIteratorInstance tests for.
enum : uint16_t {
  kIDDecodeURI = 452,
  kIDDecodeURIComponent = 453,
  kIDEncodeURI = 499,
  kIDEncodeURIComponent = 500,
  kIDEscape = 512,
  kIDEval = 513,
  kIDIndex = 673,
  kIDInfinity = 101,
  kIDIsFinite = 708,
  kIDIsNaN = 712,
  kIDNaN = 139,
  kIDNext = 805,
  kIDParseFloat = 875,
  kIDParseInt = 877,
  kIDReturn = 982,
  kIDTrace = 1186,
  kIDUndefined = 1197,
  kIDUnescape = 1198,
};

// 128-entry membership tables indexed by ASCII code.
struct SET {
  uint8_t member[128];
};

// Each character of members indexes the table directly, so members must be plain ASCII. The
// terminator ends the loop, so code 0 cannot be made a member.
constexpr SET MakeSet(const char* members) {
  SET set{};
  for (const char* at = members; *at; at++) set.member[uint8_t(*at)] = 1;
  return set;
}

#define SX_DIGITS "0123456789"
#define SX_UPPER "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
#define SX_LOWER "abcdefghijklmnopqrstuvwxyz"

}  // namespace

// The two decoding sets hold the characters whose escapes are left as they stand. The encoding
// sets, and gxSet for fx_escape, hold the characters that pass without being escaped.
const SET gxURIReservedSet = MakeSet("#$&+,/:;=?@");
const SET gxURIEmptySet = MakeSet("");
const SET gxURIReservedAndUnescapedSet = MakeSet("!#$&'()*+,-./" SX_DIGITS ":;=?@" SX_UPPER "_" SX_LOWER "~");
const SET gxURIUnescapedSet = MakeSet("!'()*-." SX_DIGITS SX_UPPER "_" SX_LOWER "~");
const SET gxSet = MakeSet("*+-./" SX_DIGITS ":@" SX_UPPER "_" SX_LOWER);
const char gxURIHexa[] = "0123456789ABCDEF";

namespace {

// The range test comes first, so a UTF-16 unit or a byte of 128 and up counts as a non-member
// instead of indexing past the table.
bool IsMember(const SET& set, uint32_t c) { return c < 128 && set.member[c]; }

sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }

// Copies kind and value alone, so the slot keeps its own link, ID and flags.
void SetEmpty(sxMachine* the, sxSlot* slot) {
  slot->kind = fxCell(the, SX_EMPTY_STRING_CELL)->kind;
  slot->value = fxCell(the, SX_EMPTY_STRING_CELL)->value;
}

// The argument converted to a string in place.
sxSlot* StringArgument(sxMachine* the, int32_t i) {
  // Converting in place keeps the string in the argument slot, from which callers read the data
  // pointer again after they allocate.
  sxSlot* argument = fxArg(the, i);
  if (argument->kind != SX_STRING_KIND && argument->kind != SX_STRING_X_KIND) fxToString(the, argument);
  return argument;
}

// A new string of length units in the result cell; its units are returned.
sxUnit* NewResultString(sxMachine* the, int64_t length) {
  // The limit of 2^29 units keeps the length within int32_t. The byte size, (length + 1) * 2, is
  // computed in 64 bits and includes the terminator.
  if (length >= (int64_t(1) << 29)) fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "string too long");
  sxUnit* text = (sxUnit*)fxNewChunk(the, (length + 1) * 2);
  text[length] = 0;
  sxSlot* result = Result(the);
  result->kind = SX_STRING_KIND;
  result->value.string.data = text;
  result->value.string.length = int32_t(length);
  return text;
}

// Gives 0 to 15, or -1 for a unit that is not a hex digit, which fxDecodeURIEscape turns into a
// URI error.
int HexValue(sxUnit unit) {
  if (unit >= u'0' && unit <= u'9') return unit - u'0';
  if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
  if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
  return -1;
}

}  // namespace

// Reads the two units after a '%', so the caller must have checked that both exist. "2F" gives 2 *
// 16 + 15 = 47, the code of '/'.
int fxDecodeURIEscape(sxMachine* the, const sxUnit* units) {
  int high = HexValue(units[0]), low = HexValue(units[1]);
  if (high < 0 || low < 0) fxThrowMessage(the, nullptr, 0, SX_ERROR_URI, "invalid URI");
  return high * 16 + low;
}

// Works on the UTF-8 form in two passes: the first checks the bytes and counts the output units,
// the second writes them. With gxURIUnescapedSet "a b" counts 1 + 3 + 1 = 5 and becomes "a%20b". A
// non-ASCII character takes three units for each of its UTF-8 bytes. Both passes must use the same
// membership test, or the text would not fit the counted length.
void fxEncodeURI(sxMachine* the, const SET& set, const char* missing) {
  if (fxArgCount(the) < 1) fxThrowMessage(the, nullptr, 0, SX_ERROR_SYNTAX, "%s", missing);
  sxSlot* argument = StringArgument(the, 0);
  int32_t units = argument->value.string.length;
  const uint8_t* bytes = (const uint8_t*)fxEncodeUtf8(the, argument->value.string.data, units);
  // Parked in the result cell while the result is made.
  sxSlot* result = Result(the);
  result->kind = SX_STRING_KIND;
  result->value.string.data = (sxUnit*)bytes;
  result->value.string.length = 0;
  int64_t length = int64_t(std::strlen((const char*)bytes));
  int64_t count = 0;
  for (int64_t i = 0; i < length; i++) {
    uint8_t byte = bytes[i];
    // The bytes ED A0 80 to ED BF BF stand for U+D800 to U+DFFF, the surrogate halves, which have
    // no valid UTF-8 form. Such a string raises a URI error before the result string is made.
    if (byte == 0xED && i + 2 < length) {
      uint32_t pair = (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
      if (pair >= 0xA080 && pair <= 0xBFBF) fxThrowMessage(the, nullptr, 0, SX_ERROR_URI, "invalid string");
    }
    count += (byte >= 0x80 || !IsMember(set, byte)) ? 3 : 1;
  }
  // The result cell still holds the parked bytes here, so it has to be overwritten even when there
  // is nothing to encode.
  if (!length) {
    SetEmpty(the, result);
    return;
  }
  // An escape adds two units, so equal counts mean that nothing needs escaping. The argument's
  // string is then shared, its kind included, and no new one is built.
  if (count == length) {
    result->kind = argument->kind;
    result->value = argument->value;
    return;
  }
  sxUnit* text = NewResultString(the, count);
  bytes = (const uint8_t*)fxEncodeUtf8(the, argument->value.string.data, units);  // the first copy may be gone
  for (int64_t i = 0; i < length; i++) {
    uint8_t byte = bytes[i];
    if (byte >= 0x80 || !IsMember(set, byte)) {
      *text++ = u'%';
      *text++ = sxUnit(gxURIHexa[byte >> 4]);
      *text++ = sxUnit(gxURIHexa[byte & 15]);
    } else {
      *text++ = byte;
    }
  }
}

// Two passes over the UTF-16 units: the first counts the bytes left after unescaping, the second
// writes them to a chunk that is then decoded as UTF-8. Multi-byte characters are joined by that
// last step, since their escapes arrive one byte at a time.
void fxDecodeURI(sxMachine* the, const SET& set, const char* missing) {
  if (fxArgCount(the) < 1) fxThrowMessage(the, nullptr, 0, SX_ERROR_SYNTAX, "%s", missing);
  sxSlot* argument = StringArgument(the, 0);
  const sxUnit* units = argument->value.string.data;
  int32_t length = argument->value.string.length;
  int64_t count = 0;
  for (int32_t i = 0; i < length; i++) {
    // At least two units must follow the '%' before fxDecodeURIEscape may read them.
    if (units[i] == u'%' && length - i > 2) {
      int byte = fxDecodeURIEscape(the, units + i + 1);
      // An escape whose character is in the set stays as three units, so "%2F" remains under
      // gxURIReservedSet, while "%41" shrinks to the single byte 'A'.
      count += IsMember(set, uint32_t(byte)) ? 3 : 1;
      i += 2;
    } else {
      count++;
    }
  }
  sxSlot* result = Result(the);
  // A decoded escape shrinks the text by two, so equal counts mean that nothing was decoded and
  // the argument can be returned as it is.
  if (count == length) {
    result->kind = argument->kind;
    result->value = argument->value;
    return;
  }
  uint8_t* bytes = (uint8_t*)fxNewChunk(the, count + 1);
  result->kind = SX_STRING_KIND;  // parked
  result->value.string.data = (sxUnit*)bytes;
  result->value.string.length = 0;
  // Read again from the argument slot, because the pointer taken earlier should not be used across
  // the allocation above.
  units = argument->value.string.data;
  uint8_t* at = bytes;
  for (int32_t i = 0; i < length; i++) {
    if (units[i] == u'%' && length - i > 2) {
      int byte = fxDecodeURIEscape(the, units + i + 1);
      if (IsMember(set, uint32_t(byte))) {
        *at++ = uint8_t(units[i]);
        *at++ = uint8_t(units[i + 1]);
        *at++ = uint8_t(units[i + 2]);
      } else {
        *at++ = uint8_t(byte);
      }
      i += 2;
    } else {
      *at++ = uint8_t(units[i]);
    }
  }
  sxUnit* decoded = fxDecodeUtf8(the, bytes, int32_t(count));
  // Without this branch the result cell would keep the parked bytes, which are not UTF-16 text.
  if (!decoded) {
    SetEmpty(the, result);
    return;
  }
  result->kind = SX_STRING_KIND;
  result->value.string.data = decoded;
  // The length is measured afresh because count is in bytes: "%C3%A9" gives two bytes but one
  // unit.
  result->value.string.length = fxstrlen(decoded);
}

void fx_decodeURI(sxMachine* the) { fxDecodeURI(the, gxURIReservedSet, "no URI parameter"); }
void fx_decodeURIComponent(sxMachine* the) { fxDecodeURI(the, gxURIEmptySet, "no URI Component parameter"); }
void fx_encodeURI(sxMachine* the) { fxEncodeURI(the, gxURIReservedAndUnescapedSet, "no URI parameter"); }
// '/' is in the set used by fx_encodeURI but not in this one, so "a/b" passes unchanged there and
// becomes "a%2Fb" here.
void fx_encodeURIComponent(sxMachine* the) { fxEncodeURI(the, gxURIUnescapedSet, "no URI Component parameter"); }

// Unlike fxEncodeURI this works on UTF-16 units and not on UTF-8 bytes, so surrogate halves are
// escaped one by one and raise no error. A missing argument gives the empty string.
void fx_escape(sxMachine* the) {
  sxSlot* result = Result(the);
  if (fxArgCount(the) < 1) {
    SetEmpty(the, result);
    return;
  }
  sxSlot* argument = StringArgument(the, 0);
  int32_t length = argument->value.string.length;
  int64_t count = 0;
  for (int32_t i = 0; i < length; i++) {
    sxUnit unit = argument->value.string.data[i];
    // One unit for a member, three for "%XX", six for "%uXXXX": U+00E9 becomes "%E9" and U+20AC
    // becomes "%u20AC". The writing loop below must choose its forms by the same tests.
    count += IsMember(gxSet, unit) ? 1 : unit > 255 ? 6 : 3;
  }
  if (count == length) {
    result->kind = argument->kind;
    result->value = argument->value;
    return;
  }
  sxUnit* text = NewResultString(the, count);
  const sxUnit* units = argument->value.string.data;
  for (int32_t i = 0; i < length; i++) {
    sxUnit unit = units[i];
    if (IsMember(gxSet, unit)) {
      *text++ = unit;
    } else if (unit > 255) {
      *text++ = u'%';
      *text++ = u'u';
      // Shifts of 12, 8, 4 and 0 write the four hex digits from the highest down, so 0x20AC gives
      // 2, 0, A, C.
      for (int shift = 12; shift >= 0; shift -= 4) *text++ = sxUnit(gxURIHexa[(unit >> shift) & 15]);
    } else {
      *text++ = u'%';
      *text++ = sxUnit(gxURIHexa[unit >> 4]);
      *text++ = sxUnit(gxURIHexa[unit & 15]);
    }
  }
}

namespace {
// The constants map '0' (48) to 0, 'a' (97) to 10 and 'A' (65) to 10. Unlike HexValue this has no
// failure value.
int LooseDigit(sxUnit unit) {
  if (unit >= u'0' && unit <= u'9') return unit - 48;
  if (unit >= u'a' && unit <= u'f') return unit - 87;
  return unit - 55;
}
}  // namespace

// Counts the output units, then writes them. Both loops must step over escapes alike: six units
// for "%u", three for the other form, cut off at the end of the text. A '%' that is the last unit
// is copied as it is.
void fx_unescape(sxMachine* the) {
  sxSlot* result = Result(the);
  if (fxArgCount(the) < 1) {
    SetEmpty(the, result);
    return;
  }
  sxSlot* argument = StringArgument(the, 0);
  int32_t length = argument->value.string.length;
  int64_t count = 0;
  for (int32_t i = 0; i < length; count++) {
    const sxUnit* units = argument->value.string.data;
    if (units[i] == u'%' && i + 1 < length) {
      int32_t span = units[i + 1] == u'u' ? 6 : 3;
      i = length - i < span ? length : i + span;
    } else {
      i++;
    }
  }
  // An escape takes at least two units and yields one, so equal counts mean that the text holds no
  // escapes.
  if (count == length) {
    result->kind = argument->kind;
    result->value = argument->value;
    return;
  }
  sxUnit* text = NewResultString(the, count);
  const sxUnit* units = argument->value.string.data;
  for (int32_t i = 0; i < length;) {
    if (units[i] == u'%' && i + 1 < length) {
      bool wide = units[i + 1] == u'u';
      int32_t first = i + (wide ? 2 : 1);
      int digits = wide ? 4 : 2;
      uint32_t value = 0;
      for (int k = 0; k < digits; k++) {
        int32_t at = first + k;
        // Puts the digits in place from the highest down: for "%u20AC" they are shifted by 12, 8,
        // 4 and 0 to make 0x20AC. Positions past the end add 0 and are not read.
        value |= uint32_t(at < length ? LooseDigit(units[at]) & 0xFFFF : 0) << (4 * (digits - 1 - k));
      }
      *text++ = sxUnit(value);
      i = first + digits > length ? length : first + digits;
    } else {
      *text++ = units[i++];
    }
  }
}

void fx_isFinite(sxMachine* the) {
  // A missing argument counts as NaN, so the answer is false here and true in fx_isNaN.
  double number = fxArgCount(the) > 0 ? fxToNumber(the, fxArg(the, 0)) : NAN;
  fxBoolean(the, Result(the), std::isfinite(number) ? 1 : 0);
}

void fx_isNaN(sxMachine* the) {
  double number = fxArgCount(the) > 0 ? fxToNumber(the, fxArg(the, 0)) : NAN;
  fxBoolean(the, Result(the), std::isnan(number) ? 1 : 0);
}

void fx_parseFloat(sxMachine* the) {
  if (fxArgCount(the) < 1) {
    fxNumber(the, Result(the), NAN);
    return;
  }
  sxSlot* argument = StringArgument(the, 0);
  fxNumber(the, Result(the),
           fxStringToNumber(the->dtoa, argument->value.string.data, argument->value.string.length, 0));
}

void fx_parseInt(sxMachine* the) {
  sxSlot* result = Result(the);
  // NaN is stored first, so the early returns below, for a missing argument, a bad radix or no
  // digits, need no result of their own.
  fxNumber(the, result, NAN);
  if (fxArgCount(the) < 1) return;
  sxSlot* argument = StringArgument(the, 0);
  // Zero stands for a radix not given. Converting the radix can run script code, so the text's
  // pointer and length are read after it.
  int32_t radix = fxArgCount(the) > 1 ? fxToInteger(the, fxArg(the, 1)) : 0;
  if (radix != 0 && (radix < 2 || radix > 36)) return;
  const sxUnit* units = argument->value.string.data;
  int32_t length = argument->value.string.length;
  int32_t i = 0;
  while (i < length && fxIsSpace(units[i])) i++;
  double sign = 1;
  if (i < length && (units[i] == u'+' || units[i] == u'-')) sign = units[i++] == u'-' ? -1 : 1;
  // The prefix is skipped for radix 16 or none: "0x1F" then gives 1 * 16 + 15 = 31. With radix 10
  // the scan takes the '0', stops at the 'x' and gives 0.
  if (length - i >= 2 && units[i] == u'0' && (units[i + 1] == u'x' || units[i + 1] == u'X')) {
    if (radix == 0 || radix == 16) {
      radix = 16;
      i += 2;
    }
  }
  if (radix == 0) radix = 10;
  double value = 0;
  bool any = false;
  for (; i < length; i++) {
    sxUnit unit = units[i];
    // 99 is above the largest radix, 36, so a unit that is no digit or letter ends the scan, as
    // does a digit too large for the radix: "12px" in radix 10 gives 12.
    int digit = unit >= u'0' && unit <= u'9'   ? unit - u'0'
                : unit >= u'a' && unit <= u'z' ? unit - u'a' + 10
                : unit >= u'A' && unit <= u'Z' ? unit - u'A' + 10
                                               : 99;
    if (digit >= radix) break;
    // Accumulating in a double means that a long run of digits loses precision instead of
    // overflowing.
    value = value * radix + digit;
    any = true;
  }
  if (!any) return;
  value *= sign;
  // The range is tested before the cast, because converting an out-of-range double to int32_t is
  // undefined. Whole values that fit are stored as integers, others as numbers.
  if (value >= -2147483648.0 && value <= 2147483647.0 && double(int32_t(value)) == value)
    fxInteger(the, result, int32_t(value));
  else
    fxNumber(the, result, value);
}

void fx_eval(sxMachine* the) {
  sxSlot* result = Result(the);
  if (fxArgCount(the) < 1) return;
  sxSlot* argument = fxArg(the, 0);
  // A value that is not a string is returned as it is, without being converted or compiled.
  if (argument->kind != SX_STRING_KIND && argument->kind != SX_STRING_X_KIND) {
    result->kind = argument->kind;
    result->value = argument->value;
    return;
  }
  // Failures reach the caller: a text that does not compile throws its
  // SyntaxError, a throw its value.
  sxScript* volatile script = nullptr;
  // script is volatile because it is assigned after _setjmp: an ordinary local changed there would
  // have an indeterminate value when a throw lands. It is still null if the parse itself throws.
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    script = fxParseScript(the, 0, argument->value.string.data, argument->value.string.length,
                           4 | SX_EVAL_PRIVATE_NAMES);
    fxRunScript(the, script);
    // The script's value is on top of the stack. It goes to the result cell before the pop, and
    // the jump is then unlinked, because its buffer lives in this call's frame and must not be
    // reachable after the return.
    result->kind = the->stack->kind;
    result->value = the->stack->value;
    fxPop(the);
    the->firstJump = jump.previous;
  } else {
    fxLandJump(the, &jump);
    // The script is released before the throw is passed on, since fxJumpOn leaves this function.
    // The delete below therefore serves the normal path alone.
    fxDeleteScript(script);
    fxJumpOn(the);
  }
  fxDeleteScript(script);
}

void fx_trace(sxMachine* the) {}

void fx_species_get(sxMachine* the) { *Result(the) = the->frame[SX_FRAME_THIS]; }

// An iterator is its own iterable, so the receiver is handed back. Copying kind and value alone
// leaves the result cell's other fields as they were.
void fx_Iterator_iterator(sxMachine* the) {
  sxSlot* result = Result(the);
  result->kind = the->frame[SX_FRAME_THIS].kind;
  result->value = the->frame[SX_FRAME_THIS].value;
}

// ---- iterators and the enumerator --------------------------------------------

sxSlot* fxNewIteratorInstance(sxMachine* the, sxSlot* iterable) {
  // Expects the new iterator's prototype on top of the stack and leaves the iterator in its place.
  // The iterable is copied before any object is made, so the caller's slot need not keep its
  // value.
  sxSlot copy = *iterable;
  sxSlot* iterator = fxNewObjectInstance(the);
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* result = fxNewObjectInstance(the);
  // fx_Enumerator_next finds these two by position, value first and done after it, so their order
  // must not change.
  sxSlot* cell = fxNextUndefinedProperty(the, result, SX_ID_VALUE, SX_DONT_DELETE_FLAG | SX_DONT_SET_FLAG);
  fxNextBooleanProperty(the, cell, 0, SX_ID_DONE, SX_DONT_DELETE_FLAG | SX_DONT_SET_FLAG);
  // The internal slots go in as result, iterable, index, the order in which
  // fxCheckIteratorInstance tests them. The result object is taken from the stack, where it stays
  // until it is linked here.
  cell = fxNextSlotProperty(the, iterator, the->stack, SX_ID_RESULT, SX_INTERNAL_DATA_FLAGS);
  fxPop(the);
  cell = fxNextSlotProperty(the, cell, &copy, SX_ID_ITERABLE, SX_INTERNAL_DATA_FLAGS);
  fxNextIntegerProperty(the, cell, 0, kIDIndex, SX_INTERNAL_DATA_FLAGS);
  return iterator;
}

// Recognises an iterator by its first three slots, which must have the IDs and order given by
// fxNewIteratorInstance. Anything else, including a value that is not an object, raises a type
// error.
sxSlot* fxCheckIteratorInstance(sxMachine* the, sxSlot* slot) {
  sxSlot* instance = fxGetInstance(the, slot);
  sxSlot* first = instance ? instance->next : nullptr;
  if (!first || first->ID != SX_ID_RESULT || !first->next || first->next->ID != SX_ID_ITERABLE || !first->next->next ||
      first->next->next->ID != kIDIndex)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "this is not an iterator");
  return instance;
}

void fxCloseIterator(sxMachine* the, sxSlot* slot) {
  sxSlot* instance = fxGetInstance(the, slot);
  if (!instance) return;
  // A missing or non-callable method is passed over in silence. If the property is an accessor its
  // getter runs first and what it gives is taken as the method. The method is then called through
  // fxResolveAccessor with the iterator as receiver, and its result is dropped.
  sxSlot* method = fxGetProperty(the, instance, kIDReturn, -1, SX_ANY);
  if (!method) return;
  sxSlot function = *method;
  if (function.kind == SX_ACCESSOR_KIND) function = *fxResolveAccessor(the, instance, function.value.accessor.getter, nullptr);
  sxSlot* callee = fxGetInstance(the, &function);
  if (callee && fxIsFunction(callee)) fxResolveAccessor(the, instance, callee, nullptr);
}

// Makes the object that steps through the keys of the receiver. A receiver that is no object, such
// as null, undefined or a number, gets an enumerator that is done at its first step.
void fx_Enumerator(sxMachine* the) {
  sxSlot* self = the->frame + SX_FRAME_THIS;
  if (self->kind == SX_REFERENCE_KIND) {
    // An argument true asks for own keys, symbols included (spread and rest).
    if (fxArgCount(the) > 0 && fxArg(the, 0)->kind == SX_BOOLEAN_KIND && fxArg(the, 0)->value.boolean)
      fxEnumerateOwnKeys(the, self->value.reference);
    else
      fxEnumerateInstance(the, self->value.reference);
    return;
  }
  sxSlot* enumerator = fxGetInstance(the, fxCell(the, SX_ENUMERATOR_CELL));
  sxSlot* prototype = enumerator ? fxGetProperty(the, enumerator, SX_ID_PROTOTYPE, -1, SX_ANY) : nullptr;
  if (prototype && prototype->kind == SX_REFERENCE_KIND)
    fxPushSlot(the, prototype);
  else
    fxPush(the);
  sxSlot* iterator = fxNewIteratorInstance(the, self);
  // Cuts off the index slot. fx_Enumerator_next takes what follows the iterable as its list of
  // keys, so the slot would otherwise be visited as one.
  iterator->next->next->next = nullptr;  // nothing to visit
  sxSlot* result = Result(the);
  // Stored before the pop, so the new iterator is held by the result cell once it leaves the
  // stack.
  result->kind = SX_REFERENCE_KIND;
  result->value.reference = iterator;
  fxPop(the);
}

// Takes the next key off the list that hangs from the iterable slot. The same result object is
// changed and returned at each step, so a caller must read it before asking for the next one.
void fx_Enumerator_next(sxMachine* the) {
  sxSlot* enumerator = fxGetInstance(the, the->frame + SX_FRAME_THIS);
  sxSlot* resultCell = enumerator ? enumerator->next : nullptr;
  if (!resultCell || resultCell->ID != SX_ID_RESULT || !resultCell->next)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "this is not an enumerator");
  sxSlot* object = resultCell->value.reference;
  sxSlot* value = object->next;
  sxSlot* done = value->next;
  sxSlot* iterable = resultCell->next;
  sxSlot* key = iterable->next;
  sxSlot* target = fxGetInstance(the, iterable);
  // Keys deleted since the enumerator was made are passed over. A key cell
  // has no ID, so the property cache never holds one: leaving the list, it
  // drops only the enumerator's own table.
  while (key && target) {
    // A copy is resolved to an ID and index, because the key cell must keep its original value for
    // the result. A string such as "12" becomes index 12 with ID 0 directly; other keys go through
    // fxAt.
    sxSlot at = *key;
    int32_t index;
    if ((at.kind == SX_STRING_KIND || at.kind == SX_STRING_X_KIND) &&
        fxStringToIndex(the->dtoa, at.value.string.data, at.value.string.length, &index)) {
      at.kind = SX_AT_KIND;
      at.value.at.ID = 0;
      at.value.at.index = index;
    } else {
      fxAt(the, target, &at);
    }
    // An own key must still be present and enumerable. The stack slot receives the property found,
    // and its flag is read before the pop.
    if (key->flag & SX_ENUMERATE_OWN_FLAG) {
      sxSlot* own = fxPush(the);
      bool found = fxGetInstanceOwnProperty(the, target, at.value.at.ID, at.value.at.index, own) &&
                   !(own->flag & SX_DONT_ENUM_FLAG);
      fxPop(the);
      if (found) break;
    } else if (fxHasInstanceProperty(the, target, at.value.at.ID, at.value.at.index)) {
      break;
    }
    // The barrier is called while the key is still linked, here and where a key is delivered
    // below. Keep it ahead of the unlinking.
    fxMarkBarrier(the, key);
    iterable->next = key->next;
    fxForgetIndexOf(the, enumerator);
    key = iterable->next;
  }
  if (key) {
    // Copying kind and value alone keeps the value slot's link, which leads to the done slot.
    value->kind = key->kind;
    value->value = key->value;
    fxMarkBarrier(the, key);
    iterable->next = key->next;
    fxForgetIndexOf(the, enumerator);
  } else {
    // The list stays empty and done is not reset, so later calls give the same finished result.
    value->kind = SX_UNDEFINED_KIND;
    fxBoolean(the, done, 1);
  }
  fxReference(the, Result(the), object);
}

// ---- binding host functions to global names --------------------------------------

sxSlot* fxNewHostFunctionGlobal(sxMachine* the, sxCallback callback, int32_t length, uint16_t ID, uint8_t flags) {
  sxSlot* function = fxNewHostFunction(the, callback, length, ID);
  sxSlot* cell = fxSetGlobalProperty(the, the->global, ID);
  if (cell) {
    fxReference(the, cell, function);
    cell->flag = flags;
  }
  return function;
}

sxSlot* fxNewHostConstructor(sxMachine* the, sxCallback callback, int32_t length, uint16_t ID) {
  // The prototype must be on top of the stack on entry. It is read before fxNewHostFunction puts
  // the function above it.
  sxSlot* prototype = fxGetInstance(the, the->stack);
  sxSlot* function = fxNewHostFunction(the, callback, length, ID);
  function->next->flag |= SX_CONSTRUCTOR_CODE_FLAG;
  sxSlot* link = fxNextSlot(the, fxLastProperty(the, function), SX_ID_PROTOTYPE, SX_BUILT_IN_DATA_FLAGS);
  fxReference(the, link, prototype);
  // A constructor property already on the prototype is kept; otherwise the link back is added and
  // hidden from enumeration.
  if (prototype && !fxOwnProperty(prototype, SX_ID_CONSTRUCTOR)) {
    sxSlot* back = fxNextSlot(the, fxLastProperty(the, prototype), SX_ID_CONSTRUCTOR, SX_DONT_ENUM_FLAG);
    fxReference(the, back, function);
  }
  // The stack grows downward, so slot 1 is the prototype under the new function. The net depth is
  // unchanged and the caller has one slot to pop.
  the->stack[1] = the->stack[0];  // the constructor takes the prototype's place
  fxPop(the);
  return function;
}

// Needs the prototype on the stack and leaves the constructor there, like fxNewHostConstructor.
sxSlot* fxNewHostConstructorGlobal(sxMachine* the, sxCallback callback, int32_t length, uint16_t ID, uint8_t flags) {
  sxSlot* function = fxNewHostConstructor(the, callback, length, ID);
  sxSlot* cell = fxSetGlobalProperty(the, the->global, ID);
  if (cell) {
    fxReference(the, cell, function);
    cell->flag = flags;
  }
  return function;
}

// Either function may be null. Unlike the other binders this returns the property cell, null if
// there is none, and leaves nothing on the stack.
sxSlot* fxNewHostAccessorGlobal(sxMachine* the, sxCallback getter, sxCallback setter, uint16_t ID, uint8_t flags) {
  sxSlot* getterFunction = getter ? fxNewHostFunction(the, getter, 0, ID) : nullptr;
  sxSlot* setterFunction = setter ? fxNewHostFunction(the, setter, 1, ID) : nullptr;
  sxSlot* cell = fxSetGlobalProperty(the, the->global, ID);
  if (cell) {
    cell->kind = SX_ACCESSOR_KIND;
    cell->value.accessor.getter = getterFunction;
    cell->value.accessor.setter = setterFunction;
    cell->flag = flags;
  }
  // Drops as many slots as were pushed, two when both functions are given. They stay on the stack
  // until the cell refers to them.
  the->stack += (getter ? 1 : 0) + (setter ? 1 : 0);
  return cell;
}

// The new object stays on the stack for the caller to pop. Its first slot is the global table, set
// to null and zero length before fxExtendGlobalTable grows it.
sxSlot* fxNewGlobalInstance(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* global = fxNewObjectInstance(the);
  sxSlot* table = fxNextSlot(the, global, 0, SX_INTERNAL_FLAG);
  table->kind = SX_GLOBAL_KIND;
  table->value.table.address = nullptr;
  table->value.table.length = 0;
  fxExtendGlobalTable(the, table);
  return global;
}

// Rows give ID, length and callback. The row with a null callback ends the loop in fxBuildGlobal,
// so it must stay last.
const sxBuilder gx_global_builders[] = {
    {kIDDecodeURI, 1, fx_decodeURI},
    {kIDDecodeURIComponent, 1, fx_decodeURIComponent},
    {kIDEncodeURI, 1, fx_encodeURI},
    {kIDEncodeURIComponent, 1, fx_encodeURIComponent},
    {kIDEscape, 1, fx_escape},
    {kIDEval, 1, fx_eval},
    {kIDIsFinite, 1, fx_isFinite},
    {kIDIsNaN, 1, fx_isNaN},
    {kIDParseFloat, 1, fx_parseFloat},
    {kIDParseInt, 2, fx_parseInt},
    {kIDTrace, 1, fx_trace},
    {kIDUnescape, 1, fx_unescape},
    {0, 0, nullptr},
};

// The order matters: the Object prototype is the parent of the Function prototype, the global and
// the iterator prototype, and the last of these is the parent of the enumerator's prototype. Each
// is copied from the stack into its machine cell before it is popped or used.
void fxBuildGlobal(sxMachine* the) {
  fxNewInstance(the);
  sxSlot* cell = fxCell(the, SX_OBJECT_PROTOTYPE_CELL);
  *cell = *the->stack;
  // The copy brought the stack slot's link along; clearing it makes the cell stand alone.
  cell->next = nullptr;
  fxPop(the);
  fxPushSlot(the, cell);
  fxNewFunctionInstance(the, 0);
  cell = fxCell(the, SX_FUNCTION_PROTOTYPE_CELL);
  *cell = *the->stack;
  cell->next = nullptr;
  fxPop(the);

  sxSlot* global = fxNewGlobalInstance(the);
  // Must be set before the loop, because fxNewHostFunctionGlobal binds names through the->global.
  the->global = global;
  cell = fxCell(the, SX_GLOBAL_CELL);
  *cell = *the->stack;
  cell->next = nullptr;
  for (const sxBuilder* row = gx_global_builders; row->callback; row++) {
    fxNewHostFunctionGlobal(the, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
    fxPop(the);
  }
  struct {
    uint16_t ID;
    double value;
    bool number;
  } constants[] = {{kIDUndefined, 0, false}, {kIDInfinity, INFINITY, true}, {kIDNaN, NAN, true}};
  // The number field tells a numeric constant from undefined, whose value entry is not used.
  for (const auto& constant : constants) {
    sxSlot* property = fxSetGlobalProperty(the, global, constant.ID);
    if (constant.number)
      fxNumber(the, property, constant.value);
    else
      property->kind = SX_UNDEFINED_KIND;
    property->flag = SX_BUILT_IN_DATA_FLAGS;
  }
  fxPop(the);

  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* iterator = fxNewObjectInstance(the);
  // Objects that inherit from this prototype become iterable by returning themselves.
  fxNextHostFunctionProperty(the, iterator, fx_Iterator_iterator, 0, SX_ID_SYMBOL_ITERATOR, SX_DONT_ENUM_FLAG);
  cell = fxCell(the, SX_ITERATOR_PROTOTYPE_CELL);
  *cell = *the->stack;
  cell->next = nullptr;
  fxPop(the);

  fxPushSlot(the, fxCell(the, SX_ITERATOR_PROTOTYPE_CELL));
  sxSlot* enumerator = fxNewObjectInstance(the);
  fxNextHostFunctionProperty(the, enumerator, fx_Enumerator_next, 0, kIDNext, SX_DONT_DELETE_FLAG | SX_DONT_ENUM_FLAG);
  // Replaces the prototype on the stack with its constructor, so the enumerator cell holds the
  // constructor. fx_Enumerator reaches the prototype through that function's prototype property.
  // No global name is bound.
  fxNewHostConstructor(the, fx_Enumerator, 0, 0);
  cell = fxCell(the, SX_ENUMERATOR_CELL);
  *cell = *the->stack;
  cell->next = nullptr;
  fxPop(the);
}
