// The drawing board in a headless window: its size, presses on the tool
// grid, Tab through the zones, typed sizes, the zoom window, the colour
// diamonds, the pickers and undo and redo, with pixels read back.
#include "ToolWindowKit.h"
#include "editor/DrawBoard.h"
#include "editor/ResourcePicker.h"
#include "forms/ColorDialog.h"
#include "forms/Form.h"
#include "imaging/FreeType.h"
#include "imaging/ImageFile.h"
#include "sys/System.h"

using namespace toolkit;

namespace {

constexpr int BoardLeft = 300, BoardTop = 200;
enum : int { TabCode = 0x30, ReturnCode = 0x24 };

class DrawBoard : public TOOL_WINDOW_TEST {
protected:
  DRAW_DOCK* board = nullptr;

  void Open(int left = BoardLeft, int top = BoardTop) {
    board = OpenDrawBoard(nullptr, AREA(left, top, 0, 0), nullptr, 0, &client, DrawBoardCode, &desk);
    ASSERT_NE(board, nullptr);
    Pump();
  }
  void TearDown() override {
    if (board) board->Close();
    TOOL_WINDOW_TEST::TearDown();
  }
  // The mean brightness of a rectangle of the board.
  double Mean(AREA a) {
    long sum = 0;
    for (int y = a.top; y < a.bottom; ++y)
      for (int x = a.left; x < a.right; ++x) {
        unsigned p = Pixel(board, x, y);
        sum += (p >> 16) + ((p >> 8) & 255) + (p & 255);
      }
    return double(sum) / (3.0 * a.LayWidth() * a.LayHeight());
  }
  static AREA Inner(int cell) {
    int x = 105 + 28 * (cell % 6), y = 8 + 22 * (cell / 6);
    return AREA(x + 2, y + 2, x + 26, y + 20);
  }
  void Tab(unsigned flags = 0) { Key(board, TabCode, u"\t", flags); }
};

// Places of the swatch's palette indexes, in board coordinates.
struct SWATCH_SPOTS {
  PAIR foreCentre, backCentre, edge, between;
};

SWATCH_SPOTS FindSpots() {
  PXMP s;
  SWATCH_SPOTS spots{};
  if (!ReadStockImage(stock_icon_colors, s)) return spots;
  auto index = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= s.width || y >= s.height) return -1;
    const uint8_t* row = s.Row(y);
    return s.depth == 8 ? int(row[x]) : int((row[x / 2] >> ((x & 1) ? 0 : 4)) & 15);
  };
  // The board centres the 47 x 31 swatch in R2 (20, 20)-(85, 55).
  const int ox = 20 + (65 - s.width) / 2, oy = 20 + (35 - s.height) / 2;
  int best[2] = {-1, -1};
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      int i = index(x, y);
      if (i == 2 || i == 3) {
        // The pixel farthest inside its diamond: the most neighbours alike.
        int depth = 0;
        while (index(x - depth - 1, y) == i && index(x + depth + 1, y) == i && index(x, y - depth - 1) == i &&
               index(x, y + depth + 1) == i)
          ++depth;
        if (depth > best[i - 2]) {
          best[i - 2] = depth;
          (i == 2 ? spots.foreCentre : spots.backCentre) = PAIR(ox + x, oy + y);
        }
      } else if (i > 3 && index(x + 1, y) == 2) {
        spots.edge = PAIR(ox + x, oy + y);
      }
    }
  // Between the diamonds: the ground on the row of their centres.
  for (int x = spots.foreCentre.x - ox; x < spots.backCentre.x - ox; ++x)
    if (index(x, spots.foreCentre.y - oy) == 1) spots.between = PAIR(ox + x, spots.foreCentre.y);
  return spots;
}

}  // namespace

TEST_F(DrawBoard, AlwaysTwoHundredEightyBySeventyEight) {
  DRAW_DOCK b(0);
  AREA a(300, 200, 0, 0);
  ASSERT_EQ(b.Configure(nullptr, a, &desk), 1);
  EXPECT_EQ(a, AREA(300, 200, 580, 378));
  AREA none(0, 0, 0, 0);
  EXPECT_EQ(b.Configure(nullptr, none, nullptr), 0);
  EXPECT_EQ(OpenDrawBoard(nullptr, AREA(10, 10, 0, 0), nullptr, 0, nullptr, DrawBoardCode, nullptr), nullptr);

  Open();
  EXPECT_EQ(board->size, PAIR(280, 178));
  EXPECT_STREQ(Headless::Title(board->window.window), "Draw Board");
}

