// The layer switcher over a panel's layers.
#include "DialogKit.h"
#include "dialogs/LayerSwitcher.h"
#include "sys/Events.h"
#include "workspace/Panel.h"

namespace {

using namespace dlg;

struct LayerSwitcher : DIALOG_TEST {
  XPNL panel;
  int32_t savedCycling = 0;
  void SetUp() override {
    DIALOG_TEST::SetUp();
    savedCycling = Global.settings.pageCycling;
    Global.settings.pageCycling = OrderCreation;
    panel.metrics.sourceWidth = 200, panel.metrics.sourceHeight = 100;
    ASSERT_TRUE(panel.Configure());
  }
  void TearDown() override {
    DIALOG_TEST::TearDown();
    Global.settings.pageCycling = savedCycling;
  }
  ZLYR* Layer(const char16_t* name) {
    ZLYR* l = panel.AddLayer(LayerImage);
    if (l) l->name = name;
    return l;
  }
  LYRS_FORM* Show(unsigned flags = 0) {
    return Open<LYRS_FORM>(FormLayerList, VRNT(&panel, Tag4("XPNL"), VRNT::Record), nullptr, flags);
  }
  static void Focus(ZLYR* l, bool on) {
    if (on)
      l->state |= LayerFocused;
    else
      l->state &= ~LayerFocused;
  }
};

TEST_F(LayerSwitcher, StartsAfterOrBeforeTheActiveLayer) {
  ZLYR* a = Layer(u"A");
  ZLYR* b = Layer(u"B");
  ZLYR* c = Layer(u"C");
  ASSERT_TRUE(a && b && c);
  for (ZLYR* l : {a, b, c}) Focus(l, false);
  Focus(b, true);
  const struct {
    ZLYR* active;
    unsigned flags;
    int start;
  } rows[] = {{b, SwitchBackwards, 0}, {b, 0, 2}, {c, 0, 0}, {nullptr, 0, 1}, {nullptr, SwitchBackwards, 2}};
  for (const auto& r : rows) {
    for (ZLYR* l : {a, b, c}) Focus(l, l == r.active);
    LYRS_FORM* f = Show(r.flags);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->list.optionCount, 3);
    EXPECT_EQ(Str(f->list.LayOptionLabel(1)), u"B");
    EXPECT_EQ(f->list.current, r.start) << (r.active ? Narrow(Str(r.active->name)) : "none") << r.flags;
    EXPECT_EQ(f->label.count, 0);
    Form()->Close();
  }
}

TEST_F(LayerSwitcher, PageDownMovesAndReleasingControlPicks) {
  Layer(u"A");
  Layer(u"B");
  ZLYR* c = Layer(u"C");
  for (ZLYR* l = panel.firstLayer; l; l = l->next) Focus(l, false);
  LYRS_FORM* f = Show();
  ASSERT_NE(f, nullptr);
  f->Focalize(&f->list, 0);
  EXPECT_EQ(f->list.current, 1);
  KYBD_EVNT down = formkit::Key(0x8079);
  f->OnKeyPress(down);
  EXPECT_EQ(f->list.current, 2);
  KYBD_EVNT control = formkit::Key(0x803B);
  control.kind = EvntKeyRelease;
  f->OnKeyRelease(control);
  ASSERT_EQ(client.results.size(), 1u);
  EXPECT_EQ(LastBits() & 3u, unsigned(CbAccepted));
  EXPECT_EQ(client.lastNumber, long(c->number));
}

TEST_F(LayerSwitcher, FewerThanTwoLayersOpenNothing) {
  EXPECT_EQ(Show(), nullptr);
  Layer(u"only");
  EXPECT_EQ(Show(), nullptr);
  EXPECT_EQ(Open<LYRS_FORM>(FormLayerList, VRNT()), nullptr);
}

}  // namespace
