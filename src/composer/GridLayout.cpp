// Grid containers: the template built from the container's track lists and
// areas, item lines resolved by number, name and span, automatic placement,
// the columns sized before the items are laid out and the rows after, and
// the items moved into their areas and aligned there.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "composer/Composer.h"
#include "core/Geometry.h"
#include "html/StyleRegistry.h"
#include "style/Categories.h"
#include "style/ComputedStyle.h"
#include "style/ElementLayer.h"
#include "style/StyleManager.h"

// ---- the template's storage

void GRID_TMPL::Erase() {
  Clear();
  std::free(cells);
  cells = nullptr;
  held = 0;
}

void GRID_TMPL::Clear() {
  if (budget && budget->epoch == epoch) budget->cells -= long(stride) * capacity;
  columns = rows = stride = capacity = 0;
}

bool GRID_TMPL::Reserve(int columnCount, int rowCount) {
  if (columnCount < 0 || rowCount < 0 || columnCount > GRID_LINE_LIMIT || rowCount > GRID_LINE_LIMIT ||
      int64_t(columnCount) * rowCount > GRID_CELL_LIMIT)
    return false;
  if (columnCount <= stride && rowCount <= capacity) return true;
  int newStride = stride, newCapacity = capacity;
  if (columnCount > newStride) newStride = std::min<int>(GRID_LINE_LIMIT, std::max(columnCount, stride * 2));
  if (rowCount > newCapacity) newCapacity = std::min<int>(GRID_LINE_LIMIT, std::max(rowCount, capacity * 2));
  // Growth ahead of need stops at the cell limit.
  if (int64_t(newStride) * newCapacity > GRID_CELL_LIMIT && rowCount > capacity)
    newCapacity = std::max(rowCount, int(GRID_CELL_LIMIT / newStride));
  if (int64_t(newStride) * newCapacity > GRID_CELL_LIMIT && columnCount > stride)
    newStride = std::max(columnCount, int(GRID_CELL_LIMIT / newCapacity));
  if (int64_t(newStride) * newCapacity > GRID_CELL_LIMIT) {
    newStride = std::max(columnCount, stride);
    newCapacity = std::max(rowCount, capacity);
  }
  long grown = long(newStride) * newCapacity - long(stride) * capacity;
  if (budget && budget->cells + grown > GRID_CELL_BUDGET) return false;
  size_t need = size_t(newStride) * size_t(newCapacity);
  if (cells && need <= held) {
    // In place: rows move apart from the last one down, and the cells
    // outside the content read zero as fresh storage does.
    for (int r = rows - 1; r >= 0; --r) {
      GRID_CELL* to = cells + size_t(r) * newStride;
      std::memmove(static_cast<void*>(to), cells + size_t(r) * stride, sizeof(GRID_CELL) * size_t(columns));
      std::memset(static_cast<void*>(to + columns), 0, sizeof(GRID_CELL) * size_t(newStride - columns));
    }
    std::memset(static_cast<void*>(cells + size_t(rows) * newStride), 0,
                sizeof(GRID_CELL) * (need - size_t(rows) * newStride));
  } else {
    auto* fresh = static_cast<GRID_CELL*>(std::calloc(need, sizeof(GRID_CELL)));
    if (!fresh) return false;
    for (int r = 0; r < rows; ++r)
      std::memcpy(static_cast<void*>(fresh + size_t(r) * newStride), cells + size_t(r) * stride,
                  sizeof(GRID_CELL) * size_t(columns));
    std::free(cells);
    cells = fresh;
    held = need;
  }
  if (budget) budget->cells += grown;
  stride = newStride;
  capacity = newCapacity;
  return true;
}

bool GRID_TMPL::ExtendRows(unsigned flags) {
  if (!columns || !Reserve(columns, rows + 1)) return false;
  for (int c = 0; c < columns; ++c) {
    GRID_CELL& n = At(c, rows);
    const GRID_CELL& first = At(c, 0);
    n = GRID_CELL{};
    n.columnSize = first.columnSize;
    n.columnMax = first.columnMax;
    n.trackFlags = (first.trackFlags & GRID_COLUMN_DATA) | flags;
  }
  ++rows;
  return true;
}

bool GRID_TMPL::ExtendColumns(unsigned flags) {
  if (!rows || !Reserve(columns + 1, rows)) return false;
  for (int r = rows - 1; r >= 0; --r) {
    GRID_CELL& n = At(columns, r);
    const GRID_CELL& first = At(0, r);
    n = GRID_CELL{};
    n.rowSize = first.rowSize;
    n.rowMax = first.rowMax;
    n.trackFlags = (first.trackFlags & GRID_ROW_DATA) | flags;
  }
  ++columns;
  return true;
}

bool GRID_TMPL::RepeatColumns(int from, int span, int count) {
  if (count <= 0 || span <= 0) return true;
  int64_t added = int64_t(span) * count;
  if (columns + added > GRID_LINE_LIMIT || !Reserve(int(columns + added), rows)) return false;
  int at = from + span, move = columns - at;
  for (int r = 0; r < rows; ++r) {
    GRID_CELL* row = &At(0, r);
    std::memmove(row + at + added, row + at, sizeof(GRID_CELL) * size_t(move));
    for (int k = 0; k < count; ++k)
      for (int i = 0; i < span; ++i) {
        GRID_CELL& n = row[at + k * span + i];
        n = row[from + i];
        n.trackFlags = (n.trackFlags & ~unsigned(GRID_COLUMN_REPEAT)) | GRID_IMPLICIT;
      }
  }
  columns += int(added);
  return true;
}

bool GRID_TMPL::RepeatRows(int from, int span, int count) {
  if (count <= 0 || span <= 0) return true;
  int64_t added = int64_t(span) * count;
  if (rows + added > GRID_LINE_LIMIT || !Reserve(columns, int(rows + added))) return false;
  int at = from + span;
  std::memmove(&At(0, at + int(added)), &At(0, at), sizeof(GRID_CELL) * size_t(stride) * size_t(rows - at));
  for (int k = 0; k < count; ++k)
    for (int i = 0; i < span; ++i)
      for (int c = 0; c < columns; ++c) {
        GRID_CELL& n = At(c, at + k * span + i);
        n = At(c, from + i);
        n.trackFlags = (n.trackFlags & ~unsigned(GRID_ROW_REPEAT)) | GRID_IMPLICIT;
      }
  rows += int(added);
  return true;
}

