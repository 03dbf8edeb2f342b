// The parser's entry, statements, statement endings, the directive prologue
// and the module declarations. Every production leaves its node (or a
// counted run of nodes) on the node stack.
#include <cstring>

#include "SyntaxTree.h"

namespace {

// Turns the token stream into a syntax tree by recursive descent, with productions leaving their
// results on the node stack for a parent to collect by count. fxParserTree opens the text, fetches
// the first token and runs fxProgram or fxModule, whose statements come through StatementList from
// fxStatement, fxImport or fxExport. A production starts with its first token current and stops at
// the first one it does not own. Syntax errors are reported and often filled with an empty node,
// so that counts still match, while nesting past the limit jumps back to fxParserTree.
#define SX_REPORT(parser, ...) fxReportParserError(parser, 0, nullptr, SX_PARSER_SYNTAX_ERROR, __VA_ARGS__)

void Next(sxParser* parser) { fxGetNextToken(parser); }

// Wraps the count nodes a statement list left: none gives
// statement(undefined), one stays, more become statements(list).
void WrapStatements(sxParser* parser, int32_t count, int32_t line) {
  if (count == 0) {
    fxPushNodeStruct(parser, 0, SX_TOKEN_UNDEFINED, line);
    fxPushNodeStruct(parser, 1, SX_TOKEN_STATEMENT, line);
  } else if (count > 1) {
    // The list node swallows count entries and leaves one, so the parent can be built with a fixed
    // child count.
    fxPushNodeList(parser, count);
    fxPushNodeStruct(parser, 1, SX_TOKEN_STATEMENTS, line);
  }
}

// Reads statements until "}" or the end; at the top level a stray "}" is
// reported and skipped. Returns the count of nodes left.
int32_t StatementList(sxParser* parser, bool topLevel, bool module) {
  // The result is a difference of stack depths, not a count of statements: "a; ; b" leaves 2
  // because an empty statement in a list pushes nothing, while an exported declaration leaves 2 by
  // itself.
  int32_t start = parser->nodeCount;
  for (;;) {
    if (parser->token == SX_TOKEN_EOF) break;
    if (parser->token == SX_TOKEN_RIGHT_BRACE) {
      // The brace stays current, because the block that opened it matches it.
      if (!topLevel) break;
      SX_REPORT(parser, "invalid token %s", gxTokenNames[SX_TOKEN_RIGHT_BRACE]);
      Next(parser);
      continue;
    }
    // Offset and token together show whether the statement moved on; the check after it compares
    // both.
    int32_t offset = parser->offset;
    int16_t token = parser->token;
    if (module && parser->token == SX_TOKEN_EXPORT)
      fxExport(parser);
    else if (module && parser->token == SX_TOKEN_IMPORT && parser->lookahead != '(' && parser->lookahead != '.')
      fxImport(parser);
    else
      fxStatement(parser, 1);
    // A statement that consumed nothing would loop forever.
    if (parser->offset == offset && parser->token == token && parser->token != SX_TOKEN_EOF) Next(parser);
  }
  return parser->nodeCount - start;
}

// ")" closing a statement head: a "/" after it begins a regular expression.
void MatchHeadEnd(sxParser* parser) {
  if (parser->token != SX_TOKEN_RIGHT_PARENTHESIS) {
    SX_REPORT(parser, "missing %s", gxTokenNames[SX_TOKEN_RIGHT_PARENTHESIS]);
    return;
  }
  // The mark must be set before Next, since it is Next that reads what follows the ")": in "if (a)
  // /b/.test(c)" the slash opens an expression. It is cleared at once so that later parentheses
  // are not affected.
  parser->regexpAfterParen = 1;
  Next(parser);
  parser->regexpAfterParen = 0;
}

// A comma expression that must leave a node; an empty one fails the parse.
void RequiredExpression(sxParser* parser) {
  int32_t count = parser->nodeCount;
  fxCommaExpression(parser);
  if (parser->nodeCount == count) {
    SX_REPORT(parser, "missing expression");
    // The empty entry stands in for the expression, so the caller's node count holds after the
    // error.
    fxPushNULL(parser);
  }
}

// "(" expression ")" of if, while, do and with.
void Head(sxParser* parser, const char* invalid) {
  fxMatchToken(parser, SX_TOKEN_LEFT_PARENTHESIS);
  // With a null message the class test is skipped and RequiredExpression reports an empty head
  // itself. Either way exactly one node is left for the condition.
  if (invalid && !(fxTokenClass(parser) & SX_TOKEN_BEGIN_EXPRESSION)) {
    SX_REPORT(parser, "%s", invalid);
    fxPushNULL(parser);
  } else {
    RequiredExpression(parser);
  }
  MatchHeadEnd(parser);
}

// label(empty, loop) around the loop node on top.
void WrapLoop(sxParser* parser, int32_t line) {
  // The label's name has to lie under the loop: the stack goes from loop to loop, empty, and the
  // swap makes it empty, loop.
  fxPushNULL(parser);
  fxSwapNodes(parser);
  fxPushNodeStruct(parser, 2, SX_TOKEN_LABEL, line);
}

// Whether the word at offset at is exactly the given ASCII word.
bool WordAt(const sxParser* parser, int32_t at, const char* word) {
  for (; *word; word++, at++)
    if (at >= parser->length || parser->text[at] != sxUnit(*word)) return false;
  // The end of the text ends a word too. Otherwise the next unit decides: for "in", the text "in
  // x" matches, while "index" does not because "d" continues the word.
  if (at >= parser->length) return true;
  sxUnit c = parser->text[at];
  return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_' ||
           c == '\\' || c > 128);
}

// "let" begins a declaration when a name or pattern follows it, comments
// between them notwithstanding; "in" and "instanceof" name nothing, so
// "let" is then a variable. Where a single statement stands, a line break
// after "let" ends it as a variable unless "[" follows.
bool IsLetDeclaration(sxParser* parser, bool single = false) {
  // The word must be written without escapes to count as the keyword.
  if (parser->token != SX_TOKEN_IDENTIFIER || parser->symbol != SX_PARSER_ID_LET || parser->escaped) return false;
  bool lineBreak = false;
  int32_t at = fxSkipBlanksAndComments(parser, parser->lookaheadOffset, &lineBreak);
  // At the end of the text c is -1, which matches none of the tests below, so a final "let" is a
  // variable.
  int32_t c = at < parser->length ? int32_t(parser->text[at]) : -1;
  if (c == '[') return true;
  if (single && lineBreak) return false;
  if (c == '{') return true;
  // Only whole words are excluded here: "let in o" is an expression, while "let index" goes on to
  // the letter test and is a declaration.
  if (WordAt(parser, at, "in") || WordAt(parser, at, "instanceof")) return false;
  return c == '$' || c == '_' || c == '\\' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c > 128 && !fxIsHighSpace(c));
}

