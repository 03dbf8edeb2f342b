/*
 * Gives scripts their worker objects. Construction asks the VOZU host for a workspace, and the
 * other methods reach its record through the receiver. Added listeners and the one assigned to
 * onmessage share the record's single list, where each entry owns a retained function that must be
 * released when it is replaced or removed. Dispatching an event runs the matching entries, while
 * posting and terminating are passed on to the host.
 */
#include "bindings/WorkerClass.h"

#include "JSONText.h"
#include "bindings/BindingConventions.h"
#include "bindings/EventObjects.h"
#include "host/Channels.h"

namespace {

VOZU_WRKR* RecordOfThis(sxMachine* the) { return VOZU::WorkspaceOf(JsThis(the)); }

// Looked up on the first call and kept, so adding and removing listeners use the same number that
// dispatch compares with.
unsigned MessageHook() {
  static const unsigned hook = JsEventHookOf(u"message", 7);
  return hook;
}

// Only the exact type "message" names the worker's events.
bool IsMessageType(const sxSlot* cell) {
  const sxUnit* units;
  int32_t length;
  // The length test comes first, so the loop never reads past the text; "messages" already fails
  // here with 8 units.
  if (!JsTextOf(cell, units, length) || length != 7) return false;
  for (int32_t i = 0; i < 7; i++)
    if (units[i] != u"message"[i]) return false;
  return true;
}

// The pointer is cleared because the entry may stay in the list: the onmessage setter keeps its
// entry, and dispatch skips one without a function.
void ReleaseFunction(sxMachine* the, VOZU_LSTN& listener) {
  if (listener.function) fxReleaseObject(the, listener.function);
  listener.function = nullptr;
}

void JsWorkspaceConstruct(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  TEXT<char16_t> address;
  sxSlot* made = nullptr;
  // If the address can't be copied or the host makes nothing, the script gets null. The name the
  // constructor was called by picks the sub-kind; names other than SharedWorker give JS_WORKER.
  if (host && JsCopyText(JsArg(the, 0), address))
    made = host->MakeWorkspace(JsCalleeNameID(the) == JS_ID("SharedWorker") ? JS_SHARED_WORKER : JS_WORKER,
                               address.data, nullptr);
  if (made)
    JsReturnObject(the, made);
  else
    JsReturnNull(the);
}

void JsWorkspaceAddListener(sxMachine* the) {
  VOZU_WRKR* record = RecordOfThis(the);
  sxSlot* listener = JsObjectOf(JsArg(the, 1));
  if (!record || fxArgCount(the) < 2 || !IsMessageType(JsArg(the, 0)) || !listener) return;
  // Zeroed flags mark an added listener, which keeps it apart from the onmessage entry.
  VOZU_LSTN item = {};
  item.hook = MessageHook();
  item.function = fxRetainObject(the, listener);
  record->listeners.AppendItem(&item);
}

void JsWorkspaceRemoveListener(sxMachine* the) {
  VOZU_WRKR* record = RecordOfThis(the);
  sxSlot* listener = JsObjectOf(JsArg(the, 1));
  if (!record || !IsMessageType(JsArg(the, 0)) || !listener || !JsIsCallable(listener)) return;
  for (auto it = record->listeners.Top(); it;) {
    // The successor is taken first, since the entry may be gone after RemoveItem. The walk goes on
    // after a match, so a function added twice is removed by one call.
    auto next = it.Next();
    if (it->hook == MessageHook() && it->function == listener) {
      ReleaseFunction(the, *it);
      record->listeners.RemoveItem(it);
    }
    it = next;
  }
}

void JsWorkspaceDispatchEvent(sxMachine* the) {
  // A listener dispatching again nests natively: bounded by the stack left.
  fxCheckNativeStack(the);
  // Set before the checks, so a missing record or a non-event argument also answers true.
  JsReturnBoolean(the, true);
  VOZU_WRKR* record = RecordOfThis(the);
  sxSlot* event = JsObjectOf(JsArg(the, 0));
  sxSlot* cell = JsHostCell(event, VOZU_CLASS_EVENT);
  if (!record || !cell) return;
  sxSlot self;
  fxReference(the, &self, JsThis(the));
  JsSetOwnValue(the, event, JS_ID("target"), &self);
  // The low byte of the event cell's ID holds its hook: an ID of 0x0305 would give hook 5.
  unsigned hook = cell->ID & 0xFF;
  // Kept alive while they run: a listener may remove the others.
  sxSlot* functions[64];
  int count = 0;
  // Takes at most 64 functions, in list order, to stay inside the array. A listener added by a
  // running one waits for the next dispatch.
  for (auto it = record->listeners.Top(); it && count < 64; ++it)
    if (it->hook == hook && it->function) functions[count++] = fxRetainObject(the, it->function);
  sxSlot argument;
  fxReference(the, &argument, event);
  for (int i = 0; i < count; i++) fxCallFunction(the, functions[i], JsThis(the), 1, &argument, nullptr);
  for (int i = 0; i < count; i++) fxReleaseObject(the, functions[i]);
  JsReturnBoolean(the, true);
}

void JsWorkspaceEmitMessage(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  VOZU_WRKR* record = RecordOfThis(the);
  if (!host || !record || !record->page || fxArgCount(the) < 1) return;
  // Conversion works on a pushed copy, so the caller's argument stays as it was; the copied link
  // is cut because it belongs to the argument's own chain.
  sxSlot* value = fxPush(the);
  *value = *JsArg(the, 0);
  value->next = nullptr;
  TEXT<char16_t> text;
  unsigned flags = 0;
  const sxUnit* units;
  int32_t length;
  // Strings go as they are, objects as JSON marked by the flag, and other values as their string
  // form, so the number 12 is sent as the plain text 12.
  if (JsTextOf(value, units, length)) {
    if (length <= JS_TEXT_LIMIT) text.Load(units, length);
  } else if (JsObjectOf(value)) {
    flags = VOZU_MESSAGE_JSON;
    sxSlot* json = fxJSONSerialize(the, value, SX_JSON_PLACEHOLDER_FLAG);
    if (JsTextOf(json, units, length) && length <= JS_TEXT_LIMIT) text.Load(units, length);
  } else if (const sxUnit* converted = fxToString(the, value)) {
    text.Load(converted);
  }
  // Balances the push, and comes only after the characters have been copied into text.
  fxPop(the);
  host->SendWorkerMessage(record, text, flags);
}

void JsWorkspaceTerminate(sxMachine* the) {
  VOZU* host = VOZU::Of(the);
  if (VOZU_WRKR* record = RecordOfThis(the))
    if (host) host->TerminateWorkspace(record);
}

void JsWorkspaceGetProperty(sxMachine* the) {
  if (JsTarget(the)->ID != JS_ID("onmessage")) return;
  VOZU_WRKR* record = RecordOfThis(the);
  VOZU_LSTN* assigned = nullptr;
  if (record)
    for (auto it = record->listeners.Top(); it; ++it)
      if (it->flags & VOZU_LISTENER_INLINE) assigned = &*it;
  // Undefined means there is no onmessage entry, while null means the entry exists but its
  // function was cleared.
  if (!assigned)
    fxUndefined(the, JsResult(the));
  else if (assigned->function)
    JsReturnObject(the, assigned->function);
  else
    JsReturnNull(the);
}

void JsWorkspaceSetProperty(sxMachine* the) {
  if (JsTarget(the)->ID != JS_ID("onmessage")) return;
  // The assigned value comes in the result cell; emptied, it says handled.
  sxSlot* value = JsObjectOf(JsResult(the));
  // The object has to be read from this cell before it is emptied.
  JsResult(the)->kind = SX_NONE_KIND;
  VOZU_WRKR* record = RecordOfThis(the);
  if (!record) return;
  bool found = false;
  // An existing entry is refilled in place, so a new onmessage function keeps its turn among the
  // added listeners.
  for (auto it = record->listeners.Top(); it; ++it) {
    if (!(it->flags & VOZU_LISTENER_INLINE)) continue;
    found = true;
    ReleaseFunction(the, *it);
    it->function = value ? fxRetainObject(the, value) : nullptr;
  }
  // Only a callable value creates the entry; assigning null before that adds nothing.
  if (found || !value || !JsIsCallable(value)) return;
  VOZU_LSTN item = {};
  item.hook = MessageHook();
  item.flags = VOZU_LISTENER_INLINE;
  item.function = fxRetainObject(the, value);
  record->listeners.AppendItem(&item);
}

// Tells whether the object answers to the class name asked for. A shared worker is a SharedWorker
// but not a Worker; an object without a host cell answers to Worker only.
void JsWorkspaceResolveSpecies(sxMachine* the) {
  sxSlot* cell = JsHostCell(JsThis(the));
  uint16_t name = JsTarget(the)->ID;
  bool worker = cell && cell->kind == JS_CLASS_WORKER;
  bool answer = false;
  if (name == JS_ID("SharedWorker"))
    answer = worker && cell->ID == JS_SHARED_WORKER;
  else if (name == JS_ID("Worker"))
    answer = !cell || (worker && cell->ID == JS_WORKER);
  JsReturnBoolean(the, answer);
}

const sxBuilder* Methods() {
  static const sxBuilder rows[] = {{JS_ID("addEventListener"), 3, JsWorkspaceAddListener},
                                   {JS_ID("removeEventListener"), 3, JsWorkspaceRemoveListener},
                                   {JS_ID("dispatchEvent"), 1, JsWorkspaceDispatchEvent},
                                   {JS_ID("postMessage"), 1, JsWorkspaceEmitMessage},
                                   {JS_ID("terminate"), 0, JsWorkspaceTerminate},
                                   {0, 0, nullptr}};
  return rows;
}

}  // namespace

// One record serves both names; the cell's ID tells the two sub-kinds apart.
const sxClassRecord _JsWorkspaceClass = {
    JS_CLASS_WORKER, VozuNameID(u"Worker"), nullptr, Methods(), nullptr, nullptr,
    JsWorkspaceGetProperty, JsWorkspaceSetProperty, nullptr, JsWorkspaceResolveSpecies, JsWorkspaceConstruct, 0,
};