TEST_F(DrawBoard, GridPressesChooseToolsAndFiguresAndShadeTheirCell) {
  Open();
  struct {
    int x, y, tool, figure, cell;
  } cases[] = {
      {166, 33, 1, 3, 8},  {110, 10, 2, 0, 0},  {140, 12, 3, 0, 1}, {250, 20, 7, 0, 5},
      {110, 32, 1, 1, 6},  {272, 51, 1, 7, 11}, {230, 54, 8, 0, 16}, {262, 70, 9, 0, 17},
  };
  for (const auto& c : cases) {
    desk.SetActiveTool(4);
    desk.SetFigure(0);
    board->Render(AREA());
    double before = Mean(Inner(c.cell)), spray = Mean(Inner(2));
    Click(board, c.x, c.y);
    EXPECT_EQ(desk.activeTool, c.tool) << c.x << "," << c.y;
    if (c.figure) {
      EXPECT_EQ(desk.figure, c.figure) << c.x << "," << c.y;
    }
    // The chosen cell is shaded; the spray's cell is not any more.
    EXPECT_LT(Mean(Inner(c.cell)), before - 10) << c.cell;
    EXPECT_GT(Mean(Inner(2)), spray + 10) << c.cell;
  }
  // A figure without a cell selects none of the six.
  desk.SetActiveTool(1);
  desk.SetFigure(5);
  board->Render(AREA());
  double shaded = Mean(Inner(8));
  desk.SetFigure(3);
  board->Render(AREA());
  EXPECT_LT(Mean(Inner(8)), shaded - 10);
}

TEST_F(DrawBoard, TabVisitsOnlyTheZonesWithAWidget) {
  struct {
    int tool;
    std::vector<int> forward;
  } cases[] = {
      {5, {27, 28, 29, 30, 27}},                  // the bucket: nothing in the dress area
      {2, {27, 28, 29, 30, 35, 38, 39, 27}},      // the pencil: size fields and blur
      {3, {27, 28, 29, 30, 27}},                  // the brush: its filter
  };
  Open();
  for (const auto& c : cases) {
    desk.SetActiveTool(c.tool);
    board->SetDressMode();
    Click(board, 1, 176);  // nowhere: no zone
    for (int zone : c.forward) {
      Tab();
      EXPECT_EQ(board->currentZone, zone) << "tool " << c.tool;
      EXPECT_NE(board->activeWidget, nullptr);
    }
  }
  // Backwards from nothing: the last zone with a widget first.
  desk.SetActiveTool(5);
  board->SetDressMode();
  Click(board, 1, 176);
  for (int zone : {30, 29, 28, 27, 30}) {
    Tab(0x20000);
    EXPECT_EQ(board->currentZone, zone);
  }
}

TEST_F(DrawBoard, TypedSizesAreCommittedClamped) {
  Open();
  desk.SetActiveTool(2);
  board->SetDressMode();
  struct {
    const char16_t* typed;
    int width;
  } cases[] = {{u"  -7", 1}, {u"200", 99}, {u"+12x", 12}, {u"", 1}, {u"\t 40", 40}};
  for (const auto& c : cases) {
    Click(board, 252, 116);  // the width value
    ASSERT_EQ(board->activeWidget, &board->field);
    board->field.SetValue(VRNT().Assign(TEXT<char16_t>(c.typed)), 0);
    Key(board, ReturnCode, u"\r");
    EXPECT_EQ(desk.tools[2].width, c.width);
    std::string shown = std::to_string(c.width);
    EXPECT_EQ(std::u16string(board->field.text.data, size_t(board->field.text.count)),
              std::u16string(shown.begin(), shown.end()));
  }
  // Leaving the field; the arrows stop at the tool's range.
  Click(board, 1, 176);
  EXPECT_EQ(board->activeWidget, nullptr);
  desk.SetToolWidth(99);
  Click(board, 268, 116);
  EXPECT_EQ(desk.tools[2].width, 99);
  desk.SetToolHeight(1);
  Click(board, 235, 133);
  EXPECT_EQ(desk.tools[2].height, 1);
  Click(board, 268, 133);
  EXPECT_EQ(desk.tools[2].height, 2);
}

