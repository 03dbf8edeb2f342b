// Instances as the run time needs them here: making objects from the
// prototype on the stack top, appending properties, finding a property by
// ID along the prototype chain, host functions, wrappers of primitives, and
// the conversion of an object to a primitive value.
#include "BuiltInNames.h"
#include "Objects.h"
#include "TypedArray.h"

// Leaves a new reference on the stack top, one cell the caller has to pop; fxNewObjectInstance
// instead reuses the cell that held the prototype.
sxSlot* fxNewInstance(sxMachine* the) {
  sxSlot* instance = fxNewSlot(the);
  instance->kind = SX_INSTANCE_KIND;
  instance->value.instance.prototype = nullptr;
  instance->value.instance.data = nullptr;
  sxSlot* top = fxPush(the);
  top->kind = SX_REFERENCE_KIND;
  top->value.reference = instance;
  return instance;
}

sxSlot* fxNewObjectInstance(sxMachine* the) {
  // The prototype stays rooted by the stack top while the cell is taken.
  sxSlot* instance = fxNewSlot(the);
  instance->kind = SX_INSTANCE_KIND;
  // With anything but an object on the stack top, undefined for example, fxGetInstance answers
  // null and the new object has no prototype.
  instance->value.instance.prototype = fxGetInstance(the, the->stack);
  instance->value.instance.data = nullptr;
  the->stack->kind = SX_REFERENCE_KIND;
  the->stack->value.reference = instance;
  return instance;
}

// Takes a reference or an instance cell itself. Callers use the null answer as their test for a
// value that is no object, but slot itself must not be null.
sxSlot* fxGetInstance(sxMachine* the, sxSlot* slot) {
  if (slot->kind == SX_REFERENCE_KIND) return slot->value.reference;
  return slot->kind == SX_INSTANCE_KIND ? slot : nullptr;
}

// Inserts right after the given cell, so passing the returned cell to the next call keeps the
// order. The caller fills in kind and value.
sxSlot* fxNextSlot(sxMachine* the, sxSlot* property, uint16_t ID, uint8_t flag) {
  sxSlot* slot = fxNewSlot(the);
  slot->ID = ID;
  slot->flag = flag;
  slot->next = property->next;
  property->next = slot;
  // A cell put before the end of a list changes which cell comes before
  // another, which the index tables hold; a named one may hide a cell the
  // property cache remembers behind it.
  if (slot->next) {
    the->indexEpoch++;
    if (ID) the->propertyEpoch++;
  }
  return slot;
}

// ID 0 marks unnamed cells and would match the first of them, so it finds nothing. Internal cells
// are passed over even with an ID: a built-in function's code cell carries its name there, which
// is not a property.
sxSlot* fxOwnProperty(sxSlot* instance, uint16_t ID) {
  if (!ID) return nullptr;
  for (sxSlot* property = instance->next; property; property = property->next)
    if (property->ID == ID && !(property->flag & SX_INTERNAL_FLAG)) return property;
  return nullptr;
}

// Reads the cells directly, so no getter or proxy trap runs. The walk relies on
// fxSetObjectPrototype refusing a prototype that would close a ring.
sxSlot* fxFindProperty(sxSlot* instance, uint16_t ID) {
  for (; instance; instance = instance->value.instance.prototype)
    if (sxSlot* property = fxOwnProperty(instance, ID)) return property;
  return nullptr;
}

// The first cell decides. A proxy is as callable as its target, through nested proxies too; one
// whose target is null answers 0.
int fxIsFunction(sxSlot* instance) {
  if (!instance || instance->kind != SX_INSTANCE_KIND || !instance->next) return 0;
  sxSlot* first = instance->next;
  switch (first->kind) {
    case SX_CALLBACK_KIND:
    case SX_CODE_KIND:
    case SX_CODE_X_KIND:
      return 1;
    case SX_PROXY_KIND:
      return fxIsFunction(first->value.proxy.target);
    default:
      return 0;
  }
}

