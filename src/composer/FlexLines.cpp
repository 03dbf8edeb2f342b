// Concluding a flex container once its items are laid out: the lines are
// formed again from the item boxes, column main sizes resolved, free main
// space shared by auto margins or justify-content, the items placed along
// both axes and the lines by align-content.
#include <algorithm>

#include "composer/Composer.h"

namespace {

void Shift(PLOT* p, bool column, int by) {
  if (column) p->box.top += by, p->box.bottom += by;
  else p->box.left += by, p->box.right += by;
}

// Adds to one side's margin and grows the box with it.
void AddMargin(PLOT* p, int side, int by) {
  p->margins[side] = int16_t(p->margins[side] + by);
  if (side == 0 || side == 2) p->box.right += by;
  else p->box.bottom += by;
}

// An item's baseline from the top of its box; a box without a line takes
// the bottom of its border box.
int BaselineOf(const PLOT* p) {
  return p->ascent >= 0 ? int(p->ascent) : (p->box.bottom - p->box.top) - p->margins[3];
}

int Main(const PLOT* p, bool column) { return column ? p->box.bottom - p->box.top : p->box.right - p->box.left; }
int Cross(const PLOT* p, bool column) { return column ? p->box.right - p->box.left : p->box.bottom - p->box.top; }

}  // namespace

void HTML_CMPS::KeepFlexItem(HTML_ELMT* C, HTML_ELMT* e, ELMT_LYOT* el, PLOT* p) {
  ELMT_LYOT* cl = Peek(C);
  ITEM_RECORDS* held = cl ? cl->items : nullptr;
  int i = el->trackIndex - 1;
  if (!held || i < 0 || i >= held->flex.count || held->flex[i].element != e) return;
  FLEX_ITEM& c = held->flex[i];
  c.plot = p;
  c.inner = (C->format->flex_direction & FLEX_COLUMN_BIT) ? el->contentHeight : el->contentWidth;
  // Items closing in order conclude the lines before them while their
  // boxes are at hand; anything else leaves the rest to the close.
  FLEX_LINES& lines = held->lines;
  if (!lines.live) return;
  if (i != lines.next || cl->band.first) {
    lines.live = false;
    return;
  }
  if (!lines.box) lines.box = BuildPlot(C);
  if (lines.box) ConcludeFlexLines(C, cl, lines.box, *held, i + 1, false);
  else lines.live = false;
}

void HTML_CMPS::ConcludeFlex(HTML_ELMT* C) {
  ELMT_LYOT* lay = C ? Peek(C) : nullptr;
  PLOT* cp = C ? BuildPlot(C) : nullptr;
  ITEM_RECORDS* held = ItemRecords(lay);
  if (!lay || !cp || !held) return;
  ConcludeFlexLines(C, lay, cp, *held, held->flex.count, true);
  held->lines = FLEX_LINES{};
}

