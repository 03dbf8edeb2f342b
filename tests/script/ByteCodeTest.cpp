// The opcode table, the test disassembler over hand-assembled byte code
// (operand widths, signs, little-endian order, strings, keys, bad code), and
// the assembler: operand widths, branch widths under the slack bound, and
// operands that fit no form.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ByteCode.h"
#include "SyntaxTree.h"
#include "Disassembler.h"
#include "ParserKit.h"

// Checks the byte code format from three sides: the opcode tables, hand-written bytes that
// Disassemble turns into text, and instruction lists that fxAssembleCode turns into bytes. The
// assembler tests mostly read their result back through the same disassembler, so the earlier
// tests are the ground the later ones stand on. AssemblerTest links instruction records and branch
// targets into one list, in the order they are to be written, and Assemble takes that list and
// empties it for the next case. A branch may name its target before or after the target is linked.
TEST(OpcodeTable, VariantsAndOperandSizes) {
  // Entry 0 has no name because 0 is not an opcode; the disassembler reports such a byte as bad.
  EXPECT_STREQ(gxCodeNames[0], "");
  EXPECT_STREQ(gxCodeNames[SX_CODE_ADD], "add");
  EXPECT_STREQ(gxCodeNames[SX_CODE_YIELD], "yield");
  EXPECT_EQ(SX_CODE_YIELD, 186);
  EXPECT_STREQ(gxCodeNames[SX_CODE_NEW_LEXICAL], "new_lexical");
  struct EFFECT {
    int code;
    int stack;
  } effects[] = {{SX_CODE_UNDEFINED, 1},         {SX_CODE_DUB_AT, 2},         {SX_CODE_GET_PROPERTY, 0},
                 {SX_CODE_GET_LOCAL_2, 1},       {SX_CODE_PULL_CLOSURE_2, -1}, {SX_CODE_SET_PROPERTY_AT, -2},
                 {SX_CODE_NEW_PROPERTY, -3},     {SX_CODE_CLASS, -3},          {SX_CODE_CALL_TAIL, SX_STACK_CALL},
                 {SX_CODE_NEW, SX_STACK_NEW},    {SX_CODE_MODULE, SX_STACK_COUNT}, {SX_CODE_BRANCH_STATUS_4, 1},
                 {SX_CODE_BRANCH_ELSE, -1},      {SX_CODE_ADD, -1},            {SX_CODE_WITHOUT, 0},
                 {SX_CODE_CALL_APPLY_TAIL_2, SX_STACK_CALL}};
  // Fixed effects are plain differences, such as -1 for add, which takes two values and leaves
  // one. The SX_STACK_ entries stand for effects that depend on a count known only from the code
  // around the instruction.
  for (const EFFECT& e : effects) EXPECT_EQ(gxCodeInfos[e.code].stack, e.stack) << gxCodeNames[e.code];
  // Every "_2" or "_4" variant follows its base by one or two.
  int variants = 0;
  // Starts at 1 to pass over the nameless entry 0.
  for (int code = 1; code < SX_CODE_COUNT; code++) {
    std::string name = gxCodeNames[code];
    for (const char* suffix : {"_2", "_4"}) {
      // The length test keeps a two-letter name such as "at" out and makes sure that a base name
      // is left once the suffix is cut off.
      if (name.size() > 2 && name.compare(name.size() - 2, 2, suffix) == 0) {
        // With integer at n, integer_2 is at n + 1 and integer_4 at n + 2, so a wider form is
        // reached by adding to the base opcode. An opcode inserted between them would break that
        // sum.
        int distance = suffix[1] == '2' ? 1 : 2;
        EXPECT_EQ(std::string(gxCodeNames[code - distance]), name.substr(0, name.size() - 2)) << name;
        EXPECT_EQ(gxCodeInfos[code].family, gxCodeInfos[code - distance].family) << name;
        variants++;
      }
    }
  }
  // Fixes the number of suffixed names, since the loop above would also pass if it matched
  // nothing. Adding or removing a wide form means changing this number.
  EXPECT_EQ(variants, 38);
  // Sizes include the opcode byte: number is 1 + 8, function is 1 + 2 for the key + 1 for the
  // parameter count. For strings only the opcode and the length field are counted, so string_2 is
  // 3 however long its text is.
  struct CASE {
    int code;
    int size;
  } cases[] = {
      {SX_CODE_INTEGER, 2}, {SX_CODE_INTEGER_2, 3}, {SX_CODE_INTEGER_4, 5}, {SX_CODE_BRANCH_ELSE_4, 5},
      {SX_CODE_GET_LOCAL, 2}, {SX_CODE_GET_LOCAL_2, 3}, {SX_CODE_NUMBER, 9}, {SX_CODE_STRING_2, 3},
      {SX_CODE_GET_PROPERTY, 3}, {SX_CODE_FUNCTION, 4}, {SX_CODE_ARGUMENT, 2}, {SX_CODE_BEGIN_FUNCTION, 2},
      {SX_CODE_LINE, 3}, {SX_CODE_ADD, 1}, {SX_CODE_WITHOUT, 1}, {SX_CODE_GET_PROPERTY_AT, 1},
      {SX_CODE_CALL_APPLY, 2}, {SX_CODE_CALL_APPLY_TAIL_2, 3},
  };
  for (const CASE& c : cases) EXPECT_EQ(gxCodeInfos[c.code].size, c.size) << gxCodeNames[c.code];
}

