// Value setters, conversions in place, string makers, UTF-16 text helpers,
// UTF-8 encoding and decoding, equality, and the argument readers of host
// functions.
#include "Script.h"

#include <cmath>
#include <cstring>

namespace {
// 536870912 units. A length that passes this bound fits the int32_t of a string slot, but sizes
// derived from it may not: doubling the longest text in fxConcatString gives 2^31 bytes, hence the
// int64_t arithmetic.
constexpr int64_t kLongestString = int64_t(1) << 29;  // units

// Both users, NewText and fxConcatString, check before they allocate, so a refused string leaves
// the slot as it was.
void StringTooLong(sxMachine* the) { fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "string too long"); }
}  // namespace

// ---- white space -----------------------------------------------------------

const sxUnit gxSpaces[27] = {9,    10,   11,   12,   13,   32,   160,  5760, 6158, 8192, 8193, 8194, 8195, 8196,
                             8197, 8198, 8199, 8200, 8201, 8202, 8232, 8233, 8239, 8287, 12288, 65279, 65534};

// Relies on gxSpaces being in ascending order: the first entry not below unit decides. 33 stops at
// 160 and gives 0, 32 stops at 32 and gives 1. An entry added out of order would break the early
// exit.
int fxIsSpace(sxUnit unit) {
  for (sxUnit space : gxSpaces) {
    if (space >= unit) return space == unit;
  }
  return 0;
}

// ---- conversions -----------------------------------------------------------

int fxToBoolean(sxMachine* the, sxSlot* slot) {
  // Unlike the conversions below, this reads the slot without rewriting it, and an object is true
  // without being asked for a primitive.
  switch (slot->kind) {
    case SX_BOOLEAN_KIND:
      return slot->value.boolean;
    case SX_INTEGER_KIND:
      return slot->value.integer != 0;
    case SX_NUMBER_KIND:
      // NaN needs its own test because NaN != 0 holds. -0 equals 0 and so is false as well.
      return !std::isnan(slot->value.number) && slot->value.number != 0;
    case SX_STRING_KIND:
    case SX_STRING_X_KIND:
      // The length alone decides, so the text "0" is true.
      return slot->value.string.length > 0;
    case SX_SYMBOL_KIND:
    case SX_REFERENCE_KIND:
      return 1;
    case SX_ACCESSOR_KIND:
      return slot->value.accessor.getter || slot->value.accessor.setter;
    case SX_AT_KIND:
      // Index 0 counts as present, so absence is a negative index together with a zero ID.
      return slot->value.at.ID || slot->value.at.index >= 0;
    default:
      return 0;
  }
}

namespace {

// The number of a whole text, the cell rewritten to hold it.
void StringToNumberInPlace(sxMachine* the, sxSlot* slot) {
  double number = fxStringToNumber(the->dtoa, slot->value.string.data, slot->value.string.length, 1);
  fxNumber(the, slot, number);
}

// The remainder keeps the sign of number, so callers still have to fold it into their own range.
// The cast drops the fraction: -1.5 gives -1, 4294967301 gives 5. Callers rule out NaN and the
// infinities first.
double Modulo32(double number) {
  // Below 2^63 the integer remainder is exact and far cheaper than fmod.
  if (number != 0 && std::fabs(number) < 9223372036854775808.0) return double(int64_t(number) % 4294967296LL);
  // fmod is exact on doubles, so the low 32 bits survive at this size: 2^63 + 2048 gives 2048.
  return std::fmod(std::trunc(number), 4294967296.0);
}

}  // namespace

