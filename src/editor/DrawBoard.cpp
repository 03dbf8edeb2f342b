// The drawing board: opening, configuring and painting its face.
#include "editor/DrawBoard.h"

#include <new>

#include "core/Literals.h"
#include "editor/DrawDesk.h"
#include "editor/ResourcePreviews.h"
#include "forms/FontChain.h"
#include "forms/Form.h"
#include "imaging/FreeType.h"
#include "imaging/ImageFile.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "widgets/Painter.h"

// Builds the drawing board's window and paints its whole face from this fixed table of rectangles.
// Configure copies the table, loads pictures, fonts and the three hidden widgets, and works out
// the dress mode, so it has to run before the window opens. Render for an item turns a changed
// setting into rectangles, and Render for an area repaints what these touch, reading the values
// from the desk. A widget sitting on a field paints itself there, while the other fields get a
// still picture of their value. The slider is also borrowed as a stamp for the levels.
const AREA BoardRectangles[DRAW_DOCK::RectCount] = {
    {105, 8, 273, 74},   {5, 5, 65, 17},      {20, 20, 85, 55},    {5, 62, 65, 74},     {20, 77, 85, 112},
    {5, 119, 65, 131},   {20, 134, 85, 169},  {97, 86, 127, 100},  {127, 86, 205, 100}, {97, 103, 127, 127},
    {127, 103, 207, 127}, {97, 130, 127, 144}, {127, 130, 205, 144}, {97, 147, 127, 171}, {127, 147, 207, 171},
    {219, 86, 273, 169}, {219, 86, 279, 98},  {221, 103, 271, 169}, {219, 109, 231, 123}, {231, 109, 240, 123},
    {264, 109, 273, 123}, {240, 109, 264, 123}, {219, 126, 231, 140}, {231, 126, 240, 140}, {264, 126, 273, 140},
    {240, 126, 264, 140}, {219, 152, 231, 166}, {231, 147, 273, 171},
};

namespace {

// Stock pictures of the eighteen cells, then of the marks.
const STCK_INDX BoardStock[DRAW_DOCK::BoardIconCount] = {
    stock_icon_pencil,   stock_icon_brush,   stock_icon_aerosol,   stock_icon_filler,    stock_icon_picker,
    stock_icon_rubber,   stock_icon_line,    stock_icon_curve,     stock_icon_triangle,  stock_icon_rectangle,
    stock_icon_ellipse,  stock_icon_polygon, stock_icon_undo,      stock_icon_redo,      stock_icon_refresh,
    stock_icon_solidify, stock_icon_cutter,  stock_icon_dragger,   stock_icon_active,    stock_icon_inactive,
    stock_icon_disabled, stock_icon_unselected, stock_icon_selected, stock_icon_less,    stock_icon_more,
    stock_icon_drop,     stock_icon_thick,   stock_icon_large,     stock_icon_blur,
};

// Interface literals of the board.
enum : int {
  // The numbered runs lie end to end: two style names for each of 16 tools take 177 to 208, 16
  // step labels 209 to 224, and 16 mix names 226 to 241. A longer run would therefore reach into
  // the next one.
  LiteralDrawBoard = 171,
  LiteralColourFill = 172,
  LiteralGradientFill = 173,
  LiteralPatternFill = 174,
  LiteralFilter = 175,
  LiteralStyle = 176,
  LiteralFirstStyleName = 177,   // + 2 tool + style
  LiteralFirstStepLabel = 209,   // + tool
  LiteralMix = 225,
  LiteralFirstMixName = 226,     // + touch
  LiteralDensity = 242,
};

// The swatch's palette: the board colour, the fore and the back diamond.
enum : int { SwatchGround = 1, SwatchFore = 2, SwatchBack = 3, SwatchWidth = 47, SwatchHeight = 31 };

// The off-screen strip texts are set on before they are copied.
enum : int { LabelStripWidth = 80, LabelStripHeight = 24 };

// Frame styles of the painter.
enum : unsigned { FrameSunken = 1, FrameRaised = 3, FrameFine = 10, AllSides = 15 };

// The font of the board's labels and values.
constexpr const char16_t* BoardFontFamily = u"HelveticaNeue";
enum : unsigned { LabelFontStyle = 4, ValueFontStyle = 5 };
enum : int { BoardFontSize = 11 };

// Splits a 0xRRGGBB number into a palette entry with full alpha; BoardColour 0xC8C8C8 gives 200,
// 200, 200.
TINT Opaque(int colour) {
  TINT t;
  t.alpha = 255;
  t.red = uint8_t(colour >> 16);
  t.green = uint8_t(colour >> 8);
  t.blue = uint8_t(colour);
  return t;
}

// The digits of a byte value; their count.
int Decimal(int v, char16_t (&out)[4]) {
  // The count is fixed first so that the digits can be filled in from the right: 47 gives n = 2,
  // then '7' at 1 and '4' at 0. Zero still gives one digit. The buffer holds three digits and the
  // terminator, so values must stay below 1000.
  int n = v >= 100 ? 3 : (v >= 10 ? 2 : 1);
  for (int i = n - 1; i >= 0; --i, v /= 10) out[i] = char16_t('0' + v % 10);
  out[n] = 0;
  return n;
}

// A literal cut at its first '§'.
int Shown(const char16_t* text) {
  // A null text counts as length 0, so a caller can pass a literal without testing it.
  int n = 0;
  while (text && text[n] && text[n] != u'\u00A7') ++n;
  return n;
}

}  // namespace

