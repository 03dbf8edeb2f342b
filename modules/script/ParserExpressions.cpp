// The parser's expressions, from comma lists down to literals: operator
// levels, call and member chains, object and array literals, groups,
// templates, await and yield, and the reference check of assignments.
#include <cmath>

#include "SyntaxTree.h"

namespace {

// A report does not end the parse here: the code after it goes on and still pushes a node, or a
// null, so that the fold made by its caller finds the operands it counts on.
#define SX_REPORT(parser, ...) fxReportParserError(parser, 0, nullptr, SX_PARSER_SYNTAX_ERROR, __VA_ARGS__)

void Next(sxParser* parser) { fxGetNextToken(parser); }

// With async pending, the word async is already consumed and the current token is the one after
// it. That token may begin nothing, as the comma in "async, a", so the mark alone answers yes.
bool Begins(sxParser* parser) {
  return parser->asyncPending || (fxTokenClass(parser) & SX_TOKEN_BEGIN_EXPRESSION);
}

// One binary level grouping to the left: operands from the next level,
// operators while the test holds.
template <class OPERAND, class TEST>
void LeftLevel(sxParser* parser, OPERAND operand, TEST test) {
  // The line is taken before the first operand, so each node of a chain carries the line where the
  // chain starts, not the line of its operator.
  int32_t line = parser->line;
  operand(parser);
  // For a - b - c the stack holds a, b and folds to (a - b), then takes c and folds to ((a - b) -
  // c). Each fold replaces two nodes with one, so the level leaves a single node.
  while (test(parser->token)) {
    // The operator is kept here because Next overwrites parser->token, and the fold happens only
    // after the right operand has been read.
    int16_t kind = parser->token;
    Next(parser);
    operand(parser);
    fxPushNodeStruct(parser, 2, kind, line);
  }
}

void ExponentiationExpression(sxParser* parser) {
  int32_t line = parser->line;
  fxPrefixExpression(parser);
  if (parser->token == SX_TOKEN_EXPONENT) {
    Next(parser);
    // Calling itself for the right operand makes this level group to the right: 2 ** 3 ** 2
    // becomes 2 ** (3 ** 2), which is 512. A loop like that of LeftLevel would give (2 ** 3) ** 2,
    // which is 64.
    ExponentiationExpression(parser);
    fxPushNodeStruct(parser, 2, SX_TOKEN_EXPONENT, line);
  }
}

void MultiplicativeExpression(sxParser* parser) {
  LeftLevel(parser, ExponentiationExpression, [](int16_t t) { return (gxTokenFlags[t] & SX_TOKEN_MULTIPLICATIVE_EXPRESSION) != 0; });
}
// Precedence comes from each level asking the next tighter one for its operands. In 1 + 2 * 3 the
// multiplicative level has folded 2 * 3 into one node before the addition is pushed.
void AdditiveExpression(sxParser* parser) {
  LeftLevel(parser, MultiplicativeExpression, [](int16_t t) { return (gxTokenFlags[t] & SX_TOKEN_ADDITIVE_EXPRESSION) != 0; });
}
void ShiftExpression(sxParser* parser) {
  LeftLevel(parser, AdditiveExpression, [](int16_t t) { return (gxTokenFlags[t] & SX_TOKEN_SHIFT_EXPRESSION) != 0; });
}

// "of" is no keyword but an identifier with a known symbol, so it is told by that symbol. Spelled
// with an escape it stays an ordinary name.
bool IsOf(sxParser* parser) {
  return parser->token == SX_TOKEN_IDENTIFIER && parser->symbol == SX_PARSER_ID_OF && !parser->escaped;
}

// This level does not go through LeftLevel: the check for "of" needs the symbol and the escape
// mark from the parser, while LeftLevel's test sees only a token.
void RelationalExpression(sxParser* parser) {
  int32_t line = parser->line;
  ShiftExpression(parser);
  // With the no-in mark set, the level stops in front of "in" or "of" without consuming it. In
  // "for (x in o)" the loop header can then read x alone and find the keyword as the current
  // token.
  if (parser->noIn) {
    if (parser->token == SX_TOKEN_IN || IsOf(parser)) return;
    parser->noIn = 0;
  }
  while (fxTokenClass(parser) & SX_TOKEN_RELATIONAL_EXPRESSION) {
    int16_t kind = parser->token;
    Next(parser);
    ShiftExpression(parser);
    fxPushNodeStruct(parser, 2, kind, line);
  }
}

void EqualExpression(sxParser* parser) {
  LeftLevel(parser, RelationalExpression, [](int16_t t) { return (gxTokenFlags[t] & SX_TOKEN_EQUAL_EXPRESSION) != 0; });
}
void BitAndExpression(sxParser* parser) {
  LeftLevel(parser, EqualExpression, [](int16_t t) { return t == SX_TOKEN_BIT_AND; });
}
void BitXorExpression(sxParser* parser) {
  LeftLevel(parser, BitAndExpression, [](int16_t t) { return t == SX_TOKEN_BIT_XOR; });
}
void BitOrExpression(sxParser* parser) {
  LeftLevel(parser, BitXorExpression, [](int16_t t) { return t == SX_TOKEN_BIT_OR; });
}
void AndExpression(sxParser* parser) {
  LeftLevel(parser, BitOrExpression, [](int16_t t) { return t == SX_TOKEN_AND; });
}
void OrExpression(sxParser* parser) {
  LeftLevel(parser, AndExpression, [](int16_t t) { return t == SX_TOKEN_OR; });
}
void CoalescingExpression(sxParser* parser) {
  LeftLevel(parser, OrExpression, [](int16_t t) { return t == SX_TOKEN_COALESCE; });
}

// A comma expression that must leave a node (keys, substitutions, brackets).
void RequiredExpression(sxParser* parser) {
  // fxCommaExpression pushes nothing when the current token begins no expression, so the node
  // count is compared instead of looking at the top node, which would be an older operand. For
  // "a[]" the null takes the place of the key and MemberAt still has two nodes to fold.
  int32_t count = parser->nodeCount;
  fxCommaExpression(parser);
  if (parser->nodeCount == count) {
    SX_REPORT(parser, "missing expression");
    fxPushNULL(parser);
  }
}

// Folds no operands, so nothing is taken from the stack and the kind by itself says which value is
// meant.
void PushValue(sxParser* parser, int16_t kind, int32_t line) { fxPushNodeStruct(parser, 0, kind, line); }

void PushAccess(sxParser* parser, uint16_t name, int32_t line) {
  fxPushSymbol(parser, name);
  fxPushNodeStruct(parser, 1, SX_TOKEN_ACCESS, line);
}

// params_binding(list(arg(name, empty))) for an arrow with one parameter.
void SingleParameter(sxParser* parser, uint16_t name, int32_t line) {
  fxPushSymbol(parser, name);
  fxPushNULL(parser);
  fxPushNodeStruct(parser, 2, SX_TOKEN_ARG, line);
  fxPushNodeList(parser, 1);
  fxPushNodeStruct(parser, 1, SX_TOKEN_PARAMS_BINDING, line);
}

// The expressions (or arguments) node on top re-read as arrow parameters;
// on failure "no parameters" and an empty list.
// yields and awaits are the counts from before the parameters were read:
// an arrow's parameters hold no yield or await expression.
void ArrowParameters(sxParser* parser, int32_t line, int32_t yields, int32_t awaits) {
  // A yield read among the parameters has raised the count, as in "(a = yield) => a". Comparing
  // counts finds it however deeply the expression is nested, with no walk through the tree.
  if (parser->yieldCount != yields) SX_REPORT(parser, "invalid yield");
  if (parser->awaitCount != awaits) SX_REPORT(parser, "invalid await");
  // The node is popped first because its converted form takes its place. Whether the conversion
  // works or not, exactly one parameters node is on top when this returns, ready for the arrow's
  // body.
  sxNode* node = fxPopNode(parser);
  sxNode* params = fxParametersBindingFromExpressions(parser, node);
  if (!params) {
    SX_REPORT(parser, "no parameters");
    fxPushNodeList(parser, 0);
    fxPushNodeStruct(parser, 1, SX_TOKEN_PARAMS_BINDING, line);
    return;
  }
  fxPushNode(parser, params);
  fxCheckStrictBinding(parser, params);
}

// Accepts only the plain decimal spelling of an array index, from "0" to "4294967294". A key such
// as "12" then becomes the same index key as the number 12. The output is written only on success.
bool IsIndexText(const sxUnit* text, int32_t length, uint32_t* index) {
  // The largest index has ten digits, so longer text cannot be one. The limit also keeps the sum
  // below far inside 64 bits.
  if (length < 1 || length > 10) return false;
  // "0" is an index but "01" is not: the property named "01" differs from the one named "1".
  if (length > 1 && text[0] == '0') return false;
  uint64_t value = 0;
  for (int32_t i = 0; i < length; i++) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  // 4294967295 is the highest value of a 32-bit array length, so the last valid index is one less.
  if (value >= 4294967295u) return false;
  *index = uint32_t(value);
  return true;
}

// A name node after "." or "?.": member(object, name); false when none.
bool MemberName(sxParser* parser, int32_t line, uint32_t flags) {
  if (parser->token == SX_TOKEN_PRIVATE_FIELD) {
    // member_at(object, the private name's key), the key read from the
    // binding the class that declares the name makes.
    fxUsePrivateName(parser, parser->symbol, line);
    fxPushPrivateKey(parser, parser->symbol, line);
    Next(parser);
    fxPushNodeStruct(parser, 2, SX_TOKEN_MEMBER_AT, line);
    // The flags are added after the fold, because only then is the new member node on top. The
    // private mark is what lets fxCheckReference refuse to delete such a member.
    parser->top->flags |= flags | SX_MARK_PRIVATE;
    return true;
  }
  // A false return has consumed and pushed nothing, so the object is still on top and the caller
  // decides what to report.
  if (!(fxTokenClass(parser) & SX_TOKEN_IDENTIFIER_NAME)) return false;
  fxPushSymbol(parser, parser->symbol);
  Next(parser);
  fxPushNodeStruct(parser, 2, SX_TOKEN_MEMBER, line);
  parser->top->flags |= flags;
  return true;
}

void MemberAt(sxParser* parser, int32_t line, uint32_t flags) {
  Next(parser);
  // Inside the brackets "in" is an operator again, even in a loop header: "for (a[x in y] of z)".
  // The mark is put back after the key so that the outer expression still stops at its own "in" or
  // "of".
  uint8_t noIn = parser->noIn;
  parser->noIn = 0;
  RequiredExpression(parser);
  parser->noIn = noIn;
  fxMatchToken(parser, SX_TOKEN_RIGHT_BRACKET);
  fxPushNodeStruct(parser, 2, SX_TOKEN_MEMBER_AT, line);
  parser->top->flags |= flags;
}

// Expects the tag, or a null for an untagged template, on top of the stack. It becomes the first
// of the two operands of the template node, and the list of parts becomes the second.
void TaggedTemplate(sxParser* parser, int32_t line) {
  if (parser->token == SX_TOKEN_TEMPLATE_HEAD) {
    fxTemplateExpression(parser);
    return;
  }
  // A template without substitutions is a single part. Both its strings belong to the current
  // token, so they are pushed before Next moves on.
  fxPushStringNode(parser, parser->stringLength, parser->string, line);
  fxPushStringNode(parser, parser->rawLength, parser->rawString, line);
  fxPushNodeStruct(parser, 2, SX_TOKEN_TEMPLATE_MIDDLE, line);
  fxPushNodeList(parser, 1);
  Next(parser);
  fxPushNodeStruct(parser, 2, SX_TOKEN_TEMPLATE, line);
}

// Reads one primary expression and leaves its node on top for the postfix, call and operator
// levels. A token that begins no expression still yields an undefined node, so those levels never
// fold a node that is not theirs.
void LiteralBody(sxParser* parser) {
  // The word async was consumed earlier, so parser->token must not be looked at as the start of a
  // literal. fxAsyncExpression clears the mark and decides what the word meant.
  if (parser->asyncPending) {
    fxAsyncExpression(parser, parser->line);
    return;
  }
  int32_t line = parser->line;
  uint16_t name = 0;
  switch (parser->token) {
    case SX_TOKEN_AWAIT:
      fxAwaitExpression(parser);
      return;
    case SX_TOKEN_CLASS:
      fxClassExpression(parser, line, &name);
      return;
    case SX_TOKEN_FUNCTION:
      Next(parser);
      if (parser->token == SX_TOKEN_MULTIPLY) {
        Next(parser);
        fxGeneratorExpression(parser, line, &name, SX_MARK_EXPRESSION);
      } else {
        fxFunctionExpression(parser, line, &name, SX_MARK_EXPRESSION);
      }
      return;
    case SX_TOKEN_TRUE:
    case SX_TOKEN_FALSE:
    case SX_TOKEN_NULL:
      PushValue(parser, parser->token, line);
      Next(parser);
      return;
    case SX_TOKEN_THIS:
      PushValue(parser, SX_TOKEN_THIS, line);
      parser->top->flags |= parser->flags & SX_PARSE_DERIVED;
      Next(parser);
      return;
    case SX_TOKEN_INTEGER:
      fxPushIntegerNode(parser, parser->integer, line);
      Next(parser);
      return;
    case SX_TOKEN_NUMBER:
      fxPushNumberNode(parser, line, parser->number);
      Next(parser);
      return;
    case SX_TOKEN_STRING:
      fxPushStringNode(parser, parser->stringLength, parser->string, line);
      Next(parser);
      return;
    case SX_TOKEN_REGEXP: {
      uint8_t escaped = parser->escaped;
      parser->escaped = 0;
      // Operand order matters here: the modifiers go first and the pattern second, both taken from
      // the one token before Next replaces it.
      fxPushStringNode(parser, parser->modifierLength, parser->modifier, line);
      fxPushStringNode(parser, parser->stringLength, parser->string, line);
      parser->escaped = escaped;
      fxPushNodeStruct(parser, 2, SX_TOKEN_REGEXP, line);
      Next(parser);
      return;
    }
    case SX_TOKEN_LEFT_BRACE:
      fxObjectExpression(parser);
      return;
    case SX_TOKEN_LEFT_BRACKET:
      fxArrayExpression(parser);
      return;
    case SX_TOKEN_LEFT_PARENTHESIS:
      fxGroupExpression(parser);
      return;
    case SX_TOKEN_NEW:
      fxNewExpression(parser);
      return;
    case SX_TOKEN_SUPER:
      // Recorded in the flags of the code being parsed whichever form of super follows, and even
      // when the form turns out to be invalid.
      parser->flags |= SX_PARSE_SUPER;
      Next(parser);
      // "super(...)" is a call only where the derived flag is set. Elsewhere the parenthesis falls
      // through to the test below, which accepts just a dot or a bracket, and is reported there.
      if (parser->token == SX_TOKEN_LEFT_PARENTHESIS && (parser->flags & SX_PARSE_DERIVED)) {
        fxParameters(parser);
        fxPushNodeStruct(parser, 1, SX_TOKEN_SUPER, line);
        return;
      }
      if (!((parser->token == SX_TOKEN_DOT || parser->token == SX_TOKEN_LEFT_BRACKET) &&
            (parser->flags & SX_PARSE_HOME)))
        fxReportParserError(parser, 0, nullptr, SX_PARSER_EARLY_ERROR, "invalid super");
      // super.x is built as a member of a this node that carries the super mark. The dot or
      // bracket is left as the current token, so the loop in fxCallExpression or fxNewExpression
      // adds the member in the usual way.
      PushValue(parser, SX_TOKEN_THIS, line);
      parser->top->flags |= SX_MARK_SUPER | (parser->flags & SX_PARSE_DERIVED);
      return;
    case SX_TOKEN_TEMPLATE:
    case SX_TOKEN_TEMPLATE_HEAD:
      // The null stands where a tag would be, since TaggedTemplate folds two operands in either
      // case.
      fxPushNULL(parser);
      TaggedTemplate(parser, line);
      return;
    case SX_TOKEN_HOST:
      Next(parser);
      // The host node has three operands. Only the last, the name string, is read from the text;
      // the first two are null.
      fxPushNULL(parser);
      fxPushNULL(parser);
      if (parser->token == SX_TOKEN_STRING) {
        fxPushStringNode(parser, parser->stringLength, parser->string, line);
        Next(parser);
      } else {
        SX_REPORT(parser, "invalid host object");
        fxPushNULL(parser);
      }
      fxPushNodeStruct(parser, 3, SX_TOKEN_HOST, line);
      return;
    case SX_TOKEN_PRIVATE_FIELD: {
      uint16_t name = parser->symbol;
      Next(parser);
      // A private name stands alone only as the left side of "#x in o". The key is pushed here,
      // and RelationalExpression later folds it with the object.
      if (parser->token != SX_TOKEN_IN)
        SX_REPORT(parser, "private field out of context");
      else
        fxUsePrivateName(parser, name, line);
      fxPushPrivateKey(parser, name, line);
      return;
    }
    case SX_TOKEN_IDENTIFIER:
      // The name undefined gives a value node instead of a variable access, which is why
      // fxCheckReference has a case of its own for that kind.
      if (parser->symbol == SX_PARSER_ID_UNDEFINED) {
        PushValue(parser, SX_TOKEN_UNDEFINED, line);
        Next(parser);
        return;
      }
      if (parser->symbol == SX_PARSER_ID_ASYNC && !parser->escaped) {
        Next(parser);
        parser->asyncPending = 1;
        fxAsyncExpression(parser, line);
        return;
      }
      break;
    default:
      if (!(fxTokenClass(parser) & SX_TOKEN_IDENTIFIER_NAME)) {
        SX_REPORT(parser, "missing expression");
        // Skipping the bad token keeps callers that loop from meeting it again. The end of the
        // text is not skipped, since the loops above test for it.
        if (parser->token != SX_TOKEN_EOF) Next(parser);
        PushValue(parser, SX_TOKEN_UNDEFINED, line);
        return;
      }
      break;
  }
  // An identifier, or a keyword read as one; a keyword names no parameter.
  if (parser->escapedLiteral) SX_REPORT(parser, "invalid identifier");
  // The symbol and the token are saved before Next, because whether this is a parameter or a
  // variable shows only from the token that follows.
  name = parser->symbol;
  int16_t word = parser->token;
  Next(parser);
  // A line break between the name and "=>" keeps the two apart, as the language allows none there.
  // The name is then a plain access.
  if (parser->token == SX_TOKEN_ARROW && !parser->lineBreak) {
    if (word != SX_TOKEN_IDENTIFIER) SX_REPORT(parser, "invalid identifier");
    fxCheckStrictSymbol(parser, name);
    SingleParameter(parser, name, line);
    // An arrow has no this of its own, so the base and derived marks of the surrounding code are
    // passed along to it.
    fxArrowExpression(parser, parser->flags & (SX_MARK_BASE | SX_MARK_DERIVED));
    return;
  }
  PushAccess(parser, name, line);
  // Any read of the name arguments is noted in the flags. The object shorthand "{arguments}"
  // pushes its access without coming through here and sets the same flag itself.
  if (name == SX_PARSER_ID_ARGUMENTS) parser->flags |= SX_PARSE_ARGUMENTS;
}

bool IsArrow(const sxNode* node) {
  return fxNodeKind(node) == SX_TOKEN_FUNCTION && (node->flags & SX_PARSE_ARROW);
}

}  // namespace

