// Statement code: blocks, expression statements, conditionals, loops,
// switch, labels, break, continue, return, throw, try, catch and with.
#include "Coder.h"

namespace {

void Code(sxNode* node, sxCoder* coder) { fxNodeDispatchCode(node, coder); }

// undefined into the frame's result, in program code.
void ClearResult(sxCoder* coder) {
  // In function code nothing is emitted, so callers clear without testing the flag themselves. In
  // program code undefined is pushed and then handed to the result, so a statement that yields no
  // value doesn't show the value of the one before it.
  if (!coder->programFlag) return;
  fxCoderAddByte(coder, 1, SX_CODE_UNDEFINED);
  fxCoderAddResult(coder);
}

// Compares by address, not by label, since an alias made by a try or a loop may answer to the same
// label as the target it stands for.
bool InChain(sxTargetCode* chain, sxTargetCode* target) {
  for (; chain; chain = chain->nextTarget)
    if (chain == target) return true;
  return false;
}

// A break or continue leaving finally blocks of program code: each block
// left hands its completion value to what encloses it.
void CarryCompletion(sxCoder* coder, sxTargetCode* target, bool isBreak) {
  // Goes from the innermost finally block outwards. A block's saved chains hold the targets that
  // were current outside its try, so a target found there lies beyond the block. The first block
  // without it contains the target, so it isn't being left and the walk stops.
  for (sxCompletionCode* block = coder->completion; block; block = block->outer) {
    if (!InChain(isBreak ? block->breaks : block->continues, target)) break;
    fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, block->slot);
    // With two nested finally blocks both left by one break, the inner slot is first copied to the
    // outer slot, then the outer slot to the frame's result. The innermost value therefore
    // arrives, which depends on this order.
    if (block->outer)
      fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, block->outer->slot);
    else
      fxCoderAddByte(coder, -1, SX_CODE_RESULT);
  }
}

// The newest target goes in front, so lookups find the innermost statement first. The caller must
// put the head back to the target's nextTarget once its statement is coded.
void PushBreak(sxCoder* coder, sxTargetCode* target) {
  target->nextTarget = coder->firstBreakTarget;
  coder->firstBreakTarget = target;
}

void PushContinue(sxCoder* coder, sxTargetCode* target) {
  target->nextTarget = coder->firstContinueTarget;
  coder->firstContinueTarget = target;
}

// A break or continue without a label has id 0, which matches an unnamed label. That is how a
// plain break finds the nearest loop or switch yet passes over a block that has only named labels.
bool HasLabel(sxNode* list, uint16_t id) {
  for (sxNode* label = list; label; label = ((sxLabelNode*)label)->nextLabel)
    if (fxSymbolOf(((sxLabelNode*)label)->symbol) == id) return true;
  return false;
}

// A target of a statement's break or continue chain matching the label.
sxTargetCode* FindTarget(sxTargetCode* chain, uint16_t id) {
  // The chain runs from the innermost statement outwards, so the nearest match wins. A null answer
  // means that the jump has nowhere to go, and the caller reports it.
  for (sxTargetCode* target = chain; target; target = target->nextTarget)
    if (HasLabel(target->label, id)) return target;
  return nullptr;
}

// A label node without a name, for switch's own break target.
sxNode* UnnamedLabel(sxCoder* coder) {
  // The cleared memory leaves the symbol null, which gives the id 0 that a plain break looks for.
  // The description is set by hand because the parser didn't make this node.
  sxNode* label = (sxNode*)fxNewParserChunkClear(coder->parser, sizeof(sxLabelNode));
  label->description = &gxTokenDescriptors[SX_TOKEN_LABEL];
  return label;
}

}  // namespace

void fxBlockNodeCode(sxNode* node, sxCoder* coder) {
  sxBlockNode* block = (sxBlockNode*)node;
  // The scope is opened first, then its definitions are coded ahead of the statements that may use
  // them. fxScopeCoded has to close the same scope, or later code would be compiled at the wrong
  // scope level.
  fxScopeCodingBlock(block->scope, coder);
  fxScopeCodeDefineNodes(block->scope, coder);
  Code(block->statement, coder);
  fxScopeCoded(block->scope, coder);
}

void fxIncludeNodeCode(sxNode* node, sxCoder* coder) { Code(((sxExpressionNode*)node)->expression, coder); }

void fxStatementNodeCode(sxNode* node, sxCoder* coder) {
  sxNode* expression = ((sxExpressionNode*)node)->expression;
  // An expression statement's value becomes the program's result. Nodes marked as declarators take
  // the path below instead, so their value is dropped and the earlier result stays.
  if (coder->programFlag && !(node->flags & SX_MARK_DECLARATOR)) {
    Code(expression, coder);
    fxCoderAddResult(coder);
    return;
  }
  // Tells the expression that its value goes unused. It still leaves one stack entry, which the
  // code below removes.
  expression->flags |= SX_MARK_NO_VALUE;
  Code(expression, coder);
  sxByteCode* last = coder->lastCode;
  // A set leaves its value on the stack and a pull takes it off, so a final set followed by a pop
  // is turned into a single pull. Both the coder's level and the one recorded in the instruction
  // drop by one, just as the pop would have done.
  if (last && (last->id == SX_CODE_SET_LOCAL || last->id == SX_CODE_SET_CLOSURE)) {
    last->id = last->id == SX_CODE_SET_LOCAL ? SX_CODE_PULL_LOCAL : SX_CODE_PULL_CLOSURE;
    coder->stackLevel--;
    last->stackLevel--;
    return;
  }
  fxCoderAddByte(coder, -1, SX_CODE_POP);
}

void fxStatementsNodeCode(sxNode* node, sxCoder* coder) {
  sxNodeList* items = ((sxItemsNode*)node)->items;
  for (sxNode* item = items ? items->first : nullptr; item; item = item->next) Code(item, coder);
}

