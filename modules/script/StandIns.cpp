// Stand-ins for what the compiler, the interpreter and the module loader
// provide once they land: modules are not found,
// and calls run host functions only. Each is replaced by the real one.
#include "Script.h"

// Weak, so that a test can stand in a host that delivers texts.
__attribute__((weak)) sxSlot* fxRequireModule(sxMachine* the, uint16_t moduleID, sxSlot* path, int fetch) {
  return nullptr;
}
__attribute__((weak)) const sxUnit* fxModuleSourceText(sxMachine*, sxSlot*, int32_t* length) {
  *length = 0;
  return nullptr;
}
__attribute__((weak)) void fxUnqueueModule(sxMachine*, sxSlot*) {}
