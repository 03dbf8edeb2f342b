// A panel's geometry: its rectangles, the conversions between panel and view
// coordinates, resizing, hit tests, geometric operations on its layers, and
// the page model that places new layers.
#include "workspace/Panel.h"

#include "imaging/Fills.h"
#include "workspace/EditCore.h"

// The view rectangle is stored as an offset from the frame, so it moves along with it: frameX 10
// and viewDx 5 put its left edge at 15. An unknown selector clears the area and returns 0, and an
// empty rectangle is handed back but also reported as 0.
int XPNL::LayArea(AREA& area, unsigned which) const {
  const SIZE_CASE& m = metrics;
  switch (which) {
    case AreaSource: area = CornersOf(m.sourceX, m.sourceY, m.sourceWidth, m.sourceHeight); break;
    case AreaView: area = CornersOf(m.frameX + m.viewDx, m.frameY + m.viewDy, m.viewWidth, m.viewHeight); break;
    case AreaFrame: area = CornersOf(m.frameX, m.frameY, m.frameWidth, m.frameHeight); break;
    case AreaActual: area = CornersOf(m.actualX, m.actualY, m.actualWidth, m.actualHeight); break;
    case AreaShadow: area = CornersOf(m.shadowX, m.shadowY, m.shadowWidth, m.shadowHeight); break;
    default: area.Clear(); return 0;
  }
  return area.IsValid();
}

// An invalid area leaves the frame as it was, yet the placement flags are still taken and the call
// still succeeds. That lets a caller change the flags alone; PlaceKeepFlags does the reverse and
// changes the frame alone.
int XPNL::SetMetrics(AREA area, unsigned placement, unsigned scalingFlags) {
  if (IsClosing() || (state & PanelLocked)) return 0;
  if (area.IsValid()) {
    metrics.frameX = area.left;
    metrics.frameY = area.top;
    metrics.frameWidth = area.LayWidth();
    metrics.frameHeight = area.LayHeight();
  }
  if (!(placement & PlaceKeepFlags)) {
    metrics.placement = placement;
    metrics.scaling = scalingFlags;
  }
  changes |= PanelChangeModified | PanelChangeConfigure;
  return 1;
}

// Sorts the panel's turn into none, quarter or free, which decides whether coordinates can be
// converted at all. A rotation of 180 counts as TurnQuarter because it is a multiple of 90, while
// 45 is TurnFree. A naked panel ignores its effects and reports no turn.
int XPNL::LayActualRotation(int* angle) const {
  int a = 0, turn = TurnNone;
  if (!(state & PanelNaked)) {
    if (effects.effects & EffectRotate) {
      a = NormalizeAngle(effects.rotationAngle);
      turn = a == 0 ? TurnNone : a % 90 == 0 ? TurnQuarter : TurnFree;
    }
    if (effects.effects & EffectSkew) {
      int s = effects.skewX + effects.skewY;
      // A skew sum within one unit of zero is ignored. Beyond that the turn is free whatever the
      // rotation was, and half the sum is added to the angle: rotation 90 with skewX 10 gives 95.
      if (s < -1 || s > 1) {
        turn = TurnFree;
        a = NormalizeAngle(a + s / 2);
      }
    }
  }
  if (angle) *angle = a;
  return turn;
}

// Keeps just the two lowest effect bits, and SetArea passes them to ResizeBlock as the mirroring
// in force.
int XPNL::LayActualReflection() const { return (state & PanelNaked) ? 0 : int(effects.effects & 3); }

// Free turns have no exact mapping between upright rectangles, so every Transform and Untransform
// asks this first.
int XPNL::CanConvert() const { return LayActualRotation(nullptr) != TurnFree; }

// Factors are 16.16 fixed point, rounded by adding half the divisor: source 200 shown at 100 gives
// 32768, one half. Zero stands for no scaling and covers both equal sizes and an empty source,
// which also avoids a division by zero.
void XPNL::ScaleFactors(int& sx, int& sy) const {
  long w1 = metrics.sourceWidth, w2 = metrics.viewWidth, h1 = metrics.sourceHeight, h2 = metrics.viewHeight;
  sx = !w1 || w1 == w2 ? 0 : int((w2 * 65536 + w1 / 2) / w1);
  sy = !h1 || h1 == h2 ? 0 : int((h2 * 65536 + h1 / 2) / h1);
}

