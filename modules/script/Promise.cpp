// Promises: the promise object and its states, the resolving functions that
// settle it once, capabilities and the species lookup, then and catch, the
// reaction jobs handed to the host through the machine's job hook, and the
// statics all, race, reject and resolve. No job runs inside the call that
// registers it; without a job hook no job is made at all.
//
// The internal functions keep their record instance in the home cell of the
// host function (host functions have no home object of their own), so that
// the collector reaches it.
#include <initializer_list>

#include "Objects.h"

namespace {

// The same IDs serve lookups through Get and the property definitions in fxBuildPromise, so a
// value changed for one side changes the other with it.
enum : uint16_t {
  kIDSymbolSpecies = 10,
  kIDPromise = 161,
  kIDAll = 247,
  kIDCatch = 334,
  kIDNext = 805,
  kIDRace = 922,
  kIDReject = 941,
  kIDResolve = 974,
  kIDThen = 1145,
};

// Resume modes of a generator (the machine's status while it resumes).
enum : uint8_t { kResumeNext = 0, kResumeThrow = 2 };

sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }
sxSlot* Undefined(sxMachine* the) { return fxCell(the, SX_UNDEFINED_CELL); }
// A missing argument yields the machine's shared undefined cell, not a fresh one, so the returned
// slot may be read but must not be written.
sxSlot* Argument(sxMachine* the, int32_t i) { return fxArgCount(the) > i ? fxArg(the, i) : Undefined(the); }

// Only kind and value move. The target keeps its own next and ID, which is what allows copying
// into a cell that is already linked into a record or a promise.
void Copy(sxSlot* to, const sxSlot* from) {
  to->kind = from->kind;
  to->value = from->value;
}

[[noreturn]] void TypeError(sxMachine* the, const char* message) {
  fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "%s", message);
}

// A promise instance is followed by three internal cells in fixed order: state, reaction list,
// value. fxNewPromiseInstance builds the chain in this order and these accessors count links, so
// both have to change together.
sxSlot* StateCell(sxSlot* promise) { return promise->next; }
sxSlot* ListCell(sxSlot* promise) { return promise->next->next; }
sxSlot* ValueCell(sxSlot* promise) { return promise->next->next->next; }

bool IsPromise(const sxSlot* slot) {
  return slot->kind == SX_REFERENCE_KIND && fxIsKind(slot->value.reference, SX_PROMISE_KIND);
}

bool IsCallable(const sxSlot* slot) { return slot->kind == SX_REFERENCE_KIND && fxIsFunction(slot->value.reference); }

// Reads a property of the object in slot, a getter running; false when the
// object has no such property (out is then undefined).
bool Get(sxMachine* the, sxSlot* slot, uint16_t ID, sxSlot* out) {
  // Cleared before the lookup, so that callers which ignore the return value find undefined in out
  // when nothing was found, and their kind checks then fail cleanly.
  out->kind = SX_UNDEFINED_KIND;
  sxSlot* instance = fxGetInstance(the, slot);
  if (!instance) return false;
  return fxGetInstanceProperty(the, instance, ID, -1, slot, out) != 0;
}

// Calls function with this (undefined when null) and the arguments; the
// result is left on the stack top.
void Call(sxMachine* the, const sxSlot* function, const sxSlot* self, std::initializer_list<const sxSlot*> arguments) {
  // The argument pointers were evaluated before the first push, so a caller may pass the->stack
  // itself: it still names the same cell while the stack moves on.
  for (const sxSlot* argument : arguments) fxPushSlot(the, argument);
  // The frame is built in a fixed order: arguments, their count, this, the function, then two
  // cells left undefined. fxRunCode replaces all of it with the single result.
  fxInteger(the, fxPush(the), int32_t(arguments.size()));
  if (self)
    fxPushSlot(the, self);
  else
    fxPush(the);
  fxPushSlot(the, function);
  fxPush(the);
  fxPush(the);
  fxRunCode(the);
}

// Calls and drops the result.
void Invoke(sxMachine* the, const sxSlot* function, const sxSlot* self, std::initializer_list<const sxSlot*> arguments) {
  Call(the, function, self, arguments);
  fxPop(the);
}

// Restores the stack, scope and frame saved by fxPushJump and unlinks the jump. Unlinking comes
// with landing so that an error thrown by the handler itself goes to the next outer jump instead
// of back here.
void LandJump(sxMachine* the, sxJump* jump) {
  the->stack = jump->stack;
  the->scope = jump->scope;
  the->frame = jump->frame;
  the->firstJump = jump->previous;
}

// The record instance of the running internal function; null when none.
sxSlot* RecordOf(sxMachine* the) {
  // The home cell is the second cell after a host function's instance, the same place
  // NewRecordFunction writes to. The kind check makes a function without such a cell yield null.
  sxSlot* function = fxGetInstance(the, the->frame + SX_FRAME_FUNCTION);
  sxSlot* home = function && function->next ? function->next->next : nullptr;
  return home && home->kind == SX_HOME_KIND ? home->value.home.object : nullptr;
}

// A host function without name whose home cell keeps record; left on the
// stack top.
sxSlot* NewRecordFunction(sxMachine* the, sxCallback callback, int32_t length, sxSlot* record) {
  sxSlot* function = fxNewHostFunction(the, callback, length, 0);
  function->next->next->value.home.object = record;
  return function;
}

