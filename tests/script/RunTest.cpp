// The interpreter over hand-written byte code: operators, variables and
// closures, calls and their shortcut, construction, properties with their
// getters and setters, catch records, the run limits on a test clock, and
// the stack and nesting limits.
#include <cmath>

#include "CodeKit.h"

namespace {

// One operand literal for the byte code. The kind decides which of number and text is read, so an
// 's' row passes 0 as a placeholder number. Integers and booleans travel as a double, which holds
// each int32 exactly. A default VALUE is undefined.
struct VALUE {
  VALUE(char k = 'u', double n = 0, const char16_t* t = nullptr) : kind(k), number(n), text(t) {}
  char kind;  // i integer, n number, s string, u undefined, z null, b boolean
  double number;
  const char16_t* text;
};

// State of the fake clock, shared by the two callbacks below and reset by UseTestClock. Time moves
// with reads and not with the wall clock, so a run that checks its limits ends after the same
// number of checks on a fast or a slow host.
time_t gBase;
long gReads;
// Divisor in TestClock, so it must be set to a nonzero value before the clock is installed.
long gReadsPerSecond;
int gInterleaves;
// Counts the read first and then divides, rounding down. With two reads per second the reads
// return gBase + 0, + 1, + 1, + 2, + 2 and so on.
time_t TestClock(sxMachine*) { return gBase + time_t(++gReads / gReadsPerSecond); }
// Replaces the machine's interleave hook. It sets the next due time itself, one second after its
// own clock reading. That reading goes through TestClock, so each run of the hook also moves time
// forward by one read.
void CountInterleave(sxMachine* the) {
  gInterleaves++;
  the->interleaveTime = TestClock(the) + 1;
}

void ThrowsFromHost(sxMachine* the) { fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "host failure"); }
int gShortcutRan;
// Counts its runs. The call shortcut must bypass this body, so there the count has to stay at
// zero; elsewhere it merely serves as some function to install as a getter.
void ShortcutTarget(sxMachine* the) { gShortcutRan++; }

// Calls the global g with no arguments: a nested activation per call.
uint16_t gCallee;
// High-water mark of runDepth, written by CallsBack; reset it before a run that is to be measured.
int32_t gDeepest;
// Notes the depth first, then builds a call frame by hand in the order the byte code uses:
// argument count, this, function, followed by two more slots that fxRunCode needs. The one pop
// afterwards drops what the call leaves. If the nested run throws, control leaves from fxRunCode
// and the pop is not reached.
void CallsBack(sxMachine* the) {
  if (the->runDepth > gDeepest) gDeepest = the->runDepth;
  fxInteger(the, fxPush(the), 0);
  fxPush(the);
  sxSlot* g = fxGetGlobalProperty(the, the->global, gCallee);
  fxPushSlot(the, g);
  fxPush(the);
  fxPush(the);
  fxRunCode(the);
  fxPop(the);
}

}  // namespace

// Fixture for programs assembled opcode by opcode. A test calls Begin, emits code, calls Finish
// and then Run, which hands back the value the program left. After a failed Run the thrown value
// is read through ExceptionMessage and ExceptionPrototype.
class RunTest : public CodeTest {
protected:
  // Emits the opcode that pushes one literal. An 'i' is narrowed to int32, so its number must be
  // whole and in range; an 'n' stays a number even when whole, which lets a row compare integer 1
  // with number 1.0.
  void Push(const VALUE& v) {
    switch (v.kind) {
      case 'i':
        Op(SX_CODE_INTEGER, int32_t(v.number));
        break;
      case 'n':
        Num(v.number);
        break;
      case 's':
        Str(v.text);
        break;
      case 'z':
        Op(SX_CODE_NULL);
        break;
      case 'b':
        Op(v.number ? SX_CODE_TRUE : SX_CODE_FALSE);
        break;
      default:
        Op(SX_CODE_UNDEFINED);
    }
  }
  // Runs one operator on two values (or one, when b is null).
  sxSlot Operate(int32_t opcode, const VALUE& a, const VALUE* b) {
    // The left operand is pushed first, so for SUBTRACT the program computes a - b.
    Begin();
    Push(a);
    if (b) Push(*b);
    Op(opcode);
    Finish();
    sxSlot out{};
    // This has to be EXPECT, since an ASSERT returns without a value and cannot be used in a
    // function that returns a slot. On failure the caller goes on with the zeroed slot.
    EXPECT_TRUE(Run(&out)) << gxCodeNames[opcode] << ": " << ExceptionMessage();
    return out;
  }
  // Installs the fake clock and the hook, with the hook due one second in and the deadline four
  // seconds in. The counters are reset before the limits are set, so a test may call this again
  // for each of its cases.
  void UseTestClock(long readsPerSecond) {
    gBase = 1000000;
    gReads = 0;
    gReadsPerSecond = readsPerSecond;
    gInterleaves = 0;
    the->readClock = TestClock;
    the->interleaveEvents = CountInterleave;
    the->deadline = gBase + 4;
    the->interleaveTime = gBase + 1;
  }
};

