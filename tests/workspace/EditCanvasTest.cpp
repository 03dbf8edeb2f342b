// The editing canvas on the headless platform: layout of the viewport, frame
// and scroll bars, the display buffer copied into the holder's context,
// scrolling by message, handles, operations and their refusals, panning,
// resizing, and drawing with the pencil and the spray, whose timer bursts
// reach the drawing layer only through the main thread's messages.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "HeadlessWindows.h"
#include "InputEvents.h"
#include "PageLayerKit.h"
#include "WindowingKit.h"
#include "StillPublication.h"
#include "WorkspaceKit.h"
#include "core/Clock.h"
#include "core/Literals.h"
#include "docs/DocumentRecord.h"
#include "editor/DrawDesk.h"
#include "editor/DrawSite.h"
#include "imaging/ImageFile.h"
#include "widgets/Globals.h"
#include "widgets/View.h"
#include "workspace/DrawingLayer.h"
#include "workspace/EditCanvas.h"
#include "workspace/EditorDrawSite.h"
#include "workspace/PageLayer.h"

namespace {

// A holder lending a drawing context over an image of its own, inside a
// headless view that receives what the canvas posts.
class HOLDER : public WDGT_HLDR {
public:
  SIMG shared;
  GRPH port;
  pthread_mutex_t portMutex;
  VIEW view;

  HOLDER() {
    shared.Configure(400, 300, 32, 0, 0);
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 400; ++x) {
        uint8_t* q = shared.Row(y) + 4 * x;
        q[0] = 255, q[1] = 0x12, q[2] = 0x34, q[3] = 0x56;
      }
    port.Configure(shared);
    // The display worker and the main thread share the port as with a window.
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&portMutex, &a);
    pthread_mutexattr_destroy(&a);
    port.holdMutex = &portMutex;
    view.window.window = System.CreateWindow(u"canvas", AREA(0, 0, 400, 300), nullptr, 0, nullptr, nullptr);
    System.MakeWindowMapping(view.window.window, &view);
  }
  ~HOLDER() override {
    System.DropWindowMapping(nullptr, &view);
    System.DeleteWindow(view.window.window);
    view.window.window = nullptr;
    port.holdMutex = nullptr;
    pthread_mutex_destroy(&portMutex);
  }
  int Pixel(int x, int y) const {
    const uint8_t* q = shared.Row(y) + 4 * x;
    return q[1] << 16 | q[2] << 8 | q[3];
  }
  VIEW* LayWidgetView(WDGT*) override { return &view; }
  GRPH* LayWidgetPort(WDGT*, PAIR&, AREA&, unsigned) override { return lend ? &port : nullptr; }
  bool lend = true;  // false: nothing is drawn (and no panel is composed)
  std::vector<void*> told;  // layers the canvas reported active
  void OnWidgetNotify(WDGT*, unsigned, VRNT const& v, void*, unsigned code) override {
    if (code == WnValue) told.push_back(v.pointer);
  }
};

class EditCanvas : public HeadlessTest {
protected:
  void SetUp() override {
    HeadlessTest::SetUp();
    PrepareWindowing(true);
    Literals.SetLanguage(31);
    RegisterWorkspaceServices();
    RegisterDrawSite(&MakeEditorDrawSite);
    holder = std::make_unique<HOLDER>();
    canvas = std::make_unique<EDIT_CANVAS>();
    ASSERT_EQ(canvas->Configure(1801, nullptr, VRNT(), holder.get(), 0), 1);
    canvas->SetArea(AREA(0, 0, 400, 300), 0);
    canvas->desk = &desk;
    Posted();
  }
  void TearDown() override {
    canvas.reset();
    holder.reset();
    panel.reset();
    RegisterDrawSite(nullptr);
    LayerReleases.Wait();
  }
  // A white panel of a size, attached and shown.
  XPNL& Show(int w, int h, uint32_t kind = PanelPlain) {
    panel = std::make_unique<XPNL>();
    panel->kind = kind;
    // Layers keep their own places (maximised pages would follow the panel).
    panel->pageModel.model = PageOverlapped;
    panel->metrics.sourceWidth = w;
    panel->metrics.sourceHeight = h;
    FILL_CASE f;
    panel->LayFilling(f);
    f.colour = 0xFFFFFF;
    f.flags = FillWithColor;
    panel->SetFilling(f);
    canvas->Attach(panel.get(), 0);
    canvas->Render(AREA());
    canvas->DisplayImage(nullptr);
    return *panel;
  }
  // A red square (100, 50)-(200, 150) on a 300 x 200 panel, active, in the
  // stretching resize operation; null when the operation is refused.
  ZLYR* ShowStretching() {
    Show(300, 200);
    ZLYR* image = AddSolid(*panel, AREA(100, 50, 200, 150), 0xFF0000);
    canvas->SetActiveLayer(image, 0);
    return canvas->SetOperation(EditOpResizeLayer, SizeStretch, 0) == 1 ? image : nullptr;
  }
  DLYR* AddDrawing(AREA at) {
    DLYR* d = static_cast<DLYR*>(panel->AddLayer(LayerDrawing));
    if (!d) return nullptr;
    d->metrics.frameX = at.left, d->metrics.frameY = at.top;
    d->metrics.frameWidth = at.LayWidth(), d->metrics.frameHeight = at.LayHeight();
    return d;
  }
  void Press(int x, int y, unsigned button = 1, unsigned mods = 0) {
    CRSR_EVNT e = PointerEvent(EvntPress, x, y, button, mods);
    canvas->OnButtonPress(e);
  }
  void Move(int x, int y, unsigned mods = ModLeft) {
    CRSR_EVNT e = PointerEvent(EvntMove, x, y, 0, mods);
    canvas->OnCursorMove(e);
  }
  void Release(int x, int y, unsigned button = 1) {
    CRSR_EVNT e = PointerEvent(EvntRelease, x, y, button);
    canvas->OnButtonRelease(e);
  }
  int Key(unsigned combined) {
    KYBD_EVNT k{};
    k.kind = EvntKeyPress;
    k.combined = combined;
    return canvas->OnKeyPress(k);
  }
  int Message(unsigned code, long d) {
    MSSG_EVNT m{};
    m.kind = EvntMessage;
    m.code = code;
    m.data1 = d;
    return canvas->OnMessage(m);
  }
  // The main thread's loop: what was posted to the view goes to the canvas.
  int Deliver(unsigned code) {
    int n = 0;
    for (const std::vector<long>& m : Posted())
      if (unsigned(m[1]) == code) Message(code, m[2]), ++n;
    return n;
  }

