// Push buttons, check boxes and radio buttons, alone and in a rendered dialog.
#include <unistd.h>

#include "WidgetKit.h"
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/Frame.h"

namespace {

// Drives the push, check and radio widgets by calling their event handlers directly, then reads
// back state bits, planned sizes, pixels and the notification codes a kit::HOLDER records. The
// fixture's holder is the parent in most tests and its notes pile up across steps, so a test
// clears them where earlier steps would disturb a check. Configure comes first, and SetArea
// follows where a pointer position or a rendered image matters. Repeat timers are stepped with
// AdvanceClock, so no test waits on real time. The last test puts the kinds into one container and
// samples the image.
struct Buttons : ::testing::Test {
  kit::HOLDER holder;
  void SetUp() override { kit::GrantFonts(); }
  CRSR_EVNT Press(int x, int y, unsigned button = 1) { return kit::Pointer(EvntPress, x, y, button); }
  CRSR_EVNT Release(int x, int y, unsigned button = 1) { return kit::Pointer(EvntRelease, x, y, button); }
};

}  // namespace

TEST_F(Buttons, StandardLabels) {
  GATE_WDGT cancel, other, given;
  // A null label lets the id choose a standard text: 1063 yields "Cancel", while 1070 has none and
  // stays empty. An explicit label wins over the id, as "Stop" shows.
  cancel.Configure(1063, nullptr, VRNT(), &holder, 0);
  other.Configure(1070, nullptr, VRNT(), &holder, 0);
  given.Configure(1063, u"Stop", VRNT(), &holder, 0);
  EXPECT_TRUE(cancel.label == u"Cancel");
  EXPECT_EQ(6, cancel.labelLength);
  EXPECT_EQ(0, other.labelLength);
  EXPECT_TRUE(given.label == u"Stop");
  EXPECT_EQ(Global.fonts[1], cancel.font);
}

TEST_F(Buttons, PlannedSizes) {
  GATE_WDGT b;
  b.Configure(1, u"", VRNT(), &holder, 0);
  // The ascent is set by hand, after Configure, so that the expected height of 21 rests on a known
  // value and not on the font picked.
  b.ascent = 13;
  PAIR size;
  b.Planify(size, 0);
  EXPECT_EQ(PAIR(50, 21), size);
  b.holderFlags |= WhCompact;
  b.Planify(size, 0);
  EXPECT_EQ(PAIR(35, 21), size);
  // Without a border the minimum widths of 50 and 35 no longer apply, so an empty label plans to
  // nothing.
  b.SetBorder(0, 0, 0);
  b.Planify(size, 0);
  EXPECT_EQ(PAIR(0, 0), size);  // content only
  FLAG_WDGT f;
  f.Configure(2, u"", VRNT(), &holder, 0);
  f.Planify(size, 0);
  EXPECT_EQ(PAIR(16, 16), size);
  FORK_WDGT r;
  r.Configure(3, u"Radio", VRNT(), &holder, 0);
  r.Planify(size, 0);
  EXPECT_EQ(15 + Global.fonts[0]->Measure(u"Radio", 5, 0) + 11, size.x);
}

TEST_F(Buttons, CheckStyleClickedTwice) {
  GATE_WDGT b;
  b.Configure(5, u"Bold", VRNT(), &holder, WhCheckStyle);
  b.SetArea(AREA(0, 0, 60, 24), 0);
  for (int round = 1; round <= 2; ++round) {
    CRSR_EVNT p = Press(10, 10), r = Release(10, 10);
    b.OnButtonPress(p);
    b.OnButtonRelease(r);
    EXPECT_EQ(round == 1, bool(b.state & WsSignaled));
  }
  // Both rounds give the same three codes in the same order, so the codes alone do not tell which
  // way the button toggled; only the WsSignaled bit does.
  EXPECT_EQ((std::vector<unsigned>{16, 128, 32, 16, 128, 32}), holder.Codes());
  EXPECT_FALSE(bool(b.value));
}

