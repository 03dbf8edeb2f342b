// The page layer: its frame and caption bar, the bounded build wait, the
// export of changed areas, binding a publication, its record, and the input
// it turns into caption-bar actions or hands to the publication's ring.
#include "workspace/PageLayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "RuntimeKit.h"
#include "StillPublication.h"
#include "WorkspaceKit.h"
#include "widgets/Globals.h"
#include "core/Clock.h"
#include "core/Literals.h"
#include "core/Serial.h"
#include "docs/DocumentRecord.h"
#include "widgets/View.h"
#include "workspace/Subject.h"

namespace {

std::u16string Of16(const TEXT<char16_t>& t) { return std::u16string(t.data, size_t(t.count)); }

struct SENT {
  unsigned code;
  long data1;
  unsigned data2;
};
std::vector<SENT>& Sent() {
  static std::vector<SENT> sent;
  return sent;
}
int Record(VIEW*, unsigned code, long data1, unsigned data2) {
  Sent().push_back({code, data1, data2});
  return 1;
}

// What the canvas was asked to open or close for a layer's pop-up.
struct DEPLOY {
  WDGT* widget;
  AREA area;
  PAIR position;
  unsigned flags;
};

// The canvas's widget holder: keeps each deploy (on whichever thread) and
// lends a white pixmap as every pop-up's port.
class POPUP_HLDR : public WDGT_HLDR {
public:
  std::mutex mutex;
  std::vector<DEPLOY> deploys;
  PXMP canvas;
  GRPH port;
  POPUP_HLDR() {
    canvas.Configure(1200, 900, 32, 0, 0);
    std::memset(canvas.raster, 0xFF, size_t(canvas.rasterSize));
    port.Configure(canvas);
  }
  GRPH* LayWidgetPort(WDGT*, PAIR&, AREA& clip, unsigned) override {
    clip = AREA(canvas.width, canvas.height);
    return &port;
  }
  int OnWidgetDeploy(WDGT* w, AREA& a, AREA, PAIR position, WDGT*, unsigned flags) override {
    std::lock_guard<std::mutex> hold(mutex);
    deploys.push_back({w, a, position, flags});
    return 1;
  }
  std::vector<DEPLOY> Of(WDGT* w) {
    std::lock_guard<std::mutex> hold(mutex);
    std::vector<DEPLOY> out;
    for (auto& d : deploys)
      if (d.widget == w) out.push_back(d);
    return out;
  }
};

// A canvas that records the operations the layer starts and, when asked,
// holds the layers' pop-ups.
class OPERATIONS : public RECORDING_CANVAS {
public:
  std::vector<std::vector<unsigned>> operations;
  POPUP_HLDR popups;
  bool lendsPopups = false;
  int SwitchOperation(unsigned op, unsigned a, unsigned b, unsigned c) override {
    operations.push_back({op, a, b, c});
    return 1;
  }
  WDGT_HLDR* LayWidgetHolder() override { return lendsPopups ? &popups : nullptr; }
};

class PageLayer : public ::testing::Test {
protected:
  XPNL panel;
  OPERATIONS canvas;
  DCMT document;
  STILL_PBLC* shown = nullptr;
  PAGE_LAYER* layer = nullptr;

