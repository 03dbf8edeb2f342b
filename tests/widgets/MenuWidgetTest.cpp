// The menu widget: items, mnemonics, shortcut texts, layout, highlight,
// the pop-up and its keys and pointer.
#include "widgets/MenuWidget.h"

#include "ListsHarness.h"
#include "imaging/FreeType.h"

namespace {

// The tests drive a pop-up menu widget directly, without a window: options go in, then layout,
// keys, pointer events and focus changes are applied by hand. The holder stands in for the
// container and records notifications, deploy calls and painted pixels, which is where the results
// are read. Option ids appear in the notifications, while selection and layout work on positions
// in the item table. Submenus are menus of the same type linked to their parent, so letters,
// shortcuts and closing are followed across that link.
struct Menu : ::testing::Test {
  TEST_HLDR holder;
  MENU_WDGT menu;
  void SetUp() override {
    PrepareToolkit();
    ASSERT_NE(Global.fonts[1], nullptr);
    menu.Configure(7, nullptr, VRNT(), &holder, MmPopup | MmVertical | WhHidden);
  }
  // Ids count up from 100, so the item at position i has id 100 + i.
  void Fill(int n) {
    for (int i = 0; i < n; ++i) menu.AddOption(100 + i, u"Item", -1, nullptr, 0, 0);
  }
};

std::u16string Hack(unsigned key) {
  TEXT<char16_t> t;
  MENU_WDGT::StringizeHack(key, t);
  return Str(t);
}

}  // namespace

TEST_F(Menu, TwentyFifthItemIsRefused) {
  for (int i = 0; i < 24; ++i) EXPECT_NE(menu.AddOption(1 + i, u"x", -1, nullptr, 0, 0), nullptr);
  // The table holds 24 items; a further one is refused with null and leaves the count as it was.
  EXPECT_EQ(menu.AddOption(99, u"x", -1, nullptr, 0, 0), nullptr);
  EXPECT_EQ(menu.count, 24);
  EXPECT_EQ(menu.items[23].id, 24u);
}

TEST_F(Menu, AddOptionResults) {
  const char16_t* label = u"Open";
  EXPECT_EQ(menu.AddOption(1, label, -1, nullptr, 0, 0), label);
  // Null here does not mean refusal: the option is added without a label, and the SignalOption
  // call below still finds id 2.
  EXPECT_EQ(menu.AddOption(2, nullptr, -1, nullptr, 0, 0), nullptr);
  // Position 0 inserts in front, while -1 appends. A branch returns its new submenu, and the item
  // keeps id 0, so 30 is looked up through FindBranch.
  void* sub = menu.AddOption(30, u"More", 0, nullptr, 0, MiBranch);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(menu.items[0].branch, sub);
  EXPECT_EQ(menu.items[0].id, 0u);
  EXPECT_EQ(menu.items[0].branch->parent, &menu);
  EXPECT_EQ(menu.FindBranch(30), sub);
  EXPECT_EQ(menu.items[1].id, 1u);
  EXPECT_EQ(menu.RemoveOption(-1), 1);
  EXPECT_EQ(menu.count, 2);
  EXPECT_EQ(menu.RemoveOption(-1), 0);
  // 5 is a position past the two items left, whereas -2 below is an id.
  EXPECT_EQ(menu.EnableOption(5, 1), 0);
  EXPECT_EQ(menu.SignalOption(-2, 1), 1);
}

