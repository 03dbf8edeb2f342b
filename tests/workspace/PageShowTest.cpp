// Pages shown in a page layer, end to end: a local HTML file fetched by the
// layer's navigator through the network engine becomes a page on its own
// thread, which lays itself out and paints into the layer's raster; its
// script's change shows once the test clock reaches the script's timer, a
// resized layer lays the page out again, and a click on a link in the layer
// fetches the next page into it. Pixels are read back from the raster.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackListener.h"
#include "PageEngine.h"
#include "RuntimeKit.h"
#include "ShippedFonts.h"
#include "TempDir.h"
#include "WorkspaceKit.h"
#include "bindings/PageScriptHost.h"
#include "core/Clock.h"
#include "core/Literals.h"
#include "docs/DocumentRecord.h"
#include "docs/Page.h"
#include "docs/PageComposer.h"
#include "files/Previews.h"
#include "imaging/FreeType.h"
#include "imaging/ImageFile.h"
#include "imaging/Raster.h"
#include "html/HtmlElement.h"
#include "net/BrowsingStore.h"
#include "widgets/Globals.h"
#include "net/Navigator.h"
#include "net/NetworkEngine.h"
#include "workspace/PageLayer.h"

namespace {

// Messages the layer and its page send to the view, from any thread.
std::mutex SentLock;
std::vector<unsigned>& Sent() {
  static std::vector<unsigned> sent;
  return sent;
}
int Record(VIEW*, unsigned code, long, unsigned) {
  std::lock_guard<std::mutex> hold(SentLock);
  Sent().push_back(code);
  return 1;
}

struct NO_FORMS : SURF_FORMS {
  void RunDownloadDialog(DCMT*) override {}
  void ChoosePath(const TEXT<char16_t>&) override {}
  void ShowDiscarded(const TEXT<char>&) override {}
};

// Waits (real time, generously bounded) for what another thread does.
template <class F>
bool Eventually(F done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Serves one picture over HTTP on 127.0.0.1, held back until the test lets
// it go: the request is taken at once, the answer waits.
struct HELD_PICTURE {
  int listenFd = -1, port = 0;
  std::string png;
  std::mutex m;
  std::condition_variable changed;
  bool requested = false, released = false;
  std::thread thread;

  bool Start(const std::string& bytes) {
    png = bytes;
    listenFd = ListenOnLoopback(port);
    if (listenFd < 0) return false;
    thread = std::thread([this] {
      int fd = accept(listenFd, nullptr, nullptr);
      if (fd < 0) return;
      std::string request;
      char buffer[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, size_t(n));
      }
      std::unique_lock<std::mutex> hold(m);
      requested = true;
      changed.notify_all();
      changed.wait(hold, [this] { return released; });
      hold.unlock();
      std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                           std::to_string(png.size()) + "\r\nConnection: close\r\n\r\n" + png;
      for (size_t sent = 0; sent < answer.size();) {
        // The client may have gone: no SIGPIPE then.
        ssize_t n = send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
      }
      close(fd);
    });
    return true;
  }
  bool Requested() {
    std::lock_guard<std::mutex> hold(m);
    return requested;
  }
  void AwaitRequest() {
    std::unique_lock<std::mutex> hold(m);
    changed.wait(hold, [this] { return requested; });
  }
  void Release() {
    std::lock_guard<std::mutex> hold(m);
    released = true;
    changed.notify_all();
  }
  ~HELD_PICTURE() {
    Release();
    if (listenFd >= 0) shutdown(listenFd, SHUT_RDWR);
    if (thread.joinable()) thread.join();
    if (listenFd >= 0) close(listenFd);
  }
};

// What the system tells of the files of one folder: opens, reads that gave
// bytes, and closes, by file name, seen from outside the program.
struct FILE_WATCH {
  struct COUNTS {
    int opens = 0, reads = 0, closes = 0;
  };
  int fd = -1;
  explicit FILE_WATCH(const std::string& folder) {
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0 && inotify_add_watch(fd, folder.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE) < 0) {
      close(fd);
      fd = -1;
    }
  }
  ~FILE_WATCH() {
    if (fd >= 0) close(fd);
  }
  // What happened since the last call.
  std::map<std::string, COUNTS> Take() {
    std::map<std::string, COUNTS> seen;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
      for (ssize_t at = 0; at < n;) {
        const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
        COUNTS& c = seen[e->len ? e->name : ""];
        c.opens += (e->mask & IN_OPEN) != 0;
        c.reads += (e->mask & IN_ACCESS) != 0;
        c.closes += (e->mask & IN_CLOSE) != 0;
        at += ssize_t(sizeof(inotify_event) + e->len);
      }
    return seen;
  }
};

// The program's browsing store and the network engine over it, as an
// off-screen render finds them in the program; both end with it.
struct BROWSING_STORE {
  TempDir programData;
  bool ready = false;
  BROWSING_STORE() {
    NetworkEngine().cipherFolder = RuntimeFolder().c_str();
    NetworkEngine().store = &BrowsingStore();
    ready = BrowsingStore().Configure(programData.file16("").c_str()) == 1;
  }
  ~BROWSING_STORE() { BrowsingStore().Terminate(); }  // the engine with it
};

bool Dark(unsigned argb) { return ((argb >> 16) & 255) < 110 && ((argb >> 8) & 255) < 110 && (argb & 255) < 110; }

const unsigned Red = 0xFFC81E1Eu, Blue = 0xFF1E1EC8u, Green = 0xFF1EC81Eu, White = 0xFFFFFFFFu;

class PageShow : public ::testing::Test {
protected:
  void SetUp() override {
    UseTestClock();
    Literals.SetLanguage(31);
    PageSettings = PAGE_SETTINGS();
    RegisterWorkspaceServices();
    StartPageEngine();
    {
      std::lock_guard<std::mutex> hold(SentLock);
      Sent().clear();
    }
    RegisterViewMessenger(Record);
    std::u16string folder = dir.file16("");
    store.Configure(folder.c_str());
    store.forms = &forms;
    store.rules = &rules;
    engine.cipherFolder = RuntimeFolder().c_str();
    engine.store = &store;
    canvas.view = reinterpret_cast<VIEW*>(&canvas);  // only compared, never used
    canvas.Attach(&panel, 0);
  }
  void TearDown() override {
    canvas.Attach(nullptr, 0);
    panel.ClearLayers();
    LayerReleases.Wait();
    engine.Terminate();
    store.Terminate();
    RegisterViewMessenger(nullptr);
    RegisterPageComposer(nullptr);
    MakePageScriptHost = nullptr;
  }

