// Key IDs: the built-in names at their fixed positions, keys made in order
// of first use, the 16-bit limit, and key values converted to IDs or
// indexes.
#include "BuiltInNames.h"
#include "ScriptKit.h"

// Checks the key table from two sides. The first tests need no machine and compare the built-in
// name table with the lookups made over it. The others use the fixture's machine, where fxID finds
// or makes a key, fxFindAtom only finds one, and fxReadAtom and fxName go back from an ID to its
// key. The last tests cover fxAt, which turns a key value into an index or a name's ID, and
// fxKeyAt, which goes the other way. Steps that may throw run inside Guarded, which answers false
// when they do.
TEST(ScriptKeys, BuiltInNamesFollowCodeUnitOrderButForSixPlaces) {
  // After the first 18 entries the table is sorted, except at exactly these
  // positions, which stay as they are given.
  const int unordered[] = {32, 99, 226, 542, 763, 808};
  std::vector<int> found;
  // Each recorded ID is the left one of a pair, so 32 means that entry 32 does not sort before
  // entry 33. Equal neighbours count as unordered too. The loop ends one early because it reads id
  // + 1.
  for (int id = 18; id + 1 < SX_ID_COUNT; id++)
    if (fxstrcmp(gxIDStrings[id], gxIDStrings[id + 1]) >= 0) found.push_back(id);
  EXPECT_EQ(found, std::vector<int>(std::begin(unordered), std::end(unordered)));
}

TEST(ScriptKeys, BuiltInIDsAndLengthsAnswerWithoutAMachine) {
  for (int id = SX_SYMBOL_ID_COUNT; id < SX_ID_COUNT; id++) {
    // This round trip also rules out duplicate names: the lookup can give only one ID for a text,
    // so the second holder of the same text would fail.
    EXPECT_EQ(fxBuiltInID(gxIDStrings[id]), id) << Narrow(gxIDStrings[id]);
    EXPECT_EQ(fxBuiltInNameLength(uint16_t(id)), fxstrlen(gxIDStrings[id])) << id;
  }
  // Near misses, other cases, symbols' descriptions and new names are none.
  for (const char16_t* other : {u"", u"lengt", u"lengthy", u"Length", u"LENGTH", u"@", u"Symbol.iterator",
                                u"toStrin", u"neverABuiltInName"})
    EXPECT_EQ(fxBuiltInID(other), 0) << Narrow(other);
  // These IDs sit on both sides of the named range: the last symbol, the first ID past the table
  // and the highest possible key. The answer for no name is -1, which no real length can be.
  for (int id : {0, 1, int(SX_ID_SYMBOL_ITERATOR), int(SX_SYMBOL_ID_COUNT) - 1, int(SX_ID_COUNT), int(SX_MAX_KEYS) - 1})
    EXPECT_EQ(fxBuiltInNameLength(uint16_t(id)), -1) << id;
}

TEST_F(ScriptTest, BuiltInNamesHaveTheirPositionsAsIDs) {
  struct CASE {
    const char16_t* name;
    uint16_t id;
  } cases[] = {{u"*", 15},          {u"*default*", 16}, {u"new.target", 17}, {u"$0", 18},
               {u"Array", 26},      {u"ImageData", 99}, {u"ImageBitmap", 100}, {u"Object", 150},
               {u"length", 742},    {u"message", 779},  {u"prototype", 912}, {u"stack", 1099},
               {u"toString", 1177}, {u"yield", 1243}};
  // The literal IDs pin the table itself. A name inserted before Array would move it from 26 to 27
  // and fail here, while the loop below would still pass because it compares the table with its
  // own positions.
  for (const CASE& c : cases) {
    uint16_t id = 0;
    ASSERT_TRUE(Guarded([&] { id = fxID(the, c.name); }));
    EXPECT_EQ(id, c.id) << Narrow(c.name);
    EXPECT_EQ(Text(fxName(the, c.id)), c.name);
  }
  for (int id = SX_SYMBOL_ID_COUNT; id < SX_ID_COUNT; id++) {
    // fxFindAtom never makes a key, so a built-in that creation left out shows up as null instead
    // of being added by the lookup.
    sxSlot* key = fxFindAtom(the, gxIDStrings[id], -1);
    ASSERT_NE(key, nullptr) << id;
    EXPECT_EQ(key->ID, id);
    EXPECT_EQ(key->kind, SX_KEY_X_KIND);
  }
  // The next free ID has not moved, so asking fxID for built-in names made no new keys.
  EXPECT_EQ(the->keyIndex, SX_CREATED_KEY_COUNT);
}

