// The help tip: scheduling, the ticks that show, count and hide it, and
// following the pointer.
#include <gtest/gtest.h>
#include <unistd.h>

#include "WidgetKit.h"
#include "core/Services.h"
#include "widgets/Container.h"
#include "widgets/HelpTip.h"

namespace {

// Drives the shared help tip against a recording holder and checks when it is scheduled, opened,
// counted and hidden. The tip is one global object, so state would leak between tests if SetUp did
// not erase it before lending it this fixture's holder. Tests advertise a text, then either call
// the timer procedure by hand through Tick or, in the last one, advance the clock.
struct HelpTipTest : ::testing::Test {
  kit::HOLDER holder;
  HELP_WDGT& tip = HelpTip;
  void SetUp() override {
    kit::GrantFonts();
    tip.Erase();
    tip.holder = &holder;
  }
  void TearDown() override {
    // The tip outlives the fixture, so a pending or open tip is cancelled while the holder it
    // points to still exists.
    tip.Cancel();
    tip.Erase();
  }
  // Runs one tick as the timer would.
  int Tick() {
    VRNT self(&tip, HELP_WDGT::TimerTag, VRNT::Record);
    return HELP_WDGT::ShowTick(&self);
  }
  std::vector<unsigned> Deploys() {
    // Copied under the tip's lock, so the caller examines a snapshot that a later tick cannot
    // change.
    tip.lock.On();
    std::vector<unsigned> d = holder.deploys;
    tip.lock.Off();
    return d;
  }
};

TEST_F(HelpTipTest, DefaultsAfterErase) {
  tip.Advertise(u"x", PAIR(1, 1));
  tip.Erase();
  EXPECT_EQ(tip.kind, WdgtHelp);
  EXPECT_EQ(tip.groundColour, 0xFFF7CD);
  EXPECT_EQ(tip.borderStyle, 10);
  EXPECT_EQ(tip.borderWidth, 1);
  EXPECT_EQ(tip.timer, 0u);
  EXPECT_EQ(tip.shownTime, 0u);
}

TEST_F(HelpTipTest, ContainersReachTheTip) {
  EXPECT_EQ(HelpLink.tip, &tip);
  ASSERT_NE(HelpLink.support, nullptr);
  EXPECT_EQ(HelpLink.active(), 0);
  tip.Advertise(u"hello", PAIR(0, 0));
  EXPECT_EQ(HelpLink.active(), 1);
  HelpLink.cancel();
  EXPECT_EQ(HelpLink.active(), 0);
}

TEST_F(HelpTipTest, SupportWithoutHelpTextSchedulesNothing) {
  WDGT plain;
  plain.Configure(3, u"Name", VRNT(), &holder, 0);
  EXPECT_EQ(tip.Support(&plain, PAIR(5, 5)), 0);
  EXPECT_EQ(tip.timer, 0u);
  WDGT helped;
  // Support takes only the part after the mark as tip text; Advertise shows its text whole, mark
  // included.
  helped.Configure(4, u"Name\u00A7Shows the name", VRNT(), &holder, 0);
  EXPECT_EQ(tip.Support(&helped, PAIR(5, 6)), 1);
  EXPECT_NE(tip.timer, 0u);
  EXPECT_TRUE(tip.label == u"Shows the name");
  EXPECT_EQ(tip.point.y, 6);
}

TEST_F(HelpTipTest, EmptyAdvertiseCancels) {
  EXPECT_EQ(tip.Advertise(u"first", PAIR(0, 0)), 1);
  EXPECT_EQ(tip.Advertise(u"", PAIR(0, 0)), 0);
  EXPECT_EQ(tip.timer, 0u);
  EXPECT_EQ(tip.Advertise(nullptr, PAIR(0, 0)), 0);
  EXPECT_EQ(tip.labelLength, 0);
}

TEST_F(HelpTipTest, SecondAdvertiseReplacesTheFirst) {
  tip.Advertise(u"first", PAIR(0, 0));
  unsigned first = tip.timer;
  tip.Advertise(u"second \u00A7 mark", PAIR(7, 8));
  EXPECT_NE(tip.timer, first);
  EXPECT_TRUE(tip.label == u"second \u00A7 mark");
  EXPECT_EQ(tip.labelLength, 13);  // the mark is shown
  EXPECT_EQ(Tick(), 1);            // the tick opens the second text
  // The tip opens 4 right of and 16 below the pointer: 7 + 4 = 11, 8 + 16 = 24.
  EXPECT_EQ(tip.area.left, 11);
  EXPECT_EQ(tip.area.top, 24);
}

TEST_F(HelpTipTest, TicksShowCountAndHide) {
  tip.Advertise(u"tip text", PAIR(10, 20));
  tip.Cancel();
  tip.Advertise(u"tip text", PAIR(10, 20));
  ASSERT_NE(tip.timer, 0u);
  tip.lock.On();  // keep the real timer out of the way
  unsigned job = tip.timer;
  CancelService(22, job);
  // The real job is gone, but a non-zero timer keeps the tip looking scheduled, so Tick alone
  // drives it.
  tip.timer = 0xFFFFFF;
  tip.lock.Off();
  EXPECT_EQ(Tick(), 1);
  ASSERT_EQ(Deploys().back(), 25u);
  EXPECT_TRUE(tip.IsDeployed());
  EXPECT_TRUE(tip.IsVisible());
  EXPECT_EQ(tip.area.left, 14);
  EXPECT_EQ(tip.area.top, 36);
  EXPECT_EQ(Tick(), 0);  // asks its view to draw it: this holder has none
  tip.state |= WsRendered;
  // Each tick after drawing adds 1000, so nine give 9000 and the tenth hides the tip. The earlier
  // tick that asked for drawing added nothing.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Tick(), 1) << i;
  EXPECT_EQ(tip.shownTime, 9000u);
  EXPECT_EQ(Tick(), 0);
  EXPECT_FALSE(tip.IsDeployed());
  EXPECT_EQ(Deploys().back(), 2u);
  EXPECT_EQ(tip.timer, 0u);
}

TEST_F(HelpTipTest, RefusedDeployLeavesTheTipUnshown) {
  holder.deployAnswer = 0;
  tip.Advertise(u"tip", PAIR(0, 0));
  EXPECT_EQ(Tick(), 0);
  EXPECT_FALSE(tip.IsDeployed());
}

TEST_F(HelpTipTest, RelocateMovesAPendingTipAndHidesAShownOne) {
  tip.Advertise(u"tip", PAIR(0, 0));
  tip.Relocate(PAIR(30, 40));
  EXPECT_EQ(tip.point.x, 30);
  EXPECT_NE(tip.timer, 0u);
  EXPECT_EQ(Tick(), 1);
  EXPECT_EQ(tip.area.left, 34);
  tip.Relocate(PAIR(31, 41));  // shown, but not yet for a second: follows
  EXPECT_TRUE(tip.IsDeployed());
  tip.state |= WsRendered;
  // This tick brings the shown time to 1000, so the next move hides the tip instead of dragging it
  // along.
  EXPECT_EQ(Tick(), 1);
  tip.Relocate(PAIR(50, 50));
  EXPECT_FALSE(tip.IsDeployed());
  EXPECT_EQ(tip.timer, 0u);
}

TEST_F(HelpTipTest, OpensAboutASecondAfterScheduling) {
  tip.Advertise(u"timed", PAIR(0, 0));
  AdvanceClock(999);
  EXPECT_TRUE(Deploys().empty());
  AdvanceClock(1);
  ASSERT_EQ(Deploys().size(), 1u);
  EXPECT_EQ(Deploys().front(), 25u);
}

}  // namespace