  DRAW_DESK desk;
  std::unique_ptr<HOLDER> holder;
  std::unique_ptr<EDIT_CANVAS> canvas;
  std::unique_ptr<XPNL> panel;
};

std::vector<uint8_t> Pixels(const PXMP& p) {
  std::vector<uint8_t> out;
  for (int y = 0; y < p.height; ++y) out.insert(out.end(), p.Row(y), p.Row(y) + 4 * p.width);
  return out;
}

TEST_F(EditCanvas, TheViewportFrameAndBarsFollowThePanelSize) {
  struct CASE {
    int w, h;
    AREA viewport, frame;
    bool horizontal, vertical;
  } cases[] = {
      {300, 200, AREA(50, 50, 350, 250), AREA(48, 48, 352, 252), false, false},
      {1000, 250, AREA(0, 21, 400, 271), AREA(-2, 19, 402, 281), true, false},
      {1000, 295, AREA(0, 0, 391, 292), AREA(-2, -2, 401, 302), true, true},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    Show(c.w, c.h);
    EXPECT_EQ(c.viewport, canvas->visible);
    EXPECT_EQ(c.frame, canvas->frame);
    EXPECT_EQ(c.horizontal, canvas->horizontalBar.IsVisible() != 0);
    EXPECT_EQ(c.vertical, canvas->verticalBar.IsVisible() != 0);
    EXPECT_EQ(PAIR(c.w - c.viewport.LayWidth(), c.h - c.viewport.LayHeight()), canvas->scrollRange);
  }
}

TEST_F(EditCanvas, ThePanelShowsInsideItsFrameOnTheGround) {
  Show(300, 200);
  AddSolid(*panel, AREA(100, 50, 200, 150), 0xFF0000);
  canvas->update |= CanvasLayersChanged;
  canvas->Render(AREA());
  canvas->DisplayImage(nullptr);
  EXPECT_EQ(0x7C7676, holder->Pixel(10, 10)) << "margins take the ground colour";
  EXPECT_EQ(0x7C7676, holder->Pixel(390, 290));
  EXPECT_EQ(0xFF0000, holder->Pixel(50 + 150, 50 + 100)) << "the layer at its panel place";
  EXPECT_EQ(0xFFFFFF, holder->Pixel(50 + 20, 50 + 20)) << "the panel's white fill";
  int frame = holder->Pixel(49, 100);
  EXPECT_NE(0x7C7676, frame);
  EXPECT_NE(0xFFFFFF, frame);
  EXPECT_NE(0x123456, frame) << "the frame is drawn";
}

TEST_F(EditCanvas, ARasterOfAnotherSizeRebuildsTheBuffer) {
  Show(300, 200);
  ASSERT_EQ(300, canvas->buffer.width);
  PXMP same = Solid(300, 200, 0x00FF00);
  canvas->update = 0;
  canvas->LoadRaster(same, AREA(10, 10, 20, 20));
  EXPECT_EQ(CanvasQueued, canvas->update) << "the same size only queues the area";
  ASSERT_EQ(1u, canvas->dirtyList.size());
  EXPECT_EQ(AREA(10, 10, 20, 20), canvas->dirtyList[0].area);
  EXPECT_EQ(0xFF00FF00u, Pixel(canvas->buffer, 15, 15));
  EXPECT_EQ(0xFFFFFFFFu, Pixel(canvas->buffer, 25, 25));

  PXMP bigger = Solid(500, 400, 0x0000FF);
  canvas->update = 0;
  canvas->LoadRaster(bigger, AREA(0, 0, 1, 1));
  EXPECT_EQ(500, canvas->buffer.width);
  EXPECT_EQ(0xFF0000FFu, Pixel(canvas->buffer, 499, 399)) << "the whole raster is taken";
  EXPECT_EQ(uint32_t(WuConfigured), canvas->update & WuConfigured) << "laid out again";
}

TEST_F(EditCanvas, Message290ScrollsOnlyTheGivenAxis) {
  struct CASE {
    long word;
    PAIR expected;
  } cases[] = {
      {50L << 16 | 0xFFFF, PAIR(50, 0)},
      {0xFFFFL << 16 | 50, PAIR(0, 50)},
      {5000L << 16 | 5000, PAIR(609, 708)},  // clamped to the range
  };
  for (const CASE& c : cases) {
    Show(1000, 1000);
    canvas->SetViewport(0, 0, 0);
    ASSERT_EQ(PAIR(0, 0), canvas->scroll);
    EXPECT_EQ(1, Message(CanvasMsgScroll, c.word));
    EXPECT_EQ(c.expected, canvas->scroll) << std::hex << c.word;
  }
}

TEST_F(EditCanvas, AHeldScrollBarArrowScrollsThroughTheMainThread) {
  Show(1000, 1000);
  VRNT v;
  v.SetInt4(40);
  canvas->OnWidgetNotify(&canvas->verticalBar, CanvasVerticalBar, v, nullptr, WnRepeatStep);
  EXPECT_EQ(PAIR(0, 0), canvas->scroll) << "nothing moves on the timer's thread";
  EXPECT_EQ(1, Deliver(CanvasMsgScroll));
  EXPECT_EQ(PAIR(0, 40), canvas->scroll);
  v.SetInt4(70);
  canvas->OnWidgetNotify(&canvas->horizontalBar, CanvasHorizontalBar, v, nullptr, WnValue);
  EXPECT_EQ(PAIR(70, 40), canvas->scroll) << "a dragged thumb scrolls at once";
}

