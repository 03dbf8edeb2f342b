// Function instances: naming, the flags of script functions and the base
// test that tells whether `new` makes its own object.
#include "Objects.h"
#include "Opcodes.h"

namespace {

// Answers false for a null cell, so callers can hand over `instance->next` without testing it
// first. The internal flag is tested as well as the kind, because only the hidden first cell of an
// instance makes it callable.
bool IsCallableCell(const sxSlot* cell) {
  return cell && (cell->flag & SX_INTERNAL_FLAG) &&
         (cell->kind == SX_CALLBACK_KIND || cell->kind == SX_CODE_KIND || cell->kind == SX_CODE_X_KIND);
}

}  // namespace

// The code cell's own ID records the name last given, and that record decides whether a later call
// may rename. The visible `name` property is then found or created, pointed at the key's text, and
// adorned with brackets or a prefix.
void fxRenameFunction(sxMachine* the, sxSlot* instance, uint16_t ID, uint16_t formerID, const sxUnit* prefix) {
  if (!instance || !IsCallableCell(instance->next)) return;
  sxSlot* code = instance->next;
  // A function is renamed only while it has no recorded ID or still has the one the caller
  // expects. With 5 recorded, a call with formerID 0 changes nothing, while a call with formerID 5
  // goes ahead.
  if (code->ID && code->ID != formerID) return;
  code->ID = ID;
  sxSlot* name = nullptr;
  for (sxSlot* cell = code->next; cell; cell = cell->next)
    if (cell->ID == SX_ID_NAME && !(cell->flag & SX_INTERNAL_FLAG)) {
      name = cell;
      break;
    }
  if (!name) {
    // In its place after `length`, before `prototype` and anything added.
    sxSlot* after = code->next && code->next->kind == SX_HOME_KIND ? code->next : fxLastProperty(the, instance);
    if (after->next && after->next->ID == SX_ID_LENGTH && !(after->next->flag & SX_INTERNAL_FLAG)) after = after->next;
    name = fxNextSlot(the, after, SX_ID_NAME, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  }
  // ID 0 gives the name "" and leaves the function to be named later.
  sxSlot* key = ID ? fxReadAtom(the, ID) : nullptr;
  const sxUnit* text = key ? key->value.key.string : nullptr;
  // The cell points at the key's own text and nothing is copied here, hence the const_cast; the
  // characters must not be written through this cell.
  name->kind = SX_STRING_X_KIND;
  name->value.string.data = const_cast<sxUnit*>(text ? text : u"");
  name->value.string.length = fxstrlen(name->value.string.data);
  // A symbol names its function by its description in brackets; one
  // without a description names it "".
  bool symbol = key && !(key->flag & (SX_DONT_ENUM_FLAG | SX_PRIVATE_FLAG));
  // A symbol with an empty description fails this test and falls to the prefix branch, so it gets
  // no empty brackets.
  if (symbol && name->value.string.length) {
    // Eight units hold at most six of the prefix, the bracket and the closing zero left by the
    // initialiser. With prefix "get " and description "foo" the opening is "get [" and the name
    // becomes "get [foo]". A longer prefix is cut after six units, which keeps the bracket at
    // index 6 or below.
    sxUnit opening[8] = {};
    int32_t n = 0;
    for (const sxUnit* c = prefix ? prefix : u""; *c && n < 6; c++) opening[n++] = *c;
    opening[n] = u'[';
    fxAdornStringC(the, opening, name, u"]");
  } else if (prefix) {
    fxAdornStringC(the, prefix, name, nullptr);
  }
}

// The flags are the byte that follows the opening instruction of the function's code. Host
// functions, functions whose code address is still null and code that opens with another
// instruction all answer 0, so a caller sees no flag set for them.
int fxFunctionInstanceFlags(sxMachine* the, sxSlot* instance) {
  sxSlot* code = instance ? instance->next : nullptr;
  if (!code || code->kind != SX_CODE_KIND || !(code->flag & SX_INTERNAL_FLAG)) return 0;
  const uint8_t* bytes = code->value.code.address;
  return bytes && bytes[0] == SX_CODE_BEGIN_FUNCTION ? bytes[1] : 0;
}

// A bound function answers for the function at the end of its chain, since that is the one that
// will run. Host functions count as base, script functions do unless flagged as derived, and
// anything that is not callable answers 0.
int fxIsBaseFunctionInstance(sxMachine* the, sxSlot* instance) {
  // Bound functions are followed a bounded number of links.
  for (int steps = 0; instance && steps < 100000; steps++) {
    sxSlot* bound = fxOwnProperty(instance, SX_ID_BOUND_FUNCTION);
    if (!bound) break;
    instance = fxGetInstance(the, bound);
  }
  sxSlot* code = instance ? instance->next : nullptr;
  if (!IsCallableCell(code)) return 0;
  if (code->kind == SX_CALLBACK_KIND) return 1;
  return (fxFunctionInstanceFlags(the, instance) & SX_FUNCTION_DERIVED) ? 0 : 1;
}

// Lays out the cells in a fixed order: code, home, `length`, then `name` if there is one. Other
// code reaches them by position, as bind does for `length`, so nothing may be put between them.
// The caller pushes the prototype first, as bind does.
sxSlot* fxNewFunctionInstance(sxMachine* the, uint16_t ID) {
  // The new function belongs to the module of the function now running. It stays null when there
  // is no frame, or when the running function has no home cell straight after its code cell.
  sxSlot* module = nullptr;
  if (the->frame) {
    sxSlot* running = fxGetInstance(the, the->frame + SX_FRAME_FUNCTION);
    if (running && IsCallableCell(running->next) && running->next->next && running->next->next->kind == SX_HOME_KIND)
      module = running->next->next->value.home.module;
  }
  sxSlot* instance = fxNewObjectInstance(the);
  sxSlot* code = fxNextSlot(the, instance, 0, SX_INTERNAL_DATA_FLAGS);
  code->kind = SX_CODE_KIND;
  // Until the caller fills in the address, fxFunctionInstanceFlags sees null here and answers 0.
  code->value.code.address = nullptr;
  code->value.code.closures = nullptr;
  sxSlot* home = fxNextSlot(the, code, 0, SX_INTERNAL_DATA_FLAGS);
  home->kind = SX_HOME_KIND;
  home->value.home.object = nullptr;
  home->value.home.module = module;
  sxSlot* length = fxNextSlot(the, home, SX_ID_LENGTH, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  fxInteger(the, length, 0);
  // With ID 0 no `name` property is made and the code cell's ID stays 0, which lets a later
  // fxRenameFunction name the function whatever formerID it passes.
  if (ID) fxRenameFunction(the, instance, ID, 0, nullptr);
  return instance;
}

// ---- the Function prototype's methods and bound functions -----------------------

namespace {

// kIDBoundThis and kIDBoundArguments label cells that bind writes on a bound function and
// fx_Function_prototype_bound reads back; the others name visible properties and the global
// constructor.
enum : uint16_t {
  kIDFunction = 82,
  kIDApply = 261,
  kIDArguments = 266,
  kIDBind = 295,
  kIDBoundArguments = 305,
  kIDBoundThis = 307,
  kIDCall = 322,
  kIDCaller = 324,
};

sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }

// Runs the call block the caller pushed and pulls its result into F[1].
void RunAndPull(sxMachine* the) {
  // The block is pushed in this order: arguments, their count as an integer, `this`, the function,
  // and two more cells. Each caller in this section must push it whole and in that order before
  // coming here.
  fxRunCode(the);
  sxSlot* result = Result(the);
  // Only kind and value are copied, so the result cell keeps its own link, ID and flags.
  result->kind = the->stack->kind;
  result->value = the->stack->value;
  fxPop(the);
}

// A property's value with an accessor resolved, as a copy.
sxSlot ValueOf(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index) {
  // A missing property gives this zeroed slot, which the callers read as undefined.
  sxSlot value{};
  sxSlot* property = fxGetProperty(the, instance, ID, index, SX_ANY);
  if (!property) return value;
  // The getter is resolved against the instance the lookup began from, even when the accessor was
  // found on a prototype. It may run script, so callers should expect side effects and exceptions
  // here.
  if (property->kind == SX_ACCESSOR_KIND) return *fxResolveAccessor(the, instance, property->value.accessor.getter, nullptr);
  value.kind = property->kind;
  value.value = property->value;
  return value;
}

// The elements of an array or arguments object pushed straight from its
// store when its length is the own integer cell after the store and the
// store holds every index below it, none an accessor: what a lookup per
// index would find. Answers the count pushed, or -1 (nothing pushed).
int32_t PushStoreElements(sxMachine* the, sxSlot* instance) {
  sxSlot* store = instance->kind == SX_INSTANCE_KIND ? instance->next : nullptr;
  if (!store || !(store->flag & SX_INTERNAL_FLAG)) return -1;
  if (store->kind != SX_ARRAY_KIND && store->kind != SX_ARGUMENTS_SLOPPY_KIND &&
      store->kind != SX_ARGUMENTS_STRICT_KIND)
    return -1;
  sxSlot* length = store->next;
  // A `length` that is not an integer cell right after the store, such as one stored as another
  // kind of number, sends the caller to the lookup per index.
  if (!length || length->ID != SX_ID_LENGTH || length->kind != SX_INTEGER_KIND) return -1;
  int32_t count = length->value.integer;
  sxSlot* items = fxArrayElements(the, store);
  // A length above the number of stored items means holes at the end, and those could be filled
  // from the prototype chain.
  if (count < 0 || count > int32_t(store->value.array.length)) return -1;
  if (count == 0) return 0;
  // Items are kept in index order, so checking the last one is enough: with count 3, indexes 0, 1,
  // 2 pass, while 0, 2, 5 fail because the third item is not index 2.
  if (!items || fxElementIndex(items + count - 1) != count - 1) return -1;
  // The whole range is checked before the first push, so an answer of -1 leaves the stack as it
  // was. Closure cells are accepted only in sloppy arguments, where an element can share its cell
  // with a parameter.
  for (int32_t i = 0; i < count; i++)
    if (items[i].kind == SX_ACCESSOR_KIND ||
        (items[i].kind == SX_CLOSURE_KIND && store->kind != SX_ARGUMENTS_SLOPPY_KIND))
      return -1;
  fxCheckStackRoom(the, count);
  for (int32_t i = 0; i < count; i++) {
    // A shared element is read through its closure, so the call receives the parameter's current
    // value and not the closure cell itself.
    const sxSlot* item = items[i].kind == SX_CLOSURE_KIND ? items[i].value.closure : items + i;
    sxSlot value{};
    value.kind = item->kind;
    value.value = item->value;
    fxPushSlot(the, &value);
  }
  return count;
}

}  // namespace

sxSlot* fxCheckFunctionInstance(sxMachine* the, sxSlot* slot) {
  sxSlot* instance = fxGetInstance(the, slot);
  // The kind is tested first, so fxIsFunction runs only for a reference. The methods below rely on
  // the throw not returning and use the answer without a null test.
  if (slot->kind != SX_REFERENCE_KIND || !fxIsFunction(instance))
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "not a function instance");
  return instance;
}

