// The resource picker in a headless window: grid geometry, the current
// item and what the client hears, scrolling to it, the zoom window, the try
// panel, and new and edited gradients through the gradient editor.
#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "ToolWindowKit.h"
#include "core/Serial.h"
#include "editor/GradientEditor.h"
#include "editor/ResourcePicker.h"
#include "forms/Form.h"
#include "sys/System.h"

using namespace toolkit;

namespace {

// A pattern of one colour.
TILE PlainTile(int side, int colour, const std::string& name) {
  PXMP p;
  p.Configure(side, side, 32, 0, 0);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      uint8_t* q = p.Row(y) + 4 * x;
      q[0] = 255, q[1] = uint8_t(colour >> 16), q[2] = uint8_t(colour >> 8), q[3] = uint8_t(colour);
    }
  TILE t;
  t.Replicate(p, T16(name).data);
  return t;
}

std::set<std::string> Files(const std::string& folder) {
  std::set<std::string> out;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.' || (e->d_name[1] && (e->d_name[1] != '.' || e->d_name[2]))) out.insert(e->d_name);
    closedir(d);
  }
  return out;
}

class ResourcePicker : public TOOL_WINDOW_TEST {
protected:
  DRAW_PICK* picker = nullptr;

  void TearDown() override {
    if (picker) picker->Close();
    TOOL_WINDOW_TEST::TearDown();
  }
  // Saved patterns (10 x 10, colours 0x100000 apart) after the built-in one.
  void AddPatterns(int n) {
    desk.SetPatternFolder(T16(folder.path()));
    for (int i = 0; i < n; ++i) {
      TILE t = PlainTile(10, 0x100000 * (i + 1), "p" + std::to_string(i));
      ASSERT_NE(desk.AppendPattern(t), nullptr);
    }
    desk.folderChanged = 0;
  }
  void Open(DRAW_MEAN kind, AREA area = AREA(400, 300, 400, 300), unsigned uid = 0) {
    unsigned key = kind == MeanGradients ? 1460 : (kind == MeanPatterns ? 1461 : 1462);
    picker = OpenDrawPick(nullptr, area, nullptr, 0, &client, key, &desk, kind, uid);
    ASSERT_NE(picker, nullptr);
    Pump();
  }
  PAIR CellCentre(int n) {
    PAIR p;
    picker->RangeToPixel(n, p);
    return PAIR(p.x + picker->cellSize / 2, p.y + picker->cellSize / 2);
  }
};

}  // namespace

TEST_F(ResourcePicker, AnEmptyAreaOpensAtItsDefaultSize) {
  Open(MeanGradients, AREA(200, 150, 200, 150));
  EXPECT_EQ(picker->size, PAIR(PickerWidth, PickerHeight));
  EXPECT_EQ(picker->area, AREA(200, 150, 370, 400));
  EXPECT_STREQ(Headless::Title(picker->window.window), "Gradients");
  // Without settings, or for another kind, nothing opens.
  EXPECT_EQ(OpenDrawPick(nullptr, AREA(), nullptr, 0, nullptr, 1460, nullptr, MeanGradients, 0), nullptr);
  EXPECT_EQ(OpenDrawPick(nullptr, AREA(), nullptr, 0, nullptr, 1460, &desk, DRAW_MEAN(5), 0), nullptr);
}