// Each row checks the printed text and the slot kind, because an integer 2 and a number 2 print
// alike. For example 2147483647 + 1 is 2147483648, one more than an int32 holds, so the result has
// to become a number.
TEST_F(RunTest, OperatorsKeepIntegersOnlyWhileTheyFit) {
  // Some rows worked out: -4 % 2 takes the sign of the dividend and gives -0, which no integer can
  // hold; 1 << 33 uses the count 33 & 31 = 1 and gives 2; -1 >>> 0 is 4294967295; ~(2^32 + 5)
  // wraps to ~5 = -6. 1 ** NaN must be NaN, although the C function pow returns 1 for it.
  struct CASE {
    int32_t opcode;
    VALUE a, b;
    // When set, b is not pushed and its value is ignored.
    bool unary;
    const char* expected;
    int8_t kind;
    bool negativeZero;
  } cases[] = {
      {SX_CODE_ADD, {'i', 2147483647}, {'i', 1}, false, "2.14748e+09", SX_NUMBER_KIND, false},
      {SX_CODE_SUBTRACT, {'n', -2147483648.0}, {'i', 1}, false, "-2.14748e+09", SX_NUMBER_KIND, false},
      {SX_CODE_MINUS, {'n', -2147483648.0}, {}, true, "2.14748e+09", SX_NUMBER_KIND, false},
      {SX_CODE_MINUS, {'i', 0}, {}, true, "-0", SX_NUMBER_KIND, true},
      {SX_CODE_INCREMENT, {'i', 2147483647}, {}, true, "2.14748e+09", SX_NUMBER_KIND, false},
      {SX_CODE_MULTIPLY, {'i', 0}, {'i', -1}, false, "-0", SX_NUMBER_KIND, true},
      {SX_CODE_MODULO, {'n', -2147483648.0}, {'i', -1}, false, "-0", SX_NUMBER_KIND, true},
      {SX_CODE_MODULO, {'i', -4}, {'i', 2}, false, "-0", SX_NUMBER_KIND, true},
      {SX_CODE_MODULO, {'i', -7}, {'i', 2}, false, "-1", SX_INTEGER_KIND, false},
      {SX_CODE_MODULO, {'i', 4}, {'i', -2}, false, "0", SX_INTEGER_KIND, false},
      {SX_CODE_MODULO, {'n', 5.5}, {'i', 2}, false, "1.5", SX_NUMBER_KIND, false},
      {SX_CODE_MORE, {'s', 0, u"\u0100"}, {'s', 0, u"\u00FF"}, false, "true", SX_BOOLEAN_KIND, false},
      {SX_CODE_LESS, {'s', 0, u"ab"}, {'s', 0, u"abc"}, false, "true", SX_BOOLEAN_KIND, false},
      {SX_CODE_LESS_EQUAL, {'n', NAN}, {'i', 1}, false, "false", SX_BOOLEAN_KIND, false},
      {SX_CODE_MORE_EQUAL, {'i', 2}, {'s', 0, u"2"}, false, "true", SX_BOOLEAN_KIND, false},
      {SX_CODE_EQUAL, {'z'}, {'u'}, false, "true", SX_BOOLEAN_KIND, false},
      {SX_CODE_STRICT_EQUAL, {'z'}, {'u'}, false, "false", SX_BOOLEAN_KIND, false},
      {SX_CODE_EQUAL, {'s', 0, u"1"}, {'i', 1}, false, "true", SX_BOOLEAN_KIND, false},
      {SX_CODE_EQUAL, {'b', 1}, {'s', 0, u"1"}, false, "true", SX_BOOLEAN_KIND, false},
      {SX_CODE_NOT_EQUAL, {'n', NAN}, {'n', NAN}, false, "true", SX_BOOLEAN_KIND, false},
      {SX_CODE_STRICT_EQUAL, {'i', 1}, {'n', 1.0}, false, "true", SX_BOOLEAN_KIND, false},
      {SX_CODE_ADD, {'s', 0, u"a"}, {'i', 1}, false, "a1", SX_STRING_KIND, false},
      {SX_CODE_ADD, {'b', 1}, {'i', 1}, false, "2", SX_NUMBER_KIND, false},
      {SX_CODE_UNSIGNED_RIGHT_SHIFT, {'i', -1}, {'i', 0}, false, "4.29497e+09", SX_NUMBER_KIND, false},
      {SX_CODE_LEFT_SHIFT, {'i', 1}, {'i', 33}, false, "2", SX_INTEGER_KIND, false},
      {SX_CODE_SIGNED_RIGHT_SHIFT, {'i', -8}, {'i', 1}, false, "-4", SX_INTEGER_KIND, false},
      {SX_CODE_BIT_NOT, {'n', 4294967296.0 + 5}, {}, true, "-6", SX_INTEGER_KIND, false},
      {SX_CODE_EXPONENTIATION, {'i', 1}, {'n', NAN}, false, "nan", SX_NUMBER_KIND, false},
      {SX_CODE_TYPEOF, {'z'}, {}, true, "object", SX_STRING_X_KIND, false},
      {SX_CODE_NOT, {'s', 0, u""}, {}, true, "true", SX_BOOLEAN_KIND, false},
  };
  for (const CASE& c : cases) {
    sxSlot out = Operate(c.opcode, c.a, c.unary ? nullptr : &c.b);
    std::string shown = Show(&out);
    // A negative zero compares equal to zero, so the sign bit is read directly and the text
    // replaced. This also makes a row that expects "0" fail if it gets a negative zero.
    if (out.kind == SX_NUMBER_KIND && std::signbit(out.value.number) && out.value.number == 0) shown = "-0";
    EXPECT_EQ(shown, c.expected) << gxCodeNames[c.opcode] << " " << c.a.number;
    EXPECT_EQ(out.kind, c.kind) << gxCodeNames[c.opcode] << " " << c.a.number;
  }
}

TEST_F(RunTest, TypeofAnUndeclaredNameIsUndefinedAndReadingItThrows) {
  uint16_t name = Key(u"undeclared");
  Begin();
  Key(SX_CODE_GET_GLOBAL, name);
  // The TYPEOF right after the read is the sole difference from the second program below, where
  // the same GET_GLOBAL throws. The read therefore has to take the following opcode into account.
  Op(SX_CODE_TYPEOF);
  Finish();
  sxSlot out{};
  ASSERT_TRUE(Run(&out));
  EXPECT_EQ(Show(&out), "undefined");
  Begin();
  Key(SX_CODE_GET_GLOBAL, name);
  Finish();
  EXPECT_FALSE(Run());
  EXPECT_EQ(ExceptionMessage(), "variable 'undeclared' has not been defined");
  // The prototype is checked as well as the message, since the text alone would not show that a
  // ReferenceError was made.
  EXPECT_EQ(ExceptionPrototype(), CellInstance(SX_REFERENCE_ERROR_PROTOTYPE_CELL));
}

TEST_F(RunTest, AssigningToAGetterOnlyPropertyRefusesInStrictCode) {
  uint16_t o = Key(u"o"), p = Key(u"p");
  ASSERT_TRUE(Guarded([&] {
    sxSlot* object = NewObject();
    sxSlot* getter = fxNewHostFunction(the, ShortcutTarget, 0, 0);
    // Creates a plain property and then turns its slot into an accessor by hand. Kind and value
    // have to change together, because the kind says how the value is read. The null second member
    // is the absent setter.
    sxSlot* cell = fxSetProperty(the, object, p, -1, nullptr, 0);
    cell->kind = SX_ACCESSOR_KIND;
    cell->value.accessor = {getter, nullptr};
    fxPop(the);
    sxSlot* global = fxSetGlobalProperty(the, the->global, o);
    fxReference(the, global, object);
  }));
  // The same assignment runs twice. In sloppy code the write is dropped silently and the run
  // succeeds; in strict code it must throw.
  for (uint8_t flags : {uint8_t(0), uint8_t(SX_FUNCTION_STRICT_FLAG)}) {
    Begin(flags);
    Key(SX_CODE_GET_GLOBAL, o);
    Int(5);
    Key(SX_CODE_SET_PROPERTY, p);
    Finish();
    sxSlot out{};
    bool ok = Run(&out);
    if (flags) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(ExceptionMessage(), "property 'p' has no setter");
    } else {
      ASSERT_TRUE(ok);
      EXPECT_EQ(Show(&out), "5");  // the assignment yields the value
    }
  }
}

