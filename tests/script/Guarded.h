// Runs a step of native code under a jump record of the machine.
#pragma once
#include "Script.h"

// True when op returned, false when the engine jumped (threw); the machine's
// stack, scope and frame are those of the call. Nothing with a destructor may
// live inside op across a call that can throw.
template <class OP>
bool Guarded(sxMachine* the, OP op) {
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    op();
    the->firstJump = jump.previous;
    return true;
  }
  the->stack = jump.stack;
  the->scope = jump.scope;
  the->frame = jump.frame;
  the->firstJump = jump.previous;
  return false;
}
