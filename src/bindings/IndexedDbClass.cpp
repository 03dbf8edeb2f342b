#include "bindings/IndexedDbClass.h"

#include "bindings/BindingConventions.h"
#include "bindings/EventTargets.h"

namespace {

// The host cell of `this` when it is of the sub-kind.
sxSlot* ThisOfKind(sxMachine* the, uint16_t kind) {
  sxSlot* cell = JsThisCell(the, JS_CLASS_IDB_FACTORY);
  return cell && cell->ID == kind ? cell : nullptr;
}

void* WordOf(sxSlot* cell) { return cell ? cell->value.custom.data : nullptr; }
sxSlot* LinkOf(sxSlot* cell) { return cell ? cell->value.custom.chain : nullptr; }

bool IsTrue(const sxSlot* cell) { return cell && cell->kind == SX_BOOLEAN_KIND && cell->value.boolean; }

// Whether the units are the word, ASCII letters compared without case.
bool SameWord(const sxUnit* units, int32_t length, const char* word) {
  int32_t i = 0;
  for (; i < length && word[i]; i++) {
    sxUnit c = units[i];
    if (c >= 'A' && c <= 'Z') c = sxUnit(c | 0x20);
    if (c != sxUnit(word[i])) return false;
  }
  return i == length && !word[i];
}

sxSlot* MakeObject(sxMachine* the, uint16_t kind, void* word, sxSlot* link) {
  return fxMakeCustomObject(the, JS_CLASS_IDB_FACTORY, kind, nullptr, word, link);
}

// Dispatches a new Event of the hook at the target, with the extra integer
// properties; the dispatch's result is left in the frame's result cell.
void DispatchAt(sxMachine* the, sxSlot* target, uint16_t hook, const char16_t* const* names, const int32_t* values,
                int count) {
  sxSlot* event = fxMakeCustomObject(the, VOZU_CLASS_EVENT, hook, nullptr, nullptr, nullptr);
  if (!event) return;
  fxHoldLocally(the, event);
  for (int i = 0; i < count; i++) {
    sxSlot number = {};
    fxInteger(the, &number, values[i]);
    JsSetOwnValue(the, event, fxID(the, names[i]), &number);
  }
  sxSlot argument = {};
  fxReference(the, &argument, event);
  // A call of its own, as a script's dispatchEvent makes.
  sxSlot outcome = {};
  outcome.kind = SX_UNDEFINED_KIND;
  if (sxSlot* dispatch = fxNewHostFunction(the, JsDispatchEvent, 1, 0)) {
    fxHoldLocally(the, dispatch);
    fxCallFunction(the, dispatch, target, 1, &argument, &outcome);
    fxStopHolding(the, dispatch);
  }
  fxStopHolding(the, event);
  outcome.next = nullptr;
  *JsResult(the) = outcome;
}

void SetResult(sxMachine* the, sxSlot* request, sxSlot* value) { JsSetOwnValue(the, request, JS_ID("result"), value); }

// ---- key ranges --------------------------------------------------------------------

void JsDatabaseConstruct(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  sxSlot* bounds = host ? fxMakeArrayObject(the) : nullptr;
  if (!bounds) return;
  fxHoldLocally(the, bounds);
  sxSlot none = {};
  none.kind = SX_UNDEFINED_KIND;
  host->SetArrayItem(bounds, 1, &none);
  uint32_t bits = 0;
  uint16_t name = JsCalleeNameID(the);
  if (name == JS_ID("upperBound")) {
    if (sxSlot* upper = JsArg(the, 0)) host->SetArrayItem(bounds, 1, upper);
    if (IsTrue(JsArg(the, 1))) bits = JS_IDB_UPPER_OPEN;
  } else {
    if (sxSlot* lower = JsArg(the, 0)) host->SetArrayItem(bounds, 0, lower);
    if (sxSlot* second = JsArg(the, 1)) {
      if (IsTrue(second))
        bits = JS_IDB_LOWER_OPEN;
      else
        host->SetArrayItem(bounds, 1, second);
    }
    if (IsTrue(JsArg(the, 2))) bits |= JS_IDB_LOWER_OPEN;
    if (IsTrue(JsArg(the, 3))) bits |= JS_IDB_UPPER_OPEN;
  }
  sxSlot* range = MakeObject(the, JS_IDB_KEY_RANGE, reinterpret_cast<void*>(uintptr_t(bits)), bounds);
  fxStopHolding(the, bounds);
  if (range)
    JsReturnObject(the, range);
  else
    JsReturnNull(the);
}

// ---- opening -------------------------------------------------------------------------

// The task of open: `this` the request, the name and version as arguments.
void JsDatabaseOpen(sxMachine* the) {
  sxSlot* request = JsThis(the);
  VOZU* host = VOZU::Of(the);
  if (!JsHostCell(request, JS_CLASS_IDB_FACTORY) || !host) return;
  JSDB* database = nullptr;
  const sxUnit* units;
  int32_t length;
  if (JsTextOf(JsArg(the, 0), units, length) && length > 0 && length <= JS_TEXT_LIMIT) {
    TEXT<char16_t> name(units, length);
    database = host->OpenWebDatabase(name);
  }
  int32_t wanted = JsIntegerOf(JsArg(the, 1));
  if (wanted == JS_NO_INTEGER || wanted < 0) wanted = 0;
  sxSlot* object = MakeObject(the, JS_IDB_DATABASE, database, nullptr);
  if (!object) return;
  sxSlot cell = {};
  fxReference(the, &cell, object);
  SetResult(the, request, &cell);
  // A failed open has no version to read.
  int32_t stored = database ? database->version : 0;
  uint16_t hook = !database ? JS_IDB_HOOK_ERROR : stored < wanted ? JS_IDB_HOOK_UPGRADE_NEEDED : JS_IDB_HOOK_SUCCESS;
  static const char16_t* const kNames[] = {u"oldVersion", u"newVersion"};
  const int32_t values[] = {stored, wanted};
  DispatchAt(the, request, hook, kNames, values, 2);
  sxSlot* outcome = JsResult(the);
  bool refused = outcome->kind == SX_BOOLEAN_KIND && !outcome->value.boolean;
  if (hook == JS_IDB_HOOK_UPGRADE_NEEDED && !refused) host->SetDatabaseVersion(database, wanted);
  fxUndefined(the, JsResult(the));
}

void JsDatabaseAskOpen(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  sxSlot* self = JsThis(the);
  const sxClassRecord* record = &_JsDatabaseClass;
  sxSlot* factory = JsOwnValue(the, the->global, record->nameID);
  if (!host || !self || !factory || JsObjectOf(factory) != self || fxArgCount(the) < 1) return;
  sxSlot* request = MakeObject(the, JS_IDB_REQUEST, nullptr, nullptr);
  if (!request) return;
  fxHoldLocally(the, request);
  sxSlot* task = fxNewHostFunction(the, JsDatabaseOpen, 2, 0);
  sxSlot arguments[2] = {};
  arguments[0] = *JsArg(the, 0);
  arguments[0].next = nullptr;
  if (sxSlot* version = JsArg(the, 1)) arguments[1] = *version;
  else arguments[1].kind = SX_UNDEFINED_KIND;
  arguments[1].next = nullptr;
  if (task) host->AddPendingTask(task, request, arguments, 2);
  fxStopHolding(the, request);
  JsReturnObject(the, request);
}

// ---- databases and transactions ----------------------------------------------------------

void JsDatabaseClose(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  if (sxSlot* cell = ThisOfKind(the, JS_IDB_DATABASE))
    if (host) host->CloseWebDatabase(static_cast<JSDB*>(WordOf(cell)));
}

[[noreturn]] void Refuse(sxMachine* the, const char* message) {
  fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "%s", message);
}