// Goes from panel to view coordinates in a fixed order: source origin, scale, view offset,
// mirrors, quarter turn. Untransform undoes these steps in reverse, so a change to one needs the
// matching change in the other. A panel without PanelScaled stops after the origin shift.
int XPNL::Transform(PAIR& p) {
  if (!CanConvert()) {
    p.Set(0, 0);
    return 0;
  }
  const SIZE_CASE& m = metrics;
  p.x -= m.sourceX, p.y -= m.sourceY;
  if (!(panelFlags & PanelScaled)) return 1;
  int sx, sy;
  ScaleFactors(sx, sy);
  p.Scale(sx, sy);
  p.x += m.viewDx, p.y += m.viewDy;
  if (state & PanelNaked) return 1;
  int w3 = m.frameWidth, h3 = m.frameHeight;
  // The extra 1 is there because pixels run from 0 to w3 - 1: in a frame 100 wide, pixel 0 lands
  // on 99 and not on 100.
  if (effects.effects & EffectMirrorX) p.x = w3 - 1 - p.x;
  if (effects.effects & EffectMirrorY) p.y = h3 - 1 - p.y;
  int angle;
  if (LayActualRotation(&angle) == TurnQuarter) {
    int x = p.x, y = p.y;
    // With a frame of 100 by 50, the point (10, 20) becomes (20, 89). Width and height swap roles,
    // so the result lies in a space 50 wide and 100 high.
    if (angle == 90) p.Set(y, w3 - 1 - x);
    else if (angle == 180) p.Set(w3 - 1 - x, h3 - 1 - y);
    else if (angle == 270) p.Set(h3 - 1 - y, x);
  }
  return 1;
}

// The turn is undone first, then the mirrors, the view offset, the scale and the source origin.
// For a frame 100 wide turned by 90, (20, 89) comes back as (100 - 1 - 89, 20), which is (10, 20).
int XPNL::Untransform(PAIR& p) {
  if (!CanConvert()) {
    p.Set(0, 0);
    return 0;
  }
  const SIZE_CASE& m = metrics;
  if (panelFlags & PanelScaled) {
    int w3 = m.frameWidth, h3 = m.frameHeight;
    if (!(state & PanelNaked)) {
      int angle;
      if (LayActualRotation(&angle) == TurnQuarter) {
        int x = p.x, y = p.y;
        if (angle == 90) p.Set(w3 - 1 - y, x);
        else if (angle == 180) p.Set(w3 - 1 - x, h3 - 1 - y);
        else if (angle == 270) p.Set(y, h3 - 1 - x);
      }
      if (effects.effects & EffectMirrorX) p.x = w3 - 1 - p.x;
      if (effects.effects & EffectMirrorY) p.y = h3 - 1 - p.y;
    }
    p.x -= m.viewDx, p.y -= m.viewDy;
    int sx, sy;
    ScaleFactors(sx, sy);
    p.Unscale(sx, sy);
  }
  p.x += m.sourceX, p.y += m.sourceY;
  return 1;
}

// Takes the same steps as the point version, but moves edges in pairs and leaves reflections to
// the AREA methods. On a free turn the area is cleared and 0 returned, so callers must test the
// result before using it.
int XPNL::Transform(AREA& a) {
  if (!CanConvert()) {
    a.Clear();
    return 0;
  }
  const SIZE_CASE& m = metrics;
  a.left -= m.sourceX, a.right -= m.sourceX, a.top -= m.sourceY, a.bottom -= m.sourceY;
  if (!(panelFlags & PanelScaled)) return 1;
  int sx, sy;
  ScaleFactors(sx, sy);
  a.Scale(sx, sy);
  a.left += m.viewDx, a.right += m.viewDx, a.top += m.viewDy, a.bottom += m.viewDy;
  if (state & PanelNaked) return 1;
  int w3 = m.frameWidth, h3 = m.frameHeight;
  if (effects.effects & EffectMirrorX) a.Reflect(w3, 0);
  if (effects.effects & EffectMirrorY) a.Reflect(0, h3);
  int angle;
  if (LayActualRotation(&angle) == TurnQuarter) {
    // A turn by 90 is a horizontal reflection followed by a swap of axes; for 270 the reflection
    // is vertical. The reflection comes first because w3 and h3 measure the frame before its axes
    // are swapped.
    if (angle == 90) a.Reflect(w3, 0).Transpose();
    else if (angle == 180) a.Reflect(w3, h3);
    else if (angle == 270) a.Reflect(0, h3).Transpose();
  }
  return 1;
}

