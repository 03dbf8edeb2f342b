// The syntax tree's descriptor and dispatch tables, the builders the parser
// drives through the node stack, the constructors scope analysis uses, and
// the Distribute operation of every node class.
#include <array>
#include <cstring>

#include "Opcodes.h"
#include "Coder.h"

namespace {

// Child field i of a node: fields are pointer-sized and follow the header.
sxNode*& Child(sxNode* node, int i) { return ((sxNode**)((uint8_t*)node + SX_NODE_HEADER_SIZE))[i]; }
// Nothing checks that the field really holds a list; the caller must know the node's layout.
sxNodeList* ListChild(sxNode* node, int i) { return (sxNodeList*)Child(node, i); }

// Passes the field on even when it is null, so a step must accept null. fxNodeDispatchBind and
// fxNodeDispatchHoist do.
void Visit(sxNode* node, int i, sxNodeStep step, void* parameter) { step(Child(node, i), parameter); }
// For children the grammar lets a program omit: fxPushNodeStruct leaves such a field null, and the
// step is then not called.
void VisitIfPresent(sxNode* node, int i, sxNodeStep step, void* parameter) {
  if (Child(node, i)) step(Child(node, i), parameter);
}
void VisitList(sxNode* node, int i, sxNodeStep step, void* parameter) {
  fxNodeListDistribute(ListChild(node, i), step, parameter);
}

// The functions from here on are the distribute entries of the dispatch tables. The numbers are
// child field positions, which must match the order in which the parser pushed the children.
void DistributeFirst(sxNode* node, sxNodeStep step, void* parameter) { Visit(node, 0, step, parameter); }
// Skips field 0, which in property, property binding and label nodes is a symbol and not a node to
// walk.
void DistributeSecond(sxNode* node, sxNodeStep step, void* parameter) { Visit(node, 1, step, parameter); }
// The order of the visits is the order in which the default bind and hoist passes reach the
// children, here left before right.
void DistributeFirstSecond(sxNode* node, sxNodeStep step, void* parameter) {
  Visit(node, 0, step, parameter);
  Visit(node, 1, step, parameter);
}
// Serves the conditional expression and the for-in and for-of loops, whose three children are all
// visited without a null test.
void DistributeThree(sxNode* node, sxNodeStep step, void* parameter) {
  for (int i = 0; i < 3; i++) Visit(node, i, step, parameter);
}
// Field 0 is the declared symbol and is never walked. Field 1 may be missing, as in a declaration
// without an initial value.
void DistributeBindingDeclareDefine(sxNode* node, sxNodeStep step, void* parameter) {
  VisitIfPresent(node, 1, step, parameter);
}
// Field 0 is the function's symbol, so the walk begins at field 1.
void DistributeFunction(sxNode* node, sxNodeStep step, void* parameter) {
  Visit(node, 1, step, parameter);
  Visit(node, 2, step, parameter);
}
void DistributeList(sxNode* node, sxNodeStep step, void* parameter) { VisitList(node, 0, step, parameter); }
// The items come before the optional field 1.
void DistributePattern(sxNode* node, sxNodeStep step, void* parameter) {
  VisitList(node, 0, step, parameter);
  VisitIfPresent(node, 1, step, parameter);
}
// The list itself may be absent, which is not the same as a list of length 0; both lead to no
// visits.
void DistributeModuleLink(sxNode* node, sxNodeStep step, void* parameter) {
  if (ListChild(node, 0)) VisitList(node, 0, step, parameter);
}
// Either field can be null: a default clause has no expression to compare, and a clause can be
// empty.
void DistributeCase(sxNode* node, sxNodeStep step, void* parameter) {
  VisitIfPresent(node, 0, step, parameter);
  VisitIfPresent(node, 1, step, parameter);
}
// The parameter is optional, as in catch { }, but the body in field 1 is always visited.
void DistributeCatch(sxNode* node, sxNodeStep step, void* parameter) {
  VisitIfPresent(node, 0, step, parameter);
  Visit(node, 1, step, parameter);
}
// Field 0 is the class symbol. The visits run 1, 3, 2 and not in field order, so field 3 is bound
// and hoisted before the items of list 2; passes that depend on the order see this one.
void DistributeClass(sxNode* node, sxNodeStep step, void* parameter) {
  VisitIfPresent(node, 1, step, parameter);
  Visit(node, 3, step, parameter);
  VisitList(node, 2, step, parameter);
}
// The three header parts may each be missing, as in for (;;), while field 3, the body, is visited
// unconditionally.
void DistributeFor(sxNode* node, sxNodeStep step, void* parameter) {
  for (int i = 0; i < 3; i++) VisitIfPresent(node, i, step, parameter);
  Visit(node, 3, step, parameter);
}
// Only the else branch in field 2 can be missing.
void DistributeIf(sxNode* node, sxNodeStep step, void* parameter) {
  Visit(node, 0, step, parameter);
  Visit(node, 1, step, parameter);
  VisitIfPresent(node, 2, step, parameter);
}
void DistributeSwitch(sxNode* node, sxNodeStep step, void* parameter) {
  Visit(node, 0, step, parameter);
  VisitList(node, 1, step, parameter);
}
// Field 0 is null for a plain template and set for a tagged one; the list in field 1 holds the
// pieces.
void DistributeTemplate(sxNode* node, sxNodeStep step, void* parameter) {
  VisitIfPresent(node, 0, step, parameter);
  VisitList(node, 1, step, parameter);
}
// Fields 1 and 2 are tested one by one, since a try may have a catch, a finally or both.
void DistributeTry(sxNode* node, sxNodeStep step, void* parameter) {
  Visit(node, 0, step, parameter);
  VisitIfPresent(node, 1, step, parameter);
  VisitIfPresent(node, 2, step, parameter);
}

}  // namespace

