// The painting walk: the shown plots in paint order, each resolved, painted
// into the layer's context or into the overlay of the subtree it belongs to,
// overlays composited when the walk leaves their subtree.
#include "composer/Composer.h"
#include "composer/Overlay.h"
#include "imaging/Lookup.h"
#include "sys/Gadgets.h"
#include "widgets/Painter.h"
#include "widgets/ScrollBar.h"

namespace {

// Blend modes and backdrop filters can't be painted box by box onto what lies below, so both
// OpensStack and GrantOverlay ask this. The element's format must already be compiled.
bool HasEffects(const HTML_ELMT* e) { return e && (e->format->mix_mode || e->format->backdrop->sifter); }

bool HasChildElementsOrText(const HTML_ELMT* e) { return e && e->branch; }

// Whether a plot's content paints as one layer of its own: the root, a box
// that opened a level of the paint key for its content (the level after its
// own holds the mark alone; its in-flow content's levels carry it on beside
// their own order), or one painted through an overlay.
bool OpensStack(const PLOT* p) {
  if (!p->container || (p->plotFlags & (PLOT_TRANSLUCENT | PLOT_TRANSFORM)) || HasEffects(p->element)) return true;
  // The plot's own levels fill indexes 0 to l - 1, so the level after them is index l. With l = 2
  // the bytes compared start at 2 * PLOT_KEY_LEVEL_BYTES. A full key has no room for the mark.
  unsigned l = p->Levels();
  if (l >= PLOT_KEY_LEVELS) return false;
  static const uint8_t opened[PLOT_KEY_LEVEL_BYTES] = {0, 0, 0, PLOT_KEY_STACK_MARK, 0, 0};
  return std::memcmp(p->paintKey + l * PLOT_KEY_LEVEL_BYTES, opened, PLOT_KEY_LEVEL_BYTES) == 0;
}

// The search begins with p itself and needs no null check: a plot without a container counts as
// opening a stack, so the climb ends there at the latest.
PLOT* StackOf(PLOT* p) {
  while (!OpensStack(p)) p = p->container;
  return p;
}

// Whether plot is outer or one of its descendants.
bool IsWithin(const PLOT* plot, const PLOT* outer) {
  // Climbing stops at outer's depth, so only the levels between the two are walked. A null plot is
  // within nothing, which is how LeaveStacks(nullptr) closes all that is open.
  unsigned depth = outer->Depth();
  while (plot && plot->Depth() > depth) plot = plot->container;
  return plot == outer;
}

}  // namespace

// Throws the open overlays away without compositing them, unlike DropOverlay. The held context
// goes before its overlay, because it draws into that overlay's raster.
void HTML_CMPS::FreeOverlays() {
  while (overlay) {
    PLOT_OVRL* o = overlay;
    overlay = o->enclosing;
    if (o->held) o->graphics.Release();
    delete o;
  }
}

