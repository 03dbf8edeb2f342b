// The module loader: the module table and the lists of the reserved cells,
// the host protocol, the batch run by every insertion, the Module and
// Transfer functions that compiled module code constructs, and the globals
// require and import. The engine never reads files itself: the host's fetch
// hook names modules and delivers their texts.
#include "Modules.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

sxSlot* Result(sxMachine* the) { return the->frame + SX_FRAME_RESULT; }
sxSlot* This(sxMachine* the) { return the->frame + SX_FRAME_THIS; }

void Copy(sxSlot* to, const sxSlot* from) {
  to->kind = from->kind;
  to->value = from->value;
}

// The instance a list cell refers to.
sxSlot* List(sxMachine* the, int cell) { return fxCell(the, cell)->value.reference; }

sxSlot* TableCell(sxMachine* the) { return List(the, SX_MODULES_CELL)->next; }

bool IsString(const sxSlot* slot) { return slot->kind == SX_STRING_KIND || slot->kind == SX_STRING_X_KIND; }

// Appends an entry (ID, reference to module) at the end of a list instance.
sxSlot* Append(sxMachine* the, sxSlot* list, uint16_t ID, sxSlot* module) {
  sxSlot* entry = fxNextSlot(the, fxLastProperty(the, list), ID, 0);
  fxReference(the, entry, module);
  return entry;
}

void Unlink(sxMachine* the, sxSlot* list, sxSlot* entry) {
  for (sxSlot* previous = list; previous->next; previous = previous->next)
    if (previous->next == entry) {
      fxMarkBarrier(the, entry);
      previous->next = entry->next;
      fxForgetPropertyCells(the);
      entry->next = nullptr;
      return;
    }
}

// A list instance made into a reserved cell.
void MakeList(sxMachine* the, int cell) {
  fxNewInstance(the);
  Copy(fxCell(the, cell), the->stack);
  fxPop(the);
}

// The module table: an instance whose one cell is a weak set table, so that
// the collector drops the entries of modules nothing else reaches.
void MakeTable(sxMachine* the) {
  sxSlot* instance = fxNewInstance(the);
  sxSlot* table = fxNextSlot(the, instance, 0, SX_INTERNAL_DATA_FLAGS);
  int32_t count = SX_MODULE_BUCKETS + 1;  // and the collector's link word
  sxSlot** buckets = (sxSlot**)fxNewChunk(the, int64_t(count) * int64_t(sizeof(sxSlot*)));
  std::memset((void*)buckets, 0, size_t(count) * sizeof(sxSlot*));
  table->value.table.address = buckets;
  table->value.table.length = SX_MODULE_BUCKETS;
  table->kind = SX_WEAK_SET_KIND;
  Copy(fxCell(the, SX_MODULES_CELL), the->stack);
  fxPop(the);
}

// Whether the queue holds a module whose text has arrived.
bool QueueHasText(sxMachine* the) {
  for (sxSlot* entry = List(the, SX_MODULE_QUEUE_CELL)->next; entry; entry = entry->next) {
    sxSlot* source = fxModuleCell(fxEntryModule(entry), SX_MODULE_CELL_SOURCE);
    if (IsString(source) && source->value.string.length > 0) return true;
  }
  return false;
}

// Removes the host table "@" a module keeps while its body has not run.
void RemoveHostTable(sxMachine* the, sxSlot* module) {
  for (sxSlot* previous = fxModuleCell(module, SX_MODULE_CELL_SOURCE); previous && previous->next;
       previous = previous->next)
    if (previous->next->ID == SX_ID_HOST_TABLE) {
      fxMarkBarrier(the, previous->next);
      previous->next = previous->next->next;
      fxForgetPropertyCells(the);
      return;
    }
}

// Forgets a module's body that will not run; a marking in steps under way
// keeps what it held.
void DropBody(sxMachine* the, sxSlot* module) {
  sxSlot* cell = fxModuleCell(module, SX_MODULE_CELL_BODY);
  fxMarkBarrier(the, cell);
  cell->value.module.body = nullptr;
}

// Settles a module's promise, once, and forgets it.
void SettleModule(sxMachine* the, sxSlot* module, sxSlot* value, int resolve) {
  sxSlot* cell = fxModuleCell(module, SX_MODULE_CELL_BODY);
  sxSlot* promise = cell->value.module.promise;
  if (!promise) return;
  fxMarkBarrier(the, cell);
  cell->value.module.promise = nullptr;
  fxReference(the, fxPush(the), promise);
  // What rejects a module reaches the host through the batch, not as a
  // rejection nobody handled; settling jumps nowhere, so the hook comes back.
  auto track = the->trackRejection;
  if (!resolve) the->trackRejection = nullptr;
  fxSetPromiseResult(the, promise, value, resolve);
  the->trackRejection = track;
  fxPop(the);
}

void ResolveWithCatalog(sxMachine* the, sxSlot* module) {
  if (!fxModuleCell(module, SX_MODULE_CELL_BODY)->value.module.promise) return;
  fxMakeExportCatalog(the, module);
  fxPushSlot(the, fxCell(the, SX_RESULT_CELL));
  SettleModule(the, module, the->stack, 1);
  fxPop(the);
}

