// Mnemonics from real key input: Alt+letter pressed on the headless window
// system goes through the event loop into a dialog and picks the member whose
// mnemonic it is, while the same letter without Alt is typed. A focused text
// field passes Alt+letter on to its container, and a focused menu chooses its
// own options by their mnemonics.
#include "WidgetKit.h"
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/MenuWidget.h"
#include "widgets/TextField.h"
#include "widgets/View.h"

namespace {

// Virtual key codes of the letters used.
const int KeyN = 0x2D, KeyO = 0x1F, KeyX = 0x07, KeyP = 0x23, KeyQ = 0x0C, KeyC = 0x08;

// A label that refuses the focus and records the keys it is given.
class LABEL : public WDGT {
public:
  std::vector<unsigned> keys;
  int OnKeyPress(KYBD_EVNT& e) override {
    keys.push_back(e.keyValue | (e.aux & 0x40) << 16);
    return 0;
  }
};

class CONTENT : public WDGT_MNGR {
public:
  LABEL label;
  TEXT_WDGT field;
  GATE_WDGT open;
  std::vector<unsigned> clicks;

  int Configure(unsigned id, char16_t const* text, VRNT v, WDGT_HLDR* h, unsigned flags) override {
    WDGT_MNGR::Configure(id, text, v, h, flags);
    label.Configure(1, u"Name", VRNT(), this, WhNoClickFocus);
    field.Configure(2, u"", VRNT(), this, WhFollower);
    open.Configure(3, u"Open", VRNT(), this, 0);
    AddMember(&label, 10, 10, 60, 20, 0);
    AddMember(&field, 80, 10, 150, 20, 0);
    AddMember(&open, 10, 50, 0, 0, 0);
    return 1;
  }
  void OnWidgetNotify(WDGT* w, unsigned id, VRNT const& v, void* data, unsigned code) override {
    WDGT_MNGR::OnWidgetNotify(w, id, v, data, code);
    if (code == WnClick) clicks.push_back(id);
  }
  void Clear() { field.Erase(); }
};

// A menu row whose options have mnemonics (c, p), beside a button whose
// label starts with the letter of one of them.
class MENU_CONTENT : public WDGT_MNGR {
public:
  MENU_WDGT bar;
  GATE_WDGT print;
  std::vector<unsigned> clicks;

  int Configure(unsigned id, char16_t const* text, VRNT v, WDGT_HLDR* h, unsigned flags) override {
    WDGT_MNGR::Configure(id, text, v, h, flags);
    bar.Configure(4, nullptr, VRNT(), this, 0);
    bar.AddOption(11, u"Copy", -1, nullptr, 0, 0);
    bar.AddOption(12, u"Paste", -1, nullptr, 0, 0);
    print.Configure(5, u"Print", VRNT(), this, 0);
    AddMember(&bar, 0, 0, 300, 22, 0);
    AddMember(&print, 10, 50, 0, 0, 0);
    return 1;
  }
  void OnWidgetNotify(WDGT* w, unsigned id, VRNT const& v, void* data, unsigned code) override {
    WDGT_MNGR::OnWidgetNotify(w, id, v, data, code);
    if (code == WnClick) clicks.push_back(id);
  }
  void Clear() { bar.Erase(); }
};

template <class C> struct KeysOn : ::testing::Test {
  kit::ContentView<C> view;
  void SetUp() override {
    kit::GrantFonts();
    ASSERT_NE(Headless::Instance(), nullptr);
    view.content.Configure(100, u"Dialog", VRNT(), &view, McDialog);
    ASSERT_EQ(1, view.Open(u"Keys", AREA(100, 100, 400, 300), nullptr, 0, nullptr, 0, nullptr, nullptr));
    view.window.TakeFocus();
    Run();
  }
  void TearDown() override {
    view.content.Clear();
    view.Close();
  }
  // A key typed on the keyboard: press and release.
  void Type(int code, const char16_t* chars, unsigned flags) {
    Headless::PushKey(code, chars, flags, 1, 0, view.window.window);
    Headless::PushKey(code, chars, flags, 0, 0, view.window.window);
    Run();
  }
  // Runs the loop until the queue is drained.
  void Run() {
    Headless::SetIdleHook([](void* v) {
      System.SendMessage(static_cast<VIEW*>(v), 257, 0, 0);
      Headless::SetIdleHook(nullptr, nullptr);
    }, &view);
    System.DispatchEvents(view);
  }
};

struct MnemonicKeys : KeysOn<CONTENT> {
  std::u16string Text() {
    const TEXT<char16_t>& t = view.content.field.text;
    return t.data ? std::u16string(t.data, size_t(t.count)) : std::u16string();
  }
};
using MenuMnemonicKeys = KeysOn<MENU_CONTENT>;

}  // namespace

