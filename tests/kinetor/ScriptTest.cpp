#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "ActionWriter.h"
#include "LogLines.h"
#include "GoldenFrames.h"
#include "Text.h"
#include "core/Clock.h"
#include "Player.h"
#include "Timeline.h"

namespace {

using swf::Actions;
using swf::Bytes;

long long wallClock = 1600000000000LL;
long long TestWallClock() { return wallClock; }

struct RecordingHost : ANMT {
  struct Call {
    std::string address, target;
    unsigned kind;
  };
  std::vector<Call> calls;
  int FetchDocument(const char* address, unsigned kind, unsigned, const char* target, unsigned) override {
    calls.push_back({address, target ? target : "", kind});
    return 1;
  }
};

std::string Describe(EVLT& e, unsigned kind, long payload) {
  char text[64];
  switch (kind) {
    case KIND_INTEGER: return "int:" + std::to_string(int32_t(payload));
    case KIND_BOOLEAN: return "bool:" + std::to_string(payload);
    case KIND_NUMBER:
      std::snprintf(text, sizeof text, "num:%g", EVLT::BitsNumber(payload));
      return text;
    case KIND_STRING: {
      ATOM a = EVLT::AtomOf(kind, payload);
      return a ? "str:" + std::string(EVLT::TextOf(a), size_t(EVLT::LengthOf(a))) : "str:(none)";
    }
    case KIND_OBJECT: return payload ? "obj" : "null";
    case KIND_FUNCTION: return "fn";
    default: return "undef";
  }
}

// A PlaceObject2 tag (movies of version 6 on) placing character `id` at
// `depth` named `name`, with one clip-event handler for `events`.
Bytes PlaceWithHandler(int depth, int id, const char* name, uint32_t events, const Actions& handler) {
  Bytes actions = handler.Block();
  Bytes place;
  swf::U8(place, 0x80 | 0x20 | 0x02);
  swf::U16(place, depth);
  swf::U16(place, id);
  swf::Str(place, name);
  swf::U16(place, 0);
  swf::U32(place, events);
  swf::U32(place, events);
  swf::U32(place, uint32_t(actions.size()));
  swf::Append(place, actions);
  swf::U32(place, 0);
  return swf::Tag(26, place);
}

// A sprite of one empty frame.
Bytes EmptySprite() {
  Bytes sprite;
  swf::Append(sprite, swf::ShowFrame());
  swf::Append(sprite, swf::End());
  return sprite;
}

struct Script : testing::Test {
  RecordingHost host;
  FLSH player;
  TALE* main = nullptr;
  std::vector<std::string> lines;

  void SetUp() override {
    wallClock = 1600000000000LL;
    player.script.clock = TestWallClock;
    LogInto(player.script, lines);
    ASSERT_EQ(player.Configure(&host), 1);
    main = player.mainTimeline;
    ASSERT_NE(main->object, nullptr);
    player.SetAddress("http://example.org/movies/main.swf", nullptr, 1);
  }
  EVLT& e() { return player.script; }
  // Feeds a movie to the main timeline of the test's player, or of another.
  void Feed(const swf::Movie& m) { FeedTo(m, *main); }
  void Feed(const swf::Movie& m, FLSH& other) { FeedTo(m, *other.mainTimeline); }
  static void FeedTo(const swf::Movie& m, TALE& timeline) {
    Bytes movie = m.Plain();
    ASSERT_NE(timeline.ParseSource(movie.data(), int(movie.size())), 0);
  }
  // A player of its own that traces into lines, emptied first.
  void ConfigureFresh(FLSH& fresh) {
    lines.clear();
    fresh.script.log = player.script.log;
    fresh.script.logContext = &lines;
    ASSERT_EQ(fresh.Configure(&host), 1);
  }
  // Plays two frames of a movie placing clips "a" and "b" of one three-frame
  // sprite whose first frame runs `clip`; the second frame runs `root`.
  void PlayClipsAAndB(FLSH& fresh, int version, const Actions& clip, const Actions& root) {
    Bytes sprite;
    swf::Append(sprite, swf::DoAction(clip));
    for (int i = 0; i < 3; i++) swf::Append(sprite, swf::ShowFrame());
    swf::Append(sprite, swf::End());
    swf::Movie m;
    m.version = version;
    m.frames = 2;
    m.Add(swf::DefineSprite(1, 3, sprite));
    m.Add(swf::PlaceObject2(1, 1, nullptr, false, "a")).Add(swf::PlaceObject2(2, 1, nullptr, false, "b"));
    m.Add(swf::ShowFrame()).Add(swf::DoAction(root)).Add(swf::ShowFrame()).Add(swf::End());
    ASSERT_NO_FATAL_FAILURE(Feed(m, fresh));
    for (int frame = 0; frame < 2; frame++) fresh.PlayFrame(frame * 100);
  }
  int Run(const Actions& a, SOBJ* self = nullptr) {
    Bytes b = a.Block();
    return e().Execute(b.data(), int(b.size()), self ? self : main->object, nullptr, nullptr, nullptr, nullptr);
  }
  // The values on the stack, bottom first; the stack is emptied.
  std::vector<std::string> Stack() {
    std::vector<std::string> out(size_t(e().top));
    for (size_t i = out.size(); i-- > 0;) {
      long p;
      unsigned k = e().PopValue(p);
      out[i] = Describe(e(), k, p);
    }
    return out;
  }
  std::string Top() {
    std::vector<std::string> s = Stack();
    return s.empty() ? "empty" : s.back();
  }
  std::vector<std::string> Traces() {
    std::vector<std::string> out;
    for (auto& l : lines)
      if (!l.compare(0, 7, "Trace: ")) out.push_back(l.substr(7));
    return out;
  }
  SVRB* Variable(const char* name) { return e().FindVariable(player.Atomize(name), main, 0); }
  // A movie of `frames` empty frames fed to the main timeline.
  void Frames(int frames, const std::vector<std::pair<int, Actions>>& scripts = {}) {
    swf::Movie m;
    m.frames = frames;
    for (int i = 0; i < frames; i++) {
      for (auto& [frame, a] : scripts)
        if (frame == i) m.Add(swf::DoAction(a));
      m.Add(swf::ShowFrame());
    }
    m.Add(swf::End());
    Bytes b = m.Plain();
    ASSERT_NE(main->ParseSource(b.data(), int(b.size())), 0);
  }
};

TEST_F(Script, ConversionsFollowTheirTable) {
  auto str = [&](const char* s) { return EVLT::Word(player.Atomize(s)); };
  auto num = [](double d) { return EVLT::NumberBits(d); };
  struct Case {
    unsigned kind;
    long payload;
    int integer;
  };
  const Case integers[] = {
      {KIND_STRING, str("TRUE"), 1},    {KIND_STRING, str("12abc"), 12}, {KIND_STRING, str("abc"), 0},
      {KIND_STRING, 0, 0},              {KIND_NUMBER, num(2.5), 3},      {KIND_NUMBER, num(-2.5), -2},
      {KIND_NUMBER, num(-0.7), 0},      {KIND_NUMBER, num(NAN), 0},      {KIND_NUMBER, num(1e300), 0},
      {KIND_NUMBER, num(2147483648.0), INT_MIN}, {KIND_UNDEFINED, 0, 0}, {KIND_OBJECT, EVLT::Word(main->object), 0},
      {KIND_BOOLEAN, 1, 1},             {KIND_INTEGER, -7, -7},
  };
  for (const Case& c : integers) EXPECT_EQ(EVLT::Integrize(c.kind, c.payload), c.integer) << Describe(e(), c.kind, c.payload);
  EXPECT_EQ(EVLT::Numerize(KIND_UNDEFINED, 0), 0.0);
  EXPECT_EQ(EVLT::Numerize(KIND_STRING, str("abc")), 0.0);
  EXPECT_EQ(EVLT::Numerize(KIND_STRING, str("1.5e2x")), 150.0);
  EXPECT_EQ(EVLT::Numerize(KIND_BOOLEAN, 1), 1.0);
  EXPECT_EQ(EVLT::Numerize(KIND_INTEGER, -3), -3.0);
  SOBJ* plain = player.MakeObject(SOBJ_PLAIN, 0);
  SFNC* anonymous = e().NewFunction();
  struct Text {
    unsigned kind;
    long payload;
    const char* text;  // null: no text
  };
  const Text texts[] = {
      {KIND_NUMBER, num(1.0), "1.000000"}, {KIND_NUMBER, num(1.5), "1.500000"}, {KIND_INTEGER, -3, "-3"},
      {KIND_BOOLEAN, 1, "true"},           {KIND_UNDEFINED, 0, nullptr},         {KIND_OBJECT, EVLT::Word(plain), ""},
      {KIND_OBJECT, 0, ""},                {KIND_FUNCTION, EVLT::Word(anonymous), ""},
      {KIND_OBJECT, EVLT::Word(main->object), "_level0"},
  };
  for (const Text& t : texts) {
    ATOM a = e().Stringize(t.kind, t.payload);
    if (!t.text)
      EXPECT_EQ(a, nullptr);
    else
      EXPECT_STREQ(a ? EVLT::TextOf(a) : "(none)", t.text);
  }
  // Equal texts are one atom.
  EXPECT_EQ(e().Stringize(KIND_INTEGER, 5), player.Atomize("5"));
}

TEST_F(Script, OperatorsFollowTheirTable) {
  struct Case {
    const char* what;
    Actions code;
    std::vector<std::string> stack;
  };
  std::vector<Case> cases = {
      {"integer add wraps", Actions().Push(INT_MAX).Push(1).Op(0x0A), {"int:-2147483648"}},
      {"add2 of boolean and number", Actions().PushBool(true).PushDouble(1.5).Op(0x47), {"str:true1.500000"}},
      {"add2 of text and undefined", Actions().Push("a").PushUndefined().Op(0x47), {"str:a"}},
      {"add2 of numbers", Actions().Push(1).PushDouble(0.5).Op(0x47), {"num:1.5"}},
      {"equals2 of undefineds", Actions().PushUndefined().PushUndefined().Op(0x49), {"bool:1"}},
      {"equals2 of a name never set and undefined", Actions().Get("neverSet").PushUndefined().Op(0x49), {"bool:1"}},
      {"equals2 of undefined and an empty text", Actions().PushUndefined().Push("").Op(0x49), {"bool:0"}},
      {"equals2 of undefined and zero", Actions().Push(0).PushUndefined().Op(0x49), {"bool:0"}},
      {"equals2 of null and the end marker", Actions().Push(0).Op(0x55).PushNull().Op(0x49), {"bool:1"}},
      {"equals2 of null and a text", Actions().Push("").PushNull().Op(0x49), {"bool:0"}},
      {"equals2 ignores case", Actions().Push("ABC").Push("abc").Op(0x49), {"bool:1"}},
      {"equals2 of number and text", Actions().Push(2).Push("2").Op(0x49), {"bool:1"}},
      {"string equals is exact", Actions().Push("ABC").Push("abc").Op(0x13), {"bool:0"}},
      {"strict equals of integers", Actions().Push(-1).Push(0).Push(1).Op(0x0B).Op(0x66), {"bool:1"}},
      {"strict equals of kinds", Actions().Push(1).PushDouble(1).Op(0x66), {"bool:0"}},
      {"modulo keeps the sign", Actions().Push(7).Push(-2).Op(0x3F), {"int:1"}},
      {"modulo by boolean", Actions().Push(7).PushBool(true).Op(0x3F), {"num:0"}},
      {"modulo by zero", Actions().Push(7).Push(0).Op(0x3F), {"int:0"}},
      {"extract", Actions().Push("abcdef").Push(2).Push(3).Op(0x15), {"str:cde"}},
      {"extract past the end", Actions().Push("abcdef").Push(2).Push(10).Op(0x15), {"str:cdef"}},
      {"extract before the start", Actions().Push("abcdef").Push(-1).Push(2).Op(0x15), {"str:"}},
      {"null pushes undefined", Actions().PushNull().Op(0x44), {"str:undefined"}},
      {"less2 ignores case", Actions().Push("a").Push("B").Op(0x48), {"bool:1"}},
      {"string less without text", Actions().PushUndefined().Push("B").Op(0x29), {"bool:0"}},
      {"to number keeps integers", Actions().Push("2").Op(0x4A).Push("2.5").Op(0x4A), {"int:2", "num:2.5"}},
      {"divide by zero", Actions().Push(1).Push(0).Op(0x0D), {"num:inf"}},
      {"unsigned shift", Actions().Push(-1).Push(28).Op(0x65), {"int:15"}},
      {"unsigned shift stays positive", Actions().Push(-1).Push(0).Op(0x65).Push(-8).Push(1).Op(0x65),
       {"num:4.29497e+09", "int:2147483644"}},  // 4294967295
      {"length and codes", Actions().Push("abc").Op(0x14).Push("A").Op(0x32).Push(0).Op(0x33).Op(0x14),
       {"int:3", "int:65", "int:1"}},
      {"and of NaN", Actions().PushDouble(NAN).Push(1).Op(0x10), {"bool:1"}},
      {"swap and duplicate", Actions().Push(1).Push(2).Op(0x4D).Op(0x4C), {"int:2", "int:1", "int:1"}},
      {"increment of text", Actions().Push("41").Op(0x50), {"int:42"}},
      {"empty stack pops undefined", Actions().Op(0x44), {"str:undefined"}},
  };
  for (Case& c : cases) {
    EXPECT_EQ(Run(c.code), int(RUN_DONE)) << c.what;
    EXPECT_EQ(Stack(), c.stack) << c.what;
  }
}

// for (k in {a: 1, b: 2}) trace(k), as compilers write it: the loop ends
// when the pushed null meets the end marker under the stack's names.
TEST_F(Script, ForInLoopEndsAtItsEndMarker) {
  Actions body = Actions().PushRegister(0).Trace();
  Actions test = Actions().StoreRegister(0).PushNull().Op(0x49);
  Actions loop = test;
  loop.If(int(body.Size()) + 5).Append(body);
  loop.Jump(-int(loop.Size() + 5));
  Actions a = Actions().Push("a").Push(1).Push("b").Push(2).Push(2).Op(0x43).Op(0x55).Append(loop);
  EXPECT_EQ(Run(a), int(RUN_DONE));
  EXPECT_EQ(Traces(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Stack(), std::vector<std::string>{});
}

TEST_F(Script, StackAndRunsKeepTheirLimits) {
  // The 1024th push is refused.
  Actions pushes;
  for (int i = 0; i < 1024; i++) pushes.Push(i);
  Run(pushes);
  EXPECT_EQ(e().top, StackSize - 1);
  EXPECT_EQ(e().PushValue(KIND_INTEGER, 1), 0);
  Stack();
  // With 256 runs in progress a further one returns 0 and leaves the stack.
  e().PushValue(KIND_INTEGER, 5);
  e().depth = MaxRunNesting;
  EXPECT_EQ(Run(Actions().Op(0x17).Push(1)), 0);
  e().depth = 0;
  EXPECT_EQ(Stack(), std::vector<std::string>{"int:5"});
  // Endless recursion ends at the nesting limit and unwinds.
  Actions self;
  self.Push(0).Push("f").Op(0x3D).Op(0x17);
  Run(Actions().DefineFunction("f", {}, self).Call("f", {}).Op(0x17));
  EXPECT_EQ(e().depth, 0);
  EXPECT_EQ(e().top, 0);
  // A loop that never leaves ends after 65535 actions: six per turn here.
  Actions loop;
  loop.Push("n").Push("n").Op(0x1C).Op(0x50).Op(0x1D);
  loop.Jump(-int(loop.Size() + 5));
  EXPECT_EQ(Run(loop), int(RUN_DONE | RUN_VARIABLES));
  ASSERT_NE(Variable("n"), nullptr);
  EXPECT_EQ(Describe(e(), Variable("n")->kind, Variable("n")->payload), "int:" + std::to_string(65535 / 6));
  EXPECT_EQ(Stack(), (std::vector<std::string>{"str:n", "int:10922"}));
}

// A loop calling a function that loops would run 65535 actions per call;
// the outermost run and the runs it calls share one bound of steps, texts
// counting a step per 64 bytes and members walked a step per 16, and the
// next run starts afresh.
TEST_F(Script, RunsAndTheRunsTheyCallShareOneBoundOfSteps) {
  e().runWorkLimit = 100000;
  Actions spin;  // n = n + 1 forever
  spin.Push("n").Push("n").Op(0x1C).Op(0x50).Op(0x1D);
  spin.Jump(-int(spin.Size() + 5));
  Actions caller;  // calls f forever
  caller.Push(0).Push("f").Op(0x3D).Op(0x17);
  caller.Jump(-int(caller.Size() + 5));
  long long before = e().executed;
  EXPECT_EQ(Run(Actions().DefineFunction("f", {}, spin).Op(0x17).Append(caller)) & RUN_DONE, int(RUN_DONE));
  EXPECT_LE(e().executed - before, 100000);
  EXPECT_GT(e().executed - before, 65535) << "the first call ran whole";
  EXPECT_EQ(e().depth, 0);
  // Texts count by their length: doubling a text of 60,000 bytes ends in
  // far fewer steps.
  e().runWorkLimit = 20000;
  Actions doubling;  // t = t + t forever, each text also made anew
  doubling.Push("t").Push("t").Op(0x1C).Push("t").Op(0x1C).Op(0x21).Op(0x1D);
  doubling.Jump(-int(doubling.Size() + 5));
  before = e().executed;
  Run(Actions().Set("t", [](Actions& x) { x.Push(std::string(60000, 'x')); }).Append(doubling));
  EXPECT_LT(e().executed - before, 20000 / 8);
  // Members walked by look-ups count too: a name missing from an object of
  // 10,000 members walks them all at each look-up.
  SOBJ* wide = e().NewObject(SOBJ_PLAIN);
  ASSERT_NE(wide, nullptr);
  for (int i = 0; i < 10000; i++) e().AddMember(wide, player.Atomize(("m" + std::to_string(i)).c_str()), -1, KIND_INTEGER, i);
  ASSERT_EQ(e().SetMember(main->object, player.Atomize("o"), -1, KIND_OBJECT, long(reinterpret_cast<intptr_t>(wide))), 1);
  Actions missing;  // o.missing forever
  missing.Get("o").Push("missing").Op(0x4E).Op(0x17);
  missing.Jump(-int(missing.Size() + 5));
  before = e().executed;
  Run(missing);
  EXPECT_LT(e().executed - before, 20000 / 10);
  // A new outermost run has the whole bound again.
  before = e().executed;
  Run(spin);
  EXPECT_GT(e().executed - before, 20000 / 2);
  EXPECT_LE(e().executed - before, 20000);
}

TEST_F(Script, RecordsPastTheBlockEndIt) {
  struct Case {
    const char* what;
    Bytes block;
  };
  Actions body;
  body.Push(1).Op(0x3E);
  Actions function;
  function.DefineFunction("g", {}, body);
  Bytes cut(function.b.begin(), function.b.end() - 2);  // the body is cut short
  Actions with;
  with.Get("this").With(Actions().Push(1));
  Bytes shortWith(with.b.begin(), with.b.end() - 3);
  const Case cases[] = {
      {"push longer than the block", {0x96, 100, 0, 7, 1, 0, 0, 0}},
      {"string without its end", {0x96, 3, 0, 0, 'a', 'b'}},
      {"integer cut short", {0x96, 3, 0, 7, 1, 0, 0}},
      {"function body past the end", cut},
      {"with block past the end", shortWith},
      {"length field cut", {0x96, 1}},
  };
  for (const Case& c : cases) {
    Bytes b = c.block;
    int flags = e().Execute(b.data(), int(b.size()), main->object, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(flags, int(RUN_DONE)) << c.what;
    std::vector<std::string> left = Stack();
    EXPECT_TRUE(left.empty() || left == std::vector<std::string>{"obj"}) << c.what;
  }
  EXPECT_EQ(Variable("g"), nullptr);
  // An unknown action is reported and skipped.
  lines.clear();
  Run(Actions().Op(0x02).Push(3));
  EXPECT_EQ(lines, std::vector<std::string>{"Action: 2"});
  EXPECT_EQ(Stack(), std::vector<std::string>{"int:3"});
}

TEST_F(Script, VariablesScopeAndWith) {
  Actions a;
  a.Set("v", [](Actions& x) { x.Push("timeline"); });
  // A frame's var is a variable of its clip.
  a.Push("v").Push("declared").Op(0x3C).TraceVariable("v");
  // Inside a With block, the object's members come first.
  a.Push("o").Push("v").Push("member").Push(1).Op(0x43).Op(0x1D);
  a.Get("o").With(Actions().TraceVariable("v"));
  // A dotted name walks the members.
  a.TraceVariable("o.v");
  // Path:variable reaches a timeline's variables.
  a.TraceVariable("_level0:v");
  Run(a);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"declared", "member", "member", "declared"}));
  lines.clear();
  Run(Actions().TraceVariable("v").TraceVariable("nothing"));
  EXPECT_EQ(Traces(), (std::vector<std::string>{"declared", "undefined"}));
  // A function's var shadows the timeline's variable for the call only; a
  // With inside the call sees its object, then the call's locals, and its
  // var goes to the call, not to the object.
  lines.clear();
  Actions inner;
  inner.Push("v").Push("call").Op(0x3C).Push("w").Push("call w").Op(0x3C);
  inner.Get("o").With(Actions().TraceVariable("v").TraceVariable("w").Push("x").Push("with var").Op(0x3C));
  inner.TraceVariable("x");
  Run(Actions().DefineFunction("scoped", {}, inner).Call("scoped", {}).Op(0x17).TraceVariable("v").TraceVariable(
      "x").TraceVariable("o.x"));
  EXPECT_EQ(Traces(), (std::vector<std::string>{"member", "call w", "with var", "declared", "undefined", "undefined"}));
  // Inside a function an assignment goes to the holder of the name: a
  // parameter or a local keeps it and the timeline gets nothing; a name no
  // scope holds lands on this (last, as it leaves p on the timeline).
  struct Case {
    const char* what;
    std::vector<std::string> parameters;
    bool local;
    const char* name;
    const char* timeline;
  } cases[] = {
      {"parameter", {"p"}, false, "p", nullptr},
      {"local", {}, true, "p", nullptr},
      {"parameter beside another", {"a", "p"}, false, "p", nullptr},
      {"no holder", {"a"}, false, "p", "assigned"},
  };
  for (const Case& c : cases) {
    lines.clear();
    Actions body;
    if (c.local) body.Push("p").Push("declared").Op(0x3C);
    body.Set(c.name, [](Actions& x) { x.Push("assigned"); }).TraceVariable(c.name);
    std::vector<int> args(c.parameters.size(), 7);
    std::string function = std::string("h") + c.what;  // a redefinition would not replace the first
    Run(Actions().DefineFunction(function, c.parameters, body).Call(function, args).Op(0x17).TraceVariable("p"));
    EXPECT_EQ(Traces(), (std::vector<std::string>{"assigned", c.timeline ? c.timeline : "undefined"})) << c.what;
  }
}

