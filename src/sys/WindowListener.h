// WNDW_LSTN: what the window system knows of a view. The event loop, the
// window callbacks, the clipboard, drag and drop and the watchers reach a
// view only through this base: its window, the bookkeeping they read and
// write, and the window handlers they call. The toolkit's VIEW derives from
// it and gives the handlers their meaning.
#pragma once
#include <cstdint>
#include "core/Geometry.h"
#include "core/Text.h"
#include "sys/Events.h"
#include "sys/Graphics.h"

class WNDW_LSTN : public EVNT_LSTN {
public:
  // State bits.
  enum : unsigned {
    Visible = 0x1, OnScreen = 0x4, Occluded = 0x8, HiddenByClient = 0x10,
    ShowAsked = 0x20,  // shown, or asked to show, while its client hid it: shown again with the client's leave
    TitleBar = 0x80, PointerMoved = 0x100,
    PointerInside = 0x200, Focused = 0x400, Opening = 0x10000, ShownUnfocused = 0x20000, LoopRuns = 0x40000,
    CloseGuard = 0x80000, Closing = 0x100000, Moved = 0x1000000, Resized = 0x2000000, Exposed = 0x4000000
  };
  // Open flags.
  enum : unsigned {
    WithParent = 4, Modal = 8, Transient = 0x10, YieldsToModal = 0x20, Borderless = 0x40, Resizable = 0x80,
    RepaintOnShrink = 0x100, FocusIfOpen = 0x200, ReuseRectangle = 0x400, CloseIfOpen = 0x800, TakeFocus = 0x1000,
    FocusBackToParent = 0x1000000, DontShow = 0x4000000
  };

  WNDW window;
  unsigned state = 0;
  unsigned openFlags = 0;
  WNDW_LSTN* nested = nullptr;  // the view whose modal loop runs on top of this one
  PAIR size;                    // content size
  int sideWidth = 0, titleHeight = 0;  // chrome offsets
  TEXT<char16_t> caption;
  long clipboardCount = 0;      // pasteboard change count seen last

  WNDW_LSTN() { size.Set(0, 0); }
  // Forgets itself in the system object (clipboard owner, loop view,
  // focused view) so nothing there points at a freed view.
  virtual ~WNDW_LSTN();
  WNDW_LSTN(const WNDW_LSTN&) = delete;
  WNDW_LSTN& operator=(const WNDW_LSTN&) = delete;

  virtual int OnWindowShow(SHOW_EVNT&) { return 0; }
  virtual int OnWindowMove(MOVE_EVNT&) { return 0; }
  virtual int OnWindowResize(SIZE_EVNT&) { return 0; }
  virtual int OnWindowStack(STCK_EVNT&) { return 0; }
  virtual int OnWindowExpose(EXPS_EVNT&) { return 0; }
  // Asked when the user closes the window.
  virtual int Close() { return 0; }
};
