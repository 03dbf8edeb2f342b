// Which part of the tree a pass lays out again and when: full, resumed,
// local and content passes, the queue of changed elements, and repaint
// marking. A pass builds the set that is not shown and exchanges the two
// sets only when it completes.
#include <cstring>

#include "composer/Composer.h"
#include "style/StyleManager.h"

namespace {

bool IsBasic(const HTML_NODE* n) { return n && (n->flags & HTML_NODE_BASIC) != 0; }
bool InDocument(const HTML_NODE* n) { return n && (n->flags & HTML_NODE_IN_DOCUMENT) != 0; }

// The next node after node's subtree, or null.
HTML_NODE* SkipSubtree(const HTML_NODE* node) {
  const HTML_NODE* n = node;
  while (n && !n->peer) n = n->stem;
  return n ? n->peer : nullptr;
}

// Whether an element's size follows its picture's natural size: lengths
// that give the width and the height, or one of them and a ratio, leave the
// picture nothing to size.
bool SizedByPicture(const HTML_ELMT* e) {
  const ELMT_FRMT& f = *e->format;
  const unsigned autos = unsigned(f.auto_flags) << 24;
  const bool width = (autos & FRMT_WIDTH_AUTO) != 0, height = (autos & FRMT_HEIGHT_AUTO) != 0;
  return f.aspect_ratio > 0 ? width && height : width || height;
}

// Starts loading what laying out a node reads first (its header, its
// layout record and the record its plot reuses in the set being built), so
// that a walk over many siblings does not wait on each in turn. The node
// itself was asked for one step earlier.
void PrefetchNode(const HTML_NODE* n, int set) {
  __builtin_prefetch(n);
  __builtin_prefetch(reinterpret_cast<const char*>(n) + 64);
  if (n->layout) {
    __builtin_prefetch(n->layout);
    __builtin_prefetch(static_cast<const char*>(n->layout) + 64);
  }
  if (const HTML_BOX* b = n->boxes[set]) PrefetchPlot(static_cast<const PLOT*>(b));
}

}  // namespace

int HTML_CMPS::Rebuild(HTML_ELMT* e, unsigned flags) {
  const bool outer = rebuildDepth == 0;
  if (outer) {
    // Only a plain pass due to resized pictures alone, over plots painted
    // before; a frame's page is painted by its host's walk.
    comparedPass = resizedOnly && !e && !flags && (passFlags & CMPS_RENDERED) && !(mode & CMPS_GUEST) &&
                   !(outdated & CMPS_OUT_PASS_DUE & ~unsigned(CMPS_OUT_QUEUED | CMPS_OUT_AREA));
    resizedOnly = false;
  }
  ++rebuildDepth;
  int done = RunPass(e, flags);
  --rebuildDepth;
  if (outer) comparedPass = false;
  return done;
}

int HTML_CMPS::RunPass(HTML_ELMT* e, unsigned flags) {
  if (outdated & CMPS_OUT_AREA) {
    // Painting reads no clip as the page's area.
    auto clipOf = [this](const AREA& c) { return c.IsEmpty() || !c.IsValid() ? pageArea : c; };
    const AREA area = pageArea, clip = clipOf(clipArea);
    if (!Reubicate(flags)) return 0;
    // Moved or resized, the page is painted whole.
    if (!(pageArea == area) || !(clipOf(clipArea) == clip) ||
        (outdated & CMPS_OUT_PASS_DUE & ~unsigned(CMPS_OUT_QUEUED)))
      comparedPass = false;
  } else if (!IsBound()) {
    return 0;
  }
  if (!(flags & CMPS_NESTED) && (passFlags & CMPS_PASS_RUNNING)) return 0;
  ++passSerial;
  if (flags & CMPS_CONTENT) return e ? ContentPass(e, flags) : 0;
  if (flags & CMPS_ROOT_SEARCH) return e ? RootSearch(e, flags) : 0;
  if (flags & CMPS_RESUME) return ResumedPass(flags);
  if (outdated & CMPS_OUT_FULL) return FullPass(flags);
  if (outdatedQueue.first) return RunQueue(flags);
  outdated &= ~unsigned(CMPS_OUT_PASS_DUE);
  return 1;
}

int HTML_CMPS::RelayItem(HTML_ELMT* e, unsigned flags) {
  // Lengths are fixed again now, against the item's new room, and at the
  // next pass; the mark is handed down to the subtree as passes enter it.
  if (e) e->redraw |= CHANGE_LAYOUT;
  int done = Rebuild(e, flags | CMPS_NESTED);
  if (e) e->redraw |= CHANGE_LAYOUT;
  return done;
}