void HTML_CMPS::Render(GRPH* graphics, unsigned flags) {
  if (!page || !layer || !mode) return;
  if ((page->LayDocumentFlags() & CMPS_DOCUMENT_DISCARDED) || !page->IsPaintable()) return;
  // Plots must be up to date before they are walked. While a layout pass is running, another is
  // not started from here.
  if ((outdated & CMPS_OUT_PASS_DUE) && !(passFlags & CMPS_PASS_RUNNING))
    if (!Rebuild(nullptr, 0)) return;
  if ((flags & PAINT_FULL) || (outdated & CMPS_OUT_WHOLE_PAGE) || (hostElement && (hostElement->redraw & CHANGE_TO_PAINT))) {
    dirtyArea = pageArea;
    flags |= PAINT_FULL;
  }
  // A frame's document without a context is painted by its host's walk.
  if (!graphics && (mode & CMPS_GUEST) && hostElement) {
    HTML_CMPS* host = nullptr;
    for (HTML_NODE* n = hostElement; n; n = n->stem)
      if (n->kind == HTML_KIND_ROOT) {
        PAGE* owner = static_cast<HTML_ROOT*>(n)->page;
        host = owner ? page->FindComposer(owner) : nullptr;
        break;
      }
    // The test against this keeps a composer from calling itself without end. The guest's dirty
    // area is added to the host's own, unless the host repaints its whole page anyway.
    if (host && host != this) {
      if (!(host->outdated & CMPS_OUT_WHOLE_PAGE)) host->dirtyArea.Include(dirtyArea);
      host->outdated |= CMPS_OUT_DIRTY;
      host->Render(nullptr, flags);
      outdated &= ~CMPS_OUT_PAINTED;
      passFlags |= CMPS_RENDERED;
      return;
    }
  }
  // From here an empty or invalid clip means the whole page, so the clipping below has a usable
  // area.
  if (!clipArea.IsEmpty() && !pageArea.IsEmpty()) clipArea.Clip(pageArea);
  if (clipArea.IsEmpty() || !clipArea.IsValid()) clipArea = pageArea;
  HLYR* pageLayer = nullptr;
  bool draw = true;
  if (!graphics && (pageLayer = page->LayPageLayer())) {
    int changed = 0;
    graphics = pageLayer->StartPainting(changed, GroundCover(flags));
    // When the layer reports a change, nothing is drawn in this call. The dirty area and the
    // outdated bits are kept, so the paint stays due.
    if (graphics && changed) {
      outdated |= CMPS_OUT_AREA;
      draw = false;
    }
  }
  if (draw) {
    if (!clipArea.IsEmpty()) dirtyArea.Clip(clipArea);
    if (dirtyArea.IsValid()) {
      if (flags & PAINT_FULL) ++wholePaints;
      // Overlays and recorded outlines point at plots, so none left from an earlier walk may enter
      // this one.
      FreeOverlays();
      laterOutlines.clear();
      for (LIST<PLOT>::NODE* n = plots[shownSet].first; n; n = n->next)
        if (n->item.IsValid()) RenderPlot(&n->item, graphics, flags);
      // No plot is within a null one, so this paints the outlines still waiting and composites the
      // overlays still open, innermost first.
      LeaveStacks(nullptr, graphics);
      while (overlay) DropOverlay(overlay);
    }
    dirtyArea.Clear();
    outdated &= ~CMPS_OUT_PAINTED;
  }
  // The bars come after the last overlay is composited, so that no box covers them.
  if (scrollElement && graphics) RenderScrollbars(*graphics);
  // A nested paint's waiter is woken by whoever asked for the paint, once
  // the whole paint is over (a resized layer paints twice).
  if (pageLayer) {
    if (graphics) pageLayer->StopDrawing(exposedArea);
    if (!(flags & PAINT_NESTED) && !exposedArea.IsEmpty()) page->PostExposed();
  }
  exposedArea.Clear();
  passFlags |= CMPS_RENDERED;
}