TEST_F(EditCanvas, TheWheelScrollsUnlessControlIsHeld) {
  struct CASE {
    unsigned button, modifiers;
    int y;
  } cases[] = {{5, 0, 50}, {5, 0, 100}, {4, 0, 50}, {5, ModControl, 50}, {4, ModControl, 50}};
  Show(1000, 1000);
  for (const CASE& c : cases) {
    Press(100, 100, c.button, c.modifiers);
    Release(100, 100, c.button);
    EXPECT_EQ(PAIR(0, c.y), canvas->scroll) << "button " << c.button << " modifiers " << c.modifiers;
  }
}

TEST_F(EditCanvas, ASearchPanelShowsItsHint) {
  Show(300, 200, PanelSearch);
  EXPECT_EQ(std::u16string(Literals[CanvasSearchLiteral]), std::u16string(canvas->label.data, canvas->label.count));
  EXPECT_EQ(u'<', canvas->label.data[0]);
  EXPECT_EQ(1, canvas->searchPanel);
  Show(300, 200);
  panel->name = u"Trip";
  canvas->Attach(nullptr, 0);
  canvas->Attach(panel.get(), 0);
  EXPECT_EQ(u"Trip", std::u16string(canvas->label.data, canvas->label.count));
  EXPECT_EQ(0, canvas->searchPanel);
}

TEST_F(EditCanvas, HandlesAreFoundNearTheEdges) {
  AREA a(100, 100, 300, 200);
  struct CASE {
    PAIR p;
    unsigned flags;
    int code;
  } cases[] = {
      {PAIR(102, 102), 0, TrackTopLeft},      {PAIR(200, 198), 0, TrackBottom},
      {PAIR(97, 150), 1, TrackLeft},          {PAIR(97, 150), 0, 0},
      {PAIR(200, 150), 0, 0},                 {PAIR(299, 101), 0, TrackTopRight},
      {PAIR(101, 199), 0, TrackBottomLeft},   {PAIR(300, 200), 0, TrackBottomRight},
      {PAIR(200, 103), 0, TrackTop},          {PAIR(296, 150), 0, TrackRight},
  };
  for (const CASE& c : cases)
    EXPECT_EQ(c.code, canvas->DetectLimits(c.p, a, c.flags)) << c.p.x << "," << c.p.y << " flags " << c.flags;
}

TEST_F(EditCanvas, DrawingNeedsAnUnlockedDrawingLayer) {
  Show(300, 200);
  ZLYR* image = AddSolid(*panel, AREA(10, 10, 60, 60), 0xFF0000);
  DLYR* drawing = AddDrawing(AREA(0, 0, 300, 200));
  ASSERT_TRUE(image && drawing);

  canvas->SetActiveLayer(image, 0);
  EXPECT_EQ(EditOpMove, canvas->operation) << "an image layer moves by default";
  EXPECT_EQ(0, canvas->SetOperation(EditOpDraw, 0, 0));
  EXPECT_EQ(0, canvas->SwitchOperation(canvas->operation, 0, 0, 0)) << "already running";
  EXPECT_EQ(0, canvas->SwitchOperation(0, 0, 0, 0)) << "nothing suspended";

  drawing->SetLocked(1);
  canvas->SetActiveLayer(drawing, 0);
  EXPECT_EQ(0, canvas->SetOperation(EditOpDraw, 0, 0));
  drawing->SetLocked(0);
  canvas->SetActiveLayer(nullptr, 0);
  canvas->SetActiveLayer(drawing, 0);
  EXPECT_EQ(EditOpDraw, canvas->operation) << "a drawing layer draws by default";
  EXPECT_EQ(1, drawing->drawing);
  EXPECT_EQ(1, canvas->SetOperation(EditOpNone, 0, 0));
  EXPECT_EQ(0, drawing->drawing) << "ending the operation stops the drawing";
}

TEST_F(EditCanvas, TheHolderHearsOfTheActiveLayerUnlessSilenced) {
  Show(300, 200);
  ZLYR* a = AddSolid(*panel, AREA(10, 10, 60, 60), 0xFF0000);
  ZLYR* b = AddSolid(*panel, AREA(100, 10, 160, 60), 0x00FF00);
  holder->told.clear();
  EXPECT_EQ(1, canvas->SetActiveLayer(a, 0));
  EXPECT_EQ(1, canvas->SetActiveLayer(b, CanvasNoNotify));
  EXPECT_EQ(static_cast<ZLYR*>(b), panel->activeLayer);
  ASSERT_EQ(1u, holder->told.size());
  EXPECT_EQ(static_cast<void*>(a), holder->told[0]);
  // A press on the other layer in operation 0 activates it and moves it.
  canvas->SetOperation(EditOpNone, 0, 0);
  Press(50 + 30, 50 + 30);
  EXPECT_EQ(static_cast<ZLYR*>(a), canvas->activeLayer);
  EXPECT_EQ(EditOpMove, canvas->operation);
  EXPECT_EQ(TrackLayer, canvas->tracking) << "the press was handled again by the move";
  Move(50 + 40, 50 + 35);
  Release(50 + 40, 50 + 35);
  AREA moved;
  a->LayArea(moved, AreaFrame);
  EXPECT_EQ(AREA(20, 15, 70, 65), moved);
}

