/*
 * Drives the colour dialog on a recording holder by typing into fields, sending keys and passing
 * the notifications its controls would send. These routes meet in the wheel's colour, which the
 * fields and the current plate follow, so many checks compare that colour. The fixture empties the
 * custom colours in the shared Global settings before a test, since accepting the dialog writes to
 * them. The list of recent colours is also tested alone, on plain arrays.
 */
#include <vector>

#include "ChooserKit.h"
#include "editor/DrawDesk.h"
#include "forms/ColorDialog.h"

using namespace chooser;

namespace {

constexpr unsigned Return = 0x8024, Up = 0x807E, Down = 0x807D;

VRNT Int4(int v) {
  VRNT value;
  value.SetInt4(v);
  return value;
}

struct ColorDialog : ::testing::Test {
  HOLDER holder;
  TINT_SLCT dialog;
  void SetUp() override {
    PrepareToolkit();
    for (int32_t& c : Global.settings.customColours) c = -1;
  }
  void Open(VRNT value) {
    ASSERT_EQ(dialog.Configure(0, nullptr, value, &holder, 0), 1);
    dialog.Render(AREA());  // loads the fields
  }
  // Types a text into a field as the user would, and presses Return.
  void Enter(TEXT_WDGT& field, const char16_t* text) {
    // The text is taken over on Return, which then moves the focus to OK, so the field has to be
    // focused anew for each entry.
    dialog.Focalize(&field, 0);
    ASSERT_EQ(dialog.focused, &field);
    TEXT<char16_t> t(text);
    VRNT v;
    v.Assign(t);
    field.SetValue(v, 0);
    auto key = Key(Return);
    dialog.OnKeyPress(key);
  }
  std::u16string Shown(TEXT_WDGT& field) { return Units(field.text); }
  int Rgb() const { return dialog.wheel.colour.LayRgb(); }
};

}  // namespace

TEST_F(ColorDialog, OpensWithTheDefaultColourAndNoMarker) {
  // The number only picks the case: -2 passes the negative colour -5, the other an empty value.
  // Both lead to 0xAA0000, shown as red 170 and value 67, since 170 / 255 is about 0.667. The
  // smallest int as the marker's x means that there is no marker.
  for (int given : {-2, int(0x80000000u)}) {
    TINT_SLCT d;
    HOLDER h;
    VRNT v = given == -2 ? Int4(-5) : VRNT();
    ASSERT_EQ(d.Configure(0, nullptr, v, &h, 0), 1);
    d.Render(AREA());
    EXPECT_EQ(d.current, 0xAA0000);
    EXPECT_EQ(d.currentPlate.groundColour, 0xAA0000);
    EXPECT_EQ(d.referencePlate.groundColour, 0xAA0000);
    EXPECT_EQ(Units(d.hexField.text), u"aa0000");
    EXPECT_EQ(Units(d.redField.text), u"170");
    EXPECT_EQ(Units(d.greenField.text), u"0");
    EXPECT_EQ(Units(d.hueField.text), u"0");
    EXPECT_EQ(Units(d.saturationField.text), u"100");
    EXPECT_EQ(Units(d.valueField.text), u"67");
    EXPECT_EQ(d.wheel.marker.x, int(0x80000000u));
    EXPECT_TRUE(Units(d.label) == std::u16string(Literals[479]));
    EXPECT_EQ(d.area, AREA(0, 0, 421, 261));
    EXPECT_EQ(d.memberCount, 34);
  }
}

TEST_F(ColorDialog, GivenColourShowsItsMarker) {
  Open(Int4(0x336699));
  EXPECT_EQ(Units(dialog.hexField.text), u"336699");
  EXPECT_NE(dialog.wheel.marker.x, int(0x80000000u));
}

// The cases share one dialog, so each starts from the colour the last one left: 0x102030 turns to
// 0xFF2030, as 300 is held at 255, then -4 counts as 0. The third text is read up to its x, giving
// 17 or 0x11, and an empty field gives 0.
TEST_F(ColorDialog, ComponentFieldsClamp) {
  Open(Int4(0x102030));
  struct {
    TEXT_WDGT* field;
    const char16_t* typed;
    int rgb;
  } cases[] = {
      {&dialog.redField, u"300", 0xFF2030},   {&dialog.redField, u"-4", 0x002030},
      {&dialog.greenField, u" +17x", 0x001130}, {&dialog.blueField, u"", 0x001100},
  };
  for (auto& c : cases) {
    Enter(*c.field, c.typed);
    EXPECT_EQ(Rgb(), c.rgb);
  }
  EXPECT_EQ(Shown(dialog.redField), u"0");
  EXPECT_EQ(Shown(dialog.hexField), u"001100");
}