  void SetUp() override {
    RegisterWorkspaceServices();
    RegisterPageLayers();
    Sent().clear();
    RegisterViewMessenger(Record);
    canvas.view = reinterpret_cast<VIEW*>(&canvas);  // only compared, never used
    canvas.Attach(&panel, 0);
    document.address.Configure("http://u:secret@example.org/page.html", nullptr, 0);
    shown = new STILL_PBLC(document, PAIR(30, 40));
  }
  void TearDown() override {
    canvas.Attach(nullptr, 0);
    panel.ClearLayers();
    LayerReleases.Wait();
    RegisterViewMessenger(nullptr);
    delete shown;
  }
  PAGE_LAYER* Make(int width, int height, bool frameless = false) {
    layer = static_cast<PAGE_LAYER*>(panel.AddLayer(LayerPage));
    EXPECT_NE(layer, nullptr);
    layer->metrics.frameX = 10, layer->metrics.frameY = 20;
    layer->metrics.frameWidth = width, layer->metrics.frameHeight = height;
    layer->fillsPanel = frameless ? 1 : 0;
    EXPECT_EQ(layer->Distribute(), 1);
    return layer;
  }
  CRSR_EVNT Pointer(int x, int y, unsigned button = 1, uint16_t kind = EvntPress) {
    CRSR_EVNT e;
    std::memset(&e, 0, sizeof e);
    e.kind = kind;
    e.button = button;
    e.x = x + layer->metrics.actualX;
    e.y = y + layer->metrics.actualY;
    return e;
  }
};

// The layer's navigator asks its questions over the layer's view and goes
// by the answer: with the program's "scripts may send forms" off and its
// warning on, a form sent without the user goes only on yes.
TEST_F(PageLayer, TheNavigatorsQuestionIsAskedOverTheLayersView) {
  Make(200, 100);
  static std::vector<std::pair<std::u16string, VIEW*>> asked;
  static int answer = 0;
  asked.clear();
  const SUBJECT_PROMPTS prompts = {[](const char16_t* message, const char16_t*, VIEW* parent, unsigned) {
                                     asked.emplace_back(message ? message : u"", parent);
                                     return answer;
                                   },
                                   nullptr, nullptr};
  RegisterSubjectPrompts(&prompts);
  const GLBL_BLCK kept = Global.settings;
  Global.settings.scriptsSendForms = 0;
  Global.settings.warnFormTransmission = 1;
  EXPECT_EQ(layer->navigator.IsSubmitAllowed(nullptr), 0);
  answer = 1;
  EXPECT_EQ(layer->navigator.IsSubmitAllowed(nullptr), 1);
  Global.settings.scriptsSendForms = 1;
  EXPECT_EQ(layer->navigator.IsSubmitAllowed(nullptr), 1);
  Global.settings = kept;
  RegisterSubjectPrompts(nullptr);
  ASSERT_EQ(asked.size(), 2u) << "asked only while scripts may not send forms";
  for (auto& a : asked) {
    EXPECT_EQ(a.first, u"Send current form to the server ?");
    EXPECT_EQ(a.second, layer->LayView());
  }
}

TEST_F(PageLayer, AFramelessLayerIsAllPage) {
  Make(200, 100, true);
  EXPECT_EQ(layer->pageBox, AREA(0, 0, 200, 100));
  EXPECT_EQ(layer->pageArea, AREA(0, 0, 200, 100));
  EXPECT_EQ(layer->raster.width, 200);
  layer->SetDocument(shown);
  std::thread painter([&] {
    while (shown->Posted().empty()) std::this_thread::yield();
    layer->WakeWaiter();
  });
  EXPECT_EQ(layer->Build(), 1);
  painter.join();
  // No caption bar was drawn: the raster stays white at its top.
  EXPECT_EQ(Pixel(layer->raster, 5, 5), 0xFFFFFFFFu);
  EXPECT_FALSE(layer->captionBar.IsValid());
}

// A new raster is filled white once, and not where the page's first paint
// covers it; a layer read, or painted without a cover, fills all of it.
TEST_F(PageLayer, ANewRasterIsFilledWhiteOnceAndNotUnderThePagesFirstPaint) {
  Make(200, 100);
  const long all = long(layer->raster.width) * layer->raster.height;
  AREA page = layer->pageArea;
  ASSERT_TRUE(page.IsValid());
  ASSERT_LT(page.LayWidth() * page.LayHeight(), all) << "a framed layer: the page is inside the raster";
  AREA read;
  ASSERT_EQ(layer->TakePageArea(read), 1);
  int changed = -1;
  ASSERT_NE(layer->StartPainting(changed, page), nullptr);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(layer->groundFilled, all - long(page.LayWidth()) * page.LayHeight()) << "only around the page";
  EXPECT_EQ(Pixel(layer->raster, 0, 0), 0xFFFFFFFFu) << "the frame's corner";
  EXPECT_EQ(Pixel(layer->raster, page.left - 1, page.top), 0xFFFFFFFFu) << "beside the page";
  layer->StopDrawing(AREA());
  // Filled once: later reads and paints fill nothing more.
  ASSERT_NE(layer->LayRaster(), nullptr);
  ASSERT_NE(layer->StartDrawing(changed), nullptr);
  layer->StopDrawing(AREA());
  EXPECT_EQ(layer->groundFilled, all - long(page.LayWidth()) * page.LayHeight());

  // Each of these, first on a new raster, fills it all.
  struct {
    const char* what;
    std::function<void(PAGE_LAYER*)> first;
  } whole[] = {
    {"an area changed since it was read: nothing painted over it yet",
     [](PAGE_LAYER* l) {
       int c = 0;
       ASSERT_NE(l->StartPainting(c, l->pageArea), nullptr);
       EXPECT_EQ(c, 1);
       l->StopDrawing(AREA());
     }},
    {"a paint that covers nothing",
     [](PAGE_LAYER* l) {
       AREA a;
       l->TakePageArea(a);
       int c = 0;
       ASSERT_NE(l->StartDrawing(c), nullptr);
       l->StopDrawing(AREA());
     }},
    {"a read of the raster", [](PAGE_LAYER* l) { EXPECT_NE(l->LayPixmap(), nullptr); }},
  };
  for (auto& w : whole) {
    Make(120, 80);
    w.first(layer);
    EXPECT_EQ(layer->groundFilled, long(layer->raster.width) * layer->raster.height) << w.what;
    int white = 0;
    for (int y = 0; y < layer->raster.height; ++y)
      for (int x = 0; x < layer->raster.width; ++x) white += Pixel(layer->raster, x, y) == 0xFFFFFFFFu;
    EXPECT_EQ(white, layer->raster.width * layer->raster.height) << w.what;
  }
}

TEST_F(PageLayer, NarrowFramesShowThreeButtons) {
  struct {
    int width;
    bool zoom;
  } cases[] = {{300, false}, {301, true}, {640, true}};
  for (auto& c : cases) {
    Make(c.width, 120);
    layer->RenderTitle();
    EXPECT_TRUE(layer->buttons[PAGE_LAYER::ButtonClose].IsValid()) << c.width;
    EXPECT_TRUE(layer->buttons[PAGE_LAYER::ButtonIconify].IsValid()) << c.width;
    EXPECT_EQ(layer->buttons[PAGE_LAYER::ButtonZoom].IsValid(), c.zoom) << c.width;
    EXPECT_EQ(layer->buttons[PAGE_LAYER::ButtonAcquire].IsValid(), c.zoom) << c.width;
    int b = layer->raster.width - 2;
    EXPECT_EQ(layer->PixelToZone(PAIR(b - 70, 10), 0), c.zoom ? unsigned(ZoneZoom) : unsigned(ZoneTitle)) << c.width;
    EXPECT_EQ(layer->PixelToZone(PAIR(b - 10, 10), 0), unsigned(ZoneClose)) << c.width;
    // The caption bar's colour; the close button shows its picture.
    EXPECT_EQ(Pixel(layer->raster, 20, 10) & 0xFFFFFF, unsigned(CaptionPlain));
    AREA close = layer->buttons[PAGE_LAYER::ButtonClose];
    int drawn = 0;
    for (int y = close.top; y < close.bottom; ++y)
      for (int x = close.left; x < close.right; ++x) drawn += (Pixel(layer->raster, x, y) & 0xFFFFFF) != unsigned(CaptionPlain);
    EXPECT_GT(drawn, 10);
    panel.RemoveLayer(layer);
  }
}

TEST_F(PageLayer, TheButtonPicturesAreTheStockOnes) {
  PXMP close, zoom;
  ASSERT_EQ(ReadButtonPicture(StockCloseButton, close), 1);
  ASSERT_EQ(ReadButtonPicture(StockZoomButton, zoom), 1);
  EXPECT_LE(close.width, ButtonSide);
  EXPECT_LE(zoom.height, ButtonSide);
}

TEST_F(PageLayer, ABuildWaitsAtMostTwoAndAHalfSecondsForThePage) {
  UseTestClock();
  Make(400, 300);
  layer->SetDocument(shown);
  ASSERT_TRUE(layer->change & PageChangeRepaint);
  std::atomic<int> done{0}, result{0};
  ClockTimerQueued(&layer->built);
  std::thread builder([&] {
    result = layer->Build();
    done = 1;
    ClockJobEnded(&layer->built);
  });
  long advanced = 0;
  while (!done && advanced < 10000) {
    AdvanceClock(100);
    advanced += 100;
    if (advanced < BuildWaitMs) {
      EXPECT_FALSE(done) << advanced;
      continue;
    }
    // Woken at its due time, the build leaves the clock and finishes.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  }
  builder.join();
  EXPECT_EQ(result, 1);
  EXPECT_GE(advanced, long(BuildWaitMs));
  EXPECT_LE(advanced, long(BuildWaitMs) + 100);
  EXPECT_EQ(layer->change & PageChangeBuilt, 0u);
  auto posted = shown->Posted();
  ASSERT_FALSE(posted.empty());
  EXPECT_EQ(posted.back(), (std::pair<unsigned, unsigned>{EvntMessage, MsgPaintNow}));
  // Caption and borders were drawn into the raster.
  EXPECT_EQ(Pixel(layer->raster, 0, 5) & 0xFFFFFF, unsigned(BorderLight));
  EXPECT_EQ(Pixel(layer->raster, 1, 5) & 0xFFFFFF, unsigned(BorderDark));
}

TEST_F(PageLayer, ChangedAreasJoinTheListWithoutOverlap) {
  Make(400, 300, true);
  struct {
    const char* what;
    AREA area;  // layer coordinates; the layer sits at (10, 20)
    std::vector<AREA> list;
  } cases[] = {
      {"inside", AREA(10, 10, 50, 50), {AREA(0, 0, 100, 100)}},
      {"covering", AREA(-10, -20, 190, 180), {AREA(0, 0, 200, 200)}},
      {"overlapping", AREA(40, 0, 140, 50), {AREA(0, 0, 100, 100), AREA(100, 20, 150, 70)}},
      {"apart", AREA(200, 200, 210, 210), {AREA(0, 0, 100, 100), AREA(210, 220, 220, 230)}},
  };
  for (auto& c : cases) {
    LIST<AREA> dirty;
    AREA first(0, 0, 100, 100);
    dirty.AppendItem(&first);
    layer->changed.Erase();
    layer->changed.AppendItem(&c.area);
    layer->change = PageChangeExport;
    ASSERT_EQ(layer->Expose(0, PAIR(0, 0), dirty, AREA()), 1) << c.what;
    std::vector<AREA> got;
    for (LIST<AREA>::ITER it = dirty.Top(); it; ++it) got.push_back(*it);
    EXPECT_EQ(got, c.list) << c.what;
    EXPECT_EQ(layer->changed.count, 0) << c.what;
    EXPECT_EQ(layer->exposedArea, AREA(10, 20, 410, 320)) << c.what;
  }
  // Nothing changed and not whole: nothing to do.
  layer->change = 0;
  LIST<AREA> dirty;
  EXPECT_EQ(layer->Expose(0, PAIR(0, 0), dirty, AREA()), 0);
}

TEST_F(PageLayer, BindingTheSamePublicationTwiceDoesNothing) {
  Make(400, 300);
  layer->savedX = 5, layer->savedY = 7;
  layer->SetDocument(shown);
  EXPECT_EQ(Of16(layer->name), u"example.org/page.html");
  size_t sent = Sent().size(), posted = shown->Posted().size();
  ASSERT_EQ(sent, 1u);
  EXPECT_EQ(Sent()[0].code, unsigned(MsgLayerActivated));
  EXPECT_EQ(posted, 1u);  // the saved viewport
  EXPECT_EQ(shown->Posted()[0].second, unsigned(MsgSetViewport));
  layer->name = u"kept";
  layer->SetDocument(shown);
  EXPECT_EQ(Sent().size(), sent);
  EXPECT_EQ(shown->Posted().size(), posted);
  EXPECT_EQ(Of16(layer->name), u"kept");
  // One coordinate 0: the viewport is not restored.
  DCMT other;
  other.address.Configure("http://example.org/b", nullptr, 0);
  STILL_PBLC second(other, PAIR(30, 40));
  layer->savedX = 0, layer->savedY = 9;
  layer->SetDocument(&second);
  EXPECT_TRUE(second.Posted().empty());
  layer->SetDocument(nullptr);
  // A document fetched for display: the editor shows its busy cursor.
  DCMT shownForDisplay;
  shownForDisplay.address.Configure("http://example.org/c", nullptr, 0);
  shownForDisplay.fetchFlags = FetchForDisplay;
  STILL_PBLC third(shownForDisplay, PAIR(30, 40));
  Sent().clear();
  layer->SetDocument(&third);
  ASSERT_EQ(Sent().size(), 2u);
  EXPECT_EQ(Sent()[1].code, unsigned(MsgEditorCursor));
  EXPECT_EQ(Sent()[1].data1, 1);
  layer->SetDocument(nullptr);
}

TEST_F(PageLayer, TheRecordKeepsTheAddressWithoutItsPassword) {
  Make(400, 300);
  layer->SetDocument(shown);
  std::vector<unsigned char> bytes(1 << 16);
  SRLZ out(bytes.data(), bytes.size(), SRLZ::Writing);
  ASSERT_EQ(layer->Serialize(out), 1);
  bytes.resize(size_t(out.LayOffset()));
  std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_NE(text.find("example.org"), std::string::npos);
  PAGE_LAYER back;
  SRLZ in(bytes.data(), bytes.size(), SRLZ::Reading);
  ASSERT_EQ(back.Serialize(in), 1);
  EXPECT_EQ(back.savedX, 30);
  EXPECT_EQ(back.savedY, 40);
  // Without a configured browsing store nothing is fetched; the address
  // stays for the next save.
  EXPECT_FALSE(back.state & PageFetching);
  TEXT<char> host(back.address.host);
  EXPECT_STREQ(host.data, "example.org");
  EXPECT_TRUE(back.address.password.IsEmpty());
}

TEST_F(PageLayer, TheCaptionBarTakesPressesAndDrags) {
  Make(400, 300);
  layer->SetDocument(shown);
  layer->RenderTitle();
  size_t posted = shown->Posted().size();
  // Pressed on the title, released elsewhere: nothing.
  CRSR_EVNT press = Pointer(20, 10), release = Pointer(200, 200);
  layer->OnButtonPress(press);
  layer->OnButtonRelease(release);
  EXPECT_TRUE(canvas.operations.empty());
  EXPECT_EQ(shown->Posted().size(), posted);
  EXPECT_EQ(layer->pressState, 0u);
  // Pressed on the title and dragged: the panel moves the layer.
  press = Pointer(20, 10);
  CRSR_EVNT move = Pointer(40, 12);
  layer->OnButtonPress(press);
  layer->OnCursorMove(move);
  ASSERT_EQ(canvas.operations.size(), 1u);
  EXPECT_EQ(canvas.operations[0], (std::vector<unsigned>{4, 0, 0, 0x20000000}));
  EXPECT_EQ(layer->pressState, 0u);
  // The close button released outside it does not close.
  int b = layer->raster.width - 2;
  press = Pointer(b - 10, 10);
  release = Pointer(b - 40, 10);
  Sent().clear();
  layer->OnButtonPress(press);
  layer->OnButtonRelease(release);
  EXPECT_TRUE(Sent().empty());
  press = Pointer(b - 10, 10);
  release = Pointer(b - 9, 11);
  layer->OnButtonPress(press);
  layer->OnButtonRelease(release);
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0].code, unsigned(MsgRemoveLayer));
  EXPECT_EQ(Sent()[0].data1, long(layer->number));
  EXPECT_EQ(Sent()[0].data2, unsigned(RemoveLayerMark));
  // The wheel over the caption bar goes to the page.
  CRSR_EVNT wheel = Pointer(20, 10, 4);
  layer->OnButtonPress(wheel);
  EXPECT_EQ(shown->Posted().back().first, unsigned(EvntPress));
}

