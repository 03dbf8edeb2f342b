// The syntax tree: node records behind a per-kind descriptor, each pointing
// at a dispatch table of the compiler's six passes, the list record, the
// node classes with their fields, and the builders the parser drives through
// the node stack.
#pragma once
#include "Parser.h"

struct sxBinder;
struct sxHoister;
struct sxCoder;
struct sxScope;
struct sxTargetCode;

typedef void (*sxNodeStep)(sxNode* node, void* parameter);

// The six passes, in this slot order. Code slots stay null until the code
// generator provides them.
struct sxNodeDispatch {
  void (*distribute)(sxNode* node, sxNodeStep step, void* parameter);
  void (*bind)(sxNode* node, sxBinder* binder);
  void (*hoist)(sxNode* node, sxHoister* hoister);
  void (*code)(sxNode* node, sxCoder* coder);
  void (*codeAssign)(sxNode* node, sxCoder* coder, int32_t flags);
  void (*codeReference)(sxNode* node, sxCoder* coder, int32_t flags);
};

struct sxTokenDescriptor {
  int16_t token;
  int16_t opcode;
  uint16_t size;        // of the kind's node record; 0 when the token is never a node
  uint16_t symbolMask;  // bit i: child field i holds a symbol entry
  const sxNodeDispatch* dispatch;
};

extern const std::array<sxTokenDescriptor, SX_TOKEN_COUNT> gxTokenDescriptors;

// Every node record starts with the same header fields as sxNode.
#define SX_NODE_HEADER                     \
  sxNode* next;                            \
  const sxTokenDescriptor* description;    \
  uint16_t path;                           \
  int32_t line;                            \
  uint32_t flags

enum : int32_t { SX_NODE_HEADER_SIZE = 32 };  // child fields start here

struct sxNodeList {
  sxNode* next;
  const sxTokenDescriptor* description;  // kind 0
  sxNode* first;
  int32_t length;
};

// A symbol field refers to a symbol entry, whose path field holds the ID.
inline uint16_t fxSymbolOf(const sxNode* entry) { return entry ? entry->path : 0; }

