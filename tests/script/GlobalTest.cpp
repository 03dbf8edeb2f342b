// The global object: URI coding, escape and unescape, number parsing,
// eval, the constants, and the for-in enumerator.
#include <cmath>

#include "ObjectKit.h"

namespace {

// Calls the machine's built-in functions from C++ and checks the result slots, the exception left
// behind and the properties of the objects made. CallGlobal turns the C++ values of a table row
// into slots, so the URI and number tests are mostly data; the function, error and host class
// fixtures derive from the same base and add their own builders. Engine calls that may throw run
// inside Guarded, which answers false on a throw, while fxCallFunction catches throws itself and
// answers 0. Host callbacks report to the tests through variables at namespace level, which hold
// what the latest call left.
struct ARGUMENT {
  ARGUMENT(const char16_t* t) : text(t) {}
  // Both constructors convert implicitly so that a row can read {u"11", 1.0}. A literal 0 would be
  // ambiguous between the null pointer and the double; write 0.0.
  ARGUMENT(double n) : number(n), isText(false) {}
  const char16_t* text = nullptr;
  double number = 0;
  bool isText = true;
};

}  // namespace

class GlobalTest : public ObjectTest {
protected:
  // Calls the global function named name; false when it threw.
  bool CallGlobal(const char16_t* name, std::vector<ARGUMENT> arguments, sxSlot* out) {
    sxSlot* cell = fxGetGlobalProperty(the, the->global, Key(name));
    EXPECT_NE(cell, nullptr) << Narrow(name);
    // The failed expectation above already marks the test, so a row that expects a throw cannot
    // pass just because the function is missing.
    if (!cell) return false;
    std::vector<sxSlot> slots(arguments.size());
    for (size_t i = 0; i < arguments.size(); i++) {
      if (!arguments[i].isText)
        fxNumber(the, &slots[i], arguments[i].number);
      else if (!Guarded([&] { fxCopyString(the, &slots[i], arguments[i].text, fxstrlen(arguments[i].text)); }))
        return false;
    }
    return fxCallFunction(the, cell->value.reference, nullptr, int32_t(slots.size()), slots.data(), out) == 1;
  }
  // Writes units from 128 up as hex, so U+00E9 reads "<00E9>" and expectations stay in ASCII. It
  // goes by the slot's length, not by a terminator: the row expecting "a" for "a%00b" therefore
  // also shows that the length is 1.
  std::string Text16(const sxSlot& slot) {
    std::string out;
    for (int32_t i = 0; i < slot.value.string.length; i++) {
      sxUnit unit = slot.value.string.data[i];
      if (unit < 128) {
        out += char(unit);
      } else {
        char hex[8];
        snprintf(hex, sizeof(hex), "<%04X>", unit);
        out += hex;
      }
    }
    return out;
  }
};

TEST_F(GlobalTest, URIFunctionsEscapeAndDecodeByTheirSets) {
  // The unescape rows fix its digit arithmetic. "%4" counts the absent digit as 0, so 4 * 16 + 0 =
  // 64 is "@". For "%zz" the expected 0x0473 is what z - 'A' + 10 = 67 gives for both digits: 67 *
  // 16 + 67 = 1139.
  struct CASE {
    const char16_t* function;
    const char16_t* input;
    const char* expected;  // null: throws
    const char* message;
  } cases[] = {
      {u"encodeURIComponent", u"a b", "a%20b", nullptr},
      {u"encodeURI", u"http://h/a b?c=d#e", "http://h/a%20b?c=d#e", nullptr},
      {u"encodeURIComponent", u"http://h/?", "http%3A%2F%2Fh%2F%3F", nullptr},
      {u"encodeURI", u"\u00E9", "%C3%A9", nullptr},
      {u"encodeURI", u"x\xD800", nullptr, "invalid string"},
      {u"encodeURI", u"\xD83D\xDE00", "%F0%9F%98%80", nullptr},
      {u"encodeURI", u"\xDE00\xD83D", nullptr, "invalid string"},
      {u"encodeURI", u"", "", nullptr},
      {u"decodeURI", u"%23%41", "%23A", nullptr},
      {u"decodeURIComponent", u"%23%41", "#A", nullptr},
      {u"decodeURIComponent", u"%zz", nullptr, "invalid URI"},
      {u"decodeURIComponent", u"ab%", "ab%", nullptr},
      {u"decodeURIComponent", u"ab%4", "ab%4", nullptr},
      {u"decodeURIComponent", u"%C3", "", nullptr},
      {u"decodeURIComponent", u"a%00b", "a", nullptr},
      {u"decodeURIComponent", u"%41\u0142", "AB", nullptr},
      {u"decodeURIComponent", u"\u0142", "<0142>", nullptr},
      {u"decodeURIComponent", u"%C3%A9", "<00E9>", nullptr},
      {u"escape", u"a:b c\u0100", "a:b%20c%u0100", nullptr},
      {u"unescape", u"%41%u0042", "AB", nullptr},
      {u"unescape", u"%4", "@", nullptr},
      {u"unescape", u"%", "%", nullptr},
      {u"unescape", u"%zz", "<0473>", nullptr},
  };
  for (const CASE& c : cases) {
    sxSlot out{};
    bool ok = CallGlobal(c.function, {c.input}, &out);
    // A throwing row has no result to compare, so it checks the message and the error's prototype,
    // then skips the text comparison.
    if (!c.expected) {
      EXPECT_FALSE(ok) << Narrow(c.function) << " " << Narrow(c.input);
      EXPECT_EQ(ExceptionMessage(), c.message);
      EXPECT_EQ(ExceptionPrototype(), CellInstance(SX_URI_ERROR_PROTOTYPE_CELL));
      continue;
    }
    ASSERT_TRUE(ok) << Narrow(c.function) << " " << Narrow(c.input) << ": " << ExceptionMessage();
    EXPECT_EQ(Text16(out), c.expected) << Narrow(c.function) << " " << Narrow(c.input);
  }
  // Missing arguments.
  sxSlot out{};
  EXPECT_FALSE(CallGlobal(u"encodeURIComponent", {}, &out));
  EXPECT_EQ(ExceptionMessage(), "no URI Component parameter");
  // A missing argument is a SyntaxError, unlike the malformed input above, which is a URIError.
  EXPECT_EQ(ExceptionPrototype(), CellInstance(SX_SYNTAX_ERROR_PROTOTYPE_CELL));
  EXPECT_FALSE(CallGlobal(u"decodeURI", {}, &out));
  EXPECT_EQ(ExceptionMessage(), "no URI parameter");
  // These two take a missing argument as empty text; they neither throw nor convert it to
  // "undefined".
  for (const char16_t* function : {u"escape", u"unescape"}) {
    ASSERT_TRUE(CallGlobal(function, {}, &out));
    EXPECT_EQ(Text16(out), "");
  }
}

