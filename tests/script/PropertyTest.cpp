// Instances and prototypes, property lookup, definition and deletion, the
// key walk with its order, for-in enumerators, descriptors, and the stack
// operations of native code.
#include <cmath>

#include "ObjectKit.h"
#include "ShellKit.h"

namespace {

int gSetterCalls;
sxSlot gSetterThis;
void SetterReturnsFive(sxMachine* the) {
  gSetterCalls++;
  gSetterThis = the->frame[SX_FRAME_THIS];
  fxInteger(the, the->frame + SX_FRAME_RESULT, 5);
}
void Getter(sxMachine* the) { fxInteger(the, the->frame + SX_FRAME_RESULT, 42); }
void OtherGetter(sxMachine* the) { fxInteger(the, the->frame + SX_FRAME_RESULT, 43); }

int gLengthReads;
void LengthTwo(sxMachine* the) {
  gLengthReads++;
  fxInteger(the, the->frame + SX_FRAME_RESULT, 2);
}
std::vector<int> gArguments;
void RecordsArguments(sxMachine* the) {
  gArguments.clear();
  for (int32_t i = 0; i < fxArgCount(the); i++)
    gArguments.push_back(fxArg(the, i)->kind == SX_INTEGER_KIND ? fxArg(the, i)->value.integer : -1);
}

}  // namespace

TEST_F(ObjectTest, DefiningAMissingPropertyWithOnlyAValueMakesAConstant) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* object = NewObject();
    sxSlot descriptor{};
    fxInteger(the, &descriptor, 7);
    ASSERT_EQ(fxDefineObjectProperty(the, object, Key(u"k"), -1, &descriptor, 0), 1);
    sxSlot* property = fxGetProperty(the, object, Key(u"k"), -1, SX_OWN);
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(property->flag, SX_BUILT_IN_DATA_FLAGS);
    EXPECT_EQ(property->value.integer, 7);
  }));
}

TEST_F(ObjectTest, AConstantAcceptsOnlyTheSameValue) {
  struct CASE {
    const char* name;
    int8_t storedKind;
    double stored;
    int8_t givenKind;
    double given;
    int accepted;
  } cases[] = {
      {"NaN over NaN", SX_NUMBER_KIND, NAN, SX_NUMBER_KIND, NAN, 1},
      {"1 over 1.0", SX_NUMBER_KIND, 1.0, SX_INTEGER_KIND, 1, 1},
      {"1.0 over 1", SX_INTEGER_KIND, 1, SX_NUMBER_KIND, 1.0, 1},
      {"2 over 1", SX_INTEGER_KIND, 1, SX_INTEGER_KIND, 2, 0},
      {"-0 over +0", SX_NUMBER_KIND, 0.0, SX_NUMBER_KIND, -0.0, 0},
  };
  for (const CASE& c : cases) {
    ASSERT_TRUE(Guarded([&] {
      sxSlot* object = NewObject();
      sxSlot descriptor{};
      auto fill = [&](int8_t kind, double value) {
        if (kind == SX_INTEGER_KIND)
          fxInteger(the, &descriptor, int32_t(value));
        else
          fxNumber(the, &descriptor, value);
      };
      fill(c.storedKind, c.stored);
      ASSERT_EQ(fxDefineObjectProperty(the, object, Key(u"c"), -1, &descriptor, 0), 1);
      fill(c.givenKind, c.given);
      EXPECT_EQ(fxDefineObjectProperty(the, object, Key(u"c"), -1, &descriptor, 0), c.accepted) << c.name;
      // Making it writable or configurable again is refused.
      descriptor.flag = 0;
      fill(c.storedKind, c.stored);
      EXPECT_EQ(fxDefineObjectProperty(the, object, Key(u"c"), -1, &descriptor, SX_DEFINE_WRITABLE), 0) << c.name;
      EXPECT_EQ(fxDefineObjectProperty(the, object, Key(u"c"), -1, &descriptor, SX_DEFINE_CONFIGURABLE), 0);
      // Attributes only, unchanged: accepted.
      descriptor.kind = SX_NONE_KIND;
      descriptor.flag = SX_DONT_ENUM_FLAG;
      EXPECT_EQ(fxDefineObjectProperty(the, object, Key(u"c"), -1, &descriptor, SX_DEFINE_ENUMERABLE), 1);
      the->stack++;
    }));
  }
}

TEST_F(ObjectTest, ANonConfigurableAccessorKeepsItsFunctions) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* object = NewObject();
    sxSlot* getter = fxNewHostFunction(the, Getter, 0, 0);
    sxSlot* setter = fxNewHostFunction(the, SetterReturnsFive, 1, 0);
    sxSlot* other = fxNewHostFunction(the, OtherGetter, 1, 0);
    sxSlot descriptor{};
    descriptor.kind = SX_ACCESSOR_KIND;
    descriptor.value.accessor = {getter, setter};
    descriptor.flag = SX_DONT_DELETE_FLAG;
    const int all = SX_DEFINE_GETTER | SX_DEFINE_SETTER | SX_DEFINE_CONFIGURABLE | SX_DEFINE_ENUMERABLE;
    uint16_t p = Key(u"p");
    ASSERT_EQ(fxDefineObjectProperty(the, object, p, -1, &descriptor, all), 1);
    // The functions are named after the key with their prefixes.
    EXPECT_EQ(Text(fxOwnProperty(getter, SX_ID_NAME)), u"get p");
    EXPECT_EQ(Text(fxOwnProperty(setter, SX_ID_NAME)), u"set p");
    descriptor.value.accessor = {getter, other};
    EXPECT_EQ(fxDefineObjectProperty(the, object, p, -1, &descriptor, SX_DEFINE_GETTER | SX_DEFINE_SETTER), 0);
    descriptor.value.accessor = {getter, setter};
    EXPECT_EQ(fxDefineObjectProperty(the, object, p, -1, &descriptor, SX_DEFINE_GETTER | SX_DEFINE_SETTER), 1);
    descriptor.kind = SX_NONE_KIND;  // attributes only
    descriptor.flag = 0;
    EXPECT_EQ(fxDefineObjectProperty(the, object, p, -1, &descriptor, SX_DEFINE_ENUMERABLE), 1);
    descriptor.flag = SX_DONT_ENUM_FLAG;
    EXPECT_EQ(fxDefineObjectProperty(the, object, p, -1, &descriptor, SX_DEFINE_ENUMERABLE), 0);
    fxInteger(the, &descriptor, 1);
    EXPECT_EQ(fxDefineObjectProperty(the, object, p, -1, &descriptor, 0), 0);  // no data over an accessor
  }));
}

