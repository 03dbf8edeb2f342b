// Strings: the String constructor and statics, the methods of
// String.prototype, the String Iterator, the index accessor of String
// wrappers, and the helpers the string and regular-expression built-ins
// share. One 16-bit unit is one character everywhere: pairs are never
// combined or split, and a code point above U+FFFF keeps its low 16 bits.
// Sizes are checked in 64 bits before anything is written.
#include <unicode/unorm2.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Strings.h"

namespace {

// These numbers go straight into property lookups and the builder tables, so each has to equal the
// ID the run time uses for that property.
enum : uint16_t {
  kIDSymbolMatch = 6,
  kIDSymbolReplace = 8,
  kIDSymbolSearch = 9,
  kIDSymbolSplit = 11,
  kIDString = 195,
  kIDBold = 301,
  kIDCharAt = 337,
  kIDCharCodeAt = 339,
  kIDCodePointAt = 371,
  kIDCompare = 377,
  kIDConcat = 383,
  kIDEndsWith = 505,
  kIDFromArrayBuffer = 557,
  kIDFromCharCode = 558,
  kIDFromCodePoint = 559,
  kIDGlobal = 631,
  kIDIncludes = 672,
  kIDIndexOf = 675,
  kIDItalics = 722,
  kIDLastIndexOf = 739,
  kIDLink = 752,
  kIDLocaleCompare = 759,
  kIDMatch = 769,
  kIDNext = 805,
  kIDNormalize = 814,
  kIDPadEnd = 864,
  kIDPadStart = 865,
  kIDRaw = 925,
  kIDRepeat = 958,
  kIDReplace = 959,
  kIDReplaceAll = 960,
  kIDSearch = 1013,
  kIDSlice = 1085,
  kIDSplit = 1093,
  kIDStartsWith = 1103,
  kIDStrike = 1111,
  kIDSubstr = 1123,
  kIDSubstring = 1124,
  kIDToLocaleLowerCase = 1169,
  kIDToLocaleString = 1170,
  kIDToLocaleUpperCase = 1172,
  kIDToLowerCase = 1173,
  kIDToUpperCase = 1181,
  kIDTrim = 1194,
};

// With two bytes a unit and one unit for the terminator, the largest chunk is 1,073,741,826 bytes,
// and every accepted length still fits the int32 length field.
constexpr int64_t kLongestString = int64_t(1) << 29;  // units, as the run time's strings

sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }
sxSlot* Undefined(sxMachine* the) { return fxCell(the, SX_UNDEFINED_CELL); }
// A missing argument yields the shared undefined cell, so callers can read the answer without
// testing the count. That cell belongs to the machine and must not be written through this
// pointer.
sxSlot* Argument(sxMachine* the, int32_t i) { return fxArgCount(the) > i ? fxArg(the, i) : Undefined(the); }
// An argument passed explicitly as undefined counts as not given, so defaults apply to it as well.
bool Given(sxMachine* the, int32_t i) { return fxArgCount(the) > i && fxArg(the, i)->kind != SX_UNDEFINED_KIND; }

// Leaves the target's next, ID and flag alone. That is what allows a cell inside a property list,
// or an array item with its index, to take a new value and stay in place.
void Copy(sxSlot* to, const sxSlot* from) {
  to->kind = from->kind;
  to->value = from->value;
}

// Both kinds keep their text in value.string, so Text and Length work on either.
bool IsString(const sxSlot* slot) { return slot->kind == SX_STRING_KIND || slot->kind == SX_STRING_X_KIND; }

[[noreturn]] void TypeError(sxMachine* the, const char* message) {
  fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "%s", message);
}
[[noreturn]] void RangeError(sxMachine* the, const char* message) {
  fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "%s", message);
}

// S: this converted with ToString, pushed.
sxSlot* ThisString(sxMachine* the) {
  // The copy stays on the stack until the method returns, which keeps the text reachable while
  // later argument conversions run script code. Methods therefore call this before touching their
  // arguments.
  sxSlot* self = the->frame + SX_FRAME_THIS;
  if (self->kind == SX_UNDEFINED_KIND || self->kind == SX_NULL_KIND)
    TypeError(the, "this is null or undefined");
  return fxPushString(the, self);
}

// Valid for a slot that IsString accepts; any other kind stores something else in the same union.
const sxUnit* Text(const sxSlot* slot) { return slot->value.string.data; }
int32_t Length(const sxSlot* slot) { return slot->value.string.length; }

void ReturnEmpty(sxMachine* the) { Copy(Result(the), fxCell(the, SX_EMPTY_STRING_CELL)); }

// An empty or reversed range gives the empty string, so callers need not order the bounds. Neither
// bound is checked against the length: callers clamp them first.
void ReturnUnits(sxMachine* the, const sxSlot* text, int32_t from, int32_t to) {
  if (to <= from)
    ReturnEmpty(the);
  else
    fxCopyString(the, Result(the), Text(text) + from, to - from);
}

// Whether the count units of needle (at least one) occur at text: the first
// and last units are compared before the rest.
inline bool MatchesAt(const sxUnit* text, const sxUnit* needle, int32_t count) {
  // For one or two units the two comparisons have covered everything. Stopping there also matters
  // for a count of 1, where count - 2 would turn into a huge size for memcmp.
  return text[0] == needle[0] && text[count - 1] == needle[count - 1] &&
         (count <= 2 || std::memcmp(text + 1, needle + 1, size_t(count - 2) * sizeof(sxUnit)) == 0);
}

// The first index at or after start where needle occurs in text, or -1.
int32_t Find(const sxUnit* text, int32_t length, const sxUnit* needle, int32_t count, int32_t start) {
  // An empty needle is reported as not found, so a caller that wants it to match, such as
  // ReplaceString, handles it before calling. The loop bound keeps the needle inside the text: in
  // "abcabc" a needle of two units is tried up to index 4.
  if (count == 0 || count > length) return -1;
  for (int32_t i = start; i <= length - count; i++)
    if (MatchesAt(text + i, needle, count)) return i;
  return -1;
}

// The last index at or before start where needle occurs in text, or -1.
int32_t FindLast(const sxUnit* text, int32_t length, const sxUnit* needle, int32_t count, int32_t start) {
  if (count == 0 || count > length) return -1;
  // Moves the start back to the last place where the needle fits. With length 6, count 2 and start
  // 6 the search begins at 4, so MatchesAt does not read past the end.
  if (start > length - count) start = length - count;
  for (int32_t i = start; i >= 0; i--)
    if (MatchesAt(text + i, needle, count)) return i;
  return -1;
}

// fxArgToPosition: trunc(ToNumber), NaN and negatives 0, clamped to length.
int32_t ArgToPosition(sxMachine* the, int32_t i, int32_t defaultValue, int32_t length) {
  if (!Given(the, i)) return defaultValue;
  double number = fxToNumber(the, fxArg(the, i));
  if (std::isnan(number) || number < 0) return 0;
  // Compared as a double before the cast, since converting infinity or a value beyond int32 would
  // be undefined.
  return number > length ? length : int32_t(number);
}

// A count of repeat or of the pad functions: trunc(ToNumber), RangeError
// for negatives and infinity, NaN 0.
double CountOf(sxMachine* the, int32_t i) {
  // The answer stays a double so that Pad and repeat can test it against their limits before
  // narrowing it.
  if (fxArgCount(the) <= i) return 0;
  double number = fxToNumber(the, fxArg(the, i));
  if (std::isnan(number)) return 0;
  // Truncation comes before the sign test, so -0.5 counts as 0 and raises no error, while -1 does.
  number = std::trunc(number);
  if (number < 0) RangeError(the, "count < 0");
  if (std::isinf(number)) RangeError(the, "count == Infinity");
  return number;
}

// Calls the method key of the object in argument 0 with this = that object,
// when it has one: true, the result set.
bool Delegate(sxMachine* the, uint16_t ID, sxSlot* subject, int32_t count) {
  // A primitive in argument 0 is turned down without any lookup. A method that is missing,
  // undefined or null also gives false, with the stack as it was, and the caller goes on with its
  // own algorithm.
  sxSlot* argument = Argument(the, 0);
  if (argument->kind != SX_REFERENCE_KIND) return false;
  sxSlot* method = fxPush(the);
  if (!fxGetSlotProperty(the, argument, ID, -1, method) || method->kind == SX_UNDEFINED_KIND ||
      method->kind == SX_NULL_KIND) {
    fxPop(the);
    return false;
  }
  // The second entry is undefined when the call had one argument; count decides whether it is
  // passed on at all.
  const sxSlot* arguments[] = {subject, Argument(the, 1)};
  fxCallSlot(the, method, argument, count, arguments);
  Copy(Result(the), the->stack);
  // Drops the call's result but leaves the method slot pushed. Callers return at once on true, so
  // nothing later depends on the stack depth.
  fxPop(the);
  return true;
}

