// Function and program code: functions emitted inline behind a bytecode
// branch, their parameters and closures, function declarations, direct
// eval, and the root of a script or of eval code.
#include "Coder.h"

namespace {

sxDeclareNode* Declare(sxNode* node) { return (sxDeclareNode*)node; }

struct SAVED {
  int32_t environmentLevel, evalFlag, evalIndex, line, programFlag, scopeLevel, scopeCount;
  sxTargetCode *breaks, *continues, *returnTarget;
  sxCompletionCode* completion;
  uint32_t functionFlags;
  uint16_t path;
};

SAVED Save(sxCoder* coder) {
  return {coder->environmentLevel, coder->evalFlag,   coder->evalIndex,        coder->line,
          coder->programFlag,      coder->scopeLevel, coder->scopeCount,       coder->firstBreakTarget,
          coder->firstContinueTarget, coder->returnTarget, coder->completion, coder->functionFlags, coder->path};
}

void Restore(sxCoder* coder, const SAVED& saved) {
  coder->environmentLevel = saved.environmentLevel;
  coder->evalFlag = saved.evalFlag;
  coder->evalIndex = saved.evalIndex;
  coder->line = saved.line;
  coder->programFlag = saved.programFlag;
  coder->scopeLevel = saved.scopeLevel;
  coder->firstBreakTarget = saved.breaks;
  coder->firstContinueTarget = saved.continues;
  coder->returnTarget = saved.returnTarget;
  coder->completion = saved.completion;
  coder->functionFlags = saved.functionFlags;
  coder->path = saved.path;
  coder->scopeCount = saved.scopeCount;
}

// "get " or "set " before a name, as a new symbol.
uint16_t AccessorName(sxCoder* coder, const char* prefix, uint16_t id) {
  const sxUnit* name = fxName(coder->parser->machine, id);
  sxUnit buffer[SX_INCLUDE_PATH_UNITS];
  int32_t length = 0;
  for (; prefix[length]; length++) buffer[length] = sxUnit(prefix[length]);
  for (int32_t i = 0; name && name[i] && length < SX_INCLUDE_PATH_UNITS - 1; i++) buffer[length++] = name[i];
  buffer[length] = 0;
  return fxNewParserSymbol(coder->parser, buffer);
}

// Parameters before the first rest parameter or plain parameter with a default.
int32_t ParameterCount(sxNode* params) {
  int32_t count = 0;
  sxNodeList* items = params ? ((sxParamsBindingNode*)params)->items : nullptr;
  for (sxNode* item = items ? items->first : nullptr; item; item = item->next) {
    int16_t kind = fxNodeKind(item);
    if (kind == SX_TOKEN_REST_BINDING) break;
    if (kind == SX_TOKEN_ARG && Declare(item)->initializer) break;
    count++;
  }
  return count;
}

void EvalEnvironment(sxCoder* coder) {
  coder->evalFlag = 1;
  coder->evalIndex = fxCoderUseTemporaryVariable(coder);
  fxCoderAddByte(coder, 1, SX_CODE_OBJECT);
  fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, coder->evalIndex);
  fxCoderAddByte(coder, 0, SX_CODE_WITH);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
}

// The body's var object, in front of the parameters' in the same slot.
void BodyEvalEnvironment(sxCoder* coder) {
  fxCoderAddByte(coder, 1, SX_CODE_OBJECT);
  fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, coder->evalIndex);
  fxCoderAddByte(coder, 0, SX_CODE_WITH);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
}

// A function's own name that eval code may hide: an environment over the
// eval code's var object keeps it behind the vars, found after them.
void SelfNameEnvironment(sxCoder* coder, sxScope* scope) {
  for (sxNode* node = scope->firstDeclaration; node; node = Declare(node)->nextDeclareNode) {
    if (!fxScopeSelfNameHidable(scope, node)) continue;
    fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, coder->evalIndex);
    fxCoderAddByte(coder, 0, SX_CODE_WITH);
    fxCoderAddIndex(coder, 0, SX_CODE_STORE, Declare(node)->index);
    fxCoderAddByte(coder, -1, SX_CODE_POP);
  }
}

// The parameters kept apart from a body whose eval code may hide them: an
// environment over the eval code's var object holds them for the body's
// lookups, found after the body's vars.
void ParamsEnvironment(sxCoder* coder, sxScope* scope) {
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, coder->evalIndex);
  fxCoderAddByte(coder, 0, SX_CODE_WITH);
  for (sxNode* node = scope->firstDeclaration; node; node = Declare(node)->nextDeclareNode)
    if (fxNodeKind(node) == SX_TOKEN_ARG && !(node->flags & SX_DECLARATION_OUTSIDE) && !fxScopeSelfNameHidable(scope, node))
      fxCoderAddIndex(coder, 0, SX_CODE_STORE, Declare(node)->index);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
}

}  // namespace

