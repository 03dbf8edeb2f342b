// The code generator through fxParseScript: known listings of small
// programs (one instruction per line), the error program, temporaries,
// exits through with and finally, parameter counts, the stack count.
#include <cstring>
#include <string>

#include "Coder.h"
#include "Disassembler.h"
#include "ObjectKit.h"

class CoderTest : public ObjectTest {
protected:
  // The completion value of a script run end to end, as text; a throw
  // gives "!" and the message.
  std::string Run(const char16_t* text) {
    sxSlot result{};
    if (!fxExecuteScript(the, text, int32_t(std::u16string(text).size()), 0, &result))
      return "!" + ExceptionMessage();
    sxSlot* rooted = fxPush(the);
    *rooted = result;
    sxUnit* units = nullptr;
    std::string out = Guarded([&] { units = fxToString(the, rooted); }) ? Narrow(::Text(units)) : "(unprintable)";
    fxPop(the);
    return out;
  }
  // The listing of a compiled text; "null" when no script came back.
  std::string Listing(const std::u16string& text, uint32_t flags = 0) {
    host.diagnostics.clear();
    sxScript* script = fxParseScript(the, 0, text.data(), int32_t(text.size()), flags);
    if (!script) return "null";
    DISASSEMBLY listing = Disassemble(script->codeBuffer, size_t(script->codeSize), the);
    EXPECT_EQ(listing.error, "") << Narrow(text);
    fxDeleteScript(script);
    return listing.Text();
  }
  static std::string Lines(std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* line : lines) out += std::string(line) + "\n";
    return out;
  }
  std::string ErrorProgram() {
    return Lines({"string \"invalid script\"", "integer 1", "get_global SyntaxError", "new", "throw"});
  }
};

TEST_F(CoderTest, ErrorsCompileToTheThrowingScript) {
  const struct {
    const char16_t* text;
    uint32_t flags;
    const char* message;
  } cases[] = {
      {u"break", 0, "invalid break (line 1) "},
      {u"while (a) { continue b; }", 0, "invalid continue (line 1) "},
      {u"return 1", 0, "invalid return (line 1) "},
      {u"function f() { const x; }", 0, "invalid const (line 1) "},
      {u"a: { a: ; }", 0, "duplicate label a (line 1) "},
      {u"a: b: { b: ; }", 0, "duplicate label b (line 1) "},
      {u"a: a: ;", 0, "duplicate label a (line 1) "},
      {u"a: b: c: a: ;", 0, "duplicate label a (line 1) "},
      {u"class C { static { x: x: 0; } }", 0, "duplicate label x (line 1) "},
      {u"function f() { delete x; }", 16, "delete identifier (strict code) (line 1) "},
      {u"x = {__proto__: 1, __proto__: 2}", 0, "invalid __proto__ (line 1) "},
      {u"({a = 1})", 0, "invalid property (line 1) "},
      {u"a = 1 b = 2", 0, "missing ; (line 1) "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Listing(c.text, c.flags), ErrorProgram()) << Narrow(c.text);
    ASSERT_FALSE(host.diagnostics.empty()) << Narrow(c.text);
    EXPECT_EQ(host.diagnostics[0].text, c.message) << Narrow(c.text);
    EXPECT_EQ(host.diagnostics[0].level, SX_DIAGNOSTIC_SYNTAX);
  }
  // Two labels a one after the other are no duplicate.
  EXPECT_NE(Listing(u"a: ; a: ;"), ErrorProgram());
  EXPECT_NE(Listing(u"a: b: ; b: a: ;"), ErrorProgram());
}

