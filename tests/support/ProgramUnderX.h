// The real program under X: the built Velunor started as a user starts it,
// on a virtual display of its own with a window manager, driven by XTEST
// input (the server sees device events, as from a keyboard and a mouse) and
// checked as a user checks it: windows, titles, pixels, the clipboard.
// Every wait is for a condition, with a limit only a fault reaches.
// Include it last: Xlib's macros clash with gtest's names.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "sys/SmokeRun.h"
#include "CloseRequest.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#ifndef VELUNOR_PROGRAM
#error "VELUNOR_PROGRAM names the program under test"
#endif

extern char** environ;

struct PROGRAM_UNDER_X {
  struct BOX {
    int x = 0, y = 0, width = 0, height = 0;
  };
  struct OPTIONS {
    std::vector<std::string> args;  // after the program's name, e.g. {"-b"}
    int width = 1024, height = 768;  // the display's size
    bool windowManager = true;       // twm, placing windows itself
    std::vector<std::string> env;    // extra NAME=VALUE
  };
  struct SHOT {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;  // rows top-down, 0xAARRGGBB with AA = FF
    uint32_t At(int x, int y) const { return argb[size_t(y) * size_t(width) + size_t(x)]; }
    // The pixels of [left, right) x [top, bottom); 0 where that lies outside.
    SHOT Cut(int left, int top, int right, int bottom) const {
      SHOT c;
      c.width = right - left;
      c.height = bottom - top;
      for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
          c.argb.push_back(x >= 0 && y >= 0 && x < width && y < height ? At(x, y) : 0);
      return c;
    }
  };

  // Far beyond what a busy machine and a sanitized program need, well inside
  // CTest's timeout: only a fault reaches it.
  static constexpr std::chrono::seconds WaitLimit{120};

  TempDir tmp;
  Display* peer = nullptr;
  pid_t pid = 0;
  std::string displayName;

  PROGRAM_UNDER_X() = default;
  PROGRAM_UNDER_X(const PROGRAM_UNDER_X&) = delete;
  PROGRAM_UNDER_X& operator=(const PROGRAM_UNDER_X&) = delete;
  ~PROGRAM_UNDER_X() {
    KillProgram();
    if (peer) XCloseDisplay(peer);
    Kill(wm);
    if (server) StopVirtualDisplay(server);
  }

  // The server, the window manager and the program; false, with a failure
  // saying which did not come up, when one does not.
  bool Start(const OPTIONS& o) {
    mkdir(tmp.file("home").c_str(), 0700);
    int number = -1;
    if (!StartVirtualDisplay(number, server, o.width, o.height)) {
      ADD_FAILURE() << "Xvfb did not start";
      return false;
    }
    displayName = ":" + std::to_string(number);
    peer = XOpenDisplay(displayName.c_str());
    if (!peer) {
      ADD_FAILURE() << "cannot open " << displayName;
      return false;
    }
    // Windows come and go while they are looked at.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    int event, error, major, minor;
    if (!XTestQueryExtension(peer, &event, &error, &major, &minor)) {
      ADD_FAILURE() << "the server has no XTEST";
      return false;
    }
    if (o.windowManager && !StartWindowManager()) return false;
    return StartProgram(o);
  }

  // The program alone, on the display Start made: again after Stop, with the
  // same home (its settings kept) and other arguments or environment.
  bool StartProgram(const OPTIONS& o) {
    if (Running()) {
      ADD_FAILURE() << "the program still runs";
      return false;
    }
    pid = 0;
    status = 0;
    ended = false;
    std::vector<std::string> argv{VELUNOR_PROGRAM};
    argv.insert(argv.end(), o.args.begin(), o.args.end());
    pid = Spawn(argv, ProgramEnvironment(o.env), tmp.file("stderr.txt"), tmp.path());
    if (pid <= 0) {
      ADD_FAILURE() << "cannot start " << VELUNOR_PROGRAM;
      pid = 0;
      return false;
    }
    return true;
  }

