// Linking the modules of a batch: every binding a module declares gets a
// cell of its own, every import shares the cell of the binding it names (so
// imports are live), namespace objects read through those cells, and each
// body receives the environment of its top-level bindings.
#include "Modules.h"

namespace {

// Only kind and value move, so the target keeps its own next, ID and flag: a cell can be filled
// without leaving its list or losing its name.
void Copy(sxSlot* to, const sxSlot* from) {
  to->kind = from->kind;
  to->value = from->value;
}

sxSlot* OrderedList(sxMachine* the) { return fxCell(the, SX_ORDERED_MODULES_CELL)->value.reference; }

// The first property of a module's transfers object, or null.
sxSlot* FirstTransfer(sxSlot* module) {
  sxSlot* transfers = fxModuleCell(module, SX_MODULE_CELL_TRANSFERS);
  return transfers && transfers->kind == SX_REFERENCE_KIND ? transfers->value.reference->next : nullptr;
}

sxSlot* TransferOf(sxSlot* property) { return property->kind == SX_REFERENCE_KIND ? property->value.reference : nullptr; }

// The ID a Transfer field names (symbol kind), or 0.
uint16_t NameOf(sxSlot* transfer, int position) {
  sxSlot* cell = fxTransferCell(transfer, position);
  return cell && cell->kind == SX_SYMBOL_KIND ? cell->value.symbol.ID : 0;
}
bool IsSet(sxSlot* transfer, int position) {
  sxSlot* cell = fxTransferCell(transfer, position);
  return cell && cell->kind != SX_NULL_KIND && cell->kind != SX_UNDEFINED_KIND;
}

sxSlot* ExportsList(sxSlot* module) {
  sxSlot* exports = fxModuleCell(module, SX_MODULE_CELL_EXPORTS);
  return exports && exports->kind == SX_REFERENCE_KIND ? exports->value.reference : nullptr;
}

sxSlot* FindEntry(sxSlot* list, uint16_t ID) {
  for (sxSlot* entry = list ? list->next : nullptr; entry; entry = entry->next)
    if (entry->ID == ID) return entry;
  return nullptr;
}

sxSlot* AppendEntry(sxMachine* the, sxSlot* last, uint16_t ID, sxSlot* transfer) {
  sxSlot* entry = fxNextSlot(the, last, ID, 0);
  fxReference(the, entry, transfer);
  return entry;
}

// The closure property of a Transfer becomes a closure over a new cell.
sxSlot* NewBinding(sxMachine* the, sxSlot* transfer, uint16_t ID) {
  // The Transfer must already have its closure cell, as it is not tested here. The binding starts
  // as SX_NONE_KIND, meaning no value yet; DefaultValue reads such a binding as undefined. Nothing
  // is allocated between making the slot and hanging it from the Transfer, so it is never left
  // unreachable.
  sxSlot* closure = fxTransferCell(transfer, SX_TRANSFER_CLOSURE);
  sxSlot* binding = fxNewSlot(the);
  binding->ID = ID;
  binding->kind = SX_NONE_KIND;
  closure->kind = SX_CLOSURE_KIND;
  closure->value.closure = binding;
  return binding;
}

bool IsLinked(sxSlot* transfer) {
  sxSlot* closure = fxTransferCell(transfer, SX_TRANSFER_CLOSURE);
  return closure && closure->kind == SX_CLOSURE_KIND && closure->value.closure;
}

// Declarations: own bindings and namespace objects, then the table.
void Declare(sxMachine* the, sxSlot* entry) {
  sxSlot* module = fxEntryModule(entry);
  // The local, from and import fields decide the case. (x, null, null) gets a binding of its own,
  // (ns, m, null) gets a namespace object, and (b, m, a) stays unlinked until fxResolveLocals
  // finds the binding of a in m.
  for (sxSlot* property = FirstTransfer(module); property; property = property->next) {
    sxSlot* transfer = TransferOf(property);
    uint16_t local = NameOf(transfer, SX_TRANSFER_LOCAL);
    if (!local || IsLinked(transfer)) continue;
    if (!IsSet(transfer, SX_TRANSFER_FROM)) {
      NewBinding(the, transfer, local);
    } else if (!IsSet(transfer, SX_TRANSFER_IMPORT)) {
      // The namespace starts with one internal cell and no names, because export lists are built
      // only after every module of the batch is declared. fxResolveLocals appends the names behind
      // that cell.
      sxSlot* space = fxNewInstance(the);
      space->flag |= SX_NOT_EXTENSIBLE_FLAG;
      sxSlot* cell = fxNextSlot(the, space, 0, SX_INTERNAL_DATA_FLAGS);
      cell->kind = SX_EXPORT_KIND;
      cell->value.words = {module, nullptr};
      sxSlot* binding = NewBinding(the, transfer, local);
      fxReference(the, binding, space);
      fxPop(the);
    }
  }
  // From here fxGetModule finds the module, which the later passes need to look up exporters,
  // including modules that import each other.
  fxSetModule(the, entry->ID, entry);
  // The module table holds its entries weakly, so a module linked under a plain require also goes
  // on the busy list, which refers to it strongly. With the weak bit set, or no require running,
  // it is left to its other references.
  if (the->requireFlag && !(the->requireFlag & SX_REQUIRE_WEAK)) {
    sxSlot* busy = fxCell(the, SX_BUSY_MODULES_CELL)->value.reference;
    if (!FindEntry(busy, entry->ID)) {
      sxSlot* cell = fxNextSlot(the, fxLastProperty(the, busy), entry->ID, 0);
      fxReference(the, cell, module);
    }
  }
}

// The environment of a body: one cell per local name, positionally, as the
// body's retrieve instruction reads them.
void MakeEnvironment(sxMachine* the, sxSlot* module) {
  // A module whose top level threw has lost its body through DropBody, and so needs no
  // environment.
  sxSlot* body = fxModuleCell(module, SX_MODULE_CELL_BODY)->value.module.body;
  if (!body || !body->next || body->next->kind != SX_CODE_KIND) return;
  sxSlot* environment = fxNewInstance(the);
  sxSlot* last = fxNextSlot(the, environment, 0, SX_INTERNAL_FLAG);
  last->kind = SX_ENVIRONMENT_KIND;
  last->value.words = {nullptr, nullptr};
  for (sxSlot* property = FirstTransfer(module); property; property = property->next) {
    sxSlot* transfer = TransferOf(property);
    uint16_t local = NameOf(transfer, SX_TRANSFER_LOCAL);
    if (!local) continue;
    last = fxNextSlot(the, last, local, 0);
    // Copying the closure cell shares the binding instead of its value, so an importer sees later
    // assignments. A local still unlinked gets an empty binding of its own: skipping it would
    // shift the position of each cell after it.
    if (IsLinked(transfer)) {
      Copy(last, fxTransferCell(transfer, SX_TRANSFER_CLOSURE));
    } else {
      sxSlot* binding = fxNewSlot(the);
      binding->ID = local;
      binding->kind = SX_NONE_KIND;
      last->kind = SX_CLOSURE_KIND;
      last->value.closure = binding;
    }
  }
  body->next->value.code.closures = environment;
  fxPop(the);
}

// Makes a Transfer that imports a name share its exporter's binding first,
// when it has not been linked yet.
void LinkImport(sxMachine* the, sxSlot* transfer) {
  if (IsLinked(transfer)) return;
  uint16_t from = NameOf(transfer, SX_TRANSFER_FROM);
  uint16_t name = NameOf(transfer, SX_TRANSFER_IMPORT);
  // ImportModule has replaced the specifier string by a symbol. A specifier the host could not
  // resolve became ID 0, which still goes on to fxResolveTransfer and fails there as a missing
  // import.
  if (name && fxTransferCell(transfer, SX_TRANSFER_FROM)->kind == SX_SYMBOL_KIND) fxResolveTransfer(the, from, name, transfer);
}

}  // namespace

