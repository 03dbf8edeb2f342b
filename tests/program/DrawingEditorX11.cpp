// The drawing editor of the real program under X, used as a user uses it:
// Tools > Graphic Editor in the browsing window, Layers > Insert > Draw
// Layer, the Draw Board's tools and colour selector, drags on the canvas,
// undo, a text layer typed in the text dock, Save As writing the drawing as
// a PNG file, OK handing the drawing to the subject, and the subject saved,
// the program ended and started again, and the subject opened with the same
// pixels.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>

#include "PngShots.h"
#include "ProgramUnderX.h"

namespace {

using SHOT = PROGRAM_UNDER_X::SHOT;

// The display, with the file manager kept right of the other windows.
constexpr int DisplayWidth = 1800, DisplayHeight = 900, AsideX = 1300;

// The menu bar over the browsing window, and where its Subject and Tools
// titles are.
constexpr int MenuBarHeight = 22, SubjectTitleX = 30, ToolsTitleX = 625;
// Rows of the menus: 20 pixels each, a separator 8, from 2.
constexpr int NewY = 12, OpenY = 32, SaveAsY = 140, GraphicEditorY = 108;
// The New Subject dialog: its name and data folder fields, its OK.
constexpr int SubjectFieldX = 320, SubjectNameY = 38, SubjectFolderY = 224, SubjectOkX = 315, SubjectOkY = 372;
// The empty editor: 600 x 400, its 588 x 344 canvas at (6, 6) showing the
// panel 1:1, and its buttons 90 x 30 at y = 360.
constexpr int EditorWidth = 600, EditorHeight = 400, CanvasX = 6, CanvasY = 6, PanelWidth = 588,
              PanelHeight = 344;
constexpr int EditorX = 20, EditorY = 120;
constexpr int LayersX = 51, SaveAsX = 147, OkX = 453, CancelX = 549, ButtonY = 375;
// The layers board's Insert button; the rows of its pop-up (22 pixels each,
// after a 4-pixel top).
constexpr int InsertX = 56, InsertY = 125, PopupRowY = 15, PopupRow = 22, PopupHeight = 74;
enum : int { TextRow = 0, DrawRow = 1 };
// The Draw Board's tool grid: 28 x 22 cells, six to a row, from (105, 8).
constexpr int GridX = 105, GridY = 8, CellWidth = 28, CellHeight = 22;
enum : int {
  CellPencil = 0, CellBrush = 1, CellSpray = 2, CellEraser = 5, CellLine = 6, CellTriangle = 8, CellRectangle = 9,
  CellEllipse = 10, CellUndo = 12, CellSolidify = 15
};
// The board's fill radios: colour, gradient, pattern; the one on shows its
// dot a few pixels above the middle.
constexpr int FillRadioX = 11, ColourFillY = 11, GradientFillY = 68, PatternFillY = 125, RadioDotUp = 3;
// A chosen cell is sunken: its frame's top left is dark.
constexpr uint32_t SunkenEdge = 0xFF666666u;
// The board's colour swatch, whose diamonds open the colour selector.
constexpr int ForeDiamondX = 40, BackDiamondX = 65, DiamondY = 37;
// The colour selector's hexadecimal field and its OK and Cancel buttons.
constexpr int HexX = 355, HexY = 106, SelectorOkX = 263, SelectorCancelX = 365, SelectorButtonY = 237;
// The Panel menu's Properties row; the panel dialog's name and ground colour
// fields and its buttons; the middle of the panel in the browsing window.
constexpr int PanelTitleX = 108, PropertiesY = 60;
constexpr int PanelFieldX = 330, PanelNameY = 37, PanelGroundY = 161, PanelOkX = 395, PanelCancelX = 527,
              PanelButtonY = 487;
constexpr int PanelMiddleX = 450, PanelMiddleY = 284;
// The browsing window's tool bar and status bar.
constexpr int BrowsingTop = 60, BrowsingBottom = 30;
// The file chooser's Filename field.
constexpr int FileNameX = 300, FileNameY = 457;
// The text dock's text field.
constexpr int DockTextX = 140, DockTextY = 50;

constexpr uint32_t White = 0xFFFFFFFFu, Black = 0xFF000000u, Blue = 0xFF1E3CC8u;

bool Near(uint32_t a, uint32_t b, int channel = 40) {
  for (int shift : {16, 8, 0}) {
    int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d > channel || d < -channel) return false;
  }
  return true;
}