// The rectangles stay cleared until Configure copies the table. paintedDress starts at 0, which is
// none of the dress modes, so the first paint of the whole dress area counts as a change of mode.
DRAW_DOCK::DRAW_DOCK(unsigned m)
    : VIEW(m), desk(nullptr), labelFont(nullptr), valueFont(nullptr), activeWidget(nullptr),
      currentZone(0), pressedZone(0), dressMode(0), paintedDress(0) {
  for (AREA& r : rectangles) r.Clear();
}

DRAW_DOCK::~DRAW_DOCK() {
  ReleaseFonts();
  slider.Erase();
  list.Erase();
  field.Erase();
  zoom.Hide();
}

void DRAW_DOCK::ReleaseFonts() {
  ReleaseFontChain(labelFont);
  ReleaseFontChain(valueFont);
}

// Sets up the board for the given settings and returns 0, with nothing changed, when there are
// none. The area keeps its left and top corner but gets the fixed board size, written back to the
// caller, who opens the window with it. It also runs again on a reconfigure message, so each step
// must bear repeating.
int DRAW_DOCK::Configure(const char16_t* caption, AREA& a, DRAW_DESK* settings) {
  if (!settings) return 0;
  desk = settings;
  // The title is the board's own text, which DiWhole later sets as the window caption. A null
  // caption, as the reconfigure message passes, takes the interface literal.
  title.Load(caption ? caption : Literals[LiteralDrawBoard]);
  a.right = a.left + BoardWidth;
  a.bottom = a.top + BoardHeight;
  for (int i = 0; i < RectCount; ++i) rectangles[i] = BoardRectangles[i];
  // Pictures are found by position, so BoardStock has to keep the order of the icon enumeration:
  // first the cells of the grid, then the marks.
  for (int i = 0; i < BoardIconCount; ++i) icons[i].FromStock(BoardStock[i], 0);
  // Entry 1 of the swatch's palette takes the board colour so that its ground blends into the
  // face. This needs at least two entries; entries 2 and 3 are filled at each paint, when the
  // chosen colours are known.
  if (ReadStockImage(stock_icon_colors, swatch) && swatch.palette && swatch.colours >= 2)
    swatch.palette[SwatchGround] = Opaque(BoardColour);
  // Configuring again (message 260) gives back the fonts granted before.
  ReleaseFonts();
  labelFont = Global.fontEngine.GrantFont(BoardFontFamily, 0, LabelFontStyle, BoardFontSize, nullptr);
  valueFont = Global.fontEngine.GrantFont(BoardFontFamily, 0, ValueFontStyle, BoardFontSize, nullptr);
  // The three widgets are set up together, and a field that has its id already skips the block.
  // They start hidden, since Focalize shows one of them when its zone gets the focus.
  if (!field.id) {
    field.Configure(BoardFieldId, nullptr, VRNT(), this, 0x4000 | WhHidden);
    field.SetColors(NoCoordinate, BoardFieldGround, BoardColour, 0);
    field.SetBorder(1, FrameSunken, field.borderColour);
    list.Configure(BoardListId, nullptr, VRNT(), this, LfDropDown | WhHidden);
    list.SetColors(NoCoordinate, BoardFieldGround, BoardColour, 0);
    list.SetBorder(1, FrameSunken, list.borderColour);
    list.rowsSetting = 8;
    list.rowSpacing = 0;
    list.spacingFixed = 1;
    slider.Configure(BoardSliderId, nullptr, VRNT(), this, WhHidden);
    slider.SetColors(BoardSliderInk, BoardColour, NoCoordinate, 0);
    slider.SetBorder(0, 0, slider.borderColour);
  }
  // Set on every call, outside the block above, because the font the widgets held from an earlier
  // Configure has just been given back.
  field.SetFont(valueFont, 0);
  list.SetFont(valueFont, 0);
  // Needs the desk stored above, because the mode is read from the active tool.
  SetDressMode();
  return 1;
}

