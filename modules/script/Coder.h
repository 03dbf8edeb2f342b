// The code generator: the coder's state, the emission of instruction
// records, targets and exits, temporaries, the coding of scopes and
// variables, and the Code operations of the node classes.
#pragma once
#include "ByteCode.h"
#include "Scope.h"

// A finally block coded in program code: its completion values go into a
// temporary, so that the try's value stays unless the block leaves by break
// or continue, which then carry the block's value out.
struct sxCompletionCode {
  int32_t slot;
  sxTargetCode* breaks;     // the chains outside the block
  sxTargetCode* continues;
  sxCompletionCode* outer;  // an enclosing finally block, or null
};

struct sxCoder {
  sxParser* parser;
  sxByteCode* firstCode;
  sxByteCode* lastCode;
  sxTargetCode* firstBreakTarget;
  sxTargetCode* firstContinueTarget;
  sxTargetCode* chainTarget;  // innermost open optional chain's exit
  sxTargetCode* returnTarget;
  int32_t environmentLevel;
  int32_t scopeLevel;
  int32_t stackLevel;
  uint16_t path;
  int32_t line;
  sxNode* firstExportNode;
  int32_t programFlag;  // completion values go into the frame's result
  sxCompletionCode* completion;  // the innermost finally block of program code
  int32_t evalFlag;     // unresolved names through the eval environments
  int32_t evalIndex;    // slot of the eval environment object
  uint32_t functionFlags;  // of the function being coded
  int32_t scopeCount;      // slots the function's reserve made
};

// Marks of this pass.
constexpr uint32_t SX_MARK_TAIL = 0x1000000;          // the value is a strict return's
constexpr uint32_t SX_DECLARATION_STORED = 0x100000;  // transient while storing closures
constexpr uint32_t SX_DEFINE_CODED = 0x800000;        // a function declaration already coded
constexpr uint32_t SX_DECLARATION_LAZY = 0x8000000;   // arguments made by the apply calls that need them

sxScript* fxParserCompile(sxParser* parser);

sxByteCode* fxCoderAdd(sxCoder* coder, int32_t delta, void* code);
sxByteCode* fxCoderAddByte(sxCoder* coder, int32_t delta, int32_t id);
sxByteCode* fxCoderAddInteger(sxCoder* coder, int32_t delta, int32_t id, int32_t value);
sxByteCode* fxCoderAddIndex(sxCoder* coder, int32_t delta, int32_t id, int32_t index);
sxByteCode* fxCoderAddSymbol(sxCoder* coder, int32_t delta, int32_t id, uint16_t symbol);
sxByteCode* fxCoderAddFlag(sxCoder* coder, int32_t delta, int32_t id, int32_t flag);
sxByteCode* fxCoderAddNumber(sxCoder* coder, int32_t delta, int32_t id, double value);
sxByteCode* fxCoderAddString(sxCoder* coder, int32_t delta, int32_t id, int32_t length, sxUnit* text);
sxByteCode* fxCoderAddVariable(sxCoder* coder, int32_t delta, int32_t id, uint16_t symbol, int32_t index);
// Stores the value on the stack as the completion value (program code).
void fxCoderAddResult(sxCoder* coder);
sxByteCode* fxCoderAddBranch(sxCoder* coder, int32_t delta, int32_t id, sxTargetCode* target);
void fxCoderAddLine(sxCoder* coder, int32_t delta, int32_t id, sxNode* node);
// Code reached by a jump from elsewhere (a catch landing) names its file and
// line again at its next line record.
void fxCoderForgetPlace(sxCoder* coder);

sxTargetCode* fxCoderCreateTarget(sxCoder* coder);
void fxCoderCreateRelaxedTarget(sxCoder* coder);
void fxCoderPlaceRelaxedTarget(sxCoder* coder);
void fxCoderAdjustEnvironment(sxCoder* coder, sxTargetCode* target);
void fxCoderAdjustScope(sxCoder* coder, sxTargetCode* target);
sxTargetCode* fxCoderAliasTargets(sxCoder* coder, sxTargetCode* chain);
int32_t fxCoderFinalizeTargets(sxCoder* coder, sxTargetCode* alias, int32_t selector, int32_t counter,
                               sxTargetCode* finallyTarget);
// kept >= 0: a return's value kept in that variable goes back into the
// frame's result before the jump (and into the target's own variable).
int32_t fxCoderJumpTargets(sxCoder* coder, sxTargetCode* chain, int32_t selector, int32_t counter,
                           int32_t kept = -1);
// A return's exit that runs code able to suspend the function (a finally
// block, an awaited close) keeps the returned value in a variable of its
// own, since a yield or an await there writes the frame's result. In a
// generator or an async function, a new temporary for it (made before the
// return alias, so that the alias keeps it); else -1, the alias passing
// the outer return's variable on.
int32_t fxCoderKeepReturn(sxCoder* coder);
// Returns the value on the stack through the current return target.
void fxCoderReturn(sxCoder* coder);
int32_t fxCoderUseTemporaryVariable(sxCoder* coder);
void fxCoderUnuseTemporaryVariables(sxCoder* coder, int32_t count);