struct DrawingEditor : ::testing::Test {
  PROGRAM_UNDER_X p;
  Window bw = 0, fm = 0;

  void SetUp() override { ASSERT_TRUE(StartBrowsing(true)); }
  void TearDown() override {
    if (bw) CloseBrowsing();
    p.Stop();
  }

  bool StartBrowsing(bool first) {
    PROGRAM_UNDER_X::OPTIONS o;
    o.args = {"-b"};
    o.width = DisplayWidth;
    o.height = DisplayHeight;
    if (first ? !p.Start(o) : !p.StartProgram(o)) return false;
    fm = p.WaitForWindow("Velunor  : :  /");
    if (!fm) return false;
    bool found = p.WaitFor("the browsing window", [&] {
      for (Window w : p.Windows())
        if (p.Title(w).rfind("Velunor", 0) == 0 && w != fm && p.Frame(w).width > EditorWidth) return (bw = w) != 0;
      return false;
    });
    if (!found) return false;
    XMoveWindow(p.peer, fm, AsideX, 0);
    p.Sync();
    return p.WaitFor("the file manager aside", [&] { return p.Frame(fm).x >= AsideX; });
  }
  // The browsing window's close asks whether to exit (Yes by Return) and
  // may ask to save the subject (No).
  void CloseBrowsing() {
    SendCloseRequest(p.peer, bw);
    for (int asked = 0; asked < 2; ++asked) {
      Window question = 0;
      bool gone = p.WaitFor("a question or the window gone", [&] {
        for (Window w : p.Windows()) {
          if (p.Title(w).find("Please Confirm") != std::string::npos) return (question = w) != 0;
        }
        std::vector<Window> all = p.Windows();
        return std::find(all.begin(), all.end(), bw) == all.end();
      });
      if (!gone || !question) break;
      p.Focus(question);
      p.Key("Return");
      p.WaitFor("the question answered", [&] {
        std::vector<Window> all = p.Windows();
        return std::find(all.begin(), all.end(), question) == all.end();
      });
    }
    bw = 0;
  }

  std::set<Window> Shown() {
    std::vector<Window> all = p.Windows();
    return std::set<Window>(all.begin(), all.end());
  }
  // A window that was not there before, whose title holds part (any title
  // when part is empty) and whose inside is width x height when given.
  Window Appearing(const std::set<Window>& before, const std::string& part, int width = 0, int height = 0) {
    Window found = 0;
    std::string what = "a new window \"" + part + "\"";
    p.WaitFor(what.c_str(), [&] {
      for (Window w : p.Windows()) {
        if (before.count(w) || p.Title(w).find(part) == std::string::npos) continue;
        PROGRAM_UNDER_X::BOX b = p.Frame(w);
        if ((width && b.width != width) || (height && b.height != height)) continue;
        return (found = w) != 0;
      }
      return false;
    });
    return found;
  }