// Makes a board, configures it and opens its window, in that order. On any failure the half-made
// board is deleted here and the caller gets null.
DRAW_DOCK* OpenDrawBoard(const char16_t* caption, AREA area, VIEW* parent, unsigned flags, VIEW_CLNT* client,
                         unsigned code, DRAW_DESK* desk) {
  DRAW_DOCK* board = new (std::nothrow) DRAW_DOCK(2);
  if (!board) return nullptr;
  // The order of the two calls matters: Configure fills the title and corrects the area's size,
  // and Open then uses both. If Configure returns 0, Open is not called.
  if (!board->Configure(caption, area, desk) ||
      !board->Open(board->title.data, area, parent, flags | unsigned(FvNoIcon), client, code, nullptr, nullptr)) {
    delete board;
    return nullptr;
  }
  return board;
}

// Chooses what the dress area shows from the active tool: the filter when filtering is on,
// otherwise the size controls for a sized tool, otherwise nothing. Filtering wins even if the tool
// is sized. It paints nothing, so callers repaint afterwards.
void DRAW_DOCK::SetDressMode() {
  if (!desk) return;
  // The mask keeps the index within 16 tools.
  const TOOL_CASE& t = desk->tools[desk->activeTool & 15];
  dressMode = t.filtering ? DressFilter : ((t.flags & TOOL_CASE::Sized) ? DressSize : DressEmpty);
}

// ---- painting ----------------------------------------------------------------------------------

int DRAW_DOCK::IsSelected(int cell) {
  // Tells whether a grid cell is drawn pressed in. Cells 0 to 5 stand for tools 2 to 7, and cells
  // 6 to 11 for tool 1 with one figure each, so cell 10 needs tool 1 and Figures[4], which is 6.
  int tool = desk->activeTool;
  if (cell < 6) return tool == 2 + cell;
  static const int Figures[6] = {1, 2, 3, 4, 6, 7};
  if (cell < 12) return tool == 1 && desk->figure == Figures[cell - 6];
  switch (cell) {
    // Undo and redo are actions without a lasting state, so their cells look pressed only while
    // pressedZone holds them, from the press to the release. The two cells after them follow
    // switches of the desk.
    case 12: return pressedZone == ZoneUndo;
    case 13: return pressedZone == ZoneRedo;
    case 14: return desk->refreshing;
    case 15: return desk->solidify;
    case 16: return tool == 8;
    default: return tool == 9;
  }
}

