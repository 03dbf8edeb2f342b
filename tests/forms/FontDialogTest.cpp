/*
 * Drives the font chooser without a user: the fixture configures the dialog on a recording holder,
 * picks rows, presses keys and sends notifications, then reads the dialog's fields and the notes
 * the holder received. Open has to come first, because its Render call fills the family list that
 * Find, Choose and AddFamily work on. A choice flows from the list to the family name, the style
 * boxes and the preview font, and an accepting notification sends the name to the holder. One
 * further test checks the family list without a dialog.
 */
#include <string>

#include "ChooserKit.h"
#include "forms/FontDialog.h"
#include "imaging/FreeType.h"

using namespace chooser;

namespace {

struct FontDialog : ::testing::Test {
  // Declared before the dialog so that it is destroyed after it; the dialog is configured with a
  // pointer to this holder.
  HOLDER holder;
  FONT_SLCT dialog;
  void SetUp() override { PrepareToolkit(); }
  // The assertions in here leave only this helper when they fail, and the test goes on after the
  // call.
  void Open(const char16_t* family) {
    VRNT v;
    if (family) v.SetUnits(family);
    ASSERT_EQ(dialog.Configure(0, nullptr, v, &holder, 0), 1);
    dialog.Render(AREA());  // fills the list and loads the fields
    ASSERT_GT(dialog.familyList.optionCount, 0);
  }
  // Gives -1 when no row has the label, which Choose then reports as a failure.
  int Find(const char16_t* label) {
    for (int i = 0; i < dialog.familyList.optionCount; ++i)
      if (dialog.familyList.LayOptionLabel(i) == label) return i;
    return -1;
  }
  // The user picks a row of the list.
  void Choose(int index) {
    ASSERT_GE(index, 0);
    dialog.familyList.SetCurrent(index, WfTell);
  }
  // Adds a made-up family at the end of the list, so the rows found before keep their index. The
  // bits become the row's value and tell which faces the family has.
  int AddFamily(const char16_t* name, unsigned bits) {
    VRNT v;
    v.SetQuad(bits);
    dialog.familyList.InsertOption(name, v, nullptr, -1, 0, 0);
    return dialog.familyList.optionCount - 1;
  }
  // Gives an empty text when there is no preview font or it has no path, so a search in it fails
  // instead of reading through null. Each unit is narrowed to one char, which is enough for plain
  // ASCII paths.
  std::string PreviewPath() {
    if (!dialog.previewFont || !dialog.previewFont->LayPath()) return "";
    std::u16string p(dialog.previewFont->LayPath());
    return std::string(p.begin(), p.end());
  }
};

}  // namespace

TEST(FontFamilies, ShippedFamiliesAmongTheSystemsSorted) {
  LIST<TEXT<char16_t> > list;
  FONT_SLCT::ListFamilies(list);
  for (const char16_t* name : {u"Dejavu Sans", u"Dejavu Serif", u"Dejavu Mono", u"Lato", u"Hanazono", u"Yeonsung"}) {
    TEXT<char16_t> key(name);
    auto* node = list.GetNodeAs(&key);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->remarks, 15u);
  }
  const TEXT<char16_t>* previous = nullptr;
  for (auto it = list.Top(); it; ++it) {
    if (previous) {
      // Neighbours may be equal, so a name listed twice does not break the order.
      EXPECT_LE(RawCompare(previous->data, it->data), 0);
    }
    previous = &*it;
  }
}

TEST_F(FontDialog, ChoosingAFamilyReturnsIt) {
  Open(u"");
  // An empty family name selects the default. Only its first 13 units are compared, the length of
  // "HelveticaNeue", so a longer name of that family passes too.
  EXPECT_EQ(Units(dialog.family).substr(0, 13), u"HelveticaNeue");
  EXPECT_TRUE(Units(dialog.label) == std::u16string(Literals[487]));
  int serif = Find(u"Dejavu Serif");
  Choose(serif);
  // The first family that begins with the chosen name is shown (a system
  // "DejaVu Serif" may come first).
  EXPECT_TRUE(RawMatch(dialog.family.data, u"dejavu serif")) << std::string(dialog.family.data, dialog.family.data + dialog.family.count);
  EXPECT_EQ(dialog.styleBits & 3, 3u);
  EXPECT_TRUE(dialog.boldBox.IsEnabled());
  EXPECT_TRUE(dialog.italicBox.IsEnabled());
  // The preview is drawn in the chosen family.
  EXPECT_NE(PreviewPath().find("DejaVuLGCSerif.ttf"), std::string::npos) << PreviewPath();
  EXPECT_EQ(dialog.preview.font, dialog.previewFont);
  // One and a half times the default size 19, in whole numbers: 57 / 2 = 28.
  EXPECT_EQ(dialog.preview.lineHeight, 19 * 3 / 2);
  dialog.Render(AREA());
  AREA box = dialog.preview.area;
  box.Expand(-3);
  // The box's area less the pixels of colour 0xFFBBCC is what has been drawn in another colour;
  // more than 100 such pixels show that there is text.
  EXPECT_GT(box.LayWidth() * box.LayHeight() - holder.CountColour(box, 0xFFBBCC), 100);

  dialog.OnWidgetNotify(&dialog.familyList, FONT_SLCT::ListId, dialog.familyList.value, nullptr, 0x400);
  const NOTE* done = holder.Last(0x80000000u);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->data, 1u);
  TEXT<char16_t>* name = done->value;
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(Units(*name), Units(dialog.family));
  EXPECT_TRUE(RawMatch(name->data, u"dejavu serif"));
}

