// The colour wheel: geometry of the disc and the lance, painting into the
// off-screen pixmaps, the marker, rendering and pointer handling.
#include "widgets/ColorWheel.h"

#include <cmath>

#include "imaging/Fills.h"
#include "imaging/Lookup.h"
#include "imaging/Merge.h"
#include "imaging/Primitives.h"
#include "widgets/Painter.h"

namespace {

constexpr double Pi = 3.1415926535898;
constexpr double HalfPi = 1.5707963267949;
constexpr double TwoPi = 6.2831853071796;
// The tip lies 90 pixels ahead of the centre and the back edge 45 behind it, so half the back is
// 135 * tan(26 degrees) = 65.84.
constexpr double HalfBack = 65.84389945639145;     // half the back width
constexpr double TipHalfAngle = 0.45378560551852665;  // 26 degrees
// Value is already full at 48.5 degrees from the first edge, short of the tip's whole 52, so the
// strip along the second edge has value 1 throughout.
constexpr double FullValueAngle = 0.847066463634583;
constexpr double BackAngle = 2.044382945480132;     // pi - acos(33.75 / 74)
// 101.25 is the way from tip to notch, 90 + 11.25. By the sine rule Reach gets the distance from
// the tip to the back outline: 101.25 pixels along the axis, about 150.2 along an edge, each less
// 6.
constexpr double BackReach = 90.10624546122366;     // 101.25 * sin(back angle)
constexpr uint32_t TabFocus = 0x80;                 // state: the focus came by Tab
constexpr int FocusGround = WidgetGround;

// To the nearest integer, halves away from zero, so that the lance is
// placed alike on both sides of the wheel.
inline int Near(double t) { return t >= 0 ? int(t + 0.5) : -int(-t + 0.5); }

// The order of the loops matters: a tiny negative angle plus 360 can round to exactly 360, which
// the second loop takes to 0. So the result stays in [0, 360); -90 gives 270.
inline double Wrap360(double h) {
  while (h < 0) h += 360;
  while (h >= 360) h -= 360;
  return h;
}

inline double Unit(double x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }

// The reach of the lance along the direction at angle c from its first edge.
inline double Reach(double c) { return BackReach / std::sin(Pi - BackAngle - std::fabs(c - TipHalfAngle)) - 6; }

// Strokes the 7 x 7 marker ring whose square starts at (x, y) on the port.
void StrokeRing(GRPH& port, int x, int y, int rgb) {
  if (port.context) {
    int old = port.foreground;
    port.SetForeground(rgb);
    port.context->SetLineWidth(1);
    port.context->StrokeEllipse(port.ToPlatform(AREA(x, y, x + 7, y + 7)));
    port.context->SetLineWidth(port.lineWidth);
    port.SetForeground(old);
    return;
  }
  if (!port.pixmap) return;
  PXMP& p = *port.pixmap;
  // Points are written one by one here, so the limit must hold both the pixmap's size and the
  // port's clip; a marker near the rim may overhang either.
  AREA limit(p.width, p.height);
  limit.Clip(port.clip);
  for (int j = 0; j < 7; ++j)
    for (int i = 0; i < 7; ++i) {
      int d = (i - 3) * (i - 3) + (j - 3) * (j - 3);  // pixels 2.5 to 3.5 from the centre
      if (d >= 7 && d <= 12 && limit.Contains(x + i, y + j)) PNTR::RenderPoint(p, x + i, y + j, rgb, 255);
    }
}

}  // namespace

CWHL::CWHL() { WheelDefaults(); }

CWHL::~CWHL() {
  FreePolygon();
  ground.Erase();
  overlay.Erase();
}

void CWHL::WheelDefaults() {
  textColour = WidgetInk;
  groundColour = FocusGround;
  borderWidth = 1;
  borderStyle = 1;
  lanceArea.Clear();
  dirtyArea.Clear();
  marker = PAIR(NoCoordinate, NoCoordinate);
  edgeAngle = 0;
  backAngle = BackAngle;
  backReach = BackReach;
  colour = 0u;
  hue = saturation = brightness = 0;
  lanceStale = markerStale = draggingHue = draggingLance = 0;
}