int HTML_CMPS::RunQueue(unsigned flags) {
  // Many elements changed together (pictures that came at once): each local
  // pass would copy the whole shown set first, so one full pass lays them
  // all out, unless one is to be styled first.
  if (outdatedQueue.LayItemCount() > CMPS_QUEUE_LIMIT) {
    bool styled = false;
    for (LIST<HTML_ELMT*>::NODE* q = outdatedQueue.first; q && !styled; q = q->next)
      styled = (q->item->redraw & (CHANGE_RESTYLE | CHANGE_FORMAT)) != 0;
    if (!styled) return FullPass(flags);
  }
  int guard = 0;
  while (LIST<HTML_ELMT*>::NODE* q = outdatedQueue.first) {
    HTML_ELMT* e = q->item;
    outdatedQueue.RemoveNode(q);
    if (++guard > 1000000) break;
    if (!InDocument(e)) continue;
    if (e->format->junction == FRMT_DISPLAY_NONE && !(e->redraw & (0x4 | CHANGE_RESTYLE | CHANGE_REASONS))) continue;
    if (e->redraw & (CHANGE_RESTYLE | CHANGE_FORMAT)) Design(e, 0x20);
    if (!(e->redraw & CHANGE_REASONS)) continue;
    PLOT* old = ShownPlot(e);
    bool local = !(e->redraw & CHANGE_REASON_ROOT) && !IsBasic(e) && old && !old->NextPlot() &&
                 !(old->Layout() & (LAYOUT_INLINE | LAYOUT_ATOMIC)) && !(old->plotFlags & PLOT_INLINE_FLOATS) &&
                 old->box.bottom - old->box.top <= CMPS_LOCAL_HEIGHT_LIMIT;
    if (local) {
      uint8_t shown = shownSet, build = buildSet;
      unsigned changes = e->redraw;
      AREA before = old->box;
      const LOCAL_SHAPE shape = LocalShape(e, old);
      if (Rebuild(e, flags | CMPS_LOCAL | CMPS_ROOT_SEARCH) == 1) {
        PLOT* now = ShownPlot(e);
        if (now && (now->box == before || KeepsTheRest(e, now, shape))) continue;
      }
      shownSet = shown;
      buildSet = build;
      e->redraw = changes;
    }
    Rebuild(e, flags | CMPS_ROOT_SEARCH);
  }
  outdated &= ~unsigned(CMPS_OUT_PASS_DUE);
  return 1;
}

HTML_CMPS::LOCAL_SHAPE HTML_CMPS::LocalShape(HTML_ELMT* e, const PLOT* p) {
  LOCAL_SHAPE shape;
  shape.box = p->box;
  shape.marginTop = p->margins[1];
  shape.marginBottom = p->margins[3];
  shape.plotFlags = p->plotFlags;
  shape.kindBits = p->kindBits;
  if (const ELMT_LYOT* lay = Peek(e)) shape.reachX = ReachX(p, lay), shape.reachY = ReachY(p, lay);
  return shape;
}

bool HTML_CMPS::KeepsTheRest(HTML_ELMT* e, const PLOT* now, const LOCAL_SHAPE& was) {
  // A block in the flow whose width changed and whose vertical extent did
  // not: the boxes after it stay where they are when nothing outside it
  // depends on its width (its container's size, floats beside it, the
  // container's overflow).
  const unsigned kept = PLOT_CLIP_X | PLOT_CLIP_Y | PLOT_HIDDEN | PLOT_INVISIBLE | PLOT_OVERFLOWS | PLOT_SCROLLS_X |
                        PLOT_SCROLLS_Y | PLOT_HOLDS_FLOATS | PLOT_INLINE_FLOATS | PLOT_TRANSFORM;
  if (now->Layout() != LAYOUT_BLOCK || (was.kindBits & PLOT_LAYOUT_MASK) != (now->kindBits & PLOT_LAYOUT_MASK))
    return false;
  if ((now->plotFlags & kept) != (was.plotFlags & kept) || (now->plotFlags & PLOT_HOLDS_FLOATS)) return false;
  if (now->box.left != was.box.left || now->box.top != was.box.top || now->box.bottom != was.box.bottom) return false;
  if (now->margins[1] != was.marginTop || now->margins[3] != was.marginBottom) return false;
  if (e->format->float_mode != FRMT_SIDE_NONE || e->format->position != FRMT_POSITION_STATIC) return false;
  const PLOT* cp = now->container;
  HTML_ELMT* parent = cp ? cp->element : nullptr;
  const ELMT_LYOT* pl = parent ? Peek(parent) : nullptr;
  const ELMT_LYOT* lay = Peek(e);
  if (!cp || !pl || !lay || (cp->plotFlags & PLOT_ROOT)) return false;
  if (cp->Layout() != LAYOUT_BLOCK && cp->Layout() != (LAYOUT_BLOCK | LAYOUT_RELATIVE)) return false;
  if (cp->plotFlags & (PLOT_WIDTH_FROM_CONTENT | PLOT_WIDTH_GROWS | PLOT_WIDTH_SHRINKS)) return false;
  if (parent->redraw & CHANGE_REALIGN) return false;
  // The container's extent stays what its other content makes it.
  int rx = ReachX(now, lay), ry = ReachY(now, lay);
  if (rx != was.reachX && (was.reachX >= pl->extentX || rx > pl->extentX)) return false;
  if (ry != was.reachY && (was.reachY >= pl->extentY || ry > pl->extentY)) return false;
  // Nothing inside it leaves the flow, and no float beside it.
  for (HTML_NODE* n = e; n; n = n->LayNextNodeWithin(e))
    for (const PLOT* q = FirstPlot(n, shownSet); q && q->IsValid(); q = q->NextPlot())
      if (q->Layout() & (LAYOUT_FLOAT | LAYOUT_OUT_OF_FLOW | LAYOUT_STICKY | LAYOUT_ITEM | LAYOUT_TABLE_PART))
        if (n != e) return false;
  int top = DocumentY(cp, now->box.top), bottom = top + (now->box.bottom - now->box.top);
  for (int set = 0; set < 2; ++set) {
    const PLACED_FLOATS& list = placed[set];
    for (int i = 0; i < list.count; ++i) {
      const PLOT* f = list.items[i];
      if (!f || !f->IsValid() || !(f->Layout() & LAYOUT_FLOAT)) continue;
      if (f->placedBottom > top && f->placedTop < bottom) return false;
      if (f->element && e->Contains(f->element)) return false;
    }
  }
  return true;
}

