// Element methods that act through the page: focus, form controls,
// clicks, scrolling, geometry, media and canvas export, and an anchor's
// address as its string.
#include "bindings/ElementInteraction.h"

#include <algorithm>
#include <cstring>

#include "bindings/AttributeAccess.h"
#include "bindings/BindingConventions.h"
#include "bindings/CanvasContext.h"
#include "bindings/DocumentClass.h"
#include "bindings/NodeClass.h"
#include "bindings/ScriptNavigation.h"
#include "bindings/WindowClass.h"
#include "core/Signature.h"
#include "docs/DocumentRecord.h"
#include "docs/PictureHandler.h"
#include "imaging/Png.h"
#include "core/Unicode.h"
#include "html/HtmlElement.h"
#include "html/HtmlRegistry.h"
#include "html/HtmlTree.h"
#include "widgets/TextField.h"
#include "widgets/Widget.h"

namespace {

// Null until RegisterElementHooks is called. JsElementHooks then gives NoHooks, whose members are
// all null, which is why callers test a hook before they call it.
const JS_ELEMENT_HOOKS* Hooks = nullptr;
const JS_ELEMENT_HOOKS NoHooks = {};

// What a method acts on, filled in a chain: no host without an element, no page without a host. A
// page that is set therefore proves the other two are set as well, and several methods test only
// the page.
struct TARGET {
  HTML_ELMT* element;
  VOZU* host;
  VOZU_PAGE* page;
};

TARGET TargetOf(sxMachine* the) {
  TARGET target = {};
  HTML_NODE* node = JsThisNode(the);
  target.element = node && node->IsElement() ? node->AsElement() : nullptr;
  target.host = target.element ? JsHostOf(the, target.element) : nullptr;
  target.page = target.host ? target.host->page : nullptr;
  return target;
}

// True only when the page yields a plot whose box has some width and height. Edges run left, top,
// right, bottom, so a box of 10, 10, 10, 40 is zero wide and counts as not laid out.
bool Laid(const TARGET& target, VOZU_PLOT& plot) {
  return target.page && target.page->LayPlot(target.element, plot) && plot.box[0] < plot.box[2] &&
         plot.box[1] < plot.box[3];
}

sxSlot* RectObject(sxMachine* the, const int* box);
PCTR* CanvasPicture(const TARGET& target);
bool ExportCanvas(const TARGET& target, TEXT<unsigned char>& png);
bool IsMedia(const TARGET& target);

}  // namespace

// ---- canvas ---------------------------------------------------------------------------------

namespace {

// The picture of a canvas element whose document has the canvas format.
PCTR* CanvasPicture(const TARGET& target) {
  if (!target.element || target.element->tag != HTML_TAG_CANVAS || !target.element->document) return nullptr;
  if (target.element->document->format != FormatCanvas) return nullptr;
  return JsElementPicture(target.element);
}

// Compares without regard to ASCII case by lowering only the script's units, so the word itself
// must be given in lower case. "2D" matches "2d"; "2" fails on the length test inside the loop and
// "2dx" on the final one.
bool IsContextType(const sxUnit* units, int32_t length, const char* word) {
  int32_t i = 0;
  for (; word[i]; i++) {
    if (i >= length) return false;
    char16_t c = units[i];
    if (c >= 'A' && c <= 'Z') c = char16_t(c | 0x20);
    if (c != char16_t(word[i])) return false;
  }
  return i == length;
}

}  // namespace

