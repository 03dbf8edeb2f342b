// The Xlib backend: real windows on an X server. Frames are kept in the
// layer's bottom-left points; conversions to X's top-left pixels live here.
#include "sys/Xlib.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if !VELUNOR_HAVE_X11

// Connects the program's window layer to an X server: requests from the layer become Xlib calls,
// and X events become the layer's own event records. Calls on a window turn its bottom-left frame
// into a top-left pixel rectangle. Pump drains the connection, lets the input method filter events
// and hands the rest to Handle, which updates window state or queues a record; Wait sleeps until
// the connection or the wake descriptor is readable. Handle also routes clipboard, menu and drag
// traffic to their own methods. In a build without X11, two stubs stand in and report no platform
// and no display.
PLTF* MakeXlibPlatform() {
  fprintf(stderr, "Velunor: built without the X11 backend\n");
  return nullptr;
}
int PLTF::DisplayOpens() { return 0; }

#else

#include <X11/XKBlib.h>
#include <X11/cursorfont.h>
#include <fontconfig/fontconfig.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include "sys/SmokeRun.h"

// The strings stand in the order of the A_ constants, because XInternAtoms fills atoms[i] from
// entry i. A new atom has to go in at the same position in both lists.
static const char* const AtomNames[A_COUNT] = {
    "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_STATE", "_MOTIF_WM_HINTS", "_NET_WM_NAME", "UTF8_STRING",
    "_NET_ACTIVE_WINDOW", "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "CLIPBOARD", "TARGETS", "MULTIPLE", "text/plain;charset=utf-8", "text/uri-list", "x-special/gnome-copied-files",
    "image/png", "INCR", "SAVE_TARGETS", "VELUNOR_SELECTION", "XdndAware", "XdndEnter", "XdndPosition", "XdndStatus",
    "XdndLeave", "XdndDrop", "XdndFinished", "XdndSelection", "XdndTypeList", "XdndActionCopy", "XdndActionMove",
    "XdndActionLink", "XdndActionAsk", "XdndActionList", "_NET_WM_PID", "TEXT"};

// Errors of requests about windows that went away (focus, properties) are
// expected; they must not end the process.
static int IgnoreError(Display*, XErrorEvent*) { return 0; }

// Before any other Xlib call: the loop and the service workers share the
// connection.
static void PrepareXlib() {
  // A function-local static runs its initializer once, even when several threads arrive together,
  // so later calls cost nothing.
  static const int ready = XInitThreads();
  (void)ready;
}

// A server busy with many clients may refuse or drop a connection while it
// answers others: a few tries over about three seconds before giving up.
static Display* OpenDisplay() {
  PrepareXlib();
  long pause = 25;
  // Eight attempts with seven sleeps between them: 25, 50, 100, 200, 400, 800 and 1600 ms, 3175 ms
  // in all. The eighth result is returned even when it is null.
  for (int attempt = 1;; ++attempt) {
    Display* d = XOpenDisplay(nullptr);
    if (d || attempt == 8) return d;
    usleep(useconds_t(pause) * 1000);
    pause *= 2;
  }
}

// A single probe without retries: an unset or empty DISPLAY answers 0 before Xlib is touched,
// otherwise a connection is opened and closed again at once.
int PLTF::DisplayOpens() {
  const char* name = getenv("DISPLAY");
  if (!name || !*name) return 0;
  PrepareXlib();
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  XCloseDisplay(d);
  return 1;
}

PLTF* MakeXlibPlatform() {
  Display* d = OpenDisplay();
  if (!d) return nullptr;
  // The new object takes over the connection, and its destructor closes it.
  XLIB* x = new XLIB(d);
  if (!x) XCloseDisplay(d);
  return x;
}

