// Proxies: the Proxy constructor and Proxy.revocable, the proxy side of every
// object operation of the run time (the handler's trap, or the operation on
// the target when there is none, then the trap's answer checked against the
// target), the shared accessor through which property reads and writes reach
// a proxy, the missing-property hook of host objects, and the guard that
// turns native recursion too deep into a RangeError.
#include <pthread.h>

#include <algorithm>

#include "Objects.h"

namespace {

// Each operation below follows one path. It first copies arguments that must outlive script calls
// onto the machine stack, then FindTrap pushes target, handler and trap, and either the target's
// own operation runs or the trap is called and its answer compared with the target's real state.
// Done drops every cell pushed since FindTrap began. Property access takes a detour: the key is
// written into a holder cell of the proxy, an accessor is returned, and its getter or setter reads
// the key back and enters the matching operation. fxBuildProxy has to run before the first proxy
// is made, because new instances take their accessor functions from cells it fills.
enum : uint16_t {
  kIDApply = 261,
  kIDConstruct = 387,
  kIDDefineProperty = 463,
  kIDDeleteProperty = 469,
  kIDEnumerate = 510,
  kIDGetOwnPropertyDescriptor = 601,
  kIDGetPrototypeOf = 606,
  kIDHas = 639,
  kIDIsExtensible = 707,
  kIDOwnKeys = 859,
  kIDPeek = 883,
  kIDPreventExtensions = 904,
  kIDProxyProperty = 913,  // "proxy"
  kIDRevocable = 985,
  kIDRevoke = 986,
  kIDSetPrototypeOf = 1050,
};

// Stack left untouched below the guard: what runs after the last check
// (an error being made, a host function) has room.
constexpr size_t kStackReserve = 512 * 1024;
// Cells of the machine's stack kept free the same way.
constexpr ptrdiff_t kCellReserve = 4 * SX_STACK_MARGIN;

// The result cell belongs to the frame, not to the part of the stack an operation pushes, so a
// value copied here survives Done.
sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }
bool IsObject(const sxSlot* slot) { return slot->kind == SX_REFERENCE_KIND; }

// A null instance leaves the cell just as fxPush made it.
sxSlot* PushReference(sxMachine* the, sxSlot* instance) {
  sxSlot* cell = fxPush(the);
  if (instance) fxReference(the, cell, instance);
  return cell;
}

// The cells a trap works with, pushed in this order below the stack top.
struct TRAP {
  sxSlot* base;      // the stack top before, restored by Done
  sxSlot* target;    // a reference to the target
  sxSlot* handler;   // a reference to the handler
  sxSlot* function;  // the trap, undefined when the handler has none
  sxSlot* Target() const { return target->value.reference; }
  bool Missing() const { return function->kind == SX_UNDEFINED_KIND; }
};

// Does not return, so an operation that fails skips its own Done and the caller's result cells
// keep what they held.
[[noreturn]] void Fail(sxMachine* the, const char* message) {
  fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "%s", message);
}

// Common entry of the operations: checks that the proxy is still armed, pins its target and
// handler, and looks up the trap named by ID. The caller must pass the returned cells to Done on
// every path that returns. Cells pushed before this call are not covered by Done and have to be
// popped separately.
TRAP FindTrap(sxMachine* the, sxSlot* proxy, uint16_t ID) {
  // Checked before anything is pushed. A proxy whose target is another proxy comes back here once
  // per level, so a long chain of them is stopped by this line.
  fxCheckNativeStack(the);
  TRAP trap;
  // Taken before the three pushes, so restoring it drops them together with whatever the operation
  // pushed later.
  trap.base = the->stack;
  sxSlot* cell = proxy->next;
  // Revoking clears handler and target together, so a revoked proxy stops here with a TypeError
  // whatever the operation.
  if (!cell->value.proxy.handler) fxThrowID(the, SX_ERROR_TYPE, "(proxy).%s: handler is not an object", ID);
  if (!cell->value.proxy.target) fxThrowID(the, SX_ERROR_TYPE, "(proxy).%s: target is not an object", ID);
  // Held on the stack: a trap may revoke the proxy while the operation runs.
  trap.target = PushReference(the, cell->value.proxy.target);
  trap.handler = PushReference(the, cell->value.proxy.handler);
  // Missing() tests this cell for undefined, so when no trap is found the cell is left exactly as
  // fxPush made it.
  trap.function = fxPush(the);
  // The handler's chain is searched without running getters.
  sxSlot* property = fxGetProperty(the, cell->value.proxy.handler, ID, -1, SX_ANY | SX_NO_HOOK);
  if (property && property->kind != SX_UNDEFINED_KIND) {
    if (property->kind != SX_REFERENCE_KIND || !fxIsFunction(property->value.reference))
      fxThrowID(the, SX_ERROR_TYPE, "(proxy).%s: no function", ID);
    // Only a reference to a function gets this far, which lets CallTrap use value.reference
    // without another test.
    trap.function->kind = SX_REFERENCE_KIND;
    trap.function->value.reference = property->value.reference;
  }
  return trap;
}

// The stack grows toward lower addresses, so putting back the older, higher top releases
// everything below it at once, however many cells the path taken has pushed.
void Done(sxMachine* the, const TRAP& trap) { the->stack = trap.base; }

// Calls the trap with the handler as this; the answer is left on the stack top.
void CallTrap(sxMachine* the, const TRAP& trap, int32_t count, const sxSlot* arguments) {
  fxCallSlots(the, trap.function->value.reference, trap.handler, count, arguments);
}

// The trap's answer to a test, as a boolean; popped.
bool CallTest(sxMachine* the, const TRAP& trap, int32_t count, const sxSlot* arguments) {
  // The answer is converted while it is still on the stack and popped after, so the stack top is
  // the same before and after a test.
  CallTrap(the, trap, count, arguments);
  bool result = fxToBoolean(the, the->stack) != 0;
  fxPop(the);
  return result;
}

// The key as a value (a string, a symbol or an index string) in a new cell.
sxSlot* PushKey(sxMachine* the, uint16_t ID, int32_t index) {
  // The key stays in a stack cell while the trap runs; the argument lists built by the callers are
  // only native copies of such cells.
  sxSlot* key = fxPush(the);
  fxKeyAt(the, ID, index, key);
  return key;
}

// The target's own property into a new cell; answers whether it exists.
bool PushOwn(sxMachine* the, sxSlot* target, uint16_t ID, int32_t index, sxSlot** own) {
  *own = fxPush(the);
  // The cell is pushed even when the property does not exist, so callers may read it only after a
  // true answer. Done releases it in both cases.
  return fxGetInstanceOwnProperty(the, target, ID, index, *own) != 0;
}

