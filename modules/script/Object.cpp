// The Object constructor, the methods of Object.prototype (each also a
// global variable of the same name) with its __proto__ accessor, and the
// static functions of Object built on the run time's walks of own keys.
#include "Objects.h"

namespace {

// These IDs serve as property keys in the two builder tables, except kIDObject, kIDProto and
// kIDNext, which the code passes directly.
enum : uint16_t {
  kIDObject = 150,
  kIDProto = 226,
  kIDAssign = 271,
  kIDCreate = 409,
  kIDDefineProperties = 462,
  kIDDefineProperty = 463,
  kIDEntries = 507,
  kIDFreeze = 555,
  kIDFromEntries = 561,
  kIDGetOwnPropertyDescriptor = 601,
  kIDGetOwnPropertyNames = 602,
  kIDGetOwnPropertySymbols = 603,
  kIDGetPrototypeOf = 606,
  kIDHasOwnProperty = 648,
  kIDIs = 699,
  kIDIsExtensible = 707,
  kIDIsFrozen = 709,
  kIDIsPrototypeOf = 713,
  kIDIsSealed = 715,
  kIDKeys = 733,
  kIDNext = 805,
  kIDPreventExtensions = 904,
  kIDPropertyIsEnumerable = 909,
  kIDPropertyIsScriptable = 910,
  kIDSeal = 1012,
  kIDSetPrototypeOf = 1050,
  kIDToLocaleString = 1170,
  kIDValues = 1218,
};

// Walk masks of the statics.
enum : uint8_t {
  // The value is 0x1F: enumerable string and symbol keys, described and with their values read.
  // The same mask serves Object.assign and the reading of descriptor maps in DefineFrom.
  kWalkAssign = SX_WALK_ENUMERABLE | SX_WALK_STRINGS | SX_WALK_SYMBOLS | SX_WALK_DESCRIBE | SX_WALK_VALUES,
  // Without SX_WALK_ENUMERABLE the walk also visits hidden properties, which freezing, sealing and
  // their tests must not miss.
  kWalkAll = SX_WALK_STRINGS | SX_WALK_SYMBOLS | SX_WALK_DESCRIBE,
  kWalkEnumerableValues = SX_WALK_ENUMERABLE | SX_WALK_STRINGS | SX_WALK_VALUES,
  kWalkKeys = SX_WALK_ENUMERABLE | SX_WALK_STRINGS,
};

// This is the largest int32_t, so the counter in fx_Object_fromEntries ends its loop before it
// could overflow.
enum : int32_t { kMaxEntries = 2147483647 };

sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }
sxSlot* This(sxMachine* the) { return the->frame + SX_FRAME_THIS; }
bool HasArg(sxMachine* the, int32_t i) { return fxArgCount(the) > i; }
// A missing argument reads as the shared undefined cell, so callers of this helper need no null
// check. Functions that must tell a missing argument from an explicit undefined ask HasArg
// instead.
sxSlot* ArgOr(sxMachine* the, int32_t i) { return HasArg(the, i) ? fxArg(the, i) : fxCell(the, SX_UNDEFINED_CELL); }
bool IsObject(const sxSlot* slot) { return slot->kind == SX_REFERENCE_KIND; }

// Only kind and value are copied; the result cell keeps its own flag and next link.
void SetResult(sxMachine* the, const sxSlot* value) {
  Result(the)->kind = value->kind;
  Result(the)->value = value->value;
}

// ToObject of a copy of value, left on the stack top; answers the instance.
sxSlot* PushObject(sxMachine* the, const sxSlot* value) {
  // Converting a copy leaves the caller's cell as it was. fx_Object_prototype_toLocaleString
  // depends on this when it passes the unconverted this as receiver after the call.
  fxPushSlot(the, value);
  fxToInstance(the, the->stack);
  return the->stack->value.reference;
}

// A copy of key, turned into an ID and index for instance.
sxSlot* PushKey(sxMachine* the, sxSlot* instance, const sxSlot* key) {
  // The conversion works on the pushed copy, so the argument in the frame keeps its original
  // value. The caller has one cell to pop.
  fxPushSlot(the, key);
  return fxAt(the, instance, the->stack);
}

// The property's value read with [[Get]] (getters run) into a new stack
// cell; answers whether the property exists.
bool PushGet(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* receiver) {
  // The cell is pushed whether or not the property is found, so callers pop one cell in both
  // cases. Calls here name a property as (ID, -1) and an element as (0, index).
  sxSlot* value = fxPush(the);
  return fxGetInstanceProperty(the, instance, ID, index, receiver, value) != 0;
}

