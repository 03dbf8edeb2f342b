// Views: opening from any thread, realizing on the main thread, closing and
// erasing, placement, satellites and the pre-handlers of window and input
// events.
#include "widgets/View.h"

#include "core/Clock.h"

#include <sys/time.h>
#include <time.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "sys/System.h"
#include "sys/Watch.h"
#include "sys/Gadgets.h"
#include "widgets/Globals.h"

namespace {

// Carries a view from opening to erasing and filters the window and input events that reach it.
// Open fills in the view and, on the loop thread, realizes it at once; another thread posts a
// message and waits on a shared OPENING record. Close lets go of clients and focus straight away
// but leaves the erasing to the loop through MsgEndLoop. Pop-ups live in satellite windows, listed
// under satelliteLock and named by key in messages, so that a late message finds nothing instead
// of a freed record. A handler returns 1 when the event ends here and 0 when handling goes on.
struct HOLD {
  LOCK& lock;
  int held;
  explicit HOLD(LOCK& l) : lock(l), held(l.On()) {}
  ~HOLD() {
    if (held) lock.Off();
  }
};

// Modifier bits of a held pointer button.
constexpr unsigned AnyButtonHeld = ModLeft | ModMiddle | ModRight;

// False without a platform too, so callers that test this first may use Platform.
bool OnMainThread() { return Platform && System.IsLoopThread(); }

// Whether the platform still lists the window (compared by address only).
bool IsLiveWindow(PWND* w) {
  if (!w || !Platform) return false;
  for (int i = 0; i < Platform->windowCount; ++i)
    if (Platform->windows[i] == w) return true;
  return false;
}

void DeleteWindowOf(WNDW& window) {
  // A window the platform no longer lists is not deleted again, and the cleared pointer makes a
  // second call do nothing.
  if (IsLiveWindow(window.window)) System.DeleteWindow(window.window);
  window.window = nullptr;
}

// A view's window ends: under the global lock the view lets go of it and the
// exchange entries waiting for the view go, so that a thread sending to the
// view under that lock finds the live window or none, and a message of the
// ended window that is served late finds nothing.
void EndWindowOf(VIEW& view) {
  WNDW ended;
  Global.lock.On();
  ended.window = System.SetViewWindow(&view, nullptr);
  Global.DropExchanges(&view);
  Global.lock.Off();
  // Runs after the lock is released, on the pointer taken out under it.
  DeleteWindowOf(ended);
}

// On the program clock, so that tests of chains of key presses run on the
// test clock.
long MillisecondsNow() { return ClockMs(); }

// Waits until the signal word is set, at most 3 s; whether it was.
int AwaitSignal(pthread_mutex_t& mutex, pthread_cond_t& condition, int& signal) {
  // pthread_cond_timedwait takes an absolute time, so early wake-ups in the loop below do not
  // stretch the 3 seconds.
  timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += 3;
  pthread_mutex_lock(&mutex);
  int rc = 0;
  while (!signal && rc != ETIMEDOUT) rc = pthread_cond_timedwait(&condition, &mutex, &deadline);
  // Read and cleared under the mutex. A signal given before the wait began is still seen here,
  // because the word stays set until then.
  int got = signal;
  signal = 0;
  pthread_mutex_unlock(&mutex);
  return got;
}

void GiveSignal(pthread_mutex_t& mutex, pthread_cond_t& condition, int& signal) {
  pthread_mutex_lock(&mutex);
  signal = 1;
  pthread_cond_broadcast(&condition);
  pthread_mutex_unlock(&mutex);
}

// The event handlers read and set single bytes of the event records by fixed offset through this;
// a change to the layout of those structs must be followed there.
uint8_t* Bytes(void* record) { return static_cast<uint8_t*>(record); }

// How long a thread opening a view waits for the loop before giving up a
// view the loop has not taken up yet (one it is realizing is waited for).
constexpr int OpeningPatienceSeconds = 60;

}  // namespace

// ---- satellites ----------------------------------------------------------------------

VIEW::STLT::STLT() : widget(nullptr), owner(nullptr), signal(0), shown(0), exposed(0), portLost(0), key(0) {
  pthread_mutex_init(&mutex, nullptr);
  pthread_cond_init(&condition, nullptr);
}

VIEW::STLT::~STLT() {
  // The port goes before the window it draws into.
  port.Free();
  DeleteWindowOf(window);
  pthread_cond_destroy(&condition);
  pthread_mutex_destroy(&mutex);
}

// ---- the opening handshake -------------------------------------------------------------

// Shared by a view and the thread waiting for the loop to realize it; the
// last of the two to let go frees it.
struct VIEW::OPENING {
  // The loop goes from Pending to Realizing to Done. The waiting opener may turn Pending into
  // Abandoned, but not Realizing, and nothing leaves Done or Abandoned. One share belongs to the
  // view, the other to the opener.
  enum STEP { Pending, Realizing, Done, Abandoned };
  std::mutex lock;
  std::condition_variable done;
  STEP step = Pending;
  int result = 0;
  int shares = 2;
};

