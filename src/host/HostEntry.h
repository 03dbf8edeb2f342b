// The entry protocol shared by every way into script code: the host must be
// ready; the machine's global and host link are set to this host's and come
// back afterwards; the run deadline is set (never later than an outer
// entry's), a jump record catches what no inner record caught, and the
// machine's stack, scope and frame are restored on that path.
#pragma once
#include <csetjmp>

#include "host/ScriptHost.h"

// Seconds on the machine's clock: the page's clock when the host has a page.
time_t VozuMachineSeconds(sxMachine* the);

template<class WORK> int VOZU::Enter(unsigned flags, bool setsBusy, int failure, WORK&& work) {
  if (!ready || !machine) return failure;
  sxMachine* the = machine;
  // The machine's keeper counts a borrower's entries too: it never deletes
  // the machine under them.
  VOZU* keeper = owner;
  sxSlot* savedGlobal = the->global;
  void* savedHost = the->owner;
  the->owner = this;
  time_t now = VozuMachineSeconds(the);
  time_t deadline = now + VOZU_ENTRY_SECONDS;
  // A nested entry keeps the outer deadline when it is sooner, so that a
  // listener dispatching events cannot keep a page's thread forever.
  if (the->firstJump && the->deadline < deadline) deadline = the->deadline;
  // Set before the depth shows the entry: an interruption that sees the
  // depth (it sets the deadline to 0) is never overwritten.
  the->deadline = deadline;
  if (depth.fetch_add(1) == 0) runner.store(std::this_thread::get_id());
  if (keeper && keeper->depth.fetch_add(1) == 0) keeper->runner.store(std::this_thread::get_id());
  if (setsBusy) busy = 1;
  the->global = window;
  the->interleaveTime = now + ((flags & VOZU_QUICK_INTERLEAVE) ? VOZU_QUICK_INTERLEAVE_SECONDS : VOZU_ENTRY_SECONDS);
  // Code without line records has no place: an outer entry's is kept aside.
  const uint16_t savedPath = the->codePath, savedLine = the->codeLine;
  the->codePath = 0;
  the->codeLine = 0;
  volatile int result = failure;
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    result = work();
    // The end of an outer entry: what it and the work before it rejected
    // with no handler is told once no more work is queued.
    if (depth.load() == 1) ReportRejections();
    the->firstJump = jump.previous;
  } else {
    the->stack = jump.stack;
    the->scope = jump.scope;
    the->frame = jump.frame;
    the->firstJump = jump.previous;
    the->runDepth = jump.depth;
  }
  the->global = savedGlobal;
  the->owner = savedHost;
  the->codePath = savedPath;
  the->codeLine = savedLine;
  if (setsBusy) busy = 0;
  if (keeper && keeper->depth.fetch_sub(1) == 1 && keeper->freeDeferred) keeper->FinishFree();
  if (depth.fetch_sub(1) == 1 && freeDeferred) FinishFree();
  return result;
}
