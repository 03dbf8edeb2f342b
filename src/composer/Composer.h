// HTML_CMPS: the page composer. It lays a page's styled document tree out
// into plots (Plots.h), keeping two plot sets: the one shown, which painting
// and hit testing read, and the one a pass builds; they are exchanged only
// when a pass completes. Its page owns it and calls it on the page's worker;
// the page is reached through CMPS_HOST, which the documents layer (above
// this one) implements.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "composer/Painting.h"
#include "composer/PlotStore.h"
#include "composer/PlotWidgetHolder.h"
#include "composer/Plots.h"
#include "core/Geometry.h"
#include "core/Nodes.h"
#include "html/HtmlElement.h"
#include "html/HtmlTree.h"
#include "style/ElementLayer.h"

class STYL_MNGR;
class FREE_TYPE;
class HTML_CMPS;
class WDGT_HLDR;
class WDGT;
class ELMT_HOST;
class ROLL_WDGT;
class GRPH;
class FREE_FONT;

// What the composer asks of its page. The page outlives its composer, or
// erases it first (Erase gives back every pointer the tree holds into it).
class CMPS_HOST {
public:
  virtual ~CMPS_HOST() {}
  virtual HTML_TREE* LayTree() = 0;
  virtual STYL_MNGR* LayStyles() = 0;
  virtual FREE_TYPE* LayFonts() = 0;
  virtual int HasLayer() = 0;
  // The layer's area, read under the layer's mutex, which also clears the
  // layer's area-changed mark.
  virtual AREA TakeLayerArea() = 0;
  virtual int IsGuest() { return 0; }
  virtual int IsLoading() { return 0; }
  virtual uint32_t LayDocumentFlags() { return 0; }
  // The frame element that shows the page in its parent page, or null.
  virtual HTML_ELMT* LayFrameElement() { return nullptr; }
  // The composer of the page that owns a tree root, or null.
  virtual HTML_CMPS* FindComposer(PAGE*) { return nullptr; }
  virtual int LayBaseFontSize() { return 16; }
  virtual uint32_t LayPageColor() { return 0xFFFFFF; }
  virtual void ScheduleReubication(unsigned) {}
  // An element with transitions or an animation was styled again: before
  // is its format as it was shown until then.
  virtual void CheckTransitions(HTML_ELMT*, PLOT*, const ELMT_FRMT& /*before*/) {}
  // An element's lengths were taken from its style again: before is its
  // format as laid out until then when a transitioned length changed (null
  // otherwise); lengths a transition moves keep what they show. metrics
  // are those the lengths were resolved with (keyframes resolve theirs).
  // The shown box is given when the element has triggers (null otherwise).
  virtual void CheckLengths(HTML_ELMT*, PLOT*, const ELMT_FRMT* /*before*/, const FRMT_MTRC& /*metrics*/) {}
  virtual void DispatchEvents(unsigned) {}
  // The page's widget holder for the scroll bars; null: not configured.
  virtual WDGT_HLDR* LayWidgetHolder() { return nullptr; }
  // The document's address and title, for print headers and the job name.
  virtual void LayAddress(TEXT<char16_t>& address) { address.Clear(); }
  virtual void LayTitle(TEXT<char16_t>& title) { title.Clear(); }
  // Sends the print command to every frame page of the page.
  virtual void DistributePrint() {}
  // ---- painting and finding
  // The page layer painted into; null: none yet.
  virtual HLYR* LayPageLayer() { return nullptr; }
  // Whether the page may be painted now.
  virtual int IsPaintable() { return 1; }
  // Something was drawn: the view that shows the layer is told (message 279).
  virtual void PostExposed() {}
  // The picture a document shows, drawn for replaced content and background
  // images; null when it has none (not loaded, not a picture). By default
  // the registered picture source answers.
  virtual PXMP* LayPicture(DCMT* document);
  // The picture of a document that has no size of its own (an inline SVG
  // whose size is its box's), drawn at the size given; null without one.
  PXMP* LayPlacedPicture(DCMT* document, int width, int height);
  // Whether a document is a vector picture (an SVG image), whose auto sizes
  // default to CMPS_SVG_WIDTH x CMPS_SVG_HEIGHT.
  int IsVectorPicture(DCMT* document);
  // Tells a document's content that its element is not shown in a full
  // repaint (pause 1: a playing movie suspends) or is painted (0: a movie
  // the page suspended resumes). By default the registered content pause
  // answers.
  virtual void PauseContent(DCMT* document, int pause);
  // Draws content that paints itself (a movie) into its element's box, the
  // target's coordinates plus shift being the page's; 0 when the document's
  // content does not (it is then drawn as a picture). By default the
  // registered content painter answers.
  int PaintContent(DCMT* document, GRPH& target, AREA box, AREA clip, PAIR shift, unsigned opacity);
  // The address of the page's document (find ties a match to it).
  virtual ADDR LayDocumentAddress() { return ADDR(); }
  // The composer of the page a frame or object element shows (its
  // document's page), or null when it shows none.
  virtual HTML_CMPS* LayNestedComposer(HTML_ELMT*) { return nullptr; }
  // The page as element configuration sees it (its atoms give option
  // values); null: option lists are filled without it.
  virtual ELMT_HOST* LayElementHost() { return nullptr; }
};

// The documents layer's answer to LayPicture: a document's picture, built
// when it is out of date; null clears it.
void RegisterShownPictures(PXMP* (*picture)(DCMT* document));
void RegisterPlacedPictures(PXMP* (*picture)(DCMT* document, int width, int height));
// The documents layer's answer to IsVectorPicture; null: none is.
void RegisterVectorPictures(int (*vector)(DCMT* document));
// The documents layer's answer to PauseContent; null: nothing pauses.
void RegisterContentPause(void (*pause)(DCMT* document, int pause));
// The documents layer's answer to PaintContent; null: nothing paints itself.
void RegisterContentPainter(int (*paint)(DCMT* document, GRPH& target, AREA box, AREA clip, PAIR shift,
                                         unsigned opacity));

// mode bits.
enum : unsigned {
  CMPS_TOP_LEVEL = 0x1,
  CMPS_GUEST = 0x2,
  CMPS_GUEST_INLINE = 0x4,
  CMPS_ROOT_SCROLLS = 0x8,
  CMPS_TOP_LEVEL_MODE = 0x9,
  CMPS_GUEST_FLIP = 0xA,
};
constexpr uint32_t CMPS_DOCUMENT_NO_SCROLL = 0x2000000;

// passFlags bits.
enum : unsigned {
  CMPS_RESTYLE_OWED = 0x01,
  CMPS_PASS_RUNNING = 0x02,
  CMPS_CUT_SHORT = 0x08,
  CMPS_MONOSPACE = 0x10,
  CMPS_LAID_OUT = 0x20,
  CMPS_RENDERED = 0x40,
};

// outdated bits.
enum : unsigned {
  CMPS_OUT_WIDGETS = 0x0001,
  CMPS_OUT_UNBOUND = 0x0002,
  CMPS_OUT_RESTYLE = 0x0008,
  CMPS_OUT_AREA = 0x0010,
  CMPS_OUT_QUEUED = 0x0180,
  CMPS_OUT_FULL = 0x0400,
  CMPS_OUT_PASS_DUE = 0x07FC,
  CMPS_OUT_LOW = 0x04FF,
  CMPS_OUT_CONFIGURED = 0x04FC,
  CMPS_OUT_RELAYOUT = 0x0780,
  CMPS_OUT_THRESHOLD = 0x07A8,
  CMPS_OUT_DIRTY = 0x1000,
  CMPS_OUT_WHOLE_PAGE = 0x4000,
  CMPS_OUT_REASONS = 0x00E8,
};

// Flags of Rebuild (and of the layout calls it makes).
enum : unsigned {
  CMPS_FULL = 0x0001,
  CMPS_RESUMED = 0x0002,
  CMPS_ROOT_SEARCH = 0x0004,
  CMPS_CONTENT = 0x0008,
  CMPS_LOCAL = 0x0100,
  CMPS_SELF_ONLY = 0x0200,
  CMPS_REFLECTION = 0x0400,
  CMPS_LOADING = 0x0800,
  CMPS_RESUME = 0x4000,
  CMPS_KEEP_VIEWPORT = 0x8000,
  CMPS_NESTED = 0x10000,
};

// Sizes of replaced content that neither its lengths nor its picture give.
enum : int {
  CMPS_PLACEHOLDER_WIDTH = 35,
  CMPS_PLACEHOLDER_HEIGHT = 50,
  CMPS_SVG_WIDTH = 300,
  CMPS_SVG_HEIGHT = 150,
};

// Horizons below the viewport.
enum : int {
  CMPS_HORIZON = 3000,
  CMPS_LONG_HORIZON = 15000,
  CMPS_LOCAL_HEIGHT_LIMIT = 499,
  // Elements queued for layout past which one full pass lays them out.
  CMPS_QUEUE_LIMIT = 16,
};

// Passes number the nodes in document order this far apart; nodes the
// styling makes during a pass take the numbers in between.
enum : int { CMPS_NUMBER_STEP = 4 };

// Change flags in the element's redraw word that layout reads and sets.
enum : unsigned {
  CHANGE_CONFIGURE = 0x02,
  CHANGE_RESTYLE = 0x08,
  CHANGE_PENDING_BELOW = 0x20,
  CHANGE_VIEWPORT_FONT = 0x40,
  CHANGE_LAYOUT = 0x80,
  CHANGE_REASONS = 0x700,
  CHANGE_REASON_ROOT = 0x400,
  CHANGE_REPAINT = 0x7000,
  CHANGE_DEFERRED_WAIT = 0x100000,
  CHANGE_REALIGN = 0x400000,
  CHANGE_FORMAT = 0x800000,
  CHANGE_RESTYLE_CHILDREN = 0x1000000,
  CHANGE_HANDED_DOWN = 0xE8,
};