TEST_F(ObjectTest, AssignmentFindsInheritedReadOnlyAndAccessorCells) {
  gSetterCalls = 0;
  ASSERT_TRUE(Guarded([&] {
    sxSlot* prototype = NewObject();
    sxSlot* object = NewObject(prototype);
    sxSlot descriptor{};
    fxInteger(the, &descriptor, 1);
    ASSERT_EQ(fxDefineObjectProperty(the, prototype, Key(u"ro"), -1, &descriptor, 0), 1);
    sxSlot* setter = fxNewHostFunction(the, SetterReturnsFive, 1, 0);
    descriptor.kind = SX_ACCESSOR_KIND;
    descriptor.value.accessor = {nullptr, setter};
    ASSERT_EQ(fxDefineObjectProperty(the, prototype, Key(u"acc"), -1, &descriptor, SX_DEFINE_SETTER), 1);
    fxPop(the);

    // A read-only inherited cell is answered and the stack operation refuses it.
    sxSlot* cell = fxSetProperty(the, object, Key(u"ro"), -1, nullptr, 0);
    EXPECT_EQ(cell, fxOwnProperty(prototype, Key(u"ro")));
    fxInteger(the, fxPush(the), 9);
    fxReference(the, fxPush(the), object);
    fxSetID(the, Key(u"acc"));
    // The setter ran with the object as this; its result is what stays.
    EXPECT_EQ(gSetterCalls, 1);
    EXPECT_EQ(gSetterThis.value.reference, object);
    EXPECT_EQ(the->stack->value.integer, 5);
    fxPop(the);
    EXPECT_EQ(fxOwnProperty(object, Key(u"acc")), nullptr);
  }));
  EXPECT_FALSE(Guarded([&] {
    sxSlot* object = NewObject(fxGetInstance(the, the->stack + 1));
    fxInteger(the, fxPush(the), 9);
    fxReference(the, fxPush(the), object);
    fxSetID(the, Key(u"ro"));
  }));
  EXPECT_EQ(ExceptionMessage(), "[qvSet] ro: not writable");
}

TEST_F(ObjectTest, SetAllRefusalsNameTheKey) {
  enum { CLOSED, NO_SETTER, CLOSED_INDEX };
  struct CASE {
    int shape;
    const char* expected;
  } cases[] = {
      {CLOSED, "[qvSet] x: not extensible"},
      {NO_SETTER, "[qvSet] x: no setter"},
      {CLOSED_INDEX, "[qvSet] 3: not extensible"},
  };
  for (const CASE& c : cases) {
    EXPECT_FALSE(Guarded([&] {
      sxSlot* object = NewObject();
      if (c.shape == NO_SETTER) {
        sxSlot* cell = fxSetProperty(the, object, Key(u"x"), -1, nullptr, 0);
        cell->kind = SX_ACCESSOR_KIND;
        cell->value.accessor = {nullptr, nullptr};
      } else {
        fxPreventObjectExtensions(the, object);
      }
      fxInteger(the, fxPush(the), 1);
      fxReference(the, fxPush(the), object);
      if (c.shape == CLOSED_INDEX)
        fxSetIndex(the, 3);
      else
        fxSetID(the, Key(u"x"));
    }));
    EXPECT_EQ(ExceptionMessage(), c.expected);
  }
}

// A private member is keyed by its name and the brand of the class
// evaluation that made it (the index of its key), and is found only on the
// object itself: another brand, a prototype or the string "#x" miss it, and
// only a class's definition adds one.
TEST_F(ObjectTest, PrivateMembersAreFoundByNameAndBrandOnTheObjectItself) {
  sxSlot* object = nullptr;
  sxSlot* heir = nullptr;
  uint16_t privateX = 0;
  ASSERT_TRUE(Guarded([&] {
    privateX = fxMakeAtom(the, u"#x", -1, SX_ATOM_COPY, SX_PRIVATE_TABLE)->ID;
    object = NewObject();
    heir = NewObject(object);
    sxSlot descriptor{};
    fxInteger(the, &descriptor, 3);
    ASSERT_EQ(fxDefineObjectProperty(the, object, privateX, 7, &descriptor,
                                     SX_DEFINE_PRIVATE | SX_DEFINE_DECLARED | SX_DEFINE_WRITABLE),
              1);
    // The same name and brand once only.
    EXPECT_EQ(fxDefineObjectProperty(the, object, privateX, 7, &descriptor,
                                     SX_DEFINE_PRIVATE | SX_DEFINE_DECLARED | SX_DEFINE_WRITABLE),
              0);
  }));
  EXPECT_NE(privateX, Key(u"#x"));
  ASSERT_TRUE(Guarded([&] {
    sxSlot* found = fxGetProperty(the, object, privateX, 7, SX_ANY);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->value.integer, 3);
    EXPECT_EQ(fxGetProperty(the, object, privateX, 8, SX_ANY), nullptr);
    EXPECT_EQ(fxGetProperty(the, heir, privateX, 7, SX_ANY), nullptr);
    EXPECT_EQ(fxGetProperty(the, object, Key(u"#x"), -1, SX_ANY), nullptr);
    // Assignment finds the member but never adds one.
    EXPECT_EQ(fxSetProperty(the, object, privateX, 7, nullptr, SX_ANY), found);
    EXPECT_EQ(fxSetProperty(the, object, privateX, 8, nullptr, SX_ANY), nullptr);
    EXPECT_EQ(fxSetProperty(the, heir, privateX, 7, nullptr, SX_ANY), nullptr);
    // A frozen object still takes a class's private member.
    heir->flag |= SX_NOT_EXTENSIBLE_FLAG;
    sxSlot* added = fxSetProperty(the, heir, privateX, 7, nullptr, SX_OWN | SX_DECLARED);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(fxGetProperty(the, heir, privateX, 7, SX_OWN), added);
  }));
  // No key walk shows it.
  ASSERT_TRUE(Guarded([&] {
    fxWalkProperties(the, object, fxWalkPropertyName, SX_WALK_STRINGS | SX_WALK_SYMBOLS);
    EXPECT_EQ(Elements(FrameResult()->value.reference), std::vector<std::string>{});
  }));
}

TEST_F(ObjectTest, KeysComeAsIndexesThenNamesInOrderThenSymbols) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* object = NewObject();
    Put(object, Key(u"b"), -1, 1);
    Put(object, Key(u"a"), -1, 2);
    Put(object, 0, 1, 3);
    Put(object, SX_ID_SYMBOL_ITERATOR, -1, 4);
    Put(object, 0, 0, 5);
    fxWalkProperties(the, object, fxWalkPropertyName, SX_WALK_STRINGS | SX_WALK_SYMBOLS);
    EXPECT_EQ(Elements(FrameResult()->value.reference),
              (std::vector<std::string>{"0", "1", "b", "a", "@" + std::to_string(SX_ID_SYMBOL_ITERATOR)}));
    fxWalkProperties(the, object, fxWalkPropertyValue, SX_WALK_STRINGS);
    EXPECT_EQ(Elements(FrameResult()->value.reference), (std::vector<std::string>{"5", "3", "1", "2"}));
    // Entries are [key, value] arrays.
    fxWalkProperties(the, object, fxWalkPropertyFull, SX_WALK_SYMBOLS);
    sxSlot* entries = FrameResult()->value.reference;
    ASSERT_EQ(fxGetArraySize(the, entries->next), 1);
    EXPECT_EQ(Elements(entries->next->value.array.address[0].value.reference),
              (std::vector<std::string>{"@" + std::to_string(SX_ID_SYMBOL_ITERATOR), "4"}));
  }));
}