// match and search: the argument's own method, else a new RegExp's.
void MatchOrSearch(sxMachine* the, uint16_t ID) {
  // The subject is converted first and passed to whichever method runs. When argument 0 does not
  // supply one, a RegExp is built from its text, with a missing argument giving an empty pattern
  // and the flags empty.
  sxSlot* subject = ThisString(the);
  if (Delegate(the, ID, subject, 1)) return;
  sxSlot* pattern = Given(the, 0) ? fxPushString(the, fxArg(the, 0)) : fxPushString(the, fxCell(the, SX_EMPTY_STRING_CELL));
  sxSlot* flags = fxPushString(the, fxCell(the, SX_EMPTY_STRING_CELL));
  // The prototype is pushed for fxNewRegExpInstance, and the new instance is then on the stack
  // top. After method is pushed it lies at the->stack + 1, where both the lookup and the call take
  // it from.
  fxPushSlot(the, fxCell(the, SX_REGEXP_PROTOTYPE_CELL));
  sxSlot* regexp = fxNewRegExpInstance(the);
  fxCompileRegExp(the, regexp, pattern, flags);
  sxSlot* method = fxPush(the);
  fxGetSlotProperty(the, the->stack + 1, ID, -1, method);
  const sxSlot* arguments[] = {subject};
  fxCallSlot(the, method, the->stack + 1, 1, arguments);
  Copy(Result(the), the->stack);
}

// replace and replaceAll over a string search value.
void ReplaceString(sxMachine* the, bool all) {
  sxSlot* subject = ThisString(the);
  // replaceAll refuses a RegExp whose global property is not true. This has to happen before
  // Delegate, which would otherwise hand the work to the RegExp's own method.
  if (all && Argument(the, 0)->kind == SX_REFERENCE_KIND) {
    sxSlot* search = Argument(the, 0);
    sxSlot* method = fxPush(the);
    bool present = fxGetSlotProperty(the, search, kIDSymbolReplace, -1, method) &&
                   method->kind != SX_UNDEFINED_KIND && method->kind != SX_NULL_KIND;
    if (present && fxIsKind(search->value.reference, SX_REGEXP_KIND)) {
      sxSlot* global = fxPush(the);
      // An absent property leaves undefined in the slot, which the test below rejects just like
      // false.
      fxGetSlotProperty(the, search, kIDGlobal, -1, global);
      if (global->kind != SX_BOOLEAN_KIND || !global->value.boolean) TypeError(the, "RegExp must be global");
    }
    // The stack grows downwards, so method + 1 is the top from before the push; this drops method
    // and, where it was pushed, global.
    the->stack = method + 1;
  }
  if (Delegate(the, kIDSymbolReplace, subject, 2)) return;
  sxSlot* search = fxPushString(the, Argument(the, 0));
  sxSlot* replaceValue = Argument(the, 1);
  bool functional = replaceValue->kind == SX_REFERENCE_KIND && fxIsFunction(replaceValue->value.reference);
  // A replacement that is not a function is converted once, before the search, so its conversion
  // runs even when nothing matches.
  sxSlot* replacement = functional ? replaceValue : fxPushString(the, replaceValue);
  int32_t n = Length(subject), m = Length(search);
  // An empty search is found before every unit and at the end.
  auto next = [&](int32_t start) {
    // Position n is a valid match for an empty search, and n + 1 ends the loop.
    if (m == 0) return start <= n ? start : -1;
    return Find(Text(subject), n, Text(search), m, start);
  };
  int32_t found = next(0);
  if (found < 0) {
    Copy(Result(the), subject);
    return;
  }
  sxTextBuilder builder;
  fxBeginText(the, &builder);
  // Remembers the top with the builder's slot already in place. Each turn resets to it, so the
  // position, result and any other slots pushed by a replacement do not pile up.
  sxSlot* base = the->stack;
  int32_t position = 0;
  while (found >= 0) {
    fxAppendText(the, &builder, Text(subject) + position, found - position);
    if (functional) {
      sxSlot* at = fxPush(the);
      fxInteger(the, at, found);
      // The callback receives the matched text, its position and the whole subject. The search
      // string itself can serve as the match because the units are equal.
      const sxSlot* arguments[] = {search, at, subject};
      fxCallSlot(the, replaceValue, nullptr, 3, arguments);
      fxToString(the, the->stack);
      fxAppendText(the, &builder, Text(the->stack), Length(the->stack));
    } else {
      fxAppendSubstitution(the, &builder, Text(subject), n, found, search, m, 0, nullptr, replacement);
    }
    the->stack = base;
    position = found + m;
    // An empty match must step one unit further or it would be found at the same place for ever.
    // Replacing every "" in "ab" with "-" finds 0, 1 and 2; the skipped unit is copied as the next
    // gap, giving "-a-b-".
    found = all ? next(m ? position : position + 1) : -1;
  }
  // Copies what follows the last match; without the global form this is everything after the first
  // one.
  fxAppendText(the, &builder, Text(subject) + position, n - position);
  Copy(Result(the), builder.slot);
}

void Pad(sxMachine* the, bool atStart) {
  sxSlot* subject = ThisString(the);
  double count = CountOf(the, 0);
  int32_t length = Length(subject);
  // Testing the double first guarantees that the cast to int32 below is in range. A target no
  // longer than the subject needs no padding, so the subject's text is shared.
  if (count >= 2147483648.0 || count <= length) {
    Copy(Result(the), subject);
    return;
  }
  int32_t total = int32_t(count);
  sxSlot* fill = fxPush(the);
  if (fxArgCount(the) > 1 && IsString(fxArg(the, 1)))
    Copy(fill, fxArg(the, 1));
  else
    fxCopyString(the, fill, u" ", 1);
  int32_t f = Length(fill);
  // An empty fill cannot pad: the string stays as it is.
  if (f == 0) {
    Copy(Result(the), subject);
    return;
  }
  // Allocated straight into the result, where an excessive total raises the RangeError. The
  // subject and the fill are still on the stack, so their text is read from there afterwards.
  sxUnit* text = fxNewStringText(the, Result(the), total);
  int32_t padding = total - length;
  sxUnit* pad = atStart ? text : text + length;
  // The fill restarts from its first unit as often as needed and may be cut short. Padding "5" at
  // the start to 4 with "ab" leaves three units to fill and gives "aba5".
  for (int32_t i = 0; i < padding; i++) pad[i] = Text(fill)[i % f];
  std::memcpy(atStart ? text + padding : text, Text(subject), size_t(length) * sizeof(sxUnit));
  text[total] = 0;
}

// ---- case mapping -------------------------------------------------------------

struct CASE_ROW {
  // The range includes both ends, and a nonzero delta is added to each unit in it.
  uint16_t first;
  uint16_t last;
  int16_t delta;  // 0: alternating pairs
};

// Rows must stay in ascending order without overlaps, since MapCase stops at the first row that
// starts beyond its unit. It also loops over exactly 84 rows, so a change in size needs the same
// change there. U+0041 falls in the first row and becomes U+0061 by adding 32.
const CASE_ROW gxToLower[84] = {
    {0x0041, 0x005A, 32},   {0x00C0, 0x00D6, 32},   {0x00D8, 0x00DE, 32},   {0x0100, 0x0136, 0},
    {0x0139, 0x0147, 0},    {0x014A, 0x0176, 0},    {0x0178, 0x0178, -121}, {0x0179, 0x017D, 0},
    {0x0181, 0x0181, 210},  {0x0182, 0x0184, 0},    {0x0186, 0x0186, 206},  {0x0187, 0x0187, 0},
    {0x018A, 0x018A, 205},  {0x018B, 0x018B, 0},    {0x018E, 0x018F, 202},  {0x0190, 0x0190, 203},
    {0x0191, 0x0191, 0},    {0x0193, 0x0193, 205},  {0x0194, 0x0194, 207},  {0x0196, 0x0196, 211},
    {0x0197, 0x0197, 209},  {0x0198, 0x0198, 0},    {0x019C, 0x019C, 211},  {0x019D, 0x019D, 213},
    {0x019F, 0x019F, 214},  {0x01A0, 0x01A4, 0},    {0x01A7, 0x01A7, 0},    {0x01A9, 0x01A9, 218},
    {0x01AC, 0x01AC, 0},    {0x01AE, 0x01AE, 218},  {0x01AF, 0x01AF, 0},    {0x01B1, 0x01B2, 217},
    {0x01B3, 0x01B5, 0},    {0x01B7, 0x01B7, 219},  {0x01B8, 0x01B8, 0},    {0x01BC, 0x01BC, 0},
    {0x01C4, 0x01C4, 2},    {0x01C7, 0x01C7, 2},    {0x01CA, 0x01CA, 2},    {0x01CD, 0x01DB, 0},
    {0x01DE, 0x01EE, 0},    {0x01F1, 0x01F1, 2},    {0x01F4, 0x01F4, 0},    {0x01FA, 0x0216, 0},
    {0x0386, 0x0386, 38},   {0x0388, 0x038A, 37},   {0x038C, 0x038C, 64},   {0x038E, 0x038F, 63},
    {0x0391, 0x03A1, 32},   {0x03A3, 0x03AB, 32},   {0x03E2, 0x03EE, 0},    {0x0401, 0x040C, 80},
    {0x040E, 0x040F, 80},   {0x0410, 0x042F, 32},   {0x0460, 0x0480, 0},    {0x0490, 0x04BE, 0},
    {0x04C1, 0x04C3, 0},    {0x04C7, 0x04C7, 0},    {0x04CB, 0x04CB, 0},    {0x04D0, 0x04EA, 0},
    {0x04EE, 0x04F4, 0},    {0x04F8, 0x04F8, 0},    {0x0531, 0x0556, 48},   {0x10A0, 0x10C5, 48},
    {0x1E00, 0x1E94, 0},    {0x1EA0, 0x1EF8, 0},    {0x1F08, 0x1F0F, -8},   {0x1F18, 0x1F1D, -8},
    {0x1F28, 0x1F2F, -8},   {0x1F38, 0x1F3F, -8},   {0x1F48, 0x1F4D, -8},   {0x1F59, 0x1F59, -8},
    {0x1F5B, 0x1F5B, -8},   {0x1F5D, 0x1F5D, -8},   {0x1F5F, 0x1F5F, -8},   {0x1F68, 0x1F6F, -8},
    {0x1F88, 0x1F8F, -8},   {0x1F98, 0x1F9F, -8},   {0x1FA8, 0x1FAF, -8},   {0x1FB8, 0x1FB9, -8},
    {0x1FD8, 0x1FD9, -8},   {0x1FE8, 0x1FE9, -8},   {0x24B6, 0x24CF, 26},   {0xFF21, 0xFF3A, 32},
};