// parseInt skips leading spaces, takes the 0x prefix when no radix or 16 is given, and stops at
// the first unit that is no digit: "0x1F" in radix 10 ends at the x and gives 0. Radixes 1 and 37
// lie just outside 2 to 36 and give NaN. 123456789012 does not fit 32 bits, so it comes back as a
// number slot, and "-0" becomes the integer 0, without its sign.
TEST_F(GlobalTest, NumbersParseAsTheGlobalsSay) {
  struct CASE {
    const char16_t* function;
    std::vector<ARGUMENT> arguments;
    const char* expected;
    int8_t kind;
  } cases[] = {
      {u"parseInt", {u"  -0x1F"}, "-31", SX_INTEGER_KIND},
      {u"parseInt", {u"0x1F", 10.0}, "0", SX_INTEGER_KIND},
      {u"parseInt", {u"0x1F", 16.0}, "31", SX_INTEGER_KIND},
      {u"parseInt", {u"11", 1.0}, "nan", SX_NUMBER_KIND},
      {u"parseInt", {u"11", 37.0}, "nan", SX_NUMBER_KIND},
      {u"parseInt", {u"z", 36.0}, "35", SX_INTEGER_KIND},
      {u"parseInt", {u"123456789012"}, "1.23457e+11", SX_NUMBER_KIND},
      {u"parseInt", {u"-0"}, "0", SX_INTEGER_KIND},
      {u"parseInt", {u"12px"}, "12", SX_INTEGER_KIND},
      {u"parseInt", {}, "nan", SX_NUMBER_KIND},
      {u"parseFloat", {}, "nan", SX_NUMBER_KIND},
      {u"parseFloat", {u"  3.5e2x"}, "350", SX_NUMBER_KIND},
      {u"isNaN", {}, "true", SX_BOOLEAN_KIND},
      {u"isNaN", {u"12"}, "false", SX_BOOLEAN_KIND},
      {u"isFinite", {}, "false", SX_BOOLEAN_KIND},
      {u"isFinite", {u"1e400"}, "false", SX_BOOLEAN_KIND},
      {u"isFinite", {7.0}, "true", SX_BOOLEAN_KIND},
      {u"eval", {42.0}, "42", SX_NUMBER_KIND},
      {u"eval", {}, "undefined", SX_UNDEFINED_KIND},
  };
  for (const CASE& c : cases) {
    sxSlot out{};
    ASSERT_TRUE(CallGlobal(c.function, c.arguments, &out)) << Narrow(c.function) << ": " << ExceptionMessage();
    EXPECT_EQ(Show(&out), c.expected) << Narrow(c.function);
    // Show prints the integer 42 and the double 42.0 alike, so the kind needs its own check. eval
    // hands its non-string argument back unchanged, still a number slot.
    EXPECT_EQ(out.kind, c.kind) << Narrow(c.function);
  }
}

TEST_F(GlobalTest, ConstantsAndFunctionsHaveTheirFlags) {
  for (const char16_t* name : {u"undefined", u"Infinity", u"NaN"}) {
    sxSlot* cell = fxGetGlobalProperty(the, the->global, Key(name));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->flag, SX_BUILT_IN_DATA_FLAGS) << Narrow(name);
    // The result 0 means the deletion was refused. The index is -1 because the property is found
    // by its key ID.
    EXPECT_EQ(fxDeleteObjectProperty(the, the->global, Key(name), -1), 0);
  }
  EXPECT_TRUE(std::isinf(fxGetGlobalProperty(the, the->global, Key(u"Infinity"))->value.number));
  sxSlot* parseInt = fxGetGlobalProperty(the, the->global, Key(u"parseInt"));
  // An exact comparison: the function is hidden from enumeration but carries none of the
  // constants' further flags.
  EXPECT_EQ(parseInt->flag, SX_DONT_ENUM_FLAG);
  EXPECT_EQ(fxOwnProperty(parseInt->value.reference, SX_ID_LENGTH)->value.integer, 2);
  EXPECT_EQ(Text(fxOwnProperty(parseInt->value.reference, SX_ID_NAME)), u"parseInt");
  // The Function prototype is itself a function, without byte code.
  sxSlot* function = CellInstance(SX_FUNCTION_PROTOTYPE_CELL);
  EXPECT_TRUE(fxIsKind(function, SX_CODE_KIND));
  EXPECT_EQ(function->value.instance.prototype, CellInstance(SX_OBJECT_PROTOTYPE_CELL));
}

