// Mnemonics from a real X server (label x11): with a text field focused,
// Alt+O clicks the button whose mnemonic is O and types nothing, while
// AltGr+O types what the keyboard gives for it. Skipped without Xvfb.
#include <string>

#include "WidgetKit.h"
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/TextField.h"
#include "widgets/View.h"
#include "Xvfb.h"
#include <X11/Xutil.h>

namespace {

class CONTENT : public WDGT_MNGR {
public:
  TEXT_WDGT field;
  GATE_WDGT open;
  int clicks = 0;

  int Configure(unsigned id, char16_t const* text, VRNT v, WDGT_HLDR* h, unsigned flags) override {
    WDGT_MNGR::Configure(id, text, v, h, flags);
    field.Configure(1, u"", VRNT(), this, WhInitialFocus);
    open.Configure(2, u"Open", VRNT(), this, 0);
    AddMember(&field, 20, 20, 200, 24, 0);
    AddMember(&open, 20, 60, 0, 0, 0);
    return 1;
  }
  void OnWidgetNotify(WDGT* w, unsigned id, VRNT const& v, void* data, unsigned code) override {
    WDGT_MNGR::OnWidgetNotify(w, id, v, data, code);
    if (code == WnClick && id == 2) ++clicks;
  }
};

// Each idle ends a round of the loop.
class DIALOG_VIEW : public kit::ContentView<CONTENT> {
public:
  int OnIdle(unsigned) override {
    System.SendMessage(this, 257, 0, 0);
    return 0;
  }
};

struct MnemonicX11 : XvfbTest<> {
  TempDir tmp;
  Display* peer = nullptr;
  DIALOG_VIEW view;
  static void TearDownTestSuite() {
    Global.EraseOwnedResources();
    XvfbTest::TearDownTestSuite();
  }
  void SetUp() override {
    if (!UseServer(tmp)) GTEST_SKIP() << "Xvfb is not available";
    kit::GrantFonts(false);
    if (!OnX11()) GTEST_SKIP() << "built without the Xlib backend";
    peer = XOpenDisplay(nullptr);
    ASSERT_NE(peer, nullptr);
  }
  void TearDown() override {
    if (view.window.window) {
      view.content.field.Erase();
      view.Close();
    }
    if (peer) XCloseDisplay(peer);
  }
  // One round of the loop over what the server has sent so far: a round trip
  // (the pointer query) brings every event the peer caused before it.
  void Round() {
    double x, y;
    Platform->MouseLocation(x, y);
    System.SendMessage(&view, 999, 0, 0);  // so that the round has an event and ends
    System.DispatchEvents(view);
  }
  Window Id() { return Window(Platform->NativeHandle(view.window.window)); }
  std::u16string Text() {
    const TEXT<char16_t>& t = view.content.field.text;
    return t.data ? std::u16string(t.data, size_t(t.count)) : std::u16string();
  }
  // What the server's keyboard types for a key with a modifier state.
  std::u16string Typed(KeySym sym, unsigned state) {
    XKeyEvent k{};
    k.type = KeyPress;
    k.display = peer;
    k.keycode = XKeysymToKeycode(peer, sym);
    k.state = state;
    char buffer[16];
    int n = XLookupString(&k, buffer, sizeof buffer - 1, nullptr, nullptr);
    std::u16string out;
    for (int i = 0; i < n; ++i) out += char16_t((unsigned char)buffer[i]);
    return out;
  }
};

TEST_F(MnemonicX11, AltFiresTheMnemonicInAFieldAndAltGrTypes) {
  CONTENT& c = view.content;
  c.Configure(1, u"Dialog", VRNT(), &view, McDialog);
  ASSERT_EQ(1, view.Open(u"Mnemonics", AREA(100, 100, 400, 250), nullptr, 0, nullptr, 0, nullptr, nullptr));
  ASSERT_TRUE(WaitFor(
      "the dialog shown and drawn", [&] { return Viewable(peer, Id()) && (c.state & WsRendered); },
      [&] { Round(); }));
  ASSERT_EQ(1, c.Focalize(&c.field, 0));
  ASSERT_TRUE(c.field.IsFocused());
  ASSERT_EQ(0, c.open.mnemonic);

  SendKey(peer, Id(), XK_x);
  Round();
  EXPECT_EQ(u"x", Text());

  SendKey(peer, Id(), XK_o, Mod1Mask);  // Alt+O
  Round();
  EXPECT_EQ(1, c.clicks);
  EXPECT_EQ(u"x", Text());

  std::u16string altGr = Typed(XK_o, Mod5Mask);
  ASSERT_FALSE(altGr.empty());
  c.Focalize(&c.field, 0);
  SendKey(peer, Id(), XK_o, Mod5Mask);  // AltGr+O
  Round();
  EXPECT_EQ(1, c.clicks);
  EXPECT_EQ(u"x" + altGr, Text());
}

}  // namespace