sxSlot* fxNewHostFunction(sxMachine* the, sxCallback callback, int32_t length, uint16_t ID) {
  // The function ends up on the stack top for the caller to pop. While the function prototype's
  // cell holds no object, the object prototype stands in.
  sxSlot* prototype = fxCell(the, SX_FUNCTION_PROTOTYPE_CELL);
  fxPushSlot(the, prototype->kind == SX_REFERENCE_KIND ? prototype : fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* instance = fxNewObjectInstance(the);
  sxSlot* code = fxNextSlot(the, instance, 0, SX_INTERNAL_DATA_FLAGS);
  code->kind = SX_CALLBACK_KIND;
  code->value.host.callback = callback;
  code->value.host.unused = nullptr;
  // The cell after the code must be the home: fxHomeObjectOf and fxNewHostObject look for it there
  // by position. A host function starts with neither an object nor a module.
  sxSlot* home = fxNextSlot(the, code, 0, SX_INTERNAL_DATA_FLAGS);
  home->kind = SX_HOME_KIND;
  home->value.home.object = nullptr;
  home->value.home.module = nullptr;
  sxSlot* size = fxNextSlot(the, home, SX_ID_LENGTH, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  fxInteger(the, size, length);
  // A built-in name goes straight after the length, as a renaming would put
  // it: the built-ins make hundreds of functions for every machine.
  if (int32_t nameLength = fxBuiltInNameLength(ID); nameLength >= 0) {
    // The code cell's ID is where fxCheckConstructor and fxProvideInstance read the function's
    // name. The name property below points at the shared ID text and copies nothing.
    code->ID = ID;
    sxSlot* name = fxNextSlot(the, size, SX_ID_NAME, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
    name->kind = SX_STRING_X_KIND;
    name->value.string.data = const_cast<sxUnit*>(gxIDStrings[ID]);
    name->value.string.length = nameLength;
  } else if (ID) {
    fxRenameFunction(the, instance, ID, 0, nullptr);
  }
  return instance;
}

namespace {

// Calls a function with this and at most one argument; the result is left
// as the one cell on the stack top.
void CallOne(sxMachine* the, sxSlot* function, sxSlot* thisSlot, sxSlot* argument) {
  int32_t count = 0;
  if (argument) {
    fxPushSlot(the, argument);
    count = 1;
  }
  // fxRunCode expects, from the bottom up, the arguments, their count, this, the function, then
  // cells for target and result. With one argument that is six cells, which one result cell
  // replaces.
  fxInteger(the, fxPush(the), count);
  fxPushSlot(the, thisSlot);
  fxReference(the, fxPush(the), function);
  fxPush(the);
  fxPush(the);
  fxRunCode(the);
}

// Relies on the numbering of the kinds: the primitives run from undefined up to, but not
// including, reference.
bool IsPrimitive(const sxSlot* slot) { return slot->kind >= SX_UNDEFINED_KIND && slot->kind < SX_REFERENCE_KIND; }

// Pushes the method the object in slot has under ID (getters and proxy traps
// run); undefined when there is none.
sxSlot* PushMethod(sxMachine* the, sxSlot* slot, uint16_t ID) {
  sxSlot* method = fxPush(the);
  // The receiver is a copy, so a getter runs with the object itself as this. The slot must already
  // hold a reference.
  sxSlot receiver = *slot;
  fxGetInstanceProperty(the, slot->value.reference, ID, -1, &receiver, method);
  return method;
}

bool IsCallable(const sxSlot* slot) { return slot->kind == SX_REFERENCE_KIND && fxIsFunction(slot->value.reference); }

// The ordinary conversion: valueOf then toString (toString first for the
// string hint), the first result that is not an object wins.
void OrdinaryToPrimitive(sxMachine* the, sxSlot* slot, int hint) {
  const uint16_t order[2] = {hint == SX_HINT_STRING ? SX_ID_TO_STRING : SX_ID_VALUE_OF,
                             hint == SX_HINT_STRING ? SX_ID_VALUE_OF : SX_ID_TO_STRING};
  for (uint16_t id : order) {
    sxSlot* method = PushMethod(the, slot, id);
    // A method that is missing, not callable or answers an object is passed over without an error.
    // With the number hint, an object whose valueOf returns itself is thus converted by toString.
    if (IsCallable(method)) {
      CallOne(the, method->value.reference, slot, nullptr);
      if (IsPrimitive(the->stack)) {
        slot->kind = the->stack->kind;
        slot->value = the->stack->value;
        // Drops the result and the method below it. The slot was overwritten in kind and value
        // only, so its link survives.
        the->stack += 2;
        return;
      }
      fxPop(the);
    }
    fxPop(the);
  }
  if (hint == SX_HINT_STRING)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "cannot coerce object to string");
  fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "cannot coerce object to number");
}

}  // namespace

void fxToPrimitive(sxMachine* the, sxSlot* slot, int hint) {
  // Primitives stay as they are. The object's own conversion method comes first; undefined or null
  // in its place means the ordinary conversion.
  if (slot->kind != SX_REFERENCE_KIND) return;
  sxSlot* exotic = PushMethod(the, slot, SX_ID_SYMBOL_TO_PRIMITIVE);
  if (exotic->kind != SX_UNDEFINED_KIND && exotic->kind != SX_NULL_KIND) {
    if (!IsCallable(exotic)) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "toPrimitive is not a function");
    // The method gets the hint's name, as the language passes it.
    sxSlot hintSlot;
    hintSlot.kind = SX_STRING_X_KIND;
    const sxUnit* name = hint == SX_HINT_STRING ? u"string" : hint == SX_HINT_NUMBER ? u"number" : u"default";
    hintSlot.value.string.data = const_cast<sxUnit*>(name);
    hintSlot.value.string.length = fxstrlen(name);
    CallOne(the, exotic->value.reference, slot, &hintSlot);
    // An object from this method is an error at once; valueOf and toString are not tried
    // afterwards.
    if (!IsPrimitive(the->stack)) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "cannot coerce object to primitive");
    slot->kind = the->stack->kind;
    slot->value = the->stack->value;
    the->stack += 2;
    return;
  }
  fxPop(the);
  OrdinaryToPrimitive(the, slot, hint);
}

