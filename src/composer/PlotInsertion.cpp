// Plot insertion: a box or a run finds or recycles a record in the set being
// built, takes its place in paint order by its key, and is filled.
#include <cstring>
#include <new>

#include "composer/Composer.h"

using PNODE = LIST<PLOT>::NODE;

namespace {

PNODE* NodeOf(PLOT* p) { return reinterpret_cast<PNODE*>(p); }

// A level's 48-bit value, big-endian in its six bytes.
void WriteLevel(uint8_t* level, uint64_t value) {
  for (int i = 5; i >= 0; --i, value >>= 8) level[i] = uint8_t(value);
}

// The z-index as the key stores it: the style keeps it biased by 4096
// (auto's place), so its low 24 bits order as the values do.
unsigned KeyPlane(int32_t plane) { return unsigned(plane) & 0xFFFFFF; }

// An in-line box that is neither atomic, floating nor positioned paints
// with the text of its lines.
bool AmongRuns(unsigned layoutFlags) {
  return (layoutFlags & (LAYOUT_INLINE | LAYOUT_POSITIONED | LAYOUT_ATOMIC | LAYOUT_FLOAT | LAYOUT_BLOCK | LAYOUT_ITEM)) ==
         LAYOUT_INLINE;
}

// Marks a container's level for the runs and in-line boxes of its lines. A
// level the container opened for its content (a positioned box, a float, an
// in-line block) holds no value yet: its lines take the container's order
// there, after the blocks and floats it holds and before its positioned boxes.
void MarkRunLevel(uint8_t* level, const HTML_ELMT* owner) {
  bool open = !level[0] && !level[1] && !level[2] && !(level[3] & ~unsigned(PLOT_KEY_STACK_MARK)) && !level[4] && !level[5];
  if (!open || !owner) {
    level[3] |= PLOT_KEY_RUN_MARK;
    return;
  }
  unsigned mark = level[3] & PLOT_KEY_STACK_MARK;
  unsigned order = unsigned(owner->number) & 0xFFFFF;
  WriteLevel(level, (uint64_t(PLOT_Z_AUTO) << 24) | order);
  level[3] = uint8_t(mark | PLOT_KEY_RUN_MARK | ((order >> 16) & 0xF));
}

}  // namespace

int ComparePaintKeys(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, PLOT_KEY_BYTES); }

void SinkPaintKey(PLOT& plot) { plot.paintKey[0] = plot.paintKey[1] = plot.paintKey[2] = 0xFF; }

void HTML_CMPS::UnlinkPlotNode(int set, PNODE* n) {
  LIST<PLOT>& list = plots[set];
  for (PNODE*& h : hints[set])
    if (h == n) h = nullptr;
  if (tails[set] == n) tails[set] = n->previous;
  if (list.cursor == n) list.cursor = n->previous ? n->previous : n->next;
  list.Chain(n->previous, n->next);
  n->previous = n->next = nullptr;
}

void HTML_CMPS::LinkPlotNodeAfter(int set, PNODE* n, PNODE* after) {
  LIST<PLOT>& list = plots[set];
  PNODE* before = after ? after->next : list.first;
  list.Chain(after, n);
  list.Chain(n, before);
  if (!before) tails[set] = n;
  list.cursor = n;
}

PNODE* HTML_CMPS::AppendPlotNode(int set, const PLOT* item) {
  PNODE* n = plotStores[set].MakeNode(plots[set], item);
  if (n) LinkPlotNodeAfter(set, n, tails[set]);
  return n;
}

void HTML_CMPS::RestartPlotSearch(int set) {
  plots[set].cursor = plots[set].first;
  // The last insertion points lie among the stale records of the set's last
  // pass: a search from one walks back over the whole list to the first plot
  // of its kind.
  for (PNODE*& h : hints[set]) h = nullptr;
}