// Pushes a closure cell over a new shared cell, which is returned.
sxSlot* NewShared(sxMachine* the) {
  // The closure cell is pushed before the shared cell is allocated and then points to it, so the
  // shared cell stays reachable for as long as the stack cell, or a record that copies the
  // closure, does.
  sxSlot* top = fxPush(the);
  sxSlot* shared = fxNewSlot(the);
  shared->kind = SX_UNDEFINED_KIND;
  top->kind = SX_CLOSURE_KIND;
  top->value.closure = shared;
  return shared;
}

// Registers one reaction job of the record for the settled promise.
void RegisterReaction(sxMachine* the, sxSlot* promise, sxSlot* record, int32_t state) {
  // Without the hook the reaction is dropped here, not kept for later.
  if (!the->registerJob) return;
  sxSlot* self = fxPush(the);
  // The record travels as the job's this, where OnSettled picks it up, and the promise's value
  // cell is its single argument. The state chooses which of the two internal functions the job
  // runs.
  fxReference(the, self, record);
  int cell = state == SX_PROMISE_FULFILLED ? SX_ON_RESOLVED_PROMISE_CELL : SX_ON_REJECTED_PROMISE_CELL;
  the->registerJob(the, fxCell(the, cell), self, ValueCell(promise), 1);
  fxPop(the);
}

// Stores the value, gives every reaction added while pending its job in
// registration order, and sets the state.
void Settle(sxMachine* the, sxSlot* promise, const sxSlot* value, int32_t state) {
  // The value has to be in place before the loop, since RegisterReaction hands the promise's own
  // value cell to each job.
  Copy(ValueCell(promise), value);
  // The list's first link is an empty head that carries no reaction, so the real reactions start
  // at its next.
  sxSlot* first = ListCell(promise)->value.list.first->next;
  for (sxSlot* link = first; link; link = link->next)
    RegisterReaction(the, promise, link->value.reference, state);
  StateCell(promise)->value.integer = state;
  // A rejection that no reaction was waiting for is reported to the host with its value. When a
  // reaction is added later, fxAddPromiseReaction calls the same hook with a null value.
  if (state == SX_PROMISE_REJECTED && !first && the->trackRejection)
    the->trackRejection(the, promise, ValueCell(promise));
}

// Appends a reaction record to the promise's list; the list cell's second
// word remembers the last link, so appending takes constant time.
void AppendReaction(sxMachine* the, sxSlot* promise, sxSlot* record) {
  sxSlot* link = fxNewSlot(the);
  fxReference(the, link, record);
  sxSlot* list = ListCell(promise);
  // The second word is null until the first append, and then the head made by fxNewPromiseInstance
  // is the last link. Example: after two appends the chain is head, A, B and the word points to B,
  // so a third goes straight behind B.
  sxSlot* last = (sxSlot*)list->value.words.w1;
  if (!last) last = list->value.list.first;
  last->next = link;
  list->value.words.w1 = link;
}

// The three pointers name stack cells pushed by MakeCapability, not copies. They hold good only
// while those cells stay on the stack.
struct CAPABILITY {
  sxSlot* promise;
  sxSlot* resolve;
  sxSlot* reject;
};

// Constructs the constructor in slot with a new capability executor and
// checks what the executor received. Pushes four cells: the executor, the
// promise, resolve and reject.
CAPABILITY MakeCapability(sxMachine* the, const sxSlot* constructor) {
  fxNewHostFunction(the, fxBuildPromiseCapability, 2, 0);
  sxSlot* executor = the->stack->value.reference;
  // The executor is pushed a second time as the only argument of the construction. fxNew consumes
  // that copy, the count and the constructor and leaves the new object, while the first copy below
  // keeps the executor alive for the check.
  fxPushSlot(the, the->stack);
  fxInteger(the, fxPush(the), 1);
  fxPushSlot(the, constructor);
  fxNew(the);
  CAPABILITY capability;
  capability.promise = the->stack;
  capability.resolve = fxPush(the);
  capability.reject = fxPush(the);
  // The executor function is asked, not the new object: its home cell holds the record in which
  // fxBuildPromiseCapability kept the two functions. When the constructor never called it, this
  // throws.
  fxCheckPromiseCapability(the, executor, capability.resolve, capability.reject);
  return capability;
}

sxSlot* CheckThisObject(sxMachine* the) {
  sxSlot* self = the->frame + SX_FRAME_THIS;
  if (self->kind != SX_REFERENCE_KIND) TypeError(the, "this is not an object");
  return self;
}

// A reaction record of then on the Promise constructor itself, whose
// resolving functions no script can reach: its first cell holds the derived
// promise and its second the already-resolved flag, so that neither a
// capability nor a pair of resolving functions is made for each then.
bool IsDirect(const sxSlot* record) {
  // The second cell tells the kinds of record apart: a boolean comes only from the direct path of
  // then, while a capability's record has the reject function there and a record of
  // fxAddPromiseHandlers has undefined.
  const sxSlot* promise = record->next;
  return promise->ID == 0 && promise->next->kind == SX_BOOLEAN_KIND && IsPromise(promise);
}

