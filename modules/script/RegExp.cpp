// Regular expressions: RegExp objects compiled by 16-bit PCRE (the only
// file that calls it), one match from lastIndex with its match array, the
// constructor with its legacy statics $0 to $5, the flag accessors, and
// exec, test, toString and the match, replace, search and split methods.
//
// Without the unicode flag every unit is one character; with it PCRE reads
// UTF-16, so a pair is one character. A U+0000 of the pattern goes to PCRE
// as "\x00", so the whole pattern counts.
// PCRE runs with match and recursion limits: a catastrophic pattern fails
// as no match within a bounded time and native stack.
#include <pcre.h>

#include <cmath>
#include <cstring>

#include "Strings.h"

namespace {

// SetLegacyCaptures and fxBuildRegExp reach $1 to $5 as kIDDollar0 + j, that is 19 to 23, so those
// five numbers belong to them although they are not listed here.
enum : uint16_t {
  kIDSymbolMatch = 6,
  kIDSymbolReplace = 8,
  kIDSymbolSearch = 9,
  kIDSymbolSpecies = 10,
  kIDSymbolSplit = 11,
  kIDDollar0 = 18,
  kIDRegExp = 168,
  kIDCompile = 380,
  kIDDotAll = 488,
  kIDExec = 516,
  kIDFlags = 534,
  kIDGlobal = 631,
  kIDGroups = 636,
  kIDHasIndices = 646,
  kIDIgnoreCase = 665,
  kIDIndex = 673,
  kIDIndices = 677,
  kIDInput = 688,
  kIDLastIndex = 738,
  kIDMultiline = 794,
  kIDSource = 1088,
  kIDSticky = 1106,
  kIDTest = 1139,
  kIDUnicode = 1199,
};

// Calls into PCRE's matcher per match: the steps, and the depth of its
// recursion on the native stack (a few hundred bytes each).
constexpr unsigned long kMatchLimit = 10000000;
// Reaching either limit makes RunProgram throw a RangeError; the script does not get null for it.
constexpr unsigned long kRecursionLimit = 3000;
// The whole match as $0 and the first five captures. LAST_MATCH sizes its vector by this number
// too.
constexpr int kLegacyCaptures = 6;

sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }
sxSlot* Undefined(sxMachine* the) { return fxCell(the, SX_UNDEFINED_CELL); }
// A missing argument reads as undefined, so exec() without arguments searches the text
// "undefined".
sxSlot* Argument(sxMachine* the, int32_t i) { return fxArgCount(the) > i ? fxArg(the, i) : Undefined(the); }

// Copies kind and value and leaves the destination's ID, flags and link alone. That makes it fit
// for property cells and chained cells, where a whole-slot assignment would cut the chain.
void Copy(sxSlot* to, const sxSlot* from) {
  to->kind = from->kind;
  to->value = from->value;
}

[[noreturn]] void TypeError(sxMachine* the, const char* message) {
  fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "%s", message);
}

// These three rely on the fixed chain that fxNewRegExpInstance builds: instance, code, source,
// lastIndex. They check nothing, so an instance must have passed IsRegExp first.
sxSlot* CodeCell(sxSlot* instance) { return instance->next; }
sxSlot* SourceCell(sxSlot* instance) { return instance->next->next; }
sxSlot* LastIndexCell(sxSlot* instance) { return instance->next->next->next; }

// The word holds two things: the flag bits and, in the bits of SX_REGEXP_VECTOR_MASK, the size of
// the match vector. An instance that was never compiled answers 0.
uint32_t FlagsOf(sxSlot* instance) {
  sxSlot* source = SourceCell(instance);
  return source->kind == SX_REGEXP_SOURCE_KIND ? source->value.key.hash : 0;
}

// Checks the whole chain, not just the first cell, because the accessors above follow it blindly.
// A blank source passes: such an object is a RegExp, but it has no program to run.
bool IsRegExp(sxSlot* instance) {
  if (!fxIsKind(instance, SX_REGEXP_KIND)) return false;
  sxSlot* source = instance->next->next;
  return source && (source->kind == SX_REGEXP_SOURCE_KIND || source->kind == SX_REGEXP_SOURCE_BLANK) &&
         source->next && source->next->ID == kIDLastIndex;
}

bool IsString(const sxSlot* slot) { return slot->kind == SX_STRING_KIND || slot->kind == SX_STRING_X_KIND; }

// The start a match takes from lastIndex: its integer, anything else read
// as a number; out of the subject gives 0.
int32_t StartOf(sxMachine* the, sxSlot* lastIndex, int32_t length) {
  double start;
  if (lastIndex->kind == SX_INTEGER_KIND) {
    start = lastIndex->value.integer;
  } else {
    // The conversion happens in a copy, so a lastIndex holding "3" is still a string afterwards.
    sxSlot* copy = fxPush(the);
    Copy(copy, lastIndex);
    start = fxToNumber(the, copy);
    fxPop(the);
    if (std::isnan(start)) start = 0;
  }
  // The fraction is cut, so 2.7 starts at 2. In a subject of 10 units, -1 and 11 give 0, but 10 is
  // kept: an empty match at the very end has to be reachable.
  return start < 0 || start > length ? 0 : int32_t(start);
}

void SetLastIndex(sxMachine* the, sxSlot* instance, int32_t value, const sxUnit* subject) {
  sxSlot* cell = LastIndexCell(instance);
  // A read-only lastIndex, as on a frozen object, throws here and does not return. Callers must
  // have released native memory before they come this way.
  if (cell->flag & SX_DONT_SET_FLAG) TypeError(the, "lastIndex: not writable");
  cell->kind = SX_INTEGER_KIND;
  cell->value.integer = value;
  cell->value.words.w1 = (void*)subject;
}

// The legacy statics: $0 to $5 of the constructor, data properties only.
void SetLegacyCaptures(sxMachine* the, const sxUnit* subject, const int* vector, int count) {
  // The cell has no instance until the constructor has been built; then there is nothing to
  // record.
  sxSlot* constructor = fxGetInstance(the, fxCell(the, SX_REGEXP_CELL));
  if (!constructor) return;
  for (int j = 0; j < kLegacyCaptures; j++) {
    sxSlot* property = fxOwnProperty(constructor, uint16_t(kIDDollar0 + j));
    // A script may have deleted a static or put an accessor in its place. Both are passed over, so
    // recording a match runs no script code.
    if (!property || property->kind == SX_ACCESSOR_KIND) continue;
    // Slots without a capture are emptied, or they would show text of an earlier match. With
    // /(a)|(b)/ on "a" the count is 2: $0 and $1 become "a", and $2 to $5 become empty.
    if (j < count && vector[2 * j] >= 0)
      fxCopyString(the, property, subject + vector[2 * j], vector[2 * j + 1] - vector[2 * j]);
    else
      Copy(property, fxCell(the, SX_EMPTY_STRING_CELL));
  }
}

// Appends the groups object: a member per named group, not enumerable.
void AddGroups(sxMachine* the, sxSlot* array, const pcre16* program, sxSlot* items, int32_t size) {
  // The groups object lives in the cell of the pushed prototype, which keeps it reachable while
  // names and properties are allocated.
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* groups = fxNewObjectInstance(the);
  int names = 0, entrySize = 0;
  PCRE_SPTR16 table = nullptr;
  pcre16_fullinfo(program, nullptr, PCRE_INFO_NAMECOUNT, &names);
  pcre16_fullinfo(program, nullptr, PCRE_INFO_NAMEENTRYSIZE, &entrySize);
  pcre16_fullinfo(program, nullptr, PCRE_INFO_NAMETABLE, &table);
  sxSlot* last = groups;
  // PCRE's 16-bit name table has entries of equal size, counted in units: the group number first,
  // then the name with a closing zero. The number indexes the match array's items, so a named
  // group shows the same value as its numbered twin, undefined included.
  for (int i = 0; i < names && table; i++) {
    PCRE_SPTR16 entry = table + i * entrySize;
    int32_t number = entry[0];
    const sxUnit* name = (const sxUnit*)(entry + 1);
    uint16_t ID = fxID(the, name, fxstrlen(name));
    const sxSlot* value = number < size ? items + number : Undefined(the);
    last = fxNextSlotProperty(the, last, value, ID, SX_DONT_ENUM_FLAG);
  }
  fxNextSlotProperty(the, fxLastProperty(the, array), the->stack, kIDGroups, 0);
  fxPop(the);
}