TEST_F(ResourcePicker, SevenPatternsInAnEightyPixelGrid) {
  AddPatterns(6);
  ASSERT_EQ(desk.LayPatternCount(), 7);
  Open(MeanPatterns, AREA(400, 300, 490, 550));
  EXPECT_EQ(picker->gridWidth, 80);
  EXPECT_EQ(picker->cellSize, 36);
  EXPECT_EQ(picker->columns, 2);
  EXPECT_EQ(picker->leftMargin, 4);
  EXPECT_EQ(picker->rows, 4);
  EXPECT_FALSE(picker->scrollBar.IsVisible());
  // The built-in pattern is current: framed; the empty cell after the last
  // item has its grey frame one pixel inside; the rest is ground.
  EXPECT_EQ(picker->current, 0);
  EXPECT_EQ(Pixel(picker, 4, 18), unsigned(PickerCurrentFrame));
  EXPECT_EQ(Pixel(picker, 41, 108 + 18), unsigned(PickerEmptyFrame));
  EXPECT_EQ(Pixel(picker, 40 + 18, 108 + 18), unsigned(PickerGround));
  // The third saved pattern (item 3) shows its colour.
  EXPECT_EQ(Pixel(picker, 40 + 18, 36 + 18), 0x300000u);
  // A click makes it current and tells its uid at once.
  Click(picker, 40 + 18, 36 + 18);
  EXPECT_EQ(picker->current, 3);
  ASSERT_NE(Last(), nullptr);
  EXPECT_EQ(Last()->code, 1461u);
  EXPECT_EQ(Last()->bits, 33u);
  EXPECT_EQ(Last()->quad, desk.LayPatternUid(desk.LayPatternAt(3)));
  EXPECT_EQ(Pixel(picker, 40, 36 + 18), unsigned(PickerCurrentFrame));
  EXPECT_EQ(Pixel(picker, 4, 18), unsigned(PickerGround));
  // A press past the empty cell names nothing.
  size_t heard = client.notes.size();
  EXPECT_EQ(picker->PixelToRange(PAIR(2, 18)), -1);
  Click(picker, 2, 18);
  EXPECT_EQ(client.notes.size(), heard);
}

TEST_F(ResourcePicker, OpensScrolledToACurrentItemNearTheEnd) {
  AddPatterns(39);
  unsigned last = desk.LayPatternUid(desk.LayPatternAt(39));
  Open(MeanPatterns, AREA(400, 300, 400, 300), last);
  EXPECT_EQ(picker->current, 39);
  EXPECT_EQ(picker->columns, 4);
  EXPECT_TRUE(picker->scrollBar.IsVisible());
  // Six whole rows show; the current item's row (9) is the last of them.
  EXPECT_EQ(picker->scrollOffset, 4 * 36);
  EXPECT_EQ(picker->PixelToRange(PAIR(20, 6 * 36 - 10)) / 4, 9);
  EXPECT_EQ(picker->PixelToRange(PAIR(20, 1)) / 4, 4);
  // The bar scrolls the grid back to the top, the built-in first.
  picker->scrollBar.SetValue(Int4(0), WfTell);
  Pump();
  EXPECT_EQ(picker->scrollOffset, 0);
  EXPECT_EQ(picker->PixelToRange(PAIR(20, 1)), 0);
  EXPECT_EQ(Pixel(picker, 8 + 18, 36 + 18), 0x400000u);  // item 4, the fourth saved pattern
}

TEST_F(ResourcePicker, ARightPressShowsTheItemUntilRelease) {
  AddPatterns(1);
  Open(MeanPatterns);
  PAIR at = CellCentre(1);
  Press(picker, at.x, at.y, 3);
  ASSERT_TRUE(picker->zoom.shown);
  PWND* zoom = picker->zoom.window.window;
  AREA placed;
  ASSERT_TRUE(picker->zoom.window.LayPlacement(placed));
  EXPECT_EQ(placed.LayWidth(), 70);
  EXPECT_EQ(placed.LayHeight(), 70);
  EXPECT_EQ(Pixel(zoom, 0, 0), 0x909000u);
  EXPECT_EQ(Pixel(zoom, 29, 29), 0xFFFFFFu);
  EXPECT_EQ(Pixel(zoom, 30, 30), 0x100000u);
  EXPECT_EQ(Pixel(zoom, 39, 39), 0x100000u);
  EXPECT_EQ(Pixel(zoom, 40, 40), 0xFFFFFFu);
  Release(picker, at.x, at.y, 3);
  EXPECT_FALSE(picker->zoom.shown);
  EXPECT_EQ(picker->zoom.window.window, nullptr);
}

