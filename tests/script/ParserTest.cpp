// The parser: texts and the trees they give, texts and the exact errors they
// report, node flags, the directive prologue, modules, re-read patterns,
// classes, and the depth bound.
#include <cstring>
#include <string>

#include "ParserKit.h"
#include "TreeDump.h"

// Feeds script texts to the parser and compares the outcome as one string: the dumped tree, or "!"
// followed by the reported errors. Parse clears what an earlier text left in the shared record,
// runs the parser under a guard and leaves the root on the node stack. Root and Statement read
// that root, so they describe the last text parsed. Body strips the outer program or module from
// the dump to keep the tables short. The tables are walked by a loop that checks a tree, an error
// prefix or a plain verdict, while other tests cast their way into the tree to read flags and
// lines.
class ParserTreeTest : public ParserTest {
protected:
  // The tree of text, or "!" followed by the errors when the parse failed.
  std::string Parse(const std::u16string& text, uint32_t flags = 0) {
    // The parser gets a pointer into this string, so the text is kept in the fixture, where it
    // stays in place after Parse returns. The next call replaces it.
    source = text;
    host.diagnostics.clear();
    // The parser keeps the first error code it meets, so a code left from an earlier text would
    // make this one look refused.
    parser.error = 0;
    // Marks that live for a whole parse start clear, as in a fresh record.
    parser.defaultExported = parser.moduleComment = parser.programComment = parser.htmlComment = 0;
    // There are three outcomes. A jump, as memory and coding errors make, fails the test here; a
    // syntax or early error returns normally with parser.error set; otherwise a tree is on the
    // stack.
    bool ok = Guarded([&] { fxParserTree(&parser, source.data(), int32_t(source.size()), flags); });
    EXPECT_TRUE(ok) << Narrow(text);
    if (!ok) return "jumped";
    if (parser.error) return "!" + Errors();
    // A clean parse leaves exactly its root. A higher count means some rule pushed a node that
    // nobody took, a lower one that a rule popped too much.
    EXPECT_EQ(parser.nodeCount, 1) << Narrow(text);
    return TreeDump(the, parser.top);
  }
  // The body of a program of one statement, without (program ...).
  std::string Body(const std::u16string& text, uint32_t flags = 0) {
    // The prefix and the last parenthesis are cut off. "(program (debugger))" has 20 characters,
    // so substr(9, 10) gives "(debugger)". Error texts match neither prefix and pass through
    // whole, which lets a tree table hold an expected error too.
    std::string tree = Parse(text, flags);
    if (tree.rfind("(program ", 0) == 0) return tree.substr(9, tree.size() - 10);
    if (tree.rfind("(module ", 0) == 0) return tree.substr(8, tree.size() - 9);
    return tree;
  }
  sxNode* Root() { return parser.top; }
  // The first child of the program: its only statement.
  sxNode* Statement() { return ((sxProgramNode*)parser.top)->body; }
};

// A text and its dump as Body returns it. In the dump "_" marks a child that is absent and square
// brackets enclose a list.
struct TREE_CASE {
  const char16_t* text;
  const char* tree;
};

// Several forms are rewritten while they are parsed. Each loop is wrapped in a label of its own,
// nameless one, so "l: while" shows two labels. A class declaration becomes an assignment to a let
// binding, and a class with a heritage but no constructor gets one that passes its arguments on to
// super. Empty bodies hold a statement of undefined instead of nothing.
TEST_F(ParserTreeTest, Statements) {
  // Line ends matter in some rows: "return\nx" ends the return before x, so it gives two
  // statements, and "continue\nx" does not take x for a label. After "do x; while (y)" no
  // semicolon is needed even on the same line.
  const TREE_CASE cases[] = {
      {u"", "(statement (undefined))"},
      {u"a = 1\nb = 2", "(statements [(statement (= (access a) 1)) (statement (= (access b) 2))])"},
      {u"{ a = 1 }", "(block (statement (= (access a) 1)))"},
      {u"x = 1, , y", "(statements [(statement (= (access x) 1)) (statement (access y))])"},
      {u"var a, b = 2", "(statements [(var a _) (statement (= (var b _) 2))])"},
      {u"let = 5", "(statement (= (access let) 5))"},
      {u"let [a] = b", "(statement (= (array_binding [(let a _)] _) (access b)))"},
      {u"if (a) b; else c", "(if (access a) (statement (access b)) (statement (access c)))"},
      // A function an if holds in sloppy code stands in a block of its own.
      {u"if (a) function f(){}",
       "(if (access a) (block (define f (function f (params_binding []) (body (statement (undefined)))))) _)"},
      {u"l: while (a) {}", "(label l (label _ (while (access a) (block (statement (undefined))))))"},
      {u"do x; while (y) z", "(statements [(label _ (do (statement (access x)) (access y))) (statement (access z))])"},
      {u"for (;;) ;", "(label _ (for _ _ _ (statement (undefined))))"},
      {u"for (i = 0; i < n; i++) f()",
       "(label _ (for (statement (= (access i) 0)) (< (access i) (access n)) (++ (access i)) (statement (call (access f) (params [])))))"},
      {u"for (var k in o) ;", "(label _ (for_in (var k _) (access o) (statement (undefined))))"},
      {u"for (let [a, b] of list) ;", "(label _ (for_of (array_binding [(let a _) (let b _)] _) (access list) (statement (undefined))))"},
      {u"for (a.b in c) ;", "(label _ (for_in (member (access a) b) (access c) (statement (undefined))))"},
      {u"switch (x) { case 1: class A {} default: f(); }",
       "(switch (access x) [(case 1 (statement (= (let A _) (class A _ [] (function _ (params_binding []) (body (statement (undefined)))))))) (case _ (statement (call (access f) (params []))))])"},
      {u"try {} ", "(try (block (statement (undefined))) _ _)"},
      {u"try {} catch ({message}) {} finally {}",
       "(try (block (statement (undefined))) (catch (object_binding [(property_binding message (let message _))] _) (block (statement (undefined)))) (block (statement (undefined))))"},
      {u"try {} catch (e = 1) {}", "(try (block (statement (undefined))) (catch (let e 1) (block (statement (undefined)))) _)"},
      {u"return\nx", "(statements [(return (undefined)) (statement (access x))])"},
      {u"throw x", "(throw (access x))"},
      {u"a: { break a; }", "(label a (block (break a)))"},
      {u"while (1) continue\nx", "(statements [(label _ (while 1 (continue _))) (statement (access x))])"},
      {u"debugger", "(debugger)"},
      {u"with (o) x", "(with (access o) (statement (access x)))"},
      {u"a(); } b();", "!invalid token } (line 1) \n"},
      {u"class A extends B {}",
       "(statement (= (let A _) (class A (access B) [] (function _ (params_binding [(rest_binding (arg args _))]) (body (statement (super (params [(... (access args))]))))))))"},
  };
  for (const TREE_CASE& c : cases) EXPECT_EQ(Body(c.text), c.tree) << Narrow(c.text);
}