// Appends indices: [start, end] per reported group, -1 for one that did not
// take part.
void AddIndices(sxMachine* the, sxSlot* array, const int* vector, int count) {
  // The count is PCRE's, which ends at the last group that took part, so this array can be shorter
  // than the match array. For /(a)(z)?b/ on "xab" it is 2, and the pairs are [1, 3] and [1, 2].
  sxSlot* items = fxPushArray(the, count);
  for (int j = 0; j < count; j++) {
    sxSlot* pair = fxPushArray(the, 2);
    fxInteger(the, pair, vector[2 * j] < 0 ? -1 : vector[2 * j]);
    fxInteger(the, pair + 1, vector[2 * j] < 0 ? -1 : vector[2 * j + 1]);
    // The finished pair is stored in the outer array before its stack cell is popped, so it is
    // reachable throughout.
    Copy(items + j, the->stack);
    fxPop(the);
  }
  fxNextSlotProperty(the, fxLastProperty(the, array), the->stack, kIDIndices, 0);
  fxPop(the);
}

// Pushes the match array of a successful match.
void PushMatch(sxMachine* the, sxSlot* instance, sxSlot* subject, const int* vector, int count, uint32_t flags) {
  const pcre16* program = (const pcre16*)CodeCell(instance)->value.words.w0;
  int captures = 0;
  pcre16_fullinfo(program, nullptr, PCRE_INFO_CAPTURECOUNT, &captures);
  // Sized by the program and not by the count: /(a)|(b)/ on "a" reports 2 pairs, yet the array has
  // 3 elements, the last undefined.
  int32_t size = captures + 1;
  sxSlot* items = fxPushArray(the, size);
  // Kept aside because AddGroups and AddIndices push cells of their own, after which the top of
  // the stack is no longer the array.
  sxSlot* array = the->stack->value.reference;
  // A group that took no part stays undefined, wherever it lies.
  for (int j = 0; j < count && j < size; j++) {
    // Read the subject afresh: the text stays where it is, the cell is rooted.
    if (vector[2 * j] >= 0)
      fxCopyString(the, items + j, subject->value.string.data + vector[2 * j], vector[2 * j + 1] - vector[2 * j]);
  }
  // The properties index, input, groups and, when asked for, indices are chained behind the
  // array's last property in that order. The array itself stays on the stack as the function's
  // result.
  sxSlot* last = fxNextIntegerProperty(the, fxLastProperty(the, array), vector[0], kIDIndex, 0);
  fxNextSlotProperty(the, last, subject, kIDInput, 0);
  AddGroups(the, array, program, items, size);
  if (flags & SX_REGEXP_INDICES) AddIndices(the, array, vector, count);
}

// The object's own exec when it is a script function: its result, pushed.
bool RunScriptExec(sxMachine* the, sxSlot* instance, sxSlot* subject) {
  // Two cells are pushed, the object and its exec; the call adds a third for its result. Anything
  // but null or an object as the result is a TypeError, since the callers read properties from it.
  sxSlot* self = fxPush(the);
  fxReference(the, self, instance);
  sxSlot* exec = fxPush(the);
  fxGetSlotProperty(the, self, kIDExec, -1, exec);
  sxSlot* function = fxGetInstance(the, exec);
  sxSlot* first = function ? function->next : nullptr;
  // The first internal cell of a function tells its sort: SX_CALLBACK_KIND is a host function.
  // That case, and an exec that is no function at all, drops both cells and answers false, upon
  // which fxExecuteRegExp runs the program itself.
  if (!first || !(first->flag & SX_INTERNAL_FLAG) || first->kind == SX_CALLBACK_KIND) {
    the->stack += 2;
    return false;
  }
  const sxSlot* arguments[] = {subject};
  fxCallSlot(the, exec, self, 1, arguments);
  if (the->stack->kind != SX_NULL_KIND && the->stack->kind != SX_REFERENCE_KIND)
    TypeError(the, "invalid exec result");
  // The result moves from the top into the cell of the object, two further up, and the two cells
  // below are dropped. The caller thus finds exactly one new cell, as it does after a built-in
  // match.
  the->stack[2] = the->stack[0];
  the->stack += 2;
  return true;
}

sxSlot* CheckThis(sxMachine* the) { return fxCheckRegExpInstance(the, the->frame + SX_FRAME_THIS); }

// The bit is taken from the compiled word, so the getter throws for a this that is no RegExp and
// answers false for one that was never compiled.
void FlagGetter(sxMachine* the, uint32_t bit) {
  sxSlot* instance = CheckThis(the);
  fxBoolean(the, Result(the), (FlagsOf(instance) & bit) ? 1 : 0);
}

// The integer of a match result's index, n when absent, 0 when negative.
int32_t IndexOfResult(sxMachine* the, sxSlot* result, int32_t n) {
  sxSlot* cell = fxPush(the);
  // The value comes from a result that a script may have made, so it can be any number. Callers
  // compare it with the subject's length before they use it as an offset.
  int32_t e = fxGetSlotProperty(the, result, kIDIndex, -1, cell) ? fxToInteger(the, cell) : n;
  fxPop(the);
  return e < 0 ? 0 : e;
}

// The length of a result object, as a count of elements.
int32_t LengthOfResult(sxMachine* the, sxSlot* result) {
  sxSlot* cell = fxPush(the);
  int32_t length = fxGetSlotProperty(the, result, SX_ID_LENGTH, -1, cell) ? fxSlotToLength(the, cell) : 0;
  fxPop(the);
  return length;
}

}  // namespace

// ---- objects and compilation --------------------------------------------------

sxSlot* fxNewRegExpInstance(sxMachine* the) {
  // The caller must have pushed the prototype; the new object takes over that cell. Code and
  // source are internal cells, while lastIndex is an ordinary property that scripts can see, which
  // is why it carries an ID and flags.
  sxSlot* instance = fxNewObjectInstance(the);
  sxSlot* code = fxNextSlot(the, instance, 0, SX_INTERNAL_DATA_FLAGS);
  code->value.words = {nullptr, nullptr};
  code->kind = SX_REGEXP_KIND;
  sxSlot* source = fxNextSlot(the, code, 0, SX_INTERNAL_DATA_FLAGS);
  source->value.key.string = nullptr;
  source->value.key.hash = 0;
  // The instance is whole but not compiled yet: its program pointer is null, and RunProgram throws
  // a TypeError for it until fxCompileRegExp has filled it.
  source->kind = SX_REGEXP_SOURCE_BLANK;
  sxSlot* lastIndex = fxNextSlot(the, source, kIDLastIndex, SX_DONT_DELETE_FLAG | SX_DONT_ENUM_FLAG);
  fxInteger(the, lastIndex, 0);
  lastIndex->value.words.w1 = nullptr;
  return instance;
}

sxSlot* fxCheckRegExpInstance(sxMachine* the, sxSlot* slot) {
  sxSlot* instance = slot->kind == SX_REFERENCE_KIND ? slot->value.reference : nullptr;
  if (!IsRegExp(instance)) TypeError(the, "this is not a RegExp instance");
  return instance;
}

int fxIsRegExpLike(sxMachine* the, sxSlot* slot) {
  if (slot->kind != SX_REFERENCE_KIND) return 0;
  sxSlot* instance = slot->value.reference;
  // A Symbol.match property decides before the object's kind does: a real RegExp with a false one
  // is not taken as a pattern, and a plain object with a true one is. An accessor counts as true
  // without being run.
  if (sxSlot* match = fxGetProperty(the, instance, kIDSymbolMatch, -1, SX_ANY)) {
    if (match->kind == SX_ACCESSOR_KIND) return 1;
    sxSlot* copy = fxPush(the);
    Copy(copy, match);
    int truthy = fxToBoolean(the, copy);
    fxPop(the);
    return truthy;
  }
  return IsRegExp(instance) ? 1 : 0;
}