  std::string Write(const char* name, const std::string& html) {
    std::ofstream(dir.file(name)) << html;
    return "file://" + dir.file(name);
  }
  // A frameless layer of width x height at the panel's corner.
  void Make(int width, int height) {
    layer = static_cast<PAGE_LAYER*>(panel.AddLayer(LayerPage));
    ASSERT_NE(layer, nullptr);
    layer->fillsPanel = 1;
    layer->metrics.frameWidth = width, layer->metrics.frameHeight = height;
    ASSERT_EQ(layer->Distribute(), 1);
    layer->navigator.engine = &engine;
    layer->navigator.store = &store;
  }
  // The page shown in the layer once it is complete, or null.
  PAGE* Shown(const char* name) {
    bool done = Eventually([&] {
      PBLC* p = layer->publication;
      PAGE* page = p ? static_cast<PAGE*>(*p) : nullptr;
      if (!page || !(page->flags & PAGE::Complete)) return false;
      const char* address = page->document->address.entry.LayData();
      return address && strstr(address, name) != nullptr;
    });
    return done ? static_cast<PAGE*>(*layer->publication) : nullptr;
  }
  void Open(const std::string& address) {
    WURI u;
    u.Configure(address.c_str(), nullptr, 0);
    ASSERT_NE(layer->navigator.FetchDocument(u, 0, FetchForDisplay, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr),
              nullptr);
  }
  unsigned At(int x, int y) {
    layer->lock.On();
    unsigned p = Pixel(layer->raster, x, y);
    layer->lock.Off();
    return p;
  }
  // Pixels of the top-left 300 x 200 that a whole repaint of the page
  // paints otherwise than `painted`; -1 when the repaint fails.
  int DifferingFromAWholeRepaint(const PXMP& painted) {
    layer->buildPaint = PaintNowData;
    layer->change |= PageChangeRepaint;
    if (layer->Build() != 1) return -1;
    int differing = 0;
    layer->lock.On();
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 300; ++x) differing += Pixel(painted, x, y) != Pixel(layer->raster, x, y);
    layer->lock.Off();
    return differing;
  }
  // Dark pixels in a rectangle of the raster.
  int DarkIn(AREA a) {
    int n = 0;
    layer->lock.On();
    for (int y = a.top; y < a.bottom; ++y)
      for (int x = a.left; x < a.right; ++x) n += Dark(Pixel(layer->raster, x, y));
    layer->lock.Off();
    return n;
  }
  CRSR_EVNT Pointer(int x, int y, uint16_t kind) {
    CRSR_EVNT e;
    std::memset(&e, 0, sizeof e);
    e.kind = kind;
    e.button = 1;
    e.x = x + layer->metrics.actualX;
    e.y = y + layer->metrics.actualY;
    return e;
  }

  TempDir dir;
  NO_FORMS forms;
  LIST<DWNL> rules;
  SURF_MNGR store;
  NTWK engine;
  XPNL panel;
  RECORDING_CANVAS canvas;
  PAGE_LAYER* layer = nullptr;
};

TEST_F(PageShow, APageLaysOutPaintsFollowsItsScriptAndTheLayersSize) {
  std::string address = Write("index.html",
                              "<html><body style='margin:0;background:#fff'>"
                              "<h1 id='title' style='margin:0;height:40px;font:24px/40px sans-serif;color:#000'>Hello</h1>"
                              "<div id='block' style='width:50%;height:60px;background:#c81e1e'></div>"
                              "<script>setTimeout(function () {"
                              " document.getElementById('title').textContent = 'Hello, changed' }, 200)</script>"
                              "</body></html>");
  Make(400, 300);
  Open(address);
  PAGE* page = Shown("index.html");
  ASSERT_NE(page, nullptr);
  // The layer asks for a paint and waits for it.
  layer->change |= PageChangeRepaint;
  ASSERT_EQ(layer->Build(), 1);
  EXPECT_EQ(At(100, 70), Red) << "the block's colour at its place";
  EXPECT_EQ(At(250, 70), White) << "the block ends at half the width";
  EXPECT_EQ(At(100, 150), White) << "the page's own background below the block";
  EXPECT_GT(DarkIn(AREA(0, 0, 90, 40)), 20) << "the heading's text";
  EXPECT_EQ(DarkIn(AREA(110, 0, 400, 40)), 0) << "nothing right of the heading yet";

  // The script's timer: the page changes the heading and paints it.
  AdvanceClock(200);
  ASSERT_TRUE(Eventually([&] { return DarkIn(AREA(110, 0, 400, 40)) > 20; })) << "the longer heading is shown";
  EXPECT_EQ(At(100, 70), Red);
  {
    std::lock_guard<std::mutex> hold(SentLock);
    EXPECT_NE(std::find(Sent().begin(), Sent().end(), unsigned(MsgRepaint)), Sent().end())
        << "the view was told of the new pixels";
  }

  // A narrower layer: the block's width follows.
  layer->metrics.frameWidth = 300;
  layer->change |= ChangeConfigure;
  ASSERT_EQ(layer->Distribute(), 1);
  ASSERT_EQ(layer->Build(), 1);
  ASSERT_EQ(layer->raster.width, 300);
  EXPECT_EQ(At(140, 70), Red);
  EXPECT_EQ(At(170, 70), White) << "half of 300";
  EXPECT_GT(DarkIn(AREA(110, 0, 300, 40)), 20) << "the heading painted again";
}

// A new layer's raster is filled white once: a page whose root paints an
// opaque ground over all of it first leaves the layer nothing to fill; where
// the root paints nothing, or paints it see-through, the layer's white shows.
TEST_F(PageShow, ANewLayerIsFilledWhiteOnlyWhereThePageDoesNotPaintItFirst) {
  const long Whole = 200 * 100;
  struct {
    const char* name;
    const char* style;
    unsigned colour;  // at every point looked at; 0: a grey
    long filled;      // pixels the layer filled white itself
  } cases[] = {
    {"ground.html", "html{background:#c81e1e}", Red, 0},
    {"body.html", "body{background:#1e1ec8}", Blue, 0},
    {"none.html", "", White, 0},
    {"clear.html", "html{background:transparent}", White, 0},
    {"faded.html", "html{background:#000;opacity:0.5}", 0, Whole},
    {"hidden.html", "html{visibility:hidden;background:#1ec81e}", White, Whole},
  };
  for (auto& c : cases) {
    std::string address =
        Write(c.name, std::string("<html><head><style>") + c.style + "</style></head><body></body></html>");
    Make(200, 100);
    Open(address);
    ASSERT_NE(Shown(c.name), nullptr) << c.name;
    layer->change |= PageChangeRepaint;
    ASSERT_EQ(layer->Build(), 1) << c.name;
    for (PAIR p : {PAIR(0, 0), PAIR(100, 50), PAIR(199, 99)}) {
      unsigned argb = At(p.x, p.y);
      if (c.colour) {
        EXPECT_EQ(argb, c.colour) << c.name << " at " << p.x << "," << p.y;
      } else {
        // Black let through over the layer's white: an opaque grey.
        unsigned v = argb & 255;
        EXPECT_TRUE(argb >> 24 == 255 && v > 0x20 && v < 0xE0 && argb == (0xFF000000u | v * 0x010101u))
            << c.name << ": " << std::hex << argb;
      }
    }
    layer->lock.On();
    long filled = layer->groundFilled;
    layer->lock.Off();
    EXPECT_EQ(filled, c.filled) << c.name;
  }
}