// Each table gives, in order, the functions to distribute, bind, hoist, code, code as an
// assignment target and code as a reference. Null means the node has no such operation, so a
// caller must know that the kind supports it before calling through the entry.
const sxNodeDispatch gxAccessNodeDispatch = {fxNodeDistribute, fxAccessNodeBind, fxNodeHoist, fxAccessNodeCode, fxAccessNodeCodeAssign, fxAccessNodeCodeReference};
// All plain binary operators share this table. Binding and hoisting only walk the operands, and
// the operator itself is told apart by the opcode in the token's row.
const sxNodeDispatch gxBinaryExpressionNodeDispatch = {DistributeFirstSecond, fxNodeBind, fxNodeHoist, fxBinaryExpressionNodeCode, nullptr, nullptr};
// Covers every operator combined with an assignment, the logical ones included; it differs from
// the plain operators in needing a bind function of its own.
const sxNodeDispatch gxCompoundExpressionNodeDispatch = {DistributeFirstSecond, fxCompoundExpressionNodeBind, fxNodeHoist, fxCompoundExpressionNodeCode, nullptr, nullptr};
// The three short-circuit operators each have a code function of their own, because the right
// operand may be skipped and one opcode after both operands would not do.
const sxNodeDispatch gxAndExpressionNodeDispatch = {DistributeFirstSecond, fxNodeBind, fxNodeHoist, fxAndExpressionNodeCode, nullptr, nullptr};
const sxNodeDispatch gxOrExpressionNodeDispatch = {DistributeFirstSecond, fxNodeBind, fxNodeHoist, fxOrExpressionNodeCode, nullptr, nullptr};
const sxNodeDispatch gxCoalesceNodeDispatch = {DistributeFirstSecond, fxNodeBind, fxNodeHoist, fxCoalesceNodeCode, nullptr, nullptr};
// An assignment also has target and reference entries, because inside a pattern it can be a target
// with a default value, as in [a = 1] = b.
const sxNodeDispatch gxAssignNodeDispatch = {DistributeFirstSecond, fxAssignNodeBind, fxNodeHoist, fxAssignNodeCode, fxAssignNodeCodeAssign, fxAssignNodeCodeReference};
const sxNodeDispatch gxUnaryExpressionNodeDispatch = {DistributeFirst, fxNodeBind, fxNodeHoist, fxUnaryExpressionNodeCode, nullptr, nullptr};
const sxNodeDispatch gxPostfixExpressionNodeDispatch = {DistributeFirst, fxPostfixExpressionNodeBind, fxNodeHoist, fxPostfixExpressionNodeCode, nullptr, nullptr};
const sxNodeDispatch gxDeleteNodeDispatch = {DistributeFirst, fxNodeBind, fxNodeHoist, fxDeleteNodeCode, nullptr, nullptr};
const sxNodeDispatch gxDeclareNodeDispatch = {DistributeBindingDeclareDefine, fxDeclareNodeBind, fxDeclareNodeHoist, fxDeclareNodeCode, fxDeclareNodeCodeAssign, fxDeclareNodeCodeReference};
const sxNodeDispatch gxDefineNodeDispatch = {DistributeBindingDeclareDefine, fxDefineNodeBind, fxDefineNodeHoist, fxDefineNodeCode, nullptr, nullptr};
// A binding has no plain code entry, as it is only a target. Its reference entry is the one of
// access nodes, so a change to fxAccessNodeCodeReference reaches bindings too.
const sxNodeDispatch gxBindingNodeDispatch = {DistributeBindingDeclareDefine, fxBindingNodeBind, fxNodeHoist, nullptr, fxBindingNodeCodeAssign, fxAccessNodeCodeReference};
const sxNodeDispatch gxArrayBindingNodeDispatch = {DistributePattern, fxArrayBindingNodeBind, fxNodeHoist, nullptr, fxArrayBindingNodeCodeAssign, nullptr};
const sxNodeDispatch gxObjectBindingNodeDispatch = {DistributePattern, fxObjectBindingNodeBind, fxNodeHoist, nullptr, fxObjectBindingNodeCodeAssign, nullptr};
// Rest, skip and property bindings have no code entries at all; producing code for them falls to
// the pattern node that contains them.
const sxNodeDispatch gxRestBindingNodeDispatch = {DistributeFirst, fxNodeBind, fxNodeHoist, nullptr, nullptr, nullptr};
const sxNodeDispatch gxSkipBindingNodeDispatch = {fxNodeDistribute, fxNodeBind, fxNodeHoist, nullptr, nullptr, nullptr};
// The named form walks only the binding in field 1, since field 0 is a symbol. The computed form
// below walks both fields, because its key is an expression.
const sxNodeDispatch gxPropertyBindingNodeDispatch = {DistributeSecond, fxNodeBind, fxNodeHoist, nullptr, nullptr, nullptr};
const sxNodeDispatch gxPropertyBindingAtNodeDispatch = {DistributeFirstSecond, fxNodeBind, fxNodeHoist, nullptr, nullptr, nullptr};
const sxNodeDispatch gxArrayNodeDispatch = {DistributeList, fxArrayNodeBind, fxNodeHoist, fxArrayNodeCode, nullptr, nullptr};
const sxNodeDispatch gxObjectNodeDispatch = {DistributeList, fxObjectNodeBind, fxNodeHoist, fxObjectNodeCode, nullptr, nullptr};
// The same split as for property bindings: a named key is a symbol and is skipped, a computed key
// is walked before its value.
const sxNodeDispatch gxPropertyNodeDispatch = {DistributeSecond, fxNodeBind, fxNodeHoist, nullptr, nullptr, nullptr};
const sxNodeDispatch gxPropertyAtNodeDispatch = {DistributeFirstSecond, fxNodeBind, fxNodeHoist, nullptr, nullptr, nullptr};
// A spread has no code entry, so the array, call or other node around it must handle it.
const sxNodeDispatch gxSpreadNodeDispatch = {DistributeFirst, fxOneSlotNodeBind, fxNodeHoist, nullptr, nullptr, nullptr};
// One table for all constants and simple values; they differ only in the opcode of their rows.
const sxNodeDispatch gxValueNodeDispatch = {fxNodeDistribute, fxNodeBind, fxNodeHoist, fxValueNodeCode, nullptr, nullptr};
// Codes like the other values but has target and reference entries as well, because undefined is
// an ordinary identifier in the language and can appear where a target is expected.
const sxNodeDispatch gxUndefinedNodeDispatch = {fxNodeDistribute, fxNodeBind, fxNodeHoist, fxValueNodeCode, fxUndefinedNodeCodeAssign, fxUndefinedNodeCodeReference};
const sxNodeDispatch gxThisNodeDispatch = {fxNodeDistribute, fxNodeBind, fxNodeHoist, fxThisNodeCode, nullptr, nullptr};
const sxNodeDispatch gxArgumentsNodeDispatch = {fxNodeDistribute, fxNodeBind, fxNodeHoist, nullptr, nullptr, nullptr};
const sxNodeDispatch gxDebuggerNodeDispatch = {fxNodeDistribute, fxNodeBind, fxNodeHoist, fxDebuggerNodeCode, nullptr, nullptr};
const sxNodeDispatch gxIntegerNodeDispatch = {fxNodeDistribute, fxNodeBind, fxNodeHoist, fxIntegerNodeCode, nullptr, nullptr};
const sxNodeDispatch gxNumberNodeDispatch = {fxNodeDistribute, fxNodeBind, fxNodeHoist, fxNumberNodeCode, nullptr, nullptr};
const sxNodeDispatch gxStringNodeDispatch = {fxNodeDistribute, fxNodeBind, fxNodeHoist, fxStringNodeCode, nullptr, nullptr};
// Pattern and flags are child nodes, walked like two operands.
const sxNodeDispatch gxRegexpNodeDispatch = {DistributeFirstSecond, fxNodeBind, fxNodeHoist, fxRegexpNodeCode, nullptr, nullptr};
const sxNodeDispatch gxTemplateNodeDispatch = {DistributeTemplate, fxTemplateNodeBind, fxTemplateNodeHoist, fxTemplateNodeCode, nullptr, nullptr};
const sxNodeDispatch gxTemplateItemNodeDispatch = {DistributeFirstSecond, fxNodeBind, fxNodeHoist, nullptr, nullptr, nullptr};
const sxNodeDispatch gxCallNodeDispatch = {DistributeFirstSecond, fxCallNodeBind, fxCallNodeHoist, fxCallNodeCode, nullptr, nullptr};
const sxNodeDispatch gxNewNodeDispatch = {DistributeFirstSecond, fxNewNodeBind, fxNodeHoist, fxNewNodeCode, nullptr, nullptr};
// An eval node owns no child nodes; it carries a scope, set by fxEvalNodeNew.
const sxNodeDispatch gxEvalNodeDispatch = {fxNodeDistribute, fxNodeBind, fxNodeHoist, fxEvalNodeCode, nullptr, nullptr};
const sxNodeDispatch gxParamsNodeDispatch = {DistributeList, fxParamsNodeBind, fxNodeHoist, nullptr, nullptr, nullptr};
const sxNodeDispatch gxMemberNodeDispatch = {DistributeFirst, fxNodeBind, fxNodeHoist, fxMemberNodeCode, fxMemberNodeCodeAssign, fxMemberNodeCodeReference};
const sxNodeDispatch gxMemberAtNodeDispatch = {DistributeFirstSecond, fxNodeBind, fxNodeHoist, fxMemberAtNodeCode, fxMemberAtNodeCodeAssign, fxMemberAtNodeCodeReference};
const sxNodeDispatch gxSuperNodeDispatch = {DistributeFirst, fxNodeBind, fxNodeHoist, fxSuperNodeCode, nullptr, nullptr};
const sxNodeDispatch gxQuestionMarkNodeDispatch = {DistributeThree, fxNodeBind, fxNodeHoist, fxQuestionMarkNodeCode, nullptr, nullptr};
const sxNodeDispatch gxExpressionsNodeDispatch = {DistributeList, fxNodeBind, fxNodeHoist, fxExpressionsNodeCode, nullptr, nullptr};
const sxNodeDispatch gxAwaitNodeDispatch = {DistributeFirst, fxNodeBind, fxNodeHoist, fxAwaitNodeCode, nullptr, nullptr};
const sxNodeDispatch gxYieldNodeDispatch = {DistributeFirst, fxNodeBind, fxNodeHoist, fxYieldNodeCode, nullptr, nullptr};
const sxNodeDispatch gxDelegateNodeDispatch = {DistributeFirst, fxDelegateNodeBind, fxNodeHoist, fxDelegateNodeCode, nullptr, nullptr};
// Functions and generators both use this table.
const sxNodeDispatch gxFunctionNodeDispatch = {DistributeFunction, fxFunctionNodeBind, fxFunctionNodeHoist, fxFunctionNodeCode, nullptr, nullptr};
const sxNodeDispatch gxHostNodeDispatch = {fxNodeDistribute, fxHostNodeBind, fxHostNodeHoist, fxHostNodeCode, nullptr, nullptr};
const sxNodeDispatch gxParamsBindingNodeDispatch = {DistributeList, fxParamsBindingNodeBind, fxNodeHoist, fxParamsBindingNodeCode, nullptr, nullptr};
const sxNodeDispatch gxClassNodeDispatch = {DistributeClass, fxClassNodeBind, fxClassNodeHoist, fxClassNodeCode, nullptr, nullptr};
const sxNodeDispatch gxStatementNodeDispatch = {DistributeFirst, fxNodeBind, fxStatementNodeHoist, fxStatementNodeCode, nullptr, nullptr};
const sxNodeDispatch gxStatementsNodeDispatch = {DistributeList, fxNodeBind, fxNodeHoist, fxStatementsNodeCode, nullptr, nullptr};
const sxNodeDispatch gxIncludeNodeDispatch = {DistributeFirst, fxNodeBind, fxNodeHoist, fxIncludeNodeCode, nullptr, nullptr};
const sxNodeDispatch gxBlockNodeDispatch = {DistributeFirst, fxBlockNodeBind, fxBlockNodeHoist, fxBlockNodeCode, nullptr, nullptr};
// A body differs from a block only in its hoist function; binding and code are shared, so a change
// to those affects both.
const sxNodeDispatch gxBodyNodeDispatch = {DistributeFirst, fxBlockNodeBind, fxBodyNodeHoist, fxBlockNodeCode, nullptr, nullptr};
const sxNodeDispatch gxProgramNodeDispatch = {DistributeFirst, fxProgramNodeBind, fxProgramNodeHoist, fxProgramNodeCode, nullptr, nullptr};
// A module binds as a program does, but hoists and codes in its own way.
const sxNodeDispatch gxModuleNodeDispatch = {DistributeFirst, fxProgramNodeBind, fxModuleNodeHoist, fxModuleNodeCode, nullptr, nullptr};
const sxNodeDispatch gxIfNodeDispatch = {DistributeIf, fxNodeBind, fxNodeHoist, fxIfNodeCode, nullptr, nullptr};
const sxNodeDispatch gxForNodeDispatch = {DistributeFor, fxForNodeBind, fxForNodeHoist, fxForNodeCode, nullptr, nullptr};
const sxNodeDispatch gxForInForOfNodeDispatch = {DistributeThree, fxForInForOfNodeBind, fxForInForOfNodeHoist, fxForInForOfNodeCode, nullptr, nullptr};
const sxNodeDispatch gxWhileNodeDispatch = {DistributeFirstSecond, fxNodeBind, fxNodeHoist, fxWhileNodeCode, nullptr, nullptr};
const sxNodeDispatch gxDoNodeDispatch = {DistributeFirstSecond, fxNodeBind, fxNodeHoist, fxDoNodeCode, nullptr, nullptr};
const sxNodeDispatch gxWithNodeDispatch = {DistributeFirstSecond, fxWithNodeBind, fxWithNodeHoist, fxWithNodeCode, nullptr, nullptr};
const sxNodeDispatch gxSwitchNodeDispatch = {DistributeSwitch, fxSwitchNodeBind, fxSwitchNodeHoist, fxSwitchNodeCode, nullptr, nullptr};
// A case has no code entry; it is left to the switch node, which sees all its cases together.
const sxNodeDispatch gxCaseNodeDispatch = {DistributeCase, fxNodeBind, fxNodeHoist, nullptr, nullptr, nullptr};
const sxNodeDispatch gxTryNodeDispatch = {DistributeTry, fxTryNodeBind, fxNodeHoist, fxTryNodeCode, nullptr, nullptr};
const sxNodeDispatch gxCatchNodeDispatch = {DistributeCatch, fxCatchNodeBind, fxCatchNodeHoist, fxCatchNodeCode, nullptr, nullptr};
// Walks only the labelled statement in field 1; the label in field 0 is a symbol.
const sxNodeDispatch gxLabelNodeDispatch = {DistributeSecond, fxNodeBind, fxNodeHoist, fxLabelNodeCode, nullptr, nullptr};
const sxNodeDispatch gxBreakContinueNodeDispatch = {fxNodeDistribute, fxNodeBind, fxNodeHoist, fxBreakContinueNodeCode, nullptr, nullptr};
const sxNodeDispatch gxReturnNodeDispatch = {DistributeFirst, fxNodeBind, fxNodeHoist, fxReturnNodeCode, nullptr, nullptr};
const sxNodeDispatch gxThrowNodeDispatch = {DistributeFirst, fxNodeBind, fxNodeHoist, fxThrowNodeCode, nullptr, nullptr};
// Export does its own work while binding and import does its own while hoisting; for the other
// pass each uses the default walk over its specifiers.
const sxNodeDispatch gxExportNodeDispatch = {DistributeModuleLink, fxExportNodeBind, fxNodeHoist, fxExportNodeCode, nullptr, nullptr};
const sxNodeDispatch gxImportNodeDispatch = {DistributeModuleLink, fxNodeBind, fxImportNodeHoist, fxImportNodeCode, nullptr, nullptr};
// Both leading fields of a specifier are symbols, so there is nothing to walk.
const sxNodeDispatch gxSpecifierNodeDispatch = {fxNodeDistribute, fxNodeBind, fxNodeHoist, nullptr, nullptr, nullptr};
namespace {

// Fills the row at index kind, so the row order in BuildDescriptors does not matter, but a second
// call for one kind would replace the first. An opcode of 0 is given where the node's code
// function picks its instructions itself. The mask has bit i set when child field i holds a
// symbol.
constexpr void Row(std::array<sxTokenDescriptor, SX_TOKEN_COUNT>& table, int16_t kind, int16_t opcode, size_t size,
                   uint16_t mask, const sxNodeDispatch* dispatch) {
  table[size_t(kind)] = {kind, opcode, uint16_t(size), mask, dispatch};
}

constexpr std::array<sxTokenDescriptor, SX_TOKEN_COUNT> BuildDescriptors() {
  std::array<sxTokenDescriptor, SX_TOKEN_COUNT> table{};
  // Every token first gets an empty row. Tokens that never become nodes, such as punctuation, keep
  // size 0 and a null dispatch, and both node builders refuse them for that.
  for (int16_t kind = 0; kind < SX_TOKEN_COUNT; kind++) table[size_t(kind)] = {kind, 0, 0, 0, nullptr};
  // Mask 1 marks field 0 as a symbol. The struct named here must be the one the dispatch functions
  // cast to, since its size decides how much memory a node gets.
  Row(table, SX_TOKEN_ACCESS, 0, sizeof(sxAccessNode), 1, &gxAccessNodeDispatch);
  Row(table, SX_TOKEN_ADD, SX_CODE_ADD, sizeof(sxBinaryExpressionNode), 0, &gxBinaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_BIT_AND, SX_CODE_BIT_AND, sizeof(sxBinaryExpressionNode), 0, &gxBinaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_BIT_OR, SX_CODE_BIT_OR, sizeof(sxBinaryExpressionNode), 0, &gxBinaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_BIT_XOR, SX_CODE_BIT_XOR, sizeof(sxBinaryExpressionNode), 0, &gxBinaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_DIVIDE, SX_CODE_DIVIDE, sizeof(sxBinaryExpressionNode), 0, &gxBinaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_EQUAL, SX_CODE_EQUAL, sizeof(sxBinaryExpressionNode), 0, &gxBinaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_EXPONENT, SX_CODE_EXPONENTIATION, sizeof(sxBinaryExpressionNode), 0, &gxBinaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_IN, SX_CODE_IN, sizeof(sxBinaryExpressionNode), 0, &gxBinaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_INSTANCEOF, SX_CODE_INSTANCEOF, sizeof(sxBinaryExpressionNode), 0, &gxBinaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_LEFT_SHIFT, SX_CODE_LEFT_SHIFT, sizeof(sxBinaryExpressionNode), 0, &gxBinaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_LESS, SX_CODE_LESS, sizeof(sxBinaryExpressionNode), 0, &gxBinaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_LESS_EQUAL, SX_CODE_LESS_EQUAL, sizeof(sxBinaryExpressionNode), 0, &gxBinaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_MODULO, SX_CODE_MODULO, sizeof(sxBinaryExpressionNode), 0, &gxBinaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_MORE, SX_CODE_MORE, sizeof(sxBinaryExpressionNode), 0, &gxBinaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_MORE_EQUAL, SX_CODE_MORE_EQUAL, sizeof(sxBinaryExpressionNode), 0, &gxBinaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_MULTIPLY, SX_CODE_MULTIPLY, sizeof(sxBinaryExpressionNode), 0, &gxBinaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_NOT_EQUAL, SX_CODE_NOT_EQUAL, sizeof(sxBinaryExpressionNode), 0, &gxBinaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_SIGNED_RIGHT_SHIFT, SX_CODE_SIGNED_RIGHT_SHIFT, sizeof(sxBinaryExpressionNode), 0, &gxBinaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_STRICT_EQUAL, SX_CODE_STRICT_EQUAL, sizeof(sxBinaryExpressionNode), 0, &gxBinaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_STRICT_NOT_EQUAL, SX_CODE_STRICT_NOT_EQUAL, sizeof(sxBinaryExpressionNode), 0, &gxBinaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_SUBTRACT, SX_CODE_SUBTRACT, sizeof(sxBinaryExpressionNode), 0, &gxBinaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_UNSIGNED_RIGHT_SHIFT, SX_CODE_UNSIGNED_RIGHT_SHIFT, sizeof(sxBinaryExpressionNode), 0, &gxBinaryExpressionNodeDispatch);
  // A compound assignment carries the opcode of its plain operator: both + and += have
  // SX_CODE_ADD. The shared code function reads it from the row.
  Row(table, SX_TOKEN_ADD_ASSIGN, SX_CODE_ADD, sizeof(sxAssignNode), 0, &gxCompoundExpressionNodeDispatch);
  Row(table, SX_TOKEN_BIT_AND_ASSIGN, SX_CODE_BIT_AND, sizeof(sxAssignNode), 0, &gxCompoundExpressionNodeDispatch);
  Row(table, SX_TOKEN_BIT_OR_ASSIGN, SX_CODE_BIT_OR, sizeof(sxAssignNode), 0, &gxCompoundExpressionNodeDispatch);
  Row(table, SX_TOKEN_BIT_XOR_ASSIGN, SX_CODE_BIT_XOR, sizeof(sxAssignNode), 0, &gxCompoundExpressionNodeDispatch);
  Row(table, SX_TOKEN_DIVIDE_ASSIGN, SX_CODE_DIVIDE, sizeof(sxAssignNode), 0, &gxCompoundExpressionNodeDispatch);
  Row(table, SX_TOKEN_EXPONENT_ASSIGN, SX_CODE_EXPONENTIATION, sizeof(sxAssignNode), 0, &gxCompoundExpressionNodeDispatch);
  Row(table, SX_TOKEN_LEFT_SHIFT_ASSIGN, SX_CODE_LEFT_SHIFT, sizeof(sxAssignNode), 0, &gxCompoundExpressionNodeDispatch);
  Row(table, SX_TOKEN_MODULO_ASSIGN, SX_CODE_MODULO, sizeof(sxAssignNode), 0, &gxCompoundExpressionNodeDispatch);
  Row(table, SX_TOKEN_MULTIPLY_ASSIGN, SX_CODE_MULTIPLY, sizeof(sxAssignNode), 0, &gxCompoundExpressionNodeDispatch);
  Row(table, SX_TOKEN_SIGNED_RIGHT_SHIFT_ASSIGN, SX_CODE_SIGNED_RIGHT_SHIFT, sizeof(sxAssignNode), 0, &gxCompoundExpressionNodeDispatch);
  Row(table, SX_TOKEN_SUBTRACT_ASSIGN, SX_CODE_SUBTRACT, sizeof(sxAssignNode), 0, &gxCompoundExpressionNodeDispatch);
  Row(table, SX_TOKEN_UNSIGNED_RIGHT_SHIFT_ASSIGN, SX_CODE_UNSIGNED_RIGHT_SHIFT, sizeof(sxAssignNode), 0, &gxCompoundExpressionNodeDispatch);
  // The logical assignments have no opcode, because whether the right side is evaluated and stored
  // depends on the left value.
  Row(table, SX_TOKEN_AND_ASSIGN, 0, sizeof(sxAssignNode), 0, &gxCompoundExpressionNodeDispatch);
  Row(table, SX_TOKEN_OR_ASSIGN, 0, sizeof(sxAssignNode), 0, &gxCompoundExpressionNodeDispatch);
  Row(table, SX_TOKEN_COALESCE_ASSIGN, 0, sizeof(sxAssignNode), 0, &gxCompoundExpressionNodeDispatch);
  Row(table, SX_TOKEN_AND, 0, sizeof(sxBinaryExpressionNode), 0, &gxAndExpressionNodeDispatch);
  Row(table, SX_TOKEN_OR, 0, sizeof(sxBinaryExpressionNode), 0, &gxOrExpressionNodeDispatch);
  Row(table, SX_TOKEN_COALESCE, 0, sizeof(sxBinaryExpressionNode), 0, &gxCoalesceNodeDispatch);
  Row(table, SX_TOKEN_ASSIGN, 0, sizeof(sxAssignNode), 0, &gxAssignNodeDispatch);
  Row(table, SX_TOKEN_BIT_NOT, SX_CODE_BIT_NOT, sizeof(sxUnaryExpressionNode), 0, &gxUnaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_MINUS, SX_CODE_MINUS, sizeof(sxUnaryExpressionNode), 0, &gxUnaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_NOT, SX_CODE_NOT, sizeof(sxUnaryExpressionNode), 0, &gxUnaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_PLUS, SX_CODE_PLUS, sizeof(sxUnaryExpressionNode), 0, &gxUnaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_TYPEOF, SX_CODE_TYPEOF, sizeof(sxUnaryExpressionNode), 0, &gxUnaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_VOID, SX_CODE_VOID, sizeof(sxUnaryExpressionNode), 0, &gxUnaryExpressionNodeDispatch);
  Row(table, SX_TOKEN_DECREMENT, SX_CODE_DECREMENT, sizeof(sxUnaryExpressionNode), 0, &gxPostfixExpressionNodeDispatch);
  Row(table, SX_TOKEN_INCREMENT, SX_CODE_INCREMENT, sizeof(sxUnaryExpressionNode), 0, &gxPostfixExpressionNodeDispatch);
  Row(table, SX_TOKEN_DELETE, 0, sizeof(sxUnaryExpressionNode), 0, &gxDeleteNodeDispatch);
  // Parameters and const, let and var declarations share one layout and one table; code that
  // treats them differently has to look at the node's kind.
  Row(table, SX_TOKEN_ARG, 0, sizeof(sxDeclareNode), 1, &gxDeclareNodeDispatch);
  Row(table, SX_TOKEN_CONST, 0, sizeof(sxDeclareNode), 1, &gxDeclareNodeDispatch);
  Row(table, SX_TOKEN_LET, 0, sizeof(sxDeclareNode), 1, &gxDeclareNodeDispatch);
  Row(table, SX_TOKEN_VAR, 0, sizeof(sxDeclareNode), 1, &gxDeclareNodeDispatch);
  Row(table, SX_TOKEN_DEFINE, 0, sizeof(sxDefineNode), 1, &gxDefineNodeDispatch);
  Row(table, SX_TOKEN_BINDING, 0, sizeof(sxBindingNode), 1, &gxBindingNodeDispatch);
  Row(table, SX_TOKEN_ARRAY_BINDING, 0, sizeof(sxPatternNode), 0, &gxArrayBindingNodeDispatch);
  Row(table, SX_TOKEN_OBJECT_BINDING, 0, sizeof(sxPatternNode), 0, &gxObjectBindingNodeDispatch);
  Row(table, SX_TOKEN_REST_BINDING, 0, sizeof(sxRestBindingNode), 0, &gxRestBindingNodeDispatch);
  Row(table, SX_TOKEN_SKIP_BINDING, 0, sizeof(sxValueNode), 0, &gxSkipBindingNodeDispatch);
  // Mask 1 for the named key, 0 for the computed one on the next row, whose field 0 is an ordinary
  // expression node.
  Row(table, SX_TOKEN_PROPERTY_BINDING, 0, sizeof(sxPairNode), 1, &gxPropertyBindingNodeDispatch);
  Row(table, SX_TOKEN_PROPERTY_BINDING_AT, 0, sizeof(sxPairNode), 0, &gxPropertyBindingAtNodeDispatch);
  Row(table, SX_TOKEN_ARRAY, 0, sizeof(sxItemsNode), 0, &gxArrayNodeDispatch);
  Row(table, SX_TOKEN_OBJECT, 0, sizeof(sxItemsNode), 0, &gxObjectNodeDispatch);
  Row(table, SX_TOKEN_PROPERTY, 0, sizeof(sxPairNode), 1, &gxPropertyNodeDispatch);
  Row(table, SX_TOKEN_PROPERTY_AT, 0, sizeof(sxPairNode), 0, &gxPropertyAtNodeDispatch);
  Row(table, SX_TOKEN_SPREAD, 0, sizeof(sxExpressionNode), 0, &gxSpreadNodeDispatch);
  Row(table, SX_TOKEN_ARGUMENTS_SLOPPY, SX_CODE_ARGUMENTS_SLOPPY, sizeof(sxValueNode), 0, &gxValueNodeDispatch);
  Row(table, SX_TOKEN_ARGUMENTS_STRICT, SX_CODE_ARGUMENTS_STRICT, sizeof(sxValueNode), 0, &gxValueNodeDispatch);
  Row(table, SX_TOKEN_CURRENT, SX_CODE_CURRENT, sizeof(sxValueNode), 0, &gxValueNodeDispatch);
  // A hole in an array literal, if coded as a value, yields undefined.
  Row(table, SX_TOKEN_ELISION, SX_CODE_UNDEFINED, sizeof(sxValueNode), 0, &gxValueNodeDispatch);
  Row(table, SX_TOKEN_FALSE, SX_CODE_FALSE, sizeof(sxValueNode), 0, &gxValueNodeDispatch);
  Row(table, SX_TOKEN_NULL, SX_CODE_NULL, sizeof(sxValueNode), 0, &gxValueNodeDispatch);
  Row(table, SX_TOKEN_TARGET, SX_CODE_TARGET, sizeof(sxValueNode), 0, &gxValueNodeDispatch);
  Row(table, SX_TOKEN_TRUE, SX_CODE_TRUE, sizeof(sxValueNode), 0, &gxValueNodeDispatch);
  Row(table, SX_TOKEN_UNDEFINED, SX_CODE_UNDEFINED, sizeof(sxValueNode), 0, &gxUndefinedNodeDispatch);
  Row(table, SX_TOKEN_THIS, SX_CODE_THIS, sizeof(sxValueNode), 0, &gxThisNodeDispatch);
  // Unlike the sloppy and strict rows above, this one has neither an opcode nor a code function.
  Row(table, SX_TOKEN_ARGUMENTS, 0, sizeof(sxValueNode), 0, &gxArgumentsNodeDispatch);
  Row(table, SX_TOKEN_DEBUGGER, SX_CODE_DEBUGGER, sizeof(sxValueNode), 0, &gxDebuggerNodeDispatch);
  Row(table, SX_TOKEN_INTEGER, 0, sizeof(sxIntegerNode), 0, &gxIntegerNodeDispatch);
  Row(table, SX_TOKEN_NUMBER, 0, sizeof(sxNumberNode), 0, &gxNumberNodeDispatch);
  Row(table, SX_TOKEN_STRING, 0, sizeof(sxStringNode), 0, &gxStringNodeDispatch);
  Row(table, SX_TOKEN_REGEXP, 0, sizeof(sxRegexpNode), 0, &gxRegexpNodeDispatch);
  Row(table, SX_TOKEN_TEMPLATE, 0, sizeof(sxTemplateNode), 0, &gxTemplateNodeDispatch);
  Row(table, SX_TOKEN_TEMPLATE_MIDDLE, 0, sizeof(sxTemplateItemNode), 0, &gxTemplateItemNodeDispatch);
  Row(table, SX_TOKEN_CALL, SX_CODE_CALL, sizeof(sxCallNewNode), 0, &gxCallNodeDispatch);
  Row(table, SX_TOKEN_NEW, SX_CODE_NEW, sizeof(sxCallNewNode), 0, &gxNewNodeDispatch);
  Row(table, SX_TOKEN_EVAL, SX_CODE_EVAL, sizeof(sxEvalNode), 0, &gxEvalNodeDispatch);
  Row(table, SX_TOKEN_PARAMS, 0, sizeof(sxItemsNode), 0, &gxParamsNodeDispatch);
  // Mask 2 is bit 1: the object in field 0 is a node and the property name in field 1 is a symbol.
  // This matches DistributeFirst in the member table.
  Row(table, SX_TOKEN_MEMBER, 0, sizeof(sxMemberNode), 2, &gxMemberNodeDispatch);
  Row(table, SX_TOKEN_MEMBER_AT, 0, sizeof(sxMemberAtNode), 0, &gxMemberAtNodeDispatch);
  Row(table, SX_TOKEN_SUPER, SX_CODE_SUPER, sizeof(sxSuperNode), 0, &gxSuperNodeDispatch);
  Row(table, SX_TOKEN_QUESTION_MARK, 0, sizeof(sxQuestionMarkNode), 0, &gxQuestionMarkNodeDispatch);
  Row(table, SX_TOKEN_EXPRESSIONS, 0, sizeof(sxItemsNode), 0, &gxExpressionsNodeDispatch);
  Row(table, SX_TOKEN_AWAIT, 0, sizeof(sxExpressionNode), 0, &gxAwaitNodeDispatch);
  Row(table, SX_TOKEN_YIELD, 0, sizeof(sxExpressionNode), 0, &gxYieldNodeDispatch);
  Row(table, SX_TOKEN_DELEGATE, 0, sizeof(sxExpressionNode), 0, &gxDelegateNodeDispatch);
  // Function and generator rows are equal except for the kind, which is what later passes have to
  // tell them apart.
  Row(table, SX_TOKEN_FUNCTION, 0, sizeof(sxFunctionNode), 1, &gxFunctionNodeDispatch);
  Row(table, SX_TOKEN_GENERATOR, 0, sizeof(sxFunctionNode), 1, &gxFunctionNodeDispatch);
  Row(table, SX_TOKEN_HOST, 0, sizeof(sxHostNode), 1, &gxHostNodeDispatch);
  Row(table, SX_TOKEN_PARAMS_BINDING, 0, sizeof(sxParamsBindingNode), 0, &gxParamsBindingNodeDispatch);
  Row(table, SX_TOKEN_CLASS, 0, sizeof(sxClassNode), 1, &gxClassNodeDispatch);
  Row(table, SX_TOKEN_STATEMENT, 0, sizeof(sxExpressionNode), 0, &gxStatementNodeDispatch);
  Row(table, SX_TOKEN_STATEMENTS, 0, sizeof(sxItemsNode), 0, &gxStatementsNodeDispatch);
  Row(table, SX_TOKEN_INCLUDE, 0, sizeof(sxExpressionNode), 0, &gxIncludeNodeDispatch);
  Row(table, SX_TOKEN_BLOCK, 0, sizeof(sxBlockNode), 0, &gxBlockNodeDispatch);
  Row(table, SX_TOKEN_BODY, 0, sizeof(sxBlockNode), 0, &gxBodyNodeDispatch);
  Row(table, SX_TOKEN_PROGRAM, 0, sizeof(sxProgramNode), 0, &gxProgramNodeDispatch);
  Row(table, SX_TOKEN_MODULE, 0, sizeof(sxModuleNode), 0, &gxModuleNodeDispatch);
  Row(table, SX_TOKEN_IF, 0, sizeof(sxIfNode), 0, &gxIfNodeDispatch);
  Row(table, SX_TOKEN_FOR, 0, sizeof(sxForNode), 0, &gxForNodeDispatch);
  // The two loops share struct and table; the opcode in the row is what separates their code.
  Row(table, SX_TOKEN_FOR_IN, SX_CODE_FOR_IN, sizeof(sxForInForOfNode), 0, &gxForInForOfNodeDispatch);
  Row(table, SX_TOKEN_FOR_OF, SX_CODE_FOR_OF, sizeof(sxForInForOfNode), 0, &gxForInForOfNodeDispatch);
  Row(table, SX_TOKEN_WHILE, 0, sizeof(sxWhileNode), 0, &gxWhileNodeDispatch);
  Row(table, SX_TOKEN_DO, 0, sizeof(sxDoNode), 0, &gxDoNodeDispatch);
  Row(table, SX_TOKEN_WITH, 0, sizeof(sxWithNode), 0, &gxWithNodeDispatch);
  Row(table, SX_TOKEN_SWITCH, 0, sizeof(sxSwitchNode), 0, &gxSwitchNodeDispatch);
  Row(table, SX_TOKEN_CASE, 0, sizeof(sxCaseNode), 0, &gxCaseNodeDispatch);
  Row(table, SX_TOKEN_TRY, 0, sizeof(sxTryNode), 0, &gxTryNodeDispatch);
  Row(table, SX_TOKEN_CATCH, 0, sizeof(sxCatchNode), 0, &gxCatchNodeDispatch);
  Row(table, SX_TOKEN_LABEL, 0, sizeof(sxLabelNode), 1, &gxLabelNodeDispatch);
  Row(table, SX_TOKEN_BREAK, 0, sizeof(sxBreakContinueNode), 1, &gxBreakContinueNodeDispatch);
  Row(table, SX_TOKEN_CONTINUE, 0, sizeof(sxBreakContinueNode), 1, &gxBreakContinueNodeDispatch);
  Row(table, SX_TOKEN_RETURN, 0, sizeof(sxExpressionNode), 0, &gxReturnNodeDispatch);
  Row(table, SX_TOKEN_THROW, 0, sizeof(sxExpressionNode), 0, &gxThrowNodeDispatch);
  Row(table, SX_TOKEN_EXPORT, 0, sizeof(sxModuleLinkNode), 0, &gxExportNodeDispatch);
  Row(table, SX_TOKEN_IMPORT, 0, sizeof(sxModuleLinkNode), 0, &gxImportNodeDispatch);
  // Mask 3 sets bits 0 and 1, so both names of a specifier are kept as symbols.
  Row(table, SX_TOKEN_SPECIFIER, 0, sizeof(sxSpecifierNode), 3, &gxSpecifierNodeDispatch);  return table;
}

// Evaluated at compile time, so the table needs no set-up at run time and can be used by static
// initialisers.
constexpr std::array<sxTokenDescriptor, SX_TOKEN_COUNT> kDescriptors = BuildDescriptors();

// Allocates a zeroed node of the size in its row. The kind must be a valid token, as it indexes
// the table directly. A row smaller than a bare node, such as an empty one with size 0, is
// reported as a coding error.
sxNode* NewNode(sxParser* parser, int16_t kind) {
  const sxTokenDescriptor* description = &gxTokenDescriptors[kind];
  if (description->size < sizeof(sxNode)) fxThrowCodingError(parser, gxTokenNames[kind]);
  sxNode* node = (sxNode*)fxNewParserChunkClear(parser, description->size);
  node->description = description;
  return node;
}

}  // namespace

