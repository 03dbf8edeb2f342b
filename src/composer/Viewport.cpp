// The viewport: where the document is shown from, the page zoom and text
// size, and the two scroll bars lent to the scrollable box under the pointer.
#include <algorithm>

#include "composer/Composer.h"
#include "style/StyleManager.h"
#include "sys/Events.h"
#include "widgets/ScrollBar.h"

// Keeps the position the document is shown from and lends two shared scroll bar widgets to one
// scrollable box at a time. SetScrollVisibility climbs from the plot under the pointer, picks a
// box and has EmplaceScrollWidget fill a bar and bind it through barElements. StartScrolling and
// HandleScroll then route pointer events to that bar, and ScrollBarTo turns a bar offset into
// SetViewport for the root or into the box's own layout offset. Bindings are held as elements and
// looked up again through ShownPlot, so they must be dropped when their nodes go.
PLOT* HTML_CMPS::BarPlot(const ROLL_WDGT* bar) const {
  // The null test comes first because a missing bar would otherwise compare equal to an absent
  // horizontalBar and return its element.
  HTML_ELMT* e = !bar ? nullptr : bar == horizontalBar ? barElements[0] : bar == verticalBar ? barElements[1] : nullptr;
  return e ? ShownPlot(e) : nullptr;
}

// Only the binding is cleared; the widget keeps its area, ratio and value until
// EmplaceScrollWidget fills it again.
void HTML_CMPS::EmptyBar(ROLL_WDGT* bar) {
  if (bar && bar == horizontalBar) barElements[0] = nullptr;
  if (bar && bar == verticalBar) barElements[1] = nullptr;
}

void HTML_CMPS::ForgetElement(const HTML_NODE* top) {
  if (!top) return;
  if (scrollElement && top->Contains(scrollElement)) scrollElement = nullptr;
  for (HTML_ELMT*& e : barElements)
    if (e && top->Contains(e)) e = nullptr;
}

void HTML_CMPS::ForgetSubtree(const HTML_NODE* top) {
  if (!top) return;
  ForgetElement(top);
  auto inside = [top](const HTML_NODE* n) { return n && top->Contains(n); };
  if (inside(fragmentTarget)) fragmentTarget = nullptr;
  if (inside(viewportAnchor)) viewportAnchor = nullptr;
  if (inside(resumeElement)) resumeElement = nullptr;
  // RemoveNode hands back the node to continue from, so the walk never reads a removed node.
  for (LIST<HTML_ELMT*>::NODE* q = outdatedQueue.first; q;)
    q = inside(q->item) ? outdatedQueue.RemoveNode(q) : q->next;
  if (caretPlot && inside(caretPlot->node)) ClearCaret();
  if (inside(selectionStartNode) || inside(selectionEndNode)) {
    // Its runs may lie in another tree: no walk between its ends, the
    // marks of every run go.
    for (int s = 0; s < 2; s++)
      for (PLOT* p = plots[s].FirstItem(); p; p = plots[s].NextItem()) p->selectFrom = p->selectTo = 0;
    // Both ends are cleared even if only one lay inside, since a selection with a single end
    // cannot be walked.
    selectionStartNode = selectionEndNode = nullptr;
    selectionStartPlot = selectionEndPlot = nullptr;
    selectionStartOffset = selectionEndOffset = -1;
    outdated |= CMPS_OUT_WHOLE_PAGE;
  }
}