TEST_F(PageShow, AClickOnALinkFetchesTheNextPageIntoTheLayer) {
  Write("next.html", "<html><body style='margin:0;background:#1ec81e'><p>next</p></body></html>");
  std::string address = Write("first.html",
                              "<html><body style='margin:0;background:#fff'>"
                              "<a id='go' href='next.html' style='display:block;height:100px;background:#1e1ec8'>go</a>"
                              "</body></html>");
  Make(300, 200);
  Open(address);
  PAGE* first = Shown("first.html");
  ASSERT_NE(first, nullptr);
  layer->change |= PageChangeRepaint;
  ASSERT_EQ(layer->Build(), 1);
  ASSERT_EQ(At(150, 50), Blue);
  CRSR_EVNT move = Pointer(150, 50, EvntMove), press = Pointer(150, 50, EvntPress),
            release = Pointer(150, 50, EvntRelease);
  move.button = 0;
  layer->OnCursorMove(move);
  layer->OnButtonPress(press);
  layer->OnButtonRelease(release);
  PAGE* next = Shown("next.html");
  ASSERT_NE(next, nullptr) << "the link's page is fetched and shown in the layer";
  EXPECT_NE(next, first);
  layer->change |= PageChangeRepaint;
  ASSERT_EQ(layer->Build(), 1);
  EXPECT_EQ(At(150, 150), Green);
}

TEST_F(PageShow, TheWheelScrollsALongPageInItsLayerAndShowsItsBar) {
  std::string html = "<html><body style='margin:0;background:#fff'>";
  for (int i = 0; i < 20; ++i)
    html += std::string("<div style='height:100px;background:") + (i % 2 ? "#1e1ec8" : "#c81e1e") + "'></div>";
  std::string address = Write("long.html", html + "</body></html>");
  Make(300, 200);
  Open(address);
  PAGE* page = Shown("long.html");
  ASSERT_NE(page, nullptr);
  layer->change |= PageChangeRepaint;
  ASSERT_EQ(layer->Build(), 1);
  ASSERT_EQ(At(100, 60), Red);
  ASSERT_EQ(At(100, 110), Blue);
  CRSR_EVNT turn = Pointer(150, 100, EvntPress), end = Pointer(150, 100, EvntRelease);
  turn.button = end.button = 5;
  layer->OnButtonPress(turn);
  layer->OnButtonRelease(end);
  // 50 px down: document y 110 shows at 60.
  ASSERT_TRUE(Eventually([&] { return At(100, 60) == Blue; })) << "the page scrolled and painted";
  EXPECT_EQ(At(100, 40), Red);
  EXPECT_EQ(At(100, 160), Red) << "document y 210";
  int bar = 0;
  for (int y = 0; y < 200; y += 5) {
    unsigned c = At(295, y);
    bar += c != Red && c != Blue && c != White;
  }
  EXPECT_GT(bar, 30) << "the vertical bar painted at the layer's right edge";
}

TEST_F(PageShow, AnIframeOfAnotherLocalPageIsPaintedInItsBox) {
  Write("inner.html", "<html><body style='margin:0;background:#1ec81e'>"
                      "<div style='height:40px;background:#1e1ec8'></div></body></html>");
  std::string address = Write("outer.html",
                              "<html><body style='margin:0;background:#fff'>"
                              "<div style='height:20px;background:#c81e1e'></div>"
                              "<iframe id='f' src='inner.html' style='display:block;margin:0;border:0;"
                              "width:200px;height:100px'></iframe></body></html>");
  Make(300, 200);
  Open(address);
  PAGE* page = Shown("outer.html");
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(Eventually([&] {
    layer->change |= PageChangeRepaint;
    layer->Build();
    return At(100, 30) == Blue;
  })) << "the frame's page at the frame's place";
  EXPECT_EQ(At(100, 10), Red) << "the holding page above it";
  EXPECT_EQ(At(100, 100), Green) << "the frame page's background";
  EXPECT_EQ(At(250, 30), White) << "the holding page beside it";
  EXPECT_EQ(At(100, 150), White) << "and below it";
  EXPECT_EQ(static_cast<PAGE*>(*layer->publication), page) << "the frame's page does not take the layer";
}

}  // namespace

namespace {

// A picture fetched for display becomes a viewer page in the layer, built
// as elements rather than parsed: on white, a table of the whole page whose
// one cell centres an image element of the picture's size showing the
// picture document itself.
TEST_F(PageShow, APictureFetchedForDisplayIsBuiltIntoItsViewerPage) {
  PXMP picture = Solid(60, 40, 0x1E1EC8);
  std::u16string path = dir.file16("sand.png");
  ASSERT_TRUE(WritePngFile(picture, path.c_str(), 0, 0));
  Make(300, 200);
  Open("file://" + dir.file("sand.png"));
  PAGE* viewer = Shown("sand.png?v=");
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(viewer->document->format, unsigned(FormatViewerPage));
  DCMT* shown = viewer->gallerySubject;
  ASSERT_NE(shown, nullptr);
  HTML_ELMT* body = viewer->tree.LayBasicNode(HTML_TAG_BODY);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->ground, 0xFFFFFFFFu);
  EXPECT_EQ(body->across, 0);
  EXPECT_EQ(body->down, 0);
  auto* table = static_cast<HTML_ELMT*>(body->branch);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->tag, HTML_TAG_TABLE);
  EXPECT_EQ(table->width, 0x0C002710) << "100 %";
  EXPECT_EQ(table->height, 0x0C002710);
  auto* cell = static_cast<HTML_ELMT*>(table->branch);
  ASSERT_NE(cell, nullptr);
  ASSERT_EQ(cell->tag, HTML_TAG_TD);
  EXPECT_EQ(cell->align, HTML_SETTING_CENTER);
  EXPECT_EQ(cell->valign, HTML_SETTING_MIDDLE);
  auto* image = static_cast<HTML_ELMT*>(cell->branch);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->tag, HTML_TAG_IMG);
  EXPECT_EQ(image->width, 60) << "the picture's own size, read from its handler";
  EXPECT_EQ(image->height, 40);
  EXPECT_EQ(image->document, shown);
  EXPECT_EQ(shown->element, image);
  EXPECT_EQ(shown->page, viewer);
  // Nothing of the empty page's notice.
  EXPECT_EQ(image->peer, nullptr);
  EXPECT_EQ(table->peer, nullptr);
  // On screen the picture takes its own size, centred across and down the layer.
  AREA seen;
  auto blueArea = [&] {
    AREA a(300, 200, 0, 0);
    int n = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 300; ++x)
        if (At(x, y) == Blue) {
          ++n;
          a.left = std::min(a.left, x), a.top = std::min(a.top, y);
          a.right = std::max(a.right, x + 1), a.bottom = std::max(a.bottom, y + 1);
        }
    return n == 60 * 40 ? a : AREA();
  };
  ASSERT_TRUE(Eventually([&] {
    layer->change |= PageChangeRepaint;
    layer->Build();
    seen = blueArea();
    return seen.right - seen.left == 60 && seen.bottom - seen.top == 40;
  })) << "the picture painted whole at its own size";
  // The layer's page is 300 x 200: (300 - 60) / 2 across, (200 - 40) / 2 down.
  EXPECT_EQ(seen, AREA(120, 80, 180, 120));
}


