#include "bindings/NodeEvents.h"

#include "bindings/BindingConventions.h"
#include "bindings/EventObjects.h"
#include "html/HtmlRegistry.h"

namespace {

// The hook of an event type on nodes (names compared without case), or
// HTML_HOOK_OTHER with the type kept as the name.
unsigned HookOf(const TEXT<char16_t>& type) {
  if (!type.count) return HTML_HOOK_OTHER;
  TEXT<char16_t> name(u"on");
  name.Append(type);
  for (long i = 0; i < type.count; i++)
    if (!type.data[i]) return HTML_HOOK_OTHER;
  unsigned hook = name.data ? HTML_RGST::FindHook(name.data) : 0;
  return hook ? hook : unsigned(HTML_HOOK_OTHER);
}

// The listener flags of the third argument: a boolean capture, or an
// options object with capture and once.
unsigned FlagsOf(sxMachine* the) {
  sxSlot* options = JsArg(the, 2);
  bool capture = JsBooleanOf(options) == 1;
  bool once = false;
  if (sxSlot* object = JsObjectOf(options)) {
    VOZU* host = VOZU::Of(the);
    capture = JsBooleanOf(host->GetProperty(object, JS_ID("capture"))) == 1;
    once = JsBooleanOf(host->GetProperty(object, JS_ID("once"))) == 1;
  }
  return (capture ? VOZU_LISTENER_CAPTURE : VOZU_LISTENER_BUBBLE) | (once ? unsigned(VOZU_LISTENER_ONCE) : 0u);
}

bool ReadListener(sxMachine* the, TEXT<char16_t>& type, sxSlot*& listener, HTML_NODE*& node) {
  const sxUnit* units;
  int32_t length;
  if (fxArgCount(the) < 2 || !JsTextOf(JsArg(the, 0), units, length) || length > JS_TEXT_LIMIT) return false;
  listener = JsObjectOf(JsArg(the, 1));
  node = JsThisNode(the);
  if (!listener || !node || !JsHostOf(the, node)) return false;
  type.Load(units, length);
  return type.count == length;
}

}  // namespace

void JsGlobalAddListener(sxMachine* the) {
  TEXT<char16_t> type;
  sxSlot* listener;
  HTML_NODE* node;
  if (!ReadListener(the, type, listener, node)) return;
  unsigned hook = HookOf(type);
  JsHostOf(the, node)->AddEventHandler(node, hook, type.data ? type.data : u"", FlagsOf(the), listener, the->global);
}

void JsGlobalRemoveListener(sxMachine* the) {
  TEXT<char16_t> type;
  sxSlot* listener;
  HTML_NODE* node;
  if (!ReadListener(the, type, listener, node)) return;
  unsigned hook = HookOf(type);
  unsigned flags = FlagsOf(the) & (VOZU_LISTENER_CAPTURE | VOZU_LISTENER_BUBBLE);
  VOZU* host = JsHostOf(the, node);
  // A once listener was added with its own flag word: try both.
  if (!host->DropEventHandler(node, hook, type.data ? type.data : u"", flags, listener))
    host->DropEventHandler(node, hook, type.data ? type.data : u"", flags | VOZU_LISTENER_ONCE, listener);
}

void JsGlobalDispatchEvent(sxMachine* the) {
  // A listener dispatching again nests natively: bounded by the stack left.
  fxCheckNativeStack(the);
  JsReturnBoolean(the, true);
  sxSlot* event = JsObjectOf(JsArg(the, 0));
  sxSlot* cell = JsHostCell(event, VOZU_CLASS_EVENT);
  HTML_NODE* node = JsThisNode(the);
  VOZU* host = JsHostOf(the, node);
  if (!cell || !node || !host) return;
  EVNT_TRCK track;
  track.target = node;
  track.event = event;
  JsEventTypeOf(the, event, track.name);
  unsigned hook = cell->ID >= 1 && cell->ID < HTML_HOOK_OTHER ? cell->ID : unsigned(HTML_HOOK_OTHER);
  if (hook == HTML_HOOK_OTHER || track.name.count) hook = HookOf(track.name);
  VOZU* hostOf = host;
  sxSlot* value;
  value = hostOf->GetProperty(event, JS_ID("cancelable"));
  track.cancelable = JsBooleanOf(value) == 1;
  value = hostOf->GetProperty(event, JS_ID("bubbles"));
  unsigned flags = VOZU_NOT_TRUSTED | (JsBooleanOf(value) == 1 ? 0u : unsigned(VOZU_NO_BUBBLE));
  sxSlot type = {};
  fxCopyString(the, &type, track.name.data ? track.name.data : u"", int32_t(track.name.count));
  JsSetOwnValue(the, event, JS_ID("type"), &type);
  sxSlot target = {};
  fxReference(the, &target, host->GrantReflection(node));
  JsSetOwnValue(the, event, JS_ID("target"), &target);
  // The record serves the Event functions while the walk runs; the host
  // clears the pointer when it ends.
  void* saved = cell->value.custom.data;
  cell->value.custom.data = &track;
  int outcome = host->ExecuteHook(hook, track, flags);
  cell->value.custom.data = saved;
  if (outcome < 0) JsReturnBoolean(the, false);
}