TEST_F(Buttons, ReleaseOutsideDoesNotClick) {
  GATE_WDGT b;
  b.Configure(5, u"Go", VRNT(), &holder, WhCheckStyle);
  b.SetArea(AREA(0, 0, 60, 24), 0);
  // The move stays inside the 60 by 24 button, with the left button held as a modifier. The
  // release lands at x 100, past the right edge at 60.
  CRSR_EVNT p = Press(10, 10), m = kit::Pointer(EvntMove, 10, 16, 0, ModLeft), r = Release(100, 10);
  b.OnButtonPress(p);
  b.OnCursorMove(m);
  b.OnButtonRelease(r);
  // Neither 128 nor 32, the codes of a completed click, appears, and the check state stays off.
  EXPECT_EQ((std::vector<unsigned>{16, 0x200000, 0x400000}), holder.Codes());
  EXPECT_FALSE(b.state & WsSignaled);
  CRSR_EVNT right = Press(10, 10, 3);
  b.OnButtonPress(right);
  EXPECT_EQ(0x2000u, holder.notes.back().code);
}

TEST_F(Buttons, KeysActivate) {
  GATE_WDGT b;
  b.Configure(5, u"Go", VRNT(), &holder, 0);
  KYBD_EVNT space = kit::Key(' ');
  EXPECT_EQ(0, b.OnKeyPress(space));  // not focused
  b.SetFocused(1, 0);
  EXPECT_EQ(1, b.OnKeyPress(space));
  KYBD_EVNT ret = kit::Key(0x8024);
  EXPECT_EQ(1, b.OnKeyPress(ret));
  KYBD_EVNT letter = kit::Key('x');
  EXPECT_EQ(0, b.OnKeyPress(letter));
  // The low 16 bits hold the character, 0x78 for 'x', and the bits above them hold the modifier.
  b.shortcut = 0x40078;  // control-x
  KYBD_EVNT hack = kit::Key('x', ModControl);
  EXPECT_EQ(1, b.OnKeyPress(hack));
  // Space, Return and control-x make three clicks; the refused keys added none.
  EXPECT_EQ(3, holder.CountCode(32));
  b.SetEnabled(0, 0);
  EXPECT_EQ(0, b.OnKeyPress(ret));
}

TEST_F(Buttons, AutoRepeatTicksUntilRelease) {
  GATE_WDGT b;
  b.Configure(5, u"+", VRNT(), &holder, WhRepeat);
  b.SetArea(AREA(0, 0, 30, 24), 0);
  b.SetFocused(1, 0);
  // Taking focus may leave notes of its own; clearing them makes the press the first note, which
  // the check on front() relies on.
  holder.notes.clear();
  CRSR_EVNT p = Press(5, 5);
  b.OnButtonPress(p);
  EXPECT_NE(0u, b.repeatTimer);
  // The first tick is due at 200, not at the press, so 199 must still show none.
  AdvanceClock(199);
  EXPECT_EQ(0, holder.CountCode(64));
  AdvanceClock(1);
  EXPECT_EQ(1, holder.CountCode(64));
  AdvanceClock(500);  // ticks at 400 and 600
  EXPECT_EQ(3, holder.CountCode(64));
  CRSR_EVNT r = Release(5, 5);
  b.OnButtonRelease(r);
  EXPECT_EQ(0u, b.repeatTimer);
  EXPECT_EQ(16u, holder.notes.front().code);
  // A repeating button reports ticks in place of a click, so the release adds no 32.
  EXPECT_EQ(0, holder.CountCode(32));
  AdvanceClock(1000);
  EXPECT_EQ(3, holder.CountCode(64));
}

TEST_F(Buttons, RepeatStopsWithTheButton) {
  kit::HOLDER* h = new kit::HOLDER(40, 40);
  {
    GATE_WDGT b;
    b.Configure(5, u"+", VRNT(), h, WhRepeat);
    b.SetArea(AREA(0, 0, 30, 24), 0);
    b.SetFocused(1, 0);
    CRSR_EVNT p = Press(5, 5);
    b.OnButtonPress(p);
    // At 250 one tick has fired and the next is due at 400, so the button is destroyed with its
    // timer still pending.
    AdvanceClock(250);
    EXPECT_EQ(1, h->CountCode(64));
  }  // destroyed while the timer runs
  // A timer that outlived the button would fire here into a destroyed object. The holder is
  // deleted only afterwards, so it outlives the button.
  AdvanceClock(1000);
  EXPECT_EQ(1, h->CountCode(64));
  delete h;
}

