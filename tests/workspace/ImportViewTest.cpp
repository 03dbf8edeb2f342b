// The import view on the headless platform: the window it opens for an image
// file, the image centred in its private panel and shown by the canvas, the
// refusals, the focus order, and importing a pattern or a filter from the
// layer as the user framed it.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "../editor/ToolWindowKit.h"
#include "core/Literals.h"
#include "editor/DrawBoard.h"
#include "imaging/ImageFile.h"
#include "imaging/Resources.h"
#include "widgets/Combo.h"
#include "workspace/EditorDrawSite.h"
#include "workspace/ImportView.h"
#include "workspace/Layer.h"
#include "workspace/Panel.h"

using namespace toolkit;

namespace {

// A parent window that keeps the messages posted to it.
struct PARENT : VIEW {
  std::vector<unsigned> messages;
  int OnMessage(MSSG_EVNT& m) override {
    if (VIEW::OnMessage(m)) return 1;
    messages.push_back(m.code);
    return 1;
  }
};

class ImportView : public TOOL_WINDOW_TEST {
protected:
  PARENT parent;
  TempDir pictures;
  DRAW_LOAD* view = nullptr;

  void SetUp() override {
    TOOL_WINDOW_TEST::SetUp();
    RegisterWorkspaceServices();
    desk.SetPatternFolder(T16(folder.path()));
    desk.SetFilterFolder(T16(folder.path()));
    desk.folderChanged = 0;
    parent.window.window = System.CreateWindow(u"parent", AREA(0, 0, 50, 50), nullptr, 0x4000000, nullptr, nullptr);
    ASSERT_NE(parent.window.window, nullptr);
    System.MakeWindowMapping(parent.window.window, &parent);
  }
  void TearDown() override {
    if (view && client.FindConsultant(ImportViewCode)) view->Close();
    Pump();
    System.DropWindowMapping(nullptr, &parent);
    System.DeleteWindow(parent.window.window);
    LayerReleases.Wait();
    TOOL_WINDOW_TEST::TearDown();
  }
  // A PNG of a size: a red left half, a blue right half.
  std::string Picture(const std::string& name, int w, int h) {
    PXMP p;
    EXPECT_TRUE(p.Configure(w, h, 24, 0, 0));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* q = p.Row(y) + 3 * x;
        bool left = x < w / 2;
        q[0] = left ? 0xFF : 0, q[1] = 0, q[2] = left ? 0 : 0xFF;
      }
    std::string path = pictures.path() + "/" + name;
    EXPECT_TRUE(WritePngFile(p, T16(path).data, 0, 0));
    return path;
  }
  DRAW_LOAD* Open(const std::string& path, DRAW_MEAN kind) {
    view = OpenDrawImport(nullptr, AREA(40, 60, 41, 61), &parent, 0, &client, ImportViewCode, &desk, kind,
                          T16(path).data);
    Pump();
    return view;
  }
  bool IsOpen() { return client.FindConsultant(ImportViewCode) != nullptr; }
  static AREA LayerArea(DRAW_LOAD* v) {
    AREA a;
    v->layer->LayArea(a, AreaActual);
    return a;
  }
  int Windows() {
    int numbers[64];
    return Headless::Stack(numbers, 64);
  }
};

TEST_F(ImportView, NamesTheResourceAfterTheFile) {
  struct CASE {
    const char16_t* path;
    const char16_t* name;
  } cases[] = {
      {u"/x/sand.png", u"sand"}, {u"/x/.hidden", u".hidden"}, {u"/x/a.b.c", u"a.b"},
      {u"/x/y.z/plain", u"plain"}, {u"/x/dir/", u""}, {u"/x/s.png?v=2.1", u"s"}, {u"bare.gif", u"bare"},
  };
  for (const CASE& c : cases) {
    TEXT<char16_t> out;
    DRAW_LOAD::BaseName(c.path, out);
    EXPECT_EQ(std::u16string(out.data ? out.data : u""), std::u16string(c.name)) << int(c.name[0]);
  }
  ASSERT_NE(Open(Picture("sand.png", 100, 60), MeanPatterns), nullptr);
  EXPECT_STREQ(Headless::Title(view->window.window), "sand");
  EXPECT_EQ(view->size.x, ImportWidth);
  EXPECT_EQ(view->size.y, ImportHeight);
  EXPECT_EQ(std::u16string(view->nameField.text.data), u"sand");
}

