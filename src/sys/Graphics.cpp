// SYST_GRPH start-up and the window callbacks of the layer.
#include "sys/Graphics.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "sys/Paths.h"
#include "sys/System.h"
#include "sys/WindowListener.h"

WNDW_LSTN::~WNDW_LSTN() {
  if (System.clipboardOwner == this) System.clipboardOwner = nullptr;
  if (System.loopView == this) System.loopView = nullptr;
  if (System.focusedView == this) System.focusedView = nullptr;
}

SYST_GRPH::SYST_GRPH()
    : mainMenu(nullptr), mainMenuOwner(nullptr), screenWidth(0), screenHeight(0), screenDepth(24), gamma(2.2),
      activated(0), menuCommandSeen(0), loopView(nullptr), clipboardOwner(nullptr), clipboardCode(0),
      dragSource(nullptr), dragSession(nullptr), dropKind(0), dropOperation(0), loopThread(pthread_self()),
      focusedView(nullptr), sideWidth(0), titleHeight(0), dragCursor(nullptr), quitAt(0) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mapMutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

SYST_GRPH::~SYST_GRPH() {
  windowMap.Erase();
  pthread_mutex_destroy(&mapMutex);
}

int SYST_GRPH::Configure(unsigned) {
  loopThread = pthread_self();
  if (!Platform) Platform = PLTF::Choose();
  if (!Platform) return 0;  // Choose said why
  Platform->Configure(this);
  PRCT s = Platform->MainScreenFrame();
  screenWidth = short(s.w);
  screenHeight = short(s.h);
  int code = Platform->MainScreenDepth();
  screenDepth = code == 544 ? 128 : code == 528 ? 64 : 24;
  const char* g = getenv("SCREEN_GAMMA");
  gamma = g && *g ? atof(g) : 2.2;
  if (!(gamma > 0)) gamma = 2.2;
  const char* quit = getenv("VELUNOR_HEADLESS_QUIT_MS");
  quitAt = quit && *quit ? (unsigned long)(PLTF::NowMs() + atol(quit)) : 0;
  return 1;
}

// The backend goes at the end: the display closes and what the window
// system's libraries hold for it (the menu font, the font configuration) is
// given back.
void SYST_GRPH::Terminate() {
  if (!Platform) return;
  Platform->Shutdown();
  delete Platform;
  Platform = nullptr;
}

int LayFixedTempPath(const char* name, TEXT<char>& path) {
  const char* dir = getenv("VELUNOR_FIXED_TMP");
  path.Clear();
  if (dir && *dir) {
    path.Load(dir);
    if (path.data[path.count - 1] != '/') path.Append('/');
    path.Append(name);
    return 1;
  }
  TEXT<char16_t> wide;
  if (!SYST::LayPrivatePath(name, wide)) return 0;
  return EncodePath(wide.data, path) ? 1 : 0;
}

// ---- coordinates ---------------------------------------------------------------

static int RoundHalf(double v) { return int(v + 0.5); }

AREA SYST_GRPH::FrameToArea(PRCT f) const {
  int left = RoundHalf(f.x);
  int top = screenHeight - RoundHalf(f.y + f.h);
  return AREA(left, top, left + RoundHalf(f.w), top + RoundHalf(f.h));
}

void SYST_GRPH::ContentOf(PWND* w, WNDW_LSTN* view, int& left, int& top, int& width, int& height) {
  AREA a = FrameToArea(Platform->Frame(w));
  int side = view ? view->sideWidth : 0, title = view ? view->titleHeight : 0;
  left = a.left + side;
  top = a.top + title;
  width = a.LayWidth() - 2 * side;
  height = a.LayHeight() - side - title;
}

// ---- callbacks ---------------------------------------------------------------------

void SYST_GRPH::OnShow(PWND* w, int shown) {
  WNDW_LSTN* view = FindWindowView(w);
  if (!view) return;
  SHOW_EVNT e{EvntShow, 0, w, uint8_t(shown ? 1 : 0)};
  view->OnWindowShow(e);
}

void SYST_GRPH::OnMove(PWND* w) {
  WNDW_LSTN* view = FindWindowView(w);
  if (!view) return;
  int left, top, width, height;
  ContentOf(w, view, left, top, width, height);
  if (width != view->size.x || height != view->size.y) return;  // left to the resize
  MOVE_EVNT e{EvntPlace, 0, w, left, top, 0};
  view->OnWindowMove(e);
}

void SYST_GRPH::OnResize(PWND* w) {
  WNDW_LSTN* view = FindWindowView(w);
  if (!view) return;
  SIZE_EVNT e{EvntSize, 0, w, 0, 0, 0, 0, 0};
  ContentOf(w, view, e.left, e.top, e.width, e.height);
  view->OnWindowResize(e);
}

void SYST_GRPH::OnStack(PWND* w) {
  WNDW_LSTN* view = FindWindowView(w);
  if (!view) return;
  STCK_EVNT e{EvntStack, 0, w, (Platform->OcclusionState(w) & 2) ? 1u : 2u};
  view->OnWindowStack(e);
}

void SYST_GRPH::OnKey(PWND* w, int key) {
  WNDW_LSTN* view = FindWindowView(w);
  if (!view) return;
  FCLZ_EVNT e{uint16_t(key ? EvntFocusIn : EvntFocusOut), 0, w, {0, 0, 0, 0, 0}};
  if (key) view->OnFocusIn(e);
  else view->OnFocusOut(e);
}

// A view's own window goes through the view's close, which may refuse; the
// window then ends with the view. The view's pop-ups and the window of a view
// already closing end with the view too.
int SYST_GRPH::OnCloseRequest(PWND* w) {
  WNDW_LSTN* view = FindWindowView(w);
  if (!view) return 0;
  if (view->window.window == w && !(view->state & WNDW_LSTN::Closing)) view->Close();
  return 1;
}

// The window is freed next: nothing finds a view through it any more, and a
// view that still names it as its own (its window was closed behind its back)
// lets go of it, and its loop ends.
void SYST_GRPH::OnWillClose(PWND* w) {
  WNDW_LSTN* view = FindWindowView(w);
  if (view && view->window.window == w) {
    SetViewWindow(view, nullptr);
    if (view == loopView) loopView = nullptr;
  }
  DropWindowMapping(w, nullptr);
}

void SYST_GRPH::OnDrawRect(PWND* w, PRCT r) {
  WNDW_LSTN* view = FindWindowView(w);
  if (!view) return;
  if (!(view->state & WNDW_LSTN::Resized) && view->window.window == w) {
    SHOW_EVNT s{EvntShow, 0, w, 1};
    view->OnWindowShow(s);
    if (!Platform->WindowWithNumber(Platform->Number(w)) || FindWindowView(w) != view) return;
    SIZE_EVNT z{EvntSize, 0, w, 0, 0, 0, 0, 0};
    ContentOf(w, view, z.left, z.top, z.width, z.height);
    view->OnWindowResize(z);
  }
  int H = int(Platform->ContentFrame(w).h);
  EXPS_EVNT e{EvntExpose, 0, w, AREA()};
  e.area.left = RoundHalf(r.x);
  e.area.top = H - RoundHalf(r.y + r.h);
  e.area.right = e.area.left + RoundHalf(r.w);
  e.area.bottom = e.area.top + RoundHalf(r.h);
  view->OnWindowExpose(e);
}

const char16_t* SYST_GRPH::OnCaption(PWND* w) {
  WNDW_LSTN* view = FindWindowView(w);
  return view ? view->caption.data : nullptr;
}
