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

}  // namespace

sxSlot* fxNewBooleanInstance(sxMachine* the) {
  sxSlot* instance = NewWrapper(the, SX_BOOLEAN_KIND);
  instance->next->value.boolean = 0;
  return instance;
}

void fxBuildModule(sxMachine* the) {
  Prototype(the, SX_OBJECT_PROTOTYPE_CELL, SX_MODULE_PROTOTYPE_CELL);
  Function(the, SX_MODULE_FUNCTION_CELL, Nothing, 0, 0);
  Prototype(the, SX_OBJECT_PROTOTYPE_CELL, SX_TRANSFER_PROTOTYPE_CELL);
  Function(the, SX_TRANSFER_FUNCTION_CELL, Nothing, 0, 0);
}
