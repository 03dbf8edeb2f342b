// A page's scrolling and drag selection by the pointer: the wheel scrolls
// the nearest box that scrolls (or is left to the layer when none does), the
// scroll bar shown near a box's edge is dragged by its thumb and paged by
// its track, its repeat steps arrive as page messages, and a drag over text
// selects what it passes. Positions and pixels are read back from the page.
#include "PageKit.h"

#include <cstring>
#include <string>

#include "composer/Composer.h"
#include "sys/Events.h"
#include "widgets/Globals.h"
#include "widgets/ScrollBar.h"

namespace {

constexpr unsigned Red = 0xC81E1E, Blue = 0x1E1EC8, White = 0xFFFFFF;
enum : unsigned { WheelUp = 4, WheelDown = 5, LeftHeld = 0x100 };

// Stripes of 100 px, red first, then blue, and so on.
std::string Stripes(int count) {
  std::string html = "<body style='margin:0;background:#fff'>";
  for (int i = 0; i < count; ++i)
    html += std::string("<div style='height:100px;background:") + (i % 2 ? "#1e1ec8" : "#c81e1e") + "'></div>";
  return html + "</body>";
}

class PageScroll : public PageKit {
protected:
  void SetUp() override {
    PageKit::SetUp();
    // The checker patterns the bars are drawn with.
    static const int made = Global.MakeOwnedResources();
    (void)made;
  }
  CRSR_EVNT Pointer(uint16_t kind, int x, int y, unsigned button, unsigned modifiers = 0) {
    return PointerEvent(kind, x, y, button, modifiers);
  }
  int Press(int x, int y, unsigned button, unsigned modifiers = 0) {
    CRSR_EVNT e = Pointer(EvntPress, x, y, button, modifiers);
    return page->OnButtonPress(e);
  }
  void Release(int x, int y, unsigned button) {
    CRSR_EVNT e = Pointer(EvntRelease, x, y, button);
    page->OnButtonRelease(e);
  }
  void Move(int x, int y, unsigned modifiers = 0) {
    CRSR_EVNT e = Pointer(EvntMove, x, y, 0, modifiers);
    page->OnCursorMove(e);
  }
  HTML_CMPS& C() { return Layout().cmps; }
  // The surface's colour at a point, after the pending paint.
  unsigned At(int x, int y) {
    C().Render(nullptr, 0);
    const uint8_t* q = surface.pixmap.Row(y) + 4 * x;
    return unsigned(q[1]) << 16 | unsigned(q[2]) << 8 | q[3];
  }
  // The stripe colour at document position y.
  static unsigned StripeAt(int y) { return (y / 100) % 2 ? Blue : Red; }
};

TEST_F(PageScroll, TheWheelScrollsThePageAndPaintsItsBar) {
  Load(Stripes(30));
  ASSERT_EQ(C().contentHeight, 3000);
  ASSERT_EQ(At(100, 90), Red);
  ASSERT_EQ(At(100, 110), Blue);

  EXPECT_EQ(Press(400, 300, WheelDown), 1);
  EXPECT_EQ(page->pointerMode, PAGE::PointerDraggingVertical);
  Release(400, 300, WheelDown);
  EXPECT_EQ(page->pointerMode, 0);
  EXPECT_EQ(C().scrollY, 50);
  EXPECT_EQ(At(100, 40), Red) << "document y 90";
  EXPECT_EQ(At(100, 60), Blue) << "document y 110";
  // The bar shown for the turn is painted at the page's right edge.
  ROLL_WDGT* bar = C().verticalBar;
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->area.right, 800);
  int painted = 0;
  for (int y = bar->area.top; y < bar->area.bottom; y += 7) {
    unsigned c = At(bar->area.left + 4, y);
    painted += c != Red && c != Blue && c != White;
  }
  EXPECT_GT(painted, 40) << "the bar's pixels over the stripes";

  for (int turn = 0; turn < 3; ++turn) {
    Press(400, 300, WheelUp);
    Release(400, 300, WheelUp);
  }
  EXPECT_EQ(C().scrollY, 0) << "no further than the top";
  EXPECT_EQ(At(100, 90), Red);
  for (int turn = 0; turn < 80; ++turn) {
    Press(400, 300, WheelDown);
    Release(400, 300, WheelDown);
  }
  EXPECT_EQ(C().scrollY, 3000 - 600) << "no further than the bottom";
  EXPECT_EQ(At(100, 599), StripeAt(2999));
}