// The upper-case direction has its own table because it must be sorted by the lower-case units. It
// follows the same order and size rules. U+00FF plus 121, for instance, gives U+0178.
const CASE_ROW gxToUpper[84] = {
    {0x0061, 0x007A, -32},  {0x00E0, 0x00F6, -32},  {0x00F8, 0x00FE, -32},  {0x00FF, 0x00FF, 121},
    {0x0101, 0x0137, 0},    {0x013A, 0x0148, 0},    {0x014B, 0x0177, 0},    {0x017A, 0x017E, 0},
    {0x0183, 0x0185, 0},    {0x0188, 0x0188, 0},    {0x018C, 0x018C, 0},    {0x0192, 0x0192, 0},
    {0x0199, 0x0199, 0},    {0x01A1, 0x01A5, 0},    {0x01A8, 0x01A8, 0},    {0x01AD, 0x01AD, 0},
    {0x01B0, 0x01B0, 0},    {0x01B4, 0x01B6, 0},    {0x01B9, 0x01B9, 0},    {0x01BD, 0x01BD, 0},
    {0x01C6, 0x01C6, -2},   {0x01C9, 0x01C9, -2},   {0x01CC, 0x01CC, -2},   {0x01CE, 0x01DC, 0},
    {0x01DF, 0x01EF, 0},    {0x01F3, 0x01F3, -2},   {0x01F5, 0x01F5, 0},    {0x01FB, 0x0217, 0},
    {0x0253, 0x0253, -210}, {0x0254, 0x0254, -206}, {0x0257, 0x0257, -205}, {0x0258, 0x0259, -202},
    {0x025B, 0x025B, -203}, {0x0260, 0x0260, -205}, {0x0263, 0x0263, -207}, {0x0268, 0x0268, -209},
    {0x0269, 0x0269, -211}, {0x026F, 0x026F, -211}, {0x0272, 0x0272, -213}, {0x0275, 0x0275, -214},
    {0x0283, 0x0283, -218}, {0x0288, 0x0288, -218}, {0x028A, 0x028B, -217}, {0x0292, 0x0292, -219},
    {0x03AC, 0x03AC, -38},  {0x03AD, 0x03AF, -37},  {0x03B1, 0x03C1, -32},  {0x03C3, 0x03CB, -32},
    {0x03CC, 0x03CC, -64},  {0x03CD, 0x03CE, -63},  {0x03E3, 0x03EF, 0},    {0x0430, 0x044F, -32},
    {0x0451, 0x045C, -80},  {0x045E, 0x045F, -80},  {0x0461, 0x0481, 0},    {0x0491, 0x04BF, 0},
    {0x04C2, 0x04C4, 0},    {0x04C8, 0x04C8, 0},    {0x04CC, 0x04CC, 0},    {0x04D1, 0x04EB, 0},
    {0x04EF, 0x04F5, 0},    {0x04F9, 0x04F9, 0},    {0x0561, 0x0586, -48},  {0x10D0, 0x10F5, -48},
    {0x1E01, 0x1E95, 0},    {0x1EA1, 0x1EF9, 0},    {0x1F00, 0x1F07, 8},    {0x1F10, 0x1F15, 8},
    {0x1F20, 0x1F27, 8},    {0x1F30, 0x1F37, 8},    {0x1F40, 0x1F45, 8},    {0x1F51, 0x1F51, 8},
    {0x1F53, 0x1F53, 8},    {0x1F55, 0x1F55, 8},    {0x1F57, 0x1F57, 8},    {0x1F60, 0x1F67, 8},
    {0x1F80, 0x1F87, 8},    {0x1F90, 0x1F97, 8},    {0x1FA0, 0x1FA7, 8},    {0x1FB0, 0x1FB1, 8},
    {0x1FD0, 0x1FD1, 8},    {0x1FE0, 0x1FE1, 8},    {0x24D0, 0x24E9, -26},  {0xFF41, 0xFF5A, -32},
};

// Maps one unit to one unit, so a mapped string keeps its length. A unit found in no row, such as
// a digit or U+00DF, comes back unchanged.
sxUnit MapCase(sxUnit unit, bool upper) {
  const CASE_ROW* rows = upper ? gxToUpper : gxToLower;
  for (int i = 0; i < 84; i++) {
    // Ascending rows mean that no later one can contain the unit either.
    if (rows[i].first > unit) break;
    if (unit > rows[i].last) continue;
    if (rows[i].delta) return sxUnit(unit + rows[i].delta);
    return upper ? sxUnit(unit & ~1u) : sxUnit(unit | 1u);
  }
  return unit;
}

// The String wrapper nearest on the chain of this: the one the index hook
// answered for.
sxSlot* WrapperOf(sxMachine* the) {
  sxSlot* self = fxPush(the);
  Copy(self, the->frame + SX_FRAME_THIS);
  fxToInstance(the, self);
  sxSlot* instance = self->value.reference;
  fxPop(the);
  // The receiver may be an object that merely inherits from a wrapper, so the prototype chain is
  // walked. A wrapper is recognised by its first cell being an internal string, which an ordinary
  // string property does not pass for.
  for (; instance; instance = instance->value.instance.prototype) {
    sxSlot* first = instance->next;
    if (first && (first->flag & SX_INTERNAL_FLAG) && IsString(first)) return instance;
  }
  return nullptr;
}

// The wrapper's text cell when the index lies below its length, with the
// index recorded in its key holder.
sxSlot* StringIndex(sxMachine* the, sxSlot* instance, int32_t index) {
  // One accessor cell serves all wrappers and indexes, so the index has to travel in the cell
  // after the text, where fxStringAccessorGetter picks it up. The getter must therefore run before
  // another lookup on the same wrapper replaces the index.
  sxSlot* text = instance ? instance->next : nullptr;
  if (!text || !IsString(text) || !text->next) return nullptr;
  // Index -1 goes with named keys, so the lower bound turns those away along with positions past
  // the end.
  if (index < 0 || index >= text->value.string.length) return nullptr;
  text->next->kind = SX_INTEGER_KIND;
  text->next->value.integer = index;
  return fxCell(the, SX_STRING_ACCESSOR_CELL);
}

}  // namespace

// ---- shared helpers ---------------------------------------------------------------

sxUnit* fxNewStringText(sxMachine* the, sxSlot* slot, int64_t length) {
  // The slot is changed only after the chunk exists, so a RangeError leaves it as it was. The
  // caller must fill all length units; the terminator is already written. The slot should be one
  // the machine can reach, such as a pushed slot or the result.
  if (length < 0 || length > kLongestString) RangeError(the, "string too long");
  sxUnit* text = (sxUnit*)fxNewChunk(the, (length + 1) * int64_t(sizeof(sxUnit)));
  text[length] = 0;
  slot->kind = SX_STRING_KIND;
  slot->value.string.data = text;
  slot->value.string.length = int32_t(length);
  return text;
}

