// A block's first letter and first line: the text at the block's start is
// laid out inside the ::first-letter or ::first-line element, wrapped in
// copies (clones) of the in-line elements that hold it, so that their style
// applies inside the line part's.
#include <new>

#include "composer/Composer.h"
#include "style/StyleManager.h"

namespace {

// What configuration derived from the source's attributes, taken over
// rather than computed again: configuring an element may start loads.
void TakeConfiguration(HTML_ELMT* c, const HTML_ELMT* s) {
  c->SetTag(s->tag);
  c->slots.Assign(s->slots);
  if (c->properties) c->properties->Erase();
  if (s->properties && c->GrantProperties())
    for (LIST<HTKV>::ITER it = *s->properties; it; ++it) c->properties->AppendItem(&*it);
  c->address = s->address;
  c->color = s->color;
  c->ground = s->ground;
  c->width = s->width;
  c->height = s->height;
  c->across = s->across;
  c->down = s->down;
  c->align = s->align;
  c->valign = s->valign;
  c->mode = s->mode;
  c->extra = s->extra;
  c->naming = s->naming;
  c->attributeFlags = s->attributeFlags;
  c->customState = s->customState;
  c->specificRule = s->specificRule;
  c->ordinal = s->ordinal;
  c->elementFlags = s->elementFlags & ~unsigned(HTML_ELMT_NOT_RENDERED | HTML_ELMT_WIDGET_CONTENT);
  // The source's own states (configured, visited, focus...); layout starts afresh.
  constexpr unsigned Own = HTML_STATE_CONFIGURED | HTML_STATE_VISITED | STYL_ELEMENT_FOCUSED |
                           STYL_ELEMENT_FOCUS_VISIBLE | STYL_ELEMENT_DEFINED;
  c->state = s->state & Own;
  c->layoutState = 0;
}

}  // namespace

HTML_ELMT* HTML_CMPS::FindLinePart(const HTML_ELMT* block, unsigned tag) {
  if (!block) return nullptr;
  // The line parts come first among the block's children.
  for (HTML_NODE* c = block->branch; c && (c->flags & HTML_NODE_GENERATED); c = c->peer)
    if (c->tag == tag && c->IsElement()) {
      HTML_ELMT* x = c->AsElement();
      if (!(x->elementFlags & STYL_NODE_LINE_PART) || (x->state & HTML_STATE_HIDDEN) || (x->layoutState & LSTATE_NO_BOX)) return nullptr;
      return x;
    }
  return nullptr;
}

HTML_ELMT* HTML_CMPS::GrantClone(HTML_ELMT* part, HTML_ELMT* parent, HTML_ELMT* source) {
  ELMT_LYOT* pl = Lay(part);
  if (!pl || !parent || !source) return nullptr;
  HTML_ELMT* c = nullptr;
  int count = 0;
  for (HTML_ELMT* k = pl->clones; k; k = Peek(k)->nextClone, ++count)
    if (k->stem == parent && Peek(k)->cloneOf == source) {
      c = k;
      break;
    }
  if (!c) {
    if (count >= PROTOID_CLONE_LIMIT || parent->depth >= HTML_DEPTH_MAX) return nullptr;
    c = new (std::nothrow) HTML_ELMT;
    if (!c) return nullptr;
    ELMT_LYOT* cl = Lay(c);
    if (!cl) {
      delete c;
      return nullptr;
    }
    cl->cloneOf = source;
    cl->nextClone = pl->clones;
    pl->clones = c;
    ++liveClones;
    c->stem = parent;
    c->depth = static_cast<unsigned char>(parent->depth + 1);
  }
  ELMT_LYOT* cl = Peek(c);
  cl->cloneUse = fullPasses;
  TakeConfiguration(c, source);
  c->number = source->number;
  // Styled where it stands, below the line part; lengths against no box.
  STYL_MNGR* styles = page->LayStyles();
  HTML_TREE* tree = Tree();
  int ratio = viewHeight ? viewWidth * 256 / viewHeight : 0;
  if (styles) styles->Stylize(c, printing ? 2 : 1, viewWidth, ratio, tree);
  // Pseudo-elements the style made for the copy stay out of it.
  while (c->branch && tree) tree->RemoveNode(c->branch);
  c->redraw &= ~unsigned(CHANGE_RESTYLE);
  ELMT_LAYR(c).CompileFormat(styles);
  comparedPass = false;
  int baseWidth = metrics.base_width, baseHeight = metrics.base_height, room = metrics.margin_room;
  metrics.base_width = metrics.base_height = 0;
  FixLengths(c, metrics);
  metrics.base_width = baseWidth, metrics.base_height = baseHeight, metrics.margin_room = room;
  return c;
}

