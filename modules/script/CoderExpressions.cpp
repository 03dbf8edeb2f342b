// Expression code: names and literals, operators, property access and
// optional chains, calls and new, assignments, updates, delete, array and
// object literals and untagged templates.
#include "Coder.h"

namespace {

// Used as a symbol operand here: array literals, template strings and array rest elements read or
// write length through it. SpreadByIndex passes SX_ID_LENGTH directly, which is the same value.
constexpr uint16_t kLengthID = SX_ID_LENGTH;
// Serves as the symbol operand of GET_GLOBAL in fxRegexpNodeCode, so it must match the symbol
// numbering that the running code uses.
constexpr uint16_t kRegExpID = 168;

// Codes a node for its value. The handlers keep a stack account: the second argument of the
// fxCoderAdd calls is the change in stack depth, and an expression should raise the depth by one
// in total. A wrong delta shifts the depth recorded for the code that follows, so change an
// instruction and its delta together.
void Code(sxNode* node, sxCoder* coder) { fxNodeDispatchCode(node, coder); }
// Codes what an assignment needs beneath its value, before that value is evaluated: nothing for a
// declared variable, one entry for a member or an undeclared name, two for an object with a
// computed key. The trailing 0 fills a parameter that the handlers here leave unnamed.
void CodeReference(sxNode* node, sxCoder* coder) { fxNodeDispatchCodeReference(node, coder, 0); }
// The second half of an assignment: expects the entries left by CodeReference with the value on
// top, uses up those entries and leaves the value. That is why statement-like users, such as the
// pattern code, pop after it.
void CodeAssign(sxNode* node, sxCoder* coder) { fxNodeDispatchCodeAssign(node, coder, 0); }

// Also applied to access and binding nodes, whose symbol, declaration and initializer are read
// through this one type. The cast is unchecked, so those node types must keep a layout compatible
// with sxDeclareNode.
sxDeclareNode* Declare(sxNode* node) { return (sxDeclareNode*)node; }
uint16_t SymbolOf(sxNode* node) { return fxSymbolOf(Declare(node)->symbol); }
// A super object is a this node carrying a mark, so Code pushes it as this; the mark matters only
// when the member opcode is picked. A property access that forgets this test would look the name
// up on this itself.
bool IsSuper(sxNode* object) { return fxNodeKind(object) == SX_TOKEN_THIS && (object->flags & SX_MARK_SUPER); }
bool IsChainEnd(sxNode* node) { return (node->flags & SX_MARK_CHAIN_END) != 0; }

// The optional step of a chain: it stops the chain only on undefined and
// null (== undefined), whose value then stays as the chain's.
void OptionalTest(sxNode* node, sxCoder* coder) {
  // Without a chain target there is nowhere to branch to, so the mark alone emits nothing.
  if (!(node->flags & SX_MARK_OPTIONAL) || !coder->chainTarget) return;
  // The comparison uses up the copy, so both ways out hold just the tested value. For 0 the test 0
  // != undefined is true and the chain goes on; for null it is false and the branch is taken.
  fxCoderAddByte(coder, 1, SX_CODE_DUB);
  fxCoderAddByte(coder, 1, SX_CODE_UNDEFINED);
  fxCoderAddByte(coder, -1, SX_CODE_NOT_EQUAL);
  fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_ELSE, coder->chainTarget);
}

// The object of a member, its optional test, and a super object.
void MemberObject(sxNode* node, sxNode* object, sxCoder* coder) {
  // The object goes first because the test looks at the top of the stack. The optional mark is
  // read from the member node, not from the object: in a?.b it is the access to b that carries it.
  Code(object, coder);
  OptionalTest(node, coder);
}

// With a member's object on the stack: a copy of it stays, the member's value
// goes above it (a method call's this and function).
void MemberFunction(sxNode* callee, sxCoder* coder) {
  // A computed member is viewed through sxMemberNode as well, but only its reference is read that
  // way; this relies on both node types holding reference in the same place.
  sxMemberNode* member = (sxMemberNode*)callee;
  // The GET uses up one object, and the copy below survives as the call's this. Traced for o.f:
  // [o], then [o, o], then [o, f].
  fxCoderAddByte(coder, 1, SX_CODE_DUB);
  if (fxNodeKind(callee) == SX_TOKEN_MEMBER) {
    fxCoderAddSymbol(coder, 0, IsSuper(member->reference) ? SX_CODE_GET_SUPER : SX_CODE_GET_PROPERTY,
                     fxSymbolOf(member->symbol));
  } else {
    // The key is coded above the duplicated object, so AT sees [object, key] and the GET reduces
    // the pair to the value, leaving [object, value] as in the named case.
    Code(((sxMemberAtNode*)callee)->at, coder);
    fxCoderAddByte(coder, 0, SX_CODE_AT);
    fxCoderAddByte(coder, -1, IsSuper(member->reference) ? SX_CODE_GET_SUPER_AT : SX_CODE_GET_PROPERTY_AT);
  }
}

// A default value for the value on the stack: used when it is undefined.
void DefaultValue(sxNode* initializer, sxCoder* coder) {
  // Callers pass the initializer unchecked, so a missing one must leave the value untouched and
  // emit nothing.
  if (!initializer) return;
  sxTargetCode* target = fxCoderCreateTarget(coder);
  fxCoderAddByte(coder, 1, SX_CODE_DUB);
  fxCoderAddByte(coder, 1, SX_CODE_UNDEFINED);
  // Strict comparison, unlike OptionalTest: null !== undefined holds, so null is kept and the
  // default is not evaluated. Only undefined falls through to the POP and the initializer.
  fxCoderAddByte(coder, -1, SX_CODE_STRICT_NOT_EQUAL);
  fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, target);
  // Removes the undefined before the default is pushed, so that both paths reach the target with
  // one value.
  fxCoderAddByte(coder, -1, SX_CODE_POP);
  Code(initializer, coder);
  fxCoderAdd(coder, 0, target);
}

// The current value of an assignment target with its reference kept below.
bool CurrentValue(sxNode* reference, sxCoder* coder) {
  switch (fxNodeKind(reference)) {
    case SX_TOKEN_ACCESS:
      // A declared variable is addressed by its declaration and needs nothing below its value. An
      // undeclared one needs a reference entry, pushed before the read so that it lies beneath the
      // value.
      if (!fxCoderDeclarationOf(reference)) fxCoderReferenceVariable(coder, reference);
      fxCoderGetVariable(coder, reference);
      return true;
    case SX_TOKEN_MEMBER: {
      sxMemberNode* member = (sxMemberNode*)reference;
      Code(member->reference, coder);
      fxCoderAddByte(coder, 1, SX_CODE_DUB);
      fxCoderAddSymbol(coder, 0, IsSuper(member->reference) ? SX_CODE_GET_SUPER : SX_CODE_GET_PROPERTY,
                       fxSymbolOf(member->symbol));
      return true;
    }
    case SX_TOKEN_MEMBER_AT: {
      sxMemberAtNode* member = (sxMemberAtNode*)reference;
      Code(member->reference, coder);
      Code(member->at, coder);
      // The key is converted before it is duplicated, so the read and the later write share one
      // conversion. A key object with a toString is thus not converted separately for the read.
      fxCoderAddByte(coder, 0, SX_CODE_AT);
      // Copies object and key together: [o, k] becomes [o, k, o, k], and the GET turns the upper
      // pair into the value, giving [o, k, value] for CodeAssign.
      fxCoderAddByte(coder, 2, SX_CODE_DUB_AT);
      fxCoderAddByte(coder, -1, IsSuper(member->reference) ? SX_CODE_GET_SUPER_AT : SX_CODE_GET_PROPERTY_AT);
      return true;
    }
    default:
      return false;
  }
}

// Arguments and their count; returns the count the stack effect sees (the
// values a spread adds are counted at run time only).
int32_t Arguments(sxNode* params, sxCoder* coder) {
  // Pushes the argument values and above them their number, which the call instruction uses at run
  // time. The count returned below is for the coder's own stack account and leaves out that
  // number.
  fxParamsNodeCode(params, coder);
  sxNodeList* items = ((sxItemsNode*)params)->items;
  int32_t count = 0;
  // For f(a, ...b) the result is 1, while the number on the stack is 3 when b yields two values.
  // Callers must use the returned count in their stack deltas and leave the pushed one to the
  // call.
  for (sxNode* item = items ? items->first : nullptr; item; item = item->next)
    if (fxNodeKind(item) != SX_TOKEN_SPREAD) count++;
  return count;
}

// The values of an iterable pushed one by one, each counted in slot count.
void SpreadArguments(sxNode* spread, int32_t count, sxCoder* coder) {
  // The iterator and its next method live in temporaries rather than on the stack, because the
  // stack is where the spread values pile up.
  int32_t iterator = fxCoderUseTemporaryVariable(coder);
  int32_t next = fxCoderUseTemporaryVariable(coder);
  sxTargetCode* loop = fxCoderCreateTarget(coder);
  sxTargetCode* end = fxCoderCreateTarget(coder);
  Code(((sxExpressionNode*)spread)->expression, coder);
  fxCoderAddFlag(coder, 0, SX_CODE_FOR_OF, 0);
  fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, iterator);
  // The next method is fetched once, ahead of the loop target, and reused by each step.
  fxCoderIteratorNext(coder, iterator, next);
  fxCoderAdd(coder, 0, loop);
  fxCoderIteratorStep(coder, iterator, next);
  // GET_PROPERTY replaces its object, so done is read from a copy and the step result stays
  // available for value.
  fxCoderAddByte(coder, 1, SX_CODE_DUB);
  fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_DONE);
  fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, end);
  fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_VALUE);
  // The value just read is left on the stack as an argument and only the run-time count records
  // it. Nothing in the recorded depth grows per turn, which lets the branch back to the loop be
  // coded with a delta of 0.
  fxCoderIncrementLocal(coder, count);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, loop);
  // The step result stays when the loop ends.
  fxCoderAdd(coder, 0, end);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
  fxCoderUnuseTemporaryVariables(coder, 2);
}