int HTML_CMPS::RootSearch(HTML_ELMT* e, unsigned flags) {
  if (flags & (CMPS_LOCAL | CMPS_SELF_ONLY | CMPS_NESTED)) return LocalPass(e, flags);
  if (outdated & CMPS_OUT_FULL) return FullPass(flags & ~unsigned(CMPS_ROOT_SEARCH));
  for (HTML_ELMT* a = e; a; a = a->LayStemElement()) {
    if (IsBasic(a)) return FullPass(flags & ~unsigned(CMPS_ROOT_SEARCH));
    if ((flags & CMPS_REFLECTION) && !(a->redraw & (CHANGE_RESTYLE | CHANGE_REASONS)) && ShownPlot(a))
      return ContentPass(a, flags & ~unsigned(CMPS_ROOT_SEARCH));
    if ((a->format->position == FRMT_POSITION_ABSOLUTE || a->format->position == FRMT_POSITION_FIXED) &&
        (a->layoutState & LSTATE_PLACED_OUT))
      return LocalPass(a, flags & ~unsigned(CMPS_ROOT_SEARCH));
  }
  // Outside the document's element tree: the shown set stays.
  return 1;
}

int HTML_CMPS::ContentPass(HTML_ELMT* e, unsigned flags) {
  bool nested = flags & CMPS_NESTED;
  if (!nested) ReplicatePlots();
  ELMT_LYOT* lay = Lay(e);
  PLOT* p = BuildPlot(e);
  if (!lay || !p) return Finish(e, 1, flags);
  lay->penX = lay->trailingX = lay->bandLeft = lay->contentWidth = lay->contentHeight = 0;
  lay->firstLineWidth = lay->linesEnded = 0;
  lay->bandRight = p->ContentWidth();
  lay->floatBottom = lay->columnIndex = lay->itemCount = 0;
  lay->DropMargins();
  lay->listOrder = 0;
  lay->band.Erase();
  p->plotFlags &= ~unsigned(PLOT_CLOSED);
  for (HTML_NODE* n = e->LayNextNodeWithin(e); n; n = n->LayNextNodeWithin(e)) {
    if (n->IsElement()) n->AsElement()->redraw |= CHANGE_LAYOUT;
    for (PLOT* q = FirstPlot(n, buildSet); q; q = q->NextPlot()) q->Invalidate();
  }
  flags |= CMPS_CONTENT;
  if (!nested) ReplicateRoamers();
  if (e->branch) Walk(e->branch, e->depth, flags);
  else CloseElement(e, flags);
  return Finish(e, 1, flags);
}

int HTML_CMPS::LocalPass(HTML_ELMT* e, unsigned flags) {
  bool nested = flags & CMPS_NESTED;
  unsigned reasons = (outdated & CMPS_OUT_REASONS) | CHANGE_REASONS;
  if (!nested) ReplicatePlots();
  ELMT_LYOT* lay = Lay(e);
  if (!lay) return 0;
  e->layoutState |= LSTATE_KEPT;
  if (!(e->layoutState & LSTATE_PLACED_OUT))
    if (PLOT* p = BuildPlot(e)) lay->keptX = p->box.left, lay->keptY = p->box.top;
  if (flags & CMPS_SELF_ONLY) {
    e->redraw |= CHANGE_LAYOUT;
  } else {
    int step = NumberStep(e);
    int number = e->number;
    for (HTML_NODE* n = e; n; n = n->LayNextNodeWithin(e), number += step) {
      n->number = number;
      if (n->IsElement()) n->AsElement()->redraw |= reasons;
      for (PLOT* q = FirstPlot(n, buildSet); q; q = q->NextPlot()) {
        if (q->IsValid()) dirtyArea.Include(q->drawnArea);
        q->Invalidate();
      }
    }
  }
  flags |= CMPS_ROOT_SEARCH;
  if (!nested) ReplicateRoamers();
  Walk(e, e->depth, flags);
  return Finish(e, 2, flags);
}

int HTML_CMPS::NumberStep(const HTML_NODE* top) {
  // A subtree that gained nodes during the pass (anonymous items, generated
  // boxes) passing the next node's number would paint after it, where the
  // next full pass keeps it before.
  int step = CMPS_NUMBER_STEP;
  const HTML_NODE* after = top ? SkipSubtree(top) : nullptr;
  if (!after || after->number <= top->number) return step;
  long count = 0;
  for (const HTML_NODE* n = top; n; n = n->LayNextNodeWithin(top)) ++count;
  long room = long(after->number) - top->number;
  if (count * step > room) step = int(room / count > 1 ? room / count : 1);
  return step;
}