// Returns 0 only when there is no plot or element; a plot that turns out hidden still gives 1.
int HTML_CMPS::RenderPlot(PLOT* plot, GRPH* graphics, unsigned flags) {
  if (!plot || !plot->element) return 0;
  HTML_ELMT* e = plot->element;
  // Subtrees that this plot lies outside must be finished first. Otherwise it would be painted
  // into a finished subtree's overlay, or below outlines that belong under it.
  LeaveStacks(plot, graphics);
  PLOT_RSLT r;
  int visible = TransformPlot(plot, r, PLACE_PAINT);
  if (!visible || (plot->plotFlags & (PLOT_HIDDEN | PLOT_INVISIBLE))) {
    // A movie hidden or scrolled away stops playing until it is painted: a
    // full repaint tells every one, a partial one (a box scrolled) those it
    // moved out of view.
    bool content = !plot->IsRun() && (e->elementFlags & HTML_ELMT_REPLACED) && e->document && page;
    if (content && ((flags & PAINT_FULL) || (!visible && IsOutOfView(plot)))) page->PauseContent(e->document, 1);
    if (flags & PAINT_FULL) plot->plotFlags &= ~PLOT_PAINTED;
  } else {
    // This may open an overlay, so the member is read again below rather than before the call.
    if (r.needsOverlay) GrantOverlay(plot, e, graphics, r);
    GRPH* target = graphics;
    if (overlay) {
      // An overlay of zero opacity gets no painting, since DropOverlay would not composite it
      // either.
      target = overlay->opacity ? &overlay->graphics : nullptr;
      if (target) {
        PAIR o = overlay->origin;
        // The result moves from layer to raster coordinates: with the origin at (100, 50), a box
        // from left 120 starts at pixel 20. r.visible stays in layer coordinates for exposedArea.
        r.box.left -= o.x, r.box.right -= o.x, r.box.top -= o.y, r.box.bottom -= o.y;
        // The raster holds the subtree unturned, so an upright clip of the page would cut it
        // wrongly. The overlay's own clip is applied when it is composited.
        if (overlay->rotation) r.clip.Clear();
        else if (!r.clip.IsEmpty()) r.clip.left -= o.x, r.clip.right -= o.x, r.clip.top -= o.y, r.clip.bottom -= o.y;
        r.shift = o;
      }
    }
    if (target) {
      target->Clip(r.clip);
      if (plot->IsRun()) {
        RenderText(plot, e, *target, r, flags);
      } else {
        // The box shrinks in steps: without margins for background, borders, shadow and outline,
        // then without borders and paddings for the content. The order of the calls depends on
        // this.
        r.box.Expand(-r.margins[0], -r.margins[1], -r.margins[2], -r.margins[3]);
        RenderBackground(plot, e, *target, r, flags);
        if (plot->borderStyles[0] || plot->borderStyles[1] || plot->borderStyles[2] || plot->borderStyles[3])
          RenderBorders(plot, e, *target, r);
        if (e->format->shadow_type) RenderShadow(plot, e, *target, r);
        if (e->format->outline_style) {
          // Outlines wait until their stack is left, so later content of the stack can't cover
          // them. The copied box still includes borders and paddings, and the overlay is stored
          // because the coordinates are relative to it.
          laterOutlines.push_back(LATER_OUTLINE{plot, StackOf(plot), overlay, r});
          // The font stays with r, which releases it at the end of this method. The stored copy
          // must neither use nor release it.
          laterOutlines.back().result.font = nullptr;
          laterOutlines.back().result.fontOwned = 0;
        }
        r.box.Expand(-r.borders[0] - r.paddings[0], -r.borders[1] - r.paddings[1], -r.borders[2] - r.paddings[2],
                     -r.borders[3] - r.paddings[3]);
        if (e->elementFlags & HTML_ELMT_FRAMED)
          RenderDocument(plot, e, *target, r, flags);
        else if (e->elementFlags & HTML_ELMT_REPLACED)
          RenderRecipient(plot, e, *target, r, flags);
        else if (e->elementFlags & HTML_ELMT_CONTROL)
          RenderWidget(plot, e, *target, r, flags);
        else if (IsListItem(e))
          RenderBullet(plot, e, *target, r);
      }
      // Taken after the content is painted, because RenderBullet may widen r.visible for an
      // outside marker.
      exposedArea.Include(r.visible);
      plot->plotFlags |= PLOT_PAINTED;
      ++paintedPlots;
    }
  }
  e->redraw &= ~CHANGE_TO_PAINT;
  r.ReleaseFont();
  return 1;
}

// Closes whatever the next plot is no longer within. Each turn removes one overlay or the last
// stack's group of outlines, so the loop ends.
void HTML_CMPS::LeaveStacks(PLOT* plot, GRPH* graphics) {
  for (;;) {
    PLOT* stack = laterOutlines.empty() ? nullptr : laterOutlines.back().stack;
    if (stack && IsWithin(plot, stack)) stack = nullptr;
    PLOT_OVRL* left = overlay && !IsWithin(plot, overlay->plot) ? overlay : nullptr;
    if (!stack && !left) return;
    // The inner of the two goes first; a context painted through an
    // overlay gets its outlines before the overlay is composited.
    if (!stack || (left && left->plot->Depth() > stack->Depth())) {
      // With the overlay's plot at depth 5 and the stack at depth 3, the overlay goes first. At
      // equal depth the outlines do, and so land in the overlay.
      DropOverlay(left);
      continue;
    }
    size_t from = laterOutlines.size();
    while (from > 0 && laterOutlines[from - 1].stack == stack) --from;
    // Outlines are painted in the order recorded, so a later one lies over an earlier one.
    for (size_t i = from; i < laterOutlines.size(); ++i) {
      LATER_OUTLINE& later = laterOutlines[i];
      PLOT_OVRL* open = overlay;
      while (open && open != later.overlay) open = open->enclosing;
      // An outline recorded inside an overlay is painted only while that overlay is still in the
      // chain. The stored pointer is compared, not followed, so one to a dropped overlay does no
      // harm.
      GRPH* target = later.overlay ? (open ? &open->graphics : nullptr) : graphics;
      if (!target) continue;
      target->Clip(later.result.clip);
      RenderOutline(later.plot, later.plot->element, *target, later.result);
      exposedArea.Include(later.result.visible);
    }
    laterOutlines.resize(from);
  }
}