// Because this does not return, checks in the callers need no else branch and leave their pushed
// cells unpopped when they fail.
[[noreturn]] void Fail(sxMachine* the, const char* message) {
  fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "%s", message);
}

// The pushed prototype is replaced by the new object, so the net effect is one cell on the stack,
// which also keeps the object reachable until the caller pops it.
sxSlot* NewPlainObject(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  return fxNewObjectInstance(the);
}

// ---- steps of the key walks ------------------------------------------------------

// Stores the walked value into the target object as an assignment does.
void AssignPropertyStep(sxMachine* the, void* context, uint16_t ID, int32_t index, sxSlot* property) {
  // The context is the target's instance, which fx_Object_assign keeps on the stack for the whole
  // walk.
  sxSlot* target = (sxSlot*)context;
  sxSlot* value = fxPush(the);
  value->kind = property->kind;
  value->value = property->value;
  // The answer has four cases: null means the target refuses a new property, an accessor cell
  // means its setter must be called, the machine's scratch cell of kind none means there is
  // nothing to store through, and any other cell receives the value.
  sxSlot* cell = fxSetProperty(the, target, ID, index, value, 0);
  if (!cell) fxThrowID(the, SX_ERROR_TYPE, "[SetProperty] %s: not extensible", ID);
  if (cell->kind == SX_ACCESSOR_KIND) {
    sxSlot* setter = cell->value.accessor.setter;
    if (!fxIsFunction(setter)) fxThrowID(the, SX_ERROR_TYPE, "[SetProperty] %s: not writable", ID);
    // A temporary this cell is enough, since fxCallSlots copies it to the stack before running the
    // setter.
    sxSlot self;
    self.kind = SX_REFERENCE_KIND;
    self.value.reference = target;
    fxCallSlots(the, setter, &self, 1, value);
    // Drops the setter's return value, which an assignment ignores; the value cell pushed at the
    // start is popped at the end.
    fxPop(the);
  } else if (cell->kind != SX_NONE_KIND || cell != &the->scratch) {
    // A cell of kind none that is not the scratch cell does reach this branch and is filled like
    // an existing property.
    if (cell->flag & SX_DONT_SET_FLAG) fxThrowID(the, SX_ERROR_TYPE, "[SetProperty] %s: not writable", ID);
    // The barrier is called while the cell still holds its old contents; after the two writes it
    // would see only the new ones.
    fxMarkBarrier(the, cell);
    cell->kind = value->kind;
    cell->value = value->value;
  }
  fxPop(the);
}

// Defines the walked value, a descriptor object, on the object.
void DefinePropertyStep(sxMachine* the, void* context, uint16_t ID, int32_t index, sxSlot* property) {
  sxSlot* descriptor = fxPush(the);
  descriptor->kind = property->kind;
  descriptor->value = property->value;
  // The cell is turned in place from a reference to the descriptor object into the property to
  // define, and the mask tells which attributes and accessors the object specified. Both must go
  // to the definition together.
  int mask = fxDescriptorToSlot(the, descriptor);
  if (!fxDefineInstanceProperty(the, (sxSlot*)context, ID, index, descriptor, mask))
    Fail(the, "property is not configurable");
  fxPop(the);
}

// The context shared by the lock and test steps. It lives on the native stack of Lock or IsLocked
// and is valid only during their walk; LockPropertyStep leaves result alone, and
// IsLockedPropertyStep can only turn it from true to false.
struct LOCK {
  sxSlot* instance;
  bool freeze;   // also read-only
  bool result;   // for the tests: still frozen or sealed
};

// The walked property as the object holds it: a proxy's walk already hands
// its own descriptor; an ordinary walk hands a copy.
void OwnDescriptor(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* property, sxSlot* out) {
  // For a proxy the first test short-circuits, so the descriptor the walk obtained is used without
  // asking the proxy again. For an ordinary object the walked copy is only the fallback when the
  // lookup finds nothing.
  if (fxIsKind(instance, SX_PROXY_KIND) || !fxGetObjectOwnProperty(the, instance, ID, index, out)) {
    out->kind = property->kind;
    out->value = property->value;
    out->flag = property->flag;
  }
}

