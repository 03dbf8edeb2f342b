// A test-only assembler over the compiler's: byte code written instruction
// by instruction, with branch targets and inline function bodies, run as a
// script on a machine inside a host frame.
#pragma once
#include <string>
#include <vector>

#include "ByteCode.h"
#include "ObjectKit.h"

class CodeTest : public ObjectTest {
protected:
  void SetUp() override {
    ObjectTest::SetUp();
    ASSERT_TRUE(Guarded([&] { fxInitializeParser(&parser, the); }));
  }
  void TearDown() override {
    fxTerminateParser(&parser);
    ObjectTest::TearDown();
  }

  sxByteCode* Op(int32_t opcode, int32_t integer = 0) {
    sxByteCode* code = (sxByteCode*)fxNewParserChunkClear(&parser, sizeof(sxByteCode));
    code->id = opcode;
    code->integer = integer;
    if (last)
      last->next = code;
    else
      first = code;
    last = code;
    return code;
  }
  void Int(int32_t value) { Op(SX_CODE_INTEGER, value); }
  void Num(double value) { Op(SX_CODE_NUMBER)->number = value; }
  void Str(const std::u16string& text) {
    sxUnit* units = (sxUnit*)fxNewParserChunk(&parser, int32_t(text.size() + 1) * 2);
    for (size_t i = 0; i < text.size(); i++) units[i] = text[i];
    sxByteCode* code = Op(SX_CODE_STRING, int32_t(text.size()));
    code->string = units;
  }
  using ObjectTest::Key;
  void Key(int32_t opcode, uint16_t ID) { Op(opcode)->symbol = ID; }
  sxTargetCode* Label() { return (sxTargetCode*)fxNewParserChunkClear(&parser, sizeof(sxTargetCode)); }
  void Place(sxTargetCode* target) {
    sxByteCode* code = (sxByteCode*)target;
    if (last)
      last->next = code;
    else
      first = code;
    last = code;
  }
  void Branch(int32_t opcode, sxTargetCode* target) { Op(opcode)->target = target; }

  // A function whose body the caller writes between Function and EndFunction.
  sxTargetCode* Function(int32_t opcode, uint16_t ID, int32_t count, uint8_t flags = 0) {
    sxByteCode* code = Op(opcode);
    code->symbol = ID;
    code->count = count;
    sxTargetCode* end = Label();
    Branch(SX_CODE_BYTECODE, end);
    Op(SX_CODE_BEGIN_FUNCTION, flags);
    return end;
  }
  void EndFunction(sxTargetCode* end) { Place(end); }

  // Defines a global named ID holding the function being written.
  sxTargetCode* GlobalFunction(uint16_t ID, int32_t count, uint8_t flags = 0) {
    Key(SX_CODE_NEW_GLOBAL, ID);
    Key(SX_CODE_SET_GLOBAL, ID);
    return Function(SX_CODE_FUNCTION, ID, count, flags);
  }
  void EndGlobalFunction(sxTargetCode* end, uint16_t ID) {
    EndFunction(end);
    Key(SX_CODE_SET_PROPERTY, ID);
    Op(SX_CODE_POP);
  }

  // Calls the function on the stack with the count already pushed below
  // this: the caller pushes arguments, count, this, function.
  void Call() { Op(SX_CODE_CALL); }

  // Assembles what was written and runs it as a script; the completion
  // value goes to out. False when the run threw.
  bool Run(sxSlot* out = nullptr) {
    sxScript* script = nullptr;
    EXPECT_TRUE(Guarded([&] { script = fxAssembleCode(&parser, first); }));
    first = last = nullptr;
    if (!script) return false;
    bool ok = Guarded([&] {
      fxRunScript(the, script);
      if (out) *out = *the->stack;
      fxPop(the);
    });
    fxDeleteScript(script);
    return ok;
  }

  // Begins a script whose completion is what the code leaves in F[1].
  void Begin(uint8_t flags = 0) { Op(SX_CODE_BEGIN_FUNCTION, flags); }
  // Ends it, the value on top as the completion.
  void Finish() {
    Op(SX_CODE_RESULT);
    Op(SX_CODE_END);
  }

  sxParser parser{};
  sxByteCode* first = nullptr;
  sxByteCode* last = nullptr;
};