// Counts the zero bits below a colour mask's lowest set bit: 0xFF0000 gives 16, 0xFF gives 0. An
// empty mask also gives 0, since the loop tests for it first.
static int Shift(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// The order of the steps matters: the screen number and root come before the GC and the helper
// window made from them, and the atoms and the helper come before the clipboard watch that names
// both.
XLIB::XLIB(Display* d)
    : display(d), im(nullptr), wakeFd(-1), mac(0), helper(0), fixesEvent(-1), lastTime(CurrentTime), flags(0),
      scratch(nullptr), scratchSize(0), owner(0), fetched(-1) {
  memset(keysDown, 0, sizeof keysDown);
  memset(keyChars, 0, sizeof keyChars);
  memset(keyCharCount, 0, sizeof keyCharCount);
  memset(&dnd, 0, sizeof dnd);
  memset(&menus, 0, sizeof menus);
  // Xlib's default handler prints the error and exits. The replacement holds for the whole
  // process, not just for this connection.
  XSetErrorHandler(IgnoreError);
  screenNumber = DefaultScreen(d);
  root = RootWindow(d, screenNumber);
  visual = DefaultVisual(d, screenNumber);
  depth = DefaultDepth(d, screenNumber);
  gc = XCreateGC(d, root, 0, nullptr);
  redShift = Shift(visual->red_mask);
  greenShift = Shift(visual->green_mask);
  blueShift = Shift(visual->blue_mask);
  // With only_if_exists False the server creates names it does not know yet, so later comparisons
  // do not run against None. All names go in one call instead of one round trip each.
  XInternAtoms(d, (char**)AtomNames, A_COUNT, False, atoms);
  const char* keymap = getenv("VELUNOR_KEYMAP");
  mac = keymap && !strcmp(keymap, "mac");
  superIsCommand = mac;
  Bool detectable = False;
  // Asks for a held key to arrive as repeated presses without releases between them. Handle copes
  // with servers that do not grant this.
  XkbSetDetectableAutoRepeat(d, True, &detectable);
  // The user's configured input method is tried first, then Xlib's built-in one. If both fail, im
  // stays null, windows get no input context and HandleKey falls back to XLookupString.
  if (XSetLocaleModifiers("")) im = XOpenIM(d, nullptr, nullptr, nullptr);
  if (!im && XSetLocaleModifiers("@im=none")) im = XOpenIM(d, nullptr, nullptr, nullptr);
  // Non-blocking, so that the read loop in Pump ends once the counter is empty and Wake cannot
  // stall on a full one. Child programs do not inherit it.
  wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // The window manager draws the frame outside our window: the layer's frame
  // is the content, so every frame-to-content conversion agrees.
  sideWidth = 0;
  titleHeight = 0;
  XSetWindowAttributes a;
  a.event_mask = PropertyChangeMask;
  // An input-only window that is not mapped here. It stands for the program in selection traffic,
  // so clipboard ownership does not depend on a window the user may close.
  helper = XCreateWindow(d, root, -10, -10, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, CWEventMask, &a);
  int error;
  if (XFixesQueryExtension(d, &fixesEvent, &error))
    XFixesSelectSelectionInput(d, helper, atoms[A_CLIPBOARD], XFixesSetSelectionOwnerNotifyMask);
  else
    fixesEvent = -1;
  // The flips between bottom-left points and X's top-left pixels all use this stored height.
  screen = MainScreenFrame();
}

// Everything that needs the connection goes before XCloseDisplay. Windows and their input contexts
// go before the input method they were made from, and Shutdown still needs the helper window.
XLIB::~XLIB() {
  // Read before MenuFree, which releases the menu state this is taken from.
  bool fonts = menus.font != nullptr;
  MenuFree();
  for (int i = 0; i < windowCount; ++i) NativeDestroy(windows[i]);
  Shutdown();
  free(scratch);
  if (im) XCloseIM(im);
  XFreeGC(display, gc);
  XDestroyWindow(display, helper);
  XCloseDisplay(display);
  if (fonts) FcFini();  // the menu font loaded the default font configuration
  if (wakeFd >= 0) close(wakeFd);
}

// At exit the clipboard's content would die with the process: a clipboard
// manager, when one runs, takes a copy (SAVE_TARGETS).
void XLIB::Shutdown() {
  // Both the own flag and the server are asked, since another program may have taken the clipboard
  // meanwhile. Clearing the flag next makes a second call return here.
  if (!owner || XGetSelectionOwner(display, atoms[A_CLIPBOARD]) != helper) return;
  owner = 0;
  Atom manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
  if (XGetSelectionOwner(display, manager) == None) return;
  XConvertSelection(display, manager, atoms[A_SAVE_TARGETS], None, helper, lastTime);
  // A manager that never answers delays the exit by about one second.
  long until = NowMs() + 1000;
  while (NowMs() < until) {
    // XPending also sends buffered requests, so the conversion request is out before the sleep.
    // The 50 ms slices let the deadline be checked again.
    if (!XPending(display)) {
      pollfd p{ConnectionNumber(display), POLLIN, 0};
      poll(&p, 1, 50);
      continue;
    }
    XEvent e;
    XNextEvent(display, &e);
    if (e.type == SelectionRequest) {
      owner = 1;  // serve the manager's copies
      ServeSelection(e.xselectionrequest);
      owner = 0;
    } else if (e.type == PropertyNotify) {
      SendStep(e.xproperty);  // a large content goes to the manager in chunks
    } else if (e.type == SelectionNotify && e.xselection.target == atoms[A_SAVE_TARGETS]) {
      // This notification is the manager's final answer, whether it took the content or refused.
      break;
    }
  }
}

int XLIB::Configure(PCBK* c) {
  PLTF::Configure(c);
  return 1;
}

// One pixel counts as one point, with the origin at 0, 0.
PRCT XLIB::MainScreenFrame() {
  return PRCT{0, 0, double(DisplayWidth(display, screenNumber)), double(DisplayHeight(display, screenNumber))};
}

PWND* XLIB::FromId(Window id) {
  // Zero means no native window; without this test it would match the first layer window that has
  // none.
  if (!id) return nullptr;
  for (int i = 0; i < windowCount; ++i)
    if (IdOf(windows[i]) == id) return windows[i];
  return nullptr;
}

unsigned long XLIB::NativeHandle(PWND* w) { return IdOf(w); }

// Tells whether the keyboard focus sits in one of this program's untitled windows. Handle asks
// this on FocusOut to decide whether the key window really lost the keyboard.
bool XLIB::FocusInOwnPopup() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // In this mode the focus follows the pointer, so the window under it counts. Pop-ups bypass the
  // window manager and are direct children of the root, which makes the child reported here their
  // own id.
  if (focus == PointerRoot) {
    Window under = 0, child = 0;
    int rx, ry, wx, wy;
    unsigned state;
    if (!XQueryPointer(display, root, &under, &child, &rx, &ry, &wx, &wy, &state)) return false;
    focus = child;
  }
  PWND* w = FromId(focus);
  return w && !(w->style & StyleTitled);
}

// Sends five 32-bit values to one window about a window that may be another one, as when the root
// is told about a top-level window.
void XLIB::SendClient(Window to, Window about, Atom type, long d0, long d1, long d2, long d3, long d4) {
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = about;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  e.xclient.data.l[0] = d0;
  e.xclient.data.l[1] = d1;
  e.xclient.data.l[2] = d2;
  e.xclient.data.l[3] = d3;
  e.xclient.data.l[4] = d4;
  // The window manager listens on the root with these masks. A zero mask delivers the event to the
  // client that created the target window.
  long mask = to == root ? (SubstructureRedirectMask | SubstructureNotifyMask) : 0;
  XSendEvent(display, to, False, mask, &e);
}