void DRAW_DOCK::RenderTool(GRPH& g, int cell) {
  // Cell 13 is column 1, row 2, so it starts at 105 + 28 = 133 and 8 + 44 = 52. The grid
  // rectangle, 168 by 66, is exactly six columns of 28 by three rows of 22.
  int x = rectangles[RectGrid].left + CellWidth * (cell % GridColumns);
  int y = rectangles[RectGrid].top + CellHeight * (cell / GridColumns);
  int selected = IsSelected(cell);
  PNTR::RenderFrame(g, AREA(x, y, x + CellWidth, y + CellHeight), 2, selected ? FrameSunken : FrameRaised, BoardInk,
                    255, AllSides, 0);
  AREA inner(x + 2, y + 2, x + CellWidth - 2, y + CellHeight - 2);
  g.Clear(inner);
  g.Depict(icons[cell], x + 2, y + 2);
  // Comes after the picture so that the shade lies over it; the frame, 2 pixels wide, stays
  // outside.
  if (selected) g.Highlight(inner, BoardShade);
}

// Sets a text on the strip at x, centred vertically in size, and copies
// size of the strip to the point.
void DRAW_DOCK::RenderLabel(GRPH& g, const char16_t* text, FREE_FONT* font, int x, PAIR to, PAIR size) {
  if (size.x <= 0 || size.y <= 0) return;
  SIMG strip;
  // Without a strip the method returns and leaves the place as it was.
  if (!strip.Configure(LabelStripWidth, LabelStripHeight, 32, 0, 0)) return;
  GRPH s;
  if (!s.Configure(strip)) return;
  s.background = BoardColour;
  // The strip is filled with the board colour first, so the copy also wipes the former text. With
  // no font or no text the place simply becomes blank.
  s.Clear(AREA(0, 0, LabelStripWidth, LabelStripHeight));
  if (font && text) {
    s.SetFont(font);
    s.textColour = BoardInk;
    int h = size.y < LabelStripHeight ? size.y : LabelStripHeight;
    // The line is centred by its ascent and descent: with a height of 12, an ascent of 9 and a
    // descent of 3 the baseline falls at (12 + 9 - 3) / 2 = 9.
    s.Script(text, Shown(text), x, (h + font->ascent - font->descent) / 2);
  }
  // No more than the strip's 80 by 24 pixels can be copied, so a longer text is cut at that edge.
  int w = size.x < LabelStripWidth ? size.x : LabelStripWidth;
  int h = size.y < LabelStripHeight ? size.y : LabelStripHeight;
  g.Import(strip, 0, 0, to.x, to.y, w, h);
}

// Paints a level by moving the one slider to the box, rendering it and putting it back. Step,
// density and blur share this slider, and it may be in use on a focused zone at that moment, so
// its range, value, area and visibility are all saved and restored.
void DRAW_DOCK::RenderStamp(AREA box, int maximum, int level) {
  int low = slider.minimum, high = slider.maximum, kept = int(slider.value);
  AREA where = slider.area;
  int visible = slider.IsVisible();
  slider.SetRange(0, maximum, level);
  slider.SetArea(box, 0);
  slider.SetVisible(1, 0);
  // Marks the slider as due for drawing before it is rendered in its borrowed place.
  slider.update |= WuRedraw;
  slider.Render(box);
  slider.SetRange(low, high, kept);
  slider.SetArea(where, 0);
  slider.SetVisible(visible, 0);
}

// Draws a closed list: a sunken frame, the text and the drop mark in the last 11 pixels. The text
// loses 13 pixels of width, 11 for the mark and one for the frame on each side, so the style box
// of 78 leaves 65.
void DRAW_DOCK::RenderBox(GRPH& g, AREA box, const char16_t* text) {
  PNTR::RenderFrame(g, AREA(box.left, box.top, box.right - 11, box.bottom), 1, FrameSunken, BoardInk, 255, AllSides, 0);
  RenderLabel(g, text, valueFont, 6, PAIR(box.left + 1, box.top + 1),
              PAIR(box.LayWidth() - 13, box.LayHeight() - 2));
  g.Depict(icons[IconDrop], box.right - 11, box.top);
}