// Layout state bits, in the element's layoutState word. Whether an element
// is transparent or never laid out is configuration's, in its state word
// (HTML_STATE_TRANSPARENT, HTML_STATE_HIDDEN).
enum : unsigned {
  LSTATE_LAID_OUT = 0x4,
  LSTATE_NO_BOX = 0x80,
  LSTATE_IN_TABLE = HTML_LSTATE_IN_TABLE,
  LSTATE_IN_WIDGET = 0x400,
  LSTATE_NOT_WHITE = 0x1000,
  LSTATE_IN_QUOTES = 0x2000,
  LSTATE_NO_WRAP = 0x4000,
  LSTATE_HOLDS_TEXT = 0x8000,
  // The text so far ends inside a word: no line may break before the text
  // that goes on from it, in this record or an element's next one.
  LSTATE_IN_WORD = 0x40000,
  // An in-line element's piece of the line starts inside the word that
  // the text before it ends in: it goes where that text ends.
  LSTATE_GLUED = 0x80000,
  LSTATE_INHERITED = 0x57680,
  LSTATE_PLACED_OUT = 0x20000,
  LSTATE_LETTER_TAKEN = 0x100000,
  LSTATE_DEFERRED = 0x400000,
  LSTATE_OWN_PASSES = 0x800000,
  LSTATE_KEPT = 0x2000000,
  LSTATE_RESUMED = 0x4000000,
  LSTATE_RESET = 0x3EF680,
  // The element's top margin adjoins its first child's (no top padding or
  // border, and it is no box that keeps its children's margins in).
  LSTATE_TOP_OPEN = 0x10000000,
  // Its top margin joined those of its container's top, which was open.
  LSTATE_TOP_JOINED = 0x20000000,
};

// Measuring passes (scanPass).
enum : unsigned {
  SCAN_NONE = 0,
  SCAN_TABLE = 1,
  SCAN_PREFERRED = 2,
  SCAN_MINIMUM = 3,
  SCAN_MEASURED = 4,
};

// LayoutElement results.
enum : int {
  LAYOUT_NO_BOX = 0,
  LAYOUT_OPEN = 1,
  LAYOUT_UNIT = 2,
};

// CloseBand flags.
enum : unsigned {
  BAND_NO_FIT = 0x1,
  BAND_FORCED = 0x2,
  BAND_MEASURE = 0x4,
  BAND_CONTINUES = 0x8,
  BAND_KEEP_LIST = 0x10,
  BAND_FROM_TEXT = 0x80000000,
};

// Hard limits against unbounded work from page input.
enum : int {
  BAND_ENTRY_LIMIT = 128,
  BAND_LIFTED_LIMIT = 32,
  FLOAT_TRY_LIMIT = 1000,
  PARCEL_TRY_LIMIT = 1000,
  RECORD_LINE_LIMIT = 1001,
  RUN_BUFFER_LIMIT = 0xFFFFFF,
  FLOAT_PROBE_HEIGHT = 25,
  UNBOUNDED_LINE = 0xFFFFF,
};

// Scroll bar widget ids.
enum : unsigned {
  CMPS_HORIZONTAL_BAR = 1404,
  CMPS_VERTICAL_BAR = 1405,
};

// CLMN: one entry of a container's track list (a table column; frameset,
// flex and grid containers use their own fields of it).
struct CLMN {
  int32_t nominalWidth;   // specified width in px; -1 none
  int32_t percentWidth;   // hundredths of a percent; 0 none
  int32_t relativeWidth;  // weight of an "N*" width; 0 none
  int32_t preferredWidth;
  int32_t minimumWidth;
  uint32_t textAlign;
  uint32_t verticalAlign;
  uint32_t backgroundColor;
  DCMT* backgroundImage;
  HTML_ELMT* element;    // the column or group that defined it; null for cells' columns
  HTML_ELMT* cell;       // the cell occupying it in the current row
  HTML_ELMT* cellAbove;  // the cell whose row span ended just above the current row
  int32_t width;
  int32_t rowsLeft;
  int32_t spannedHeight;
  AREA cellArea;  // a frameset cell's rectangle in document pixels
};

// A flex item as its container's steps read it, gathered in the walk that
// finds the items: the later steps walk these compact records, not the
// items' elements and formats.
struct ELMT_LYOT;
struct FLEX_ITEM {
  HTML_ELMT* element;
  ELMT_LYOT* lay;         // the element's layout record
  PLOT* plot;             // the item's box as it closed, and while the container concludes
  int32_t basis;          // of the content box, px; negative auto
  int32_t size;           // outer main size being resolved
  int32_t laidSize;       // outer main size as laid out
  int32_t preferredSize;  // outer preferred main size
  int32_t minimumSize;    // outer minimum main size
  int32_t crossSize;      // outer cross size of the item's plot
  int32_t orderKey;       // order x 4096 + position among the items
  int32_t lineIndex;
  int32_t inner;          // main size of its content as it closed
  uint8_t grow, shrink;
  uint8_t align;      // cross alignment, normal resolved
  uint8_t itemFlags;  // FLEX_ITEM_* and the automatic margins (FRMT_AUTO_MARGIN_BITS)
};
enum : unsigned {
  FLEX_ITEM_ANONYMOUS = 0x1,
  FLEX_ITEM_PERCENTUAL = 0x2,  // the main size depends on a percentage
  FLEX_ITEM_RELAY_OWED = 0x4,  // stretched on a line concluded early: laid out again at the close
  FLEX_ITEM_STRETCHED = 0x8,   // its cross size follows its line's
};
static_assert((FRMT_AUTO_MARGIN_BITS &
               (FLEX_ITEM_ANONYMOUS | FLEX_ITEM_PERCENTUAL | FLEX_ITEM_RELAY_OWED | FLEX_ITEM_STRETCHED)) == 0 &&
                  FRMT_AUTO_MARGIN_BITS <= 0xFF,
              "a flex item's flags hold its automatic margins");
static_assert(sizeof(FLEX_ITEM) <= 64, "a flex item's record fits a cache line");

// A growable array of plain records, so that a record is reached by its
// index at once; cleared, it keeps its storage for the next pass.
template<class T> struct RECORDS {
  T* items = nullptr;
  int count = 0, capacity = 0;
  RECORDS() = default;
  RECORDS(const RECORDS&) = delete;
  RECORDS& operator=(const RECORDS&) = delete;
  ~RECORDS() { Erase(); }
  // A zeroed record at the end; null without memory.
  T* Append() {
    if (count == capacity) {
      int grown = capacity ? capacity * 2 : 8;
      T* more = static_cast<T*>(std::realloc(static_cast<void*>(items), size_t(grown) * sizeof(T)));
      if (!more) return nullptr;
      items = more;
      capacity = grown;
    }
    T* c = &items[count++];
    std::memset(static_cast<void*>(c), 0, sizeof(T));
    return c;
  }
  void Erase() {
    std::free(static_cast<void*>(items));
    items = nullptr;
    count = capacity = 0;
  }
  void Clear() { count = 0; }
  T& operator[](int i) { return items[i]; }
};
// A container's tracks: a table's columns, a frameset's cells.
using TRACKS = RECORDS<CLMN>;
using FLEX_ITEMS = RECORDS<FLEX_ITEM>;

// Table limits: columns the measuring scan handles; spans are cut there.
enum : int {
  TABLE_COLUMN_LIMIT = 768,
  TABLE_AUTO_PART_HEIGHT = 25,  // the height offered to auto rows and cells
};

// Opener results for table parts (layout flags of their plots).
enum : unsigned {
  TABLE_PART_FLAGS = LAYOUT_TABLE_PART,
  TABLE_SPANNING_CELL_FLAGS = LAYOUT_TABLE_PART | LAYOUT_ROW_SPAN,
};

// Box roles of table parts in the element's layout word.
enum : unsigned {
  ROLE_TABLE = 0x8,
  ROLE_CAPTION = 0x10,
  ROLE_COLUMN = 0x20,
  ROLE_COLUMN_GROUP = 0x40,
  ROLE_ROW = 0x80,
  ROLE_HEADER_GROUP = 0x100,
  ROLE_ROW_GROUP = 0x200,
  ROLE_FOOTER_GROUP = 0x400,
  ROLE_CELL = 0x800,
  ROLE_GROUPS = 0x700,
  ROLE_TABLE_PARTS = 0xFF0,
};

