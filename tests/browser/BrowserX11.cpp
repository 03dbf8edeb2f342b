// The browsing window on a virtual X server of its own (label x11): it maps
// with its menu bar, tool bar and status bar; a real click on the address
// field and typed keys reach the field; the window's pixels, read back from
// the server, show the bars and the painted canvas. Skipped without Xvfb.
#include <atomic>
#include <thread>

#include "../forms/FormKit.h"
#include "browser/BrowserIds.h"
#include "browser/MainView.h"
#include "Xvfb.h"
#include <X11/Xutil.h>

namespace {

// Turns the event loop until another thread sends it 257.
struct PUMP : VIEW {
  int OnMessage(MSSG_EVNT&) override { return 0; }
};

// The window, ending the loop once the typed text has reached its address field.
struct WATCHED_VIEW : MAIN_VIEW {
  VIEW* pump = nullptr;
  std::atomic<bool> typed{false};
  explicit WATCHED_VIEW(MAIN_LINK* link) : MAIN_VIEW(link) {}
  int OnIdle(unsigned ticks) override {
    int r = MAIN_VIEW::OnIdle(ticks);
    const TEXT<char16_t>& t = tool.address.text.text;
    if (!typed && pump && std::u16string(t.data, size_t(t.count)) == u"abc") {
      typed = true;
      System.SendMessage(pump, 257, 0, 0);
    }
    return r;
  }
};

struct BrowserX11 : XvfbTest<> {
  TempDir tmp;
  void SetUp() override {
    if (!UseServer(tmp)) GTEST_SKIP() << "Xvfb is not available";
    formkit::Prepare(false);
    if (!OnX11()) GTEST_SKIP() << "built without the Xlib backend";
    Global.MakeOwnedResources();
    Global.ResetSerializedFields();
    Global.settings.askBeforeClosing = 0;
    Global.settings.atStart = StartNewSubject;
    if (!Global.productName.count) Global.productName.Load(u"Velunor");
  }
  void TearDown() override { Global.EraseOwnedResources(); }
};

TEST_F(BrowserX11, TheWindowMapsTakesAClickAndTypingAndShowsItsBars) {
  MAIN_LINK link;  // the program's answers; nothing here reaches the network
  WATCHED_VIEW w(&link);
  ASSERT_EQ(w.Open(u"Velunor", AREA(40, 60, 740, 560), nullptr, 0, nullptr, 0, nullptr, nullptr), 1);
  PUMP pump;
  pump.window.window = System.CreateWindow(u"pump", AREA(0, 0, 10, 10), nullptr, 0x4000000, nullptr, nullptr);
  ASSERT_NE(pump.window.window, nullptr);
  System.MakeWindowMapping(pump.window.window, &pump);
  w.pump = &pump;
  Window id = Window(Platform->NativeHandle(w.window.window));
  std::atomic<bool> bar{false}, shown{false};
  // Where the address field lies: the window lays itself out at its size.
  w.size.Set(700, 500);
  w.Distribute();
  w.tool.Distribute();
  AREA a = w.tool.address.area;
  int fieldY = w.tool.area.top + (a.top + a.bottom) / 2, fieldX = w.tool.area.left + a.left + 20;
  std::thread peerThread([&] {
    Display* peer = XOpenDisplay(nullptr);
    if (peer) {
      shown = WaitUntilShown(peer, id, true);
      bar = WaitFor("the menu bar", [&] { return FindWindow(peer, "Velunor menu", 0) != 0; });
      SendClick(peer, id, fieldX, fieldY);
      for (KeySym k : {XK_a, XK_b, XK_c}) SendKey(peer, id, k);
      XSync(peer, False);
      XCloseDisplay(peer);
    }
    // The window ends the loop when the text arrives; this ends it otherwise.
    if (!WaitFor("the typed text", [&] { return w.typed.load(); })) System.SendMessage(&pump, 257, 0, 0);
  });
  System.DispatchEvents(pump);
  peerThread.join();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(bar);
  EXPECT_EQ(System.mainMenuOwner, &w.menu);
  // The click focused the field and the keys reached it.
  EXPECT_EQ(std::u16string(w.tool.address.text.text.data, size_t(w.tool.address.text.text.count)), u"abc");

  // The window's pixels by regions: the tool bar's light-grey buttons, the
  // canvas's own ground, the status bar's ground below it.
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(d, id, &attributes));
  int width = attributes.width, height = attributes.height;
  EXPECT_EQ(width, 700);
  EXPECT_EQ(height, 500);
  XImage* image = XGetImage(d, id, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  auto count = [&](AREA r, unsigned colour) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += (XGetPixel(image, x, y) & 0xFFFFFF) == colour;
    return n;
  };
  // The panel follows the canvas's size: its own ground nowhere shows, also
  // far beyond a page's width.
  AREA canvas = w.canvas->area;
  AREA beside(canvas.left + 360, canvas.top + 5, canvas.right - 5, canvas.bottom - 5);
  EXPECT_EQ(count(beside, CanvasGroundColour), 0);
  EXPECT_EQ(count(beside, 0x808080), 0);
  // Buttons of the tool bar in their light grey.
  GATE_WDGT* back = w.tool.Button(ToolBack);
  EXPECT_GT(count(AREA(back->area.left, back->area.top, back->area.right, back->area.bottom), 0xCFC6C6), 20);
  // The status bar is there and is not the canvas.
  AREA status = w.status.area;
  EXPECT_EQ(status, AREA(0, height - 23, width, height));
  EXPECT_LT(count(status, 0x808080), (status.right - status.left) * (status.bottom - status.top) / 2);
  XDestroyImage(image);
  XCloseDisplay(d);
  std::string shot = tmp.file("browser.png");
  EXPECT_EQ(Platform->Screenshot(w.window.window, shot.c_str()), 1);

  w.Close();
  System.DropWindowMapping(nullptr, &pump);
  System.DeleteWindow(pump.window.window);
}

}  // namespace