// Pushes no node for no expression, the bare node for one, and an expressions node around a list
// for two or more. Callers that need exactly one node have to compare node counts.
void fxCommaExpression(sxParser* parser) {
  int32_t line = parser->line;
  // The mark is read and cleared at once, so that a string nested deeper, such as an argument,
  // cannot pass for a directive. It is set again below only when this whole expression proves to
  // be one.
  uint8_t directive = parser->directivePossible;
  parser->directivePossible = 0;
  int32_t count = 0;
  while (Begins(parser)) {
    fxAssignmentExpression(parser);
    count++;
    if (parser->token != SX_TOKEN_COMMA) break;
    Next(parser);
    if (!Begins(parser)) break;
  }
  if (count > 1) {
    fxPushNodeList(parser, count);
    fxPushNodeStruct(parser, 1, SX_TOKEN_EXPRESSIONS, line);
    return;
  }
  if (!directive || count != 1) return;
  sxNode* node = parser->top;
  // Only a bare string qualifies. In parentheses it would be an expressions node, and a spelling
  // with an escape, such as "use\x20strict", is no directive even though the value is equal.
  if (fxNodeKind(node) != SX_TOKEN_STRING || (node->flags & SX_NODE_ESCAPED)) return;
  // The string must be the whole statement: what follows is a token that ends one, or stands on a
  // new line.
  if (!(fxTokenClass(parser) & SX_TOKEN_END_STATEMENT) && !parser->lineBreak) return;
  // Any directive, known or not, lets the next statement be one too, so "use strict" still counts
  // after some other string.
  parser->directivePossible = 1;
  sxStringNode* string = (sxStringNode*)node;
  static const sxUnit kUseStrict[] = u"use strict";
  // The length is checked as well as the text, since a counted string can hold U+0000 and go on
  // after it.
  if (string->length != 10 || fxstrcmp(string->value, kUseStrict) != 0) return;
  // The language forbids this directive in a function whose parameters are more than plain names.
  // A report takes the place of switching to strict mode, but the node is dropped either way.
  if (parser->flags & SX_PARSE_NOT_SIMPLE)
    SX_REPORT(parser, "invalid directive");
  else
    parser->flags |= SX_PARSE_STRICT;
  // The directive has done its work through the flags, so nothing is left on the stack for this
  // statement.
  fxPopNode(parser);
}