void fxResolveModules(sxMachine* the) {
  // fxOrderModule takes its entry and the loaded modules it imports off this list, so the loop
  // ends with the list empty.
  sxSlot* loaded = fxCell(the, SX_LOADED_MODULES_CELL)->value.reference;
  while (loaded->next) fxOrderModule(the, loaded->next);
  sxSlot* ordered = OrderedList(the);
  // Each pass covers the whole batch before the next begins: export lists need the table filled,
  // resolving needs the export lists and own bindings, and environments copy the closures that
  // resolving leaves. Merging passes would break cyclic imports.
  for (sxSlot* entry = ordered->next; entry; entry = entry->next) Declare(the, entry);
  for (sxSlot* entry = ordered->next; entry; entry = entry->next) {
    sxSlot* visited = fxNewInstance(the);
    sxSlot* list = fxNewInstance(the);
    fxRecurseExports(the, entry->ID, visited, list);
    fxReference(the, fxModuleCell(fxEntryModule(entry), SX_MODULE_CELL_EXPORTS), list);
    the->stack += 2;
  }
  for (sxSlot* entry = ordered->next; entry; entry = entry->next) fxResolveExports(the, entry);
  for (sxSlot* entry = ordered->next; entry; entry = entry->next) fxResolveLocals(the, entry);
  for (sxSlot* entry = ordered->next; entry; entry = entry->next) MakeEnvironment(the, fxEntryModule(entry));
}