TEST_F(CoderTest, ProgramListings) {
  EXPECT_EQ(Listing(u"1 + 2"), Lines({"begin_function 0", "integer 1", "integer 2", "add", "result", "return"}));
  EXPECT_EQ(Listing(u"var a = 1; a"),
            Lines({"begin_function 0", "new_global a", "undefined", "let_global a", "pop", "set_global a", "integer 1",
                   "set_property a", "pop", "get_global a", "result", "return"}));
  EXPECT_EQ(Listing(u"'use strict'; x", 0), Lines({"begin_function 2", "get_global x", "result", "return"}));
  EXPECT_EQ(Listing(u"if (a) b"),
            Lines({"begin_function 0", "get_global a", "branch_else 8", "undefined", "result", "get_global b", "result",
                   "branch 2", "undefined", "result", "return"}));
  // Only the last function declared is the completion value.
  EXPECT_EQ(Listing(u"function f() {}"),
            Lines({"begin_function 0", "new_global f", "function f 0", "bytecode 7", "begin_function 0", "retrieve 0",
                   "undefined", "pop", "end", "let_global f", "result", "return"}));
}

// A declaration leaves the completion value as it was: a declarator's
// initialization is no expression statement.
TEST_F(CoderTest, DeclaratorsLeaveTheCompletionValue) {
  struct {
    const char16_t* text;
    const char* completion;
  } rows[] = {
      {u"var x = 1", "undefined"},          {u"1; var y = 2", "1"},          {u"let z = 3", "undefined"},
      {u"2; const w = 4", "2"},             {u"var a = 5, b = 6", "undefined"}, {u"var q; q = 7", "7"},
      {u"for (var i = 0; i < 2; i++) i * 10", "10"}, {u"8; { let m = 9 }", "8"},
      {u"eval('var e = 1')", "undefined"},  {u"eval('var f = 2; f')", "2"},
  };
  for (const auto& row : rows) EXPECT_EQ(Run(row.text), row.completion) << Narrow(row.text);
}

// A try's completion value is its block's or its catch clause's (undefined
// when they leave none); a finally block's replaces it only when the block
// leaves by break or continue. The values are those node gives.
TEST_F(CoderTest, FinallyKeepsTheTrysCompletionValue) {
  struct {
    const char16_t* text;
    const char* completion;
  } rows[] = {
      {u"1; try { } finally { }", "undefined"},
      {u"2; try { 3; } finally { }", "3"},
      {u"4; try { } finally { 5; }", "undefined"},
      {u"6; try { 7; } catch (e) { 8; } finally { 9; }", "7"},
      {u"1; try { throw 0 } catch (e) { 2 } finally { 3 }", "2"},
      {u"1; try { 2; throw 0 } catch (e) { var z; }", "undefined"},
      {u"do { try { 1 } finally { 2; break; } } while (false)", "2"},
      {u"do { try { 1; break; } finally { 2; } } while (false)", "1"},
      {u"do { try { 1 } finally { break; } } while (false)", "undefined"},
      {u"for (var i = 0; i < 2; ++i) { if (i) { try {} finally { continue; } } 'bad'; }", "undefined"},
      {u"a: { try { 1 } finally { try { 2 } finally { 3; break a; } } }", "3"},
      {u"a: { try { 1 } finally { 5; b: { try { 2 } finally { 3; break b; } } } }", "1"},
      {u"eval('6; try { 7; } finally { 8; }')", "7"},
      {u"(function () { try { return 1; } finally { 2; } })()", "1"},
  };
  for (const auto& row : rows) EXPECT_EQ(Run(row.text), row.completion) << Narrow(row.text);
}