// Grid containers. A template cell's bits (column bit, row bit).
enum : unsigned {
  ROLE_GRID = 0x8000,
  GRID_COLUMN_DEFINED = 0x01,
  GRID_ROW_DEFINED = 0x02,
  GRID_COLUMN_AUTO = 0x04,
  GRID_ROW_AUTO = 0x08,
  GRID_COLUMN_GROWS = 0x10,
  GRID_ROW_GROWS = 0x20,
  GRID_COLUMN_MINIMUM = 0x40,
  GRID_ROW_MINIMUM = 0x80,
  GRID_SPECIFIED_WIDTH = 0x100,
  GRID_COLUMN_REPEAT = 0x1000,
  GRID_ROW_REPEAT = 0x2000,
  GRID_IMPLICIT = 0x80000,
  GRID_COLUMN_DATA = GRID_COLUMN_DEFINED | GRID_COLUMN_AUTO | GRID_COLUMN_GROWS,
  GRID_ROW_DATA = GRID_ROW_DEFINED | GRID_ROW_AUTO | GRID_ROW_GROWS,
  // Track record bits of their own.
  GRID_TRACK_SINGLE = 0x400,
  GRID_TRACK_MINIMUM = 0x10000,
  GRID_LIMIT_PX = 0x20000,
  GRID_LIMIT_FRACTION = 0x40000,
  // Line search.
  GRID_SEARCH_ROWS = 1,
  GRID_SEARCH_AREA_END = 1,
  GRID_AREA_MATCH = 0x10000,
  GRID_FLOW_COLUMN = 1,
  GRID_MAX_CONTENT = 117,  // keyword number of max-content
};
enum : int {
  GRID_AUTO_LINE = -32768,  // an item's line left auto; also "not found"
  GRID_LINE_NAMES = 4,      // names one cell keeps per line
  GRID_LINE_LIMIT = 10000,  // tracks per axis
  GRID_CELL_LIMIT = 262144,
  GRID_CELL_BUDGET = 1048576,  // cells stored by all the grids of one composer
  GRID_CLOSING_REACH = 8,  // records a closing item's is looked for among, from the one after the last closed
};

struct GRID_CELL {
  uint32_t columnSize, rowSize;  // encoded style words; the minimum part of a minmax
  uint32_t columnMax, rowMax;    // the maximum part of a minmax or fit-content
  // A column's position is kept in its cell of the first row, a row's in
  // its cell of the first column.
  int32_t x, y;
  int32_t areaName;  // custom name of the area covering the cell, 0 none
  int32_t columnLineNames[GRID_LINE_NAMES];
  int32_t rowLineNames[GRID_LINE_NAMES];
  uint32_t trackFlags;
  HTML_ELMT* occupant;  // not owned; set again by every placement
  int32_t width, height;
};

// Cells stored by the grids built since the last full pass began, so that
// every full pass shares the budget out in document order alike.
struct GRID_BUDGET {
  long cells = 0;
  long epoch = 0;
};

// A grid container's template: a matrix of cells, row after row, that
// placement grows at the ends.
struct GRID_TMPL {
  GRID_CELL* cells = nullptr;
  int columns = 0, rows = 0;
  int stride = 0, capacity = 0;  // cells per stored row, rows stored
  size_t held = 0;               // cells allocated, kept across Clear
  GRID_BUDGET* budget = nullptr;  // the composer's count of stored cells
  long epoch = 0;                 // the full pass that built it
  GRID_TMPL() = default;
  GRID_TMPL(const GRID_TMPL&) = delete;
  GRID_TMPL& operator=(const GRID_TMPL&) = delete;
  ~GRID_TMPL() { Erase(); }
  void Erase();
  // An empty template that keeps its allocation for the next build; the
  // budget counts only what the build reserves again.
  void Clear();
  GRID_CELL& At(int column, int row) { return cells[row * stride + column]; }
  // Room for that many columns and rows, content kept; false past the limits.
  bool Reserve(int columnCount, int rowCount);
  // One row at the end copying the first row's column data, or one column at
  // the end of every row copying its row data, with flags added.
  bool ExtendRows(unsigned flags);
  bool ExtendColumns(unsigned flags);
  // count copies of the columns (rows) [from, from + span) inserted after
  // them: implicit, no longer part of a repeat.
  bool RepeatColumns(int from, int span, int count);
  bool RepeatRows(int from, int span, int count);
};

// A track while a grid is sized.
struct CMLT {
  int32_t base, growth, limit, portion, offset;
  uint32_t flags;
};

// A grid item's lines along one axis (0-based, GRID_AUTO_LINE none).
struct GRID_LINES {
  int32_t start = GRID_AUTO_LINE, end = GRID_AUTO_LINE, span = 1;
};
// A grid item as its container's steps read it, gathered in the walk that
// places the items: column sizing, row sizing and the final placement walk
// these records, not the items' elements and formats.
struct GRID_ITEM {
  HTML_ELMT* element;
  ELMT_LYOT* lay;
  GRID_LINES columns, rows;
  int32_t width;        // the element's set width, -1 auto
  uint8_t outOfFlow;
  uint8_t percentualY;  // its height depends on a percentage
  // What the final placement reads, kept as the item closes in the pass
  // that lays it out (its records at hand then); without a plot, looked up.
  uint8_t autos;                   // its automatic margins (FRMT_AUTO_MARGIN_BITS)
  uint8_t align, justify;          // its own alignment codes, 0 the container's
  uint8_t replaced;                // replaced content or a control
  uint8_t linesOwed;               // its layout record does not hold its lines yet
  uint8_t widthHeld;               // its set width is its preferred one
  uint8_t owed;                    // GRID_OWES_*: what a row concluded early left to the close
  int32_t boxHeight;               // of its box as it closed
  PLOT* plot;                      // its box; null when it did not close in this pass
  // Its measured widths with its margins, borders and paddings, for column
  // sizing, kept as it is gathered.
  int32_t outerPreferred, outerMinimum;
};

enum : unsigned {
  GRID_OWES_STRETCH = 1,  // its height stretches to its area's, then it is laid out again
  GRID_OWES_RELAY = 2,    // it is laid out again in its stretched width
};

// A grid row while the items that lay it out close.
struct GRID_ROW {
  int32_t lastItem;                         // the last item record that covers it, -1 none
  int32_t provisionalY, provisionalHeight;  // as the opening left them, once concluded
};

// A grid's conclusion under way. When every row is sized by its own items
// alone (the height from content, items in the flow on one row each, no
// percentage heights), each row is sized and its items moved into their
// areas as the last item that covers it closes, while their boxes are at
// hand; height stretches and layouts again wait for the close, which
// concludes the rest.
struct GRID_LIVE {
  bool live = false;
  int contributed = 0;  // the first item record whose height the rows do not hold
  int next = 0;         // the first row not concluded
  int placed = 0;       // the first item record not moved into its area
  int y = 0;            // where the next row starts
  bool any = false;     // a row of some height was concluded
  int definedRows = 0;  // rows that take limits and growth
  int owed = 0;         // item records with GRID_OWES_* bits
  PLOT* box = nullptr;  // the container's, found at the first item's close
};

// A flex container's measuring pass gathers its items as each one closes,
// while its element and layout record are at hand; the scan at the
// container's close takes what was gathered when every child closed in
// document order, and walks the children itself otherwise.
struct FLEX_GATHER {
  const HTML_NODE* last = nullptr;  // the child gathered last
  uint16_t pass = 0;                // the measuring pass gathering; 0 none
  bool settle = false;              // the minimum pass may still be settled from this one
  bool broken = false;              // a child closed out of order: the scan walks them
  bool unsettled = false;           // a child is not settled: the minimum pass runs
  bool full = false;                // an item found no memory: the items end there
  bool unsorted = false;            // an item's order key is below the one's before it
  int64_t sumPref = 0, sumLeast = 0;
  int maxPref = 0, maxLeast = 0, count = 0;
  int content = 0, pen = 0;         // the container's line, when the minimum pass is settled
};

// A flex container's conclusion under way: the lines formed so far and the
// one being formed. A wrapping row concludes each line as soon as the item
// after it closed (its items' boxes are still at hand then); the close
// concludes the rest.
struct FLEX_LINES {
  int next = 0;   // the first item not yet on a line
  int start = 0;  // the line being formed: its first item
  int last = -1;  // and its last one with a box
  int total = 0, anonymous = 0, grows = 0, shrinks = 0, autos = 0, percents = 0, members = 0;
  int largestExtent = 0, cross = 0, lines = 0;
  int relaysOwed = 0;  // items marked FLEX_ITEM_RELAY_OWED
  PLOT* box = nullptr; // the container's, found at the first item's close
  bool live = false;   // items' closes add them to lines
};

// What a flex or grid container keeps of its items between its steps:
// made for containers only, so that every element's record stays small.
struct ITEM_RECORDS {
  FLEX_ITEMS flex;               // a flex container's items in order
  FLEX_GATHER gather;            // the items gathered by the measuring pass under way
  FLEX_LINES lines;              // the conclusion of the pass under way
  // A flex row whose last measuring found every child an item of a width of
  // its own is measured in the opening's walk, each item once: `foldsFlex`
  // tells that it may be, `flexFoldPending` that the pass under way skipped
  // the measuring walk for it, with the pass flags a fallback walk takes.
  bool foldsFlex = false;
  bool flexFoldPending = false;
  // A line of the row had to shrink items below their own widths: from then
  // on such items are measured for the least their content needs.
  bool measuresFloors = false;
  // The tree's edit stamp when loose text among the children was last
  // wrapped: with no link made or broken since, there is none to wrap.
  uint64_t normalizedStamp = ~uint64_t(0);
  unsigned flexFoldFlags = 0;
  RECORDS<GRID_ITEM> grid;       // a grid container's items in document order
  bool gridPlaced = false;       // they hold the placement of the pass under way
  int closing = 0;               // the grid item record its next closing item is looked for from
  // Items of that placement whose layout records do not hold their lines
  // yet: each item takes them as it is laid out (its record at hand then),
  // the conclusion gives them to the rest.
  int linesOwed = 0;
  // A preferred measuring placement: the tracks its items defined, kept
  // for the minimum one that follows (it would place them alike); a
  // template built again drops it.
  bool placementKept = false;
  int placedColumns = 0, placedRows = 0;
  // The placement the measuring passes left, for the opening that follows
  // them in the same pass: with a template of the same shape it would place
  // every item alike, so it assigns the cells from these records instead of
  // walking the children again.
  bool placementReady = false;
  uint32_t placementSerial = 0;    // the composer's pass serial it was made in
  int shapeColumns = 0, shapeRows = 0;      // the template before the items
  int shapeDefinedColumns = 0, shapeDefinedRows = 0;
  int grownColumns = 0, grownRows = 0;      // the template once they were placed
  int filledColumns = 0, filledRows = 0;    // the tracks they defined
  // A grid's minimum measuring pass gathers its items as each one closes
  // (in `grid`, their placement words held in their lines until resolved);
  // its scan takes them when every child closed in order in that pass.
  uint32_t gridGatherSerial = 0;   // the pass serial gathering; 0 none
  bool gridGathered = false;       // the records hold the children, unresolved
  GRID_LIVE gridLive;              // the conclusion of the pass under way
  RECORDS<GRID_ROW> gridRows;      // its rows, while it is live
  RECORDS<CMLT> rowTracks;         // the rows as the conclusion sizes them
};

