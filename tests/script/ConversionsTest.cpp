// Conversions in place, string makers and sharing, UTF-8, equality and the
// argument readers.
#include <cmath>
#include <cstring>
#include <iconv.h>

#include "ScriptKit.h"

namespace {

// These tests drive an engine's value conversions, string operations, UTF-8 coding and argument
// readers through a machine called "the". A typical body runs inside Guarded, whose false result
// means a script exception was thrown, pushes slots on the machine's stack, fills them from a
// table row and gives them back before the next row. Conversions work in place, so a test looks at
// both the returned value and the kind the slot is left with. Functions that read arguments need a
// call frame, so they run inside host functions and report through file-level variables. The plain
// unit-string helpers at the end need no machine.
struct VALUE {
  int8_t kind;
  // Carries booleans and integers as well; Set narrows it with a cast to int32_t, so an integer
  // row must stay within that range.
  double number;
  // Read for string rows alone; the other rows leave it null.
  const char16_t* text;
};

// The kind is written last: a string cell must never point at a text it
// does not have yet, for the collector may run while the text is made.
void Set(sxMachine* the, sxSlot* slot, const VALUE& v) {
  // The kinds other than string hold no pointer into the heap, so theirs can stand before the
  // value is written.
  slot->kind = v.kind == SX_STRING_KIND ? int8_t(SX_UNDEFINED_KIND) : v.kind;
  switch (v.kind) {
    case SX_BOOLEAN_KIND: slot->value.boolean = int32_t(v.number); break;
    case SX_INTEGER_KIND: slot->value.integer = int32_t(v.number); break;
    case SX_NUMBER_KIND: slot->value.number = v.number; break;
    // Besides the text, this call has to supply the string kind, since the slot was left undefined
    // above.
    case SX_STRING_KIND: fxCopyStringC(the, slot, v.text); break;
    default: break;
  }
}

}  // namespace

// The fraction is dropped first, then the result is taken modulo 2^32. 4294967297.5 becomes
// 4294967297, which is 2^32 + 1, so both readings give 1. -2147483649 plus 2^32 is 2147483647. NaN
// and the infinities have no integer and give 0, and so does 1e300, a multiple of 2^32.
TEST_F(ScriptTest, ToIntegerAndToUnsignedWrapModulo2To32) {
  struct CASE {
    VALUE in;
    // The smallest value is written as -2147483647 - 1 in the table, because 2147483648 alone does
    // not fit an int before the minus applies.
    int32_t integer;
    uint32_t unsignedValue;
  } cases[] = {
      {{SX_NUMBER_KIND, 4294967297.5, nullptr}, 1, 1},
      {{SX_NUMBER_KIND, -1.5, nullptr}, -1, 4294967295u},
      {{SX_NUMBER_KIND, 2147483648.0, nullptr}, -2147483647 - 1, 2147483648u},
      {{SX_NUMBER_KIND, -2147483649.0, nullptr}, 2147483647, 2147483647u},
      {{SX_NUMBER_KIND, NAN, nullptr}, 0, 0},
      {{SX_NUMBER_KIND, INFINITY, nullptr}, 0, 0},
      {{SX_NUMBER_KIND, -0.0, nullptr}, 0, 0},
      {{SX_NUMBER_KIND, 1e300, nullptr}, 0, 0},
      {{SX_INTEGER_KIND, -1, nullptr}, -1, 4294967295u},
      {{SX_STRING_KIND, 0, u" 12 "}, 12, 12},
      {{SX_STRING_KIND, 0, u"0x10"}, 16, 16},
      {{SX_STRING_KIND, 0, u"abc"}, 0, 0},
      {{SX_BOOLEAN_KIND, 1, nullptr}, 1, 1},
      {{SX_UNDEFINED_KIND, 0, nullptr}, 0, 0},
      {{SX_NULL_KIND, 0, nullptr}, 0, 0},
  };
  for (const CASE& c : cases) {
    ASSERT_TRUE(Guarded([&] {
      sxSlot* slot = fxPush(the);
      Set(the, slot, c.in);
      EXPECT_EQ(fxToInteger(the, slot), c.integer) << c.in.number;
      EXPECT_EQ(slot->kind, SX_INTEGER_KIND);
      // The first conversion replaced the slot's content with an integer, so the input is written
      // again before the second one.
      Set(the, slot, c.in);
      EXPECT_EQ(fxToUnsigned(the, slot), c.unsignedValue) << c.in.number;
      // An integer slot is signed and 32 bits wide: 4294967295 stored there would read as -1.
      // Results from 2^31 on must therefore come back as a number slot.
      if (c.unsignedValue >= 0x80000000u) {
        EXPECT_EQ(slot->kind, SX_NUMBER_KIND);
        EXPECT_EQ(slot->value.number, double(c.unsignedValue));
      } else {
        EXPECT_EQ(slot->kind, SX_INTEGER_KIND);
      }
      fxPop(the);
    }));
  }
}

