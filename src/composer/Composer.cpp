// The composer's life cycle: construction, reset, binding to its page and
// the area it lays out into.
#include "composer/Composer.h"

#include <new>

#include "style/StyleManager.h"

// Carries a page composer from construction through binding and sizing to teardown, and hands out
// the layout records that elements point to. Configure binds it to a host and works out its mode;
// until that succeeds, SetArea and Reubicate return 0. Those two fix the viewport size, and
// SetArea turns a size change into outdated bits that say how much a later pass must redo. Lay
// hangs records on elements, and ForgetRecords takes them off again, so both Erase and the
// destructor run it before the plots go. Pictures and self-painting content are reached through
// function pointers shared by all hosts.
PLOT* LastValidPlot(const HTML_NODE* node, int set, long* steps) {
  PLOT* first = node ? FirstPlot(node, set) : nullptr;
  if (!first || !first->IsValid()) return nullptr;
  PLOT* second = first->NextPlot();
  // With one valid plot the answer is at hand, so neither the cached chain end nor the step count
  // is touched.
  if (!second || !second->IsValid()) return first;
  // The chain's valid plots come first: the one last added is its last
  // valid plot while it is still valid, in this set, owned by the node and
  // followed by no valid plot.
  PLOT* last = first->chainLast;
  if (last && last->setPass == first->setPass && last->IsValid() && last->mark && last->node == node &&
      !(last->next && last->NextPlot()->IsValid()))
    return last;
  last = second;
  // Starts at 1 for the step to the second plot. With three valid plots the loop runs once and 2
  // is added to steps; an answer from chainLast adds nothing.
  long walked = 1;
  for (PLOT* p = second->NextPlot(); p && p->IsValid(); p = p->NextPlot(), ++walked) last = p;
  if (steps) *steps += walked;
  first->chainLast = last;
  return last;
}

namespace {
// Each hook stays null until it is registered, and the CMPS_HOST methods below then answer 0 or
// null, or do nothing.
PXMP* (*ShownPicture)(DCMT*) = nullptr;
PXMP* (*PlacedPicture)(DCMT*, int, int) = nullptr;
void (*ContentPause)(DCMT*, int) = nullptr;
int (*ContentPainter)(DCMT*, GRPH&, AREA, AREA, PAIR, unsigned) = nullptr;
int (*VectorPicture)(DCMT*) = nullptr;
}  // namespace

void RegisterShownPictures(PXMP* (*picture)(DCMT*)) { ShownPicture = picture; }
void RegisterPlacedPictures(PXMP* (*picture)(DCMT*, int, int)) { PlacedPicture = picture; }
void RegisterContentPause(void (*pause)(DCMT*, int)) { ContentPause = pause; }
void RegisterContentPainter(int (*paint)(DCMT*, GRPH&, AREA, AREA, PAIR, unsigned)) { ContentPainter = paint; }
void RegisterVectorPictures(int (*vector)(DCMT*)) { VectorPicture = vector; }

int CMPS_HOST::IsVectorPicture(DCMT* document) { return document && VectorPicture ? VectorPicture(document) : 0; }

void CMPS_HOST::PauseContent(DCMT* document, int pause) {
  if (document && ContentPause) ContentPause(document, pause);
}

int CMPS_HOST::PaintContent(DCMT* document, GRPH& target, AREA box, AREA clip, PAIR shift, unsigned opacity) {
  return document && ContentPainter ? ContentPainter(document, target, box, clip, shift, opacity) : 0;
}

PXMP* CMPS_HOST::LayPicture(DCMT* document) { return document && ShownPicture ? ShownPicture(document) : nullptr; }

PXMP* CMPS_HOST::LayPlacedPicture(DCMT* document, int width, int height) {
  // A box too large to draw a picture for shows none.
  if (!document || !PlacedPicture || width <= 0 || height <= 0 || int64_t(width) * height > OVERLAY_PIXEL_LIMIT)
    return nullptr;
  return PlacedPicture(document, width, height);
}