  // Chooses the row at y of a menu of the browsing window's bar.
  bool Choose(int titleX, int rowY) {
    p.Focus(bw);
    Window bar = p.WaitForWindow("Velunor menu");
    if (!bar) return false;
    // The bar follows the window with the keyboard: it is the browsing
    // window's once it names that window as its owner and its titles stand.
    auto owner = [&] {
      Window t = 0;
      XGetTransientForHint(p.peer, bar, &t);
      return t;
    };
    if (!p.WaitFor("the bar over the browsing window", [&] { return owner() == bw; })) return false;
    p.Still([&] { return p.Shot(bar).Cut(0, 0, 400, MenuBarHeight); }, true);
    p.Click(bar, titleX, MenuBarHeight / 2);
    std::vector<Window> shown;
    if (!p.WaitFor("the menu", [&] { return (shown = p.PullDowns()).size() == 1; })) return false;
    p.Click(shown[0], 40, rowY);
    return true;
  }
  // Tools > Graphic Editor: the empty editor.
  Window OpenEditor() {
    std::set<Window> before = Shown();
    if (!Choose(ToolsTitleX, GraphicEditorY)) return 0;
    Window editor = Appearing(before, "", EditorWidth, EditorHeight);
    if (!editor) return 0;
    // Where the window manager put it, its boards could open under the file
    // manager: it goes to the left, the boards beside it.
    XMoveWindow(p.peer, editor, EditorX, EditorY);
    p.Sync();
    if (!p.WaitFor("the editor in its place", [&] { return p.Frame(editor).x == EditorX; })) return 0;
    p.Focus(editor);
    return editor;
  }
  // Layers > Insert > the row's kind of layer; the board it opens.
  Window InsertLayer(Window editor, int row, const std::string& board) {
    std::set<Window> before = Shown();
    Window layers = 0;
    for (Window w : before)
      if (p.Title(w) == "Layers") layers = w;
    if (!layers) {
      p.Click(editor, LayersX, ButtonY);
      layers = Appearing(before, "Layers");
      if (!layers) return 0;
    }
    p.Focus(layers);
    if (!Drawn(layers)) return 0;
    p.Click(layers, InsertX, InsertY);
    // The pop-up of the three kinds (a help tip is a pop-up window too).
    Window popup = 0;
    if (!p.WaitFor("the layer kinds", [&] {
          for (Window w : p.PullDowns())
            if (p.Frame(w).height == PopupHeight) return (popup = w) != 0;
          return false;
        }))
      return 0;
    // Its rows take the click once they are drawn.
    if (!Drawn(popup)) return 0;
    p.Click(popup, 30, PopupRowY + PopupRow * row);
    // The new row's name is left in its field: the next click elsewhere keeps it.
    return Appearing(before, board);
  }
  void Tool(Window board, int cell) {
    p.Click(board, GridX + CellWidth * (cell % 6) + CellWidth / 2, GridY + CellHeight * (cell / 6) + CellHeight / 2);
  }
  // Waits until the board shows the cells sunken and the fill's radio on.
  bool BoardShows(Window board, std::initializer_list<int> cells, int fillY) {
    return p.WaitFor("the board's tool and fill", [&] {
      SHOT s = p.Shot(board);
      if (s.width < GridX + CellWidth * 6) return false;
      for (int cell : cells)
        if (!Near(s.At(GridX + CellWidth * (cell % 6) + 1, GridY + CellHeight * (cell / 6) + 1), SunkenEdge, 30))
          return false;
      for (int y : {ColourFillY, GradientFillY, PatternFillY})
        if (Near(s.At(FillRadioX, y - RadioDotUp), White, 8) == (y == fillY)) return false;
      return true;
    });
  }
  // The colour selector of the board's fore or back diamond,
  // with hex typed into its field, closed with OK or Cancel.
  bool ChooseColour(Window board, bool fore, const std::string& hex, bool ok) {
    const int x = fore ? ForeDiamondX : BackDiamondX;
    const uint32_t was = p.Shot(board).At(x, DiamondY), chosen = 0xFF000000u | uint32_t(std::stoul(hex, nullptr, 16));
    std::set<Window> before = Shown();
    p.Click(board, x, DiamondY);
    Window selector = Appearing(before, "Color Selection");
    if (!selector || !Drawn(selector)) return false;
    p.Focus(selector);
    p.Click(selector, HexX, HexY);
    p.Key("ctrl+a");
    p.Type(hex);
    p.Key("Tab");
    p.Click(selector, ok ? SelectorOkX : SelectorCancelX, SelectorButtonY);
    if (!p.WaitFor("the selector closed", [&] { return !Shown().count(selector); })) return false;
    // The diamond shows the colour the board now draws with.
    const uint32_t now = ok ? chosen : was;
    return p.WaitFor("the diamond's colour", [&] { return Near(p.Shot(board).At(x, DiamondY), now, 8); });
  }
  // Waits until the window shows more than one colour.
  bool Drawn(Window w) {
    return p.WaitFor("the window drawn", [&] {
      SHOT s = p.Shot(w);
      return std::any_of(s.argb.begin(), s.argb.end(), [&](uint32_t px) { return px != s.argb[0]; });
    });
  }
  // The file manager as a file chooser: the folder typed into its Location
  // field, the name into its Filename field, Return.
  bool ChooseFile(const std::set<Window>& before, const std::string& title, const std::string& folder,
                  const std::string& name) {
    Window chooser = Appearing(before, title);
    if (!chooser) return false;
    p.Focus(chooser);
    p.Click(chooser, PROGRAM_UNDER_X::LocationX, PROGRAM_UNDER_X::LocationY);
    p.Key("ctrl+a");
    p.Type(folder);
    p.Key("Return");
    p.Click(chooser, FileNameX, FileNameY);
    p.Key("ctrl+a");
    p.Type(name);
    p.Key("Return");
    return p.WaitFor("the chooser closed", [&] { return !Shown().count(chooser); });
  }
  // Canvas points are panel points.
  void Drag(Window editor, int x0, int y0, int x1, int y1) {
    p.Focus(editor);
    p.Drag(editor, CanvasX + x0, CanvasY + y0, CanvasX + x1, CanvasY + y1);
  }
  SHOT Canvas(Window editor) {
    return p.Shot(editor).Cut(CanvasX, CanvasY, CanvasX + PanelWidth, CanvasY + PanelHeight);
  }
  // Waits until every point shows what its fact says.
  template<class FACT> bool CanvasShows(Window editor, const char* what, FACT fact) {
    SHOT last;
    bool ok = p.WaitFor(what, [&] {
      last = Canvas(editor);
      return last.width == PanelWidth && fact(last);
    });
    if (!ok) PROGRAM_UNDER_X::SavePng(last, p.tmp.file("canvas.png"));
    return ok;
  }
  // The browsing window's panel area, between the tool bar and the status bar.
  static SHOT PanelArea(const SHOT& window) {
    return window.Cut(0, BrowsingTop, window.width, window.height - BrowsingBottom);
  }
  // Pixels that differ from white outside the boxes.
  static long Stray(const SHOT& s, std::initializer_list<PROGRAM_UNDER_X::BOX> boxes) {
    long n = 0;
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        bool inside = false;
        for (const auto& b : boxes)
          inside |= x >= b.x && y >= b.y && x < b.x + b.width && y < b.y + b.height;
        if (!inside && !Near(s.At(x, y), White, 8)) ++n;
      }
    return n;
  }
};