int HTML_CMPS::ResumedPass(unsigned flags) {
  HTML_ELMT* e = resumeElement;
  if (!e) return 0;
  bool nested = flags & CMPS_NESTED;
  unsigned reasons = (outdated & CMPS_OUT_REASONS) | CHANGE_REASONS;
  if (!nested) ReplicatePlots();
  ELMT_LYOT* lay = Lay(e);
  if (!lay) return 0;
  if (!(e->layoutState & LSTATE_PLACED_OUT)) e->layoutState |= LSTATE_RESUMED;
  HTML_ELMT* parent = e->LayStemElement();
  PLOT* pp = parent ? BuildPlot(parent) : nullptr;
  if (pp) {
    ELMT_LYOT* pl = Lay(parent);
    if (pl) {
      pl->penX = lay->penX;
      pl->bandLeft = lay->bandLeft;
      pl->bandRight = lay->bandRight;
      pl->contentWidth = lay->contentWidth;
      pl->contentHeight = lay->contentHeight;
      pl->floatBottom = lay->floatBottom;
      pl->pendingMargin = lay->pendingMargin;
      pl->pendingNegative = lay->pendingNegative;
      pl->columnIndex = lay->columnIndex;
      pl->itemCount = lay->itemCount;
      pl->extentX = lay->extentX;
      pl->extentY = lay->extentY;
    }
    PLOT* below = nullptr;
    for (PLOT* q = pp; q; below = q, q = q->container) {
      ELMT_LYOT* ql = Peek(q->element);
      if (ql && q->element != parent && below) {
        ql->penX = below->box.left;
        ql->contentHeight = ql->floatBottom = ql->extentY = below->lineTop;
      }
      if (ql)
        for (LIST<PLOT*>::NODE* b = ql->band.first; b;) {
          LIST<PLOT*>::NODE* next = b->next;
          if (b->item->replica) b->item = b->item->replica;
          else ql->band.RemoveNode(b);
          b = next;
        }
      q->plotFlags &= ~unsigned(PLOT_CLOSED | PLOT_PLACED);
    }
  }
  for (HTML_NODE* n = e; n; n = n->LayNextNode()) {
    if (n->IsElement()) n->AsElement()->redraw |= reasons;
    for (PLOT* q = FirstPlot(n, buildSet); q; q = q->NextPlot()) q->Invalidate();
  }
  if (!nested) ReplicateRoamers();
  flags |= CMPS_RESUMED;
  resumeElement = nullptr;
  layoutHorizon += (flags & CMPS_REFLECTION) ? CMPS_LONG_HORIZON : CMPS_HORIZON;
  Walk(e, 0, flags);
  return Finish(e, 3, flags);
}

int HTML_CMPS::FullPass(unsigned flags) {
  ++gridCells.epoch;
  ++fullPasses;
  gridCells.cells = 0;
  HTML_TREE* tree = Tree();
  HTML_ELMT* html = tree ? tree->LayBasicNode(HTML_TAG_HTML) : nullptr;
  unsigned reasons = (outdated & CMPS_OUT_REASONS) + CHANGE_REASONS;
  flags &= ~unsigned(CMPS_FULL | CMPS_ROOT_SEARCH);
  if (page->IsLoading()) {
    flags |= CMPS_LOADING | CMPS_FULL;
    if (outdated & CMPS_OUT_RESTYLE) {
      reasons &= ~unsigned(CHANGE_RESTYLE | CHANGE_PENDING_BELOW);
      passFlags |= CMPS_RESTYLE_OWED;
    }
  } else {
    flags |= CMPS_FULL;
    if (passFlags & CMPS_RESTYLE_OWED) {
      reasons = (outdated & CMPS_OUT_REASONS) | CMPS_OUT_THRESHOLD;
      passFlags &= ~unsigned(CMPS_RESTYLE_OWED);
    }
  }
  metrics.manager = page->LayStyles();
  metrics.fonts = page->LayFonts();
  metrics.view_width = viewWidth;
  metrics.view_height = viewHeight;
  metrics.zoom = zoomFactor;
  metrics.text_zoom = fontFactor;
  int base = page->LayBaseFontSize();
  int64_t factor = zoomFactor && fontFactor ? (int64_t(zoomFactor) * fontFactor + 0x8000) >> 16
                                            : (zoomFactor ? zoomFactor : fontFactor);
  int size = factor ? int((int64_t(base) * factor + 0x8000) >> 16) : base;
  metrics.root_font = int16_t(size);
  metrics.root_line = int16_t((size * 120 + 50) / 100);
  metrics.flags = uint8_t((mode & CMPS_GUEST) | ((passFlags >> 1) & FRMT_METRICS_MONOSPACE));
  resumeElement = nullptr;
  layoutHorizon = scrollY + ((flags & CMPS_REFLECTION) ? CMPS_LONG_HORIZON : CMPS_HORIZON);
  horizonTop = 0;
  if (!html) return Finish(nullptr, 4, flags);
  // Nodes are numbered in document order; numbers a pass changes (nodes it
  // makes or moves) change the tree's links as well.
  const uint64_t stamp = HtmlTreeEditStamp();
  if (stamp != numberedStamp || numberedFrom != html) {
    int number = CMPS_NUMBER_STEP;
    for (HTML_NODE* n = html; n; n = n->LayNextNode(), number += CMPS_NUMBER_STEP) {
      n->number = number;
      if (n->IsElement()) n->AsElement()->redraw |= reasons;
    }
    numberedStamp = stamp, numberedFrom = html;
  } else {
    for (HTML_NODE* n = html; n; n = n->LayNextNode())
      if (n->IsElement()) n->AsElement()->redraw |= reasons;
  }
  InvalidateSet(buildSet);
  roamers[buildSet].Erase();
  placed[buildSet].Clear();
  RestartPlotSearch(buildSet);
  Walk(html, 0, flags);
  return Finish(html, 4, flags);
}