namespace {

// Builds a string instruction by hand: the opcode, the length in units as width bytes with the low
// byte first, then two bytes per unit. For width 2 and 256 units the length bytes are 0x00 0x01
// and the whole code is 1 + 2 + 512 = 515 bytes.
std::vector<uint8_t> StringCode(uint8_t opcode, int width, int units) {
  std::vector<uint8_t> code = {opcode};
  for (int i = 0; i < width; i++) code.push_back(uint8_t(units >> (8 * i)));
  for (int i = 0; i < units; i++) {
    // Lowercase letters need no escape in the disassembly, so each unit prints as one character
    // and the caller can predict the length of the line.
    code.push_back('a' + i % 26);
    code.push_back(0);
  }
  return code;
}

}  // namespace

TEST_F(ScriptTest, DisassemblerReadsEveryOperandForm) {
  double half = 1.5;
  std::vector<uint8_t> number = {SX_CODE_NUMBER};
  // Appends the eight bytes of the double as they lie in memory, the form in which the
  // disassembler is expected to find the operand.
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
      {{SX_CODE_CALL_APPLY, 3, SX_CODE_CALL_APPLY_TAIL_2, 0x00, 0x01}, "call_apply 3\ncall_apply_tail_2 256\n"},
  };
  for (const CASE& c : cases) {
    DISASSEMBLY out = Disassemble(c.code, the);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.Text(), c.text);
  }
  // A string of 256 units takes the two-byte length.
  DISASSEMBLY wide = Disassemble(StringCode(SX_CODE_STRING_2, 2, 256), the);
  // Stops the test here if the count is wrong, because the next line reads lines[0].
  ASSERT_EQ(wide.lines.size(), 1u);
  // The fixed part is the name, a space and two quotes; the 256 letters add one character each.
  EXPECT_EQ(wide.lines[0].size(), std::string("string_2 \"\"").size() + 256);
}