// The elements of an array made here (the default constructor's rest
// parameter), pushed by index from 0 to its length.
void SpreadByIndex(sxNode* spread, int32_t count, sxCoder* coder) {
  // This expression is coded twice in each turn, once for the length and once for the element, so
  // it has to be something that can be evaluated repeatedly without side effects.
  sxNode* array = ((sxExpressionNode*)spread)->expression;
  int32_t index = fxCoderUseTemporaryVariable(coder);
  sxTargetCode* loop = fxCoderCreateTarget(coder);
  sxTargetCode* end = fxCoderCreateTarget(coder);
  fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, 0);
  fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, index);
  // The test comes before the first element, so an empty array pushes nothing and leaves count
  // unchanged. With two elements, indexes 0 and 1 are pushed and count grows by 2.
  fxCoderAdd(coder, 0, loop);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, index);
  Code(array, coder);
  fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_ID_LENGTH);
  fxCoderAddByte(coder, -1, SX_CODE_LESS);
  fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_ELSE, end);
  Code(array, coder);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, index);
  fxCoderAddByte(coder, 0, SX_CODE_AT);
  // The element stays: the count below tells how many were pushed.
  fxCoderAddByte(coder, -2, SX_CODE_GET_PROPERTY_AT);
  fxCoderIncrementLocal(coder, count);
  fxCoderIncrementLocal(coder, index);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, loop);
  fxCoderAdd(coder, 0, end);
  fxCoderUnuseTemporaryVariables(coder, 1);
}

}  // namespace

// ---- Names and literals --------------------------------------------------------------

void fxAccessNodeCode(sxNode* node, sxCoder* coder) {
  // The list of call_apply: a place the call fills.
  sxNode* declaration = Declare(node)->declaration;
  // Both conditions matter: the access must be marked as an apply list and its declaration must
  // still be lazy. ApplyList tests the same two flags before it picks CALL_APPLY, so a change to
  // one test needs the same change to the other. The undefined keeps the argument's place on the
  // stack.
  if ((node->flags & SX_ACCESS_APPLY_LIST) && declaration && (declaration->flags & SX_DECLARATION_LAZY)) {
    fxCoderAddByte(coder, 1, SX_CODE_UNDEFINED);
    return;
  }
  fxCoderGetVariable(coder, node);
  // A private name's binding holds its class's brand: with the name, the key.
  if (node->flags & SX_MARK_PRIVATE) fxCoderAddSymbol(coder, 0, SX_CODE_PRIVATE_KEY, SymbolOf(node));
}

void fxAccessNodeCodeReference(sxNode* node, sxCoder* coder, int32_t) { fxCoderReferenceVariable(coder, node); }

void fxAccessNodeCodeAssign(sxNode* node, sxCoder* coder, int32_t) { fxCoderSetVariable(coder, node); }

void fxUndefinedNodeCodeReference(sxNode*, sxCoder* coder, int32_t) {
  // Makes undefined assignable like an undeclared name: the entry pushed here is the object that
  // fxUndefinedNodeCodeAssign stores into. In code with evalFlag set the name is resolved by the
  // eval form of the instruction.
  fxCoderAddSymbol(coder, 1, coder->evalFlag ? SX_CODE_SET_EVAL : SX_CODE_SET_GLOBAL, SX_PARSER_ID_UNDEFINED);
}

void fxUndefinedNodeCodeAssign(sxNode*, sxCoder* coder, int32_t) {
  fxCoderAddSymbol(coder, -1, SX_CODE_SET_PROPERTY, SX_PARSER_ID_UNDEFINED);
}

void fxBindingNodeCodeAssign(sxNode* node, sxCoder* coder, int32_t) {
  // The default is applied before the store, so the variable never receives an undefined for which
  // the pattern offers a replacement.
  DefaultValue(Declare(node)->initializer, coder);
  fxCoderSetVariable(coder, node);
}

// A declaration standing as a statement leaves nothing on the stack.
void fxDeclareNodeCode(sxNode* node, sxCoder* coder) {
  int16_t kind = fxNodeKind(node);
  sxNode* initializer = Declare(node)->initializer;
  if (kind == SX_TOKEN_CONST) {
    if (!initializer) {
      // Returning here avoids coding an initialization that has no value on the stack.
      fxReportParserError(coder->parser, 0, node, SX_PARSER_EARLY_ERROR, "invalid const");
      return;
    }
    Code(initializer, coder);
    fxCoderInitializeVariable(coder, node, SX_TOKEN_CONST);
    fxCoderAddByte(coder, -1, SX_CODE_POP);
  } else if (kind == SX_TOKEN_LET) {
    if (initializer)
      Code(initializer, coder);
    else
      fxCoderAddByte(coder, 1, SX_CODE_UNDEFINED);
    fxCoderInitializeVariable(coder, node, SX_TOKEN_LET);
    fxCoderAddByte(coder, -1, SX_CODE_POP);
  }
}

void fxDeclareNodeCodeReference(sxNode* node, sxCoder* coder, int32_t) {
  // Let and const are initialized by their declaration, not assigned through a reference, so they
  // push nothing. fxDeclareNodeCodeAssign makes the same split, and the two must agree or an entry
  // would be left over or missing.
  if (fxNodeKind(node) == SX_TOKEN_VAR) fxCoderReferenceVariable(coder, node);
}

void fxDeclareNodeCodeAssign(sxNode* node, sxCoder* coder, int32_t) {
  int16_t kind = fxNodeKind(node);
  // Shared by all kinds: the pattern's value is on top and may be replaced by the default before
  // the variable is set or initialized. A kind other than var and const is treated as let.
  DefaultValue(Declare(node)->initializer, coder);
  if (kind == SX_TOKEN_VAR)
    fxCoderSetVariable(coder, node);
  else
    fxCoderInitializeVariable(coder, node, kind == SX_TOKEN_CONST ? SX_TOKEN_CONST : SX_TOKEN_LET);
}

// Serves literals that are a single instruction; the node's description supplies the opcode, so
// there is no case per token here.
void fxValueNodeCode(sxNode* node, sxCoder* coder) { fxCoderAddByte(coder, 1, node->description->opcode); }

void fxIntegerNodeCode(sxNode* node, sxCoder* coder) {
  fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, ((sxIntegerNode*)node)->value);
}

void fxNumberNodeCode(sxNode* node, sxCoder* coder) {
  fxCoderAddNumber(coder, 1, SX_CODE_NUMBER, ((sxNumberNode*)node)->value);
}

void fxStringNodeCode(sxNode* node, sxCoder* coder) {
  sxStringNode* string = (sxStringNode*)node;
  fxCoderAddString(coder, 1, SX_CODE_STRING, string->length, string->value);
}

void fxRegexpNodeCode(sxNode* node, sxCoder* coder) {
  sxRegexpNode* regexp = (sxRegexpNode*)node;
  Code(regexp->value, coder);
  Code(regexp->modifier, coder);
  // The stack built here is the one NEW expects, as in fxNewNodeCode: the arguments, their count,
  // then the constructor. Four entries become one object, which gives the -3 below.
  fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, 2);
  fxCoderAddSymbol(coder, 1, SX_CODE_GET_GLOBAL, kRegExpID);
  fxCoderAddByte(coder, -3, SX_CODE_NEW);
}

void fxThisNodeCode(sxNode* node, sxCoder* coder) {
  // In a derived constructor this is bound only by super(), which ends in SET_THIS (see
  // fxSuperNodeCode). Code parsed as derived therefore reads it with its own opcode.
  fxCoderAddByte(coder, 1, (node->flags & SX_PARSE_DERIVED) ? SX_CODE_GET_THIS : SX_CODE_THIS);
}

// ---- Operators ------------------------------------------------------------------------

void fxUnaryExpressionNodeCode(sxNode* node, sxCoder* coder) {
  Code(((sxUnaryExpressionNode*)node)->right, coder);
  fxCoderAddByte(coder, 0, node->description->opcode);
}

void fxBinaryExpressionNodeCode(sxNode* node, sxCoder* coder) {
  sxBinaryExpressionNode* binary = (sxBinaryExpressionNode*)node;
  // Left is coded before right both for JavaScript's evaluation order and because the opcode
  // expects the right operand on top.
  Code(binary->left, coder);
  Code(binary->right, coder);
  fxCoderAddByte(coder, -1, node->description->opcode);
}

