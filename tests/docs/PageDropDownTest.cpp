// A select shown as a drop-down in a page: a press on its field opens the
// rows' panel through the page's layer, a row chosen with the pointer or the
// keys becomes the selection and fires the input and change hooks, Escape
// and a press elsewhere close it as it was; its rows are drawn in its
// window, and a panel the view closes is closed in the page.
#include "PageKit.h"
#include "WindowingKit.h"

#include <cstring>

#include "sys/Events.h"
#include "widgets/List.h"

namespace {

enum : unsigned { HookChange = 3, HookInput = 21, HookClick = 4 };

// The layer accepts the panel, records every deploy and lends the panel a
// white pixmap as its window's port, the panel's area at the port's origin.
class POPUP_HOLDER : public KIT_HOLDER {
public:
  struct DEPLOY {
    WDGT* widget;
    AREA area;
    unsigned flags;
  };
  POPUP_HOLDER() {
    pixmap.Configure(300, 300, 32, 0, 0);
    std::memset(pixmap.raster, 0xFF, size_t(pixmap.rasterSize));
    port.Configure(pixmap);
  }
  int OnWidgetDeploy(WDGT* w, AREA& area, AREA, PAIR, WDGT*, unsigned flags) override {
    deploys.push_back({w, area, flags});
    return 1;
  }
  GRPH* LayWidgetPort(WDGT*, PAIR& offset, AREA& clip, unsigned flags) override {
    if (!(flags & 1) || deploys.empty()) return nullptr;
    offset = PAIR(offset.x - deploys.back().area.left, offset.y - deploys.back().area.top);
    clip.Clear();
    return &port;
  }
  // The pixels of a band of the port that are not white.
  long Drawn(AREA band) const {
    long n = 0;
    for (int y = band.top; y < band.bottom; ++y)
      for (int x = band.left; x < band.right; ++x) {
        const uint8_t* q = pixmap.Row(y) + 4 * x;  // alpha, red, green, blue
        n += (q[1] & q[2] & q[3]) != 0xFF;
      }
    return n;
  }
  std::vector<DEPLOY> deploys;
  PXMP pixmap;
  GRPH port;
};

class PageDropDown : public PageKit {
protected:
  void SetUp() override {
    // The bundled standard fonts, as every widget test program has them.
    ASSERT_TRUE(GrantShippedFonts());
    PageKit::SetUp();
    Load("<body style='margin:0'><select id=s name=s style='display:block;width:120px;height:24px'>"
         "<option>a<option>b<option>c</select>"
         "<p id=below style='height:200px'>below</p></body>");
    page->layer = &popup;
    FCLZ_EVNT in{};
    page->OnFocusIn(in);
    E("s")->hooked |= uint64_t(1) << HookChange | uint64_t(1) << HookInput;
    E("below")->hooked |= uint64_t(1) << HookClick;
    list = static_cast<LIST_WDGT*>(E("s")->widget);
    ASSERT_TRUE(list && list->kind == WdgtList && list->IsDropDown());
    // The list writes its field and rows with the page's font for the select.
    ASSERT_NE(E("s")->format->font.font, nullptr);
    EXPECT_EQ(list->font, E("s")->format->font.font);
  }
  void TearDown() override {
    if (page) page->layer = &holder;
    PageKit::TearDown();
  }
  void Press(PAIR p, bool down) {
    CRSR_EVNT e{};
    e.button = 1;
    e.x = p.x;
    e.y = p.y;
    e.modifiers = down ? 0x100 : 0;
    if (down) page->OnButtonPress(e);
    else page->OnButtonRelease(e);
  }
  void Click(PAIR p) {
    Press(p, true);
    Press(p, false);
  }
  void Key(unsigned value) {
    KYBD_EVNT k{};
    k.kind = 3;
    k.keyValue = value;
    k.combined = value;
    page->OnKeyPress(k);
  }
  // Opens the panel by a click on the field; the panel's box as the layer got it.
  AREA Open() {
    AREA field = Box("s");
    Click(PAIR(field.left + 10, (field.top + field.bottom) / 2));
    EXPECT_TRUE(list->IsPanelOpen());
    EXPECT_FALSE(popup.deploys.empty());
    if (popup.deploys.empty()) return AREA();
    EXPECT_EQ(popup.deploys.back().flags, 9u);
    EXPECT_EQ(popup.deploys.back().widget, list);
    return popup.deploys.back().area;
  }
  // The middle of a row of the open panel, in page pixels (the page is not
  // scrolled, so the layer's and the page's pixels are the same).
  PAIR Row(const AREA& panel, int row) {
    const int rows = 3, height = (panel.bottom - panel.top - 2) / rows;
    return PAIR((panel.left + panel.right) / 2, panel.top + 1 + row * height + height / 2);
  }
  std::vector<unsigned> Fired() {
    std::vector<unsigned> out;
    for (auto& h : Scripts().hooks)
      if (h.second == E("s")) out.push_back(h.first);
    return out;
  }

