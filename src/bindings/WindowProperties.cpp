// The window's property hooks: geometry, the objects reached from the
// window, frame relations, handler properties, elements by id and the alias
// constructors, and its instance test.
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "bindings/StorageClass.h"
#include "bindings/AttributeAccess.h"
#include "bindings/BindingConventions.h"
#include "bindings/Collections.h"
#include "bindings/DistantWindows.h"
#include "bindings/ScriptNavigation.h"
#include "bindings/WindowClass.h"
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"
#include "html/HtmlTree.h"
#include "sys/System.h"

namespace {

// Names the answers the get hook can give. Several property names may share one value, as
// pageXOffset and scrollX do, so a new spelling of a known property needs a row but no new case.
enum FIELD : uint8_t {
  W_NONE,
  W_AVAIL_HEIGHT,
  W_AVAIL_WIDTH,
  W_CLOSED,
  W_COLOR_DEPTH,
  W_PIXEL_DEPTH,
  W_SELF,
  W_WINDOW,
  W_DOCUMENT,
  W_PIXEL_RATIO,
  W_DO_NOT_TRACK,
  W_FRAME_ELEMENT,
  W_FRAMES,
  W_LENGTH,
  W_HEIGHT,
  W_WIDTH,
  W_NAVIGATOR,
  W_INDEXED_DB,
  W_INNER_HEIGHT,
  W_OUTER_HEIGHT,
  W_INNER_WIDTH,
  W_OUTER_WIDTH,
  W_LOCAL_STORAGE,
  W_SESSION_STORAGE,
  W_LOCATION,
  W_NAME,
  W_OPENER,
  W_ORIENTATION,
  W_SCROLL_X,
  W_SCROLL_Y,
  W_PARENT,
  W_TOP,
  W_PERFORMANCE,
  W_SCREEN_X,
  W_SCREEN_Y,
  W_STATUS,
  W_TIME_ORIGIN,
  W_CSS,
  W_DOM_EXCEPTION,
  W_NODE_NAME,
};

// What the set hook does with an assignment.
enum WRITE : uint8_t { IGNORED, ORDINARY, NAVIGATE, RENAME, STATUS };

// One row steers both hooks: field picks the case in JsGlobalGetProperty, write the case in
// JsGlobalSetProperty. The two are independent, so a property can be computed on reads and still
// let an assignment be stored.
struct ROW {
  const char16_t* name;
  FIELD field;
  WRITE write;
};

// Names that give the same object share a field. screen and self both return the window, so
// screen.width is read as the window's own width, and customElements gives the document.
const ROW Rows[] = {
    {u"availHeight", W_AVAIL_HEIGHT, IGNORED},   {u"availWidth", W_AVAIL_WIDTH, IGNORED},
    {u"closed", W_CLOSED, IGNORED},              {u"colorDepth", W_COLOR_DEPTH, ORDINARY},
    {u"pixelDepth", W_PIXEL_DEPTH, IGNORED},
    {u"crypto", W_SELF, IGNORED},                {u"globalThis", W_SELF, IGNORED},
    {u"Intl", W_SELF, IGNORED},                  {u"MediaDevices", W_SELF, IGNORED},
    {u"screen", W_SELF, IGNORED},                {u"self", W_SELF, IGNORED},
    {u"window", W_WINDOW, IGNORED},              {u"customElements", W_DOCUMENT, IGNORED},
    {u"document", W_DOCUMENT, IGNORED},          {u"devicePixelRatio", W_PIXEL_RATIO, IGNORED},
    {u"doNotTrack", W_DO_NOT_TRACK, IGNORED},    {u"frameElement", W_FRAME_ELEMENT, IGNORED},
    {u"frames", W_FRAMES, IGNORED},              {u"length", W_LENGTH, IGNORED},
    {u"height", W_HEIGHT, IGNORED},              {u"width", W_WIDTH, IGNORED},
    {u"history", W_NAVIGATOR, IGNORED},          {u"navigator", W_NAVIGATOR, IGNORED},
    {u"indexedDB", W_INDEXED_DB, ORDINARY},      {u"innerHeight", W_INNER_HEIGHT, IGNORED},
    {u"outerHeight", W_OUTER_HEIGHT, ORDINARY},  {u"innerWidth", W_INNER_WIDTH, IGNORED},
    {u"outerWidth", W_OUTER_WIDTH, ORDINARY},    {u"localStorage", W_LOCAL_STORAGE, IGNORED},
    {u"sessionStorage", W_SESSION_STORAGE, IGNORED}, {u"location", W_LOCATION, NAVIGATE},
    {u"name", W_NAME, RENAME},                   {u"opener", W_OPENER, IGNORED},
    {u"orientation", W_ORIENTATION, ORDINARY},   {u"pageXOffset", W_SCROLL_X, IGNORED},
    {u"scrollX", W_SCROLL_X, IGNORED},           {u"pageYOffset", W_SCROLL_Y, IGNORED},
    {u"scrollY", W_SCROLL_Y, IGNORED},           {u"parent", W_PARENT, IGNORED},
    {u"top", W_TOP, IGNORED},                    {u"performance", W_PERFORMANCE, IGNORED},
    {u"screenX", W_SCREEN_X, ORDINARY},          {u"screenY", W_SCREEN_Y, ORDINARY},
    {u"status", W_STATUS, STATUS},               {u"timeOrigin", W_TIME_ORIGIN, IGNORED},
    {u"CSS", W_CSS, IGNORED},                    {u"DOMException", W_DOM_EXCEPTION, IGNORED},
    {u"nodeName", W_NODE_NAME, IGNORED},         {u"nodeType", W_NODE_NAME, IGNORED},
};

// A global constructor name that stands for a class of another name; code is the class code that
// RecordOf looks for.
struct ALIAS {
  const char16_t* name;
  int code;
  bool ordinary;  // an assignment before the first read is stored
};

// Many names may lead to one class, as Headers and Response do. The HTML and SVG element names
// need no entry of their own, since IsElementAlias recognizes them by form.
const ALIAS Aliases[] = {
    {u"AbortController", JS_CLASS_REQUEST, false},   {u"Headers", JS_CLASS_REQUEST, false},
    {u"ReadableStream", JS_CLASS_REQUEST, true},     {u"Request", JS_CLASS_REQUEST, false},
    {u"Response", JS_CLASS_REQUEST, false},          {u"WebSocket", JS_CLASS_REQUEST, false},
    {u"CDATASection", VOZU_CLASS_CHARACTER_DATA, false}, {u"Comment", VOZU_CLASS_CHARACTER_DATA, false},
    {u"DocumentType", VOZU_CLASS_CHARACTER_DATA, false},
    {u"ProcessingInstruction", VOZU_CLASS_CHARACTER_DATA, false},
    {u"Text", VOZU_CLASS_CHARACTER_DATA, false},     {u"CSSRule", JS_CLASS_STYLE_SHEET, false},
    {u"MediaList", JS_CLASS_STYLE_SHEET, false},     {u"CanvasGradient", JS_CLASS_PATH, true},
    {u"CanvasPattern", JS_CLASS_PATH, true},         {u"Collator", JS_CLASS_LOCALE, false},
    {u"DateTimeFormat", JS_CLASS_LOCALE, false},     {u"ListFormat", JS_CLASS_LOCALE, false},
    {u"NumberFormat", JS_CLASS_LOCALE, false},       {u"PluralRules", JS_CLASS_LOCALE, false},
    {u"RelativeTimeFormat", JS_CLASS_LOCALE, false}, {u"CustomEvent", VOZU_CLASS_EVENT, false},
    {u"FocusEvent", VOZU_CLASS_EVENT, false},        {u"InputEvent", VOZU_CLASS_EVENT, false},
    {u"KeyboardEvent", VOZU_CLASS_EVENT, false},     {u"MessageEvent", VOZU_CLASS_EVENT, false},
    {u"MouseEvent", VOZU_CLASS_EVENT, false},        {u"UIEvent", VOZU_CLASS_EVENT, false},
    {u"DOMParser", VOZU_CLASS_DOCUMENT, false},      {u"HTMLDocument", VOZU_CLASS_DOCUMENT, false},
    {u"DocumentFragment", VOZU_CLASS_NODE, false},   {u"File", JS_CLASS_BLOB, false},
    {u"FileReader", JS_CLASS_BLOB, false},           {u"HTMLElement", VOZU_CLASS_ELEMENT, false},
    {u"Image", VOZU_CLASS_ELEMENT, false},           {u"OffscreenCanvas", VOZU_CLASS_ELEMENT, false},
    {u"Option", VOZU_CLASS_ELEMENT, false},          {u"SVGElement", VOZU_CLASS_ELEMENT, false},
    {u"IDBKeyRange", JS_CLASS_IDB_FACTORY, true},    {u"IntersectionObserver", VOZU_CLASS_OBSERVER, false},
    {u"IntersectionObserverEntry", VOZU_CLASS_OBSERVER, false},
    {u"PerformanceObserver", VOZU_CLASS_OBSERVER, false},
    {u"ResizeObserver", VOZU_CLASS_OBSERVER, false}, {u"ResizeObserverEntry", VOZU_CLASS_OBSERVER, false},
    {u"MediaSource", JS_CLASS_MEDIA_STREAM, true},   {u"MediaStreamTrack", JS_CLASS_MEDIA_STREAM, true},
    {u"SourceBuffer", JS_CLASS_MEDIA_STREAM, true},  {u"MessagePort", JS_CLASS_MESSAGE_CHANNEL, false},
    {u"NamedNodeMap", JS_CLASS_COLLECTION, false},   {u"NodeList", JS_CLASS_COLLECTION, false},
    {u"StyleSheetList", JS_CLASS_COLLECTION, true},  {u"NodeFilter", JS_CLASS_TREE_WALKER, false},
    {u"NodeIterator", JS_CLASS_TREE_WALKER, false},  {u"Range", JS_CLASS_SELECTION, false},
    {u"SharedWorker", JS_CLASS_WORKER, false},       {u"TextDecoder", JS_CLASS_TEXT_ENCODER, false},
    {u"URLSearchParams", JS_CLASS_FORM_DATA, false},
};

// Rows and aliases by name ID, made once.
struct NAMES {
  std::unordered_map<uint16_t, const ROW*> rows;
  std::unordered_map<uint16_t, const ALIAS*> aliases;
  // A name that gets no ID is left out. It must not be entered under 0, because both hooks take 0
  // to mean that the target has no name.
  NAMES() {
    for (const ROW& row : Rows)
      if (uint16_t ID = VozuNameID(row.name)) rows[ID] = &row;
  }
};

NAMES& Names() {
  // The first call builds the table, and another thread arriving meanwhile waits until it is done.
  // After that the hooks only look things up in it.
  static NAMES names;
  return names;
}

// Aliases are looked up by text: their names need not be built-in IDs. Every
// global a script reads or writes passes here, so the lookup is hashed.
const ALIAS* FindAlias(const sxUnit* name, int32_t length) {
  // The keys are views of the literals in Aliases, which last as long as the program, so no text
  // is copied. Should a name be listed twice, emplace keeps the first entry.
  static const std::unordered_map<std::u16string_view, const ALIAS*> byName = [] {
    std::unordered_map<std::u16string_view, const ALIAS*> names;
    for (const ALIAS& alias : Aliases) names.emplace(alias.name, &alias);
    return names;
  }();
  // The view takes its length from the caller, so the lookup builds no string and needs no
  // terminator.
  auto found = byName.find(std::u16string_view(name, size_t(length)));
  return found == byName.end() ? nullptr : found->second;
}

// A name of the "HTML..." or "SVG..." + "Element" form.
bool IsElementAlias(const sxUnit* name, int32_t length) {
  static const char16_t tail[] = u"Element";
  // SVGElement, with 3 + 7 units, is the shortest match. The test also keeps the memcmp below and
  // the reads of the first four units inside the name. HTMLDivElement passes; HTMLCollection fails
  // on its tail.
  if (length < 10) return false;
  if (std::memcmp(name + length - 7, tail, 7 * sizeof(char16_t)) != 0) return false;
  return (name[0] == u'H' && name[1] == u'T' && name[2] == u'M' && name[3] == u'L') ||
         (name[0] == u'S' && name[1] == u'V' && name[2] == u'G');
}

// Class codes are not used as positions in the table: the search compares each record's own code
// and skips empty entries. Callers must handle null for a code without a record.
const sxClassRecord* RecordOf(int code) {
  for (int i = 0; i < VOZU_CLASS_COUNT; i++)
    if (VozuClassRecords[i] && VozuClassRecords[i]->code == code) return VozuClassRecords[i];
  return nullptr;
}

// The class gives the behaviour and ID the name under which the script asked, so Comment and Text
// come from one record but are built as separate aliases. A missing record or a failed build reads
// as null.
void BuildAlias(sxMachine* the, int code, uint16_t ID) {
  const sxClassRecord* record = RecordOf(code);
  sxSlot* constructor = record ? fxBuildCustomAlias(the, record, ID) : nullptr;
  if (constructor)
    JsReturnObject(the, constructor);
  else
    JsReturnNull(the);
}

// The page of the window object: the root node's host and page.
struct WINDOW {
  HTML_NODE* node;
  VOZU* host;
  VOZU_PAGE* page;
  // Taken once in WindowOf. Later changes to the page do not show here, so a WINDOW is good for
  // one call and is not kept.
  unsigned state;
};

// Does the work of PageOf in WindowClass.cpp and adds the state bits. A missing host leads to a
// null page and then to state 0, so the result can be used without a check of its own, but its
// pointers cannot.
WINDOW WindowOf(sxMachine* the) {
  WINDOW window;
  window.node = JsThisNode(the);
  window.host = window.node ? JsHostOf(the, window.node) : VOZU::Of(the);
  window.page = window.host ? window.host->page : nullptr;
  window.state = JsPageState(window.page);
  return window;
}

void ReturnSelf(sxMachine* the) {
  if (sxSlot* self = JsThis(the))
    JsReturnObject(the, self);
  else
    JsReturnNull(the);
}

// Side 0 gives the height, another side the width: the edges 10, 20, 810, 620 give 600 and 800.
// Without a page, a hook or an area the screen's size is the answer.
void ReturnArea(sxMachine* the, VOZU_PAGE* page, int which, int side) {
  long edges[4] = {0, 0, 0, 0};
  const JS_WINDOW_HOOKS& hooks = JsWindowHooks();
  if (page && hooks.area && hooks.area(page, which, edges)) {
    JsReturnInteger(the, int32_t(side == 0 ? edges[3] - edges[1] : edges[2] - edges[0]));
    return;
  }
  JsReturnInteger(the, side == 0 ? System.screenHeight : System.screenWidth);
}

// which picks from x, y, width and height, in that order from 0 to 3. The values stay 0 when there
// is no page or no viewport hook.
void ReturnViewport(sxMachine* the, VOZU_PAGE* page, int which) {
  long values[4] = {0, 0, 0, 0};
  const JS_WINDOW_HOOKS& hooks = JsWindowHooks();
  if (page && hooks.viewport) hooks.viewport(page, values[0], values[1], values[2], values[3]);
  JsReturnInteger(the, int32_t(values[which]));
}

// A page outside a frame takes its name from the caption, the same text that an assignment to name
// sets. A framed page takes the name attribute of its frame element. When neither is found the
// answer is the fixed text view.
void ReturnName(sxMachine* the, VOZU_PAGE* page) {
  TEXT<char16_t> text;
  HTML_NODE* frame = page ? page->LayFrameElement() : nullptr;
  if (page && !frame && JsWindowHooks().caption && JsWindowHooks().caption(page, text)) {
    JsReturnText(the, text.data, int32_t(text.count));
    return;
  }
  if (frame && frame->IsElement()) {
    TEXT<char16_t> spelled;
    int32_t index;
    if (const char16_t* name = JsFindAttributeValue(frame->AsElement(), u"name", 4, spelled, index)) {
      JsReturnText(the, name, fxstrlen(name));
      return;
    }
  }
  JsReturnConstant(the, u"view");
}

// The window of the top page (a distant one across origins); nothing for a
// worker.
void ReturnTop(sxMachine* the, const WINDOW& window) {
  if ((window.state & JS_PAGE_WORKER) || !window.host) return;
  // Climbs from parent to parent until a page has none. A page that is not framed is its own top.
  VOZU* top = window.host;
  while (VOZU* parent = JsParentHost(top->page)) top = parent;
  JsReturnObject(the, JsWindowFor(the, top));
}

// The getter of the window's own "top".
void GetTop(sxMachine* the) { ReturnTop(the, WindowOf(the)); }

// The element whose identifier is the name, when the name is short and the
// page has interned it.
void ReturnElementById(sxMachine* the, const WINDOW& window, const sxUnit* name, int32_t length) {
  if (length < 1 || length > JS_WINDOW_ID_LIMIT || !window.node) return;
  HTML_TREE* tree = JsTreeOf(window.node);
  if (!tree) return;
  // The walk covers the whole tree and stops at the first match, so of two elements with the same
  // id the earlier one on the walk is returned. Lengths are compared before the text, which passes
  // over most ids cheaply and bounds the memcmp.
  for (HTML_NODE* n = tree->root; n; n = n->LayNextNodeWithin(tree->root)) {
    if (!n->IsElement()) continue;
    ATOM* id = n->AsElement()->slots[HTML_KEY_ID];
    if (id && id->LayItem().count == length &&
        std::memcmp(id->LayItem().data, name, size_t(length) * sizeof(char16_t)) == 0) {
      JsReturnNode(the, n);
      return;
    }
  }
}

}  // namespace

