// The Xlib backend on a virtual X server of its own (label x11): a window
// maps and draws, takes a key, serves the clipboard to another client (large
// texts in chunks), gives the window manager its size limits, and opens the
// menu bar's pull-downs and submenus by pointer and keys, and asks the view
// when the window manager closes its window.
// Skipped when Xvfb is not installed.
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include "WindowFixture.h"
#include "widgets/Widget.h"
#include "Xvfb.h"
#include "CloseRequest.h"
#include <X11/Xutil.h>

extern char** environ;

namespace {

struct X11 : XvfbTest<WindowTest> {
  Display* peer = nullptr;  // another client of the same server
  Recorder view;
  void SetUp() override {
    if (!UseServer(tmp)) GTEST_SKIP() << "Xvfb is not available";
    if (!Platform) System.SYST_GRPH::Configure(0);
    if (!OnX11()) GTEST_SKIP() << "built without the Xlib backend";
    peer = XOpenDisplay(nullptr);
    ASSERT_NE(peer, nullptr);
  }
  void TearDown() override {
    if (peer) XCloseDisplay(peer);
    if (view.window.window) Close(view);
  }
  // Opens and shows a view that takes keys; its X window once it is drawn.
  Window ShowForKeys(Recorder& v) {
    Open(v);
    v.window.Show(0);
    PumpUntil([&] { return v.log.find("expose") != std::string::npos; });
    return Window(Platform->NativeHandle(v.window.window));
  }
  // Turns the view's loop until fact() holds, watched from another thread
  // (so it reads only atomics), then ends the loop.
  template <class F> static bool RunUntil(Recorder& v, const char* what, F fact) {
    bool held = false;
    std::thread watcher([&] {
      held = WaitFor(what, fact);
      System.SendMessage(&v, 257, 0, 0);
    });
    System.DispatchEvents(v);
    watcher.join();
    return held;
  }
  std::vector<int> posted;     // codes of the messages PumpUntil took
  std::vector<long> postedData;  // and their first data words
  // Pumps the layer until the condition holds; false after the limit.
  template <class F> bool PumpUntil(F done, std::chrono::seconds limit = XWaitLimit) {
    return WaitFor("the program's answer", done, [&] {
      PEVT e;
      if (Platform->NextEvent(e, 20, 1) && e.kind == EvApplication) {
        posted.push_back(e.subtype);
        postedData.push_back(e.data1);
      }
    }, limit);
  }
  pid_t Spawn(const char* const* argv, const char* out) {
    posix_spawn_file_actions_t a;
    posix_spawn_file_actions_init(&a);
    posix_spawn_file_actions_addopen(&a, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &a, nullptr, (char* const*)argv, environ) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&a);
    return pid;
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
};

// Left half red, right half blue.
struct Painter : Recorder {
  std::atomic<int> exposes{0};
  int OnWindowExpose(EXPS_EVNT& e) override {
    Recorder::OnWindowExpose(e);
    ++exposes;
    PCTX* c = Platform->WindowContext(window.window);
    c->SetFillColor(1, 0, 0, 1);
    c->FillRect(PRCT{0, 0, double(c->width / 2), double(c->height)});
    c->SetFillColor(0, 0, 1, 1);
    c->FillRect(PRCT{double(c->width / 2), 0, double(c->width - c->width / 2), double(c->height)});
    return 1;
  }
};

TEST_F(X11, WindowMapsAndShowsWhatWasDrawn) {
  Painter painter;
  Open(painter, AREA(50, 60, 250, 160));
  painter.window.Show(0);
  // The first drawing, then the server's exposure of the mapped window.
  RunUntil(painter, "two exposures", [&] { return painter.exposes >= 2; });
  EXPECT_EQ(painter.log.substr(0, 19), "show resize expose ");
  std::string shot = tmp.file("shot.png");
  ASSERT_EQ(Platform->Screenshot(painter.window.window, shot.c_str()), 1);  // also waits for the server
  EXPECT_EQ(Slurp(shot).substr(0, 8), "\x89PNG\r\n\x1a\n");
  Window id = Window(Platform->NativeHandle(painter.window.window));
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(peer, id, &a));
  EXPECT_EQ(a.map_state, IsViewable);
  EXPECT_EQ(a.width, 200);
  EXPECT_EQ(a.height, 100);
  XImage* image = XGetImage(peer, id, 0, 0, 200, 100, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(XGetPixel(image, 10, 50) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(XGetPixel(image, 190, 50) & 0xFFFFFF, 0x0000FFu);
  XDestroyImage(image);
  Close(painter);
}

// Keeps the button of the last press and release, for another thread.
struct Clicked : Recorder {
  std::atomic<unsigned> pressed{0}, released{0};
  int OnButtonPress(CRSR_EVNT& c) override {
    pressed = c.button;
    return Recorder::OnButtonPress(c);
  }
  int OnButtonRelease(CRSR_EVNT& c) override {
    released = c.button;
    return 0;
  }
};

TEST_F(X11, TheMiddleButtonIsReportedAsButtonTwo) {
  Clicked clicked;
  Open(clicked);
  clicked.window.Show(0);
  PumpUntil([&] { return clicked.log.find("expose") != std::string::npos; });
  Window id = Window(Platform->NativeHandle(clicked.window.window));
  SendButton(peer, id, ButtonPress, 20, 30, 2);
  SendButton(peer, id, ButtonRelease, 20, 30, 2);
  ASSERT_TRUE(RunUntil(clicked, "the middle button's release", [&] { return clicked.released != 0; }));
  EXPECT_EQ(clicked.pressed.load(), 2u);
  EXPECT_EQ(clicked.released.load(), 2u);
  ASSERT_FALSE(clicked.buttons.empty());
  EXPECT_EQ(clicked.buttons.back().x, 20);
  EXPECT_EQ(clicked.buttons.back().y, 30);
  Close(clicked);
}

// Tells when the last key of a test (BackSpace) has been let go.
struct Typist : Recorder {
  std::atomic<int> lastReleased{0};
  int OnKeyRelease(KYBD_EVNT& k) override {
    Recorder::OnKeyRelease(k);
    if (k.keyValue == 0x8033) lastReleased = 1;
    return 0;
  }
};

TEST_F(X11, SyntheticKeysGiveKeyRecords) {
  Typist typist;
  Window id = ShowForKeys(typist);
  struct { KeySym sym; unsigned state; unsigned value, mods; int count; } cases[] = {
      {XK_a, 0, 'a', 0, 1},
      {XK_Return, 0, 0x8024, 0, 1},
      {XK_a, ControlMask, 'a', ModCommand, -1},  // pc profile: Control is command
      {XK_BackSpace, 0, 0x8033, 0, 1},
  };
  for (auto& c : cases) SendKey(peer, id, c.sym, c.state);
  // Keys come in the order sent: the last release follows all the others.
  RunUntil(typist, "the last key's release", [&] { return typist.lastReleased != 0; });
  Close(typist);
  std::vector<KYBD_EVNT> presses;
  for (auto& k : typist.keys)
    if (k.kind == EvntKeyPress) presses.push_back(k);
  ASSERT_EQ(presses.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(presses[i].keyValue, cases[i].value) << i;
    EXPECT_EQ(presses[i].modifiers, cases[i].mods) << i;
    EXPECT_EQ(presses[i].count, cases[i].count) << i;
  }
  EXPECT_EQ(presses[0].keyCode, 0x00u);  // A by position
}

// The same key pressed again at once is a second press, not an auto-repeat:
// each release comes in the queue with the next press.
TEST_F(X11, SameKeyPressedAgainIsTypedAgain) {
  Typist typist;
  Window id = ShowForKeys(typist);
  for (KeySym sym : {XK_a, XK_a, XK_a, XK_BackSpace}) SendKey(peer, id, sym, 0);
  RunUntil(typist, "the last key's release", [&] { return typist.lastReleased != 0; });
  Close(typist);
  std::string kinds;
  for (auto& k : typist.keys) {
    kinds += k.kind == EvntKeyPress ? 'p' : 'r';
    EXPECT_EQ(k.repeat, 0);
  }
  EXPECT_EQ(kinds, "prprprpr");
}

TEST_F(X11, ClipboardServesAnotherClientAndHearsTheLoss) {
  Open(view);
  TEXT<char16_t> text(u"h\u00e9llo");
  ASSERT_EQ(System.WriteClipboard(text, 1, 0, &view), 1);
  std::string out = tmp.file("out.txt");
  const char* paste[] = {"xclip", "-selection", "clipboard", "-o", nullptr};
  pid_t reader = Spawn(paste, out.c_str());
  if (!reader) GTEST_SKIP() << "xclip is not available";
  int status = 0;
  ASSERT_TRUE(PumpUntil([&] { return waitpid(reader, &status, WNOHANG) == reader; }));
  EXPECT_EQ(Slurp(out), "h\xc3\xa9llo");
  // Another client takes the clipboard: the program hears it and reads it.
  EXPECT_EQ(System.HasClipboardChange(&view), 0);
  std::string in = tmp.file("in.txt");
  std::ofstream(in) << "other";
  const char* copy[] = {"xclip", "-quiet", "-selection", "clipboard", "-i", in.c_str(), nullptr};
  pid_t writer = Spawn(copy, tmp.file("log.txt").c_str());
  ASSERT_NE(writer, 0);
  EXPECT_TRUE(PumpUntil([&] { return System.HasClipboardChange(&view) == 1; }));
  TEXT<char16_t> read;
  EXPECT_EQ(System.ReadClipboard(&view, nullptr, 1, read, 0), 1046u);
  EXPECT_TRUE(read == u"other\n");
  kill(writer, SIGTERM);
  waitpid(writer, nullptr, 0);
}


// Another client drags two files over the window and drops them (XDND 5,
// action move); it serves the drop data from its own thread.
struct Source {
  Window target = 0;
  int rootX = 0, rootY = 0;
  std::atomic<int> status{-1}, finished{-1};
  Atom finishedAction = 0;
};

void* DragFrom(void* data) {
  Source& s = *(Source*)data;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  Window root = DefaultRootWindow(d);
  Window w = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  auto atom = [&](const char* n) { return XInternAtom(d, n, False); };
  XSetSelectionOwner(d, atom("XdndSelection"), w, CurrentTime);
  auto send = [&](const char* type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = s.target;
    e.xclient.message_type = atom(type);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(w);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, s.target, False, 0, &e);
    XFlush(d);
  };
  send("XdndEnter", 5L << 24, long(atom("text/uri-list")), 0, 0);
  send("XdndPosition", 0, long(s.rootX) << 16 | s.rootY, CurrentTime, long(atom("XdndActionMove")));
  auto start = std::chrono::steady_clock::now();
  bool dropped = false;
  while (s.finished < 0 && std::chrono::steady_clock::now() - start < XWaitLimit) {
    if (!XPending(d)) {
      usleep(5000);
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == ClientMessage && e.xclient.message_type == atom("XdndStatus")) {
      s.status = int(e.xclient.data.l[1] & 1);
      if (!dropped) send("XdndDrop", 0, CurrentTime, 0, 0);
      dropped = true;
    } else if (e.type == SelectionRequest) {
      const char* uris = "file:///tmp/a%20b\r\nfile:///tmp/c\r\n";
      XSelectionRequestEvent& r = e.xselectionrequest;
      XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace, (const unsigned char*)uris,
                      int(strlen(uris)));
      XEvent n{};
      n.xselection.type = SelectionNotify;
      n.xselection.requestor = r.requestor;
      n.xselection.selection = r.selection;
      n.xselection.target = r.target;
      n.xselection.property = r.property;
      n.xselection.time = r.time;
      XSendEvent(d, r.requestor, False, 0, &n);
      XFlush(d);
    } else if (e.type == ClientMessage && e.xclient.message_type == atom("XdndFinished")) {
      s.finished = int(e.xclient.data.l[1] & 1);
      s.finishedAction = Atom(e.xclient.data.l[2]);
    }
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  return nullptr;
}

TEST_F(X11, FilesDroppedFromAnotherClient) {
  Open(view);
  view.window.Show(0);
  PumpUntil([&] { return view.log.find("expose") != std::string::npos; });
  Source source;
  source.target = Window(Platform->NativeHandle(view.window.window));
  Window child;
  XTranslateCoordinates(peer, source.target, DefaultRootWindow(peer), 30, 40, &source.rootX, &source.rootY, &child);
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, nullptr, DragFrom, &source), 0);
  EXPECT_TRUE(PumpUntil([&] { return source.finished >= 0; }));
  pthread_join(t, nullptr);
  EXPECT_EQ(std::count(posted.begin(), posted.end(), 318), 1);
  EXPECT_EQ(source.status, 1);
  EXPECT_EQ(source.finished, 1);
  EXPECT_EQ(source.finishedAction, XInternAtom(peer, "XdndActionMove", False));
  ASSERT_GE(view.Count(316), 1);
  EXPECT_EQ(view.messages[0].aux, 0x200);  // files
  EXPECT_EQ(view.messages[0].data1, 30);
  EXPECT_EQ(view.messages[0].words[0], 40u);
  TEXT<char16_t> text;
  EXPECT_EQ(System.ReadDropData(nullptr, &view, text), 1047u);
  EXPECT_TRUE(text == u"/tmp/a b\n/tmp/c\n");
}