TEST_F(RunTest, GettersAndSettersRunInline) {
  uint16_t o = Key(u"o"), p = Key(u"p"), seen = Key(u"seen");
  // get p() { return 7 }  set p(v) { seen = v }
  Begin();
  Key(SX_CODE_NEW_GLOBAL, seen);
  Key(SX_CODE_NEW_GLOBAL, o);
  // SET_GLOBAL comes before the value: it leaves the target on the stack beneath the object built
  // next, and the SET_PROPERTY with the same key at the end of the definition stores into it.
  Key(SX_CODE_SET_GLOBAL, o);
  Op(SX_CODE_OBJECT);
  // NEW_PROPERTY uses up the object it defines on, so each definition works on a copy and the
  // original stays for the final store.
  Op(SX_CODE_DUB);
  Str(u"p");
  Op(SX_CODE_AT);
  // The function gets id 0, so it has no name of its own. The "get p" checked at the end can come
  // only from NEW_PROPERTY, which knows the key and the getter flag.
  sxTargetCode* end = Function(SX_CODE_METHOD, 0, 0);
  Int(7);
  Op(SX_CODE_RESULT);
  Op(SX_CODE_END);
  EndFunction(end);
  Op(SX_CODE_NEW_PROPERTY, SX_PROPERTY_GETTER_FLAG);
  Op(SX_CODE_DUB);
  Str(u"p");
  Op(SX_CODE_AT);
  end = Function(SX_CODE_METHOD, 0, 1);
  Key(SX_CODE_SET_GLOBAL, seen);
  Op(SX_CODE_ARGUMENT, 0);
  Key(SX_CODE_SET_PROPERTY, seen);
  Op(SX_CODE_POP);
  Op(SX_CODE_END);
  EndFunction(end);
  Op(SX_CODE_NEW_PROPERTY, SX_PROPERTY_SETTER_FLAG);
  Key(SX_CODE_SET_PROPERTY, o);
  Op(SX_CODE_POP);
  // o.p = 3; o.p + seen
  Key(SX_CODE_GET_GLOBAL, o);
  Int(3);
  Key(SX_CODE_SET_PROPERTY, p);
  // An assignment leaves its value, here 3, on the stack; without this pop it would lie under the
  // final sum.
  Op(SX_CODE_POP);
  Key(SX_CODE_GET_GLOBAL, o);
  Key(SX_CODE_GET_PROPERTY, p);
  Key(SX_CODE_GET_GLOBAL, seen);
  Op(SX_CODE_ADD);
  Finish();
  sxSlot out{};
  ASSERT_TRUE(Run(&out)) << ExceptionMessage();
  // The getter gives 7 and the setter stored 3 in seen, so 10 requires both to have run, and the
  // setter to have run before seen is read.
  EXPECT_EQ(Show(&out), "10");
  sxSlot* object = fxGetGlobalProperty(the, the->global, o)->value.reference;
  // Reading the own property slot directly shows that the two definitions share one accessor slot;
  // an ordinary get would run the getter instead.
  sxSlot* accessor = fxOwnProperty(object, p);
  ASSERT_EQ(accessor->kind, SX_ACCESSOR_KIND);
  EXPECT_EQ(Text(fxOwnProperty(accessor->value.accessor.getter, SX_ID_NAME)), u"get p");
}

TEST_F(RunTest, FunctionsCallRecurseAndTailCall) {
  uint16_t sum = Key(u"sum"), n = Key(u"n");
  // function sum(n, total) { if (n == 0) return total; return sum(n - 1, total + n) }
  for (int32_t call : {SX_CODE_CALL, SX_CODE_CALL_TAIL}) {
    // The program is assembled again for each call opcode, and the recursive call is the one
    // instruction that differs.
    Begin();
    sxTargetCode* end = GlobalFunction(sum, 2);
    // Two frame slots are reserved and then named. Slot 0 is n and slot 1 is total, and the later
    // local opcodes refer to them by these numbers.
    Op(SX_CODE_RESERVE, 2);
    Key(SX_CODE_NEW_LOCAL, n);
    Key(SX_CODE_NEW_LOCAL, Key(u"total"));
    Op(SX_CODE_ARGUMENT, 0);
    Op(SX_CODE_LET_LOCAL, 0);
    Op(SX_CODE_POP);
    Op(SX_CODE_ARGUMENT, 1);
    Op(SX_CODE_LET_LOCAL, 1);
    Op(SX_CODE_POP);
    sxTargetCode* recurse = Label();
    Op(SX_CODE_GET_LOCAL, 0);
    Int(0);
    Op(SX_CODE_EQUAL);
    // BRANCH_ELSE jumps when the comparison is false, so n == 0 falls through and returns total.
    Branch(SX_CODE_BRANCH_ELSE, recurse);
    Op(SX_CODE_GET_LOCAL, 1);
    Op(SX_CODE_RESULT);
    Op(SX_CODE_END);
    Place(recurse);
    // Both arguments are computed before the call: n - 1, then total + n. After them come the
    // count, this and the function, the order a call expects on the stack.
    Op(SX_CODE_GET_LOCAL, 0);
    Int(1);
    Op(SX_CODE_SUBTRACT);
    Op(SX_CODE_GET_LOCAL, 1);
    Op(SX_CODE_GET_LOCAL, 0);
    Op(SX_CODE_ADD);
    Int(2);
    Op(SX_CODE_UNDEFINED);
    Key(SX_CODE_GET_GLOBAL, sum);
    Op(call);
    Op(SX_CODE_RESULT);
    Op(SX_CODE_END);
    EndGlobalFunction(end, sum);
    Op(SX_CODE_INTEGER, 1000);
    Int(0);
    Int(2);
    Op(SX_CODE_UNDEFINED);
    Key(SX_CODE_GET_GLOBAL, sum);
    Call();
    Finish();
    sxSlot out{};
    // 1000 frames deep overflow the small test stack unless the calls are tail calls.
    bool ok = Run(&out);
    if (call == SX_CODE_CALL_TAIL) {
      ASSERT_TRUE(ok) << ExceptionMessage();
      // 1000 + 999 + ... + 1 = 1000 * 1001 / 2 = 500500, reached with the tail call replacing its
      // caller's frame on each of the 1000 steps.
      EXPECT_EQ(Show(&out), "500500");
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(ExceptionMessage(), "stack overflow");
    }
    // Drops sum so that the second round declares it afresh.
    ASSERT_TRUE(Guarded([&] { fxRemoveGlobalProperty(the, the->global, sum); }));
    fxGetGlobalProperty(the, the->global, sum);
  }
}

TEST_F(RunTest, DeepRecursionEndsInStackOverflowWithOrWithoutVariables) {
  uint16_t f = Key(u"f");
  // With variables the function also grows the stack through RESERVE. Without them there is no
  // RESERVE to notice the limit, so the overflow has to be found on the call path itself.
  for (bool variables : {true, false}) {
    Begin();
    sxTargetCode* end = GlobalFunction(f, 0);
    if (variables) {
      Op(SX_CODE_RESERVE, 1);
      Key(SX_CODE_NEW_LOCAL, Key(u"x"));
    }
    Int(0);
    Op(SX_CODE_UNDEFINED);
    Key(SX_CODE_GET_GLOBAL, f);
    Call();
    Op(SX_CODE_RESULT);
    Op(SX_CODE_END);
    EndGlobalFunction(end, f);
    Int(0);
    Op(SX_CODE_UNDEFINED);
    Key(SX_CODE_GET_GLOBAL, f);
    Call();
    Finish();
    EXPECT_FALSE(Run());
    EXPECT_EQ(ExceptionMessage(), "stack overflow");
    // The overflow is a plain Error and not a RangeError.
    EXPECT_EQ(ExceptionPrototype(), CellInstance(SX_ERROR_PROTOTYPE_CELL));
    // The machine goes on working.
    Begin();
    Int(1);
    Finish();
    sxSlot out{};
    EXPECT_TRUE(Run(&out));
    EXPECT_EQ(out.value.integer, 1);
  }
}