void fxIfNodeCode(sxNode* node, sxCoder* coder) {
  sxIfNode* node_ = (sxIfNode*)node;
  Code(node_->expression, coder);
  sxTargetCode* elseTarget = fxCoderCreateTarget(coder);
  sxTargetCode* end = fxCoderCreateTarget(coder);
  // Program code needs an else path even when the source has none. In "1; if (false) 2;" the
  // branch goes to elseTarget, where the result is cleared, so the program yields undefined and
  // not 1.
  if (coder->programFlag) {
    fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_ELSE, elseTarget);
    ClearResult(coder);
    Code(node_->thenStatement, coder);
    fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, end);
    fxCoderAdd(coder, 0, elseTarget);
    ClearResult(coder);
    if (node_->elseStatement) Code(node_->elseStatement, coder);
    fxCoderAdd(coder, 0, end);
  } else if (node_->elseStatement) {
    fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_ELSE, elseTarget);
    Code(node_->thenStatement, coder);
    fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, end);
    fxCoderAdd(coder, 0, elseTarget);
    Code(node_->elseStatement, coder);
    fxCoderAdd(coder, 0, end);
  } else {
    fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_ELSE, end);
    Code(node_->thenStatement, coder);
    fxCoderAdd(coder, 0, end);
  }
}

// Relies on fxLabelNodeCode having just pushed a break and a continue target for this loop. Only
// the continue target is placed here, in front of the test; the label node places the break target
// after the loop, which is where a false test branches.
void fxWhileNodeCode(sxNode* node, sxCoder* coder) {
  sxWhileNode* loop = (sxWhileNode*)node;
  ClearResult(coder);
  sxTargetCode* continueTarget = coder->firstContinueTarget;
  fxCoderAdd(coder, 0, continueTarget);
  Code(loop->expression, coder);
  fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_ELSE, coder->firstBreakTarget);
  Code(loop->statement, coder);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, continueTarget);
}

void fxDoNodeCode(sxNode* node, sxCoder* coder) {
  sxDoNode* loop = (sxDoNode*)node;
  sxTargetCode* top = fxCoderCreateTarget(coder);
  ClearResult(coder);
  fxCoderAdd(coder, 0, top);
  Code(loop->statement, coder);
  // The continue target comes before the test, so continue still evaluates the condition. Reading
  // the chain's head after the body works because nested statements restore the head when they
  // finish.
  fxCoderAdd(coder, 0, coder->firstContinueTarget);
  Code(loop->expression, coder);
  fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, top);
}

void fxForNodeCode(sxNode* node, sxCoder* coder) {
  sxForNode* loop = (sxForNode*)node;
  fxScopeCodingBlock(loop->scope, coder);
  fxScopeCodeDefineNodes(loop->scope, coder);
  sxTargetCode* top = fxCoderCreateTarget(coder);
  // A false test goes to end, which lies before fxScopeCoded, so the loop's scope is closed on
  // that path. A break unwinds the scope by itself and jumps to the label's target, past that
  // closing code.
  sxTargetCode* end = fxCoderCreateTarget(coder);
  if (loop->initialization) Code(loop->initialization, coder);
  ClearResult(coder);
  fxScopeCodeRefresh(loop->scope, coder);
  fxCoderAdd(coder, 0, top);
  if (loop->expression) {
    Code(loop->expression, coder);
    fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_ELSE, end);
  }
  sxTargetCode* continueTarget = coder->firstContinueTarget;
  // The label node created this target before the loop's scope was opened. Without the new level a
  // continue would unwind the loop's own bindings, which the iteration still needs.
  continueTarget->scopeLevel = coder->scopeLevel;
  Code(loop->statement, coder);
  fxCoderAdd(coder, 0, continueTarget);
  if (loop->iteration) {
    // The refresh must come before the iteration expression. With i at 0, a closure made in the
    // body keeps its 0, while the increment writes 1 into the next pass's binding.
    fxScopeCodeRefresh(loop->scope, coder);
    loop->iteration->flags |= SX_MARK_NO_VALUE;
    Code(loop->iteration, coder);
    fxCoderAddByte(coder, -1, SX_CODE_POP);
  }
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, top);
  fxCoderAdd(coder, 0, end);
  fxScopeCoded(loop->scope, coder);
}

void fxSwitchNodeCode(sxNode* node, sxCoder* coder) {
  sxSwitchNode* node_ = (sxSwitchNode*)node;
  // Coded before the scope is opened, so the switch's own declarations aren't visible to this
  // expression. Its value stays on the stack while the cases are tested.
  Code(node_->expression, coder);
  fxScopeCodingBlock(node_->scope, coder);
  sxTargetCode* breakTarget = fxCoderCreateTarget(coder);
  breakTarget->label = UnnamedLabel(coder);
  // Only a break target is pushed. A continue inside the switch therefore looks past it to the
  // enclosing loop.
  PushBreak(coder, breakTarget);
  ClearResult(coder);
  fxScopeCodeDefineNodes(node_->scope, coder);
  sxNodeList* items = node_->items;
  int32_t count = items ? items->length : 0;
  // One entry more than there are clauses, so the size asked for isn't zero when the switch is
  // empty.
  sxTargetCode** tests = (sxTargetCode**)fxNewParserChunkClear(coder->parser, int32_t(sizeof(void*)) * (count + 1));
  sxTargetCode** bodies = (sxTargetCode**)fxNewParserChunkClear(coder->parser, int32_t(sizeof(void*)) * (count + 1));
  sxTargetCode* defaultTarget = nullptr;
  int32_t i = 0;
  for (sxNode* item = items ? items->first : nullptr; item; item = item->next, i++) {
    sxCaseNode* clause = (sxCaseNode*)item;
    tests[i] = fxCoderCreateTarget(coder);
    if (clause->expression) {
      // The strict comparison uses up a copy, so the switch value is still there for the next
      // case, and also at the test target when the case matches.
      fxCoderAddByte(coder, 1, SX_CODE_DUB);
      Code(clause->expression, coder);
      fxCoderAddByte(coder, -1, SX_CODE_STRICT_EQUAL);
      fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, tests[i]);
    } else {
      // A default is only remembered here and taken after the last test, so a default written
      // before other cases still gives way to a later case that matches.
      defaultTarget = tests[i];
    }
  }
  if (defaultTarget) fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, defaultTarget);
  // Reached at run time only when there is no default. It also brings the tracked stack level down
  // to that without the switch value, which the targets below start from.
  fxCoderAddByte(coder, -1, SX_CODE_POP);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, breakTarget);
  for (i = 0; i < count; i++) {
    // A branch arrives here with the switch value still on the stack, hence the level of 1. Each
    // landing place drops it and then jumps to its body.
    fxCoderAdd(coder, 1, tests[i]);
    fxCoderAddByte(coder, -1, SX_CODE_POP);
    bodies[i] = fxCoderCreateTarget(coder);
    fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, bodies[i]);
  }
  i = 0;
  // The bodies follow each other without jumps, which gives fall-through. With the value 2 and the
  // clauses case 1, case 2 and default, the second test lands on bodies[1] and control then runs
  // on into bodies[2].
  for (sxNode* item = items ? items->first : nullptr; item; item = item->next, i++) {
    fxCoderAdd(coder, 0, bodies[i]);
    sxCaseNode* clause = (sxCaseNode*)item;
    if (clause->statement) Code(clause->statement, coder);
  }
  fxCoderAdd(coder, 0, breakTarget);
  coder->firstBreakTarget = breakTarget->nextTarget;
  fxScopeCoded(node_->scope, coder);
}