// Strings and objects are first rewritten to a simpler kind, then the loop looks at the slot again
// until a case can answer. On return the slot itself holds the integer that is returned.
int32_t fxToInteger(sxMachine* the, sxSlot* slot) {
  for (;;) {
    switch (slot->kind) {
      case SX_UNDEFINED_KIND:
      case SX_NULL_KIND:
        fxInteger(the, slot, 0);
        return 0;
      case SX_BOOLEAN_KIND:
        fxInteger(the, slot, slot->value.boolean ? 1 : 0);
        return slot->value.integer;
      case SX_INTEGER_KIND:
        return slot->value.integer;
      case SX_NUMBER_KIND: {
        double number = slot->value.number;
        int32_t result = 0;
        if (std::isfinite(number) && number != 0) {
          // Folds the remainder into the signed range. 4294967295 stays as it is in Modulo32, then
          // loses 2^32 and becomes -1; -2147483649 gains 2^32 and becomes 2147483647. NaN and the
          // infinities skip this and give 0.
          double x = Modulo32(number);
          if (x >= 2147483648.0)
            x -= 4294967296.0;
          else if (x < -2147483648.0)
            x += 4294967296.0;
          result = int32_t(x);
        }
        fxInteger(the, slot, result);
        return result;
      }
      case SX_STRING_KIND:
      case SX_STRING_X_KIND:
        StringToNumberInPlace(the, slot);
        continue;
      case SX_SYMBOL_KIND:
        // The case has no break because fxThrowMessage does not come back; the same holds for the
        // other throwing cases in these loops.
        fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "Cannot coerce symbol to integer");
      case SX_REFERENCE_KIND:
        // This may run script code. An object whose primitive is the text "12" goes round twice
        // more, first as a string and then as a number.
        fxToPrimitive(the, slot, SX_HINT_NUMBER);
        continue;
      default:
        fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "Cannot coerce to integer");
    }
  }
}

// The same loop as fxToInteger, with the result folded into 0..4294967295 instead.
uint32_t fxToUnsigned(sxMachine* the, sxSlot* slot) {
  for (;;) {
    switch (slot->kind) {
      case SX_UNDEFINED_KIND:
      case SX_NULL_KIND:
        fxInteger(the, slot, 0);
        return 0;
      case SX_BOOLEAN_KIND:
        fxInteger(the, slot, slot->value.boolean ? 1 : 0);
        return uint32_t(slot->value.integer);
      case SX_INTEGER_KIND:
        // A negative integer is widened and sent through the number case: -1 becomes -1.0, its
        // remainder is -1, and adding 2^32 gives 4294967295.
        if (slot->value.integer >= 0) return uint32_t(slot->value.integer);
        fxNumber(the, slot, slot->value.integer);
        continue;
      case SX_NUMBER_KIND: {
        double number = slot->value.number;
        double x = 0;
        if (std::isfinite(number) && number != 0) {
          x = Modulo32(number);
          if (x < 0) x += 4294967296.0;
        }
        // Stored through fxUnsigned because x can exceed 2147483647, the largest value an integer
        // slot can hold.
        fxUnsigned(the, slot, uint32_t(x));
        return uint32_t(x);
      }
      case SX_STRING_KIND:
      case SX_STRING_X_KIND:
        StringToNumberInPlace(the, slot);
        continue;
      case SX_SYMBOL_KIND:
        fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "Cannot coerce symbol to unsigned");
      case SX_REFERENCE_KIND:
        fxToPrimitive(the, slot, SX_HINT_NUMBER);
        continue;
      default:
        fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "Cannot coerce to unsigned");
    }
  }
}

// Leaves a number slot behind even for integer input. Undefined and null part ways here, as NaN
// and 0, while fxToInteger turns both into 0.
double fxToNumber(sxMachine* the, sxSlot* slot) {
  for (;;) {
    switch (slot->kind) {
      case SX_UNDEFINED_KIND:
        fxNumber(the, slot, NAN);
        return slot->value.number;
      case SX_NULL_KIND:
        fxNumber(the, slot, 0);
        return 0;
      case SX_BOOLEAN_KIND:
        fxNumber(the, slot, slot->value.boolean ? 1 : 0);
        return slot->value.number;
      case SX_INTEGER_KIND:
        fxNumber(the, slot, slot->value.integer);
        return slot->value.number;
      case SX_NUMBER_KIND:
        return slot->value.number;
      case SX_STRING_KIND:
      case SX_STRING_X_KIND:
        StringToNumberInPlace(the, slot);
        return slot->value.number;
      case SX_SYMBOL_KIND:
        fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "Cannot coerce symbol to number");
      case SX_REFERENCE_KIND:
        fxToPrimitive(the, slot, SX_HINT_NUMBER);
        continue;
      default:
        fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "Cannot coerce to number");
    }
  }
}

namespace {
// The slot points at text without copying it, so text must outlive the slot, as a literal does.
// The X kind also guards the constant: fxConcatString appends in place only to SX_STRING_KIND, so
// the const_cast does not lead to a write there.
void SetConstant(sxSlot* slot, const sxUnit* text) {
  slot->kind = SX_STRING_X_KIND;
  slot->value.string.data = const_cast<sxUnit*>(text);
  slot->value.string.length = fxstrlen(text);
}
}  // namespace