// Resolves a name in a fixed order: the rows, the aliases, the handler names, the HTML and SVG
// element names, and last the ids in the document. An id equal to a known window property
// therefore does not hide that property. If nothing matches, the result is left as it was.
void JsGlobalGetProperty(sxMachine* the) {
  sxSlot* target = JsTarget(the);
  uint16_t ID = target->ID;
  // A target without an ID but with an index from 0 up is a frame number. Past the last frame no
  // element is found and the result is left untouched.
  if (!ID && target->value.integer >= 0) {
    // window[i]: the window of the i-th frame.
    WINDOW window = WindowOf(the);
    int32_t count = 0;
    if (HTML_ELMT* frame = JsNthFrame(window.host, target->value.integer, count))
      JsReturnObject(the, JsFrameWindow(the, frame));
    return;
  }
  if (!ID || target->value.integer >= 0) return;
  WINDOW window = WindowOf(the);
  VOZU* host = window.host;
  VOZU_PAGE* page = window.page;
  bool worker = window.state & JS_PAGE_WORKER;
  auto found = Names().rows.find(ID);
  if (found != Names().rows.end()) {
    switch (found->second->field) {
      case W_AVAIL_HEIGHT: ReturnArea(the, page, 1, 0); return;
      case W_AVAIL_WIDTH: ReturnArea(the, page, 1, 1); return;
      // A window without a page has state 0 and so reads as closed.
      case W_CLOSED: JsReturnBoolean(the, !(window.state & JS_PAGE_SHOWN)); return;
      case W_COLOR_DEPTH:
      case W_PIXEL_DEPTH: JsReturnInteger(the, System.screenDepth); return;
      case W_SELF: ReturnSelf(the); return;
      case W_WINDOW:
        // In a worker window gives nothing while self still answers, which lets a script tell the
        // two surroundings apart.
        if (!worker) ReturnSelf(the);
        return;
      case W_DOCUMENT:
        if (host) JsReturnObject(the, host->document);
        return;
      case W_PIXEL_RATIO: JsReturnInteger(the, 1); return;
      case W_DO_NOT_TRACK: JsReturnBoolean(the, JsScriptSettings().doNotTrack); return;
      case W_FRAME_ELEMENT: {
        // Across origins the holder's element is not given.
        VOZU* parent = worker ? nullptr : JsParentHost(page);
        // Having the same machine is the test for the same origin. Only then can the parent's host
        // make an object of the frame element that this script may hold.
        if (parent && parent->machine == the)
          JsReturnObject(the, parent->GrantReflection(page->LayFrameElement()));
        else if (parent)
          JsReturnNull(the);
        return;
      }
      case W_FRAMES:
        if (window.node) JsReturnObject(the, JsMakeCollection(the, JS_COLLECT_FRAMES, window.node));
        return;
      case W_LENGTH: {
        sxSlot* frames = window.node ? JsMakeCollection(the, JS_COLLECT_FRAMES, window.node) : nullptr;
        int32_t count = 0;
        // The search runs for the count it leaves behind; its return value is not used. Counting
        // the same collection that frames returns keeps the two in agreement.
        if (frames) JsSearchCollection(the, host, frames, window.node, nullptr, -1, count);
        JsReturnInteger(the, count);
        return;
      }
      case W_HEIGHT: JsReturnInteger(the, System.screenHeight); return;
      case W_WIDTH: JsReturnInteger(the, System.screenWidth); return;
      case W_NAVIGATOR:
        if (host) JsReturnObject(the, host->navigator);
        return;
      case W_INDEXED_DB: {
        const sxClassRecord* record = RecordOf(JS_CLASS_IDB_FACTORY);
        // Read as the global's own value under the class's name, so indexedDB gives whatever
        // stands there now. If there is none the result stays unset.
        sxSlot* constructor = record ? JsOwnValue(the, the->global, record->nameID) : nullptr;
        if (constructor) *JsResult(the) = *constructor;
        return;
      }
      case W_INNER_HEIGHT:
      // The page has no separate outer size: both heights come from the viewport, and so do both
      // widths below.
      case W_OUTER_HEIGHT: ReturnViewport(the, page, 3); return;
      case W_INNER_WIDTH:
      case W_OUTER_WIDTH: ReturnViewport(the, page, 2); return;
      case W_LOCAL_STORAGE:
      case W_SESSION_STORAGE: {
        unsigned kind = found->second->field == W_LOCAL_STORAGE ? VOZU_LOCAL_STORAGE : VOZU_SESSION_STORAGE;
        if (window.node) JsReturnObject(the, JsMakeStorage(the, kind));
        return;
      }
      case W_LOCATION:
        if (host) JsReturnObject(the, host->location);
        return;
      case W_NAME: ReturnName(the, page); return;
      case W_OPENER:
        if (host && host->rootStranger)
          JsReturnObject(the, host->rootStranger);
        else
          JsReturnNull(the);
        return;
      case W_ORIENTATION: JsReturnConstant(the, u"landscape-primary"); return;
      case W_SCROLL_X: ReturnViewport(the, page, 0); return;
      case W_SCROLL_Y: ReturnViewport(the, page, 1); return;
      case W_PARENT: {
        if (worker) return;
        // A top page has no parent host and is its own parent, so a script that climbs by parent
        // ends where parent equals the window.
        if (VOZU* parent = JsParentHost(page))
          JsReturnObject(the, JsWindowFor(the, parent));
        else
          ReturnSelf(the);
        return;
      }
      case W_TOP: ReturnTop(the, window); return;
      case W_PERFORMANCE:
        JsReturnObject(the, fxMakeCustomObject(the, VOZU_CLASS_PERFORMANCE, 0, window.node, nullptr, nullptr));
        return;
      case W_SCREEN_X:
      case W_SCREEN_Y: {
        // Stays at zero without a page or an area. Area 0 is the page's layer, so its left and top
        // edges are the window's position.
        long edges[4] = {0, 0, 0, 0};
        if (page && JsWindowHooks().area) JsWindowHooks().area(page, 0, edges);
        JsReturnInteger(the, int32_t(found->second->field == W_SCREEN_X ? edges[0] : edges[1]));
        return;
      }
      case W_STATUS: JsReturnEmptyText(the); return;
      case W_TIME_ORIGIN: JsReturnInteger(the, 0); return;
      case W_CSS: {
        const sxClassRecord* record = RecordOf(JS_CLASS_MEDIA_QUERY_LIST);
        sxSlot* constructor = record ? JsOwnValue(the, the->global, record->nameID) : nullptr;
        if (constructor) *JsResult(the) = *constructor;
        return;
      }
      case W_DOM_EXCEPTION: {
        // DOMException gives the Error constructor that the global holds at this moment.
        sxSlot* constructor = JsOwnValue(the, the->global, VozuNameID(u"Error"));
        if (constructor) *JsResult(the) = *constructor;
        return;
      }
      case W_NODE_NAME:
      // These names have a row so that the lookup ends here with no result. Without it the search
      // would go on to an element whose id is nodeName or nodeType.
      case W_NONE: return;
    }
  }
  const sxUnit* name = fxName(the, ID);
  if (!name) return;
  int32_t length = fxstrlen(name);
  // Comes before the test of the name's form, so HTMLDocument and the other listed names get the
  // class from their entry.
  if (const ALIAS* alias = FindAlias(name, length)) {
    BuildAlias(the, alias->code, ID);
    return;
  }
  if (unsigned hook = JsHookOfName(name, length)) {
    JsGetHandlerProperty(the, window.host, window.node, hook);
    return;
  }
  // Covers element interfaces that have no entry: HTMLDivElement, for one, is answered with an
  // alias of the element class.
  if (IsElementAlias(name, length)) {
    BuildAlias(the, VOZU_CLASS_ELEMENT, ID);
    return;
  }
  ReturnElementById(the, window, name, length);
}

