// The Reflect object: each function performs one object operation of the
// run time (proxy-aware) on its target and answers its result.
#include "Objects.h"

namespace {

// The tables below carry no name text, so these numbers alone decide under which property name a
// function is published. The get and set functions use the shared SX_ID_GET and SX_ID_SET instead.
enum : uint16_t {
  kIDReflect = 167,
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
  kIDPreventExtensions = 904,
  kIDSetPrototypeOf = 1050,
};

sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }
// Counts the arguments passed, so an explicit undefined is present: Reflect.get(o, k, undefined)
// runs with undefined as its receiver, while Reflect.get(o, k) falls back to o.
bool HasArg(sxMachine* the, int32_t i) { return fxArgCount(the) > i; }
bool IsObject(const sxSlot* slot) { return slot->kind == SX_REFERENCE_KIND; }

[[noreturn]] void Fail(sxMachine* the, const char* message) {
  fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "%s", message);
}

// Answers the instance behind argument 0, not the argument's slot. It throws before the caller has
// pushed anything, so callers use the result unchecked.
sxSlot* Target(sxMachine* the) {
  if (!HasArg(the, 0) || !IsObject(fxArg(the, 0))) Fail(the, "target is not an object");
  return fxArg(the, 0)->value.reference;
}

// The key of argument 1, as an ID and index in a new stack cell.
sxSlot* PushKey(sxMachine* the, sxSlot* target) {
  if (!HasArg(the, 1)) Fail(the, "no key");
  // The argument is copied first because fxAt works on the top cell, which the caller then owns
  // and must pop.
  fxPushSlot(the, fxArg(the, 1));
  return fxAt(the, target, the->stack);
}

// A proxy passes by its kind alone, whatever it wraps; a plain object or a primitive does not.
bool IsCallable(sxSlot* slot) {
  sxSlot* instance = IsObject(slot) ? slot->value.reference : nullptr;
  return instance && (fxIsFunction(instance) || fxIsKind(instance, SX_PROXY_KIND));
}

void SetBoolean(sxMachine* the, int value) { fxBoolean(the, Result(the), value ? 1 : 0); }

}  // namespace

// Testing for argument 2 also proves that argument 1, the this value, is there to be read.
void fx_Reflect_apply(sxMachine* the) {
  if (!HasArg(the, 0) || !IsCallable(fxArg(the, 0))) Fail(the, "target is not a function");
  if (!HasArg(the, 2) || !IsObject(fxArg(the, 2))) Fail(the, "argumentsList is not an object");
  fxCallInstance(the, fxArg(the, 0)->value.reference, fxArg(the, 1), fxArg(the, 2));
}

void fx_Reflect_construct(sxMachine* the) {
  if (!HasArg(the, 0) || !IsCallable(fxArg(the, 0))) Fail(the, "target is not a function");
  if (!HasArg(the, 1) || !IsObject(fxArg(the, 1))) Fail(the, "argumentsList is not an object");
  // Without a third argument the target is its own newTarget. An explicit undefined counts as
  // given and fails the callable test.
  sxSlot* newTarget = fxArg(the, 0);
  if (HasArg(the, 2)) {
    newTarget = fxArg(the, 2);
    if (!IsCallable(newTarget)) Fail(the, "newTarget is not a function");
  }
  fxConstructInstance(the, fxArg(the, 0)->value.reference, fxArg(the, 1), newTarget);
}

void fx_Reflect_defineProperty(sxMachine* the) {
  sxSlot* target = Target(the);
  sxSlot* key = PushKey(the, target);
  if (!HasArg(the, 2) || !IsObject(fxArg(the, 2))) Fail(the, "invalid descriptor");
  // The descriptor is converted in a stack cell of its own, so the caller's argument keeps its
  // object.
  sxSlot* descriptor = fxPush(the);
  *descriptor = *fxArg(the, 2);
  // The whole-slot copy also took over the argument's link; cleared, the cell stands alone.
  descriptor->next = nullptr;
  int mask = fxDescriptorToSlot(the, descriptor);
  SetBoolean(the, fxDefineInstanceProperty(the, target, key->value.at.ID, key->value.at.index, descriptor, mask));
  // The stack grows downward, so adding 2 drops the descriptor and the key.
  the->stack += 2;
}

void fx_Reflect_deleteProperty(sxMachine* the) {
  sxSlot* target = Target(the);
  sxSlot* key = PushKey(the, target);
  SetBoolean(the, fxDeleteInstanceProperty(the, target, key->value.at.ID, key->value.at.index));
  fxPop(the);
}

void fx_Reflect_enumerate(sxMachine* the) { fxEnumerateInstance(the, Target(the)); }

void fx_Reflect_get(sxMachine* the) {
  sxSlot* target = Target(the);
  sxSlot* key = PushKey(the, target);
  sxSlot* receiver = HasArg(the, 2) ? fxArg(the, 2) : fxArg(the, 0);
  sxSlot* value = fxPush(the);
  // The result is written when the property is found and is otherwise left as the frame had it.
  // Kind and value are copied one by one so that the result cell keeps its own link and flags.
  if (fxGetInstanceProperty(the, target, key->value.at.ID, key->value.at.index, receiver, value)) {
    Result(the)->kind = value->kind;
    Result(the)->value = value->value;
  }
  the->stack += 2;
}

