// Scope analysis: the hoisting pass gives scopes to the nodes that open
// them and enters declarations; the binding pass resolves every name to its
// declaration (or leaves it to run-time lookup), adds closure entries and
// counts variable slots.
#pragma once
#include "SyntaxTree.h"

struct sxScope {
  sxParser* parser;
  sxScope* parent;
  int32_t closureCount;
  int32_t declarationCount;
  int32_t defineCount;
  sxNode* firstDeclaration;
  sxNode* lastDeclaration;
  sxNode* firstDefine;
  sxNode* lastDefine;
  int16_t kind;  // block, eval, function, module, program or with
  uint32_t flags;
  sxNode* owner;
  int32_t slotCount;       // slots its declarations took while coded
  int32_t retrievedCount;  // closure entries retrieved at function entry
  // Past a few declarations, an open-addressed table of the first
  // declaration of each name, so large scopes are not searched linearly.
  sxNode** table;
  int32_t tableSize;  // a power of 2, at least twice the declarations
  int32_t tableCount;
};

struct sxHoister {
  sxParser* parser;
  sxScope* scope;
  sxScope* functionScope;  // where parameters live
  sxScope* bodyScope;      // where var declarations live
};

struct sxBinder {
  sxParser* parser;
  sxScope* scope;
  int32_t level;    // variable slots in use in the current function
  int32_t maximum;  // the most reached
};

// Declaration marks.
constexpr uint32_t SX_DECLARATION_CAPTURED = 0x40000;  // lives in a closure cell
constexpr uint32_t SX_DECLARATION_OUTSIDE = 0x80000;   // taken from outside
constexpr uint32_t SX_DECLARATION_BOUND = 0x400000;    // a define already bound
constexpr uint32_t SX_SCOPE_EVAL = 0x4;                // a direct eval stands here or below
constexpr uint32_t SX_FUNCTION_EVAL_MARKS = 0x10024;   // direct eval, arguments and super
// A function's arguments read only as the list of f.apply(t, arguments) may
// be made only when such a call needs it (see fxParamsBindingNodeCode).
constexpr uint32_t SX_ACCESS_APPLY_LIST = 0x2000000;       // on the access of such a list
constexpr uint32_t SX_DECLARATION_APPLY_READ = 0x2000000;  // on the arguments: read as such a list
constexpr uint32_t SX_DECLARATION_OTHER_READ = 0x4000000;  // on the arguments: read or written otherwise

void fxParserHoist(sxParser* parser);
void fxParserBind(sxParser* parser);

sxScope* fxScopeNew(sxHoister* hoister, sxNode* owner, int16_t kind);
sxScope* fxScopeHoisted(sxScope* scope, sxHoister* hoister);
void fxScopeAddDeclareNode(sxScope* scope, sxNode* declaration);
sxNode* fxScopeGetDeclareNode(sxScope* scope, uint16_t id);
void fxScopeAddDefineNode(sxScope* scope, sxNode* define);
void fxScopeEval(sxScope* scope);
void fxScopeBinding(sxScope* scope, sxBinder* binder);
void fxScopeBindDefineNodes(sxScope* scope, sxBinder* binder);
sxScope* fxScopeBound(sxScope* scope, sxBinder* binder);
void fxScopeLookup(sxScope* scope, sxNode* node, int closure);
// Whether a declaration of a function's scope is the function's own name
// that sloppy eval code of the function may hide behind a var of that name:
// the name is then looked up at run time.
bool fxScopeSelfNameHidable(sxScope* scope, sxNode* declaration);
// Whether a function's parameters keep a scope of their own, apart from
// its body's vars: a parameter list with defaults, patterns or a rest.
bool fxScopeParamsApart(const sxScope* scope);
// Whether a scope is the body of such a function whose sloppy eval code may
// declare vars there: the body reaches the parameters through environments.
bool fxScopeBodyEvalApart(const sxScope* scope);
// The parameter (or arguments object) of the function whose body scope
// declares a var of the same name: the var starts with its value.
sxNode* fxScopeShadowedParameter(sxScope* scope, sxNode* declaration);
void fxBinderPushVariables(sxBinder* binder, int32_t count);
void fxBinderPopVariables(sxBinder* binder, int32_t count);