// The getter climbs the frames anew on each read, so top is found from the page's parents at that
// time and not fixed here.
void JsBuildWindowAccessors(sxMachine* the) {
  // An own property that no declaration can replace: "var top" keeps the
  // window, as for window and document; writes go to the set hook.
  fxNewHostAccessorGlobal(the, GetTop, nullptr, VozuNameID(u"top"), SX_DONT_DELETE_FLAG);
}

// The result slot holds the assigned value on entry. Leaving it alone lets the assignment be
// stored as an ordinary property; setting its kind to SX_NONE_KIND drops it. Every path below ends
// in one of these two ways.
void JsGlobalSetProperty(sxMachine* the) {
  sxSlot* target = JsTarget(the);
  uint16_t ID = target->ID;
  // Index targets and targets without a name are passed through, so their values are stored
  // unchanged.
  if (!ID || target->value.integer >= 0) return;
  sxSlot* value = JsResult(the);
  WINDOW window = WindowOf(the);
  auto found = Names().rows.find(ID);
  if (found != Names().rows.end()) {
    switch (found->second->write) {
      case ORDINARY: return;
      case IGNORED: {
        // A name the page's script declared (var, let, function) is its own
        // variable; the window, its document and its top are not replaced.
        FIELD field = found->second->field;
        // After var length = 3, the assignment length = 4 finds an own value and is kept. Without
        // such a declaration the break leads to the end of the switch, where the value is dropped.
        if (field != W_WINDOW && field != W_DOCUMENT && field != W_TOP && JsOwnValue(the, JsThis(the), ID)) return;
        break;
      }
      case NAVIGATE: {
        const sxUnit* units;
        int32_t length;
        // A value that is not a text, or is too long, starts no navigation. It is dropped all the
        // same, so location remains the host's object.
        if (window.page && JsTextOf(value, units, length) && length <= JS_TEXT_LIMIT) {
          TEXT<char16_t> address(units, length);
          VOZU* running = VOZU::Of(the);
          // The running script's host makes the request, while window.page is the page that moves;
          // they differ when a script assigns another window's location.
          JsFetchDocument(running ? running : window.host, window.page, address, nullptr, nullptr, 0);
        }
        break;
      }
      case RENAME: {
        const sxUnit* units = u"";
        int32_t length = 0;
        if (!JsTextOf(value, units, length) || length > JS_TEXT_LIMIT) {
          // Reset, because JsTextOf may have filled in units and length before the text proved too
          // long. Such a value, like one that is not a text, clears the caption.
          units = u"";
          length = 0;
        }
        // A framed page has no caption of its own, and its name is read from the frame element, so
        // the hook is passed over there.
        if (window.page && !window.page->LayFrameElement() && JsWindowHooks().setCaption)
          JsWindowHooks().setCaption(window.page, units, length);
        return;
      }
      case STATUS: {
        // Converted on a copy: the stored value stays what was assigned.
        sxSlot copy = *value;
        fxToString(the, &copy);
        const sxUnit* units;
        int32_t length;
        const unsigned shown = JS_PAGE_FOCUSED | JS_PAGE_VIEWED;
        // The status is posted for a page that is shown in a view and has the focus, so a page in
        // the background does not overwrite the text of the active one.
        if (JsTextOf(&copy, units, length) && length <= JS_TEXT_LIMIT && (window.state & shown) == shown &&
            JsWindowHooks().post)
          JsWindowHooks().post(window.page, JS_VIEW_STATUS, 0, units, length);
        return;
      }
    }
    // Reached by the ignored names and by location, the cases that break instead of returning.
    value->kind = SX_NONE_KIND;
    return;
  }
  const sxUnit* name = fxName(the, ID);
  if (!name) return;
  int32_t length = fxstrlen(name);
  if (const ALIAS* alias = FindAlias(name, length)) {
    // Guards the built-in constructors: an assignment to Headers is dropped, while one to
    // ReadableStream is stored and can supply the script's own version.
    if (!alias->ordinary) value->kind = SX_NONE_KIND;
    return;
  }
  // JsSetHandlerProperty drops the value itself once it has dealt with it. Names that are no hook
  // fall through and become ordinary globals.
  if (unsigned hook = JsHookOfName(name, length)) JsSetHandlerProperty(the, window.host, window.node, hook, name);
}