// Where a plot with this key goes: after the returned node (null: head).
// Boxes, floats and runs of a stacking level lie in separate stretches of
// the list; the search starts where the last plot of the same kind went, so
// that insertion in document order takes few steps.
PNODE* HTML_CMPS::FindKeyPosition(int set, const uint8_t* key, unsigned kind) {
  LIST<PLOT>& list = plots[set];
  PNODE* hint = hints[set][kind & 7];
  PNODE* at = hint && (hint->previous || hint->next || list.first == hint) ? hint : list.cursor ? list.cursor : tails[set];
  long steps = 0;
  while (at && ComparePaintKeys(at->item.paintKey, key) > 0) at = at->previous, ++steps;
  PNODE* next = at ? at->next : list.first;
  while (next && ComparePaintKeys(next->item.paintKey, key) <= 0) {
    at = next;
    next = next->next;
    ++steps;
  }
  keySteps += steps;
  return at;
}

void HTML_CMPS::KeyAsBox(PLOT* plot) {
  unsigned L = plot->Levels();
  if (!plot->element || L > 5) return;
  uint8_t* level = plot->paintKey + L * PLOT_KEY_LEVEL_BYTES;
  if (!(level[3] & PLOT_KEY_RUN_MARK)) return;
  unsigned kept = level[3] & 0xF0 & ~unsigned(PLOT_KEY_RUN_MARK);
  unsigned order = unsigned(plot->element->number) & 0xFFFFF;
  WriteLevel(level, (uint64_t(PLOT_Z_AUTO) << 24) | order);
  level[3] = uint8_t(kept | ((order >> 16) & 0xF));
  PNODE* n = NodeOf(plot);
  UnlinkPlotNode(buildSet, n);
  LinkPlotNodeAfter(buildSet, n, FindKeyPosition(buildSet, plot->paintKey, 0));
}

void HTML_CMPS::RetirePlots(int set, PLOT* from) {
  for (PLOT* q = from; q;) {
    PLOT* next = q->NextPlot();
    q->mark = 0;
    q->node = nullptr;
    // A record still valid keeps its place in paint order.
    if (!q->IsValid()) {
      q->next = nullptr;
      SinkPaintKey(*q);
      PNODE* n = NodeOf(q);
      if (tails[set] != n) {
        PNODE* cursor = plots[set].cursor;
        UnlinkPlotNode(set, n);
        if (cursor == n) cursor = plots[set].cursor;
        LinkPlotNodeAfter(set, n, tails[set]);
        plots[set].cursor = cursor;
      }
    }
    q = next;
  }
}

// A record for node: its first stale plot of the build set, else a spare
// record at the end of the list, else a new one. Unlinked from the list and
// made the last of the node's chain.
PLOT* HTML_CMPS::FindPlotRecord(HTML_NODE* node, bool listWasEmpty) {
  int set = buildSet;
  PLOT* first = FirstPlot(node, set);
  PLOT* last = LastValidPlot(node, set, &chainSteps);
  PLOT* p = last ? last->NextPlot() : first;
  PNODE* n = nullptr;
  if (p && ((p->kindBits & PLOT_STAMP_MASK) >> PLOT_STAMP_SHIFT) == PLOT_STAMP && !listWasEmpty) {
    // The stale rest of the chain after it is left without an owner; its
    // records become spares, so that passes do not grow the list.
    RetirePlots(set, p->NextPlot());
    p->next = nullptr;
    n = NodeOf(p);
    UnlinkPlotNode(set, n);
  } else {
    for (PLOT* q = p; q; q = q->NextPlot()) {
      q->mark = 0;
      q->node = nullptr;
    }
    PNODE* tail = tails[set];
    if (tail && !tail->item.mark && tail->item.node == nullptr) {
      n = tail;
      UnlinkPlotNode(set, n);
    } else {
      PLOT blank;
      std::memset(static_cast<void*>(&blank), 0, sizeof blank);
      blank.scaleX = blank.scaleY = 0x10000;
      n = plotStores[set].MakeNode(plots[set], &blank);
      if (!n) return nullptr;
    }
  }
  PLOT* r = &n->item;
  if (last) last->next = r;
  else node->boxes[set] = first = r;
  r->next = nullptr;
  r->mark = 1;
  first->chainLast = r;
  return r;
}