void fx_Reflect_getOwnPropertyDescriptor(sxMachine* the) {
  sxSlot* target = Target(the);
  sxSlot* key = PushKey(the, target);
  sxSlot* descriptor = fxPush(the);
  if (fxGetInstanceOwnProperty(the, target, key->value.at.ID, key->value.at.index, descriptor)) {
    // This leaves the descriptor object in a further cell on top. The branch pops that one itself,
    // so both paths reach the last line with two cells to drop: key and slot.
    fxDescribeProperty(the, descriptor, SX_DEFINE_ATTRIBUTES);
    Result(the)->kind = the->stack->kind;
    Result(the)->value = the->stack->value;
    fxPop(the);
  }
  the->stack += 2;
}

void fx_Reflect_getPrototypeOf(sxMachine* the) { fxGetInstancePrototype(the, Target(the), Result(the)); }

void fx_Reflect_has(sxMachine* the) {
  sxSlot* target = Target(the);
  sxSlot* key = PushKey(the, target);
  SetBoolean(the, fxHasInstanceProperty(the, target, key->value.at.ID, key->value.at.index));
  fxPop(the);
}

void fx_Reflect_isExtensible(sxMachine* the) { SetBoolean(the, fxIsInstanceExtensible(the, Target(the))); }

void fx_Reflect_ownKeys(sxMachine* the) {
  fxWalkProperties(the, Target(the), fxWalkPropertyName, SX_WALK_STRINGS | SX_WALK_SYMBOLS);
}

void fx_Reflect_preventExtensions(sxMachine* the) { SetBoolean(the, fxPreventInstanceExtensions(the, Target(the))); }

void fx_Reflect_set(sxMachine* the) {
  sxSlot* target = Target(the);
  sxSlot* key = PushKey(the, target);
  // A value must be passed, if only undefined: Reflect.set(o, "k") throws, Reflect.set(o, "k",
  // undefined) does not.
  if (!HasArg(the, 2)) Fail(the, "no value");
  sxSlot* receiver = HasArg(the, 3) ? fxArg(the, 3) : fxArg(the, 0);
  SetBoolean(the, fxSetInstanceProperty(the, target, key->value.at.ID, key->value.at.index, fxArg(the, 2), receiver));
  fxPop(the);
}

void fx_Reflect_setPrototypeOf(sxMachine* the) {
  sxSlot* target = Target(the);
  if (!HasArg(the, 1)) Fail(the, "invalid prototype");
  sxSlot* prototype = fxArg(the, 1);
  // Null is the one primitive accepted, as it ends a prototype chain; undefined throws.
  if (prototype->kind != SX_NULL_KIND && !IsObject(prototype)) Fail(the, "invalid prototype");
  SetBoolean(the, fxSetInstancePrototype(the, target, prototype));
}

// The middle number is the function's length, which leaves out optional arguments: get has 2
// though it also reads a receiver. The row with a null callback ends the table.
const sxBuilder gx_Reflect_builders[] = {
    {kIDApply, 3, fx_Reflect_apply},
    {kIDConstruct, 2, fx_Reflect_construct},
    {kIDDefineProperty, 3, fx_Reflect_defineProperty},
    {kIDDeleteProperty, 2, fx_Reflect_deleteProperty},
    {kIDEnumerate, 1, fx_Reflect_enumerate},
    {SX_ID_GET, 2, fx_Reflect_get},
    {kIDGetOwnPropertyDescriptor, 2, fx_Reflect_getOwnPropertyDescriptor},
    {kIDGetPrototypeOf, 1, fx_Reflect_getPrototypeOf},
    {kIDHas, 2, fx_Reflect_has},
    {kIDIsExtensible, 1, fx_Reflect_isExtensible},
    {kIDOwnKeys, 1, fx_Reflect_ownKeys},
    {kIDPreventExtensions, 1, fx_Reflect_preventExtensions},
    {SX_ID_SET, 3, fx_Reflect_set},
    {kIDSetPrototypeOf, 2, fx_Reflect_setPrototypeOf},
    {0, 0, nullptr},
};

void fxBuildReflect(sxMachine* the) {
  // The pushed prototype's cell is taken over by the new object, which stays reachable there while
  // its properties are allocated. That is why a single pop at the end balances the stack.
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* reflect = fxNewObjectInstance(the);
  sxSlot* last = fxAppendBuilders(the, reflect, gx_Reflect_builders, SX_DONT_ENUM_FLAG);
  fxNextStringXProperty(the, last, u"Reflect", SX_ID_SYMBOL_TO_STRING_TAG, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  // The object is stored just when the global property could be had; otherwise nothing is
  // published.
  if (sxSlot* global = fxSetGlobalProperty(the, the->global, kIDReflect)) {
    fxReference(the, global, reflect);
    global->flag = SX_DONT_ENUM_FLAG;
  }
  fxPop(the);
}