TEST_F(CoderTest, FunctionListings) {
  // A statement ending in a local store pulls it.
  EXPECT_EQ(Listing(u"(function () { var a; a = 1; })"),
            Lines({"begin_function 0", "function #0 0", "bytecode 20", "begin_function 0", "reserve 1", "retrieve 0",
                   "new_local a", "undefined", "let_local 0", "pop", "integer 1", "pull_local 0", "unwind 1", "end",
                   "result", "return"}));
  // Parameters before the first default count.
  EXPECT_NE(Listing(u"(function (a, b = 1, c) {})").find("function #0 1\n"), std::string::npos);
  EXPECT_NE(Listing(u"(function (a, ...r) {})").find("function #0 1\n"), std::string::npos);
  // A getter is named after its property.
  EXPECT_NE(Listing(u"x = { get p() { return 1; } }").find("method get p 0\n"), std::string::npos);
  // An arrow keeps the frame's this through its closure environment.
  std::string arrow = Listing(u"f = () => this");
  EXPECT_NE(arrow.find("arrow f 0\n"), std::string::npos) << arrow;
  EXPECT_NE(arrow.find("scope\nstore_frame\npop\n"), std::string::npos) << arrow;
  // A captured outer variable is stored into the inner function's environment.
  std::string closure = Listing(u"(function () { var a; return function () { return a; }; })");
  EXPECT_NE(closure.find("retrieve 1\n"), std::string::npos) << closure;
  EXPECT_NE(closure.find("get_closure 0\n"), std::string::npos) << closure;
  EXPECT_NE(closure.find("scope\nstore 0\npop\n"), std::string::npos) << closure;
}

// arguments read only as f.apply(t, arguments) is made by call_apply (its
// operand the variable), not at entry; any other read, a closure over it,
// eval, mapped parameters or a generator keep the object made at entry.
TEST_F(CoderTest, ApplyOfTheArgumentsMakesTheObjectInTheCall) {
  struct CASE {
    const char16_t* source;
    const char* found;
    const char* absent;
  } cases[] = {
      {u"(function () { return g.apply(this, arguments) })", "undefined\ninteger 2\n", "arguments_sloppy"},
      {u"(function () { return g.apply(this, arguments) })", "call_apply 0\n", nullptr},
      {u"(function (a, b) { 'use strict'; g.apply(this, arguments); return g.apply(null, arguments) })",
       "call_apply_tail 2\n", "arguments_strict"},
      {u"'use strict'; (function (a = 1) { return g.apply(this, arguments) })", "call_apply_tail", "arguments_"},
      {u"(function () { arguments; return g.apply(this, arguments) })", "arguments_sloppy 0\n", "call_apply"},
      {u"(function () { return g.apply(this, arguments, 1) })", "arguments_sloppy 0\n", "call_apply"},
      {u"(function () { return g.apply?.(this, arguments) })", "arguments_sloppy 0\n", "call_apply"},
      {u"(function (a) { return g.apply(this, arguments) })", "arguments_sloppy 1\n", "call_apply"},
      {u"(function (a = 1) { return g.apply(this, arguments) })", "arguments_strict 1\n", "call_apply"},
      {u"(function () { return () => g.apply(this, arguments) })", "arguments_sloppy 0\n", "call_apply"},
      {u"(function () { eval(''); return g.apply(this, arguments) })", "arguments_sloppy 0\n", "call_apply"},
      {u"(function* () { yield g.apply(this, arguments) })", "arguments_sloppy 0\n", "call_apply"},
      {u"(async function () { return g.apply(this, arguments) })", "arguments_sloppy 0\n", "call_apply"},
  };
  for (const CASE& c : cases) {
    std::string listing = Listing(c.source);
    EXPECT_NE(listing.find(c.found), std::string::npos) << listing;
    if (c.absent) {
      EXPECT_EQ(listing.find(c.absent), std::string::npos) << listing;
    }
  }
}