// The Hoist and Bind of the node classes that have their own.
void fxProgramNodeHoist(sxNode* node, sxHoister* hoister);
void fxModuleNodeHoist(sxNode* node, sxHoister* hoister);
void fxFunctionNodeHoist(sxNode* node, sxHoister* hoister);
void fxBodyNodeHoist(sxNode* node, sxHoister* hoister);
void fxBlockNodeHoist(sxNode* node, sxHoister* hoister);
void fxCatchNodeHoist(sxNode* node, sxHoister* hoister);
void fxForNodeHoist(sxNode* node, sxHoister* hoister);
void fxForInForOfNodeHoist(sxNode* node, sxHoister* hoister);
void fxSwitchNodeHoist(sxNode* node, sxHoister* hoister);
void fxWithNodeHoist(sxNode* node, sxHoister* hoister);
void fxClassNodeHoist(sxNode* node, sxHoister* hoister);
void fxDeclareNodeHoist(sxNode* node, sxHoister* hoister);
void fxDefineNodeHoist(sxNode* node, sxHoister* hoister);
void fxCallNodeHoist(sxNode* node, sxHoister* hoister);
void fxHostNodeHoist(sxNode* node, sxHoister* hoister);
void fxImportNodeHoist(sxNode* node, sxHoister* hoister);
void fxStatementNodeHoist(sxNode* node, sxHoister* hoister);
void fxTemplateNodeHoist(sxNode* node, sxHoister* hoister);

void fxProgramNodeBind(sxNode* node, sxBinder* binder);
void fxFunctionNodeBind(sxNode* node, sxBinder* binder);
void fxBlockNodeBind(sxNode* node, sxBinder* binder);
void fxCatchNodeBind(sxNode* node, sxBinder* binder);
void fxForNodeBind(sxNode* node, sxBinder* binder);
void fxForInForOfNodeBind(sxNode* node, sxBinder* binder);
void fxSwitchNodeBind(sxNode* node, sxBinder* binder);
void fxWithNodeBind(sxNode* node, sxBinder* binder);
void fxClassNodeBind(sxNode* node, sxBinder* binder);
void fxObjectNodeBind(sxNode* node, sxBinder* binder);
void fxArrayNodeBind(sxNode* node, sxBinder* binder);
void fxArrayBindingNodeBind(sxNode* node, sxBinder* binder);
void fxObjectBindingNodeBind(sxNode* node, sxBinder* binder);
void fxParamsNodeBind(sxNode* node, sxBinder* binder);
void fxOneSlotNodeBind(sxNode* node, sxBinder* binder);  // spread
void fxDelegateNodeBind(sxNode* node, sxBinder* binder);  // the iterator, two methods and the synchronous mark
void fxTemplateNodeBind(sxNode* node, sxBinder* binder);
void fxTryNodeBind(sxNode* node, sxBinder* binder);
void fxNewNodeBind(sxNode* node, sxBinder* binder);
void fxCallNodeBind(sxNode* node, sxBinder* binder);
void fxPostfixExpressionNodeBind(sxNode* node, sxBinder* binder);
void fxCompoundExpressionNodeBind(sxNode* node, sxBinder* binder);
void fxAssignNodeBind(sxNode* node, sxBinder* binder);
void fxBindingNodeBind(sxNode* node, sxBinder* binder);
void fxDeclareNodeBind(sxNode* node, sxBinder* binder);
void fxDefineNodeBind(sxNode* node, sxBinder* binder);
void fxAccessNodeBind(sxNode* node, sxBinder* binder);
void fxHostNodeBind(sxNode* node, sxBinder* binder);
void fxExportNodeBind(sxNode* node, sxBinder* binder);
void fxParamsBindingNodeBind(sxNode* node, sxBinder* binder);