// Expects the function on top of the stack and leaves it there. The two objects end up pointing at
// each other: the new object's `constructor` is the function, and the function's `prototype` is
// the new object.
void fxDefaultFunctionPrototype(sxMachine* the) {
  sxSlot* function = fxGetInstance(the, the->stack);
  // The pushed cell is what the new object inherits from. The slot is dropped only at the end,
  // once the function links to the object and keeps it reachable.
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* prototype = fxNewObjectInstance(the);
  sxSlot* back = fxNextSlot(the, prototype, SX_ID_CONSTRUCTOR, SX_DONT_ENUM_FLAG);
  fxReference(the, back, function);
  sxSlot* link = fxNextSlot(the, fxLastProperty(the, function), SX_ID_PROTOTYPE, SX_DONT_DELETE_FLAG | SX_DONT_ENUM_FLAG);
  fxReference(the, link, prototype);
  fxPop(the);
}

// Argument 0 becomes `this` and the rest move down by one. For f.call(o, 1, 2) count is 3, and the
// block is 1, 2, the count 2, o, f and two more cells.
void fx_Function_prototype_call(sxMachine* the) {
  sxSlot* function = fxCheckFunctionInstance(the, the->frame + SX_FRAME_THIS);
  int32_t count = fxArgCount(the);
  fxCheckStackRoom(the, count);
  for (int32_t i = 1; i < count; i++) fxPushSlot(the, fxArg(the, i));
  // Without arguments count - 1 would be -1, so the count pushed is held at 0.
  fxInteger(the, fxPush(the), count > 1 ? count - 1 : 0);
  if (count > 0)
    fxPushSlot(the, fxArg(the, 0));
  else
    fxPush(the);
  fxReference(the, fxPush(the), function);
  fxPush(the);
  fxPush(the);
  RunAndPull(the);
}

