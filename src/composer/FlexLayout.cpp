// Flex containers before their items are laid out: loose text wrapped in
// anonymous items, the ordered item list with the container's intrinsic
// widths, each item's hypothetical main size, line breaking and, for rows,
// the final main sizes; and the sharing of free space along one line.
#include <algorithm>
#include <cctype>
#include <memory>
#include <new>

#include "composer/Composer.h"
#include "composer/TableParts.h"
#include "style/ElementLayer.h"
#include "style/StyleManager.h"

namespace {

bool IsBlank(const TEXT<char16_t>& t) {
  for (long i = 0; i < t.count; ++i)
    if (t.data[i] > 127 || !std::isspace(int(t.data[i]))) return false;
  return true;
}

// What the conclusion reads of an item's style: its cross alignment (normal
// resolved) and its automatic margins.
void KeepAlignment(FLEX_ITEM& c, const HTML_ELMT* e, unsigned commonAlign) {
  unsigned align = e->format->special_align ? e->format->special_align : commonAlign;
  if (align == FRMT_ALIGN_NORMAL)
    align = (e->elementFlags & (HTML_ELMT_CONTROL | HTML_ELMT_REPLACED)) ? FRMT_ALIGN_START : FRMT_ALIGN_STRETCH;
  c.align = uint8_t(align);
  c.itemFlags = uint8_t((c.itemFlags & ~unsigned(FRMT_AUTO_MARGIN_BITS)) | (e->format->format_flags & FRMT_AUTO_MARGIN_BITS));
}

}  // namespace

void HTML_CMPS::NormalizeFlex(HTML_ELMT* C) {
  HTML_TREE* tree = Tree();
  if (!C || !page || !tree) return;
  // Once wrapped, every child is an element until a link changes.
  ITEM_RECORDS* held = ItemRecords(Lay(C));
  const uint64_t stamp = HtmlTreeEditStamp();
  if (held && held->normalizedStamp == stamp) return;
  ++flexNormalizeWalks;
  HTML_NODE* n = C->branch;
  while (n) {
    if (!n->IsRecord()) {
      n = n->peer;
      continue;
    }
    HTML_TEXT* run = static_cast<HTML_TEXT*>(n);
    HTML_NODE* next = run->peer;
    // A text that would make the run too long, or that cannot be joined
    // for want of memory, starts the next run: no text is lost.
    while (next && next->IsRecord()) {
      HTML_TEXT* t = static_cast<HTML_TEXT*>(next);
      HTML_NODE* after = next->peer;
      if (t->text.count > 0) {
        long before = run->text.count;
        if (before + t->text.count > RUN_BUFFER_LIMIT) break;
        run->text.Append(t->text);
        if (run->text.count != before + t->text.count) break;
      }
      tree->RemoveNode(next);
      next = after;
    }
    if (IsBlank(run->text)) {
      tree->RemoveNode(run);
    } else if (HTML_ELMT* w = tree->InsertElement(run, HTML_ATTACH_AFTER)) {
      w->tag = FLEX_ANONYMOUS_TAG;
      w->Configure(nullptr, FLEX_ANONYMOUS_CONFIGURE);
      w->flags |= FLEX_ANONYMOUS_NODE_FLAG;
      // Paint order reads document order numbers: the wrapper stands where
      // its run stood, after everything before it.
      w->number = run->number;
      // It is styled as any element is, so that it inherits from its
      // container from the pass that makes it on: a pass that restyles it
      // later must find nothing to change. Until then it holds its
      // container's format; styled, it stays a block.
      w->elementFlags |= HTML_ELMT_BLOCK;
      w->format = C->format;
      w->format->font.font = nullptr;
      w->format->caps_font.Rest();
      w->format->junction = FRMT_DISPLAY_BLOCK;
      for (int side = 0; side < 4; ++side)
        w->format->margin[side] = w->format->padding[side] = w->format->border_width[side] = 0;
      w->format->width = w->format->height = -1;
      w->redraw |= CHANGE_RESTYLE | CHANGE_LAYOUT | CHANGE_VIEWPORT_FONT;
      tree->Detach(run);
      tree->ChainBranch(run, w, -1);
    }
    n = next;
  }
  // What wrapping changed moved the stamp on: the children as they stand now.
  if (held) held->normalizedStamp = HtmlTreeEditStamp();
}