// Gives the canvas its drawing context. The null result is set first, so each early return below
// leaves null as the answer.
void JsElementGrantPainter(sxMachine* the) {
  JsReturnNull(the);
  TARGET target = TargetOf(the);
  const sxUnit* units;
  int32_t length;
  // Only a text argument that names another type is refused. A missing or non-text argument
  // passes, and both accepted types lead to the same kind of context object.
  if (JsTextOf(JsArg(the, 0), units, length) && !IsContextType(units, length, "2d") &&
      !IsContextType(units, length, "bitmaprenderer"))
    return;
  PCTR* picture = CanvasPicture(target);
  sxSlot* self = JsThis(the);
  sxSlot* cell = JsHostCell(self);
  if (!picture || !cell) return;
  // A context made earlier is handed out again before a painter is asked for, so script gets the
  // identical object on each call.
  if (sxSlot* context = JsObjectOf(cell->value.custom.chain)) {
    JsReturnObject(the, context);
    return;
  }
  void* painter = picture->GrantPainter();
  if (!painter) return;
  sxSlot* context = fxMakeCustomObject(the, JS_CLASS_CANVAS_CONTEXT, 0, target.element, painter, nullptr);
  // Kept in the data word the collector follows: later calls give it again.
  cell->value.custom.chain = context;
  JsReturnObject(the, context);
}

// The canvas as PNG bytes, rendered afresh from its drawing; false for a
// canvas no script drew on.
namespace {
bool ExportCanvas(const TARGET& target, TEXT<unsigned char>& png) {
  PCTR* picture = CanvasPicture(target);
  // The painter is the sign that a context was granted. Build must succeed before LayImage is
  // read, as it renders the picture that is then encoded.
  if (!picture || !picture->painter || !picture->Build(0)) return false;
  return WritePngBytes(*picture->LayImage(), png, 0) != 0;
}
}  // namespace

void JsElementEncodeImage(sxMachine* the) {
  // The empty string is the answer for every failure below: no canvas, nothing drawn, or an
  // encoding that yields no characters.
  JsReturnEmptyText(the);
  TEXT<unsigned char> png;
  if (!ExportCanvas(TargetOf(the), png)) return;
  TEXT<char> encoded;
  long n = EncodeBase64(png.data, png.count, encoded);
  if (n <= 0) return;
  TEXT<char16_t> text(u"data:image/png;base64,");
  for (long i = 0; i < n; i++) text.Append(int((unsigned char)encoded.data[i]));
  // The prefix is 22 units long, so 400 encoded characters must make 422. A shorter count means an
  // append fell short, and the empty string stays instead of a cut address.
  if (text.count == 22 + n) JsReturnText(the, text.data, int32_t(text.count));
}

// Hands the PNG to the callback as a Blob. The callback runs before this method returns, with the
// canvas as its receiver. If the canvas cannot be exported it is not called at all.
void JsElementMakeBlob(sxMachine* the) {
  TARGET target = TargetOf(the);
  TEXT<unsigned char> png;
  if (!ExportCanvas(target, png)) return;
  // The bytes are PNG whatever type was asked for: the Blob says so.
  sxSlot* options = fxMakeObject(the);
  if (!options) return;
  // The options object is reachable only from this function, so it is held while the property and
  // the Blob are allocated; otherwise a collection in between could free it.
  fxHoldLocally(the, options);
  fxNextStringXProperty(the, fxLastProperty(the, options), u"image/png", JS_ID("type"), 0);
  sxSlot held = {};
  fxReference(the, &held, options);
  sxSlot* blob = target.host->MakeBlob(nullptr, &held, png.data, png.count);
  fxStopHolding(the, options);
  sxSlot* callback = JsObjectOf(JsArg(the, 0));
  // The argument is checked only after the Blob is made; without a callable one the Blob is simply
  // dropped.
  if (!blob || !callback || !JsIsCallable(callback)) return;
  sxSlot argument = {};
  fxReference(the, &argument, blob);
  fxCallFunction(the, callback, JsThis(the), 1, &argument, nullptr);
}

// The stream object is made with null pointers, so nothing in it leads back to the canvas.
void JsElementCaptureStream(sxMachine* the) {
  JsReturnObject(the, fxMakeCustomObject(the, JS_CLASS_MEDIA_STREAM, 1, nullptr, nullptr, nullptr));
}

// Makes no new object: the canvas itself is returned, and only once JsElementGrantPainter has
// stored a context in its chain. A canvas without a context gives null.
void JsElementToOffscreen(sxMachine* the) {
  TARGET target = TargetOf(the);
  sxSlot* cell = JsHostCell(JsThis(the));
  if (CanvasPicture(target) && cell && JsObjectOf(cell->value.custom.chain))
    JsReturnObject(the, JsThis(the));
  else
    JsReturnNull(the);
}

