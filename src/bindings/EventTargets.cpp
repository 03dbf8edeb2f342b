#include "bindings/EventTargets.h"

#include "bindings/BindingConventions.h"
#include "bindings/EventObjects.h"
#include "html/HtmlRegistry.h"

namespace {

constexpr const char16_t* kListenersPrefix = u"_upon";
constexpr const char16_t* kHandlerPrefix = u"on";

// The listener array of a type on `this`, when it has one.
sxSlot* ListenersOf(sxMachine* the, sxSlot* self, uint16_t ID) {
  sxSlot* value = JsOwnValue(the, self, ID);
  sxSlot* array = JsObjectOf(value);
  return array && fxIsKind(array, SX_ARRAY_KIND) ? array : nullptr;
}

// Reads the type and listener arguments; false when they are unusable.
bool ReadListenerArguments(sxMachine* the, const sxUnit*& type, int32_t& length, sxSlot*& listener) {
  if (fxArgCount(the) < 2 || !JsTextOf(JsArg(the, 0), type, length)) return false;
  listener = JsObjectOf(JsArg(the, 1));
  return listener && JsIsCallable(listener);
}

// Calls a handler with the event; true when the call succeeded.
bool CallHandler(sxMachine* the, sxSlot* function, sxSlot* self, sxSlot* event) {
  sxSlot argument = {};
  fxReference(the, &argument, event);
  return fxCallFunction(the, function, self, 1, &argument, JsResult(the)) != 0;
}

bool ReturnedFalse(sxMachine* the) {
  sxSlot* result = JsResult(the);
  return result->kind == SX_BOOLEAN_KIND && !result->value.boolean;
}

}  // namespace

void JsEmptyConstructor(sxMachine* the) { JsReturnNull(the); }

void JsAddEventHandler(sxMachine* the) {
  const sxUnit* type;
  int32_t length;
  sxSlot* listener;
  if (!ReadListenerArguments(the, type, length, listener)) return;
  sxSlot* self = JsThis(the);
  if (!self) return;
  uint16_t ID = JsPrefixedID(the, kListenersPrefix, type, length);
  if (!ID) return;
  sxSlot* array = ListenersOf(the, self, ID);
  if (!array) {
    array = fxMakeArrayObject(the);
    if (!array) return;
    sxSlot cell = {};
    fxReference(the, &cell, array);
    if (!JsSetOwnValue(the, self, ID, &cell)) return;
  }
  sxSlot item = {};
  fxReference(the, &item, listener);
  VOZU::Of(the)->AppendArrayItem(array, &item);
}

void JsRemoveEventHandler(sxMachine* the) {
  const sxUnit* type;
  int32_t length;
  sxSlot* listener;
  if (!ReadListenerArguments(the, type, length, listener)) return;
  sxSlot* self = JsThis(the);
  if (!self) return;
  sxSlot* array = ListenersOf(the, self, JsPrefixedID(the, kListenersPrefix, type, length));
  if (!array) return;
  // Entries become null holes, so that a walk in progress stays valid.
  int32_t count = fxGetArrayLength(the, array, array->next);
  for (int32_t i = 0; i < count; i++) {
    sxSlot* entry = fxGetArrayProperty(the, array->next, i);
    if (entry && JsObjectOf(entry) == listener) fxNull(the, entry);
  }
}

void JsDispatchEvent(sxMachine* the) {
  // A listener dispatching again nests natively: bounded by the stack left.
  fxCheckNativeStack(the);
  JsReturnBoolean(the, true);
  sxSlot* event = JsObjectOf(JsArg(the, 0));
  sxSlot* cell = JsHostCell(event, VOZU_CLASS_EVENT);
  if (!cell) return;
  sxSlot* self = JsThis(the);
  EVNT_TRCK track;
  track.event = event;
  JsEventTypeOf(the, event, track.name);
  track.hook = uint8_t(cell->ID & 0xFF);
  track.target = JsNodeOf(the->frame + SX_FRAME_THIS);
  // What the event was made with holds for its record, as at nodes: a
  // cancelable event can be cancelled here too.
  VOZU* host = VOZU::Of(the);
  track.cancelable = host && JsBooleanOf(host->GetProperty(event, JS_ID("cancelable"))) == 1;
  track.noBubbling = !(host && JsBooleanOf(host->GetProperty(event, JS_ID("bubbles"))) == 1);
  sxSlot value = {};
  fxCopyString(the, &value, track.name.data ? track.name.data : u"", int32_t(track.name.count));
  JsSetOwnValue(the, event, JS_ID("type"), &value);
  if (self)
    fxReference(the, &value, self);
  else
    fxNull(the, &value);
  JsSetOwnValue(the, event, JS_ID("target"), &value);
  // The Event functions reach this dispatch's record while it runs.
  void* saved = cell->value.custom.data;
  cell->value.custom.data = &track;
  bool called = false;
  sxSlot* handler = self && host ? host->GetProperty(self, JsPrefixedID(the, kHandlerPrefix, track.name.data,
                                                                             int32_t(track.name.count)))
                         : nullptr;
  sxSlot* function = JsObjectOf(handler);
  sxSlot last = *JsResult(the);
  bool stopped = false;
  if (function && JsIsCallable(function) && CallHandler(the, function, self, event)) {
    called = true;
    last = *JsResult(the);
    stopped = ReturnedFalse(the);
  }
  sxSlot* array = !stopped && self ? ListenersOf(the, self, JsPrefixedID(the, kListenersPrefix, track.name.data,
                                                                          int32_t(track.name.count)))
                                   : nullptr;
  if (array) {
    // Held while listeners run: one of them may drop the property.
    fxHoldLocally(the, array);
    int32_t count = fxGetArrayLength(the, array, array->next);
    for (int32_t i = 0; i < count && !stopped; i++) {
      sxSlot* entry = fxGetArrayProperty(the, array->next, i);
      sxSlot* listener = JsObjectOf(entry);
      if (!listener || !JsIsCallable(listener)) continue;
      *JsResult(the) = last;
      if (!CallHandler(the, listener, self, event)) continue;
      called = true;
      last = *JsResult(the);
      stopped = ReturnedFalse(the);
    }
    fxStopHolding(the, array);
  }
  // The event may have been collected meanwhile only if nothing held it;
  // argument 0 holds it for the whole call.
  cell->value.custom.data = saved;
  sxSlot* result = JsResult(the);
  if (called) {
    result->kind = last.kind;
    result->value = last.value;
  } else {
    fxBoolean(the, result, 1);
  }
}