TEST_F(CoderTest, TemporariesAndExits) {
  // try with finally takes two temporaries and releases them with one unwind.
  std::string listing = Listing(u"(function () { try { f(); } finally { g(); } })");
  size_t first = listing.find("new_temporary\nnew_temporary\n");
  EXPECT_NE(first, std::string::npos) << listing;
  EXPECT_NE(listing.find("unwind 2\n", first), std::string::npos) << listing;
  // A break out of two with statements leaves both environments.
  listing = Listing(u"while (a) { with (b) { with (c) { break; } } }");
  EXPECT_NE(listing.find("without\nwithout\nbranch"), std::string::npos) << listing;
  // Return from inside try with finally goes through the finally code.
  listing = Listing(u"(function () { try { return 1; } finally { g(); } })");
  EXPECT_NE(listing.find("uncatch\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("strict_equal\nbranch_else"), std::string::npos) << listing;
}

TEST_F(CoderTest, ExpressionCode) {
  // ?. stops only on undefined and null.
  std::string listing = Listing(u"a?.b");
  EXPECT_EQ(listing, Lines({"begin_function 0", "get_global a", "dub", "undefined", "not_equal", "branch_else 3",
                            "get_property b", "result", "return"}));
  // A template converts each substitution to a string, then adds its parts.
  EXPECT_EQ(Listing(u"`a${undefined}b`"), Lines({"begin_function 0", "string \"a\"", "undefined", "to_string", "add",
                                                 "string \"b\"", "add", "result", "return"}));
  // A method call keeps the object in a temporary while the arguments run.
  EXPECT_EQ(Listing(u"o.m(1)"),
            Lines({"begin_function 0", "reserve 1", "get_global o", "new_temporary", "pull_local 0", "integer 1", "integer 1",
                   "get_local 0", "unwind 1", "dub", "get_property m", "call", "result", "return"}));
  // Postfix increment whose value is used keeps the old value.
  listing = Listing(u"(function () { var i; return i++; })");
  EXPECT_NE(listing.find("get_local 0\nnew_temporary\nplus\nset_local 1\nincrement\nset_local 0\npop\nget_local 1\nunwind 1\n"),
            std::string::npos)
      << listing;
  // delete of undefined and of a literal.
  EXPECT_NE(Listing(u"delete undefined").find("delete_global undefined\n"), std::string::npos);
  EXPECT_NE(Listing(u"delete 1").find("integer 1\npop\ntrue\n"), std::string::npos);
  // An array with a hole sets its length without dimension.
  listing = Listing(u"[1, , 2]");
  EXPECT_EQ(listing.find("dimension"), std::string::npos) << listing;
  EXPECT_NE(Listing(u"[1, x]").find("integer 2\ndimension\n"), std::string::npos);
  // A literal of numbers pushes them and makes its array at once.
  EXPECT_NE(Listing(u"[1, -2.5, 3]").find("integer 1\nnumber 2.5\nminus\ninteger 3\ninteger 3\nnumbers\n"),
            std::string::npos)
      << Listing(u"[1, -2.5, 3]");
  EXPECT_EQ(Listing(u"[1, 2, ...x]").find("numbers"), std::string::npos);
}

TEST_F(CoderTest, StackNeverGoesBelowZero) {
  for (const char16_t* text :
       {u"switch (x) { case 1: a(); break; default: b(); }", u"a ||= b; c.d ?\?= e; f[g] &&= h",
        u"for (let i = 0; i < 3; i++) { if (i) continue; else break; }", u"do x(); while (y)",
        u"l: for (;;) { for (;;) { continue l; } }", u"try { a } catch (e) { b } finally { c }",
        u"(function (a = 1, b) { with (a) { b = x ? y : z; } return a && b || c ?? d; })",
        u"x = {a: 1, get b() {}, set b(v) {}, [c]: 2, d() {}}", u"new A(1, 2).b[c](d)",
        u"for (const [k, v] of m) { if (k) break; }", u"(function () { for (var p in o) { if (p) return p; } })",
        u"f(a, ...b, c); x = [1, ...y, , 2]", u"[a, , [b = 1], ...c] = d; ({e, f: {g}, [h]: i = 2} = j)",
        u"class A extends B { constructor() { super(1); } static s = 1; #p = []; get q() { return 1; } static { z(); } }",
        u"(function* () { const x = yield 1; yield* g(x); })", u"(function ({a}, [b], ...c) { return a + b; })",
        u"({a, [b]: c, ...d} = e); x = {...f, g, ...h}", u"o.m`a${b}c${d}`; t`x`; s[k]`${1}`",
        u"x = [1, -2, 3.5]; f([[1, 2], [3]], [4], -[5])"}) {
    host.diagnostics.clear();
    sxParser parser;
    sxScript* script = nullptr;
    ASSERT_TRUE(Guarded([&] {
      fxInitializeParser(&parser, the);
      fxParserTree(&parser, text, int32_t(std::u16string(text).size()), 0);
      fxParserHoist(&parser);
      fxParserBind(&parser);
      script = fxParserCompile(&parser);
    }));
    EXPECT_EQ(parser.error, 0) << Narrow(text) << (host.diagnostics.empty() ? "" : host.diagnostics[0].text);
    EXPECT_EQ(parser.underflows, 0) << Narrow(text);
    fxTerminateParser(&parser);
    ASSERT_NE(script, nullptr);
    DISASSEMBLY listing = Disassemble(script->codeBuffer, size_t(script->codeSize), the);
    EXPECT_EQ(listing.error, "") << Narrow(text);
    fxDeleteScript(script);
  }
}

TEST_F(CoderTest, IterationPatternsAndClasses) {
  // for-of reads the next method once, as it takes the iterator. The
  // selector is -1 while the iterator steps (a throw there leaves it open)
  // and 0 in the body; the end of the iteration leaves without closing.
  // Behind the catch, break and return close the iterator; a throw from the
  // body closes it under a catch of its own and is thrown again.
  std::string listing = Listing(u"for (x of y) {}");
  EXPECT_NE(listing.find("for_of 0\nset_local 0\npop\nget_local 0\nget_property next\npull_local 4\n"
                         "integer 0\npull_local 2\ncatch"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("integer -1\npull_local 2\ninteger 0\nget_local 0\nget_local 4\ncall\n"), std::string::npos)
      << listing;
  EXPECT_NE(listing.find("get_property value\ninteger 0\npull_local 2\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("pop\nuncatch\nbranch "), std::string::npos) << listing;
  EXPECT_NE(listing.find("uncatch\nget_local 2\nbranch_else "), std::string::npos) << listing;
  EXPECT_NE(listing.find("get_property return\nset_local 3\nnull\nequal\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("exception\ncatch "), std::string::npos) << listing;
  EXPECT_NE(listing.find("uncatch\nthrow\nrethrow\n"), std::string::npos) << listing;
  // A spread argument counts its values at run time.
  listing = Listing(u"f(...a)");
  EXPECT_NE(listing.find("get_global a\nfor_of 0\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("get_local 0\nunwind 1\nundefined\nget_global f\ncall\n"), std::string::npos) << listing;
  // An array pattern iterates the value (its next method in the fifth
  // temporary) and closes the iterator unless it said it was done (a flag
  // in the fourth).
  listing = Listing(u"[a, b] = c");
  EXPECT_NE(listing.find("get_global c\nnew_temporary\nnew_temporary\nnew_temporary\nnew_temporary\nnew_temporary\n"
                         "dub\nfor_of 0\npull_local 0\nget_local 0\nget_property next\npull_local 4\nfalse\npull_local 3\n"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("get_local 3\nbranch_if"), std::string::npos) << listing;
  EXPECT_NE(listing.find("get_property return\nset_local 1\nbranch_else"), std::string::npos) << listing;
  // A class links its constructor and prototype, then defines its members.
  listing = Listing(u"x = class extends B { m() {} }");
  EXPECT_NE(listing.find("get_global B\nextend\nset_local 0\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("set_local 1\nclass\nload_this 0\nget_local 0\nsymbol m\nat\nmethod m 0\n"), std::string::npos)
      << listing;
  EXPECT_NE(listing.find("new_property 132\n"), std::string::npos) << listing;
  // A yield leaves through the return target on a return resumption.
  listing = Listing(u"(function* () { yield 1; })");
  EXPECT_NE(listing.find("start\ninteger 1\nyield\nbranch_status"), std::string::npos) << listing;
}

TEST_F(CoderTest, ModuleTransfers) {
  // One import, one exported local and one star export: three records.
  std::string listing = Listing(u"import {a} from 'm'; export let b = a; export * from 'n';", SX_PARSE_MODULE);
  EXPECT_EQ(listing.substr(0, listing.find("end\n")),
            "function #0 0\nbytecode 12\nbegin_function 2\nreserve 2\nretrieve 2\nget_closure 0\nlet_closure 1\npop\n")
      << listing;
  EXPECT_NE(listing.find("symbol a\nstring \"m\"\nsymbol a\ninteger 3\ntransfer\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("symbol b\nnull\nnull\nsymbol b\ninteger 4\ntransfer\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("null\nstring \"n\"\nnull\ninteger 3\ntransfer\ninteger 4\nmodule\nresult\nend\n"), std::string::npos)
      << listing;
  // A bare import is a record of its own.
  listing = Listing(u"import 'o';", SX_PARSE_MODULE);
  EXPECT_NE(listing.find("null\nstring \"o\"\nnull\ninteger 3\ntransfer\ninteger 2\nmodule\n"), std::string::npos) << listing;
}

TEST_F(CoderTest, CodingErrorReturnsNullAndRestoresTheMachine) {
  sxSlot* stack = the->stack;
  std::u16string text(70000, u'[');
  // Too deep: a syntax error, so a throwing script rather than a crash.
  EXPECT_EQ(Listing(text), ErrorProgram());
  EXPECT_EQ(the->stack, stack);
  EXPECT_EQ(the->firstJump, nullptr);
}

TEST_F(CoderTest, ObjectRestSpreadAndTaggedTemplatesRun) {
  const struct {
    const char16_t* text;
    const char* expected;
  } cases[] = {
      // Rest copies the keys not named before it, computed ones included.
      {u"var {a, ...r} = {a: 1, b: 2, c: 3}; [a, r.a, r.b, r.c].join()", "1,,2,3"},
      {u"var k = 'b'; var {[k]: x, ...r} = {a: 1, b: 2}; [x, r.a, r.b].join()", "2,1,"},
      {u"var {0: c, ...r} = 'ab'; c + r[1]", "ab"},
      {u"let {x: [y, ...ys], ...z} = {x: [1, 2, 3], w: 9}; [y, ys.length, z.w, z.x].join()", "1,2,9,"},
      // The rest object is a new plain one each time.
      {u"var o = {a: 1}; var {...r} = o; r !== o && r.a === 1", "true"},
      // Spread copies into the literal in order; null and undefined add nothing.
      {u"var s = {a: 1, b: 2}; var t = {b: 0, ...s, c: 3, ...null, ...undefined}; [t.a, t.b, t.c].join()", "1,2,3"},
      {u"var t = {...{a: 1}, a: 5}; t.a", "5"},
      // A tag gets the cooked and raw strings, then the substitutions.
      {u"function f(s, ...v) { return s.length + s[0] + s[1] + s.raw[0] + v.join('|'); } f`x\\n${1}y${2}`",
       "3x\nyx\\n1|2"},
      // A method tag keeps its object as this; the tag is read first.
      {u"var o = {m(s, v) { return this === o && v; }}; o.m`a${5}` + o['m']`${6}`", "11"},
      {u"var log = ''; var o = {get f() { log += 'f'; return function () { return log; }; }}; o.f`${log += 's'}`", "fs"},
      // A member target with a default in a pattern.
      {u"var o = {}; [o.p = 5, o['q'] = 6] = [undefined, 7]; o.p + o.q", "12"},
      // The strings object is frozen: its elements and raw cannot change.
      {u"function f(s) { s[0] = 'z'; s.raw = 0; return s[0] + typeof s.raw; } f`a`", "aobject"},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.text), c.expected) << Narrow(c.text);
}

TEST_F(CoderTest, EscapedNulIsOneUnit) {
  const struct {
    const char16_t* text;
    const char* expected;
  } cases[] = {
      {u"'\\0'.length", "1"},
      {u"'\\u0000'.length + '\\x00'.length + '\\u{0}'.length", "3"},
      {u"var s = 'a\\0b'; [s.length, s.charCodeAt(1), s.charCodeAt(2)].join()", "3,0,98"},
      {u"'\\0' === String.fromCharCode(0)", "true"},
      {u"`\\0${1}\\0`.length", "3"},
      // The raw strings keep the escape as written.
      {u"(function (s) { return s.raw[0].length + ',' + s[0].length; })`\\0`", "2,1"},
      // A key holding U+0000 is made as o[...] makes it.
      {u"var o = {'\\0': 1}; o['\\0'] + o[String.fromCharCode(0)]", "2"},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.text), c.expected) << Narrow(c.text);
}

TEST_F(CoderTest, TaggedTemplateSitesKeepTheirStrings) {
  const struct {
    const char16_t* text;
    const char* expected;
  } cases[] = {
      // One site evaluated again gives the same object.
      {u"function g() { return f`a${1}b`; } g() === g()", "true"},
      {u"var a = []; for (var i = 0; i < 3; i++) a.push(f`x`); a[0] === a[1] && a[1] === a[2]", "true"},
      // Every closure of a function shares its sites.
      {u"function mk() { return () => f`x`; } mk()() === mk()()", "true"},
      {u"class C { m() { return f`q`; } } new C().m() === new C().m()", "true"},
      {u"function h() { eval(''); with ({}) return f`x`; } h() === h()", "true"},
      {u"function* gen() { yield f`y`; yield f`y`; } var it = gen(); it.next().value !== it.next().value", "true"},
      // Different sites differ, even with the same text.
      {u"f`a` === f`a`", "false"},
      {u"function g() { return [f`a`, f`a`]; } var p = g(); p[0] !== p[1] && p[0][0] === p[1][0]", "true"},
      // Each compilation holds its own sites.
      {u"eval('f`x`') === eval('f`x`')", "false"},
      // The first evaluation's object, still frozen, later ones.
      {u"function g(v) { return f`<${v}>`; } var s = g(1); s === g(2) && Object.isFrozen(s) && s.raw[1]", ">"},
  };
  for (const auto& c : cases) {
    std::u16string text = std::u16string(u"function f(s) { return s; } ") + c.text;
    EXPECT_EQ(Run(text.c_str()), c.expected) << Narrow(c.text);
  }
}

TEST_F(CoderTest, HostFunctionsFillTheHostTable) {
  const char16_t* text = u"function f(a, b) @ \"native_f\"; x = { get p() @ \"native_p\" }; y = @ \"object\";";
  sxScript* script = fxParseScript(the, 0, text, int32_t(std::u16string(text).size()), SX_PARSE_HOST);
  ASSERT_NE(script, nullptr);
  std::string listing = Disassemble(script->codeBuffer, size_t(script->codeSize), the).Text();
  EXPECT_NE(listing.find("host 0\nlet_global f\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("host 1\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("host 2\n"), std::string::npos) << listing;
  // A 16-bit count, then per function its parameter count, name ID and
  // native name ending in 0; a host object has no parameter list (0xFF) and
  // takes the name it is assigned to.
  ASSERT_NE(script->hostsBuffer, nullptr);
  const uint8_t* at = script->hostsBuffer;
  ASSERT_GE(script->hostsSize, 2);
  EXPECT_EQ(at[0] | (at[1] << 8), 3);
  at += 2;
  const struct {
    int parameters;
    const char16_t* name;
    const char* native;
  } expected[] = {{2, u"f", "native_f"}, {0, u"get p", "native_p"}, {0xFF, u"y", "object"}};
  for (const auto& e : expected) {
    EXPECT_EQ(at[0], e.parameters) << e.native;
    EXPECT_EQ(uint16_t(at[1] | (at[2] << 8)), fxID(the, e.name)) << e.native;
    at += 3;
    EXPECT_EQ(std::string((const char*)at), e.native);
    at += std::strlen((const char*)at) + 1;
  }
  EXPECT_EQ(at, script->hostsBuffer + script->hostsSize);
  fxDeleteScript(script);
  // Inside a function a host function is refused.
  EXPECT_EQ(Listing(u"function g() { function f() @ \"n\"; }", SX_PARSE_HOST), ErrorProgram());
}
