// The picture widget: placement and zoom, shapes, preview jobs, clicks.
#include "widgets/Picture.h"

#include <cmath>

#include "core/Services.h"
#include "core/Tag.h"
#include "imaging/ImageFile.h"
#include "widgets/Painter.h"

namespace {
}

ICON_WDGT::ICON_WDGT() { IconDefaults(); }

// The worker draws into the window on its own, so it is stopped before the members it was given go
// away.
ICON_WDGT::~ICON_WDGT() { worker.Terminate(3000); }

void ICON_WDGT::IconDefaults() {
  kind = WdgtIcon;
  textColour = WidgetInk;
  groundColour = WidgetGround;
  borderWidth = 0;
  borderStyle = 0;
  borderColour = WidgetInk;
  zoom = 0;
  shape = 0;
  clickPoint.Set(NoCoordinate, NoCoordinate);
  // OnButtonPress writes only clickPoint and leaves value alone, relying on value having been lent
  // this address.
  value.Lend(&clickPoint);
}

void ICON_WDGT::Erase() {
  // The worker goes first, while path and picture still stand; IconDefaults comes last and puts
  // this class's own settings back over whatever the base Erase leaves.
  worker.Terminate(3000);
  WDGT::Erase();
  picture.Erase();
  IconDefaults();
}

int ICON_WDGT::IsValid() { return area.IsValid() && (picture.IsValid() || shape > 0) ? 1 : 0; }

// Anything but a pair with a non-null pointer means "no point". The flags are ignored: nothing is
// redrawn and the holder is not told.
void ICON_WDGT::SetValue(VRNT v, unsigned) {
  PAIR* p = v.tag == VRNT::Pair ? static_cast<PAIR*>(v.pointer) : nullptr;
  if (p)
    clickPoint = *p;
  else
    clickPoint.Set(NoCoordinate, NoCoordinate);
  value.Lend(&clickPoint);
}

int ICON_WDGT::SetImage(char16_t const* text, unsigned flags) {
  TEXT<char16_t> given(text ? text : u"");
  // Setting the same path again reads nothing, though Refresh still runs. A null text counts as an
  // empty path, which drops the picture. The result tells whether a path is set, not whether the
  // file could be read.
  if (!(given == path)) {
    path = given;
    picture.Erase();
    if (!(holderFlags & WhPreview) && path.count) ReadImageFile(path.data, picture, nullptr, AREA(), nullptr, 0);
    update |= WuLook;
  }
  Refresh(flags);
  return path.count ? 1 : 0;
}

int ICON_WDGT::SetImage(PXMP& source, unsigned flags) {
  picture.Replicate(source);
  // With the path cleared, a later SetImage with the former file name differs from it and reads
  // the file again.
  path.Clear();
  update |= WuLook;
  Refresh(flags);
  return picture.IsValid();
}

int ICON_WDGT::Planify(PAIR& size, int) {
  // Each side asks for at least 50 on its own: a picture of 30 by 200 asks for 50 by 200.
  if (picture.IsValid())
    size.Set(picture.width > 50 ? picture.width : 50, picture.height > 50 ? picture.height : 50);
  else
    size.Set(50, 50);
  update &= ~WuLabel;
  return 1;
}

void ICON_WDGT::Distribute() {
  // A running job was submitted with the former inner box, so its drawing would land in the wrong
  // place.
  if ((holderFlags & WhPreview) && worker.state >= SPWN::Running) worker.Cancel();
  MarkDistributed();
}

// Zoom 50 turns 200 by 100 into 100 by 50, which in a box of 300 by 200 starts 100 from the left
// and 75 from the top. Zoom 0, 100 or an unlisted value keeps the natural size. A picture larger
// than the box starts at its top left corner, as negative slack counts as 0.
AREA ICON_WDGT::PlacePicture(AREA inner, int pw, int ph) const {
  int iw = inner.right - inner.left, ih = inner.bottom - inner.top;
  int w = pw, h = ph;
  if (zoom >= 5 && zoom <= 2000 && zoom != 100) {
    w = int(long(pw) * zoom / 100);
    h = int(long(ph) * zoom / 100);
  } else if (zoom == ZoomStretch) {
    w = iw, h = ih;
  } else if (zoom == ZoomFit && (pw > iw || ph > ih) && ph > 0) {
    // Width over height in 16.16, rounded, with 0 standing for a square: 400 by 300 gives 87381.
    // Fit only shrinks; a picture that fits both ways never gets here.
    int ratio = pw == ph ? 0 : int((long(pw) * 65536 + ph / 2) / ph);
    AREA box(iw, ih);
    box.Proportionate(ratio, 0);
    w = box.right - box.left, h = box.bottom - box.top;
  }
  int x = inner.left + (iw - w > 0 ? iw - w : 0) / 2, y = inner.top + (ih - h > 0 ? ih - h : 0) / 2;
  return AREA(x, y, x + w, y + h);
}

