// The stack operations by which native code sets, defines and deletes the
// properties of the object on the stack top, with the value below it.
#include <cstdio>

#include "Objects.h"

namespace {

// Throws a type error whose %s is the key's name, or the index.
[[noreturn]] void ThrowKey(sxMachine* the, const char* format, uint16_t ID, int32_t index) {
  // ID 0 marks an index key, which has no name to look up and is printed as a number instead.
  if (ID) fxThrowID(the, SX_ERROR_TYPE, format, ID);
  char text[16];
  std::snprintf(text, sizeof(text), "%d", index);
  fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, format, text);
}

// Converts the key on the stack top for the object below it and pops it.
void PullKey(sxMachine* the, uint16_t* ID, int32_t* index) {
  // The object must be converted before the key, because fxAt reads its reference. After the pop
  // the object is on top again.
  fxToInstance(the, the->stack + 1);
  sxSlot* key = fxAt(the, the->stack[1].value.reference, the->stack);
  *ID = key->value.at.ID;
  *index = key->value.at.index;
  fxPop(the);
}

void Swap(sxMachine* the) {
  the->scratch = the->stack[0];
  the->stack[0] = the->stack[1];
  the->stack[1] = the->scratch;
}

// Defines the key on the object at the top from the value below it; the
// object is popped. Answers the success.
int Define(sxMachine* the, uint16_t ID, int32_t index, uint8_t attributes, int mask) {
  // On entry the object is on top with the value below. Pushing the descriptor shifts them to
  // stack[1] and stack[2], which is why the value is read from stack[2].
  fxToInstance(the, the->stack);
  sxSlot* instance = the->stack->value.reference;
  sxSlot* descriptor = fxPush(the);
  descriptor->kind = the->stack[2].kind;
  descriptor->value = the->stack[2].value;
  // For an accessor the value supplies the function. It fills one side and leaves the other null;
  // when both bits are set, the getter is chosen.
  if (mask & (SX_DEFINE_GETTER | SX_DEFINE_SETTER)) {
    sxSlot* function = fxGetInstance(the, descriptor);
    descriptor->kind = SX_ACCESSOR_KIND;
    descriptor->value.accessor.getter = (mask & SX_DEFINE_GETTER) ? function : nullptr;
    descriptor->value.accessor.setter = (mask & SX_DEFINE_GETTER) ? nullptr : function;
  }
  descriptor->flag = attributes & SX_BUILT_IN_DATA_FLAGS;
  int result = fxDefineInstanceProperty(the, instance, ID, index, descriptor, mask);
  // Drops the descriptor and the object, so the value is left on top for the caller.
  the->stack += 2;
  return result;
}

}  // namespace

// Takes the object on top and the value below, and swaps them so that the value can be handed to
// fxSetProperty as the->stack. For a data property both slots shrink to one, which holds the
// value.
void fxSetAll(sxMachine* the, uint16_t ID, int32_t index) {
  fxToInstance(the, the->stack);
  Swap(the);
  sxSlot* instance = the->stack[1].value.reference;
  sxSlot* property = fxSetProperty(the, instance, ID, index, the->stack, 0);
  if (!property) ThrowKey(the, "[qvSet] %s: not extensible", ID, index);
  if (property->kind == SX_ACCESSOR_KIND) {
    sxSlot* setter = property->value.accessor.setter;
    if (!fxIsFunction(setter)) ThrowKey(the, "[qvSet] %s: no setter", ID, index);
    // The value becomes argument 0 in place of the object.
    the->stack[1].kind = the->stack->kind;
    the->stack[1].value = the->stack->value;
    // The call layout, from the deepest slot up, is argument, argument count, this, function and
    // two more slots. The count overwrites the old top, as the value has already moved down.
    fxInteger(the, the->stack, 1);
    fxReference(the, fxPush(the), instance);
    fxReference(the, fxPush(the), setter);
    fxPush(the);
    fxPush(the);
    fxRunCode(the);
    return;
  }
  if (property->flag & SX_DONT_SET_FLAG) ThrowKey(the, "[qvSet] %s: not writable", ID, index);
  // Copying kind and value alone keeps the property's own ID, flags and link.
  property->kind = the->stack->kind;
  property->value = the->stack->value;
  the->stack[1].kind = the->stack->kind;
  the->stack[1].value = the->stack->value;
  fxPop(the);
}

// Expects the key on top, then the object, then the value; PullKey leaves the order fxSetAll
// needs.
void fxSetAt(sxMachine* the) {
  uint16_t ID;
  int32_t index;
  PullKey(the, &ID, &index);
  fxSetAll(the, ID, index);
}

// A named key travels with index -1, while ID 0 becomes index 0.
void fxSetID(sxMachine* the, uint16_t ID) { fxSetAll(the, ID, ID ? -1 : 0); }

void fxSetIndex(sxMachine* the, int32_t index) { fxSetAll(the, 0, index); }

void fxDefineAll(sxMachine* the, uint16_t ID, int32_t index, uint8_t attributes, int mask) {
  if (!Define(the, ID, index, attributes, mask))
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "define %ld: not configurable", long(ID));
}

void fxDefineAt(sxMachine* the, uint8_t attributes, int mask) {
  uint16_t ID;
  int32_t index;
  PullKey(the, &ID, &index);
  fxDefineAll(the, ID, index, attributes, mask);
}

void fxDefineID(sxMachine* the, uint16_t ID, uint8_t attributes, int mask) {
  fxDefineAll(the, ID, -1, attributes, mask);
}

void fxDefineIndex(sxMachine* the, int32_t index, uint8_t attributes, int mask) {
  fxDefineAll(the, 0, index, attributes, mask);
}

// Unlike the fxDefine functions, the fxPut pair adds SX_DEFINE_ATTRIBUTES to the mask and returns
// a failure to the caller instead of throwing.
int fxPutAt(sxMachine* the, uint8_t attributes, int mask) {
  uint16_t ID;
  int32_t index;
  PullKey(the, &ID, &index);
  return Define(the, ID, index, attributes, mask | SX_DEFINE_ATTRIBUTES);
}

int fxPutID(sxMachine* the, uint16_t ID, uint8_t attributes, int mask) {
  return Define(the, ID, -1, attributes, mask | SX_DEFINE_ATTRIBUTES);
}

// Returns the outcome without throwing, unlike fxDeleteID and fxDeleteIndex. PullKey has already
// converted the object, so no second conversion is needed; the object stays on the stack.
int fxDeleteAt(sxMachine* the) {
  uint16_t ID;
  int32_t index;
  PullKey(the, &ID, &index);
  return fxDeleteInstanceProperty(the, the->stack->value.reference, ID, index);
}

void fxDeleteID(sxMachine* the, uint16_t ID) {
  fxToInstance(the, the->stack);
  if (!fxDeleteInstanceProperty(the, the->stack->value.reference, ID, -1))
    fxThrowID(the, SX_ERROR_TYPE, "[delete] %s: not configurable", ID);
}

void fxDeleteIndex(sxMachine* the, int32_t index) {
  fxToInstance(the, the->stack);
  if (!fxDeleteInstanceProperty(the, the->stack->value.reference, 0, index))
    fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "delete %ld: not configurable", long(index));
}