// After a failure: every module of the batch not yet run is rejected with
// the exception and loses its body, and the lists are emptied.
void AbandonBatch(sxMachine* the, sxSlot* exception) {
  for (int cell : {SX_LOADED_MODULES_CELL, SX_ORDERED_MODULES_CELL}) {
    sxSlot* list = List(the, cell);
    while (sxSlot* entry = list->next) {
      fxPushSlot(the, entry);
      fxMarkBarrier(the, entry);
      list->next = entry->next;
      fxForgetPropertyCells(the);
      sxSlot* module = fxEntryModule(the->stack);
      DropBody(the, module);
      RemoveHostTable(the, module);
      SettleModule(the, module, exception, 0);
      fxPop(the);
    }
  }
}

void LoadModule(sxMachine* the, sxSlot* entry);
void ImportModule(sxMachine* the, uint16_t moduleID, sxSlot* transfer);
void RunModules(sxMachine* the, sxSlot* volatile* running);

// The batch: load every queued module whose text has arrived, order, link
// and run; again while texts delivered meanwhile wait in the queue.
void RunBatch(sxMachine* the) {
  the->insertFlag = 1;
  sxSlot* volatile running = nullptr;
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    do {
      sxSlot* queue = List(the, SX_MODULE_QUEUE_CELL);
      while (sxSlot* first = queue->next) {
        fxPushSlot(the, first);
        the->stack->ID = first->ID;
        fxMarkBarrier(the, first);
        queue->next = first->next;
        fxForgetPropertyCells(the);
        sxSlot* source = fxModuleCell(fxEntryModule(the->stack), SX_MODULE_CELL_SOURCE);
        if (IsString(source) && source->value.string.length > 0) LoadModule(the, the->stack);
        fxPop(the);
      }
      fxResolveModules(the);
      RunModules(the, &running);
      List(the, SX_PRESENT_IMPORTS_CELL)->next = nullptr;
    } while (QueueHasText(the));
    the->firstJump = jump.previous;
    the->insertFlag = 0;
    return;
  }
  fxLandJump(the, &jump);
  sxSlot* exception = fxPush(the);
  Copy(exception, fxCell(the, SX_EXCEPTION_CELL));
  if (running) {
    fxReference(the, fxPush(the), (sxSlot*)running);
    SettleModule(the, (sxSlot*)running, exception, 0);
    fxPop(the);
  }
  AbandonBatch(the, exception);
  List(the, SX_PRESENT_IMPORTS_CELL)->next = nullptr;
  the->insertFlag = 0;
  Copy(fxCell(the, SX_EXCEPTION_CELL), exception);
  fxPop(the);
  fxJump(the);
}

// Compiles and runs a module's top level, which constructs its Transfers
// and Module; then its imports are found or queued.
// Runs a module's compiled top level; false when it threw.
bool RunTopLevel(sxMachine* the, sxScript* script, sxSlot* module) {
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    fxRunScriptIn(the, script, module, nullptr, nullptr, module);
    fxPop(the);
    the->firstJump = jump.previous;
    return true;
  }
  fxLandJump(the, &jump);
  return false;
}

void LoadModule(sxMachine* the, sxSlot* entry) {
  uint16_t moduleID = entry->ID;
  sxSlot* module = fxEntryModule(entry);
  sxSlot* source = fxModuleCell(module, SX_MODULE_CELL_SOURCE);
  // Its code keeps line records, named by its address or as the host named
  // the module it gave inline; the compiler copies the name first.
  uint16_t nameID = moduleID == the->mainModule && the->mainModuleName ? the->mainModuleName : moduleID;
  sxScript* script = fxParseScript(the, moduleID, source->value.string.data, source->value.string.length,
                                   SX_SCRIPT_MODULE, nullptr, fxName(the, nameID));
  if (!script) return;
  // Freed before anything else runs: a passed deadline jumps out of the
  // calls below again.
  bool ran = RunTopLevel(the, script, module);
  fxDeleteScript(script);
  if (!ran) {
    // A text that does not compile throws here: its importers see no
    // exports, and its own promise is rejected.
    DropBody(the, module);
    RemoveHostTable(the, module);
    SettleModule(the, module, fxCell(the, SX_EXCEPTION_CELL), 0);
  }
  Append(the, List(the, SX_LOADED_MODULES_CELL), moduleID, module);
  sxSlot* transfers = fxModuleCell(module, SX_MODULE_CELL_TRANSFERS);
  if (transfers->kind != SX_REFERENCE_KIND) return;
  for (sxSlot* property = transfers->value.reference->next; property; property = property->next)
    if (property->kind == SX_REFERENCE_KIND) ImportModule(the, moduleID, property->value.reference);
}