TEST_F(EditCanvas, AResizeDragKeepsTenPixels) {
  ZLYR* image = ShowStretching();
  ASSERT_NE(image, nullptr);
  // The layer's right edge shows at widget x 50 + 200.
  Move(249, 150, 0);
  ASSERT_EQ(TrackRight, canvas->tracking);
  Press(249, 150);
  Move(155, 150);  // 6 pixels wide: refused
  AREA a;
  image->LayArea(a, AreaFrame);
  EXPECT_EQ(AREA(100, 50, 200, 150), a);
  Move(229, 150);
  image->LayArea(a, AreaFrame);
  EXPECT_EQ(AREA(100, 50, 180, 150), a) << "a band of 80 pixels is taken";
  Release(229, 150);
  EXPECT_EQ(EditOpResizeLayer, canvas->operation);
}

TEST_F(EditCanvas, ARightDragFramesTheNewSizeWithARubberBand) {
  ZLYR* image = ShowStretching();
  ASSERT_NE(image, nullptr);
  canvas->Render(AREA());
  canvas->DisplayImage(nullptr);
  ASSERT_EQ(0xFF0000, holder->Pixel(249, 120));
  Move(249, 150, 0);
  ASSERT_EQ(TrackRight, canvas->tracking);
  Press(249, 150, 3);
  EXPECT_EQ(1, canvas->framingMark);
  EXPECT_EQ(0x00FFFF, holder->Pixel(249, 120)) << "the band inverts the layer's right column";
  Move(229, 150, ModRight);
  EXPECT_EQ(0xFF0000, holder->Pixel(249, 120)) << "the old band is erased";
  EXPECT_EQ(0x00FFFF, holder->Pixel(229, 120)) << "the new band shows";
  AREA a;
  image->LayArea(a, AreaFrame);
  EXPECT_EQ(AREA(100, 50, 200, 150), a) << "nothing changes before the release";
  Release(229, 150, 3);
  EXPECT_EQ(0, canvas->framingMark);
  EXPECT_TRUE(canvas->IsEnabled());
  image->LayArea(a, AreaFrame);
  EXPECT_EQ(AREA(100, 50, 180, 150), a);
}

TEST_F(EditCanvas, TheRubberBandIsACheckerboardErasedExactly) {
  ZLYR* image = ShowStretching();
  ASSERT_NE(image, nullptr);
  canvas->Render(AREA());
  canvas->DisplayImage(nullptr);
  std::vector<int> before;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) before.push_back(holder->Pixel(x, y));
  Move(249, 150, 0);
  ASSERT_EQ(TrackRight, canvas->tracking);
  Press(249, 150, 3);
  ASSERT_EQ(1, canvas->framingMark);
  // The layer shows at (150, 100, 250, 200); the band runs along it grown by
  // one pixel, 4 pixels thick, every other pixel inverted by screen parity.
  auto inverted = [&](int x, int y) { return holder->Pixel(x, y) == (before[y * 400 + x] ^ 0xFFFFFF); };
  auto same = [&](int x, int y) { return holder->Pixel(x, y) == before[y * 400 + x]; };
  for (int x = 149; x <= 250; ++x)
    for (int y : {99, 102, 197, 200}) EXPECT_EQ(((x + y) & 1) != 0, inverted(x, y)) << x << "," << y;
  for (int y = 99; y <= 200; ++y)
    for (int x : {149, 152, 247, 250}) EXPECT_EQ(((x + y) & 1) != 0, inverted(x, y)) << x << "," << y;
  for (auto [x, y] : std::vector<std::pair<int, int>>{{148, 120}, {153, 121}, {200, 103}, {200, 196}, {246, 121}, {251, 120}})
    EXPECT_TRUE(same(x, y)) << "outside the band " << x << "," << y;
  // Moves that share most of the band with the last one, then the end of
  // framing: the window is as it was.
  for (int x : {240, 231, 236, 229, 262}) Move(x, 150, ModRight);
  EXPECT_EQ(AREA(150, 100, 263, 200), canvas->framing);
  canvas->SetFraming(0);
  EXPECT_EQ(0, canvas->framingMark);
  canvas->DisplayImage(nullptr);
  int changed = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) changed += !same(x, y);
  EXPECT_EQ(0, changed);
  AREA a;
  image->LayArea(a, AreaFrame);
  EXPECT_EQ(AREA(100, 50, 200, 150), a) << "the band alone changes nothing";
}

TEST_F(EditCanvas, TheRubberBandKeepsTheProportionsOfALayerThatKeepsThem) {
  struct CASE {
    unsigned value;    // the operation's value
    bool keeps;        // the layer keeps its proportions
    PAIR handle, to;
    unsigned mods;
    AREA band;
  } cases[] = {
      {SizeStretch, true, {249, 125}, {229, 125}, 0, {150, 100, 230, 140}},             // width sets height
      {SizeStretch, true, {249, 125}, {229, 125}, ModShift, {150, 100, 230, 150}},      // shift: free
      {SizeField, true, {249, 125}, {229, 125}, 0, {150, 100, 230, 150}},               // not stretching
      {SizeField, true, {249, 125}, {229, 125}, ModControl, {150, 100, 230, 140}},      // control asks for it
      {SizeStretch, false, {249, 125}, {229, 125}, 0, {150, 100, 230, 150}},            // nothing to keep
      {SizeStretch, true, {200, 149}, {200, 169}, 0, {150, 100, 290, 170}},             // height sets width
      {SizeStretch, true, {249, 149}, {269, 169}, 0, {150, 100, 290, 170}},             // a corner grows
      {SizeStretch, true, {151, 101}, {170, 90}, 0, {130, 90, 250, 150}},               // top-left moves its edges
  };
  for (const CASE& c : cases) {
    Show(300, 200);
    ZLYR* image = AddSolid(*panel, AREA(100, 50, 200, 100), 0xFF0000);
    if (c.keeps) image->metrics.scaling |= ScalingKeepProportions;
    canvas->SetActiveLayer(image, 0);
    ASSERT_EQ(1, canvas->SetOperation(EditOpResizeLayer, c.value, 0));
    Move(c.handle.x, c.handle.y, 0);
    ASSERT_TRUE(canvas->tracking >= TrackLeft && canvas->tracking <= TrackBottomRight) << c.handle.x << "," << c.handle.y;
    Press(c.handle.x, c.handle.y, 3);
    Move(c.to.x, c.to.y, ModRight | c.mods);
    EXPECT_EQ(c.band, canvas->framing) << c.to.x << "," << c.to.y << " mods " << c.mods;
    Release(c.to.x, c.to.y, 3);
    canvas->Attach(nullptr, 0);
  }
}