TEST_F(ResourcePicker, TheTryPanelGrowsTheWindowAndShowsThePattern) {
  AddPatterns(1);
  Open(MeanPatterns, AREA(400, 300, 400, 300), desk.LayPatternUid(desk.LayPatternAt(1)));
  EXPECT_EQ(Pixel(picker, 100, picker->gridHeight + 7), unsigned(TryBarColour));
  Click(picker, 100, picker->gridHeight + 7);
  EXPECT_EQ(picker->size.y, PickerHeight + TryPanelGrowth);
  EXPECT_EQ(picker->panelHeight, TryPanelGrowth);
  EXPECT_EQ(picker->gridHeight, PickerHeight - TryBarHeight);
  int top = picker->tryPanel.top;
  EXPECT_EQ(Pixel(picker, 50, top + 30), unsigned(PickerGround));
  // Over the panel the pointer takes the try cursor, outside it its own.
  Headless::PushMove(picker->window.window, 50, top + 30);
  Pump();
  EXPECT_EQ(picker->currentCursor, &picker->panelCursor);
  Headless::PushMove(picker->window.window, 50, 20);
  Pump();
  EXPECT_EQ(picker->currentCursor, picker->defaultCursor);
  EXPECT_FALSE(picker->panelCursorSet);
  // A press in the panel fills it with the current pattern.
  Click(picker, 50, top + 30);
  EXPECT_EQ(Pixel(picker, 5, top + 5), 0x100000u);
  EXPECT_EQ(Pixel(picker, 165, top + 70), 0x100000u);
  // The zap square clears it.
  Click(picker, picker->zapSquare.left + 2, picker->zapSquare.top + 2);
  EXPECT_EQ(Pixel(picker, 5, top + 5), unsigned(PickerGround));
  // Closing shrinks the window by the panel's height.
  Click(picker, 100, picker->gridHeight + 7);
  EXPECT_EQ(picker->size.y, PickerHeight);
  EXPECT_EQ(picker->panelHeight, 0);
}

TEST_F(ResourcePicker, PaintingInTheTryPanelUsesTheFilter) {
  desk.SetForeColor(0x0000FF);
  Open(MeanFilters);
  ASSERT_EQ(picker->current, 0);
  Click(picker, 100, picker->gridHeight + 7);
  int top = picker->tryPanel.top;
  auto blue = [&](int cx, int cy) {
    int n = 0;
    for (int y = cy - 12; y <= cy + 12; ++y)
      for (int x = cx - 12; x <= cx + 12; ++x) {
        unsigned p = Pixel(picker, x, y);
        n += (p & 255) > ((p >> 16) & 255) + 60;
      }
    return n;
  };
  EXPECT_EQ(blue(60, top + 36), 0);
  AdvanceClock(2000);
  Headless::PushButton(picker->window.window, 1, 1, 30, top + 36);
  Headless::PushMove(picker->window.window, 60, top + 36);
  Headless::PushMove(picker->window.window, 90, top + 36);
  Headless::PushButton(picker->window.window, 1, 0, 90, top + 36);
  Pump();
  EXPECT_GT(blue(30, top + 36), 20);
  EXPECT_GT(blue(60, top + 36), 20);
  EXPECT_GT(blue(90, top + 36), 20);
  EXPECT_EQ(blue(140, top + 36), 0);
  EXPECT_FALSE(picker->painting);
}