// Answers the instance test from the name of the class asked about. Window holds for a page but
// not for a worker; a name ending in the 17 units of WorkerGlobalScope, such as
// DedicatedWorkerGlobalScope, holds for a worker but not for a page. Other names, and a target
// without a name, answer false.
void JsGlobalResolveSpecies(sxMachine* the) {
  WINDOW window = WindowOf(the);
  bool worker = window.state & JS_PAGE_WORKER;
  uint16_t ID = JsTarget(the)->ID;
  const sxUnit* name = ID ? fxName(the, ID) : nullptr;
  bool answer = false;
  if (name) {
    int32_t length = fxstrlen(name);
    static const char16_t scope[] = u"WorkerGlobalScope";
    if (fxstrcmp(name, u"Window") == 0)
      answer = !worker;
    else if (length >= 17 && std::memcmp(name + length - 17, scope, 17 * sizeof(char16_t)) == 0)
      answer = worker;
  }
  JsReturnBoolean(the, answer);
}

unsigned JsHookOfName(const sxUnit* name, int32_t length) {
  // The shortest name is on plus one letter. The upper limit of 64 leaves room for the terminator
  // in the buffer of 65, which is needed because FindHook is given no length.
  if (length < 3 || length > 64 || name[0] != u'o' || name[1] != u'n') return 0;
  char16_t text[65];
  std::memcpy(text, name, size_t(length) * sizeof(char16_t));
  text[length] = 0;
  return HTML_RGST::FindHook(text);
}