TEST_F(DrawBoard, RightPressOnAPreviewShowsItEnlargedUntilRelease) {
  Open();
  RAMP* ramp = desk.LayGradient(desk.gradientUid);
  TILE* tile = desk.LayPattern(desk.patternUid);
  ASSERT_TRUE(ramp && tile);
  struct {
    int x, y, width, height;
  } cases[] = {{52, 94, 216, 216},
               {52, 150, std::max(tile->width + 16, 70), std::max(tile->height + 16, 70)}};
  for (const auto& c : cases) {
    int windows[64];
    int before = Headless::Stack(windows, 64);
    Press(board, c.x, c.y, 3);
    ASSERT_TRUE(board->zoom.shown);
    PWND* zoom = board->zoom.window.window;
    ASSERT_NE(zoom, nullptr);
    AREA placed;
    ASSERT_TRUE(board->zoom.window.LayPlacement(placed));
    EXPECT_EQ(placed.LayWidth(), c.width);
    EXPECT_EQ(placed.LayHeight(), c.height);
    EXPECT_EQ(Pixel(zoom, 0, 0), 0x909000u);
    EXPECT_EQ(Pixel(zoom, 3, 3), 0xFFFFFFu);
    // Exposed again, the window is painted by the board.
    EXPECT_EQ(System.FindWindowView(zoom), board);
    EXPECT_EQ(Headless::Stack(windows, 64), before + 1);
    Release(board, c.x, c.y, 3);
    EXPECT_FALSE(board->zoom.shown);
    EXPECT_EQ(Headless::Stack(windows, 64), before);
  }
  // The gradient drawn at 200 x 200 inside an 8-pixel white margin: its
  // diagonal corners are the built-in's end colours.
  Press(board, 52, 94, 3);
  PWND* zoom = board->zoom.window.window;
  EXPECT_EQ(Pixel(zoom, 7, 7), 0xFFFFFFu);
  EXPECT_NE(Pixel(zoom, 8, 8), 0xFFFFFFu);
  EXPECT_NE(Pixel(zoom, 8, 8), Pixel(zoom, 207, 207));
  Release(board, 52, 94, 3);
}

TEST_F(DrawBoard, TheDiamondsOpenTheColourSelector) {
  SWATCH_SPOTS s = FindSpots();
  ASSERT_GT(s.foreCentre.x, 0);
  ASSERT_GT(s.backCentre.x, s.foreCentre.x);
  desk.SetForeColor(0x102030);
  desk.SetBackColor(0xA0B0C0);
  Open();
  // The diamonds show the two colours.
  EXPECT_EQ(Pixel(board, s.foreCentre.x, s.foreCentre.y), 0x102030u);
  EXPECT_EQ(Pixel(board, s.backCentre.x, s.backCentre.y), 0xA0B0C0u);
  struct {
    PAIR at;
    unsigned code;
    int colour;
  } cases[] = {{s.foreCentre, ForeColourCode, 0x102030}, {s.backCentre, BackColourCode, 0xA0B0C0},
               {s.edge, 0, 0}, {s.between, 0, 0}};
  for (const auto& c : cases) {
    Click(board, c.at.x, c.at.y);
    VIEW* fore = board->FindConsultant(ForeColourCode);
    VIEW* back = board->FindConsultant(BackColourCode);
    if (!c.code) {
      EXPECT_EQ(fore, nullptr);
      EXPECT_EQ(back, nullptr);
      continue;
    }
    VIEW* open = c.code == ForeColourCode ? fore : back;
    ASSERT_NE(open, nullptr);
    auto* selector = dynamic_cast<TINT_SLCT*>(static_cast<FORM*>(open)->content);
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->current, c.colour);
    open->Close();
    Pump();
  }
  // A colour accepted in the selector becomes the fore colour and the fill
  // plain colour.
  desk.SetFill(4);
  Click(board, s.foreCentre.x, s.foreCentre.y);
  auto* form = static_cast<FORM*>(board->FindConsultant(ForeColourCode));
  ASSERT_NE(form, nullptr);
  auto* selector = dynamic_cast<TINT_SLCT*>(form->content);
  ASSERT_NE(selector, nullptr);
  selector->wheel.SetValue(0x12, 0x34, 0x56, 0);
  selector->Conclude(CbAccepted);
  Pump();
  EXPECT_EQ(board->FindConsultant(ForeColourCode), nullptr);
  EXPECT_EQ(desk.foreColour, 0x123456);
  EXPECT_EQ(desk.fill, 1);
  EXPECT_EQ(Pixel(board, s.foreCentre.x, s.foreCentre.y), 0x123456u);
  // Cancelled, negative or of another kind: nothing.
  board->OnFormResult(BackColourCode, Int4(0x654321), 2);
  board->OnFormResult(BackColourCode, Int4(-1), 1);
  board->OnFormResult(BackColourCode, Quad(0x654321), 1);
  EXPECT_EQ(desk.backColour, 0xA0B0C0);
  // Message 277 (the settings changed elsewhere) shows them again.
  desk.SetBackColor(0x00FF00);
  System.SendMessage(board, MsgDrawSettings, 0, 0);
  Pump();
  EXPECT_EQ(Pixel(board, s.backCentre.x, s.backCentre.y), 0x00FF00u);
}