// The flags are negative: a set bit takes a right away. A property with no flags is writable,
// enumerable and configurable.
bool IsConfigurable(const sxSlot* property) { return !(property->flag & SX_DONT_DELETE_FLAG); }

// A descriptor object of the fields the mask names.
sxSlot* PushDescriptorObject(sxMachine* the, const sxSlot* descriptor, int mask) {
  // Works from a native copy while new slots are allocated. The caller's own cell keeps the values
  // it refers to reachable.
  sxSlot copy = *descriptor;
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* object = fxNewObjectInstance(the);
  // Each helper links a property after last and returns it, so the fields appear in the order they
  // are added: get and set or value, then writable, enumerable, configurable.
  sxSlot* last = object;
  // Only fields present in the request are created, so the trap can tell an absent field from a
  // false one. A request of just a value of 1 gives an object with a value property and nothing
  // else; adding enumerable to the mask adds one boolean.
  if (mask & (SX_DEFINE_GETTER | SX_DEFINE_SETTER)) {
    if (mask & SX_DEFINE_GETTER) {
      // The field is created as undefined first and becomes a reference only if there is a
      // function, so an accessor explicitly given without a getter still shows a get field.
      last = fxNextUndefinedProperty(the, last, SX_ID_GET, 0);
      if (copy.value.accessor.getter) fxReference(the, last, copy.value.accessor.getter);
    }
    if (mask & SX_DEFINE_SETTER) {
      last = fxNextUndefinedProperty(the, last, SX_ID_SET, 0);
      if (copy.value.accessor.setter) fxReference(the, last, copy.value.accessor.setter);
    }
  } else if (copy.kind != SX_NONE_KIND && copy.kind != SX_ACCESSOR_KIND) {
    // A value has no mask bit tested here: its presence is told by the kind, with SX_NONE_KIND
    // meaning that no value was given.
    last = fxNextSlotProperty(the, last, &copy, SX_ID_VALUE, 0);
  }
  if (mask & SX_DEFINE_WRITABLE)
    last = fxNextBooleanProperty(the, last, !(copy.flag & SX_DONT_SET_FLAG), SX_ID_WRITABLE, 0);
  if (mask & SX_DEFINE_ENUMERABLE)
    last = fxNextBooleanProperty(the, last, !(copy.flag & SX_DONT_ENUM_FLAG), SX_ID_ENUMERABLE, 0);
  if (mask & SX_DEFINE_CONFIGURABLE)
    fxNextBooleanProperty(the, last, !(copy.flag & SX_DONT_DELETE_FLAG), SX_ID_CONFIGURABLE, 0);
  return the->stack;
}

// The proxy whose shared accessor was reached: this itself, or the first
// proxy on its prototype chain.
sxSlot* ProxyOfThis(sxMachine* the) {
  // An object that inherits from a proxy reaches the same accessor with itself as this, so the
  // walk goes up from this to the proxy. It stops at the first one, whose holder has the key, and
  // a proxy instance has a null prototype link of its own.
  for (sxSlot* instance = fxGetInstance(the, the->frame + SX_FRAME_THIS); instance;
       instance = instance->value.instance.prototype)
    if (fxIsKind(instance, SX_PROXY_KIND)) return instance;
  // Reached when the accessor function is called on something with no proxy in its chain; getter
  // and setter then do nothing.
  return nullptr;
}

// Undoes WriteKey: the low 32 bits are the index, the bits above are the ID. The holder has room
// for one key only, so it must be read before any script runs that could start another access and
// overwrite it.
void ReadKey(sxSlot* holder, uint16_t* ID, int32_t* index) {
  uint64_t key = uint64_t(uintptr_t(holder->value.words.w0));
  *index = int32_t(uint32_t(key));
  *ID = uint16_t(key >> 32);
}

// Packs both halves of the key into one pointer-sized word, which needs 64-bit pointers. ID 5 with
// index -1 becomes 0x5FFFFFFFF; ReadKey takes 0xFFFFFFFF back as -1 and shifts out 5. The cast of
// index to uint32_t matters: sign extension of a negative index would otherwise overwrite the ID.
void WriteKey(sxSlot* holder, uint16_t ID, int32_t index) {
  holder->kind = SX_INTEGER_KIND;
  holder->value.words.w0 = (void*)uintptr_t((uint64_t(ID) << 32) | uint32_t(index));
}

// Copies kind and value only. The destination keeps its flag and its next link, so it can be a
// cell that is part of a frame or a property list.
void CopyValue(sxSlot* to, const sxSlot* from) {
  to->kind = from->kind;
  to->value = from->value;
}

// ---- own keys ----------------------------------------------------------------------

// Keys are kept as key cells in the elements of an array on the stack.
void AppendKey(sxMachine* the, sxSlot* list, uint16_t ID, int32_t index) {
  // The store slot follows the array instance and carries its size and element address. The size
  // is read afresh for each append, so the new element lands just past the last one.
  sxSlot* store = list->value.reference->next;
  int32_t count = fxGetArraySize(the, store);
  sxSlot* cell = fxSetProperty(the, list->value.reference, 0, count, nullptr, SX_OWN);
  cell->kind = SX_AT_KIND;
  cell->value.words.w0 = nullptr;
  cell->value.at.ID = ID;
  // With a nonzero ID the index is meaningless and normalized to -1; with ID 0 the index alone is
  // the key.
  cell->value.at.index = ID ? -1 : index;
}

// The step used when only keys are wanted: context is the stack cell of the list, and the property
// passed along is ignored.
void CollectKeyStep(sxMachine* the, void* context, uint16_t ID, int32_t index, sxSlot* property) {
  AppendKey(the, (sxSlot*)context, ID, index);
}

// Linear search, so checking n keys against each other takes about n * n / 2 comparisons. Two keys
// match when their IDs are equal and, for ID 0, their indexes are too: index 3 and index 4 both
// have ID 0 but differ.
bool ListHas(sxMachine* the, sxSlot* list, uint16_t ID, int32_t index) {
  sxSlot* store = list->value.reference->next;
  int32_t count = fxGetArraySize(the, store);
  for (int32_t i = 0; i < count; i++) {
    const sxSlot* key = store->value.array.address + i;
    if (key->value.at.ID == ID && (ID || key->value.at.index == index)) return true;
  }
  return false;
}