TEST_F(RunTest, NestedActivationsAreCapped) {
  // Has to be set before the run, since CallsBack looks the function up by this key on each call.
  gCallee = Key(u"g");
  uint16_t h = Key(u"h");
  ASSERT_TRUE(Guarded([&] {
    sxSlot* host = fxNewHostFunction(the, CallsBack, 0, 0);
    fxReference(the, fxSetGlobalProperty(the, the->global, h), host);
    fxPop(the);
  }));
  // function g() { h() } where h calls g again from native code.
  Begin();
  sxTargetCode* end = GlobalFunction(gCallee, 0);
  Int(0);
  Op(SX_CODE_UNDEFINED);
  Key(SX_CODE_GET_GLOBAL, h);
  Call();
  Op(SX_CODE_END);
  EndGlobalFunction(end, gCallee);
  Int(0);
  Op(SX_CODE_UNDEFINED);
  Key(SX_CODE_GET_GLOBAL, gCallee);
  Call();
  Finish();
  gDeepest = 0;
  EXPECT_FALSE(Run());
  EXPECT_EQ(ExceptionMessage(), "stack overflow");
  // The lower bound shows that activations really did nest before the failure; the upper bound is
  // the cap. Either limit, stack or nesting, reports the same message, so the depth is checked
  // apart from it.
  EXPECT_GT(gDeepest, 10);
  EXPECT_LE(gDeepest, 1024);
  // The throw leaves many native activations at once, and the depth must still come back to zero,
  // or later runs would start with part of their allowance gone.
  EXPECT_EQ(the->runDepth, 0);
}

TEST_F(RunTest, TheCallShortcutCallsThisDirectly) {
  uint16_t call = Key(u"callShortcut"), f = Key(u"f");
  ASSERT_TRUE(Guarded([&] {
    sxSlot* shortcut = fxNewHostFunction(the, ShortcutTarget, 1, 0);
    // The flag is what makes the interpreter treat a call to this host function as a call to its
    // this value.
    shortcut->flag |= SX_CALL_SHORTCUT_FLAG;
    fxReference(the, fxSetGlobalProperty(the, the->global, call), shortcut);
    fxPop(the);
  }));
  // function f(a, b) { return [this, a, b] } called as call.call(f, t, a, b) shape.
  Begin();
  // Strict, so that the primitive "t" and later undefined arrive as this unchanged.
  sxTargetCode* end = GlobalFunction(f, 2, SX_FUNCTION_STRICT_FLAG);
  Op(SX_CODE_THIS);
  Op(SX_CODE_ARGUMENT, 0);
  Op(SX_CODE_ADD);
  Op(SX_CODE_ARGUMENT, 1);
  Op(SX_CODE_ADD);
  Op(SX_CODE_RESULT);
  Op(SX_CODE_END);
  EndGlobalFunction(end, f);
  // The shortcut is called with this = f and the arguments t, a, b. It must shift them by one, so
  // that f runs with this = "t" and the arguments "a" and "b", giving "tab".
  Str(u"t");
  Str(u"a");
  Str(u"b");
  Int(3);
  Key(SX_CODE_GET_GLOBAL, f);
  Key(SX_CODE_GET_GLOBAL, call);
  Call();
  Finish();
  gShortcutRan = 0;
  sxSlot out{};
  ASSERT_TRUE(Run(&out)) << ExceptionMessage();
  EXPECT_EQ(Show(&out), "tab");
  // With no arguments this is undefined (strict), and the arguments are missing.
  Begin();
  Int(0);
  Key(SX_CODE_GET_GLOBAL, f);
  Key(SX_CODE_GET_GLOBAL, call);
  Call();
  Op(SX_CODE_TYPEOF);
  Finish();
  ASSERT_TRUE(Run(&out)) << ExceptionMessage();
  EXPECT_EQ(Show(&out), "number");  // undefined + undefined + undefined is NaN
  // Covers both runs above: neither may fall back to the native body of the shortcut.
  EXPECT_EQ(gShortcutRan, 0);
}

TEST_F(RunTest, AHostThrowIsCaughtByAScriptTry) {
  uint16_t thrower = Key(u"thrower");
  ASSERT_TRUE(Guarded([&] {
    sxSlot* host = fxNewHostFunction(the, ThrowsFromHost, 0, 0);
    fxReference(the, fxSetGlobalProperty(the, the->global, thrower), host);
    fxPop(the);
  }));
  Begin();
  sxTargetCode* handler = Label();
  sxTargetCode* done = Label();
  // CATCH records where to resume if something throws before the matching UNCATCH. The normal path
  // has to remove the record itself, while a throw uses it up on the way to the handler.
  Branch(SX_CODE_CATCH, handler);
  Int(0);
  Op(SX_CODE_UNDEFINED);
  Key(SX_CODE_GET_GLOBAL, thrower);
  Call();
  Op(SX_CODE_POP);
  Op(SX_CODE_UNCATCH);
  // Both paths reach done with one value on the stack. If the throw were lost, this text would
  // show up as the result.
  Str(u"not caught");
  Branch(SX_CODE_BRANCH, done);
  Place(handler);
  Op(SX_CODE_EXCEPTION);
  Key(SX_CODE_GET_PROPERTY, SX_ID_MESSAGE);
  Place(done);
  Finish();
  sxSlot out{};
  ASSERT_TRUE(Run(&out)) << ExceptionMessage();
  EXPECT_EQ(Show(&out), "host failure");
  // The chain of catch records must be empty again; one left over would refer to a frame that has
  // ended.
  EXPECT_EQ(the->firstJump, nullptr);
}

TEST_F(RunTest, TheDeadlineEndsLoopsOfEveryShape) {
  uint16_t f = Key(u"f");
  enum { CALLING, EMPTY, CATCHING };
  // CALLING passes through a call on each turn, EMPTY has nothing but its backward branch, and
  // CATCHING wraps each turn in a try. A limit that is checked only at calls would let EMPTY run
  // forever.
  for (int shape : {CALLING, EMPTY, CATCHING}) {
    UseTestClock(2);
    Begin();
    sxTargetCode* end = GlobalFunction(f, 0);
    Op(SX_CODE_END);
    EndGlobalFunction(end, f);
    sxTargetCode* loop = Label();
    sxTargetCode* handler = Label();
    Place(loop);
    if (shape == CATCHING) Branch(SX_CODE_CATCH, handler);
    if (shape != EMPTY) {
      Int(0);
      Op(SX_CODE_UNDEFINED);
      Key(SX_CODE_GET_GLOBAL, f);
      Call();
      Op(SX_CODE_POP);
    }
    if (shape == CATCHING) Op(SX_CODE_UNCATCH);
    Branch(SX_CODE_BRANCH, loop);
    Place(handler);
    // The handler goes straight back into the loop, so a deadline delivered as an ordinary
    // exception would be swallowed here and the program would not end.
    Branch(SX_CODE_BRANCH, loop);
    Finish();
    sxSlot* savedException = fxCell(the, SX_EXCEPTION_CELL);
    sxSlot before = *savedException;
    EXPECT_FALSE(Run()) << shape;
    // Computed from the counter and not by calling TestClock, which would add another read. At two
    // reads per second gBase + 5 is first reached on the tenth read, and the hook's own reads
    // count towards that.
    time_t now = gBase + time_t(gReads / gReadsPerSecond);
    // It ends at the first check past the deadline, the hook having run on the way.
    EXPECT_EQ(now, gBase + 5) << shape;
    EXPECT_EQ(gInterleaves, 2) << shape;
    EXPECT_EQ(the->firstJump, nullptr);
    EXPECT_EQ(fxCell(the, SX_EXCEPTION_CELL)->kind, before.kind);  // no error object is made
    // The clock already stands past the old deadline, so the limit is moved away before the
    // machine is used again.
    the->deadline = gBase + 1000;
    ASSERT_TRUE(Guarded([&] { fxRemoveGlobalProperty(the, the->global, f); }));
  }
}