bool fxGetSlotProperty(sxMachine* the, sxSlot* slot, uint16_t ID, int32_t index, sxSlot* out) {
  // Set before any early return, so callers that ignore the answer, like the length read in
  // fx_String_raw, still find undefined in out.
  out->kind = SX_UNDEFINED_KIND;
  if (slot->kind == SX_UNDEFINED_KIND || slot->kind == SX_NULL_KIND) return false;
  if (slot->kind == SX_REFERENCE_KIND)
    return fxGetInstanceProperty(the, slot->value.reference, ID, index, slot, out) != 0;
  // A primitive is looked up through a temporary wrapper, but slot itself is passed as the
  // receiver, so a getter sees the primitive and not the wrapper.
  sxSlot* wrapper = fxPush(the);
  Copy(wrapper, slot);
  fxToInstance(the, wrapper);
  bool found = fxGetInstanceProperty(the, wrapper->value.reference, ID, index, slot, out) != 0;
  fxPop(the);
  return found;
}

void fxCallSlot(sxMachine* the, const sxSlot* function, const sxSlot* self, int32_t count,
                const sxSlot* const* arguments) {
  // Covers the arguments and the five slots pushed after them, with one to spare. The sum is made
  // in 64 bits so that a large count cannot wrap.
  fxCheckStackRoom(the, int64_t(count) + 6);
  // The stack must be built in this order: arguments, count, this, function, two more slots.
  // fxRunCode leaves the result on top, and the caller has to pop it or reset the stack.
  for (int32_t i = 0; i < count; i++) fxPushSlot(the, arguments[i]);
  fxInteger(the, fxPush(the), count);
  if (self)
    fxPushSlot(the, self);
  else
    fxPush(the);
  fxPushSlot(the, function);
  fxPush(the);
  fxPush(the);
  fxRunCode(the);
}

sxSlot* fxPushString(sxMachine* the, const sxSlot* slot) {
  // Conversion works on the pushed copy, so the source slot, often an argument, keeps its original
  // value. One slot is pushed in either case, which fx_String_prototype_concat relies on to find
  // its pieces.
  sxSlot* copy = fxPush(the);
  Copy(copy, slot);
  if (!IsString(copy)) fxToString(the, copy);
  return copy;
}

sxSlot* fxPushArray(sxMachine* the, int32_t count) {
  fxPushSlot(the, fxCell(the, SX_ARRAY_PROTOTYPE_CELL));
  sxSlot* array = fxNewArrayInstance(the);
  // For an empty array there are no items to point at, hence the null answer; the array is on the
  // stack top all the same.
  if (count <= 0) return nullptr;
  sxSlot* store = array->next;
  fxSetArraySize(the, store, count);
  sxSlot* items = store->value.array.address;
  // Gives each item a cleared cell and its own index before the array is used. Later writes go
  // through Copy, which preserves that index.
  for (int32_t i = 0; i < count; i++) {
    std::memset((void*)(items + i), 0, sizeof(sxSlot));
    fxSetElementIndex(items + i, i);
  }
  // The cell after the store holds the array's length and has to agree with the size of the store.
  fxInteger(the, store->next, count);
  return items;
}

void fxSetArrayItem(sxSlot* array, int32_t index, const sxSlot* value) {
  // There is no bounds check: the index must lie below the count the array was made with.
  Copy(array->value.reference->next->value.array.address + index, value);
}

void fxPushArrayElement(sxMachine* the, sxSlot* array, const sxSlot* value) {
  sxSlot element = *value;  // value may lie anywhere; the copy survives the growth
  // Appends one item and grows the store by exactly one. Code that knows the number of items
  // beforehand does better with fxPushArray and fxSetArrayItem, as split does.
  sxSlot* store = array->value.reference->next;
  int32_t size = fxGetArraySize(the, store);
  if (size >= SX_MAX_ARRAY_LENGTH) RangeError(the, "array overflow");
  // The local copy is invisible to the collector, so the value is also held on the stack while the
  // store grows.
  sxSlot* held = fxPush(the);
  Copy(held, &element);
  fxSetArraySize(the, store, size + 1);
  // The address is read after the growth, since fxSetArraySize may have moved the items.
  sxSlot* item = store->value.array.address + size;
  std::memset((void*)item, 0, sizeof(sxSlot));
  fxSetElementIndex(item, size);
  Copy(item, held);
  fxInteger(the, store->next, size + 1);
  fxPop(the);
}

void fxBeginText(sxMachine* the, sxTextBuilder* builder) {
  // The slot belongs to the stack and must stay there as long as text is appended. Callers finish
  // by copying it to the result.
  builder->slot = fxPush(the);
  Copy(builder->slot, fxCell(the, SX_EMPTY_STRING_CELL));
  // Capacity 0 makes the first real append allocate a chunk, so the shared empty text is not
  // written to.
  builder->capacity = 0;
}

void fxAppendText(sxMachine* the, sxTextBuilder* builder, const sxUnit* text, int64_t length) {
  if (length <= 0) return;
  sxSlot* slot = builder->slot;
  int64_t used = slot->value.string.length;
  // Added in 64 bits and checked before anything is allocated or written.
  int64_t total = used + length;
  if (total > kLongestString) RangeError(the, "string too long");
  if (total > builder->capacity) {
    // Doubling keeps the number of copies small when many short pieces are added. Appending 30
    // units to an empty builder gives capacity 32; 5 more make 35, so it grows to 64. The cap
    // cannot push capacity below total, which has already passed the same limit.
    int64_t capacity = builder->capacity * 2;
    if (capacity < total) capacity = total;
    if (capacity < 32) capacity = 32;
    if (capacity > kLongestString) capacity = kLongestString;
    // The old text stays rooted by the slot until the copy is made.
    sxUnit* grown = (sxUnit*)fxNewChunk(the, (capacity + 1) * int64_t(sizeof(sxUnit)));
    if (used) std::memcpy(grown, slot->value.string.data, size_t(used) * sizeof(sxUnit));
    slot->kind = SX_STRING_KIND;
    slot->value.string.data = grown;
    builder->capacity = capacity;
  }
  // Source and target may overlap when the text comes from the builder's own chunk, hence memmove.
  std::memmove(slot->value.string.data + used, text, size_t(length) * sizeof(sxUnit));
  // The terminator fits because every chunk has one unit more than its capacity.
  slot->value.string.data[total] = 0;
  slot->value.string.length = int32_t(total);
}

// ---- String wrappers ------------------------------------------------------------------

sxSlot* fxGetStringProperty(sxMachine* the, sxSlot* instance, int32_t index) {
  return StringIndex(the, instance, index);
}

sxSlot* fxSetStringProperty(sxMachine* the, sxSlot* instance, int32_t index) {
  // A store is answered with the same accessor cell as a read. Its setter is null, so there is no
  // text for the caller to overwrite.
  return StringIndex(the, instance, index);
}

int fxRemoveStringProperty(sxMachine* the, sxSlot* instance, int32_t index) { return 0; }

void fxStringAccessorGetter(sxMachine* the) {
  // Finds the wrapper again from this, because the accessor is called without arguments and the
  // index lies in the wrapper's key holder. When no index was recorded, the result is left
  // untouched.
  sxSlot* wrapper = WrapperOf(the);
  sxSlot* text = wrapper ? wrapper->next : nullptr;
  if (!text || !text->next || text->next->kind != SX_INTEGER_KIND) return;
  int32_t index = text->next->value.integer;
  // Checked again here, as the holder is read separately from the lookup that filled it.
  if (index < 0 || index >= text->value.string.length) return;
  fxCopyString(the, Result(the), text->value.string.data + index, 1);
}

sxSlot* fxCheckString(sxMachine* the, sxSlot* slot) {
  // Answers the cell that holds the text, either the slot itself or a wrapper's first cell, and
  // not a copy. Nothing is converted: any other value gives null and the caller chooses the error.
  if (IsString(slot)) return slot;
  sxSlot* instance = fxGetInstance(the, slot);
  sxSlot* first = instance ? instance->next : nullptr;
  if (first && (first->flag & SX_INTERNAL_FLAG) && IsString(first)) return first;
  return nullptr;
}

// ---- the constructor and statics ------------------------------------------------------

void fx_String(sxMachine* the) {
  // A defined target means the call came from new, and the text then goes into the object in this.
  // A plain call returns the converted primitive.
  bool constructing = the->frame[SX_FRAME_TARGET].kind != SX_UNDEFINED_KIND;
  sxSlot* value = fxPush(the);
  if (fxArgCount(the) == 0) {
    Copy(value, fxCell(the, SX_EMPTY_STRING_CELL));
  } else {
    Copy(value, fxArg(the, 0));
    // A plain call may turn a symbol into text; with new it takes the ordinary fxToString path
    // below.
    if (!constructing && value->kind == SX_SYMBOL_KIND)
      fxSymbolToString(the, value);
    else if (!IsString(value))
      fxToString(the, value);
  }
  if (!constructing) {
    Copy(Result(the), value);
    return;
  }
  sxSlot* self = fxGetInstance(the, the->frame + SX_FRAME_THIS);
  sxSlot* text = self ? self->next : nullptr;
  // Writes into the cells the new object already has, and only when the first one is an internal
  // string. The length lies two cells after the text, behind the key holder, and must be updated
  // along with it.
  if (text && (text->flag & SX_INTERNAL_FLAG) && IsString(text)) {
    Copy(text, value);
    sxSlot* length = text->next ? text->next->next : nullptr;
    if (length && length->ID == SX_ID_LENGTH) fxInteger(the, length, Length(value));
  }
  Copy(Result(the), the->frame + SX_FRAME_THIS);
}