// ---- geometry and scrolling ---------------------------------------------------------------

namespace {
// Builds a plain object from the four edges left, top, right, bottom. For 10, 20, 110, 70 the
// width is 100 and the height 50, while right and bottom stay 110 and 70.
sxSlot* RectObject(sxMachine* the, const int* box) {
  sxSlot* rect = fxMakeObject(the);
  fxHoldLocally(the, rect);
  sxSlot* last = fxLastProperty(the, rect);
  const struct {
    const char16_t* name;
    int value;
  } fields[] = {
      {u"x", box[0]},      {u"y", box[1]},      {u"width", box[2] - box[0]}, {u"height", box[3] - box[1]},
      {u"left", box[0]},   {u"top", box[1]},    {u"right", box[2]},          {u"bottom", box[3]},
  };
  // Each call returns the property it added, which becomes the place to append the next one, so
  // the fields keep the order of the table. Making them allocates, hence the hold on the object.
  for (const auto& field : fields) last = fxNextIntegerProperty(the, last, field.value, fxID(the, field.name), 0);
  fxStopHolding(the, rect);
  return rect;
}
}  // namespace

void JsElementClientRect(sxMachine* the) {
  TARGET target = TargetOf(the);
  TEXT<int> edges;
  int count = target.element && target.page ? target.page->LayBoxes(target.element, edges) : 0;
  // An element without boxes gives null, not a rectangle of zeros. The second test makes sure that
  // four edges are present for every box counted before they are read.
  if (count <= 0 || edges.count < 4 * long(count)) {
    JsReturnNull(the);
    return;
  }
  // The union of the boxes, the first taken as it is.
  int box[4] = {edges.data[0], edges.data[1], edges.data[2], edges.data[3]};
  // An inline element broken over two lines can have the boxes 10, 10, 50, 20 and 5, 20, 30, 30;
  // their union is 5, 10, 50, 30.
  for (int i = 1; i < count; i++) {
    const int* e = edges.data + 4 * i;
    box[0] = std::min(box[0], e[0]), box[1] = std::min(box[1], e[1]);
    box[2] = std::max(box[2], e[2]), box[3] = std::max(box[3], e[3]);
  }
  JsReturnObject(the, RectObject(the, box));
}

// Like JsElementClientRect, but with one rectangle for each box in the order the page gives them,
// and null instead of an empty array when there are none.
void JsElementClientRects(sxMachine* the) {
  TARGET target = TargetOf(the);
  TEXT<int> edges;
  int count = target.element && target.page ? target.page->LayBoxes(target.element, edges) : 0;
  if (count <= 0 || edges.count < 4 * long(count)) {
    JsReturnNull(the);
    return;
  }
  sxSlot* array = fxMakeArrayObject(the);
  // Every turn of the loop allocates a rectangle, so the array is held until all of them are
  // appended.
  fxHoldLocally(the, array);
  for (int i = 0; i < count; i++) {
    sxSlot item = {};
    fxReference(the, &item, RectObject(the, edges.data + 4 * i));
    // The host needs no test here: a positive count can only come from a page, and the page was
    // reached through the host.
    target.host->AppendArrayItem(array, &item);
  }
  fxStopHolding(the, array);
  JsReturnObject(the, array);
}

// Both coordinates must be given as integers and the element must have a visible box; otherwise
// nothing moves. A registered scroll hook takes the place of the page's own ScrollNode, so the two
// never both run.
void JsElementScrollTo(sxMachine* the) {
  TARGET target = TargetOf(the);
  VOZU_PLOT plot;
  if (!target.element || fxArgCount(the) < 2 || !Laid(target, plot)) return;
  int32_t x = JsIntegerOf(JsArg(the, 0)), y = JsIntegerOf(JsArg(the, 1));
  if (x == JS_NO_INTEGER || y == JS_NO_INTEGER) return;
  if (JsElementHooks().scroll)
    JsElementHooks().scroll(target.page, target.element, x, y, JS_SCROLL_TO);
  else
    target.page->ScrollNode(target.element, x, y);
}