namespace {

// Reads hexadecimal digits from at on, up to count of them or, with a negative count, as many as
// follow. It answers how many were read, 0 if there is none, or -1 when the number runs on beyond
// the largest code point. The value can still lie above that limit after the last digit, so the
// caller of an open-ended read checks it.
int32_t HexDigits(const sxUnit* text, int32_t length, int32_t at, int32_t count, uint32_t* value) {
  int32_t i = 0;
  *value = 0;
  for (; at + i < length && (count < 0 || i < count); i++) {
    sxUnit unit = text[at + i];
    uint32_t digit;
    if (unit >= u'0' && unit <= u'9') digit = unit - u'0';
    else if (unit >= u'a' && unit <= u'f') digit = unit - u'a' + 10;
    else if (unit >= u'A' && unit <= u'F') digit = unit - u'A' + 10;
    else break;
    // Tested before the next digit is added: a value of at most 0x10FFFF times 16 plus 15 still
    // fits 32 bits, so leading zeros may go on forever but the value cannot wrap.
    if (*value > SX_MAX_CODE_POINT) return -1;
    *value = *value * 16 + digit;
  }
  return i;
}

// The pattern as PCRE reads it, or null when it needs no change: U+0000
// becomes "\x00" (after a backslash only "x00" is added); with the unicode
// flag, "\u{...}" and an escaped surrogate pair become one character.
sxUnit* TranslatePattern(sxMachine* the, const sxUnit* pattern, int32_t length, bool unicode) {
  bool needed = false;
  // A first pass without allocation, as an ordinary pattern needs no change. It keeps track of
  // classes, because a ']' inside one is its normal end, and it steps over an escaped character so
  // that "\[" opens no class and "\]" closes none.
  for (int32_t i = 0, inClass = 0; i < length && !needed; i++) {
    needed = pattern[i] == 0 || (unicode && pattern[i] == u'\\' && i + 1 < length && pattern[i + 1] == u'u') ||
             (!unicode && !inClass && pattern[i] == u']');
    if (pattern[i] == u'\\') needed = needed || (i + 1 < length && pattern[++i] == 0);
    else if (pattern[i] == u'[') inClass = 1;
    else if (pattern[i] == u']') inClass = 0;
  }
  if (!needed) return nullptr;
  sxUnit* out = (sxUnit*)fxAllocate((size_t(length) * 4 + 1) * sizeof(sxUnit));
  if (!out) fxAbort(the);
  int32_t k = 0;
  // PCRE's JavaScript mode reads "\uHHHH"; a pair stands for itself.
  auto put = [&](uint32_t point) {
    static const char kHex[] = "0123456789ABCDEF";
    if (point >= 0x10000) {
      k += fxPutCodePoint(out + k, point);
      return;
    }
    out[k++] = u'\\';
    out[k++] = u'u';
    // Takes the digits from the highest down: 0x2E gives 0, 0, 2, E.
    for (int shift = 12; shift >= 0; shift -= 4) out[k++] = sxUnit(kHex[(point >> shift) & 15]);
  };
  bool inClass = false;
  for (int32_t i = 0; i < length; i++) {
    sxUnit unit = pattern[i];
    if (unit == 0) {
      out[k++] = u'\\', out[k++] = u'x', out[k++] = u'0', out[k++] = u'0';
      continue;
    }
    // Everything but an escape lands here, and so does a backslash that ends the pattern; it is
    // passed on as it is and left to PCRE to judge.
    if (unit != u'\\' || i + 1 >= length) {
      // Without the unicode flag a ']' outside a class stands for itself;
      // PCRE's JavaScript mode refuses it.
      if (unit == u']' && !inClass && !unicode) out[k++] = u'\\';
      if (unit == u'[') inClass = true;
      else if (unit == u']') inClass = false;
      out[k++] = unit;
      continue;
    }
    // From here on the unit is a backslash with a character after it. Both are consumed together,
    // so an escaped bracket does not touch inClass and an escaped backslash does not escape what
    // follows.
    sxUnit next = pattern[i + 1];
    if (next == 0) {
      out[k++] = u'\\', out[k++] = u'x', out[k++] = u'0', out[k++] = u'0';
      i++;
      continue;
    }
    if (unicode && next == u'u') {
      uint32_t point;
      if (i + 2 < length && pattern[i + 2] == u'{') {
        int32_t n = HexDigits(pattern, length, i + 3, -1, &point);
        if (n > 0 && i + 3 + n < length && pattern[i + 3 + n] == u'}' && point <= SX_MAX_CODE_POINT) {
          put(point);
          i += 3 + n;
          continue;
        }
      } else if (HexDigits(pattern, length, i + 2, 4, &point) == 4) {
        uint32_t low;
        // Only a high half followed directly by an escaped low half is joined. A lone half is
        // copied unchanged.
        if (fxIsHighSurrogate(point) && i + 7 < length && pattern[i + 6] == u'\\' && pattern[i + 7] == u'u' &&
            HexDigits(pattern, length, i + 8, 4, &low) == 4 && fxIsLowSurrogate(low)) {
          put(0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00));
          i += 11;
          continue;
        }
      }
    }
    out[k++] = unit;
    out[k++] = next;
    i++;
  }
  out[k] = 0;
  return out;
}

}  // namespace

// Fills an instance from a pattern and flags that must both be string cells already. The source
// cell gets its text and flags first, then PCRE compiles, and last the program and its match
// vector are copied into the heap for the code cell. Syntax errors in either string are thrown to
// the script.
void fxCompileRegExp(sxMachine* the, sxSlot* instance, sxSlot* pattern, sxSlot* flags) {
  int32_t length = pattern->value.string.length;
  // The instance keeps its own copy with a closing zero, which pcre16_compile needs to find the
  // end, as it takes no length.
  sxUnit* copy = (sxUnit*)fxNewChunk(the, (int64_t(length) + 1) * int64_t(sizeof(sxUnit)));
  if (length) std::memcpy(copy, pattern->value.string.data, size_t(length) * sizeof(sxUnit));
  copy[length] = 0;
  sxSlot* source = SourceCell(instance);
  source->value.key.string = copy;
  source->value.key.hash = 0;
  // The kind is set after text and flags, so the cell never claims to hold a source while its
  // fields are stale.
  source->kind = SX_REGEXP_SOURCE_KIND;
  uint32_t bits = 0;
  for (int32_t i = 0; i < flags->value.string.length; i++) {
    switch (flags->value.string.data[i]) {
      case u'd': bits |= SX_REGEXP_INDICES; break;
      case u'g': bits |= SX_REGEXP_GLOBAL; break;
      case u'i': bits |= SX_REGEXP_IGNORE_CASE; break;
      case u'm': bits |= SX_REGEXP_MULTILINE; break;
      case u's': bits |= SX_REGEXP_DOT_ALL; break;
      case u'u':
      case u'v': bits |= SX_REGEXP_UNICODE; break;
      case u'y': bits |= SX_REGEXP_STICKY; break;
      default: fxThrowMessage(the, nullptr, 0, SX_ERROR_SYNTAX, "invalid flags");
    }
  }
  // The flags go in without a vector size for now; the last line of the function stores the word
  // again with both.
  source->value.key.hash = bits;
  // The JavaScript mode changes how PCRE reads some escapes and brackets, which TranslatePattern
  // counts on. The newline option makes CR, LF and CRLF line ends for ^, $ and the dot.
  int options = PCRE_JAVASCRIPT_COMPAT | PCRE_NEWLINE_ANYCRLF;
  if (bits & SX_REGEXP_IGNORE_CASE) options |= PCRE_CASELESS;
  if (bits & SX_REGEXP_MULTILINE) options |= PCRE_MULTILINE;
  if (bits & SX_REGEXP_DOT_ALL) options |= PCRE_DOTALL;

  bool unicode = bits & SX_REGEXP_UNICODE;
  // Null when the pattern can go to PCRE as it stands. Otherwise this is native memory, which must
  // be freed before anything below throws, since a throw jumps out of the function.
  sxUnit* translated = TranslatePattern(the, copy, length, unicode);
  const char* error = nullptr;
  int offset = 0;
  const sxUnit* text = translated ? translated : copy;
  pcre16* compiled = pcre16_compile((PCRE_SPTR16)text, unicode ? options | PCRE_UTF16 : options, &error, &offset, nullptr);
  // A pattern that is not whole UTF-16 (a lone surrogate) matches by units.
  if (!compiled && unicode) compiled = pcre16_compile((PCRE_SPTR16)text, options, &error, &offset, nullptr);
  fxFree(translated);
  if (!compiled) fxThrowMessage(the, nullptr, 0, SX_ERROR_SYNTAX, "invalid regular expression: %s", error ? error : "");
  size_t size = 0;
  int captures = 0, references = 0;
  pcre16_fullinfo(compiled, nullptr, PCRE_INFO_SIZE, &size);
  pcre16_fullinfo(compiled, nullptr, PCRE_INFO_CAPTURECOUNT, &captures);
  pcre16_fullinfo(compiled, nullptr, PCRE_INFO_BACKREFMAX, &references);
  // PCRE wants three ints per group: two thirds of the vector hold the start and end pairs, the
  // last third is its work space. /(a)(b)/ has 2 captures, so n is 3 and the vector has 9 ints, of
  // which 6 are results. Counting the highest back reference as well leaves PCRE room to track it
  // without a block of its own.
  int n = captures + 1 > references ? captures + 1 : references;
  uint32_t vectorSize = uint32_t(3 * n);
  if (vectorSize > SX_REGEXP_VECTOR_MASK) {
    pcre16_free(compiled);
    return;
  }
  // PCRE's copy is released also when the heap cannot take ours.
  sxSlot* code = CodeCell(instance);
  // The heap allocations below can throw, and the block that PCRE allocated is not known to the
  // heap. The jump catches the throw, frees the block and throws on.
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    // Both pointers are cleared first, so that a failure in between cannot leave an old program
    // beside a new source.
    code->value.words = {nullptr, nullptr};
    void* program = fxNewChunk(the, int64_t(size));
    // A compiled PCRE program is one block of the size it reports, and it may be moved by copying.
    // The program in the heap is therefore complete, and PCRE's own block can go.
    std::memcpy(program, compiled, size);
    // Stored before the second allocation, so that the instance already holds the program when the
    // heap is asked again.
    code->value.words.w0 = program;
    code->value.words.w1 = fxNewChunk(the, int64_t(vectorSize) * int64_t(sizeof(int)));
    // The jump lies in this stack frame and has to be unlinked before the function goes on; a
    // later throw would otherwise land in a dead frame.
    the->firstJump = jump.previous;
  } else {
    fxLandJump(the, &jump);
    pcre16_free(compiled);
    fxJump(the);
  }
  pcre16_free(compiled);
  // Written last: RunProgram tells PCRE the vector's length from this word, so it must not name a
  // size before the vector exists.
  source->value.key.hash = bits | vectorSize;
}