TEST_F(X11, MenuBarOpensAndChooses) {
  Window shown = ShowForKeys(view);
  APPL_MENU menu;
  ASSERT_EQ(menu.Configure(1397, u"Main", VRNT(), &view, 0), 1);
  APPL_MENU* file = menu.AddOption(5, u"File", 0, nullptr, 0, 0x2000);
  ASSERT_NE(file, nullptr);
  file->AddOption(42, u"Quit", 0, nullptr, 0x100071, 0);
  Window bar = 0;
  PumpUntil([&] { return (bar = FindWindow(peer, "Velunor menu", 0)) != 0; });
  ASSERT_NE(bar, 0u);
  // The bar belongs to the window shown: just above it, as wide as it.
  Window owner = 0;
  EXPECT_TRUE(XGetTransientForHint(peer, bar, &owner));
  EXPECT_EQ(owner, shown);
  XWindowAttributes b{}, w{};
  XGetWindowAttributes(peer, bar, &b);
  XGetWindowAttributes(peer, shown, &w);
  EXPECT_EQ(b.x, w.x);
  EXPECT_EQ(b.y + b.height, w.y);
  EXPECT_EQ(b.width, w.width);
  SendButton(peer, bar, ButtonPress, 14, 10);
  EXPECT_TRUE(PumpUntil([&] { return view.Count(276) == 1; }));
  EXPECT_EQ(view.messages[0].data1, 5);  // the pull-down's id
  Window pull = 0;
  PumpUntil([&] { return (pull = FindWindow(peer, nullptr, 200)) != 0; });
  ASSERT_NE(pull, 0u);
  SendButton(peer, pull, ButtonRelease, 20, 10);
  EXPECT_TRUE(PumpUntil([&] { return std::count(posted.begin(), posted.end(), 328) == 1; }));
  menu.Free();
  Platform->ReleaseMenu(menu.menu);
}