namespace {

unsigned Property(const RULE::DCLR& d) { return d.target & CSS_TARGET_PROPERTY_MASK; }
bool StartsItem(const RULE::DCLR& d) { return (d.target >> CSS_TARGET_POSITION_SHIFT) != 0; }
bool IsKeyword(uint32_t word, unsigned keyword) {
  return STYL::LayType(word) == CSS_TYPE_KEYWORD && (word & 0xFFFFFFu) == keyword;
}
int32_t Signed24(uint32_t word) { return int32_t(word << 8) >> 8; }
bool IsAreaToken(unsigned type) { return type == CSS_TYPE_NAME || type == CSS_TYPE_ROW_NAME; }

void AddName(int32_t* slots, int32_t name) {
  for (int i = 0; i < GRID_LINE_NAMES; ++i) {
    if (slots[i] == name) return;
    if (!slots[i]) {
      slots[i] = name;
      return;
    }
  }
}

bool HasName(const int32_t* slots, int32_t name) {
  for (int i = 0; i < GRID_LINE_NAMES; ++i)
    if (slots[i] == name) return true;
  return false;
}

// The custom name of an area's name with a suffix, 0 without one.
int32_t Suffixed(STYL_MNGR* names, int32_t area, const char16_t* suffix) {
  const TEXT<char16_t>* t = names ? names->FindCustomName(unsigned(area)) : nullptr;
  if (!t) return 0;
  std::u16string s(t->data ? t->data : u"", size_t(t->count));
  s += suffix;
  return int32_t(names->MakeCustomCategory(s.data(), long(s.size())));
}

// The area a "-start" line name opens, 0 when none of the names does.
int32_t OpenedArea(STYL_MNGR* names, const int32_t* slots) {
  static const std::u16string start = u"-start";
  for (int i = 0; i < GRID_LINE_NAMES && slots[i]; ++i) {
    const TEXT<char16_t>* t = names->FindCustomName(unsigned(slots[i]));
    if (!t || t->count < 7) continue;
    std::u16string s(t->data, size_t(t->count));
    if (s.compare(s.size() - start.size(), start.size(), start) != 0) continue;
    s.resize(s.size() - start.size());
    return int32_t(names->MakeCustomCategory(s.data(), long(s.size())));
  }
  return 0;
}

// Implicit names along one axis: runs of an area name the lines around
// them, and a "-start" line name opens an area until its "-end" line.
void NameAreaLines(GRID_TMPL& g, STYL_MNGR* names, bool down) {
  int lanes = down ? g.columns : g.rows, steps = down ? g.rows : g.columns;
  auto cell = [&](int lane, int step) -> GRID_CELL& { return down ? g.At(lane, step) : g.At(step, lane); };
  auto lineNames = [&](GRID_CELL& c) { return down ? c.rowLineNames : c.columnLineNames; };
  for (int lane = 0; lane < lanes; ++lane) {
    // Areas that line names open, then the names of every run.
    int32_t open = 0, openEnd = 0;
    for (int step = 0; step < steps; ++step) {
      GRID_CELL& c = cell(lane, step);
      if (c.areaName) continue;
      if (open && HasName(lineNames(c), openEnd)) open = 0;
      if (!open && (open = OpenedArea(names, lineNames(c)))) openEnd = Suffixed(names, open, u"-end");
      c.areaName = open;
    }
    for (int step = 0; step < steps; ++step) {
      int32_t a = cell(lane, step).areaName;
      if (!a) continue;
      if (step == 0 || cell(lane, step - 1).areaName != a)
        AddName(lineNames(cell(lane, step)), Suffixed(names, a, u"-start"));
      if (step + 1 < steps && cell(lane, step + 1).areaName != a)
        AddName(lineNames(cell(lane, step + 1)), Suffixed(names, a, u"-end"));
    }
  }
}

int Pixels(HTML_ELMT* e, uint32_t word, FRMT_MTRC& metrics, int axis) {
  if (!word) return 0;
  int v = ELMT_LAYR(e).LayPixelValue(word, metrics, axis);
  return v < 0 ? 0 : v;
}

bool IsFraction(uint32_t word) { return STYL::LayType(word) == CSS_TYPE_FR; }
// A length or percentage: the track's size does not come from its items.
bool IsFixed(uint32_t word) {
  unsigned t = STYL::LayType(word);
  return word && t != CSS_TYPE_FR && t != CSS_TYPE_KEYWORD;
}

// One grid item's lines along one axis, resolved against the template.
using LINES = GRID_LINES;

// Room for one more element after count in an array that doubles as it
// fills (made on first use); false without memory, the array unchanged.
template <class T>
bool MakeRoom(T*& array, int count, int& room) {
  if (count < room) return true;
  int more = room ? room * 2 : 64;
  T* grown = new (std::nothrow) T[size_t(more)];
  if (!grown) return false;
  std::copy(array, array + count, grown);
  delete[] array;
  array = grown, room = more;
  return true;
}

HTML_ELMT* LayoutChild(HTML_NODE* n) {
  HTML_ELMT* e = n->AsElement();
  if (!e || (e->elementFlags & HTML_ELMT_NOT_RENDERED) || (e->state & (HTML_STATE_HIDDEN | HTML_STATE_TRANSPARENT)) ||
      e->format->junction == FRMT_DISPLAY_NONE)
    return nullptr;
  return e;
}

bool IsOutOfFlow(const HTML_ELMT* e) {
  return e->format->position == FRMT_POSITION_ABSOLUTE || e->format->position == FRMT_POSITION_FIXED;
}

// What placement reads of an item's element: its record filled, its
// placement words in w.
void FillGridItem(GRID_ITEM& it, HTML_ELMT* e, ELMT_LYOT* el, uint32_t* w) {
  const STYL* s = e->style;
  w[0] = w[1] = w[2] = w[3] = 0;
  if (s) w[0] = s->grid_column_start, w[1] = s->grid_column_end, w[2] = s->grid_row_start, w[3] = s->grid_row_end;
  it.element = e;
  it.lay = el;
  it.outOfFlow = IsOutOfFlow(e);
  it.percentualY = ELMT_LAYR(e).HasPercentualY() != 0;
  it.width = e->format->width;
  it.widthHeld = it.width >= 0 && el->preferredWidth == it.width;
  it.outerPreferred = el->outerExtraX + el->preferredWidth;
  it.outerMinimum = el->outerExtraX + el->minimumWidth;
}

// A gathered record holds its placement words in its lines until they are
// resolved against the template.
void KeepGatheredWords(GRID_ITEM& it, const uint32_t* w) {
  it.columns.start = int32_t(w[0]), it.columns.end = int32_t(w[1]);
  it.rows.start = int32_t(w[2]), it.rows.end = int32_t(w[3]);
}
void GatheredWords(const GRID_ITEM& it, uint32_t* w) {
  w[0] = uint32_t(it.columns.start), w[1] = uint32_t(it.columns.end);
  w[2] = uint32_t(it.rows.start), w[3] = uint32_t(it.rows.end);
}

// An item's layout record takes the lines of its placement; the item's own
// layout resets the track count the placement leaves there.
void GiveLines(GRID_ITEM& it, bool count) {
  ELMT_LYOT* el = it.lay;
  el->gridLines[0] = it.columns.start, el->gridLines[1] = it.columns.end;
  el->gridLines[2] = it.rows.start, el->gridLines[3] = it.rows.end;
  el->gridColumnSpan = it.columns.span, el->gridRowSpan = it.rows.span;
  if (count) el->itemCount = it.columns.span;
  it.linesOwed = 0;
}

// Gives the lines still owed to the items of a placement.
void PayLines(ITEM_RECORDS& held) {
  for (int i = 0; i < held.grid.count && held.linesOwed; ++i)
    if (held.grid[i].linesOwed) GiveLines(held.grid[i], true), --held.linesOwed;
  held.linesOwed = 0;
}

// The last column (row, down) of an area that holds an occupant, -1 when the
// area is free; searched from its far end.
int LastOccupied(GRID_TMPL& g, int c0, int r0, int columns, int rows, bool down) {
  int c1 = std::min(c0 + columns, g.columns), r1 = std::min(r0 + rows, g.rows);
  if (down) {
    for (int r = r1 - 1; r >= r0; --r)
      for (int c = c0; c < c1; ++c)
        if (g.At(c, r).occupant) return r;
  } else {
    for (int c = c1 - 1; c >= c0; --c)
      for (int r = r0; r < r1; ++r)
        if (g.At(c, r).occupant) return c;
  }
  return -1;
}

// Makes records hold count zeroed records; false without memory.
template<class T>
bool Zeroed(RECORDS<T>& records, int count) {
  records.Clear();
  while (records.count < count)
    if (!records.Append()) return false;
  return true;
}

// A row's track before its items are measured, as the template gives it.
void StartRowTrack(CMLT& t, const GRID_CELL& head) {
  if (IsFraction(head.rowSize)) t.portion = Signed24(head.rowSize);
  t.flags |= head.trackFlags & (GRID_ROW_DATA | GRID_ROW_MINIMUM);
  if (head.trackFlags & GRID_ROW_MINIMUM) t.flags |= GRID_TRACK_MINIMUM;
}

// Alignment amount of one axis for a box smaller than its area by excess.
int AlignAmount(unsigned code, int excess) {
  switch (code) {
    case FRMT_ALIGN_END:
    case FRMT_ALIGN_FLEX_END:
    case FRMT_ALIGN_RIGHT: return excess;
    case FRMT_ALIGN_CENTER: return excess / 2;
    default: return 0;
  }
}

// The area between an item's lines; 0 when they fall outside the template.
// Whether the tracks [from, to) of one axis are all of a length of their
// own: no automatic, fractional or minmax size.
bool FixedTracks(GRID_TMPL& g, bool rows, int from, int to) {
  if (!g.cells || from < 0 || to <= from || to > (rows ? g.rows : g.columns)) return false;
  const unsigned loose = rows ? GRID_ROW_AUTO | GRID_ROW_GROWS | GRID_ROW_MINIMUM | GRID_ROW_REPEAT
                              : GRID_COLUMN_AUTO | GRID_COLUMN_GROWS | GRID_COLUMN_MINIMUM | GRID_COLUMN_REPEAT;
  for (int i = from; i < to; ++i) {
    const GRID_CELL& cell = rows ? g.At(0, i) : g.At(i, 0);
    uint32_t size = rows ? cell.rowSize : cell.columnSize;
    if ((cell.trackFlags & loose) || !STYL::IsLength(size)) return false;
  }
  return true;
}

int GridZone(GRID_TMPL& g, int c0, int c1, int r0, int r1, AREA& area) {
  area = AREA(0, 0, 0, 0);
  if (!g.cells) return 0;
  if (c0 < 0 || r0 < 0 || c0 >= g.columns || r0 >= g.rows) return 0;
  area.left = g.At(c0, 0).x;
  area.top = g.At(0, r0).y;
  area.right = area.left;
  area.bottom = area.top;
  if (c1 <= c0 || r1 <= r0 || c1 > g.columns || r1 > g.rows) return 0;
  area.right = g.At(c1 - 1, 0).x + g.At(c1 - 1, 0).width;
  area.bottom = g.At(0, r1 - 1).y + g.At(0, r1 - 1).height;
  return 1;
}

}  // namespace

// ---- the template

void HTML_CMPS::BuildGridTemplate(HTML_ELMT* C) {
  ELMT_LYOT* lay = C ? Lay(C) : nullptr;
  if (!lay || !C->style) return;
  const STYL& st = *C->style;
  STYL_MNGR* names = page ? page->LayStyles() : nullptr;
  GRID_TMPL& g = lay->grid;
  g.Clear();
  if (lay->items) lay->items->placementKept = false;
  g.budget = &gridCells;
  g.epoch = gridCells.epoch;
  auto skipped = [](const RULE::DCLR& d) {
    return d.type == CSS_TYPE_KEYWORD && (d.value == int32_t(CSS_SETTING_INITIAL) || d.value == int32_t(CSS_SETTING_NONE));
  };
  // Columns, in the first row.
  int index = -1;
  for (uint32_t i = 0; i < st.entryCount; ++i) {
    const RULE::DCLR& d = st.entries[i];
    if (Property(d) != CSS_CATEGORY_GRID_TEMPLATE_COLUMNS || skipped(d)) continue;
    if (StartsItem(d) || index < 0) ++index;
    if (index >= GRID_LINE_LIMIT) break;
    if (!g.Reserve(index + 1, 1)) break;
    g.rows = 1;
    while (g.columns <= index) g.At(g.columns++, 0) = GRID_CELL{};
    GRID_CELL& c = g.At(index, 0);
    if (d.type == CSS_TYPE_LABEL) {
      AddName(c.columnLineNames, d.value);
      continue;
    }
    uint32_t word = STYL::MakeWord(d.type, d.value);
    if (d.flags & CSS_FLAG_MAXIMUM) c.columnMax = word, c.trackFlags |= GRID_COLUMN_GROWS;
    else c.columnSize = word;
    if (d.flags & CSS_FLAG_MINIMUM) c.trackFlags |= GRID_COLUMN_MINIMUM | GRID_COLUMN_GROWS;
    else if (d.flags & CSS_FLAG_AUTO_REPEAT) c.trackFlags |= GRID_COLUMN_REPEAT;
    else if (IsKeyword(word, CSS_SETTING_AUTO)) c.trackFlags |= GRID_COLUMN_AUTO | GRID_COLUMN_GROWS;
    c.trackFlags |= GRID_COLUMN_DEFINED;
  }
  if (!g.columns) {
    if (!g.Reserve(1, 1)) return;
    g.columns = g.rows = 1;
    g.At(0, 0) = GRID_CELL{};
  }
  // Rows.
  index = -1;
  for (uint32_t i = 0; i < st.entryCount; ++i) {
    const RULE::DCLR& d = st.entries[i];
    if (Property(d) != CSS_CATEGORY_GRID_TEMPLATE_ROWS || skipped(d)) continue;
    if (StartsItem(d) || index < 0) ++index;
    while (g.rows <= index && g.ExtendRows(0)) {}
    if (g.rows <= index) break;
    uint32_t word = STYL::MakeWord(d.type, d.value);
    for (int col = 0; col < g.columns; ++col) {
      GRID_CELL& c = g.At(col, index);
      if (d.type == CSS_TYPE_LABEL) {
        AddName(c.rowLineNames, d.value);
        continue;
      }
      if (d.flags & CSS_FLAG_MAXIMUM) c.rowMax = word, c.trackFlags |= GRID_ROW_GROWS;
      else c.rowSize = word;
      if (d.flags & CSS_FLAG_MINIMUM) c.trackFlags |= GRID_ROW_MINIMUM | GRID_ROW_GROWS;
      else if (d.flags & CSS_FLAG_AUTO_REPEAT) c.trackFlags |= GRID_ROW_REPEAT;
      else if (IsKeyword(word, CSS_SETTING_AUTO)) c.trackFlags |= GRID_ROW_AUTO | GRID_ROW_GROWS;
      c.trackFlags |= GRID_ROW_DEFINED;
    }
  }
  // Areas, with one undefined row and column kept beyond them.
  int row = -1, col = 0;
  for (uint32_t i = 0; i < st.entryCount; ++i) {
    const RULE::DCLR& d = st.entries[i];
    if (Property(d) != CSS_CATEGORY_GRID_TEMPLATE_AREAS || !IsAreaToken(d.type)) continue;
    if (StartsItem(d) || row < 0) ++row, col = 0;
    while (g.rows < row + 2 && g.ExtendRows(0)) {}
    while (g.columns < col + 2 && g.ExtendColumns(0)) {}
    if (g.rows < row + 2 || g.columns < col + 2) break;
    GRID_CELL& c = g.At(col, row);
    c.areaName = d.value;
    c.trackFlags |= GRID_COLUMN_DEFINED | GRID_ROW_DEFINED;
    ++col;
  }
  if (names) {
    NameAreaLines(g, names, false);
    NameAreaLines(g, names, true);
  }
}