void fxLabelNodeCode(sxNode* node, sxCoder* coder) {
  // The consecutive labels, innermost first.
  sxNode* list = nullptr;
  sxNode* statement = node;
  // Turns the nesting inside out. For a loop labelled "a: b:" whose own label node is unnamed, the
  // list becomes unnamed, b, a, and a single target carrying that list answers to all three.
  while (fxNodeKind(statement) == SX_TOKEN_LABEL) {
    sxLabelNode* label = (sxLabelNode*)statement;
    label->nextLabel = list;
    list = statement;
    statement = label->statement;
  }
  // A name already given by an enclosing statement or by an outer label of
  // the same row.
  for (sxNode* label = list; label; label = ((sxLabelNode*)label)->nextLabel) {
    uint16_t id = fxSymbolOf(((sxLabelNode*)label)->symbol);
    // Unnamed labels share the id 0, so nested loops would count as duplicates without this test.
    if (!id) continue;
    // Only the labels further out in the row are compared, so "a: a: ;" is reported once, at the
    // inner label. The loop then looks at the enclosing statements through the break chain, on
    // which the targets of this row aren't yet pushed.
    bool duplicate = HasLabel(((sxLabelNode*)label)->nextLabel, id);
    for (sxTargetCode* target = coder->firstBreakTarget; target && !duplicate; target = target->nextTarget)
      duplicate = HasLabel(target->label, id);
    if (duplicate) {
      sxSlot* key = fxReadAtom(coder->parser->machine, id);
      fxReportParserError(coder->parser, 0, label, SX_PARSER_EARLY_ERROR, "duplicate label %s",
                          fxTraceToBytes(key ? key->value.key.string : nullptr));
    }
  }
  sxTargetCode* breakTarget = fxCoderCreateTarget(coder);
  breakTarget->label = list;
  PushBreak(coder, breakTarget);
  // A named innermost label means that the statement isn't a loop with an unnamed label of its
  // own, so no continue target is made. In "a: { continue a; }" the lookup then fails and the
  // continue is reported as invalid.
  if (fxSymbolOf(((sxLabelNode*)list)->symbol)) {
    Code(statement, coder);
  } else {
    sxTargetCode* continueTarget = fxCoderCreateTarget(coder);
    continueTarget->label = list;
    PushContinue(coder, continueTarget);
    Code(statement, coder);
    // Reads nextTarget only after the statement is coded, so a statement that changed that link in
    // the meantime must have put it back, as the for-in and for-of code does.
    coder->firstContinueTarget = continueTarget->nextTarget;
  }
  fxCoderAdd(coder, 0, breakTarget);
  coder->firstBreakTarget = breakTarget->nextTarget;
}

void fxBreakContinueNodeCode(sxNode* node, sxCoder* coder) {
  bool isBreak = fxNodeKind(node) == SX_TOKEN_BREAK;
  uint16_t id = fxSymbolOf(((sxBreakContinueNode*)node)->symbol);
  sxTargetCode* target = FindTarget(isBreak ? coder->firstBreakTarget : coder->firstContinueTarget, id);
  if (!target) {
    fxReportParserError(coder->parser, 0, node, SX_PARSER_EARLY_ERROR, isBreak ? "invalid break" : "invalid continue");
    return;
  }
  // The completion value is copied and the environments and scopes are unwound before the branch,
  // because nothing after the branch is run on this path.
  CarryCompletion(coder, target, isBreak);
  fxCoderAdjustEnvironment(coder, target);
  fxCoderAdjustScope(coder, target);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, target);
}

void fxReturnNodeCode(sxNode* node, sxCoder* coder) {
  if (coder->programFlag) {
    fxReportParserError(coder->parser, 0, node, SX_PARSER_EARLY_ERROR, "invalid return");
    return;
  }
  // Used below without a null test, so a bare return needs an expression node as well; the bare
  // mark is what tells it apart.
  sxNode* expression = ((sxExpressionNode*)node)->expression;
  // A tail call gives up the frame, so it is allowed only when nothing remains to be done after
  // the call. A return target with an original is an alias set up by a try or loop whose closing
  // code must still run, which rules it out.
  if ((coder->functionFlags & SX_PARSE_STRICT) && !(coder->functionFlags & SX_PARSE_GENERATOR) &&
      coder->returnTarget && !coder->returnTarget->original)
    expression->flags |= SX_MARK_TAIL;
  Code(expression, coder);
  // An async generator awaits what it returns; a bare return has nothing to await.
  if ((coder->functionFlags & SX_MARK_ASYNC) && (coder->functionFlags & SX_PARSE_GENERATOR) &&
      !(node->flags & SX_MARK_BARE))
    fxCoderAddByte(coder, 0, SX_CODE_AWAIT);
  fxCoderReturn(coder);
}