void CWHL::FreePolygon() {
  lance.edges.Erase();
  lance.area.Clear();
  lance.first = lance.last = PAIR(NoCoordinate, NoCoordinate);
}

void CWHL::Erase() {
  // A locked pixmap survives Erase with its tag, so Distribute does not paint it again; the
  // destructor erases both regardless.
  if (!ground.locked) ground.Erase();
  if (!overlay.locked) overlay.Erase();
  FreePolygon();
  WDGT::Erase();
  WheelDefaults();
}

int CWHL::IsValid() { return area.IsEmpty() ? 0 : ground.IsValid(); }

// ---- geometry ---------------------------------------------------------------------------

void CWHL::LanceCorners(double h, PAIR p[4], double& edge) {
  // Hue 0 points up and hues grow counter-clockwise; y is subtracted because rows run downwards.
  // For h = 0, t is 90 degrees and the corners are (95, 5), (161, 140), (95, 106) and (29, 140).
  double t = Wrap360(h + 90) * Pi / 180;
  int bx = Centre + Near(45 * std::cos(t + Pi)), by = Centre - Near(45 * std::sin(t + Pi));
  p[0] = PAIR(Centre + Near(90 * std::cos(t)), Centre - Near(90 * std::sin(t)));
  p[1] = PAIR(bx + Near(HalfBack * std::cos(t - HalfPi)), by - Near(HalfBack * std::sin(t - HalfPi)));
  p[2] = PAIR(Centre + Near(11.25 * std::cos(t + Pi)), Centre - Near(11.25 * std::sin(t + Pi)));
  p[3] = PAIR(bx + Near(HalfBack * std::cos(t + HalfPi)), by - Near(HalfBack * std::sin(t + HalfPi)));
  edge = std::atan2(double(p[0].y - p[1].y), double(p[1].x - p[0].x));
}

int CWHL::WheelPixel(int i, int j, double& h, double& s) {
  int n = (i - 90) * (i - 90) + (j - 90) * (j - 90);
  int root = int(std::sqrt(double(n)));
  while (root * root > n) --root;
  while ((root + 1) * (root + 1) <= n) ++root;
  // Rounds the root to the nearest integer without trusting the floating-point result: for n = 7
  // the root is 2, and 7 - 4 = 3 exceeds 2, so r = 3. Radii above 89 are off the disc, hence
  // saturation ends at 89/90.
  int r = root + (n - root * root > root ? 1 : 0);
  if (r > 89) return 0;
  h = Wrap360(std::atan2(double(90 - j), double(i - 90)) * 180 / Pi - 90);
  s = r / 90.0;
  return 1;
}

int CWHL::PixelToColor(int x, int y, HSVC& out) {
  if (!lance.Contains(x, y)) return 0;
  PAIR tip = lance.first;
  double dx = x - tip.x, dy = y - tip.y;
  // The angle is measured at the tip, from the first edge towards the second. It needs edgeAngle
  // and lance from the same PaintLance run.
  double c = edgeAngle - std::atan2(-dy, dx);
  while (c < 0) c += TwoPi;
  while (c >= TwoPi) c -= TwoPi;
  double reach = Reach(c);
  double d = FastRoot(float(dx * dx + dy * dy));
  // The tip has saturation 1 and the back 0; value rises from 0 at the first edge. Halfway to the
  // back, 0.5 to the power 2.5 is 0.177, so the saturation is 0.823. PlaceMarker applies the
  // inverse powers, 0.4 and 2.5, so change both methods together.
  out.saturation = 1 - std::pow(Unit(d / reach), 2.5);
  out.value = std::pow(Unit(c / FullValueAngle), 0.4);
  out.hue = hue;
  return 1;
}