namespace {

// Whether a container's minimum pass may be settled from its preferred one,
// as far as the container itself tells.
bool ContainerSettles(const HTML_ELMT* C) {
  constexpr unsigned Sized = HTML_ELMT_REPLACED | HTML_ELMT_CONTROL;
  return !(C->elementFlags & Sized) && !C->widget && !(C->layoutState & LSTATE_NO_WRAP);
}

// Whether a child is an item measured whole at a width of its own, which no
// pass changes: its minimum width is then its preferred one.
bool ItemSettles(const HTML_ELMT* C, HTML_NODE* n, HTML_ELMT* e, const ELMT_LYOT* el) {
  if (n->IsRecord()) return false;
  if (!e) return true;
  constexpr unsigned Sized = HTML_ELMT_REPLACED | HTML_ELMT_CONTROL;
  const unsigned roles = ROLE_TABLE | ROLE_TABLE_PARTS | ROLE_FLEX | ROLE_GRID;
  if (!el || el->scanPass != SCAN_PREFERRED || (e->elementFlags & (HTML_ELMT_NOT_RENDERED | Sized)) ||
      (e->elementFlags & STYL_NODE_LINE_PART) || e->widget || (e->state & (HTML_STATE_HIDDEN | HTML_STATE_TRANSPARENT)) ||
      (e->layoutState & (LSTATE_NO_BOX | LSTATE_OWN_PASSES)) || (e->layoutWord & roles) ||
      !(el->layoutFlags & LAYOUT_ITEM) || (el->layoutFlags & LAYOUT_FLOAT))
    return false;
  int w = e->format->width;
  // One that may shrink below its width has a minimum of its own, once its
  // row needed it.
  const ELMT_LYOT* cl = HTML_CMPS::Peek(C);
  if (cl && cl->items && cl->items->measuresFloors && HTML_CMPS::ShrinksBelowWidth(e, C) && e->format->min_width < w)
    return false;
  return w >= 0 && el->preferredWidth == w && el->contentWidth == w && !ELMT_LAYR(e).HasPercentualX();
}

}  // namespace

namespace {

// A fresh gathering for a measuring pass; the items of the last one go.
void ResetGather(const HTML_ELMT* C, ITEM_RECORDS& held, unsigned pass) {
  FLEX_GATHER& g = held.gather;
  g = FLEX_GATHER{};
  g.pass = uint16_t(pass);
  g.settle = pass == SCAN_PREFERRED;
  g.content = C->format->width >= 0 ? C->format->width : C->format->min_width > 0 ? C->format->min_width : 0;
  held.flex.Clear();
}

}  // namespace

void HTML_CMPS::BeginFlexGather(HTML_ELMT* C, ELMT_LYOT* lay) {
  ++flexMeasureWalks;
  ITEM_RECORDS* held = ItemRecords(lay);
  if (!held) return;
  unsigned pass = lay->scanPass;
  held->gather.pass = 0;
  held->flexFoldPending = false;
  // A preferred pass the container cannot settle is followed by the minimum
  // one whatever its children are: nothing to gather.
  if ((pass == SCAN_PREFERRED && ContainerSettles(C)) || pass == SCAN_MINIMUM) ResetGather(C, *held, pass);
}

void HTML_CMPS::GatherFlexChild(HTML_ELMT* C, ELMT_LYOT* lay, HTML_ELMT* e, ELMT_LYOT*) {
  FLEX_GATHER& g = lay->items->gather;
  if (g.pass != lay->scanPass || g.broken) return;
  const HTML_NODE* expected = g.last ? g.last->peer : C->branch;
  if (e != expected || e->stem != C) {
    g.broken = true;
    return;
  }
  g.last = e;
  StepFlexGather(C, *lay->items, e);
}

void HTML_CMPS::StepFlexGather(HTML_ELMT* C, ITEM_RECORDS& held, HTML_NODE* n) {
  FLEX_GATHER& g = held.gather;
  if (g.unsettled || g.full) return;
  HTML_ELMT* e = n->AsElement();
  ELMT_LYOT* el = e ? Peek(e) : nullptr;
  if (g.settle) {
    // One child that is not settled leaves the minimum pass to run.
    if (!ItemSettles(C, n, e, el)) {
      g.unsettled = true;
      return;
    }
    if (el) {
      if (g.pen > g.content) g.content = g.pen;
      g.pen = el->outerExtraX + el->preferredWidth;
      if (el->layoutFlags & LAYOUT_BLOCK) {
        if (g.pen > g.content) g.content = g.pen;
        g.pen = 0;
      }
      // What the minimum pass would measure for a settled child; should a
      // later child not settle, that pass measures it so again.
      el->minimumWidth = el->preferredWidth;
    }
  }
  if (!el || !(el->layoutFlags & LAYOUT_ITEM) || !e->format->visibility || (e->layoutState & LSTATE_NO_BOX)) return;
  FLEX_ITEM* c = held.flex.Append();
  if (!c) {
    // Without memory the children after it are not taken: a settling pass
    // runs the minimum one, a minimum pass keeps the items before it.
    g.full = true;
    return;
  }
  c->element = e;
  c->lay = el;
  c->orderKey = int(e->format->flex_range) * FLEX_ORDER_STRIDE + g.count;
  // Told while the item before is at hand: the scan does not walk the
  // records again to see whether they need a sort.
  if (held.flex.count > 1 && held.flex[held.flex.count - 2].orderKey > c->orderKey) g.unsorted = true;
  c->grow = e->format->flex_grow;
  c->shrink = e->format->flex_shrink;
  if (e->tag == FLEX_ANONYMOUS_TAG) c->itemFlags |= FLEX_ITEM_ANONYMOUS;
  KeepAlignment(*c, e, C->format->common_align);
  el->trackIndex = held.flex.count;
  int pref = el->outerExtraX + el->preferredWidth;
  // An item's minimum below its own width is the floor of its shrinking;
  // what it asks of its container at least is still that width.
  int itemLeast = el->minimumWidth;
  if (e->format->width >= 0 && ShrinksBelowWidth(e, C)) itemLeast = std::max<int>(itemLeast, e->format->width);
  int least = el->outerExtraX + (g.settle ? el->preferredWidth : itemLeast);
  g.sumPref += pref, g.sumLeast += least;
  g.maxPref = std::max(g.maxPref, pref), g.maxLeast = std::max(g.maxLeast, least);
  ++g.count;
}