TEST_F(ObjectTest, AStringWrapperListsItsIndexesFirst) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* text = fxPush(the);
    fxCopyString(the, text, u"ab", 2);
    fxToInstance(the, text);
    sxSlot* wrapper = text->value.reference;
    Put(wrapper, Key(u"c"), -1, 1);
    fxWalkProperties(the, wrapper, fxWalkPropertyName, SX_WALK_STRINGS | SX_WALK_ENUMERABLE);
    EXPECT_EQ(Elements(FrameResult()->value.reference), (std::vector<std::string>{"0", "1", "c"}));
    // An index is a read-only, enumerable, non-configurable character.
    sxSlot descriptor{};
    ASSERT_EQ(fxGetObjectOwnProperty(the, wrapper, 0, 1, &descriptor), 1);
    EXPECT_EQ(Show(&descriptor), "b");
    EXPECT_EQ(descriptor.flag, SX_DONT_DELETE_FLAG | SX_DONT_SET_FLAG);
    EXPECT_EQ(fxDeleteObjectProperty(the, wrapper, 0, 1), 0);
    EXPECT_EQ(fxDeleteObjectProperty(the, wrapper, 0, 2), 1);
  }));
}

TEST_F(ObjectTest, ForInListsEachKeyOnceAndHidesShadowedNonEnumerables) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* top = NewObject();
    Put(top, Key(u"x"), -1, 1);
    Put(top, Key(u"y"), -1, 1);
    Put(top, Key(u"z"), -1, 1);
    sxSlot* middle = NewObject(top);
    Put(middle, Key(u"y"), -1, 2);
    Put(middle, Key(u"m"), -1, 2);
    sxSlot* object = NewObject(middle);
    Put(object, 0, 4, 0);
    Put(object, Key(u"own"), -1, 3);
    Put(object, SX_ID_SYMBOL_ITERATOR, -1, 3);
    sxSlot descriptor{};
    fxInteger(the, &descriptor, 3);
    descriptor.flag = SX_DONT_ENUM_FLAG;
    ASSERT_EQ(fxDefineObjectProperty(the, object, Key(u"x"), -1, &descriptor, SX_DEFINE_ENUMERABLE), 1);
    fxEnumerateObject(the, object);
    sxSlot* enumerator = FrameResult()->value.reference;
    std::vector<std::string> keys;
    for (sxSlot* cell = enumerator->next; cell; cell = cell->next) {
      if (cell->ID == SX_ID_RESULT || cell->ID == SX_ID_ITERABLE) continue;
      keys.push_back(Show(cell));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"4", "own", "y", "m", "z"}));
    // The enumerator keeps its result object and what it enumerates.
    sxSlot* result = fxOwnProperty(enumerator, SX_ID_RESULT);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->flag, SX_BUILT_IN_DATA_FLAGS);
    EXPECT_EQ(Named(result->value.reference), (std::vector<std::string>{"value=undefined", "done=false"}));
    EXPECT_EQ(fxOwnProperty(enumerator, SX_ID_ITERABLE)->value.reference, object);
  }));
}

// What a script printed, its last line break dropped, or "!" and the error
// it ended with.
static std::string PrintedOrError(shell::SHELL& sh, const char* source) {
  sh.output.clear();
  bool ok = sh.Run(source);
  std::string got = ok ? sh.output : "!" + sh.error;
  if (ok && !got.empty() && got.back() == '\n') got.pop_back();
  return got;
}

// One read site meets holders of every kind in turn: a cell remembered far
// down a prototype, then shadowed, deleted and made again; a proxy, the
// global object and a typed array on the chain; a frozen object; an array
// and a function; then private names, the first ones compiled only after
// the site has run. The line is jsc's.
TEST(PropertyLookupTest, OneReadSiteMeetsEveryKindOfChain) {
  shell::SHELL sh;
  ASSERT_NE(sh.the, nullptr);
  sh.quiet = true;
  ASSERT_TRUE(sh.Run(
      "var out = [];"
      "function get(o) { return o.k; }"
      "var proto = {a1: 1, a2: 2, a3: 3, a4: 4, a5: 5, a6: 6, a7: 7, k: 'deep'};"
      "var o = Object.create(proto);"
      "for (var i = 0; i < 3; i++) get(o);"
      "out.push(get(o));"
      "o.k = 'own'; out.push(get(o));"
      "delete o.k; out.push(get(o));"
      "delete proto.k; out.push(String(get(o)));"
      "proto.k = 'again'; out.push(get(o));"
      "var p = new Proxy({k: 'target'}, {get: function (t, key) { return key === 'k' ? 'trap' : undefined; }});"
      "out.push(get(Object.create(p)));"
      "var g = this; g.k = 'global'; out.push(get(Object.create(g)));"
      "var ta = new Uint8Array(2); out.push(String(Object.create(ta)[1.5]), String(Object.create(ta)['-0']));"
      "out.push(get(Object.freeze(Object.create(proto))));"
      "out.push(get([].concat()) === undefined, [1, 2].k === undefined);"
      "Array.prototype.k = 'array'; out.push(get([1]));"
      "out.push(get(function () {}) === undefined);"
      "var C = eval('(class { #k = \"private\"; k = \"public\"; read(x) { return x.#k; } has(x) { return #k in x; } })');"
      "var c = new C(); out.push(get(c), c.read(c), c.has(c), c.has(o));"
      "try { c.read(o); } catch (e) { out.push(e instanceof TypeError); }"
      "out.push(get(o));"
      "print(out.join(' '));")) << sh.error;
  EXPECT_EQ(sh.output,
            "deep own deep undefined again trap global undefined undefined again true true array true public private "
            "true false true again\n");
}