HTML_CMPS::HTML_CMPS()
    : contentWidth(0), contentHeight(0), viewWidth(0), viewHeight(0), scrollX(0), scrollY(0), zoomFactor(0),
      fontFactor(0), canvasColor(0xFFFFFFFFu), horizonTop(0), layoutHorizon(0), mode(0), passFlags(0),
      outdated(CMPS_OUT_WIDGETS | CMPS_OUT_UNBOUND), shownSet(0), buildSet(1), printing(0), hostElement(nullptr),
      fragmentTarget(nullptr), viewportAnchor(nullptr), resumeElement(nullptr), scrollElement(nullptr),
      caretPlot(nullptr), caretOffset(-1), caretX(0), caretShown(0), selectionStartNode(nullptr), selectionEndNode(nullptr),
      selectionStartPlot(nullptr), selectionEndPlot(nullptr), selectionStartOffset(-1), selectionEndOffset(-1),
      horizontalBar(nullptr), verticalBar(nullptr), barPort(nullptr), barElements{nullptr, nullptr}, page(nullptr), layer(0), insertions(0), records(nullptr) {
  tails[0] = tails[1] = nullptr;
  for (auto& set : hints)
    for (auto& h : set) h = nullptr;
}

// The plots must outlive ForgetRecords, which still walks both lists, so the lists are released
// last.
HTML_CMPS::~HTML_CMPS() {
  for (int s = 0; s < 2; ++s) {
    for (PLOT* p = plots[s].FirstItem(); p; p = plots[s].NextItem()) delete p->text;
  }
  ForgetRecords();
  FreeScrollBars();
  for (LIST<PLOT>& list : plots) PLOT_STORE::Release(list);
}

void HTML_CMPS::ForgetRecords() {
  // Clones go first, while the records that name them still exist.
  PruneClones(-1);
  // Nodes still alive must not keep pointers to records or plots about to
  // go; the tree, when there is one, tells which nodes are alive.
  if (HTML_TREE* tree = Tree()) {
    for (HTML_NODE* n = tree->root; n; n = n->LayNextNode()) {
      ELMT_LYOT* l = static_cast<ELMT_LYOT*>(n->layout);
      // Only records this composer made are detached; an element may carry one owned by another
      // composer.
      if (n->IsElement() && l && l->owner == this) n->layout = nullptr;
      for (int s = 0; s < 2; ++s) n->boxes[s] = nullptr;
    }
  }
  for (int s = 0; s < 2; ++s)
    for (PLOT* p = plots[s].FirstItem(); p; p = plots[s].NextItem()) p->mark = 0;
  while (records) {
    ELMT_LYOT* next = records->chain;
    // Records are built in arena memory, so their destructors are called by hand; this frees what
    // they own, such as the item records. The chain link has to be read before that.
    records->~ELMT_LYOT();
    records = next;
  }
  // The spares lie in the arena too, and Lay would otherwise hand out freed memory.
  spareRecords = nullptr;
  recordStore.Free();
}

HTML_TREE* HTML_CMPS::Tree() const { return page ? page->LayTree() : nullptr; }

// Makes no owner test, unlike Lay, so the record returned may belong to another composer.
ELMT_LYOT* HTML_CMPS::Peek(const HTML_NODE* node) {
  return node && node->IsElement() ? static_cast<ELMT_LYOT*>(node->layout) : nullptr;
}

ITEM_RECORDS* HTML_CMPS::ItemRecords(ELMT_LYOT* lay) {
  if (lay && !lay->items) lay->items = new (std::nothrow) ITEM_RECORDS();
  return lay ? lay->items : nullptr;
}

ELMT_LYOT* HTML_CMPS::Lay(HTML_ELMT* element) {
  if (!element) return nullptr;
  ELMT_LYOT* l = static_cast<ELMT_LYOT*>(element->layout);
  if (l && l->owner == this) return l;
  // A spare's link shares its memory with the record to come, so the list is advanced before the
  // record is constructed there.
  void* memory = spareRecords;
  if (memory)
    spareRecords = spareRecords->next;
  else if (!(memory = recordStore.Allocate(sizeof(ELMT_LYOT), alignof(ELMT_LYOT))))
    return nullptr;
  // The empty parentheses matter: they zero every plain field that has no initializer, also in a
  // reused spare.
  l = new (memory) ELMT_LYOT();
  l->element = element;
  l->owner = this;
  l->chain = records;
  records = l;
  element->layout = l;
  return l;
}

// Gives the first plot of the node's chain, where BuildPlot gives the last valid one of the set
// being built.
PLOT* HTML_CMPS::ShownPlot(const HTML_NODE* node) const {
  PLOT* p = node ? FirstPlot(node, shownSet) : nullptr;
  return p && p->IsValid() ? p : nullptr;
}

int HTML_CMPS::DocumentY(const PLOT* plot, int y) {
  // With y 5 in a plot whose origin is 10, inside a container whose origin is 30, the result is
  // 45.
  for (const PLOT* p = plot; p; p = p->container) y += p->OriginY();
  return y;
}