int HTML_CMPS::FindGridOffset(unsigned name, GRID_TMPL& g, unsigned rows, unsigned mode) {
  bool down = rows & GRID_SEARCH_ROWS;
  int32_t n = int32_t(name);
  int areaLane = -1;  // the row (column) where the area was first met
  for (int r = 0; r < g.rows; ++r)
    for (int c = 0; c < g.columns; ++c) {
      GRID_CELL& cell = g.At(c, r);
      int index = down ? r : c;
      if (HasName(down ? cell.rowLineNames : cell.columnLineNames, n)) return index;
      if (!(mode & GRID_SEARCH_AREA_END)) {
        if (cell.areaName == n) return index | GRID_AREA_MATCH;
        continue;
      }
      if (areaLane < 0) {
        if (cell.areaName == n) areaLane = down ? c : r;
      } else if ((down ? c : r) == areaLane && cell.areaName != n) {
        return index;
      }
    }
  return GRID_AUTO_LINE;
}

int HTML_CMPS::CheckGridZone(GRID_TMPL& g, int c0, int r0, int c1, int r1) {
  for (int r = r0; r < r1 && r < g.rows; ++r)
    for (int c = c0; c < c1 && c < g.columns; ++c)
      if (g.At(c, r).occupant) return 0;
  return 1;
}

void HTML_CMPS::AssignGridZone(HTML_ELMT* item, GRID_TMPL& g, int c0, int r0, int c1, int r1) {
  for (int r = std::max(r0, 0); r < r1 && r < g.rows; ++r)
    for (int c = std::max(c0, 0); c < c1 && c < g.columns; ++c) {
      g.At(c, r).occupant = item;
      g.At(c, r).trackFlags |= GRID_COLUMN_DEFINED | GRID_ROW_DEFINED;
    }
}

int HTML_CMPS::UbicateGridZone(HTML_ELMT* item, GRID_TMPL& g, AREA& area) {
  area = AREA(0, 0, 0, 0);
  ELMT_LYOT* l = item ? Peek(item) : nullptr;
  if (!l) return 0;
  return GridZone(g, l->gridLines[0], l->gridLines[1], l->gridLines[2], l->gridLines[3], area);
}

// ---- placement and column sizing