int HTML_CMPS::ScanFlexEmpirical(HTML_ELMT* C, unsigned pass) {
  ELMT_LYOT* lay = C ? Lay(C) : nullptr;
  bool settle = pass == SCAN_PREFERRED;
  if (!lay || (pass != SCAN_MINIMUM && !settle)) return settle ? SCAN_MINIMUM : SCAN_MEASURED;
  ITEM_RECORDS* held = ItemRecords(lay);
  if (held && settle) held->foldsFlex = false;
  if (settle && !ContainerSettles(C)) return SCAN_MINIMUM;
  if (!held) return settle ? SCAN_MINIMUM : SCAN_MEASURED;
  FLEX_ITEMS& items = held->flex;
  FLEX_GATHER& g = held->gather;
  // What the pass gathered stands when every child closed, in order, up to
  // the last; otherwise the children are walked now.
  bool gathered = g.pass == pass && !g.broken && g.last && !g.last->peer;
  if (!gathered) {
    ResetGather(C, *held, pass);
    for (HTML_NODE* n = C->branch; n && !g.unsettled && !g.full; n = n->peer) StepFlexGather(C, *held, n);
  }
  g.pass = 0;
  g.last = nullptr;
  if (settle) held->foldsFlex = !g.unsettled && !g.full && !g.unsorted && !(C->format->flex_direction & FLEX_COLUMN_BIT);
  if (g.unsettled || (settle && g.full)) {
    items.Clear();
    return SCAN_MINIMUM;
  }
  auto before = [](const FLEX_ITEM& a, const FLEX_ITEM& b) { return a.orderKey < b.orderKey; };
  // Items in document order with equal orders need no sort (nor its buffer),
  // and keep the indexes given above.
  if (g.unsorted) {
    std::stable_sort(items.items, items.items + items.count, before);
    for (int i = 0; i < items.count; ++i)
      if (ELMT_LYOT* el = Peek(items[i].element)) el->trackIndex = i + 1;
  }
  SettleFlexWidths(C, lay, *held, settle);
  if (settle) lay->contentWidth = g.content;
  lay->itemCount = items.count;
  return SCAN_MEASURED;
}

void HTML_CMPS::SettleFlexWidths(HTML_ELMT* C, ELMT_LYOT* lay, ITEM_RECORDS& held, bool settle) {
  FLEX_GATHER& g = held.gather;
  if (settle) {
    // Every child qualified: each minimum is the preferred width.
    if (lay->bandRight < 0 && g.pen > g.content) g.content = g.pen;
    lay->minimumWidth = g.content;
  }
  if (C->format->width < 0) {
    auto clamp = [](int64_t v) { return int(v > 0x3FFFFFFF ? 0x3FFFFFFF : v); };
    if (C->format->flex_direction & FLEX_COLUMN_BIT) {
      lay->preferredWidth = std::max(lay->preferredWidth, g.maxPref);
      lay->minimumWidth = std::max(lay->minimumWidth, g.maxLeast);
    } else {
      lay->preferredWidth = std::max(lay->preferredWidth, clamp(g.sumPref));
      lay->minimumWidth = std::max(lay->minimumWidth, C->format->flex_wrap ? g.maxLeast : clamp(g.sumLeast));
    }
  }
}

bool HTML_CMPS::FoldsFlexMeasure(HTML_ELMT* C, ELMT_LYOT* lay, unsigned flags) {
  // A full pass over a row that is a block in its container's flow, whose
  // width and line no measuring sets: its measured widths are read by no
  // one before its opening.
  constexpr unsigned Sized = HTML_ELMT_REPLACED | HTML_ELMT_CONTROL;
  const unsigned roles = ROLE_TABLE | ROLE_TABLE_PARTS | ROLE_GRID;
  const ELMT_FRMT& f = *C->format;
  ITEM_RECORDS* held = lay->items;
  if (!foldFlexMeasures || !held || !held->foldsFlex || !(flags & CMPS_FULL) || (flags & (CMPS_LOADING | CMPS_CONTENT)))
    return false;
  if (f.junction != FRMT_DISPLAY_FLEX || (f.flex_direction & FLEX_COLUMN_BIT) || f.float_mode != FRMT_SIDE_NONE ||
      (f.position != FRMT_POSITION_STATIC && f.position != FRMT_POSITION_RELATIVE) ||
      (f.white_space & FRMT_SPACE_NOWRAP) || (f.format_flags & FRMT_AUTO_MARGIN_BITS))
    return false;
  if (C->tag == HTML_TAG_BR || C->tag == HTML_TAG_FRAMESET || C->tag == HTML_TAG_FRAME) return false;
  if ((C->elementFlags & (Sized | HTML_ELMT_GENERATED | STYL_NODE_LINE_PART)) || C->widget ||
      (C->layoutState & (LSTATE_NO_WRAP | LSTATE_KEPT | LSTATE_RESUMED)) || (C->layoutWord & roles) ||
      TablePartRole(C) || ELMT_LAYR(C).HasRelativeWidthLengths())
    return false;
  HTML_ELMT* u = C->LayStemElement();
  while (u && (u->state & HTML_STATE_TRANSPARENT)) u = u->LayStemElement();
  if (!u || (u->layoutWord & (ROLE_TABLE | ROLE_TABLE_PARTS | ROLE_FLEX | ROLE_GRID)) || (u->elementFlags & Sized))
    return false;
  held->flexFoldPending = true;
  held->flexFoldFlags = flags;
  return true;
}