// The statement of a loop or with: a function declaration there is an
// error in sloppy code too (only an if statement may hold one).
void LoopBody(sxParser* parser) {
  if (parser->token == SX_TOKEN_FUNCTION) SX_REPORT(parser, "no block");
  // Passing 0 makes this a single statement, so even a lone ";" leaves a node for the loop to
  // hold.
  fxStatement(parser, 0);
}

// A clause of if: a function declaration there (sloppy code) reads as if
// a block held it, so it declares its name in that block only.
void IfClause(sxParser* parser) {
  int32_t line = parser->line;
  // Decided before fxStatement moves past the token. In strict code the value is false, and
  // StatementBody reports the function instead.
  bool function = parser->token == SX_TOKEN_FUNCTION && !(parser->flags & SX_PARSE_STRICT);
  if (function && parser->lookahead == '*') SX_REPORT(parser, "no block");
  fxStatement(parser, 0);
  // The wrapper goes on after the clause is read, so "if (a) function f() {}" gives
  // block(define(f, function)).
  if (function) fxPushNodeStruct(parser, 1, SX_TOKEN_BLOCK, line);
}

void IfStatement(sxParser* parser, int32_t line) {
  Next(parser);
  Head(parser, "invalid if");
  IfClause(parser);
  if (parser->token == SX_TOKEN_ELSE) {
    Next(parser);
    IfClause(parser);
  } else {
    // The third child is present with or without an else.
    fxPushNULL(parser);
  }
  fxPushNodeStruct(parser, 3, SX_TOKEN_IF, line);
}

void WhileStatement(sxParser* parser, int32_t line) {
  Next(parser);
  Head(parser, nullptr);
  LoopBody(parser);
  fxPushNodeStruct(parser, 2, SX_TOKEN_WHILE, line);
  WrapLoop(parser, line);
}

void DoStatement(sxParser* parser, int32_t line) {
  Next(parser);
  // The body is read before the condition, so the children of this node come in the reverse order
  // of a while node's.
  LoopBody(parser);
  fxMatchToken(parser, SX_TOKEN_WHILE);
  Head(parser, nullptr);
  fxPushNodeStruct(parser, 2, SX_TOKEN_DO, line);
  WrapLoop(parser, line);
  // The semicolon after the head may be missing even on the same line, as in "do a(); while (b)
  // c();".
  fxMaybeSemicolon(parser);
}

void WithStatement(sxParser* parser, int32_t line) {
  // The error does not stop the statement from being read, so the tokens after it are still parsed
  // in their places.
  if (parser->flags & SX_PARSE_STRICT) SX_REPORT(parser, "with (strict code)");
  Next(parser);
  Head(parser, nullptr);
  LoopBody(parser);
  fxPushNodeStruct(parser, 2, SX_TOKEN_WITH, line);
}

// The declaration before "in" or "of" must be one declaration without
// an initializer.
void CheckForDeclaration(sxParser* parser) {
  // Looks at what fxVariableStatement left. "var a = 1" has become a statement node and "let a, b"
  // a statements node, so neither matches a case and both are reported; a plain "let a" passes
  // because its symbol is set.
  int16_t kind = fxNodeKind(parser->top);
  switch (kind) {
    case SX_TOKEN_VAR:
    case SX_TOKEN_LET:
    case SX_TOKEN_CONST:
    case SX_TOKEN_OBJECT_BINDING:
    case SX_TOKEN_ARRAY_BINDING:
      if (((sxDeclareNode*)parser->top)->symbol || kind == SX_TOKEN_OBJECT_BINDING || kind == SX_TOKEN_ARRAY_BINDING)
        return;
      break;
  }
  fxReportParserError(parser, 0, nullptr, SX_PARSER_SHAPE_ERROR, "no reference %s", gxTokenNames[kind]);
}

void ForStatement(sxParser* parser, int32_t line) {
  Next(parser);
  bool await = false;
  if (parser->token == SX_TOKEN_AWAIT) {
    await = true;
    Next(parser);
  }
  fxMatchToken(parser, SX_TOKEN_LEFT_PARENTHESIS);
  // The old value is saved since this head may itself stand inside another construct that set the
  // mark.
  uint8_t noIn = parser->noIn;
  // While the mark is set, "in" ends the first part of the head instead of acting as an operator,
  // so "for (a in b)" stops after a.
  parser->noIn = 1;
  bool declaration = false, expression = false;
  if (parser->token == SX_TOKEN_SEMICOLON) {
    fxPushNULL(parser);
  } else if (parser->token == SX_TOKEN_VAR || parser->token == SX_TOKEN_CONST || parser->token == SX_TOKEN_LET ||
             IsLetDeclaration(parser)) {
    // A contextual "let" arrives as an identifier, so its kind has to be supplied by hand.
    int16_t kind = parser->token == SX_TOKEN_IDENTIFIER ? int16_t(SX_TOKEN_LET) : parser->token;
    // fxVariableStatement leaves the semicolon alone, which is what lets this head look for "in",
    // "of" or ";" after it.
    fxVariableStatement(parser, kind);
    declaration = true;
  } else {
    int32_t count = parser->nodeCount;
    fxCommaExpression(parser);
    if (parser->nodeCount == count)
      fxPushNULL(parser);
    else
      expression = true;
  }
  // The saved value is put back before the rest of the head is read, whatever reading the
  // declaration did to the mark.
  parser->noIn = noIn;
  // "of" is no keyword token, so it is known by its symbol, and an escaped spelling does not
  // count.
  bool of = parser->token == SX_TOKEN_IDENTIFIER && parser->symbol == SX_PARSER_ID_OF && !parser->escaped;
  if (parser->token == SX_TOKEN_IN || of) {
    // A plain expression before "in" or "of" must be something that can be assigned to, such as
    // "a.b"; a declaration has its own check.
    if (expression)
      fxCheckReference(parser, SX_TOKEN_ASSIGN);
    else if (declaration)
      CheckForDeclaration(parser);
    else
      SX_REPORT(parser, "missing expression");
    Next(parser);
    if (of) {
      // One assignment expression: a comma ends the head.
      int32_t count = parser->nodeCount;
      fxAssignmentExpression(parser);
      if (parser->nodeCount == count) {
        SX_REPORT(parser, "missing expression");
        fxPushNULL(parser);
      }
    } else {
      RequiredExpression(parser);
    }
    MatchHeadEnd(parser);
    LoopBody(parser);
    // Target, source and body are the three children.
    fxPushNodeStruct(parser, 3, of ? SX_TOKEN_FOR_OF : SX_TOKEN_FOR_IN, line);
    if (await) {
      // The flag goes on the for node, so this has to happen before WrapLoop puts a label on top
      // of it.
      if (of)
        parser->top->flags |= SX_MARK_OPTIONAL;
      else
        SX_REPORT(parser, "invalid await");
    }
  } else {
    // A declaration is already a complete node, while a bare expression still needs its statement
    // around it.
    if (expression) fxPushNodeStruct(parser, 1, SX_TOKEN_STATEMENT, line);
    fxMatchToken(parser, SX_TOKEN_SEMICOLON);
    if (parser->token != SX_TOKEN_SEMICOLON)
      RequiredExpression(parser);
    else
      fxPushNULL(parser);
    fxMatchToken(parser, SX_TOKEN_SEMICOLON);
    if (parser->token != SX_TOKEN_RIGHT_PARENTHESIS)
      RequiredExpression(parser);
    else
      fxPushNULL(parser);
    MatchHeadEnd(parser);
    LoopBody(parser);
    // Four children are present even in "for (;;) a();", where three empty entries lie under the
    // body.
    fxPushNodeStruct(parser, 4, SX_TOKEN_FOR, line);
    if (await) SX_REPORT(parser, "invalid await");
  }
  WrapLoop(parser, line);
}

