// Entering an element in a layout pass: whether it gets a box, what role the
// box plays, where it starts and how large, and its plot.
#include <algorithm>
#include <climits>

#include "composer/Composer.h"
#include "composer/TableParts.h"
#include "style/StyleManager.h"
#include "widgets/Widget.h"

namespace {

bool IsBasic(const HTML_ELMT* e) { return (e->flags & HTML_NODE_BASIC) != 0; }

bool IsReplaced(const HTML_ELMT* e) { return (e->elementFlags & HTML_ELMT_REPLACED) != 0; }

// The layout class of a display code (1 in-line, 2 atomic, 3 block, else the
// code); replaced content, form controls and in-line tables (even empty
// ones) in a line are atomic boxes of their own size; a table part out of
// flow or floated is a block.
unsigned LayoutClass(const HTML_ELMT* e) {
  unsigned d = e->format->junction;
  if (LeavesTable(e)) return 3;
  switch (d) {
    case FRMT_DISPLAY_INLINE:
      if ((IsReplaced(e) || (e->elementFlags & HTML_ELMT_CONTROL)) && !IsBasic(e)) return 2;
      [[fallthrough]];
    case FRMT_DISPLAY_INLINE_BLOCK:
    case FRMT_DISPLAY_INLINE_TABLE: return IsBasic(e) ? 3 : d == FRMT_DISPLAY_INLINE_TABLE ? 2 : d;
    case FRMT_DISPLAY_BLOCK:
    case FRMT_DISPLAY_COMPACT:
    case FRMT_DISPLAY_RUN_IN:
    case FRMT_DISPLAY_TABLE:
    case FRMT_DISPLAY_LIST:
    case FRMT_DISPLAY_LIST_ITEM:
    case FRMT_DISPLAY_FLEX:
    case FRMT_DISPLAY_GRID: return 3;
    case FRMT_DISPLAY_INLINE_FLEX:
    case FRMT_DISPLAY_INLINE_GRID: return 2;
    default: return d;
  }
}

HTML_ELMT* LayoutParent(HTML_ELMT* e) {
  HTML_ELMT* u = e->LayStemElement();
  while (u && (u->state & HTML_STATE_TRANSPARENT)) u = u->LayStemElement();
  return u;
}

int Extra(const HTML_ELMT* e, int side) {
  return e->format->margin[side] + e->format->padding[side] + e->format->border_width[side];
}

// Whether what opens now starts a block's first line, which begins at the
// block's indent; an in-line box inherits the indent but does not indent again.
bool StartsIndentedLine(const HTML_ELMT* u, const ELMT_LYOT* ul, const PLOT* s) {
  if ((u->layoutState & LSTATE_HOLDS_TEXT) || ul->penX != ul->bandLeft) return false;
  unsigned layout = s && !ul->scanPass ? unsigned(s->Layout()) : ul->layoutFlags;
  return !(layout & LAYOUT_INLINE);
}

}  // namespace

// The height of a line holding no text in the element: a forced break's or
// a marker's alone.
int HTML_CMPS::EmptyLineHeight(const HTML_ELMT* e) { return e->format->line_height > 0 ? e->format->line_height : 15; }

void HTML_CMPS::StyleElement(HTML_ELMT* e) {
  if (!e || !page) return;
  if (e->redraw & CHANGE_RESTYLE) {
    int ratio = viewHeight ? viewWidth * 256 / viewHeight : 0;
    if (STYL_MNGR* styles = page->LayStyles()) styles->Stylize(e, printing ? 2 : 1, viewWidth, ratio, Tree());
    e->redraw &= ~unsigned(CHANGE_RESTYLE);
    e->redraw |= CHANGE_FORMAT | CHANGE_LAYOUT;
  }
  if (e->redraw & CHANGE_FORMAT) {
    ELMT_LAYR(e).CompileFormat(page->LayStyles());
    comparedPass = false;
  }
}

void HTML_CMPS::FixLengths(HTML_ELMT* e, FRMT_MTRC& m) {
  constexpr unsigned LengthTriggers = STYL_TRIGGER_LEFT | STYL_TRIGGER_TOP | STYL_TRIGGER_WIDTH |
                                      STYL_TRIGGER_HEIGHT | STYL_TRIGGER_MARGIN;
  const FRMT_MTRC given = m;
  if (ELMT_LYOT* lay = Peek(e)) lay->fixedBaseWidth = m.base_width, lay->widthFixed = 1;
  if (!page || !(e->transitionTriggers & LengthTriggers)) {
    ELMT_LAYR(e).FixDimensions(m);
    // The shown box is for transitions to start from: an element with no
    // trigger starts none, and its shown record is not read (at ten
    // thousand items, a record of the other set touched for nothing).
    if (page) page->CheckLengths(e, e->transitionTriggers ? ShownPlot(e) : nullptr, nullptr, given);
    return;
  }
  const ELMT_FRMT before = *e->format;
  ELMT_LAYR(e).FixDimensions(m);
  page->CheckLengths(e, ShownPlot(e), &before, given);
}

void HTML_CMPS::FixDueLengths(HTML_ELMT* e, ELMT_LYOT* lay, bool measuring, int baseWidth, int baseHeight) {
  bool otherRoom = measuring ? lay->widthFixed && lay->fixedBaseWidth != baseWidth
                             : lay->lengthBasesKept &&
                                   (lay->lengthBaseWidth != baseWidth || lay->lengthBaseHeight != baseHeight);
  if (!(e->redraw & (CHANGE_VIEWPORT_FONT | CHANGE_LAYOUT)) && !otherRoom) return;
  metrics.base_width = baseWidth;
  metrics.base_height = baseHeight;
  FixLengths(e, metrics);
  lay->lengthBaseWidth = baseWidth, lay->lengthBaseHeight = baseHeight;
  lay->lengthBasesKept = 1;
}

void HTML_CMPS::FixUnreachedLengths(HTML_ELMT* e) {
  ELMT_LYOT* lay = e ? Lay(e) : nullptr;
  if (!lay || lay->scanPass || !page) return;
  const int baseWidth = metrics.base_width, baseHeight = metrics.base_height, room = metrics.margin_room;
  FixDueLengths(e, lay, true, -1, -1);
  metrics.base_width = baseWidth, metrics.base_height = baseHeight, metrics.margin_room = room;
}

bool HTML_CMPS::KeepsChildMargins(const HTML_ELMT* e, unsigned plotFlags) {
  return (plotFlags & (PLOT_CLIP_X | PLOT_CLIP_Y | PLOT_ROOT)) ||
         (e->layoutWord & (unsigned(ROLE_TABLE) | unsigned(ROLE_FLEX) | unsigned(ROLE_GRID))) ||
         (e->elementFlags & (HTML_ELMT_REPLACED | HTML_ELMT_CONTROL));
}

bool HTML_CMPS::TopTakesMargin(HTML_ELMT* e) {
  if (!e || !(e->layoutState & LSTATE_TOP_OPEN)) return false;
  ELMT_LYOT* lay = Peek(e);
  PLOT* p = BuildPlot(e);
  return lay && p && (p->Layout() & LAYOUT_BLOCK) && !(p->plotFlags & (PLOT_ROOT | PLOT_CLOSED)) &&
         lay->contentHeight == 0 && !lay->band.first;
}

