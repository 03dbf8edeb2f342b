// Floats seen from a line: the free segment of a band beside the floats
// placed so far, and clearance below them.
#include <climits>
#include <cstdlib>

#include "composer/Composer.h"

namespace {

// A table cell or caption keeps its floats to itself: a float in one cell
// never narrows the lines of another.
bool StartsFloatContext(const PLOT* p) {
  return (p->Layout() & LAYOUT_FLOAT_CONTEXT) != 0 || !p->container ||
         ((p->Layout() & LAYOUT_TABLE_PART) && p->element && (p->element->layoutWord & (ROLE_CELL | ROLE_CAPTION)));
}

// Document order number of the first node after the element's subtree.
int FollowingNumber(const HTML_NODE* e) {
  const HTML_NODE* n = e;
  while (n && !n->peer) n = n->stem;
  return n && n->peer ? n->peer->number : INT_MAX;
}

}  // namespace

const PLOT* HTML_CMPS::FloatContext(const PLOT* plot, PAIR& offset) {
  offset = PAIR(0, 0);
  const PLOT* p = plot;
  while (p && !StartsFloatContext(p)) {
    offset.x += p->OriginX();
    offset.y += p->OriginY();
    p = p->container;
  }
  return p;
}

bool HTML_CMPS::FloatBoxIn(const PLOT* f, const PLOT* context, AREA& box, bool needsWidth) {
  box = f->box;
  for (const PLOT* q = f->container; q; q = q->container) {
    if (q == context) return (needsWidth ? box.left < box.right : box.left <= box.right) && box.top < box.bottom;
    if (StartsFloatContext(q)) return false;
    int x = q->OriginX(), y = q->OriginY();
    box.left += x, box.right += x, box.top += y, box.bottom += y;
  }
  return false;
}

PLACED_FLOATS::~PLACED_FLOATS() {
  std::free(items);
  std::free(reach);
  std::free(crest);
}

void PLACED_FLOATS::Add(PLOT* plot) {
  if (count == capacity) {
    int more = capacity ? capacity * 2 : 64;
    PLOT** i = static_cast<PLOT**>(std::realloc(items, sizeof(PLOT*) * size_t(more)));
    if (!i) return;
    items = i;
    int* r = static_cast<int*>(std::realloc(reach, sizeof(int) * size_t(more)));
    if (!r) return;
    reach = r;
    int* c = static_cast<int*>(std::realloc(crest, sizeof(int) * size_t(more)));
    if (!c) return;
    crest = c;
    capacity = more;
  }
  items[count] = plot;
  reach[count] = count && reach[count - 1] > plot->placedBottom ? reach[count - 1] : plot->placedBottom;
  crest[count] = count && crest[count - 1] > plot->placedTop ? crest[count - 1] : plot->placedTop;
  ++count;
}

void HTML_CMPS::MarkFloatPlaced(PLOT* f) {
  f->plotFlags |= PLOT_PLACED;
  f->placedTop = DocumentY(f->container, f->box.top);
  f->placedBottom = f->placedTop + (f->box.bottom - f->box.top);
  placed[buildSet].Add(f);
}

int HTML_CMPS::GetFreeSegment(HTML_ELMT* e, PLOT* plot, AREA& area) {
  if (!e || !plot) return 0;
  int following = FollowingNumber(e);
  PAIR o;
  const PLOT* context = FloatContext(plot, o);
  int top = DocumentY(plot, area.top), bottom = top + (area.bottom - area.top);
  const PLACED_FLOATS& list = placed[buildSet];
  for (int i = list.count - 1; i >= 0 && list.reach[i] > top && area.left < area.right; --i) {
    const PLOT* f = list.items[i];
    if (f == plot || !f->IsValid() || !(f->Layout() & LAYOUT_FLOAT) || !(f->plotFlags & PLOT_PLACED)) continue;
    if (f->placedBottom <= top || f->placedTop >= bottom) continue;
    if (!f->element || f->element->number >= following) continue;
    AREA box;
    if (!FloatBoxIn(f, context, box)) continue;
    if (box.left - o.x < area.right && area.left < box.right - o.x && box.top - o.y < area.bottom &&
        area.top < box.bottom - o.y) {
      if (f->plotFlags & PLOT_RIGHT_FLOAT) {
        if (box.left - o.x < area.right) area.right = box.left - o.x;
      } else if (box.right - o.x > area.left) {
        area.left = box.right - o.x;
      }
    }
  }
  return area.left < area.right && area.top < area.bottom;
}

int HTML_CMPS::RaiseLevel(HTML_ELMT* e, PLOT* plot, unsigned clear) {
  ELMT_LYOT* lay = Peek(e);
  if (!lay || !plot) return 0;
  if (lay->band.first) CloseBand(e, lay->contentHeight, 0);
  int y = lay->contentHeight, lowest = ClearedBottom(e, plot, clear, y);
  if (lowest > y) {
    int pending = y + lay->pendingMargin - lowest;
    lay->pendingMargin = pending > 0 ? pending : 0;
    lay->pendingNegative = 0;
    lay->contentHeight = lowest;
    lay->penX = 0;
  }
  return lay->contentHeight;
}

