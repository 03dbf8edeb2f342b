// The code generator's core: the compile entry, instruction emission,
// targets and exits, temporaries, the coding of scopes and the addressing
// of variables; and fxParseScript, the compiler's one entry.
#include <cstdio>
#include <cstring>

#include "Coder.h"
#include "JSON.h"

namespace {

// Turns a bound syntax tree into a linked list of instruction records and hands the list to the
// assembler. fxParseScript runs the phases in order under a jump, and fxParserCompile starts the
// walk at the top node, whose code comes back to the emission helpers here. The shared sxCoder
// carries counts that must match the emitted code: stackLevel for values, scopeLevel for slots,
// environmentLevel for open environments. A target copies these counts when it is created, so that
// a jump to it can undo the difference. Scope coding gives declarations their slots, and variable
// access then reads the slot index from the declaration.
constexpr uint16_t kSyntaxErrorID = 198;
constexpr uint16_t kTypeErrorID = 205;
// Shares the node's flags with the marks in Coder.h, so its bit must differ from theirs. Without
// it, a declaration's index is not yet a slot number.
constexpr uint32_t kSlotted = 0x200000;  // a declaration holds a slot index

// An unchecked cast, also applied to the name nodes given to fxCoderGetVariable and its like, so
// those node types must keep symbol and declaration where sxDeclareNode has them.
sxDeclareNode* Declare(sxNode* node) { return (sxDeclareNode*)node; }
uint16_t SymbolOf(sxNode* node) { return fxSymbolOf(Declare(node)->symbol); }
// Closure entries of functions and with, and a module's own variables,
// which other modules reach: their slots come from retrieve.
bool IsClosureEntry(sxNode* node) { return (node->flags & SX_DECLARATION_OUTSIDE) != 0; }
// Chooses between the closure and local forms of an instruction. The flag must be settled before
// the slot is made, since creation and later accesses each test it and have to agree.
bool Captured(sxNode* node) { return (node->flags & SX_DECLARATION_CAPTURED) != 0; }

// The chunk is cleared, so operands that a helper does not set read as zero. The record joins the
// list only through fxCoderAdd.
sxByteCode* NewCode(sxCoder* coder, int32_t id) {
  sxByteCode* code = (sxByteCode*)fxNewParserChunkClear(coder->parser, sizeof(sxByteCode));
  code->id = id;
  return code;
}

// A slot past the reserve would overwrite the stack: the binder's count
// and the coder disagree.
void CheckSlot(sxCoder* coder) {
  // Runs after the increment, so a level equal to the reserve is still good. With a reserve of 3,
  // slots 0, 1 and 2 pass, while taking slot 3 makes the level 4 and fails.
  if (coder->scopeLevel > coder->scopeCount) fxThrowCodingError(coder->parser, "slots");
}

// Takes the next slot for a declaration.
int32_t TakeSlot(sxCoder* coder, sxNode* declaration) {
  // The index is the level before the increment: at level 2 the declaration gets slot 2 and the
  // level becomes 3. Slots are therefore released from the top down.
  Declare(declaration)->index = coder->scopeLevel++;
  CheckSlot(coder);
  declaration->flags |= kSlotted;
  return Declare(declaration)->index;
}

void ErrorProgram(sxCoder* coder) {
  // Dropping both ends of the list discards whatever was coded so far; the stack count restarts
  // with it.
  coder->firstCode = coder->lastCode = nullptr;
  coder->stackLevel = 0;
  static sxUnit kMessage[] = u"invalid script";
  // The operands go argument, argument count, constructor. The stack count runs 1, 2, 3, then 1
  // after NEW and 0 after THROW. The length, 14, leaves out the terminator.
  fxCoderAddString(coder, 1, SX_CODE_STRING, 14, kMessage);
  fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, 1);
  fxCoderAddSymbol(coder, 1, SX_CODE_GET_GLOBAL, kSyntaxErrorID);
  fxCoderAddByte(coder, -2, SX_CODE_NEW);
  fxCoderAddByte(coder, -1, SX_CODE_THROW);
}

}  // namespace

// ---- Entry ------------------------------------------------------------------------

sxScript* fxParserCompile(sxParser* parser) {
  // Zeroed fields matter: path 0 makes the first placed line name its file, and scopeCount 0 makes
  // any slot taken before a reserve is set fail CheckSlot.
  sxCoder coder{};
  coder.parser = parser;
  if (!parser->error && parser->top) fxNodeDispatchCode(parser->top, &coder);
  // Tested again after the walk, because dispatching a node can itself report an error. The
  // partial code is then replaced as a whole.
  if (parser->error) ErrorProgram(&coder);
  sxScript* script = fxAssembleCode(parser, coder.firstCode);
  // Only a failure with a recorded error is assembled again; a null script without one is returned
  // as it is.
  if (!script && parser->error) {
    // An operand past its widest form: the script throws instead.
    ErrorProgram(&coder);
    script = fxAssembleCode(parser, coder.firstCode);
  }
  return script;
}