TEST_F(Buttons, RadioGroup) {
  FORK_WDGT a, b, c;
  a.Configure(1, u"A", VRNT(), &holder, WhCheckStyle);
  b.Configure(2, u"B", VRNT(), &holder, WhCheckStyle);
  c.Configure(3, u"C", VRNT(), &holder, WhCheckStyle);
  FORK_WDGT::Link(a, b);
  FORK_WDGT::Link(b, c);
  c.SetArea(AREA(0, 0, 50, 16), 0);
  a.SetSignaled(1, 0);
  // Signalling a may notify too; the count of 256 below must come from c's click alone.
  holder.notes.clear();
  // choosing c turns a off; every button of the group hears 256
  CRSR_EVNT p = Press(5, 5), r = Release(5, 5);
  c.OnButtonPress(p);
  c.OnButtonRelease(r);
  EXPECT_FALSE(a.state & WsSignaled);
  EXPECT_TRUE(c.state & WsSignaled);
  EXPECT_EQ(3, holder.CountCode(256));
  // clicking the chosen one keeps it and still tells everyone
  holder.notes.clear();
  c.OnButtonPress(p);
  c.OnButtonRelease(r);
  EXPECT_TRUE(c.state & WsSignaled);
  EXPECT_EQ(3, holder.CountCode(256));
  // arrows move the choice; down on the last changes nothing
  KYBD_EVNT down = kit::Key(0x807D), up = kit::Key(0x807E);
  EXPECT_EQ(0, c.OnKeyPress(down));
  // Up from c selects b, and the choice and the focus move together.
  EXPECT_EQ(1, c.OnKeyPress(up));
  EXPECT_TRUE(b.state & WsSignaled);
  EXPECT_TRUE(b.IsFocused());
  EXPECT_FALSE(c.state & WsSignaled);
  // Tab enters the group at its chosen button
  EXPECT_EQ(0, a.SetFocused(1, FcTab));
  EXPECT_EQ(1, b.SetFocused(1, FcTab));
}

TEST_F(Buttons, RadioUnlinksOnDestruction) {
  FORK_WDGT a, c;
  {
    // Ending this block destroys the middle button, whose neighbours must then point at each other
    // and not at freed storage.
    FORK_WDGT b;
    FORK_WDGT::Link(a, b);
    FORK_WDGT::Link(b, c);
  }
  EXPECT_EQ(&c, a.next);
  EXPECT_EQ(&a, c.previous);
}

TEST_F(Buttons, DisabledLooks) {
  FLAG_WDGT f;
  f.Configure(1, u"", VRNT(), &holder, WhSignaled | WhDisabled);
  // The surround differs from white, so finding no white inside the box shows that it was left
  // unfilled.
  f.surroundColour = 0xFFFF00;
  f.SetArea(AREA(0, 0, 16, 16), 0);
  f.Render(AREA());
  EXPECT_GT(holder.Count(AREA(2, 2, 14, 14), 0x6F6F6F), 3);  // the tick
  EXPECT_EQ(0, holder.Count(AREA(2, 2, 14, 14), 0xFFFFFF));  // no ground inside
  EXPECT_GT(holder.Count(AREA(2, 2, 14, 14), 0xFFFF00), 20);

  GATE_WDGT b;
  b.Configure(2, u"Disabled", VRNT(), &holder, WhDisabled);
  b.SetArea(AREA(100, 0, 220, 30), 0);
  b.Render(AREA());
  // Insetting by 4 on each side keeps the button's edge out of the counts.
  AREA inside(104, 4, 216, 26);
  EXPECT_GT(holder.Count(inside, 0x6F6F6F), 5);
  EXPECT_GT(holder.Count(inside, 0xFFFFFF), 5);  // engraved
}