void fx_Object_prototype_toPrimitive(sxMachine* the) {
  sxSlot* self = the->frame + SX_FRAME_THIS;
  sxSlot* result = the->frame + SX_FRAME_RESULT;
  if (self->kind != SX_REFERENCE_KIND) {
    result->kind = self->kind;
    result->value = self->value;
    return;
  }
  int hint = SX_HINT_DEFAULT;
  if (fxArgCount(the) > 0) {
    sxSlot* argument = fxArg(the, 0);
    // An integer argument is used directly as the hint code, a string is matched by name, and
    // other kinds leave the default, which OrdinaryToPrimitive treats like number.
    if (argument->kind == SX_INTEGER_KIND) {
      hint = argument->value.integer;
    } else if (argument->kind == SX_STRING_KIND || argument->kind == SX_STRING_X_KIND) {
      const sxUnit* text = argument->value.string.data;
      if (!fxstrcmp(text, u"default") || !fxstrcmp(text, u"number"))
        hint = SX_HINT_NUMBER;
      else if (!fxstrcmp(text, u"string"))
        hint = SX_HINT_STRING;
      else
        fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "invalid hint");
    }
  }
  // The conversion overwrites the slot it is given, so it works on a pushed copy and the frame's
  // this stays as it was.
  sxSlot copy = *self;
  fxPushSlot(the, &copy);
  OrdinaryToPrimitive(the, the->stack, hint);
  result->kind = the->stack->kind;
  result->value = the->stack->value;
  fxPop(the);
}

namespace {

// A wrapper: the prototype on the stack top becomes a reference to a new
// instance whose first cell is internal and holds the primitive.
sxSlot* NewWrapper(sxMachine* the, const sxSlot* primitive) {
  sxSlot* instance = fxNewObjectInstance(the);
  sxSlot* internal = fxNextSlot(the, instance, 0, SX_INTERNAL_DATA_FLAGS);
  internal->kind = primitive->kind;
  internal->value = primitive->value;
  return instance;
}

}  // namespace

sxSlot* fxNewStringInstance(sxMachine* the) {
  // The order of the cells is fixed as text, index holder, length. fxToInstance and
  // fxMakeStringObject reach the length by position, three steps from the instance, so a cell
  // added between them would break both.
  sxSlot* instance = NewWrapper(the, fxCell(the, SX_EMPTY_STRING_CELL));
  // The index holder is internal, as the text: an element store made later
  // goes after it, never between the two.
  sxSlot* holder = fxNextSlot(the, instance->next, 0, SX_BUILT_IN_DATA_FLAGS | SX_INTERNAL_FLAG);
  holder->kind = SX_INTEGER_KIND;
  holder->value.integer = 0;
  sxSlot* length = fxNextSlot(the, holder, SX_ID_LENGTH, SX_BUILT_IN_DATA_FLAGS);
  fxInteger(the, length, 0);
  return instance;
}