void fxNodeDispatchCode(sxNode* node, void* coder);
void fxNodeDispatchCodeAssign(sxNode* node, void* coder, int32_t flags);
void fxNodeDispatchCodeReference(sxNode* node, void* coder, int32_t flags);
void fxNodeCode(sxNode* node, sxCoder* coder);
void fxNodeCodeAssign(sxNode* node, sxCoder* coder, int32_t flags);
void fxNodeCodeReference(sxNode* node, sxCoder* coder, int32_t flags);

void fxScopeCodingBlock(sxScope* scope, sxCoder* coder);
void fxScopeCodingParams(sxScope* scope, sxCoder* coder);
void fxScopeCodeRetrieve(sxScope* scope, sxCoder* coder);
void fxScopeCodingProgram(sxScope* scope, sxCoder* coder);
void fxScopeCodingEval(sxScope* scope, sxCoder* coder);
void fxScopeCodeDefineNodes(sxScope* scope, sxCoder* coder);
void fxScopeCoded(sxScope* scope, sxCoder* coder);
void fxScopeCodeRefresh(sxScope* scope, sxCoder* coder);
void fxScopeCodeReset(sxScope* scope, sxCoder* coder);
void fxScopeCodeStore(sxScope* scope, sxCoder* coder);
// params: the variables go to eval code run by a sloppy parameter list,
// which may not declare the parameters or arguments again.
void fxScopeCodeStoreAll(sxScope* scope, sxCoder* coder, bool params = false);

// Variable addressing of a name node (access, binding, declaration): the
// declaration it is bound to, null when unresolved.
sxNode* fxCoderDeclarationOf(sxNode* node);
void fxCoderGetVariable(sxCoder* coder, sxNode* node);        // +1
void fxCoderReferenceVariable(sxCoder* coder, sxNode* node);  // +1 when unresolved
void fxCoderSetVariable(sxCoder* coder, sxNode* node);        // the value stays
void fxCoderInitializeVariable(sxCoder* coder, sxNode* node, int16_t kind);

// Code operations of the node classes.
void fxProgramNodeCode(sxNode* node, sxCoder* coder);
void fxFunctionNodeCode(sxNode* node, sxCoder* coder);
void fxParamsBindingNodeCode(sxNode* node, sxCoder* coder);
void fxDefineNodeCode(sxNode* node, sxCoder* coder);
void fxEvalNodeCode(sxNode* node, sxCoder* coder);
void fxHostNodeCode(sxNode* node, sxCoder* coder);

void fxBlockNodeCode(sxNode* node, sxCoder* coder);
void fxStatementNodeCode(sxNode* node, sxCoder* coder);
void fxStatementsNodeCode(sxNode* node, sxCoder* coder);
void fxIfNodeCode(sxNode* node, sxCoder* coder);
void fxWhileNodeCode(sxNode* node, sxCoder* coder);
void fxDoNodeCode(sxNode* node, sxCoder* coder);
void fxForNodeCode(sxNode* node, sxCoder* coder);
void fxSwitchNodeCode(sxNode* node, sxCoder* coder);
void fxLabelNodeCode(sxNode* node, sxCoder* coder);
void fxBreakContinueNodeCode(sxNode* node, sxCoder* coder);
void fxReturnNodeCode(sxNode* node, sxCoder* coder);
void fxThrowNodeCode(sxNode* node, sxCoder* coder);
void fxTryNodeCode(sxNode* node, sxCoder* coder);
void fxCatchNodeCode(sxNode* node, sxCoder* coder);
void fxWithNodeCode(sxNode* node, sxCoder* coder);
void fxDebuggerNodeCode(sxNode* node, sxCoder* coder);
void fxImportNodeCode(sxNode* node, sxCoder* coder);
void fxIncludeNodeCode(sxNode* node, sxCoder* coder);