// Turns the slot into a string and returns the slot's own data pointer, so the pointer is good
// only as long as the slot's text is.
sxUnit* fxToString(sxMachine* the, sxSlot* slot) {
  for (;;) {
    // Decided by address: undefined or null in the frame's own receiver slot throws, while a copy
    // of the same value held elsewhere becomes the word "undefined" or "null". The frame may be
    // null, in which case no slot is the receiver.
    bool isThis = the->frame && slot == the->frame + SX_FRAME_THIS;
    switch (slot->kind) {
      case SX_UNDEFINED_KIND:
        if (isThis) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "this is undefined");
        SetConstant(slot, u"undefined");
        break;
      case SX_NULL_KIND:
        if (isThis) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "this is null");
        SetConstant(slot, u"null");
        break;
      case SX_BOOLEAN_KIND:
        SetConstant(slot, slot->value.boolean ? u"true" : u"false");
        break;
      case SX_INTEGER_KIND: {
        sxUnit buffer[256];
        fxIntegerToString(slot->value.integer, buffer, 256);
        // The digits sit in a local buffer, so they have to be copied into a chunk before the slot
        // can refer to them.
        fxCopyString(the, slot, buffer, fxstrlen(buffer));
        break;
      }
      case SX_NUMBER_KIND: {
        sxUnit buffer[256];
        fxNumberToString(the->dtoa, slot->value.number, buffer, 256, 0, 0);
        fxCopyString(the, slot, buffer, fxstrlen(buffer));
        break;
      }
      case SX_SYMBOL_KIND:
        // Has to leave a string in the slot, since the shared exit below reads value.string.data.
        fxSymbolToString(the, slot);
        break;
      case SX_REFERENCE_KIND: {
        // An object whose first slot is an internal string is unwrapped directly, without
        // fxToPrimitive and the script code it may run. Other objects are converted with the
        // string hint and go round the loop.
        sxSlot* first = slot->value.reference->next;
        if (first && (first->flag & SX_INTERNAL_FLAG) &&
            (first->kind == SX_STRING_KIND || first->kind == SX_STRING_X_KIND)) {
          slot->kind = first->kind;
          slot->value = first->value;
          break;
        }
        fxToPrimitive(the, slot, SX_HINT_STRING);
        continue;
      }
      case SX_STRING_KIND:
      case SX_STRING_X_KIND:
        break;
      default:
        fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "Cannot coerce to string");
    }
    return slot->value.string.data;
  }
}

