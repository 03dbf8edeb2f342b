// Scope analysis: declarations checked against each other, names resolved
// to their declarations or left to run-time lookup, closure entries, the
// captured and mapped marks, arguments, eval, exports, accessors and names
// given to anonymous functions.
#include <string>
#include <vector>

#include "ParserKit.h"
#include "Scope.h"
#include "TreeDump.h"

namespace {

struct FIND {
  int16_t kind;
  std::vector<sxNode*>* out;
};

void Collect(sxNode* node, void* parameter) {
  if (!node) return;
  FIND* find = (FIND*)parameter;
  if (fxNodeKind(node) == find->kind) find->out->push_back(node);
  fxDistributeChildren(node, Collect, parameter);
}

}  // namespace

class ScopeTest : public ParserTest {
protected:
  // Parses, hoists and binds; the errors, empty when none.
  std::string Analyze(const std::u16string& text, uint32_t flags = 0) {
    source = text;
    host.diagnostics.clear();
    parser.error = 0;
    parser.defaultExported = parser.moduleComment = parser.programComment = 0;
    bool ok = Guarded([&] {
      fxParserTree(&parser, source.data(), int32_t(source.size()), flags);
      fxParserHoist(&parser);
      fxParserBind(&parser);
    });
    EXPECT_TRUE(ok) << Narrow(text);
    return Errors();
  }
  // Nodes of a kind in tree order (function bodies included).
  std::vector<sxNode*> All(int16_t kind) {
    std::vector<sxNode*> out;
    FIND find{kind, &out};
    Collect(parser.top, &find);
    return out;
  }
  std::string Name(const sxNode* node) { return TreeDumpName(the, fxSymbolOf(((sxDeclareNode*)node)->symbol)); }
  // The access nodes of a name.
  std::vector<sxNode*> Uses(const char* name) {
    std::vector<sxNode*> out;
    for (sxNode* node : All(SX_TOKEN_ACCESS))
      if (Name(node) == name) out.push_back(node);
    return out;
  }
  static sxNode* DeclarationOf(sxNode* node) { return ((sxDeclareNode*)node)->declaration; }
  static sxScope* ScopeOf(sxNode* function) { return ((sxFunctionNode*)function)->scope; }
};

struct SCOPE_ERROR {
  const char16_t* text;
  uint32_t flags;
  const char* errors;
};

TEST_F(ScopeTest, Declarations) {
  const SCOPE_ERROR cases[] = {
      {u"function f(a, a) {}", 0, ""},
      {u"function f(a, a) {}", 16, "duplicate argument a (line 1) \n"},
      {u"(a, a) => 1", 0, "duplicate argument a (line 1) \n"},
      {u"function f(a, b = 1, a) {}", 0, "duplicate argument a (line 1) \n"},
      {u"function f() { let x; var x; }", 0, "duplicate variable x (line 1) \n"},
      {u"function f() { var x; var x; }", 0, ""},
      {u"function f() {\n{ var x;\nlet x; } }", 0, "duplicate variable x (line 2) \n"},
      {u"function f() { let x; { var x; } }", 0, "duplicate variable x (line 1) \n"},
      {u"function f(a) { let a; }", 0, "duplicate variable a (line 1) \n"},
      {u"function f(a) { var a; function a() {} }", 0, ""},
      {u"{ let x; function x() {} }", 0, "duplicate variable x (line 1) \n"},
      {u"try {} catch (e) { let e; }", 0, "duplicate variable e (line 1) \n"},
      {u"switch (x) { case 1: let a; case 2: let a; }", 0, "duplicate variable a (line 1) \n"},
      {u"import {a} from 'm'; import {a} from 'n';", 8, "duplicate variable a (line 1) \n"},
      {u"export {nothing}", 8, "unknown variable nothing (line 1) \n"},
      {u"export {x} from 'm'", 8, ""},
      {u"var x; export {x}", 8, ""},
      {u"({ get a(x) {} })", 0, "invalid getter arguments (line 1) \n"},
      {u"({ set a(...x) {} })", 0, "invalid setter arguments (line 1) \n"},
      {u"({ set a(x) {}, get a() {} })", 0, ""},
      {u"class A { static set a(x, y) {} }", 0, "invalid setter arguments (line 1) \n"},
      // A var meets the lexical names of every block it leaves.
      {u"function f() { { let x; { var x; } } }", 0, "duplicate variable x (line 1) \n"},
      {u"for (let x of []) { var x; }", 0, "duplicate variable x (line 1) \n"},
      {u"{ { var x; } let x; }", 0, "duplicate variable x (line 1) \n"},
      {u"try {} catch (e) { var e; }", 0, ""},
      {u"try {} catch ([e]) { var e; }", 0, "duplicate variable e (line 1) \n"},
      // Sloppy blocks may declare a plain function twice.
      {u"{ function a() {} function a() {} }", 0, ""},
      {u"{ function a() {} function a() {} }", 16, "duplicate variable a (line 1) \n"},
      {u"{ function a() {} function* a() {} }", 0, "duplicate variable a (line 1) \n"},
      {u"{ async function a() {} function a() {} }", 0, "duplicate variable a (line 1) \n"},
      // A function an if holds is declared in a block of its own.
      {u"let f; if (1) function f() {}", 0, ""},
      {u"function g() { let f; if (1) ; else function f() {} }", 0, ""},
      // A module's top-level functions are lexical.
      {u"var f; function f() {}", 8, "duplicate variable f (line 1) \n"},
      {u"function f() {} var f;", 8, "duplicate variable f (line 1) \n"},
      {u"function f() {} async function f() {}", 8, "duplicate variable f (line 1) \n"},
      {u"var f; function f() {} function f() {}", 0, ""},
  };
  for (const SCOPE_ERROR& c : cases) EXPECT_EQ(Analyze(c.text, c.flags), c.errors) << Narrow(c.text);
}

