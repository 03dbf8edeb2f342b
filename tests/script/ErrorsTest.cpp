// Throwing through jump records, the Error objects and diagnostics texts it
// makes, and the host entry points that never let a jump escape.
#include "ScriptKit.h"

namespace {

void ThrowsRange(sxMachine* the) { fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "bad %s %d", "value", 7); }
void ReturnsSeven(sxMachine* the) { fxInteger(the, the->frame + SX_FRAME_RESULT, 7); }
void AddsArguments(sxMachine* the) {
  int32_t sum = 0;
  for (int32_t i = 0; i < fxArgCount(the); i++) sum += fxToInteger(the, fxArg(the, i));
  fxInteger(the, the->frame + SX_FRAME_RESULT, sum);
}

// Calls itself through fxCallFunction until the depth runs out, then throws:
// the stack text then has one frame per nested call.
int gDepth;
sxSlot* gRecursive;
void Recurses(sxMachine* the) {
  if (--gDepth > 0) {
    sxSlot result;
    if (!fxCallFunction(the, gRecursive, nullptr, 0, nullptr, &result)) fxJump(the);
    return;
  }
  fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "deep");
}

}  // namespace

TEST_F(ScriptTest, CodesOutsideTheTableMakePlainErrorsReportedAsNine) {
  struct CASE {
    int32_t code;
    int prototype;
    int shown;
  } cases[] = {{0, SX_ERROR_PROTOTYPE_CELL, 9},         {12, SX_ERROR_PROTOTYPE_CELL, 9},
               {1, SX_ERROR_PROTOTYPE_CELL, 1},         {3, SX_SYNTAX_ERROR_PROTOTYPE_CELL, 3},
               {4, SX_REFERENCE_ERROR_PROTOTYPE_CELL, 4}, {5, SX_TYPE_ERROR_PROTOTYPE_CELL, 5},
               {6, SX_RANGE_ERROR_PROTOTYPE_CELL, 6},   {8, SX_URI_ERROR_PROTOTYPE_CELL, 8}};
  for (const CASE& c : cases) {
    host.diagnostics.clear();
    EXPECT_FALSE(Guarded([&] { fxThrowMessage(the, nullptr, 0, c.code, "failed %d", 3); }));
    EXPECT_EQ(ExceptionPrototype(), CellInstance(c.prototype)) << c.code;
    EXPECT_EQ(ExceptionMessage(), "failed 3");
    ASSERT_EQ(host.diagnostics.size(), 1u);
    EXPECT_EQ(host.diagnostics[0].level, SX_DIAGNOSTIC_UNCAUGHT);
    EXPECT_EQ(host.diagnostics[0].text, " Error " + std::to_string(c.shown) + ": failed 3");
  }
  // message and stack are not enumerable properties of the error.
  sxSlot* error = fxCell(the, SX_EXCEPTION_CELL)->value.reference;
  EXPECT_EQ(fxOwnProperty(error, SX_ID_MESSAGE)->flag, SX_DONT_ENUM_FLAG);
  EXPECT_EQ(fxOwnProperty(error, SX_ID_STACK)->flag, SX_DONT_ENUM_FLAG);
}

TEST_F(ScriptTest, ThrowIDFormatsTheKeyNameAndNothingForUnknownIDs) {
  EXPECT_FALSE(Guarded([&] { fxThrowID(the, SX_ERROR_TYPE, "%s: not writable", SX_ID_LENGTH); }));
  EXPECT_EQ(ExceptionMessage(), "length: not writable");
  EXPECT_FALSE(Guarded([&] { fxThrowID(the, SX_ERROR_TYPE, "[%s]", 60000); }));
  EXPECT_EQ(ExceptionMessage(), "[]");
  uint16_t id = 0;
  ASSERT_TRUE(Guarded([&] { id = fxID(the, u"caf\u00E9"); }));
  EXPECT_FALSE(Guarded([&] { fxThrowID(the, SX_ERROR_TYPE, "%s", id); }));
  EXPECT_EQ(ExceptionMessage(), "caf\xC3\xA9");  // UTF-8 bytes, one unit each
  EXPECT_FALSE(Guarded([&] { fxThrow(the, nullptr, 0); }));
  EXPECT_EQ(ExceptionMessage(), "fxThrow");
}