struct sxAccessNode { SX_NODE_HEADER; sxNode* symbol; sxNode* initializer; sxNode* declaration; };
struct sxBinaryExpressionNode { SX_NODE_HEADER; sxNode* left; sxNode* right; };
struct sxAssignNode { SX_NODE_HEADER; sxNode* reference; sxNode* value; };
struct sxUnaryExpressionNode { SX_NODE_HEADER; sxNode* right; };
struct sxDeclareNode {
  SX_NODE_HEADER;
  sxNode* symbol;
  sxNode* initializer;
  sxNode* declaration;
  sxNode* nextDeclareNode;
  int32_t index;
  sxNode* importSpecifier;
  sxNode* firstExportSpecifier;
};
struct sxDefineNode {
  SX_NODE_HEADER;
  sxNode* symbol;
  sxNode* initializer;
  sxNode* declaration;
  sxNode* nextDeclareNode;
  int32_t index;
  sxNode* importSpecifier;
  sxNode* firstExportSpecifier;
  sxNode* nextDefineNode;
};
struct sxBindingNode { SX_NODE_HEADER; sxNode* symbol; sxNode* initializer; sxNode* declaration; };
struct sxPatternNode { SX_NODE_HEADER; sxNodeList* items; sxNode* initializer; };  // array and object bindings
struct sxRestBindingNode { SX_NODE_HEADER; sxNode* binding; };
struct sxValueNode { SX_NODE_HEADER; };
struct sxPairNode { SX_NODE_HEADER; sxNode* key; sxNode* value; };  // properties and property bindings
struct sxItemsNode { SX_NODE_HEADER; sxNodeList* items; };  // array, object, params, expressions, statements
struct sxExpressionNode { SX_NODE_HEADER; sxNode* expression; };  // spread, statement, await, yield, return...
struct sxIntegerNode { SX_NODE_HEADER; int32_t value; };
struct sxNumberNode { SX_NODE_HEADER; double value; };
struct sxStringNode { SX_NODE_HEADER; int32_t length; sxUnit* value; };
struct sxRegexpNode { SX_NODE_HEADER; sxNode* modifier; sxNode* value; };
// A tagged one also names its site variable, which keeps the strings object
// of its first evaluation (never distributed: scope analysis binds it).
struct sxTemplateNode { SX_NODE_HEADER; sxNode* reference; sxNodeList* items; sxNode* site; };
struct sxTemplateItemNode { SX_NODE_HEADER; sxNode* string; sxNode* raw; };
struct sxCallNewNode { SX_NODE_HEADER; sxNode* reference; sxNode* params; };
// A call of eval; callee keeps the name's access, for a call that a
// declaration of eval around it makes ordinary.
struct sxEvalNode { SX_NODE_HEADER; sxScope* scope; sxNode* callee; };
struct sxMemberNode { SX_NODE_HEADER; sxNode* reference; sxNode* symbol; };
struct sxMemberAtNode { SX_NODE_HEADER; sxNode* reference; sxNode* at; };
struct sxSuperNode { SX_NODE_HEADER; sxNode* params; };
struct sxQuestionMarkNode { SX_NODE_HEADER; sxNode* expression; sxNode* thenExpression; sxNode* elseExpression; };
struct sxFunctionNode { SX_NODE_HEADER; sxNode* symbol; sxNode* params; sxNode* body; sxScope* scope; int32_t scopeCount; };
// The field after the name links the host functions in the order the code
// generator met them (the parser's firstHost chain).
struct sxHostNode { SX_NODE_HEADER; sxNode* symbol; sxNode* params; sxNode* at; sxNode* nextHost; int32_t paramsCount; };
struct sxParamsBindingNode { SX_NODE_HEADER; sxNodeList* items; sxNode* declaration; int32_t mapped; };
struct sxClassNode {
  SX_NODE_HEADER;
  sxNode* symbol;
  sxNode* heritage;
  sxNodeList* items;
  sxNode* constructorFunction;
  sxScope* scope;
  uint16_t* privateIDs;  // the private names the class declares
  int32_t privateCount;
};
struct sxBlockNode { SX_NODE_HEADER; sxNode* statement; sxScope* scope; };  // block and body
struct sxProgramNode { SX_NODE_HEADER; sxNode* body; sxScope* scope; int32_t scopeCount; };
struct sxModuleNode { SX_NODE_HEADER; sxNode* body; sxScope* scope; int32_t scopeCount; sxNode* firstEmptySpecifier; };
struct sxIfNode { SX_NODE_HEADER; sxNode* expression; sxNode* thenStatement; sxNode* elseStatement; };
struct sxForNode {
  SX_NODE_HEADER;
  sxNode* initialization;
  sxNode* expression;
  sxNode* iteration;
  sxNode* statement;
  sxScope* scope;
};
struct sxForInForOfNode { SX_NODE_HEADER; sxNode* reference; sxNode* expression; sxNode* statement; sxScope* scope; };
struct sxWhileNode { SX_NODE_HEADER; sxNode* expression; sxNode* statement; };
struct sxDoNode { SX_NODE_HEADER; sxNode* statement; sxNode* expression; };
struct sxWithNode { SX_NODE_HEADER; sxNode* expression; sxNode* statement; sxScope* scope; };
struct sxSwitchNode { SX_NODE_HEADER; sxNode* expression; sxNodeList* items; sxScope* scope; };
struct sxCaseNode { SX_NODE_HEADER; sxNode* expression; sxNode* statement; sxTargetCode* target; };
struct sxTryNode { SX_NODE_HEADER; sxNode* tryBlock; sxNode* catchBlock; sxNode* finallyBlock; };
struct sxCatchNode { SX_NODE_HEADER; sxNode* parameter; sxNode* statement; sxScope* scope; };
struct sxLabelNode { SX_NODE_HEADER; sxNode* symbol; sxNode* statement; sxNode* nextLabel; };
struct sxBreakContinueNode { SX_NODE_HEADER; sxNode* symbol; };
struct sxModuleLinkNode { SX_NODE_HEADER; sxNodeList* specifiers; sxNode* from; };  // export and import
struct sxSpecifierNode {
  SX_NODE_HEADER;
  sxNode* symbol;
  sxNode* asSymbol;
  sxNode* from;
  sxNode* declaration;
  sxNode* nextSpecifier;
};

// ---- Building on the node stack ---------------------------------------------

int32_t fxPushNodeStruct(sxParser* parser, int32_t count, int16_t kind, int32_t line);
int32_t fxPushNodeList(sxParser* parser, int32_t count);
void fxPushIntegerNode(sxParser* parser, int32_t value, int32_t line);
void fxPushNumberNode(sxParser* parser, int32_t line, double value);
void fxPushIndexNode(sxParser* parser, int32_t index, int32_t line);
void fxPushStringNode(sxParser* parser, int32_t length, sxUnit* text, int32_t line);
int fxIsPrimitiveValue(const sxNode* node);
inline int16_t fxNodeKind(const sxNode* node) { return node && node->description ? node->description->token : 0; }

// Nodes the source does not spell out, made off the stack by scope analysis.
sxNode* fxAccessNodeNew(sxParser* parser, int16_t kind, sxNode* symbol);
sxNode* fxDeclareNodeNew(sxParser* parser, int16_t kind, sxNode* symbol);
sxNode* fxDefineNodeNew(sxParser* parser, int16_t kind, sxNode* symbol);
sxNode* fxEvalNodeNew(sxParser* parser, int16_t kind, sxScope* scope);
sxNode* fxSpecifierNodeNew(sxParser* parser, int16_t kind);
sxNode* fxValueNodeNew(sxParser* parser, int16_t kind);

// ---- Walking ----------------------------------------------------------------

void fxNodeListDistribute(sxNodeList* list, sxNodeStep step, void* parameter);
void fxNodeDistribute(sxNode* node, sxNodeStep step, void* parameter);
void fxNodeDispatchBind(sxNode* node, void* binder);
void fxNodeDispatchHoist(sxNode* node, void* hoister);
void fxNodeBind(sxNode* node, sxBinder* binder);
void fxNodeHoist(sxNode* node, sxHoister* hoister);
// Visits the node's children as its class defines (what Bind and Hoist do
// by default).
void fxDistributeChildren(sxNode* node, sxNodeStep step, void* parameter);