PLOT* HTML_CMPS::InsertPlot(HTML_ELMT* e, HTML_ELMT* c, PLOT* k, AREA& area, short* margins, unsigned layoutFlags,
                            unsigned plotFlags) {
  if (!e) return nullptr;
  uint8_t key[PLOT_KEY_BYTES] = {};
  // An out-of-flow box is placed in its containing box, the plot given.
  PLOT* containing = (layoutFlags & LAYOUT_OUT_OF_FLOW) ? k : nullptr;
  unsigned levels = 0, depth = 0;
  if (c) {
    if (!k) k = FirstPlot(c, buildSet);
    if (!k || !k->IsValid()) k = BuildPlot(c);
    if (!k) return nullptr;
    std::memcpy(key, k->paintKey, PLOT_KEY_BYTES);
    levels = k->Levels();
    depth = k->Depth() + 1;
    if (levels <= 5) {
      unsigned L = levels;
      bool zGiven = (layoutFlags & LAYOUT_STACKING) && e->format->plane != FRMT_PLANE_AUTO;
      unsigned z = PLOT_Z_AUTO;
      if (zGiven) z = KeyPlane(e->format->plane);
      // A z-index of 0 paints where an auto one would, in document order
      // among the positioned boxes of its context: only another z-index
      // leaves the boxes around it for the level of its stacking root.
      if (zGiven && z != PLOT_Z_AUTO) {
        unsigned i = L;
        for (; i >= 1; --i) {
          uint8_t* level = key + i * PLOT_KEY_LEVEL_BYTES;
          if (level[3] & PLOT_KEY_STACK_MARK) break;
          std::memset(level, 0, PLOT_KEY_LEVEL_BYTES);
        }
        L = i;
      }
      // Any other positioned box inside floats and in-line blocks paints
      // among the positioned boxes around them: it takes the level of the
      // outermost of them below its nearest positioned container.
      bool leftWholes = false;
      if ((zGiven || (layoutFlags & LAYOUT_POSITIONED)) && z == PLOT_Z_AUTO) {
        const PLOT* outer = nullptr;
        for (const PLOT* q = k; q && q->container && !(q->Layout() & LAYOUT_POSITIONED); q = q->container)
          if ((q->Layout() & (LAYOUT_FLOAT | LAYOUT_ATOMIC)) && q->Levels() >= 1 && q->Levels() - 1 < L) outer = q;
        if (outer) {
          unsigned at = outer->Levels() - 1;
          for (unsigned i = at + 1; i <= L; ++i) std::memset(key + i * PLOT_KEY_LEVEL_BYTES, 0, PLOT_KEY_LEVEL_BYTES);
          L = at;
          leftWholes = true;
        }
      }
      uint8_t* level = key + L * PLOT_KEY_LEVEL_BYTES;
      unsigned order = unsigned(e->number) & 0xFFFFF;
      unsigned kept = level[3] & (leftWholes ? unsigned(PLOT_KEY_STACK_MARK) : 0xF0u);
      unsigned category = 0;
      bool amongRuns = !zGiven && AmongRuns(layoutFlags);
      // A box of another kind inside such an in-line box paints where it
      // would outside it.
      if (!amongRuns && AmongRuns(k->Layout())) kept &= ~unsigned(PLOT_KEY_RUN_MARK);
      if (amongRuns) {
        // An in-line box paints among the text of its container, in the
        // order its lines are laid out: it takes its container's runs' key,
        // so that a line's backgrounds go under that line's text and over
        // the lines before it.
        MarkRunLevel(level, k->element);
        levels = L;
      } else if (zGiven || (layoutFlags & LAYOUT_POSITIONED)) {
        category = PLOT_CATEGORY_STACKING;
        levels = L + 1;
      } else {
        category = (layoutFlags & (LAYOUT_ITEM | LAYOUT_ATOMIC_CONTENT)) ? unsigned(PLOT_CATEGORY_ITEM)
                   : (layoutFlags & LAYOUT_FLOAT)                        ? unsigned(PLOT_CATEGORY_FLOAT)
                                                                         : 0u;
        // A float or an in-line block paints whole, as if it stacked on its
        // own: its content opens the next level, where its blocks, floats,
        // lines and positioned boxes keep their order among themselves.
        levels = (layoutFlags & (LAYOUT_FLOAT | LAYOUT_ATOMIC)) ? L + 1 : L;
      }
      if (!amongRuns) {
        WriteLevel(level, (uint64_t(z) << 24) | order);
        level[3] = uint8_t(kept | (category << 4) | ((order >> 16) & 0xF));
      }
      if (category == PLOT_CATEGORY_STACKING && L <= 4 && (zGiven || (layoutFlags & LAYOUT_STACK_ROOT))) {
        uint8_t* below = key + (L + 1) * PLOT_KEY_LEVEL_BYTES;
        std::memset(below, 0, PLOT_KEY_LEVEL_BYTES);
        below[3] = PLOT_KEY_STACK_MARK;
      }
    }
  }
  bool wasEmpty = plots[buildSet].first == nullptr;
  PLOT* container = containing ? containing : c ? BuildPlot(c) : nullptr;
  PLOT* r = FindPlotRecord(e, wasEmpty);
  if (!r) return nullptr;
  PNODE* n = NodeOf(r);
  std::memcpy(r->paintKey, key, PLOT_KEY_BYTES);
  unsigned kind = levels <= 5 ? (key[(levels < 1 ? 0 : levels - 1) * PLOT_KEY_LEVEL_BYTES + 3] >> 4) & 7 : 0;
  kind = (layoutFlags & LAYOUT_FLOAT) ? 1 : (layoutFlags & LAYOUT_POSITIONED) ? 4 : kind == 2 ? 2 : 0;
  LinkPlotNodeAfter(buildSet, n, FindKeyPosition(buildSet, key, kind));
  hints[buildSet][kind] = n;
  r->node = e;
  r->element = e;
  r->container = container;
  r->replica = nullptr;
  // A record that held a text run before holds no text as a box.
  if (r->text) r->text->Clear();
  r->box = area;
  for (int i = 0; i < 4; ++i) {
    r->margins[i] = margins ? margins[i] : 0;
    r->paddings[i] = e->format->padding[i];
    r->borders[i] = e->format->border_width[i];
    r->borderStyles[i] = e->format->border_style[i];
  }
  r->clearSides = 0;
  r->ascent = r->descent = -1;
  r->drawnArea = AREA();
  r->lineTop = area.top;
  r->firstBaseline = -1;
  r->bandBaseline = PLOT_NO_BASELINE;
  r->offsetX = r->offsetY = r->selectFrom = r->selectTo = 0;
  r->translateX = r->translateY = 0;
  r->scaleX = r->scaleY = 0x10000;
  r->rotation = 0;
  const int16_t* off = e->format->offsets;
  if (layoutFlags & (LAYOUT_RELATIVE | LAYOUT_STICKY)) {
    r->offsetX = off[0] != FRMT_NONE ? off[0] : off[2] != FRMT_NONE ? -off[2] : 0;
    r->offsetY = off[1] != FRMT_NONE ? off[1] : off[3] != FRMT_NONE ? -off[3] : 0;
  } else if (plotFlags & PLOT_CLIP_RECT) {
    const int16_t* clip = e->format->clip;
    int w = area.right - area.left - r->margins[0] - r->margins[2];
    int h = area.bottom - area.top - r->margins[1] - r->margins[3];
    int right = clip[2] != FRMT_NONE ? clip[2] : w, bottom = clip[3] != FRMT_NONE ? clip[3] : h;
    // An auto left or top is 0: only the right or bottom part is kept.
    r->offsetX = int32_t((unsigned(clip[0] != FRMT_NONE ? clip[0] : 0) << 16) | (unsigned(right) & 0xFFFF));
    r->offsetY = int32_t((unsigned(clip[1] != FRMT_NONE ? clip[1] : 0) << 16) | (unsigned(bottom) & 0xFFFF));
  }
  uint64_t bits = PLOT_KIND_BOX | (uint64_t(depth) << PLOT_DEPTH_SHIFT) | (uint64_t(levels) << PLOT_LEVELS_SHIFT) |
                  (PLOT_STAMP << PLOT_STAMP_SHIFT);
  if (!c || ((layoutFlags & LAYOUT_BLOCK) && k && (k->kindBits & PLOT_UNCONTAINED))) bits |= PLOT_UNCONTAINED;
  if (!c || (k && k->InFlow() && !(layoutFlags & LAYOUT_OUT_OF_FLOW))) bits |= PLOT_IN_FLOW;
  bits |= uint64_t(layoutFlags & 0xFFFF) << PLOT_LAYOUT_SHIFT;
  r->kindBits = bits | (r->kindBits & PLOT_HIGH_MASK);
  Validate(buildSet, r);
  r->plotFlags = plotFlags;
  ++insertions;
  if (layoutFlags & LAYOUT_ROAMING) {
    r->plotFlags |= PLOT_ROAMER;
    LIST<PLOT*>& list = roamers[buildSet];
    LIST<PLOT*>::NODE* at = list.first;
    while (at && ComparePaintKeys(at->item->paintKey, r->paintKey) > 0) at = at->next;
    PLOT* item = r;
    LIST<PLOT*>::NODE* made = list.MakeNode(&item, -1);
    if (made) {
      LIST<PLOT*>::NODE* before = at;
      LIST<PLOT*>::NODE* after = at ? at->previous : nullptr;
      if (!at) {
        after = list.first;
        while (after && after->next) after = after->next;
      }
      list.Chain(after, made);
      list.Chain(made, before);
    }
  }
  return r;
}