sxScript* fxParseScript(sxMachine* the, uint16_t moduleID, const sxUnit* text, int32_t length, uint32_t flags,
                        sxSlot* environment, const sxUnit* path) {
  sxParser parser;
  // Done before the jump is set, so that fxTerminateParser finds a zeroed parser even when
  // fxInitializeParser jumps out half way.
  std::memset(&parser, 0, sizeof(parser));
  // Volatile because it is written after _setjmp; a plain local changed there has no dependable
  // value after a longjmp. Null means that a jump was landed, whereas an error kept in
  // parser.error yields a script that throws.
  sxScript* volatile result = nullptr;
  // Read before _setjmp and not changed after it, so both copies are still good on the landing
  // path, where they are put back too.
  uint8_t collectFlag = the->collectFlag, insertFlag = the->insertFlag;
  the->collectFlag = 0;  // no collection while the compiler holds raw pointers
  // A named script keeps its lines; the flags are final before the jump is set.
  const bool named = path && *path;
  // The private names flag is taken out here and passed on as parser.privateNamesKnown instead.
  const uint32_t treeFlags = (named ? flags | SX_PARSE_LINES : flags) & ~uint32_t(SX_EVAL_PRIVATE_NAMES);
  sxJump jump;
  fxPushJump(the, &jump);
  // The direct call returns 0 and runs the phases; a throw inside any of them comes back here with
  // another value and takes the else branch.
  if (_setjmp(jump.buffer) == 0) {
    fxInitializeParser(&parser, the);
    parser.module = moduleID;
    parser.environment = environment;
    parser.privateNamesKnown = (flags & SX_EVAL_PRIVATE_NAMES) != 0;
    // The symbol is what fxCoderAddLine names as the file when a source map is in use. Without a
    // path it stays 0.
    if (named) parser.path = fxNewParserSymbol(&parser, fxNewParserString(&parser, path, int32_t(fxstrlen(path))));
    fxParserTree(&parser, text, length, treeFlags);
    if (parser.sourceMapURL && !parser.error) {
      // Without a map's text the script compiles with its own lines.
      int32_t mapLength = 0;
      const sxUnit* map =
          fxRequireParserText(&parser, parser.sourceMapURL, int32_t(fxstrlen(parser.sourceMapURL)), &mapLength);
      if (map) fxParserSourceMap(&parser, map, mapLength, parser.flags);
    }
    // Hoisting and binding come before coding, which reads their declaration links. They run even
    // after a parse error, since fxParserCompile is where the error is turned into code.
    fxParserHoist(&parser);
    fxParserBind(&parser);
    result = fxParserCompile(&parser);
    // The jump lives in this frame, so it must be unlinked before the function returns; otherwise
    // a later throw would go to a dead frame.
    the->firstJump = jump.previous;
  } else {
    fxLandJump(the, &jump);
    result = nullptr;
  }
  the->collectFlag = collectFlag;
  the->insertFlag = insertFlag;
  fxTerminateParser(&parser);
  return result;
}

// ---- Emission ---------------------------------------------------------------------

sxByteCode* fxCoderAdd(sxCoder* coder, int32_t delta, void* record) {
  // Targets are passed here as well as instructions, so sxTargetCode must start with the fields of
  // sxByteCode. Add a record once only: a second add clears its next link and cuts off all that
  // followed its first place.
  sxByteCode* code = (sxByteCode*)record;
  code->next = nullptr;
  if (coder->lastCode)
    coder->lastCode->next = code;
  else
    coder->firstCode = code;
  coder->lastCode = code;
  // The delta is the instruction's net effect, and the record keeps the level after it: at level
  // 3, a NEW with delta -2 records 1.
  coder->stackLevel += delta;
  code->stackLevel = coder->stackLevel;
  // After an error the count means nothing: the code is thrown away.
  if (coder->stackLevel < 0 && !coder->parser->error) {
    // Coding goes on after an underflow. The count grows for each record added while the level is
    // below zero, not once for each mistake.
    std::fprintf(stderr, "oops\n");
    coder->parser->underflows++;
  }
  return code;
}

sxByteCode* fxCoderAddByte(sxCoder* coder, int32_t delta, int32_t id) { return fxCoderAdd(coder, delta, NewCode(coder, id)); }

sxByteCode* fxCoderAddInteger(sxCoder* coder, int32_t delta, int32_t id, int32_t value) {
  sxByteCode* code = NewCode(coder, id);
  code->integer = value;
  return fxCoderAdd(coder, delta, code);
}

// An index, a flag and a literal all land in the integer field, so the instruction id alone tells
// how the number is read.
sxByteCode* fxCoderAddIndex(sxCoder* coder, int32_t delta, int32_t id, int32_t index) {
  return fxCoderAddInteger(coder, delta, id, index);
}