void fx_String_fromArrayBuffer(sxMachine* the) {
  if (fxArgCount(the) < 1) TypeError(the, "no argument");
  sxSlot* instance = fxGetInstance(the, fxArg(the, 0));
  sxSlot* buffer = instance ? instance->next : nullptr;
  // Three things must hold: the argument is an object, its first cell is internal, and that cell
  // is an array buffer. The kind alone would not show that the cell is the object's own internal
  // data.
  if (fxArg(the, 0)->kind != SX_REFERENCE_KIND || !buffer || !(buffer->flag & SX_INTERNAL_FLAG) ||
      buffer->kind != SX_ARRAY_BUFFER_KIND)
    TypeError(the, "argument is not an ArrayBuffer instance");
  sxUnit* text = fxDecodeUtf8(the, buffer->value.buffer.address, int32_t(buffer->value.buffer.length));
  if (!text) return;
  // The decoded text lies in a chunk of its own; keep the part before U+0000.
  Result(the)->kind = SX_STRING_KIND;
  Result(the)->value.string.data = text;
  Result(the)->value.string.length = fxstrlen(text);
}

void fx_String_fromCharCode(sxMachine* the) {
  int32_t count = fxArgCount(the);
  sxSlot* units = fxPush(the);
  // The units are converted first (conversions may run script code); a
  // pair of them stays a pair.
  fxNewStringText(the, units, count);
  // Each number keeps its low 16 bits, so 0x10041 becomes 0x0041. The target string is held on the
  // stack while the conversions run.
  for (int32_t i = 0; i < count; i++)
    units->value.string.data[i] = sxUnit(fxToUnsigned(the, fxArg(the, i)) & 0xFFFF);
  Copy(Result(the), units);
}

void fx_String_fromCodePoint(sxMachine* the) {
  int32_t count = fxArgCount(the);
  fxCheckStackRoom(the, int64_t(count) + 4);
  // Converted and checked first, each kept as an integer, then measured.
  int64_t total = 0;
  for (int32_t i = 0; i < count; i++) {
    double number = fxToNumber(the, fxArg(the, i));
    // NaN needs its own test because it fails every ordering comparison. Infinity equals its own
    // truncation and is caught by the upper limit.
    if (std::isnan(number) || number != std::trunc(number) || number < 0 || number > double(SX_MAX_CODE_POINT))
      fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "invalid code point %lf", number);
    fxInteger(the, fxPush(the), int32_t(number));
    // Counts two units for a code point above 0xFFFF, so the string below is allocated at its full
    // size before the writing starts.
    total += number > 0xFFFF ? 2 : 1;
  }
  sxSlot* units = fxPush(the);
  sxUnit* text = fxNewStringText(the, units, total);
  // Later pushes lie at lower addresses, so the first number is the deepest. With three arguments
  // they are read from units[3], units[2] and units[1], which restores the argument order.
  for (int32_t i = 0; i < count; i++) text += fxPutCodePoint(text, uint32_t(units[count - i].value.integer));
  Copy(Result(the), units);
}

void fx_String_raw(sxMachine* the) {
  if (fxArgCount(the) < 1) TypeError(the, "cannot coerce undefined to object");
  sxSlot* cooked = fxPush(the);
  // The conversion to an object is made on a copy, leaving argument 0 as it was passed.
  Copy(cooked, fxArg(the, 0));
  fxToInstance(the, cooked);
  sxSlot* raw = fxPush(the);
  if (!fxGetSlotProperty(the, cooked, kIDRaw, -1, raw) || raw->kind == SX_UNDEFINED_KIND)
    TypeError(the, "cannot coerce undefined to object");
  fxToInstance(the, raw);
  sxSlot* cell = fxPush(the);
  fxGetSlotProperty(the, raw, SX_ID_LENGTH, -1, cell);
  int32_t n = fxToInteger(the, cell);
  // A missing length reads as undefined, and any length that converts to 0 or less gives the empty
  // string.
  if (n <= 0) {
    ReturnEmpty(the);
    return;
  }
  sxTextBuilder builder;
  fxBeginText(the, &builder);
  // One slot is reused for every piece and substitution, so the stack does not grow with the
  // length.
  sxSlot* piece = fxPush(the);
  for (int32_t i = 0; i < n; i++) {
    fxGetSlotProperty(the, raw, 0, i, piece);
    fxToString(the, piece);
    fxAppendText(the, &builder, Text(piece), Length(piece));
    // Argument i + 1 belongs between piece i and the next, so none follows the last piece and
    // missing ones are left out. Pieces "a", "b", "c" with the single substitution "x" give
    // "axbc".
    if (i + 1 < n && i + 1 < fxArgCount(the)) {
      Copy(piece, fxArg(the, i + 1));
      fxToString(the, piece);
      fxAppendText(the, &builder, Text(piece), Length(piece));
    }
  }
  Copy(Result(the), builder.slot);
}

// ---- methods -------------------------------------------------------------------------

namespace {

// The subject is converted before the builder takes its slot, so an error for a null or undefined
// this comes before any text is built.
void Adorn(sxMachine* the, const sxUnit* before, const sxUnit* after) {
  sxSlot* subject = ThisString(the);
  sxTextBuilder builder;
  fxBeginText(the, &builder);
  fxAppendText(the, &builder, before, fxstrlen(before));
  fxAppendText(the, &builder, Text(subject), Length(subject));
  fxAppendText(the, &builder, after, fxstrlen(after));
  Copy(Result(the), builder.slot);
}

}  // namespace

void fx_String_prototype_bold(sxMachine* the) { Adorn(the, u"<b>", u"</b>"); }
void fx_String_prototype_italics(sxMachine* the) { Adorn(the, u"<i>", u"</i>"); }
void fx_String_prototype_strike(sxMachine* the) { Adorn(the, u"<strike>", u"</strike>"); }

void fx_String_prototype_link(sxMachine* the) {
  sxSlot* subject = ThisString(the);
  sxSlot* url = fxArgCount(the) > 0 ? fxPushString(the, fxArg(the, 0)) : fxPushString(the, fxCell(the, SX_EMPTY_STRING_CELL));
  sxTextBuilder builder;
  fxBeginText(the, &builder);
  // The numbers 9, 5, 2 and 4 in this function are the lengths of the literals in units and must
  // change together with them.
  fxAppendText(the, &builder, u"<a href=\"", 9);
  for (int32_t i = 0; i < Length(url); i++) {
    const sxUnit* entity = nullptr;
    switch (Text(url)[i]) {
      case u'"': entity = u"&#27;"; break;
      case u'%': entity = u"&#25;"; break;
      case u'&': entity = u"&#26;"; break;
      case u'<': entity = u"&#3C;"; break;
      case u'>': entity = u"&#3E;"; break;
      default: break;
    }
    if (entity)
      fxAppendText(the, &builder, entity, 5);
    else
      fxAppendText(the, &builder, Text(url) + i, 1);
  }
  fxAppendText(the, &builder, u"\">", 2);
  fxAppendText(the, &builder, Text(subject), Length(subject));
  fxAppendText(the, &builder, u"</a>", 4);
  Copy(Result(the), builder.slot);
}

void fx_String_prototype_charAt(sxMachine* the) {
  sxSlot* subject = ThisString(the);
  // A missing position means 0. Any position outside the string, negative ones included, gives the
  // empty string and does not count from the end.
  int32_t position = fxArgCount(the) > 0 ? fxToInteger(the, fxArg(the, 0)) : 0;
  if (position < 0 || position >= Length(subject))
    ReturnEmpty(the);
  else
    ReturnUnits(the, subject, position, position + 1);
}

void fx_String_prototype_charCodeAt(sxMachine* the) {
  sxSlot* subject = ThisString(the);
  int32_t position = fxArgCount(the) > 0 ? fxToInteger(the, fxArg(the, 0)) : 0;
  // Here a position outside the string gives NaN, where charAt gives an empty string.
  if (position < 0 || position >= Length(subject))
    fxNumber(the, Result(the), NAN);
  else
    fxInteger(the, Result(the), Text(subject)[position]);
}