TEST_F(ScriptTest, DisassemblerCountsTheStack) {
  struct CASE {
    std::vector<uint8_t> code;
    // The depth left after the last instruction, with 0 as the depth at the start.
    int32_t level;
    // Set once the depth falls below zero at any point, and it stays set even if later pushes
    // bring the depth back up.
    bool oops;
  } cases[] = {
      // f(1, 2): function, this, two arguments, count 2, call: one result.
      {{SX_CODE_GET_GLOBAL, 198, 0, SX_CODE_UNDEFINED, SX_CODE_INTEGER, 1, SX_CODE_INTEGER, 2, SX_CODE_INTEGER, 2,
        SX_CODE_CALL},
       1, false},
      // f.apply(t, arguments) making the list: t, its place, count 2, f, apply.
      {{SX_CODE_NULL, SX_CODE_UNDEFINED, SX_CODE_INTEGER, 2, SX_CODE_NULL, SX_CODE_NULL, SX_CODE_CALL_APPLY, 0},
       1, false},
      // new C(x): constructor, argument, count 1.
      {{SX_CODE_NULL, SX_CODE_TRUE, SX_CODE_INTEGER, 1, SX_CODE_NEW}, 1, false},
      // Three values and their count to one record.
      {{SX_CODE_NULL, SX_CODE_NULL, SX_CODE_NULL, SX_CODE_INTEGER, 3, SX_CODE_TRANSFER}, 1, false},
      {{SX_CODE_OBJECT, SX_CODE_DUB, SX_CODE_SYMBOL, 1, 0, SX_CODE_AT, SX_CODE_TRUE, SX_CODE_NEW_PROPERTY, 0}, 1, false},
      {{SX_CODE_OBJECT, SX_CODE_DUB_AT, SX_CODE_SET_PROPERTY_AT, SX_CODE_POP}, 0, false},
      {{SX_CODE_POP}, -1, true},
      {{SX_CODE_BEGIN_FUNCTION, 0, SX_CODE_UNDEFINED, SX_CODE_RESULT, SX_CODE_END}, 0, false},
      // The code of a script that throws "invalid script".
      {{SX_CODE_STRING, 1, 'x', 0, SX_CODE_INTEGER, 1, SX_CODE_GET_GLOBAL, 198, 0, SX_CODE_NEW, SX_CODE_THROW}, 0, false},
      // Going below zero on the way is caught even when the end is level.
      {{SX_CODE_POP, SX_CODE_NULL}, 0, true},
  };
  // In the first case five pushes (function, this, 1, 2 and the count) become one result. In the
  // throwing script the text, the count and the constructor make three, new leaves one, and throw
  // takes it, which gives 0.
  for (const CASE& c : cases) {
    DISASSEMBLY out = Disassemble(c.code, the);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.level, c.level) << out.Text();
    EXPECT_EQ(out.oops, c.oops) << out.Text();
  }
}

TEST_F(ScriptTest, DisassemblerRefusesBadCode) {
  struct CASE {
    // Offsets in the messages are those of the opcode, not of the missing operand byte: after a
    // one-byte pop, a cut-off number is reported at 1. The byte SX_CODE_COUNT, 199, is the first
    // one past the table. In the last case the length is 4294967295 units, whose size in bytes
    // does not fit 32 bits, and it still has to be seen as longer than the code.
    std::vector<uint8_t> code;
    const char* error;
    size_t lines;
  } cases[] = {
      {{0}, "bad opcode 0 at 0", 0},
      {{SX_CODE_END, SX_CODE_COUNT}, "bad opcode 199 at 1", 1},
      {{SX_CODE_INTEGER}, "truncated at 0", 0},
      {{SX_CODE_POP, SX_CODE_NUMBER, 0, 0}, "truncated at 1", 1},
      {{SX_CODE_STRING, 2, 'a', 0}, "truncated at 0", 0},
      {{SX_CODE_STRING_4, 0xFF, 0xFF, 0xFF, 0xFF}, "truncated at 0", 0},
  };
  for (const CASE& c : cases) {
    DISASSEMBLY out = Disassemble(c.code, the);
    EXPECT_EQ(out.error, c.error);
    // Instructions decoded before the bad one are kept; the bad one itself adds no line.
    EXPECT_EQ(out.lines.size(), c.lines);
  }
}