// A pencil stroke, a rectangle and a filled ellipse drawn with the mouse
// show under the pointer at once, in black and in the chosen blue, and
// nowhere else; undo takes the ellipse back; a text layer shows its text.
TEST_F(DrawingEditor, StrokesAndFiguresShowWhereTheyAreDrawn) {
  Window editor = OpenEditor();
  ASSERT_NE(editor, 0u);
  ASSERT_TRUE(CanvasShows(editor, "white paper", [](const SHOT& s) { return Stray(s, {}) == 0; }));
  Window board = InsertLayer(editor, DrawRow, "Draw Board");
  ASSERT_NE(board, 0u);

  Tool(board, CellPencil);
  Drag(editor, 40, 60, 240, 60);
  ASSERT_TRUE(CanvasShows(editor, "the pencil stroke", [](const SHOT& s) {
    for (int x : {50, 140, 230})
      if (!Near(s.At(x, 60), Black)) return false;
    return Near(s.At(140, 90), White, 4);
  }));

  Tool(board, CellRectangle);
  Drag(editor, 300, 40, 420, 140);
  ASSERT_TRUE(CanvasShows(editor, "the rectangle", [](const SHOT& s) {
    for (auto pt : {std::pair<int, int>{360, 40}, {360, 140}, {300, 90}, {420, 90}})
      if (!Near(s.At(pt.first, pt.second), Black)) return false;
    return Near(s.At(360, 90), White, 4);
  }));

  // The filled figure takes the back colour.
  ASSERT_TRUE(ChooseColour(board, false, "1E3CC8", true));
  Tool(board, CellSolidify);
  Tool(board, CellEllipse);
  Drag(editor, 100, 180, 260, 300);
  ASSERT_TRUE(CanvasShows(editor, "the filled ellipse", [](const SHOT& s) {
    return Near(s.At(180, 240), Blue) && Near(s.At(120, 240), Blue) && Near(s.At(102, 182), White, 4);
  }));
  SHOT drawn = Canvas(editor);
  EXPECT_EQ(Stray(drawn, {{30, 50, 220, 20}, {290, 30, 140, 120}, {90, 170, 180, 140}}), 0)
      << "marks away from the strokes";

  // A colour chosen and cancelled changes nothing: the next rectangle is
  // still outlined in black, filled with the same blue.
  ASSERT_TRUE(ChooseColour(board, true, "C81E1E", false));
  Tool(board, CellRectangle);
  Drag(editor, 460, 200, 560, 300);
  ASSERT_TRUE(CanvasShows(editor, "the second rectangle", [](const SHOT& s) {
    return Near(s.At(510, 200), Black) && Near(s.At(510, 250), Blue);
  }));

  // Undo takes the last figure back, and only it.
  Tool(board, CellUndo);
  ASSERT_TRUE(CanvasShows(editor, "the last figure undone", [](const SHOT& s) {
    return Near(s.At(510, 250), White, 4) && Near(s.At(510, 200), White, 4) && Near(s.At(180, 240), Blue);
  }));

  // A text layer shows what is typed into the text dock.
  SHOT before = Canvas(editor);
  Window dock = InsertLayer(editor, TextRow, "Text");
  ASSERT_NE(dock, 0u);
  p.Focus(dock);
  p.Click(dock, DockTextX, DockTextY);
  p.Type("HELLO");
  p.Key("Tab");  // the text is taken when the field is left
  EXPECT_TRUE(p.WaitFor("the text on the canvas", [&] {
    SHOT now = Canvas(editor);
    if (now.width != PanelWidth) return false;
    long dark = 0;
    for (size_t i = 0; i < now.argb.size(); ++i)
      dark += Near(before.argb[i], White, 4) && Near(now.argb[i], Black, 100);
    return dark > 40;
  }));
}