// ---- windows ---------------------------------------------------------------------

void XLIB::NativeCreate(PWND* w) {
  // Zeroed memory means no input context and not yet mapped. If it fails, native stays null and
  // the other calls find no id and return.
  XWIN* x = (XWIN*)calloc(1, sizeof(XWIN));
  if (!x) return;
  PRCT c = ContentRectForFrameRect(w, w->frame);
  // X wants the top edge counted downwards: with a screen 1080 high and content at y 100 with
  // height 300, top is 1080 - 400 = 680.
  int left = int(std::lround(c.x)), top = int(std::lround(screen.h - (c.y + c.h)));
  XSetWindowAttributes a;
  unsigned long mask = CWEventMask | CWOverrideRedirect | CWBitGravity | CWColormap;
  a.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                 PointerMotionMask | EnterWindowMask | LeaveWindowMask | StructureNotifyMask | FocusChangeMask |
                 VisibilityChangeMask | PropertyChangeMask;
  // Untitled windows bypass the window manager: it neither frames nor places them.
  a.override_redirect = (w->style & StyleTitled) ? False : True;
  // On a resize the server keeps the old content at the top left instead of discarding it, which
  // reduces flicker.
  a.bit_gravity = NorthWestGravity;
  a.colormap = DefaultColormap(display, screenNumber);
  if (w->style & StyleTitled) {
    // A grey that the server paints into newly exposed areas until the program's own pixels
    // arrive.
    a.background_pixel = (0x50ul << redShift) | (0x50ul << greenShift) | (0x50ul << blueShift);
    mask |= CWBackPixel;
  } else {
    // No background at all: the server leaves what was on the screen, so a pop-up does not flash
    // before its first drawing.
    a.background_pixmap = None;
    mask |= CWBackPixmap;
  }
  x->id = XCreateWindow(display, root, left, top, unsigned(w->width), unsigned(w->height), 0, depth, InputOutput,
                        visual, mask, &a);
  w->native = x;
  XSetWMProtocols(display, x->id, &atoms[A_WM_DELETE_WINDOW], 1);
  // Xlib reads format 32 data as C longs, whatever their size, so the struct is five long-sized
  // fields. Flag 2 says that the decorations field is the one that counts.
  struct { unsigned long flags, functions, decorations; long input; unsigned long status; } motif = {
      2, 0, (w->style & StyleTitled) ? 1ul : 0ul, 0, 0};
  XChangeProperty(display, x->id, atoms[A_MOTIF_WM_HINTS], atoms[A_MOTIF_WM_HINTS], 32, PropModeReplace,
                  (unsigned char*)&motif, 5);
  SizeHints(w, left, top);
  XClassHint klass = {(char*)"velunor", (char*)"Velunor"};
  XSetClassHint(display, x->id, &klass);
  long pid = long(getpid());  // lets the window manager and tests tell instances apart
  XChangeProperty(display, x->id, atoms[A_NET_WM_PID], XA_CARDINAL, 32, PropModeReplace, (unsigned char*)&pid, 1);
  // Lets the window manager keep the window above its parent. The parent must have its native
  // window by now, or the hint is left out.
  if (w->level > 0 && w->parent && IdOf(w->parent)) XSetTransientForHint(display, x->id, IdOf(w->parent));
  if (w->acceptsDrops) {
    // A long rather than an int, for format 32. Drag sources read this property to learn that the
    // window takes drops and which protocol version it speaks.
    long version = 5;
    XChangeProperty(display, x->id, atoms[A_XdndAware], XA_ATOM, 32, PropModeReplace, (unsigned char*)&version, 1);
  }
  // Untitled windows get no input context, because HandleKey passes their keys on to the key
  // window.
  if (im && (w->style & StyleTitled)) {
    x->ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, x->id, XNFocusWindow,
                      x->id, nullptr);
    long filter = 0;
    // XGetICValues returns null on success. XSelectInput replaces the whole mask, so the input
    // method's events are added to the original ones rather than selected alone.
    if (x->ic && !XGetICValues(x->ic, XNFilterEvents, &filter, nullptr) && filter)
      XSelectInput(display, x->id, a.event_mask | filter);
  }
  // A cursor chosen before the native window existed takes effect now.
  if (w->cursor) NativeCursor(w);
  XFlush(display);
}

void XLIB::NativeDestroy(PWND* w) {
  XWIN* x = (XWIN*)w->native;
  if (!x) return;
  // The drag and menu state let go of the id first, so that no later message is sent to a
  // destroyed window.
  if (dnd.target == x->id) dnd.target = 0;
  MenuBarForget(x->id);
  if (x->ic) XDestroyIC(x->ic);
  XDestroyWindow(display, x->id);
  XFlush(display);
  free(x);
  // Makes a second call return at the top, and IdOf no longer reads freed memory.
  w->native = nullptr;
}

void XLIB::NativeFrame(PWND* w) {
  Window id = IdOf(w);
  if (!id) return;
  PRCT c = ContentRectForFrameRect(w, w->frame);
  int left = int(std::lround(c.x)), top = int(std::lround(screen.h - (c.y + c.h)));
  // The hints go first: a fixed-size window still carries its old size as minimum and maximum, and
  // a window manager could hold the resize to that.
  SizeHints(w, left, top);
  XMoveResizeWindow(display, id, left, top, unsigned(w->width), unsigned(w->height));
}