// The table that the rest of the program sees. Nodes keep pointers into it, and fxNodeKind and the
// dispatch functions depend on those staying valid.
const std::array<sxTokenDescriptor, SX_TOKEN_COUNT> gxTokenDescriptors = kDescriptors;

// ---- Building on the node stack ---------------------------------------------

int32_t fxPushNodeStruct(sxParser* parser, int32_t count, int16_t kind, int32_t line) {
  // Must come before the table is indexed, and before the kind is used to pick a name for the
  // later error.
  if (kind < 0 || kind >= SX_TOKEN_COUNT) fxThrowCodingError(parser, "kind");
  const sxTokenDescriptor* description = &gxTokenDescriptors[size_t(kind)];
  // Refuses more children than the stack holds, more than the struct has room for, and tokens
  // without a dispatch table. With 8-byte pointers a count of 3 needs the header plus 24 bytes.
  // The sum is done in 64 bits so that a large count cannot wrap around and pass.
  if (count < 0 || count > parser->nodeCount ||
      int64_t(description->size) < int64_t(SX_NODE_HEADER_SIZE) + int64_t(count) * int64_t(sizeof(sxNode*)) ||
      !description->dispatch)
    fxThrowCodingError(parser, gxTokenNames[kind]);
  // The memory is zeroed, so fields beyond count, and those skipped below, read as null.
  sxNode* node = (sxNode*)fxNewParserChunkClear(parser, description->size);
  node->description = description;
  // Only the flags in the mask pass from the parser's current state to the node; the others
  // describe the parser alone.
  node->flags |= parser->flags & SX_PARSE_NODE_MASK;
  node->path = parser->path;
  node->line = line;
  // The last child pushed is on top, so the fields are filled backwards: with a count of 3 the
  // first pop goes to field 2 and the last to field 0.
  for (int32_t i = count - 1; i >= 0; i--) {
    sxNode* entry = fxPopNode(parser);
    // The mask has 16 bits, hence the bound on i before shifting.
    bool symbolField = i < 16 && (description->symbolMask & (1u << i));
    // An entry without a description is a symbol or a placeholder for a missing child. It is
    // stored only in a field the mask marks and only if its path is set; otherwise the field stays
    // null, which is what VisitIfPresent tests for.
    if (entry->description || (symbolField && entry->path != 0)) Child(node, i) = entry;
  }
  return fxPushNode(parser, node);
}