// Runs one reaction as a job, with the record as this and the settled value as the argument. The
// record's cells are resolve, reject, the fulfilled handler and the rejected handler; in a direct
// record the first two are the derived promise and its flag instead.
void OnSettled(sxMachine* the, bool fulfilled) {
  sxSlot* record = fxGetInstance(the, the->frame + SX_FRAME_THIS);
  if (!record || !record->next) return;
  sxSlot* resolve = record->next;
  sxSlot* reject = resolve->next;
  sxSlot* handler = fulfilled ? reject->next : reject->next->next;
  sxSlot* value = fxPush(the);
  Copy(value, Argument(the, 0));
  // Without a handler the outcome passes through: a fulfilled value resolves the derived promise
  // and a rejection rejects it. It is volatile because it is written between _setjmp and a
  // possible jump back and read afterwards.
  volatile bool useResolve = fulfilled;
  if (handler->kind == SX_REFERENCE_KIND) {
    // Once a handler runs, its own outcome decides. A rejection handler that returns normally
    // therefore resolves the derived promise, and one that throws rejects it.
    useResolve = true;
    sxJump jump;
    fxPushJump(the, &jump);
    if (_setjmp(jump.buffer) == 0) {
      sxSlot* generator = handler->value.reference;
      if (fxIsKind(generator, SX_STACK_KIND)) {
        // An awaiting function goes on; a rejection is thrown at its await.
        the->status = fulfilled ? kResumeNext : kResumeThrow;
        fxResumeCode(the, generator, value);
      } else {
        Call(the, handler, nullptr, {value});
      }
      // Both the resumed generator and the plain call leave one result on the stack top. It moves
      // into value, which sits below the jump's saved stack and so survives either way out.
      Copy(value, the->stack);
      fxPop(the);
      // The jump lives in this C block, so it must be unlinked on the normal way out too;
      // otherwise a later error would land in a dead stack frame.
      the->firstJump = jump.previous;
    } else {
      LandJump(the, &jump);
      Copy(value, fxCell(the, SX_EXCEPTION_CELL));
      useResolve = false;
    }
  }
  if (IsDirect(record)) {
    // The derived promise of a plain then, settled here once.
    if (!reject->value.boolean) {
      reject->value.boolean = 1;
      // In a direct record the cell named resolve is the derived promise, so it is passed as this
      // to the internal resolve or reject function.
      Invoke(the, fxCell(the, useResolve ? SX_RESOLVE_PROMISE_CELL : SX_REJECT_PROMISE_CELL), resolve, {value});
    }
  } else {
    sxSlot* function = useResolve ? resolve : reject;
    // Records from fxAddPromiseHandlers have undefined in these cells, so the handler's outcome is
    // dropped there.
    if (function->kind == SX_REFERENCE_KIND) Invoke(the, function, nullptr, {value});
  }
  fxPop(the);
}