TEST_F(ScopeTest, MarkersNeverReachTheCode) {
  Analyze(u"function f() { { var x; } }");
  sxBlockNode* block = (sxBlockNode*)All(SX_TOKEN_BLOCK)[0];
  EXPECT_EQ(block->scope->firstDeclaration, nullptr);
  EXPECT_EQ(block->scope->declarationCount, 0);
  sxScope* body = ((sxBlockNode*)All(SX_TOKEN_BODY)[0])->scope;
  ASSERT_NE(body->firstDeclaration, nullptr);
  EXPECT_EQ(fxNodeKind(body->firstDeclaration), SX_TOKEN_VAR);
}

TEST_F(ScopeTest, ClosuresAndCapture) {
  ASSERT_EQ(Analyze(u"function o() { var a; function f() { function g() { return a; } } }"), "");
  std::vector<sxNode*> functions = All(SX_TOKEN_FUNCTION);
  ASSERT_EQ(functions.size(), 3u);
  sxNode* outer = ((sxBlockNode*)((sxFunctionNode*)functions[0])->body)->scope->firstDeclaration;
  ASSERT_EQ(fxNodeKind(outer), SX_TOKEN_VAR);
  EXPECT_TRUE(outer->flags & SX_DECLARATION_CAPTURED);
  // One closure entry in each function between the use and the declaration.
  EXPECT_EQ(ScopeOf(functions[1])->closureCount, 1);
  EXPECT_EQ(ScopeOf(functions[2])->closureCount, 1);
  sxNode* use = Uses("a")[0];
  sxNode* entry = DeclarationOf(use);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(fxNodeKind(entry), 0);
  EXPECT_EQ(entry->flags & (SX_DECLARATION_CAPTURED | SX_DECLARATION_OUTSIDE), SX_DECLARATION_CAPTURED | SX_DECLARATION_OUTSIDE);
  sxNode* middle = DeclarationOf(entry);
  EXPECT_EQ(fxNodeKind(middle), 0);
  EXPECT_EQ(DeclarationOf(middle), outer);
  EXPECT_EQ(ScopeOf(functions[2])->firstDeclaration, entry);

  // A local used in its own function is neither captured nor an entry.
  Analyze(u"function f() { let b; b; }");
  sxNode* b = DeclarationOf(Uses("b")[0]);
  EXPECT_EQ(fxNodeKind(b), SX_TOKEN_LET);
  EXPECT_FALSE(b->flags & SX_DECLARATION_CAPTURED);
  // Names of a program stay global.
  Analyze(u"var g; g;");
  EXPECT_EQ(DeclarationOf(Uses("g")[0]), nullptr);
}