// The shape of the tree carries precedence and associativity: "2 ** 3 ** 2" nests to the right, "a
// + b * c - d" to the left around the product. Some distinctions never reach the dump: "async x =>
// x" gives the same text as a plain arrow, and "a?.b.c" the same as "a.b.c". Those live in node
// flags, which the NodeFlags test reads.
TEST_F(ParserTreeTest, Expressions) {
  // A few rows turn on what follows a token. In "a?.5:1" a digit comes after "?.", so it is a
  // conditional with 0.5 and not a chain. A line end before "++" gives the operator to b, while
  // one before "/" does not end the expression, so "/b/" there is two divisions. An array or
  // object literal is turned into a binding pattern once "=" follows it, and its elisions become
  // skipped bindings.
  const TREE_CASE cases[] = {
      {u"a + b * c - d", "(statement (- (+ (access a) (* (access b) (access c))) (access d)))"},
      {u"2 ** 3 ** 2", "(statement (** 2 (** 3 2)))"},
      {u"-2 ** 2", "(statement (** (minus 2) 2))"},
      {u"a ?? b || c", "(statement (?? (access a) (|| (access b) (access c))))"},
      {u"a ? b : c = d", "(statement (? (access a) (access b) (= (access c) (access d))))"},
      {u"a = b += c", "(statement (= (access a) (+= (access b) (access c))))"},
      {u"!typeof void ~x", "(statement (! (typeof (void (~ (access x))))))"},
      {u"delete a[0]", "(statement (delete (member_at (access a) 0)))"},
      {u"a\n++b", "(statements [(statement (access a)) (statement (++ (access b)))])"},
      {u"a?.b.c", "(statement (member (member (access a) b) c))"},
      {u"a?.(x)", "(statement (call (access a) (params [(access x)])))"},
      {u"a?.5:1", "(statement (? (access a) 0.5 1))"},
      // A "/" after an object literal or a function expression divides.
      {u"async => 1", "(statement (function _ (params_binding [(arg async _)]) (body (return 1))))"},
      {u"x = async => async", "(statement (= (access x) (function _ (params_binding [(arg async _)]) (body (return (access async))))))"},
      {u"({} / a)", "(statement (expressions [(/ (object []) (access a))]))"},
      {u"x = {a} / 2 / 1", "(statement (= (access x) (/ (/ (object [(property a (access a))]) 2) 1)))"},
      {u"new a.b(c)", "(statement (new (member (access a) b) (params [(access c)])))"},
      {u"new a", "(statement (new (access a) (params [])))"},
      {u"new a()()", "(statement (call (new (access a) (params [])) (params [])))"},
      {u"x = else", "(statement (= (access x) (access else)))"},
      {u"a.class + a?.if", "(statement (+ (member (access a) class) (member (access a) if)))"},
      {u"undefined = 1", "(statement (= (undefined) 1))"},
      {u"(a) = 1", "(statement (= (access a) 1))"},
      {u"(a, b)", "(statement (expressions [(access a) (access b)]))"},
      {u"(a)", "(statement (expressions [(access a)]))"},
      {u"(a, b) => a + b",
       "(statement (function _ (params_binding [(arg a _) (arg b _)]) (body (return (+ (access a) (access b))))))"},
      {u"x => { return x }", "(statement (function _ (params_binding [(arg x _)]) (body (return (access x)))))"},
      {u"async(x)", "(statement (call (access async) (params [(access x)])))"},
      {u"x = async", "(statement (= (access x) (access async)))"},
      {u"async x => x", "(statement (function _ (params_binding [(arg x _)]) (body (return (access x)))))"},
      {u"async (x) => x", "(statement (function _ (params_binding [(arg x _)]) (body (return (access x)))))"},
      {u"async\nf()", "(statements [(statement (access async)) (statement (call (access f) (params [])))])"},
      {u"({get, set: 1, async})",
       "(statement (expressions [(object [(property get (access get)) (property set 1) (property async (access async))])]))"},
      {u"({get a() {}})", "(statement (expressions [(object [(property a (function _ (params_binding []) (body (statement (undefined)))))])]))"},
      {u"({1: x, \"2\": y, 1.5: z})",
       "(statement (expressions [(object [(property_at 1 (access x)) (property_at 2 (access y)) (property 1.5 (access z))])]))"},
      {u"({...a, [k]: 1})", "(statement (expressions [(object [(... (access a)) (property_at (access k) 1)])]))"},
      {u"[a, , b, ...c,]", "(statement (array [(access a) (elision) (access b) (... (access c))]))"},
      {u"`a${b}c${}d`",
       "(statement (template _ [(template_middle \"a\" \"a\") (access b) (template_middle \"c\" \"c\") (template_middle \"d\" \"d\")]))"},
      {u"f`x`", "(statement (template (access f) [(template_middle \"x\" \"x\")]))"},
      {u"a\n/b/g.test(c)", "(statement (/ (/ (access a) (access b)) (call (member (access g) test) (params [(access c)]))))"},
      {u"a/b/g", "(statement (/ (/ (access a) (access b)) (access g)))"},
      {u"[a, b] = [b, a]", "(statement (= (array_binding [(binding a _) (binding b _)] _) (array [(access b) (access a)])))"},
      {u"({a, b: [c, d = 2], ...e} = o)",
       "(statement (expressions [(= (object_binding [(property_binding a (binding a _)) (property_binding b (array_binding [(binding c _) (binding d 2)] _)) (rest_binding (binding e _))] _) (access o))]))"},
      {u"[a, , b] = x", "(statement (= (array_binding [(binding a _) (skip_binding) (binding b _)] _) (access x)))"},
      {u"[...a.b] = x", "(statement (= (array_binding [(rest_binding (member (access a) b))] _) (access x)))"},
      {u"a = function* g() { yield; yield* b }",
       "(statement (= (access a) (generator g (params_binding []) (body (statements [(statement (yield (undefined))) (statement (delegate (access b)))])))))"},
  };
  for (const TREE_CASE& c : cases) EXPECT_EQ(Body(c.text), c.tree) << Narrow(c.text);
}

// A text, the flags handed to the parse, and the beginning of the expected report without the
// leading "!".
struct ERROR_CASE {
  const char16_t* text;
  uint32_t flags;
  // Compared as a prefix, so a row may stop early: "no reference" without its line accepts any
  // line and anything reported after it.
  const char* errors;
};

