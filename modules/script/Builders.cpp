// The builders the machine calls, in their fixed order, in their least form:
// each makes the prototypes and internal functions of its group into their
// reserved cells, so that a machine's cells are complete from the start.
// The built-in groups replace them one by one with the whole objects.
#include "Objects.h"

#include <cmath>

namespace {

// Moves the stack top into a reserved cell.
void Store(sxMachine* the, int cell) {
  sxSlot* slot = fxCell(the, cell);
  slot->kind = the->stack->kind;
  slot->value = the->stack->value;
  fxPop(the);
}

// A new ordinary object inheriting from the parent cell, stored in cell.
void Prototype(sxMachine* the, int parent, int cell) {
  fxPushSlot(the, fxCell(the, parent));
  fxNewObjectInstance(the);
  Store(the, cell);
}

// A host function stored in cell.
void Function(sxMachine* the, int cell, sxCallback callback, int32_t length, uint16_t ID) {
  fxNewHostFunction(the, callback, length, ID);
  Store(the, cell);
}

// A host function appended to the instance as a method.
void Method(sxMachine* the, sxSlot* instance, sxCallback callback, int32_t length, uint16_t ID) {
  sxSlot* function = fxNewHostFunction(the, callback, length, ID);
  sxSlot* property = fxNextSlot(the, fxLastProperty(the, instance), ID, SX_DONT_ENUM_FLAG);
  fxReference(the, property, function);
  fxPop(the);
}

void Nothing(sxMachine* the) {}

// A wrapper prototype holding the primitive, stored in cell.
void WrapperPrototype(sxMachine* the, int cell, sxSlot* (*make)(sxMachine*)) {
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  make(the);
  Store(the, cell);
}

sxSlot* NewWrapper(sxMachine* the, int8_t kind) {
  sxSlot* instance = fxNewObjectInstance(the);
  sxSlot* internal = fxNextSlot(the, instance, 0, SX_INTERNAL_DATA_FLAGS);
  internal->kind = kind;
  internal->value.words = {nullptr, nullptr};
  return instance;
}

void fx_Object_prototype_toString(sxMachine* the) {
  sxSlot* result = the->frame + SX_FRAME_RESULT;
  fxSlotToTag(the, the->frame + SX_FRAME_THIS, result);
  if (!result->value.string.length) {
    result->kind = SX_STRING_X_KIND;
    result->value.string.data = const_cast<sxUnit*>(u"Object");
    result->value.string.length = 6;
  }
  fxAdornStringC(the, u"[object ", result, u"]");
}

// The primitive of a wrapper, or this itself.
void fx_Object_prototype_valueOf(sxMachine* the) {
  sxSlot* self = the->frame + SX_FRAME_THIS;
  sxSlot* result = the->frame + SX_FRAME_RESULT;
  *result = *self;
  result->next = nullptr;
  sxSlot* instance = fxGetInstance(the, self);
  sxSlot* first = instance ? instance->next : nullptr;
  if (first && (first->flag & SX_INTERNAL_FLAG) && first->kind >= SX_BOOLEAN_KIND && first->kind <= SX_SYMBOL_KIND) {
    result->kind = first->kind;
    result->value = first->value;
  }
}

}  // namespace

sxSlot* fxNewNumberInstance(sxMachine* the) {
  sxSlot* instance = NewWrapper(the, SX_NUMBER_KIND);
  instance->next->value.number = 0;
  return instance;
}

sxSlot* fxNewBooleanInstance(sxMachine* the) {
  sxSlot* instance = NewWrapper(the, SX_BOOLEAN_KIND);
  instance->next->value.boolean = 0;
  return instance;
}

sxSlot* fxNewSymbolInstance(sxMachine* the) {
  sxSlot* instance = NewWrapper(the, SX_SYMBOL_KIND);
  instance->next->value.symbol.ID = 0;
  return instance;
}

sxSlot* fxNewProxyInstance(sxMachine* the) {
  sxSlot* from = fxGetInstance(the, the->stack);
  sxSlot* source = from && from->next && from->next->kind == SX_PROXY_KIND ? from->next : nullptr;
  sxSlot* instance = fxNewSlot(the);
  instance->kind = SX_INSTANCE_KIND;
  instance->value.instance = {nullptr, nullptr};
  fxPush(the);
  fxReference(the, the->stack, instance);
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

void fxBuildObject(sxMachine* the) {
  sxSlot* prototype = fxGetInstance(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  Method(the, prototype, fx_Object_prototype_toString, 0, SX_ID_TO_STRING);
  Method(the, prototype, fx_Object_prototype_valueOf, 0, SX_ID_VALUE_OF);
  Method(the, prototype, fx_Object_prototype_toPrimitive, 1, SX_ID_SYMBOL_TO_PRIMITIVE);
}

void fxBuildNumber(sxMachine* the) { WrapperPrototype(the, SX_NUMBER_PROTOTYPE_CELL, fxNewNumberInstance); }

void fxBuildDate(sxMachine* the) { Prototype(the, SX_OBJECT_PROTOTYPE_CELL, SX_DATE_PROTOTYPE_CELL); }

void fxBuildSymbol(sxMachine* the) { WrapperPrototype(the, SX_SYMBOL_PROTOTYPE_CELL, fxNewSymbolInstance); }

void fxBuildProxy(sxMachine* the) {
  Function(the, SX_PROXY_GETTER_CELL, fxProxyGetter, 0, 0);
  Function(the, SX_PROXY_SETTER_CELL, fxProxySetter, 1, 0);
  sxSlot* accessor = fxCell(the, SX_HOST_ACCESSOR_CELL);
  accessor->kind = SX_ACCESSOR_KIND;
  accessor->value.accessor.getter = nullptr;
  accessor->value.accessor.setter = nullptr;
  sxSlot* getter = fxNewHostFunction(the, Nothing, 0, 0);
  accessor->value.accessor.getter = getter;
  fxPop(the);
}

void fxBuildModule(sxMachine* the) {
  Prototype(the, SX_OBJECT_PROTOTYPE_CELL, SX_MODULE_PROTOTYPE_CELL);
  Function(the, SX_MODULE_FUNCTION_CELL, Nothing, 0, 0);
  Prototype(the, SX_OBJECT_PROTOTYPE_CELL, SX_TRANSFER_PROTOTYPE_CELL);
  Function(the, SX_TRANSFER_FUNCTION_CELL, Nothing, 0, 0);
}