int HTML_CMPS::OpenGrid(HTML_ELMT* C, int width, int height, int insetX, int insetY, unsigned flags, AREA& area) {
  ELMT_LYOT* lay = C ? Peek(C) : nullptr;
  if (!lay) return 0;
  unsigned pass = lay->scanPass;
  if (pass != SCAN_PREFERRED && pass != SCAN_MINIMUM) BuildGridTemplate(C);
  GRID_TMPL& g = lay->grid;
  if (!g.cells || !g.columns || !g.rows) return 0;
  const ELMT_FRMT& f = *C->format;
  const STYL* st = C->style;
  metrics.base_width = (flags & PLOT_WIDTH_FROM_CONTENT) ? -1 : width - insetX;
  metrics.base_height = (flags & PLOT_HEIGHT_FROM_CONTENT) ? -1 : height - insetY;
  int gapX = std::max<int>(f.cell_spacing[0], 0), gapY = std::max<int>(f.cell_spacing[1], 0);

  // A minimum placement right after a preferred one would place every item
  // where that one did and find the same tracks defined: the cells keep
  // their occupants and sizes, and only the column sizes its track sizing
  // overwrote are read again.
  ITEM_RECORDS* held = ItemRecords(lay);
  if (!held) return 0;
  const bool kept = pass == SCAN_MINIMUM && held->placementKept;
  const bool ready = held->placementReady && held->placementSerial == passSerial;
  held->placementKept = held->placementReady = false;
  // Lines an earlier placement still owes are not given: its items' records
  // may be gone with that pass.
  held->linesOwed = 0;
  // Survey; the cells of a track share its size.
  int definedColumns = kept ? held->placedColumns : 0, definedRows = kept ? held->placedRows : 0;
  for (int c = 0; c < g.columns; ++c) g.At(c, 0).width = Pixels(C, g.At(c, 0).columnSize, metrics, 0);
  for (int r = 0; r < g.rows && !kept; ++r) {
    int height = Pixels(C, g.At(0, r).rowSize, metrics, 1);
    for (int c = 0; c < g.columns; ++c) {
      GRID_CELL& cell = g.At(c, r);
      cell.occupant = nullptr;
      cell.width = g.At(c, 0).width;
      cell.height = height;
      if (cell.trackFlags & GRID_COLUMN_DEFINED) definedColumns = std::max(definedColumns, c + 1);
      if (cell.trackFlags & GRID_ROW_DEFINED) definedRows = std::max(definedRows, r + 1);
    }
  }
  // Auto repeats: copies of the pattern while they fit.
  auto repeat = [&](bool down) {
    int total = 0, first = -1, last = -1, pattern = 0, sizes = 0, n = down ? g.rows : g.columns;
    int defined = down ? definedRows : definedColumns, gap = down ? gapY : gapX;
    unsigned bit = down ? GRID_ROW_REPEAT : GRID_COLUMN_REPEAT;
    for (int i = 0; i < n; ++i) {
      GRID_CELL& cell = down ? g.At(0, i) : g.At(i, 0);
      int size = down ? cell.height : cell.width;
      if (i < defined) total += size + (i ? gap : 0);
      if (cell.trackFlags & bit) {
        if (first < 0) first = i;
        last = i;
        pattern += size + gap;
        sizes += size;
      }
    }
    int room = (down ? height - insetY : width - insetX) - total;
    if (sizes <= 0 || first < 0 || room <= 0 || pass == SCAN_PREFERRED || pass == SCAN_MINIMUM) return;
    int span = last - first + 1;
    int copies = std::min(room / pattern, (GRID_LINE_LIMIT - n) / span);
    if (copies <= 0) return;
    if (!(down ? g.RepeatRows(first, span, copies) : g.RepeatColumns(first, span, copies))) return;
    (down ? definedRows : definedColumns) += span * copies;
  };
  if (!(flags & PLOT_WIDTH_FROM_CONTENT)) repeat(false);
  if (!(flags & PLOT_HEIGHT_FROM_CONTENT)) repeat(true);

  // Lines of every item, in document order.
  auto resolve = [&](uint32_t startWord, uint32_t endWord, bool down) {
    LINES L;
    int count = down ? g.rows : g.columns;
    unsigned axis = down ? unsigned(GRID_SEARCH_ROWS) : 0u;
    auto number = [&](uint32_t w) {
      int n = Signed24(w);
      int line = n > 0 ? n - 1 : n == 0 ? 0 : count + 1 + n;
      return std::min(std::max(line, 0), int(GRID_LINE_LIMIT));
    };
    auto spanOf = [](uint32_t w) { return std::min(std::max(Signed24(w), 1), int(GRID_LINE_LIMIT)); };
    unsigned st0 = STYL::LayType(startWord), st1 = STYL::LayType(endWord);
    int startSpan = 1, endSpan = 1;
    bool startArea = false;
    if (st0 == CSS_TYPE_INTEGER) L.start = number(startWord);
    else if (st0 == CSS_TYPE_SPAN) startSpan = spanOf(startWord);
    else if (st0 == CSS_TYPE_NAME) {
      int r = FindGridOffset(startWord & 0xFFFFFFu, g, axis, 0);
      if (r != GRID_AUTO_LINE) {
        startArea = (r & GRID_AREA_MATCH) != 0;
        L.start = r & 0xFFFF;
      }
    }
    if (startArea) {
      int r = FindGridOffset(startWord & 0xFFFFFFu, g, axis, GRID_SEARCH_AREA_END);
      if (r != GRID_AUTO_LINE) L.end = r;
    } else if (st1 == CSS_TYPE_INTEGER) {
      L.end = number(endWord);
    } else if (st1 == CSS_TYPE_NAME) {
      int r = FindGridOffset(endWord & 0xFFFFFFu, g, axis, 0);
      if (r != GRID_AUTO_LINE) L.end = r & 0xFFFF;
    } else if (st1 == CSS_TYPE_SPAN) {
      endSpan = spanOf(endWord);
    }
    if (L.start != GRID_AUTO_LINE && L.end != GRID_AUTO_LINE) {
      // Reversed lines are swapped; equal lines leave a span of one.
      if (L.end < L.start) std::swap(L.start, L.end);
      if (L.end == L.start) L.end = L.start + 1;
      L.span = L.end - L.start;
    } else if (L.end == GRID_AUTO_LINE) {
      // An auto start with a span end ("auto / span 2") takes the end's span.
      L.span = L.start != GRID_AUTO_LINE || st0 != CSS_TYPE_SPAN ? endSpan : startSpan;
      if (L.start != GRID_AUTO_LINE) L.end = L.start + L.span;
    } else {
      L.span = startSpan;
      L.start = std::max(L.end - startSpan, 0);
      if (L.end <= L.start) L.end = L.start + 1;
      L.span = L.end - L.start;
    }
    return L;
  };
  // Grows the template to cover count tracks; false when it cannot.
  auto cover = [&](bool down, int count) {
    // Room for what fits at once, then the tracks one by one.
    int across = std::max(down ? g.columns : g.rows, 1);
    int fits = std::min<int>({count, int(GRID_LINE_LIMIT), int(GRID_CELL_LIMIT / across)});
    if (fits > (down ? g.rows : g.columns)) down ? g.Reserve(g.columns, fits) : g.Reserve(fits, g.rows);
    while ((down ? g.rows : g.columns) < count)
      if (!(down ? g.ExtendRows(GRID_IMPLICIT) : g.ExtendColumns(GRID_IMPLICIT))) return false;
    return true;
  };
  // Keeps a line pair within the template once it cannot grow further: such
  // items go on the last track.
  auto fit = [&](LINES& L, bool down) {
    int n = down ? g.rows : g.columns;
    L.span = std::min(L.span, n);
    if (L.start != GRID_AUTO_LINE) {
      L.start = std::min(L.start, n - 1);
      L.end = std::min(std::max(L.end, L.start + 1), n);
      L.span = L.end - L.start;
    }
  };
  // What the passes below read of an item, gathered once in one walk over
  // the children: a large grid's elements do not stay in the cache between
  // passes.
  using ITEM = GRID_ITEM;
  RECORDS<GRID_ITEM>& items = held->grid;
  const bool measuring = pass == SCAN_PREFERRED || pass == SCAN_MINIMUM;
  bool replay = !measuring && ready && g.columns == held->shapeColumns && g.rows == held->shapeRows &&
                definedColumns == held->shapeDefinedColumns && definedRows == held->shapeDefinedRows &&
                held->grownColumns == held->shapeColumns;
  if (replay) {
    cover(true, held->grownRows);
    replay = g.columns == held->grownColumns && g.rows == held->grownRows;
  }
  if (measuring && !kept) {
    held->shapeColumns = g.columns, held->shapeRows = g.rows;
    held->shapeDefinedColumns = definedColumns, held->shapeDefinedRows = definedRows;
  }
  // The minimum measuring pass gathered the children as they closed.
  const bool gathered = pass == SCAN_PREFERRED && held->gridGathered && !replay;
  held->gridGathered = false;
  if (!kept && !replay && !gathered) items.Clear(), ++gridChildWalks;
  held->gridPlaced = false;
  auto take = [&](ITEM& it, const uint32_t* w) {
    it.columns = resolve(w[0], w[1], false);
    it.rows = resolve(w[2], w[3], true);
    int needColumns = std::max(it.columns.end, it.columns.span), needRows = std::max(it.rows.end, it.rows.span);
    definedColumns = std::max(definedColumns, std::min(needColumns, int(GRID_LINE_LIMIT)));
    definedRows = std::max(definedRows, std::min(needRows, int(GRID_LINE_LIMIT)));
    cover(false, definedColumns);
    cover(true, definedRows);
    definedColumns = std::min(definedColumns, g.columns);
    definedRows = std::min(definedRows, g.rows);
    fit(it.columns, false);
    fit(it.rows, true);
  };
  for (int i = 0; gathered && i < items.count; ++i) {
    ITEM& it = items[i];
    uint32_t w[4];
    GatheredWords(it, w);
    take(it, w);
  }
  for (HTML_NODE* n = kept || replay || gathered ? nullptr : C->branch; n; n = n->peer) {
    HTML_ELMT* e = LayoutChild(n);
    ELMT_LYOT* el = e ? Lay(e) : nullptr;
    if (!el) continue;
    ITEM* slot = items.Append();
    if (!slot) return 0;
    uint32_t w[4];
    FillGridItem(*slot, e, el, w);
    take(*slot, w);
  }
  const int itemCount = items.count;

  // Automatic placement; every search starts at the grid's start, so later
  // items fill holes. Leading full rows (columns) are skipped: no item can
  // start in them.
  bool columnFlow = f.grid_flow == GRID_FLOW_COLUMN;
  int fullLanes = 0, fullFor = -1;
  auto laneFull = [&](int lane) {
    int other = columnFlow ? definedRows : definedColumns;
    for (int i = 0; i < other; ++i)
      if (!(columnFlow ? g.At(lane, i) : g.At(i, lane)).occupant) return false;
    return true;
  };
  if (replay) {
    for (int i = 0; i < itemCount; ++i) {
      ITEM& it = items[i];
      if (!it.outOfFlow) AssignGridZone(it.element, g, it.columns.start, it.rows.start, it.columns.end, it.rows.end);
    }
    definedColumns = held->filledColumns, definedRows = held->filledRows;
  }
  for (int i = 0; i < itemCount && !kept && !replay; ++i) {
    ITEM& it = items[i];
    if (it.outOfFlow) continue;
    LINES& X = it.columns;
    LINES& Y = it.rows;
    if (X.start == GRID_AUTO_LINE || Y.start == GRID_AUTO_LINE) {
      int other = columnFlow ? definedRows : definedColumns;
      if (fullFor != other) fullLanes = 0, fullFor = other;
      int lanes = columnFlow ? definedColumns : definedRows;
      while (fullLanes < lanes && laneFull(fullLanes)) ++fullLanes;
      bool found = false;
      int r0 = Y.start != GRID_AUTO_LINE ? Y.start : 0, c0 = X.start != GRID_AUTO_LINE ? X.start : 0;
      int rLast = Y.start != GRID_AUTO_LINE ? Y.start : definedRows - Y.span;
      int cLast = X.start != GRID_AUTO_LINE ? X.start : definedColumns - X.span;
      // A window that meets an occupied cell moves past it at once.
      if (!columnFlow) {
        for (int r = std::max(r0, Y.start != GRID_AUTO_LINE ? r0 : fullLanes); r <= rLast && !found; ++r)
          for (int c = c0; c <= cLast && !found;) {
            int block = LastOccupied(g, c, r, X.span, Y.span, false);
            if (block < 0) found = true, X.start = c, Y.start = r;
            else c = block + 1;
          }
      } else {
        for (int c = std::max(c0, X.start != GRID_AUTO_LINE ? c0 : fullLanes); c <= cLast && !found; ++c)
          for (int r = r0; r <= rLast && !found;) {
            int block = LastOccupied(g, c, r, X.span, Y.span, true);
            if (block < 0) found = true, X.start = c, Y.start = r;
            else r = block + 1;
          }
      }
      if (!found) {
        if (!columnFlow) Y.start = definedRows, X.start = c0;
        else X.start = definedColumns, Y.start = r0;
      }
      X.end = X.start + X.span;
      Y.end = Y.start + Y.span;
      cover(false, std::min(X.end, int(GRID_LINE_LIMIT)));
      cover(true, std::min(Y.end, int(GRID_LINE_LIMIT)));
      fit(X, false);
      fit(Y, true);
      definedColumns = std::max(definedColumns, X.end);
      definedRows = std::max(definedRows, Y.end);
    }
    AssignGridZone(it.element, g, X.start, Y.start, X.end, Y.end);
  }
  if (measuring && !kept) {
    held->grownColumns = g.columns, held->grownRows = g.rows;
    held->filledColumns = definedColumns, held->filledRows = definedRows;
  }
  // What the items' layout and the conclusion read; a measuring pass's
  // placement is for column sizing only (the pass that lays the items out
  // places them again), so it leaves their records alone. An item in the
  // flow takes its lines as it is laid out; the conclusion gives them to
  // the items that were not.
  // The rows are concluded as their items close when each is sized by its
  // own items: the last item covering each row is noted.
  GRID_LIVE& live = held->gridLive;
  if (!measuring) {
    live = GRID_LIVE{};
    live.live = liveGridRows && (flags & PLOT_HEIGHT_FROM_CONTENT) && !(resumeElement && C->Contains(resumeElement)) &&
                Zeroed(held->gridRows, g.rows) && Zeroed(held->rowTracks, g.rows);
  }
  for (int r = 0; !measuring && live.live && r < g.rows; ++r) held->gridRows[r].lastItem = -1;
  for (int i = 0; i < itemCount && !measuring; ++i) {
    ITEM& it = items[i];
    it.linesOwed = it.owed = 0;
    if (it.outOfFlow) GiveLines(it, true);
    else it.linesOwed = 1, ++held->linesOwed;
    if (!live.live) continue;
    int r0 = it.rows.start, r1 = std::min(it.rows.end, g.rows);
    if (it.outOfFlow || it.percentualY || r1 - r0 > 1) live.live = false;
    else if (r0 >= 0 && r0 < g.rows) held->gridRows[r0].lastItem = i;
  }
  if (pass != SCAN_PREFERRED && pass != SCAN_MINIMUM) held->gridPlaced = true, held->closing = 0;

  // Sizes of defined tracks without one.
  uint32_t autoColumn = st ? st->grid_auto_columns[0] : 0, autoColumnMax = st ? st->grid_auto_columns[1] : 0;
  uint32_t autoRow = st ? st->grid_auto_rows[0] : 0, autoRowMax = st ? st->grid_auto_rows[1] : 0;
  if (STYL::LayType(autoColumnMax) == CSS_TYPE_NONE) autoColumnMax = 0;
  if (STYL::LayType(autoRowMax) == CSS_TYPE_NONE) autoRowMax = 0;
  // A track is defined when any of its cells is; its size then goes to
  // every cell of it.
  for (int c = 0; c < g.columns; ++c) {
    if (g.At(c, 0).columnSize) continue;
    bool defined = false;
    for (int r = 0; r < g.rows && !defined; ++r) defined = g.At(c, r).trackFlags & GRID_COLUMN_DEFINED;
    if (!defined) continue;
    // Without grid-auto-columns a column is auto: sized by its items and
    // stretched over the free width.
    uint32_t size = autoColumn ? autoColumn : STYL::MakeWord(CSS_TYPE_KEYWORD, CSS_SETTING_AUTO), most = 0;
    unsigned bits = GRID_COLUMN_DEFINED;
    if (autoColumn && autoColumnMax) most = autoColumnMax, bits |= GRID_COLUMN_MINIMUM | GRID_COLUMN_GROWS;
    if (IsKeyword(size, CSS_SETTING_AUTO)) bits |= GRID_COLUMN_AUTO | GRID_COLUMN_GROWS;
    int width = Pixels(C, size, metrics, 0);
    for (int r = 0; r < g.rows; ++r) {
      GRID_CELL& cell = g.At(c, r);
      cell.columnSize = size, cell.columnMax = most, cell.trackFlags |= bits, cell.width = width;
    }
  }
  for (int r = 0; r < g.rows; ++r) {
    if (g.At(0, r).rowSize) continue;
    bool defined = false;
    for (int c = 0; c < g.columns && !defined; ++c) defined = g.At(c, r).trackFlags & GRID_ROW_DEFINED;
    if (!defined) continue;
    uint32_t size = autoRow ? autoRow : STYL::MakeWord(CSS_TYPE_PIXELS, 0), most = 0;
    unsigned bits = GRID_ROW_DEFINED;
    if (!autoRow) bits |= GRID_ROW_GROWS;
    if (autoRow && autoRowMax) most = autoRowMax, bits |= GRID_ROW_MINIMUM | GRID_ROW_GROWS;
    if (IsKeyword(size, CSS_SETTING_AUTO)) bits |= GRID_ROW_AUTO | GRID_ROW_GROWS;
    int height = Pixels(C, size, metrics, 1);
    for (int c = 0; c < g.columns; ++c) {
      GRID_CELL& cell = g.At(c, r);
      cell.rowSize = size, cell.rowMax = most, cell.trackFlags |= bits, cell.height = height;
    }
  }

  if (pass == SCAN_PREFERRED) held->placementKept = true, held->placedColumns = definedColumns, held->placedRows = definedRows;
  // The rows the conclusion gives limits and growth: up to the last one
  // with a defined cell.
  for (int r = g.rows - 1; !measuring && live.live && r >= 0 && !live.definedRows; --r)
    for (int c = 0; c < g.columns; ++c)
      if (g.At(c, r).trackFlags & GRID_ROW_DEFINED) {
        live.definedRows = r + 1;
        break;
      }

  // Column sizing.
  CMLT* tracks = new (std::nothrow) CMLT[size_t(g.columns)]();
  if (!tracks) return 0;
  for (int c = 0; c < g.columns; ++c) {
    const GRID_CELL& cell = g.At(c, 0);
    CMLT& t = tracks[c];
    if (IsFraction(cell.columnSize)) t.portion = Signed24(cell.columnSize);
    if (IsFraction(cell.columnMax)) {
      t.limit = Signed24(cell.columnMax), t.flags |= GRID_LIMIT_FRACTION;
    } else if (cell.columnMax && STYL::LayType(cell.columnMax) != CSS_TYPE_KEYWORD) {
      int v = ELMT_LAYR(C).LayPixelValue(cell.columnMax, metrics, 0);
      if (v >= 0) t.limit = v, t.flags |= GRID_LIMIT_PX;
    }
    t.flags |= cell.trackFlags & ~unsigned(GRID_TRACK_SINGLE | GRID_LIMIT_PX | GRID_LIMIT_FRACTION | GRID_TRACK_MINIMUM);
    if (cell.trackFlags & GRID_COLUMN_MINIMUM) t.flags |= GRID_TRACK_MINIMUM;
  }
  // Contributions, single spans first.
  struct SHARE {
    int width, contribution;
  };
  auto share = [&](ITEM& it) -> SHARE {
    const GRID_CELL& cell = g.At(it.columns.start, 0);
    int preferred = it.outerPreferred, least = it.outerMinimum;
    SHARE s{cell.width, 0};
    if (IsFraction(cell.columnSize)) s.width = least;
    else if (STYL::LayType(cell.columnSize) == CSS_TYPE_KEYWORD)
      s.width = IsKeyword(cell.columnSize, GRID_MAX_CONTENT) ? preferred : least;
    if (cell.trackFlags & GRID_COLUMN_GROWS) s.contribution = preferred;
    return s;
  };
  for (int i = 0; i < itemCount; ++i) {
    ITEM& it = items[i];
    if (it.outOfFlow || it.columns.start < 0 || it.columns.start >= g.columns) continue;
    GRID_CELL& cell = g.At(it.columns.start, std::min(std::max(it.rows.start, 0), g.rows - 1));
    if (it.widthHeld) cell.trackFlags |= GRID_SPECIFIED_WIDTH;
    if (it.columns.span != 1) continue;
    SHARE s = share(it);
    CMLT& t = tracks[it.columns.start];
    t.base = std::max(t.base, s.width);
    t.growth = std::max(t.growth, s.contribution);
    t.flags |= GRID_TRACK_SINGLE;
  }
  for (int c = 0; c < g.columns; ++c)
    if (g.At(c, 0).trackFlags & GRID_SPECIFIED_WIDTH) tracks[c].flags |= GRID_SPECIFIED_WIDTH;
  // Fixed columns under a spanning item keep their size as well.
  for (int i = 0; i < itemCount; ++i) {
    ITEM& it = items[i];
    if (it.outOfFlow || it.columns.span < 2 || it.columns.start < 0) continue;
    for (int c = it.columns.start; c < it.columns.end && c < g.columns; ++c)
      if (IsFixed(g.At(c, 0).columnSize)) tracks[c].base = std::max(tracks[c].base, g.At(c, 0).width);
  }
  for (int i = 0; i < itemCount; ++i) {
    ITEM& it = items[i];
    int c0 = it.columns.start, c1 = std::min(it.columns.end, g.columns);
    if (it.outOfFlow || it.columns.span < 2 || c0 < 0 || c0 >= g.columns) continue;
    SHARE s = share(it);
    auto chosen = [&](int rule, int c) {
      const CMLT& t = tracks[c];
      if (!(t.flags & GRID_COLUMN_GROWS)) return false;
      if (rule == 0) return !(t.flags & GRID_TRACK_SINGLE);
      if (rule == 1) return !(t.flags & GRID_SPECIFIED_WIDTH);
      return true;
    };
    int rule = 0, m = 0;
    for (; rule < 3; ++rule) {
      m = 0;
      for (int c = c0; c < c1; ++c) m += chosen(rule, c);
      if (m) break;
    }
    if (!m) continue;
    int bases = gapX * (c1 - c0 - 1), growths = gapX * (c1 - c0 - 1);
    for (int c = c0; c < c1; ++c) bases += tracks[c].base, growths += tracks[c].growth;
    int excess = s.width - bases, more = s.contribution - growths;
    for (int c = c0; c < c1; ++c) {
      if (!chosen(rule, c)) continue;
      if (excess > 0) tracks[c].base += excess / m;
      if (more > 0) tracks[c].growth += more / m;
    }
  }
  ApplyGridLimits(tracks, definedColumns);
  if (pass != SCAN_MINIMUM) {
    int total = 0, room = 0;
    for (int c = 0; c < definedColumns; ++c) {
      total += tracks[c].base + (c ? gapX : 0);
      if (tracks[c].growth > tracks[c].base) room += tracks[c].growth - tracks[c].base;
    }
    int free = (width - insetX) - total;
    if (room > 0 && (free > 0 || pass == SCAN_PREFERRED)) {
      int ratio = pass == SCAN_PREFERRED || free >= room ? 0x10000 : FixDiv(free, room);
      for (int c = 0; c < definedColumns; ++c) {
        CMLT& t = tracks[c];
        if (t.base >= t.growth) continue;
        int add = FixMul(t.growth - t.base, ratio);
        if (add > 0) t.base += add, free -= add;
      }
    }
    int left = ResolveGridPortions(free, tracks, definedColumns);
    if (left > 0) ResolveGridSpacing(left, tracks, definedColumns, f.flex_justify, 0);
  }
  // Provisional positions, on the first cell of each track.
  int x = 0, rowEnd = 0;
  for (int c = 0; c < g.columns; ++c) {
    if (c < definedColumns) x += (c ? gapX : 0) + tracks[c].offset;
    GRID_CELL& head = g.At(c, 0);
    head.x = x;
    head.width = c < definedColumns ? tracks[c].base : 0;
    if (c < definedColumns) x += tracks[c].base;
  }
  int y = 0;
  for (int r = 0; r < g.rows; ++r) {
    GRID_CELL& head = g.At(0, r);
    if (r < definedRows && r) y += gapY;
    head.y = y;
    if (r < definedRows) y += head.height, rowEnd = y;
  }
  int rowWidth = x;
  delete[] tracks;
  if (pass == SCAN_PREFERRED) {
    lay->preferredWidth = rowWidth;
    return SCAN_MINIMUM;
  }
  if (pass == SCAN_MINIMUM) {
    lay->minimumWidth = rowWidth;
    return SCAN_MEASURED;
  }
  lay->contentWidth = rowWidth;
  int w = area.right - area.left - insetX;
  if (((flags & PLOT_WIDTH_GROWS) && w < rowWidth) || ((flags & PLOT_WIDTH_SHRINKS) && w > rowWidth))
    area.right = area.left + insetX + rowWidth;
  lay->contentHeight = std::max(lay->contentHeight, rowEnd);
  return 0;
}