TEST_F(PageLayer, ThePointerEntersThePageBeforeItMovesOnIt) {
  Make(400, 300);
  layer->SetDocument(shown);
  size_t before = shown->Posted().size();
  CRSR_EVNT onTitle = Pointer(20, 10, 0, EvntMove), onPage = Pointer(100, 100, 0, EvntMove),
            again = Pointer(110, 100, 0, EvntMove);
  layer->OnCursorMove(onTitle);
  layer->OnCursorMove(onPage);
  layer->OnCursorMove(again);
  auto posted = shown->Posted();
  ASSERT_EQ(posted.size(), before + 3);
  EXPECT_EQ(posted[before].first, unsigned(EvntEnter));
  EXPECT_EQ(posted[before + 1].first, unsigned(EvntMove));
  EXPECT_EQ(posted[before + 2].first, unsigned(EvntMove));
  CRSR_EVNT off = Pointer(20, 10, 0, EvntMove);
  layer->OnCursorMove(off);
  EXPECT_EQ(shown->Posted().back().first, unsigned(EvntLeave));
}

TEST_F(PageLayer, ZoomKeysAndFits) {
  Make(800, 600, true);
  layer->SetDocument(shown);
  auto zooms = [&] {
    size_t n = 0;
    for (auto& p : shown->Posted()) n += p.second == MsgPageZoom;
    return n;
  };
  KYBD_EVNT key;
  std::memset(&key, 0, sizeof key);
  key.kind = EvntKeyPress;
  struct {
    uint32_t key;
    int from, to;
  } cases[] = {
      {KeyZoomIn, 0, 0x10CCD}, {KeyZoomOut, 0, 0xF333}, {KeyZoomInMore, 0, 0x14000},
      {KeyZoomOutMore, 0, 0xC000}, {KeyZoomIn, 0x50000, 0x50000}, {KeyFitWidth, 0, 0x8000},
      {KeyFitHeight, 0, int((int64_t(600) << 16) / 1200)},
  };
  for (auto& c : cases) {
    layer->SetScaling(c.from, 0);
    size_t before = zooms();
    key.combined = c.key;
    layer->OnKeyPress(key);
    EXPECT_EQ(layer->factor, c.to) << std::hex << c.key;
    EXPECT_EQ(zooms(), before + (c.to != (c.from == 0x10000 ? 0 : c.from))) << std::hex << c.key;
  }
  // Other keys go to the page.
  key.combined = 'a';
  layer->OnKeyPress(key);
  EXPECT_EQ(shown->Posted().back().first, unsigned(EvntKeyPress));
}

}  // namespace