// A page naming more pictures than the network engine's command ring holds
// still completes, every picture shown: the launches the ring cannot take
// wait for room instead of leaving the page waiting for ever.
TEST_F(PageShow, APageWithMorePicturesThanTheRingHoldsCompletesWithEveryPicture) {
  constexpr int Across = 26, Down = 20, Side = 10, Count = Across * Down;
  static_assert(Count > 2 * NTWK_RING_SIZE, "more pictures than the ring holds");

  PXMP picture = Solid(Side, Side, 0x1E1EC8);
  std::string html = "<html><body style='margin:0;background:#fff'>";
  for (int i = 0; i < Count; ++i) {
    std::string name = "p" + std::to_string(i) + ".png";
    ASSERT_TRUE(WritePngFile(picture, dir.file16(name.c_str()).c_str(), 0, 0)) << name;
    html += "<img src='" + name + "' style='position:absolute;left:" + std::to_string(i % Across * Side) +
            "px;top:" + std::to_string(i / Across * Side) + "px'>";
  }
  std::string address = Write("pictures.html", html + "</body></html>");
  Make(Across * Side, Down * Side);
  Open(address);
  PAGE* page = Shown("pictures.html");
  ASSERT_NE(page, nullptr) << "the page completes";
  layer->change |= PageChangeRepaint;
  ASSERT_EQ(layer->Build(), 1);
  int blue = 0;
  for (int y = 0; y < Down * Side; ++y)
    for (int x = 0; x < Across * Side; ++x) blue += At(x, y) == Blue;
  EXPECT_EQ(blue, Count * Side * Side) << "every picture painted whole";
}

// Pictures that arrive after the page's first paint lay the page out again
// and paint only what they change: the many pictures of one file sharing a
// page, a picture in the flow that moves the text after it, one in a table
// cell, one whose box keeps its given size, many such in a table's cells.
// The page is painted whole once (its first paint), the plots painted over
// all its paints stay a few per picture, a picture whose box has its size
// from its lengths lays nothing out again, every picture shows, and a whole
// repaint changes no pixel.
TEST_F(PageShow, ArrivingPicturesPaintOnlyWhatTheyChange) {
  PXMP tile = Solid(10, 10, 0x1E1EC8);
  ASSERT_TRUE(WritePngFile(tile, dir.file16("one.png").c_str(), 0, 0));
  constexpr int Many = 150;
  std::string spread;
  for (int i = 0; i < Many; ++i)
    spread += "<div style='position:relative;height:0'><img src='one.png' style='position:absolute;left:" +
              std::to_string(i % 15 * 20) + "px;top:" + std::to_string(i / 15 * 12) + "px'></div>";
  const std::string text = "<p style='margin:0;font:16px/20px sans-serif;color:#000'>Text after</p>";
  // Pictures of the size their boxes give them, in the cells of a table
  // with collapsed borders.
  std::string cells = "<table style='border-collapse:collapse'>";
  for (int row = 0; row < 4; ++row) {
    cells += "<tr>";
    for (int i = 0; i < 4; ++i)
      cells += "<td style='border:2px solid #c81e1e;padding:0'><img src='one.png' style='width:10px;height:10px'>"
               "<img src='one.png' style='width:10px;height:10px'><img src='one.png' style='width:10px;height:10px'></td>";
    cells += "</tr>";
  }
  cells += "</table>" + text;
  struct {
    const char* name;
    std::string body;
    int pictures;  // of 10 x 10 blue pixels each
    bool sized;    // every picture's box has its size from its lengths
  } cases[] = {
      {"many.html", spread, Many, false},
      {"flow.html", "<p style='margin:0;height:20px'></p><img src='one.png' style='display:block'>" + text, 1, false},
      {"cell.html",
       "<table style='border-collapse:collapse'><tr><td style='border:2px solid #c81e1e'><img src='one.png'></td>"
       "<td>" + text + "</td></tr></table>" + text,
       1, false},
      {"sized.html", "<img src='one.png' style='width:10px;height:10px;background:#c81e1e'>" + text, 1, true},
      {"sized-cells.html", cells, 48, true},
  };
  for (auto& c : cases) {
    std::string address = Write(c.name, "<html><body style='margin:0;background:#fff'>" + c.body + "</body></html>");
    Make(300, 200);
    Open(address);
    PAGE* page = Shown(c.name);
    ASSERT_NE(page, nullptr) << c.name;
    HTML_CMPS* cmps = page->Composer();
    ASSERT_NE(cmps, nullptr) << c.name;
    // The last picture's layout and paint follow the page's completion: a
    // build that asks only for what changed waits for them.
    layer->buildPaint = PAINT_NESTED;
    layer->change |= PageChangeRepaint;
    ASSERT_EQ(layer->Build(), 1) << c.name;
    PXMP painted;
    layer->lock.On();
    const long whole = cmps->wholePaints, plots = cmps->paintedPlots, passes = cmps->fullPasses;
    ASSERT_TRUE(CopyRaster(layer->raster, 0, 0, painted, 0, 0, 300, 200, 0)) << c.name;
    layer->lock.Off();
    EXPECT_EQ(whole, 1) << c.name << ": only the first paint is whole";
    if (c.sized) {
      EXPECT_EQ(passes, 1) << c.name << ": boxes of given sizes are not laid out again";
    }
    EXPECT_LE(plots, 40 + 6 * c.pictures) << c.name;
    int blue = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 300; ++x) blue += Pixel(painted, x, y) == Blue;
    EXPECT_EQ(blue, c.pictures * 100) << c.name << ": every picture painted";
    EXPECT_EQ(DifferingFromAWholeRepaint(painted), 0) << c.name << ": a whole repaint changes nothing";
  }
}