void fxAssignmentExpression(sxParser* parser) {
  // Each enter is paired with a leave on every way out, the early return for yield included. A new
  // return has to keep that pairing.
  fxEnterParser(parser);
  // With async pending, a yield token is what comes after async and does not start this
  // expression.
  if (parser->token == SX_TOKEN_YIELD && !parser->asyncPending) {
    fxYieldExpression(parser);
    fxLeaveParser(parser);
    return;
  }
  int32_t line = parser->line;
  fxConditionalExpression(parser);
  if (fxTokenClass(parser) & SX_TOKEN_ASSIGN_EXPRESSION) {
    int16_t kind = parser->token;
    fxCheckReference(parser, kind);
    // Read only after fxCheckReference, which may replace the top node: parentheses are taken off
    // and an array or object literal becomes a pattern.
    sxNode* target = parser->top;
    Next(parser);
    // The right side is a whole assignment expression, so a = b = 1 groups as a = (b = 1).
    fxAssignmentExpression(parser);
    // module.exports = v also sets the exported default.
    if (kind == SX_TOKEN_ASSIGN && parser->moduleComment && fxNodeKind(target) == SX_TOKEN_MEMBER) {
      sxMemberNode* member = (sxMemberNode*)target;
      if (fxSymbolOf(member->symbol) == SX_PARSER_ID_EXPORTS && fxNodeKind(member->reference) == SX_TOKEN_ACCESS &&
          fxSymbolOf(((sxAccessNode*)member->reference)->symbol) == SX_PARSER_ID_MODULE) {
        // The stack holds target, value. Pushing the access and swapping gives target, default,
        // value; the inner fold makes that target, (default = value), and the fold below yields
        // module.exports = (default = value). The value is thus evaluated once.
        PushAccess(parser, SX_PARSER_ID_DEFAULT, line);
        fxSwapNodes(parser);
        fxPushNodeStruct(parser, 2, SX_TOKEN_ASSIGN, line);
      }
    }
    fxPushNodeStruct(parser, 2, kind, line);
  }
  fxLeaveParser(parser);
}