void VIEW::Drop(OPENING* o) {
  bool last;
  {
    std::lock_guard<std::mutex> hold(o->lock);
    last = --o->shares == 0;
  }
  // Deleted outside the block above, because the guard must unlock the record's own mutex before
  // that mutex is destroyed.
  if (last) delete o;
}

// ---- construction ---------------------------------------------------------------------

VIEW::VIEW(unsigned m) : satelliteCounter(0), kind(1), mode(uint16_t(m)), opening(nullptr) {
  nested = nullptr;
  position.Set(NoCoordinate, NoCoordinate);
  size.Set(0, 0);
  sideWidth = titleHeight = 0;
  driftX = driftY = 0;
  Reset();
}

// Leaves size, side width, title height, drift and the satellite counter alone, so they last
// through Erase and a later Open, and satellite keys go on counting. Window, port and satellites
// are not released here; Erase does that.
void VIEW::Reset() {
  kind = 1;
  key = 0;
  openFlags = 0;
  parent = nullptr;
  client = nullptr;
  nested = nullptr;
  position.Set(NoCoordinate, NoCoordinate);
  minimum.Set(0, 0);
  pressTracking = satellitesOpen = opened = 0;
  lastKeyTime = 0;
  lastKeyCode = pressCount = 0;
  state = 0;
  shownChildren = 0;
  icon = nullptr;
  defaultCursor = currentCursor = nullptr;
}

VIEW::~VIEW() {
  // A folder or device watcher must not post to a view that is gone.
  ForgetClosingView(this);
  // From here a posted serial or a window event no longer leads to this view.
  System.DropWindowMapping(nullptr, this);
  if (Global.focusedView == this) Global.focusedView = nullptr;
  if (System.focusedView == this) System.focusedView = nullptr;
  satelliteLock.On();
  while (STLT** s = satellites.FirstItem()) {
    STLT* record = *s;
    satellites.RemoveNode(satellites.first);
    delete record;
  }
  satelliteLock.Off();
  port.Free();
  EndWindowOf(*this);
  CloseConsultants();
  if (opening) Drop(opening);  // never realized: its waiter gave up
}

// ---- opening and closing ------------------------------------------------------------------

int VIEW::Open(char16_t const* text, AREA where, VIEW* from, unsigned flags, VIEW_CLNT* by, unsigned k,
               CRSR* cursor, ICON* picture) {
  // The Opening bit also refuses a second Open while the first still waits for the loop.
  if (opened || (state & Opening)) return 0;
  if (by && (flags & (FocusIfOpen | CloseIfOpen)) && !by->NeedConsultant(k, flags)) return 0;
  VIEW_CLNT& own = *this;
  if (!own.owner && !own.consultants.IsValid()) own.owner = this;
  AREA place;
  // A rectangle supplied by the client is used as it is; the margins below apply to the caller's
  // own rectangle.
  if (!((flags & ReuseRectangle) && by && by->TrackConsultant(k, place))) {
    place = where;
    if (!(flags & Borderless)) {
      int w = place.LayWidth(), h = place.LayHeight();
      int title = titleHeight ? titleHeight : System.titleHeight;
      int sw = System.screenWidth, sh = System.screenHeight;
      // Keeps 15 pixels to the screen edges, plus the title at the top. On a screen 1000 wide, a
      // view from 900 to 1200 moves to 685 to 985. Right and bottom are corrected last, so they
      // win when the view is larger than the screen.
      if (place.left < 15) place.left = 15, place.right = 15 + w;
      if (place.top < 15 + title) place.top = 15 + title, place.bottom = place.top + h;
      if (place.right > sw - 15) place.right = sw - 15, place.left = place.right - w;
      if (place.bottom > sh - 15) place.bottom = sh - 15, place.top = place.bottom - h;
    }
  }
  caption.Load(text);
  area = place;
  parent = from;
  // The caller's two lowest flag bits are dropped, and WithParent is added when a parent was
  // given.
  openFlags = (flags & ~3u) | (from ? unsigned(WithParent) : 0u);
  // The parent stands in for a missing client; the callbacks later compare the two so that it is
  // not told twice.
  client = by ? by : (from ? static_cast<VIEW_CLNT*>(from) : nullptr);
  key = k;
  defaultCursor = currentCursor = cursor;
  icon = picture;
  state |= Opening;
  // The loop thread must not wait for a message it would have to serve itself. The fields above
  // are filled in before either path, since Realize reads them.
  if (OnMainThread()) return Realize();
  OPENING* o = new OPENING;
  opening = o;
  // The message carries a serial, not a pointer, so a view destroyed before the loop gets to it is
  // simply not found.
  unsigned serial = System.MakeWindowMapping(nullptr, this);
  if (!serial || !System.SendMessage(System.loopView, MsgRealizeView, long(serial), 0)) {
    state &= ~Opening;
    opening = nullptr;
    // No message went out, so no one else holds a share and the record is deleted directly.
    delete o;
    return 0;
  }
  // From here on the loop may realize, close and free the view: only the
  // handshake is read. A loop that has stopped never answers: after a long
  // wait a view not yet taken up is given up (the loop will not make it).
  int result = 0;
  {
    std::unique_lock<std::mutex> hold(o->lock);
    // The step is tested under the same lock Realize takes, so either the loop has started and is
    // waited for to the end, or the view is given up and Realize will refuse it.
    if (!o->done.wait_for(hold, std::chrono::seconds(OpeningPatienceSeconds), [o] { return o->step == OPENING::Done; })) {
      if (o->step == OPENING::Pending)
        o->step = OPENING::Abandoned;
      else
        o->done.wait(hold, [o] { return o->step == OPENING::Done; });
    }
    result = o->step == OPENING::Done ? o->result : 0;
  }
  Drop(o);
  return result;
}

