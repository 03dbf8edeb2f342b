// The panel properties dialog over a workspace panel, and for a new panel.
#include "DialogKit.h"
#include "dialogs/PanelDialog.h"
#include "sys/Events.h"

namespace {

using namespace dlg;

// Keeps every result bit set in order, so a test can tell no answer from one answer. The base
// handler still runs first.
struct PANEL_CLIENT : VIEW_CLNT {
  std::vector<unsigned> bits;
  uint32_t tag = 0;
  PNLH last;
  void OnFormResult(unsigned code, VRNT const& value, unsigned b) override {
    VIEW_CLNT::OnFormResult(code, value, b);
    bits.push_back(b);
    tag = value.tag;
    // A PNLH is copied on arrival, so the checks can read it later. An XPNL result leaves last
    // unset, and the test then looks at the panel itself.
    if (value.tag == Tag4("PNLH") && value.pointer) last = *static_cast<PNLH*>(value.pointer);
  }
};

struct PanelDialog : DIALOG_TEST {
  PANEL_CLIENT results;
  XPNL panel;
  // A refused OK leaves the form open under number 6, so it is closed here before the base
  // teardown. After an accepted OK nothing is found and the step is skipped.
  void TearDown() override {
    if (VIEW* v = results.FindConsultant(6)) v->Close();
    DIALOG_TEST::TearDown();
  }
  // Launches with results as the client and 6 as its number, the same number FindConsultant is
  // asked for later. A refused launch gives nullptr, which the tests assert on. The fields are
  // loaded before returning, so the widgets can be read at once.
  PNLH_FORM* Show(VRNT value, unsigned flags = 0) {
    FORM* form = LaunchForm(FormPanel, nullptr, value, nullptr, 0, &results, 6, flags);
    if (!form) return nullptr;
    auto* f = dynamic_cast<PNLH_FORM*>(form->content);
    f->LoadFields(LoadBothPhases);
    return f;
  }
  PNLH_FORM* ShowPanel() { return Show(VRNT(&panel, Tag4("XPNL"), VRNT::Record)); }
  void Ok(PNLH_FORM* f) { f->OnWidgetNotify(&f->ok_button, DialogOk, VRNT(), nullptr, WnClick); }
};

TEST_F(PanelDialog, NumbersParseAndZoomsConvert) {
  const struct {
    const char16_t* text;
    int32_t value;
  } rows[] = {{u" 150%", 150}, {u"-15", -15}, {u"abc", 0}, {u"+7x", 7}, {u"", 0}, {u"99999999999", INT32_MAX},
              {u"-99999999999", INT32_MIN}, {u" - 3", 0}};
  for (const auto& r : rows) EXPECT_EQ(PNLH_FORM::ParseNumber(TEXT<char16_t>(r.text)), r.value) << Narrow(r.text);
  // The fixed value has 65536 for 100 percent: 33 * 65536 / 100 is 21626.88, rounded to 21627.
  // Negative values round the same way, and INT32_MAX stays at the limit instead of wrapping.
  EXPECT_EQ(PNLH_FORM::PercentToFixed(33), 21627);
  EXPECT_EQ(PNLH_FORM::PercentToFixed(150), 98304);
  EXPECT_EQ(PNLH_FORM::PercentToFixed(-33), -21627);
  EXPECT_EQ(PNLH_FORM::PercentToFixed(INT32_MAX), INT32_MAX);
  EXPECT_EQ(PNLH_FORM::FixedToPercent(98304), 150);
  // A scale of zero counts as unset and reads as 100 percent.
  EXPECT_EQ(PNLH_FORM::FixedToPercent(0), 100);
  EXPECT_EQ(PNLH_FORM::FixedToPercent(INT32_MAX), 3276800);
}

TEST_F(PanelDialog, APanelIsShownAndWrittenBack) {
  panel.name = u"Work";
  panel.scaling = 98304;
  panel.density = 80;
  panel.pageModel.model = 3;
  panel.pageModel.stepX = 12;
  // Two flags are set so that clearing one shows whether the other survives.
  panel.panelFlags = PanelStored | PanelFitLayers;
  PNLH_FORM* f = ShowPanel();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(*f), u"Panel Properties");
  EXPECT_EQ(Str(f->zoom.text.text), u" 150%");
  EXPECT_EQ(Str(f->opacity.text.text), u"  80%");
  EXPECT_EQ(f->model.current, 3);
  EXPECT_EQ(Str(f->sizes[2].text), u"  12");
  EXPECT_NE(f->persistent.state & WsSignaled, 0u);
  f->zoom.SetValue(Wide(u"33"), 0);
  // An emptied size field is written back as 0, as ParseNumber gives for empty text.
  f->sizes[0].SetValue(Wide(u""), 0);
  f->persistent.SetSignaled(0, 0);
  Ok(f);
  ASSERT_EQ(results.bits.size(), 1u);
  EXPECT_EQ(results.tag, Tag4("XPNL"));
  EXPECT_EQ(panel.scaling, 21627);
  EXPECT_EQ(panel.pageModel.pageWidth, 0);
  EXPECT_EQ(panel.panelFlags, uint32_t(PanelFitLayers));  // only the storage bit cleared
}

TEST_F(PanelDialog, OnlyTheMasterPanelMayGoWithoutAName) {
  panel.name.Clear();
  PNLH_FORM* f = ShowPanel();
  ASSERT_NE(f, nullptr);
  // With no name and no master flag, OK gives no result and the form stays open.
  Ok(f);
  EXPECT_TRUE(results.bits.empty());
  EXPECT_NE(results.FindConsultant(6), nullptr);
  results.FindConsultant(6)->Close();
  // Cleared after the close, so that the single result expected below can come only from the
  // second form.
  results.bits.clear();
  panel.panelFlags |= PanelMaster;
  f = ShowPanel();
  ASSERT_NE(f, nullptr);
  Ok(f);
  ASSERT_EQ(results.bits.size(), 1u);
  EXPECT_EQ(results.bits[0] & 3u, unsigned(CbAccepted));
}

TEST_F(PanelDialog, ANewPanelStartsWithTheDefaults) {
  // With no panel behind the form there is nothing to write into, so OK answers with a PNLH
  // instead of an XPNL.
  PNLH_FORM* f = Show(VRNT(), PanelIsNew);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Shown(*f), u"New Panel");
  EXPECT_EQ(Str(f->zoom.text.text), u" 100%");
  EXPECT_EQ(f->model.current, int(PageOverlapped));
  EXPECT_NE(f->persistent.state & WsSignaled, 0u);
  f->name.SetValue(Wide(u"News"), 0);
  Ok(f);
  ASSERT_EQ(results.bits.size(), 1u);
  EXPECT_EQ(results.tag, Tag4("PNLH"));
  EXPECT_EQ(results.last.zoom, 100);
  EXPECT_EQ(results.last.opacity, 100);
  EXPECT_EQ(results.last.stored, int32_t(PanelHeaderStored));
  EXPECT_EQ(results.last.groundColour, -1);
  EXPECT_EQ(Str(results.last.name), u"News");
}

}  // namespace