TEST_F(ImportView, CentresASmallImageAndShowsItInTheCanvas) {
  ASSERT_NE(Open(Picture("small.png", 100, 60), MeanPatterns), nullptr);
  AREA a = LayerArea(view);
  EXPECT_EQ(a.left, 147);
  EXPECT_EQ(a.top, 140);
  EXPECT_EQ(a.LayWidth(), 100);
  EXPECT_EQ(a.LayHeight(), 60);
  // The panel fills the canvas area (15, 10): the image's halves show there,
  // white around them. (Copied on this thread: the canvas's worker may not
  // have come to it yet.)
  view->canvas.Render(view->canvas.area);
  EXPECT_EQ(Pixel(view, 15 + 147 + 10, 10 + 140 + 30), 0xFF0000u);
  EXPECT_EQ(Pixel(view, 15 + 147 + 90, 10 + 140 + 30), 0x0000FFu);
  EXPECT_EQ(Pixel(view, 15 + 100, 10 + 100), 0xFFFFFFu);
  // The canvas resizes the active layer from the start.
  EXPECT_EQ(view->canvas.operation, unsigned(EditOpResizeLayer));
  EXPECT_EQ(view->canvas.activeLayer, view->layer);
  // The step slider is a filter's only.
  EXPECT_EQ(view->stepSlider.id, 0u);
}

TEST_F(ImportView, PlacesALargeImageAtTheCorner) {
  ASSERT_NE(Open(Picture("large.png", 600, 500), MeanFilters), nullptr);
  AREA a = LayerArea(view);
  EXPECT_EQ(a.left, 0);
  EXPECT_EQ(a.top, 0);
  EXPECT_EQ(view->stepSlider.id, unsigned(ImportStepId));
}