// Lookups a read or write site remembers by the object it starts at see every
// change of that object and of its chain: keys shadowed, gained and lost up
// the chain, prototypes replaced, a remembered miss found later, a cell that
// becomes an accessor or read-only, and receivers frozen. Each object holds
// more cells than a lookup walks before it remembers one. Lines as duk and jsc
// print them.
TEST(PropertyLookupTest, RememberedLookupsSeeEveryChangeOfTheChain) {
  const char* prelude =
      "function mk(proto) {"
      "  var o = Object.create(proto); o.a1 = 1; o.a2 = 2; o.a3 = 3; o.a4 = 4; o.a5 = 5; o.a6 = 6; o.a7 = 7; return o;"
      "}"
      "function wide(m) { return {b1: 1, b2: 2, b3: 3, b4: 4, b5: 5, b6: 6, b7: 7, m: m}; }"
      "function read(o) { return o.m; }"
      "function warm(o) { for (var i = 0; i < 4; i++) read(o); return String(read(o)); }"
      "function write(o, v) { o.a7 = v; }"
      "function strictWrite(o, v) { 'use strict'; o.a7 = v; }"
      "var out = [];";
  const struct {
    const char* source;
    const char* printed;
  } cases[] = {
      // A key that an intermediate prototype gains and loses.
      {"var c = wide('c'), b = Object.create(c), o = mk(b); out.push(warm(o)); b.m = 'b'; "
       "out.push(read(o)); delete b.m; out.push(read(o));",
       "c b c"},
      // The receiver shadows the key by assignment and by definition.
      {"var p = wide('p'), o = mk(p); out.push(warm(o)); o.m = 'own'; out.push(read(o)); "
       "delete o.m; out.push(read(o)); Object.defineProperty(o, 'm', {value: 'defined'}); "
       "out.push(read(o));",
       "p own p defined"},
      // The receiver's and a prototype's prototypes replaced.
      {"var p = wide('p'), q = wide('q'), o = mk(p); out.push(warm(o)); "
       "Object.setPrototypeOf(o, q); out.push(read(o)); o.__proto__ = p; out.push(read(o)); "
       "Object.setPrototypeOf(p, q); delete p.m; out.push(read(o));",
       "p q p q"},
      // A key remembered as missing, then added up the chain and on the receiver.
      {"var o = mk(Object.prototype); out.push(warm(o)); Object.prototype.m = 'top'; "
       "out.push(read(o)); delete Object.prototype.m; out.push(String(read(o))); o.m = 'end'; "
       "out.push(read(o));",
       "undefined top undefined end"},
      // The remembered cell becomes an accessor and a value again.
      {"var p = wide('p'), o = mk(p); out.push(warm(o)); "
       "Object.defineProperty(p, 'm', {get: function () { return 'got ' + (this === o); }}); "
       "out.push(read(o)); Object.defineProperty(p, 'm', {value: 'plain'}); out.push(read(o));",
       "p got true plain"},
      // A chain longer than the lists a remembered lookup may pass.
      {"var d = wide('d'), c = Object.create(d), b = Object.create(c), a = Object.create(b), o = mk(a); "
       "out.push(warm(o)); c.m = 'c'; out.push(read(o)); a.m = 'a'; out.push(read(o)); delete a.m; "
       "delete c.m; out.push(read(o));",
       "d c a d"},
      // An own cell written, then made read-only and an accessor.
      {"var o = mk(wide('p')); for (var i = 0; i < 5; i++) write(o, i); out.push(o.a7); "
       "Object.defineProperty(o, 'a7', {writable: false}); write(o, 9); out.push(o.a7); "
       "try { strictWrite(o, 9); } catch (e) { out.push(e instanceof TypeError); "
       "} Object.defineProperty(o, 'a7', {set: function (v) { out.push('set ' + v); }}); "
       "write(o, 10);",
       "4 4 true set 10"},
      // A setter added up the chain meets later assignments; appends keep their order.
      {"var p = wide('p'), o = mk(p); out.push(warm(o)); "
       "Object.defineProperty(p, 'a3', {set: function (v) { out.push('proto set ' + v); }}); "
       "o.a3 = 'own stays'; out.push(o.a3); var n = mk(p); out.push(Object.keys(n).join()); "
       "n.m = 'n'; n.z = 'z'; out.push(Object.keys(n).join(), read(n));",
       "p own stays proto set 3 a1,a2,a4,a5,a6,a7 a1,a2,a4,a5,a6,a7,m,z n"},
      // A class's methods replaced on the class and up the chain.
      {"class A { m() { return 'A'; } } class B extends A {} var o = mk(B.prototype); "
       "out.push(warm(o).length > 0, read(o).call(o)); B.prototype.m = function () { return 'B'; }; "
       "out.push(read(o).call(o)); Object.setPrototypeOf(B.prototype, {m: function () { return 'C'; "
       "}}); delete B.prototype.m; out.push(read(o).call(o));",
       "true A B C"},
      // Frozen and not-extensible receivers.
      {"var p = wide('p'), o = mk(p); out.push(warm(o)); Object.freeze(o); out.push(read(o)); "
       "p.m = 'after freeze'; out.push(read(o)); var f = mk(p); Object.preventExtensions(f); "
       "f.m = 'refused'; out.push(read(f), Object.keys(f).length);",
       "p p after freeze after freeze 7"},
  };
  for (const auto& c : cases) {
    shell::SHELL sh;
    ASSERT_NE(sh.the, nullptr);
    std::string source = std::string(prelude) + c.source + "print(out.join(' '));";
    EXPECT_EQ(PrintedOrError(sh, source.c_str()), c.printed) << c.source;
  }
}