TEST_F(GlobalTest, TheEnumeratorStepsThroughKeysWithOneResultObject) {
  sxSlot* enumerator = CellInstance(SX_ENUMERATOR_CELL);
  ASSERT_NE(enumerator, nullptr);
  sxSlot* object = nullptr;
  ASSERT_TRUE(Guarded([&] {
    object = NewObject();
    Put(object, Key(u"a"), -1, 1);
    Put(object, Key(u"b"), -1, 2);
    Put(object, Key(u"c"), -1, 3);
  }));
  sxSlot iterator{};
  // The enumerator is a function that takes the object to walk as its receiver and returns an
  // iterator.
  ASSERT_EQ(fxCallFunction(the, enumerator, object, 0, nullptr, &iterator), 1);
  ASSERT_EQ(iterator.kind, SX_REFERENCE_KIND);
  // The iterator is otherwise held just by a C++ slot; keeping it lets it survive collections
  // during the steps below.
  fxKeepObject(the, iterator.value.reference);
  sxSlot* next = fxGetProperty(the, iterator.value.reference, Key(u"next"), -1, SX_ANY);
  ASSERT_NE(next, nullptr);
  std::vector<std::string> keys;
  sxSlot* firstResult = nullptr;
  // Done is expected on the third step, after "a" and "c". The limit of 10 ends the loop if done
  // never turns true.
  for (int step = 0; step < 10; step++) {
    sxSlot result{};
    ASSERT_EQ(fxCallFunction(the, next->value.reference, iterator.value.reference, 0, nullptr, &result), 1);
    if (!firstResult) firstResult = result.value.reference;
    // The steps share one result object, so a value has to be copied out, as Show does here,
    // before the next step overwrites it.
    EXPECT_EQ(result.value.reference, firstResult);
    sxSlot* done = fxOwnProperty(result.value.reference, SX_ID_DONE);
    if (done->value.boolean) break;
    keys.push_back(Show(fxOwnProperty(result.value.reference, SX_ID_VALUE)));
    // A key deleted while enumerating is not visited.
    if (keys.size() == 1) fxDeleteObjectProperty(the, object, Key(u"b"), -1);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "c"}));
  // A primitive enumerates nothing.
  sxSlot five{};
  fxInteger(the, &five, 5);
  sxSlot* number = nullptr;
  ASSERT_TRUE(Guarded([&] {
    fxPushSlot(the, &five);
    fxToInstance(the, the->stack);
    number = the->stack->value.reference;
  }));
  EXPECT_EQ(fxCallFunction(the, enumerator, nullptr, 0, nullptr, &iterator), 1);
  fxKeepObject(the, iterator.value.reference);
  sxSlot result{};
  // next belongs to the first iterator but works on this one, since it finds its state through the
  // receiver.
  ASSERT_EQ(fxCallFunction(the, next->value.reference, iterator.value.reference, 0, nullptr, &result), 1);
  EXPECT_TRUE(fxOwnProperty(result.value.reference, SX_ID_DONE)->value.boolean);
  (void)number;
}

namespace {

std::vector<std::string> gSeen;
// Copies of the slots, because the frame they come from is gone by the time fxCallFunction
// returns.
sxSlot gSeenThis, gSeenTarget;
// Clears the list first, so the tests see the latest call alone. The result is the argument count.
void Records(sxMachine* the) {
  gSeen.clear();
  gSeenThis = the->frame[SX_FRAME_THIS];
  gSeenTarget = the->frame[SX_FRAME_TARGET];
  for (int32_t i = 0; i < fxArgCount(the); i++) {
    sxSlot* a = fxArg(the, i);
    gSeen.push_back(a->kind == SX_INTEGER_KIND ? std::to_string(a->value.integer)
                    : a->kind == SX_UNDEFINED_KIND ? "undefined"
                                                   : "other");
  }
  fxInteger(the, the->frame + SX_FRAME_RESULT, fxArgCount(the));
}

}  // namespace

class FunctionTest : public GlobalTest {
protected:
  // Null when the prototype has no such property of its own; fxCallFunction answers 0 for a null
  // function, so a call through it fails the test's expectation.
  sxSlot* Method(const char16_t* name) {
    sxSlot* prototype = CellInstance(SX_FUNCTION_PROTOTYPE_CELL);
    sxSlot* property = fxOwnProperty(prototype, Key(name));
    return property ? property->value.reference : nullptr;
  }
  // A host function f of three parameters, kept.
  sxSlot* NewRecorder() {
    sxSlot* f = nullptr;
    EXPECT_TRUE(Guarded([&] {
      // The function is anchored before fxPop drops the stack slot that held it. The bound lengths
      // in the bind test are worked out from the 3 given here.
      f = fxKeepObject(the, fxNewHostFunction(the, Records, 3, Key(u"f")));
      fxPop(the);
    }));
    return f;
  }
  std::vector<sxSlot> Integers(std::vector<int> values) {
    std::vector<sxSlot> slots(values.size());
    for (size_t i = 0; i < values.size(); i++) fxInteger(the, &slots[i], values[i]);
    return slots;
  }
};