// Functions defined in a clip's frame script look names up in that clip,
// whatever this is when they are called, and their timeline actions act on
// that clip; from version 6 on they also keep the calls they were defined in
// (closures). Version 5 functions look up and act on this when it is a clip.
TEST_F(Script, FunctionsSeeTheClipTheyWereDefinedIn) {
  // Clip script: var foo = "in " + own name; get, put, jump, move, counter,
  // adder and nested; stop.
  Actions clip;
  clip.Push("foo").Push("in ").Push("").Push(13).Op(0x22).Op(0x47).Op(0x3C);
  clip.DefineFunction("get", {}, Actions().Get("foo").Op(0x3E));
  clip.DefineFunction("put", {"v"}, Actions().Set("bar", [](Actions& x) { x.Get("v"); }));
  clip.DefineFunction("jump", {}, Actions().GotoFrame(2));
  clip.DefineFunction("move", {"other"}, Actions().Push(2).Push(1).Get("other").Push("gotoAndStop").Op(0x52).Op(0x17));
  Actions count;
  count.Set("c", [](Actions& x) { x.Get("c").Push(1).Op(0x47); }).Get("c").Op(0x3E);
  clip.DefineFunction("counter", {}, Actions().Push("c").Push(0).Op(0x3C).DefineFunction("", {}, count).Op(0x3E));
  Actions add;
  add.Get("x").Get("n").Op(0x47).Op(0x3E);
  clip.DefineFunction("adder", {"n"}, Actions().DefineFunction("", {"x"}, add).Op(0x3E));
  Actions hidden;
  hidden.Push("hidden").Push("enclosing").Op(0x3C);
  hidden.DefineFunction("", {}, Actions().Get("hidden").Op(0x3E)).Op(0x3E);
  clip.DefineFunction("nested", {}, hidden);
  clip.Op(0x07);

  using Lines = std::vector<std::string>;
  struct Step {
    Actions code;
    Lines older;    // traced in version 5
    Lines closing;  // in version 6
    bool both = true;
  };
  auto method = [](const char* object, const char* name) {
    return Actions().Push(0).Get(object).Push(name).Op(0x52);
  };
  auto copy = [](const char* to, const char* from) {
    return Actions().Get(to).Push(from).Get("a").Push(from).Op(0x4E).Op(0x4F);
  };
  const Step steps[] = {
      {Actions().Set("o", [](Actions& x) { x.Push("foo").Push("object foo").Push(1).Op(0x43); }), {}, {}},
      {copy("o", "get").Append(method("o", "get")).Trace(), {"in a"}, {"in a"}},
      {copy("b", "get").Append(method("b", "get")).Trace(), {"in b"}, {"in a"}},
      // A name nobody holds goes to the clip, not to this.
      {copy("o", "put").Push("x").Push(1).Get("o").Push("put").Op(0x52).Op(0x17).Get("a").Push("bar").Op(0x4E).Trace()
           .Get("o").Push("bar").Op(0x4E).Op(0x44).Trace(),
       {"x", "undefined"}, {"x", "undefined"}},
      {copy("o", "jump").Append(method("o", "jump")).Op(0x17).Get("a").Push("_currentframe").Op(0x4E).Trace(), {"3"},
       {"3"}},
      // A method called on another object moves the clip it names.
      {copy("o", "move").Get("b").Push(1).Get("o").Push("move").Op(0x52).Op(0x17)
           .Get("b").Push("_currentframe").Op(0x4E).Trace().Get("a").Push("_currentframe").Op(0x4E).Trace(),
       {"2", "3"}, {"2", "3"}},
      // Called on another clip, the jump moves the clip it was defined in.
      {copy("b", "jump").Append(method("b", "jump")).Op(0x17).Get("b").Push("_currentframe").Op(0x4E).Trace(), {"3"},
       {"2"}},
      {Actions().Set("c1", [&](Actions& x) { x.Append(method("a", "counter")); })
           .Set("c2", [&](Actions& x) { x.Append(method("a", "counter")); })
           .Call("c1", {}).Trace().Call("c1", {}).Trace().Call("c2", {}).Trace(),
       {}, {"1", "2", "1"}, false},
      {Actions().Set("add1", [](Actions& x) { x.Push(1).Push(1).Get("a").Push("adder").Op(0x52); })
           .Set("add2", [](Actions& x) { x.Push(2).Push(1).Get("a").Push("adder").Op(0x52); })
           .Call("add1", {10}).Trace().Call("add2", {10}).Trace(),
       {}, {"11", "12"}, false},
      {Actions().Set("h", [&](Actions& x) { x.Append(method("a", "nested")); }).Call("h", {}).Op(0x44).Trace(),
       {"undefined"}, {"string"}},
  };
  for (unsigned version : {5u, 6u}) {
    FLSH fresh;
    ASSERT_NO_FATAL_FAILURE(ConfigureFresh(fresh));
    Actions root;
    Lines expected;
    for (const Step& step : steps) {
      if (version < 6 && !step.both) continue;
      root.Append(step.code);
      const Lines& want = version < 6 ? step.older : step.closing;
      expected.insert(expected.end(), want.begin(), want.end());
    }
    ASSERT_NO_FATAL_FAILURE(PlayClipsAAndB(fresh, int(version), clip, root.Op(0x07)));
    EXPECT_EQ(Traces(), expected) << "version " << version;
  }
}

// A clip method called by name alone acts on the first clip along the scope
// chain (a With's clip, else the clip the code belongs to, for a method of
// a plain object the clip it was defined in); a path before the name names
// the clip.
TEST_F(Script, ClipMethodsCalledByNameFindTheirClip) {
  auto stop = [](const char* name, int frame) {
    return Actions().Push(frame).Push(1).Push(name).Op(0x3D).Op(0x17);
  };
  struct Case {
    const char* what;
    Actions code;
    const char* frames;  // a's and b's current frames after it
  };
  Actions plain;
  plain.Set("o", [](Actions& x) { x.Push(0).Op(0x43); });
  Actions method;
  method.DefineFunction("m", {}, stop("gotoAndStop", 1)).Get("o").Push("m").Get("m").Op(0x4F);
  const Case cases[] = {
      {"with a clip, then a plain object",
       Actions().Get("b").With(Actions().Get("o").With(stop("gotoAndStop", 2))), "1 2 2"},
      {"dotted path from _root", stop("_root.a.gotoAndStop", 2), "2 1 2"},
      {"slash path", stop("_root/b.gotoAndStop", 3), "1 3 2"},
      {"variable path", stop("a.gotoAndStop", 3), "3 1 2"},
      {"method of a plain object", Actions().Push(0).Get("o").Push("m").Op(0x52).Op(0x17), "1 1 1"},
  };
  for (const Case& c : cases) {
    FLSH fresh;
    ASSERT_NO_FATAL_FAILURE(ConfigureFresh(fresh));
    Actions root;
    root.Append(plain).Append(method).Append(c.code);
    root.Get("a").Push("_currentframe").Op(0x4E).Push(" ").Op(0x47).Get("b").Push("_currentframe").Op(0x4E).Op(0x47);
    root.Push(" ").Op(0x47).Push("").Push(4).Op(0x22).Op(0x47).Trace().Op(0x07);
    ASSERT_NO_FATAL_FAILURE(PlayClipsAAndB(fresh, 6, Actions().Op(0x07), root));
    EXPECT_EQ(Traces(), std::vector<std::string>{c.frames}) << c.what;
  }
}

// A frame's actions run after its placements, even those written before
// them. Scripts and the timeline share one space of depths: a clip made at
// the depth of a role the timeline placed takes that role, and the log says
// so; at a free depth the timeline's clip is left to the script's goto.
TEST_F(Script, ScriptClipAtATimelineDepthTakesItsRole) {
  Bytes sprite;
  for (int i = 0; i < 6; i++) swf::Append(sprite, swf::ShowFrame());
  swf::Append(sprite, swf::End());
  // Whether a and mc are clips; a's frame (a property read on undefined
  // answers for the clip that runs the script, here the root).
  auto frames = [](Actions& a) {
    a.Get("a").Op(0x44).Push(" ").Op(0x47).Get("mc").Op(0x44).Op(0x47).Trace();
    a.Get("a").Push("_currentframe").Op(0x4E).Trace();
  };
  const struct {
    int depth;
    std::vector<std::string> traces;
    bool noted;
  } cases[] = {
      {2, {"movieclip movieclip", "3", "movieclip movieclip", "3"}, false},
      {1, {"undefined movieclip", "1", "undefined movieclip", "2"}, true},
  };
  for (const auto& c : cases) {
    Actions first;
    first.Push(c.depth).Push("mc").Push(2).Get("this").Push("createEmptyMovieClip").Op(0x52).Op(0x17);
    first.Get("a").With(Actions().Push(3).Push(1).Push("gotoAndStop").Op(0x3D).Op(0x17));
    frames(first);
    Actions second;
    frames(second);
    swf::Movie m;
    m.version = 15;
    m.frames = 2;
    m.Add(swf::DefineSprite(1, 6, sprite));
    m.Add(swf::DoAction(first)).Add(swf::PlaceObject2(1, 1, nullptr, false, "a")).Add(swf::ShowFrame());
    m.Add(swf::DoAction(second)).Add(swf::ShowFrame()).Add(swf::End());
    FLSH fresh;
    ASSERT_NO_FATAL_FAILURE(ConfigureFresh(fresh));
    ASSERT_NO_FATAL_FAILURE(Feed(m, fresh));
    for (int f = 0; f < 2; f++) fresh.PlayFrame(f * 100);
    EXPECT_EQ(Traces(), c.traces) << c.depth;
    bool noted = std::count(lines.begin(), lines.end(),
                            "DepthTaken: createEmptyMovieClip at depth 1 takes the timeline's role a");
    EXPECT_EQ(noted, c.noted) << c.depth;
  }
}

// Movies before version 7 name variables and members case-blind, also in
// their functions; later ones match names exactly.
// Older movies' names match without regard to the case of Latin, Greek
// and Cyrillic letters, in UTF-8; letters added to Unicode later do not.
TEST(CaseBlindNames, FoldLettersOfTheirBlocks) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Foo", "fOO", true},          {"\xC3\x84", "\xC3\xA4", true},    // Ä ä
      {"\xC3\x97", "\xC3\xB7", false}, {"\xC5\xB8", "\xC3\xBF", true},    // × ÷, Ÿ ÿ
      {"\xC4\xB2", "\xC4\xB3", true},  {"\xC4\xB9", "\xC4\xBA", true},    // Ĳ ĳ, Ĺ ĺ
      {"\xC7\x84", "\xC7\x85", true},  {"\xC7\xB1", "\xC7\xB3", true},    // Ǆ ǅ, Ǳ ǳ
      {"\xCE\xA3", "\xCF\x83", true},  {"\xD0\x81", "\xD1\x91", true},    // Σ σ, Ё ё
      {"\xD3\xA4", "\xD3\xA5", true},  {"\xC8\xBA", "\xE2\xB1\xA5", false},  // Ӥ ӥ, Ⱥ ⱥ
      {"\xCF\xB7", "\xCF\xB8", false}, {"ab", "abc", false},
      {"\xFF\xC3", "\xFF\xC3", true},  {"\xC3", "\xC3\xA4", false},        // stray bytes
  };
  for (const auto& c : cases)
    EXPECT_EQ(SameCaseBlind(c.a, long(std::strlen(c.a)), c.b, long(std::strlen(c.b))), c.same) << c.a << " " << c.b;
}

TEST_F(Script, OlderMoviesNameVariablesCaseBlind) {
  Actions a;
  a.Set("foo", [](Actions& x) { x.Push("variable"); }).TraceVariable("FOO");
  a.Set("o", [](Actions& x) { x.Push("Abc").Push("member").Push(1).Op(0x43); });
  a.Get("o").Push("aBC").Op(0x4E).Trace();
  a.DefineFunction("f", {"Arg"}, Actions().TraceVariable("arg").TraceVariable("Foo"));
  a.Push("parameter").Push(1).Push("F").Op(0x3D).Op(0x17);
  a.Set("FOO", [](Actions& x) { x.Push("again"); }).TraceVariable("foo");
  // delete and the clip properties too.
  a.Get("o").Push("ABC").Op(0x3A).Get("o").Push("Abc").Op(0x4E).Trace();
  a.Get("this").Push("_X").Op(0x4E).Trace();
  const std::pair<int, std::vector<std::string>> cases[] = {
      {6, {"variable", "member", "parameter", "variable", "again", "undefined", "0.000000"}},
      {7, {"undefined", "undefined", "variable", "member", "undefined"}},
  };
  for (const auto& [version, traces] : cases) {
    FLSH fresh;
    ASSERT_NO_FATAL_FAILURE(ConfigureFresh(fresh));
    swf::Movie m;
    m.version = version;
    m.frames = 1;
    m.Add(swf::DoAction(a)).Add(swf::ShowFrame()).Add(swf::End());
    ASSERT_NO_FATAL_FAILURE(Feed(m, fresh));
    fresh.PlayFrame(0);
    EXPECT_EQ(Traces(), traces) << "version " << version;
  }
}