TEST_F(ResourcePicker, NewAndEditedGradientsThroughTheEditor) {
  Open(MeanGradients);
  ASSERT_EQ(picker->count, 1);
  // The empty cell opens the editor for a new gradient.
  PAIR empty = CellCentre(1);
  Click(picker, empty.x, empty.y);
  auto* editor = dynamic_cast<RAMP_MAKE*>(picker->FindConsultant(GradientEditorCode));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->gradient.card.shape, 1);
  editor->nameField.SetValue(VRNT().Assign(TEXT<char16_t>(u"sky")), 0);
  editor->Conclude(1);
  Pump();
  EXPECT_EQ(picker->FindConsultant(GradientEditorCode), nullptr);
  ASSERT_EQ(desk.LayGradientCount(), 2);
  EXPECT_EQ(picker->count, 2);
  EXPECT_EQ(picker->current, 1);
  ASSERT_NE(Last(), nullptr);
  EXPECT_EQ(Last()->code, 1460u);
  EXPECT_EQ(Last()->bits, 33u);
  EXPECT_EQ(Last()->quad, 2u);
  EXPECT_EQ(Files(folder.path()), std::set<std::string>{"sky.rmp"});

  // A double click on the built-in edits it in place: same uid, same count,
  // no file written.
  PAIR first = CellCentre(0);
  AdvanceClock(2000);
  Press(picker, first.x, first.y);
  Release(picker, first.x, first.y);
  Press(picker, first.x, first.y);
  Release(picker, first.x, first.y);
  editor = dynamic_cast<RAMP_MAKE*>(picker->FindConsultant(GradientEditorCode));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->gradient.card.shape, 3);
  EXPECT_EQ(editor->nameField.text.count, 0);
  editor->typeList.SetSelected(2, WfTell);
  editor->Conclude(1);
  Pump();
  EXPECT_EQ(desk.LayGradientCount(), 2);
  EXPECT_EQ(desk.LayGradientUid(desk.LayGradientAt(0)), 1u);
  EXPECT_EQ(desk.LayGradientAt(0)->card.shape, 2);
  EXPECT_EQ(picker->current, 0);
  EXPECT_EQ(Last()->quad, 1u);
  EXPECT_EQ(Files(folder.path()), std::set<std::string>{"sky.rmp"});

  // A typed name never leaves the folder, and a cancelled edit adds nothing.
  Click(picker, CellCentre(2).x, CellCentre(2).y);
  editor = dynamic_cast<RAMP_MAKE*>(picker->FindConsultant(GradientEditorCode));
  ASSERT_NE(editor, nullptr);
  editor->nameField.SetValue(VRNT().Assign(TEXT<char16_t>(u"../sky")), 0);
  editor->Conclude(1);
  Pump();
  EXPECT_EQ(desk.LayGradientCount(), 3);
  std::set<std::string> files = Files(folder.path());
  EXPECT_EQ(files.size(), 2u);
  for (const std::string& f : files) EXPECT_EQ(f.find('/'), std::string::npos);
  Click(picker, CellCentre(3).x, CellCentre(3).y);
  editor = dynamic_cast<RAMP_MAKE*>(picker->FindConsultant(GradientEditorCode));
  ASSERT_NE(editor, nullptr);
  editor->Conclude(2);
  Pump();
  EXPECT_EQ(desk.LayGradientCount(), 3);
}

// A 'DESK' record naming the program's own folders is read before the
// settings are configured with those same folders: the picker still shows
// what an earlier run saved.
TEST_F(ResourcePicker, SavedResourcesShowAfterTheSettingsAreRead) {
  std::string base = folder.path() + "/";
  for (const char* f : {"grf", "grf/rmp", "grf/tls", "grf/msk"}) ASSERT_EQ(mkdir((base + f).c_str(), 0700), 0);
  std::string record = folder.file("desk.rec");
  {
    DRAW_DESK earlier;
    earlier.Configure(T16(base));
    for (int i = 0; i < 2; ++i) {
      TILE t = PlainTile(4, 0x200000 * (i + 1), "kept");
      ASSERT_NE(earlier.AppendPattern(t), nullptr);
    }
    ARCH out;
    ASSERT_TRUE(out.Open(T16(record), 2));
    ASSERT_TRUE(earlier.Serialize(out));
  }
  DRAW_DESK later;
  ARCH in;
  ASSERT_TRUE(in.Open(T16(record), 1));
  ASSERT_TRUE(later.Serialize(in));
  later.Configure(T16(base));
  ASSERT_EQ(later.LayPatternCount(), 1);
  picker = OpenDrawPick(nullptr, AREA(400, 300, 400, 300), nullptr, 0, &client, 1461, &later, MeanPatterns, 0);
  ASSERT_NE(picker, nullptr);
  Pump();
  EXPECT_EQ(picker->count, 3);
  EXPECT_EQ(later.folderChanged & PatternFolderBit, 0u);
  // Both saved patterns show, in the folder's order.
  std::set<unsigned> shown = {Pixel(picker, CellCentre(1).x, CellCentre(1).y),
                              Pixel(picker, CellCentre(2).x, CellCentre(2).y)};
  EXPECT_EQ(shown, (std::set<unsigned>{0x200000u, 0x400000u}));
  picker->Close();
  Pump();
  picker = nullptr;
}