// Replaces the top count entries by one list node. A count of 0 pops nothing and pushes an empty
// list, so the parser always finds one entry to use as a child.
int32_t fxPushNodeList(sxParser* parser, int32_t count) {
  if (count < 0 || count > parser->nodeCount) fxThrowCodingError(parser, "list");
  sxNodeList* list = (sxNodeList*)fxNewParserChunkClear(parser, sizeof(sxNodeList));
  // The list needs some description, because fxPushNodeStruct drops an entry without one from a
  // field that holds no symbol.
  list->description = &gxTokenDescriptors[0];
  list->length = count;
  sxNode* first = nullptr;
  // Items come off the stack last first and each is put in front, which restores the source order:
  // for a, b, c the pops are c, b, a and the list reads a, b, c.
  for (int32_t i = 0; i < count; i++) {
    sxNode* item = fxPopNode(parser);
    // The link lives in the item itself, so a node can be in one list at a time.
    item->next = first;
    first = item;
  }
  list->first = first;
  return fxPushNode(parser, (sxNode*)list);
}

namespace {

// Gives the node its place in the source but does not push it; the caller fills in the value
// first. Unlike fxPushNodeStruct, it takes no flags from the parser.
sxNode* NewStackNode(sxParser* parser, int16_t kind, int32_t line) {
  sxNode* node = NewNode(parser, kind);
  node->path = parser->path;
  node->line = line;
  return node;
}

}  // namespace