// Fixture that plays the part of the code generator: the helpers append records to the list
// between first and last, and Assemble turns the list into bytes and text. Records come from the
// parser's chunks, so nothing here frees them one by one.
class AssemblerTest : public ParserTest {
protected:
  sxByteCode* Add(int32_t opcode, int32_t integer = 0) {
    // Cleared memory matters: next must be null for the end of the list, and operands that a test
    // does not set must read as zero.
    sxByteCode* code = (sxByteCode*)fxNewParserChunkClear(&parser, sizeof(sxByteCode));
    code->id = opcode;
    code->integer = integer;
    Link(code);
    return code;
  }
  // Makes a target without linking it, so that a forward branch can refer to it before its place
  // is known.
  sxTargetCode* Target() { return (sxTargetCode*)fxNewParserChunkClear(&parser, sizeof(sxTargetCode)); }
  // The cast works because a target shares the leading list fields with sxByteCode. Link each
  // target just once: a second Place would overwrite its next and bend the list back on itself.
  void Place(sxTargetCode* target) { Link((sxByteCode*)target); }
  void Branch(int32_t opcode, sxTargetCode* target) { Add(opcode)->target = target; }
  void String(int32_t units) {
    sxUnit* text = (sxUnit*)fxNewParserChunk(&parser, (units + 1) * 2);
    for (int32_t i = 0; i < units; i++) text[i] = sxUnit('a' + i % 26);
    // The length goes into integer, the value from which the assembler picks the width of the
    // length field.
    sxByteCode* code = Add(SX_CODE_STRING, units);
    code->string = text;
  }
  // Pop has no operand and takes one byte, so the argument is an exact distance in bytes.
  void Fill(int bytes) {
    for (int i = 0; i < bytes; i++) Add(SX_CODE_POP);
  }
  void Link(sxByteCode* code) {
    if (last)
      last->next = code;
    else
      first = code;
    last = code;
  }
  // Assembles the list; the disassembly, or the error text.
  std::string Assemble() {
    sxScript* script = nullptr;
    // A refused list or failed allocation must come back as a null script; an exception leaving
    // fxAssembleCode fails the check.
    EXPECT_TRUE(Guarded([&] { script = fxAssembleCode(&parser, first); }));
    // Emptied before the early return as well, so that the next case starts a new list whatever
    // this one gave.
    first = last = nullptr;
    if (!script) return "null";
    // The lists passed here successfully have no host functions, so the script must carry no host
    // table.
    EXPECT_EQ(script->callback, nullptr);
    EXPECT_EQ(script->hostsBuffer, nullptr);
    EXPECT_EQ(script->hostsSize, 0);
    // Disassembled, and its size noted, before the script that owns the buffer is deleted. After a
    // failure size keeps its earlier value.
    DISASSEMBLY out = Disassemble(script->codeBuffer, size_t(script->codeSize), the);
    size = script->codeSize;
    fxDeleteScript(script);
    return out.error.empty() ? out.Text() : out.error;
  }
  // The line of the disassembly that starts with the name.
  static std::string Line(const std::string& text, const std::string& name) {
    // Finds the first place where the name occurs, as a prefix: "branch_if" also finds
    // "branch_if_2 -98". The callers compare the whole returned line, so the form that was chosen
    // shows in the result.
    size_t at = text.find(name);
    return at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
  }

  sxByteCode* first = nullptr;
  sxByteCode* last = nullptr;
  // Byte length of the last script that Assemble got.
  int32_t size = 0;
};