void VIEW::SetMinimumSize(PAIR smallest) {
  minimum = smallest;
  // Before realization the size is just stored; Realize hands it to the platform.
  if (window.window && OnMainThread()) Platform->SetMinimumSize(window.window, smallest.x, smallest.y);
}

int VIEW::Realize() {
  OPENING* o = opening;
  // Taken out of the view first, so that the destructor does not drop the same share again if a
  // callback below ends the view.
  opening = nullptr;
  if (o) {
    std::lock_guard<std::mutex> hold(o->lock);
    if (o->step == OPENING::Abandoned) {
      state &= ~Opening;
    } else {
      o->step = OPENING::Realizing;
    }
  }
  // Read without the lock: Abandoned is final, and after Realizing the opener no longer changes
  // the step.
  if (o && o->step == OPENING::Abandoned) {
    Drop(o);
    return 0;
  }
  PWND* w = System.CreateWindow(caption.data, area, parent ? parent->window.window : nullptr, openFlags,
                                currentCursor ? currentCursor->cursor : nullptr, icon);
  if (w) {
    // Window, mapping and port are in place before the window is shown and before the client is
    // told, so both events and callbacks find a complete view.
    System.SetViewWindow(this, w);
    System.MakeWindowMapping(w, this);
    if (minimum.x > 0 || minimum.y > 0) Platform->SetMinimumSize(w, minimum.x, minimum.y);
    window.SetCaption(caption.data);  // the title bar shows it from the first map on
    port.Configure(window);
    if (!(openFlags & DontShow)) window.Show(openFlags);
    if ((openFlags & TakeFocus) && window.TakeFocus()) state |= Focused;
    if (!(openFlags & Borderless)) System.DetectChromeOffset(this);
    if (client) client->OnViewOpening(this, key);
    if (parent && static_cast<VIEW_CLNT*>(parent) != client) parent->OnViewOpening(this, key);
    opened = 1;
  }
  // Opening is still set during the callbacks, so an Open called from one of them is refused. If
  // no window could be made, opened is still 0 and that is the result.
  state &= ~Opening;
  int result = opened;
  if (o) {
    {
      std::lock_guard<std::mutex> hold(o->lock);
      o->result = result;
      o->step = OPENING::Done;
    }
    // Notified after unlocking; the share held here keeps the record alive until Drop.
    o->done.notify_all();
    Drop(o);
  }
  return result;
}

// Cuts the view's ties while its window still exists: dependants are closed first, then focus goes
// to a visible parent, then client and parent are told. Focused is cleared here only if the parent
// really took the focus.
void VIEW::Withdraw() {
  CloseConsultants();
  if (nested) nested->Close();
  if ((state & Focused) && parent && (parent->state & Visible) && parent->window.TakeFocus()) state &= ~Focused;
  if (Global.focusedView == this) Global.focusedView = nullptr;
  if (System.focusedView == this) System.focusedView = nullptr;
  if (client) client->OnViewClosing(this, key);
  if (parent && static_cast<VIEW_CLNT*>(parent) != client) parent->OnViewClosing(this, key);
  ForgetClosingView(this);
  // What waits for a closing view is not taken any more.
  Global.DropExchanges(this);
}

int VIEW::Close() {
  if (state & Closing) return 0;
  // Makes a second Close return 0, and tells the MsgEndLoop handler that Withdraw has already run.
  state |= Closing;
  Withdraw();
  if (System.loopView) {
    int posted = System.SendMessage(this, MsgEndLoop, 0, MsgSenderMark);
    if (posted) return posted;
  }
  // Reached without a loop or when the message could not be sent; the view is then erased on the
  // calling thread.
  Erase();
  return 1;
}