// Looks for a tag in order: the object's own or inherited tag property, the constructor's name for
// a custom instance, then the kind of the value or of its internal slot. The output starts empty
// and stays so when none applies. It is cleared before slot is read, so out and slot must be
// different cells.
void fxSlotToTag(sxMachine* the, sxSlot* slot, sxSlot* out) {
  SetConstant(out, u"");
  const sxUnit* tag = nullptr;
  switch (slot->kind) {
    case SX_UNDEFINED_KIND:
      tag = u"Undefined";
      break;
    case SX_NULL_KIND:
      tag = u"Null";
      break;
    case SX_BOOLEAN_KIND:
      tag = u"Boolean";
      break;
    case SX_INTEGER_KIND:
    case SX_NUMBER_KIND:
      tag = u"Number";
      break;
    case SX_STRING_KIND:
    case SX_STRING_X_KIND:
      tag = u"String";
      break;
    case SX_SYMBOL_KIND:
      tag = u"Symbol";
      break;
    case SX_REFERENCE_KIND:
    case SX_INSTANCE_KIND: {
      sxSlot* instance = slot->kind == SX_REFERENCE_KIND ? slot->value.reference : slot;
      sxSlot* property = fxFindProperty(instance, SX_ID_SYMBOL_TO_STRING_TAG);
      if (property && (property->kind == SX_STRING_KIND || property->kind == SX_STRING_X_KIND)) {
        // This path also replaces the machine's result cell with the tag; the other paths leave
        // that cell alone.
        sxSlot* result = fxCell(the, SX_RESULT_CELL);
        result->kind = out->kind = property->kind;
        result->value = out->value = property->value;
        return;
      }
      sxSlot* prototype = instance->value.instance.prototype;
      if ((instance->flag & SX_CUSTOM_FLAG) && prototype) {
        // The constructor must sit on the direct prototype, not further up the chain. The slot
        // right after a function instance carries its name as an ID; with a zero ID or no name the
        // search goes on below.
        sxSlot* constructor = fxOwnProperty(prototype, SX_ID_CONSTRUCTOR);
        if (constructor && constructor->kind == SX_REFERENCE_KIND && fxIsFunction(constructor->value.reference)) {
          const sxUnit* name = fxName(the, constructor->value.reference->next->ID);
          if (constructor->value.reference->next->ID && name) {
            SetConstant(out, name);
            return;
          }
        }
      }
      sxSlot* first = instance->next;
      // Without a leading internal slot there is no built-in kind to report, and the caller
      // receives the empty text.
      if (!first || !(first->flag & SX_INTERNAL_FLAG)) return;
      switch (first->kind) {
        case SX_BOOLEAN_KIND: tag = u"Boolean"; break;
        case SX_INTEGER_KIND:
        case SX_NUMBER_KIND: tag = u"Number"; break;
        case SX_STRING_KIND:
        case SX_STRING_X_KIND: tag = u"String"; break;
        case SX_ARGUMENTS_SLOPPY_KIND:
        case SX_ARGUMENTS_STRICT_KIND: tag = u"Arguments"; break;
        case SX_ARRAY_KIND: tag = u"Array"; break;
        case SX_CALLBACK_KIND:
        case SX_CODE_KIND:
        case SX_CODE_X_KIND: tag = u"Function"; break;
        case SX_DATE_KIND: tag = u"Date"; break;
        case SX_GLOBAL_KIND: tag = u"Global"; break;
        case SX_REGEXP_KIND: tag = u"RegExp"; break;
        case SX_ERROR_KIND: tag = u"Error"; break;
        default: break;
      }
      break;
    }
    default:
      break;
  }
  if (tag) SetConstant(out, tag);
}

// Gives -1 for whatever is not a whole number in 0..2147483647: 3.0 gives 3, 2.5 and NaN give -1.
// The slot is converted to a number on the way.
int32_t fxSlotToIndex(sxMachine* the, sxSlot* slot) {
  double number = fxToNumber(the, slot);
  // The range tests must stand before the cast, which is undefined for a double outside int32_t.
  // NaN fails the first comparison.
  if (number >= 0 && number <= 2147483647.0 && double(int32_t(number)) == number) return int32_t(number);
  return -1;
}

int32_t fxSlotToLength(sxMachine* the, sxSlot* slot) {
  if (slot->kind == SX_INTEGER_KIND) return slot->value.integer < 0 ? 0 : slot->value.integer;
  if (slot->kind == SX_NUMBER_KIND) {
    double number = slot->value.number;
    if (std::isnan(number) || number <= 0) return 0;
    // Large numbers saturate here. Sent through fxToInteger, 3000000000 would wrap to -1294967296
    // and end up as length 0.
    if (number > 2147483647.0) return 2147483647;
    return int32_t(number);
  }
  int32_t value = fxToInteger(the, slot);
  return value < 0 ? 0 : value;
}

// ---- string makers ---------------------------------------------------------

namespace {

// length excludes the terminator, for which one more unit is allocated. Callers write that zero
// themselves.
sxUnit* NewText(sxMachine* the, int64_t length) {
  if (length > kLongestString) StringTooLong(the);
  return (sxUnit*)fxNewChunk(the, (length + 1) * int64_t(sizeof(sxUnit)));
}

void SetString(sxSlot* slot, sxUnit* text, int32_t length) {
  slot->kind = SX_STRING_KIND;
  slot->value.string.data = text;
  slot->value.string.length = length;
}

}  // namespace

// text may be null when length is 0, and a negative length counts as 0. Zero units inside the text
// are kept, since the length is given and not measured. The slot is filled last, after the
// allocation that may throw.
sxUnit* fxCopyString(sxMachine* the, sxSlot* slot, const sxUnit* text, int32_t length) {
  if (length < 0) length = 0;
  sxUnit* copy = NewText(the, length);
  if (length) std::memcpy(copy, text, size_t(length) * sizeof(sxUnit));
  copy[length] = 0;
  SetString(slot, copy, length);
  return copy;
}