void HTML_CMPS::PruneClones(long before) {
  constexpr long Doomed = -1;
  if (!liveClones) return;
  bool any = false;
  for (ELMT_LYOT* r = records; r; r = r->chain) {
    HTML_ELMT** link = &r->clones;
    while (HTML_ELMT* c = *link) {
      ELMT_LYOT* cl = Peek(c);
      if (before < 0 || cl->cloneUse < before) {
        *link = cl->nextClone;
        cl->cloneUse = Doomed;
        any = true;
      } else {
        link = &cl->nextClone;
      }
    }
  }
  if (!any) return;
  // No plot keeps a clone about to go (only stale ones can).
  for (int s = 0; s < 2; ++s)
    for (PLOT* p = plots[s].FirstItem(); p; p = plots[s].NextItem())
      if (ELMT_LYOT* l = p->element ? Peek(p->element) : nullptr)
        if (l->owner == this && l->cloneOf && l->cloneUse == Doomed) p->element = nullptr;
  STYL_MNGR* styles = page ? page->LayStyles() : nullptr;
  for (ELMT_LYOT** link = &records; *link;) {
    ELMT_LYOT* r = *link;
    if (!r->cloneOf || r->cloneUse != Doomed) {
      link = &r->chain;
      continue;
    }
    *link = r->chain;
    --liveClones;
    HTML_ELMT* c = r->element;
    c->layout = nullptr;
    if (styles) styles->ReleaseStyle(c->style);
    c->style = nullptr;
    delete c;
    r->~ELMT_LYOT();
    spareRecords = new (static_cast<void*>(r)) SPARE_RECORD{spareRecords};
  }
}

int HTML_CMPS::LayoutProtoid(HTML_TEXT* t, HTML_ELMT* e, HTML_ELMT* b, HTML_ELMT* x, int offset, unsigned kind) {
  ELMT_LYOT* bl = Peek(b);
  if (!t || !e || !b || !x || !bl) return 0;
  // The text's in-line elements below the block, nearest first.
  HTML_ELMT* chain[PROTOID_CLONE_DEPTH];
  int count = 0;
  HTML_ELMT* outer = nullptr;  // the one the block holds
  for (HTML_ELMT* a = e; a && a != b; a = a->LayStemElement()) {
    if (count < PROTOID_CLONE_DEPTH) chain[count++] = a;
    outer = a;
  }
  HTML_ELMT* inner = x;
  for (int i = count - 1; i >= 0; --i)
    if (HTML_ELMT* c = GrantClone(x, inner, chain[i])) inner = c;
  bool measuring = bl->scanPass != 0;
  int penBefore = bl->penX;
  int done = LayoutRecord(t, inner, offset, kind);
  if (kind == RECORD_FIRST_LETTER && (x->layoutState & LSTATE_LETTER_TAKEN)) {
    if (PLOT* xp = BuildPlot(x)) xp->plotFlags &= ~unsigned(PLOT_CLOSED);
    CloseElement(x, 0);
    // The in-line boxes around the text opened before the letter took its
    // place in the block's line: they move past it and their room narrows.
    int moved = bl->penX - penBefore;
    PLOT* op = outer ? BuildPlot(outer) : nullptr;
    if (!measuring && moved > 0 && op && (op->Layout() & LAYOUT_INLINE) && op->container == BuildPlot(b)) {
      op->box.left += moved;
      op->box.right += moved;
      for (HTML_ELMT* a = e; a && a != b; a = a->LayStemElement())
        if (ELMT_LYOT* al = Peek(a)) al->bandRight = al->bandRight > moved ? al->bandRight - moved : 0;
    }
  }
  if (kind == RECORD_FIRST_LINE && !measuring && offset + done < int(t->text.count)) {
    // The first line ended inside the text: it closes, a forced break as such.
    bool forced = done > 0 && t->text.data[offset + done - 1] == '\n' && (inner->format->white_space & FRMT_SPACE_PRE_LINE);
    CloseBand(b, bl->contentHeight, BAND_FROM_TEXT | BAND_CONTINUES | (forced ? unsigned(BAND_FORCED) : 0u));
  }
  return done;
}