sxByteCode* fxCoderAddSymbol(sxCoder* coder, int32_t delta, int32_t id, uint16_t symbol) {
  sxByteCode* code = NewCode(coder, id);
  code->symbol = symbol;
  return fxCoderAdd(coder, delta, code);
}

sxByteCode* fxCoderAddFlag(sxCoder* coder, int32_t delta, int32_t id, int32_t flag) {
  return fxCoderAddInteger(coder, delta, id, flag);
}

sxByteCode* fxCoderAddNumber(sxCoder* coder, int32_t delta, int32_t id, double value) {
  sxByteCode* code = NewCode(coder, id);
  code->number = value;
  return fxCoderAdd(coder, delta, code);
}

// The text is kept by pointer, not copied, so it has to live until the code is assembled. The
// length counts units.
sxByteCode* fxCoderAddString(sxCoder* coder, int32_t delta, int32_t id, int32_t length, sxUnit* text) {
  sxByteCode* code = NewCode(coder, id);
  code->integer = length;
  code->string = text;
  return fxCoderAdd(coder, delta, code);
}

// Here the index goes into count, not into integer as fxCoderAddIndex has it.
sxByteCode* fxCoderAddVariable(sxCoder* coder, int32_t delta, int32_t id, uint16_t symbol, int32_t index) {
  sxByteCode* code = NewCode(coder, id);
  code->symbol = symbol;
  code->count = index;
  return fxCoderAdd(coder, delta, code);
}

// The target may be placed before or after the branch. The branch itself undoes nothing: slots and
// environments above the target's levels need the fxCoderAdjust functions first.
sxByteCode* fxCoderAddBranch(sxCoder* coder, int32_t delta, int32_t id, sxTargetCode* target) {
  sxByteCode* code = NewCode(coder, id);
  code->target = target;
  return fxCoderAdd(coder, delta, code);
}

void fxCoderAddResult(sxCoder* coder) {
  // Both forms take one value off the stack, so the caller's count is the same wherever the value
  // goes.
  if (coder->completion)
    fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, coder->completion->slot);
  else
    fxCoderAddByte(coder, -1, SX_CODE_RESULT);
}

void fxCoderAddLine(sxCoder* coder, int32_t delta, int32_t id, sxNode* node) {
  sxParser* parser = coder->parser;
  if (!(parser->flags & (SX_PARSE_DEBUG | SX_PARSE_LINES))) return;
  uint16_t path = node->path;
  int32_t line = node->line;
  if (parser->sourceMapLines) {
    // The authored file and line; 0 where the map gives none.
    path = parser->path;
    // The line may equal sourceMapLineCount, so the table is indexed from 0 up to and including
    // that count.
    line = line >= 0 && line <= parser->sourceMapLineCount ? parser->sourceMapLines[line] : 0;
  }
  if (path == coder->path) {
    if (line == coder->line) return;
    // While no file has been named, a line alone would mean nothing, so it is remembered but not
    // emitted.
    if (coder->path) {
      if (coder->lastCode && coder->lastCode->id == SX_CODE_LINE)
        coder->lastCode->integer = line;
      else
        fxCoderAddInteger(coder, delta, id, line);
    }
  } else if (path) {
    // The file comes first, since the line that follows is counted within it.
    fxCoderAddSymbol(coder, 0, SX_CODE_FILE, path);
    fxCoderAddInteger(coder, delta, id, line);
    coder->path = path;
  }
  coder->line = line;
}

void fxCoderForgetPlace(sxCoder* coder) {
  // Path 0 sends the next node that has a file through the file branch, and -1 equals no line that
  // dispatch passes on.
  coder->path = 0;
  coder->line = -1;
}

// ---- Targets ----------------------------------------------------------------------

sxTargetCode* fxCoderCreateTarget(sxCoder* coder) {
  // The levels copied are those a jump must arrive with, so create the target before taking slots
  // or environments that the jump should drop.
  sxTargetCode* target = (sxTargetCode*)fxNewParserChunkClear(coder->parser, sizeof(sxTargetCode));
  target->environmentLevel = coder->environmentLevel;
  target->scopeLevel = coder->scopeLevel;
  target->stackLevel = coder->stackLevel;
  // Cleared memory would give 0, which is a real slot; -1 stands for no variable.
  target->kept = -1;
  return target;
}

void fxCoderCreateRelaxedTarget(sxCoder* coder) {
  // The open chains form a stack linked by nextTarget, so each create needs its place, the
  // innermost first.
  sxTargetCode* target = fxCoderCreateTarget(coder);
  target->nextTarget = coder->chainTarget;
  coder->chainTarget = target;
}

void fxCoderPlaceRelaxedTarget(sxCoder* coder) {
  sxTargetCode* target = coder->chainTarget;
  if (!target) return;
  coder->chainTarget = target->nextTarget;
  fxCoderAdd(coder, 0, target);
}