// The viewable menu windows (override-redirect, at least 200 wide), left to right.
std::vector<Window> MenuWindows(Display* d) {
  Window root = DefaultRootWindow(d), parent, *children = nullptr;
  unsigned count = 0;
  std::vector<std::pair<int, Window>> found;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return {};
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.override_redirect &&
        a.width >= 200)
      found.push_back({a.x, children[i]});
  }
  if (children) XFree(children);
  std::sort(found.begin(), found.end());
  std::vector<Window> out;
  for (auto& f : found) out.push_back(f.second);
  return out;
}

// File: New, Recent (a submenu: One, Two), Quit. Items are 20 pixels high
// from 2 down, so an item's middle is at 12 + 20 * index.
struct MenuBarX11 : X11 {
  APPL_MENU menu;
  Window bar = 0;
  void SetUp() override {
    X11::SetUp();
    if (IsSkipped()) return;
    ShowForKeys(view);
    ASSERT_EQ(menu.Configure(1397, u"Main", VRNT(), &view, 0), 1);
    APPL_MENU* file = menu.AddOption(5, u"File", 0, nullptr, 0, 0x2000);
    ASSERT_NE(file, nullptr);
    file->AddOption(41, u"New", 0, nullptr, 0, 0);
    APPL_MENU* recent = file->AddOption(7, u"Recent", 0, nullptr, 0, 0x2000);
    ASSERT_NE(recent, nullptr);
    recent->AddOption(71, u"One", 0, nullptr, 0, 0);
    recent->AddOption(72, u"Two", 0, nullptr, 0, 0);
    file->AddOption(42, u"Quit", 0, nullptr, 0x100071, 0);
    PumpUntil([&] { return (bar = FindWindow(peer, "Velunor menu", 0)) != 0; });
    ASSERT_NE(bar, 0u);
  }
  void TearDown() override {
    if (menu.menu) {
      Platform->SetMainMenu(nullptr);
      menu.Free();
      Platform->ReleaseMenu(menu.menu);
    }
    X11::TearDown();
  }
  // Opens File; its pull-down window.
  Window Pull() {
    SendButton(peer, bar, ButtonPress, 14, 10);
    std::vector<Window> open;
    PumpUntil([&] { return (open = MenuWindows(peer)).size() == 1; });
    return open.empty() ? 0 : open[0];
  }
  bool Levels(size_t n) {
    return PumpUntil([&] { return MenuWindows(peer).size() == n; });
  }
  // The first data word of the 328 commands taken.
  std::vector<long> Commands() const {
    std::vector<long> out;
    for (size_t i = 0; i < posted.size(); ++i)
      if (posted[i] == 328) out.push_back(postedData[i]);
    return out;
  }
};