void VIEW::Erase() {
  ForgetClosingView(this);
  System.DropWindowMapping(nullptr, this);
  // A view of mode 2 owns itself: it is deleted here, so a caller must not touch it after Erase.
  // Other views are emptied and can be opened again.
  if (mode == 2) {
    delete this;
    return;
  }
  Reset();
  VIEW_CLNT::Erase();
  satelliteLock.On();
  while (STLT** s = satellites.FirstItem()) {
    STLT* record = *s;
    satellites.RemoveNode(satellites.first);
    delete record;
  }
  satelliteLock.Off();
  port.Free();
  // The freed port is set up anew, since the same object serves the next Open.
  port.Init();
  EndWindowOf(*this);
}

void VIEW::Hide(unsigned flags) {
  if ((state & Focused) && parent && (parent->state & Visible) && parent->window.TakeFocus()) state &= ~Focused;
  window.Hide();
  state |= flags;
}

// Puts the view away on its client's behalf. ShowAsked records that it was visible, and until
// HiddenByClient is cleared a plain Show only sets ShowAsked again; Show with the HiddenByClient
// flag brings the view back.
void VIEW::HideView(VIEW* v) {
  if ((v->state & Focused) && v->parent && (v->parent->state & Visible) && v->parent->window.TakeFocus())
    v->state &= ~Focused;
  if (v->window.IsVisible()) v->state |= ShowAsked;
  v->window.Hide();
  v->state |= HiddenByClient;
}

void VIEW::Show(unsigned flags) {
  if (!(flags & HiddenByClient) && (state & HiddenByClient)) {
    state |= ShowAsked;  // shown when the client lets it
    return;
  }
  state &= ~ShowAsked;
  // Windows are mapped by the loop: a worker (a timer) only asks it to.
  if (!OnMainThread()) {
    // The loop answers by calling Show again with the same flags, this time on its own thread.
    System.SendMessage(this, MsgShowView, long(flags), 0);
    return;
  }
  window.Show(0);
  state &= ~HiddenByClient;
}

void VIEW::Render(AREA a) {
  // An empty area stands for the whole inner area. If the port cannot be held, nothing is drawn.
  if (a.IsEmpty()) a = AREA(0, 0, size.x, size.y);
  // A worker may be drawing into the window meanwhile (a canvas's display copy).
  if (!port.Hold()) return;
  port.background = WidgetGround;
  port.Clear(a);
  port.Release();
}

void VIEW::SetCaption(char16_t const* text) {
  caption.Load(text);
  window.SetCaption(caption.data);
}

void VIEW::SetNotice(char16_t const* notice, unsigned) {
  // The window layer shows the view's caption: it holds the strip while the
  // title is set, then the stored caption comes back.
  TEXT<char16_t> kept;
  kept.Take(caption);
  // Caption "Map" and notice "saving" show as "Map - saving", while the stored caption ends up as
  // "Map" again.
  caption.Load(kept).Append(u" - ");
  if (notice) caption.Append(notice);
  window.SetCaption(caption.data);
  caption.Take(kept);
}

void VIEW::Scroll(AREA a, int dx, int dy) {
  AREA dirty;
  if (window.SwapDirtyArea(dirty)) Render(dirty);
  AREA dest = a;
  if (a.IsEmpty()) {
    dest = AREA(dx, dy, dx, dy);
  } else {
    if (dx < 0) dest.right += dx;
    else dest.left += dx;
    if (dy < 0) dest.bottom += dy;
    else dest.top += dy;
  }
  if (!dest.IsEmpty()) {
    port.Hold();
    port.Clip(AREA());
    port.Release();
  }
  if (a.LayHeight() > 0) Render(AREA(a.left, a.top, a.right, a.top + a.LayHeight()));
}

// ---- pop-ups -------------------------------------------------------------------------------

void VIEW::UbicateDeploy(AREA& a, AREA anchor, int width, int height) {
  // Keeps a pop-up 5 pixels inside the given width and height and, where it can, off its anchor.
  // At width 1000, a pop-up from 900 to 1100 moves to 795 to 995; if it then covers an anchor from
  // 880 to 960, it goes flush to the anchor's left, 680 to 880. The vertical half works the same
  // way.
  int maxX = width - 5, maxY = height - 5, w = a.LayWidth(), h = a.LayHeight();
  auto overlaps = [&]() { return !anchor.IsEmpty() && a.Intersects(anchor); };
  int over = a.right - maxX;
  if (over > 0) {
    a.left -= over, a.right -= over;
    if (overlaps()) a.right = anchor.left, a.left = a.right - w;
  }
  int under = 5 - a.left;
  // The excess on the right counts against the lack on the left: a pop-up wider than the room is
  // not pushed back and forth but cut by the limits at the end.
  if (under > 0 && under > over) {
    a.left += under, a.right += under;
    if (overlaps() && anchor.right >= 6) a.left = anchor.right, a.right = a.left + w;
  }
  over = a.bottom - maxY;
  if (over > 0) {
    a.top -= over, a.bottom -= over;
    if (overlaps()) a.bottom = anchor.top, a.top = a.bottom - h;
  }
  under = 5 - a.top;
  if (under > 0 && under > over) {
    a.top += under, a.bottom += under;
    if (overlaps() && anchor.bottom >= 6) a.top = anchor.bottom, a.bottom = a.top + h;
  }
  if (a.left < 5) a.left = 5;
  if (a.right > maxX) a.right = maxX;
  if (a.top < 5) a.top = 5;
  if (a.bottom > maxY) a.bottom = maxY;
}