void fx_String_prototype_codePointAt(sxMachine* the) {
  sxSlot* subject = ThisString(the);
  // Kept as a double until it has been compared with the length, so that huge values and infinity
  // do not reach the cast. A position outside the string returns without setting a result.
  double position = fxArgCount(the) > 0 ? fxToNumber(the, fxArg(the, 0)) : 0;
  if (std::isnan(position)) position = 0;
  position = std::trunc(position);
  if (position < 0 || position >= Length(subject)) return;
  fxInteger(the, Result(the), int32_t(fxCodePointAt(Text(subject), Length(subject), int32_t(position), nullptr)));
}

void fx_String_prototype_compare(sxMachine* the) {
  sxSlot* subject = ThisString(the);
  // A missing argument is converted like any other undefined, so the comparison is then with the
  // text "undefined".
  sxSlot* other = fxArgCount(the) > 0 ? fxPushString(the, fxArg(the, 0)) : fxPushString(the, Undefined(the));
  int32_t n = Length(subject) < Length(other) ? Length(subject) : Length(other);
  for (int32_t i = 0; i < n; i++) {
    if (Text(subject)[i] != Text(other)[i]) {
      // The result is the difference of the first units that differ, so "a" against "c" gives -2;
      // when one string begins the other, the difference in length decides. Callers should rely on
      // the sign alone. The builder table uses this function for localeCompare too, so no locale
      // takes part.
      fxInteger(the, Result(the), int32_t(Text(subject)[i]) - int32_t(Text(other)[i]));
      return;
    }
  }
  fxInteger(the, Result(the), Length(subject) - Length(other));
}

void fx_String_prototype_concat(sxMachine* the) {
  sxSlot* subject = ThisString(the);
  int32_t count = fxArgCount(the);
  fxCheckStackRoom(the, int64_t(count) + 8);
  int64_t total = Length(subject);
  // Each converted argument stays pushed, which keeps it reachable and lets the copying loop find
  // it again. The total is summed in 64 bits and checked by fxNewStringText.
  for (int32_t i = 0; i < count; i++) total += Length(fxPushString(the, fxArg(the, i)));
  // With nothing to add, the subject's text is shared instead of copied.
  if (total == Length(subject)) {
    Copy(Result(the), subject);
    return;
  }
  // Always a chunk of its own: a chunk another string may share is never
  // written.
  sxUnit* text = fxNewStringText(the, Result(the), total);
  std::memcpy(text, Text(subject), size_t(Length(subject)) * sizeof(sxUnit));
  text += Length(subject);
  for (int32_t i = 0; i < count; i++) {
    // The pieces were pushed right after the subject, one slot each, so piece i lies i + 1 slots
    // below its address. Any extra push between the two loops would break this.
    sxSlot* piece = subject - 1 - i;
    std::memcpy(text, Text(piece), size_t(Length(piece)) * sizeof(sxUnit));
    text += Length(piece);
  }
}

void fx_String_prototype_endsWith(sxMachine* the) {
  sxSlot* subject = ThisString(the);
  fxBoolean(the, Result(the), 0);
  if (Length(subject) == 0 || fxArgCount(the) == 0) return;
  // Tested before the conversion, so a regular expression is refused and not searched for as its
  // text.
  if (fxIsRegExpLike(the, fxArg(the, 0))) TypeError(the, "future editions");
  sxSlot* search = fxPushString(the, fxArg(the, 0));
  int32_t end = ArgToPosition(the, 1, Length(subject), Length(subject));
  int32_t m = Length(search);
  if (m == 0 || end < m) return;
  // The second argument marks the end of the part looked at. For "abcde" with "cd" and 4, the
  // comparison starts at 4 - 2 = 2 and succeeds. The check above ensures that end - m is not
  // negative.
  fxBoolean(the, Result(the), std::memcmp(Text(subject) + end - m, Text(search), size_t(m) * sizeof(sxUnit)) == 0);
}

void fx_String_prototype_includes(sxMachine* the) {
  sxSlot* subject = ThisString(the);
  fxBoolean(the, Result(the), 0);
  if (Length(subject) == 0 || fxArgCount(the) == 0) return;
  if (fxIsRegExpLike(the, fxArg(the, 0))) TypeError(the, "future editions");
  sxSlot* search = fxPushString(the, fxArg(the, 0));
  // A position past the end is clamped to the length, from where Find matches nothing.
  int32_t start = ArgToPosition(the, 1, 0, Length(subject));
  fxBoolean(the, Result(the), Find(Text(subject), Length(subject), Text(search), Length(search), start) >= 0);
}

void fx_String_prototype_indexOf(sxMachine* the) {
  sxSlot* subject = ThisString(the);
  // The answer for every early return below; the search overwrites it.
  fxInteger(the, Result(the), -1);
  if (Length(subject) == 0 || fxArgCount(the) == 0) return;
  sxSlot* search = fxPushString(the, fxArg(the, 0));
  int32_t start = 0;
  if (Given(the, 1)) {
    double number = fxToNumber(the, fxArg(the, 1));
    // NaN and negatives start at 0, and the upper clamp keeps the cast within int32.
    start = std::isnan(number) || number < 0 ? 0 : number > Length(subject) ? Length(subject) : int32_t(number);
  }
  fxInteger(the, Result(the), Find(Text(subject), Length(subject), Text(search), Length(search), start));
}

void fx_String_prototype_lastIndexOf(sxMachine* the) {
  sxSlot* subject = ThisString(the);
  fxInteger(the, Result(the), -1);
  if (Length(subject) == 0 || fxArgCount(the) == 0) return;
  sxSlot* search = fxPushString(the, fxArg(the, 0));
  int32_t n = Length(subject), m = Length(search);
  if (m == 0 || m > n) return;
  int32_t limit = n;
  if (Given(the, 1)) {
    double number = fxToNumber(the, fxArg(the, 1));
    // Here NaN stands for the end of the string and not for 0, so an unusable position searches
    // everything. For "abcabc" with "abc" and limit 2, indexes 2 and 1 fail and 0 is returned.
    limit = std::isnan(number) ? n : number < 0 ? 0 : number > n ? n : int32_t(number);
  }
  fxInteger(the, Result(the), FindLast(Text(subject), n, Text(search), m, limit));
}

void fx_String_prototype_match(sxMachine* the) { MatchOrSearch(the, kIDSymbolMatch); }
void fx_String_prototype_search(sxMachine* the) { MatchOrSearch(the, kIDSymbolSearch); }

