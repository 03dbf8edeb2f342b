// Headless event loop, key records, window callbacks and the pixel rule.
#include <gtest/gtest.h>
#include <cstdlib>
#include <iterator>
#include <vector>
#include "sys/Headless.h"
#include "sys/System.h"
#include "widgets/View.h"

namespace {

// Pushes events into the headless backend, runs the event loop and checks what a view hears, in
// which order and with which values. Recorder logs its callbacks, and the Loop fixture gives it a
// window and maps that window to it. Run serves the queued events and then ends the loop with
// message 257, so a test queues its input first, calls Run and looks at the record after it. The
// tests of key records, line pixels and printer pages need no window and call the conversions
// directly.
struct Recorder : VIEW {
  std::string log;
  int messages279 = 0, buttons4 = 0, buttons5 = 0, idles = 0;
  KYBD_EVNT lastKey{};
  int OnWindowShow(SHOW_EVNT& e) override { log += "show "; return VIEW::OnWindowShow(e); }
  int OnWindowResize(SIZE_EVNT& e) override { log += "resize "; return VIEW::OnWindowResize(e); }
  // Answers 1 without calling the base class, so an exposure is logged but nothing is painted,
  // while show and resize still run the base handlers.
  int OnWindowExpose(EXPS_EVNT&) override { log += "expose "; return 1; }
  int OnKeyPress(KYBD_EVNT& k) override { lastKey = k; log += "press "; return 0; }
  int OnKeyRelease(KYBD_EVNT& k) override { lastKey = k; log += "release "; return 0; }
  CRSR_EVNT lastPress{};
  int OnButtonPress(CRSR_EVNT& c) override {
    if (c.button == 4) ++buttons4;
    if (c.button == 5) ++buttons5;
    lastPress = c;
    return 0;
  }
  int OnIdle(unsigned) override { ++idles; return 0; }
  int OnMessage(MSSG_EVNT& m) override {
    if (m.code == 279) ++messages279;
    return 0;
  }
};

struct Loop : ::testing::Test {
  Recorder view;
  void SetUp() override {
    // Configure runs just once for the process, while there is no Platform yet, so both variables
    // have to be set before the first test gets there.
    setenv("VELUNOR_PLATFORM", "headless", 1);
    setenv("VELUNOR_HEADLESS_MAXWAIT_MS", "20", 1);
    if (!Platform) System.SYST_GRPH::Configure(0);
    ASSERT_NE(Headless::Instance(), nullptr);
    view.window.window = System.CreateWindow(u"t", AREA(100, 100, 300, 250), nullptr, 0, nullptr, nullptr);
    ASSERT_NE(view.window.window, nullptr);
    // The mapping leads from the window to the view; the events pushed to the window reach the
    // Recorder through it.
    System.MakeWindowMapping(view.window.window, &view);
    System.DetectChromeOffset(&view);
  }
  void TearDown() override {
    // The mapping goes before the window, so nothing that the deletion raises can be led to the
    // view.
    System.DropWindowMapping(nullptr, &view);
    System.DeleteWindow(view.window.window);
  }
  // Runs the loop until the queue is drained, then ends it with 257.
  void Run() {
    // The hook is called when the loop has nothing left to serve. It sends 257 and removes itself,
    // so a Run sends it once and no hook is left for a later loop. The view travels as the data
    // pointer because the lambda captures nothing.
    Headless::SetIdleHook([](void* v) { System.SendMessage((VIEW*)v, 257, 0, 0); Headless::SetIdleHook(nullptr, nullptr); }, &view);
    System.DispatchEvents(view);
  }
};

TEST_F(Loop, FirstDrawingIsShowResizeExpose) {
  view.window.Show(0);
  Run();
  // The first 19 characters are exactly the three words with their spaces, 5 + 7 + 7, so further
  // callbacks after them do not matter.
  EXPECT_EQ(view.log.substr(0, 19), "show resize expose ");
  EXPECT_EQ(view.size, PAIR(200, 150));
}

TEST_F(Loop, RepaintMessagesCoalesce) {
  // The three messages are queued before the loop starts and are served as one.
  for (int i = 0; i < 3; ++i) System.SendMessage(&view, 279, 0, 8);
  Run();
  EXPECT_EQ(view.messages279, 1);
}

TEST_F(Loop, ReleaseThenPressOfSameKeyIsDropped) {
  view.window.Show(0);
  view.window.TakeFocus();
  Headless::PushKey(0, u"a", 0, 1, 0, view.window.window);
  Headless::PushKey(0, u"a", 0, 0, 0, view.window.window);
  // This press differs from the first in the 1 before the window. With it, the release queued just
  // before and this press cancel out, and one press remains. The next test queues the same pair
  // with 0 there and gets both delivered.
  Headless::PushKey(0, u"a", 0, 1, 1, view.window.window);
  Run();
  // After a match pos moves one on, otherwise find would return the same place again and the loop
  // would not end.
  size_t presses = 0, pos = 0;
  while ((pos = view.log.find("press", pos)) != std::string::npos) ++presses, ++pos;
  EXPECT_EQ(presses, 1u);
  EXPECT_EQ(view.log.find("release"), std::string::npos);
}

TEST_F(Loop, QuickSecondPressOfSameKeyIsDelivered) {
  view.window.Show(0);
  view.window.TakeFocus();
  for (int i = 0; i < 3; ++i) {  // "aaa" typed fast: each release and the next press queued together
    Headless::PushKey(0, u"a", 0, 1, 0, view.window.window);
    Headless::PushKey(0, u"a", 0, 0, 0, view.window.window);
  }
  Run();
  // Showing the window has logged its own words first, so the comparison starts at the first
  // press.
  size_t keys = view.log.find("press ");
  ASSERT_NE(keys, std::string::npos);
  EXPECT_EQ(view.log.substr(keys), "press release press release press release ");
}

TEST_F(Loop, WheelStepsPressFourUpAndFiveDown) {
  view.window.Show(0);
  // One step is one press: a positive step arrives as button 4, a negative one as button 5, and
  // the two equal steps are not merged into one.
  Headless::PushScroll(view.window.window, 10, 10, 1);   // up
  Headless::PushScroll(view.window.window, 10, 10, -1);  // down
  Headless::PushScroll(view.window.window, 10, 10, -1);
  Run();
  EXPECT_EQ(view.buttons4, 1);
  EXPECT_EQ(view.buttons5, 2);
  EXPECT_GE(view.idles, 1);
}

// A screen of another size after the window system is configured: windows
// keep their place from the top-left and a press lands where it was pushed.
TEST_F(Loop, APressKeepsItsPlaceOnAScreenOfAnotherSize) {
  // The screen belongs to the backend, which outlives the test, so its size is kept here and set
  // again at the end.
  const PRCT before = Headless::Instance()->MainScreenFrame();
  view.window.Show(0);
  AREA placed;
  ASSERT_TRUE(view.window.LayPlacement(placed));
  for (int height : {int(before.h), 1200, 700, int(before.h)}) {
    Headless::SetScreen(int(before.w) + 100, height);
    EXPECT_EQ(System.screenHeight, height);
    AREA area;
    ASSERT_TRUE(view.window.LayPlacement(area));
    EXPECT_EQ(area, placed) << height;
    // Emptied in each round, so a press that got lost cannot pass with the values of the round
    // before.
    view.lastPress = CRSR_EVNT{};
    // The release follows at once, so no button is still held when the next round starts.
    Headless::PushButton(view.window.window, 1, 1, 30, 40, 0);
    Headless::PushButton(view.window.window, 1, 0, 30, 40, 0);
    Run();
    EXPECT_EQ(view.lastPress.button, 1u) << height;
    EXPECT_EQ(view.lastPress.x, 30) << height;
    EXPECT_EQ(view.lastPress.y, 40) << height;
  }
  Headless::SetScreen(int(before.w), int(before.h));
  EXPECT_EQ(System.screenWidth, int(before.w));
}

// A view whose pointer handlers run the toolkit's pre-handler and keep what
// reaches the content after it.
struct PopUpHost : VIEW {
  std::vector<CRSR_EVNT> heard;
  int Keep(CRSR_EVNT& e) {
    heard.push_back(e);
    return 1;
  }
  // A nonzero answer from the base handler means that it took the event, and then it is not kept.
  // What is left is recorded and reported as handled.
  int OnButtonPress(CRSR_EVNT& e) override { return VIEW::OnButtonPress(e) ? 1 : Keep(e); }
  int OnButtonRelease(CRSR_EVNT& e) override { return VIEW::OnButtonRelease(e) ? 1 : Keep(e); }
  int OnCursorMove(CRSR_EVNT& e) override { return VIEW::OnCursorMove(e) ? 1 : Keep(e); }
};

// Pointer events in a pop-up window of a view reach the view in the view's
// content pixels, marked as the pop-up's; the view's own stay unmarked. The
// view has a frame and a title bar, which a pop-up has not.
TEST_F(Loop, PointerEventsInAPopUpArriveInTheViewsPixels) {
  // Set before the window is made and its chrome detected. With a frame of 3 and a title of 22, an
  // offset added by mistake to the pop-up's events would show in the coordinates.
  Headless::SetChrome(3, 22);
  PopUpHost host;
  host.window.window = System.CreateWindow(u"h", AREA(200, 150, 600, 450), nullptr, 0, nullptr, nullptr);
  ASSERT_NE(host.window.window, nullptr);
  System.MakeWindowMapping(host.window.window, &host);
  System.DetectChromeOffset(&host);
  host.window.Show(0);
  Run();  // the window's first show, resize and move close pop-ups: they go first
  WDGT shown;
  AREA a(40, 60, 140, 160);
  ASSERT_EQ(1, host.OnWidgetDeploy(&shown, a, AREA(), PAIR(0, 0), nullptr, 1));
  ASSERT_TRUE(host.satellites.FirstItem());
  VIEW::STLT* s = *host.satellites.FirstItem();
  ASSERT_NE(s->window.window, nullptr);
  EXPECT_EQ(s->area, AREA(40, 60, 140, 160)) << "kept in the view's pixels";
  // The pop-up starts at 40, 60 of the view's pixels. Its press at 5, 7 has to arrive as 45, 67
  // and its move to 9, 11 as 49, 71, both with mark 1; the press in the host's own window stays at
  // 30, 20 with mark 0.
  Headless::PushButton(s->window.window, 1, 1, 5, 7);
  Headless::PushMove(s->window.window, 9, 11);
  Headless::PushButton(s->window.window, 1, 0, 9, 11);
  Headless::PushButton(host.window.window, 1, 1, 30, 20);
  Run();
  struct SEEN {
    uint16_t kind;
    int x, y;
    uint8_t mark;
  } expected[] = {{EvntPress, 45, 67, 1}, {EvntMove, 49, 71, 1}, {EvntRelease, 49, 71, 1}, {EvntPress, 30, 20, 0}};
  // Must hold before the loop below, which uses the index of a heard event for expected too.
  ASSERT_EQ(host.heard.size(), std::size(expected));
  for (size_t i = 0; i < host.heard.size(); ++i) {
    EXPECT_EQ(host.heard[i].kind, expected[i].kind) << i;
    EXPECT_EQ(host.heard[i].x, expected[i].x) << i;
    EXPECT_EQ(host.heard[i].y, expected[i].y) << i;
    EXPECT_EQ(host.heard[i].toolkitMark, expected[i].mark) << i;
  }
  // The pop-up is closed while its host is still mapped and has its window; after that the host is
  // taken down in the same order as in TearDown.
  host.CloseExpansion();
  System.DropWindowMapping(nullptr, &host);
  System.DeleteWindow(host.window.window);
  host.window.window = nullptr;
  Headless::SetChrome(0, 22);  // the backend's own
}

// Every pointer button reaches the view as its number, and while it is held
// moves carry its held modifier: left, middle and right alike, also when the
// release is queued before the moves of the drag are served.
TEST_F(Loop, EachButtonIsReportedWithItsHeldModifier) {
  // These handlers do not call the base class, so the events are kept just as the loop delivers
  // them.
  struct Heard : VIEW {
    std::vector<CRSR_EVNT> events;
    int OnButtonPress(CRSR_EVNT& e) override { events.push_back(e); return 1; }
    int OnButtonRelease(CRSR_EVNT& e) override { events.push_back(e); return 1; }
    int OnCursorMove(CRSR_EVNT& e) override { events.push_back(e); return 1; }
  } heard;
  heard.window.window = System.CreateWindow(u"b", AREA(100, 100, 300, 250), nullptr, 0, nullptr, nullptr);
  ASSERT_NE(heard.window.window, nullptr);
  System.MakeWindowMapping(heard.window.window, &heard);
  System.DetectChromeOffset(&heard);
  heard.window.Show(0);
  const struct {
    int button;
    unsigned held;
  } cases[] = {{1, ModLeft}, {2, ModMiddle}, {3, ModRight}};
  const unsigned anyHeld = ModLeft | ModMiddle | ModRight;
  for (const auto& c : cases) {
    heard.events.clear();
    // The four events are queued together, so the button is already up again in the queue when the
    // first move is served. That move must still carry the modifier, and the move after the
    // release must not.
    Headless::PushButton(heard.window.window, c.button, 1, 30, 40, 0);
    Headless::PushMove(heard.window.window, 35, 45);
    Headless::PushButton(heard.window.window, c.button, 0, 35, 45, 0);
    Headless::PushMove(heard.window.window, 40, 50);
    Run();
    // Keeps the events with an x of 30 or more. The pushed ones have 30, 35, 35 and 40, so events
    // that come from elsewhere with a smaller x do not disturb the count.
    std::vector<CRSR_EVNT> pointer;
    for (const CRSR_EVNT& e : heard.events)
      if (e.x >= 30) pointer.push_back(e);
    ASSERT_EQ(pointer.size(), 4u) << c.button;
    EXPECT_EQ(pointer[0].kind, EvntPress) << c.button;
    EXPECT_EQ(pointer[0].button, unsigned(c.button));
    EXPECT_EQ(pointer[0].x, 30);
    EXPECT_EQ(pointer[0].y, 40);
    EXPECT_EQ(pointer[1].kind, EvntMove) << c.button;
    EXPECT_EQ(pointer[1].modifiers & anyHeld, c.held) << c.button;
    EXPECT_EQ(pointer[2].kind, EvntRelease) << c.button;
    EXPECT_EQ(pointer[2].button, unsigned(c.button));
    EXPECT_EQ(pointer[3].kind, EvntMove) << c.button;
    EXPECT_EQ(pointer[3].modifiers & anyHeld, 0u) << "nothing held after the release, button " << c.button;
  }
  System.DropWindowMapping(nullptr, &heard);
  System.DeleteWindow(heard.window.window);
  heard.window.window = nullptr;
}

TEST(KeyRecord, Table) {
  // Option is used up by the character it made and is gone from the result. With control the code
  // 1 becomes 0x61, the letter a, with a count of -1 and the modifier kept. The last two keys are
  // told by their key code with 0x8000 added, 0x24 giving 0x8024, and not by their character.
  struct Case { int code; char16_t ch; unsigned mods; unsigned value; int count; unsigned outMods; } cases[] = {
      {0x00, 0xE5, ModOption, 0xE5, 1, 0},               // option with a printable character
      {0x00, 1, ModControl, 0x61, -1, ModControl},       // control-A
      {0x24, 13, 0, 0x8024, 1, 0},                       // Return
      {0x33, 8, 0, 0x8033, 1, 0},                        // Delete (backspace)
  };
  for (const Case& c : cases) {
    PEVT e{};
    e.kind = EvKeyDown;
    e.keyCode = c.code;
    e.chars[0] = c.ch;
    e.charCount = 1;
    KYBD_EVNT k;
    SYST_GRPH::MakeKeyRecord(e, c.mods, k);
    EXPECT_EQ(k.keyValue, c.value) << c.code;
    EXPECT_EQ(k.count, c.count) << c.code;
    EXPECT_EQ(k.modifiers, c.outMods) << c.code;
    // The value fills the low 16 bits and the modifiers the bits above them.
    EXPECT_EQ(k.combined, (c.value & 0xFFFF) | (c.outMods << 16));
  }
}

TEST(PixelRule, HorizontalLines) {
  unsigned char buffer[10 * 100 * 4] = {};
  PCTX* c = PCTX::OverMemory(buffer, 10, 100, 40, 32);
  ASSERT_NE(c, nullptr);
  // width 2 at platform y 95 covers rows 4 and 5 from the top; width 1 at 94 row 5
  struct Case { double y, w; int rows[2]; } cases[] = {{95, 2, {4, 5}}, {94, 1, {5, 5}}};
  // Platform y counts from the bottom, so in 100 rows the line at 95 of width 2 spans 94 to 96,
  // which is rows 5 and 4 from the top. The line at 94 of width 1 spans 93.5 to 94.5, half of row
  // 5 and half of row 6, and has to fill row 5 alone; the table names that row twice.
  for (const Case& k : cases) {
    memset(buffer, 0, sizeof buffer);
    c->SetStrokeColor(1, 1, 1, 1);
    c->SetLineWidth(k.w);
    c->BeginPath();
    c->MoveTo(0, k.y);
    c->LineTo(10, k.y);
    c->StrokePath();
    // Goes through the whole height, so a line that also touches a neighbouring row fails too.
    for (int row = 0; row < 100; ++row) {
      bool expect = row == k.rows[0] || row == k.rows[1];
      EXPECT_EQ(c->Pixel(3, row) == 0xFFFFFF, expect) << "y " << k.y << " row " << row;
    }
  }
  delete c;
}

TEST(PrinterPage, PixelsFromPage) {
  PAIR px;
  // The sizes are in hundredths of a millimetre, 2540 to the inch. The width is 21000 less two
  // margins of 500, so 20000 / 2540 * 150 = 1181.1; the height is 28700 / 2540 * 150 = 1694.9.
  // Both are cut down to whole pixels, not rounded.
  GRPH::PageSizeInPixels(PAIR(21000, 29700), AREA(500, 500, 500, 500), PAIR(150, 150), 0, px);
  EXPECT_EQ(px, PAIR(1181, 1694));
  // With 1 as the fourth argument width and height change places.
  GRPH::PageSizeInPixels(PAIR(21000, 29700), AREA(500, 500, 500, 500), PAIR(150, 150), 1, px);
  EXPECT_EQ(px, PAIR(1694, 1181));
  // A resolution of 0 gives the same result as 150.
  GRPH::PageSizeInPixels(PAIR(21000, 29700), AREA(500, 500, 500, 500), PAIR(0, 0), 0, px);
  EXPECT_EQ(px, PAIR(1181, 1694));
}

}  // namespace