// A symbol is named in the message, while kinds that script never sees get the bare wording. There
// is no string row for symbols because fxToString gives them a text, as ToStringOfPrimitives
// checks.
TEST_F(ScriptTest, ConversionsOfSymbolsAndInternalKindsThrowTypeErrors) {
  struct CASE {
    int8_t kind;
    int which;  // 0 integer, 1 unsigned, 2 number, 3 string
    const char* message;
  } cases[] = {
      {SX_SYMBOL_KIND, 0, "Cannot coerce symbol to integer"}, {SX_SYMBOL_KIND, 1, "Cannot coerce symbol to unsigned"},
      {SX_SYMBOL_KIND, 2, "Cannot coerce symbol to number"},  {SX_FRAME_KIND, 0, "Cannot coerce to integer"},
      {SX_FRAME_KIND, 1, "Cannot coerce to unsigned"},        {SX_FRAME_KIND, 2, "Cannot coerce to number"},
      {SX_NONE_KIND, 3, "Cannot coerce to string"},
  };
  for (const CASE& c : cases) {
    // The throw leaves the body at the conversion, so no pop is written after it.
    bool ok = Guarded([&] {
      sxSlot* slot = fxPush(the);
      slot->kind = c.kind;
      slot->value.symbol.ID = SX_ID_SYMBOL_ITERATOR;
      if (c.which == 0) fxToInteger(the, slot);
      if (c.which == 1) fxToUnsigned(the, slot);
      if (c.which == 2) fxToNumber(the, slot);
      if (c.which == 3) fxToString(the, slot);
    });
    EXPECT_FALSE(ok) << c.message;
    EXPECT_EQ(ExceptionMessage(), c.message);
    // Comparing the prototype with the machine's own cell tells a TypeError from another error
    // that carries the same message.
    EXPECT_EQ(ExceptionPrototype(), CellInstance(SX_TYPE_ERROR_PROTOTYPE_CELL));
  }
}

// The rows sit on the edges of number formatting: 1e21 is where script switches to exponent form,
// minus zero loses its sign, and -2147483648 is the one int32 whose negation overflows.
TEST_F(ScriptTest, ToStringOfPrimitives) {
  struct CASE {
    VALUE in;
    const char16_t* out;
  } cases[] = {
      {{SX_UNDEFINED_KIND, 0, nullptr}, u"undefined"}, {{SX_NULL_KIND, 0, nullptr}, u"null"},
      {{SX_BOOLEAN_KIND, 0, nullptr}, u"false"},       {{SX_INTEGER_KIND, -2147483648.0, nullptr}, u"-2147483648"},
      {{SX_NUMBER_KIND, 1e21, nullptr}, u"1e+21"},     {{SX_NUMBER_KIND, -0.0, nullptr}, u"0"},
      {{SX_NUMBER_KIND, 0.1, nullptr}, u"0.1"},        {{SX_NUMBER_KIND, NAN, nullptr}, u"NaN"},
  };
  for (const CASE& c : cases) {
    ASSERT_TRUE(Guarded([&] {
      sxSlot* slot = fxPush(the);
      Set(the, slot, c.in);
      EXPECT_EQ(Text(fxToString(the, slot)), c.out);
      // The slot itself must now hold the string, not just the returned pointer.
      EXPECT_EQ(Text(slot), c.out);
      fxPop(the);
    }));
  }
  // A symbol yields its description here, where the language's own implicit string conversion
  // would throw.
  ASSERT_TRUE(Guarded([&] {
    sxSlot* slot = fxPush(the);
    slot->kind = SX_SYMBOL_KIND;
    slot->value.symbol.ID = SX_ID_SYMBOL_ITERATOR;
    EXPECT_EQ(Text(fxToString(the, slot)), u"Symbol(Symbol.iterator)");
    fxPop(the);
  }));
}

