// The text field: insertion filters, limits, selection, word selection, the
// line table, keys, pointer positions and painting.
#include <gtest/gtest.h>

#include <string>

#include "WidgetKit.h"
#include "widgets/TextField.h"

namespace {

// Drives text fields through their own methods and made-up events, and checks text, caret, anchor,
// line starts, notes and pixels. One fixture takes the font away and sets unit widths by hand, so
// that wrapping and positions come out as round numbers; the other keeps real fonts for keys,
// scrolling and painting. State carries over between the calls of a test, so their order matters.
// Before a field is made a second time, Erase puts it back to its new state.
std::u16string Str(const TEXT<char16_t>& t) { return std::u16string(t.data, size_t(t.count)); }

VRNT Value(const char16_t* text) {
  VRNT v;
  v.Assign(TEXT<char16_t>(text));
  return v;
}

// Delete removes the character before the caret and ForwardDelete the one after it.
enum : unsigned {
  Return = 0x8024, Escape = 0x8035, Left = 0x807B, Right = 0x807C, Home = 0x8073, Delete = 0x8033, ForwardDelete = 0x8075
};

// A field without a font: every unit's step is set by hand.
struct TextFieldBare : ::testing::Test {
  kit::HOLDER holder;
  TEXT_WDGT field;
  // The font is cleared after Configure, so that no font set up by that call has a say in the
  // widths.
  void Make(unsigned flags, const char16_t* start = u"") {
    VRNT v;
    v.Assign(TEXT<char16_t>(start));
    field.Configure(7, nullptr, v, &holder, flags);
    field.font = nullptr;
    field.ascent = field.descent = 0;
  }
  // Needs the text in place, since it makes one step for each unit, and has to run before
  // UpdateStairs, which wraps by these widths.
  void Steps(int width) {
    field.steps.Allocate(field.text.count, 0);
    for (long i = 0; i < field.text.count; ++i) field.steps.data[i] = short(width);
  }
};

TEST_F(TextFieldBare, ControlUnitsAndLineBreaksByKind) {
  const char16_t units[] = {'a', 'b', 0x000D, 0x000A, 'c', 'd'};
  struct {
    unsigned flags;
    std::u16string expected;
  } cases[] = {{0, u"abcd"}, {ThMultiLine, u"ab\n\ncd"}};
  for (auto& c : cases) {
    Make(c.flags);
    // A single-line field drops both break units and keeps the rest. A multi-line field turns the
    // carriage return and the line feed into one break each, so the pair gives two. The caret ends
    // behind what was really inserted, at 4 or 6.
    EXPECT_EQ(field.InsertString(units, 6, 0, 0), 1);
    EXPECT_EQ(Str(field.text), c.expected);
    EXPECT_EQ(field.caret, int(c.expected.size()));
    EXPECT_EQ(field.anchor, field.caret);
    field.Erase();
  }
  Make(0);
  const char16_t controls[] = {0x0001, 0x0000, 0x007F, 0x0085};
  // When the filter leaves nothing, the call returns 0 as a refusal does.
  EXPECT_EQ(field.InsertString(controls, 4, 0, 0), 0);
  EXPECT_EQ(field.text.count, 0);
}

TEST_F(TextFieldBare, NumericFieldRefusesWholeStrings) {
  Make(ThNumeric);
  // One bad character refuses the whole string; the 12 is not kept. The check is by character and
  // not by number format, so a comma and a point may both end up in -1,2.5.
  EXPECT_EQ(field.InsertString(u"12a", 3, 0, 0), 0);
  EXPECT_EQ(field.text.count, 0);
  EXPECT_EQ(field.InsertString(u"-1,2", 4, 0, 0), 1);
  EXPECT_EQ(Str(field.text), u"-1,2");
  EXPECT_EQ(field.InsertString(u".5", 2, 4, 0), 1);
  EXPECT_EQ(Str(field.text), u"-1,2.5");
}

// The base's hidden-label flag and the field's numeric flag are apart: a
// hidden label takes any text, a numeric field keeps its label.
TEST_F(TextFieldBare, AHiddenLabelIsNotNumeric) {
  struct {
    unsigned flags;
    bool hidden, numeric;
  } cases[] = {{0, false, false},
               {WhLabelHidden, true, false},
               {ThNumeric, false, true},
               {WhLabelHidden | ThNumeric, true, true}};
  for (const auto& c : cases) {
    Make(c.flags);
    // The hidden label shows up in the state word, while the numeric rule is seen from whether 12a
    // gets in.
    EXPECT_EQ((field.state & WsLabelHidden) != 0, c.hidden) << c.flags;
    EXPECT_EQ(field.InsertString(u"12a", 3, 0, 0), c.numeric ? 0 : 1) << c.flags;
    EXPECT_EQ(Str(field.text), c.numeric ? u"" : u"12a") << c.flags;
    field.Erase();
  }
}

TEST_F(TextFieldBare, MaximumLengthAllowsNoPartialInsertion) {
  Make(0);
  std::u16string big(65530, u'x');
  ASSERT_EQ(field.InsertString(big.data(), int(big.size()), 0, 0), 1);
  // 65530 + 6 is one more than the limit of 65535, so none of the six goes in; five fill the field
  // exactly.
  EXPECT_EQ(field.InsertString(u"123456", 6, 0, 0), 0);
  EXPECT_EQ(field.text.count, 65530);
  EXPECT_EQ(field.InsertString(u"12345", 5, 0, 0), 1);
  EXPECT_EQ(field.text.count, 65535);
}

TEST_F(TextFieldBare, RefusedInsertions) {
  Make(0, u"abc");
  EXPECT_EQ(field.InsertString(nullptr, 1, 0, 0), 0);
  // Position 4 is past the end of a text of three units.
  EXPECT_EQ(field.InsertString(u"x", 1, 4, 0), 0);
  field.Erase();
  Make(ThReadOnly, u"abc");
  // Read-only stops edits but not the starting text, which Configure has still put in.
  EXPECT_EQ(field.InsertString(u"x", 1, 0, 0), 0);
  field.SetSelection(0, 2, 0);
  EXPECT_EQ(field.RemoveSelection(WfTell), 0);
  EXPECT_EQ(field.RemoveCharacter(0), 0);
  EXPECT_EQ(Str(field.text), u"abc");
}

TEST_F(TextFieldBare, TypingReplacesTheSelection) {
  Make(0, u"hello world");
  holder.notes.clear();
  field.SetSelection(0, 5, 0);
  // The position is given in the old text, where the caret is at 5. The selected five units go
  // first, so the new text lands at 0 and the caret at 3.
  EXPECT_EQ(field.InsertString(u"bye", 3, field.caret, 0), 1);
  EXPECT_EQ(Str(field.text), u"bye world");
  EXPECT_EQ(field.caret, 3);
  EXPECT_EQ(field.anchor, 3);
  EXPECT_EQ(field.movedStart, 0);
  EXPECT_EQ(field.movedLength, 3);
  EXPECT_EQ(holder.Codes(), std::vector<unsigned>({TnInserted}));  // one message for both
  EXPECT_EQ(field.state & (WsAnnounced | WsChanged), WsAnnounced | WsChanged);
  // With 0x100 the anchor stays where the insertion began instead of following the caret.
  EXPECT_EQ(field.InsertString(u"!", 1, 3, 0x100), 1);
  EXPECT_EQ(field.anchor, 3);  // the inserted text stays selected
  EXPECT_EQ(field.caret, 4);
}

TEST_F(TextFieldBare, SetValueAndSelection) {
  Make(0);
  VRNT v;
  v.Assign(TEXT<char16_t>(u"hello world"));
  field.SetSelection(0, 2, 0);
  field.SetValue(v, 0);
  EXPECT_EQ(field.caret, 11);
  EXPECT_EQ(field.anchor, 11);
  // WfReset makes this the text to return to and clears the announced and changed marks.
  field.SetValue(v, WfKeepCaret | WfReset);
  EXPECT_EQ(field.caret, 0);
  EXPECT_EQ(field.state & (WsAnnounced | WsChanged), 0u);
  EXPECT_EQ(field.resetValue.tag, VRNT::DualText);
  EXPECT_EQ(field.value.pointer, &field.text);  // the value always lends the text
  // The arguments are start and length, and -1 reaches to the end. A start past the end is refused
  // and leaves nothing selected, while a length that is too long, as with 8 and 20 below, is cut
  // at the end.
  EXPECT_EQ(field.SetSelection(3, -1, 0), 1);
  EXPECT_EQ(field.anchor, 3);
  EXPECT_EQ(field.caret, 11);
  EXPECT_EQ(field.SetSelection(20, 2, 0), 0);
  EXPECT_EQ(field.anchor, field.caret);
  int low, high;
  EXPECT_EQ(field.NormalizeSelection(low, high), 0);
  EXPECT_EQ(low, -1);
  field.SetSelection(8, 20, 0);
  EXPECT_EQ(field.caret, 11);
  // The result is 0, yet the old selection from 8 is gone: the anchor is now at 11, as the range
  // checked below shows.
  EXPECT_EQ(field.SetCurrent(30, 0), 0);
  EXPECT_EQ(field.caret, 11);
  // Flag 8 moves the caret alone and leaves the anchor at 11. NormalizeSelection then puts the
  // ends in order, although the caret is the lower one.
  EXPECT_EQ(field.SetCurrent(4, 8), 1);
  EXPECT_EQ(field.NormalizeSelection(low, high), 1);
  EXPECT_EQ(low, 4);
  EXPECT_EQ(high, 11);
}

TEST_F(TextFieldBare, SelectWordTakesTheWholeRun) {
  Make(0, u"ab c_9d, x");
  EXPECT_EQ(field.SelectWord(2, 0), 0);  // a space
  // Letters, digits and the underscore form one run, so each place inside c_9d selects 3 to 7. A
  // space, the comma and the end of the text select nothing.
  for (int pos : {3, 4, 5, 6}) {
    ASSERT_EQ(field.SelectWord(pos, 0), 1) << pos;
    EXPECT_EQ(field.anchor, 3);
    EXPECT_EQ(field.caret, 7);
  }
  field.SetSelection(0, 1, 0);
  EXPECT_EQ(field.SelectWord(7, 0), 0);  // ','
  EXPECT_EQ(field.anchor, 0);            // the old selection stays
  EXPECT_EQ(field.SelectWord(10, 0), 0);
}

TEST_F(TextFieldBare, WrapExample) {
  Make(ThMultiLine, u"abcd abcdefghijkl xy");
  Steps(10);
  field.textWidth = 100;
  field.lineHeight = 16;
  // Ten units fit a line. The first line breaks after the space, at 5. The twelve-letter word is
  // wider than a line but is not split; with its space it takes 13 units, hence the widest line of
  // 130 and the next start at 18.
  field.UpdateStairs(0);
  ASSERT_EQ(field.stairs.count, 3);
  EXPECT_EQ(field.stairs.data[1], 5);
  EXPECT_EQ(field.stairs.data[2], 18);
  EXPECT_EQ(field.widest, 130);
  EXPECT_EQ(field.textHeight, 48);
  // A single-line field keeps one line.
  field.Erase();
  Make(0, u"abcd abcdefghijkl xy");
  Steps(10);
  field.textWidth = 100;
  field.UpdateStairs(0);
  EXPECT_EQ(field.stairs.count, 1);
  EXPECT_EQ(field.widest, 200);
}

TEST_F(TextFieldBare, LineBreaksAlwaysStartALine) {
  Make(ThMultiLine, u"a\nb\n");
  Steps(10);
  field.textWidth = 100;
  field.lineHeight = 10;
  field.UpdateStairs(0);
  // The break at the end opens a third, empty line starting at 4, the length of the text.
  ASSERT_EQ(field.stairs.count, 3);
  EXPECT_EQ(field.stairs.data[1], 2);
  EXPECT_EQ(field.stairs.data[2], 4);
  EXPECT_EQ(field.widest, 20);  // the break belongs to the line it ends
  EXPECT_EQ(field.LineEnd(0), 1);
}

TEST_F(TextFieldBare, PointerPositionsOnLines) {
  Make(ThMultiLine, u"abc\n\nde\n");
  Steps(10);
  field.textWidth = 100;
  field.lineHeight = 10;
  field.UpdateStairs(0);
  // The lines start at 0, 4, 5 and 8. Without flags a point goes to the nearest edge between
  // units, x 4 to 0 and x 6 to 1, and points outside go to the closest line or line end. With
  // 0x200 a point that is on no character gives -1.
  ASSERT_EQ(field.stairs.count, 4);
  struct {
    int x, y;
    unsigned flags;
    int expected;
  } cases[] = {
      {0, 0, 0, 0},    {4, 0, 0, 0},     {6, 0, 0, 1},      {26, 2, 0, 3},     {90, 2, 0, 3},
      {5, 15, 0, 4},   {5, 15, 0x200, -1}, {14, 25, 0, 6},  {90, 25, 0x200, -1}, {5, 35, 0, 8},
      {5, 99, 0, 8},   {5, 99, 0x200, -1}, {-3, 2, 0x200, -1}, {-3, 2, 0, 0},
  };
  for (auto& c : cases) EXPECT_EQ(field.PixelToCharacter(PAIR(c.x, c.y), c.flags), c.expected) << c.x << "," << c.y;
  PAIR at;
  EXPECT_EQ(field.CharacterToPixel(6, at), 1);
  EXPECT_EQ(at.x, 10);
  EXPECT_EQ(at.y, 20);
  EXPECT_EQ(field.CharacterToPixel(9, at), 0);
}

TEST_F(TextFieldBare, EraseRestoresTheNewState) {
  Make(ThMultiLine | ThMasked, u"secret");
  // Changed by hand so that the return to 65535 can be seen.
  field.maxLength = 3;
  field.Erase();
  TEXT_WDGT fresh;
  EXPECT_EQ(field.kind, fresh.kind);
  EXPECT_EQ(field.kind, WdgtText);
  EXPECT_EQ(field.groundColour, 0xF4F2F8);
  EXPECT_EQ(field.borderWidth, 1);
  EXPECT_EQ(field.borderStyle, 1);
  EXPECT_EQ(field.text.count, 0);
  EXPECT_EQ(field.caret, 0);
  EXPECT_EQ(field.maxLength, 65535);
  EXPECT_EQ(field.pressY, int(0x80000000u));
  EXPECT_EQ(field.holderFlags, 0u);
  EXPECT_EQ(field.value.tag, VRNT::DualText);
  // The value has to point at the field's own text again after Erase, not at nothing.
  EXPECT_EQ(field.value.pointer, &field.text);
  EXPECT_EQ(field.value.flags, unsigned(VRNT::Record));
}

TEST_F(TextFieldBare, MaskedFieldKeepsItsText) {
  Make(ThMasked, u"secret");
  Steps(10);
  field.textArea = AREA(0, 0, 30, 20);
  // The text is 60 wide in a width of 20, so it does not fit, and masking is the one reason left
  // to show no tip.
  field.textWidth = 20;
  field.widest = 60;
  TEXT<char16_t> tip;
  EXPECT_EQ(field.LayGuide(PAIR(5, 5), tip), 0);
  EXPECT_EQ(tip.count, 0);
  // Everything is selected, so a message that removed the selection would empty the field.
  field.SetSelection(0, -1, 0);
  MSSG_EVNT cut{};
  cut.kind = EvntMessage;
  cut.code = 328;
  cut.data1 = 1047;
  field.OnMessage(cut);
  EXPECT_EQ(Str(field.text), u"secret");
  // An ordinary field shows its whole text as the tip when it does not fit.
  field.holderFlags &= ~ThMasked;
  EXPECT_EQ(field.LayGuide(PAIR(5, 5), tip), 1);
  EXPECT_EQ(Str(tip), u"secret");
}

TEST_F(TextFieldBare, CaretTickChecksItsArgument) {
  Make(0, u"a");
  VRNT wrong(&field, TEXT_WDGT::TimerTag + 1, VRNT::Record);
  EXPECT_EQ(TEXT_WDGT::CaretTick(&wrong), 0);
  VRNT empty(nullptr, TEXT_WDGT::TimerTag, VRNT::Record);
  EXPECT_EQ(TEXT_WDGT::CaretTick(&empty), 0);
  // A made-up ticket with no blinks left: the tick has nothing to draw and returns 0.
  field.caretTimer = 0xFFFFFF;
  field.blinkCount = 0;
  VRNT right(&field, TEXT_WDGT::TimerTag, VRNT::Record);
  EXPECT_EQ(TEXT_WDGT::CaretTick(&right), 0);
  // The tick ends its timer but leaves the ticket: the owner's stop joins it.
  EXPECT_EQ(field.caretTimer, 0xFFFFFFu);
  // The made-up ticket is taken back before the field is used further, because no timer stands
  // behind it.
  field.caretTimer = 0;
  // The blink runs 25 drawings and stops in its visible phase.
  field.blinkCount = 1;
  int drawings = 0;
  while (field.blinkCount > 0 && drawings < 100) field.RenderCaret(1), ++drawings;
  EXPECT_EQ(drawings, 25);
}

// ---- with the standard fonts ----------------------------------------------------------------

struct TextFieldFonts : ::testing::Test {
  kit::HOLDER holder{400, 200};
  TEXT_WDGT field;
  void SetUp() override { kit::GrantFonts(); }
  void TearDown() override { field.Erase(); }
  // Distribute comes last because it needs both the text and the area; steps, lines and scrolling
  // are read after it.
  void Make(unsigned flags, const char16_t* start, AREA where = AREA(10, 10, 310, 34)) {
    VRNT v;
    v.Assign(TEXT<char16_t>(start));
    field.Configure(7, nullptr, v, &holder, flags);
    field.SetArea(where, 0);
    field.Distribute();
  }
  // Returns what the key handler returns, 1 for a consumed key. The typed character is passed
  // apart from the key code.
  int Key(unsigned key, unsigned modifiers = 0, char16_t ch = 0) {
    KYBD_EVNT k = kit::Key(key, modifiers, ch);
    return field.OnKeyPress(k);
  }
  void Focus() {
    FCLZ_EVNT e = kit::Focus(1, FcClick);
    field.OnFocusIn(e);
  }
};

TEST_F(TextFieldFonts, StepsFollowTheFont) {
  Make(0, u"iWi");
  ASSERT_EQ(field.steps.count, 3);
  EXPECT_GT(field.steps.data[1], field.steps.data[0]);
  field.Erase();
  Make(ThMasked, u"iWi");
  // Masked units share one width, half the font's ascent, so the widths tell nothing about the
  // letters.
  EXPECT_EQ(field.steps.data[0], field.font->ascent >> 1);
  EXPECT_EQ(field.steps.data[1], field.steps.data[0]);
}

TEST_F(TextFieldFonts, EscapeRevertsToTheTextAtFocus) {
  Make(0, u"start");
  Focus();
  // Escape works in stages: it first brings back the text held at focus, then collapses the
  // selection this leaves, and with neither to do it is not consumed.
  EXPECT_EQ(Key(Escape), 0);  // nothing changed since focusing
  field.SetCurrent(5, 0);
  Key('x', 0, 'x');
  EXPECT_EQ(Str(field.text), u"startx");
  EXPECT_EQ(Key(Escape), 1);
  EXPECT_EQ(Str(field.text), u"start");
  EXPECT_EQ(field.anchor, 0);  // single-line: all selected
  EXPECT_EQ(field.caret, 5);
  EXPECT_EQ(Key(Escape), 1);  // collapses the selection
  EXPECT_EQ(Key(Escape), 0);
}

TEST_F(TextFieldFonts, ReturnTellsActivationAndIsConsumedOnlyOnRequest) {
  Make(0, u"a");
  holder.notes.clear();
  EXPECT_EQ(Key(Return), 0);
  EXPECT_EQ(holder.CountCode(TnActivated), 1);
  // The flag changes the result alone; activation is told without it too.
  field.holderFlags |= ThTakesReturn;
  EXPECT_EQ(Key(Return), 1);
}

TEST_F(TextFieldFonts, KeysMoveTheCaret) {
  Make(0, u"abc def");
  Focus();
  EXPECT_EQ(Key(Home), 1);
  EXPECT_EQ(field.caret, 0);
  EXPECT_EQ(Key(Left, ModShift), 1);  // at 0 it stays
  EXPECT_EQ(field.caret, 0);
  field.SetCurrent(7, 0);
  // Steps by a word, from 7 to the start of def at 4, and Shift leaves the anchor at 7. The plain
  // Left after it only collapses to 4 and does not go on to 3.
  Key(Left, ModShift | ModControl);
  EXPECT_EQ(field.caret, 4);
  EXPECT_EQ(field.anchor, 7);
  Key(Left);
  EXPECT_EQ(field.caret, 4);  // collapses to the low end
  EXPECT_EQ(field.anchor, 4);
  Key(Delete);
  EXPECT_EQ(Str(field.text), u"abcdef");
  EXPECT_EQ(field.caret, 3);
}

TEST_F(TextFieldFonts, LongTextScrollsToKeepTheCaret) {
  Make(0, u"");
  Focus();
  for (int i = 0; i < 80; ++i) Key('m', 0, 'm');
  EXPECT_GT(field.scrollX, 0);
  PAIR at;
  field.CharacterToPixel(field.caret, at);
  EXPECT_LE(at.x, field.textArea.right);
  Key(Home);
  EXPECT_EQ(field.scrollX, 0);
}

TEST_F(TextFieldFonts, ClickOnAnEmptyLastLine) {
  Make(ThMultiLine, u"one\n", AREA(10, 10, 310, 110));
  ASSERT_EQ(field.stairs.count, 2);
  // The point is 3 pixels into the second line. That line has no characters, so the caret goes to
  // its start, 4, behind the break.
  CRSR_EVNT press = kit::Pointer(EvntPress, 100, field.textArea.top + field.origin.y + field.lineHeight + 3, 1);
  EXPECT_EQ(field.OnButtonPress(press), 1);
  EXPECT_EQ(field.caret, 4);
}

TEST_F(TextFieldFonts, WheelScrollsAMultiLineText) {
  std::u16string lines;
  for (int i = 0; i < 30; ++i) lines += u"line\n";
  Make(ThMultiLine, lines.c_str(), AREA(10, 10, 310, 110));
  ASSERT_GT(field.textHeight, field.visibleHeight);
  EXPECT_TRUE(field.bar.IsVisible());
  EXPECT_EQ(field.bar.extent, field.textHeight);
  // Puts the view at the top, so that one notch of the wheel gives exactly 50.
  field.SetViewport(int(0x80000000u), 0, 0);
  CRSR_EVNT down = kit::Pointer(EvntPress, 100, 50, 5);
  EXPECT_EQ(field.OnButtonPress(down), 1);
  EXPECT_EQ(field.scrollY, 50);
  // Far more notches than the text needs; the scroll stops where the last line reaches the bottom.
  for (int i = 0; i < 40; ++i) field.OnButtonPress(down);
  EXPECT_EQ(field.scrollY, field.textHeight - field.visibleHeight);
  CRSR_EVNT up = kit::Pointer(EvntPress, 100, 50, 4);
  field.OnButtonPress(up);
  EXPECT_EQ(field.scrollY, field.textHeight - field.visibleHeight - 50);
  field.Erase();
  Make(0, u"single");
  // A single-line field consumes the wheel too, but does not scroll.
  EXPECT_EQ(field.OnButtonPress(down), 1);
  EXPECT_EQ(field.scrollY, 0);
  EXPECT_FALSE(field.bar.IsVisible());
}

TEST_F(TextFieldFonts, DraggingTheSelectionOut) {
  Make(0, u"drag this text");
  field.SetSelection(5, 4, 0);  // "this"
  PAIR at;
  field.CharacterToPixel(6, at);
  int y = at.y + 5;
  CRSR_EVNT press = kit::Pointer(EvntPress, at.x + 1, y, 1);
  field.OnButtonPress(press);
  EXPECT_EQ(field.pressInSelection, 1);
  // The pointer goes 29 pixels sideways and 4 down, which starts no drag. Moving to 5 above the
  // press does, so it is the vertical distance that counts here.
  CRSR_EVNT move = kit::Pointer(EvntMove, at.x + 30, y + 4, 0, ModLeft);
  field.OnCursorMove(move);
  EXPECT_EQ(field.draggingOut, 0);  // 4 pixels: not yet
  move.y = y - 5;
  field.OnCursorMove(move);
  EXPECT_EQ(field.draggingOut, 1);
  EXPECT_EQ(field.movedStart, 5);
  EXPECT_EQ(field.movedLength, 4);
  MSSG_EVNT enter{};
  enter.kind = EvntMessage;
  enter.code = 316;
  enter.aux = 0x300;
  EXPECT_EQ(field.OnMessage(enter), 0);  // its own text is not a drop target
  MSSG_EVNT ended{};
  ended.kind = EvntMessage;
  ended.code = 319;
  ended.data1 = 1047;
  // The text dragged away is taken out here, from the start and length kept when the drag began.
  // Both spaces around it remain.
  EXPECT_EQ(field.OnMessage(ended), 1);
  EXPECT_EQ(Str(field.text), u"drag  text");
  CRSR_EVNT release = kit::Pointer(EvntRelease, at.x, y, 1);
  field.OnButtonRelease(release);
  EXPECT_EQ(field.draggingOut, 0);
  EXPECT_EQ(field.OnMessage(enter), 1);  // another drag may drop here
}

TEST_F(TextFieldFonts, ReleaseInTheSelectionWithoutDragging) {
  Make(0, u"drag this text");
  field.SetSelection(5, 4, 0);
  PAIR at;
  field.CharacterToPixel(7, at);
  CRSR_EVNT press = kit::Pointer(EvntPress, at.x + 1, at.y + 5, 1);
  // A press inside the selection leaves it standing, as a drag may follow. The release without one
  // then puts the caret at 7 and drops the selection.
  field.OnButtonPress(press);
  CRSR_EVNT release = kit::Pointer(EvntRelease, at.x + 1, at.y + 5, 1);
  field.OnButtonRelease(release);
  EXPECT_EQ(field.caret, 7);
  EXPECT_EQ(field.anchor, 7);
}

TEST_F(TextFieldFonts, DownMovesOntoAnEmptyLine) {
  Make(ThMultiLine, u"abc\n\nxyz", AREA(10, 10, 310, 110));
  Focus();
  field.SetCurrent(2, 0);
  EXPECT_EQ(Key(0x807D), 1);
  EXPECT_EQ(field.caret, 4);
  EXPECT_EQ(Key(0x807D), 1);
  // The line is checked and not the exact place, since the column depends on the widths of the
  // font.
  EXPECT_EQ(field.LineOf(field.caret), 2);
  EXPECT_EQ(Key(0x807D), 1);  // the last line keeps the caret on it
  EXPECT_EQ(field.LineOf(field.caret), 2);
  EXPECT_EQ(Key(0x807E), 1);
  EXPECT_EQ(field.caret, 4);
}

TEST_F(TextFieldFonts, PaintsGroundTextAndFrame) {
  Make(0, u"Hello");
  field.Render(AREA());
  // Counts pixels whose red is below 0x60. The holder's own 0x123456 would count as dark as well,
  // so the areas given stay inside the field.
  auto dark = [&](AREA a) {
    int n = 0;
    for (int y = a.top; y < a.bottom; ++y)
      for (int x = a.left; x < a.right; ++x) n += (holder.Pixel(x, y) >> 16) < 0x60;
    return n;
  };
  EXPECT_NE(holder.Pixel(10, 10), 0x123456);   // the frame
  EXPECT_NE(holder.Pixel(10, 10), 0xF4F2F8);
  EXPECT_EQ(holder.Pixel(300, 20), 0xF4F2F8);  // the ground
  EXPECT_GT(dark(AREA(12, 12, 60, 32)), 10);   // the letters
  EXPECT_EQ(dark(AREA(100, 12, 300, 32)), 0);
  EXPECT_EQ(holder.Pixel(5, 5), 0x123456);     // outside stays
  // A masked field shows stars of half the ascent each.
  field.Erase();
  // Wipes the first drawing, so its letters cannot be counted as stars.
  holder.Fill(0x123456);
  Make(ThMasked, u"Hello");
  field.Render(AREA());
  int star = field.font->ascent >> 1;
  EXPECT_GT(dark(AREA(12, 12, 12 + 5 + 5 * star, 32)), 5);
  EXPECT_EQ(dark(AREA(12 + 6 + 5 * star, 12, 300, 32)), 0);
}

// A focused field blinks its caret on a timer drawing in the field's port;
// once that port is about to go (its pop-up closes) the blinking stops and
// nothing keeps the port.
TEST_F(TextFieldFonts, LosingThePortStopsTheCaret) {
  Make(0, u"Hello");
  Focus();
  field.Render(AREA());
  // Without a running timer and a valid caret shape the checks after LosePort would prove nothing.
  ASSERT_NE(field.caretTimer, 0u);
  ASSERT_TRUE(field.caretShape.valid);
  field.LosePort();
  EXPECT_EQ(field.caretTimer, 0u);
  EXPECT_FALSE(field.caretShape.valid);
  EXPECT_EQ(field.blinkCount, 0);
}

// A character beyond the first plane (two UTF-16 units) is one step for the
// caret, the keys that delete and the pointer, and one glyph on the screen.
TEST_F(TextFieldFonts, ASurrogatePairIsOneCharacter) {
  const char16_t* text = u"a\U0001F680b";  // a, the pair at 1 and 2, b at 3
  Make(0, text);
  Focus();
  ASSERT_EQ(field.text.count, 4);
  // The first half carries the width of the whole pair and the second has none, so sums of steps
  // stay right without a special case.
  EXPECT_GT(field.steps.data[1], 0);
  EXPECT_EQ(field.steps.data[2], 0);
  EXPECT_EQ(field.steps.data[1], field.font->Measure(text + 1, 2, field.spacing));
  field.SetCurrent(4, 0);
  const struct {
    unsigned key, modifiers;
    int caret, anchor;
  } moves[] = {{Left, 0, 3, 3}, {Left, 0, 1, 1}, {Left, 0, 0, 0}, {Right, 0, 1, 1},
               {Right, 0, 3, 3}, {Left, ModShift, 1, 3}, {Left, ModShift, 0, 3}, {Right, ModShift, 1, 3}};
  // The moves follow on from one another, starting at 4. None stops at 2, and the anchor stays at
  // 3 while Shift is held.
  for (const auto& m : moves) {
    Key(m.key, m.modifiers);
    EXPECT_EQ(field.caret, m.caret) << m.key << " " << m.modifiers;
    EXPECT_EQ(field.anchor, m.anchor) << m.key << " " << m.modifiers;
  }
  // Positions in the middle of the pair go to its edges.
  EXPECT_EQ(field.SetCurrent(2, 0), 0);
  EXPECT_EQ(field.caret, 3);
  EXPECT_EQ(field.SetSelection(2, 1, 0), 1);
  EXPECT_EQ(field.anchor, 1);
  EXPECT_EQ(field.caret, 3);
  for (int x = 0; x < 300; ++x) EXPECT_NE(field.PixelToCharacter(PAIR(field.textArea.left + x, 20), 0), 2) << x;
  // Backspace after it and Delete before it take both units.
  const struct {
    unsigned key;
    int at;
  } deletes[] = {{Delete, 3}, {ForwardDelete, 1}};
  for (const auto& d : deletes) {
    // Each case needs the full text again, as the one before has deleted the pair.
    field.SetValue(Value(text), 0);
    field.SetCurrent(d.at, 0);
    Key(d.key);
    EXPECT_EQ(Str(field.text), u"ab") << d.key;
    EXPECT_EQ(field.caret, 1) << d.key;
    EXPECT_EQ(field.steps.count, 2) << d.key;
  }
  // Typed as two halves, the pair is measured whole once both are in.
  field.SetValue(Value(u"a"), 0);
  char16_t high = text[1], low = text[2];
  Key('x', 0, high);
  Key('x', 0, low);
  ASSERT_EQ(field.text.count, 3);
  // The first half was measured alone when it was typed; the second makes both steps be set anew.
  EXPECT_EQ(field.steps.data[1], field.font->Measure(text + 1, 2, field.spacing));
  EXPECT_EQ(field.steps.data[2], 0);
}

// Four rockets take the room of four characters, not of the eight marks
// their halves would draw apart; masked, a pair is one star.
TEST_F(TextFieldFonts, AnEmojiIsDrawnAsOneGlyph) {
  auto inkRight = [&](const char16_t* text) {
    holder.Fill(0xFFFFFF);
    Make(0, text);
    field.Render(AREA());
    int right = -1;
    for (int y = 12; y < 32; ++y)
      for (int x = 12; x < 308; ++x) {
        uint32_t px = holder.Pixel(x, y);
        // Takes the rightmost column with real ink. The ground and pale edge pixels with green of
        // 0xC0 or more are passed over, and -1 means nothing was drawn.
        if (px != 0xF4F2F8 && ((px >> 8) & 255) < 0xC0 && x > right) right = x;
      }
    field.Erase();
    return right;
  };
  int rockets = inkRight(u"\U0001F680\U0001F680\U0001F680\U0001F680");
  int four = inkRight(u"\uFFFD\uFFFD\uFFFD\uFFFD");
  int eight = inkRight(u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");
  ASSERT_LT(four, eight);
  // The rockets have to end left of the midpoint between four and eight marks, which leaves room
  // for glyphs of another width. The check after it makes sure that something was drawn.
  EXPECT_LT(rockets, four + (eight - four) / 2) << rockets << " " << four << " " << eight;
  EXPECT_GT(rockets, 12);
  Make(ThMasked, u"\U0001F680\U0001F680");
  // Four units but two characters, so the end of the text lies two stars in.
  EXPECT_EQ(field.XOf(4), 2 * (field.font->ascent >> 1));
}

}  // namespace