void CWHL::PlaceMarker() {
  if (lance.first.x == NoCoordinate) return;
  double c = FullValueAngle * std::pow(brightness, 2.5);
  double r = Reach(c) * std::pow(1 - saturation, 0.4);
  double a = edgeAngle - c;
  while (a < 0) a += TwoPi;
  while (a >= TwoPi) a -= TwoPi;
  PAIR m(lance.first.x + Near(r * std::cos(a)), lance.first.y - Near(r * std::sin(a)));
  marker = m;
  // Rounding can put the point just outside the outline. It is still used as the marker, but stays
  // stale, so the next look render computes it again.
  if (lance.Contains(m.x, m.y)) markerStale = 0;
}

// ---- painting -----------------------------------------------------------------------------

int CWHL::PaintGround() {
  // The rows are written as TINT pixels below, which needs 32 bits. The 181 x 181 wheel square
  // starts at (5, 5), which brings its middle to Centre, 95.
  if (ground.depth != 32) return 0;
  FillColor(ground, groundColour, 255, AREA(), 0);
  for (int j = 0; j <= 180; ++j) {
    TINT* row = reinterpret_cast<TINT*>(ground.Row(5 + j));
    for (int i = 0; i <= 180; ++i) {
      double h, s;
      if (WheelPixel(i, j, h, s)) row[5 + i].FromHsv(h, s, 192 / 255.0);
    }
  }
  if (overlay.IsValid()) {
    FillColor(overlay, 0x909090, 0, AREA(), 0);
    AREA dirty;
    PRMT::RenderEllipse(PAIR(5, 5), PAIR(185, 185), 0, DrawSides, 0, -1, overlay, overlay, dirty);
    MergeRaster(overlay, 0, 0, ground, 0, 0, Side, Side, MixOver, 255, 0);
  }
  ground.tag = 1;  // painted
  return 1;
}

int CWHL::PaintLance() {
  if (!image.IsValid() || image.depth < 24) return 0;
  PAIR p[4];
  LanceCorners(hue, p, edgeAngle);
  FreePolygon();
  for (int k = 0; k < 4; ++k) lance.AppendVertex(p[k]);
  lance.AppendVertex(p[0]);
  lance.Normalize();

  AREA r = lance.area;
  image.ClipArea(r);
  // Both the old and the new bounds must be collected before lanceArea is replaced: the ground is
  // copied back over them, which wipes the previous lance.
  dirtyArea.Include(r, lanceArea);
  lanceArea = r;
  if (ground.IsValid()) image.ImportRaster(ground, dirtyArea);
  if (!r.IsValid()) return 1;

  TINT tint;
  tint.FromHsv(hue, 0, 0);
  int step = image.depth / 8;
  for (int y = r.top; y < r.bottom; ++y) {
    uint8_t* q = image.Row(y) + long(r.left) * step;
    for (int x = r.left; x < r.right; ++x, q += step) {
      HSVC c;
      if (!PixelToColor(x, y, c)) continue;
      tint.FromHsv(hue, c.saturation, c.value);
      // In 32-bit pixels the colour bytes start one byte in, in 24-bit pixels at once.
      uint8_t* rgb = step == 4 ? q + 1 : q;
      rgb[0] = tint.red, rgb[1] = tint.green, rgb[2] = tint.blue;
    }
  }
  if (overlay.IsValid()) {
    FillColor(overlay, 0x909090, 0, r, 0);
    AREA dirty;
    for (int k = 0; k < 4; ++k)
      PRMT::RenderLine(p[k], p[(k + 1) & 3], DrawSides, 0, overlay, overlay, dirty, nullptr);
    MergeRaster(overlay, r.left, r.top, image, r.left, r.top, r.right - r.left, r.bottom - r.top, MixOver, 255, 0);
  }
  return 1;
}