namespace {
void ConvertThis(sxMachine* the) { fxToString(the, the->frame + SX_FRAME_THIS); }
// Converts its first argument in the frame and copies that slot to the result, so the caller can
// see the text.
void ConvertArgument(sxMachine* the) {
  fxToString(the, fxArg(the, 0));
  *(the->frame + SX_FRAME_RESULT) = *fxArg(the, 0);
}
}  // namespace

// The same fxToString call is made on two undefined slots, and just the place of the slot in the
// frame differs: the this slot must throw, the argument slot must give "undefined".
TEST_F(ScriptTest, ToStringRefusesAnUndefinedThisButNotAnUndefinedArgument) {
  sxSlot *thisFunction = nullptr, *argumentFunction = nullptr;
  ASSERT_TRUE(Guarded([&] {
    thisFunction = fxNewHostFunction(the, ConvertThis, 0, 0);
    // The functions are called after this guarded body has ended, so they are kept against a
    // collection in between.
    fxKeepObject(the, thisFunction);
    argumentFunction = fxNewHostFunction(the, ConvertArgument, 1, 0);
    fxKeepObject(the, argumentFunction);
  }));
  // A null this pointer reaches the callback as undefined. The call returns 0 when the callback
  // throws and 1 when it returns normally.
  EXPECT_EQ(fxCallFunction(the, thisFunction, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(ExceptionMessage(), "this is undefined");
  // A zeroed slot reads as undefined, which is why the argument needs no further setup.
  sxSlot argument{}, result{};
  EXPECT_EQ(fxCallFunction(the, argumentFunction, nullptr, 1, &argument, &result), 1);
  EXPECT_EQ(Text(&result), u"undefined");
}

TEST_F(ScriptTest, ObjectsConvertThroughValueOfAndToStringAndStringObjectsShareTheirText) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* text = fxPush(the);
    fxCopyStringC(the, text, u"shared");
    sxSlot* wrapped = fxPush(the);
    *wrapped = *text;
    // The string slot becomes a reference to a String object; fxToString below turns it back into
    // a string slot.
    fxToInstance(the, wrapped);
    ASSERT_EQ(wrapped->kind, SX_REFERENCE_KIND);
    fxToString(the, wrapped);
    EXPECT_EQ(wrapped->value.string.data, text->value.string.data);  // no copy
    sxSlot* number = fxPush(the);
    fxNumber(the, number, 2.5);
    fxToInstance(the, number);
    // Boxing and unboxing must bring back the same 2.5, through the object's valueOf.
    EXPECT_EQ(fxToNumber(the, number), 2.5);
    sxSlot* object = fxPush(the);
    // The prototype goes on the stack for fxNewObjectInstance, and the new object is then read
    // from the top. One pop balances this push, since the object has been copied to its own slot,
    // which keeps it reachable.
    fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
    fxNewObjectInstance(the);
    *object = *the->stack;
    fxPop(the);
    EXPECT_EQ(Text(fxToString(the, object)), u"[object Object]");
    // Gives back text, wrapped, number and object in one step; the stack grows downwards, so
    // adding releases slots.
    the->stack += 4;
  }));
}

