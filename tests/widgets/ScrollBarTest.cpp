// The scroll bar: thumb arithmetic, stepping, repeat timing, dragging, wheel.
#include <unistd.h>

#include "WidgetKit.h"
#include "widgets/ScrollBar.h"

namespace {

// Tests a horizontal bar 200 pixels long over an extent of 1000 with a page of 100, starting at
// offset 450. Presses, moves and clock steps go straight to the bar; its offset, thumb, timer and
// the codes noted by the holder are then checked. The offset runs from 0 to 1000 - 100 = 900.
struct Roll : ::testing::Test {
  kit::HOLDER holder;
  ROLL_WDGT bar;
  void SetUp() override {
    kit::GrantFonts();
    bar.Configure(1404, u"", VRNT(), &holder, 0);
    bar.SetArea(AREA(0, 0, 200, 12), 0);  // horizontal, track 200
    bar.SetRatio(1000, 100, 0);
    Offset(450, 0);
    bar.Distribute();
  }
  void Offset(int o, unsigned flags) {
    VRNT v;
    v.SetInt4(o);
    bar.SetValue(v, flags);
  }
  CRSR_EVNT Press(int x, int y = 5, unsigned button = 1) { return kit::Pointer(EvntPress, x, y, button); }
};

}  // namespace

TEST_F(Roll, ThumbArithmetic) {
  // The thumb is 40 long, not the 20 that 200 * 100 / 1000 would give. That leaves 160 pixels of
  // travel, so offset 450 puts it at 450 * 160 / 900 = 80.
  EXPECT_EQ(40, bar.thumbLength);
  EXPECT_EQ(80, bar.thumbPosition);
  // 0x80000000 is not taken as an offset, and neither is a quad below; both leave 450 in place.
  Offset(0x80000000, 0);
  EXPECT_EQ(450, bar.offset);
  VRNT quad;
  quad.SetQuad(5);
  bar.SetValue(quad, 0);
  EXPECT_EQ(450, bar.offset);
  Offset(900, 0);
  EXPECT_EQ(160, bar.thumbPosition);
  EXPECT_EQ(1, bar.IsValid());
}

TEST_F(Roll, NoThumbWhenThePageCoversTheExtent) {
  bar.SetRatio(100, 100, 0);
  bar.Distribute();
  EXPECT_EQ(0, bar.thumbLength);
  EXPECT_EQ(-1, bar.thumbPosition);
  CRSR_EVNT p = Press(10);
  // Without a thumb the press is still consumed, but it moves nothing, starts no timer and sends
  // no note.
  EXPECT_EQ(1, bar.OnButtonPress(p));
  EXPECT_EQ(450, bar.offset);
  EXPECT_EQ(0u, bar.repeatTimer);
  EXPECT_TRUE(holder.notes.empty());
  bar.Render(AREA());
  // the whole inner box shows the track pattern
  int a = holder.Pixel(100, 5), b = holder.Pixel(101, 5);
  EXPECT_TRUE(a == 0xF0F0F0 || a == 0xCCCCCC);
  EXPECT_TRUE(b == 0xF0F0F0 || b == 0xCCCCCC);
}

TEST_F(Roll, PressesStep) {
  struct CASE {
    int x, offset;
  } cases[] = {{10, 445}, {40, 350}, {195, 455}, {150, 550}};
  for (const CASE& c : cases) {
    // Each press moves the bar, so every case starts again from 450 with the thumb at 80 to 120.
    // Presses at 10 and 195 hit the ends and step by 5; those at 40 and 150 hit the track beside
    // the thumb and step by a page of 100.
    Offset(450, 0);
    holder.notes.clear();
    CRSR_EVNT p = Press(c.x), r = kit::Pointer(EvntRelease, c.x, 5, 1);
    bar.OnButtonPress(p);
    EXPECT_EQ(c.offset, bar.offset) << c.x;
    EXPECT_EQ(std::vector<unsigned>{128}, holder.Codes());
    bar.OnButtonRelease(r);
    EXPECT_EQ(0u, bar.repeatTimer);
  }
}