void CWHL::Distribute() {
  if (area.IsEmpty()) return;
  if (!ground.IsValid()) {
    ground.Configure(Side, Side, 32, 0, 0);
    ground.tag = 0;
  }
  if (!overlay.IsValid()) overlay.Configure(Side, Side, 32, 0, 0);
  if (!image.IsValid() || image.width != Side || image.height != Side || image.depth != 32) {
    if (image.Configure(Side, Side, 32, 0, 0)) {
      // A new image holds nothing yet. Taking the whole square as the old lance's bounds makes
      // PaintLance copy the entire ground into it.
      lanceStale = 1;
      lanceArea = AREA(Side, Side);
    }
  }
  if (ground.IsValid() && !ground.tag) PaintGround();
  update &= ~WuLayout;
  update |= WuRedraw;
  state |= WsLaidOut;
}

void CWHL::Render(AREA requested) {
  FRAME f;
  if (!BeginRender(requested, f, 0)) return;
  // A partial request repaints everything, border and focus frame included.
  if (!requested.IsEmpty() && !f.full) update |= WuGround;
  GRPH& port = *f.port;
  int bw = borderWidth;
  if (update & WuGround) {
    if (borderStyle) PNTR::RenderFrame(port, f.where, bw, borderStyle, borderColour, 255, 15, 0);
    dirtyArea = AREA(Side, Side);
  }
  if (update & (WuLook | WuGround)) {
    // PaintLance comes first because it extends dirtyArea, copied below, and sets the tip and edge
    // angle that PlaceMarker reads. If it fails, the lance stays stale for a later render.
    if (lanceStale && PaintLance()) lanceStale = 0;
    AREA d = dirtyArea;
    image.ClipArea(d);
    if (d.IsValid() && image.IsValid()) {
      port.Import(image, d.left, d.top, f.where.left + bw + d.left, f.where.top + bw + d.top, d.right - d.left,
                  d.bottom - d.top);
      // The focus frame runs two pixels inside the image, so a copy reaching the outer three
      // pixels has overwritten it and it must be drawn again.
      if (d.left < 3 || d.top < 3 || d.right > Side - 3 || d.bottom > Side - 3) update |= WuContent;
    }
    // The ring is stroked on the port, not into the image. Its surroundings go into the emptied
    // dirtyArea, so the next look render copies clean image over the old ring before drawing the
    // new one.
    dirtyArea.Clear();
    if (markerStale) PlaceMarker();
    if (marker.x != NoCoordinate) {
      AREA m(marker.x - 4, marker.y - 4, marker.x + 5, marker.y + 5);
      m.Clip(AREA(Side, Side));
      dirtyArea.Include(m);
      // The weights add up to 256. Pure red gives 76 and gets a white ring, pure yellow gives 226
      // and gets a black one.
      int light = (77 * colour.red + 150 * colour.green + 29 * colour.blue) / 256 < 192;
      int x = f.where.left + bw + marker.x - 3, y = f.where.top + bw + marker.y - 3;
      StrokeRing(port, x, y, light ? 0xFFFFFF : 0x000000);
    }
  }
  if (update & (WuContent | WuGround)) {
    AREA frame = f.where;
    frame.Expand(-(bw + 2));
    int tab = (state & TabFocus) && !(state & WsNoFocusMark);
    PNTR::RenderFrame(port, frame, 1, tab ? 8 : 10, tab ? 0 : FocusGround, 255, 15, 0);
  }
  EndRender(f);
}

// ---- setters -----------------------------------------------------------------------------

void CWHL::Changed(int lanceChanged, unsigned flags) {
  // The lance's colours depend on the hue alone, so other changes only move the marker. Flag 4
  // says that the caller places the marker itself, as DragLance does.
  if (lanceChanged) lanceStale = 1;
  if (!(flags & 4)) markerStale = 1;
  if (flags & WfReset)
    state &= ~WsChanged;
  else
    state |= WsChanged;
  update |= WuLook;
  Notify(WnValue);
  Refresh(flags);
}

void CWHL::SetValue(VRNT v, unsigned flags) {
  // Anything but an Int4 counts as black; an Int4 is read as 0xRRGGBB.
  int rgb = v.tag == VRNT::Int4 ? int(v) : 0;
  colour.SetColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255);
  colour.ToHsv(hue, saturation, brightness);
  Changed(1, flags);
}