void HTML_CMPS::ConcludeFlexLines(HTML_ELMT* C, ELMT_LYOT* lay, PLOT* cp, ITEM_RECORDS& held, int upTo, bool final) {
  FLEX_ITEMS& items = held.flex;
  FLEX_LINES& st = held.lines;
  const ELMT_FRMT& f = *C->format;
  bool column = f.flex_direction & FLEX_COLUMN_BIT;
  bool reversed = f.flex_direction == FLEX_ROW_REVERSE || f.flex_direction == FLEX_COLUMN_REVERSE;
  int cw = cp->ContentWidth(), ch = cp->ContentHeight();
  unsigned pf = cp->plotFlags;
  int A = column ? ((pf & PLOT_HEIGHT_SHRINKS) ? f.min_height : ch) : ((pf & PLOT_WIDTH_SHRINKS) ? f.min_width : cw);
  int L = column ? ((pf & PLOT_HEIGHT_GROWS) ? f.max_height : ch) : ((pf & PLOT_WIDTH_GROWS) ? f.max_width : cw);
  int C0 = column ? ((pf & PLOT_WIDTH_SHRINKS) ? f.min_width : cw) : ((pf & PLOT_HEIGHT_SHRINKS) ? f.min_height : ch);
  int base = L >= 0 ? L : column ? int(FLEX_UNBOUNDED) : cw;
  int wrapLimit = base + (base >> 9) + 2;
  const unsigned ac = f.flex_align;
  const bool packsLines =
      f.flex_wrap && ac != FRMT_ALIGN_UNSET && ac != FRMT_ALIGN_NORMAL && ac != FRMT_ALIGN_STRETCH;
  if (final && !items.count) {
    lay->contentWidth = column ? std::max(C0, 0) : 0;
    lay->contentHeight = column ? 0 : std::max(C0, 0);
    return;
  }
  // Main-start and main-end margins, physical start and end sides.
  int physStart = column ? 1 : 0, physEnd = column ? 3 : 2;
  int mainStart = reversed ? physEnd : physStart, mainEnd = reversed ? physStart : physEnd;
  if (final && st.relaysOwed) {
    // Stretched items of the lines concluded early, in their order.
    for (int i = 0; i < st.start && st.relaysOwed; ++i)
      if (items[i].itemFlags & FLEX_ITEM_RELAY_OWED) {
        items[i].itemFlags &= ~unsigned(FLEX_ITEM_RELAY_OWED);
        --st.relaysOwed;
        RelayItem(items[i].element, CMPS_CONTENT);
      }
  }
  // Concludes the line from st.start up to end.
  auto closeLine = [&](int end) {
    int start = st.start, total = st.total;
    // Margins never collapse in a line: the last item's end margin stays
    // in the line's total.
    FLEX_ITEM* last = &items[st.last];
    if (column) {
      total = AdjustFlexColumns(A, L, total, st.anonymous, st.grows, st.shrinks, st.autos, st.percents, &items[start],
                                items.items + end, true, true);
      for (int i = start; i < end; ++i) {
        FLEX_ITEM& c = items[i];
        if (!c.plot || c.size == c.laidSize) continue;
        c.plot->box.bottom = c.plot->box.top + c.size;
        c.plot->plotFlags &= ~unsigned(PLOT_HEIGHT_FROM_CONTENT);
        RelayItem(c.element, CMPS_CONTENT);
        c.crossSize = c.plot->box.right - c.plot->box.left;
      }
    }
    int F = A - total > 0 ? A - total : 0;
    st.largestExtent = std::max(st.largestExtent, total + F);
    FLEX_ITEM* first = nullptr;
    int count = 0;
    for (int i = start; i < end; ++i)
      if (items[i].plot) {
        if (!first) first = &items[i];
        ++count;
      }
    // Auto margins on the main axis share the free space equally, the
    // first of them taking a pixel more each while the remainder lasts.
    const unsigned startBit = column ? 0x20u : 0x10u, endBit = column ? 0x80u : 0x40u;
    int autoMargins = 0;
    if (F >= 2)
      for (int i = start; i < end; ++i)
        if (items[i].plot)
          autoMargins += ((items[i].itemFlags & startBit) != 0) + ((items[i].itemFlags & endBit) != 0);
    const bool absorbed = autoMargins > 0;
    if (absorbed) {
      const int share = F / autoMargins;
      int extra = F % autoMargins;
      auto give = [&](PLOT* p, int side) {
        AddMargin(p, side, share + (extra > 0));
        if (extra > 0) --extra;
      };
      for (int i = start; i < end; ++i) {
        FLEX_ITEM& c = items[i];
        if (!c.plot) continue;
        if (c.itemFlags & startBit) give(c.plot, physStart);
        if (c.itemFlags & endBit) give(c.plot, physEnd);
      }
    }
    if (!absorbed && F > 0 && count) {
      switch (f.flex_justify) {
        case FRMT_ALIGN_START:
        case FRMT_ALIGN_LEFT: AddMargin((reversed ? first : last)->plot, physEnd, F); break;
        case FRMT_ALIGN_END:
        case FRMT_ALIGN_RIGHT: AddMargin((reversed ? last : first)->plot, physStart, F); break;
        case FRMT_ALIGN_FLEX_START: AddMargin(last->plot, mainEnd, F); break;
        case FRMT_ALIGN_FLEX_END: AddMargin(first->plot, mainStart, F); break;
        case FRMT_ALIGN_CENTER:
          AddMargin(first->plot, mainStart, (F + 1) / 2);
          AddMargin(last->plot, mainEnd, F / 2);
          break;
        case FRMT_ALIGN_SPACE_AROUND: {
          int q = F / count;
          for (int i = start; i < end; ++i)
            if (items[i].plot) AddMargin(items[i].plot, mainStart, (q + 1) / 2), AddMargin(items[i].plot, mainEnd, q / 2);
          break;
        }
        case FRMT_ALIGN_SPACE_BETWEEN: {
          int q = count >= 2 ? F / (count - 1) : 0;
          if (q <= 0) break;
          for (int i = start; i < end; ++i) {
            FLEX_ITEM& c = items[i];
            if (!c.plot) continue;
            if (&c != first) AddMargin(c.plot, mainStart, (q + 1) / 2);
            if (&c != last) AddMargin(c.plot, mainEnd, q / 2);
          }
          break;
        }
        case FRMT_ALIGN_SPACE_EVENLY: {
          int q = F / (count + 1);
          for (int i = start; i < end; ++i)
            if (items[i].plot) AddMargin(items[i].plot, mainStart, q);
          break;
        }
        default: break;
      }
    }
    // Main positions. A line longer than its container overflows both ends
    // when centred (space-around and space-evenly fall back to that), and
    // else the end it is not packed to: the end for flex-start, the start for
    // flex-end. Only a main size of its own counts: one taken from the items
    // is as long as its longest line.
    int pos = reversed ? st.largestExtent : 0;
    const unsigned ownMain = column ? unsigned(PLOT_HEIGHT_FROM_CONTENT) : unsigned(PLOT_WIDTH_FROM_CONTENT);
    if (!(pf & ownMain) && A >= 0 && total > A && count) {
      const int over = A - total;
      switch (f.flex_justify) {
        case FRMT_ALIGN_CENTER:
        case FRMT_ALIGN_SPACE_AROUND:
        case FRMT_ALIGN_SPACE_EVENLY: pos = reversed ? A - over / 2 : over / 2; break;
        // Packed to the physical end, or to the main end.
        case FRMT_ALIGN_END:
        case FRMT_ALIGN_RIGHT: pos = reversed ? A : over; break;
        case FRMT_ALIGN_FLEX_END: pos = reversed ? total : over; break;
        // Packed to the physical start.
        case FRMT_ALIGN_START:
        case FRMT_ALIGN_LEFT: pos = reversed ? total : 0; break;
        // Packed to the main start, as flex-start.
        default: pos = reversed ? A : 0; break;
      }
    }
    for (int i = start; i < end; ++i) {
      PLOT* p = items[i].plot;
      if (!p) continue;
      int size = Main(p, column);
      int at = reversed ? pos - size : pos;
      Shift(p, column, at - (column ? p->box.top : p->box.left));
      pos = reversed ? at : at + size;
    }
    // Cross axis.
    int lineStart = st.cross;
    // Items aligned by their baselines share the largest ascent and the
    // line holds the deepest of them below it too.
    int lineCross = 0, ascent = 0, descent = 0;
    for (int i = start; i < end; ++i) {
      if (!items[i].plot) continue;
      lineCross = std::max(lineCross, items[i].crossSize);
      if (!column && items[i].align == FRMT_ALIGN_BASELINE) {
        const int own = BaselineOf(items[i].plot);
        ascent = std::max(ascent, own);
        descent = std::max(descent, items[i].crossSize - own);
      }
    }
    lineCross = std::max(lineCross, ascent + descent);
    // The last line takes the cross space left when it is the only one;
    // align-content shares it among the lines of a wrapping container.
    if (end >= items.count && C0 - lineStart > lineCross && !(f.flex_wrap && (packsLines || st.lines > 0)))
      lineCross = C0 - lineStart;
    st.cross = lineStart + lineCross;
    for (int i = start; i < end; ++i) {
      FLEX_ITEM& c = items[i];
      PLOT* p = c.plot;
      if (!p) continue;
      unsigned align = c.align;
      int at;
      switch (align) {
        case FRMT_ALIGN_END:
        case FRMT_ALIGN_FLEX_END:
        case FRMT_ALIGN_RIGHT: at = st.cross - c.crossSize; break;
        case FRMT_ALIGN_CENTER: at = lineStart + (lineCross - c.crossSize) / 2; break;
        case FRMT_ALIGN_BASELINE: at = column ? (p->box.left) : lineStart + ascent - BaselineOf(p); break;
        case FRMT_ALIGN_SPACE_AROUND:
        case FRMT_ALIGN_SPACE_BETWEEN:
        case FRMT_ALIGN_SPACE_EVENLY: at = column ? p->box.left : p->box.top; break;
        default: at = lineStart; break;
      }
      Shift(p, !column, at - (column ? p->box.left : p->box.top));
      unsigned bits = column ? unsigned(PLOT_WIDTH_FROM_CONTENT) : unsigned(PLOT_HEIGHT_FROM_CONTENT);
      if (align == FRMT_ALIGN_STRETCH && (p->plotFlags & bits)) c.itemFlags |= FLEX_ITEM_STRETCHED;
      else c.itemFlags &= ~unsigned(FLEX_ITEM_STRETCHED);
      if (align == FRMT_ALIGN_STRETCH && c.crossSize != lineCross && (p->plotFlags & bits)) {
        if (column) p->box.right = p->box.left + lineCross;
        else p->box.bottom = p->box.top + lineCross;
        p->plotFlags &= ~bits;
        // Laid out again at the close, as the lines concluded there are.
        if (final) {
          RelayItem(c.element, CMPS_CONTENT);
        } else {
          c.itemFlags |= FLEX_ITEM_RELAY_OWED;
          ++st.relaysOwed;
        }
      }
    }
    if (!final) ++liveFlexLinesConcluded;
    ++st.lines;
    st.start = end;
    st.last = -1;
    st.total = st.anonymous = st.grows = st.shrinks = st.autos = st.percents = st.members = 0;
  };
  while (st.next < upTo) {
    // Each item is read briefly: its box is asked for a few items ahead.
    if (st.next + PLOT_PREFETCH_AHEAD < upTo && items[st.next + PLOT_PREFETCH_AHEAD].plot)
      PrefetchPlot(items[st.next + PLOT_PREFETCH_AHEAD].plot);
    FLEX_ITEM& c = items[st.next];
    c.crossSize = c.lineIndex = 0;
    // The box it closed with, while it is still its box in this set.
    PLOT* p = c.plot;
    int inner = c.inner;
    c.plot = nullptr;
    if (!p || p->setPass != &setPasses[buildSet] || !p->IsValid() || p->element != c.element ||
        (p->NextPlot() && p->NextPlot()->IsValid())) {
      p = BuildPlot(c.element);
      ELMT_LYOT* el = Peek(c.element);
      inner = el ? (column ? el->contentHeight : el->contentWidth) : 0;
    }
    if (!p) {
      ++st.next;
      continue;
    }
    int size = Main(p, column);
    c.plot = p, c.inner = inner;
    if (f.flex_wrap && st.members && st.total + size - p->margins[mainEnd] > wrapLimit) {
      // It starts the next line: the one before it is complete.
      closeLine(st.next);
      continue;
    }
    c.laidSize = c.size = size;
    c.lineIndex = st.lines;
    const int edges = column ? p->margins[1] + p->margins[3] + p->borders[1] + p->borders[3] + p->paddings[1] +
                                   p->paddings[3]
                             : p->margins[0] + p->margins[2] + p->borders[0] + p->borders[2] + p->paddings[0] +
                                   p->paddings[2];
    // A replaced item of an automatic minimum holds no flow: its content
    // size is the size it was laid out at (its own, or its picture's).
    const ELMT_FRMT& cf = *c.element->format;
    if ((c.element->elementFlags & HTML_ELMT_REPLACED) && (column ? cf.min_height : cf.min_width) < 0)
      inner = std::max(inner, size - edges);
    c.minimumSize = FlexItemFloor(c.element, inner, column) + edges;
    c.crossSize = Cross(p, column);
    st.total += size;
    st.anonymous += (c.itemFlags & FLEX_ITEM_ANONYMOUS) != 0;
    st.grows += c.grow, st.shrinks += c.shrink;
    st.autos += c.basis < 0, st.percents += (c.itemFlags & FLEX_ITEM_PERCENTUAL) != 0;
    ++st.members;
    st.last = st.next;
    ++st.next;
  }
  if (!final) return;
  if (st.members) closeLine(items.count);
  // align-content over the free cross space.
  int cross = st.cross, lines = st.lines;
  if (cross < C0 && lines >= 1 && lines < FLEX_LINE_LIMIT) {
    int16_t offsets[FLEX_LINE_LIMIT] = {};
    int G = C0 - cross;
    for (int i = 0; i < lines; ++i) {
      int o = 0;
      switch (f.flex_align) {
        case FRMT_ALIGN_END:
        case FRMT_ALIGN_FLEX_END:
        case FRMT_ALIGN_RIGHT: o = G; break;
        case FRMT_ALIGN_CENTER: o = G / 2; break;
        case FRMT_ALIGN_SPACE_AROUND: o = (G / lines) / 2 + i * (G / lines); break;
        case FRMT_ALIGN_SPACE_BETWEEN: o = lines >= 2 ? i * (G / (lines - 1)) : 0; break;
        case FRMT_ALIGN_SPACE_EVENLY: o = (i + 1) * (G / (lines + 1)); break;
        default: break;
      }
      offsets[i] = int16_t(o);
    }
    // Stretched lines share the space: each grows by an equal part (the
    // last one by the remainder too) and its items follow it.
    const bool stretches = f.flex_wrap && !packsLines && lines >= 2;
    const int part = stretches ? G / lines : 0;
    for (int i = 0; stretches && i < lines; ++i) offsets[i] = int16_t(i * part);
    for (int i = 0; i < items.count; ++i) {
      FLEX_ITEM& c = items[i];
      PLOT* p = c.plot;
      if (!p) continue;
      Shift(p, !column, offsets[c.lineIndex]);
      if (!stretches) continue;
      const int extra = c.lineIndex == lines - 1 ? G - (lines - 1) * part : part;
      if (c.itemFlags & FLEX_ITEM_STRETCHED) {
        if (column) p->box.right += extra;
        else p->box.bottom += extra;
        p->plotFlags &= ~unsigned(column ? PLOT_WIDTH_FROM_CONTENT : PLOT_HEIGHT_FROM_CONTENT);
        RelayItem(c.element, CMPS_CONTENT);
      } else if (c.align == FRMT_ALIGN_END || c.align == FRMT_ALIGN_FLEX_END || c.align == FRMT_ALIGN_RIGHT) {
        Shift(p, !column, extra);
      } else if (c.align == FRMT_ALIGN_CENTER) {
        Shift(p, !column, extra / 2);
      }
    }
    if (stretches) cross = C0;
  }
  if (column) {
    lay->contentWidth = std::max(C0, cross);
    lay->contentHeight = st.largestExtent;
  } else {
    lay->contentWidth = st.largestExtent;
    lay->contentHeight = std::max(C0, cross);
  }
}