static void Logical(sxNode* node, sxCoder* coder, int32_t branch, bool coalesce) {
  sxBinaryExpressionNode* binary = (sxBinaryExpressionNode*)node;
  sxTargetCode* end = fxCoderCreateTarget(coder);
  // Only the right operand can end the expression, so only it inherits the tail mark. A tail call
  // on the left would lose the test that follows it.
  binary->right->flags |= node->flags & SX_MARK_TAIL;
  Code(binary->left, coder);
  fxCoderAddByte(coder, 1, SX_CODE_DUB);
  if (coalesce) {
    fxCoderAddByte(coder, 1, SX_CODE_UNDEFINED);
    fxCoderAddByte(coder, -1, SX_CODE_NOT_EQUAL);
  }
  fxCoderAddBranch(coder, -1, branch, end);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
  Code(binary->right, coder);
  fxCoderAdd(coder, 0, end);
}

void fxAndExpressionNodeCode(sxNode* node, sxCoder* coder) { Logical(node, coder, SX_CODE_BRANCH_ELSE, false); }
void fxOrExpressionNodeCode(sxNode* node, sxCoder* coder) { Logical(node, coder, SX_CODE_BRANCH_IF, false); }
void fxCoalesceNodeCode(sxNode* node, sxCoder* coder) { Logical(node, coder, SX_CODE_BRANCH_IF, true); }

void fxQuestionMarkNodeCode(sxNode* node, sxCoder* coder) {
  sxQuestionMarkNode* question = (sxQuestionMarkNode*)node;
  sxTargetCode* elseTarget = fxCoderCreateTarget(coder);
  sxTargetCode* end = fxCoderCreateTarget(coder);
  // Both arms are last in their path, so each may hold a tail call; the condition is not marked
  // because a branch follows it.
  question->thenExpression->flags |= node->flags & SX_MARK_TAIL;
  question->elseExpression->flags |= node->flags & SX_MARK_TAIL;
  Code(question->expression, coder);
  fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_ELSE, elseTarget);
  Code(question->thenExpression, coder);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, end);
  // The -1 undoes the then value in the recorded depth, since the else path arrives without it.
  // From depth n: the condition gives n+1, the branch n, the then arm n+1, this target n again,
  // and the else arm n+1, equal to the depth at end.
  fxCoderAdd(coder, -1, elseTarget);
  Code(question->elseExpression, coder);
  fxCoderAdd(coder, 0, end);
}

void fxExpressionsNodeCode(sxNode* node, sxCoder* coder) {
  sxNodeList* items = ((sxItemsNode*)node)->items;
  for (sxNode* item = items ? items->first : nullptr; item; item = item->next) {
    // Only the last expression's value survives, so only it can be in tail position; the earlier
    // ones are followed by a POP.
    if (!item->next) item->flags |= node->flags & SX_MARK_TAIL;
    Code(item, coder);
    if (item->next) fxCoderAddByte(coder, -1, SX_CODE_POP);
  }
}

void fxAwaitNodeCode(sxNode* node, sxCoder* coder) {
  Code(((sxExpressionNode*)node)->expression, coder);
  fxCoderAddByte(coder, 0, SX_CODE_AWAIT);
}

// ---- Members --------------------------------------------------------------------------

void fxMemberNodeCode(sxNode* node, sxCoder* coder) {
  sxMemberNode* member = (sxMemberNode*)node;
  bool end = IsChainEnd(node);
  // The target must exist before the object is coded, because optional steps nested in that object
  // branch to coder->chainTarget. In a?.b.c the access to c ends the chain, while the test belongs
  // to the inner a?.b.
  if (end) fxCoderCreateRelaxedTarget(coder);
  MemberObject(node, member->reference, coder);
  fxCoderAddSymbol(coder, 0, IsSuper(member->reference) ? SX_CODE_GET_SUPER : SX_CODE_GET_PROPERTY,
                   fxSymbolOf(member->symbol));
  // Placed after the GET, so a stopped chain skips the rest of the accesses at once. The depth is
  // the same on both paths: one value.
  if (end) fxCoderPlaceRelaxedTarget(coder);
}

void fxMemberNodeCodeReference(sxNode* node, sxCoder* coder, int32_t) {
  // Pushes only the object. The name is a constant and travels in the SET instruction, so it needs
  // no stack entry.
  Code(((sxMemberNode*)node)->reference, coder);
}

void fxMemberNodeCodeAssign(sxNode* node, sxCoder* coder, int32_t) {
  sxMemberNode* member = (sxMemberNode*)node;
  // Turns [object, value] into the value. The super test has to match the one used for reading, or
  // a compound assignment would read one place and write another.
  fxCoderAddSymbol(coder, -1, IsSuper(member->reference) ? SX_CODE_SET_SUPER : SX_CODE_SET_PROPERTY,
                   fxSymbolOf(member->symbol));
}

void fxMemberAtNodeCode(sxNode* node, sxCoder* coder) {
  sxMemberAtNode* member = (sxMemberAtNode*)node;
  bool end = IsChainEnd(node);
  if (end) fxCoderCreateRelaxedTarget(coder);
  MemberObject(node, member->reference, coder);
  Code(member->at, coder);
  // AT works on the object and key together and changes neither's position, which is why it must
  // directly follow the key.
  fxCoderAddByte(coder, 0, SX_CODE_AT);
  fxCoderAddByte(coder, -1, IsSuper(member->reference) ? SX_CODE_GET_SUPER_AT : SX_CODE_GET_PROPERTY_AT);
  if (end) fxCoderPlaceRelaxedTarget(coder);
}

// The key is left as it is: the assignment makes it once the value is known.
void fxMemberAtNodeCodeReference(sxNode* node, sxCoder* coder, int32_t) {
  sxMemberAtNode* member = (sxMemberAtNode*)node;
  Code(member->reference, coder);
  Code(member->at, coder);
}

void fxMemberAtNodeCodeAssign(sxNode* node, sxCoder* coder, int32_t) {
  sxMemberAtNode* member = (sxMemberAtNode*)node;
  // Takes [object, key, value] and leaves the value, one entry more than the named form, hence -2.
  fxCoderAddByte(coder, -2, IsSuper(member->reference) ? SX_CODE_SET_SUPER_AT : SX_CODE_SET_PROPERTY_AT);
}

// ---- Calls --------------------------------------------------------------------------

namespace {

// An optional call tests its function before the arguments are evaluated,
// with this and the function kept aside, so that a stopped chain leaves
// only the function's value.
void OptionalCallCode(sxCallNewNode* call, sxCoder* coder) {
  sxNode* callee = call->reference;
  // The two temporaries hold this and the function while the arguments are evaluated, so the
  // arguments can be pushed first and the two values placed above them for the call.
  int32_t self = fxCoderUseTemporaryVariable(coder);
  int32_t function = fxCoderUseTemporaryVariable(coder);
  int16_t kind = fxNodeKind(callee);
  if (kind == SX_TOKEN_MEMBER || kind == SX_TOKEN_MEMBER_AT) {
    sxMemberNode* member = (sxMemberNode*)callee;
    MemberObject(callee, member->reference, coder);
    MemberFunction(callee, coder);
    // MemberFunction leaves [object, function]; the swap brings the object to the top so it can be
    // stored, and the function stays for the test below.
    fxCoderAddByte(coder, 0, SX_CODE_SWAP);
    fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, self);
  } else {
    // A plain function has no object, so this is undefined. It is stored in the same slot so that
    // the code after the test need not tell the cases apart.
    fxCoderAddByte(coder, 1, SX_CODE_UNDEFINED);
    fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, self);
    Code(callee, coder);
  }
  // As OptionalTest, the temporaries released on the way out.
  sxTargetCode* go = fxCoderCreateTarget(coder);
  fxCoderAddByte(coder, 1, SX_CODE_DUB);
  fxCoderAddByte(coder, 1, SX_CODE_UNDEFINED);
  fxCoderAddByte(coder, -1, SX_CODE_NOT_EQUAL);
  // Branches over the exit instead of straight to the chain target, because the exit must first
  // give up the two temporaries, and that code may run only when the chain stops.
  fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, go);
  // Brings the scope back to what the chain target expects, as far as the running code is
  // concerned. On the path that continues, the temporaries stay in use and are released before the
  // call.
  fxCoderAdjustScope(coder, coder->chainTarget);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, coder->chainTarget);
  fxCoderAdd(coder, 0, go);
  fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, function);
  int32_t count = Arguments(call->params, coder);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, self);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, function);
  // Both values have been copied to the stack by now, so the slots can be released ahead of the
  // call instruction.
  fxCoderUnuseTemporaryVariables(coder, 2);
  // The stack holds count arguments, their number, this and the function, that is count + 3
  // entries, and the call leaves one result. With two arguments five entries become one, a delta
  // of -4.
  fxCoderAddByte(coder, -(count + 2), (call->flags & SX_MARK_TAIL) ? SX_CODE_CALL_TAIL : SX_CODE_CALL);
}

// The arguments declaration of f.apply(t, arguments) when the call makes
// the object (the list's access was marked by the binder).
sxNode* ApplyList(sxCallNewNode* call) {
  // Recognizes only a call with exactly two arguments whose second is the marked access. Anything
  // else, including a call without a parameter list, gives nullptr and is coded as an ordinary
  // call.
  sxNodeList* items = call->params ? ((sxItemsNode*)call->params)->items : nullptr;
  sxNode* list = items && items->length == 2 ? items->first->next : nullptr;
  if (!list || fxNodeKind(list) != SX_TOKEN_ACCESS || !(list->flags & SX_ACCESS_APPLY_LIST)) return nullptr;
  sxNode* declaration = Declare(list)->declaration;
  // A declaration that is no longer lazy has a real arguments object to pass, so the ordinary call
  // is used for it.
  return declaration && (declaration->flags & SX_DECLARATION_LAZY) ? declaration : nullptr;
}

}  // namespace