// Makes the property not deletable, and read-only unless an accessor.
void LockPropertyStep(sxMachine* the, void* context, uint16_t ID, int32_t index, sxSlot* property) {
  LOCK* lock = (LOCK*)context;
  sxSlot* descriptor = fxPush(the);
  OwnDescriptor(the, lock->instance, ID, index, property, descriptor);
  // Sealing changes just the configurable attribute. Freezing a data property widens the mask from
  // 0x02 to 0x0A and sets both flags, while an accessor keeps mask 0x02 because it has no writable
  // attribute.
  int mask = SX_DEFINE_CONFIGURABLE;
  uint8_t flag = SX_DONT_DELETE_FLAG;
  if (lock->freeze && descriptor->kind != SX_ACCESSOR_KIND) {
    mask |= SX_DEFINE_WRITABLE;
    flag |= SX_DONT_SET_FLAG;
  }
  // The kind is overwritten only after the accessor test above has used it. The definition then
  // carries attributes without a value, so the property's own value or accessor is not replaced.
  descriptor->kind = SX_NONE_KIND;
  descriptor->flag = flag;
  if (!fxDefineInstanceProperty(the, lock->instance, ID, index, descriptor, mask))
    Fail(the, "property is not configurable");
  fxPop(the);
}

// Clears result when a property can still be deleted or, for the frozen test, when a data property
// can still be written. An accessor counts as frozen once it is not deletable. The step cannot
// stop the walk, so later properties are still visited after a failure.
void IsLockedPropertyStep(sxMachine* the, void* context, uint16_t ID, int32_t index, sxSlot* property) {
  LOCK* lock = (LOCK*)context;
  sxSlot* descriptor = fxPush(the);
  OwnDescriptor(the, lock->instance, ID, index, property, descriptor);
  if (!(descriptor->flag & SX_DONT_DELETE_FLAG)) lock->result = false;
  if (lock->freeze && descriptor->kind != SX_ACCESSOR_KIND && !(descriptor->flag & SX_DONT_SET_FLAG))
    lock->result = false;
  fxPop(the);
}

// Keys, values or entries of the argument's own properties.
void WalkArgument(sxMachine* the, sxStep step, uint8_t flags) {
  // A missing argument is refused here, while a primitive is converted, so Object.keys("ab") walks
  // the String object's indexes 0 and 1.
  if (!HasArg(the, 0)) Fail(the, "invalid object");
  sxSlot* instance = PushObject(the, fxArg(the, 0));
  // Nothing in this function writes the frame's result, which is left to the walk; the pop removes
  // only the converted argument.
  fxWalkProperties(the, instance, step, flags);
  fxPop(the);
}

// Shared by freeze and seal. The argument itself is the result, and a primitive is returned
// unchanged. The instance needs no stack cell of its own because the argument cell in the frame
// refers to it.
void Lock(sxMachine* the, bool freeze) {
  if (!HasArg(the, 0)) return;
  sxSlot* argument = fxArg(the, 0);
  SetResult(the, argument);
  if (!IsObject(argument)) return;
  sxSlot* instance = argument->value.reference;
  // Extensions are prevented before the walk, so script run by a proxy during the walk cannot add
  // an ordinary property that would escape locking.
  if (!fxPreventInstanceExtensions(the, instance)) Fail(the, "cannot prevent extensions");
  LOCK lock = {instance, freeze, true};
  fxEachInstanceProperty(the, instance, kWalkAll, LockPropertyStep, &lock, instance);
}

// A primitive or missing argument counts as locked, so Object.isFrozen(5) is true. An extensible
// object is neither frozen nor sealed, so its properties are not walked at all.
void IsLocked(sxMachine* the, bool freeze) {
  sxSlot* argument = ArgOr(the, 0);
  bool result = true;
  if (IsObject(argument)) {
    sxSlot* instance = argument->value.reference;
    if (fxIsInstanceExtensible(the, instance)) {
      result = false;
    } else {
      LOCK lock = {instance, freeze, true};
      fxEachInstanceProperty(the, instance, kWalkAll, IsLockedPropertyStep, &lock, instance);
      result = lock.result;
    }
  }
  fxBoolean(the, Result(the), result);
}

// Turns the properties of props into definitions on the instance.
void DefineFrom(sxMachine* the, sxSlot* instance, const sxSlot* props) {
  sxSlot* source = PushObject(the, props);
  fxEachInstanceProperty(the, source, kWalkAssign, DefinePropertyStep, instance, source);
  fxPop(the);
}

}  // namespace

// Builds a call by hand: arguments in order, their count, this, the function, then two working
// cells, after which the byte code runner takes over. The order is the layout the runner reads.
// With a count of 0 the arguments pointer is never used and may be null.
void fxCallSlots(sxMachine* the, sxSlot* function, const sxSlot* thisSlot, int32_t count, const sxSlot* arguments) {
  // The pushes take count + 5 cells, and one more is asked for: a call with 2 arguments pushes 7
  // and reserves 8.
  fxCheckStackRoom(the, count + 6);
  for (int32_t i = 0; i < count; i++) fxPushSlot(the, arguments + i);
  fxInteger(the, fxPush(the), count);
  fxPushSlot(the, thisSlot);
  fxReference(the, fxPush(the), function);
  fxPush(the);
  fxPush(the);
  fxRunCode(the);
}

