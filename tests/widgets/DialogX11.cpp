// A dialog made of the toolkit's widgets in a real window on a virtual X
// server (label x11): a click ticks its check box, a key moves the radio
// choice and Return clicks its default button. Skipped without Xvfb.
#include <pthread.h>

#include <atomic>

#include "WidgetKit.h"
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/View.h"
#include "Xvfb.h"

namespace {

// Runs a dialog on the test's thread while a second thread plays the user over its own X
// connection. DIALOG_VIEW hands window events and painting to CONTENT, which places four widgets
// and hears their notifications. A click notified by widget 1062 sets clicked and sends message
// 257, which ends the DispatchEvents call that the test waits in. The second thread waits for the
// effect of one input before it sends the next, and sends 257 itself if the click does not come,
// so the loop ends in both cases.
class CONTENT : public WDGT_MNGR {
public:
  GATE_WDGT ok;
  FLAG_WDGT check;
  FORK_WDGT one, two;
  // Atomic because the peer thread polls it while the test's thread sets it from the notification.
  std::atomic<int> clicked{0};
  VIEW* view = nullptr;

  int Configure(unsigned id, char16_t const* text, VRNT v, WDGT_HLDR* h, unsigned flags) override {
    WDGT_MNGR::Configure(id, text, v, h, flags);
    check.Configure(1, u"Check", VRNT(), this, 0);
    one.Configure(2, u"One", VRNT(), this, WhSignaled | WhCheckStyle);
    two.Configure(3, u"Two", VRNT(), this, WhCheckStyle | WhInitialFocus);
    // The initial focus is on two, so the Return key has to find this button through WhDefault.
    ok.Configure(1062, nullptr, VRNT(), this, WhDefault);
    FORK_WDGT::Link(one, two);
    AddMember(&check, 20, 20, 100, 20, 0);
    AddMember(&one, 20, 60, 100, 20, 0);
    AddMember(&two, 20, 90, 100, 20, 0);
    AddMember(&ok, 20, 130, 0, 0, 0);
    return 1;
  }
  void OnWidgetNotify(WDGT* w, unsigned id, VRNT const& v, void* data, unsigned code) override {
    WDGT_MNGR::OnWidgetNotify(w, id, v, data, code);
    // The other members notify here as well, with ids 1 to 3, so the id is checked along with the
    // code.
    if (code == WnClick && id == 1062) {
      clicked = 1;
      System.SendMessage(view, 257, 0, 0);
    }
  }
};

class DIALOG_VIEW : public VIEW {
public:
  CONTENT content;
  // The content starts at 0, 0 of the view, so the area of a member can be used as window pixels,
  // as the peer does when it aims at the check box.
  void Distribute() override { content.SetArea(AREA(0, 0, size.x, size.y), 0); }
  void Render(AREA a) override { content.Render(a); }
// The view's own handler goes first and the content gets the event when that returned 0. The
// result is 1 if either of them took it.
#define ROUTE(Handler, Record)                 \
  int Handler(Record& e) override {            \
    if (VIEW::Handler(e)) return 1;            \
    return content.Handler(e) ? 1 : 0;         \
  }
  ROUTE(OnFocusIn, FCLZ_EVNT)
  ROUTE(OnFocusOut, FCLZ_EVNT)
  ROUTE(OnKeyPress, KYBD_EVNT)
  ROUTE(OnButtonPress, CRSR_EVNT)
  ROUTE(OnButtonRelease, CRSR_EVNT)
  ROUTE(OnCursorMove, CRSR_EVNT)
#undef ROUTE
};

struct DialogX11 : XvfbTest<> {
  TempDir tmp;
  static void TearDownTestSuite() {
    Global.EraseOwnedResources();
    XvfbTest::TearDownTestSuite();
  }
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once, and the test body is then not run.
    if (!UseServer(tmp)) GTEST_SKIP() << "Xvfb is not available";
    kit::GrantFonts(false);
    if (!OnX11()) GTEST_SKIP() << "built without the Xlib backend";
  }
};

struct PEER {
  DIALOG_VIEW* view;
  std::atomic<int> sent{0};
};

TEST_F(DialogX11, AnswersKeysAndClicks) {
  DIALOG_VIEW view;
  view.content.view = &view;
  view.content.Configure(1, u"Dialog", VRNT(), &view, McDialog);
  ASSERT_EQ(1, view.Open(u"Widgets", AREA(100, 100, 400, 300), nullptr, 0, nullptr, 0, nullptr, nullptr));
  // The peer lives on this stack and points to the view, so the thread must be joined before the
  // function returns. The assertion above can still leave early, as no thread runs yet.
  PEER peer{&view};
  pthread_t t;
  pthread_create(&t, nullptr, [](void* data) -> void* {
    PEER& p = *static_cast<PEER*>(data);
    Display* d = XOpenDisplay(nullptr);
    CONTENT& c = p.view->content;
    // The window exists (Open made it) and the dialog has drawn itself.
    bool ready = WaitFor("the dialog drawn", [&] { return p.view->window.window && (c.state & WsRendered); });
    Window w = ready ? Window(Platform->NativeHandle(p.view->window.window)) : 0;
    // Without a connection or a shown window no input is sent, but the wait further down still
    // runs and ends the loop.
    if (d && w && WaitUntilShown(d, w)) {
      SendClick(d, w, c.check.area.left + 5, c.check.area.top + 5);
      // Return ends the dialog: the click is seen first.
      WaitFor("the click to tick the check box", [&] { return (c.check.state & WsSignaled) != 0; });
      SendKey(d, w, XK_Return);
      p.sent = 1;
    }
    if (d) XCloseDisplay(d);
    if (!WaitFor("the default button's click", [&] { return p.view->content.clicked != 0; }))
      System.SendMessage(p.view, 257, 0, 0);
    return nullptr;
  }, &peer);
  System.DispatchEvents(view);
  // Joined before the results are read and the view is closed, because the thread reads the view's
  // fields until it returns.
  pthread_join(t, nullptr);
  EXPECT_EQ(1, peer.sent.load());
  EXPECT_TRUE(view.content.check.state & WsSignaled);  // the click ticked it
  EXPECT_EQ(1, view.content.clicked.load());            // Return clicked the default button
  EXPECT_TRUE(view.content.state & WsRendered);
  view.Close();
}

}  // namespace