namespace {

// PCRE refuses a null subject even when it is empty.
const sxUnit kNothing[1] = {0};

// Gives PCRE and the pointer arithmetic of the callers a real address also for an empty subject.
const sxUnit* TextOf(const sxSlot* subject) { return subject->value.string.data ? subject->value.string.data : kNothing; }

// Runs the program over the subject from lastIndex, which follows as exec
// has it; answers the pairs found, left in *found, or 0 for no match.
int RunProgram(sxMachine* the, sxSlot* instance, sxSlot* code, uint32_t flags, sxSlot* subject, const int** found) {
  // Covers three cases: split over an object that is no RegExp and has no script exec, which
  // passes a null code cell; a RegExp that was never compiled; and one whose compilation did not
  // finish.
  if (!code || code->kind != SX_REGEXP_KIND || !code->value.words.w0 || !code->value.words.w1)
    TypeError(the, "invalid regexp instance");
  const pcre16* program = (const pcre16*)code->value.words.w0;
  // The vector belongs to the instance and is used again by its next run. A caller must take what
  // it needs from *found before it runs the same instance once more.
  int* vector = (int*)code->value.words.w1;
  int vectorSize = int(FlagsOf(instance) & SX_REGEXP_VECTOR_MASK);
  const sxUnit* text = TextOf(subject);
  int32_t length = subject->value.string.length;
  sxSlot* lastIndex = LastIndexCell(instance);
  // Reading lastIndex comes first, as it may have to convert a value; from here on the function
  // works with a plain integer.
  int32_t start = StartOf(the, lastIndex, length);
  // A program of code points reads whole UTF-16: a lone surrogate is matched
  // as U+FFFD (same length, so every index holds), and a start inside a pair
  // moves to the pair.
  unsigned long programOptions = 0;
  // The program is asked, and not the unicode flag, because fxCompileRegExp may have fallen back
  // to matching by units for a pattern with a lone surrogate.
  pcre16_fullinfo(program, nullptr, PCRE_INFO_OPTIONS, &programOptions);
  int execOptions = (flags & SX_REGEXP_STICKY) ? PCRE_ANCHORED : 0;
  const sxUnit* matched = text;
  sxUnit* whole = nullptr;
  if (programOptions & PCRE_UTF16) {
    // The check would make PCRE refuse a subject with a lone surrogate outright. Leaving it out
    // obliges this code to hand over whole UTF-16 and a start that is not inside a pair, which the
    // following lines see to.
    execOptions |= PCRE_NO_UTF16_CHECK;
    if (start > 0 && start < length && fxIsLowSurrogate(text[start]) && fxIsHighSurrogate(text[start - 1])) start--;
    for (int32_t i = 0; i < length; i++) {
      int32_t units;
      uint32_t point = fxCodePointAt(text, length, i, &units);
      // A whole pair is stepped over. What then still lies between 0xD800 and 0xDFFF is a half on
      // its own.
      if (units == 2) {
        i++;
      } else if (point >= 0xD800 && point <= 0xDFFF) {
        // The copy is made at the first lone half found, so a well-formed subject is matched in
        // place without allocation.
        if (!whole) {
          whole = (sxUnit*)fxAllocate((size_t(length) + 1) * sizeof(sxUnit));
          if (!whole) fxAbort(the);
          std::memcpy(whole, text, size_t(length) * sizeof(sxUnit));
          matched = whole;
        }
        whole[i] = 0xFFFD;
      }
    }
  }
  pcre16_extra extra{};
  extra.flags = PCRE_EXTRA_MATCH_LIMIT | PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  extra.match_limit = kMatchLimit;
  extra.match_limit_recursion = kRecursionLimit;
  // The offsets PCRE writes hold for the original text as well, because the copy has the same
  // length. Captures are therefore cut from the subject and show its lone surrogates, not the
  // replacement.
  int count = pcre16_exec(program, &extra, (PCRE_SPTR16)matched, length, start, execOptions, vector, vectorSize);
  // Released before the error and lastIndex handling below, either of which can throw and would
  // not come back to free it.
  fxFree(whole);
  // Giving up is not "no match": the script hears why.
  if (count == PCRE_ERROR_MATCHLIMIT || count == PCRE_ERROR_RECURSIONLIMIT)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "regular expression too complex: match limit reached");
  // An empty match at lastIndex is a match like any other, however often it
  // repeats: the built-in loops step past it themselves.
  bool failed = count <= 0;
  if (failed) {
    // After a failure the next run begins at the start again. This is also what leaves lastIndex
    // at 0 when a global loop has run out of matches.
    SetLastIndex(the, instance, 0, nullptr);
    return 0;
  }
  // Global and sticky expressions continue at the end of this match. The methods' loops depend on
  // it: without the global bit they would find the same match again and again.
  if (flags & (SX_REGEXP_GLOBAL | SX_REGEXP_STICKY)) SetLastIndex(the, instance, vector[1], text);
  *found = vector;
  // The count is one more than the highest group that took part, so it is at least 1 here. Groups
  // inside that range that took no part have -1 in their pair.
  return count;
}

// The legacy statics of the last match of a loop in which no script runs,
// set once when the loop ends.
struct LAST_MATCH {
  // A copy of the first pairs is needed because the run that ends the loop, the one that finds
  // nothing, uses the same vector again.
  int vector[2 * kLegacyCaptures];
  int pairs = 0;

  void Keep(const int* from, int count) {
    pairs = count < kLegacyCaptures ? count : kLegacyCaptures;
    std::memcpy(vector, from, size_t(2 * pairs) * sizeof(int));
  }
  void Set(sxMachine* the, const sxSlot* subject) const {
    // Without a single match there are no pairs, and the statics keep what an earlier match left
    // in them.
    if (pairs) SetLegacyCaptures(the, TextOf(subject), vector, pairs);
  }
};

