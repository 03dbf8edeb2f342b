// Stand-ins for what the compiler, the interpreter and the module loader
// provide once they land: modules are not found,
// and calls run host functions only. Each is replaced by the real one.
#include "Script.h"

sxSlot* fxRequireModule(sxMachine* the, uint16_t moduleID, sxSlot* path, int fetch) { return nullptr; }