// The iteration shared by all and race; see fx_Promise_all.
void Combine(sxMachine* the, bool all) {
  sxSlot* self = CheckThisObject(the);
  // Made before the outer jump is set, so an error from the constructor reaches the caller as an
  // exception: there is no promise yet that could be rejected. Every later error rejects this
  // promise instead.
  CAPABILITY capability = MakeCapability(the, self);
  Copy(Result(the), capability.promise);
  sxJump outer;
  fxPushJump(the, &outer);
  if (_setjmp(outer.buffer) == 0) {
    // Read after the inner jump's return: kept out of registers.
    sxSlot* volatile values = nullptr;
    sxSlot* volatile counter = nullptr;
    if (all) {
      // The array of results and the counter live in shared cells, because the element functions
      // outlive this call and all have to see the same array and the same count.
      values = NewShared(the);
      fxPushSlot(the, fxCell(the, SX_ARRAY_PROTOTYPE_CELL));
      fxNewArrayInstance(the);
      Copy(values, the->stack);
      fxPop(the);
      counter = NewShared(the);
      fxInteger(the, counter, 0);
    }
    // The two closure cells were just pushed, values first, so the counter is on top and values
    // one above it in memory. fxNewPromiseFunctionAll takes these closure cells, not the shared
    // cells behind them.
    sxSlot* volatile valuesClosure = all ? the->stack + 1 : nullptr;
    sxSlot* volatile counterClosure = all ? the->stack : nullptr;
    sxSlot* iterable = Argument(the, 0);
    if (iterable->kind != SX_REFERENCE_KIND) TypeError(the, "iterable is not an object");
    sxSlot* method = fxPush(the);
    Get(the, iterable, SX_ID_SYMBOL_ITERATOR, method);
    if (method->kind != SX_REFERENCE_KIND) TypeError(the, "iterator is not a function");
    Call(the, method, iterable, {});
    sxSlot* iterator = the->stack;
    if (iterator->kind != SX_REFERENCE_KIND) TypeError(the, "iterator is not an object");
    volatile int32_t index = 0;
    sxJump inner;
    fxPushJump(the, &inner);
    if (_setjmp(inner.buffer) == 0) {
      // The stack height at which each round starts. A round pushes next, the step, the value, the
      // element and more, and resetting to base afterwards keeps the stack use independent of the
      // number of elements.
      sxSlot* base = the->stack;
      for (;;) {
        sxSlot* next = fxPush(the);
        Get(the, iterator, kIDNext, next);
        if (next->kind != SX_REFERENCE_KIND) TypeError(the, "next is not a function");
        Call(the, next, iterator, {});
        sxSlot* step = the->stack;
        if (step->kind != SX_REFERENCE_KIND) TypeError(the, "iterator result is not an object");
        sxSlot* cell = fxPush(the);
        Get(the, step, SX_ID_DONE, cell);
        if (fxToBoolean(the, cell)) break;
        sxSlot* value = fxPush(the);
        Get(the, step, SX_ID_VALUE, value);
        // The counter holds the elements still outstanding. Three pending promises bring it to 3,
        // and their element functions later take it to 2, 1 and 0, the last one resolving the
        // result.
        if (all) counter->value.integer++;
        sxSlot* resolve = fxPush(the);
        Get(the, self, kIDResolve, resolve);
        if (resolve->kind != SX_REFERENCE_KIND) TypeError(the, "resolve is not a function");
        // Each value goes through the constructor's own resolve, looked up anew each round, so
        // plain values become promises too and a then can be called on the outcome.
        Call(the, resolve, self, {value});
        sxSlot* element = the->stack;
        sxSlot* then = fxPush(the);
        Get(the, element, kIDThen, then);
        if (then->kind != SX_REFERENCE_KIND) TypeError(the, "then is not a function");
        if (all) {
          // Each element gets a flag of its own, so that calling its function twice fills its
          // place and lowers the counter once.
          sxSlot* flag = fxNewPromiseAlready(the);
          fxNewPromiseFunctionAll(the, flag, valuesClosure, index, counterClosure, capability.promise->value.reference,
                                  capability.resolve->value.reference);
          Invoke(the, then, element, {the->stack, capability.reject});
        } else {
          // Race hands the capability's own functions to every element. The first to settle wins,
          // and later calls change nothing on a promise whose resolving functions share an
          // already-resolved flag.
          Invoke(the, then, element, {capability.resolve, capability.reject});
        }
        the->stack = base;
        index = index + 1;
      }
      the->stack = base;
      the->firstJump = inner.previous;
    } else {
      LandJump(the, &inner);
      // The iterator is closed; an error of its return gives way to the first.
      sxSlot* error = fxPush(the);
      Copy(error, fxCell(the, SX_EXCEPTION_CELL));
      sxJump closing;
      fxPushJump(the, &closing);
      if (_setjmp(closing.buffer) == 0) {
        fxCloseIterator(the, iterator);
        the->firstJump = closing.previous;
      } else {
        LandJump(the, &closing);
      }
      Copy(fxCell(the, SX_EXCEPTION_CELL), error);
      // With the inner jump already unlinked, the restored error goes on to the outer jump, which
      // rejects the result promise.
      fxJump(the);
    }
    if (all) {
      // An empty iterable never raised the counter and has no element function to resolve the
      // result, so the empty array is delivered from here.
      if (counter->value.integer == 0) Invoke(the, capability.resolve, nullptr, {values});
    } else if (index == 0) {
      Invoke(the, capability.resolve, nullptr, {Undefined(the)});
    }
    the->firstJump = outer.previous;
  } else {
    LandJump(the, &outer);
    Invoke(the, capability.reject, nullptr, {fxCell(the, SX_EXCEPTION_CELL)});
  }
  the->stack += 4;
}

}  // namespace

// ---- the promise object ----------------------------------------------------

sxSlot* fxNewPromiseInstance(sxMachine* the) {
  // The prototype is expected on the stack top, as fxNewPendingPromise and fxBuildPromise push it;
  // the new instance is left there in its place.
  sxSlot* instance = fxNewObjectInstance(the);
  sxSlot* state = fxNextSlot(the, instance, 0, SX_INTERNAL_DATA_FLAGS);
  state->kind = SX_PROMISE_KIND;
  // A new instance is not yet pending: fx_Promise or fxNewPendingPromise moves it on.
  state->value.integer = SX_PROMISE_NEW;
  sxSlot* list = fxNextSlot(the, state, 0, SX_INTERNAL_DATA_FLAGS);
  list->kind = SX_LIST_KIND;
  // Both words are cleared before the head is allocated, so the list cell never holds stray
  // pointers during an allocation, and the null second word marks the list as empty for
  // AppendReaction.
  list->value.words = {nullptr, nullptr};
  sxSlot* head = fxNewSlot(the);
  list->value.list.first = head;
  fxNextSlot(the, list, 0, SX_INTERNAL_DATA_FLAGS);  // the result, undefined
  return instance;
}

int32_t fxPromiseState(sxSlot* promise) { return StateCell(promise)->value.integer; }
sxSlot* fxPromiseValue(sxSlot* promise) { return ValueCell(promise); }

// Settles a promise from native code: a nonzero flag resolves, zero rejects. Resolving goes
// through fxResolvePromise, so a thenable value is followed and not stored as it is.
void fxSetPromiseResult(sxMachine* the, sxSlot* promise, sxSlot* value, int flag) {
  sxSlot* self = fxPush(the);
  fxReference(the, self, promise);
  Invoke(the, fxCell(the, flag ? SX_RESOLVE_PROMISE_CELL : SX_REJECT_PROMISE_CELL), self, {value});
  fxPop(the);
}