void fxConditionalExpression(sxParser* parser) {
  int32_t line = parser->line;
  // The condition's operands clear the no-in mark; the else branch takes it
  // as the whole expression had it.
  uint8_t noIn = parser->noIn;
  CoalescingExpression(parser);
  if (parser->token != SX_TOKEN_QUESTION_MARK) return;
  Next(parser);
  // Between "?" and ":" the language allows "in" even in a loop header, since the colon closes
  // that part off.
  parser->noIn = 0;
  fxAssignmentExpression(parser);
  parser->noIn = noIn;
  fxMatchToken(parser, SX_TOKEN_COLON);
  // Taking an assignment expression here makes chains nest to the right: a ? b : c ? d : e is a ?
  // b : (c ? d : e).
  fxAssignmentExpression(parser);
  fxPushNodeStruct(parser, 3, SX_TOKEN_QUESTION_MARK, line);
}

void fxPrefixExpression(sxParser* parser) {
  fxEnterParser(parser);
  int16_t token = parser->token;
  if (parser->asyncPending || !(fxTokenClass(parser) & SX_TOKEN_PREFIX_EXPRESSION)) {
    fxPostfixExpression(parser);
    fxLeaveParser(parser);
    return;
  }
  int32_t line = parser->line;
  Next(parser);
  // Prefix operators stack up by recursion, the innermost folding first: !-x gives not(minus(x)).
  fxPrefixExpression(parser);
  int16_t kind = token;
  // The signs share their tokens with the binary operators. A kind of their own keeps a
  // one-operand node from looking like an addition or subtraction, which has two.
  if (token == SX_TOKEN_ADD) kind = SX_TOKEN_PLUS;
  else if (token == SX_TOKEN_SUBTRACT) kind = SX_TOKEN_MINUS;
  if (token == SX_TOKEN_DELETE || token == SX_TOKEN_INCREMENT || token == SX_TOKEN_DECREMENT)
    fxCheckReference(parser, token);
  fxPushNodeStruct(parser, 1, kind, line);
  // Prefix and postfix forms make nodes of the same kind, and this mark is what tells ++x from
  // x++.
  if (token == SX_TOKEN_INCREMENT || token == SX_TOKEN_DECREMENT) parser->top->flags = SX_MARK_NO_VALUE;
  fxLeaveParser(parser);
}

void fxPostfixExpression(sxParser* parser) {
  int32_t line = parser->line;
  fxCallExpression(parser);
  // After a line break the operator belongs to the next statement: "a", new line, "++b" is a and
  // then ++b.
  if ((fxTokenClass(parser) & SX_TOKEN_POSTFIX_EXPRESSION) && !parser->lineBreak) {
    int16_t kind = parser->token;
    fxCheckReference(parser, kind);
    Next(parser);
    fxPushNodeStruct(parser, 1, kind, line);
  }
}

void fxCallExpression(sxParser* parser) {
  int32_t line = parser->line;
  fxLiteralExpression(parser);
  // An arrow ends the expression, so a parenthesis after its body does not call it. In "(() =>
  // 1)()" the top node is the expressions node of the group, not the arrow, and the call goes
  // through.
  if (IsArrow(parser->top)) return;
  bool optional = false;
  // Each link folds the node on top with its name, key, arguments or template, so a.b(c)[d] grows
  // from the left and the finished chain is always the top node.
  for (;;) {
    int16_t token = parser->token;
    if (token == SX_TOKEN_DOT) {
      Next(parser);
      // super has no private members.
      if (parser->token == SX_TOKEN_PRIVATE_FIELD && fxNodeKind(parser->top) == SX_TOKEN_THIS &&
          (parser->top->flags & SX_MARK_SUPER))
        fxReportParserError(parser, 0, nullptr, SX_PARSER_EARLY_ERROR, "invalid super");
      if (!MemberName(parser, line, 0)) SX_REPORT(parser, "missing property");
    } else if (token == SX_TOKEN_CHAIN) {
      // Stays set for the rest of the chain, because the ban on templates covers later links too,
      // as in a?.b.c`x`.
      optional = true;
      Next(parser);
      if (parser->token == SX_TOKEN_LEFT_BRACKET) {
        MemberAt(parser, line, SX_MARK_OPTIONAL);
      } else if (parser->token == SX_TOKEN_LEFT_PARENTHESIS) {
        fxParameters(parser);
        fxPushNodeStruct(parser, 2, SX_TOKEN_CALL, line);
        parser->top->flags |= SX_MARK_OPTIONAL;
      } else if (!MemberName(parser, line, SX_MARK_OPTIONAL)) {
        SX_REPORT(parser, "missing property");
        break;
      }
    } else if (token == SX_TOKEN_LEFT_BRACKET) {
      MemberAt(parser, line, 0);
    } else if (token == SX_TOKEN_LEFT_PARENTHESIS) {
      fxParameters(parser);
      fxPushNodeStruct(parser, 2, SX_TOKEN_CALL, line);
    } else if (token == SX_TOKEN_TEMPLATE || token == SX_TOKEN_TEMPLATE_HEAD) {
      // No template tags an optional chain, not even after a line break.
      if (optional) SX_REPORT(parser, "invalid token %s", gxTokenNames[token]);
      TaggedTemplate(parser, line);
    } else {
      break;
    }
  }
  // Marks the outermost link. In a?.b.c it falls on the member c, and in (a?.b).c the group's own
  // chain already ended at b, so the two spellings give different trees.
  parser->top->flags |= SX_MARK_CHAIN_END;
}