VIEW::STLT* VIEW::MakeSatellite(WDGT* widget, AREA& a, AREA anchor, PAIR offset, WDGT* owner, unsigned flags) {
  // s turns widget coordinates into screen coordinates: the view's origin on the screen plus the
  // caller's offset.
  PAIR s(0, 0);
  window.ToScreen(s);
  s.x += offset.x;
  s.y += offset.y;
  AREA screen(a.left + s.x, a.top + s.y, a.right + s.x, a.bottom + s.y);
  AREA screenAnchor = anchor.IsEmpty() ? anchor : AREA(anchor.left + s.x, anchor.top + s.y, anchor.right + s.x, anchor.bottom + s.y);
  if (!(flags & 0x20)) UbicateDeploy(screen, screenAnchor, System.screenWidth, System.screenHeight);
  a = AREA(screen.left - s.x, screen.top - s.y, screen.right - s.x, screen.bottom - s.y);
  // With flag 4 the window covers the anchor as well as the pop-up.
  if ((flags & 4) && !screenAnchor.IsEmpty()) screen.Include(screenAnchor);
  STLT* record = new (std::nothrow) STLT;
  if (!record) return nullptr;
  record->widget = widget;
  record->owner = owner;
  record->area = screen;
  satelliteLock.On();
  // Counted up before use, so keys start at 1 and 0 can mean none in the searches below. The
  // record is listed before opening because OpenSatellite finds it by key.
  record->key = ++satelliteCounter;
  satellites.InsertItem(&record, 0);
  satelliteLock.Off();
  int ok;
  if (OnMainThread()) {
    ok = OpenSatellite(record->key);
  } else {
    // The signal is also given when opening failed, so the window itself is checked after the
    // wait.
    ok = System.SendMessage(this, MsgOpenSatellite, long(record->key), 0) &&
         AwaitSignal(record->mutex, record->condition, record->signal) && record->window.window;
  }
  if (!ok) {
    // Once the record is out of the list, an opening message served after the timeout finds no
    // such key.
    DeleteSatellite(record->key);
    return nullptr;
  }
  PAIR origin(0, 0);
  window.ToScreen(origin);
  // The caller gets the real placement in widget coordinates, the record keeps it relative to the
  // view's origin. With the view at 100,50, an offset of 10,20 and the window at 150,120, a starts
  // at 40,50 and the record at 50,70.
  a = AREA(record->area.left - s.x, record->area.top - s.y, record->area.right - s.x, record->area.bottom - s.y);
  record->area = AREA(record->area.left - origin.x, record->area.top - origin.y, record->area.right - origin.x,
                      record->area.bottom - origin.y);
  satellitesOpen = 1;
  return record;
}

int VIEW::OpenSatellite(unsigned k) {
  HOLD hold(satelliteLock);
  STLT* record = nullptr;
  for (LIST<STLT*>::ITER it = satellites.Top(); it && !record; ++it)
    if ((*it)->key == k) record = *it;
  if (!record) return 0;
  int result = 0;
  if (!record->window.window && !record->area.IsEmpty()) {
    record->window.window = System.CreateWindow(nullptr, record->area, window.window, 0x42, nullptr, nullptr);
    if (record->window.window && record->port.Configure(record->window)) {
      // Mapped to this view, so the pop-up's events arrive here and are told apart by their
      // window.
      System.MakeWindowMapping(record->window.window, this);
      record->window.Show(0);
      result = record->window.LayPlacement(record->area);
    }
  }
  // Given with satelliteLock still held, so the record cannot be removed before the signal is set.
  GiveSignal(record->mutex, record->condition, record->signal);
  return result;
}

void VIEW::DestroySatellite(STLT* s) {
  // The mapping is dropped while the window pointer is still there; deleting the record ends the
  // window. Callers hold satelliteLock and have taken the record off the list.
  if (s->window.window) System.DropWindowMapping(s->window.window, this);
  delete s;
}

int VIEW::CloseSatellite(WDGT* widget) {
  unsigned k = 0;
  {
    HOLD hold(satelliteLock);
    for (LIST<STLT*>::ITER it = satellites.Top(); it && !k; ++it)
      if ((*it)->widget == widget) k = (*it)->key;
  }
  if (!k) return 0;
  // The key is posted rather than the record, which may be gone when the loop serves the message.
  if (!OnMainThread()) return System.SendMessage(this, MsgCloseSatellite, long(k), 0);
  return DeleteSatellite(k);
}