TEST_F(EditCanvas, EscapeTogglesBetweenBeforeAndAfterAPan) {
  Show(1000, 1000);
  ASSERT_EQ(1, canvas->SetOperation(EditOpPan, 0, 0));
  Press(200, 150);
  Move(150, 100);
  Release(150, 100);
  EXPECT_EQ(PAIR(50, 50), canvas->scroll);
  Key(CanvasKeyEscape);
  EXPECT_EQ(PAIR(0, 0), canvas->scroll);
  Key(CanvasKeyEscape);
  EXPECT_EQ(PAIR(50, 50), canvas->scroll) << "back at the panned place";
  Key(CanvasKeyReturn);
  EXPECT_EQ(PAIR(0, 0), canvas->scroll);
}

TEST_F(EditCanvas, SprayPeriodsFollowTheStep) {
  struct CASE {
    int step, ms;
  } cases[] = {{50, 125}, {0, 255}, {100, 5}, {99, 5}, {1, 245}};
  for (const CASE& c : cases) EXPECT_EQ(c.ms, EDIT_CANVAS::SprayPeriod(c.step)) << c.step;
}

TEST_F(EditCanvas, APencilDragDrawsAndIsShown) {
  Show(300, 200);
  DLYR* d = AddDrawing(AREA(0, 0, 300, 200));
  ASSERT_NE(d, nullptr);
  desk.SetActiveTool(ToolPencil);
  desk.SetForeColor(0x000000);
  canvas->SetActiveLayer(d, 0);
  ASSERT_EQ(EditOpDraw, canvas->operation);
  Press(100, 100);
  for (int x = 110; x <= 200; x += 10) Move(x, 100);
  Release(200, 100);
  EXPECT_EQ(TrackNone, canvas->tracking);
  canvas->Render(AREA());
  canvas->DisplayImage(nullptr);
  int dark = 0;
  for (int y = 98; y <= 102; ++y) dark += holder->Pixel(150, y) != 0xFFFFFF;
  EXPECT_GT(dark, 0) << "the stroke shows at panel (100, 50)";
  EXPECT_EQ(0xFFFFFF, holder->Pixel(150, 200)) << "nothing drawn elsewhere";
}

// A window manager may move the keyboard away while the button is held (a
// quick click on the board, then a drag): the drag goes on to its release.
// A release lost elsewhere ends the drag at the first move without the button.
TEST_F(EditCanvas, ADragOutlivesTheKeyboardGoingElsewhere) {
  struct CASE {
    const char* what;
    bool releaseLost;
  } cases[] = {{"released", false}, {"release lost", true}};
  for (const CASE& c : cases) {
    Show(300, 200);
    DLYR* d = AddDrawing(AREA(0, 0, 300, 200));
    ASSERT_NE(d, nullptr);
    desk.SetActiveTool(ToolFigures);
    desk.SetFigure(FigureRectangle - FigureBase);
    desk.SetFill(PaintColour);
    desk.SetForeColor(0x000000);
    desk.SetSolidify(1);
    desk.SetBackColor(0x0000FF);
    canvas->SetActiveLayer(d, 0);
    ASSERT_EQ(EditOpDraw, canvas->operation) << c.what;
    // The panel shows at (50, 50) in the widget.
    Press(100, 100);
    Move(150, 130);
    FCLZ_EVNT out{};
    out.kind = EvntFocusOut;
    canvas->OnFocusOut(out);
    EXPECT_EQ(TrackStroke, canvas->tracking) << c.what << ": the drag goes on";
    Move(200, 160);
    if (c.releaseLost) Move(200, 160, 0);
    else Release(200, 160);
    EXPECT_EQ(TrackNone, canvas->tracking) << c.what;
    Move(260, 190, 0);
    canvas->Render(AREA());
    canvas->DisplayImage(nullptr);
    EXPECT_EQ(0x000000, holder->Pixel(150, 100)) << c.what << ": the top edge";
    EXPECT_EQ(0x000000, holder->Pixel(200, 130)) << c.what << ": the right edge";
    EXPECT_EQ(0x0000FF, holder->Pixel(150, 130)) << c.what << ": the filled inside";
    EXPECT_EQ(0xFFFFFF, holder->Pixel(230, 175)) << c.what << ": nothing beyond the release";
  }
}

// A second press soon after the first only closes a polygon: an eraser or a
// pencil pressed again at once draws a stroke like any other.
TEST_F(EditCanvas, AQuickSecondPressOfAFreehandToolDraws) {
  Show(300, 200);
  DLYR* d = AddDrawing(AREA(0, 0, 300, 200));
  ASSERT_NE(d, nullptr);
  desk.SetActiveTool(ToolPencil);
  desk.SetForeColor(0x000000);
  canvas->SetActiveLayer(d, 0);
  ASSERT_EQ(EditOpDraw, canvas->operation);
  for (int y : {100, 103}) {
    CRSR_EVNT e = PointerEvent(EvntPress, 100, y, 1);
    e.doubleClick = y != 100;
    canvas->OnButtonPress(e);
    EXPECT_EQ(TrackStroke, canvas->tracking) << y;
    for (int x = 110; x <= 200; x += 10) Move(x, y);
    Release(200, y);
  }
  canvas->Render(AREA());
  canvas->DisplayImage(nullptr);
  for (int y : {100, 103}) EXPECT_EQ(0x000000, holder->Pixel(150, y)) << y;
}