// Where the window goes and how small it may get: a fixed-size window can
// neither grow nor shrink, a resizable one not below its minimum.
void XLIB::SizeHints(PWND* w, int left, int top) {
  Window id = IdOf(w);
  XSizeHints* hints = id ? XAllocSizeHints() : nullptr;
  if (!hints) return;
  // The user flags ask the window manager to honour this position and size instead of placing the
  // window itself.
  hints->flags = USPosition | PPosition | USSize;
  hints->x = left;
  hints->y = top;
  hints->width = w->width;
  hints->height = w->height;
  if (!(w->style & StyleResizable)) {
    hints->flags |= PMinSize | PMaxSize;
    // Equal minimum and maximum pin the size to the present one, so these must be sent anew with
    // each resize.
    hints->min_width = hints->max_width = w->width;
    hints->min_height = hints->max_height = w->height;
  } else if (w->minWidth > 0 || w->minHeight > 0) {
    hints->flags |= PMinSize;
    // A side without a minimum becomes 1: minWidth 0 with minHeight 200 gives 1 by 200.
    hints->min_width = w->minWidth > 0 ? w->minWidth : 1;
    hints->min_height = w->minHeight > 0 ? w->minHeight : 1;
  }
  XSetWMNormalHints(display, id, hints);
  XFree(hints);
}

// The hints are one property that is replaced as a whole, so the present position and size are
// sent again along with the new minimum.
void XLIB::NativeMinimumSize(PWND* w) {
  if (!IdOf(w)) return;
  PRCT c = ContentRectForFrameRect(w, w->frame);
  SizeHints(w, int(std::lround(c.x)), int(std::lround(screen.h - (c.y + c.h))));
  XFlush(display);
}

void XLIB::NativeOrderFront(PWND* w) {
  Window id = IdOf(w);
  if (id) XMapRaised(display, id);
}

void XLIB::NativeOrderOut(PWND* w) {
  Window id = IdOf(w);
  if (id) XUnmapWindow(display, id);
}

void XLIB::NativeMakeKey(PWND* w) {
  Window id = IdOf(w);
  if (!id) return;
  // Asks the window manager first, naming an application as the source and the time of the last
  // input, which it may use to refuse stealing the focus.
  SendClient(root, id, atoms[A_NET_ACTIVE_WINDOW], 1, long(lastTime), 0, 0, 0);
  // Sets the focus directly as well, which also works where no window manager answers. A window
  // that is not viewable yet causes an X error, which IgnoreError swallows.
  XSetInputFocus(display, id, RevertToParent, CurrentTime);
}

void XLIB::NativeTitle(PWND* w) {
  Window id = IdOf(w);
  if (!id) return;
  // This property carries the exact UTF-8 bytes; XStoreName below sets the older WM_NAME for
  // programs that read only that one.
  XChangeProperty(display, id, atoms[A_NET_WM_NAME], atoms[A_UTF8_STRING], 8, PropModeReplace,
                  (unsigned char*)w->titleText.data, int(w->titleText.count));
  XStoreName(display, id, w->titleText.data);
}

void XLIB::NativeMiniaturize(PWND* w) {
  Window id = IdOf(w);
  if (id) XIconifyWindow(display, id, screenNumber);
}

void XLIB::NativeFullScreen(PWND* w) {
  Window id = IdOf(w);
  // The first value adds (1) or removes (0) the state, the 0 after the atom means no second state,
  // and the last 1 names an application as the source.
  if (id) SendClient(root, id, atoms[A_NET_WM_STATE], w->fullScreen ? 1 : 0, long(atoms[A_NET_WM_STATE_FULLSCREEN]), 0, 1, 0);
}

// A,R,G,B bytes to the visual's pixels, as 32-bit words in this machine's order.
void XLIB::Pixels(unsigned char* out, const unsigned char* in, int count) {
  // The output must be aligned for 32-bit words. Alpha is dropped: with shifts 16, 8 and 0 the
  // bytes FF 12 34 56 become 0x00123456.
  uint32_t* o = (uint32_t*)out;
  for (int i = 0; i < count; ++i, in += 4)
    o[i] = (uint32_t(in[1]) << redShift) | (uint32_t(in[2]) << greenShift) | (uint32_t(in[3]) << blueShift);
}

void XLIB::NativeFlush(PWND* w, PRCT area) {
  Window id = IdOf(w);
  if (!id || !w->pixels || !w->visible || depth < 24) return;
  // Rounds outwards so that partly covered pixels are drawn too. In a window 100 high, an area at
  // y 10.5 with height 20 covers rows floor(69.5) = 69 up to, but not including, ceil(89.5) = 90.
  int x0 = int(std::floor(area.x)), x1 = int(std::ceil(area.x + area.w));
  int y0 = int(std::floor(w->height - (area.y + area.h))), y1 = int(std::ceil(w->height - area.y));
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  if (x1 > w->width) x1 = w->width;
  if (y1 > w->height) y1 = w->height;
  if (x1 <= x0 || y1 <= y0) return;
  int cw = x1 - x0, ch = y1 - y0;
  long need = long(cw) * ch * 4;
  // The buffer grows to the largest area seen and is kept for later flushes. When realloc fails
  // the old buffer is still valid, so only this flush is lost.
  if (need > scratchSize) {
    unsigned char* p = (unsigned char*)realloc(scratch, size_t(need));
    if (!p) return;
    scratch = p;
    scratchSize = need;
  }
  // Copies just the wanted part of each row. The window's rows are stored top first, so the
  // flipped y0 indexes them directly.
  for (int y = 0; y < ch; ++y)
    Pixels(scratch + long(y) * cw * 4, w->pixels + (long(y0 + y) * w->width + x0) * 4, cw);
  XImage* image = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, (char*)scratch, unsigned(cw),
                               unsigned(ch), 32, cw * 4);
  if (!image) return;
  // Pixels wrote words in the machine's own order, so the image has to say which that is. The
  // bytes 1, 0 read as a 16-bit number give 1 only on a little-endian machine; Xlib swaps if the
  // server differs.
  image->byte_order = (*(const uint16_t*)"\1\0" == 1) ? LSBFirst : MSBFirst;
  image->bits_per_pixel = 32;
  XPutImage(display, id, gc, image, 0, 0, x0, y0, unsigned(cw), unsigned(ch));
  // XDestroyImage would free the data too, but scratch belongs to this object and is used again.
  image->data = nullptr;
  XDestroyImage(image);
  XFlush(display);
}