void fxThrowNodeCode(sxNode* node, sxCoder* coder) {
  Code(((sxExpressionNode*)node)->expression, coder);
  fxCoderAddByte(coder, -1, SX_CODE_THROW);
}

// In program code the try's value is its block's or its catch clause's,
// undefined when they leave none; the finally block's replaces it only when
// the block leaves by break or continue.
void fxTryNodeCode(sxNode* node, sxCoder* coder) {
  sxTryNode* node_ = (sxTryNode*)node;
  // Temporaries are given back by count at the end of the function, so one that is added here must
  // be added to that sum too.
  int32_t exception = fxCoderUseTemporaryVariable(coder);
  int32_t selector = fxCoderUseTemporaryVariable(coder);
  // Only program code with a finally block needs a slot for the finally block's own value.
  // Otherwise the slot is -1 and the completion record is never linked into the coder.
  bool completion = coder->programFlag && node_->finallyBlock;
  sxCompletionCode finallyCompletion{completion ? fxCoderUseTemporaryVariable(coder) : -1, nullptr, nullptr,
                                     coder->completion};
  sxTargetCode* returnTarget = coder->returnTarget;
  int32_t kept = returnTarget && node_->finallyBlock ? fxCoderKeepReturn(coder) : -1;
  ClearResult(coder);
  sxTargetCode* breakChain = coder->firstBreakTarget;
  sxTargetCode* continueChain = coder->firstContinueTarget;
  // While the blocks are coded, jumps out of them go to aliases. Each alias is later given a
  // number for the selector and sent to the finally code, from which the real targets are reached.
  coder->firstBreakTarget = fxCoderAliasTargets(coder, breakChain);
  coder->firstContinueTarget = fxCoderAliasTargets(coder, continueChain);
  if (returnTarget) {
    // The alias function copies a whole chain, so the link is cut to make the return target a
    // chain of one.
    returnTarget->nextTarget = nullptr;
    coder->returnTarget = fxCoderAliasTargets(coder, returnTarget);
    if (kept >= 0) coder->returnTarget->kept = kept;
  }
  sxTargetCode* catchTarget = fxCoderCreateTarget(coder);
  sxTargetCode* end = fxCoderCreateTarget(coder);
  sxTargetCode* finallyTarget = fxCoderCreateTarget(coder);
  // The selector records how the try was left: 0 for an exception, and from 1 upwards for a jump
  // or a normal end. It is set to 0 before the handler is installed, so a throw from the block
  // needs no further step.
  fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, 0);
  fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, selector);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
  fxCoderAddBranch(coder, 0, SX_CODE_CATCH, catchTarget);
  Code(node_->tryBlock, coder);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, end);
  // Without finally the catch clause runs outside the try: its exits and
  // exceptions leave at once, so a strict return there is a tail call.
  sxTargetCode* after = nullptr;
  if (node_->catchBlock && !node_->finallyBlock) {
    fxCoderAdd(coder, 0, catchTarget);
    fxCoderForgetPlace(coder);
    // The first catch target now marks the catch clause. A new one is created for the shared code
    // further down, which expects a target to place.
    catchTarget = fxCoderCreateTarget(coder);
    after = fxCoderCreateTarget(coder);
    sxTargetCode* breakAliases = coder->firstBreakTarget;
    sxTargetCode* continueAliases = coder->firstContinueTarget;
    sxTargetCode* returnAlias = coder->returnTarget;
    // The real chains are put back for the clause, so a break, continue or return in it goes
    // straight to its target. The aliases return afterwards because the try block's exits have yet
    // to be numbered.
    coder->firstBreakTarget = breakChain;
    coder->firstContinueTarget = continueChain;
    coder->returnTarget = returnTarget;
    ClearResult(coder);
    Code(node_->catchBlock, coder);
    fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, after);
    coder->firstBreakTarget = breakAliases;
    coder->firstContinueTarget = continueAliases;
    coder->returnTarget = returnAlias;
  } else if (node_->catchBlock) {
    fxCoderAdd(coder, 0, catchTarget);
    fxCoderForgetPlace(coder);
    catchTarget = fxCoderCreateTarget(coder);
    // A second handler covers the catch clause, since the first was used up by the exception that
    // led here. A throw from the clause finds the selector still at 0, so the finally block runs
    // and the new exception is thrown after it.
    fxCoderAddBranch(coder, 0, SX_CODE_CATCH, catchTarget);
    // Drops what the try block had left as its value: "try { 1; throw 0; } catch {}" yields
    // undefined, not 1.
    ClearResult(coder);
    Code(node_->catchBlock, coder);
    fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, end);
  }
  int32_t counter = 1;
  // Numbers run through the breaks, then the continues, then the return. The jumps at the end of
  // the function count in the same order from 1, and a change to one side alone would send exits
  // to the wrong targets.
  counter = fxCoderFinalizeTargets(coder, coder->firstBreakTarget, selector, counter, finallyTarget);
  counter = fxCoderFinalizeTargets(coder, coder->firstContinueTarget, selector, counter, finallyTarget);
  if (returnTarget) counter = fxCoderFinalizeTargets(coder, coder->returnTarget, selector, counter, finallyTarget);
  // From here on jumps are coded against the enclosing chains again. A break inside the finally
  // block itself therefore leaves at once and overrides whatever exit was pending.
  coder->firstBreakTarget = breakChain;
  coder->firstContinueTarget = continueChain;
  coder->returnTarget = returnTarget;
  fxCoderAdd(coder, 0, end);
  // A normal end takes the number after the last exit. If the exits use 1 to 3 it gets 4, which
  // isn't 0, so nothing is thrown, and which no jump matches, so control runs on past the
  // statement.
  fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, counter);
  fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, selector);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
  fxCoderAdd(coder, 0, finallyTarget);
  // Both a normal end and a numbered exit arrive with the handler still installed and must remove
  // it. An exception enters one step further down, because taking it has already removed the
  // handler.
  fxCoderAddByte(coder, 0, SX_CODE_UNCATCH);
  fxCoderAdd(coder, 0, catchTarget);
  fxCoderForgetPlace(coder);
  // The exception is saved before the finally block runs, since code in that block may throw and
  // catch another one. After a normal end the saved value isn't used.
  fxCoderAddByte(coder, 1, SX_CODE_EXCEPTION);
  fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, exception);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
  if (completion) {
    finallyCompletion.breaks = breakChain;
    finallyCompletion.continues = continueChain;
    // Linked before the clearing, so that undefined goes to the finally block's slot and leaves
    // the try's value alone. The record lives in this function's frame and must be unlinked before
    // the function returns.
    coder->completion = &finallyCompletion;
    ClearResult(coder);
    Code(node_->finallyBlock, coder);
    coder->completion = finallyCompletion.outer;
  } else if (node_->finallyBlock) {
    Code(node_->finallyBlock, coder);
  }
  sxTargetCode* normal = fxCoderCreateTarget(coder);
  // A selector of 0 means that an exception is pending, and it is thrown again now that the
  // finally block has ended normally. Other values go on to the jumps.
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, selector);
  fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, normal);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, exception);
  fxCoderAddByte(coder, -1, SX_CODE_THROW);
  fxCoderAdd(coder, 0, normal);
  counter = 1;
  // These are the targets that were current outside this try. If it stands inside another try they
  // are that one's aliases, so a jump through several levels runs each finally block in turn, from
  // the inside out.
  counter = fxCoderJumpTargets(coder, breakChain, selector, counter);
  counter = fxCoderJumpTargets(coder, continueChain, selector, counter);
  if (returnTarget) fxCoderJumpTargets(coder, returnTarget, selector, counter, kept);
  // The catch clause of a try without finally joins here, past the selector tests, as its handler
  // is gone and its exits have already been taken.
  if (after) fxCoderAdd(coder, 0, after);
  fxCoderUnuseTemporaryVariables(coder, 2 + (completion ? 1 : 0) + (kept >= 0 ? 1 : 0));
}