TEST_F(FunctionTest, NativeFunctionsPrintTheirNames) {
  sxSlot* parseInt = fxGetGlobalProperty(the, the->global, Key(u"parseInt"))->value.reference;
  sxSlot out{};
  ASSERT_EQ(fxCallFunction(the, Method(u"toString"), parseInt, 0, nullptr, &out), 1);
  EXPECT_EQ(Narrow(Text(&out)), "function parseInt () { [native code] }");
  EXPECT_EQ(Text(fxOwnProperty(CellInstance(SX_FUNCTION_PROTOTYPE_CELL), SX_ID_NAME)), u"");
  // call on something not callable.
  sxSlot one{};
  fxInteger(the, &one, 1);
  sxSlot* call = Method(u"call");
  ASSERT_TRUE(call->flag & SX_CALL_SHORTCUT_FLAG);
  // Here call is its own receiver, so the argument 1 becomes the this of a second call, which
  // finds a number where it needs a function.
  EXPECT_EQ(fxCallFunction(the, call, call, 1, &one, &out), 0);
  EXPECT_EQ(ExceptionMessage(), "not a function instance");
  EXPECT_EQ(fxCallFunction(the, Method(u"toString"), nullptr, 0, nullptr, &out), 0);
  // arguments and caller of a host function.
  sxSlot* f = NewRecorder();
  // Reading caller runs an accessor that throws, so even this plain property read needs the guard.
  EXPECT_FALSE(Guarded([&] {
    sxSlot receiver{}, value{};
    fxReference(the, &receiver, f);
    fxGetInstanceProperty(the, f, Key(u"caller"), -1, &receiver, &value);
  }));
  EXPECT_EQ(ExceptionMessage(), "no caller (strict mode)");
}