TEST_F(ScopeTest, SloppyEvalLeavesNamesUnresolved) {
  ASSERT_EQ(Analyze(u"function o() { var a; function f() { var b; eval(''); b; a; } }"), "");
  EXPECT_EQ(All(SX_TOKEN_EVAL).size(), 1u);
  std::vector<sxNode*> functions = All(SX_TOKEN_FUNCTION);
  EXPECT_EQ(functions[1]->flags & SX_FUNCTION_EVAL_MARKS, SX_FUNCTION_EVAL_MARKS);
  // b is found in f's own body; a would cross f, whose eval may shadow it.
  EXPECT_NE(DeclarationOf(Uses("b")[0]), nullptr);
  EXPECT_EQ(DeclarationOf(Uses("a")[0]), nullptr);
  for (sxNode* function : functions) {
    sxScope* body = ((sxBlockNode*)((sxFunctionNode*)function)->body)->scope;
    for (sxNode* d = body->firstDeclaration; d; d = ((sxDeclareNode*)d)->nextDeclareNode)
      EXPECT_TRUE(d->flags & SX_DECLARATION_CAPTURED) << Name(d);
  }
  // In strict code eval does not stop the lookup.
  Analyze(u"'use strict'; function o() { var a; function f() { eval(''); a; } }");
  EXPECT_NE(DeclarationOf(Uses("a")[0]), nullptr);
}

TEST_F(ScopeTest, WithLeavesNamesToTheObject) {
  ASSERT_EQ(Analyze(u"function f() { var a; with (o) { a; } }"), "");
  EXPECT_EQ(DeclarationOf(Uses("a")[0]), nullptr);
  sxWithNode* with = (sxWithNode*)All(SX_TOKEN_WITH)[0];
  EXPECT_EQ(with->scope->closureCount, 1);
  ASSERT_NE(with->scope->firstDeclaration, nullptr);
  EXPECT_EQ(Name(with->scope->firstDeclaration), "a");
}

TEST_F(ScopeTest, ArgumentsAndMappedParameters) {
  Analyze(u"function f(a, b) { return arguments; }");
  sxParamsBindingNode* params = (sxParamsBindingNode*)All(SX_TOKEN_PARAMS_BINDING)[0];
  ASSERT_NE(params->declaration, nullptr);
  EXPECT_EQ(Name(params->declaration), "arguments");
  EXPECT_EQ(params->mapped, 1);
  for (sxNode* item = params->items->first; item; item = item->next) EXPECT_TRUE(item->flags & SX_DECLARATION_CAPTURED);
  EXPECT_EQ(DeclarationOf(Uses("arguments")[0]), params->declaration);

  Analyze(u"function f(a, b = 1) { return arguments; }");
  params = (sxParamsBindingNode*)All(SX_TOKEN_PARAMS_BINDING)[0];
  EXPECT_NE(params->declaration, nullptr);
  EXPECT_EQ(params->mapped, 0);
  EXPECT_FALSE(params->items->first->flags & SX_DECLARATION_CAPTURED);

  Analyze(u"'use strict'; function f(a) { return arguments; }");
  EXPECT_EQ(((sxParamsBindingNode*)All(SX_TOKEN_PARAMS_BINDING)[0])->mapped, 0);

  // A var of the body shares the function's binding that holds the object.
  Analyze(u"function f() { var arguments; return arguments; }");
  params = (sxParamsBindingNode*)All(SX_TOKEN_PARAMS_BINDING)[0];
  ASSERT_NE(params->declaration, nullptr);
  EXPECT_EQ(fxNodeKind(params->declaration), SX_TOKEN_ARG);
  EXPECT_EQ(DeclarationOf(Uses("arguments")[0]), params->declaration);

  Analyze(u"function f(arguments) { return arguments; }");
  EXPECT_EQ(((sxParamsBindingNode*)All(SX_TOKEN_PARAMS_BINDING)[0])->declaration, nullptr);
}

TEST_F(ScopeTest, NamesGivenToAnonymousValues) {
  Analyze(u"var f = function() {}; g = class {}; let h = () => 1; var k = function named() {};");
  std::vector<sxNode*> functions = All(SX_TOKEN_FUNCTION);
  ASSERT_EQ(functions.size(), 4u);  // the class constructor counts
  EXPECT_EQ(Name(functions[0]), "f");
  EXPECT_EQ(Name(All(SX_TOKEN_CLASS)[0]), "g");
  EXPECT_EQ(Name(functions[1]), "g");  // the constructor takes the class's name
  EXPECT_EQ(Name(functions[2]), "h");
  EXPECT_EQ(Name(functions[3]), "named");
}