void fxCatchNodeCode(sxNode* node, sxCoder* coder) {
  sxCatchNode* node_ = (sxCatchNode*)node;
  fxScopeCodingBlock(node_->scope, coder);
  // The parameter is null for a catch without a binding; the exception is then left unread.
  if (node_->parameter) {
    // The target is prepared first, then the exception is pushed and assigned. The assignment
    // leaves the value on the stack, hence the pop.
    fxNodeDispatchCodeReference(node_->parameter, coder, 0);
    fxCoderAddByte(coder, 1, SX_CODE_EXCEPTION);
    fxNodeDispatchCodeAssign(node_->parameter, coder, 0);
    fxCoderAddByte(coder, -1, SX_CODE_POP);
  }
  fxScopeCodeDefineNodes(node_->scope, coder);
  Code(node_->statement, coder);
  fxScopeCoded(node_->scope, coder);
}

void fxWithNodeCode(sxNode* node, sxCoder* coder) {
  sxWithNode* with = (sxWithNode*)node;
  Code(with->expression, coder);
  fxCoderAddByte(coder, 0, SX_CODE_WITH);
  fxScopeCodeStore(with->scope, coder);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
  int32_t evalFlag = coder->evalFlag;
  // The raised level lets a break or continue out of the body see that it has an environment to
  // drop. It must be lowered again before the closing WITHOUT, which covers the normal end.
  coder->environmentLevel++;
  // Inside the body a name may turn out to be a property of the object, known only at run time, so
  // names are treated as they are near an eval. The old value is restored and not simply zeroed,
  // because an outer with may have set it.
  coder->evalFlag = 1;
  Code(with->statement, coder);
  coder->evalFlag = evalFlag;
  coder->environmentLevel--;
  fxCoderAddByte(coder, 0, SX_CODE_WITHOUT);
}

void fxDebuggerNodeCode(sxNode*, sxCoder* coder) { fxCoderAddByte(coder, 0, SX_CODE_DEBUGGER); }

// Emits nothing, as an import declaration has no work to do at its place among the statements.
void fxImportNodeCode(sxNode*, sxCoder*) {}

// Pushes the argument count 0, the iterator as this and the function, then the call replaces the
// three with one answer. That answer isn't checked here, so the caller must await it or test that
// it is an object.
void fxCoderIteratorStep(sxCoder* coder, int32_t iterator, int32_t next) {
  fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, 0);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, iterator);
  if (next >= 0) {
    fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, next);
  } else {
    // With no saved method the iterator is duplicated, and the copy is replaced by its next
    // property. The stack then has the same layout as with a saved one.
    fxCoderAddByte(coder, 1, SX_CODE_DUB);
    fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_NEXT);
  }
  fxCoderAddByte(coder, -2, SX_CODE_CALL);
}

void fxCoderIncrementLocal(sxCoder* coder, int32_t local) {
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, local);
  fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, 1);
  fxCoderAddByte(coder, -1, SX_CODE_ADD);
  fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, local);
}

// Must come after the iterator slot is filled and before the first step that passes this next
// slot.
void fxCoderIteratorNext(sxCoder* coder, int32_t iterator, int32_t next) {
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, iterator);
  fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_NEXT);
  fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, next);
}

namespace {

// The selector of a for-of loop while the iterator steps: a throw there
// leaves the iterator as it is. A throw from the body, a target or an
// assignment (selector 0) closes it.
constexpr int32_t kStepping = -1;

// Leaves the stack as it was, so it can be emitted while a half-built reference or a value waits
// there.
void SetSelector(sxCoder* coder, int32_t selector, int32_t value) {
  fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, value);
  fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, selector);
}

