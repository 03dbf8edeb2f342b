// The assembler: three linear passes over the instruction list (sizes with a
// slack bound for branches, settled branch widths, bytes written once into a
// buffer of the exact size).
#include <cstring>

#include "ByteCode.h"
#include "SyntaxTree.h"

namespace {

// Works on both record types because sxByteCode and sxTargetCode begin with the same next, id and
// stackLevel. Each pass asks this before it reads operand fields, which a target lays out
// differently.
bool IsTarget(const sxByteCode* code) { return code->id == 0; }
uint8_t Family(int32_t id) { return gxCodeInfos[id].family; }

// Writes the low bytes first and moves the caller's pointer past them: 300 in two bytes becomes
// 0x2C, 0x01. Negative values arrive in two's complement, so cutting them to the chosen width
// keeps their sign.
void Put(uint8_t*& at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; i++) *at++ = uint8_t(value >> (8 * i));
}

// Checks the operands that have no wider form; false after a report.
bool OperandsFit(sxParser* parser, const sxByteCode* code) {
  switch (Family(code->id)) {
    case SX_OPERAND_INDEX:
      if (code->integer < 0 || code->integer > SX_MAX_INDEX_OPERAND) {
        fxReportParserError(parser, 0, nullptr, SX_PARSER_EARLY_ERROR, "too many variables");
        return false;
      }
      return true;
    case SX_OPERAND_BYTE:
      if (code->integer < 0 || code->integer > SX_MAX_BYTE_OPERAND) {
        fxReportParserError(parser, 0, nullptr, SX_PARSER_EARLY_ERROR, "too many parameters");
        return false;
      }
      return true;
    case SX_OPERAND_FUNCTION:
      // The parameter count has its own field because the name's key ID already occupies the
      // union.
      if (code->count < 0 || code->count > SX_MAX_BYTE_OPERAND) {
        fxReportParserError(parser, 0, nullptr, SX_PARSER_EARLY_ERROR, "too many parameters");
        return false;
      }
      return true;
    case SX_OPERAND_STRING:
      return code->integer >= 0 && (code->integer == 0 || code->string);
    default:
      return true;
  }
}

// A host function's native name as UTF-8: never a zero byte inside, so the
// zero after it delimits it.
int64_t NameBytes(const sxUnit* name, uint8_t* out) {
  // WriteHosts calls this with a null out to measure and again to write, so both runs must count
  // alike. A null name gives 0 bytes.
  int64_t count = 0;
  auto put = [&](uint32_t byte) {
    if (out) out[count] = uint8_t(byte);
    count++;
  };
  for (const sxUnit* at = name; at && *at; at++) {
    uint32_t c = *at;
    // Reading at[1] stays within the text, since at worst it is the closing zero. The pair D83D
    // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, four bytes; an unpaired surrogate falls
    // through to the three-byte form.
    if (c >= 0xD800 && c <= 0xDBFF && at[1] >= 0xDC00 && at[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (at[1] - 0xDC00);
      at++;
    }
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xC0 | c >> 6), put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      put(0xE0 | c >> 12), put(0x80 | (c >> 6 & 0x3F)), put(0x80 | (c & 0x3F));
    } else {
      put(0xF0 | c >> 18), put(0x80 | (c >> 12 & 0x3F)), put(0x80 | (c >> 6 & 0x3F)), put(0x80 | (c & 0x3F));
    }
  }
  return count;
}

const sxUnit* HostName(const sxHostNode* host) {
  return fxNodeKind(host->at) == SX_TOKEN_STRING ? ((const sxStringNode*)host->at)->value : nullptr;
}

// The table of host functions: a 16-bit count, then for each its parameter
// count, the key ID of its name, its native name and a zero byte.
bool WriteHosts(sxParser* parser, sxScript* script) {
  // Starts at 2 for the count field. The sum must match the writing loop below byte for byte, as
  // that loop has no bounds check.
  int64_t size = 2;
  int32_t count = 0;
  for (sxNode* node = parser->firstHost; node; node = ((sxHostNode*)node)->nextHost, count++)
    size += 1 + 2 + NameBytes(HostName((sxHostNode*)node), nullptr) + 1;
  if (size > INT32_MAX) return false;
  script->hostsBuffer = (uint8_t*)fxAllocate(size_t(size));
  // The caller deletes the script on failure, so nothing is released here.
  if (!script->hostsBuffer) return false;
  script->hostsSize = int32_t(size);
  uint8_t* at = script->hostsBuffer;
  Put(at, uint32_t(count), 2);
  for (sxNode* node = parser->firstHost; node; node = ((sxHostNode*)node)->nextHost) {
    sxHostNode* host = (sxHostNode*)node;
    *at++ = host->paramsCount < 0 ? uint8_t(SX_HOST_NO_PARAMETERS) : uint8_t(host->paramsCount);
    Put(at, fxSymbolOf(host->symbol), 2);
    at += NameBytes(HostName(host), at);
    *at++ = 0;
  }
  return true;
}

int32_t SizeOf(const sxByteCode* code) {
  int32_t size = gxCodeInfos[code->id].size;
  // The table size covers the opcode and its length field, and each UTF-16 unit adds two bytes.
  // The opcode must therefore have its final width before this is called.
  if (Family(code->id) == SX_OPERAND_STRING) size += 2 * code->integer;
  return size;
}

}  // namespace