TEST_F(RunTest, ConstructionMakesInstancesOfThePrototype) {
  uint16_t F = Key(u"F"), x = Key(u"x");
  // function F(v) { this.x = v }  new F(4)
  Begin();
  sxTargetCode* end = GlobalFunction(F, 1);
  Op(SX_CODE_THIS);
  Op(SX_CODE_ARGUMENT, 0);
  Key(SX_CODE_SET_PROPERTY, x);
  Op(SX_CODE_POP);
  Op(SX_CODE_END);
  EndGlobalFunction(end, F);
  // The order for NEW is the arguments, their count and the constructor; unlike a plain call it
  // takes no this, since the instance is made by NEW.
  Int(4);
  Int(1);
  Key(SX_CODE_GET_GLOBAL, F);
  Op(SX_CODE_NEW);
  Finish();
  sxSlot out{};
  ASSERT_TRUE(Run(&out)) << ExceptionMessage();
  ASSERT_EQ(out.kind, SX_REFERENCE_KIND);
  sxSlot* object = out.value.reference;
  EXPECT_EQ(fxOwnProperty(object, x)->value.integer, 4);
  sxSlot* constructor = fxGetGlobalProperty(the, the->global, F)->value.reference;
  // Compares the objects themselves, so a copy of the prototype would not pass.
  EXPECT_EQ(object->value.instance.prototype, fxOwnProperty(constructor, SX_ID_PROTOTYPE)->value.reference);
  EXPECT_EQ(Text(fxOwnProperty(constructor, SX_ID_NAME)), u"F");
  // instanceof agrees, and a primitive on the left is simply false.
  Begin();
  Int(0);
  Int(0);
  Key(SX_CODE_GET_GLOBAL, F);
  Op(SX_CODE_NEW);
  Key(SX_CODE_GET_GLOBAL, F);
  Op(SX_CODE_INSTANCEOF);
  Int(3);
  Key(SX_CODE_GET_GLOBAL, F);
  Op(SX_CODE_INSTANCEOF);
  // The second test gives false, and the NOT makes it true, so the strict comparison sees true ===
  // true.
  Op(SX_CODE_NOT);
  Op(SX_CODE_STRICT_EQUAL);
  Finish();
  ASSERT_TRUE(Run(&out)) << ExceptionMessage();
  EXPECT_EQ(Show(&out), "true");
}

TEST_F(RunTest, ClosuresShareTheirVariables) {
  uint16_t counter = Key(u"counter"), c = Key(u"c");
  // function counter() { let c = 0; return () => ++c }  const f = counter(); f(); f()
  Begin();
  sxTargetCode* end = GlobalFunction(counter, 0);
  Op(SX_CODE_RESERVE, 1);
  // A closure variable lives outside the frame, so the arrow can go on using it after counter has
  // returned. A plain local would end with the frame.
  Key(SX_CODE_NEW_CLOSURE, c);
  Int(0);
  Op(SX_CODE_LET_CLOSURE, 0);
  Op(SX_CODE_POP);
  sxTargetCode* arrowEnd = Function(SX_CODE_ARROW, 0, 0);
  Op(SX_CODE_RESERVE, 1);
  // Brings the one captured variable into the arrow's reserved slot 0, where the closure opcodes
  // below find it.
  Op(SX_CODE_RETRIEVE, 1);
  Op(SX_CODE_GET_CLOSURE, 0);
  Op(SX_CODE_INCREMENT);
  // The store leaves the new value on the stack, and RESULT returns it, which makes this a prefix
  // increment.
  Op(SX_CODE_SET_CLOSURE, 0);
  Op(SX_CODE_RESULT);
  Op(SX_CODE_END_ARROW);
  EndFunction(arrowEnd);
  // Fills the scope of the arrow just created: STORE 0 captures the variable in counter's slot 0.
  // The pop then removes the scope and leaves the arrow for RESULT.
  Op(SX_CODE_SCOPE);
  Op(SX_CODE_STORE, 0);
  Op(SX_CODE_POP);
  Op(SX_CODE_RESULT);
  Op(SX_CODE_END);
  EndGlobalFunction(end, counter);
  Int(0);
  Op(SX_CODE_UNDEFINED);
  Key(SX_CODE_GET_GLOBAL, counter);
  Call();
  // Keeps a second copy of the arrow for the second call. Each call then weaves its frame around
  // the top copy: f, then f 0, then 0 f, then 0 f undefined, then 0 undefined f.
  Op(SX_CODE_DUB);
  Int(0);
  Op(SX_CODE_SWAP);
  Op(SX_CODE_UNDEFINED);
  Op(SX_CODE_SWAP);
  Call();
  Op(SX_CODE_POP);
  Int(0);
  Op(SX_CODE_SWAP);
  Op(SX_CODE_UNDEFINED);
  Op(SX_CODE_SWAP);
  Call();
  Finish();
  sxSlot out{};
  ASSERT_TRUE(Run(&out)) << ExceptionMessage();
  // The second call gives 2 because both changed the same variable; a fresh copy for each call
  // would give 1.
  EXPECT_EQ(Show(&out), "2");
}

TEST_F(RunTest, VariablesRefuseUninitialisedReadsAndConstantWrites) {
  struct CASE {
    bool closure;
    bool initialise;
    // The last opcode of the program. In the rows without initialisation it is a read, so it needs
    // no value on the stack.
    int32_t write;
    const char* message;
  } cases[] = {
      {false, false, SX_CODE_GET_LOCAL, "cannot access 'v' before initialization"},
      {true, false, SX_CODE_GET_CLOSURE, "cannot access 'v' before initialization"},
      {false, true, SX_CODE_PULL_LOCAL, "const variable 'v' cannot be set"},
      {true, true, SX_CODE_SET_CLOSURE, "const variable 'v' cannot be set"},
  };
  uint16_t v = Key(u"v");
  for (const CASE& c : cases) {
    Begin();
    Op(SX_CODE_RESERVE, 1);
    Key(c.closure ? SX_CODE_NEW_CLOSURE : SX_CODE_NEW_LOCAL, v);
    // Initialises the constant to 1 and then pushes 2, the value that the refused write tries to
    // store.
    if (c.initialise) {
      Int(1);
      Op(c.closure ? SX_CODE_CONST_CLOSURE : SX_CODE_CONST_LOCAL, 0);
      Op(SX_CODE_POP);
      Int(2);
    }
    Op(c.write, 0);
    Finish();
    EXPECT_FALSE(Run());
    EXPECT_EQ(ExceptionMessage(), c.message);
  }
}