// Clips, buttons and edit texts placed without a name are named "instance"
// and a count over the player's life; shapes are not counted.
TEST_F(Script, ClipsPlacedWithoutANameAreNumbered) {
  Bytes sprite = EmptySprite();
  Actions a;
  for (const char* name : {"instance1", "instance2", "instance3", "instance4"}) a.Get(name).Op(0x45).Trace();
  a.Get("n").Op(0x45).Trace();
  swf::Movie m;
  m.frames = 2;
  m.Add(swf::DefineSprite(1, 1, sprite)).Add(swf::SolidBox(2, 0xFF0000, 100, 100));
  m.Add(swf::DefineButton2(3, 0, {swf::ButtonRecord(0xF, 2, 1, {}, swf::Cxform({}, {}, true))}, {}));
  m.Add(swf::PlaceObject2(1, 1)).Add(swf::PlaceObject2(2, 2)).Add(swf::PlaceObject2(3, 1, nullptr, false, "n"));
  m.Add(swf::PlaceObject2(4, 1)).Add(swf::PlaceObject2(5, 3)).Add(swf::DoAction(a)).Add(swf::ShowFrame());
  m.Add(swf::RemoveObject2(1)).Add(swf::PlaceObject2(1, 1)).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  for (int frame = 0; frame < 2; frame++) player.PlayFrame(frame * 100);
  // The button has no timeline of its own: its path is its clip's and its name.
  EXPECT_EQ(Traces(), (std::vector<std::string>{"_level0/instance1", "_level0/instance2", "_level0/instance3",
                                                "undefined", "_level0/n"}));
  // A clip placed again later takes the next number.
  EXPECT_EQ(Variable("instance1"), nullptr);
  EXPECT_NE(Variable("instance4"), nullptr);
  EXPECT_NE(Variable("n"), nullptr);
}

// A named shape has no object of its own: its name, in a variable or in a
// target path, stands for the clip that holds it, until the shape goes.
TEST_F(Script, NamedShapesStandForTheirClip) {
  Bytes sprite;
  swf::Append(sprite, swf::PlaceObject2(1, 2, nullptr, false, "t"));
  swf::Append(sprite, swf::ShowFrame());
  swf::Append(sprite, swf::End());
  Actions first;
  first.Set("v", [](Actions& x) { x.Push("root v"); });
  first.Get("c").Push("v").Push("c v").Op(0x4F);
  first.TraceVariable("s").Get("s").Push("v").Op(0x4E).Trace().Get("s").Op(0x44).Trace();
  first.TraceVariable("c.t").TraceVariable("c/t:v").TraceVariable("c.t.v").TraceVariable("s/:v");
  Actions second;
  second.TraceVariable("s").TraceVariable("c.t.v");
  swf::Movie m;
  m.version = 6;
  m.frames = 2;
  m.Add(swf::SolidBox(2, 0xFF0000, 100, 100)).Add(swf::DefineSprite(1, 1, sprite));
  m.Add(swf::PlaceObject2(1, 2, nullptr, false, "s")).Add(swf::PlaceObject2(2, 1, nullptr, false, "c"));
  m.Add(swf::DoAction(first)).Add(swf::ShowFrame());
  m.Add(swf::RemoveObject2(1)).Add(swf::DoAction(second)).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  for (int frame = 0; frame < 2; frame++) player.PlayFrame(frame * 100);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"_level0", "root v", "movieclip", "c", "c v", "c v", "root v",
                                                "undefined", "c v"}));
}

// A move that names a placed role renames it, with a new character or not,
// also from the name made for an unnamed clip; the log says so, but not for
// the same name.
TEST_F(Script, AMoveThatNamesANamedRoleRenamesItAndIsNoted) {
  Bytes sprite = EmptySprite();
  Actions a;
  a.TraceVariable("a").TraceVariable("b").TraceVariable("c");
  swf::Movie m;
  m.version = 6;
  m.frames = 3;
  m.Add(swf::DefineSprite(1, 1, sprite)).Add(swf::SolidBox(2, 0xFF0000, 100, 100));
  m.Add(swf::PlaceObject2(1, 1)).Add(swf::PlaceObject2(2, 2, nullptr, false, "c")).Add(swf::ShowFrame());
  m.Add(swf::PlaceObject2(1, 0, nullptr, true, "a")).Add(swf::PlaceObject2(2, 2, nullptr, true, "c"));
  m.Add(swf::DoAction(a)).Add(swf::ShowFrame());
  m.Add(swf::PlaceObject2(1, 0, nullptr, true, "b")).Add(swf::PlaceObject2(2, 1, nullptr, true, "a2"));
  m.Add(swf::DoAction(a)).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  for (int frame = 0; frame < 3; frame++) player.PlayFrame(frame * 100);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"a", "undefined", "_level0", "undefined", "b", "undefined"}));
  std::vector<std::string> noted;
  for (auto& l : lines)
    if (!l.compare(0, 8, "Rename: ")) noted.push_back(l);
  EXPECT_EQ(noted, (std::vector<std::string>{"Rename: instance1 to a by a move", "Rename: a to b by a move",
                                             "Rename: c to a2 by a move"}));
}

// A wait for a frame not loaded skips its records; a wait past the last
// frame of a timeline whose frames are all loaded is noted in the log.
TEST_F(Script, WaitsForFramesPastTheEndAreNoted) {
  Frames(2);
  auto wait = [](Actions& a, int frame, const char* text) {
    a.Record(0x8A, Bytes{uint8_t(frame), uint8_t(frame >> 8), 2}).Push(text).Trace();
  };
  Actions a;
  wait(a, 0, "0");
  wait(a, 1, "1");
  wait(a, 2, "2");
  wait(a, 16000, "16000");
  a.Push("3").Record(0x8D, Bytes{2}).Push("frame 3").Trace();
  Run(a);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"0", "1"}));
  auto noted = [&] {
    std::vector<std::string> out;
    for (auto& l : lines)
      if (!l.compare(0, 12, "PastTheEnd: ")) out.push_back(l);
    lines.clear();
    return out;
  };
  EXPECT_EQ(noted(), (std::vector<std::string>{"PastTheEnd: waits for frame 2 of 2 loaded",
                                               "PastTheEnd: waits for frame 16000 of 2 loaded",
                                               "PastTheEnd: waits for frame 2 of 2 loaded"}));
  // While frames are still loading, a wait is not noted.
  main->loadedFrames = 1;
  Run(a);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"0"}));
  EXPECT_EQ(noted(), std::vector<std::string>{});
}

// A slash path without a colon is read as a variable's name, also where it
// names a clip; the log says so only then.
TEST_F(Script, SlashPathsWithoutAColonAreNamesAndNoted) {
  Bytes sprite = EmptySprite();
  Actions a;
  a.Set("/nowhere", [](Actions& x) { x.Push("set"); });
  a.TraceVariable("/c").TraceVariable("c/").TraceVariable("/nowhere").TraceVariable("/elsewhere").TraceVariable("c");
  swf::Movie m;
  m.version = 6;
  m.frames = 1;
  m.Add(swf::DefineSprite(1, 1, sprite)).Add(swf::PlaceObject2(1, 1, nullptr, false, "c"));
  m.Add(swf::DoAction(a)).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  player.PlayFrame(0);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"undefined", "undefined", "set", "undefined", "c"}));
  std::vector<std::string> noted;
  for (auto& l : lines)
    if (!l.compare(0, 11, "SlashPath: ")) noted.push_back(l);
  EXPECT_EQ(noted, (std::vector<std::string>{"SlashPath: /c read as a name", "SlashPath: c/ read as a name"}));
}

// A sprite in a button's state plays as the button's role itself: it runs
// with the button's name, only the state's first sprite plays, and the log
// says so whenever a state's sprite is put in place.
TEST_F(Script, AButtonStatesSpritePlaysAsTheButtonItself) {
  auto sprite = [](const char* text) {
    Actions a;
    a.Push(text).Push("").Push(13).Op(0x22).Op(0x47).Trace();
    Bytes b;
    swf::Append(b, swf::DoAction(a));
    swf::Append(b, swf::ShowFrame());
    swf::Append(b, swf::End());
    return b;
  };
  Bytes plain = swf::Cxform({}, {}, true);
  struct Case { std::vector<Bytes> records; std::vector<std::string> traces; size_t notes; } cases[] = {
      {{swf::ButtonRecord(0x7, 1, 1, {}, plain), swf::ButtonRecord(0x7, 2, 2, {}, plain)}, {"first b"}, 1},
      {{swf::ButtonRecord(0x2, 1, 1, {}, plain), swf::ButtonRecord(0x9, 4, 2, {}, plain)}, {}, 0},
  };
  for (auto& c : cases) {
    FLSH fresh;
    ConfigureFresh(fresh);
    swf::Movie m;
    m.Add(swf::DefineSprite(1, 1, sprite("first "))).Add(swf::DefineSprite(2, 1, sprite("second ")));
    m.Add(swf::SolidBox(4, 0xFF0000, 100, 100)).Add(swf::DefineButton2(3, 0, c.records, {}));
    m.Add(swf::PlaceObject2(1, 3, nullptr, false, "b")).Add(swf::ShowFrame()).Add(swf::End());
    ASSERT_NO_FATAL_FAILURE(Feed(m, fresh));
    fresh.PlayFrame(0);
    EXPECT_EQ(Traces(), c.traces);
    EXPECT_EQ(size_t(std::count(lines.begin(), lines.end(), "Button: its state's sprite plays as the button itself")),
              c.notes);
  }
}

// A duplicate takes its source's placement, not what a script changed of it,
// and a depth beyond 16 bits wraps; the log says when either happens.
TEST_F(Script, DuplicatesNameWhatTheyDoNotTake) {
  const std::string moved = "Duplicate: takes its source's placed matrix and colour transform, not their changes";
  struct Case { int sourceX, depth; std::vector<std::string> traces, notes; } cases[] = {
      {-1, 5, {"0.000000"}, {}},
      {50, 5, {"0.000000"}, {moved}},
      {-1, 65538, {"0.000000"}, {"Depth: 65538 kept in 16 bits as 2"}},
  };
  for (auto& c : cases) {
    FLSH fresh;
    ConfigureFresh(fresh);
    Actions a;
    if (c.sourceX >= 0) a.Push("s").Push(0).Push(c.sourceX).Op(0x23);
    a.Push("s").Push("d").Push(c.depth).Op(0x24);
    a.Push("d").Push(0).Op(0x22).Trace();
    Bytes sprite = EmptySprite();
    swf::Movie m;
    m.Add(swf::DefineSprite(1, 1, sprite)).Add(swf::PlaceObject2(1, 1, nullptr, false, "s"));
    m.Add(swf::DoAction(a)).Add(swf::ShowFrame()).Add(swf::End());
    ASSERT_NO_FATAL_FAILURE(Feed(m, fresh));
    fresh.PlayFrame(0);
    EXPECT_EQ(Traces(), c.traces) << c.depth;
    std::vector<std::string> notes;
    for (auto& l : lines)
      if (!l.compare(0, 7, "Depth: ") || !l.compare(0, 11, "Duplicate: ")) notes.push_back(l);
    EXPECT_EQ(notes, c.notes) << c.depth;
  }
}

// Under a tell-target, variables are looked up in the target clip first and
// set on it; a target that names no clip gives the root's.
TEST_F(Script, TellTargetLooksUpAndSetsVariablesOfItsTarget) {
  auto tell = [](Actions& a, const std::string& target) {
    Bytes d;
    swf::Str(d, target);
    a.Record(0x8B, d);
  };
  Actions clip;
  clip.Set("y", [](Actions& x) { x.Push("clip y"); });
  tell(clip, "nowhere");
  clip.Set("z", [](Actions& x) { x.Push(6); });
  Bytes sprite;
  swf::Append(sprite, swf::DoAction(clip));
  swf::Append(sprite, swf::ShowFrame());
  swf::Append(sprite, swf::End());
  Actions root;
  root.Set("y", [](Actions& x) { x.Push("root y"); });
  tell(root, "a");
  root.Set("x", [](Actions& x) { x.Push(5); }).TraceVariable("y").TraceVariable("_name");
  tell(root, "");
  root.TraceVariable("y").TraceVariable("x").Get("a").Push("x").Op(0x4E).Trace();
  root.TraceVariable("z");
  swf::Movie m;
  m.version = 6;
  m.frames = 1;
  m.Add(swf::DefineSprite(1, 1, sprite)).Add(swf::PlaceObject2(1, 1, nullptr, false, "a"));
  m.Add(swf::DoAction(root)).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  player.PlayFrame(0);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"clip y", "a", "root y", "undefined", "5", "6"}));
}

// A function whose clip is removed by its own actions goes on to its end;
// a frame's actions end with their clip, also a new clip's first frame
// that removes it while it is being placed.
TEST_F(Script, FunctionsGoOnWhenTheirClipIsRemoved) {
  Actions bye;
  bye.Push("/a").Op(0x25).Push("after").Trace();
  Actions clip;
  clip.DefineFunction("bye", {}, bye);
  Bytes first;
  swf::Append(first, swf::DoAction(clip));
  swf::Append(first, swf::ShowFrame());
  swf::Append(first, swf::End());
  Bytes second;
  swf::Append(second, swf::DoAction(Actions().Push("/c").Op(0x25).Push("frame after").Trace()));
  swf::Append(second, swf::ShowFrame());
  swf::Append(second, swf::End());
  swf::Movie m;
  m.version = 6;
  m.frames = 2;
  m.Add(swf::DefineSprite(1, 1, first)).Add(swf::DefineSprite(2, 1, second));
  m.Add(swf::PlaceObject2(1, 1, nullptr, false, "a")).Add(swf::ShowFrame());
  m.Add(swf::DoAction(Actions().Push(0).Get("a").Push("bye").Op(0x52).Op(0x17).Op(0x07)));
  m.Add(swf::PlaceObject2(2, 2, nullptr, false, "c")).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  for (int frame = 0; frame < 3; frame++) player.PlayFrame(frame * 100);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"after"}));
  EXPECT_EQ(Variable("a"), nullptr);
  EXPECT_EQ(Variable("c"), nullptr);
}

// After its clip is removed, a function defined in it finds, sets and
// names variables as the main movie's root, also once new objects were made.
TEST_F(Script, ARemovedClipsFunctionSeesTheRoot) {
  Actions bye;
  bye.Push("/a").Op(0x25).Push(0).Op(0x43).Op(0x17);
  bye.TraceVariable("timer").Set("w", [](Actions& x) { x.Push(7); }).Get("_root").Op(0x45).Trace();
  bye.Get("this").Op(0x44).Trace();
  Actions clip;
  clip.Set("timer", [](Actions& x) { x.Push(10); }).DefineFunction("bye", {}, bye);
  Bytes first;
  swf::Append(first, swf::DoAction(clip));
  swf::Append(first, swf::ShowFrame());
  swf::Append(first, swf::End());
  swf::Movie m;
  m.version = 8;
  m.frames = 2;
  m.Add(swf::DefineSprite(1, 1, first));
  m.Add(swf::PlaceObject2(1, 1, nullptr, false, "a")).Add(swf::ShowFrame());
  m.Add(swf::DoAction(Actions().Set("timer", [](Actions& x) { x.Push(5); }).Push(0).Get("a").Push("bye").Op(0x52).Op(0x17)
                          .TraceVariable("w").Op(0x07)));
  m.Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  for (int frame = 0; frame < 3; frame++) player.PlayFrame(frame * 100);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"5", "_level0", "object", "7"}));
}

// delete of a name removes it from its holder along the scope chain and
// tells whether it did; the clip itself keeps its other variables.
TEST_F(Script, DeleteRemovesTheHolderOfTheName) {
  auto del = [](const char* name) { return Actions().Push(name).Op(0x3B).Trace(); };
  Actions a;
  a.Set("v", [](Actions& x) { x.Push(1); }).Set("w", [](Actions& x) { x.Push(2); });
  a.Set("o", [](Actions& x) { x.Push("x").Push(3).Push("q").Push(4).Push(2).Op(0x43); });
  a.Append(del("v")).TraceVariable("v").TraceVariable("w");
  a.Append(del("nothing")).Append(del("o.x")).Append(del("o.missing")).Get("o").Push("x").Op(0x4E).Trace();
  a.Append(del("_level0:w")).TraceVariable("w");
  a.Get("o").Push("p").Push(6).Op(0x4F).Append(del("o:p")).Get("o").Push("p").Op(0x4E).Trace();
  a.Get("o").Push("n").Push("f").Push(1).Push(1).Op(0x43).Op(0x4F);
  a.Append(del("o:n.f")).Get("o").Push("n").Op(0x4E).Push("f").Op(0x4E).Trace().Append(del("o:n:g"));
  a.Get("o").With(del("q")).Get("o").Push("q").Op(0x4E).Trace();
  Actions body;
  body.Push("d").Push(5).Op(0x3C).Append(del("d")).TraceVariable("d");
  a.DefineFunction("f", {}, body).Call("f", {}).Op(0x17);
  a.Push(7).Trace();  // the stack holds no leftovers
  Run(a);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"true", "undefined", "2", "false", "true", "false", "undefined", "true",
                                                "undefined", "true", "undefined", "true", "undefined", "false",
                                                "true", "undefined", "true", "undefined", "7"}));
  EXPECT_EQ(e().top, 0);
}

// A method of a plain object still finds the movie's levels by name.
TEST_F(Script, MethodOfAnObjectFindsTheLevels) {
  const std::pair<const char*, const char*> cases[] = {
      {"_root", "timeline"}, {"_level0", "timeline"}, {"_level7", "undefined"}, {"_levelx", "undefined"}};
  Actions a;
  a.Set("v", [](Actions& x) { x.Push("timeline"); });
  a.Set("o", [](Actions& x) { x.Push(0).Push("Object").Op(0x40); });
  int i = 0;
  for (auto& [name, expected] : cases) {
    Actions body;
    body.Get(name).Push("v").Op(0x4E).Trace();
    std::string method = "m" + std::to_string(i++);
    a.Get("o").Push(method).DefineFunction("", {}, body).Op(0x4F);
    a.Push(0).Get("o").Push(method).Op(0x52).Op(0x17);
  }
  Run(a);
  std::vector<std::string> expected;
  for (auto& c : cases) expected.push_back(c.second);
  EXPECT_EQ(Traces(), expected);
}

