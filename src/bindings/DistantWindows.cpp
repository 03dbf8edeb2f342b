/*
 * Lets a script hold the window of a page that runs on another script machine, and answers a fixed
 * table of members on it. JsWindowFor hands out the page's own global object when the machines
 * match; otherwise it searches a registry under a lock and, on a miss, makes a distant window and
 * records it. The object's data word names the host, and later reads, writes and calls find it
 * again through ThisHost. When a host goes, ForgetHost clears that word, after which closed reads
 * true and the functions do nothing. A name outside the table ends in Refuse.
 */
#include "bindings/DistantWindows.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "bindings/BindingConventions.h"
#include "bindings/ElementInteraction.h"
#include "bindings/EventTargets.h"
#include "bindings/ScriptNavigation.h"
#include "bindings/WindowClass.h"
#include "html/HtmlElement.h"
#include "html/HtmlNode.h"
#include "html/HtmlRegistry.h"

namespace {

// One distant window per host and asking machine; kept by the machine
// until the machine or the host goes.
struct DISTANT {
  // The asking machine, whose scripts hold the object, not the machine of the host.
  sxMachine* machine;
  VOZU* host;
  sxSlot* object;
};

std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}

std::vector<DISTANT>& Registry() {
  static std::vector<DISTANT> registry;
  return registry;
}

// A host going: distant windows naming it forget it; those its own machine
// kept go with the machine.
void ForgetHost(VOZU* host) {
  std::lock_guard<std::mutex> hold(RegistryLock());
  std::vector<DISTANT>& registry = Registry();
  // A host with an owner leaves this null, so what its machine keeps for other hosts stays
  // registered.
  sxMachine* machine = !host->owner ? host->machine : nullptr;
  // Walking down keeps erase from skipping a row: erasing row 2 moves row 3 into its place, and
  // row 3 has been seen.
  for (size_t i = registry.size(); i-- > 0;) {
    DISTANT& d = registry[i];
    // Scripts may still hold the object, so its word is cleared before the row that leads to it is
    // erased.
    if (d.host == host) d.object->value.instance.data = nullptr;
    if (d.host == host || (machine && d.machine == machine)) registry.erase(registry.begin() + long(i));
  }
}

struct HOOKUP {
  // Runs during static initialisation, so the hook is in place without a call from elsewhere.
  HOOKUP() { VozuHostGoing = ForgetHost; }
} Hookup;

VOZU* Usable(VOZU* host) { return host && host->ready && host->machine && host->window ? host : nullptr; }

VOZU* ThisHost(sxMachine* the) { return Usable(JsDistantHost(JsThis(the))); }

// Since this does not return, callers go on to use a row without a second null test.
[[noreturn]] void Refuse(sxMachine* the) {
  JsThrowNamed(the, SX_ERROR_TYPE, "SecurityError", "a window of another origin gives only its shared members");
}

// The host is looked up when the function is called, not when it was read from the window, so a
// host gone in between makes the call do nothing.
void PostTo(sxMachine* the) {
  if (VOZU* host = ThisHost(the)) JsPostMessage(the, host);
}
void CloseTo(sxMachine* the) {
  if (VOZU* host = ThisHost(the)) JsCloseWindow(host->page);
}
void FocusTo(sxMachine* the) {
  if (VOZU* host = ThisHost(the)) JsFocusWindow(host->page);
}
void BlurTo(sxMachine* the) {
  if (VOZU* host = ThisHost(the)) JsBlurWindow(host->page);
}

enum MEMBER { M_SELF, M_CLOSED, M_LENGTH, M_PARENT, M_TOP, M_OPENER, M_POST, M_CLOSE, M_FOCUS, M_BLUR, M_LOCATION };

struct MEMBER_ROW {
  const char16_t* name;
  MEMBER member;
};