PLOT* HTML_CMPS::InsertPlot(HTML_TEXT* t, HTML_ELMT* e, HTML_ELMT* b, AREA& area, const char16_t* characters,
                            int length, int fontSelector, int ascent, int descent, int trailing, unsigned plotFlags) {
  if (!t || !b) return nullptr;
  PLOT* k = BuildPlot(b);
  if (!k) return nullptr;
  uint8_t key[PLOT_KEY_BYTES];
  std::memcpy(key, k->paintKey, PLOT_KEY_BYTES);
  unsigned levels = k->Levels();
  if (levels <= 5) MarkRunLevel(key + levels * PLOT_KEY_LEVEL_BYTES, k->element);
  bool wasEmpty = plots[buildSet].first == nullptr;
  PLOT* r = FindPlotRecord(t, wasEmpty);
  if (!r) return nullptr;
  std::memcpy(r->paintKey, key, PLOT_KEY_BYTES);
  LinkPlotNodeAfter(buildSet, NodeOf(r), FindKeyPosition(buildSet, key, 3));
  hints[buildSet][3] = NodeOf(r);
  if (!r->text) {
    void* memory = ::operator new(sizeof(TEXT<char16_t>), std::nothrow);
    r->text = memory ? new (memory) TEXT<char16_t>() : nullptr;
  }
  if (r->text) r->text->Clear().Append(characters, long(length));
  r->node = t;
  r->element = e;
  r->container = k;
  r->replica = nullptr;
  r->box = area;
  for (int i = 0; i < 4; ++i) r->margins[i] = r->paddings[i] = r->borders[i] = 0, r->borderStyles[i] = 0;
  r->clearSides = 0;
  r->ascent = int16_t(ascent);
  r->descent = int16_t(descent);
  r->drawnArea = AREA();
  r->lineTop = area.top;
  r->firstBaseline = 0;
  r->bandBaseline = PLOT_NO_BASELINE;
  r->offsetY = 0;
  r->selectTo = 0;
  r->translateX = trailing;
  r->fineX = 0;
  r->kindBits = PLOT_KIND_RUN | (uint64_t(k->Depth() + 1) << PLOT_DEPTH_SHIFT) |
                (uint64_t(levels) << PLOT_LEVELS_SHIFT) | (uint64_t(fontSelector & 0xF) << PLOT_FONT_SHIFT) |
                (PLOT_STAMP << PLOT_STAMP_SHIFT) | (uint64_t(LAYOUT_INLINE) << PLOT_LAYOUT_SHIFT) |
                (r->kindBits & (PLOT_KEEP_31 | PLOT_HIGH_MASK)) | (k->kindBits & PLOT_IN_FLOW);
  Validate(buildSet, r);
  r->plotFlags = plotFlags;
  ++insertions;
  if (ELMT_LYOT* lb = Lay(b)) {
    PLOT* item = r;
    lb->band.AppendItem(&item);
  }
  return r;
}

