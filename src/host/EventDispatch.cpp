// Event listeners of a page's nodes and the dispatch of events through
// capture, target and bubble phases, across same-origin frames.
#include <climits>

#include "host/HostEntry.h"
#include "host/ServiceKit.h"
#include "html/HtmlElement.h"
#include "html/HtmlNode.h"
#include "html/HtmlRegistry.h"

namespace {

bool IsCallable(sxSlot* instance) { return instance && fxIsFunction(instance); }

// A null name counts as empty. Listeners of registry hooks are stored with an empty name, so they
// match when the caller passes null.
bool SameName(const TEXT<char16_t>& a, const char16_t* b) {
  long n = b ? fxstrlen(b) : 0;
  if (a.count != n) return false;
  for (long i = 0; i < n; i++)
    if (a.data[i] != b[i]) return false;
  return true;
}

// A node's mask has 64 bits, so hooks 64 apart share one: 3 and 67 both give bit 3. A set bit is
// therefore only a hint, and ApplyEventHandler still compares the full hook number.
uint64_t HookBit(unsigned hook) { return uint64_t(1) << (hook & 63); }

// The event type of a registry hook: its name without "ON", lower case,
// '_' as '-'.
void HookType(unsigned hook, TEXT<char16_t>& out) {
  // ONCLICK becomes click. Without a registry name, or if the allocation fails, out is left as it
  // was.
  const char* name = HTML_RGST::LayHookName(hook);
  if (!name) return;
  if ((name[0] | 0x20) == 'o' && (name[1] | 0x20) == 'n') name += 2;
  POOL<char16_t> units;
  long n = long(std::strlen(name));
  if (!units.Allocate(n + 1, 0)) return;
  for (long i = 0; i < n; i++) {
    char c = name[i];
    units.data[i] = char16_t(c == '_' ? '-' : (c >= 'A' && c <= 'Z') ? c | 0x20 : c);
  }
  out.Load(units.data, n);
}

// A listener as collected for one node's run.
struct MATCH {
  unsigned flags;
  sxSlot* function;
  sxSlot* self;
  sxSlot* global;
};

// The host goes with the node because a path can cross into parent documents, and each host keeps
// the listeners of its own nodes.
struct PATH_STEP {
  VOZU* host;
  HTML_NODE* node;
};

}  // namespace

// A linear search. A node has one record at most, made by AddEventHandler with its first listener,
// and null means it has none.
VOZU_NODE_LSTN* VOZU::FindListeners(HTML_NODE* node) {
  for (auto it = listeners.Top(); it; ++it)
    if (it->node == node) return it;
  return nullptr;
}

// Gives back the two retains taken when the listener was stored. The list item itself stays, to be
// refilled or removed by the caller.
void VOZU::FreeListener(VOZU_LSTN& listener) {
  if (machine) {
    fxReleaseObject(machine, listener.function);
    fxReleaseObject(machine, listener.self);
  }
  listener.function = listener.self = nullptr;
}