int XPNL::Untransform(AREA& a) {
  if (!CanConvert()) {
    a.Clear();
    return 0;
  }
  const SIZE_CASE& m = metrics;
  if (panelFlags & PanelScaled) {
    int w3 = m.frameWidth, h3 = m.frameHeight;
    if (!(state & PanelNaked)) {
      int angle;
      if (LayActualRotation(&angle) == TurnQuarter) {
        // Here the axes are swapped back before reflecting, the opposite order to Transform, so
        // that w3 again applies to the horizontal axis.
        if (angle == 90) a.Transpose().Reflect(w3, 0);
        else if (angle == 180) a.Reflect(w3, h3);
        else if (angle == 270) a.Transpose().Reflect(0, h3);
      }
      if (effects.effects & EffectMirrorX) a.Reflect(w3, 0);
      if (effects.effects & EffectMirrorY) a.Reflect(0, h3);
    }
    a.left -= m.viewDx, a.right -= m.viewDx, a.top -= m.viewDy, a.bottom -= m.viewDy;
    int sx, sy;
    ScaleFactors(sx, sy);
    a.Unscale(sx, sy);
  }
  a.left += m.sourceX, a.right += m.sourceX, a.top += m.sourceY, a.bottom += m.sourceY;
  return 1;
}

// Resizes by working out how far each edge has moved from the actual rectangle and giving those
// moves to ResizeBlock. Locked or closing panels and invalid areas are refused before anything is
// touched. Unscaled panels are forced to SizeField whatever mode was asked for.
int XPNL::SetArea(AREA a, unsigned mode) {
  if (IsClosing() || (state & PanelLocked) || !a.IsValid()) return 0;
  SIZE_CASE& m = metrics;
  if (!(panelFlags & PanelScaled)) mode = SizeField;
  if (m.sourceWidth <= 0 || m.sourceHeight <= 0 || m.viewWidth <= 0 || m.viewHeight <= 0 || m.frameWidth <= 0 ||
      m.frameHeight <= 0) {
    // If any of the three rectangles is still empty there is nothing to resize in proportion, so
    // all of them start out with the requested size. The edge moves worked out below are then
    // zero.
    m.sourceX = m.actualX = a.left;
    m.sourceY = m.actualY = a.top;
    m.sourceWidth = m.viewWidth = m.frameWidth = m.actualWidth = a.LayWidth();
    m.sourceHeight = m.viewHeight = m.frameHeight = m.actualHeight = a.LayHeight();
  }
  // Saved after the empty case has been filled in, so Unresize has a usable block to return to.
  previousMetrics = m;
  long d0 = long(a.left) - m.actualX, d1 = long(a.top) - m.actualY;
  // The right and bottom moves compare edges, not sizes. With actualX 10 and actualWidth 100, a
  // new right edge of 130 gives a move of 20.
  long d2 = long(a.right) - (long(m.actualX) + m.actualWidth);
  long d3 = long(a.bottom) - (long(m.actualY) + m.actualHeight);
  int angle = 0;
  int turn = LayActualRotation(&angle);
  long f, h, l, mm;
  // The moves were measured on the panel as it appears, so they are converted to its unturned axes
  // before the resize.
  TurnEdgeMoves(d0, d1, d2, d3, turn, angle, f, h, l, mm);
  ResizeBlock(m, mode, LayActualReflection(), f, h, l, mm);
  // ResizeBlock works on the source rectangle; the actual one is brought level here, since the
  // next call measures its moves from it.
  m.actualX = m.sourceX, m.actualY = m.sourceY, m.actualWidth = m.sourceWidth, m.actualHeight = m.sourceHeight;
  changes |= PanelChangeConfigure;
  if (!(panelFlags & PanelFollowView)) changes |= PanelChangeModified;
  return 1;
}

// Zeroed sizes are a request, not a final state: Configure fills them in again from the frame,
// which is set to the natural size here. A natural width of 800 thus gives source and view widths
// of 800.
int XPNL::ResetArea() {
  if (IsClosing() || (state & PanelLocked)) return 0;
  previousMetrics = metrics;
  SIZE_CASE& m = metrics;
  m.sourceX = m.sourceY = m.sourceWidth = m.sourceHeight = 0;
  m.viewDx = m.viewDy = m.viewWidth = m.viewHeight = 0;
  m.frameWidth = m.naturalWidth;
  m.frameHeight = m.naturalHeight;
  changes |= PanelChangeConfigure;
  if (!(panelFlags & PanelFollowView)) changes |= PanelChangeModified;
  return 1;
}