bool HTML_CMPS::MeasureFoldedItem(HTML_ELMT* C, HTML_ELMT* e) {
  constexpr unsigned Sized = HTML_ELMT_REPLACED | HTML_ELMT_CONTROL;
  const unsigned roles = ROLE_TABLE | ROLE_TABLE_PARTS | ROLE_FLEX | ROLE_GRID;
  if ((e->elementFlags & HTML_ELMT_NOT_RENDERED) || (e->state & (HTML_STATE_HIDDEN | HTML_STATE_TRANSPARENT)))
    return false;
  ELMT_LYOT* el = Peek(e);
  if (!el || e->stem != C) return false;
  StyleElement(e);
  const ELMT_FRMT& f = *e->format;
  if ((e->elementFlags & (Sized | HTML_ELMT_GENERATED | STYL_NODE_LINE_PART | HTML_ELMT_WIDGET_CONTENT)) || e->widget ||
      e->transitionTriggers || (e->layoutState & (LSTATE_NO_BOX | LSTATE_OWN_PASSES)) || (e->layoutWord & roles) ||
      e->tag == HTML_TAG_BR || f.junction != FRMT_DISPLAY_BLOCK || f.float_mode != FRMT_SIDE_NONE ||
      (f.position != FRMT_POSITION_STATIC && f.position != FRMT_POSITION_RELATIVE) || TablePartRole(e) ||
      ELMT_LAYR(e).HasRelativeWidthLengths())
    return false;
  FixLengths(e, metrics);
  if (f.width < 0 || (f.format_flags & FRMT_AUTO_MARGIN_BITS)) return false;
  const ELMT_LYOT* cl = Peek(C);
  if (cl && cl->items && cl->items->measuresFloors && ShrinksBelowWidth(e, C) && f.min_width < f.width) return false;
  // What its measuring pass would leave.
  el->scanPass = SCAN_PREFERRED;
  el->layoutFlags = LAYOUT_ITEM;
  auto extra = [&f](int side) { return f.margin[side] + f.padding[side] + f.border_width[side]; };
  el->outerExtraX = int16_t(extra(0) + extra(2));
  el->outerExtraY = int16_t(extra(1) + extra(3));
  el->bandRight = el->preferredWidth = el->contentWidth = f.width;
  return true;
}

void HTML_CMPS::MeasureFlexNested(HTML_ELMT* C, ELMT_LYOT* lay, unsigned flags) {
  // The layout entry's record and state are kept: the walks borrow them.
  struct KEPT {
    int32_t penX, bandLeft, bandRight, contentWidth, contentHeight, floatBottom, pendingMargin, pendingNegative,
        columnIndex, itemCount, extentX, extentY;
  } const kept = {lay->penX,          lay->bandLeft,    lay->bandRight,     lay->contentWidth,
                  lay->contentHeight, lay->floatBottom, lay->pendingMargin, lay->pendingNegative,
                  lay->columnIndex,   lay->itemCount,   lay->extentX,       lay->extentY};
  const unsigned state = C->layoutState;
  const int width = C->format->width;
  unsigned pass = SCAN_PREFERRED;
  while (pass == SCAN_PREFERRED || pass == SCAN_MINIMUM) {
    // As the container's measuring entry and its close would.
    lay->penX = lay->bandLeft = lay->contentHeight = lay->floatBottom = 0;
    lay->DropMargins();
    lay->columnIndex = lay->itemCount = lay->extentX = lay->extentY = 0;
    lay->bandRight = width;
    lay->scanPass = uint16_t(pass);
    if (pass == SCAN_MINIMUM) lay->minimumWidth = 0;
    else lay->preferredWidth = 0;
    lay->contentWidth = width >= 0 ? width : C->format->min_width > 0 ? C->format->min_width : 0;
    BeginFlexGather(C, lay);
    // Each child is walked on its own: a walk ends at a node no deeper than
    // where it began, and closes nothing above it.
    for (HTML_NODE* n = C->branch; n; n = n->peer) Walk(n, n->depth, flags | CMPS_NESTED);
    if (lay->bandRight < 0 && lay->penX > lay->contentWidth) lay->contentWidth = lay->penX;
    if (pass == SCAN_MINIMUM) lay->minimumWidth = lay->contentWidth;
    else lay->preferredWidth = lay->contentWidth;
    pass = unsigned(ScanFlexEmpirical(C, pass));
  }
  const int preferred = lay->preferredWidth, minimum = lay->minimumWidth;
  // Restored field by field: the record's lists are its own.
  lay->penX = kept.penX, lay->bandLeft = kept.bandLeft, lay->bandRight = kept.bandRight;
  lay->contentWidth = kept.contentWidth, lay->contentHeight = kept.contentHeight;
  lay->floatBottom = kept.floatBottom, lay->pendingMargin = kept.pendingMargin;
  lay->pendingNegative = kept.pendingNegative;
  lay->columnIndex = kept.columnIndex, lay->itemCount = kept.itemCount;
  lay->extentX = kept.extentX, lay->extentY = kept.extentY;
  lay->scanPass = 0;
  lay->preferredWidth = preferred, lay->minimumWidth = minimum;
  C->layoutState = state;
}