void fxAccessNodeCode(sxNode* node, sxCoder* coder);
void fxAccessNodeCodeAssign(sxNode* node, sxCoder* coder, int32_t flags);
void fxAccessNodeCodeReference(sxNode* node, sxCoder* coder, int32_t flags);
void fxUndefinedNodeCodeAssign(sxNode* node, sxCoder* coder, int32_t flags);
void fxUndefinedNodeCodeReference(sxNode* node, sxCoder* coder, int32_t flags);
void fxBindingNodeCodeAssign(sxNode* node, sxCoder* coder, int32_t flags);
void fxDeclareNodeCode(sxNode* node, sxCoder* coder);
void fxDeclareNodeCodeAssign(sxNode* node, sxCoder* coder, int32_t flags);
void fxDeclareNodeCodeReference(sxNode* node, sxCoder* coder, int32_t flags);
void fxValueNodeCode(sxNode* node, sxCoder* coder);
void fxIntegerNodeCode(sxNode* node, sxCoder* coder);
void fxNumberNodeCode(sxNode* node, sxCoder* coder);
void fxStringNodeCode(sxNode* node, sxCoder* coder);
void fxRegexpNodeCode(sxNode* node, sxCoder* coder);
void fxThisNodeCode(sxNode* node, sxCoder* coder);
void fxUnaryExpressionNodeCode(sxNode* node, sxCoder* coder);
void fxBinaryExpressionNodeCode(sxNode* node, sxCoder* coder);
void fxAndExpressionNodeCode(sxNode* node, sxCoder* coder);
void fxOrExpressionNodeCode(sxNode* node, sxCoder* coder);
void fxCoalesceNodeCode(sxNode* node, sxCoder* coder);
void fxQuestionMarkNodeCode(sxNode* node, sxCoder* coder);
void fxExpressionsNodeCode(sxNode* node, sxCoder* coder);
void fxAwaitNodeCode(sxNode* node, sxCoder* coder);
void fxMemberNodeCode(sxNode* node, sxCoder* coder);
void fxMemberNodeCodeAssign(sxNode* node, sxCoder* coder, int32_t flags);
void fxMemberNodeCodeReference(sxNode* node, sxCoder* coder, int32_t flags);
void fxMemberAtNodeCode(sxNode* node, sxCoder* coder);
void fxMemberAtNodeCodeAssign(sxNode* node, sxCoder* coder, int32_t flags);
void fxMemberAtNodeCodeReference(sxNode* node, sxCoder* coder, int32_t flags);
void fxCallNodeCode(sxNode* node, sxCoder* coder);
void fxNewNodeCode(sxNode* node, sxCoder* coder);
void fxSuperNodeCode(sxNode* node, sxCoder* coder);
void fxParamsNodeCode(sxNode* node, sxCoder* coder);
void fxAssignNodeCode(sxNode* node, sxCoder* coder);
void fxAssignNodeCodeAssign(sxNode* node, sxCoder* coder, int32_t flags);
void fxAssignNodeCodeReference(sxNode* node, sxCoder* coder, int32_t flags);
void fxCompoundExpressionNodeCode(sxNode* node, sxCoder* coder);
void fxPostfixExpressionNodeCode(sxNode* node, sxCoder* coder);
void fxDeleteNodeCode(sxNode* node, sxCoder* coder);
void fxArrayNodeCode(sxNode* node, sxCoder* coder);
void fxObjectNodeCode(sxNode* node, sxCoder* coder);
void fxTemplateNodeCode(sxNode* node, sxCoder* coder);
void fxForInForOfNodeCode(sxNode* node, sxCoder* coder);
void fxArrayBindingNodeCodeAssign(sxNode* node, sxCoder* coder, int32_t flags);
void fxObjectBindingNodeCodeAssign(sxNode* node, sxCoder* coder, int32_t flags);
void fxClassNodeCode(sxNode* node, sxCoder* coder);
void fxYieldNodeCode(sxNode* node, sxCoder* coder);
void fxModuleNodeCode(sxNode* node, sxCoder* coder);
void fxExportNodeCode(sxNode* node, sxCoder* coder);
void fxDelegateNodeCode(sxNode* node, sxCoder* coder);
// The next step of the iterator in slot iterator: the step result is left.
void fxCoderIteratorStep(sxCoder* coder, int32_t iterator, int32_t next = -1);
// Adds one to the number in slot local; the stack is unchanged.
void fxCoderIncrementLocal(sxCoder* coder, int32_t local);
// Reads the next method of the iterator in slot iterator into slot next,
// once, as the iterator is taken; the stack is unchanged.
void fxCoderIteratorNext(sxCoder* coder, int32_t iterator, int32_t next);
// How fxCoderIteratorClose tells a missing return method and treats its result.
enum : int32_t {
  SX_CLOSE_UNDEFINED = 0,  // only undefined means no method (for-of)
  SX_CLOSE_NULLISH = 1,    // undefined or null means no method
  SX_CLOSE_AWAIT = 2,      // the call's result is awaited
  SX_CLOSE_CHECK = 4,      // a result that is no object is a TypeError
};
// How fxCoderAwaitValue treats a value of a synchronous iterator standing in
// for an async one.
enum : int32_t {
  SX_AWAIT_CLOSE = 1,  // a refusal closes the iterator, whatever the closing does
  SX_AWAIT_TURN = 2,   // one more turn once settled, as the promise of its result takes
};
// Throws a new TypeError with the message; the throw ends the path, the
// stack count unchanged.
void fxCoderThrowTypeError(sxCoder* coder, sxUnit* message);
// One turn of the job queue (an await of undefined); the stack is unchanged.
void fxCoderTurn(sxCoder* coder);
// Awaits the value on the stack; a refusal is thrown. The iterator's return
// method is read into slot method when it is closed.
void fxCoderAwaitValue(sxCoder* coder, int32_t iterator, int32_t method, int32_t flags);
// Reads the method id of the iterator in slot iterator into slot method and
// branches to absent when there is none: undefined or null (nullish), else
// undefined only. The stack is unchanged.
void fxCoderReadIteratorMethod(sxCoder* coder, int32_t iterator, int32_t method, uint16_t id, sxTargetCode* absent,
                               bool nullish = true);
// Reads the return method of the iterator in slot iterator into slot method
// and, when there is one, calls it without arguments; the stack is unchanged.
void fxCoderIteratorClose(sxCoder* coder, int32_t iterator, int32_t method, int32_t flags);