  POPUP_HOLDER popup;
  LIST_WDGT* list = nullptr;
};

TEST_F(PageDropDown, APressOpensThePanelBelowTheFieldAndAChosenRowIsSelected) {
  EXPECT_EQ(list->LaySelected(0), 0) << "a drop-down starts on its first option";
  AREA panel = Open();
  EXPECT_EQ(page->focus, E("s"));
  // The panel hangs below the field (the widget's box), as wide as it, three rows high.
  const AREA field = list->area;
  EXPECT_EQ(panel.top, field.bottom);
  EXPECT_EQ(panel.left, field.left);
  EXPECT_EQ(panel.right, field.right);
  EXPECT_GT(panel.bottom - panel.top, 3 * 8);
  // Each row holds a line of the font.
  EXPECT_GE((panel.bottom - panel.top - 2) / 3, list->font->ascent + list->font->descent);
  EXPECT_TRUE(Fired().empty());
  // The panel covers the paragraph below: a click on its third row picks it
  // and does not reach the page.
  Click(Row(panel, 2));
  EXPECT_FALSE(list->IsPanelOpen());
  ASSERT_GE(popup.deploys.size(), 2u);
  EXPECT_TRUE(popup.deploys.back().flags & 2) << "closed through the layer";
  EXPECT_EQ(list->LaySelected(0), 2);
  EXPECT_EQ(list->LaySelected(1), -1);
  EXPECT_EQ(Fired(), (std::vector<unsigned>{HookInput, HookChange}));
  EXPECT_EQ(Scripts().Count(HookClick), 0u);
  // The page goes on taking clicks once the panel is closed.
  AREA below = Box("below");
  Click(PAIR(below.left + 5, below.bottom - 5));
  EXPECT_EQ(Scripts().Count(HookClick), 1u);
  // Choosing the row that is already selected changes nothing.
  panel = Open();
  Scripts().hooks.clear();
  Click(Row(panel, 2));
  EXPECT_FALSE(list->IsPanelOpen());
  EXPECT_EQ(list->LaySelected(0), 2);
  EXPECT_TRUE(Fired().empty());
}

// Below a caption in its layer, the page's pixels there are the document's
// moved down: the field is pressed where it is shown, the panel hangs below
// it there, and its rows are taken there.
TEST_F(PageDropDown, TheFieldAndThePanelTakeThePointerWhereTheLayerShowsThem) {
  constexpr int Caption = 40;
  ASSERT_EQ(Layout().Bind(AREA(0, Caption, 800, 600 + Caption)), 1);
  Layout().cmps.Render(nullptr, PAINT_FULL);
  const AREA field = Box("s");
  Click(PAIR(field.left + 10, (field.top + field.bottom) / 2 + Caption));
  ASSERT_TRUE(list->IsPanelOpen());
  ASSERT_FALSE(popup.deploys.empty());
  const AREA panel = popup.deploys.back().area;
  // The field's widget is where the layer shows it, and the panel below it.
  EXPECT_GE(list->area.top, field.top + Caption);
  EXPECT_LE(list->area.bottom, field.bottom + Caption);
  EXPECT_EQ(panel.top, list->area.bottom);
  Click(Row(panel, 2));
  EXPECT_FALSE(list->IsPanelOpen());
  EXPECT_EQ(list->LaySelected(0), 2);
  EXPECT_EQ(Scripts().Count(HookClick), 0u) << "the row's click stays in the panel";
}

TEST_F(PageDropDown, KeysMoveInTheOpenPanelReturnChoosesAndEscapeCancels) {
  struct ROW {
    std::vector<unsigned> keys;  // pressed once the panel is open
    bool open;                   // the panel after them
    int selected;
    bool changed;
  };
  const ROW rows[] = {
      {{KeyDown, KeyReturn}, false, 1, true},
      {{KeyDown, KeyDown, KeyReturn}, false, 2, true},
      {{KeyDown, KeyEscape}, false, 0, false},
      {{KeyDown, KeyDown}, true, 0, false},
      {{KeyReturn}, false, 0, false},
  };
  for (const ROW& r : rows) {
    SetUp();
    ASSERT_FALSE(HasFatalFailure());
    Open();
    for (unsigned k : r.keys) Key(k);
    EXPECT_EQ(list->IsPanelOpen(), r.open) << r.keys.size();
    EXPECT_EQ(list->LaySelected(0), r.selected) << r.keys.size();
    EXPECT_EQ(Fired().size(), r.changed ? 2u : 0u) << r.keys.size();
  }
}

// The page paints the select with its panel open: the rows go to the
// panel's port, each with its text.
TEST_F(PageDropDown, ThePanelsRowsAreDrawnInItsPort) {
  AREA panel = Open();
  Layout().cmps.Render(nullptr, PAINT_FULL);
  const int width = panel.right - panel.left, rows = 3, height = (panel.bottom - panel.top - 2) / rows;
  for (int row = 0; row < rows; ++row)
    EXPECT_GT(popup.Drawn(AREA(1, 1 + row * height + 2, width - 1, 1 + (row + 1) * height - 2)), 5) << "row " << row;
  // Nothing beyond the panel's box.
  EXPECT_EQ(popup.Drawn(AREA(width + 1, 0, 300, 300)), 0);
}

// The view closes the panel's window on its own (the window moved or lost
// the focus): the page closes the panel as it was when it opened, and the
// next press on the field opens it again.
TEST_F(PageDropDown, APanelTheViewClosesIsClosedInThePageAsItWas) {
  Open();
  Key(KeyDown);
  MSSG_EVNT closed{};
  closed.kind = EvntMessage;
  closed.code = PAGE::MsgLoseFocus;
  page->OnMessage(closed);
  EXPECT_FALSE(list->IsPanelOpen());
  EXPECT_EQ(page->dropDown, nullptr);
  EXPECT_TRUE(popup.deploys.back().flags & 2);
  EXPECT_EQ(list->LaySelected(0), 0);
  EXPECT_TRUE(Fired().empty());
  // Opened and chosen again as ever.
  FCLZ_EVNT in{};
  page->OnFocusIn(in);
  AREA panel = Open();
  Click(Row(panel, 1));
  EXPECT_FALSE(list->IsPanelOpen());
  EXPECT_EQ(list->LaySelected(0), 1);
  EXPECT_EQ(Fired(), (std::vector<unsigned>{HookInput, HookChange}));
}

TEST_F(PageDropDown, APressOutsideThePanelClosesItUnchangedAndActsOnThePage) {
  AREA panel = Open();
  // Hovering a row moves nothing into the selection.
  CRSR_EVNT move{};
  PAIR over = Row(panel, 1);
  move.x = over.x;
  move.y = over.y;
  page->OnCursorMove(move);
  EXPECT_EQ(list->LaySelected(0), 0);
  AREA below = Box("below");
  PAIR away(below.right - 10, below.bottom - 5);
  ASSERT_FALSE(panel.Contains(away.x, away.y));
  Click(away);
  EXPECT_FALSE(list->IsPanelOpen());
  EXPECT_EQ(list->LaySelected(0), 0);
  EXPECT_TRUE(Fired().empty());
  EXPECT_EQ(Scripts().Count(HookClick), 1u);
  // A page whose layer refuses the panel keeps the field closed.
  page->layer = &holder;
  AREA field = Box("s");
  Click(PAIR(field.left + 10, (field.top + field.bottom) / 2));
  EXPECT_FALSE(list->IsPanelOpen());
}

}  // namespace
