// Function instances: naming, the flags of script functions, the base test
// that tells whether `new` makes its own object, and whether the running
// function is a method of an object (for private members).
#include "Objects.h"
#include "Opcodes.h"

namespace {

bool IsCallableCell(const sxSlot* cell) {
  return cell && (cell->flag & SX_INTERNAL_FLAG) &&
         (cell->kind == SX_CALLBACK_KIND || cell->kind == SX_CODE_KIND || cell->kind == SX_CODE_X_KIND);
}

}  // namespace

void fxRenameFunction(sxMachine* the, sxSlot* instance, uint16_t ID, uint16_t formerID, const sxUnit* prefix) {
  if (!instance || !IsCallableCell(instance->next)) return;
  sxSlot* code = instance->next;
  if (code->ID && code->ID != formerID) return;
  code->ID = ID;
  sxSlot* name = nullptr;
  for (sxSlot* cell = code->next; cell; cell = cell->next)
    if (cell->ID == SX_ID_NAME && !(cell->flag & SX_INTERNAL_FLAG)) {
      name = cell;
      break;
    }
  if (!name) {
    sxSlot* last = fxLastProperty(the, instance);
    name = fxNextSlot(the, last, SX_ID_NAME, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  }
  const sxUnit* text = fxName(the, ID);
  name->kind = SX_STRING_X_KIND;
  name->value.string.data = const_cast<sxUnit*>(text ? text : u"");
  name->value.string.length = fxstrlen(name->value.string.data);
  if (prefix) fxAdornStringC(the, prefix, name, nullptr);
}

int fxFunctionInstanceFlags(sxMachine* the, sxSlot* instance) {
  sxSlot* code = instance ? instance->next : nullptr;
  if (!code || code->kind != SX_CODE_KIND || !(code->flag & SX_INTERNAL_FLAG)) return 0;
  const uint8_t* bytes = code->value.code.address;
  return bytes && bytes[0] == SX_CODE_BEGIN_FUNCTION ? bytes[1] : 0;
}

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

int fxRunningInMethodOf(sxMachine* the, sxSlot* instance) {
  if (!the->frame) return 0;
  sxSlot* function = fxGetInstance(the, the->frame + SX_FRAME_FUNCTION);
  if (!function || !function->next) return 0;
  sxSlot* home = function->next->next;
  if (!home || home->kind != SX_HOME_KIND || !home->value.home.object) return 0;
  sxSlot* owner = (instance->flag & SX_HOME_FLAG) ? instance : instance->value.instance.prototype;
  return home->value.home.object == owner;
}

sxSlot* fxNewFunctionInstance(sxMachine* the, uint16_t ID) {
  sxSlot* module = nullptr;
  if (the->frame) {
    sxSlot* running = fxGetInstance(the, the->frame + SX_FRAME_FUNCTION);
    if (running && IsCallableCell(running->next) && running->next->next && running->next->next->kind == SX_HOME_KIND)
      module = running->next->next->value.home.module;
  }
  sxSlot* instance = fxNewObjectInstance(the);
  sxSlot* code = fxNextSlot(the, instance, 0, SX_INTERNAL_DATA_FLAGS);
  code->kind = SX_CODE_KIND;
  code->value.code.address = nullptr;
  code->value.code.closures = nullptr;
  sxSlot* home = fxNextSlot(the, code, 0, SX_INTERNAL_DATA_FLAGS);
  home->kind = SX_HOME_KIND;
  home->value.home.object = nullptr;
  home->value.home.module = module;
  sxSlot* length = fxNextSlot(the, home, SX_ID_LENGTH, SX_DONT_ENUM_FLAG | SX_DONT_SET_FLAG);
  fxInteger(the, length, 0);
  if (ID) fxRenameFunction(the, instance, ID, 0, nullptr);
  return instance;
}