TEST_F(Menu, MnemonicsAvoidTakenLetters) {
  // Letters are tried from left to right against those already taken: Select finds s used and gets
  // e, Sort gets o, and Sees has nothing but s and e to offer.
  for (const char16_t* l : {u"Save", u"Select", u"Sort", u"Sees"}) menu.AddOption(1, l, -1, nullptr, 0, 0);
  EXPECT_EQ(menu.items[0].mnemonic, 0);   // S
  EXPECT_EQ(menu.items[1].mnemonic, 1);   // e
  EXPECT_EQ(menu.items[2].mnemonic, 1);   // o
  EXPECT_EQ(menu.items[3].mnemonic, -1);  // every letter taken
  EXPECT_EQ(menu.LetterToRange('O'), 2);
  EXPECT_EQ(menu.LetterToRange('z'), -1);
  // A submenu avoids its parents' letters and finds them through the chain.
  MENU_WDGT* sub = static_cast<MENU_WDGT*>(menu.AddOption(50, u"Tools", -1, nullptr, 0, MiBranch));
  sub->AddOption(51, u"Open", -1, nullptr, 0, 0);
  EXPECT_EQ(sub->items[0].mnemonic, 1);  // 'o' is taken by Sort: 'p'
  // The result is a position in the menu that owns the letter, here the parent; sub itself has
  // just position 0.
  EXPECT_EQ(sub->LetterToRange('e'), 1);  // Select, found in the parent
  MENU_WDGT plain;
  plain.Configure(1, nullptr, VRNT(), &holder, MmNoMnemonics);
  plain.AddOption(1, u"Save", -1, nullptr, 0, 0);
  plain.AddOption(2, u"Load", -1, nullptr, 0, MiNoMnemonic);
  EXPECT_EQ(plain.items[0].mnemonic, -1);
  EXPECT_EQ(plain.items[1].mnemonic, -1);
}

TEST_F(Menu, ShortcutTexts) {
  // On Linux the command key is Ctrl; the control bit comes from Super.
  EXPECT_EQ(Hack(0x100063), u"Ctrl+C");
  EXPECT_EQ(Hack(0x8078), u"F2");
  EXPECT_EQ(Hack(0x806F), u"F12");
  // 0xA0064 is 0x80000 for Alt, 0x20000 for Shift and 0x64, the letter d, shown as a capital. The
  // next case adds 0x100000 for Ctrl.
  EXPECT_EQ(Hack(0xA0064), u"Alt+Shift+D");
  EXPECT_EQ(Hack(0x1A0064), u"Ctrl+Alt+Shift+D");
  EXPECT_EQ(Hack(0x4002B), u"Super+[+]");
  EXPECT_EQ(Hack(0x807B), u"[\u2190]");
  EXPECT_EQ(Hack(0x8035), u"Esc");
  EXPECT_EQ(Hack(' '), u"Space");
  TEXT<char16_t> none;
  // A key code without a text gives 0 and leaves the string empty, unless a modifier bit adds its
  // name as below.
  EXPECT_EQ(MENU_WDGT::StringizeHack(0x8041, none), 0);
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_EQ(Hack(0x108041), u"Ctrl+");  // only the modifier names remain
  menu.AddOption(1, u"Copy", -1, nullptr, 0x100063, 0);
  ASSERT_NE(menu.items[0].hackText, nullptr);
  EXPECT_EQ(Str(*menu.items[0].hackText), u"Ctrl+C");
}

TEST_F(Menu, LongLabelsAreCutBeforeTheGuide) {
  std::u16string sixty(60, u'a');
  std::u16string label = sixty + u"\u00A7the guide";
  // Sixty letters are cut to 50. With MiEllipsis three dots follow, so 53 characters are shown;
  // without it, 50. The guide after the section sign survives the cut but is not counted as shown.
  menu.AddOption(1, label.c_str(), -1, nullptr, 0, MiEllipsis);
  menu.AddOption(2, label.c_str(), -1, nullptr, 0, 0);
  EXPECT_EQ(menu.items[0].shown, 53);
  EXPECT_EQ(Str(*menu.items[0].label), std::u16string(50, u'a') + u"...\u00A7the guide");
  EXPECT_EQ(menu.items[1].shown, 50);
  // Selecting an item notifies the holder with the item's id and the guide text as the value,
  // without the section sign.
  menu.SetSelected(1, 0);
  const NOTE* n = holder.Last(WnValue);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->id, 2u);
  EXPECT_EQ(n->value.tag, VRNT::Wstr);
  EXPECT_EQ(Str(n->value.units), u"the guide");
}