TEST_F(ParserTreeTest, Errors) {
  // Rules that are easy to break here: a getter and a setter may share a private name only when
  // both are static or both are not, and a field shares it with nothing. The heritage is read
  // outside the class's private names, so "extends B.#x" does not see the #x of the body.
  // Parentheses do not hide a private field from delete. Flags of a regular expression may not
  // repeat, and u excludes v.
  const ERROR_CASE cases[] = {
      {u"a = 1 b = 2", 0, "missing ; (line 1) \n"},
      {u"throw\nx", 0, "no expression (line 2) \n"},
      {u"for (var i = 0 in o) ;", 0, "no reference statement (line 1) \n"},
      {u"if (a) let x = 1", 0, "no block (line 1) \n"},
      {u"if (a) function f(){}", 16, "no block (line 1) \n"},
      {u"if (a) const x = 1", 0, "no block (line 1) \n"},
      {u"with (a) {}", 16, "with (strict code) (line 1) \n"},
      {u"l: function f() {}", 16, "labeled function (strict code) (line 1) \n"},
      {u"var", 0, "missing identifier (line 1) \n"},
      {u"let let = 1", 16, "missing identifier (line 1) \n"},
      {u"const [let] = 1", 0, "invalid identifier (line 1) \n"},
      {u"function f(a, b = 1) { \"use strict\" }", 0, "invalid directive (line 1) \n"},
      {u"(a, b = 1) => { \"use strict\" }", 0, "invalid directive (line 1) \n"},
      {u"function eval() { \"use strict\"\n}\n)", 0,
       "invalid eval (strict mode) (line 1) \ninvalid token ) (line 3) \n"},
      {u"if () x", 0, "invalid if (line 1) \n"},
      {u"switch (x) { default: default: }", 0, "invalid default (line 1) \n"},
      {u"switch (x) { case : }", 0, "invalid case (line 1) \n"},
      {u"for await (x of y) ;", 0, "missing ( (line 1) \n"},
      {u"async function f() { for await (x in y) ; }", 0, "invalid await (line 1) \n"},
      {u"f(\n1\n", 0, "missing ) (line 3) \n"},
      {u"()", 0, "missing expression (line 1) \n"},
      {u"a?.)", 0, "missing property (line 1) \n"},
      {u"[a + 1] = x", 0, "no reference (line 1) \n"},
      {u"a + 1 = 2", 0, "no reference (line 1) \n"},
      {u"f() = 1", 0, "no reference (line 1) \n"},
      {u"eval = 1", 16, "invalid eval (strict mode) (line 1) \n"},
      {u"function f(...[a]) {}", 0, "missing identifier (line 1) \n"},
      {u"function* yield() {}", 0, "invalid yield (line 1) \n"},
      {u"yield 1", 16, "invalid yield (line 1) \n"},
      {u"function* g() { yield\n* x }", 0, "invalid yield* (line 2) \n"},
      {u"await x", 8, "invalid await (line 1) \n"},
      {u"new.target", 0, "invalid new.target (line 1) \n"},
      {u"() => new.target", 0, "invalid new.target (line 1) \n"},
      {u"(() => () => new.target)", 0, "invalid new.target (line 1) \n"},
      {u"function f() { new.foo }", 0, "missing target (line 1) \n"},
      {u"super.x", 0, "invalid super (line 1) \n"},
      {u"#x", 0, "private field out of context (line 1) \n"},
      {u"({1})", 0, "missing property (line 1) \n"},
      {u"[a b]", 0, "missing , (line 1) \n"},
      {u"class A { constructor() {} constructor() {} }", 0, "invalid constructor (line 1) \n"},
      {u"class A { static constructor() {} }", 0, "invalid constructor (line 1) \n"},
      {u"class A { static prototype() {} }", 0, "invalid static prototype (line 1) \n"},
      {u"class A { [k] = 1 }", 0, "missing property (line 1) \n"},
      {u"class {}", 0, "missing identifier (line 1) \n"},
      {u"function () {}", 0, "missing identifier (line 1) \n"},
      {u"export default 1", 0, "invalid token export (line 1) \n"},
      {u"export * as ns from \"m\"", 8, "missing from (line 1) \n"},
      // A keyword names another module's binding only: bound here it needs as.
      {u"import {default} from \"m\"", 8, "missing as (line 1) \n"},
      {u"import {default as if} from \"m\"", 8, "missing identifier (line 1) \n"},
      {u"var x; export {if}", 8, "invalid export (line 1) \n"},
      {u"import * from \"m\"", 8, "missing as (line 1) \n"},
      {u"import x \"m\"", 8, "missing from (line 1) \n"},
      {u"export default 1; export default 2", 8, "invalid default (line 1) \n"},
      {u"export 1", 8, "invalid export integer (line 1) \n"},
      {u"`a${b`", 0, "end of file in string (line 1) \nmissing } (line 1) \n"},
      // Private names: declared once by a class around every use.
      {u"class A { m() {\n this.#x } }", 0, "undefined private name #x (line 2) \n"},
      {u"this.#x", 0, "undefined private name #x (line 1) \n"},
      {u"class A extends B.#x { #x }", 0, "undefined private name #x (line 1) \n"},
      {u"class A { #x; m() { class B { #y } return this.#y } }", 0, "undefined private name #y (line 1) \n"},
      {u"class A { #x; #x }", 0, "duplicate private name #x (line 1) \n"},
      {u"class A { get #x() {} get #x() {} }", 0, "duplicate private name #x (line 1) \n"},
      {u"class A { static get #x() {} set #x(v) {} }", 0, "duplicate private name #x (line 1) \n"},
      {u"class A { get #x() {} set #x(v) {} #x }", 0, "duplicate private name #x (line 1) \n"},
      {u"class A { #constructor }", 0, "invalid private name #constructor (line 1) \n"},
      {u"class A { #x; m() { delete this.#x } }", 0, "delete private field (line 1) \n"},
      {u"class A { #x; m() { delete ((this?.#x)) } }", 0, "delete private field (line 1) \n"},
      // Class bodies.
      {u"class A { x = arguments }", 0, "invalid arguments (line 1) \n"},
      {u"class A { x = () => arguments }", 0, "invalid arguments (line 1) \n"},
      {u"class A { static { arguments } }", 0, "invalid arguments (line 1) \n"},
      {u"class A { constructor = 1 }", 0, "invalid field constructor (line 1) \n"},
      {u"class A { static 'constructor' }", 0, "invalid field constructor (line 1) \n"},
      {u"class A extends () => {} {}", 0, "invalid heritage (line 1) \n"},
      // Rest parameters come last and make the list not simple.
      {u"function f(...a,) {}", 0, "missing ) (line 1) \n"},
      {u"function f(...a) { \"use strict\" }", 0, "invalid directive (line 1) \n"},
      {u"(...a) => { \"use strict\" }", 0, "invalid directive (line 1) \n"},
      // Function declarations where only a statement may stand.
      {u"while (0) function f() {}", 0, "no block (line 1) \n"},
      {u"do function f() {} while (0)", 0, "no block (line 1) \n"},
      {u"for (;;) function f() {}", 0, "no block (line 1) \n"},
      {u"if (0) l: function f() {}", 0, "labeled function (line 1) \n"},
      {u"while (0) l: m: function f() {}", 0, "labeled function (line 1) \n"},
      {u"l: function* g() {}", 0, "labeled function (line 1) \n"},
      {u"if (0) function* g() {}", 0, "no block (line 1) \n"},
      {u"if (0) async function f() {}", 0, "no block (line 1) \n"},
      {u"if (0) class A {}", 0, "no block (line 1) \n"},
      {u"`\\9`", 0, "invalid escape sequence (strict mode) (line 1) \n"},
      {u"'\\8'", 16, "invalid escape sequence (strict mode) (line 1) \n"},
      // Regular expression literals.
      {u"/a/gg", 0, "invalid regular expression flags (line 1) \n"},
      {u"/a/x", 0, "invalid regular expression flags (line 1) \n"},
      {u"/a/uv", 0, "invalid regular expression flags (line 1) \n"},
      {u"/a\\\n/", 0, "end of line in regular expression (line 1) \n"},
      // A shorthand property names a variable.
      {u"({this})", 0, "invalid identifier (line 1) \n"},
      {u"({null})", 0, "invalid identifier (line 1) \n"},
      {u"({implements})", 16, "invalid identifier (line 1) \n"},
      // for-of takes one assignment expression.
      {u"for (x of [], []) ;", 0, "missing ) (line 1) \n"},
      // A keyword names no arrow parameter.
      {u"var af = enum => 1", 0, "invalid identifier (line 1) \n"},
      {u"x = if => 1", 0, "invalid identifier (line 1) \n"},
      {u"x = let => 1", 16, "invalid identifier (line 1) \n"},
      // In a for head the else branch of a conditional stops before "in".
      {u"for (true ? 0 : 0 in {}; false; ) ;", 0, "no reference"},
      // An import binds no strict-mode restricted name.
      {u"import { arguments } from 'm'", SX_PARSE_MODULE, "invalid arguments (strict mode) (line 1) \n"},
      {u"import { x as eval } from 'm'", SX_PARSE_MODULE, "invalid eval (strict mode) (line 1) \n"},
      {u"import eval from 'm'", SX_PARSE_MODULE, "invalid eval (strict mode) (line 1) \n"},
      {u"import * as arguments from 'm'", SX_PARSE_MODULE, "invalid arguments (strict mode) (line 1) \n"},
      // No template tags an optional chain.
      {u"a?.fn\n`hello`", 0, "invalid token template (line 2) \n"},
      {u"null?.a.b`x${1}y`", 0, "invalid token template_head (line 1) \n"},
      // A rest element is the last, with no "," after it.
      {u"[...x,] = y", 0, "no reference (line 1) \n"},
      {u"[...x, ,] = y", 0, "no reference (line 1) \n"},
      // A default export is one assignment expression.
      {u"export default null, null;", SX_PARSE_MODULE, "missing ; (line 1) \n"},
      // U+180E separates no tokens; other high spaces do.
      {u"var\u180Efoo", 0, "invalid character: 6158 (line 1) \n"},
      {u"var\u3000\u00A0foo\u180E", 0, "invalid character: 6158 (line 1) \n"},
  };
  // The first report decides; recovery may add more after it.
  for (const ERROR_CASE& c : cases) {
    std::string result = Parse(c.text, c.flags);
    std::string expected = std::string("!") + c.errors;
    // Only as many characters as the expectation has are compared. A text accepted by mistake
    // begins with "(program" or "(module" and so fails at the first characters.
    EXPECT_EQ(result.substr(0, expected.size()), expected) << Narrow(c.text);
  }
}

