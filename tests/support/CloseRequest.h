// What a window manager sends when the user closes a window: WM_PROTOCOLS
// with WM_DELETE_WINDOW. Include it after gtest (Xlib's macros).
#pragma once
#include <X11/Xlib.h>

inline void SendCloseRequest(Display* d, Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
}
