// Instances as the run time needs them here: making objects from the
// prototype on the stack top, appending properties, finding a property by
// ID along the prototype chain, host functions, wrappers of primitives, and
// the conversion of an object to a primitive value.
#include "Script.h"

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
  instance->value.instance.prototype = fxGetInstance(the, the->stack);
  instance->value.instance.data = nullptr;
  the->stack->kind = SX_REFERENCE_KIND;
  the->stack->value.reference = instance;
  return instance;
}

sxSlot* fxGetInstance(sxMachine* the, sxSlot* slot) {
  return slot->kind == SX_REFERENCE_KIND ? slot->value.reference : nullptr;
}

sxSlot* fxLastProperty(sxMachine* the, sxSlot* instance) {
  sxSlot* last = instance;
  while (last->next) last = last->next;
  return last;
}

sxSlot* fxNextSlot(sxMachine* the, sxSlot* property, uint16_t ID, uint8_t flag) {
  sxSlot* slot = fxNewSlot(the);
  slot->ID = ID;
  slot->flag = flag;
  slot->next = property->next;
  property->next = slot;
  return slot;
}

sxSlot* fxOwnProperty(sxSlot* instance, uint16_t ID) {
  if (!ID) return nullptr;
  for (sxSlot* property = instance->next; property; property = property->next)
    if (property->ID == ID && !(property->flag & SX_INTERNAL_FLAG)) return property;
  return nullptr;
}

sxSlot* fxFindProperty(sxSlot* instance, uint16_t ID) {
  for (; instance; instance = instance->value.instance.prototype)
    if (sxSlot* property = fxOwnProperty(instance, ID)) return property;
  return nullptr;
}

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
  sxSlot* prototype = fxCell(the, SX_FUNCTION_PROTOTYPE_CELL);
  fxPushSlot(the, prototype->kind == SX_REFERENCE_KIND ? prototype : fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* instance = fxNewObjectInstance(the);
  sxSlot* code = fxNextSlot(the, instance, ID, SX_INTERNAL_FLAG);
  code->kind = SX_CALLBACK_KIND;
  code->value.host.callback = callback;
  code->value.host.unused = nullptr;
  sxSlot* home = fxNextSlot(the, code, 0, SX_INTERNAL_FLAG);
  home->kind = SX_HOME_KIND;
  home->value.home.object = nullptr;
  home->value.home.module = nullptr;
  sxSlot* size = fxNextSlot(the, home, SX_ID_LENGTH, SX_BUILT_IN_DATA_FLAGS);
  fxInteger(the, size, length);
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
  fxInteger(the, fxPush(the), count);
  fxPushSlot(the, thisSlot);
  fxReference(the, fxPush(the), function);
  fxPush(the);
  fxPush(the);
  fxRunCode(the);
}

bool IsPrimitive(const sxSlot* slot) { return slot->kind >= SX_UNDEFINED_KIND && slot->kind < SX_REFERENCE_KIND; }

// The ordinary conversion: valueOf then toString (toString first for the
// string hint), the first result that is not an object wins.
void OrdinaryToPrimitive(sxMachine* the, sxSlot* slot, int hint) {
  const uint16_t order[2] = {hint == SX_HINT_STRING ? SX_ID_TO_STRING : SX_ID_VALUE_OF,
                             hint == SX_HINT_STRING ? SX_ID_VALUE_OF : SX_ID_TO_STRING};
  for (uint16_t id : order) {
    sxSlot* instance = fxGetInstance(the, slot);
    sxSlot* property = fxFindProperty(instance, id);
    if (!property || property->kind != SX_REFERENCE_KIND || !fxIsFunction(property->value.reference)) continue;
    CallOne(the, property->value.reference, slot, nullptr);
    if (IsPrimitive(the->stack)) {
      slot->kind = the->stack->kind;
      slot->value = the->stack->value;
      fxPop(the);
      return;
    }
    fxPop(the);
  }
  if (hint == SX_HINT_STRING)
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "cannot coerce object to string");
  fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "cannot coerce object to number");
}

}  // namespace

void fxToPrimitive(sxMachine* the, sxSlot* slot, int hint) {
  if (slot->kind != SX_REFERENCE_KIND) return;
  sxSlot* exotic = fxFindProperty(slot->value.reference, SX_ID_SYMBOL_TO_PRIMITIVE);
  if (exotic && exotic->kind == SX_REFERENCE_KIND && fxIsFunction(exotic->value.reference)) {
    sxSlot hintSlot;
    hintSlot.kind = SX_INTEGER_KIND;
    hintSlot.value.integer = hint;
    CallOne(the, exotic->value.reference, slot, &hintSlot);
    if (!IsPrimitive(the->stack)) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "cannot coerce object to primitive");
    slot->kind = the->stack->kind;
    slot->value = the->stack->value;
    fxPop(the);
    return;
  }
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
  sxSlot* instance = NewWrapper(the, fxCell(the, SX_EMPTY_STRING_CELL));
  sxSlot* holder = fxNextSlot(the, instance->next, 0, SX_BUILT_IN_DATA_FLAGS);
  holder->kind = SX_INTEGER_KIND;
  holder->value.integer = 0;
  sxSlot* length = fxNextSlot(the, holder, SX_ID_LENGTH, SX_BUILT_IN_DATA_FLAGS);
  fxInteger(the, length, 0);
  return instance;
}

void fxToInstance(sxMachine* the, sxSlot* slot) {
  int cell;
  switch (slot->kind) {
    case SX_REFERENCE_KIND:
      return;
    case SX_UNDEFINED_KIND:
      fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "Cannot coerce undefined to object");
    case SX_NULL_KIND:
      fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "Cannot coerce null to object");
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
      fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "Cannot coerce to object");
  }
  fxPushSlot(the, fxCell(the, cell));
  if (slot->kind == SX_STRING_KIND || slot->kind == SX_STRING_X_KIND) {
    sxSlot* instance = fxNewStringInstance(the);
    instance->next->kind = slot->kind;
    instance->next->value = slot->value;
    fxInteger(the, instance->next->next->next, slot->value.string.length);
  } else {
    sxSlot primitive = *slot;
    if (primitive.kind == SX_INTEGER_KIND) {
      primitive.kind = SX_NUMBER_KIND;
      primitive.value.number = slot->value.integer;
    }
    NewWrapper(the, &primitive);
  }
  slot->kind = SX_REFERENCE_KIND;
  slot->value.reference = the->stack->value.reference;
  fxPop(the);
}

sxUnit* fxSymbolToString(sxMachine* the, sxSlot* slot) {
  const sxUnit* description = fxName(the, slot->value.symbol.ID);
  slot->kind = SX_STRING_X_KIND;
  slot->value.string.data = const_cast<sxUnit*>(description ? description : u"");
  slot->value.string.length = fxstrlen(slot->value.string.data);
  return fxAdornStringC(the, u"Symbol(", slot, u")");
}

int32_t fxGetStringSpace(sxMachine* the, sxSlot* slot) {
  if (!slot->value.string.data) return 0;
  return int32_t(fxChunkPayloadSize(slot->value.string.data) / sizeof(sxUnit));
}

int fxIsScopableSlot(sxMachine* the, sxSlot* instance, uint16_t ID) {
  if (!fxFindProperty(instance, ID)) return 0;
  sxSlot* unscopables = fxFindProperty(instance, SX_ID_SYMBOL_UNSCOPABLES);
  if (unscopables && unscopables->kind == SX_REFERENCE_KIND) {
    if (sxSlot* entry = fxFindProperty(unscopables->value.reference, ID)) return fxToBoolean(the, entry) ? 0 : 1;
  }
  return 1;
}