// For values that fit in 32 signed bits; others go through fxPushNumberNode.
void fxPushIntegerNode(sxParser* parser, int32_t value, int32_t line) {
  sxIntegerNode* node = (sxIntegerNode*)NewStackNode(parser, SX_TOKEN_INTEGER, line);
  node->value = value;
  fxPushNode(parser, (sxNode*)node);
}

// Here the line comes before the value, the reverse of fxPushIntegerNode. Both are numbers, so
// swapped arguments would compile and be converted silently.
void fxPushNumberNode(sxParser* parser, int32_t line, double value) {
  sxNumberNode* node = (sxNumberNode*)NewStackNode(parser, SX_TOKEN_NUMBER, line);
  node->value = value;
  fxPushNode(parser, (sxNode*)node);
}

// The index is an unsigned 32-bit number carried in a signed one. From 2147483648 on it looks
// negative and has to become a number node: -1 stands for 4294967295, which an integer node cannot
// hold.
void fxPushIndexNode(sxParser* parser, int32_t index, int32_t line) {
  if (index >= 0)
    fxPushIntegerNode(parser, index, line);
  else
    fxPushNumberNode(parser, line, double(uint32_t(index)));
}

// The node keeps the pointer and does not copy the text, so the text must live as long as the
// tree.
void fxPushStringNode(sxParser* parser, int32_t length, sxUnit* text, int32_t line) {
  sxStringNode* node = (sxStringNode*)NewStackNode(parser, SX_TOKEN_STRING, line);
  node->length = length;
  node->value = text;
  // Taken from the parser's state at this moment, so the push must happen while that state still
  // describes this string.
  if (parser->escaped) node->flags |= SX_NODE_ESCAPED;
  fxPushNode(parser, (sxNode*)node);
}