void ImportModule(sxMachine* the, uint16_t moduleID, sxSlot* transfer) {
  sxSlot* from = fxTransferCell(transfer, SX_TRANSFER_FROM);
  if (!from || !IsString(from)) return;
  uint16_t imported = fxDefineModule(the, moduleID, from->value.string.data, from->value.string.length);
  if (imported) {
    if (sxSlot* found = fxGetModule(the, imported)) {
      sxSlot* list = List(the, SX_PRESENT_IMPORTS_CELL);
      sxSlot* copy = fxNextSlot(the, list, imported, 0);
      Copy(copy, found);
    } else if (!fxFindModuleEntry(the, SX_LOADED_MODULES_CELL, imported) &&
               !fxFindModuleEntry(the, SX_MODULE_QUEUE_CELL, imported)) {
      fxQueueModule(the, imported, from->value.string.data, from->value.string.length);
      fxRequestModule(the, imported, 1);
    }
  }
  from->kind = SX_SYMBOL_KIND;
  from->value.symbol.ID = imported;
}

// Runs the ordered modules' bodies in order; running names the module whose
// body runs, for the batch's failure path.
void RunModules(sxMachine* the, sxSlot* volatile* running) {
  sxSlot* ordered = List(the, SX_ORDERED_MODULES_CELL);
  while (sxSlot* first = ordered->next) {
    fxPushSlot(the, first);
    fxMarkBarrier(the, first);
    ordered->next = first->next;
    fxForgetPropertyCells(the);
    sxSlot* module = fxEntryModule(the->stack);
    sxSlot* cell = fxModuleCell(module, SX_MODULE_CELL_BODY);
    if (sxSlot* body = cell->value.module.body) {
      *running = module;
      fxMarkBarrier(the, cell);
      cell->value.module.body = nullptr;
      fxReference(the, fxPush(the), body);
      fxCallSlots(the, body, the->stack + 1, 0, nullptr);
      fxPop(the);
      fxPop(the);
      *running = nullptr;
    }
    RemoveHostTable(the, module);
    ResolveWithCatalog(the, module);
    fxPop(the);
  }
}

// A frame of the ordering walk: a cell naming the module, then a cell
// pointing at the last transfers property looked at.
void PushOrderFrame(sxMachine* the, sxSlot* frames, const sxSlot* entry) {
  sxSlot* cursor = fxNextSlot(the, frames, 0, 0);
  cursor->kind = SX_CLOSURE_KIND;
  cursor->value.closure = nullptr;
  sxSlot* head = fxNextSlot(the, frames, entry->ID, 0);
  Copy(head, entry);
}

// The next module of the loaded list that a module imports, from the
// transfers property after the cursor's; the cursor moves on.
sxSlot* NextImported(sxMachine* the, sxSlot* module, sxSlot* cursor) {
  sxSlot* property = cursor->value.closure;
  if (property) {
    property = property->next;
  } else {
    sxSlot* transfers = fxModuleCell(module, SX_MODULE_CELL_TRANSFERS);
    property = transfers->kind == SX_REFERENCE_KIND ? transfers->value.reference->next : nullptr;
  }
  for (; property; property = property->next) {
    if (property->kind != SX_REFERENCE_KIND) continue;
    sxSlot* from = fxTransferCell(property->value.reference, SX_TRANSFER_FROM);
    if (!from || from->kind != SX_SYMBOL_KIND) continue;
    if (sxSlot* found = fxFindModuleEntry(the, SX_LOADED_MODULES_CELL, from->value.symbol.ID)) {
      cursor->value.closure = property;
      return found;
    }
  }
  cursor->value.closure = nullptr;
  return nullptr;
}

}  // namespace

// ---- the module object and its cells ---------------------------------------------

sxSlot* fxModuleCell(sxSlot* module, int position) {
  sxSlot* cell = module ? module->next : nullptr;
  for (int i = 0; cell && i < position; i++) cell = cell->next;
  return cell;
}

sxSlot* fxTransferCell(sxSlot* transfer, int position) {
  sxSlot* cell = transfer ? transfer->next : nullptr;
  for (int i = 0; cell && i < position; i++) cell = cell->next;
  return cell;
}

sxSlot* fxFindModuleEntry(sxMachine* the, int cell, uint16_t moduleID) {
  for (sxSlot* entry = List(the, cell)->next; entry; entry = entry->next)
    if (entry->ID == moduleID) return entry;
  return nullptr;
}

// ---- the table --------------------------------------------------------------------

sxSlot* fxGetModule(sxMachine* the, uint16_t moduleID) {
  sxSlot* table = TableCell(the);
  for (sxSlot* entry = table->value.table.address[moduleID % SX_MODULE_BUCKETS]; entry; entry = entry->next) {
    sxSlot* key = entry->value.entry.slot;
    if (key && key->ID == moduleID) return key;
  }
  return nullptr;
}

void fxSetModule(sxMachine* the, uint16_t moduleID, sxSlot* entry) {
  if (sxSlot* found = fxGetModule(the, moduleID)) {
    Copy(found, entry);
    return;
  }
  sxSlot* key = fxNewSlot(the);
  key->ID = moduleID;
  Copy(key, entry);
  sxSlot* root = fxPush(the);
  root->kind = SX_CLOSURE_KIND;
  root->value.closure = key;
  sxSlot* cell = fxNewSlot(the);
  cell->kind = SX_ENTRY_KIND;
  cell->value.entry.slot = key;
  cell->value.entry.hash = moduleID;
  sxSlot** bucket = &TableCell(the)->value.table.address[moduleID % SX_MODULE_BUCKETS];
  cell->next = *bucket;
  *bucket = cell;
  fxPop(the);
}