namespace {

// The zoom tick runs while a zoom button is held, stops when it is let go,
// and a layer that goes while its tick waits takes the tick with it.
TEST_F(PageLayer, TheZoomTickRepeatsWhileHeldAndNeverOutlivesTheLayer) {
  UseTestClock();
  Make(400, 300);
  layer->SetDocument(shown);
  layer->pressState = PressZoomIn;
  layer->IncrementFactor(1, 1);
  int first = layer->factor;
  EXPECT_EQ(first, 0x10000 + 655);
  AdvanceClock(ZoomTickMs);
  AdvanceClock(ZoomTickMs);
  EXPECT_EQ(layer->factor, first + 2 * 655);
  layer->pressState = 0;
  AdvanceClock(ZoomTickMs);
  int stopped = layer->factor;
  AdvanceClock(5 * ZoomTickMs);
  EXPECT_EQ(layer->factor, stopped);
  // Held again, then the layer is removed while its tick is queued.
  layer->pressState = PressZoomOut;
  layer->IncrementFactor(-1, 1);
  ASSERT_NE(layer->zoomTimer, 0u);
  layer->publication = nullptr;
  panel.RemoveLayer(layer);
  LayerReleases.Wait();
  AdvanceClock(3 * ZoomTickMs);  // a tick on a freed layer would fault here
}

}  // namespace