void fxCallNodeCode(sxNode* node, sxCoder* coder) {
  sxCallNewNode* call = (sxCallNewNode*)node;
  bool end = IsChainEnd(node);
  if (end) fxCoderCreateRelaxedTarget(coder);
  sxNode* callee = call->reference;
  // Without a chain target the optional mark is ignored and the call is coded like any other. An
  // eval callee is excluded because it uses its own instruction below.
  if ((node->flags & SX_MARK_OPTIONAL) && coder->chainTarget && fxNodeKind(callee) != SX_TOKEN_EVAL) {
    OptionalCallCode(call, coder);
    if (end) fxCoderPlaceRelaxedTarget(coder);
    return;
  }
  int32_t count = 0;
  switch (fxNodeKind(callee)) {
    case SX_TOKEN_EVAL:
      count = Arguments(call->params, coder);
      Code(callee, coder);
      fxCoderAddByte(coder, -count, SX_CODE_EVAL);
      if (!coder->programFlag) fxCoderAddByte(coder, 0, SX_CODE_WITHOUT);
      if (end) fxCoderPlaceRelaxedTarget(coder);
      return;
    case SX_TOKEN_MEMBER:
    case SX_TOKEN_MEMBER_AT: {
      sxMemberNode* member = (sxMemberNode*)callee;
      MemberObject(callee, member->reference, coder);
      int32_t self = fxCoderUseTemporaryVariable(coder);
      // The object is moved off the stack so that the arguments and their number come to lie
      // beneath it. It is pushed back as the first of the two entries above them.
      fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, self);
      count = Arguments(call->params, coder);
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, self);
      fxCoderUnuseTemporaryVariables(coder, 1);
      MemberFunction(callee, coder);
      break;
    }
    default:
      count = Arguments(call->params, coder);
      // The call expects a this entry even for a plain function, so undefined fills it.
      fxCoderAddByte(coder, 1, SX_CODE_UNDEFINED);
      Code(callee, coder);
      break;
  }
  OptionalTest(node, coder);
  sxNode* list = ApplyList(call);
  if (list)
    fxCoderAddIndex(coder, -(count + 2), (node->flags & SX_MARK_TAIL) ? SX_CODE_CALL_APPLY_TAIL : SX_CODE_CALL_APPLY,
                    Declare(list)->index);
  else
    fxCoderAddByte(coder, -(count + 2), (node->flags & SX_MARK_TAIL) ? SX_CODE_CALL_TAIL : SX_CODE_CALL);
  if (end) fxCoderPlaceRelaxedTarget(coder);
}

void fxNewNodeCode(sxNode* node, sxCoder* coder) {
  sxCallNewNode* call = (sxCallNewNode*)node;
  // The constructor is evaluated before the arguments and checked after them.
  int32_t constructor = fxCoderUseTemporaryVariable(coder);
  Code(call->reference, coder);
  // Keeps the constructor out of the way while the arguments are pushed, and makes its evaluation
  // happen once, ahead of their side effects.
  fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, constructor);
  int32_t count = Arguments(call->params, coder);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, constructor);
  fxCoderUnuseTemporaryVariables(coder, 1);
  // There is no this entry, so one less is removed than for a call: count arguments, their number
  // and the constructor are count + 2 entries, and the new object remains.
  fxCoderAddByte(coder, -(count + 1), SX_CODE_NEW);
}

void fxSuperNodeCode(sxNode* node, sxCoder* coder) {
  int32_t count = Arguments(((sxSuperNode*)node)->params, coder);
  // Removes the arguments but not one entry for their number: of count + 1 entries one is left,
  // the object that SET_THIS then binds. The order matters, as this has no value to bind before
  // SUPER has run.
  fxCoderAddByte(coder, -count, SX_CODE_SUPER);
  fxCoderAddByte(coder, 0, SX_CODE_SET_THIS);
}

// Coded through Arguments by the call forms. It leaves the argument values followed by their
// number, in the order the call instructions expect.
void fxParamsNodeCode(sxNode* node, sxCoder* coder) {
  sxNodeList* items = ((sxItemsNode*)node)->items;
  if (!(node->flags & SX_MARK_SPREAD)) {
    int32_t count = 0;
    for (sxNode* item = items ? items->first : nullptr; item; item = item->next, count++) Code(item, coder);
    // Without spreads the number of arguments is known while coding, so it is a constant and no
    // temporary is needed.
    fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, count);
    return;
  }
  // With a spread the number is known only at run time, so it is accumulated in a temporary. For
  // f(a, ...b, c) with two values in b it goes 0, 1, 3, 4.
  int32_t count = fxCoderUseTemporaryVariable(coder);
  fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, 0);
  fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, count);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
  for (sxNode* item = items ? items->first : nullptr; item; item = item->next) {
    if (fxNodeKind(item) == SX_TOKEN_SPREAD) {
      // The mark selects index-based reading over the iterator protocol, so an iterator replaced
      // by script has no influence on arguments marked this way.
      if (item->flags & SX_MARK_BY_INDEX)
        SpreadByIndex(item, count, coder);
      else
        SpreadArguments(item, count, coder);
      continue;
    }
    Code(item, coder);
    // The argument itself stays on the stack; these instructions only raise the count and leave
    // the recorded depth as it was after the argument.
    fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, count);
    fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, 1);
    fxCoderAddByte(coder, -1, SX_CODE_ADD);
    fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, count);
    fxCoderAddByte(coder, -1, SX_CODE_POP);
  }
  // The count is pushed after the last argument, where the call instruction expects it, and its
  // slot can be released afterwards.
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, count);
  fxCoderUnuseTemporaryVariables(coder, 1);
}

// ---- Assignments ----------------------------------------------------------------------

// An instance field: defined on this as an own property, private or not.
void FieldDefinitionCode(sxAssignNode* assign, sxCoder* coder) {
  sxNode* reference = assign->reference;
  int32_t flags = SX_PROPERTY_DECLARED_FLAG;
  if (fxNodeKind(reference) == SX_TOKEN_MEMBER_AT) {
    // A private field: its key made from the class's brand.
    sxMemberAtNode* member = (sxMemberAtNode*)reference;
    Code(member->reference, coder);
    Code(member->at, coder);
    // The private flag goes with a key made from a brand, and such a field is also kept out of
    // enumeration. A public field carries only the declared flag.
    flags |= SX_PROPERTY_PRIVATE_FLAG | SX_PROPERTY_DONT_ENUM_FLAG;
  } else {
    sxMemberNode* member = (sxMemberNode*)reference;
    Code(member->reference, coder);
    // A named field has no key expression, so its symbol is pushed as a value to give NEW_PROPERTY
    // the same three entries as the private case.
    fxCoderAddSymbol(coder, 1, SX_CODE_SYMBOL, fxSymbolOf(member->symbol));
  }
  fxCoderAddByte(coder, 0, SX_CODE_AT);
  Code(assign->value, coder);
  fxCoderAddFlag(coder, -3, SX_CODE_NEW_PROPERTY, flags);
  // NEW_PROPERTY uses up all three entries. An assignment is an expression whose user expects one
  // value, so undefined takes that place.
  fxCoderAddByte(coder, 1, SX_CODE_UNDEFINED);
}

void fxAssignNodeCode(sxNode* node, sxCoder* coder) {
  sxAssignNode* assign = (sxAssignNode*)node;
  if ((node->flags & SX_MARK_FIELD) &&
      (fxNodeKind(assign->reference) == SX_TOKEN_MEMBER || fxNodeKind(assign->reference) == SX_TOKEN_MEMBER_AT)) {
    FieldDefinitionCode(assign, coder);
    return;
  }
  // Reference, value, assign is the order JavaScript requires: in o[k()] = v() the call to k runs
  // before the call to v. It also puts the value above the entries that CodeAssign expects below
  // it.
  CodeReference(assign->reference, coder);
  Code(assign->value, coder);
  CodeAssign(assign->reference, coder);
}

// A member target with a default inside a pattern: [o.p = 1] = a.
void fxAssignNodeCodeReference(sxNode* node, sxCoder* coder, int32_t) {
  CodeReference(((sxAssignNode*)node)->reference, coder);
}

void fxAssignNodeCodeAssign(sxNode* node, sxCoder* coder, int32_t) {
  sxAssignNode* assign = (sxAssignNode*)node;
  // Here the node's value is the default, not the value to assign: the pattern has already pushed
  // that one, and it is replaced only if undefined.
  DefaultValue(assign->value, coder);
  CodeAssign(assign->reference, coder);
}