// Returns 1 when the listener is in place, also when it was there already, and 0 when an argument
// or the machine is missing or memory runs out.
int VOZU::AddEventHandler(HTML_NODE* node, unsigned hook, const char16_t* name, unsigned flags, sxSlot* listener,
                          sxSlot* global) {
  if (!node || !listener || !machine) return 0;
  // Held for the length of the call, as the property read and the reflection below may allocate
  // and set off a collection. Released before returning.
  fxRetainObject(machine, listener);
  sxSlot* function = nullptr;
  sxSlot* self = nullptr;
  if (IsCallable(listener)) {
    function = listener;
    self = GrantReflection(node);
  } else {
    // For an object listener, handleEvent is read once, at registration, and the object itself
    // becomes the receiver of the call.
    sxSlot* handle = fxGetProperty(machine, listener, VozuNameID(u"handleEvent"), -1, SX_ANY);
    sxSlot* object = handle && handle->kind == SX_REFERENCE_KIND ? handle->value.reference : nullptr;
    if (object) {
      function = object;
      self = listener;
    } else {
      self = GrantReflection(node);
    }
  }
  int result = 1;
  VOZU_NODE_LSTN* record = FindListeners(node);
  if (!record) {
    VOZU_NODE_LSTN fresh = {node, new LIST<VOZU_LSTN>};
    if (!fresh.listeners) result = 0;
    else if (!(record = listeners.AppendItem(&fresh))) {
      // A record that could not be appended takes its new list with it, so nothing is left behind.
      delete fresh.listeners;
      result = 0;
    }
  }
  // Only HTML_HOOK_OTHER needs the name to tell events apart; for the other hooks the number is
  // enough and the stored name stays empty.
  const char16_t* wanted = hook == HTML_HOOK_OTHER ? name : nullptr;
  // Starting as done after a failed allocation skips both the search and the append, which would
  // need the record.
  bool done = !result;
  for (auto it = record ? record->listeners->Top() : nullptr; !done && it; ++it) {
    if (it->hook != hook || it->flags != flags || !SameName(it->name, wanted)) continue;
    // An inline handler is unique for its hook and flags, so a new one replaces the old function
    // in place and keeps its position in the calling order.
    if (flags & VOZU_LISTENER_INLINE) {
      if (it->function != function) {
        FreeListener(*it);
        // The comma expression retains the function and then yields it for the assignment, so the
        // stored pointer always has its retain.
        it->function = function ? fxRetainObject(machine, function), function : nullptr;
        it->self = self ? fxRetainObject(machine, self), self : nullptr;
      }
      it->global = global ? global : window;
      done = true;
    } else if (it->function == function) {
      // The same function with the same hook, flags and name is not added twice, and the call
      // still counts as a success.
      done = true;
    }
  }
  if (!done) {
    VOZU_LSTN fresh = {hook, flags, TEXT<char16_t>(), function, self, global ? global : window};
    if (wanted) fresh.name.Load(wanted, fxstrlen(wanted));
    if (record->listeners->AppendItem(&fresh)) {
      // Retained only once the item is in the list, so a failed append has nothing to give back.
      if (function) fxRetainObject(machine, function);
      if (self) fxRetainObject(machine, self);
      // ExecuteHook builds its path from this bit; without it the node's listeners would not be
      // reached.
      node->hooked |= HookBit(hook);
    } else {
      result = 0;
    }
  }
  fxReleaseObject(machine, listener);
  return result;
}

// Returns 1 if at least one listener went. One shared flag bit is enough for a match here, while
// AddEventHandler compares the flags whole, and with the inline flag given the function is not
// compared.
int VOZU::DropEventHandler(HTML_NODE* node, unsigned hook, const char16_t* name, unsigned flags, sxSlot* function) {
  if (!node) return 0;
  VOZU_NODE_LSTN* record = FindListeners(node);
  if (!record) {
    node->hooked &= ~HookBit(hook);
    return 0;
  }
  const char16_t* wanted = hook == HTML_HOOK_OTHER ? name : nullptr;
  int removed = 0;
  bool remains = false;
  for (auto it = record->listeners->Top(); it;) {
    bool match = it->hook == hook && SameName(it->name, wanted) && (it->flags & flags) &&
                 ((flags & VOZU_LISTENER_INLINE) || it->function == function);
    if (match) {
      FreeListener(*it);
      // RemoveItem hands back the item to go on with, so the loop steps forward by itself only
      // when nothing was removed.
      it = record->listeners->RemoveItem(it);
      removed = 1;
      continue;
    }
    // A listener of the same hook with another name, function or phase still needs the node's bit.
    if (it->hook == hook) remains = true;
    ++it;
  }
  if (!remains) node->hooked &= ~HookBit(hook);
  return removed;
}

// Returns the function without a retain, so it is good only as long as the listener stays
// registered.
sxSlot* VOZU::FindNominalHandler(HTML_NODE* node, unsigned hook) {
  VOZU_NODE_LSTN* record = FindListeners(node);
  if (!record) return nullptr;
  for (auto it = record->listeners->Top(); it; ++it)
    if (it->hook == hook && (it->flags & VOZU_LISTENER_INLINE)) return it->function;
  return nullptr;
}

// Compiles the text of an inline handler as the body of a function with the parameter event, so
// "return false" in it is valid and cancels. A text that does not compile registers nothing.
int VOZU::RegisterHook(HTML_NODE* node, unsigned hook, const TEXT<char16_t>& text) {
  return Enter(0, true, 0, [&]() -> int {
    static const char16_t head[] = u"(function(event){";
    static const char16_t tail[] = u"})";
    TEXT<char16_t> source(head);
    source.Append(text.data, text.count);
    source.Append(tail);
    sxSlot* function = fxCompileFunction(machine, source.data, int32_t(source.count));
    if (!function) return 0;
    // The inline flag makes a later registration for the same hook replace this one.
    return AddEventHandler(node, hook, nullptr, VOZU_LISTENER_INLINE | VOZU_LISTENER_BUBBLE, function, window);
  });
}

