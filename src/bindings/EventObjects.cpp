/*
 * Implements the script side of events: construction, the init and cancel functions, the tests by
 * alias name, and property access. The host cell of an event carries its sub-kind in its ID and,
 * during a dispatch, a pointer to the dispatch's EVNT_TRCK. Reads go from the name's ID through a
 * field table to that record, and fall back to fixed answers when there is none. The cancel
 * functions and the two writable properties change flags in the same record, where the dispatcher
 * can find them. Sub-kinds are set when a type is given, so the alias tests depend on construction
 * or an init call having run first.
 */
#include "bindings/EventObjects.h"

#include "bindings/BindingConventions.h"
#include "bindings/DistantWindows.h"
#include "docs/DocumentRecord.h"
#include "html/HtmlElement.h"
#include "html/HtmlNode.h"
#include "html/HtmlRegistry.h"

namespace {

// These numbers have to agree with the ones HTML_RGST::FindHook returns, because JsEventHookOf
// stores its result as the sub-kind. Order matters too: the kind tests below compare ranges, such
// as HOOK_MOUSEDOWN to HOOK_MOUSEUP, and so take in numbers that have no name here.
enum : uint16_t {
  HOOK_BEFOREUNLOAD = 1,
  HOOK_BLUR = 2,
  HOOK_CLICK = 4,
  HOOK_DBLCLICK = 8,
  HOOK_DOMCONTENTLOADED = 9,
  HOOK_ERROR = 17,
  HOOK_FOCUS = 18,
  HOOK_FOCUSIN = 19,
  HOOK_FOCUSOUT = 20,
  HOOK_INPUT = 21,
  HOOK_KEYDOWN = 22,
  HOOK_KEYUP = 24,
  HOOK_LOAD = 25,
  HOOK_MESSAGE = 26,
  HOOK_MOUSEDOWN = 27,
  HOOK_MOUSEUP = 33,
  HOOK_READYSTATECHANGE = 36,
  HOOK_RESET = 37,
  HOOK_STORAGE = 41,
  HOOK_SUBMIT = 42,
  HOOK_SUCCESS = 43,
  HOOK_LAST = 55,
};

const char16_t* const kPointerType = u"mouse";

// Null for a missing cell as well as for an event that is not being dispatched, so callers need
// one test for both.
EVNT_TRCK* TrackOf(sxSlot* cell) { return cell ? static_cast<EVNT_TRCK*>(cell->value.custom.data) : nullptr; }

// Sets the sub-kind and the own properties together. The text is stored as `name` too because
// JsEventTypeOf reads that one when the event is dispatched. An empty, overlong or non-string type
// changes nothing.
void SetSubKindFromType(sxMachine* the, sxSlot* event, sxSlot* cell, sxSlot* type) {
  const sxUnit* units;
  int32_t length;
  if (!JsTextOf(type, units, length) || length <= 0 || length > JS_TEXT_LIMIT) return;
  cell->ID = JsEventHookOf(units, length);
  JsSetOwnValue(the, event, JS_ID("type"), type);
  JsSetOwnValue(the, event, JS_ID("name"), type);
}

void JsEventConstruct(sxMachine* the) {
  sxSlot* event = fxMakeCustomObject(the, VOZU_CLASS_EVENT, JS_EVENT_UNTYPED, nullptr, nullptr, nullptr);
  if (!event) {
    JsReturnNull(the);
    return;
  }
  // Nothing else refers to the new event yet, so it is held while property reads and writes may
  // allocate. The hold ends just before the event goes into the result cell.
  fxHoldLocally(the, event);
  if (sxSlot* type = JsArg(the, 0)) SetSubKindFromType(the, event, event->next, type);
  if (sxSlot* init = JsObjectOf(JsArg(the, 1))) {
    VOZU* host = VOZU::Of(the);
    const uint16_t names[] = {JS_ID("name"), JS_ID("data"), JS_ID("composed"),
                              JS_ID("bubbles"), JS_ID("cancelable"), JS_ID("detail")};
    for (uint16_t ID : names) {
      // Members the dictionary lacks are skipped, so no own property is made for them.
      sxSlot* value = host ? host->GetProperty(init, ID) : nullptr;
      if (value) JsSetOwnValue(the, event, ID, value);
    }
    // A keyboard or mouse event takes its own members from the dictionary too.
    static const char16_t* const keyboard[] = {u"key",      u"keyCode", u"charCode", u"which",   u"shiftKey",
                                               u"ctrlKey",  u"altKey",  u"metaKey",  nullptr};
    static const char16_t* const mouse[] = {u"clientX", u"clientY", u"screenX", u"screenY",       u"button",  u"shiftKey",
                                            u"ctrlKey", u"altKey",  u"metaKey", u"relatedTarget", nullptr};
    // One constructor serves all the alias names; the name it was called by decides which extra
    // members are copied. With any name but these two, `members` is null and the loop does not
    // run.
    uint16_t callee = JsCalleeNameID(the);
    const char16_t* const* members = callee == JS_ID("KeyboardEvent") ? keyboard
                                     : callee == JS_ID("MouseEvent")  ? mouse
                                                                      : nullptr;
    for (; members && *members; members++) {
      uint16_t ID = VozuNameID(*members);
      sxSlot* value = host && ID ? host->GetProperty(init, ID) : nullptr;
      if (value) JsSetOwnValue(the, event, ID, value);
    }
  }
  fxStopHolding(the, event);
  JsReturnObject(the, event);
}

// Arguments 1 to 3 become `bubbles`, `cancelable` and `detail`, hence the index i + 1:
// initCustomEvent("x", true, false) stores true as `bubbles` and false as `cancelable`. Missing
// arguments leave the earlier values. A dispatch reads these own properties when it starts.
void JsEventInit(sxMachine* the) {
  sxSlot* event = JsThis(the);
  sxSlot* cell = JsHostCell(event, VOZU_CLASS_EVENT);
  if (!cell) return;
  if (sxSlot* type = JsArg(the, 0)) SetSubKindFromType(the, event, cell, type);
  const uint16_t names[] = {JS_ID("bubbles"), JS_ID("cancelable"), JS_ID("detail")};
  for (int i = 0; i < 3; i++)
    if (sxSlot* value = JsArg(the, i + 1)) JsSetOwnValue(the, event, names[i], value);
}

// Builds the path from the dispatch's target upwards along `stem`. The result is null outside a
// dispatch, and an empty array when the dispatch has no target node.
void JsEventPrintSteps(sxMachine* the) {
  EVNT_TRCK* track = TrackOf(JsThisCell(the, VOZU_CLASS_EVENT));
  if (!track) {
    JsReturnNull(the);
    return;
  }
  VOZU* host = VOZU::Of(the);
  sxSlot* array = fxMakeArrayObject(the);
  if (!array || !host) {
    JsReturnNull(the);
    return;
  }
  // Held because only this local refers to the array while script objects are being made for the
  // nodes.
  fxHoldLocally(the, array);
  for (HTML_NODE* node = track->target; node; node = node->stem) {
    sxSlot item = {};
    fxReference(the, &item, host->GrantReflection(node));
    // A node for which no script object could be had is left out of the path.
    if (item.value.reference) host->AppendArrayItem(array, &item);
    // The test comes after the append, so the root is the last entry and nothing above it is
    // listed.
    if (node->kind == HTML_KIND_ROOT) break;
  }
  fxStopHolding(the, array);
  JsReturnObject(the, array);
}

// Has an effect only during a dispatch and only on a cancelable event; otherwise the call is
// ignored without an error.
void JsEventPrevent(sxMachine* the) {
  if (EVNT_TRCK* track = TrackOf(JsThisCell(the, VOZU_CLASS_EVENT)))
    if (track->cancelable) track->canceled = 1;
}

void JsEventDisable(sxMachine* the) {
  if (EVNT_TRCK* track = TrackOf(JsThisCell(the, VOZU_CLASS_EVENT))) track->propagationStopped = 1;
}

// Sets both flags, so `cancelBubble` reads true after this call as it does after stopPropagation.
void JsEventStop(sxMachine* the) {
  if (EVNT_TRCK* track = TrackOf(JsThisCell(the, VOZU_CLASS_EVENT))) track->propagationStopped = track->immediateStop = 1;
}

// Blur lies apart from the other focus hooks, so it is tested alone: 2 and 18 to 20 pass, 21
// (input) does not.
bool IsFocusKind(uint16_t k) { return k == HOOK_BLUR || (k >= HOOK_FOCUS && k <= HOOK_FOCUSOUT); }
// Passes 4, 8 and 27 to 33.
bool IsMouseKind(uint16_t k) { return k == HOOK_CLICK || k == HOOK_DBLCLICK || (k >= HOOK_MOUSEDOWN && k <= HOOK_MOUSEUP); }
// Works by exclusion: a hook from 1 to 55 counts as a UI event unless listed. Untyped (0) and
// custom (56) events already fail the range test.
bool IsUiKind(uint16_t k) {
  if (k < 1 || k > HOOK_LAST) return false;
  switch (k) {
    case HOOK_BEFOREUNLOAD: case HOOK_DOMCONTENTLOADED: case HOOK_ERROR: case HOOK_LOAD: case HOOK_MESSAGE:
    case HOOK_READYSTATECHANGE: case HOOK_RESET: case HOOK_STORAGE: case HOOK_SUBMIT: case HOOK_SUCCESS:
      return false;
    default:
      return true;
  }
}

// Answers whether the event belongs to the alias whose name is in the target cell. Only the
// sub-kind is compared: 22 passes for KeyboardEvent and UIEvent but not for MouseEvent. An object
// without a host cell gets kind 0, which fails each of the named tests.
void JsEventResolveSpecies(sxMachine* the) {
  sxSlot* cell = JsHostCell(JsThis(the));
  uint16_t kind = cell ? cell->ID : 0;
  uint16_t name = JsTarget(the)->ID;
  // Stays true for a name not listed below.
  bool answer = true;
  if (name == JS_ID("CustomEvent"))
    answer = kind == JS_EVENT_CUSTOM;
  else if (name == JS_ID("FocusEvent"))
    answer = IsFocusKind(kind);
  else if (name == JS_ID("InputEvent"))
    answer = kind == HOOK_INPUT;
  else if (name == JS_ID("KeyboardEvent"))
    answer = kind >= HOOK_KEYDOWN && kind <= HOOK_KEYUP;
  else if (name == JS_ID("MessageEvent"))
    answer = kind == HOOK_MESSAGE;
  else if (name == JS_ID("MouseEvent"))
    answer = IsMouseKind(kind);
  else if (name == JS_ID("UIEvent"))
    answer = IsUiKind(kind);
  JsReturnBoolean(the, answer);
}

// ---- properties ----------------------------------------------------------------

enum EVENT_FIELD {
  F_TYPE, F_TARGET, F_CURRENT, F_RELATED, F_SUBMITTER, F_DATA, F_DETAIL, F_ORIGIN, F_KEY, F_KEY_CODE, F_CHAR_CODE,
  F_WHICH, F_CLIENT_X, F_CLIENT_Y, F_SCREEN_X, F_SCREEN_Y, F_PAGE_X, F_PAGE_Y, F_BUTTON, F_SHIFT, F_CONTROL, F_ALT,
  F_META, F_BUBBLES, F_CANCELABLE, F_PREVENTED, F_RETURN_VALUE, F_CANCEL_BUBBLE, F_TRUSTED, F_COMPOSED, F_PHASE,
  // F_NONE has no row in the table; it is FieldOf's answer for a name that is not an event
  // property.
  F_STAMP, F_LOADED, F_SOURCE, F_POINTER, F_NONE,
};

struct FIELD_ROW {
  const char16_t* name;
  EVENT_FIELD field;
};

// Several names may share one field, as `target` and `srcElement` do, so an alias needs only a row
// here and no case in the getter. A name that scripts must not overwrite also needs an entry in
// kReadOnly.
const FIELD_ROW kFields[] = {
    {u"type", F_TYPE}, {u"target", F_TARGET}, {u"srcElement", F_TARGET}, {u"currentTarget", F_CURRENT},
    {u"relatedTarget", F_RELATED}, {u"fromElement", F_RELATED}, {u"toElement", F_RELATED},
    {u"submitter", F_SUBMITTER}, {u"data", F_DATA}, {u"newValue", F_DATA}, {u"detail", F_DETAIL},
    {u"oldValue", F_DETAIL}, {u"origin", F_ORIGIN}, {u"key", F_KEY}, {u"keyCode", F_KEY_CODE},
    {u"charCode", F_CHAR_CODE}, {u"which", F_WHICH}, {u"clientX", F_CLIENT_X}, {u"clientY", F_CLIENT_Y},
    {u"screenX", F_SCREEN_X}, {u"screenY", F_SCREEN_Y}, {u"pageX", F_PAGE_X}, {u"pageY", F_PAGE_Y},
    {u"button", F_BUTTON}, {u"shiftKey", F_SHIFT}, {u"ctrlKey", F_CONTROL}, {u"altKey", F_ALT},
    {u"metaKey", F_META}, {u"bubbles", F_BUBBLES}, {u"cancelable", F_CANCELABLE},
    {u"defaultPrevented", F_PREVENTED}, {u"returnValue", F_RETURN_VALUE}, {u"cancelBubble", F_CANCEL_BUBBLE},
    {u"isTrusted", F_TRUSTED}, {u"composed", F_COMPOSED}, {u"eventPhase", F_PHASE}, {u"timeStamp", F_STAMP},
    {u"loaded", F_LOADED}, {u"total", F_LOADED}, {u"source", F_SOURCE}, {u"pointerType", F_POINTER},
};

// Names a script cannot change; the two writable ones are handled apart.
const char16_t* const kReadOnly[] = {
    u"altKey", u"bubbles", u"button", u"cancelable", u"charCode", u"clientX", u"clientY", u"composed", u"ctrlKey",
    u"currentTarget", u"data", u"defaultPrevented", u"detail", u"eventPhase", u"fromElement", u"isTrusted", u"key",
    u"keyCode", u"loaded", u"metaKey", u"newValue", u"oldValue", u"origin", u"pageX", u"pageY", u"pointerType",
    u"relatedTarget", u"screenX", u"screenY", u"shiftKey", u"source", u"srcElement", u"submitter", u"target",
    u"timeStamp", u"toElement", u"total", u"type", u"which",
};

// Compares name IDs rather than text. ID 0 is turned away first, so it cannot match a row whose
// name has no ID.
EVENT_FIELD FieldOf(uint16_t ID) {
  if (!ID) return F_NONE;
  for (const FIELD_ROW& row : kFields)
    if (VozuNameID(row.name) == ID) return row.field;
  return F_NONE;
}

void ReturnNode(sxMachine* the, HTML_NODE* node) {
  if (node)
    JsReturnNode(the, node);
  else
    JsReturnNull(the);
}

// Copies only kind and value, so the result cell keeps its own link and ID.
void ReturnCopy(sxMachine* the, const sxSlot& value) {
  sxSlot* result = JsResult(the);
  result->kind = value.kind;
  result->value = value.value;
}

// The bytes received for a progress event: the count its dispatcher gave,
// else what the related element's own document received so far.
int64_t LoadedCount(const EVNT_TRCK* track) {
  // Zero is a valid count; a negative one means the dispatcher gave none.
  if (track->loaded >= 0) return track->loaded;
  HTML_ELMT* element = track->related ? track->related->AsElement() : nullptr;
  DCMT* document = element ? element->document : nullptr;
  // -1 tells the caller that no count is known, which the getter turns into undefined.
  if (!document) return -1;
  // The count is read under the document's data lock, so that it does not clash with a holder of
  // the lock that is changing the bytes.
  document->dataLock.On();
  int64_t count = document->bytes.count;
  document->dataLock.Off();
  return count;
}

// Counts up to 2147483647 stay integers; 2147483648 and above become a double, as a cast to 32
// bits would turn them negative.
void ReturnCount(sxMachine* the, int64_t count) {
  if (count <= INT32_MAX)
    JsReturnInteger(the, int32_t(count));
  else
    JsReturnNumber(the, double(count));
}

// Leaves the result cell untouched for names it does not know. For known names the record decides,
// and without one the fixed answers of the first switch apply.
void JsEventGetProperty(sxMachine* the) {
  sxSlot* cell = JsThisCell(the, VOZU_CLASS_EVENT);
  if (!cell || JsTarget(the)->value.integer >= 0) return;
  EVENT_FIELD field = FieldOf(JsTarget(the)->ID);
  if (field == F_NONE) return;
  EVNT_TRCK* track = TrackOf(cell);
  if (!track) {
    // Without a dispatch: the flags read false, pointerType stays, the rest
    // are absent.
    switch (field) {
      case F_SHIFT: case F_CONTROL: case F_ALT: case F_META: case F_BUBBLES: case F_CANCELABLE: case F_PREVENTED:
      case F_RETURN_VALUE: case F_CANCEL_BUBBLE: case F_TRUSTED: case F_COMPOSED:
        JsReturnBoolean(the, false);
        break;
      case F_POINTER:
        JsReturnConstant(the, kPointerType);
        break;
      default:
        fxUndefined(the, JsResult(the));
        break;
    }
    return;
  }
  VOZU* host = VOZU::Of(the);
  switch (field) {
    case F_TYPE: JsReturnText(the, track->name.data, int32_t(track->name.count)); break;
    case F_TARGET: ReturnNode(the, track->target); break;
    case F_CURRENT: ReturnNode(the, track->currentTarget); break;
    case F_RELATED: ReturnNode(the, track->related); break;
    case F_SUBMITTER:
      // On a submit the related node is the submitter; for other hooks that node means something
      // else, so the property is undefined.
      if (track->hook == HOOK_SUBMIT)
        ReturnNode(the, track->related);
      else
        fxUndefined(the, JsResult(the));
      break;
    case F_DATA:
      // A script value given to the dispatch comes before the text; the undefined kind marks it as
      // not set. `detail` follows the same rule with the second value.
      if (track->firstValue.kind != SX_UNDEFINED_KIND)
        ReturnCopy(the, track->firstValue);
      else
        JsReturnText(the, track->data.data, int32_t(track->data.count));
      break;
    case F_DETAIL:
      if (track->secondValue.kind != SX_UNDEFINED_KIND)
        ReturnCopy(the, track->secondValue);
      else
        JsReturnInteger(the, int16_t(track->detail));
      break;
    case F_ORIGIN:
      // A message's sender; other events keep their origin in the data text.
      if (track->origin.count)
        JsReturnText(the, track->origin.data, int32_t(track->origin.count));
      else
        JsReturnText(the, track->data.data, int32_t(track->data.count));
      break;
    case F_KEY:
      // Typed text comes before the key's name: a key that produced "a" reads "a", and a key
      // without text gets the name of its code.
      if (track->data.count > 0)
        JsReturnText(the, track->data.data, int32_t(track->data.count));
      else
        JsReturnConstant(the, VOZU::KeyToName(track->keyCode));
      break;
    case F_KEY_CODE: JsReturnInteger(the, int32_t(VOZU::KeyToDom(track->keyCode))); break;
    // This is the first UTF-16 unit only, so a character stored as a surrogate pair gives its high
    // half. Without text the value is 0.
    case F_CHAR_CODE: JsReturnInteger(the, track->data.count > 0 ? track->data.data[0] : 0); break;
    case F_WHICH: {
      // No text counts as unit 0 and so takes the same way as a control character. With "a" the
      // result is 97; with unit 13, which is below 32, it is the DOM code of the key.
      int32_t unit = track->data.count > 0 ? track->data.data[0] : 0;
      JsReturnInteger(the, unit < 32 ? int32_t(VOZU::KeyToDom(track->keyCode)) : unit);
      break;
    }
    case F_CLIENT_X: JsReturnInteger(the, track->clientX); break;
    case F_CLIENT_Y: JsReturnInteger(the, track->clientY); break;
    case F_SCREEN_X: JsReturnInteger(the, track->screenX); break;
    case F_SCREEN_Y: JsReturnInteger(the, track->screenY); break;
    case F_PAGE_X: JsReturnInteger(the, track->pageX); break;
    case F_PAGE_Y: JsReturnInteger(the, track->pageY); break;
    case F_BUTTON:
      // The auxiliary bit is tested first and wins when both are set: modifiers of 0x600 give
      // button 1. With neither bit the main button is reported.
      JsReturnInteger(the, (track->modifiers & JS_EVENT_AUXILIARY_BUTTON)   ? JS_BUTTON_AUXILIARY
                           : (track->modifiers & JS_EVENT_SECONDARY_BUTTON) ? JS_BUTTON_SECONDARY
                                                                            : JS_BUTTON_MAIN);
      break;
    case F_SHIFT: JsReturnBoolean(the, track->modifiers & JS_EVENT_SHIFT); break;
    case F_CONTROL: JsReturnBoolean(the, track->modifiers & JS_EVENT_CONTROL); break;
    case F_ALT: JsReturnBoolean(the, track->modifiers & JS_EVENT_ALT); break;
    case F_META: JsReturnBoolean(the, track->modifiers & JS_EVENT_META); break;
    case F_BUBBLES: JsReturnBoolean(the, !track->noBubbling); break;
    case F_CANCELABLE: JsReturnBoolean(the, track->cancelable); break;
    case F_PREVENTED: JsReturnBoolean(the, track->canceled); break;
    // The inverse of `defaultPrevented`; both read the same flag.
    case F_RETURN_VALUE: JsReturnBoolean(the, !track->canceled); break;
    case F_CANCEL_BUBBLE: JsReturnBoolean(the, track->propagationStopped); break;
    case F_TRUSTED: JsReturnBoolean(the, !track->notTrusted); break;
    // Only events of the custom hook read false.
    case F_COMPOSED: JsReturnBoolean(the, track->hook != JS_EVENT_CUSTOM); break;
    case F_PHASE: JsReturnInteger(the, track->phase); break;
    case F_STAMP: JsReturnInteger(the, int32_t(track->timeStamp)); break;
    case F_LOADED: {
      int64_t count = LoadedCount(track);
      if (count >= 0)
        ReturnCount(the, count);
      else
        fxUndefined(the, JsResult(the));
      break;
    }
    case F_SOURCE: {
      // The sender is looked up at each read: it may have gone since.
      sxSlot* window = nullptr;
      // A sender without a live host, or one for which no window object can be had, reads as null.
      if (VOZU* sender = VOZU::FindLive(track->sender)) window = JsWindowFor(the, sender);
      if (window)
        JsReturnObject(the, window);
      else
        JsReturnNull(the);
      break;
    }
    case F_POINTER: JsReturnConstant(the, kPointerType); break;
    // Cannot be reached, since F_NONE returned above; it completes the switch over the enum.
    case F_NONE: break;
  }
  (void)host;
}

bool IsReadOnly(uint16_t ID) {
  for (const char16_t* name : kReadOnly)
    if (VozuNameID(name) == ID) return true;
  return false;
}

// On entry the result cell holds the value being assigned. The names handled here clear it to the
// none kind, and this happens even without a dispatch; other names leave it as it is.
void JsEventSetProperty(sxMachine* the) {
  sxSlot* cell = JsThisCell(the, VOZU_CLASS_EVENT);
  if (!cell) return;
  uint16_t ID = JsTarget(the)->ID;
  sxSlot* result = JsResult(the);
  EVNT_TRCK* track = TrackOf(cell);
  // Only the boolean true counts, with no conversion: 1 or a non-empty string is taken as false.
  bool isTrue = result->kind == SX_BOOLEAN_KIND && result->value.boolean;
  if (ID == JS_ID("cancelBubble")) {
    if (track) track->propagationStopped = isTrue;
    result->kind = SX_NONE_KIND;
  } else if (ID == JS_ID("returnValue")) {
    // Assigning false cancels the event and true takes a cancel back, but only when the event is
    // cancelable.
    if (track && track->cancelable) track->canceled = !isTrue;
    result->kind = SX_NONE_KIND;
  } else if (ID && IsReadOnly(ID)) {
    result->kind = SX_NONE_KIND;
  }
}

const uint16_t* Properties() {
  static const uint16_t list[] = {JS_ID("type"), 0, JS_ID("target"), 0, JS_ID("currentTarget"), 0, 0, 0};
  return list;
}

const sxBuilder* Methods() {
  static const sxBuilder rows[] = {
      {JS_ID("initEvent"), 3, JsEventInit},        {JS_ID("initCustomEvent"), 3, JsEventInit},
      {JS_ID("initMouseEvent"), 3, JsEventInit},   {JS_ID("composedPath"), 3, JsEventPrintSteps},
      {JS_ID("preventDefault"), 0, JsEventPrevent}, {JS_ID("stopPropagation"), 0, JsEventDisable},
      {JS_ID("stopImmediatePropagation"), 0, JsEventStop}, {0, 0, nullptr},
  };
  return rows;
}

}  // namespace