void fxCompoundExpressionNodeCode(sxNode* node, sxCoder* coder) {
  sxAssignNode* assign = (sxAssignNode*)node;
  // Leaves the target's reference entries with the old value on top. On failure nothing has been
  // coded, so returning after the report leaves the stack account as it was.
  if (!CurrentValue(assign->reference, coder)) {
    fxReportParserError(coder->parser, 0, node, SX_PARSER_SHAPE_ERROR, "no reference");
    return;
  }
  sxTargetCode* end = fxCoderCreateTarget(coder);
  int16_t kind = fxNodeKind(node);
  int32_t opcode = node->description->opcode;
  bool logical = opcode == 0;
  if (logical) {
    fxCoderAddByte(coder, 1, SX_CODE_DUB);
    if (kind == SX_TOKEN_COALESCE_ASSIGN) {
      fxCoderAddByte(coder, 1, SX_CODE_UNDEFINED);
      fxCoderAddByte(coder, -1, SX_CODE_NOT_EQUAL);
    }
    fxCoderAddBranch(coder, -1, kind == SX_TOKEN_AND_ASSIGN ? SX_CODE_BRANCH_ELSE : SX_CODE_BRANCH_IF, end);
    fxCoderAddByte(coder, -1, SX_CODE_POP);
  }
  Code(assign->value, coder);
  // The old value and the right side are both on the stack, so the operator combines them into the
  // value to store.
  if (!logical) fxCoderAddByte(coder, -1, opcode);
  CodeAssign(assign->reference, coder);
  if (logical) {
    // A skipped assignment leaves the reference below the current value.
    int16_t referenceKind = fxNodeKind(assign->reference);
    int32_t below = referenceKind == SX_TOKEN_MEMBER_AT ? 2 : referenceKind == SX_TOKEN_MEMBER ? 1
                    : fxCoderDeclarationOf(assign->reference) ? 0 : 1;
    // The assigning path has already used up the reference, the skipping path has not, so end lies
    // deeper by that many entries. For o.p ||= v the assigning path ends with [v] while the
    // skipping path arrives with [o, old].
    end->stackLevel = coder->stackLevel + below;
    sxTargetCode* join = fxCoderCreateTarget(coder);
    if (below) {
      // The assigning path must go round the cleanup below, since it has no reference entries left
      // to remove.
      fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, join);
      fxCoderAdd(coder, below, end);
      for (int32_t i = 0; i < below; i++) {
        // Each turn brings the entry below the value to the top and drops it. For o[k] the stack
        // goes [o, k, old], [o, old], [old], the same depth as at join.
        fxCoderAddByte(coder, 0, SX_CODE_SWAP);
        fxCoderAddByte(coder, -1, SX_CODE_POP);
      }
      fxCoderAdd(coder, 0, join);
      return;
    }
  }
  // Reached by the operator forms, where nothing branches to end, and by the logical forms on a
  // declared variable, where both paths already hold just one value.
  fxCoderAdd(coder, 0, end);
}

void fxPostfixExpressionNodeCode(sxNode* node, sxCoder* coder) {
  sxUnaryExpressionNode* update = (sxUnaryExpressionNode*)node;
  if (!CurrentValue(update->right, coder)) {
    fxReportParserError(coder->parser, 0, node, SX_PARSER_SHAPE_ERROR, "no reference");
    return;
  }
  // When the result is not used, the old value need not be kept. The new value left by the
  // assignment then serves as the one value the expression owes.
  bool old = !(node->flags & SX_MARK_NO_VALUE);
  int32_t slot = 0;
  if (old) {
    slot = fxCoderUseTemporaryVariable(coder);
    // The old value has to be the converted number. For x = "5", x++ stores 6 and yields the
    // number 5, not the string.
    fxCoderAddByte(coder, 0, SX_CODE_PLUS);
    fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, slot);
  }
  fxCoderAddByte(coder, 0, node->description->opcode);
  CodeAssign(update->right, coder);
  if (old) {
    // Exchanges the assignment's result for the saved old value, which keeps the depth at one.
    fxCoderAddByte(coder, -1, SX_CODE_POP);
    fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, slot);
    fxCoderUnuseTemporaryVariables(coder, 1);
  }
}

void fxDeleteNodeCode(sxNode* node, sxCoder* coder) {
  sxNode* operand = ((sxUnaryExpressionNode*)node)->right;
  switch (fxNodeKind(operand)) {
    case SX_TOKEN_ACCESS: {
      if (node->flags & SX_PARSE_STRICT)
        fxReportParserError(coder->parser, 0, node, SX_PARSER_EARLY_ERROR, "delete identifier (strict code)");
      // A declared name is deleted through its slot, with the opcode depending on whether it is
      // captured in a closure. An undeclared one is looked up by symbol in the eval or global
      // scope.
      sxNode* declaration = fxCoderDeclarationOf(operand);
      if (declaration)
        fxCoderAddIndex(coder, 1, (declaration->flags & SX_DECLARATION_CAPTURED) ? SX_CODE_DELETE_CLOSURE : SX_CODE_DELETE_LOCAL,
                        Declare(declaration)->index);
      else
        fxCoderAddSymbol(coder, 1, coder->evalFlag ? SX_CODE_DELETE_EVAL : SX_CODE_DELETE_GLOBAL, SymbolOf(operand));
      return;
    }
    case SX_TOKEN_MEMBER: {
      sxMemberNode* member = (sxMemberNode*)operand;
      Code(member->reference, coder);
      if (operand->flags & SX_MARK_PRIVATE) {
        sxSlot* key = fxReadAtom(coder->parser->machine, fxSymbolOf(member->symbol));
        fxReportParserError(coder->parser, 0, node, SX_PARSER_EARLY_ERROR, "member '%s' is private",
                            fxTraceToBytes(key ? key->value.key.string : nullptr));
      }
      fxCoderAddSymbol(coder, 0, IsSuper(member->reference) ? SX_CODE_DELETE_SUPER : SX_CODE_DELETE_PROPERTY,
                       fxSymbolOf(member->symbol));
      return;
    }
    case SX_TOKEN_MEMBER_AT: {
      sxMemberAtNode* member = (sxMemberAtNode*)operand;
      // Like a read of the same member, but the last instruction leaves the outcome of the
      // deletion instead of the property's value.
      Code(member->reference, coder);
      Code(member->at, coder);
      fxCoderAddByte(coder, 0, SX_CODE_AT);
      fxCoderAddByte(coder, -1, IsSuper(member->reference) ? SX_CODE_DELETE_SUPER_AT : SX_CODE_DELETE_PROPERTY_AT);
      return;
    }
    case SX_TOKEN_UNDEFINED:
      fxCoderAddSymbol(coder, 1, SX_CODE_DELETE_GLOBAL, SX_PARSER_ID_UNDEFINED);
      return;
    default:
      // An operand that is not a reference is still evaluated for its side effects; its value is
      // dropped and the result is true.
      Code(operand, coder);
      fxCoderAddByte(coder, -1, SX_CODE_POP);
      fxCoderAddByte(coder, 1, SX_CODE_TRUE);
      return;
  }
}

// ---- Literals ---------------------------------------------------------------------------

// Items stored at a running index, spreads expanded.
static void ArrayWithSpread(sxNodeList* items, int32_t array, sxCoder* coder) {
  // Spreads make the item positions unknown while coding, so the index is a run-time variable. For
  // [...[7, 8], , 9] it stores at 0 and 1, moves past 2 for the elision and stores 9 at 3.
  int32_t index = fxCoderUseTemporaryVariable(coder);
  fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, 0);
  fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, index);
  for (sxNode* item = items ? items->first : nullptr; item; item = item->next) {
    if (fxNodeKind(item) == SX_TOKEN_SPREAD) {
      int32_t iterator = fxCoderUseTemporaryVariable(coder);
      int32_t step = fxCoderUseTemporaryVariable(coder);
      int32_t next = fxCoderUseTemporaryVariable(coder);
      sxTargetCode* loop = fxCoderCreateTarget(coder);
      sxTargetCode* end = fxCoderCreateTarget(coder);
      Code(((sxExpressionNode*)item)->expression, coder);
      fxCoderAddFlag(coder, 0, SX_CODE_FOR_OF, 0);
      fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, iterator);
      fxCoderIteratorNext(coder, iterator, next);
      fxCoderAdd(coder, 0, loop);
      fxCoderIteratorStep(coder, iterator, next);
      // The step result is kept in a slot because array and index must be pushed before its value.
      // Unlike in SpreadArguments, nothing is therefore left on the stack when the branch to end
      // is taken.
      fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, step);
      fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_DONE);
      fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, end);
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, array);
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, index);
      fxCoderAddByte(coder, 0, SX_CODE_AT);
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, step);
      fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_VALUE);
      // The store leaves the value, which the POP after it drops; each turn of the loop must end
      // at the depth where it began.
      fxCoderAddByte(coder, -2, SX_CODE_SET_PROPERTY_AT);
      fxCoderAddByte(coder, -1, SX_CODE_POP);
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, index);
      fxCoderAddByte(coder, 0, SX_CODE_INCREMENT);
      fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, index);
      fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, loop);
      fxCoderAdd(coder, 0, end);
      fxCoderUnuseTemporaryVariables(coder, 3);
      continue;
    }
    // An elision stores nothing but still moves the index on, which leaves the position without a
    // property.
    if (fxNodeKind(item) != SX_TOKEN_ELISION) {
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, array);
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, index);
      fxCoderAddByte(coder, 0, SX_CODE_AT);
      Code(item, coder);
      fxCoderAddByte(coder, -2, SX_CODE_SET_PROPERTY_AT);
      fxCoderAddByte(coder, -1, SX_CODE_POP);
    }
    fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, index);
    fxCoderAddByte(coder, 0, SX_CODE_INCREMENT);
    fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, index);
  }
  fxCoderUnuseTemporaryVariables(coder, 1);
}