void fx_String_prototype_normalize(sxMachine* the) {
  sxSlot* subject = ThisString(the);
  if (Length(subject) == 0) {
    ReturnEmpty(the);
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* normalizer = nullptr;
  // A missing or undefined form selects NFC.
  if (!Given(the, 0)) {
    normalizer = unorm2_getNFCInstance(&status);
  } else {
    sxSlot* form = fxPushString(the, fxArg(the, 0));
    const sxUnit* name = Text(form);
    int32_t n = Length(form);
    // Comparing the lengths first keeps memcmp inside both texts. The match is exact, so a
    // lower-case form name ends in the RangeError.
    auto is = [&](const char16_t* text) { return fxstrlen(text) == n && std::memcmp(name, text, size_t(n) * 2) == 0; };
    if (is(u"NFC"))
      normalizer = unorm2_getNFCInstance(&status);
    else if (is(u"NFD"))
      normalizer = unorm2_getNFDInstance(&status);
    else if (is(u"NFKC"))
      normalizer = unorm2_getNFKCInstance(&status);
    else if (is(u"NFKD"))
      normalizer = unorm2_getNFKDInstance(&status);
    else
      RangeError(the, "invalid form");
  }
  if (!normalizer || U_FAILURE(status)) TypeError(the, "normalization unavailable");
  // Measure, then fill a new string of that length.
  status = U_ZERO_ERROR;
  // With no buffer and capacity 0, ICU returns the length it needs and reports an overflow. That
  // status is expected here and must not be taken for a failure.
  int32_t length = unorm2_normalize(normalizer, (const UChar*)Text(subject), Length(subject), nullptr, 0, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) TypeError(the, "normalization failed");
  sxSlot* result = fxPush(the);
  sxUnit* text = fxNewStringText(the, result, length);
  // ICU functions do nothing when the status passed in is already a failure, so the overflow from
  // measuring has to be cleared.
  status = U_ZERO_ERROR;
  // The extra unit of capacity is the place fxNewStringText reserves for the terminator.
  unorm2_normalize(normalizer, (const UChar*)Text(subject), Length(subject), (UChar*)text, length + 1, &status);
  if (U_FAILURE(status)) TypeError(the, "normalization failed");
  text[length] = 0;
  Copy(Result(the), result);
}

void fx_String_prototype_padEnd(sxMachine* the) { Pad(the, false); }
void fx_String_prototype_padStart(sxMachine* the) { Pad(the, true); }

void fx_String_prototype_repeat(sxMachine* the) {
  sxSlot* subject = ThisString(the);
  double count = CountOf(the, 0);
  int64_t length = Length(subject);
  // Also settles an empty subject with a huge count, which would otherwise run the copying loop
  // for nothing.
  if (length == 0 || count == 0) {
    ReturnEmpty(the);
    return;
  }
  // The product is tested as a double because count may be far beyond int64. Once it passes, both
  // the cast and the multiplication below are exact.
  if (count * double(length) > double(kLongestString)) RangeError(the, "string too long");
  int64_t total = int64_t(count) * length;
  sxUnit* text = fxNewStringText(the, Result(the), total);
  for (int64_t i = 0; i < int64_t(count); i++) std::memcpy(text + i * length, Text(subject), size_t(length) * sizeof(sxUnit));
}

void fx_String_prototype_replace(sxMachine* the) { ReplaceString(the, false); }
void fx_String_prototype_replaceAll(sxMachine* the) { ReplaceString(the, true); }

void fx_String_prototype_slice(sxMachine* the) {
  sxSlot* subject = ThisString(the);
  int32_t n = Length(subject);
  // A start at or after the end gives the empty string through ReturnUnits; the bounds are not
  // swapped as in substring.
  int32_t start = fxArgToIndex(the, 0, 0, n);
  int32_t end = fxArgToIndex(the, 1, n, n);
  ReturnUnits(the, subject, start, end);
}

void fx_String_prototype_split(sxMachine* the) {
  sxSlot* subject = ThisString(the);
  // An empty subject is split here without asking the separator for its own method. The count of 1
  // or 2 lets that method see whether a limit was passed.
  if (Length(subject) > 0 && Delegate(the, kIDSymbolSplit, subject, fxArgCount(the) > 1 ? 2 : 1)) return;
  int32_t limit = Given(the, 1) ? fxSlotToLength(the, fxArg(the, 1)) : SX_MAX_ARRAY_LENGTH;
  // Without a separator the whole subject is the single item, and a limit of 0 gives an empty
  // array whatever the separator. Neither case converts the separator.
  if (limit == 0 || !Given(the, 0)) {
    fxPushArray(the, 0);
    sxSlot* array = the->stack;
    Copy(Result(the), array);
    if (limit != 0) fxPushArrayElement(the, array, subject);
    return;
  }
  sxSlot* separator = fxPushString(the, fxArg(the, 0));
  int32_t n = Length(subject), m = Length(separator);
  // The pieces are counted first, so that the array takes its whole store at
  // once instead of growing, and collecting, as it fills.
  int32_t count = 1;
  if (m == 0) {
    // An empty separator gives one item per unit, so an empty subject yields an empty array.
    count = n < limit ? n : limit;
  } else {
    // Every separator found adds one piece, and counting stops at the limit. "a,b,c" counts to 3,
    // or to 2 with a limit of 2.
    for (int32_t found = 0; count < limit && (found = Find(Text(subject), n, Text(separator), m, found)) >= 0;
         found += m)
      count++;
  }
  fxPushArray(the, count);
  sxSlot* array = the->stack;
  // Stored in the result at once, so the array stays reachable while its pieces are allocated.
  Copy(Result(the), array);
  sxSlot* piece = fxPush(the);
  int32_t position = 0;
  for (int32_t i = 0; i < count; i++) {
    // Repeats the search of the counting pass, so both must use the same start rule. When no
    // separator is left, this is the last piece and it runs to n. "a,b,c" with limit 2 finds 1 and
    // 3, giving "a" and "b", and "c" is dropped.
    int32_t found = m == 0 ? i : Find(Text(subject), n, Text(separator), m, position);
    if (m == 0)
      fxCopyString(the, piece, Text(subject) + i, 1);
    else
      fxRegexpSplitAux(the, subject, position, found < 0 ? n : found, piece);
    fxSetArrayItem(array, i, piece);
    position = found + m;
  }
}

void fx_String_prototype_startsWith(sxMachine* the) {
  sxSlot* subject = ThisString(the);
  fxBoolean(the, Result(the), 0);
  if (Length(subject) == 0 || fxArgCount(the) == 0) return;
  if (fxIsRegExpLike(the, fxArg(the, 0))) TypeError(the, "future editions");
  sxSlot* search = fxPushString(the, fxArg(the, 0));
  int32_t start = ArgToPosition(the, 1, 0, Length(subject));
  int32_t m = Length(search);
  // Added in 64 bits so that a long search string cannot wrap the sum. It also keeps the
  // comparison below from reading past the subject.
  if (int64_t(start) + m > Length(subject)) return;
  fxBoolean(the, Result(the), std::memcmp(Text(subject) + start, Text(search), size_t(m) * sizeof(sxUnit)) == 0);
}

void fx_String_prototype_substr(sxMachine* the) {
  sxSlot* subject = ThisString(the);
  int32_t n = Length(subject);
  // Start and count convert as integers or infinities; an undefined count
  // takes the rest.
  auto integer = [&](int32_t i) {
    double number = fxToNumber(the, fxArg(the, i));
    // NaN becomes 0, while infinities pass through truncation and are clamped below.
    return std::isnan(number) ? 0.0 : std::trunc(number);
  };
  double from = Given(the, 0) ? integer(0) : 0;
  // A negative start counts back from the end and stops at 0. For "abcdef" with -3 and 2, start is
  // 3, three units remain and two are taken: "de".
  if (from < 0) from = std::max(0.0, n + from);
  int32_t start = from > n ? n : int32_t(from);
  int32_t rest = n - start;
  double wanted = Given(the, 1) ? integer(1) : rest;
  // Comparing with the remaining length first bounds the cast and means that start + count cannot
  // pass n.
  int32_t count = wanted > rest ? rest : wanted < 0 ? 0 : int32_t(wanted);
  if (count <= 0)
    ReturnEmpty(the);
  else
    ReturnUnits(the, subject, start, start + count);
}

void fx_String_prototype_substring(sxMachine* the) {
  sxSlot* subject = ThisString(the);
  int32_t n = Length(subject);
  auto bound = [&](int32_t i, int32_t defaultValue) {
    if (!Given(the, i)) return defaultValue;
    double number = fxToNumber(the, fxArg(the, i));
    // Negatives become 0 here; they do not count from the end as in substr.
    return std::isnan(number) || number < 0 ? 0 : number > n ? n : int32_t(number);
  };
  int32_t start = bound(0, 0), end = bound(1, n);
  // Bounds given in reverse are exchanged, so "abcdef" with 4 and 1 yields the units from 1 up to
  // 4, "bcd".
  if (start > end) std::swap(start, end);
  ReturnUnits(the, subject, start, end);
}

void fx_String_prototype_toCase(sxMachine* the, int upper) {
  sxSlot* subject = ThisString(the);
  int32_t n = Length(subject);
  if (n == 0) {
    ReturnEmpty(the);
    return;
  }
  // The result can be allocated at the subject's length because MapCase answers one unit for one
  // unit. The locale variants in the builder table lead here too, so the mapping does not depend
  // on a locale.
  sxUnit* text = fxNewStringText(the, Result(the), n);
  for (int32_t i = 0; i < n; i++) text[i] = MapCase(Text(subject)[i], upper != 0);
}

void fx_String_prototype_toLowerCase(sxMachine* the) { fx_String_prototype_toCase(the, 0); }
void fx_String_prototype_toUpperCase(sxMachine* the) { fx_String_prototype_toCase(the, 1); }

namespace {

enum : int { kTrimStart = 1, kTrimEnd = 2 };

// The string without the white space at the sides asked for.
void Trim(sxMachine* the, int sides) {
  sxSlot* subject = ThisString(the);
  int32_t start = 0, end = Length(subject);
  if (sides & kTrimStart)
    while (start < end && fxIsSpace(Text(subject)[start])) start++;
  // The start is moved first and serves as the limit here. For a string of spaces alone both meet
  // at the end, and the result is empty.
  if (sides & kTrimEnd)
    while (end > start && fxIsSpace(Text(subject)[end - 1])) end--;
  // An untouched string shares its text, which saves an allocation and a copy.
  if (start == 0 && end == Length(subject))
    Copy(Result(the), subject);
  else
    ReturnUnits(the, subject, start, end);
}

}  // namespace

void fx_String_prototype_trim(sxMachine* the) { Trim(the, kTrimStart | kTrimEnd); }
void fx_String_prototype_trimStart(sxMachine* the) { Trim(the, kTrimStart); }
void fx_String_prototype_trimEnd(sxMachine* the) { Trim(the, kTrimEnd); }

void fx_String_prototype_valueOf(sxMachine* the) {
  // Accepts a string or a wrapper and converts nothing, so any other this is an error, unlike in
  // the methods that use ThisString. toString and toLocaleString are the same function.
  sxSlot* text = fxCheckString(the, the->frame + SX_FRAME_THIS);
  if (!text) TypeError(the, "this is not a string");
  Copy(Result(the), text);
}

void fx_String_prototype_iterator(sxMachine* the) {
  sxSlot* subject = ThisString(the);
  fxPushSlot(the, fxCell(the, SX_STRING_ITERATOR_PROTOTYPE_CELL));
  sxSlot* iterator = fxNewIteratorInstance(the, subject);
  // The length is recorded in the iterator when it is made, and each step reads it back as its
  // limit.
  fxNextIntegerProperty(the, fxLastProperty(the, iterator), Length(subject), SX_ID_LENGTH, SX_BUILT_IN_DATA_FLAGS);
  Copy(Result(the), the->stack);
}

void fx_String_prototype_iterator_next(sxMachine* the) {
  sxSlot* iterator = fxCheckIteratorInstance(the, the->frame + SX_FRAME_THIS);
  // These links follow a fixed cell order: the iterator holds the result object, the string and
  // the index, and the result object holds value, then done. A cell inserted before any of them
  // would break every read below.
  sxSlot* resultCell = iterator->next;
  sxSlot* result = resultCell->value.reference;
  sxSlot* value = result->next;
  sxSlot* done = value->next;
  sxSlot* iterable = resultCell->next;
  sxSlot* index = iterable->next;
  sxSlot* length = fxOwnProperty(iterator, SX_ID_LENGTH);
  // Without a usable length the limit is 0 and the iteration ends at the first step.
  int32_t limit = length && length->kind == SX_INTEGER_KIND ? length->value.integer : 0;
  int32_t i = index->value.integer;
  fxMarkBarrier(the, value);  // the same result object at every step
  // The index is tested against the recorded length and against the text itself, so the read stays
  // inside the string even if the two differ.
  if (i < limit && IsString(iterable) && i < Length(iterable)) {
    int32_t units;
    fxCodePointAt(Text(iterable), Length(iterable), i, &units);
    // fxCodePointAt reports how many units the step takes; one that would cross the limit is cut
    // to a single unit.
    if (i + units > limit) units = 1;
    fxCopyString(the, value, Text(iterable) + i, units);
    index->value.integer = i + units;
  } else {
    // The index is left as it is, so every later call ends here again.
    value->kind = SX_UNDEFINED_KIND;
    fxBoolean(the, done, 1);
  }
  fxReference(the, Result(the), result);
}

// Each row gives a property ID, the function's length and its callback. The loop in fxBuildString
// stops at the null callback, so that row must stay last. Several names share a function:
// localeCompare runs compare, and the locale case methods run the plain ones.
const sxBuilder gx_String_prototype_builders[] = {
    {kIDBold, 0, fx_String_prototype_bold},
    {kIDCharAt, 1, fx_String_prototype_charAt},
    {kIDCharCodeAt, 1, fx_String_prototype_charCodeAt},
    {kIDCodePointAt, 1, fx_String_prototype_codePointAt},
    {kIDCompare, 1, fx_String_prototype_compare},
    {kIDConcat, 1, fx_String_prototype_concat},
    {kIDEndsWith, 1, fx_String_prototype_endsWith},
    {kIDIncludes, 1, fx_String_prototype_includes},
    {kIDIndexOf, 1, fx_String_prototype_indexOf},
    {kIDItalics, 0, fx_String_prototype_italics},
    {kIDLastIndexOf, 1, fx_String_prototype_lastIndexOf},
    {kIDLink, 1, fx_String_prototype_link},
    {kIDLocaleCompare, 1, fx_String_prototype_compare},
    {kIDMatch, 1, fx_String_prototype_match},
    {kIDNormalize, 0, fx_String_prototype_normalize},
    {kIDPadEnd, 2, fx_String_prototype_padEnd},
    {kIDPadStart, 2, fx_String_prototype_padStart},
    {kIDRepeat, 1, fx_String_prototype_repeat},
    {kIDReplace, 2, fx_String_prototype_replace},
    {kIDReplaceAll, 2, fx_String_prototype_replaceAll},
    {kIDSearch, 1, fx_String_prototype_search},
    {kIDSlice, 2, fx_String_prototype_slice},
    {kIDSplit, 2, fx_String_prototype_split},
    {kIDStartsWith, 1, fx_String_prototype_startsWith},
    {kIDStrike, 0, fx_String_prototype_strike},
    {kIDSubstr, 1, fx_String_prototype_substr},
    {kIDSubstring, 2, fx_String_prototype_substring},
    {kIDToLocaleLowerCase, 0, fx_String_prototype_toLowerCase},
    {kIDToLocaleString, 0, fx_String_prototype_valueOf},
    {kIDToLocaleUpperCase, 0, fx_String_prototype_toUpperCase},
    {kIDToLowerCase, 0, fx_String_prototype_toLowerCase},
    {SX_ID_TO_STRING, 0, fx_String_prototype_valueOf},
    {kIDToUpperCase, 0, fx_String_prototype_toUpperCase},
    {kIDTrim, 0, fx_String_prototype_trim},
    {SX_ID_VALUE_OF, 0, fx_String_prototype_valueOf},
    {SX_ID_SYMBOL_ITERATOR, 0, fx_String_prototype_iterator},
    {0, 0, nullptr},
};

// Has the same layout and null ending as the prototype table.
const sxBuilder gx_String_builders[] = {
    {kIDFromArrayBuffer, 1, fx_String_fromArrayBuffer},
    {kIDFromCharCode, 1, fx_String_fromCharCode},
    {kIDFromCodePoint, 1, fx_String_fromCodePoint},
    {kIDRaw, 1, fx_String_raw},
    {0, 0, nullptr},
};

// Builds the prototype, the constructor, the index accessor and the iterator prototype in turn.
// Each one is stored in its machine cell or global before its stack slot is popped, so it stays
// reachable.
void fxBuildString(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* prototype = fxNewStringInstance(the);
  // Each fxNext call appends after last and returns the new cell, which fixes the order of the
  // properties. Losing track of last would break the chain.
  sxSlot* last = fxLastProperty(the, prototype);
  for (const sxBuilder* row = gx_String_prototype_builders; row->callback; row++)
    last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
  // trimStart and trimEnd, with the legacy names trimLeft and trimRight for
  // the same two functions, as pages still call them.
  sxSlot* trimStart = last =
      fxNextHostFunctionProperty(the, last, fx_String_prototype_trimStart, 0, fxID(the, u"trimStart"), SX_DONT_ENUM_FLAG);
  sxSlot* trimEnd = last =
      fxNextHostFunctionProperty(the, last, fx_String_prototype_trimEnd, 0, fxID(the, u"trimEnd"), SX_DONT_ENUM_FLAG);
  // Copies the slot of the existing property, so both names refer to one function object and
  // compare as equal.
  last = fxNextSlotProperty(the, last, trimStart, fxID(the, u"trimLeft"), SX_DONT_ENUM_FLAG);
  fxNextSlotProperty(the, last, trimEnd, fxID(the, u"trimRight"), SX_DONT_ENUM_FLAG);
  // The prototype stays on the stack after this copy, because the constructor is created with it
  // on top; the pop comes after the statics are added.
  Copy(fxCell(the, SX_STRING_PROTOTYPE_CELL), the->stack);
  sxSlot* constructor = fxNewHostConstructorGlobal(the, fx_String, 1, kIDString, SX_DONT_ENUM_FLAG);
  last = fxLastProperty(the, constructor);
  for (const sxBuilder* row = gx_String_builders; row->callback; row++)
    last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
  fxPop(the);

  sxSlot* accessor = fxCell(the, SX_STRING_ACCESSOR_CELL);
  accessor->kind = SX_ACCESSOR_KIND;
  // Both sides are cleared before the getter is created, so the cell does not hold stale pointers
  // under its new kind while fxNewHostFunction allocates.
  accessor->value.accessor.getter = nullptr;
  accessor->value.accessor.setter = nullptr;
  // No setter: writing an index inside the string fails as on any
  // read-only property (a TypeError in strict code).
  accessor->value.accessor.getter = fxNewHostFunction(the, fxStringAccessorGetter, 0, 0);
  // The accessor cell now refers to the getter, so its stack slot can go.
  fxPop(the);

  fxPushSlot(the, fxCell(the, SX_ITERATOR_PROTOTYPE_CELL));
  sxSlot* iterator = fxNewObjectInstance(the);
  // The new object has no properties yet, so the instance itself serves as the cell to append
  // after.
  last = fxNextHostFunctionProperty(the, iterator, fx_String_prototype_iterator_next, 0, kIDNext,
                                    SX_DONT_ENUM_FLAG | SX_DONT_DELETE_FLAG);
  fxNextStringXProperty(the, last, u"String Iterator", SX_ID_SYMBOL_TO_STRING_TAG, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  Copy(fxCell(the, SX_STRING_ITERATOR_PROTOTYPE_CELL), the->stack);
  fxPop(the);
}
