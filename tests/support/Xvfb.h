// The x11 tests' shared harness: one virtual X server (800 by 600) per test
// program, with CTest running each test in its own, and synthetic keys sent
// from another client. Include it last: Xlib's macros (None, Bool, Status)
// clash with gtest's names.
#pragma once
#include <gtest/gtest.h>

#include <sys/types.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  // the pc key map and tmp as the temporary folder.
  static bool UseServer(const TempDir& tmp) {
    if (!server) return false;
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