void fx_Function_prototype_apply(sxMachine* the) {
  sxSlot* function = fxCheckFunctionInstance(the, the->frame + SX_FRAME_THIS);
  int32_t count = 0;
  if (fxArgCount(the) > 1) {
    sxSlot* list = fxArg(the, 1);
    // Ordinary arrays and arguments objects are pushed straight from their store. An answer of -1
    // means nothing was pushed, so the slower path below can start afresh, while 0 is a real
    // answer for an empty list.
    int32_t pushed = list->kind == SX_REFERENCE_KIND ? PushStoreElements(the, list->value.reference) : -1;
    if (pushed >= 0) {
      count = pushed;
    } else if (list->kind == SX_REFERENCE_KIND) {
      sxSlot* instance = list->value.reference;
      // Other objects are read as scripts see them, getters included: {length: 2, 0: "a"} passes
      // "a" and undefined. A missing or negative length counts as 0.
      sxSlot length = ValueOf(the, instance, SX_ID_LENGTH, -1);
      count = length.kind == SX_UNDEFINED_KIND ? 0 : fxToInteger(the, &length);
      if (count < 0) count = 0;
      fxCheckStackRoom(the, count);
      for (int32_t i = 0; i < count; i++) {
        sxSlot value = ValueOf(the, instance, 0, i);
        fxPushSlot(the, &value);
      }
    } else if (list->kind != SX_UNDEFINED_KIND && list->kind != SX_NULL_KIND) {
      fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "argArray is not an object");
    }
  }
  fxInteger(the, fxPush(the), count);
  if (fxArgCount(the) > 0)
    fxPushSlot(the, fxArg(the, 0));
  else
    fxPush(the);
  fxReference(the, fxPush(the), function);
  fxPush(the);
  fxPush(the);
  RunAndPull(the);
}