TEST_F(RunTest, ComputedKeysConvertAndRefusePrivateStrings) {
  uint16_t o = Key(u"o");
  ASSERT_TRUE(Guarded([&] {
    sxSlot* object = NewObject();
    // A property is addressed either by index, as here with id 0 and index 1, or by id with index
    // -1, as on the next line.
    Put(object, 0, 1, 10);
    Put(object, Key(u"#x"), -1, 20);
    fxReference(the, fxSetGlobalProperty(the, the->global, o), object);
    fxPop(the);
  }));
  struct CASE {
    VALUE key;
    bool fields;
    const char* expected;  // null: throws
  } cases[] = {
      {{'n', 1.0}, false, "10"},
      {{'s', 0, u"1"}, false, "10"},
      {{'n', -0.0}, false, "undefined"},
      {{'s', 0, u"#x"}, false, "20"},
      // A string is never a private name: "#x" reads the same with class fields.
      {{'s', 0, u"#x"}, true, "20"},
  };
  for (const CASE& c : cases) {
    // Overwrites the whole flag byte, so the object carries either the class fields flag or none.
    fxGetGlobalProperty(the, the->global, o)->value.reference->flag =
        c.fields ? uint8_t(SX_FIELDS_FLAG) : uint8_t(0);
    Begin();
    Key(SX_CODE_GET_GLOBAL, o);
    Push(c.key);
    // AT turns the value on the stack into a property key. Number 1.0 and string "1" must both
    // reach index 1, while -0 becomes index 0, which this object lacks.
    Op(SX_CODE_AT);
    Op(SX_CODE_GET_PROPERTY_AT);
    Finish();
    sxSlot out{};
    bool ok = Run(&out);
    if (!c.expected) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(ExceptionMessage(), "private field string access is not allowed");
    } else {
      ASSERT_TRUE(ok) << ExceptionMessage();
      EXPECT_EQ(Show(&out), c.expected);
    }
  }
  // in, delete and a refused definition.
  fxGetGlobalProperty(the, the->global, o)->value.reference->flag = 0;
  Begin();
  Str(u"1");
  Key(SX_CODE_GET_GLOBAL, o);
  Op(SX_CODE_IN);
  Key(SX_CODE_GET_GLOBAL, o);
  Int(1);
  Op(SX_CODE_AT);
  // Delete yields true on success. It has to run between the two IN checks, so that the first sees
  // the property and the second does not.
  Op(SX_CODE_DELETE_PROPERTY_AT);
  Op(SX_CODE_ADD);
  Str(u"1");
  Key(SX_CODE_GET_GLOBAL, o);
  Op(SX_CODE_IN);
  Op(SX_CODE_ADD);
  Finish();
  sxSlot out{};
  ASSERT_TRUE(Run(&out)) << ExceptionMessage();
  EXPECT_EQ(Show(&out), "2");  // true + true + false
  Begin();
  Str(u"k");
  Int(1);
  Op(SX_CODE_IN);
  Finish();
  EXPECT_FALSE(Run());
  EXPECT_EQ(ExceptionMessage(), "in: no reference");
  // Stays in force for both programs below, which reach the closed object by different opcodes and
  // expect different messages.
  fxPreventObjectExtensions(the, fxGetGlobalProperty(the, the->global, o)->value.reference);
  Begin();
  Key(SX_CODE_GET_GLOBAL, o);
  Str(u"n");
  Op(SX_CODE_AT);
  Int(1);
  Op(SX_CODE_NEW_PROPERTY, 0);
  // NEW_PROPERTY leaves no value behind, so this supplies one for the end of the program.
  Op(SX_CODE_UNDEFINED);
  Finish();
  EXPECT_FALSE(Run());
  EXPECT_EQ(ExceptionMessage(), "cannot add property 'n' to target object");
  // A strict assignment to a new key of a closed object.
  Begin(SX_FUNCTION_STRICT_FLAG);
  Key(SX_CODE_GET_GLOBAL, o);
  Int(1);
  Key(SX_CODE_SET_PROPERTY, Key(u"n"));
  Finish();
  EXPECT_FALSE(Run());
  EXPECT_EQ(ExceptionMessage(), "object is not extensible");
}

TEST_F(RunTest, ClassesWireConstructorsPrototypesAndSuper) {
  uint16_t A = Key(u"A"), B = Key(u"B"), m = Key(u"m");
  // class A { m() { return 1 } }  class B extends A { m() { return super.m() + 1 } }  new B().m()
  Begin();
  Key(SX_CODE_NEW_GLOBAL, A);
  Key(SX_CODE_NEW_GLOBAL, B);
  // A: heritage null, prototype object, constructor.
  Op(SX_CODE_NULL);
  Op(SX_CODE_OBJECT);
  sxTargetCode* end = Function(SX_CODE_FUNCTION, A, 0, SX_FUNCTION_BASE_FLAG | SX_FUNCTION_STRICT_FLAG);
  Op(SX_CODE_END_BASE);
  EndFunction(end);
  // One copy of the constructor goes into the global and the other stays for CLASS.
  Op(SX_CODE_DUB);
  Key(SX_CODE_SET_GLOBAL, A);
  Op(SX_CODE_SWAP);
  Key(SX_CODE_SET_PROPERTY, A);
  Op(SX_CODE_POP);
  // The method on the prototype (S1).
  Op(SX_CODE_SWAP);
  Op(SX_CODE_DUB);
  Key(SX_CODE_SYMBOL, m);
  Op(SX_CODE_AT);
  end = Function(SX_CODE_METHOD, m, 0, SX_FUNCTION_METHOD_FLAG);
  Int(1);
  Op(SX_CODE_RESULT);
  Op(SX_CODE_END);
  EndFunction(end);
  Op(SX_CODE_NEW_PROPERTY, SX_PROPERTY_DONT_ENUM_FLAG);
  Op(SX_CODE_SWAP);
  Op(SX_CODE_CLASS);
  // B extends A.
  Key(SX_CODE_GET_GLOBAL, A);
  // Takes the place of the NULL and OBJECT pair used for A: from A it produces the heritage and a
  // new prototype object, and the steps after it are the same as before.
  Op(SX_CODE_EXTEND);
  end = Function(SX_CODE_FUNCTION, B, 0, SX_FUNCTION_DERIVED_FLAG | SX_FUNCTION_STRICT_FLAG);
  Int(0);
  // In a derived constructor this has no value until super has returned. SET_THIS stores that
  // result, and END_DERIVED relies on it for the finished instance.
  Op(SX_CODE_SUPER);
  Op(SX_CODE_SET_THIS);
  Op(SX_CODE_POP);
  Op(SX_CODE_END_DERIVED);
  EndFunction(end);
  Op(SX_CODE_DUB);
  Key(SX_CODE_SET_GLOBAL, B);
  Op(SX_CODE_SWAP);
  Key(SX_CODE_SET_PROPERTY, B);
  Op(SX_CODE_POP);
  Op(SX_CODE_SWAP);
  Op(SX_CODE_DUB);
  Key(SX_CODE_SYMBOL, m);
  Op(SX_CODE_AT);
  end = Function(SX_CODE_METHOD, m, 0, SX_FUNCTION_METHOD_FLAG);
  Int(0);
  Op(SX_CODE_THIS);
  // The first THIS is the receiver of the call. The second is used up by GET_SUPER, which puts A's
  // m in its place, so super.m() still runs on the B instance.
  Op(SX_CODE_THIS);
  Key(SX_CODE_GET_SUPER, m);
  Call();
  Int(1);
  Op(SX_CODE_ADD);
  Op(SX_CODE_RESULT);
  Op(SX_CODE_END);
  EndFunction(end);
  Op(SX_CODE_NEW_PROPERTY, SX_PROPERTY_DONT_ENUM_FLAG);
  Op(SX_CODE_SWAP);
  Op(SX_CODE_CLASS);
  // new B().m()
  Int(0);
  // The zero pushed before this one is the argument count for the later call to m, and this one
  // belongs to new B. NEW leaves the instance above the first zero, and the DUB provides it both
  // as this and as the object to read m from.
  Int(0);
  Key(SX_CODE_GET_GLOBAL, B);
  Op(SX_CODE_NEW);
  Op(SX_CODE_DUB);
  Key(SX_CODE_GET_PROPERTY, m);
  Call();
  Finish();
  sxSlot out{};
  ASSERT_TRUE(Run(&out)) << ExceptionMessage();
  EXPECT_EQ(Show(&out), "2");
  sxSlot* classA = fxGetGlobalProperty(the, the->global, A)->value.reference;
  sxSlot* classB = fxGetGlobalProperty(the, the->global, B)->value.reference;
  // The constructors are linked as well as the prototypes, which lets B inherit static members
  // from A.
  EXPECT_EQ(classB->value.instance.prototype, classA);
  sxSlot* prototypeB = fxOwnProperty(classB, SX_ID_PROTOTYPE);
  ASSERT_NE(prototypeB, nullptr);
  EXPECT_EQ(prototypeB->flag, SX_BUILT_IN_DATA_FLAGS);
  // Both bits must be set, so the masked value is compared with the whole mask and not just tested
  // for nonzero.
  EXPECT_EQ(prototypeB->value.reference->flag & (int(SX_HOME_FLAG) | int(SX_FIELDS_FLAG)), int(SX_HOME_FLAG) | int(SX_FIELDS_FLAG));
  EXPECT_EQ(fxOwnProperty(prototypeB->value.reference, SX_ID_CONSTRUCTOR)->value.reference, classB);
  // A class constructor called without new refuses.
  Begin();
  Int(0);
  Op(SX_CODE_UNDEFINED);
  Key(SX_CODE_GET_GLOBAL, A);
  Call();
  Finish();
  EXPECT_FALSE(Run());
  EXPECT_EQ(ExceptionMessage(), "call: class constructor");
}