sxScript* fxAssembleCode(sxParser* parser, sxByteCode* first) {
  if (parser->hostCount > SX_MAX_HOST_FUNCTIONS) {
    fxReportParserError(parser, 0, nullptr, SX_PARSER_EARLY_ERROR, "too many host functions");
    return nullptr;
  }
  for (sxNode* node = parser->firstHost; node; node = ((sxHostNode*)node)->nextHost) {
    int32_t params = ((sxHostNode*)node)->paramsCount;
    // The limit is 254, not 255, because 0xFF in the hosts table means that no parameter count was
    // given.
    if (params > SX_MAX_BYTE_OPERAND - 1) {
      fxReportParserError(parser, 0, node, SX_PARSER_EARLY_ERROR, "too many parameters");
      return nullptr;
    }
  }
  // Sizing pass: branches counted short, the slack bounding their growth.
  int64_t size = 0;
  int64_t slack = 0;
  for (sxByteCode* code = first; code; code = code->next) {
    if (IsTarget(code)) {
      ((sxTargetCode*)code)->offset = int32_t(size);
      continue;
    }
    // The range check has to come first: OperandsFit indexes gxCodeInfos with this id.
    if (code->id <= 0 || code->id >= SX_CODE_COUNT || !OperandsFit(parser, code)) return nullptr;
    switch (Family(code->id)) {
      case SX_OPERAND_BRANCH:
        // A branch can grow from two bytes to five, hence three bytes of slack for each.
        slack += 3;
        break;
      case SX_OPERAND_INDEX:
        if (code->integer > 255) code->id += 1;
        break;
      case SX_OPERAND_INTEGER:
        // The ranges are signed, so 200 already needs two bytes and 40000 needs four.
        if (code->integer < -32768 || code->integer > 32767)
          code->id = SX_CODE_INTEGER_4;
        else if (code->integer < -128 || code->integer > 127)
          code->id = SX_CODE_INTEGER_2;
        break;
      case SX_OPERAND_STRING:
        code->id = code->integer > 65535 ? SX_CODE_STRING_4 : code->integer > 255 ? SX_CODE_STRING_2 : SX_CODE_STRING;
        break;
    }
    size += SizeOf(code);
    if (size > INT32_MAX / 2) {
      fxReportParserError(parser, 0, nullptr, SX_PARSER_EARLY_ERROR, "code too large");
      return nullptr;
    }
  }

  // Branch pass: targets behind hold final offsets, those ahead provisional
  // ones that the slack bounds.
  size = 0;
  for (sxByteCode* code = first; code; code = code->next) {
    if (IsTarget(code)) {
      ((sxTargetCode*)code)->offset = int32_t(size);
      continue;
    }
    if (Family(code->id) == SX_OPERAND_BRANCH) {
      // Measured from the end of the widest form. With the branch's own slack included, d + slack
      // is the largest offset possible in the short and middle forms. For a lone branch at 0 to a
      // target at 100, d is 95 and slack 3, giving 98, exactly the offset after a two-byte branch.
      int64_t d = int64_t(code->target->offset) - (size + 5);
      if (d >= -32768 && d + slack <= 32767) {
        if (d < -128 || d + slack > 127) {
          code->id += 1;
          // One byte of growth stays in the slack, because targets ahead still hold offsets that
          // ignore it.
          slack -= 2;
        } else {
          slack -= 3;
        }
      } else {
        // The slack keeps all three bytes, as the widest form uses them all.
        code->id += 2;
      }
    }
    size += SizeOf(code);
  }

  // Zeroed so that fxDeleteScript finds null, not garbage, in buffers not yet allocated.
  sxScript* script = (sxScript*)fxAllocateZeroed(sizeof(sxScript));
  if (!script) return nullptr;
  script->codeBuffer = (uint8_t*)fxAllocate(size_t(size ? size : 1));
  if (!script->codeBuffer) {
    fxDeleteScript(script);
    return nullptr;
  }
  script->codeSize = int32_t(size);
  if (parser->hostCount > 0 && !WriteHosts(parser, script)) {
    fxDeleteScript(script);
    return nullptr;
  }

  // Writing pass.
  uint8_t* at = script->codeBuffer;
  for (sxByteCode* code = first; code; code = code->next) {
    if (IsTarget(code)) continue;
    const sxCodeInfo& info = gxCodeInfos[code->id];
    int width = info.size - 1;
    uint8_t* start = at;
    *at++ = uint8_t(code->id);
    switch (info.family) {
      case SX_OPERAND_BRANCH: {
        // Offsets count from the end of the instruction, so start is needed: at has already passed
        // the opcode.
        int64_t offset = int64_t(code->target->offset) - ((start - script->codeBuffer) + info.size);
        // One byte gives a limit of 128, allowing -128 to 127.
        int64_t limit = int64_t(1) << (8 * width - 1);
        if (offset < -limit || offset >= limit) {
          fxDeleteScript(script);
          fxThrowCodingError(parser, "branch");
        }
        Put(at, uint64_t(offset), width);
        break;
      }
      case SX_OPERAND_INDEX:
      case SX_OPERAND_INTEGER:
      case SX_OPERAND_BYTE:
      case SX_OPERAND_FLAGS:
      case SX_OPERAND_SHORT:
        Put(at, uint64_t(uint32_t(code->integer)), width);
        break;
      case SX_OPERAND_NUMBER:
        // Copied in the machine's own byte order, unlike the operands that go through Put.
        std::memcpy(at, &code->number, 8);
        at += 8;
        break;
      case SX_OPERAND_KEY:
        Put(at, code->symbol, 2);
        break;
      case SX_OPERAND_FUNCTION:
        Put(at, code->symbol, 2);
        *at++ = uint8_t(code->count);
        break;
      case SX_OPERAND_STRING:
        // The length counts units, not bytes.
        Put(at, uint64_t(code->integer), width);
        for (int32_t i = 0; i < code->integer; i++) Put(at, code->string[i], 2);
        break;
    }
  }
  return script;
}

void fxDeleteScript(sxScript* script) {
  if (!script) return;
  fxFree(script->hostsBuffer);
  fxFree(script->codeBuffer);
  fxFree(script);
}