// Counterparts of the error table: texts close to a refused one that must still pass. A private
// name may be used before the member that declares it and from a nested class. A function inside a
// field initializer has its own arguments, unlike an arrow. A sequence in parentheses is one
// assignment expression, so "for (x of ([], []))" passes.
TEST_F(ParserTreeTest, ValidTextsAccepted) {
  // The last row separates division from a regular expression by what the closing brace ended:
  // after a function expression "/" divides, after a function declaration or the parenthesis of an
  // if it opens a pattern. The "-->" rows have nothing but blanks or comments before the arrow on
  // its line.
  const struct {
    const char16_t* text;
    uint32_t flags;
  } cases[] = {
      {u"class A { #x; m(o) { class B { n() { return o.#x; } } } }", 0},
      {u"class A { m() { return this.#x; } #x }", 0},
      {u"class A { get #x() {} set #x(v) {} static get #y() {} static set #y(v) {} }", 0},
      {u"class A { #x; static m(o) { return #x in o; } }", 0},
      {u"class A { x = function () { return arguments; } }", 0},
      {u"this.#x", SX_PARSE_EVAL},  // eval code may sit in a class
      {u"function f(a, ...b) {}", 0},
      {u"l: function f() {}", 0},
      {u"l: m: function f() {}", 0},
      {u"{ l: function f() {} }", 0},
      {u"if (a) function f() {} else function g() {}", 0},
      {u"/a/dgimsuy", 0},
      {u"x = 1\n--> a comment", 0},
      {u"// first\n--> a comment\nx", 0},
      {u"--> a comment\nx", 0},
      {u"({implements, yield, let})", 0},
      {u"for (x of ([], [])) ;", 0},
      {u"x\n/* c */ --> a comment", 0},
      {u"yield => 1", 0},
      {u"of => 1", 0},
      {u"for (var x = a ? b in c : d; ;) ; for (a ? b : (c in d); ;) ;", 0},
      {u"\\u0065num => 1", 0},
      {u"(a?.b)`x`; a?.b(`x`); a`x`?.b", 0},
      {u"export default (a, b);", SX_PARSE_MODULE},
      {u"function top() {} top();", 0},
      {u"[a, ...b] = y; x = [...a, ...b,]; f(...a,);", 0},
      {u"x = function () {} / 2; y = function* () {} /a/ 2; function f() {} /a/g.test(s); if (a) {} /a/g", 0},
  };
  for (const auto& c : cases) {
    std::string tree = Parse(c.text, c.flags);
    // Only the verdict counts, not the tree. A jump would not begin with "!" either, but Parse has
    // already failed the test for it.
    EXPECT_NE(tree.substr(0, 1), "!") << Narrow(c.text) << ": " << tree;
  }
  // A restricted name may be imported under another.
  EXPECT_NE(Parse(u"import { eval as e, arguments as a } from 'm'", SX_PARSE_MODULE).substr(0, 1), "!");
  // Module code has no HTML-like comments.
  EXPECT_EQ(Parse(u"--> a", SX_PARSE_MODULE).substr(0, 1), "!");
  // The whole line after "-->" is the comment.
  EXPECT_EQ(Body(u"--> a b c\nx"), Body(u"x"));
}

// Inside a static block await names nothing, arrows included; a nested
// function or a function expression's own name is outside it.
TEST_F(ParserTreeTest, StaticBlockAwait) {
  // The rows come in near pairs. A function declaration binds its name in the block and is
  // refused, while a function expression's name belongs to the function and passes. A class
  // expression's name gets no such exemption. Parameters count as part of a nested function or
  // method, but those of an arrow stay inside the block. The last row shows that the ban ends with
  // the block.
  const struct {
    const char16_t* text;
    bool valid;
  } cases[] = {
      {u"class C { static { const await = 0; } }", false},
      {u"class C { static { var {await} = {}; } }", false},
      {u"class C { static { try {} catch (await) {} } }", false},
      {u"class C { static { function await() {} } }", false},
      {u"class C { static { (class await {}); } }", false},
      {u"class C { static { (await => 0); } }", false},
      {u"class C { static { ((x = await) => 0); } }", false},
      {u"class C { static { await; } }", false},
      {u"class C { static { (function * await (await) {}); } }", true},
      {u"class C { static { (function await () {}); } }", true},
      {u"class C { static { ({m(await) {}}); } }", true},
      {u"class C { static { (function (x = await) { await; }); } }", true},
      {u"class C { static { new (class { constructor(x = await) { await; } }); } }", true},
      {u"class C { static {} } var await = await;", true},
  };
  for (const auto& c : cases) {
    std::string tree = Parse(c.text, 0);
    // A text must be refused exactly when it is marked invalid, so a mismatch in either direction
    // fails. The reason for a refusal is printed but not compared.
    EXPECT_EQ(tree.substr(0, 1) == "!", !c.valid) << Narrow(c.text) << ": " << tree;
  }
}

