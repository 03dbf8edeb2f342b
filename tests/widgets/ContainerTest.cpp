// The container: layout, mnemonics, focus and key routing, pointer routing,
// messages and the ground it paints.
#include "WidgetKit.h"
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/Frame.h"

namespace {

// Builds containers over a recording holder, feeds them raw events and checks which member each
// event reaches. PROBE plays the member: it keeps its focus bit, records keys and counts presses,
// enters and leaves. Tests configure the container before its members and add these in the order
// that relative placement and Tab follow. Distribute comes before checks that depend on positions.
// Painting is judged by sampling or counting pixels in the holder's image.
class PROBE : public WDGT {
public:
  std::vector<unsigned> keys;
  int enters = 0, leaves = 0, presses = 0;
  // The base handler goes first, and the probe sets the focus bit itself only when the base
  // returns 0. Both paths return 1, so a probe accepts focus either way.
  int OnFocusIn(FCLZ_EVNT& e) override {
    if (WDGT::OnFocusIn(e)) return 1;
    state |= WsFocused;
    return 1;
  }
  int OnFocusOut(FCLZ_EVNT&) override {
    state &= ~WsFocused;
    return 1;
  }
  int OnKeyPress(KYBD_EVNT& e) override {
    // Bit 0x40 of aux marks a mnemonic and is moved clear of the key value, so 'n' sent as a
    // mnemonic is stored as 0x40006E. Returning 0 leaves the key unhandled, so the container can
    // go on to act on it.
    keys.push_back(e.keyValue | (e.aux & 0x40) << 16);
    return 0;
  }
  // The incremented count is nonzero, so it also serves as the "handled" result.
  int OnButtonPress(CRSR_EVNT&) override { return ++presses; }
  int OnCursorEnter(CRSR_EVNT&) override { return ++enters; }
  int OnCursorLeave(CRSR_EVNT&) override { return ++leaves; }
};

// A dialog content that records the clicks and conclusions it sees.
class DIALOG : public WDGT_MNGR {
public:
  std::vector<unsigned> clicks;
  // The base runs first so the container's own processing still happens; the id is recorded
  // afterwards, for clicks only.
  void OnWidgetNotify(WDGT* w, unsigned id, VRNT const& v, void* data, unsigned code) override {
    WDGT_MNGR::OnWidgetNotify(w, id, v, data, code);
    if (code == WnClick) clicks.push_back(id);
  }
};

struct Mngr : ::testing::Test {
  kit::HOLDER holder;
  void SetUp() override { kit::GrantFonts(); }
  void Setup(WDGT_MNGR& m, unsigned flags, AREA a = AREA(0, 0, 300, 200)) {
    m.Configure(100, u"Dialog", VRNT(), &holder, flags);
    m.SetArea(a, 0);
  }
};

}  // namespace

TEST_F(Mngr, PlacementFollowsThePreviousMember) {
  WDGT_MNGR m;
  Setup(m, 0);
  WDGT a, b;
  a.Configure(1, u"", VRNT(), &m, 0);
  b.Configure(2, u"", VRNT(), &m, 0);
  ASSERT_EQ(1, m.AddMember(&a, 10, 10, 40, 20, 0));
  // The offsets count from the previous member: 5 past a's right edge at 50 gives x 55, and 0
  // below a's top gives y 10.
  ASSERT_EQ(1, m.AddMember(&b, 5, 0, 30, 20, MfRightOfPrevious | MfTopOfPrevious));
  m.Distribute();
  EXPECT_EQ(AREA(10, 10, 50, 30), a.area);
  EXPECT_EQ(AREA(55, 10, 85, 30), b.area);
  EXPECT_EQ(1, m.ItemToRange(&b));
  EXPECT_EQ(&b, m.PixelToItem(PAIR(60, 15)));
  // At x 52 the point falls in the gap between a, ending at 50, and b, starting at 55.
  EXPECT_EQ(nullptr, m.PixelToItem(PAIR(52, 15)));
  EXPECT_TRUE(b.state & WsMember);
}