// Register uses that a movie's own register counts would answer otherwise
// are noted once a run; uses within those counts are not.
TEST_F(Script, RegisterUsesBeyondAMoviesCountsAreNoted) {
  struct Case {
    const char* what;
    std::vector<Actions> runs;  // one after the other, outside functions
    std::vector<std::string> notes;
  };
  Actions body;
  body.PushRegister(1).PushRegister(2).Op(0x47).Op(0x3E);
  Actions storing;
  storing.Push(9).StoreRegister(0).Op(0x17);
  std::vector<Case> cases = {
      {"a block's own registers", {Actions().Push(1).StoreRegister(3).Op(0x17).PushRegister(3).PushRegister(2).Op(0x17).Op(0x17)}, {}},
      {"a fifth global register", {Actions().Push(1).StoreRegister(4).StoreRegister(5).Op(0x17)}, {"Register: 4 beyond the four of an action block"}},
      {"a value of an earlier block",
       {Actions().Push(1).StoreRegister(0).Op(0x17), Actions().PushRegister(0).Op(0x17)},
       {"Register: 0 left by an earlier action block"}},
      {"within a function's count",
       {Actions().DefineFunction2("f", 3, 0, {{1, "a"}, {2, "b"}}, body).Call("f", {1, 2}).Op(0x17)}, {}},
      {"beyond a function's count",
       {Actions().DefineFunction2("f", 2, 0, {{1, "a"}}, body).Call("f", {1, 2}).Op(0x17)},
       {"Register: 2 beyond the function's register count"}},
      {"a caller's register read by a function without registers",
       {Actions().Push(5).StoreRegister(1).Op(0x17).DefineFunction("g", {}, Actions().PushRegister(1).Op(0x3E)).Call("g", {}).Op(0x17)},
       {"Register: 1 of a function without registers"}},
      {"a register stored by a function without registers",
       {Actions().Push(5).StoreRegister(0).Op(0x17).DefineFunction("h", {}, storing).Call("h", {}).Op(0x17).PushRegister(0).Op(0x17)},
       {"Register: 0 stored by a function without registers"}},
  };
  for (Case& c : cases) {
    FLSH fresh;
    ASSERT_NO_FATAL_FAILURE(ConfigureFresh(fresh));
    for (Actions& run : c.runs) {
      Bytes b = run.Block();
      fresh.script.Execute(b.data(), int(b.size()), fresh.mainTimeline->object, nullptr, nullptr, nullptr, nullptr);
    }
    std::vector<std::string> notes;
    for (auto& l : lines)
      if (!l.compare(0, 10, "Register: ")) notes.push_back(l);
    EXPECT_EQ(notes, c.notes) << c.what;
    EXPECT_EQ(fresh.script.top, 0) << c.what;
  }
}

// A function's this and arguments stay locals whatever its preload and
// suppress flags; a read by name under such a flag is noted.
TEST_F(Script, ThisAndArgumentsReadByNameUnderPreloadFlagsAreNoted) {
  const struct {
    int flags;
    const char* name;
    std::vector<std::string> notes;
  } cases[] = {
      {0x0, "this", {}},
      {0x1, "this", {"Preloaded: this read by name"}},
      {0x2, "this", {"Preloaded: this read by name"}},
      {0x4, "this", {}},
      {0x8, "arguments", {"Preloaded: arguments read by name"}},
      {0x4, "arguments", {"Preloaded: arguments read by name"}},
      {0x1, "arguments", {}},
  };
  int i = 0;
  for (const auto& c : cases) {
    lines.clear();
    Actions body;
    body.Get(c.name).Op(0x44).Op(0x3E);
    std::string f = "f" + std::to_string(i++);  // a name defined again keeps its first function
    Run(Actions().DefineFunction2(f, 3, c.flags, {}, body).Call(f, {}));
    std::string kind = std::string(c.name) == "this" ? "str:movieclip" : "str:object";  // this is the clip
    EXPECT_EQ(Stack(), std::vector<std::string>{kind}) << c.flags << " " << c.name;
    std::vector<std::string> notes;
    for (auto& l : lines)
      if (!l.compare(0, 11, "Preloaded: ")) notes.push_back(l);
    EXPECT_EQ(notes, c.notes) << c.flags << " " << c.name;
  }
}

// Older movies match names case-blind, so a differently cased this read by
// name in such a function is noted too; newer movies' "THIS" is another name.
TEST_F(Script, DifferentlyCasedThisUnderPreloadIsNotedInCaseBlindMovies) {
  const struct {
    int version;
    const char* traced;
    std::vector<std::string> notes;
  } cases[] = {
      {6, "object", {"Preloaded: THIS read by name"}},
      {7, "undefined", {}},
  };
  for (const auto& c : cases) {
    FLSH fresh;
    ConfigureFresh(fresh);
    Actions body;
    body.Get("THIS").Op(0x44).Trace();
    swf::Movie m;
    m.version = c.version;
    m.Add(swf::DoAction(Actions().DefineFunction2("f", 2, 0x1, {}, body).Push(0).Push("f").Op(0x40).Op(0x17)));
    m.Add(swf::ShowFrame()).Add(swf::End());
    ASSERT_NO_FATAL_FAILURE(Feed(m, fresh));
    fresh.PlayFrame(0);
    EXPECT_EQ(Traces(), std::vector<std::string>{c.traced}) << c.version;
    std::vector<std::string> notes;
    for (auto& l : lines)
      if (!l.compare(0, 11, "Preloaded: ")) notes.push_back(l);
    EXPECT_EQ(notes, c.notes) << c.version;
  }
}

TEST_F(Script, FunctionCallsBindArgumentsAndRegisters) {
  Actions add;
  add.Get("a").Get("b").Op(0x47).Op(0x3E);
  Run(Actions().DefineFunction("f", {"a", "b"}, add).Call("f", {1, 2, 3}));
  EXPECT_EQ(Stack(), std::vector<std::string>{"int:3"});
  Actions kind;
  kind.Get("b").Op(0x44).Op(0x3E);
  Run(Actions().DefineFunction("k", {"a", "b"}, kind).Call("k", {1}));
  EXPECT_EQ(Stack(), std::vector<std::string>{"str:undefined"});

  // Preloads: this and global in r1 and r2; root and global on a plain object
  // (the root of the clip the function was defined in; none without one).
  Actions registers;
  registers.PushRegister(1).PushRegister(2).Push(2).Op(0x42).Op(0x3E);
  Run(Actions().DefineFunction2("p", 4, 0x0101, {}, registers).Call("p", {}));
  long array;
  ASSERT_EQ(e().PopValue(array), unsigned(KIND_OBJECT));
  SOBJ* o = reinterpret_cast<SOBJ*>(array);
  ASSERT_EQ(o->members.count, 2);
  EXPECT_EQ(o->members.first->item.payload, EVLT::Word(&player.global));     // r2
  EXPECT_EQ(o->members.first->next->item.payload, EVLT::Word(main->object));  // r1
  Actions call;
  call.DefineFunction2("q", 4, 0x0140, {}, registers);
  call.Set("o", [](Actions& x) { x.Push(0).Push("Object").Op(0x40); });
  call.Get("o").Push("m").Get("q").Op(0x4F);
  call.Push(0).Get("o").Push("m").Op(0x52);
  Run(call);
  ASSERT_EQ(e().PopValue(array), unsigned(KIND_OBJECT));
  o = reinterpret_cast<SOBJ*>(array);
  ASSERT_EQ(o->members.count, 2);
  EXPECT_EQ(o->members.first->item.payload, EVLT::Word(&player.global));
  EXPECT_EQ(o->members.first->next->item.payload, EVLT::Word(main->object));
  SOBJ* plain = player.MakeObject(SOBJ_PLAIN, 0);
  Actions apart;
  apart.DefineFunction2("q2", 4, 0x0140, {}, registers).Push(0).Get("this").Push("q2").Op(0x52);
  Run(apart, plain);
  ASSERT_EQ(e().PopValue(array), unsigned(KIND_OBJECT));
  o = reinterpret_cast<SOBJ*>(array);
  ASSERT_EQ(o->members.count, 2);
  EXPECT_EQ(o->members.first->item.payload, EVLT::Word(&player.global));
  EXPECT_EQ(o->members.first->next->item.kind, KIND_UNDEFINED);
  EXPECT_EQ(e().top, 0);

  // Recursion: named parameters show the innermost call's values after
  // it returns; parameters in registers keep their own.
  // (Each function gets a name of its own: a second definition of a name
  // is appended after the first, which lookups keep finding.)
  auto countdown = [](bool inRegister, const char* name) {
    Actions read;
    if (inRegister)
      read.PushRegister(1);
    else
      read.Get("n");
    Actions recurse;
    recurse.Append(read).Push(1).Op(0x0B).Push(1).Push(name).Op(0x3D).Op(0x17);
    Actions body;
    body.Append(read).Push(0).Op(0x67).Op(0x12).If(int(recurse.Size()));
    body.Append(recurse).Append(read).Trace();
    return body;
  };
  Run(Actions().DefineFunction("down", {"n"}, countdown(false, "down")).Call("down", {3}).Op(0x17));
  EXPECT_EQ(Traces(), (std::vector<std::string>{"0", "0", "0", "0"}));
  lines.clear();
  Run(Actions().DefineFunction2("kept", 2, 0, {{1, "n"}}, countdown(true, "kept")).Call("kept", {3}).Op(0x17));
  EXPECT_EQ(Traces(), (std::vector<std::string>{"0", "1", "2", "3"}));
}

TEST_F(Script, VariablesDocumentsKeepTheirKinds) {
  const char document[] = "a=1&b= x y &c=true&d=007&e=-5";
  EXPECT_EQ(e().LoadVariables(reinterpret_cast<const unsigned char*>(document), int(sizeof document - 1), main), 5);
  const std::pair<const char*, const char*> expected[] = {
      {"a", "int:1"}, {"b", "str:x y"}, {"c", "bool:1"}, {"d", "int:7"}, {"e", "str:-5"}};
  for (auto& [name, value] : expected) {
    SVRB* m = main->object->FindOwn(player.Atomize(name));
    ASSERT_NE(m, nullptr) << name;
    EXPECT_EQ(Describe(e(), m->kind, m->payload), value) << name;
  }
  // Names and values are form-encoded: '+' is a space, %XX a byte (an
  // encoded '&' or '=' does not split), a '%' without two hex digits stays.
  const char escaped[] = "name%20x=a%2Bb+c%26d%3De&f=100%25&g=%4&h=%31%32&no pair here";
  EXPECT_EQ(e().LoadVariables(reinterpret_cast<const unsigned char*>(escaped), int(sizeof escaped - 1), main), 4);
  const std::pair<const char*, const char*> decoded[] = {
      {"name x", "str:a+b c&d=e"}, {"f", "str:100%"}, {"g", "str:%4"}, {"h", "int:12"}};
  for (auto& [name, value] : decoded) {
    SVRB* m = main->object->FindOwn(player.Atomize(name));
    ASSERT_NE(m, nullptr) << name;
    EXPECT_EQ(Describe(e(), m->kind, m->payload), value) << name;
  }
  EXPECT_EQ(main->object->FindOwn(player.Atomize("name%20x")), nullptr);
  EXPECT_EQ(e().LoadVariables(reinterpret_cast<const unsigned char*>("nothing"), 7, main), 0);
  // Texts bound to a variable read it as text.
  EXPECT_STREQ(EVLT::TextOf(e().FindVariableText(main, player.Atomize("d"))), "7");
}

// A jump to the frame already shown neither runs its actions again nor stops
// the movie: a frame that loops to itself plays on to the next.
struct JumpToTheFrameShown : Script, testing::WithParamInterface<int> {};

TEST_P(JumpToTheFrameShown, RunsNothingAgain) {
  const Actions jumps[] = {
      Actions().Record(0x81, Bytes{0, 0}).Op(0x06),  // by number
      Actions().Record(0x8C, Bytes{'s', 0}).Op(0x06),  // by label
      Actions().Push(1).Record(0x9F, Bytes{1}),  // by expression, playing
  };
  swf::Movie m;
  m.frames = 3;
  m.Add(swf::FrameLabel("s"));
  m.Add(swf::DoAction(Actions().Push("one").Trace().Append(jumps[GetParam()]))).Add(swf::ShowFrame());
  m.Add(swf::DoAction(Actions().Push("two").Trace().Record(0x81, Bytes{1, 0}).Op(0x07))).Add(swf::ShowFrame());
  m.Add(swf::DoAction(Actions().Push("three").Trace())).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  for (int frame = 0; frame < 5; frame++) player.PlayFrame(frame * 100);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"one", "two"}));
}

INSTANTIATE_TEST_SUITE_P(Script, JumpToTheFrameShown, testing::Range(0, 3));

TEST_F(Script, TimelineActionsJumpAndTarget) {
  Frames(20);
  main->targetFrame = -1;
  main->currentFrame = 0;
  EXPECT_EQ(Run(Actions().Push("3").GotoFrame2(2, 10)), int(RUN_DONE | RUN_GOTO));
  EXPECT_EQ(main->targetFrame, 12);
  EXPECT_EQ(main->state, uint32_t(TALE_STOPPED));
  // A second jump moves the target without another RUN_GOTO.
  EXPECT_EQ(Run(Actions().Push("5").GotoFrame2(1, 0)), int(RUN_DONE));
  EXPECT_EQ(main->targetFrame, 4);
  EXPECT_EQ(main->state, uint32_t(TALE_PLAYING));
  // Frames past the end and before the start do nothing.
  Run(Actions().GotoFrame(20).Push("0").GotoFrame2(0, 0));
  EXPECT_EQ(main->targetFrame, 4);
  // _currentframe counts the pending jump.
  Run(Actions().Push("").Push(4).Op(0x22));
  EXPECT_EQ(Stack(), std::vector<std::string>{"int:5"});
  // Properties by index: _x rounds to twips, _alpha keeps 1/256 units.
  Run(Actions().Push("").Push(0).PushDouble(-0.01).Op(0x23).Push("").Push(0).Op(0x22));
  Run(Actions().Push("").Push(6).Push(50).Op(0x23).Push("").Push(6).Op(0x22));
  EXPECT_EQ(main->list.transform.mulAlpha, 128);
  EXPECT_EQ(Stack(), (std::vector<std::string>{"num:0", "num:50"}));
  // A target that names nothing: reads are undefined.
  Run(Actions().Push("nowhere").Push(0).Op(0x22));
  EXPECT_EQ(Stack(), std::vector<std::string>{"undef"});
  // A tellTarget to no clip leaves none: its jumps do nothing, and the log
  // names the target.
  lines.clear();
  Bytes nowhere{0x8B, 8, 0};
  for (char ch : std::string("nowhere")) nowhere.push_back(uint8_t(ch));
  nowhere.push_back(0);
  Actions tell;
  tell.Append(Actions{nowhere}).GotoFrame(7).PushUndefined().Op(0x20).GotoFrame(8);
  Run(tell);
  EXPECT_EQ(main->targetFrame, 4);
  std::vector<std::string> told;
  for (const std::string& line : lines)
    if (!line.compare(0, 10, "SetTarget:") || !line.compare(0, 9, "NoTarget:")) told.push_back(line);
  // The first frame action dropped is noted once a run; a target found again
  // (the empty name) drops nothing.
  EXPECT_EQ(told, (std::vector<std::string>{"SetTarget: nowhere", "NoTarget: action 129", "SetTarget: undefined"}));
  lines.clear();
  Actions back;
  back.Append(Actions{nowhere}).Push("").Op(0x20).GotoFrame(9).Op(0x07);
  Run(back);
  EXPECT_EQ(main->targetFrame, 9);
  for (const std::string& line : lines) EXPECT_NE(line.compare(0, 9, "NoTarget:"), 0) << line;
}

// The clip methods gotoAndStop and gotoAndPlay take frame numbers only: a
// label or a path leaves the frame and is named in the player's log.
TEST_F(Script, ClipJumpMethodsTakeFrameNumbers) {
  Frames(20);
  struct Case {
    const char* frame;
    int target;       // after the call
    const char* log;  // the diagnostic, or null
  } cases[] = {
      {"3", 2, nullptr}, {"end", 2, "JumpText: end"}, {"/:5", 2, "JumpText: /:5"}, {"7x", 6, nullptr},
  };
  for (const Case& c : cases) {
    lines.clear();
    Run(Actions().Push(c.frame).Push(1).Get("this").Push("gotoAndStop").Op(0x52).Op(0x17));
    EXPECT_EQ(main->targetFrame, c.target) << c.frame;
    EXPECT_EQ(main->state, uint32_t(TALE_STOPPED)) << c.frame;
    EXPECT_EQ(lines, c.log ? std::vector<std::string>{c.log} : std::vector<std::string>{}) << c.frame;
  }
}

TEST_F(Script, AddressActionsGoThroughTheFetchRules) {
  const std::pair<const char*, unsigned> kinds[] = {
      {"movie.swf", FETCH_MOVIE}, {"page.html", FETCH_DOCUMENT}, {"_level1", FETCH_MOVIE},
      {"a/b.c/d", FETCH_DOCUMENT}, {"MOVIE.SWF", FETCH_MOVIE},   {"http://x", FETCH_DOCUMENT}};
  for (auto& [address, kind] : kinds) EXPECT_EQ(EVLT::AddressKind(address), kind) << address;
  // The members of this go along, escaped as form data, to the own origin only.
  Actions a;
  a.Set("q", [](Actions& x) { x.Push("a b&c"); });
  a.Push("page.html").Push("_self").GetUrl2(1);
  a.Push("http://other.org/page.html").Push("_self").GetUrl2(1);
  Run(a);
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_EQ(host.calls[0].address, "page.html?q=a+b%26c");
  EXPECT_EQ(host.calls[1].address, "http://other.org/page.html");
  // A frame script opens no windows; a click's script does.
  host.calls.clear();
  Run(Actions().GetUrl("page.html", "_blank"));
  EXPECT_TRUE(host.calls.empty());
  e().userEvent = 1;
  Run(Actions().GetUrl("page.html", "_blank"));
  e().userEvent = 0;
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].kind, unsigned(FETCH_DOCUMENT));
  // Movies into levels: by number, or a new level for a plain name.
  host.calls.clear();
  Run(Actions().Push("m.swf").Push("_level3").GetUrl2(0x40).Push("n.swf").Push("holder").GetUrl2(0x40));
  ASSERT_EQ(host.calls.size(), 2u);
  ROLE* level3 = player.root.LayRoleAt(3);
  ASSERT_NE(level3, nullptr);
  ASSERT_NE(level3->timeline, nullptr);
  EXPECT_EQ(level3->timeline->level, 3);
  TALE* holder = player.FindStory(player.root, "holder");
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->level, int(FirstNamelessLevel));
  // A page for a window named after a level is a movie for that level, from a
  // frame script too; other window names stay windows.
  host.calls.clear();
  Run(Actions()
          .Push("child.swf").Push("_LEVEL7").GetUrl2(1)
          .Push("page.swf").Push("_level7x").GetUrl2(0)
          .Push("page.swf").Push("_level").GetUrl2(0));
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].kind, unsigned(FETCH_MOVIE));
  ASSERT_NE(player.root.LayRoleAt(7), nullptr);
  EXPECT_EQ(player.root.LayRoleAt(7)->timeline->level, 7);
  // Variables: the own origin is asked, another one is not.
  host.calls.clear();
  Run(Actions()
          .Push("http://example.org/vars.txt").Push("_level0").GetUrl2(0x80)
          .Push("http://evil.org/vars.txt").Push("_level0").GetUrl2(0x80));
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].address, "http://example.org/vars.txt");
  EXPECT_EQ(host.calls[0].kind, unsigned(FETCH_VARIABLES));
}