TEST_F(ScriptTest, CallFunctionRunsHostFunctionsAndCatchesTheirThrows) {
  sxSlot *seven = nullptr, *thrower = nullptr, *adder = nullptr;
  ASSERT_TRUE(Guarded([&] {
    seven = fxKeepObject(the, fxNewHostFunction(the, ReturnsSeven, 0, 0));
    thrower = fxKeepObject(the, fxNewHostFunction(the, ThrowsRange, 0, fxID(the, u"thrower")));
    adder = fxKeepObject(the, fxNewHostFunction(the, AddsArguments, 0, 0));
    the->stack += 3;
  }));
  sxSlot* stack = the->stack;
  sxSlot result{};
  EXPECT_EQ(fxCallFunction(the, seven, nullptr, 0, nullptr, &result), 1);
  EXPECT_EQ(result.kind, SX_INTEGER_KIND);
  EXPECT_EQ(result.value.integer, 7);
  sxSlot args[3];
  for (int i = 0; i < 3; i++) fxInteger(the, &args[i], (i + 1) * 10);
  EXPECT_EQ(fxCallFunction(the, adder, nullptr, 3, args, &result), 1);
  EXPECT_EQ(result.value.integer, 60);

  EXPECT_EQ(fxCallFunction(the, thrower, nullptr, 0, nullptr, &result), 0);
  EXPECT_EQ(ExceptionMessage(), "bad value 7");
  EXPECT_EQ(ExceptionPrototype(), CellInstance(SX_RANGE_ERROR_PROTOTYPE_CELL));
  sxSlot* error = fxCell(the, SX_EXCEPTION_CELL)->value.reference;
  EXPECT_EQ(Text(fxOwnProperty(error, SX_ID_STACK)), u"[thrower] [(host)] ");
  EXPECT_EQ(host.diagnostics.back().text, "[thrower] [(host)]  Error 6: bad value 7");

  // Not a function: a type error, and the next call works.
  EXPECT_EQ(fxCallFunction(the, CellInstance(SX_OBJECT_PROTOTYPE_CELL), nullptr, 0, nullptr, &result), 0);
  EXPECT_EQ(ExceptionPrototype(), CellInstance(SX_TYPE_ERROR_PROTOTYPE_CELL));
  EXPECT_EQ(fxCallFunction(the, nullptr, nullptr, 0, nullptr, &result), 0);
  EXPECT_EQ(fxCallFunction(the, seven, nullptr, 0, nullptr, &result), 1);
  EXPECT_EQ(result.value.integer, 7);
  EXPECT_EQ(the->stack, stack);
  EXPECT_EQ(the->frame, nullptr);
  EXPECT_EQ(the->firstJump, nullptr);
}

TEST_F(ScriptTest, NestedEntriesReportAtLevelOne) {
  ASSERT_TRUE(Guarded([&] {
    gRecursive = fxKeepObject(the, fxNewHostFunction(the, Recurses, 0, fxID(the, u"recurses")));
    fxPop(the);
  }));
  gDepth = 2;
  EXPECT_EQ(fxCallFunction(the, gRecursive, nullptr, 0, nullptr, nullptr), 0);
  ASSERT_FALSE(host.diagnostics.empty());
  EXPECT_EQ(host.diagnostics.back().level, SX_DIAGNOSTIC_NESTED);
  EXPECT_EQ(ExceptionMessage(), "deep");
}

TEST_F(ScriptTest, DeepStackTextStaysWithinItsBufferAndDropsWholeFrames) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  fxDeleteMachine(the);
  the = fxCreateMachine(1 << 20, 1 << 20, 65536, 16384, 49152, 2048, &host);
  ASSERT_NE(the, nullptr);
  host.Install(the);
  ASSERT_TRUE(Guarded([&] {
    gRecursive = fxKeepObject(the, fxNewHostFunction(the, Recurses, 0, fxID(the, u"recurses")));
    fxPop(the);
  }));
  gDepth = 600;
  EXPECT_EQ(fxCallFunction(the, gRecursive, nullptr, 0, nullptr, nullptr), 0);
  sxSlot* error = fxCell(the, SX_EXCEPTION_CELL)->value.reference;
  std::u16string stack = Text(fxOwnProperty(error, SX_ID_STACK));
  // Frames alternate between the function and the host frame of each
  // nested call; the text holds as many whole frames as fit in 511 units.
  std::u16string expected;
  for (int i = 0;; i++) {
    std::u16string frame = i % 2 ? u"[(host)] " : u"[recurses] ";
    if (expected.size() + frame.size() > 511) break;
    expected += frame;
  }
  EXPECT_EQ(stack, expected);
  EXPECT_LE(host.diagnostics.back().text.size(), 1023u);
}

TEST_F(ScriptTest, HostFramesNestAndEndHostWithoutAFrameDoesNothing) {
  sxSlot* stack = the->stack;
  fxEndHost(the);
  EXPECT_EQ(the->stack, stack);
  fxBeginHost(the);
  sxSlot* frame = the->frame;
  EXPECT_EQ(frame[SX_FRAME_COUNT].value.integer, 0);
  EXPECT_EQ(frame[SX_FRAME_THIS].value.reference, the->global);
  EXPECT_EQ(the->scope, frame - 1);
  fxBeginHost(the);
  fxPush(the);
  fxEndHost(the);
  EXPECT_EQ(the->frame, frame);
  fxEndHost(the);
  EXPECT_EQ(the->stack, stack);
  EXPECT_EQ(the->frame, nullptr);
  EXPECT_EQ(the->scope, nullptr);
}