TEST_F(Mngr, AnchorsAndInsets) {
  WDGT_MNGR m;
  Setup(m, 0);
  m.edgeMask = 15;
  m.borderWidth = 3;
  WDGT a, b;
  a.Configure(1, u"", VRNT(), &m, 0);
  b.Configure(2, u"", VRNT(), &m, 0);
  m.AddMember(&a, 20, 5, 10, 10, MfSetAnchorX);
  // The border of 3 shifts both members, so a lands at 20 + 3 = 23. As a set the anchor, b's x of
  // 2 counts from there and gives 25, while its y is the plain 30 + 3.
  m.AddMember(&b, 2, 30, 10, 10, MfAnchorX);
  m.Distribute();
  EXPECT_EQ(AREA(23, 8, 33, 18), a.area);
  EXPECT_EQ(AREA(25, 33, 35, 43), b.area);
}

TEST_F(Mngr, RowLayoutStretches) {
  struct CASE {
    // In a row 600 wide, a fixed 100 leaves 500 for the stretching member, whatever width it asked
    // for. With 520 taken, the remaining 80 is not handed out and the member gets 0.
    int fixed, stretched;
  } cases[] = {{100, 500}, {520, 0}};
  for (const CASE& c : cases) {
    WDGT_MNGR m;
    m.Configure(1, u"", VRNT(), &holder, McRow);
    m.borderWidth = 0;
    m.SetArea(AREA(0, 0, 600, 40), 0);
    WDGT fixed, stretch;
    fixed.Configure(1, u"", VRNT(), &m, 0);
    stretch.Configure(2, u"", VRNT(), &m, WhStretch);
    m.AddMember(&fixed, 0, 0, c.fixed, 20, 0);
    m.AddMember(&stretch, 0, 0, 10, 20, 0);
    m.Distribute();
    EXPECT_EQ(c.stretched, stretch.Width()) << c.fixed;
    EXPECT_EQ(c.fixed, stretch.area.left);
    EXPECT_EQ(10, fixed.area.top);  // centred in 40
  }
}

TEST_F(Mngr, MnemonicsServeButtonsFirst) {
  WDGT_MNGR m;
  Setup(m, McDialog);
  WDGT owner;
  GATE_WDGT ok, open;
  // The owner comes first among the members but is served last. OK takes its O, Open then falls to
  // P at index 1, and Owner, finding O taken, gets w at index 1.
  owner.Configure(1, u"Owner", VRNT(), &m, 0);
  ok.Configure(2, u"OK", VRNT(), &m, 0);
  open.Configure(3, u"Open", VRNT(), &m, 0);
  m.AddMember(&owner, 0, 0, 60, 20, 0);
  m.AddMember(&ok, 0, 30, 60, 20, 0);
  m.AddMember(&open, 0, 60, 60, 20, 0);
  m.Distribute();
  EXPECT_EQ(0, ok.mnemonic);
  EXPECT_EQ(1, open.mnemonic);   // p
  EXPECT_EQ(1, owner.mnemonic);  // w
  EXPECT_EQ(&open, m.LetterToItem('P'));
  // With O, P and W all in use no letter is left, which is reported as -1.
  EXPECT_EQ(-1, m.FindMagnet(0, u"OPW"));
}

TEST_F(Mngr, MnemonicKeyReachesTheFollower) {
  WDGT_MNGR m;
  Setup(m, McDialog);
  PROBE label, field;
  // The label gives up the focus its mnemonic calls for, and the next member, flagged WhFollower,
  // takes it instead.
  label.Configure(1, u"Name", VRNT(), &m, WhNoClickFocus);
  field.Configure(2, u"", VRNT(), &m, WhFollower);
  m.AddMember(&label, 0, 0, 60, 20, 0);
  m.AddMember(&field, 70, 0, 100, 20, 0);
  m.Distribute();
  ASSERT_EQ(0, label.mnemonic);
  KYBD_EVNT k = kit::Key('n', ModOption, 'n');
  EXPECT_EQ(1, m.OnKeyPress(k));
  EXPECT_FALSE(label.IsFocused());
  EXPECT_TRUE(field.IsFocused());
  EXPECT_EQ(&field, m.focused);
  ASSERT_EQ(1u, label.keys.size());
  EXPECT_EQ(unsigned('n') | 0x400000u, label.keys[0]);  // delivered to the label, marked as a mnemonic
  // Only the focus moves to the field; the letter itself is not passed on to it.
  EXPECT_TRUE(field.keys.empty());
}