// A text field's properties are not built: what a script sets on one stays a
// plain member, and the player says so; a clip's own members are not reported.
TEST_F(Script, PropertiesSetOnATextFieldAreReported) {
  FLSH fresh;
  ConfigureFresh(fresh);
  Bytes field;
  swf::U16(field, 5);
  swf::Append(field, swf::Rect(0, 2000, 0, 400));
  swf::U16(field, 0);
  swf::Str(field, "");
  Bytes sprite = EmptySprite();
  auto set = [](Actions& a, const char* object, const char* name) {
    a.Get(object).Push(name).Push("<b>x</b>").Op(0x4F);
  };
  Actions script;
  set(script, "field", "htmlText");
  set(script, "field", "background");
  set(script, "clip", "htmlText");
  script.Get("field").Push("htmlText").Op(0x4E).Trace();
  swf::Movie m;
  m.Add(swf::Tag(37, field)).Add(swf::DefineSprite(6, 1, sprite));
  m.Add(swf::PlaceObject2(1, 5, nullptr, false, "field")).Add(swf::PlaceObject2(2, 6, nullptr, false, "clip"));
  m.Add(swf::DoAction(script)).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m, fresh));
  fresh.PlayFrame(0);
  EXPECT_EQ(lines, (std::vector<std::string>{"SetNative: htmlText", "SetNative: background", "Trace: <b>x</b>"}));
}

// An unnamed button that shows a sprite gets an object: the sprite's own
// scripts reach their clip (its position, its hooks) through this.
TEST_F(Script, ASpriteShownByAnUnnamedButtonHasItsClip) {
  FLSH fresh;
  ConfigureFresh(fresh);
  Actions clip;
  clip.Push("").Push(0).Op(0x22).Trace();
  clip.Get("this").Push("onEnterFrame").DefineFunction("", {}, Actions().Push("entered").Trace()).Op(0x4F);
  Bytes sprite;
  swf::Append(sprite, swf::DoAction(clip));
  swf::Append(sprite, swf::ShowFrame());
  swf::Append(sprite, swf::End());
  swf::Matrix record, place;
  record.tx = 100;
  place.tx = 200;
  Bytes plain = swf::Cxform({}, {}, true);
  swf::Movie m;
  m.frames = 2;
  m.Add(swf::SolidBox(1, 0xFF0000, 200, 200)).Add(swf::DefineSprite(2, 1, sprite));
  m.Add(swf::DefineButton2(3, 0,
                           {swf::ButtonRecord(STATE_UP | STATE_OVER | STATE_DOWN, 2, 1, record, plain),
                            swf::ButtonRecord(STATE_HIT, 1, 1, {}, plain)},
                           {}));
  m.Add(swf::PlaceObject2(1, 3, &place)).Add(swf::ShowFrame()).Add(swf::ShowFrame()).Add(swf::End());
  Bytes movie = m.Plain();
  if (getenv("REPRO")) { FILE* f = fopen(getenv("REPRO"), "rb"); movie.assign(1 << 16, 0); movie.resize(fread(movie.data(), 1, movie.size(), f)); fclose(f); }
  ASSERT_NE(fresh.mainTimeline->ParseSource(movie.data(), int(movie.size())), 0);
  for (int frame = 0; frame < 2; frame++) fresh.PlayFrame(frame * 100);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"15.000000", "entered"}));
}

TEST_F(Script, NativeFunctionsAndMethods) {
  struct Case {
    const char* what;
    Actions code;
    std::string top;
  };
  std::vector<Case> cases;
  cases.push_back({"Array(2.5)", Actions().PushDouble(2.5).Push(1).Push("Array").Op(0x40).Push("length").Op(0x4E), "int:3"});
  cases.push_back({"Array(\"3\")", Actions().Push("3").Push(1).Push("Array").Op(0x40).Push("length").Op(0x4E), "int:1"});
  cases.push_back({"Array()", Actions().Push(0).Push("Array").Op(0x40).Push("length").Op(0x4E), "int:0"});
  // Called as a function, Array makes a new array and leaves its this alone.
  cases.push_back({"Array(a, b) called", Actions().Push("b").Push("a").Push(2).Push("Array").Op(0x3D).Push("length").Op(0x4E), "int:2"});
  cases.push_back({"Array(3) called", Actions().Push(3).Push(1).Push("Array").Op(0x3D).Push("length").Op(0x4E), "int:3"});
  cases.push_back({"o.Array() of a plain object",
                   Actions().Push(0).Op(0x43).StoreRegister(1).Op(0x17)
                       .Push(0).PushRegister(1).Push("Array").Op(0x52).Op(0x17)
                       .PushRegister(1).Push("length").Op(0x4E),
                   "undef"});
  cases.push_back({"Date(5000).getTime()",
                   Actions().Push(0).Push(5000).Push(1).Push("Date").Op(0x40).Push("getTime").Op(0x52), "num:5000"});
  cases.push_back({"Math.min(1, NaN)", Actions().PushDouble(NAN).Push(1).Push(2).Get("Math").Push("min").Op(0x52), "num:nan"});
  cases.push_back({"Math.max(2, 3)", Actions().Push(3).Push(2).Push(2).Get("Math").Push("max").Op(0x52), "int:3"});
  cases.push_back({"Math.round(-2.5)", Actions().PushDouble(-2.5).Push(1).Get("Math").Push("round").Op(0x52), "int:-2"});
  cases.push_back({"parseInt(\"12\", 8)", Actions().Push(8).Push("12").Push(2).Push("parseInt").Op(0x3D), "int:10"});
  cases.push_back({"parseInt(\"0x1A\")", Actions().Push("0x1A").Push(1).Push("parseInt").Op(0x3D), "int:26"});
  cases.push_back({"substring(4, 2)", Actions().Push(2).Push(4).Push(2).Push("abcdef").Push("substring").Op(0x52), "str:ef"});
  cases.push_back({"substr(2, 3)", Actions().Push(3).Push(2).Push(2).Push("abcdef").Push("substr").Op(0x52), "str:cde"});
  cases.push_back({"indexOf(bc, 2)", Actions().Push(2).Push("bc").Push(2).Push("abcabc").Push("indexOf").Op(0x52), "int:4"});
  cases.push_back({"lastIndexOf(aa)", Actions().Push("aa").Push(1).Push("aaa").Push("lastIndexOf").Op(0x52), "int:1"});
  cases.push_back({"charAt(5)", Actions().Push(5).Push(1).Push("abc").Push("charAt").Op(0x52).Op(0x14), "int:1"});
  cases.push_back({"toUpperCase", Actions().Push(0).Push("abC").Push("toUpperCase").Op(0x52), "str:ABC"});
  cases.push_back({"split then join",
                   Actions().Push(0).Push(",").Push(1).Push("a,b,c").Push("split").Op(0x52).Push("join").Op(0x52),
                   "str:a,b,c"});
  cases.push_back({"sort by text",
                   Actions().Push(10).Push(9).Push(2).Op(0x42).StoreRegister(1).Op(0x17)
                       .Push(0).PushRegister(1).Push("sort").Op(0x52).Op(0x17)
                       .Push(0).PushRegister(1).Push("join").Op(0x52),
                   "str:10,9"});
  cases.push_back({"pop of empty", Actions().Push(0).Push(0).Op(0x42).Push("pop").Op(0x52), "undef"});
  cases.push_back({"$version", Actions().Get("$version"), "str:99999999"});
  cases.push_back({"length of a number", Actions().PushDouble(1.5).Push("length").Op(0x4E), "int:8"});
  for (Case& c : cases) {
    Run(c.code);
    EXPECT_EQ(Top(), c.top) << c.what;
  }
  // A name without a native is reported.
  lines.clear();
  Run(Actions().Push(0).Push("hitTest").Op(0x3D));
  EXPECT_EQ(lines, std::vector<std::string>{"InvokeNative: hitTest"});
  EXPECT_EQ(Stack(), std::vector<std::string>{"undef"});
}

TEST_F(Script, SortWithAFunctionThatEmptiesTheArray) {
  // The compare function pops the array it sorts: the sort works on a copy.
  Actions compare;
  compare.Push(0).Get("arr").Push("pop").Op(0x52).Op(0x17);
  compare.Get("b").Get("a").Op(0x0B).Op(0x3E);
  Actions a;
  a.DefineFunction("cmp", {"a", "b"}, compare);
  a.Set("arr", [](Actions& x) { x.Push(1).Push(3).Push(2).Push(3).Op(0x42); });
  a.Get("cmp").Push(1).Get("arr").Push("sort").Op(0x52).Op(0x17);
  a.Push(0).Get("arr").Push("join").Op(0x52);
  Run(a);
  EXPECT_EQ(Stack().back().substr(0, 4), "str:");
}

// A clip's _xmouse and _ymouse are the pointer on the canvas, whatever the
// clip's own place and scale.
TEST_F(Script, MousePositionIsThePointerOnTheCanvas) {
  Run(Actions().Get("_xmouse").Get("_ymouse"));
  EXPECT_EQ(Stack(), (std::vector<std::string>{"int:-1", "int:-1"}));
  main->list.SetPositionX(600);
  main->list.SetScaleX(0.5);
  player.pointer = PAIR(30, 40);
  Run(Actions().Get("_xmouse").Get("_ymouse"));
  EXPECT_EQ(Stack(), (std::vector<std::string>{"int:30", "int:40"}));
  // Also on a canvas twice the movie's size, where the log says so; a canvas
  // of the movie's size is not reported.
  struct Case { int side; std::vector<std::string> lines; } cases[] = {
      {100, {}},
      {200, {"Pointer: in the canvas's pixels, the movie scaled by 2"}},
  };
  for (auto& c : cases) {
    ASSERT_EQ(player.SetDimensions(PAIR(c.side, c.side)), 1);
    player.plotter.SetSourceSizes(PAIR(2000, 2000));
    lines.clear();
    Run(Actions().Push("").Push(20).Op(0x22));
    EXPECT_EQ(Stack(), std::vector<std::string>{"int:30"}) << c.side;
    EXPECT_EQ(lines, c.lines) << c.side;
  }
}

TEST_F(Script, ClipPropertiesByName) {
  main->list.SetPositionX(110);
  Actions a;
  a.Get("_x");
  a.Get("this").Push("_x").PushDouble(5.5).Op(0x4F);
  Run(a);
  EXPECT_EQ(Stack(), std::vector<std::string>{"num:5.5"});
  EXPECT_EQ(main->list.matrix.translateX, 110);
  // Deleting a native property resets it.
  Run(Actions().Get("this").Push("_x").Op(0x3A));
  EXPECT_EQ(main->list.matrix.translateX, 0);
  // _alpha is no native property by name: it becomes a member.
  Run(Actions().Get("this").Push("_alpha").Push(10).Op(0x4F).Get("_alpha"));
  EXPECT_EQ(Stack(), std::vector<std::string>{"int:10"});
  // A hook reads as a function value, null when unset.
  Run(Actions().Get("onEnterFrame").Op(0x44));
  EXPECT_EQ(Stack(), std::vector<std::string>{"str:function"});
  lines.clear();
  Run(Actions().Get("this").Push("width").Op(0x4E));
  EXPECT_EQ(Stack(), std::vector<std::string>{"undef"});
  EXPECT_EQ(lines, std::vector<std::string>{"GetNative: width"});
}

TEST_F(Script, MemoryBudgetStopsTheScript) {
  // Runs, their locals and what they free again do not use the budget up.
  Run(Actions().Set("t", [](Actions& x) { x.Push(0).Op(0x42); }));
  Actions steady;
  steady.Push("x").Push(1).Op(0x3C);
  steady.Push(5).Push(1).Get("t").Push("push").Op(0x52).Op(0x17);
  steady.Push(0).Get("t").Push("pop").Op(0x52).Op(0x17);
  steady.Get("t").Push("y").Push(2).Op(0x4F).Get("t").Push("y").Op(0x3A);
  Run(steady);
  long settled = e().used;
  for (int i = 0; i < 2000; i++) Run(steady);
  EXPECT_EQ(e().used, settled);
  e().budget = e().used + (1 << 20);
  // A loop appending to an array meets the budget and stops.
  Actions grow;
  grow.Push(1).Push(1).Get("arr").Push("push").Op(0x52).Op(0x17);
  grow.Jump(-int(grow.Size() + 5));
  Actions a;
  a.Set("arr", [](Actions& x) { x.Push(0).Op(0x42); });
  a.Append(grow);
  for (int i = 0; i < 40 && !e().stopped; i++) Run(i ? grow : a);
  EXPECT_TRUE(e().stopped);
  EXPECT_LE(e().used, e().budget + (64 << 10));
  EXPECT_EQ(Run(Actions().Push(1)), 0);
}

// A text built by 20,000 concatenations over twenty runs: every step makes a
// longer text and a digit, and only the last text stays held. The budget is
// set a few MiB above the start, so a run that kept its intermediate texts
// (200 MB of them) would stop the script.
TEST_F(Script, TextsBuiltInALoopKeepOnlyWhatIsLive) {
  Run(Actions()
          .Set("s", [](Actions& x) { x.Push(""); })
          .Set("i", [](Actions& x) { x.Push(0); })
          .Set("end", [](Actions& x) { x.Push(0); }));
  Actions step;  // s = s + i % 10; i = i + 1; while i < end
  step.Push("s").Get("s").Get("i").Push(10).Op(0x3F).Op(0x47).Op(0x1D);
  step.Push("i").Get("i").Push(1).Op(0x47).Op(0x1D);
  step.Get("i").Get("end").Op(0x48);
  step.If(-int(step.Size() + 5));
  Actions block;
  block.Set("end", [](Actions& x) { x.Get("end").Push(1000).Op(0x47); }).Append(step);
  const long usedBefore = e().used;
  const int atomsBefore = player.atoms.count;
  e().budget = usedBefore + (4L << 20);
  for (int r = 0; r < 20; r++) {
    Run(block);
    ASSERT_FALSE(e().stopped) << "run " << r << " used " << e().used - usedBefore;
    EXPECT_LT(e().used - usedBefore, 3L << 20) << "run " << r;
  }
  std::string expected;
  for (int i = 0; i < 20000; i++) expected += char('0' + i % 10);
  SVRB* s = Variable("s");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(Describe(e(), s->kind, s->payload), "str:" + expected);
  EXPECT_EQ(e().top, 0);
  // Outside any run nothing is spared: the last text alone stays, and the
  // budget is given back all else.
  e().Collect();
  EXPECT_EQ(player.atoms.count, atomsBefore + 1);
  EXPECT_EQ(e().used, usedBefore + TextBytes(long(expected.size())));
  EXPECT_EQ(e().made.size(), 1u);
}