// Finds the nearest plot with an effect, from this one outward, and either opens an overlay or
// leaves the effect in r to be painted directly. A null return means painting goes on in the
// current target.
PLOT_OVRL* HTML_CMPS::GrantOverlay(PLOT* plot, HTML_ELMT* element, GRPH* graphics, PLOT_RSLT& r) {
  (void)element;
  PLOT* chosen = nullptr;
  if (!plot->IsRun())
    for (PLOT* q = plot; q; q = q->container) {
      // The open overlay's own effects, and those outside it, are applied when it is composited;
      // counting them here would apply them twice.
      if (overlay && q == overlay->plot) break;
      bool turns = (q->plotFlags & PLOT_TRANSFORM) && q->rotation;
      if (turns || (q->plotFlags & PLOT_TRANSLUCENT) || HasEffects(q->element)) {
        chosen = q;
        break;
      }
    }
  if (!chosen) {
    r.rotation = 0;
    r.opacity = 255;
    return nullptr;
  }
  HTML_ELMT* ce = chosen->element;
  int rotation = chosen == plot ? r.turn : chosen->rotation;
  if (!(chosen->plotFlags & PLOT_TRANSFORM)) rotation = 0;
  unsigned opacity = chosen == plot ? r.opacity : ce->format->opacity;
  // Effects of containers that have no overlay of their own are gathered too. Rotations of 1000
  // and 500 make 1500, which DropOverlay passes on as 15.0.
  for (PLOT* q = chosen->container; q && !(overlay && q == overlay->plot); q = q->container) {
    if (q->plotFlags & PLOT_TRANSFORM) rotation += q->rotation;
    if (q->plotFlags & PLOT_TRANSLUCENT) opacity = ByteScale(opacity, q->element->format->opacity);
  }
  unsigned fit = ce->format->coverage;
  // A replaced element, or an unturned box without children, can take rotation and opacity while
  // it is painted, which saves a raster. Blend modes, backdrop filters and larger fit values still
  // need one.
  if (chosen == plot && !HasEffects(ce) && fit <= FRMT_FIT_FILL &&
      ((ce->elementFlags & HTML_ELMT_REPLACED) || (!rotation && !HasChildElementsOrText(ce)))) {
    r.rotation = rotation;
    r.opacity = uint8_t(opacity);
    return nullptr;
  }
  AREA area = r.box;
  area.Normalize();
  if (plot->plotFlags & PLOT_OVERFLOWS)
    for (HTML_NODE* n = ce->branch; n; n = n->LayNextNodeWithin(ce))
      for (PLOT* d = FirstPlot(n, shownSet); d && d->IsValid(); d = d->NextPlot()) {
        PLOT_RSLT dr;
        if (TransformPlot(d, dr, PLACE_TRANSFORMS)) {
          AREA b = dr.box;
          b.Normalize();
          area.Include(b);
        }
        dr.ReleaseFont();
      }
  // The product is taken in 64 bits, as 70000 by 70000 would overflow an int. An area too large or
  // invalid is painted without its effects.
  int64_t pixels = int64_t(area.right - area.left) * (area.bottom - area.top);
  if (!area.IsValid() || pixels > OVERLAY_PIXEL_LIMIT) {
    r.rotation = 0;
    r.opacity = 255;
    return nullptr;
  }
  PLOT_OVRL* o = new (std::nothrow) PLOT_OVRL();
  if (!o) return nullptr;
  o->origin = PAIR(area.left, area.top);
  o->area = area;
  o->box = r.box;
  o->clip = clipArea;
  if (overlay) {
    // The areas become relative to the enclosing raster, where this one is composited: a left edge
    // of 130 under an origin of 100 becomes 30. The origin itself stays absolute, as RenderPlot
    // needs it.
    PAIR b = overlay->origin;
    for (AREA* a : {&o->area, &o->box, &o->clip})
      if (!a->IsEmpty()) a->left -= b.x, a->right -= b.x, a->top -= b.y, a->bottom -= b.y;
  }
  o->rotation = rotation;
  o->opacity = uint8_t(opacity);
  o->blend = ce->format->mix_mode;
  o->plot = plot;
  o->target = overlay ? &overlay->graphics : graphics;
  o->enclosing = overlay;
  o->held = 0;
  if (!o->Configure(area.right - area.left, area.bottom - area.top, 32, -1, PXMP::KeepFlags) || !o->raster) {
    delete o;
    r.rotation = 0;
    r.opacity = 255;
    return nullptr;
  }
  o->model = FullTint;
  o->Clear();
  o->graphics.Configure(*o);
  o->held = o->graphics.Hold();
  // The overlay now carries the effects, so r must not apply them a second time.
  r.rotation = 0;
  r.opacity = 255;
  overlay = o;
  return o;
}