TEST_F(DrawBoard, TheFilterSwitchChangesTheDress) {
  Open();
  Click(board, 140, 12);  // the brush: shaped by its filter
  ASSERT_EQ(desk.activeTool, 3);
  EXPECT_EQ(board->dressMode, DRAW_DOCK::DressFilter);
  EXPECT_EQ(board->PixelToZone(PAIR(240, 130)), DRAW_DOCK::ZoneFilter);
  unsigned filterShown = Pixel(board, 246, 136);
  Click(board, 225, 91);
  EXPECT_EQ(desk.tools[3].filtering, 0);
  EXPECT_EQ(board->dressMode, DRAW_DOCK::DressSize);
  EXPECT_EQ(board->PixelToZone(PAIR(252, 116)), DRAW_DOCK::ZoneWidth);
  EXPECT_NE(Pixel(board, 246, 136), filterShown);
  Click(board, 225, 91);
  EXPECT_EQ(board->dressMode, DRAW_DOCK::DressFilter);
  // The bucket is neither: an empty frame, no zones.
  Click(board, 194, 12);
  EXPECT_EQ(board->dressMode, DRAW_DOCK::DressEmpty);
  EXPECT_EQ(board->PixelToZone(PAIR(225, 91)), DRAW_DOCK::ZoneNone);
}

TEST_F(DrawBoard, UndoAndRedoGoToTheClient) {
  Open();
  Press(board, 119, 63);
  ASSERT_NE(Last(), nullptr);
  EXPECT_EQ(Last()->code, DrawBoardCode);
  EXPECT_EQ(Last()->bits, unsigned(DrUndo));
  EXPECT_EQ(Last()->tag, VRNT::Quad);
  EXPECT_TRUE(Last()->quad & ModLeft);
  // The cell shows pressed until the release.
  EXPECT_EQ(board->pressedZone, DRAW_DOCK::ZoneUndo);
  Release(board, 119, 63);
  EXPECT_EQ(board->pressedZone, 0);
  AdvanceClock(2000);
  Press(board, 147, 63, 1, 0x20000);
  EXPECT_EQ(Last()->bits, unsigned(DrRedo));
  EXPECT_TRUE(Last()->quad & ModShift);
  Release(board, 147, 63);
}

TEST_F(DrawBoard, PickerResultsNeedBothBits) {
  Open();
  unsigned uid = desk.gradientUid;
  desk.SetFill(1);
  board->OnFormResult(GradientPickerCode, Quad(77), 1);
  EXPECT_EQ(desk.gradientUid, uid);
  EXPECT_EQ(desk.fill, 1);
  board->OnFormResult(GradientPickerCode, Quad(77), 0x21);
  EXPECT_EQ(desk.gradientUid, 77u);
  EXPECT_EQ(desk.fill, 4);
  board->OnFormResult(PatternPickerCode, Quad(5), 0x21);
  EXPECT_EQ(desk.patternUid, 5u);
  EXPECT_EQ(desk.fill, 8);
  desk.SetActiveTool(4);
  desk.SetFiltering(0);
  board->OnFormResult(FilterPickerCode, Quad(9), 0x21);
  EXPECT_EQ(desk.tools[4].filtering, 1);
  EXPECT_EQ(desk.filterUid, 9u);
  // No gradient with the uid: the preview is framed and empty inside.
  EXPECT_EQ(Pixel(board, 52, 94), unsigned(BoardColour));
}