// ---- the constructor and Object.prototype ----------------------------------------

void fx_Object(sxMachine* the) {
  // Undefined, null and a missing argument all take the path below the if, which yields an empty
  // object.
  sxSlot* value = ArgOr(the, 0);
  sxSlot* target = the->frame + SX_FRAME_TARGET;
  if (value->kind != SX_UNDEFINED_KIND && value->kind != SX_NULL_KIND) {
    // A subclass's construction keeps the object new made.
    if (target->kind != SX_UNDEFINED_KIND && fxGetInstance(the, target) != fxGetInstance(the, the->frame + SX_FRAME_FUNCTION))
      return;
    // Reached by a plain call or by new on Object itself. The conversion happens in the result
    // cell, so Object(5) answers a Number object.
    SetResult(the, value);
    fxToInstance(the, Result(the));
    return;
  }
  // Under new the object already made stays as the result; only a plain call has to create one.
  if (target->kind != SX_UNDEFINED_KIND) return;
  NewPlainObject(the);
  SetResult(the, the->stack);
  fxPop(the);
}

void fx_Object_prototype_hasOwnProperty(sxMachine* the) {
  if (!HasArg(the, 0)) Fail(the, "invalid key");
  // The key is made primitive before this is converted, as the language orders it.
  sxSlot* key = fxPush(the);
  *key = *fxArg(the, 0);
  // The whole argument cell was copied, link included; clearing the link detaches the stack cell
  // from whatever the argument's cell was linked to.
  key->next = nullptr;
  if (IsObject(key)) fxToPrimitive(the, key, SX_HINT_STRING);
  sxSlot* instance = PushObject(the, This(the));
  fxAt(the, instance, key);
  sxSlot* descriptor = fxPush(the);
  int found = fxGetInstanceOwnProperty(the, instance, key->value.at.ID, key->value.at.index, descriptor);
  fxBoolean(the, Result(the), found ? 1 : 0);
  // Drops the key, the converted this and the descriptor. The stack grows downward, so adding to
  // the pointer pops.
  the->stack += 3;
}

// Walks up the argument's prototype chain comparing each prototype with this. The argument itself
// is never compared at the start, so for an ordinary object o, o.isPrototypeOf(o) is false.
void fx_Object_prototype_isPrototypeOf(sxMachine* the) {
  sxSlot* instance = PushObject(the, This(the));
  fxBoolean(the, Result(the), 0);
  if (HasArg(the, 0) && IsObject(fxArg(the, 0))) {
    sxSlot* current = fxPush(the);
    *current = *fxArg(the, 0);
    current->next = nullptr;
    for (;;) {
      // The object is read out first because the same cell then receives its prototype. Keeping
      // the current link in a stack cell also keeps it reachable when a proxy runs script to
      // answer.
      sxSlot* object = current->value.reference;
      if (!fxGetInstancePrototype(the, object, current)) break;
      if (current->value.reference == instance) {
        fxBoolean(the, Result(the), 1);
        break;
      }
    }
    fxPop(the);
  }
  fxPop(the);
}

void fx_Object_prototype_propertyIsEnumerable(sxMachine* the) {
  if (!HasArg(the, 0)) Fail(the, "invalid key");
  sxSlot* key = fxPush(the);
  *key = *fxArg(the, 0);
  key->next = nullptr;
  if (IsObject(key)) fxToPrimitive(the, key, SX_HINT_STRING);
  sxSlot* instance = PushObject(the, This(the));
  fxAt(the, instance, key);
  sxSlot* descriptor = fxPush(the);
  int found = fxGetInstanceOwnProperty(the, instance, key->value.at.ID, key->value.at.index, descriptor);
  // The flag is looked at only when the property was found; a missing or inherited property gives
  // false.
  fxBoolean(the, Result(the), found && !(descriptor->flag & SX_DONT_ENUM_FLAG));
  the->stack += 3;
}

// Answers true whatever the argument or this.
void fx_Object_prototype_propertyIsScriptable(sxMachine* the) { fxBoolean(the, Result(the), 1); }