// The # is no hexadecimal digit, so nothing is read and the colour is 0. Leading spaces are
// skipped, and of seven digits the low 24 bits stay: 0x1234567 becomes 0x234567.
TEST_F(ColorDialog, HexadecimalField) {
  Open(Int4(0x102030));
  struct {
    const char16_t* typed;
    int rgb;
  } cases[] = {{u"FF8000", 0xFF8000}, {u"ff8001", 0xFF8001}, {u"#ff8000", 0}, {u"  1234567", 0x234567}};
  for (auto& c : cases) {
    Enter(dialog.hexField, c.typed);
    EXPECT_EQ(Rgb(), c.rgb);
  }
}

// Hue wraps around, 370 to 10, while a saturation above 100 percent is held there. The last colour
// is hue 10 at half brightness: red 127.5 rounds to 0x80, and green is a sixth of that, 21 or
// 0x15.
TEST_F(ColorDialog, HueSaturationValueFields) {
  Open(Int4(0xFF0000));
  Enter(dialog.hueField, u"370");
  EXPECT_NEAR(dialog.wheel.hue, 10, 1e-9);
  EXPECT_EQ(Shown(dialog.hueField), u"10");
  Enter(dialog.saturationField, u"150");
  EXPECT_EQ(dialog.wheel.saturation, 1);
  EXPECT_EQ(Shown(dialog.saturationField), u"100");
  Enter(dialog.valueField, u"50");
  EXPECT_EQ(dialog.wheel.brightness, 0.5);
  EXPECT_EQ(Rgb(), 0x801500);
}

// The first Return only takes over the text and moves on; a second one, on OK, concludes.
// Acceptance shows as 1 in the low two bits of data, where cancelling gives 2.
TEST_F(ColorDialog, ReturnMovesToOkThenAccepts) {
  Open(Int4(0x102030));
  Enter(dialog.redField, u"255");
  EXPECT_EQ(dialog.focused, &dialog.okButton);
  EXPECT_EQ(holder.Count(0x80000000u), 0);
  auto key = Key(Return);
  dialog.OnKeyPress(key);
  const NOTE* done = holder.Last(0x80000000u);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->data & 3, 1u);
  EXPECT_EQ(int(done->value), 0xFF2030);
  EXPECT_EQ(Global.settings.customColours[0], 0xFF2030);
}

TEST_F(ColorDialog, CancelKeepsTheRecentColours) {
  Open(Int4(0x102030));
  dialog.OnWidgetNotify(&dialog.cancelButton, 1063, dialog.cancelButton.value, nullptr, 0x20);
  const NOTE* done = holder.Last(0x80000000u);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->data, 2u);
  EXPECT_EQ(Global.settings.customColours[0], -1);
}

TEST(RecentColours, DistinctMostRecentLast) {
  int32_t slots[10];
  for (int32_t& s : slots) s = -1;
  for (int c = 1; c <= 10; ++c) TINT_SLCT::RecordRecent(slots, c);
  TINT_SLCT::RecordRecent(slots, 4);  // again: moves to the end
  std::vector<int> want{1, 2, 3, 5, 6, 7, 8, 9, 10, 4};
  EXPECT_EQ(std::vector<int>(slots, slots + 10), want);
  TINT_SLCT::RecordRecent(slots, 11);  // an eleventh drops the oldest
  want = {2, 3, 5, 6, 7, 8, 9, 10, 4, 11};
  EXPECT_EQ(std::vector<int>(slots, slots + 10), want);
  // Removing the 7s closes the list up to -1, 8, so the first empty slot is the one in front of 8
  // and the new 7 lands there, not behind it.
  int32_t sparse[10] = {7, -1, 7, 8, -1, -1, -1, -1, -1, -1};
  TINT_SLCT::RecordRecent(sparse, 7);
  want = {7, 8, -1, -1, -1, -1, -1, -1, -1, -1};  // both 7s removed, then the first empty slot
  EXPECT_EQ(std::vector<int>(sparse, sparse + 10), want);
}