TEST_F(EditCanvas, SprayBurstsAreDrawnOnTheMainThreadOnly) {
  Show(300, 200);
  DLYR* d = AddDrawing(AREA(0, 0, 300, 200));
  ASSERT_NE(d, nullptr);
  desk.SetActiveTool(ToolSpray);
  desk.tools[ToolSpray].step = 50;
  canvas->SetActiveLayer(d, 0);
  ASSERT_EQ(EditOpDraw, canvas->operation);
  Press(150, 120);
  ASSERT_EQ(TrackSpray, canvas->tracking);
  ASSERT_NE(0u, canvas->editTimer);
  int delivered = 0;
  for (int step = 0; step < 6; ++step) {
    Move(150 + step * 8, 120 + step * 3);
    std::vector<uint8_t> before = Pixels(d->site->drawing);
    AdvanceClock(EDIT_CANVAS::SprayPeriod(50));
    EXPECT_EQ(before, Pixels(d->site->drawing)) << "the timer's worker draws nothing";
    delivered += Deliver(CanvasMsgSpray);
  }
  EXPECT_GE(delivered, 5);
  Release(200, 135);
  EXPECT_EQ(0u, canvas->editTimer);
  AdvanceClock(1000);
  EXPECT_EQ(0, Deliver(CanvasMsgSpray)) << "the timer ends with the release";

  // The recorded points replay to the raster drawn live.
  std::unique_ptr<DRAW_SITE> copy(MakeEditorDrawSite());
  ASSERT_TRUE(copy->Replicate(*d->site));
  DRAW_SITE& s = *d->site;
  ASSERT_TRUE(copy->Configure(s.sourceX, s.sourceY, s.sourceWidth, s.sourceHeight, s.frameWidth, s.frameHeight,
                              d->picture, d->fill));
  ASSERT_TRUE(copy->RenderDrawing());
  EXPECT_EQ(Pixels(s.drawing), Pixels(copy->drawing));
  int sprayed = 0;
  for (int y = 0; y < s.drawing.height; ++y)
    for (int x = 0; x < s.drawing.width; ++x) sprayed += s.drawing.Row(y)[4 * x] != 0;
  EXPECT_GT(sprayed, 0);
}

TEST_F(EditCanvas, TheDisplayWorkerCopiesQueuedRectangles) {
  Show(300, 200);
  PXMP green = Solid(300, 200, 0x00FF00);
  canvas->LoadRaster(green, AREA(0, 0, 30, 30));
  canvas->Render(AREA());
  // The worker copies on its own; a drain here waits for it under the mutex.
  canvas->DisplayImage(nullptr);
  EXPECT_EQ(0x00FF00, holder->Pixel(60, 60));
  EXPECT_EQ(0xFFFFFF, holder->Pixel(100, 100)) << "only the queued area was taken";
  EXPECT_TRUE(canvas->dirtyList.empty());
}

TEST_F(EditCanvas, DetachingLeavesThePanelFree) {
  Show(300, 200);
  EXPECT_EQ(static_cast<EDIT_CORE*>(canvas.get()), panel->editor);
  EXPECT_EQ(1, canvas->Attach(nullptr, 0));
  EXPECT_EQ(nullptr, panel->editor);
  EXPECT_EQ(1, canvas->Attach(panel.get(), 0));
  canvas.reset();
  EXPECT_EQ(nullptr, panel->editor) << "a canvas going away lets go of its panel";
}

// The cursor follows what the pointer does: a handle's resize cursor, the
// drawing tool's own cursor, the eraser's pseudo-cursor, the arrow.
TEST_F(EditCanvas, TheCursorFollowsTheHandleAndTheTool) {
  Show(300, 200);
  CRSR* const& current = holder->view.currentCursor;
  ILYR* image = AddSolid(*panel, AREA(20, 20, 120, 100), 0x336699);
  ASSERT_NE(image, nullptr);
  canvas->SetActiveLayer(image, 0);
  ASSERT_NE(0, canvas->SetOperation(EditOpResizeLayer, 1, 0));
  // The layer shows at (70, 70)-(170, 150) in the widget.
  Move(171, 151, 0);
  EXPECT_EQ(TrackBottomRight, canvas->tracking);
  EXPECT_EQ(current, &Global.cursors[CursorNorthWest]);
  Move(71, 110, 0);
  EXPECT_EQ(current, &Global.cursors[CursorResizeLeft]);
  Move(120, 110, 0);
  EXPECT_EQ(current, &Global.cursors[CursorArrow]);

  DLYR* d = AddDrawing(AREA(0, 0, 300, 200));
  ASSERT_NE(d, nullptr);
  desk.SetActiveTool(ToolPencil);
  canvas->SetActiveLayer(d, 0);
  ASSERT_EQ(EditOpDraw, canvas->operation);
  Press(150, 120);
  EXPECT_EQ(current, &Global.cursors[DrawCursorFirst + (int(ToolPencil) - ToolFigures)]);
  Release(150, 120);
  desk.SetActiveTool(ToolEraser);
  Move(150, 120, 0);
  EXPECT_EQ(current, &Global.cursors[PseudoCursorSlot]);
}