// The file manager's preview of a page: fetched through the program's own
// engine into a layer off screen, zoomed so that a page 600 pixels wide
// fills the area (here half: a 300 pixel block takes 150 of 300), and
// copied out at the area's size. What is no page address gives nothing.
TEST_F(PageShow, APreviewIsThePagePaintedOffScreenAtItsZoom) {
  // The program's own engine and browsing store, as the preview uses them.
  BROWSING_STORE browsing;
  ASSERT_TRUE(browsing.ready);
  Write("preview.html",
        "<html><body style='margin:0;background:#fff'>"
        "<div style='width:300px;height:100px;background:#c81e1e'></div>"
        "<div style='width:600px;height:100px;background:#1e1ec8'></div></body></html>");
  // The area is where the preview stands in its window: only its size counts.
  for (AREA area : {AREA(0, 0, 300, 200), AREA(10, 420, 310, 620)}) {
    PXMP out;
    ASSERT_EQ(RenderPagePreview(dir.file("preview.html").c_str(), out, area, nullptr, nullptr), 1) << area.top;
    EXPECT_EQ(out.width, 300);
    EXPECT_EQ(out.height, 200);
    EXPECT_EQ(Pixel(out, 70, 20), Red) << "the first block, zoomed to half; at " << area.top;
    EXPECT_EQ(Pixel(out, 200, 20), White) << "right of the zoomed block; at " << area.top;
    EXPECT_EQ(Pixel(out, 200, 70), Blue) << "the wide block fills the area's width; at " << area.top;
    EXPECT_EQ(Pixel(out, 100, 150), White) << "below the blocks; at " << area.top;
  }

  struct {
    const char* address;
    const char* why;
  } refused[] = {{nullptr, "no address"}, {"", "an empty address"}, {"::", "no address at all"}};
  for (auto& r : refused) {
    PXMP none;
    EXPECT_EQ(RenderPagePreview(r.address, none, AREA(0, 0, 300, 200), nullptr, nullptr), 0) << r.why;
    EXPECT_FALSE(none.IsValid()) << r.why;
  }
}

// A page painted off screen is painted once when nothing changes after its
// first paint: under a root that paints no ground, a see-through block
// blends over the layer's white once (a second paint over the first would
// darken it to a quarter). What the page's load handler changes after that
// first paint is still painted.
TEST_F(PageShow, AnOffScreenPageIsPaintedOnceUnlessItChangesAfterItsFirstPaint) {
  BROWSING_STORE browsing;
  ASSERT_TRUE(browsing.ready);
  const char* block =
      "<div id='b' style='visibility:visible;width:100px;height:50px;background:rgba(0,0,0,0.5)'></div>";
  struct {
    const char* name;
    const char* body;  // the body's attributes
    unsigned low, high;  // each channel of the block's pixel, inclusive
  } cases[] = {
      {"once.html", "", 0x7E, 0x81},
      {"loaded.html", " onload=\"document.getElementById('b').style.background='#1e1ec8'\"", 0, 0},
  };
  for (auto& c : cases) {
    Write(c.name, std::string("<html style='visibility:hidden'><body style='margin:0'") + c.body + ">" + block +
                      "</body></html>");
    PXMP out;
    PAGE_SHOT shot;
    ASSERT_EQ(RenderPageOffScreen(dir.file(c.name).c_str(), out, AREA(0, 0, 200, 100), shot, nullptr, nullptr), 1)
        << c.name;
    EXPECT_EQ(shot.complete, 1) << c.name;
    unsigned inside = Pixel(out, 50, 25);
    EXPECT_EQ(Pixel(out, 150, 75), White) << c.name;
    if (!c.high) {
      EXPECT_EQ(inside, Blue) << c.name;
      continue;
    }
    for (int shift : {0, 8, 16}) {
      unsigned v = (inside >> shift) & 255;
      EXPECT_TRUE(v >= c.low && v <= c.high) << c.name << ": " << std::hex << inside;
    }
  }
}

// A picture that generated content shows holds the page's load event as an
// img's does: while it is on its way the page is laid out and runs its
// timers but is not complete; once it arrives the page completes, and the
// paint that follows completion (an off-screen shot's) shows it.
TEST_F(PageShow, APageWaitsForThePictureItsGeneratedContentShows) {
  PXMP tile = Solid(20, 20, 0x1E1EC8);
  ASSERT_TRUE(WritePngFile(tile, dir.file16("tile.png").c_str(), 0, 0));
  std::ifstream file(dir.file("tile.png"), std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(png.empty());
  HELD_PICTURE held;
  ASSERT_TRUE(held.Start(png));
  const std::string picture = "http://127.0.0.1:" + std::to_string(held.port) + "/late.png";
  std::string address = Write(
      "generated.html", "<html><head><style>#g:before{content:url(" + picture +
                            ")}</style></head><body style='margin:0;background:#fff'>"
                            "<div id='t' style='width:40px;height:20px;background:#c81e1e'></div>"
                            "<div id='g' style='height:40px'></div>"
                            "<script>setTimeout(function () { "
                            "document.getElementById('t').style.background = '#1ec81e' }, 200)</script>"
                            "</body></html>");
  Make(300, 200);
  Open(address);
  ASSERT_TRUE(Eventually([&] { return held.Requested(); })) << "the picture is asked for";
  PAGE* page = nullptr;
  ASSERT_TRUE(Eventually([&] {
    PBLC* p = layer->publication;
    page = p ? static_cast<PAGE*>(*p) : nullptr;
    return page && (page->flags & PAGE::Loaded);
  }));
  // The page's timer runs after it was loaded: once its change is painted,
  // whatever the load itself decided is settled.
  AdvanceClock(200);
  ASSERT_TRUE(Eventually([&] {
    layer->change |= PageChangeRepaint;
    layer->Build();
    return At(20, 10) == Green;
  }));
  EXPECT_FALSE(page->flags & PAGE::Complete) << "complete before its generated content's picture arrived";
  held.Release();
  ASSERT_EQ(Shown("generated.html"), page);
  // As an off-screen shot takes it: what changed since the last paint.
  layer->buildPaint = PAINT_NESTED;
  layer->change |= PageChangeRepaint;
  ASSERT_EQ(layer->Build(), 1);
  int blue = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) blue += At(x, y) == Blue;
  EXPECT_EQ(blue, 20 * 20) << "the picture shown whole";
  EXPECT_EQ(At(20, 10), Green);
}

// A local page painted off screen, named by its path or by a file address,
// is read whole where its fetch is launched: text past the first reads of
// the file (a long comment) still lays out.
TEST_F(PageShow, AnOffScreenLocalPageIsReadWholeByPathOrAddress) {
  BROWSING_STORE browsing;
  ASSERT_TRUE(browsing.ready);
  std::string fileAddress = Write("long.html", "<html><body style='margin:0'><!--" + std::string(100000, 'x') +
                                            "--><div style='width:100px;height:50px;background:#1e1ec8'></div>"
                                            "</body></html>");
  for (const std::string& address : {dir.file("long.html"), fileAddress}) {
    PXMP out;
    PAGE_SHOT shot;
    ASSERT_EQ(RenderPageOffScreen(address.c_str(), out, AREA(0, 0, 200, 100), shot, nullptr, nullptr), 1) << address;
    EXPECT_EQ(shot.complete, 1) << address;
    EXPECT_EQ(Pixel(out, 50, 25), Blue) << address;
    EXPECT_EQ(Pixel(out, 150, 75), White) << address;
  }
}