TEST_F(Menu, FindHackTwoLevelsDeep) {
  menu.AddOption(1, u"Top", -1, nullptr, 0x100061, 0);
  MENU_WDGT* a = static_cast<MENU_WDGT*>(menu.AddOption(10, u"A", -1, nullptr, 0, MiBranch));
  MENU_WDGT* b = static_cast<MENU_WDGT*>(a->AddOption(11, u"B", -1, nullptr, 0, MiBranch));
  b->AddOption(77, u"Deep", -1, nullptr, 0x100064, 0);
  a->AddOption(78, u"Shallow", -1, nullptr, 0x100061, 0);
  EXPECT_EQ(menu.FindHack(0x100064), 77u);
  EXPECT_EQ(menu.FindHack(0x100061), 1u);  // the upper item first
  // 0 means no match, and OnKeyPress then returns 0 to leave the key unhandled.
  EXPECT_EQ(menu.FindHack(0x100065), 0u);
  // The key reaches the top menu and chooses the item.
  KYBD_EVNT k = Key('d', ModCommand);
  EXPECT_EQ(menu.OnKeyPress(k), 1);
  const NOTE* n = holder.Last(WnClick);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->id, 77u);
  KYBD_EVNT unknown = Key('q', ModCommand);
  EXPECT_EQ(menu.OnKeyPress(unknown), 0);
}

TEST_F(Menu, ShortcutColumnLinesUpWhenMostItemsHaveOne) {
  MENU_WDGT six;
  six.Configure(2, nullptr, VRNT(), &holder, MmPopup | MmVertical);
  // Seven of eight items have a shortcut in menu and six of eight in six; the first is enough for
  // a common column width, the second is not.
  const unsigned keys[8] = {0x100061, 0x100062, 0x100063, 0x1A0064, 0x8078, 0x8060, 0x100067, 0};
  for (int i = 0; i < 8; ++i) menu.AddOption(1 + i, u"Entry", -1, nullptr, keys[i], 0);
  for (int i = 0; i < 8; ++i) six.AddOption(1 + i, u"Entry", -1, nullptr, i < 6 ? keys[i] : 0, 0);
  PAIR size;
  menu.Planify(size, 0);
  six.Planify(size, 0);
  int common = menu.items[3].hackWidth;  // Ctrl+Alt+Shift+D, the widest
  for (int i = 0; i < 7; ++i) EXPECT_EQ(menu.items[i].hackWidth, common) << i;
  EXPECT_LT(six.items[4].hackWidth, six.items[3].hackWidth);  // "F2" keeps its own width
  // Geometry: items of 22 from b + 3, width at least 200.
  EXPECT_EQ(menu.items[0].area, AREA(1, 4, menu.width - 1, 26));
  EXPECT_GE(menu.width, 201);
  // 4 pixels above the items, 8 * 22 = 176 for the items and 4 below make 184.
  EXPECT_EQ(menu.height, 4 + 8 * 22 + 3 + 1);
}

TEST_F(Menu, SeparatorsAndBars) {
  Fill(2);
  menu.AddOption(9, u"After", -1, nullptr, 0, MiSeparator);
  PAIR size;
  menu.Planify(size, 0);
  // A separator takes 8 pixels between rows in a vertical menu and 16 between neighbours in a
  // horizontal bar, as checked below.
  EXPECT_EQ(menu.items[2].area.top, menu.items[1].area.bottom + 8);
  MENU_WDGT bar;
  bar.Configure(3, nullptr, VRNT(), &holder, 0);
  bar.AddOption(1, u"File", -1, nullptr, 0, 0);
  bar.AddOption(2, u"Edit", -1, nullptr, 0, MiSeparator);
  bar.Planify(size, 0);
  int w = Global.fonts[1]->Measure(u"File", 4, 0);
  // A bar item is as wide as its label plus 20 and 22 high; with 1 pixel above and below, the bar
  // is 24 high.
  EXPECT_EQ(bar.items[0].area, AREA(5, 1, 5 + w + 20, 23));
  EXPECT_EQ(bar.items[1].area.left, bar.items[0].area.right + 16);
  EXPECT_EQ(size.y, 24);
  MENU_WDGT empty;
  empty.Configure(4, nullptr, VRNT(), &holder, MmVertical);
  empty.Planify(size, 0);
  EXPECT_EQ(size, PAIR(0, 0));
}