void SwitchStatement(sxParser* parser, int32_t line) {
  Next(parser);
  fxMatchToken(parser, SX_TOKEN_LEFT_PARENTHESIS);
  if (!(fxTokenClass(parser) & SX_TOKEN_BEGIN_EXPRESSION)) {
    SX_REPORT(parser, "invalid switch");
    fxPushNULL(parser);
  } else {
    RequiredExpression(parser);
  }
  // A plain match is enough here, since "{" and not an expression follows this head.
  fxMatchToken(parser, SX_TOKEN_RIGHT_PARENTHESIS);
  fxMatchToken(parser, SX_TOKEN_LEFT_BRACE);
  int32_t clauses = 0;
  bool seenDefault = false;
  // Any other token ends the clauses and is left for the closing brace match to accept or report.
  while (parser->token == SX_TOKEN_CASE || parser->token == SX_TOKEN_DEFAULT) {
    int32_t caseLine = parser->line;
    if (parser->token == SX_TOKEN_CASE) {
      Next(parser);
      if (!(fxTokenClass(parser) & SX_TOKEN_BEGIN_EXPRESSION)) {
        SX_REPORT(parser, "invalid case");
        fxPushNULL(parser);
      } else {
        RequiredExpression(parser);
      }
    } else {
      Next(parser);
      if (seenDefault) SX_REPORT(parser, "invalid default");
      seenDefault = true;
      // An empty expression marks the default clause, which otherwise has the shape of a case.
      fxPushNULL(parser);
    }
    fxMatchToken(parser, SX_TOKEN_COLON);
    // Taken after the clause's expression is on the stack, so that the expression is not counted
    // among its statements.
    int32_t start = parser->nodeCount;
    while (fxTokenClass(parser) & SX_TOKEN_BEGIN_STATEMENT) {
      int32_t offset = parser->offset;
      int16_t token = parser->token;
      fxStatement(parser, 1);
      // The same guard as in StatementList: a statement that consumed nothing must not be tried
      // again on the same token.
      if (parser->offset == offset && parser->token == token) Next(parser);
    }
    int32_t count = parser->nodeCount - start;
    // An empty clause gets an empty entry, not the statement(undefined) that WrapStatements would
    // make. In "switch (x) { case 1: a(); b(); default: }" the first clause holds a statements
    // node and the second two empty entries, and clauses ends at 2.
    if (count == 0)
      fxPushNULL(parser);
    else if (count > 1)
      WrapStatements(parser, count, caseLine);
    fxPushNodeStruct(parser, 2, SX_TOKEN_CASE, caseLine);
    clauses++;
  }
  // The list is built even for zero clauses, so the switch node has two children.
  fxPushNodeList(parser, clauses);
  fxMatchToken(parser, SX_TOKEN_RIGHT_BRACE);
  fxPushNodeStruct(parser, 2, SX_TOKEN_SWITCH, line);
}

void TryStatement(sxParser* parser, int32_t line) {
  Next(parser);
  fxBlock(parser);
  if (parser->token == SX_TOKEN_CATCH) {
    int32_t catchLine = parser->line;
    Next(parser);
    if (parser->token == SX_TOKEN_LEFT_PARENTHESIS) {
      Next(parser);
      fxBinding(parser, SX_TOKEN_LET, 1);
      fxMatchToken(parser, SX_TOKEN_RIGHT_PARENTHESIS);
    } else {
      // "catch {" without a parameter still fills the parameter's place.
      fxPushNULL(parser);
    }
    // The body is a block of its own: closures in the parameter's defaults
    // never see its declarations.
    fxBlock(parser);
    fxPushNodeStruct(parser, 2, SX_TOKEN_CATCH, catchLine);
  } else {
    // A missing catch or finally leaves an empty entry, so the try node has three children in each
    // form.
    fxPushNULL(parser);
  }
  if (parser->token == SX_TOKEN_FINALLY) {
    Next(parser);
    fxBlock(parser);
  } else {
    fxPushNULL(parser);
  }
  fxPushNodeStruct(parser, 3, SX_TOKEN_TRY, line);
}

void BreakContinueStatement(sxParser* parser, int32_t line, int16_t kind) {
  Next(parser);
  // A label must stand on the same line: in "break" followed by a line break and "a", the name
  // begins the next statement.
  if (parser->token == SX_TOKEN_IDENTIFIER && !parser->lineBreak) {
    fxPushSymbol(parser, parser->symbol);
    Next(parser);
  } else {
    fxPushNULL(parser);
  }
  fxPushNodeStruct(parser, 1, kind, line);
  fxSemicolon(parser);
}

void ReturnStatement(sxParser* parser, int32_t line) {
  Next(parser);
  // Worked out before an expression is read, because lineBreak and the token class describe the
  // current token. A line break after "return" therefore ends it, and a name on the next line is a
  // separate statement.
  bool bare = parser->lineBreak || (fxTokenClass(parser) & SX_TOKEN_END_STATEMENT);
  if (!bare)
    RequiredExpression(parser);
  else
    fxPushNodeStruct(parser, 0, SX_TOKEN_UNDEFINED, line);
  fxPushNodeStruct(parser, 1, SX_TOKEN_RETURN, line);
  // The mark tells a bare return from one whose expression was written out.
  if (bare) parser->top->flags |= SX_MARK_BARE;
  fxSemicolon(parser);
}

