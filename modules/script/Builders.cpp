// What is left of the least builders: the Boolean wrapper's instance maker
// and the compiler's trace text of names.
#include "Objects.h"

#include <cmath>

namespace {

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