TEST_F(Menu, EscapeClosesThePopup) {
  Fill(3);
  ASSERT_EQ(menu.Deploy(1, 10, 10, 0), 1);
  EXPECT_TRUE(menu.IsFocused());
  EXPECT_EQ(holder.updates, std::vector<unsigned>{1});
  EXPECT_EQ(holder.deploys.back(), 9u);
  EXPECT_EQ(menu.area.left, 10);
  menu.SetSelected(1, 0);
  // Dropping the earlier notes leaves just what Escape causes: the selection is cleared first,
  // reported with id 0, and the focus notices follow.
  holder.notes.clear();
  KYBD_EVNT esc = Key(0x8035);
  EXPECT_EQ(menu.OnKeyPress(esc), 1);
  std::vector<unsigned> expected{WnValue, WnMngrFocusOut, WnFocusOut};
  EXPECT_EQ(holder.Codes(), expected);
  EXPECT_EQ(holder.notes[0].id, 0u);
  EXPECT_FALSE(menu.IsOpen());
  EXPECT_FALSE(menu.IsFocused());
  EXPECT_EQ(holder.deploys.back(), 2u);
  EXPECT_EQ(holder.Count(WnClick), 0);
}

TEST_F(Menu, RefusedPopupStaysClosed) {
  MENU_WDGT bar;
  bar.Configure(3, nullptr, VRNT(), &holder, MmVertical);
  bar.AddOption(1, u"x", -1, nullptr, 0, 0);
  EXPECT_EQ(bar.Deploy(1, 0, 0, 0), 0);  // no pop-up flag
  EXPECT_EQ(menu.Deploy(1, 0, 0, 0), 0);  // no items
  Fill(1);
  // The holder has the last word: when it answers 0, the pop-up stays closed even with the flag
  // and an item.
  holder.deployAnswer = 0;
  EXPECT_EQ(menu.Deploy(1, 0, 0, 0), 0);
  EXPECT_FALSE(menu.IsOpen());
}

TEST_F(Menu, ClickChoosesOncePressOnBranchOpensIt) {
  Fill(2);
  MENU_WDGT* sub = static_cast<MENU_WDGT*>(menu.AddOption(40, u"More", -1, nullptr, 0, MiBranch));
  sub->AddOption(41, u"Inner", -1, nullptr, 0, 0);
  ASSERT_EQ(menu.Deploy(1, 0, 0, 0), 1);
  AREA branch = menu.items[2].area;
  CRSR_EVNT press = Pointer(EvntPress, branch.left + 5, branch.top + 5);
  menu.OnButtonPress(press);
  EXPECT_TRUE(sub->IsOpen());
  EXPECT_EQ(sub->area.left, menu.area.right);
  // The first item of a pop-up starts 4 below its top, so subtracting 4 lines up the inner item
  // with its branch. The branch is the third item, at 4 + 2 * 22 = 48; the submenu starts at 44
  // and its item at 48.
  EXPECT_EQ(sub->area.top, menu.area.top + branch.top - 4);
  CRSR_EVNT release = Pointer(EvntRelease, branch.left + 5, branch.top + 5);
  menu.OnButtonRelease(release);
  // Releasing over a branch chooses nothing; the submenu stays for the next press.
  EXPECT_EQ(holder.Count(WnClick), 0);
  AREA plain = menu.items[0].area;
  CRSR_EVNT p2 = Pointer(EvntPress, plain.left + 5, plain.top + 5);
  menu.OnButtonPress(p2);
  // The press on a plain item already closes the submenu, but the choice waits for the release.
  EXPECT_FALSE(sub->IsOpen());
  CRSR_EVNT r2 = Pointer(EvntRelease, plain.left + 5, plain.top + 5);
  menu.OnButtonRelease(r2);
  EXPECT_EQ(holder.Count(WnClick), 1);
  EXPECT_EQ(holder.Last(WnClick)->id, 100u);
  EXPECT_FALSE(menu.IsOpen());  // choosing gave the focus up, which closed it
}