TEST_F(PageScroll, TheWheelScrollsTheNearestScrollingBoxOrIsLeftToTheLayer) {
  Load("<body style='margin:0;background:#fff'><div id=box style='overflow:auto;width:300px;height:200px'>"
       "<div style='height:100px;background:#c81e1e'></div><div style='height:900px;background:#1e1ec8'></div>"
       "</div><p>below</p></body>");
  ASSERT_LT(C().contentHeight, 600);
  AREA box = Box("box");
  EXPECT_EQ(Press(box.left + 20, box.top + 20, WheelDown), 1);
  Release(box.left + 20, box.top + 20, WheelDown);
  ELMT_LYOT* own = C().Lay(E("box"));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->scrollY, 50) << "the box's own content scrolled";
  EXPECT_EQ(C().scrollY, 0) << "the page did not";
  EXPECT_EQ(At(box.left + 20, box.top + 40), Red) << "box y 90";
  EXPECT_EQ(At(box.left + 20, box.top + 60), Blue) << "box y 110";
  EXPECT_EQ(At(box.left + 20, box.bottom + 5), White) << "nothing spills below the box";

  // Below the box nothing scrolls: the turn is not used.
  AREA below = Box("box");
  EXPECT_EQ(Press(20, below.bottom + 30, WheelDown), 0);
  EXPECT_EQ(page->pointerMode, 0);
  EXPECT_EQ(C().scrollY, 0);
}

TEST_F(PageScroll, TheBarsThumbDragsAndItsTrackPagesThePage) {
  Load(Stripes(30));
  // Near the right edge the page's bar is shown.
  Move(795, 300);
  ROLL_WDGT* bar = C().verticalBar;
  ASSERT_NE(bar, nullptr);
  ASSERT_NE(C().scrollElement, nullptr);
  bar->Distribute();
  ASSERT_GT(bar->thumbLength, 0);
  ASSERT_EQ(bar->Range(), 3000 - 600);
  const int thumb = bar->trackStart + bar->thumbPosition + bar->thumbLength / 2;

  // The thumb, dragged 100 px down and released: no click on the page.
  Press(795, thumb, 1, 0);
  EXPECT_EQ(page->pointerMode, PAGE::PointerDraggingVertical);
  Move(795, thumb + 100, LeftHeld);
  const long expected = 100L * bar->Range() / bar->Travel();
  EXPECT_NEAR(C().scrollY, expected, bar->Range() / bar->Travel() + 1);
  Release(795, thumb + 100, 1);
  EXPECT_EQ(page->pointerMode, 0);
  const int dragged = C().scrollY;
  EXPECT_EQ(At(100, 0), StripeAt(dragged));
  EXPECT_EQ(At(100, 599), StripeAt(dragged + 599));

  // The track below the thumb: one page further.
  Move(795, 590);
  bar->Distribute();
  Press(795, bar->trackEnd - 20, 1, 0);
  Release(795, bar->trackEnd - 20, 1);
  EXPECT_EQ(C().scrollY, dragged + 600);

  // A repeat step from the bar's timer arrives as a page message.
  MSSG_EVNT step{};
  step.kind = EvntMessage;
  step.code = PAGE::MsgScrollBarStep;
  step.data1 = CMPS_VERTICAL_BAR;
  long to = 1234;
  std::memcpy(step.words, &to, sizeof to);
  EXPECT_EQ(page->OnMessage(step), 1);
  EXPECT_EQ(C().scrollY, 1234);
  EXPECT_EQ(bar->offset, 1234) << "the bar follows";
  EXPECT_EQ(At(100, 0), StripeAt(1234));
}