// ---- the host protocol ----------------------------------------------------------

uint16_t fxDefineModule(sxMachine* the, uint16_t baseID, const sxUnit* specifier, int32_t length) {
  if (!the->fetchModule || length < 0) return 0;
  // The hook reads a terminated path: a specifier holding U+0000 names nothing.
  for (int32_t i = 0; i < length; i++)
    if (!specifier[i]) return 0;
  sxUnit buffer[SX_MODULE_PATH_UNITS];
  bool relative = baseID != 0 && !(length > 0 && specifier[0] == u'/');
  const sxUnit* base = relative ? fxName(the, baseID) : nullptr;
  if (base) {
    if (!fxMergePath(base, specifier, length, buffer, SX_MODULE_PATH_UNITS, nullptr)) return 0;
  } else {
    if (length + 1 > SX_MODULE_PATH_UNITS) return 0;
    std::memcpy(buffer, specifier, size_t(length) * sizeof(sxUnit));
    buffer[length] = 0;
  }
  return uint16_t(the->fetchModule(the, buffer, SX_FETCH_RESOLVE) & 0xFFFF);
}

sxSlot* fxQueueModule(sxMachine* the, uint16_t moduleID, const sxUnit* specifier, int32_t length) {
  if (sxSlot* entry = fxFindModuleEntry(the, SX_MODULE_QUEUE_CELL, moduleID)) return entry;
  fxPushSlot(the, fxCell(the, SX_MODULE_PROTOTYPE_CELL));
  sxSlot* module = fxNewObjectInstance(the);
  sxSlot* cell = fxNextSlot(the, module, moduleID, SX_INTERNAL_FLAG);
  cell->kind = SX_MODULE_KIND;
  cell->value.module.body = nullptr;
  cell->value.module.promise = nullptr;
  sxSlot* promise = fxNewPendingPromise(the);
  cell->value.module.promise = promise;
  fxPop(the);
  sxSlot* transfers = fxNextSlot(the, cell, 0, SX_DONT_ENUM_FLAG);
  transfers->kind = SX_NULL_KIND;
  sxSlot* exports = fxNextSlot(the, transfers, 0, SX_DONT_ENUM_FLAG);
  exports->kind = SX_NULL_KIND;
  sxSlot* path = fxNextSlot(the, exports, 0, SX_DONT_ENUM_FLAG);
  Copy(path, fxCell(the, SX_EMPTY_STRING_CELL));
  if (specifier && length > 0) fxCopyString(the, path, specifier, length);
  sxSlot* source = fxNextSlot(the, path, moduleID, SX_DONT_ENUM_FLAG);
  Copy(source, fxCell(the, SX_EMPTY_STRING_CELL));
  sxSlot* entry = Append(the, List(the, SX_MODULE_QUEUE_CELL), moduleID, module);
  fxPop(the);
  return entry;
}

uint16_t fxRequestModule(sxMachine* the, uint16_t moduleID, int fetch) {
  if (!the->fetchModule || !moduleID) return 0;
  return the->fetchModule(the, fxName(the, moduleID), fetch ? SX_FETCH_NOW : SX_FETCH_LATER);
}

namespace {

// The entry of a module by its specifier, queued and requested when it is
// new; promise, when given, receives the module's promise before the host is
// asked, since a host that delivers at once runs the module then.
sxSlot* RequireModule(sxMachine* the, uint16_t baseID, sxSlot* path, int fetch, sxSlot* promise) {
  uint16_t moduleID = fxDefineModule(the, baseID, path->value.string.data, path->value.string.length);
  if (!moduleID) return nullptr;
  sxSlot* entry = fxGetModule(the, moduleID);
  if (!entry) entry = fxFindModuleEntry(the, SX_LOADED_MODULES_CELL, moduleID);
  if (!entry) entry = fxFindModuleEntry(the, SX_ORDERED_MODULES_CELL, moduleID);
  if (!entry) entry = fxFindModuleEntry(the, SX_MODULE_QUEUE_CELL, moduleID);
  if (entry) {
    if (promise) {
      sxSlot* waiting = fxModuleCell(fxEntryModule(entry), SX_MODULE_CELL_BODY)->value.module.promise;
      if (waiting) fxReference(the, promise, waiting);
    }
    return entry;
  }
  entry = fxQueueModule(the, moduleID, path->value.string.data, path->value.string.length);
  // The entry stays rooted while the host runs a batch that takes it off the queue.
  fxPushSlot(the, entry);
  the->stack->ID = moduleID;
  if (promise) fxReference(the, promise, fxModuleCell(fxEntryModule(entry), SX_MODULE_CELL_BODY)->value.module.promise);
  uint16_t requested = fxRequestModule(the, moduleID, fetch);
  fxPop(the);
  if (!requested) {
    // Nothing waits on a module the host refused: a later import asks again.
    fxUnqueueModule(the, entry);
    if (promise) promise->kind = SX_UNDEFINED_KIND;
    return nullptr;
  }
  // A batch the host ran meanwhile took the queue entry: the module is in
  // the table now.
  if (sxSlot* found = fxGetModule(the, moduleID)) return found;
  return fxFindModuleEntry(the, SX_MODULE_QUEUE_CELL, moduleID);
}

}  // namespace