// The keys the ownKeys trap lists, of the asked types, into the list, and
// every key into all; a key listed twice is refused.
void ListTrapKeys(sxMachine* the, const TRAP& trap, sxSlot* proxy, uint8_t types, sxSlot* list, sxSlot* all) {
  CallTrap(the, trap, 1, trap.target);
  sxSlot* answer = the->stack;
  if (!IsObject(answer)) Fail(the, "(proxy).ownKeys: no object");
  sxSlot* keys = answer->value.reference;
  sxSlot* length = fxPush(the);
  // The answer is read like any array-like object, with itself as receiver, so its length and
  // elements may come from getters or from another proxy.
  fxGetInstanceProperty(the, keys, SX_ID_LENGTH, -1, answer, length);
  // A missing length counts as zero, and so does a negative one in effect, since the loop then
  // never starts.
  int32_t count = length->kind == SX_UNDEFINED_KIND ? 0 : fxToInteger(the, length);
  for (int32_t i = 0; i < count; i++) {
    sxSlot* key = fxPush(the);
    fxGetInstanceProperty(the, keys, 0, i, answer, key);
    // Noted before fxAt turns the cell in place into a key cell, after which the original kind is
    // gone.
    bool symbol = key->kind == SX_SYMBOL_KIND;
    if (!symbol && key->kind != SX_STRING_KIND && key->kind != SX_STRING_X_KIND)
      Fail(the, "(proxy).ownKeys: key is neither string nor symbol");
    fxAt(the, proxy, key);
    if (ListHas(the, all, key->value.at.ID, key->value.at.index)) Fail(the, "(proxy).ownKeys: duplicate key");
    AppendKey(the, all, key->value.at.ID, key->value.at.index);
    // The two lists differ only by the caller's filter. If the trap answers "a" and a symbol and
    // the caller wants strings, list gets "a" while all gets both, so the checks against the
    // target still see the symbol.
    if (types & (symbol ? SX_WALK_SYMBOLS : SX_WALK_STRINGS)) AppendKey(the, list, key->value.at.ID, key->value.at.index);
    // Popped on every turn, so a long key list does not use up the machine stack.
    fxPop(the);
  }
  // Drops length and the trap's answer; the keys themselves now live in the two lists.
  the->stack += 2;
}

// The target's own keys must all be listed when they are not configurable
// or the target is not extensible; a target that is not extensible has no
// other keys. Strings and symbols alike, whichever the caller asked for.
void CheckTrapKeys(sxMachine* the, const TRAP& trap, sxSlot* list) {
  const uint8_t types = SX_WALK_STRINGS | SX_WALK_SYMBOLS;
  sxSlot* target = trap.Target();
  // One cell reused for every property looked up in the loop below.
  sxSlot* own = fxPush(the);
  fxPushSlot(the, fxCell(the, SX_ARRAY_PROTOTYPE_CELL));
  fxNewArrayInstance(the);
  sxSlot* targetKeys = the->stack;
  // Takes a snapshot of the target's keys, strings and symbols both, to compare with the trap's
  // list in both directions.
  fxEachInstanceProperty(the, target, types, CollectKeyStep, targetKeys, target);
  bool extensible = fxIsInstanceExtensible(the, target) != 0;
  sxSlot* store = targetKeys->value.reference->next;
  for (int32_t i = 0; i < fxGetArraySize(the, store); i++) {
    // Copied out of the array because the lookup below can run script when the target is itself a
    // proxy.
    sxSlot key = store->value.array.address[i];
    if (ListHas(the, list, key.value.at.ID, key.value.at.index)) continue;
    // Reached only for a key the trap left out. Leaving it out is allowed just when the property
    // is configurable and the target still extensible; a key that has vanished since the snapshot
    // fails the first test but is still refused if the target is not extensible.
    if (fxGetInstanceOwnProperty(the, target, key.value.at.ID, key.value.at.index, own) && !IsConfigurable(own))
      Fail(the, "(proxy).ownKeys: no key for non-configurable property");
    if (!extensible) Fail(the, "(proxy).ownKeys: no key for property of non-extensible object");
  }
  // The reverse direction: an extensible target may be reported with extra keys, a non-extensible
  // one may not, so together with the loop above the two lists then have to hold the same keys.
  if (!extensible) {
    store = list->value.reference->next;
    for (int32_t i = 0; i < fxGetArraySize(the, store); i++) {
      sxSlot key = store->value.array.address[i];
      if (!ListHas(the, targetKeys, key.value.at.ID, key.value.at.index))
        Fail(the, "(proxy).ownKeys: key for non-existent property of non-extensible object");
    }
  }
  the->stack += 2;
}

}  // namespace

// ---- the native stack guard ---------------------------------------------------------

void fxCheckNativeStack(sxMachine* the) {
  // Zero means not computed yet. Each thread has its own copy because each has its own stack
  // bounds.
  static thread_local uintptr_t limit = 0;
  if (!limit) {
    // The calling thread's stack, found once per thread.
    pthread_attr_t attributes;
    void* address = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstack(&attributes, &address, &size);
      pthread_attr_destroy(&attributes);
    }
    // Unknown bounds leave only the cell stack checked.
    limit = address && size ? uintptr_t(address) + std::min(size / 2, std::max(kStackReserve, size / 8)) : 1;
  }
  // The native stack grows down, so a frame address below the limit means the reserve is being
  // used. The limit lies max(512 KB, size / 8) above the lowest address but never past the middle:
  // an 8 MB stack keeps 1 MB free, a 256 KB stack 128 KB. An unknown stack gives limit 1, which no
  // frame address is below. The second test counts the machine cells still free.
  if (uintptr_t(__builtin_frame_address(0)) < limit || the->stack - the->stackBottom < kCellReserve)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_RANGE, "stack overflow");
}

// ---- instances and the shared accessors -------------------------------------------