// Resolves the keep flags, clamps, stores, then updates the root layout and the bars. Returns 1
// only if the position changed. Kept coordinates are clamped too, so a call with VIEW_KEEP pulls
// the view back after the content has shrunk.
int HTML_CMPS::SetViewport(int x, int y, unsigned flags) {
  if (x == VIEW_KEEP || (flags & VIEW_KEEP_X))
    x = scrollX;
  else if ((flags & VIEW_LEFT_WHEN_NEAR) && viewWidth > x)
    x = 0;
  if (y == VIEW_KEEP) {
    y = scrollY;
  } else if ((flags & VIEW_KEEP_IF_SHOWN) && scrollY <= y && int64_t(y) < int64_t(scrollY) + viewHeight - VIEWPORT_TOP_GAP) {
    // The target already lies in view, short of the bottom gap, so the page stays still. The sum
    // is 64-bit because scrollY plus viewHeight could overflow an int.
    y = scrollY;
  } else if (flags & VIEW_BELOW_TOP) {
    y = y - VIEWPORT_TOP_GAP > 0 ? y - VIEWPORT_TOP_GAP : 0;
  }
  if (!(flags & VIEW_UNCLAMPED)) {
    // Content smaller than the view gives 0, so the range never inverts. With contentHeight 1200
    // and viewHeight 800, maxY is 400 and a request for 500 ends at 400.
    int64_t maxX = std::max<int64_t>(0, int64_t(contentWidth) - viewWidth);
    int64_t maxY = std::max<int64_t>(0, int64_t(contentHeight) - viewHeight);
    x = int(std::min<int64_t>(std::max<int64_t>(x, 0), maxX));
    y = int(std::min<int64_t>(std::max<int64_t>(y, 0), maxY));
  }
  unsigned changed = 0;
  if (x != scrollX) scrollX = x, changed |= 1;
  if (y != scrollY) scrollY = y, changed |= 2;
  PLOT* root = plots[shownSet].first ? &plots[shownSet].first->item : nullptr;
  if (root && root->IsValid() && (root->plotFlags & PLOT_ROOT))
    if (ELMT_LYOT* l = Lay(root->element)) l->scrollX = scrollX, l->scrollY = scrollY;
  if (!(flags & VIEW_NO_RESUME)) {
    // Resumes the build once the view comes within two view heights of the end: with contentHeight
    // 5000 and viewHeight 800, any y above 3400. A document shorter than two views resumes at any
    // y above 0.
    if (resumeElement && int64_t(y) > std::max<int64_t>(0, int64_t(contentHeight) - 2 * int64_t(viewHeight)))
      Rebuild(nullptr, CMPS_RESUME);
    fragmentTarget = nullptr;
  }
  if (!(flags & VIEW_KEEP_BARS) && scrollElement) {
    VRNT v;
    if ((changed & 1) && horizontalBar) horizontalBar->SetValue(v.SetInt4(scrollX), 0x20000);
    if ((changed & 2) && verticalBar) verticalBar->SetValue(v.SetInt4(scrollY), 0x20000);
  }
  if (!changed) return 0;
  // Before the first rendering the new position is stored and reported, but nothing is scheduled.
  if (passFlags & CMPS_RENDERED) {
    if (page) page->ScheduleReubication(2);
    outdated |= CMPS_OUT_WHOLE_PAGE;
  }
  return 1;
}

int HTML_CMPS::SetViewport(HTML_NODE* node, unsigned flags) {
  if (!node) return 0;
  HTML_ELMT* e = node->AsElement();
  // The rebuild must come before FirstPlot, since it may replace the plots; the one found here
  // only decides whether the element is marked outdated.
  if ((flags & VIEW_UPDATE_FIRST) && e) {
    PLOT* shown = ShownPlot(e);
    if (!shown || (e->redraw & CMPS_OUT_PASS_DUE)) SetOutdated(e, 0x700);
    if (outdated & CMPS_OUT_PASS_DUE) Rebuild(nullptr, CMPS_KEEP_VIEWPORT);
  }
  PLOT* p = FirstPlot(node, shownSet);
  // A fixed box does not move with the viewport, so scrolling cannot bring it closer.
  if (!p || !p->IsValid() || (p->Layout() & LAYOUT_FIXED)) return 0;
  PLOT_RSLT r;
  // The box is placed without scrolling, because SetViewport expects document coordinates.
  TransformPlot(p, r, PLACE_NO_SCROLL);
  return SetViewport(r.box.left, r.box.top, flags | VIEW_LEFT_WHEN_NEAR);
}