TEST_F(ScriptTest, NewNamesGetTheNextIDOnceAndSymbolNamesAreNotShared) {
  uint16_t first = 0, again = 0, iterator = 0, symbolA = 0, symbolB = 0;
  ASSERT_TRUE(Guarded([&] {
    first = fxID(the, u"neverSeenBefore");
    // The first 15 units are exactly "neverSeenBefore", so the cut text must find the key made one
    // line earlier.
    again = fxID(the, u"neverSeenBefore-and-more", 15);  // a length cuts the text
    iterator = fxID(the, u"Symbol.iterator");
    symbolA = fxMakeAtom(the, u"description", -1, SX_ATOM_COPY, SX_SYMBOL_TABLE)->ID;
    symbolB = fxMakeAtom(the, u"description", -1, SX_ATOM_COPY, SX_SYMBOL_TABLE)->ID;
  }));
  EXPECT_EQ(first, SX_CREATED_KEY_COUNT);
  EXPECT_EQ(again, first);
  EXPECT_EQ(iterator, SX_CREATED_KEY_COUNT + 1);  // not 5: IDs 0 to 14 are not hashed
  // The same description asked for twice in the symbol table gives one key. Its flag is 0, while a
  // key made for a name carries SX_DONT_ENUM_FLAG.
  EXPECT_EQ(symbolA, symbolB);
  EXPECT_EQ(fxReadAtom(the, symbolA)->flag, 0);
  EXPECT_EQ(fxReadAtom(the, first)->flag, SX_DONT_ENUM_FLAG);
  // keyIndex is the next ID to be handed out, so no key stands there yet.
  EXPECT_EQ(fxName(the, uint16_t(the->keyIndex)), nullptr);
  EXPECT_EQ(fxReadAtom(the, 65535), nullptr);
  EXPECT_EQ(fxFindAtom(the, u"notMadeByFind", -1), nullptr);
}