sxSlot* fxNewProxyInstance(sxMachine* the) {
  // Expects a cell on the stack top, which is replaced by the reference to the new proxy. If that
  // cell refers to a proxy, its handler and target are copied to the new one; otherwise both start
  // null and operations throw until Arm fills them.
  sxSlot* from = fxGetInstance(the, the->stack);
  sxSlot* source = from && fxIsKind(from, SX_PROXY_KIND) ? from->next : nullptr;
  sxSlot* instance = fxNewSlot(the);
  instance->kind = SX_INSTANCE_KIND;
  instance->value.instance = {nullptr, nullptr};
  fxPush(the);
  // The instance is put on the stack before further slots are allocated, so it is reachable while
  // the rest is built.
  fxReference(the, the->stack, instance);
  // The order of the internal slots is fixed: instance, then the proxy slot with handler and
  // target, then the key holder, then the accessor. Other functions here reach them by counting
  // next links, so a slot inserted between them would break those.
  sxSlot* proxy = fxNextSlot(the, instance, 0, SX_INTERNAL_DATA_FLAGS);
  proxy->value.proxy.handler = source ? source->value.proxy.handler : nullptr;
  proxy->value.proxy.target = source ? source->value.proxy.target : nullptr;
  proxy->kind = SX_PROXY_KIND;
  sxSlot* holder = fxNextSlot(the, proxy, 0, SX_INTERNAL_DATA_FLAGS);
  fxInteger(the, holder, 0);
  sxSlot* accessor = fxNextSlot(the, holder, 0, SX_INTERNAL_DATA_FLAGS);
  accessor->value.accessor.getter = fxGetInstance(the, fxCell(the, SX_PROXY_GETTER_CELL));
  accessor->value.accessor.setter = fxGetInstance(the, fxCell(the, SX_PROXY_SETTER_CELL));
  accessor->kind = SX_ACCESSOR_KIND;
  the->stack[1] = the->stack[0];  // the reference replaces the old top
  fxPop(the);
  return instance;
}

// Answers a lookup without running the trap: it records the key and returns the accessor slot, and
// the trap runs when the caller invokes the getter or setter. The accessor must be used before
// another lookup on the same proxy, which replaces the key.
sxSlot* fxAccessProxyProperty(sxMachine* the, sxSlot* proxy, uint16_t ID, int32_t index) {
  sxSlot* holder = proxy->next->next;
  WriteKey(holder, ID, index);
  return holder->next;
}

void fxProxyGetter(sxMachine* the) {
  sxSlot* proxy = ProxyOfThis(the);
  if (!proxy) return;
  uint16_t ID;
  int32_t index;
  // The key is read before the trap is called, since script in the trap may access the same proxy
  // and rewrite the holder.
  ReadKey(proxy->next->next, &ID, &index);
  // The original this is passed as receiver, so an object inheriting from the proxy, not the
  // proxy, is what the get trap sees as its third argument.
  fxGetProxyProperty(the, proxy, ID, index, the->frame + SX_FRAME_THIS, Result(the));
}

void fxProxySetter(sxMachine* the) {
  sxSlot* proxy = ProxyOfThis(the);
  // Without an argument there is no value to store, so nothing is called.
  if (!proxy || fxArgCount(the) < 1) return;
  uint16_t ID;
  int32_t index;
  ReadKey(proxy->next->next, &ID, &index);
  fxSetProxyProperty(the, proxy, ID, index, fxArg(the, 0), the->frame + SX_FRAME_THIS);
}

// The same arrangement as for proxies, but with one key holder shared by all host objects;
// instance is not used because the getter finds the object through this. The key lasts only until
// the next missing property is looked up.
sxSlot* fxGetHostProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index) {
  sxSlot* object = fxGetInstance(the, fxCell(the, SX_HOST_ACCESSOR_CELL));
  WriteKey(object->next, ID, index);
  return object->next->next;
}

namespace {

// The hook's getter: the receiver's peek method answers for the key.
void PeekHostProperty(sxMachine* the) {
  sxSlot* object = fxGetInstance(the, fxCell(the, SX_HOST_ACCESSOR_CELL));
  uint16_t ID;
  int32_t index;
  // Read first, before the lookup and call of peek can run script that writes another key into the
  // shared holder.
  ReadKey(object->next, &ID, &index);
  sxSlot* self = the->frame + SX_FRAME_THIS;
  sxSlot* key = fxPush(the);
  // A named key is passed as a string or symbol, an index as a number and not as its string form.
  if (ID)
    fxKeyAt(the, ID, index, key);
  else
    fxInteger(the, key, index);
  sxSlot* peek = fxPush(the);
  sxSlot* receiver = fxGetInstance(the, self);
  if (receiver) fxGetInstanceProperty(the, receiver, kIDPeek, -1, self, peek);
  sxSlot* function = fxGetInstance(the, peek);
  if (!function || !fxIsFunction(function)) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "peek is not a function");
  fxCallSlots(the, function, self, 1, key);
  CopyValue(Result(the), the->stack);
  // Drops the answer of the call, the peek cell and the key, after the answer has been copied to
  // the frame.
  the->stack += 3;
}

}  // namespace

// ---- the operations -----------------------------------------------------------------

int fxGetProxyProperty(sxMachine* the, sxSlot* proxy, uint16_t ID, int32_t index, sxSlot* receiver, sxSlot* result) {
  TRAP trap = FindTrap(the, proxy, SX_ID_GET);
  if (trap.Missing()) {
    sxSlot* value = fxPush(the);
    // A property that is not found reads as undefined, and the operation still answers 1.
    if (!fxGetInstanceProperty(the, trap.Target(), ID, index, receiver, value)) value->kind = SX_UNDEFINED_KIND;
    CopyValue(result, value);
    Done(the, trap);
    return 1;
  }
  // The receiver and key are pushed as well as copied into the list, so they remain on the machine
  // stack while the trap runs.
  sxSlot* arguments = fxPush(the);
  *arguments = *trap.target;
  PushKey(the, ID, index);
  fxPushSlot(the, receiver);
  // Cells are pushed toward lower addresses, so the key pushed after the target is at
  // arguments[-1] and the receiver at arguments[-2].
  sxSlot list[3] = {*arguments, arguments[-1], arguments[-2]};
  CallTrap(the, trap, 3, list);
  sxSlot* value = the->stack;
  sxSlot* own;
  // The target is looked at after the trap has run, because the trap may have changed it. Only a
  // non-configurable property restricts the answer: a read-only one holding 1 must be reported as
  // 1, and an accessor without a getter must be reported as undefined.
  if (PushOwn(the, trap.Target(), ID, index, &own) && !IsConfigurable(own)) {
    if (own->kind == SX_ACCESSOR_KIND) {
      if (!own->value.accessor.getter && value->kind != SX_UNDEFINED_KIND)
        Fail(the, "(proxy).get: different getter for non-configurable property");
    } else if ((own->flag & SX_DONT_SET_FLAG) && !fxIsSameValue(the, value, own, 0)) {
      Fail(the, "(proxy).get: different value for non-configurable, non-writable property");
    }
  }
  CopyValue(result, value);
  Done(the, trap);
  return 1;
}