namespace {
sxSlot gThisSeen;
// Keeps a copy of this for the test to inspect and also returns it, so the frame it came from may
// be gone by then.
void ReturnsThis(sxMachine* the) {
  gThisSeen = the->frame[SX_FRAME_THIS];
  the->frame[SX_FRAME_RESULT] = the->frame[SX_FRAME_THIS];
}
}  // namespace

TEST_F(RunTest, NamesInsideWithReachTheObjectFirst) {
  uint16_t o = Key(u"o"), f = Key(u"f"), g = Key(u"g"), x = Key(u"x");
  // Declared outside the guarded block so that it can later be compared with the this value the
  // method saw.
  sxSlot* object = nullptr;
  ASSERT_TRUE(Guarded([&] {
    object = NewObject();
    sxSlot* method = fxNewHostFunction(the, ReturnsThis, 0, 0);
    fxReference(the, fxSetProperty(the, object, f, -1, nullptr, 0), method);
    fxPop(the);
    Put(object, x, -1, 5);
    fxReference(the, fxSetGlobalProperty(the, the->global, o), object);
    fxInteger(the, fxSetGlobalProperty(the, the->global, x), 1);
    fxInteger(the, fxSetGlobalProperty(the, the->global, g), 10);
    fxPop(the);
  }));
  // with (o) { f() } calls f with this = o; x reads o.x; g falls through to the global.
  Begin();
  Key(SX_CODE_GET_GLOBAL, o);
  Op(SX_CODE_WITH);
  Op(SX_CODE_POP);
  Int(0);
  // The call pushes undefined as this. When GET_EVAL finds f on the with object, it must also
  // replace that slot with the object.
  Op(SX_CODE_UNDEFINED);
  Key(SX_CODE_GET_EVAL, f);
  Call();
  Op(SX_CODE_POP);
  Key(SX_CODE_GET_EVAL, x);
  Key(SX_CODE_GET_EVAL, g);
  Op(SX_CODE_ADD);
  // An unknown name followed by TYPEOF must not throw here either, even though the search now goes
  // through the with object first.
  Key(SX_CODE_GET_EVAL, Key(u"nowhere"));
  Op(SX_CODE_TYPEOF);
  Op(SX_CODE_ADD);
  // From here the name x no longer reaches o. The text grows as 5 + 10 = 15, then "15undefined",
  // then the global x adds 1.
  Op(SX_CODE_WITHOUT);
  Key(SX_CODE_GET_EVAL, x);
  Op(SX_CODE_ADD);
  Finish();
  sxSlot out{};
  // Cleared so that the check on its kind cannot pass on a value left from before.
  gThisSeen = sxSlot{};
  ASSERT_TRUE(Run(&out)) << ExceptionMessage();
  ASSERT_EQ(gThisSeen.kind, SX_REFERENCE_KIND);
  EXPECT_EQ(gThisSeen.value.reference, object);
  EXPECT_EQ(Show(&out), "15undefined1");
}

namespace {
sxSlot* gGenerator;
sxSlot* gNext;
// Calls next on the running generator from inside its own body.
void CallsNext(sxMachine* the) {
  fxInteger(the, fxPush(the), 0);
  fxReference(the, fxPush(the), gGenerator);
  fxReference(the, fxPush(the), gNext);
  fxPush(the);
  fxPush(the);
  fxRunCode(the);
  fxPop(the);
}
}  // namespace

// Adds a generator factory and a stepping helper to the fixture. Make the generator first, then
// drive it with Step; firstResult must be set to null before a second generator is stepped within
// one test.
class GeneratorTest : public RunTest {
protected:
  sxSlot* Method(const char16_t* name) {
    return fxOwnProperty(CellInstance(SX_GENERATOR_PROTOTYPE_CELL), Key(name))->value.reference;
  }
  // Writes: function* g() { let s = yield 1; (try) yield s + 1; return 5 } and calls g().
  sxSlot* MakeGenerator(bool withTry, bool callsNext = false) {
    uint16_t g = Key(u"g");
    Begin();
    sxTargetCode* end = GlobalFunction(g, 0);
    // Calling g runs just up to here and returns the suspended generator. The pop after it drops
    // the value that the first resume sends in.
    Op(SX_CODE_START);
    Op(SX_CODE_POP);
    if (callsNext) {
      Int(0);
      Op(SX_CODE_UNDEFINED);
      Key(SX_CODE_GET_GLOBAL, Key(u"callsNext"));
      Call();
      Op(SX_CODE_POP);
    }
    sxTargetCode* handler = Label();
    if (withTry) Branch(SX_CODE_CATCH, handler);
    Int(1);
    Op(SX_CODE_YIELD);
    sxTargetCode* resumed = Label();
    // A resume through next jumps to the label with the sent value on the stack. A resume through
    // return falls through instead, and the sent value becomes the result of the function.
    Branch(SX_CODE_BRANCH_STATUS, resumed);
    Op(SX_CODE_RESULT);
    Op(SX_CODE_END);
    Place(resumed);
    // Adds 1 to the value sent in, so sending 10 makes the second yield give 11.
    Int(1);
    Op(SX_CODE_ADD);
    Op(SX_CODE_YIELD);
    sxTargetCode* again = Label();
    Branch(SX_CODE_BRANCH_STATUS, again);
    Op(SX_CODE_RESULT);
    Op(SX_CODE_END);
    Place(again);
    Op(SX_CODE_POP);
    // Removes the catch record on the normal way out, before the function returns.
    if (withTry) Op(SX_CODE_UNCATCH);
    Int(5);
    Op(SX_CODE_RESULT);
    Op(SX_CODE_END);
    if (withTry) {
      Place(handler);
      // A throw sent in at a yield lands here; adding 100 marks the path, so a thrown 9 comes back
      // as 109.
      Op(SX_CODE_EXCEPTION);
      Int(100);
      Op(SX_CODE_ADD);
      Op(SX_CODE_RESULT);
      Op(SX_CODE_END);
    }
    EndGlobalFunction(end, g);
    Int(0);
    Op(SX_CODE_UNDEFINED);
    Key(SX_CODE_GET_GLOBAL, g);
    Call();
    Finish();
    // The function opcode must make a generator function.
    for (sxByteCode* code = firstCode(); code; code = code->next)
      if (code->id == SX_CODE_FUNCTION) {
        // Changes the opcode after assembly, since GlobalFunction emits a plain function. The
        // first match is g, because the program defines no other function, and the loop stops
        // there.
        code->id = SX_CODE_GENERATOR;
        break;
      }
    sxSlot out{};
    EXPECT_TRUE(Run(&out)) << ExceptionMessage();
    return out.kind == SX_REFERENCE_KIND ? fxKeepObject(the, out.value.reference) : nullptr;
  }
  sxByteCode* firstCode() { return first; }
  // Calls a method; the result object's value and done, or "threw".
  std::string Step(sxSlot* generator, const char16_t* method, int argument = -1) {
    // A negative argument means that none is passed, so a negative number cannot be sent to the
    // generator with this helper.
    sxSlot arg{}, out{};
    fxInteger(the, &arg, argument);
    if (!fxCallFunction(the, Method(method), generator, argument < 0 ? 0 : 1, &arg, &out)) return "threw";
    // The generator hands out one result object again and again. The first step remembers it and
    // later steps compare with it, so a result's value must be read before the next step.
    if (!firstResult) firstResult = out.value.reference;
    EXPECT_EQ(out.value.reference, firstResult);
    return Show(fxOwnProperty(out.value.reference, SX_ID_VALUE)) + (fxOwnProperty(out.value.reference, SX_ID_DONE)->value.boolean ? " done" : "");
  }
  sxSlot* firstResult = nullptr;
};