namespace {

// The iconify button makes the layer a small strip at the panel's bottom;
// a click on the strip brings the framed layer back as it was.
TEST_F(PageLayer, IconifiedAndRestoredByClicks) {
  std::u16string folder = RuntimeFile16("fnt/");
  Global.fontEngine.shippedFolder = folder.c_str();
  ASSERT_EQ(Global.fontEngine.Configure(), 1);
  Make(400, 300);
  layer->SetCaption(u"Harbour");
  ZLYR* other = panel.AddLayer(LayerImage);
  ASSERT_NE(other, nullptr);
  layer->RenderTitle();
  int b = layer->raster.width - 2;
  CRSR_EVNT press = Pointer(b - 50, 10), release = Pointer(b - 50, 10);
  layer->OnButtonPress(press);
  layer->OnButtonRelease(release);
  EXPECT_TRUE(layer->state & LayerAskIconify);
  EXPECT_EQ(panel.firstLayer, layer);  // moved to the bottom
  ASSERT_EQ(layer->Distribute(), 1);
  EXPECT_TRUE(layer->state & LayerIconic);
  EXPECT_EQ(layer->raster.height, 32);
  // The strip shows the name in white on nothing.
  int inked = 0, tinted = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < layer->raster.width; ++x) {
      unsigned p = Pixel(layer->raster, x, y);
      if (p >> 24) ++((p & 0xFFFFFF) == 0xFFFFFF ? inked : tinted);
    }
  EXPECT_GT(layer->raster.width, 8 + 20);
  EXPECT_GT(inked, 20);
  EXPECT_EQ(tinted, 0);
  EXPECT_EQ(Pixel(layer->raster, 0, 0) >> 24, 0u);
  // A click anywhere on the strip restores it.
  press = Pointer(3, 3);
  release = Pointer(3, 3);
  layer->OnButtonPress(press);
  EXPECT_EQ(layer->pressState, unsigned(PressIconic));
  layer->OnButtonRelease(release);
  EXPECT_TRUE(layer->state & LayerAskRestore);
  ASSERT_EQ(layer->Distribute(), 1);
  EXPECT_FALSE(layer->state & LayerIconic);
  EXPECT_EQ(layer->metrics.frameWidth, 400);
  EXPECT_EQ(layer->raster.width, 404);
  EXPECT_EQ(layer->raster.height, 324);  // the caption bar 22 and the border 2
}

}  // namespace

