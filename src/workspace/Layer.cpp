/*
 * Holds what all layers share: geometry, fill, effects, state, and the steps from settings to
 * pixels on a target. Setters record what changed in the change flags, and a derived layer's Build
 * acts on them, using FixDimensions, ConfigureFill, FinishRaster and EndBuild. ExposeRasters then
 * builds if needed, notes where the layer now lies and adds the touched area to the dirty list.
 * MergeRasters paints at those noted places inside the dirty areas, so exposing has to come before
 * merging.
 */
#include "workspace/Layer.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "imaging/Alpha.h"
#include "imaging/Channels.h"
#include "imaging/Effects.h"
#include "imaging/Masks.h"
#include "imaging/Merge.h"
#include "imaging/Quantize.h"
#include "workspace/Panel.h"

namespace {

constexpr double Radians = M_PI / 180.0;

// Activation stamps: a 64-bit counter never wraps and never hands out the
// same value twice, so the recent-use order is total.
std::atomic<uint64_t> StampCounter{0};

// ResizeBlock divides by the view sizes, so SetArea checks this first. Unresize uses it to tell a
// saved geometry from the zeros set by the constructor.
bool SizesPositive(const SIZE_CASE& m) {
  return m.sourceWidth > 0 && m.sourceHeight > 0 && m.viewWidth > 0 && m.viewHeight > 0 &&
         m.frameWidth > 0 && m.frameHeight > 0;
}

int Clamp(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

}  // namespace

// The sizes come in by value, so a caller may pass the same variables as input and output. If both
// limits were 1000, a 4000 by 2000 size would become 1000 by 500.
void FitFrameLimits(int width, int height, int& fitWidth, int& fitHeight) {
  fitWidth = width, fitHeight = height;
  if (width <= FrameWidthHigh && height <= FrameHeightHigh) return;
  // The smaller of the two reductions keeps the proportions.
  if (long(width) * FrameHeightHigh >= long(height) * FrameWidthHigh) {
    fitWidth = FrameWidthHigh;
    fitHeight = int(long(height) * FrameWidthHigh / width);
  } else {
    fitHeight = FrameHeightHigh;
    fitWidth = int(long(width) * FrameHeightHigh / height);
  }
  // In a very long, thin shape the integer division can give 0, which would later read as a size
  // not yet set.
  if (fitWidth < 1) fitWidth = 1;
  if (fitHeight < 1) fitHeight = 1;
}

// Turns the screen moves of the left, top, right and bottom edges (d0 to d3) into the unturned
// frame's terms: f and h shift its corner, l and m change its width and height. With a quarter
// turn, moving the right edge by 10 gives l = 0 and m = 10, so the height grows.
void TurnEdgeMoves(long d0, long d1, long d2, long d3, int turn, int angle, long& f, long& h, long& l, long& m) {
  if (turn != TurnNone) {
    // Within a quarter, the edge moves are mixed in proportion to the angle.
    if (long t = angle % 90) {
      // Adding 45 rounds the division by 90. At 45 degrees a right edge moved by 10 gives w = 5,
      // so the right and bottom edges each move by 5. The new values wait in n0 to n3 because each
      // is mixed from the old ones.
      long u = (d0 * t + 45) / 90, v = (d1 * t + 45) / 90, w = (d2 * t + 45) / 90, x = (d3 * t + 45) / 90;
      long n0 = d0 - u - x, n1 = d1 + u - v, n2 = d2 - v - w, n3 = d3 + w - x;
      d0 = n0, d1 = n1, d2 = n2, d3 = n3;
    }
    switch ((angle / 90) & 3) {
      case 1: f = -d3, h = d0, l = d3 - d1, m = d2 - d0; return;
      case 2: f = -d2, h = -d3, l = d2 - d0, m = d3 - d1; return;
      case 3: f = d1, h = -d2, l = d3 - d1, m = d2 - d0; return;
      default: break;
    }
  }
  f = d0, h = d1, l = d2 - d0, m = d3 - d1;
}

// Applies a resize in one of three ways: SizeField shows more or less of the source at the same
// scale, SizeStretch scales the same source part, and SizeMargin changes the frame around a view
// that stays put. The view sizes must not be zero. The frame's corner is moved by the caller.
void ResizeBlock(SIZE_CASE& m, unsigned mode, int mirror, long f, long h, long l, long mm) {
  // Mirrored content moves the other way inside the frame.
  if (mirror & EffectMirrorX) f = -f - l;
  if (mirror & EffectMirrorY) h = -h - mm;
  long sw = m.sourceWidth, sh = m.sourceHeight, vw = m.viewWidth, vh = m.viewHeight;
  switch (mode) {
    case SizeField:
      // View pixels become source pixels: with a source 400 wide in a view 200 wide, a move of 10
      // shifts the source by 20. The old sizes in sw to vh keep all four results on the same
      // scale.
      m.sourceX += int(f * sw / vw);
      m.sourceY += int(h * sh / vh);
      m.sourceWidth = int(sw + sw * l / vw);
      m.sourceHeight = int(sh + sh * mm / vh);
      m.viewWidth += int(l), m.viewHeight += int(mm);
      m.frameWidth += int(l), m.frameHeight += int(mm);
      break;
    case SizeStretch:
      if (m.scaling & ScalingKeepProportions) {
        // Width over height in 1/65536 units, rounded: 400 by 200 gives 131072. The growth is then
        // taken again from the box after its proportions are set.
        int ratio = !sh || sw == sh ? 0 : int((sw * 65536 + sh / 2) / sh);
        AREA box(0, 0, int(vw + l), int(vh + mm));
        box.Proportionate(ratio, (l > 0 || mm > 0) ? 2 : 0);
        l = box.LayWidth() - vw;
        mm = box.LayHeight() - vh;
      }
      m.viewWidth += int(l), m.viewHeight += int(mm);
      m.frameWidth += int(l), m.frameHeight += int(mm);
      break;
    case SizeMargin:
      // The offset is relative to the frame, so it moves against the frame's corner and the
      // picture stays in place on the screen.
      m.viewDx -= int(f), m.viewDy -= int(h);
      m.frameWidth += int(l), m.frameHeight += int(mm);
      break;
  }
  int32_t* sizes[] = {&m.sourceWidth, &m.sourceHeight, &m.viewWidth, &m.viewHeight, &m.frameWidth, &m.frameHeight};
  // Shrinking past nothing ends at 1, so the next resize still has sizes it can divide by.
  for (int32_t* s : sizes)
    if (*s < 2) *s = 1;
}

uint64_t NextActivationStamp() { return ++StampCounter; }

int RoundAway(double v) { return int(std::lround(v)); }

// The zeroed sizes mean "not set" and are filled in by FixDimensions. The starting change flags
// make the first build configure the layer and record its natural size.
ZLYR::ZLYR()
    : kind(LayerBase), number(0), scale(0), factor(0), boundTo(0), panel(nullptr), previous(nullptr),
      next(nullptr), savedDepth(0), stamp(NextActivationStamp()), sizingModes(SizeField | SizeStretch | SizeMargin),
      panelOptions(0), state(0), change(ChangeModified | ChangeConfigure | ChangeNew), fillsPanel(0),
      visitMark(0), closing(0) {
  std::memset(&metrics, 0, sizeof metrics);
  std::memset(static_cast<void*>(&filling), 0, sizeof filling);
  std::memset(&effects, 0, sizeof effects);
  // Fully opaque until told otherwise: at 0 a new layer would not show.
  effects.density = 100;
  std::memset(&previousMetrics, 0, sizeof previousMetrics);
}

ZLYR::~ZLYR() {}

void ZLYR::SetName(const char16_t* text) {
  if (text && *text) name = text;
  else name.Load(u"", 0);
}

// An invalid area leaves the frame as it is, and PlaceKeepFlags leaves placement and scaling, so
// either half can be set alone. Sizes outside the limits are clamped here, while SetArea refuses
// them.
int ZLYR::SetMetrics(AREA area, unsigned placement, unsigned scaling) {
  if (IsLocked()) return 0;
  if (area.IsValid()) {
    metrics.frameX = area.left;
    metrics.frameY = area.top;
    metrics.frameWidth = Clamp(area.LayWidth(), FrameWidthLow, FrameWidthHigh);
    metrics.frameHeight = Clamp(area.LayHeight(), FrameHeightLow, FrameHeightHigh);
  }
  if (!(placement & PlaceKeepFlags)) {
    metrics.placement = placement;
    metrics.scaling = scaling;
  }
  change |= ChangeModified | ChangeConfigure;
  return 1;
}

int ZLYR::SetFilling(const FILL_CASE& block) {
  if (IsLocked()) return 0;
  filling = block;
  // A new fill needs a configure, because the fill is prepared there; effects are read at each
  // build, so SetEffects asks only for a rebuild.
  change |= ChangeModified | ChangeConfigure;
  return 1;
}

int ZLYR::SetEffects(const TUNE_CASE& block) {
  if (IsLocked()) return 0;
  effects = block;
  change |= ChangeModified | ChangeRebuild;
  return 1;
}

void ZLYR::SetVisible(int on) {
  uint32_t want = on ? 0u : uint32_t(LayerHidden);
  if ((state & LayerHidden) == want) return;
  state ^= LayerHidden;
  // Hiding or showing leaves the layer's pixels as they are, so it is marked as moved and not for
  // a rebuild.
  change |= ChangeMoved;
}

void ZLYR::SetLocked(int on) {
  if (!!(state & LayerLocked) == !!on) return;
  state ^= LayerLocked;
  change |= ChangeMoved;
}

void ZLYR::SetAnchored(int on) {
  if (!!(state & LayerAnchored) == !!on) return;
  state ^= LayerAnchored;
  change |= ChangeMoved;
}

void ZLYR::SetFocused(int on) {
  if (!!(state & LayerFocused) == !!on) return;
  state ^= LayerFocused;
  change |= ChangeFocus;
}

// An id of 0 unbinds the layer.
void ZLYR::SetBounded(unsigned other) {
  if (boundTo == other) return;
  boundTo = other;
  if (other) state |= LayerBound;
  else state &= ~LayerBound;
  change |= ChangeMoved;
}

void ZLYR::SetNaked(int on) {
  if (!!(state & LayerNaked) == !!on) return;
  state ^= LayerNaked;
  change |= ChangeRebuild;
}

void ZLYR::SetMaximized(int on) {
  // Records a request only; the maximized state bit itself is not changed here.
  state |= on ? LayerAskMaximize : LayerAskRestore;
  change |= ChangeModified | ChangeConfigure;
}

void ZLYR::SetIconic(int on) {
  if (!!(state & LayerIconic) == !!on) return;
  state |= on ? LayerAskIconify : LayerAskRestore;
  change |= ChangeModified | ChangeConfigure;
}

int ZLYR::LayArea(AREA& area, unsigned which) const {
  const SIZE_CASE& m = metrics;
  switch (which) {
    case AreaSource: area = CornersOf(m.sourceX, m.sourceY, m.sourceWidth, m.sourceHeight); break;
    case AreaView:
      // The view offset is relative to the frame, so the frame's corner is added. The other
      // rectangles are stored with their own positions.
      area = CornersOf(m.frameX + m.viewDx, m.frameY + m.viewDy, m.viewWidth, m.viewHeight);
      break;
    case AreaFrame: area = CornersOf(m.frameX, m.frameY, m.frameWidth, m.frameHeight); break;
    case AreaActual: area = CornersOf(m.actualX, m.actualY, m.actualWidth, m.actualHeight); break;
    case AreaShadow: area = CornersOf(m.shadowX, m.shadowY, m.shadowWidth, m.shadowHeight); break;
    default: area.Clear(); return 0;
  }
  return area.IsValid();
}

int ZLYR::LayPosition(PAIR& point, unsigned which) const {
  switch (which) {
    case AreaFrame: point.Set(metrics.frameX, metrics.frameY); return 1;
    case AreaActual: point.Set(metrics.actualX, metrics.actualY); return 1;
    case AreaShadow: point.Set(metrics.shadowX, metrics.shadowY); return 1;
    default: point.Set(0, 0); return 0;
  }
}

// Moves frame, raster and shadow together, so the built pixels stay usable. The anchor is relative
// to the frame and needs no change.
int ZLYR::Translate(int dx, int dy) {
  metrics.frameX += dx;
  metrics.frameY += dy;
  metrics.actualX += dx;
  metrics.actualY += dy;
  metrics.shadowX += dx;
  metrics.shadowY += dy;
  change |= ChangeMoved;
  return 1;
}

// Gives the kind of turn and, if asked, its angle. A text angle is added to the effect's angle,
// and the sum is not brought back into one turn: 300 and 90 give 390. Callers mask the quarter
// count or normalise the angle themselves.
int ZLYR::LayActualRotation(int* angle) const {
  int a = 0;
  if (!IsNaked() && (effects.effects & EffectRotate)) a = NormalizeAngle(effects.rotationAngle);
  int turn = a == 0 ? TurnNone : a % 90 == 0 ? TurnQuarter : TurnFree;
  int text = NormalizeAngle(LayTextAngle());
  if (text) {
    turn = TurnText;
    a += text;
  }
  if (angle) *angle = a;
  return turn;
}

int ZLYR::LayActualReflection() const { return IsNaked() ? 0 : int(effects.effects & 3); }

// The point is relative to the frame's corner. In a frame 200 wide it is 0 for left, 199 for right
// and 100 otherwise; a set anchor overrides the placement.
void ZLYR::LayRotationPoint(PAIR& point) const {
  if (state & LayerAnchored) {
    point.Set(metrics.anchorX, metrics.anchorY);
    return;
  }
  uint32_t p = metrics.placement;
  point.x = p & PlaceLeft ? 0 : p & PlaceRight ? metrics.frameWidth - 1 : metrics.frameWidth >> 1;
  point.y = p & PlaceTop ? 0 : p & PlaceBottom ? metrics.frameHeight - 1 : metrics.frameHeight >> 1;
}

// Takes the wanted rectangle of the raster as seen, not of the frame, and works back from how far
// each edge moved. This lets a turned or mirrored layer be resized by its visible bounds.
int ZLYR::SetArea(AREA area, unsigned mode) {
  if (state & (LayerLocked | LayerIconic)) return 0;
  int w = area.LayWidth(), h = area.LayHeight();
  if (w < FrameWidthLow || w > FrameWidthHigh || h < FrameHeightLow || h > FrameHeightHigh) return 0;
  // A mode this layer does not offer, or one that is not a single known mode, falls back to
  // SizeField if the layer has it.
  if (!(mode & sizingModes) || (mode != SizeField && mode != SizeStretch && mode != SizeMargin)) {
    if (!(sizingModes & SizeField)) return 0;
    mode = SizeField;
  }
  if (!SizesPositive(metrics)) return 0;
  // Saved for Unresize. While maximized the earlier geometry is kept, so it is not lost to sizes
  // set in that state.
  if (!(state & LayerMaximized)) previousMetrics = metrics;
  SIZE_CASE& m = metrics;
  long d0 = long(area.left) - m.actualX, d1 = long(area.top) - m.actualY;
  long d2 = long(area.right) - (long(m.actualX) + m.actualWidth);
  long d3 = long(area.bottom) - (long(m.actualY) + m.actualHeight);
  int angle = 0;
  int turn = LayActualRotation(&angle);
  long f, hh, l, mm;
  TurnEdgeMoves(d0, d1, d2, d3, turn, angle, f, hh, l, mm);
  m.frameX += int(f);
  m.frameY += int(hh);
  // A turned layer gets its present rotation point as an anchor while the frame still has its old
  // size; taken after the resize, the point would follow the new size.
  if (turn != TurnNone && !(state & LayerAnchored)) {
    PAIR p;
    LayRotationPoint(p);
    SetAnchor(p);
  }
  if (state & LayerAnchored) {
    // Keeps the anchor still on the screen: with the frame at 100 and the anchor at 50, a shift of
    // 10 gives 110 and 40, which is still 150.
    m.anchorX -= int(f);
    m.anchorY -= int(hh);
  }
  ResizeBlock(m, mode, LayActualReflection(), f, hh, l, mm);
  change |= ChangeConfigure;
  if (!(state & LayerMaximized)) change |= ChangeModified;
  return 1;
}

// The reverse of the shadow placing in SetActualSizes: the offset between the two centres becomes
// an angle and a distance, so the next build puts the shadow where it was moved. An offset of 3
// right and 4 up gives distance 5 and angle 53.
int ZLYR::TranslateShadow(int dx, int dy) {
  if (IsLocked() || !HasShadow()) return 0;
  SIZE_CASE& m = metrics;
  m.shadowX += dx;
  m.shadowY += dy;
  long vx = long(m.shadowX) + (m.shadowWidth - m.actualWidth) / 2 - m.actualX;
  long vy = long(m.shadowY) + (m.shadowHeight - m.actualHeight) / 2 - m.actualY;
  int angle = RoundAway(std::atan2(double(-vy), double(vx)) / Radians);
  int turn = 0;
  LayActualRotation(&turn);
  // The layer's own turn and mirroring are taken out, since they are applied again when the shadow
  // is placed.
  angle -= turn;
  int mirror = LayActualReflection();
  if (mirror & EffectMirrorX) angle = 180 - angle;
  if (mirror & EffectMirrorY) angle = 360 - angle;
  effects.shadowAngle = NormalizeAngle(angle);
  effects.shadowDistance = RoundedRoot(int64_t(vx) * vx + int64_t(vy) * vy);
  change |= ChangeMoved;
  return 1;
}

int ZLYR::SetFactor(int value, unsigned) {
  // Both 0 and FixedOne mean no factor and are stored as 0, so a plain test for zero is enough
  // elsewhere.
  factor = value == 0 || value == FixedOne ? 0 : Clamp(value, FactorLow, FactorHigh);
  return 1;
}

// The new scale replaces the old one: sizes change by the ratio of the two, and a scale of 0
// counts as FixedOne.
int ZLYR::ApplyScaling(int newScale) {
  if (IsLocked()) return 0;
  long to = newScale ? newScale : FixedOne;
  long from = scale ? scale : FixedOne;
  auto rescale = [&](long s) { return s * to / from; };
  long frame = rescale(metrics.frameWidth);
  // When the scaled frame width would leave 1 to 1999, nothing changes, the stored scale included,
  // yet the call returns 1. Doubling a width of 1200 is such a case.
  if (frame < 1 || frame > 1999) return 1;
  SIZE_CASE& m = metrics;
  int32_t* sizes[] = {&m.sourceWidth, &m.sourceHeight, &m.viewWidth, &m.viewHeight, &m.frameWidth, &m.frameHeight};
  for (int32_t* s : sizes) *s = int(rescale(*s));
  scale = newScale;
  change |= ChangeModified | ChangeScale | ChangeConfigure;
  return 1;
}

int ZLYR::SetDensity(int value) {
  value = Clamp(value, 0, 100);
  if (value == effects.density) return 1;
  effects.density = value;
  effects.mergeFlags |= MergeDensitySet;
  // Density acts when the raster is merged, so no rebuild is needed.
  change |= ChangeMoved;
  return 1;
}

int ZLYR::SetAnchor(PAIR point) {
  if (IsLocked()) return 0;
  // NoAnchor in either coordinate removes the anchor.
  if (point.x == NoAnchor || point.y == NoAnchor) {
    metrics.anchorX = metrics.anchorY = 0;
    if (state & LayerAnchored) {
      state &= ~LayerAnchored;
      change |= ChangeMoved;
    }
  } else {
    metrics.anchorX = point.x;
    metrics.anchorY = point.y;
    if (!(state & LayerAnchored)) {
      // On first anchoring the saved geometry gets the same point, so that Unresize does not bring
      // back an anchor from before.
      previousMetrics.anchorX = point.x;
      previousMetrics.anchorY = point.y;
      state |= LayerAnchored;
      change |= ChangeMoved;
    }
  }
  // In a turned layer the raster's place depends on this point and is worked out at the end of a
  // build.
  change |= LayActualRotation(nullptr) != TurnNone ? ChangeRebuild : ChangeMoved;
  return 1;
}

// Goes back to the natural size, recorded when the layer was first configured. The zeroed source
// and view sizes are derived from the frame again by FixDimensions.
int ZLYR::ResetArea() {
  if (IsLocked()) return 0;
  previousMetrics = metrics;
  SIZE_CASE& m = metrics;
  m.sourceX = m.sourceY = m.sourceWidth = m.sourceHeight = 0;
  m.viewDx = m.viewDy = m.viewWidth = m.viewHeight = 0;
  m.frameX = m.frameY = 0;
  m.frameWidth = m.naturalWidth;
  m.frameHeight = m.naturalHeight;
  m.anchorX = m.anchorY = 0;
  m.contentWidth = m.contentHeight = 0;
  if (state & LayerAnchored) {
    state &= ~LayerAnchored;
    change |= ChangeMoved;
  }
  change |= ChangeModified | ChangeConfigure;
  return 1;
}

int ZLYR::ResetTransform() {
  if (IsLocked()) return 0;
  previousMetrics = metrics;
  SIZE_CASE& m = metrics;
  // The frame stays, and source and view both take its size from the corner on, so one source
  // pixel covers one view pixel.
  m.sourceX = m.sourceY = m.viewDx = m.viewDy = 0;
  m.sourceWidth = m.viewWidth = m.frameWidth;
  m.sourceHeight = m.viewHeight = m.frameHeight;
  change |= ChangeModified | ChangeConfigure;
  return 1;
}

int ZLYR::Unresize() {
  if (IsLocked() || !SizesPositive(previousMetrics)) return 0;
  // The two geometries are swapped, so a second call brings the resize back.
  SIZE_CASE t = metrics;
  metrics = previousMetrics;
  previousMetrics = t;
  change |= ChangeModified | ChangeConfigure;
  return 1;
}

// Fills in only sizes that are still 0, in the order source, view, frame, actual, since each is
// derived from the one before. Without a frame or picture, the source width is that of the panel's
// view up to 500: 450 stays 450 and 900 becomes 500.
void ZLYR::FixDimensions(PXMP* content) {
  SIZE_CASE& m = metrics;
  bool picture = content && content->IsValid();
  AREA view;
  bool panelView = panel && panel->LayArea(view, AreaView);
  if (!m.sourceWidth) {
    m.sourceWidth = m.frameWidth ? m.frameWidth : picture ? content->width
                    : panelView ? (view.LayWidth() < 500 ? view.LayWidth() : 500) : 500;
  }
  if (!m.sourceHeight) {
    m.sourceHeight = m.frameHeight ? m.frameHeight : picture ? content->height
                     : panelView ? (view.LayHeight() < 600 ? view.LayHeight() : 600) : 600;
  }
  // With both view sizes unset they are reduced together, which keeps the proportions; a single
  // missing one just takes the source size.
  if (!m.viewWidth && !m.viewHeight) FitFrameLimits(m.sourceWidth, m.sourceHeight, m.viewWidth, m.viewHeight);
  if (!m.viewWidth) m.viewWidth = m.sourceWidth;
  if (!m.viewHeight) m.viewHeight = m.sourceHeight;
  if (!m.frameWidth) m.frameWidth = m.viewWidth + m.viewDx;
  if (!m.frameHeight) m.frameHeight = m.viewHeight + m.viewDy;
  if (factor && (m.scaling & ScalingKeepProportions) && !(previousMetrics.scaling & ScalingKeepProportions)) {
    AREA actual;
    LayArea(actual, AreaActual);
    SetArea(actual, SizeStretch);
    // The saved geometry now has the proportions flag too, so this step does not run again at the
    // next configure.
    previousMetrics = metrics;
  }
  // Before the first build the frame stands in for the raster's rectangle.
  if (!m.actualWidth) {
    m.actualX = m.frameX;
    m.actualWidth = m.frameWidth;
  }
  if (!m.actualHeight) {
    m.actualY = m.frameY;
    m.actualHeight = m.frameHeight;
  }
  if (change & ChangeNew) {
    m.naturalWidth = m.frameWidth;
    m.naturalHeight = m.frameHeight;
  }
}

// A turned or blurred raster can differ in size from the frame, so its corner is worked out here
// after each build. The rotation point keeps its place on the screen.
void ZLYR::SetActualSizes(PXMP& raster, PXMP& shadow) {
  SIZE_CASE& m = metrics;
  int rw = raster.IsValid() ? raster.width : 0, rh = raster.IsValid() ? raster.height : 0;
  m.actualWidth = rw;
  m.actualHeight = rh;
  int angle = 0;
  int turn = LayActualRotation(&angle);
  PAIR p;
  LayRotationPoint(p);
  if (turn == TurnFree || turn == TurnText) {
    // The vector from the frame's centre to the rotation point is turned by the angle, which gives
    // the new centre of the raster. The signs differ for y because screen rows count downwards. A
    // point at the centre gives r = 0, and the raster is centred on the frame.
    double cx = p.x - (m.frameWidth >> 1), cy = p.y - (m.frameHeight >> 1);
    double theta = std::atan2(-cy, cx), r = std::sqrt(cx * cx + cy * cy);
    double phi = angle * Radians + theta;
    m.actualX = p.x + m.frameX - rw / 2 - RoundAway(r * std::cos(phi));
    m.actualY = p.y + m.frameY - rh / 2 + RoundAway(r * std::sin(phi));
  } else if (turn == TurnQuarter) {
    // Distances from the point to the left, top, right and bottom edges; a quarter turn shifts
    // which one lies to the left. In a 200 by 100 frame with the point at 50, 20, one quarter turn
    // gives x = 50 - 20 = 30 and y = 20 - 150 = -130 from the frame's corner.
    int distance[4] = {p.x, p.y, m.frameWidth - p.x, m.frameHeight - p.y};
    int q = angle / 90;
    m.actualX = p.x + m.frameX - distance[q & 3];
    m.actualY = p.y + m.frameY - distance[(q + 1) & 3];
  } else {
    // Extra size is shared between both sides: a raster 110 wide on a frame of 100 starts 5 to the
    // left.
    m.actualX = m.frameX + (m.frameWidth >> 1) - (rw >> 1);
    m.actualY = m.frameY + (m.frameHeight >> 1) - (rh >> 1);
  }
  if (HasShadow() && shadow.IsValid()) {
    m.shadowWidth = shadow.width;
    m.shadowHeight = shadow.height;
    int s = effects.shadowAngle;
    int mirror = LayActualReflection();
    if (mirror & EffectMirrorX) s = 180 - s;
    if (mirror & EffectMirrorY) s = 360 - s;
    double psi = NormalizeAngle(angle + s) * Radians;
    int d = effects.shadowDistance;
    // Half of the size difference is taken off so that the distance is measured between centres,
    // whatever the blur adds to the shadow.
    m.shadowX = m.actualX + RoundAway(d * std::cos(psi)) - (m.shadowWidth - m.actualWidth) / 2;
    m.shadowY = m.actualY - RoundAway(d * std::sin(psi)) - (m.shadowHeight - m.actualHeight) / 2;
  } else {
    m.shadowX = m.shadowY = m.shadowWidth = m.shadowHeight = 0;
  }
}

void ZLYR::EndBuild(PXMP& raster, PXMP& shadow) {
  if (HasShadow() && raster.IsValid())
    BuildShadow(raster, shadow, effects.shadowColour, effects.shadowScale, effects.shadowBlur,
                effects.shadowIntensity);
  else
    shadow.Erase();
  // Must follow the shadow's making, as it reads the sizes of both rasters.
  SetActualSizes(raster, shadow);
  change = (change & ~(ChangeExpose | ChangeRebuild)) | ChangeExpose;
}

void ZLYR::TakeGeometryOf(ZLYR* other) {
  // The actual rectangle is a result of building, so it has to be up to date before it is copied.
  if (other->NeedsBuild()) other->Build();
  SIZE_CASE& m = metrics;
  const SIZE_CASE& o = other->metrics;
  m.frameX = o.actualX;
  m.frameY = o.actualY;
  m.frameWidth = o.actualWidth;
  m.frameHeight = o.actualHeight;
  m.sourceX = m.sourceY = m.viewDx = m.viewDy = 0;
  m.sourceWidth = m.viewWidth = o.actualWidth;
  m.sourceHeight = m.viewHeight = o.actualHeight;
  // The raster taken from the other layer already shows its effects and fill; left on, they would
  // be applied twice.
  effects.effects = 0;
  filling.flags = 0;
  change |= ChangeModified | ChangeConfigure;
}

int ZLYR::Snapshot(ZLYR* other) {
  if (!other) return 0;
  TakeGeometryOf(other);
  return 1;
}

// Copies the settings only; name, number and state stay this layer's own.
int ZLYR::Replicate(ZLYR* other) {
  if (!other) return 0;
  metrics = other->metrics;
  filling = other->filling;
  effects = other->effects;
  fill.pattern = other->fill.pattern;
  change |= ChangeModified | ChangeConfigure;
  return 1;
}

// Turns 0 to 100 percent into 0 to 255, rounded down: 50 gives 127.
int ZLYR::MergeOpacity() const { return effects.density * 255 / 100; }

void ZLYR::ConfigureFill() {
  TILE* pattern = nullptr;
  // Without a key or a panel there is no pattern to look up, and the fill is configured with null.
  unsigned key = unsigned(FillWord(filling, FillPatternKeyAt));
  if (key && panel) pattern = panel->LayPattern(key);
  fill.Configure(filling, pattern, fillPath.count ? fillPath.data : nullptr);
}

// The key colour goes first, while the colours are still those of the picture. Colour reduction
// comes last, so that effects cannot add colours beyond the count. A naked layer skips all of it.
void ZLYR::FinishRaster(PXMP& raster) {
  if (IsNaked() || !raster.IsValid()) return;
  if (uint32_t(FillWord(filling, FillReductionAt)) & ReduceKeyColour)
    MakeTransparent(raster, FillWord(filling, FillKeyColourAt), FillWord(filling, FillToleranceAt), 0, 0,
                    int(0x80000000u), int(0x80000000u));
  if (effects.effects) ApplyEffects(raster, &effects, fill.pattern, effects.effects);
  if (int count = FillWord(filling, FillColourCountAt))
    QuantizeColors(raster, count, nullptr, nullptr, uint32_t(FillWord(filling, FillReductionAt)) | QuantKeepModel);
}

void AddDirtyArea(LIST<AREA>& dirty, AREA area, PAIR offset, AREA clip) {
  area.left += offset.x, area.right += offset.x;
  area.top += offset.y, area.bottom += offset.y;
  area.Clip(clip);
  if (!area.IsValid()) return;
  // An area already covered by one in the list is dropped, which saves painting it again.
  for (AREA* a = dirty.FirstItem(); a; a = dirty.NextItem())
    if (a->Contains(area)) return;
  dirty.AppendItem(&area);
}

int ZLYR::ExposeRasters(int force, PAIR offset, LIST<AREA>& dirty, AREA clip) {
  // ChangeModified alone does not alter what is seen, so it causes no repaint.
  if (!force && !(change & ~ChangeModified)) return 0;
  if (change & ChangeNeedsBuild)
    if (!Build()) return 0;
  AREA bounds;
  // The old places are included so that the ground the layer has left is repainted: a move from
  // 0..100 to 50..150 marks 0..150. A forced call takes only the new place.
  if (!force) bounds.Include(exposedArea, exposedShadow);
  LayArea(exposedArea, AreaActual);
  if (!LayArea(exposedShadow, AreaShadow)) exposedShadow.Clear();
  bounds.Include(exposedArea, exposedShadow);
  AddDirtyArea(dirty, bounds, offset, clip);
  change &= ~ChangeExpose;
  return 1;
}

void MergeInto(PXMP& raster, AREA place, PXMP& target, PAIR offset, LIST<AREA>& dirty, AREA clip,
               unsigned mode, unsigned opacity, unsigned flags) {
  if (!raster.IsValid() || !place.IsValid()) return;
  AREA at = place;
  at.left += offset.x, at.right += offset.x;
  at.top += offset.y, at.bottom += offset.y;
  AREA seen = at;
  seen.Clip(clip);
  if (!seen.IsValid()) return;
  for (LIST<AREA>::ITER it = dirty.Top(); it; ++it) {
    AREA part = seen;
    part.Clip(*it);
    if (!part.IsValid() || !it->IsValid()) continue;
    // The raster is read from where the part begins inside it: for a raster placed at 100 and a
    // part starting at 130, from column 30.
    MergeRaster(raster, part.left - at.left, part.top - at.top, target, part.left, part.top, part.LayWidth(),
                part.LayHeight(), mode, opacity, flags);
  }
}

// The shadow is merged first so that the layer lies over it. Both use the places noted by
// ExposeRasters, which match the dirty areas.
void ZLYR::MergeRasters(PXMP& raster, PXMP& shadow, PXMP& target, PAIR offset, LIST<AREA>& dirty, AREA clip) {
  unsigned mode = unsigned(effects.mergeMode) & 15;
  if (HasShadow())
    MergeInto(shadow, exposedShadow, target, offset, dirty, clip, mode, unsigned(effects.shadowOpacity) & 255,
              ShadowMergeFlags);
  MergeInto(raster, exposedArea, target, offset, dirty, clip, mode, unsigned(MergeOpacity()), effects.mergeFlags);
}

// Builds the other layer first if needed. Without a valid raster the target is emptied and 0
// returned, so no earlier picture is left in it.
int CopyBuiltRaster(ZLYR* other, PXMP& into) {
  if (other->NeedsBuild()) other->Build();
  PXMP* built = other->LayRaster();
  if (!built || !built->IsValid()) {
    into.Erase();
    return 0;
  }
  return into.Replicate(*built);
}