// Runs one node's listeners for the current phase. The return value is the number matched,
// including those that immediateStop then kept from being called.
int VOZU::ApplyEventHandler(unsigned hook, EVNT_TRCK& track, HTML_NODE* node) {
  if (!machine) return 0;
  track.currentTarget = node;
  if (track.event) {
    // Stays null for a node without a reflection.
    sxSlot value;
    value.kind = SX_NULL_KIND;
    if (sxSlot* object = GrantReflection(node)) fxReference(machine, &value, object);
    // Own, past the event's hooks, which refuse scripts' writes of the name.
    vozu::SetOwnValue(machine, track.event, VozuNameID(u"currentTarget"), &value);
  }
  VOZU_NODE_LSTN* record = FindListeners(node);
  if (!record) return 0;
  // At the target both kinds run in one pass, in the order they were added; in the other phases
  // only the listeners of that phase match.
  unsigned phaseFlags = track.phase == VOZU_PHASE_CAPTURE  ? VOZU_LISTENER_CAPTURE
                        : track.phase == VOZU_PHASE_BUBBLE ? VOZU_LISTENER_BUBBLE
                                                           : VOZU_LISTENER_CAPTURE | VOZU_LISTENER_BUBBLE;
  const char16_t* wanted = hook == HTML_HOOK_OTHER ? track.name.data : nullptr;
  // The matches are fixed before the first call, so a listener added by another one waits for the
  // next event. Matches beyond the limit are not run.
  MATCH matched[VOZU_MATCH_LIMIT];
  int count = 0;
  for (auto it = record->listeners->Top(); it && count < VOZU_MATCH_LIMIT; ++it) {
    if (it->hook != hook || !(it->flags & phaseFlags) || !SameName(it->name, wanted)) continue;
    // The copies keep their function and this alive even when a listener
    // removes them during the dispatch.
    MATCH& copy = matched[count++];
    copy.flags = it->flags;
    copy.function = it->function ? fxRetainObject(machine, it->function), it->function : nullptr;
    copy.self = it->self ? fxRetainObject(machine, it->self), it->self : nullptr;
    copy.global = it->global;
  }
  sxSlot argument;
  argument.kind = SX_NULL_KIND;
  if (track.event) fxReference(machine, &argument, track.event);
  // A parent page's listeners run under that page's host.
  void* savedHost = machine->owner;
  machine->owner = this;
  for (int i = 0; i < count; i++) {
    MATCH& listener = matched[i];
    // Tested inside the loop and not used to leave it, because the remaining copies still have to
    // be released.
    if (!track.immediateStop) {
      // Each listener runs with the global it was registered under, and the window is put back
      // after the call.
      machine->global = listener.global ? listener.global : window;
      // Begins as undefined, so only a listener that really returns false cancels the event. One
      // that throws is reported and the next still runs.
      sxSlot result;
      result.kind = SX_UNDEFINED_KIND;
      if (!fxCallFunction(machine, listener.function, listener.self, 1, &argument, &result))
        ReportEscape();
      else if (result.kind == SX_BOOLEAN_KIND && !result.value.boolean)
        track.canceled = 1;
      // Removed after its call. The retain of the copy keeps the function valid while the list
      // gives up its own.
      if (listener.flags & VOZU_LISTENER_ONCE)
        DropEventHandler(node, hook, wanted, listener.flags, listener.function);
      machine->global = window;
    }
    fxReleaseObject(machine, listener.function);
    fxReleaseObject(machine, listener.self);
  }
  machine->owner = savedHost;
  return count;
}