void HTML_CMPS::SetFactor(int factor) {
  if (factor == zoomFactor) return;
  zoomFactor = factor;
  outdated |= 0x4E0;
}

void HTML_CMPS::IncrementFont(int steps) {
  int64_t p = 100 + 10 * int64_t(steps);
  // Converts the percentage to 16.16 fixed point, rounding half away from zero: 2 steps give 120
  // percent, which becomes 78643.
  int64_t f = ((p << 16) + 50 - (p < 0 ? 100 : 0)) / 100;
  // A zero fontFactor means none is set yet, so the new factor is taken whole. Later calls
  // multiply, so two single steps give about 1.21, not 1.2. A factor of zero leaves an existing
  // one alone.
  if (!fontFactor)
    fontFactor = int(f);
  else if (f)
    fontFactor = int((int64_t(fontFactor) * f + 0x8000) >> 16);
  outdated |= 0x4E0;
}

void HTML_CMPS::EmplaceScrollWidget(PLOT* plot, PLOT_RSLT& r, unsigned which) {
  if (!plot || !plot->element) return;
  AREA box = r.box;
  box.Normalize();
  if (!box.IsValid()) return;
  int thickness = SCROLL_BAR_THICKNESS, colour = -1;
  if (HTML_ELMT* bar = plot->element->FindBranch(151)) {
    if (bar->format->width >= 0) thickness = bar->format->width;
    // A zero background colour counts as unset and leaves -1; otherwise the top byte is masked
    // off.
    if (bar->format->background_color) colour = int(bar->format->background_color & 0xFFFFFF);
  }
  ROLL_WDGT* w = which == SCROLL_VERTICAL ? verticalBar : which == SCROLL_HORIZONTAL ? horizontalBar : nullptr;
  if (which != SCROLL_VERTICAL && which != SCROLL_HORIZONTAL) return;
  if (w) {
    VRNT v;
    if (which == SCROLL_VERTICAL) {
      // The bar lies inside the box edge: with right at 500 and a thickness of 12 it covers 488 to
      // 500.
      w->SetArea(AREA(box.right - thickness, box.top, box.right, box.bottom), 0);
      w->SetRatio(r.extent[1], box.bottom - box.top, 0);
      w->SetValue(v.SetInt4(r.scroll.y), 0);
    } else {
      w->SetArea(AREA(box.left, box.bottom - thickness, box.right, box.bottom), 0);
      w->SetRatio(r.extent[0], box.right - box.left, 0);
      w->SetValue(v.SetInt4(r.scroll.x), 0);
    }
    w->SetColors(colour, int(0x80000000u), int(0x80000000u), 0);
    barElements[which == SCROLL_VERTICAL ? 1 : 0] = plot->element;
  }
  outdated |= CMPS_OUT_DIRTY;
}

bool HTML_CMPS::IsViewportPlot(const PLOT* p) const {
  const PLOT* root = plots[shownSet].first ? &plots[shownSet].first->item : nullptr;
  return p && p == root && (p->plotFlags & PLOT_ROOT) && (mode & CMPS_ROOT_SCROLLS);
}

// Returns the axes that can scroll, as PLOT_SCROLLS bits. For the viewport an exact fit adds no
// axis, because the comparisons are strict.
unsigned HTML_CMPS::ScrollAxes(const PLOT* p) const {
  if (!p) return 0;
  unsigned axes = p->plotFlags & (PLOT_SCROLLS_X | PLOT_SCROLLS_Y);
  if (IsViewportPlot(p)) {
    // The root box grows with the document: the viewport scrolls over it.
    if (contentWidth > viewWidth) axes |= PLOT_SCROLLS_X;
    if (contentHeight > viewHeight) axes |= PLOT_SCROLLS_Y;
  }
  return axes;
}