void HTML_CMPS::ShiftTopChain(HTML_ELMT* e, int positive, int negative) {
  HTML_ELMT* a = e;
  ELMT_LYOT* lay = Peek(a);
  while (!(lay && lay->cleared) && (a->layoutState & LSTATE_TOP_JOINED)) {
    HTML_ELMT* v = LayoutParent(a);
    if (!TopTakesMargin(v)) break;
    a = v;
    lay = Peek(a);
  }
  PLOT* p = BuildPlot(a);
  if (!p) return;
  int shift = positive + negative;
  if (lay && lay->cleared) {
    // The children's margins join the cleared block's own: its border edge
    // goes lower only where the joined margins reach past the floats' end.
    lay->chainPositive += positive, lay->chainNegative += negative;
    const int pos = std::max(lay->clearPositive, lay->chainPositive);
    const int neg = std::min(lay->clearNegative, lay->chainNegative);
    const int delta = (pos - lay->clearPositive) + (neg - lay->clearNegative);
    shift = delta + std::max(lay->clearGap - delta, 0) - std::max(lay->clearGap, 0);
    lay->clearPositive = pos, lay->clearNegative = neg, lay->clearGap -= delta;
  }
  p->margins[1] = int16_t(p->margins[1] + shift);
  p->box.bottom += shift;
}