TEST_F(Mngr, ReturnClicksTheDefaultButton) {
  DIALOG d;
  Setup(d, McDialog);
  PROBE other;
  GATE_WDGT ok;
  other.Configure(1, u"", VRNT(), &d, 0);
  ok.Configure(1062, nullptr, VRNT(), &d, WhDefault);
  EXPECT_TRUE(ok.label == u"OK");
  d.AddMember(&other, 0, 0, 50, 20, 0);
  d.AddMember(&ok, 0, 30, 0, 0, 0);
  // Focus sits on a probe that leaves Return unhandled, so the container must find the default
  // button by itself.
  d.Focalize(&other, 0);
  ASSERT_TRUE(other.IsFocused());
  KYBD_EVNT k = kit::Key(0x8024);
  EXPECT_EQ(1, d.OnKeyPress(k));
  EXPECT_EQ(std::vector<unsigned>{1062}, d.clicks);
}

TEST_F(Mngr, EscapeAndCommandQConcludeUnderFlags) {
  struct CASE {
    // The low 16 bits are the key and the rest its modifiers, so 0x100071 is 'q' with command.
    // McNoEscape stops only Escape, McNoConclude stops both keys, and without McDialog Escape does
    // nothing.
    unsigned flags, key;
    int concluded;
    uintptr_t code;
  } cases[] = {{McDialog, 0x8035, 1, 2}, {McDialog | McNoEscape, 0x8035, 0, 0}, {McDialog | McNoConclude, 0x8035, 0, 0},
               {0, 0x8035, 0, 0},        {McDialog, 0x100071, 1, 0},         {McDialog | McNoEscape, 0x100071, 1, 0},
               {McDialog | McNoConclude, 0x100071, 0, 0}};
  for (const CASE& c : cases) {
    // A fresh holder for each case keeps notes[0] the note of this key.
    kit::HOLDER h;
    WDGT_MNGR m;
    m.Configure(7, u"", VRNT(), &h, c.flags);
    KYBD_EVNT k = kit::Key(c.key & 0xFFFF, c.key >> 16);
    EXPECT_EQ(c.concluded, m.OnKeyPress(k)) << std::hex << c.flags << " " << c.key;
    ASSERT_EQ(size_t(c.concluded), h.notes.size());
    if (c.concluded) {
      EXPECT_EQ(0x80000000u, h.notes[0].code);
      // The conclusion code travels in the data pointer itself, 2 for Escape and 0 for command-q,
      // so it must not be dereferenced.
      EXPECT_EQ(c.code, reinterpret_cast<uintptr_t>(h.notes[0].data));
    }
  }
}

TEST_F(Mngr, TabWrapsAtTopLevelOnly) {
  WDGT_MNGR top;
  Setup(top, McDialog);
  PROBE a, b;
  a.Configure(1, u"", VRNT(), &top, 0);
  b.Configure(2, u"", VRNT(), &top, 0);
  top.AddMember(&a, 0, 0, 20, 20, 0);
  top.AddMember(&b, 0, 30, 20, 20, 0);
  top.Focalize(&b, 0);
  KYBD_EVNT tab = kit::Key(0x8030);
  EXPECT_EQ(1, top.OnKeyPress(tab));
  EXPECT_TRUE(a.IsFocused());
  EXPECT_FALSE(b.IsFocused());
  KYBD_EVNT back = kit::Key(0x8030, ModShift);
  EXPECT_EQ(1, top.OnKeyPress(back));
  EXPECT_TRUE(b.IsFocused());

  // nested: the inner container stops at its end, the outer moves on
  WDGT_MNGR outer, inner;
  Setup(outer, McDialog);
  // The inner container is a dialog as well, so it is being nested, not the flag, that keeps it
  // from wrapping.
  inner.Configure(3, u"", VRNT(), &outer, McDialog);
  PROBE x, y, z;
  x.Configure(4, u"", VRNT(), &inner, 0);
  y.Configure(5, u"", VRNT(), &inner, 0);
  z.Configure(6, u"", VRNT(), &outer, 0);
  outer.AddMember(&inner, 0, 0, 100, 100, 0);
  outer.AddMember(&z, 0, 120, 20, 20, 0);
  inner.AddMember(&x, 0, 0, 20, 20, 0);
  inner.AddMember(&y, 0, 30, 20, 20, 0);
  inner.Focalize(&y, 0);
  outer.Focalize(&inner, 0);
  EXPECT_EQ(&inner, outer.focused);
  // Returning 0 with the focus still on y is how the inner container says it has no further
  // member; the same event then moves the outer one on to z.
  EXPECT_EQ(0, inner.OnKeyPress(tab));
  EXPECT_TRUE(y.IsFocused());
  EXPECT_EQ(1, outer.OnKeyPress(tab));
  EXPECT_TRUE(z.IsFocused());
  EXPECT_FALSE(y.IsFocused());
}