// Swaps the current and saved metrics, so a second call brings the resize back. A saved block with
// an empty source, view or frame is refused, which covers a panel that has never been resized.
int XPNL::Unresize() {
  if (IsClosing()) return 0;
  const SIZE_CASE& p = previousMetrics;
  if (p.sourceWidth <= 0 || p.sourceHeight <= 0 || p.viewWidth <= 0 || p.viewHeight <= 0 || p.frameWidth <= 0 ||
      p.frameHeight <= 0)
    return 0;
  SIZE_CASE t = metrics;
  metrics = previousMetrics;
  previousMetrics = t;
  changes |= PanelChangeConfigure;
  if (!(panelFlags & PanelFollowView)) changes |= PanelChangeModified;
  return 1;
}

// Finds the part of the panel that shows something. A ground fills everything, so the whole actual
// area is returned at once; otherwise the visible layers and their shadows are united. A free turn
// cannot be converted and also falls back to the whole area.
int XPNL::LayUsedArea(AREA& area) {
  area.Clear();
  if (IsClosing()) return 0;
  if (NeedsBuild() && !Build()) return 0;
  AREA whole(0, 0, metrics.actualWidth, metrics.actualHeight);
  if (ground.kind) {
    area = whole;
    return 1;
  }
  {
    HOLD hold(lock);
    for (ZLYR* l = firstLayer; l; l = l->next) {
      if (l->IsHidden()) continue;
      AREA r;
      if (l->LayArea(r, AreaActual)) area.Include(r);
      if (l->HasShadow() && l->LayArea(r, AreaShadow)) area.Include(r);
    }
  }
  if (!Transform(area)) {
    area = whole;
    return 1;
  }
  // Layers may stick out of the panel, so the union is cut back: edges from -20 to 900 in a panel
  // 800 wide become 0 to 800.
  if (area.left < 0) area.left = 0;
  if (area.top < 0) area.top = 0;
  if (area.right > whole.right) area.right = whole.right;
  if (area.bottom > whole.bottom) area.bottom = whole.bottom;
  return 1;
}

// Walks from the last layer to the first, because later layers lie on top and the topmost hit must
// win. Hidden layers are passed over. As a side effect the cursor is left at the end of the list,
// where LastLayer finds it quickly.
ZLYR* XPNL::PixelToLayer(PAIR point, unsigned& zone) {
  if (!Untransform(point)) return nullptr;
  zone = 0;
  if (IsClosing()) return nullptr;
  HOLD hold(lock);
  ZLYR* l = LastLayer();
  cursor = l;
  for (; l; l = l->previous) {
    AREA r;
    if (l->IsHidden() || !l->LayArea(r, AreaActual)) continue;
    // The margin of 4 lets a point just outside the edge still hit: a layer starting at 10 is
    // caught from 6. DetectLimits gets the widened rectangle too.
    r.Expand(4);
    if (!r.Contains(point.x, point.y)) continue;
    zone = editor ? unsigned(editor->DetectLimits(point, r, 0)) : 0;
    return l;
  }
  return nullptr;
}

int XPNL::LayLayerPosition(ZLYR* layer, PAIR& point, unsigned which) {
  if (!layer || IsClosing()) return 0;
  layer->LayPosition(point, which);
  return Transform(point);
}

int XPNL::LayLayerArea(ZLYR* layer, AREA& area, unsigned which) {
  if (!layer || IsClosing()) return 0;
  layer->LayArea(area, which);
  return Transform(area);
}

// The layer and those bound to it shift by one and the same distance, which keeps their
// arrangement. Callers pass offsets in panel coordinates.
void XPNL::MoveBoundGroup(ZLYR* layer, int dx, int dy) {
  HOLD hold(lock);
  for (ZLYR* l = firstLayer; l; l = l->next)
    if (l == layer || AreBounded(layer, l)) l->Translate(dx, dy);
  changes |= PanelChangeStack;
  if (panelFlags & PanelFitLayers) changes |= PanelChangeRefit;
}

// The target becomes a distance before the group moves, so bound layers follow by the same amount:
// from actualX 100 to 120, each moves 20.
int XPNL::SetLayerPosition(ZLYR* layer, PAIR point) {
  if (!layer || IsClosing() || !Untransform(point)) return 0;
  MoveBoundGroup(layer, point.x - layer->metrics.actualX, point.y - layer->metrics.actualY);
  return 1;
}

int XPNL::TranslateLayer(ZLYR* layer, int dx, int dy) {
  if (!layer || IsClosing()) return 0;
  MoveBoundGroup(layer, dx, dy);
  return 1;
}