namespace {

// Rounds in which free space or a deficit is shared again after some items
// stopped at a bound; what is left after them stays where it is.
constexpr int FLEX_ROUND_LIMIT = 32;

// Takes the deficit from the items with a shrink factor, each in proportion to
// its factor times its size when the pass began. Shares are rounded by their
// running sum, so one round's cuts add up to what it shares; an item its
// share would take below its minimum stops there, and the next round shares
// the rest among the others. An item already below its minimum grows back to
// it first. Returns the deficit left.
int64_t ShrinkByBase(int64_t deficit, FLEX_ITEM* first, FLEX_ITEM* end) {
  const long n = long(end - first);
  if (n <= 0) return deficit;
  std::unique_ptr<int[]> bases(new (std::nothrow) int[size_t(n)]);
  for (FLEX_ITEM* c = first; c != end; ++c) {
    if (bases) bases[c - first] = std::max(c->size, 0);
    if (c->shrink > 0 && c->size < c->minimumSize) {
      deficit += int64_t(c->minimumSize) - c->size;
      c->size = c->minimumSize;
    }
  }
  // Without room for the sizes the pass began with, the sizes as they stand
  // weigh instead.
  auto base = [&](const FLEX_ITEM* c) { return bases ? bases[c - first] : std::max(c->size, 0); };
  for (int round = 0; round < FLEX_ROUND_LIMIT && deficit > 0; ++round) {
    int64_t whole = 0;
    for (FLEX_ITEM* c = first; c != end; ++c)
      if (c->shrink > 0 && c->size > c->minimumSize) whole += int64_t(c->shrink) * base(c);
    if (whole == 0) break;
    // Weights are scaled down so that deficit x weight stays within 64 bits.
    int shift = 0;
    while ((whole >> shift) >= (int64_t(1) << 30)) ++shift;
    int64_t scaled = 0;
    for (FLEX_ITEM* c = first; c != end; ++c)
      if (c->shrink > 0 && c->size > c->minimumSize) scaled += (int64_t(c->shrink) * base(c)) >> shift;
    if (scaled == 0) break;
    const int64_t share = std::min<int64_t>(deficit, int64_t(1) << 32);
    int64_t running = 0, given = 0, cut = 0;
    for (FLEX_ITEM* c = first; c != end; ++c) {
      if (c->shrink <= 0 || c->size <= c->minimumSize) continue;
      running += (int64_t(c->shrink) * base(c)) >> shift;
      int64_t upTo = share * running / scaled;
      int64_t want = upTo - given;
      given = upTo;
      int64_t take = std::min<int64_t>(want, int64_t(c->size) - c->minimumSize);
      c->size = int(c->size - take);
      cut += take;
    }
    deficit -= cut;
    if (cut == 0) break;
  }
  return deficit;
}

// Grows the items with a grow factor by shares of the free space; an item
// that reaches its maximum stops there and what it leaves is shared by the
// others in the next round. Returns the line's new total.
int GrowByFactors(int available, int total, FLEX_ITEM* first, FLEX_ITEM* end, bool column) {
  // The outer size an item grows to at most; negative without a maximum.
  auto most = [column](const FLEX_ITEM* c) -> int64_t {
    const HTML_ELMT* e = c->element;
    // An anonymous item holds its container's format: no maximum of its own.
    if (!e || !c->lay || (c->itemFlags & FLEX_ITEM_ANONYMOUS)) return -1;
    const ELMT_FRMT& f = *e->format;
    int64_t m = column ? f.max_height : f.max_width;
    if (m < 0) return -1;
    const int a = column ? 1 : 0, b = column ? 3 : 2;
    int extra = column ? c->lay->outerExtraY : c->lay->outerExtraX;
    if (f.box_model == 1) extra -= f.border_width[a] + f.border_width[b] + f.padding[a] + f.padding[b];
    return m + extra;
  };
  int64_t free = int64_t(available) - total;
  bool full = true;  // some item may still grow
  for (int round = 0; round < FLEX_ROUND_LIMIT && free > 0; ++round) {
    int64_t grows = 0;
    for (FLEX_ITEM* c = first; c != end; ++c) {
      int64_t m = c->grow ? most(c) : -1;
      if (c->grow && (m < 0 || c->size < m)) grows += c->grow;
    }
    full = grows > 0;
    if (grows == 0) break;
    int64_t share = free / grows;
    if (share <= 0) break;
    bool stopped = false;
    for (FLEX_ITEM* c = first; c != end; ++c) {
      if (!c->grow) continue;
      int64_t m = most(c);
      if (m >= 0 && c->size >= m) continue;
      int64_t want = c->grow * share;
      if (m >= 0 && c->size + want >= m) want = m - c->size, stopped = true;
      c->size = int(c->size + want);
      free -= want;
    }
    if (!stopped) break;
  }
  // While an item may grow the line counts as full, the remainder of the
  // sharing included; when every one stopped at its maximum, what is left
  // stays free.
  return full ? available : int(available - free);
}

// Growing that leaves no item below its minimum: an item the shares leave
// below it is held there, the others start again from their sizes before
// and share what is left, until none is below.
int GrowWithinMinimums(int available, int total, FLEX_ITEM* first, FLEX_ITEM* end, bool column) {
  // Items that start at their minimums or above only grow: one sharing does.
  bool below = false;
  for (FLEX_ITEM* c = first; c != end && !below; ++c) below = c->grow && c->size < c->minimumSize;
  if (!below) {
    int result = GrowByFactors(available, total, first, end, column);
    // A maximum below the minimum: the minimum wins.
    for (FLEX_ITEM* c = first; c != end; ++c)
      if (c->size < c->minimumSize) result += c->minimumSize - c->size, c->size = c->minimumSize;
    return result;
  }
  const long n = long(end - first);
  std::unique_ptr<int[]> kept(new (std::nothrow) int[size_t(2 * n)]);
  if (!kept) {
    // Without room to start again: one sharing, then the minimums.
    int result = GrowByFactors(available, total, first, end, column);
    for (FLEX_ITEM* c = first; c != end; ++c)
      if (c->size < c->minimumSize) result += c->minimumSize - c->size, c->size = c->minimumSize;
    return result;
  }
  int* sizes = kept.get();
  int* grows = kept.get() + n;
  for (FLEX_ITEM* c = first; c != end; ++c) sizes[c - first] = c->size, grows[c - first] = c->grow;
  int result = total;
  for (int round = 0; round <= FLEX_ROUND_LIMIT; ++round) {
    int64_t sum = 0;
    for (FLEX_ITEM* c = first; c != end; ++c) {
      if (c->grow) c->size = sizes[c - first];
      sum += c->size;
    }
    result = GrowByFactors(available, int(sum), first, end, column);
    bool held = false;
    for (FLEX_ITEM* c = first; c != end; ++c)
      if (c->grow && c->size < c->minimumSize) {
        // Held at its minimum from now on: it grows no more.
        result += c->minimumSize - c->size;
        c->size = c->minimumSize;
        c->grow = 0;
        held = true;
      }
    if (!held) break;
  }
  for (FLEX_ITEM* c = first; c != end; ++c) c->grow = uint8_t(grows[c - first]);
  return result;
}

}  // namespace

