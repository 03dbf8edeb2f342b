// Generators: generator objects with their saved stack, the generator
// prototype with next, return and throw, generator functions and their
// prototypes, and the GeneratorFunction constructor; async generators with
// their request queue and prototype.
#include "Objects.h"

namespace {

enum : uint16_t { kIDSymbolAsyncIterator = 2, kIDGeneratorFunction = 84, kIDNext = 805, kIDReturn = 982, kIDThrow = 1149 };
// States of a plain generator, kept in the third cell of its chain. An async generator has that
// cell too, but is driven by a separate state in its queue holder.
enum : int32_t {
  kNotStarted = SX_GENERATOR_NOT_STARTED,
  kSuspended = SX_GENERATOR_SUSPENDED,
  kRunning = SX_GENERATOR_RUNNING,
  kYieldedResult = SX_GENERATOR_YIELDED_RESULT,
};
// The mode is also written to the machine's status before the body resumes, so these values must
// agree with what the resumed code expects there.
enum : uint8_t { kNext = 0, kReturn = 1, kThrow = 2 };

sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }

// Copies the value alone; the target keeps its own link, ID and flags, so it can be a cell inside
// a chain.
void Copy(sxSlot* to, const sxSlot* from) {
  to->kind = from->kind;
  to->value = from->value;
}

}  // namespace

// Takes the prototype from the top of the stack and leaves the generator in its place. The hidden
// cells come in a fixed order, which the other functions rely on: saved stack, result object,
// state.
sxSlot* fxNewGeneratorInstance(sxMachine* the) {
  sxSlot* prototype = the->stack->kind == SX_REFERENCE_KIND ? the->stack->value.reference : nullptr;
  sxSlot* generator = fxNewSlot(the);
  generator->kind = SX_INSTANCE_KIND;
  generator->value.instance = {prototype, nullptr};
  // The generator replaces its prototype on the stack at once, so it is reachable before the next
  // allocation.
  fxReference(the, the->stack, generator);
  sxSlot* stack = fxNextSlot(the, generator, 0, SX_INTERNAL_DATA_FLAGS);
  stack->kind = SX_STACK_KIND;
  stack->value.array.address = nullptr;
  stack->value.array.length = 0;
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  // One result object is made here and used again by each step, not a new one per call. Its
  // `value` comes first and `done` second, and later code finds them by that position.
  sxSlot* result = fxNewObjectInstance(the);
  sxSlot* cell = fxNextUndefinedProperty(the, result, SX_ID_VALUE, SX_DONT_DELETE_FLAG | SX_DONT_SET_FLAG);
  fxNextBooleanProperty(the, cell, 0, SX_ID_DONE, SX_DONT_DELETE_FLAG | SX_DONT_SET_FLAG);
  // This hidden cell now holds the result object, so its stack slot can go.
  cell = fxNextSlotProperty(the, stack, the->stack, 0, SX_BUILT_IN_DATA_FLAGS);
  fxPop(the);
  fxNextIntegerProperty(the, cell, kNotStarted, 0, SX_BUILT_IN_DATA_FLAGS);
  return generator;
}

namespace {

// Unlike the object made by fxDefaultFunctionPrototype, the one linked here gets no `constructor`
// pointing back. It inherits from the prototype in the given cell, which is the only difference
// between the plain and the async kind.
sxSlot* NewGeneratorFunction(sxMachine* the, uint16_t ID, int prototypeCell) {
  sxSlot* function = fxNewFunctionInstance(the, ID);
  fxPushSlot(the, fxCell(the, prototypeCell));
  fxNewInstanceOf(the);
  sxSlot* link = fxNextSlot(the, fxLastProperty(the, function), SX_ID_PROTOTYPE, SX_DONT_DELETE_FLAG | SX_DONT_ENUM_FLAG);
  link->kind = the->stack->kind;
  link->value = the->stack->value;
  fxPop(the);
  return function;
}

}  // namespace