// The layout state the composer keeps for one element.
struct ELMT_LYOT {
  HTML_ELMT* element;
  HTML_CMPS* owner;
  ELMT_LYOT* chain;  // the composer's list of its records
  uint16_t scanPass;
  uint16_t layoutFlags;
  int16_t outerExtraX, outerExtraY;
  int32_t preferredWidth, minimumWidth;
  int32_t keptX, keptY;
  int32_t availableWidth;
  int32_t penX;
  // The pen's part of a pixel (64ths, -32..31) past penX, left by the text
  // that ended at penX; it holds only while penX is still fineAt.
  int32_t penFine = 0, fineAt = 0;
  // An in-line box's pen part of a pixel where its content ended, for its
  // container's pen to go on from.
  int32_t endFine = 0;
  int PenFine() const { return penX == fineAt ? penFine : 0; }
  void SetPenFine(int64_t at64) {
    penX = fineAt = int32_t((at64 + 32) >> 6);
    penFine = int32_t(at64 - int64_t(penX) * 64);
  }
  // Measuring: the white space ending the pen's line, which counts only
  // when more follows on the line.
  int32_t trailingX;
  // Measuring: the width of the first line that ended in the element, once
  // one did (an in-line box's first line goes on the line it opens in).
  int32_t firstLineWidth;
  uint8_t linesEnded;
  // Measuring: ends the pen's line, which counts in contentWidth.
  void EndMeasuredLine() {
    const int32_t w = penX - trailingX;
    if (!linesEnded) firstLineWidth = w, linesEnded = 1;
    if (w > contentWidth) contentWidth = w;
    penX = trailingX = 0;
  }
  int32_t bandLeft;  // left edge of the current band's free segment
  int32_t bandRight;
  int32_t contentWidth;
  int32_t contentHeight;
  int32_t floatBottom;
  // The adjoining margins that collapse with the next one: the largest
  // positive one and the most negative one, both already below the pen.
  int32_t pendingMargin;
  int32_t pendingNegative;
  // The pending margins came down through a box that clearance lowered:
  // they stay inside the container instead of joining its bottom margin.
  uint8_t marginsCleared;
  uint8_t cleared;  // clearance lowered this block in the current pass
  // A cleared block's top margin still collapses with its first child's:
  // the largest positive and most negative margin of the two sets (the
  // margins above it and its own, then those of the children at its top),
  // and how far its border edge lies below where the collapsed margins
  // alone put it (negative: the margins put it lower than the floats end).
  int32_t clearPositive, clearNegative, chainPositive, chainNegative, clearGap;
  int32_t columnIndex, itemCount;
  // A list item's number; for an element holding list items (it may be an
  // item itself), the number its next item takes and the document number of
  // the item that took the last one (0: none since it was last entered).
  int32_t listNumber, nextListNumber;
  uint32_t listOrder;
  // A list item whose marker stands inside it: the room the marker takes at
  // the start of its first line while that line is still to come (0 once
  // placed or without such a marker), and the height of the line the marker
  // took alone when the item starts with a block (0: it shares the first
  // line of text).
  int32_t markerRoom, markerLine;
  LIST<PLOT*> band;
  int32_t scrollX, scrollY;
  int32_t extentX, extentY;
  uint32_t sizeModes;  // the from-content bits the element's lengths left
  int32_t lengthBaseWidth, lengthBaseHeight;  // the room its lengths were last fixed against
  uint8_t lengthBasesKept;                    // those two hold a fixing's room
  // The width room of the last fixing by any caller (a flex opening fixes
  // its items against its own room); valid once widthFixed is set.
  int32_t fixedBaseWidth;
  uint8_t widthFixed;
  // A separated table's own paddings and the paddings its opening wrote in
  // their place (its own plus the spacing at its edges); valid when set.
  int16_t ownPadding[4], edgePadding[4];
  uint8_t edgePaddingSet;
  TRACKS tracks;       // a table's columns, a frameset's cells
  ITEM_RECORDS* items;  // a flex or grid container's; made on first use, owned
  uint8_t resizeLeft, resizeTop;  // a frame's left or top edge may be dragged
  uint8_t cellsKept;              // a frameset's cells were dragged: keep them while its area stays
  int32_t trackIndex;             // 1 + a flex item's index in its container's items; 0 none
  GRID_TMPL grid;                 // a grid container's template
  // A grid item's lines (0-based, GRID_AUTO_LINE none) and spans.
  int32_t gridLines[4];           // column start, column end, row start, row end
  int32_t gridColumnSpan, gridRowSpan;
  // A first letter or first line keeps copies of the in-line elements
  // around the text it takes (clones), chained through nextClone; a clone's
  // record names its source and the full pass that last used it. Clones are
  // not linked into the tree: they hang below the line part by their stem
  // only, so that nothing but their style sees them.
  HTML_ELMT* clones;
  HTML_ELMT* cloneOf;
  HTML_ELMT* nextClone;
  long cloneUse;
  // A line, clearance or a box that keeps its own margins ends the collapsing.
  void DropMargins() { pendingMargin = pendingNegative = 0, marginsCleared = 0; }
  ELMT_LYOT() = default;
  ELMT_LYOT(const ELMT_LYOT&) = delete;
  ELMT_LYOT& operator=(const ELMT_LYOT&) = delete;
  ~ELMT_LYOT() { delete items; }
};

// First letter and first line: LayoutRecord's flags and LayoutProtoid's kinds.
enum : unsigned {
  RECORD_FIRST_LINE = 0x1,
  RECORD_FIRST_LETTER = 0x2,
};
enum : int {
  PROTOID_CLONE_DEPTH = 8,    // in-line elements copied around a line part's text
  PROTOID_CLONE_LIMIT = 64,   // clones one line part keeps
};

// Flex layout.
enum : unsigned {
  ROLE_FLEX = 0x4000,
  FLEX_ANONYMOUS_TAG = HTML_TAG_ANONYMOUS,  // the element made around loose text of a container
  FLEX_ANONYMOUS_CONFIGURE = 0x10000000,
  // Hidden as generated content is: from scripts, serialising, cloning and
  // the sibling counts of selectors.
  FLEX_ANONYMOUS_NODE_FLAG = HTML_NODE_GENERATED,
  FLEX_COLUMN_BIT = 0x1,            // of the direction: the main axis is vertical
  FLEX_ROW_REVERSE = 2,
  FLEX_COLUMN_REVERSE = 3,
};
enum : int {
  FLEX_ORDER_STRIDE = 4096,
  FLEX_LINE_LIMIT = 512,  // lines align-content places
  FLEX_UNBOUNDED = 0xFFFFF,
};

// Printing: options of the printer record (their index), text sizes.
enum : int {
  PRINT_OPTION_BACKGROUNDS = 0,
  PRINT_OPTION_KEEP_LAYOUT = 1,
  PRINT_OPTION_FRAMES = 2,
  PRINT_OPTION_HEADERS = 3,
  PRINT_OPTION_FOOTERS = 4,
  PRINT_DEFAULT_DPI = 150,
  PRINT_TEXT_SCALE = 15,     // header text px = dpi x 15 / 102
  PRINT_SCREEN_DPI = 102,
  PRINT_TITLE_SPARE = 8,
  PRINT_DATE_BYTES = 64,
};
// What the page loop hands each emitted page: its number and the document
// offset of its band.
class PRINT_BANDS {
public:
  virtual ~PRINT_BANDS() {}
  virtual void Page(int number, int top) = 0;
};
// Cuts a document of contentHeight into bands of pageBand px and emits pages
// fromPage (at least 1) to toPage (0 or less: to the end); the number emitted.
int PrintPageLoop(int contentHeight, int pageBand, int fromPage, int toPage, PRINT_BANDS& bands);
// The print zoom (16.16) for a scaling percent (0 or less: 100) at dpi.
int PrintZoom(int scaling, int dpi);
// The header and footer text size at dpi; each band is twice as high.
inline int PrintTextSize(int dpi) { return dpi * PRINT_TEXT_SCALE / PRINT_SCREEN_DPI; }