int fxSetProxyProperty(sxMachine* the, sxSlot* proxy, uint16_t ID, int32_t index, sxSlot* value, sxSlot* receiver) {
  // Value and receiver are copied before FindTrap, so the check after the trap compares with the
  // value that was passed in, whatever script did to the caller's cells. They lie above trap.base,
  // hence the separate pop of two cells at the end.
  sxSlot* kept = fxPush(the);
  CopyValue(kept, value);
  sxSlot* self = fxPush(the);
  CopyValue(self, receiver);
  TRAP trap = FindTrap(the, proxy, SX_ID_SET);
  int result;
  if (trap.Missing()) {
    result = fxSetInstanceProperty(the, trap.Target(), ID, index, kept, self);
  } else {
    sxSlot* key = PushKey(the, ID, index);
    sxSlot list[4] = {*trap.target, *key, *kept, *self};
    result = CallTest(the, trap, 4, list);
    sxSlot* own;
    // A false answer claims nothing and needs no check. A true one is refused if the target could
    // not have taken the value: a read-only, non-configurable property holding another value, or
    // an accessor without a setter.
    if (result && PushOwn(the, trap.Target(), ID, index, &own) && !IsConfigurable(own)) {
      if (own->kind == SX_ACCESSOR_KIND) {
        if (!own->value.accessor.setter)
          Fail(the, "(proxy).set: true for non-configurable property with different setter");
      } else if ((own->flag & SX_DONT_SET_FLAG) && !fxIsSameValue(the, kept, own, 0)) {
        Fail(the, "(proxy).set: true for non-configurable, non-writable property with different value");
      }
    }
  }
  Done(the, trap);
  the->stack += 2;
  return result;
}

int fxHasProxyProperty(sxMachine* the, sxSlot* proxy, uint16_t ID, int32_t index) {
  TRAP trap = FindTrap(the, proxy, kIDHas);
  int result;
  if (trap.Missing()) {
    result = fxHasInstanceProperty(the, trap.Target(), ID, index);
  } else {
    sxSlot* key = PushKey(the, ID, index);
    sxSlot list[2] = {*trap.target, *key};
    result = CallTest(the, trap, 2, list);
    sxSlot* own;
    // Only hiding an existing property is checked; a true answer for a property the target does
    // not have is accepted. The property may be hidden if it is configurable and the target is
    // extensible.
    if (!result && PushOwn(the, trap.Target(), ID, index, &own)) {
      if (!IsConfigurable(own)) Fail(the, "(proxy).has: false for non-configurable property");
      if (!fxIsInstanceExtensible(the, trap.Target())) Fail(the, "(proxy).has: false for property of not extensible object");
    }
  }
  Done(the, trap);
  return result;
}

int fxDeleteProxyProperty(sxMachine* the, sxSlot* proxy, uint16_t ID, int32_t index) {
  TRAP trap = FindTrap(the, proxy, kIDDeleteProperty);
  int result;
  if (trap.Missing()) {
    result = fxDeleteInstanceProperty(the, trap.Target(), ID, index);
  } else {
    sxSlot* key = PushKey(the, ID, index);
    sxSlot list[2] = {*trap.target, *key};
    result = CallTest(the, trap, 2, list);
    sxSlot* own;
    // A property still on the target after a true answer is allowed only if it could really go: it
    // must be configurable and the target extensible. If the trap did delete it, PushOwn finds
    // nothing and no check applies.
    if (result && PushOwn(the, trap.Target(), ID, index, &own)) {
      if (!IsConfigurable(own)) Fail(the, "(proxy).deleteProperty: true for non-configurable property");
      if (!fxIsInstanceExtensible(the, trap.Target()))
        Fail(the, "(proxy).deleteProperty: true for property of non-extensible object");
    }
  }
  Done(the, trap);
  return result;
}

int fxDefineProxyProperty(sxMachine* the, sxSlot* proxy, uint16_t ID, int32_t index, sxSlot* descriptor, int mask) {
  sxSlot* kept = fxPush(the);
  *kept = *descriptor;
  // The whole slot is copied because the flags carry the attributes, but the copy must not stay
  // linked to the list the original was in.
  kept->next = nullptr;
  TRAP trap = FindTrap(the, proxy, kIDDefineProperty);
  int result;
  if (trap.Missing()) {
    result = fxDefineInstanceProperty(the, trap.Target(), ID, index, kept, mask);
  } else {
    sxSlot* key = PushKey(the, ID, index);
    sxSlot* object = PushDescriptorObject(the, kept, mask);
    sxSlot list[3] = {*trap.target, *key, *object};
    result = CallTest(the, trap, 3, list);
    if (result) {
      // True when the request explicitly asks for a non-configurable property; without the mask
      // bit the flag says nothing.
      bool lockable = (mask & SX_DEFINE_CONFIGURABLE) && (kept->flag & SX_DONT_DELETE_FLAG);
      sxSlot* own;
      if (PushOwn(the, trap.Target(), ID, index, &own)) {
        // The descriptor compared is the one requested, not what the trap left on the target, so a
        // trap that answers true without defining anything passes as long as the two do not
        // contradict each other.
        if (!fxIsPropertyCompatible(the, own, kept, mask))
          Fail(the, "(proxy).defineProperty: true with incompatible descriptor for existent property");
        if (lockable && IsConfigurable(own))
          Fail(the, "(proxy).defineProperty: true with non-configurable descriptor for configurable property");
        // A non-configurable writable property cannot be reported made read-only.
        if (!IsConfigurable(own) && own->kind != SX_ACCESSOR_KIND && !(own->flag & SX_DONT_SET_FLAG) &&
            (mask & SX_DEFINE_WRITABLE) && (kept->flag & SX_DONT_SET_FLAG))
          Fail(the, "(proxy).defineProperty: true with non-writable descriptor for non-configurable, writable property");
      } else {
        if (!fxIsInstanceExtensible(the, trap.Target()))
          Fail(the, "(proxy).defineProperty: true with descriptor for non-existent property of non-extensible object");
        // Claiming a locked property needs one on the target: otherwise the proxy could later
        // report it gone after having promised it would stay.
        if (lockable)
          Fail(the, "(proxy).defineProperty: true with non-configurable descriptor for non-existent property");
      }
    }
  }
  Done(the, trap);
  // Pops kept, which was pushed before FindTrap and so is not released by Done.
  fxPop(the);
  return result;
}