sxSlot* fxNewGeneratorFunctionInstance(sxMachine* the, uint16_t ID) {
  return NewGeneratorFunction(the, ID, SX_GENERATOR_PROTOTYPE_CELL);
}

sxSlot* fxNewAsyncGeneratorFunctionInstance(sxMachine* the, uint16_t ID) {
  return NewGeneratorFunction(the, ID, SX_ASYNC_GENERATOR_PROTOTYPE_CELL);
}

// Tests only for the saved stack cell, which async generators have as well; callers that want just
// one kind must also look at fxAsyncGeneratorState.
sxSlot* fxCheckGeneratorInstance(sxMachine* the, sxSlot* slot) {
  sxSlot* instance = slot->kind == SX_REFERENCE_KIND ? slot->value.reference : nullptr;
  if (!instance || !fxIsKind(instance, SX_STACK_KIND))
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "this is not a Generator instance");
  return instance;
}

// One step of a plain generator. A finished one answers without running, otherwise the body
// resumes until it yields, returns or throws. The shared result object is then updated, or
// replaced as the answer when the body passes on a whole result.
void fx_Generator_prototype_aux(sxMachine* the, uint8_t mode) {
  sxSlot* generator = fxCheckGeneratorInstance(the, the->frame + SX_FRAME_THIS);
  if (fxAsyncGeneratorState(generator))
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "this is not a Generator instance");
  sxSlot* resultObject = generator->next->next->value.reference;
  sxSlot* value = resultObject->next;
  sxSlot* done = value->next;
  sxSlot* state = generator->next->next->next;
  // Each call that answers through this object hands out the same one, so a script that keeps it
  // sees its `value` change with the next step.
  fxReference(the, Result(the), resultObject);
  // return or throw before the first step ends the generator without running any of its body:
  // `done` is set here, and the branch for finished generators below gives the answer.
  if (mode != kNext && state->value.integer == kNotStarted) {
    fxBoolean(the, done, 1);
    state->value.integer = kSuspended;
  }
  // Reached when the body calls its own generator's next, return or throw while it is still
  // running.
  if (state->value.integer == kRunning) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "generator is running");
  // Without an argument the body receives undefined, not what it yielded.
  sxSlot absent = {};
  absent.kind = SX_UNDEFINED_KIND;
  sxSlot* argument = fxArgCount(the) > 0 ? fxArg(the, 0) : &absent;
  // On a finished generator next answers undefined, return(7) answers 7 and throw(e) throws e;
  // `done` stays true in each case.
  if (done->value.boolean) {
    if (mode == kThrow) {
      sxSlot* exception = fxCell(the, SX_EXCEPTION_CELL);
      exception->kind = argument->kind;
      exception->value = argument->value;
      fxJump(the);
    }
    // The result object may be much older than the value about to be stored in it, so the barrier
    // comes before the write.
    fxMarkBarrier(the, value);
    value->kind = mode == kReturn ? argument->kind : int8_t(SX_UNDEFINED_KIND);
    if (mode == kReturn) value->value = argument->value;
    return;
  }
  sxJump jump;
  // The jump is needed to restore the state: if an exception left it at running, each later call
  // would fail with "generator is running".
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    // Tells the resumed code whether to go on, return or throw at the point where it stopped, with
    // `argument` as the value.
    the->status = mode;
    state->value.integer = kRunning;
    fxResumeCode(the, generator, argument);
    // The body reports a whole result through the state cell, so this must be read before the next
    // line resets it.
    bool whole = state->value.integer == kYieldedResult;
    state->value.integer = kSuspended;
    the->firstJump = jump.previous;
    if (whole) {
      // yield* passes the inner iterator's result on, unread.
      Copy(Result(the), the->stack);
    } else {
      fxMarkBarrier(the, value);
      value->kind = the->stack->kind;
      value->value = the->stack->value;
    }
    fxPop(the);
  } else {
    fxLandJump(the, &jump);
    state->value.integer = kSuspended;
    // The exception is passed on to the caller once the state is restored.
    fxJump(the);
  }
}