PLOT_OVRL* HTML_CMPS::DropOverlay(PLOT_OVRL* o) {
  if (!o) return overlay;
  // Drawing into the raster ends before it is read as an image and before it is deleted.
  if (o->held) o->graphics.Release();
  o->held = 0;
  o->completion = 0;
  if (o->target && o->opacity)
    PNTR::RenderImage(*o, *o->target, o->area, o->clip, o->rotation / 100.0, o->opacity, o->blend,
                      o->rotation ? 8 : 0);
  // Unlink wherever it sits; normally it is the innermost.
  PLOT_OVRL** link = &overlay;
  while (*link && *link != o) link = &(*link)->enclosing;
  if (*link) *link = o->enclosing;
  delete o;
  return overlay;
}

// Makes the same move into raster coordinates as RenderPlot. Without an overlay, or with one of
// zero opacity, it returns null and leaves r untouched.
GRPH* HTML_CMPS::AdjustTransform(PLOT_OVRL* o, PLOT_RSLT& r) {
  if (!o || !o->opacity) return nullptr;
  PAIR b = o->origin;
  r.box.left -= b.x, r.box.right -= b.x, r.box.top -= b.y, r.box.bottom -= b.y;
  if (o->rotation) r.clip.Clear();
  else if (!r.clip.IsEmpty()) r.clip.left -= b.x, r.clip.right -= b.x, r.clip.top -= b.y, r.clip.bottom -= b.y;
  r.shift = b;
  return &o->graphics;
}

void HTML_CMPS::RenderScrollbars(GRPH& graphics) {
  for (ROLL_WDGT* bar : {horizontalBar, verticalBar}) {
    if (!BarPlot(bar)) continue;
    AREA a = bar->area;
    if (!a.IsValid()) continue;
    // A raster without a drawing context of its own (the page layer's)
    // gets the bar drawn into an image, then copied in.
    SIMG scratch;
    // Declared after the image it draws into, so it is destroyed first.
    GRPH scratchPort;
    if (graphics.context) {
      barPort = &graphics;
      barOffset = PAIR(0, 0);
      barClip = clipArea;
    } else {
      if (!scratch.Configure(a.right - a.left, a.bottom - a.top, 32, 0, 0) || !scratchPort.Configure(scratch)) continue;
      barPort = &scratchPort;
      // The negative offset puts the bar's corner at pixel (0, 0) of the image: a bar at left 300
      // gets -300.
      barOffset = PAIR(-a.left, -a.top);
      barClip = AREA(0, 0, a.right - a.left, a.bottom - a.top);
    }
    bar->SetVisible(1, 0);
    bar->Render(clipArea);
    bar->SetVisible(0, 0);
    // The port may point at this turn's local context, so it must not outlive the turn.
    barPort = nullptr;
    if (!graphics.context) {
      AREA shown = a;
      if (!clipArea.IsEmpty()) shown.Clip(clipArea);
      if (shown.IsValid()) {
        // The boxes' walk leaves its last clip on the context.
        AREA kept = graphics.clip;
        graphics.Clip(shown);
        // The source position skips what the clip cut off: a bar at left 300 shown from 310 is
        // read from column 10.
        graphics.Import(scratch, shown.left - a.left, shown.top - a.top, shown.left, shown.top, shown.right - shown.left,
                        shown.bottom - shown.top);
        graphics.Clip(kept);
      }
    }
    exposedArea.Include(a);
  }
}