int fxGetProxyOwnProperty(sxMachine* the, sxSlot* proxy, uint16_t ID, int32_t index, sxSlot* descriptor) {
  TRAP trap = FindTrap(the, proxy, kIDGetOwnPropertyDescriptor);
  if (trap.Missing()) {
    sxSlot* found = fxPush(the);
    int result = fxGetInstanceOwnProperty(the, trap.Target(), ID, index, found);
    // Kind, value and flag are copied one by one so that the next link of the caller's cell stays
    // intact.
    descriptor->kind = found->kind;
    descriptor->value = found->value;
    descriptor->flag = result ? found->flag : 0;
    if (!result) descriptor->kind = SX_UNDEFINED_KIND;
    Done(the, trap);
    return result;
  }
  sxSlot* key = PushKey(the, ID, index);
  sxSlot list[2] = {*trap.target, *key};
  CallTrap(the, trap, 2, list);
  // Remains valid after PushOwn, which pushes below it; it is turned into a property slot in place
  // further down.
  sxSlot* answer = the->stack;
  sxSlot* own;
  bool exists = PushOwn(the, trap.Target(), ID, index, &own);
  // Undefined means the property is reported absent, which is allowed when the target lacks it, or
  // when it is configurable and the target extensible.
  if (answer->kind == SX_UNDEFINED_KIND) {
    if (exists) {
      if (!IsConfigurable(own)) Fail(the, "(proxy).getOwnPropertyDescriptor: no descriptor for non-configurable property");
      if (!fxIsInstanceExtensible(the, trap.Target()))
        Fail(the, "(proxy).getOwnPropertyDescriptor: no descriptor for existent property of non-extensible object");
    }
    descriptor->kind = SX_UNDEFINED_KIND;
    descriptor->flag = 0;
    Done(the, trap);
    return 0;
  }
  // Converts the answer object into a slot in its own cell and returns which fields were present.
  int mask = fxDescriptorToSlot(the, answer);
  // Fields the answer leaves out take their defaults.
  if (!(mask & SX_DEFINE_CONFIGURABLE)) answer->flag |= SX_DONT_DELETE_FLAG;
  // An answer of only a value of 1 thus becomes read-only, hidden from enumeration and
  // non-configurable. If the target's own property is configurable, locked is then true and the
  // answer ends in a TypeError.
  if (!(mask & SX_DEFINE_ENUMERABLE)) answer->flag |= SX_DONT_ENUM_FLAG;
  if (answer->kind != SX_ACCESSOR_KIND && !(mask & SX_DEFINE_WRITABLE)) answer->flag |= SX_DONT_SET_FLAG;
  // No value field was given, so the value is undefined; left as it was, the kind would mean an
  // absent value.
  if (answer->kind == SX_NONE_KIND) answer->kind = SX_UNDEFINED_KIND;
  // After the defaults the descriptor is complete, so it is compared with every attribute present.
  // Accessors use a mask with getter and setter in place of the data attributes.
  int full = SX_DEFINE_ATTRIBUTES;
  if (answer->kind == SX_ACCESSOR_KIND) full = SX_DEFINE_CONFIGURABLE | SX_DEFINE_ENUMERABLE | SX_DEFINE_GETTER | SX_DEFINE_SETTER;
  bool locked = !IsConfigurable(answer);
  if (exists) {
    if (!fxIsPropertyCompatible(the, own, answer, full))
      Fail(the, "(proxy).getOwnPropertyDescriptor: incompatible descriptor for existent property");
    if (locked && IsConfigurable(own))
      Fail(the, "(proxy).getOwnPropertyDescriptor: non-configurable descriptor for configurable property");
    // The target's property is known to be non-configurable here, since the check before refused
    // the other case. It could still be made read-only later, but reporting it so already is
    // refused.
    if (locked && answer->kind != SX_ACCESSOR_KIND && (answer->flag & SX_DONT_SET_FLAG) &&
        !(own->flag & SX_DONT_SET_FLAG))
      Fail(the, "(proxy).getOwnPropertyDescriptor: non-writable descriptor for non-configurable, writable property");
  } else {
    if (!fxIsInstanceExtensible(the, trap.Target()))
      Fail(the, "(proxy).getOwnPropertyDescriptor: descriptor for non-existent property of non-extensible object");
    if (locked) Fail(the, "(proxy).getOwnPropertyDescriptor: non-configurable descriptor for non-existent property");
  }
  // The caller's cell is written only once every check has passed, so a throw leaves it untouched.
  descriptor->kind = answer->kind;
  descriptor->value = answer->value;
  descriptor->flag = answer->flag;
  Done(the, trap);
  return 1;
}

// Here target is the object whose properties are stepped, while trap.Target() is what the proxy
// stands for and serves only as the source of keys. All keys are gathered first and the steps run
// after, so a step that adds or removes properties does not disturb the walk.
void fxEachProxyProperty(sxMachine* the, sxSlot* target, uint8_t flags, sxStep step, void* context, sxSlot* proxy) {
  TRAP trap = FindTrap(the, proxy, kIDOwnKeys);
  uint8_t types = flags & (SX_WALK_STRINGS | SX_WALK_SYMBOLS);
  fxPushSlot(the, fxCell(the, SX_ARRAY_PROTOTYPE_CELL));
  fxNewArrayInstance(the);
  sxSlot* list = the->stack;
  if (trap.Missing()) {
    // Passes only the string and symbol bits, so this walk gathers bare keys; filters and values
    // are applied in the second pass, with the caller's full flags.
    fxEachInstanceProperty(the, trap.Target(), types, CollectKeyStep, list, trap.Target());
  } else {
    fxPushSlot(the, fxCell(the, SX_ARRAY_PROTOTYPE_CELL));
    fxNewArrayInstance(the);
    sxSlot* all = the->stack;
    ListTrapKeys(the, trap, proxy, types, list, all);
    // Gets the unfiltered list: with the filtered one, symbols of the target would look left out
    // whenever the caller asked for strings only.
    CheckTrapKeys(the, trap, all);
    fxPop(the);
  }
  sxSlot* store = list->value.reference->next;
  sxSlot* property = fxPush(the);
  for (int32_t i = 0; i < fxGetArraySize(the, store); i++) {
    sxSlot key = store->value.array.address[i];
    // The cell is shared by all keys, so what the previous step left in it is cleared first.
    property->kind = SX_UNDEFINED_KIND;
    property->flag = 0;
    fxStepInstanceProperty(the, target, flags, step, context, key.value.at.ID, key.value.at.index, property);
  }
  Done(the, trap);
}