int HTML_CMPS::LayoutElement(HTML_ELMT* e, unsigned flags) {
  if (!e || (e->elementFlags & HTML_ELMT_NOT_RENDERED) || (e->state & HTML_STATE_HIDDEN) || !page) return LAYOUT_NO_BOX;
  if (e->state & HTML_STATE_TRANSPARENT) {
    // No box, but its own text is laid out in its place with its fonts.
    StyleElement(e);
    if (e->redraw & (CHANGE_VIEWPORT_FONT | CHANGE_LAYOUT)) {
      FRMT_MTRC m = metrics;
      m.base_width = m.base_height = 0;
      ELMT_LAYR(e).FixDimensions(m);
    }
    return LAYOUT_OPEN;
  }
  ELMT_LYOT* lay = Lay(e);
  if (!lay) return LAYOUT_NO_BOX;
  lay->penX = lay->trailingX = lay->bandLeft = lay->bandRight = lay->contentWidth = lay->contentHeight = 0;
  lay->firstLineWidth = lay->linesEnded = 0;
  lay->floatBottom = lay->columnIndex = lay->itemCount = 0;
  lay->markerRoom = lay->markerLine = 0;
  lay->DropMargins();
  lay->extentX = lay->extentY = 0;
  lay->band.Erase();
  lay->layoutFlags = 0;
  e->layoutWord = (e->layoutWord & ~0xFFFFu) | (e->elementFlags & 0xFFFFu & ~unsigned(HTML_LAYOUT_TABLE_PARTS));
  e->layoutState &= ~unsigned(LSTATE_RESET | LSTATE_TOP_OPEN | LSTATE_TOP_JOINED);
  if (flags & CMPS_FULL) {
    e->layoutState &= ~unsigned(LSTATE_KEPT | LSTATE_RESUMED);
    lay->availableWidth = 0;
  }

  // The container.
  HTML_ELMT* u = LayoutParent(e);
  if (u) e->layoutState |= u->layoutState & LSTATE_INHERITED;
  if (u && (u->layoutWord & ROLE_TABLE)) e->layoutState |= LSTATE_IN_TABLE;
  if (u && IsReplaced(u)) e->layoutState |= LSTATE_IN_WIDGET;
  if (!e->number) {
    HTML_NODE* before = nullptr;
    for (HTML_NODE* n = e->stem ? e->stem->branch : nullptr; n && n != e; n = n->peer) before = n;
    while (before && before->branch) {
      HTML_NODE* last = before->branch;
      while (last->peer) last = last->peer;
      before = last;
    }
    // Nodes made during this pass (generated text) have no number yet:
    // their holders stand for them.
    while (before && !before->number && before->stem != e->stem) before = before->stem;
    if (before && !before->number) before = nullptr;
    // Just after the node before it, in the room the pass left between it
    // and the next one, so that it keys as the next full pass, which
    // numbers it, will key it: a tie with the next node would leave their
    // plots in the order they happen to be made.
    e->number = (before ? before->number : e->stem ? e->stem->number : u ? u->number : 0) + 1;
  }
  if (e->layoutState & LSTATE_NO_BOX) return LAYOUT_NO_BOX;
  ELMT_LYOT* ul = u ? Lay(u) : nullptr;
  PLOT* s = u ? BuildPlot(u) : nullptr;
  unsigned v = ul ? ul->scanPass : 0;

  // Style.
  StyleElement(e);
  if (!(flags & CMPS_LOADING) && !lay->scanPass) {
    unsigned handed = e->redraw & (CHANGE_RESTYLE | CHANGE_PENDING_BELOW | CHANGE_VIEWPORT_FONT | CHANGE_LAYOUT);
    if (e->redraw & CHANGE_RESTYLE_CHILDREN) handed |= CHANGE_RESTYLE;
    if (handed)
      for (HTML_NODE* c = e->branch; c; c = c->peer)
        if (c->IsElement()) c->AsElement()->redraw |= handed;
  }

  if (!v) LoadOptions(e);

  // A first line has no box: its text goes into the block's lines. A first
  // letter is an in-line box or a float of its own, closed once it holds
  // its letter; neither is positioned, and neither applies in tables, flex
  // or grid containers.
  const unsigned linePart = (e->elementFlags & STYL_NODE_LINE_PART) ? unsigned(e->tag) : 0u;
  if (linePart && (!u || (u->layoutWord & (unsigned(ROLE_TABLE) | ROLE_FLEX | ROLE_GRID)))) return LAYOUT_NO_BOX;
  if (linePart == HTML_TAG_FIRST_LINE) {
    // Its fonts are all its text needs.
    if (e->redraw & (CHANGE_VIEWPORT_FONT | CHANGE_LAYOUT)) {
      metrics.base_width = metrics.base_height = 0;
      ELMT_LAYR(e).FixDimensions(metrics);
    }
    return LAYOUT_NO_BOX;
  }

  unsigned cls = linePart ? 1u : LayoutClass(e);
  const ELMT_FRMT& f = *e->format;
  // A root without a box still gives the viewport its background; nothing
  // inside it is laid out.
  const bool hiddenRoot = cls == FRMT_DISPLAY_NONE && !u && e->depth == 1;
  if (hiddenRoot) cls = 3;
  if (cls == FRMT_DISPLAY_NONE) {
    e->layoutState |= LSTATE_NO_BOX;
    e->redraw &= ~unsigned(CHANGE_REASONS);
    return LAYOUT_NO_BOX;
  }
  // A box that starts lines of its own starts them clear of the white space
  // before it.
  if (cls != 1) e->layoutState &= ~unsigned(LSTATE_NOT_WHITE);
  // Any element may hold list items: each numbers its own.
  lay->listOrder = 0;
  if (u && IsListItem(e)) NumberListItem(e, u);
  bool outOfFlow = !linePart && (f.position == FRMT_POSITION_ABSOLUTE || f.position == FRMT_POSITION_FIXED);
  if (outOfFlow && v) return LAYOUT_NO_BOX;
  // Table roles: a table, with children or without (an empty table is no
  // block: it is as wide as its edges), and its parts inside it.
  e->layoutWord &= ~unsigned(ROLE_TABLE | ROLE_TABLE_PARTS);
  if (unsigned role = TablePartRole(e)) {
    if (role == ROLE_TABLE && u) {
      e->layoutWord |= ROLE_TABLE;
      if (cls == 1) cls = 2;
    } else if (HTML_ELMT* t = role != ROLE_TABLE ? TableOf(e) : nullptr) {
      // A column is one while its table has columns (in the walk before its
      // scan counts them: while it has rows or cells): a table that has none
      // opens as a block, so its columns have no box in the measuring passes
      // either (they would count there as boxes the real pass lacks).
      const ELMT_LYOT* tl = Peek(t);
      bool column = role == ROLE_COLUMN || role == ROLE_COLUMN_GROUP;
      if (!column || (tl && (tl->tracks.count || (tl->scanPass == SCAN_TABLE && TableHasParts(t)))))
        e->layoutWord |= role;
    }
    // Columns show only through their table's cells: without a table that
    // lays out rows they have no box of their own.
    if ((role == ROLE_COLUMN || role == ROLE_COLUMN_GROUP) && !(e->layoutWord & role)) return LAYOUT_NO_BOX;
  }
  e->layoutWord &= ~unsigned(ROLE_FLEX);
  if ((f.junction == FRMT_DISPLAY_FLEX || f.junction == FRMT_DISPLAY_INLINE_FLEX) && u && e->branch)
    e->layoutWord |= ROLE_FLEX;
  bool flexRole = (e->layoutWord & ROLE_FLEX) != 0;
  e->layoutWord &= ~unsigned(ROLE_GRID);
  if ((f.junction == FRMT_DISPLAY_GRID || f.junction == FRMT_DISPLAY_INLINE_GRID) && u && e->branch)
    e->layoutWord |= ROLE_GRID;
  bool gridRole = (e->layoutWord & ROLE_GRID) != 0;
  bool inGrid = u && (u->layoutWord & ROLE_GRID) && ul;
  // A flex item's record in its container's list, once the container measured it.
  FLEX_ITEM* flexItem = nullptr;
  bool inFlex = u && (u->layoutWord & ROLE_FLEX);
  if (inFlex && ul && ul->items && lay->trackIndex > 0 && lay->trackIndex <= ul->items->flex.count &&
      ul->items->flex[lay->trackIndex - 1].element == e)
    flexItem = &ul->items->flex[lay->trackIndex - 1];
  bool tableRole = (e->layoutWord & ROLE_TABLE) != 0;
  unsigned tablePart = e->layoutWord & ROLE_TABLE_PARTS;

  // The horizon.
  bool inFlow = !outOfFlow && f.float_mode == FRMT_SIDE_NONE;
  if (!v && !(flags & (CMPS_CONTENT | CMPS_KEEP_VIEWPORT)) && inFlow && s && ul &&
      !(e->layoutState & LSTATE_KEPT)) {
    if (resumeElement && (passFlags & CMPS_CUT_SHORT)) return LAYOUT_NO_BOX;
    if (s->InFlow() && !(flags & CMPS_LOADING)) {
      int y = DocumentY(s, ul->contentHeight);
      if (fragmentTarget && fragmentTarget->number >= e->number)
        layoutHorizon = y + ((flags & CMPS_REFLECTION) ? CMPS_LONG_HORIZON : CMPS_HORIZON);
      if (y > layoutHorizon) {
        if (resumeElement) return LAYOUT_NO_BOX;
        resumeElement = e;
        lay->penX = ul->penX;
        lay->bandRight = ul->bandRight;
        lay->bandLeft = ul->bandLeft;
        lay->contentWidth = ul->contentWidth;
        lay->contentHeight = ul->contentHeight;
        lay->floatBottom = ul->floatBottom;
        lay->pendingMargin = ul->pendingMargin;
        lay->pendingNegative = ul->pendingNegative;
        lay->columnIndex = ul->columnIndex;
        lay->itemCount = ul->itemCount;
        lay->extentX = ul->extentX;
        lay->extentY = ul->extentY;
        if (e->layoutState & LSTATE_IN_TABLE) passFlags |= CMPS_CUT_SHORT;
        return LAYOUT_NO_BOX;
      }
    }
  }
  if ((flags & CMPS_LOADING) && s && ul) {
    int y = DocumentY(s, ul->contentHeight);
    if (e == viewportAnchor) horizonTop = viewHeight + y;
    else if (horizonTop && s->InFlow() && y > horizonTop) return LAYOUT_NO_BOX;
  }

  // Measuring passes.
  // Whether the width shrinks to fit; the style tells before the lengths
  // are fixed below.
  const bool replaced = IsReplaced(e);
  WDGT* sizing = SizingWidget(e);
  bool shrinkWidth = !linePart && !replaced && !sizing && (f.float_mode != FRMT_SIDE_NONE || cls == 2 || outOfFlow) &&
                     ELMT_LAYR(e).LayWidth(metrics, 0) < 0;
  if ((tableRole || flexRole || gridRole) && !(e->layoutState & LSTATE_OWN_PASSES)) {
    // A table, flex or grid container measures itself again when something below it changed.
    if (e->redraw & CHANGE_PENDING_BELOW) {
      lay->tracks.Erase();
      if (lay->items) lay->items->flex.Erase();
      if (flexRole || gridRole) NormalizeFlex(e);
      if (flexRole && !v && s && FoldsFlexMeasure(e, lay, flags)) {
        // Its opening measures the items as it sizes them.
        lay->scanPass = 0;
      } else {
        lay->scanPass = tableRole ? SCAN_TABLE : SCAN_PREFERRED;
        e->layoutState |= LSTATE_OWN_PASSES;
      }
      e->redraw |= CHANGE_LAYOUT;
    } else if (v) {
      lay->scanPass = SCAN_MEASURED;
    } else if (lay->scanPass) {
      lay->scanPass = 0;
      e->redraw |= CHANGE_LAYOUT;
    }
  } else if (!(e->layoutState & LSTATE_OWN_PASSES)) {
    if (v) {
      lay->scanPass = uint16_t(lay->scanPass == SCAN_MEASURED ? unsigned(SCAN_MEASURED) : v);
    } else if (lay->scanPass) {
      lay->scanPass = 0;
      e->redraw |= CHANGE_LAYOUT;
    }
  }
  if (!v && !lay->scanPass && shrinkWidth && s && (e->redraw & CHANGE_PENDING_BELOW)) {
    lay->scanPass = SCAN_PREFERRED;
    e->layoutState |= LSTATE_OWN_PASSES;
    e->redraw |= CHANGE_LAYOUT;
  }
  bool measuring = v != 0 || lay->scanPass != 0;

  // The containing box and the room it offers.
  PLOT* containing = s;
  int availW = -1, availH = -1;
  int staticX = 0, staticY = 0;
  bool containerWidthOpen = false, containerHeightOpen = false;
  bool crossedInline = false;  // the way up to an out-of-flow box's containing box met an in-line box
  AREA gridZone(0, 0, 0, 0);
  if (s && ul && !measuring) {
    if (outOfFlow) {
      if (e->layoutState & (LSTATE_KEPT | LSTATE_RESUMED)) {
        staticX = lay->keptX, staticY = lay->keptY;
      } else {
        staticX = ul->penX, staticY = ul->contentHeight;
        if (cls >= 3 && ul->band.first) staticX = 0, staticY = CloseBand(u, ul->contentHeight, BAND_MEASURE);
        lay->keptX = staticX, lay->keptY = staticY;
      }
      e->layoutState |= LSTATE_PLACED_OUT;
      PLOT* c = s;
      while (c->container && !(c->Layout() & (f.position == FRMT_POSITION_FIXED ? 0u : unsigned(LAYOUT_POSITIONED)))) {
        if (c->Layout() & LAYOUT_INLINE) crossedInline = true;
        staticX += c->OriginX();
        staticY += c->OriginY();
        c = c->container;
      }
      containing = c;
      availW = c->box.right - c->box.left - c->margins[0] - c->margins[2] - c->borders[0] - c->borders[2];
      availH = c->box.bottom - c->box.top - c->margins[1] - c->margins[3] - c->borders[1] - c->borders[3];
      // Reaching the root, the containing block is the initial one: the
      // viewport the root's box covers, its border included.
      if (ContainsByViewport(c)) {
        availW += c->borders[0] + c->borders[2];
        availH += c->borders[1] + c->borders[3];
      }
    } else {
      if ((s->Layout() & LAYOUT_INLINE) && cls >= 3) {
        PLOT* p = s;
        while (p->container && (p->Layout() & LAYOUT_INLINE)) p = p->container;
        if (f.float_mode != FRMT_SIDE_NONE) {
          s->plotFlags |= PLOT_INLINE_FLOATS | PLOT_OVERFLOWS;
          containing = p;
        } else {
          s->box.right = s->box.left + p->ContentWidth();
          s->kindBits = (s->kindBits & ~(uint64_t(LAYOUT_INLINE) << PLOT_LAYOUT_SHIFT)) |
                        (uint64_t(LAYOUT_ATOMIC) << PLOT_LAYOUT_SHIFT);
          KeyAsBox(s);
        }
      }
      availW = containing->ContentWidth();
      availH = containing->ContentHeight();
      if (availW < 0) availW = 0;
      if (availH < 0) availH = 0;
      // A grid item is laid out in its area.
      if (inGrid) TakeGridLines(ul, e);
      if (inGrid && UbicateGridZone(e, ul->grid, gridZone)) {
        availW = gridZone.right - gridZone.left;
        availH = gridZone.bottom - gridZone.top;
      }
    }
    containerWidthOpen = (containing->plotFlags & PLOT_WIDTH_FROM_CONTENT) &&
                         !(containing->plotFlags & (PLOT_CLOSED | PLOT_RELAYING));
    containerHeightOpen = (containing->plotFlags & PLOT_HEIGHT_FROM_CONTENT) &&
                          !(containing->plotFlags & (PLOT_CLOSED | PLOT_RELAYING));
    // The root's box is the viewport whatever it holds: the room it gives
    // down is the viewport's, also once its content made it taller.
    if ((containing->plotFlags & PLOT_ROOT) && (containing->plotFlags & PLOT_HEIGHT_FROM_CONTENT) && !outOfFlow) {
      containerHeightOpen = false;
      availH = viewHeight - containing->margins[1] - containing->margins[3] - containing->borders[1] -
               containing->borders[3] - containing->paddings[1] - containing->paddings[3];
      if (availH < 0) availH = 0;
    }
  } else if (measuring && ul) {
    availW = ul->bandRight;
  }
  // A measuring pass offers no room worth keeping.
  if ((e->layoutState & (LSTATE_KEPT | LSTATE_RESUMED)) && lay->availableWidth > 0) availW = lay->availableWidth;
  else if (!measuring) lay->availableWidth = availW;

  // Lengths.
  // Percentages resolve against the room offered now: lengths fixed against
  // other room (a stretched item's height on an earlier pass) are fixed again.
  // A measuring pass has no room yet: what the container kept from the last
  // pass must not size a percentage, or each pass would measure another width.
  int baseWidth = containerWidthOpen || measuring ? -1 : availW, baseHeight = containerHeightOpen ? -1 : availH;
  if (!u) baseWidth = viewWidth, baseHeight = viewHeight;
  FixDueLengths(e, lay, measuring, baseWidth, baseHeight);
  lay->sizeModes = unsigned(f.auto_flags) << 24;
  int exL = Extra(e, 0), exT = Extra(e, 1), exR = Extra(e, 2), exB = Extra(e, 3);
  int width = f.width, height = f.height;
  // Replaced content whose size neither its lengths nor its picture give
  // takes the default size of an SVG picture (an SVG element's or an
  // embedded SVG image's), else the placeholder's.
  if (replaced) {
    auto zoomed = [&](int v) { return zoomFactor ? int((int64_t(v) * zoomFactor + 0x8000) >> 16) : v; };
    bool svg = e->tag == HTML_TAG_SVG || (page && page->IsVectorPicture(e->document));
    if (width < 0) width = zoomed(svg ? CMPS_SVG_WIDTH : CMPS_PLACEHOLDER_WIDTH);
    if (height < 0) height = zoomed(svg ? CMPS_SVG_HEIGHT : CMPS_PLACEHOLDER_HEIGHT);
    if (f.min_width >= 0 && width < f.min_width) width = f.min_width;
    if (f.min_height >= 0 && height < f.min_height) height = f.min_height;
  }
  // A control's widget, in its element's font, fills in the width of a box
  // in a line or being measured and any height; the widget covers the
  // content box. The font carries the page's zoom already.
  if (e->widget && (e->elementFlags & HTML_ELMT_CONTROL)) DressWidget(e);
  if (sizing && (width < 0 || height < 0)) {
    const PAIR planned = PlanWidget(sizing, lay->scanPass ? lay->scanPass : v);
    if (width < 0 && (cls < 3 || measuring)) width = planned.x;
    if (height < 0) height = planned.y;
    if (width >= 0 && f.min_width >= 0 && width < f.min_width) width = f.min_width;
    if (f.min_height >= 0 && height < f.min_height) height = f.min_height;
  }

  unsigned layoutFlags = 0, plotFlags = lay->sizeModes & (PLOT_WIDTH_FROM_CONTENT | PLOT_HEIGHT_FROM_CONTENT);
  // Replaced content and sized controls keep their size whatever they hold.
  if (replaced || sizing) plotFlags &= ~unsigned(PLOT_WIDTH_FROM_CONTENT | PLOT_HEIGHT_FROM_CONTENT);
  AREA box;
  short margins[4] = {f.margin[0], f.margin[1], f.margin[2], f.margin[3]};
  // Rows, row groups and columns hold cells, not content of their own: their
  // overflow is the cells' and is never cut.
  const bool clipsContent = !(tablePart & (ROLE_ROW | ROLE_GROUPS | ROLE_COLUMN | ROLE_COLUMN_GROUP));
  if (f.overflow_x != FRMT_OVERFLOW_VISIBLE && clipsContent) plotFlags |= PLOT_CLIP_X;
  if (f.overflow_y != FRMT_OVERFLOW_VISIBLE && clipsContent) plotFlags |= PLOT_CLIP_Y;
  if (f.overflow_y != FRMT_OVERFLOW_VISIBLE || outOfFlow || f.float_mode || cls == 2 || e->tag == HTML_TAG_BODY)
    plotFlags |= PLOT_HOLDS_FLOATS;
  bool clips = (plotFlags & (PLOT_CLIP_X | PLOT_CLIP_Y)) != 0;
  auto shrinkToFit = [&](int room) {
    int w = room - exL - exR;
    if (w > lay->preferredWidth) w = lay->preferredWidth;
    if (w < lay->minimumWidth) w = lay->minimumWidth;
    return w < 0 ? 0 : w;
  };
  // Given the whole room, a shrinking box keeps it: its wrapped lines do not
  // make it narrower when it closes.
  auto keepWholeRoom = [&](int width, int room) {
    if (width == room - exL - exR && width < lay->preferredWidth) plotFlags &= ~unsigned(PLOT_WIDTH_FROM_CONTENT);
  };
  int penX = 0, bandRight = -1, inlineRoom = 0;
  // The table's columns settle its width; a table without columns is a block.
  auto openTable = [&](int available) {
    if (OpenTable(e, available, box)) {
      plotFlags &= ~unsigned(PLOT_WIDTH_FROM_CONTENT);
    } else {
      e->layoutWord &= ~unsigned(ROLE_TABLE);
      tableRole = false;
    }
  };

  if (!ul || (!s && !measuring)) {
    if (e->depth != 1 || u) return LAYOUT_NO_BOX;
    metrics.root_font = f.font.size > 0 ? f.font.size : metrics.root_font;
    if (f.line_height > 0) metrics.root_line = f.line_height;
    // The viewport holds the root; a height of its own (a percentage is of
    // the viewport) makes the room its children's percentages resolve against.
    int rootHeight = viewHeight;
    if (f.height >= 0) rootHeight = f.height + f.padding[1] + f.padding[3] + f.border_width[1] + f.border_width[3];
    box = AREA(0, 0, viewWidth > 1 ? viewWidth : 1, rootHeight > 1 ? rootHeight : 1);
    for (short& m : margins) m = 0;
    layoutFlags = LAYOUT_BLOCK | LAYOUT_FIXED;
    plotFlags = (plotFlags & ~unsigned(PLOT_WIDTH_FROM_CONTENT | PLOT_HEIGHT_SHRINKS)) | PLOT_ROOT;
  } else if (measuring) {
    layoutFlags = cls >= 3 && !f.float_mode ? unsigned(LAYOUT_BLOCK)
                  : f.float_mode              ? unsigned(LAYOUT_FLOAT)
                  : cls == 2                  ? unsigned(LAYOUT_ATOMIC | LAYOUT_ATOMIC_CONTENT)
                                              : unsigned(LAYOUT_INLINE);
    if (e->tag == HTML_TAG_BR) layoutFlags = LAYOUT_BLOCK;
    // Items of a column container stack, so each ends the measured line.
    if (inFlex && !outOfFlow)
      layoutFlags = LAYOUT_ITEM | ((u->format->flex_direction & FLEX_COLUMN_BIT) ? unsigned(LAYOUT_BLOCK) : 0u);
    if (inGrid && !outOfFlow) layoutFlags = LAYOUT_ITEM | LAYOUT_BLOCK;
  } else if (e->tag == HTML_TAG_BR) {
    // In an in-line box the break ends the line of the boxes around it too,
    // also when the box holds nothing yet.
    if (ul->band.first || (s && (s->Layout() & LAYOUT_INLINE)))
      CloseBand(u, ul->contentHeight, BAND_FORCED | BAND_CONTINUES | BAND_FROM_TEXT);
    else {
      ul->contentHeight += EmptyLineHeight(u);
      ul->DropMargins();
      AREA strip(0, ul->contentHeight, s->ContentWidth(), ul->contentHeight + FLOAT_PROBE_HEIGHT);
      GetFreeSegment(u, s, strip);
      ul->penX = ul->bandLeft = strip.left;
      ul->bandRight = strip.right > strip.left ? strip.right : strip.left;
    }
    if (f.clear_side) RaiseLevel(u, s, f.clear_side);
    e->layoutState |= LSTATE_LAID_OUT;
    return LAYOUT_UNIT;
  } else if (e->tag == HTML_TAG_FRAMESET || e->tag == HTML_TAG_FRAME) {
    for (short& m : margins) m = 0;
    layoutFlags = e->tag == HTML_TAG_FRAMESET ? OpenFrameset(e, u, box) : OpenFrame(e, u, box);
    if (!layoutFlags) return LAYOUT_NO_BOX;
    plotFlags &= ~unsigned(PLOT_TRANSFORM | PLOT_WIDTH_FROM_CONTENT | PLOT_HEIGHT_FROM_CONTENT);
  } else if (outOfFlow) {
    const int16_t* o = f.offsets;
    int W = availW, Hc = availH;
    bool autoL = o[0] == FRMT_NONE, autoR = o[2] == FRMT_NONE, autoT = o[1] == FRMT_NONE, autoB = o[3] == FRMT_NONE;
    // Lengths against a size its content still sets, or a static position
    // inside an in-line box that has not found its place: the box waits for
    // its containing box to close, which lays it out again.
    ELMT_LAYR layer(e);
    bool settled = (containing->plotFlags & (PLOT_CLOSED | PLOT_RELAYING)) != 0;
    bool waits = (containerWidthOpen && (layer.HasPercentualX() || (width < 0 && !autoL && !autoR))) ||
                 (containerHeightOpen && (layer.HasPercentualY() || (height < 0 && !autoT && !autoB))) ||
                 (!settled && crossedInline && ((autoL && autoR) || (autoT && autoB)));
    if (waits && containing->element) {
      e->layoutState |= LSTATE_DEFERRED;
      e->redraw |= CHANGE_LAYOUT;
      containing->element->redraw |= CHANGE_DEFERRED_WAIT;
      lay->availableWidth = 0;
      return LAYOUT_NO_BOX;
    }
    int pl = containing->paddings[0], pt = containing->paddings[1];
    if (ContainsByViewport(containing)) pl += containing->borders[0], pt += containing->borders[1];
    bool sizedX = width >= 0, sizedY = height >= 0;
    if (width < 0 && !autoL && !autoR) {
      width = W - o[2] - o[0] - exL - exR;
      if (width < 0) width = 0;
      plotFlags &= ~unsigned(PLOT_WIDTH_FROM_CONTENT);
    } else if (width < 0) {
      // Shrink to fit the containing padding box, less the offset that is
      // set (or the static place when neither is).
      int room = W - (autoL && autoR ? staticX + pl : autoL ? o[2] : o[0]);
      width = lay->preferredWidth > 0 || lay->minimumWidth > 0 ? shrinkToFit(room > 0 ? room : 0) : 0;
      keepWholeRoom(width, room);
    }
    int outerW = width + exL + exR;
    int x = autoL && autoR ? staticX : autoL ? W - o[2] - outerW - pl : o[0] - pl;
    if (autoL && !autoR) plotFlags |= PLOT_RIGHT_PENDING;
    int h = height < 0 ? 50 : height;
    if (height < 0 && !autoT && !autoB) {
      h = Hc - o[3] - o[1] - exT - exB;
      if (h < 0) h = 0;
      height = h;
      plotFlags &= ~unsigned(PLOT_HEIGHT_FROM_CONTENT);
    }
    int outerH = h + exT + exB;
    int y = autoT && autoB ? staticY : autoT ? Hc - o[3] - outerH - pt : o[1] - pt;
    if (autoT && !autoB) plotFlags |= PLOT_BOTTOM_PENDING;
    int freeW = width, freeH = h;
    ELMT_LAYR(e).ModerateExtents(width, h, 0);
    box = AREA(x, y, x + width + exL + exR, y + h + exT + exB);
    // Auto margins take the room that both offsets and the size leave
    // (a size its limits changed counts as given); with any of those auto
    // they stay 0.
    if (width != freeW) sizedX = true;
    if (h != freeH) sizedY = true;
    unsigned autos = f.format_flags & FRMT_AUTO_MARGIN_BITS;
    if (sizedX && !autoL && !autoR && (autos & 0x50)) {
      int free = W - o[0] - o[2] - (box.right - box.left);
      int left = (autos & 0x50) == 0x50 ? (free > 0 ? free / 2 : 0) : (autos & 0x10) ? free : 0;
      margins[0] = short(margins[0] + left);
      margins[2] = short(margins[2] + free - left);
      box.right += free;
    }
    if (sizedY && !autoT && !autoB && (autos & 0xA0)) {
      int free = Hc - o[1] - o[3] - (box.bottom - box.top);
      int top = (autos & 0xA0) == 0xA0 ? free / 2 : (autos & 0x20) ? free : 0;
      margins[1] = short(margins[1] + top);
      margins[3] = short(margins[3] + free - top);
      box.bottom += free;
    }
    layoutFlags = f.position == FRMT_POSITION_FIXED ? LAYOUT_FIXED : LAYOUT_ABSOLUTE;
    plotFlags |= PLOT_HOLDS_FLOATS;
    for (int i = 0; i < 4; ++i)
      if (f.clip[i] != FRMT_NONE) plotFlags |= PLOT_CLIP_RECT;
    if (tableRole) openTable(box.right - box.left);
    if (flexRole)
      OpenFlex(e, box.right - box.left, box.bottom - box.top, exL + exR, exT + exB, box.right - box.left, plotFlags, box);
    if (gridRole) OpenGrid(e, box.right - box.left, box.bottom - box.top, exL + exR, exT + exB, plotFlags, box);
  } else if (inGrid) {
    // Every in-flow child, floated or not, is an item placed at its area's
    // corner; a stretched item takes the area's width, any other shrinks to
    // fit it.
    ul->DropMargins();
    unsigned justify = f.special_justify ? f.special_justify : u->format->common_justify;
    bool replaced = (e->elementFlags & (HTML_ELMT_REPLACED | HTML_ELMT_CONTROL)) != 0;
    bool stretch = justify == FRMT_ALIGN_STRETCH || (justify == FRMT_ALIGN_NORMAL && !replaced);
    if (width < 0) {
      width = availW - exL - exR;
      if (stretch) plotFlags &= ~unsigned(PLOT_WIDTH_FROM_CONTENT);
      else if (lay->preferredWidth < width) width = lay->preferredWidth;
    }
    if (width < 0) width = 0;
    int h = height < 0 ? 0 : height;
    box = AREA(gridZone.left, gridZone.top, gridZone.left + width + exL + exR, gridZone.top + h + exT + exB);
    layoutFlags = LAYOUT_ITEM;
    plotFlags |= PLOT_HOLDS_FLOATS;
    if (tableRole) openTable(availW);
    if (flexRole) OpenFlex(e, box.right - box.left, box.bottom - box.top, exL + exR, exT + exB, availW, plotFlags, box);
    if (gridRole) OpenGrid(e, box.right - box.left, box.bottom - box.top, exL + exR, exT + exB, plotFlags, box);
  } else if (f.float_mode != FRMT_SIDE_NONE) {
    // A floated first letter grows to its letter when it closes.
    if (width < 0) width = linePart ? 0 : shrinkToFit(availW);
    int h = height < 0 ? 50 : height;
    int y = (e->layoutState & LSTATE_KEPT) ? lay->keptY : ul->contentHeight;
    int x = (e->layoutState & LSTATE_KEPT) ? lay->keptX : 0;
    box = AREA(x, y, x + width + exL + exR, y + h + exT + exB);
    layoutFlags = LAYOUT_FLOAT;
    plotFlags |= PLOT_HOLDS_FLOATS | (f.float_mode == FRMT_SIDE_RIGHT ? PLOT_RIGHT_FLOAT : PLOT_LEFT_FLOAT);
    if (tableRole) openTable(availW);
    if (flexRole) OpenFlex(e, box.right - box.left, box.bottom - box.top, exL + exR, exT + exB, availW, plotFlags, box);
    if (gridRole) OpenGrid(e, box.right - box.left, box.bottom - box.top, exL + exR, exT + exB, plotFlags, box);
  } else if (inFlex && f.float_mode == FRMT_SIDE_NONE) {
    ul->DropMargins();
    bool column = u->format->flex_direction & FLEX_COLUMN_BIT;
    int x = (e->layoutState & LSTATE_KEPT) ? lay->keptX : 0, y = (e->layoutState & LSTATE_KEPT) ? lay->keptY : 0;
    unsigned align = f.special_align ? f.special_align : u->format->common_align;
    bool stretch = align >= FRMT_ALIGN_NORMAL;
    if (width < 0) {
      width = availW - exL - exR < lay->preferredWidth ? availW - exL - exR : lay->preferredWidth;
      // Items of wrapping columns keep their own widths until their lines
      // are formed; their line's width stretches them then.
      if (column && stretch && !u->format->flex_wrap)
        width = availW - exL - exR, plotFlags &= ~unsigned(PLOT_WIDTH_FROM_CONTENT);
    }
    if (height < 0) {
      height = availH >= 0 ? availH - exT - exB : 0;
      // Only a single line is as high as its container before the lines
      // are formed; items of wrapping lines stretch when they are placed.
      if (!column && stretch && !u->format->flex_wrap && !(containing->plotFlags & PLOT_HEIGHT_FROM_CONTENT))
        plotFlags &= ~unsigned(PLOT_HEIGHT_FROM_CONTENT);
    }
    if (flexItem && !column) {
      width = flexItem->size - exL - exR;
      plotFlags &= ~unsigned(PLOT_WIDTH_FROM_CONTENT);
    } else if (flexItem && flexItem->basis >= 0) {
      height = flexItem->basis;
      plotFlags &= ~unsigned(PLOT_HEIGHT_FROM_CONTENT);
    }
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    box = AREA(x, y, x + width + exL + exR, y + height + exT + exB);
    layoutFlags = LAYOUT_ITEM;
    plotFlags |= PLOT_HOLDS_FLOATS;
    // An item that is a container itself lays its own children out, within
    // the main size its line gave it.
    int offered = (plotFlags & PLOT_WIDTH_FROM_CONTENT) ? availW : box.right - box.left;
    if (tableRole) openTable(offered);
    if (flexRole) OpenFlex(e, box.right - box.left, box.bottom - box.top, exL + exR, exT + exB, offered, plotFlags, box);
    if (gridRole) OpenGrid(e, box.right - box.left, box.bottom - box.top, exL + exR, exT + exB, plotFlags, box);
  } else if (tablePart) {
    HTML_ELMT* T = TableOf(e);
    ELMT_LYOT* tl = Peek(T);
    if (!tl) return LAYOUT_NO_BOX;
    const ELMT_FRMT& tf = *T->format;
    bool separate = tf.cell_type == 1;
    int hs = tf.cell_spacing[0] > 0 ? tf.cell_spacing[0] : 0, vs = tf.cell_spacing[1] > 0 ? tf.cell_spacing[1] : 0;
    // Collapsed: the inner half of a border lies in the part's box (the
    // left and top halves rounded down, as the cells' are).
    for (int side = 0; side < 4; ++side)
      margins[side] = short(separate   ? 0
                            : side < 2 ? -(f.border_width[side] / 2)
                                       : -((f.border_width[side] + 1) / 2));
    ul->DropMargins();
    if ((tablePart & ROLE_CELL) && separate)
      margins[0] = short(hs / 2), margins[1] = short(vs / 2), margins[2] = short((hs + 1) / 2), margins[3] = short((vs + 1) / 2);
    int offered = height < 0 ? int(TABLE_AUTO_PART_HEIGHT)
                             : height + exT + exB - f.margin[1] - f.margin[3] + margins[1] + margins[3];
    if (tablePart & ROLE_CELL) {
      layoutFlags = OpenCell(e, offered, box);
      plotFlags |= PLOT_HOLDS_FLOATS;
    } else if (tablePart & ROLE_ROW) {
      layoutFlags = OpenRow(e, u, offered, box);
    } else if (tablePart & ROLE_GROUPS) {
      layoutFlags = OpenRowGroup(e, box);
    } else if (tablePart & (ROLE_COLUMN | ROLE_COLUMN_GROUP)) {
      layoutFlags = OpenColumn(e, box);
    } else {
      for (int side = 0; side < 4; ++side) margins[side] = f.margin[side];
      bool beside = f.caption_side == FRMT_CAPTION_LEFT || f.caption_side == FRMT_CAPTION_RIGHT;
      if (width < 0) width = beside ? shrinkToFit(viewWidth) : tl->contentWidth - exL - exR;
      if (width < 0) width = 0;
      box = AREA(0, 0, width + exL + exR, (height < 0 ? 0 : height) + exT + exB);
      layoutFlags = TABLE_PART_FLAGS;
    }
    if (!layoutFlags) return LAYOUT_NO_BOX;
    plotFlags &= ~unsigned(PLOT_WIDTH_FROM_CONTENT);
  } else if (cls >= 3) {
    int top = ul->contentHeight;
    if (!(e->layoutState & LSTATE_KEPT)) {
      // An inside marker with no text to share a line with takes one of its
      // own above the block.
      if (ul->markerRoom && !ul->band.first && !ul->contentHeight) {
        ul->markerLine = EmptyLineHeight(u);
        ul->contentHeight += ul->markerLine;
        ul->DropMargins();
        ul->penX = ul->bandLeft;
      }
      ul->markerRoom = 0;
      if (ul->band.first) CloseBand(u, ul->contentHeight, 0);
      const int penBefore = ul->contentHeight, pendingBefore = ul->pendingMargin,
                negativeBefore = ul->pendingNegative;
      const bool cleared = f.clear_side && ClearBlock(u, s, f.clear_side, f.margin[1]);
      // The top margin collapses with the adjoining ones above it: the
      // largest positive and the most negative of them are settled, the
      // ones below the pen already.
      int P = ul->pendingMargin, N = ul->pendingNegative, mt = f.margin[1];
      int P1 = mt > P ? mt : P, N1 = mt < N ? mt : N;
      int shift = (P1 - P) + (N1 - N);
      // At the open top of its container the margin goes above the
      // container instead, and the box starts at the pen.
      if (shift && TopTakesMargin(u)) {
        ShiftTopChain(u, P1 - P, N1 - N);
        shift = 0;
      }
      if (TopTakesMargin(u)) e->layoutState |= LSTATE_TOP_JOINED;
      top = ul->contentHeight + shift - mt;
      const bool afterClearance = ul->marginsCleared;
      ul->DropMargins();
      lay->DropMargins();
      lay->cleared = cleared;
      lay->chainPositive = lay->chainNegative = 0;
      lay->clearPositive = std::max(pendingBefore, int(f.margin[1]));
      lay->clearNegative = std::min(negativeBefore, int(f.margin[1]));
      lay->clearGap = ul->contentHeight - (penBefore + (lay->clearPositive - pendingBefore) +
                                           (lay->clearNegative - negativeBefore));
      if (!f.padding[1] && !f.border_width[1] && !(e->elementFlags & HTML_ELMT_GENERATED) &&
          !KeepsChildMargins(e, plotFlags)) {
        e->layoutState |= LSTATE_TOP_OPEN;
        lay->pendingMargin = P1, lay->pendingNegative = N1;
        // Below clearance the margins above are spent: none collapses on.
        if (cleared) lay->DropMargins();
        else lay->marginsCleared = afterClearance;
      }
    } else {
      top = lay->keptY;
    }
    const bool autoWidth = width < 0;
    if (width < 0) {
      width = availW - exL - exR;
      if (width < 0) width = 0;
      plotFlags &= ~unsigned(PLOT_WIDTH_FROM_CONTENT);
    }
    int h = height < 0 ? 50 : height;
    ELMT_LAYR(e).ModerateExtents(width, h, 0);
    int x = (e->layoutState & LSTATE_KEPT) ? lay->keptX : 0;
    box = AREA(x, top, x + width + exL + exR, top + h + exT + exB);
    layoutFlags = LAYOUT_BLOCK;
    // A flex or grid container lays its items out on its own, away from the
    // floats around it: of auto width, it narrows to the room beside them
    // before its items are sized.
    const bool ownContext = flexRole || gridRole;
    int offered = availW;
    if (ownContext && autoWidth && !(e->layoutState & LSTATE_KEPT)) {
      AREA seg(0, top, availW, box.bottom);
      GetFreeSegment(u, s, seg);
      int room = seg.right - seg.left;
      if (room < box.right - box.left && room > exL + exR && f.min_width <= room - exL - exR)
        box.right = box.left + room, offered = room;
    }
    const bool tableBlock = tableRole;
    if (tableRole) openTable(outOfFlow ? viewWidth : availW);
    // A table without columns (only a caption, or nothing) is a block of
    // the width its content measured, as a table of auto width is.
    if (tableBlock && !tableRole && autoWidth && !(e->layoutState & LSTATE_KEPT)) {
      int narrow = shrinkToFit(availW);
      ELMT_LAYR(e).ModerateExtents(narrow, h, 0);
      box.right = box.left + narrow + exL + exR;
    } else if (tableBlock && !tableRole && !(e->layoutState & LSTATE_KEPT)) {
      // Its set width is a table's: a TABLE element's holds its edges.
      const int paddings[4] = {f.padding[0], f.padding[1], f.padding[2], f.padding[3]};
      box.right = box.left + TableInnerWidth(e, width, paddings) + exL + exR;
    }
    if (flexRole) OpenFlex(e, box.right - box.left, box.bottom - box.top, exL + exR, exT + exB, offered, plotFlags, box);
    if (gridRole) OpenGrid(e, box.right - box.left, box.bottom - box.top, exL + exR, exT + exB, plotFlags, box);
    bool beside = clips || tableBlock || ownContext || (e->elementFlags & (HTML_ELMT_REPLACED | HTML_ELMT_CONTROL));
    if (beside && !(e->layoutState & LSTATE_KEPT)) {
      layoutFlags |= LAYOUT_BESIDE_FLOATS;
      // The border box keeps clear of the floats; the margins may lie beside
      // or over them.
      int outerW = box.right - box.left, outerH = box.bottom - box.top;
      const int borderTop = top + margins[1], borderH = std::max(0, outerH - margins[1] - margins[3]);
      AREA seg(0, borderTop, availW, borderTop + borderH);
      GetFreeSegment(u, s, seg);
      // A clipping box of auto width narrows to the room beside the floats.
      const bool narrows = autoWidth && clips && !tableRole && !flexRole && !gridRole &&
                           !(e->elementFlags & (HTML_ELMT_REPLACED | HTML_ELMT_CONTROL)) &&
                           seg.right - seg.left > exL + exR && f.min_width <= seg.right - seg.left - exL - exR;
      // Where it stands, its border box may already keep clear: negative
      // margins can take it out past the floats' side of the container.
      const int borderL = box.left + margins[0], borderR = box.right - margins[2];
      const bool clear = (borderR <= 0 || borderL >= seg.left) && (borderL >= availW || borderR <= seg.right);
      // A table of auto width narrows to the room beside the floats, down
      // to what its columns need; else it keeps the whole width.
      auto tableNarrows = [&](const AREA& room) {
        const int wide = room.right - room.left;
        if (!tableRole || !autoWidth || wide >= outerW || wide <= 0) return false;
        openTable(wide);
        if (tableRole && box.right - box.left <= wide) {
          outerW = box.right - box.left;
          return true;
        }
        if (tableRole) openTable(availW);
        return false;
      };
      if (clear) {
      } else if (seg.right - seg.left >= outerW || (plotFlags & PLOT_WIDTH_SHRINKS) || tableNarrows(seg)) {
        box.left = seg.left;
        box.right = seg.left + outerW;
      } else if (narrows) {
        box.left = seg.left;
        box.right = seg.right;
      } else {
        // Down past float bottoms until the box fits beside the floats left:
        // its border edge goes to a float's bottom, its top margin above it.
        int y = borderTop;
        for (int step = 0; step < 1000; ++step) {
          int below = NextFloatBottom(u, s, y);
          if (below <= y) break;
          y = below;
          seg = AREA(0, y, availW, y + borderH);
          if (!GetFreeSegment(u, s, seg) || seg.right - seg.left >= outerW || tableNarrows(seg)) break;
        }
        if (y > borderTop) {
          ul->contentHeight += y - borderTop;
          ul->DropMargins();
          ul->penX = 0;
        }
        box = AREA(seg.left, y - margins[1], seg.left + outerW, y - margins[1] + outerH);
      }
    }
  } else if (cls == 2) {
    if (width < 0) width = shrinkToFit(availW), keepWholeRoom(width, availW);
    int h = height < 0 ? 50 : height;
    if (StartsIndentedLine(u, ul, s)) ul->penX += u->format->text_indent;
    box = AREA(0, ul->contentHeight, width + exL + exR, ul->contentHeight + h + exT + exB);
    layoutFlags = LAYOUT_ATOMIC | LAYOUT_ATOMIC_CONTENT;
    if (tableRole) openTable(availW);
    if (flexRole) OpenFlex(e, box.right - box.left, box.bottom - box.top, exL + exR, exT + exB, availW, plotFlags, box);
    if (gridRole) OpenGrid(e, box.right - box.left, box.bottom - box.top, exL + exR, exT + exB, plotFlags, box);
  } else {
    if (StartsIndentedLine(u, ul, s)) ul->penX += u->format->text_indent;
    int w = ul->bandRight - ul->penX;
    // Its text may take the line up to the container's end: the right
    // margin, border and padding end only its last line.
    inlineRoom = w - exL;
    if (w < exL + exR + 10) w = exL + exR + 10;
    box = AREA(ul->penX, ul->contentHeight, ul->penX + w, ul->contentHeight + exT + exB);
    layoutFlags = LAYOUT_INLINE;
    plotFlags &= ~unsigned(PLOT_CLIP_X | PLOT_CLIP_Y | PLOT_WIDTH_FROM_CONTENT | PLOT_HEIGHT_FROM_CONTENT |
                           PLOT_HOLDS_FLOATS);
  }
  if (f.position == FRMT_POSITION_RELATIVE && !linePart) layoutFlags |= LAYOUT_RELATIVE;
  if (f.position == FRMT_POSITION_STICKY && !linePart) layoutFlags |= LAYOUT_STICKY;

  // Layers and painting.
  if (e->layoutWord & HTML_LAYOUT_TRANSFORMED) plotFlags |= PLOT_TRANSFORM | PLOT_MORPHED, layoutFlags |= LAYOUT_OWN_LAYER;
  if (f.opacity == 0) plotFlags |= PLOT_INVISIBLE;
  else if (f.opacity < 255) plotFlags |= PLOT_TRANSLUCENT, layoutFlags |= LAYOUT_OWN_LAYER;
  if (containing && (containing->plotFlags & PLOT_INVISIBLE)) plotFlags |= PLOT_INVISIBLE;
  if (f.visibility == 0) plotFlags |= PLOT_HIDDEN;

  // Counter text, before measuring passes read it.
  if (e->elementFlags & HTML_ELMT_GENERATED)
    for (HTML_NODE* c = e->branch; c; c = c->peer)
      if (c->IsRecord() && static_cast<HTML_TEXT*>(c)->counter) {
        ResolveCounters(e);
        break;
      }

  // Measuring: sizes only, no plot.
  if (measuring) {
    if (e->layoutState & LSTATE_IN_WIDGET) {
      lay->scanPass = 0;
      return LAYOUT_NO_BOX;
    }
    lay->layoutFlags = uint16_t(layoutFlags);
    lay->outerExtraX = int16_t(exL + exR);
    lay->outerExtraY = int16_t(exT + exB);
    lay->bandRight = width;
    if (lay->scanPass == SCAN_MEASURED) return LAYOUT_UNIT;
    if (lay->scanPass == SCAN_MINIMUM) lay->minimumWidth = 0;
    if (lay->scanPass == SCAN_PREFERRED) lay->preferredWidth = 0;
    if (flexRole && (e->layoutState & LSTATE_OWN_PASSES)) BeginFlexGather(e, lay);
    if (gridRole && (e->layoutState & LSTATE_OWN_PASSES)) BeginGridGather(e, lay);
    // A first letter is measured when its block's text reaches it.
    if (linePart) {
      lay->contentWidth = width > 0 ? width : 0;
      return LAYOUT_NO_BOX;
    }
    // An inside marker opens the first line, as in the real pass.
    if (!(layoutFlags & LAYOUT_INLINE)) lay->penX = lay->markerRoom = InsideMarkerRoom(e, f.font.font);
    if (width < 0) {
      lay->contentWidth = f.min_width > 0 ? f.min_width : 0;
      if ((e->layoutState & LSTATE_OWN_PASSES) || tablePart) return LAYOUT_OPEN;
      return lay->scanPass == SCAN_MINIMUM && f.overflow_x == FRMT_OVERFLOW_AUTO ? LAYOUT_UNIT : LAYOUT_OPEN;
    }
    // An item of a row may shrink below its width, down to its own minimum
    // width when it has one, else to what its content needs at least (none
    // when it hides what overflows).
    if (lay->scanPass == SCAN_MINIMUM && ShrinksBelowWidth(e, u)) {
      if (f.min_width >= 0 || f.overflow_x != FRMT_OVERFLOW_VISIBLE || !e->branch) {
        lay->contentWidth = f.min_width >= 0 ? std::min<int>(f.min_width, width) : 0;
        return LAYOUT_UNIT;
      }
      lay->contentWidth = 0;
      return LAYOUT_OPEN;
    }
    lay->contentWidth = width;
    return (e->layoutState & LSTATE_OWN_PASSES) || tablePart ? LAYOUT_OPEN : LAYOUT_UNIT;
  }

  if (e->tag == HTML_TAG_BODY) plotFlags |= PLOT_HOLDS_FLOATS;
  // A first letter waits, closed, for its letter.
  if (linePart) plotFlags |= PLOT_WIDTH_GROWS | PLOT_CLOSED;
  PLOT* p = InsertPlot(e, u, containing, box, margins, layoutFlags, plotFlags);
  if (!p) return LAYOUT_NO_BOX;
  // A widget in a line puts its baseline where a line of its font centred
  // in its height has it.
  if (sizing && (layoutFlags & LAYOUT_ATOMIC)) {
    const int inner = box.bottom - box.top - exT - exB;
    const int baseline = exT + (inner + sizing->ascent - sizing->descent) / 2;
    p->ascent = int16_t(baseline < 0 ? 0 : baseline);
  }
  if ((tablePart & (ROLE_COLUMN | ROLE_COLUMN_GROUP | ROLE_ROW | ROLE_GROUPS)) && TableOf(e)) {
    if (TableOf(e)->format->cell_type == 1)
      for (int side = 0; side < 4; ++side) p->paddings[side] = p->borders[side] = 0;
    else
      // A collapsed border straddles the grid line: the part's content box
      // stays on the grid, its border half outside and half inside.
      for (int side = 0; side < 4; ++side)
        p->paddings[side] = int16_t(side < 2 ? -(p->borders[side] - p->borders[side] / 2) : -(p->borders[side] / 2));
  }
  lay->layoutFlags = uint16_t(layoutFlags);
  bandRight = p->ContentWidth();
  if ((layoutFlags & (LAYOUT_INLINE | LAYOUT_ATOMIC)) == LAYOUT_INLINE && inlineRoom > bandRight) bandRight = inlineRoom;
  if ((layoutFlags & LAYOUT_BLOCK) && !(layoutFlags & LAYOUT_BESIDE_FLOATS) && containing) {
    AREA strip(0, 0, bandRight, FLOAT_PROBE_HEIGHT);
    GetFreeSegment(e, p, strip);
    penX = strip.left;
    bandRight = strip.right > strip.left ? strip.right : strip.left;
  }
  lay->penX = lay->bandLeft = penX;
  lay->bandRight = bandRight;
  // An inside marker opens the first line.
  if (!(layoutFlags & LAYOUT_INLINE) && (lay->markerRoom = InsideMarkerRoom(e, f.font.font))) lay->penX += lay->markerRoom;
  // An in-line or atomic box's text goes on from its container's pen, part
  // of a pixel included.
  lay->penFine = (layoutFlags & (LAYOUT_INLINE | LAYOUT_ATOMIC)) && ul ? ul->PenFine() : 0;
  lay->fineAt = lay->penX;
  e->redraw &= ~unsigned(CHANGE_PENDING_BELOW | CHANGE_REASONS | CHANGE_DEFERRED_WAIT | CHANGE_REALIGN |
                         CHANGE_RESTYLE_CHILDREN);
  e->redraw |= CHANGE_REPAINT;
  e->layoutState &= ~unsigned(LSTATE_DEFERRED | LSTATE_KEPT | LSTATE_RESUMED);
  e->layoutState |= LSTATE_LAID_OUT;
  return (e->elementFlags & HTML_ELMT_WIDGET_CONTENT) || linePart || hiddenRoot ? LAYOUT_UNIT : LAYOUT_OPEN;
}