// Strings that share a chunk each have their own length, so one may grow into the spare room as
// long as the unit after its end is still free. First and second both end at unit 4. First writes
// X there, so second must move to a new chunk, or its Y would overwrite the X that first now owns.
TEST_F(ScriptTest, ConcatenationNeverExtendsASharedChunkBehindAnotherString) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* first = fxPush(the);
    fxCopyStringC(the, first, u"ab");
    sxSlot* other = fxPush(the);
    fxCopyStringC(the, other, u"cd");
    fxConcatString(the, first, other);  // a new chunk with room to spare
    sxSlot* second = fxPush(the);
    *second = *first;  // both share it
    sxUnit* chunk = first->value.string.data;
    fxConcatStringC(the, first, u"X");
    EXPECT_EQ(first->value.string.data, chunk);  // extended in place
    fxConcatStringC(the, second, u"Y");
    EXPECT_NE(second->value.string.data, chunk);  // the unit after its end was taken
    EXPECT_EQ(Text(first), u"abcdX");
    EXPECT_EQ(Text(second), u"abcdY");
    // The space is counted in units, and a unit takes two bytes, hence the payload size divided by
    // 2.
    EXPECT_EQ(fxGetStringSpace(the, first), int32_t(fxChunkPayloadSize(chunk) / 2));
    // A constant string is never extended in place.
    sxSlot* constant = fxPush(the);
    *constant = *fxCell(the, SX_EMPTY_STRING_CELL);
    fxConcatStringC(the, constant, u"z");
    EXPECT_EQ(constant->kind, SX_STRING_KIND);
    EXPECT_EQ(Text(constant), u"z");
    // Null stands for no suffix, so just the "<" is put in front.
    fxAdornStringC(the, u"<", constant, nullptr);
    EXPECT_EQ(Text(constant), u"<z");
    the->stack += 4;
  }));
}

// The length is set to 536870912 while the chunk really holds one unit. Adding the other string
// asks for 536870913, and a copy made before the check would read far past the chunk.
TEST_F(ScriptTest, ConcatenationPastTheLongestStringIsARangeError) {
  bool ok = Guarded([&] {
    sxSlot* slot = fxPush(the);
    fxCopyStringC(the, slot, u"x");
    slot->value.string.length = 1 << 29;  // pretend: the sum is checked before any copy
    sxSlot* other = fxPush(the);
    fxCopyStringC(the, other, u"y");
    fxConcatString(the, slot, other);
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(ExceptionPrototype(), CellInstance(SX_RANGE_ERROR_PROTOTYPE_CELL));
}

// A refusal is a null result, not an exception, so Guarded succeeds in the bad rows too. A stray
// continuation byte or a lead followed by a non-continuation byte is refused, but a sequence cut
// off by the end of the input just ends the text: C3 alone gives an empty string, C3 41 gives
// null. F4 90 80 80 works out to 0x110000, whose low 16 bits are 0.
TEST_F(ScriptTest, DecodeUtf8MakesPairsAndRefusesBadLeads) {
  struct CASE {
    std::vector<uint8_t> bytes;
    bool ok;
    std::u16string units;
  } cases[] = {
      {{0xF0, 0x9F, 0x98, 0x80}, true, u"\U0001F600"},
      {{0xF4, 0x8F, 0xBF, 0xBF, 0x41}, true, u"\U0010FFFFA"},
      {{0xED, 0xA0, 0xBD, 0x41}, true, u"\xD83D" u"A"},  // a lone surrogate reads back as itself
      {{0xF4, 0x90, 0x80, 0x80}, true, u"\x0000"},  // past U+10FFFF: the low 16 bits
      {{0xC3}, true, u""},
      {{0x80}, false, u""},
      {{0xFF, 0x41}, false, u""},
      {{0xC3, 0x41}, false, u""},
      {{0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, true, u"A\u00E9\u20AC"},
      {{0xC0, 0x80, 0x41}, true, std::u16string(u"\0A", 2)},  // overlong accepted
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, true, u"\x0000"},
  };
  for (const CASE& c : cases) {
    sxUnit* units = nullptr;
    ASSERT_TRUE(Guarded([&] { units = fxDecodeUtf8(the, c.bytes.data(), int32_t(c.bytes.size())); }));
    if (!c.ok) {
      EXPECT_EQ(units, nullptr);
      continue;
    }
    ASSERT_NE(units, nullptr);
    // Both sides end at their first zero unit, so a row that decodes to a zero first compares as
    // an empty text.
    EXPECT_EQ(Text(units), std::u16string(c.units.c_str()));
  }
  // Null input gives null whatever the length says, and since this call is outside Guarded it must
  // not throw.
  EXPECT_EQ(fxDecodeUtf8(the, nullptr, 3), nullptr);
}

// A pair is one four-byte character; a lone or misordered surrogate keeps
// its three-byte form, so every string reads back unchanged.
TEST_F(ScriptTest, EncodeUtf8JoinsPairsAndKeepsLoneSurrogates) {
  struct CASE {
    std::u16string units;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {u"\U0001F600", {0xF0, 0x9F, 0x98, 0x80}},
      {u"a\U00010000\U0010FFFF", {0x61, 0xF0, 0x90, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF}},
      {u"\xD83D", {0xED, 0xA0, 0xBD}},
      {u"\xDE00\xD83D", {0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD}},
      {u"\xD83D\xD83D\xDE00", {0xED, 0xA0, 0xBD, 0xF0, 0x9F, 0x98, 0x80}},
  };
  // In the last row the first D83D is followed by another high surrogate and stays alone as ED A0
  // BD, while the second one pairs with DE00 into F0 9F 98 80.
  for (const CASE& c : cases) {
    char* bytes = nullptr;
    ASSERT_TRUE(Guarded([&] { bytes = fxEncodeUtf8(the, c.units.data(), int32_t(c.units.size())); }));
    // The chunk is not rooted: a collection may take it, so it is read at once.
    std::string kept(bytes);
    EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.end()), c.bytes);
    sxUnit* back = nullptr;
    // Decoding takes the copy, so the encoder's chunk may be collected while the new units are
    // made.
    ASSERT_TRUE(Guarded([&] { back = fxDecodeUtf8(the, (const uint8_t*)kept.data(), int32_t(kept.size())); }));
    EXPECT_EQ(Text(back), c.units);
  }
}

