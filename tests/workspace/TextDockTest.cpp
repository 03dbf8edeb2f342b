// The text dock on the headless platform: its window, the fields it loads
// from the selected text layer, each change written into the layer and told
// to the client, the sliders that apply at the end of a drag, the layer
// selection by message 272, and the pattern field with its picker.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../editor/ToolWindowKit.h"
#include "editor/DrawDesk.h"
#include "editor/ResourcePicker.h"
#include "widgets/Combo.h"
#include "workspace/Panel.h"
#include "workspace/BoardWindows.h"
#include "workspace/TextDock.h"
#include "workspace/TextLayer.h"

using namespace toolkit;

namespace {

class TextDock : public TOOL_WINDOW_TEST {
protected:
  XPNL panel;
  TLYR* first = nullptr;   // position 0
  ZLYR* picture = nullptr; // position 1, an image layer
  TLYR* second = nullptr;  // position 2
  TEXT_DOCK* dock = nullptr;

  void SetUp() override {
    TOOL_WINDOW_TEST::SetUp();
    // The pattern field reads the program's drawing settings.
    DrawDesk.Configure(T16(RuntimeFolder()));
    RegisterWorkspaceServices();
    panel.metrics.sourceWidth = 300, panel.metrics.sourceHeight = 200;
    ASSERT_EQ(1, panel.Configure());
    first = static_cast<TLYR*>(panel.AddLayer(LayerText));
    picture = panel.AddLayer(LayerImage);
    second = static_cast<TLYR*>(panel.AddLayer(LayerText));
    ASSERT_TRUE(first && picture && second);
    first->SetText(u"first");
    second->SetText(u"second");
    FONT_CASE f;
    first->LayStyling(f);
    f.size = 20, f.style = 0x14;
    first->SetStyling(f);
    second->LayStyling(f);
    f.size = 30, f.style = 0;
    second->SetStyling(f);
  }
  void TearDown() override {
    if (dock && client.FindConsultant(TextDockCode)) dock->Close();
    Pump();
    TOOL_WINDOW_TEST::TearDown();
    panel.ClearLayers();
    LayerReleases.Wait();
  }
  TEXT_DOCK* Open(AREA area = AREA(30, 40, 31, 41)) {
    dock = OpenTextBoard(nullptr, area, &pump, 0, &client, TextDockCode, &panel);
    Pump();
    return dock;
  }
  void Select(int position) {
    System.SendMessage(dock, MsgSelectLayer, position, 0);
    Pump();
  }
  size_t Told() const { return client.notes.size(); }
  FONT_CASE Styling(TLYR* l) {
    FONT_CASE f;
    l->LayStyling(f);
    return f;
  }
  // A click in the middle of a member.
  void ClickOn(WDGT& w) {
    Click(dock, (w.area.left + w.area.right) / 2, (w.area.top + w.area.bottom) / 2);
  }
  // The dock tells its holder what the size field's list tells it when an
  // option is chosen.
  void ChooseSize(int index) {
    dock->sizeField.list.SetCurrent(index, 0);
    dock->sizeField.OnWidgetNotify(&dock->sizeField.list, DESK_WDGT::ListId, VRNT(), nullptr, WnValue);
  }
};

TEST_F(TextDock, OpensItsOwnSizeAtTheCorner) {
  ASSERT_NE(Open(AREA(30, 40, 900, 20)), nullptr);
  EXPECT_EQ(dock->size.x, TextDockWidth);
  EXPECT_EQ(dock->size.y, TextDockHeight);
  EXPECT_STREQ(Headless::Title(dock->window.window), "Text Layer");
  EXPECT_EQ(Pixel(dock, 270, 310), unsigned(TextDockGround));
  // Without a panel there is no dock and no window.
  EXPECT_EQ(OpenTextBoard(nullptr, AREA(0, 0, 10, 10), &pump, 0, &client, TextDockCode, nullptr), nullptr);
}

TEST_F(TextDock, OffersFourteenSizesAndStoresTheChosenOne) {
  ASSERT_NE(Open(), nullptr);
  Select(0);
  ASSERT_EQ(dock->sizeField.list.optionCount, DockSizeCount);
  EXPECT_EQ(std::u16string(dock->sizeField.list.LayOptionLabel(0).data), u"  8 ");
  EXPECT_EQ(std::u16string(dock->sizeField.list.LayOptionLabel(13).data), u" 60 ");
  ChooseSize(0);
  EXPECT_EQ(Styling(first).size, 8);
  ChooseSize(13);
  EXPECT_EQ(Styling(first).size, 60);
  ASSERT_EQ(Told(), 2u);
  EXPECT_EQ(Last()->code, unsigned(TextDockCode));
  EXPECT_EQ(Last()->bits, unsigned(DrLayerChanged));
  EXPECT_EQ(Last()->tag, 0u);
}

TEST_F(TextDock, TypedSizesAreParsedAndKeptInRange) {
  struct CASE {
    const char16_t* text;
    int parsed, stored;
  } cases[] = {
      {u"  -12px", -12, 1}, {u"abc", 0, 1}, {u" +24", 24, 24}, {u"36pt", 36, 36}, {u"99999", 99999, 1000},
  };
  ASSERT_NE(Open(), nullptr);
  Select(0);
  for (const CASE& c : cases) {
    EXPECT_EQ(TEXT_DOCK::ParseSize(c.text), c.parsed) << c.parsed;
    // What the combo's text field tells it as the text is typed, then Return.
    dock->sizeField.text.SetValue(OwnedText(TEXT<char16_t>(c.text)), 0);
    dock->sizeField.OnWidgetNotify(&dock->sizeField.text, DESK_WDGT::TextId, VRNT(), nullptr, WnValue);
    dock->sizeField.OnWidgetNotify(&dock->sizeField.text, DESK_WDGT::TextId, VRNT(), nullptr, WnActivate);
    EXPECT_EQ(Styling(first).size, c.stored) << c.parsed;
  }
}

TEST_F(TextDock, BoldAndItalicFollowTheStyleBits) {
  ASSERT_NE(Open(), nullptr);
  Select(0);
  EXPECT_TRUE(dock->bold.state & WsSignaled);
  EXPECT_TRUE(dock->italic.state & WsSignaled);
  EXPECT_EQ(std::u16string(dock->textField.text.data), u"first");
  EXPECT_EQ(int(dock->sizeField.value), 20);
  ClickOn(dock->bold);
  EXPECT_EQ(Styling(first).style, 0x10u);
  ClickOn(dock->bold);
  EXPECT_EQ(Styling(first).style, 0x17u);
  // Unticking italic clears every slant bit, so the box stays unticked.
  ClickOn(dock->italic);
  EXPECT_EQ(Styling(first).style, 0x7u);
  Select(0);
  EXPECT_FALSE(dock->italic.state & WsSignaled);
  EXPECT_EQ(Told(), 3u);
}

TEST_F(TextDock, SelectingAnotherLayerLoadsItsFields) {
  ASSERT_NE(Open(), nullptr);
  Select(0);
  Select(2);
  EXPECT_EQ(dock->layer, second);
  EXPECT_EQ(std::u16string(dock->textField.text.data), u"second");
  EXPECT_FALSE(dock->bold.state & WsSignaled);
  // A change writes the new layer's own settings back, not the first's.
  ClickOn(dock->opaque);
  EXPECT_EQ(Styling(second).size, 30);
  EXPECT_EQ(Styling(second).flags & TextOpaque, uint32_t(TextOpaque));
  EXPECT_EQ(Styling(first).flags & TextOpaque, 0u);
  EXPECT_EQ(Styling(first).size, 20);
  // An image layer leaves no current layer: edits change nothing, no one is told.
  size_t told = Told();
  Select(1);
  EXPECT_EQ(dock->layer, nullptr);
  dock->textField.SetValue(OwnedText(TEXT<char16_t>(u"lost")), 0);
  dock->OnWidgetNotify(&dock->textField, DockTextId, OwnedText(TEXT<char16_t>(u"lost")), nullptr, WnCommit);
  ClickOn(dock->inverted);
  EXPECT_EQ(std::u16string(second->text.data), u"second");
  EXPECT_EQ(Styling(second).flags & TextInverted, 0u);
  EXPECT_EQ(Told(), told);
}

TEST_F(TextDock, TextFontAndColourGoIntoTheLayer) {
  ASSERT_NE(Open(), nullptr);
  Select(2);
  dock->OnWidgetNotify(&dock->textField, DockTextId, OwnedText(TEXT<char16_t>(u"typed")), nullptr, WnActivate);
  EXPECT_EQ(std::u16string(second->text.data), u"typed");
  // A family longer than the record holds keeps its first 31 units.
  std::u16string longName(40, u'f');
  longName[30] = u'X';
  dock->fontField.SetValue(OwnedText(TEXT<char16_t>(longName.c_str())), WfTell);
  FONT_CASE f = Styling(second);
  EXPECT_EQ(std::u16string(f.family), longName.substr(0, 31));
  dock->colourField.SetValue(Int4(0x123456), WfTell);
  FILL_CASE fill;
  second->LayFilling(fill);
  EXPECT_EQ(fill.colour, 0x123456);
  // A locked layer refuses the change; the client is told all the same.
  second->SetLocked(1);
  size_t told = Told();
  dock->colourField.SetValue(Int4(0x654321), WfTell);
  second->LayFilling(fill);
  EXPECT_EQ(fill.colour, 0x123456);
  EXPECT_EQ(Told(), told + 1);
}

TEST_F(TextDock, RotationAppliesWhenADragEndsReliefAtEveryStep) {
  ASSERT_NE(Open(), nullptr);
  Select(0);
  struct CASE {
    RULE_WDGT* slider;
    bool live;
  } cases[] = {{&dock->rotation, false}, {&dock->reliefAmount, true}};
  for (const CASE& c : cases) {
    RULE_WDGT& s = *c.slider;
    int y = (s.area.top + s.area.bottom) / 2;
    int from = s.area.left + s.trackStart + s.LevelToPixel(0), to = s.area.left + s.trackStart + s.LevelToPixel(s.maximum / 2);
    auto amount = [&]() {
      TUNE_CASE t;
      first->LayEffects(t);
      return c.slider == &dock->rotation ? t.rotationAngle : t.reliefAmount;
    };
    AdvanceClock(2000);
    Press(dock, from, y);
    Headless::PushMove(dock->window.window, to, y, ModLeft);
    Pump();
    int level = s.Level();
    EXPECT_GT(level, 0);
    EXPECT_EQ(amount(), c.live ? level : 0) << (c.live ? "relief" : "rotation");
    Release(dock, to, y);
    EXPECT_EQ(amount(), level);
  }
}

TEST_F(TextDock, ThePatternFieldOpensThePickerAndTakesItsChoice) {
  ASSERT_GE(DrawDesk.LayPatternCount(), 1);
  TILE* built = DrawDesk.LayPatternAt(0);
  unsigned uid = DrawDesk.LayPatternUid(built);
  FILL_CASE fill;
  first->LayFilling(fill);
  SetFillWord(fill, FillPatternKeyAt, int32_t(uid));
  first->SetFilling(fill);
  ASSERT_NE(Open(), nullptr);
  Select(0);
  EXPECT_EQ(dock->patternField.pattern, built);
  WDGT& button = dock->patternField.button;
  AREA field = dock->patternField.area;
  Click(dock, field.left + (button.area.left + button.area.right) / 2, field.top + (button.area.top + button.area.bottom) / 2);
  auto* picker = static_cast<DRAW_PICK*>(dock->patternField.FindConsultant(0));
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->kind, MeanPatterns);
  EXPECT_EQ(picker->current, 0);
  EXPECT_EQ(picker->area.left, dock->position.x + dock->patternField.area.left);
  EXPECT_EQ(picker->area.top, dock->position.y + dock->patternField.area.top);
  // The picker's choice comes back to the field, which tells the dock.
  SetFillWord(fill, FillPatternKeyAt, 0);
  first->SetFilling(fill);
  dock->patternField.OnFormResult(0, Quad(uid), 33);
  first->LayFilling(fill);
  EXPECT_EQ(unsigned(FillWord(fill, FillPatternKeyAt)), uid);
  picker->Close();
  Pump();
}

TEST_F(TextDock, TheLayersBoardShowsOneDockAndSelectsItsLayer) {
  auto show = [&](int position) {
    return static_cast<TEXT_DOCK*>(ShowLayerBoard(client, TextDockCode, position, [&] {
      return OpenTextBoard(nullptr, AREA(10, 20, 11, 21), &pump, 0, &client, TextDockCode, &panel);
    }));
  };
  TEXT_DOCK* shown = show(0);
  Pump();
  ASSERT_NE(shown, nullptr);
  dock = shown;
  EXPECT_EQ(dock->layer, first);
  // The board hides it for a layer of another kind and shows the same one again.
  dock->Hide(WNDW_LSTN::HiddenByClient);
  EXPECT_EQ(show(2), shown);
  Pump();
  EXPECT_FALSE(dock->VIEW::state & WNDW_LSTN::HiddenByClient);
  EXPECT_EQ(dock->layer, second);
  EXPECT_EQ(std::u16string(dock->textField.text.data), u"second");
}

}  // namespace