namespace {

// The caption shows the layer's name in the caption bar's ink, clipped
// before the buttons.
TEST_F(PageLayer, TheCaptionShowsTheName) {
  std::u16string folder = RuntimeFile16("fnt/");
  Global.fontEngine.shippedFolder = folder.c_str();
  ASSERT_EQ(Global.fontEngine.Configure(), 1);
  Make(200, 100);
  auto inked = [&] {
    int n = 0;
    for (int y = 2; y < CaptionHeight; ++y)
      for (int x = CaptionTextLeft; x < layer->buttons[PAGE_LAYER::ButtonIconify].left - 8; ++x)
        n += (Pixel(layer->raster, x, y) & 0xFFFFFF) != unsigned(CaptionPlain);
    return n;
  };
  layer->RenderTitle();
  EXPECT_EQ(inked(), 0);
  layer->SetCaption(u"Weather in Lisbon, long enough to run under the buttons");
  layer->RenderTitle();
  EXPECT_GT(inked(), 20);
  // Nothing was written between the clip and the iconify button.
  AREA i = layer->buttons[PAGE_LAYER::ButtonIconify];
  for (int y = 5; y < 19; ++y)
    for (int x = i.left - 7; x < i.left; ++x) EXPECT_EQ(Pixel(layer->raster, x, y) & 0xFFFFFF, unsigned(CaptionPlain)) << x << "," << y;
  layer->SetCaption(u"");
  EXPECT_TRUE(layer->name.IsEmpty());
}

TEST_F(PageLayer, AWindowPointMapsIntoThePageOnlyOverItsContent) {
  Make(400, 300);
  const AREA page = layer->pageArea;
  ASSERT_GT(page.top, 0) << "a caption bar above the page";
  canvas.visible = AREA(5, 7, 805, 607);
  canvas.scroll = PAIR(3, 4);
  const int ax = layer->metrics.actualX, ay = layer->metrics.actualY;
  struct CASE {
    int zoom;
    PAIR layerPoint;  // where the pointer is in the layer
    bool inside;
  } cases[] = {
      {0, PAIR(page.left + 5, page.top + 5), true},
      {0, PAIR(page.right - 1, page.bottom - 1), true},
      {0, PAIR(page.right, page.top + 5), false},
      {0, PAIR(20, page.top - 5), false},  // the caption bar
      {0, PAIR(-20, page.top + 5), false},
      {512, PAIR(page.left + 40, page.top + 30), true},
  };
  for (const CASE& c : cases) {
    canvas.zoom = c.zoom;
    const int scale = c.zoom ? c.zoom / 256 : 1;
    PAIR at((ax + c.layerPoint.x) * scale + canvas.visible.left - canvas.scroll.x,
            (ay + c.layerPoint.y) * scale + canvas.visible.top - canvas.scroll.y);
    PAIR window = at;
    EXPECT_EQ(layer->MapWindowPoint(at), c.inside ? 1 : 0) << c.layerPoint.x << "," << c.layerPoint.y;
    if (c.inside) EXPECT_EQ(at, c.layerPoint) << "page pixels are the layer's, as its events give them";
    else EXPECT_EQ(at, window) << "left as it was";
  }
  // An iconified layer shows no page.
  canvas.zoom = 0;
  layer->state |= LayerIconic;
  PAIR at(ax + page.left + 5 + canvas.visible.left - canvas.scroll.x, ay + page.top + 5 + canvas.visible.top - canvas.scroll.y);
  EXPECT_EQ(layer->MapWindowPoint(at), 0);
  layer->state &= ~unsigned(LayerIconic);
}

// A plug-in's area goes to the editor window as the pointer comes from it
// (the inverse of MapWindowPoint's mapping, worked out here by hand); the
// plug-in shows only in a focused layer, with its area wholly in the
// editor's view and under no other layer.
TEST_F(PageLayer, APluginIsPlacedInTheEditorWindow) {
  // A view of the editor that never opens: its window has no native handle.
  VIEW editorView(0);
  VIEW* saved = canvas.view;
  canvas.view = &editorView;
  Make(400, 300);
  const AREA page = layer->pageArea;
  canvas.visible = AREA(5, 7, 505, 407);
  canvas.scroll = PAIR(3, 4);
  const int ax = layer->metrics.actualX, ay = layer->metrics.actualY;
  struct CASE {
    int zoom;
    bool focused;
    AREA area;    // page coordinates
    PAIR offset;  // page to layer
    bool shown;
  } cases[] = {
      {0, true, AREA(10, 10, 110, 60), PAIR(page.left, page.top), true},
      {0, false, AREA(10, 10, 110, 60), PAIR(page.left, page.top), false},
      {0, true, AREA(10, 10, 110, 60), PAIR(page.left + 20, page.top - 30), true},
      {0, true, AREA(-100, 10, 0, 60), PAIR(page.left, page.top), false},  // off the view's left
      {0, true, AREA(300, 10, 900, 60), PAIR(page.left, page.top), false},  // past its right
      {512, true, AREA(10, 10, 110, 60), PAIR(page.left, page.top), true},
      {512, true, AREA(10, 10, 250, 60), PAIR(page.left, page.top), false},  // twice as wide: past the view
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zoom << " " << c.focused << " " << c.area.left << "," << c.area.right);
    canvas.zoom = c.zoom;
    layer->SetFocused(c.focused ? 1 : 0);
    const int scale = c.zoom ? c.zoom / 256 : 1;
    auto x = [&](int v) { return (v + c.offset.x + ax) * scale + canvas.visible.left - canvas.scroll.x; };
    auto y = [&](int v) { return (v + c.offset.y + ay) * scale + canvas.visible.top - canvas.scroll.y; };
    AREA rectangle;
    uint64_t window = 77;
    int shown = -1;
    ASSERT_EQ(layer->LayPluginPlace(c.area, c.offset, rectangle, window, shown), 1);
    EXPECT_EQ(rectangle, AREA(x(c.area.left), y(c.area.top), x(c.area.right), y(c.area.bottom)));
    EXPECT_EQ(shown, c.shown ? 1 : 0);
    EXPECT_NE(window, 77u);
  }
  canvas.zoom = 0;
  layer->SetFocused(1);