// Handles one key of a walk, running only the traps the flags call for: the descriptor for the
// enumerable or describe flags, a read for values, and a definition for redefine. Cells pushed on
// the way are dropped by restoring base.
void fxStepProxyProperty(sxMachine* the, sxSlot* proxy, uint8_t flags, sxStep step, void* context, uint16_t ID,
                         int32_t index, sxSlot* property) {
  sxSlot* base = the->stack;
  sxSlot* cell = fxPush(the);
  if (property) {
    *cell = *property;
    cell->next = nullptr;
  }
  if (flags & (SX_WALK_ENUMERABLE | SX_WALK_DESCRIBE)) {
    // A key listed by ownKeys may have no descriptor, either because it was deleted during the
    // walk or because the traps disagree; it is skipped without calling step.
    if (!fxGetProxyOwnProperty(the, proxy, ID, index, cell)) {
      the->stack = base;
      return;
    }
    if ((flags & SX_WALK_ENUMERABLE) && (cell->flag & SX_DONT_ENUM_FLAG)) {
      the->stack = base;
      return;
    }
  }
  if (flags & SX_WALK_VALUES) {
    // The proxy itself is the receiver, as for a plain read on it.
    sxSlot* self = PushReference(the, proxy);
    sxSlot* value = fxPush(the);
    fxGetProxyProperty(the, proxy, ID, index, self, value);
    // The step receives the value in place of the descriptor cell.
    cell = value;
  }
  step(the, context, ID, index, cell);
  // The step may have changed the cell, its flags for instance; the changed cell is written back
  // through the proxy with all data attributes in the mask.
  if (flags & SX_WALK_REDEFINE) fxDefineProxyProperty(the, proxy, ID, index, cell, SX_DEFINE_ATTRIBUTES);
  the->stack = base;
}

void fxEnumerateProxy(sxMachine* the, sxSlot* proxy) {
  TRAP trap = FindTrap(the, proxy, kIDEnumerate);
  if (trap.Missing()) {
    // The proxy's own enumerable keys, through its ownKeys and
    // getOwnPropertyDescriptor traps.
    fxEnumerateObject(the, proxy);
  } else {
    CallTrap(the, trap, 1, trap.target);
    // The trap's answer is handed over as it is, without a check against the target.
    CopyValue(Result(the), the->stack);
  }
  Done(the, trap);
}

int fxIsProxyExtensible(sxMachine* the, sxSlot* proxy) {
  TRAP trap = FindTrap(the, proxy, kIDIsExtensible);
  int result;
  if (trap.Missing()) {
    result = fxIsInstanceExtensible(the, trap.Target());
  } else {
    bool answer = CallTest(the, trap, 1, trap.target);
    // Asked after the trap, which may itself have made the target non-extensible. The trap has no
    // freedom here: either disagreement throws, so the answer returned is the target's.
    int actual = fxIsInstanceExtensible(the, trap.Target());
    if (answer && !actual) Fail(the, "(proxy).isExtensible: true for non-extensible object");
    if (!answer && actual) Fail(the, "(proxy).isExtensible: false for extensible object");
    result = actual;
  }
  Done(the, trap);
  return result;
}

int fxPreventProxyExtensions(sxMachine* the, sxSlot* proxy) {
  TRAP trap = FindTrap(the, proxy, kIDPreventExtensions);
  int result;
  if (trap.Missing()) {
    result = fxPreventInstanceExtensions(the, trap.Target());
  } else {
    result = CallTest(the, trap, 1, trap.target);
    // A trap may answer false freely, but true only if the target really has become
    // non-extensible.
    if (result && fxIsInstanceExtensible(the, trap.Target()))
      Fail(the, "(proxy).preventExtensions: true for extensible object");
  }
  Done(the, trap);
  return result;
}

int fxGetProxyPrototype(sxMachine* the, sxSlot* proxy, sxSlot* out) {
  TRAP trap = FindTrap(the, proxy, kIDGetPrototypeOf);
  if (trap.Missing()) {
    sxSlot* found = fxPush(the);
    int result = fxGetInstancePrototype(the, trap.Target(), found);
    CopyValue(out, found);
    Done(the, trap);
    return result;
  }
  CallTrap(the, trap, 1, trap.target);
  sxSlot* answer = the->stack;
  if (answer->kind != SX_NULL_KIND && !IsObject(answer)) Fail(the, "(proxy).getPrototypeOf: neither object nor null");
  // An extensible target lets the trap report any object or null; a non-extensible one has a fixed
  // prototype that must be reported exactly.
  if (!fxIsInstanceExtensible(the, trap.Target())) {
    sxSlot* actual = fxPush(the);
    fxGetInstancePrototype(the, trap.Target(), actual);
    if (!fxIsSameValue(the, answer, actual, 0))
      Fail(the, "(proxy).getPrototypeOf: different prototype for non-extensible object");
  }
  CopyValue(out, answer);
  Done(the, trap);
  // Nonzero for an object, zero for null. Done only moves the stack top, so answer still holds its
  // kind here; a push in between would reuse the cell.
  return answer->kind != SX_NULL_KIND;
}

int fxSetProxyPrototype(sxMachine* the, sxSlot* proxy, sxSlot* value) {
  sxSlot* kept = fxPush(the);
  CopyValue(kept, value);
  TRAP trap = FindTrap(the, proxy, kIDSetPrototypeOf);
  int result;
  if (trap.Missing()) {
    result = fxSetInstancePrototype(the, trap.Target(), kept);
  } else {
    sxSlot list[2] = {*trap.target, *kept};
    result = CallTest(the, trap, 2, list);
    // A true answer on a non-extensible target is accepted only when the requested prototype is
    // the one it already has.
    if (result && !fxIsInstanceExtensible(the, trap.Target())) {
      sxSlot* actual = fxPush(the);
      fxGetInstancePrototype(the, trap.Target(), actual);
      if (!fxIsSameValue(the, kept, actual, 0))
        Fail(the, "(proxy).setPrototypeOf: true for non-extensible object with different prototype");
    }
  }
  Done(the, trap);
  fxPop(the);
  return result;
}

void fxCallProxy(sxMachine* the, sxSlot* proxy, sxSlot* thisSlot, sxSlot* arguments) {
  sxSlot* self = fxPush(the);
  CopyValue(self, thisSlot);
  TRAP trap = FindTrap(the, proxy, kIDApply);
  if (trap.Missing()) {
    fxCallInstance(the, trap.Target(), self, arguments);
  } else {
    // The argument list is a single value, passed as the third argument of the trap and not spread
    // out.
    sxSlot list[3] = {*trap.target, *self, *arguments};
    CallTrap(the, trap, 3, list);
    CopyValue(Result(the), the->stack);
  }
  Done(the, trap);
  fxPop(the);
}