TEST_F(MenuBarX11, SubmenuOpensByPointer) {
  Window pull = Pull();
  ASSERT_NE(pull, 0u);
  SendMotion(peer, pull, 30, 32);  // over Recent
  ASSERT_TRUE(Levels(2));
  EXPECT_TRUE(PumpUntil([&] { return view.Count(276) == 2; }));
  EXPECT_EQ(view.messages.back().data1, 7);  // the submenu's id, before it showed
  std::vector<Window> open = MenuWindows(peer);
  XWindowAttributes p, sub;
  ASSERT_TRUE(XGetWindowAttributes(peer, open[0], &p) && XGetWindowAttributes(peer, open[1], &sub));
  EXPECT_GE(sub.x, p.x + p.width);        // beside the pull-down...
  EXPECT_EQ(sub.y, p.y + 20);             // ...level with its item
  SendMotion(peer, pull, 30, 52);  // to the sibling Quit: the submenu closes
  EXPECT_TRUE(Levels(1));
  SendMotion(peer, pull, 30, 32);
  ASSERT_TRUE(Levels(2));
  open = MenuWindows(peer);
  SendMotion(peer, open[1], 30, 32);  // over Two
  SendButton(peer, open[1], ButtonRelease, 30, 32);
  EXPECT_TRUE(PumpUntil([&] { return Commands().size() == 1; }));
  EXPECT_EQ(Commands(), std::vector<long>{72});
  EXPECT_TRUE(Levels(0));  // choosing closes every level
}