void fxNewExpression(sxParser* parser) {
  int32_t line = parser->line;
  parser->directivePossible = 0;
  Next(parser);
  if (parser->token == SX_TOKEN_DOT) {
    Next(parser);
    if (parser->token == SX_TOKEN_IDENTIFIER && parser->symbol == SX_PARSER_ID_TARGET) {
      Next(parser);
      // new.target has a meaning only inside a function or where the flags grant it. The node is
      // pushed even after a report, so the caller gets its operand.
      if (!(parser->flags & (SX_PARSE_FUNCTION | SX_PARSE_GENERATOR | SX_PARSE_TARGET)))
        SX_REPORT(parser, "invalid new.target");
    } else {
      SX_REPORT(parser, "missing target");
    }
    PushValue(parser, SX_TOKEN_TARGET, line);
    return;
  }
  // The callee is read as a literal with its members and not as a call expression, which would
  // take the parentheses for itself. new a.b(c) thus constructs a.b with c. In "new new A()()" the
  // inner new takes the first pair and the outer one the second.
  fxLiteralExpression(parser);
  for (;;) {
    if (parser->token == SX_TOKEN_DOT) {
      Next(parser);
      if (!MemberName(parser, line, 0)) SX_REPORT(parser, "missing property");
    } else if (parser->token == SX_TOKEN_LEFT_BRACKET) {
      MemberAt(parser, line, 0);
    } else if (parser->token == SX_TOKEN_TEMPLATE || parser->token == SX_TOKEN_TEMPLATE_HEAD) {
      TaggedTemplate(parser, line);
    } else {
      break;
    }
  }
  if (parser->token == SX_TOKEN_LEFT_PARENTHESIS) {
    fxParameters(parser);
  } else {
    // "new A" without parentheses gets an empty arguments node, so the fold below has its two
    // operands in both cases.
    fxPushNodeList(parser, 0);
    fxPushNodeStruct(parser, 1, SX_TOKEN_PARAMS, line);
  }
  fxPushNodeStruct(parser, 2, SX_TOKEN_NEW, line);
}

void fxLiteralExpression(sxParser* parser) {
  fxEnterParser(parser);
  LiteralBody(parser);
  fxLeaveParser(parser);
}

void fxAsyncExpression(sxParser* parser, int32_t line) {
  // Cleared before anything else is read; otherwise Begins and LiteralBody would take a nested
  // expression for the continuation of this async.
  parser->asyncPending = 0;
  // "async => ..." is a plain arrow whose parameter is named async.
  if (parser->token == SX_TOKEN_ARROW && !parser->lineBreak) {
    SingleParameter(parser, SX_PARSER_ID_ASYNC, line);
    fxArrowExpression(parser, parser->flags & (SX_MARK_BASE | SX_MARK_DERIVED));
    return;
  }
  // A line break after async makes it a plain name, and control drops to the access at the end.
  if (!parser->lineBreak) {
    uint16_t name = 0;
    if (parser->token == SX_TOKEN_FUNCTION) {
      Next(parser);
      if (parser->token == SX_TOKEN_MULTIPLY) {
        Next(parser);
        fxGeneratorExpression(parser, line, &name, SX_MARK_EXPRESSION | SX_MARK_ASYNC);
      } else {
        fxFunctionExpression(parser, line, &name, SX_MARK_EXPRESSION | SX_MARK_ASYNC);
      }
      return;
    }
    if (parser->token == SX_TOKEN_IDENTIFIER) {
      name = parser->symbol;
      Next(parser);
      if (parser->token == SX_TOKEN_ARROW && !parser->lineBreak) {
        fxCheckStrictSymbol(parser, name);
        SingleParameter(parser, name, line);
        fxArrowExpression(parser, SX_MARK_ASYNC | (parser->flags & (SX_MARK_BASE | SX_MARK_DERIVED)));
        return;
      }
      // A name on the same line after async fits only an arrow. The access pushed after the report
      // keeps the one-node result.
      SX_REPORT(parser, "missing %s", gxTokenNames[SX_TOKEN_ARROW]);
      PushAccess(parser, name, line);
      return;
    }
    if (parser->token == SX_TOKEN_LEFT_PARENTHESIS) {
      // What "async (" starts is not known until the closing parenthesis. The list is read as call
      // arguments, and an arrow after it turns them into parameters. The counts are taken first so
      // that ArrowParameters can compare them.
      int32_t yields = parser->yieldCount, awaits = parser->awaitCount;
      fxParameters(parser);
      if (parser->token == SX_TOKEN_ARROW && !parser->lineBreak) {
        ArrowParameters(parser, line, yields, awaits);
        fxArrowExpression(parser, SX_MARK_ASYNC | (parser->flags & (SX_MARK_BASE | SX_MARK_DERIVED)));
        return;
      }
      // This is a call of a function named async. Its arguments are already on the stack, so the
      // callee is pushed after them and swapped below, the order the call node takes.
      PushAccess(parser, SX_PARSER_ID_ASYNC, line);
      fxSwapNodes(parser);
      fxPushNodeStruct(parser, 2, SX_TOKEN_CALL, line);
      return;
    }
  }
  PushAccess(parser, SX_PARSER_ID_ASYNC, line);
}