void fxCoderAdjustEnvironment(sxCoder* coder, sxTargetCode* target) {
  // One instruction per level: from level 3 to a target at 1, two are emitted. The coder's own
  // level is left alone, because the code written after the jump still stands inside those
  // environments.
  for (int32_t count = coder->environmentLevel - target->environmentLevel; count > 0; count--)
    fxCoderAddByte(coder, 0, SX_CODE_WITHOUT);
}

void fxCoderAdjustScope(sxCoder* coder, sxTargetCode* target) {
  // From level 7 to a target at 4 this emits one UNWIND of 3. scopeLevel stays 7 for the code that
  // follows; contrast fxScopeCoded, which ends the scope and lowers it.
  int32_t count = coder->scopeLevel - target->scopeLevel;
  if (count > 0) fxCoderAddIndex(coder, 0, SX_CODE_UNWIND, count);
}

sxTargetCode* fxCoderAliasTargets(sxCoder* coder, sxTargetCode* chain) {
  sxTargetCode* first = nullptr;
  sxTargetCode** link = &first;
  for (sxTargetCode* target = chain; target; target = target->nextTarget) {
    // The alias takes the levels of this point, so a jump to it undoes only what was opened since.
    // Linking at the tail keeps the chain's order, by which fxCoderFinalizeTargets and
    // fxCoderJumpTargets number their exits.
    sxTargetCode* alias = fxCoderCreateTarget(coder);
    alias->label = target->label;
    alias->original = target;
    alias->kept = target->kept;
    *link = alias;
    link = &alias->nextTarget;
  }
  return first;
}

int32_t fxCoderFinalizeTargets(sxCoder* coder, sxTargetCode* alias, int32_t selector, int32_t counter,
                               sxTargetCode* finallyTarget) {
  // Each alias becomes a landing that writes its number into the selector and goes to the finally
  // code. With a counter of 1 and two aliases, the landings write 1 and 2, and 3 is returned for
  // the next chain. Each landing ends in a branch, so none falls into the next.
  for (; alias; alias = alias->nextTarget, counter++) {
    fxCoderAdd(coder, 0, alias);
    fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, counter);
    fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, selector);
    // SET_LOCAL leaves the value on the stack, hence the POP.
    fxCoderAddByte(coder, -1, SX_CODE_POP);
    fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, finallyTarget);
  }
  return counter;
}

int32_t fxCoderJumpTargets(sxCoder* coder, sxTargetCode* chain, int32_t selector, int32_t counter,
                           int32_t kept) {
  // The other half of fxCoderFinalizeTargets: given the same order and starting counter, each
  // number finds its own target. With the selector at 2, the test for 1 branches to next and the
  // test for 2 goes on to its jump. If no number matches, control runs on past the last test.
  for (sxTargetCode* target = chain; target; target = target->nextTarget, counter++) {
    sxTargetCode* next = fxCoderCreateTarget(coder);
    fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, counter);
    fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, selector);
    fxCoderAddByte(coder, -1, SX_CODE_STRICT_EQUAL);
    fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_ELSE, next);
    if (kept >= 0) {
      // Read before the unwinding below, which may drop this slot. SET_LOCAL leaves the value for
      // RESULT to take.
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, kept);
      if (target->kept >= 0) fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, target->kept);
      fxCoderAddByte(coder, -1, SX_CODE_RESULT);
    }
    // These emit code without changing the coder's levels, so the next test is coded at the same
    // levels as this one.
    fxCoderAdjustEnvironment(coder, target);
    fxCoderAdjustScope(coder, target);
    fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, target);
    fxCoderAdd(coder, 0, next);
  }
  return counter;
}

int32_t fxCoderKeepReturn(sxCoder* coder) {
  // The temporary takes a slot in the function's reserve, so the reserve must count it whenever
  // this condition holds.
  if (coder->programFlag || !(coder->functionFlags & (SX_PARSE_GENERATOR | SX_MARK_ASYNC))) return -1;
  return fxCoderUseTemporaryVariable(coder);
}

void fxCoderReturn(sxCoder* coder) {
  // Needs a current return target, which is read without a test. SET_LOCAL comes before RESULT
  // because RESULT takes the value off the stack.
  sxTargetCode* target = coder->returnTarget;
  if (target->kept >= 0) fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, target->kept);
  fxCoderAddByte(coder, -1, SX_CODE_RESULT);
  fxCoderAdjustEnvironment(coder, target);
  fxCoderAdjustScope(coder, target);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, target);
}

int32_t fxCoderUseTemporaryVariable(sxCoder* coder) {
  // Temporaries share the slot counter with declarations, so one made after two declarations at 0
  // and 1 is slot 2, and the reserve has to cover both kinds.
  int32_t index = coder->scopeLevel++;
  CheckSlot(coder);
  fxCoderAddByte(coder, 0, SX_CODE_NEW_TEMPORARY);
  return index;
}