int XLIB::Screenshot(PWND* w, const char* path) {
  Window id = IdOf(w);
  if (!id || !w->visible) return PLTF::Screenshot(w, path);
  // Waits until the server has processed all earlier drawing, so the picture shows the latest
  // flush.
  XSync(display, False);
  XImage* image = XGetImage(display, id, 0, 0, unsigned(w->width), unsigned(w->height), AllPlanes, ZPixmap);
  if (!image) return PLTF::Screenshot(w, path);
  unsigned char* argb = (unsigned char*)malloc(size_t(w->width) * w->height * 4);
  int ok = 0;
  if (argb) {
    for (int y = 0; y < w->height; ++y)
      for (int x = 0; x < w->width; ++x) {
        unsigned long p = XGetPixel(image, x, y);
        unsigned char* o = argb + (long(y) * w->width + x) * 4;
        // Window pixels carry no alpha of use here, so the picture is made opaque.
        o[0] = 255;
        o[1] = (unsigned char)((p & visual->red_mask) >> redShift);
        o[2] = (unsigned char)((p & visual->green_mask) >> greenShift);
        o[3] = (unsigned char)((p & visual->blue_mask) >> blueShift);
      }
    ok = WriteArgbPng(path, argb, w->width, w->height, w->width * 4);
    free(argb);
  }
  XDestroyImage(image);
  return ok;
}

// Gives root pixels with y counted from the top, as in the events Handle queues, not the
// bottom-left points of frames.
int XLIB::MouseLocation(double& x, double& y) {
  Window r, c;
  int rx, ry, wx, wy;
  unsigned mask;
  if (!XQueryPointer(display, root, &r, &c, &rx, &ry, &wx, &wy, &mask)) return PLTF::MouseLocation(x, y);
  x = rx;
  y = ry;
  return 1;
}

// ---- cursors ------------------------------------------------------------------------

PCUR* XLIB::MakeCursor(PIMG* image, int hotX, int hotY) {
  PCUR* c = PLTF::MakeCursor(image, hotX, hotY);
  // The base record is returned even when no bitmap can be made; it then has no native cursor and
  // windows fall back to another one.
  if (!c || !image || image->width <= 0 || image->height <= 0) return c;
  // Rows are rounded up to whole bytes: 17 pixels take 3 bytes.
  int w = image->width, h = image->height, stride = (w + 7) / 8;
  char* bits = (char*)calloc(size_t(stride) * h, 1);
  char* mask = (char*)calloc(size_t(stride) * h, 1);
  if (bits && mask) {
    // Grey-and-alpha rows, top row first; X bitmaps are LSB first.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const unsigned char* p = image->data + long(y) * image->rowBytes + x * 2;
        // Each pixel is cut to one bit at half strength: bright grey becomes white, the rest
        // black, and the mask bit from alpha decides whether it shows. Pixel x = 10 lands in byte
        // 1, bit 2.
        if (p[0] >= 128) bits[y * stride + x / 8] |= char(1 << (x & 7));
        if (p[1] >= 128) mask[y * stride + x / 8] |= char(1 << (x & 7));
      }
    Pixmap source = XCreateBitmapFromData(display, root, bits, unsigned(w), unsigned(h));
    Pixmap shape = XCreateBitmapFromData(display, root, mask, unsigned(w), unsigned(h));
    XColor white, black;
    white.red = white.green = white.blue = 0xFFFF;
    black.red = black.green = black.blue = 0;
    white.flags = black.flags = DoRed | DoGreen | DoBlue;
    c->native = XCreatePixmapCursor(display, source, shape, &white, &black, unsigned(hotX), unsigned(hotY));
    // The server keeps what the cursor needs, so both pixmaps can go at once.
    XFreePixmap(display, source);
    XFreePixmap(display, shape);
  }
  free(bits);
  free(mask);
  return c;
}

PCUR* XLIB::SystemCursor(const char* name) {
  PCUR* c = PLTF::SystemCursor(name);
  // A native cursor made on an earlier request for the same record is used again.
  if (!c || c->native) return c;
  static const struct { const char* name; unsigned shape; } shapes[] = {
      {"arrowCursor", XC_left_ptr}, {"IBeamCursor", XC_xterm}, {"pointingHandCursor", XC_hand2},
      {"contextualMenuCursor", XC_left_ptr}, {"resizeLeftCursor", XC_left_side},
      {"resizeRightCursor", XC_right_side}, {"resizeUpCursor", XC_top_side}, {"resizeDownCursor", XC_bottom_side},
      {"_windowResizeNorthWestSouthEastCursor", XC_top_left_corner},
      {"_windowResizeNorthEastSouthWestCursor", XC_top_right_corner}, {"openHandCursor", XC_hand1}};
  // A name that is not in the table leaves native at 0, and NativeCursor then gives the window its
  // parent's cursor.
  for (const auto& s : shapes)
    if (!strcmp(s.name, c->system)) c->native = XCreateFontCursor(display, s.shape);
  return c;
}

