// The operations that the String and RegExp built-ins share: new strings
// measured before they are filled, replacement templates, and compiling and
// running a regular expression.
#pragma once
#include "Objects.h"

// Bit 24 of the flags given to fxExecuteRegExp: the built-in exec runs, the
// object's own exec property is not consulted. Never stored.
enum : uint32_t {
  SX_REGEXP_VECTOR_MASK = 0x00FFFFFF,
  SX_REGEXP_BUILT_IN_EXEC = 1u << 24,
  SX_REGEXP_INDICES = 1u << 25,
  SX_REGEXP_GLOBAL = 1u << 26,
  SX_REGEXP_IGNORE_CASE = 1u << 27,
  SX_REGEXP_MULTILINE = 1u << 28,
  SX_REGEXP_DOT_ALL = 1u << 29,
  SX_REGEXP_UNICODE = 1u << 30,
  SX_REGEXP_STICKY = 1u << 31,
};

// The source cell's kinds: not compiled yet, and compiled (w0 the pattern
// chunk, w1 the flags word).
enum : int8_t { SX_REGEXP_SOURCE_BLANK = SX_KEY_X_KIND, SX_REGEXP_SOURCE_KIND = SX_KEY_KIND };

// Makes slot (a rooted cell) a new string of length units and returns its
// text for the caller to fill at once; RangeError "string too long" when
// the length is beyond what a string holds.
sxUnit* fxNewStringText(sxMachine* the, sxSlot* slot, int64_t length);

// Pushes the replacement text of one match: the template with its "$"
// patterns expanded. The captures 1..count lie on the stack, capture 1
// deepest, each a string or undefined; captures points at capture 1.
void fxPushSubstitutionString(sxMachine* the, const sxUnit* subject, int32_t length, int32_t position,
                              sxSlot* matched, int32_t matchedLength, int32_t count, sxSlot* captures,
                              sxSlot* replacement);

struct sxTextBuilder;
// The same replacement text appended to a text builder, with no string of
// its own.
void fxAppendSubstitution(sxMachine* the, sxTextBuilder* builder, const sxUnit* subject, int32_t length,
                          int32_t position, sxSlot* matched, int32_t matchedLength, int32_t count, sxSlot* captures,
                          sxSlot* replacement);
// The same for a match given as its vector of pairs over the subject (pair
// 0 the match, pairs in all), of a program with count captures.
void fxAppendMatchSubstitution(sxMachine* the, sxTextBuilder* builder, const sxUnit* subject, int32_t length,
                               const int* vector, int pairs, int32_t count, sxSlot* replacement);

void fxCompileRegExp(sxMachine* the, sxSlot* instance, sxSlot* pattern, sxSlot* flags);
// Runs one match of the subject from lastIndex and pushes the match array
// or null.
void fxExecuteRegExp(sxMachine* the, sxSlot* instance, sxSlot* code, uint32_t flags, sxSlot* subject);
int fxIsRegExpLike(sxMachine* the, sxSlot* slot);
sxSlot* fxCheckRegExpInstance(sxMachine* the, sxSlot* slot);
void fxRegexpSplitAux(sxMachine* the, const sxSlot* text, int32_t from, int32_t to, sxSlot* slot);

// ---- helpers of the built-ins ----------------------------------------------

// Reads a property of the object in slot (a getter runs) into out, a rooted
// cell; answers false, out undefined, when there is none or slot holds no
// object. Primitives are read through their wrapper.
bool fxGetSlotProperty(sxMachine* the, sxSlot* slot, uint16_t ID, int32_t index, sxSlot* out);
// Calls function with this (undefined when null) and count arguments taken
// from the cells at arguments, arguments + 1...; the result is left on the
// stack top.
void fxCallSlot(sxMachine* the, const sxSlot* function, const sxSlot* self, int32_t count, const sxSlot* const* arguments);
// Pushes a copy of slot converted to a string and returns the copy.
sxSlot* fxPushString(sxMachine* the, const sxSlot* slot);
// Pushes a new Array of count undefined elements; answers its first element.
sxSlot* fxPushArray(sxMachine* the, int32_t count);
// Appends a copy of value to an array made by fxPushArray.
void fxPushArrayElement(sxMachine* the, sxSlot* array, const sxSlot* value);
// Sets element index of an array made by fxPushArray with room for it.
void fxSetArrayItem(sxSlot* array, int32_t index, const sxSlot* value);

// A string grown by appending, in a cell pushed by fxBeginText; the chunk
// doubles, so n appends copy O(n) units in all.
struct sxTextBuilder {
  sxSlot* slot;
  int64_t capacity;
};
void fxBeginText(sxMachine* the, sxTextBuilder* builder);
void fxAppendText(sxMachine* the, sxTextBuilder* builder, const sxUnit* text, int64_t length);
