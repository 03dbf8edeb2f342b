// The editing canvas in a real window on a virtual X server (label x11): a
// panel with one drawing layer, a pointer drag with the pencil sent from
// another client, and the stroke's pixels read back from the server at the
// places the drag went through. Skipped without Xvfb.
#include <atomic>
#include <thread>

#include "WindowingKit.h"
#include "editor/DrawDesk.h"
#include "editor/DrawSite.h"
#include "widgets/View.h"
#include "widgets/Globals.h"
#include "workspace/DrawingLayer.h"
#include "workspace/EditCanvas.h"
#include "workspace/EditorDrawSite.h"
#include "workspace/Panel.h"
#include "Xvfb.h"
#include <X11/Xutil.h>

namespace {

// Turns the event loop until another thread sends it 257.
struct PUMP : VIEW {
  int OnMessage(MSSG_EVNT&) override { return 0; }
};

// A window holding one canvas over its whole content.
struct CANVAS_VIEW : VIEW {
  EDIT_CANVAS canvas;
  void Render(AREA a) override { canvas.Render(a); }
#define ROUTE(Handler, Record)      \
  int Handler(Record& e) override { \
    if (VIEW::Handler(e)) return 1; \
    return canvas.Handler(e);       \
  }
  ROUTE(OnButtonPress, CRSR_EVNT)
  ROUTE(OnButtonRelease, CRSR_EVNT)
  ROUTE(OnCursorMove, CRSR_EVNT)
  ROUTE(OnMessage, MSSG_EVNT)
#undef ROUTE
  int OnIdle(unsigned ticks) override { return canvas.OnIdle(ticks); }
};

void SendPointer(Display* d, Window w, int type, int x, int y, unsigned state) {
  XEvent e{};
  e.type = type;
  Window child;
  if (type == MotionNotify) {
    e.xmotion.window = w;
    e.xmotion.root = DefaultRootWindow(d);
    e.xmotion.x = x, e.xmotion.y = y;
    e.xmotion.state = state;
    e.xmotion.same_screen = True;
    XTranslateCoordinates(d, w, e.xmotion.root, x, y, &e.xmotion.x_root, &e.xmotion.y_root, &child);
    XSendEvent(d, w, False, PointerMotionMask | ButtonMotionMask, &e);
  } else {
    e.xbutton.window = w;
    e.xbutton.root = DefaultRootWindow(d);
    e.xbutton.x = x, e.xbutton.y = y;
    e.xbutton.state = state;
    e.xbutton.button = 1;
    e.xbutton.same_screen = True;
    XTranslateCoordinates(d, w, e.xbutton.root, x, y, &e.xbutton.x_root, &e.xbutton.y_root, &child);
    XSendEvent(d, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
  }
  XFlush(d);
}

struct EditCanvasX11 : XvfbTest<> {
  TempDir tmp;
  void SetUp() override {
    if (!UseServer(tmp)) GTEST_SKIP() << "Xvfb is not available";
    PrepareWindowing(false);
    if (!OnX11()) GTEST_SKIP() << "built without the Xlib backend";
    RegisterWorkspaceServices();
    RegisterDrawSite(&MakeEditorDrawSite);
  }
  void TearDown() override {
    RegisterDrawSite(nullptr);
    LayerReleases.Wait();
    // The drawing cursors the canvas made go with the window system, as the
    // program's end gives them back.
    Global.EraseOwnedResources();
  }
};

TEST_F(EditCanvasX11, APencilDragShowsInTheWindow) {
  XPNL panel;
  panel.metrics.sourceWidth = 300;
  panel.metrics.sourceHeight = 200;
  FILL_CASE fill;
  panel.LayFilling(fill);
  fill.colour = 0xFFFFFF;
  fill.flags = FillWithColor;
  panel.SetFilling(fill);
  DLYR* layer = static_cast<DLYR*>(panel.AddLayer(LayerDrawing));
  ASSERT_NE(layer, nullptr);
  layer->metrics.frameX = layer->metrics.frameY = 0;
  layer->metrics.frameWidth = 300, layer->metrics.frameHeight = 200;
  DRAW_DESK desk;
  desk.SetActiveTool(ToolPencil);
  desk.SetForeColor(0x000000);
  desk.SetToolWidth(5);

  CANVAS_VIEW w;
  ASSERT_EQ(w.Open(u"Canvas", AREA(40, 60, 440, 360), nullptr, 0, nullptr, 0, nullptr, nullptr), 1);
  ASSERT_EQ(w.canvas.Configure(1801, nullptr, VRNT(), &w, 0), 1);
  w.canvas.SetArea(AREA(0, 0, 400, 300), 0);
  w.canvas.desk = &desk;
  w.canvas.Attach(&panel, 0);
  w.canvas.SetActiveLayer(layer, 0);
  ASSERT_EQ(EditOpDraw, w.canvas.operation);
  PUMP pump;
  pump.window.window = System.CreateWindow(u"pump", AREA(0, 0, 10, 10), nullptr, 0x4000000, nullptr, nullptr);
  ASSERT_NE(pump.window.window, nullptr);
  System.MakeWindowMapping(pump.window.window, &pump);
  Window id = Window(Platform->NativeHandle(w.window.window));

  // The 300 x 200 panel shows at (50, 50); the drag goes along y = 150.
  std::atomic<bool> shown{false}, drawn{false};
  auto dark = [](XImage* image, int x, int y) {
    for (int dy = -2; dy <= 2; ++dy)
      if ((XGetPixel(image, x, y + dy) & 0xFFFFFF) != 0xFFFFFF) return true;
    return false;
  };
  // Whether the server shows what a fact says of the window's pixels.
  auto shows = [&](Display* peer, auto fact) {
    XImage* image = XGetImage(peer, id, 0, 0, 400, 300, AllPlanes, ZPixmap);
    if (!image) return false;
    bool yes = fact(image);
    XDestroyImage(image);
    return yes;
  };
  auto white = [](XImage* image, int x, int y) { return (XGetPixel(image, x, y) & 0xFFFFFF) == 0xFFFFFF; };
  std::thread peerThread([&] {
    Display* peer = XOpenDisplay(nullptr);
    if (peer) {
      // The drag starts once the white panel shows (an unpainted window is black).
      shown = WaitUntilShown(peer, id) && WaitFor("the panel on the server", [&] {
        return shows(peer, [&](XImage* image) { return white(image, 150, 150) && white(image, 150, 220); });
      });
      SendPointer(peer, id, MotionNotify, 100, 150, 0);
      SendPointer(peer, id, ButtonPress, 100, 150, 0);
      for (int x = 110; x <= 250; x += 10) SendPointer(peer, id, MotionNotify, x, 150, Button1Mask);
      SendPointer(peer, id, ButtonRelease, 250, 150, Button1Mask);
      drawn = shown && WaitFor("the stroke on the server", [&] {
        return shows(peer, [&](XImage* image) {
          return dark(image, 120, 150) && dark(image, 180, 150) && dark(image, 240, 150) && white(image, 150, 220);
        });
      });
      XCloseDisplay(peer);
    }
    System.SendMessage(&pump, 257, 0, 0);
  });
  System.DispatchEvents(pump);
  peerThread.join();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(drawn) << "the stroke's pixels reached the window";

  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  XImage* image = XGetImage(d, id, 0, 0, 400, 300, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(dark(image, 150, 150)) << [&] {
    std::string row;
    for (int x = 90; x < 260; x += 5) row += dark(image, x, 150) ? '#' : '.';
    return row;
  }();
  EXPECT_EQ(0xFFFFFFu, XGetPixel(image, 150, 220) & 0xFFFFFF) << "the panel stays white away from the stroke";
  EXPECT_EQ(unsigned(CanvasGroundColour), XGetPixel(image, 20, 20) & 0xFFFFFF) << "the ground around the frame";
  XDestroyImage(image);
  XCloseDisplay(d);

  w.canvas.Attach(nullptr, 0);
  System.DropWindowMapping(nullptr, &pump);
  System.DeleteWindow(pump.window.window);
  w.Close();
}

}  // namespace