TEST_F(Mngr, PressOnGroundTakesFocusAway) {
  WDGT_MNGR m;
  Setup(m, McDialog, AREA(10, 10, 310, 210));
  PROBE a;
  a.Configure(1, u"", VRNT(), &m, 0);
  m.AddMember(&a, 10, 10, 50, 20, 0);
  m.Distribute();
  // Events carry the holder's coordinates, so the container's origin of 10 is added to each
  // position.
  CRSR_EVNT on = kit::Pointer(EvntPress, 10 + 20, 10 + 15, 1);
  m.OnButtonPress(on);
  EXPECT_TRUE(a.IsFocused());
  EXPECT_EQ(1, a.presses);
  CRSR_EVNT off = kit::Pointer(EvntPress, 10 + 200, 10 + 100, 1);
  EXPECT_EQ(0, m.OnButtonPress(off));
  EXPECT_FALSE(a.IsFocused());
  EXPECT_EQ(nullptr, m.focused);
  // The id outlives the cleared pointer, so the container still knows which member had focus last.
  EXPECT_EQ(1u, m.lastFocusedId);
}

TEST_F(Mngr, HoverFollowsThePointer) {
  WDGT_MNGR m;
  Setup(m, 0);
  PROBE a, b;
  a.Configure(1, u"", VRNT(), &m, 0);
  b.Configure(2, u"", VRNT(), &m, 0);
  m.AddMember(&a, 0, 0, 50, 20, 0);
  m.AddMember(&b, 0, 40, 50, 20, 0);
  m.Distribute();
  CRSR_EVNT e = kit::Pointer(EvntMove, 10, 10);
  m.OnCursorMove(e);
  EXPECT_EQ(&a, m.hovered);
  e = kit::Pointer(EvntMove, 10, 50);
  m.OnCursorMove(e);
  EXPECT_EQ(&b, m.hovered);
  EXPECT_EQ(1, a.enters);
  EXPECT_EQ(1, a.leaves);
  EXPECT_EQ(1, b.enters);
  // while a button is held only the pressed member hears enters and leaves
  CRSR_EVNT p = kit::Pointer(EvntPress, 10, 50, 1);
  m.OnButtonPress(p);
  // The press on b is still held: b hears the leave, but a, now under the pointer, is told nothing
  // yet.
  e = kit::Pointer(EvntMove, 10, 10, 0, ModLeft);
  m.OnCursorMove(e);
  EXPECT_EQ(1, a.enters);
  EXPECT_EQ(1, b.leaves);
  CRSR_EVNT r = kit::Pointer(EvntRelease, 10, 10, 1);
  m.OnButtonRelease(r);
  EXPECT_EQ(2, a.enters);  // held back until the release
}

TEST_F(Mngr, RemoveMemberForgetsIt) {
  WDGT_MNGR m;
  Setup(m, 0);
  PROBE a;
  a.Configure(1, u"", VRNT(), &m, 0);
  m.AddMember(&a, 0, 0, 50, 20, 0);
  m.Focalize(&a, 0);
  // No pointer event is sent here, so the hover is set by hand to show that removal clears it as
  // well.
  m.hovered = &a;
  EXPECT_EQ(1, m.RemoveMember(&a, 0));
  EXPECT_EQ(nullptr, m.focused);
  EXPECT_EQ(nullptr, m.hovered);
  EXPECT_EQ(0, m.memberCount);
  EXPECT_EQ(0, m.RemoveMember(&a, 0));
  // The same widget is accepted 64 times, so duplicates are not refused; the limit is 64 entries,
  // and the next one fails.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(1, m.AddMember(&a, 0, 0, 1, 1, 0));
  EXPECT_EQ(0, m.AddMember(&a, 0, 0, 1, 1, 0));
  EXPECT_EQ(0, m.AddMember(nullptr, 0, 0, 1, 1, 0));
}