TEST_F(PageScroll, ADragOverTextSelectsWhatItPasses) {
  Load("<body style='margin:0'><p id=p style='margin:0;font:20px/30px sans-serif'>alpha beta gamma</p></body>");
  HTML_NODE* text = E("p")->branch;
  ASSERT_TRUE(text && !text->IsElement());
  PLOT* run = C().ShownPlot(text);
  ASSERT_TRUE(run && run->IsRun());
  auto at = [&](int index) {
    PAIR p;
    EXPECT_TRUE(C().CharacterToPixel(run, index, p)) << index;
    return p;
  };
  // Each end takes in the character it lies on: a drag is pressed and
  // released 1 px inside the first and the last character it passes.
  struct ROW {
    int from, to;  // those characters' edges, nudged 1 px towards the character
    int fromNudge, toNudge;
    const char16_t* selected;
  };
  const ROW rows[] = {
      {0, 9, 1, 1, u"alpha beta"},     // forwards from the start
      {16, 6, -1, 1, u"beta gamma"},   // backwards from the end
  };
  for (const ROW& r : rows) {
    PAIR from = at(r.from), to = at(r.to);
    from.x += r.fromNudge, to.x += r.toNudge;
    Move(from.x, from.y);
    EXPECT_EQ(page->pointerMode, 33) << "over text";
    Press(from.x, from.y, 1);
    EXPECT_FALSE(C().HasSelection()) << "a press clears the last selection";
    EXPECT_EQ(page->pointerMode, 34);
    Move((from.x + to.x) / 2, to.y, LeftHeld);
    Move(to.x, to.y, LeftHeld);
    Release(to.x, to.y, 1);
    TEXT<char16_t> selected;
    C().LaySelectionText(selected);
    EXPECT_EQ(std::u16string(selected.data ? selected.data : u"", selected.count), r.selected);
  }
  // A click without a drag leaves nothing selected.
  PAIR inside = at(3);
  Move(inside.x, inside.y);
  Press(inside.x, inside.y, 1);
  Release(inside.x, inside.y, 1);
  EXPECT_FALSE(C().HasSelection());
}

TEST_F(PageScroll, TheCaretAndDeleteKeysEditOnlyEditableText) {
  Load("<body style='margin:0'>"
       "<p id=e contenteditable style='margin:0;font:20px/30px sans-serif'>alpha beta</p>"
       "<p id=f style='margin:0;font:20px/30px sans-serif'>fixed text</p></body>");
  auto text = [&](const char* id) {
    HTML_NODE* n = E(id)->branch;
    if (!n || !n->IsRecord()) return std::u16string(u"(none)");
    const TEXT<char16_t>& t = static_cast<HTML_TEXT*>(n)->text;
    // An edited record is written back from its runs, each followed by a
    // space; the page shows it collapsed.
    std::u16string shown(t.data ? t.data : u"", t.count);
    while (!shown.empty() && shown.back() == u' ') shown.pop_back();
    return shown;
  };
  auto key = [&](unsigned value, unsigned modifiers = 0) {
    KYBD_EVNT k{};
    k.kind = EvntKeyPress;
    k.keyValue = value;
    k.modifiers = modifiers;
    k.combined = value | (modifiers << 16);
    page->OnKeyPress(k);
  };
  auto click = [&](PAIR at) {
    Move(at.x, at.y);
    Press(at.x, at.y, 1);
    Release(at.x, at.y, 1);
  };
  auto place = [&](const char* id, int index) {
    C().Render(nullptr, 0);  // laid out again after an edit
    PLOT* run = C().ShownPlot(E(id)->branch);
    PAIR p;
    EXPECT_TRUE(run && C().CharacterToPixel(run, index, p));
    return p;
  };
  // A click after "alpha" puts the caret there.
  click(place("e", 5));
  ASSERT_NE(C().caretPlot, nullptr);
  EXPECT_EQ(C().caretOffset, 5);
  key(KeyDelete);
  EXPECT_EQ(text("e"), u"alph beta") << "the character before the caret";
  key(KeyForwardDelete);
  EXPECT_EQ(text("e"), u"alphbeta") << "the character after it";
  // A selection is taken as a whole.
  auto select = [&](const char* id, int first, int last) {
    const PAIR from = place(id, first), to = place(id, last);
    Move(from.x + 1, from.y);
    Press(from.x + 1, from.y, 1);
    Move(to.x + 1, to.y, LeftHeld);
    Release(to.x + 1, to.y, 1);
  };
  select("e", 4, 7);
  ASSERT_TRUE(C().HasSelection());
  key(KeyDelete);
  EXPECT_FALSE(C().HasSelection());
  EXPECT_EQ(text("e"), u"alph");

  // Text the page does not let its reader edit keeps every character.
  click(place("f", 3));
  EXPECT_EQ(C().caretPlot, nullptr) << "no caret in fixed text";
  select("f", 0, 4);
  ASSERT_TRUE(C().HasSelection());
  key(KeyDelete);
  key(KeyForwardDelete);
  EXPECT_EQ(text("f"), u"fixed text");
  // Escape drops the selection.
  key(KeyEscape);
  EXPECT_FALSE(C().HasSelection());
}