void ThrowStatement(sxParser* parser, int32_t line) {
  Next(parser);
  // Unlike return, throw may not stand alone; after the report an undefined node takes the
  // expression's place.
  if (parser->lineBreak || (fxTokenClass(parser) & SX_TOKEN_END_STATEMENT)) {
    SX_REPORT(parser, "no expression");
    fxPushNodeStruct(parser, 0, SX_TOKEN_UNDEFINED, line);
  } else {
    RequiredExpression(parser);
  }
  fxPushNodeStruct(parser, 1, SX_TOKEN_THROW, line);
  fxSemicolon(parser);
}

// statement(=(let(name, empty), class)) for the class on top.
void LetClass(sxParser* parser, uint16_t name, int32_t line) {
  // The declaration is built above the value and then swapped beneath it, because the assignment
  // takes its target first: class, then class, let(name, empty), then let, class. The value need
  // not be a class, and ExportDefault passes functions and expressions too.
  fxPushSymbol(parser, name);
  fxPushNULL(parser);
  fxPushNodeStruct(parser, 2, SX_TOKEN_LET, line);
  fxSwapNodes(parser);
  fxPushNodeStruct(parser, 2, SX_TOKEN_ASSIGN, line);
  fxPushNodeStruct(parser, 1, SX_TOKEN_STATEMENT, line);
}

// define(name, function) for the function on top.
void DefineFunction(sxParser* parser, uint16_t name, int32_t line) {
  // The name is pushed last but must be the first child, hence the swap.
  fxPushSymbol(parser, name);
  fxSwapNodes(parser);
  fxPushNodeStruct(parser, 2, SX_TOKEN_DEFINE, line);
}

// A function or generator declaration after "function"; returns its name.
uint16_t FunctionDeclaration(sxParser* parser, int32_t line, uint32_t marks) {
  Next(parser);
  // The expression parser fills name through the pointer. If it stays 0, the function is left
  // without a define node and 0 goes back, which the callers treat as a missing identifier.
  uint16_t name = 0;
  if (parser->token == SX_TOKEN_MULTIPLY) {
    Next(parser);
    fxGeneratorExpression(parser, line, &name, marks);
  } else {
    fxFunctionExpression(parser, line, &name, marks);
  }
  if (name) DefineFunction(parser, name, line);
  return name;
}

// label(name, statement), labels in a row nesting. A labelled function
// stands only where a declaration could, in sloppy code, and never a
// generator.
void LabelledStatement(sxParser* parser, int32_t line, bool inList) {
  if (parser->escapedLiteral) SX_REPORT(parser, "invalid identifier");
  // A row of labels recurses here directly and not through fxStatement, so this level is counted
  // against the depth limit by itself.
  fxEnterParser(parser);
  fxPushSymbol(parser, parser->symbol);
  // Two tokens are passed, the label and its colon; the caller has already seen the ":" as
  // lookahead.
  Next(parser);
  Next(parser);
  if (parser->token == SX_TOKEN_IDENTIFIER && parser->lookahead == ':') {
    // inList is handed down unchanged, so "a: b: function f() {}" is judged by where the first
    // label stands.
    LabelledStatement(parser, parser->line, inList);
  } else {
    if (parser->token == SX_TOKEN_FUNCTION) {
      if (parser->flags & SX_PARSE_STRICT)
        SX_REPORT(parser, "labeled function (strict code)");
      else if (!inList || parser->lookahead == '*')
        SX_REPORT(parser, "labeled function");
    }
    // Read as a single statement, so "a: ;" gives label(a, statement(undefined)), and a let, const
    // or class after the label is reported.
    fxStatement(parser, 0);
  }
  fxPushNodeStruct(parser, 2, SX_TOKEN_LABEL, line);
  fxLeaveParser(parser);
}

void StatementBody(sxParser* parser, int inList) {
  int32_t line = parser->line;
  bool strict = (parser->flags & SX_PARSE_STRICT) != 0;
  int16_t token = parser->token;
  // A string may still be part of the directive prologue, so the mark survives it. For "async" the
  // decision waits until the identifier case has looked closer.
  if (token != SX_TOKEN_STRING && !(token == SX_TOKEN_IDENTIFIER && parser->symbol == SX_PARSER_ID_ASYNC))
    parser->directivePossible = 0;
  switch (token) {
    case SX_TOKEN_SEMICOLON:
    case SX_TOKEN_COMMA:
      Next(parser);
      // In a list an empty statement may leave nothing, but a loop, clause or label needs a node
      // for its body.
      if (!inList) {
        fxPushNodeStruct(parser, 0, SX_TOKEN_UNDEFINED, line);
        fxPushNodeStruct(parser, 1, SX_TOKEN_STATEMENT, line);
      }
      return;
    case SX_TOKEN_LEFT_BRACE:
      fxBlock(parser);
      return;
    case SX_TOKEN_VAR:
      fxVariableStatement(parser, SX_TOKEN_VAR);
      fxSemicolon(parser);
      return;
    case SX_TOKEN_LET:
    case SX_TOKEN_CONST:
      // Reported and then read as usual, so that the declaration does not cause further errors.
      if (!inList) SX_REPORT(parser, "no block");
      fxVariableStatement(parser, token);
      fxSemicolon(parser);
      return;
    case SX_TOKEN_FUNCTION: {
      if (strict && !inList) SX_REPORT(parser, "no block");
      if (!FunctionDeclaration(parser, line, 0)) SX_REPORT(parser, "missing identifier");
      return;
    }
    case SX_TOKEN_CLASS: {
      if (!inList) SX_REPORT(parser, "no block");
      uint16_t name = 0;
      fxClassExpression(parser, line, &name);
      if (name)
        LetClass(parser, name, line);
      else
        SX_REPORT(parser, "missing identifier");
      fxMaybeSemicolon(parser);
      return;
    }
    case SX_TOKEN_IF: IfStatement(parser, line); return;
    case SX_TOKEN_FOR: ForStatement(parser, line); return;
    case SX_TOKEN_WHILE: WhileStatement(parser, line); return;
    case SX_TOKEN_DO: DoStatement(parser, line); return;
    case SX_TOKEN_SWITCH: SwitchStatement(parser, line); return;
    case SX_TOKEN_TRY: TryStatement(parser, line); return;
    case SX_TOKEN_WITH: WithStatement(parser, line); return;
    case SX_TOKEN_RETURN: ReturnStatement(parser, line); return;
    case SX_TOKEN_THROW: ThrowStatement(parser, line); return;
    case SX_TOKEN_BREAK: BreakContinueStatement(parser, line, SX_TOKEN_BREAK); return;
    case SX_TOKEN_CONTINUE: BreakContinueStatement(parser, line, SX_TOKEN_CONTINUE); return;
    case SX_TOKEN_DEBUGGER:
      Next(parser);
      fxPushNodeStruct(parser, 0, SX_TOKEN_DEBUGGER, line);
      fxSemicolon(parser);
      return;
    case SX_TOKEN_IDENTIFIER:
      // The lookahead decides before anything is consumed, and it comes ahead of the "let" and
      // "async" tests, so those words are taken as labels when a colon follows.
      if (parser->lookahead == ':') {
        LabelledStatement(parser, line, inList != 0);
        return;
      }
      if (IsLetDeclaration(parser, !inList)) {
        if (!inList) SX_REPORT(parser, "no block");
        fxVariableStatement(parser, SX_TOKEN_LET);
        fxSemicolon(parser);
        return;
      }
      if (parser->symbol == SX_PARSER_ID_ASYNC && !parser->escaped) {
        // Cleared before Next, because from here on the statement cannot be a directive.
        parser->directivePossible = 0;
        Next(parser);
        // A line break after "async" makes it an ordinary name, and the function after it is then
        // not part of the same declaration.
        if (parser->token == SX_TOKEN_FUNCTION && !parser->lineBreak) {
          if (!inList) SX_REPORT(parser, "no block");
          if (!FunctionDeclaration(parser, line, SX_MARK_ASYNC)) SX_REPORT(parser, "missing identifier");
          return;
        }
        // "async" has already been consumed, so this mark tells the expression parser to take it
        // into account.
        parser->asyncPending = 1;
      }
      break;
    default:
      break;
  }
  // The pending mark is tested first because the current token may not begin an expression: in
  // "async;" it is the semicolon.
  if (parser->asyncPending || (fxTokenClass(parser) & SX_TOKEN_BEGIN_EXPRESSION)) {
    int32_t count = parser->nodeCount;
    fxCommaExpression(parser);
    // The statement node is added only when the expression left something for it to hold.
    if (parser->nodeCount != count) fxPushNodeStruct(parser, 1, SX_TOKEN_STATEMENT, line);
    fxSemicolon(parser);
    return;
  }
  SX_REPORT(parser, "invalid token %s", gxTokenNames[parser->token]);
  // Passing the offending token keeps callers that loop over statements moving forward.
  if (parser->token != SX_TOKEN_EOF) Next(parser);
}