// Whether exec on the instance is a host function, found without running
// any code: the methods then run the program themselves and build no match
// array. A proxy or an accessor on the way leaves them to exec.
bool BuiltInExec(sxSlot* instance) {
  // Walks up the prototypes as a property lookup would, and the first exec found decides, so one
  // set on the object hides the built-in one. No exec anywhere gives true, in keeping with
  // RunScriptExec, which also leaves that case to the program.
  for (sxSlot* current = instance; current && current->kind == SX_INSTANCE_KIND;
       current = current->value.instance.prototype) {
    sxSlot* first = current->next;
    if (first && (first->flag & SX_INTERNAL_FLAG) &&
        (first->kind == SX_PROXY_KIND || first->kind == SX_GLOBAL_KIND || first->kind == SX_EXPORT_KIND))
      return false;
    for (sxSlot* cell = fxSkipInternal(current); cell; cell = cell->next) {
      if (cell->ID != kIDExec) continue;
      if (cell->kind != SX_REFERENCE_KIND) return false;
      sxSlot* code = cell->value.reference->next;
      return code && (code->flag & SX_INTERNAL_FLAG) && code->kind == SX_CALLBACK_KIND;
    }
  }
  return true;
}

// The captures a match array of the program holds.
int32_t CaptureCount(sxSlot* code) {
  int captures = 0;
  pcre16_fullinfo((const pcre16*)code->value.words.w0, nullptr, PCRE_INFO_CAPTURECOUNT, &captures);
  return captures;
}

}  // namespace

// Pushes exactly one cell, the match array or null, whichever way it goes; the caller pops it. A
// script's own exec takes precedence unless the flags forbid it, and the legacy statics are set
// here just for matches the program itself made.
void fxExecuteRegExp(sxMachine* the, sxSlot* instance, sxSlot* code, uint32_t flags, sxSlot* subject) {
  // The built-in exec method sets this bit. Without it a script exec that calls the built-in one
  // on the same object would be found again here and recurse without end.
  if (!(flags & SX_REGEXP_BUILT_IN_EXEC) && RunScriptExec(the, instance, subject)) return;
  const int* vector = nullptr;
  int count = RunProgram(the, instance, code, flags, subject, &vector);
  if (count == 0) {
    fxNull(the, fxPush(the));
    return;
  }
  SetLegacyCaptures(the, TextOf(subject), vector, count);
  PushMatch(the, instance, subject, vector, count, flags);
}

void fxRegexpSplitAux(sxMachine* the, const sxSlot* text, int32_t from, int32_t to, sxSlot* slot) {
  // An empty or reversed range gives the empty string, so the split loops need not test for
  // adjoining separators: "a,,b" yields "" for the range from 2 to 2.
  if (from < 0 || to <= from)
    Copy(slot, fxCell(the, SX_EMPTY_STRING_CELL));
  else
    fxCopyString(the, slot, text->value.string.data + from, to - from);
}

// ---- constructor and accessors -------------------------------------------------

void fx_RegExp(sxMachine* the) {
  // An argument given as undefined is treated like a missing one, for the pattern and the flags
  // alike.
  sxSlot* pattern = fxArgCount(the) > 0 && fxArg(the, 0)->kind != SX_UNDEFINED_KIND ? fxArg(the, 0) : nullptr;
  sxSlot* flags = fxArgCount(the) > 1 && fxArg(the, 1)->kind != SX_UNDEFINED_KIND ? fxArg(the, 1) : nullptr;
  bool like = pattern && fxIsRegExpLike(the, pattern);
  sxSlot* target;
  // Called with new, the instance already exists as this and is compiled in place. Called as a
  // function, a new one is made below, unless the pattern itself can be answered.
  if (the->frame[SX_FRAME_TARGET].kind != SX_UNDEFINED_KIND) {
    fxCheckRegExpInstance(the, the->frame + SX_FRAME_THIS);
    target = the->frame + SX_FRAME_THIS;
  } else {
    // RegExp(r) without flags answers r itself when its constructor is this very RegExp. With
    // flags, or with a constructor of its own, a copy is made.
    if (like && !flags) {
      sxSlot* constructor = fxPush(the);
      fxGetSlotProperty(the, pattern, SX_ID_CONSTRUCTOR, -1, constructor);
      bool same = constructor->kind == SX_REFERENCE_KIND &&
                  constructor->value.reference == fxGetInstance(the, fxCell(the, SX_REGEXP_CELL));
      fxPop(the);
      if (same) {
        Copy(Result(the), pattern);
        return;
      }
    }
    fxPushSlot(the, fxCell(the, SX_REGEXP_PROTOTYPE_CELL));
    fxNewRegExpInstance(the);
    target = the->stack;
  }
  sxSlot* source;
  sxSlot* flagText;
  if (like) {
    sxSlot* cell = fxPush(the);
    // Source and flags are read as properties and not from the cells, so a regexp-like object that
    // is no RegExp works too, and so do overridden accessors.
    source = fxGetSlotProperty(the, pattern, kIDSource, -1, cell) ? fxPushString(the, cell) : nullptr;
    if (!source) Copy(source = cell, fxCell(the, SX_EMPTY_STRING_CELL));
    cell = fxPush(the);
    // Given flags replace those of the pattern and are not added to them: new RegExp(/a/g, "i")
    // has just i. The pattern's flags property is not read in that case.
    if (flags)
      flagText = fxPushString(the, flags);
    else if (fxGetSlotProperty(the, pattern, kIDFlags, -1, cell))
      flagText = fxPushString(the, cell);
    else
      Copy(flagText = cell, fxCell(the, SX_EMPTY_STRING_CELL));
  } else {
    source = pattern ? fxPushString(the, pattern) : fxPushString(the, fxCell(the, SX_EMPTY_STRING_CELL));
    flagText = flags ? fxPushString(the, flags) : fxPushString(the, fxCell(the, SX_EMPTY_STRING_CELL));
  }
  fxCompileRegExp(the, target->value.reference, source, flagText);
  Copy(Result(the), target);
}

void fx_RegExp_prototype_get_global(sxMachine* the) { FlagGetter(the, SX_REGEXP_GLOBAL); }
void fx_RegExp_prototype_get_hasIndices(sxMachine* the) { FlagGetter(the, SX_REGEXP_INDICES); }
void fx_RegExp_prototype_get_ignoreCase(sxMachine* the) { FlagGetter(the, SX_REGEXP_IGNORE_CASE); }
void fx_RegExp_prototype_get_multiline(sxMachine* the) { FlagGetter(the, SX_REGEXP_MULTILINE); }
void fx_RegExp_prototype_get_sticky(sxMachine* the) { FlagGetter(the, SX_REGEXP_STICKY); }
void fx_RegExp_prototype_get_unicode(sxMachine* the) { FlagGetter(the, SX_REGEXP_UNICODE); }
void fx_RegExp_prototype_get_dotAll(sxMachine* the) { FlagGetter(the, SX_REGEXP_DOT_ALL); }

void fx_RegExp_prototype_get_source(sxMachine* the) {
  sxSlot* instance = CheckThis(the);
  sxSlot* source = SourceCell(instance);
  // An instance that was never compiled has no text. RegExp.prototype is one of these, and reads
  // as the empty string.
  if (source->kind == SX_REGEXP_SOURCE_KIND && source->value.key.string)
    fxCopyStringC(the, Result(the), source->value.key.string);
  else
    Copy(Result(the), fxCell(the, SX_EMPTY_STRING_CELL));
}

void fx_RegExp_prototype_get_flags(sxMachine* the) {
  static const struct {
    uint32_t bit;
    uint16_t ID;
    sxUnit letter;
  } letters[] = {{SX_REGEXP_INDICES, kIDHasIndices, u'd'}, {SX_REGEXP_GLOBAL, kIDGlobal, u'g'},
                 {SX_REGEXP_IGNORE_CASE, kIDIgnoreCase, u'i'}, {SX_REGEXP_MULTILINE, kIDMultiline, u'm'},
                 {SX_REGEXP_DOT_ALL, kIDDotAll, u's'}, {SX_REGEXP_UNICODE, kIDUnicode, u'u'},
                 {SX_REGEXP_STICKY, kIDSticky, u'y'}};
  sxSlot* self = fxPush(the);
  Copy(self, the->frame + SX_FRAME_THIS);
  fxToInstance(the, self);
  // Seven letters at most, one for each row of the table. The letters follow the table's order,
  // not the order they were given in: flags "yg" read back as "gy".
  sxUnit text[8];
  int32_t n = 0;
  sxSlot* instance = self->value.reference;
  // A real RegExp answers from its compiled word. For another object each flag property is read
  // and tested for truth, which may run script code.
  if (IsRegExp(instance)) {
    uint32_t bits = FlagsOf(instance);
    for (const auto& letter : letters)
      if (bits & letter.bit) text[n++] = letter.letter;
  } else {
    sxSlot* cell = fxPush(the);
    for (const auto& letter : letters) {
      fxGetSlotProperty(the, self, letter.ID, -1, cell);
      if (fxToBoolean(the, cell)) text[n++] = letter.letter;
    }
    fxPop(the);
  }
  fxCopyString(the, Result(the), text, n);
  fxPop(the);
}