TEST_F(ScopeTest, NamedFunctionExpressionSeesItself) {
  Analyze(u"function o() { var f = function g() { return g; }; }");
  sxNode* use = Uses("g")[0];
  sxNode* self = DeclarationOf(use);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(fxNodeKind(self), SX_TOKEN_ARG);
  EXPECT_EQ(fxNodeKind(((sxDeclareNode*)self)->initializer), SX_TOKEN_CURRENT);
  // A parameter of the same name hides it.
  Analyze(u"function o() { var f = function g(g) { return g; }; }");
  EXPECT_EQ(DeclarationOf(Uses("g")[0]), All(SX_TOKEN_ARG)[0]);
}

TEST_F(ScopeTest, NamedClassSeesItsNameAsACapturedConstant) {
  Analyze(u"function o() { class A extends A { m() { return A; } } }");
  std::vector<sxNode*> uses = Uses("A");
  ASSERT_EQ(uses.size(), 2u);
  sxNode* entry = DeclarationOf(uses[1]);
  ASSERT_NE(entry, nullptr);
  sxNode* inner = DeclarationOf(entry);
  EXPECT_EQ(fxNodeKind(inner), SX_TOKEN_CONST);
  EXPECT_TRUE(inner->flags & SX_DECLARATION_CAPTURED);
  // The heritage is inside the class scope: it finds the class's own
  // constant (uninitialised while the heritage runs), not the outer let.
  EXPECT_EQ(DeclarationOf(uses[0]), inner);
}

TEST_F(ScopeTest, ModulesImportsAndExports) {
  ASSERT_EQ(Analyze(u"import d, {a as b} from 'm'; import 'n'; let x; export {x as y}; b;", 8), "");
  sxModuleNode* module = (sxModuleNode*)parser.top;
  ASSERT_NE(module->firstEmptySpecifier, nullptr);
  EXPECT_EQ(((sxSpecifierNode*)module->firstEmptySpecifier)->nextSpecifier, nullptr);
  sxNode* b = DeclarationOf(Uses("b")[0]);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(fxNodeKind(b), SX_TOKEN_LET);
  EXPECT_NE(((sxDeclareNode*)b)->importSpecifier, nullptr);
  EXPECT_EQ(b->flags & 0xc0000u, 0xc0000u);
  sxNode* x = module->scope->firstDeclaration;
  while (x && Name(x) != "x") x = ((sxDeclareNode*)x)->nextDeclareNode;
  ASSERT_NE(x, nullptr);
  ASSERT_NE(((sxDeclareNode*)x)->firstExportSpecifier, nullptr);
  EXPECT_EQ(((sxSpecifierNode*)((sxDeclareNode*)x)->firstExportSpecifier)->declaration, x);
}

TEST_F(ScopeTest, VariableCounts) {
  Analyze(u"function f(a) { let b; { let c; let d; } for (let e of x) {} }");
  sxFunctionNode* function = (sxFunctionNode*)All(SX_TOKEN_FUNCTION)[0];
  // a and b, then c and d in the block: 4; the for-of loop needs 5 of its own
  // beside a, b and e.
  EXPECT_EQ(function->scopeCount, 8);
  Analyze(u"var a; let b; a = b;");
  EXPECT_EQ(((sxProgramNode*)parser.top)->scopeCount, 0);
}

TEST_F(ScopeTest, LargeScopesFindEveryName) {
  // Past a few declarations a scope is searched through its table: the
  // first declaration of a name is still the one found, duplicates too.
  std::u16string text = u"function f() {";
  for (int i = 0; i < 100; i++) text += u"var v" + std::u16string(1, char16_t('a' + i % 26)) + std::u16string(1, char16_t('a' + i / 26)) + u";";
  std::u16string uses = text + u"return vzc + vad; }";
  ASSERT_EQ(Analyze(uses), "");
  for (sxNode* use : All(SX_TOKEN_ACCESS)) {
    sxNode* declaration = DeclarationOf(use);
    ASSERT_NE(declaration, nullptr) << Name(use);
    EXPECT_EQ(Name(declaration), Name(use));
    EXPECT_EQ(fxNodeKind(declaration), SX_TOKEN_VAR);
  }
  EXPECT_EQ(Analyze(text + u"let vbc; }"), "duplicate variable vbc (line 1) \n");
  EXPECT_EQ(Analyze(text + u"{ let vbc; var vbc; } }"), "duplicate variable vbc (line 1) \n");
}

TEST_F(ScopeTest, PassesSkipATreeWithErrors) {
  EXPECT_NE(Analyze(u"function f(a, a) { 'use strict' } )"), "");
  EXPECT_EQ(Errors().find("duplicate"), std::string::npos);
}