// The widget of a satellite about to go is told while its port is still
// lent, and outside the lock: it may wait for a timer that draws there.
void VIEW::LoseSatellitePort(unsigned k) {
  WDGT* going = nullptr;
  {
    HOLD hold(satelliteLock);
    for (LIST<STLT*>::ITER it = satellites.Top(); it && !going; ++it)
      if ((*it)->key == k) going = (*it)->widget;
  }
  if (going) going->LosePort();
}

int VIEW::DeleteSatellite(unsigned k) {
  LoseSatellitePort(k);
  HOLD hold(satelliteLock);
  // Searched again by key, as the list may have changed while the widget was told outside the
  // lock. A key no longer there still counts as closed.
  for (LIST<STLT*>::ITER it = satellites.Top(); it; ++it)
    if ((*it)->key == k) {
      STLT* s = *it;
      satellites.RemoveItem(it);
      DestroySatellite(s);
      break;
    }
  satellitesOpen = satellites.IsValid() ? 1 : 0;
  return 1;
}

int VIEW::CloseExpansion() {
  // The first pass tells one widget per round and takes the lock only to pick it; portLost marks
  // those already picked, so the loop ends. The records are destroyed in the second pass.
  for (;;) {
    unsigned k = 0;
    {
      HOLD hold(satelliteLock);
      for (LIST<STLT*>::ITER it = satellites.Top(); it && !k; ++it)
        if (!(*it)->portLost) {
          (*it)->portLost = 1;
          k = (*it)->key;
        }
    }
    if (!k) break;
    LoseSatellitePort(k);
  }
  HOLD hold(satelliteLock);
  while (STLT** first = satellites.FirstItem()) {
    STLT* s = *first;
    satellites.RemoveNode(satellites.first);
    // Read before the record is destroyed; the message then reports a satellite that is already
    // gone.
    WDGT* told = s->owner ? s->owner : s->widget;
    DestroySatellite(s);
    MSSG_EVNT m{};
    m.kind = EvntMessage;
    m.code = MsgSatelliteClosed;
    if (told) told->OnMessage(m);
  }
  satellitesOpen = 0;
  return 1;
}

VIEW::STLT* VIEW::FindSatellite(PWND* w) {
  if (!w || w == window.window) return nullptr;
  HOLD hold(satelliteLock);
  for (LIST<STLT*>::ITER it = satellites.Top(); it; ++it)
    if ((*it)->window.window == w) return *it;
  return nullptr;
}

GRPH* VIEW::LayWidgetPort(WDGT* widget, PAIR& offset, AREA& clip, unsigned flags) {
  if (flags & 1) {
    HOLD hold(satelliteLock);
    for (LIST<STLT*>::ITER it = satellites.Top(); it; ++it)
      if ((*it)->widget == widget && (*it)->window.window) {
        // Shifts the offset from view to satellite coordinates: with the satellite at 50,70 an
        // offset of 60,90 becomes 10,20. The clip is cleared because the view's clipping does not
        // apply in a separate window.
        offset.x -= (*it)->area.left;
        offset.y -= (*it)->area.top;
        clip.Clear();
        return &(*it)->port;
      }
  }
  return &port;
}

int VIEW::OnWidgetDeploy(WDGT* widget, AREA& a, AREA anchor, PAIR offset, WDGT* owner, unsigned flags) {
  if (!widget) return 0;
  if (flags & 1) return MakeSatellite(widget, a, anchor, offset, owner, flags) != nullptr;
  if (flags & 2) return CloseSatellite(widget);
  return 0;
}

// ---- window handlers ----------------------------------------------------------------------

int VIEW::OnWindowShow(SHOW_EVNT& e) {
  if (e.window == window.window) {
    // ShownUnfocused is used up by the first focus event after the window appears, see OnFocusIn.
    state = e.shown ? (state | Visible | ShownUnfocused) : (state & ~(Visible | ShownUnfocused));
  } else if (STLT* s = FindSatellite(e.window)) {
    s->shown = e.shown;
  } else {
    shownChildren += e.shown ? 1 : -1;
  }
  return 1;
}

int VIEW::OnWindowMove(MOVE_EVNT& e) {
  if (e.window != window.window) return 1;
  // Pop-ups were placed on the screen for the old position, so they are closed, not moved along.
  if (satellitesOpen) CloseExpansion();
  position.Set(e.left, e.top);
  if (e.frame) position.Set(e.left + sideWidth, e.top + titleHeight);
  state |= Moved;
  return 1;
}