void HTML_CMPS::Walk(HTML_NODE* node, unsigned boundary, unsigned flags) {
  bool nested = flags & CMPS_NESTED;
  if (!nested) passFlags |= CMPS_PASS_RUNNING;
  long steps = 0;
  while (node) {
    int result = -1;
    if (node->IsElement()) {
      if (HTML_NODE* after = node->peer) {
        PrefetchNode(after, buildSet);
        if (after->peer) __builtin_prefetch(after->peer);
      }
      result = LayoutElement(node->AsElement(), flags);
      if (result == LAYOUT_OPEN && node->branch) {
        node = node->branch;
        continue;
      }
    } else if (node->IsRecord()) {
      HTML_NODE* parent = node->stem;
      LayoutRecord(static_cast<HTML_TEXT*>(node), parent && parent->IsElement() ? parent->AsElement() : nullptr, 0, 0);
    }
    HTML_NODE* next = SkipSubtree(node);
    unsigned d = next ? next->depth : 0;
    unsigned limit = d > boundary ? d : boundary;
    HTML_NODE* from = node->IsElement() && result > 0 ? node : node->stem;
    HTML_NODE* resume = nullptr;
    for (HTML_NODE* c = from; c && c->kind != HTML_KIND_ROOT && c->depth >= limit && c->depth; c = c->stem) {
      if (c->IsElement() && (resume = CloseElement(c->AsElement(), flags))) break;
    }
    // A measured element is laid out again; its passes are bounded, the
    // guard only keeps a fault from looping.
    if (resume && ++steps < 1000000) {
      node = resume;
      continue;
    }
    if (!next || next->depth <= boundary) break;
    node = next;
  }
}

void HTML_CMPS::ExchangeSets() {
  uint8_t s = shownSet;
  shownSet = buildSet;
  buildSet = s;
}

int HTML_CMPS::Finish(HTML_ELMT* e, int kind, unsigned flags) {
  if (flags & CMPS_NESTED) return 1;
  passFlags &= ~unsigned(CMPS_PASS_RUNNING | CMPS_CUT_SHORT);
  caretPlot = nullptr;
  caretOffset = -1;
  caretX = 0;
  ReplicateSelection();
  ExchangeSets();
  if (kind <= 2) {
    MakeDrawable(e);
  } else {
    plots[shownSet].cursor = plots[shownSet].first;
    PLOT* first = plots[shownSet].first ? &plots[shownSet].first->item : nullptr;
    if (first && first->IsValid() && (first->plotFlags & PLOT_ROOT))
      if (ELMT_LYOT* rl = Peek(first->element)) {
        contentWidth = rl->extentX;
        contentHeight = rl->extentY;
      }
    outdatedQueue.Erase();
    outdated &= ~unsigned(CMPS_OUT_PASS_DUE);
    passFlags |= CMPS_LAID_OUT;
    // Neither set holds a clone that this pass and the one before left unused.
    if (kind == 4) PruneClones(fullPasses - 1);
  }
  if (plots[shownSet].first &&
      !(comparedPass && !(outdated & CMPS_OUT_WHOLE_PAGE) && DrawChangedPlots())) {
    outdated |= CMPS_OUT_WHOLE_PAGE;
  }
  return 1;
}

AREA HTML_CMPS::PlacedBox(const PLOT* p, bool& transformed) {
  const PLOT_PLACE at = PlaceInContainers(p, 0, PAIR(pageArea.left, pageArea.top));
  if (at.transformed) transformed = true;
  return at.box;
}