// Rebuilds the call from the cells bind stored on the running function: bound arguments come
// first, then those of this call. For f.bind(o, 1) called with 2, the block holds 1, 2 and the
// count 2.
void fx_Function_prototype_bound(sxMachine* the) {
  sxSlot* bound = fxGetInstance(the, the->frame + SX_FRAME_FUNCTION);
  sxSlot* target = fxOwnProperty(bound, SX_ID_BOUND_FUNCTION);
  sxSlot* boundThis = fxOwnProperty(bound, kIDBoundThis);
  sxSlot* list = fxOwnProperty(bound, kIDBoundArguments);
  // The list cell exists only when bind received arguments beyond `this`, so the store may be null
  // here.
  sxSlot* store = list && list->kind == SX_REFERENCE_KIND ? list->value.reference->next : nullptr;
  int32_t extra = fxGetArraySize(the, store);
  int32_t count = fxArgCount(the);
  // The sum is taken in 64 bits so that two large counts cannot wrap before the room is checked.
  fxCheckStackRoom(the, int64_t(extra) + count);
  for (int32_t i = 0; i < extra; i++) fxPushSlot(the, store->value.array.address + i);
  for (int32_t i = 0; i < count; i++) fxPushSlot(the, fxArg(the, i));
  fxInteger(the, fxPush(the), extra + count);
  // An undefined target cell means a plain call, which uses the bound `this`. Under `new` the
  // bound `this` is ignored: the frame's own `this` is passed on, and the bound target also takes
  // the new.target place instead of the bound function.
  if (the->frame[SX_FRAME_TARGET].kind == SX_UNDEFINED_KIND) {
    if (boundThis)
      fxPushSlot(the, boundThis);
    else
      fxPush(the);
    fxPushSlot(the, target);
    fxPush(the);
    fxPush(the);
  } else {
    fxPushSlot(the, the->frame + SX_FRAME_THIS);
    fxPushSlot(the, target);
    fxPushSlot(the, target);
    fxPushSlot(the, the->frame + SX_FRAME_THIS);
  }
  RunAndPull(the);
}