void fx_Generator_prototype_next(sxMachine* the) { fx_Generator_prototype_aux(the, kNext); }
void fx_Generator_prototype_return(sxMachine* the) { fx_Generator_prototype_aux(the, kReturn); }
void fx_Generator_prototype_throw(sxMachine* the) { fx_Generator_prototype_aux(the, kThrow); }

// Stands as the constructor behind both the plain and the async generator prototypes. It refuses
// `new`, and a plain call does nothing.
void fx_Generator(sxMachine* the) {
  if (the->frame[SX_FRAME_TARGET].kind != SX_UNDEFINED_KIND)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "new Generator");
}

// Only the head differs from the Function constructor, so "a" and "yield a" become "(function*
// anonymous(a){yield a})".
void fx_GeneratorFunction(sxMachine* the) { fxMakeFunctionFromText(the, u"(function* anonymous("); }
void fx_AsyncGeneratorFunction(sxMachine* the) { fxMakeFunctionFromText(the, u"(async function* anonymous("); }

// ---- async generators -------------------------------------------------------------

namespace {

// The holder hangs from the fourth hidden cell, after the saved stack, the result object and the
// plain state. A plain generator has just three, so the search ends at null or at an ordinary
// property without the internal flag. The holder itself carries the async state and then the link
// to the first request.
sxSlot* QueueHolder(sxSlot* generator) {
  sxSlot* cell = generator->next ? generator->next->next : nullptr;
  cell = cell ? cell->next : nullptr;
  cell = cell ? cell->next : nullptr;
  if (!cell || !(cell->flag & SX_INTERNAL_FLAG) || cell->kind != SX_REFERENCE_KIND) return nullptr;
  sxSlot* holder = cell->value.reference;
  return holder->next && holder->next->kind == SX_INTEGER_KIND && holder->next->next ? holder : nullptr;
}

// Answers the link cell and not the request: it refers to the first request, or is null when the
// queue is empty.
sxSlot* FirstRequestCell(sxSlot* holder) { return holder->next->next; }

// The pointers lead into the request's own cells, so they are good only while the request is still
// reachable.
struct REQUEST {
  uint8_t mode;
  sxSlot* value;
  sxSlot* promise;
};

// Follows the order in which Enqueue lays the cells out: mode, value, promise, then the link to
// the next request.
REQUEST ReadRequest(sxSlot* request) {
  sxSlot* mode = request->next;
  return {uint8_t(mode->value.integer), mode->next, mode->next->next->value.reference};
}

// Appends a request; the queue is short, so the walk to its end is cheap.
void Enqueue(sxMachine* the, sxSlot* holder, uint8_t mode, const sxSlot* value, sxSlot* promise) {
  // The request stays on the stack while its cells are added, and is popped only after the queue
  // links to it.
  sxSlot* request = fxNewInstance(the);
  sxSlot* cell = fxNextSlot(the, request, 0, SX_INTERNAL_DATA_FLAGS);
  fxInteger(the, cell, mode);
  cell = fxNextSlot(the, cell, 0, SX_INTERNAL_DATA_FLAGS);
  Copy(cell, value);
  cell = fxNextSlot(the, cell, 0, SX_INTERNAL_DATA_FLAGS);
  fxReference(the, cell, promise);
  cell = fxNextSlot(the, cell, 0, SX_INTERNAL_DATA_FLAGS);
  fxNull(the, cell);
  // The walk starts at the holder's link cell and goes on through the fourth cell of each request.
  // An empty queue needs no special case, because the first link is then already the one to fill.
  sxSlot* link = FirstRequestCell(holder);
  while (link->kind == SX_REFERENCE_KIND) link = link->value.reference->next->next->next->next;
  fxReference(the, link, request);
  fxPop(the);
}

// Takes the first request off the queue and settles its promise: fulfilled
// with a result {value, done}, or rejected with value.
void SettleFirst(sxMachine* the, sxSlot* generator, const sxSlot* value, bool done, bool fulfilled) {
  sxSlot* holder = QueueHolder(generator);
  sxSlot* first = FirstRequestCell(holder);
  if (first->kind != SX_REFERENCE_KIND) return;
  sxSlot* request = first->value.reference;
  fxReference(the, fxPush(the), request);  // rooted once off the queue
  fxMarkBarrier(the, first);
  // The link of the removed request, a reference or null, moves into the head cell. The request is
  // off the queue before its promise is settled.
  Copy(first, request->next->next->next->next);
  sxSlot* settled = fxPush(the);
  Copy(settled, value);
  if (fulfilled) {
    // Each request gets a result object of its own, unlike the plain generator, so results already
    // handed out do not change later.
    fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
    sxSlot* result = fxNewObjectInstance(the);
    sxSlot* cell = fxNextSlotProperty(the, result, settled, SX_ID_VALUE, 0);
    fxNextBooleanProperty(the, cell, done, SX_ID_DONE, 0);
    Copy(settled, the->stack);
    fxPop(the);
  }
  // The promise is read from the request here, which is why the request was pushed before it left
  // the queue.
  fxSetPromiseResult(the, ReadRequest(request).promise, settled, fulfilled);
  the->stack += 2;
}

// Runs the body once: it yields, awaits or ends (returning or throwing), and
// the first request is settled unless it awaits. One cell is left.
void Resume(sxMachine* the, sxSlot* generator, sxSlot* value) {
  // Works for the first run and for each later one; the caller sets the machine's status first
  // when a request starts the run.
  sxSlot* state = fxAsyncGeneratorState(generator);
  state->value.integer = SX_ASYNC_GENERATOR_RUNNING;
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    fxRunGeneratorCode(the, generator, value);
    the->firstJump = jump.previous;
    // The request stays first in the queue, to be settled when the body goes on after the await.
    // The cell left by the run stays on the stack, as on the other paths.
    if (state->value.integer == SX_ASYNC_GENERATOR_AWAITING) return;
    sxSlot* result = generator->next->next->value.reference;
    // `done` is the second property of the generator's inner result object, which is used here
    // only to learn whether the body ended.
    bool done = result->next->next->value.boolean != 0;
    state->value.integer = done ? SX_ASYNC_GENERATOR_DONE : SX_ASYNC_GENERATOR_SUSPENDED;
    SettleFirst(the, generator, the->stack, done, true);
  } else {
    fxLandJump(the, &jump);
    // An uncaught exception ends the generator for good: the first request is rejected, and later
    // ones are answered as for a finished body.
    state->value.integer = SX_ASYNC_GENERATOR_DONE;
    SettleFirst(the, generator, fxCell(the, SX_EXCEPTION_CELL), true, false);
    // Makes up the one cell that callers pop, since nothing was left by the run that threw.
    fxPush(the);
  }
}