// Closes a synchronous iterator standing in for an async one as the async
// iterator it stands for closes: the return method's answer must be an
// object, its done is read and its value awaited; the promise of that
// answer takes one more turn, also without a return method, and so does a
// failure before it is thrown.
void CloseStandIn(sxCoder* coder, int32_t iterator, int32_t method) {
  sxTargetCode* noReturn = fxCoderCreateTarget(coder);
  sxTargetCode* failed = fxCoderCreateTarget(coder);
  sxTargetCode* closed = fxCoderCreateTarget(coder);
  // Covers the lookup, the call and the await alike, so a failure in any of them reaches the
  // delayed throw below.
  fxCoderAddBranch(coder, 0, SX_CODE_CATCH, failed);
  fxCoderReadIteratorMethod(coder, iterator, method, SX_PARSER_ID_RETURN, noReturn);
  fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, 0);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, iterator);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, method);
  fxCoderAddByte(coder, -2, SX_CODE_CALL);
  fxCoderAddByte(coder, 0, SX_CODE_CHECK_INSTANCE);
  // The done property is read and dropped on purpose: a getter there can be observed or can throw,
  // even though the answer isn't used.
  fxCoderAddByte(coder, 1, SX_CODE_DUB);
  fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_DONE);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
  fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_VALUE);
  fxCoderAddByte(coder, 0, SX_CODE_AWAIT);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
  fxCoderAdd(coder, 0, noReturn);
  // Both the missing-method branch and the normal path come through here with the handler
  // installed, so one UNCATCH serves both.
  fxCoderAddByte(coder, 0, SX_CODE_UNCATCH);
  fxCoderTurn(coder);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, closed);
  fxCoderAdd(coder, 0, failed);
  // The exception stays on the stack below the extra turn and is thrown after it.
  fxCoderAddByte(coder, 1, SX_CODE_EXCEPTION);
  fxCoderTurn(coder);
  fxCoderAddByte(coder, -1, SX_CODE_THROW);
  fxCoderAdd(coder, 0, closed);
}

// A step of for await, the next method's answer on the stack: branches to
// done when the iterator is done, else leaves its value in slot value. An
// async iterator answers a promise of its result, whose value is taken as
// it is, before the target. A synchronous one standing in answers its
// result: the value is awaited (a refusal closes the iterator unless it is
// done), then one more turn for the promise of the result it stands for.
void StepAsync(sxCoder* coder, int32_t iterator, int32_t sync, int32_t step, int32_t value, int32_t method,
               sxTargetCode* done) {
  sxTargetCode* stepped = fxCoderCreateTarget(coder);
  sxTargetCode* syncStep = fxCoderCreateTarget(coder);
  sxTargetCode* syncDone = fxCoderCreateTarget(coder);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, sync);
  // The test takes only the sync mark off the stack, so the step's answer is still there on either
  // path.
  fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, syncStep);
  fxCoderAddByte(coder, 0, SX_CODE_AWAIT);
  fxCoderAddByte(coder, 0, SX_CODE_CHECK_INSTANCE);
  fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, step);
  fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_DONE);
  fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, done);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, step);
  fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_VALUE);
  fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, value);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, stepped);
  // Arrives with the answer on the stack, one entry more than the asynchronous path has left at
  // this point.
  fxCoderAdd(coder, 1, syncStep);
  fxCoderAddByte(coder, 0, SX_CODE_CHECK_INSTANCE);
  fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, step);
  fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_DONE);
  fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, syncDone);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, step);
  fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_VALUE);
  // The iterator isn't finished yet, so a rejected value closes it before the rejection is thrown.
  // In the done case below, the close flag is left out.
  fxCoderAwaitValue(coder, iterator, method, SX_AWAIT_CLOSE | SX_AWAIT_TURN);
  fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, value);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, stepped);
  fxCoderAdd(coder, 0, syncDone);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, step);
  fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_VALUE);
  // Even the final value is awaited, so its rejection surfaces, but it is then dropped because a
  // for loop has no use for it.
  fxCoderAwaitValue(coder, iterator, method, SX_AWAIT_TURN);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, done);
  fxCoderAdd(coder, 0, stepped);
}

}  // namespace

