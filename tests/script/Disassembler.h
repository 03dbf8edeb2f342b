// Test support: byte code written back as one instruction per line, the
// opcode's name followed by its operands, which known-answer tests compare.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Opcodes.h"
#include "Script.h"

// Decodes a run of byte code from offset 0 by looking each opcode up in gxCodeInfos, which gives
// the instruction's size, operand layout and stack effect. Each instruction read becomes one text
// line and moves the counted stack level. The integer pushed last is carried from one instruction
// to the next, because call-like opcodes pop as many values as it says. Decoding stops at the
// first bad opcode or cut-off instruction, leaving the lines read so far beside the error.
struct DISASSEMBLY {
  std::vector<std::string> lines;
  std::string error;  // empty when every byte was read
  // The stack level counted along the code in order (branches not taken),
  // as the generator counts it; oops when it went below 0 anywhere.
  int32_t level = 0;
  bool oops = false;
  std::string Text() const {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
  }
};

namespace disassembler {

// Operands are little-endian, and narrowing through the signed type extends the sign: the bytes FE
// FF give 0xFFFE, hence -2. A size other than 1 or 2 reads four bytes.
inline int64_t Signed(const uint8_t* at, int size) {
  if (size == 1) return int8_t(at[0]);
  if (size == 2) return int16_t(uint16_t(at[0] | at[1] << 8));
  return int32_t(uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24);
}

// Starts at the highest byte, so 34 12 gives 0x1234.
inline uint64_t Unsigned(const uint8_t* at, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; i--) value = value << 8 | at[i];
  return value;
}

// Falls back to the number, as in "#12", without a machine, for ID 0 or for an unnamed ID.
inline std::string Key(sxMachine* the, uint16_t ID) {
  const sxUnit* name = the && ID ? fxName(the, ID) : nullptr;
  if (!name) return "#" + std::to_string(ID);
  std::string out;
  for (; *name; name++) out += *name < 128 ? char(*name) : '?';
  return out;
}

}  // namespace disassembler

// Reads code of size bytes; names of keys come from the machine when given.
inline DISASSEMBLY Disassemble(const uint8_t* code, size_t size, sxMachine* the = nullptr) {
  using namespace disassembler;
  DISASSEMBLY out;
  size_t at = 0;
  int64_t count = 0;  // the last integer pushed: the n of call-like opcodes
  while (at < size) {
    uint8_t opcode = code[at];
    // This has to come before both tables are indexed with the opcode.
    if (opcode == 0 || opcode >= SX_CODE_COUNT) {
      out.error = "bad opcode " + std::to_string(opcode) + " at " + std::to_string(at);
      return out;
    }
    const sxCodeInfo& info = gxCodeInfos[opcode];
    if (at + info.size > size) {
      out.error = "truncated at " + std::to_string(at);
      return out;
    }
    const uint8_t* operand = code + at + 1;
    int width = info.size - 1;
    std::string line = gxCodeNames[opcode];
    size_t length = info.size;
    switch (info.family) {
      case SX_OPERAND_BRANCH:
        line += " " + std::to_string(Signed(operand, width));
        break;
      case SX_OPERAND_INTEGER:
        count = Signed(operand, width);
        line += " " + std::to_string(count);
        break;
      case SX_OPERAND_INDEX:
      case SX_OPERAND_BYTE:
      case SX_OPERAND_FLAGS:
      case SX_OPERAND_SHORT:
        line += " " + std::to_string(Unsigned(operand, width));
        break;
      case SX_OPERAND_NUMBER: {
        double value;
        std::memcpy(&value, operand, 8);
        char text[32];
        std::snprintf(text, sizeof(text), "%.17g", value);
        line += std::string(" ") + text;
        break;
      }
      case SX_OPERAND_KEY:
        line += " " + Key(the, uint16_t(Unsigned(operand, 2)));
        break;
      case SX_OPERAND_FUNCTION:
        line += " " + Key(the, uint16_t(Unsigned(operand, 2))) + " " + std::to_string(operand[2]);
        break;
      case SX_OPERAND_STRING: {
        uint64_t units = Unsigned(operand, width);
        // info.size covers just the opcode and the length prefix, so the text needs its own bounds
        // check.
        if (at + info.size + units * 2 > size) {
          out.error = "truncated at " + std::to_string(at);
          return out;
        }
        line += " \"";
        for (uint64_t i = 0; i < units; i++) {
          uint16_t unit = uint16_t(operand[width + 2 * i] | operand[width + 2 * i + 1] << 8);
          char escaped[8];
          if (unit >= 32 && unit < 127 && unit != '"' && unit != '\\') {
            line += char(unit);
          } else {
            std::snprintf(escaped, sizeof(escaped), "\\u%04X", unit);
            line += escaped;
          }
        }
        line += "\"";
        // With a one-byte prefix, a two-unit string takes 2 + 4 = 6 bytes; stepping less would
        // read its text as opcodes.
        length += size_t(units) * 2;
        break;
      }
      default:
        break;
    }
    switch (info.stack) {
      // After an integer 3, this lowers the level by 5.
      case SX_STACK_CALL: out.level -= int32_t(count + 2); break;
      case SX_STACK_NEW: out.level -= int32_t(count + 1); break;
      case SX_STACK_COUNT: out.level -= int32_t(count); break;
      default: out.level += info.stack; break;
    }
    // Sticky: a later push does not clear it.
    if (out.level < 0) out.oops = true;
    out.lines.push_back(line);
    at += length;
  }
  return out;
}

inline DISASSEMBLY Disassemble(const std::vector<uint8_t>& code, sxMachine* the = nullptr) {
  return Disassemble(code.data(), code.size(), the);
}