const MEMBER_ROW Members[] = {
    {u"window", M_SELF},   {u"self", M_SELF},           {u"frames", M_SELF},    {u"closed", M_CLOSED},
    {u"length", M_LENGTH}, {u"parent", M_PARENT},       {u"top", M_TOP},        {u"opener", M_OPENER},
    {u"postMessage", M_POST}, {u"close", M_CLOSE},      {u"focus", M_FOCUS},    {u"blur", M_BLUR},
    {u"location", M_LOCATION},
};

const MEMBER_ROW* MemberOf(uint16_t ID) {
  for (const MEMBER_ROW& row : Members)
    if (VozuNameID(row.name) == ID) return &row;
  return nullptr;
}

void ReturnFunction(sxMachine* the, sxCallback callback, int32_t length, uint16_t ID) {
  JsReturnObject(the, fxNewHostFunction(the, callback, length, ID));
}

void DistantGetProperty(sxMachine* the) {
  sxSlot* target = JsTarget(the);
  uint16_t ID = target->ID;
  VOZU* host = ThisHost(the);
  // An ID of zero means an indexed read, with the index in the target's value; a negative or
  // missing frame leaves the result unset.
  if (!ID) {
    if (target->value.integer < 0) return;
    int32_t count = 0;
    HTML_ELMT* frame = host ? JsNthFrame(host, target->value.integer, count) : nullptr;
    if (sxSlot* window = frame && host->page && JsElementHooks().subpage
                             ? JsWindowFor(the, JsElementHooks().subpage(host->page, frame))
                             : nullptr)
      JsReturnObject(the, window);
    return;
  }
  // The engine's own symbols and conversions, "toJSON" (the console's dump)
  // and "then" (a promise settled with the window) answer nothing.
  if (ID < SX_SYMBOL_ID_COUNT || ID == JS_ID("then") || ID == JS_ID("toString") || ID == JS_ID("valueOf") ||
      ID == JS_ID("toJSON"))
    return;
  const MEMBER_ROW* row = MemberOf(ID);
  if (!row) Refuse(the);
  switch (row->member) {
    case M_SELF: JsReturnObject(the, JsThis(the)); return;
    case M_CLOSED: JsReturnBoolean(the, !host || !(JsPageState(host->page) & JS_PAGE_SHOWN)); return;
    case M_LENGTH: {
      int32_t count = 0;
      // No frame has index -1, so the walk runs to the end and leaves the full count.
      if (host) JsNthFrame(host, -1, count);
      JsReturnInteger(the, count);
      return;
    }
    case M_PARENT: {
      VOZU* parent = host ? JsParentHost(host->page) : nullptr;
      // A top page is its own parent, answered with the same object so that a script comparing the
      // two finds them equal.
      JsReturnObject(the, parent ? JsWindowFor(the, parent) : host ? JsThis(the) : nullptr);
      return;
    }
    case M_TOP: {
      if (!host) {
        JsReturnNull(the);
        return;
      }
      // Climbs frame by frame: from C held by B held by A it stops at A, which has no parent.
      VOZU* top = host;
      while (VOZU* parent = JsParentHost(top->page)) top = parent;
      JsReturnObject(the, top == host ? JsThis(the) : JsWindowFor(the, top));
      return;
    }
    // The other page's opener is an object of its own machine.
    case M_OPENER: JsReturnNull(the); return;
    case M_POST: ReturnFunction(the, PostTo, 1, ID); return;
    case M_CLOSE: ReturnFunction(the, CloseTo, 0, ID); return;
    case M_FOCUS: ReturnFunction(the, FocusTo, 0, ID); return;
    case M_BLUR: ReturnFunction(the, BlurTo, 0, ID); return;
    // Reading location is refused although assigning it is allowed in DistantSetProperty.
    case M_LOCATION: Refuse(the);
  }
}

