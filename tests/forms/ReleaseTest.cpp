// Resetting and releasing the basic widgets the dialogs are made of: an
// erased widget equals a new one, and nothing it ran outlives it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>

#include "FormKit.h"
#include "widgets/Button.h"
#include "widgets/Frame.h"
#include "widgets/Picture.h"
#include "widgets/ScrollBar.h"
#include "widgets/Slider.h"

namespace {

// A holder that lends a port on a pixmap and answers satellite requests.
struct HOLDER : WDGT_HLDR {
  // The pixmap that the port below is set up on. It lives as long as the holder, so the port does
  // not outlast its target.
  SIMG shared;
  GRPH port;
  std::vector<unsigned> deploys;
  std::atomic<int> repeats{0};  // proposals of a repeat (code 64)
  HOLDER() {
    // The pixmap gets its size before the port is configured on it.
    shared.Configure(300, 200, 32, 0, 0);
    port.Configure(shared);
  }
  // Widgets of any area or flags get the same port, so they share one drawing surface during a
  // test.
  GRPH* LayWidgetPort(WDGT*, PAIR&, AREA&, unsigned) override { return &port; }
  int OnWidgetDeploy(WDGT*, AREA&, AREA, PAIR, WDGT*, unsigned flags) override {
    // Requests are kept in the order they arrive, so a test can read the latest one with back().
    // The constant 1 accepts each of them.
    deploys.push_back(flags);
    return 1;
  }
  // The comparison adds 1 for code 64 and 0 for other codes.
  void OnWidgetNotify(WDGT*, unsigned, VRNT const&, void*, unsigned code) override { repeats += code == 64; }
};

struct Release : ::testing::Test {
  // A fixture member is destroyed after the test body's locals, so the holder outlives the widgets
  // that point to it.
  HOLDER holder;
  void SetUp() override { formkit::Prepare(); }
};

struct LOOK {
  uint16_t kind;
  int text, ground, border, width, style;
};

template<class W> LOOK LookOf(W& w) {
  return LOOK{w.kind, w.textColour, w.groundColour, w.borderColour, w.borderWidth, w.borderStyle};
}

// Takes its expected look from a fresh W, so a changed default needs no edit here. State, holder
// and holder flags are compared with fixed empty values instead, because an erased widget must
// have let go of its holder.
template<class W> void ExpectErasedLikeNew(W& used) {
  W fresh;
  LOOK a = LookOf(used), b = LookOf(fresh);
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.text, b.text);
  EXPECT_EQ(a.ground, b.ground);
  EXPECT_EQ(a.border, b.border);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.style, b.style);
  EXPECT_EQ(used.state, 0u);
  EXPECT_EQ(used.holder, nullptr);
  EXPECT_EQ(used.holderFlags, 0u);
}

TEST_F(Release, ErasedWidgetsEqualNewOnes) {
  FLAG_WDGT flag;
  flag.Configure(5, u"Check", VRNT(), &holder, WhSignaled);
  flag.SetColors(0x123456, 0x654321, -1, 0);
  flag.SetBorder(4, 3, 0x111111);
  flag.Erase();
  ExpectErasedLikeNew(flag);
  // Literal values back up the comparison: if the constructor and Erase drifted together, the two
  // widgets would still match each other but not these numbers.
  EXPECT_EQ(flag.kind, WdgtFlag);
  EXPECT_EQ(flag.borderWidth, 2);
  EXPECT_EQ(flag.borderStyle, 1);
  EXPECT_EQ(flag.textColour, 0x000000);
  EXPECT_EQ(flag.groundColour, 0xFFFFFF);

  GATE_WDGT gate;
  gate.Configure(1062, u"OK", VRNT(), &holder, WhDefault);
  gate.SetColors(1, 2, 3, 0);
  gate.Erase();
  ExpectErasedLikeNew(gate);
  EXPECT_EQ(gate.kind, WdgtGate);
  EXPECT_EQ(gate.selectedEmblem, -1);
  // The cast gives the lowest int, -2147483648.
  EXPECT_EQ(gate.pressY, int(0x80000000u));

  RING_WDGT ring;
  ring.Configure(0, u"Group", VRNT(), &holder, 0);
  ring.SetBorder(1, 1, 0);
  ring.Erase();
  ExpectErasedLikeNew(ring);
  EXPECT_EQ(ring.borderWidth, 2);
  EXPECT_EQ(ring.borderStyle, 6);

  ROLL_WDGT roll;
  roll.Configure(1405, nullptr, VRNT(), &holder, WhVertical);
  roll.SetRatio(1000, 100, 0);
  roll.Erase();
  ExpectErasedLikeNew(roll);
  EXPECT_EQ(roll.extent, 0);
  EXPECT_EQ(roll.offset, -1);
  EXPECT_EQ(roll.thumbPosition, -1);

  RULE_WDGT rule;
  rule.Configure(0, nullptr, VRNT(), &holder, 0);
  rule.Erase();
  ExpectErasedLikeNew(rule);
  EXPECT_EQ(rule.textColour, 0x201000);
}