void fxFunctionNodeCode(sxNode* node, sxCoder* coder) {
  sxFunctionNode* function = (sxFunctionNode*)node;
  sxScope* scope = function->scope;
  if (!scope) {
    fxReportParserError(coder->parser, 0, node, SX_PARSER_SHAPE_ERROR, "function scope");
    return;
  }
  uint32_t flags = node->flags;
  SAVED saved = Save(coder);
  sxTargetCode* skip = fxCoderCreateTarget(coder);
  uint16_t name = fxSymbolOf(function->symbol);
  if (name && (flags & SX_MARK_GETTER)) name = AccessorName(coder, "get ", name);
  else if (name && (flags & SX_MARK_SETTER)) name = AccessorName(coder, "set ", name);
  coder->line = -1;
  coder->programFlag = 0;
  coder->completion = nullptr;
  coder->scopeLevel = 0;
  coder->firstBreakTarget = coder->firstContinueTarget = nullptr;
  coder->functionFlags = flags | (fxNodeKind(node) == SX_TOKEN_GENERATOR ? uint32_t(SX_PARSE_GENERATOR) : 0u);
  bool arrow = (flags & SX_PARSE_ARROW) != 0;
  bool strict = (flags & SX_PARSE_STRICT) != 0;
  int32_t opcode = arrow ? SX_CODE_ARROW
                   : fxNodeKind(node) == SX_TOKEN_GENERATOR ? SX_CODE_GENERATOR
                   : (flags & (SX_MARK_METHOD | SX_MARK_GETTER | SX_MARK_SETTER)) ? SX_CODE_METHOD
                                                                                   : SX_CODE_FUNCTION;
  fxCoderAddVariable(coder, 1, opcode, name, ParameterCount(function->params));
  fxCoderAddBranch(coder, 0, SX_CODE_BYTECODE, skip);
  int32_t begin = 0;
  if (flags & SX_MARK_ASYNC) begin |= SX_FUNCTION_ASYNC_FLAG;
  if (strict) begin |= SX_FUNCTION_STRICT_FLAG;
  if (flags & SX_MARK_BASE) begin |= SX_FUNCTION_BASE_FLAG | SX_FUNCTION_STRICT_FLAG;
  if (flags & SX_MARK_DERIVED) begin |= SX_FUNCTION_DERIVED_FLAG | SX_FUNCTION_STRICT_FLAG;
  if (flags & SX_MARK_METHOD) begin |= SX_FUNCTION_METHOD_FLAG;
  if (arrow) begin |= SX_FUNCTION_ARROW_FLAG;
  // A static block is made while the class code's this is the constructor
  // (load_this), which becomes its home object for super.
  if (!arrow && (flags & SX_MARK_METHOD) && (flags & SX_MARK_STATIC)) begin |= SX_FUNCTION_HOME_THIS_FLAG;
  if (arrow && (flags & SX_PARSE_TARGET)) begin |= SX_FUNCTION_TARGET_FLAG;
  if (flags & SX_PARSE_FIELD) begin |= SX_FUNCTION_FIELD_FLAG;
  fxCoderAddFlag(coder, 0, SX_CODE_BEGIN_FUNCTION, begin);
  coder->scopeCount = function->scopeCount;
  if (function->scopeCount) fxCoderAddIndex(coder, 0, SX_CODE_RESERVE, function->scopeCount);
  coder->path = 0;
  fxScopeCodeRetrieve(scope, coder);
  if ((flags & SX_SCOPE_EVAL) && !strict) EvalEnvironment(coder);
  fxScopeCodingParams(scope, coder);
  if ((flags & SX_SCOPE_EVAL) && !strict) SelfNameEnvironment(coder, scope);
  sxScope* body = function->body ? ((sxBlockNode*)function->body)->scope : nullptr;
  if (body && fxScopeBodyEvalApart(body)) ParamsEnvironment(coder, scope);
  fxScopeCodeDefineNodes(scope, coder);
  fxNodeDispatchCode(function->params, coder);
  // Parameters with expressions keep the vars of their eval code apart from
  // the body's: eval code of the body declares in a var object of its own,
  // which closures made by the parameters do not see.
  if ((flags & SX_SCOPE_EVAL) && !strict && (flags & SX_PARSE_NOT_SIMPLE)) BodyEvalEnvironment(coder);
  sxTargetCode* returnTarget = fxCoderCreateTarget(coder);
  coder->returnTarget = returnTarget;
  if (fxNodeKind(node) == SX_TOKEN_GENERATOR && body) {
    // The body's vars and functions are made by the call, before the
    // generator stands suspended at its start.
    sxBlockNode* block = (sxBlockNode*)function->body;
    if (function->body->line >= 0) fxCoderAddLine(coder, 0, SX_CODE_LINE, function->body);
    fxScopeCodingBlock(body, coder);
    fxScopeCodeDefineNodes(body, coder);
    fxCoderAddByte(coder, 0, SX_CODE_START);
    fxNodeDispatchCode(block->statement, coder);
    fxScopeCoded(body, coder);
  } else {
    if (fxNodeKind(node) == SX_TOKEN_GENERATOR) fxCoderAddByte(coder, 0, SX_CODE_START);
    fxNodeDispatchCode(function->body, coder);
  }
  fxCoderAdd(coder, 0, returnTarget);
  int32_t end = arrow ? SX_CODE_END_ARROW
                : (flags & SX_MARK_BASE) ? SX_CODE_END_BASE
                : (flags & SX_MARK_DERIVED) ? SX_CODE_END_DERIVED
                                           : SX_CODE_END;
  fxCoderAddByte(coder, 0, end);
  fxCoderAdd(coder, 0, skip);
  if (scope->retrievedCount || coder->evalFlag || (scope->flags & SX_SCOPE_EVAL) || arrow) {
    fxCoderAddByte(coder, 1, SX_CODE_SCOPE);
    fxScopeCodeStore(scope, coder);
    fxCoderAddByte(coder, -1, SX_CODE_POP);
  }
  Restore(coder, saved);
}