void fx_Object_prototype_toLocaleString(sxMachine* the) {
  sxSlot* instance = PushObject(the, This(the));
  // The lookup runs on the converted object, but a getter and the call below receive the original
  // this, so a primitive stays primitive. If toString is missing or undefined, the result cell is
  // left untouched.
  if (PushGet(the, instance, SX_ID_TO_STRING, -1, This(the)) && the->stack->kind != SX_UNDEFINED_KIND) {
    sxSlot* function = fxGetInstance(the, the->stack);
    if (!function || !fxIsFunction(function)) Fail(the, "toString is not a function");
    fxCallSlots(the, function, This(the), 0, nullptr);
    SetResult(the, the->stack);
    fxPop(the);
  }
  // Drops the converted this and the toString cell; the call's own result has already been popped.
  the->stack += 2;
}

void fx_Object_prototype_toString(sxMachine* the) {
  sxSlot* result = Result(the);
  fxSlotToTag(the, This(the), result);
  // An empty tag becomes Object, so a plain object answers [object Object]. The result cell points
  // straight at the literal, whose 6 units must match the length given.
  if (!result->value.string.length) {
    result->kind = SX_STRING_X_KIND;
    result->value.string.data = const_cast<sxUnit*>(u"Object");
    result->value.string.length = 6;
  }
  fxAdornStringC(the, u"[object ", result, u"]");
}

void fx_Object_prototype_valueOf(sxMachine* the) {
  PushObject(the, This(the));
  SetResult(the, the->stack);
  fxPop(the);
}

void fx_Object_prototype___proto__get(sxMachine* the) {
  sxSlot* instance = PushObject(the, This(the));
  fxGetInstancePrototype(the, instance, Result(the));
  fxPop(the);
}

// An undefined or null this and an invalid prototype throw before this is examined further. A
// primitive this with a valid value then returns quietly, since it has no prototype of its own to
// change.
void fx_Object_prototype___proto__set(sxMachine* the) {
  sxSlot* self = This(the);
  if (self->kind == SX_UNDEFINED_KIND || self->kind == SX_NULL_KIND) Fail(the, "invalid this");
  if (!HasArg(the, 0)) Fail(the, "invalid prototype");
  sxSlot* value = fxArg(the, 0);
  if (value->kind != SX_NULL_KIND && !IsObject(value)) Fail(the, "invalid prototype");
  if (!IsObject(self)) return;
  if (!fxSetInstancePrototype(the, self->value.reference, value)) Fail(the, "invalid prototype");
}

// ---- the statics -------------------------------------------------------------------

void fx_Object_assign(sxMachine* the) {
  if (!HasArg(the, 0)) Fail(the, "invalid target");
  sxSlot* target = PushObject(the, fxArg(the, 0));
  // Sources are applied from left to right, so for {a: 1} then {a: 2} the target ends with a equal
  // to 2. Undefined and null sources are skipped.
  for (int32_t i = 1; i < fxArgCount(the); i++) {
    sxSlot* argument = fxArg(the, i);
    if (argument->kind == SX_UNDEFINED_KIND || argument->kind == SX_NULL_KIND) continue;
    sxSlot* source = PushObject(the, argument);
    fxEachInstanceProperty(the, source, kWalkAssign, AssignPropertyStep, target, source);
    fxPop(the);
  }
  // Each source was popped after its walk, so the stack top is again the converted target; for a
  // primitive target the result is therefore its wrapper object.
  SetResult(the, the->stack);
  fxPop(the);
}

void fx_Object_create(sxMachine* the) {
  if (!HasArg(the, 0)) Fail(the, "invalid prototype");
  sxSlot* prototype = fxArg(the, 0);
  if (prototype->kind != SX_NULL_KIND && !IsObject(prototype)) Fail(the, "invalid prototype");
  fxPushSlot(the, prototype);
  sxSlot* instance = fxNewObjectInstance(the);
  // The new object remains on the stack while descriptors are read, since their getters can run
  // script and allocate.
  if (HasArg(the, 1) && fxArg(the, 1)->kind != SX_UNDEFINED_KIND) DefineFrom(the, instance, fxArg(the, 1));
  SetResult(the, the->stack);
  fxPop(the);
}

void fx_Object_defineProperties(sxMachine* the) {
  if (!HasArg(the, 0) || !IsObject(fxArg(the, 0))) Fail(the, "invalid object");
  if (!HasArg(the, 1) || fxArg(the, 1)->kind == SX_UNDEFINED_KIND) Fail(the, "invalid properties");
  DefineFrom(the, fxArg(the, 0)->value.reference, fxArg(the, 1));
  SetResult(the, fxArg(the, 0));
}

