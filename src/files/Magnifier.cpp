// The magnifier window and opening it.
#include "files/Magnifier.h"

#include "sys/WindowListener.h"

// Shows one file in a picture that fills the window's whole client area. OpenViewer reuses the
// view found under PrMagnifier or opens a new one, and both ways end in DepictCurrent.
PATH_SLCT::LUPE::LUPE() : VIEW(2) {
  picture.Configure(0, nullptr, VRNT(), this, LupePictureFlags);
  picture.zoom = ZoomFit;
  picture.update |= WuRedraw;
}

// The picture's worker draws into this window: it stops before the window
// goes.
PATH_SLCT::LUPE::~LUPE() { picture.worker.Terminate(3000); }

// Clamping comes before the size is added, so the window keeps its full size: position (100, 500)
// gives (-37, 363), then the area (0, 363, 275, 638).
AREA PATH_SLCT::LUPE::Placement(PAIR position) {
  int left = position.x - LupeOffset, top = position.y - LupeOffset;
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  return AREA(left, top, left + LupeSize, top + LupeSize);
}

void PATH_SLCT::LUPE::Distribute() { picture.SetArea(AREA(0, 0, size.x, size.y), 0); }

void PATH_SLCT::LUPE::Render(AREA area) { picture.Render(area); }

void PATH_SLCT::LUPE::SetNotice(char16_t const* notice, unsigned) { picture.SetImage(notice, WfRender); }

int PATH_SLCT::OpenViewer() {
  if (VIEW* open = FindConsultant(PrMagnifier)) {
    if (open->window.IsVisible()) open->window.TakeFocus();
    return DepictCurrent();
  }
  if (!view) return 0;
  // An unset position falls back to the view's own area.
  PAIR at = view->position;
  if (at.x == NoCoordinate || at.y == NoCoordinate) at.Set(view->area.left, view->area.top);
  LUPE* lupe = new LUPE;
  if (!lupe->Open(nullptr, LUPE::Placement(at), view, LupeViewFlags, this, PrMagnifier, nullptr, nullptr)) {
    delete lupe;
    return 0;
  }
  return DepictCurrent();
}