// Converts the slot in place: objects stay, a closure on an object becomes a plain reference to
// it, most primitives become wrappers, and undefined and null throw.
void fxToInstance(sxMachine* the, sxSlot* slot) {
  int cell;
  switch (slot->kind) {
    case SX_REFERENCE_KIND:
      return;
    case SX_INSTANCE_KIND:
      return;
    case SX_CLOSURE_KIND:
      if (slot->value.closure && slot->value.closure->kind == SX_REFERENCE_KIND) {
        slot->kind = SX_REFERENCE_KIND;
        slot->value.reference = slot->value.closure->value.reference;
        return;
      }
      fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "cannot coerce to instance");
    case SX_UNDEFINED_KIND:
      fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "cannot coerce undefined to object");
    case SX_NULL_KIND:
      fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "cannot coerce null to object");
    case SX_BOOLEAN_KIND:
      cell = SX_BOOLEAN_PROTOTYPE_CELL;
      break;
    case SX_INTEGER_KIND:
    case SX_NUMBER_KIND:
      cell = SX_NUMBER_PROTOTYPE_CELL;
      break;
    case SX_STRING_KIND:
    case SX_STRING_X_KIND:
      cell = SX_STRING_PROTOTYPE_CELL;
      break;
    case SX_SYMBOL_KIND:
      cell = SX_SYMBOL_PROTOTYPE_CELL;
      break;
    default:
      fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "cannot coerce to instance");
  }
  fxPushSlot(the, fxCell(the, cell));
  sxSlot* instance;
  if (slot->kind == SX_STRING_KIND || slot->kind == SX_STRING_X_KIND) {
    instance = fxNewStringInstance(the);
    // The wrapper starts out with the empty string; its text cell takes over the slot's own text
    // and the length property follows, 3 for "abc".
    instance->next->kind = slot->kind;
    instance->next->value = slot->value;
    fxInteger(the, instance->next->next->next, slot->value.string.length);
  } else {
    sxSlot primitive = *slot;
    // Integers are widened, 5 to 5.0, so a number wrapper made here holds one kind only;
    // fxNewInstanceOf, for one, tests just SX_NUMBER_KIND.
    if (primitive.kind == SX_INTEGER_KIND) {
      primitive.kind = SX_NUMBER_KIND;
      primitive.value.number = slot->value.integer;
    }
    instance = NewWrapper(the, &primitive);
  }
  // Strict code cannot add properties to a temporary wrapper.
  if (the->frame && (the->frame->flag & SX_STRICT_FRAME_FLAG)) instance->flag |= SX_NOT_EXTENSIBLE_FLAG;
  slot->kind = SX_REFERENCE_KIND;
  slot->value.reference = the->stack->value.reference;
  fxPop(the);
}

sxUnit* fxSymbolToString(sxMachine* the, sxSlot* slot) {
  // The ID has to be read before the slot is turned into a string, since both use the slot's
  // value. The description foo gives Symbol(foo), none gives Symbol().
  const sxUnit* description = fxName(the, slot->value.symbol.ID);
  slot->kind = SX_STRING_X_KIND;
  slot->value.string.data = const_cast<sxUnit*>(description ? description : u"");
  slot->value.string.length = fxstrlen(slot->value.string.data);
  return fxAdornStringC(the, u"Symbol(", slot, u")");
}

int32_t fxGetStringSpace(sxMachine* the, sxSlot* slot) {
  // The answer is the room of the text's chunk in units, which may exceed the string's length: a
  // payload of 32 bytes gives 16. The text must lie in a chunk, which the static name texts do
  // not.
  if (!slot->value.string.data) return 0;
  return int32_t(fxChunkPayloadSize(slot->value.string.data) / sizeof(sxUnit));
}

int fxIsScopableSlot(sxMachine* the, sxSlot* instance, uint16_t ID) {
  // A proxy's has trap, asked by the caller, answered for the name itself.
  if (!fxIsKind(instance, SX_PROXY_KIND) && !fxFindProperty(instance, ID)) return 0;
  // Symbol.unscopables and its entry are read as scripts read them: getters
  // and proxy traps run.
  sxSlot* unscopables = fxPush(the);
  sxSlot receiver{};
  fxReference(the, &receiver, instance);
  fxGetInstanceProperty(the, instance, SX_ID_SYMBOL_UNSCOPABLES, -1, &receiver, unscopables);
  // The name is scopable unless the unscopables object holds a true value for it; a missing entry
  // reads as undefined, hence false. For an array, whose standard list names keys, the name keys
  // answers 0.
  int scopable = 1;
  if (unscopables->kind == SX_REFERENCE_KIND) {
    sxSlot* entry = fxPush(the);
    sxSlot* blocked = unscopables->value.reference;
    fxReference(the, &receiver, blocked);
    fxGetInstanceProperty(the, blocked, ID, -1, &receiver, entry);
    scopable = fxToBoolean(the, entry) ? 0 : 1;
    fxPop(the);
  }
  fxPop(the);
  return scopable;
}

// ---- making instances for a prototype and for a construction ---------------

void fxCheckStackRoom(sxMachine* the, int64_t count) {
  // The stack grows down towards stackBottom, so the difference is the free room. With
  // SX_STACK_MARGIN + 10 cells free, a count of 9 passes and 10 throws.
  if (count < 0 || count >= int64_t(the->stack - the->stackBottom) - SX_STACK_MARGIN)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_GENERAL, "stack overflow");
}