void JsDatabaseMakeTransaction(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  sxSlot* cell = ThisOfKind(the, JS_IDB_DATABASE);
  JSDB* database = static_cast<JSDB*>(WordOf(cell));
  if (!host || !database) Refuse(the, "not a database");
  sxSlot* names = JsArg(the, 0);
  const sxUnit* units;
  int32_t length;
  sxSlot* list = JsObjectOf(names);
  bool valid = JsTextOf(names, units, length) ||
               (list && fxIsKind(list, SX_ARRAY_KIND) && fxGetArrayLength(the, list, list->next) > 0);
  if (!valid) Refuse(the, "store names are no string and no list");
  bool readWrite = JsTextOf(JsArg(the, 1), units, length) && SameWord(units, length, "readwrite");
  JSDT* transaction = host->MakeDatabaseTransaction(database, readWrite ? 1 : 0, names);
  if (!transaction) return;
  sxSlot* object = MakeObject(the, JS_IDB_TRANSACTION, transaction, JsThis(the));
  if (!object) return;
  // Held by the host until it ends.
  transaction->object = fxRetainObject(the, object);
  JsReturnObject(the, object);
}

void EndTransaction(sxMachine* the, int commit) {
  VOZU* host = VOZU::Of(the);
  sxSlot* cell = ThisOfKind(the, JS_IDB_TRANSACTION);
  JSDT* transaction = static_cast<JSDT*>(WordOf(cell));
  if (!host || !transaction || transaction->state != 1) Refuse(the, "the transaction is not active");
  sxSlot* object = JsThis(the);
  fxHoldLocally(the, object);
  bool ended = host->CloseDatabaseTransaction(transaction, commit);
  DispatchAt(the, object, ended ? JS_IDB_HOOK_COMPLETE : JS_IDB_HOOK_ERROR, nullptr, nullptr, 0);
  if (ended && transaction->object) {
    fxReleaseObject(the, transaction->object);
    transaction->object = nullptr;
  }
  fxStopHolding(the, object);
  fxUndefined(the, JsResult(the));
}