TEST_F(Release, RadioRingStaysLinked) {
  // Pass 0 erases the middle button and then deletes it; pass 1 deletes it while it is still
  // linked. Both must leave the same ring.
  for (int which = 0; which < 2; ++which) {
    FORK_WDGT a, c;
    // On the heap, so it can be destroyed while its two neighbours are still alive.
    FORK_WDGT* b = new FORK_WDGT;
    // The three calls close the ring a, b, c and back to a.
    FORK_WDGT::Link(a, *b);
    FORK_WDGT::Link(*b, c);
    FORK_WDGT::Link(c, a);
    if (which == 0) {
      b->Erase();
      EXPECT_EQ(b->previous, nullptr);
      EXPECT_EQ(b->next, nullptr);
    }
    delete b;
    // With b gone, two buttons remain and each is both the next and the previous of the other.
    EXPECT_EQ(a.next, &c);
    EXPECT_EQ(c.previous, &a);
    EXPECT_EQ(c.next, &a);
    EXPECT_EQ(a.previous, &c);
  }
}

TEST_F(Release, ErasingADeployedWidgetClosesItsSatellite) {
  WDGT popup;
  popup.Configure(0, u"pop", VRNT(), &holder, WhPopup);
  popup.SetArea(AREA(0, 0, 50, 20), 0);
  // The request must succeed first, or the check after Erase would prove nothing.
  ASSERT_EQ(popup.Deploy(1, 10, 10, 0), 1);
  ASSERT_TRUE(popup.IsDeployed());
  popup.Erase();
  ASSERT_FALSE(holder.deploys.empty());
  // Only the newest request is compared, so the ones made while deploying do not matter.
  EXPECT_EQ(holder.deploys.back(), 2u);
  EXPECT_FALSE(popup.IsDeployed());
}

TEST_F(Release, Validity) {
  WDGT plain;
  EXPECT_EQ(plain.IsValid(), 0);
  plain.SetArea(AREA(0, 0, 10, 10), 0);
  EXPECT_EQ(plain.IsValid(), 1);
  ROLL_WDGT roll;
  roll.Configure(1405, nullptr, VRNT(), &holder, WhVertical);
  roll.SetArea(AREA(0, 0, 8, 100), 0);
  EXPECT_EQ(roll.IsValid(), 0);  // no thumb yet
  // The ratio alone is not enough for this check: Distribute follows it before the bar counts as
  // valid.
  roll.SetRatio(1000, 100, 0);
  roll.Distribute();
  EXPECT_EQ(roll.IsValid(), 1);
  ICON_WDGT icon;
  icon.SetArea(AREA(0, 0, 10, 10), 0);
  EXPECT_EQ(icon.IsValid(), 0);  // no picture
}

TEST_F(Release, ScrollBarGoneWhileItsRepeatRuns) {
  // On the heap, so the test can delete it in the middle of a repeat.
  ROLL_WDGT* roll = new ROLL_WDGT;
  roll->Configure(1405, nullptr, VRNT(), &holder, WhVertical);
  roll->SetArea(AREA(0, 0, 10, 200), 0);
  roll->SetRatio(1000, 100, 0);
  VRNT at;
  // 900 is 1000 - 100, the two numbers given to SetRatio, which puts the thumb at the far end and
  // leaves y = 20 on the track above it.
  at.SetInt4(900);
  roll->SetValue(at, 0);
  roll->Distribute();
  CRSR_EVNT press{};
  press.kind = EvntPress;
  press.button = 1;
  press.x = 5;
  press.y = 20;  // on the track above the thumb
  roll->OnButtonPress(press);
  AdvanceClock(250);  // the repeat has started
  EXPECT_EQ(holder.repeats.load(), 1);
  EXPECT_NE(roll->repeatTimer, 0u);
  delete roll;  // stops the timer first; a later tick would touch freed memory
  // Longer than the 250 that produced the first repeat, so a timer still alive would have had time
  // to raise the count.
  AdvanceClock(300);
  EXPECT_EQ(holder.repeats.load(), 1);
}

}  // namespace