// An off-screen render runs its page on the calling thread. A page waiting
// for a local server's answer sleeps until the answer arrives and then
// completes with it; a cancel of the render's worker from another thread
// while the page waits ends the render at once, with nothing copied. The
// test clock never moves: only what the page or the worker is told can end
// the wait.
TEST_F(PageShow, AnOffScreenRenderServesItsPageUntilTheAnswerOrACancel) {
  BROWSING_STORE browsing;
  ASSERT_TRUE(browsing.ready);
  PXMP tile = Solid(20, 20, 0x1E1EC8);
  ASSERT_TRUE(WritePngFile(tile, dir.file16("tile.png").c_str(), 0, 0));
  std::ifstream file(dir.file("tile.png"), std::ios::binary);
  const std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(png.empty());
  for (bool cancel : {false, true}) {
    HELD_PICTURE held;
    ASSERT_TRUE(held.Start(png));
    Write("held.html", "<html><body style='margin:0;background:#fff'><img style='display:block' src='http://127.0.0.1:" +
                           std::to_string(held.port) + "/tile.png'></body></html>");
    SPWN worker;
    worker.state = SPWN::Running;  // as the preview's worker runs the render
    PXMP out;
    PAGE_SHOT shot;
    shot.waitMs = 3600000;
    int result = -1;
    std::thread render([&] {
      result = RenderPageOffScreen(dir.file("held.html").c_str(), out, AREA(0, 0, 200, 100), shot, nullptr, &worker);
    });
    held.AwaitRequest();
    if (cancel)
      worker.Cancel();
    else
      held.Release();
    render.join();
    if (cancel) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(shot.complete, 0);
      EXPECT_FALSE(out.IsValid());
      continue;
    }
    ASSERT_EQ(result, 1);
    EXPECT_EQ(shot.complete, 1);
    EXPECT_EQ(Pixel(out, 10, 10), Blue) << "the picture the page waited for";
    EXPECT_EQ(Pixel(out, 30, 10), White);
  }
}

// A page whose timers fall due after it completes is copied at completion,
// without its timers' changes; it goes with the render, timers and all:
// moving the clock past them afterwards runs nothing of it.
TEST_F(PageShow, AnOffScreenRenderEndsAtCompletionWithItsPagesTimersPending) {
  BROWSING_STORE browsing;
  ASSERT_TRUE(browsing.ready);
  Write("timers.html",
        "<html><body style='margin:0;background:#fff'>"
        "<div id='b' style='width:100px;height:50px;background:#1e1ec8'></div><script>"
        "setTimeout(function () { document.getElementById('b').style.background = '#c81e1e' }, 1000);"
        "setInterval(function () { document.body.appendChild(document.createElement('p')) }, 10);"
        "</script></body></html>");
  PXMP out;
  PAGE_SHOT shot;
  ASSERT_EQ(RenderPageOffScreen(dir.file("timers.html").c_str(), out, AREA(0, 0, 200, 100), shot, nullptr, nullptr), 1);
  EXPECT_EQ(shot.complete, 1);
  EXPECT_EQ(Pixel(out, 50, 25), Blue);
  AdvanceClock(2000);
  EXPECT_EQ(Pixel(out, 50, 25), Blue);
}

// Renders in a row on one thread, then on four threads at once, each with
// its own page, leave no thread behind: no page gets a thread of its own
// (pooled threads would stay), and every render gives its page whole.
TEST_F(PageShow, OffScreenRendersLeaveNoThreadBehindInARowOrAtOnce) {
  BROWSING_STORE browsing;
  ASSERT_TRUE(browsing.ready);
  Write("many.html", "<html><body style='margin:0;background:#fff'>"
                     "<div style='width:100px;height:50px;background:#1e1ec8'></div>"
                     "<script>document.body.appendChild(document.createElement('p'))</script></body></html>");
  auto renderOnce = [&] {
    PXMP out;
    PAGE_SHOT shot;
    int result = RenderPageOffScreen(dir.file("many.html").c_str(), out, AREA(0, 0, 200, 100), shot, nullptr, nullptr);
    return result == 1 && shot.complete == 1 && Pixel(out, 50, 25) == Blue && Pixel(out, 150, 75) == White;
  };
  auto threads = [] {
    int n = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
      while (dirent* e = readdir(tasks)) n += e->d_name[0] != '.';
      closedir(tasks);
    }
    return n;
  };
  // The first render starts what the engine keeps.
  ASSERT_TRUE(renderOnce());
  const int before = threads();
  const int pooled = SpawnPoolIdle();
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(renderOnce()) << i;
  EXPECT_EQ(threads(), before) << "in a row";
  std::atomic<int> good{0};
  std::vector<std::thread> renderers;
  for (int t = 0; t < 4; ++t)
    renderers.emplace_back([&] {
      for (int i = 0; i < 4; ++i) good += renderOnce();
    });
  for (std::thread& r : renderers) r.join();
  EXPECT_EQ(good, 16);
  EXPECT_EQ(threads(), before) << "at once";
  EXPECT_EQ(SpawnPoolIdle(), pooled);
}

// A page painted off screen opens each local file it shows (the page, its
// sheet, its picture) once and reads a small one in one read; a sheet and a
// picture changed between two shots of the page show as they are now.
TEST_F(PageShow, AnOffScreenPageOpensEachLocalFileOnceAndShowsWhatChanged) {
  BROWSING_STORE browsing;
  ASSERT_TRUE(browsing.ready);
  Write("shot.html",
        "<html><head><link rel='stylesheet' href='shot.css'></head><body style='margin:0;background:#fff'>"
        "<div id='d'></div><img src='shot.png' style='display:block'></body></html>");
  struct {
    const char* sheet;
    int rgb;  // the picture's colour
    unsigned block, picture;
  } shots[] = {
      {"#d{width:60px;height:20px;background:#c81e1e}", 0x1E1EC8, Red, Blue},
      {"#d{width:60px;height:20px;background:#1ec81e}\n/* longer */", 0xC81E1E, Green, Red},
  };
  FILE_WATCH watch(dir.file(""));
  ASSERT_GE(watch.fd, 0);
  for (auto& s : shots) {
    Write("shot.css", s.sheet);
    PXMP picture = Solid(30, 30, s.rgb);
    ASSERT_TRUE(WritePngFile(picture, dir.file16("shot.png").c_str(), 0, 0));
    watch.Take();
    PXMP out;
    PAGE_SHOT shot;
    ASSERT_EQ(RenderPageOffScreen(dir.file("shot.html").c_str(), out, AREA(0, 0, 200, 100), shot, nullptr, nullptr),
              1)
        << s.sheet;
    EXPECT_EQ(shot.complete, 1) << s.sheet;
    EXPECT_EQ(Pixel(out, 30, 10), s.block) << s.sheet;
    EXPECT_EQ(Pixel(out, 15, 35), s.picture) << s.sheet;
    EXPECT_EQ(Pixel(out, 150, 80), White) << s.sheet;
    std::map<std::string, FILE_WATCH::COUNTS> seen = watch.Take();
    for (const char* name : {"shot.html", "shot.css", "shot.png"}) {
      EXPECT_EQ(seen[name].opens, 1) << name << " after " << s.sheet;
      EXPECT_EQ(seen[name].reads, 1) << name << " after " << s.sheet;
      EXPECT_EQ(seen[name].closes, 1) << name << " after " << s.sheet;
    }
  }
}