TEST_F(GeneratorTest, StepsSuspendAndResumeWithTheSentValues) {
  sxSlot* generator = MakeGenerator(false);
  ASSERT_NE(generator, nullptr);
  EXPECT_TRUE(fxIsKind(generator, SX_STACK_KIND));
  EXPECT_EQ(Step(generator, u"next"), "1");
  EXPECT_EQ(Step(generator, u"next", 10), "11");
  EXPECT_EQ(Step(generator, u"next"), "5 done");
  EXPECT_EQ(Step(generator, u"next"), "undefined done");
  // A finished generator still returns the argument of return, while next gives undefined.
  EXPECT_EQ(Step(generator, u"return", 7), "7 done");
}

TEST_F(GeneratorTest, ReturnBeforeTheFirstNextNeverRunsTheBody) {
  sxSlot* generator = MakeGenerator(false);
  // The generator is still suspended at START, so return finishes it there and the next call finds
  // it done instead of yielding 1.
  EXPECT_EQ(Step(generator, u"return", 7), "7 done");
  EXPECT_EQ(Step(generator, u"next"), "undefined done");
  generator = MakeGenerator(false);
  firstResult = nullptr;
  EXPECT_EQ(Step(generator, u"next"), "1");
  EXPECT_EQ(Step(generator, u"return", 3), "3 done");  // the return path of the body
}

TEST_F(GeneratorTest, ATryAroundYieldCatchesAfterResume) {
  sxSlot* generator = MakeGenerator(true);
  EXPECT_EQ(Step(generator, u"next"), "1");
  EXPECT_EQ(Step(generator, u"throw", 9), "109 done");
  // The try was entered in one activation and left in another, after a suspension, and still no
  // catch record may remain.
  EXPECT_EQ(the->firstJump, nullptr);
  // Without a try the throw leaves the generator finished.
  generator = MakeGenerator(false);
  firstResult = nullptr;
  EXPECT_EQ(Step(generator, u"next"), "1");
  EXPECT_EQ(Step(generator, u"throw", 9), "threw");
  // An exception that leaves the body finishes the generator, so next reports done instead of
  // resuming at the second yield.
  EXPECT_EQ(Step(generator, u"next"), "undefined done");
}

TEST_F(GeneratorTest, NextInsideTheBodyIsRefused) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* host = fxNewHostFunction(the, CallsNext, 0, 0);
    fxReference(the, fxSetGlobalProperty(the, the->global, Key(u"callsNext")), host);
    fxPop(the);
  }));
  // Making the generator does not yet run callsNext, because the body stops at START. That leaves
  // time to set both globals before the first step.
  gGenerator = MakeGenerator(false, true);
  gNext = Method(u"next");
  // The refusal is thrown inside the nested call and not caught in the body, so it also ends the
  // outer step.
  EXPECT_EQ(Step(gGenerator, u"next"), "threw");
  EXPECT_EQ(ExceptionMessage(), "generator is running");
}

TEST_F(RunTest, DirectEvalPassesNonStringsAndPropagatesFailures) {
  // The eval's caller sees what the text throws: its SyntaxError, or the
  // thrown value itself; a throw caught inside the text stays inside.
  struct CASE {
    int arguments;
    const char16_t* text;  // null: the integer 42
    bool ok;
    const char* expected;  // the result, or the thrown value's message or text
  } cases[] = {
      {0, nullptr, true, "undefined"},
      {1, nullptr, true, "42"},
      {2, nullptr, true, "42"},
      {1, u"6 * 7", true, "42"},
      {1, u"try { throw 1 } catch (e) { 'caught' }", true, "caught"},
      {1, u"1 +", false, "SyntaxError"},
      {1, u"throw 7", false, "7"},
      {1, u"null.x", false, "TypeError"},
  };
  for (const CASE& c : cases) {
    Begin();
    // Each argument is the same value, so the row with two arguments shows that extra ones are
    // accepted, not which one is used.
    for (int i = 0; i < c.arguments; i++) {
      if (c.text)
        Str(c.text);
      else
        Int(42);
    }
    Int(c.arguments);
    // EVAL takes just the arguments and their count, with no this or function beneath them, since
    // it stands for a direct call.
    Op(SX_CODE_EVAL);
    Finish();
    sxSlot out{};
    // Clears the cell so that an exception left by the previous row cannot be taken for the one
    // this row expects.
    fxUndefined(the, fxCell(the, SX_EXCEPTION_CELL));
    ASSERT_EQ(Run(&out), c.ok) << c.expected;
    EXPECT_EQ(the->firstJump, nullptr);
    if (c.ok) {
      EXPECT_EQ(Show(&out), c.expected);
      continue;
    }
    sxSlot* exception = fxCell(the, SX_EXCEPTION_CELL);
    // A thrown primitive has no prototype or message, so it is compared by its text, as for "throw
    // 7".
    if (exception->kind != SX_REFERENCE_KIND) {
      EXPECT_EQ(Show(exception), c.expected);
      continue;
    }
    sxSlot* prototype = ExceptionPrototype();
    // Rows that throw an error object expect one of two types, so whatever is not "SyntaxError" is
    // checked as a TypeError.
    int cell = std::string(c.expected) == "SyntaxError" ? SX_SYNTAX_ERROR_PROTOTYPE_CELL : SX_TYPE_ERROR_PROTOTYPE_CELL;
    EXPECT_EQ(prototype, CellInstance(cell)) << c.expected << ": " << ExceptionMessage();
  }
  // instanceof with a right side that is no object is false, without an error.
  Begin();
  Int(1);
  Int(2);
  Op(SX_CODE_INSTANCEOF);
  Finish();
  sxSlot out{};
  ASSERT_TRUE(Run(&out)) << ExceptionMessage();
  EXPECT_EQ(Show(&out), "false");
}