namespace {

// Whether a grid's minimum pass may be settled from its preferred one, as
// far as the container itself tells.
bool GridSettles(const HTML_ELMT* C) {
  constexpr unsigned Sized = HTML_ELMT_REPLACED | HTML_ELMT_CONTROL;
  return !(C->elementFlags & Sized) && !C->widget && !(C->layoutState & LSTATE_NO_WRAP);
}

// Whether a text offers a line no break: no white space, no soft hyphen,
// no '-' or '/' a long word is cut after, no control character.
bool Unbreakable(const HTML_TEXT* t) {
  if (t->counter) return false;
  for (long i = 0; i < t->text.count; ++i) {
    char16_t c = t->text.data[i];
    if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == u'-' || c == u'/') return false;
  }
  return true;
}

// Whether an item measured in the preferred pass measures the same in the
// minimum one: a width of its own that holds its content whole, or no
// content but one text that offers no break.
bool GridItemSettles(const HTML_ELMT* e, const ELMT_LYOT* el) {
  constexpr unsigned Sized = HTML_ELMT_REPLACED | HTML_ELMT_CONTROL | HTML_ELMT_GENERATED | HTML_ELMT_NOT_RENDERED;
  const unsigned roles = ROLE_TABLE | ROLE_TABLE_PARTS | ROLE_FLEX | ROLE_GRID;
  if (el->scanPass != SCAN_PREFERRED || (e->elementFlags & (Sized | STYL_NODE_LINE_PART)) || e->widget ||
      (e->state & (HTML_STATE_HIDDEN | HTML_STATE_TRANSPARENT)) || (e->layoutState & (LSTATE_NO_BOX | LSTATE_OWN_PASSES)) ||
      (e->layoutWord & roles) || !(el->layoutFlags & LAYOUT_ITEM) || (el->layoutFlags & LAYOUT_FLOAT) ||
      e->format->overflow_x == FRMT_OVERFLOW_AUTO || ELMT_LAYR(const_cast<HTML_ELMT*>(e)).HasPercentualX())
    return false;
  int w = e->format->width;
  if (w >= 0) return el->preferredWidth == w && el->contentWidth == w;
  const HTML_NODE* c = e->branch;
  if (!c) return true;
  return !c->peer && c->IsRecord() && Unbreakable(static_cast<const HTML_TEXT*>(c));
}

}  // namespace