// One item of a frameset's ROWS or COLS list.
struct FRAME_SIZE {
  unsigned unit;  // FRAME_PIXELS, FRAME_PERCENT (hundredths) or FRAME_RELATIVE (a weight)
  int value;
};
enum : unsigned {
  FRAME_PIXELS = 0,
  FRAME_PERCENT = 12,
  FRAME_RELATIVE = 13,
};
enum : int {
  FRAME_TRACK_LIMIT = 512,  // columns and rows of a frameset
  FRAME_CELL_LIMIT = 65536,
  FRAME_EDGE = 5,           // borders within this of the frameset's edge are dropped
  FRAME_SMALLEST = 6,       // a narrower or lower frame loses its borders and paddings
  FRAME_DRAG_MARGIN = 3,    // a dragged frame keeps off the page's top and left edge, and above this size
};
// Parses a ROWS or COLS text ("100,1*,20%") into at most limit items; the count.
int ParseFrameSizes(const char16_t* text, long length, FRAME_SIZE* items, int limit);
// The sizes of one dimension of total pixels, fitted to fill it exactly;
// at most FRAME_TRACK_LIMIT are written. The number of tracks.
int ResolveFrameSizes(const FRAME_SIZE* items, int count, int total, int* sizes);

// The floats placed in a plot set, in placement order, with the lowest
// bottom reached up to each: a band looks back only as far as floats can
// still reach it.
struct PLACED_FLOATS {
  PLOT** items = nullptr;
  int* reach = nullptr;  // the lowest bottom of the floats up to each one
  int* crest = nullptr;  // the lowest top of the floats up to each one
  int count = 0, capacity = 0;
  ~PLACED_FLOATS();
  void Add(PLOT* plot);
  void Clear() { count = 0; }
};

class HTML_CMPS {
public:
  AREA pageArea;
  AREA clipArea;
  AREA dirtyArea;
  AREA exposedArea;
  int32_t contentWidth, contentHeight;
  int32_t viewWidth, viewHeight;
  int32_t scrollX, scrollY;
  int32_t zoomFactor;
  int32_t fontFactor;
  uint32_t canvasColor;
  int32_t horizonTop;
  int32_t layoutHorizon;
  uint32_t mode;
  uint32_t passFlags;
  uint32_t outdated;
  uint8_t shownSet;
  uint8_t buildSet;
  uint8_t printing;
  HTML_ELMT* hostElement;
  HTML_NODE* fragmentTarget;
  HTML_NODE* viewportAnchor;
  HTML_ELMT* resumeElement;
  HTML_ELMT* scrollElement;
  // Each set's list nodes live in its store; the lists never free them.
  PLOT_STORE plotStores[2];
  LIST<PLOT> plots[2];
  // Each set's pass number: its records stamped with it are valid.
  uint32_t setPasses[2] = {1, 1};
  LIST<PLOT*> roamers[2];
  PLACED_FLOATS placed[2];
  LIST<HTML_ELMT*> outdatedQueue;
  FRMT_MTRC metrics;
  PLOT* caretPlot;
  int32_t caretOffset;
  int32_t caretX;
  // Whether the caret is drawn now (its page blinks it), and where it was
  // drawn last, in layer pixels (empty: nowhere).
  uint8_t caretShown;
  AREA caretArea;
  HTML_NODE* selectionStartNode;
  HTML_NODE* selectionEndNode;
  PLOT* selectionStartPlot;
  PLOT* selectionEndPlot;
  int32_t selectionStartOffset, selectionEndOffset;
  // The page's two scroll bar widgets, made when the composer is first
  // configured with a widget holder (ScrollBars.cpp); null before.
  ROLL_WDGT* horizontalBar;
  ROLL_WDGT* verticalBar;
  // The context the bars draw into while a paint holds it; null otherwise
  // (a bar outside a paint does not draw itself).
  GRPH* barPort;
  PAIR barOffset;  // added to the bars' areas in barPort
  AREA barClip;
  // The holder a control's widget is lent while it paints (WidgetPainting.cpp):
  // kept here, as another thread may reach it through the widget meanwhile.
  PLOT_WDGT_HLDR widgetHolder;
  // The boxes the horizontal and the vertical bar serve, by their elements
  // (their plots are found again after each pass); null: not shown.
  HTML_ELMT* barElements[2];
  CMPS_HOST* page;
  int layer;
  // Plots inserted since the last count was taken: tests and the benchmark
  // read it to see how much a pass redid.
  long insertions;
  // Plot records stepped over finding the last plot of a node's chain:
  // tests read it to see that adding to a chain does not walk it.
  mutable long chainSteps = 0;
  // Plot records stepped over finding a plot's place in paint order: tests
  // read it to see that a pass's insertions in document order do not search.
  long keySteps = 0;
  // Walks over a grid's children that gathered its items: tests read it to
  // see that the opening after the measuring passes does not walk them.
  long gridChildWalks = 0;
  // Grid minimum measuring passes settled from the preferred one (their
  // items not walked again).
  long gridMinimumsSettled = 0;
  // Measuring walks begun over a flex container's children: tests read it
  // to see that a row of items of their own widths is measured in the
  // opening's walk.
  long flexMeasureWalks = 0;
  // Walks over a flex or grid container's children wrapping loose text.
  long flexNormalizeWalks = 0;
  // Off, every flex row is measured by its own walks: tests compare the two.
  bool foldFlexMeasures = true;
  // Off, a wrapping row concludes its lines at its close only: tests compare
  // the two.
  bool liveFlexLines = true;
  // Lines of flex rows concluded while their containers were still open.
  long liveFlexLinesConcluded = 0;
  // Off, a grid sizes its rows and moves its items at its close only: tests
  // compare the two.
  bool liveGridRows = true;
  // Grid rows concluded while their containers were still open.
  long liveGridRowsConcluded = 0;
  // Cells stored by the grid templates of this composer's elements.
  GRID_BUDGET gridCells;
  // Full passes made; clones unused for two of them are freed.
  long fullPasses = 0;
  // The tree edit stamp and first node of the last full numbering: while
  // no link changed since, every node still holds its number.
  uint64_t numberedStamp = 0;
  const HTML_NODE* numberedFrom = nullptr;
  // Counts every pass begun, nested ones too: what one pass kept for itself
  // is known by it.
  uint32_t passSerial = 0;
  // Paints that drew the whole page, and plots drawn by all paints.
  long wholePaints = 0, paintedPlots = 0;
  // The pass due comes only from pictures that took their size (SetResized):
  // it repaints the plots it changes, not the whole page.
  bool resizedOnly = false;
  // While the outermost pass runs: its passes compare their plots with the
  // ones shown before instead of marking the whole page.
  bool comparedPass = false;
  int rebuildDepth = 0;

  HTML_CMPS();
  ~HTML_CMPS();
  HTML_CMPS(const HTML_CMPS&) = delete;
  HTML_CMPS& operator=(const HTML_CMPS&) = delete;

  // ---- life cycle (Composer.cpp)
  void Erase();
  int Configure(CMPS_HOST* host);
  int SetArea(AREA area, AREA clip, unsigned flags);
  int Reubicate(unsigned flags);
  bool IsBound() const { return page && layer && mode; }

  // ---- passes (Relayout.cpp)
  int Rebuild(HTML_ELMT* element, unsigned flags);
  int RunPass(HTML_ELMT* element, unsigned flags);
  // Styles the element (flag 1: its subtree; 0x40: its subtree, marking
  // only the elements whose style changed) and marks what to lay out or
  // paint again.
  int Design(HTML_ELMT* element, unsigned flags);
  // The page's sheets changed: every element is styled again and only those
  // whose style changed are laid out or painted again. 0 when the page is
  // not laid out yet or a pass that styles it all is due anyway: the caller
  // asks for that pass instead.
  int RestyleChanged();
  void SetOutdated(HTML_ELMT* element, unsigned reasons);
  // A replaced element's picture came: its box is painted again and it is
  // laid out again; a pass due only to such elements repaints what it moves.
  void SetResized(HTML_ELMT* element);
  void MakeDrawable(HTML_NODE* node);
  // Adds to the dirty area every plot of the shown set that differs from the
  // node's plot in the set shown before (place, size, order, content), both
  // where it was and where it is; false when the whole page is to be painted.
  bool DrawChangedPlots();
  // A plot's box as painted (PaintedBox) in the layer, without transforms
  // (PlaceInContainers); transformed is set when the plot or a container is
  // transformed.
  AREA PlacedBox(const PLOT* plot, bool& transformed);
  // True when a pass cut at the horizon has yet to reach the element (the
  // element is the resume element, inside it or after it).
  bool AwaitsResume(const HTML_ELMT* e) const;
  void ReplicatePlots();
  void ReplicateRoamers();

  // ---- block layout (BlockLayout.cpp, BlockClosing.cpp)
  int LayoutElement(HTML_ELMT* element, unsigned flags);
  // Resolves an element's lengths from its style for layout (with the
  // metrics' bases); the page sees lengths that transitions move.
  void FixLengths(HTML_ELMT* element, FRMT_MTRC& metrics);
  // Fixes them again when they are due: a change, or a last fixing against
  // other room (a measuring pass offers none, -1).
  void FixDueLengths(HTML_ELMT* element, ELMT_LYOT* lay, bool measuring, int baseWidth, int baseHeight);
  // Fixes, as a measuring pass would, the lengths of a table part that the
  // table's scans read where no pass reached it (below a box the passes do
  // not enter): else the scan reads what the last layout fixed, or nothing.
  void FixUnreachedLengths(HTML_ELMT* element);
  HTML_NODE* CloseElement(HTML_ELMT* element, unsigned flags);
  // Lays a container's item out again inside a pass (flags of Rebuild, the
  // nested bit added). Its lengths were then fixed against its new room, so
  // the next pass fixes them again from what it first offers.
  int RelayItem(HTML_ELMT* item, unsigned flags);
  // Brings the element's computed style and format up to date; a container
  // that reads its parts before they are laid out styles them first.
  void StyleElement(HTML_ELMT* element);
  // ---- form widgets in layout (FormWidgets.cpp)
  // Fills a select's list widget with its options when they changed since
  // it was last filled.
  void LoadOptions(HTML_ELMT* element);
  // The widget whose size stands for a control's box where its lengths
  // leave it open; null for other elements and for controls that show
  // children of their own (a button with content).
  static WDGT* SizingWidget(HTML_ELMT* element);
  // The control's widget takes its element's font, colours and line height.
  void DressWidget(HTML_ELMT* element);
  // The widget's preferred size in a pass (scan pass value): its content box.
  static PAIR PlanWidget(WDGT* widget, unsigned pass);