void Drain(sxMachine* the, sxSlot* generator);

// return(value) on a finished body first awaits its value, then answers
// {value, done: true} or rejects with the reason. The generator awaits
// meanwhile, so later requests wait. (A body suspended at a yield awaits the
// value itself, in its code.)
void ReturnSettled(sxMachine* the, bool fulfilled) {
  // The promise functions made in AwaitReturn carry the generator as `this`; the checks turn away
  // calls with anything else.
  sxSlot* self = the->frame + SX_FRAME_THIS;
  if (self->kind != SX_REFERENCE_KIND) return;
  sxSlot* generator = self->value.reference;
  sxSlot* state = fxAsyncGeneratorState(generator);
  if (!state) return;
  sxSlot* value = fxPush(the);
  Copy(value, fxArgCount(the) > 0 ? fxArg(the, 0) : fxCell(the, SX_UNDEFINED_CELL));
  // The state must leave awaiting before Drain runs, because Drain stops at once on an awaiting
  // generator and the waiting requests would never be served.
  state->value.integer = SX_ASYNC_GENERATOR_DONE;
  SettleFirst(the, generator, value, true, fulfilled);
  the->stack++;
  Drain(the, generator);
}
void ReturnFulfilled(sxMachine* the) { ReturnSettled(the, true); }
void ReturnRejected(sxMachine* the) { ReturnSettled(the, false); }