// Pixels of a FullTint picture equal to colour.
long Count(const PXMP& p, unsigned colour) {
  long n = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) n += Pixel(p, x, y) == colour;
  return n;
}

// An off-screen page's picture holds that page's pixels only, whatever its
// memory held before: after a page whose ground is red all over, a page of
// the same or another size that paints one block shows its white ground
// everywhere else, in a fresh picture or in a picture that already holds red.
TEST_F(PageShow, AnOffScreenPageShowsItsGroundWhereItPaintsNothingNotTheLastPage) {
  BROWSING_STORE browsing;
  ASSERT_TRUE(browsing.ready);
  Write("red.html", "<html style='background:#c81e1e'><body></body></html>");
  Write("block.html", "<html><body style='margin:0'>"
                      "<div style='width:40px;height:30px;background:#1e1ec8'></div></body></html>");
  struct {
    int redWidth, redHeight, width, height;
    bool intoRed;  // the block page is painted into a picture holding red
  } cases[] = {{200, 100, 200, 100, false}, {200, 100, 120, 90, false}, {120, 90, 260, 140, false},
               {200, 100, 200, 100, true}};
  for (auto& c : cases) {
    std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " after " +
                       std::to_string(c.redWidth) + "x" + std::to_string(c.redHeight) + (c.intoRed ? " into red" : "");
    PXMP out;
    {
      PXMP red;
      PAGE_SHOT shot;
      ASSERT_EQ(RenderPageOffScreen(dir.file("red.html").c_str(), red, AREA(0, 0, c.redWidth, c.redHeight), shot,
                                    nullptr, nullptr),
                1)
          << what;
      ASSERT_EQ(Count(red, Red), long(c.redWidth) * c.redHeight) << what;
      if (c.intoRed) out = red;
    }
    PAGE_SHOT shot;
    ASSERT_EQ(RenderPageOffScreen(dir.file("block.html").c_str(), out, AREA(0, 0, c.width, c.height), shot, nullptr,
                                  nullptr),
              1)
        << what;
    ASSERT_EQ(out.width, c.width) << what;
    ASSERT_EQ(out.height, c.height) << what;
    EXPECT_EQ(Count(out, Blue), 40 * 30) << what;
    EXPECT_EQ(Count(out, White), long(c.width) * c.height - 40 * 30) << what;
  }
}

// Off-screen pages painted on several threads at once each get their own
// picture: every thread's pages show its colour, none another's.
TEST_F(PageShow, OffScreenPagesPaintedOnSeveralThreadsAtOnceGetTheirOwnPixels) {
  BROWSING_STORE browsing;
  ASSERT_TRUE(browsing.ready);
  const struct {
    const char* name;
    const char* colour;
    unsigned pixel;
  } pages[] = {{"red.html", "#c81e1e", Red}, {"blue.html", "#1e1ec8", Blue}, {"green.html", "#1ec81e", Green}};
  for (auto& p : pages)
    Write(p.name, std::string("<html><body style='margin:0'><div style='width:60px;height:40px;background:") +
                      p.colour + "'></div></body></html>");
  constexpr int Rounds = 3;
  struct RESULT {
    long own = 0, white = 0;
    int rendered = 0;
  } results[3];
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < Rounds; ++round) {
        PXMP out;
        PAGE_SHOT shot;
        if (RenderPageOffScreen(dir.file(pages[t].name).c_str(), out, AREA(0, 0, 160, 100), shot, nullptr, nullptr) !=
                1 ||
            !out.IsValid())
          continue;
        ++results[t].rendered;
        results[t].own += Count(out, pages[t].pixel);
        results[t].white += Count(out, White);
      }
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(results[t].rendered, Rounds) << pages[t].name;
    EXPECT_EQ(results[t].own, long(Rounds) * 60 * 40) << pages[t].name;
    EXPECT_EQ(results[t].white, long(Rounds) * (160 * 100 - 60 * 40)) << pages[t].name;
  }
}

// What arrives after a page was painted (a picture a style names, a sheet a
// script adds) paints again only the boxes it changes, or the whole page
// when it changes the page's ground; a sheet that changes nothing seen
// paints nothing. The layer then holds what a whole repaint gives.
TEST_F(PageShow, ALatePictureOrSheetPaintsOnlyWhatItChanges) {
  PXMP tile = Solid(20, 20, 0x1E1EC8);
  ASSERT_TRUE(WritePngFile(tile, dir.file16("late.png").c_str(), 0, 0));
  // The div's box with its margin, below the paragraph; the whole layer.
  const AREA Box(0, 20, 160, 60), Page(0, 0, 300, 200);
  // A script's sheet, then what else it changes.
  auto sheet = [](const char* rules, const char* more) {
    return std::string("var s = document.createElement('style'); s.textContent = '") + rules +
           "'; document.head.appendChild(s); " + more;
  };
  struct {
    const char* name;
    std::string script;  // run by the page's timer, after its first paint
    PAIR blue;           // a point that turns blue once the change is in
    bool whole;
  } cases[] = {
      {"picture-box.html", "document.getElementById('b').style.backgroundImage = 'url(late.png)'", PAIR(130, 40),
       false},
      {"picture-root.html", "document.documentElement.style.backgroundImage = 'url(late.png)'", PAIR(250, 150),
       true},
      {"sheet-box.html", sheet("#b{background-color:#1e1ec8}", ""), PAIR(130, 40), false},
      // The script changes the box itself; its sheet changes nothing.
      {"sheet-none.html",
       sheet("#missing{color:#c81e1e} p{}", "document.getElementById('b').style.backgroundColor = '#1e1ec8'"),
       PAIR(130, 40), false},
      {"sheet-ground.html", sheet("html{background:#1e1ec8}", ""), PAIR(250, 150), true},
  };
  for (auto& c : cases) {
    std::string address = Write(
        c.name, "<html><head><style>#b{margin-left:100px;width:60px;height:40px;background-color:#c81e1e}</style>"
                "</head><body style='margin:0'>"
                "<p style='margin:0;height:20px;font:16px/20px sans-serif;color:#000'>Text</p><div id='b'></div>"
                "<script>setTimeout(function () { " +
                    c.script + " }, 200)</script></body></html>");
    Make(300, 200);
    Open(address);
    ASSERT_NE(Shown(c.name), nullptr) << c.name;
    layer->change |= PageChangeRepaint;
    ASSERT_EQ(layer->Build(), 1) << c.name;
    ASSERT_EQ(At(130, 40), Red) << c.name;
    layer->lock.On();
    layer->changed.Erase();
    layer->lock.Off();
    AdvanceClock(200);
    ASSERT_TRUE(Eventually([&] { return At(c.blue.x, c.blue.y) == Blue; })) << c.name;
    AREA exposed;
    bool any = false;
    layer->lock.On();
    for (LIST<AREA>::ITER it = layer->changed.Top(); it; ++it) {
      if (any) exposed.Include(*it);
      else exposed = *it, any = true;
    }
    PXMP painted;
    ASSERT_TRUE(CopyRaster(layer->raster, 0, 0, painted, 0, 0, 300, 200, 0)) << c.name;
    layer->lock.Off();
    ASSERT_TRUE(any) << c.name;
    if (c.whole) EXPECT_EQ(exposed, Page) << c.name;
    else EXPECT_TRUE(Box.Contains(exposed)) << c.name << ": " << exposed.left << "," << exposed.top << " "
                                            << exposed.right << "," << exposed.bottom;
    // A whole repaint changes nothing.
    layer->change |= PageChangeRepaint;
    ASSERT_EQ(layer->Build(), 1) << c.name;
    int differing = 0;
    layer->lock.On();
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 300; ++x) differing += Pixel(painted, x, y) != Pixel(layer->raster, x, y);
    layer->lock.Off();
    EXPECT_EQ(differing, 0) << c.name;
    EXPECT_GT(DarkIn(AREA(0, 0, 60, 20)), 10) << c.name << ": the text above";
  }
}