TEST_F(AssemblerTest, OperandsTakeTheSmallestForm) {
  // Each pair sits on both sides of a limit. Integers are signed, so one byte holds -128 to 127
  // and two bytes -32768 to 32767; local indexes and counts are unsigned, so one byte reaches 255
  // and two bytes 65535.
  struct CASE {
    int32_t opcode;
    int32_t value;
    const char* text;
    int32_t size;
  } cases[] = {
      {SX_CODE_INTEGER, 127, "integer 127", 2},         {SX_CODE_INTEGER, -128, "integer -128", 2},
      {SX_CODE_INTEGER, 128, "integer_2 128", 3},       {SX_CODE_INTEGER, -32768, "integer_2 -32768", 3},
      {SX_CODE_INTEGER, -32769, "integer_4 -32769", 5}, {SX_CODE_INTEGER, 32768, "integer_4 32768", 5},
      {SX_CODE_GET_LOCAL, 255, "get_local 255", 2},     {SX_CODE_GET_LOCAL, 256, "get_local_2 256", 3},
      {SX_CODE_UNWIND, 65535, "unwind_2 65535", 3},     {SX_CODE_ARGUMENT, 255, "argument 255", 2},
      {SX_CODE_BEGIN_FUNCTION, 10, "begin_function 10", 2}, {SX_CODE_LINE, 40000, "line 40000", 3},
      {SX_CODE_CALL_APPLY_TAIL, 255, "call_apply_tail 255", 2}, {SX_CODE_CALL_APPLY, 256, "call_apply_2 256", 3},
  };
  for (const CASE& c : cases) {
    Add(c.opcode, c.value);
    EXPECT_EQ(Assemble(), std::string(c.text) + "\n");
    EXPECT_EQ(size, c.size) << c.text;
  }
  // The size is the opcode, the length field and two bytes per unit: 255 units give 1 + 1 + 510,
  // while 256 need a two-byte length and give 1 + 2 + 512.
  struct STRING_CASE {
    int32_t units;
    const char* name;
    int32_t size;
  } strings[] = {{0, "string \"\"", 2}, {255, "string ", 2 + 510}, {256, "string_2 ", 3 + 512},
                 {65536, "string_4 ", 5 + 131072}};
  for (const STRING_CASE& c : strings) {
    String(c.units);
    std::string text = Assemble();
    // Compares only the start of the line; the space after the name tells "string " from "string_2
    // ".
    EXPECT_EQ(text.compare(0, strlen(c.name), c.name), 0) << c.units;
    EXPECT_EQ(size, c.size) << c.units;
  }
  sxByteCode* function = Add(SX_CODE_FUNCTION);
  function->symbol = SX_ID_LENGTH;
  function->count = 3;
  sxByteCode* key = Add(SX_CODE_GET_GLOBAL);
  key->symbol = 198;
  sxByteCode* number = Add(SX_CODE_NUMBER);
  // A value that binary floating point holds exactly, so the printed text is exact too.
  number->number = -0.25;
  EXPECT_EQ(Assemble(), "function length 3\nget_global SyntaxError\nnumber -0.25\n");
  EXPECT_EQ(size, 4 + 3 + 9);
}

TEST_F(AssemblerTest, BranchWidths) {
  // To the next instruction: offset 0.
  sxTargetCode* next = Target();
  // Offsets count from the end of the branch, and a target takes no bytes itself, so a branch to
  // the instruction right behind it has offset 0.
  Branch(SX_CODE_BRANCH, next);
  Place(next);
  Add(SX_CODE_END);
  EXPECT_EQ(Assemble(), "branch 0\nend\n");

  // Backward with d = -100 and no branch after it: the short form.
  sxTargetCode* back = Target();
  Place(back);
  // The branch starts at 95 and in its short form ends at 97, hence -97. Growing from 2 to 5 bytes
  // would add 3, which gives the -100 above and still fits in -128.
  Fill(95);
  Branch(SX_CODE_BRANCH_IF, back);
  EXPECT_EQ(Line(Assemble(), "branch_if"), "branch_if -97");

  // The same branch followed by 80 more: their possible growth takes it past
  // the short form.
  back = Target();
  Place(back);
  // Now 81 branches may each grow by 3 bytes: 97 + 243 = 340, beyond 128. The two-byte form ends
  // at 98, hence -98, although the short form would have reached.
  Fill(95);
  Branch(SX_CODE_BRANCH_IF, back);
  for (int i = 0; i < 80; i++) {
    sxTargetCode* after = Target();
    Branch(SX_CODE_BRANCH, after);
    Place(after);
  }
  EXPECT_EQ(Line(Assemble(), "branch_if"), "branch_if_2 -98");

  // d = -200: at least two bytes.
  back = Target();
  Place(back);
  // The two-byte form ends at 195 + 3 = 198.
  Fill(195);
  Branch(SX_CODE_BRANCH_ELSE, back);
  EXPECT_EQ(Line(Assemble(), "branch_else"), "branch_else_2 -198");

  // Forward over 120 bytes and 4 later branches: 120 + 15 > 127 counts the
  // slack, so the two-byte form, although 1-byte branches fit in the end.
  sxTargetCode* ahead = Target();
  Branch(SX_CODE_BRANCH_STATUS, ahead);
  // 112 pops and four branches of two bytes make the 120 bytes between the branch and its target.
  Fill(112);
  for (int i = 0; i < 4; i++) {
    sxTargetCode* after = Target();
    Branch(SX_CODE_BRANCH, after);
    Place(after);
  }
  Place(ahead);
  Add(SX_CODE_END);
  EXPECT_EQ(Line(Assemble(), "branch_status"), "branch_status_2 120");

  // Far: the four-byte form.
  ahead = Target();
  Branch(SX_CODE_CATCH, ahead);
  // 40000 is above 32767, the largest signed two-byte offset.
  Fill(40000);
  Place(ahead);
  EXPECT_EQ(Line(Assemble(), "catch"), "catch_4 40000");
}