TEST_F(ColorDialog, SwatchesAndPlates) {
  // The recent colours have to be set before Open, because Configure fills the swatches from them.
  // Slot 0 appears in swatch 10, and a negative entry counts as empty.
  Global.settings.customColours[0] = 0x445566;
  Global.settings.customColours[1] = -7;
  Open(Int4(0x102030));
  EXPECT_EQ(dialog.swatches[6].groundColour, 0xFF0000);
  EXPECT_EQ(dialog.swatches[10].groundColour, 0x445566);
  EXPECT_TRUE(dialog.swatches[10].IsEnabled());
  EXPECT_FALSE(dialog.swatches[11].IsEnabled());  // -7 shows as empty
  TEXT<char16_t> guide;
  EXPECT_EQ(dialog.LayWidgetGuide(&dialog.swatches[10], guide), 1);
  EXPECT_EQ(Units(guide), u"#445566");
  EXPECT_EQ(dialog.LayWidgetGuide(&dialog.swatches[11], guide), 0);
  EXPECT_EQ(dialog.LayWidgetGuide(&dialog.redField, guide), 0);

  // The notifications are sent by hand with the control's number, for a swatch 1974 plus its
  // index, so 1984 for swatch 10. Code 0x20 chooses a colour and leaves the dialog open; 0x400,
  // further down, concludes it.
  dialog.OnWidgetNotify(&dialog.swatches[10], 1984, dialog.swatches[10].value, nullptr, 0x20);
  EXPECT_EQ(Rgb(), 0x445566);
  EXPECT_EQ(dialog.currentPlate.groundColour, 0x445566);
  // The current plate copies its colour to the reference plate ...
  dialog.OnWidgetNotify(&dialog.currentPlate, 2076, dialog.currentPlate.value, nullptr, 0x20);
  EXPECT_EQ(dialog.referencePlate.groundColour, 0x445566);
  dialog.OnWidgetNotify(&dialog.swatches[8], 1982, dialog.swatches[8].value, nullptr, 0x20);
  EXPECT_EQ(Rgb(), 0x0000FF);
  // ... and the reference plate makes its colour current.
  dialog.OnWidgetNotify(&dialog.referencePlate, 2075, dialog.referencePlate.value, nullptr, 0x20);
  EXPECT_EQ(Rgb(), 0x445566);
  EXPECT_EQ(holder.Count(0x80000000u), 0);
  dialog.OnWidgetNotify(&dialog.swatches[3], 1977, dialog.swatches[3].value, nullptr, 0x400);
  EXPECT_EQ(holder.Count(0x80000000u), 1);
}

// A step is one unit for a colour component, one degree for the hue and one percent for the value.
// On the OK button the key is still answered with 1 but leaves the colour alone.
TEST_F(ColorDialog, ArrowKeysStepTheFocusedQuantity) {
  Open(Int4(0x102030));
  dialog.Focalize(&dialog.greenField, 0);
  auto up = Key(Up), down = Key(Down);
  EXPECT_EQ(dialog.OnKeyPress(up), 1);
  EXPECT_EQ(Rgb(), 0x102130);
  dialog.Focalize(&dialog.wheel, 0);
  double hue = dialog.wheel.hue;
  dialog.OnKeyPress(down);
  EXPECT_NEAR(dialog.wheel.hue, hue - 1, 1e-9);
  dialog.Focalize(&dialog.valueField, 0);
  double v = dialog.wheel.brightness;
  dialog.OnKeyPress(up);
  EXPECT_NEAR(dialog.wheel.brightness, v + 0.01, 1e-9);
  dialog.Focalize(&dialog.okButton, 0);
  int before = Rgb();
  EXPECT_EQ(dialog.OnKeyPress(up), 1);
  EXPECT_EQ(Rgb(), before);
}

TEST_F(ColorDialog, RecentColoursSurviveARestart) {
  TempDir dir;
  Global.dataFolder = TEXT<char16_t>((dir.path() + "/").c_str());
  Open(Int4(0x13579B));
  dialog.Conclude(1);
  ASSERT_EQ(Global.settings.customColours[0], 0x13579B);
  TEXT<char16_t> file(dir.file("usr.prf").c_str());
  RegisterDrawDesk();  // the file holds the drawing tools' record too
  ASSERT_EQ(Global.Serialize(file, 2), 1);
  // Mode 2 wrote the file and mode 1 reads it back. Emptying the slot in between makes sure that
  // the colour found afterwards comes from the file.
  Global.settings.customColours[0] = -1;
  ASSERT_EQ(Global.Serialize(file, 1), 1);
  EXPECT_EQ(Global.settings.customColours[0], 0x13579B);
  TINT_SLCT again;
  HOLDER h;
  again.Configure(0, nullptr, VRNT(), &h, 0);
  EXPECT_EQ(again.swatches[10].groundColour, 0x13579B);
}