  // Another layer over the area hides the plug-in, not one beside it.
  AREA area(10, 10, 110, 60), rectangle;
  PAIR offset(page.left, page.top);
  uint64_t window = 0;
  int shown = -1;
  auto* above = static_cast<PAGE_LAYER*>(panel.AddLayer(LayerPage));
  ASSERT_NE(above, nullptr);
  above->metrics.frameX = layer->metrics.frameX + 400 + 50, above->metrics.frameY = 20;
  above->metrics.frameWidth = 100, above->metrics.frameHeight = 100;
  ASSERT_EQ(above->Distribute(), 1);
  ASSERT_EQ(layer->LayPluginPlace(area, offset, rectangle, window, shown), 1);
  EXPECT_EQ(shown, 1);
  above->Translate(-(400 + 50) + page.left + 30, 0);
  ASSERT_EQ(layer->LayPluginPlace(area, offset, rectangle, window, shown), 1);
  EXPECT_EQ(shown, 0);

  EXPECT_EQ(window, 0u);

  // Without an editor view the page's own area stands.
  canvas.view = nullptr;
  EXPECT_EQ(layer->LayPluginPlace(area, offset, rectangle, window, shown), 0);
  canvas.view = saved;
}

}  // namespace

namespace {

int PageZooms(STILL_PBLC& shown) {
  int n = 0;
  for (auto& p : shown.Posted()) n += p.second == MsgPageZoom;
  return n;
}

// The zoom button opens the slider under the caption bar through the
// canvas; the wheel and a press in it zoom the page; a press elsewhere
// closes it, and so does the zoom button again.
TEST_F(PageLayer, TheZoomSliderOpensThroughTheCanvasAndZooms) {
  canvas.lendsPopups = true;
  Make(640, 300);
  layer->SetDocument(shown);
  layer->RenderTitle();
  int b = layer->raster.width - 2;
  AREA zoom = layer->buttons[PAGE_LAYER::ButtonZoom];
  ASSERT_TRUE(zoom.IsValid());
  CRSR_EVNT press = Pointer(zoom.left + 3, 10), release = Pointer(zoom.left + 4, 11);
  layer->OnButtonPress(press);
  layer->OnButtonRelease(release);
  ASSERT_TRUE(layer->IsSliding());
  EXPECT_EQ(layer->slider.minimum, 20);
  EXPECT_EQ(layer->slider.maximum, 500);
  EXPECT_EQ(int(layer->slider.value), 100);
  // Opened at the page box's right less 250, in layer coordinates, handed
  // to the canvas with the layer's place and flag 8.
  EXPECT_EQ(layer->slider.area, AREA(layer->pageBox.right - 250, layer->pageBox.top, layer->pageBox.right,
                                     layer->pageBox.top + 30));
  auto opened = canvas.popups.Of(&layer->slider);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].position, PAIR(10, 20));
  EXPECT_EQ(opened[0].flags & 0x49u, 0x49u);
  EXPECT_EQ(opened[0].area, layer->slider.area);
  // The wheel over the slider (through its pop-up window) adds 5 %.
  int before = PageZooms(*shown);
  AREA s = layer->slider.area;
  CRSR_EVNT wheel = Pointer(s.left + 100, s.top + 10, 4);
  wheel.toolkitMark = 1;
  layer->OnButtonPress(wheel);
  EXPECT_EQ(layer->factor, 68813);  // 105 % rounded
  EXPECT_EQ(PageZooms(*shown), before + 1);
  EXPECT_EQ(shown->Posted().back().first, unsigned(EvntMessage)) << "the wheel itself stays with the slider";
  // A press past the track's end takes the highest level: 500 %.
  CRSR_EVNT grab = Pointer(s.right - 1, s.top + 10);
  grab.toolkitMark = 1;
  layer->OnButtonPress(grab);
  EXPECT_EQ(layer->pressState, unsigned(PressSlider));
  CRSR_EVNT letGo = Pointer(s.right - 1, s.top + 10, 1, EvntRelease);
  letGo.toolkitMark = 1;
  layer->OnButtonRelease(letGo);
  EXPECT_EQ(layer->factor, 0x50000);
  EXPECT_EQ(layer->pressState, 0u);
  // A press on the page closes it; the zoom button opens it again at the
  // zoom now in force, and a second click closes it.
  CRSR_EVNT onPage = Pointer(100, 200);
  layer->OnButtonPress(onPage);
  EXPECT_FALSE(layer->IsSliding());
  EXPECT_EQ(canvas.popups.Of(&layer->slider).back().flags & 2u, 2u);
  CRSR_EVNT up = Pointer(100, 200, 1, EvntRelease);
  layer->OnButtonRelease(up);
  for (int round = 0; round < 2; ++round) {
    press = Pointer(zoom.left + 3, 10), release = Pointer(zoom.left + 3, 10);
    layer->OnButtonPress(press);
    layer->OnButtonRelease(release);
    EXPECT_EQ(layer->IsSliding(), round == 0) << round;
    if (round == 0) {
      EXPECT_EQ(int(layer->slider.value), 500);
    }
  }
  // Released off the button: nothing opens.
  press = Pointer(zoom.left + 3, 10), release = Pointer(b - 200, 10);
  layer->OnButtonPress(press);
  layer->OnButtonRelease(release);
  EXPECT_FALSE(layer->IsSliding());
}