sxUnit* fxCopyStringC(sxMachine* the, sxSlot* slot, const sxUnit* text) {
  return fxCopyString(the, slot, text ? text : u"", text ? fxstrlen(text) : 0);
}

// Each byte becomes the unit of the same value; no UTF-8 is decoded. The bytes C3 A9 therefore
// give two units, where fxDecodeUtf8 gives one.
sxUnit* fxCopyStringFromBytes(sxMachine* the, sxSlot* slot, const char* text) {
  size_t length = text ? std::strlen(text) : 0;
  sxUnit* copy = NewText(the, int64_t(length));
  // The cast stops sign extension where char is signed: byte E9 must become 0x00E9, not 0xFFE9.
  for (size_t i = 0; i < length; i++) copy[i] = (uint8_t)text[i];
  copy[length] = 0;
  SetString(slot, copy, int32_t(length));
  return copy;
}

// Both slots must already be strings, as neither kind is checked. The result replaces slot, and
// other is only read.
sxUnit* fxConcatString(sxMachine* the, sxSlot* slot, sxSlot* other) {
  int32_t more = other->value.string.length;
  int32_t length = slot->value.string.length;
  if (more <= 0) return slot->value.string.data;
  int64_t total = int64_t(length) + more;
  if (total > kLongestString) StringTooLong(the);
  sxUnit* text = slot->value.string.data;
  // In place only while no other string sharing the chunk went past our end.
  if (slot->kind == SX_STRING_KIND && text && total < fxGetStringSpace(the, slot) && text[length] == 0) {
    // Two slots may share one chunk holding "ab". When the first appends "c", text[2] is no longer
    // zero, so the second slot fails the test above and takes a copy. memmove is used because
    // other may lie in the same chunk.
    std::memmove(text + length, other->value.string.data, size_t(more) * sizeof(sxUnit));
    text[total] = 0;
    slot->value.string.length = int32_t(total);
    return text;
  }
  // Twice the needed space lets later appends stay in place: a 10-unit result gets room for 20,
  // enough for growth up to 19 units and a terminator. Repeated appends then seldom copy the whole
  // text.
  sxUnit* joined = (sxUnit*)fxNewChunk(the, total * 2 * int64_t(sizeof(sxUnit)));
  std::memcpy(joined, slot->value.string.data, size_t(length) * sizeof(sxUnit));
  std::memcpy(joined + length, other->value.string.data, size_t(more) * sizeof(sxUnit));
  joined[total] = 0;
  SetString(slot, joined, int32_t(total));
  return joined;
}

sxUnit* fxConcatStringC(sxMachine* the, sxSlot* slot, const sxUnit* text) {
  sxSlot other;
  SetConstant(&other, text ? text : u"");
  return fxConcatString(the, slot, &other);
}

// Null prefix or suffix counts as empty, and slot must already be a string. The joined text gets a
// fresh chunk, so other slots sharing the old one are unaffected.
sxUnit* fxAdornStringC(sxMachine* the, const sxUnit* prefix, sxSlot* slot, const sxUnit* suffix) {
  int64_t before = prefix ? fxstrlen(prefix) : 0;
  int64_t after = suffix ? fxstrlen(suffix) : 0;
  int32_t length = slot->value.string.length;
  int64_t total = before + length + after;
  sxUnit* text = NewText(the, total);
  if (before) std::memcpy(text, prefix, size_t(before) * sizeof(sxUnit));
  std::memcpy(text + before, slot->value.string.data, size_t(length) * sizeof(sxUnit));
  if (after) std::memcpy(text + before + length, suffix, size_t(after) * sizeof(sxUnit));
  text[total] = 0;
  SetString(slot, text, int32_t(total));
  return text;
}

// ---- UTF-16 text functions --------------------------------------------------

int32_t fxstrlen(const sxUnit* text) {
  // Stops at the first zero unit, so for a string with an embedded zero this is less than the
  // length in its slot.
  int32_t n = 0;
  while (text[n]) n++;
  return n;
}

sxUnit* fxstrcpy(sxUnit* to, const sxUnit* from) {
  sxUnit* at = to;
  while ((*at++ = *from++)) {
  }
  return to;
}

// Writes no terminator when from has n units or more: n = 3 with "abcd" leaves a, b, c and nothing
// after them. A shorter text gets one zero, without padding up to n.
sxUnit* fxstrncpy(sxUnit* to, const sxUnit* from, int32_t n) {
  int32_t i = 0;
  for (; i < n && from[i]; i++) to[i] = from[i];
  if (i < n) to[i] = 0;
  return to;
}