// Made texts freed and made again between any two actions keep every rule
// that atoms give: equal texts are one atom, members found by a made name,
// texts held by registers, arrays, function results and the sort's copy.
// Each program runs without collections and with one at every chance.
TEST_F(Script, MadeTextsKeepTheirIdentityThroughCollections) {
  Actions garbage;  // var g = 0, junk; while g < 40: junk = "j" + g; g = g + 1
  garbage.Push("g").Push(0).Op(0x3C).Push("junk").Op(0x41);
  Actions spin;
  spin.Set("junk", [](Actions& x) { x.Push("j").Get("g").Op(0x47); });
  spin.Set("g", [](Actions& x) { x.Get("g").Push(1).Op(0x47); });
  spin.Get("g").Push(40).Op(0x48);
  spin.If(-int(spin.Size() + 5));
  garbage.Append(spin);

  Actions bang;  // return x + "!" after making garbage
  bang.Append(garbage).Get("x").Push("!").Op(0x21).Op(0x3E);
  Actions compare;  // (b < a) - (a < b), after making garbage
  compare.Push("t").Get("a").Get("b").Op(0x21).Op(0x3C).Append(garbage);
  compare.Get("b").Get("a").Op(0x48).Get("a").Get("b").Op(0x48).Op(0x0B).Op(0x3E);

  struct Case {
    const char* what;
    Actions code;
    std::vector<std::string> traces;
  };
  std::vector<Case> cases;
  {
    Actions a;
    a.Set("t", [](Actions& x) { x.Push("a").Push("b").Op(0x21); }).Append(garbage);
    a.Get("t").Push("ab").Op(0x13).Trace();
    a.Push("a").Push("b").Op(0x21).Get("t").Op(0x13).Trace();
    a.TraceVariable("t");
    cases.push_back({"a made text is the atom of its literal", a, {"true", "true", "ab"}});
  }
  {
    Actions a;
    a.Set("o", [](Actions& x) { x.Push(0).Op(0x43); });
    a.Get("o").Push("k").Push(1).Op(0x47).Push(5).Op(0x4F).Append(garbage);
    a.Get("o").Push("k").Push(1).Op(0x47).Op(0x4E).Trace();
    a.Get("o").Push("k1").Op(0x4E).Trace();
    cases.push_back({"a member named by a made text", a, {"5", "5"}});
  }
  {
    Actions a;
    a.Push("r").Push(7).Op(0x47).StoreRegister(1).Op(0x17).Append(garbage);
    a.PushRegister(1).Trace();
    cases.push_back({"a register holds a made text", a, {"r7"}});
  }
  {
    Actions a;
    a.DefineFunction("bang", {"x"}, bang);
    a.Set("arr", [](Actions& x) {
      x.Push("b").Push(1).Push("bang").Op(0x3D).Push("a").Push(1).Push("bang").Op(0x3D).Push(2).Op(0x42);
    });
    a.Append(garbage).Push(0).Get("arr").Push("join").Op(0x52).Trace();
    cases.push_back({"function results in an array", a, {"a!,b!"}});
  }
  {
    Actions a;
    a.DefineFunction("cmp", {"a", "b"}, compare);
    a.Set("arr", [](Actions& x) {
      x.Push("a").Push(2).Op(0x47).Push("c").Push(3).Op(0x47).Push("b").Push(1).Op(0x47).Push(3).Op(0x42);
    });
    a.Get("cmp").Push(1).Get("arr").Push("sort").Op(0x52).Op(0x17);
    a.Push(0).Get("arr").Push("join").Op(0x52).Trace();
    cases.push_back({"sort with a compare function that makes texts", a, {"a2,b1,c3"}});
  }
  {
    // The compare function empties the array: the sort's own copy is all
    // that holds the texts it goes on comparing.
    Actions emptying;
    emptying.Push(0).Get("this").Push("pop").Op(0x52).Op(0x17);
    emptying.Get("a").Push(1).Get("order").Push("push").Op(0x52).Op(0x17);
    emptying.Append(compare);
    Actions a;
    a.DefineFunction("emptyingCmp", {"a", "b"}, emptying);
    a.Get("_global").Push("order").Push(0).Op(0x42).Op(0x4F);
    a.Set("arr", [](Actions& x) {
      x.Push("d").Push(5).Op(0x47).Push("f").Push(6).Op(0x47).Push("e").Push(4).Op(0x47).Push(3).Op(0x42);
    });
    a.Get("emptyingCmp").Push(1).Get("arr").Push("sort").Op(0x52).Op(0x17);
    a.Get("arr").Push("length").Op(0x4E).Trace();
    a.Push(0).Get("_global").Push("order").Op(0x4E).Push("join").Op(0x52).Trace();
    cases.push_back({"sort whose compare function empties the array", a, {"0", "e4,f6,e4,e4"}});
  }
  {
    Actions a;
    a.PushDouble(1.5).Push("").Op(0x47).Trace();
    a.Push(3).Push(2).Push(2).Push("abcdef").Push("substr").Op(0x52).Trace();
    a.Push(",").Push(1).Push("x,yz").Push("split").Op(0x52).StoreRegister(2).Op(0x17);
    a.Append(garbage).Push(0).PushRegister(2).Push("pop").Op(0x52).Trace();
    a.Push(66).Op(0x33).Push("c").Op(0x21).Trace();
    a.PushBool(true).Push("").Op(0x47).Trace();
    cases.push_back({"conversions, parts and characters", a, {"1.500000", "cde", "yz", "Bc", "true"}});
  }
  for (long floor : {LONG_MAX, -1L}) {
    e().collectFloor = floor;
    for (Case& c : cases) {
      lines.clear();
      Run(c.code);
      EXPECT_EQ(Traces(), c.traces) << c.what << " (floor " << floor << ")";
      EXPECT_EQ(e().top, 0) << c.what;
    }
  }
  // Collecting at every chance left no more made texts than are held.
  e().Collect();
  size_t held = e().made.size();
  e().collectFloor = -1;
  for (Case& c : cases) Run(c.code);
  e().Collect();
  EXPECT_EQ(e().made.size(), held);
}

}  // namespace

// A movie plays its scripts end to end: functions, With, timers on the test
// clock, labels and jumps, duplicated and removed clips, a button's release,
// and a clip the script moves.
TEST_F(Script, MoviePlaysItsScripts) {
  UseTestClock();
  ASSERT_EQ(player.SetDimensions(PAIR(100, 100)), 1);
  player.plotter.SetSourceSizes(PAIR(2000, 2000));
  player.plotter.matrix.scaleX = player.plotter.matrix.scaleY = 1.6f;  // 20 twips to the pixel
  auto box = [](int id) { return swf::SolidBox(id, 0xFF0000, 200, 200); };
  Bytes sprite;
  swf::Append(sprite, swf::PlaceObject2(1, 1));
  swf::Append(sprite, swf::ShowFrame());
  swf::Append(sprite, swf::End());
  Actions clicked;
  clicked.Push("clicked").Trace();
  clicked.Get("box").Push("_x").Push(30).Op(0x4F);
  swf::Movie m;
  m.width = m.height = 2000;
  m.frames = 4;
  m.Add(box(1)).Add(swf::DefineSprite(2, 1, sprite));
  m.Add(swf::DefineButton2(3, 0, {swf::ButtonRecord(0xF, 1, 1, {}, swf::Cxform({}, {}, true))},
                           {{0x8, clicked.Block()}}));
  swf::Matrix right;
  right.tx = 1200;
  m.Add(swf::PlaceObject2(1, 2, nullptr, false, "box")).Add(swf::PlaceObject2(2, 3, &right));

  Actions fib;  // fib(n) with n in register 1
  fib.PushRegister(1).Push(2).Op(0x0F).If(5).Jump(6);  // if (n < 2) return n
  fib.PushRegister(1).Op(0x3E);
  fib.PushRegister(1).Push(1).Op(0x0B).Push(1).Push("fib").Op(0x3D);
  fib.PushRegister(1).Push(2).Op(0x0B).Push(1).Push("fib").Op(0x3D).Op(0x47).Op(0x3E);
  Actions stopTimer;
  stopTimer.Get("id").Push(1).Push("clearInterval").Op(0x3D).Op(0x17);
  Actions tick;
  tick.Push("ticks").Get("ticks").Op(0x50).Op(0x1D);
  tick.Push("tick ").Get("ticks").Op(0x47).Trace();
  tick.Get("ticks").Push(2).Op(0x49).Op(0x12).If(int(stopTimer.Size())).Append(stopTimer);
  Actions first;
  first.Push("start").Trace();
  first.DefineFunction2("fib", 2, 0, {{1, "n"}}, fib).Call("fib", {10}).Trace();
  first.DefineFunction("tick", {}, tick).Set("ticks", [](Actions& x) { x.Push(0); });
  first.Set("id", [](Actions& x) { x.Push(100).Get("tick").Push(2).Push("setInterval").Op(0x3D); });
  first.Set("o", [](Actions& x) { x.Push("v").Push("w").Push(1).Op(0x43); });
  first.Get("o").With(Actions().TraceVariable("v"));
  first.Set("count", [](Actions& x) { x.Push(0); });
  m.Add(swf::DoAction(first)).Add(swf::ShowFrame());

  m.Add(swf::FrameLabel("again"));
  m.Add(swf::DoAction(Actions().Push("f1 ").Get("count").Op(0x47).Trace())).Add(swf::ShowFrame());

  Actions third;
  third.Push(5).Push("copy").Push(2).Get("box").Push("duplicateMovieClip").Op(0x52).Op(0x17);
  third.Get("copy").Push("_name").Op(0x4E).Trace();
  third.Push("copy").Op(0x25);
  third.Get("copy").Op(0x44).Trace();
  third.Set("count", [](Actions& x) { x.Get("count").Op(0x50); });
  Actions back;
  back.Record(0x8C, Bytes{'a', 'g', 'a', 'i', 'n', 0}).Op(0x06);
  third.Get("count").Push(2).Op(0x0F).Op(0x12).If(int(back.Size())).Append(back);
  m.Add(swf::DoAction(third)).Add(swf::ShowFrame());
  m.Add(swf::DoAction(Actions().Op(0x07).Push("end").Trace())).Add(swf::ShowFrame()).Add(swf::End());

  ASSERT_NO_FATAL_FAILURE(Feed(m));
  long next = 0;
  for (int frame = 0; frame < 6; frame++) {
    player.PlayFrame(frame * 100);
    AdvanceClock(100);
    player.ServiceTimers(next);
  }
  auto event = [&](uint16_t kind) {
    MOVIE_EVNT e{};
    e.pointer.kind = kind;
    e.pointer.button = 1;
    e.pointer.x = 65;
    e.pointer.y = 5;
    player.HandleEvent(e);
  };
  event(InputMove);
  event(InputPress);
  event(InputRelease);
  player.PlayFrame(1000);
  const std::vector<std::string> expected = {
      "start", "55", "w", "tick 1", "f1 0", "tick 2", "copy", "undefined", "f1 1", "copy", "undefined", "end",
      "clicked"};
  EXPECT_EQ(Traces(), expected);
  EXPECT_EQ(player.timers.count, 0);
  // The script moved the box: it shows at 30 px, no longer at 0.
  auto pixel = [&](int x, int y) { return reinterpret_cast<TINT*>(player.plotter.Row(y))[x].LayRgb(); };
  EXPECT_EQ(pixel(35, 5), 0xFF0000u);
  EXPECT_EQ(pixel(5, 5), 0xFFFFFFu);
}

// A press reaches the pressed clip, its onPress before its onMouseDown; a
// clip elsewhere that listens for presses hears nothing, and the log names it.
TEST_F(Script, PressesReachOnlyThePressedClip) {
  ASSERT_EQ(player.SetDimensions(PAIR(100, 100)), 1);
  player.plotter.SetSourceSizes(PAIR(2000, 2000));
  player.plotter.matrix.scaleX = player.plotter.matrix.scaleY = 1.6f;  // 20 twips to the pixel
  Bytes sprite;
  swf::Append(sprite, swf::PlaceObject2(1, 1));
  swf::Append(sprite, swf::ShowFrame());
  swf::Append(sprite, swf::End());
  auto hook = [](Actions& a, const char* clip, const char* name) {
    a.Get(clip).Push(name).DefineFunction("", {}, Actions().Push(std::string(clip) + " " + name).Trace()).Op(0x4F);
  };
  Actions script;
  hook(script, "a", "onPress");
  hook(script, "a", "onMouseDown");
  swf::Matrix right;
  right.tx = 1200;
  swf::Movie m;
  m.width = m.height = 2000;
  m.Add(swf::SolidBox(1, 0xFF0000, 200, 200)).Add(swf::DefineSprite(2, 1, sprite));
  m.Add(swf::PlaceObject2(1, 2, nullptr, false, "a")).Add(swf::PlaceObject2(2, 2, &right, false, "b"));
  m.Add(swf::DoAction(script)).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  player.PlayFrame(0);
  auto event = [&](uint16_t kind) {
    MOVIE_EVNT e{};
    e.pointer.kind = kind;
    e.pointer.button = 1;
    e.pointer.x = 5;
    e.pointer.y = 5;
    player.HandleEvent(e);
  };
  auto click = [&] {
    lines.clear();
    event(InputMove);
    event(InputPress);
    event(InputRelease);
  };
  click();
  EXPECT_EQ(lines, (std::vector<std::string>{"Trace: a onPress", "Trace: a onMouseDown"}));
  Actions listen;
  hook(listen, "b", "onMouseDown");
  Run(listen);
  click();
  EXPECT_EQ(lines, (std::vector<std::string>{"Trace: a onPress", "Trace: a onMouseDown",
                                             "MouseDown: not sent to _level0/b"}));
}

// A button taken off under the pointer and put in place again by a jump
// back is a new button: its rollOver runs again, and the log says so.
TEST_F(Script, ButtonPutBackUnderThePointerStartsAnew) {
  ASSERT_EQ(player.SetDimensions(PAIR(100, 100)), 1);
  player.plotter.SetSourceSizes(PAIR(2000, 2000));
  player.plotter.matrix.scaleX = player.plotter.matrix.scaleY = 1.6f;  // 20 twips to the pixel
  swf::Movie m;
  m.width = m.height = 2000;
  m.frames = 2;
  m.Add(swf::SolidBox(1, 0xFF0000, 200, 200));
  m.Add(swf::DefineButton2(2, 0, {swf::ButtonRecord(0xF, 1, 1, {}, swf::Cxform({}, {}, true))},
                           {{0x1, Actions().Push("rollOver").Trace().Block()},
                            {0x2, Actions().Push("rollOut").Trace().Block()}}));
  m.Add(swf::PlaceObject2(1, 2)).Add(swf::ShowFrame());
  m.Add(swf::RemoveObject2(1)).Add(swf::DoAction(Actions().GotoFrame(0).Op(0x06))).Add(swf::ShowFrame());
  m.Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  player.PlayFrame(0);
  MOVIE_EVNT e{};
  e.pointer.kind = InputMove;
  e.pointer.x = 5;
  e.pointer.y = 5;
  player.HandleEvent(e);
  for (int frame = 1; frame <= 4; frame++) player.PlayFrame(frame * 100);
  EXPECT_EQ(Traces(), std::vector<std::string>(5, "rollOver"));
  int noted = 0;
  for (const std::string& l : lines) noted += l == "Button: put in place again under the pointer, it starts anew";
  EXPECT_EQ(noted, 4);
  // Moved elsewhere the pointer leaves the button once; one put back
  // elsewhere is not noted.
  lines.clear();
  e.pointer.x = 90;
  e.pointer.y = 90;
  player.HandleEvent(e);
  player.PlayFrame(500);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"rollOut"}));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Button: put in place again under the pointer, it starts anew"), 0);
}

// A movie whose header declares a frame more than it shows plays its one
// frame once: no empty frame after it, so no loop back to its actions.
TEST_F(Script, AMovieDeclaringMoreFramesThanItShowsDoesNotLoop) {
  swf::Movie m;
  m.frames = 2;
  m.Add(swf::DoAction(Actions().Push("frame").Trace())).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  for (int frame = 0; frame < 6; frame++) player.PlayFrame(frame * 100);
  EXPECT_EQ(Traces(), std::vector<std::string>{"frame"});
}

// A timer passes its extra arguments; clearing it from its own call waits
// for the walk over the timers, then gives its argument object back.
TEST_F(Script, TimerStoppedFromItsOwnCall) {
  UseTestClock();
  Actions body;
  body.TraceVariable("a").Get("id").Push(1).Push("clearInterval").Op(0x3D).Op(0x17);
  Actions a;
  a.DefineFunction("f", {"a"}, body);
  a.Set("id", [](Actions& x) { x.Push("x").Push(50).Get("f").Push(3).Push("setInterval").Op(0x3D); });
  Run(a);
  ASSERT_EQ(player.timers.count, 1);
  SOBJ* arguments = player.timers.first->item.arguments;
  ASSERT_NE(arguments, nullptr);
  long next = 0;
  AdvanceClock(49);
  player.ServiceTimers(next);
  EXPECT_TRUE(Traces().empty());
  AdvanceClock(1);
  player.ServiceTimers(next);
  AdvanceClock(100);
  player.ServiceTimers(next);
  EXPECT_EQ(Traces(), std::vector<std::string>{"x"});
  EXPECT_EQ(player.timers.count, 0);
  EXPECT_EQ(arguments->kind, SOBJ_FREE);
}