// Keys deleted during a for-in before their turn are passed over and live
// ones are all visited, whatever holds them: element stores of objects,
// arrays and arguments, a string wrapper's own elements, a proxy or a proxy
// on the chain. Expected lists as another engine prints them.
TEST(ForInDeletionTest, KeysDeletedBeforeTheirTurnArePassedOverAndLiveOnesVisited) {
  shell::SHELL sh;
  ASSERT_NE(sh.the, nullptr);
  ASSERT_TRUE(sh.Run("function walk(o, at, act) {"
                     "  var seen = []; for (var k in o) { seen.push(k); if (k === at) act(o); } return seen.join(); }"
                     "function many() { var o = {}; for (var i = 0; i < 20; i++) o[i] = i; return o; }"
                     "function sparse() { var a = []; a[0] = 1; a[5] = 2; a[10] = 3; return a; }"
                     "function overProxy() { var o = Object.create(new Proxy({5: 1, 6: 2}, {})); o[0] = 0; o[1] = 1; return o; }"
                     "function shadowing() { var o = Object.create({1: 'p'}); o[0] = 0; o[1] = 1; return o; }"))
      << sh.error;
  const struct {
    const char* source;
    const char* printed;
  } cases[] = {
      {"print(walk({0: 'a', 1: 'b', 2: 'c', 3: 'd'}, '0', function (o) { delete o[1]; }))", "0,2,3"},
      {"print(walk(many(), '0', function (o) { for (var i = 1; i < 20; i += 2) delete o[i]; }))",
       "0,2,4,6,8,10,12,14,16,18"},
      {"print(walk(['a', 'b', 'c', 'd'], '1', function (o) { delete o[3]; }))", "0,1,2"},
      {"print(walk(['a', 'b', 'c', 'd'], '0', function (o) { o.length = 2; }))", "0,1"},
      {"print(walk(sparse(), '0', function (o) { delete o[5]; }))", "0,10"},
      {"print((function () { return walk(arguments, '0', function (o) { delete o[1]; }); })('a', 'b', 'c'))", "0,2"},
      // A key deleted before its turn but inherited is still visited.
      {"print(walk(shadowing(), '0', function (o) { delete o[1]; }))", "0,1"},
      {"print(walk(overProxy(), '0', function (o) { delete o[1]; }))", "0,5,6"},
      {"print(walk(new Proxy(['a', 'b', 'c', 'd'], {}), '0', function (o) { delete o[2]; }))", "0,1,3"},
      {"var s = new String('abc'); s[5] = 1; s[6] = 2;"
       "print(walk(s, '0', function (o) { delete o[6]; }), s[5], Object.keys(s))",
       "0,1,2,5 1 0,1,2,5"},
      {"var q = Object.create(new Proxy({5: 1}, {})); q[1] = 1; delete q[1]; print(1 in q, 5 in q, Reflect.has(q, 1))",
       "false true false"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintedOrError(sh, c.source), c.printed) << c.source;
}

// Keys from 2^31 to 2^32 - 2 are array indexes too: they come after the
// smaller indexes in ascending order, before the names, whatever lists the
// keys, and on an array they count in a length that reaches 2^32 - 1.
// Expected lists as another engine prints them.
TEST(LargeIndexTest, KeysPastTheStoreAreIndexesInOrderAndInTheLength) {
  shell::SHELL sh;
  ASSERT_NE(sh.the, nullptr);
  const struct {
    const char* source;
    const char* printed;
  } cases[] = {
      {"print(Object.keys({b: 1, 4294967294: 2, 2147483648: 3, 1: 4, a: 5, 4294967295: 6, 2147483647: 7}).join())",
       "1,2147483647,2147483648,4294967294,b,a,4294967295"},
      {"var s = Symbol('s'); var o = {z: 1}; o[s] = 2; o[3000000000] = 3; o[4294967294] = 4; o[2147483648] = 5;"
       " o[0] = 6; print(Reflect.ownKeys(o).map(String).join())",
       "0,2147483648,3000000000,4294967294,z,Symbol(s)"},
      // Not canonical, or past the last index: names in creation order.
      {"print(Object.getOwnPropertyNames({x: 1, 4294967293: 2, 2147483649: 3, 42949672940: 4, '02147483648': 5}).join())",
       "2147483649,4294967293,x,42949672940,02147483648"},
      {"var p = Object.create({3000000000: 'p', q: 'p', 1: 'p'}); p.x = 1; p[2147483650] = 1; p[0] = 1;"
       " var seen = []; for (var k in p) seen.push(k); print(seen.join())",
       "0,2147483650,x,1,3000000000,q"},
      {"print(JSON.stringify({z: 1, 4294967294: 2, 2147483648: 3, 0: 4}))", "{\"0\":4,\"2147483648\":3,\"4294967294\":2,\"z\":1}"},
      {"print(JSON.stringify([JSON.parse('{\"b\":1,\"3000000000\":2,\"a\":3,\"7\":4}')]))",
       "[{\"7\":4,\"3000000000\":2,\"b\":1,\"a\":3}]"},
      {"var a = [1, 2]; a[4294967294] = 'x'; a[3000000000] = 'y'; a.b = 1; print(a.length, Object.keys(a).join(), a[3000000000])",
       "4294967295 0,1,3000000000,4294967294,b y"},
      {"var a = []; a[4294967295] = 1; print(a.length, Object.keys(a).join())", "0 4294967295"},
      {"var a = []; a.length = 4294967295;"
       " print(a.length, new Array(4294967295).length, Object.defineProperty([], 'length', {value: 4294967295}).length)",
       "4294967295 4294967295 4294967295"},
      {"var out = []; [4294967296, -1, 1.5, '4294967296'].forEach(function (n) {"
       " try { [].length = n; out.push('ok'); } catch (e) { out.push(e.name); }"
       " try { new Array(n); out.push('ok'); } catch (e) { out.push(e.name); } }); print(out.join())",
       "RangeError,RangeError,RangeError,RangeError,RangeError,RangeError,RangeError,ok"},
      {"var a = [1, 2, 3]; a[2147483648] = 4; a[4000000000] = 5; a.length = 3000000000; print(a.length, Object.keys(a).join());"
       " a.length = 2; print(a.length, Object.keys(a).join())",
       "3000000000 0,1,2,2147483648\n2 0,1"},
      // Shortening stops above an index that cannot be deleted.
      {"var a = [0]; Object.defineProperty(a, '3000000000', {value: 1, enumerable: true}); a[3000000005] = 2;"
       " a.length = 5; print(a.length, Object.keys(a).join())",
       "3000000001 0,3000000000"},
      {"var a = [1]; Object.defineProperty(a, 'length', {writable: false}); a[3000000000] = 1; print(a.length, '3000000000' in a);"
       " try { (function () { 'use strict'; a[3000000000] = 1; })(); } catch (e) { print(e.name) }",
       "1 false\nTypeError"},
      {"var a = [1, 2]; a[4294967294] = 1; try { a.push(3); } catch (e) { print(e.name, a.length) }", "RangeError 4294967295"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintedOrError(sh, c.source), c.printed) << c.source;
}

TEST_F(ObjectTest, DescriptorsConvertBothWays) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot property{};
    fxInteger(the, &property, 8);
    property.flag = SX_DONT_SET_FLAG | SX_DONT_ENUM_FLAG;
    fxDescribeProperty(the, &property, SX_DEFINE_ATTRIBUTES);
    EXPECT_EQ(Named(the->stack->value.reference),
              (std::vector<std::string>{"value=8", "writable=false", "enumerable=false", "configurable=true"}));
    sxSlot descriptor = *the->stack;
    EXPECT_EQ(fxDescriptorToSlot(the, &descriptor), SX_DEFINE_ATTRIBUTES);
    EXPECT_EQ(descriptor.flag, SX_DONT_SET_FLAG | SX_DONT_ENUM_FLAG);
    EXPECT_EQ(descriptor.value.integer, 8);

    // get: 5 is an accessor without a getter; an empty object gives no value.
    sxSlot* object = NewObject();
    Put(object, SX_ID_GET, -1, 5);
    descriptor = *the->stack;
    EXPECT_EQ(fxDescriptorToSlot(the, &descriptor), SX_DEFINE_GETTER);
    EXPECT_EQ(descriptor.kind, SX_ACCESSOR_KIND);
    EXPECT_EQ(descriptor.value.accessor.getter, nullptr);
    NewObject();
    descriptor = *the->stack;
    EXPECT_EQ(fxDescriptorToSlot(the, &descriptor), 0);
    EXPECT_EQ(descriptor.kind, SX_NONE_KIND);
    (void)object;
  }));
  struct CASE {
    uint16_t first, second;
    bool firstIsObject;
    const char* message;
  } cases[] = {
      {SX_ID_GET, 0, true, "get is not a function"},   {SX_ID_SET, 0, true, "set is not a function"},
      {SX_ID_GET, SX_ID_VALUE, false, "get and value"}, {SX_ID_SET, SX_ID_WRITABLE, false, "set and writable"},
      {SX_ID_GET, SX_ID_WRITABLE, false, "get and writable"},
  };
  for (const CASE& c : cases) {
    EXPECT_FALSE(Guarded([&] {
      sxSlot* object = NewObject();
      sxSlot* first = fxSetProperty(the, object, c.first, -1, nullptr, 0);
      if (c.firstIsObject) {
        NewObject();
        first->kind = SX_REFERENCE_KIND;
        first->value = the->stack->value;
        fxPop(the);
      }
      if (c.second) Put(object, c.second, -1, 1);
      sxSlot descriptor = *the->stack;
      fxDescriptorToSlot(the, &descriptor);
    }));
    EXPECT_EQ(ExceptionMessage(), c.message);
  }
  EXPECT_FALSE(Guarded([&] {
    sxSlot descriptor{};
    fxDescriptorToSlot(the, &descriptor);
  }));
  EXPECT_EQ(ExceptionMessage(), "descriptor is not an object");
}