sxUnit* fxstrcat(sxUnit* to, const sxUnit* from) {
  fxstrcpy(to + fxstrlen(to), from);
  return to;
}

// Unlike fxstrncpy this does terminate, so the target needs room for n + 1 units past its present
// end.
sxUnit* fxstrncat(sxUnit* to, const sxUnit* from, int32_t n) {
  sxUnit* at = to + fxstrlen(to);
  int32_t i = 0;
  for (; i < n && from[i]; i++) at[i] = from[i];
  at[i] = 0;
  return to;
}

// Orders by unit and not by code point: a surrogate pair, starting at 0xD800 or above, sorts
// before a single unit such as 0xFF5E although its code point is larger.
int fxstrcmp(const sxUnit* a, const sxUnit* b) {
  for (;; a++, b++) {
    if (*a != *b) return int(*a) - int(*b);
    if (!*a) return 0;
  }
}

int fxstrncmp(const sxUnit* a, const sxUnit* b, int32_t n) {
  for (int32_t i = 0; i < n; i++) {
    if (a[i] != b[i]) return int(a[i]) - int(b[i]);
    if (!a[i]) return 0;
  }
  return 0;
}

// The match is tested before the end, so searching for 0 yields the terminator rather than null.
// fxstrrchr keeps the same order.
const sxUnit* fxstrchr(const sxUnit* text, sxUnit unit) {
  for (;; text++) {
    if (*text == unit) return text;
    if (!*text) return nullptr;
  }
}

const sxUnit* fxstrrchr(const sxUnit* text, sxUnit unit) {
  const sxUnit* found = nullptr;
  for (;; text++) {
    if (*text == unit) found = text;
    if (!*text) return found;
  }
}

const sxUnit* fxstrstr(const sxUnit* text, const sxUnit* part) {
  int32_t n = fxstrlen(part);
  for (; *text; text++)
    if (!fxstrncmp(text, part, n)) return text;
  // An empty part matches at the start, but the loop does not run for an empty text, so that pair
  // is answered here.
  return n ? nullptr : text;
}

// Puts relative in place of whatever follows the last slash of base: "a/b/c" with "d" gives
// "a/b/d" and a total of 5. Without a slash, relative stands alone. Segments such as ".." are
// copied as they are.
sxUnit* fxMergePath(const sxUnit* base, const sxUnit* relative, int32_t length, sxUnit* buffer, int32_t size,
                    int32_t* total) {
  const sxUnit* slash = fxstrrchr(base, u'/');
  int64_t head = slash ? slash - base + 1 : 0;
  // The extra unit is for the terminator. On refusal neither buffer nor total is touched.
  if (length < 0 || head + length + 1 > size) return nullptr;
  std::memcpy(buffer, base, size_t(head) * sizeof(sxUnit));
  std::memcpy(buffer + head, relative, size_t(length) * sizeof(sxUnit));
  buffer[head + length] = 0;
  if (total) *total = int32_t(head + length);
  return buffer;
}

// ---- UTF-16 and UTF-8 -------------------------------------------------------

uint32_t fxCodePointAt(const sxUnit* text, int32_t length, int32_t index, int32_t* units) {
  uint32_t unit = text[index];
  // The bound is tested before the next unit is read. A surrogate without its partner is returned
  // unchanged as a single unit.
  if (fxIsHighSurrogate(unit) && index + 1 < length && fxIsLowSurrogate(text[index + 1])) {
    if (units) *units = 2;
    // For 0xD83D 0xDE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((unit - 0xD800) << 10) + (uint32_t(text[index + 1]) - 0xDC00);
  }
  if (units) *units = 1;
  return unit;
}

// The inverse of fxCodePointAt: 0x1F600 less 0x10000 is 0xF600, which splits into 0xD83D and
// 0xDE00. The target needs room for two units, and point must not exceed 0x10FFFF or the halves
// leave the surrogate ranges.
int32_t fxPutCodePoint(sxUnit* to, uint32_t point) {
  if (point < 0x10000) {
    to[0] = sxUnit(point);
    return 1;
  }
  point -= 0x10000;
  to[0] = sxUnit(0xD800 + (point >> 10));
  to[1] = sxUnit(0xDC00 + (point & 0x3FF));
  return 2;
}

