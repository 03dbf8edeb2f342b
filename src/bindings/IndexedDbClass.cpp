/*
 * Lets scripts use the host's databases through one host class, whose cell sub-kind tells
 * requests, databases, transactions, stores, indexes, cursors and key ranges apart. A cell's data
 * word holds a record pointer or flag bits, and its chain links to a parent object, so a cursor
 * leads through its index or store to the transaction. A read or write call checks its arguments,
 * makes a request and queues a task; the task does the work, and Answer sets the result and fires
 * the event. Transactions count their pending requests and commit by a queued check once none is
 * left.
 */
#include "bindings/IndexedDbClass.h"

#include "bindings/BindingConventions.h"
#include "bindings/EventTargets.h"
#include "JSONText.h"

namespace {

// The host cell of `this` when it is of the sub-kind.
sxSlot* ThisOfKind(sxMachine* the, uint16_t kind) {
  // The objects share one class and one method table, so this test is what keeps a method of one
  // sub-kind from reading another's data word as its own record.
  sxSlot* cell = JsThisCell(the, JS_CLASS_IDB_FACTORY);
  return cell && cell->ID == kind ? cell : nullptr;
}

// A null word is a normal state, as in the database object of a failed open, so callers must test
// what they get before following it.
void* WordOf(sxSlot* cell) { return cell ? cell->value.custom.data : nullptr; }
sxSlot* LinkOf(sxSlot* cell) { return cell ? cell->value.custom.chain : nullptr; }

// Strict on purpose: in a key range call the same argument place can hold a key or an open flag,
// and a number such as 1 must count as a key.
bool IsTrue(const sxSlot* cell) { return cell && cell->kind == SX_BOOLEAN_KIND && cell->value.boolean; }

// Whether the units are the word, ASCII letters compared without case.
bool SameWord(const sxUnit* units, int32_t length, const char* word) {
  // Only the units are folded, so the word must be passed in lower case. "ReadWrite" matches
  // "readwrite"; "read" does not, because the word has letters left at the end.
  int32_t i = 0;
  for (; i < length && word[i]; i++) {
    sxUnit c = units[i];
    if (c >= 'A' && c <= 'Z') c = sxUnit(c | 0x20);
    if (c != sxUnit(word[i])) return false;
  }
  return i == length && !word[i];
}

// The new object is not held: a caller that allocates again before the object is linked somewhere
// must hold it first.
sxSlot* MakeObject(sxMachine* the, uint16_t kind, void* word, sxSlot* link) {
  return fxMakeCustomObject(the, JS_CLASS_IDB_FACTORY, kind, nullptr, word, link);
}

// An object naming a record of the database (itself, a transaction, store,
// index or cursor): listed with the host, which keeps the database while
// the object lives. Null when it cannot be listed.
sxSlot* MakeRecordObject(sxMachine* the, uint16_t kind, void* record, JSDB* database, sxSlot* link) {
  VOZU* host = VOZU::Of(the);
  sxSlot* object = MakeObject(the, kind, record, link);
  // Without a database there is nothing to keep alive, so the object is returned unlisted with its
  // null record. JsDatabaseOpen uses this for an open that failed.
  if (!object || !database) return object;
  if (host && host->EnrollDatabaseObject(database, object)) return object;
  // Unlisted, the object could outlive its record.
  if (sxSlot* cell = JsHostCell(object, JS_CLASS_IDB_FACTORY)) cell->value.custom.data = nullptr;
  return nullptr;
}

// Dispatches a new Event of the hook at the target, with the extra integer
// properties; the dispatch's result is left in the frame's result cell.
void DispatchAt(sxMachine* the, sxSlot* target, uint16_t hook, const char16_t* const* names, const int32_t* values,
                int count) {
  // The event and the function are held because the allocations and the handlers run in between.
  // With a count of 0 the names and values are not read and may be null.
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
  // Slots are chained through next, so the link is cleared before the slot is copied into the
  // frame's result.
  outcome.next = nullptr;
  *JsResult(the) = outcome;
}

// Having a result property is also what makes readyState read "done", so it must not be set before
// the request is answered.
void SetResult(sxMachine* the, sxSlot* request, sxSlot* value) { JsSetOwnValue(the, request, JS_ID("result"), value); }

// ---- key ranges --------------------------------------------------------------------

void JsDatabaseConstruct(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  sxSlot* bounds = host ? fxMakeArrayObject(the) : nullptr;
  if (!bounds) return;
  fxHoldLocally(the, bounds);
  // Writing item 1 first gives the array a place for the upper bound even when none follows;
  // RangeOf takes undefined as no bound on that side.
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
      // A true second argument is the open flag of lowerBound, otherwise it is the upper bound. So
      // lowerBound(3, true) is everything above 3, and bound(1, 5, true, true) is what lies
      // between 1 and 5 without either end.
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
  // Runs from the task queue, after the script that called open has had its turn to set handlers
  // on the request. A name that is no string, is empty or is too long leaves the database null,
  // which ends in the error event.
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
  // No version, or a negative one, counts as 0, so that the stored version is never below it and
  // no upgrade is asked for.
  if (wanted == JS_NO_INTEGER || wanted < 0) wanted = 0;
  sxSlot* object = MakeRecordObject(the, JS_IDB_DATABASE, database, database, nullptr);
  if (!object) return;
  sxSlot cell = {};
  fxReference(the, &cell, object);
  SetResult(the, request, &cell);
  // A failed open has no version to read.
  int32_t stored = database ? database->version : 0;
  // A new database with stored version 0 opened at 2 fires upgradeneeded; one already at 2 fires
  // success.
  uint16_t hook = !database ? JS_IDB_HOOK_ERROR : stored < wanted ? JS_IDB_HOOK_UPGRADE_NEEDED : JS_IDB_HOOK_SUCCESS;
  static const char16_t* const kNames[] = {u"oldVersion", u"newVersion"};
  const int32_t values[] = {stored, wanted};
  DispatchAt(the, request, hook, kNames, values, 2);
  // Read at once, since the dispatch leaves its answer in the result cell and that cell is cleared
  // below. A handler that cancels the event leaves false there.
  sxSlot* outcome = JsResult(the);
  bool refused = outcome->kind == SX_BOOLEAN_KIND && !outcome->value.boolean;
  // The version is raised only after the handlers have run, so they still see the old one on the
  // database, and a refused upgrade is asked for again at the next open.
  if (hook == JS_IDB_HOOK_UPGRADE_NEEDED && !refused) host->SetDatabaseVersion(database, wanted);
  fxUndefined(the, JsResult(the));
}

// Answers at once with a request and leaves the opening to JsDatabaseOpen. It works only when
// called on the very object the global holds under the class's name; otherwise, or without a name
// argument, the result stays unset.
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
  // The argument slots belong to this frame and are chained to each other, so the task gets copies
  // with the links cut. A missing version goes along as undefined.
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

// Declared here because both a new transaction and the last answer of an old one queue it.
void JsDatabaseCheckTransaction(sxMachine* the);

// Throws a TypeError and does not return, so code after a call may rely on the tested condition.
// It is used for transaction(), commit() and abort(); many other wrong calls here just return
// without a result.
[[noreturn]] void Refuse(sxMachine* the, const char* message) {
  fxThrowMessage(the, nullptr, 0, SX_ERROR_TYPE, "%s", message);
}

// Makes the record, wraps it in an object linked to its database object, and queues the check that
// commits it if it stays idle.
void JsDatabaseMakeTransaction(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  sxSlot* cell = ThisOfKind(the, JS_IDB_DATABASE);
  JSDB* database = static_cast<JSDB*>(WordOf(cell));
  if (!host || !database) Refuse(the, "not a database");
  sxSlot* names = JsArg(the, 0);
  const sxUnit* units;
  int32_t length;
  sxSlot* list = JsObjectOf(names);
  // One name or a list with at least one item is accepted; an empty list throws. The items
  // themselves are left to the host.
  bool valid = JsTextOf(names, units, length) ||
               (list && fxIsKind(list, SX_ARRAY_KIND) && fxGetArrayLength(the, list, list->next) > 0);
  if (!valid) Refuse(the, "store names are no string and no list");
  // A mode other than "readwrite", misspelled or missing, gives a transaction that only reads.
  bool readWrite = JsTextOf(JsArg(the, 1), units, length) && SameWord(units, length, "readwrite");
  JSDT* transaction = host->MakeDatabaseTransaction(database, readWrite ? 1 : 0, names);
  if (!transaction) return;
  sxSlot* object = MakeRecordObject(the, JS_IDB_TRANSACTION, transaction, database, JsThis(the));
  if (!object) {
    // No script can reach it: it must not stay active.
    host->CloseDatabaseTransaction(transaction, 0);
    return;
  }
  // Held by the host until it ends.
  transaction->object = fxRetainObject(the, object);
  // One that gets no request in this turn commits once control is back in
  // the event loop; a request queued first keeps it open until its answer.
  if (sxSlot* check = fxNewHostFunction(the, JsDatabaseCheckTransaction, 0, 0)) {
    fxHoldLocally(the, check);
    host->AddPendingTask(check, object, nullptr, 0);
    fxStopHolding(the, check);
  }
  JsReturnObject(the, object);
}

// Commits or rolls back, fires complete (or error) at the transaction and
// lets the host drop it.
void FinishTransaction(sxMachine* the, JSDT* transaction, sxSlot* object, int commit) {
  VOZU* host = VOZU::Of(the);
  if (!host) return;
  fxHoldLocally(the, object);
  bool ended = host->CloseDatabaseTransaction(transaction, commit);
  DispatchAt(the, object, ended ? JS_IDB_HOOK_COMPLETE : JS_IDB_HOOK_ERROR,
             nullptr, nullptr, 0);
  // Done after the event, whose handlers run with this object as target. Clearing the pointer
  // keeps the reference from being given back twice.
  if (transaction->object) {
    fxReleaseObject(the, transaction->object);
    transaction->object = nullptr;
  }
  fxStopHolding(the, object);
  fxUndefined(the, JsResult(the));
}

// Throws unless the transaction is still active, so a second commit(), or an abort() after the
// automatic commit, is a TypeError. Pending requests are not waited for.
void EndTransaction(sxMachine* the, int commit) {
  sxSlot* cell = ThisOfKind(the, JS_IDB_TRANSACTION);
  JSDT* transaction = static_cast<JSDT*>(WordOf(cell));
  if (!VOZU::Of(the) || !transaction || transaction->state != 1) Refuse(the, "the transaction is not active");
  FinishTransaction(the, transaction, JsThis(the), commit);
}

void JsDatabaseCommit(sxMachine* the) { EndTransaction(the, 1); }
void JsDatabaseRollback(sxMachine* the) { EndTransaction(the, 0); }

// ---- objects and their records ---------------------------------------------------------

JSDT* TransactionOf(sxSlot* object) {
  sxSlot* cell = JsHostCell(object, JS_CLASS_IDB_FACTORY);
  return cell && cell->ID == JS_IDB_TRANSACTION ? static_cast<JSDT*>(WordOf(cell)) : nullptr;
}

// The store behind a store, index or cursor object, and its transaction object.
JSDS* StoreOf(sxSlot* object, sxSlot** transaction, JSDI** index = nullptr, JSDC** cursor = nullptr) {
  if (transaction) *transaction = nullptr;
  if (index) *index = nullptr;
  if (cursor) *cursor = nullptr;
  sxSlot* cell = JsHostCell(object, JS_CLASS_IDB_FACTORY);
  if (cell && cell->ID == JS_IDB_CURSOR) {
    if (cursor) *cursor = static_cast<JSDC*>(WordOf(cell));
    cell = JsHostCell(LinkOf(cell), JS_CLASS_IDB_FACTORY);
  }
  if (cell && cell->ID == JS_IDB_INDEX) {
    if (index) *index = static_cast<JSDI*>(WordOf(cell));
    cell = JsHostCell(LinkOf(cell), JS_CLASS_IDB_FACTORY);
  }
  if (!cell || cell->ID != JS_IDB_STORE) return nullptr;
  if (transaction) *transaction = LinkOf(cell);
  return static_cast<JSDS*>(WordOf(cell));
}

// State 1 is the running state. The calls that queue work test this before they make a request,
// and JsDatabaseCheckTransaction tests it again before it commits.
bool Active(JSDT* transaction) { return transaction && transaction->state == 1; }

// A name argument: a string, else empty.
TEXT<char16_t> NameOf(sxSlot* cell) {
  // A name that is too long comes back empty, just as a missing one does, and the host call
  // decides what an empty name means.
  const sxUnit* units;
  int32_t length;
  TEXT<char16_t> name;
  if (JsTextOf(cell, units, length) && length <= VOZU_DB_NAME_LIMIT) name.Load(units, length);
  return name;
}

// A query: nothing (every record), a key range object or a key; false when
// it holds something that is no key.
bool RangeOf(sxMachine* the, sxSlot* query, JSDR& range) {
  if (!query || query->kind == SX_UNDEFINED_KIND || query->kind == SX_NULL_KIND) return true;
  sxSlot* cell = JsHostCell(JsObjectOf(query), JS_CLASS_IDB_FACTORY);
  if (cell && cell->ID == JS_IDB_KEY_RANGE) {
    uint32_t bits = uint32_t(reinterpret_cast<uintptr_t>(WordOf(cell)));
    sxSlot* bounds = LinkOf(cell);
    for (int i = 0; i < 2; i++) {
      sxSlot* item = bounds ? fxGetArrayProperty(the, bounds->next, i) : nullptr;
      // A side without a value keeps its empty key, which leaves the range unbounded there.
      // Accessor items are passed over rather than run.
      if (!item || item->kind == SX_UNDEFINED_KIND || item->kind == SX_ACCESSOR_KIND) continue;
      if (!VOZU::FormatDatabaseKey(the, item, i ? range.upper : range.lower)) return false;
    }
    range.lowerOpen = (bits & JS_IDB_LOWER_OPEN) != 0;
    range.upperOpen = (bits & JS_IDB_UPPER_OPEN) != 0;
    return true;
  }
  // A single key is the range from itself to itself: 5 becomes lower 5 and upper 5.
  if (!VOZU::FormatDatabaseKey(the, query, range.lower)) return false;
  range.upper = range.lower;
  return true;
}

// A request's data word holds flags, not a record pointer, and its link is the object it was asked
// on. The queued task finds both its work and its store through these two.
sxSlot* MakeRequest(sxMachine* the, uint32_t flags, sxSlot* source) {
  return MakeObject(the, JS_IDB_REQUEST, reinterpret_cast<void*>(uintptr_t(flags)), source);
}

uint32_t FlagsOf(sxSlot* cell) { return uint32_t(reinterpret_cast<uintptr_t>(WordOf(cell))); }

// Queues a request's task with its arguments (the first replaced when given)
// and counts it on the transaction.
bool QueueRequest(sxMachine* the, sxCallback work, sxSlot* request, JSDT* transaction, int32_t count,
                  const sxSlot* first = nullptr) {
  VOZU* host = VOZU::Of(the);
  sxSlot* task = host ? fxNewHostFunction(the, work, count, 0) : nullptr;
  if (!task) return false;
  fxHoldLocally(the, task);
  sxSlot arguments[2] = {};
  for (int32_t i = 0; i < 2; i++) {
    sxSlot* given = JsArg(the, i);
    if (given) arguments[i] = *given;
    else arguments[i].kind = SX_UNDEFINED_KIND;
    arguments[i].next = nullptr;
  }
  // JsDatabaseAskWrite passes the stored text of the value here, in place of the live value.
  if (first) {
    arguments[0] = *first;
    arguments[0].next = nullptr;
  }
  bool queued = host->AddPendingTask(task, request, arguments, count) == 1;
  fxStopHolding(the, task);
  // Counted only when the task was really queued: Answer takes one off per task, so a count
  // without a task would keep the transaction from committing.
  if (queued) transaction->pending++;
  return queued;
}

// A request's end: its result (and error), the event, and the transaction's count.
void Answer(sxMachine* the, sxSlot* request, JSDT* transaction, sxSlot* transactionObject, sxSlot* result,
            int outcome) {
  static const char* const kErrors[] = {"",
                                        "UnknownError",
                                        "DataError",
                                        "ConstraintError",
                                        "TransactionInactiveError",
                                        "NotFoundError",
                                        "DataCloneError"};
  SetResult(the, request, result);
  bool failed = outcome < 0;
  if (failed) {
    // The negated outcome is the place in the table, so -3 gives "ConstraintError"; codes past the
    // last known one fall back to entry 1. The order of the names must therefore follow the
    // outcome codes.
    const char* name = kErrors[-outcome <= -VOZU_DB_CLONE_ERROR ? -outcome : 1];
    TEXT<char16_t> units;
    for (const char* c = name; *c; c++) units.Append(char16_t(*c));
    sxSlot* error = fxMakeErrorObject(the, SX_ERROR_GENERAL, units.data);
    if (error) {
      fxHoldLocally(the, error);
      // One stack slot is used twice, first for the name's text and then for the reference to the
      // error. It is popped before the event is sent.
      sxSlot* text = fxPush(the);
      fxCopyString(the, text, units.data, int32_t(units.count));
      JsSetOwnValue(the, error, JS_ID("name"), text);
      fxReference(the, text, error);
      JsSetOwnValue(the, request, JS_ID("error"), text);
      fxPop(the);
      fxStopHolding(the, error);
    }
  }
  DispatchAt(the, request, failed ? JS_IDB_HOOK_ERROR : JS_IDB_HOOK_SUCCESS, nullptr, nullptr, 0);
  fxUndefined(the, JsResult(the));
  // The count falls only after the handlers have run. If the last request's handler queues
  // another, the count goes from 1 to 2 and back to 1, and the transaction stays open. At 0 the
  // commit is still only queued, and the check looks at the count again.
  if (!transaction || transaction->pending <= 0 || --transaction->pending > 0 || !transactionObject) return;
  VOZU* host = VOZU::Of(the);
  if (sxSlot* check = host ? fxNewHostFunction(the, JsDatabaseCheckTransaction, 0, 0) : nullptr) {
    fxHoldLocally(the, check);
    host->AddPendingTask(check, transactionObject, nullptr, 0);
    fxStopHolding(the, check);
  }
}

// The transaction record and object of a request's source.
JSDS* RequestStore(sxSlot* request, sxSlot** transactionObject, JSDT** transaction, JSDI** index, JSDC** cursor) {
  sxSlot* cell = JsHostCell(request, JS_CLASS_IDB_FACTORY);
  JSDS* store = cell ? StoreOf(LinkOf(cell), transactionObject, index, cursor) : nullptr;
  *transaction = TransactionOf(*transactionObject);
  return store;
}

// ---- databases: stores ------------------------------------------------------------------------

void JsDatabaseMakeStore(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  JSDB* database = static_cast<JSDB*>(WordOf(ThisOfKind(the, JS_IDB_DATABASE)));
  if (!host || !database) return;
  TEXT<char16_t> name = NameOf(JsArg(the, 0));
  sxSlot* options = JsArg(the, 1);
  JSDS* store = host->MakeDatabaseStore(database, name, JsObjectOf(options) ? options : nullptr);
  // This store object has no parent link, so its transaction property reads null, and reads or
  // writes through it find no active transaction.
  if (sxSlot* object = store ? MakeRecordObject(the, JS_IDB_STORE, store, database, nullptr) : nullptr)
    JsReturnObject(the, object);
}

void JsDatabaseDropStore(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  JSDB* database = static_cast<JSDB*>(WordOf(ThisOfKind(the, JS_IDB_DATABASE)));
  if (!host || !database) return;
  TEXT<char16_t> name = NameOf(JsArg(the, 0));
  host->DropDatabaseStore(database, name);
}

void JsDatabaseOpenStore(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  sxSlot* cell = ThisOfKind(the, JS_IDB_TRANSACTION);
  JSDT* transaction = static_cast<JSDT*>(WordOf(cell));
  if (!host || !Active(transaction)) return;
  TEXT<char16_t> name = NameOf(JsArg(the, 0));
  JSDS* store = host->OpenDatabaseStore(transaction->database, transaction, name);
  // The link to this transaction is what later reads, writes and cursors on the store follow to
  // find it.
  if (sxSlot* object = store ? MakeRecordObject(the, JS_IDB_STORE, store, store->database, JsThis(the)) : nullptr)
    JsReturnObject(the, object);
}

// ---- stores: indexes ---------------------------------------------------------------------------

void JsDatabaseMakeIndex(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  sxSlot* cell = ThisOfKind(the, JS_IDB_STORE);
  JSDS* store = static_cast<JSDS*>(WordOf(cell));
  if (!host || !store) return;
  TEXT<char16_t> name = NameOf(JsArg(the, 0));
  // createIndex(name, options), or the usual (name, keyPath, options).
  sxSlot* options = JsArg(the, 1);
  sxSlot* made = nullptr;
  const sxUnit* units;
  int32_t length;
  // A string in second place is the key path, so an options object is built from it:
  // createIndex("byAge", "age", {unique: true}) is handled as {keyPath: "age", unique: true}.
  // Other options of the third argument are not carried over.
  if (JsTextOf(options, units, length)) {
    made = fxMakeObject(the);
    if (!made) return;
    fxHoldLocally(the, made);
    JsSetOwnValue(the, made, JS_ID("keyPath"), options);
    if (sxSlot* given = JsObjectOf(JsArg(the, 2)))
      if (sxSlot* unique = fxFindProperty(given, JS_ID("unique"))) JsSetOwnValue(the, made, JS_ID("unique"), unique);
    // The host call takes a slot, so the new object gets a pushed one; both the slot and the hold
    // are given back right after the call.
    fxReference(the, options = fxPush(the), made);
  }
  JSDI* index = host->MakeDatabaseIndex(store, name, JsObjectOf(options) ? options : nullptr);
  if (made) {
    fxPop(the);
    fxStopHolding(the, made);
  }
  if (sxSlot* object = index ? MakeRecordObject(the, JS_IDB_INDEX, index, store->database, JsThis(the)) : nullptr)
    JsReturnObject(the, object);
}

void JsDatabaseDropIndex(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  JSDS* store = static_cast<JSDS*>(WordOf(ThisOfKind(the, JS_IDB_STORE)));
  if (!host || !store) return;
  TEXT<char16_t> name = NameOf(JsArg(the, 0));
  host->DropDatabaseIndex(store, name);
}

void JsDatabaseOpenIndex(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  JSDS* store = static_cast<JSDS*>(WordOf(ThisOfKind(the, JS_IDB_STORE)));
  if (!host || !store) return;
  TEXT<char16_t> name = NameOf(JsArg(the, 0));
  JSDI* index = host->OpenDatabaseIndex(store, name);
  // Linking the index to this store object lets StoreOf get from the index to the store and its
  // transaction.
  if (sxSlot* object = index ? MakeRecordObject(the, JS_IDB_INDEX, index, store->database, JsThis(the)) : nullptr)
    JsReturnObject(the, object);
}

// ---- reads -------------------------------------------------------------------------------------------

struct COLLECTED {
  sxMachine* the;
  VOZU* host;
  sxSlot* array;
  bool keys;
  int32_t count;
};

// Returns true even for a record it could not read, so that the walk goes on. Keys are taken from
// the primary key and not from the key walked by, so getAllKeys on an index lists the keys of the
// records.
bool Collect(void* context, const TEXT<char>& key, const TEXT<char>& primary, const TEXT<char16_t>& text) {
  (void)key;
  COLLECTED* c = static_cast<COLLECTED*>(context);
  sxSlot* value = fxPush(c->the);
  bool read = c->keys ? VOZU::ParseDatabaseKey(c->the, primary.data, primary.count, value)
                      : c->host->ParseDatabaseValue(text, value);  // a record that does not read back is left out
  if (read) c->host->SetArrayItem(c->array, c->count++, value);
  fxPop(c->the);
  return true;
}

// What a queued request works on: its host, cell, store and the store's
// transaction, index and cursor.
struct REQUEST_SITE {
  VOZU* host = nullptr;
  sxSlot* request = nullptr;
  sxSlot* cell = nullptr;
  sxSlot* transactionObject = nullptr;
  JSDT* transaction = nullptr;
  JSDI* index = nullptr;
  JSDC* cursor = nullptr;
  JSDS* store = nullptr;
};

// The site of the request that is this; false when its store is gone.
bool FindRequestSite(sxMachine* the, REQUEST_SITE& s) {
  s.host = VOZU::Of(the);
  s.request = JsThis(the);
  s.cell = JsHostCell(s.request, JS_CLASS_IDB_FACTORY);
  if (!s.host || !s.cell) return false;
  s.store = RequestStore(s.request, &s.transactionObject, &s.transaction, &s.index, &s.cursor);
  return s.store != nullptr;
}

// The task behind get, getKey, getAll, getAllKeys, count and the steps of a cursor. The request's
// flags choose the work, and a cursor as the request's source takes the first branch whatever the
// call's name was.
void JsDatabaseReadValue(sxMachine* the) {
  REQUEST_SITE site;
  if (!FindRequestSite(the, site)) return;
  auto [host, request, cell, transactionObject, transaction, index, cursor, store] = site;
  uint32_t flags = FlagsOf(cell);
  // The branches push different numbers of slots, so the stack is set back to this mark at the end
  // instead of being popped slot by slot.
  sxSlot* mark = the->stack;
  sxSlot* result = fxPush(the);
  int outcome = VOZU_DB_NOT_FOUND;
  if (cursor) {
    sxSlot* cursorObject = LinkOf(cell);
    TEXT<char> target;
    // Only continue(key) has a target, and no key or undefined means a plain step. Something that
    // is no key ends in a data error without moving the cursor.
    bool valid = !(flags & VOZU_DB_CONTINUE) || !JsArg(the, 0) || JsArg(the, 0)->kind == SX_UNDEFINED_KIND ||
                 VOZU::FormatDatabaseKey(the, JsArg(the, 0), target);
    TEXT<char16_t> text;
    // advance(3) carries its 3 in the upper bits of the flags; opening and continue step by 1.
    uint32_t count = (flags & VOZU_DB_ADVANCE) ? flags >> VOZU_DB_ADVANCE_SHIFT : 1;
    outcome = !valid ? VOZU_DB_DATA_ERROR
                     : host->StepDatabaseCursor(transaction, cursor, count, target.count ? &target : nullptr, text);
    fxNull(the, result);
    sxSlot* value = fxPush(the);
    // A key-only cursor skips reading the value. Otherwise the value is read first, so that the
    // cursor's properties are changed only for a record that reads back.
    if (outcome == VOZU_DB_DONE && ((flags & VOZU_DB_KEY_ONLY) || host->ParseDatabaseValue(text, value))) {
      sxSlot* key = fxPush(the);
      if (VOZU::ParseDatabaseKey(the, cursor->key.data, cursor->key.count, key))
        JsSetOwnValue(the, cursorObject, JS_ID("key"), key);
      if (VOZU::ParseDatabaseKey(the, cursor->primary.data, cursor->primary.count, key))
        JsSetOwnValue(the, cursorObject, JS_ID("primaryKey"), key);
      if (!(flags & VOZU_DB_KEY_ONLY)) JsSetOwnValue(the, cursorObject, JS_ID("value"), value);
      // The same cursor object is the result at each step, with new key, primaryKey and value, so
      // a script that keeps it sees it change.
      fxReference(the, result, cursorObject);
    }
    // The end of the walk, or a record that does not read back, is a null result.
    if (outcome >= 0) outcome = VOZU_DB_DONE;
  } else {
    JSDR range;
    if (!RangeOf(the, JsArg(the, 0), range)) {
      outcome = VOZU_DB_DATA_ERROR;
    } else if (flags & (VOZU_DB_ALL | VOZU_DB_COUNT)) {
      sxSlot* array = (flags & VOZU_DB_ALL) ? fxMakeArrayObject(the) : nullptr;
      if (array) fxReference(the, result, array);
      int32_t limit = JsIntegerOf(JsArg(the, 1));
      // For count the array is null and no callback is given, so the walk only yields a number. A
      // limit that is missing or not positive is passed on as 0.
      COLLECTED collected = {the, host, array, (flags & VOZU_DB_KEY_ONLY) != 0, 0};
      int walked = host->WalkDatabaseValues(transaction, store, index, range, limit > 0 ? limit : 0,
                                            array ? Collect : nullptr, &collected);
      // A negative number from the walk is an error code, otherwise it is the number of records;
      // count reports 0 beside a failure.
      outcome = walked < 0 ? walked : VOZU_DB_DONE;
      if (flags & VOZU_DB_COUNT) fxInteger(the, result, walked < 0 ? 0 : walked);
    } else {
      TEXT<char> primary;
      TEXT<char16_t> text;
      outcome = host->ReadDatabaseValue(transaction, store, index, range, primary, text);
      if (outcome == VOZU_DB_DONE) {
        if (flags & VOZU_DB_KEY_ONLY) {
          if (!VOZU::ParseDatabaseKey(the, primary.data, primary.count, result)) outcome = VOZU_DB_FAILED;
        } else if (!host->ParseDatabaseValue(text, result)) {
          outcome = VOZU_DB_NOT_FOUND;
        }
      }
      if (outcome == VOZU_DB_NOT_FOUND) {
        // Nothing found: an error whose message is empty.
        sxSlot* error = fxMakeErrorObject(the, SX_ERROR_GENERAL, u"");
        if (error) fxReference(the, result, error);
        else fxUndefined(the, result);
        outcome = VOZU_DB_MISSING;
      }
    }
  }
  // Must come before the stack is set back, because the result lives in one of the pushed slots.
  Answer(the, request, transaction, transactionObject, result, outcome);
  the->stack = mark;
}

// get, getKey, getAll, getAllKeys, count on a store or an index.
void AskRead(sxMachine* the, uint32_t flags) {
  sxSlot* transactionObject;
  JSDS* store = StoreOf(JsThis(the), &transactionObject);
  JSDT* transaction = TransactionOf(transactionObject);
  sxSlot* cell = JsThisCell(the, JS_CLASS_IDB_FACTORY);
  if (!store || !cell || (cell->ID != JS_IDB_STORE && cell->ID != JS_IDB_INDEX) || !Active(transaction)) return;
  sxSlot* request = MakeRequest(the, flags, JsThis(the));
  if (!request) return;
  fxHoldLocally(the, request);
  bool queued = QueueRequest(the, JsDatabaseReadValue, request, transaction, 2);
  fxStopHolding(the, request);
  if (queued) JsReturnObject(the, request);
}

// A plain get is flags 0. getAllKeys combines two bits, so the task collects a list as for getAll
// but of keys as for getKey.
void JsDatabaseAskRead(sxMachine* the) {
  uint16_t name = JsCalleeNameID(the);
  uint32_t flags = name == JS_ID("getKey") ? uint32_t(VOZU_DB_KEY_ONLY)
                   : name == JS_ID("getAll") ? uint32_t(VOZU_DB_ALL)
                   : name == JS_ID("getAllKeys") ? uint32_t(VOZU_DB_ALL) | VOZU_DB_KEY_ONLY
                   : name == JS_ID("count") ? uint32_t(VOZU_DB_COUNT)
                                            : 0u;
  AskRead(the, flags);
}

// ---- cursors -------------------------------------------------------------------------------------------

void JsDatabaseMakeCursor(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  sxSlot* cell = JsThisCell(the, JS_CLASS_IDB_FACTORY);
  if (!host || !cell) return;
  uint16_t name = JsCalleeNameID(the);
  if (cell->ID == JS_IDB_CURSOR) {
    // continue and advance queue the cursor's request again.
    JSDC* cursor = static_cast<JSDC*>(WordOf(cell));
    // The request is found again through the property set at the opening. Because it is the same
    // object, the success handler the script put on it runs for each step.
    sxSlot* request = JsOwnValue(the, JsThis(the), fxID(the, u"request")) ? JsObjectOf(JsOwnValue(the, JsThis(the), fxID(the, u"request"))) : nullptr;
    sxSlot* requestCell = JsHostCell(request, JS_CLASS_IDB_FACTORY);
    sxSlot* transactionObject;
    JSDS* store = StoreOf(JsThis(the), &transactionObject);
    JSDT* transaction = TransactionOf(transactionObject);
    // Once the cursor is marked done, or its transaction has ended, continue and advance have no
    // effect and no result.
    if (!cursor || !requestCell || !store || !Active(transaction) || cursor->done) return;
    // Built afresh from the cursor's opening flags, which keeps key-only and direction but drops
    // the bits of the step before.
    uint32_t flags = cursor->flags;
    if (name == JS_ID("advance")) {
      double number = 0;
      // The count is cut to a whole number, 2.7 to 2, and capped at 0xFFFFFF, since it shares the
      // 32-bit word with the flags. Zero, negatives and NaN fail the test for at least 1 and give
      // 0.
      int64_t count = JsNumberOf(JsArg(the, 0), number) && number >= 1 ? int64_t(number < 0xFFFFFF ? number : 0xFFFFFF) : 0;
      if (count < 1) return;
      flags |= VOZU_DB_ADVANCE | uint32_t(count) << VOZU_DB_ADVANCE_SHIFT;
    } else {
      flags |= VOZU_DB_CONTINUE;
    }
    // Must be set before the task runs, since JsDatabaseReadValue takes its flags from the request
    // and not from its arguments.
    requestCell->value.custom.data = reinterpret_cast<void*>(uintptr_t(flags));
    if (QueueRequest(the, JsDatabaseReadValue, request, transaction, 1)) JsReturnObject(the, request);
    return;
  }
  sxSlot* transactionObject;
  JSDI* index;
  JSDS* store = StoreOf(JsThis(the), &transactionObject, &index);
  JSDT* transaction = TransactionOf(transactionObject);
  if (!store || (cell->ID != JS_IDB_STORE && cell->ID != JS_IDB_INDEX) || !Active(transaction)) return;
  uint32_t flags = name == JS_ID("openKeyCursor") ? uint32_t(VOZU_DB_KEY_ONLY) : 0u;
  const sxUnit* units;
  int32_t length;
  // Only "prev" walks backwards; another direction, or none, walks forwards and is reported as
  // "next".
  bool backward = JsTextOf(JsArg(the, 1), units, length) && SameWord(units, length, "prev");
  if (backward) flags |= VOZU_DB_BACKWARD;
  JSDR range;
  bool valid = RangeOf(the, JsArg(the, 0), range);
  JSDC* cursor = host->MakeDatabaseCursor(store, index, flags);
  if (!cursor) return;
  cursor->range = range;
  // A query that is no key still gets a cursor, but one already at its end, so continue and
  // advance on it do nothing.
  if (!valid) cursor->done = 1;
  sxSlot* object = MakeRecordObject(the, JS_IDB_CURSOR, cursor, store->database, JsThis(the));
  if (!object) return;
  fxHoldLocally(the, object);
  // The request's source is the cursor and not the store, which is what sends the task to its
  // cursor branch. The cursor in turn keeps the request as a property for later steps.
  sxSlot* request = MakeRequest(the, flags, object);
  if (request) {
    fxHoldLocally(the, request);
    sxSlot link = {};
    fxReference(the, &link, request);
    JsSetOwnValue(the, object, fxID(the, u"request"), &link);
    fxReference(the, &link, JsThis(the));
    JsSetOwnValue(the, object, JS_ID("source"), &link);
    fxCopyStringC(the, &link, backward ? u"prev" : u"next");
    JsSetOwnValue(the, object, JS_ID("direction"), &link);
    if (QueueRequest(the, JsDatabaseReadValue, request, transaction, 1)) JsReturnObject(the, request);
    fxStopHolding(the, request);
  }
  fxStopHolding(the, object);
}

// ---- writes ------------------------------------------------------------------------------------------------

// Sets the generated key at the key path of a value, making the objects on the way.
bool InjectKey(sxMachine* the, sxSlot* value, const TEXT<char16_t>& keyPath, double key) {
  sxSlot* object = JsObjectOf(value);
  long start = 0;
  while (object) {
    long stop = start;
    while (stop < keyPath.count && keyPath.data[stop] != u'.') stop++;
    // An empty part, from an empty path or from two dots in a row, fails. Objects added for
    // earlier parts stay in the value.
    if (stop == start) return false;
    uint16_t ID = fxID(the, keyPath.data + start, int32_t(stop - start));
    if (!ID) return false;
    if (stop >= keyPath.count) {
      sxSlot number = {};
      fxNumber(the, &number, key);
      return JsSetOwnValue(the, object, ID, &number);
    }
    sxSlot* next = JsObjectOf(fxFindProperty(object, ID));
    if (!next) {
      next = fxMakeObject(the);
      if (!next) return false;
      sxSlot link = {};
      fxReference(the, &link, next);
      if (!JsSetOwnValue(the, object, ID, &link)) return false;
    }
    object = next;
    start = stop + 1;
  }
  return false;
}

// The task behind add, put, update, delete and clear. It settles the key first, then turns the
// value into text and hands both to the host. A step runs only while the outcome is still
// VOZU_DB_DONE, so the first failure is the one reported.
void JsDatabaseWriteValue(sxMachine* the) {
  REQUEST_SITE site;
  if (!FindRequestSite(the, site)) return;
  auto [host, request, cell, transactionObject, transaction, index, cursor, store] = site;
  // The kept-text bit only says how the value was passed, so it is taken off before the mode is
  // compared.
  uint32_t mode = FlagsOf(cell) & ~VOZU_DB_KEPT_TEXT;
  sxSlot* mark = the->stack;
  sxSlot* result = fxPush(the);
  int outcome;
  if (mode == VOZU_DB_DELETE || mode == VOZU_DB_CLEAR) {
    JSDR range;
    if (cursor) {
      // Deleting through a cursor uses a range of just the record it stands on.
      range.lower = range.upper = cursor->primary;
      outcome = host->DeleteDatabaseValues(transaction, store, range, false);
    } else {
      // clear is tested first, so an argument given to it is not read as a query.
      outcome = mode == VOZU_DB_CLEAR || RangeOf(the, JsArg(the, 0), range)
                    ? host->DeleteDatabaseValues(transaction, store, range, mode == VOZU_DB_CLEAR)
                    : VOZU_DB_DATA_ERROR;
    }
  } else {
    sxSlot* value = JsArg(the, 0);
    if (FlagsOf(cell) & VOZU_DB_KEPT_TEXT) {
      // The copy taken when the script asked: later changes to its value do not count.
      sxSlot* copy = fxPush(the);
      TEXT<char16_t> kept;
      const sxUnit* units;
      int32_t length;
      if (JsTextOf(value, units, length)) kept.Load(units, length);
      // The slot is made undefined before the text is read into it. A generated key is later put
      // into this copy, so the script's own object does not change.
      copy->kind = SX_UNDEFINED_KIND;
      if (host->ParseDatabaseValue(kept, copy)) value = copy;
    }
    sxSlot* given = JsArg(the, 1);
    bool hasKey = given && given->kind != SX_UNDEFINED_KIND;
    TEXT<char> key;
    outcome = VOZU_DB_DONE;
    if (store->keyPath.count) {
      // With a key path the key must be inside the value: a separate key, or a value that is no
      // object, is a data error.
      if (hasKey || !JsObjectOf(value)) {
        outcome = VOZU_DB_DATA_ERROR;
      } else if (!VOZU::ExtractDatabaseKey(the, value, store->keyPath, key)) {
        double next = 0;
        outcome = store->autoIncrement ? host->GenerateDatabaseKey(transaction, store, next) : VOZU_DB_DATA_ERROR;
        // The key is read back from the value after it was put in, so that a generated key takes
        // the same form as one the script supplied.
        if (outcome == VOZU_DB_DONE && !(InjectKey(the, value, store->keyPath, next) &&
                                         VOZU::ExtractDatabaseKey(the, value, store->keyPath, key)))
          outcome = VOZU_DB_DATA_ERROR;
      }
    } else if (hasKey) {
      if (!VOZU::FormatDatabaseKey(the, given, key)) outcome = VOZU_DB_DATA_ERROR;
    } else if (!cursor) {
      double next = 0;
      outcome = store->autoIncrement ? host->GenerateDatabaseKey(transaction, store, next) : VOZU_DB_DATA_ERROR;
      sxSlot number = {};
      fxNumber(the, &number, next);
      if (outcome == VOZU_DB_DONE && !VOZU::FormatDatabaseKey(the, &number, key)) outcome = VOZU_DB_DATA_ERROR;
    }
    if (cursor && outcome == VOZU_DB_DONE) {
      // A cursor writes at its record; an in-line key must name that record.
      TEXT<char> padded(key);
      while (padded.count && padded.count < VOZU_DB_KEY_BYTES) padded.Append(0);
      // Only a key taken from the value is compared. Without one the key is empty, and the
      // record's own key is used.
      if (hasKey || (key.count && !(padded == cursor->primary))) outcome = VOZU_DB_DATA_ERROR;
      key = cursor->primary;
    }
    // Tells the host about a number the script chose as key. Objects are ruled out before the
    // conversion, so that one is not read as a number.
    if (outcome == VOZU_DB_DONE && hasKey && given->kind != SX_REFERENCE_KIND && !store->keyPath.count) {
      double number;
      if (JsNumberOf(given, number)) host->NoteDatabaseKey(transaction, store, number);
    }
    TEXT<char16_t> text;
    // Comes after the key was put in, so the stored text contains a generated key too.
    if (outcome == VOZU_DB_DONE) outcome = host->FormatDatabaseValue(value, text, VOZU_DB_VALUE_LIMIT);
    if (outcome == VOZU_DB_DONE) {
      sxSlot* copy = fxPush(the);
      *copy = *value;
      copy->next = nullptr;
      outcome = host->WriteDatabaseValue(transaction, store, JsObjectOf(value) ? copy : nullptr, mode, key, text);
    }
    if (outcome == VOZU_DB_DONE) {
      // A successful write answers with the key of the record, which is how a script learns a
      // generated one.
      if (!VOZU::ParseDatabaseKey(the, key.data, key.count, result)) fxNull(the, result);
    } else {
      fxNull(the, result);
    }
  }
  Answer(the, request, transaction, transactionObject, result, outcome);
  the->stack = mark;
}

// add, put (on a store), update (on a cursor).
void JsDatabaseAskWrite(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  sxSlot* cell = JsThisCell(the, JS_CLASS_IDB_FACTORY);
  sxSlot* transactionObject;
  JSDC* cursor;
  JSDS* store = StoreOf(JsThis(the), &transactionObject, nullptr, &cursor);
  JSDT* transaction = TransactionOf(transactionObject);
  uint16_t name = JsCalleeNameID(the);
  bool onCursor = cell && cell->ID == JS_IDB_CURSOR;
  // add and put belong to stores and update to cursors; the wrong pairing is refused like an ended
  // or read-only transaction, without a result.
  if (!store || !cell || (cell->ID != JS_IDB_STORE && !onCursor) || (onCursor != (name == JS_ID("update"))) ||
      !Active(transaction) || transaction->mode != JS_IDB_READ_WRITE || fxArgCount(the) < 1)
    return;
  // A cursor has no record to write at before its first step has been answered, and a key-only one
  // has no value to update.
  if (onCursor && (!cursor || !cursor->primary.count || (cursor->flags & VOZU_DB_KEY_ONLY))) return;
  // A value that cannot be kept is refused at once.
  // The value is kept as it is now; one that cannot be kept is refused at
  // once, one too big fails with its request.
  sxSlot* mark = the->stack;
  sxSlot* kept = fxPush(the);
  int formed = VOZU_DB_FAILED;
  if (host) {
    TEXT<char16_t> text;  // freed before a throw leaves the frame
    formed = host->FormatDatabaseValue(JsArg(the, 0), text, VOZU_DB_VALUE_LIMIT);
    if (formed == VOZU_DB_DONE) fxCopyString(the, kept, text.data, int32_t(text.count));
  }
  if (formed == VOZU_DB_CLONE_ERROR) JsThrowNamed(the, SX_ERROR_TYPE, "DataCloneError", "the value cannot be stored");
  uint32_t mode = name == JS_ID("add") ? VOZU_DB_ADD : VOZU_DB_PUT;
  // Without this bit the live value goes to the task instead, which tries to form the text again
  // and answers with that failure.
  if (formed == VOZU_DB_DONE) mode |= VOZU_DB_KEPT_TEXT;
  sxSlot* request = MakeRequest(the, mode, JsThis(the));
  bool queued = false;
  if (request) {
    fxHoldLocally(the, request);
    queued = QueueRequest(the, JsDatabaseWriteValue, request, transaction, 2, formed == VOZU_DB_DONE ? kept : nullptr);
    fxStopHolding(the, request);
  }
  // Only now may the slot of the kept text go, as QueueRequest has made its copy of it.
  the->stack = mark;
  if (queued) JsReturnObject(the, request);
}

// delete(query) and clear() on a store, delete() on a cursor.
void JsDatabaseAskDelete(sxMachine* the) {
  sxSlot* cell = JsThisCell(the, JS_CLASS_IDB_FACTORY);
  sxSlot* transactionObject;
  JSDC* cursor;
  JSDS* store = StoreOf(JsThis(the), &transactionObject, nullptr, &cursor);
  JSDT* transaction = TransactionOf(transactionObject);
  bool clear = JsCalleeNameID(the) == JS_ID("clear");
  bool onCursor = cell && cell->ID == JS_IDB_CURSOR;
  if (!store || !cell || (cell->ID != JS_IDB_STORE && !onCursor) || (onCursor && clear) || !Active(transaction) ||
      transaction->mode != JS_IDB_READ_WRITE)
    return;
  if (onCursor && (!cursor || !cursor->primary.count)) return;
  if (!onCursor && !clear && fxArgCount(the) < 1) return;
  sxSlot* request = MakeRequest(the, clear ? VOZU_DB_CLEAR : VOZU_DB_DELETE, JsThis(the));
  if (!request) return;
  fxHoldLocally(the, request);
  bool queued = QueueRequest(the, JsDatabaseWriteValue, request, transaction, 1);
  fxStopHolding(the, request);
  if (queued) JsReturnObject(the, request);
}

// ---- auto-commit ---------------------------------------------------------------------------------------------

void JsDatabaseCheckTransaction(sxMachine* the) {
  JSDT* transaction = TransactionOf(JsThis(the));
  if (Active(transaction) && transaction->pending == 0) FinishTransaction(the, transaction, JsThis(the), 1);
}

// ---- properties ----------------------------------------------------------------------------

void ReturnName(sxMachine* the, const TEXT<char16_t>& name) { JsReturnText(the, name.data ? name.data : u"", int32_t(name.count)); }

// Answers the computed properties for all sub-kinds. When the record pointer is null, as after a
// failed open, the properties taken from the record stay unset.
void JsDatabaseGetProperty(sxMachine* the) {
  uint16_t ID = JsTarget(the)->ID;
  sxSlot* cell = JsThisCell(the, JS_CLASS_IDB_FACTORY);
  if (!ID || !cell) return;
  VOZU* host = VOZU::Of(the);
  // Null for each sub-kind; a failed request gets its error from Answer, as a property of its own.
  if (ID == JS_ID("error")) {
    JsReturnNull(the);
    return;
  }
  switch (cell->ID) {
    case JS_IDB_REQUEST: {
      // There is no state field: the request counts as done as soon as Answer or JsDatabaseOpen
      // has given it a result.
      if (ID == JS_ID("readyState"))
        JsReturnConstant(the, JsOwnValue(the, JsThis(the), JS_ID("result")) ? u"done" : u"pending");
      else if (ID == JS_ID("source"))
        JsReturnObject(the, LinkOf(cell));
      return;
    }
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
      else if (ID == JS_ID("objectStoreNames") && host)
        JsReturnObject(the, host->AllTransactionStores(transaction));
      return;
    }
    case JS_IDB_STORE: {
      JSDS* store = static_cast<JSDS*>(WordOf(cell));
      if (!store) return;
      if (ID == JS_ID("name"))
        ReturnName(the, store->name);
      else if (ID == JS_ID("keyPath"))
        ReturnName(the, store->keyPath);
      else if (ID == JS_ID("autoIncrement"))
        JsReturnBoolean(the, store->autoIncrement);
      else if (ID == JS_ID("indexNames") && host)
        JsReturnObject(the, host->AllDatabaseIndices(store));
      else if (ID == JS_ID("transaction")) {
        if (LinkOf(cell)) JsReturnObject(the, LinkOf(cell));
        else JsReturnNull(the);
      }
      return;
    }
    case JS_IDB_INDEX: {
      JSDI* index = static_cast<JSDI*>(WordOf(cell));
      if (!index) return;
      if (ID == JS_ID("name"))
        ReturnName(the, index->name);
      else if (ID == JS_ID("keyPath"))
        ReturnName(the, index->keyPath);
      else if (ID == JS_ID("unique"))
        JsReturnBoolean(the, index->unique);
      else if (ID == fxID(the, u"objectStore"))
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
        // A bound that was not given leaves the result unset or undefined. The item is chained
        // inside the array, so the copy's link is cut.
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

// One table for all sub-kinds, so a script can call a method on the wrong one and the functions
// must test for that. Several names share a function that looks at the callee's name, so a new row
// for such a function also needs a case inside it. The row of zeros ends the table.
const sxBuilder* Methods() {
  static const sxBuilder rows[] = {
      {JS_ID("close"), 0, JsDatabaseClose},
      {JS_ID("transaction"), 2, JsDatabaseMakeTransaction},
      {JS_ID("commit"), 0, JsDatabaseCommit},
      {JS_ID("abort"), 0, JsDatabaseRollback},
      {JS_ID("createObjectStore"), 2, JsDatabaseMakeStore},
      {JS_ID("deleteObjectStore"), 1, JsDatabaseDropStore},
      {JS_ID("objectStore"), 1, JsDatabaseOpenStore},
      {JS_ID("createIndex"), 3, JsDatabaseMakeIndex},
      {JS_ID("deleteIndex"), 1, JsDatabaseDropIndex},
      {JS_ID("index"), 1, JsDatabaseOpenIndex},
      {JS_ID("get"), 1, JsDatabaseAskRead},
      {JS_ID("getKey"), 1, JsDatabaseAskRead},
      {JS_ID("getAll"), 2, JsDatabaseAskRead},
      {JS_ID("getAllKeys"), 2, JsDatabaseAskRead},
      {JS_ID("count"), 1, JsDatabaseAskRead},
      {JS_ID("add"), 2, JsDatabaseAskWrite},
      {JS_ID("put"), 2, JsDatabaseAskWrite},
      {JS_ID("update"), 1, JsDatabaseAskWrite},
      {JS_ID("delete"), 1, JsDatabaseAskDelete},
      {JS_ID("clear"), 0, JsDatabaseAskDelete},
      {JS_ID("openCursor"), 2, JsDatabaseMakeCursor},
      {JS_ID("openKeyCursor"), 2, JsDatabaseMakeCursor},
      {JS_ID("advance"), 1, JsDatabaseMakeCursor},
      {JS_ID("continue"), 1, JsDatabaseMakeCursor},
      {JS_ID("addEventListener"), 3, JsAddEventHandler},
      {JS_ID("removeEventListener"), 3, JsRemoveEventHandler},
      {JS_ID("dispatchEvent"), 1, JsDispatchEvent},
      {0, 0, nullptr},
  };
  return rows;
}

// The calls made on the factory. Only open tests what it is called on; the three range calls need
// no `this` at all.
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
