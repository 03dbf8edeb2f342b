// The JSON namespace object: JSON.parse and JSON.stringify for scripts, and
// the native reader and writer that the host and the bindings call. Both
// leave their result in the result cell; both throw through the caller's
// jump record.
#pragma once
#include "Script.h"

// Mode flags of fxJSONSerialize: the high bits pass down unchanged.
enum : int32_t {
  SX_JSON_SEPARATOR_FLAG = 0x1,
  SX_JSON_MEMBER_FLAG = 0x2,
  SX_JSON_ELEMENT_FLAG = 0x4,
  SX_JSON_POSITION_FLAGS = 0xF,
  SX_JSON_DUMP_FLAG = 0x10000,         // every value is written, those without JSON form too
  SX_JSON_PLACEHOLDER_FLAG = 0x20000,  // a value without JSON form is written as {}
};

// Objects and arrays nest no deeper than this in a text read or written.
enum : int32_t { SX_JSON_MAX_DEPTH = 4096 };

struct sxJSONParser;
struct sxJSONSerializer;

// Parses length units of text without reviver. The root value is left in the
// result cell; returns its instance when it is an object or an array.
sxSlot* fxParseJSONString(sxMachine* the, const sxUnit* text, int32_t length);
// Writes the value of cell with the mode flags; the result cell then holds
// the text (empty when nothing was written) and is returned.
sxSlot* fxJSONSerialize(sxMachine* the, sxSlot* cell, int32_t flags);

void fxGetNextJSONToken(sxMachine* the, sxJSONParser* parser);
void fxParseJSONValue(sxMachine* the, sxJSONParser* parser);
void fxParseJSONObject(sxMachine* the, sxJSONParser* parser);
void fxParseJSONArray(sxMachine* the, sxJSONParser* parser);

void fx_JSON_parse(sxMachine* the);
void fx_JSON_stringify(sxMachine* the);