// The eraser's outline: an ellipse drawn in the difference blend over the
// window, kept through display copies, erased exactly when it moves or goes.
TEST_F(EditCanvas, TheEraserOutlineIsDrawnAndErasedExactly) {
  Show(300, 200);
  DLYR* d = AddDrawing(AREA(0, 0, 300, 200));
  ASSERT_NE(d, nullptr);
  desk.SetActiveTool(ToolEraser);
  desk.tools[ToolEraser].width = desk.tools[ToolEraser].height = 20;
  canvas->SetActiveLayer(d, 0);
  ASSERT_EQ(EditOpDraw, canvas->operation);
  canvas->DisplayImage(nullptr);
  // Read holding the window's port: the display worker copies and strokes
  // the outline again under it, so a read never falls between the two.
  auto inverted = [&](AREA a) {
    PAIR offset;
    AREA clip;
    GRPH* port = holder->LayWidgetPort(canvas.get(), offset, clip, 0);
    bool held = port && port->Hold();
    int n = 0;
    for (int y = a.top; y < a.bottom; ++y)
      for (int x = a.left; x < a.right; ++x) n += holder->Pixel(x, y) == 0x000000;
    if (held) port->Release();
    return n;
  };
  Move(150, 120, 0);
  AREA shown = canvas->shownPseudo;
  ASSERT_TRUE(shown.IsValid());
  EXPECT_EQ(shown.LayWidth() & 1, 1) << "an odd side, so the ellipse has a centre";
  // Over the white panel the outline is black, its inside stays white.
  int outline = inverted(shown);
  EXPECT_GT(outline, 20);
  EXPECT_EQ(0xFFFFFF, holder->Pixel((shown.left + shown.right) / 2, (shown.top + shown.bottom) / 2));
  // A copy of the whole display over it leaves it shown as it was.
  canvas->update |= CanvasWhole;
  canvas->Render(AREA());
  canvas->DisplayImage(nullptr);
  EXPECT_EQ(outline, inverted(shown));
  // Moving it away restores every pixel below; leaving erases it.
  Move(250, 200, 0);
  EXPECT_EQ(0, inverted(shown));
  AREA moved = canvas->shownPseudo;
  EXPECT_GT(inverted(moved), 20);
  CRSR_EVNT leave = PointerEvent(EvntLeave, 399, 299);
  canvas->OnCursorLeave(leave);
  EXPECT_FALSE(canvas->shownPseudo.IsValid());
  EXPECT_EQ(0, inverted(moved));
}

// Without a panel the canvas shows the workspace poster as its ground.
TEST_F(EditCanvas, WithoutAPanelTheGroundTileShows) {
  PXMP poster;
  ASSERT_TRUE(ReadStockImage(stock_poster_workspace, poster));
  ASSERT_TRUE(canvas->groundTile.HasContent());
  EXPECT_EQ(canvas->groundTile.width, poster.width);
  canvas->Render(AREA());
  canvas->DisplayImage(nullptr);
  // The tile repeats: a pixel and the one a tile's width further match, and
  // the ground is not one plain colour.
  int w = canvas->groundTile.width, h = canvas->groundTile.height;
  ASSERT_LT(w, 400);
  int differing = 0;
  for (int y = 0; y < 300; y += 7)
    for (int x = 0; x + w < 400; x += 5) {
      EXPECT_EQ(holder->Pixel(x, y), holder->Pixel(x + w, y)) << x << "," << y;
      if (y + h < 300) {
        EXPECT_EQ(holder->Pixel(x, y), holder->Pixel(x, y + h));
      }
      differing += holder->Pixel(x, y) != int(CanvasGroundColour);
    }
  EXPECT_GT(differing, 0);
}

// A panel keeps page model 0 (maximised) unless told otherwise; only its
// pages follow the panel's size, so the other kinds can still be moved,
// resized and anchored, while a page added to a web panel stays frameless.
TEST_F(EditCanvas, OnlyPagesFillAPanelOfTheDefaultModel) {
  RegisterPageLayers();
  Show(300, 200);
  panel->pageModel.model = PageMaximized;
  const int32_t kinds[] = {LayerImage, LayerText, LayerDrawing};
  for (int32_t kind : kinds) {
    ZLYR* l = panel->AddLayer(uint32_t(kind));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->fillsPanel, 0) << kind;
    ASSERT_EQ(1, canvas->SetActiveLayer(l, 0));
    for (unsigned op : {EditOpMove, EditOpResizeLayer, EditOpAnchor})
      EXPECT_NE(0, canvas->SetOperation(op, 0, 0)) << "kind " << kind << " operation " << op;
  }
  XPNL web;
  web.kind = PanelWeb;
  web.metrics.sourceWidth = 300, web.metrics.sourceHeight = 200;
  ASSERT_EQ(1, web.Configure());
  ZLYR* page = web.AddLayer(LayerPage);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->fillsPanel, 1);
}

// A page layer framed in a panel, showing a still page; it leaves the panel
// when the test ends, however it ends.
struct SHOWN_PAGE {
  XPNL& panel;
  PAGE_LAYER* page;
  WEB_DCMT document;
  STILL_PBLC shown{document};
  SHOWN_PAGE(XPNL& web, AREA frame) : panel(web), page(AddFramedPage(web, frame)) {
    if (page) page->SetDocument(&shown);
  }
  ~SHOWN_PAGE() {
    if (page) page->SetDocument(nullptr);
    panel.ClearLayers();
  }
};