// Starts the await of a return request's value; false when reading the
// value's promise threw, the exception then being in its cell.
bool AwaitReturn(sxMachine* the, sxSlot* generator, sxSlot* value) {
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) != 0) {
    fxLandJump(the, &jump);
    return false;
  }
  sxSlot* promise = fxPushAwaitedPromise(the, value);
  // Both handlers are made with the same flag cell, which ties them together as the two outcomes
  // of one await.
  sxSlot* flag = fxNewPromiseAlready(the);
  fxNewHostFunction(the, ReturnFulfilled, 1, 0);
  sxSlot* onFulfilled = fxNewPromiseFunction(the, flag, generator, the->stack->value.reference);
  fxNewHostFunction(the, ReturnRejected, 1, 0);
  sxSlot* onRejected = fxNewPromiseFunction(the, flag, generator, the->stack->value.reference);
  fxAddPromiseHandlers(the, promise, onFulfilled, onRejected);
  // Set only after the handlers are in place. If an earlier step throws, the state is still done
  // and Drain can reject the request and go on.
  fxAsyncGeneratorState(generator)->value.integer = SX_ASYNC_GENERATOR_AWAITING;
  the->firstJump = jump.previous;
  // Drops all that was pushed since the jump was set, without counting it.
  the->stack = jump.stack;
  return true;
}

// Serves the queued requests while the body is neither running nor
// awaiting: a finished body answers them at once.
void Drain(sxMachine* the, sxSlot* generator) {
  sxSlot* state = fxAsyncGeneratorState(generator);
  // This is the holder's link cell, which SettleFirst overwrites with the next request, so the
  // same pointer shows the new head on each turn of the loop.
  sxSlot* first = FirstRequestCell(QueueHolder(generator));
  while (first->kind == SX_REFERENCE_KIND && state->value.integer != SX_ASYNC_GENERATOR_RUNNING &&
         state->value.integer != SX_ASYNC_GENERATOR_AWAITING) {
    REQUEST request = ReadRequest(first->value.reference);
    // return or throw before the first step finishes the generator without running its body, as in
    // the plain kind.
    if (state->value.integer == SX_ASYNC_GENERATOR_START && request.mode != kNext)
      state->value.integer = SX_ASYNC_GENERATOR_DONE;
    if (request.mode == kReturn && state->value.integer == SX_ASYNC_GENERATOR_DONE) {
      // On success the state is now awaiting, so the loop ends and ReturnSettled takes over later.
      // On failure the request is rejected with the exception and the loop goes on to the next
      // one.
      if (AwaitReturn(the, generator, request.value)) continue;
      sxSlot* thrown = fxPush(the);
      Copy(thrown, fxCell(the, SX_EXCEPTION_CELL));
      SettleFirst(the, generator, thrown, true, false);
      the->stack++;
      continue;
    }
    if (state->value.integer == SX_ASYNC_GENERATOR_DONE) {
      // A finished body rejects a throw request with its value, and answers next with undefined
      // and `done` true.
      if (request.mode == kThrow)
        SettleFirst(the, generator, request.value, true, false);
      else
        SettleFirst(the, generator, fxCell(the, SX_UNDEFINED_CELL), true, true);
      continue;
    }
    // Resume takes the request off the queue, so the value gets a stack cell of its own. The two
    // cells dropped afterwards are this one and the one Resume leaves.
    sxSlot* value = fxPush(the);
    Copy(value, request.value);
    the->status = request.mode;
    Resume(the, generator, value);
    the->stack += 2;
  }
}