void fx_Object_defineProperty(sxMachine* the) {
  if (!HasArg(the, 0) || !IsObject(fxArg(the, 0))) Fail(the, "invalid object");
  if (!HasArg(the, 1)) Fail(the, "invalid key");
  sxSlot* instance = fxArg(the, 0)->value.reference;
  // The key is converted before the third argument is checked, so an error from the key's own
  // conversion comes before "invalid descriptor".
  sxSlot* key = PushKey(the, instance, fxArg(the, 1));
  if (!HasArg(the, 2) || !IsObject(fxArg(the, 2))) Fail(the, "invalid descriptor");
  sxSlot* descriptor = fxPush(the);
  *descriptor = *fxArg(the, 2);
  descriptor->next = nullptr;
  // Works on the copied cell, because the conversion overwrites it; argument 2 in the frame still
  // refers to the script's descriptor object.
  int mask = fxDescriptorToSlot(the, descriptor);
  if (!fxDefineInstanceProperty(the, instance, key->value.at.ID, key->value.at.index, descriptor, mask))
    Fail(the, "invalid descriptor");
  SetResult(the, fxArg(the, 0));
  the->stack += 2;
}

void fx_Object_entries(sxMachine* the) { WalkArgument(the, fxWalkPropertyFull, kWalkEnumerableValues); }

void fx_Object_freeze(sxMachine* the) { Lock(the, true); }

void fx_Object_fromEntries(sxMachine* the) {
  sxSlot* result = NewPlainObject(the);
  // The result is set before iteration starts, so the early returns below answer an empty object.
  SetResult(the, the->stack);
  // Marks the cell of the result object. Resetting the stack to it drops everything pushed later,
  // however far the iteration got, and keeps that object's cell.
  sxSlot* base = the->stack;
  sxSlot* iterable = ArgOr(the, 0);
  if (!IsObject(iterable)) return;
  if (!PushGet(the, iterable->value.reference, SX_ID_SYMBOL_ITERATOR, -1, iterable) || !IsObject(the->stack)) {
    the->stack = base;
    return;
  }
  fxCallSlots(the, the->stack->value.reference, iterable, 0, nullptr);
  sxSlot* iterator = the->stack;  // rooted here from now on
  if (!IsObject(iterator)) {
    the->stack = base;
    return;
  }
  if (!PushGet(the, iterator->value.reference, kIDNext, -1, iterator)) {
    the->stack = base;
    return;
  }
  sxSlot* next = the->stack;
  sxJump jump;
  // From here a failure lands in the else branch, so the iterator can be closed. The iterator
  // pointer is assigned before _setjmp and not changed afterwards, which keeps its value defined
  // after the jump.
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    for (int32_t count = 0; count < kMaxEntries; count++) {
      // The next function was read once before the loop and is reused, so replacing the iterator's
      // next during iteration has no effect.
      sxSlot* function = fxGetInstance(the, next);
      if (!function || !fxIsFunction(function)) Fail(the, "next is not a function");
      fxCallSlots(the, function, iterator, 0, nullptr);
      sxSlot* step = the->stack;
      if (!IsObject(step)) break;
      // A missing done property counts as false. Leaving here keeps the step and done cells on the
      // stack; the reset to base removes them.
      if (PushGet(the, step->value.reference, SX_ID_DONE, -1, step) && fxToBoolean(the, the->stack)) break;
      fxPop(the);
      PushGet(the, step->value.reference, SX_ID_VALUE, -1, step);
      sxSlot* entry = the->stack;
      // An entry that is not an object, or that lacks element 0 or 1, is skipped.
      if (IsObject(entry)) {
        sxSlot* pair = entry->value.reference;
        bool hasKey = PushGet(the, pair, 0, 0, entry);
        bool hasValue = PushGet(the, pair, 0, 1, entry);
        if (hasKey && hasValue) {
          // The value was pushed last, so the key lies one cell above the stack top. Its
          // conversion comes after both elements are read, which fixes the order in which script
          // can observe the steps.
          sxSlot* key = fxAt(the, result, the->stack + 1);
          sxSlot* value = the->stack;
          // With no flags and all three attributes in the mask, the property is writable,
          // enumerable and configurable. A repeated key is redefined, so [["a", 1], ["a", 2]]
          // gives a equal to 2.
          value->flag = 0;
          fxDefineObjectProperty(the, result, key->value.at.ID, key->value.at.index, value, SX_DEFINE_ATTRIBUTES);
        }
        // Drops the key and value cells; the next adjustment drops the step and its entry, so each
        // full pass leaves the stack as it found it.
        the->stack += 2;
      }
      the->stack += 2;
    }
    // Unlinks the record on the normal way out; otherwise firstJump would point into this
    // function's native frame after it returned.
    the->firstJump = jump.previous;
  } else {
    fxLandJump(the, &jump);
    // The thrown value survives the closing, whose own failure is dropped.
    sxSlot* thrown = fxPush(the);
    *thrown = *fxCell(the, SX_EXCEPTION_CELL);
    thrown->next = nullptr;
    sxJump closing;
    // Closing calls into the iterator, which can throw too. This second record catches that, so
    // the first error is the one restored and passed on.
    fxPushJump(the, &closing);
    if (_setjmp(closing.buffer) == 0) {
      fxCloseIterator(the, iterator);
      the->firstJump = closing.previous;
    } else {
      fxLandJump(the, &closing);
    }
    *fxCell(the, SX_EXCEPTION_CELL) = *thrown;
    fxCell(the, SX_EXCEPTION_CELL)->next = nullptr;
    fxJump(the);
  }
  the->stack = base;
}