TEST_F(PageScroll, TheCaretInEditableTextIsDrawnAndBlinksOnThePagesClock) {
  Load("<body style='margin:0'>"
       "<p id=e contenteditable style='margin:0;font:20px/30px sans-serif;color:#000'>alpha beta</p>"
       "<p id=f style='margin:0;font:20px/30px sans-serif;color:#000'>fixed text</p></body>");
  auto place = [&](const char* id, int index) {
    PLOT* run = C().ShownPlot(E(id)->branch);
    PAIR p;
    EXPECT_TRUE(run && C().CharacterToPixel(run, index, p));
    return p;
  };
  auto click = [&](PAIR at) {
    Move(at.x, at.y);
    Press(at.x, at.y, 1);
    Release(at.x, at.y, 1);
  };
  // Dark pixels in the column of a caret place, over its line.
  auto column = [&](PAIR at) {
    int dark = 0;
    for (int y = at.y - 15; y < at.y + 15; ++y) dark += At(at.x, y) == 0x000000;
    return dark;
  };
  const PAIR first = place("e", 5), second = place("e", 6);
  ASSERT_TRUE(first.y >= 15 && second.x > first.x) << "both places are on the first line";
  ASSERT_EQ(column(first), 0) << "no caret yet";
  click(first);
  ASSERT_EQ(C().caretOffset, 5);
  EXPECT_GE(column(first), 15) << "drawn at once";
  struct STEP {
    long ms;
    bool shown;
  } steps[] = {{499, true}, {1, false}, {499, false}, {1, true}, {500, false}};
  for (const STEP& s : steps) {
    Advance(s.ms);
    const int dark = column(first);
    if (s.shown) EXPECT_GE(dark, 15) << "after " << s.ms << " ms more";
    else EXPECT_LE(dark, 2) << "after " << s.ms << " ms more: nothing of it left";
  }
  // Moved while hidden: shown at its new place at once, the old one clear; it blinks anew.
  KYBD_EVNT right{};
  right.kind = EvntKeyPress;
  right.keyValue = KeyRight;
  right.combined = KeyRight;
  page->OnKeyPress(right);
  ASSERT_EQ(C().caretOffset, 6);
  EXPECT_GE(column(second), 15);
  EXPECT_LE(column(first), 2);
  Advance(499);
  EXPECT_GE(column(second), 15);
  Advance(1);
  EXPECT_LE(column(second), 2);
  // In text the reader may not edit there is no caret to draw, and nothing blinks.
  click(place("f", 3));
  Advance(500);
  EXPECT_LE(column(second), 2);
  EXPECT_LE(column(place("f", 3)), 2);
  Advance(500);
  EXPECT_LE(column(second), 2);
}

// The surface a waiting layer lends, with the order of its calls: s a
// start, p a stop, w a wake of the waiter. The first `resized` starts say
// the layer's area changed since it was read.
struct WAITED_SURFACE : KIT_SURFACE {
  std::string calls;
  int resized = 0;
  GRPH* StartDrawing(int& changed) override {
    calls += 's';
    GRPH* g = KIT_SURFACE::StartDrawing(changed);
    if (resized > 0) {
      --resized;
      changed = 1;
    }
    return g;
  }
  void StopDrawing(AREA) override { calls += 'p'; }
  void WakeWaiter() override { calls += 'w'; }
};

// A paint a layer waits for wakes it once, after the page handed the
// surface back for the last time (a resized layer is painted twice); a
// paint no one waits for wakes no one.
TEST_F(PageScroll, APaintALayerWaitsForWakesItOnceWhenItIsOver) {
  Load(Stripes(3));
  WAITED_SURFACE waited;
  holder.painting = &waited;
  Layout().surface = &waited;
  struct {
    unsigned flags;
    int resized;
    const char* calls;
  } cases[] = {
      {PAINT_NESTED | PAINT_FULL, 0, "spw"}, {PAINT_NESTED, 0, "spw"}, {PAINT_NESTED, 1, "spspw"},
      {PAINT_FULL, 0, "sp"},                 {0, 1, "spsp"},
  };
  for (auto& c : cases) {
    waited.calls.clear();
    waited.resized = c.resized;
    ASSERT_EQ(page->PostMessage(PAGE::MsgPaint, 0, long(c.flags), 0), 1);
    page->DispatchEvents(0);
    EXPECT_EQ(waited.calls, c.calls) << "flags " << c.flags << ", resized " << c.resized;
  }
  Layout().surface = &surface;
  holder.painting = nullptr;
}

}  // namespace