// next, return and throw: each queues a request and answers its promise.
void Request(sxMachine* the, uint8_t mode) {
  // The promise is made and set as the result before anything is checked, so a wrong `this` shows
  // up as a rejection and not as an exception.
  sxSlot* promise = fxNewPendingPromise(the);
  fxReference(the, Result(the), promise);
  sxSlot* self = the->frame + SX_FRAME_THIS;
  sxSlot* generator = self->kind == SX_REFERENCE_KIND ? self->value.reference : nullptr;
  sxSlot* state = generator && fxIsKind(generator, SX_STACK_KIND) ? fxAsyncGeneratorState(generator) : nullptr;
  if (!state) {
    sxJump jump;
    // The error is thrown and caught on the spot, which puts a proper error object in the
    // exception cell to reject the promise with.
    fxPushJump(the, &jump);
    if (_setjmp(jump.buffer) == 0)
      fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "this is not an AsyncGenerator instance");
    fxLandJump(the, &jump);
    fxSetPromiseResult(the, promise, fxCell(the, SX_EXCEPTION_CELL), 0);
    return;
  }
  Enqueue(the, QueueHolder(generator), mode, fxArgCount(the) > 0 ? fxArg(the, 0) : fxCell(the, SX_UNDEFINED_CELL),
          promise);
  // Does nothing while the body runs or awaits. A request made from inside the running body just
  // waits in the queue, and the Drain further up the call chain finds it on its next turn.
  Drain(the, generator);
}

void fx_AsyncGenerator_prototype_next(sxMachine* the) { Request(the, kNext); }
void fx_AsyncGenerator_prototype_return(sxMachine* the) { Request(the, kReturn); }
void fx_AsyncGenerator_prototype_throw(sxMachine* the) { Request(the, kThrow); }

void fx_AsyncIterator_prototype_asyncIterator(sxMachine* the) { Copy(Result(the), the->frame + SX_FRAME_THIS); }

const sxBuilder gx_AsyncGenerator_prototype_builders[] = {
    {kIDNext, 1, fx_AsyncGenerator_prototype_next},
    {kIDReturn, 1, fx_AsyncGenerator_prototype_return},
    {kIDThrow, 1, fx_AsyncGenerator_prototype_throw},
    {0, 0, nullptr},
};

