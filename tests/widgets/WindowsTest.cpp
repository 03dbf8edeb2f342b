// Windows, the window map and the window callbacks, headless.
#include "WindowFixture.h"

namespace {

struct Windows : WindowTest {};

struct Placed : Recorder {
  // Focus goes up on gaining and down on losing, so 1 means the view has it now.
  int moves = 0, resizes = 0, stacks = 0, focus = 0;
  unsigned lastStack = 0;
  // Moves and resizes are counted and then passed on to the base classes; stacking and focus
  // events end here.
  int OnWindowMove(MOVE_EVNT& e) override { ++moves; return VIEW::OnWindowMove(e); }
  int OnWindowResize(SIZE_EVNT& e) override { ++resizes; return Recorder::OnWindowResize(e); }
  int OnWindowStack(STCK_EVNT& e) override { ++stacks; lastStack = e.state; return 1; }
  int OnFocusIn(FCLZ_EVNT&) override { ++focus; return 0; }
  int OnFocusOut(FCLZ_EVNT&) override { --focus; return 0; }
};

TEST_F(Windows, MoveAndResizeCallbacks) {
  // Must come before Open, which reads the side width and title height into the view.
  Headless::SetChrome(1, 22);
  Placed v;
  Open(v, AREA(100, 100, 300, 250));
  EXPECT_EQ(v.sideWidth, 1);
  EXPECT_EQ(v.titleHeight, 22);
  EXPECT_TRUE(v.state & VIEW::TitleBar);
  v.window.Show(0);
  Posted();  // first drawing: show, resize
  ASSERT_EQ(v.resizes, 1);
  EXPECT_EQ(v.size, PAIR(200, 150));
  EXPECT_EQ(v.position, PAIR(100, 100));
  // The user moves the frame, but position is that of the content: 50 + 1 for the side and 60 + 22
  // for the title bar give (51, 82).
  Headless::UserMove(v.window.window, 50, 60);  // frame's top-left
  EXPECT_EQ(v.moves, 1);
  EXPECT_EQ(v.position, PAIR(51, 82));
  AREA frame;
  ASSERT_TRUE(v.window.LayPlacement(frame));
  // The width becomes 200 + 30 - 10 = 220. The left edge moves as well, yet the move count stays
  // at 1.
  frame.right += 30;  // moved and resized in one step: only a resize
  frame.left += 10;
  v.window.SetPlacement(frame);
  EXPECT_EQ(v.moves, 1);
  EXPECT_EQ(v.resizes, 2);
  EXPECT_EQ(v.size.x, 220);
  Headless::Occlude(v.window.window, 1);
  // A covered window reports state 2, an uncovered one state 1.
  EXPECT_EQ(v.lastStack, 2u);
  Headless::Occlude(v.window.window, 0);
  EXPECT_EQ(v.lastStack, 1u);
  v.window.TakeFocus();
  EXPECT_EQ(v.focus, 1);
  EXPECT_TRUE(v.window.HasFocus());
  Close(v);
}

TEST_F(Windows, BorderlessAndLevels) {
  Headless::SetChrome(1, 22);
  Recorder parent, bare, pop, tool;
  Open(parent);
  // Flag 0x40 makes a window without a frame, so the chrome set above does not apply to it and its
  // title height stays 0.
  Open(bare, AREA(0, 0, 10, 10), 0x40);
  EXPECT_EQ(bare.titleHeight, 0);
  EXPECT_FALSE(bare.state & VIEW::TitleBar);
  EXPECT_EQ(System.DetectChromeOffset(&bare), 0);
  EXPECT_EQ(System.DetectChromeOffset(nullptr), 0);
  PWND* w = parent.window.window;
  // With the owner on level 3, flag 2 puts a window on level 13 and flag 4 on level 4, so both
  // stay above their owner.
  w->level = 3;
  PWND* two = System.CreateWindow(u"", AREA(0, 0, 10, 10), w, 2, nullptr, nullptr);
  PWND* four = System.CreateWindow(u"", AREA(0, 0, 10, 10), w, 4, nullptr, nullptr);
  EXPECT_EQ(Platform->Level(two), 13);
  EXPECT_EQ(Platform->Level(four), 4);
  EXPECT_FALSE(two->style & StyleMiniaturizable);
  EXPECT_FALSE(four->style & StyleMiniaturizable);
  // The two kinds differ in drops: flag 2 refuses them, flag 4 takes them.
  EXPECT_FALSE(two->acceptsDrops);
  EXPECT_TRUE(four->acceptsDrops);
  EXPECT_EQ(System.LayWindowScope(two), w);
  System.DeleteWindow(two);
  System.DeleteWindow(four);
  EXPECT_EQ(System.DeleteWindow(nullptr), 0);
}

TEST_F(Windows, WindowFromPointTakesTheFrontOne) {
  Recorder back, front;
  Open(back, AREA(0, 0, 100, 100));
  Open(front, AREA(50, 50, 150, 150));
  back.window.Show(0);
  front.window.Show(0);
  // The point lies in both windows; the one shown last is in front and wins.
  EXPECT_EQ(System.WindowFromPoint(PAIR(60, 60)), front.window.window);
  EXPECT_EQ(System.WindowFromPoint(PAIR(10, 10)), back.window.window);
  EXPECT_EQ(System.WindowFromPoint(PAIR(150, 60)), nullptr);  // the right edge is outside
  back.window.Show(0);  // to the front
  EXPECT_EQ(System.WindowFromPoint(PAIR(60, 60)), back.window.window);
  front.window.Hide();
  // Only the hidden window covers this point, and hidden windows are not found.
  EXPECT_EQ(System.WindowFromPoint(PAIR(120, 120)), nullptr);
}

TEST_F(Windows, MapEntriesAndSerials) {
  Recorder v;
  // Mapping a view before its window exists makes an entry with a serial but no window.
  unsigned pending = System.MakeWindowMapping(nullptr, &v);
  PWND* main = System.CreateWindow(u"", AREA(0, 0, 10, 10), nullptr, 0, nullptr, nullptr);
  PWND* satellite = System.CreateWindow(u"", AREA(0, 0, 10, 10), nullptr, 0x40, nullptr, nullptr);
  EXPECT_EQ(System.MakeWindowMapping(main, &v), pending);  // the pending entry is filled in
  unsigned other = System.MakeWindowMapping(satellite, &v);
  // A second window of the same view gets an entry of its own with a higher serial.
  EXPECT_GT(other, pending);
  EXPECT_EQ(System.FindWindowView(satellite), &v);
  // Naming a window drops that entry alone; the null window further down drops all entries of the
  // view, after which the serial finds nothing either.
  System.DropWindowMapping(satellite, &v);
  EXPECT_EQ(System.FindWindowView(satellite), nullptr);
  EXPECT_EQ(System.FindWindowView(main), &v);
  System.MakeWindowMapping(satellite, &v);
  System.DropWindowMapping(nullptr, &v);
  EXPECT_EQ(System.FindWindowView(main), nullptr);
  EXPECT_EQ(System.FindWindowView(satellite), nullptr);
  EXPECT_EQ(System.FindMappedView(pending), nullptr);
  System.DeleteWindow(main);
  System.DeleteWindow(satellite);
}

TEST_F(Windows, CloseNotificationClosesOnlyTheOwnWindowOnce) {
  struct Counting : Recorder {
    // Counts the calls and still closes the view through the base.
    int closes = 0;
    int Close() override { ++closes; return VIEW::Close(); }
  } v;
  Open(v);
  PWND* satellite = System.CreateWindow(u"", AREA(0, 0, 10, 10), nullptr, 0x40, nullptr, nullptr);
  System.MakeWindowMapping(satellite, &v);
  System.DeleteWindow(satellite);  // a satellite does not close its view
  EXPECT_EQ(v.closes, 0);
  // The Closing bit stands for a close already under way, so the close box must not call Close a
  // second time.
  v.state |= VIEW::Closing;  // already closing: not closed again
  Headless::UserClose(v.window.window);
  EXPECT_EQ(v.closes, 0);
  // The map holds the address of v, which lives on the stack, so its entries must go before the
  // test ends.
  System.DropWindowMapping(nullptr, &v);
}

// The close box of a window no view holds closes it; a view's pop-up and the
// window of a view already closing stay until the view ends them. A view's
// window closed behind its back leaves the view without it.
TEST_F(Windows, CloseBoxOfWindowsNoOpenViewOwns) {
  Recorder v;
  Open(v);
  enum WHOSE { Nobody, PopUp, ClosingView };
  struct ROW {
    const char* name;
    WHOSE whose;
    bool stays;
  };
  const ROW rows[] = {{"no view holds it", Nobody, false},
                      {"a view's pop-up", PopUp, true},
                      {"the window of a closing view", ClosingView, true}};
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.name);
    // Only the closing row uses the view's own window; the other two rows replace it with a new
    // one, mapped to the view only for the pop-up.
    PWND* w = v.window.window;
    if (row.whose != ClosingView) w = System.CreateWindow(u"", AREA(0, 0, 10, 10), nullptr, 0x40, nullptr, nullptr);
    if (row.whose == PopUp) System.MakeWindowMapping(w, &v);
    if (row.whose == ClosingView) v.state |= VIEW::Closing;
    // Taken before the close, because w may be gone afterwards; the lookup by number then compares
    // addresses without reading through w.
    const int number = Platform->Number(w);
    Headless::UserClose(w);
    EXPECT_EQ(Platform->WindowWithNumber(number) == w, row.stays);
    EXPECT_EQ(v.window.window != nullptr, true);
    // The pop-up outlives its close box, so the test has to delete it.
    if (row.whose == PopUp) System.DeleteWindow(w);
    // Makes the view open again for the next row and for the steps after the loop.
    v.state &= ~VIEW::Closing;
  }
  PWND* own = v.window.window;
  // Deleting the window directly, not through the view, must still clear the view's pointer and
  // its map entry.
  System.DeleteWindow(own);
  EXPECT_EQ(v.window.window, nullptr);
  EXPECT_EQ(System.FindWindowView(own), nullptr);  // compared by address only
  // Without a window there is nowhere to send the message, so the answer is 0.
  EXPECT_EQ(System.SendMessage(&v, 257, 0, 0), 0);
  // The window pointer is null by now; DeleteWindow accepts that and answers 0.
  Close(v);
}