void XLIB::ReleaseCursor(PCUR* c) {
  // System cursors stay on the server, since SystemCursor hands the same native one out again;
  // cursors made from images are freed.
  if (c && !c->system && c->native) XFreeCursor(display, c->native);
  PLTF::ReleaseCursor(c);
}

void XLIB::NativeCursor(PWND* w) {
  Window id = IdOf(w);
  if (!id) return;
  if (w->cursor && w->cursor->native) XDefineCursor(display, id, w->cursor->native);
  else XUndefineCursor(display, id);
}

// The window under the pointer, else the key window, shows the cursor.
void XLIB::SetCursor(PCUR* c) {
  PLTF::SetCursor(c);
  Window r, child;
  int rx, ry, wx, wy;
  unsigned mask;
  PWND* w = nullptr;
  // A window manager usually puts titled windows inside its own frame. The root's child is then
  // that frame, FromId finds nothing and the key window is taken.
  if (XQueryPointer(display, root, &r, &child, &rx, &ry, &wx, &wy, &mask)) w = FromId(child);
  if (!w) w = KeyWindow();
  Window id = IdOf(w);
  if (!id) return;
  // A null cursor, or one without a native form, brings back the window's own.
  if (c && c->native) XDefineCursor(display, id, c->native);
  else NativeCursor(w);
  XFlush(display);
}

// ---- events -------------------------------------------------------------------------

void XLIB::Wake() {
  // An eventfd takes writes of exactly eight bytes and adds them to its counter, so several wakes
  // before the next Pump merge into one.
  uint64_t one = 1;
  if (wakeFd >= 0 && write(wakeFd, &one, sizeof one) < 0) {
    // a full counter already wakes the loop
  }
}

void XLIB::Wait(long milliseconds) {
  XFlush(display);
  // Xlib may already have read events into its own queue, where poll on the socket would not see
  // them. Sleeping without this check could leave them lying.
  if (XPending(display)) return;
  pollfd p[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeFd, POLLIN, 0}};
  pthread_mutex_lock(&mutex);
  int any = queued;
  pthread_mutex_unlock(&mutex);
  if (any) return;
  // The wake descriptor stays readable until Pump empties it, so a Wake that comes between the
  // checks and this call still ends the sleep. Poll takes an int, hence the cap.
  poll(p, wakeFd >= 0 ? 2 : 1, milliseconds > 0x7FFFFFFF ? 0x7FFFFFFF : int(milliseconds));
}

void XLIB::Pump() {
  if (wakeFd >= 0) {
    uint64_t n;
    // The first read resets the counter and the next one fails, which ends the loop. This comes
    // before the work, so a Wake during the work remains for the next Wait.
    while (read(wakeFd, &n, sizeof n) > 0) {
    }
  }
  // The exchange reads and clears the flag in one step, so a claim made by another thread in
  // between is not lost but seen next time.
  if (claimPending.exchange(false)) NativeClipboardWritten();
  while (XPending(display)) {
    XEvent e;
    XNextEvent(display, &e);
    // The input method consumes the keys it is composing with; handling them too would type them
    // twice.
    if (XFilterEvent(&e, None)) continue;
    Handle(e);
  }
  if (dnd.active && dnd.dropped && NowMs() - dnd.started > 10000) DndCancel();  // the target never finished
  DropStaleSends();
}

// Holds other events in the layer's queue while waiting for one.
int XLIB::AwaitEvent(XEvent& out, int (*test)(XLIB*, XEvent&, void*), void* data, long ms) {
  // Returns 1 with the match in out, which is not passed to Handle, or 0 after ms milliseconds.
  // The test sees each event before the input method does. Even with ms 0, events already pending
  // are worked through once.
  long until = NowMs() + ms;
  XFlush(display);
  for (;;) {
    while (XPending(display)) {
      XNextEvent(display, &out);
      if (test(this, out, data)) return 1;
      if (XFilterEvent(&out, None)) continue;
      Handle(out);
    }
    long left = until - NowMs();
    if (left <= 0) return 0;
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    poll(&p, 1, int(left));
  }
}

void XLIB::Frame(PWND* w) {
  Window id = IdOf(w), child;
  XWindowAttributes a;
  int x, y;
  // The window's own position may be relative to the window manager's frame around it, so its
  // origin is translated to the root.
  if (!id || !XGetWindowAttributes(display, id, &a) || !XTranslateCoordinates(display, id, root, 0, 0, &x, &y, &child))
    return;
  // The reverse of the flip in NativeCreate: with a screen 1080 high, y 680 and height 300, the
  // top is 400 and the content starts at 100.
  double top = screen.h - y;  // content's top edge, bottom-left points
  PRCT content{double(x), top - a.height, double(a.width), double(a.height)};
  PRCT frame{content.x - w->side, content.y - w->side, content.w + 2 * w->side, content.h + w->side + w->title};
  FrameChanged(w, frame);
}