namespace {

void ArgumentsObject(sxParamsBindingNode* params, sxCoder* coder, int32_t count) {
  fxCoderAddInteger(coder, 1, params->mapped ? SX_CODE_ARGUMENTS_SLOPPY : SX_CODE_ARGUMENTS_STRICT, count);
  sxNode* declaration = params->declaration;
  fxCoderAddIndex(coder, 0, (declaration->flags & SX_DECLARATION_CAPTURED) ? SX_CODE_LET_CLOSURE : SX_CODE_LET_LOCAL,
                  Declare(declaration)->index);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
}

// Arguments read only as the list of f.apply(t, arguments) calls are made by
// the first call that needs them (call_apply), where the object made then is
// the one made at entry: unmapped (strict code, whose frame says which kind to
// make) or mapped to no parameter, with no other read, no closure and no eval
// to see the binding, and frames that stay in place (no generator or async).
bool LazyArguments(sxParamsBindingNode* params, int32_t count, sxCoder* coder) {
  sxNode* declaration = params->declaration;
  uint32_t flags = declaration->flags;
  if (fxNodeKind(declaration) != SX_TOKEN_ARG || !(flags & SX_DECLARATION_APPLY_READ) ||
      (flags & (SX_DECLARATION_OTHER_READ | SX_DECLARATION_CAPTURED)) || coder->evalFlag ||
      (coder->functionFlags & (SX_PARSE_GENERATOR | SX_MARK_ASYNC)))
    return false;
  return (coder->functionFlags & SX_PARSE_STRICT) || (params->mapped && count == 0);
}

}  // namespace

// An unmapped arguments object is made first, for the parameters' defaults
// to read; a mapped one (plain parameters, nothing to read it) after them.
void fxParamsBindingNodeCode(sxNode* node, sxCoder* coder) {
  sxParamsBindingNode* params = (sxParamsBindingNode*)node;
  int32_t count = params->items ? params->items->length : 0;
  if (params->declaration && LazyArguments(params, count, coder)) {
    params->declaration->flags |= SX_DECLARATION_LAZY;
    params->declaration = nullptr;
  }
  if (params->declaration && !params->mapped) ArgumentsObject(params, coder, count);
  int32_t index = 0;
  for (sxNode* item = params->items ? params->items->first : nullptr; item; item = item->next, index++) {
    if (fxNodeKind(item) == SX_TOKEN_REST_BINDING) {
      sxNode* target = ((sxRestBindingNode*)item)->binding;
      fxNodeDispatchCodeReference(target, coder, 0);
      fxCoderAddInteger(coder, 1, SX_CODE_ARGUMENTS, index);
      fxNodeDispatchCodeAssign(target, coder, 0);
    } else {
      fxNodeDispatchCodeReference(item, coder, 0);
      fxCoderAddInteger(coder, 1, SX_CODE_ARGUMENT, index);
      fxNodeDispatchCodeAssign(item, coder, 0);
    }
    fxCoderAddByte(coder, -1, SX_CODE_POP);
  }
  if (params->declaration && params->mapped) ArgumentsObject(params, coder, index);
}

void fxDefineNodeCode(sxNode* node, sxCoder* coder) {
  if (node->flags & SX_DEFINE_CODED) return;
  node->flags |= SX_DEFINE_CODED;
  sxNode* initializer = ((sxDefineNode*)node)->initializer;
  if (fxNodeKind(node) == SX_TOKEN_ARG) {
    // A named function expression's own name: a constant whose assignment
    // outside strict code is dropped (see fxCoderSetVariable).
    fxNodeDispatchCode(initializer, coder);
    fxCoderInitializeVariable(coder, node, SX_TOKEN_CONST);
    fxCoderAddByte(coder, -1, SX_CODE_POP);
    return;
  }
  uint16_t id = fxSymbolOf(Declare(node)->symbol);
  if (fxCoderDeclarationOf(node) || !coder->evalFlag) {
    fxNodeDispatchCode(initializer, coder);
    fxCoderInitializeVariable(coder, node, SX_TOKEN_LET);
  } else {
    fxCoderAddSymbol(coder, 1, SX_CODE_SET_EVAL, id);
    fxNodeDispatchCode(initializer, coder);
    fxCoderAddSymbol(coder, -1, SX_CODE_SET_PROPERTY, id);
  }
  if (coder->programFlag)
    fxCoderAddResult(coder);
  else
    fxCoderAddByte(coder, -1, SX_CODE_POP);
}

void fxHostNodeCode(sxNode* node, sxCoder* coder) {
  sxHostNode* host = (sxHostNode*)node;
  uint16_t id = fxSymbolOf(host->symbol);
  uint16_t name = id && (node->flags & SX_MARK_GETTER)   ? AccessorName(coder, "get ", id)
                  : id && (node->flags & SX_MARK_SETTER) ? AccessorName(coder, "set ", id)
                                                         : id;
  if (name != id) {
    // The table takes the name from the node's symbol entry.
    sxNode* entry = (sxNode*)fxNewParserChunkClear(coder->parser, sizeof(sxNode));
    entry->path = name;
    host->symbol = entry;
  }
  host->paramsCount = host->params ? ParameterCount(host->params) : -1;
  sxParser* parser = coder->parser;
  host->nextHost = nullptr;
  if (parser->lastHost)
    ((sxHostNode*)parser->lastHost)->nextHost = node;
  else
    parser->firstHost = node;
  parser->lastHost = node;
  fxCoderAddIndex(coder, 1, SX_CODE_HOST, parser->hostCount++);
}

void fxEvalNodeCode(sxNode* node, sxCoder* coder) {
  if (coder->programFlag && !coder->evalFlag) return;
  if (node->flags & SX_PARSE_STRICT)
    fxCoderAddByte(coder, 1, SX_CODE_OBJECT);
  else
    fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, coder->evalIndex);
  fxCoderAddByte(coder, 0, SX_CODE_WITH);
  // A call in the parameter list sees the function's own scope.
  sxScope* scope = ((sxEvalNode*)node)->scope;
  bool params = !(node->flags & SX_PARSE_STRICT) && scope && scope->kind == SX_TOKEN_FUNCTION;
  fxScopeCodeStoreAll(scope, coder, params);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
}