// Only a location assignment passes; it navigates the other page as the
// running script's navigation.
void DistantSetProperty(sxMachine* the) {
  sxSlot* target = JsTarget(the);
  const MEMBER_ROW* row = target->ID ? MemberOf(target->ID) : nullptr;
  if (!row || row->member != M_LOCATION) Refuse(the);
  sxSlot* value = JsResult(the);
  VOZU* host = ThisHost(the);
  const sxUnit* units;
  int32_t length;
  if (host && host->page && JsTextOf(value, units, length) && length <= JS_TEXT_LIMIT) {
    TEXT<char16_t> address(units, length);
    // The running page's host makes the request; the target's own host stands in when there is
    // none.
    VOZU* running = VOZU::Of(the);
    JsFetchDocument(running ? running : host, host->page, address, nullptr, nullptr, 0);
  }
  // An emptied slot tells the caller that the assignment has been dealt with, even when nothing
  // was navigated.
  value->kind = SX_NONE_KIND;
}

}  // namespace

const sxClassRecord _JsDistantWindowClass = {
    VOZU_CLASS_DISTANT_WINDOW, VozuNameID(u"_JSM_Distant_Window_"), nullptr, nullptr, nullptr, nullptr,
    DistantGetProperty, DistantSetProperty, nullptr, nullptr, JsEmptyConstructor, 0,
};

VOZU* JsParentHost(VOZU_PAGE* page) { return page && page->LayFrameElement() ? page->LayRequestingHost() : nullptr; }

VOZU* JsDistantHost(const sxSlot* object) {
  if (!JsHostCell(object, VOZU_CLASS_DISTANT_WINDOW)) return nullptr;
  // ForgetHost writes this word under the same lock.
  std::lock_guard<std::mutex> hold(RegistryLock());
  return static_cast<VOZU*>(object->value.instance.data);
}

sxSlot* JsWindowFor(sxMachine* the, VOZU* host) {
  if (!Usable(host)) return nullptr;
  if (host->machine == the) return host->window;
  {
    std::lock_guard<std::mutex> hold(RegistryLock());
    for (const DISTANT& d : Registry())
      if (d.machine == the && d.host == host) return d.object;
  }
  // The lock is released before this point: the mutex is not recursive, so a path from here back
  // into JsDistantHost would wait on itself.
  sxSlot* object = fxMakeCustomObject(the, VOZU_CLASS_DISTANT_WINDOW, 0, host, nullptr, nullptr);
  if (!object) return nullptr;
  // The registry holds a bare pointer, which stays good only while the machine keeps the object.
  fxKeepObject(the, object);
  std::lock_guard<std::mutex> hold(RegistryLock());
  Registry().push_back({the, host, object});
  return object;
}

sxSlot* JsFrameWindow(sxMachine* the, HTML_ELMT* frame) {
  if (!frame || (frame->tag != HTML_TAG_IFRAME && frame->tag != HTML_TAG_FRAME)) return nullptr;
  VOZU* host = JsHostOf(the, frame);
  if (!host || !host->page || !JsElementHooks().subpage) return nullptr;
  VOZU* shown = JsElementHooks().subpage(host->page, frame);
  // A frame without an address of its own ("about:") shows no page.
  if (shown && shown->machine != the) {
    // A host without a page counts as having an empty origin. Pages on the asking machine skip
    // this test.
    const char* origin = shown->page ? shown->page->LayOrigin() : "";
    if (!*origin || std::strcmp(origin, "about:") == 0) return nullptr;
  }
  return JsWindowFor(the, shown);
}

HTML_ELMT* JsNthFrame(VOZU* host, int32_t index, int32_t& count) {
  count = 0;
  HTML_NODE* root = host ? host->rootNode : nullptr;
  for (HTML_NODE* n = root; n; n = n->LayNextNodeWithin(root)) {
    if (!n->IsElement() || !(n->AsElement()->elementFlags & HTML_ELMT_FRAMED)) continue;
    // The count includes the frame found: of three frames, index 1 gives the second and a count of
    // 2, index 5 gives null and a count of 3.
    if (count++ == index) return n->AsElement();
  }
  return nullptr;
}