void JsElementSetViewable(sxMachine* the) {
  TARGET target = TargetOf(the);
  if (!target.element || !JsElementHooks().reveal) return;
  // Only an argument that reads as true asks for the plain scroll. Any other outcome of
  // JsBooleanOf adds JS_SCROLL_IF_HIDDEN.
  JsElementHooks().reveal(target.page, target.element,
                          JsBooleanOf(JsArg(the, 0)) == 1 ? unsigned(JS_SCROLL_TO) : unsigned(JS_SCROLL_TO) | JS_SCROLL_IF_HIDDEN);
}

void JsElementFullscreen(sxMachine* the) {
  JsReturnRefusal(the);
}

// ---- focus and form controls ------------------------------------------------------------------

void JsElementFocus(sxMachine* the) {
  TARGET target = TargetOf(the);
  if (target.element && JsWindowHooks().focalize) JsWindowHooks().focalize(target.page, target.element);
}

// The focus is dropped when it lies anywhere within this element, so blurring a container also
// takes it from a control inside. Focus elsewhere on the page is left alone.
void JsElementBlur(sxMachine* the) {
  TARGET target = TargetOf(the);
  HTML_ELMT* focus = target.page ? target.page->LayFocus() : nullptr;
  if (target.element && focus && target.element->Contains(focus)) target.page->ClearFocus();
}

void JsElementSelect(sxMachine* the) {
  TARGET target = TargetOf(the);
  if (!target.element || !target.element->widget) return;
  // A text field selects all its text itself; other widgets through the page.
  if (target.element->widget->kind == WdgtText)
    static_cast<TEXT_WDGT*>(target.element->widget)->SetSelection(0, -1, 0);
  else if (JsElementHooks().selectAll)
    JsElementHooks().selectAll(target.page, target.element);
}

// Places an option in a select through JsPlaceNode. A node that contains the select is refused,
// because placing it there would make the tree a loop.
void JsElementAddOption(sxMachine* the) {
  TARGET target = TargetOf(the);
  HTML_NODE* option = JsNodeOf(JsArg(the, 0));
  if (!target.element || target.element->tag != HTML_TAG_SELECT || !JsTreeOf(target.element) || !option ||
      !option->IsElement() || option->Contains(target.element))
    return;
  HTML_NODE* before = JsNodeOf(JsArg(the, 1));
  // The second argument counts only if it is an element directly under this select and not the
  // option being placed. Otherwise it is dropped and the option is placed without a reference
  // node.
  if (before && (!before->IsElement() || before->stem != target.element || before == option)) before = nullptr;
  if (!JsPlaceNode(the, option, target.element, before)) return;
  // Told only for a select that is in the document, and only after the placement, so that the
  // option's peer is the one at its new position.
  if (target.element->flags & HTML_NODE_IN_DOCUMENT)
    JsAnnounceChild(the, target.element, option, option->peer, VOZU_CHILD_ADDED);
}

// An element with a visible box is clicked through the page, by a press at the box's top left
// corner. This path ends here even without a press hook, so a widget's state is never flipped on
// top of a press.
void JsElementClick(sxMachine* the) {
  TARGET target = TargetOf(the);
  if (!target.element) return;
  VOZU_PLOT plot;
  if (Laid(target, plot)) {
    if (JsElementHooks().press) JsElementHooks().press(target.page, plot.box[0], plot.box[1]);
    return;
  }
  // Without a box there is no point to press, so the widget's signaled state is toggled directly:
  // a set one is cleared and a cleared one is set.
  if (WDGT* widget = target.element->widget) widget->SetSignaled(!(widget->state & WsSignaled), JS_WIDGET_REDRAW);
}