// Judges by the node's kind alone and evaluates nothing. A unary minus node, a template or an
// identifier answers 0 even if its value would be a constant.
int fxIsPrimitiveValue(const sxNode* node) {
  switch (fxNodeKind(node)) {
    case SX_TOKEN_UNDEFINED:
    case SX_TOKEN_NULL:
    case SX_TOKEN_TRUE:
    case SX_TOKEN_FALSE:
    case SX_TOKEN_INTEGER:
    case SX_TOKEN_NUMBER:
    case SX_TOKEN_STRING:
      return 1;
    default:
      return 0;
  }
}

// ---- Constructors -------------------------------------------------------------

sxNode* fxAccessNodeNew(sxParser* parser, int16_t kind, sxNode* symbol) {
  // This and the constructors below make nodes outside the parser's stack: nothing is pushed, and
  // path, line and flags stay zero until the caller sets them. The struct is fixed while the kind
  // is the caller's choice, so the kind must be one whose row names the same struct.
  sxNode* node = (sxNode*)fxNewParserChunkClear(parser, sizeof(sxAccessNode));
  node->description = &gxTokenDescriptors[size_t(kind)];
  ((sxAccessNode*)node)->symbol = symbol;
  return node;
}

// Fits the kinds SX_TOKEN_ARG, SX_TOKEN_CONST, SX_TOKEN_LET and SX_TOKEN_VAR. The initial value
// stays null, so the walk finds no child.
sxNode* fxDeclareNodeNew(sxParser* parser, int16_t kind, sxNode* symbol) {
  sxNode* node = (sxNode*)fxNewParserChunkClear(parser, sizeof(sxDeclareNode));
  node->description = &gxTokenDescriptors[size_t(kind)];
  ((sxDeclareNode*)node)->symbol = symbol;
  return node;
}