TEST_F(MnemonicKeys, AltLetterPicksTheMemberAndPlainLetterTypes) {
  CONTENT& c = view.content;
  ASSERT_EQ(0, c.open.mnemonic);   // o
  ASSERT_EQ(0, c.label.mnemonic);  // n
  ASSERT_EQ(nullptr, c.focused);

  // Without Alt a letter is no mnemonic.
  Type(KeyN, u"n", 0);
  EXPECT_TRUE(c.label.keys.empty());
  EXPECT_FALSE(c.field.IsFocused());

  // Alt+O clicks the button.
  Type(KeyO, u"o", FlagOption);
  EXPECT_EQ(std::vector<unsigned>{3}, c.clicks);

  // Alt+N: the label refuses the focus, its follower takes it, the key goes to the label.
  Type(KeyN, u"n", FlagOption);
  EXPECT_TRUE(c.field.IsFocused());
  EXPECT_EQ(&c.field, c.focused);
  ASSERT_EQ(1u, c.label.keys.size());
  EXPECT_EQ(unsigned('n') | 0x400000u, c.label.keys[0]);
  EXPECT_EQ(u"", Text());

  // Plain letters type into the focused field.
  Type(KeyX, u"x", 0);
  Type(KeyO, u"o", 0);
  EXPECT_EQ(u"xo", Text());
  EXPECT_EQ(std::vector<unsigned>{3}, c.clicks);
  EXPECT_EQ(1u, c.label.keys.size());
}

TEST_F(MnemonicKeys, AltWithAnotherModifierIsNoMnemonic) {
  CONTENT& c = view.content;
  Type(KeyO, u"O", FlagOption | FlagShift);
  Type(KeyN, u"n", FlagOption | FlagCommand);
  EXPECT_TRUE(c.clicks.empty());
  EXPECT_TRUE(c.label.keys.empty());
  EXPECT_FALSE(c.field.IsFocused());
}

TEST_F(MnemonicKeys, AltLetterInAFocusedFieldGoesToTheContainer) {
  CONTENT& c = view.content;
  Type(KeyN, u"n", FlagOption);  // focuses the field
  ASSERT_TRUE(c.field.IsFocused());
  Type(KeyX, u"x", 0);
  // Alt+O fires the button's mnemonic and types nothing.
  Type(KeyO, u"o", FlagOption);
  EXPECT_EQ(std::vector<unsigned>{3}, c.clicks);
  EXPECT_EQ(u"x", Text());
  // Alt+Q matches no mnemonic: still not typed.
  Type(KeyQ, u"q", FlagOption);
  EXPECT_EQ(u"x", Text());
  EXPECT_EQ(std::vector<unsigned>{3}, c.clicks);
  // Without Alt the field types again.
  c.Focalize(&c.field, 0);
  Type(KeyQ, u"q", 0);
  EXPECT_EQ(u"xq", Text());
}

TEST_F(MenuMnemonicKeys, AltLetterChoosesTheFocusedMenusOption) {
  MENU_CONTENT& c = view.content;
  ASSERT_EQ(1, c.Focalize(&c.bar, 0));
  ASSERT_TRUE(c.bar.IsFocused());
  // A letter without Alt chooses nothing.
  Type(KeyC, u"c", 0);
  EXPECT_TRUE(c.clicks.empty());
  // p is the menu's Paste, not the container's Print.
  Type(KeyP, u"p", FlagOption);
  EXPECT_EQ(std::vector<unsigned>{12}, c.clicks);
  ASSERT_EQ(1, c.Focalize(&c.bar, 0));
  Type(KeyC, u"c", FlagOption);
  EXPECT_EQ((std::vector<unsigned>{12, 11}), c.clicks);
}