// A layer on a canvas without a holder for pop-ups opens no slider.
TEST_F(PageLayer, WithoutTheCanvasHolderNoSliderOpens) {
  Make(640, 300);
  layer->SetDocument(shown);
  layer->RenderTitle();
  AREA zoom = layer->buttons[PAGE_LAYER::ButtonZoom];
  CRSR_EVNT press = Pointer(zoom.left + 3, 10), release = Pointer(zoom.left + 3, 10);
  layer->OnButtonPress(press);
  layer->OnButtonRelease(release);
  EXPECT_FALSE(layer->IsSliding());
}

// Resting on a caption bar button shows its tip after the tip's delay on the
// test clock; moving onto the page takes it away. Maximise and iconify have
// none.
TEST_F(PageLayer, CaptionButtonsShowTheirTipsAfterTheDelay) {
  UseTestClock();
  Literals.SetLanguage(31);
  uint8_t tips = Global.settings.showTooltips;
  Global.settings.showTooltips = 1;
  canvas.lendsPopups = true;
  canvas.view = nullptr;  // no window to draw the tip in: it only opens
  Make(640, 300);
  layer->SetDocument(shown);
  layer->RenderTitle();
  auto centre = [&](int button) {
    AREA a = layer->buttons[button];
    return PAIR((a.left + a.right) / 2, (a.top + a.bottom) / 2);
  };
  struct {
    int button;
    const char16_t* text;  // null: no tip
  } cases[] = {{PAGE_LAYER::ButtonClose, u"Close"},
               {PAGE_LAYER::ButtonZoom, u"Zoom"},
               {PAGE_LAYER::ButtonAcquire, u"Acquire Document"},
               {PAGE_LAYER::ButtonMaximize, nullptr},
               {PAGE_LAYER::ButtonIconify, nullptr}};
  for (auto& c : cases) {
    PAIR at = centre(c.button);
    CRSR_EVNT rest = Pointer(at.x, at.y, 0, EvntMove);
    layer->OnCursorMove(rest);
    layer->OnIdle(0);
    EXPECT_EQ(layer->hovering, 0);
    size_t opened = canvas.popups.Of(&layer->tip).size();
    AdvanceClock(HELP_WDGT::Period - 1);
    EXPECT_FALSE(layer->tip.IsDeployed()) << "not before its delay";
    AdvanceClock(1);
    if (!c.text) {
      EXPECT_FALSE(layer->tip.IsActive()) << c.button;
      continue;
    }
    ASSERT_TRUE(layer->tip.IsDeployed()) << c.button;
    EXPECT_EQ(Of16(layer->tip.label), std::u16string(c.text));
    auto shownTip = canvas.popups.Of(&layer->tip);
    ASSERT_EQ(shownTip.size(), opened + 1);
    EXPECT_EQ(shownTip.back().flags & 9u, 9u);
    EXPECT_EQ(shownTip.back().position, PAIR(10, 20));
    // Onto the page: the tip goes.
    CRSR_EVNT away = Pointer(100, 200, 0, EvntMove);
    layer->OnCursorMove(away);
    EXPECT_FALSE(layer->tip.IsActive());
    EXPECT_EQ(canvas.popups.Of(&layer->tip).back().flags & 2u, 2u);
  }
  // With tips switched off, resting shows nothing.
  Global.settings.showTooltips = 0;
  PAIR at = centre(PAGE_LAYER::ButtonClose);
  CRSR_EVNT rest = Pointer(at.x, at.y, 0, EvntMove);
  layer->OnCursorMove(rest);
  layer->OnIdle(0);
  AdvanceClock(HELP_WDGT::Period);
  EXPECT_FALSE(layer->tip.IsActive());
  Global.settings.showTooltips = tips;
}

// A tip pending when the layer goes never ticks on the freed layer.
TEST_F(PageLayer, APendingTipGoesWithItsLayer) {
  UseTestClock();
  Literals.SetLanguage(31);  // the tips' texts
  canvas.lendsPopups = true;
  Make(640, 300);
  layer->ShowInformation(ZoneClose, PAIR(5, 5));
  ASSERT_TRUE(layer->tip.IsActive());
  panel.RemoveLayer(layer);
  LayerReleases.Wait();
  AdvanceClock(2 * HELP_WDGT::Period);  // a tick on a freed tip would fault here
}

}  // namespace