void XLIB::HandleKey(PWND* w, XKeyEvent& k) {
  // Borderless windows never take the keyboard: what reaches one (under a
  // pointer-root focus) belongs to the window that has it.
  if (w && !(w->style & StyleTitled))
    if (PWND* key = KeyWindow()) w = key;
  // X servers using evdev number their keys 8 above the kernel's codes.
  int evdev = int(k.keycode) - 8;
  int code = XlibVirtualKey(evdev, mac);
  // Index 0 is the symbol without Shift, so a modifier key is recognised whatever else is held.
  KeySym sym = XLookupKeysym(&k, 0);
  unsigned modifier = XlibModifierKeyFlag(sym, mac);
  bool down = k.type == KeyPress;
  // The keys held are one bit per keycode: 38 is byte 4, bit 6. The old bit is read before it is
  // updated, since a press of a key already down is a repeat.
  unsigned char bit = (unsigned char)(1u << (k.keycode & 7));
  bool held = keysDown[(k.keycode >> 3) & 31] & bit;
  if (down) keysDown[(k.keycode >> 3) & 31] |= bit;
  else keysDown[(k.keycode >> 3) & 31] &= (unsigned char)~bit;
  PEVT e;
  memset(&e, 0, sizeof e);
  e.number = w ? w->number : 0;
  e.x = k.x_root;
  e.y = k.y_root;
  e.keyCode = code < 0 ? 0 : code;
  // X reports the modifiers as they were before this event. For a modifier key its own flag is
  // therefore added or removed below.
  flags = XlibModifierFlags(k.state, mac);
  bool levelShift = sym == XK_ISO_Level3_Shift || sym == XK_Mode_switch;  // AltGr: no flag of its own
  if (modifier || levelShift || sym == XK_Caps_Lock) {  // modifier keys report the new flags
    if (down) flags |= modifier;
    else flags &= ~modifier;
    if (held && down) return;
    e.kind = EvFlagsChanged;
    e.flags = flags;
    Enqueue(e, 1);
    return;
  }
  e.kind = down ? EvKeyDown : EvKeyUp;
  e.flags = flags;
  e.repeat = down && held;
  // A positive value is the key's fixed character, 0 asks for a text lookup, and a negative value
  // fits no branch, so the event carries no characters.
  int special = code < 0 ? 0 : XlibKeyCharacter(code);
  unsigned slot = k.keycode & 255;
  if (special > 0) {
    e.chars[0] = char16_t(special);
    e.charCount = 1;
  } else if (special == 0 && down) {
    XKeyEvent plain = k;
    // With Control set, the lookup would turn C into the control character 3.
    if (!mac) plain.state &= ~unsigned(ControlMask);  // command gives plain letters
    char buffer[32];
    KeySym s;
    Status status = 0;
    XWIN* x = w ? (XWIN*)w->native : nullptr;
    int n = x && x->ic && !(plain.state & ControlMask)
                ? Xutf8LookupString(x->ic, &plain, buffer, sizeof buffer - 1, &s, &status)
                : XLookupString(&plain, buffer, sizeof buffer - 1, &s, nullptr);
    // On failure or a text too long for the buffer the key still goes out, without characters.
    if (n < 0 || status == XBufferOverflow) n = 0;
    buffer[n] = 0;
    TEXT<char16_t> units;
    // The input context gives UTF-8, which is decoded. XLookupString gives Latin-1, whose bytes
    // are equal to their UTF-16 units.
    if (x && x->ic && !(plain.state & ControlMask)) units.Decode(buffer, n);
    else
      for (int i = 0; i < n; ++i) units.Append(char16_t((unsigned char)buffer[i]));
    for (long i = 0; i < units.count && i < 4; ++i) e.chars[e.charCount++] = units.data[i];
    // The text is kept per keycode, because input contexts look up text for presses only. The
    // release then reports the same characters, even if Shift was let go in between.
    keyCharCount[slot] = (unsigned char)e.charCount;
    memcpy(keyChars[slot], e.chars, sizeof e.chars);
  } else if (special == 0) {
    e.charCount = keyCharCount[slot];
    memcpy(e.chars, keyChars[slot], sizeof e.chars);
  }
  if (code == 0 && evdev == 127) e.charCount = 0;  // the menu key
  Enqueue(e, 1);
}