void fxObjectExpression(sxParser* parser) {
  int32_t line = parser->line;
  uint8_t noIn = parser->noIn;
  parser->noIn = 0;
  parser->directivePossible = 0;
  Next(parser);
  int32_t count = 0;
  bool spread = false;
  while (parser->token != SX_TOKEN_RIGHT_BRACE && parser->token != SX_TOKEN_EOF) {
    int32_t memberLine = parser->line;
    uint16_t id = 0;
    int16_t kind = SX_TOKEN_PROPERTY;
    uint32_t flags = 0;
    // Must be noted before fxPropertyName, which consumes the token. It is needed only if the key
    // turns out to be a shorthand.
    bool variableName = parser->token == SX_TOKEN_IDENTIFIER && !parser->escapedLiteral;
    fxPropertyName(parser, 0, &id, &kind, &flags);
    if (kind == SX_TOKEN_SPREAD) {
      // For a spread fxPropertyName pushes no key, so the expression is the only operand. In the
      // other branches a key lies beneath the value.
      fxAssignmentExpression(parser);
      fxPushNodeStruct(parser, 1, SX_TOKEN_SPREAD, memberLine);
      spread = true;
    } else {
      uint32_t marks = 0;
      uint32_t async = flags & SX_MARK_ASYNC;
      if (flags & (SX_MARK_GETTER | SX_MARK_SETTER)) {
        if (parser->token != SX_TOKEN_LEFT_PARENTHESIS) SX_REPORT(parser, "missing (");
        fxFunctionExpression(parser, memberLine, nullptr, SX_MARK_CONCISE);
        marks = SX_MARK_CONCISE | (flags & (SX_MARK_GETTER | SX_MARK_SETTER));
      } else if (flags & SX_PARSE_GENERATOR) {
        if (parser->token != SX_TOKEN_LEFT_PARENTHESIS) SX_REPORT(parser, "missing (");
        fxGeneratorExpression(parser, memberLine, nullptr, SX_MARK_METHOD | async);
        marks = SX_MARK_CONCISE;
      } else if (parser->token == SX_TOKEN_LEFT_PARENTHESIS || async) {
        fxFunctionExpression(parser, memberLine, nullptr, SX_MARK_METHOD | async);
        marks = SX_MARK_CONCISE;
      } else if (parser->token == SX_TOKEN_COLON) {
        Next(parser);
        fxAssignmentExpression(parser);
      } else if (id && kind == SX_TOKEN_PROPERTY) {
        // A shorthand names a variable: a reserved word cannot.
        if (!variableName) SX_REPORT(parser, "invalid identifier");
        marks = SX_MARK_CONCISE;
        if (parser->token == SX_TOKEN_ASSIGN) {
          Next(parser);
          // "{a = 1}" pairs the name with a default in a binding node, the form destructuring
          // uses, as in "({a = 1} = o)".
          fxPushSymbol(parser, id);
          fxAssignmentExpression(parser);
          fxPushNodeStruct(parser, 2, SX_TOKEN_BINDING, memberLine);
        } else {
          PushAccess(parser, id, memberLine);
          if (id == SX_PARSER_ID_ARGUMENTS) parser->flags |= SX_PARSE_ARGUMENTS;
        }
      } else {
        SX_REPORT(parser, "missing property");
        PushValue(parser, SX_TOKEN_UNDEFINED, memberLine);
      }
      fxPushNodeStruct(parser, 2, kind, memberLine);
      parser->top->flags |= marks;
    }
    count++;
    if (parser->token != SX_TOKEN_COMMA) break;
    Next(parser);
  }
  // Matching the brace also reads the token after it. The mark has to be set around that call so a
  // slash there is read as division, as in "({} / 2)", and not as the start of a regular
  // expression.
  parser->divisionAfterBrace = 1;
  fxMatchToken(parser, SX_TOKEN_RIGHT_BRACE);
  parser->divisionAfterBrace = 0;
  fxPushNodeList(parser, count);
  fxPushNodeStruct(parser, 1, SX_TOKEN_OBJECT, line);
  if (spread) parser->top->flags |= SX_MARK_SPREAD;
  parser->noIn = noIn;
}

void fxArrayExpression(sxParser* parser) {
  int32_t line = parser->line;
  uint8_t noIn = parser->noIn;
  parser->noIn = 0;
  Next(parser);
  int32_t count = 0;
  bool spread = false;
  while (parser->token != SX_TOKEN_RIGHT_BRACKET && parser->token != SX_TOKEN_EOF) {
    // Only a comma with no element before it gets here, since an element takes its own comma
    // below. [1,,2] gives 1, a hole and 2, while [1,] gives one element and no hole.
    if (parser->token == SX_TOKEN_COMMA) {
      PushValue(parser, SX_TOKEN_ELISION, parser->line);
      count++;
      Next(parser);
      continue;
    }
    if (parser->token == SX_TOKEN_SPREAD) {
      int32_t spreadLine = parser->line;
      Next(parser);
      fxAssignmentExpression(parser);
      fxPushNodeStruct(parser, 1, SX_TOKEN_SPREAD, spreadLine);
      spread = true;
    } else if (Begins(parser)) {
      fxAssignmentExpression(parser);
    } else {
      break;
    }
    count++;
    if (parser->token == SX_TOKEN_COMMA) {
      // A trailing comma adds no element, so "[...a,]" and "[...a]" would look the same in the
      // list. The mark keeps the difference, which matters in a pattern, where nothing may follow
      // the rest element.
      if (fxNodeKind(parser->top) == SX_TOKEN_SPREAD) parser->top->flags |= SX_MARK_COMMA_AFTER;
      Next(parser);
    } else if (parser->token != SX_TOKEN_RIGHT_BRACKET) {
      SX_REPORT(parser, "missing ,");
      // After a missing comma the loop goes on if another element begins here, so [1 2] gives one
      // report and two elements.
      if (!Begins(parser) && parser->token != SX_TOKEN_SPREAD) break;
    }
  }
  fxMatchToken(parser, SX_TOKEN_RIGHT_BRACKET);
  fxPushNodeList(parser, count);
  fxPushNodeStruct(parser, 1, SX_TOKEN_ARRAY, line);
  if (spread) parser->top->flags |= SX_MARK_SPREAD;
  parser->noIn = noIn;
}

void fxGroupExpression(sxParser* parser) {
  int32_t line = parser->line;
  uint8_t noIn = parser->noIn;
  parser->noIn = 0;
  // Taken before the first expression, because only after the closing parenthesis does it show
  // whether this group is a parameter list.
  int32_t yields = parser->yieldCount, awaits = parser->awaitCount;
  Next(parser);
  int32_t count = 0;
  while (Begins(parser)) {
    fxAssignmentExpression(parser);
    count++;
    if (parser->token != SX_TOKEN_COMMA) break;
    Next(parser);
  }
  // After a comma the loop above stops at "...", as in "(a, ...rest) =>". The rest is read
  // straight into a binding rather than a spread expression.
  if (parser->token == SX_TOKEN_SPREAD) {
    fxRestBinding(parser, SX_TOKEN_ARG);
    count++;
  }
  fxMatchToken(parser, SX_TOKEN_RIGHT_PARENTHESIS);
  parser->noIn = noIn;
  fxPushNodeList(parser, count);
  // Even a single expression is wrapped. The wrapper is how later checks see the parentheses: a
  // string inside is no directive and an arrow inside can be called.
  fxPushNodeStruct(parser, 1, SX_TOKEN_EXPRESSIONS, line);
  if (parser->token == SX_TOKEN_ARROW && !parser->lineBreak) {
    ArrowParameters(parser, line, yields, awaits);
    uint32_t marks = parser->flags & (SX_MARK_BASE | SX_MARK_DERIVED);
    fxArrowExpression(parser, marks);
    return;
  }
  // "()" is valid only as an arrow's parameters, so the empty case is reported after the arrow has
  // been ruled out.
  if (count == 0) SX_REPORT(parser, "missing expression");
}