TEST_F(DrawBoard, PreviewPressesOpenThePickerBesideTheBoard) {
  struct {
    int left;
    bool rightOfBoard;
  } cases[] = {{600, false}, {100, true}};
  for (const auto& c : cases) {
    Open(c.left, BoardTop);
    Click(board, 52, 94);
    auto* picker = dynamic_cast<DRAW_PICK*>(board->FindConsultant(GradientPickerCode));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->kind, MeanGradients);
    EXPECT_EQ(picker->size, PAIR(PickerWidth, PickerHeight));
    int boardLeft = board->position.x;
    if (c.rightOfBoard) {
      EXPECT_GT(picker->position.x, boardLeft + BoardWidth);
    } else {
      EXPECT_LT(picker->position.x + PickerWidth, boardLeft);
    }
    // A second press brings the open one forward: nothing new opens.
    Click(board, 52, 94);
    EXPECT_EQ(board->FindConsultant(GradientPickerCode), picker);
    // A click in the picker reports the uid to the board.
    Click(picker, 2 + 26, 2 + 26);
    EXPECT_EQ(desk.fill, 4);
    board->Close();
    Pump();
    board = nullptr;
  }
}

TEST_F(DrawBoard, ConfiguringAgainGivesTheFontsBack) {
  Open();
  FREE_FONT* label = board->labelFont;
  ASSERT_NE(label, nullptr);
  int uses = label->uses;
  for (int i = 0; i < 3; ++i) {
    System.SendMessage(board, MsgReconfigure, 0, 0);
    Pump();
  }
  ASSERT_NE(board->labelFont, nullptr);
  EXPECT_EQ(board->labelFont->uses, uses);
  EXPECT_STREQ(Headless::Title(board->window.window), "Draw Board");
}

TEST_F(DrawBoard, TheListsChangeStyleAndMix) {
  Open();
  desk.SetActiveTool(4);
  board->SetDressMode();
  Click(board, 160, 93);  // the style box
  ASSERT_EQ(board->activeWidget, &board->list);
  ASSERT_EQ(board->list.optionCount, 2);
  EXPECT_EQ(std::u16string(board->list.LayOptionLabel(1).data), u"Border");
  board->list.SetSelected(1, WfTell);
  EXPECT_EQ(desk.tools[4].style, 1);
  // While its panel is open a press there stays with the list; Tab leaves.
  if (board->popupArea.IsValid()) {
    EXPECT_EQ(board->PixelToZone(PAIR(board->popupArea.left + 2, board->popupArea.top + 2)), DRAW_DOCK::ZoneStyle);
  }
  Tab();
  EXPECT_FALSE(board->popupArea.IsValid());
  Click(board, 160, 137);  // the mix box
  ASSERT_EQ(board->list.optionCount, 16);
  EXPECT_EQ(std::u16string(board->list.LayOptionLabel(6).data), u"Add");
  board->list.SetSelected(6, WfTell);
  EXPECT_EQ(desk.touch, 6);
  Tab();
  // The slider on the density.
  Click(board, 167, 160);
  ASSERT_EQ(board->activeWidget, &board->slider);
  board->slider.SetValue(Int4(40), WfTell);
  EXPECT_EQ(desk.density, 40);
}

TEST_F(DrawBoard, EscapeClosesTheBoardUnlessAWidgetTakesIt) {
  // An open drop-down panel takes Escape; the slider and no widget leave it
  // to the board, which closes.
  struct {
    int x, y;
    bool panelFirst;
  } cases[] = {{1, 176, false}, {167, 115, false}, {160, 93, true}};
  for (const auto& c : cases) {
    Open();
    desk.SetActiveTool(4);
    board->SetDressMode();
    Click(board, c.x, c.y);
    if (c.panelFirst) {
      ASSERT_TRUE(board->list.IsPanelOpen());
      Key(board, 0x35, u"\x1b");
      EXPECT_FALSE(board->list.IsPanelOpen());
      EXPECT_TRUE(client.consultants.IsValid());
      Click(board, 1, 176);  // away from the list
    }
    Key(board, 0x35, u"\x1b");
    EXPECT_FALSE(client.consultants.IsValid()) << c.x << "," << c.y;
    board = nullptr;  // closed and freed
  }
}

TEST_F(DrawBoard, LosingTheFocusPutsTheWidgetAway) {
  Open();
  desk.SetActiveTool(2);
  board->SetDressMode();
  Click(board, 167, 115);  // the step slider
  ASSERT_EQ(board->activeWidget, &board->slider);
  EXPECT_TRUE(board->slider.IsVisible());
  FCLZ_EVNT out{};
  out.kind = EvntFocusOut;
  out.window = board->window.window;
  board->OnFocusOut(out);
  EXPECT_EQ(board->activeWidget, nullptr);
  EXPECT_EQ(board->currentZone, 0);
  EXPECT_FALSE(board->slider.IsVisible());
}