  // Asks every window of the program to close, as the window manager's close
  // does, and waits for the program's end: a clean exit is expected, and a
  // sanitizer's report in its stderr fails the test.
  void Stop() {
    if (!pid) return;
    auto end = std::chrono::steady_clock::now() + WaitLimit;
    auto nextAsk = std::chrono::steady_clock::now();
    while (Running()) {
      auto now = std::chrono::steady_clock::now();
      if (now > end) {
        ADD_FAILURE() << "the program did not end after its windows were asked to close; stderr:\n" << Stderr();
        KillProgram();
        return;
      }
      if (now >= nextAsk) {
        for (Window w : Windows()) AskToClose(w);
        nextAsk = now + std::chrono::seconds(5);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string err = Stderr();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "; stderr:\n" << err;
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
      EXPECT_EQ(err.find(report), std::string::npos) << "stderr:\n" << err;
  }

  bool Running() {
    if (pid && !ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
    return pid && !ended;
  }

  std::string Stderr() const {
    std::ifstream f(tmp.file("stderr.txt"), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // The pop-ups shown (menus, pull-downs, drop-down lists): override-redirect
  // windows straight under the root.
  std::vector<Window> PullDowns() {
    std::vector<Window> found;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(peer, DefaultRootWindow(peer), &root, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(peer, children[i], &a) && a.override_redirect && a.map_state == IsViewable)
        found.push_back(children[i]);
    }
    if (children) XFree(children);
    return found;
  }

  // The program's top-level client windows that the server shows.
  std::vector<Window> Windows() {
    std::vector<Window> found;
    if (peer) Collect(DefaultRootWindow(peer), 0, found);
    return found;
  }

  // _NET_WM_NAME, else WM_NAME.
  std::string Title(Window w) {
    std::string t = TextProperty(w, XInternAtom(peer, "_NET_WM_NAME", False));
    if (!t.empty()) return t;
    char* name = nullptr;
    if (XFetchName(peer, w, &name) && name) {
      t = name;
      XFree(name);
    }
    return t;
  }

  // The first shown window whose title holds titlePart; 0, with a failure,
  // after the limit or when the program ends first.
  Window WaitForWindow(const std::string& titlePart) {
    Window found = 0;
    std::string what = "a window titled \"" + titlePart + "\"";
    WaitFor(what.c_str(), [&] {
      for (Window w : Windows())
        if (Title(w).find(titlePart) != std::string::npos) return (found = w) != 0;
      return false;
    });
    return found;
  }

  // Where the Location field sits in the file manager's first window.
  static constexpr int LocationX = 360, LocationY = 23;

  // Shows a folder in the first window by typing its path into its Location
  // field; true once the window's title names it.
  bool ShowFolder(Window fm, const std::string& folder) {
    Focus(fm);
    Click(fm, LocationX, LocationY);
    Key("ctrl+a");
    Type(folder);
    Key("Return");
    bool shown = WaitFor("the folder in the title", [&] { return Title(fm).find(folder) != std::string::npos; });
    if (!shown) ADD_FAILURE() << "title: " << Title(fm);
    return shown;
  }

  // The window's inside in root coordinates.
  BOX Frame(Window w) {
    XWindowAttributes a{};
    BOX b;
    if (!XGetWindowAttributes(peer, w, &a)) return b;
    Window child;
    XTranslateCoordinates(peer, w, DefaultRootWindow(peer), 0, 0, &b.x, &b.y, &child);
    b.width = a.width;
    b.height = a.height;
    return b;
  }

  // Raised over the others with the keyboard focus, once the server says so.
  void Focus(Window w) {
    XRaiseWindow(peer, TopLevel(w));
    WaitFor("the window to take the keyboard focus", [&] {
      XSetInputFocus(peer, w, RevertToParent, CurrentTime);
      XSync(peer, False);
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(peer, &focus, &revert);
      return focus == w;
    });
  }

  void MoveTo(Window w, int x, int y) {
    BOX f = Frame(w);
    XTestFakeMotionEvent(peer, DefaultScreen(peer), f.x + x, f.y + y, CurrentTime);
    XSync(peer, False);
  }

  void Click(Window w, int x, int y, int button = 1, unsigned modifiers = 0) {
    MoveTo(w, x, y);
    Modifiers(modifiers, true);
    XTestFakeButtonEvent(peer, unsigned(button), True, CurrentTime);
    XTestFakeButtonEvent(peer, unsigned(button), False, CurrentTime);
    Modifiers(modifiers, false);
    XSync(peer, False);
  }

  void DoubleClick(Window w, int x, int y) {
    MoveTo(w, x, y);
    for (int k = 0; k < 2; ++k) {
      XTestFakeButtonEvent(peer, 1, True, CurrentTime);
      XTestFakeButtonEvent(peer, 1, False, CurrentTime);
    }
    XSync(peer, False);
  }

  // Pressed at the first point, moved in steps, released at the second.
  void Drag(Window w, int x0, int y0, int x1, int y1, int button = 1) {
    MoveTo(w, x0, y0);
    XTestFakeButtonEvent(peer, unsigned(button), True, CurrentTime);
    BOX f = Frame(w);
    constexpr int Steps = 8;
    for (int k = 1; k <= Steps; ++k)
      XTestFakeMotionEvent(peer, DefaultScreen(peer), f.x + x0 + (x1 - x0) * k / Steps,
                           f.y + y0 + (y1 - y0) * k / Steps, 10);
    XTestFakeButtonEvent(peer, unsigned(button), False, 10);
    XSync(peer, False);
  }

  // clicks > 0 turn the wheel up (button 4), < 0 down (button 5).
  void Wheel(Window w, int x, int y, int clicks) {
    MoveTo(w, x, y);
    unsigned button = clicks > 0 ? 4 : 5;
    for (int k = 0; k < (clicks > 0 ? clicks : -clicks); ++k) {
      XTestFakeButtonEvent(peer, button, True, CurrentTime);
      XTestFakeButtonEvent(peer, button, False, CurrentTime);
    }
    XSync(peer, False);
  }

  // A chord as xdotool writes it: "Return", "ctrl+c", "shift+Insert",
  // "alt+f", "F10". delayMs before the chord, at the server.
  void Key(const std::string& keys, int delayMs = 0) {
    std::vector<KeyCode> held;
    size_t start = 0;
    for (;;) {
      size_t plus = keys.find('+', start + 1);  // "+" alone or last is the key itself
      std::string name = keys.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
      KeySym sym = ModifierSym(name);
      if (!sym) sym = XStringToKeysym(name.c_str());
      if (!sym && name.size() == 1) sym = KeySym(static_cast<unsigned char>(name[0]));
      KeyCode code = sym ? XKeysymToKeycode(peer, sym) : 0;
      if (!code) {
        ADD_FAILURE() << "no key for \"" << name << "\" in \"" << keys << "\"";
        break;
      }
      held.push_back(code);
      if (plus == std::string::npos) break;
      start = plus + 1;
    }
    unsigned long delay = unsigned(delayMs > 0 ? delayMs : 0);
    for (KeyCode c : held) {
      XTestFakeKeyEvent(peer, c, True, delay);
      delay = 0;
    }
    for (size_t k = held.size(); k-- > 0;) XTestFakeKeyEvent(peer, held[k], False, 0);
    XSync(peer, False);
  }

  // Each character as a press and a release, delayMs apart at the server; a
  // character the key map lacks is put on a spare key first.
  void Type(const std::string& utf8, int delayMs = 10) {
    for (size_t i = 0; i < utf8.size();) {
      uint32_t cp = NextCodePoint(utf8, i);
      KeySym sym = cp == '\n' ? XK_Return : cp == '\t' ? XK_Tab : cp < 0x100 ? KeySym(cp) : KeySym(0x01000000 | cp);
      bool shift = false;
      KeyCode code = KeyFor(sym, shift);
      if (!code) {
        ADD_FAILURE() << "cannot type U+" << std::hex << cp;
        return;
      }
      KeyCode shiftCode = XKeysymToKeycode(peer, XK_Shift_L);
      unsigned long delay = unsigned(delayMs > 0 ? delayMs : 0);
      if (shift) {
        XTestFakeKeyEvent(peer, shiftCode, True, delay);
        delay = 0;
      }
      XTestFakeKeyEvent(peer, code, True, delay);
      XTestFakeKeyEvent(peer, code, False, 0);
      if (shift) XTestFakeKeyEvent(peer, shiftCode, False, 0);
    }
    XSync(peer, False);
  }

  void Sync() { XSync(peer, False); }

  // The window's pixels as the server holds them (parts covered by other
  // windows are theirs: raise the window first).
  SHOT Shot(Window w) {
    SHOT s;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(peer, w, &a) || a.width <= 0 || a.height <= 0) return s;
    XImage* image = XGetImage(peer, w, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image) return s;
    s.width = a.width;
    s.height = a.height;
    s.argb.resize(size_t(s.width) * size_t(s.height));
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width; ++x) {
        unsigned long p = XGetPixel(image, x, y);
        uint32_t r = Channel(p, image->red_mask), g = Channel(p, image->green_mask), b = Channel(p, image->blue_mask);
        s.argb[size_t(y) * size_t(s.width) + size_t(x)] = 0xFF000000u | r << 16 | g << 8 | b;
      }
    XDestroyImage(image);
    return s;
  }

  static bool SavePng(const SHOT& s, const std::string& path) {
    std::vector<unsigned char> bytes(s.argb.size() * 4);
    for (size_t i = 0; i < s.argb.size(); ++i) {
      bytes[i * 4] = 0xFF;
      bytes[i * 4 + 1] = uint8_t(s.argb[i] >> 16);
      bytes[i * 4 + 2] = uint8_t(s.argb[i] >> 8);
      bytes[i * 4 + 3] = uint8_t(s.argb[i]);
    }
    return WriteArgbPng(path.c_str(), bytes.data(), s.width, s.height, s.width * 4) != 0;
  }

  // The share of pixels with a channel more than `channel` apart; 1 when the
  // sizes differ.
  // What `look` shoots once it stays the same over several looks in a row
  // (and, with `drawn`, shows more than one colour). Parts of a window may
  // reach the screen apart (a widget drawn at once, the rest at the next
  // display pass), and on a loaded machine two looks can fall between them.
  template<class LOOK> SHOT Still(LOOK look, bool drawn, int looks = 6) {
    SHOT last = look(), now;
    int same = 0;
    WaitFor("the window drawn and still", [&] {
      now = look();
      bool shown = !drawn || std::any_of(now.argb.begin(), now.argb.end(), [&](uint32_t px) { return px != now.argb[0]; });
      same = shown && now.width == last.width && now.height == last.height && now.argb == last.argb ? same + 1 : 0;
      last = now;
      return same >= looks;
    });
    return now;
  }
  SHOT Settled(Window w) {
    return Still([&] { return Shot(w); }, true);
  }

  static double Difference(const SHOT& a, const SHOT& b, int channel = 16) {
    if (a.width != b.width || a.height != b.height || a.argb.empty()) return 1.0;
    size_t off = 0;
    for (size_t i = 0; i < a.argb.size(); ++i)
      for (int shift : {16, 8, 0}) {
        int d = int((a.argb[i] >> shift) & 0xFF) - int((b.argb[i] >> shift) & 0xFF);
        if (d > channel || d < -channel) {
          ++off;
          break;
        }
      }
    return double(off) / double(a.argb.size());
  }

  // The selection converted to target, as another program asks for it; empty
  // when its owner refuses or none owns it.
  std::string Selection(const std::string& selection = "CLIPBOARD", const std::string& target = "UTF8_STRING") {
    std::string value;
    Atom type = 0;
    Convert(selection, target, value, type);
    return value;
  }

  // The names the selection's owner offers (its TARGETS).
  std::vector<std::string> SelectionTargets(const std::string& selection = "CLIPBOARD") {
    std::vector<std::string> names;
    std::string value;
    Atom type = 0;
    if (!Convert(selection, "TARGETS", value, type) || type != XA_ATOM) return names;
    // 32-bit items come back as longs.
    for (size_t at = 0; at + sizeof(long) <= value.size(); at += sizeof(long)) {
      long atom;
      memcpy(&atom, value.data() + at, sizeof atom);
      char* name = XGetAtomName(peer, Atom(atom));
      if (name) {
        names.push_back(name);
        XFree(name);
      }
    }
    return names;
  }

  // Puts text on the clipboard as another program does (xclip keeps it until
  // the clipboard changes hands).
  void SetClipboard(const std::string& utf8) {
    Atom clipboard = XInternAtom(peer, "CLIPBOARD", False);
    Window before = XGetSelectionOwner(peer, clipboard);
    std::string file = tmp.file("clipboard.txt");
    std::ofstream(file, std::ios::binary) << utf8;
    std::vector<std::string> env{"DISPLAY=" + displayName, "PATH=/usr/bin:/bin"};
    pid_t xclip = Spawn({"xclip", "-selection", "clipboard", "-i", file}, env, "/dev/null", tmp.path());
    if (xclip <= 0) {
      ADD_FAILURE() << "xclip did not start";
      return;
    }
    int s = 0;
    waitpid(xclip, &s, 0);  // returns once its child serves the selection
    WaitFor("xclip to own the clipboard", [&] {
      Window owner = XGetSelectionOwner(peer, clipboard);
      return owner != 0 && owner != before;
    });
  }

  template<class FACT> bool WaitFor(const char* what, FACT fact) {
    auto end = std::chrono::steady_clock::now() + WaitLimit;
    while (!fact()) {
      if (!Running() && pid) {
        ADD_FAILURE() << "the program ended while waiting for " << what << "; stderr:\n" << Stderr();
        return false;
      }
      if (std::chrono::steady_clock::now() > end) {
        ADD_FAILURE() << "gave up after " << WaitLimit.count() << " s waiting for " << what;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  pid_t server = 0;
  pid_t wm = 0;
  int status = 0;
  bool ended = false;
  Window requestor = 0;

  static pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                     const std::string& err, const std::string& folder) {
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& v : env) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t a;
    posix_spawn_file_actions_init(&a);
    posix_spawn_file_actions_addopen(&a, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&a, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&a, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The program starts in a folder of the test's, so nothing lands in the build.
    posix_spawn_file_actions_addchdir_np(&a, folder.c_str());
    pid_t child = 0;
    if (posix_spawnp(&child, args[0], &a, nullptr, args.data(), envp.data()) != 0) child = -1;
    posix_spawn_file_actions_destroy(&a);
    return child;
  }

  static void Kill(pid_t& p) {
    if (p <= 0) return;
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
    p = 0;
  }

  void KillProgram() {
    if (Running()) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ended = true;
    }
  }

  // The user's environment: this display, a home of the test's own, none of
  // the test switches.
  std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("HOME=", 0) == 0 || v.rfind("VELUNOR_", 0) == 0 ||
          v.rfind("XDG_", 0) == 0)
        continue;
      bool replaced = false;
      for (const std::string& x : extra)
        if (v.compare(0, v.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
      if (!replaced) env.push_back(v);
    }
    env.push_back("DISPLAY=" + displayName);
    env.push_back("HOME=" + tmp.file("home"));
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  // twm, told to place windows itself and to use the server's own font; it
  // moves a window whole while its title is dragged, without grabbing the
  // server (an outline drawn under a grab would hold XTEST's own release).
  bool StartWindowManager() {
    std::string rc = tmp.file("twmrc");
    std::ofstream(rc) << "RandomPlacement\nNoGrabServer\nOpaqueMove\nTitleFont \"fixed\"\nMenuFont \"fixed\"\n"
                         "IconFont \"fixed\"\nResizeFont \"fixed\"\nIconManagerFont \"fixed\"\n";
    std::vector<std::string> env{"DISPLAY=" + displayName, "HOME=" + tmp.file("home"), "PATH=/usr/bin:/bin"};
    wm = Spawn({"twm", "-f", rc}, env, "/dev/null", tmp.path());
    if (wm <= 0) {
      wm = 0;
      ADD_FAILURE() << "twm did not start";
      return false;
    }
    // It manages the screen once it redirects the root's children.
    return WaitFor("the window manager", [&] {
      XWindowAttributes a{};
      XGetWindowAttributes(peer, DefaultRootWindow(peer), &a);
      return (a.all_event_masks & SubstructureRedirectMask) != 0;
    });
  }

  // The window's ancestor that is a child of the root (a manager's frame).
  Window TopLevel(Window w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    for (;;) {
      if (!XQueryTree(peer, w, &root, &parent, &children, &count)) return w;
      if (children) XFree(children);
      if (parent == root || !parent) return w;
      w = parent;
    }
  }

  void Collect(Window w, int depth, std::vector<Window>& found) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(peer, w, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) {
      Window c = children[i];
      XWindowAttributes a{};
      if (!XGetWindowAttributes(peer, c, &a) || a.map_state != IsViewable) continue;
      if (Ours(c))
        found.push_back(c);
      else if (depth < 2)  // inside a manager's frame
        Collect(c, depth + 1, found);
    }
    if (children) XFree(children);
  }

  bool Ours(Window w) {
    XClassHint hint{};
    bool ours = false;
    if (XGetClassHint(peer, w, &hint)) {
      ours = hint.res_class && !strcmp(hint.res_class, "Velunor");
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    if (ours) return true;
    char* name = nullptr;
    if (XFetchName(peer, w, &name) && name) {
      ours = !strncmp(name, "Velunor", 7);
      XFree(name);
    }
    return ours;
  }

  std::string TextProperty(Window w, Atom property) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    std::string t;
    if (XGetWindowProperty(peer, w, property, 0, 1 << 16, False, AnyPropertyType, &type, &format, &items, &after,
                           &data) == Success && data) {
      if (format == 8) t.assign(reinterpret_cast<char*>(data), items);
      XFree(data);
    }
    return t;
  }

  void AskToClose(Window w) { SendCloseRequest(peer, w); }


  static KeySym ModifierSym(const std::string& name) {
    if (name == "ctrl" || name == "control") return XK_Control_L;
    if (name == "shift") return XK_Shift_L;
    if (name == "alt") return XK_Alt_L;
    if (name == "super") return XK_Super_L;
    return 0;
  }

  void Modifiers(unsigned mask, bool press) {
    const std::pair<unsigned, KeySym> keys[] = {
        {ShiftMask, XK_Shift_L}, {ControlMask, XK_Control_L}, {Mod1Mask, XK_Alt_L}, {Mod4Mask, XK_Super_L}};
    for (const auto& [bit, sym] : keys)
      if (mask & bit) XTestFakeKeyEvent(peer, XKeysymToKeycode(peer, sym), press, CurrentTime);
  }

  // The key giving sym, with whether Shift is needed; a key without symbols
  // is given sym when the map has none.
  KeyCode KeyFor(KeySym sym, bool& shift) {
    KeyCode code = XKeysymToKeycode(peer, sym);
    if (code) {
      int per = 0;
      KeySym* map = XGetKeyboardMapping(peer, code, 1, &per);
      shift = map && per > 1 && map[0] != sym && map[1] == sym;
      if (map) XFree(map);
      return code;
    }
    int low = 0, high = 0, per = 0;
    XDisplayKeycodes(peer, &low, &high);
    KeySym* map = XGetKeyboardMapping(peer, KeyCode(low), high - low + 1, &per);
    if (!map) return 0;
    for (int k = high; k >= low && !code; --k) {
      bool empty = true;
      for (int j = 0; j < per; ++j)
        if (map[(k - low) * per + j] != NoSymbol) empty = false;
      if (empty) code = KeyCode(k);
    }
    XFree(map);
    if (!code) return 0;
    KeySym both[2] = {sym, sym};
    XChangeKeyboardMapping(peer, code, 2, both, 1);
    XSync(peer, False);
    shift = false;
    return code;
  }

  static uint32_t NextCodePoint(const std::string& s, size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i++]);
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t cp = more ? c & (0x3F >> more) : c;
    for (; more > 0 && i < s.size(); --more) cp = cp << 6 | (static_cast<unsigned char>(s[i++]) & 0x3F);
    return cp;
  }