// Makes a function instance, turns it into a host function that runs fx_Function_prototype_bound,
// and hangs the target, the bound `this` and any bound arguments on it as further cells.
void fx_Function_prototype_bind(sxMachine* the) {
  sxSlot* target = fxCheckFunctionInstance(the, the->frame + SX_FRAME_THIS);
  int32_t count = fxArgCount(the);
  // The bound function inherits from whatever the target inherits from, not always from the
  // default function prototype. A target without a prototype needs the null kind, since a
  // reference must not hold a null pointer.
  fxReference(the, fxPush(the), target->value.instance.prototype);
  if (!target->value.instance.prototype) the->stack->kind = SX_NULL_KIND;
  sxSlot* function = fxNewFunctionInstance(the, 0);
  // The function goes into the frame's result before its stack slot is popped, so it stays
  // reachable during the allocations that follow.
  sxSlot* result = Result(the);
  result->kind = SX_REFERENCE_KIND;
  result->value.reference = function;
  fxPop(the);
  // Only the code cell changes kind; the home and `length` cells behind it stay where the
  // position-based accesses below expect them.
  function->next->kind = SX_CALLBACK_KIND;
  function->next->value.host.callback = fx_Function_prototype_bound;
  function->next->value.host.unused = nullptr;
  sxSlot length = ValueOf(the, target, SX_ID_LENGTH, -1);
  int32_t size = length.kind == SX_UNDEFINED_KIND ? 0 : fxToInteger(the, &length);
  // Arguments already bound no longer count towards `length`. For a target of length 3, bind(o, 1)
  // has count 2 and gives 3 - 1 = 2, while bind(o, 1, 2, 3, 4) gives 3 - 4 = -1, which is stored
  // as 0.
  if (count > 1) size -= count - 1;
  function->next->next->next->value.integer = size > 0 ? size : 0;
  // The instance was made with ID 0 and so has no name yet, which lets this cell follow `length`
  // directly. A target named "f" gives "bound f"; a target whose name is not a string leaves just
  // "bound ".
  sxSlot* name = fxNextStringXProperty(the, function->next->next->next, u"bound ", SX_ID_NAME,
                                       SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  sxSlot targetName = ValueOf(the, target, SX_ID_NAME, -1);
  if (targetName.kind == SX_STRING_KIND || targetName.kind == SX_STRING_X_KIND) fxConcatString(the, name, &targetName);
  sxSlot* cell = fxNextSlotProperty(the, name, the->frame + SX_FRAME_THIS, SX_ID_BOUND_FUNCTION, SX_BUILT_IN_DATA_FLAGS);
  cell = fxNextUndefinedProperty(the, cell, kIDBoundThis, SX_BUILT_IN_DATA_FLAGS);
  // The cell is added even without an argument and then stays undefined, which is the `this` the
  // bound call passes.
  if (count > 0) {
    cell->kind = fxArg(the, 0)->kind;
    cell->value = fxArg(the, 0)->value;
  }
  if (count > 1) {
    fxPushSlot(the, fxCell(the, SX_ARRAY_PROTOTYPE_CELL));
    sxSlot* array = fxNewArrayInstance(the);
    fxSetArraySize(the, array->next, count - 1);
    for (int32_t i = 1; i < count; i++) {
      // Argument i lands at index i - 1, since argument 0 is the bound `this`. The elements are
      // dense from 0, and the bound call relies on that when it walks the store by address.
      sxSlot* element = array->next->value.array.address + i - 1;
      fxSetElementIndex(element, i - 1);
      element->kind = fxArg(the, i)->kind;
      element->value = fxArg(the, i)->value;
    }
    fxInteger(the, array->next->next, count - 1);
    // The array hangs from the function before its stack slot is popped, so it is never without a
    // holder.
    fxNextSlotProperty(the, cell, the->stack, kIDBoundArguments, SX_BUILT_IN_DATA_FLAGS);
    fxPop(the);
  }
}

// The text holds the name but never the source. A script function called add gives "function add
// () { }"; a host function, bound ones included, ends in the native code mark.
void fx_Function_prototype_toString(sxMachine* the) {
  sxSlot* function = fxCheckFunctionInstance(the, the->frame + SX_FRAME_THIS);
  sxSlot* result = Result(the);
  result->kind = SX_STRING_X_KIND;
  result->value.string.data = const_cast<sxUnit*>(u"function ");
  // Nine is the length of "function " with its trailing space, and must change along with that
  // text.
  result->value.string.length = 9;
  sxSlot name = ValueOf(the, function, SX_ID_NAME, -1);
  if (name.kind == SX_STRING_KIND || name.kind == SX_STRING_X_KIND) fxConcatString(the, result, &name);
  fxConcatStringC(the, result, fxIsKind(function, SX_CALLBACK_KIND) ? u" () { [native code] }" : u" () { }");
}

namespace {
// One host class may stand for several script names: a custom object's
// resolve-species hook answers for the constructor's name.
void ResolveSpecies(sxMachine* the, sxSlot* constructor, sxSlot* instance) {
  if (!(instance->flag & SX_CUSTOM_FLAG) || (instance->flag & SX_HOME_FLAG)) return;
  sxSlot* hooks = fxCustomHooks(the, instance, 1);
  sxCallback resolve = hooks ? (sxCallback)hooks->value.words.w1 : nullptr;
  sxSlot* name = resolve ? fxOwnProperty(constructor, SX_ID_NAME) : nullptr;
  if (!name || (name->kind != SX_STRING_KIND && name->kind != SX_STRING_X_KIND)) return;
  uint16_t ID = fxID(the, name->value.string.data, name->value.string.length);
  sxSlot answer;
  // The answer starts as undefined, so a hook that gives no boolean leaves the result its caller
  // has already set. A boolean answer replaces that result, and false can therefore turn a match
  // into a mismatch.
  answer.kind = SX_UNDEFINED_KIND;
  fxCallCustomHook(the, instance, resolve, ID, -1, nullptr, &answer);
  if (answer.kind == SX_BOOLEAN_KIND) fxBoolean(the, Result(the), answer.value.boolean ? 1 : 0);
}
}  // namespace

// Looks for the function's `prototype` object on the prototype chain of argument 0. The result
// starts as false, so a missing argument, a primitive or a chain that runs out needs no further
// step.
void fx_Function_prototype_hasInstance(sxMachine* the) {
  sxSlot* function = fxCheckFunctionInstance(the, the->frame + SX_FRAME_THIS);
  fxBoolean(the, Result(the), 0);
  if (fxArgCount(the) < 1 || fxArg(the, 0)->kind != SX_REFERENCE_KIND) return;
  sxSlot* owner = function;
  // A bound function has no `prototype` of its own as bind makes it, so the target's is used. If a
  // script has given it one, that one counts.
  sxSlot* target = fxOwnProperty(function, SX_ID_BOUND_FUNCTION);
  if (target && target->kind == SX_REFERENCE_KIND && !fxOwnProperty(function, SX_ID_PROTOTYPE))
    owner = target->value.reference;
  // The prototype is read as a script reads it (a getter runs), and the
  // chain is walked through proxies' getPrototypeOf traps.
  sxSlot* prototype = fxPush(the);
  sxSlot receiver{};
  fxReference(the, &receiver, owner);
  fxGetInstanceProperty(the, owner, SX_ID_PROTOTYPE, -1, &receiver, prototype);
  if (prototype->kind != SX_REFERENCE_KIND) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "prototype is not an object");
  sxSlot* current = fxPush(the);
  *current = *fxArg(the, 0);
  // The argument was copied as a whole slot, so the link that came with it has to be cut.
  current->next = nullptr;
  while (current->kind == SX_REFERENCE_KIND) {
    // The parent replaces `current` before the comparison, so the object itself is never compared:
    // F.prototype is not an instance of F unless it also occurs higher up its own chain. A null
    // prototype ends the loop.
    if (!fxGetInstancePrototype(the, current->value.reference, current)) break;
    if (current->kind == SX_REFERENCE_KIND && current->value.reference == prototype->value.reference) {
      fxBoolean(the, Result(the), 1);
      ResolveSpecies(the, owner, fxArg(the, 0)->value.reference);
      break;
    }
  }
  the->stack += 2;
}

