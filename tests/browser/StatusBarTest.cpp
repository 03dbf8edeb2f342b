// The status bar: notices with their kind's symbol and colour read back from
// the window's pixels, and the network light: its looks, its blinking on the
// test clock through messages handled on the window's thread, and its click.
#include <thread>

#include "BrowserKit.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"

namespace {

using brw::BROWSER_TEST;

class StatusBar : public BROWSER_TEST {
protected:
  // How many pixels of the colour the notice line shows.
  int CountInNotice(unsigned colour) {
    AREA a = w->status.area;
    AREA n = w->status.notice.area;
    int count = 0;
    for (int y = a.top + n.top; y < a.top + n.bottom; ++y)
      for (int x = a.left + n.left; x < a.left + n.right; ++x) count += Pixel(x, y) == colour;
    return count;
  }
  // The pixels of the light, row by row.
  std::vector<unsigned> LedPixels() {
    std::vector<unsigned> out;
    AREA a = w->status.area, l = w->status.led.area;
    for (int y = a.top + l.top; y < a.top + l.bottom; ++y)
      for (int x = a.left + l.left; x < a.left + l.right; ++x) out.push_back(Pixel(x, y));
    return out;
  }
  void Tick() {
    AdvanceClock(LedPeriodMs);
    Pump();
  }
};

TEST_F(StatusBar, NoticesShowTheirKindsSymbolAndColour) {
  const struct {
    unsigned kind;
    char16_t symbol;
    unsigned colour;
  } kinds[] = {{0, 0x20, 0x2C2C2C}, {1, 0x25AA, 0x2C2C2C}, {2, 0x25BA, 0x000066},
               {3, 0x25C6, 0x002500}, {4, 0x25C9, 0x800000}, {9, 0x20, 0x2C2C2C}};
  Open();
  for (const auto& k : kinds) {
    w->SetNotice(u"Saved", k.kind);
    const TEXT<char16_t>& label = w->status.notice.label;
    ASSERT_EQ(label.count, 8) << k.kind;
    EXPECT_EQ(label.data[0], k.symbol);
    EXPECT_EQ(brw::Narrow(label).substr(1), "  Saved");
    EXPECT_EQ(unsigned(w->status.notice.textColour), k.colour);
  }
  // Read back from the window: the text is drawn in its kind's colour.
  w->SetNotice(u"Saved", 3);
  Pump();
  EXPECT_GT(CountInNotice(0x002500), 5);
  EXPECT_EQ(CountInNotice(0x2C2C2C), 0);
  w->SetNotice(u"Saved", 0);
  Pump();
  EXPECT_GT(CountInNotice(0x2C2C2C), 5);
  EXPECT_EQ(CountInNotice(0x002500), 0);
  // An empty text clears the line.
  w->SetNotice(u"", 3);
  EXPECT_EQ(w->status.notice.label.count, 0);
  w->SetNotice(nullptr, 2);
  EXPECT_EQ(w->status.notice.label.count, 0);
}

TEST_F(StatusBar, TheLightBlinksOnlyWhileTransfersRun) {
  link.transfers = 0;
  Open();
  STTS_TOOL& bar = w->status;
  EXPECT_TRUE(bar.ledShown);
  EXPECT_EQ(bar.blinkTimer, 0u);
  std::vector<unsigned> still = LedPixels();
  // Transfers start: the window's idle work starts one timer.
  link.transfers = 2;
  Idle();
  unsigned timer = bar.blinkTimer;
  ASSERT_NE(timer, 0u);
  std::vector<std::vector<unsigned> > looks;
  std::vector<int> phases;
  for (int i = 0; i < 4; ++i) {
    Tick();
    EXPECT_EQ(bar.blinkTimer, timer);  // the same timer all along
    phases.push_back(bar.blinkPhase);
    looks.push_back(LedPixels());
  }
  EXPECT_EQ(phases, (std::vector<int>{0, 1, 0, 1}));
  EXPECT_NE(looks[0], looks[1]);
  EXPECT_EQ(looks[0], looks[2]);
  EXPECT_EQ(looks[1], looks[3]);
  EXPECT_GE(bar.ticksPosted, 4u);
  // Transfers end: the next reload cancels the timer and shows image 0.
  link.transfers = 0;
  bar.LoadFields(0);
  EXPECT_EQ(bar.blinkTimer, 0u);
  Pump();
  EXPECT_EQ(LedPixels(), still);
  unsigned posted = bar.ticksPosted;
  Tick();
  Tick();
  EXPECT_EQ(bar.ticksPosted, posted);  // nothing ticks any more
}

TEST_F(StatusBar, NoConnectionKeepsTheOfflineLook) {
  link.SetConnection(false);
  link.transfers = 3;
  Open();
  EXPECT_FALSE(w->status.ledShown);
  EXPECT_FALSE(w->status.led.emblems[0].flags & ICON::Made);  // no look before the first online one
  EXPECT_EQ(w->status.blinkTimer, 0u);
  // The connection comes up (message 278), then goes.
  link.transfers = 0;
  Post(MsgConnection, 1);
  EXPECT_TRUE(w->status.ledShown);
  Post(MsgConnection, 0);
  EXPECT_FALSE(w->status.ledShown);
  EXPECT_TRUE(w->status.led.emblems[0].flags & ICON::Made);  // the offline emblem now
  EXPECT_EQ(w->status.blinkTimer, 0u);
}

TEST_F(StatusBar, TheConnectionProbeReachesTheLightFromItsThread) {
  Open();
  ASSERT_TRUE(w->status.ledShown);
  auto probe = NetworkEngine().onConnectivity;
  ASSERT_NE(probe, nullptr);
  // The engine's thread answers; the window takes message 278 on its own.
  std::thread([probe] { probe(0); }).join();
  EXPECT_TRUE(w->status.ledShown);
  Pump();
  EXPECT_FALSE(link.ConnectionAvailable());
  EXPECT_FALSE(w->status.ledShown);
  std::thread([probe] { probe(1); }).join();
  Pump();
  EXPECT_TRUE(w->status.ledShown);
  // A closed window is told nothing more.
  Shut();
  std::thread([probe] { probe(0); }).join();
  Pump();
  EXPECT_TRUE(link.ConnectionAvailable());
}

TEST_F(StatusBar, ClickingTheLightAsksToOpenOrCloseTheConnection) {
  link.online = false;
  link.SetConnection(false);
  link.log.clear();
  Open();
  STTS_TOOL& bar = w->status;
  // Declined: nothing changes.
  link.confirmAnswer = 0;
  bar.OnWidgetNotify(&bar.led, StatusLedId, VRNT(), nullptr, WnClick);
  EXPECT_FALSE(link.online);
  EXPECT_TRUE(link.log.empty());
  // Accepted while no connection is up: online, the profile, a connection probe.
  link.confirmAnswer = 1;
  bar.OnWidgetNotify(&bar.led, StatusLedId, VRNT(), nullptr, WnClick);
  EXPECT_EQ(link.log, (std::vector<std::string>{"online", "profile", "probe"}));
  // Online: the question is the closing one.
  link.log.clear();
  bar.OnWidgetNotify(&bar.led, StatusLedId, VRNT(), nullptr, WnClick);
  EXPECT_EQ(link.log, (std::vector<std::string>{"offline", "profile"}));
  EXPECT_EQ(link.questions, (std::vector<int>{LitOpenConnection, LitOpenConnection, LitCloseConnection}));
}

TEST_F(StatusBar, ATickAfterTheTimerStoppedEndsIt) {
  Open();
  VRNT value(&w->status, Tag4("WDGb"), VRNT::Record);
  EXPECT_EQ(STTS_TOOL::LedTick(&value), 0);  // no timer runs
  VRNT other(&w->status, Tag4("WDGx"), VRNT::Record);
  EXPECT_EQ(STTS_TOOL::LedTick(&other), 0);
  EXPECT_EQ(STTS_TOOL::LedTick(nullptr), 0);
}

}  // namespace