TEST_F(FunctionTest, BoundFunctionsAddTheirArgumentsAndKeepTheirTarget) {
  sxSlot* f = NewRecorder();
  std::vector<sxSlot> arguments = Integers({7, 1, 2});  // this, then two bound arguments
  sxSlot bound{};
  ASSERT_EQ(fxCallFunction(the, Method(u"bind"), f, 3, arguments.data(), &bound), 1);
  sxSlot* instance = fxKeepObject(the, bound.value.reference);
  // Three parameters less two bound arguments leave 1; the value bound as this does not count.
  EXPECT_EQ(fxOwnProperty(instance, SX_ID_LENGTH)->value.integer, 1);
  EXPECT_EQ(Text(fxOwnProperty(instance, SX_ID_NAME)), u"bound f");
  EXPECT_EQ(instance->value.instance.prototype, f->value.instance.prototype);
  std::vector<sxSlot> more = Integers({3});
  sxSlot out{};
  // Called with 3 alone and no receiver, f sees 1, 2, 3 and the bound 7 as this.
  ASSERT_EQ(fxCallFunction(the, instance, nullptr, 1, more.data(), &out), 1);
  EXPECT_EQ(gSeen, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(gSeenThis.value.integer, 7);
  // Bound with five arguments the length is 0.
  std::vector<sxSlot> five = Integers({0, 1, 2, 3, 4, 5});
  // Six values are one this and five arguments; 3 - 5 would be negative, and the length stops at
  // 0.
  ASSERT_EQ(fxCallFunction(the, Method(u"bind"), f, 6, five.data(), &out), 1);
  EXPECT_EQ(fxOwnProperty(out.value.reference, SX_ID_LENGTH)->value.integer, 0);
  // A bound function constructs only when its target does.
  sxSlot none{};
  EXPECT_FALSE(Guarded([&] { fxConstructInstance(the, instance, &none, nullptr); }));
  EXPECT_EQ(ExceptionMessage(), "not a constructor");
  // The flag is set on f's code slot after the binding was made. That the construction below then
  // succeeds shows that the bound function asks its target at that moment and holds no copy of the
  // answer.
  f->next->flag |= SX_CONSTRUCTOR_CODE_FLAG;
  // Constructing a bound function: the target is the new target, this the new object.
  ASSERT_TRUE(Guarded([&] {
    sxSlot target{};
    // The bound function is passed as new target, yet f must see itself there, and a fresh object
    // in place of the bound 7.
    fxReference(the, &target, instance);
    sxSlot none{};
    fxConstructInstance(the, instance, &none, &target);
  }));
  EXPECT_EQ(gSeenTarget.value.reference, f);
  EXPECT_EQ(gSeenThis.kind, SX_REFERENCE_KIND);
}

TEST_F(FunctionTest, ApplyTakesArrayLikesAndRefusesOtherValues) {
  sxSlot* f = NewRecorder();
  sxSlot* apply = Method(u"apply");
  sxSlot out{};
  sxSlot arguments[2] = {};
  fxInteger(the, &arguments[0], 9);
  arguments[1].kind = SX_NULL_KIND;
  // A null list and, below, a missing one both mean a call without arguments.
  ASSERT_EQ(fxCallFunction(the, apply, f, 2, arguments, &out), 1);
  EXPECT_TRUE(gSeen.empty());
  EXPECT_EQ(gSeenThis.value.integer, 9);
  ASSERT_EQ(fxCallFunction(the, apply, f, 1, arguments, &out), 1);
  EXPECT_TRUE(gSeen.empty());
  fxInteger(the, &arguments[1], 5);
  // Any other primitive is refused: 5 is neither null nor an object.
  EXPECT_EQ(fxCallFunction(the, apply, f, 2, arguments, &out), 0);
  EXPECT_EQ(ExceptionMessage(), "argArray is not an object");
  ASSERT_TRUE(Guarded([&] {
    sxSlot* list = NewObject();
    // The length says 2 but just element 0 exists, so the second argument must arrive as
    // undefined. The length is addressed by key with index -1, the element by key 0 with index 0.
    Put(list, SX_ID_LENGTH, -1, 2);
    Put(list, 0, 0, 4);
    fxReference(the, &arguments[1], list);
  }));
  ASSERT_EQ(fxCallFunction(the, apply, f, 2, arguments, &out), 1);
  EXPECT_EQ(gSeen, (std::vector<std::string>{"4", "undefined"}));
  // A length far beyond the stack is an orderly stack overflow.
  ASSERT_TRUE(Guarded([&] { Put(arguments[1].value.reference, SX_ID_LENGTH, -1, 1000000000); }));
  // One billion arguments cannot fit on the stack. The request has to end as a throw that
  // fxCallFunction turns into 0, with the process still running.
  EXPECT_EQ(fxCallFunction(the, apply, f, 2, arguments, &out), 0);
  EXPECT_EQ(ExceptionMessage(), "stack overflow");
}

TEST_F(FunctionTest, HasInstanceNeedsAnObjectPrototype) {
  sxSlot* f = NewRecorder();
  sxSlot* hasInstance = fxOwnProperty(CellInstance(SX_FUNCTION_PROTOTYPE_CELL), SX_ID_SYMBOL_HAS_INSTANCE);
  ASSERT_NE(hasInstance, nullptr);
  EXPECT_EQ(hasInstance->flag, SX_BUILT_IN_DATA_FLAGS);
  sxSlot value{};
  sxSlot out{};
  ASSERT_TRUE(Guarded([&] {
    sxSlot* prototype = NewObject();
    // Hanging the prototype on f, which is kept, makes it reachable before the second NewObject
    // allocates. The instance then inherits from the very object that f's prototype property
    // names, which is what hasInstance looks for.
    fxReference(the, fxSetProperty(the, f, SX_ID_PROTOTYPE, -1, nullptr, 0), prototype);
    fxReference(the, &value, NewObject(prototype));
  }));
  ASSERT_EQ(fxCallFunction(the, hasInstance->value.reference, f, 1, &value, &out), 1);
  EXPECT_EQ(Show(&out), "true");
  // Overwrites the property in place. With 3 there, the check must throw, since answering false
  // would hide a broken constructor.
  fxInteger(the, fxOwnProperty(f, SX_ID_PROTOTYPE), 3);
  EXPECT_EQ(fxCallFunction(the, hasInstance->value.reference, f, 1, &value, &out), 0);
  EXPECT_EQ(ExceptionMessage(), "prototype is not an object");
}

class ErrorTest : public GlobalTest {
protected:
  // Does not check the lookup, so the name must exist.
  sxSlot* Global(const char16_t* name) { return fxGetGlobalProperty(the, the->global, Key(name))->value.reference; }
  // toString of the Error prototype on value.
  std::string Describe(sxSlot* value) {
    // Takes the method from Error's own prototype, whatever the value is, so objects that do not
    // inherit it can be described too.
    sxSlot* toString = fxOwnProperty(CellInstance(SX_ERROR_PROTOTYPE_CELL), SX_ID_TO_STRING)->value.reference;
    sxSlot out{};
    EXPECT_EQ(fxCallFunction(the, toString, value, 0, nullptr, &out), 1);
    return Narrow(Text(&out));
  }
  // new Name(arguments...), kept.
  sxSlot* Construct(const char16_t* name, std::vector<sxSlot> arguments) {
    sxSlot* made = nullptr;
    EXPECT_TRUE(Guarded([&] {
      // fxConstructInstance takes its arguments as a reference to an array, so the C++ slots are
      // moved into one first.
      sxSlot* list = NewArray();
      // The elements need their storage before they can be addressed in the loop.
      fxSetArraySize(the, list->next, int32_t(arguments.size()));
      for (size_t i = 0; i < arguments.size(); i++) {
        sxSlot* element = list->next->value.array.address + i;
        fxSetElementIndex(element, int32_t(i));
        // Copies kind and value alone; assigning the whole slot would overwrite the index just set
        // on the element.
        element->kind = arguments[i].kind;
        element->value = arguments[i].value;
      }
      // The array's length is a slot of its own after the storage and has to agree with the number
      // of elements.
      fxInteger(the, list->next->next, int32_t(arguments.size()));
      sxSlot list_{}, target{};
      fxReference(the, &list_, list);
      fxReference(the, &target, Global(name));
      // The constructor is also passed as new target, as a plain new expression does.
      fxConstructInstance(the, Global(name), &list_, &target);
      // The new object is in the frame's result and is anchored while that frame still stands. If
      // anything above throws, made stays null.
      made = fxKeepObject(the, FrameResult()->value.reference);
    }));
    return made;
  }
};

TEST_F(ErrorTest, ErrorsKeepTheirArgumentsAndDescribeThemselves) {
  sxSlot number{}, text{}, name{};
  fxInteger(the, &number, 42);
  sxSlot* error = Construct(u"Error", {number});
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->value.instance.prototype, CellInstance(SX_ERROR_PROTOTYPE_CELL));
  sxSlot* message = fxOwnProperty(error, SX_ID_MESSAGE);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->kind, SX_INTEGER_KIND);  // not converted
  EXPECT_EQ(message->value.integer, 42);
  // With no second argument there is no own name, so toString finds "Error" on the prototype.
  EXPECT_EQ(fxOwnProperty(error, SX_ID_NAME), nullptr);
  ASSERT_NE(fxOwnProperty(error, SX_ID_STACK), nullptr);
  // The 11 characters are the first line with its newline; the rest of the stack text is not
  // compared.
  EXPECT_EQ(Narrow(Text(fxOwnProperty(error, SX_ID_STACK))).substr(0, 11), "at [Error]\n");
  EXPECT_EQ(Describe(error), "Error: 42");
  ASSERT_TRUE(Guarded([&] {
    fxCopyString(the, fxPush(the), u"m", 1);
    text = *the->stack;
    fxCopyString(the, fxPush(the), u"Custom", 6);
    name = *the->stack;
  }));
  // The second argument becomes the error's own name, which toString puts before the message.
  sxSlot* custom = Construct(u"Error", {text, name});
  EXPECT_EQ(Describe(custom), "Custom: m");
  sxSlot* type = Construct(u"TypeError", {});
  EXPECT_EQ(fxOwnProperty(type, SX_ID_MESSAGE), nullptr);
  // Without a message the colon is dropped as well.
  EXPECT_EQ(Describe(type), "TypeError");
  // The kinds' constructors inherit from Error; their prototypes from Error's.
  EXPECT_EQ(Global(u"RangeError")->value.instance.prototype, Global(u"Error"));
  EXPECT_EQ(CellInstance(SX_RANGE_ERROR_PROTOTYPE_CELL)->value.instance.prototype, CellInstance(SX_ERROR_PROTOTYPE_CELL));
  // toString is inherited from Error's prototype, not repeated for each kind.
  EXPECT_EQ(fxOwnProperty(CellInstance(SX_RANGE_ERROR_PROTOTYPE_CELL), SX_ID_TO_STRING), nullptr);
  // Called without new, the same kind of object.
  sxSlot out{};
  ASSERT_EQ(fxCallFunction(the, Global(u"URIError"), nullptr, 0, nullptr, &out), 1);
  EXPECT_EQ(out.value.reference->value.instance.prototype, CellInstance(SX_URI_ERROR_PROTOTYPE_CELL));
  // Without name and message: "Error".
  sxSlot* plain = nullptr;
  ASSERT_TRUE(Guarded([&] {
    sxSlot* bare = fxNewInstance(the);
    fxKeepObject(the, bare);
    plain = bare;
  }));
  EXPECT_EQ(Describe(plain), "Error");
}