void fxProgramNodeCode(sxNode* node, sxCoder* coder) {
  sxProgramNode* program = (sxProgramNode*)node;
  sxScope* scope = program->scope;
  bool strict = (node->flags & SX_PARSE_STRICT) != 0;
  coder->line = -1;
  coder->programFlag = 1;
  coder->completion = nullptr;
  coder->scopeLevel = 0;
  coder->firstBreakTarget = coder->firstContinueTarget = nullptr;
  coder->functionFlags = node->flags;
  fxCoderAddFlag(coder, 0, SX_CODE_BEGIN_FUNCTION, strict ? SX_FUNCTION_STRICT_FLAG : 0);
  coder->scopeCount = program->scopeCount;
  if (program->scopeCount) fxCoderAddIndex(coder, 0, SX_CODE_RESERVE, program->scopeCount);
  coder->path = 0;
  if (scope && scope->kind == SX_TOKEN_EVAL) {
    coder->evalFlag = 1;
    if ((scope->flags & SX_SCOPE_EVAL) && !strict) EvalEnvironment(coder);
    fxScopeCodingEval(scope, coder);
  } else if (scope) {
    fxScopeCodingProgram(scope, coder);
  }
  // Template sites before any function that closes over them is made.
  sxScope* sites = coder->parser->siteScope;
  fxScopeCodingBlock(sites, coder);
  sxTargetCode* returnTarget = fxCoderCreateTarget(coder);
  coder->returnTarget = returnTarget;
  fxScopeCodeDefineNodes(scope, coder);
  fxNodeDispatchCode(program->body, coder);
  fxCoderAdd(coder, 0, returnTarget);
  fxCoderAddByte(coder, 0, SX_CODE_RETURN);
}

namespace {

// The key of a private name the class declares: its brand, read from the
// class scope's constant, with the name.
void PrivateKey(sxClassNode* klass, sxCoder* coder, uint16_t id) {
  sxNode* declaration = fxScopeGetDeclareNode(klass->scope, id);
  fxCoderAddIndex(coder, 1, (declaration->flags & SX_DECLARATION_CAPTURED) ? SX_CODE_GET_CLOSURE : SX_CODE_GET_LOCAL,
                  Declare(declaration)->index);
  fxCoderAddSymbol(coder, 0, SX_CODE_PRIVATE_KEY, id);
}

}  // namespace

void fxClassNodeCode(sxNode* node, sxCoder* coder) {
  sxClassNode* klass = (sxClassNode*)node;
  int32_t prototype = fxCoderUseTemporaryVariable(coder);
  int32_t constructor = fxCoderUseTemporaryVariable(coder);
  int32_t self = fxCoderUseTemporaryVariable(coder);
  fxCoderAddByte(coder, 1, SX_CODE_THIS);
  fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, self);
  if (klass->scope) fxScopeCodingBlock(klass->scope, coder);
  if (!klass->heritage) {
    fxCoderAddByte(coder, 1, SX_CODE_NULL);
    fxCoderAddByte(coder, 1, SX_CODE_OBJECT);
  } else if (fxNodeKind(klass->heritage) == SX_TOKEN_HOST) {
    fxCoderAddByte(coder, 1, SX_CODE_NULL);
    fxNodeDispatchCode(klass->heritage, coder);
  } else {
    fxNodeDispatchCode(klass->heritage, coder);
    fxCoderAddByte(coder, 1, SX_CODE_EXTEND);
  }
  fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, prototype);
  if (klass->privateCount) {
    // This evaluation's brand, in the constant of every private name.
    fxCoderAddByte(coder, 1, SX_CODE_PRIVATE_BRAND);
    for (int32_t i = 0; i < klass->privateCount; i++) {
      sxNode* declaration = fxScopeGetDeclareNode(klass->scope, klass->privateIDs[i]);
      fxCoderAddIndex(coder, 0, (declaration->flags & SX_DECLARATION_CAPTURED) ? SX_CODE_CONST_CLOSURE : SX_CODE_CONST_LOCAL,
                      Declare(declaration)->index);
    }
    fxCoderAddByte(coder, -1, SX_CODE_POP);
  }
  fxNodeDispatchCode(klass->constructorFunction, coder);
  fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, constructor);
  fxCoderAddByte(coder, -3, SX_CODE_CLASS);
  // The class's own name is bound before any static field or block runs:
  // their code may read it.
  sxNode* name = klass->scope && klass->symbol ? fxScopeGetDeclareNode(klass->scope, fxSymbolOf(klass->symbol)) : nullptr;
  auto bindName = [&] {
    if (!name) return;
    fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, constructor);
    fxCoderAddIndex(coder, 0, (name->flags & SX_DECLARATION_CAPTURED) ? SX_CODE_CONST_CLOSURE : SX_CODE_CONST_LOCAL,
                    Declare(name)->index);
    fxCoderAddByte(coder, -1, SX_CODE_POP);
    name = nullptr;
  };
  for (sxNode* item = klass->items ? klass->items->first : nullptr; item; item = item->next) {
    int16_t kind = fxNodeKind(item);
    bool isStatic = (item->flags & SX_MARK_STATIC) != 0;
    if (isStatic && kind == SX_TOKEN_PROPERTY && !(item->flags & (SX_MARK_CONCISE | SX_MARK_GETTER | SX_MARK_SETTER)))
      bindName();
    int32_t home = isStatic ? constructor : prototype;
    fxCoderAddIndex(coder, 0, SX_CODE_LOAD_THIS, home);
    int32_t flags = 132;
    sxNode* value = nullptr;
    if (kind == SX_TOKEN_PROPERTY || kind == SX_TOKEN_PROPERTY_AT) {
      sxPairNode* pair = (sxPairNode*)item;
      if (kind == SX_TOKEN_PROPERTY && !pair->key && fxNodeKind(pair->value) == SX_TOKEN_FUNCTION && isStatic) {
        // A static block runs at once with the constructor as this.
        fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, 0);
        fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, constructor);
        fxNodeDispatchCode(pair->value, coder);
        fxCoderAddByte(coder, -2, SX_CODE_CALL);
        fxCoderAddByte(coder, -1, SX_CODE_POP);
        continue;
      }
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, home);
      if (kind == SX_TOKEN_PROPERTY && (item->flags & SX_MARK_PRIVATE))
        PrivateKey(klass, coder, fxSymbolOf(pair->key));
      else if (kind == SX_TOKEN_PROPERTY)
        fxCoderAddSymbol(coder, 1, SX_CODE_SYMBOL, fxSymbolOf(pair->key));
      else
        fxNodeDispatchCode(pair->key, coder);
      value = pair->value;
    } else if (kind == SX_TOKEN_FUNCTION) {
      // The instance fields' initializer, stored on the prototype under key 0.
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, prototype);
      fxCoderAddSymbol(coder, 1, SX_CODE_SYMBOL, 0);
      value = item;
      flags += 11;
    } else {
      fxNodeDispatchCode(item, coder);
      continue;
    }
    // A static field is enumerable, as properties made by assignment are.
    if (kind != SX_TOKEN_FUNCTION && !(item->flags & (SX_MARK_CONCISE | SX_MARK_GETTER | SX_MARK_SETTER)))
      flags &= ~SX_PROPERTY_DONT_ENUM_FLAG;
    if (item->flags & SX_MARK_PRIVATE) flags += 18;
    // A private method cannot be assigned.
    if ((item->flags & SX_MARK_PRIVATE) && (item->flags & SX_MARK_CONCISE) &&
        !(item->flags & (SX_MARK_GETTER | SX_MARK_SETTER)))
      flags |= SX_PROPERTY_DONT_SET_FLAG;
    if (item->flags & SX_MARK_GETTER) flags += 32;
    else if (item->flags & SX_MARK_SETTER) flags += 64;
    fxCoderAddByte(coder, 0, SX_CODE_AT);
    fxNodeDispatchCode(value, coder);
    fxCoderAddFlag(coder, -3, SX_CODE_NEW_PROPERTY, flags);
  }
  bindName();
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, constructor);
  if (klass->scope) fxScopeCoded(klass->scope, coder);
  fxCoderAddIndex(coder, 0, SX_CODE_LOAD_THIS, self);
  fxCoderUnuseTemporaryVariables(coder, 3);
}

