// The window-system layer: one interface (PLTF, instance Platform) over two
// backends, Xlib for real windows and headless for tests and display-less
// runs. It keeps the desktop data model the program is written against:
// frames in points from the main screen's bottom-left corner, event kinds
// 1-22 with their flag bits and virtual key codes, "public.*" pasteboard
// types, drag operation masks and a y-up drawing context.
#pragma once
#include <pthread.h>
#include <cstdint>
#include "core/Text.h"

struct PWND;
struct PCUR;
struct PMNU;
struct PMIT;
struct PDRG;
struct PIMG;
class PCTX;
class PDFW;

struct PRCT {
  double x, y, w, h;
  bool Contains(double px, double py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

// Window style bits.
enum : unsigned { StyleTitled = 1, StyleClosable = 2, StyleMiniaturizable = 4, StyleResizable = 8 };

// Event kinds.
enum : int {
  EvLeftDown = 1, EvLeftUp = 2, EvRightDown = 3, EvRightUp = 4, EvMoved = 5, EvLeftDragged = 6,
  EvRightDragged = 7, EvEntered = 8, EvExited = 9, EvKeyDown = 10, EvKeyUp = 11,
  EvFlagsChanged = 12, EvAppKit = 13, EvSystem = 14, EvApplication = 15, EvScroll = 22,
  EvOtherDown = 25, EvOtherUp = 26,
  // The window system's request to close a window, queued behind the input
  // that came before it; NextEvent takes it up itself.
  EvCloseRequest = 27
};

// Bits of the held pointer buttons (PLTF::PressedButtons).
enum : unsigned { HeldLeft = 1, HeldRight = 2, HeldMiddle = 4 };
// Pointer buttons as the window system numbers them.
enum : int { PointerButtonLeft = 1, PointerButtonMiddle = 2, PointerButtonRight = 3 };
// The held bit and the event kind of a press or release of button 1, 2 or 3;
// the middle button's events are the other-button kinds with the button in
// data1.
inline unsigned ButtonBit(int button) {
  return button == PointerButtonRight ? HeldRight : button == PointerButtonMiddle ? HeldMiddle : HeldLeft;
}
inline int ButtonEventKind(int button, bool down) {
  if (button == PointerButtonRight) return down ? EvRightDown : EvRightUp;
  if (button == PointerButtonMiddle) return down ? EvOtherDown : EvOtherUp;
  return down ? EvLeftDown : EvLeftUp;
}

// Modifier flag bits of an event.
enum : unsigned { FlagShift = 0x20000, FlagControl = 0x40000, FlagOption = 0x80000, FlagCommand = 0x100000 };

// The modifier part of a shortcut's label, for modifier flags as above, in the
// interface's language and named after the keys that give them on this
// keyboard, each followed by '+': "Ctrl+Shift+" ("Strg+Umschalt+").
void AppendShortcutModifiers(unsigned flags, TEXT<char16_t>& out);

// Pasteboard types (their names are PLTF::TypeName).
enum : int { TypePlainText = 0, TypeUtf8Text = 1, TypeFileUrl = 2, TypePng = 3, TypeCount = 4 };

// Drag operation mask bits.
enum : unsigned { DragCopy = 1, DragLink = 2, DragMove = 16, DragDelete = 32 };

struct PEVT {
  int kind;
  PWND* window;       // resolved from number when taken from the queue
  int number;         // window number, 0 for none
  double x, y;        // global location, points, top-left origin
  unsigned flags;     // modifier flags
  int clicks;         // click state (field 1)
  int repeat;         // key auto-repeat (field 8)
  int keyCode;        // virtual key code (field 9)
  double delta1;      // scroll delta, first axis (field 11)
  double delta2;
  char16_t chars[4];  // UTF-16 units of a key event
  int charCount;
  int subtype;        // application-defined events
  long data1;
  long data2;
  unsigned held;      // pointer buttons held when it was queued (HeldLeft, ...)
};

// Callbacks of the layer into the program, all on the main thread.
class PCBK {
public:
  virtual ~PCBK() {}
  virtual void OnShow(PWND*, int shown) {}
  virtual void OnMove(PWND*) {}
  virtual void OnResize(PWND*) {}
  virtual void OnStack(PWND*) {}
  virtual void OnKey(PWND*, int key) {}
  virtual void OnWillClose(PWND*) {}
  // The window manager asks to close the window: 1 when the program takes the
  // request up (it closes the window itself, or keeps it), 0 to let it close.
  virtual int OnCloseRequest(PWND*) { return 0; }
  virtual void OnDrawRect(PWND*, PRCT) {}
  virtual void OnCursorRects(PWND*) {}
  virtual const char16_t* OnCaption(PWND*) { return nullptr; }
  virtual unsigned OnDragMask(PDRG*) { return 0; }
  virtual void OnDragEnd(PDRG*, double x, double y, unsigned operation) {}
  virtual unsigned OnDragEnter(PDRG*) { return 0; }
  virtual unsigned OnDragOver(PDRG*) { return 0; }
  virtual void OnDragLeave(PDRG*) {}
  virtual int OnBeforeDrop(PDRG*) { return 1; }
  virtual int OnDrop(PDRG*) { return 0; }
  virtual void OnAfterDrop(PDRG*) {}
  virtual void OnMenuUpdate(PMNU*) {}
  virtual void OnMenuCommand(PMIT*) {}
};

// An image: the rasterizer draws 8-bit channels at 24 or 32 bits per pixel
// (alpha info 0 none, 3 last, 4 first, 6 first and ignored), and the 16-bit
// grey-and-alpha form of cursors.
struct PIMG {
  typedef void (*RELEASE)(void* info, const void* data, unsigned long size);
  int width, height, bpc, bpp, rowBytes, alpha;
  unsigned char* data;
  RELEASE release;
  void* info;
  int grey;  // 1: grey (and alpha) components

  static PIMG* Make(int w, int h, int bpc, int bpp, int rowBytes, int alpha, unsigned char* data,
                    RELEASE release, void* info);
  static void Release(PIMG* image);
  // The colour of a pixel as 0xAARRGGBB (alpha 255 when the image has none).
  unsigned Pixel(int x, int y) const;
};

struct PCUR {
  const char* system;  // name of a system cursor, null for a made one
  PIMG* image;         // grey-and-alpha image of a made cursor
  int hotX, hotY;
  unsigned long native;
};

struct PMIT {
  TEXT<char16_t> title;
  char16_t key;        // key-equivalent character, 0 for none
  unsigned mask;       // modifier mask
  int enabled, state, tag, separator;
  PMNU* submenu;
  PMNU* menu;          // the menu holding the item
  void* target;
};

struct PMNU {
  TEXT<char16_t> title;
  PMIT** items;
  int count;
  void* delegate;      // user pointer of the menu's delegate
  int minWidth;
  int autoEnable;
  unsigned long native;
};

// One pasteboard item: data per type (texts as UTF-8, PNG as bytes).
struct PBIT {
  TEXT<char> data[TypeCount];
  unsigned char has[TypeCount];
};

struct PBRD {
  long changeCount;
  PBIT* items;
  int count;
};

struct PDRG {
  PBRD pasteboard;
  unsigned sourceMask;
  double x, y;         // location in window points, bottom-left origin
  PWND* window;
  int outgoing;        // 1 for a session this program began
};

// The lock of a window's content: whoever draws into it or replaces it holds
// it, so a worker drawing a preview and the window's own thread never meet.
struct PDRAW_LOCK {
  pthread_mutex_t mutex;
  PDRAW_LOCK();
  ~PDRAW_LOCK();
  PDRAW_LOCK(const PDRAW_LOCK&) = delete;
  PDRAW_LOCK& operator=(const PDRAW_LOCK&) = delete;
  void Lock() { pthread_mutex_lock(&mutex); }
  void Unlock() { pthread_mutex_unlock(&mutex); }
};

struct PWND {
  int number;
  unsigned style;
  int level;
  PWND* parent;
  PCUR* cursor;
  PRCT frame;              // points, bottom-left origin of the main screen
  double side, title;      // chrome: side width, title height
  int visible, key, miniaturized, fullScreen, acceptsDrops, closing, mapped;
  int occlusion;           // bit 2 (value 2) when visible
  unsigned long order;     // stacking stamp, higher is nearer the front
  TEXT<char> titleText;
  // content
  int width, height;       // content size in pixels
  int minWidth, minHeight; // smallest content size the user may size it to, 0 none
  unsigned char* pixels;   // A,R,G,B rows, width * 4 bytes each
  PCTX* context;
  PDRAW_LOCK drawLock;     // held while drawing into context or replacing it
  PRCT dirty[16];
  int dirtyCount;
  PRCT drawing[16];
  int drawingCount;
  PRCT flushArea;          // union of flushed pixels awaiting the screen
  int flushPending;
  void* native;
};

// Drawing context: y-up coordinates over memory (24 or 32 bits per pixel,
// 32-bit pixels A,R,G,B with the alpha byte ignored) or over a PDF page.
class PCTX {
public:
  struct CLIP { int x0, y0, x1, y1; };  // pixel ranges, y counted from the bottom
  struct STATE {
    double stroke[4], fill[4];
    double lineWidth;
    int blend;  // 0 normal, 10 difference
    CLIP* clip;
    int clipCount;  // -1: no clip
  };

  unsigned char* data;
  int width, height, rowBytes, bpp;
  PDFW* pdf;
  PWND* window;   // a window's own context
  STATE state;
  STATE* saved;
  int savedCount;
  // current path
  double* path;   // x, y pairs; NaN x starts a new subpath
  int pathCount, pathRoom;
  CLIP* rects;    // rectangles added to the path
  int rectCount, rectRoom;
  int damage[4];  // pixels written since the last flush: x0, y0, x1, y1 (y up, ends exclusive)
  int damaged;
  // The written area as a rectangle, cleared; 0 when nothing was written.
  int TakeDamage(PRCT& area);

  PCTX();
  ~PCTX();
  static PCTX* OverMemory(unsigned char* data, int width, int height, int rowBytes, int bpp);
  static PCTX* OverPdf(PDFW* pdf, int width, int height);

  void SetStrokeColor(double r, double g, double b, double a);
  void SetFillColor(double r, double g, double b, double a);
  void SetLineWidth(double w);
  void SetBlendMode(int mode) { state.blend = mode; }
  void BeginPath();
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void StrokePath();
  void AddRect(PRCT r);
  void ClipToPath();
  void ClipToRect(PRCT r);
  void ResetClip();
  void FillRect(PRCT r);
  void FillEllipse(PRCT r);
  void StrokeEllipse(PRCT r);
  void DrawImage(PRCT r, const PIMG* image);
  void DrawTiledImage(PRCT r, const PIMG* image);
  void Flush();
  void Save();
  void Restore();
  // The colour of a pixel, rows counted from the top: 0xRRGGBB.
  unsigned Pixel(int x, int row) const;

  // Pixel ranges covered by [lo, hi): a centre exactly on an edge belongs to
  // the side nearer the top of the target (the upper edge in y-up terms).
  static void Span(double lo, double hi, int limit, int& first, int& end, bool vertical);

private:
  void Plot(int x, int yUp, const double* colour);
  void PlotPixel(unsigned char* p, unsigned r, unsigned g, unsigned b, double a);
  bool Clipped(int x, int yUp) const;
  void FillSpans(int x0, int y0, int x1, int y1, const double* colour);
  void StrokeSegment(double ax, double ay, double bx, double by);
  void FreeClip();
};

// The platform: one instance, chosen at start.
class PLTF {
public:
  // By VELUNOR_PLATFORM (x11, headless), else X11 when DISPLAY names a
  // display, else headless. Null, after a message on stderr, when the
  // backend asked for cannot start: never a quiet fall-back.
  static PLTF* Choose();
  static int DisplayOpens();  // DISPLAY names a display that opens
  static const char* TypeName(int type);

  PLTF();
  virtual ~PLTF();
  virtual const char* Name() const = 0;
  virtual int Configure(PCBK* callbacks);
  virtual void Shutdown() {}  // the program is ending: hand over what must outlive it
  PCBK* callbacks;
  // The Super key gives command and Ctrl gives control (a Mac keyboard
  // profile); otherwise Ctrl gives command, as every shortcut on Linux is Ctrl.
  int superIsCommand = 0;

  // screens
  virtual PRCT MainScreenFrame() { return screen; }
  virtual int MainScreenDepth() { return 0; }

  // windows
  PWND* CreateWindow(PRCT content, unsigned style, int level, PWND* parent, PCUR* cursor, int acceptsDrops);
  PRCT Frame(PWND* w) const { return w ? w->frame : PRCT{0, 0, 0, 0}; }
  PRCT ContentRectForFrameRect(PWND* w, PRCT frame) const;
  PRCT ContentFrame(PWND* w) const { return w ? PRCT{0, 0, double(w->width), double(w->height)} : PRCT{0, 0, 0, 0}; }
  void SetFrame(PWND* w, PRCT frame, int display);
  // The window manager moved or sized a window: records it and calls back.
  void FrameChanged(PWND* w, PRCT frame);
  void OrderFront(PWND* w);
  void OrderOut(PWND* w);
  void MakeMain(PWND* w) {}
  int CanBecomeMain(PWND* w) const { return w && (w->style & StyleTitled); }
  void MakeKey(PWND* w);
  int IsKey(PWND* w) const { return w && w->key; }
  int IsVisible(PWND* w) const { return w && w->visible && !w->miniaturized; }
  void Miniaturize(PWND* w);
  void Deminiaturize(PWND* w);
  void ToggleFullScreen(PWND* w);
  void Close(PWND* w);
  // The window manager asks to close the window (its close box): the program
  // is asked first and may keep it.
  void RequestClose(PWND* w);
  PWND* Parent(PWND* w) const { return w ? w->parent : nullptr; }
  int Number(PWND* w) const { return w ? w->number : 0; }
  PWND* WindowWithNumber(int number);
  int VisibleNumbersFrontToBack(int* out, int max);
  int Level(PWND* w) const { return w ? w->level : 0; }
  int OcclusionState(PWND* w) const { return w ? w->occlusion : 0; }
  virtual int MouseLocation(double& x, double& y);  // global, top-left origin
  int MouseLocationOutsideEventStream(PWND* w, double& x, double& y);  // window points
  void SetTitle(PWND* w, const char* utf8);
  // The smallest content size the user may give the window (0 for none).
  void SetMinimumSize(PWND* w, int width, int height) {
    if (!w) return;
    w->minWidth = width > 0 ? width : 0;
    w->minHeight = height > 0 ? height : 0;
    NativeMinimumSize(w);
  }
  virtual unsigned long NativeHandle(PWND* w) { return w ? unsigned(w->number) : 0; }
  void SetWindowCursor(PWND* w, PCUR* cursor);
  PWND* KeyWindow();

  // content
  void SetNeedsDisplay(PWND* w, int needs);
  void SetNeedsDisplayInRect(PWND* w, PRCT r);
  int RectsBeingDrawn(PWND* w, const PRCT** rects);
  PCTX* WindowContext(PWND* w) { return w ? w->context : nullptr; }
  void DisplayPass();
  int HasPendingDisplay() const;
  // Writes the window's content as a PNG file (the backend reads what reached
  // the screen when it can, else the back buffer). 1 when written.
  virtual int Screenshot(PWND* w, const char* path);

  // events
  int NextEvent(PEVT& out, long waitMs, int dequeue);
  virtual void SendEvent(PEVT& event);
  int PostEvent(const PEVT& event, int atEnd);  // any thread
  static PEVT MakeAppEvent(int number, int subtype, long data1, long data2);
  unsigned PressedButtons() const { return buttons; }
  const PEVT* CurrentEvent() const { return hasCurrent ? &current : nullptr; }
  int IsMainThread() const { return pthread_equal(pthread_self(), mainThread); }

  // cursors
  virtual PCUR* MakeCursor(PIMG* greyAlpha, int hotX, int hotY);
  virtual PCUR* SystemCursor(const char* name);
  virtual void ReleaseCursor(PCUR* cursor);
  virtual void SetCursor(PCUR* cursor) { shownCursor = cursor; }
  PCUR* shownCursor;

  // menus
  PMNU* MakeMenu(const char16_t* title, long length);
  void ReleaseMenu(PMNU* menu);
  PMIT* AddItem(PMNU* menu, const char16_t* title, long length, char16_t key, unsigned mask);
  PMIT* AddSeparator(PMNU* menu);
  void RemoveItem(PMNU* menu, PMIT* item);
  virtual void SetMainMenu(PMNU* menu) { mainMenu = menu; }
  PMNU* mainMenu;
  // The letter of a main-menu title that opens it with Alt: the first letter
  // of its title not taken by an earlier title; its position in the title, -1 none.
  int MainMenuMnemonic(int title);
  // The main-menu title a key opens: 0 the first one (F10), a letter the title
  // whose mnemonic it is; -1 when none.
  int MainMenuTitleFor(char16_t letter);
  // Opens a title's pull-down from the keyboard, its first item highlighted;
  // 1 when it opened.
  virtual int OpenMainMenu(int title) { return 0; }
  int MatchKeyEquivalent(PMNU* menu, const PEVT& e);

  // pasteboard
  long ClearContents();
  long ChangeCount();
  int ItemCount();
  const PBIT* Item(int index);
  // Appends one item holding a string, a file URL (given as a path), or the
  // PNG bytes of a file.
  int WriteString(const char16_t* text, long length);
  int WriteFileUrl(const char* path);
  int WritePngFile(const char* path);
  PBRD board;
  unsigned boardCode;  // the writer's code: 1047 marks files that were cut

  // drag and drop
  virtual int BeginDraggingSession(PWND* w, const PBRD& items, double x, double y);
  PDRG outgoing;
  int dragging;

  // backend hooks
  virtual void NativeCreate(PWND* w) {}
  virtual void NativeDestroy(PWND* w) {}
  virtual void NativeFrame(PWND* w) {}
  virtual void NativeOrderFront(PWND* w) {}
  virtual void NativeOrderOut(PWND* w) {}
  virtual void NativeMakeKey(PWND* w) {}
  virtual void NativeTitle(PWND* w) {}
  virtual void NativeMinimumSize(PWND* w) {}
  virtual void NativeCursor(PWND* w) {}
  virtual void NativeMiniaturize(PWND* w) {}
  virtual void NativeFullScreen(PWND* w) {}
  virtual void NativeFlush(PWND* w, PRCT area) {}
  virtual void NativeClipboardWritten() {}
  virtual void NativeClipboardRead(int content) {}  // content 0: only the change count
  virtual void Pump() {}                    // moves native events into the queue
  virtual void Wait(long milliseconds);     // blocks until an event or a post
  virtual void Wake() {}                    // a post from another thread

  // shared state
  PRCT screen;
  double sideWidth, titleHeight;  // chrome of titled windows (the Xlib backend learns its own)
  PWND** windows;
  int windowCount, windowRoom;
  int lastNumber;
  unsigned long stamp;
  unsigned buttons;     // Held* bits
  PEVT current;
  int hasCurrent;
  pthread_t mainThread;
  int activatedPosted;

  // queue (guarded by the mutex)
  pthread_mutex_t mutex;
  pthread_cond_t condition;
  PEVT* queue;
  int head, queued, room;

  // click counting
  struct CLICK { int button; double x, y; long ms; int count; } click;
  int CountClick(int button, double x, double y, long ms);
  static long NowMs();

  // window stacking and geometry helpers
  void Raise(PWND* w);
  void Unlink(PWND* w);
  void ResizeContent(PWND* w, int width, int height);
  void SetKey(PWND* w, int key);   // records key state and calls back
  void FlushContext(PCTX* context);
  void Reframed(PWND* w, PRCT old, PRCT frame, int display);
  void Enqueue(const PEVT& e, int atEnd);
  void ClearBoard();
  PBIT* AddBoardItem();
};

extern PLTF* Platform;

PLTF* MakeHeadlessPlatform();
// The longest the headless backend waits for an event when idle (milliseconds;
// -1: as long as it is asked). VELUNOR_HEADLESS_MAXWAIT_MS sets it at start.
void SetHeadlessMaxWait(long milliseconds);
PLTF* MakeXlibPlatform();  // null when the display named by DISPLAY does not open