// A dialog of the kinds, rendered into the shared image and sampled.
TEST_F(Buttons, DialogPixels) {
  kit::HOLDER h(320, 200);
  WDGT_MNGR d;
  d.Configure(1, u"", VRNT(), &h, McDialog);
  d.SetArea(AREA(0, 0, 320, 200), 0);
  d.groundColour = 0xDDDDDD;
  RING_WDGT ring;
  GATE_WDGT ok, cancel;
  FLAG_WDGT on, off;
  FORK_WDGT r1, r2;
  ring.Configure(1, u"Group", VRNT(), &d, 0);
  ok.Configure(1062, nullptr, VRNT(), &d, WhDefault);
  cancel.Configure(1063, nullptr, VRNT(), &d, 0);
  on.Configure(3, u"On", VRNT(), &d, WhSignaled);
  off.Configure(4, u"Off", VRNT(), &d, 0);
  r1.Configure(5, u"One", VRNT(), &d, WhSignaled);
  r2.Configure(6, u"Two", VRNT(), &d, 0);
  FORK_WDGT::Link(r1, r2);
  d.AddMember(&ring, 10, 10, 200, 120, 0);
  // A size of 0 by 0 leaves the size to the button's own plan, so the checks below read the areas
  // back instead of using constants.
  d.AddMember(&on, 20, 30, 0, 0, 0);
  d.AddMember(&off, 20, 55, 0, 0, 0);
  d.AddMember(&r1, 110, 30, 0, 0, 0);
  d.AddMember(&r2, 110, 55, 0, 0, 0);
  d.AddMember(&ok, 20, 150, 0, 0, 0);
  d.AddMember(&cancel, 120, 150, 0, 0, 0);
  d.Render(AREA());
  // the default button's arrow
  AREA okArea = ok.area;
  EXPECT_GT(h.Count(okArea, 0x561234), 10);
  EXPECT_EQ(0, h.Count(cancel.area, 0x561234));
  // the check mark in the signalled box only
  int S = on.Height();
  // The box is as wide as the button is high, and the inset of 2 leaves its outline out of the
  // count.
  EXPECT_GT(h.Count(AREA(on.area.left + 2, on.area.top + 2, on.area.left + S - 2, on.area.top + S - 2), 0x000000), 4);
  EXPECT_EQ(0, h.Count(AREA(off.area.left + 2, off.area.top + 2, off.area.left + S - 2, off.area.top + S - 2), 0x000000));
  // the radio dot at the centre of the chosen button only
  int cx = r1.area.left + r1.Height() / 2, cy = r1.area.top + r1.Height() / 2;
  EXPECT_EQ(0x000000, h.Pixel(cx, cy));
  EXPECT_EQ(0xFFFFFF, h.Pixel(r2.area.left + r2.Height() / 2, r2.area.top + r2.Height() / 2));
  // the frame: container ground outside, its own dithered ground inside, an etched top edge under the label's middle
  EXPECT_EQ(0xDDDDDD, h.Pixel(5, 5));
  int in = h.Pixel(100, 100), next = h.Pixel(101, 100);
  // Neighbouring pixels of the dither must be its two colours, but either may come first.
  EXPECT_TRUE((in == 0xF9ECEC && next == 0x9F9F9F) || (in == 0x9F9F9F && next == 0xF9ECEC));
  int edge = ring.labelBox.bottom - ring.labelBox.top;
  ASSERT_GT(edge, 0);
  EXPECT_NE(0xDDDDDD, h.Pixel(ring.area.right - 20, ring.area.top + edge / 2));
  // Two pixels above the etched line is still inside the ring's area, yet the container's ground
  // shows there.
  EXPECT_EQ(0xDDDDDD, h.Pixel(ring.area.right - 20, ring.area.top + edge / 2 - 2));
  EXPECT_EQ(ring.area.top + edge, ring.innerBox.top);
  // focusing the other button hides the default mark
  d.Focalize(&cancel, 0);
  cancel.Notify(WnMngrFocusIn);  // as a button taking focus through a click tells it
  d.Render(AREA());
  EXPECT_EQ(0, h.Count(okArea, 0x561234));
}