TEST_F(MenuBarX11, SubmenuOpensByKeys) {
  Window pull = Pull();
  ASSERT_NE(pull, 0u);
  SendKey(peer, pull, XK_Down);   // New
  SendKey(peer, pull, XK_Down);   // Recent
  SendKey(peer, pull, XK_Right);  // opens it on One
  ASSERT_TRUE(Levels(2));
  SendKey(peer, pull, XK_Left);   // closes one level
  ASSERT_TRUE(Levels(1));
  SendKey(peer, pull, XK_Return);  // Recent is still highlighted: opens it
  ASSERT_TRUE(Levels(2));
  SendKey(peer, pull, XK_Escape);  // one level
  ASSERT_TRUE(Levels(1));
  SendKey(peer, pull, XK_Right);
  ASSERT_TRUE(Levels(2));
  SendKey(peer, pull, XK_Down);   // Two
  SendKey(peer, pull, XK_Down);   // wraps to One
  SendKey(peer, pull, XK_Up);     // back to Two... 
  SendKey(peer, pull, XK_Up);     // ...and One
  SendKey(peer, pull, XK_Down);   // Two
  SendKey(peer, pull, XK_Return);
  EXPECT_TRUE(PumpUntil([&] { return Commands().size() == 1; }));
  EXPECT_EQ(Commands(), std::vector<long>{72});
  EXPECT_TRUE(Levels(0));
  // Escape on the pull-down itself closes it, choosing nothing.
  pull = Pull();
  ASSERT_NE(pull, 0u);
  SendKey(peer, pull, XK_Escape);
  EXPECT_TRUE(Levels(0));
  EXPECT_EQ(Commands().size(), 1u);
}