void HTML_CMPS::BeginGridGather(HTML_ELMT* C, ELMT_LYOT* lay) {
  ITEM_RECORDS* held = ItemRecords(lay);
  if (!held) return;
  held->gridGathered = held->placementReady = false;
  held->linesOwed = 0;
  held->gridGatherSerial = 0;
  // The preferred pass gathers as well when the minimum one may be settled
  // from it; the minimum pass gathers afresh.
  const bool settle = lay->scanPass == SCAN_PREFERRED && GridSettles(C);
  if (lay->scanPass != SCAN_MINIMUM && !settle) return;
  held->grid.Clear();
  held->gridPlaced = false;
  FLEX_GATHER& g = held->gather;
  g.last = nullptr;
  g.broken = g.full = g.unsettled = false;
  g.settle = settle;
  g.content = C->format->width >= 0 ? C->format->width : C->format->min_width > 0 ? C->format->min_width : 0;
  held->gridGatherSerial = passSerial;
}

void HTML_CMPS::GatherGridChild(HTML_ELMT* C, ELMT_LYOT* lay, HTML_ELMT* e, ELMT_LYOT* el) {
  ITEM_RECORDS& held = *lay->items;
  FLEX_GATHER& g = held.gather;
  if (held.gridGatherSerial != passSerial || g.broken || g.full || (g.settle && g.unsettled)) return;
  // The children between the one gathered last and this one are no items
  // (loose text among them is measured in the container's own line).
  HTML_NODE* n = g.last ? g.last->peer : C->branch;
  for (; n && n != e && !LayoutChild(n); n = n->peer)
    if (n->IsRecord()) g.unsettled = true;
  if (n != e || e->stem != C || !LayoutChild(e)) {
    g.broken = true;
    return;
  }
  if (g.settle) {
    // What the minimum pass would measure for a settled item; should a
    // later one not settle, that pass measures it so again.
    if (!GridItemSettles(e, el)) {
      g.unsettled = true;
      return;
    }
    el->minimumWidth = el->preferredWidth;
    g.content = std::max(g.content, el->outerExtraX + el->preferredWidth);
  }
  g.last = e;
  GRID_ITEM* it = held.grid.Append();
  if (!it) {
    g.full = true;
    return;
  }
  uint32_t w[4];
  FillGridItem(*it, e, el, w);
  KeepGatheredWords(*it, w);
}

int HTML_CMPS::ScanGrid(HTML_ELMT* C, unsigned pass) {
  ELMT_LYOT* lay = C ? Lay(C) : nullptr;
  if (!lay) return pass == SCAN_PREFERRED ? SCAN_MINIMUM : SCAN_MEASURED;
  if (pass != SCAN_MINIMUM && pass != SCAN_PREFERRED) return SCAN_MEASURED;
  // What the pass gathered stands for the children when every one of them
  // closed in order; the preferred pass's stands for the minimum one as
  // well when every item settled.
  ITEM_RECORDS* held = lay->items;
  bool whole = held && held->gridGatherSerial && held->gridGatherSerial == passSerial && !held->gather.broken &&
               !held->gather.full;
  bool settled = whole && pass == SCAN_PREFERRED && held->gather.settle && !held->gather.unsettled;
  if (pass == SCAN_PREFERRED && !settled) {
    if (held) held->gridGatherSerial = 0;
    return SCAN_MINIMUM;
  }
  if (held) {
    for (HTML_NODE* n = held->gather.last ? held->gather.last->peer : C->branch; whole && n; n = n->peer)
      if (LayoutChild(n) || (settled && n->IsRecord())) whole = false;
    held->gridGatherSerial = 0;
    held->gridGathered = whole;
  }
  if (pass == SCAN_PREFERRED) {
    if (!whole) return SCAN_MINIMUM;
    // The container's minimum pass would close every item on a line of its own.
    lay->contentWidth = lay->minimumWidth = held->gather.content;
    ++gridMinimumsSettled;
  }
  // The items are measured both ways now: the template is built and sized
  // for the preferred and the minimum widths.
  BuildGridTemplate(C);
  AREA none(0, 0, 0, 0);
  int preferred = lay->preferredWidth, least = lay->minimumWidth;
  lay->scanPass = SCAN_PREFERRED;
  if (OpenGrid(C, 0, 0, 0, 0, 0, none)) preferred = lay->preferredWidth;
  lay->scanPass = SCAN_MINIMUM;
  bool placed = OpenGrid(C, 0, 0, 0, 0, 0, none);
  if (placed) least = lay->minimumWidth;
  // The opening that lays the items out follows in this pass.
  if (ITEM_RECORDS* held = lay->items) held->placementReady = placed, held->placementSerial = passSerial;
  if (C->format->width < 0) {
    lay->preferredWidth = preferred;
    lay->minimumWidth = least;
  } else {
    lay->preferredWidth = lay->minimumWidth = C->format->width;
  }
  return SCAN_MEASURED;
}

// ---- row sizing and final placement

namespace {

// What the final placement reads of an item's style.
void KeepAlignment(GRID_ITEM& it, const HTML_ELMT* e) {
  it.autos = uint8_t(e->format->format_flags & FRMT_AUTO_MARGIN_BITS);
  it.align = uint8_t(e->format->special_align);
  it.justify = uint8_t(e->format->special_justify);
  it.replaced = (e->elementFlags & (HTML_ELMT_REPLACED | HTML_ELMT_CONTROL)) != 0;
}
static_assert(FRMT_AUTO_MARGIN_BITS <= 0xFF, "a grid item keeps its automatic margins in a byte");

// Whether an item in the flow starts in a cell of the grid and spans rows.
bool InGrid(const GRID_ITEM& it, const GRID_TMPL& g) {
  int c0 = it.columns.start, r0 = it.rows.start;
  return !it.outOfFlow && c0 >= 0 && r0 >= 0 && c0 < g.columns && r0 < g.rows && it.rows.end > r0;
}

}  // namespace

void HTML_CMPS::KeepGridItem(HTML_ELMT* C, HTML_ELMT* e, ELMT_LYOT* el, PLOT* p) {
  ELMT_LYOT* cl = Peek(C);
  ITEM_RECORDS* held = cl ? cl->items : nullptr;
  // Only the records of the placement under way name the boxes of this pass.
  if (!held || !held->gridPlaced || (p->Layout() & LAYOUT_OUT_OF_FLOW)) return;
  // Items close in document order: the record is the next one, or one of
  // the few after it when items before it made no box.
  int i = held->closing, end = std::min(held->grid.count, i + GRID_CLOSING_REACH);
  while (i < end && held->grid[i].element != e) ++i;
  if (i >= end) return;
  held->closing = i + 1;
  GRID_ITEM& it = held->grid[i];
  KeepAlignment(it, e);
  it.boxHeight = p->box.bottom - p->box.top;
  it.plot = p;
  if (InGrid(it, cl->grid)) el->itemCount = std::min(it.rows.end, cl->grid.rows) - it.rows.start;
  if (held->gridLive.live) ConcludeGridRows(C, cl, *held, i);
}

void HTML_CMPS::ConcludeGridRows(HTML_ELMT* C, ELMT_LYOT* lay, ITEM_RECORDS& held, int closed) {
  GRID_LIVE& st = held.gridLive;
  GRID_TMPL& g = lay->grid;
  // Items closing in order add their heights; anything else leaves the
  // rest to the close.
  if (closed != st.contributed || lay->band.first || (resumeElement && C->Contains(resumeElement))) {
    st.live = false;
    return;
  }
  if (!st.box) st.box = BuildPlot(C);
  if (!st.box || !(st.box->plotFlags & PLOT_HEIGHT_FROM_CONTENT)) {
    st.live = false;
    return;
  }
  CMLT* tracks = held.rowTracks.items;
  const GRID_ITEM& it = held.grid[closed];
  if (InGrid(it, g)) {
    int r0 = it.rows.start;
    const GRID_CELL& cell = g.At(it.columns.start, r0);
    int height = cell.height;
    if (IsFraction(cell.rowSize) || STYL::LayType(cell.rowSize) == CSS_TYPE_KEYWORD) height = it.boxHeight;
    int contribution = (cell.trackFlags & GRID_ROW_GROWS) ? it.boxHeight : 0;
    tracks[r0].base = std::max(tracks[r0].base, height);
    tracks[r0].growth = std::max(tracks[r0].growth, contribution);
  }
  st.contributed = closed + 1;
  // Rows all of whose items closed, in order: the height from content
  // gives each track its growth whole, and tracks without fractions or
  // limits are sized alone.
  int gapY = std::max<int>(C->format->cell_spacing[1], 0);
  while (st.next < g.rows && held.gridRows[st.next].lastItem < st.contributed) {
    int r = st.next;
    GRID_CELL& head = g.At(0, r);
    if (IsFraction(head.rowSize) || (head.rowMax && STYL::LayType(head.rowMax) != CSS_TYPE_KEYWORD)) {
      st.live = false;
      break;
    }
    CMLT& t = tracks[r];
    StartRowTrack(t, head);
    if (r < st.definedRows && t.growth > t.base) {
      int add = FixMul(t.growth - t.base, 0x10000);
      if (add > 0) t.base += add;
    }
    held.gridRows[r].provisionalY = head.y, held.gridRows[r].provisionalHeight = head.height;
    if (t.base) {
      st.y += (st.any ? gapY : 0) + t.offset;
      st.any = true;
    }
    for (int c = 0; c < g.columns; ++c) g.At(c, r).y = st.y, g.At(c, r).height = t.base;
    st.y += t.base;
    ++st.next;
    ++liveGridRowsConcluded;
  }
  // Items whose rows are concluded move into their areas.
  while (st.placed < st.contributed) {
    GRID_ITEM& m = held.grid[st.placed];
    bool in = InGrid(m, g);
    if (in && m.rows.start >= st.next) break;
    if (in && m.plot) {
      m.owed = uint8_t(MoveGridItem(C, g, m, m.plot, false, true));
      if (m.owed) ++st.owed;
    }
    ++st.placed;
  }
}

void HTML_CMPS::TakeGridLines(ELMT_LYOT* cl, HTML_ELMT* e) {
  ITEM_RECORDS* held = cl ? cl->items : nullptr;
  if (!held || !held->gridPlaced || !held->linesOwed) return;
  // Items are laid out in document order: the record is the one after the
  // last closed item's, or one of the few after it.
  int i = held->closing, end = std::min(held->grid.count, i + GRID_CLOSING_REACH);
  while (i < end && held->grid[i].element != e) ++i;
  if (i >= end) {
    PayLines(*held);
    return;
  }
  GRID_ITEM& it = held->grid[i];
  if (!it.linesOwed) return;
  // Its cell is read as it closes, when its row is concluded then.
  if (held->gridLive.live && InGrid(it, cl->grid)) {
    const GRID_CELL& cell = cl->grid.At(it.columns.start, it.rows.start);
    __builtin_prefetch(&cell.rowSize);
    __builtin_prefetch(&cell.height);
  }
  GiveLines(it, false);
  --held->linesOwed;
}