// The async iterator prototype, AsyncGenerator.prototype and the prototype
// of async generator functions, like their synchronous kin.
void BuildAsyncGenerator(sxMachine* the) {
  // Each new object inherits from the one on top of the stack, so the order of the calls forms the
  // chain: the object prototype, the async iterator prototype, then the async generator prototype.
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* iterator = fxNewObjectInstance(the);
  fxNextHostFunctionProperty(the, fxLastProperty(the, iterator), fx_AsyncIterator_prototype_asyncIterator, 0,
                             kIDSymbolAsyncIterator, SX_DONT_ENUM_FLAG);
  sxSlot* prototype = fxNewObjectInstance(the);
  sxSlot* last = fxLastProperty(the, prototype);
  for (const sxBuilder* row = gx_AsyncGenerator_prototype_builders; row->callback; row++)
    last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
  fxNextStringXProperty(the, last, u"AsyncGenerator", SX_ID_SYMBOL_TO_STRING_TAG, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  *fxCell(the, SX_ASYNC_GENERATOR_PROTOTYPE_CELL) = *the->stack;
  // The stack slot was copied whole, so the link that came with it is cut.
  fxCell(the, SX_ASYNC_GENERATOR_PROTOTYPE_CELL)->next = nullptr;
  // Called with the generator prototype on top of the stack, and what it leaves there is stored as
  // the prototype of async generator functions.
  sxSlot* functionPrototype = fxNewHostConstructor(the, fx_Generator, 1, 0);
  fxNextStringXProperty(the, fxLastProperty(the, functionPrototype), u"AsyncGeneratorFunction",
                        SX_ID_SYMBOL_TO_STRING_TAG, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  *fxCell(the, SX_ASYNC_GENERATOR_FUNCTION_PROTOTYPE_CELL) = *the->stack;
  fxCell(the, SX_ASYNC_GENERATOR_FUNCTION_PROTOTYPE_CELL)->next = nullptr;
  fxNewHostConstructor(the, fx_AsyncGeneratorFunction, 1, 0);
  fxPop(the);
  // The `constructor` property is made read-only afterwards, once making the constructor has added
  // it.
  if (sxSlot* constructor = fxOwnProperty(prototype, SX_ID_CONSTRUCTOR)) constructor->flag |= SX_DONT_SET_FLAG;
}

}  // namespace

// A null answer means a plain generator, so this is also the test that tells the two kinds apart.
sxSlot* fxAsyncGeneratorState(sxSlot* generator) {
  sxSlot* holder = QueueHolder(generator);
  return holder ? holder->next : nullptr;
}

// Extends a plain generator with the queue holder, whose first cell is the async state and whose
// second is an empty link.
sxSlot* fxNewAsyncGeneratorInstance(sxMachine* the) {
  sxSlot* generator = fxNewGeneratorInstance(the);
  sxSlot* holder = fxNewInstance(the);
  sxSlot* cell = fxNextSlot(the, holder, 0, SX_INTERNAL_DATA_FLAGS);
  fxInteger(the, cell, SX_ASYNC_GENERATOR_START);
  cell = fxNextSlot(the, cell, 0, SX_INTERNAL_DATA_FLAGS);
  fxNull(the, cell);
  // Added straight after the plain state cell, the third in the chain, because QueueHolder looks
  // for it in fourth place.
  cell = fxNextSlot(the, generator->next->next->next, 0, SX_INTERNAL_DATA_FLAGS);
  fxReference(the, cell, holder);
  fxPop(the);
  return generator;
}

// Goes on with a body that was awaiting. Resume settles the first request unless the body awaits
// again, then Drain serves what was queued meanwhile. One undefined cell is left on the stack.
void fxStepAsyncGenerator(sxMachine* the, sxSlot* generator, sxSlot* value) {
  // The generator stays rooted on the stack; it becomes the cell left.
  fxReference(the, fxPush(the), generator);
  Resume(the, generator, value);
  fxPop(the);
  Drain(the, generator);
  the->stack->kind = SX_UNDEFINED_KIND;
}

const sxBuilder gx_Generator_prototype_builders[] = {
    {kIDNext, 1, fx_Generator_prototype_next},
    {kIDReturn, 1, fx_Generator_prototype_return},
    {kIDThrow, 1, fx_Generator_prototype_throw},
    {0, 0, nullptr},
};

// The prototype inherits from the iterator prototype and is stored in its cell before the
// constructors are made. Generator function instances made later read that cell for the object
// behind their `prototype`.
void fxBuildGenerator(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_ITERATOR_PROTOTYPE_CELL));
  sxSlot* prototype = fxNewObjectInstance(the);
  sxSlot* last = fxLastProperty(the, prototype);
  for (const sxBuilder* row = gx_Generator_prototype_builders; row->callback; row++)
    last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
  fxNextStringXProperty(the, last, u"Generator", SX_ID_SYMBOL_TO_STRING_TAG, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  *fxCell(the, SX_GENERATOR_PROTOTYPE_CELL) = *the->stack;
  fxCell(the, SX_GENERATOR_PROTOTYPE_CELL)->next = nullptr;
  // What this leaves on the stack becomes the prototype of generator functions, and the
  // GeneratorFunction constructor is then built on top of it.
  sxSlot* generatorFunction = fxNewHostConstructor(the, fx_Generator, 1, 0);
  fxNextStringXProperty(the, fxLastProperty(the, generatorFunction), u"GeneratorFunction", SX_ID_SYMBOL_TO_STRING_TAG,
                        SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  *fxCell(the, SX_GENERATOR_FUNCTION_PROTOTYPE_CELL) = *the->stack;
  fxCell(the, SX_GENERATOR_FUNCTION_PROTOTYPE_CELL)->next = nullptr;
  fxNewHostConstructor(the, fx_GeneratorFunction, 1, kIDGeneratorFunction);
  fxPop(the);
  if (sxSlot* constructor = fxOwnProperty(prototype, SX_ID_CONSTRUCTOR)) constructor->flag |= SX_DONT_SET_FLAG;
  BuildAsyncGenerator(the);
}