// Paints the dress area for the current mode; the same rectangles hold either the filter or the
// size controls, so what is drawn depends entirely on dressMode.
void DRAW_DOCK::RenderDress(GRPH& g, AREA a) {
  const AREA* r = rectangles;
  // The ground is cleared and the new mode noted only when the area holds the whole dress
  // rectangle. A narrower paint leaves paintedDress alone, so the change is still pending for the
  // next full one.
  if (dressMode != paintedDress && a.Contains(r[RectDress])) {
    g.Clear(r[RectDress]);
    paintedDress = dressMode;
  }
  const TOOL_CASE& t = desk->tools[desk->activeTool & 15];
  // The text starts 17 pixels into the switch rectangle, to the right of the tick picture.
  auto label = [&](int literal) {
    AREA s = r[RectFilterSwitch];
    RenderLabel(g, Literals[literal], labelFont, 0, PAIR(s.left + 17, s.top), PAIR(s.LayWidth() - 17, s.LayHeight()));
  };
  if (dressMode == DressEmpty) {
    PNTR::RenderFrame(g, r[RectDress], 1, FrameRaised, BoardInk, 255, AllSides, 0);
  } else if (dressMode == DressSize) {
    // The switch is off in this mode; its picture tells a tool that can be filtered from one that
    // cannot.
    g.Depict(icons[(t.flags & TOOL_CASE::Filterable) ? IconUnticked : IconDisabled], r[RectFilterSwitch].left,
             r[RectFilterSwitch].top);
    label(LiteralFilter);
    static const int Marks[][2] = {{IconWidth, RectWidthSign}, {IconHeight, RectHeightSign}, {IconBlur, RectBlurSign},
                                   {IconLess, RectWidthDown},  {IconMore, RectWidthUp},     {IconLess, RectHeightDown},
                                   {IconMore, RectHeightUp}};
    for (const auto& m : Marks) g.Depict(icons[m[0]], r[m[1]].left, r[m[1]].top);
    for (int k : {RectWidth, RectHeight}) {
      // While the field is on this value it paints itself, so that the stored number does not
      // cover what the user is typing.
      if (activeWidget == &field && field.IsVisible() && currentZone == (k == RectWidth ? ZoneWidth : ZoneHeight)) {
        field.update |= WuRedraw;
        field.Render(r[k]);
        continue;
      }
      AREA box = r[k];
      PNTR::RenderFrame(g, box, 1, FrameSunken, BoardInk, 255, AllSides, 0);
      char16_t digits[4];
      int n = Decimal(k == RectWidth ? t.width : t.height, digits);
      int textWidth = valueFont ? valueFont->Measure(digits, n, 0) : 0;
      // Centres the digits inside the frame: in a box 24 wide, a text of 18 starts at (24 - 18 -
      // 2) / 2 = 2. Digits wider than the box start at 0 instead of a negative offset.
      int x = (box.LayWidth() - textWidth - 2) / 2;
      RenderLabel(g, digits, valueFont, x < 0 ? 0 : x, PAIR(box.left + 1, box.top + 1),
                  PAIR(box.LayWidth() - 2, box.LayHeight() - 2));
    }
    RenderStamp(r[RectBlur], 50, t.blur);
  } else if (dressMode == DressFilter) {
    g.Depict(icons[IconTicked], r[RectFilterSwitch].left, r[RectFilterSwitch].top);
    label(LiteralFilter);
    AREA box = r[RectFilter];
    PNTR::RenderFrame(g, box, 1, FrameSunken, BoardInk, 255, AllSides, 0);
    AREA inside(box.left + 1, box.top + 1, box.right - 1, box.bottom - 1);
    g.Clear(inside);
    // Without a filter the inside stays blank, as just cleared.
    if (MASK* m = desk->LayFilter(desk->filterUid))
      ShowFilter(*m, g, inside.left, inside.top, inside.LayWidth(), inside.LayHeight(), BoardColour);
  }
}