// The function or other value being defined is left null for the caller to attach.
sxNode* fxDefineNodeNew(sxParser* parser, int16_t kind, sxNode* symbol) {
  sxNode* node = (sxNode*)fxNewParserChunkClear(parser, sizeof(sxDefineNode));
  node->description = &gxTokenDescriptors[size_t(kind)];
  ((sxDefineNode*)node)->symbol = symbol;
  return node;
}

// The node refers to the scope and does not copy it, so later changes to the scope are seen
// through the node.
sxNode* fxEvalNodeNew(sxParser* parser, int16_t kind, sxScope* scope) {
  sxNode* node = (sxNode*)fxNewParserChunkClear(parser, sizeof(sxEvalNode));
  node->description = &gxTokenDescriptors[size_t(kind)];
  ((sxEvalNode*)node)->scope = scope;
  return node;
}

// Both symbols start out null, and the caller fills in those it has.
sxNode* fxSpecifierNodeNew(sxParser* parser, int16_t kind) {
  sxNode* node = (sxNode*)fxNewParserChunkClear(parser, sizeof(sxSpecifierNode));
  node->description = &gxTokenDescriptors[size_t(kind)];
  return node;
}

// A value node needs nothing more than its kind, since the opcode comes from the row.
sxNode* fxValueNodeNew(sxParser* parser, int16_t kind) {
  sxNode* node = (sxNode*)fxNewParserChunkClear(parser, sizeof(sxValueNode));
  node->description = &gxTokenDescriptors[size_t(kind)];
  return node;
}