namespace {

// Whether two plots of a node paint the same, their place aside.
bool SameLook(const PLOT* a, const PLOT* b) {
  constexpr uint64_t kind = PLOT_KIND_MASK | PLOT_DEPTH_MASK | PLOT_LEVELS_MASK | PLOT_FONT_MASK | PLOT_LAYOUT_MASK;
  constexpr uint32_t transient = PLOT_CLOSED | PLOT_PLACED | PLOT_RELAYING | PLOT_RIGHT_PENDING | PLOT_BOTTOM_PENDING |
                                 PLOT_PAINTED;
  if (a->element != b->element || (a->kindBits & kind) != (b->kindBits & kind) ||
      (a->plotFlags & ~transient) != (b->plotFlags & ~transient))
    return false;
  if (a->box.right - a->box.left != b->box.right - b->box.left || a->box.bottom - a->box.top != b->box.bottom - b->box.top)
    return false;
  if (std::memcmp(a->paintKey, b->paintKey, PLOT_KEY_BYTES) || std::memcmp(a->margins, b->margins, sizeof a->margins) ||
      std::memcmp(a->paddings, b->paddings, sizeof a->paddings) || std::memcmp(a->borders, b->borders, sizeof a->borders) ||
      std::memcmp(a->borderStyles, b->borderStyles, sizeof a->borderStyles))
    return false;
  if (a->clearSides != b->clearSides || a->ascent != b->ascent || a->descent != b->descent || a->fineX != b->fineX ||
      a->offsetX != b->offsetX || a->offsetY != b->offsetY || a->selectFrom != b->selectFrom ||
      a->selectTo != b->selectTo || a->translateX != b->translateX || a->translateY != b->translateY ||
      a->scaleX != b->scaleX || a->scaleY != b->scaleY || a->rotation != b->rotation)
    return false;
  const long na = a->text ? a->text->count : 0, nb = b->text ? b->text->count : 0;
  return na == nb && (!na || !std::memcmp(a->text->data, b->text->data, size_t(na) * sizeof(char16_t)));
}

// Whether a box paints anything of its own (its content's plots are
// compared by themselves): a ground (the document element's is the page's,
// the same wherever its box ends), borders, content it shows, a clip or an
// overlay over its content.
bool PaintsItsBox(const PLOT* p) {
  const HTML_ELMT* e = p->element;
  if (e->elementFlags & (HTML_ELMT_REPLACED | HTML_ELMT_FRAMED | HTML_ELMT_CONTROL)) return true;
  if (HTML_CMPS::IsListItem(e)) return true;
  // The root's clip is the view, whatever its content's extent.
  const unsigned clips = PLOT_CLIP_X | PLOT_CLIP_Y | PLOT_CLIP_RECT | PLOT_SCROLLS_X | PLOT_SCROLLS_Y;
  if ((p->plotFlags & PLOT_TRANSLUCENT) || (!(p->plotFlags & PLOT_ROOT) && (p->plotFlags & clips))) return true;
  if (p->borderStyles[0] || p->borderStyles[1] || p->borderStyles[2] || p->borderStyles[3]) return true;
  const FRMT_POSTER& b = *static_cast<const ELMT_FRMT_BOX&>(e->format)->backdrop;
  if (b.poster || b.sifter) return true;
  const bool documentElement = !e->stem || e->stem->kind == HTML_KIND_ROOT;
  return !documentElement && (e->format->background_color >> 24) != 0;
}

// The next valid plot of a chain from p on, or null.
PLOT* ValidFrom(PLOT* p) {
  while (p && !p->IsValid()) p = p->NextPlot();
  return p;
}

}  // namespace

bool HTML_CMPS::DrawChangedPlots() {
  const int now = shownSet, was = buildSet;
  AREA region;
  bool any = false;
  // Where a plot paints: its box where it stands, and where it was last
  // drawn; a run's glyphs may reach past its box.
  auto add = [&](const PLOT* p) {
    HTML_ELMT* e = p->element;
    if (!e) return true;
    // Shadows, outlines and transforms paint past the box; a document
    // element's ground picture is placed by its box.
    if (e->format->shadow_type || e->format->outline_style) return false;
    if (IsBasic(p->node) && !p->IsRun()) {
      const FRMT_POSTER& b = *static_cast<const ELMT_FRMT_BOX&>(e->format)->backdrop;
      if (b.poster || b.sifter) return false;
    }
    bool transformed = false;
    AREA a = PlacedBox(p, transformed);
    if (transformed) return false;
    if (!p->IsRun() && !PaintsItsBox(p)) return true;
    if (p->IsRun()) {
      const int h = a.bottom - a.top;
      a.Expand(h, h / 2 + 1, h, h / 2 + 1);
    }
    for (const AREA& r : {a, p->drawnArea}) {
      if (r.left >= r.right || r.top >= r.bottom) continue;
      if (any) region.Include(r);
      else region = r, any = true;
    }
    return true;
  };
  // Each node's plots against its plots before, pair by pair.
  for (LIST<PLOT>::NODE* n = plots[now].first; n; n = n->next) {
    PLOT* p = &n->item;
    if (!p->IsValid() || !p->node || ValidFrom(FirstPlot(p->node, now)) != p) continue;
    PLOT* q = ValidFrom(FirstPlot(p->node, was));
    for (PLOT* a = p; a; a = ValidFrom(a->NextPlot())) {
      bool same = false;
      if (q && SameLook(a, q)) {
        bool ta = false, tb = false;
        same = PlacedBox(a, ta) == PlacedBox(q, tb) && !ta && !tb;
      }
      if (!same && (!add(a) || (q && !add(q)))) return false;
      q = q ? ValidFrom(q->NextPlot()) : nullptr;
    }
    for (; q; q = ValidFrom(q->NextPlot()))
      if (!add(q)) return false;
  }
  // Nodes that had plots and have none now.
  for (LIST<PLOT>::NODE* n = plots[was].first; n; n = n->next) {
    PLOT* q = &n->item;
    if (!q->IsValid() || !q->node || ValidFrom(FirstPlot(q->node, was)) != q) continue;
    if (ValidFrom(FirstPlot(q->node, now))) continue;
    for (; q; q = ValidFrom(q->NextPlot()))
      if (!add(q)) return false;
  }
  if (!any) return true;
  if (!clipArea.IsEmpty()) {
    region.Clip(clipArea);
    if (!region.IsValid()) return true;
  }
  if (dirtyArea.left < dirtyArea.right && dirtyArea.top < dirtyArea.bottom) dirtyArea.Include(region);
  else dirtyArea = region;
  outdated |= CMPS_OUT_DIRTY;
  return true;
}