void fxYieldNodeCode(sxNode* node, sxCoder* coder) {
  sxTargetCode* resume = fxCoderCreateTarget(coder);
  fxNodeDispatchCode(((sxExpressionNode*)node)->expression, coder);
  // An async generator yields the settled value.
  if (coder->functionFlags & SX_MARK_ASYNC) fxCoderAddByte(coder, 0, SX_CODE_AWAIT);
  fxCoderAddByte(coder, 0, SX_CODE_YIELD);
  fxCoderAddBranch(coder, 1, SX_CODE_BRANCH_STATUS, resume);
  // A return resumption of an async generator awaits its value first: a
  // refusal is thrown at the yield.
  if (coder->functionFlags & SX_MARK_ASYNC) fxCoderAddByte(coder, 0, SX_CODE_AWAIT);
  fxCoderReturn(coder);
  fxCoderAdd(coder, 0, resume);
}

namespace {

// Calls the iterator's method held in the local method with the value on
// top of the stack; the result replaces the value.
void CallIteratorMethod(sxCoder* coder, int32_t iterator, int32_t method) {
  fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, 1);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, iterator);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, method);
  fxCoderAddByte(coder, -3, SX_CODE_CALL);
}

sxUnit kNoThrowMethod[] = u"yield*: the iterator has no throw method";

// Where yield* over a synchronous iterator standing in for an async one
// comes in and goes on.
struct STAND_IN_TARGETS {
  sxTargetCode* step;    // the received value on the stack, next in its slot
  sxTargetCode* thrown;  // the exception received, the stack as before the yield
  sxTargetCode* ret;     // the awaited value of a return resumption on the stack
  sxTargetCode* yield;   // goes on to yield the value on the stack
  sxTargetCode* finish;  // ends yield* with the value on the stack
  sxTargetCode* leave;   // returns the value on the stack
};