TEST_F(ObjectTest, GlobalsLiveInTheTableNewestFirst) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* global = the->global;
    uint16_t a = Key(u"ga"), b = Key(u"gb");
    fxSetGlobalProperty(the, global, a)->kind = SX_NULL_KIND;
    fxSetGlobalProperty(the, global, b)->kind = SX_NULL_KIND;
    EXPECT_EQ(global->next->next->ID, b);
    EXPECT_EQ(fxGetProperty(the, global, a, -1, SX_ANY), global->next->next->next);
    EXPECT_EQ(fxDeleteObjectProperty(the, global, a, -1), 1);
    EXPECT_EQ(fxGetGlobalProperty(the, global, a), nullptr);
    EXPECT_EQ(fxGetProperty(the, global, a, -1, SX_ANY), nullptr);
    sxSlot* again = fxSetProperty(the, global, a, -1, nullptr, 0);
    EXPECT_EQ(global->next->next, again);
    again->flag = SX_DONT_DELETE_FLAG;
    EXPECT_EQ(fxDeleteObjectProperty(the, global, a, -1), 0);
    // IDs made after the table grow it on the first assignment.
    uint16_t late = 0;
    while ((late = Key((u"late" + std::u16string(1, char16_t(u'a' + late % 26)) +
                        std::u16string(size_t(late / 26 + 1), u'z')).c_str())) < global->next->value.table.length) {
    }
    ASSERT_GE(late, global->next->value.table.length);
    EXPECT_NE(fxSetGlobalProperty(the, global, late), nullptr);
  }));
}

TEST_F(ObjectTest, DeletionRefusalsThrowOrAnswer) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* object = NewObject();
    sxSlot descriptor{};
    fxInteger(the, &descriptor, 1);
    ASSERT_EQ(fxDefineObjectProperty(the, object, Key(u"k"), -1, &descriptor, 0), 1);
    fxReference(the, fxPush(the), object);
    PushString(u"k");
    EXPECT_EQ(fxDeleteAt(the), 0);
    EXPECT_EQ(the->stack->value.reference, object);  // the object stays
    fxPop(the);
    Put(object, 0, 2, 9);
    fxReference(the, fxPush(the), object);
    fxInteger(the, fxPush(the), 2);
    EXPECT_EQ(fxDeleteAt(the), 1);
    EXPECT_EQ(fxGetProperty(the, object, 0, 2, SX_OWN), nullptr);
    fxPop(the);
  }));
  EXPECT_FALSE(Guarded([&] {
    fxPushSlot(the, the->stack);
    fxDeleteID(the, Key(u"k"));
  }));
  EXPECT_EQ(ExceptionMessage(), "[delete] k: not configurable");
}

TEST_F(ObjectTest, IndexedPropertiesOfOrdinaryObjectsLiveInOneStore) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* object = NewObject();
    Put(object, Key(u"n"), -1, 1);
    Put(object, 0, 7, 70);
    Put(object, 0, 3, 30);
    sxSlot* store = fxSkipInternal(object);
    ASSERT_EQ(store->kind, SX_ARRAY_KIND);
    EXPECT_EQ(store->ID, 0);
    EXPECT_EQ(fxGetArraySize(the, store), 2);
    EXPECT_EQ(fxGetProperty(the, object, 0, 7, SX_OWN)->value.integer, 70);
    EXPECT_EQ(fxGetProperty(the, object, 0, -1, SX_ANY), nullptr);
    // An inheriting object reads them through its prototype.
    sxSlot* child = NewObject(object);
    EXPECT_EQ(fxGetProperty(the, child, 0, 3, SX_ANY)->value.integer, 30);
    EXPECT_EQ(fxHasInstanceProperty(the, child, 0, 3), 1);
    EXPECT_EQ(fxHasInstanceProperty(the, child, 0, 4), 0);
  }));
}

TEST_F(ObjectTest, PrototypesRefuseCyclesAndNonExtensibleChanges) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* a = NewObject();
    sxSlot* b = NewObject(a);
    sxSlot* c = NewObject(b);
    sxSlot value{};
    fxReference(the, &value, c);
    EXPECT_EQ(fxSetInstancePrototype(the, a, &value), 0);
    fxReference(the, &value, a);
    EXPECT_EQ(fxSetInstancePrototype(the, a, &value), 0);
    fxPreventInstanceExtensions(the, c);
    fxReference(the, &value, b);
    EXPECT_EQ(fxSetInstancePrototype(the, c, &value), 1);  // unchanged
    fxReference(the, &value, a);
    EXPECT_EQ(fxSetInstancePrototype(the, c, &value), 0);
    value.kind = SX_NULL_KIND;
    EXPECT_EQ(fxSetInstancePrototype(the, b, &value), 1);
    EXPECT_EQ(fxGetInstancePrototype(the, b, &value), 0);
    EXPECT_EQ(value.kind, SX_NULL_KIND);
    EXPECT_EQ(fxGetInstancePrototype(the, nullptr, &value), 0);
    EXPECT_EQ(fxIsInstanceExtensible(the, c), 0);
  }));
}

TEST_F(ObjectTest, PrimitivesBecomeWrappersNotExtensibleInStrictCode) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* three = fxPush(the);
    fxInteger(the, three, 3);
    fxToInstance(the, three);
    sxSlot* wrapper = three->value.reference;
    EXPECT_EQ(wrapper->value.instance.prototype, CellInstance(SX_NUMBER_PROTOTYPE_CELL));
    EXPECT_EQ(wrapper->next->kind, SX_NUMBER_KIND);
    EXPECT_EQ(wrapper->next->value.number, 3.0);
    EXPECT_EQ(fxIsInstanceExtensible(the, wrapper), 1);
    the->frame->flag |= SX_STRICT_FRAME_FLAG;
    sxSlot* text = fxPush(the);
    fxCopyString(the, text, u"abc", 3);
    fxToInstance(the, text);
    the->frame->flag &= uint8_t(~SX_STRICT_FRAME_FLAG);
    EXPECT_EQ(fxIsInstanceExtensible(the, text->value.reference), 0);
    EXPECT_EQ(fxOwnProperty(text->value.reference, SX_ID_LENGTH)->value.integer, 3);
    EXPECT_EQ(fxSetProperty(the, text->value.reference, Key(u"extra"), -1, nullptr, 0), nullptr);
  }));
  struct CASE {
    int8_t kind;
    const char* message;
  } cases[] = {{SX_UNDEFINED_KIND, "cannot coerce undefined to object"},
               {SX_NULL_KIND, "cannot coerce null to object"},
               {SX_FRAME_KIND, "cannot coerce to instance"}};
  for (const CASE& c : cases) {
    EXPECT_FALSE(Guarded([&] {
      sxSlot* slot = fxPush(the);
      slot->kind = c.kind;
      fxToInstance(the, slot);
    }));
    EXPECT_EQ(ExceptionMessage(), c.message);
  }
}