  // ---- text (TextRuns.cpp, LineParts.cpp)
  int LayoutRecord(HTML_TEXT* text, HTML_ELMT* element, int offset, unsigned flags);
  bool LineNarrowed(HTML_ELMT* owner, HTML_ELMT* block);
  // Lays text out inside a block's first letter or first line (part): kind
  // RECORD_FIRST_LETTER or RECORD_FIRST_LINE; the characters laid out.
  int LayoutProtoid(HTML_TEXT* text, HTML_ELMT* element, HTML_ELMT* block, HTML_ELMT* part, int offset,
                    unsigned kind);
  // The block's shown first-letter or first-line element (tag), or null.
  static HTML_ELMT* FindLinePart(const HTML_ELMT* block, unsigned tag);
  // The width of the first word of the next text record after text, in its
  // element's font (0 without one): an opening mark keeps it on its line.
  int NextWordWidth(HTML_TEXT* text, int letterSpacing);

  // ---- bands and floats (Bands.cpp, Floats.cpp)
  int CloseBand(HTML_ELMT* element, int top, unsigned flags);
  int GetFreeSegment(HTML_ELMT* element, PLOT* plot, AREA& area);
  int RaiseLevel(HTML_ELMT* element, PLOT* plot, unsigned clear);
  bool ClearBlock(HTML_ELMT* element, PLOT* plot, unsigned clear, int marginTop);
  int NextFloatBottom(HTML_ELMT* element, PLOT* plot, int y);
  int ClearedBottom(HTML_ELMT* element, PLOT* plot, unsigned clear, int y);
  int EarlierFloatsTop(const HTML_ELMT* floating, PLOT* plot, int y);
  bool OverflowMeetsFloats(HTML_ELMT* element, PLOT* plot, int y, int width, bool right);
  void FitBesideFloats(HTML_ELMT* container, ELMT_LYOT* cl, PLOT* cp, PLOT* p);
  PLOT* UbicateParcel(HTML_ELMT* element, int width, int height, AREA& area, unsigned flags);
  void Equatorialize(HTML_ELMT* element, PLOT* plot);
  void RealignComponents(HTML_ELMT* element, PLOT* plot);
  int IsBandSideFree(HTML_ELMT* element, unsigned sides);

  // ---- plots (PlotInsertion.cpp, Counters.cpp)
  // The font a plot's text was laid out in: its element's, or the
  // small-capitals one a run selects; null without an element or font.
  static FREE_FONT* RunFont(const PLOT* plot);
  PLOT* InsertPlot(HTML_ELMT* element, HTML_ELMT* container, PLOT* containerPlot, AREA& area, short* margins,
                   unsigned layoutFlags, unsigned plotFlags);
  PLOT* InsertPlot(HTML_TEXT* text, HTML_ELMT* element, HTML_ELMT* block, AREA& area, const char16_t* characters,
                   int length, int fontSelector, int ascent, int descent, int trailing, unsigned plotFlags);
  void ResolveCounters(HTML_ELMT* element);
  void NumberListItem(HTML_ELMT* item, HTML_ELMT* list);

  // ---- helpers
  // The element's layout record, made on first use; null without memory.
  ELMT_LYOT* Lay(HTML_ELMT* element);
  // Already made, or null.
  static ELMT_LYOT* Peek(const HTML_NODE* node);
  // A container's item records, made on first use; null without memory.
  static ITEM_RECORDS* ItemRecords(ELMT_LYOT* lay);
  PLOT* BuildPlot(const HTML_NODE* node) const { return LastValidPlot(node, buildSet, &chainSteps); }
  PLOT* ShownPlot(const HTML_NODE* node) const;
  HTML_TREE* Tree() const;
  // Document y of the content-box point y inside plot, walking its containers.
  static int DocumentY(const PLOT* plot, int y);
  // Marks a float placed and notes where it went.
  void MarkFloatPlaced(PLOT* plot);
  // Invalidates every plot of a set.
  void InvalidateSet(int set);
  // Stamps a record of a set valid.
  void Validate(int set, PLOT* plot) {
    plot->setPass = &setPasses[set];
    plot->validPass = setPasses[set];
  }

  // ---- flex containers (FlexLayout.cpp, FlexLines.cpp)
  void NormalizeFlex(HTML_ELMT* container);
  // Gathers the items after the minimum pass. After the preferred pass, when
  // every child is an item measured whole at a width of its own, what the
  // minimum pass would measure (the items' and the container's minimum
  // widths) is set in the walk that gathers them and the pass is skipped.
  int ScanFlexEmpirical(HTML_ELMT* container, unsigned pass);
  // The gathering of a measuring pass: begun as the container enters it,
  // one step as each child closes (or in the scan's own walk).
  void BeginFlexGather(HTML_ELMT* container, ELMT_LYOT* lay);
  void GatherFlexChild(HTML_ELMT* container, ELMT_LYOT* lay, HTML_ELMT* child, ELMT_LYOT* childLay);
  // A grid's minimum measuring pass gathers its items as they close.
  void BeginGridGather(HTML_ELMT* container, ELMT_LYOT* lay);
  void GatherGridChild(HTML_ELMT* container, ELMT_LYOT* lay, HTML_ELMT* child, ELMT_LYOT* childLay);
  static void StepFlexGather(HTML_ELMT* container, ITEM_RECORDS& held, HTML_NODE* child);
  // Whether a flex container about to measure its children may leave that
  // to its opening (see `foldsFlex`); its layout entry asks, with the pass flags.
  bool FoldsFlexMeasure(HTML_ELMT* container, ELMT_LYOT* lay, unsigned flags);
  // The container's widths once its gathering ended, as its scan sets them.
  static void SettleFlexWidths(HTML_ELMT* container, ELMT_LYOT* lay, ITEM_RECORDS& held, bool settle);
  // An item measured by the opening's walk, as a measuring pass would; false
  // when it is not one of a width of its own.
  bool MeasureFoldedItem(HTML_ELMT* container, HTML_ELMT* child);
  // The measuring walks over a container's children, run from its opening
  // when a child measured there was not of a width of its own.
  void MeasureFlexNested(HTML_ELMT* container, ELMT_LYOT* lay, unsigned flags);
  int OpenFlex(HTML_ELMT* container, int width, int height, int insetX, int insetY, int available, unsigned flags,
               AREA& area);
  // Whether an item of a width of its own in a row may end below that width
  // (by shrinking, or by a smaller basis): its minimum width is then
  // measured from its content.
  static bool ShrinksBelowWidth(const HTML_ELMT* element, const HTML_ELMT* container);
  // Whether absolute boxes the root contains take the viewport its box
  // covers (its border included): unless the root is positioned itself.
  static bool ContainsByViewport(const PLOT* containing) {
    return (containing->plotFlags & PLOT_ROOT) &&
           (!containing->element || containing->element->format->position == FRMT_POSITION_STATIC);
  }
  // How far the edge of a side (2 right, 3 bottom) of the block that
  // contains absolute boxes lies beyond a box's content: its padding, and
  // its border too when it contains them by the viewport.
  static int ContainingEdge(const PLOT* containing, int side) {
    return containing->paddings[side] + (ContainsByViewport(containing) ? containing->borders[side] : 0);
  }
  // Growing stops an item at its maximum along the main axis (column: its
  // height) when the item has an element. With keepsMinimums no item ends
  // below its minimum size: one below it is brought up to it, growing holds
  // it there, and shrinking stops there for every kind of item.
  static int AdjustFlexColumns(int available, int limit, int total, int anonymousCount, int growSum, int shrinkSum,
                               int autoCount, int percentCount, FLEX_ITEM* first, FLEX_ITEM* end, bool column = false,
                               bool keepsMinimums = false);
  // The least main size of an item's content box that its line leaves it,
  // given what its content needs at least: its own minimum when it has one,
  // nothing when it hides what overflows, else that content size, at most
  // its own size and its maximum. Replaced items and controls keep content.
  static int FlexItemFloor(const HTML_ELMT* item, int content, bool column);
  void ConcludeFlex(HTML_ELMT* container);
  // Adds the container's items to lines up to end (all of them when final),
  // concluding each line that is complete.
  void ConcludeFlexLines(HTML_ELMT* container, ELMT_LYOT* lay, PLOT* box, ITEM_RECORDS& held, int end, bool final);