// Repaints every part that touches the area, in the board's own coordinates. An empty or invalid
// area means the whole face, and without a desk nothing is painted. Once Hold has succeeded the
// code must run through to Release, so do not add a return between them.
void DRAW_DOCK::Render(AREA a) {
  if (!desk) return;
  if (a.IsEmpty() || !a.IsValid()) a = AREA(0, 0, BoardWidth, BoardHeight);
  GRPH& g = port;
  if (!g.Hold()) return;
  g.Clip(a);
  g.SetForeground(BoardInk);
  g.background = BoardColour;
  g.Clear(a);
  const AREA* r = rectangles;
  if (r[RectGrid].Intersects(a))
    for (int c = 0; c < GridCells; ++c) {
      int x = r[RectGrid].left + CellWidth * (c % GridColumns), y = r[RectGrid].top + CellHeight * (c / GridColumns);
      // Cells outside the area are skipped, so a small repaint does not redraw all eighteen.
      if (AREA(x, y, x + CellWidth, y + CellHeight).Intersects(a)) RenderTool(g, c);
    }
  // The last number is the desk's code for the fill kind, the same 1, 4 and 8 that a press on
  // these rows sets.
  struct FILL_ROW {
    int rect, literal, fill;
  } fills[] = {{RectColourFill, LiteralColourFill, 1},
               {RectGradientFill, LiteralGradientFill, 4},
               {RectPatternFill, LiteralPatternFill, 8}};
  for (const FILL_ROW& f : fills) {
    AREA box = r[f.rect];
    if (!box.Intersects(a)) continue;
    g.Depict(icons[desk->fill == f.fill ? IconRadioOn : IconRadioOff], box.left, box.top);
    RenderLabel(g, Literals[f.literal], labelFont, 0, PAIR(box.left + 15, box.top),
                PAIR(box.LayWidth() - 15, box.LayHeight()));
  }
  if (r[RectSwatch].Intersects(a)) {
    AREA box = r[RectSwatch];
    PNTR::RenderFrame(g, box, 1, FrameSunken, BoardInk, 255, AllSides, 0);
    if (swatch.IsValid()) {
      // The two diamonds are recoloured through palette entries 2 and 3 instead of being drawn,
      // which needs at least four entries. SwatchZone reads the same two indices to tell which
      // diamond is hit.
      if (swatch.palette && swatch.colours > SwatchBack) {
        swatch.palette[SwatchFore] = Opaque(desk->foreColour);
        swatch.palette[SwatchBack] = Opaque(desk->backColour);
      }
      g.Depict(swatch, box.left + (box.LayWidth() - swatch.width) / 2, box.top + (box.LayHeight() - swatch.height) / 2,
               -1, 0);
    }
  }
  for (int k : {RectGradient, RectPattern}) {
    AREA box = r[k];
    if (!box.Intersects(a)) continue;
    PNTR::RenderFrame(g, box, 1, FrameSunken, BoardInk, 255, AllSides, 0);
    AREA inside(box.left + 1, box.top + 1, box.right - 1, box.bottom - 1);
    // Cleared first, so a resource that cannot be found leaves an empty frame and not the former
    // picture.
    g.Clear(inside);
    if (k == RectGradient) {
      if (RAMP* ramp = desk->LayGradient(desk->gradientUid))
        ShowGradient(*ramp, g, inside.left, inside.top, inside.LayWidth(), inside.LayHeight());
    } else if (TILE* tile = desk->LayPattern(desk->patternUid)) {
      ShowPattern(*tile, g, inside.left, inside.top, inside.LayWidth(), inside.LayHeight(), 1);
    }
  }
  int tool = desk->activeTool & 15;
  const TOOL_CASE& t = desk->tools[tool];
  struct LABEL_ROW {
    int rect, literal;
  } labels[] = {{RectStyleLabel, LiteralStyle},
                {RectStepLabel, LiteralFirstStepLabel + tool},
                {RectMixLabel, LiteralMix},
                {RectDensityLabel, LiteralDensity}};
  for (const LABEL_ROW& l : labels) {
    AREA box = r[l.rect];
    if (box.Intersects(a))
      RenderLabel(g, Literals[l.literal], labelFont, 0, PAIR(box.left, box.top), PAIR(box.LayWidth(), box.LayHeight()));
  }
  for (int k : {RectStyle, RectMix}) {
    AREA box = r[k];
    if (!box.Intersects(a)) continue;
    int zone = k == RectStyle ? ZoneStyle : ZoneMix;
    // An active, visible list paints its own field; otherwise a still box shows the current
    // choice.
    if (currentZone == zone && activeWidget == &list && list.IsVisible()) {
      list.update |= WuRedraw;
      list.Render(box);
    } else {
      // The name's number is built from tool and style: tool 3 with style 1 gives 177 + 6 + 1 =
      // 184. The masks keep both lookups inside their runs of literals.
      RenderBox(g, box, k == RectStyle ? Literals[LiteralFirstStyleName + 2 * tool + (t.style & 1)]
                                       : Literals[LiteralFirstMixName + (desk->touch & 15)]);
    }
  }
  if (r[RectStep].Intersects(a)) RenderStamp(r[RectStep], t.maxStep, t.step);
  if (r[RectDensity].Intersects(a)) RenderStamp(r[RectDensity], 100, desk->density);
  // Both rectangles are tested because the switch reaches 6 pixels further right than the dress
  // area, to 279 instead of 273.
  if (r[RectDress].Intersects(a) || r[RectFilterSwitch].Intersects(a)) RenderDress(g, a);
  g.Clip(AREA());
  g.Release();
}