void XLIB::Handle(XEvent& x) {
  if (fixesEvent >= 0 && x.type == fixesEvent + XFixesSelectionNotify) {
    ClipboardEvent(x);
    return;
  }
  // An open menu gets its events before the windows do; what it takes goes no further.
  if (MenuEvent(x)) return;
  switch (x.type) {
    case SelectionRequest:
    case SelectionClear:
    case SelectionNotify:
      ClipboardEvent(x);
      return;
    case PropertyNotify:
      if (SendStep(x.xproperty)) return;
      break;
    default:
      break;
  }
  PWND* w = FromId(x.xany.window);
  if (!w) {
    // The release of a key whose press closed its window still lets go of
    // the key, or its next press would pass for a repeat.
    if (x.type == KeyRelease) keysDown[(x.xkey.keycode >> 3) & 31] &= (unsigned char)~(1u << (x.xkey.keycode & 7));
    return;
  }
  PEVT e;
  memset(&e, 0, sizeof e);
  e.number = w->number;
  switch (x.type) {
    case Expose: {
      // Flips the exposed rectangle within the window: in one 100 high, y 10 with height 20
      // becomes y 70. The area is only marked here, not drawn.
      PRCT r{double(x.xexpose.x), double(w->height - (x.xexpose.y + x.xexpose.height)), double(x.xexpose.width),
             double(x.xexpose.height)};
      SetNeedsDisplayInRect(w, r);
      return;
    }
    case ConfigureNotify:
      Frame(w);
      if (x.xconfigure.window == menus.owner) MenuBarFollow();
      return;
    case MapNotify: {
      XWIN* n = (XWIN*)w->native;
      w->mapped = 1;
      if (n) n->mappedOnce = 1;
      if (w->miniaturized) Deminiaturize(w);
      Frame(w);
      MenuBarAdopt(w, false);
      return;
    }
    case UnmapNotify: {
      w->mapped = 0;
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      // An unmap can mean hiding or minimizing. It counts as minimizing only if the layer still
      // holds the window visible and WM_STATE says iconic; Xlib returns that format 32 property as
      // longs.
      if (w->visible && XGetWindowProperty(display, IdOf(w), atoms[A_WM_STATE], 0, 2, False, atoms[A_WM_STATE], &type,
                                           &format, &count, &after, &data) == Success && data && count &&
          ((long*)data)[0] == IconicState && !w->miniaturized) {
        w->miniaturized = 1;
        if (w->key) SetKey(w, 0);
        if (callbacks) callbacks->OnShow(w, 0);
      }
      if (data) XFree(data);
      return;
    }
    case VisibilityNotify:
      // Only full cover counts as hidden; a partly covered window is still 2.
      w->occlusion = x.xvisibility.state == VisibilityFullyObscured ? 0 : 2;
      if (callbacks) callbacks->OnStack(w);
      return;
    case FocusIn:
    case FocusOut: {
      // Grabs move the focus for a moment, and the two details concern the pointer or a child
      // window. None of them changes which window is key.
      if (x.xfocus.mode == NotifyGrab || x.xfocus.mode == NotifyUngrab || x.xfocus.detail == NotifyPointer ||
          x.xfocus.detail == NotifyInferior)
        return;
      // The pointer carrying the focus into an open pop-up of this program
      // leaves the keyboard where it was.
      if (x.type == FocusOut && w->key && FocusInOwnPopup()) return;
      XWIN* n = (XWIN*)w->native;
      if (n && n->ic) {
        if (x.type == FocusIn) XSetICFocus(n->ic);
        else XUnsetICFocus(n->ic);
      }
      SetKey(w, x.type == FocusIn);
      if (x.type == FocusIn) MenuBarAdopt(w, false);
      return;
    }
    case ClientMessage:
      if (x.xclient.message_type == atoms[A_WM_PROTOCOLS] && Atom(x.xclient.data.l[0]) == atoms[A_WM_DELETE_WINDOW]) {
        // After the keys and clicks that came before it (a Save pressed
        // just before closing is done first).
        e.kind = EvCloseRequest;
        Enqueue(e, 1);
        return;
      }
      // Other client messages are offered to the drag-and-drop code.
      DndMessage(x.xclient);
      return;
    case KeyPress:
    case KeyRelease:
      // Kept for later requests to the selection owner and window manager, which compare input
      // times.
      lastTime = x.xkey.time;
      // Reads what has arrived without waiting. XPeekEvent would block on an empty queue, so it is
      // called only when something is there.
      if (x.type == KeyRelease && XEventsQueued(display, QueuedAfterReading)) {
        // Without detectable auto-repeat the server sends a held key's repeat
        // as a release and a press at the same time: the key stays held.
        XEvent next;
        XPeekEvent(display, &next);
        if (next.type == KeyPress && next.xkey.keycode == x.xkey.keycode && next.xkey.time == x.xkey.time &&
            x.xkey.time != CurrentTime)
          return;
      }
      HandleKey(w, x.xkey);
      return;
    case ButtonPress:
    case ButtonRelease: {
      lastTime = x.xbutton.time;
      bool down = x.type == ButtonPress;
      unsigned b = x.xbutton.button;
      e.x = x.xbutton.x_root;
      e.y = x.xbutton.y_root;
      e.flags = flags = XlibModifierFlags(x.xbutton.state, mac);
      // A wheel step arrives as a press and release of button 4 or 5; counting only the press
      // gives one scroll event per step.
      if (b == 4 || b == 5) {
        if (!down) return;
        e.kind = EvScroll;
        e.delta1 = b == 4 ? 1 : -1;
      } else if (b == 6 || b == 7) {
        return;  // horizontal steps are not reported
      } else if (b == 1 || b == 2 || b == 3) {
        unsigned bit = ButtonBit(int(b));
        e.kind = ButtonEventKind(int(b), down);
        e.data1 = long(b);
        if (down) {
          e.clicks = CountClick(int(b), e.x, e.y, long(x.xbutton.time));
          // MotionNotify tells drags from plain moves by these bits.
          buttons |= bit;
        } else {
          // The release carries the same click count as the press before it.
          e.clicks = click.count;
          buttons &= ~bit;
          if (b == 1 && dnd.active) DndRelease(x.xbutton.time);
        }
      } else {
        e.kind = down ? EvOtherDown : EvOtherUp;
      }
      Enqueue(e, 1);
      return;
    }
    case MotionNotify:
      lastTime = x.xmotion.time;
      // With both buttons down, the left one decides.
      e.kind = (buttons & 1) ? EvLeftDragged : (buttons & 2) ? EvRightDragged : EvMoved;
      e.x = x.xmotion.x_root;
      e.y = x.xmotion.y_root;
      e.flags = flags = XlibModifierFlags(x.xmotion.state, mac);
      if (dnd.active) DndMotion(x.xmotion.x_root, x.xmotion.y_root, x.xmotion.time);
      Enqueue(e, 1);
      return;
    case EnterNotify:
    case LeaveNotify:
      // Crossings caused by a grab are not pointer movement and would give false enter and exit
      // events.
      if (x.xcrossing.mode != NotifyNormal) return;
      e.kind = x.type == EnterNotify ? EvEntered : EvExited;
      e.x = x.xcrossing.x_root;
      e.y = x.xcrossing.y_root;
      e.flags = flags;
      Enqueue(e, 1);
      return;
    default:
      return;
  }
}

#endif