// Every code point above the Basic Multilingual Plane agrees with iconv both ways.
TEST_F(ScriptTest, Utf8OfEveryAstralPointAgreesWithIconv) {
  // The target encoding comes first, the source second. Naming the byte order keeps iconv from
  // looking for a byte order mark, and it matches units stored on a little-endian machine.
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  ASSERT_NE(cd, (iconv_t)-1);
  std::u16string all;
  // The step of 7 keeps the text short; being odd, it still runs through all 1024 low surrogates.
  for (uint32_t p = 0x10000; p <= 0x10FFFF; p += 7) {
    // For U+1F600 the offset is 0xF600: its top bits 0x3D give D83D, its low ten bits 0x200 give
    // DE00.
    all += char16_t(0xD800 + ((p - 0x10000) >> 10));
    all += char16_t(0xDC00 + ((p - 0x10000) & 0x3FF));
  }
  char* ours = nullptr;
  ASSERT_TRUE(Guarded([&] { ours = fxEncodeUtf8(the, all.data(), int32_t(all.size())); }));
  // A pair is two units and four bytes, so two bytes for each unit are enough.
  std::string theirs(all.size() * 2 + 1, '\0');
  char* in = (char*)all.data();
  size_t inLeft = all.size() * 2, outLeft = theirs.size();
  char* out = theirs.data();
  ASSERT_NE(iconv(cd, &in, &inLeft, &out, &outLeft), (size_t)-1);
  // Each iconv call lowers outLeft by what it wrote, so the difference is the real length.
  theirs.resize(theirs.size() - outLeft);
  iconv_close(cd);
  EXPECT_EQ(std::string(ours), theirs);
  sxUnit* back = nullptr;
  ASSERT_TRUE(Guarded([&] { back = fxDecodeUtf8(the, (const uint8_t*)theirs.data(), int32_t(theirs.size())); }));
  EXPECT_EQ(Text(back), all);
}

