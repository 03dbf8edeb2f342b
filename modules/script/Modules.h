// The module loader and its linking: modules are known by the key ID of
// their absolute address, which the host's fetch hook computes; the host
// answers a fetch with fxInsertModule, and every insertion runs a batch that
// loads the queued modules, orders them dependencies first, links their
// imports and exports to shared binding cells, and runs their bodies.
#pragma once
#include "Objects.h"

// The cells of a module object after its instance cell, in order.
enum : int {
  SX_MODULE_CELL_BODY = 0,   // module kind: w0 the body function, w1 the promise
  SX_MODULE_CELL_TRANSFERS,  // a reference to the object holding the Transfers
  SX_MODULE_CELL_EXPORTS,    // a reference to the exports list
  SX_MODULE_CELL_PATH,       // the specifier it was first queued with
  SX_MODULE_CELL_SOURCE,     // its text once delivered (ID = the module ID)
};

// The properties of a Transfer object, in order.
enum : int {
  SX_TRANSFER_LOCAL = 0,
  SX_TRANSFER_FROM,
  SX_TRANSFER_IMPORT,
  SX_TRANSFER_ALIASES,
  SX_TRANSFER_CLOSURE,
};

// Modes of the host's fetch hook.
enum : unsigned {
  SX_FETCH_RESOLVE = 0,  // the module ID of a path; nothing fetched
  SX_FETCH_LATER = 1,    // import(): fetched when the host can
  SX_FETCH_NOW = 2,      // require, static imports, source maps
};

// requireFlag bits.
enum : uint8_t { SX_REQUIRE_RUNNING = 0x01, SX_REQUIRE_WEAK = 0x02 };

enum : int {
  SX_MODULE_BUCKETS = 512,
  SX_MODULE_PATH_UNITS = 1024,  // the merged specifier, terminator included
};

// IDs of the names the loader uses.
enum : uint16_t {
  SX_ID_DEFAULT_EXPORT = 16,  // "*default*"
  SX_ID_DIRNAME = 224,
  SX_ID_FILENAME = 225,
  SX_ID_ALIASES = 246,
  SX_ID_BUSY = 316,
  SX_ID_CACHE = 320,
  SX_ID_CLOSURE = 368,
  SX_ID_DEFAULT = 454,
  SX_ID_FROM = 556,
  SX_ID_MODULE_ID = 664,  // "id"
  SX_ID_IMPORT = 668,
  SX_ID_LOCAL = 756,
  SX_ID_META = 780,
  SX_ID_REQUIRE = 969,
  SX_ID_RESOLVE = 974,
  SX_ID_URI = 1210,
  SX_ID_URL = 1211,
  SX_ID_WEAK = 1225,
};

// The cell of a module object at that position (SX_MODULE_CELL_...).
sxSlot* fxModuleCell(sxSlot* module, int position);
// The property of a Transfer object at that position (SX_TRANSFER_...).
sxSlot* fxTransferCell(sxSlot* transfer, int position);
// The module object an entry (a list or table cell) refers to.
inline sxSlot* fxEntryModule(sxSlot* entry) {
  return entry && entry->kind == SX_REFERENCE_KIND ? entry->value.reference : nullptr;
}

sxSlot* fxGetModule(sxMachine* the, uint16_t moduleID);
void fxSetModule(sxMachine* the, uint16_t moduleID, sxSlot* entry);
uint16_t fxDefineModule(sxMachine* the, uint16_t baseID, const sxUnit* specifier, int32_t length);
sxSlot* fxQueueModule(sxMachine* the, uint16_t moduleID, const sxUnit* specifier, int32_t length);
uint16_t fxRequestModule(sxMachine* the, uint16_t moduleID, int fetch);
uint16_t fxCurrentModuleID(sxMachine* the);
sxSlot* fxCurrentModule(sxMachine* the);

// Moves a loaded module and, first, the loaded modules it imports onto the
// ordered list.
void fxOrderModule(sxMachine* the, sxSlot* entry);

// The entry with that ID in a list instance (a reserved cell's), or null.
sxSlot* fxFindModuleEntry(sxMachine* the, int cell, uint16_t moduleID);

// Linking.
void fxResolveModules(sxMachine* the);
void fxRecurseExports(sxMachine* the, uint16_t moduleID, sxSlot* visited, sxSlot* list);
void fxResolveExports(sxMachine* the, sxSlot* entry);
void fxResolveLocals(sxMachine* the, sxSlot* entry);
void fxResolveTransfer(sxMachine* the, uint16_t moduleID, uint16_t nameID, sxSlot* transfer);
sxSlot* fxMakeExportCatalog(sxMachine* the, sxSlot* module);
// The binding a module exports under that name, or null.
sxSlot* fxFindExportBinding(sxMachine* the, sxSlot* module, uint16_t nameID);

void fx_Module(sxMachine* the);
void fx_Transfer(sxMachine* the);
void fx_require(sxMachine* the);
void fx_require_resolve(sxMachine* the);
void fx_require_weak(sxMachine* the);
void fx_require_get_busy(sxMachine* the);
void fx_require_set_busy(sxMachine* the);
void fx_require_get_cache(sxMachine* the);
void fx_import(sxMachine* the);
void fx_import_get_meta(sxMachine* the);
void fx_Module_prototype_get_id(sxMachine* the);
void fx_Module_prototype_get_uri(sxMachine* the);
void fx_Module_prototype_get___dirname(sxMachine* the);
void fx_Module_prototype_get___filename(sxMachine* the);