int HTML_CMPS::AdjustFlexColumns(int available, int limit, int total, int anonymousCount, int growSum, int shrinkSum,
                                 int autoCount, int percentCount, FLEX_ITEM* first, FLEX_ITEM* end, bool column,
                                 bool keepsMinimums) {
  if (keepsMinimums) {
    // Each item is at least at its minimum before the line is measured;
    // one that grows starts from its own size and is held at the end.
    int64_t least = total;
    for (FLEX_ITEM* c = first; c != end; ++c)
      if (c->size < c->minimumSize) least += int64_t(c->minimumSize) - c->size;
    const bool growing = available > least && growSum > 0;
    for (FLEX_ITEM* c = first; c != end; ++c)
      if ((!growing || !c->grow) && c->size < c->minimumSize) total += c->minimumSize - c->size, c->size = c->minimumSize;
    if (growing) return GrowWithinMinimums(available, total, first, end, column);
  }
  if (available > total && growSum > 0) return GrowByFactors(available, total, first, end, column);
  if (limit < 0 || limit >= total) return total;
  int64_t deficit = int64_t(total) - limit;
  enum { ANONYMOUS, SHRINKING, AUTO, PERCENT };
  struct KIND {
    int which;
    int count;
    bool toMinimum;    // stops at the item's minimum
    bool belowOnly;    // only items whose minimum is below their preferred size
  } kinds[] = {
      {ANONYMOUS, anonymousCount, true, false}, {SHRINKING, shrinkSum, true, false},
      {AUTO, autoCount, true, false},           {PERCENT, percentCount, true, false},
      {AUTO, autoCount, false, true},           {PERCENT, percentCount, false, true},
      {AUTO, autoCount, false, false},          {PERCENT, percentCount, false, false},
  };
  for (const KIND& k : kinds) {
    // Kept minimums leave the passes that go below them out.
    if (keepsMinimums && !k.toMinimum) break;
    if (k.which == SHRINKING) {
      if (k.count > 0 && deficit > 0) deficit = ShrinkByBase(deficit, first, end);
      continue;
    }
    for (int runs = k.count; runs >= 1 && deficit > 0; --runs) {
      int64_t per = deficit / runs;
      bool moved = false;
      for (FLEX_ITEM* c = first; c != end; ++c) {
        bool qualifies = k.which == ANONYMOUS ? (c->itemFlags & FLEX_ITEM_ANONYMOUS) != 0
                         : k.which == AUTO    ? c->basis < 0
                                              : (c->itemFlags & FLEX_ITEM_PERCENTUAL) != 0;
        // An item without a shrink factor keeps its size whatever its kind.
        if (!qualifies || c->shrink == 0 || (k.belowOnly && c->minimumSize >= c->preferredSize)) continue;
        int64_t room = k.toMinimum ? int64_t(c->size) - c->minimumSize : c->size;
        int64_t cut = std::min(room, per);
        c->size = int(c->size - cut);
        deficit -= cut;
        moved = moved || cut != 0;
      }
      // Bounded work, same sizes: after one run that cuts nothing per item,
      // the runs down to as many parts as pixels repeat it; and once a run
      // moves nothing, no later run of the kind can.
      if (per == 0 && deficit > 0 && deficit < runs - 1) runs = int(deficit) + 1;
      else if (per > 0 && !moved) break;
    }
  }
  return int(limit + deficit);
}