// Every tool of the board marks the drawing where it is dragged, with a
// colour, the library's gradient or its pattern, and the eraser takes a mark
// back to the paper.
TEST_F(DrawingEditor, EveryToolMarksTheDrawingWhereItIsDragged) {
  Window editor = OpenEditor();
  ASSERT_NE(editor, 0u);
  Window board = InsertLayer(editor, DrawRow, "Draw Board");
  ASSERT_NE(board, 0u);
  const struct {
    const char* what;
    int cell;
    int fill;  // the fill radio's y on the board
    PROGRAM_UNDER_X::BOX box;
  } strokes[] = {
      {"brush", CellBrush, ColourFillY, {20, 20, 140, 60}},
      {"spray", CellSpray, ColourFillY, {180, 20, 140, 60}},
      {"line", CellLine, ColourFillY, {340, 20, 140, 60}},
      {"triangle", CellTriangle, ColourFillY, {20, 110, 140, 80}},
      {"gradient rectangle", CellRectangle, GradientFillY, {180, 110, 140, 80}},
      {"pattern triangle", CellTriangle, PatternFillY, {340, 110, 140, 80}},
      {"gradient pencil", CellPencil, GradientFillY, {20, 230, 140, 60}},
  };
  Tool(board, CellSolidify);
  ASSERT_TRUE(BoardShows(board, {CellSolidify}, ColourFillY));
  for (const auto& k : strokes) {
    p.Click(board, FillRadioX, k.fill);
    Tool(board, k.cell);
    ASSERT_TRUE(BoardShows(board, {CellSolidify, k.cell}, k.fill)) << k.what;
    const PROGRAM_UNDER_X::BOX& b = k.box;
    Drag(editor, b.x + 10, b.y + 10, b.x + b.width - 10, b.y + b.height - 10);
    EXPECT_TRUE(CanvasShows(editor, k.what, [&](const SHOT& s) {
      long marked = 0;
      for (int y = b.y; y < b.y + b.height; ++y)
        for (int x = b.x; x < b.x + b.width; ++x) marked += !Near(s.At(x, y), White, 8);
      return marked > 60;
    })) << k.what;
  }
  SHOT all = p.Still([&] { return Canvas(editor); }, true);
  long stray = 0;
  for (int y = 0; y < all.height; ++y)
    for (int x = 0; x < all.width; ++x) {
      bool inside = false;
      for (const auto& k : strokes)
        inside |= x >= k.box.x && y >= k.box.y && x < k.box.x + k.box.width && y < k.box.y + k.box.height;
      stray += !inside && !Near(all.At(x, y), White, 8);
    }
  EXPECT_EQ(stray, 0) << "marks outside the dragged boxes";
  // The gradient and the pattern are not the plain fore colour.
  auto coloured = [&](const PROGRAM_UNDER_X::BOX& b) {
    long n = 0;
    for (int y = b.y; y < b.y + b.height; ++y)
      for (int x = b.x; x < b.x + b.width; ++x) {
        uint32_t c = all.At(x, y);
        int r = int(c >> 16 & 255), g = int(c >> 8 & 255), bl = int(c & 255);
        n += std::max({r, g, bl}) - std::min({r, g, bl}) > 40;
      }
    return n;
  };
  EXPECT_GT(coloured(strokes[4].box), 500) << "the gradient rectangle";
  EXPECT_GT(coloured(strokes[5].box), 500) << "the pattern triangle";

  // The eraser, dragged over the brush's stroke, gives the paper back.
  p.Click(board, FillRadioX, ColourFillY);
  Tool(board, CellEraser);
  ASSERT_TRUE(BoardShows(board, {CellEraser}, ColourFillY));
  const PROGRAM_UNDER_X::BOX& brush = strokes[0].box;
  for (int y = brush.y; y < brush.y + brush.height; y += 4) Drag(editor, brush.x, y, brush.x + brush.width, y);
  EXPECT_TRUE(CanvasShows(editor, "the brush stroke erased", [&](const SHOT& s) {
    long marked = 0;
    for (int y = brush.y + 10; y < brush.y + brush.height - 10; ++y)
      for (int x = brush.x + 15; x < brush.x + brush.width - 15; ++x) marked += !Near(s.At(x, y), White, 8);
    return marked == 0;
  }));
}

