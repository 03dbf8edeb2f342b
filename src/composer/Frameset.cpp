// Framesets: a FRAMESET divides its area into the rows and columns its ROWS
// and COLS lists give; each FRAME or nested FRAMESET child takes the next
// cell. Dragging a frame's border moves its cell and the touching edges of
// its neighbours.
#include <new>

#include "composer/Composer.h"
#include "html/HtmlRegistry.h"

// Reads a ROWS or COLS list one comma-separated entry at a time and returns how many were stored,
// at most limit. An entry without a leading number still counts, as 0 pixels, so "100,,*" gives
// three entries. A trailing comma adds none, and null text gives 0.
int ParseFrameSizes(const char16_t* text, long length, FRAME_SIZE* items, int limit) {
  int count = 0;
  long i = 0;
  while (text && i < length && count < limit) {
    while (i < length && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r')) ++i;
    long whole = 0, fraction = 0, scale = 1;
    bool digits = false;
    for (; i < length && text[i] >= u'0' && text[i] <= u'9'; ++i) {
      digits = true;
      // Further digits are read but dropped once the number is this large, which keeps the
      // multiplication in range.
      if (whole < 10000000) whole = whole * 10 + (text[i] - u'0');
    }
    if (i < length && text[i] == u'.')
      for (++i; i < length && text[i] >= u'0' && text[i] <= u'9'; ++i)
        if (scale < 100) fraction = fraction * 10 + (text[i] - u'0'), scale *= 10;
    while (i < length && text[i] == u' ') ++i;
    FRAME_SIZE item{FRAME_PIXELS, int(whole)};
    if (i < length && text[i] == u'*') {
      item.unit = FRAME_RELATIVE;
      // A bare "*" weighs 1, while "0*" keeps its weight of 0 and gets no share.
      item.value = digits ? int(whole) : 1;
    } else if (i < length && text[i] == u'%') {
      item.unit = FRAME_PERCENT;
      // Percentages are kept in hundredths, with two decimals at most: "33.5%" has whole 33,
      // fraction 5 and scale 10, so 3300 + 50 = 3350.
      item.value = int(whole * 100 + fraction * 100 / scale);
    }
    while (i < length && text[i] != u',') ++i;
    if (i < length) ++i;
    items[count++] = item;
  }
  return count;
}

// Turns the entries into pixel sizes that add up to total and returns how many it stored. Pixels
// and percentages are taken first, relative entries share the rest by weight, then all are scaled
// to fit. With total 1000, "200,25%,*,2*" leaves 550 to share: 200, 250, 183 and 366 make 999, and
// the last size ends as 367.
int ResolveFrameSizes(const FRAME_SIZE* items, int count, int total, int* sizes) {
  int64_t weights = 0, fixed = 0;
  auto percentOf = [&](int hundredths) {
    int64_t v = int64_t(total) * hundredths;
    // Rounds to the nearest pixel, halves away from zero: 12.5% of 100 is 13.
    return v >= 0 ? (v + 5000) / 10000 : -((-v + 5000) / 10000);
  };
  for (int i = 0; i < count; ++i) {
    const FRAME_SIZE& s = items[i];
    if (s.unit == FRAME_RELATIVE) weights += s.value > 0 ? s.value : 0;
    else if (s.unit == FRAME_PERCENT) fixed += percentOf(s.value);
    else fixed += s.value > 0 ? s.value : 0;
  }
  int64_t rest = total - fixed > 0 ? total - fixed : 0;
  int stored = count < FRAME_TRACK_LIMIT ? count : FRAME_TRACK_LIMIT;
  int64_t sum = 0;
  for (int i = 0; i < count; ++i) {
    const FRAME_SIZE& s = items[i];
    // The divisor is at least 1, so a list without weights does not divide by zero.
    int64_t v = s.unit == FRAME_RELATIVE ? (s.value > 0 ? s.value : 0) * rest / (weights > 1 ? weights : 1)
                : s.unit == FRAME_PERCENT ? percentOf(s.value)
                                          : (s.value > 0 ? s.value : 0);
    if (v < 0) v = 0;
    sum += v;
    // Entries past the limit still count in the sum but get no size of their own.
    if (i < stored) sizes[i] = int(v);
  }
  // An empty or absent list makes one track of the whole length, so sizes needs room for one even
  // when count is 0.
  if (!stored) {
    sizes[0] = total;
    return 1;
  }
  int64_t placed = 0;
  for (int i = 0; i < stored; ++i) {
    if (sum == 0) sizes[i] = total / stored;
    else if (sum != total) sizes[i] = int(int64_t(total) * sizes[i] / sum);
    if (i < stored - 1) placed += sizes[i];
  }
  // The last track takes what rounding left over, so the tracks end exactly at total.
  sizes[stored - 1] = int(total - placed);
  return stored;
}

namespace {

bool IsFrameset(const HTML_ELMT* e) { return e && e->tag == HTML_TAG_FRAMESET; }

// An attribute's value: the tag's own slot for it, else the attribute list.
ATOM* Attribute(const HTML_ELMT* e, const char16_t* name) {
  unsigned key = HTML_RGST::FindKey(e->tag, name);
  return key && key < HTML_KEY_SLOTS ? e->slots[key] : e->FindProperty(name);
}

// The frameset's ROWS (rows) or COLS list.
int SizesOf(HTML_ELMT* f, bool rows, FRAME_SIZE* items) {
  ATOM* a = Attribute(f, rows ? u"rows" : u"cols");
  return a ? ParseFrameSizes(a->item.data, a->item.count, items, FRAME_TRACK_LIMIT * 2) : 0;
}

}  // namespace

// Sets the frameset's area and fills its cells, which its children look up later through
// OpenFrame. Returns 0 when it cannot be placed.
unsigned HTML_CMPS::OpenFrameset(HTML_ELMT* F, HTML_ELMT* parent, AREA& area) {
  ELMT_LYOT* lay = F ? Lay(F) : nullptr;
  if (!lay) return 0;
  AREA doc;  // the frameset's area in document pixels
  if (IsFrameset(parent)) {
    if (!OpenFrame(F, parent, area)) return 0;
    // OpenFrame has just set columnIndex. The area it gave is relative to the parent, so the
    // document position is taken from the cell itself.
    doc = Peek(parent)->tracks[lay->columnIndex].cellArea;
  } else {
    area = doc = AREA(0, 0, viewWidth, viewHeight);
  }
  int W = doc.right - doc.left, H = doc.bottom - doc.top;
  F->format->width = W;
  F->format->height = H;
  TRACKS& cells = lay->tracks;
  // Cells the user dragged stay while the frameset keeps its area.
  if (lay->cellsKept && cells.count && cells[0].cellArea.left == doc.left && cells[0].cellArea.top == doc.top &&
      cells[cells.count - 1].cellArea.right == doc.right && cells[cells.count - 1].cellArea.bottom == doc.bottom) {
    // Children claim their cells again as they open; until then ResizeFrame passes over these
    // cells.
    for (int i = 0; i < cells.count; ++i) cells[i].element = nullptr;
    lay->itemCount = cells.count;
    return LAYOUT_FIXED;
  }
  lay->cellsKept = 0;
  cells.Erase();
  FRAME_SIZE* items = new (std::nothrow) FRAME_SIZE[FRAME_TRACK_LIMIT * 2];
  int* widths = new (std::nothrow) int[FRAME_TRACK_LIMIT * 2];
  if (!items || !widths) {
    delete[] items;
    delete[] widths;
    return 0;
  }
  // One allocation holds both results, as ResolveFrameSizes stores no more than FRAME_TRACK_LIMIT
  // sizes for each.
  int* heights = widths + FRAME_TRACK_LIMIT;
  // The items buffer serves both lists in turn: the widths are resolved before the rows overwrite
  // it.
  int columns = ResolveFrameSizes(items, SizesOf(F, false, items), W, widths);
  int rows = ResolveFrameSizes(items, SizesOf(F, true, items), H, heights);
  // Cells past the limit get no frame: their rows are dropped.
  if (int64_t(columns) * rows > FRAME_CELL_LIMIT) rows = FRAME_CELL_LIMIT / columns > 0 ? FRAME_CELL_LIMIT / columns : 1;
  lay->preferredWidth = columns;
  lay->itemCount = columns * rows;
  int y = doc.top;
  for (int j = 0; j < rows; ++j) {
    int x = doc.left;
    for (int i = 0; i < columns; ++i) {
      // Cells are stored row by row; with two columns, index 3 is the second cell of the second
      // row.
      if (CLMN* c = cells.Append()) c->cellArea = AREA(x, y, x + widths[i], y + heights[j]);
      x += widths[i];
    }
    y += heights[j];
  }
  delete[] items;
  delete[] widths;
  return LAYOUT_FIXED;
}

// Gives a FRAME or nested FRAMESET the cell matching its place among such siblings. Other elements
// use up no cell, and a child beyond the last cell gets 0.
unsigned HTML_CMPS::OpenFrame(HTML_ELMT* E, HTML_ELMT* P, AREA& area) {
  ELMT_LYOT* pl = Peek(P);
  ELMT_LYOT* lay = E ? Lay(E) : nullptr;
  if (!IsFrameset(P) || !pl || !lay || !pl->tracks.count) return 0;
  int index = 0;
  for (HTML_NODE* n = P->branch; n && n != E; n = n->peer)
    if (HTML_ELMT* s = n->AsElement())
      if (s->tag == HTML_TAG_FRAME || s->tag == HTML_TAG_FRAMESET) ++index;
  if (index >= pl->itemCount || index >= pl->tracks.count) return 0;
  CLMN& cell = pl->tracks[index];
  cell.element = E;
  lay->columnIndex = index;
  AREA a = cell.cellArea;
  // Boxes sit in the frameset's coordinates; its first cell starts at its corner.
  const AREA& origin = pl->tracks[0].cellArea;
  area = AREA(a.left - origin.left, a.top - origin.top, a.right - origin.left, a.bottom - origin.top);
  ELMT_FRMT& f = *E->format;
  f.width = a.right - a.left;
  f.height = a.bottom - a.top;
  // A cell this small gives up its borders and padding; otherwise only the sides along the
  // frameset's outer edges lose their border.
  if (f.width < FRAME_SMALLEST || f.height < FRAME_SMALLEST) {
    for (int side = 0; side < 4; ++side) f.border_width[side] = f.padding[side] = 0, f.border_style[side] = 0;
  } else if (PLOT* pp = BuildPlot(P)) {
    int pw = pp->box.right - pp->box.left, ph = pp->box.bottom - pp->box.top;
    if (area.left <= FRAME_EDGE) f.border_width[0] = 0;
    if (area.top <= FRAME_EDGE) f.border_width[1] = 0;
    if (area.right > pw - FRAME_SMALLEST) f.border_width[2] = 0;
    if (area.bottom > ph - FRAME_SMALLEST) f.border_width[3] = 0;
  }
  if (E->tag == HTML_TAG_FRAME) {
    bool fixed = Attribute(E, u"noresize") != nullptr;
    // An edge can be dragged only if it is off the document's edge and neither this frame nor a
    // fixed neighbour forbids it. The outer framesets are searched too, since the neighbour may be
    // in one of them.
    lay->resizeLeft = a.left > 0 && !fixed;
    lay->resizeTop = a.top > 0 && !fixed;
    for (HTML_ELMT* s = P; IsFrameset(s) && (lay->resizeLeft || lay->resizeTop); s = s->LayStemElement()) {
      ELMT_LYOT* sl = Peek(s);
      if (!sl) break;
      for (int i = 0; i < sl->tracks.count; ++i) {
        HTML_ELMT* o = sl->tracks[i].element;
        if (!o || o == E || o->tag != HTML_TAG_FRAME || !Attribute(o, u"noresize")) continue;
        const AREA& c = sl->tracks[i].cellArea;
        if (c.top == a.top && c.right == a.left) lay->resizeLeft = lay->resizeTop = 0;
        else if (c.top == a.top) lay->resizeTop = 0;
        if (c.bottom == a.top) lay->resizeTop = 0;
      }
    }
  }
  return LAYOUT_FIXED;
}

// Moves the frame's cell to N, in document pixels, and pulls touching cells along. Returns 0 with
// nothing changed when N is refused or equals the present cell.
int HTML_CMPS::ResizeFrame(HTML_ELMT* E, AREA N) {
  HTML_ELMT* P = E ? E->LayStemElement() : nullptr;
  while (P && !IsFrameset(P)) P = P->LayStemElement();
  ELMT_LYOT* pl = Peek(P);
  ELMT_LYOT* el = Peek(E);
  if (!pl || !el || el->columnIndex < 0 || el->columnIndex >= pl->tracks.count) return 0;
  CLMN& cell = pl->tracks[el->columnIndex];
  // The index may be stale; the cell must still belong to this frame.
  if (cell.element != E) return 0;
  AREA O = cell.cellArea;
  int pw = pageArea.right - pageArea.left, ph = pageArea.bottom - pageArea.top;
  if (pw > 0 && ph > 0) {
    if (N.left < 0) N.left = 0;
    if (N.top < 0) N.top = 0;
    if (N.right > pw) N.right = pw;
    if (N.bottom > ph) N.bottom = ph;
  }
  if (N.right - N.left <= FRAME_DRAG_MARGIN || N.bottom - N.top <= FRAME_DRAG_MARGIN) return 0;
  // An edge may not be dragged close to the document's left or top, but one already there may
  // stay.
  if (N.left <= FRAME_DRAG_MARGIN && N.left != O.left) return 0;
  if (N.top <= FRAME_DRAG_MARGIN && N.top != O.top) return 0;
  if (N == O) return 0;
  cell.cellArea = N;
  for (HTML_ELMT* s = P; IsFrameset(s); s = s->LayStemElement()) {
    ELMT_LYOT* sl = Peek(s);
    if (!sl) break;
    // Makes OpenFrameset keep these cells instead of dividing the lists again, as long as the
    // frameset's corners match.
    sl->cellsKept = 1;
    for (int i = 0; i < sl->tracks.count; ++i) {
      CLMN& c = sl->tracks[i];
      if (!c.element || &c == &cell) continue;
      AREA& a = c.cellArea;
      // Neighbours are found by comparing with the old edges in O. Side edges move only in cells
      // with the same top: if the right edge goes from 200 to 220, a cell starting at 200 in that
      // row now starts at 220.
      if (a.top == O.top) {
        if (a.left == O.right) a.left = N.right;
        if (a.right == O.left) a.right = N.left;
        a.top = N.top;
      }
      if (a.top == O.bottom) a.top = N.bottom;
      if (a.bottom == O.top) a.bottom = N.top;
      if (a.bottom == O.bottom) a.bottom = N.bottom;
    }
  }
  outdated |= CMPS_OUT_FULL;
  return 1;
}