void fx_Object_getOwnPropertyDescriptor(sxMachine* the) {
  if (!HasArg(the, 0)) Fail(the, "invalid object");
  sxSlot* instance = PushObject(the, fxArg(the, 0));
  // A missing key argument is looked up as undefined, which converts to the name "undefined".
  sxSlot* key = PushKey(the, instance, ArgOr(the, 1));
  sxSlot* descriptor = fxPush(the);
  // When there is no own property the result cell is left as it was; otherwise a descriptor object
  // is built on top of the three cells, moved to the result and popped.
  if (fxGetInstanceOwnProperty(the, instance, key->value.at.ID, key->value.at.index, descriptor)) {
    fxDescribeProperty(the, descriptor, SX_DEFINE_ATTRIBUTES);
    SetResult(the, the->stack);
    fxPop(the);
  }
  the->stack += 3;
}

// The mask omits SX_WALK_ENUMERABLE, so hidden names are listed too, unlike in Object.keys.
void fx_Object_getOwnPropertyNames(sxMachine* the) { WalkArgument(the, fxWalkPropertyName, SX_WALK_STRINGS); }

void fx_Object_getOwnPropertySymbols(sxMachine* the) { WalkArgument(the, fxWalkPropertyName, SX_WALK_SYMBOLS); }

void fx_Object_getPrototypeOf(sxMachine* the) {
  if (!HasArg(the, 0)) Fail(the, "invalid object");
  sxSlot* instance = PushObject(the, fxArg(the, 0));
  fxGetInstancePrototype(the, instance, Result(the));
  fxPop(the);
}

void fx_Object_is(sxMachine* the) {
  // Missing arguments compare as undefined, so Object.is() is true. Same-value comparison makes
  // NaN equal to itself and tells 0 from -0.
  fxBoolean(the, Result(the), fxIsSameValue(the, ArgOr(the, 0), ArgOr(the, 1), 0) ? 1 : 0);
}

void fx_Object_isExtensible(sxMachine* the) {
  sxSlot* argument = ArgOr(the, 0);
  // A primitive or missing argument gives false, and the && keeps its value from being read as a
  // reference.
  fxBoolean(the, Result(the), IsObject(argument) && fxIsInstanceExtensible(the, argument->value.reference));
}

void fx_Object_isFrozen(sxMachine* the) { IsLocked(the, true); }

void fx_Object_isSealed(sxMachine* the) { IsLocked(the, false); }

void fx_Object_keys(sxMachine* the) { WalkArgument(the, fxWalkPropertyName, kWalkKeys); }

void fx_Object_preventExtensions(sxMachine* the) {
  if (!HasArg(the, 0)) return;
  sxSlot* argument = fxArg(the, 0);
  // The argument is the result for primitives too, which need no further work.
  SetResult(the, argument);
  if (IsObject(argument) && !fxPreventInstanceExtensions(the, argument->value.reference))
    Fail(the, "cannot prevent extensions");
}

void fx_Object_seal(sxMachine* the) { Lock(the, false); }

void fx_Object_setPrototypeOf(sxMachine* the) {
  sxSlot* object = ArgOr(the, 0);
  if (object->kind == SX_UNDEFINED_KIND || object->kind == SX_NULL_KIND) Fail(the, "invalid object");
  if (!HasArg(the, 1)) Fail(the, "invalid prototype");
  sxSlot* prototype = fxArg(the, 1);
  if (prototype->kind != SX_NULL_KIND && !IsObject(prototype)) Fail(the, "invalid prototype");
  // For a primitive the arguments are still validated, but nothing is changed and the primitive
  // itself is returned.
  if (IsObject(object) && !fxSetInstancePrototype(the, object->value.reference, prototype))
    Fail(the, "invalid prototype");
  SetResult(the, object);
}

void fx_Object_values(sxMachine* the) { WalkArgument(the, fxWalkPropertyValue, kWalkEnumerableValues); }