// statement(=(var(name, empty), value)) for the value on top, line -1.
void SyntheticVar(sxParser* parser, uint16_t name) {
  // Built like LetClass, with the declaration swapped under the value, but as a var.
  fxPushSymbol(parser, name);
  fxPushNULL(parser);
  fxPushNodeStruct(parser, 2, SX_TOKEN_VAR, -1);
  fxSwapNodes(parser);
  fxPushNodeStruct(parser, 2, SX_TOKEN_ASSIGN, -1);
  fxPushNodeStruct(parser, 1, SX_TOKEN_STATEMENT, -1);
}

// member(object on top, name), line -1.
void SyntheticMember(sxParser* parser, uint16_t name) {
  fxPushSymbol(parser, name);
  fxPushNodeStruct(parser, 2, SX_TOKEN_MEMBER, -1);
}

void SyntheticAccess(sxParser* parser, uint16_t name) {
  fxPushSymbol(parser, name);
  fxPushNodeStruct(parser, 1, SX_TOKEN_ACCESS, -1);
}

// this.name as a property of an object literal being built.
void ThisProperty(sxParser* parser, uint16_t name) {
  // For id this gives property(id, member(this, id)), as if "id: this.id" had been written.
  fxPushSymbol(parser, name);
  fxPushNodeStruct(parser, 0, SX_TOKEN_THIS, -1);
  SyntheticMember(parser, name);
  fxPushNodeStruct(parser, 2, SX_TOKEN_PROPERTY, -1);
}

// The six statements that open an exports-object module.
void ExportsPrologue(sxParser* parser) {
  // An empty list makes the object literal, so this first statement reads "var exports = {}".
  fxPushNodeList(parser, 0);
  fxPushNodeStruct(parser, 1, SX_TOKEN_OBJECT, -1);
  SyntheticVar(parser, SX_PARSER_ID_EXPORTS);

  // The second statement builds an object with three properties, exports, id and uri, and binds it
  // to module. The first property reads the variable declared just above, so the order of the two
  // matters.
  fxPushSymbol(parser, SX_PARSER_ID_EXPORTS);
  SyntheticAccess(parser, SX_PARSER_ID_EXPORTS);
  fxPushNodeStruct(parser, 2, SX_TOKEN_PROPERTY, -1);
  ThisProperty(parser, SX_PARSER_ID_ID);
  ThisProperty(parser, SX_PARSER_ID_URI);
  fxPushNodeList(parser, 3);
  fxPushNodeStruct(parser, 1, SX_TOKEN_OBJECT, -1);
  SyntheticVar(parser, SX_PARSER_ID_MODULE);

  // Each pass adds one statement that copies a property of this into a var of the same name.
  for (uint16_t name : {SX_PARSER_ID_DIRNAME, SX_PARSER_ID_FILENAME}) {
    fxPushNodeStruct(parser, 0, SX_TOKEN_THIS, -1);
    SyntheticMember(parser, name);
    SyntheticVar(parser, name);
  }

  // The fifth statement sets the default variable from module.exports, and the export node below
  // is the sixth. fxModule adds this 6 as a fixed number, so a change in the statements here must
  // be matched there.
  SyntheticAccess(parser, SX_PARSER_ID_MODULE);
  SyntheticMember(parser, SX_PARSER_ID_EXPORTS);
  SyntheticVar(parser, SX_PARSER_ID_DEFAULT);

  fxPushSymbol(parser, SX_PARSER_ID_DEFAULT);
  fxPushNULL(parser);
  fxPushNodeStruct(parser, 2, SX_TOKEN_SPECIFIER, -1);
  fxPushNodeList(parser, 1);
  fxPushNULL(parser);
  fxPushNodeStruct(parser, 2, SX_TOKEN_EXPORT, -1);
}

// The module name after "from" (or after import alone).
void ModuleName(sxParser* parser) {
  // One node is left whether or not the string is there, so the import or export around it keeps
  // its two children.
  if (parser->token == SX_TOKEN_STRING) {
    fxPushStringNode(parser, parser->stringLength, parser->string, parser->line);
    Next(parser);
  } else {
    SX_REPORT(parser, "missing module");
    fxPushNULL(parser);
  }
}