void JsGetHandlerProperty(sxMachine* the, VOZU* host, HTML_NODE* node, unsigned hook) {
  if (!host || !node) return;
  // A handler that is found is returned. Otherwise the node's hook bit decides between null and no
  // result. The mask keeps the shift below 64, so hook 70 uses bit 6.
  sxSlot* handler = host->FindNominalHandler(node, hook);
  if (handler)
    JsReturnObject(the, handler);
  else if (node->hooked & (uint64_t(1) << (hook & 63)))
    JsReturnNull(the);
}

void JsSetHandlerProperty(sxMachine* the, VOZU* host, HTML_NODE* node, unsigned hook, const sxUnit* name) {
  sxSlot* value = JsResult(the);
  if (!host || !node) return;
  const sxUnit* units;
  int32_t length;
  // An object replaces the inline handler, a non-empty text is registered as source, and anything
  // else, such as null or an empty text, removes the handler. A text over the limit also counts as
  // a removal.
  if (sxSlot* object = JsObjectOf(value))
    host->AddEventHandler(node, hook, name, VOZU_LISTENER_INLINE | VOZU_LISTENER_BUBBLE, object, the->global);
  else if (JsTextOf(value, units, length) && length > 0 && length <= JS_TEXT_LIMIT)
    host->RegisterHook(node, hook, TEXT<char16_t>(units, length));
  else
    host->DropEventHandler(node, hook, nullptr, VOZU_LISTENER_INLINE, nullptr);
  // The value must not be stored as a plain property, or later reads would find it there instead
  // of asking JsGetHandlerProperty for the current handler.
  value->kind = SX_NONE_KIND;
}