char* fxEncodeUtf8(sxMachine* the, const sxUnit* units, int32_t count) {
  if (!units) return nullptr;
  if (count < 0) count = 0;
  // Three bytes per unit is the worst case, since a surrogate pair takes four bytes for its two
  // units. The last byte is the terminator.
  uint8_t* bytes = (uint8_t*)fxNewChunk(the, int64_t(count) * 3 + 1);
  uint8_t* at = bytes;
  for (int32_t i = 0; i < count; i++) {
    int32_t size;
    // A lone surrogate comes back with size 1 and takes the three-byte form below: 0xD83D becomes
    // ED A0 BD.
    uint32_t unit = fxCodePointAt(units, count, i, &size);
    if (size == 2) {
      *at++ = uint8_t(0xF0 | (unit >> 18));
      *at++ = uint8_t(0x80 | ((unit >> 12) & 0x3F));
      *at++ = uint8_t(0x80 | ((unit >> 6) & 0x3F));
      *at++ = uint8_t(0x80 | (unit & 0x3F));
      i++;
    } else if (unit < 0x80) {
      *at++ = uint8_t(unit);
    } else if (unit < 0x800) {
      *at++ = uint8_t(0xC0 | (unit >> 6));
      *at++ = uint8_t(0x80 | (unit & 0x3F));
    } else {
      *at++ = uint8_t(0xE0 | (unit >> 12));
      *at++ = uint8_t(0x80 | ((unit >> 6) & 0x3F));
      *at++ = uint8_t(0x80 | (unit & 0x3F));
    }
  }
  *at = 0;
  return (char*)bytes;
}

sxUnit* fxDecodeUtf8(sxMachine* the, const uint8_t* bytes, int32_t length) {
  if (!bytes) return nullptr;
  if (length < 0) length = 0;
  // One unit per input byte is enough: even a four-byte sequence yields just two units. The two
  // extra bytes hold the terminator.
  sxUnit* units = (sxUnit*)fxNewChunk(the, int64_t(length) * 2 + 2);
  sxUnit* at = units;
  int32_t i = 0;
  while (i < length) {
    uint8_t lead = bytes[i++];
    if (lead < 0x80) {
      *at++ = lead;
      continue;
    }
    int more;
    uint32_t point;
    // The high bits of the lead tell how many bytes follow, the rest start the value: E2 82 AC
    // gives 2, then 0x82, then 0x20AC after two shifts by six.
    if ((lead & 0xE0) == 0xC0) {
      more = 1, point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      more = 2, point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      more = 3, point = lead & 0x07;
    } else if ((lead & 0xFC) == 0xF8) {
      more = 4, point = 0;
    } else if ((lead & 0xFE) == 0xFC) {
      more = 5, point = 0;
    } else {
      // A stray continuation byte, FE or FF in lead position rejects the whole text, as does a bad
      // continuation byte below; the caller gets null, not a partial result.
      return nullptr;
    }
    if (i + more > length) break;  // cut short by the end: dropped
    for (int k = 0; k < more; k++) {
      uint8_t next = bytes[i++];
      if ((next & 0xC0) != 0x80) return nullptr;
      point = (point << 6) | (next & 0x3F);
    }
    if (more == 3 && point >= 0x10000 && point <= SX_MAX_CODE_POINT)
      at += fxPutCodePoint(at, point);
    else
      *at++ = sxUnit(point & 0xFFFF);
  }
  *at = 0;
  return units;
}

// ---- equality --------------------------------------------------------------

namespace {

bool SameText(const sxSlot* a, const sxSlot* b) {
  return a->value.string.length == b->value.string.length &&
         !std::memcmp(a->value.string.data, b->value.string.data, size_t(a->value.string.length) * sizeof(sxUnit));
}

bool IsString(const sxSlot* slot) { return slot->kind == SX_STRING_KIND || slot->kind == SX_STRING_X_KIND; }

// Both numeric: their values as doubles.
bool Numbers(const sxSlot* a, const sxSlot* b, double* x, double* y) {
  auto read = [](const sxSlot* s, double* out) {
    if (s->kind == SX_INTEGER_KIND) return *out = s->value.integer, true;
    if (s->kind == SX_NUMBER_KIND) return *out = s->value.number, true;
    return false;
  };
  return read(a, x) && read(b, y);
}

}  // namespace