// Makes a promise of the built-in prototype without running the constructor or making resolving
// functions. It is left on the stack top, and the instance is returned.
sxSlot* fxNewPendingPromise(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_PROMISE_PROTOTYPE_CELL));
  sxSlot* promise = fxNewPromiseInstance(the);
  StateCell(promise)->value.integer = SX_PROMISE_PENDING;
  return promise;
}

// A pending promise keeps the record in its list until Settle; a settled one gets its job
// registered at once. Either way the handler runs in a later job, not inside this call.
void fxAddPromiseReaction(sxMachine* the, sxSlot* promise, sxSlot* record) {
  int32_t state = StateCell(promise)->value.integer;
  if (state == SX_PROMISE_PENDING)
    AppendReaction(the, promise, record);
  else
    RegisterReaction(the, promise, record, state == SX_PROMISE_FULFILLED ? SX_PROMISE_FULFILLED : SX_PROMISE_REJECTED);
  // The null value tells the hook that the rejected promise now has a reaction. It is sent for
  // each reaction added to it, so the hook can be called more than once for one promise.
  if (state == SX_PROMISE_REJECTED && the->trackRejection) the->trackRejection(the, promise, nullptr);
}

void fxAddPromiseHandlers(sxMachine* the, sxSlot* promise, sxSlot* onFulfilled, sxSlot* onRejected) {
  // The first two cells stay undefined, so there is no derived promise. The handlers land in the
  // third and fourth cells, where OnSettled looks for them, and either may be a generator that it
  // resumes instead of calling.
  sxSlot* record = fxNewInstance(the);
  sxSlot* cell = fxNextSlot(the, record, 0, 0);
  cell = fxNextSlot(the, cell, 0, 0);
  cell = fxNextSlot(the, cell, 0, 0);
  fxReference(the, cell, onFulfilled);
  cell = fxNextSlot(the, cell, 0, 0);
  fxReference(the, cell, onRejected);
  fxAddPromiseReaction(the, promise, record);
}

// The flag's closure cell is left on the stack while the shared cell itself is returned. A resolve
// and reject pair built over the same flag can act only once between them.
sxSlot* fxNewPromiseAlready(sxMachine* the) {
  sxSlot* flag = NewShared(the);
  fxBoolean(the, flag, 0);
  return flag;
}

// Builds one resolving function over a record of flag, promise and internal function, the order
// fxCallPromise reads them in. The made function is left on the stack top.
sxSlot* fxNewPromiseFunction(sxMachine* the, sxSlot* flag, sxSlot* promise, sxSlot* function) {
  sxSlot* record = fxNewInstance(the);
  sxSlot* cell = fxNextSlot(the, record, 0, 0);
  cell->kind = SX_CLOSURE_KIND;
  cell->value.closure = flag;
  cell = fxNextSlot(the, cell, 0, 0);
  fxReference(the, cell, promise);
  cell = fxNextSlot(the, cell, 0, 0);
  fxReference(the, cell, function);
  sxSlot* made = NewRecordFunction(the, fxCallPromise, 1, record);
  // The function reaches the record through its home cell now, so it can take over the record's
  // stack cell. The net effect is one pushed cell.
  the->stack[1] = the->stack[0];
  fxPop(the);
  return made;
}

// The record's cells are flag, values, index, counter, promise and resolve, and fxCallPromiseAll
// counts links in this order. The flag is the shared cell itself, while values and counter are
// closure cells whose shared cells are taken over.
sxSlot* fxNewPromiseFunctionAll(sxMachine* the, sxSlot* flag, sxSlot* values, int32_t index, sxSlot* counter,
                                sxSlot* promise, sxSlot* resolve) {
  sxSlot* record = fxNewInstance(the);
  sxSlot* cell = fxNextSlot(the, record, 0, 0);
  cell->kind = SX_CLOSURE_KIND;
  cell->value.closure = flag;
  cell = fxNextSlot(the, cell, 0, 0);
  cell->kind = SX_CLOSURE_KIND;
  cell->value.closure = values->value.closure;
  cell = fxNextSlot(the, cell, 0, 0);
  fxInteger(the, cell, index);
  cell = fxNextSlot(the, cell, 0, 0);
  cell->kind = SX_CLOSURE_KIND;
  cell->value.closure = counter->value.closure;
  cell = fxNextSlot(the, cell, 0, 0);
  fxReference(the, cell, promise);
  cell = fxNextSlot(the, cell, 0, 0);
  fxReference(the, cell, resolve);
  sxSlot* made = NewRecordFunction(the, fxCallPromiseAll, 1, record);
  the->stack[1] = the->stack[0];
  fxPop(the);
  return made;
}

// Pushes one cell with the constructor for a derived promise. The fallback is taken when the
// object's constructor is undefined or its species is undefined or null; an object as species is
// used itself, and any other species throws.
void fxPushSpeciesConstructor(sxMachine* the, sxSlot* fallback) {
  sxSlot* self = CheckThisObject(the);
  sxSlot* constructor = fxPush(the);
  bool present = Get(the, self, SX_ID_CONSTRUCTOR, constructor);
  if (present && constructor->kind == SX_UNDEFINED_KIND) {
    Copy(constructor, fallback);
    return;
  }
  if (!present || constructor->kind != SX_REFERENCE_KIND) TypeError(the, "no constructor");
  sxSlot* species = fxPush(the);
  present = Get(the, constructor, kIDSymbolSpecies, species);
  if (present && (species->kind == SX_UNDEFINED_KIND || species->kind == SX_NULL_KIND)) {
    Copy(constructor, fallback);
  } else if (present && species->kind == SX_REFERENCE_KIND) {
    Copy(constructor, species);
  } else {
    TypeError(the, "no constructor");
  }
  fxPop(the);
}