TEST_F(Menu, ChoosingInASubmenuClosesTheFamily) {
  Fill(1);
  MENU_WDGT* sub = static_cast<MENU_WDGT*>(menu.AddOption(40, u"More", -1, nullptr, 0, MiBranch));
  sub->AddOption(41, u"Inner", -1, nullptr, 0, 0);
  ASSERT_EQ(menu.Deploy(1, 0, 0, 0), 1);
  // Selecting a branch in an open menu opens its submenu and moves the focus there.
  menu.SetSelected(1, 0);
  ASSERT_TRUE(sub->IsOpen());
  EXPECT_TRUE(sub->IsFocused());
  // The parent keeps its focus while the submenu has it.
  FCLZ_EVNT out = Focus(0);
  // 0 refuses the focus loss; otherwise the parent would close as soon as its submenu took the
  // focus.
  EXPECT_EQ(menu.OnFocusOut(out), 0);
  sub->SetSelected(0, 0);
  KYBD_EVNT ret = Key(0x8024);
  EXPECT_EQ(sub->OnKeyPress(ret), 1);
  EXPECT_EQ(holder.Last(WnClick)->id, 41u);
  EXPECT_FALSE(sub->IsOpen());
  EXPECT_FALSE(menu.IsOpen());
  EXPECT_FALSE(menu.IsFocused());
}

TEST_F(Menu, ArrowsWrapAndMnemonicsChoose) {
  for (const char16_t* l : {u"Alpha", u"Beta", u"Gamma"}) menu.AddOption(menu.count + 1, l, -1, nullptr, 0, 0);
  ASSERT_EQ(menu.Deploy(1, 0, 0, 0), 1);
  KYBD_EVNT up = Key(0x807E), down = Key(0x807D);
  // Up in the fresh pop-up lands on the last of three items, position 2, and Down from there wraps
  // to 0.
  menu.OnKeyPress(up);
  EXPECT_EQ(menu.selected, 2);
  menu.OnKeyPress(down);
  EXPECT_EQ(menu.selected, 0);
  KYBD_EVNT g = Key('g', ModOption);
  EXPECT_EQ(menu.OnKeyPress(g), 1);
  EXPECT_EQ(holder.Last(WnClick)->id, 3u);
  KYBD_EVNT none = Key('z', ModOption);
  EXPECT_EQ(menu.OnKeyPress(none), 0);
}

TEST_F(Menu, PaintsTheHighlight) {
  Fill(3);
  ASSERT_EQ(menu.Deploy(1, 20, 10, 0), 1);
  menu.SetSelected(1, WfRender);
  menu.Render(AREA());
  AREA lit = menu.items[1].area;
  // The pop-up sits at (20, 10), so item coordinates are shifted by that. The sample lies near the
  // right edge, clear of the short label.
  EXPECT_EQ(holder.Pixel(20 + lit.right - 3, 10 + lit.top + 1), 0x7567FCu);
  AREA dim = menu.items[0].area;
  EXPECT_EQ(holder.Pixel(20 + dim.right - 3, 10 + dim.top + 1), 0xCFC6C6u);
  // The label is drawn in white on the highlight.
  bool white = false;
  // One fully white pixel in this strip is enough, so the check does not depend on the exact glyph
  // shapes.
  for (int x = lit.left + 20; x < lit.left + 60; ++x)
    for (int y = lit.top; y < lit.bottom; ++y) white |= holder.Pixel(20 + x, 10 + y) == 0xFFFFFFu;
  EXPECT_TRUE(white);
}

TEST_F(Menu, EraseFreesItemsAndRestoresDefaults) {
  MENU_WDGT* sub = static_cast<MENU_WDGT*>(menu.AddOption(40, u"More", -1, nullptr, 0, MiBranch));
  sub->AddOption(41, u"Inner", -1, nullptr, 0x100063, 0);
  Fill(2);
  // At this point the table holds a branch with an inner option and its shortcut text, plus two
  // plain items. Erase empties it and sets the selection to -1, no item.
  menu.Erase();
  EXPECT_EQ(menu.count, 0);
  EXPECT_EQ(menu.kind, WdgtMenu);
  EXPECT_EQ(menu.groundColour, 0xCFC6C6);
  EXPECT_EQ(menu.borderStyle, 3);
  EXPECT_EQ(menu.selected, -1);
}