// Follows strict equality: NaN differs from itself and the two zeros are equal. Numbers and
// strings are compared before the kinds, otherwise integer 1 would differ from number 1.0 and a
// constant text from the same text in a chunk.
int fxIsSameSlot(sxMachine* the, sxSlot* a, sxSlot* b) {
  double x, y;
  if (Numbers(a, b, &x, &y)) return x == y;
  if (IsString(a) && IsString(b)) return SameText(a, b);
  if (a->kind != b->kind) return 0;
  switch (a->kind) {
    case SX_UNDEFINED_KIND:
    case SX_NULL_KIND:
      return 1;
    case SX_BOOLEAN_KIND:
      return a->value.boolean == b->value.boolean;
    case SX_SYMBOL_KIND:
      return a->value.symbol.ID == b->value.symbol.ID;
    case SX_REFERENCE_KIND:
      return a->value.reference == b->value.reference;
    default:
      return 0;
  }
}

// Here NaN equals NaN. The zero argument decides about signs: nonzero treats +0 and -0 as the
// same, 0 tells them apart.
int fxIsSameValue(sxMachine* the, sxSlot* a, sxSlot* b, int zero) {
  double x, y;
  if (Numbers(a, b, &x, &y)) {
    if (std::isnan(x) && std::isnan(y)) return 1;
    if (x != y) return 0;
    return zero || std::signbit(x) == std::signbit(y);
  }
  return fxIsSameSlot(the, a, b);
}

// ---- argument readers --------------------------------------------------------

int32_t fxArgToInteger(sxMachine* the, int32_t i, int32_t defaultValue) {
  // The default stands in for a missing argument only. An explicit undefined is converted and
  // gives 0, whereas fxArgToIndex and fxArgToRange give the default for it too.
  if (fxArgCount(the) <= i) return defaultValue;
  return fxToInteger(the, fxArg(the, i));
}

sxSlot* fxArgToInstance(sxMachine* the, int32_t i) {
  if (fxArgCount(the) <= i) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "Cannot coerce undefined to object");
  sxSlot* argument = fxArg(the, i);
  fxToInstance(the, argument);
  return argument->value.reference;
}

sxSlot* fxArgToCallback(sxMachine* the, int32_t i) {
  if (fxArgCount(the) > i) {
    sxSlot* argument = fxArg(the, i);
    if (argument->kind == SX_REFERENCE_KIND && fxIsFunction(argument->value.reference))
      return argument->value.reference;
  }
  fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "callback is not a function");
}

// Accepts indices up to 2^53 - 1, hence the 64-bit result. Undefined and NaN count as 0, while
// negative or larger values throw instead of being clamped.
int64_t fxToIndex(sxMachine* the, sxSlot* slot) {
  if (slot->kind == SX_INTEGER_KIND) {
    if (slot->value.integer < 0) fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "invalid index");
    return slot->value.integer;
  }
  double number = slot->kind == SX_UNDEFINED_KIND ? 0 : fxToNumber(the, slot);
  if (number != number) return 0;
  // Truncation comes before the sign test, so -0.5 becomes -0, passes, and gives 0.
  number = std::trunc(number);
  if (number < 0 || number > 9007199254740991.0) fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "invalid index");
  return int64_t(number);
}

// A negative argument counts back from length, and the result is held to 0..length. With length
// 10, -3 gives 7, -12 gives 0 and 15 gives 10. The default is returned without this clamping.
int32_t fxArgToIndex(sxMachine* the, int32_t i, int32_t defaultValue, int32_t length) {
  if (fxArgCount(the) <= i || fxArg(the, i)->kind == SX_UNDEFINED_KIND) return defaultValue;
  int32_t n = fxToInteger(the, fxArg(the, i));
  if (n >= 0) return n < length ? n : length;
  int64_t relative = int64_t(n) + length;
  return relative < 0 ? 0 : int32_t(relative);
}

// The default is returned as given, even if it lies outside minimum..maximum.
int32_t fxArgToRange(sxMachine* the, int32_t i, int32_t defaultValue, int32_t minimum, int32_t maximum) {
  if (fxArgCount(the) <= i || fxArg(the, i)->kind == SX_UNDEFINED_KIND) return defaultValue;
  int32_t n = fxToInteger(the, fxArg(the, i));
  return n < minimum ? minimum : n > maximum ? maximum : n;
}