void fxCoderUnuseTemporaryVariables(sxCoder* coder, int32_t count) {
  if (count <= 0) return;
  // UNWIND counts from the top, so the temporaries must be the newest slots: release any scope
  // opened after them first.
  fxCoderAddIndex(coder, 0, SX_CODE_UNWIND, count);
  coder->scopeLevel -= count;
}

// ---- Dispatch ---------------------------------------------------------------------

void fxNodeDispatchCode(sxNode* node, void* parameter) {
  sxCoder* coder = (sxCoder*)parameter;
  // The error is only recorded and the walk continues; fxParserCompile later throws away the code,
  // so the stack count need not be right from here on.
  if (!node || !node->description || !node->description->dispatch) {
    fxReportParserError(coder->parser, 0, node, SX_PARSER_SHAPE_ERROR, "no value");
    return;
  }
  if (node->line >= 0) fxCoderAddLine(coder, 0, SX_CODE_LINE, node);
  // A class without an operation of its own falls back to fxNodeCode, which reports the node as
  // having no value.
  auto code = node->description->dispatch->code;
  (code ? code : fxNodeCode)(node, coder);
}

void fxNodeDispatchCodeAssign(sxNode* node, void* parameter, int32_t flags) {
  sxCoder* coder = (sxCoder*)parameter;
  if (!node || !node->description || !node->description->dispatch) {
    fxReportParserError(coder->parser, 0, node, SX_PARSER_SHAPE_ERROR, "no reference");
    return;
  }
  if (node->line >= 0) fxCoderAddLine(coder, 0, SX_CODE_LINE, node);
  auto code = node->description->dispatch->codeAssign;
  (code ? code : fxNodeCodeAssign)(node, coder, flags);
}

void fxNodeDispatchCodeReference(sxNode* node, void* parameter, int32_t flags) {
  sxCoder* coder = (sxCoder*)parameter;
  // Nothing is reported here: an assignment to the same node goes through
  // fxNodeDispatchCodeAssign, which reports the missing reference.
  if (!node || !node->description || !node->description->dispatch) return;
  if (node->line >= 0) fxCoderAddLine(coder, 0, SX_CODE_LINE, node);
  auto code = node->description->dispatch->codeReference;
  (code ? code : fxNodeCodeReference)(node, coder, flags);
}

void fxNodeCode(sxNode* node, sxCoder* coder) {
  fxReportParserError(coder->parser, 0, node, SX_PARSER_SHAPE_ERROR, "no value");
}

void fxNodeCodeAssign(sxNode* node, sxCoder* coder, int32_t) {
  fxReportParserError(coder->parser, 0, node, SX_PARSER_SHAPE_ERROR, "no reference");
}

// Pushes nothing, which suits a node whose assignment needs no reference on the stack.
void fxNodeCodeReference(sxNode*, sxCoder*, int32_t) {}

// ---- Scopes -------------------------------------------------------------------------

void fxScopeCodingBlock(sxScope* scope, sxCoder* coder) {
  if (!scope) return;
  for (sxNode* node = scope->firstDeclaration; node; node = Declare(node)->nextDeclareNode) {
    // These take their slots in fxScopeCodeRetrieve.
    if (IsClosureEntry(node)) continue;
    int32_t index = TakeSlot(coder, node);
    // Counted so that fxScopeCoded can release exactly the slots taken here.
    scope->slotCount++;
    fxCoderAddSymbol(coder, 0, Captured(node) ? SX_CODE_NEW_CLOSURE : SX_CODE_NEW_LOCAL, SymbolOf(node));
    if (fxNodeKind(node) == SX_TOKEN_VAR) {
      // A body's var named after a parameter kept apart starts with its value.
      if (sxNode* parameter = fxScopeShadowedParameter(scope, node))
        fxCoderAddIndex(coder, 1, Captured(parameter) ? SX_CODE_GET_CLOSURE : SX_CODE_GET_LOCAL, Declare(parameter)->index);
      else
        fxCoderAddByte(coder, 1, SX_CODE_UNDEFINED);
      // The initialisation leaves the value on the stack, so the POP brings the count back to
      // where it was.
      fxCoderAddIndex(coder, 0, Captured(node) ? SX_CODE_LET_CLOSURE : SX_CODE_LET_LOCAL, index);
      fxCoderAddByte(coder, -1, SX_CODE_POP);
    }
  }
}

