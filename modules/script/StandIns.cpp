// Stand-ins for what the compiler, the interpreter and the module loader
// provide once they land: no script compiles yet, modules are not found,
// and calls run host functions only. Each is replaced by the real one.
#include "Script.h"

sxScript* fxParseScript(sxMachine* the, uint16_t moduleID, const sxUnit* text, int32_t length, uint32_t flags) {
  return nullptr;
}

sxSlot* fxRequireModule(sxMachine* the, uint16_t moduleID, sxSlot* path, int fetch) { return nullptr; }
