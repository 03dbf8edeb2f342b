// The headless backend: windows are records with back buffers, input comes
// from the driver in Headless.h, and waits end early through an idle hook
// and VELUNOR_HEADLESS_MAXWAIT_MS. Clicks are counted on the program clock
// (the test clock in tests).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "sys/Headless.h"
#include "sys/Graphics.h"

#include "core/Clock.h"

namespace {

// Wait is the only part of the event loop replaced here; queueing and dispatch stay in PLTF, and
// the driver functions below reach this object through Active.
class HDLS : public PLTF {
public:
  void (*idleHook)(void*) = nullptr;
  void* idleData = nullptr;
  long maxWait = -1;
  // The one drag session coming in from outside, reused for each drag. It owns its item array,
  // which the next DragEnter or the destructor frees.
  PDRG incoming;

  HDLS() {
    // Zeroing leaves the item pointer null, so delete[] does nothing if no drag ever came in.
    memset(&incoming, 0, sizeof incoming);
    const char* size = getenv("VELUNOR_HEADLESS_SCREEN");
    int w, h;
    // "1280x800" gives a screen of 1280 by 800; "1280", a zero side or one above 20000 leaves the
    // size the base constructor set.
    if (size && sscanf(size, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 20000 && h <= 20000)
      screen = PRCT{0, 0, double(w), double(h)};
    const char* wait = getenv("VELUNOR_HEADLESS_MAXWAIT_MS");
    // Text that is no number reads as 0, so waits do not block; a negative value sets no cap.
    if (wait && *wait) maxWait = atol(wait);
  }
  ~HDLS() override { delete[] incoming.pasteboard.items; }
  const char* Name() const override { return "headless"; }

  // Runs the hook first, so a test can feed input exactly when the program has run dry; if
  // anything is queued afterwards, the wait is over without blocking.
  void Wait(long milliseconds) override {
    if (idleHook) {
      idleHook(idleData);
      // Other threads may post events, so the count is read under the queue's mutex; the hook runs
      // before the lock is taken.
      pthread_mutex_lock(&mutex);
      int any = queued;
      pthread_mutex_unlock(&mutex);
      if (any) return;
    }
    // With a cap of 50, a wait of 1000 becomes 50 and one of 10 stays 10.
    if (maxWait >= 0 && milliseconds > maxWait) milliseconds = maxWait;
    PLTF::Wait(milliseconds);
  }
};

// The name check is what makes the static_cast valid. With another backend or none the result is
// null, and the driver calls that ask for it do nothing.
HDLS* Active() { return Platform && !strcmp(Platform->Name(), "headless") ? static_cast<HDLS*>(Platform) : nullptr; }

// Content point to the global top-left location of events.
void Global(PWND* w, double x, double y, double& gx, double& gy) {
  PLTF* p = Platform;
  gx = w->frame.x + w->side + x;
  // Frames count up from the bottom, events down from the top. On a screen 800 high, a frame at y
  // 100 with height 300 and a title of 20 puts content row 5 at 800 - 400 + 20 + 5 = 425.
  gy = p->screen.h - (w->frame.y + w->frame.h) + w->title + y;
}

PEVT Blank(PWND* w, int kind) {
  PEVT e;
  memset(&e, 0, sizeof e);
  e.kind = kind;
  e.number = w ? w->number : 0;
  return e;
}

}  // namespace

// The driver functions find the object through Platform, so they have no effect until it is stored
// there.
PLTF* MakeHeadlessPlatform() { return new HDLS; }

void SetHeadlessMaxWait(long milliseconds) {
  if (HDLS* h = Active()) h->maxWait = milliseconds < 0 ? -1 : milliseconds;
}

namespace Headless {

PLTF* Instance() { return Active(); }

void PushKey(int keyCode, const char16_t* chars, unsigned flags, int down, int repeat, PWND* w) {
  HDLS* h = Active();
  if (!h) return;
  // Without a window the key goes to the key window; if there is none either, the event carries
  // number 0.
  if (!w) w = h->KeyWindow();
  PEVT e = Blank(w, down ? EvKeyDown : EvKeyUp);
  e.keyCode = keyCode;
  e.flags = flags;
  e.repeat = repeat;
  // Takes text up to its terminating zero, at most the four units PEVT::chars holds; the rest is
  // dropped.
  for (int i = 0; chars && chars[i] && i < 4; ++i) e.chars[e.charCount++] = chars[i];
  e.x = h->current.x;
  e.y = h->current.y;
  h->Enqueue(e, 1);
}

void PushButton(PWND* w, int button, int down, double x, double y, unsigned flags) {
  HDLS* h = Active();
  if (!h || !w) return;
  if (button != 2 && button != 3) button = 1;
  PEVT e = Blank(w, ButtonEventKind(button, down));
  Global(w, x, y, e.x, e.y);
  e.flags = flags;
  e.data1 = button;
  unsigned bit = ButtonBit(button);
  if (down) {
    // The count depends on earlier presses, so each press must pass through here once and in
    // order.
    e.clicks = h->CountClick(button, e.x, e.y, ClockMs());
    // The held state changes when the press is pushed, not when the program takes it from the
    // queue, so a PushMove right after it is already a drag.
    h->buttons |= bit;
  } else {
    // A release repeats the count of the last press: the second release of a double click carries
    // 2 as its press did.
    e.clicks = h->click.count;
    h->buttons &= ~bit;
  }
  h->Enqueue(e, 1);
}

void PushMove(PWND* w, double x, double y, unsigned flags) {
  HDLS* h = Active();
  if (!h || !w) return;
  // Left wins when both buttons are held; the middle button alone still gives a plain move.
  int kind = (h->buttons & 1) ? EvLeftDragged : (h->buttons & 2) ? EvRightDragged : EvMoved;
  PEVT e = Blank(w, kind);
  Global(w, x, y, e.x, e.y);
  e.flags = flags;
  h->Enqueue(e, 1);
}

void PushScroll(PWND* w, double x, double y, double delta) {
  HDLS* h = Active();
  if (!h || !w) return;
  PEVT e = Blank(w, EvScroll);
  Global(w, x, y, e.x, e.y);
  e.delta1 = delta;
  h->Enqueue(e, 1);
}

void PushEnter(PWND* w, double x, double y) {
  HDLS* h = Active();
  if (!h || !w) return;
  PEVT e = Blank(w, EvEntered);
  Global(w, x, y, e.x, e.y);
  h->Enqueue(e, 1);
}

void PushLeave(PWND* w) {
  HDLS* h = Active();
  if (!h || !w) return;
  h->Enqueue(Blank(w, EvExited), 1);
}

void PushFlags(unsigned flags, PWND* w) {
  HDLS* h = Active();
  if (!h) return;
  if (!w) w = h->KeyWindow();
  PEVT e = Blank(w, EvFlagsChanged);
  e.flags = flags;
  h->Enqueue(e, 1);
}

void PushActivate() {
  HDLS* h = Active();
  if (h) h->Enqueue(Blank(nullptr, EvAppKit), 1);
}

void UserMove(PWND* w, int left, int top) {
  HDLS* h = Active();
  if (!h || !w) return;
  PRCT f = w->frame;
  f.x = left;
  // Left and top place the outer frame, chrome included: on a screen 800 high, top 50 and height
  // 300 give y 450.
  f.y = h->screen.h - top - f.h;
  h->SetFrame(w, f, 0);
}

void UserResize(PWND* w, int width, int height) {
  HDLS* h = Active();
  if (!h || !w) return;
  PRCT f = w->frame;
  double top = f.y + f.h;
  // Width and height are the content's. The side width also counts once at the bottom: 400 by 300
  // with side 4 and title 20 makes a frame of 408 by 324.
  f.w = width + 2 * w->side;
  f.h = height + w->side + w->title;
  f.y = top - f.h;  // the top edge stays
  h->SetFrame(w, f, 1);
}

void UserClose(PWND* w) {
  HDLS* h = Active();
  // Asks at once, ahead of any input still queued; UserCloseAfterInput lets that input go first.
  if (h && w) h->RequestClose(w);
}

void UserCloseAfterInput(PWND* w) {
  HDLS* h = Active();
  if (h && w) h->Enqueue(Blank(w, EvCloseRequest), 1);
}

void UserFocus(PWND* w) {
  HDLS* h = Active();
  if (h && w) h->MakeKey(w);
}

void UserIconify(PWND* w, int iconify) {
  HDLS* h = Active();
  if (!h || !w) return;
  if (iconify) h->Miniaturize(w);
  else h->Deminiaturize(w);
}

void Occlude(PWND* w, int occluded) {
  HDLS* h = Active();
  if (!h || !w) return;
  // Changes only the occlusion value, not visibility or stacking order; OnStack is how the program
  // hears of it.
  w->occlusion = occluded ? 0 : 2;
  if (h->callbacks) h->callbacks->OnStack(w);
}

// Reads the back buffer with y counted from the top. A missing window gives 0, which is also
// black.
unsigned ReadPixel(PWND* w, int x, int y) {
  if (!w || !w->context) return 0;
  return w->context->Pixel(x, y);
}

const char* Title(PWND* w) { return w ? w->titleText.data : ""; }

int Stack(int* numbers, int max) {
  HDLS* h = Active();
  return h ? h->VisibleNumbersFrontToBack(numbers, max) : 0;
}

PCUR* CurrentCursor() {
  HDLS* h = Active();
  return h ? h->shownCursor : nullptr;
}

static PBIT* ForeignItem(HDLS* h) {
  PBIT* item = h->AddBoardItem();
  return item;
}

void ForeignCopyText(const char* utf8) {
  HDLS* h = Active();
  if (!h) return;
  h->ClearBoard();
  // The count must rise by hand here, as a program watching ChangeCount has no other sign that the
  // board was replaced.
  ++h->board.changeCount;
  PBIT* item = ForeignItem(h);
  if (!item) return;
  item->data[TypeUtf8Text].Load(utf8);
  item->data[TypePlainText].Load(utf8);
  item->has[TypeUtf8Text] = item->has[TypePlainText] = 1;
}

// Makes one item per URL. If an item cannot be added, those before it stay on the board.
void ForeignCopyFiles(const char* const* urls, int count) {
  HDLS* h = Active();
  if (!h) return;
  h->ClearBoard();
  ++h->board.changeCount;
  for (int i = 0; i < count; ++i) {
    PBIT* item = ForeignItem(h);
    if (!item) return;
    item->data[TypeFileUrl].Load(urls[i]);
    item->data[TypeUtf8Text].Load(urls[i]);  // file items also carry their URL as text
    item->has[TypeFileUrl] = item->has[TypeUtf8Text] = 1;
  }
}

void ForeignCopyPng(const unsigned char* bytes, long size) {
  HDLS* h = Active();
  if (!h) return;
  h->ClearBoard();
  ++h->board.changeCount;
  PBIT* item = ForeignItem(h);
  if (!item) return;
  // The size is passed because PNG data contains zero bytes and cannot be measured as a string.
  item->data[TypePng].Load((const char*)bytes, size);
  item->has[TypePng] = 1;
}

const PBRD& PasteboardItems() {
  static PBRD none = {0, nullptr, 0};
  HDLS* h = Active();
  return h ? h->board : none;
}

static void Locate(HDLS* h, PWND* w, double x, double y) {
  h->incoming.window = w;
  h->incoming.x = x;
  // In a window 300 pixels high, row 0 becomes 299 and row 299 becomes 0.
  h->incoming.y = w->height - 1 - y;  // window points, bottom-left: pixel row y from the top
}

unsigned DragEnter(PWND* w, const PBRD& items, unsigned mask, double x, double y) {
  HDLS* h = Active();
  if (!h || !w || !w->acceptsDrops) return 0;
  // The session gets its own item array, so the caller's may go away while the drag lasts.
  delete[] h->incoming.pasteboard.items;
  h->incoming.pasteboard.items = items.count > 0 ? new PBIT[items.count] : nullptr;
  h->incoming.pasteboard.count = h->incoming.pasteboard.items ? items.count : 0;
  for (int i = 0; i < h->incoming.pasteboard.count; ++i)
    for (int t = 0; t < TypeCount; ++t) {
      h->incoming.pasteboard.items[i].data[t] = items.items[i].data[t];
      h->incoming.pasteboard.items[i].has[t] = items.items[i].has[t];
    }
  h->incoming.sourceMask = mask;
  Locate(h, w, x, y);
  return h->callbacks ? h->callbacks->OnDragEnter(&h->incoming) : 0;
}

// Updates only the place; items and mask are those of the last DragEnter, which must come first.
unsigned DragOver(PWND* w, double x, double y) {
  HDLS* h = Active();
  if (!h || !w || !w->acceptsDrops) return 0;
  Locate(h, w, x, y);
  return h->callbacks ? h->callbacks->OnDragOver(&h->incoming) : 0;
}

void DragLeave(PWND* w) {
  HDLS* h = Active();
  if (!h || !w || !w->acceptsDrops) return;
  if (h->callbacks) h->callbacks->OnDragLeave(&h->incoming);
}

int Drop(PWND* w, double x, double y) {
  HDLS* h = Active();
  if (!h || !w || !w->acceptsDrops || !h->callbacks) return 0;
  Locate(h, w, x, y);
  // A refusal here ends the drop before OnDrop, and OnAfterDrop follows only a drop that was
  // taken.
  if (!h->callbacks->OnBeforeDrop(&h->incoming)) return 0;
  int taken = h->callbacks->OnDrop(&h->incoming);
  if (taken) h->callbacks->OnAfterDrop(&h->incoming);
  return taken;
}

void EndOutgoingDrag(unsigned operation) {
  HDLS* h = Active();
  if (!h || !h->dragging) return;
  // Cleared before the callback, so the program sees the drag as over and a nested call returns at
  // once.
  h->dragging = 0;
  if (h->callbacks) h->callbacks->OnDragEnd(&h->outgoing, h->outgoing.x, h->outgoing.y, operation);
}

int OutgoingDragging() {
  HDLS* h = Active();
  return h ? h->dragging : 0;
}

const PBRD& OutgoingItems() {
  static PBRD none = {0, nullptr, 0};
  HDLS* h = Active();
  return h ? h->outgoing.pasteboard : none;
}

void OpenMenu(PMNU* menu) {
  HDLS* h = Active();
  if (h && menu && h->callbacks) h->callbacks->OnMenuUpdate(menu);
}

void Choose(PMIT* item) {
  HDLS* h = Active();
  // Disabled items and separators are ignored, so call OpenMenu first when OnMenuUpdate decides
  // what is enabled.
  if (h && item && item->enabled && !item->separator && h->callbacks) h->callbacks->OnMenuCommand(item);
}

// Windows keep their place from the top-left (frames count from the bottom),
// and a configured window system learns the new size.
void SetScreen(int width, int height) {
  HDLS* h = Active();
  if (!h) return;
  // Taken before the screen is replaced, as it needs the old height: growing from 800 to 1000
  // lifts a frame from y 450 to 650, the same distance from the top. Frames are written directly,
  // without a move callback.
  double rise = height - h->screen.h;
  h->screen = PRCT{0, 0, double(width), double(height)};
  for (int i = 0; i < h->windowCount; ++i)
    if (h->windows[i]) h->windows[i]->frame.y += rise;
  // The cast gives null when there are no callbacks or they are of another type, and the size is
  // then not passed on.
  if (SYST_GRPH* g = dynamic_cast<SYST_GRPH*>(h->callbacks)) {
    g->screenWidth = short(width);
    g->screenHeight = short(height);
  }
}

// Windows carry their own side and title, and those already made are not touched here.
void SetChrome(double side, double title) {
  HDLS* h = Active();
  if (!h) return;
  h->sideWidth = side;
  h->titleHeight = title;
}

void SetIdleHook(void (*hook)(void*), void* data) {
  HDLS* h = Active();
  if (!h) return;
  // Wait calls the hook on every wait; null removes it. The data must stay valid as long as the
  // hook is set.
  h->idleHook = hook;
  h->idleData = data;
}

}  // namespace Headless