  static uint32_t Channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    unsigned long v = (pixel >> shift) & mask;
    return mask == 0xFF ? uint32_t(v) : uint32_t(v * 255 / mask);
  }

  // Asks the selection's owner for target through a window of the test's;
  // false when it answers None or not within the limit.
  bool Convert(const std::string& selection, const std::string& target, std::string& value, Atom& type) {
    if (!requestor) requestor = XCreateSimpleWindow(peer, DefaultRootWindow(peer), -10, -10, 1, 1, 0, 0, 0);
    Atom sel = XInternAtom(peer, selection.c_str(), False), want = XInternAtom(peer, target.c_str(), False);
    Atom property = XInternAtom(peer, "VELUNOR_TEST_SELECTION", False);
    XDeleteProperty(peer, requestor, property);
    XConvertSelection(peer, sel, want, property, requestor, CurrentTime);
    XFlush(peer);
    XEvent e{};
    bool answered = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!answered && std::chrono::steady_clock::now() < end) {
      if (XCheckTypedWindowEvent(peer, requestor, SelectionNotify, &e))
        answered = true;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!answered || e.xselection.property == 0) return false;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(peer, requestor, property, 0, 1 << 24, True, AnyPropertyType, &type, &format, &items,
                           &after, &data) != Success)
      return false;
    if (data) {
      size_t unit = format == 32 ? sizeof(long) : size_t(format / 8);
      value.assign(reinterpret_cast<char*>(data), items * unit);
      XFree(data);
    }
    return true;
  }
};