// The steps of yield* over a synchronous iterator standing in for an async
// one, as the async iterator it stands for takes them: what the method
// throws, an answer that is no object and a missing throw method (the
// iterator closed first) are thrown one turn later; the answer's value is
// awaited, then one more turn. A refused value closes the iterator unless
// its answer is done or came from return. Without a return method, a
// return leaves with its value after one turn.
void DelegateToStandIn(sxCoder* coder, int32_t iterator, int32_t method, const STAND_IN_TARGETS& to) {
  sxTargetCode* call = fxCoderCreateTarget(coder);
  sxTargetCode* finished = fxCoderCreateTarget(coder);
  sxTargetCode* noThrow = fxCoderCreateTarget(coder);
  sxTargetCode* failed = fxCoderCreateTarget(coder);
  sxTargetCode* returned = fxCoderCreateTarget(coder);
  sxTargetCode* noReturn = fxCoderCreateTarget(coder);
  // The answer on the stack, inside the catch to failed: its value, awaited.
  auto value = [&](int32_t flags) {
    fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_VALUE);
    fxCoderAddByte(coder, 0, SX_CODE_UNCATCH);
    fxCoderAwaitValue(coder, iterator, method, flags | SX_AWAIT_TURN);
  };
  // The answer on the stack must be an object: branches to target when it is done.
  auto isDone = [&](sxTargetCode* target) {
    fxCoderAddByte(coder, 0, SX_CODE_CHECK_INSTANCE);
    fxCoderAddByte(coder, 1, SX_CODE_DUB);
    fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_DONE);
    fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, target);
  };
  // A throw resumption: the exception goes to the throw method.
  fxCoderAdd(coder, -1, to.thrown);
  fxCoderAddBranch(coder, 0, SX_CODE_CATCH, failed);
  fxCoderReadIteratorMethod(coder, iterator, method, SX_PARSER_ID_THROW, noThrow);
  fxCoderAddByte(coder, 1, SX_CODE_EXCEPTION);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, call);
  // A next resumption.
  fxCoderAdd(coder, 0, to.step);
  fxCoderAddBranch(coder, 0, SX_CODE_CATCH, failed);
  fxCoderAdd(coder, 0, call);
  CallIteratorMethod(coder, iterator, method);
  isDone(finished);
  value(SX_AWAIT_CLOSE);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, to.yield);
  fxCoderAdd(coder, 0, finished);
  value(0);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, to.finish);
  fxCoderAdd(coder, -1, noThrow);
  fxCoderIteratorClose(coder, iterator, method, SX_CLOSE_NULLISH | SX_CLOSE_CHECK);
  fxCoderThrowTypeError(coder, kNoThrowMethod);
  fxCoderAdd(coder, 1, failed);
  fxCoderAddByte(coder, 1, SX_CODE_EXCEPTION);
  fxCoderTurn(coder);
  fxCoderAddByte(coder, -1, SX_CODE_THROW);
  // A return resumption.
  fxCoderAdd(coder, 0, to.ret);
  fxCoderAddBranch(coder, 0, SX_CODE_CATCH, failed);
  fxCoderReadIteratorMethod(coder, iterator, method, SX_PARSER_ID_RETURN, noReturn);
  CallIteratorMethod(coder, iterator, method);
  isDone(returned);
  value(0);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, to.yield);
  fxCoderAdd(coder, 0, returned);
  value(0);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, to.leave);
  fxCoderAdd(coder, 0, noReturn);
  fxCoderAddByte(coder, 0, SX_CODE_UNCATCH);
  fxCoderTurn(coder);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, to.leave);
}

}  // namespace

// yield*: each next, throw and return the generator receives goes on to the
// inner iterator with its value; the inner results are yielded until one is
// done.
void fxDelegateNodeCode(sxNode* node, sxCoder* coder) {
  // In an async generator the inner iterator is an async one, each of its
  // results awaited. A synchronous one standing in (no async iterator
  // method) is driven as the async iterator it stands for: each answer's
  // value is awaited, then one more turn for the promise of the result it
  // stands for; a failure of the step is thrown after that turn too.
  bool async = (coder->functionFlags & SX_MARK_ASYNC) != 0;
  int32_t iterator = fxCoderUseTemporaryVariable(coder);
  int32_t method = fxCoderUseTemporaryVariable(coder);
  int32_t next = fxCoderUseTemporaryVariable(coder);
  int32_t sync = async ? fxCoderUseTemporaryVariable(coder) : -1;
  sxTargetCode* step = fxCoderCreateTarget(coder);
  sxTargetCode* stepped = fxCoderCreateTarget(coder);
  sxTargetCode* undone = fxCoderCreateTarget(coder);
  sxTargetCode* yield = fxCoderCreateTarget(coder);
  sxTargetCode* done = fxCoderCreateTarget(coder);
  sxTargetCode* finish = fxCoderCreateTarget(coder);
  sxTargetCode* back = fxCoderCreateTarget(coder);
  sxTargetCode* thrown = fxCoderCreateTarget(coder);
  sxTargetCode* noThrow = fxCoderCreateTarget(coder);
  sxTargetCode* leave = fxCoderCreateTarget(coder);
  sxTargetCode* noReturn = fxCoderCreateTarget(coder);
  sxTargetCode* syncStep = fxCoderCreateTarget(coder);
  sxTargetCode* syncThrown = fxCoderCreateTarget(coder);
  sxTargetCode* syncReturn = fxCoderCreateTarget(coder);
  // Branches to target when the inner iterator is a synchronous one.
  auto whenSync = [&](sxTargetCode* target) {
    fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, sync);
    fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, target);
  };
  fxNodeDispatchCode(((sxExpressionNode*)node)->expression, coder);
  if (async) {
    fxCoderAddFlag(coder, 1, SX_CODE_FOR_OF, SX_ITERATE_ASYNC_FLAG | SX_ITERATE_SYNC_MARK_FLAG);
    fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, iterator);
    fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, sync);
  } else {
    fxCoderAddFlag(coder, 0, SX_CODE_FOR_OF, 0);
    fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, iterator);
  }
  fxCoderIteratorNext(coder, iterator, next);
  fxCoderAddByte(coder, 1, SX_CODE_UNDEFINED);
  // The received value on the stack goes to next, read once.
  fxCoderAdd(coder, 0, step);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, next);
  fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, method);
  if (async) whenSync(syncStep);
  CallIteratorMethod(coder, iterator, method);
  // The inner result on the stack.
  fxCoderAdd(coder, 0, stepped);
  if (async) fxCoderAddByte(coder, 0, SX_CODE_AWAIT);
  fxCoderAddByte(coder, 0, SX_CODE_CHECK_INSTANCE);
  fxCoderAddByte(coder, 1, SX_CODE_DUB);
  fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_DONE);
  fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, done);
  fxCoderAdd(coder, 0, undone);
  // A generator answers the inner result itself, its value unread; an async
  // generator yields the value.
  if (async) fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_VALUE);
  fxCoderAdd(coder, 0, yield);
  // The catch comes first: an async generator's throw resumption throws
  // where the body stopped.
  fxCoderAddBranch(coder, 0, SX_CODE_CATCH, thrown);
  fxCoderAddByte(coder, 0, async ? SX_CODE_YIELD : SX_CODE_YIELD_RESULT);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH_STATUS, back);
  // A return resumption: the inner iterator's return decides. An async
  // generator awaits the value first, a refusal going to the inner throw.
  if (async) fxCoderAddByte(coder, 0, SX_CODE_AWAIT);
  fxCoderAddByte(coder, 0, SX_CODE_UNCATCH);
  if (async) whenSync(syncReturn);
  fxCoderReadIteratorMethod(coder, iterator, method, SX_PARSER_ID_RETURN, noReturn);
  CallIteratorMethod(coder, iterator, method);
  if (async) fxCoderAddByte(coder, 0, SX_CODE_AWAIT);
  fxCoderAddByte(coder, 0, SX_CODE_CHECK_INSTANCE);
  fxCoderAddByte(coder, 1, SX_CODE_DUB);
  fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_DONE);
  fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_ELSE, undone);
  fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_VALUE);
  // The value of a done answer is returned as it is; without a return
  // method an async generator awaits the value once more.
  if (async) {
    fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, leave);
    fxCoderAdd(coder, 0, noReturn);
    fxCoderAddByte(coder, 0, SX_CODE_AWAIT);
  } else {
    fxCoderAdd(coder, 0, noReturn);
  }
  fxCoderAdd(coder, 0, leave);
  fxCoderReturn(coder);
  // A throw resumption goes to the inner iterator's throw.
  fxCoderAdd(coder, 1, thrown);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
  if (async) whenSync(syncThrown);
  fxCoderReadIteratorMethod(coder, iterator, method, SX_PARSER_ID_THROW, noThrow);
  fxCoderAddByte(coder, 1, SX_CODE_EXCEPTION);
  CallIteratorMethod(coder, iterator, method);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, stepped);
  // Without one the inner iterator is closed, then a TypeError.
  fxCoderAdd(coder, -1, noThrow);
  fxCoderIteratorClose(coder, iterator, method, SX_CLOSE_NULLISH | (async ? SX_CLOSE_AWAIT : 0));
  fxCoderThrowTypeError(coder, kNoThrowMethod);
  // A next resumption.
  fxCoderAdd(coder, 1, back);
  fxCoderAddByte(coder, 0, SX_CODE_UNCATCH);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, step);
  if (async) DelegateToStandIn(coder, iterator, method, {syncStep, syncThrown, syncReturn, yield, finish, leave});
  fxCoderAdd(coder, 0, done);
  fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_VALUE);
  fxCoderAdd(coder, 0, finish);
  fxCoderUnuseTemporaryVariables(coder, async ? 4 : 3);
}