void HTML_CMPS::InvalidateSet(int set) {
  // Raising the pass number makes every older stamp stale at once, without visiting the plots.
  if (++setPasses[set]) return;
  // The count wrapped: no stamp may match a later pass by chance.
  for (PLOT* p = plots[set].FirstItem(); p; p = plots[set].NextItem()) p->Invalidate();
  setPasses[set] = 1;
}

void HTML_CMPS::Erase() {
  for (int s = 0; s < 2; ++s) {
    for (PLOT* p = plots[s].FirstItem(); p; p = plots[s].NextItem()) delete p->text;
  }
  // Has to run before page is cleared below, since Tree reaches the nodes through it.
  ForgetRecords();
  for (int s = 0; s < 2; ++s) {
    // The list nodes live in the store, so the list lets go of them before the store is freed;
    // tails and hints point at such nodes and are cleared as well.
    PLOT_STORE::Release(plots[s]);
    plotStores[s].Free();
    roamers[s].Erase();
    placed[s].Clear();
    tails[s] = nullptr;
    for (auto& h : hints[s]) h = nullptr;
  }
  outdatedQueue.Erase();
  contentWidth = contentHeight = viewWidth = viewHeight = scrollX = scrollY = zoomFactor = fontFactor = 0;
  canvasColor = 0xFFFFFFFFu;
  horizonTop = layoutHorizon = 0;
  mode = passFlags = 0;
  // The widgets bit makes the next Configure set up the scroll bars again.
  outdated = CMPS_OUT_WIDGETS | CMPS_OUT_UNBOUND;
  shownSet = 0;
  buildSet = 1;
  printing = 0;
  hostElement = nullptr;
  fragmentTarget = viewportAnchor = nullptr;
  resumeElement = scrollElement = nullptr;
  barElements[0] = barElements[1] = nullptr;
  page = nullptr;
  layer = 0;
}

int HTML_CMPS::Configure(CMPS_HOST* host) {
  // A refusal here leaves the earlier binding and all state untouched.
  if (!host || !host->HasLayer()) return 0;
  page = host;
  layer = 1;
  hostElement = host->LayFrameElement();
  canvasColor = host->LayPageColor();
  if (!host->IsGuest()) {
    mode = CMPS_TOP_LEVEL_MODE;
  } else {
    HTML_CMPS* parent = nullptr;
    // Climbs to the root of the tree that holds the frame element; that root's page leads to the
    // parent composer.
    for (HTML_NODE* n = hostElement; n; n = n->stem)
      if (n->kind == HTML_KIND_ROOT) {
        PAGE* owner = static_cast<HTML_ROOT*>(n)->page;
        parent = owner ? host->FindComposer(owner) : nullptr;
        break;
      }
    if (!parent) {
      // Mode 0 keeps IsBound false, although page and layer are already set.
      mode = 0;
    } else {
      HTML_ELMT* frame = hostElement;
      STYL_MNGR* styles = host->LayStyles();
      // The frame's format is read just below, so pending style changes are applied now instead of
      // waiting for the parent's pass.
      if (frame->redraw & CHANGE_RESTYLE) {
        // Width over height in 256ths: 800 x 600 gives 341. A zero height gives 0 and avoids the
        // division.
        int ratio = parent->viewHeight ? parent->viewWidth * 256 / parent->viewHeight : 0;
        frame->Stylize(1, parent->viewWidth, ratio, nullptr, 0);
      }
      if (frame->redraw & CHANGE_FORMAT) ELMT_LAYR(frame).CompileFormat(styles);
      if (frame->format->background_color & 0xFFFFFF) canvasColor = frame->format->background_color & 0xFFFFFF;
      unsigned m = (host->LayDocumentFlags() & CMPS_DOCUMENT_NO_SCROLL) ? unsigned(CMPS_ROOT_SCROLLS) : 0u;
      if (frame->format->junction < FRMT_DISPLAY_BLOCK) m += CMPS_GUEST_INLINE;
      // Until here m holds the scroll bit inverted, and the flip sets the guest bit and turns that
      // one round. A block frame that scrolls goes from 0 to 0xA (guest, root scrolls); with the
      // no-scroll flag it goes from 0x8 to 0x2 (guest only).
      mode = m ^ CMPS_GUEST_FLIP;
    }
  }
  contentWidth = contentHeight = 0;
  passFlags = 0;
  printing = 0;
  fragmentTarget = nullptr;
  scrollElement = resumeElement = nullptr;
  barElements[0] = barElements[1] = nullptr;
  for (int s = 0; s < 2; ++s) {
    roamers[s].Erase();
    placed[s].Clear();
  }
  outdatedQueue.Erase();
  selectionStartNode = selectionEndNode = nullptr;
  selectionStartPlot = selectionEndPlot = nullptr;
  selectionStartOffset = selectionEndOffset = -1;
  caretPlot = nullptr;
  caretOffset = -1;
  caretX = 0;
  if (outdated & CMPS_OUT_WIDGETS) {
    if (WDGT_HLDR* holder = host->LayWidgetHolder()) ConfigureScrollBars(holder);
  }
  // From the starting value 0x3 this gives 0x4FC: widgets and unbound are cleared, while restyle,
  // area and full become due. Bits outside the low mask, such as the dirty one, survive.
  outdated = (outdated & ~unsigned(CMPS_OUT_LOW)) | CMPS_OUT_CONFIGURED;
  return 1;
}

