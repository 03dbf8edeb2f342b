// PLTF: what both backends share: the window records and their stacking,
// the one ordered event queue, the display pass, menus and key equivalents,
// the pasteboard model and click counting.
#include "sys/Platform.h"
#include "core/Literals.h"
#include "core/Spawner.h"
#include "sys/SmokeRun.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Keeps the model of windows, events, menus and pasteboard, and calls the Native functions where
// the screen or the system clipboard must follow. NextEvent drives it: each turn draws dirty
// windows through OnDrawRect, shows areas flushed by other threads, pumps the backend and then
// hands out the head of the queue. The program hears of changes through callbacks, which may close
// windows, so windows are looked up again by number after drawing and when an event is delivered.
// The mutex guards the queue and the pending flush areas; a window's drawLock guards the swap of
// its pixels and context.
PLTF* Platform = nullptr;

static const char* const PasteboardTypes[TypeCount] = {"public.plain-text", "public.utf8-plain-text",
                                                       "public.file-url", "public.png"};

const char* PLTF::TypeName(int type) { return type >= 0 && type < TypeCount ? PasteboardTypes[type] : ""; }

// Headless only when asked for, or when no display is named at all (main()
// names its virtual display first on a display-less machine). With a display
// named the X11 backend comes up, or the start fails with a message: a
// program that runs where nobody sees it must never be the result.
PLTF* PLTF::Choose() {
  const char* want = getenv("VELUNOR_PLATFORM");
  bool x11 = want && !strcmp(want, "x11");
  // An empty variable counts as unset. Any other value than the two known names stops the start
  // here.
  if (want && *want && !x11 && strcmp(want, "headless")) {
    fprintf(stderr, "Velunor: VELUNOR_PLATFORM=%s names no backend; use x11 or headless\n", want);
    return nullptr;
  }
  if (want && !strcmp(want, "headless")) return MakeHeadlessPlatform();
  const char* display = getenv("DISPLAY");
  if (!display || !*display) {
    // Without a display, an unset variable leads to the headless backend, but an explicit x11 is
    // an error.
    if (!x11) return MakeHeadlessPlatform();
    fprintf(stderr, "Velunor: VELUNOR_PLATFORM=x11 but DISPLAY names no display\n");
    return nullptr;
  }
  PLTF* p = MakeXlibPlatform();
  if (!p)
    fprintf(stderr,
            "Velunor: cannot open the X display \"%s\" (DISPLAY); start an X server there, or set "
            "VELUNOR_PLATFORM=headless to run without windows\n",
            display);
  return p;
}

// lastNumber starts at zero, so the first window gets number 1 and zero can stand for no window.
PLTF::PLTF()
    : callbacks(nullptr), shownCursor(nullptr), mainMenu(nullptr), dragging(0), screen{0, 0, 1440, 900}, sideWidth(0), titleHeight(22),
      windows(nullptr), windowCount(0), windowRoom(0), lastNumber(0), stamp(0), buttons(0), hasCurrent(0),
      activatedPosted(0), queue(nullptr), head(0), queued(0), room(0) {
  memset(&current, 0, sizeof current);
  memset(&click, 0, sizeof click);
  memset(&outgoing, 0, sizeof outgoing);
  board.changeCount = 0;
  boardCode = 0;
  board.items = nullptr;
  board.count = 0;
  mainThread = pthread_self();
  pthread_mutex_init(&mutex, nullptr);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // Timed waits on the condition then run on the monotonic clock, so setting the wall clock
  // neither stretches nor cuts them. The deadline given to a wait must come from the same clock.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&condition, &attr);
  pthread_condattr_destroy(&attr);
}

// Windows go from the end of the list, without OnWillClose or NativeDestroy; Unlink lowers
// windowCount, which ends the loop.
PLTF::~PLTF() {
  while (windowCount) {
    PWND* w = windows[windowCount - 1];
    Unlink(w);
    delete w->context;
    free(w->pixels);
    delete w;
  }
  free(windows);
  free(queue);
  ClearBoard();
  delete[] outgoing.pasteboard.items;
  pthread_cond_destroy(&condition);
  pthread_mutex_destroy(&mutex);
}

// The calling thread becomes the main thread, replacing the one that ran the constructor.
int PLTF::Configure(PCBK* c) {
  callbacks = c;
  mainThread = pthread_self();
  return 1;
}

// The start of this clock is arbitrary, so only differences between two results mean anything. At
// 12 s and 345,678,901 ns the result is 12345.
long PLTF::NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// ---- windows -----------------------------------------------------------------