// A literal's pattern is checked when read: legacy rules without the u flag,
// the stricter ones with it; the v flag's classes are left to the run time.
TEST_F(ParserTreeTest, RegularExpressionPatterns) {
  const struct {
    const char16_t* text;
    bool valid;
  } cases[] = {
      {u"/(a/", false},
      {u"/a)/", false},
      {u"/a|+/", false},
      {u"/^*/", false},
      {u"/\\b+/", false},
      {u"/a**/", false},
      {u"/a??" u"?/", false},
      {u"/a{3,2}/", false},
      {u"/[b-a]/", false},
      {u"/[\\x62-\\x61]/", false},
      {u"/(?x)/", false},
      {u"/(?<>a)/", false},
      {u"/(?i)/", false},
      {u"/a{2}{3}/", false},
      {u"/]/u", false},
      {u"/{/u", false},
      {u"/(?=a)*/u", false},
      {u"/\\u{12/u", false},
      {u"/[\\w-z]/u", false},
      {u"/[\\p{L/u", false},
      {u"/a??|b*?|c{1,}?|(?:d)+/", true},
      {u"/a{2,3}b{0,0}/", true},
      {u"/]{/", true},
      {u"/x{a}|{,2}/", true},
      {u"/(?=a)*(?!b)+/", true},
      {u"/[\\d-a]|[-a]|[a-]|[\\]-a]/", true},
      {u"/(?<n>a)\\k<n>(?<=b)(?<!c)/", true},
      {u"/[\\uD83D\\uDE00-\\uD83D\\uDE01]/u", true},
      {u"/[\U0001F600-\U0001F601]/u", true},
      {u"/\\u{10FFFF}[\\u{0}-\\u{10FFFF}]/u", true},
      {u"/\\u{110000}/", true},
      {u"/[\\p{L}-\\p{N}]/v", true},
      {u"/\\/[/]/", true},
      {u"/(?i:a)(?-m:b)(?s-i:c)/", true},
  };
  for (const auto& c : cases) {
    std::string tree = Parse(c.text, 0);
    EXPECT_EQ(tree.substr(0, 1) == "!", !c.valid) << Narrow(c.text) << ": " << tree;
  }
  // The table checks verdicts only, so one case pins the message. Full equality also requires that
  // a bad pattern causes no further report.
  EXPECT_EQ(Parse(u"x = /a**/g"), "!invalid regular expression (line 1) \n");
}

// The zero-width joiners continue a name but begin none, written or escaped.
TEST_F(ParserTreeTest, JoinersBeginNoName) {
  // The same two characters appear at the start and inside of names. The escaped rows must get the
  // same verdict as the written ones, so the check has to look at the decoded character. In a
  // private name the start is what follows "#".
  const struct {
    const char16_t* text;
    bool valid;
  } cases[] = {
      {u"\u200Cx = 1", false},
      {u"\\u200Dx = 1", false},
      {u"class A { #\u200Cx }", false},
      {u"class A { #\\u200Cx }", false},
      {u"class A { \\u200Dx }", false},
      {u"class A { #1 }", false},
      {u"x\u200C\u200D = 1", true},
      {u"x\\u200C\\u200D = 1", true},
      {u"class A { #x\u200C; #\\u0078\\u200D }", true},
  };
  for (const auto& c : cases) {
    std::string tree = Parse(c.text, 0);
    EXPECT_EQ(tree.substr(0, 1) == "!", !c.valid) << Narrow(c.text) << ": " << tree;
  }
}

// "let" begins a declaration by what follows it past blanks and comments;
// a word written with an escape is never a contextual keyword.
TEST_F(ParserTreeTest, LetAndEscapedContextualWords) {
  // After "if (a)" a declaration is not allowed, so the line end decides: "let // c\nx = 1" is the
  // name let as a statement and then an assignment, but with x on the same line it is a refused
  // declaration. Before "[" a line end does not help, as the "while" row shows. "for (async of
  // [])" is refused, yet passes once async is written with an escape, because then it is an
  // ordinary name.
  const struct {
    const char16_t* text;
    bool valid;
  } cases[] = {
      {u"let // c\nlet;", false},
      {u"let /* c */ let = 1;", false},
      {u"let /* c */ x = 1; x;", true},
      {u"let /* line\n */ [a] = [1];", true},
      {u"var let; for (let in {}) ; let instanceof Object;", true},
      {u"for (let // c\n x of []) ;", true},
      {u"if (a) let // c\nx = 1", true},
      {u"if (a) let /* c */ x = 1", false},
      {u"while (a) let\n[x] = 1", false},
      {u"var async; for (\\u0061sync of []) ;", true},
      {u"for (async of []) ;", false},
      {u"\\u0061sync function f() {}", false},
      {u"({ g\\u0065t x() {} })", false},
      {u"for (x o\\u0066 []) ;", false},
  };
  for (const auto& c : cases) {
    std::string tree = Parse(c.text, 0);
    EXPECT_EQ(tree.substr(0, 1) == "!", !c.valid) << Narrow(c.text) << ": " << tree;
  }
  EXPECT_EQ(Parse(u"let // c\nlet;"), "!invalid identifier (line 2) \n");
}

// No yield or await expression stands in an arrow's parameters, nor an await
// in an async function's; a function nested in them keeps its own.
TEST_F(ParserTreeTest, YieldAndAwaitInParameters) {
  // A list in parentheses is read before the parser can know whether "=>" follows, so a yield or
  // await in it becomes an error only when the arrow appears. That is why "(x = yield);" passes
  // and the same list before "=>" does not. The last row has an await in an earlier function body,
  // which must not count against a later arrow's parameters.
  const struct {
    const char16_t* text;
    bool valid;
  } cases[] = {
      {u"function* g() { (x = yield) => {}; }", false},
      {u"function* g() { (a, [x = yield 1]) => {}; }", false},
      {u"function* g() { async (x = yield) => {}; }", false},
      {u"async function f() { (x = await 1) => {}; }", false},
      {u"async function f() { async (x = await 1) => {}; }", false},
      {u"async function f(x = await 1) {}", false},
      {u"class A { async m(x = await) {} }", false},
      {u"({ async m(x = await 1) {} })", false},
      {u"function* g() { (x = yield); (y) => yield; }", true},
      {u"function* g() { (x = function* () { yield; }) => {}; }", true},
      {u"async function f() { (x = async () => await 1) => {}; await 2; }", true},
      {u"async function f(x = async function () { await 1; }) {}", true},
      {u"async function f() { await 1; } (x = 1) => x;", true},
  };
  for (const auto& c : cases) {
    std::string tree = Parse(c.text, 0);
    EXPECT_EQ(tree.substr(0, 1) == "!", !c.valid) << Narrow(c.text) << ": " << tree;
  }
  // The error names yield itself and is the only report, so the arrow is still parsed to its end
  // after the refusal.
  EXPECT_EQ(Parse(u"function* g() { (x = yield) => {}; }"), "!invalid yield (line 1) \n");
}