  // ---- grid containers (GridLayout.cpp)
  void BuildGridTemplate(HTML_ELMT* container);
  static int FindGridOffset(unsigned name, GRID_TMPL& grid, unsigned rows, unsigned mode);
  static int CheckGridZone(GRID_TMPL& grid, int firstColumn, int firstRow, int endColumn, int endRow);
  static void AssignGridZone(HTML_ELMT* item, GRID_TMPL& grid, int firstColumn, int firstRow, int endColumn,
                             int endRow);
  static int UbicateGridZone(HTML_ELMT* item, GRID_TMPL& grid, AREA& area);
  int OpenGrid(HTML_ELMT* container, int width, int height, int insetX, int insetY, unsigned flags, AREA& area);
  int ScanGrid(HTML_ELMT* container, unsigned pass);
  void ConcludeGrid(HTML_ELMT* container);
  // Keeps what the conclusion reads of a grid item as the item closes.
  void KeepGridItem(HTML_ELMT* container, HTML_ELMT* item, ELMT_LYOT* itemLay, PLOT* box);
  // A grid item about to be laid out takes its lines from its container's
  // placement of this pass into its layout record.
  static void TakeGridLines(ELMT_LYOT* containerLay, HTML_ELMT* item);
  // Sizes the rows whose items have all closed and moves those items into
  // their areas; the close concludes what this leaves.
  void ConcludeGridRows(HTML_ELMT* container, ELMT_LYOT* lay, ITEM_RECORDS& held, int closed);
  // Moves an item's box into its area; GRID_OWES_* bits of what is left
  // when owe is set, else done here.
  unsigned MoveGridItem(HTML_ELMT* container, GRID_TMPL& grid, GRID_ITEM& item, PLOT* box, bool cut, bool owe);
  // Keeps a flex item's box and content size as it closes.
  void KeepFlexItem(HTML_ELMT* container, HTML_ELMT* item, ELMT_LYOT* itemLay, PLOT* box);
  // Moves an absolutely positioned child with a first cell into its area.
  void PlaceOutOfFlowItem(HTML_ELMT* item, GRID_TMPL& grid, PLOT* gridPlot);
  static void ApplyGridLimits(CMLT* tracks, int count);
  static int ResolveGridPortions(int free, CMLT* tracks, int count);
  static void ResolveGridSpacing(int free, CMLT* tracks, int count, unsigned alignment, unsigned rows);

  // ---- printing (Printing.cpp)
  int Print(unsigned flags);
  void PrintHeader(GRPH& graphics, int size);
  void PrintFooter(GRPH& graphics, int page, int size);

  // ---- framesets (Frameset.cpp)
  unsigned OpenFrameset(HTML_ELMT* frameset, HTML_ELMT* parent, AREA& area);
  unsigned OpenFrame(HTML_ELMT* frame, HTML_ELMT* parent, AREA& area);
  int ResizeFrame(HTML_ELMT* frame, AREA area);

  // ---- tables (TableLayout.cpp, TableRows.cpp, CollapsedBorders.cpp)
  int ScanTableNominal(HTML_ELMT* table);
  // Whether a table has row groups, rows or cells among its children (they
  // are styled on the way): without them it is measured as a block is.
  bool TableHasParts(HTML_ELMT* table);
  int ScanTableEmpirical(HTML_ELMT* table);
  void StyleCollapsingParts(HTML_ELMT* table);
  int OpenTable(HTML_ELMT* table, int available, AREA& area);
  unsigned OpenColumn(HTML_ELMT* column, AREA& area);
  unsigned OpenRowGroup(HTML_ELMT* group, AREA& area);
  unsigned OpenRow(HTML_ELMT* row, HTML_ELMT* parent, int height, AREA& area);
  unsigned OpenCell(HTML_ELMT* cell, int height, AREA& area);
  int CloseRow(HTML_ELMT* row);
  int CloseTable(HTML_ELMT* table);
  // The nearest table around a table part, or null.
  static HTML_ELMT* TableOf(const HTML_ELMT* part);

  // Scroll bar widgets (ScrollBars.cpp): made and configured, and freed.
  void ConfigureScrollBars(WDGT_HLDR* holder);
  void FreeScrollBars();

  // ---- placement (Placement.cpp)
  int TransformPlot(PLOT* plot, PLOT_RSLT& result, unsigned flags);
  // The plot's painted box through its containers' origins, scroll offsets
  // (none with PLACE_NO_SCROLL, nor out of a fixed box), relative offsets
  // and clips, and with PLACE_ANY_TRANSFORM their transforms, then moved by
  // origin: the one walk painting, hit testing and the compared pass place
  // boxes by (PlacementWalk.cpp).
  static PLOT_PLACE PlaceInContainers(const PLOT* plot, unsigned flags, PAIR origin = PAIR());
  // Whether nothing of the plot shows in the layer's visible part, whatever
  // is being repainted (scrolled away, or cut off by the boxes around it).
  bool IsOutOfView(PLOT* plot);

  // ---- painting (Painting.cpp): the innermost open overlay, chained
  // outwards through PLOT_OVRL::enclosing.
  PLOT_OVRL* overlay = nullptr;
  // Outlines wait until the walk leaves the stacking context their box
  // belongs to, so that they lie over all of its content; kept in paint
  // order, each with the placement and overlay it was resolved in.
  struct LATER_OUTLINE {
    PLOT* plot;
    PLOT* stack;
    PLOT_OVRL* overlay;
    PLOT_RSLT result;
  };
  std::vector<LATER_OUTLINE> laterOutlines;
  // Paints the waiting outlines and composites the overlays of every
  // stacking context the walk has left on its way to plot (all of them
  // when plot is null), innermost first, into graphics outside overlays.
  void LeaveStacks(PLOT* plot, GRPH* graphics);
  void Render(GRPH* graphics, unsigned flags);
  int RenderPlot(PLOT* plot, GRPH* graphics, unsigned flags);
  PLOT_OVRL* GrantOverlay(PLOT* plot, HTML_ELMT* element, GRPH* graphics, PLOT_RSLT& result);
  PLOT_OVRL* DropOverlay(PLOT_OVRL* overlay);
  GRPH* AdjustTransform(PLOT_OVRL* overlay, PLOT_RSLT& result);
  void RenderScrollbars(GRPH& graphics);
  void FreeOverlays();

  // ---- decorations (BoxDecorations.cpp)
  void RenderBackground(PLOT* plot, HTML_ELMT* element, GRPH& graphics, PLOT_RSLT& result, unsigned flags);
  // The area a walk's first paint covers with opaque colour: the whole page
  // when that paint is the root's ground over all of it; empty otherwise.
  AREA GroundCover(unsigned flags);
  void RenderPoster(PXMP& picture, HTML_ELMT* element, GRPH& graphics, AREA area, AREA clip, PLOT_RSLT& result,
                    unsigned flags);
  // The element's gradient over its tiles (place: the positioning area),
  // inside the paint area and clip.
  void RenderGradient(HTML_ELMT* element, GRPH& graphics, AREA place, AREA paint, AREA clip, PLOT_RSLT& result);
  void RenderBorders(PLOT* plot, HTML_ELMT* element, GRPH& graphics, PLOT_RSLT& result);
  void RenderShadow(PLOT* plot, HTML_ELMT* element, GRPH& graphics, PLOT_RSLT& result);
  void RenderOutline(PLOT* plot, HTML_ELMT* element, GRPH& graphics, PLOT_RSLT& result);

  // ---- content (TextPainting.cpp, ListMarkers.cpp)
  void RenderText(PLOT* plot, HTML_ELMT* element, GRPH& graphics, PLOT_RSLT& result, unsigned flags);
  void RenderBullet(PLOT* plot, HTML_ELMT* element, GRPH& graphics, PLOT_RSLT& result);
  // The width a list item's marker takes in the item's first line when it
  // stands inside the item, in the font given; 0 for an outside marker or
  // none.
  static int InsideMarkerRoom(HTML_ELMT* element, FREE_FONT* font);
  // Whether the element is a list item: by its tag's role or its display.
  static bool IsListItem(const HTML_ELMT* element);
  // A list item's marker code (an item of an OL has its ordered one) and
  // number; the size of a disclosure triangle in the font.
  static unsigned MarkerCode(HTML_ELMT* item);
  // How far left of its item's box an outside marker may reach, in ems.
  static constexpr int MarkerReachEms = 8;
  // The height of a line holding no text in the element: a forced break's or
  // a marker's alone.
  static int EmptyLineHeight(const HTML_ELMT* e);
  static int MarkerNumber(HTML_ELMT* item);
  static int MarkerTriangleSize(const FREE_FONT* font);
  int RenderRecipient(PLOT* plot, HTML_ELMT* element, GRPH& graphics, PLOT_RSLT& result, unsigned flags);
  // ---- form controls and nested documents (WidgetPainting.cpp)
  void RenderWidget(PLOT* plot, HTML_ELMT* element, GRPH& graphics, PLOT_RSLT& result, unsigned flags);
  void RenderDocument(PLOT* plot, HTML_ELMT* element, GRPH& graphics, PLOT_RSLT& result, unsigned flags);

  // ---- pointing (Pointing.cpp)
  PLOT* PixelToPlot(PAIR point, int nearest);
  bool IsSourcePoint(PLOT* plot, PAIR point);
  bool PlotToPixel(PLOT* plot, PAIR& point, unsigned options);
  int PixelToCharacter(PLOT* plot, int x, int clamp);
  bool CharacterToPixel(PLOT* plot, int index, PAIR& point);
  bool NodeToPixel(HTML_NODE* node, PAIR& point, unsigned options);
  int NodeToPageArea(HTML_NODE* node, LIST<AREA>& areas);
  bool NodeToOffset(HTML_NODE* node, PAIR& point, HTML_NODE** parent, unsigned options);
  PLOT* RegionToPlot(AREA region);
  HTML_NODE* ViewportToNode();
  void AddDecorationArea(PLOT* plot, PLOT_RSLT& result, AREA& area);