// Another client reads a selection the way the ICCCM asks, INCR included;
// it runs on its own thread while the program serves.
struct Requestor {
  std::string data;
  std::atomic<int> done{0};
  int incremental = 0;
  int chunks = 0;
};

void* Request(void* arg) {
  Requestor& r = *(Requestor*)arg;
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    r.done = -1;
    return nullptr;
  }
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, w, PropertyChangeMask);
  Atom property = XInternAtom(d, "PEER_DATA", False), incr = XInternAtom(d, "INCR", False);
  XConvertSelection(d, XInternAtom(d, "CLIPBOARD", False), XInternAtom(d, "UTF8_STRING", False), property, w,
                    CurrentTime);
  XFlush(d);
  auto start = std::chrono::steady_clock::now();
  auto next = [&](XEvent& e) {
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
      if (XPending(d)) {
        XNextEvent(d, &e);
        return true;
      }
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 50);
    }
    return false;
  };
  auto take = [&](Atom& type) {
    int format;
    unsigned long count, after;
    unsigned char* bytes = nullptr;
    XGetWindowProperty(d, w, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format, &count, &after, &bytes);
    long n = type == incr ? 0 : long(count);
    if (bytes && n) r.data.append((const char*)bytes, size_t(n));
    if (bytes) XFree(bytes);
    return n;
  };
  XEvent e;
  int ok = 0;
  while (next(e))
    if (e.type == SelectionNotify) {
      Atom type = 0;
      if (e.xselection.property != None) take(type);
      r.incremental = type == incr;
      ok = e.xselection.property != None && !r.incremental;
      break;
    }
  while (r.incremental && !ok && next(e))
    if (e.type == PropertyNotify && e.xproperty.atom == property && e.xproperty.state == PropertyNewValue) {
      Atom type;
      if (take(type) == 0) ok = 1;
      else ++r.chunks;
    }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  r.done = ok ? 1 : -1;
  return nullptr;
}