// ---- methods ------------------------------------------------------------------------

void fx_RegExp_prototype_compile(sxMachine* the) { Copy(Result(the), the->frame + SX_FRAME_THIS); }

void fx_RegExp_prototype_exec(sxMachine* the) {
  sxSlot* instance = CheckThis(the);
  sxSlot* subject = fxPushString(the, Argument(the, 0));
  // Runs the program even if the object carries a script exec, as that may be the very function
  // calling. The two cells dropped afterwards are the match array or null and the subject.
  fxExecuteRegExp(the, instance, CodeCell(instance), FlagsOf(instance) | SX_REGEXP_BUILT_IN_EXEC, subject);
  Copy(Result(the), the->stack);
  the->stack += 2;
}

void fx_RegExp_prototype_test(sxMachine* the) {
  sxSlot* instance = CheckThis(the);
  sxSlot* subject = fxPushString(the, Argument(the, 0));
  // Asked after the argument was converted to a string, because that conversion can run script
  // code which changes exec. With the built-in one, the count alone answers the question and no
  // match array is built.
  if (BuiltInExec(instance)) {
    const int* vector = nullptr;
    int count = RunProgram(the, instance, CodeCell(instance), FlagsOf(instance), subject, &vector);
    if (count) SetLegacyCaptures(the, TextOf(subject), vector, count);
    fxBoolean(the, Result(the), count != 0);
    fxPop(the);
    return;
  }
  fxExecuteRegExp(the, instance, CodeCell(instance), FlagsOf(instance), subject);
  fxBoolean(the, Result(the), the->stack->kind != SX_NULL_KIND);
  the->stack += 2;
}

void fx_RegExp_prototype_toString(sxMachine* the) {
  sxSlot* self = fxPush(the);
  Copy(self, the->frame + SX_FRAME_THIS);
  fxToInstance(the, self);
  // The builder keeps its text in a stack cell of its own, pushed between the object and the work
  // cell; together they are the three cells dropped at the end.
  sxTextBuilder builder;
  fxBeginText(the, &builder);
  sxSlot* cell = fxPush(the);
  fxAppendText(the, &builder, u"/", 1);
  // Read as properties, so an overridden source or flags getter shows in the text. A value that is
  // no string is left out, and /a/gi gives "/a/gi".
  fxGetSlotProperty(the, self, kIDSource, -1, cell);
  if (IsString(cell)) fxAppendText(the, &builder, cell->value.string.data, cell->value.string.length);
  fxAppendText(the, &builder, u"/", 1);
  fxGetSlotProperty(the, self, kIDFlags, -1, cell);
  if (IsString(cell)) fxAppendText(the, &builder, cell->value.string.data, cell->value.string.length);
  Copy(Result(the), builder.slot);
  the->stack += 3;
}

// After an empty match of a global loop ending at end: lastIndex past the
// next character (a whole pair under the unicode flag), so the loop goes on
// past it; false at the subject's end, where the loop stops.
bool StepPastEmptyMatch(sxMachine* the, sxSlot* instance, uint32_t flags, sxSlot* subject, int32_t end) {
  int32_t n = subject->value.string.length;
  // Nothing is left to step over. lastIndex is put back to 0, the state a global loop also reaches
  // through a failed run.
  if (end >= n) {
    SetLastIndex(the, instance, 0, nullptr);
    return false;
  }
  int32_t step = 1;
  // In "ab" an empty match at 0 moves lastIndex to 1. If a pair begins at 0 under the unicode flag
  // it moves to 2, since a start between the halves would be moved back to the pair and find the
  // same match again.
  if (flags & SX_REGEXP_UNICODE) fxCodePointAt(TextOf(subject), n, end, &step);
  // No subject kept: the next match may end where this one did.
  SetLastIndex(the, instance, end + step, nullptr);
  return true;
}

// The end of the match exec left in lastIndex.
int32_t LastMatchEnd(sxMachine* the, sxSlot* instance, int32_t length) {
  // Holds in a global loop, where RunProgram has just stored the end. A script exec may have left
  // anything there, and StartOf brings that back into the subject's range.
  return StartOf(the, LastIndexCell(instance), length);
}

void fx_RegExp_prototype_match(sxMachine* the) {
  sxSlot* instance = CheckThis(the);
  sxSlot* subject = fxPushString(the, Argument(the, 0));
  uint32_t flags = FlagsOf(instance);
  // Without the global flag the answer is that of exec: the match array with its captures, or
  // null.
  if (!(flags & SX_REGEXP_GLOBAL)) {
    fxExecuteRegExp(the, instance, CodeCell(instance), flags, subject);
    Copy(Result(the), the->stack);
    the->stack += 2;
    return;
  }
  // A global match begins at the start, whatever an earlier exec left. /a/g on "banana" then
  // matches with lastIndex going 2, 4, 6 and back to 0, and the result is three times "a".
  SetLastIndex(the, instance, 0, nullptr);
  fxPushArray(the, 0);
  sxSlot* array = the->stack;
  sxSlot* element = fxPush(the);
  bool found = false;
  // Asking once is enough: the direct loop runs no script code that could replace exec on the way.
  const bool direct = BuiltInExec(instance);
  if (direct) {
    LAST_MATCH last;
    const int* vector = nullptr;
    for (int count; (count = RunProgram(the, instance, CodeCell(instance), flags, subject, &vector)) != 0;) {
      found = true;
      // Kept for each match, but written to the statics once after the loop, which saves creating
      // strings that the next match would overwrite.
      last.Keep(vector, count);
      fxCopyString(the, element, TextOf(subject) + vector[0], vector[1] - vector[0]);
      fxPushArrayElement(the, array, element);
      if (vector[1] == vector[0] && !StepPastEmptyMatch(the, instance, flags, subject, vector[1])) break;
    }
    last.Set(the, subject);
  }
  while (!direct) {
    fxExecuteRegExp(the, instance, CodeCell(instance), flags, subject);
    if (the->stack->kind == SX_NULL_KIND) {
      fxPop(the);
      break;
    }
    found = true;
    // Element 0 of the result is the matched text. It is copied into the work cell before the
    // result is popped, and converted there, since a script exec may answer any value.
    fxGetSlotProperty(the, the->stack, 0, 0, element);
    fxPop(the);
    fxToString(the, element);
    fxPushArrayElement(the, array, element);
    // An empty match leaves lastIndex where it was, so the loop would not move on without this
    // step.
    if (element->value.string.length == 0 &&
        !StepPastEmptyMatch(the, instance, flags, subject, LastMatchEnd(the, instance, subject->value.string.length)))
      break;
  }
  if (found)
    Copy(Result(the), array);
  else
    fxNull(the, Result(the));
  the->stack += 3;
}

void fx_RegExp_prototype_search(sxMachine* the) {
  sxSlot* instance = CheckThis(the);
  sxSlot* subject = fxPushString(the, Argument(the, 0));
  sxSlot* lastIndex = LastIndexCell(instance);
  // The search starts at 0 and must not disturb an exec loop running over the same object, so
  // lastIndex is put aside and restored, whether something was found or not.
  int32_t saved = lastIndex->kind == SX_INTEGER_KIND ? lastIndex->value.integer : 0;
  SetLastIndex(the, instance, 0, nullptr);
  fxExecuteRegExp(the, instance, CodeCell(instance), FlagsOf(instance), subject);
  LastIndexCell(instance)->kind = SX_INTEGER_KIND;
  LastIndexCell(instance)->value.integer = saved;
  if (the->stack->kind == SX_NULL_KIND)
    fxInteger(the, Result(the), -1);
  else
    fxInteger(the, Result(the), IndexOfResult(the, the->stack, 0));
  the->stack += 2;
}