void HTML_CMPS::ReplicatePlots() {
  int from = shownSet, to = buildSet;
  InvalidateSet(to);
  PNODE* spare = plots[to].first;
  for (PNODE* s = plots[from].first; s; s = s->next) {
    PLOT* p = &s->item;
    p->replica = nullptr;
    if (!p->IsValid() || !p->node || !p->mark) continue;
    PNODE* n = spare;
    if (n) {
      spare = n->next;
    } else {
      PLOT blank;
      std::memset(static_cast<void*>(&blank), 0, sizeof blank);
      blank.scaleX = blank.scaleY = 0x10000;
      n = AppendPlotNode(to, &blank);
      if (!n) return;
    }
    PLOT* r = &n->item;
    // Out of the chain of the node that used it before.
    if (r->mark && r->node) {
      HTML_BOX** link = &r->node->boxes[to];
      while (*link && *link != r) link = &(*link)->next;
      if (*link) *link = r->next;
    }
    // Into the new node's chain after its last valid plot.
    PLOT* last = LastValidPlot(p->node, to, &chainSteps);
    HTML_BOX** link = last ? &last->next : &p->node->boxes[to];
    HTML_BOX* rest = *link;
    TEXT<char16_t>* text = r->text;
    *r = *p;
    r->text = text;
    if (p->text) {
      if (!r->text) {
        void* memory = ::operator new(sizeof(TEXT<char16_t>), std::nothrow);
        r->text = memory ? new (memory) TEXT<char16_t>() : nullptr;
      }
      if (r->text) r->text->Clear().Append(p->text->data, p->text->count);
    } else if (r->text) {
      r->text->Clear();
    }
    Validate(to, r);
    r->next = rest;
    r->mark = 1;
    *link = r;
    static_cast<PLOT*>(p->node->boxes[to])->chainLast = r;
    p->replica = r;
  }
  for (PNODE* n = spare; n; n = n->next) SinkPaintKey(n->item);
  for (PNODE* n = plots[to].first; n && n->item.IsValid(); n = n->next)
    if (n->item.container) n->item.container = n->item.container->replica;
  plots[to].cursor = plots[to].first;
}