void fxScopeCodingParams(sxScope* scope, sxCoder* coder) {
  for (sxNode* node = scope->firstDeclaration; node; node = Declare(node)->nextDeclareNode) {
    if (fxNodeKind(node) != SX_TOKEN_ARG) continue;
    // Not added to slotCount, so fxScopeCoded does not release parameter slots.
    TakeSlot(coder, node);
    // An argument belongs to the function being coded, so it cannot also be an entry fetched from
    // outside.
    if (Captured(node) && IsClosureEntry(node))
      fxReportParserError(coder->parser, 0, node, SX_PARSER_EARLY_ERROR, "argument %s use closure",
                          fxTraceToBytes(fxName(coder->parser->machine, SymbolOf(node))));
    fxCoderAddSymbol(coder, 0, Captured(node) ? SX_CODE_NEW_CLOSURE : SX_CODE_NEW_LOCAL, SymbolOf(node));
  }
}

void fxScopeCodeRetrieve(sxScope* scope, sxCoder* coder) {
  // Entries get consecutive slots in declaration order: three of them at level 5 take 5, 6 and 7,
  // and one RETRIEVE of 3 fills them. fxScopeCodeStore walks the same list, so both must keep its
  // order. The instruction is emitted even for a count of 0.
  int32_t count = 0;
  for (sxNode* node = scope->firstDeclaration; node; node = Declare(node)->nextDeclareNode) {
    if (!IsClosureEntry(node)) continue;
    TakeSlot(coder, node);
    count++;
  }
  fxCoderAddIndex(coder, 0, SX_CODE_RETRIEVE, count);
  scope->retrievedCount = count;
}

void fxScopeCodingProgram(sxScope* scope, sxCoder* coder) {
  for (sxNode* node = scope->firstDeclaration; node; node = Declare(node)->nextDeclareNode) {
    // No slot is taken: the names of a program are created, and initialised, by symbol.
    uint16_t id = SymbolOf(node);
    int16_t kind = fxNodeKind(node);
    // Top-level let, const and class names start uninitialised.
    bool lexical = kind == SX_TOKEN_LET || kind == SX_TOKEN_CONST || kind == SX_TOKEN_CLASS;
    fxCoderAddSymbol(coder, 0, lexical ? SX_CODE_NEW_LEXICAL : SX_CODE_NEW_GLOBAL, id);
    if (fxNodeKind(node) == SX_TOKEN_VAR) {
      fxCoderAddByte(coder, 1, SX_CODE_UNDEFINED);
      fxCoderAddSymbol(coder, 0, SX_CODE_LET_GLOBAL, id);
      fxCoderAddByte(coder, -1, SX_CODE_POP);
    }
  }
}

void fxScopeCodingEval(sxScope* scope, sxCoder* coder) {
  for (sxNode* node = scope->firstDeclaration; node; node = Declare(node)->nextDeclareNode) {
    int16_t kind = fxNodeKind(node);
    bool strict = (node->flags & SX_PARSE_STRICT) != 0;
    // In sloppy eval code, var a and let b part ways: a is made by NEW_EVAL under its name,
    // without a slot, and b takes a slot here. In strict eval code both take slots.
    if ((kind == SX_TOKEN_VAR || kind == SX_TOKEN_DEFINE) && !strict) {
      fxCoderAddSymbol(coder, 0, SX_CODE_NEW_EVAL, SymbolOf(node));
      continue;
    }
    if (IsClosureEntry(node)) continue;
    int32_t index = TakeSlot(coder, node);
    scope->slotCount++;
    fxCoderAddSymbol(coder, 0, Captured(node) ? SX_CODE_NEW_CLOSURE : SX_CODE_NEW_LOCAL, SymbolOf(node));
    if (kind == SX_TOKEN_VAR) {
      fxCoderAddByte(coder, 1, SX_CODE_UNDEFINED);
      fxCoderAddIndex(coder, 0, Captured(node) ? SX_CODE_LET_CLOSURE : SX_CODE_LET_LOCAL, index);
      fxCoderAddByte(coder, -1, SX_CODE_POP);
    }
  }
}

void fxScopeCodeDefineNodes(sxScope* scope, sxCoder* coder) {
  if (!scope) return;
  for (sxNode* node = scope->firstDefine; node; node = ((sxDefineNode*)node)->nextDefineNode) fxDefineNodeCode(node, coder);
}

void fxScopeCoded(sxScope* scope, sxCoder* coder) {
  // Without slots no instruction is needed. Otherwise the scope's slots must be the newest, with
  // temporaries already released. A block that took 4 and 5 brings the level back to 4, so the
  // next block uses the same indices again.
  if (!scope || !scope->slotCount) return;
  fxCoderAddIndex(coder, 0, SX_CODE_UNWIND, scope->slotCount);
  coder->scopeLevel -= scope->slotCount;
}

void fxScopeCodeRefresh(sxScope* scope, sxCoder* coder) {
  for (sxNode* node = scope->firstDeclaration; node; node = Declare(node)->nextDeclareNode) {
    // The slot test passes over declarations without a valid index, such as the sloppy eval names
    // made by NEW_EVAL.
    if (IsClosureEntry(node) || !(node->flags & kSlotted)) continue;
    fxCoderAddIndex(coder, 0, Captured(node) ? SX_CODE_REFRESH_CLOSURE : SX_CODE_REFRESH_LOCAL, Declare(node)->index);
  }
}