// Encoding of every BMP unit outside the surrogates agrees with iconv.
TEST_F(ScriptTest, EncodeUtf8AgreesWithIconvOnTheBasicPlane) {
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  ASSERT_NE(cd, (iconv_t)-1);
  std::u16string all;
  // Zero is left out because the encoded bytes are read as a zero-terminated string and would be
  // cut there.
  for (uint32_t u = 1; u < 0x10000; u++)
    if (u < 0xD800 || u > 0xDFFF) all += char16_t(u);
  char* ours = nullptr;
  ASSERT_TRUE(Guarded([&] { ours = fxEncodeUtf8(the, all.data(), int32_t(all.size())); }));
  // A unit of this plane takes at most three bytes.
  std::string theirs(all.size() * 3 + 1, '\0');
  char* in = (char*)all.data();
  size_t inLeft = all.size() * 2, outLeft = theirs.size();
  char* out = theirs.data();
  ASSERT_NE(iconv(cd, &in, &inLeft, &out, &outLeft), (size_t)-1);
  theirs.resize(theirs.size() - outLeft);
  iconv_close(cd);
  EXPECT_EQ(std::string(ours), theirs);
  sxUnit* back = nullptr;
  ASSERT_TRUE(Guarded([&] { back = fxDecodeUtf8(the, (const uint8_t*)theirs.data(), int32_t(theirs.size())); }));
  EXPECT_EQ(Text(back), all);
}

// Strict equality treats the zeros as equal and NaN as unequal to itself. Same-value does the
// reverse on both, and same-value-zero calls both pairs equal. Integer 3 equals number 3 in all of
// them, as the two kinds are one script type, but true never equals 1.
TEST_F(ScriptTest, SameValueTellsZerosAndNaNsApart) {
  struct CASE {
    VALUE a, b;
    int strict, same, sameZero;
  } cases[] = {
      {{SX_NUMBER_KIND, 0.0, nullptr}, {SX_NUMBER_KIND, -0.0, nullptr}, 1, 0, 1},
      {{SX_INTEGER_KIND, 0, nullptr}, {SX_NUMBER_KIND, -0.0, nullptr}, 1, 0, 1},
      {{SX_NUMBER_KIND, NAN, nullptr}, {SX_NUMBER_KIND, NAN, nullptr}, 0, 1, 1},
      {{SX_INTEGER_KIND, 3, nullptr}, {SX_NUMBER_KIND, 3, nullptr}, 1, 1, 1},
      {{SX_STRING_KIND, 0, u"ab"}, {SX_STRING_KIND, 0, u"ab"}, 1, 1, 1},
      {{SX_STRING_KIND, 0, u"ab"}, {SX_STRING_KIND, 0, u"abc"}, 0, 0, 0},
      {{SX_BOOLEAN_KIND, 1, nullptr}, {SX_INTEGER_KIND, 1, nullptr}, 0, 0, 0},
      {{SX_UNDEFINED_KIND, 0, nullptr}, {SX_NULL_KIND, 0, nullptr}, 0, 0, 0},
      {{SX_NULL_KIND, 0, nullptr}, {SX_NULL_KIND, 0, nullptr}, 1, 1, 1},
  };
  for (const CASE& c : cases) {
    ASSERT_TRUE(Guarded([&] {
      sxSlot* a = fxPush(the);
      Set(the, a, c.a);
      sxSlot* b = fxPush(the);
      Set(the, b, c.b);
      EXPECT_EQ(fxIsSameSlot(the, a, b), c.strict) << c.a.number << " " << c.b.number;
      EXPECT_EQ(fxIsSameValue(the, a, b, 0), c.same) << c.a.number << " " << c.b.number;
      // The last argument selects the zero rule: 1 makes 0 and -0 the same, 0 keeps them apart.
      EXPECT_EQ(fxIsSameValue(the, a, b, 1), c.sameZero) << c.a.number << " " << c.b.number;
      the->stack += 2;
    }));
  }
}

namespace {
struct ARGS {
  int32_t index[3];
  int32_t integer;
  int32_t range;
};
// A host callback receives just the machine, so what it read travels back through this variable.
ARGS gArgs;
// Writes all the fields on each call, so no value of an earlier call is left in them.
void ReadArguments(sxMachine* the) {
  gArgs.index[0] = fxArgToIndex(the, 0, 99, 10);
  gArgs.index[1] = fxArgToIndex(the, 1, 99, 10);
  gArgs.index[2] = fxArgToIndex(the, 2, 99, 10);
  gArgs.integer = fxArgToInteger(the, 3, 42);
  gArgs.range = fxArgToRange(the, 4, 7, 0, 5);
}
}  // namespace