// One visited set serves the whole walk: a module met again through another
// star export could only offer names the list already holds, so each module
// is walked once and the work stays linear.
void fxRecurseExports(sxMachine* the, uint16_t moduleID, sxSlot* visited, sxSlot* list) {
  if (FindEntry(visited, moduleID)) return;
  sxSlot* mark = fxNextSlot(the, visited, moduleID, 0);
  mark->kind = SX_INTEGER_KIND;
  mark->value.integer = moduleID;
  sxSlot* found = fxGetModule(the, moduleID);
  sxSlot* module = fxEntryModule(found);
  if (!module) return;
  sxSlot* last = fxLastProperty(the, list);
  // A module that already has its export list, from an earlier batch or earlier in this pass, is
  // copied from it without walking its star exports again.
  if (sxSlot* exports = ExportsList(module)) {
    for (sxSlot* entry = exports->next; entry; entry = entry->next)
      if (!FindEntry(list, entry->ID)) last = AppendEntry(the, last, entry->ID, entry->value.reference);
    return;
  }
  // Names exported explicitly go in before any star export is followed, so they win over a star
  // name that is the same.
  for (sxSlot* property = FirstTransfer(module); property; property = property->next) {
    sxSlot* transfer = TransferOf(property);
    sxSlot* aliases = fxTransferCell(transfer, SX_TRANSFER_ALIASES);
    if (!aliases || aliases->kind != SX_REFERENCE_KIND) continue;
    for (sxSlot* alias = aliases->value.reference->next; alias; alias = alias->next)
      if (alias->kind == SX_SYMBOL_KIND) last = AppendEntry(the, last, alias->value.symbol.ID, transfer);
  }
  for (sxSlot* property = FirstTransfer(module); property; property = property->next) {
    sxSlot* transfer = TransferOf(property);
    if (IsSet(transfer, SX_TRANSFER_LOCAL) || IsSet(transfer, SX_TRANSFER_ALIASES)) continue;
    sxSlot* from = fxTransferCell(transfer, SX_TRANSFER_FROM);
    if (!from || from->kind != SX_SYMBOL_KIND) continue;
    // Recursion is as deep as the chain of star exports, hence the check before each level.
    fxCheckNativeStack(the);
    sxSlot* found = fxNewInstance(the);
    fxRecurseExports(the, from->value.symbol.ID, visited, found);
    last = fxLastProperty(the, list);
    for (sxSlot* entry = found->next; entry; entry = entry->next) {
      // A star export passes on no default, and the first holder of a name keeps it. If the list
      // has a and the other module offers a, b and default, only b is added.
      if (entry->ID == SX_ID_DEFAULT || entry->ID == SX_ID_DEFAULT_EXPORT || FindEntry(list, entry->ID)) continue;
      last = AppendEntry(the, last, entry->ID, entry->value.reference);
    }
    fxPop(the);
  }
}

void fxResolveExports(sxMachine* the, sxSlot* entry) {
  sxSlot* exports = ExportsList(fxEntryModule(entry));
  for (sxSlot* item = exports ? exports->next : nullptr; item; item = item->next) {
    sxSlot* transfer = item->value.reference;
    // Star exports put another module's Transfers in this list too; one that is linked already is
    // left alone by LinkImport.
    if (IsSet(transfer, SX_TRANSFER_FROM) && IsSet(transfer, SX_TRANSFER_IMPORT)) LinkImport(the, transfer);
  }
}

void fxResolveLocals(sxMachine* the, sxSlot* entry) {
  for (sxSlot* property = FirstTransfer(fxEntryModule(entry)); property; property = property->next) {
    sxSlot* transfer = TransferOf(property);
    if (!IsSet(transfer, SX_TRANSFER_LOCAL) || !IsSet(transfer, SX_TRANSFER_FROM)) continue;
    if (IsSet(transfer, SX_TRANSFER_IMPORT)) {
      LinkImport(the, transfer);
      continue;
    }
    // A namespace import: one closure per export of the other module.
    sxSlot* closure = fxTransferCell(transfer, SX_TRANSFER_CLOSURE);
    sxSlot* holder = closure->kind == SX_CLOSURE_KIND ? closure->value.closure : nullptr;
    sxSlot* space = holder && holder->kind == SX_REFERENCE_KIND ? holder->value.reference : nullptr;
    sxSlot* found = fxGetModule(the, NameOf(transfer, SX_TRANSFER_FROM));
    sxSlot* exports = found ? ExportsList(fxEntryModule(found)) : nullptr;
    // A second cell behind the internal one means the namespace is already filled. Without an
    // export list for the other module it stays empty and nothing is thrown.
    if (!space || !exports || space->next->next) continue;
    sxSlot* last = space->next;
    for (sxSlot* item = exports->next; item; item = item->next) {
      sxSlot* exporter = item->value.reference;
      LinkImport(the, exporter);
      // An export that still has no binding is left out of the namespace.
      if (!IsLinked(exporter)) continue;
      last = fxNextSlot(the, last, item->ID, 0);
      Copy(last, fxTransferCell(exporter, SX_TRANSFER_CLOSURE));
    }
  }
}