// The drawing kept with OK is a panel of the subject; its properties dialog
// applies a new ground colour on OK and leaves the panel as it was on Cancel.
TEST_F(DrawingEditor, ThePanelDialogAppliesOnOkOnly) {
  Window editor = OpenEditor();
  ASSERT_NE(editor, 0u);
  p.Click(editor, OkX, ButtonY);
  ASSERT_TRUE(p.WaitFor("the editor closed", [&] { return !Shown().count(editor); }));
  auto ground = [&](uint32_t colour) {
    return p.WaitFor("the panel's ground", [&] { return Near(p.Shot(bw).At(PanelMiddleX, PanelMiddleY), colour, 4); });
  };
  ASSERT_TRUE(ground(White));
  const struct {
    const char* colour;
    int buttonX;
    uint32_t shown;
  } steps[] = {{"#c8e6c8", PanelOkX, 0xFFC8E6C8u}, {"#ffd0d0", PanelCancelX, 0xFFC8E6C8u}};
  for (const auto& step : steps) {
    std::set<Window> before = Shown();
    ASSERT_TRUE(Choose(PanelTitleX, PropertiesY));
    Window dialog = Appearing(before, "Panel Properties");
    ASSERT_NE(dialog, 0u);
    p.Focus(dialog);
    p.Click(dialog, PanelFieldX, PanelNameY);
    p.Key("ctrl+a");
    p.Type("Sketch");
    p.Click(dialog, PanelFieldX, PanelGroundY);
    p.Key("ctrl+a");
    p.Type(step.colour);
    p.Key("Tab");
    p.Click(dialog, step.buttonX, PanelButtonY);
    ASSERT_TRUE(p.WaitFor("the dialog closed", [&] { return !Shown().count(dialog); })) << step.colour;
    EXPECT_TRUE(ground(step.shown)) << step.colour;
    SHOT settled = p.Settled(bw);
    EXPECT_TRUE(Near(settled.At(PanelMiddleX, PanelMiddleY), step.shown, 4)) << step.colour;
  }
}