TEST_F(ErrorTest, BooleansConvertAndRefuseOtherThis) {
  sxSlot zero{}, out{};
  fxInteger(the, &zero, 0);
  sxSlot* boolean = Construct(u"Boolean", {zero});
  ASSERT_TRUE(fxIsKind(boolean, SX_BOOLEAN_KIND));
  sxSlot* valueOf = fxOwnProperty(CellInstance(SX_BOOLEAN_PROTOTYPE_CELL), SX_ID_VALUE_OF)->value.reference;
  ASSERT_EQ(fxCallFunction(the, valueOf, boolean, 0, nullptr, &out), 1);
  EXPECT_EQ(Show(&out), "false");
  // A missing argument converts to false.
  ASSERT_EQ(fxCallFunction(the, Global(u"Boolean"), nullptr, 0, nullptr, &out), 1);
  EXPECT_EQ(Show(&out), "false");
  sxSlot text{};
  ASSERT_TRUE(Guarded([&] {
    fxCopyString(the, &text, u"x", 1);
    // Puts the string on the machine's stack too, so that it is not held by the C++ slot alone
    // during the calls below.
    fxPushSlot(the, &text);
  }));
  ASSERT_EQ(fxCallFunction(the, Global(u"Boolean"), nullptr, 1, &text, &out), 1);
  EXPECT_EQ(Show(&out), "true");
  // A plain call answers even when this is a Boolean object.
  ASSERT_EQ(fxCallFunction(the, Global(u"Boolean"), boolean, 1, &text, &out), 1);
  EXPECT_EQ(Show(&out), "true");
  // The call given this object as receiver must not have stored its answer there: the value is
  // still the 0 it was built from.
  EXPECT_EQ(boolean->next->value.boolean, 0);
  sxSlot* toString = fxOwnProperty(CellInstance(SX_BOOLEAN_PROTOTYPE_CELL), SX_ID_TO_STRING)->value.reference;
  ASSERT_TRUE(Guarded([&] {
    sxSlot* object = fxKeepObject(the, NewObject());
    fxPop(the);
    // The inner call catches its own throw, so the guard still succeeds and the exception can be
    // read after it.
    EXPECT_EQ(fxCallFunction(the, toString, object, 0, nullptr, &out), 0);
  }));
  EXPECT_EQ(ExceptionMessage(), "this is no boolean");
}