void HTML_CMPS::PlaceScrollFrame(PLOT* p, PLOT_RSLT& r) {
  TransformPlot(p, r, PLACE_TRANSFORMS | PLACE_PADDING_BOX);
  if (IsViewportPlot(p)) {
    // The viewport's frame is the page area on screen, not the root box, so its area, extents and
    // offset replace those TransformPlot produced.
    r.box = pageArea;
    r.extent[0] = contentWidth;
    r.extent[1] = contentHeight;
    r.scroll = PAIR(scrollX, scrollY);
  }
}

// The innermost box with the point in an edge zone wins, unless a focused box further out also has
// it there; that one takes over and ends the climb. Returns 1 if a box was chosen.
int HTML_CMPS::SetScrollVisibility(PLOT* plot, PAIR point) {
  HTML_ELMT* previous = scrollElement;
  scrollElement = nullptr;
  auto repaint = [&](const AREA& a) {
    // With the whole page already outdated, a dirty area would add nothing.
    if (!(outdated & CMPS_OUT_WHOLE_PAGE)) {
      dirtyArea.Include(a);
      outdated |= CMPS_OUT_DIRTY;
    }
  };
  for (PLOT* p = plot; p; p = p->container) {
    bool focused = p->element && (p->element->state & STYL_ELEMENT_FOCUSED);
    unsigned axes = ScrollAxes(p);
    if (axes && p->element && (!scrollElement || focused)) {
      PLOT_RSLT r;
      PlaceScrollFrame(p, r);
      const AREA& b = r.box;
      if ((axes & PLOT_SCROLLS_X) && b.left <= point.x && point.x < b.right && b.bottom - SCROLL_ZONE <= point.y &&
          point.y < b.bottom) {
        scrollElement = p->element;
        // A bar already bound to this box is left as it is, so pointer moves do not reset it.
        if (BarPlot(horizontalBar) != p) EmplaceScrollWidget(p, r, SCROLL_HORIZONTAL);
      } else if (BarPlot(horizontalBar) == p) {
        EmptyBar(horizontalBar);
        repaint(b);
      }
      if ((axes & PLOT_SCROLLS_Y) && b.right - SCROLL_ZONE <= point.x && point.x < b.right && b.top <= point.y &&
          point.y < b.bottom) {
        scrollElement = p->element;
        if (BarPlot(verticalBar) != p) EmplaceScrollWidget(p, r, SCROLL_VERTICAL);
      } else if (BarPlot(verticalBar) == p) {
        EmptyBar(verticalBar);
        repaint(b);
      }
      r.ReleaseFont();
      if (scrollElement && (scrollElement->state & STYL_ELEMENT_FOCUSED)) break;
    }
    // A hyperlink's own box is still tested, but the boxes around it are not.
    if (p->element && (p->element->elementFlags & HTML_ELMT_HYPERLINK)) break;
  }
  // The climb may never reach the previously chosen box, so its bars are released and its area
  // repainted here.
  if (previous && previous != scrollElement)
    if (PLOT* old = ShownPlot(previous)) {
      PLOT_RSLT r;
      PlaceScrollFrame(old, r);
      repaint(r.box);
      if (BarPlot(horizontalBar) == old) EmptyBar(horizontalBar);
      if (BarPlot(verticalBar) == old) EmptyBar(verticalBar);
      r.ReleaseFont();
    }
  return scrollElement ? 1 : 0;
}

int HTML_CMPS::SetVerticalScrollability(PLOT* plot) {
  for (PLOT* p = plot; p; p = p->container) {
    if (!(ScrollAxes(p) & PLOT_SCROLLS_Y)) continue;
    PLOT_RSLT r;
    PlaceScrollFrame(p, r);
    // The point is the box's top right corner, one pixel in because zones exclude their right
    // edge: with right at 500, x is 499.
    SetScrollVisibility(p, PAIR(r.box.right - 1, r.box.top));
    r.ReleaseFont();
    return SCROLL_VERTICAL;
  }
  return 0;
}