TEST_F(EditCanvas, PagePanelsHandTheirInputToThePageLayer) {
  RegisterPageLayers();
  XPNL& web = Show(500, 400, PanelWeb);
  EXPECT_EQ(EditOpPages, canvas->operation) << "a web panel's default operation";
  SHOWN_PAGE framed(web, AREA(20, 30, 320, 230));
  ASSERT_NE(framed.page, nullptr);
  PAGE_LAYER* page = framed.page;
  STILL_PBLC& shown = framed.shown;
  // A page that never paints would hold a build; only the input is looked at.
  holder->lend = false;
  ASSERT_EQ(AREA(0, 0, 391, 292), canvas->visible);

  // A press on the page (well inside its caption bar and borders) activates
  // the layer and reaches the page; moves, keys and the release follow.
  size_t presses = shown.Count(EvntPress);
  Press(150, 150);
  EXPECT_EQ(static_cast<ZLYR*>(page), canvas->activeLayer);
  EXPECT_EQ(presses + 1, shown.Count(EvntPress));
  Move(160, 150);
  EXPECT_GE(shown.Count(EvntMove), 1u);
  Release(160, 150);
  EXPECT_EQ(1u, shown.Count(EvntRelease));
  // A move from a pop-up of the page (a satellite window) is the active
  // page's wherever it lies; the same move in the window finds no page there.
  Move(380, 280, 0);
  EXPECT_EQ(nullptr, canvas->hoveredLayer);
  CRSR_EVNT fromPopUp = PointerEvent(EvntMove, 380, 280);
  fromPopUp.toolkitMark = 1;
  canvas->OnCursorMove(fromPopUp);
  EXPECT_EQ(static_cast<ZLYR*>(page), canvas->hoveredLayer);
  // A press and a release in the pop-up reach the page too.
  CRSR_EVNT popUpPress = PointerEvent(EvntPress, 380, 280, 0, ModLeft);
  popUpPress.button = 1;
  popUpPress.toolkitMark = 1;
  canvas->OnButtonPress(popUpPress);
  EXPECT_EQ(presses + 2, shown.Count(EvntPress));
  CRSR_EVNT popUpRelease = PointerEvent(EvntRelease, 380, 280);
  popUpRelease.button = 1;
  popUpRelease.toolkitMark = 1;
  canvas->OnButtonRelease(popUpRelease);
  EXPECT_EQ(2u, shown.Count(EvntRelease));
  size_t keys = shown.Count(EvntKeyPress);
  Key('a');
  EXPECT_EQ(keys + 1, shown.Count(EvntKeyPress));

  // Without a page layer a key goes to the view as message 311.
  canvas->SetActiveLayer(nullptr, 0);
  EXPECT_EQ(EditOpPages, canvas->operation);
  EXPECT_EQ(0, Key(CanvasKeyEscape)) << "the plain view does not take it";
}

// A page taller than the canvas makes the canvas show its bar; the wheel
// over the page still goes to the page (which scrolls itself), and only
// over the ground or the page's rim it scrolls the canvas.
TEST_F(EditCanvas, TheWheelOverAPageGoesToThePageWhateverTheBars) {
  RegisterPageLayers();
  XPNL& web = Show(400, 300, PanelWeb);
  // As the browsing window's panel: it grows to hold its layers.
  web.panelFlags |= PanelFitLayers | PanelFollowView;
  SHOWN_PAGE framed(web, AREA(20, 30, 320, 630));
  ASSERT_NE(framed.page, nullptr);
  PAGE_LAYER* page = framed.page;
  STILL_PBLC& shown = framed.shown;
  // A page that never paints would hold a build: the panel fits its layers
  // and the canvas lays itself out as a display pass does, without drawing.
  holder->lend = false;
  canvas->AdjustPanel();
  canvas->Distribute();
  ASSERT_TRUE(canvas->verticalBar.IsVisible()) << "the page is taller than the canvas";
  ASSERT_EQ(PAIR(0, 0), canvas->scroll);
  // Just right of the layer's frame, where its right handle is found.
  AREA frame;
  ASSERT_TRUE(page->LayArea(frame, AreaActual));
  const int rim = canvas->ToWidget(frame).right + 2;
  ASSERT_LT(rim, canvas->visible.right);

  struct CASE {
    int x;
    unsigned button, modifiers;
    bool toPage;
    int scrollY;  // the canvas's offset after the turn
  } cases[] = {
      {150, 5, 0, true, 0},             // over the page: the page's
      {150, 4, 0, true, 0},
      {150, 5, ModControl, true, 0},    // with control too
      {360, 5, 0, false, 50},           // over the ground: the canvas scrolls
      {rim, 5, 0, false, 100},          // on the page's rim: the canvas scrolls
      {360, 4, 0, false, 50},
  };
  for (const CASE& c : cases) {
    std::vector<unsigned> before = shown.Buttons(EvntPress);
    Press(c.x, 150, c.button, c.modifiers);
    Release(c.x, 150, c.button);
    std::vector<unsigned> after = shown.Buttons(EvntPress);
    if (c.toPage) {
      ASSERT_EQ(before.size() + 1, after.size()) << "x " << c.x << " button " << c.button;
      EXPECT_EQ(c.button, after.back());
    } else {
      EXPECT_EQ(before.size(), after.size()) << "x " << c.x << " button " << c.button;
    }
    EXPECT_EQ(c.scrollY, canvas->scroll.y) << "x " << c.x << " button " << c.button;
    EXPECT_EQ(EditOpPages, canvas->operation) << "a wheel turn starts no resize";
  }
}

// With no bar to scroll, a wheel turn on a page's rim does nothing: it
// neither reaches the page nor starts resizing the layer.
TEST_F(EditCanvas, AWheelTurnOnAPagesRimResizesNothing) {
  RegisterPageLayers();
  XPNL& web = Show(300, 200, PanelWeb);
  SHOWN_PAGE framed(web, AREA(20, 30, 220, 150));
  ASSERT_NE(framed.page, nullptr);
  PAGE_LAYER* page = framed.page;
  STILL_PBLC& shown = framed.shown;
  holder->lend = false;
  ASSERT_FALSE(canvas->verticalBar.IsVisible());
  AREA frame;
  ASSERT_TRUE(page->LayArea(frame, AreaActual));
  AREA onScreen = canvas->ToWidget(frame);
  PAIR rim(onScreen.right + 2, (onScreen.top + onScreen.bottom) / 2);
  for (unsigned button : {4u, 5u}) {
    Press(rim.x, rim.y, button);
    EXPECT_EQ(EditOpPages, canvas->operation) << "button " << button;
    Release(rim.x, rim.y, button);
    EXPECT_EQ(0u, shown.Count(EvntPress)) << "button " << button;
  }
  // A left press there still takes the handle.
  Press(rim.x, rim.y);
  EXPECT_EQ(EditOpResizeLayer, canvas->operation);
  Release(rim.x, rim.y);
}

}  // namespace