void fx_RegExp_prototype_replace(sxMachine* the) {
  sxSlot* instance = CheckThis(the);
  sxSlot* subject = fxPushString(the, Argument(the, 0));
  int32_t n = subject->value.string.length;
  // The replacement is turned into a string before the first match, once for all of them. A
  // function stays as it is and is called for each match.
  sxSlot* replaceValue = Argument(the, 1);
  bool functional = replaceValue->kind == SX_REFERENCE_KIND && fxIsFunction(replaceValue->value.reference);
  sxSlot* replacement = functional ? replaceValue : fxPushString(the, replaceValue);
  uint32_t flags = FlagsOf(instance);
  bool global = flags & SX_REGEXP_GLOBAL;
  if (global) SetLastIndex(the, instance, 0, nullptr);
  sxTextBuilder builder;
  fxBeginText(the, &builder);
  // The stack as it has to be at the start of each round. The builder's own cell lies above it and
  // so outlives every reset.
  sxSlot* base = the->stack;
  int32_t position = 0;
  if (!functional && BuiltInExec(instance)) {
    // No script runs between the matches: each is read from the match
    // vector and its template expanded straight into the result.
    LAST_MATCH last;
    // The count of captures goes along with that of the pairs: for /(a)|(b)/ on "a" there are 2
    // captures but the vector reports just 2 pairs, so $2 exists and is empty.
    sxSlot* code = CodeCell(instance);
    const int32_t captures = CaptureCount(code);
    const int* vector = nullptr;
    for (int count; (count = RunProgram(the, instance, code, flags, subject, &vector)) != 0;) {
      last.Keep(vector, count);
      int32_t e = vector[0];
      if (e > n) break;
      // The subject between two matches is copied unchanged. Replacing /-/ in "a-b" by "+" appends
      // "a" for the units 0 to 1, then "+", sets position to 2, and the rest after the loop adds
      // "b".
      if (e > position) fxAppendText(the, &builder, subject->value.string.data + position, e - position);
      if (e >= position) {
        int64_t end = int64_t(vector[1]);
        fxAppendMatchSubstitution(the, &builder, subject->value.string.data, n, vector, count, captures, replacement);
        position = end > n ? n : int32_t(end);
      }
      if (!global) break;
      if (vector[1] == vector[0] && !StepPastEmptyMatch(the, instance, flags, subject, vector[1])) break;
    }
    last.Set(the, subject);
    if (position < n) fxAppendText(the, &builder, subject->value.string.data + position, n - position);
    Copy(Result(the), builder.slot);
    return;
  }
  for (;;) {
    fxExecuteRegExp(the, instance, CodeCell(instance), flags, subject);
    sxSlot* result = the->stack;
    if (result->kind == SX_NULL_KIND) break;
    bool empty = false;
    int32_t e = IndexOfResult(the, result, n);
    // A script exec can answer an index beyond the subject. That ends the replacing, and the
    // remaining text is appended as it is.
    if (e > n) break;
    if (e > position) fxAppendText(the, &builder, subject->value.string.data + position, e - position);
    // An index before position lies in text already written; such a match is skipped so that
    // nothing is copied twice.
    if (e >= position) {
      sxSlot* matched = fxPush(the);
      if (fxGetSlotProperty(the, result, 0, 0, matched))
        fxToString(the, matched);
      else
        Copy(matched, fxCell(the, SX_EMPTY_STRING_CELL));
      int32_t length = LengthOfResult(the, result);
      int32_t count = length > 1 ? length - 1 : 0;
      // The count comes from the result's length, which a script chooses, so the room is checked
      // before that many cells are pushed. The 8 extra cover the cells of the call below.
      fxCheckStackRoom(the, int64_t(count) + 8);
      for (int32_t j = 1; j <= count; j++) {
        sxSlot* capture = fxPush(the);
        fxGetSlotProperty(the, result, 0, j, capture);
        if (capture->kind != SX_UNDEFINED_KIND) fxToString(the, capture);
      }
      // The stack grows downward, so capture j lies at matched - j and this is the first of them.
      sxSlot* captures = matched - 1;
      int32_t matchedLength = matched->value.string.length;
      if (functional) {
        // (M, captures..., e, S): M and the captures already lie in that order.
        fxInteger(the, fxPush(the), e);
        fxPushSlot(the, subject);
        // The number of arguments: the match, its position and the subject besides the captures.
        // Two captures make 5.
        fxInteger(the, fxPush(the), count + 3);
        fxPush(the);
        fxPushSlot(the, replaceValue);
        fxPush(the);
        fxPush(the);
        fxRunCode(the);
        fxToString(the, the->stack);
        fxAppendText(the, &builder, the->stack->value.string.data, the->stack->value.string.length);
      } else {
        fxAppendSubstitution(the, &builder, subject->value.string.data, n, e, matched, matchedLength, count, captures,
                             replacement);
      }
      // Added in 64 bits and cut to the subject's length, since a script's index and text need not
      // fit the subject: n = 10, e = 8 and a text of 5 units give 13, and position becomes 10.
      int64_t end = int64_t(e) + matchedLength;
      position = end > n ? n : int32_t(end);
      empty = matchedLength == 0;
    }
    // Drops the result, the match, its captures and the callback's answer at once, however many
    // there were.
    the->stack = base;
    if (!global) break;
    if (empty && !StepPastEmptyMatch(the, instance, flags, subject, LastMatchEnd(the, instance, n))) break;
  }
  the->stack = base;
  if (position < n) fxAppendText(the, &builder, subject->value.string.data + position, n - position);
  Copy(Result(the), builder.slot);
}

namespace {

// split over a splitter whose exec is built in: the pieces and captures are
// read from the match vector, as the loop below reads them from each match
// array, and the legacy statics are set once for the last match.
void SplitDirect(sxMachine* the, sxSlot* splitter, sxSlot* code, uint32_t flags, sxSlot* subject, int32_t limit,
                 sxSlot* array, sxSlot* piece) {
  const int32_t n = subject->value.string.length;
  const int32_t captures = CaptureCount(code);
  LAST_MATCH last;
  // The piece being collected begins at p, and pushed counts elements of all sorts, pieces and
  // captures. "a,b,c" over /,/ finds 1 to 2, then 3 to 4, so p goes 0, 2, 4; the pieces are "a"
  // and "b", and the tail "c" is added after the loop.
  int32_t p = 0, pushed = 0;
  const int* vector = nullptr;
  // The global bit is added so that RunProgram moves lastIndex past each separator even if the
  // expression lacks the flag.
  for (int count; (count = RunProgram(the, splitter, code, flags | SX_REGEXP_GLOBAL, subject, &vector)) != 0;) {
    last.Keep(vector, count);
    int32_t q = vector[0], e = vector[1];
    // A match at the end of the subject separates nothing, so /$/ on "a" leaves the one piece "a".
    if (q < p || q >= n) break;
    if (e != p) {
      // An empty match where the piece begins separates nothing.
      fxRegexpSplitAux(the, subject, p, q, piece);
      fxPushArrayElement(the, array, piece);
      // The limit counts elements and can be reached between two captures. With limit 2, "a,b,c"
      // stops after "b" and the function returns without the tail.
      if (++pushed >= limit) break;
      // Goes by the program's captures, so the elements per separator are the same for each match;
      // groups that took no part become undefined.
      for (int32_t j = 1; j <= captures; j++) {
        if (j >= count || vector[2 * j] < 0)
          piece->kind = SX_UNDEFINED_KIND;
        else
          fxCopyString(the, piece, TextOf(subject) + vector[2 * j], vector[2 * j + 1] - vector[2 * j]);
        fxPushArrayElement(the, array, piece);
        if (++pushed >= limit) break;
      }
      if (pushed >= limit) break;
      p = e;
    }
    // The match was empty, so lastIndex has not moved. "ab" over an empty pattern: at 0 nothing is
    // cut, at 1 "a" is cut, at 2 the loop ends, and the tail gives "b".
    if (q >= e) {
      // Past the character at q: a whole pair under the unicode flag.
      int32_t step = 1;
      if (flags & SX_REGEXP_UNICODE) fxCodePointAt(subject->value.string.data, n, q, &step);
      SetLastIndex(the, splitter, q + step, nullptr);
    }
  }
  last.Set(the, subject);
  if (pushed >= limit) return;
  fxRegexpSplitAux(the, subject, p, n, piece);
  fxPushArrayElement(the, array, piece);
}

}  // namespace