TEST_F(Roll, RepeatStartsAfter200ThenEvery100) {
  CRSR_EVNT p = Press(40);
  bar.OnButtonPress(p);
  // Drops the note of the press itself, so the first note left is the first repeat.
  holder.notes.clear();
  AdvanceClock(199);
  EXPECT_EQ(0, holder.CountCode(64));  // primed only
  AdvanceClock(1);
  EXPECT_EQ(1, holder.CountCode(64));
  AdvanceClock(370);  // ticks at 300, 400 and 500
  EXPECT_EQ(4, holder.CountCode(64));
  CRSR_EVNT r = kit::Pointer(EvntRelease, 40, 5, 1);
  bar.OnButtonRelease(r);
  AdvanceClock(1000);
  EXPECT_EQ(4, holder.CountCode(64));
  EXPECT_EQ(350 - 100, int(holder.notes.front().value));  // proposed, not applied
  EXPECT_EQ(350, bar.offset);
}

TEST_F(Roll, DragMovesTheOffsetAndEnds) {
  int s = bar.trackStart + bar.thumbPosition;
  // The thumb is gripped 10 pixels in. Moving to s + 50 shifts it by 40, from 80 to 120, and the
  // offset becomes 120 * 900 / 160 = 675.
  CRSR_EVNT p = Press(s + 10);
  bar.OnButtonPress(p);
  EXPECT_EQ(1, bar.dragging);
  CRSR_EVNT far = kit::Pointer(EvntMove, s + 50, 80, 0, ModLeft);
  bar.OnCursorMove(far);
  EXPECT_EQ(450, bar.offset);  // 80 pixels away across the bar
  CRSR_EVNT m = kit::Pointer(EvntMove, s + 50, 79, 0, ModLeft);
  bar.OnCursorMove(m);
  EXPECT_EQ(120 * 900 / 160, bar.offset);
  CRSR_EVNT r = kit::Pointer(EvntRelease, s + 50, 5, 1);
  bar.OnButtonRelease(r);
  EXPECT_EQ(1024u, holder.notes.back().code);
  EXPECT_EQ(0, bar.dragging);
}

TEST_F(Roll, WheelStopsAtTheRange) {
  Offset(900 - 20, 0);
  // Button 5 scrolls on by 50 and button 4 back by 50; 880 + 50 is cut to 900.
  CRSR_EVNT w = Press(100, 5, 5);
  bar.OnButtonPress(w);
  EXPECT_EQ(900, bar.offset);
  bar.OnButtonPress(w);
  EXPECT_EQ(900, bar.offset);
  CRSR_EVNT up = Press(100, 5, 4);
  bar.OnButtonPress(up);
  EXPECT_EQ(850, bar.offset);
}

TEST_F(Roll, DrawsThumbAndTrack) {
  bar.Render(AREA());
  int x0 = bar.thumbPosition, xR = x0 + bar.thumbLength;
  // thumb pattern in the middle of the thumb, track pattern outside it
  int mid = holder.Pixel((x0 + xR) / 2, 5);
  EXPECT_TRUE(mid == 0xF9ECEC || mid == 0x9F9F9F) << std::hex << mid;
  int track = holder.Pixel(20, 5);
  EXPECT_TRUE(track == 0xF0F0F0 || track == 0xCCCCCC);
  EXPECT_EQ(0x656565, holder.Pixel(x0 + 2, 11));
  EXPECT_EQ(bar.thumbPosition, bar.drawnPosition);
  // an incremental move repaints only what the thumb uncovered
  Offset(900, WfRender);
  int now = holder.Pixel((x0 + xR) / 2, 5);
  EXPECT_TRUE(now == 0xF0F0F0 || now == 0xCCCCCC);
}
