// The application menu over the headless layer.
#include "WindowFixture.h"

namespace {

// The tests add options to a menu bar owned by one recording view, then check the option table,
// the platform items behind it and the messages that reach a view. A second open view serves as
// the other possible target of a command. SetUp drains the posted queue so that a test sees its
// own messages, and TearDown clears the global focused view, which may point at a member of this
// fixture.
struct Menu : WindowTest {
  Recorder owner, form;
  APPL_MENU bar;
  void SetUp() override {
    WindowTest::SetUp();
    Open(owner);
    Open(form, AREA(400, 100, 500, 200));
    ASSERT_EQ(bar.Configure(1397, u"Main", VRNT(), &owner, 0), 1);
    Posted();
  }
  void TearDown() override {
    bar.Free();
    Platform->ReleaseMenu(bar.menu);
    System.focusedView = nullptr;
  }
};

TEST_F(Menu, TheOptionTableGrowsPastSixteen) {
  for (unsigned i = 1; i <= 40; ++i) EXPECT_EQ(bar.AddOption(i, u"o", 0, nullptr, 0, i == 17 ? 0x1000 : 0), nullptr);
  EXPECT_EQ(bar.count, 40);
  EXPECT_EQ(bar.menu->count, 41);  // the separator before option 17 is an item of its own
  for (int i = 0; i < bar.count; ++i) EXPECT_EQ(bar.options[i].id, unsigned(i + 1));
  // A negative argument is an id, a non-negative one a position. Removing id 17 empties index 16,
  // id 18 moves into it, and id 40 moves from index 39 to 38.
  EXPECT_EQ(bar.RemoveOption(-17), 1);
  EXPECT_EQ(bar.options[16].id, 18u);
  EXPECT_EQ(bar.EnableOption(-40, 0), 1);
  EXPECT_EQ(bar.options[38].item->enabled, 0);
}

TEST_F(Menu, RemoveByIdOrPosition) {
  bar.AddOption(1, u"a", 0, nullptr, 0, 0);
  bar.AddOption(1234, u"b", 0, nullptr, 0, 0x1000);  // with a separator before it
  bar.AddOption(3, u"c", 0, nullptr, 0, 0);
  // 3 is read as a position here; the table ends at position 2, so nothing is removed although an
  // option has id 3.
  EXPECT_EQ(bar.RemoveOption(3), 0);
  EXPECT_EQ(bar.RemoveOption(-1234), 1);
  ASSERT_EQ(bar.count, 2);
  EXPECT_EQ(bar.options[1].id, 3u);
  EXPECT_EQ(bar.EnableOption(-99, 0), 0);
  EXPECT_EQ(bar.SignalOption(-3, 1), 1);
  EXPECT_EQ(bar.options[1].item->state, 1);
}

TEST_F(Menu, KeyEquivalents) {
  struct { unsigned key, ch, mask; } cases[] = {
      {0x100071, 0x71, 0x100000}, {0x8024 | 0x100000, 13, 0x100000}, {0x807A, 0xF704, 0},
      {0x8079 | 0x40000, 0xF72D, 0x40000}, {0x8033, 8, 0}, {0x41, 0x41, 0}};
  for (auto& c : cases) {
    EXPECT_EQ(APPL_MENU::KeyToCharacter(c.key & 0xFFFF), c.ch) << std::hex << c.key;
    bar.AddOption(7, u"k", 0, nullptr, c.key, 0);
    PMIT* item = bar.options[bar.count - 1].item;
    EXPECT_EQ(item->key, char16_t(c.ch));
    EXPECT_EQ(item->mask, c.mask);
    // Removal by position empties the table again, so the next case can reuse id 7.
    bar.RemoveOption(bar.count - 1);
  }
}

TEST_F(Menu, LabelsStopAtSection) {
  bar.AddOption(1, u"Open\u00a7tip", 0, nullptr, 0, 0);
  APPL_MENU* sub = bar.AddOption(2, u"\u00a7only a tip", 0, nullptr, 0, 0x2000);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(bar.options[0].item->title.count, 4);
  EXPECT_EQ(sub->menu->title.count, 0);
  EXPECT_EQ(bar.options[1].item->tag, 0);
  EXPECT_EQ(sub->view, &owner);
}

TEST_F(Menu, FindBranchLooksOneLevel) {
  APPL_MENU* sub = bar.AddOption(10, u"Sub", 0, nullptr, 0, 0x2000);
  ASSERT_NE(sub, nullptr);
  APPL_MENU* deeper = sub->AddOption(11, u"Deeper", 0, nullptr, 0, 0x2000);
  ASSERT_NE(deeper, nullptr);
  EXPECT_EQ(bar.FindBranch(10), sub);
  // Id 11 sits in the table of sub, and the search does not descend into it.
  EXPECT_EQ(bar.FindBranch(11), nullptr);
  EXPECT_EQ(sub->FindBranch(11), deeper);
}

TEST_F(Menu, ShortcutPostsCommandAndSwallowsKey) {
  bar.AddOption(42, u"Quit", 0, nullptr, 0x100071, 0);
  owner.window.Show(0);
  owner.window.TakeFocus();
  Headless::PushKey(0x0C, u"q", FlagCommand, 1, 0, owner.window.window);
  Run(owner);
  EXPECT_EQ(owner.Count(328), 1);
  EXPECT_EQ(owner.messages[0].data1, 42);
  EXPECT_TRUE(owner.keys.empty());  // the press itself is not delivered
}

TEST_F(Menu, CommandGoesToFocusedView) {
  bar.AddOption(42, u"Copy", 0, nullptr, 0, 0);
  // With a focused view set, the command is posted to that view's window instead of the owner's.
  System.focusedView = &form;
  Headless::Choose(bar.options[0].item);
  auto posted = Posted();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0][0], Platform->Number(form.window.window));
  EXPECT_EQ(posted[0][1], 328);
  EXPECT_EQ(posted[0][2], 42);
}

TEST_F(Menu, OpeningAsksTheView) {
  APPL_MENU* sub = bar.AddOption(77, u"File", 0, nullptr, 0, 0x2000);
  ASSERT_NE(sub, nullptr);
  // The message is counted without running the loop, so opening must deliver it directly; its
  // data1 is the id of the branch option.
  Headless::OpenMenu(sub->menu);
  ASSERT_EQ(owner.Count(276), 1);
  EXPECT_EQ(owner.messages[0].data1, 77);
}

}  // namespace