void HTML_CMPS::ReplicateRoamers() {
  placed[buildSet].Clear();
  const PLACED_FLOATS& shown = placed[shownSet];
  for (int i = 0; i < shown.count; ++i) {
    PLOT* r = shown.items[i]->replica;
    if (r && r->IsValid() && (r->plotFlags & PLOT_PLACED)) placed[buildSet].Add(r);
  }
  // The build set's nodes take the replicas in order: a local pass on a page
  // of many roamers makes and frees none of them.
  LIST<PLOT*>& into = roamers[buildSet];
  LIST<PLOT*>::NODE* at = into.first;
  LIST<PLOT*>::NODE* last = nullptr;
  for (LIST<PLOT*>::NODE* n = roamers[shownSet].first; n; n = n->next) {
    PLOT* r = n->item->replica;
    if (!r || !r->IsValid()) continue;
    if (at) {
      at->item = r;
      at->remarks = 0;
      last = at;
      at = at->next;
    } else {
      into.cursor = last;
      if (LIST<PLOT*>::NODE* made = into.MakeNode(&r, -2)) last = made;
    }
  }
  while (at) at = into.RemoveNode(at);
  into.cursor = last;
}

FREE_FONT* HTML_CMPS::RunFont(const PLOT* p) {
  const HTML_ELMT* e = p->element;
  if (!e) return nullptr;
  const ELMT_FONT& f = ((p->kindBits & PLOT_FONT_MASK) >> PLOT_FONT_SHIFT) ? *e->format->caps_font : e->format->font;
  return f.font ? f.font : e->format->font.font;
}