void HTML_CMPS::ConcludeGrid(HTML_ELMT* C) {
  ELMT_LYOT* lay = C ? Peek(C) : nullptr;
  ITEM_RECORDS* held = ItemRecords(lay);
  if (!held) return;
  if (held->gridPlaced && held->linesOwed) PayLines(*held);
  GRID_TMPL& g = lay->grid;
  if (!g.cells || !g.columns || !g.rows) return;
  const ELMT_FRMT& f = *C->format;
  PLOT* cp = BuildPlot(C);
  int cw = cp ? cp->ContentWidth() : -1, ch = cp ? cp->ContentHeight() : -1;
  unsigned pf = cp ? cp->plotFlags : ~0u;
  metrics.base_width = (pf & PLOT_WIDTH_FROM_CONTENT) ? -1 : cw;
  metrics.base_height = (pf & PLOT_HEIGHT_FROM_CONTENT) ? -1 : ch;
  int available = metrics.base_height;
  int gapY = std::max<int>(f.cell_spacing[1], 0);

  // Rows concluded as their items closed are final; their tracks and the
  // items before the first one not placed are passed over below.
  GRID_LIVE st = held->gridPlaced ? held->gridLive : GRID_LIVE{};
  held->gridLive = GRID_LIVE{};
  if (held->rowTracks.count != g.rows || held->gridRows.count != g.rows) st = GRID_LIVE{};
  if (!st.contributed && !st.next && !Zeroed(held->rowTracks, g.rows)) return;
  CMLT* tracks = held->rowTracks.items;
  int definedRows = 0;
  for (int r = 0; r < g.rows; ++r) {
    const GRID_CELL& cell = g.At(0, r);
    CMLT& t = tracks[r];
    if (r >= st.next) {
      StartRowTrack(t, cell);
      if (IsFraction(cell.rowMax)) {
        t.limit = Signed24(cell.rowMax), t.flags |= GRID_LIMIT_FRACTION;
      } else if (cell.rowMax && STYL::LayType(cell.rowMax) != CSS_TYPE_KEYWORD) {
        int v = ELMT_LAYR(C).LayPixelValue(cell.rowMax, metrics, 1);
        if (v >= 0) t.limit = v, t.flags |= GRID_LIMIT_PX;
      }
    }
    for (int c = 0; c < g.columns; ++c)
      if (g.At(c, r).trackFlags & GRID_ROW_DEFINED) {
        definedRows = r + 1;
        break;
      }
  }
  // The items as the opening placed them in this pass; gathered from the
  // children with the lines they were last given when it did not.
  if (!held->gridPlaced) {
    RECORDS<GRID_ITEM>& items = held->grid;
    items.Clear();
    for (HTML_NODE* n = C->branch; n; n = n->peer) {
      HTML_ELMT* e = LayoutChild(n);
      ELMT_LYOT* el = e ? Peek(e) : nullptr;
      if (!el) continue;
      GRID_ITEM* it = items.Append();
      if (!it) return;
      it->element = e;
      it->lay = el;
      it->outOfFlow = IsOutOfFlow(e);
      it->percentualY = ELMT_LAYR(e).HasPercentualY() != 0;
      it->columns = {el->gridLines[0], el->gridLines[1], el->gridColumnSpan};
      it->rows = {el->gridLines[2], el->gridLines[3], el->gridRowSpan};
    }
  }
  held->gridPlaced = false;
  // Contributions of the items, single spans first.
  auto placed = [&](const GRID_ITEM& it, PLOT*& p) {
    if (!InGrid(it, g)) return false;
    p = BuildPlot(it.element);
    return p && !(p->Layout() & LAYOUT_OUT_OF_FLOW);
  };
  // Items spanning rows are kept for after the single ones, so that the
  // items are walked once.
  struct SPAN {
    int r0, r1, height, contribution;
  };
  SPAN* spans = nullptr;
  int spanCount = 0, spanRoom = 0;
  for (int i = st.contributed; i < held->grid.count; ++i) {
    const GRID_ITEM& it = held->grid[i];
    int r0 = it.rows.start, r1 = std::min(it.rows.end, g.rows);
    int boxHeight;
    if (it.plot) {
      // Kept as it closed, with its row span.
      if (!InGrid(it, g)) continue;
      boxHeight = it.boxHeight;
    } else {
      PLOT* p = nullptr;
      if (!placed(it, p)) continue;
      boxHeight = p->box.bottom - p->box.top;
      it.lay->itemCount = r1 - r0;
    }
    GRID_CELL& cell = g.At(it.columns.start, r0);
    int height = cell.height;
    if (IsFraction(cell.rowSize) || STYL::LayType(cell.rowSize) == CSS_TYPE_KEYWORD) height = boxHeight;
    int contribution = (cell.trackFlags & GRID_ROW_GROWS) ? boxHeight : 0;
    if (r1 - r0 == 1) {
      tracks[r0].base = std::max(tracks[r0].base, height);
      tracks[r0].growth = std::max(tracks[r0].growth, contribution);
    } else if (r1 - r0 > 1) {
      if (!MakeRoom(spans, spanCount, spanRoom)) {
        delete[] spans;
        return;
      }
      spans[spanCount++] = {r0, r1, height, contribution};
    }
  }
  for (int i = 0; i < spanCount; ++i) {
    int r0 = spans[i].r0, r1 = spans[i].r1;
    for (int r = r0; r < r1; ++r)
      if (IsFixed(g.At(0, r).rowSize)) tracks[r].base = std::max(tracks[r].base, g.At(0, r).height);
    int m = 0, bases = gapY * (r1 - r0 - 1), growths = bases;
    for (int r = r0; r < r1; ++r) {
      m += (tracks[r].flags & GRID_ROW_GROWS) != 0;
      bases += tracks[r].base, growths += tracks[r].growth;
    }
    if (!m) continue;
    int excess = spans[i].height - bases, more = spans[i].contribution - growths;
    for (int r = r0; r < r1; ++r) {
      if (!(tracks[r].flags & GRID_ROW_GROWS)) continue;
      if (excess > 0) tracks[r].base += excess / m;
      if (more > 0) tracks[r].growth += more / m;
    }
  }
  delete[] spans;
  ApplyGridLimits(tracks, definedRows);
  int total = 0, room = 0;
  for (int r = 0; r < definedRows; ++r) {
    total += tracks[r].base + (r ? gapY : 0);
    if (tracks[r].growth > tracks[r].base) room += tracks[r].growth - tracks[r].base;
  }
  int free = available - total;
  if (room > 0 && (available < 0 || free > 0)) {
    int ratio = available < 0 || free >= room ? 0x10000 : FixDiv(free, room);
    for (int r = 0; r < definedRows; ++r) {
      CMLT& t = tracks[r];
      if (t.base >= t.growth) continue;
      int add = FixMul(t.growth - t.base, ratio);
      if (add > 0) t.base += add, free -= add;
    }
  }
  int left = ResolveGridPortions(free, tracks, definedRows);
  if (left > 0) ResolveGridSpacing(left, tracks, definedRows, f.flex_align, 1);
  // A pass cut at the horizon inside the grid places what it laid out, but
  // the passes that resume it lay the other items out in the rows as the
  // opening left them and conclude again from those: they are put back, and
  // the items keep the heights of their content for that conclusion (it
  // stretches them).
  const bool cut = resumeElement && C->Contains(resumeElement);
  int* provisional = cut ? new (std::nothrow) int[size_t(g.rows) * 2] : nullptr;
  for (int r = 0; provisional && r < g.rows; ++r) {
    const GRID_ROW* kept = r < st.next ? &held->gridRows[r] : nullptr;
    provisional[2 * r] = kept ? kept->provisionalY : g.At(0, r).y;
    provisional[2 * r + 1] = kept ? kept->provisionalHeight : g.At(0, r).height;
  }
  // Final positions: an empty row takes no gap and no offset.
  int y = st.y;
  bool any = st.any;
  for (int r = st.next; r < g.rows; ++r) {
    const CMLT& t = tracks[r];
    if (t.base) {
      y += (any ? gapY : 0) + t.offset;
      any = true;
    }
    for (int c = 0; c < g.columns; ++c) g.At(c, r).y = y, g.At(c, r).height = t.base;
    y += t.base;
  }
  int right = 0;
  for (int c = 0; c < g.columns; ++c) right = std::max(right, g.At(c, 0).x + g.At(c, 0).width);
  lay->contentWidth = right;
  lay->contentHeight = y;

  // The items move into their areas. Items spanning rows and items whose
  // height is a percentage are laid out again first, in their final areas:
  // the container counts as sized while they are. A pass cut at the horizon
  // leaves them at the heights of their content, which the resumed passes'
  // conclusion sizes the rows by (a 0 % item laid out at 0 would make its
  // row 0 there).
  if (cp) cp->plotFlags |= PLOT_RELAYING;
  // Items moved as their rows were concluded stretch and are laid out again
  // now, in their order.
  for (int i = 0, owed = st.owed; i < st.placed && i < held->grid.count && owed; ++i) {
    GRID_ITEM& m = held->grid[i];
    if (!m.owed) continue;
    unsigned o = m.owed;
    m.owed = 0, --owed;
    PLOT* p = m.plot;
    AREA zone;
    if ((o & GRID_OWES_STRETCH) && !cut && GridZone(g, m.columns.start, m.columns.end, m.rows.start, m.rows.end, zone)) {
      p->box.bottom = p->box.top + (zone.bottom - zone.top);
      p->plotFlags &= ~unsigned(PLOT_HEIGHT_FROM_CONTENT);
      o |= GRID_OWES_RELAY;
    }
    if (o & GRID_OWES_RELAY) RelayItem(m.element, CMPS_CONTENT);
  }
  // A record is copied before anything is laid out again: a relayout that
  // reaches the container gathers the records anew.
  for (int i = st.placed; i < held->grid.count; ++i) {
    // Each box is moved briefly: it is asked for a few items ahead.
    if (i + PLOT_PREFETCH_AHEAD < held->grid.count && held->grid[i + PLOT_PREFETCH_AHEAD].plot)
      PrefetchPlot(held->grid[i + PLOT_PREFETCH_AHEAD].plot);
    GRID_ITEM it = held->grid[i];
    HTML_ELMT* e = it.element;
    PLOT* p = nullptr;
    if (it.outOfFlow) {
      PlaceOutOfFlowItem(e, g, cp);
      continue;
    }
    if (it.plot && InGrid(it, g)) p = it.plot;
    else if (!placed(it, p)) continue;
    else KeepAlignment(it, e);
    if ((it.rows.end - it.rows.start > 1 || it.percentualY) && !cut) {
      RelayItem(e, CMPS_LOCAL | CMPS_ROOT_SEARCH);
      if (!placed(it, p)) continue;
    }
    if (MoveGridItem(C, g, it, p, cut, false)) RelayItem(e, CMPS_CONTENT);
  }
  if (cp) cp->plotFlags &= ~unsigned(PLOT_RELAYING);
  for (int r = 0; provisional && r < g.rows; ++r)
    for (int c = 0; c < g.columns; ++c) g.At(c, r).y = provisional[2 * r], g.At(c, r).height = provisional[2 * r + 1];
  delete[] provisional;
}