int XPNL::TranslateShadow(ZLYR* layer, int dx, int dy) {
  if (!layer || IsClosing() || !layer->TranslateShadow(dx, dy)) return 0;
  changes |= PanelChangeStack;
  return 1;
}

// Just this layer is resized; layers bound to it stay where they are, unlike in the move methods.
int XPNL::SetLayerArea(ZLYR* layer, AREA area, unsigned mode) {
  if (!layer || IsClosing() || !Untransform(area) || !layer->SetArea(area, mode)) return 0;
  changes |= PanelChangeStack;
  if (panelFlags & PanelFitLayers) changes |= PanelChangeRefit;
  return 1;
}

int XPNL::AnchorLayer(ZLYR* layer, PAIR point) {
  if (!layer || IsClosing()) return 0;
  // NoAnchor in either coordinate is a marker, not a position, so it goes to the layer
  // unconverted. Real points become offsets from the layer's frame.
  if (point.x != NoAnchor && point.y != NoAnchor) {
    if (!Untransform(point)) return 0;
    point.x -= layer->metrics.frameX;
    point.y -= layer->metrics.frameY;
  }
  if (!layer->SetAnchor(point)) return 0;
  changes |= PanelChangeStack;
  return 1;
}

// The value is kept as well as applied, because AttachLayer gives it to layers added later.
int XPNL::ChangeLayerScaling(int value) {
  if (IsClosing() || (state & PanelLocked)) return 0;
  scaling = value;
  HOLD hold(lock);
  for (ZLYR* l = firstLayer; l; l = l->next) l->ApplyScaling(value);
  changes |= PanelChangeModified | PanelChangeBuild;
  return 1;
}

int XPNL::ChangeLayerDensity(int value) {
  if (IsClosing() || (state & PanelLocked)) return 0;
  // Density is limited to 0 through 100, so 130 becomes 100. An unchanged value skips the layers
  // but still marks the panel for a build.
  value = value < 0 ? 0 : value > 100 ? 100 : value;
  if (value != density) {
    density = value;
    HOLD hold(lock);
    for (ZLYR* l = firstLayer; l; l = l->next) l->SetDensity(value);
  }
  changes |= PanelChangeModified | PanelChangeBuild;
  return 1;
}

namespace {

// Columns and rows of the tiled models.
struct TILING {
  uint32_t columns, rows;
};
// Indexed by the model number minus PageTiled2x1, so the entries must keep the order of the model
// constants.
const TILING Tilings[] = {{2, 1}, {2, 2}, {3, 1}, {3, 2}, {4, 1}, {4, 2}};

// Counts how many offset steps fit each way, never fewer than one. A missing step is taken as 1 to
// avoid dividing by zero; width 800 with step 100 gives 8 columns.
void OverlapGrid(const PAGE_MODEL& p, int w, int h, int& cols, int& rows) {
  int sx = p.stepX > 0 ? p.stepX : 1, sy = p.stepY > 0 ? p.stepY : 1;
  cols = w / sx > 1 ? w / sx : 1;
  rows = h / sy > 1 ? h / sy : 1;
}

}  // namespace

// Picks the slot for the next layer from the current count, so AttachLayer must call it before
// raising layerCount. Without a source size there is no slot and the result is 0.
int XPNL::NextLayerArea(AREA& area) {
  int n = int(layerCount);
  int W = metrics.sourceWidth, H = metrics.sourceHeight;
  if (W <= 0 || H <= 0) {
    area.Clear();
    return 0;
  }
  uint32_t model = pageModel.model;
  if (model == PageMaximized) {
    area = AREA(0, 0, W, H);
  } else if (model == PageOverlapped) {
    int cols, rows;
    OverlapGrid(pageModel, W, H, cols, rows);
    // Slots run along a row, then down, then start over. With 8 columns, 6 rows and steps of 100,
    // layer 9 goes to (100, 100).
    int x = (n % cols) * pageModel.stepX, y = ((n / cols) % rows) * pageModel.stepY;
    area = CornersOf(x, y, pageModel.pageWidth, pageModel.pageHeight);
  } else if (model <= PageTiled4x2) {
    // The other models are tested first because this subtraction relies on the model being at
    // least PageTiled2x1. For 2 by 2 tiles in 800 by 600, n = 5 gives (400, 0), the same tile as n
    // = 1.
    TILING t = Tilings[model - PageTiled2x1];
    int cw = int(unsigned(W) / t.columns), ch = int(unsigned(H) / t.rows);
    int x = int(unsigned(n) % t.columns) * cw, y = int((unsigned(n) / t.columns) % t.rows) * ch;
    area = CornersOf(x, y, cw, ch);
  } else {
    area = AREA(0, 600, 500, 600);
    // The zero result makes AttachLayer keep the layer's own frame.
    return 0;
  }
  return area.IsValid();
}