  // ---- viewport (Viewport.cpp)
  int SetViewport(int x, int y, unsigned flags);
  int SetViewport(HTML_NODE* node, unsigned flags);
  void SetFactor(int factor);
  void IncrementFont(int steps);
  int SetScrollVisibility(PLOT* plot, PAIR point);
  // The box a bar serves, or null; EmptyBar hides the bar.
  PLOT* BarPlot(const ROLL_WDGT* bar) const;
  void EmptyBar(ROLL_WDGT* bar);
  // An element leaves the tree: the scrolling state lets go of it.
  void ForgetElement(const HTML_NODE* top);
  // The subtree at top is about to be freed: everything that names one of
  // its nodes lets go (scrolling, the selection and caret, anchors of the
  // viewport, queued layouts).
  void ForgetSubtree(const HTML_NODE* top);
  // The page's root box, over which the viewport scrolls.
  bool IsViewportPlot(const PLOT* plot) const;
  // PLOT_SCROLLS_X and PLOT_SCROLLS_Y of the axes a box scrolls along.
  unsigned ScrollAxes(const PLOT* plot) const;
  // A scrolling box's padding box, extents and scroll offsets (for the
  // root box: the page area, the document and the viewport's position).
  void PlaceScrollFrame(PLOT* plot, PLOT_RSLT& result);
  void EmplaceScrollWidget(PLOT* plot, PLOT_RSLT& result, unsigned which);
  int SetVerticalScrollability(PLOT* plot);
  int StartScrolling(PLOT* plot, PAIR point);
  int HandleScroll(CRSR_EVNT& event, unsigned which);
  void UpdateScrollWidget(PLOT* plot);
  // Scrolls the box the bar (CMPS_HORIZONTAL_BAR or CMPS_VERTICAL_BAR)
  // serves to an offset: the page's viewport for the root box, else the
  // box's own content. Non-zero when it moved.
  int ScrollBarTo(unsigned barId, int offset);

  // ---- caret and selection (Selection.cpp, TextEditing.cpp)
  int ChangePosition(PAIR point, int extend);
  int ChangePosition(unsigned key, int extend);
  void StartSelection(PLOT* plot, int offset);
  void ExpandSelection(PLOT* plot, int offset);
  void ClearSelection();
  void ClearCaret() { caretPlot = nullptr, caretOffset = -1, caretX = 0; }
  // The caret's place is painted again: where it was drawn and its run.
  void RedrawCaret();
  int NormalizeSelection(TEXT_SLCT& selection);
  TEXT<char16_t>& LaySelectionText(TEXT<char16_t>& text);
  int LaySelectionOffset(int which);
  AREA& LaySelectionArea(AREA& area);
  void RemoveSelection();
  void InsertCharacter(int character);
  void RemoveCharacter();
  void ComposeRecord(HTML_TEXT* record);
  void ReplicateSelection();
  bool HasSelection() const { return selectionStartPlot && selectionEndPlot; }

  // ---- find (TextFind.cpp)
  int FindTerm(FIND_CARD& card, int afterSelection);
  static int TermInText(FIND_CARD& card, TEXT<char16_t>& text, long from, PAIR& match);

private:
  ELMT_LYOT* records;  // every layout record this composer made
  // Where records live: in the order they are first asked for (the walk's
  // order), in a growing arena whose 2 MiB blocks are huge pages; a pruned
  // clone's record waits among the spares for the next.
  struct SPARE_RECORD {
    SPARE_RECORD* next;
  };
  ARENA recordStore{16384, true};
  SPARE_RECORD* spareRecords = nullptr;
  long liveClones = 0;  // clones made and not yet freed: none, no walk over the records
  void ForgetRecords();
  // The clone of source below parent (the line part or a clone), made or
  // found, styled as if it stood there; null when none can be had.
  HTML_ELMT* GrantClone(HTML_ELMT* part, HTML_ELMT* parent, HTML_ELMT* source);
  // Frees the clones last used before full pass number before (every one
  // when before is negative), with their records.
  void PruneClones(long before);
  // Pieces of Rebuild.
  int RunQueue(unsigned flags);
  int RootSearch(HTML_ELMT* element, unsigned flags);
  int ContentPass(HTML_ELMT* element, unsigned flags);
  int LocalPass(HTML_ELMT* element, unsigned flags);
  // What a local pass must keep of a block for the boxes after it to stay.
  struct LOCAL_SHAPE {
    AREA box;
    int reachX = 0, reachY = 0;
    int marginTop = 0, marginBottom = 0;
    unsigned plotFlags = 0;
    uint64_t kindBits = 0;
  };
  LOCAL_SHAPE LocalShape(HTML_ELMT* element, const PLOT* plot);
  // A local pass changed only the block's width: true when nothing outside
  // it depends on that, so the rest of the page stays as it is.
  bool KeepsTheRest(HTML_ELMT* element, const PLOT* now, const LOCAL_SHAPE& was);
  // How far a box and its content reach right and down in its container.
  static int ReachX(const PLOT* plot, const ELMT_LYOT* lay);
  static int ReachY(const PLOT* plot, const ELMT_LYOT* lay);
  // The step that numbers top's subtree in document order from top's number
  // and below the node after it: closer than a full pass's when the subtree
  // gained nodes since it was numbered.
  static int NumberStep(const HTML_NODE* top);
  int ResumedPass(unsigned flags);
  int FullPass(unsigned flags);
  void Walk(HTML_NODE* start, unsigned boundary, unsigned flags);
  int Finish(HTML_ELMT* element, int kind, unsigned flags);
  void ExchangeSets();
  // Pieces of LayoutElement and CloseElement.
  // One band of CloseBand; continueIn: the container in which an in-line
  // box continues (its band is closed next), or null.
  int CloseBandOnce(HTML_ELMT* element, int top, unsigned flags, HTML_ELMT** continueIn);
  // Places the floats waiting in the band list from the element's content
  // height down, each as high as the room beside the floats placed allows
  // (closed: the entries of the band just closed, for lowering floats below them).
  void PlaceWaitingFloats(HTML_ELMT* element, ELMT_LYOT* lay, PLOT* plot, const void* closed, int closedCount);
  // The offset of plot's content box in its float context, and that context.
  static const PLOT* FloatContext(const PLOT* plot, PAIR& offset);
  // A float's box in the coordinates of context; false when it belongs to another.
  // The float's box in the context's coordinates; false when it lies in
  // another float context or is empty (a float without width still has a
  // bottom that clearance goes below, unless `needsWidth`).
  static bool FloatBoxIn(const PLOT* f, const PLOT* context, AREA& box, bool needsWidth = true);
  void ReportToContainer(HTML_ELMT* element, ELMT_LYOT* lay, PLOT* plot);
  // A box that starts a context of its own keeps its children's margins
  // inside it: a clipping box, a table, flex or grid container, replaced
  // content, the root.
  static bool KeepsChildMargins(const HTML_ELMT* element, unsigned plotFlags);
  // Whether the open top of the element's box still takes its first child's
  // margin: nothing is placed in it yet.
  bool TopTakesMargin(HTML_ELMT* element);
  // Moves down by the given amount the outermost box whose open top the
  // element's top joins, with everything in it: a first child's margin
  // that collapses through its container's top goes above the container
  // (the positive and negative parts of the amount apart: a block lowered by
  // clearance takes in its children's margins up to its clearance).
  void ShiftTopChain(HTML_ELMT* element, int positive, int negative);
  HTML_NODE* CloseMeasured(HTML_ELMT* element, ELMT_LYOT* lay);
  PLOT* FindPlotRecord(HTML_NODE* node, bool listWasEmpty);
  // The plot lists are linked here only, so that each set's tail is known.
  LIST<PLOT>::NODE* tails[2];
  void UnlinkPlotNode(int set, LIST<PLOT>::NODE* node);
  void LinkPlotNodeAfter(int set, LIST<PLOT>::NODE* node, LIST<PLOT>::NODE* after);
  LIST<PLOT>::NODE* AppendPlotNode(int set, const PLOT* item);
  // Leaves the plots from this one on without an owner, as spares at the
  // end of the list, where the next records are taken from.
  void RetirePlots(int set, PLOT* from);
  LIST<PLOT>::NODE* FindKeyPosition(int set, const uint8_t* key, unsigned kind);
  // An in-line box of the build set that became a line-wide box holding a
  // block paints as a box again, in its own place, not among the runs.
  void KeyAsBox(PLOT* plot);
  // The ascent and descent of a line of the element's font and line height
  // (A, D), the font's own (A0, D0) and its middle height (M).
  static void LineStrut(const HTML_ELMT* e, int& A, int& D, int& A0, int& D0, int& M);
  // An in-line box that holds nothing but has edges stands on its line like
  // a line of its own font: its paddings and borders reach beyond it.
  void SettleEmptyInline(HTML_ELMT* e, PLOT* p);
  // A full pass inserts from the head of the list on.
  void RestartPlotSearch(int set);
  // Pieces of the table code.
  void CollapseCellBorders(HTML_ELMT* table, HTML_ELMT* row, HTML_ELMT* group, bool lastInGroup, bool lastInTable);
  void ShiftCellContent(HTML_ELMT* cell, PLOT* plot, int dy);
  void SpreadTableHeight(HTML_ELMT* table, int height, int laid);
  void PlaceCaption(HTML_ELMT* table, PLOT* tablePlot, HTML_ELMT* caption);
  int RowBaseline(HTML_ELMT* row, PLOT* rowPlot);
  void SetTableBaseline(HTML_ELMT* table, PLOT* tablePlot);
  // Per set and kind of plot (box, float, item, run, stacking box): where
  // the last one went, the start of the next search.
  LIST<PLOT>::NODE* hints[2][8];
};

// Changes the paint key's first three bytes to the highest values so that
// left-over records sort last.
void SinkPaintKey(PLOT& plot);