namespace {
bool IsHostOrStrict(sxMachine* the, sxSlot* function) {
  return fxIsKind(function, SX_CALLBACK_KIND) || (fxFunctionInstanceFlags(the, function) & SX_FUNCTION_STRICT);
}
}  // namespace

// Serves as both getter and setter of `arguments`, so reading and writing behave alike. For a
// sloppy script function it returns without touching the result.
void fx_Function_prototype_arguments(sxMachine* the) {
  sxSlot* function = fxCheckFunctionInstance(the, the->frame + SX_FRAME_THIS);
  if (IsHostOrStrict(the, function)) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "no arguments");
}

void fx_Function_prototype_caller(sxMachine* the) {
  sxSlot* function = fxCheckFunctionInstance(the, the->frame + SX_FRAME_THIS);
  if (IsHostOrStrict(the, function)) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "no caller (strict mode)");
}

void fx_Function(sxMachine* the) { fxMakeFunctionFromText(the, u"(function anonymous("); }

// Wraps the arguments in source text and runs it as a script whose value is the function. With the
// plain head, Function("a", "b", "return a") becomes "(function anonymous(a, b){return a})", and
// no arguments give "(function anonymous(){})". The outer brackets make it an expression.
void fxMakeFunctionFromText(sxMachine* the, const sxUnit* head) {
  int32_t count = fxArgCount(the);
  sxSlot* text = fxPush(the);
  text->kind = SX_STRING_X_KIND;
  text->value.string.data = const_cast<sxUnit*>(head);
  text->value.string.length = fxstrlen(text->value.string.data);
  // Each argument but the last is a parameter; the last is the body and is added after the closing
  // bracket. Conversion runs from left to right and happens before the jump is set, so an
  // exception from it reaches the caller.
  for (int32_t i = 0; i + 1 < count; i++) {
    sxSlot* argument = fxArg(the, i);
    fxToString(the, argument);
    if (i) fxConcatStringC(the, text, u", ");
    fxConcatString(the, text, argument);
  }
  fxConcatStringC(the, text, u"){");
  if (count > 0) {
    sxSlot* body = fxArg(the, count - 1);
    fxToString(the, body);
    fxConcatString(the, text, body);
  }
  fxConcatStringC(the, text, u"})");
  // Compile failures stay inside: the result is left as it is.
  sxScript* volatile script = nullptr;
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    script = fxParseScript(the, 0, text->value.string.data, text->value.string.length, 0);
    if (script) {
      fxRunScript(the, script);
      sxSlot* made = fxGetInstance(the, the->stack);
      sxSlot* self = fxGetInstance(the, the->frame + SX_FRAME_THIS);
      if (the->frame[SX_FRAME_TARGET].kind != SX_UNDEFINED_KIND && made && self) {
        // The constructed object becomes the function; it keeps the
        // prototype new.target gave it, so a subclass's instances are its own.
        sxSlot* chain = made->next;
        made->next = self->next;
        self->next = chain;
        // Cells have just changed owner, so property cells remembered from earlier lookups must
        // not be used again.
        fxForgetPropertyCells(the);
      } else {
        Result(the)->kind = the->stack->kind;
        Result(the)->value = the->stack->value;
      }
      fxPop(the);
    }
    // The jump is unlinked by hand on the normal path; after an exception fxLandJump takes that
    // part.
    the->firstJump = jump.previous;
  } else {
    fxLandJump(the, &jump);
  }
  fxDeleteScript(script);
}

