// How a page follows addresses: links and image-map areas under the pointer,
// the frame a target names anywhere in the frame tree, fragments of its own
// document scrolled to instead of fetched, reloading and visited links.
#include "composer/Composer.h"
#include "composer/Painting.h"
#include "core/Unicode.h"
#include "docs/ContentHandlers.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "docs/PageComposer.h"
#include "style/ElementConfigure.h"
#include "html/HtmlElement.h"
#include "html/HtmlParser.h"
#include "imaging/Pixmap.h"
#include "widgets/Globals.h"
#include "widgets/Widget.h"

namespace {

constexpr unsigned ScrollTop = 0x4000, ScrollIntoView = 0x6400;
constexpr unsigned RestyleVisited = 8;
constexpr uint16_t WidgetCheckBox = 3, WidgetRadio = 4;

// A null or empty atom gives an empty string, so callers can use c_str() without a test.
std::string Utf8Of(const ATOM* atom) {
  TEXT<char> out;
  if (atom && atom->item.count) UNCD::EncodeUtf8(atom->item.data, int(atom->item.count), out);
  return out.count ? std::string(out.data, size_t(out.count)) : std::string();
}

const char16_t* TextOf(const ATOM* atom) { return atom && atom->item.data ? atom->item.data : nullptr; }

// Compares unit by unit with case counted. Null is read as an empty string, so a frame without a
// name does not match a target that has one.
bool SameUnits(const char16_t* a, const char16_t* b) {
  if (!a) a = u"";
  if (!b) b = u"";
  for (; *a && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

// Null until the document has a handler. The cast is not checked: it takes the handler to be a
// page.
PAGE* PageOf(const DCMT* document) {
  return document && document->handler ? static_cast<PAGE*>(*document->handler) : nullptr;
}

}  // namespace

PAGE* PAGE::LayTopPage() {
  PAGE* p = this;
  // Climbs from host to host while the depth is above 0. The self test and the limit of 64 steps
  // end the climb if the hosts form a loop.
  for (int guard = 0; p->depth > 0 && p->LayHost() && p->LayHost() != p && guard < 64; ++guard) p = p->LayHost();
  return p;
}

namespace {

// A plug-in no card serves: the page of the embedding element follows the
// element's link, on the page's own thread (the handler is chosen on the
// network's).
void FollowForPlugin(PAGE* page, HTML_ELMT* link, unsigned, unsigned, const char16_t*, unsigned, unsigned) {
  const char* address = page && link && link->address.IsValid() ? link->address.LayData() : nullptr;
  TEXT<char16_t> wide;
  if (!address || !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(address), int(strlen(address)), wide))
    return;
  // The address is parked in the exchange and just its ticket number travels in the message, so no
  // pointer to this function's local text crosses threads.
  unsigned ticket = page->PutExchange(wide.data, long(wide.count), PAGE::FollowForPlugin);
  // If the message cannot be posted nobody will collect the ticket, so the text is taken out again
  // here.
  if (ticket && !page->PostMessage(PAGE::MsgFollow, 0, long(ticket), 0)) {
    TEXT<char16_t> dropped;
    Global.PopExchange(ticket, dropped);
  }
}

struct REGISTRAR {
  // Runs during static initialisation, so the hook is set by linking this code in, without a call
  // from elsewhere.
  REGISTRAR() { PageFollowAnchor = FollowForPlugin; }
} Registrar;

}  // namespace

// Hands the address to the navigation handler and returns its document, or scrolls within this
// document and returns null. Null therefore does not by itself mean failure.
DCMT* PAGE::FollowAnchor(const char* address, unsigned format, unsigned fetchFlags, const char16_t* targetName,
                         unsigned size, unsigned presentation) {
  NVGT* navigator = document->navigator;
  if (!navigator || !address) return nullptr;
  WURI u;
  // Relative addresses are resolved against the document's base when it has one, else against its
  // own address.
  const char* base = document->base.IsValid() ? document->base.LayData() : document->address.entry.LayData();
  if (!u.Configure(address, base, (fetchFlags & FollowRequestBody) ? unsigned(WURI::RequestBody) : 0u) ||
      !u.entry.IsValid())
    return nullptr;
  const PAIR viewport = LayViewport();
  // Written before anything moves, so the trace holds the viewport the user is leaving. A jump to
  // a fragment writes a second trace after scrolling, with the new address and viewport.
  if ((fetchFlags & FollowByUser) && HandlerNavigation.writeTrace)
    HandlerNavigation.writeTrace(navigator, document, document->address.entry, viewport, 1);
  // A local file (its host is only "localhost" here) is read again.
  const bool local = (document->address.flags & WURI::File) != 0;
  // A leading "#" means this document, even a local one. Other addresses count as a fragment when
  // the document's address contains them and it is not a local file.
  bool fragment = address[0] == '#' || (!local && document->address.Contains(u));
  // A new layer, a replaced step or a named target needs a real navigation, so each of them
  // overrides the fragment test.
  if (fetchFlags & (FollowNewLayer | FollowReplaceStep)) fragment = false;
  if (targetName && targetName[0]) fragment = false;
  if (!fragment) {
    HTML_ELMT* frame = nullptr;
    // The search starts at the top page, so a link in one frame can name a sibling frame. If none
    // is found, frame stays null and the name is still passed on.
    if (targetName && targetName[0]) frame = LayTopPage()->FindTargetFrame(targetName);
    if (!(fetchFlags & FollowRequestBody) && depth == 0 && (fetchFlags & FollowByUser) && u.LaySchemeBits() && layer)
      layer->PostMessage(ViewPointerShape, 1, 0);
    if (HandlerNavigation.follow)
      return HandlerNavigation.follow(navigator, u, format, fetchFlags, document, this, frame, targetName, size,
                                      presentation);
    return HandlerNavigation.fetch ? HandlerNavigation.fetch(navigator, u, format, fetchFlags, document, this, frame,
                                                             targetName)
                                   : nullptr;
  }
  // A fragment of this document: scroll to the element it names.
  HTML_CMPS* cmps = Composer();
  TEXT<char16_t> name;
  // Each byte goes through unsigned char so that one above 127 is not sign-extended: 0xE9 becomes
  // unit 0x00E9, not 0xFFE9.
  for (long i = 0; i < u.fragment.count; ++i) name.Append(int((unsigned char)u.fragment.data[i]));
  HTML_ELMT* found = nullptr;
  if (name.count)
    if (ATOM* atom = Atomize(name)) {
      // An element found by FindElement wins over one found by FindNamedElement.
      found = tree.FindElement(atom);
      if (!found) found = tree.FindNamedElement(atom);
    }
  if (cmps) {
    // A fragment that names nothing, or is empty, scrolls to the top.
    if (found) cmps->SetViewport(found, ScrollIntoView);
    else cmps->SetViewport(0, 0, ScrollTop);
  }
  if (fetchFlags & FollowByUser) {
    if (focus) FocalizeElement(nullptr, 0);
    if (HandlerNavigation.writeTrace) HandlerNavigation.writeTrace(navigator, document, u.entry, LayViewport(), 0);
  }
  return nullptr;
}

// The top byte of the word is the unit and the lower 24 bits are a signed value. Percentages are
// in hundredths: 2500 of a size of 200 gives (500000 + 5000) / 10000 = 50. A percentage of a
// negative size gives -32768.
int PAGE::ResolveAreaCoordinate(int word, int size) {
  const unsigned unit = unsigned(word) >> 24;
  int value = int(unsigned(word) << 8) >> 8;  // the signed 24-bit value
  if (unit != HTML_UNIT_PERCENT) return value;
  if (size < 0) return -32768;
  // Hundredths of a percent, rounded to the nearest pixel.
  return int((int64_t(value) * size + (value < 0 ? -5000 : 5000)) / 10000);
}

// Tests a point given relative to the picture's content box. Values past the 64th are ignored.
bool PAGE::AreaContains(HTML_ELMT* area, PAIR point, int width, int height) {
  if (!area || !area->coordinates) return false;
  int values[64];
  int n = 0;
  // Even places are resolved against the width and odd ones against the height, so a circle's
  // radius, at place 2, follows the width.
  for (auto it = area->coordinates->Top(); it && n < 64; ++it, ++n)
    values[n] = ResolveAreaCoordinate(*it, (n & 1) ? height : width);
  unsigned shape = area->mode;
  enum { Rectangle, Circle, Polygon } kind;
  // A stated shape decides; otherwise the count does: 3 values make a circle, other counts below 5
  // a rectangle, and 5 or more a polygon.
  if (shape) kind = shape == ShapeCircle ? Circle : shape == ShapePolygon ? Polygon : Rectangle;
  else kind = n == 3 ? Circle : n < 5 ? Rectangle : Polygon;
  const int x = point.x, y = point.y;
  switch (kind) {
    case Rectangle:
      // Left and top edges belong to the area, right and bottom do not, so adjoining rectangles do
      // not share a pixel. Corners given in reverse contain nothing.
      return n >= 4 && values[0] <= x && x < values[2] && values[1] <= y && y < values[3];
    case Circle: {
      if (n != 3) return false;
      // Wide integers keep the squares from overflowing. An offset of 3 and 4 gives distance 5,
      // inside a radius of 6 but outside one of 5.
      long long dx = x - values[0], dy = y - values[1];
      return RoundedRoot(dx * dx + dy * dy) < values[2];
    }
    case Polygon: {
      // A polygon needs three pairs. An odd value at the end is dropped: 7 values give three
      // vertices.
      if (n < 6) return false;
      PLGN polygon;
      for (int i = 0; i + 1 < n; i += 2) polygon.AppendVertex(PAIR(values[i], values[i + 1]));
      // The outline is closed by repeating the first vertex unless the list already does so; this
      // has to precede Normalize and the test.
      if (polygon.last.x != polygon.first.x || polygon.last.y != polygon.first.y) polygon.AppendVertex(polygon.first);
      polygon.Normalize();
      return polygon.Contains(x, y) != 0;
    }
  }
  return false;
}

// Leaves its answer in linkElement, linkAddress and linkTarget, which TakeHyperlink and the
// context menu read afterwards. They are cleared first, so a miss does not leave an earlier link
// behind.
ATOM* PAGE::ResolveHyperlink(HTML_ELMT* element, PAIR point) {
  linkElement = nullptr;
  linkAddress = linkTarget = nullptr;
  if (!element) return nullptr;
  HTML_CMPS* cmps = Composer();
  PLOT* box = cmps ? cmps->ShownPlot(element) : nullptr;
  if ((element->attributeFlags & HTML_ATTR_USEMAP) && box) {
    // The point is a layer pixel: the picture's box is placed the same way.
    AREA at;
    if (!PagePlacedBox(*cmps, box, PLACE_CONTENT_BOX, at)) return nullptr;
    const int width = at.right - at.left, height = at.bottom - at.top;
    HTML_ELMT* map = nullptr;
    // A map in another document is named by the fragment of that document's address; one in this
    // document by the element's slot 0.
    if (PAGE* other = PageOf(element->map)) {
      TEXT<char16_t> name;
      const WURI& a = element->map->address;
      for (long i = 0; i < a.fragment.count; ++i) name.Append(int((unsigned char)a.fragment.data[i]));
      if (ATOM* atom = name.count ? other->Atomize(name) : nullptr) map = other->tree.FindNamedElement(atom);
    } else if (element->slots[0]) {
      map = tree.FindNamedElement(element->slots[0]);
    }
    if (map) {
      PAIR inside(point.x - at.left, point.y - at.top);
      // Just the map's direct children are tried, in order, and the first hit wins. An area
      // without href is passed over, so one below it can still match.
      for (HTML_NODE* n = map->branch; n; n = n->peer) {
        HTML_ELMT* area = n->AsElement();
        if (!area || area->tag != HTML_TAG_AREA) continue;
        ATOM* href = ElementAttribute(area, u"href");
        if (!href || !AreaContains(area, inside, width, height)) continue;
        linkElement = area;
        linkAddress = href;
        linkTarget = ElementAttribute(area, u"target");
        if (!linkTarget) linkTarget = baseTarget;
        return linkAddress;
      }
    }
    // A shown picture with a map answers from the map alone: a point outside its areas is no link,
    // even when an A element surrounds the picture.
    return nullptr;
  }
  for (HTML_ELMT* e = element; e; e = e->LayStemElement()) {
    // The nearest enclosing A with an href is taken; an A without one does not end the climb.
    if (e->tag != HTML_TAG_A) continue;
    ATOM* href = ElementAttribute(e, u"href");
    if (!href) continue;
    linkElement = e;
    linkAddress = href;
    linkTarget = ElementAttribute(e, u"target");
    if (!linkTarget) linkTarget = baseTarget;
    break;
  }
  return linkAddress;
}

// Relies on an earlier ResolveHyperlink having stored the pressed link. That address is kept, then
// the link is resolved afresh at the release, which must also be over a link.
int PAGE::TakeHyperlink(HTML_ELMT* element, PAIR point, unsigned modifiers) {
  if (!linkElement) return 0;
  ATOM* pressed = linkAddress;
  if (!ResolveHyperlink(element, point)) return 0;
  if (pressed != linkAddress) {
    // A script changed the link between the press and the release.
    ADDR before = document->ResolveAddress(pressed->item, nullptr);
    ADDR after = document->ResolveAddress(linkAddress->item, nullptr);
    linkElement->address = after;
    const char* a = before.IsValid() ? before.LayData() : "";
    const char* b = after.IsValid() ? after.LayData() : "";
    // The question is asked when the resolved addresses differ, not merely their spelling. An
    // answer of 0 drops the click; without a hook the new address is followed.
    if (strcmp(a, b) != 0 && AskRedirection && AskRedirection(this, b) == 0) return 0;
  }
  followedLink = linkElement;
  unsigned flags = FollowByUser;
  unsigned charset = 0;
  if (linkElement->tag == HTML_TAG_A) {
    // The download and charset attributes are read from A elements, not from image-map areas.
    if (ElementAttribute(linkElement, u"download")) flags |= FollowDownload;
    if (ATOM* c = ElementAttribute(linkElement, u"charset")) charset = UNCD::FindCharset(c->item.data);
  }
  if (modifiers & ModifierShift) flags |= FollowNewLayer;
  const std::string address = Utf8Of(linkAddress);
  FollowAnchor(address.c_str(), 0, flags, TextOf(linkTarget), charset, FollowCharsetSize);
  return 1;
}

// Searches depth first: a frame's own name is tested before the frames inside it. Frames without a
// document are not considered.
HTML_ELMT* PAGE::FindTargetFrame(const char16_t* name) {
  if (!name || !tree.root) return nullptr;
  for (HTML_NODE* n = tree.root; n; n = n->LayNextNode()) {
    HTML_ELMT* e = n->AsElement();
    if (!e || !(e->elementFlags & HTML_ELMT_FRAMED) || !e->document) continue;
    // naming is an index into the slots. 0 means no name, and an index past the last slot is not
    // looked up.
    const ATOM* naming = e->naming && e->naming < HTML_KEY_SLOTS ? e->slots.Lay(e->naming) : nullptr;
    if (SameUnits(TextOf(naming), name)) return e;
    if (PAGE* inner = PageOf(e->document))
      if (inner != this)
        if (HTML_ELMT* found = inner->FindTargetFrame(name)) return found;
  }
  return nullptr;
}

void PAGE::RedirectLabelClick(HTML_ELMT* label) {
  if (!label) return;
  HTML_ELMT* control = nullptr;
  // The "for" attribute is tried first. If it is missing or finds nothing, the first control among
  // the label's direct children is used; deeper ones are not searched.
  if (ATOM* id = ElementAttribute(label, u"for")) control = tree.FindElement(id);
  for (HTML_NODE* n = label->branch; !control && n; n = n->peer)
    if (HTML_ELMT* e = n->AsElement())
      if (e->elementFlags & HTML_ELMT_CONTROL) control = e;
  if (!control) return;
  FocalizeElement(control, FocusByScript);
  if (WDGT* w = control->widget)
    if (w->kind == WidgetCheckBox || w->kind == WidgetRadio) w->SetSignaled(!(w->state & WsSignaled), WfTell);
}

DCMT* PAGE::Reload(unsigned fetchFlags) {
  NVGT* navigator = document->navigator;
  if (!navigator) return nullptr;
  // The trace records the viewport before Cancel and the navigation can disturb it.
  if ((fetchFlags & FollowByUser) && HandlerNavigation.writeTrace)
    HandlerNavigation.writeTrace(navigator, document, document->address.entry, LayViewport(), 1);
  if (depth == 0 && layer) layer->PostMessage(ViewPointerShape, 1, 0);
  Cancel();
  WURI address = document->address;
  // A page inside a frame passes the frame's element and its host, so the new document goes back
  // into that frame. A top page passes no element.
  HTML_ELMT* frame = depth > 0 ? document->element : nullptr;
  if (HandlerNavigation.follow)
    return HandlerNavigation.follow(navigator, address, document->format, fetchFlags | FollowReplaceStep, document,
                                    LayHost(), frame, nullptr, 0, 0);
  return nullptr;
}

// The key is the numeric value of an address string's pointer, so links are matched by identity,
// not text: an element matches when it shares that very string.
void PAGE::TurnVisited(long key) {
  if (!key || !tree.root) return;
  HTML_CMPS* cmps = Composer();
  for (HTML_NODE* n = tree.root; n; n = n->LayNextNode()) {
    HTML_ELMT* e = n->AsElement();
    if (!e || (e->state & HTML_STATE_VISITED) || !e->address.IsValid()) continue;
    if (reinterpret_cast<long>(e->address.LayData()) != key) continue;
    e->state |= HTML_STATE_VISITED;
    // The link's own colour turns as configuring a visited link gives it.
    if (e->color == linkColour) e->color = visitedColour;
    if (cmps) cmps->SetOutdated(e, RestyleVisited);
  }
}

// The key is compared as a number and not followed as a pointer, so a key for a page that is no
// longer in the tree gives null. Empty guest places are skipped.
PAGE* PAGE::FindPage(long key) {
  if (reinterpret_cast<long>(this) == key) return this;
  for (long i = 0; i < guests.count; ++i)
    if (PAGE* guest = guests.data[i])
      if (PAGE* found = guest->FindPage(key)) return found;
  return nullptr;
}