// Follows re-exports until a binding; a name met twice on the way is a loop
// of re-exports, which fails like a missing name.
void fxResolveTransfer(sxMachine* the, uint16_t moduleID, uint16_t nameID, sxSlot* transfer) {
  sxSlot* visited = fxNewInstance(the);
  uint16_t wanted = nameID;
  for (;;) {
    sxSlot* found = fxGetModule(the, moduleID);
    sxSlot* exports = found ? ExportsList(fxEntryModule(found)) : nullptr;
    sxSlot* item = FindEntry(exports, nameID);
    if (!item) fxThrowID(the, SX_ERROR_REFERENCE, "import %s not found", nameID);
    sxSlot* exporter = item->value.reference;
    // The end of the chain: the importer takes the exporter's closure directly, so later reads do
    // not pass through the re-exports between them.
    if (IsLinked(exporter)) {
      Copy(fxTransferCell(transfer, SX_TRANSFER_CLOSURE), fxTransferCell(exporter, SX_TRANSFER_CLOSURE));
      break;
    }
    uint16_t from = NameOf(exporter, SX_TRANSFER_FROM);
    uint16_t import = NameOf(exporter, SX_TRANSFER_IMPORT);
    bool seen = false;
    // A step is the pair of module and name, since one module may rightly be passed twice under
    // different names. If m exports a from n's b, and n exports b from m's a, the walk goes (m,
    // a), (n, b), then meets (m, a) again and throws.
    for (sxSlot* cell = visited->next; cell && !seen; cell = cell->next)
      seen = cell->ID == moduleID && cell->value.integer == nameID;
    if (!from || !import || seen) fxThrowID(the, SX_ERROR_REFERENCE, "import %s not found", wanted);
    sxSlot* mark = fxNextSlot(the, visited, moduleID, 0);
    mark->kind = SX_INTEGER_KIND;
    mark->value.integer = nameID;
    moduleID = from;
    nameID = import;
  }
  fxPop(the);
}

// Null means not exported or not linked. A binding that is returned may still be SX_NONE_KIND,
// which the caller has to check.
sxSlot* fxFindExportBinding(sxMachine* the, sxSlot* module, uint16_t nameID) {
  sxSlot* item = FindEntry(ExportsList(module), nameID);
  if (!item || !IsLinked(item->value.reference)) return nullptr;
  return fxTransferCell(item->value.reference, SX_TRANSFER_CLOSURE)->value.closure;
}

sxSlot* fxMakeExportCatalog(sxMachine* the, sxSlot* module) {
  fxPushSlot(the, fxCell(the, SX_OBJECT_PROTOTYPE_CELL));
  sxSlot* catalog = fxNewObjectInstance(the);
  // Exports read through their bindings, as a namespace import's do; the
  // bindings are held, not the module, so a weak require can still lose it.
  sxSlot* last = fxNextSlot(the, catalog, 0, SX_INTERNAL_DATA_FLAGS);
  last->kind = SX_EXPORT_KIND;
  last->value.words = {nullptr, nullptr};
  last = fxNextStringXProperty(the, last, u"Module", SX_ID_SYMBOL_TO_STRING_TAG, SX_DONT_ENUM_FLAG);
  sxSlot* exports = ExportsList(module);
  for (sxSlot* item = exports ? exports->next : nullptr; item; item = item->next) {
    // Both default IDs appear under the public one.
    uint16_t name = item->ID == SX_ID_DEFAULT_EXPORT ? uint16_t(SX_ID_DEFAULT) : item->ID;
    sxSlot* binding = IsLinked(item->value.reference)
                          ? fxTransferCell(item->value.reference, SX_TRANSFER_CLOSURE)->value.closure
                          : nullptr;
    last = fxNextSlot(the, last, name, 0);
    // Unlike in a namespace import, the name stays in the catalog even when it has no binding.
    if (!binding) continue;
    last->kind = SX_CLOSURE_KIND;
    last->value.closure = binding;
  }
  // The result cell keeps the catalog reachable once it is popped; callers push it from there
  // before they allocate again.
  Copy(fxCell(the, SX_RESULT_CELL), the->stack);
  fxPop(the);
  return catalog;
}