sxSlot* fxRequireModule(sxMachine* the, uint16_t moduleID, sxSlot* path, int fetch) {
  if (!IsString(path)) return nullptr;
  return RequireModule(the, moduleID, path, fetch, nullptr);
}

const sxUnit* fxModuleSourceText(sxMachine*, sxSlot* entry, int32_t* length) {
  sxSlot* source = fxModuleCell(fxEntryModule(entry), SX_MODULE_CELL_SOURCE);
  if (!source || !IsString(source) || !source->value.string.length) {
    *length = 0;
    return nullptr;
  }
  *length = source->value.string.length;
  return source->value.string.data;
}

void fxUnqueueModule(sxMachine* the, sxSlot* entry) {
  if (entry && fxFindModuleEntry(the, SX_MODULE_QUEUE_CELL, entry->ID) == entry)
    Unlink(the, List(the, SX_MODULE_QUEUE_CELL), entry);
}

namespace {

// Whether a module of the name is on its way: queued, loaded or ordered in
// a batch, or in the table with its body not yet run out.
bool Unfinished(sxMachine* the, uint16_t moduleID) {
  for (int cell : {SX_MODULE_QUEUE_CELL, SX_LOADED_MODULES_CELL, SX_ORDERED_MODULES_CELL})
    if (fxFindModuleEntry(the, cell, moduleID)) return true;
  sxSlot* found = fxGetModule(the, moduleID);
  return found && fxModuleCell(fxEntryModule(found), SX_MODULE_CELL_BODY)->value.module.promise;
}

// The name of a run of the main module: the host's name for it ("#"
// resolved), unless a module of that name is still on its way (a main that
// inserts another while it runs, two inserted in one batch); then that name
// with a run number, "#2", "#3"..., so that no run takes another's place.
// Relative imports resolve the same, as nothing follows the last slash.
uint16_t MainModuleID(sxMachine* the) {
  static const sxUnit hash[] = u"#";
  uint16_t moduleID = fxDefineModule(the, 0, hash, 1);
  if (!moduleID || !Unfinished(the, moduleID)) return moduleID;
  // The name is copied first: a new name may move the names' storage.
  const sxUnit* name = fxName(the, moduleID);
  int32_t length = name ? fxstrlen(name) : 0;
  sxUnit buffer[SX_MODULE_PATH_UNITS];
  if (length + 8 > SX_MODULE_PATH_UNITS) return 0;
  std::memcpy(buffer, name, size_t(length) * sizeof(sxUnit));
  buffer[length] = 0;
  bool marked = fxstrrchr(buffer, u'#') != nullptr;
  // Each unfinished module holds one name: a free one comes within as many tries.
  for (uint32_t run = 2; run <= UINT16_MAX; run++) {
    char digits[8];
    int count = snprintf(digits, sizeof digits, "%s%u", marked ? "" : "#", unsigned(run));
    for (int i = 0; i < count; i++) buffer[length + i] = sxUnit(digits[i]);
    uint16_t ID = fxID(the, buffer, length + count);
    if (ID && !Unfinished(the, ID)) return ID;
  }
  return 0;
}

}  // namespace

void fxInsertModule(sxMachine* the, uint16_t moduleID, const sxUnit* text, int32_t length, const sxUnit* path) {
  if (!moduleID) {
    moduleID = MainModuleID(the);
    if (moduleID) fxQueueModule(the, moduleID, nullptr, 0);
    the->mainModule = moduleID;
    the->mainModuleName = path && *path ? fxID(the, path) : 0;
  }
  if (moduleID)
    if (sxSlot* entry = fxFindModuleEntry(the, SX_MODULE_QUEUE_CELL, moduleID))
      fxCopyString(the, fxModuleCell(fxEntryModule(entry), SX_MODULE_CELL_SOURCE), text, length > 0 ? length : 0);
  if (the->insertFlag) return;
  RunBatch(the);
}

// Depth first, dependencies before their importers, on an explicit stack of
// frames so that a long chain of imports needs no native recursion.
void fxOrderModule(sxMachine* the, sxSlot* entry) {
  sxSlot* frames = fxNewInstance(the);
  PushOrderFrame(the, frames, entry);
  Unlink(the, List(the, SX_LOADED_MODULES_CELL), entry);
  sxSlot* ordered = List(the, SX_ORDERED_MODULES_CELL);
  while (sxSlot* head = frames->next) {
    sxSlot* cursor = head->next;
    if (sxSlot* found = NextImported(the, fxEntryModule(head), cursor)) {
      PushOrderFrame(the, frames, found);
      Unlink(the, List(the, SX_LOADED_MODULES_CELL), found);
      continue;
    }
    if (!fxFindModuleEntry(the, SX_ORDERED_MODULES_CELL, head->ID)) Append(the, ordered, head->ID, fxEntryModule(head));
    fxMarkBarrier(the, head);
    fxMarkBarrier(the, cursor);
    frames->next = cursor->next;
    fxForgetPropertyCells(the);
  }
  fxPop(the);
}