namespace {

// The most items an array literal of numbers pushes before its array is made.
constexpr int32_t kNumberItems = 256;

bool IsNumberLiteral(sxNode* node) {
  // Looks through one minus only: -1 qualifies, while -(-1) still shows a minus underneath and
  // does not.
  if (fxNodeKind(node) == SX_TOKEN_MINUS) node = ((sxUnaryExpressionNode*)node)->right;
  int16_t kind = fxNodeKind(node);
  return kind == SX_TOKEN_INTEGER || kind == SX_TOKEN_NUMBER;
}

// A literal of numbers only: its values are pushed and the array made of
// them at once, its numbers kept as such (no element cell each).
bool NumberItems(const sxNodeList* items) {
  // An empty literal is refused here and made by the general path. The upper bound limits how many
  // values are on the stack at once.
  if (!items || items->length < 1 || items->length > kNumberItems) return false;
  for (sxNode* item = items->first; item; item = item->next)
    if (!IsNumberLiteral(item)) return false;
  return true;
}

}  // namespace

void fxArrayNodeCode(sxNode* node, sxCoder* coder) {
  sxNodeList* items = ((sxItemsNode*)node)->items;
  if (!(node->flags & SX_MARK_SPREAD) && NumberItems(items)) {
    for (sxNode* item = items->first; item; item = item->next) Code(item, coder);
    fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, items->length);
    // For [1, 2, 3] the stack holds three values and the number 3, four entries, and the delta -3
    // leaves the array.
    fxCoderAddByte(coder, -items->length, SX_CODE_NUMBERS);
    return;
  }
  int32_t array = fxCoderUseTemporaryVariable(coder);
  fxCoderAddByte(coder, 1, SX_CODE_ARRAY);
  // SET_LOCAL keeps the array on the stack, where it remains as the literal's result. The element
  // stores below push it again from the slot and clean up after themselves.
  fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, array);
  if (node->flags & SX_MARK_SPREAD) {
    ArrayWithSpread(items, array, coder);
    fxCoderUnuseTemporaryVariables(coder, 1);
    return;
  }
  int32_t count = items ? items->length : 0;
  if (count) {
    bool holes = false;
    // One elision is enough to rule out DIMENSION below, which is coded only when each position
    // gets a value.
    for (sxNode* item = items->first; item; item = item->next) holes = holes || fxNodeKind(item) == SX_TOKEN_ELISION;
    fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, array);
    fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, count);
    // The length is set from the item count because elisions store nothing: [1, , 3] has length 3
    // with properties at 0 and 2 only.
    fxCoderAddSymbol(coder, -1, SX_CODE_SET_PROPERTY, kLengthID);
    fxCoderAddByte(coder, -1, SX_CODE_POP);
    if (!holes) {
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, array);
      fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, count);
      fxCoderAddByte(coder, -2, SX_CODE_DIMENSION);
    }
    int32_t i = 0;
    for (sxNode* item = items->first; item; item = item->next, i++) {
      // The loop still advances i, so the items after a hole keep their source positions.
      if (fxNodeKind(item) == SX_TOKEN_ELISION) continue;
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, array);
      fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, i);
      fxCoderAddByte(coder, 0, SX_CODE_AT);
      Code(item, coder);
      fxCoderAddByte(coder, -2, SX_CODE_SET_PROPERTY_AT);
      fxCoderAddByte(coder, -1, SX_CODE_POP);
    }
  }
  fxCoderUnuseTemporaryVariables(coder, 1);
}

// Copies the enumerable keys of the value in slot source into the object in
// slot target, each defined as a plain data property; the stack is unchanged.
static void CopyKeys(sxCoder* coder, int32_t target, int32_t source) {
  int32_t iterator = fxCoderUseTemporaryVariable(coder);
  int32_t step = fxCoderUseTemporaryVariable(coder);
  int32_t key = fxCoderUseTemporaryVariable(coder);
  sxTargetCode* loop = fxCoderCreateTarget(coder);
  sxTargetCode* end = fxCoderCreateTarget(coder);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, source);
  // The own flag restricts the enumeration to the source's own keys, so inherited properties are
  // not copied.
  fxCoderAddFlag(coder, 0, SX_CODE_FOR_IN, SX_ITERATE_OWN_FLAG);
  fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, iterator);
  fxCoderAdd(coder, 0, loop);
  fxCoderIteratorStep(coder, iterator);
  fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, step);
  fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_DONE);
  fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, end);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, target);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, source);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, step);
  fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_VALUE);
  fxCoderAddByte(coder, 0, SX_CODE_AT);
  // The converted key is saved because the read below uses it up and the definition needs it
  // again. Both then use the same conversion.
  fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, key);
  fxCoderAddByte(coder, -1, SX_CODE_GET_PROPERTY_AT);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, key);
  // The read leaves [target, value] and the key is pushed above it; the swap gives the [target,
  // key, value] order that NEW_PROPERTY expects.
  fxCoderAddByte(coder, 0, SX_CODE_SWAP);
  fxCoderAddFlag(coder, -3, SX_CODE_NEW_PROPERTY, 0);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, loop);
  fxCoderAdd(coder, 0, end);
  fxCoderUnuseTemporaryVariables(coder, 3);
}

void fxObjectNodeCode(sxNode* node, sxCoder* coder) {
  sxNodeList* items = ((sxItemsNode*)node)->items;
  static const sxUnit kProto[] = u"__proto__";
  // The name is turned into a symbol so that keys can be compared by number in the loop below.
  uint16_t protoID = fxNewParserSymbol(coder->parser, kProto);
  int32_t object = fxCoderUseTemporaryVariable(coder);
  sxNode* proto = nullptr;
  for (sxNode* item = items ? items->first : nullptr; item; item = item->next) {
    // Only an uncomputed item without the concise mark can set the prototype. A computed key
    // spelled the same is a PROPERTY_AT node and becomes an ordinary property.
    if (fxNodeKind(item) != SX_TOKEN_PROPERTY || (item->flags & SX_MARK_CONCISE)) continue;
    if (fxSymbolOf(((sxPairNode*)item)->key) != protoID) continue;
    if (proto) {
      fxReportParserError(coder->parser, 0, item, SX_PARSER_EARLY_ERROR, "invalid __proto__");
      continue;
    }
    proto = item;
    Code(((sxPairNode*)item)->value, coder);
    // INSTANTIATE turns the prototype value into the new object, so this path ends with one entry,
    // like the OBJECT instruction used when no prototype is given.
    fxCoderAddByte(coder, 0, SX_CODE_INSTANTIATE);
  }
  if (!proto) fxCoderAddByte(coder, 1, SX_CODE_OBJECT);
  // The object stays on the stack as the result, and the slot lets each item push it anew without
  // tracking its depth.
  fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, object);
  for (sxNode* item = items ? items->first : nullptr; item; item = item->next) {
    int16_t kind = fxNodeKind(item);
    if (item == proto) continue;
    if (kind == SX_TOKEN_SPREAD) {
      // The spread value gets its own slot because CopyKeys reads it once to enumerate and again
      // for each key.
      int32_t source = fxCoderUseTemporaryVariable(coder);
      Code(((sxExpressionNode*)item)->expression, coder);
      fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, source);
      CopyKeys(coder, object, source);
      fxCoderUnuseTemporaryVariables(coder, 1);
      continue;
    }
    if (kind != SX_TOKEN_PROPERTY && kind != SX_TOKEN_PROPERTY_AT) {
      fxReportParserError(coder->parser, 0, item, SX_PARSER_SHAPE_ERROR, "no value");
      continue;
    }
    sxPairNode* pair = (sxPairNode*)item;
    fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, object);
    // Both forms put a key above the object: a constant symbol for a plain name, or the value of
    // the expression for a computed one. From AT on they are handled alike.
    if (kind == SX_TOKEN_PROPERTY)
      fxCoderAddSymbol(coder, 1, SX_CODE_SYMBOL, fxSymbolOf(pair->key));
    else
      Code(pair->key, coder);
    fxCoderAddByte(coder, 0, SX_CODE_AT);
    if (fxNodeKind(pair->value) == SX_TOKEN_BINDING) {
      fxReportParserError(coder->parser, 0, item, SX_PARSER_SYNTAX_ERROR, "invalid property");
      // A binding as a value, as in {a = 1}, is valid only in a pattern. After the report a dummy
      // value is pushed, so that NEW_PROPERTY still finds its three entries and coding can go on.
      fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, 0);
    } else {
      Code(pair->value, coder);
    }
    int32_t flags = (item->flags & SX_MARK_GETTER) ? 32 : (item->flags & SX_MARK_SETTER) ? 64 : 0;
    // Uses up object, key and value, and leaves only the object kept for the result.
    fxCoderAddFlag(coder, -3, SX_CODE_NEW_PROPERTY, flags);
  }
  fxCoderUnuseTemporaryVariables(coder, 1);
}