TEST_F(FontDialog, ReturnAcceptsTheSelectedFamily) {
  // The beginning of a name in lower case is enough to select the family.
  Open(u"lat");
  EXPECT_EQ(Units(dialog.familyList.LayOptionLabel(dialog.familyList.current)).substr(0, 4), u"Lato");
  dialog.OnWidgetNotify(&dialog, FONT_SLCT::ListId, dialog.familyList.value, nullptr, 0x20);
  const NOTE* done = holder.Last(0x80000000u);
  ASSERT_NE(done, nullptr);
  TEXT<char16_t>* name = done->value;
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(Units(*name).substr(0, 4), u"Lato");
}

TEST_F(FontDialog, BoldFollowsTheFacesAndTheWish) {
  Open(u"Dejavu Sans");
  int boldOnly = AddFamily(u"Zz Bold Only", 2 | 4);
  int noBold = AddFamily(u"Zz Regular Only", 1 | 4 | 8);
  Choose(boldOnly);
  // The family has only bold faces, so the box is ticked and locked. This is not the user's wish:
  // the next choice, a family with both, clears the tick again.
  EXPECT_TRUE(dialog.boldBox.state & WsSignaled);
  EXPECT_FALSE(dialog.boldBox.IsEnabled());
  EXPECT_FALSE(dialog.italicBox.IsEnabled());

  Choose(Find(u"Dejavu Sans"));
  EXPECT_FALSE(dialog.boldBox.state & WsSignaled);
  // The user ticks bold: the preview turns bold, and the wish survives a family change.
  dialog.boldBox.SetSignaled(1, WfTell);
  EXPECT_TRUE(dialog.boldWish);
  EXPECT_NE(PreviewPath().find("Sans-Bold"), std::string::npos) << PreviewPath();
  Choose(Find(u"Dejavu Serif"));
  EXPECT_TRUE(dialog.boldBox.state & WsSignaled);
  EXPECT_NE(PreviewPath().find("Serif-Bold"), std::string::npos) << PreviewPath();
  Choose(noBold);
  // A family without bold clears the tick even though the user's wish is still set.
  EXPECT_FALSE(dialog.boldBox.state & WsSignaled);
  EXPECT_FALSE(dialog.boldBox.IsEnabled());
  EXPECT_TRUE(dialog.italicBox.IsEnabled());
}

TEST_F(FontDialog, SizeKeysStayWithinLimits) {
  Open(u"Dejavu Sans");
  auto minus = Key('-'), plus = Key('+');
  EXPECT_EQ(dialog.OnKeyPress(plus), 1);
  EXPECT_EQ(dialog.size, 20);
  EXPECT_EQ(dialog.preview.lineHeight, 30);
  // The size is set straight to each limit, 9 and then 50, so a single key press would step over
  // it.
  dialog.size = 9;
  dialog.OnKeyPress(minus);
  EXPECT_EQ(dialog.size, 9);
  dialog.size = 50;
  dialog.OnKeyPress(plus);
  EXPECT_EQ(dialog.size, 50);
}

TEST_F(FontDialog, UnknownFamilyLeavesBoxesDisabled) {
  Open(u"No Such Family Anywhere");
  EXPECT_LT(dialog.familyList.current, 0);
  EXPECT_FALSE(dialog.boldBox.IsEnabled());
  EXPECT_FALSE(dialog.italicBox.IsEnabled());
  dialog.family.Clear();
  dialog.OnWidgetNotify(&dialog, FONT_SLCT::ListId, VRNT(), nullptr, 0x20);
  EXPECT_EQ(holder.Count(0x80000000u), 0);  // an empty family never concludes
}

TEST_F(FontDialog, EraseRestoresTheDefaults) {
  Open(u"Lato");
  // Size and wish are moved off their defaults first, so the checks below can tell a reset from
  // values that were never changed.
  dialog.size = 30;
  dialog.boldWish = 1;
  dialog.Erase();
  EXPECT_EQ(dialog.size, 19);
  EXPECT_EQ(dialog.boldWish, 0);
  EXPECT_EQ(dialog.previewFont, nullptr);
  EXPECT_EQ(dialog.memberCount, 0);
}