namespace {

// A DefineFont2 of one glyph, 'A': a box of 800 by 800 em units on the baseline.
Bytes BoxFontTag(int id) {
  swf::Shape glyph;
  glyph.fillBits = 1;
  glyph.lineBits = 0;
  glyph.Change(1, -1, -1);
  glyph.Box(0, -800, 800, 800);
  glyph.records.Put(0, 6);
  Bytes shape = {0x10};
  swf::Append(shape, glyph.records.Take());
  Bytes b;
  swf::U16(b, id);
  swf::U8(b, 0x80);  // has layout
  swf::U8(b, 1);
  swf::U8(b, 1);
  swf::U8(b, 'B');
  swf::U16(b, 1);
  swf::U16(b, 4);                       // the glyph's offset
  swf::U16(b, 4 + int(shape.size()));  // the code table's offset
  swf::Append(b, shape);
  swf::U8(b, 'A');
  for (int v : {800, 200, 0, 1024}) swf::U16(b, v);  // ascent, descent, leading, advance
  swf::Append(b, swf::Rect(0, 800, -800, 0));
  swf::U16(b, 0);  // no kerning
  return swf::Tag(48, b, true);
}

// A dynamic text bound to `variable`, in font 1 at 300 twips, navy.
Bytes BoundText(int id, const std::string& variable) {
  Bytes b;
  swf::U16(b, id);
  swf::Append(b, swf::Rect(0, 2400, 0, 400));
  swf::U16(b, int((EDIT_HAS_FONT | EDIT_HAS_COLOUR) >> 16));
  swf::U16(b, 1);
  swf::U16(b, 300);
  swf::Rgba(b, 0x000080, 255);
  swf::Str(b, variable);
  return swf::Tag(37, b, true);
}

std::string Here() { return std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')); }

}  // namespace

// A movie whose frame scripts write a text field's variable, move a clip and
// recolour it: its trace log and every frame it draws equal the committed ones.
TEST_F(Script, ScriptedMovieMatchesItsCommittedLogAndFrames) {
  UseTestClock();
  ASSERT_EQ(player.SetDimensions(PAIR(120, 60)), 1);
  player.plotter.SetSourceSizes(PAIR(2400, 1200));
  player.plotter.matrix.scaleX = player.plotter.matrix.scaleY = 1.6f;  // 20 twips to the pixel
  swf::Shape red;
  red.Styles({0xCC0000});
  red.fillBits = 1;
  red.lineBits = 0;
  red.Change(-1, 1, -1);
  red.Box(0, 0, 400, 400);
  Bytes sprite;
  swf::Append(sprite, swf::PlaceObject2(1, 2));
  swf::Append(sprite, swf::ShowFrame());
  swf::Append(sprite, swf::End());
  swf::Movie m;
  m.version = 6;
  m.width = 2400;
  m.height = 1200;
  m.frames = 3;
  m.Add(swf::Background(0xFFFFFF)).Add(BoxFontTag(1)).Add(swf::Tag(2, red.Tag(2, 0, 400, 0, 400)));
  m.Add(swf::DefineSprite(3, 1, sprite)).Add(BoundText(4, "score"));
  swf::Matrix below;
  below.ty = 700;
  m.Add(swf::PlaceObject2(1, 3, nullptr, false, "box")).Add(swf::PlaceObject2(2, 4, &below));
  Actions first;
  first.Set("score", [](Actions& x) { x.Push("A"); });
  first.Push("score ").Get("score").Op(0x47).Trace();
  m.Add(swf::DoAction(first)).Add(swf::ShowFrame());
  Actions second;
  second.Get("box").Push("_x").Push(40).Op(0x4F);
  second.Set("score", [](Actions& x) { x.Get("score").Push("A").Op(0x47); });
  second.Set("tint", [](Actions& x) { x.Get("box").Push(1).Push("Color").Op(0x40); });
  second.Push("ra").Push(0).Push("ga").Push(0).Push("ba").Push(0).Push("rb").Push(0).Push("gb").Push(160);
  second.Push("bb").Push(0).Push(6).Op(0x43).Push(1).Get("tint").Push("setTransform").Op(0x52).Op(0x17);
  second.Push("x ").Get("box").Push("_x").Op(0x4E).Op(0x47).Trace();
  m.Add(swf::DoAction(second)).Add(swf::ShowFrame());
  Actions third;
  third.Push("box").Push(6).Push(50).Op(0x23);  // _alpha is a property, never a member
  third.Set("score", [](Actions& x) { x.Get("score").Push("A").Op(0x47); });
  third.Push("alpha ").Push("box").Push(6).Op(0x22).Op(0x47).Trace();
  third.Push("end ").Get("score").Op(0x47).Trace().Op(0x07);
  m.Add(swf::DoAction(third)).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  auto pixel = [&](int x, int y) { return reinterpret_cast<TINT*>(player.plotter.Row(y))[x].LayRgb(); };
  const std::string folder = Here() + "/golden/";
  for (int frame = 0; frame < 3; frame++) {
    player.PlayFrame(frame * 100);
    pngframes::ExpectFrame(player.plotter, folder + "script-frame-" + std::to_string(frame) + ".png");
    // The text shows one more box each frame, 15 px apart, below the clip.
    for (int k = 0; k < 4; k++) EXPECT_EQ(pixel(7 + 15 * k, 42) == 0x000080u, k <= frame) << frame << " " << k;
  }
  // Moved 40 px right, tinted green, then half transparent over white.
  EXPECT_EQ(pixel(10, 10), 0xFFFFFFu);
  TINT tinted = reinterpret_cast<TINT*>(player.plotter.Row(10))[50];
  EXPECT_NEAR(int(tinted.LayRgb() >> 8 & 0xFF), (160 + 255) / 2, 2);
  EXPECT_NEAR(int(tinted.LayRgb() >> 16 & 0xFF), 255 / 2, 2);
  std::string log;
  for (const std::string& line : Traces()) log += line + "\n";
  const std::string path = folder + "script-trace.txt";
  if (UpdatingReferences()) std::ofstream(path) << log;
  std::ifstream in(path);
  EXPECT_EQ(log, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// Enter-frame handlers that remove clips of the list being walked (their
// own, a later or an earlier one): the walk, the clip placed last first,
// goes on with the clips still there, each called once, none called after
// its removal. A clip removing itself ends its own run, so it does so last.
TEST_F(Script, EnterFrameHandlersRemovingClipsOfTheirList) {
  struct CASE {
    const char* remover;
    std::vector<std::string> removed;
    std::vector<std::string> traces;  // over the two frames after the handlers are set
  };
  const CASE cases[] = {
      {"a", {"b"}, {"c", "b", "a", "c", "a"}},
      {"b", {"c", "b"}, {"c", "b", "a", "a"}},
      {"c", {"a"}, {"c", "b", "c", "b"}},
      {"a", {"b", "c", "a"}, {"c", "b", "a"}},
      {"c", {"b"}, {"c", "a", "c", "a"}},
  };
  for (const CASE& c : cases) {
    FLSH fresh;
    ASSERT_NO_FATAL_FAILURE(ConfigureFresh(fresh));
    Bytes sprite = EmptySprite();
    swf::Movie m;
    m.frames = 1;
    m.Add(swf::DefineSprite(1, 1, sprite));
    for (int d = 1; d <= 3; d++) {
      std::string name(1, char('a' + d - 1));
      m.Add(swf::PlaceObject2(d, 1, nullptr, false, name.c_str()));
    }
    Actions handlers;
    for (const char* name : {"a", "b", "c"}) {
      Actions body;
      body.Push(name).Trace();
      if (std::string(name) == c.remover)
        for (const std::string& r : c.removed) body.Push(r).Op(0x25);
      handlers.Get(name).Push("onEnterFrame").DefineFunction("", {}, body).Op(0x4F);
    }
    m.Add(swf::DoAction(handlers)).Add(swf::ShowFrame()).Add(swf::End());
    ASSERT_NO_FATAL_FAILURE(Feed(m, fresh));
    for (int frame = 0; frame < 3; frame++) fresh.PlayFrame(frame * 100);
    EXPECT_EQ(Traces(), c.traces) << c.remover;
  }
}

// A constructor written as a plain function: methods set on its prototype,
// read before anything was assigned to it, reach the objects it constructs,
// and every read gives the same prototype object.
TEST_F(Script, MethodsSetOnAFunctionsPrototypeReachItsObjects) {
  Actions constructor;
  constructor.Get("this").Push("v").Push(1).Op(0x4F);
  Actions method;
  method.Get("this").Push("v").Op(0x4E).Push(1).Op(0x47).Op(0x3E);
  Actions a;
  a.DefineFunction("F", {}, constructor);
  a.Get("F").Push("prototype").Op(0x4E).Push("get").DefineFunction("", {}, method).Op(0x4F);
  a.Set("o", [](Actions& x) { x.Push(0).Push("F").Op(0x40); });
  a.Push(0).Get("o").Push("get").Op(0x52).Trace();
  a.Get("F").Push("prototype").Op(0x4E).Op(0x44).Trace();
  a.Get("F").Push("prototype").Op(0x4E).Get("F").Push("prototype").Op(0x4E).Op(0x66).Trace();
  Run(a);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"2", "object", "true"}));
}

// A function a clip's frame script names after an event is that event's
// handler, as when the script assigns it: both run every frame.
TEST_F(Script, FunctionsNamedAfterEventsHandleThem) {
  for (bool assigned : {false, true}) {
    FLSH fresh;
    ASSERT_NO_FATAL_FAILURE(ConfigureFresh(fresh));
    Actions body;
    body.Push("frame").Trace();
    Actions a;
    if (assigned)
      a.Get("this").Push("onEnterFrame").DefineFunction("", {}, body).Op(0x4F);
    else
      a.DefineFunction("onEnterFrame", {}, body);
    a.Op(0x07);  // stop
    swf::Movie m;
    m.frames = 2;
    m.Add(swf::DoAction(a)).Add(swf::ShowFrame()).Add(swf::ShowFrame()).Add(swf::End());
    ASSERT_NO_FATAL_FAILURE(Feed(m, fresh));
    for (int frame = 0; frame < 3; frame++) fresh.PlayFrame(frame * 100);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"frame", "frame"})) << assigned;
  }
}

// The methods that make a clip give it back as their result: the same
// object the clip's name reaches; undefined when nothing was placed.
TEST_F(Script, MethodsThatMakeClipsReturnThem) {
  Bytes sprite = EmptySprite();
  Bytes exported;
  swf::U16(exported, 1);
  swf::U16(exported, 1);
  swf::Str(exported, "lib");
  struct CASE {
    const char* name;
    Actions call;  // leaves the method's result on the stack
  };
  const CASE cases[] = {
      {"m1", Actions().Push(3).Push("m1").Push(2).Get("this").Push("createEmptyMovieClip").Op(0x52)},
      {"m2", Actions().Push(4).Push("m2").Push("lib").Push(3).Get("this").Push("attachMovie").Op(0x52)},
      {"m3", Actions().Push(6).Push("m3").Push(2).Get("box").Push("duplicateMovieClip").Op(0x52)},
  };
  Actions a;
  for (const CASE& c : cases) a.Append(c.call).Get(c.name).Op(0x66).Trace();
  a.Push(7).Push("m4").Push("missing").Push(3).Get("this").Push("attachMovie").Op(0x52).Op(0x44).Trace();
  a.Push(8).Push("m5").Push("lib").Push(3).Get("this").Push("attachMovie").Op(0x52).Op(0x44).Trace();
  swf::Movie m;
  m.frames = 1;
  m.Add(swf::DefineSprite(1, 1, sprite)).Add(swf::Tag(56, exported));
  m.Add(swf::PlaceObject2(1, 1, nullptr, false, "box"));
  m.Add(swf::DoAction(a)).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  player.PlayFrame(0);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"true", "true", "true", "undefined", "movieclip"}));
}

// Clips placed without a name are named "instance1", "instance2"... in the
// order they are placed, across the whole movie; shapes and named clips take
// no number. A clip's type is "movieclip", other objects' "object".
TEST_F(Script, UnnamedClipsAreNamedInTurnAndTypedAsClips) {
  Bytes sprite = EmptySprite();
  Actions a;
  for (const char* name : {"instance1", "instance2", "instance3", "c"}) a.Get(name).Op(0x44).Trace();
  a.Get("instance2").Push("_name").Op(0x4E).Trace();
  a.Get("this").Op(0x44).Trace();
  a.Push(0).Op(0x43).Op(0x44).Trace();  // a plain object
  swf::Movie m;
  m.frames = 1;
  m.Add(swf::DefineSprite(1, 1, sprite)).Add(swf::SolidBox(2, 0xFF0000, 100, 100));
  m.Add(swf::PlaceObject2(1, 1)).Add(swf::PlaceObject2(2, 2)).Add(swf::PlaceObject2(3, 1, nullptr, false, "c"));
  m.Add(swf::PlaceObject2(4, 1)).Add(swf::DoAction(a)).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  player.PlayFrame(0);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"movieclip", "movieclip", "undefined", "movieclip", "instance2",
                                                "movieclip", "object"}));
  EXPECT_EQ(main->list.LayRoleAt(2)->name, nullptr);
}

// Loading no movie into a clip unloads it: its Unload handler runs, its
// content goes and its frames stop; the clip stays, showing nothing. Level 0
// is not unloaded.
TEST_F(Script, LoadingNoMovieUnloadsTheTarget) {
  Bytes sprite;
  swf::Append(sprite, swf::SolidBox(2, 0x00FF00, 100, 100));
  swf::Append(sprite, swf::PlaceObject2(1, 2));
  swf::Append(sprite, swf::ShowFrame());
  swf::Append(sprite, swf::DoAction(Actions().Push("clip plays").Trace()));
  swf::Append(sprite, swf::ShowFrame());
  swf::Append(sprite, swf::End());
  Actions unload;
  unload.Get("c").Push("onUnload").DefineFunction("", {}, Actions().Push("unloaded").Trace()).Op(0x4F);
  unload.Push("").Push("c").Record(0x9A, Bytes{0x40});
  unload.Push("").Push("_level0").Record(0x9A, Bytes{0x40});
  unload.Get("c").Op(0x44).Trace();
  swf::Movie m;
  m.frames = 3;
  m.Add(swf::DefineSprite(1, 2, sprite)).Add(swf::PlaceObject2(1, 1, nullptr, false, "c"));
  m.Add(swf::DoAction(unload)).Add(swf::ShowFrame());
  m.Add(swf::DoAction(Actions().Push("root plays").Trace())).Add(swf::ShowFrame()).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  for (int frame = 0; frame < 3; frame++) player.PlayFrame(frame * 100);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"unloaded", "movieclip", "root plays"}));
  ROLE* clip = main->list.LayRoleAt(1);
  ASSERT_NE(clip, nullptr);
  ASSERT_NE(clip->timeline, nullptr);
  EXPECT_FALSE(clip->timeline->IsEnabled());
  EXPECT_TRUE(clip->timeline->list.IsEmpty());
}

// While a frame is played, frame actions run in the order their frames were
// shown: each frame's where its actions stand among its controls, a clip the
// frame places after them; from the second frame on, the clip placed last
// first and the main movie last.
TEST_F(Script, FrameActionsRunTheNewestClipFirst) {
  Bytes sprite;
  Actions named = Actions().Get("this").Push("_name").Op(0x4E);
  swf::Append(sprite, swf::DoAction(Actions().Append(named).Push(" 1").Op(0x47).Trace()));
  swf::Append(sprite, swf::ShowFrame());
  swf::Append(sprite, swf::DoAction(Actions().Append(named).Push(" 2").Op(0x47).Trace().Op(0x07)));
  swf::Append(sprite, swf::ShowFrame());
  swf::Append(sprite, swf::End());
  swf::Movie m;
  m.frames = 2;
  m.Add(swf::DefineSprite(1, 2, sprite)).Add(swf::DoAction(Actions().Push("root 1").Trace()));
  m.Add(swf::PlaceObject2(1, 1, nullptr, false, "a")).Add(swf::PlaceObject2(2, 1, nullptr, false, "b"));
  m.Add(swf::ShowFrame()).Add(swf::DoAction(Actions().Push("root 2").Trace().Op(0x07))).Add(swf::ShowFrame());
  m.Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  for (int frame = 0; frame < 3; frame++) player.PlayFrame(frame * 100);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"root 1", "a 1", "b 1", "b 2", "a 2", "root 2"}));
}

// A jump in a frame's actions shows its frame at once (what it places is
// there for the next action); that frame's actions wait behind those queued
// before them. The frame passed over runs nothing.
TEST_F(Script, JumpsShowTheirFrameAtOnceAndQueueItsActions) {
  Bytes clip;
  swf::Append(clip, swf::DoAction(Actions().Push("clip 1").Trace()));
  swf::Append(clip, swf::ShowFrame());
  swf::Append(clip, swf::End());
  Bytes empty = EmptySprite();
  swf::Movie m;
  m.frames = 3;
  m.Add(swf::DefineSprite(1, 1, clip)).Add(swf::DefineSprite(2, 1, empty));
  m.Add(swf::DoAction(Actions().Push("root 1").Trace().GotoFrame(2).Op(0x07).Get("d").Op(0x44).Trace()));
  m.Add(swf::PlaceObject2(1, 1, nullptr, false, "c")).Add(swf::ShowFrame());
  m.Add(swf::DoAction(Actions().Push("root 2").Trace())).Add(swf::ShowFrame());
  m.Add(swf::DoAction(Actions().Push("root 3").Trace().Op(0x07)));
  m.Add(swf::PlaceObject2(2, 2, nullptr, false, "d")).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  for (int frame = 0; frame < 3; frame++) player.PlayFrame(frame * 100);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"root 1", "movieclip", "clip 1", "root 3"}));
  EXPECT_EQ(main->currentFrame, 2);
}

// Frames whose actions jump to each other would queue without end: in one
// played frame a timeline's jumps show at once only so often, later ones
// wait for the player's next build (itself bounded); the frame ends on one
// of the two.
TEST_F(Script, FramesJumpingToEachOtherEndWithTheFrame) {
  Frames(2, {{0, Actions().Push("0").Trace().GotoFrame(1)}, {1, Actions().Push("1").Trace().GotoFrame(0)}});
  player.PlayFrame(0);
  std::vector<std::string> traces = Traces();
  ASSERT_GE(traces.size(), size_t(MaxBuildsPerFrame));
  EXPECT_LE(traces.size(), size_t(2 * MaxBuildsPerFrame + 2));
  EXPECT_EQ(traces[0], "0");
  EXPECT_EQ(traces[1], "1");
  EXPECT_TRUE(player.queuedActions.empty());
  // The next played frame jumps as often again.
  lines.clear();
  main->targetFrame = 0;
  player.PlayFrame(100);
  EXPECT_EQ(Traces().size(), traces.size());
}

// The main movie loops as a jump back to its first frame: a clip that frame
// placed stays (its first frame does not run again) and takes its first
// values back.
TEST_F(Script, LoopingKeepsTheClipsOfTheFirstFrame) {
  player.settings = unsigned(SettingLoop);
  Bytes sprite;
  swf::Append(sprite, swf::DoAction(Actions().Push("clip starts").Trace()));
  swf::Append(sprite, swf::ShowFrame());
  swf::Append(sprite, swf::End());
  swf::Matrix moved;
  moved.tx = 2000;
  swf::Movie m;
  m.frames = 2;
  m.Add(swf::DefineSprite(1, 1, sprite)).Add(swf::PlaceObject2(1, 1, nullptr, false, "c"));
  m.Add(swf::DoAction(Actions().Get("c").Push("_x").Op(0x4E).Trace())).Add(swf::ShowFrame());
  m.Add(swf::PlaceObject2(1, 0, &moved, true)).Add(swf::DoAction(Actions().Get("c").Push("_x").Op(0x4E).Trace()));
  m.Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  for (int frame = 0; frame < 4; frame++) player.PlayFrame(frame * 100);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"clip starts", "0.000000", "100.000000", "0.000000", "100.000000"}));
}

// While a frame is played, a placed clip's Load event waits for the frame's
// other placements: its handler sees the clips placed after it. It runs
// before the clip's first frame, after the actions that stand before it.
TEST_F(Script, LoadWaitsForTheOtherPlacementsOfItsFrame) {
  Bytes sprite;
  swf::Append(sprite, swf::DoAction(Actions().Get("this").Push("_name").Op(0x4E).Trace()));
  swf::Append(sprite, swf::ShowFrame());
  swf::Append(sprite, swf::End());
  // "a" at depth 1 with a Load handler tracing the type of "b".
  Bytes place = PlaceWithHandler(1, 1, "a", 1, Actions().Get("_root").Push("b").Op(0x4E).Op(0x44).Trace());
  swf::Movie m;
  m.version = 6;
  m.frames = 1;
  m.Add(swf::DefineSprite(1, 1, sprite)).Add(swf::DoAction(Actions().Push("frame").Trace()));
  m.Add(place).Add(swf::PlaceObject2(2, 1, nullptr, false, "b")).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  player.PlayFrame(0);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"frame", "movieclip", "a", "b"}));
}

// A clip a movie is being loaded into stays on the stage: its events still
// run (here its Load, which waits behind the frame's actions that started
// the load).
TEST_F(Script, AClipLoadingAMovieStillRunsItsEvents) {
  Bytes sprite = EmptySprite();
  Bytes place = PlaceWithHandler(1, 1, "loader", 1, Actions().Push("load").Trace());
  swf::Movie m;
  m.version = 6;
  m.frames = 1;
  m.Add(swf::DefineSprite(1, 1, sprite));
  m.Add(swf::DoAction(Actions().Push("child.swf").Push(1).Get("loader").Push("loadMovie").Op(0x52).Op(0x17)));
  m.Add(place).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  player.PlayFrame(0);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].address, "child.swf");
  EXPECT_EQ(Traces(), std::vector<std::string>{"load"});
}