void fxScopeCodeReset(sxScope* scope, sxCoder* coder) {
  // Like fxScopeCodeRefresh, works on slots in place and takes or releases none.
  for (sxNode* node = scope->firstDeclaration; node; node = Declare(node)->nextDeclareNode) {
    if (IsClosureEntry(node) || !(node->flags & kSlotted)) continue;
    fxCoderAddIndex(coder, 0, Captured(node) ? SX_CODE_RESET_CLOSURE : SX_CODE_RESET_LOCAL, Declare(node)->index);
  }
}

// Emitted where the function is created, so the indices are those of the enclosing function's
// declarations, not of the entries themselves.
void fxScopeCodeStore(sxScope* scope, sxCoder* coder) {
  bool eval = (scope->flags & SX_SCOPE_EVAL) != 0;
  for (sxNode* node = scope->firstDeclaration; node; node = Declare(node)->nextDeclareNode) {
    if (!IsClosureEntry(node)) continue;
    sxNode* outer = Declare(node)->declaration;
    if (!outer) continue;
    fxCoderAddIndex(coder, 0, SX_CODE_STORE, Declare(outer)->index);
    // Tells fxScopeCodeStoreAll, called below, that this variable has been stored already.
    if (eval) outer->flags |= SX_DECLARATION_STORED;
  }
  if (scope->owner && (scope->owner->flags & SX_PARSE_ARROW) && fxNodeKind(scope->owner) == SX_TOKEN_FUNCTION)
    fxCoderAddByte(coder, 0, SX_CODE_STORE_FRAME);
  // Eval text is known only at run time and may name any variable in reach, so the enclosing
  // scopes are stored too.
  if (eval && scope->parent) fxScopeCodeStoreAll(scope->parent, coder);
}

void fxScopeCodeStoreAll(sxScope* scope, sxCoder* coder, bool params) {
  // A named function expression's own name lies outside its parameters.
  auto parameter = [&](sxNode* node) {
    return params && scope->kind == SX_TOKEN_FUNCTION && fxNodeKind(node) == SX_TOKEN_ARG &&
           fxNodeKind(Declare(node)->initializer) != SX_TOKEN_CURRENT;
  };
  // A let, const or class name of the function is one that eval code may
  // not declare as a var (a catch parameter may be).
  auto lexical = [&](sxNode* node) {
    int16_t kind = fxNodeKind(node);
    return (kind == SX_TOKEN_LET || kind == SX_TOKEN_CONST) &&
           !(scope->owner && fxNodeKind(scope->owner) == SX_TOKEN_CATCH);
  };
  for (; scope; scope = scope->parent) {
    // These scopes end the walk before anything of theirs is stored, unlike the test at the loop's
    // end, which stores the scope first and then stops.
    if (scope->kind == SX_TOKEN_PROGRAM || scope->kind == SX_TOKEN_WITH) break;
    for (sxNode* node = scope->firstDeclaration; node; node = Declare(node)->nextDeclareNode) {
      if (node->flags & SX_DECLARATION_STORED) {
        // If the code names x directly, fxScopeCodeStore has stored and marked it; the walk skips
        // x once and clears the mark, so that the next function stored starts afresh.
        node->flags &= ~SX_DECLARATION_STORED;
      } else if (fxScopeSelfNameHidable(scope, node)) {
        // Kept by the function's own eval environment, behind its variables.
      } else if (!IsClosureEntry(node) && (node->flags & kSlotted)) {
        if (parameter(node))
          fxCoderAddInteger(coder, 0, SX_CODE_STORE_PARAM, Declare(node)->index);
        else if (lexical(node))
          fxCoderAddInteger(coder, 0, SX_CODE_STORE_LEXICAL, Declare(node)->index);
        else
          fxCoderAddIndex(coder, 0, SX_CODE_STORE, Declare(node)->index);
      }
    }
    if (scope->kind == SX_TOKEN_FUNCTION || scope->kind == SX_TOKEN_MODULE || fxScopeBodyEvalApart(scope)) break;
  }
}

// ---- Variables ----------------------------------------------------------------------

sxNode* fxCoderDeclarationOf(sxNode* node) { return Declare(node)->declaration; }

void fxCoderGetVariable(sxCoder* coder, sxNode* node) {
  // A declaration found here must have its slot already, as its index goes straight into the
  // instruction. Without one the name itself is looked up at run time.
  sxNode* declaration = fxCoderDeclarationOf(node);
  if (declaration)
    fxCoderAddIndex(coder, 1, Captured(declaration) ? SX_CODE_GET_CLOSURE : SX_CODE_GET_LOCAL, Declare(declaration)->index);
  else
    fxCoderAddSymbol(coder, 1, coder->evalFlag ? SX_CODE_GET_EVAL : SX_CODE_GET_GLOBAL, SymbolOf(node));
}