// Each row holds an ID, the function's `length` and its callback. The null callback in the last
// row ends the loop in fxBuildFunction, so new rows go above it.
const sxBuilder gx_Function_prototype_builders[] = {
    {kIDApply, 2, fx_Function_prototype_apply},
    {kIDBind, 1, fx_Function_prototype_bind},
    {kIDCall, 1, fx_Function_prototype_call},
    {SX_ID_TO_STRING, 0, fx_Function_prototype_toString},
    {0, 0, nullptr},
};

// Adds to the function prototype that already exists in its cell. `last` is passed from one call
// to the next, so the properties keep the order in which they are added here.
void fxBuildFunction(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_FUNCTION_PROTOTYPE_CELL));
  sxSlot* prototype = the->stack->value.reference;
  sxSlot* last = fxLastProperty(the, prototype);
  for (const sxBuilder* row = gx_Function_prototype_builders; row->callback; row++) {
    last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
    // The flag goes on the function object of `call` and not on the property cell, so it goes with
    // the function wherever a script stores it.
    if (row->ID == kIDCall) last->value.reference->flag |= SX_CALL_SHORTCUT_FLAG;
  }
  last = fxNextHostFunctionProperty(the, last, fx_Function_prototype_hasInstance, 1, SX_ID_SYMBOL_HAS_INSTANCE,
                                    SX_BUILT_IN_DATA_FLAGS);
  last = fxNextHostAccessorProperty(the, last, fx_Function_prototype_arguments, fx_Function_prototype_arguments,
                                    kIDArguments, SX_DONT_ENUM_FLAG);
  last = fxNextHostAccessorProperty(the, last, fx_Function_prototype_caller, fx_Function_prototype_caller, kIDCaller,
                                    SX_DONT_ENUM_FLAG);
  fxNextStringXProperty(the, last, u"", SX_ID_NAME, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  // Needs the prototype still on top of the stack, so the pop comes after it.
  fxNewHostConstructorGlobal(the, fx_Function, 1, kIDFunction, SX_DONT_ENUM_FLAG);
  fxPop(the);
}