void fxConstructProxy(sxMachine* the, sxSlot* proxy, sxSlot* arguments, sxSlot* newTarget) {
  // Despite the name, the cell holds new.target: a copy, because it may be changed below without
  // touching the caller's slot.
  sxSlot* made = fxPush(the);
  CopyValue(made, newTarget);
  TRAP trap = FindTrap(the, proxy, kIDConstruct);
  if (trap.Missing()) {
    // The run time finds the prototype of a plain function, not of a proxy.
    if (fxGetInstance(the, made) == proxy) fxReference(the, made, trap.Target());
    fxConstructInstance(the, trap.Target(), arguments, made);
  } else {
    sxSlot list[3] = {*trap.target, *arguments, *made};
    CallTrap(the, trap, 3, list);
    // Construction has to give an object, so a primitive answer throws instead of being replaced.
    if (!IsObject(the->stack)) Fail(the, "(proxy).construct: no object");
    CopyValue(Result(the), the->stack);
  }
  Done(the, trap);
  fxPop(the);
}

// ---- Proxy and Proxy.revocable ------------------------------------------------------

namespace {

// Checks target and handler, then gives them to the proxy.
void Arm(sxMachine* the, sxSlot* proxy) {
  // Missing arguments are taken as undefined, which the object tests then refuse.
  sxSlot* target = fxArgCount(the) > 0 ? fxArg(the, 0) : fxCell(the, SX_UNDEFINED_CELL);
  sxSlot* handler = fxArgCount(the) > 1 ? fxArg(the, 1) : fxCell(the, SX_UNDEFINED_CELL);
  if (!IsObject(target)) Fail(the, "target is not an object");
  sxSlot* targetInstance = target->value.reference;
  // A null handler in the proxy slot is the mark of a revoked proxy. This is tested only now; a
  // target revoked later makes the operations forwarded to it throw.
  if (fxIsKind(targetInstance, SX_PROXY_KIND) && !targetInstance->next->value.proxy.handler)
    Fail(the, "target is a revoked proxy");
  if (!IsObject(handler)) Fail(the, "handler is not an object");
  sxSlot* handlerInstance = handler->value.reference;
  if (fxIsKind(handlerInstance, SX_PROXY_KIND) && !handlerInstance->next->value.proxy.handler)
    Fail(the, "handler is a revoked proxy");
  // Stored only after both arguments have passed, so a failure leaves no proxy with just one of
  // the two.
  proxy->next->value.proxy.handler = handlerInstance;
  proxy->next->value.proxy.target = targetInstance;
}

void fx_Proxy(sxMachine* the) {
  sxSlot* newTarget = the->frame + SX_FRAME_TARGET;
  // Refuses Proxy called as a plain function, where there is no new.target.
  if (!IsObject(newTarget)) Fail(the, "no new.target");
  sxSlot* self = fxGetInstance(the, the->frame + SX_FRAME_THIS);
  if (!fxIsKind(self, SX_PROXY_KIND)) Fail(the, "this is not a proxy");
  Arm(the, self);
}

void fx_Proxy_revoke(sxMachine* the) {
  // The function carries its proxy as a property of its own, so it works without any particular
  // this.
  sxSlot* function = fxGetInstance(the, the->frame + SX_FRAME_FUNCTION);
  sxSlot* property = function ? fxOwnProperty(function, kIDProxyProperty) : nullptr;
  // After the first call the property is null, so calling revoke again returns quietly.
  if (!property || property->kind != SX_REFERENCE_KIND) return;
  sxSlot* proxy = property->value.reference;
  if (!fxIsKind(proxy, SX_PROXY_KIND)) Fail(the, "no proxy");
  // Both barriers run while the slots still hold the old references, before these are overwritten.
  fxMarkBarrier(the, proxy->next);
  fxMarkBarrier(the, property);
  proxy->next->value.proxy.handler = nullptr;
  proxy->next->value.proxy.target = nullptr;
  // The function lets go of the proxy, which it alone might otherwise keep alive.
  property->kind = SX_NULL_KIND;
}

void fx_Proxy_revocable(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* result = fxNewObjectInstance(the);
  // A blank cell for fxNewProxyInstance to replace; it refers to no proxy, so the new one starts
  // with no handler and target until Arm.
  fxPush(the);
  sxSlot* proxy = fxNewProxyInstance(the);
  Arm(the, proxy);
  sxSlot* revoke = fxNewHostFunction(the, fx_Proxy_revoke, 0, 0);
  // From here the stack holds revoke on top, the proxy at the->stack + 1 and the result object
  // above that. The proxy is linked from the revoke function as well as from the result.
  fxNextSlotProperty(the, fxLastProperty(the, revoke), the->stack + 1, kIDProxyProperty, SX_BUILT_IN_DATA_FLAGS);
  sxSlot* last = fxNextSlotProperty(the, fxLastProperty(the, result), the->stack + 1, kIDProxyProperty,
                                    SX_BUILT_IN_DATA_FLAGS);
  fxNextSlotProperty(the, last, the->stack, kIDRevoke, SX_BUILT_IN_DATA_FLAGS);
  // Drops revoke and the proxy, so the result object is on top for the copy.
  the->stack += 2;
  CopyValue(Result(the), the->stack);
  fxPop(the);
}

}  // namespace

void fxBuildProxy(sxMachine* the) {
  fxNewHostFunction(the, fxProxyGetter, 0, 0);
  // Kept in a machine cell so that all proxies share one getter function, and likewise one setter.
  CopyValue(fxCell(the, SX_PROXY_GETTER_CELL), the->stack);
  fxPop(the);
  fxNewHostFunction(the, fxProxySetter, 1, 0);
  CopyValue(fxCell(the, SX_PROXY_SETTER_CELL), the->stack);
  fxPop(the);
  // The host objects' missing-property hook: a key holder and an accessor.
  sxSlot* object = fxNewInstance(the);
  sxSlot* holder = fxNextSlot(the, object, 0, SX_BUILT_IN_DATA_FLAGS);
  fxInteger(the, holder, 0);
  // The accessor must come right after the holder, where fxGetHostProperty looks for it. It has a
  // getter only.
  fxNextHostAccessorProperty(the, holder, PeekHostProperty, nullptr, 0, SX_BUILT_IN_DATA_FLAGS);
  CopyValue(fxCell(the, SX_HOST_ACCESSOR_CELL), the->stack);
  fxPop(the);
  sxSlot* proxy = fxNewHostFunctionGlobal(the, fx_Proxy, 2, SX_ID_PROXY, SX_DONT_ENUM_FLAG);
  // Marks the function as a constructor, which fx_Proxy depends on to be given a new.target and a
  // this that is already a proxy.
  proxy->next->flag |= SX_CONSTRUCTOR_CODE_FLAG;
  fxNextHostFunctionProperty(the, fxLastProperty(the, proxy), fx_Proxy_revocable, 2, kIDRevocable, SX_DONT_ENUM_FLAG);
  fxPop(the);
  fxBuildReflect(the);
}