void fxCheckPromiseCapability(sxMachine* the, sxSlot* executor, sxSlot* resolve, sxSlot* reject) {
  sxSlot* home = executor->next->next;
  sxSlot* record = home->value.home.object;
  // The record exists only once the executor has been called. An executor called without arguments
  // does leave a record, with both cells undefined, and fails at the next check.
  if (!record) TypeError(the, "executor not called");
  sxSlot* resolveCell = record->next;
  sxSlot* rejectCell = resolveCell->next;
  if (resolveCell->kind != SX_REFERENCE_KIND) TypeError(the, "resolve is not an object");
  if (!fxIsFunction(resolveCell->value.reference)) TypeError(the, "resolve is not a function");
  if (rejectCell->kind != SX_REFERENCE_KIND) TypeError(the, "reject is not an object");
  if (!fxIsFunction(rejectCell->value.reference)) TypeError(the, "reject is not a function");
  Copy(resolve, resolveCell);
  Copy(reject, rejectCell);
}

// ---- internal functions -------------------------------------------------------

void fxBuildPromiseCapability(sxMachine* the) {
  sxSlot* function = fxGetInstance(the, the->frame + SX_FRAME_FUNCTION);
  sxSlot* home = function->next->next;
  sxSlot* record = home->value.home.object;
  if (record) {
    // A second call is accepted only while both cells are still undefined; once either function
    // has been received, another call throws.
    if (record->next->kind != SX_UNDEFINED_KIND || record->next->next->kind != SX_UNDEFINED_KIND)
      TypeError(the, "executor already called");
  } else {
    record = fxNewInstance(the);
    fxNextSlot(the, fxNextSlot(the, record, 0, 0), 0, 0);
    // Stored in the home cell before the pop, so the record is never without something that keeps
    // it reachable.
    home->value.home.object = record;
    fxPop(the);
  }
  if (fxArgCount(the) > 0) Copy(record->next, fxArg(the, 0));
  if (fxArgCount(the) > 1) Copy(record->next->next, fxArg(the, 1));
}

void fxCallPromise(sxMachine* the) {
  sxSlot* record = RecordOf(the);
  if (!record) return;
  sxSlot* already = record->next->value.closure;
  if (already->value.boolean) return;
  // Set before the call, since the internal function can run a getter that calls this function or
  // its partner again. After resolve(1), a reject(e) on the same pair returns at the check above.
  already->value.boolean = 1;
  sxSlot* promise = record->next->next;
  sxSlot* function = promise->next;
  Call(the, function, promise, {Argument(the, 0)});
  Copy(Result(the), the->stack);
  fxPop(the);
}

void fxCallPromiseAll(sxMachine* the) {
  sxSlot* record = RecordOf(the);
  if (!record) return;
  sxSlot* already = record->next->value.closure;
  if (already->value.boolean) return;
  already->value.boolean = 1;
  sxSlot* values = record->next->next->value.closure;
  // The position comes from iteration order, not from the order of settling: if the third element
  // settles first, its value still goes to index 2.
  int32_t index = record->next->next->next->value.integer;
  sxSlot* counter = record->next->next->next->next->value.closure;
  sxSlot* promise = record->next->next->next->next->next;
  sxSlot* resolve = promise->next;
  // The element is defined: a setter up the values' chain is not called.
  fxPushSlot(the, Argument(the, 0));
  fxPushSlot(the, values);
  fxDefineIndex(the, index, 0, SX_DEFINE_ATTRIBUTES);
  fxPop(the);
  // The comparison sees the count before the decrement. With two elements left the first call
  // compares 2 and stores 1; the second compares 1, stores 0 and resolves the result with the
  // whole array.
  if (counter->value.integer-- == 1) {
    Call(the, resolve, promise, {values});
    Copy(Result(the), the->stack);
    fxPop(the);
  }
}

