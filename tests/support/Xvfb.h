// The x11 tests' shared harness: one virtual X server (800 by 600) per test
// program, with CTest running each test in its own, synthetic keys sent
// from another client, and waits for what the server or the program has
// done (never a pause hoping it is done). Include it last: Xlib's macros
// (None, Bool, Status) clash with gtest's names.
#pragma once
#include <gtest/gtest.h>

#include <sys/types.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "TempDir.h"
#include "sys/Platform.h"
#include "sys/SmokeRun.h"
#include <X11/Xlib.h>
#include <X11/keysym.h>

// A fixture on Base whose suite starts the server and points DISPLAY at it.
template<class Base = ::testing::Test> struct XvfbTest : Base {
  static inline pid_t server = 0;
  static inline int displayNumber = -1;

  static void SetUpTestSuite() {
    if (!server && StartVirtualDisplay(displayNumber, server, 800, 600)) {
      char name[32];
      snprintf(name, sizeof name, ":%d", displayNumber);
      setenv("DISPLAY", name, 1);
    }
  }
  static void TearDownTestSuite() {
    delete Platform;
    Platform = nullptr;
    StopVirtualDisplay(server);
    server = 0;
  }
  // Whether the server runs; when it does, the x11 backend is chosen, with
  // the pc key map and tmp as the temporary folder. Only a machine without
  // Xvfb skips: an installed server that does not start fails the test.
  static bool UseServer(const TempDir& tmp) {
    if (!server) {
      if (system("command -v Xvfb >/dev/null 2>&1") == 0) ADD_FAILURE() << "Xvfb is installed but did not start";
      return false;
    }
    setenv("VELUNOR_PLATFORM", "x11", 1);
    setenv("VELUNOR_KEYMAP", "pc", 1);
    setenv("VELUNOR_FIXED_TMP", tmp.path().c_str(), 1);
    return true;
  }
  // Whether the platform layer came up on the Xlib backend.
  static bool OnX11() { return Platform && strcmp(Platform->Name(), "x11") == 0; }
};

// Sends a press and a release of a key, with a modifier state, to a window.
inline void SendKey(Display* d, Window w, KeySym sym, unsigned state = 0) {
  XEvent e{};
  e.xkey.type = KeyPress;
  e.xkey.display = d;
  e.xkey.window = w;
  e.xkey.root = DefaultRootWindow(d);
  e.xkey.keycode = XKeysymToKeycode(d, sym);
  e.xkey.state = state;
  e.xkey.same_screen = True;
  XSendEvent(d, w, False, KeyPressMask, &e);
  e.xkey.type = KeyRelease;
  XSendEvent(d, w, False, KeyReleaseMask, &e);
  XSync(d, False);
}

// Pointer motion over a window at a point of it (root coordinates from the server).
inline void SendMotion(Display* d, Window w, int x, int y) {
  XEvent e{};
  e.xmotion.type = MotionNotify;
  e.xmotion.window = w;
  e.xmotion.root = DefaultRootWindow(d);
  e.xmotion.x = x;
  e.xmotion.y = y;
  Window child;
  XTranslateCoordinates(d, w, e.xmotion.root, x, y, &e.xmotion.x_root, &e.xmotion.y_root, &child);
  e.xmotion.same_screen = True;
  XSendEvent(d, w, False, PointerMotionMask, &e);
  XFlush(d);
}

// A press or a release (type) of the first button over a window at a point of it.
inline void SendButton(Display* d, Window w, int type, int x, int y, unsigned button = 1) {
  XEvent e{};
  e.xbutton.type = type;
  e.xbutton.window = w;
  e.xbutton.root = DefaultRootWindow(d);
  e.xbutton.x = x;
  e.xbutton.y = y;
  Window child;
  XTranslateCoordinates(d, w, e.xbutton.root, x, y, &e.xbutton.x_root, &e.xbutton.y_root, &child);
  e.xbutton.button = button;
  e.xbutton.same_screen = True;
  XSendEvent(d, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
  XFlush(d);
}

// A click: the pointer moves there, then the first button goes down and up.
inline void SendClick(Display* d, Window w, int x, int y) {
  SendMotion(d, w, x, y);
  SendButton(d, w, ButtonPress, x, y);
  SendButton(d, w, ButtonRelease, x, y);
}

// How long a wait for the server or the program may last: far beyond what a
// busy machine needs, so only a fault reaches it, and well inside CTest's
// timeout, so the test fails with a message instead of hanging.
constexpr std::chrono::seconds XWaitLimit{90};

// Waits until fact() holds, calling step() between looks: a pump of the
// program's events where the waiting thread runs its loop, else a short
// pause. False, with a failure naming what was awaited, after the limit.
template<class FACT, class STEP>
bool WaitFor(const char* what, FACT fact, STEP step, std::chrono::milliseconds limit = XWaitLimit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!fact()) {
    if (std::chrono::steady_clock::now() > end) {
      ADD_FAILURE() << "gave up after " << limit.count() / 1000 << " s waiting for " << what;
      return false;
    }
    step();
  }
  return true;
}
template<class FACT> bool WaitFor(const char* what, FACT fact, std::chrono::milliseconds limit = XWaitLimit) {
  return WaitFor(what, fact, [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }, limit);
}

// Whether the server shows the window: mapped, and its ancestors too.
inline bool Viewable(Display* d, Window w) {
  XWindowAttributes a;
  return w && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// Whether the window holds the server's keyboard focus.
inline bool Focused(Display* d, Window w) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  return w && focus == w;
}

// Waits until the server shows the window, and with focused until it has
// given the window the keyboard focus as well. The events telling the
// program so are then queued ahead of any input the caller sends afterwards,
// so the program meets that input with the window mapped and exposed.
inline bool WaitUntilShown(Display* d, Window w, bool focused = false) {
  return focused ? WaitFor("the window viewable and focused", [&] { return Viewable(d, w) && Focused(d, w); })
                 : WaitFor("the window viewable", [&] { return Viewable(d, w); });
}

// A mapped top-level window of the server by its name, or (name null) the
// first override-redirect one at least minWidth wide.
inline Window FindWindow(Display* d, const char* name, int minWidth) {
  Window root = DefaultRootWindow(d), parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    char* title = nullptr;
    if (name && XFetchName(d, children[i], &title) && title && !strcmp(title, name)) found = children[i];
    if (title) XFree(title);
    if (!name && a.override_redirect && a.width >= minWidth) found = children[i];
  }
  if (children) XFree(children);
  return found;
}
