// Function and program code: functions emitted inline behind a bytecode
// branch, their parameters and closures, function declarations, direct
// eval, and the root of a script or of eval code.
#include "Coder.h"

namespace {

sxDeclareNode* Declare(sxNode* node) { return (sxDeclareNode*)node; }

struct SAVED {
  int32_t environmentLevel, evalFlag, evalIndex, line, programFlag, scopeLevel;
  sxTargetCode *breaks, *continues, *returnTarget;
  uint32_t functionFlags;
  uint16_t path;
};

SAVED Save(sxCoder* coder) {
  return {coder->environmentLevel, coder->evalFlag,          coder->evalIndex,    coder->line,
          coder->programFlag,      coder->scopeLevel,        coder->firstBreakTarget, coder->firstContinueTarget,
          coder->returnTarget,     coder->functionFlags,     coder->path};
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
  coder->functionFlags = saved.functionFlags;
  coder->path = saved.path;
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
  fxCoderAddFlag(coder, 0, SX_CODE_BEGIN_FUNCTION, begin);
  if (function->scopeCount) fxCoderAddIndex(coder, 0, SX_CODE_RESERVE, function->scopeCount);
  coder->path = 0;
  fxScopeCodeRetrieve(scope, coder);
  if ((flags & SX_SCOPE_EVAL) && !strict) EvalEnvironment(coder);
  fxScopeCodingParams(scope, coder);
  fxScopeCodeDefineNodes(scope, coder);
  fxNodeDispatchCode(function->params, coder);
  sxTargetCode* returnTarget = fxCoderCreateTarget(coder);
  coder->returnTarget = returnTarget;
  if (fxNodeKind(node) == SX_TOKEN_GENERATOR) fxCoderAddByte(coder, 0, SX_CODE_START);
  fxNodeDispatchCode(function->body, coder);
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

void fxParamsBindingNodeCode(sxNode* node, sxCoder* coder) {
  sxParamsBindingNode* params = (sxParamsBindingNode*)node;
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
  if (params->declaration) {
    if (params->mapped)
      fxCoderAddInteger(coder, 1, SX_CODE_ARGUMENTS_SLOPPY, index);
    else
      fxCoderAddInteger(coder, 1, SX_CODE_ARGUMENTS_STRICT, index);
    sxNode* declaration = params->declaration;
    fxCoderAddIndex(coder, 0, (declaration->flags & SX_DECLARATION_CAPTURED) ? SX_CODE_LET_CLOSURE : SX_CODE_LET_LOCAL,
                    Declare(declaration)->index);
    fxCoderAddByte(coder, -1, SX_CODE_POP);
  }
}

void fxDefineNodeCode(sxNode* node, sxCoder* coder) {
  if (node->flags & SX_DEFINE_CODED) return;
  node->flags |= SX_DEFINE_CODED;
  sxNode* initializer = ((sxDefineNode*)node)->initializer;
  if (fxNodeKind(node) == SX_TOKEN_ARG) {
    // A named function expression's own name.
    fxNodeDispatchCode(initializer, coder);
    fxCoderInitializeVariable(coder, node, SX_TOKEN_LET);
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
  fxCoderAddByte(coder, -1, coder->programFlag ? SX_CODE_RESULT : SX_CODE_POP);
}

void fxEvalNodeCode(sxNode* node, sxCoder* coder) {
  if (coder->programFlag && !coder->evalFlag) return;
  if (node->flags & SX_PARSE_STRICT)
    fxCoderAddByte(coder, 1, SX_CODE_OBJECT);
  else
    fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, coder->evalIndex);
  fxCoderAddByte(coder, 0, SX_CODE_WITH);
  fxScopeCodeStoreAll(((sxEvalNode*)node)->scope, coder);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
}

void fxProgramNodeCode(sxNode* node, sxCoder* coder) {
  sxProgramNode* program = (sxProgramNode*)node;
  sxScope* scope = program->scope;
  bool strict = (node->flags & SX_PARSE_STRICT) != 0;
  coder->line = -1;
  coder->programFlag = 1;
  coder->scopeLevel = 0;
  coder->firstBreakTarget = coder->firstContinueTarget = nullptr;
  coder->functionFlags = node->flags;
  fxCoderAddFlag(coder, 0, SX_CODE_BEGIN_FUNCTION, strict ? SX_FUNCTION_STRICT_FLAG : 0);
  if (program->scopeCount) fxCoderAddIndex(coder, 0, SX_CODE_RESERVE, program->scopeCount);
  coder->path = 0;
  if (scope && scope->kind == SX_TOKEN_EVAL) {
    coder->evalFlag = 1;
    if ((scope->flags & SX_SCOPE_EVAL) && !strict) EvalEnvironment(coder);
    fxScopeCodingEval(scope, coder);
  } else if (scope) {
    fxScopeCodingProgram(scope, coder);
  }
  sxTargetCode* returnTarget = fxCoderCreateTarget(coder);
  coder->returnTarget = returnTarget;
  fxScopeCodeDefineNodes(scope, coder);
  fxNodeDispatchCode(program->body, coder);
  fxCoderAdd(coder, 0, returnTarget);
  fxCoderAddByte(coder, 0, SX_CODE_RETURN);
}