// Runs with the promise as this. A plain value fulfils the promise, a thenable is followed by a
// job, and an error on the way, such as one from a then getter or from resolving a promise with
// itself, becomes its rejection.
void fxResolvePromise(sxMachine* the) {
  sxSlot* promise = fxGetInstance(the, the->frame + SX_FRAME_THIS);
  if (!fxIsKind(promise, SX_PROMISE_KIND)) return;
  sxSlot* resolution = Argument(the, 0);
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    if (resolution->kind == SX_REFERENCE_KIND) {
      if (resolution->value.reference == promise) TypeError(the, "promise resolves itself");
      sxSlot* then = fxPush(the);
      Get(the, resolution, kIDThen, then);
      // When then is not callable, or there is no job hook to run it later, the object falls
      // through and becomes the fulfilment value as it is.
      if (IsCallable(then) && the->registerJob) {
        // The thenable settles the promise later through a fresh pair.
        sxSlot* flag = fxNewPromiseAlready(the);
        // The pair is built straight on the internal functions with a new flag, because the flag
        // of the functions that led here may already be set. Reject is pushed first and resolve
        // ends on top.
        fxNewPromiseFunction(the, flag, promise, fxGetInstance(the, fxCell(the, SX_REJECT_PROMISE_CELL)));
        fxNewPromiseFunction(the, flag, promise, fxGetInstance(the, fxCell(the, SX_RESOLVE_PROMISE_CELL)));
        // The job calls then through fxRunThenable, so that an error it
        // throws rejects the promise instead of reaching the host.
        fxPushSlot(the, the->stack + 1);
        fxPushSlot(the, the->stack + 1);
        fxPushSlot(the, then);
        fxNewHostFunction(the, fxRunThenable, 3, 0);
        the->registerJob(the, the->stack, resolution, the->stack + 1, 3);
        // Eight cells go: then, the flag, reject, resolve, the two copies, the copy of then and
        // the host function.
        the->stack += 8;
        the->firstJump = jump.previous;
        return;
      }
      fxPop(the);
    }
    Settle(the, promise, resolution, SX_PROMISE_FULFILLED);
    the->firstJump = jump.previous;
  } else {
    LandJump(the, &jump);
    Settle(the, promise, fxCell(the, SX_EXCEPTION_CELL), SX_PROMISE_REJECTED);
  }
}

void fxRunThenable(sxMachine* the) {
  sxSlot* then = Argument(the, 0);
  sxSlot* reject = Argument(the, 2);
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    // The thenable itself is this, as registered by fxResolvePromise.
    Invoke(the, then, the->frame + SX_FRAME_THIS, {Argument(the, 1), reject});
    the->firstJump = jump.previous;
  } else {
    LandJump(the, &jump);
    // Reject shares its flag with resolve, so an error thrown after then has already called
    // resolve is ignored.
    Invoke(the, reject, nullptr, {fxCell(the, SX_EXCEPTION_CELL)});
  }
}

void fxRejectPromise(sxMachine* the) {
  sxSlot* promise = fxGetInstance(the, the->frame + SX_FRAME_THIS);
  if (!fxIsKind(promise, SX_PROMISE_KIND)) return;
  // The reason is stored as it is: unlike resolving, a rejection never looks for a then.
  Settle(the, promise, Argument(the, 0), SX_PROMISE_REJECTED);
}

void fxOnResolvedPromise(sxMachine* the) { OnSettled(the, true); }
void fxOnRejectedPromise(sxMachine* the) { OnSettled(the, false); }

// ---- script functions ---------------------------------------------------------

void fx_Promise(sxMachine* the) {
  // The target is undefined when the function is called without new.
  if (the->frame[SX_FRAME_TARGET].kind == SX_UNDEFINED_KIND) TypeError(the, "target is undefined");
  sxSlot* self = CheckThisObject(the);
  if (!IsPromise(self)) TypeError(the, "this is not a promise");
  if (fxArgCount(the) < 1) fxThrowMessage(the, nullptr, 0, SX_ERROR_SYNTAX, "no executor parameter");
  sxSlot* executor = fxArg(the, 0);
  if (executor->kind != SX_REFERENCE_KIND) TypeError(the, "executor is not an object");
  if (!fxIsFunction(executor->value.reference)) TypeError(the, "executor is not a function");
  sxSlot* promise = self->value.reference;
  // From here on reactions are collected in the list, so the executor may already call then on a
  // promise it can reach.
  StateCell(promise)->value.integer = SX_PROMISE_PENDING;
  sxSlot* flag = fxNewPromiseAlready(the);
  fxNewPromiseFunction(the, flag, promise, fxGetInstance(the, fxCell(the, SX_RESOLVE_PROMISE_CELL)));
  sxSlot* resolve = the->stack;
  fxNewPromiseFunction(the, flag, promise, fxGetInstance(the, fxCell(the, SX_REJECT_PROMISE_CELL)));
  sxSlot* reject = the->stack;
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    Invoke(the, executor, nullptr, {resolve, reject});
    the->firstJump = jump.previous;
  } else {
    LandJump(the, &jump);
    // An executor that throws after calling resolve or reject changes nothing, since the shared
    // flag is set by then.
    Invoke(the, reject, nullptr, {fxCell(the, SX_EXCEPTION_CELL)});
  }
  // The flag and the two functions.
  the->stack += 3;
  Copy(Result(the), self);
}