int HTML_CMPS::Design(HTML_ELMT* e, unsigned flags) {
  if (!IsBound() || !e) return 0;
  // Styles may change what a box looks like where it stays.
  comparedPass = false;
  if ((e->elementFlags & HTML_ELMT_NOT_RENDERED) || (e->state & HTML_STATE_HIDDEN)) {
    e->redraw &= ~unsigned(CHANGE_RESTYLE | CHANGE_RESTYLE_CHILDREN);
    return 0;
  }
  HTML_NODE* start = (flags & 0x8) ? e->branch : e;
  int ratio = viewHeight ? viewWidth * 256 / viewHeight : 0;
  int extra = (flags & 0x4) ? viewHeight : 0;
  int bandTop = pageArea.top - extra, bandBottom = pageArea.bottom + extra;
  unsigned depth = e->depth;
  int count = 0;
  STYL_MNGR* styles = page->LayStyles();
  // The following siblings are walked only when a rule can match them by
  // their place after this element; otherwise they keep their styles and
  // the walk ends with the element's subtree.
  HTML_NODE* end = styles && styles->SiblingsMatter() ? nullptr : SkipSubtree(e);
  for (HTML_NODE* n = start; n && n != end && n->depth >= depth;) {
    HTML_ELMT* x = n->IsElement() ? n->AsElement() : nullptr;
    bool descend = false;
    if (x && !(x->elementFlags & HTML_ELMT_NOT_RENDERED)) {
      PLOT* shown = ShownPlot(x);
      if ((flags & 0x2) && x != start && shown &&
          (shown->drawnArea.top >= bandBottom || shown->drawnArea.bottom <= bandTop)) {
        n = SkipSubtree(n);
        continue;
      }
      unsigned had = x->redraw;
      // Transitions start from the values shown before this styling.
      const bool morphs = x->format->morphs[0].property || x->format->morphs[1].property;
      ELMT_FRMT before;
      if (morphs) before = *x->format;
      bool same = false;
      if ((flags & 0x41) || (had & CHANGE_RESTYLE)) {
        const STYL* was = x->style;
        const unsigned word = x->layoutWord;
        if (styles) styles->Stylize(x, printing ? 2 : 1, viewWidth, ratio, Tree());
        x->redraw &= ~unsigned(CHANGE_RESTYLE);
        // Styled again with nothing changed: its format and boxes stand.
        same = (flags & 0x40) && !(had & CHANGE_RESTYLE) && x->style == was && x->layoutWord == word;
        if (!same) x->redraw |= CHANGE_FORMAT | CHANGE_LAYOUT;
      }
      if (!same) {
        if ((flags & 0x1) || (x->redraw & CHANGE_FORMAT)) {
          MakeDrawable(x);
          ELMT_LAYR(x).CompileFormat(styles);
          if (x->transitionTriggers && (x->format->morphs[0].property || x->format->morphs[1].property))
            page->CheckTransitions(x, shown, morphs ? before : *x->format);
        }
        if (x->redraw & CHANGE_REASONS) SetOutdated(x, x->redraw);
        else MakeDrawable(x);
        if ((had & CHANGE_RESTYLE) || (x->redraw & CHANGE_RESTYLE_CHILDREN))
          for (HTML_NODE* c = x->branch; c; c = c->peer)
            if (c->IsElement()) c->AsElement()->redraw |= CHANGE_RESTYLE;
      }
      descend = shown && x->format->junction != FRMT_DISPLAY_NONE;
      if (!(flags & 0x2) && ++count % 32 == 0) page->DispatchEvents(5);
    }
    n = descend && n->branch ? n->branch : (x ? SkipSubtree(n) : n->LayNextNode());
  }
  e->redraw &= ~unsigned(CHANGE_RESTYLE_CHILDREN);
  return 1;
}

int HTML_CMPS::RestyleChanged() {
  if (!IsBound() || page->IsLoading() || !(passFlags & CMPS_LAID_OUT)) return 0;
  if ((passFlags & (CMPS_PASS_RUNNING | CMPS_RESTYLE_OWED)) || (outdated & CMPS_OUT_FULL) || resumeElement) return 0;
  HTML_TREE* tree = Tree();
  HTML_ELMT* html = tree ? tree->LayBasicNode(HTML_TAG_HTML) : nullptr;
  if (!html || !ShownPlot(html)) return 0;
  Design(html, 0x40);
  return 1;
}

void HTML_CMPS::SetResized(HTML_ELMT* e) {
  // A box laid out at lengths of its own keeps its size: the picture is
  // only painted into it.
  if (ShownPlot(e) && !(e->redraw & (CHANGE_REASONS | CHANGE_RESTYLE | CHANGE_FORMAT | FRMT_REDRAW_DIMENSIONS)) &&
      !SizedByPicture(e)) {
    MakeDrawable(e);
    return;
  }
  // Due only to resized pictures so far: so it stays.
  const bool only = resizedOnly || !(outdated & CMPS_OUT_PASS_DUE);
  MakeDrawable(e);
  SetOutdated(e, CHANGE_REASONS | CHANGE_LAYOUT);
  resizedOnly = only && !(outdated & CMPS_OUT_PASS_DUE & ~unsigned(CMPS_OUT_QUEUED));
}