void fxForInForOfNodeCode(sxNode* node, sxCoder* coder) {
  sxForInForOfNode* loop = (sxForInForOfNode*)node;
  bool async = (node->flags & SX_MARK_OPTIONAL) != 0;
  bool iterating = node->description->opcode == SX_CODE_FOR_OF;
  int32_t iterator = fxCoderUseTemporaryVariable(coder);
  int32_t step = fxCoderUseTemporaryVariable(coder);
  int32_t selector = fxCoderUseTemporaryVariable(coder);
  int32_t method = fxCoderUseTemporaryVariable(coder);
  int32_t nextMethod = fxCoderUseTemporaryVariable(coder);
  // for await: whether a synchronous iterator stands in, the step's value,
  // and a return's value while the close is awaited.
  int32_t sync = async ? fxCoderUseTemporaryVariable(coder) : -1;
  int32_t value = async ? fxCoderUseTemporaryVariable(coder) : -1;
  int32_t kept = async && coder->returnTarget ? fxCoderKeepReturn(coder) : -1;
  fxScopeCodingBlock(loop->scope, coder);
  fxScopeCodeDefineNodes(loop->scope, coder);
  // Aliases after the loop's own bindings: an exit unwinds only what the
  // body added.
  // The loop's own continue target stays first; the outer ones (a labelled
  // continue) leave through the closing like a break.
  sxTargetCode* breakChain = coder->firstBreakTarget;
  sxTargetCode* continueTarget = coder->firstContinueTarget;
  sxTargetCode* outerContinues = continueTarget ? continueTarget->nextTarget : nullptr;
  sxTargetCode* returnTarget = coder->returnTarget;
  coder->firstBreakTarget = fxCoderAliasTargets(coder, breakChain);
  // This changes the link of the label node's own continue target, so it has to be undone before
  // that node pops the target through it.
  if (continueTarget) continueTarget->nextTarget = fxCoderAliasTargets(coder, outerContinues);
  if (returnTarget) {
    returnTarget->nextTarget = nullptr;
    coder->returnTarget = fxCoderAliasTargets(coder, returnTarget);
    if (kept >= 0) coder->returnTarget->kept = kept;
  }
  ClearResult(coder);
  // Evaluated before the handler is installed, so a throw here or while the iterator is obtained
  // leaves with nothing to close.
  Code(loop->expression, coder);
  if (async) {
    fxCoderAddFlag(coder, 1, node->description->opcode, SX_ITERATE_ASYNC_FLAG | SX_ITERATE_SYNC_MARK_FLAG);
    // The opcode leaves the iterator on top of the sync mark, so the two pulls can't be swapped.
    fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, iterator);
    fxCoderAddIndex(coder, -1, SX_CODE_PULL_LOCAL, sync);
  } else {
    fxCoderAddFlag(coder, 0, node->description->opcode, 0);
    fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, iterator);
    fxCoderAddByte(coder, -1, SX_CODE_POP);
  }
  // Read once: a for-in enumerator holds its keys after its own cells, which
  // a lookup of next at each step would walk.
  fxCoderIteratorNext(coder, iterator, nextMethod);
  sxTargetCode* catchTarget = fxCoderCreateTarget(coder);
  sxTargetCode* done = fxCoderCreateTarget(coder);
  sxTargetCode* finallyTarget = fxCoderCreateTarget(coder);
  sxTargetCode* next = fxCoderCreateTarget(coder);
  sxTargetCode* normal = fxCoderCreateTarget(coder);
  // In a for-in loop the selector stays at 0 until an exit is numbered, so an exception from a
  // step or the body is recognised by 0. A for-of loop overwrites it at the start of each step.
  SetSelector(coder, selector, 0);
  fxCoderAddBranch(coder, 0, SX_CODE_CATCH, catchTarget);
  fxCoderAdd(coder, 0, next);
  if (iterating) SetSelector(coder, selector, kStepping);
  fxCoderIteratorStep(coder, iterator, nextMethod);
  if (async) {
    StepAsync(coder, iterator, sync, step, value, method, done);
  } else {
    fxCoderAddByte(coder, 0, SX_CODE_CHECK_INSTANCE);
    fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, step);
    fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_DONE);
    fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, done);
  }
  fxScopeCodeReset(loop->scope, coder);
  // A member target runs code before the value is read: a throw there
  // closes the iterator.
  int16_t kind = fxNodeKind(loop->reference);
  bool member = iterating && (kind == SX_TOKEN_MEMBER || kind == SX_TOKEN_MEMBER_AT);
  if (member) SetSelector(coder, selector, 0);
  fxNodeDispatchCodeReference(loop->reference, coder, 0);
  // Reading the step's value still belongs to the iterator, so a throw from a value getter mustn't
  // close it.
  if (member) SetSelector(coder, selector, kStepping);
  if (async) {
    fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, value);
  } else {
    fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, step);
    fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, SX_PARSER_ID_VALUE);
  }
  // Set after the value is read and before it is assigned. From here a failing setter, a failing
  // pattern or the body closes the iterator.
  if (iterating) SetSelector(coder, selector, 0);
  fxNodeDispatchCodeAssign(loop->reference, coder, 0);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
  // As in a plain for loop, the target was created before the loop's scope was opened, and a
  // continue must keep the loop's bindings.
  if (continueTarget) continueTarget->scopeLevel = coder->scopeLevel;
  Code(loop->statement, coder);
  if (continueTarget) fxCoderAdd(coder, 0, continueTarget);
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, next);
  // Exits are numbered from 1, which keeps them apart from 0 for a throw and -1 for stepping.
  int32_t counter = fxCoderFinalizeTargets(coder, coder->firstBreakTarget, selector, 1, finallyTarget);
  if (continueTarget)
    counter = fxCoderFinalizeTargets(coder, continueTarget->nextTarget, selector, counter, finallyTarget);
  if (returnTarget) counter = fxCoderFinalizeTargets(coder, coder->returnTarget, selector, counter, finallyTarget);
  coder->firstBreakTarget = breakChain;
  if (continueTarget) continueTarget->nextTarget = outerContinues;
  coder->returnTarget = returnTarget;
  // A finished iterator gets the number after the last exit, which no jump below matches. In a
  // for-in loop control then falls into the closing code; a for-of loop skips it.
  fxCoderAdd(coder, 0, done);
  fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, counter);
  fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, selector);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
  if (iterating) {
    // A finished iterator is not closed.
    fxCoderAddByte(coder, 0, SX_CODE_UNCATCH);
    fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, normal);
  }
  fxCoderAdd(coder, 0, finallyTarget);
  fxCoderAddByte(coder, 0, SX_CODE_UNCATCH);
  fxCoderAdd(coder, 0, catchTarget);
  if (iterating) {
    // break and return close the iterator: what its return method throws
    // or answers other than an object is thrown. A throw closes it too but
    // is thrown again whatever the closing does; a throw while stepping is
    // thrown as it is.
    sxTargetCode* thrown = fxCoderCreateTarget(coder);
    sxTargetCode* swallowed = fxCoderCreateTarget(coder);
    sxTargetCode* rethrow = fxCoderCreateTarget(coder);
    int32_t flags = SX_CLOSE_NULLISH | (async ? SX_CLOSE_AWAIT : 0);
    // for await: a synchronous iterator standing in is closed as the
    // async iterator it stands for would be.
    auto close = [&](int32_t how) {
      if (!async) {
        fxCoderIteratorClose(coder, iterator, method, how);
        return;
      }
      sxTargetCode* standIn = fxCoderCreateTarget(coder);
      sxTargetCode* closed = fxCoderCreateTarget(coder);
      fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, sync);
      fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, standIn);
      fxCoderIteratorClose(coder, iterator, method, how);
      fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, closed);
      fxCoderAdd(coder, 0, standIn);
      CloseStandIn(coder, iterator, method);
      fxCoderAdd(coder, 0, closed);
    };
    // Three ways lead here: 0 closes the iterator and throws again, -1 throws again without
    // closing, and a positive number closes it and goes on to the numbered jump.
    fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, selector);
    fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_ELSE, thrown);
    fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, kStepping);
    fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, selector);
    fxCoderAddByte(coder, -1, SX_CODE_STRICT_EQUAL);
    fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, rethrow);
    close(flags | SX_CLOSE_CHECK);
    fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, normal);
    fxCoderAdd(coder, 0, thrown);
    // The first exception stays on the stack below the closing. If the closing fails, its handler
    // lands on swallowed with that exception still there, so both paths throw the original one.
    fxCoderAddByte(coder, 1, SX_CODE_EXCEPTION);
    fxCoderAddBranch(coder, 0, SX_CODE_CATCH, swallowed);
    close(flags);
    fxCoderAddByte(coder, 0, SX_CODE_UNCATCH);
    fxCoderAdd(coder, 0, swallowed);
    fxCoderAddByte(coder, -1, SX_CODE_THROW);
    fxCoderAdd(coder, 0, rethrow);
    fxCoderAddByte(coder, 0, SX_CODE_RETHROW);
  } else {
    // A for-in enumerator is closed on every way out, including a normal end, and only then is the
    // selector tested for a pending exception.
    fxCoderIteratorClose(coder, iterator, method, SX_CLOSE_UNDEFINED);
    fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, selector);
    fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, normal);
    fxCoderAddByte(coder, 0, SX_CODE_RETHROW);
  }
  fxCoderAdd(coder, 0, normal);
  // Counts from 1 in the order used for numbering: breaks, outer continues, return. The loop's own
  // continue target isn't among them because it never leaves the loop.
  counter = fxCoderJumpTargets(coder, breakChain, selector, 1);
  counter = fxCoderJumpTargets(coder, outerContinues, selector, counter);
  if (returnTarget) fxCoderJumpTargets(coder, returnTarget, selector, counter, kept);
  fxScopeCoded(loop->scope, coder);
  fxCoderUnuseTemporaryVariables(coder, 5 + (async ? 2 : 0) + (kept >= 0 ? 1 : 0));
}