TEST_F(AssemblerTest, EveryBranchLandsOnAnInstruction) {
  // Branches in both directions over varying distances: the written offset
  // always reaches the target's instruction.
  std::vector<sxTargetCode*> targets;
  // All targets exist before any code is added, so a branch can go to a block that is placed
  // later.
  for (int i = 0; i < 40; i++) targets.push_back(Target());
  // A fixed seed gives the same layout on every run, so a failure can be repeated.
  uint32_t seed = 12345;
  // Unsigned arithmetic wraps by definition; dividing by 65536 drops the low bits, which vary
  // least in this kind of generator.
  auto random = [&seed](uint32_t n) { return (seed = seed * 1103515245 + 12345) / 65536 % n; };
  std::vector<int> placedAt(40, -1);
  int instructions = 0;
  for (int i = 0; i < 40; i++) {
    Place(targets[i]);
    Add(SX_CODE_INTEGER, int32_t(i));  // marks the target
    instructions++;
    Fill(int(random(60)));
    Branch(SX_CODE_BRANCH, targets[random(40)]);
  }
  sxByteCode* list = first;
  sxScript* script = nullptr;
  ASSERT_TRUE(Guarded([&] { script = fxAssembleCode(&parser, list); }));
  first = last = nullptr;
  ASSERT_NE(script, nullptr);
  // Walk the bytes: record where each marker starts; check each branch.
  std::map<int32_t, int32_t> markerAt;  // offset -> marker
  std::vector<std::pair<int32_t, int32_t>> branches;  // end offset, offset
  int32_t at = 0;
  // Stepping by the table size is enough because the list holds only integers, pops and branches.
  // A string would need the length of its text added.
  while (at < script->codeSize) {
    uint8_t opcode = script->codeBuffer[at];
    const sxCodeInfo& info = gxCodeInfos[opcode];
    if (info.family == SX_OPERAND_INTEGER) markerAt[at] = int32_t(int8_t(script->codeBuffer[at + 1]));
    if (info.family == SX_OPERAND_BRANCH) {
      // Reads the one, two or four bytes behind the opcode as a signed number.
      int64_t offset = disassembler::Signed(script->codeBuffer + at + 1, info.size - 1);
      // Keeps the end of the branch, the point from which its offset counts.
      branches.push_back({at + info.size, int32_t(offset)});
    }
    at += info.size;
  }
  // A walk that misjudged a width would as a rule step past the end instead of stopping exactly on
  // it.
  EXPECT_EQ(at, script->codeSize);
  EXPECT_EQ(markerAt.size(), 40u);
  // A landing inside an instruction or on a pop has no entry in the map and gives 0.
  for (auto [end, offset] : branches) EXPECT_EQ(markerAt.count(end + offset), 1u) << end << " " << offset;
  fxDeleteScript(script);
}

TEST_F(AssemblerTest, OperandsBeyondTheirWidestFormFail) {
  // Each value lies just outside what the widest form can hold, or well past it: locals stop at
  // 65535, and a negative count does not fit an unsigned operand. Argument and function have a
  // single one-byte form, so 256 is already too much.
  struct CASE {
    int32_t opcode;
    int32_t value;
    int32_t count;
    const char* message;
  } cases[] = {
      {SX_CODE_GET_LOCAL, 65536, 0, "too many variables (line 1) "},
      {SX_CODE_UNWIND, -1, 0, "too many variables (line 1) "},
      {SX_CODE_ARGUMENT, 256, 0, "too many parameters (line 1) "},
      {SX_CODE_ARGUMENTS_STRICT, 300, 0, "too many parameters (line 1) "},
      {SX_CODE_FUNCTION, 0, 256, "too many parameters (line 1) "},
  };
  parser.line = 1;
  for (const CASE& c : cases) {
    // Diagnostics and the error mark are cleared for each case, so that the checks below see only
    // what this case caused.
    host.diagnostics.clear();
    parser.error = 0;
    // Puts a valid instruction first, to show that a failure further on yields no partial script.
    Add(SX_CODE_UNDEFINED);
    Add(c.opcode, c.value)->count = c.count;
    EXPECT_EQ(Assemble(), "null");
    ASSERT_EQ(host.diagnostics.size(), 1u);
    EXPECT_EQ(host.diagnostics[0].text, c.message);
    EXPECT_NE(parser.error, 0);
  }
  // Deleting a null script must be harmless, since a failed assembly leaves callers with one.
  fxDeleteScript(nullptr);
}