// A tagged template: the tag (with its this) is read first, then the
// strings object, the substitutions and their count, then the call.
static void TaggedTemplate(sxNode* node, sxCoder* coder) {
  sxTemplateNode* node_ = (sxTemplateNode*)node;
  sxNode* tag = node_->reference;
  int16_t tagKind = fxNodeKind(tag);
  int32_t self = fxCoderUseTemporaryVariable(coder);
  int32_t function = fxCoderUseTemporaryVariable(coder);
  if (tagKind == SX_TOKEN_MEMBER || tagKind == SX_TOKEN_MEMBER_AT) {
    Code(((sxMemberNode*)tag)->reference, coder);
    MemberFunction(tag, coder);
  } else {
    fxCoderAddByte(coder, 1, SX_CODE_UNDEFINED);
    Code(tag, coder);
  }
  // The function is on top of its this, so it is stored first. The slots are pushed back in the
  // opposite order, this and then the function, above the arguments.
  fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, function);
  fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, self);

  int32_t raw = fxCoderUseTemporaryVariable(coder);
  int32_t cooked = fxCoderUseTemporaryVariable(coder);
  // The strings object is made once per site: later evaluations take it
  // from the site variable (past the temporaries, which both paths make).
  sxTargetCode* made = nullptr;
  if (node_->site) {
    made = fxCoderCreateTarget(coder);
    fxCoderGetVariable(coder, node_->site);
    fxCoderAddByte(coder, 1, SX_CODE_DUB);
    // The copy is used up by the test, so a strings object found in the site variable is already
    // in place at made. Otherwise the empty value is popped and the object is built.
    fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, made);
    fxCoderAddByte(coder, -1, SX_CODE_POP);
  }
  int32_t strings = 0;
  for (sxNode* item = node_->items ? node_->items->first : nullptr; item; item = item->next)
    if (fxNodeKind(item) == SX_TOKEN_TEMPLATE_MIDDLE) strings++;
  // Makes the cooked and the raw array alike, each with its final length; neither stays on the
  // stack. For a template such as a${x}b both get length 2.
  for (int32_t slot : {cooked, raw}) {
    fxCoderAddByte(coder, 1, SX_CODE_ARRAY);
    fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, slot);
    fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, strings);
    fxCoderAddSymbol(coder, -1, SX_CODE_SET_PROPERTY, kLengthID);
    fxCoderAddByte(coder, -1, SX_CODE_POP);
  }
  int32_t i = 0;
  for (sxNode* item = node_->items ? node_->items->first : nullptr; item; item = item->next) {
    if (fxNodeKind(item) != SX_TOKEN_TEMPLATE_MIDDLE) continue;
    sxTemplateItemNode* part = (sxTemplateItemNode*)item;
    for (int32_t slot : {cooked, raw}) {
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, slot);
      fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, i);
      fxCoderAddByte(coder, 0, SX_CODE_AT);
      // The two arrays have the same indexes and differ only in the text: the part's string for
      // cooked, its raw form for the other.
      Code(slot == cooked ? part->string : part->raw, coder);
      // The elements are defined with flags instead of being assigned, so they can be neither
      // deleted nor overwritten by the tag.
      fxCoderAddFlag(coder, -3, SX_CODE_NEW_PROPERTY, SX_PROPERTY_DONT_DELETE_FLAG | SX_PROPERTY_DONT_SET_FLAG);
    }
    i++;
  }
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, cooked);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, raw);
  // Ties the raw array to the cooked one, so that the single object passed to the tag carries
  // both.
  fxCoderAddSymbol(coder, -1, SX_CODE_SET_PROPERTY, SX_PARSER_ID_RAW);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, cooked);
  fxCoderAddByte(coder, 0, SX_CODE_TEMPLATE);
  if (made) {
    // Stores the finished object for later evaluations and leaves it on the stack, which matches
    // the depth of the path that branches to made.
    fxCoderSetVariable(coder, node_->site);
    fxCoderAdd(coder, 0, made);
  }
  // Starts at 1 because the strings object is the first argument. For one substitution count is 2,
  // and the five entries [strings, x, 2, this, function] become one result, a delta of -4.
  int32_t count = 1;
  for (sxNode* item = node_->items ? node_->items->first : nullptr; item; item = item->next) {
    if (fxNodeKind(item) == SX_TOKEN_TEMPLATE_MIDDLE) continue;
    Code(item, coder);
    count++;
  }
  fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, count);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, self);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, function);
  fxCoderAddByte(coder, -(count + 2), (node->flags & SX_MARK_TAIL) ? SX_CODE_CALL_TAIL : SX_CODE_CALL);
  fxCoderUnuseTemporaryVariables(coder, 4);
}

void fxTemplateNodeCode(sxNode* node, sxCoder* coder) {
  sxTemplateNode* node_ = (sxTemplateNode*)node;
  if (node_->reference) {
    TaggedTemplate(node, coder);
    return;
  }
  // Each substitution is converted to a string first (an object's toString
  // before its valueOf), then the parts are added.
  bool first = true;
  for (sxNode* item = node_->items ? node_->items->first : nullptr; item; item = item->next) {
    if (fxNodeKind(item) == SX_TOKEN_TEMPLATE_MIDDLE) {
      // In an untagged template only the string of a part is used. The raw form matters to tags
      // alone.
      Code(((sxTemplateItemNode*)item)->string, coder);
    } else {
      Code(item, coder);
      fxCoderAddByte(coder, 0, SX_CODE_TO_STRING);
    }
    // Parts are joined as they come, so at most two are on the stack. For a${1}b the steps are
    // "a", then "a1", then "a1b"; the first part has nothing to be added to.
    if (!first) fxCoderAddByte(coder, -1, SX_CODE_ADD);
    first = false;
  }
}

// ---- Patterns -------------------------------------------------------------------------

namespace {

// One step of a pattern's iterator into value, branching to exhausted once
// it is done. Done is set first, so that a step that throws leaves the
// iterator unclosed.
void IteratorStepInto(sxCoder* coder, int32_t iterator, int32_t next, int32_t value, int32_t done,
                      sxTargetCode* exhausted) {
  // Sets done before the step and clears it only after the value was read. If the step, its done
  // or its value throws, the handler in fxArrayBindingNodeCodeAssign sees true and does not close
  // the iterator.
  fxCoderAddByte(coder, 1, SX_CODE_TRUE);
  fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, done);
  fxCoderIteratorStep(coder, iterator, next);
  // The value slot first holds the whole step result, then the value taken from it. After a branch
  // to exhausted it holds the result object, so the code at that target must not read it as an
  // element.
  fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, value);
  fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_DONE);
  fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, exhausted);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, value);
  fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_VALUE);
  fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, value);
  fxCoderAddByte(coder, 1, SX_CODE_FALSE);
  fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, done);
}

}  // namespace