// An escaped word that spells a literal value names no variable, parameter
// or label; as a property name it stays a name.
TEST_F(ParserTreeTest, EscapedLiteralWords) {
  const struct {
    const char16_t* text;
    bool valid;
  } cases[] = {
      {u"f\\u{61}lse;", false},
      {u"var \\u0074rue = 1;", false},
      {u"\\u006eull => 1", false},
      {u"t\\u0068is: ;", false},
      {u"({ n\\u0075ll })", false},
      {u"a.f\\u0061lse; a?.\\u0074his; ({ n\\u0075ll: 1, t\\u0072ue() {} })", true},
      {u"class A { f\\u0061lse() {} }", true},
      {u"\\u0066alsy = 1; \\u0069f => 1", true},
  };
  for (const auto& c : cases) {
    std::string tree = Parse(c.text, 0);
    EXPECT_EQ(tree.substr(0, 1) == "!", !c.valid) << Narrow(c.text) << ": " << tree;
  }
  EXPECT_EQ(Parse(u"f\\u{61}lse;"), "!invalid identifier (line 1) \n");
}

// super's properties are read where a home object is: methods, accessors,
// constructors, field initializers, static blocks and arrows inside them.
TEST_F(ParserTreeTest, SuperPropertyNeedsAHome) {
  // Eval code takes its permission from the flags. SX_MARK_METHOD without SX_PARSE_FUNCTION
  // accompanies a row where an ordinary function intervenes, and SX_PARSE_FUNCTION without
  // SX_MARK_METHOD is refused too; the last row has both and passes, arrow included. A private
  // name after super is refused even inside a method, whereas super['#x'] is a plain string key.
  const struct {
    const char16_t* text;
    uint32_t flags;
    bool valid;
  } cases[] = {
      {u"function f() { super.x; }", 0, false},
      {u"function f(a = super.x) {}", 0, false},
      {u"(function* () { super[0]; })", 0, false},
      {u"(async function () { super.x; })", 0, false},
      {u"(async () => super.x)", 0, false},
      {u"({ m() { function f() { super.x; } } })", 0, false},
      {u"class A { m() { (function () { super.x; }); } }", 0, false},
      {u"function f() { super.x; }", SX_PARSE_EVAL | SX_MARK_METHOD, false},
      {u"super.x", SX_PARSE_EVAL | SX_PARSE_FUNCTION, false},
      {u"class A extends B { #x; m() { super.#x; } }", 0, false},
      {u"class A extends B { #x() {} m() { super . #x(); } }", 0, false},
      {u"({ m() { super.x; } })", 0, true},
      {u"({ get x() { return super.x; }, set x(v) { super.x = v; } })", 0, true},
      {u"({ *g() { super.x; }, async m() { super.x; } })", 0, true},
      {u"({ m() { return () => async () => super.x; } })", 0, true},
      {u"class A { constructor() { super.x; } m(a = super.x) {} static s() { super.x; } }", 0, true},
      {u"class A { f = super.x; static { super.x; } get g() { return super.g; } }", 0, true},
      {u"class A { #x; m() { super.x; super['#x']; this.#x; } }", 0, true},
      {u"super.x; () => super[0]", SX_PARSE_EVAL | SX_PARSE_FUNCTION | SX_MARK_METHOD, true},
  };
  for (const auto& c : cases) {
    std::string tree = Parse(c.text, c.flags);
    EXPECT_EQ(tree.substr(0, 1) == "!", !c.valid) << Narrow(c.text) << ": " << tree;
    if (!c.valid) {
      // Searched anywhere in the result, so the test does not depend on the super error being the
      // first one reported.
      EXPECT_NE(tree.find("invalid super"), std::string::npos) << Narrow(c.text) << ": " << tree;
    }
  }
}

// An async function expression's own name is never await; elsewhere the
// word names a function as any identifier does.
TEST_F(ParserTreeTest, AsyncFunctionExpressionName) {
  // The third row keeps the word legal next to the refused ones: plain and generator expressions
  // may be named await, and so may an async function when it is a declaration, since its name
  // belongs to the code around it.
  const struct {
    const char16_t* text;
    bool valid;
  } cases[] = {
      {u"(async function* await() {})", false},
      {u"(async function await() {})", false},
      {u"(function await() {}); (function* await() {}); async function await() {}", true},
      {u"async function f() { await; }", true},  // an operand left out is undefined
  };
  for (const auto& c : cases) {
    std::string tree = Parse(c.text, 0);
    EXPECT_EQ(tree.substr(0, 1) == "!", !c.valid) << Narrow(c.text) << ": " << tree;
    if (!c.valid) {
      // 14 is the length of "!invalid await", so the line and any later reports stay out of the
      // comparison.
      EXPECT_EQ(tree.substr(0, 14), "!invalid await") << Narrow(c.text);
    }
  }
}

TEST_F(ParserTreeTest, DirectivePrologue) {
  // The directive is consumed: it sets the flag on the root and leaves no statement behind.
  EXPECT_EQ(Parse(u"\"use strict\"; x"), "(program (statement (access x)))");
  EXPECT_EQ(Root()->flags, SX_PARSE_STRICT);
  // The string has the right value but is spelled with an escape, so it is no directive. It stays
  // in the tree as an ordinary statement and the program is not strict.
  EXPECT_EQ(Parse(u"'use\\x20strict'; x"), "(program (statements [(statement \"use strict\") (statement (access x))]))");
  EXPECT_EQ(Root()->flags, 0u);
  // Another string before it does not end the prologue, so the directive still counts and with is
  // refused.
  EXPECT_EQ(Parse(u"'a'; 'use strict'; with (o) {}"), "!with (strict code) (line 1) \n");
  // A function declaration ends the prologue. The string after it is an ordinary statement, and
  // the with that follows shows the code is still sloppy.
  Parse(u"function f() {} 'use strict'; with (o) {}");
  EXPECT_EQ(parser.error, 0);
  // The directive of a function makes only that function strict.
  EXPECT_EQ(Parse(u"function f() { 'use strict'; } with (o) {}").substr(0, 9), "(program ");
  EXPECT_EQ(Parse(u"function f() { 'use strict'; with (o) {} }"), "!with (strict code) (line 1) \n");
  // "use strict" inside an expression is no directive.
  Parse(u"a['use strict']; with (o) {}");
  EXPECT_EQ(parser.error, 0);
}