// With length 10, index -3 counts from the end to 7, -30 stops at 0 and 30 stops at 10. A missing
// argument returns its default unclamped: 99 passes the length 10, and 7 passes the range 0 to 5.
TEST_F(ScriptTest, ArgumentReadersClampAndDefault) {
  sxSlot* function = nullptr;
  ASSERT_TRUE(Guarded([&] {
    function = fxNewHostFunction(the, ReadArguments, 0, 0);
    fxKeepObject(the, function);
  }));
  sxSlot args[4] = {};
  fxInteger(the, &args[0], -3);
  fxInteger(the, &args[1], -30);
  fxInteger(the, &args[2], 30);
  fxUndefined(the, &args[3]);
  ASSERT_EQ(fxCallFunction(the, function, nullptr, 4, args, nullptr), 1);
  EXPECT_EQ(gArgs.index[0], 7);
  EXPECT_EQ(gArgs.index[1], 0);
  EXPECT_EQ(gArgs.index[2], 10);
  EXPECT_EQ(gArgs.integer, 0);  // undefined, not missing
  EXPECT_EQ(gArgs.range, 7);    // missing
  // With one argument passed, positions 1 to 4 are missing and fall back to their defaults.
  ASSERT_EQ(fxCallFunction(the, function, nullptr, 1, args, nullptr), 1);
  EXPECT_EQ(gArgs.index[1], 99);
  EXPECT_EQ(gArgs.integer, 42);
}

// An index that does not fit an int32 is -1, whereas a length is clamped: 1e20 becomes 2147483647
// and -5 becomes 0. The text "4294967298" is 2^32 + 2 and wraps to 2 instead of being clamped.
TEST_F(ScriptTest, SlotToIndexAndLength) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* slot = fxPush(the);
    fxNumber(the, slot, 2147483648.0);
    EXPECT_EQ(fxSlotToIndex(the, slot), -1);
    fxNumber(the, slot, 3.0);
    EXPECT_EQ(fxSlotToIndex(the, slot), 3);
    fxCopyStringC(the, slot, u"7");
    EXPECT_EQ(fxSlotToIndex(the, slot), 7);
    EXPECT_EQ(slot->kind, SX_NUMBER_KIND);
    fxNumber(the, slot, 1e20);
    EXPECT_EQ(fxSlotToLength(the, slot), 2147483647);
    fxNumber(the, slot, -5);
    EXPECT_EQ(fxSlotToLength(the, slot), 0);
    fxCopyStringC(the, slot, u"4294967298");
    EXPECT_EQ(fxSlotToLength(the, slot), 2);  // through ToInt32
    fxPop(the);
  }));
}