bool IsWord(sxParser* parser, uint16_t id) {
  return parser->token == SX_TOKEN_IDENTIFIER && parser->symbol == id && !parser->escaped;
}

void From(sxParser* parser) {
  if (IsWord(parser, SX_PARSER_ID_FROM)) {
    Next(parser);
    ModuleName(parser);
  } else {
    SX_REPORT(parser, "missing from");
    fxPushNULL(parser);
  }
}

// A zero name or as leaves that side empty: "a as b" gives (a, b), "a" gives (a, empty), and
// "export *" gives two empty sides.
void Specifier(sxParser* parser, uint16_t name, uint16_t as, int32_t line) {
  fxPushSymbol(parser, name);
  fxPushSymbol(parser, as);
  fxPushNodeStruct(parser, 2, SX_TOKEN_SPECIFIER, line);
}

// export(list of one specifier, empty).
void ExportOne(sxParser* parser, uint16_t name, uint16_t as, int32_t line) {
  Specifier(parser, name, as, line);
  fxPushNodeList(parser, 1);
  fxPushNULL(parser);
  fxPushNodeStruct(parser, 2, SX_TOKEN_EXPORT, line);
}

// The declaration inside a declarator: statement(=(declaration, value)) or
// the declaration itself.
sxNode* DeclarationOf(sxNode* node) {
  if (fxNodeKind(node) == SX_TOKEN_STATEMENT) {
    // For "let a = 1" this goes through the statement and the assignment to let a; a plain "let a"
    // falls through and is returned itself.
    sxNode* assign = ((sxExpressionNode*)node)->expression;
    if (fxNodeKind(assign) == SX_TOKEN_ASSIGN) return ((sxAssignNode*)assign)->reference;
  }
  return node;
}

void ExportDeclarations(sxParser* parser, int32_t line) {
  fxVariableStatement(parser, parser->token);
  // Kept before any specifier is pushed, since those pushes move parser->top.
  sxNode* top = parser->top;
  sxNode* items = top;
  int32_t count = 1;
  if (fxNodeKind(top) == SX_TOKEN_STATEMENTS) {
    items = ((sxItemsNode*)top)->items->first;
    count = ((sxItemsNode*)top)->items->length;
  }
  int32_t exported = 0;
  // The count has to bound the walk: a lone declaration's next still leads to older entries on the
  // stack. "export let a = 1, b;" visits two items and pushes specifiers for a and b.
  for (int32_t i = 0; i < count && items; i++, items = items->next) {
    sxNode* declaration = DeclarationOf(items);
    int16_t kind = fxNodeKind(declaration);
    if (kind != SX_TOKEN_VAR && kind != SX_TOKEN_LET && kind != SX_TOKEN_CONST) continue;
    uint16_t name = fxSymbolOf(((sxDeclareNode*)declaration)->symbol);
    if (!name) continue;
    Specifier(parser, name, 0, line);
    exported++;
  }
  fxPushNodeList(parser, exported);
  fxPushNULL(parser);
  // The declaration stays on the stack below this export node, so the production leaves two nodes.
  fxPushNodeStruct(parser, 2, SX_TOKEN_EXPORT, line);
}

void ExportDefault(sxParser* parser, int32_t line) {
  if (parser->defaultExported) SX_REPORT(parser, "invalid default");
  parser->defaultExported = 1;
  Next(parser);
  uint16_t name = 0;
  if (parser->token == SX_TOKEN_CLASS) {
    fxClassExpression(parser, line, &name);
    // A class without a name is bound to the default symbol. "export default class A {}" declares
    // A and exports (A, default), while "export default class {}" declares default and exports
    // (default, empty).
    LetClass(parser, name ? name : SX_PARSER_ID_DEFAULT, line);
    if (name)
      ExportOne(parser, name, SX_PARSER_ID_DEFAULT, line);
    else
      ExportOne(parser, SX_PARSER_ID_DEFAULT, 0, line);
    // Class and function declarations end without a semicolon.
    fxMaybeSemicolon(parser);
    return;
  }
  uint32_t marks = 0;
  if (IsWord(parser, SX_PARSER_ID_ASYNC)) {
    Next(parser);
    if (parser->token == SX_TOKEN_FUNCTION && !parser->lineBreak)
      marks = SX_MARK_ASYNC;
    else
      parser->asyncPending = 1;
  }
  // With asyncPending set, "async" stood apart from this function by a line break, so the text is
  // handled as an expression below.
  if (parser->token == SX_TOKEN_FUNCTION && !parser->asyncPending) {
    Next(parser);
    if (parser->token == SX_TOKEN_MULTIPLY) {
      Next(parser);
      fxGeneratorExpression(parser, line, &name, marks);
    } else {
      fxFunctionExpression(parser, line, &name, marks);
    }
    if (name) {
      DefineFunction(parser, name, line);
      ExportOne(parser, name, SX_PARSER_ID_DEFAULT, line);
      fxMaybeSemicolon(parser);
      return;
    }
    // An unnamed function has no name to define, so it is bound by let like an unnamed class.
    LetClass(parser, SX_PARSER_ID_DEFAULT, line);
    ExportOne(parser, SX_PARSER_ID_DEFAULT, 0, line);
    fxMaybeSemicolon(parser);
    return;
  }
  fxAssignmentExpression(parser);
  // The value is bound to the default symbol first, so that the export refers to a binding as in
  // the other forms.
  LetClass(parser, SX_PARSER_ID_DEFAULT, line);
  ExportOne(parser, SX_PARSER_ID_DEFAULT, 0, line);
  // One assignment expression is exported: a "," after it ends nothing.
  if (parser->token == SX_TOKEN_COMMA) SX_REPORT(parser, "missing ;");
  fxSemicolon(parser);
}

}  // namespace

void fxEnterParser(sxParser* parser) {
  // Depth SX_PARSER_MAX_DEPTH itself is still allowed; the next level does not return. Calls that
  // do return must be paired with fxLeaveParser.
  if (++parser->depth <= SX_PARSER_MAX_DEPTH) return;
  SX_REPORT(parser, "too deep");
  // Set before the jump, because fxParserTree reads it to tell this failure from the ones it
  // passes on.
  parser->tooDeep = 1;
  fxJump(parser->machine);
}