// A clip's construct event (clip event 0x40000) runs when it is placed,
// before its Load and its first frame.
TEST_F(Script, ClipsReceiveTheirConstructEvent) {
  Bytes sprite;
  swf::Append(sprite, swf::DoAction(Actions().Push("frame").Trace()));
  swf::Append(sprite, swf::ShowFrame());
  swf::Append(sprite, swf::End());
  swf::Movie m;
  m.version = 7;
  m.frames = 1;
  m.Add(swf::DefineSprite(1, 1, sprite)).Add(PlaceWithHandler(1, 1, "c", 0x40000, Actions().Push("construct").Trace()));
  m.Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  player.PlayFrame(0);
  player.PlayFrame(100);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"construct", "frame"}));
}

// The action blocks of one played frame share the stack: a value one leaves
// is there for the next; the next frame starts with an empty stack.
TEST_F(Script, FramesStartWithAnEmptyStack) {
  Bytes sprite;
  swf::Append(sprite, swf::DoAction(Actions().Trace()));
  swf::Append(sprite, swf::ShowFrame());
  swf::Append(sprite, swf::End());
  swf::Movie m;
  m.frames = 3;
  m.Add(swf::DefineSprite(1, 1, sprite)).Add(swf::DoAction(Actions().Push("left for the clip")));
  m.Add(swf::PlaceObject2(1, 1)).Add(swf::ShowFrame());
  m.Add(swf::DoAction(Actions().Push("left for the next frame"))).Add(swf::ShowFrame());
  m.Add(swf::DoAction(Actions().Trace())).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  for (int frame = 0; frame < 3; frame++) player.PlayFrame(frame * 100);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"left for the clip", "undefined"}));
}

// attachMovie at a taken depth takes the place of what was there; the
// members of its initial object are set on the new clip.
TEST_F(Script, AttachingAtATakenDepthReplacesTheClip) {
  Bytes sprite = EmptySprite();
  Bytes exported;
  swf::U16(exported, 1);
  swf::U16(exported, 1);
  swf::Str(exported, "lib");
  Actions a;
  a.Push(3).Push("m1").Push("lib").Push(3).Get("this").Push("attachMovie").Op(0x52).Op(0x17);
  a.Push("_x").Push(100).Push("foo").Push("bar").Push(2).Op(0x43);
  a.Push(3).Push("m2").Push("lib").Push(4).Get("this").Push("attachMovie").Op(0x52).Op(0x44).Trace();
  a.Get("m1").Op(0x44).Trace();
  a.Get("m2").Push("_x").Op(0x4E).Trace();
  a.Get("m2").Push("foo").Op(0x4E).Trace();
  swf::Movie m;
  m.frames = 1;
  m.Add(swf::DefineSprite(1, 1, sprite)).Add(swf::Tag(56, exported));
  m.Add(swf::DoAction(a)).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  player.PlayFrame(0);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"movieclip", "undefined", "100.000000", "bar"}));
}

// Script placements take depths from 0 to the 16 bits a role holds, and
// export names as written; the log names what was refused, and a placement
// below a clip the timeline placed.
TEST_F(Script, ScriptPlacementsRefuseDepthsBeyondARolesAndNoteExportCase) {
  Bytes sprite = EmptySprite();
  Bytes exported;
  swf::U16(exported, 1);
  swf::U16(exported, 1);
  swf::Str(exported, "Lib");
  struct CASE {
    int depth;
    const char* name;
    const char* typed;
  };
  const CASE cases[] = {{1, "Lib", "movieclip"},     {32767, "Lib", "movieclip"}, {-1, "Lib", "undefined"},
                        {32768, "Lib", "undefined"},
                        {2130690044, "Lib", "undefined"}, {5, "lIb", "undefined"}, {6, "other", "undefined"}};
  Actions a;
  std::vector<std::string> typed;
  for (const CASE& k : cases) {
    a.Push(k.depth).Push("m").Push(k.name).Push(3).Get("this").Push("attachMovie").Op(0x52).Op(0x44).Trace();
    typed.push_back(k.typed);
  }
  a.Push(-2).Push("e").Push(2).Get("this").Push("createEmptyMovieClip").Op(0x52).Op(0x44).Trace();
  typed.push_back("undefined");
  swf::Movie m;
  m.frames = 1;
  m.Add(swf::DefineSprite(1, 1, sprite)).Add(swf::Tag(56, exported)).Add(swf::PlaceObject2(3, 1));
  m.Add(swf::DoAction(a)).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  player.PlayFrame(0);
  EXPECT_EQ(Traces(), typed);
  // Nothing was placed below the timeline's own depths.
  for (ROLE* r = main->list.first; r; r = r->next) EXPECT_GE(r->depth, 0);
  std::vector<std::string> noted;
  for (auto& l : lines)
    if (!l.compare(0, 13, "ScriptDepth: ") || !l.compare(0, 12, "ExportCase: ") || !l.compare(0, 12, "DepthSpace: "))
      noted.push_back(l);
  // Below the timeline's clip at depth 3, not below the script's at 32767.
  EXPECT_EQ(noted, (std::vector<std::string>{"DepthSpace: attachMovie at depth 1 below the timeline's depth 3",
                                             "ScriptDepth: attachMovie at depth -1 refused",
                                             "ScriptDepth: attachMovie at depth 32768 refused",
                                             "ScriptDepth: attachMovie at depth 2130690044 refused",
                                             "ExportCase: lIb differs from Lib by case",
                                             "ScriptDepth: createEmptyMovieClip at depth -2 refused"}));
}

// A level's _name is its own name (_level0); its reads are noted in the
// log, a clip's are not.
TEST_F(Script, ALevelsNameIsItsOwnAndItsReadsAreNoted) {
  Bytes sprite = EmptySprite();
  Actions a;
  a.Get("this").Push("_name").Op(0x4E).Trace();
  a.Push("").Push(13).Op(0x22).Trace();
  a.Get("c").Push("_name").Op(0x4E).Trace();
  a.Push("c").Push(13).Op(0x22).Trace();
  swf::Movie m;
  m.frames = 1;
  m.Add(swf::DefineSprite(1, 1, sprite)).Add(swf::PlaceObject2(1, 1, nullptr, false, "c"));
  m.Add(swf::DoAction(a)).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  player.PlayFrame(0);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"_level0", "_level0", "c", "c"}));
  std::vector<std::string> noted;
  for (auto& l : lines)
    if (!l.compare(0, 11, "LevelName: ")) noted.push_back(l);
  EXPECT_EQ(noted, (std::vector<std::string>(2, "LevelName: _name of level 0 read")));
}

// Constant pools are kept per timeline: a frame's constant is read from its
// timeline's pool, even after a clip's event set another; the log notes it
// only where the pool set last holds another text.
TEST_F(Script, ConstantsComeFromTheirTimelinesPoolAndOtherPoolsAreNoted) {
  Bytes sprite = EmptySprite();
  Actions first, load, second;
  first.ConstantPool(2, {"A", "same"}).PushConstant(0).Trace();
  load.ConstantPool(2, {"B", "same"});
  second.PushConstant(1).Trace().PushConstant(0).Trace().PushConstant(1).Trace();
  swf::Movie m;
  m.version = 6;
  m.frames = 1;
  m.Add(swf::DefineSprite(1, 1, sprite)).Add(swf::DoAction(first));
  m.Add(PlaceWithHandler(1, 1, "c", 0x1, load)).Add(swf::DoAction(second)).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  player.PlayFrame(0);
  EXPECT_EQ(Traces(), (std::vector<std::string>{"A", "same", "A", "same"}));
  std::vector<std::string> noted;
  for (auto& l : lines)
    if (!l.compare(0, 6, "Pool: ")) noted.push_back(l);
  EXPECT_EQ(noted, (std::vector<std::string>{"Pool: constant 0 read from its timeline's pool, not the pool set last"}));
}

// Random numbers come from the player's own generator: calls within one
// second of the clock still differ, and stay below the bound.
TEST_F(Script, RandomNumbersDifferWithinOneSecond) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; i++) {
    Run(Actions().Push(4).Op(0x30));
    seen.insert(Top());
  }
  EXPECT_EQ(seen, (std::set<std::string>{"int:0", "int:1", "int:2", "int:3"}));
  Run(Actions().Push(0).Op(0x30));
  EXPECT_EQ(Top(), "int:0");
}

// The trace log is UTF-8: a movie before version 6 holds Latin-1 texts,
// converted unless they already are UTF-8; later movies' texts pass as
// they are.
TEST_F(Script, OlderMoviesTraceTheirLatin1AsUtf8) {
  struct Case {
    int version;
    const char* text;
    const char* traced;
  } cases[] = {
      {5, "A\xC5" "b", "A\xC3\x85" "b"},
      {5, "\xC3\x85", "\xC3\x85"},
      {4, "\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
      {6, "A\xC5" "b", "A\xC5" "b"},
  };
  for (const Case& c : cases) {
    FLSH fresh;
    ConfigureFresh(fresh);
    swf::Movie m;
    m.version = c.version;
    m.Add(swf::DoAction(Actions().Push(c.text).Trace())).Add(swf::ShowFrame()).Add(swf::End());
    ASSERT_NO_FATAL_FAILURE(Feed(m, fresh));
    fresh.PlayFrame(0);
    EXPECT_EQ(Traces(), std::vector<std::string>{c.traced}) << c.version << " " << c.text;
  }
}

// What an operator's conversion leaves out is named in the player's log: an
// object's own valueOf or toString not called, a text read by its leading
// number; so are a count beyond 32 bits, array elements enumerated without
// names and a run cut at its action limit.
TEST_F(Script, ConversionsTheOperatorsLeaveOutAreNamedInTheLog) {
  auto withMethod = [](const char* method) {
    return Actions().Push(method).DefineFunction("", {}, Actions().Push(5).Op(0x3E)).Push(1).Op(0x43);
  };
  Actions spin;
  spin.Push(1).Op(0x17);
  spin.Jump(-int(spin.Size() + 5));
  struct Case {
    const char* what;
    Actions code;
    std::vector<std::string> stack, log;
  };
  std::vector<Case> cases = {
      {"object with valueOf added", withMethod("valueOf").Push(1).Op(0x0A), {"num:1"},
       {"Converts an object without its valueOf"}},
      {"object with toString joined", withMethod("toString").Push("a").Op(0x47), {"str:a"},
       {"Converts an object without its toString"}},
      {"object with only toString compared", withMethod("toString").Push(0).Op(0x0E), {"bool:1"},
       {"Converts an object without its toString"}},
      {"object without methods", Actions().Push(0).Op(0x43).Push(1).Op(0x0A), {"num:1"}, {}},
      {"object asked for its number", withMethod("valueOf").Op(0x4A), {"int:5"}, {}},
      {"text with letters after its number", Actions().Push("100ABC").Push(1).Op(0x0A), {"num:101"},
       {"Reads a number from the text: 100ABC"}},
      {"hexadecimal text", Actions().Push("0x10").Push(16).Op(0x0E), {"bool:1"}, {"Reads a number from the text: 0x10"}},
      {"text as a property index", Actions().Push("").Push("2x").Op(0x22).Op(0x17), {},
       {"Reads a number from the text: 2x"}},
      {"text wholly a number", Actions().Push(" -1.5e2").Push(1).Op(0x0A), {"num:-149"}, {}},
      {"empty text", Actions().Push("").Push(1).Op(0x0A), {"num:1"}, {}},
      {"texts compared as texts", Actions().Push("abc").Push("abd").Op(0x48), {"bool:1"}, {}},
      {"equals2 of undefined and the end marker", Actions().Push(0).Op(0x55).PushNull().Op(0x49), {"bool:1"}, {}},
      {"count beyond 32 bits", Actions().Push("a").PushDouble(4294967297.0).Op(0x42), {"str:a", "obj"},
       {"Count out of range: 4.29497e+09"}},
      {"count of a fraction", Actions().Push("a").PushDouble(0.5).Op(0x42), {"str:a", "obj"}, {}},
      {"array enumerated", Actions().Push("x").Push(1).Op(0x42).Op(0x55), {"null", "str:(none)"},
       {"Enumerates elements without names"}},
      {"object enumerated", Actions().Push("k").Push(1).Push(1).Op(0x43).Op(0x55), {"null", "str:k"}, {}},
      {"run past its action limit", spin, {}, {"Run ends at its action 65536"}},
  };
  for (Case& c : cases) {
    lines.clear();
    EXPECT_EQ(Run(c.code) & RUN_DONE, int(RUN_DONE)) << c.what;
    EXPECT_EQ(Stack(), c.stack) << c.what;
    EXPECT_EQ(lines, c.log) << c.what;
  }
}

// A movie loaded into a clip starts it anew: the clip's Load handler runs
// before the loaded movie's first frame, again for each movie loaded, and
// not for the frames that follow.
TEST_F(Script, MovieLoadedIntoAClipRunsItsLoadEvent) {
  Bytes sprite = EmptySprite();
  Bytes place;
  swf::U8(place, PLACE_CHARACTER | PLACE_NAME | PLACE_CLIP_ACTIONS);
  swf::U16(place, 1);
  swf::U16(place, 1);
  swf::Str(place, "loader");
  swf::U16(place, 0);
  swf::U32(place, EVENT_LOAD);
  Bytes load = Actions().Push("load").Trace().Block();
  swf::U32(place, EVENT_LOAD);
  swf::U32(place, uint32_t(load.size()));
  swf::Append(place, load);
  swf::U32(place, 0);
  swf::Movie m;
  m.version = 6;
  m.Add(swf::DefineSprite(1, 1, sprite)).Add(swf::Tag(26, place)).Add(swf::ShowFrame()).Add(swf::End());
  ASSERT_NO_FATAL_FAILURE(Feed(m));
  player.PlayFrame(0);
  EXPECT_EQ(Traces(), std::vector<std::string>{"load"});
  int when = 100;
  for (const char* name : {"first", "second"}) {
    lines.clear();
    swf::Movie child;
    child.version = 6;
    child.frames = 2;
    child.Add(swf::DoAction(Actions().Push(name).Trace())).Add(swf::ShowFrame());
    child.Add(swf::DoAction(Actions().Push("next").Trace())).Add(swf::ShowFrame()).Add(swf::End());
    Bytes bytes = child.Plain();
    ASSERT_EQ(player.FetchDocument((std::string(name) + ".swf").c_str(), FETCH_MOVIE, "loader", main, 0), 1);
    FEED feed;
    feed.kind = FEED_MOVIE;
    feed.target.Load(host.calls.back().target.c_str());
    ASSERT_TRUE(feed.bytes.Load(bytes.data(), long(bytes.size())) && host.feeds.AppendItem(&feed));
    player.TakeSources();
    player.PlayFrame(when += 100);
    player.PlayFrame(when += 100);
    EXPECT_EQ(Traces(), (std::vector<std::string>{"load", name, "next"})) << name;
  }
}

// A clip whose jump takes it off the stage ends its frame's run there: the
// root stays stopped at the frame jumped to, nothing after the jump runs, and
// the log names the first action left.
TEST_F(Script, AClipTakenOffByItsOwnJumpEndsItsRun) {
  auto setTarget = [](const char* name) {
    Bytes b;
    for (const char* c = name; *c; c++) b.push_back(uint8_t(*c));
    b.push_back(0);
    return Actions().Record(0x8B, b);
  };
  Actions clip;
  clip.Append(setTarget("_root")).GotoFrame(2).Op(0x06).Append(setTarget(""));
  clip.Append(setTarget("_root")).GotoFrame(1).Append(setTarget(""));
  Bytes sprite;
  swf::Append(sprite, swf::DoAction(clip));
  swf::Append(sprite, swf::ShowFrame());
  swf::Append(sprite, swf::End());
  swf::Movie m;
  m.version = 6;
  m.frames = 4;
  m.Add(swf::DefineSprite(2, 1, sprite)).Add(swf::PlaceObject2(1, 2)).Add(swf::ShowFrame());
  m.Add(swf::RemoveObject2(1)).Add(swf::DoAction(Actions().Push("second").Trace())).Add(swf::ShowFrame());
  m.Add(swf::DoAction(Actions().Push("third").Trace())).Add(swf::ShowFrame());
  m.Add(swf::DoAction(Actions().Push("fourth").Trace())).Add(swf::ShowFrame()).Add(swf::End());
  FLSH fresh;
  ConfigureFresh(fresh);
  ASSERT_NO_FATAL_FAILURE(Feed(m, fresh));
  for (int frame = 0; frame < 3; frame++) fresh.PlayFrame(frame * 100);
  EXPECT_EQ(Traces(), std::vector<std::string>{"third"});
  EXPECT_EQ(fresh.mainTimeline->currentFrame, 2);
  std::vector<std::string> removed;
  for (const std::string& line : lines)
    if (!line.compare(0, 8, "Removed:")) removed.push_back(line);
  EXPECT_EQ(removed, std::vector<std::string>{"Removed: the run of a clip taken off ends before its action 6"});
}

// _target, as a property and as a member, is the clip's full name from its
// level with slashes; the log notes each one read.
TEST_F(Script, TargetIsTheFullNameFromTheLevel) {
  FLSH fresh;
  ConfigureFresh(fresh);
  PlayClipsAAndB(fresh, 6, Actions().Push("").Push(11).Op(0x22).Trace(),
                 Actions().Get("b").Push("_target").Op(0x4E).Trace().Push("").Push(11).Op(0x22).Trace());
  EXPECT_EQ(Traces(), (std::vector<std::string>{"_level0/a", "_level0/b", "_level0/b", "_level0"}));
  std::vector<std::string> noted;
  for (const std::string& line : lines)
    if (!line.compare(0, 7, "Target:")) noted.push_back(line);
  EXPECT_EQ(noted, (std::vector<std::string>{
                       "Target: _level0/a, written from its level", "Target: _level0/b, written from its level",
                       "Target: _level0/b, written from its level", "Target: _level0, written from its level"}));
}

// An array is written as the empty text; the log notes one with elements.
TEST_F(Script, AnArrayIsWrittenAsTheEmptyText) {
  struct Case {
    const char* what;
    Actions args;
    int noted;
  } cases[] = {
      {"elements", Actions().Push("b").Push("a").Push(2), 1},
      {"a length", Actions().Push(3).Push(1), 1},
      {"no element", Actions().Push(0), 0},
  };
  for (Case& c : cases) {
    lines.clear();
    Actions a = c.args;
    Run(a.Push("Array").Op(0x3D).Trace());
    EXPECT_EQ(Traces(), std::vector<std::string>{""}) << c.what;
    int noted = 0;
    for (const std::string& line : lines) noted += line == "Array: written as the empty text";
    EXPECT_EQ(noted, c.noted) << c.what;
  }
}