// The iterator is closed at the end only when it did not say it was done;
// once done, it is not asked for more. An exception thrown by a target, a
// default value or an assignment closes it too (its return's own failure
// ignored); one thrown by the iterator itself does not.
void fxArrayBindingNodeCodeAssign(sxNode* node, sxCoder* coder, int32_t) {
  sxPatternNode* pattern = (sxPatternNode*)node;
  sxTargetCode* end = fxCoderCreateTarget(coder);
  sxTargetCode* finish = fxCoderCreateTarget(coder);
  DefaultValue(pattern->initializer, coder);
  int32_t iterator = fxCoderUseTemporaryVariable(coder);
  int32_t rest = fxCoderUseTemporaryVariable(coder);
  int32_t value = fxCoderUseTemporaryVariable(coder);
  int32_t done = fxCoderUseTemporaryVariable(coder);
  int32_t next = fxCoderUseTemporaryVariable(coder);
  // The copy is for the iterator; the original stays below as the result of the assignment
  // expression.
  fxCoderAddByte(coder, 1, SX_CODE_DUB);
  fxCoderAddFlag(coder, 0, SX_CODE_FOR_OF, 0);
  fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, iterator);
  fxCoderIteratorNext(coder, iterator, next);
  // Done must be set before the handler is installed, as the handler reads it. Getting the
  // iterator lies ahead of the CATCH too, so a failure there has nothing to close.
  fxCoderAddByte(coder, 1, SX_CODE_FALSE);
  fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, done);
  sxTargetCode* caught = fxCoderCreateTarget(coder);
  fxCoderAddBranch(coder, 0, SX_CODE_CATCH, caught);
  // A generator's return resumption at a yield inside the pattern comes
  // here first, to close the iterator.
  sxTargetCode* returnTarget = coder->returnTarget;
  sxTargetCode* returning = nullptr;
  if (returnTarget) {
    returning = fxCoderCreateTarget(coder);
    returning->original = returnTarget;
    returning->kept = returnTarget->kept;  // closing here cannot suspend
    // While the items are coded, a return inside them is directed to returning. The saved target
    // has to be put back after the loop, or later returns in the function would run this pattern's
    // closing code.
    coder->returnTarget = returning;
  }
  for (sxNode* item = pattern->items ? pattern->items->first : nullptr; item; item = item->next) {
    int16_t kind = fxNodeKind(item);
    if (kind == SX_TOKEN_REST_BINDING) {
      sxNode* target = ((sxRestBindingNode*)item)->binding;
      sxTargetCode* loop = fxCoderCreateTarget(coder);
      sxTargetCode* exhausted = fxCoderCreateTarget(coder);
      // The target's reference is evaluated before the remaining values are drawn, so it comes
      // ahead of their side effects and lies below the array at the assignment.
      CodeReference(target, coder);
      fxCoderAddByte(coder, 1, SX_CODE_ARRAY);
      fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, rest);
      fxCoderAdd(coder, 0, loop);
      // An earlier element may already have exhausted the iterator. Then no step is made and the
      // rest array stays empty.
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, done);
      fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, exhausted);
      IteratorStepInto(coder, iterator, next, value, done, exhausted);
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, rest);
      fxCoderAddByte(coder, 1, SX_CODE_DUB);
      // The array's current length is the next index, so each value is appended without a separate
      // counter: the first goes to 0, the second to 1.
      fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, kLengthID);
      fxCoderAddByte(coder, 0, SX_CODE_AT);
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, value);
      fxCoderAddByte(coder, -2, SX_CODE_SET_PROPERTY_AT);
      fxCoderAddByte(coder, -1, SX_CODE_POP);
      fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, loop);
      fxCoderAdd(coder, 0, exhausted);
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, rest);
      // On leaving the loop done is true, so the code after the items does not close the iterator.
      // That also frees the rest slot for its second use there.
      CodeAssign(target, coder);
      fxCoderAddByte(coder, -1, SX_CODE_POP);
      break;
    }
    bool hole = kind == SX_TOKEN_SKIP_BINDING;
    sxTargetCode* missing = fxCoderCreateTarget(coder);
    sxTargetCode* join = fxCoderCreateTarget(coder);
    // The reference comes before the step, so in [o[k()]] = it the call to k runs before the
    // iterator is advanced. A hole has no target and so no reference.
    if (!hole) CodeReference(item, coder);
    // The element's value, undefined once the iterator is done.
    fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, done);
    fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, missing);
    // A hole steps as well: [, b] must draw the first value to reach the second. Only the value is
    // ignored.
    IteratorStepInto(coder, iterator, next, value, done, missing);
    if (hole) {
      fxCoderAddByte(coder, 1, SX_CODE_UNDEFINED);
    } else {
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, value);
    }
    fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, join);
    // The path that found a value has pushed one entry and branched away; the path arriving here
    // has not, so the recorded depth is lowered before undefined is pushed.
    fxCoderAdd(coder, -1, missing);
    fxCoderAddByte(coder, 1, SX_CODE_UNDEFINED);
    fxCoderAdd(coder, 0, join);
    // A default belongs to the item and is applied by its assign handler, so it also covers an
    // element missing because the iterator ran out.
    if (!hole) CodeAssign(item, coder);
    fxCoderAddByte(coder, -1, SX_CODE_POP);
  }
  coder->returnTarget = returnTarget;
  // Removes the handler before the normal close: an exception thrown by the iterator's return
  // method then goes straight to the surrounding code and does not come back to caught.
  fxCoderAddByte(coder, 0, SX_CODE_UNCATCH);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, done);
  fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, finish);
  // This is the argument count for the call of return, pushed early so that the path without a
  // return method has an entry to pop too.
  fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, 0);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, iterator);
  fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_RETURN);
  // The rest slot is free again and holds the return method, which has to be pushed above the
  // iterator for the call.
  fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, rest);
  fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_ELSE, end);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, iterator);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, rest);
  fxCoderAddByte(coder, -2, SX_CODE_CALL);
  fxCoderAddByte(coder, 0, SX_CODE_CHECK_INSTANCE);
  // Both paths leave one value (the count or the call's result) to pop.
  fxCoderAdd(coder, 0, end);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
  sxTargetCode* after = fxCoderCreateTarget(coder);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, after);
  // A thrown exception: kept while the iterator is closed, then thrown again.
  sxTargetCode* rethrow = fxCoderCreateTarget(coder);
  fxCoderAdd(coder, 0, caught);
  fxCoderAddByte(coder, 1, SX_CODE_EXCEPTION);
  // The value slot is no longer needed for an element, so it keeps the exception while closing
  // uses the stack and the rest slot.
  fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, value);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, done);
  // True means that the iterator had finished or had itself thrown; then it is left alone and the
  // exception is passed on.
  fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, rethrow);
  // A second handler covers the closing. If that throws, control also reaches rethrow, where the
  // saved first exception is thrown, so the later one is dropped.
  fxCoderAddBranch(coder, 0, SX_CODE_CATCH, rethrow);
  fxCoderIteratorClose(coder, iterator, rest, SX_CLOSE_NULLISH);
  fxCoderAddByte(coder, 0, SX_CODE_UNCATCH);
  fxCoderAdd(coder, 0, rethrow);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, value);
  fxCoderAddByte(coder, -1, SX_CODE_THROW);
  if (returning) {
    // Closed as on a normal end (a return answering no object, or
    // throwing, fails), then on to the function's return.
    sxTargetCode* closed = fxCoderCreateTarget(coder);
    fxCoderAdd(coder, 0, returning);
    // This point is reached by a branch, not by a throw, so the handler from the start of the
    // pattern is still installed and must be removed here.
    fxCoderAddByte(coder, 0, SX_CODE_UNCATCH);
    fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, done);
    fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, closed);
    fxCoderIteratorClose(coder, iterator, rest, SX_CLOSE_NULLISH | SX_CLOSE_CHECK);
    fxCoderAdd(coder, 0, closed);
    // The environment and scope are brought to what the outer target expects before branching
    // there, since the branch leaves this pattern's temporaries behind.
    fxCoderAdjustEnvironment(coder, returnTarget);
    fxCoderAdjustScope(coder, returnTarget);
    fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, returnTarget);
  }
  // Both targets fall at the same place: finish is the exit when the iterator was done, after the
  // one that jumps over the exception and return code.
  fxCoderAdd(coder, 0, after);
  fxCoderAdd(coder, 0, finish);
  fxCoderUnuseTemporaryVariables(coder, 5);
}

void fxObjectBindingNodeCodeAssign(sxNode* node, sxCoder* coder, int32_t) {
  sxPatternNode* pattern = (sxPatternNode*)node;
  DefaultValue(pattern->initializer, coder);
  fxCoderAddByte(coder, 1, SX_CODE_DUB);
  // Converts a copy, so the slot holds the object to read from while the unconverted value stays
  // as the expression's result. It is coded even for a pattern without items.
  fxCoderAddByte(coder, 0, SX_CODE_TO_INSTANCE);
  int32_t object = fxCoderUseTemporaryVariable(coder);
  fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, object);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
  // Looks ahead to the last item, because the code for the earlier items depends on whether a rest
  // element follows them.
  bool rest = pattern->items && pattern->items->length &&
              [&] {
                sxNode* last = pattern->items->first;
                while (last->next) last = last->next;
                return fxNodeKind(last) == SX_TOKEN_REST_BINDING;
              }();
  // With a rest element each computed key is kept to be left out of it.
  int32_t kept = 0;
  for (sxNode* item = pattern->items ? pattern->items->first : nullptr; item; item = item->next) {
    int16_t kind = fxNodeKind(item);
    if (kind == SX_TOKEN_REST_BINDING) {
      sxNode* target = ((sxRestBindingNode*)item)->binding;
      CodeReference(target, coder);
      int32_t copy = fxCoderUseTemporaryVariable(coder);
      fxCoderAddByte(coder, 1, SX_CODE_OBJECT);
      fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, copy);
      CopyKeys(coder, copy, object);
      // The kept keys lie in the slots directly after object, in item order, because each computed
      // item claims one and holds it until the end. For {[a]: x, b, [c]: y, ...r} they are object
      // + 1 and object + 2. A temporary claimed and held in between would break this.
      int32_t computed = object + 1;
      for (sxNode* named = pattern->items->first; named != item; named = named->next) {
        fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, copy);
        if (fxNodeKind(named) == SX_TOKEN_PROPERTY_BINDING) {
          // The names taken by earlier items are removed from the copy, never from the source. The
          // result of each deletion is popped with the copy's entry.
          fxCoderAddSymbol(coder, 0, SX_CODE_DELETE_PROPERTY, fxSymbolOf(((sxPairNode*)named)->key));
        } else {
          fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, computed++);
          fxCoderAddByte(coder, -1, SX_CODE_DELETE_PROPERTY_AT);
        }
        fxCoderAddByte(coder, -1, SX_CODE_POP);
      }
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, copy);
      fxCoderUnuseTemporaryVariables(coder, 1);
      CodeAssign(target, coder);
      fxCoderAddByte(coder, -1, SX_CODE_POP);
      break;
    }
    sxPairNode* pair = (sxPairNode*)item;
    // A slot is reserved for good only for a computed key with a rest element to come. A plain
    // name is a constant and can be repeated in the deletion.
    int32_t key = rest && kind != SX_TOKEN_PROPERTY_BINDING ? fxCoderUseTemporaryVariable(coder) : -1;
    if (key >= 0) kept++;
    int32_t at = -1;
    if (kind == SX_TOKEN_PROPERTY_BINDING) {
      // The reference is coded first, so that the property's value comes to lie above it as
      // CodeAssign expects.
      CodeReference(pair->value, coder);
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, object);
      fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, fxSymbolOf(pair->key));
    } else {
      // A computed key is made before the target is evaluated.
      at = key >= 0 ? key : fxCoderUseTemporaryVariable(coder);
      // The object is pushed only so that AT finds its [object, key] pair; it is popped once the
      // converted key is stored. The conversion thus happens once, and the rest deletion uses the
      // same key.
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, object);
      Code(pair->key, coder);
      fxCoderAddByte(coder, 0, SX_CODE_AT);
      fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, at);
      fxCoderAddByte(coder, -1, SX_CODE_POP);
      CodeReference(pair->value, coder);
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, object);
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, at);
      fxCoderAddByte(coder, -1, SX_CODE_GET_PROPERTY_AT);
    }
    CodeAssign(pair->value, coder);
    fxCoderAddByte(coder, -1, SX_CODE_POP);
    // A key no rest element needs is released at once, so the slot is reused by the next computed
    // item. Kept ones are released together at the end.
    if (at >= 0 && key < 0) fxCoderUnuseTemporaryVariables(coder, 1);
  }
  // One slot for the object plus the kept keys. The copy made for a rest element was released
  // where it was used.
  fxCoderUnuseTemporaryVariables(coder, 1 + kept);
}