void fx_RegExp_prototype_split(sxMachine* the) {
  sxSlot* self = fxPush(the);
  Copy(self, the->frame + SX_FRAME_THIS);
  fxToInstance(the, self);
  sxSlot* subject = fxPushString(the, Argument(the, 0));
  int32_t n = subject->value.string.length;
  int32_t limit = fxArgCount(the) > 1 && fxArg(the, 1)->kind != SX_UNDEFINED_KIND
                      ? fxSlotToLength(the, fxArg(the, 1))
                      : SX_MAX_ARRAY_LENGTH;
  // The splitter: new (species of the constructor)(R, R.flags).
  sxSlot* regexp = fxCell(the, SX_REGEXP_CELL);
  sxSlot* constructor = fxPush(the);
  fxGetSlotProperty(the, self, SX_ID_CONSTRUCTOR, -1, constructor);
  // The built-in constructor is taken directly. Another one is asked for its Symbol.species, and
  // if that is no object the built-in one serves after all.
  if (constructor->kind == SX_REFERENCE_KIND && constructor->value.reference != fxGetInstance(the, regexp)) {
    sxSlot* species = fxPush(the);
    fxGetSlotProperty(the, constructor, kIDSymbolSpecies, -1, species);
    Copy(constructor, species->kind == SX_REFERENCE_KIND ? species : regexp);
    fxPop(the);
  } else {
    Copy(constructor, regexp);
  }
  // The arguments, their count and then the constructor are laid out for fxNew. The new splitter
  // is separate from the object, so moving its lastIndex leaves the caller's alone.
  fxPushSlot(the, self);
  fxGetSlotProperty(the, self, kIDFlags, -1, fxPush(the));
  fxInteger(the, fxPush(the), 2);
  fxPushSlot(the, constructor);
  fxNew(the);
  sxSlot* splitter = the->stack;
  sxSlot* splitterInstance = fxGetInstance(the, splitter);
  bool isRegExp = IsRegExp(splitterInstance);
  // A species constructor may answer an object that is no RegExp. It has no code cell then, and
  // its own exec must do the matching.
  uint32_t flags = isRegExp ? FlagsOf(splitterInstance) : 0;
  sxSlot* code = isRegExp ? CodeCell(splitterInstance) : nullptr;
  fxPushArray(the, 0);
  sxSlot* array = the->stack;
  // The result refers to the same array that is filled below, so the function can return from any
  // point after this one.
  Copy(Result(the), array);
  // A limit of 0 wants no elements, so nothing is matched at all.
  if (limit == 0) return;
  sxSlot* piece = fxPush(the);
  sxSlot* base = the->stack;
  if (n == 0) {
    // An empty subject has no pieces to cut; all that counts is whether the splitter matches it.
    // "" over /x/ gives one empty string, over an empty pattern it gives an empty array.
    fxExecuteRegExp(the, splitterInstance, code, flags, subject);
    if (the->stack->kind == SX_NULL_KIND) fxPushArrayElement(the, array, subject);
    return;
  }
  int32_t p = 0;
  if (isRegExp && BuiltInExec(splitterInstance)) {
    SplitDirect(the, splitterInstance, code, flags, subject, limit, array, piece);
    return;
  }
  for (;;) {
    fxExecuteRegExp(the, splitterInstance, code, flags | SX_REGEXP_GLOBAL, subject);
    sxSlot* result = the->stack;
    if (result->kind == SX_NULL_KIND) break;
    int32_t q = IndexOfResult(the, result, n);
    if (q < p || q >= n) break;
    // The end of the match, which lastIndex holds.
    fxGetSlotProperty(the, splitter, kIDLastIndex, -1, piece);
    // Read as a property and converted, because the splitter may be any object and its exec may
    // have set lastIndex to any value.
    int32_t e = fxToInteger(the, piece);
    if (e != p) {
      // An empty match where the piece begins separates nothing.
      fxRegexpSplitAux(the, subject, p, q, piece);
      fxPushArrayElement(the, array, piece);
      // The limit is compared with the array's real length after each element, since here the
      // number of captures comes from the result object.
      if (fxGetArrayLength(the, array->value.reference, array->value.reference->next) >= limit) return;
      int32_t length = LengthOfResult(the, result);
      for (int32_t j = 1; j < length; j++) {
        fxGetSlotProperty(the, result, 0, j, piece);
        fxPushArrayElement(the, array, piece);
        if (fxGetArrayLength(the, array->value.reference, array->value.reference->next) >= limit) return;
      }
      p = e;
    }
    if (q >= e) {
      // Past the character at q: a whole pair under the unicode flag.
      int32_t step = 1;
      if (flags & SX_REGEXP_UNICODE) fxCodePointAt(subject->value.string.data, n, q, &step);
      fxInteger(the, piece, q + step);
      // A RegExp has its lastIndex cell written directly. For another object the value and the
      // object are pushed and the property is set by the run time, which may call a setter.
      if (isRegExp)
        SetLastIndex(the, splitterInstance, q + step, nullptr);
      else {
        fxPushSlot(the, piece);
        fxPushSlot(the, splitter);
        fxSetID(the, kIDLastIndex);
        fxPop(the);
      }
    }
    the->stack = base;
  }
  the->stack = base;
  fxRegexpSplitAux(the, subject, p, n, piece);
  fxPushArrayElement(the, array, piece);
}

// Exec, match, replace and the rest in one list, each with its length; the row with a null
// callback ends the loop in fxBuildRegExp.
const sxBuilder gx_RegExp_prototype_builders[] = {
    {kIDCompile, 0, fx_RegExp_prototype_compile},
    {kIDExec, 1, fx_RegExp_prototype_exec},
    {kIDSymbolMatch, 1, fx_RegExp_prototype_match},
    {kIDSymbolReplace, 2, fx_RegExp_prototype_replace},
    {kIDSymbolSearch, 1, fx_RegExp_prototype_search},
    {kIDSymbolSplit, 2, fx_RegExp_prototype_split},
    {kIDTest, 1, fx_RegExp_prototype_test},
    {SX_ID_TO_STRING, 0, fx_RegExp_prototype_toString},
    {0, 0, nullptr},
};

void fxBuildRegExp(sxMachine* the) {
  static const struct {
    uint16_t ID;
    sxCallback getter;
  } accessors[] = {
      {kIDFlags, fx_RegExp_prototype_get_flags},         {kIDHasIndices, fx_RegExp_prototype_get_hasIndices},
      {kIDGlobal, fx_RegExp_prototype_get_global},       {kIDIgnoreCase, fx_RegExp_prototype_get_ignoreCase},
      {kIDMultiline, fx_RegExp_prototype_get_multiline}, {kIDSource, fx_RegExp_prototype_get_source},
      {kIDSticky, fx_RegExp_prototype_get_sticky},       {kIDUnicode, fx_RegExp_prototype_get_unicode},
      {kIDDotAll, fx_RegExp_prototype_get_dotAll},
  };
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  // The prototype is a RegExp instance itself, though never compiled: its flags all read false,
  // its source is empty and exec on it throws.
  sxSlot* prototype = fxNewRegExpInstance(the);
  sxSlot* last = fxLastProperty(the, prototype);
  for (const auto& accessor : accessors)
    last = fxNextHostAccessorProperty(the, last, accessor.getter, nullptr, accessor.ID,
                                      SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  for (const sxBuilder* row = gx_RegExp_prototype_builders; row->callback; row++)
    last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
  // Saved before the constructor is made, which takes over the prototype's stack cell: the next
  // copy reads the constructor from the same top, and one pop at the end drops it.
  Copy(fxCell(the, SX_REGEXP_PROTOTYPE_CELL), the->stack);
  sxSlot* constructor = fxNewHostConstructorGlobal(the, fx_RegExp, 2, kIDRegExp, SX_DONT_ENUM_FLAG);
  Copy(fxCell(the, SX_REGEXP_CELL), the->stack);
  last = fxLastProperty(the, constructor);
  // The statics start as plain empty strings, a cell each in ID order, so that SetLegacyCaptures
  // finds data properties to write into.
  for (int j = 0; j < kLegacyCaptures; j++)
    last = fxNextSlotProperty(the, last, fxCell(the, SX_EMPTY_STRING_CELL), uint16_t(kIDDollar0 + j), SX_DONT_ENUM_FLAG);
  fxNextHostAccessorProperty(the, last, fx_species_get, nullptr, kIDSymbolSpecies, SX_DONT_ENUM_FLAG);
  fxPop(the);
}
