// Windows: creation, the window map, chrome offsets, and WNDW.
#include <cmath>
#include "sys/System.h"
#include "sys/WindowListener.h"

// Turns the program's areas, measured from the top left, into the Platform's rectangles, measured
// from the bottom left, and back. SYST_GRPH creates windows and keeps the map between them and
// their views under mapMutex, while WNDW works on one window. The chrome offsets that
// DetectChromeOffset stores in System are what FromScreen and ToScreen use later, so it has to run
// before they can allow for a title bar.
extern SYST System;

static int RoundHalf(double v) { return int(v + 0.5); }

PWND* SYST_GRPH::CreateWindow(const char16_t*, AREA area, PWND* parent, unsigned flags, PCUR* cursor, ICON*) {
  if (!Platform) return nullptr;
  // The lower edge becomes the origin: on a screen 1080 high, top 100 and bottom 400 give y 680
  // and height 300.
  PRCT content{double(area.left), double(screenHeight - area.bottom), double(area.right - area.left),
               double(area.bottom - area.top)};
  unsigned style = 0;
  if (!(flags & 0x40)) style |= StyleTitled | StyleClosable;
  if (!(flags & 6)) style |= StyleMiniaturizable;
  if (flags & 0x80) style |= StyleResizable;
  int level = 0;
  // A child opens one level above its parent, or ten with flag 2; a parent with a negative level
  // leaves it at 0.
  if (parent && Platform->Level(parent) >= 0) level = Platform->Level(parent) + ((flags & 2) ? 10 : 1);
  return Platform->CreateWindow(content, style, level, parent, cursor, !(flags & 2));
}

int SYST_GRPH::DeleteWindow(PWND* w) {
  if (!w || !Platform) return 0;
  Platform->Close(w);
  return 1;
}

PWND* SYST_GRPH::LayWindowScope(PWND* w) { return Platform ? Platform->Parent(w) : nullptr; }

// Called with a null window it appends an entry without one. A later call with the window fills
// that entry and returns the same serial, so a serial can be given out before the window exists.
// Serial 0 stands for not found in here.
unsigned SYST_GRPH::MakeWindowMapping(PWND* w, WNDW_LSTN* view) {
  pthread_mutex_lock(&mapMutex);
  unsigned serial = 0;
  for (LIST<MAPN>::ITER i = windowMap.Top(); i; ++i)
    if (w && i->view == view && !i->window) {
      i->window = w;
      serial = i.Uid();
      break;
    }
  if (!serial) {
    MAPN entry{w, view};
    serial = windowMap.AppendItem(&entry).Uid();
  }
  pthread_mutex_unlock(&mapMutex);
  return serial;
}

void SYST_GRPH::DropWindowMapping(PWND* w, WNDW_LSTN* view) {
  pthread_mutex_lock(&mapMutex);
  for (LIST<MAPN>::ITER i = windowMap.Top(); i;) {
    // The next position is taken first, because the removal ends the current one.
    LIST<MAPN>::ITER next = i.Next();
    // View and window given: only that pair goes. View alone: all its entries. Window alone: all
    // entries of that window. Neither: nothing.
    if (view ? i->view == view && (!w || i->window == w) : w && i->window == w) windowMap.RemoveItem(i);
    i = next;
  }
  pthread_mutex_unlock(&mapMutex);
}

PWND* SYST_GRPH::SetViewWindow(WNDW_LSTN* view, PWND* w) {
  if (!view) return nullptr;
  pthread_mutex_lock(&mapMutex);
  PWND* had = view->window.window;
  view->window.window = w;
  pthread_mutex_unlock(&mapMutex);
  return had;
}

WNDW_LSTN* SYST_GRPH::FindWindowView(PWND* w) {
  if (!w) return nullptr;
  WNDW_LSTN* view = nullptr;
  pthread_mutex_lock(&mapMutex);
  // The walk does not stop at a match, so the last entry for the window wins.
  for (LIST<MAPN>::ITER i = windowMap.Top(); i; ++i)
    if (i->window == w) view = i->view;
  pthread_mutex_unlock(&mapMutex);
  return view;
}

WNDW_LSTN* SYST_GRPH::FindMappedView(unsigned serial) {
  pthread_mutex_lock(&mapMutex);
  LIST<MAPN>::ITER i = windowMap.FindItem(serial);
  WNDW_LSTN* view = i ? i->view : nullptr;
  pthread_mutex_unlock(&mapMutex);
  return view;
}

int SYST_GRPH::DetectChromeOffset(WNDW_LSTN* view) {
  if (!view || (view->openFlags & 0x40) || !view->window.window || !Platform) return 0;
  PWND* w = view->window.window;
  PRCT f = Platform->Frame(w);
  PRCT c = Platform->ContentRectForFrameRect(w, f);
  // A frame of y 100 and height 630 around a content of y 100 and height 600 gives a title height
  // of 730 - 700 = 30. The TitleBar bit is only set here, not cleared when the height is 0.
  view->sideWidth = int(c.x - f.x);
  view->titleHeight = int((f.y + f.h) - (c.y + c.h));
  sideWidth = view->sideWidth;
  titleHeight = view->titleHeight;
  if (view->titleHeight > 0) view->state |= WNDW_LSTN::TitleBar;
  return 1;
}