void fxExportNodeCode(sxNode* node, sxCoder* coder) {
  sxModuleLinkNode* link = (sxModuleLinkNode*)node;
  if (!link->from || !link->specifiers) return;
  // In the order of the text: of two star exports, the first one's names win.
  sxNode** tail = &coder->firstExportNode;
  while (*tail) tail = &((sxSpecifierNode*)*tail)->nextSpecifier;
  for (sxNode* item = link->specifiers->first; item; item = item->next) {
    sxSpecifierNode* specifier = (sxSpecifierNode*)item;
    specifier->from = link->from;
    specifier->nextSpecifier = nullptr;
    *tail = item;
    tail = &specifier->nextSpecifier;
  }
}

namespace {

void ModuleString(sxNode* from, sxCoder* coder) {
  if (fxNodeKind(from) == SX_TOKEN_STRING)
    fxNodeDispatchCode(from, coder);
  else
    fxCoderAddByte(coder, 1, SX_CODE_NULL);
}

void SymbolOrNull(uint16_t id, sxCoder* coder) {
  if (id)
    fxCoderAddSymbol(coder, 1, SX_CODE_SYMBOL, id);
  else
    fxCoderAddByte(coder, 1, SX_CODE_NULL);
}

}  // namespace

namespace {

// Each name a module exports, once: a second export of a name is an early error.
void CheckExportNames(sxModuleNode* module, sxCoder* coder) {
  int32_t count = 0;
  for (sxNode* item = module->scope->firstDeclaration; item; item = Declare(item)->nextDeclareNode)
    for (sxNode* exported = Declare(item)->firstExportSpecifier; exported;
         exported = ((sxSpecifierNode*)exported)->nextSpecifier)
      count++;
  for (sxNode* item = coder->firstExportNode; item; item = ((sxSpecifierNode*)item)->nextSpecifier) count++;
  if (count < 2) return;
  uint16_t* names = (uint16_t*)fxNewParserChunk(coder->parser, count * int32_t(sizeof(uint16_t)));
  int32_t used = 0;
  auto add = [&](sxNode* at, uint16_t name) {
    if (!name) return;  // a star export adds no name of its own
    for (int32_t i = 0; i < used; i++)
      if (names[i] == name) {
        fxReportParserError(coder->parser, 0, at, SX_PARSER_EARLY_ERROR, "duplicate export %s",
                            fxTraceToBytes(fxName(coder->parser->machine, name)));
        return;
      }
    names[used++] = name;
  };
  for (sxNode* item = module->scope->firstDeclaration; item; item = Declare(item)->nextDeclareNode)
    for (sxNode* exported = Declare(item)->firstExportSpecifier; exported;
         exported = ((sxSpecifierNode*)exported)->nextSpecifier) {
      sxSpecifierNode* specifier = (sxSpecifierNode*)exported;
      add(exported, fxSymbolOf(specifier->asSymbol ? specifier->asSymbol : specifier->symbol));
    }
  for (sxNode* item = coder->firstExportNode; item; item = ((sxSpecifierNode*)item)->nextSpecifier) {
    sxSpecifierNode* specifier = (sxSpecifierNode*)item;
    if (fxSymbolOf(specifier->symbol)) add(item, fxSymbolOf(specifier->asSymbol ? specifier->asSymbol : specifier->symbol));
  }
}

}  // namespace

