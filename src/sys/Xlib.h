// The Xlib backend's own declarations, shared by its sources only
// (PlatformXlib, XlibKeys, XlibClipboard, XlibDnd, XlibMenu).
#pragma once
#include "sys/Platform.h"
#include <atomic>
#include "sys/XlibKeys.h"
#if VELUNOR_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Colours of the menu bar and its menus.
enum : unsigned {
  MenuBarGround = 0xEEEEEE,
  MenuGround = 0xFAFAFA,
  MenuHotGround = 0x3465A4,   // an open title, the item under the pointer
  MenuHotText = 0xFFFFFF,
  MenuText = 0x000000,
  MenuDisabledText = 0x999999,
  MenuSeparator = 0xCCCCCC,
};

enum XATOM {
  A_WM_PROTOCOLS, A_WM_DELETE_WINDOW, A_WM_STATE, A_MOTIF_WM_HINTS, A_NET_WM_NAME, A_UTF8_STRING,
  A_NET_ACTIVE_WINDOW, A_NET_WM_STATE, A_NET_WM_STATE_FULLSCREEN,
  A_NET_WM_WINDOW_TYPE, A_NET_WM_WINDOW_TYPE_TOOLBAR,
  A_CLIPBOARD, A_TARGETS, A_MULTIPLE, A_TEXT_PLAIN_UTF8, A_TEXT_URI_LIST, A_GNOME_COPIED_FILES, A_IMAGE_PNG,
  A_INCR, A_SAVE_TARGETS, A_VELUNOR_SELECTION, A_XdndAware, A_XdndEnter, A_XdndPosition, A_XdndStatus,
  A_XdndLeave, A_XdndDrop, A_XdndFinished, A_XdndSelection, A_XdndTypeList, A_XdndActionCopy,
  A_XdndActionMove, A_XdndActionLink, A_XdndActionAsk, A_XdndActionList, A_NET_WM_PID, A_TEXT, A_COUNT
};

// Per-window data of the backend.
struct XWIN {
  Window id;
  XIC ic;
  int mappedOnce;
};

class XLIB : public PLTF {
public:
  Display* display;
  int screenNumber;
  Window root;
  Visual* visual;
  int depth;
  GC gc;
  XIM im;
  int wakeFd;
  int mac;                 // VELUNOR_KEYMAP=mac: Super is command, Control is control
  Atom atoms[A_COUNT];
  Window helper;           // owns the selections, receives their transfers
  int fixesEvent;          // XFixes event base, -1 without
  Time lastTime;
  unsigned char keysDown[32];
  char16_t keyChars[256][4];
  unsigned char keyCharCount[256];
  unsigned flags;          // modifier flags in effect
  unsigned char* scratch;  // pixels converted for the screen
  long scratchSize;
  int redShift, greenShift, blueShift;

  // clipboard
  int owner;               // this process owns CLIPBOARD
  long fetched;            // change count of the foreign content read last, -1 none
  // Another thread (a page's) wrote the board: the main loop takes the
  // selection when it wakes.
  std::atomic<bool> claimPending{false};
  // Outgoing selections too large for one request, sent in chunks (INCR):
  // each chunk follows the requestor's deletion of the one before.
  struct SEND {
    Window requestor;      // 0: a free slot
    Atom property, type;
    TEXT<char> data;
    long offset;
    long touched;          // ms of the last step; a requestor that stops is dropped
  } sends[8];
  // drag and drop (XlibDnd)
  struct DND {
    Window source;         // incoming: the source window
    Window target;         // incoming: our window under the drag
    Atom types[16];
    int typeCount;
    Atom action;
    unsigned accepted;
    int version;
    // outgoing
    int active;
    Window over;           // window under the pointer that takes drops, 0 none
    Window overTop;
    int overVersion;
    int overAccepts;
    Atom overAction;
    int dropped;
    long started;
  } dnd;
  // menus (XlibMenu)
  struct MENUS {
    Window bar;
    Window owner;           // the window the bar stays with (shown only with one)
    int width;              // the bar's width
    int placed[3];          // x, y and width last asked for
    enum { LevelLimit = 8 };
    struct LEVEL {
      Window window;
      PMNU* menu;
      int hot;              // highlighted item, -1 none
      int left, top, width, height;  // on the screen
    } levels[LevelLimit];   // the open pull-down, then its open submenus
    int depth;              // open levels, 0 when no pull-down is open
    int title;              // the bar title whose pull-down is open
    int barHeight;
    int titles[32][2];      // left, right of each title on the bar
    void* font;             // XftFont
    void* draw;             // XftDraw of the bar
  } menus;