// Rows become properties in table order, each with its key, its length and its native callback.
// Loops stop at the null callback, so the last row must stay last. The __proto__ accessor is not
// here because fxBuildObject adds it separately.
const sxBuilder gx_Object_prototype_builders[] = {
    {kIDHasOwnProperty, 1, fx_Object_prototype_hasOwnProperty},
    {kIDIsPrototypeOf, 1, fx_Object_prototype_isPrototypeOf},
    {kIDPropertyIsEnumerable, 1, fx_Object_prototype_propertyIsEnumerable},
    {kIDPropertyIsScriptable, 1, fx_Object_prototype_propertyIsScriptable},
    {kIDToLocaleString, 0, fx_Object_prototype_toLocaleString},
    {SX_ID_SYMBOL_TO_PRIMITIVE, 1, fx_Object_prototype_toPrimitive},
    {SX_ID_TO_STRING, 0, fx_Object_prototype_toString},
    {SX_ID_VALUE_OF, 0, fx_Object_prototype_valueOf},
    {0, 0, nullptr},
};

const sxBuilder gx_Object_builders[] = {
    {kIDAssign, 2, fx_Object_assign},
    {kIDCreate, 2, fx_Object_create},
    {kIDDefineProperties, 2, fx_Object_defineProperties},
    {kIDDefineProperty, 3, fx_Object_defineProperty},
    {kIDEntries, 1, fx_Object_entries},
    {kIDFreeze, 1, fx_Object_freeze},
    {kIDFromEntries, 1, fx_Object_fromEntries},
    {kIDGetOwnPropertyDescriptor, 2, fx_Object_getOwnPropertyDescriptor},
    {kIDGetOwnPropertyNames, 1, fx_Object_getOwnPropertyNames},
    {kIDGetOwnPropertySymbols, 1, fx_Object_getOwnPropertySymbols},
    {kIDGetPrototypeOf, 1, fx_Object_getPrototypeOf},
    {kIDIs, 2, fx_Object_is},
    {kIDIsExtensible, 1, fx_Object_isExtensible},
    {kIDIsFrozen, 1, fx_Object_isFrozen},
    {kIDIsSealed, 1, fx_Object_isSealed},
    {kIDKeys, 1, fx_Object_keys},
    {kIDPreventExtensions, 1, fx_Object_preventExtensions},
    {kIDSeal, 1, fx_Object_seal},
    {kIDSetPrototypeOf, 2, fx_Object_setPrototypeOf},
    {kIDValues, 1, fx_Object_values},
    {0, 0, nullptr},
};

// New properties are chained after the instance's last one, each append answering the cell the
// next one follows. The returned cell lets a caller go on from there.
sxSlot* fxAppendBuilders(sxMachine* the, sxSlot* instance, const sxBuilder* rows, uint8_t flag) {
  sxSlot* last = fxLastProperty(the, instance);
  for (const sxBuilder* row = rows; row->callback; row++) {
    last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), flag);
    // The second cell after the function instance holds its home object; the kind is tested so
    // that a function laid out otherwise is not overwritten.
    sxSlot* home = last->value.reference->next->next;
    if (home && home->kind == SX_HOME_KIND) home->value.home.object = instance;
  }
  return last;
}

void fxBuildObject(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  // The pointer is taken now because the constructor later replaces the prototype in this stack
  // cell.
  sxSlot* prototype = the->stack->value.reference;
  sxSlot* last = fxNextHostAccessorProperty(the, fxLastProperty(the, prototype), fx_Object_prototype___proto__get,
                                            fx_Object_prototype___proto__set, kIDProto,
                                            SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  for (const sxBuilder* row = gx_Object_prototype_builders; row->callback; row++) {
    last = fxNextHostFunctionProperty(the, last, row->callback, row->length, uint16_t(row->ID), SX_DONT_ENUM_FLAG);
    last->value.reference->next->next->value.home.object = prototype;
    // Each method is also a global variable, a cell of its own.
    if (sxSlot* global = fxSetGlobalProperty(the, the->global, uint16_t(row->ID))) {
      // The global cell shares the function object with the prototype, so both names give the
      // identical function, but assigning to the global does not change Object.prototype.
      global->flag = last->flag;
      global->kind = last->kind;
      global->value = last->value;
    }
  }
  // Takes the prototype from the stack top and leaves the constructor there, so the single pop at
  // the end balances the push at the start.
  sxSlot* constructor = fxNewHostConstructorGlobal(the, fx_Object, 1, kIDObject, SX_DONT_ENUM_FLAG);
  fxAppendBuilders(the, constructor, gx_Object_builders, SX_DONT_ENUM_FLAG);
  fxPop(the);
}