uint16_t fxCurrentModuleID(sxMachine* the) {
  sxSlot* module = fxCurrentModule(the);
  return module ? module->next->ID : 0;
}

sxSlot* fxCurrentModule(sxMachine* the) {
  for (sxSlot* frame = the->frame; frame; frame = frame->next) {
    sxSlot* function = fxGetInstance(the, frame + SX_FRAME_FUNCTION);
    if (!function || !function->next || !function->next->next) continue;
    sxSlot* home = function->next->next;
    if (home->kind == SX_HOME_KIND && home->value.home.module) return home->value.home.module;
  }
  return nullptr;
}

// ---- Module and Transfer ----------------------------------------------------------

void fx_Module(sxMachine* the) {
  sxSlot* module = fxGetInstance(the, This(the));
  int32_t count = fxArgCount(the);
  if (!module || !fxIsKind(module, SX_MODULE_KIND) || count < 1) return;
  sxSlot* body = fxGetInstance(the, fxArg(the, 0));
  if (!body || !body->next || body->next->kind != SX_CODE_KIND) return;
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* transfers = fxNewObjectInstance(the);
  sxSlot* last = transfers;
  for (int32_t i = 1; i < count; i++) last = fxNextSlotProperty(the, last, fxArg(the, i), 0, SX_DONT_ENUM_FLAG);
  fxMarkBarrier(the, fxModuleCell(module, SX_MODULE_CELL_TRANSFERS));
  Copy(fxModuleCell(module, SX_MODULE_CELL_TRANSFERS), the->stack);
  fxMarkBarrier(the, fxModuleCell(module, SX_MODULE_CELL_BODY));
  fxModuleCell(module, SX_MODULE_CELL_BODY)->value.module.body = body;
  fxPop(the);
}

void fx_Transfer(sxMachine* the) {
  sxSlot* transfer = fxGetInstance(the, This(the));
  if (!transfer) return;
  int32_t count = fxArgCount(the);
  sxSlot* last = fxLastProperty(the, transfer);
  const uint16_t names[] = {SX_ID_LOCAL, SX_ID_FROM, SX_ID_IMPORT};
  for (int32_t i = 0; i < 3; i++) {
    if (i < count)
      last = fxNextSlotProperty(the, last, fxArg(the, i), names[i], SX_DONT_ENUM_FLAG);
    else
      last = fxNextNullProperty(the, last, names[i], SX_DONT_ENUM_FLAG);
  }
  if (count > 3) {
    fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
    sxSlot* aliases = fxNewObjectInstance(the);
    sxSlot* alias = aliases;
    for (int32_t i = 3; i < count; i++) alias = fxNextSlotProperty(the, alias, fxArg(the, i), 0, SX_DONT_ENUM_FLAG);
    last = fxNextSlotProperty(the, last, the->stack, SX_ID_ALIASES, SX_DONT_ENUM_FLAG);
    fxPop(the);
  } else {
    last = fxNextNullProperty(the, last, SX_ID_ALIASES, SX_DONT_ENUM_FLAG);
  }
  fxNextNullProperty(the, last, SX_ID_CLOSURE, SX_DONT_ENUM_FLAG);
}

// ---- require and import ------------------------------------------------------------

namespace {

sxSlot* ModuleName(sxMachine* the) {
  if (fxArgCount(the) < 1) fxThrowMessage(the, nullptr, 0, SX_ERROR_SYNTAX, "no module name");
  sxSlot* name = fxArg(the, 0);
  fxToString(the, name);
  return name;
}

// The value of the module's default export, or undefined.
void DefaultValue(sxMachine* the, sxSlot* module, sxSlot* out) {
  out->kind = SX_UNDEFINED_KIND;
  sxSlot* binding = fxFindExportBinding(the, module, SX_ID_DEFAULT);
  if (!binding) binding = fxFindExportBinding(the, module, SX_ID_DEFAULT_EXPORT);
  if (binding && binding->kind != SX_NONE_KIND) Copy(out, binding);
}

// Calls function with this and one argument under requireFlag bit, which is
// restored also when an exception passes.
void WithRequireFlag(sxMachine* the, uint8_t bit, void (*run)(sxMachine*, sxSlot*), sxSlot* name) {
  uint8_t saved = the->requireFlag;
  the->requireFlag |= bit;
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    run(the, name);
    the->firstJump = jump.previous;
    the->requireFlag = saved;
    return;
  }
  fxLandJump(the, &jump);
  the->requireFlag = saved;
  fxJump(the);
}