TEST_F(ScriptTest, KeysRunOutAtSixteenBitsWithAnError) {
  if (fxTortureCollects()) GTEST_SKIP() << "a collection per allocation";
  sxUnit name[16];
  int made = 0;
  bool ok = Guarded([&] {
    // The loop has no exit of its own: only the error thrown by fxID ends it. The increment runs
    // after fxID returns, so made counts the successful calls and not the failing one.
    for (;; made++) {
      int v = made;
      // Writes the number as eight letters from a to p, four bits each, lowest first. 18 is 0x12
      // and gives "cbaaaaaa". Eight letters cover all 32 bits, so no two rounds share a name.
      for (int i = 0; i < 8; i++, v >>= 4) name[i] = sxUnit(u'a' + (v & 15));
      name[8] = 0;
      fxID(the, name);
    }
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(the->keyIndex, SX_MAX_KEYS);
  EXPECT_EQ(made, SX_MAX_KEYS - SX_CREATED_KEY_COUNT);
  EXPECT_EQ(ExceptionPrototype(), CellInstance(SX_ERROR_PROTOTYPE_CELL));
  EXPECT_EQ(ExceptionMessage(), "too many keys");
  // Every ID was handed out once: each key reads back under its own ID.
  for (int id = 0; id < SX_MAX_KEYS; id++) ASSERT_EQ(fxReadAtom(the, uint16_t(id))->ID, id);
  // Known names still resolve.
  uint16_t length = 0;
  // A full table stops only new names. One that already has a key needs no free ID.
  ASSERT_TRUE(Guarded([&] { length = fxID(the, u"length"); }));
  EXPECT_EQ(length, SX_ID_LENGTH);
}

namespace {

// The kind decides which of number and text is read. A null name means that an index is expected.
struct AT_CASE {
  const char* label;
  int8_t kind;
  double number;             // for numbers and integers
  const char16_t* text;      // for strings
  bool indexable;
  int32_t index;             // expected index, or -1 for a name
  const char16_t* name;      // expected name when not an index
};

}  // namespace

TEST_F(ScriptTest, AtConvertsKeysToIndexesOrNames) {
  const AT_CASE cases[] = {
      // Only the canonical text of an index is that index, on any object.
      {"01 on an array", SX_STRING_KIND, 0, u"01", true, -1, u"01"},
      {"+1 on an array", SX_STRING_KIND, 0, u"+1", true, -1, u"+1"},
      {"1e0 on an array", SX_STRING_KIND, 0, u"1e0", true, -1, u"1e0"},
      {"1.0 on an array", SX_STRING_KIND, 0, u"1.0", true, -1, u"1.0"},
      {"0 on an array", SX_STRING_KIND, 0, u"0", true, 0, nullptr},
      {"7 on an array", SX_STRING_KIND, 0, u"7", true, 7, nullptr},
      {"7 on an object", SX_STRING_KIND, 0, u"7", false, 7, nullptr},
      {"2^31-1 as text", SX_STRING_KIND, 0, u"2147483647", false, 2147483647, nullptr},
      {"-1 as text", SX_STRING_KIND, 0, u"-1", true, -1, u"-1"},
      {"2^31 as text", SX_STRING_KIND, 0, u"2147483648", true, -1, u"2147483648"},
      {"empty", SX_STRING_KIND, 0, u"", true, -1, u""},
      {"integer 7 on an object", SX_INTEGER_KIND, 7, nullptr, false, 7, nullptr},
      {"integer -1", SX_INTEGER_KIND, -1, nullptr, true, -1, u"-1"},
      {"number -0", SX_NUMBER_KIND, -0.0, nullptr, true, 0, nullptr},
      {"number 3", SX_NUMBER_KIND, 3, nullptr, false, 3, nullptr},
      {"number 2.5", SX_NUMBER_KIND, 2.5, nullptr, true, -1, u"2.5"},
      {"number 2^32", SX_NUMBER_KIND, 4294967296.0, nullptr, true, -1, u"4294967296"},
      {"boolean", SX_BOOLEAN_KIND, 1, nullptr, true, -1, u"true"},
  };
  for (const AT_CASE& c : cases) {
    ASSERT_TRUE(Guarded([&] {
      // An array (element storage first) or an object with a named property.
      fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
      sxSlot* object = fxNewObjectInstance(the);
      // The named property is needed for the other case: an object without properties counts as
      // indexable too. Element storage is an internal first property with ID 0.
      sxSlot* first = fxNextSlot(the, object, c.indexable ? 0 : SX_ID_LENGTH, c.indexable ? SX_INTERNAL_FLAG : 0);
      if (c.indexable) {
        first->kind = SX_ARRAY_KIND;
        first->value.array = {nullptr, 0};
      }
      sxSlot* key = fxPush(the);
      // A string key stays undefined until fxCopyStringC has given it its text, so the slot is
      // never marked as a string with nothing behind it.
      key->kind = c.kind == SX_STRING_KIND ? int8_t(SX_UNDEFINED_KIND) : c.kind;
      if (c.kind == SX_STRING_KIND) fxCopyStringC(the, key, c.text);
      if (c.kind == SX_INTEGER_KIND) key->value.integer = int32_t(c.number);
      if (c.kind == SX_NUMBER_KIND) key->value.number = c.number;
      if (c.kind == SX_BOOLEAN_KIND) key->value.boolean = 1;
      fxAt(the, object, key);
      // fxAt rewrites the key in its own slot. "7" becomes index 7 with ID 0, while "01" becomes
      // index -1 with the ID of the name "01". Indexes end at 2147483647, so 2147483648 is a name.
      EXPECT_EQ(key->kind, SX_AT_KIND) << c.label;
      EXPECT_EQ(key->value.at.index, c.index) << c.label;
      if (c.name)
        EXPECT_EQ(Text(fxName(the, key->value.at.ID)), c.name) << c.label;
      else
        EXPECT_EQ(key->value.at.ID, 0) << c.label;
      fxPop(the);
      fxPop(the);
    })) << c.label;
  }
}

TEST_F(ScriptTest, IndexableObjectsAreThoseWithElementsOrNoProperties) {
  ASSERT_TRUE(Guarded([&] {
    fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
    sxSlot* object = fxNewObjectInstance(the);
    EXPECT_TRUE(fxIsIndexable(object));
    sxSlot* property = fxNextSlot(the, object, SX_ID_LENGTH, 0);
    EXPECT_FALSE(fxIsIndexable(object));
    // The same property is turned into an internal one, so only its ID, flag and kind change
    // between the checks. The date kind below shows that being internal is not enough.
    property->ID = 0;
    property->flag = SX_INTERNAL_FLAG;
    property->kind = SX_STRING_X_KIND;
    EXPECT_TRUE(fxIsIndexable(object));  // a String wrapper
    property->kind = SX_DATE_KIND;
    EXPECT_FALSE(fxIsIndexable(object));
    fxPop(the);
  }));
  EXPECT_TRUE(fxIsIndexable(CellInstance(SX_ARRAY_PROTOTYPE_CELL)));
}

TEST_F(ScriptTest, KeyAtGivesNamesSymbolsAndIndexText) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* slot = fxPush(the);
    // An index of -1 says that the ID holds the key. With a real index the ID is 0, the same
    // pairing that fxAt produces.
    fxKeyAt(the, SX_ID_LENGTH, -1, slot);
    EXPECT_EQ(slot->kind, SX_STRING_X_KIND);
    EXPECT_EQ(Text(slot), u"length");
    fxKeyAt(the, SX_ID_SYMBOL_ITERATOR, -1, slot);
    EXPECT_EQ(slot->kind, SX_SYMBOL_KIND);
    EXPECT_EQ(slot->value.symbol.ID, SX_ID_SYMBOL_ITERATOR);
    fxKeyAt(the, 0, 2147483647, slot);
    EXPECT_EQ(Text(slot), u"2147483647");
    fxPop(the);
  }));
  sxUnit buffer[8];
  // Eight units leave room for seven letters and the terminator, so "prototype" loses its last two
  // letters.
  EXPECT_EQ(Text(fxIDToString(the, SX_ID_PROTOTYPE, buffer, 8)), u"prototy");
  EXPECT_EQ(Text(fxIDToString(the, 0, buffer, 8)), u"0");
  EXPECT_EQ(Text(fxIDToString(the, 60000, buffer, 8)), u"");
}