void JsDatabaseCommit(sxMachine* the) { EndTransaction(the, 1); }
void JsDatabaseRollback(sxMachine* the) { EndTransaction(the, 0); }

// ---- properties ----------------------------------------------------------------------------

void ReturnName(sxMachine* the, const TEXT<char16_t>& name) { JsReturnText(the, name.data ? name.data : u"", int32_t(name.count)); }

void JsDatabaseGetProperty(sxMachine* the) {
  uint16_t ID = JsTarget(the)->ID;
  sxSlot* cell = JsThisCell(the, JS_CLASS_IDB_FACTORY);
  if (!ID || !cell) return;
  VOZU* host = VOZU::Of(the);
  switch (cell->ID) {
    case JS_IDB_DATABASE: {
      JSDB* database = static_cast<JSDB*>(WordOf(cell));
      if (!database) return;
      if (ID == JS_ID("name"))
        ReturnName(the, database->name);
      else if (ID == JS_ID("version"))
        JsReturnInteger(the, database->version);
      else if (ID == JS_ID("objectStoreNames") && host)
        JsReturnObject(the, host->AllDatabaseStores(database));
      return;
    }
    case JS_IDB_TRANSACTION: {
      JSDT* transaction = static_cast<JSDT*>(WordOf(cell));
      if (!transaction) return;
      if (ID == JS_ID("mode"))
        JsReturnConstant(the, transaction->mode == JS_IDB_READ_ONLY ? u"readonly" : u"readwrite");
      else if (ID == JS_ID("db"))
        JsReturnObject(the, LinkOf(cell));
      return;
    }
    case JS_IDB_KEY_RANGE: {
      uint32_t bits = uint32_t(reinterpret_cast<uintptr_t>(WordOf(cell)));
      sxSlot* bounds = LinkOf(cell);
      if (ID == fxID(the, u"lowerOpen")) {
        JsReturnBoolean(the, bits & JS_IDB_LOWER_OPEN);
      } else if (ID == fxID(the, u"upperOpen")) {
        JsReturnBoolean(the, bits & JS_IDB_UPPER_OPEN);
      } else if (ID == fxID(the, u"lower") || ID == fxID(the, u"upper")) {
        sxSlot* item = bounds ? fxGetArrayProperty(the, bounds->next, ID == fxID(the, u"lower") ? 0 : 1) : nullptr;
        if (item && item->kind != SX_ACCESSOR_KIND) {
          *JsResult(the) = *item;
          JsResult(the)->next = nullptr;
        }
      }
      return;
    }
    default: return;
  }
}

const sxBuilder* Methods() {
  static const sxBuilder rows[] = {
      {JS_ID("close"), 0, JsDatabaseClose},
      {JS_ID("transaction"), 2, JsDatabaseMakeTransaction},
      {JS_ID("commit"), 0, JsDatabaseCommit},
      {JS_ID("abort"), 0, JsDatabaseRollback},
      {JS_ID("addEventListener"), 3, JsAddEventHandler},
      {JS_ID("removeEventListener"), 3, JsRemoveEventHandler},
      {JS_ID("dispatchEvent"), 1, JsDispatchEvent},
      {0, 0, nullptr},
  };
  return rows;
}

const sxBuilder* Actions() {
  static const sxBuilder rows[] = {
      {JS_ID("open"), 2, JsDatabaseAskOpen},
      {JS_ID("bound"), 4, JsDatabaseConstruct},
      {JS_ID("lowerBound"), 2, JsDatabaseConstruct},
      {JS_ID("upperBound"), 2, JsDatabaseConstruct},
      {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

const sxClassRecord _JsDatabaseClass = {
    JS_CLASS_IDB_FACTORY, VozuNameID(u"IDBFactory"), nullptr, Methods(), nullptr, Actions(),
    JsDatabaseGetProperty, nullptr, nullptr, nullptr, JsDatabaseConstruct, 0,
};