void fxParserTree(sxParser* parser, const sxUnit* text, int32_t length, uint32_t flags) {
  fxOpenParserText(parser, text, length);
  parser->flags = flags;
  if ((flags & SX_PARSE_EVAL) && (flags & SX_MARK_METHOD)) parser->flags |= SX_PARSE_HOME;
  // The stack starts empty for each text, so the tree is the one node on top when reading ends.
  parser->top = nullptr;
  parser->nodeCount = 0;
  parser->depth = 0;
  parser->tooDeep = 0;
  sxMachine* the = parser->machine;
  sxJump jump;
  fxPushJump(the, &jump);
  // Reading starts inside the guarded part, since even the first token can fail and jump.
  if (_setjmp(jump.buffer) == 0) {
    fxGetNextToken(parser);
    if (flags & SX_PARSE_MODULE)
      fxModule(parser);
    else
      fxProgram(parser);
    // The jump record lives in this stack frame, so it must be unlinked before returning.
    the->firstJump = jump.previous;
    return;
  }
  fxLandJump(the, &jump);
  // Too deep ends the parse with its syntax error; other failures go on up.
  if (!parser->tooDeep) fxJump(the);
  // The nodes left by the abandoned productions are dropped, and a null top tells the caller that
  // there is no tree. The error code was already stored by the report.
  parser->top = nullptr;
  parser->nodeCount = 0;
  parser->depth = 0;
}

void fxProgram(sxParser* parser) {
  int32_t line = parser->line;
  parser->directivePossible = 1;
  // The list is read before the wrapping starts, as an argument of it, so the nodes to wrap are
  // already on the stack.
  WrapStatements(parser, StatementList(parser, true, false), line);
  // Eval code of a field initializer has no arguments to read.
  if ((parser->flags & SX_PARSE_FIELD) && (parser->flags & SX_PARSE_ARGUMENTS)) SX_REPORT(parser, "invalid arguments");
  fxPushNodeStruct(parser, 1, SX_TOKEN_PROGRAM, line);
  // Read after the statements, so strictness that was turned on while reading them is included.
  parser->top->flags = parser->flags & SX_PARSE_STRICT;
}

void fxModule(sxParser* parser) {
  int32_t line = parser->line;
  int32_t count = 0;
  // The two comment marks choose the form: programComment gives plain statements, moduleComment
  // adds the exports prologue, and neither gives strict code with import and export.
  // programComment wins if both are set.
  if (parser->programComment) {
    count = StatementList(parser, true, false);
  } else if (parser->moduleComment) {
    ExportsPrologue(parser);
    count = 6 + StatementList(parser, true, false);
  } else {
    // Turned on before the statements are read, so their strict checks apply from the first one.
    parser->flags |= SX_PARSE_STRICT;
    count = StatementList(parser, true, true);
  }
  WrapStatements(parser, count, line);
  fxPushNodeStruct(parser, 1, SX_TOKEN_MODULE, line);
  parser->top->flags = parser->flags & SX_PARSE_STRICT;
}

void fxStatements(sxParser* parser) {
  int32_t line = parser->line;
  WrapStatements(parser, StatementList(parser, false, false), line);
}

// A nonzero inList means a place where declarations may stand. Zero means a single statement, as
// under a loop, an if or a label.
void fxStatement(sxParser* parser, int inList) {
  fxEnterParser(parser);
  StatementBody(parser, inList);
  fxLeaveParser(parser);
}

void fxBlock(sxParser* parser) {
  int32_t line = parser->line;
  // No directive prologue can start inside a block, so a string there is an ordinary expression.
  parser->directivePossible = 0;
  fxMatchToken(parser, SX_TOKEN_LEFT_BRACE);
  fxStatements(parser);
  fxMatchToken(parser, SX_TOKEN_RIGHT_BRACE);
  fxPushNodeStruct(parser, 1, SX_TOKEN_BLOCK, line);
}

void fxVariableStatement(sxParser* parser, int16_t kind) {
  int32_t line = parser->line;
  // Passes the keyword, or the identifier when "let" came as one; kind is trusted over the token.
  Next(parser);
  parser->directivePossible = 0;
  int32_t count = 0;
  while (fxTokenClass(parser) & SX_TOKEN_BEGIN_BINDING) {
    int32_t declaratorLine = parser->line;
    fxBinding(parser, kind, 0);
    if (parser->token == SX_TOKEN_ASSIGN) {
      // The no-in mark stays: in a for head the initializer stops before "in".
      Next(parser);
      fxAssignmentExpression(parser);
      // The binding and the value are the two entries on top, so "let a = 1" becomes
      // statement(=(let a, 1)), the shape that DeclarationOf takes apart.
      fxPushNodeStruct(parser, 2, SX_TOKEN_ASSIGN, declaratorLine);
      fxPushNodeStruct(parser, 1, SX_TOKEN_STATEMENT, declaratorLine);
      parser->top->flags |= SX_MARK_DECLARATOR;
    }
    count++;
    if (parser->token != SX_TOKEN_COMMA) break;
    Next(parser);
    parser->noIn = 0;
  }
  if (count == 0) {
    SX_REPORT(parser, "missing identifier");
    // An empty declaration of the same kind is made up, so the caller still finds one node.
    fxPushNULL(parser);
    fxPushNULL(parser);
    fxPushNodeStruct(parser, 2, kind, line);
  } else if (count > 1) {
    fxPushNodeList(parser, count);
    fxPushNodeStruct(parser, 1, SX_TOKEN_STATEMENTS, line);
  }
}

void fxImport(sxParser* parser) {
  int32_t line = parser->line;
  parser->directivePossible = 0;
  Next(parser);
  int32_t count = 0;
  // Every name an import binds follows the strict rules of module code.
  if (parser->token == SX_TOKEN_IDENTIFIER) {
    fxCheckStrictSymbol(parser, parser->symbol);
    // "import d from" takes the other module's default under the name d.
    Specifier(parser, SX_PARSER_ID_DEFAULT, parser->symbol, parser->line);
    Next(parser);
    count++;
    if (parser->token == SX_TOKEN_COMMA) Next(parser);
  }
  if (parser->token == SX_TOKEN_MULTIPLY) {
    int32_t starLine = parser->line;
    Next(parser);
    if (IsWord(parser, SX_PARSER_ID_AS))
      Next(parser);
    else
      SX_REPORT(parser, "missing as");
    uint16_t name = 0;
    if (parser->token == SX_TOKEN_IDENTIFIER) {
      name = parser->symbol;
      fxCheckStrictSymbol(parser, name);
      Next(parser);
    } else {
      SX_REPORT(parser, "missing identifier");
    }
    // An empty first side stands for the whole module: "* as n" gives (empty, n).
    Specifier(parser, 0, name, starLine);
    count++;
  } else if (parser->token == SX_TOKEN_LEFT_BRACE) {
    count += fxSpecifiers(parser, true, nullptr);
  }
  // For "import d, {a as b} from" the list holds (default, d) and (a, b), and count is 2.
  fxPushNodeList(parser, count);
  if (count)
    From(parser);
  else
    ModuleName(parser);
  fxPushNodeStruct(parser, 2, SX_TOKEN_IMPORT, line);
  fxSemicolon(parser);
}