PDRAW_LOCK::PDRAW_LOCK() {
  // A thread that holds this lock may take it again, and must release it as many times before
  // another thread gets in.
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

PDRAW_LOCK::~PDRAW_LOCK() { pthread_mutex_destroy(&mutex); }

void PlatformFlushContext(PCTX* context) {
  if (Platform) Platform->FlushContext(context);
}

// Gives the window a zeroed buffer of the new size, at least 1 × 1, with a new context over it.
// When the size is unchanged or the allocation fails, the old buffer, size and context stay.
void PLTF::ResizeContent(PWND* w, int width, int height) {
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  if (w->pixels && w->width == width && w->height == height) return;
  unsigned char* pixels = (unsigned char*)calloc(size_t(width) * height, 4);
  if (!pixels) return;
  if (w->pixels) {  // keep what fits, as a buffered window does
    // Rows are copied one by one because their length in bytes changes with the width. From 300 ×
    // 200 to 400 × 100, 100 rows of 1200 bytes are copied, and they start 1600 bytes apart in the
    // new buffer.
    int cw = width < w->width ? width : w->width, ch = height < w->height ? height : w->height;
    for (int y = 0; y < ch; ++y) memcpy(pixels + (long)y * width * 4, w->pixels + (long)y * w->width * 4, size_t(cw) * 4);
  }
  // Pixels, size and context change together under the lock: the old context points into the freed
  // buffer, so a drawer holding the lock must not meet a mix of old and new.
  w->drawLock.Lock();
  free(w->pixels);
  delete w->context;
  w->pixels = pixels;
  w->width = width;
  w->height = height;
  w->context = PCTX::OverMemory(pixels, width, height, width * 4, 32);
  if (w->context) w->context->window = w;
  w->drawLock.Unlock();
}

PWND* PLTF::CreateWindow(PRCT content, unsigned style, int level, PWND* parent, PCUR* cursor, int acceptsDrops) {
  if (windowCount >= windowRoom) {
    int n = windowRoom ? windowRoom * 2 : 16;
    PWND** p = (PWND**)realloc(windows, sizeof(PWND*) * n);
    if (!p) return nullptr;
    windows = p;
    windowRoom = n;
  }
  PWND* w = new PWND();
  if (!w) return nullptr;
  w->number = ++lastNumber;
  w->style = style;
  w->level = level;
  w->parent = parent;
  w->cursor = cursor;
  w->acceptsDrops = acceptsDrops;
  w->side = (style & StyleTitled) ? sideWidth : 0;
  w->title = (style & StyleTitled) ? titleHeight : 0;
  // The frame is y-up, so the bottom border shifts the origin and the title adds to the height.
  // With side 4 and title 22, content at 100, 100 of 640 × 480 gives a frame at 96, 96 of 648 ×
  // 506.
  w->frame = PRCT{content.x - w->side, content.y - w->side, content.w + 2 * w->side, content.h + w->side + w->title};
  ResizeContent(w, int(std::lround(content.w)), int(std::lround(content.h)));
  if (!w->pixels) {
    delete w;
    return nullptr;
  }
  // The window joins the list only once it has pixels, and before the backend is told of it.
  windows[windowCount++] = w;
  NativeCreate(w);
  return w;
}

// The reverse of the sum in CreateWindow: a frame at 96, 96 of 648 × 506 with side 4 and title 22
// gives back 100, 100 and 640 × 480. Without a window the frame itself comes back.
PRCT PLTF::ContentRectForFrameRect(PWND* w, PRCT f) const {
  double side = w ? w->side : 0, title = w ? w->title : 0;
  return PRCT{f.x + side, f.y + side, f.w - 2 * side, f.h - side - title};
}

// For moves the program asks for: the backend is told through NativeFrame, and the callbacks run
// after the content has its new size.
void PLTF::SetFrame(PWND* w, PRCT frame, int display) {
  if (!w) return;
  PRCT old = w->frame;
  w->frame = frame;
  PRCT c = ContentRectForFrameRect(w, frame);
  ResizeContent(w, int(std::lround(c.w)), int(std::lround(c.h)));
  NativeFrame(w);
  Reframed(w, old, frame, display);
}

void PLTF::FrameChanged(PWND* w, PRCT frame) {
  if (!w) return;
  PRCT old = w->frame;
  // An unchanged frame ends here, so a backend that reports back what SetFrame just set causes no
  // second round of callbacks. NativeFrame is not called on this path, which keeps a reported
  // change from being sent out again.
  if (old.x == frame.x && old.y == frame.y && old.w == frame.w && old.h == frame.h) return;
  w->frame = frame;
  PRCT c = ContentRectForFrameRect(w, frame);
  ResizeContent(w, int(std::lround(c.w)), int(std::lround(c.h)));
  Reframed(w, old, frame, old.w != frame.w || old.h != frame.h);
}

void PLTF::Reframed(PWND* w, PRCT old, PRCT frame, int display) {
  // In y-up coordinates the top edge is y + h, and a move means that the top left corner moved.
  // Going from y 100, height 100 to y 50, height 150 keeps the top at 200, so only OnResize runs.
  bool moved = old.x != frame.x || old.y + old.h != frame.y + frame.h;
  bool sized = old.w != frame.w || old.h != frame.h;
  if (moved && callbacks) callbacks->OnMove(w);
  if (sized && callbacks) callbacks->OnResize(w);
  if (display) SetNeedsDisplay(w, 1);
}

// Called by a backend when the window manager moved or sized a window.
void PLTF::Raise(PWND* w) { w->order = ++stamp; }

void PLTF::OrderFront(PWND* w) {
  if (!w) return;
  bool was = w->visible;
  w->visible = 1;
  w->miniaturized = 0;
  w->occlusion = 2;
  Raise(w);
  NativeOrderFront(w);
  // A window that was already visible is raised without a redraw.
  if (!was) SetNeedsDisplay(w, 1);
  if (!activatedPosted) {  // the application's activation, once
    activatedPosted = 1;
    PEVT e;
    memset(&e, 0, sizeof e);
    e.kind = EvAppKit;
    Enqueue(e, 1);
  }
}

// A hidden window also gives up the key state, and no other window receives it here.
void PLTF::OrderOut(PWND* w) {
  if (!w || !w->visible) return;
  w->visible = 0;
  w->occlusion = 0;
  NativeOrderOut(w);
  if (w->key) SetKey(w, 0);
}

void PLTF::SetKey(PWND* w, int key) {
  // Asking for the state a window already has does nothing, so OnKey reports real changes only.
  if (!w || (w->key != 0) == (key != 0)) return;
  if (key) {
    // At most one window is key. The old one loses the state and hears of it before the new one
    // gains it.
    PWND* old = KeyWindow();
    if (old && old != w) {
      old->key = 0;
      if (callbacks) callbacks->OnKey(old, 0);
    }
  }
  w->key = key;
  if (callbacks) callbacks->OnKey(w, key);
}

PWND* PLTF::KeyWindow() {
  for (int i = 0; i < windowCount; ++i)
    if (windows[i]->key) return windows[i];
  return nullptr;
}

// Borderless windows never become key, as on the desktop the program models.
void PLTF::MakeKey(PWND* w) {
  if (!w || !(w->style & StyleTitled) || !w->visible) return;
  NativeMakeKey(w);
  SetKey(w, 1);
}

// The window stays visible in the model, but DisplayPass skips it, so its dirty rectangles wait
// until it is restored. Deminiaturize does not give the key state back.
void PLTF::Miniaturize(PWND* w) {
  if (!w || w->miniaturized) return;
  w->miniaturized = 1;
  NativeMiniaturize(w);
  if (w->key) SetKey(w, 0);
  if (callbacks) callbacks->OnShow(w, 0);
}

void PLTF::Deminiaturize(PWND* w) {
  if (!w || !w->miniaturized) return;
  w->miniaturized = 0;
  Raise(w);
  if (callbacks) callbacks->OnShow(w, 1);
}

void PLTF::ToggleFullScreen(PWND* w) {
  if (!w) return;
  w->fullScreen = !w->fullScreen;
  NativeFullScreen(w);
}

// Takes the window off the list without freeing it and keeps the order of the others. Removing
// index 1 of 4 moves two pointers down.
void PLTF::Unlink(PWND* w) {
  for (int i = 0; i < windowCount; ++i)
    if (windows[i] == w) {
      memmove(windows + i, windows + i + 1, sizeof(PWND*) * (windowCount - i - 1));
      --windowCount;
      break;
    }
}

void PLTF::Close(PWND* w) {
  if (!w || w->closing) return;
  // Set before the callbacks, so a Close or RequestClose made from inside OnWillClose returns at
  // once.
  w->closing = 1;
  if (callbacks) callbacks->OnWillClose(w);
  if (w->key) {
    w->key = 0;
    if (callbacks) callbacks->OnKey(w, 0);
  }
  // Child windows survive their parent, so their pointers to it are cleared before it is freed.
  for (int i = 0; i < windowCount; ++i)
    if (windows[i]->parent == w) windows[i]->parent = nullptr;
  NativeDestroy(w);
  // Once off the list, its number finds nothing, and events still queued for it are delivered with
  // a null window.
  Unlink(w);
  if (outgoing.window == w) outgoing.window = nullptr;
  w->drawLock.Lock();  // a drawer still inside finishes first
  delete w->context;
  w->context = nullptr;
  free(w->pixels);
  w->pixels = nullptr;
  w->drawLock.Unlock();
  delete w;
}

// The program that takes the request up may have closed the window already:
// it is not touched after the callback.
void PLTF::RequestClose(PWND* w) {
  // NextEvent may pass null here when the window closed after its request was queued. A nonzero
  // answer from OnCloseRequest leaves the closing to the program; otherwise the window closes now.
  if (!w || w->closing) return;
  if (callbacks && callbacks->OnCloseRequest(w)) return;
  Close(w);
}

// A number stays usable after its window is gone, where a pointer would dangle: it then gives
// null.
PWND* PLTF::WindowWithNumber(int number) {
  if (number <= 0) return nullptr;
  for (int i = 0; i < windowCount; ++i)
    if (windows[i]->number == number) return windows[i];
  return nullptr;
}

// Visible windows by level, then by stacking order, front first.
int PLTF::VisibleNumbersFrontToBack(int* out, int max) {
  int n = 0;
  for (int i = 0; i < windowCount; ++i)
    if (IsVisible(windows[i])) {
      if (n >= max) break;
      out[n++] = i;
    }
  // An insertion sort over list indexes, which become window numbers at the end. Level outranks
  // stacking: level 3 with order 2 comes before level 0 with order 9.
  for (int i = 1; i < n; ++i)
    for (int j = i; j > 0; --j) {
      PWND* a = windows[out[j - 1]];
      PWND* b = windows[out[j]];
      if (a->level < b->level || (a->level == b->level && a->order < b->order)) {
        int t = out[j - 1];
        out[j - 1] = out[j];
        out[j] = t;
      } else {
        break;
      }
    }
  for (int i = 0; i < n; ++i) out[i] = windows[out[i]]->number;
  return n;
}

// The position comes from current, which NextEvent fills when it dequeues an event, so it belongs
// to the event being handled.
int PLTF::MouseLocation(double& x, double& y) {
  x = current.x;
  y = current.y;
  return 1;
}

int PLTF::MouseLocationOutsideEventStream(PWND* w, double& x, double& y) {
  double gx, gy;
  if (!w || !MouseLocation(gx, gy)) return 0;
  x = gx - w->frame.x;
  // Mouse positions count down from the top of the screen and frames count up from the bottom. On
  // a screen 900 high, a mouse at y 300 is 600 up, which is 150 above the bottom of a frame at y
  // 450.
  y = (screen.h - gy) - w->frame.y;
  return 1;
}

void PLTF::SetTitle(PWND* w, const char* utf8) {
  if (!w) return;
  w->titleText.Load(utf8);
  NativeTitle(w);
}

void PLTF::SetWindowCursor(PWND* w, PCUR* cursor) {
  if (!w) return;
  w->cursor = cursor;
  NativeCursor(w);
}

// ---- display -----------------------------------------------------------------

static PRCT Union(PRCT a, PRCT b) {
  // The smallest rectangle around both: 0, 0 of 10 × 10 and 20, 5 of 10 × 10 give 0, 0 of 30 × 15.
  double x0 = std::fmin(a.x, b.x), y0 = std::fmin(a.y, b.y);
  double x1 = std::fmax(a.x + a.w, b.x + b.w), y1 = std::fmax(a.y + a.h, b.y + b.h);
  return PRCT{x0, y0, x1 - x0, y1 - y0};
}

void PLTF::SetNeedsDisplay(PWND* w, int needs) {
  if (!w) return;
  // The full rectangle makes earlier ones pointless, and needs = 0 cancels whatever redrawing was
  // still waiting.
  w->dirtyCount = 0;
  if (needs) SetNeedsDisplayInRect(w, PRCT{0, 0, double(w->width), double(w->height)});
}

void PLTF::SetNeedsDisplayInRect(PWND* w, PRCT r) {
  if (!w || r.w <= 0 || r.h <= 0) return;
  PRCT bounds{0, 0, double(w->width), double(w->height)};
  double x0 = std::fmax(r.x, 0), y0 = std::fmax(r.y, 0);
  double x1 = std::fmin(r.x + r.w, bounds.w), y1 = std::fmin(r.y + r.h, bounds.h);
  if (x1 <= x0 || y1 <= y0) return;
  r = PRCT{x0, y0, x1 - x0, y1 - y0};
  // A rectangle inside one already listed adds nothing. The test takes the listed ones singly, so
  // one covered by two of them together is still added.
  for (int i = 0; i < w->dirtyCount; ++i) {
    PRCT d = w->dirty[i];
    if (r.x >= d.x && r.y >= d.y && r.x + r.w <= d.x + d.w && r.y + r.h <= d.y + d.h) return;
  }
  if (w->dirtyCount == 16) {
    // The list holds 16. One more folds them into a single bounding box, which may redraw too much
    // but misses nothing.
    PRCT u = w->dirty[0];
    for (int i = 1; i < 16; ++i) u = Union(u, w->dirty[i]);
    w->dirty[0] = Union(u, r);
    w->dirtyCount = 1;
    return;
  }
  w->dirty[w->dirtyCount++] = r;
}

// The array belongs to the window and describes the drawing in progress; DisplayPass sets the
// count back to zero after OnDrawRect.
int PLTF::RectsBeingDrawn(PWND* w, const PRCT** rects) {
  if (!w) return 0;
  *rects = w->drawing;
  return w->drawingCount;
}

// Draws what windows asked to redraw, as the desktop does at each loop turn.
void PLTF::DisplayPass() {
  if (!IsMainThread()) return;
  // Drawing may make windows dirty again, so passes repeat until nothing is left. The limit of
  // four keeps a window that invalidates itself while drawing from holding up the event loop; the
  // rest waits for the next call.
  for (int pass = 0; pass < 4; ++pass) {
    bool any = false;
    for (int i = 0; i < windowCount; ++i) {
      PWND* w = windows[i];
      if (!w->dirtyCount || !w->visible || w->miniaturized) continue;
      any = true;
      // The list is moved aside and emptied before the callback, so rectangles requested during
      // drawing are kept for the next pass.
      memcpy(w->drawing, w->dirty, sizeof(PRCT) * w->dirtyCount);
      w->drawingCount = w->dirtyCount;
      w->dirtyCount = 0;
      PRCT u = w->drawing[0];
      for (int k = 1; k < w->drawingCount; ++k) u = Union(u, w->drawing[k]);
      // OnDrawRect may close and free the window, so its number is saved beforehand and looked up
      // afterwards.
      int number = w->number;
      if (callbacks) callbacks->OnDrawRect(w, u);
      PWND* still = WindowWithNumber(number);
      if (!still) break;  // closed while drawing: the list changed
      still->drawingCount = 0;
      still->drawLock.Lock();
      if (still->context) still->context->Flush();
      still->drawLock.Unlock();
    }
    if (!any) break;
  }
}

int PLTF::HasPendingDisplay() const {
  for (int i = 0; i < windowCount; ++i)
    if (windows[i]->dirtyCount && windows[i]->visible && !windows[i]->miniaturized) return 1;
  return 0;
}

int PLTF::Screenshot(PWND* w, const char* path) {
  if (!w || !w->pixels) return 0;
  return WriteArgbPng(path, w->pixels, w->width, w->height, w->width * 4);
}

void PLTF::FlushContext(PCTX* c) {
  PWND* w = c ? c->window : nullptr;
  PRCT area;
  if (!w || !c->TakeDamage(area)) return;
  if (!IsMainThread()) {  // the loop shows it at its next turn
    pthread_mutex_lock(&mutex);
    // Areas flushed before the loop comes round are joined, so a second flush does not replace the
    // first.
    w->flushArea = w->flushPending ? Union(w->flushArea, area) : area;
    w->flushPending = 1;
    pthread_mutex_unlock(&mutex);
    Wake();
    return;
  }
  NativeFlush(w, area);
}

// ---- events --------------------------------------------------------------------

void PLTF::Enqueue(const PEVT& e, int atEnd) {
  pthread_mutex_lock(&mutex);
  // The queue is a ring of room slots starting at head. An empty queue has room 0 and also comes
  // through here, which keeps the modulo below from dividing by zero. Growing copies the events in
  // order and resets head; when memory runs out the event is dropped.
  if (queued == room) {
    int n = room ? room * 2 : 64;
    PEVT* p = (PEVT*)malloc(sizeof(PEVT) * n);
    if (!p) {
      pthread_mutex_unlock(&mutex);
      return;
    }
    for (int i = 0; i < queued; ++i) p[i] = queue[(head + i) % room];
    free(queue);
    queue = p;
    head = 0;
    room = n;
  }
  // Appending with head 60 and 10 queued in a ring of 64 uses slot 6. Inserting at the front steps
  // head back, from 0 to 63, so that event is taken next.
  PEVT& slot = atEnd ? queue[(head + queued) % room] : queue[head = (head + room - 1) % room];
  slot = e;
  slot.held = buttons;  // as they were when the event came, not when it is taken
  ++queued;
  pthread_cond_signal(&condition);
  pthread_mutex_unlock(&mutex);
}

int PLTF::PostEvent(const PEVT& e, int atEnd) {
  Enqueue(e, atEnd);
  if (!IsMainThread()) Wake();
  return 1;
}

PEVT PLTF::MakeAppEvent(int number, int subtype, long data1, long data2) {
  PEVT e;
  memset(&e, 0, sizeof e);
  e.kind = EvApplication;
  e.number = number;
  e.subtype = subtype;
  e.data1 = data1;
  e.data2 = data2;
  return e;
}

// The queue is checked under the mutex that Enqueue holds while adding, so an event arriving just
// before the wait is not missed. The wait may end early, so the caller has to look again.
void PLTF::Wait(long milliseconds) {
  pthread_mutex_lock(&mutex);
  if (!queued) {
    timespec t = MonotonicDeadline(milliseconds);
    pthread_cond_timedwait(&condition, &mutex, &t);
  }
  pthread_mutex_unlock(&mutex);
}

int PLTF::NextEvent(PEVT& out, long waitMs, int dequeue) {
  // The deadline is fixed once, so waking early does not lengthen the wait: after 30 of 100 ms, 70
  // are left. With waitMs zero or less, an empty queue returns 0 without waiting.
  long deadline = NowMs() + (waitMs > 0 ? waitMs : 0);
  int redrawn = 0;
  for (;;) {
    DisplayPass();
    // Off-thread flushes reach the screen on the main thread.
    for (int i = 0; i < windowCount; ++i) {
      // The area is taken and its mark cleared in one locked step, so a flush arriving during
      // NativeFlush is kept for the next turn.
      pthread_mutex_lock(&mutex);
      int pending = windows[i]->flushPending;
      PRCT area = windows[i]->flushArea;
      windows[i]->flushPending = 0;
      pthread_mutex_unlock(&mutex);
      if (pending) NativeFlush(windows[i], area);
    }
    Pump();
    pthread_mutex_lock(&mutex);
    // Close requests are dealt with here and not handed to the caller, even when it is just
    // peeking. The mutex is released first, because the callback may post events and Enqueue takes
    // the same mutex. The loop then starts over, as windows and queue may have changed.
    if (queued && queue[head].kind == EvCloseRequest) {
      const int number = queue[head].number;
      head = (head + 1) % room;
      --queued;
      pthread_mutex_unlock(&mutex);
      RequestClose(WindowWithNumber(number));
      continue;
    }
    if (queued) {
      out = queue[head];
      // With dequeue 0 the event stays at the head and current keeps its old value.
      if (dequeue) {
        head = (head + 1) % room;
        --queued;
      }
      pthread_mutex_unlock(&mutex);
      out.window = WindowWithNumber(out.number);
      if (dequeue) {
        current = out;
        hasCurrent = 1;
      }
      return 1;
    }
    pthread_mutex_unlock(&mutex);
    // This extra turn happens once per call, so a window that stays dirty cannot keep the loop
    // from reaching its deadline.
    if (!redrawn && HasPendingDisplay()) {  // the pump brought exposures: draw before waiting
      redrawn = 1;
      continue;
    }
    long left = deadline - NowMs();
    if (left <= 0) return 0;
    Wait(left);
  }
}

// The desktop's own handling: key equivalents of the main menu.
void PLTF::SendEvent(PEVT& e) {
  if (e.kind == EvKeyDown && mainMenu) MatchKeyEquivalent(mainMenu, e);
}

// The count goes on when the button is the same and the press comes within 400 ms and 4 units of
// the previous one, limits included. The comparison is with the last press, not the first: quick
// presses at x 100, 103 and 106 count 1, 2, 3.
int PLTF::CountClick(int button, double x, double y, long ms) {
  if (click.count && click.button == button && ms - click.ms <= 400 && std::fabs(x - click.x) <= 4 &&
      std::fabs(y - click.y) <= 4)
    ++click.count;
  else
    click.count = 1;
  click.button = button;
  click.x = x;
  click.y = y;
  click.ms = ms;
  return click.count;
}

// ---- cursors ---------------------------------------------------------------------

PCUR* PLTF::MakeCursor(PIMG* image, int hotX, int hotY) {
  // On success the cursor takes over the image, which ReleaseCursor releases; on failure it stays
  // with the caller. calloc leaves system null, the mark of a cursor that may be freed.
  if (!image) return nullptr;
  PCUR* c = (PCUR*)calloc(1, sizeof(PCUR));
  if (!c) return nullptr;
  c->image = image;
  c->hotX = hotX;
  c->hotY = hotY;
  return c;
}

PCUR* PLTF::SystemCursor(const char* name) {
  static const char* const known[] = {"arrowCursor", "IBeamCursor", "pointingHandCursor", "contextualMenuCursor",
                                      "resizeLeftCursor", "resizeRightCursor", "resizeUpCursor", "resizeDownCursor",
                                      "_windowResizeNorthWestSouthEastCursor",
                                      "_windowResizeNorthEastSouthWestCursor", "openHandCursor"};
  // System cursors are static and shared, so the same name gives the same pointer. Their system
  // name makes ReleaseCursor leave them alone.
  static PCUR shared[sizeof known / sizeof *known];
  for (unsigned i = 0; i < sizeof known / sizeof *known; ++i)
    if (name && !strcmp(name, known[i])) {
      shared[i].system = known[i];
      return &shared[i];
    }
  return nullptr;
}

void PLTF::ReleaseCursor(PCUR* c) {
  if (!c || c->system) return;
  // The platform's and the windows' pointers to this cursor are cleared before it is freed.
  if (shownCursor == c) shownCursor = nullptr;
  for (int i = 0; i < windowCount; ++i)
    if (windows[i]->cursor == c) windows[i]->cursor = nullptr;
  PIMG::Release(c->image);
  free(c);
}

// ---- menus -----------------------------------------------------------------------

PMNU* PLTF::MakeMenu(const char16_t* title, long length) {
  PMNU* m = new PMNU();
  if (!m) return nullptr;
  m->title.Load(title, length);
  m->items = nullptr;
  m->count = 0;
  m->delegate = nullptr;
  m->minWidth = 0;
  m->autoEnable = 1;
  m->native = 0;
  return m;
}

void PLTF::ReleaseMenu(PMNU* m) {
  if (!m) return;
  // The menu stops being the main menu before it is freed, so key presses are not matched against
  // freed items.
  if (mainMenu == m) SetMainMenu(nullptr);
  for (int i = 0; i < m->count; ++i) delete m->items[i];
  free(m->items);
  delete m;
}

// Takes over the item, and deletes it when the list cannot grow. The list holds pointers, so
// earlier items keep their addresses when it moves.
static PMIT* Attach(PMNU* m, PMIT* item) {
  PMIT** p = (PMIT**)realloc(m->items, sizeof(PMIT*) * (m->count + 1));
  if (!p) {
    delete item;
    return nullptr;
  }
  m->items = p;
  m->items[m->count++] = item;
  item->menu = m;
  return item;
}

PMIT* PLTF::AddItem(PMNU* m, const char16_t* title, long length, char16_t key, unsigned mask) {
  if (!m) return nullptr;
  PMIT* item = new PMIT();
  if (!item) return nullptr;
  item->title.Load(title, length);
  item->key = key;
  item->mask = mask;
  item->enabled = 1;
  item->state = item->tag = item->separator = 0;
  item->submenu = nullptr;
  item->target = nullptr;
  return Attach(m, item);
}

PMIT* PLTF::AddSeparator(PMNU* m) {
  PMIT* item = m ? AddItem(m, nullptr, 0, 0, 0) : nullptr;
  if (item) {
    item->separator = 1;
    item->enabled = 0;
  }
  return item;
}

// The item is deleted, so pointers to it end here; an item that is not in this menu is left alone.
void PLTF::RemoveItem(PMNU* m, PMIT* item) {
  if (!m) return;
  for (int i = 0; i < m->count; ++i)
    if (m->items[i] == item) {
      memmove(m->items + i, m->items + i + 1, sizeof(PMIT*) * (m->count - i - 1));
      --m->count;
      delete item;
      return;
    }
}

static char16_t Lower(char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c; }

// A key press matches an enabled item whose key character and modifier mask
// equal the press's, when it carries command or control or is a function key.
int PLTF::MatchKeyEquivalent(PMNU* m, const PEVT& e) {
  if (!m || e.kind != EvKeyDown) return 0;
  // Other flag bits are ignored, but these four must match exactly: an item with key S and command
  // alone does not answer command with shift and S.
  unsigned mask = e.flags & (FlagShift | FlagControl | FlagOption | FlagCommand);
  char16_t c = e.charCount ? Lower(e.chars[0]) : 0;
  bool function = c >= 0xF704 && c <= 0xF70F;
  // Plain typing stops here, so a letter without command or control cannot trigger a menu.
  if (!(mask & (FlagCommand | FlagControl)) && !function) return 0;
  for (int i = 0; i < m->count; ++i) {
    PMIT* item = m->items[i];
    // Submenus are searched before the item's own key, and the first match ends the search, so one
    // press sends one command.
    if (item->submenu && MatchKeyEquivalent(item->submenu, e)) return 1;
    if (!item->enabled || !item->key || item->separator) continue;
    if (Lower(item->key) == c && item->mask == mask) {
      if (callbacks) callbacks->OnMenuCommand(item);
      return 1;
    }
  }
  return 0;
}

// ---- pasteboard --------------------------------------------------------------------

void PLTF::ClearBoard() {
  delete[] board.items;
  board.items = nullptr;
  board.count = 0;
}

long PLTF::ClearContents() {
  ClearBoard();
  ++board.changeCount;
  NativeClipboardWritten();
  return board.changeCount;
}

long PLTF::ChangeCount() {
  NativeClipboardRead(0);
  return board.changeCount;
}

int PLTF::ItemCount() {
  // The backend is asked here and in ChangeCount but not in Item, so ItemCount belongs before a
  // loop over the items.
  NativeClipboardRead(1);
  return board.count;
}

const PBIT* PLTF::Item(int index) { return index >= 0 && index < board.count ? &board.items[index] : nullptr; }

PBIT* PLTF::AddBoardItem() {
  // Adding an item replaces the whole array, so pointers from Item or an earlier call become
  // invalid. The new item offers no type until its writer sets has.
  PBIT* items = new PBIT[board.count + 1];
  if (!items) return nullptr;
  for (int i = 0; i < board.count; ++i)
    for (int t = 0; t < TypeCount; ++t) {
      items[i].data[t].Take(board.items[i].data[t]);
      items[i].has[t] = board.items[i].has[t];
    }
  memset(items[board.count].has, 0, sizeof items[board.count].has);
  delete[] board.items;
  board.items = items;
  return &board.items[board.count++];
}

int PLTF::WriteString(const char16_t* text, long length) {
  PBIT* item = AddBoardItem();
  if (!item) return 0;
  // A negative length reads to the first 0. The same bytes are then offered under both text types.
  if (length < 0) length = wstrlen(text);
  item->data[TypeUtf8Text].Encode(text, int(length));
  item->data[TypePlainText] = item->data[TypeUtf8Text];
  item->has[TypeUtf8Text] = item->has[TypePlainText] = 1;
  NativeClipboardWritten();
  return 1;
}

// A file URL: "file://" and the path with everything but unreserved and path
// characters percent-encoded.
int PLTF::WriteFileUrl(const char* path) {
  if (!path || path[0] != '/') return 0;
  PBIT* item = AddBoardItem();
  if (!item) return 0;
  TEXT<char>& url = item->data[TypeFileUrl];
  url.Load("file://");
  static const char hex[] = "0123456789ABCDEF";
  // Bytes are read unsigned, because isalnum and the two hex lookups would go wrong on negative
  // values. A space, 0x20, takes hex[2] and hex[0] and gives %20.
  for (const unsigned char* p = (const unsigned char*)path; *p; ++p) {
    if (isalnum(*p) || strchr("/-._~!$&'()*+,;=:@", *p)) {
      url.Append(int(*p));
    } else {
      char esc[3] = {'%', hex[*p >> 4], hex[*p & 15]};
      url.Append(esc, 3);
    }
  }
  item->has[TypeFileUrl] = 1;
  NativeClipboardWritten();
  return 1;
}

int PLTF::WritePngFile(const char* path) {
  FILE* f = path ? fopen(path, "rb") : nullptr;
  if (!f) return 0;
  TEXT<char> bytes;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.Append(buffer, long(n));
  fclose(f);
  // The PNG signature is checked before an item is added, so another kind of file leaves the
  // pasteboard as it was.
  if (bytes.count < 8 || memcmp(bytes.data, "\x89PNG\r\n\x1a\n", 8) != 0) return 0;
  PBIT* item = AddBoardItem();
  if (!item) return 0;
  item->data[TypePng].Take(bytes);
  item->has[TypePng] = 1;
  NativeClipboardWritten();
  return 1;
}

int PLTF::BeginDraggingSession(PWND* w, const PBRD& items, double x, double y) {
  if (!w) return 0;
  // The previous session's items go first. The new ones are copied, so the caller keeps its own
  // board.
  delete[] outgoing.pasteboard.items;
  outgoing.pasteboard.items = nullptr;
  outgoing.pasteboard.count = 0;
  if (items.count > 0) {
    outgoing.pasteboard.items = new PBIT[items.count];
    if (!outgoing.pasteboard.items) return 0;
    for (int i = 0; i < items.count; ++i)
      for (int t = 0; t < TypeCount; ++t) {
        outgoing.pasteboard.items[i].data[t] = items.items[i].data[t];
        outgoing.pasteboard.items[i].has[t] = items.items[i].has[t];
      }
    outgoing.pasteboard.count = items.count;
  }
  outgoing.window = w;
  outgoing.x = x;
  outgoing.y = y;
  outgoing.outgoing = 1;
  // Asked last, because the callback receives the record and may read its window, position and
  // items.
  outgoing.sourceMask = callbacks ? callbacks->OnDragMask(&outgoing) : 0;
  dragging = 1;
  return 1;
}

// Writes the names in the table's order, each followed by a plus sign so that the key's name can
// come next. superIsCommand swaps the first two flags: FlagCommand then gives Super+, otherwise
// the control key's literal.
void AppendShortcutModifiers(unsigned flags, TEXT<char16_t>& out) {
  bool superIsCommand = Platform && Platform->superIsCommand;
  unsigned ctrl = superIsCommand ? FlagControl : FlagCommand;
  unsigned super = superIsCommand ? FlagCommand : FlagControl;
  const struct {
    unsigned flag;
    const char16_t* name;
  } names[] = {{ctrl, Literals[LiteralControlKey]},
               {super, u"Super"},
               {FlagOption, Literals[LiteralOptionKey]},
               {FlagShift, Literals[LiteralShiftKey]}};
  for (const auto& n : names)
    if (flags & n.flag) {
      out.Append(n.name);
      out.Append('+');
    }
}

static char16_t LowerLetter(char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c; }

static bool IsTitleLetter(char16_t c) {
  // Accepts a to z in either case and the small accented letters from 0xE0 to 0xFE, except the
  // division sign 0xF7. Accented capitals do not pass, since LowerLetter changes ASCII only.
  c = LowerLetter(c);
  return (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
}

// Returns the index of the first letter in the title that no earlier title has taken, or -1.
// Earlier titles are worked out afresh on each call, so nothing is stored. With File, Edit and
// Format, F and E are taken in turn, and Format gets its o, index 1.
int PLTF::MainMenuMnemonic(int title) {
  if (!mainMenu || title < 0 || title >= mainMenu->count) return -1;
  char16_t taken[64];
  int takenCount = 0;
  for (int i = 0; i <= title; ++i) {
    const PMIT* item = mainMenu->items[i];
    int found = -1;
    if (!item->separator)
      for (long k = 0; k < item->title.count && found < 0; ++k) {
        char16_t c = LowerLetter(item->title.data[k]);
        if (!IsTitleLetter(c)) continue;
        bool used = false;
        for (int t = 0; t < takenCount; ++t) used |= taken[t] == c;
        if (!used) found = int(k);
      }
    if (found >= 0 && takenCount < 64) taken[takenCount++] = LowerLetter(item->title.data[found]);
    if (i == title) return found;
  }
  return -1;
}

int PLTF::MainMenuTitleFor(char16_t letter) {
  if (!mainMenu) return -1;
  for (int i = 0; i < mainMenu->count; ++i) {
    const PMIT* item = mainMenu->items[i];
    // A disabled title still keeps its letter in MainMenuMnemonic, so the other letters do not
    // shift when menus are switched on or off.
    if (item->separator || !item->enabled) continue;
    // Letter 0 asks for the first title that can be opened. With File, Edit and Format enabled,
    // the letter o gives 2.
    if (!letter) return i;
    int at = MainMenuMnemonic(i);
    if (at >= 0 && LowerLetter(item->title.data[at]) == LowerLetter(letter)) return i;
  }
  return -1;
}
