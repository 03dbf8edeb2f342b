// The builders the machine calls, in their fixed order, in their least form:
// each makes the prototypes and internal functions of its group into their
// reserved cells, so that a machine's cells are complete from the start.
// The built-in groups replace them one by one with the whole objects.
#include "Objects.h"

#include <cmath>

namespace {

enum : uint32_t { kWeakTableBuckets = 31 };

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

sxSlot* NewWeakTableInstance(sxMachine* the, int8_t kind) {
  sxSlot* instance = fxNewObjectInstance(the);
  sxSlot* table = fxNextSlot(the, instance, 0, SX_INTERNAL_DATA_FLAGS);
  table->kind = kind;
  table->value.table.address = nullptr;
  table->value.table.length = 0;
  // One extra pointer after the buckets links the table while collecting.
  sxSlot** buckets = (sxSlot**)fxNewChunk(the, (kWeakTableBuckets + 1) * sizeof(sxSlot*));
  for (uint32_t i = 0; i <= kWeakTableBuckets; i++) buckets[i] = nullptr;
  table->value.table.address = buckets;
  table->value.table.length = kWeakTableBuckets;
  return instance;
}

// The String index accessor's getter: the unit at the index the wrapper's
// key holder records, as a one-unit string.
void fx_String_prototype_index(sxMachine* the) {
  sxSlot* instance = fxGetInstance(the, the->frame + SX_FRAME_THIS);
  sxSlot* text = instance ? instance->next : nullptr;
  if (!text || (text->kind != SX_STRING_KIND && text->kind != SX_STRING_X_KIND) || !text->next) return;
  int32_t index = text->next->value.integer;
  if (index < 0 || index >= text->value.string.length) return;
  sxUnit unit = text->value.string.data[index];
  fxCopyString(the, the->frame + SX_FRAME_RESULT, &unit, 1);
}

}  // namespace

namespace {

// The wrapper's text cell when the index lies below its length, with the
// index recorded in its key holder.
sxSlot* StringIndex(sxMachine* the, sxSlot* instance, int32_t index) {
  sxSlot* text = instance ? instance->next : nullptr;
  if (!text || (text->kind != SX_STRING_KIND && text->kind != SX_STRING_X_KIND) || !text->next) return nullptr;
  if (index < 0 || index >= text->value.string.length) return nullptr;
  text->next->kind = SX_INTEGER_KIND;
  text->next->value.integer = index;
  return fxCell(the, SX_STRING_ACCESSOR_CELL);
}

}  // namespace

sxSlot* fxGetStringProperty(sxMachine* the, sxSlot* instance, int32_t index) {
  return StringIndex(the, instance, index);
}

sxSlot* fxSetStringProperty(sxMachine* the, sxSlot* instance, int32_t index) {
  return StringIndex(the, instance, index);
}

int fxRemoveStringProperty(sxMachine* the, sxSlot* instance, int32_t index) { return 0; }

sxSlot* fxNewBooleanInstance(sxMachine* the) {
  sxSlot* instance = NewWrapper(the, SX_BOOLEAN_KIND);
  instance->next->value.boolean = 0;
  return instance;
}

sxSlot* fxNewRegExpInstance(sxMachine* the) { return NewWrapper(the, SX_REGEXP_KIND); }

sxSlot* fxNewPromiseInstance(sxMachine* the) {
  sxSlot* instance = NewWrapper(the, SX_PROMISE_KIND);
  instance->next->value.integer = 0;  // new
  sxSlot* reactions = fxNextSlot(the, instance->next, 0, SX_INTERNAL_DATA_FLAGS);
  reactions->kind = SX_LIST_KIND;
  reactions->value.list.first = nullptr;
  reactions->value.list.first = fxNewSlot(the);  // the head; reactions are appended after it
  return instance;
}

sxSlot* fxNewWeakSetInstance(sxMachine* the) { return NewWeakTableInstance(the, SX_WEAK_SET_KIND); }
sxSlot* fxNewWeakMapInstance(sxMachine* the) { return NewWeakTableInstance(the, SX_WEAK_MAP_KIND); }

void fxBuildString(sxMachine* the) {
  WrapperPrototype(the, SX_STRING_PROTOTYPE_CELL, fxNewStringInstance);
  Prototype(the, SX_ITERATOR_PROTOTYPE_CELL, SX_STRING_ITERATOR_PROTOTYPE_CELL);
  sxSlot* accessor = fxCell(the, SX_STRING_ACCESSOR_CELL);
  accessor->kind = SX_ACCESSOR_KIND;
  accessor->value.accessor.getter = nullptr;
  accessor->value.accessor.setter = nullptr;
  sxSlot* getter = fxNewHostFunction(the, fx_String_prototype_index, 0, 0);
  accessor->value.accessor.getter = getter;
  fxPop(the);
}

void fxBuildDate(sxMachine* the) { Prototype(the, SX_OBJECT_PROTOTYPE_CELL, SX_DATE_PROTOTYPE_CELL); }

void fxBuildMath(sxMachine* the) {}

void fxBuildRegExp(sxMachine* the) {
  Prototype(the, SX_OBJECT_PROTOTYPE_CELL, SX_REGEXP_PROTOTYPE_CELL);
  Function(the, SX_REGEXP_CELL, Nothing, 2, 0);
}

void fxBuildJSON(sxMachine* the) {}

void fxBuildDataView(sxMachine* the) {
  Prototype(the, SX_OBJECT_PROTOTYPE_CELL, SX_ARRAY_BUFFER_PROTOTYPE_CELL);
  Prototype(the, SX_OBJECT_PROTOTYPE_CELL, SX_DATA_VIEW_PROTOTYPE_CELL);
  Prototype(the, SX_OBJECT_PROTOTYPE_CELL, SX_TYPED_ARRAY_PROTOTYPE_CELL);
  for (int cell = SX_TYPED_ARRAY_ENTRIES_ITERATOR_CELL; cell <= SX_TYPED_ARRAY_VALUES_ITERATOR_CELL; cell++)
    Prototype(the, SX_ITERATOR_PROTOTYPE_CELL, cell);
}

void fxBuildPromise(sxMachine* the) {
  Prototype(the, SX_OBJECT_PROTOTYPE_CELL, SX_PROMISE_PROTOTYPE_CELL);
  Function(the, SX_PROMISE_CELL, Nothing, 1, 0);
  for (int cell = SX_RESOLVE_PROMISE_CELL; cell <= SX_ON_REJECTED_PROMISE_CELL; cell++)
    Function(the, cell, Nothing, 1, 0);
}

void fxBuildMapSet(sxMachine* the) {
  for (int cell = SX_MAP_PROTOTYPE_CELL; cell <= SX_WEAK_SET_PROTOTYPE_CELL; cell++)
    Prototype(the, SX_OBJECT_PROTOTYPE_CELL, cell);
  for (int cell = SX_MAP_ENTRIES_ITERATOR_CELL; cell <= SX_SET_VALUES_ITERATOR_CELL; cell++)
    Prototype(the, SX_ITERATOR_PROTOTYPE_CELL, cell);
}

void fxBuildModule(sxMachine* the) {
  Prototype(the, SX_OBJECT_PROTOTYPE_CELL, SX_MODULE_PROTOTYPE_CELL);
  Function(the, SX_MODULE_FUNCTION_CELL, Nothing, 0, 0);
  Prototype(the, SX_OBJECT_PROTOTYPE_CELL, SX_TRANSFER_PROTOTYPE_CELL);
  Function(the, SX_TRANSFER_FUNCTION_CELL, Nothing, 0, 0);
}