// The file chooser (form 35) as the file manager gives it: a content that
// ends with the chosen path.
struct CHOOSER : WDGT_MNGR {
  static CHOOSER* last;
  CHOOSER() { last = this; }
  ~CHOOSER() override {
    if (last == this) last = nullptr;
  }
  void Choose(const char16_t* path) {
    value.Assign(TEXT<char16_t>(path));
    Conclude(CbAccepted);
  }
};
CHOOSER* CHOOSER::last = nullptr;

TEST_F(ResourcePicker, AChosenFileOpensTheRegisteredImportView) {
  static std::u16string opened;
  static DRAW_MEAN kindSeen;
  static unsigned keySeen;
  RegisterDrawImport([](const char16_t*, AREA, VIEW*, unsigned, VIEW_CLNT*, unsigned key, DRAW_DESK*, DRAW_MEAN kind,
                        const char16_t* path) -> VIEW* {
    opened = path;
    kindSeen = kind;
    keySeen = key;
    return nullptr;
  });
  ASSERT_TRUE(RegisterFormContent(FormFileManager, []() -> WDGT_MNGR* { return new CHOOSER; }));
  Open(MeanFilters);
  // A double click on an existing filter opens nothing.
  PAIR first = CellCentre(0);
  AdvanceClock(2000);
  Press(picker, first.x, first.y);
  Press(picker, first.x, first.y);
  Release(picker, first.x, first.y);
  EXPECT_EQ(picker->FindConsultant(FileChooserCode), nullptr);
  EXPECT_EQ(picker->FindConsultant(GradientEditorCode), nullptr);
  // The empty cell opens the file manager as a chooser; a cancelled choice
  // opens nothing, a chosen file the import view of the picker's kind.
  PAIR empty = CellCentre(1);
  Click(picker, empty.x, empty.y);
  ASSERT_NE(picker->FindConsultant(FileChooserCode), nullptr);
  ASSERT_NE(CHOOSER::last, nullptr);
  CHOOSER::last->Conclude(CbCancelled);
  Pump();
  EXPECT_TRUE(opened.empty());
  Click(picker, empty.x, empty.y);
  ASSERT_NE(CHOOSER::last, nullptr);
  CHOOSER::last->Choose(u"/tmp/sand.png");
  Pump();
  EXPECT_EQ(picker->FindConsultant(FileChooserCode), nullptr);
  EXPECT_EQ(opened, u"/tmp/sand.png");
  EXPECT_EQ(kindSeen, MeanFilters);
  EXPECT_EQ(keySeen, unsigned(ImportViewCode));
  RegisterDrawImport(nullptr);
}

TEST_F(ResourcePicker, ConfiguringAgainReadsAChangedLibrary) {
  Open(MeanPatterns);
  ASSERT_EQ(picker->count, 1);
  // Another run saved a pattern into the folder the settings name.
  {
    DRAW_DESK other;
    other.SetPatternFolder(T16(folder.path()));
    TILE t = PlainTile(4, 0x00FF00, "green");
    ASSERT_NE(other.AppendPattern(t), nullptr);
  }
  desk.SetPatternFolder(T16(folder.path()));
  System.SendMessage(picker, MsgReconfigure, 0, 0);
  Pump();
  EXPECT_EQ(picker->count, 2);
  EXPECT_EQ(picker->current, 0);
  EXPECT_STREQ(Headless::Title(picker->window.window), "Patterns");
}