// Awaiting undefined lets other queued jobs run once. The stack ends as it began, so a value or an
// exception may wait below it.
void fxCoderTurn(sxCoder* coder) {
  fxCoderAddByte(coder, 1, SX_CODE_UNDEFINED);
  fxCoderAddByte(coder, 0, SX_CODE_AWAIT);
  fxCoderAddByte(coder, -1, SX_CODE_POP);
}

// Expects the value on top of the stack and leaves its settled result in the same place. A
// rejection doesn't come back to the code that follows: it is thrown from here.
void fxCoderAwaitValue(sxCoder* coder, int32_t iterator, int32_t method, int32_t flags) {
  sxTargetCode* settled = fxCoderCreateTarget(coder);
  sxTargetCode* refused = fxCoderCreateTarget(coder);
  sxTargetCode* closed = fxCoderCreateTarget(coder);
  auto turn = [&] {
    if (flags & SX_AWAIT_TURN) fxCoderTurn(coder);
  };
  fxCoderAddBranch(coder, 0, SX_CODE_CATCH, refused);
  fxCoderAddByte(coder, 0, SX_CODE_AWAIT);
  fxCoderAddByte(coder, 0, SX_CODE_UNCATCH);
  turn();
  fxCoderAddBranch(coder, 0, SX_CODE_BRANCH, settled);
  // The refusal is thrown whatever the closing does.
  fxCoderAdd(coder, -1, refused);
  fxCoderAddByte(coder, 1, SX_CODE_EXCEPTION);
  if (flags & SX_AWAIT_CLOSE) {
    // The rejection is already on the stack when the closing starts, so an error from the closing
    // is caught and the rejection is still what gets thrown.
    fxCoderAddBranch(coder, 0, SX_CODE_CATCH, closed);
    fxCoderIteratorClose(coder, iterator, method, SX_CLOSE_NULLISH);
    fxCoderAddByte(coder, 0, SX_CODE_UNCATCH);
    fxCoderAdd(coder, 0, closed);
  }
  turn();
  fxCoderAddByte(coder, -1, SX_CODE_THROW);
  // The settled value is on the stack on this path, whereas the throw just above has taken its
  // entry off, hence the level of 1.
  fxCoderAdd(coder, 1, settled);
}

void fxCoderReadIteratorMethod(sxCoder* coder, int32_t iterator, int32_t method, uint16_t id, sxTargetCode* absent,
                               bool nullish) {
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, iterator);
  fxCoderAddSymbol(coder, 0, SX_CODE_GET_PROPERTY, id);
  // A set and not a pull, because the method is needed at once for the test and later for the
  // call. On both outcomes the stack is back to where it started.
  fxCoderAddIndex(coder, 0, SX_CODE_SET_LOCAL, method);
  // The loose comparison with null treats null and undefined as absent. The strict one accepts
  // only undefined, so a null method goes on to the call and fails there.
  if (nullish) {
    fxCoderAddByte(coder, 1, SX_CODE_NULL);
    fxCoderAddByte(coder, -1, SX_CODE_EQUAL);
  } else {
    fxCoderAddByte(coder, 1, SX_CODE_UNDEFINED);
    fxCoderAddByte(coder, -1, SX_CODE_STRICT_EQUAL);
  }
  fxCoderAddBranch(coder, -1, SX_CODE_BRANCH_IF, absent);
}

void fxCoderIteratorClose(sxCoder* coder, int32_t iterator, int32_t method, int32_t flags) {
  sxTargetCode* noReturn = fxCoderCreateTarget(coder);
  fxCoderReadIteratorMethod(coder, iterator, method, SX_PARSER_ID_RETURN, noReturn, flags & SX_CLOSE_NULLISH);
  fxCoderAddInteger(coder, 1, SX_CODE_INTEGER, 0);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, iterator);
  fxCoderAddIndex(coder, 1, SX_CODE_GET_LOCAL, method);
  fxCoderAddByte(coder, -2, SX_CODE_CALL);
  // The await must precede the check, since an asynchronous return method answers with a promise
  // and it is the settled result that has to be an object.
  if (flags & SX_CLOSE_AWAIT) fxCoderAddByte(coder, 0, SX_CODE_AWAIT);
  if (flags & SX_CLOSE_CHECK) fxCoderAddByte(coder, 0, SX_CODE_CHECK_INSTANCE);
  // The answer is dropped, so the stack has the same level here as on the branch taken when there
  // is no return method.
  fxCoderAddByte(coder, -1, SX_CODE_POP);
  fxCoderAdd(coder, 0, noReturn);
}
