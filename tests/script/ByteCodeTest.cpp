// The opcode table and the test disassembler over hand-assembled byte code:
// operand widths, signs, little-endian order, strings, keys, and bad code.
#include <string>
#include <vector>

#include "Disassembler.h"
#include "ScriptKit.h"

TEST(OpcodeTable, VariantsAndOperandSizes) {
  EXPECT_STREQ(gxCodeNames[0], "");
  EXPECT_STREQ(gxCodeNames[SX_CODE_ADD], "add");
  EXPECT_STREQ(gxCodeNames[SX_CODE_YIELD], "yield");
  EXPECT_EQ(SX_CODE_YIELD, 186);
  // Every "_2" or "_4" variant follows its base by one or two.
  int variants = 0;
  for (int code = 1; code < SX_CODE_COUNT; code++) {
    std::string name = gxCodeNames[code];
    for (const char* suffix : {"_2", "_4"}) {
      if (name.size() > 2 && name.compare(name.size() - 2, 2, suffix) == 0) {
        int distance = suffix[1] == '2' ? 1 : 2;
        EXPECT_EQ(std::string(gxCodeNames[code - distance]), name.substr(0, name.size() - 2)) << name;
        EXPECT_EQ(gxCodeInfos[code].family, gxCodeInfos[code - distance].family) << name;
        variants++;
      }
    }
  }
  EXPECT_EQ(variants, 36);
  struct CASE {
    int code;
    int size;
  } cases[] = {
      {SX_CODE_INTEGER, 2}, {SX_CODE_INTEGER_2, 3}, {SX_CODE_INTEGER_4, 5}, {SX_CODE_BRANCH_ELSE_4, 5},
      {SX_CODE_GET_LOCAL, 2}, {SX_CODE_GET_LOCAL_2, 3}, {SX_CODE_NUMBER, 9}, {SX_CODE_STRING_2, 3},
      {SX_CODE_GET_PROPERTY, 3}, {SX_CODE_FUNCTION, 4}, {SX_CODE_ARGUMENT, 2}, {SX_CODE_BEGIN_FUNCTION, 2},
      {SX_CODE_LINE, 3}, {SX_CODE_ADD, 1}, {SX_CODE_WITHOUT, 1}, {SX_CODE_GET_PROPERTY_AT, 1},
  };
  for (const CASE& c : cases) EXPECT_EQ(gxCodeInfos[c.code].size, c.size) << gxCodeNames[c.code];
}

namespace {

std::vector<uint8_t> StringCode(uint8_t opcode, int width, int units) {
  std::vector<uint8_t> code = {opcode};
  for (int i = 0; i < width; i++) code.push_back(uint8_t(units >> (8 * i)));
  for (int i = 0; i < units; i++) {
    code.push_back('a' + i % 26);
    code.push_back(0);
  }
  return code;
}

}  // namespace

TEST_F(ScriptTest, DisassemblerReadsEveryOperandForm) {
  double half = 1.5;
  std::vector<uint8_t> number = {SX_CODE_NUMBER};
  number.insert(number.end(), (uint8_t*)&half, (uint8_t*)&half + 8);
  struct CASE {
    std::vector<uint8_t> code;
    const char* text;
  } cases[] = {
      {{SX_CODE_INTEGER, 127}, "integer 127\n"},
      {{SX_CODE_INTEGER, 0x80}, "integer -128\n"},
      {{SX_CODE_INTEGER_2, 0x80, 0x00}, "integer_2 128\n"},
      {{SX_CODE_INTEGER_4, 0xFF, 0x7F, 0xFF, 0xFF}, "integer_4 -32769\n"},
      {{SX_CODE_BRANCH, 0, SX_CODE_END}, "branch 0\nend\n"},
      {{SX_CODE_BRANCH_IF_2, 0x9C, 0xFF}, "branch_if_2 -100\n"},
      {{SX_CODE_GET_LOCAL_2, 0x00, 0x01, SX_CODE_UNWIND, 2}, "get_local_2 256\nunwind 2\n"},
      {number, "number 1.5\n"},
      {{SX_CODE_STRING, 3, 'a', 0, '"', 0, 0x3D, 0xD8}, "string \"a\\u0022\\uD83D\"\n"},
      {{SX_CODE_GET_GLOBAL, 198, 0, SX_CODE_NEW, SX_CODE_THROW}, "get_global SyntaxError\nnew\nthrow\n"},
      {{SX_CODE_FUNCTION, 0xE6, 0x02, 2, SX_CODE_ARROW, 0, 0, 0}, "function length 2\narrow #0 0\n"},
      {{SX_CODE_BEGIN_FUNCTION, 6, SX_CODE_HOST, 3, 1, SX_CODE_LINE, 0xFF, 0xFF}, "begin_function 6\nhost 259\nline 65535\n"},
      {{SX_CODE_TRANSFER, SX_CODE_MODULE}, "transfer\nmodule\n"},
  };
  for (const CASE& c : cases) {
    DISASSEMBLY out = Disassemble(c.code, the);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.Text(), c.text);
  }
  // A string of 256 units takes the two-byte length.
  DISASSEMBLY wide = Disassemble(StringCode(SX_CODE_STRING_2, 2, 256), the);
  ASSERT_EQ(wide.lines.size(), 1u);
  EXPECT_EQ(wide.lines[0].size(), std::string("string_2 \"\"").size() + 256);
}

TEST_F(ScriptTest, DisassemblerRefusesBadCode) {
  struct CASE {
    std::vector<uint8_t> code;
    const char* error;
    size_t lines;
  } cases[] = {
      {{0}, "bad opcode 0 at 0", 0},
      {{SX_CODE_END, 187}, "bad opcode 187 at 1", 1},
      {{SX_CODE_INTEGER}, "truncated at 0", 0},
      {{SX_CODE_POP, SX_CODE_NUMBER, 0, 0}, "truncated at 1", 1},
      {{SX_CODE_STRING, 2, 'a', 0}, "truncated at 0", 0},
      {{SX_CODE_STRING_4, 0xFF, 0xFF, 0xFF, 0xFF}, "truncated at 0", 0},
  };
  for (const CASE& c : cases) {
    DISASSEMBLY out = Disassemble(c.code, the);
    EXPECT_EQ(out.error, c.error);
    EXPECT_EQ(out.lines.size(), c.lines);
  }
}