// A picture that arrives after the page's first paint shows whole, whatever
// its box's margins: an absolute box whose offsets leave its auto margin
// negative (its margin box ends above its border box), a fixed one likewise,
// a float and a block with negative margins, one growing its container,
// two arriving together. The layer then holds what a whole repaint gives.
TEST_F(PageShow, APictureArrivingAfterTheFirstPaintShowsWholeWhateverItsMargins) {
  PXMP tile = Solid(15, 15, 0x1E1EC8);
  const std::string text = "<p style='margin:0;height:20px;font:16px/20px sans-serif;color:#000'>Text</p>";
  struct {
    const char* name;
    std::string body;
    int pictures;  // of 15 x 15 blue pixels each, imgs with ids p0, p1...
    bool generated = false;  // elements p0, p1... show them before or after them once of class 'on'
  } cases[] = {
      {"absolute.html",
       text + "<div style='border-top:3px solid #000;position:relative'><img id='p0' alt='blue 15x15' "
              "style='position:absolute;top:48px;bottom:96px;margin-top:48px;margin-bottom:auto'>"
              "<div style='position:absolute;left:15px;top:96px;width:15px;height:15px;background:#c81e1e'></div>"
              "</div>",
       1},
      {"fixed.html",
       text + "<img id='p0' style='position:fixed;left:100px;top:20px;bottom:190px;margin-top:30px;"
              "margin-bottom:auto'>",
       1},
      {"float.html",
       text + "<div><img id='p0' style='float:left;margin-bottom:-10px;margin-top:-4px'>Text after</div>" + text,
       1},
      {"grows.html",
       text + "<div style='border:2px solid #c81e1e;margin:0 40px'><img id='p0' style='display:block;"
              "margin-top:-8px;margin-left:-6px'></div>" + text,
       1},
      {"together.html",
       text + "<div style='position:relative;height:100px'>"
              "<img id='p0' style='position:absolute;left:10px;top:0;bottom:0;margin:auto 0'>"
              "<img id='p1' style='position:absolute;left:60px;top:10px;bottom:80px;margin-top:auto'></div>",
       2},
      // In-line in positioned spans, at the left and right of their
      // containing blocks, and moved by relative offsets.
      {"spans.html",
       "<style>div{border:1px solid #1ec81e;margin:5px;height:40px;font:16px/20px sans-serif}</style>"
       "<div><span style='position:absolute;left:0'>1<img id='p0'>B</span>Inner"
       "<span style='position:absolute;right:0'>2<img id='p1'>A</span></div>"
       "<div style='position:relative'><span style='position:absolute;left:0'>1<img id='p2'>B</span>Inner"
       "<span style='position:absolute;right:0'>2<img id='p3'>A</span></div>"
       "<div>Begin <span style='position:relative;top:-10px'>1<img id='p4'>B</span>Inner"
       "<span style='position:relative;top:10px'>2<img id='p5'>A</span> End</div>",
       6},
      {"generated.html",
       "<style>#p0.on:before{position:absolute;left:0;top:20px;content:url(late-0-generated.html.png)}"
       "#p1.on:after{position:relative;top:10px;content:url(late-1-generated.html.png)}</style>" + text +
           "<div id='p0' style='position:relative;height:40px;margin-left:40px'>Inner</div>"
           "<div>Begin <span id='p1'>Inner</span> End</div>",
       2, true},
  };
  for (auto& c : cases) {
    // A file each: a picture complete already would be shared, not arrive.
    std::string sources;
    for (int i = 0; i < c.pictures; ++i) {
      const std::string picture = "late-" + std::to_string(i) + "-" + c.name + ".png";
      ASSERT_TRUE(WritePngFile(tile, dir.file16(picture.c_str()).c_str(), 0, 0)) << c.name;
      sources += "document.getElementById('p" + std::to_string(i) + "')." +
                 (c.generated ? std::string("className = 'on'; ") : "src = '" + picture + "'; ");
    }
    std::string address =
        Write(c.name, "<html><body style='margin:0;background:#fff'>" + c.body + "<script>setTimeout(function () { " +
                          sources + "}, 200)</script></body></html>");
    Make(300, 200);
    Open(address);
    PAGE* page = Shown(c.name);
    ASSERT_NE(page, nullptr) << c.name;
    layer->change |= PageChangeRepaint;
    ASSERT_EQ(layer->Build(), 1) << c.name;
    // The pictures are asked for after the first paint, and arrive after it.
    AdvanceClock(200);
    auto sized = [&] {
      int n = 0;
      for (HTML_NODE* node = page->tree.root; node; node = node->LayNextNode())
        if (HTML_ELMT* e = node->AsElement())
          n += (e->state & PAGE_MARK_SIZED) != 0;
      return n;
    };
    // What the arrivals left to paint, as the layer holds it then.
    PXMP painted;
    int blue = 0;
    auto paintChanged = [&] {
      layer->buildPaint = PAINT_NESTED;
      layer->change |= PageChangeRepaint;
      if (layer->Build() != 1) return false;
      layer->lock.On();
      bool copied = CopyRaster(layer->raster, 0, 0, painted, 0, 0, 300, 200, 0);
      layer->lock.Off();
      blue = 0;
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) blue += Pixel(painted, x, y) == Blue;
      return copied;
    };
    if (c.generated) {
      // A style's picture marks no element: what changed is painted until
      // the pictures show (or the wait ends, and the count below fails).
      Eventually([&] { return paintChanged() && blue >= c.pictures * 225; });
    } else {
      ASSERT_TRUE(Eventually([&] { return sized() == c.pictures; })) << c.name;
      ASSERT_TRUE(paintChanged()) << c.name;
    }
    EXPECT_EQ(blue, c.pictures * 225) << c.name << ": every picture painted whole";
    EXPECT_EQ(DifferingFromAWholeRepaint(painted), 0) << c.name << ": a whole repaint changes nothing";
  }
}

}  // namespace