// ---- Walking ------------------------------------------------------------------

void fxNodeListDistribute(sxNodeList* list, sxNodeStep step, void* parameter) {
  // An absent list counts as an empty one, which lets VisitList go without a test.
  if (!list) return;
  // The link is read after the step has run. A step may append items further on and they will be
  // visited, but it must not move the current item to another list, or the walk would continue
  // there.
  for (sxNode* item = list->first; item; item = item->next) step(item, parameter);
}

// The distribute entry of leaf nodes. Having an empty function here lets callers use the entry
// without testing it for null.
void fxNodeDistribute(sxNode*, sxNodeStep, void*) {}

// Visits the direct children only; a step that wants the whole subtree calls this again on the
// node it receives. A null node, an entry without a description and a token without a table are
// passed over.
void fxDistributeChildren(sxNode* node, sxNodeStep step, void* parameter) {
  if (node && node->description && node->description->dispatch)
    node->description->dispatch->distribute(node, step, parameter);
}

// The binder is passed as void* so that this function fits sxNodeStep and can be given to a
// distribute function. It is the null-tolerant entry into the pass, while the bind functions in
// the tables expect a real node.
void fxNodeDispatchBind(sxNode* node, void* binder) {
  if (node && node->description && node->description->dispatch)
    node->description->dispatch->bind(node, (sxBinder*)binder);
}

// The same entry for the hoist pass, with the same tolerance for missing children.
void fxNodeDispatchHoist(sxNode* node, void* hoister) {
  if (node && node->description && node->description->dispatch)
    node->description->dispatch->hoist(node, (sxHoister*)hoister);
}

// The default for nodes that declare nothing and need no room of their own. It goes down by mutual
// recursion with fxNodeDispatchBind: for a + b, DistributeFirstSecond calls that step on a, then
// on b, and each runs its own bind function. The node must be real and have a table, as nothing is
// tested here.
void fxNodeBind(sxNode* node, sxBinder* binder) {
  node->description->dispatch->distribute(node, fxNodeDispatchBind, binder);
}

// The default hoist, descending through fxNodeDispatchHoist in the same way. A node with its own
// hoist function has to walk its children itself, or call this, for the declarations beneath it to
// be reached.
void fxNodeHoist(sxNode* node, sxHoister* hoister) {
  node->description->dispatch->distribute(node, fxNodeDispatchHoist, hoister);
}