const sxClassRecord _JsEventClass = {
    VOZU_CLASS_EVENT, VozuNameID(u"Event"), Properties(), Methods(), nullptr, nullptr, JsEventGetProperty,
    JsEventSetProperty, nullptr, JsEventResolveSpecies, JsEventConstruct, 2,
};

// Finds the hook by its handler name: "click" becomes "onclick", which is hook 4. Empty or
// overlong types are untyped, while a usable type without a hook is custom.
uint16_t JsEventHookOf(const sxUnit* type, int32_t length) {
  if (!type || length <= 0 || length > JS_TEXT_LIMIT) return JS_EVENT_UNTYPED;
  TEXT<char16_t> name(u"on");
  name.Append(type, length);
  // A zero unit inside the type would cut the name short: such a type is custom.
  for (int32_t i = 0; i < length; i++)
    if (!type[i]) return JS_EVENT_CUSTOM;
  unsigned hook = name.data ? HTML_RGST::FindHook(name.data) : 0;
  // A result outside 1 to 55 becomes custom, so that it cannot be mistaken for another sub-kind.
  return hook >= 1 && hook <= HOOK_LAST ? uint16_t(hook) : uint16_t(JS_EVENT_CUSTOM);
}

void JsEventTypeOf(sxMachine* the, sxSlot* event, TEXT<char16_t>& type) {
  type.Load(u"", 0);
  VOZU* host = VOZU::Of(the);
  sxSlot* name = host ? host->GetProperty(event, JS_ID("name")) : nullptr;
  const sxUnit* units;
  int32_t length;
  if (JsTextOf(name, units, length)) {
    // A string `name` settles the matter even when it is empty or too long: the type then stays
    // empty and the hook is not tried.
    if (length > 0 && length <= JS_TEXT_LIMIT) type.Load(units, length);
    return;
  }
  sxSlot* cell = JsHostCell(event, VOZU_CLASS_EVENT);
  const char* hook = cell ? HTML_RGST::LayHookName(cell->ID & 0xFF) : nullptr;
  // Hook names are stored with a leading "ON"; an entry without it yields no type. "ONCLICK" loses
  // two characters and ends as "click".
  if (!hook || hook[0] != 'O' || hook[1] != 'N') return;
  type.Load(hook + 2);
  HTML_RGST::Normalize(type);
}