// Repaints the rectangles that depend on one setting. It only reads the desk, so the setting must
// be changed before the call. Each rectangle goes through Render for an area, with its own Hold
// and Release.
void DRAW_DOCK::Render(DESK_ITEM item) {
  const AREA* r = rectangles;
  auto whole = [&](int k) { Render(r[k]); };
  switch (item) {
    case DiTool:
    case DiFigure: {
      whole(RectGrid);
      whole(RectStyle);
      // The step's label belongs to the tool as well, so label and slider are joined into one
      // area, from 97, 103 to 207, 127.
      AREA step = r[RectStepLabel];
      step.Include(r[RectStep]);
      Render(step);
      // The mode has to be worked out again before the dress area is painted, since another tool
      // may need other controls there.
      SetDressMode();
      AREA dress = r[RectDress];
      dress.Include(r[RectFilterSwitch]);
      Render(dress);
      break;
    }
    case DiFill:
      whole(RectColourFill), whole(RectGradientFill), whole(RectPatternFill);
      break;
    case DiForeColour:
    case DiBackColour:
      whole(RectSwatch);
      break;
    case DiGradient: whole(RectGradient); break;
    case DiPattern: whole(RectPattern); break;
    case DiFilter:
      // The filter's picture is on the face only in filter mode, so it is skipped otherwise. The
      // size items below test their own mode in the same way.
      if (dressMode == DressFilter) whole(RectFilter);
      whole(RectStep);
      break;
    case DiStyle: whole(RectStyle); break;
    case DiWidth:
      if (dressMode == DressSize) whole(RectWidth);
      break;
    case DiHeight:
      if (dressMode == DressSize) whole(RectHeight);
      break;
    case DiStep: whole(RectStep); break;
    case DiBlur:
      if (dressMode == DressSize) whole(RectBlur);
      break;
    case DiDress: {
      SetDressMode();
      AREA dress = r[RectDress];
      dress.Include(r[RectFilterSwitch]);
      Render(dress);
      break;
    }
    case DiMix: whole(RectMix); break;
    case DiDensity: whole(RectDensity); break;
    // These have no rectangle of their own; their cells are part of the grid.
    case DiUndo:
    case DiRedo:
    case DiSwitches: whole(RectGrid); break;
    case DiWhole:
      SetCaption(title.data);
      Render(AREA(0, 0, BoardWidth, BoardHeight));
      break;
    default: break;
  }
}