void CWHL::SetValue(int red, int green, int blue, unsigned flags) {
  colour.SetColor(Clamp(red, 0, 255), Clamp(green, 0, 255), Clamp(blue, 0, 255));
  colour.ToHsv(hue, saturation, brightness);
  Changed(1, flags);
}

void CWHL::SetValue(double h, double s, double v, unsigned flags) {
  h = Wrap360(h);
  // Hue, saturation and value are stored as given, not derived back from the rounded colour, so
  // dragging into black keeps the hue. DragLance passes the hue unchanged and so avoids repainting
  // the lance.
  int turned = h != hue;
  hue = h;
  saturation = Unit(s);
  brightness = Unit(v);
  colour.FromHsv(hue, saturation, brightness);
  Changed(turned, flags);
}

// ---- pointer and focus --------------------------------------------------------------------

PAIR CWHL::ImagePoint(const CRSR_EVNT& e) const {
  return PAIR(e.x - area.left - borderWidth, e.y - area.top - borderWidth);
}

void CWHL::DragHue(PAIR p) {
  // Only the direction from the centre counts, so the drag works beyond the disc too. At the
  // centre itself atan2 gives 0 and the hue becomes 270.
  double h = Wrap360(std::atan2(double(Centre - p.y), double(p.x - Centre)) * 180 / Pi - 90);
  SetValue(h, saturation, brightness, 0);
}

void CWHL::DragLance(PAIR p) {
  HSVC c;
  // Off the lance the drag pauses: colour and marker keep their last values.
  if (!PixelToColor(p.x, p.y, c)) return;
  SetValue(hue, c.saturation, c.value, 4);
  marker = p;
  markerStale = 0;
}

int CWHL::OnButtonPress(CRSR_EVNT& e) {
  if (!(state & WsEnabled)) return 0;
  PAIR p = ImagePoint(e);
  int inside = area.Contains(e.x, e.y);
  // Button 3 turns the hue even over the lance, while button 1 picks a colour there and turns the
  // hue elsewhere. The choice made at the press holds until release or loss of focus.
  if (e.button == 3 && inside) {
    draggingHue = 1;
    state |= WsPressed;
    DragHue(p);
  } else if (e.button == 1) {
    if (e.doubleClick) {
      Notify(0x400);
    } else if (inside) {
      if (lance.first.x != NoCoordinate && lance.Contains(p.x, p.y)) {
        draggingLance = 1;
        state |= WsPressed;
        DragLance(p);
      } else {
        draggingHue = 1;
        state |= WsPressed;
        DragHue(p);
      }
    }
  }
  if (update) Render(AREA());
  return 1;
}

int CWHL::OnCursorMove(CRSR_EVNT& e) {
  PAIR p = ImagePoint(e);
  if (draggingHue)
    DragHue(p);
  else if (draggingLance)
    DragLance(p);
  if (update) Render(AREA());
  return 1;
}

int CWHL::OnButtonRelease(CRSR_EVNT& e) {
  if (e.button == 1 || e.button == 3) {
    draggingHue = draggingLance = 0;
    state &= ~WsPressed;
  }
  if (update) Render(AREA());
  return 1;
}

int CWHL::OnFocusIn(FCLZ_EVNT& e) {
  if (WDGT::OnFocusIn(e)) return 1;
  unsigned cause = e.words[4];
  state |= WsFocused;
  if (cause & FcTab)
    state |= TabFocus;
  else
    state &= ~TabFocus;
  update |= WuContent;
  // When a setter caused the focus change nothing is drawn here; WuContent stays set for a later
  // render.
  if (!(cause & FcSetter)) Render(AREA());
  return 1;
}

int CWHL::OnFocusOut(FCLZ_EVNT& e) {
  draggingHue = draggingLance = 0;
  state &= ~(WsFocused | WsPressed | TabFocus);
  update |= WuContent;
  if (!(e.words[4] & FcSetter)) Render(AREA());
  return 1;
}