PWND* SYST_GRPH::WindowFromPoint(PAIR p) {
  if (!Platform) return nullptr;
  int numbers[256];
  int n = Platform->VisibleNumbersFrontToBack(numbers, 256);
  // Numbers come front to back, so the first frame that holds the point is the topmost window. At
  // most 256 windows are looked at.
  for (int i = 0; i < n; ++i) {
    if (numbers[i] <= 0) continue;
    PWND* w = Platform->WindowWithNumber(numbers[i]);
    if (w && FrameToArea(Platform->Frame(w)).Contains(p.x, p.y)) return w;
  }
  return nullptr;
}

// ---- WNDW ----------------------------------------------------------------------------

int WNDW::LayPlacement(AREA& area) {
  area = window ? System.FrameToArea(Platform->Frame(window)) : AREA();
  return area.IsValid();
}

int WNDW::SetPlacement(AREA area) {
  if (!window) return 0;
  PRCT f{double(area.left), double(System.screenHeight - area.bottom), double(area.right - area.left),
         double(area.bottom - area.top)};
  Platform->SetFrame(window, f, 1);
  return area.IsValid();
}

int WNDW::LayInternalSizes(PAIR& size) {
  if (!window) return 0;
  PRCT c = Platform->ContentFrame(window);
  size.Set(RoundHalf(c.w), RoundHalf(c.h));
  // The size is filled in either case; the result is 0 when a side is 0.
  return size.x && size.y;
}

int WNDW::SetCaption(const char16_t* text) {
  if (!window) return 0;
  TEXT<char> utf8;
  // A caption from OnCaption goes before the given text; with neither, the title becomes empty.
  const char16_t* caption = System.OnCaption(window);
  utf8.Encode(caption ? caption : text ? text : u"");
  Platform->SetTitle(window, utf8.data);
  return 1;
}

int WNDW::ContainsCursor(PAIR& point) {
  double x, y;
  if (!window || !Platform->MouseLocationOutsideEventStream(window, x, y)) return 0;
  PRCT c = Platform->ContentFrame(window);
  // The height is flipped: content 600 high, side 0 and y 590.5 give row 9. floor matters at the
  // edge: x -0.3 becomes -1 and is refused, where a plain cast would make it 0.
  int px = int(std::floor(x - window->side)), py = int(std::floor(c.h - (y - window->side)));
  if (px < 0 || py < 0 || px >= c.w || py >= c.h) return 0;
  point.Set(px, py);
  return 1;
}

int WNDW::HasFocus() { return window && Platform->IsKey(window); }

int WNDW::TakeFocus() {
  if (!window) return 0;
  Platform->MakeKey(window);
  // Asks again, since the request for focus may not have been granted.
  return Platform->IsKey(window);
}

int WNDW::FromScreen(PAIR& p) {
  AREA a;
  if (!LayPlacement(a)) return 0;
  // With the frame at 100, 50 and offsets 0 and 30, the screen point 110, 90 becomes 10, 10.
  // Without a window the point stays as it was.
  p.x -= a.left + System.sideWidth;
  p.y -= a.top + System.titleHeight;
  return 1;
}

int WNDW::ToScreen(PAIR& p) {
  AREA a;
  if (!LayPlacement(a)) return 0;
  p.x += a.left + System.sideWidth;
  p.y += a.top + System.titleHeight;
  return 1;
}

int WNDW::Outdate(AREA a) {
  if (!window) return 0;
  double h = Platform->ContentFrame(window).h;
  // In a content 600 high, top 20 and bottom 50 give y 550 and height 30.
  Platform->SetNeedsDisplayInRect(window, PRCT{double(a.left), h - a.bottom, double(a.right - a.left), double(a.bottom - a.top)});
  return 1;
}

int WNDW::SwapDirtyArea(AREA& area) {
  area.Clear();
  if (!window) return 0;
  const PRCT* rects;
  int n = Platform->RectsBeingDrawn(window, &rects);
  double h = Platform->ContentFrame(window).h;
  for (int i = 0; i < n; ++i) {
    // The reverse of the flip in Outdate: y 550 and height 30 of 600 give top 20. The far edges
    // come from the rounded sizes, and the result is one area around all rectangles.
    AREA a(RoundHalf(rects[i].x), int(h) - RoundHalf(rects[i].y + rects[i].h), 0, 0);
    a.right = a.left + RoundHalf(rects[i].w);
    a.bottom = a.top + RoundHalf(rects[i].h);
    if (area.IsEmpty()) area = a;
    else area.Include(a);
  }
  // Clears the window's redraw mark, as the caller now holds the area to paint.
  Platform->SetNeedsDisplay(window, 0);
  return area.IsValid();
}

void WNDW::Magnify() { Platform->ToggleFullScreen(window); }
void WNDW::Iconify() { Platform->Miniaturize(window); }
int WNDW::IsVisible() { return Platform->IsVisible(window); }

void WNDW::Show(unsigned flags) {
  if (!window) return;
  Platform->OrderFront(window);
  // Any of the three low flag bits brings the window to the front without making it the main one.
  if (!(flags & 7) && Platform->CanBecomeMain(window)) Platform->MakeMain(window);
}

void WNDW::Hide() { Platform->OrderOut(window); }