// Save As writes the drawing as a PNG file with the canvas's pixels; OK gives
// the drawing to the subject, which is saved, and after the program starts
// again and opens the subject, the browsing window shows the same drawing.
TEST_F(DrawingEditor, ADrawingIsWrittenOutAndKeptWithTheSubject) {
  std::string folder = p.tmp.file("out");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  // Subject > New: a subject named, with its data folder.
  std::set<Window> before = Shown();
  ASSERT_TRUE(Choose(SubjectTitleX, NewY));
  Window dialog = Appearing(before, "New Subject");
  ASSERT_NE(dialog, 0u);
  p.Focus(dialog);
  p.Click(dialog, SubjectFieldX, SubjectNameY);
  p.Type("Drawing");
  p.Click(dialog, SubjectFieldX, SubjectFolderY);
  p.Type(folder);
  p.Click(dialog, SubjectOkX, SubjectOkY);
  ASSERT_TRUE(p.WaitFor("the subject named", [&] { return p.Title(bw).find("Drawing") != std::string::npos; }));

  Window editor = OpenEditor();
  ASSERT_NE(editor, 0u);
  Window board = InsertLayer(editor, DrawRow, "Draw Board");
  ASSERT_NE(board, 0u);
  ASSERT_TRUE(ChooseColour(board, false, "1E3CC8", true));
  Tool(board, CellSolidify);
  Tool(board, CellEllipse);
  Drag(editor, 20, 20, 200, 150);
  ASSERT_TRUE(CanvasShows(editor, "the filled ellipse", [](const SHOT& s) { return Near(s.At(110, 85), Blue); }));
  // A text layer too: read back, it needs the program's fonts again.
  SHOT untyped = p.Still([&] { return Canvas(editor); }, true);
  Window dock = InsertLayer(editor, TextRow, "Text");
  ASSERT_NE(dock, 0u);
  p.Focus(dock);
  p.Click(dock, DockTextX, DockTextY);
  p.Type("KEPT");
  p.Key("Tab");
  SHOT canvas;
  ASSERT_TRUE(p.WaitFor("the text shown", [&] {
    canvas = Canvas(editor);
    if (canvas.width != PanelWidth) return false;
    long dark = 0;
    for (size_t i = 0; i < canvas.argb.size(); ++i)
      dark += Near(untyped.argb[i], White, 4) && Near(canvas.argb[i], Black, 100);
    return dark > 40;
  }));
  canvas = p.Still([&] { return Canvas(editor); }, true);

  // Save As: the file chooser, the folder typed in its location, the name.
  before = Shown();
  p.Focus(editor);
  p.Click(editor, SaveAsX, ButtonY);
  ASSERT_TRUE(ChooseFile(before, "Save File", folder, "drawing.png"));
  std::string written = folder + "/drawing.png";
  SHOT file;
  ASSERT_TRUE(p.WaitFor("the written picture", [&] { return (file = ReadPng(written)).width == PanelWidth; }));
  EXPECT_LT(PROGRAM_UNDER_X::Difference(file, canvas, 8), 0.001);

  // OK: the drawing becomes a panel of the subject, shown in the window.
  p.Focus(editor);
  p.Click(editor, OkX, ButtonY);
  ASSERT_TRUE(p.WaitFor("the editor closed", [&] { return !Shown().count(editor); }));
  SHOT kept;
  ASSERT_TRUE(p.WaitFor("the drawing in the browsing window", [&] {
    kept = p.Shot(bw);
    long blue = 0;
    for (uint32_t px : kept.argb) blue += Near(px, Blue, 8);
    return blue > 10000;
  }));
  kept = PanelArea(p.Settled(bw));

  // Subject > Save As: the subject file typed in the chooser.
  before = Shown();
  ASSERT_TRUE(Choose(SubjectTitleX, SaveAsY));
  ASSERT_TRUE(ChooseFile(before, "Store Subject", folder, "drawing.prj"));
  std::string subjectFile = folder + "/drawing.prj";
  struct stat st{};
  ASSERT_TRUE(p.WaitFor("the subject file", [&] { return stat(subjectFile.c_str(), &st) == 0 && st.st_size > 0; }));

  // The program ends and starts again; Subject > Open brings the drawing back.
  CloseBrowsing();
  p.Stop();
  ASSERT_TRUE(StartBrowsing(false));
  before = Shown();
  ASSERT_TRUE(Choose(SubjectTitleX, OpenY));
  ASSERT_TRUE(ChooseFile(before, "Open Subject", folder, "drawing.prj"));
  SHOT again;
  long differing = 0;
  EXPECT_TRUE(p.WaitFor("the same drawing", [&] {
    again = PanelArea(p.Shot(bw));
    if (again.width != kept.width || again.height != kept.height) return false;
    differing = 0;
    for (size_t i = 0; i < again.argb.size(); ++i) differing += !Near(again.argb[i], kept.argb[i], 8);
    return differing <= 10;
  })) << differing << " pixels differ";
}

}  // namespace