int HTML_CMPS::FlexItemFloor(const HTML_ELMT* e, int content, bool column) {
  constexpr unsigned Sized = HTML_ELMT_REPLACED | HTML_ELMT_CONTROL;
  // An anonymous item holds its container's format: only its text counts.
  if (!e || e->tag == FLEX_ANONYMOUS_TAG || (e->elementFlags & Sized) || e->widget) return content;
  const ELMT_FRMT& f = *e->format;
  const int a = column ? 1 : 0, b = column ? 3 : 2;
  // Lengths of a border-box item hold its borders and paddings.
  const int inside = f.box_model == 1 ? f.border_width[a] + f.border_width[b] + f.padding[a] + f.padding[b] : 0;
  auto contentOf = [inside](int length) { return std::max(length - inside, 0); };
  const int own = column ? f.min_height : f.min_width;
  if (own >= 0) return contentOf(own);
  if ((column ? f.overflow_y : f.overflow_x) != FRMT_OVERFLOW_VISIBLE) return 0;
  const int set = column ? f.height : f.width, most = column ? f.max_height : f.max_width;
  if (set >= 0) content = std::min(content, contentOf(set));
  if (most >= 0) content = std::min(content, contentOf(most));
  return std::max(content, 0);
}

int HTML_CMPS::OpenFlex(HTML_ELMT* C, int width, int height, int insetX, int insetY, int available, unsigned flags,
                        AREA& area) {
  ELMT_LYOT* lay = C ? Peek(C) : nullptr;
  if (!lay) return 0;
  ITEM_RECORDS* held = ItemRecords(lay);
  if (!held) return 0;
  FLEX_ITEMS& items = held->flex;
  const ELMT_FRMT& f = *C->format;
  bool column = f.flex_direction & FLEX_COLUMN_BIT;
  metrics.base_width = (flags & PLOT_WIDTH_FROM_CONTENT) ? available : width - insetX;
  metrics.base_height = (flags & PLOT_HEIGHT_FROM_CONTENT) ? -1 : height - insetY;
  // Lines break where the conclusion breaks them again: at the container's
  // own main size when it is set, else at the room offered (rows) or
  // nowhere (columns), within the maximum.
  int W = available - insetX;
  if (f.max_width >= 0 && f.max_width < W) W = f.max_width;
  int wrapBase = W;
  if (!column && !(flags & PLOT_WIDTH_GROWS)) wrapBase = width - insetX;
  if (column) wrapBase = (flags & PLOT_HEIGHT_GROWS) ? f.max_height : height - insetY;
  if (wrapBase < 0) wrapBase = column ? int(FLEX_UNBOUNDED) : 0;
  int wrapLimit = wrapBase + (wrapBase >> 9) + 2;
  int A = (flags & PLOT_WIDTH_SHRINKS) ? f.min_width : width - insetX;
  // A container that takes its width from its items is never narrower than
  // they need at least: its line shrinks no further.
  int L = (flags & PLOT_WIDTH_GROWS) ? std::max(W, lay->minimumWidth) : width - insetX;
  int endSide = f.flex_direction == FLEX_ROW_REVERSE ? 0 : f.flex_direction == FLEX_COLUMN_REVERSE ? 1 : column ? 3 : 2;
  // Lines are broken in the same walk that sizes the items, each item's
  // records read once while they are at hand.
  int largest = 0, start = 0, total = 0;
  int anonymous = 0, grows = 0, shrinks = 0, autos = 0, percents = 0;
  // A line that must shrink an item whose least width was taken as its own
  // width measures the row again, for what its items' content needs.
  bool floorsOwed = false;
  auto closeLine = [&](int end) {
    // So does one whose basis is below that width: its automatic minimum
    // is what its content needs.
    if (!column && !held->measuresFloors)
      for (int i = start; i < end && !floorsOwed; ++i) {
        const HTML_ELMT* e = items[i].element;
        floorsOwed = e->format->width >= 0 && e->format->min_width < e->format->width && ShrinksBelowWidth(e, C) &&
                     ((L >= 0 && L < total && items[i].shrink) || items[i].size < items[i].minimumSize);
      }
    if (!column)
      total = AdjustFlexColumns(A, L, total, anonymous, grows, shrinks, autos, percents, &items[start],
                                items.items + end, false, true);
    largest = std::max(largest, total);
    start = end;
    total = anonymous = grows = shrinks = autos = percents = 0;
  };
  auto sizeItem = [&](int i, bool fixed) {
    FLEX_ITEM& c = items[i];
    HTML_ELMT* e = c.element;
    c.plot = nullptr;  // until the item closes in this pass
    if (ELMT_LYOT* el = Peek(e)) {
      ELMT_LAYR layer(e);
      if (!fixed) FixLengths(e, metrics);
      el->scanPass = 0;
      int basis = layer.LayFlexGround(metrics);
      if (basis < 0) basis = column ? e->format->height : e->format->width;
      if (basis >= 0 && e->format->box_model == 1) {
        int a = column ? 1 : 0, b = column ? 3 : 2;
        basis -= e->format->border_width[a] + e->format->border_width[b] + e->format->padding[a] + e->format->padding[b];
        if (basis < 0) basis = 0;
      }
      c.basis = basis;
      if (!column) {
        if (layer.HasPercentualX()) c.itemFlags |= FLEX_ITEM_PERCENTUAL;
        else c.itemFlags &= ~unsigned(FLEX_ITEM_PERCENTUAL);
        c.preferredSize = el->outerExtraX + el->preferredWidth;
        c.minimumSize = el->outerExtraX + FlexItemFloor(e, el->minimumWidth, false);
        int s = basis >= 0 ? basis : el->preferredWidth;
        if (e->format->max_width >= 0 && e->format->max_width < s) s = e->format->max_width;
        c.size = s + el->outerExtraX;
      } else {
        if (layer.HasPercentualY()) c.itemFlags |= FLEX_ITEM_PERCENTUAL;
        else c.itemFlags &= ~unsigned(FLEX_ITEM_PERCENTUAL);
        int m = e->format->min_height > 0 ? e->format->min_height : 0;
        c.preferredSize = c.minimumSize = std::max(m, basis > 0 ? basis : 0) + el->outerExtraY;
        int s = basis >= 0 ? basis : m;
        if (e->format->max_height >= 0 && e->format->max_height < s) s = e->format->max_height;
        c.size = s + el->outerExtraY;
      }
    }
    // Kept once its lengths are fixed (they settle the automatic margins).
    KeepAlignment(c, e, f.common_align);
    int margin = e->format->margin[endSide];
    if (f.flex_wrap && i > start && total + c.size - margin > wrapLimit) closeLine(i);
    total += c.size;
    anonymous += (c.itemFlags & FLEX_ITEM_ANONYMOUS) != 0;
    grows += c.grow, shrinks += c.shrink;
    autos += c.basis < 0, percents += (c.itemFlags & FLEX_ITEM_PERCENTUAL) != 0;
  };
  bool folded = false;
  if (held->flexFoldPending) {
    // No measuring walk ran: each child is measured here, as its measuring
    // pass would, and sized at once, while its records are at hand. A
    // child that is not of a width of its own sends the container through
    // its measuring walks after all.
    held->flexFoldPending = false;
    ResetGather(C, *held, SCAN_PREFERRED);
    FLEX_GATHER& g = held->gather;
    g.pass = 0;
    const int initial = g.content;
    int64_t pen = 0;  // the line its preferred measuring pass would draw
    folded = true;
    for (HTML_NODE* n = C->branch; n && folded; n = n->peer) {
      HTML_ELMT* e = n->AsElement();
      if (!e) {
        folded = !n->IsRecord();
        continue;
      }
      int before = items.count;
      folded = MeasureFoldedItem(C, e);
      if (folded) StepFlexGather(C, *held, e);
      folded = folded && !g.unsettled && !g.full && !g.unsorted;
      if (!folded) break;
      const ELMT_LYOT* el = Peek(e);
      pen += el->outerExtraX + el->preferredWidth;
      if (items.count > before) sizeItem(items.count - 1, true);
    }
    held->foldsFlex = folded;
    if (folded) {
      lay->preferredWidth = f.width < 0 && pen > initial ? int(pen > 0x3FFFFFFF ? 0x3FFFFFFF : pen) : initial;
      int band = lay->bandRight;
      lay->bandRight = f.width;
      SettleFlexWidths(C, lay, *held, true);
      lay->bandRight = band;
    } else {
      largest = start = total = 0;
      anonymous = grows = shrinks = autos = percents = 0;
      items.Clear();
      MeasureFlexNested(C, lay, held->flexFoldFlags);
      metrics.base_width = (flags & PLOT_WIDTH_FROM_CONTENT) ? available : width - insetX;
      metrics.base_height = (flags & PLOT_HEIGHT_FROM_CONTENT) ? -1 : height - insetY;
    }
  }
  if (!folded)
    for (int i = 0; i < items.count; ++i) sizeItem(i, false);
  if (start < items.count) closeLine(items.count);
  if (floorsOwed) {
    held->measuresFloors = true;
    items.Clear();
    MeasureFlexNested(C, lay, held->flexFoldFlags);
    metrics.base_width = (flags & PLOT_WIDTH_FROM_CONTENT) ? available : width - insetX;
    metrics.base_height = (flags & PLOT_HEIGHT_FROM_CONTENT) ? -1 : height - insetY;
    if (flags & PLOT_WIDTH_GROWS) L = std::max(W, lay->minimumWidth);
    largest = start = total = 0;
    anonymous = grows = shrinks = autos = percents = 0;
    for (int i = 0; i < items.count; ++i) sizeItem(i, false);
    if (start < items.count) closeLine(items.count);
  }
  if (!column && (flags & PLOT_WIDTH_FROM_CONTENT)) area.right = area.left + insetX + largest;
  if (column && (flags & PLOT_HEIGHT_FROM_CONTENT)) area.bottom = area.top + insetY + largest;
  // A wrapping row whose width is settled here concludes each line as the
  // item after it closes; a pass that may stop at the horizon leaves them
  // to the close.
  held->lines = FLEX_LINES{};
  held->lines.live = liveFlexLines && !column && f.flex_wrap && !(flags & (PLOT_WIDTH_SHRINKS | PLOT_WIDTH_GROWS)) &&
                     !page->IsLoading();
  return 1;
}