void fxParameters(sxParser* parser) {
  int32_t line = parser->line;
  uint8_t noIn = parser->noIn;
  parser->noIn = 0;
  // The opening parenthesis must still be the current token when this is called. The result is one
  // arguments node that callers fold with the callee or, for an async arrow, convert to
  // parameters.
  fxMatchToken(parser, SX_TOKEN_LEFT_PARENTHESIS);
  int32_t count = 0;
  bool spread = false;
  while (parser->token != SX_TOKEN_RIGHT_PARENTHESIS && parser->token != SX_TOKEN_EOF) {
    if (parser->token == SX_TOKEN_SPREAD) {
      int32_t spreadLine = parser->line;
      Next(parser);
      fxAssignmentExpression(parser);
      fxPushNodeStruct(parser, 1, SX_TOKEN_SPREAD, spreadLine);
      spread = true;
    } else if (Begins(parser)) {
      fxAssignmentExpression(parser);
    } else {
      break;
    }
    count++;
    if (parser->token != SX_TOKEN_COMMA) break;
    Next(parser);
  }
  fxMatchToken(parser, SX_TOKEN_RIGHT_PARENTHESIS);
  parser->noIn = noIn;
  fxPushNodeList(parser, count);
  fxPushNodeStruct(parser, 1, SX_TOKEN_PARAMS, line);
  if (spread) parser->top->flags |= SX_MARK_SPREAD;
}

// Expects the tag or a null beneath. Parts and substitutions alternate in one flat list: `a${x}b`
// gives text a, x, text b, a count of three.
void fxTemplateExpression(sxParser* parser) {
  int32_t line = parser->line;
  parser->directivePossible = 0;
  int32_t count = 0;
  uint8_t noIn = parser->noIn;
  parser->noIn = 0;
  for (;;) {
    int32_t partLine = parser->line;
    fxPushStringNode(parser, parser->stringLength, parser->string, partLine);
    fxPushStringNode(parser, parser->rawLength, parser->rawString, partLine);
    fxPushNodeStruct(parser, 2, SX_TOKEN_TEMPLATE_MIDDLE, partLine);
    count++;
    if (parser->token == SX_TOKEN_TEMPLATE_TAIL || parser->token == SX_TOKEN_TEMPLATE) {
      Next(parser);
      break;
    }
    Next(parser);
    if (parser->token != SX_TOKEN_RIGHT_BRACE) {
      // The substitution's nodes are counted from the stack rather than assumed, because
      // fxCommaExpression does not always push one.
      int32_t before = parser->nodeCount;
      fxCommaExpression(parser);
      count += parser->nodeCount - before;
    }
    if (parser->token != SX_TOKEN_RIGHT_BRACE) {
      SX_REPORT(parser, "missing }");
      break;
    }
    // The text after the brace is template text and not ordinary code. It needs this reader, and
    // Next must not be called on the brace first.
    fxGetNextTokenTemplate(parser);
  }
  parser->noIn = noIn;
  fxPushNodeList(parser, count);
  fxPushNodeStruct(parser, 2, SX_TOKEN_TEMPLATE, line);
}

// Reads the modifiers of an object or class member and then its key. The key's node is left on the
// stack, with a null in its place after an error; a spread leaves none, since its expression is
// the caller's to read.
void fxPropertyName(sxParser* parser, int inClass, uint16_t* id, int16_t* kind, uint32_t* flags) {
  *id = 0;
  *kind = SX_TOKEN_PROPERTY;
  *flags = 0;
  if (parser->token == SX_TOKEN_SPREAD) {
    Next(parser);
    *kind = SX_TOKEN_SPREAD;
    *flags = SX_MARK_SPREAD;
    return;
  }
  auto canBeKey = [&]() {
    int16_t t = parser->token;
    return (fxTokenClass(parser) & SX_TOKEN_IDENTIFIER_NAME) || t == SX_TOKEN_STRING || t == SX_TOKEN_INTEGER ||
           t == SX_TOKEN_NUMBER || t == SX_TOKEN_LEFT_BRACKET || t == SX_TOKEN_PRIVATE_FIELD;
  };
  if (parser->token == SX_TOKEN_MULTIPLY) {
    Next(parser);
    *flags |= SX_PARSE_GENERATOR;
    if (!canBeKey()) {
      SX_REPORT(parser, "missing identifier");
      fxPushNULL(parser);
      return;
    }
    uint32_t keyFlags = 0;
    fxPropertyKey(parser, inClass, id, kind, &keyFlags);
    *flags |= keyFlags;
    return;
  }
  // A colon right behind the word makes it the key, as in {get: 1}, and so does an escape in its
  // spelling. Both cases go to fxPropertyKey as ordinary names.
  if (parser->token == SX_TOKEN_IDENTIFIER && parser->lookahead != ':' && !parser->escaped) {
    uint16_t word = parser->symbol;
    if (word == SX_PARSER_ID_GET || word == SX_PARSER_ID_SET || word == SX_PARSER_ID_ASYNC) {
      Next(parser);
      bool async = word == SX_PARSER_ID_ASYNC;
      // The word is a modifier only if a key follows: {get a() {}} has a getter, but {get() {}}
      // and {get} have a member named get. Async also needs the key, or its star, on the same
      // line.
      if ((canBeKey() || (async && parser->token == SX_TOKEN_MULTIPLY)) && !(async && parser->lineBreak)) {
        if (word == SX_PARSER_ID_GET) *flags |= SX_MARK_GETTER;
        else if (word == SX_PARSER_ID_SET) *flags |= SX_MARK_SETTER;
        else *flags |= SX_MARK_ASYNC;
        if (async && parser->token == SX_TOKEN_MULTIPLY) {
          Next(parser);
          *flags |= SX_PARSE_GENERATOR;
        }
        uint32_t keyFlags = 0;
        fxPropertyKey(parser, inClass, id, kind, &keyFlags);
        *flags |= keyFlags;
        return;
      }
      // The word itself is the name.
      *id = word;
      // The word was consumed to look past it, so its symbol comes from the saved value. The
      // current token is already the one after the name.
      fxPushSymbol(parser, word);
      return;
    }
  }
  uint32_t keyFlags = 0;
  fxPropertyKey(parser, inClass, id, kind, &keyFlags);
  *flags |= keyFlags;
}