TEST_F(ParserTreeTest, NodeFlags) {
  Parse(u"++a");
  // The prefix form carries this mark and nothing else, the postfix form below does not have it.
  // Both stand as whole statements, so the mark follows from the operator's form and not from
  // whether the result is used.
  EXPECT_EQ(((sxExpressionNode*)Statement())->expression->flags, SX_MARK_NO_VALUE);
  Parse(u"a++");
  EXPECT_EQ(((sxExpressionNode*)Statement())->expression->flags & SX_MARK_NO_VALUE, 0u);

  Parse(u"a?.b.c");
  // The outer node is the access to c and its reference is "a?.b". The optional mark belongs to
  // the link written with "?.", the end mark to the outermost link, so the two sit on different
  // nodes here.
  sxMemberNode* outer = (sxMemberNode*)((sxExpressionNode*)Statement())->expression;
  sxNode* inner = outer->reference;
  EXPECT_TRUE(outer->flags & SX_MARK_CHAIN_END);
  EXPECT_FALSE(outer->flags & SX_MARK_OPTIONAL);
  EXPECT_TRUE(inner->flags & SX_MARK_OPTIONAL);
  EXPECT_FALSE(inner->flags & SX_MARK_CHAIN_END);

  Parse(u"a?.[0]");
  EXPECT_TRUE(((sxExpressionNode*)Statement())->expression->flags & SX_MARK_OPTIONAL);

  Parse(u"'a\\u0062'");
  EXPECT_TRUE(((sxExpressionNode*)Statement())->expression->flags & SX_NODE_ESCAPED);

  Parse(u"f(...a)");
  sxCallNewNode* call = (sxCallNewNode*)((sxExpressionNode*)Statement())->expression;
  // The mark is on the parameter list, not on the call node.
  EXPECT_TRUE(call->params->flags & SX_MARK_SPREAD);

  Parse(u"x = {a() {}, b}");
  sxItemsNode* object = (sxItemsNode*)((sxAssignNode*)((sxExpressionNode*)Statement())->expression)->value;
  // Both a method and a shorthand name count as concise, so the loop expects the mark on every
  // item of this literal.
  for (sxNode* item = object->items->first; item; item = item->next) EXPECT_TRUE(item->flags & SX_MARK_CONCISE);

  Parse(u"async function f() { for await (x of y) ; }");
  EXPECT_EQ(parser.error, 0);

  Parse(u"function f() { arguments }");
  // A function declaration is a define node at statement level and the function hangs below it.
  // The flags are compared for equality, so an extra one fails as much as one left out.
  sxNode* function = ((sxDefineNode*)Statement())->initializer;
  EXPECT_EQ(function->flags, SX_PARSE_ARGUMENTS | SX_PARSE_FUNCTION);
  Parse(u"x = function(a = 1) {}");
  function = ((sxAssignNode*)((sxExpressionNode*)Statement())->expression)->value;
  // A default value is enough to make the parameter list not simple. Below, the pattern {b} does
  // the same for an async arrow, which carries SX_PARSE_ARROW where this function has
  // SX_PARSE_FUNCTION.
  EXPECT_EQ(function->flags, SX_MARK_EXPRESSION | SX_PARSE_FUNCTION | SX_PARSE_NOT_SIMPLE | SX_MARK_CHAIN_END);
  Parse(u"x = async (a, {b}) => 1");
  function = ((sxAssignNode*)((sxExpressionNode*)Statement())->expression)->value;
  EXPECT_EQ(function->flags, SX_MARK_ASYNC | SX_PARSE_ARROW | SX_PARSE_NOT_SIMPLE);
  // An arrow lends its use of arguments to the enclosing function.
  Parse(u"function f() { return () => arguments }");
  function = ((sxDefineNode*)Statement())->initializer;
  EXPECT_TRUE(function->flags & SX_PARSE_ARGUMENTS);
}

TEST_F(ParserTreeTest, Classes) {
  EXPECT_EQ(Body(u"x = class {}"),
            "(statement (= (access x) (class _ _ [] (function _ (params_binding []) (body (statement (undefined)))))))");
  // The path goes from the statement to its expression, an assignment, and to the assigned value.
  // It holds only for the text parsed just before, since the next Parse replaces the root.
  sxClassNode* klass = (sxClassNode*)((sxAssignNode*)((sxExpressionNode*)Statement())->expression)->value;
  // No constructor was written, so this is the one the parser supplies. It is marked as belonging
  // to a class without heritage, and it is strict although the program around it is not.
  EXPECT_EQ(klass->constructorFunction->flags, SX_MARK_METHOD | SX_MARK_BASE | SX_PARSE_STRICT);

  // Each instance field gets its own initializer, defining it on the
  // instance; a static one is a keyless property whose method defines it on
  // the class, as a static block's runs.
  EXPECT_EQ(Body(u"class A { x = []; y = 1; static z = []; static w; }"),
            "(statement (= (let A _) (class A _ [(function _ (params_binding []) (body (statement (= (member (this) x) (array []))))) "
            "(function _ (params_binding []) (body (statement (= (member (this) y) 1)))) "
            "(property _ (function _ (params_binding []) (body (statement (= (member (this) z) (array [])))))) "
            "(property w (undefined))] "
            "(function _ (params_binding []) (body (statement (undefined)))))))");
  klass = (sxClassNode*)((sxAssignNode*)((sxExpressionNode*)Statement())->expression)->value;
  // The items keep their source order: the initializers of x and y come first, so z is the third.
  // The dump does not show that z is static, hence the look at its flag.
  sxNode* z = klass->items->first->next->next;
  EXPECT_EQ(z->flags & SX_MARK_STATIC, SX_MARK_STATIC);

  // A private name reads as an access to the binding its class makes.
  EXPECT_EQ(Body(u"class A { static { init(); } #p = 1; m() { return #p in this; } get g() {} }"),
            "(statement (= (let A _) (class A _ [(property _ (function _ (params_binding []) (body (statement (call (access init) (params [])))))) "
            "(function _ (params_binding []) (body (statement (= (member_at (this) (access #p)) 1)))) "
            "(property m (function _ (params_binding []) (body (return (in (access #p) (this)))))) "
            "(property g (function _ (params_binding []) (body (statement (undefined)))))] "
            "(function _ (params_binding []) (body (statement (undefined)))))))");
  klass = (sxClassNode*)((sxAssignNode*)((sxExpressionNode*)Statement())->expression)->value;
  // In order the items are the static block, the initializer of #p, the method m and the getter g.
  // The checks below step along next and depend on that order.
  sxNode* item = klass->items->first;
  EXPECT_TRUE(item->flags & SX_MARK_STATIC);
  // An instance field's item is a bare function, while static blocks, methods and accessors are
  // wrapped in a property. This is how the two kinds can be told apart.
  EXPECT_EQ(fxNodeKind(item->next), SX_TOKEN_FUNCTION);
  EXPECT_TRUE(item->next->next->next->flags & SX_MARK_GETTER);
  sxNode* method = ((sxPairNode*)item->next->next)->value;
  EXPECT_EQ(method->flags, SX_MARK_METHOD | SX_PARSE_STRICT | SX_PARSE_FUNCTION);

  EXPECT_EQ(Body(u"class A { [k]() {} }"),
            "(statement (= (let A _) (class A _ [(property_at (access k) (function _ (params_binding []) (body (statement (undefined)))))] "
            "(function _ (params_binding []) (body (statement (undefined)))))))");
  // The class is strict code, the code after it is not.
  Parse(u"class A { m() { with (o) {} } }");
  // The codes differ by kind: with in strict code is a syntax error, but super() in a class
  // without extends, at the end of this test, is an early error.
  EXPECT_EQ(parser.error, SX_PARSER_SYNTAX_ERROR);
  Parse(u"class A {} with (o) {}");
  EXPECT_EQ(parser.error, 0);
  // With a heritage, super() is allowed in the constructor and also in an arrow inside it.
  Parse(u"class A extends B { constructor() { super(); super.x; () => super() } }");
  EXPECT_EQ(parser.error, 0);
  Parse(u"class A { constructor() { super(); } }");
  EXPECT_EQ(parser.error, SX_PARSER_EARLY_ERROR);
}