TEST_F(X11, LargeClipboardTextGoesOutInChunks) {
  Open(view);
  // About 4 MB: ASCII with two- and three-byte characters, numbered lines.
  TEXT<char16_t> text;
  std::string utf8;
  char line[32];
  for (int i = 0; utf8.size() < 4u << 20; ++i) {
    int n = snprintf(line, sizeof line, "%07d ", i);
    for (int k = 0; k < n; ++k) text.Append(char16_t(line[k]));
    text.Append(u"h\u00e9llo \u4e16\n");
    utf8 += line;
    utf8 += "h\xc3\xa9llo \xe4\xb8\x96\n";
  }
  ASSERT_EQ(System.WriteClipboard(text, 1, 0, &view), 1);
  std::string out = tmp.file("out.txt");
  const char* paste[] = {"xclip", "-o", "-selection", "clipboard", nullptr};
  pid_t reader = Spawn(paste, out.c_str());
  if (!reader) GTEST_SKIP() << "xclip is not available";
  int status = 0;
  ASSERT_TRUE(PumpUntil([&] { return waitpid(reader, &status, WNOHANG) == reader; }, 2 * XWaitLimit));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string got = Slurp(out);
  EXPECT_EQ(got.size(), utf8.size());
  EXPECT_TRUE(got == utf8);
  // The same through a requestor of our own: it must have come in chunks.
  Requestor r;
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, nullptr, Request, &r), 0);
  EXPECT_TRUE(PumpUntil([&] { return r.done != 0; }, 2 * XWaitLimit));
  pthread_join(t, nullptr);
  EXPECT_EQ(r.done.load(), 1);
  EXPECT_EQ(r.incremental, 1);
  EXPECT_GT(r.chunks, 1);
  EXPECT_TRUE(r.data == utf8);
}

TEST_F(X11, SmallClipboardTextGoesOutWhole) {
  Open(view);
  TEXT<char16_t> text(u"short");
  ASSERT_EQ(System.WriteClipboard(text, 1, 0, &view), 1);
  Requestor r;
  pthread_t t;
  ASSERT_EQ(pthread_create(&t, nullptr, Request, &r), 0);
  EXPECT_TRUE(PumpUntil([&] { return r.done != 0; }));
  pthread_join(t, nullptr);
  EXPECT_EQ(r.done.load(), 1);
  EXPECT_EQ(r.incremental, 0);
  EXPECT_EQ(r.data, "short");
}

// The window manager's size hints of a view's window.
XSizeHints Hints(Display* d, Window w) {
  XSizeHints h{};
  long supplied = 0;
  XGetWMNormalHints(d, w, &h, &supplied);
  return h;
}

// The window manager's close (WM_DELETE_WINDOW) asks the view: kept, the
// window stays on the server; accepted, it ends with the view.
TEST_F(X11, TheWindowManagersCloseAsksTheView) {
  struct KEEPER : Recorder {
    int keep = 0;
    std::atomic<int> asked{0}, erased{0};
    int Close() override {
      ++asked;
      return keep ? 0 : VIEW::Close();
    }
    void Erase() override {
      ++erased;
      VIEW::Erase();
    }
  };
  struct ROW {
    const char* name;
    int keep;
  };
  const ROW rows[] = {{"kept", 1}, {"closed", 0}};
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.name);
    KEEPER keeper;
    keeper.keep = row.keep;
    Open(keeper, AREA(50, 60, 250, 160));
    keeper.window.Show(0);
    PWND* w = keeper.window.window;
    const int number = Platform->Number(w);
    Window id = Window(Platform->NativeHandle(w));
    SendCloseRequest(peer, id);
    ASSERT_TRUE(PumpUntil([&] { return keeper.asked.load() > 0; }));
    EXPECT_EQ(keeper.asked.load(), 1);
    if (row.keep) {
      EXPECT_EQ(keeper.erased.load(), 0);
      EXPECT_EQ(keeper.window.window, w);
      EXPECT_EQ(Platform->WindowWithNumber(number), w);
      XWindowAttributes a;
      EXPECT_TRUE(XGetWindowAttributes(peer, id, &a));
      Close(keeper);
    } else {
      EXPECT_EQ(keeper.erased.load(), 1);
      EXPECT_EQ(keeper.window.window, nullptr);
      EXPECT_EQ(Platform->WindowWithNumber(number), nullptr);
    }
  }
}