int VIEW::OnWindowResize(SIZE_EVNT& e) {
  if (e.window != window.window) return 1;
  if (satellitesOpen) CloseExpansion();
  PAIR old = position, oldSize = size;
  if (e.frame) {
    position.Set(e.left + sideWidth, e.top + titleHeight);
    // A frame event gives outer sizes: with sides of 4 and a title of 24, a frame of 408 x 328
    // holds 400 x 300.
    size.Set(e.width - 2 * sideWidth, e.height - sideWidth - titleHeight);
  } else {
    position.Set(e.left, e.top);
    size.Set(e.width, e.height);
  }
  // A repeated size needs no new layout, though the position above is still taken; the first event
  // goes through because Resized is not set yet.
  if (size == oldSize && (state & Resized)) return 1;
  if (old.x != NoCoordinate && (state & Resized)) {
    driftX += old.x - position.x;
    driftY += old.y - position.y;
  }
  port.width = size.x;
  port.height = size.y;
  Distribute();
  // Shrinking uncovers nothing, so it need not bring an expose event; views with this flag are
  // repainted here.
  if ((openFlags & RepaintOnShrink) && (size.x < oldSize.x || size.y < oldSize.y)) Render(AREA());
  state |= Resized;
  return 1;
}

int VIEW::OnWindowStack(STCK_EVNT& e) {
  if (e.window != window.window) return 1;
  state = e.state == 1 ? (state | OnScreen) : (state & ~OnScreen);
  state = e.state == 2 ? (state | Occluded) : (state & ~Occluded);
  return 1;
}

int VIEW::OnWindowExpose(EXPS_EVNT& e) {
  if (e.window == window.window) {
    PAIR inner;
    // When the first expose comes before any resize, a resize is made up from the window's inner
    // size, so the widgets are laid out before they are drawn.
    if (!(state & Resized) && window.LayInternalSizes(inner)) {
      SIZE_EVNT z{0, 0, window.window, 0, 0, inner.x, inner.y, 0};
      OnWindowResize(z);
    }
    Render(e.area);
    state |= Visible | Exposed;
  } else if (STLT* s = FindSatellite(e.window)) {
    MSSG_EVNT m{};
    m.kind = EvntMessage;
    m.code = MsgSatelliteRepaint;
    AREA moved(e.area.left + s->area.left, e.area.top + s->area.top, e.area.right + s->area.left,
               e.area.bottom + s->area.top);
    static_assert(sizeof m.data1 + sizeof m.words >= sizeof(AREA));
    // The area, in view coordinates, is laid over data1 and the words after it; the receiver must
    // read it back the same way.
    memcpy(&m.data1, &moved, sizeof moved);
    WDGT* told = s->owner ? s->owner : s->widget;
    s->exposed = 1;
    if (told) told->OnMessage(m);
  }
  return 1;
}

// ---- focus and input ------------------------------------------------------------------------

bool VIEW::HasModalConsultant() {
  VIEW_CLNT& own = *this;
  return own.modalOpen != 0;
}

int VIEW::OnFocusIn(FCLZ_EVNT& e) {
  if (STLT* s = FindSatellite(e.window)) {
    if (s->widget) s->widget->SetFocused(1, 0x20000);
    return 1;
  }
  if (state & ShownUnfocused) {
    // The first focus after showing goes back to the parent when the flag asks for it; if the
    // message cannot be sent, the view goes on and takes the focus itself.
    state &= ~ShownUnfocused;
    if ((openFlags & FocusBackToParent) && parent && System.SendMessage(parent, MsgFocusHandOver, 0, MsgSenderMark))
      return 1;
  }
  // A modal consultant takes the focus instead.
  if (!CanTakeFocus(e)) return 1;
  if (state & Focused) return 1;
  Global.focusedView = this;
  System.focusedView = this;
  state |= Focused;
  return 0;
}

int VIEW::OnFocusOut(FCLZ_EVNT& e) {
  if (STLT* s = FindSatellite(e.window)) {
    if (s->widget) s->widget->SetFocused(0, 0x20000);
    return 1;
  }
  state &= ~Focused;
  if (Global.focusedView == this) Global.focusedView = nullptr;
  if (System.focusedView == this) System.focusedView = nullptr;
  if (satellitesOpen) CloseExpansion();
  if (openFlags & Transient) {
    // The view may be gone after Close, so nothing of it is touched below.
    Close();
    return 1;
  }
  return 0;
}

void VIEW::MapSatellite(CRSR_EVNT& e) {
  STLT* s = FindSatellite(e.window);
  if (!s) return;
  if (Bytes(&e)[28]) {
    // Widgets in a pop-up thus see the same coordinates as those in the view: a point 5,8 in a
    // satellite at 50,70 becomes 55,78.
    e.x += s->area.left;
    e.y += s->area.top;
  }
  Bytes(&e)[32] = 1;
}

int VIEW::OnButtonPress(CRSR_EVNT& e) {
  if (HasModalConsultant()) return 1;
  MapSatellite(e);
  if (e.modifiers & ModOption) e.button = 3;
  // Remembers a press that began here, so OnButtonRelease still passes its release on if a modal
  // consultant has opened in between.
  if (e.modifiers & AnyButtonHeld) pressTracking = 1;
  Bytes(&e)[31] = 1;
  return 0;
}

int VIEW::OnButtonRelease(CRSR_EVNT& e) {
  if (HasModalConsultant() && !pressTracking) return 1;
  MapSatellite(e);
  if (pressTracking && !(e.modifiers & AnyButtonHeld)) pressTracking = 0;
  return 0;
}