// The lowest bottom, in the plot's content coordinates, of the placed floats
// on the cleared sides before the element's end that reach below y; INT_MIN
// when there is none.
int HTML_CMPS::ClearedBottom(HTML_ELMT* e, PLOT* plot, unsigned clear, int y) {
  int lowest = INT_MIN;
  int docY = DocumentY(plot, y);
  int following = FollowingNumber(e);
  PAIR o;
  const PLOT* context = FloatContext(plot, o);
  for (LIST<PLOT*>::NODE* r = roamers[buildSet].first; r; r = r->next) {
    const PLOT* f = r->item;
    if (!f->IsValid() || !(f->Layout() & LAYOUT_FLOAT) || !(f->plotFlags & PLOT_PLACED)) continue;
    bool side = ((clear & FRMT_SIDE_LEFT) && (f->plotFlags & PLOT_LEFT_FLOAT)) ||
                ((clear & FRMT_SIDE_RIGHT) && (f->plotFlags & PLOT_RIGHT_FLOAT));
    if (!side || !f->element || f->element->number >= following) continue;
    if (f->placedBottom <= docY) continue;  // ends above the pen: cannot lower it
    AREA box;
    if (!FloatBoxIn(f, context, box, false)) continue;
    if (box.bottom - o.y > lowest) lowest = box.bottom - o.y;
  }
  return lowest;
}

// The highest bottom below y, in the plot's content coordinates, of the
// placed floats before the element's end; y when there is none.
int HTML_CMPS::NextFloatBottom(HTML_ELMT* e, PLOT* plot, int y) {
  if (!e || !plot) return y;
  int docY = DocumentY(plot, y), following = FollowingNumber(e), next = INT_MAX;
  PAIR o;
  const PLOT* context = FloatContext(plot, o);
  for (LIST<PLOT*>::NODE* r = roamers[buildSet].first; r; r = r->next) {
    const PLOT* f = r->item;
    if (!f->IsValid() || !(f->Layout() & LAYOUT_FLOAT) || !(f->plotFlags & PLOT_PLACED)) continue;
    if (!f->element || f->element->number >= following || f->placedBottom <= docY) continue;
    AREA box;
    if (!FloatBoxIn(f, context, box) || box.bottom - o.y <= y) continue;
    if (box.bottom - o.y < next) next = box.bottom - o.y;
  }
  return next == INT_MAX ? y : next;
}

// The lowest top, in the plot's content coordinates, of the floats placed in
// its context before the floating element that lie below y: a float goes no
// higher than an earlier one, wherever that one's block is. INT_MIN when
// none lies below y.
int HTML_CMPS::EarlierFloatsTop(const HTML_ELMT* floating, PLOT* plot, int y) {
  if (!floating || !plot) return INT_MIN;
  int docY = DocumentY(plot, y), lowest = INT_MIN;
  PAIR o;
  const PLOT* context = FloatContext(plot, o);
  const PLACED_FLOATS& list = placed[buildSet];
  for (int i = list.count - 1; i >= 0 && list.crest[i] > docY; --i) {
    const PLOT* f = list.items[i];
    if (f->placedTop <= docY || !f->IsValid() || !(f->Layout() & LAYOUT_FLOAT) || !(f->plotFlags & PLOT_PLACED)) continue;
    if (!f->element || f->element->number >= floating->number) continue;
    AREA box;
    if (!FloatBoxIn(f, context, box, false)) continue;
    if (box.top - o.y > lowest) lowest = box.top - o.y;
  }
  return lowest;
}

// Whether a float wider than the plot's content, put at y against the side
// it floats to, would reach over a float of its context outside the plot:
// only where none lies beside it may it overflow its containing block.
bool HTML_CMPS::OverflowMeetsFloats(HTML_ELMT* e, PLOT* plot, int y, int width, bool right) {
  if (!e || !plot) return false;
  int cw = plot->ContentWidth();
  if (width <= cw) return false;
  AREA probe = right ? AREA(cw - width, y, cw, y + FLOAT_PROBE_HEIGHT) : AREA(0, y, width, y + FLOAT_PROBE_HEIGHT);
  GetFreeSegment(e, plot, probe);
  return probe.right - probe.left < width - (cw / 256 + 1);
}

// Clearance of a block with the given top margin: its border edge goes to the
// bottom of the cleared floats, its margins above absorbed, unless its margins
// alone bring it that low. True when the block was lowered.
bool HTML_CMPS::ClearBlock(HTML_ELMT* e, PLOT* plot, unsigned clear, int marginTop) {
  ELMT_LYOT* lay = Peek(e);
  if (!lay || !plot) return false;
  if (lay->band.first) CloseBand(e, lay->contentHeight, 0);
  const int y = lay->contentHeight, pending = lay->pendingMargin, negative = lay->pendingNegative, penX = lay->penX;
  RaiseLevel(e, plot, clear);
  if (lay->contentHeight <= y) return false;
  // The pen already lies below the pending margins; the block's own margin
  // adds what exceeds them.
  const int reach = y + (marginTop > pending ? marginTop - pending : 0) + (marginTop < negative ? marginTop - negative : 0);
  if (reach >= lay->contentHeight) {
    lay->contentHeight = y, lay->pendingMargin = pending, lay->pendingNegative = negative, lay->penX = penX;
    return false;
  }
  lay->pendingMargin = marginTop > 0 ? marginTop : 0;
  lay->pendingNegative = marginTop < 0 ? marginTop : 0;
  return true;
}