sxSlot* fxNewInstanceOf(sxMachine* the) {
  // The prototype on the stack top is replaced by the new object. Null asks for an object without
  // a prototype and must be handled first, because fxToInstance throws for null.
  if (the->stack->kind == SX_NULL_KIND) {
    sxSlot* instance = fxNewSlot(the);
    instance->kind = SX_INSTANCE_KIND;
    instance->value.instance = {nullptr, nullptr};
    fxReference(the, the->stack, instance);
    return instance;
  }
  fxToInstance(the, the->stack);
  sxSlot* prototype = the->stack->value.reference;
  sxSlot* first = prototype->next;
  // The prototype's first internal cell decides which maker runs, so a prototype that is itself an
  // array gives an array. Without the flag test, an ordinary prototype whose first property holds
  // a number would give a number wrapper.
  if (first && (first->flag & SX_INTERNAL_FLAG)) {
    switch (first->kind) {
      case SX_BOOLEAN_KIND:
        return fxNewBooleanInstance(the);
      case SX_NUMBER_KIND:
        return fxNewNumberInstance(the);
      case SX_STRING_KIND:
      case SX_STRING_X_KIND:
        return fxNewStringInstance(the);
      case SX_SYMBOL_KIND:
        return fxNewSymbolInstance(the);
      case SX_ARRAY_KIND:
        return fxNewArrayInstance(the);
      case SX_CALLBACK_KIND:
      case SX_CODE_KIND:
        return fxNewFunctionInstance(the, 0);
      case SX_PROMISE_KIND:
        return fxNewPromiseInstance(the);
      case SX_PROXY_KIND:
        return fxNewProxyInstance(the);
      case SX_HOST_KIND:
        return fxNewHostInstance(the);
      case SX_STACK_KIND:
        return fxNewGeneratorInstance(the);
      case SX_REGEXP_KIND:
        return fxNewRegExpInstance(the);
      case SX_ARRAY_BUFFER_KIND:
        return fxNewArrayBufferInstance(the);
      case SX_VIEW_KIND:
        return fxNewDataViewInstance(the);
      case SX_TYPED_ARRAY_KIND:
        return fxNewTypedArrayInstance(the, fxTypedArrayRow(prototype));
      case SX_DATE_KIND:
        return fxNewDateInstance(the);
      case SX_MAP_KIND:
        return fxNewMapInstance(the);
      case SX_SET_KIND:
        return fxNewSetInstance(the);
      case SX_WEAK_MAP_KIND:
        return fxNewWeakMapInstance(the);
      case SX_WEAK_SET_KIND:
        return fxNewWeakSetInstance(the);
      default:
        // Kinds whose makers come with their built-ins make ordinary objects until then.
        break;
    }
  }
  return fxNewObjectInstance(the);
}

// Gives the instance the private methods and accessors a class keeps on its
// prototype (its home object), then runs the field initialisers kept there:
// a base class's when the instance is made, a derived class's when super()
// returns. An object gets a class's private members once.
void fxInitializeFields(sxMachine* the, sxSlot* home, sxSlot* instance) {
  if (!home || !(home->flag & SX_FIELDS_FLAG) || !instance) return;
  instance->flag |= SX_FIELDS_FLAG;
  for (sxSlot* cell = fxSkipInternal(home); cell; cell = cell->next) {
    if (!(cell->flag & SX_PRIVATE_FLAG)) continue;
    // A private member is known by its ID together with pad, so both go into the lookup and the
    // copy. Finding it means the object was already given this member.
    if (fxGetProperty(the, instance, cell->ID, int32_t(cell->pad), SX_OWN))
      fxThrowID(the, SX_ERROR_TYPE, "member '%s' is already defined", cell->ID);
    // Appending at the end keeps the class's order. A method's reference is copied as it is, so
    // the instances share one function object.
    sxSlot* copy = fxNextSlot(the, fxLastProperty(the, instance), cell->ID, cell->flag);
    copy->pad = cell->pad;
    copy->kind = cell->kind;
    copy->value = cell->value;
  }
  // Initialisers sit among the leading internal cells as references to script functions. They run
  // in list order with the instance as this, after the private members are in place, so they can
  // use them.
  for (sxSlot* cell = home->next; cell && (cell->flag & SX_INTERNAL_FLAG); cell = cell->next) {
    sxSlot* function = fxGetInstance(the, cell);
    if (!function || cell->kind != SX_REFERENCE_KIND || !fxIsKind(function, SX_CODE_KIND)) continue;
    fxInteger(the, fxPush(the), 0);
    fxReference(the, fxPush(the), instance);
    fxReference(the, fxPush(the), function);
    fxPush(the);
    fxPush(the);
    fxRunCode(the);
    fxPop(the);
  }
}

// The home object of a script function, bound functions followed.
sxSlot* fxHomeObjectOf(sxMachine* the, sxSlot* function) {
  for (int steps = 0; function && function->kind == SX_INSTANCE_KIND && steps < 100000; steps++) {
    sxSlot* code = function->next;
    if (!code || !(code->flag & SX_INTERNAL_FLAG)) return nullptr;
    if (code->kind == SX_CALLBACK_KIND && code->value.host.callback == fx_Function_prototype_bound) {
      // A bound function is followed to the target kept in its own property. If that holds no
      // reference, the loop ends and the answer is null.
      sxSlot* target = fxOwnProperty(function, SX_ID_BOUND_FUNCTION);
      function = target && target->kind == SX_REFERENCE_KIND ? target->value.reference : nullptr;
      continue;
    }
    if (code->kind != SX_CODE_KIND && code->kind != SX_CODE_X_KIND) return nullptr;
    sxSlot* home = code->next;
    return home && home->kind == SX_HOME_KIND ? home->value.home.object : nullptr;
  }
  return nullptr;
}