void fxExport(sxParser* parser) {
  int32_t line = parser->line;
  parser->directivePossible = 0;
  Next(parser);
  uint16_t name = 0;
  switch (parser->token) {
    case SX_TOKEN_DEFAULT:
      ExportDefault(parser, line);
      return;
    case SX_TOKEN_CLASS:
      fxClassExpression(parser, line, &name);
      if (!name) SX_REPORT(parser, "missing identifier");
      LetClass(parser, name, line);
      ExportOne(parser, name, 0, line);
      // A declaration ends without a semicolon.
      fxMaybeSemicolon(parser);
      return;
    case SX_TOKEN_FUNCTION:
      if (!FunctionDeclaration(parser, line, 0)) {
        SX_REPORT(parser, "missing identifier");
        break;
      }
      // Read from the define node while it is still on top; ExportOne pushes over it.
      name = fxSymbolOf(((sxDefineNode*)parser->top)->symbol);
      ExportOne(parser, name, 0, line);
      fxMaybeSemicolon(parser);
      return;
    case SX_TOKEN_VAR:
    case SX_TOKEN_LET:
    case SX_TOKEN_CONST:
      ExportDeclarations(parser, line);
      break;
    case SX_TOKEN_LEFT_BRACE: {
      bool keywordLocal = false;
      // keywordLocal can be judged only once it is known whether "from" follows: "export {default}
      // from" is accepted, while the same list without "from" is an error.
      int32_t count = fxSpecifiers(parser, false, &keywordLocal);
      fxPushNodeList(parser, count);
      if (IsWord(parser, SX_PARSER_ID_FROM)) {
        Next(parser);
        ModuleName(parser);
      } else {
        // Without from, each name is a binding of this module.
        if (keywordLocal) SX_REPORT(parser, "invalid export");
        // An empty second child means that the names are exported from this module itself.
        fxPushNULL(parser);
      }
      fxPushNodeStruct(parser, 2, SX_TOKEN_EXPORT, line);
      break;
    }
    case SX_TOKEN_MULTIPLY:
      Next(parser);
      Specifier(parser, 0, 0, line);
      fxPushNodeList(parser, 1);
      From(parser);
      fxPushNodeStruct(parser, 2, SX_TOKEN_EXPORT, line);
      break;
    default:
      if (IsWord(parser, SX_PARSER_ID_ASYNC)) {
        Next(parser);
        // The tests run in this order on purpose: FunctionDeclaration consumes tokens, so it may
        // run only when a function follows on the same line.
        if (parser->token == SX_TOKEN_FUNCTION && !parser->lineBreak &&
            FunctionDeclaration(parser, line, SX_MARK_ASYNC)) {
          name = fxSymbolOf(((sxDefineNode*)parser->top)->symbol);
          ExportOne(parser, name, 0, line);
          fxMaybeSemicolon(parser);
          return;
        }
        SX_REPORT(parser, "missing identifier");
        break;
      }
      SX_REPORT(parser, "invalid export %s", gxTokenNames[parser->token]);
      if (parser->token != SX_TOKEN_EOF) Next(parser);
      return;
  }
  // Cases that leave the switch by break need a statement ending here; class and function
  // declarations have returned already.
  fxSemicolon(parser);
}

int32_t fxSpecifiers(sxParser* parser, bool import, bool* keywordLocal) {
  fxMatchToken(parser, SX_TOKEN_LEFT_BRACE);
  int32_t count = 0;
  // A name taken from another module may be any identifier name (default,
  // if...); a name bound here must be an identifier.
  while (fxTokenClass(parser) & SX_TOKEN_IDENTIFIER_NAME) {
    int32_t line = parser->line;
    // The name is saved before looking for "as", so "{as as x}" works: the first word is the name
    // and the second is the separator.
    uint16_t name = parser->symbol;
    bool keyword = parser->token != SX_TOKEN_IDENTIFIER;
    Next(parser);
    uint16_t as = 0;
    if (IsWord(parser, SX_PARSER_ID_AS)) {
      Next(parser);
      // The name after "as" becomes a local binding in an import and must be an identifier, while
      // an export may use a word such as "default".
      if (parser->token == SX_TOKEN_IDENTIFIER || (!import && (fxTokenClass(parser) & SX_TOKEN_IDENTIFIER_NAME))) {
        as = parser->symbol;
        Next(parser);
      } else {
        SX_REPORT(parser, "missing identifier");
      }
    } else if (keyword && import) {
      // "import {default}" has no usable local name, so a keyword there needs an "as".
      SX_REPORT(parser, "missing as");
    }
    if (keyword && !import && keywordLocal) *keywordLocal = true;
    // The check applies to the name that gets bound, which is the one after "as" when there is
    // one.
    if (import) fxCheckStrictSymbol(parser, as ? as : name);
    Specifier(parser, name, as, line);
    count++;
    if (parser->token != SX_TOKEN_COMMA) break;
    // After a comma the loop test runs again, so "{a, }" ends normally at the brace.
    Next(parser);
  }
  fxMatchToken(parser, SX_TOKEN_RIGHT_BRACE);
  // The specifiers stay on the stack uncollected; the caller makes the list, which lets fxImport
  // add a default name to the same one.
  return count;
}

void fxMatchToken(sxParser* parser, int16_t token) {
  // On a mismatch nothing is consumed, so parsing resumes at the unexpected token as if the
  // missing one had been there.
  if (parser->token == token)
    Next(parser);
  else
    SX_REPORT(parser, "missing %s", gxTokenNames[token]);
}

void fxSemicolon(sxParser* parser) {
  // A statement may end without ";" when a line break comes before the current token or that token
  // can end a statement. "a b" on one line is reported, and the same words on two lines are not.
  if (!parser->lineBreak && !(fxTokenClass(parser) & SX_TOKEN_END_STATEMENT)) {
    SX_REPORT(parser, "missing ;");
    return;
  }
  // A semicolon is consumed even when it stands on the next line, so it does not become an empty
  // statement.
  if (parser->token == SX_TOKEN_SEMICOLON) Next(parser);
}

void fxMaybeSemicolon(sxParser* parser) {
  // Used where no semicolon is needed, so its absence is not reported.
  if (parser->token == SX_TOKEN_SEMICOLON) Next(parser);
}