void Require(sxMachine* the, sxSlot* name) {
  sxSlot* entry = fxRequireModule(the, fxCurrentModuleID(the), name, 1);
  sxSlot* module = fxEntryModule(entry);
  if (module && fxModuleCell(module, SX_MODULE_CELL_EXPORTS)->kind == SX_REFERENCE_KIND)
    DefaultValue(the, module, Result(the));
}

void RequireWeakly(sxMachine* the, sxSlot* name) {
  sxSlot* require = fxGetInstance(the, This(the));
  if (!require || !fxIsFunction(require)) fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "require is not a function");
  fxCallSlots(the, require, fxCell(the, SX_UNDEFINED_CELL), 1, name);
  Copy(Result(the), the->stack);
  fxPop(the);
}

sxSlot* BusyCell(sxMachine* the, uint16_t moduleID) {
  for (sxSlot* cell = List(the, SX_BUSY_MODULES_CELL)->next; cell; cell = cell->next)
    if (cell->ID == moduleID) return cell;
  return nullptr;
}

// The module object of a getter's this, or null.
sxSlot* ThisModule(sxMachine* the) {
  sxSlot* module = fxGetInstance(the, This(the));
  return fxIsKind(module, SX_MODULE_KIND) ? module : nullptr;
}

void AddressPart(sxMachine* the, bool directory) {
  sxSlot* module = ThisModule(the);
  if (!module) return;
  const sxUnit* text = fxName(the, module->next->ID);
  if (!text) return;
  int32_t length = fxstrlen(text);
  const sxUnit* slash = fxstrrchr(text, u'/');
  if (!slash)
    fxCopyString(the, Result(the), text, length);
  else if (directory)
    fxCopyString(the, Result(the), text, int32_t(slash - text));
  else
    fxCopyString(the, Result(the), slash, int32_t(text + length - slash));
}

}  // namespace

void fx_require(sxMachine* the) { WithRequireFlag(the, SX_REQUIRE_RUNNING, Require, ModuleName(the)); }

void fx_require_weak(sxMachine* the) { WithRequireFlag(the, SX_REQUIRE_WEAK, RequireWeakly, ModuleName(the)); }

void fx_require_resolve(sxMachine* the) {
  sxSlot* name = ModuleName(the);
  uint16_t moduleID = fxDefineModule(the, fxCurrentModuleID(the), name->value.string.data, name->value.string.length);
  const sxUnit* text = moduleID ? fxName(the, moduleID) : nullptr;
  if (text) fxCopyStringC(the, Result(the), text);
}

void fx_require_get_busy(sxMachine* the) {
  uint16_t moduleID = fxCurrentModuleID(the);
  fxBoolean(the, Result(the), moduleID && BusyCell(the, moduleID) ? 1 : 0);
}

void fx_require_set_busy(sxMachine* the) {
  uint16_t moduleID = fxCurrentModuleID(the);
  if (!moduleID) return;
  bool busy = fxArgCount(the) > 0 && fxToBoolean(the, fxArg(the, 0));
  sxSlot* list = List(the, SX_BUSY_MODULES_CELL);
  sxSlot* cell = BusyCell(the, moduleID);
  if (busy) {
    sxSlot* entry = fxGetModule(the, moduleID);
    if (entry && !cell) Append(the, list, moduleID, fxEntryModule(entry));
  } else if (cell) {
    Unlink(the, list, cell);
  }
}

void fx_require_get_cache(sxMachine* the) {
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* cache = fxNewObjectInstance(the);
  Copy(Result(the), the->stack);
  fxPop(the);
  sxSlot* last = cache;
  sxSlot** buckets = TableCell(the)->value.table.address;
  for (int32_t i = 0; i < SX_MODULE_BUCKETS; i++) {
    for (sxSlot* entry = buckets[i]; entry; entry = entry->next) {
      sxSlot* key = entry->value.entry.slot;
      sxSlot* module = fxEntryModule(key);
      if (!module) continue;
      fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
      sxSlot* item = fxNewObjectInstance(the);
      sxSlot* name = fxNextSlotProperty(the, item, fxModuleCell(module, SX_MODULE_CELL_PATH), SX_ID_NAME, 0);
      fxNextBooleanProperty(the, name, BusyCell(the, key->ID) ? 1 : 0, SX_ID_BUSY, 0);
      last = fxNextSlotProperty(the, last, the->stack, key->ID, 0);
      fxPop(the);
    }
  }
}