// A bound function or proxy can construct when its target can; plain functions need the
// constructor flag on their code cell, as being callable is not enough.
bool fxIsConstructor(sxMachine* the, sxSlot* instance) {
  // Bound functions and proxies are followed a bounded number of links.
  for (int steps = 0; instance && steps < 100000; steps++) {
    sxSlot* code = instance->kind == SX_INSTANCE_KIND ? instance->next : nullptr;
    if (!code || !(code->flag & SX_INTERNAL_FLAG)) return false;
    if (code->kind == SX_PROXY_KIND) {
      if (!code->value.proxy.target) return true;  // revoked: construct says so
      instance = code->value.proxy.target;
      continue;
    }
    if (code->kind == SX_CALLBACK_KIND && code->value.host.callback == fx_Function_prototype_bound) {
      sxSlot* target = fxOwnProperty(instance, SX_ID_BOUND_FUNCTION);
      instance = target && target->kind == SX_REFERENCE_KIND ? target->value.reference : nullptr;
      continue;
    }
    if (code->kind != SX_CALLBACK_KIND && code->kind != SX_CODE_KIND && code->kind != SX_CODE_X_KIND) return false;
    return (code->flag & SX_CONSTRUCTOR_CODE_FLAG) != 0;
  }
  return false;
}

// Returns only when the function can construct. The message takes its name from the ID of the
// first cell, so an ID of 0, or no function at all, gives the general text.
void fxCheckConstructor(sxMachine* the, sxSlot* function) {
  if (fxIsConstructor(the, function)) return;
  uint16_t name = function && function->next ? function->next->ID : uint16_t(0);
  if (name) fxThrowID(the, SX_ERROR_TYPE, "'%s' is not a constructor", name);
  fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "not a constructor");
}

// Each path pushes one cell, the this of the construction: an empty one for a proxy function, an
// object for a base function, and a closure on an unset cell otherwise.
void fxProvideInstance(sxMachine* the, sxSlot* function, sxSlot* target) {
  if (fxIsKind(function, SX_PROXY_KIND)) {
    fxPush(the);
    return;
  }
  if (target->kind == SX_REFERENCE_KIND && fxIsBaseFunctionInstance(the, function)) {
    sxSlot* from = target->value.reference;
    sxSlot* prototype = nullptr;
    // Bound functions are followed a bounded number of links.
    for (int steps = 0; from && steps < 100000; steps++) {
      // The prototype is looked up on target, not on function, so a subclass as target gives the
      // object the subclass's prototype. A bound function without a usable prototype property
      // passes the search on to the function it binds.
      sxSlot* property = fxGetProperty(the, from, SX_ID_PROTOTYPE, -1, SX_ANY);
      if (property && property->kind == SX_REFERENCE_KIND) {
        prototype = property->value.reference;
        break;
      }
      sxSlot* bound = fxGetProperty(the, from, SX_ID_BOUND_FUNCTION, -1, SX_OWN);
      if (!bound) break;
      from = fxGetInstance(the, bound);
    }
    if (prototype) {
      fxReference(the, fxPush(the), prototype);
    } else {
      // With no prototype found, the function's name picks the fallback: the proxy constructor
      // gets a proxy made at once, the array buffer's its own prototype, and the others the object
      // prototype.
      uint16_t name = function->next ? function->next->ID : 0;
      if (name == SX_ID_PROXY) {
        fxPush(the);
        fxNewProxyInstance(the);
        return;
      }
      fxPushSlot(the, fxCell(the, name == SX_ID_ARRAY_BUFFER ? SX_ARRAY_BUFFER_PROTOTYPE_CELL : SX_OBJECT_PROTOTYPE_CELL));
    }
    sxSlot* instance = fxNewInstanceOf(the);
    // The fields are those of function's class, not target's: in new B() with B extending A, this
    // line runs for A, called through super().
    fxInitializeFields(the, fxHomeObjectOf(the, function), instance);
    return;
  }
  // The uninitialised this of a derived constructor.
  sxSlot* none = fxNewSlot(the);
  none->kind = SX_NONE_KIND;
  sxSlot* top = fxPush(the);
  top->kind = SX_CLOSURE_KIND;
  top->value.closure = none;
}

// ---- calling with an argument list ---------------------------------------------