unsigned HTML_CMPS::MoveGridItem(HTML_ELMT* C, GRID_TMPL& g, GRID_ITEM& it, PLOT* p, bool cut, bool owe) {
  AREA zone;
  if (!GridZone(g, it.columns.start, it.columns.end, it.rows.start, it.rows.end, zone)) return 0;
  const ELMT_FRMT& f = *C->format;
  unsigned owes = 0;
  auto axis = [&](bool down) {
    int boxSize = down ? p->box.bottom - p->box.top : p->box.right - p->box.left;
    int zoneSize = down ? zone.bottom - zone.top : zone.right - zone.left;
    int excess = zoneSize - boxSize;
    if (excess == 0) return 0;
    // A box larger than its area is stretched down to it only when the area
    // is of fixed tracks; other tracks grew to what the box needs at least.
    if (excess < 0 && !FixedTracks(g, down, down ? it.rows.start : it.columns.start,
                                   down ? it.rows.end : it.columns.end))
      return 0;
    bool autoStart = it.autos & (down ? 0x20u : 0x10u), autoEnd = it.autos & (down ? 0x80u : 0x40u);
    if (autoStart || autoEnd) {
      if (excess < 0 || (autoStart && !autoEnd)) return std::max(0, excess);
      return autoStart ? excess / 2 : 0;
    }
    unsigned code = down ? (it.align ? it.align : f.common_align) : (it.justify ? it.justify : f.common_justify);
    if (code == FRMT_ALIGN_NORMAL && it.replaced) return 0;
    // A stretched box takes its area's size, also when its content is
    // larger: the content overflows it.
    if (code == FRMT_ALIGN_NORMAL || code == FRMT_ALIGN_STRETCH) {
      if (down && cut) return 0;
      unsigned bits = down ? unsigned(PLOT_HEIGHT_FROM_CONTENT) : unsigned(PLOT_WIDTH_FROM_CONTENT);
      if (p->plotFlags & bits) {
        // A pass cut at the horizon stretches no heights: that is known at
        // the close only.
        if (down && owe) {
          owes |= GRID_OWES_STRETCH;
          return 0;
        }
        if (down) p->box.bottom = p->box.top + zoneSize;
        else p->box.right = p->box.left + zoneSize;
        p->plotFlags &= ~bits;
        owes |= GRID_OWES_RELAY;
      }
      return 0;
    }
    return excess > 0 ? AlignAmount(code, excess) : 0;
  };
  int dx = axis(false), dy = axis(true);
  int w = p->box.right - p->box.left, h = p->box.bottom - p->box.top;
  p->box.left = zone.left + dx, p->box.right = p->box.left + w;
  p->box.top = zone.top + dy, p->box.bottom = p->box.top + h;
  return owes;
}

void HTML_CMPS::PlaceOutOfFlowItem(HTML_ELMT* e, GRID_TMPL& g, PLOT* gridPlot) {
  ELMT_LYOT* el = Peek(e);
  PLOT* p = BuildPlot(e);
  if (!el || !p || !gridPlot || !(p->Layout() & LAYOUT_OUT_OF_FLOW)) return;
  AREA zone;
  if (!UbicateGridZone(e, g, zone)) return;
  // The area in the coordinates of the box's own container.
  int ox = 0, oy = 0;
  const PLOT* q = gridPlot;
  for (; q && q != p->container; q = q->container) ox += q->OriginX(), oy += q->OriginY();
  if (q != p->container) return;
  zone.left += ox, zone.right += ox, zone.top += oy, zone.bottom += oy;
  const ELMT_FRMT& f = *e->format;
  const ELMT_FRMT& cf = *e->LayStemElement()->format;
  unsigned autos = f.format_flags & FRMT_AUTO_MARGIN_BITS;
  // Auto margins were grown against the containing block: the area takes
  // their place.
  for (int side = 0; side < 4; ++side) {
    if (!(autos & (0x10u << side)) || p->margins[side] == f.margin[side]) continue;
    int by = f.margin[side] - p->margins[side];
    p->margins[side] = f.margin[side];
    if (side == 0 || side == 2) p->box.right += by;
    else p->box.bottom += by;
  }
  // Set offsets count from the area's edges; without them the box takes
  // the area's start, aligned as an item would be.
  auto axis = [&](bool down) {
    int start = down ? zone.top : zone.left, end = down ? zone.bottom : zone.right;
    int size = down ? p->box.bottom - p->box.top : p->box.right - p->box.left;
    int16_t near = f.offsets[down ? 1 : 0], far = f.offsets[down ? 3 : 2];
    if (near != FRMT_NONE) return start + near;
    if (far != FRMT_NONE) return end - far - size;
    int excess = end - start - size;
    if (excess <= 0) return start;
    bool autoStart = autos & (down ? 0x20u : 0x10u), autoEnd = autos & (down ? 0x80u : 0x40u);
    if (autoStart && autoEnd) return start + excess / 2;
    if (autoStart) return start + excess;
    if (autoEnd) return start;
    unsigned code = down ? (f.special_align ? f.special_align : cf.common_align)
                         : (f.special_justify ? f.special_justify : cf.common_justify);
    return start + AlignAmount(code, excess);
  };
  int x = axis(false), y = axis(true);
  p->box.right += x - p->box.left, p->box.left = x;
  p->box.bottom += y - p->box.top, p->box.top = y;
  p->plotFlags &= ~unsigned(PLOT_RIGHT_PENDING | PLOT_BOTTOM_PENDING);
}

// ---- track operations

void HTML_CMPS::ApplyGridLimits(CMLT* tracks, int count) {
  int64_t F = 0, G = 0;
  for (int i = 0; i < count; ++i)
    if (tracks[i].flags & GRID_LIMIT_FRACTION) F += tracks[i].limit, G += tracks[i].growth;
  for (int i = 0; i < count; ++i) {
    CMLT& t = tracks[i];
    if (t.flags & GRID_LIMIT_FRACTION) {
      t.limit = F ? int(int64_t(t.limit) * G / F) : 0;
      t.flags = (t.flags & ~unsigned(GRID_LIMIT_FRACTION)) | GRID_LIMIT_PX;
    }
    if (t.flags & GRID_LIMIT_PX) {
      if (!(t.flags & GRID_TRACK_MINIMUM) && t.base > t.limit) t.base = t.limit;
      if (t.growth > t.limit) t.growth = t.limit;
    }
  }
}

int HTML_CMPS::ResolveGridPortions(int free, CMLT* tracks, int count) {
  if (free <= 0) {
    int64_t r = 0;
    for (int i = 0; i < count; ++i)
      if (tracks[i].portion > 0) r = std::max<int64_t>(r, int64_t(tracks[i].base) * 100 / tracks[i].portion);
    for (int i = 0; i < count; ++i)
      if (tracks[i].portion > 0) tracks[i].base = int(int64_t(tracks[i].portion) * r / 100);
    return free;
  }
  int64_t P = 0, S = free;
  for (int i = 0; i < count; ++i)
    if (tracks[i].portion > 0) P += tracks[i].portion, S += tracks[i].base;
  if (P <= 0) return free;
  // Tracks whose share falls below their base keep it and leave the rest.
  int64_t u = S * 100 / P;
  if (u > 0)
    for (int i = 0; i < count; ++i) {
      const CMLT& t = tracks[i];
      if (t.portion > 0 && t.portion * u / 100 < t.base) S -= t.base, P -= t.portion;
    }
  if (P <= 0 || S * 100 / P <= 0) return 0;
  u = S * 100 / P;
  for (int i = 0; i < count; ++i)
    if (tracks[i].portion > 0) tracks[i].base = int(std::max<int64_t>(tracks[i].base, tracks[i].portion * u / 100));
  return 0;
}

void HTML_CMPS::ResolveGridSpacing(int free, CMLT* tracks, int count, unsigned alignment, unsigned rows) {
  if (free <= 0 || count <= 0) return;
  switch (alignment) {
    case FRMT_ALIGN_END:
    case FRMT_ALIGN_FLEX_END:
    case FRMT_ALIGN_RIGHT: tracks[0].offset = free; break;
    case FRMT_ALIGN_CENTER: tracks[0].offset = free / 2; break;
    case FRMT_ALIGN_SPACE_AROUND: {
      int q = free / count;
      tracks[0].offset = q / 2;
      for (int i = 1; i < count; ++i) tracks[i].offset = q;
      break;
    }
    case FRMT_ALIGN_SPACE_BETWEEN:
      if (count >= 2)
        for (int i = 1; i < count; ++i) tracks[i].offset = free / (count - 1);
      break;
    case FRMT_ALIGN_SPACE_EVENLY:
      for (int i = 0; i < count; ++i) tracks[i].offset = free / (count + 1);
      break;
    case FRMT_ALIGN_NORMAL:
    case FRMT_ALIGN_STRETCH: {
      unsigned bit = rows ? GRID_ROW_AUTO : GRID_COLUMN_AUTO;
      int autos = 0;
      for (int i = 0; i < count; ++i) autos += (tracks[i].flags & bit) != 0;
      for (int round = 0; round < 5 && autos; ++round) {
        int per = free / autos;
        if (per <= 0) break;
        bool grew = false;
        for (int i = 0; i < count; ++i) {
          CMLT& t = tracks[i];
          if (!(t.flags & bit)) continue;
          int add = per;
          if (t.flags & GRID_LIMIT_PX) add = std::min(add, t.limit - t.base);
          if (add <= 0) continue;
          t.base += add, free -= add;
          grew = true;
        }
        if (!grew) break;
      }
      break;
    }
    default: break;
  }
}
