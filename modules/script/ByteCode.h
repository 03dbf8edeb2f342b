// The code generator's instruction records and the assembler that turns a
// finished list of them into the byte string of a compiled script record.
#pragma once
#include "Opcodes.h"
#include "Parser.h"

struct sxTargetCode;

// One instruction of the generator's list; opcode 0 marks a target.
struct sxByteCode {
  sxByteCode* next;
  int32_t id;          // opcode
  int32_t stackLevel;  // after the instruction
  union {
    int32_t integer;  // integers, indexes, bytes, flags, string lengths
    uint16_t symbol;  // key IDs, the name of function opcodes
    double number;
    sxTargetCode* target;  // branches
  };
  int32_t count;   // parameter count of the function opcodes
  sxUnit* string;  // text of string operands
};

// A branch destination; it emits no byte.
struct sxTargetCode {
  sxByteCode* next;
  int32_t id;  // always 0
  int32_t stackLevel;
  sxNode* label;
  sxTargetCode* nextTarget;
  int32_t environmentLevel;
  int32_t scopeLevel;
  int32_t offset;  // set by the assembler
  sxTargetCode* original;
  int32_t kept;  // a return's value is kept in this variable on its way out, or -1
};

// The compiled script record handed to the caller; fxDeleteScript frees it.
struct sxScript {
  sxCallback callback;  // null for compiled text
  uint8_t* codeBuffer;
  int32_t codeSize;
  uint8_t* hostsBuffer;
  int32_t hostsSize;
};

enum : int32_t {
  SX_MAX_INDEX_OPERAND = 65535,  // the index family has no 4-byte form
  SX_MAX_BYTE_OPERAND = 255,
  SX_MAX_HOST_FUNCTIONS = 65535,  // a 16-bit count and a 16-bit index
  SX_HOST_NO_PARAMETERS = 0xFF,
};

// Sizes, settles widths and writes the list into a new script record. Null
// when an operand does not fit its widest form (reported on the parser) or
// when memory runs out.
sxScript* fxAssembleCode(sxParser* parser, sxByteCode* first);