namespace {

void Nothing(sxMachine*) {}
void CountGetter(sxMachine* the) { fxInteger(the, the->frame + SX_FRAME_RESULT, 12); }
// Key IDs belong to a machine, so SetUp looks them up again for each test; the hooks compare
// against them.
uint16_t gMagic, gSink;
// Answers 7 for "magic"; leaves every other key missing.
void GetHook(sxMachine* the) {
  // The key asked for arrives as the ID of the target slot. Leaving the result untouched is how
  // the hook says it has no answer.
  if (the->frame[SX_FRAME_TARGET].ID == gMagic) fxInteger(the, the->frame + SX_FRAME_RESULT, 7);
}
// Swallows assignments to "sink".
void SetHook(sxMachine* the) {
  // The none kind in the result tells the machine that the assignment has been dealt with.
  if (the->frame[SX_FRAME_TARGET].ID == gSink) the->frame[SX_FRAME_RESULT].kind = SX_NONE_KIND;
}
// Reports the keys 3 and "magic", then ends.
void EnumerateHook(sxMachine* the) {
  // The result slot is the cursor between calls: w0 holds the state, w1 an index and ID a key. A
  // call with step 0 just sets state 1. The next give index 3 and state 2, then the key "magic"
  // and state 3, and the last sets w0 to null, which ends the walk.
  sxSlot* cursor = the->frame + SX_FRAME_RESULT;
  int32_t step = the->frame[SX_FRAME_TARGET].value.integer;
  if (step == 0) {
    cursor->value.words.w0 = (void*)uintptr_t(1);
    return;
  }
  uintptr_t state = uintptr_t(cursor->value.words.w0);
  // Key 0 and index -1 mean no key. Both are reset first, so the previous step's key cannot linger
  // beside the new one.
  cursor->ID = 0;
  cursor->value.words.w1 = (void*)intptr_t(-1);
  if (state == 1) {
    cursor->value.words.w1 = (void*)intptr_t(3);
    cursor->value.words.w0 = (void*)uintptr_t(2);
  } else if (state == 2) {
    cursor->ID = gMagic;
    cursor->value.words.w0 = (void*)uintptr_t(3);
  } else {
    cursor->value.words.w0 = nullptr;
  }
}

}  // namespace

class HostClassTest : public GlobalTest {
protected:
  void SetUp() override {
    // Must come first, since Key needs the machine that the base creates.
    GlobalTest::SetUp();
    gMagic = Key(u"magic");
    gSink = Key(u"sink");
    properties[0] = Key(u"color");
    // Symbols are pairs of key and value: the 3 already in symbols[1] becomes the constant ID.
    symbols[0] = Key(u"ID");
    methods[0] = {Key(u"open"), 1, Nothing};
    // An action with count -1 is installed as a getter on the constructor, as the accessor checks
    // below show.
    actions[0] = {Key(u"count"), -1, CountGetter};
    // The record points into this fixture's arrays, so they must outlive its use. 50 is the kind
    // by which objects of the class are made later.
    record = {50,      Key(u"Widget"), properties, methods,  symbols, actions,
              GetHook, SetHook,        EnumerateHook, nullptr, Nothing, 0};
  }
  // The record receives no lengths for these arrays; zero entries follow the last one used.
  uint16_t properties[4] = {0, 0, 0, 0};
  uint16_t symbols[4] = {0, 3, 0, 0};
  sxBuilder methods[2] = {{0, 0, nullptr}, {0, 0, nullptr}};
  sxBuilder actions[2] = {{0, 0, nullptr}, {0, 0, nullptr}};
  sxClassRecord record{};
};