int HTML_CMPS::SetArea(AREA area, AREA clip, unsigned) {
  if (!IsBound()) return 0;
  pageArea = area;
  clipArea = clip;
  int oldWidth = viewWidth, oldHeight = viewHeight;
  unsigned oldRatio = oldHeight ? unsigned(oldWidth * 256 / oldHeight) : 0;
  viewWidth = area.right - area.left;
  viewHeight = area.bottom - area.top;
  // A move without a change of size only stores the new rectangles; no layout becomes due.
  if (viewWidth != oldWidth || viewHeight != oldHeight) {
    if (passFlags & CMPS_LAID_OUT) {
      // A restyle is already due, so the thresholds need no check.
      if (outdated & CMPS_OUT_RESTYLE) {
        outdated |= CMPS_OUT_RELAYOUT;
      } else {
        unsigned ratio = viewHeight ? unsigned(viewWidth * 256 / viewHeight) : 0;
        STYL_MNGR* styles = page->LayStyles();
        // CheckThresholds takes ordered ranges, whether the view grew or shrank. From 1000 x 500
        // to 600 x 500 it gets widths 600 to 1000 and ratios 307 to 512.
        int lowW = oldWidth < viewWidth ? oldWidth : viewWidth, highW = oldWidth < viewWidth ? viewWidth : oldWidth;
        unsigned lowR = oldRatio < ratio ? oldRatio : ratio, highR = oldRatio < ratio ? ratio : oldRatio;
        bool threshold = styles && styles->CheckThresholds(unsigned(lowW), unsigned(highW), lowR, highR);
        // The threshold value holds all the relayout bits and adds the restyle bit, among others.
        outdated |= threshold ? CMPS_OUT_THRESHOLD : CMPS_OUT_RELAYOUT;
      }
    } else {
      outdated |= CMPS_OUT_THRESHOLD;
    }
    if (passFlags & CMPS_RENDERED) page->ScheduleReubication(1);
  }
  outdated &= ~unsigned(CMPS_OUT_AREA);
  return 1;
}

// Returns 1 only when the view has both a width and a height. A guest called without the
// reflection flag keeps the size it had.
int HTML_CMPS::Reubicate(unsigned flags) {
  if (!IsBound()) return 0;
  if (mode & CMPS_TOP_LEVEL) {
    SetArea(page->TakeLayerArea(), AREA(), 0);
  } else if ((flags & CMPS_REFLECTION) && hostElement) {
    HTML_CMPS* parent = nullptr;
    for (HTML_NODE* n = hostElement; n; n = n->stem)
      if (n->kind == HTML_KIND_ROOT) {
        PAGE* owner = static_cast<HTML_ROOT*>(n)->page;
        parent = owner ? page->FindComposer(owner) : nullptr;
        break;
      }
    // The parent lays out its pending changes first, so that the box read next is current.
    if (parent && (hostElement->redraw & CHANGE_REASONS)) parent->Rebuild(nullptr, 0);
    int w = 0, h = 0;
    if (PLOT* p = parent ? parent->ShownPlot(hostElement) : nullptr) {
      w = p->ContentWidth();
      h = p->ContentHeight();
    }
    // Without a usable box the frame's own format decides, and 100 x 50 stands in when that gives
    // no positive length either.
    if (w <= 0) w = hostElement->format->width > 0 ? hostElement->format->width : 100;
    if (h <= 0) h = hostElement->format->height > 0 ? hostElement->format->height : 50;
    viewWidth = w;
    viewHeight = h;
    pageArea = AREA(0, 0, w, h);
    outdated &= ~unsigned(CMPS_OUT_AREA);
  }
  return viewWidth && viewHeight ? 1 : 0;
}