TEST_F(X11, SizeHintsCarryTheMinimum) {
  view.minimum.Set(300, 250);  // a resizable window gets it when it is made
  ASSERT_EQ(1, view.Open(u"t", AREA(50, 60, 650, 460), nullptr, 0x180, nullptr, 0, nullptr, nullptr));
  Window id = Window(Platform->NativeHandle(view.window.window));
  XSizeHints h{};
  ASSERT_TRUE(PumpUntil([&] { return ((h = Hints(peer, id)).flags & PMinSize) != 0; }));
  EXPECT_EQ(h.min_width, 300);
  EXPECT_EQ(h.min_height, 250);
  EXPECT_FALSE(h.flags & PMaxSize);  // resizable: no upper limit
  // A new minimum, and a new size, keep the hints right.
  view.SetMinimumSize(PAIR(600, 250));
  EXPECT_TRUE(PumpUntil([&] { return Hints(peer, id).min_width == 600; }));
  view.window.SetPlacement(AREA(50, 60, 850, 560));
  EXPECT_TRUE(PumpUntil([&] {
    XWindowAttributes a;
    return XGetWindowAttributes(peer, id, &a) && a.width == 800;
  }));
  h = Hints(peer, id);
  EXPECT_TRUE(h.flags & PMinSize);
  EXPECT_EQ(h.min_width, 600);
}

TEST_F(X11, FixedWindowHintsFollowItsSize) {
  Open(view, AREA(50, 60, 250, 160));  // not resizable
  Window id = Window(Platform->NativeHandle(view.window.window));
  XSizeHints h = Hints(peer, id);
  EXPECT_TRUE((h.flags & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize));
  EXPECT_EQ(h.min_width, 200);
  EXPECT_EQ(h.max_height, 100);
  view.window.SetPlacement(AREA(50, 60, 350, 260));
  EXPECT_TRUE(PumpUntil([&] { return Hints(peer, id).min_width == 300; }));
  h = Hints(peer, id);
  EXPECT_EQ(h.max_width, 300);
  EXPECT_EQ(h.min_height, 200);
}

}  // namespace

namespace {

// What `make run` does without a display: a virtual server, a bounded run
// and a picture of the first window.
TEST(SmokeRun, BoundedRunSavesTheFirstWindow) {
  if (system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not available";
  TempDir tmp;
  std::string shot = tmp.file("first.png");
  unsetenv("DISPLAY");
  unsetenv("VELUNOR_PLATFORM");
  setenv("VELUNOR_HEADLESS_QUIT_MS", "700", 1);
  setenv("VELUNOR_SCREENSHOT", shot.c_str(), 1);
  ASSERT_EQ(StartSmokeRun(), 1);
  ASSERT_NE(getenv("DISPLAY"), nullptr);
  System.SYST_GRPH::Configure(0);
  if (PLTF::DisplayOpens()) {  // the virtual display serves it
    EXPECT_STREQ(Platform->Name(), "x11");
  }
  Painter view;
  view.window.window = System.CreateWindow(u"t", AREA(0, 40, 120, 100), nullptr, 0, nullptr, nullptr);
  System.MakeWindowMapping(view.window.window, &view);
  view.window.Show(0);
  auto start = std::chrono::steady_clock::now();
  System.DispatchEvents(view);  // ends by itself
  EXPECT_LT(std::chrono::steady_clock::now() - start, XWaitLimit);  // a hang, not a slow machine
  EXPECT_EQ(view.Count(257), 1);
  std::ifstream f(shot, std::ios::binary);
  char head[8] = {};
  f.read(head, 8);
  EXPECT_EQ(std::string(head, 8), "\x89PNG\r\n\x1a\n");
  System.DropWindowMapping(nullptr, &view);
  System.DeleteWindow(view.window.window);
  delete Platform;
  Platform = nullptr;
  StopSmokeRun();
}

}  // namespace