// import() answers a promise once it has a name: a name that throws when
// made a string, or a module the host cannot fetch, rejects it.
void fx_import(sxMachine* the) {
  if (fxArgCount(the) < 1) ModuleName(the);
  sxSlot* volatile entry = nullptr;
  sxJump jump;
  fxPushJump(the, &jump);
  if (_setjmp(jump.buffer) == 0) {
    sxSlot* name = ModuleName(the);
    entry = RequireModule(the, fxCurrentModuleID(the), name, 0, Result(the));
    if (!entry && Result(the)->kind != SX_REFERENCE_KIND)
      fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "module not found");
    the->firstJump = jump.previous;
  } else {
    fxLandJump(the, &jump);
    sxSlot* promise = fxNewPendingPromise(the);
    Copy(Result(the), the->stack);
    fxPushSlot(the, fxCell(the, SX_EXCEPTION_CELL));
    fxSetPromiseResult(the, promise, the->stack, 0);
    the->stack += 2;
    return;
  }
  sxSlot* module = fxEntryModule(entry);
  // A module that has run already answers a new promise over its catalog.
  if (module && Result(the)->kind != SX_REFERENCE_KIND &&
      fxModuleCell(module, SX_MODULE_CELL_EXPORTS)->kind == SX_REFERENCE_KIND &&
      !fxModuleCell(module, SX_MODULE_CELL_BODY)->value.module.body) {
    fxPushSlot(the, entry);
    sxSlot* promise = fxNewPendingPromise(the);
    Copy(Result(the), the->stack);
    fxMakeExportCatalog(the, fxEntryModule(the->stack + 1));
    fxPushSlot(the, fxCell(the, SX_RESULT_CELL));
    fxSetPromiseResult(the, promise, the->stack, 1);
    the->stack += 3;
  }
}

void fx_import_get_meta(sxMachine* the) {
  if (sxSlot* module = fxCurrentModule(the)) fxReference(the, Result(the), module);
}

void fx_Module_prototype_get_id(sxMachine* the) {
  if (sxSlot* module = ThisModule(the)) Copy(Result(the), fxModuleCell(module, SX_MODULE_CELL_PATH));
}

void fx_Module_prototype_get_uri(sxMachine* the) {
  sxSlot* module = ThisModule(the);
  const sxUnit* text = module ? fxName(the, module->next->ID) : nullptr;
  if (text) fxCopyStringC(the, Result(the), text);
}

void fx_Module_prototype_get___dirname(sxMachine* the) { AddressPart(the, true); }
void fx_Module_prototype_get___filename(sxMachine* the) { AddressPart(the, false); }

// ---- the builder ---------------------------------------------------------------------

void fxBuildModule(sxMachine* the) {
  MakeTable(the);
  for (int cell : {SX_PRESENT_IMPORTS_CELL, SX_MODULE_QUEUE_CELL, SX_LOADED_MODULES_CELL, SX_ORDERED_MODULES_CELL,
                   SX_BUSY_MODULES_CELL})
    MakeList(the, cell);

  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* prototype = fxNewObjectInstance(the);
  const struct {
    uint16_t ID;
    sxCallback getter;
  } getters[] = {{SX_ID_MODULE_ID, fx_Module_prototype_get_id},
                 {SX_ID_URI, fx_Module_prototype_get_uri},
                 {SX_ID_URL, fx_Module_prototype_get_uri},
                 {SX_ID_DIRNAME, fx_Module_prototype_get___dirname},
                 {SX_ID_FILENAME, fx_Module_prototype_get___filename}};
  sxSlot* last = prototype;
  for (const auto& row : getters)
    last = fxNextHostAccessorProperty(the, last, row.getter, nullptr, row.ID, SX_DONT_ENUM_FLAG | SX_DONT_DELETE_FLAG);
  Copy(fxCell(the, SX_MODULE_PROTOTYPE_CELL), the->stack);
  fxNewHostConstructor(the, fx_Module, 1, 0);
  Copy(fxCell(the, SX_MODULE_FUNCTION_CELL), the->stack);
  fxPop(the);

  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  fxNewObjectInstance(the);
  Copy(fxCell(the, SX_TRANSFER_PROTOTYPE_CELL), the->stack);
  fxNewHostConstructor(the, fx_Transfer, 1, 0);
  Copy(fxCell(the, SX_TRANSFER_FUNCTION_CELL), the->stack);
  fxPop(the);

  sxSlot* require = fxNewHostFunctionGlobal(the, fx_require, 1, SX_ID_REQUIRE, SX_DONT_ENUM_FLAG);
  last = fxLastProperty(the, require);
  last = fxNextHostAccessorProperty(the, last, fx_require_get_busy, fx_require_set_busy, SX_ID_BUSY,
                                    SX_DONT_ENUM_FLAG | SX_DONT_DELETE_FLAG);
  last = fxNextHostAccessorProperty(the, last, fx_require_get_cache, nullptr, SX_ID_CACHE,
                                    SX_DONT_ENUM_FLAG | SX_DONT_DELETE_FLAG);
  last = fxNextHostFunctionProperty(the, last, fx_require_resolve, 1, SX_ID_RESOLVE, SX_DONT_ENUM_FLAG);
  fxNextHostFunctionProperty(the, last, fx_require_weak, 1, SX_ID_WEAK, SX_DONT_ENUM_FLAG);
  fxPop(the);

  sxSlot* import = fxNewHostFunctionGlobal(the, fx_import, 1, SX_ID_IMPORT, SX_DONT_ENUM_FLAG);
  fxNextHostAccessorProperty(the, fxLastProperty(the, import), fx_import_get_meta, nullptr, SX_ID_META,
                             SX_DONT_ENUM_FLAG | SX_DONT_DELETE_FLAG);
  fxPop(the);
}