void JsElementSubmitForm(sxMachine* the) {
  TARGET target = TargetOf(the);
  if (!target.element || target.element->tag != HTML_TAG_FORM || !JsElementHooks().submit) return;
  // The flag is raised only when the call comes while an event is being handled and the activated
  // hook accepts that event's target element. A call outside any event submits with 0.
  unsigned flags = 0;
  EVNT_TRCK* event = target.host->currentEvent;
  HTML_NODE* node = event ? event->target : nullptr;
  if (node && node->IsElement() && JsElementHooks().activated && JsElementHooks().activated(node->AsElement()))
    flags = JS_SUBMIT_ACTIVATED;
  JsElementHooks().submit(target.page, target.element, flags);
}

void JsElementResetForm(sxMachine* the) {
  TARGET target = TargetOf(the);
  if (target.element && target.element->tag == HTML_TAG_FORM && JsElementHooks().reset)
    JsElementHooks().reset(target.page, target.element);
}

// ---- media ----------------------------------------------------------------------------------

namespace {
bool IsMedia(const TARGET& target) {
  return target.element && (target.element->tag == HTML_TAG_AUDIO || target.element->tag == HTML_TAG_VIDEO);
}
}  // namespace

void JsElementPlay(sxMachine* the) {
  TARGET target = TargetOf(the);
  if (IsMedia(target) && JsElementHooks().media) JsElementHooks().media(target.page, target.element, JS_MEDIA_PLAY);
}

void JsElementPause(sxMachine* the) {
  TARGET target = TargetOf(the);
  if (IsMedia(target) && JsElementHooks().media) JsElementHooks().media(target.page, target.element, JS_MEDIA_PAUSE);
}

// Registers the src attribute again, so that the element takes its media up anew.
void JsElementRescan(sxMachine* the) {
  TARGET target = TargetOf(the);
  if (!IsMedia(target)) return;
  TEXT<char16_t> spelled;
  int32_t index;
  const char16_t* src = JsFindAttributeValue(target.element, u"src", 3, spelled, index);
  if (!src) return;
  // The value is written back to the attribute it was read from, so it is copied first instead of
  // passing a pointer into storage that the write may replace.
  TEXT<char16_t> value(src);
  JsSetAttributeValue(the, target.element, u"src", 3, value.data, int32_t(value.count), 1);
}

// An anchor with an href gives its address resolved against the page. If it has no href, no page,
// or the address does not resolve, it falls through to the object string like any other element.
void JsElementToString(sxMachine* the) {
  TARGET target = TargetOf(the);
  TEXT<char16_t> spelled;
  int32_t index;
  const char16_t* href = target.element && target.element->tag == HTML_TAG_A
                             ? JsFindAttributeValue(target.element, u"href", 4, spelled, index)
                             : nullptr;
  if (href && target.page) {
    TEXT<char16_t> resolved;
    if (JsResolveAgainstPage(target.page, href, resolved)) {
      JsReturnText(the, resolved.data, int32_t(resolved.count));
      return;
    }
  }
  // Every other element: the object string with its tag.
  sxSlot* self = JsThis(the);
  sxSlot tag = {};
  if (self) {
    // The tag is looked up as an ordinary property, so the element's own property hooks can supply
    // it.
    sxSlot* value = fxGetProperty(the, self, SX_ID_SYMBOL_TO_STRING_TAG, -1, SX_ANY);
    if (value) tag = *value;
  }
  TEXT<char16_t> text(u"[object ");
  const sxUnit* units;
  int32_t length;
  // A tag "X" gives "[object X]". A tag that is missing or not text is left out, which gives
  // "[object ]".
  if (JsTextOf(&tag, units, length)) text.Append(units, length);
  text.Append(int(u']'));
  JsReturnText(the, text.data, int32_t(text.count));
}

// Only the pointer is kept, so the table must live as long as it is registered. Registering null
// brings back the empty hooks.
void RegisterElementHooks(const JS_ELEMENT_HOOKS* hooks) { Hooks = hooks; }
const JS_ELEMENT_HOOKS& JsElementHooks() { return Hooks ? *Hooks : NoHooks; }