TEST_F(Windows, ShowWithFlagsAndCaption) {
  Recorder v;
  Open(v);
  v.caption.Load(u"Folder \u00e9");
  // The view's own caption wins over the argument; in the title the accented letter becomes the
  // two UTF-8 bytes C3 A9.
  EXPECT_EQ(v.window.SetCaption(u"ignored"), 1);
  EXPECT_STREQ(Headless::Title(v.window.window), "Folder \xc3\xa9");
  for (unsigned flags : {1u, 2u, 4u}) {
    // Hidden before each round, so that visibility cannot be left over from the previous flag.
    v.window.Hide();
    EXPECT_FALSE(v.window.IsVisible());
    v.window.Show(flags);
    EXPECT_TRUE(v.window.IsVisible());
  }
  v.window.Iconify();
  // An iconified window counts as not visible, like a hidden one.
  EXPECT_FALSE(v.window.IsVisible());
  EXPECT_EQ(v.log.find("show ") != std::string::npos, true);
}

TEST_F(Windows, ScreenFacts) {
  EXPECT_EQ(System.screenWidth, 1440);
  EXPECT_EQ(System.screenHeight, 900);
  EXPECT_EQ(System.screenDepth, 24);
  // SCREEN_GAMMA in the environment overrides the default of 2.2, so the test reads the same
  // variable.
  EXPECT_DOUBLE_EQ(System.gamma, getenv("SCREEN_GAMMA") ? atof(getenv("SCREEN_GAMMA")) : 2.2);
}

}  // namespace