TEST_F(AssemblerTest, MemoryFailuresGiveNull) {
  for (long failing = 1; failing <= 2; failing++) {
    // Added before the failure is armed, so that the record's own allocation is not the one that
    // fails.
    Add(SX_CODE_UNDEFINED);
    fxFailAllocationAfter(failing);
    EXPECT_EQ(Assemble(), "null") << failing;
    fxFailAllocationAfter(0);
  }
}

TEST_F(AssemblerTest, HostTableListsHostFunctionsInOrder) {
  // Two host functions: one named with two parameters and a non-ASCII
  // native name, one without name or parameter list.
  sxUnit* native = fxNewParserString(&parser, u"fx_\u00E9\U0001F600", 6);
  sxHostNode* named = nullptr;
  sxHostNode* bare = nullptr;
  ASSERT_TRUE(Guarded([&] {
    fxPushSymbol(&parser, SX_ID_LENGTH);
    fxPushNULL(&parser);
    fxPushStringNode(&parser, 6, native, 1);
    // Gathers the three nodes pushed before it, name, parameters and native name, into one host
    // node. The second node gets null for both name and parameters.
    fxPushNodeStruct(&parser, 3, SX_TOKEN_HOST, 1);
    named = (sxHostNode*)fxPopNode(&parser);
    fxPushNULL(&parser);
    fxPushNULL(&parser);
    fxPushStringNode(&parser, 6, native, 1);
    fxPushNodeStruct(&parser, 3, SX_TOKEN_HOST, 1);
    bare = (sxHostNode*)fxPopNode(&parser);
  }));
  named->paramsCount = 2;
  // -1 stands for a missing parameter list and is written as the byte 0xFF.
  bare->paramsCount = -1;
  // Chains the nodes by hand; the table must follow this order, since the host instruction refers
  // to its function by index.
  named->nextHost = (sxNode*)bare;
  parser.firstHost = (sxNode*)named;
  parser.lastHost = (sxNode*)bare;
  parser.hostCount = 2;
  Add(SX_CODE_HOST, 1);
  sxByteCode* list = first;
  sxScript* script = nullptr;
  ASSERT_TRUE(Guarded([&] { script = fxAssembleCode(&parser, list); }));
  first = last = nullptr;
  ASSERT_NE(script, nullptr);
  std::vector<uint8_t> name = {'f', 'x', '_', 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80};
  // The table opens with the number of functions in two bytes, low byte first. Each entry is then
  // a parameter count byte, a two-byte key and the native name in UTF-8 closed by 0. A function
  // without a name has key 0.
  std::vector<uint8_t> expected = {2, 0, 2, 0xE6, 0x02};
  expected.insert(expected.end(), name.begin(), name.end());
  expected.push_back(0);
  expected.insert(expected.end(), {0xFF, 0, 0});
  expected.insert(expected.end(), name.begin(), name.end());
  expected.push_back(0);
  EXPECT_EQ(std::vector<uint8_t>(script->hostsBuffer, script->hostsBuffer + script->hostsSize), expected);
  EXPECT_EQ(Disassemble(script->codeBuffer, size_t(script->codeSize)).Text(), "host 1\n");
  fxDeleteScript(script);

  // A parameter count that would read as "no parameter list" is refused.
  named->paramsCount = 255;
  Add(SX_CODE_HOST, 0);
  EXPECT_EQ(Assemble(), "null");
  EXPECT_EQ(host.diagnostics.back().text, "too many parameters (line 1) ");
  parser.firstHost = parser.lastHost = nullptr;
  parser.hostCount = 0;
}