void ICON_WDGT::Render(AREA requested) {
  FRAME f;
  if (!BeginRender(requested, f, 0)) return;
  GRPH& port = *f.port;
  int b = borderWidth;
  bool opaque = !(state & WsTransparent);
  AREA inner(f.where.left + b, f.where.top + b, f.where.right - b, f.where.bottom - b);
  auto ground = [&] {
    if (opaque) PNTR::RenderGround(port, inner, groundColour, 255, PAIR());
  };
  if ((update & WuGround) && b) PNTR::RenderFrame(port, f.where, b, borderStyle, borderColour, 255, 15, 0);
  if ((holderFlags & WhPreview) && path.count && port.window) {
    // The worker is started by the first render that needs it, so widgets without previews run
    // none.
    if (!worker.thread) worker.Launch(DispatchService);
    if (worker.state >= SPWN::Running) {
      if (f.full)
        worker.Cancel();
      else
        worker.Refresh();
    }
    if (!f.full) ground();
    VRNT window(port.window, Tag4("WNDW"), VRNT::Record);
    VRNT box;
    box.Own(inner);
    // When the job is not accepted nobody will draw the box, so the ground is painted here.
    if (!worker.Submit(2, path.data, window, box, zoom, groundColour, 0, nullptr)) {
      worker.Cancel();
      ground();
    }
  } else if (IsComplete()) {
    int pw = picture.width, ph = picture.height;
    AREA at = PlacePicture(inner, pw, ph);
    // Margins are painted only where the picture leaves part of the box uncovered.
    if (opaque && (at.right - at.left < inner.right - inner.left || at.bottom - at.top < inner.bottom - inner.top))
      PNTR::RenderMargins(port, inner, at, groundColour, 255);
    if (!port.Depict(picture, 0, 0, pw, ph, at.left, at.top, at.right - at.left, at.bottom - at.top, groundColour,
                      0x2000000))
      ground();
  } else {
    // A picture still being read also ends here, since IsComplete wants as many finished rows as
    // its height.
    ground();
    if (shape) {
      int s = zoom, iw = inner.right - inner.left, ih = inner.bottom - inner.top;
      int x = inner.left + (iw - s) / 2, y = inner.top + (ih - s) / 2;
      port.SetForeground(textColour);
      if (shape == 6 && s > 0) {
        // a filled disc, row by row
        double r = s / 2.0;
        for (int row = 0; row < s; ++row) {
          // Each row is measured at its middle. For s = 10 the top row has dy = -4.5 and half =
          // 4.75, so dx = 2 and 4 pixels are filled; the rows at the centre have dx = 5 and fill
          // all 10.
          double dy = row + 0.5 - r, half = r * r - dy * dy;
          if (half <= 0) continue;
          int dx = int(std::sqrt(half) + 0.5);
          int cx = x + s / 2;
          PNTR::RenderGround(port, AREA(cx - dx, y + row, cx + dx + (s & 1), y + row + 1), textColour, 255, PAIR());
        }
      } else if (shape == 5) {
        PNTR::RenderDiamond(port, x, y, s, 0);
      } else if (shape == 4 && s > 1) {
        PNTR::RenderGround(port, AREA(x, y, x + s - 1, y + s - 1), textColour, 255, PAIR());
      }
    }
  }
  if (IsFocused() && !(state & WsNoFocusMark)) PNTR::RenderFrame(port, inner, 1, 8, 0x000000, 255, 15, 0);
  EndRender(f);
}

void ICON_WDGT::Redraw(unsigned cause) {
  update |= WuLook;
  // With FcSetter the widget is only marked, and the drawing is left to a later render.
  if (!(cause & FcSetter)) Render(AREA());
}

int ICON_WDGT::OnFocusIn(FCLZ_EVNT& e) {
  if (WDGT::OnFocusIn(e)) return 1;
  state |= WsFocused;
  Redraw(e.words[4]);
  return 1;
}

int ICON_WDGT::OnFocusOut(FCLZ_EVNT& e) {
  // Dropping WsPressed too keeps a release after the focus is lost from counting as a click.
  state &= ~(WsFocused | WsPressed);
  Redraw(e.words[4]);
  return 1;
}

int ICON_WDGT::OnButtonPress(CRSR_EVNT& e) {
  if (!IsEnabled() || e.button == 3) return 0;
  if (e.button == 1 && area.Contains(e.x, e.y)) {
    clickPoint.Set(e.x - area.left, e.y - area.top);
    state |= WsPressed;
  }
  return 1;
}

int ICON_WDGT::OnButtonRelease(CRSR_EVNT& e) {
  // A click needs both press and release inside the widget; clickPoint keeps the place of the
  // press.
  if ((state & WsPressed) && area.Contains(e.x, e.y)) Notify(WnClick);
  state &= ~WsPressed;
  return 1;
}