void fxCoderReferenceVariable(sxCoder* coder, sxNode* node) {
  // Pairs with fxCoderSetVariable. Unresolved: reference +1, value +1, set -1, leaving the value.
  // Resolved: nothing, value +1, set 0, with the same outcome.
  if (!fxCoderDeclarationOf(node))
    fxCoderAddSymbol(coder, 1, coder->evalFlag ? SX_CODE_SET_EVAL : SX_CODE_SET_GLOBAL, SymbolOf(node));
}

namespace {

// The declaration a closure entry stands for, through every function
// between them.
sxNode* OriginalDeclaration(sxNode* declaration) {
  // For x declared in f and used in h, nested in g, the walk goes from h's entry to g's and then
  // to the declaration in f. The depth limit ends it even if the links form a loop.
  for (int depth = 0; declaration && depth < 4096; depth++) {
    if (!(declaration->flags & SX_DECLARATION_OUTSIDE)) return declaration;
    declaration = Declare(declaration)->declaration;
  }
  return declaration;
}

// Whether a declaration, or the one a closure entry stands for, is an
// import: the binding belongs to the exporting module.
bool IsImportBinding(sxNode* declaration) {
  for (int depth = 0; declaration && depth < 4096; depth++) {
    // Tested at every step before following the link, so an entry that carries the specifier
    // itself is also found.
    if (Declare(declaration)->importSpecifier) return true;
    if (!(declaration->flags & SX_DECLARATION_OUTSIDE)) return false;
    declaration = Declare(declaration)->declaration;
  }
  return false;
}

// Whether a declaration is a named function expression's own name.
bool IsFunctionSelfName(sxNode* declaration) {
  // Starting from the original makes an assignment in a nested function count too. An ordinary
  // parameter is also an ARG; the CURRENT initializer tells the two apart.
  declaration = OriginalDeclaration(declaration);
  if (!declaration || fxNodeKind(declaration) != SX_TOKEN_ARG) return false;
  sxNode* initializer = ((sxDefineNode*)declaration)->initializer;
  return initializer && fxNodeKind(initializer) == SX_TOKEN_CURRENT;
}

}  // namespace

void fxCoderThrowTypeError(sxCoder* coder, sxUnit* message) {
  // The length is counted up to the terminator, which the message must have. The three pushes are
  // balanced by NEW and THROW.
  int32_t length = 0;
  while (message[length]) length++;
  fxCoderAddString(coder, 1, SX_CODE_STRING, length, message);
  fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, 1);
  fxCoderAddSymbol(coder, 1, SX_CODE_GET_GLOBAL, kTypeErrorID);
  fxCoderAddByte(coder, -2, SX_CODE_NEW);
  fxCoderAddByte(coder, -1, SX_CODE_THROW);
}

void fxCoderSetVariable(sxCoder* coder, sxNode* node) {
  sxNode* declaration = fxCoderDeclarationOf(node);
  // Comes first, so that an import is refused in sloppy and strict code alike.
  if (declaration && IsImportBinding(declaration)) {
    // The value stays on the stack as an assignment leaves it; the throw ends the path.
    static sxUnit kMessage[] = u"import is read-only";
    fxCoderThrowTypeError(coder, kMessage);
    return;
  }
  // A function's own name is read-only: sloppy code drops the assignment,
  // the value staying as its result; strict code meets the constant.
  if (declaration && !(node->flags & SX_PARSE_STRICT) && IsFunctionSelfName(declaration)) return;
  if (declaration)
    fxCoderAddIndex(coder, 0, Captured(declaration) ? SX_CODE_SET_CLOSURE : SX_CODE_SET_LOCAL, Declare(declaration)->index);
  else
    fxCoderAddSymbol(coder, -1, SX_CODE_SET_PROPERTY, SymbolOf(node));
}

void fxCoderInitializeVariable(sxCoder* coder, sxNode* node, int16_t kind) {
  sxNode* declaration = fxCoderDeclarationOf(node);
  // Every other kind uses the LET form. The value stays on the stack for the caller to pop, and,
  // unlike fxCoderSetVariable, an unresolved name needs no reference beneath it.
  bool isConst = kind == SX_TOKEN_CONST;
  if (declaration) {
    int32_t id = Captured(declaration) ? (isConst ? SX_CODE_CONST_CLOSURE : SX_CODE_LET_CLOSURE)
                                       : (isConst ? SX_CODE_CONST_LOCAL : SX_CODE_LET_LOCAL);
    fxCoderAddIndex(coder, 0, id, Declare(declaration)->index);
  } else {
    fxCoderAddSymbol(coder, 0, isConst ? SX_CODE_CONST_GLOBAL : SX_CODE_LET_GLOBAL, SymbolOf(node));
  }
}