  XLIB(Display* d);
  ~XLIB() override;
  const char* Name() const override { return "x11"; }
  int Configure(PCBK* c) override;
  void Shutdown() override;
  PRCT MainScreenFrame() override;
  int MainScreenDepth() override { return 0; }

  void NativeCreate(PWND* w) override;
  void NativeDestroy(PWND* w) override;
  void NativeFrame(PWND* w) override;
  void NativeOrderFront(PWND* w) override;
  void NativeOrderOut(PWND* w) override;
  void NativeMakeKey(PWND* w) override;
  void NativeTitle(PWND* w) override;
  void NativeMinimumSize(PWND* w) override;
  void NativeCursor(PWND* w) override;
  void NativeMiniaturize(PWND* w) override;
  void NativeFullScreen(PWND* w) override;
  void NativeFlush(PWND* w, PRCT area) override;
  void NativeClipboardWritten() override;
  void NativeClipboardRead(int content) override;
  void Pump() override;
  void Wait(long milliseconds) override;
  void Wake() override;
  int MouseLocation(double& x, double& y) override;
  unsigned long NativeHandle(PWND* w) override;
  PCUR* MakeCursor(PIMG* greyAlpha, int hotX, int hotY) override;
  PCUR* SystemCursor(const char* name) override;
  void ReleaseCursor(PCUR* cursor) override;
  void SetCursor(PCUR* cursor) override;
  void SetMainMenu(PMNU* menu) override;
  int OpenMainMenu(int title) override;
  int BeginDraggingSession(PWND* w, const PBRD& items, double x, double y) override;
  int Screenshot(PWND* w, const char* path) override;

  Window IdOf(PWND* w) const { return w && w->native ? ((XWIN*)w->native)->id : 0; }
  PWND* FromId(Window id);
  void Handle(XEvent& e);
  void HandleKey(PWND* w, XKeyEvent& k);
  // Whether the keyboard, leaving a window, stays with one of the program's
  // borderless windows (the window manager's pointer-root focus follows the
  // pointer into an open pop-up).
  bool FocusInOwnPopup();
  void Frame(PWND* w);
  void SizeHints(PWND* w, int left, int top);
  void SendClient(Window to, Window about, Atom type, long d0, long d1, long d2, long d3, long d4);
  void Pixels(unsigned char* out, const unsigned char* in, int count);
  // Waits up to ms for an event matching the test, holding every other
  // event in the queue; 1 with the event.
  int AwaitEvent(XEvent& out, int (*test)(XLIB*, XEvent&, void*), void* data, long ms);

  // XlibClipboard
  void ServeSelection(XSelectionRequestEvent& r);
  int FetchSelection(Atom selection, Atom target, Time time, TEXT<char>& data);
  void ReadForeignClipboard();
  void ClipboardEvent(XEvent& e);
  int SendIncrementally(XSelectionRequestEvent& r, Atom property, Atom type, TEXT<char>& data);
  int SendStep(XPropertyEvent& p);
  void EndSend(SEND& s);
  void DropStaleSends();
  // XlibDnd
  int DndMessage(XClientMessageEvent& m);
  void DndMotion(int rootX, int rootY, Time time);
  void DndRelease(Time time);
  void DndCancel();
  // XlibMenu
  void MenuBarCreate();
  // Where the window manager put the bar: its top-left on the screen.
  void MenuBarOrigin(int& x, int& y);
  void MenuBarAdopt(PWND* w, bool replace);
  void MenuBarFollow();
  void MenuBarForget(Window gone);
  void MenuDrawBar();
  int MenuEvent(XEvent& e);
  void MenuOpen(int index);
  void MenuClose();
  int MenuOpenLevel(PMNU* menu, int left, int top, int beside);
  void MenuCloseLevels(int keep);
  int MenuOpenBranch(int level, int item, int select);
  void MenuDrawLevel(int level);
  void MenuPointer(XEvent& e);
  void MenuKey(XKeyEvent& k);
  void MenuFree();
};

#endif