// Tells how many layers the page model holds before slots repeat: one when maximized, six for 3 by
// 2 tiles. Models without slots report LayerLimit.
int XPNL::LayLayerLimit() {
  if (metrics.sourceWidth <= 0 || metrics.sourceHeight <= 0) return 0;
  uint32_t model = pageModel.model;
  if (model == PageMaximized) return 1;
  if (model == PageOverlapped) {
    int cols, rows;
    OverlapGrid(pageModel, metrics.sourceWidth, metrics.sourceHeight, cols, rows);
    return cols * rows;
  }
  if (model <= PageTiled4x2) {
    TILING t = Tilings[model - PageTiled2x1];
    return int(t.columns * t.rows);
  }
  return int(LayerLimit);
}

// Looks for a free place for an icon, keeping the size passed in. Rows are tried from the bottom
// up, each from left to right, and other iconic layers are the sole obstacles. When none is free
// the area goes to the origin and 0 is returned.
int XPNL::PlaceIconic(AREA& area) {
  if (IsClosing()) return 0;
  int w = area.LayWidth(), h = area.LayHeight();
  int w1 = metrics.sourceWidth, h1 = metrics.sourceHeight;
  if (h1 > 40) {
    HOLD hold(lock);
    // Rows step by 32 and the last is tried before the loop ends: a height of 100 gives y = 64,
    // then 32. A width of 300 gives x = 4, 54, 104 and 154.
    for (int y = h1 - 36;; y -= 32) {
      for (int x = 4; x < w1 - 104; x += 50) {
        AREA place = CornersOf(x, y, w, h);
        bool free = true;
        for (ZLYR* l = firstLayer; l && free; l = l->next) {
          AREA r;
          if ((l->state & LayerIconic) && l->LayArea(r, AreaActual) && r.Intersects(place)) free = false;
        }
        if (free) {
          area = place;
          return 1;
        }
      }
      if (y <= 36) break;
    }
  }
  area = CornersOf(0, 0, w, h);
  return 0;
}

// True when no layer above overlaps the area and all of it lies within the editor's visible part.
// The area is relative to the layer.
int XPNL::IsViewable(ZLYR* layer, AREA area) {
  if (!layer || !editor || IsClosing()) return 0;
  PAIR at;
  layer->LayPosition(at, AreaActual);
  AREA inPanel = area;
  inPanel.left += at.x, inPanel.right += at.x, inPanel.top += at.y, inPanel.bottom += at.y;
  {
    HOLD hold(lock);
    if (layer->panel != this) return 0;
    for (ZLYR* l = layer->next; l; l = l->next) {
      AREA r;
      if (l->LayArea(r, AreaActual) && r.Intersects(inPanel)) return 0;
    }
  }
  // The original area is passed, not the shifted copy, because MapToWindow adds the layer's
  // position itself.
  return MapToWindow(layer, area) && editor->visible.Contains(area) ? 1 : 0;
}

// Carries an area from layer to panel, through Transform, then zoom, then scrolling. The area is
// changed in place, even when the conversion fails and 0 is returned.
int XPNL::MapToWindow(ZLYR* layer, AREA& area) {
  if (!layer || !editor) return 0;
  PAIR at;
  layer->LayPosition(at, AreaActual);
  area.left += at.x, area.right += at.x, area.top += at.y, area.bottom += at.y;
  if (!Transform(area)) return 0;
  // Zoom is a fraction of 256, and zero means unzoomed: with zoom 128 an edge at 200 moves to 100.
  int z = editor->zoom;
  if (z) {
    area.left = int((long(area.left) * z) >> 8), area.right = int((long(area.right) * z) >> 8);
    area.top = int((long(area.top) * z) >> 8), area.bottom = int((long(area.bottom) * z) >> 8);
  }
  // With the visible part starting at 10, a scroll of 50 and origin 0, the shift is -40, so an
  // edge at 100 is drawn at 60.
  int dx = editor->visible.left - (editor->scroll.x + editor->origin.x);
  int dy = editor->visible.top - (editor->scroll.y + editor->origin.y);
  area.left += dx, area.right += dx, area.top += dy, area.bottom += dy;
  return 1;
}