namespace {

// Pushes the elements of an array-like object; answers their count.
int32_t PushArguments(sxMachine* the, sxSlot* arguments) {
  sxSlot* list = fxGetInstance(the, arguments);
  if (!list || arguments->kind != SX_REFERENCE_KIND) return 0;
  sxSlot* length = fxPush(the);
  fxGetInstanceProperty(the, list, SX_ID_LENGTH, -1, arguments, length);
  int32_t count = length->kind == SX_UNDEFINED_KIND ? 0 : fxToInteger(the, length);
  fxPop(the);
  if (count < 0) count = 0;
  // An object can claim any length, so the room is checked before the first push.
  fxCheckStackRoom(the, count);
  for (int32_t i = 0; i < count; i++) {
    // Index order puts argument 0 deepest. A missing element leaves its cell as pushed, so a
    // length of 2 with only element 0 still gives two arguments.
    sxSlot* value = fxPush(the);
    fxGetInstanceProperty(the, list, 0, i, arguments, value);
  }
  return count;
}

// Moves the value into the running frame's result cell, so the callers below need a current frame,
// and the pop leaves the stack as it was before their pushes.
void PullResult(sxMachine* the) {
  sxSlot* result = the->frame + SX_FRAME_RESULT;
  result->kind = the->stack->kind;
  result->value = the->stack->value;
  fxPop(the);
}

}  // namespace

void fxCallObject(sxMachine* the, sxSlot* function, sxSlot* thisSlot, sxSlot* arguments) {
  int32_t count = PushArguments(the, arguments);
  fxInteger(the, fxPush(the), count);
  fxPushSlot(the, thisSlot);
  fxReference(the, fxPush(the), function);
  fxPush(the);
  fxPush(the);
  fxRunCode(the);
  PullResult(the);
}

void fxConstructObject(sxMachine* the, sxSlot* function, sxSlot* arguments, sxSlot* target) {
  // Checked before the list is read, because reading it may run getters.
  fxCheckConstructor(the, function);
  int32_t count = PushArguments(the, arguments);
  fxInteger(the, fxPush(the), count);
  fxProvideInstance(the, function, target);
  // fxProvideInstance has pushed this at its place in the frame; the copy is pushed again as the
  // starting result, above function and target.
  sxSlot self = *the->stack;
  fxReference(the, fxPush(the), function);
  fxPushSlot(the, target);
  fxPushSlot(the, &self);
  fxRunCode(the);
  PullResult(the);
}

void fxCallInstance(sxMachine* the, sxSlot* function, sxSlot* thisSlot, sxSlot* arguments) {
  if (fxIsKind(function, SX_PROXY_KIND))
    fxCallProxy(the, function, thisSlot, arguments);
  else
    fxCallObject(the, function, thisSlot, arguments);
}

void fxConstructInstance(sxMachine* the, sxSlot* function, sxSlot* arguments, sxSlot* target) {
  if (fxIsKind(function, SX_PROXY_KIND))
    fxConstructProxy(the, function, arguments, target);
  else
    fxConstructObject(the, function, arguments, target);
}

// ---- the per-instance dispatch -----------------------------------------------

namespace {
// False for null too, so the dispatchers below do nothing, or answer 0, for null and for cells
// that are not objects.
bool IsInstance(const sxSlot* instance) { return instance && instance->kind == SX_INSTANCE_KIND; }
bool IsProxy(const sxSlot* instance) { return fxIsKind(instance, SX_PROXY_KIND); }
}  // namespace

// A proxy goes to its trap version and an ordinary object to the object version, so code that may
// meet a proxy should call these dispatchers and not the object versions directly.
int fxDefineInstanceProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* descriptor,
                             int mask) {
  if (!IsInstance(instance)) return 0;
  if (IsProxy(instance)) return fxDefineProxyProperty(the, instance, ID, index, descriptor, mask);
  return fxDefineObjectProperty(the, instance, ID, index, descriptor, mask);
}

int fxDeleteInstanceProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index) {
  if (!IsInstance(instance)) return 0;
  if (IsProxy(instance)) return fxDeleteProxyProperty(the, instance, ID, index);
  return fxDeleteObjectProperty(the, instance, ID, index);
}

int fxGetInstanceOwnProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* descriptor) {
  if (!IsInstance(instance)) return 0;
  if (IsProxy(instance)) return fxGetProxyOwnProperty(the, instance, ID, index, descriptor);
  return fxGetObjectOwnProperty(the, instance, ID, index, descriptor);
}

// A named property is asked for with its ID and index -1, an element with ID 0 and its index. The
// receiver is passed on separately because a getter's this need not be the instance searched.
int fxGetInstanceProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* receiver,
                          sxSlot* result) {
  if (!IsInstance(instance)) return 0;
  if (IsProxy(instance)) return fxGetProxyProperty(the, instance, ID, index, receiver, result);
  return fxGetObjectProperty(the, instance, ID, index, receiver, result);
}

int fxHasInstanceProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index) {
  if (!IsInstance(instance)) return 0;
  if (IsProxy(instance)) return fxHasProxyProperty(the, instance, ID, index);
  return fxHasObjectProperty(the, instance, ID, index);
}

int fxSetInstanceProperty(sxMachine* the, sxSlot* instance, uint16_t ID, int32_t index, sxSlot* value,
                          sxSlot* receiver) {
  if (!IsInstance(instance)) return 0;
  if (IsProxy(instance)) return fxSetProxyProperty(the, instance, ID, index, value, receiver);
  return fxSetObjectProperty(the, instance, ID, index, value, receiver);
}

// The choice goes by instance, while target is only handed on; in fxStepInstanceProperty it is
// target that decides.
void fxEachInstanceProperty(sxMachine* the, sxSlot* target, uint8_t flags, sxStep step, void* context,
                            sxSlot* instance) {
  if (!IsInstance(instance)) return;
  if (IsProxy(instance))
    fxEachProxyProperty(the, target, flags, step, context, instance);
  else
    fxEachObjectProperty(the, target, flags, step, context, instance);
}

void fxStepInstanceProperty(sxMachine* the, sxSlot* target, uint8_t flags, sxStep step, void* context, uint16_t ID,
                            int32_t index, sxSlot* property) {
  if (!IsInstance(target)) return;
  if (IsProxy(target))
    fxStepProxyProperty(the, target, flags, step, context, ID, index, property);
  else
    fxStepObjectProperty(the, target, flags, step, context, ID, index, property);
}

void fxEnumerateInstance(sxMachine* the, sxSlot* instance) {
  if (!IsInstance(instance)) return;
  if (IsProxy(instance))
    fxEnumerateProxy(the, instance);
  else
    fxEnumerateObject(the, instance);
}

int fxIsInstanceExtensible(sxMachine* the, sxSlot* instance) {
  if (!IsInstance(instance)) return 0;
  return IsProxy(instance) ? fxIsProxyExtensible(the, instance) : fxIsObjectExtensible(the, instance);
}

int fxPreventInstanceExtensions(sxMachine* the, sxSlot* instance) {
  if (!IsInstance(instance)) return 0;
  return IsProxy(instance) ? fxPreventProxyExtensions(the, instance) : fxPreventObjectExtensions(the, instance);
}

// An answer of 0 has two meanings: for a cell that is no instance, out is left alone, while an
// ordinary object without a prototype has null written there.
int fxGetInstancePrototype(sxMachine* the, sxSlot* instance, sxSlot* out) {
  if (!IsInstance(instance)) return 0;
  return IsProxy(instance) ? fxGetProxyPrototype(the, instance, out) : fxGetObjectPrototype(the, instance, out);
}

int fxSetInstancePrototype(sxMachine* the, sxSlot* instance, sxSlot* value) {
  if (!IsInstance(instance)) return 0;
  return IsProxy(instance) ? fxSetProxyPrototype(the, instance, value) : fxSetObjectPrototype(the, instance, value);
}

// ---- ordinary extensibility and prototype ---------------------------------------

int fxIsObjectExtensible(sxMachine* the, sxSlot* instance) {
  return (instance->flag & SX_NOT_EXTENSIBLE_FLAG) ? 0 : 1;
}

int fxPreventObjectExtensions(sxMachine* the, sxSlot* instance) {
  // Sets the flag and nothing else: existing properties are untouched, and fxSetObjectPrototype
  // refuses a change of prototype while it is set.
  instance->flag |= SX_NOT_EXTENSIBLE_FLAG;
  return 1;
}

int fxGetObjectPrototype(sxMachine* the, sxSlot* instance, sxSlot* out) {
  sxSlot* prototype = instance->value.instance.prototype;
  if (!prototype) {
    out->kind = SX_NULL_KIND;
    return 0;
  }
  fxReference(the, out, prototype);
  return 1;
}

int fxSetObjectPrototype(sxMachine* the, sxSlot* instance, sxSlot* value) {
  sxSlot* prototype = value->kind == SX_REFERENCE_KIND ? value->value.reference : nullptr;
  // Comes before the extensibility test, so setting the prototype an object already has succeeds
  // even when it is not extensible.
  if (prototype == instance->value.instance.prototype) return 1;
  if (instance->flag & SX_NOT_EXTENSIBLE_FLAG) return 0;
  // Refuses a ring, which would leave fxFindProperty walking forever. If b is the prototype of a,
  // giving b the prototype a walks from a to b, meets the instance and answers 0.
  for (sxSlot* p = prototype; p; p = p->value.instance.prototype)
    if (p == instance) return 0;
  instance->value.instance.prototype = prototype;
  // The property cache remembers lookups through the old chain.
  the->propertyEpoch++;
  return 1;
}