// Sorts keys into two kinds. A name becomes a symbol, with its id returned; an index or computed
// key becomes a "property at" node and leaves id untouched, at the zero fxPropertyName gave it.
void fxPropertyKey(sxParser* parser, int inClass, uint16_t* id, int16_t* kind, uint32_t* flags) {
  int32_t line = parser->line;
  *kind = SX_TOKEN_PROPERTY;
  if (parser->token == SX_TOKEN_PRIVATE_FIELD) {
    if (!inClass) {
      SX_REPORT(parser, "missing identifier");
      fxPushNULL(parser);
      Next(parser);
      return;
    }
    *flags |= SX_MARK_PRIVATE;
    *id = parser->symbol;
    fxPushSymbol(parser, *id);
    Next(parser);
    return;
  }
  if (fxTokenClass(parser) & SX_TOKEN_IDENTIFIER_NAME) {
    *id = parser->symbol;
    fxPushSymbol(parser, *id);
    Next(parser);
    return;
  }
  switch (parser->token) {
    case SX_TOKEN_INTEGER:
      if (parser->integer >= 0) {
        *kind = SX_TOKEN_PROPERTY_AT;
        fxPushIntegerNode(parser, parser->integer, line);
        Next(parser);
        return;
      }
      break;
    case SX_TOKEN_NUMBER: {
      double value = parser->number;
      // Whole numbers below 4294967295 are indexes, so 1e3 is the index 1000. Others turn into
      // names through their text: 1.5 is the property "1.5".
      if (value >= 0 && value < 4294967295.0 && value == std::trunc(value)) {
        *kind = SX_TOKEN_PROPERTY_AT;
        // The index node takes a signed value, so the cast through unsigned keeps the 32 bits:
        // 3000000000 is passed as -1294967296.
        fxPushIndexNode(parser, int32_t(uint32_t(value)), line);
      } else {
        sxUnit text[64];
        fxNumberToString(parser->dtoa, value, text, 64, 0, 0);
        *id = fxNewParserSymbol(parser, text);
        fxPushSymbol(parser, *id);
      }
      Next(parser);
      return;
    }
    case SX_TOKEN_STRING: {
      uint32_t index = 0;
      // A string that spells an index must give the same key as the number, since {"12": x} and
      // {12: x} name one property.
      if (IsIndexText(parser->string, parser->stringLength, &index)) {
        *kind = SX_TOKEN_PROPERTY_AT;
        fxPushIndexNode(parser, int32_t(index), line);
      } else if (fxstrlen(parser->string) != parser->stringLength) {
        // A key holding U+0000 is no symbol name: it is made at run time
        // from the counted string, as o["a\0b"] would be.
        *kind = SX_TOKEN_PROPERTY_AT;
        fxPushStringNode(parser, parser->stringLength, parser->string, line);
      } else {
        *id = fxNewParserSymbol(parser, parser->string);
        fxPushSymbol(parser, *id);
      }
      Next(parser);
      return;
    }
    case SX_TOKEN_LEFT_BRACKET: {
      Next(parser);
      uint8_t noIn = parser->noIn;
      // A computed key may use "in" freely, whatever the expression around the object allows.
      parser->noIn = 0;
      RequiredExpression(parser);
      parser->noIn = noIn;
      *kind = SX_TOKEN_PROPERTY_AT;
      fxMatchToken(parser, SX_TOKEN_RIGHT_BRACKET);
      return;
    }
    default:
      break;
  }
  SX_REPORT(parser, "missing identifier");
  fxPushNULL(parser);
}

// The operand is a prefix expression, so await a + b groups as (await a) + b.
void fxAwaitExpression(sxParser* parser) {
  int32_t line = parser->line;
  if (!(parser->flags & SX_PARSE_ASYNC)) SX_REPORT(parser, "invalid await");
  // Counted even when reported as invalid. ArrowParameters compares this count to find an await
  // among an arrow's parameters.
  parser->awaitCount++;
  Next(parser);
  parser->directivePossible = 0;
  if (!parser->lineBreak && Begins(parser))
    fxPrefixExpression(parser);
  else
    PushValue(parser, SX_TOKEN_UNDEFINED, line);
  fxPushNodeStruct(parser, 1, SX_TOKEN_AWAIT, line);
}

void fxYieldExpression(sxParser* parser) {
  int32_t line = parser->line;
  if (!(parser->flags & SX_PARSE_YIELD)) SX_REPORT(parser, "invalid yield");
  parser->yieldCount++;
  parser->directivePossible = 0;
  Next(parser);
  if (parser->token == SX_TOKEN_MULTIPLY) {
    // The language allows no line break between yield and its star.
    if (parser->lineBreak) SX_REPORT(parser, "invalid yield*");
    Next(parser);
    fxAssignmentExpression(parser);
    fxPushNodeStruct(parser, 1, SX_TOKEN_DELEGATE, line);
    return;
  }
  // Without an operand on the same line yield hands out undefined. With one it takes a whole
  // assignment expression, so yield a + b yields the sum.
  if (!parser->lineBreak && Begins(parser))
    fxAssignmentExpression(parser);
  else
    PushValue(parser, SX_TOKEN_UNDEFINED, line);
  fxPushNodeStruct(parser, 1, SX_TOKEN_YIELD, line);
}

// Checks that the operand on top can be assigned, updated or deleted, and may replace that node. A
// caller holding a pointer to it must read parser->top again afterwards.
void fxCheckReference(sxParser* parser, int16_t operation) {
  sxNode* node = parser->top;
  int16_t kind = fxNodeKind(node);
  if (kind == SX_TOKEN_EXPRESSIONS) {
    // Through every pair of parentheses around one reference.
    sxNode* item = node;
    int16_t itemKind = kind;
    while (itemKind == SX_TOKEN_EXPRESSIONS) {
      // Only a list of exactly one item is followed, so ((a)) leads to a, while (a, b) gives null
      // and keeps its wrapper, which is then no reference.
      sxNodeList* items = ((sxItemsNode*)item)->items;
      item = items && items->length == 1 ? items->first : nullptr;
      itemKind = fxNodeKind(item);
    }
    // Array and object literals are not unwrapped: "([a]) = b" stays a group and is reported,
    // because a pattern may not stand in parentheses.
    if (itemKind == SX_TOKEN_ACCESS || itemKind == SX_TOKEN_MEMBER || itemKind == SX_TOKEN_MEMBER_AT ||
        itemKind == SX_TOKEN_UNDEFINED) {
      fxPopNode(parser);
      // The item came out of the group's list, so its link is cut before it goes on the node
      // stack.
      item->next = nullptr;
      fxPushNode(parser, item);
      node = item;
      kind = itemKind;
    }
  }
  switch (kind) {
    case SX_TOKEN_ACCESS:
      fxCheckStrictSymbol(parser, fxSymbolOf(((sxAccessNode*)node)->symbol));
      return;
    case SX_TOKEN_MEMBER:
    case SX_TOKEN_MEMBER_AT:
      // "a?.b = 1" is refused since the chain may stop short and leave nothing to assign to.
      // Deleting a?.b is allowed.
      if (operation != SX_TOKEN_DELETE && (node->flags & SX_MARK_OPTIONAL)) break;
      if (operation == SX_TOKEN_DELETE && (node->flags & SX_MARK_PRIVATE)) SX_REPORT(parser, "delete private field");
      return;
    case SX_TOKEN_UNDEFINED:
      return;
    case SX_TOKEN_ARRAY:
    case SX_TOKEN_OBJECT:
      // Only plain "=" turns a literal into a pattern; "[a] += 1" falls to the report.
      if (operation == SX_TOKEN_ASSIGN) {
        fxPopNode(parser);
        sxNode* pattern = kind == SX_TOKEN_ARRAY ? fxArrayBindingFromExpression(parser, node, SX_TOKEN_BINDING)
                                                 : fxObjectBindingFromExpression(parser, node, SX_TOKEN_BINDING);
        if (pattern) {
          fxPushNode(parser, pattern);
          return;
        }
        // The literal goes back on the stack after a failed conversion, so the caller still has an
        // operand to fold after the report.
        fxPushNode(parser, node);
      }
      break;
    default:
      break;
  }
  // delete takes any operand, so "delete f()" is valid even though it removes nothing.
  if (operation == SX_TOKEN_DELETE) return;
  SX_REPORT(parser, "no reference");
}