// Returns -1 if a listener canceled the event, 1 if any listener matched and 0 otherwise, also
// when the run did not complete.
int VOZU::ExecuteHook(unsigned hook, EVNT_TRCK& track, unsigned flags) {
  if (!ready || !machine) return 0;
  // Dispatches nest when a listener fires another event, so the outer event is kept here and put
  // back at the end.
  EVNT_TRCK* savedEvent = currentEvent;
  currentScript = nullptr;
  int total = 0;
  bool made = false;
  // INT_MIN can only mean that the body did not finish, as the body itself returns 0 and counts in
  // total.
  int result = Enter(flags, (flags & VOZU_OUTER_ENTRY) != 0, INT_MIN, [&]() -> int {
    if (flags & VOZU_OUTER_ENTRY) userInitiated = (flags & VOZU_USER_INITIATED) ? 1 : 0;
    track.hook = uint8_t(hook);
    // A name set by the caller is kept.
    if (track.name.count == 0) HookType(hook, track.name);
    if (page) track.timeStamp = page->ClockMs() - page->StartMs();
    track.notTrusted = (flags & VOZU_NOT_TRUSTED) ? 1 : 0;
    if (flags & VOZU_NO_BUBBLE) track.noBubbling = 1;
    // Cleared so that a track used before does not bring along an old stop or cancel.
    track.canceled = track.propagationStopped = track.immediateStop = 0;
    // Counts nesting of the same hook: 0 for an outer event, 1 when one of its listeners fires the
    // same hook again.
    track.detail = savedEvent && savedEvent->hook == hook ? uint16_t(savedEvent->detail + 1) : 0;
    currentEvent = &track;
    if (!track.event) {
      sxSlot* event = fxMakeCustomObject(machine, VOZU_CLASS_EVENT, uint16_t(hook), nullptr, &track, nullptr);
      fxRetainObject(machine, event);
      track.event = event;
      made = true;
      // The properties are chained one after another, each call taking the slot made before it, so
      // type, target and relatedTarget must be added in this order.
      sxSlot* last = fxLastProperty(machine, event);
      sxSlot* type = fxNextUndefinedProperty(machine, last, VozuNameID(u"type"), 0);
      fxCopyString(machine, type, track.name.data, int32_t(track.name.count));
      sxSlot value;
      value.kind = SX_NULL_KIND;
      if (sxSlot* target = GrantReflection(track.target)) fxReference(machine, &value, target);
      last = fxNextSlotProperty(machine, type, &value, VozuNameID(u"target"), 0);
      value.kind = SX_NULL_KIND;
      if (sxSlot* related = GrantReflection(track.related)) fxReference(machine, &value, related);
      fxNextSlotProperty(machine, last, &value, VozuNameID(u"relatedTarget"), 0);
    } else {
      fxRetainObject(machine, track.event);
      // Set for a given event too: it tells that a retain was taken here, and the release at the
      // end relies on it.
      made = true;
    }
    // The path, from the target upwards; a same-origin frame's path goes on
    // in its parent's document from the frame element.
    PATH_STEP path[VOZU_PATH_LIMIT];
    int steps = 0;
    uint64_t bit = HookBit(hook);
    VOZU* host = this;
    HTML_NODE* from = track.target;
    while (host && steps < VOZU_PATH_LIMIT) {
      // Only nodes with the hook's bit enter the path, which spares the others a search for
      // listeners.
      for (HTML_NODE* n = from; n && steps < VOZU_PATH_LIMIT; n = n->stem)
        if (n->hooked & bit) path[steps++] = {host, n};
      // Ends the climb at the outermost page, or at once when the event is to stay within its own
      // document.
      if ((flags & VOZU_OWN_DOCUMENT) || !host->owner || !host->page) break;
      from = host->page->LayFrameElement();
      host = host->owner;
    }
    // A target without listeners is not on the path, and the first step is then an ancestor,
    // perhaps in a parent page. It must get the capture and bubble phases, not the target phase.
    bool targetFirst = steps > 0 && path[0].node == track.target && path[0].host == this;
    if (!(flags & VOZU_NO_CAPTURE)) {
      track.phase = VOZU_PHASE_CAPTURE;
      // Runs from the outermost node inwards. For a path of target, parent and root the order is
      // root, parent, target, then parent and root again in the bubble phase.
      for (int i = steps - 1; i >= (targetFirst ? 1 : 0) && !track.propagationStopped; i--)
        total += path[i].host->ApplyEventHandler(hook, track, path[i].node);
    }
    track.phase = VOZU_PHASE_TARGET;
    if (targetFirst && !track.propagationStopped) total += ApplyEventHandler(hook, track, path[0].node);
    if (!(flags & VOZU_NO_BUBBLE)) {
      track.phase = VOZU_PHASE_BUBBLE;
      for (int i = targetFirst ? 1 : 0; i < steps && !track.propagationStopped; i++)
        total += path[i].host->ApplyEventHandler(hook, track, path[i].node);
    }
    return 0;
  });
  // A page freed under the dispatch took the machine and the event with it.
  if (!machine) track.event = nullptr;
  if (track.event) {
    sxSlot* data = track.event->next;
    // The event object points at track, which belongs to the caller, while a script may hold the
    // event for longer. The pointer is cut so that it cannot be followed after the return.
    if (data && data->kind == VOZU_CLASS_EVENT) data->value.custom.data = nullptr;
    // Past its dispatch an event has no current target.
    sxSlot none;
    none.kind = SX_NULL_KIND;
    if (machine) vozu::SetOwnValue(machine, track.event, VozuNameID(u"currentTarget"), &none);
    if (made && machine) fxReleaseObject(machine, track.event);
  }
  currentEvent = savedEvent;
  if (flags & VOZU_OUTER_ENTRY) userInitiated = 0;
  // A cancel outranks the count of listeners.
  if (track.canceled) return -1;
  if (result == INT_MIN) return 0;
  return total > 0 ? 1 : 0;
}