// A ring inside a ring (a group box on a framed page) gets its own ground
// around its members; the outer ring's ground stops at it.
TEST_F(Mngr, RingInsideARingIsGrounded) {
  WDGT_MNGR m;
  Setup(m, 0, AREA(0, 0, 100, 60));
  m.groundColour = 0x00FF00;
  RING_WDGT outer, inner;
  outer.Configure(0, nullptr, VRNT(), &m, 0);
  outer.groundColour = 0x0000FF;
  m.AddMember(&outer, 4, 4, 92, 52, 0);
  inner.Configure(0, nullptr, VRNT(), &m, 0);
  inner.groundColour = 0xFF0000;
  // The inner ring covers x 20 to 70 and y 12 to 42, and a covers 30 to 40 by 20 to 30. The two
  // inner samples therefore lie on opposite sides of a.
  m.AddMember(&inner, 20, 12, 50, 30, 0);
  PROBE a;
  a.Configure(1, u"", VRNT(), &m, 0);
  a.groundColour = 0x00FFFF;
  m.AddMember(&a, 30, 20, 10, 10, 0);
  // No widget here uses this colour, so any pixel that still has it after the render was missed.
  holder.Fill(0x123456);
  m.Render(AREA());
  EXPECT_EQ(0x00FF00, holder.Pixel(1, 1));
  EXPECT_EQ(0x0000FF, holder.Pixel(10, 45));   // inside the outer ring
  EXPECT_EQ(0xFF0000, holder.Pixel(25, 16));   // inside the inner ring
  EXPECT_EQ(0xFF0000, holder.Pixel(60, 36));
  EXPECT_EQ(0x00FFFF, holder.Pixel(35, 25));   // the member itself
  EXPECT_EQ(0, holder.Count(AREA(0, 0, 100, 60), 0x123456));  // nothing left unpainted
}

TEST_F(Mngr, DeferredUpdateMessage) {
  WDGT_MNGR m;
  Setup(m, 0);
  MSSG_EVNT msg{};
  msg.kind = EvntMessage;
  msg.code = 297;
  // The mask in data1 says what to update; handling it leaves the container laid out.
  msg.data1 = WuFields | WuGeometry;
  EXPECT_EQ(1, m.OnMessage(msg));
  EXPECT_TRUE(m.state & WsLaidOut);
  // A mask holding only this bit names no update the container knows, so the message is left
  // unhandled.
  msg.data1 = 0x10000;
  EXPECT_EQ(0, m.OnMessage(msg));
}

TEST_F(Mngr, GroundAvoidsMembers) {
  WDGT_MNGR m;
  Setup(m, 0, AREA(0, 0, 100, 60));
  m.groundColour = 0x00FF00;
  PROBE a;
  a.Configure(1, u"", VRNT(), &m, 0);
  a.groundColour = 0x0000FF;
  m.AddMember(&a, 20, 20, 30, 10, 0);
  m.Render(AREA());
  EXPECT_EQ(0x00FF00, holder.Pixel(5, 5));
  EXPECT_EQ(0x0000FF, holder.Pixel(25, 25));
  EXPECT_EQ(0x00FF00, holder.Pixel(55, 25));
  // The member covers 30 by 10, or 300 pixels, so exactly 5700 must be ground: none painted over
  // the member and none missing around it.
  EXPECT_EQ(100 * 60 - 300, holder.Count(AREA(0, 0, 100, 60), 0x00FF00));
  // a repaint of a part leaves the rest alone
  holder.Fill(0x123456);
  m.Render(AREA(0, 0, 10, 10));
  EXPECT_EQ(0x00FF00, holder.Pixel(5, 5));
  EXPECT_EQ(0x123456, holder.Pixel(80, 50));
}