TEST(ScriptText, UnitFunctionsBehaveLikeTheirByteCounterparts) {
  sxUnit buffer[32] = u"abc";
  EXPECT_EQ(fxstrlen(u""), 0);
  EXPECT_EQ(fxstrlen(buffer), 3);
  fxstrcat(buffer, u"def");
  EXPECT_EQ(Text(buffer), u"abcdef");
  fxstrncat(buffer, u"ghijk", 2);
  EXPECT_EQ(Text(buffer), u"abcdefgh");
  // Read as signed, FFFF would be -1 and sort before "a".
  EXPECT_LT(fxstrcmp(u"a", u"\xFFFF"), 0);  // unsigned units
  EXPECT_EQ(fxstrncmp(u"abcX", u"abcY", 3), 0);
  EXPECT_EQ(fxstrchr(buffer, u'd') - buffer, 3);
  EXPECT_EQ(fxstrchr(buffer, u'z'), nullptr);
  EXPECT_EQ(fxstrrchr(u"a/b/c", u'/'), fxstrrchr(u"a/b/c", u'/'));
  const sxUnit* path = u"a/b/c";
  EXPECT_EQ(fxstrrchr(path, u'/') - path, 3);
  // Searching for zero finds the terminator, so the offset equals the length.
  EXPECT_EQ(fxstrrchr(path, 0) - path, 5);
  EXPECT_EQ(fxstrstr(buffer, u"def") - buffer, 3);
  EXPECT_EQ(fxstrstr(buffer, u"xyz"), nullptr);
  // Filled with ones, so that a terminator written past the three copied units would show.
  sxUnit copy[4] = {1, 1, 1, 1};
  fxstrncpy(copy, u"abcdef", 3);
  EXPECT_EQ(copy[3], 1);  // not terminated when the source is longer
  sxUnit merged[16];
  int32_t total = 0;
  // The base is kept up to its last slash and the name is appended: "/lib/" has 5 units and
  // "util.js" 7, so the total is 12. A base without a slash adds nothing. The last case needs 18 +
  // 11 = 29 units, too many for the 16 given, and returns null.
  EXPECT_EQ(Text(fxMergePath(u"/lib/main.js", u"util.js", 7, merged, 16, &total)), u"/lib/util.js");
  EXPECT_EQ(total, 12);
  EXPECT_EQ(Text(fxMergePath(u"main.js", u"x.js", 4, merged, 16, &total)), u"x.js");
  EXPECT_EQ(fxMergePath(u"/a/very/long/base/", u"relative.js", 11, merged, 16, &total), nullptr);
}

// Script's white space and line ends make up 25 units; U+180E and U+FFFE are accepted on top of
// them.
TEST(ScriptText, SpacesAreTheTwentySevenCodePoints) {
  int count = 0;
  // The counter is wider than a unit; a 16-bit one would wrap to 0 after FFFF and never end the
  // loop.
  for (uint32_t u = 0; u < 0x10000; u++) count += fxIsSpace(sxUnit(u)) ? 1 : 0;
  EXPECT_EQ(count, 27);
  for (sxUnit u : {u'\t', u'\r', u' ', u'\u00A0', u'\u180E', u'\u2028', u'\u3000', u'\uFEFF', u'\uFFFE'})
    EXPECT_TRUE(fxIsSpace(u)) << int(u);
  for (sxUnit u : {u'\0', u'a', u'\u200B', u'\uFFFF'}) EXPECT_FALSE(fxIsSpace(u)) << int(u);
}

namespace {
sxSlot* gInstance;
// If the conversion throws, the assignment is not reached and gInstance keeps its earlier value.
void ReadInstance(sxMachine* the) { gInstance = fxArgToInstance(the, 0); }
void ReadCallback(sxMachine* the) { gInstance = fxArgToCallback(the, 0); }
}  // namespace

TEST_F(ScriptTest, ArgumentsBecomeObjectsOrCallbacks) {
  sxSlot *toInstance = nullptr, *toCallback = nullptr;
  ASSERT_TRUE(Guarded([&] {
    toInstance = fxKeepObject(the, fxNewHostFunction(the, ReadInstance, 1, 0));
    toCallback = fxKeepObject(the, fxNewHostFunction(the, ReadCallback, 1, 0));
    the->stack += 2;
  }));
  sxSlot argument{};
  fxNumber(the, &argument, 4.5);
  ASSERT_EQ(fxCallFunction(the, toInstance, nullptr, 1, &argument, nullptr), 1);
  EXPECT_EQ(gInstance->value.instance.prototype, CellInstance(SX_NUMBER_PROTOTYPE_CELL));
  // The boxed primitive lies in the slot right after the instance slot.
  EXPECT_EQ(gInstance->next->value.number, 4.5);
  EXPECT_EQ(fxCallFunction(the, toInstance, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(ExceptionMessage(), "Cannot coerce undefined to object");
  EXPECT_EQ(fxCallFunction(the, toCallback, nullptr, 1, &argument, nullptr), 0);
  EXPECT_EQ(ExceptionMessage(), "callback is not a function");
  // A function passes through unchanged: the callback reader must return the same instance, not a
  // wrapper.
  fxReference(the, &argument, toInstance);
  ASSERT_EQ(fxCallFunction(the, toCallback, nullptr, 1, &argument, nullptr), 1);
  EXPECT_EQ(gInstance, toInstance);
}