void HTML_CMPS::SetOutdated(HTML_ELMT* e, unsigned reasons) {
  resizedOnly = comparedPass = false;
  // A first letter or first line is laid out with its block.
  while (e && (e->elementFlags & STYL_NODE_LINE_PART)) e = e->LayStemElement();
  if (!e || !InDocument(e) || (e->elementFlags & HTML_ELMT_NOT_RENDERED)) return;
  if (!ShownPlot(e)) {
    if (e->format->junction == FRMT_DISPLAY_NONE && !(reasons & CHANGE_RESTYLE) &&
        !(e->redraw & (0x4 | CHANGE_RESTYLE | CHANGE_REASONS)))
      return;
    for (HTML_ELMT* a = e->LayStemElement(); a; a = a->LayStemElement())
      if (a->layoutState & LSTATE_NO_BOX) return;
    // Past the horizon of a cut pass: the resumed pass lays it out anyway,
    // with the reasons it keeps.
    if (AwaitsResume(e)) {
      e->redraw |= reasons;
      return;
    }
  }
  e->redraw |= reasons;
  if (IsBasic(e) && (e->redraw & CHANGE_REASONS)) {
    outdated |= CMPS_OUT_FULL;
  } else if (!(outdated & CMPS_OUT_FULL)) {
    bool covered = false;
    for (LIST<HTML_ELMT*>::NODE* q = outdatedQueue.first; q;) {
      LIST<HTML_ELMT*>::NODE* next = q->next;
      HTML_ELMT* x = q->item;
      unsigned xr = x->redraw & CHANGE_REASONS, er = e->redraw & CHANGE_REASONS;
      if (x->Contains(e) && (xr || x->redraw == e->redraw)) covered = true;
      else if (e->Contains(x) && (er || x->redraw == e->redraw)) outdatedQueue.RemoveNode(q);
      q = next;
    }
    if (!covered) outdatedQueue.AppendItem(&e);
  }
  e->redraw |= CHANGE_PENDING_BELOW;
  for (HTML_ELMT* a = e->LayStemElement(); a; a = a->LayStemElement()) a->redraw |= CHANGE_PENDING_BELOW;
  outdated |= CMPS_OUT_QUEUED;
}

bool HTML_CMPS::AwaitsResume(const HTML_ELMT* e) const {
  const HTML_NODE* cut = resumeElement;
  if (!cut || !e || !InDocument(cut)) return false;
  // Up to the same depth: the cut itself means the element is inside it,
  // the element itself that the cut is inside the element.
  const HTML_NODE* a = e;
  const HTML_NODE* b = cut;
  while (a && a->depth > b->depth) a = a->stem;
  if (!a) return false;
  if (a == b) return true;
  while (b && b->depth > a->depth) b = b->stem;
  if (!b || b == a) return false;
  // Then up to siblings: the element's branch follows the cut's or not.
  while (a && b && a->stem != b->stem) a = a->stem, b = b->stem;
  if (!a || !b) return false;
  for (const HTML_NODE* n = b->peer; n; n = n->peer)
    if (n == a) return true;
  return false;
}

void HTML_CMPS::MakeDrawable(HTML_NODE* node) {
  if (!node || !ShownPlot(node)) return;
  if (IsBasic(node)) {
    outdated |= CMPS_OUT_WHOLE_PAGE;
    return;
  }
  if (outdated & CMPS_OUT_WHOLE_PAGE) return;
  AREA region;
  bool any = false;
  auto add = [&](const AREA& a) {
    if (a.left >= a.right || a.top >= a.bottom) return;
    if (any) region.Include(a);
    else region = a, any = true;
  };
  for (HTML_NODE* n = node; n; n = n->LayNextNodeWithin(node)) {
    for (PLOT* p = FirstPlot(n, shownSet); p && p->IsValid(); p = p->NextPlot()) {
      if (n != node && !(p->Layout() & (LAYOUT_ABSOLUTE | LAYOUT_RELATIVE))) continue;
      AREA a = p->box;
      for (const PLOT* c = p->container; c; c = c->container) {
        int x = c->OriginX(), y = c->OriginY();
        a.left += x, a.right += x, a.top += y, a.bottom += y;
      }
      int dx = pageArea.left - scrollX, dy = pageArea.top - scrollY;
      add(AREA(a.left + dx, a.top + dy, a.right + dx, a.bottom + dy));
      add(p->drawnArea);
    }
  }
  if (any && !clipArea.IsEmpty()) {
    if (region.left < clipArea.left) region.left = clipArea.left;
    if (region.top < clipArea.top) region.top = clipArea.top;
    if (region.right > clipArea.right) region.right = clipArea.right;
    if (region.bottom > clipArea.bottom) region.bottom = clipArea.bottom;
    any = region.left < region.right && region.top < region.bottom;
  }
  if (any) {
    if (dirtyArea.left < dirtyArea.right && dirtyArea.top < dirtyArea.bottom) dirtyArea.Include(region);
    else dirtyArea = region;
    outdated |= CMPS_OUT_DIRTY;
  }
}