// Relies on SetScrollVisibility having chosen scrollElement and bound a bar. Where both bars
// overlap in the corner, the horizontal one wins.
int HTML_CMPS::StartScrolling(PLOT* plot, PAIR point) {
  if (!plot || !scrollElement) return 0;
  for (PLOT* p = plot; p; p = p->container) {
    if (p->element != scrollElement) continue;
    unsigned axes = ScrollAxes(p);
    if ((axes & PLOT_SCROLLS_X) && horizontalBar && BarPlot(horizontalBar) == p &&
        horizontalBar->area.Contains(point.x, point.y))
      return SCROLL_HORIZONTAL;
    if ((axes & PLOT_SCROLLS_Y) && verticalBar && BarPlot(verticalBar) == p &&
        verticalBar->area.Contains(point.x, point.y))
      return SCROLL_VERTICAL;
  }
  return 0;
}

int HTML_CMPS::HandleScroll(CRSR_EVNT& event, unsigned which) {
  ROLL_WDGT* bar = which == SCROLL_HORIZONTAL ? horizontalBar : verticalBar;
  if (!bar) return 0;
  // Pending layout is settled first, so the bar handles the event with its current geometry.
  if (bar->update & WuLayout) bar->Distribute();
  switch (event.kind) {
    case 1: return bar->OnButtonPress(event);
    case 2: return bar->OnButtonRelease(event);
    case 5: return bar->OnCursorMove(event);
    default: return 0;
  }
}

void HTML_CMPS::UpdateScrollWidget(PLOT* plot) {
  if (!plot || !plot->IsValid()) return;
  int sx = 0x10000, sy = 0x10000;
  // Scales multiply up the container chain in 16.16, where 0x10000 is 1: 0x18000 inside 0x8000
  // gives 0xC000.
  for (PLOT* p = plot; p; p = p->container) sx = FixMul(sx, p->scaleX), sy = FixMul(sy, p->scaleY);
  if (horizontalBar && barElements[0])
    horizontalBar->SetRatio(FixMul(plot->selectFrom, sx), horizontalBar->area.right - horizontalBar->area.left, 0);
  if (verticalBar && barElements[1])
    verticalBar->SetRatio(FixMul(plot->selectTo, sy), verticalBar->area.bottom - verticalBar->area.top, 0);
}

int HTML_CMPS::ScrollBarTo(unsigned barId, int offset) {
  ROLL_WDGT* bar = barId == CMPS_HORIZONTAL_BAR ? horizontalBar : barId == CMPS_VERTICAL_BAR ? verticalBar : nullptr;
  PLOT* p = BarPlot(bar);
  // BarPlot returns null for a null bar, so this test also covers the uses of bar below.
  if (!p || !p->IsValid() || !p->element) return 0;
  bool across = barId == CMPS_HORIZONTAL_BAR;
  offset = bar->Clamp(offset);
  if (bar->offset != offset) {
    VRNT v;
    bar->SetValue(v.SetInt4(offset), 0);
  }
  PLOT* root = plots[shownSet].first ? &plots[shownSet].first->item : nullptr;
  // The root goes through SetViewport for its clamping and resuming. VIEW_KEEP_BARS stops the
  // value being sent back to the bar it came from.
  if (p == root && (p->plotFlags & PLOT_ROOT))
    return SetViewport(across ? offset : VIEW_KEEP, across ? VIEW_KEEP : offset, VIEW_KEEP_BARS);
  ELMT_LYOT* l = Lay(p->element);
  if (!l) return 0;
  // Other boxes keep their offset in their own layout, and only their border box is repainted.
  int32_t& at = across ? l->scrollX : l->scrollY;
  if (at == offset) return 0;
  at = offset;
  if (!(outdated & CMPS_OUT_WHOLE_PAGE)) {
    PLOT_RSLT r;
    TransformPlot(p, r, PLACE_TRANSFORMS | PLACE_BORDER_BOX);
    AREA box = r.box;
    box.Normalize();
    dirtyArea.Include(box);
    r.ReleaseFont();
  }
  outdated |= CMPS_OUT_DIRTY;
  return 1;
}