void fxModuleNodeCode(sxNode* node, sxCoder* coder) {
  sxModuleNode* module = (sxModuleNode*)node;
  sxScope* scope = module->scope;
  if (!scope) {
    fxReportParserError(coder->parser, 0, node, SX_PARSER_SHAPE_ERROR, "module scope");
    return;
  }
  bool strict = (node->flags & SX_PARSE_STRICT) != 0;
  sxTargetCode* skip = fxCoderCreateTarget(coder);
  coder->line = -1;
  coder->programFlag = 0;
  coder->completion = nullptr;
  coder->scopeLevel = 0;
  coder->firstBreakTarget = coder->firstContinueTarget = nullptr;
  coder->functionFlags = node->flags;
  uint16_t path = (coder->parser->flags & (SX_PARSE_DEBUG | SX_PARSE_LINES)) ? node->path : 0;
  fxCoderAddVariable(coder, 1, SX_CODE_FUNCTION, path, 0);
  fxCoderAddBranch(coder, 0, SX_CODE_BYTECODE, skip);
  fxCoderAddFlag(coder, 0, SX_CODE_BEGIN_FUNCTION, strict ? SX_FUNCTION_STRICT_FLAG : 0);
  coder->scopeCount = module->scopeCount;
  if (module->scopeCount) fxCoderAddIndex(coder, 0, SX_CODE_RESERVE, module->scopeCount);
  coder->path = 0;
  fxScopeCodeRetrieve(scope, coder);
  sxTargetCode* returnTarget = fxCoderCreateTarget(coder);
  coder->returnTarget = returnTarget;
  for (sxNode* item = scope->firstDeclaration; item; item = Declare(item)->nextDeclareNode) {
    if (fxNodeKind(item) != SX_TOKEN_VAR) continue;
    fxCoderAddByte(coder, 1, SX_CODE_UNDEFINED);
    fxCoderAddIndex(coder, 0, SX_CODE_LET_CLOSURE, Declare(item)->index);
    fxCoderAddByte(coder, -1, SX_CODE_POP);
  }
  fxScopeCodingBlock(coder->parser->siteScope, coder);
  fxScopeCodeDefineNodes(scope, coder);
  fxNodeDispatchCode(module->body, coder);
  fxCoderAdd(coder, 0, returnTarget);
  fxCoderAddByte(coder, 0, SX_CODE_END);
  fxCoderAdd(coder, 0, skip);
  fxCoderAddByte(coder, 1, SX_CODE_SCOPE);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
  CheckExportNames(module, coder);
  int32_t records = 0;
  // The module's own variables: imports and the names it exports.
  for (sxNode* item = scope->firstDeclaration; item; item = Declare(item)->nextDeclareNode) {
    if (!(item->flags & SX_DECLARATION_OUTSIDE)) continue;
    fxCoderAddSymbol(coder, 1, SX_CODE_SYMBOL, fxSymbolOf(Declare(item)->symbol));
    if (sxSpecifierNode* import = (sxSpecifierNode*)Declare(item)->importSpecifier) {
      ModuleString(import->from, coder);
      SymbolOrNull(fxSymbolOf(import->symbol), coder);
    } else {
      fxCoderAddByte(coder, 1, SX_CODE_NULL);
      fxCoderAddByte(coder, 1, SX_CODE_NULL);
    }
    int32_t count = 3;
    for (sxNode* exported = Declare(item)->firstExportSpecifier; exported;
         exported = ((sxSpecifierNode*)exported)->nextSpecifier, count++) {
      sxSpecifierNode* specifier = (sxSpecifierNode*)exported;
      fxCoderAddSymbol(coder, 1, SX_CODE_SYMBOL, fxSymbolOf(specifier->asSymbol ? specifier->asSymbol : specifier->symbol));
    }
    fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, count);
    fxCoderAddByte(coder, -count, SX_CODE_TRANSFER);
    records++;
  }
  for (sxNode* item = module->firstEmptySpecifier; item; item = ((sxSpecifierNode*)item)->nextSpecifier, records++) {
    fxCoderAddByte(coder, 1, SX_CODE_NULL);
    ModuleString(((sxSpecifierNode*)item)->from, coder);
    fxCoderAddByte(coder, 1, SX_CODE_NULL);
    fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, 3);
    fxCoderAddByte(coder, -3, SX_CODE_TRANSFER);
  }
  for (sxNode* item = coder->firstExportNode; item; item = ((sxSpecifierNode*)item)->nextSpecifier, records++) {
    sxSpecifierNode* specifier = (sxSpecifierNode*)item;
    fxCoderAddByte(coder, 1, SX_CODE_NULL);
    ModuleString(specifier->from, coder);
    int32_t count = 3;
    if (uint16_t name = fxSymbolOf(specifier->symbol)) {
      fxCoderAddSymbol(coder, 1, SX_CODE_SYMBOL, name);
      fxCoderAddSymbol(coder, 1, SX_CODE_SYMBOL, fxSymbolOf(specifier->asSymbol) ? fxSymbolOf(specifier->asSymbol) : name);
      count = 4;
    } else {
      // A star export: its third value is null, so the record has three.
      fxCoderAddByte(coder, 1, SX_CODE_NULL);
    }
    fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, count);
    fxCoderAddByte(coder, -count, SX_CODE_TRANSFER);
  }
  fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, records + 1);
  fxCoderAddByte(coder, -(records + 1), SX_CODE_MODULE);
  fxCoderAddByte(coder, -1, SX_CODE_RESULT);
  fxCoderAddByte(coder, 0, SX_CODE_END);
}