TEST_F(ObjectTest, CallingWithAnArrayLikeReadsItsLengthThroughGetters) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* function = fxNewHostFunction(the, RecordsArguments, 0, 0);
    sxSlot* list = NewObject();
    sxSlot* length = fxSetProperty(the, list, SX_ID_LENGTH, -1, nullptr, 0);
    sxSlot* getter = fxNewHostFunction(the, LengthTwo, 0, 0);
    length->kind = SX_ACCESSOR_KIND;
    length->value.accessor = {getter, nullptr};
    Put(list, 0, 0, 10);
    Put(list, 0, 1, 11);
    Put(list, 0, 2, 12);
    sxSlot none{}, arguments{};
    fxReference(the, &arguments, list);
    gLengthReads = 0;
    fxCallInstance(the, function, &none, &arguments);
    EXPECT_EQ(gLengthReads, 1);
    EXPECT_EQ(gArguments, (std::vector<int>{10, 11}));
    fxCallInstance(the, function, &none, &none);
    EXPECT_TRUE(gArguments.empty());
  }));
  // A length beyond the stack is a stack overflow, not a crash.
  EXPECT_FALSE(Guarded([&] {
    sxSlot* function = fxNewHostFunction(the, RecordsArguments, 0, 0);
    sxSlot* list = NewObject();
    Put(list, SX_ID_LENGTH, -1, 1000000000);
    sxSlot none{}, arguments{};
    fxReference(the, &arguments, list);
    fxCallInstance(the, function, &none, &arguments);
  }));
  EXPECT_EQ(ExceptionMessage(), "stack overflow");
  EXPECT_EQ(ExceptionPrototype(), CellInstance(SX_ERROR_PROTOTYPE_CELL));
}

TEST_F(ObjectTest, ConstructionFindsThePrototypeThroughBoundTargets) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* prototype = NewObject();
    sxSlot* constructor = fxNewHostFunction(the, Getter, 0, 0);
    sxSlot* prototypeCell = fxSetProperty(the, constructor, SX_ID_PROTOTYPE, -1, nullptr, 0);
    fxReference(the, prototypeCell, prototype);
    // A bound function without a prototype of its own leads to its target's.
    sxSlot* bound = fxNewHostFunction(the, Getter, 0, 0);
    fxReference(the, fxSetProperty(the, bound, SX_ID_BOUND_FUNCTION, -1, nullptr, 0), constructor);
    sxSlot target{};
    fxReference(the, &target, bound);
    fxProvideInstance(the, constructor, &target);
    EXPECT_EQ(the->stack->value.reference->value.instance.prototype, prototype);
    // Without any prototype: the Object prototype, or by the function's name.
    sxSlot* plain = fxNewHostFunction(the, Getter, 0, 0);
    fxReference(the, &target, plain);
    fxProvideInstance(the, plain, &target);
    EXPECT_EQ(the->stack->value.reference->value.instance.prototype, CellInstance(SX_OBJECT_PROTOTYPE_CELL));
    sxSlot* buffer = fxNewHostFunction(the, Getter, 0, SX_ID_ARRAY_BUFFER);
    fxReference(the, &target, buffer);
    fxProvideInstance(the, buffer, &target);
    EXPECT_EQ(the->stack->value.reference->value.instance.prototype, CellInstance(SX_ARRAY_BUFFER_PROTOTYPE_CELL));
    sxSlot* proxy = fxNewHostFunction(the, Getter, 0, SX_ID_PROXY);
    fxReference(the, &target, proxy);
    fxProvideInstance(the, proxy, &target);
    EXPECT_TRUE(fxIsKind(the->stack->value.reference, SX_PROXY_KIND));
    // An array prototype makes an array.
    fxReference(the, prototypeCell, CellInstance(SX_ARRAY_PROTOTYPE_CELL));
    fxReference(the, &target, constructor);
    fxProvideInstance(the, constructor, &target);
    EXPECT_EQ(fxIsArray(the, the->stack->value.reference), 1);
    // Without a target: the uninitialised this of a derived constructor.
    target.kind = SX_UNDEFINED_KIND;
    fxProvideInstance(the, constructor, &target);
    ASSERT_EQ(the->stack->kind, SX_CLOSURE_KIND);
    EXPECT_EQ(the->stack->value.closure->kind, SX_NONE_KIND);
  }));
}

TEST_F(ObjectTest, StackOperationsDefineAndPut) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* object = NewObject();
    fxInteger(the, fxPush(the), 4);
    fxReference(the, fxPush(the), object);
    fxDefineID(the, Key(u"d"), SX_DONT_ENUM_FLAG, SX_DEFINE_ATTRIBUTES);
    EXPECT_EQ(the->stack->value.integer, 4);  // the value stays
    fxPop(the);
    EXPECT_EQ(fxOwnProperty(object, Key(u"d"))->flag, SX_DONT_ENUM_FLAG);
    // A getter from the value's function.
    fxNewHostFunction(the, Getter, 0, 0);
    fxReference(the, fxPush(the), object);
    PushString(u"g");
    fxDefineAt(the, 0, SX_DEFINE_GETTER | SX_DEFINE_ENUMERABLE | SX_DEFINE_CONFIGURABLE);
    fxPop(the);
    sxSlot* g = fxOwnProperty(object, Key(u"g"));
    ASSERT_EQ(g->kind, SX_ACCESSOR_KIND);
    sxSlot value{};
    sxSlot receiver{};
    fxReference(the, &receiver, object);
    EXPECT_EQ(fxGetInstanceProperty(the, object, Key(u"g"), -1, &receiver, &value), 1);
    EXPECT_EQ(value.value.integer, 42);
    // Put answers instead of throwing.
    fxInteger(the, fxPush(the), 5);
    fxReference(the, fxPush(the), object);
    fxDefineID(the, Key(u"c"), SX_BUILT_IN_DATA_FLAGS, SX_DEFINE_ATTRIBUTES);
    fxPop(the);
    fxInteger(the, fxPush(the), 6);
    fxReference(the, fxPush(the), object);
    EXPECT_EQ(fxPutID(the, Key(u"c"), 0, 0), 0);
    fxPop(the);
    fxInteger(the, fxPush(the), 6);
    fxReference(the, fxPush(the), object);
    EXPECT_EQ(fxPutID(the, Key(u"e"), 0, 0), 1);
    fxPop(the);
    EXPECT_EQ(fxOwnProperty(object, Key(u"e"))->flag, 0);
  }));
  EXPECT_FALSE(Guarded([&] {
    fxInteger(the, fxPush(the), 6);
    fxPushSlot(the, the->stack + 1);
    fxDefineID(the, Key(u"c"), 0, SX_DEFINE_ATTRIBUTES);
  }));
  EXPECT_EQ(ExceptionMessage(), "define " + std::to_string(Key(u"c")) + ": not configurable");
}