// With the compiler in, scripts run; a module entry (no loader yet) and a
// throwing script fail; every entry leaves the stack as it found it.
TEST_F(ScriptTest, ScriptEntriesRunAndLeaveTheStackAsItWas) {
  sxSlot* stack = the->stack;
  sxSlot out{};
  EXPECT_EQ(fxExecuteScript(the, u"1+1", 3, 0, &out), 1);
  EXPECT_EQ(out.kind, SX_INTEGER_KIND);
  EXPECT_EQ(out.value.integer, 2);
  EXPECT_EQ(fxExecuteScript(the, u"throw 1", 7, 0, &out), 0);
  EXPECT_EQ(fxExecuteScript(the, u"export default 1", 16, SX_SCRIPT_MODULE, &out), 0);
  EXPECT_NE(fxCompileFunction(the, u"(function(){})", 14), nullptr);
  EXPECT_EQ(fxCompileFunction(the, u"1 +", 3), nullptr);
  EXPECT_EQ(the->stack, stack);
  EXPECT_EQ(the->firstJump, nullptr);
}

// A script compiled with a path leaves the path and line of the code that
// threw: a catch clause's own after a callee threw (in this file or in
// another), a suspended body's own once it runs again, and the caller's once
// a call has come back, a tail call's too.
TEST_F(ScriptTest, AnUncaughtThrowLeavesThePlaceOfTheCodeThatThrew) {
  auto run = [&](std::u16string source, const char16_t* path) {
    return fxExecuteScript(the, source.data(), int32_t(source.size()), 0, nullptr, path);
  };
  auto place = [&]() {
    const sxUnit* path = the->codePath ? fxName(the, the->codePath) : nullptr;
    return (path ? Narrow(reinterpret_cast<const char16_t*>(path)) : "") + ":" + std::to_string(the->codeLine);
  };
  ASSERT_EQ(run(u"function other() {\n\n  throw 1;\n}", u"other.js"), 1);
  const struct {
    const char16_t* source;
    int line;
  } cases[] = {
      {u"var a;\n\nnull.x;", 3},
      // A callee threw, the catch clause on the same line throws.
      {u"function t() {\n  throw 1;\n}\ntry { t(); } catch (e) { null.x; }", 4},
      {u"try { other(); } catch (e) { null.x; }", 1},
      // The catch clause on the try block's last line, a line below its first.
      {u"function t() { throw 1; }\ntry { t();\n  t(); } catch (e) { null.x; }", 3},
      {u"function t() { throw 1; }\ntry {\n  t();\n} finally { null.x; }", 4},
      // Resumed after a yield on the line that then throws.
      {u"function* g() {\n  yield 1; null.x;\n}\nvar it = g();\nit.next();\nit.next();", 2},
      // A strict tail call returns to the place of the call it replaced.
      {u"'use strict';\nfunction g() { return 1; }\nfunction f() {\n  return g(); }\nf(); null.z;", 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.source, u"t.js"), 0) << Narrow(c.source);
    EXPECT_EQ(place(), "t.js:" + std::to_string(c.line)) << Narrow(c.source);
  }
  // The other file's own line when its code throws uncaught.
  EXPECT_EQ(run(u"\nother();", u"t.js"), 0);
  EXPECT_EQ(place(), "other.js:3");
}

TEST_F(ScriptTest, ResolveAccessorCallsTheFunctionWithTheValue) {
  sxSlot* adder = nullptr;
  sxSlot* result = nullptr;
  ASSERT_TRUE(Guarded([&] {
    adder = fxKeepObject(the, fxNewHostFunction(the, AddsArguments, 1, 0));
    fxPop(the);
    sxSlot value{};
    fxInteger(the, &value, 5);
    result = fxResolveAccessor(the, nullptr, adder, &value);
    EXPECT_EQ(result->value.integer, 5);
    result = fxResolveAccessor(the, nullptr, CellInstance(SX_OBJECT_PROTOTYPE_CELL), &value);
    EXPECT_EQ(result->kind, SX_UNDEFINED_KIND);
  }));
  EXPECT_EQ(result, fxCell(the, SX_RESULT_CELL));
}

TEST(ScriptErrorsDeath, AThrowWithNoJumpRecordStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        sxMachine* the = NewTestMachine(nullptr);
        fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "nowhere to land");
      },
      "no jump record");
}