int VIEW::OnCursorMove(CRSR_EVNT& e) {
  if (HasModalConsultant()) return 1;
  MapSatellite(e);
  if (!(state & PointerMoved)) {
    Bytes(&e)[30] = 1;
    state |= PointerMoved;
  }
  Bytes(&e)[31] = (e.modifiers & AnyButtonHeld) ? 1 : 0;
  return 0;
}

int VIEW::OnCursorEnter(CRSR_EVNT& e) {
  if (HasModalConsultant()) return 1;
  MapSatellite(e);
  Bytes(&e)[31] = (e.modifiers & AnyButtonHeld) ? 1 : 0;
  state |= PointerInside;
  return 0;
}

int VIEW::OnCursorLeave(CRSR_EVNT& e) {
  MapSatellite(e);
  Bytes(&e)[31] = (e.modifiers & AnyButtonHeld) ? 1 : 0;
  // Unlike entering, leaving is not held back by a modal consultant, so PointerInside does not
  // stay set.
  state &= ~PointerInside;
  return 0;
}

int VIEW::OnKeyPress(KYBD_EVNT& e) {
  // The chain of same-key presses is the view's own count: the record's
  // repeat flag stays the platform's (auto-repeat of a held key), so a second
  // quick press of a key is never taken for a repeat.
  long now = MillisecondsNow();
  if (now - lastKeyTime > KeyChainGapMs) pressCount = 0;
  lastKeyTime = now;
  if (e.keyCode != lastKeyCode) {
    lastKeyCode = uint16_t(e.keyCode);
    pressCount = 0;
  }
  // Quick presses of A, A, B count 1, 2, 1. A pause longer than KeyChainGapMs, or the release of a
  // different key, also starts the count again.
  ++pressCount;
  if (FindSatellite(e.window)) Bytes(&e)[39] = 1;
  return 0;
}

int VIEW::OnKeyRelease(KYBD_EVNT& e) {
  if (e.keyCode != lastKeyCode) pressCount = 0;
  if (FindSatellite(e.window)) Bytes(&e)[39] = 1;
  return 0;
}

int VIEW::OnMessage(MSSG_EVNT& m) {
  switch (m.code) {
    case MsgRealizeView: {
      // Only views map windows, so the listener is a view.
      VIEW* v = static_cast<VIEW*>(System.FindMappedView(unsigned(m.data1)));
      if (v) v->Realize();
      return 1;
    }
    case MsgEndLoop:
      // Sent without Close: the openers must still let go of the view.
      if (!(state & Closing)) {
        state |= Closing;
        Withdraw();
      }
      // May delete the view, so the handler returns at once.
      Erase();
      return 1;
    case MsgFullScreen:
      if ((openFlags & Resizable) && !parent) window.Magnify();
      return 1;
    case MsgMinimise:
      if (!parent) window.Iconify();
      return 1;
    case MsgReconfigure: {
      HOLD hold(clientLock);
      for (LIST<VIEW*>::ITER it = consultants.Top(); it; ++it) System.SendMessage(*it, MsgReconfigure, m.data1, 0);
      // Returns 0, so this view's own handling goes on after its consultants were told.
      return 0;
    }
    case MsgShowView: {
      bool shown = window.IsVisible();
      Show(unsigned(m.data1));
      // A modal view shown late takes the keyboard its parent holds.
      if (!shown && window.IsVisible() && (openFlags & Modal) && parent && parent->window.HasFocus() &&
          window.TakeFocus())
        state |= Focused;
      return 1;
    }
    case MsgOpenSatellite:
      OpenSatellite(unsigned(m.data1));
      return 1;
    case MsgCloseSatellite:
      DeleteSatellite(unsigned(m.data1));
      return 1;
    case MsgHelpTimer: {
      WDGT* told = nullptr;
      {
        HOLD hold(satelliteLock);
        // data1 is only compared as an address, never followed, so a widget that has gone is not
        // touched. The message itself is sent after the lock is released.
        for (LIST<STLT*>::ITER it = satellites.Top(); it && !told; ++it)
          if ((*it)->widget == reinterpret_cast<WDGT*>(m.data1)) told = (*it)->owner ? (*it)->owner : (*it)->widget;
      }
      if (told) {
        MSSG_EVNT paint{};
        paint.kind = EvntMessage;
        paint.code = 264;
        told->OnMessage(paint);
      }
      return 1;
    }
    case MsgShowLiteral:
      // The notice (DisplayNotice with literal data1, this view as parent,
      // flags 16) is shown here once the forms exist.
      return 1;
    case MsgIdle:
      return 1;
    case MsgFocusHandOver:
      if (state & Visible) window.TakeFocus();
      return 1;
    case MsgDrop:
      // The view takes the focus, but 0 is returned so that the drop itself is still handled.
      if ((state & Visible) && !(state & Focused)) window.TakeFocus();
      return 0;
    default:
      return 0;
  }
}