void fx_Promise_prototype_then(sxMachine* the) {
  sxSlot* self = CheckThisObject(the);
  if (!IsPromise(self)) TypeError(the, "this is not a promise");
  sxSlot* promise = self->value.reference;
  sxSlot* constructor = fxCell(the, SX_PROMISE_CELL);
  fxPushSpeciesConstructor(the, constructor);
  // The Promise constructor's own capability is observable by no script, so
  // its derived promise is made at once and settled by the reaction itself.
  const bool direct = the->stack->kind == SX_REFERENCE_KIND && constructor->kind == SX_REFERENCE_KIND &&
                      the->stack->value.reference == constructor->value.reference;
  sxSlot* cell;
  sxSlot* record;
  if (direct) {
    fxNewPendingPromise(the);
    Copy(Result(the), the->stack);
    // The new record goes on top, so the derived promise is one cell further down when it is
    // copied.
    record = fxNewInstance(the);
    cell = fxNextSlot(the, record, 0, 0);
    Copy(cell, the->stack + 1);
    cell = fxNextSlot(the, cell, 0, 0);
    fxBoolean(the, cell, 0);
  } else {
    CAPABILITY capability = MakeCapability(the, the->stack);
    Copy(Result(the), capability.promise);
    record = fxNewInstance(the);
    cell = fxNextSlot(the, record, 0, 0);
    Copy(cell, capability.resolve);
    cell = fxNextSlot(the, cell, 0, 0);
    Copy(cell, capability.reject);
  }
  for (int32_t i = 0; i < 2; i++) {
    cell = fxNextSlot(the, cell, 0, 0);
    // An argument that is no object leaves its cell undefined, which OnSettled takes as no handler
    // and passes the outcome through.
    if (Argument(the, i)->kind == SX_REFERENCE_KIND) Copy(cell, Argument(the, i));
  }
  fxAddPromiseReaction(the, promise, record);
  // The direct way pushed the constructor, the promise and the record; the other way pushed the
  // constructor, the four capability cells and the record.
  the->stack += direct ? 3 : 6;
}

void fx_Promise_prototype_catch(sxMachine* the) {
  sxSlot* self = CheckThisObject(the);
  sxSlot* then = fxPush(the);
  Get(the, self, kIDThen, then);
  if (then->kind != SX_REFERENCE_KIND) TypeError(the, "then is not a function");
  // Goes through the object's then property rather than the native function, so a then replaced by
  // script is honoured and this need not be a promise itself.
  Call(the, then, self, {Undefined(the), Argument(the, 0)});
  Copy(Result(the), the->stack);
  the->stack += 2;
}

void fx_Promise_all(sxMachine* the) { Combine(the, true); }
void fx_Promise_race(sxMachine* the) { Combine(the, false); }

void fx_Promise_reject(sxMachine* the) {
  sxSlot* self = CheckThisObject(the);
  CAPABILITY capability = MakeCapability(the, self);
  Invoke(the, capability.reject, nullptr, {Argument(the, 0)});
  Copy(Result(the), capability.promise);
  the->stack += 4;
}

void fx_Promise_resolve(sxMachine* the) {
  sxSlot* self = CheckThisObject(the);
  sxSlot* argument = Argument(the, 0);
  if (IsPromise(argument)) {
    sxSlot* constructor = fxPush(the);
    Get(the, argument, SX_ID_CONSTRUCTOR, constructor);
    // A promise is returned as it is only when its constructor property is the very object resolve
    // was called on. Otherwise, as with a subclass, it is wrapped in a new promise of this
    // constructor.
    bool same = constructor->kind == SX_REFERENCE_KIND && constructor->value.reference == self->value.reference;
    fxPop(the);
    if (same) {
      Copy(Result(the), argument);
      return;
    }
  }
  CAPABILITY capability = MakeCapability(the, self);
  Invoke(the, capability.resolve, nullptr, {argument});
  Copy(Result(the), capability.promise);
  the->stack += 4;
}

// The row with a null callback ends the table; the loops in fxBuildPromise test nothing else.
const sxBuilder gx_Promise_prototype_builders[] = {
    {kIDCatch, 1, fx_Promise_prototype_catch},
    {kIDThen, 2, fx_Promise_prototype_then},
    {0, 0, nullptr},
};

const sxBuilder gx_Promise_builders[] = {
    {kIDAll, 1, fx_Promise_all},
    {kIDRace, 1, fx_Promise_race},
    {kIDReject, 1, fx_Promise_reject},
    {kIDResolve, 1, fx_Promise_resolve},
    {0, 0, nullptr},
};

void fxBuildPromise(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  // The prototype is itself a promise instance that stays in the new state, so its named
  // properties are appended after the three internal cells, which must remain first.
  sxSlot* prototype = fxNewPromiseInstance(the);
  sxSlot* last = fxLastProperty(the, prototype);
  for (const sxBuilder* row = gx_Promise_prototype_builders; row->callback; row++)
    last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
  fxNextStringXProperty(the, last, u"Promise", SX_ID_SYMBOL_TO_STRING_TAG, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  Copy(fxCell(the, SX_PROMISE_PROTOTYPE_CELL), the->stack);
  sxSlot* constructor = fxNewHostConstructorGlobal(the, fx_Promise, 1, kIDPromise, SX_DONT_ENUM_FLAG);
  Copy(fxCell(the, SX_PROMISE_CELL), the->stack);
  last = fxLastProperty(the, constructor);
  for (const sxBuilder* row = gx_Promise_builders; row->callback; row++)
    last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
  fxNextHostAccessorProperty(the, last, fx_species_get, nullptr, kIDSymbolSpecies, SX_DONT_ENUM_FLAG);
  fxPop(the);
  // The order has to match the cells counted up from SX_RESOLVE_PROMISE_CELL. RegisterReaction and
  // the resolving functions fetch these by cell, so a swapped pair would exchange fulfilment and
  // rejection.
  const sxCallback internals[] = {fxResolvePromise, fxRejectPromise, fxOnResolvedPromise, fxOnRejectedPromise};
  for (int i = 0; i < 4; i++) {
    fxNewHostFunction(the, internals[i], 1, 0);
    Copy(fxCell(the, SX_RESOLVE_PROMISE_CELL + i), the->stack);
    fxPop(the);
  }
}