TEST_F(ObjectTest, ReceiverSetDefinesOnTheReceiverAndKeepsItsAttributes) {
  ASSERT_TRUE(Guarded([&] {
    sxSlot* prototype = NewObject();
    Put(prototype, Key(u"w"), -1, 1);
    sxSlot* object = NewObject(prototype);
    sxSlot value{}, receiver{};
    fxInteger(the, &value, 2);
    fxReference(the, &receiver, object);
    EXPECT_EQ(fxSetInstanceProperty(the, object, Key(u"w"), -1, &value, &receiver), 1);
    EXPECT_EQ(fxOwnProperty(object, Key(u"w"))->value.integer, 2);
    EXPECT_EQ(fxOwnProperty(object, Key(u"w"))->flag, 0);
    EXPECT_EQ(fxOwnProperty(prototype, Key(u"w"))->value.integer, 1);
    // An existing non-configurable writable property takes the value.
    sxSlot* fixed = fxOwnProperty(object, Key(u"w"));
    fixed->flag = SX_DONT_DELETE_FLAG;
    fxInteger(the, &value, 3);
    EXPECT_EQ(fxSetInstanceProperty(the, object, Key(u"w"), -1, &value, &receiver), 1);
    EXPECT_EQ(fixed->value.integer, 3);
    EXPECT_EQ(fixed->flag, SX_DONT_DELETE_FLAG);
    // A primitive receiver refuses.
    fxInteger(the, &receiver, 1);
    EXPECT_EQ(fxSetInstanceProperty(the, object, Key(u"w"), -1, &value, &receiver), 0);
    // A proxy forwards to its target.
    fxReference(the, fxPush(the), prototype);
    sxSlot* proxy = fxNewProxyInstance(the);
    proxy->next->value.proxy.target = object;
    proxy->next->value.proxy.handler = NewObject();  // empty: no traps
    fxReference(the, &receiver, object);
    EXPECT_EQ(fxGetInstanceProperty(the, proxy, Key(u"w"), -1, &receiver, &value), 1);
    EXPECT_EQ(value.value.integer, 3);
    EXPECT_EQ(fxIsArray(the, proxy), 0);
  }));
}

// A host object that scripts made not extensible answers every key it lacks
// through its own peek method, called with the key (a string, a symbol or
// the index); its own keys and those of its prototype still read as they
// are, and other objects, or an extensible host object, read undefined.
TEST(HostPeekTest, ANotExtensibleHostObjectAnswersMissingKeysThroughPeek) {
  shell::SHELL sh;
  ASSERT_NE(sh.the, nullptr);
  ASSERT_TRUE(::Guarded(sh.the, [&] {
    sxMachine* the = sh.the;
    for (const char16_t* name : {u"host", u"open"}) {
      fxNewHostObject(the, nullptr);
      sxSlot* cell = fxSetGlobalProperty(the, the->global, fxID(the, name));
      fxReference(the, cell, fxGetInstance(the, the->stack));
      fxPop(the);
    }
  }));
  ASSERT_TRUE(sh.Run("var seen = [];"
                     "function peek(k) { seen.push(typeof k); return 'peeked ' + String(k) }"
                     "host.peek = peek; host.own = 1; open.peek = peek;"
                     "Object.preventExtensions(host);"))
      << sh.error;
  const struct {
    const char* source;
    const char* printed;  // or "!" and the error
  } cases[] = {
      {"print(host.missing, host[3], host[Symbol('s')])", "peeked missing peeked 3 peeked Symbol(s)"},
      {"print(seen.join())", "string,number,symbol"},
      {"print(host.own, typeof host.toString, host.peek === peek)", "1 function true"},
      {"print(open.missing, open[3])", "undefined undefined"},
      {"print(Object.preventExtensions({}).missing)", "undefined"},
      {"var bare = Object.preventExtensions(Object.create(host)); print(bare.missing)", "undefined"},
      {"host.peek = 5; host.other", "!TypeError: peek is not a function"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintedOrError(sh, c.source), c.printed) << c.source;
}

// Objects of tens of thousands of named properties: lookups, appends and
// deletions that walked the whole list each time made these scripts take
// minutes (in the usual build); the answers are checked against what each script must print.
TEST(LongPropertyListTest, LookupsAppendsAndDeletionsKeepTheirAnswers) {
  shell::SHELL sh;
  ASSERT_NE(sh.the, nullptr);
  // A collection per allocation makes tables again at each: fewer keys, all
  // still past the length from which lists are indexed.
  const int kCount = fxTortureCollects() ? 400 : 50000;
  ASSERT_TRUE(sh.Run("var n = " + std::to_string(kCount) +
                     ", o = {};"
                     "for (var i = 0; i < n; i++) o['k' + i] = i;"))
      << sh.error;
  long long evenSum = 0;
  for (int i = 0; i < kCount; i += 2) evenSum += i;
  const struct {
    const char* source;
    std::string printed;
  } cases[] = {
      // Deleting the key after each even one while enumerating: the deleted
      // ones are not visited, the others come in creation order.
      {"var count = 0, sum = 0, last = -1, ordered = true;"
       "for (var k in o) { var j = o[k]; count++; sum += j; if (j <= last) ordered = false; last = j;"
       "  if (j % 2 == 0) delete o['k' + (j + 1)]; }"
       "print(count, sum, ordered)",
       std::to_string(kCount / 2) + " " + std::to_string(evenSum) + " true"},
      {"var wrong = 0; for (var i = 0; i < n; i++) if (('k' + i in o) != (i % 2 == 0) || (i % 2 == 0 && o['k' + i] !== i)) "
       "wrong++; print(wrong, Object.keys(o).length)",
       "0 " + std::to_string(kCount / 2)},
      // A deleted key added again goes to the end; so does a new one.
      {"o.k1 = 'again'; o.fresh = 'new'; var keys = Object.keys(o); print(keys[keys.length - 2], keys[keys.length - 1], o.k1)",
       "k1 fresh again"},
      // The last cell deleted and the list grown again.
      {"delete o.fresh; o.after = 1; var keys = Object.keys(o); print(keys[keys.length - 1], 'fresh' in o, keys.length)",
       "after false " + std::to_string(kCount / 2 + 2)},
      {"Object.defineProperty(o, 'k0', { configurable: false }); print(delete o.k0, o.k0, delete o.k2, 'k2' in o)",
       "false 0 true false"},
      // An index given to the long object puts its store at the head of the
      // list; named keys far down it are still found and deleted.
      {"o[3] = 'x'; var far = Object.keys(o)[200]; print(o[3], far in o, delete o[far], far in o, o[3])",
       "x true true false x"},
      // Deleting every key from the first on empties the object.
      {"for (var k in o) if (k != 'k0') delete o[k]; print(Object.keys(o).join(), o.k4, o.k0)", "k0 undefined 0"},
  };
  for (const auto& c : cases) {
    sh.output.clear();
    ASSERT_TRUE(sh.Run(c.source)) << c.source << ": " << sh.error;
    std::string got = sh.output;
    if (!got.empty() && got.back() == '\n') got.pop_back();
    EXPECT_EQ(got, c.printed) << c.source;
  }
}