TEST_F(ImportView, RefusesWhatItCannotImport) {
  std::string good = Picture("good.png", 20, 20);
  std::string bad = pictures.path() + "/bad.png";
  FILE* f = fopen(bad.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("not a picture", f);
  fclose(f);
  int before = Windows();
  struct CASE {
    DRAW_DESK* desk;
    DRAW_MEAN kind;
    std::string path;
    bool notice;
  } cases[] = {
      {nullptr, MeanPatterns, good, false},
      {&desk, MeanGradients, good, false},
      {&desk, MeanPatterns, "", false},
      {&desk, MeanFilters, bad, true},
  };
  for (const CASE& c : cases) {
    DRAW_LOAD* v = OpenDrawImport(nullptr, AREA(10, 10, 20, 20), &parent, 0, &client, ImportViewCode, c.desk, c.kind,
                                  T16(c.path).data);
    Pump();
    EXPECT_EQ(v, nullptr) << c.path;
    EXPECT_FALSE(IsOpen());
    // Only an unreadable file is told, in a notice near the parent.
    EXPECT_EQ(Windows(), before + (c.notice ? 1 : 0)) << c.path;
    before = Windows();
  }
}

TEST_F(ImportView, TabGoesToTheNameThenToOk) {
  ASSERT_NE(Open(Picture("tab.png", 40, 40), MeanFilters), nullptr);
  // A press on the slider focuses it; Tab then takes the name field, OK, and stays.
  Press(view, 200, 375);
  Release(view, 200, 375);
  EXPECT_EQ(view->focused, static_cast<EVNT_LSTN*>(&view->stepSlider));
  const EVNT_LSTN* expected[] = {&view->nameField, &view->ok, &view->ok};
  for (const EVNT_LSTN* e : expected) {
    Key(view, 48, u"\t");
    EXPECT_EQ(view->focused, e);
  }
  EXPECT_TRUE(view->ok.IsFocused());
  EXPECT_FALSE(view->nameField.IsFocused());
  // Escape closes without importing.
  int count = desk.LayFilterCount();
  Key(view, 53, u"\x1b");
  EXPECT_FALSE(IsOpen());
  EXPECT_EQ(desk.LayFilterCount(), count);
  EXPECT_TRUE(parent.messages.empty());
}

TEST_F(ImportView, OkMakesTheFramedPartTheCurrentPattern) {
  ASSERT_NE(Open(Picture("sand.png", 100, 60), MeanPatterns), nullptr);
  int count = desk.LayPatternCount();
  // Drag the bottom-right handle 50 pixels left: the layer keeps its left
  // half. The canvas shows the panel at (15, 10); the layer ends at 262, 210.
  int right = 15 + 147 + 100, bottom = 10 + 140 + 60;
  Headless::PushMove(view->window.window, right - 1, bottom - 1);
  Pump();
  EXPECT_EQ(view->canvas.tracking, int(TrackBottomRight));
  Headless::PushButton(view->window.window, 1, 1, right - 1, bottom - 1);
  Pump();
  Headless::PushMove(view->window.window, right - 51, bottom - 1, ModLeft);
  Pump();
  Headless::PushButton(view->window.window, 1, 0, right - 51, bottom - 1);
  Pump();
  AREA framed = LayerArea(view);
  ASSERT_EQ(framed.LayWidth(), 50);
  ASSERT_EQ(framed.LayHeight(), 60);
  Click(view, 380, 375);
  EXPECT_FALSE(IsOpen());
  ASSERT_EQ(desk.LayPatternCount(), count + 1);
  TILE* made = desk.LayPatternAt(count);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(desk.patternUid, desk.LayPatternUid(made));
  EXPECT_EQ(std::u16string(made->name.data), u"sand");
  EXPECT_EQ(made->width, 50);
  EXPECT_EQ(made->height, 60);
  // Every pixel of the kept part is red (alpha, red, green, blue; or the reverse).
  const uint8_t* px = reinterpret_cast<const uint8_t*>(made->pixels.data);
  for (int i = 0; i < 50 * 60; i += 97) {
    const uint8_t* q = px + 4 * i;
    unsigned rgb = made->reversed ? unsigned(q[2] << 16 | q[1] << 8 | q[0]) : unsigned(q[1] << 16 | q[2] << 8 | q[3]);
    EXPECT_EQ(rgb, 0xFF0000u) << i;
  }
  // The parent hears that the settings changed; the file lies in the folder.
  ASSERT_EQ(parent.messages.size(), 1u);
  EXPECT_EQ(parent.messages[0], unsigned(MsgDrawSettings));
  struct stat st;
  EXPECT_EQ(stat((folder.path() + "/sand.tls").c_str(), &st), 0);
}

TEST_F(ImportView, ReturnInAnEmptiedNameImportsAFilterUnderTheFileName) {
  ASSERT_NE(Open(Picture("disc.png", 30, 20), MeanFilters), nullptr);
  view->nameField.SetValue(OwnedText(TEXT<char16_t>(u"")), 0);
  view->stepSlider.SetValue(Int4(7), 0);
  Click(view, 50, 375);
  EXPECT_EQ(view->focused, static_cast<EVNT_LSTN*>(&view->nameField));
  int count = desk.LayFilterCount();
  Key(view, 36, u"\r");
  EXPECT_FALSE(IsOpen());
  ASSERT_EQ(desk.LayFilterCount(), count + 1);
  MASK* made = desk.LayFilterAt(count);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(std::u16string(made->name.data), u"disc");
  EXPECT_EQ(made->step, 7);
  EXPECT_EQ(made->width, 30);
  EXPECT_EQ(desk.filterUid, desk.LayFilterUid(made));
  EXPECT_EQ(parent.messages.size(), 1u);
}

TEST_F(ImportView, AFailedImportLeavesTheViewOpen) {
  ASSERT_NE(Open(Picture("keep.png", 30, 20), MeanPatterns), nullptr);
  // The library's folder cannot be written.
  desk.patternFolder.Load(T16(folder.path() + "/missing/"));
  int count = desk.LayPatternCount();
  unsigned uid = desk.patternUid;
  Click(view, 380, 375);
  EXPECT_TRUE(IsOpen());
  EXPECT_EQ(desk.LayPatternCount(), count);
  EXPECT_EQ(desk.patternUid, uid);
  EXPECT_TRUE(parent.messages.empty());
}

TEST_F(ImportView, ConfiguringAgainStartsOverOnANewPanel) {
  ASSERT_NE(Open(Picture("again.png", 100, 60), MeanPatterns), nullptr);
  view->nameField.SetValue(OwnedText(TEXT<char16_t>(u"typed")), 0);
  XPNL* old = view->panel;
  System.SendMessage(view, MsgReconfigure, 0, 0);
  Pump();
  EXPECT_TRUE(IsOpen());
  EXPECT_NE(view->panel, old);
  EXPECT_EQ(std::u16string(view->nameField.text.data), u"again");
  EXPECT_STREQ(Headless::Title(view->window.window), "again");
  // The canvas shows the new panel with its layer being resized.
  EXPECT_EQ(view->canvas.panel, view->panel);
  EXPECT_EQ(view->canvas.activeLayer, view->layer);
  EXPECT_EQ(view->canvas.operation, unsigned(EditOpResizeLayer));
  view->canvas.Render(view->canvas.area);
  EXPECT_EQ(Pixel(view, 15 + 147 + 10, 10 + 140 + 30), 0xFF0000u);
}

TEST_F(ImportView, TheResourcePickerOpensIt) {
  RegisterImportView();
  std::string path = Picture("grass.png", 24, 24);
  DRAW_PICK* picker = OpenDrawPick(nullptr, AREA(100, 100, 101, 101), &pump, 0, &client, 1461, &desk, MeanPatterns, 0);
  ASSERT_NE(picker, nullptr);
  Pump();
  VRNT chosen;
  chosen.Assign(T16(path));
  picker->OnFormResult(FileChooserCode, chosen, 1);
  Pump();
  auto* opened = static_cast<DRAW_LOAD*>(picker->FindConsultant(ImportViewCode));
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->kind, MeanPatterns);
  EXPECT_EQ(opened->parent, picker);
  // The import shows in the picker at once, as its current item.
  int count = picker->count;
  Click(opened, 380, 375);
  EXPECT_EQ(picker->FindConsultant(ImportViewCode), nullptr);
  EXPECT_EQ(picker->count, count + 1);
  EXPECT_EQ(picker->current, count);
  picker->Close();
  Pump();
  RegisterDrawImport(nullptr);
}

}  // namespace