// Walks the tree in one pass, registering handler attributes and running scripts as they are met.
// A script thus runs before the handlers of later elements exist. Returns the sum of what Evaluate
// gave.
int VOZU::RunDocumentScripts(HTML_NODE* root) {
  if (!root || !ready) return 0;
  int ran = 0;
  for (HTML_NODE* n = root; n; n = n->LayNextNodeWithin(root)) {
    if (!n->IsElement()) continue;
    HTML_ELMT* element = n->AsElement();
    if (LIST<HTKV>* properties = element->LayProperties())
      for (auto it = properties->Top(); it; ++it) {
        if (!it->name || !it->value) continue;
        const TEXT<char16_t>& name = it->name->LayItem();
        // At least one unit must follow "on", in either case, before the registry is asked.
        if (name.count < 3 || (name.data[0] | 0x20) != 'o' || (name.data[1] | 0x20) != 'n') continue;
        // FindHook is given no length, so the name is copied into a text of its own. Attributes it
        // does not know give 0 and are ignored.
        TEXT<char16_t> terminated(name.data, name.count);
        if (unsigned hook = HTML_RGST::FindHook(terminated.data)) RegisterHook(n, hook, it->value->LayItem());
      }
    if (element->tag == HTML_TAG_SCRIPT) {
      TEXT<char16_t> text;
      element->LayFullText(text, 0);
      ran += Evaluate(text, element, 0);
    }
  }
  return ran;
}

// Gives the keyCode that browsers report. The two characters of one key on a US keyboard share a
// value: both '+' and '=' give 187. Codes without an entry come back unchanged, so 'A' stays 65.
unsigned VOZU::KeyToDom(unsigned code) {
  switch (code) {
    case ' ': return 32;
    case '"': case '\'': return 222;
    case '+': case '=': return 187;
    case ',': case '<': return 188;
    case '-': case '_': return 189;
    case '.': case '>': return 190;
    case '/': case '?': return 191;
    case ':': case ';': return 186;
    case '[': case '{': return 219;
    case '\\': case '|': return 220;
    case ']': case '}': return 221;
    case '`': return 192;
    case 0x8024: return 13;
    case 0x8030: return 9;
    case 0x8033: return 8;
    case 0x8035: return 27;
    case 0x8037: return 0;
    case 0x8038: return 16;
    case 0x803A: return 18;
    case 0x803B: return 17;
    case 0x8073: return 36;
    case 0x8074: return 33;
    case 0x8075: return 46;
    case 0x8077: return 35;
    case 0x8079: return 34;
    case 0x807B: return 37;
    case 0x807C: return 39;
    case 0x807D: return 40;
    case 0x807E: return 38;
    default: break;
  }
  return code;
}

// Names only the special keys; character codes give "Unidentified" too, so the caller must handle
// those itself. The strings are literals and are not to be freed.
const char16_t* VOZU::KeyToName(unsigned code) {
  switch (code) {
    case 0x8024: return u"Enter";
    case 0x8030: return u"Tab";
    case 0x8033: return u"Backspace";
    case 0x8035: return u"Escape";
    case 0x8037: return u"Meta";
    case 0x8038: return u"Shift";
    case 0x803A: return u"Alt";
    case 0x803B: return u"Control";
    case 0x8072: return u"Insert";
    case 0x8073: return u"Home";
    case 0x8074: return u"PageUp";
    case 0x8075: return u"Delete";
    case 0x8077: return u"End";
    case 0x8079: return u"PageDown";
    case 0x807B: return u"ArrowLeft";
    case 0x807C: return u"ArrowRight";
    case 0x807D: return u"ArrowDown";
    case 0x807E: return u"ArrowUp";
    default: return u"Unidentified";
  }
}