TEST_F(HostClassTest, ClassesCarryTheirConstantsActionsAndHooks) {
  // An alias before its class is built answers null.
  sxSlot* alias = reinterpret_cast<sxSlot*>(1);
  // The pointer starts as 1, which is never read through, so a null afterwards proves that the
  // call answered null.
  ASSERT_TRUE(Guarded([&] { alias = fxBuildCustomAlias(the, &record, Key(u"Gadget")); }));
  EXPECT_EQ(alias, nullptr);
  sxSlot* prototype = nullptr;
  ASSERT_TRUE(Guarded([&] { prototype = fxBuildCustomClass(the, &record, nullptr); }));
  EXPECT_EQ(prototype->value.instance.prototype, CellInstance(SX_OBJECT_PROTOTYPE_CELL));
  EXPECT_EQ(prototype->flag, SX_HOME_FLAG | SX_CUSTOM_FLAG);
  EXPECT_EQ(CellInstance(SX_FIRST_CLASS_PROTOTYPE_CELL), prototype);
  sxSlot* global = fxGetGlobalProperty(the, the->global, Key(u"Widget"));
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->flag, SX_BUILT_IN_DATA_FLAGS);
  sxSlot* constructor = global->value.reference;
  sxSlot* id = fxOwnProperty(constructor, Key(u"ID"));
  ASSERT_NE(id, nullptr);
  EXPECT_EQ(id->value.integer, 3);
  EXPECT_EQ(id->flag, SX_BUILT_IN_DATA_FLAGS);
  sxSlot* count = fxOwnProperty(constructor, Key(u"count"));
  ASSERT_EQ(count->kind, SX_ACCESSOR_KIND);
  EXPECT_NE(count->value.accessor.getter, nullptr);
  EXPECT_EQ(count->value.accessor.setter, nullptr);
  // Flag 0 leaves the property enumerable, unlike the method checked next.
  EXPECT_EQ(fxOwnProperty(prototype, Key(u"color"))->flag, 0);
  EXPECT_EQ(fxOwnProperty(prototype, Key(u"open"))->flag, SX_DONT_ENUM_FLAG);
  // Hooks: a get hook answers through the result cell, a set hook can swallow.
  sxSlot* object = nullptr;
  ASSERT_TRUE(Guarded([&] {
    // The 50 picks the class and the 4 is stored as the ID of the object's data slot, both checked
    // after the guard.
    object = fxKeepObject(the, fxMakeCustomObject(the, 50, 4, nullptr, nullptr, nullptr));
    sxSlot* magic = fxGetProperty(the, object, gMagic, -1, SX_ANY);
    ASSERT_NE(magic, nullptr);
    EXPECT_EQ(magic->value.integer, 7);
    EXPECT_EQ(fxGetProperty(the, object, Key(u"other"), -1, SX_ANY), nullptr);
    // SX_NO_HOOK skips the get hook, which shows that the 7 was never stored as a property.
    EXPECT_EQ(fxGetProperty(the, object, gMagic, -1, SX_ANY | SX_NO_HOOK), nullptr);
    // fxSetID expects the value below the object on the stack and leaves one slot, which fxPop
    // removes.
    fxInteger(the, fxPush(the), 1);
    fxReference(the, fxPush(the), object);
    fxSetID(the, gSink);
    fxPop(the);
    EXPECT_EQ(fxOwnProperty(object, gSink), nullptr);
    // The enumerate hook's keys come before the object's own.
    fxInteger(the, fxSetProperty(the, object, Key(u"own"), -1, nullptr, SX_OWN | SX_NO_HOOK), 1);
    fxWalkProperties(the, object, fxWalkPropertyName, SX_WALK_STRINGS);
    EXPECT_EQ(Elements(FrameResult()->value.reference), (std::vector<std::string>{"3", "magic", "own"}));
  }));
  EXPECT_EQ(object->next->kind, 50);
  EXPECT_EQ(object->next->ID, 4);
  // An alias after the class: another global constructor over the same prototype.
  ASSERT_TRUE(Guarded([&] { alias = fxBuildCustomAlias(the, &record, Key(u"Gadget")); }));
  ASSERT_NE(alias, nullptr);
  EXPECT_EQ(fxOwnProperty(alias, SX_ID_PROTOTYPE)->value.reference, prototype);
  // The alias shares the prototype but does not take it over: its constructor property still names
  // the first constructor.
  EXPECT_EQ(fxOwnProperty(prototype, SX_ID_CONSTRUCTOR)->value.reference, constructor);
}

TEST_F(HostClassTest, MadeObjectsLiveInTheResultCellUntilTheNext) {
  sxSlot* text = nullptr;
  ASSERT_TRUE(Guarded([&] { text = fxMakeStringObject(the, u"abc"); }));
  EXPECT_EQ(fxCell(the, SX_RESULT_CELL)->value.reference, text);
  EXPECT_EQ(fxOwnProperty(text, SX_ID_LENGTH)->value.integer, 3);
  // Null text is accepted and makes an empty string.
  ASSERT_TRUE(Guarded([&] { text = fxMakeStringObject(the, nullptr); }));
  EXPECT_EQ(fxOwnProperty(text, SX_ID_LENGTH)->value.integer, 0);
  sxSlot* error = nullptr;
  // Making the error also stores it in the exception cell but does not throw, so the guard
  // succeeds.
  ASSERT_TRUE(Guarded([&] { error = fxMakeErrorObject(the, 0, u"boom"); }));
  EXPECT_EQ(error->value.instance.prototype, CellInstance(SX_ERROR_PROTOTYPE_CELL));
  EXPECT_EQ(fxCell(the, SX_EXCEPTION_CELL)->value.reference, error);
  EXPECT_EQ(fxOwnProperty(error, SX_ID_MESSAGE)->flag, SX_DONT_ENUM_FLAG);
  // Of two makers in a row the first object is freed at the next collection unless anchored.
  sxSlot* first = nullptr;
  sxSlot* anchored = nullptr;
  ASSERT_TRUE(Guarded([&] {
    first = fxMakeObject(the);
    // The second object takes the result cell, the one place that referred to the first, and the
    // collection then frees the first.
    fxMakeObject(the);
    fxCollectGarbage(the);
  }));
  // Read before anything else is allocated, because a later allocation could take the freed cell.
  EXPECT_EQ(first->kind, SX_UNDEFINED_KIND);  // a freed cell is reset
  ASSERT_TRUE(Guarded([&] {
    // Same order as above, but the anchor keeps the object alive after it leaves the result cell.
    anchored = fxKeepObject(the, fxMakeObject(the));
    fxMakeObject(the);
    fxCollectGarbage(the);
  }));
  EXPECT_EQ(anchored->kind, SX_INSTANCE_KIND);
  // A host instance made for a prototype has no data to read yet.
  sxSlot* instance = nullptr;
  ASSERT_TRUE(Guarded([&] {
    fxNewHostObject(the, nullptr);
    // Uses the host object just made as the prototype. The new instance has a host slot of its
    // own, with a null data pointer.
    instance = fxNewInstanceOf(the);
    EXPECT_TRUE(fxIsKind(instance, SX_HOST_KIND));
    EXPECT_EQ(instance->next->value.words.w0, nullptr);
  }));
  EXPECT_FALSE(Guarded([&] {
    sxSlot reference{};
    fxReference(the, &reference, instance);
    // Asking for the data throws, so a callback never receives a null pointer as if it were data.
    fxGetHostData(the, &reference);
  }));
  EXPECT_EQ(ExceptionMessage(), "no host data");
}