TEST_F(ParserTreeTest, Modules) {
  // A specifier holds the foreign name and then the local one. A default import has "default" as
  // its foreign name, a name kept as it is has "_" for the second, and a namespace import has "_"
  // for the first. An import for its effects alone has an empty list.
  EXPECT_EQ(Body(u"import a, {b, c as d} from 'm'; import * as n from 'n'; import 'o'", 8),
            "(statements [(import [(specifier default a) (specifier b _) (specifier c d)] \"m\") "
            "(import [(specifier _ n)] \"n\") (import [] \"o\")])");
  // Module code is strict without any directive.
  EXPECT_EQ(Root()->flags, SX_PARSE_STRICT);
  EXPECT_EQ(Body(u"export const {a} = o; export let b = 1, c", 8),
            "(statements [(statement (= (object_binding [(property_binding a (const a _))] _) (access o))) (export [] _) "
            "(statements [(statement (= (let b _) 1)) (let c _)]) (export [(specifier b _) (specifier c _)] _)])");
  // An export is dumped as its own node: a star has both names absent, and an exported function is
  // defined first and then exported by name with no source module.
  EXPECT_EQ(Body(u"export * from 'm'; export {a as b} from 'n'; export function f() {}", 8),
            "(statements [(export [(specifier _ _)] \"m\") (export [(specifier a b)] \"n\") "
            "(define f (function f (params_binding []) (body (statement (undefined))))) (export [(specifier f _)] _)])");
  // A default class without a name is bound to a variable called default and exported under it. A
  // named default function keeps its own name and is exported as default instead, as the next
  // check shows.
  EXPECT_EQ(Body(u"export default class {}", 8),
            "(statements [(statement (= (let default _) (class _ _ [] (function _ (params_binding []) (body (statement (undefined))))))) "
            "(export [(specifier default _)] _)])");
  EXPECT_EQ(Body(u"export default function f() {}", 8),
            "(statements [(define f (function f (params_binding []) (body (statement (undefined))))) "
            "(export [(specifier f default)] _)])");
  // Exported declarations end without a semicolon; an exported expression needs one.
  for (const char16_t* text : {u"export default function () {} a()", u"export default function* g() {} a()",
                               u"export function f() {} a()", u"export class C {} a()", u"export default class {} a()",
                               u"export async function h() {} a()"}) {
    // The tree is not needed, only parser.error, which Parse resets for each text.
    Body(text, 8);
    EXPECT_EQ(parser.error, 0) << Narrow(text);
  }
  Body(u"export default 1 a()", 8);
  // The counterpart of the loop: after an expression, "a()" on the same line needs a semicolon
  // before it.
  EXPECT_NE(parser.error, 0);
  // import( is a call in any module.
  EXPECT_EQ(Body(u"import('m')", 8), "(statement (call (access import) (params [\"m\"])))");
  // A program-comment module is a plain statement list.
  EXPECT_EQ(Body(u"//@program\nx", 8), "(statement (access x))");
  // The comment overrides the flag passed in: the root is not strict, as it would be for a module.
  EXPECT_EQ(Root()->flags, 0u);
}

TEST_F(ParserTreeTest, ExportsObjectModule) {
  // The comment on the first line asks for a module that fills an exports object. The parser puts
  // statements in front that create exports, module, __dirname, __filename and default, and then
  // exports default. An assignment to module.exports is rewritten to assign default as well, so
  // the exported binding follows the new value.
  std::string tree = Body(u"//@module\nmodule.exports = f", 8);
  EXPECT_EQ(tree,
            "(statements [(statement (= (var exports _) (object []))) "
            "(statement (= (var module _) (object [(property exports (access exports)) (property id (member (this) id)) (property uri (member (this) uri))]))) "
            "(statement (= (var __dirname _) (member (this) __dirname))) "
            "(statement (= (var __filename _) (member (this) __filename))) "
            "(statement (= (var default _) (member (access module) exports))) "
            "(export [(specifier default _)] _) "
            "(statement (= (member (access module) exports) (= (access default) (access f))))])");
  sxNodeList* list = ((sxItemsNode*)((sxModuleNode*)Root())->body)->items;
  // The first statement comes from no source line and has -1.
  EXPECT_EQ(list->first->line, -1);
  EXPECT_EQ(list->first->next->next->next->next->next->next->line, 2);
}

TEST_F(ParserTreeTest, StrictRecheckKeepsLines) {
  // The re-check of a function turned strict reports at its first line; later
  // errors keep their own lines.
  EXPECT_EQ(Parse(u"function f(\neval) {\n'use strict'\n}\nx y"),
            "!invalid eval (strict mode) (line 1) \nmissing ; (line 5) \n");
  // Two errors were reported with different codes, and the code of the first one stays.
  EXPECT_EQ(parser.error, SX_PARSER_EARLY_ERROR);
}

TEST_F(ParserTreeTest, DeepNestingIsASyntaxError) {
  // Nesting this deep would exhaust the native stack of a recursive parser if nothing counted the
  // depth.
  const int kDepth = 100000;
  // The openers lead through different rules: literals, groups, blocks, unary operators,
  // assignments, arrows, new, patterns and function bodies. A rule that recursed without counting
  // would show up as a crash on its own row.
  for (const char16_t* open : {u"[", u"(", u"{", u"!", u"a=", u"if(a)", u"x=>", u"new ", u"[a]=", u"function f(){"}) {
    std::u16string text;
    for (int i = 0; i < kDepth; i++) text += open;
    std::string result = Parse(text);
    // A depth error has to be reported like any syntax error; Parse would return "jumped" if the
    // parser had left by a jump.
    EXPECT_EQ(result.substr(0, 1), "!") << Narrow(open);
    // Errors reads the reports of the Parse just made. The text is searched for because other
    // reports may surround it.
    EXPECT_NE(Errors().find("too deep"), std::string::npos) << Narrow(open);
  }
  std::u16string text;
  // 300 levels, properly closed, must still parse, so the bound may not be set so low that it
  // refuses moderate nesting.
  for (int i = 0; i < 300; i++) text += u"[";
  for (int i = 0; i < 300; i++) text += u"]";
  EXPECT_EQ(Parse(text).substr(0, 8), "(program");
}

TEST_F(ParserTreeTest, EveryStatementLeavesOneRoot) {
  // Recovery keeps the node stack whole even through many errors.
  for (const char16_t* text : {u"}}}{{{", u"a(b[c{d", u"class { static }", u"for (let of of of) ;", u"import", u"export",
                               u"({a:1, ...b} = c)", u"`${`${`", u"x => y => ", u"async async async", u"let [", u"(...a"}) {
    // The result is dropped because the checks are inside Parse: a jump fails the test, and a text
    // accepted without error must leave one node.
    Parse(text);
    // The same text is parsed again with other flags, on the same record and right after the
    // errors of the first run.
    Parse(text, 8);
  }
}
