// The editing canvas: set-up, layout, rendering and the display worker.
#include "workspace/EditCanvas.h"

#include <algorithm>

#include "core/Literals.h"
#include "core/Services.h"
#include "core/Tag.h"
#include "editor/DrawDesk.h"
#include "imaging/Alpha.h"
#include "imaging/Fills.h"
#include "imaging/ImageFile.h"
#include "imaging/Raster.h"
#include "sys/System.h"
#include "widgets/HelpTip.h"
#include "widgets/Painter.h"
#include "widgets/View.h"
#include "workspace/Layer.h"
#include "workspace/Panel.h"

namespace {

// Service 1 on the canvas's own worker: copy the queued rectangles.
int DisplayRoutine(SPWN& worker, SPWN::RQST& job) {
  // Render sends the canvas as the job's first value under CanvasTag; the same tag is needed here
  // to get it back.
  EDIT_CANVAS* canvas = static_cast<EDIT_CANVAS*>(ServiceObject(job.first, CanvasTag));
  if (!canvas) return 0;
  canvas->DisplayImage(&worker);
  return 1;
}

// The canvas mutex for a scope.
struct HOLD {
  LOCK& lock;
  // The destructor gives the lock back on each way out of the scope, including early returns such
  // as those in LoadRaster.
  explicit HOLD(LOCK& l) : lock(l) { lock.On(); }
  ~HOLD() { lock.Off(); }
};

}  // namespace

EDIT_CANVAS::EDIT_CANVAS() { Init(); }

EDIT_CANVAS::~EDIT_CANVAS() {
  // A page's title tip held here goes with the canvas.
  if (HelpTip.holder == static_cast<WDGT_HLDR*>(this)) {
    HelpTip.Cancel();
    HelpTip.lock.On();
    // Tested again under the tip's lock, because the first test ran without it and the holder may
    // have changed since.
    if (HelpTip.holder == static_cast<WDGT_HLDR*>(this)) HelpTip.holder = nullptr;
    HelpTip.lock.Off();
  }
  Free();
}

// Sets the starting values for the constructor and for Erase. It releases nothing, so Erase runs
// Free and empties the buffers before the pointers are overwritten here.
void EDIT_CANVAS::Init() {
  groundColour = CanvasGroundColour;
  bufferDepth = 0;
  hoverZone = 0;
  generation = 0;
  displayWidth = displayHeight = 0;
  panelArea.Clear();
  visible.Clear();
  frame.Clear();
  scroll = PAIR();
  origin = PAIR();
  scrollRange = PAIR();
  viewShift = PAIR();
  snapViewport.Clear();
  snapScroll = snapOrigin = PAIR();
  panel = nullptr;
  activeLayer = hoveredLayer = nullptr;
  searchPanel = 0;
  desk = &DrawDesk;
  operation = operationValue = suspended = suspendedValue = 0;
  tracking = TrackNone;
  outline.Clear();
  framing.Clear();
  pseudoCursor.Clear();
  pseudoKind = 0;
  toolBand.Clear();
  // Zero would be a real position, so NoCoordinate stands for no press yet.
  lastPress.Set(NoCoordinate, NoCoordinate);
  savedPosition = dragAnchor = sprayPoint = PAIR();
  drawTool = 0;
  editTimer = 0;
  dragResult = 0;
  cursorType = 0;
  shownPseudo.Clear();
  outlineMark = leftHeld = rightHeld = liveResize = framingMark = 0;
  shownBand.Clear();
  aspectRatio = 0;
}

void EDIT_CANVAS::SetFraming(int on) {
  if (on) {
    // A non-empty request is copied on the calling thread, so the image is on the screen before
    // the band is inverted over it. This has to come before the enabled bit is cleared, since
    // DisplayImage copies nothing without that bit.
    Render(area);
    // The display worker and new presses keep off while the band shows.
    state &= ~WsEnabled;
    framingMark = 1;
  } else if (framingMark) {
    // An empty band takes the shown one off the screen while copying is still held back.
    RenderFraming(AREA());
    state |= WsEnabled;
    framingMark = 0;
    tracking = TrackNone;
  }
}

// The band is drawn by difference with white pixels, so drawing it a second time restores the
// screen: a value of 200 becomes 55 and then 200 again. This works as long as nothing else
// repaints those pixels in between and shownBand matches what is on the screen. The early returns
// leave shownBand alone for that reason.
void EDIT_CANVAS::RenderFraming(AREA band) {
  if (!cosmetics.IsValid() && !BuildCosmetics()) return;
  PAIR offset;
  AREA clip;
  GRPH* port = holder ? holder->LayWidgetPort(this, offset, clip, 0) : nullptr;
  if (!port || !port->Hold()) return;
  AREA saved = port->clip;
  port->Clip(AREA());
  port->context->SetBlendMode(CanvasBlendDifference);
  auto onPort = [&](AREA b) {
    return b.IsValid() ? AREA(b.left + offset.x, b.top + offset.y, b.right + offset.x, b.bottom + offset.y) : AREA();
  };
  AREA limit = onPort(visible), was = onPort(shownBand), now = onPort(band);
  // Each call skips the stretches both bands share, so those pixels stay inverted and do not
  // flicker while the band is dragged.
  if (was.IsValid()) ToggleFraming(port, was, now, limit);
  if (now.IsValid()) ToggleFraming(port, now, was, limit);
  // Kept in canvas coordinates; the port offset is looked up afresh at the next call.
  shownBand = band;
  port->context->SetBlendMode(0);
  port->Clip(saved);
  port->Release();
}

namespace {

// The strips of a band's four sides: top, bottom, left, right; the sides
// leave the corners to the top and bottom (drawn twice, they would vanish).
void BandStrips(AREA band, AREA out[4]) {
  // The outline lies one pixel outside the band. A band of 10, 10, 50, 40 gives 9, 9, 51, 41, and
  // the side strips run from 9 + t to 41 - t.
  AREA g(band.left - 1, band.top - 1, band.right + 1, band.bottom + 1);
  const int t = CanvasBandThickness;
  out[0] = AREA(g.left, g.top, g.right, g.top + t);
  out[1] = AREA(g.left, g.bottom - t, g.right, g.bottom);
  out[2] = AREA(g.left, g.top + t, g.left + t, g.bottom - t);
  out[3] = AREA(g.right - t, g.top + t, g.right, g.bottom - t);
}

// Cuts from strip s the stretch it shares with strip o lying on the same
// lines; up to two runs remain.
int CutShared(AREA s, AREA o, bool horizontal, AREA runs[2]) {
  // With s from 10 to 60 and o from 20 to 40 on the same lines, the runs 10 to 20 and 40 to 60
  // remain. With o from 30 to 80 just 10 to 30 remains, and an o that covers s leaves none. Strips
  // on different lines share nothing, and s is returned whole.
  bool sameLines = horizontal ? (s.top == o.top && s.bottom == o.bottom) : (s.left == o.left && s.right == o.right);
  int lo = horizontal ? s.left : s.top, hi = horizontal ? s.right : s.bottom;
  int olo = horizontal ? o.left : o.top, ohi = horizontal ? o.right : o.bottom;
  if (!o.IsValid() || !sameLines || ohi <= lo || olo >= hi) {
    runs[0] = s;
    return 1;
  }
  int n = 0;
  auto run = [&](int a, int b) {
    if (a >= b) return;
    AREA p = s;
    if (horizontal) p.left = a, p.right = b;
    else p.top = a, p.bottom = b;
    runs[n++] = p;
  };
  run(lo, olo > lo ? olo : lo);
  run(ohi < hi ? ohi : hi, hi);
  return n;
}

}  // namespace

void EDIT_CANVAS::ToggleFraming(GRPH* port, AREA band, AREA other, AREA limit) {
  AREA mine[4], theirs[4];
  BandStrips(band, mine);
  if (other.IsValid()) BandStrips(other, theirs);
  for (int side = 0; side < 4; ++side) {
    bool horizontal = side < 2;
    AREA runs[2];
    // Without another band an empty area is passed, which cuts nothing, so theirs is not read
    // while unset.
    int n = CutShared(mine[side], other.IsValid() ? theirs[side] : AREA(), horizontal, runs);
    for (int i = 0; i < n; ++i) {
      AREA s = runs[i];
      // A side outside the viewport is left out; its length is clipped.
      if (horizontal ? (s.top < limit.top || s.bottom > limit.bottom) : (s.left < limit.left || s.right > limit.right))
        continue;
      if (horizontal) s.left = std::max(s.left, limit.left), s.right = std::min(s.right, limit.right);
      else s.top = std::max(s.top, limit.top), s.bottom = std::min(s.bottom, limit.bottom);
      // Runs of at most the image's size, each starting on the row that
      // keeps the checkerboard aligned on the screen.
      if (horizontal) {
        for (int x = s.left; x < s.right; x += CosmeticsSize) {
          // The image is lit where column plus row is odd. Starting at row (x + top) & 1 makes a
          // screen pixel lit when its own x + y is odd, wherever the run begins: at x 7 and top 4
          // the start row is 1, and 7 + 4 is odd. The second drawing therefore hits the same
          // pixels even when the runs are split differently.
          int w = std::min(int(CosmeticsSize), s.right - x);
          port->Import(cosmetics, 0, (x + s.top) & 1, x, s.top, w, CanvasBandThickness);
        }
      } else {
        // The start row can be 1, which leaves one row fewer in the image, so the steps are one
        // shorter than for the horizontal sides.
        for (int y = s.top; y < s.bottom; y += CosmeticsSize - 1) {
          int h = std::min(int(CosmeticsSize) - 1, s.bottom - y);
          port->Import(cosmetics, 0, (s.left + y) & 1, s.left, y, CanvasBandThickness, h);
        }
      }
    }
  }
}

int EDIT_CANVAS::BuildCosmetics() {
  if (!cosmetics.Configure(CosmeticsSize, CosmeticsSize, bufferDepth ? bufferDepth : 32, 0, 0)) return 0;
  // put writes four bytes for a pixel, so another depth would be written wrongly.
  if (cosmetics.depth != 32) return 0;
  auto put = [&](int x, int y, uint8_t alpha, uint8_t grey) {
    uint8_t* q = cosmetics.Row(y) + 4 * x;
    // Alpha is the first byte; the three colour bytes are equal, so their order does not matter.
    q[0] = alpha, q[1] = q[2] = q[3] = grey;
  };
  for (int y = 0; y < CosmeticsSize; ++y)
    for (int x = 0; x < CosmeticsSize; ++x) put(x, y, 0, 0);
  // The checkerboard fills the first CosmeticsChecker rows and columns; ToggleFraming takes
  // horizontal strips from those rows and vertical ones from those columns.
  for (int y = 0; y < CosmeticsSize; ++y)
    for (int x = 0; x < CosmeticsSize; ++x)
      if ((y < CosmeticsChecker || x < CosmeticsChecker) && ((x + y) & 1)) put(x, y, 0xFF, 0xFF);
  // One dashed line runs along the row and one along the column just past the checkerboard. The
  // first CosmeticsDashRun pixels are light, the next as many dark, and so on.
  for (int i = CosmeticsChecker; i < CosmeticsSize; ++i) {
    uint8_t grey = ((i - CosmeticsChecker) / CosmeticsDashRun) & 1 ? CosmeticsDashDark : CosmeticsDashLight;
    put(i, CosmeticsChecker, 0xFF, grey);
    put(CosmeticsChecker, i, 0xFF, grey);
  }
  return 1;
}

int EDIT_CANVAS::Configure(unsigned newId, char16_t const* text, VRNT, WDGT_HLDR* newHolder, unsigned flags) {
  if (!WDGT::Configure(newId, text, VRNT(), newHolder, flags)) return 0;
  groundColour = CanvasGroundColour;
  view = LayView();
  // Both bars start hidden; Distribute shows them when the panel is larger than the room for it.
  horizontalBar.Configure(CanvasHorizontalBar, nullptr, VRNT(), this, WhHidden);
  verticalBar.Configure(CanvasVerticalBar, nullptr, VRNT(), this, WhHidden | WhVertical);
  // The ground without a panel: the workspace poster, made opaque over the
  // ground colour; the colour alone when that fails.
  PXMP poster;
  if (!groundTile.HasContent() && ReadStockImage(stock_poster_workspace, poster) &&
      (poster.opaque || SaturateAlpha(poster, groundColour, 0)))
    groundTile.Replicate(poster, nullptr);
  // Registered before the worker starts, so that the worker cannot meet a display job without its
  // routine. A thread that already runs is kept when the canvas is configured again.
  RegisterService(ServiceDisplayImage, &DisplayRoutine);
  if (!worker.thread) worker.Launch(&DispatchService);
  return 1;
}

void EDIT_CANVAS::Detach() {
  if (!panel) return;
  XPNL* old = panel;
  SetEnabled(0, 0);
  operation = 0;
  {
    // DisplayImage holds this lock for its whole drain, so the panel and layer pointers change
    // only between drains.
    HOLD hold(mutex);
    shownPseudo.Clear();
    panel = nullptr;
    activeLayer = hoveredLayer = nullptr;
  }
  // The panel may have been given another editor in the meantime, and that one has to stay.
  if (old->editor == this) old->SetEditor(nullptr);
  SetEnabled(1, 0);
  // An assignment, not an added bit: what was pending concerned the panel that has gone.
  update = CanvasQueued;
}

void EDIT_CANVAS::Free() {
  StopEditTimer();
  // The drawing is concluded while the panel is still attached, because Detach clears both the
  // operation and the panel.
  if (operation == EditOpDraw) ConcludeOperation(EditOpDraw);
  Detach();
  // A copy under way ends at its next check of the enabled bit.
  state &= ~WsEnabled;
  worker.Terminate(3000);
  state |= WsEnabled;
}

void EDIT_CANVAS::Erase() {
  // This ends the worker before the buffer it copies from is erased. The ground tile is kept, so a
  // later Configure does not read the poster again.
  Free();
  {
    HOLD hold(mutex);
    dirtyList.clear();
    buffer.Erase();
  }
  cosmetics.Erase();
  horizontalBar.StopRepeat();
  verticalBar.StopRepeat();
  horizontalBar.Erase();
  verticalBar.Erase();
  Init();
  WDGT::Erase();
}

int EDIT_CANVAS::IsValid() {
  if (!area.IsValid()) return 0;
  return buffer.IsValid();
}

int EDIT_CANVAS::Attach(XPNL* to, unsigned flags) {
  bufferDepth = 32;
  if (to != panel) {
    if (operation == EditOpDraw) ConcludeOperation(EditOpDraw);
    StopEditTimer();
    Detach();
    // A closing panel is not taken. The canvas is then left without a panel and the call returns
    // 0, while attaching null returns 1.
    if (to && !to->IsClosing()) {
      panel = to;
      to->SetEditor(this);
      if (to->kind == PanelSearch) {
        searchPanel = 1;
        SetLabel(Literals[CanvasSearchLiteral], 0);
      } else {
        searchPanel = 0;
        SetLabel(to->name.data ? to->name.data : u"", 0);
      }
      SetActiveLayer(to->activeLayer, 0);
      // Added after Detach, which overwrites the update bits.
      update |= CanvasLayersChanged | CanvasGeometryChanged;
    }
  }
  if ((flags & CanvasAttachRender) && update) Render(AREA());
  return to == panel;
}

void EDIT_CANVAS::LoadRaster(PXMP& raster, AREA changed) {
  if (!raster.IsValid()) return;
  HOLD hold(mutex);
  if (buffer.IsValid() && buffer.width == raster.width && buffer.height == raster.height && buffer.depth == 32) {
    // With an unchanged size just the changed part is copied and queued; a part that lies outside
    // the raster queues nothing.
    changed.Clip(AREA(0, 0, raster.width, raster.height));
    if (!changed.IsValid()) return;
    CopyRaster(raster, changed.left, changed.top, buffer, changed.left, changed.top, changed.LayWidth(),
               changed.LayHeight(), 0);
    dirtyList.push_back(DIRTY{changed, 0});
    update |= CanvasQueued;
    return;
  }
  if (!buffer.Configure(raster.width, raster.height, bufferDepth ? bufferDepth : 32, 0, 0)) return;
  CopyRaster(raster, 0, 0, buffer, 0, 0, raster.width, raster.height, 0);
  // The queued rectangles were measured in the buffer's former size.
  dirtyList.clear();
  update |= WuConfigured;
}

int EDIT_CANVAS::SetTransform(int x, int y, int) {
  // The scroll is the transform with its sign turned, so an x of -30 scrolls to 30. NoCoordinate
  // leaves an axis as it is.
  int nx = x == NoCoordinate ? scroll.x : -x;
  int ny = y == NoCoordinate ? scroll.y : -y;
  if (nx != scroll.x || ny != scroll.y) {
    HOLD hold(mutex);
    scroll.Set(nx, ny);
    update |= CanvasGeometryChanged;
  }
  // Returns the layout bits still pending, including those set before this call.
  return int(update & WuLayout);
}

void EDIT_CANVAS::SetViewport(int x, int y, unsigned flags) {
  auto clamp = [](int v, int low, int range) { return v < low ? low : v > low + range ? low + range : v; };
  int nx = x == NoCoordinate ? scroll.x : clamp(x, panelArea.left, scrollRange.x);
  int ny = y == NoCoordinate ? scroll.y : clamp(y, panelArea.top, scrollRange.y);
  bool movedX = nx != scroll.x, movedY = ny != scroll.y;
  if (movedX || movedY) {
    {
      HOLD hold(mutex);
      scroll.Set(nx, ny);
    }
    // A scroll moves every pixel of the viewport, so single rectangles are of no use.
    update |= CanvasWhole;
    // The bars follow every scroll; they redraw themselves only when asked.
    unsigned barFlags = (flags & CanvasAttachRender) ? WfRender : 0;
    VRNT v;
    if (movedX && horizontalBar.IsVisible()) horizontalBar.SetValue(v.SetInt4(origin.x + nx), barFlags);
    if (movedY && verticalBar.IsVisible()) verticalBar.SetValue(v.SetInt4(origin.y + ny), barFlags);
  }
  // Without one of these flags the new position is just recorded and appears at the next Render.
  if (flags & (CanvasAttachRender | CanvasScrollNow)) {
    if (view) view->CloseExpansion();
    Render(AREA());
  }
}

void EDIT_CANVAS::AdjustPanel() {
  if (!panel || !(panel->panelFlags & (PanelFollowView | PanelFitLayers))) return;
  AREA result;
  if (panel->panelFlags & PanelFitLayers) {
    for (ZLYR* l = panel->firstLayer; l; l = l->next) {
      AREA a;
      // Layers that fill the panel take their size from it further down; counting them here would
      // keep the panel from ever shrinking.
      if (l->IsHidden() || l->fillsPanel || !l->LayArea(a, AreaActual)) continue;
      result.IsValid() ? (void)result.Include(a) : (void)(result = a);
    }
  } else {
    panel->LayArea(result, AreaSource);
  }
  if (view) {
    PAIR shift(view->driftX, view->driftY);
    if (shift.x != viewShift.x || shift.y != viewShift.y) {
      HOLD hold(mutex);
      // Just the drift added since the last call is applied, and viewShift remembers how much that
      // was: a drift going from 10 to 25 scrolls by 15.
      scroll.x += shift.x - viewShift.x;
      scroll.y += shift.y - viewShift.y;
      viewShift = shift;
    }
  }
  AREA shown(scroll.x, scroll.y, scroll.x + Width(), scroll.y + Height());
  // The part on view is included, so a panel sized here covers at least the viewport.
  result.IsValid() ? (void)result.Include(shown) : (void)(result = shown);
  AREA now;
  panel->LayArea(now, AreaSource);
  if (result != now) {
    panel->SetArea(result, 1);
    for (ZLYR* l = panel->firstLayer; l; l = l->next)
      if (l->fillsPanel) l->SetArea(result, 1);
    // Render tests these bits after this call, so a new size is dealt with in the same pass.
    update |= CanvasLayersChanged | CanvasGeometryChanged;
  }
}

void EDIT_CANVAS::Distribute() {
  if (!panel || !area.IsValid()) return;
  AREA source;
  panel->LayArea(source, AreaSource);
  int W = source.LayWidth(), H = source.LayHeight();
  if (W < 0) W = 0;
  if (H < 0) H = 0;
  {
    HOLD hold(mutex);
    // The origin turns panel coordinates into buffer positions that start at 0. For a source from
    // -40 to 200 it is 40 and W is 240, so panel x -40 lies in column 0.
    origin.Set(-source.left, -source.top);
    panelArea = AREA(0, 0, W, H);
    displayWidth = W, displayHeight = H;
  }
  // Two passes: each bar takes room that may call for the other one.
  int fullW = Width(), fullH = Height();
  bool vertical = fullH < H;
  // If both bars took 16, an area of 100 by 100 with a panel of 90 by 120 would need the vertical
  // bar for its height. The 84 columns left are then too few for 90, so the horizontal bar is
  // needed as well.
  bool horizontal = fullW - (vertical ? CanvasVerticalBarRoom : 0) < W;
  vertical = fullH - (horizontal ? CanvasBarWidth : 0) < H;
  horizontal = fullW - (vertical ? CanvasVerticalBarRoom : 0) < W;
  int availW = fullW - (vertical ? CanvasVerticalBarRoom : 0);
  int availH = fullH - (horizontal ? CanvasBarWidth : 0);
  int left, width, top, height;
  if (availW > W) {
    // A panel smaller than the room is centred: 60 in a room of 100 starts 20 in.
    width = W, left = area.left + (availW - W) / 2;
  } else {
    width = availW, left = area.left;
  }
  if (availH > H) {
    height = H, top = area.top + (availH - H) / 2;
  } else {
    height = availH, top = area.top;
  }
  {
    HOLD hold(mutex);
    scrollRange.Set(W - width > 0 ? W - width : 0, H - height > 0 ? H - height : 0);
    auto clamp = [](int v, int low, int range) { return v < low ? low : v > low + range ? low + range : v; };
    scroll.Set(clamp(scroll.x, panelArea.left, scrollRange.x), clamp(scroll.y, panelArea.top, scrollRange.y));
    visible = AREA(left, top, left + width, top + height);
  }
  bool showH = width < W, showV = height < H;
  frame = AREA(left - CanvasFrameWidth, top - CanvasFrameWidth,
               visible.right + CanvasFrameWidth + (showV ? CanvasBarWidth : 0),
               visible.bottom + CanvasFrameWidth + (showH ? CanvasBarWidth : 0));
  VRNT v;
  horizontalBar.SetArea(AREA(visible.left, visible.bottom, visible.right, visible.bottom + CanvasBarWidth), 0);
  horizontalBar.SetRatio(W, width, 0);
  // The bars count from 0 at the panel's edge, so the origin is added here and taken off again in
  // OnWidgetNotify. The zero flags ask for no redraw, as Render draws the bars later.
  horizontalBar.SetValue(v.SetInt4(origin.x + scroll.x), 0);
  horizontalBar.SetVisible(showH, 0);
  verticalBar.SetArea(AREA(visible.right, visible.top, visible.right + CanvasBarWidth, visible.bottom), 0);
  verticalBar.SetRatio(H, height, 0);
  verticalBar.SetValue(v.SetInt4(origin.y + scroll.y), 0);
  verticalBar.SetVisible(showV, 0);
  update &= ~0x77A0u;
  // Render tests this bit after the layout, so a new layout is followed by a copy to the screen.
  update |= CanvasDisplay;
  state |= WsLaidOut;
}

void EDIT_CANVAS::Render(AREA requested) {
  if (!(state & WsVisible) || (state & WsSuspended) || !area.IsValid() || !holder) return;
  PAIR offset;
  AREA clip;
  GRPH* port = holder->LayWidgetPort(this, offset, clip, 0);
  if (!port) return;
  if (panel) {
    // The order matters: AdjustPanel may change the panel's size, Merge works at that size, and
    // Distribute then lays out the result.
    bool sizes = (panel->panelFlags & (PanelFollowView | PanelFitLayers)) != 0;
    bool casual = (panel->state & PanelCasual) != 0;
    if (sizes && (((update & CanvasLayersChanged) && (panel->panelFlags & PanelFitLayers) && !casual) ||
                  (update & CanvasGeometryChanged) ||
                  ((panel->changes & (PanelChangeConfigure | PanelChangeRefit)) && !casual)))
      AdjustPanel();
    if ((update & CanvasMergeBits) || panel->NeedsMerge()) {
      panel->Merge();
      update = (update & ~0x31008u) | CanvasQueued;
    }
    if (update & WuLayout) Distribute();
  } else {
    HOLD hold(mutex);
    // Without a panel the buffer is as large as the canvas and holds the ground. Origin and scroll
    // are zeroed below, so DisplayImage copies it to the canvas's top-left corner.
    if (buffer.width != Width() || buffer.height != Height() || !buffer.IsValid())
      buffer.Configure(Width(), Height(), 32, 0, 0);
    if (buffer.IsValid() && groundTile.HasContent()) {
      FillPattern(buffer, groundTile, PAIR(0, 0), PAIR(0, 0), -1, 255, AREA(0, 0, buffer.width, buffer.height),
                  FillRepeatX | FillRepeatY);
    } else if (buffer.IsValid()) {
      TINT t;
      // The colour is packed with one byte for each component: 0x102030 is passed as 0x10, 0x20
      // and 0x30.
      t.SetColor((groundColour >> 16) & 255, (groundColour >> 8) & 255, groundColour & 255);
      t.alpha = 255;
      buffer.Fill(t);
    }
    visible = area;
    origin = scroll = PAIR();
    frame = area;
    update |= CanvasWhole;
  }
  AREA where(area.left + offset.x, area.top + offset.y, area.right + offset.x, area.bottom + offset.y);
  if (!requested.IsEmpty() || (update & CanvasWhole)) {
    port->Hold();
    AREA saved = port->clip;
    port->Clip(clip.IsEmpty() ? where : AREA(clip).Clip(where));
    AREA f(frame.left + offset.x, frame.top + offset.y, frame.right + offset.x, frame.bottom + offset.y);
    // When the viewport fills the area, the frame's left and top edges fall outside it and there
    // are no margins to paint.
    if (panel && (frame.left > area.left || frame.top > area.top)) {
      PNTR::RenderMargins(*port, where, f, groundColour, 255);
      PNTR::RenderFrame(*port, f, CanvasFrameWidth, CanvasFrameStyle, WidgetInk, 255, 15, 0);
    }
    if (verticalBar.IsVisible()) port->Line(where.right - 1, where.top, where.right - 1, where.bottom - 1, 1, CanvasBarLine);
    if (verticalBar.IsVisible() && horizontalBar.IsVisible()) {
      // The square where the two bars meet belongs to neither of them, so it is filled here.
      AREA corner(visible.right + offset.x, visible.bottom + offset.y, visible.right + offset.x + CanvasBarWidth,
                  visible.bottom + offset.y + CanvasBarWidth);
      port->Fill(&corner, 1, CanvasCorner);
    }
    port->Clip(saved);
    port->Release();
    if (horizontalBar.IsVisible()) horizontalBar.Render(requested);
    if (verticalBar.IsVisible()) verticalBar.Render(requested);
  }
  {
    HOLD hold(mutex);
    ++generation;
    if (update & CanvasWhole) {
      // The whole buffer covers whatever was queued, so one rectangle replaces the list.
      dirtyList.clear();
      if (buffer.IsValid()) dirtyList.push_back(DIRTY{AREA(0, 0, buffer.width, buffer.height), 0});
    } else if (!requested.IsEmpty()) {
      // Turns a canvas area into buffer positions, the reverse of the step in DisplayImage. With
      // the viewport at 20, a scroll of 50 and an origin of 0, canvas x 30 is column 60, and
      // DisplayImage puts column 60 back at 20 - 50 + 60 = 30. It goes to the front of the list to
      // be copied first.
      AREA b(requested.left + origin.x + scroll.x - visible.left, requested.top + origin.y + scroll.y - visible.top,
             requested.right + origin.x + scroll.x - visible.left,
             requested.bottom + origin.y + scroll.y - visible.top);
      dirtyList.insert(dirtyList.begin(), DIRTY{b, 0});
    }
    // The copy uses these values and not the live ones, so a scroll or layout made before the
    // worker gets to run does not shift it against what this pass painted.
    snapViewport = visible;
    snapScroll = scroll;
    snapOrigin = origin;
  }
  // A requested area is on the screen when this returns; other updates go to the worker, or are
  // copied here when it has no thread.
  if (!requested.IsEmpty()) {
    DisplayImage(nullptr);
  } else if (update & CanvasDisplay) {
    VRNT self(this, CanvasTag, VRNT::Record), none;
    none.SetInt4(0);
    if (worker.thread) worker.Submit(ServiceDisplayImage, nullptr, self, none, 0, 0, 0, nullptr);
    else DisplayImage(nullptr);
  }
  update &= ~CanvasRenderedBits;
  state |= WsRendered;
}

void EDIT_CANVAS::DisplayImage(SPWN*) {
  if (!IsValid() || !holder) return;
  PAIR offset;
  AREA clip;
  GRPH* port = holder->LayWidgetPort(this, offset, clip, 0);
  if (!port) return;
  AREA where(area.left + offset.x, area.top + offset.y, area.right + offset.x, area.bottom + offset.y);
  HOLD hold(mutex);
  // The enabled bit is read before each rectangle, which is how Free and SetFraming stop a drain
  // between two copies.
  while ((state & WsEnabled) && !dirtyList.empty()) {
    uint32_t seen = generation;
    int bw = buffer.width, bh = buffer.height;
    AREA vp = snapViewport;
    PAIR sc = snapScroll, og = snapOrigin;
    while (!dirtyList.empty() && !dirtyList.front().area.IsValid()) dirtyList.erase(dirtyList.begin());
    if (dirtyList.empty()) break;
    // A marked front entry was copied in the round before. It is dropped and the rest is joined
    // into one bounding rectangle: for A, B and C the first round copies A, the second copies B
    // and C together, and the third finds the list empty.
    if (dirtyList.front().copying) {
      dirtyList.erase(dirtyList.begin());
      if (dirtyList.empty()) break;
      for (size_t i = 1; i < dirtyList.size(); ++i) dirtyList[0].area.Include(dirtyList[i].area);
      dirtyList.resize(1);
    }
    DIRTY& item = dirtyList.front();
    item.copying = 1;
    AREA a = item.area;
    if (bw > 0 && bh > 0) a.Clip(AREA(0, 0, bw, bh));
    int dx = vp.left - sc.x - og.x + a.left, dy = vp.top - sc.y - og.y + a.top;
    int sx = a.left, sy = a.top, w = a.LayWidth(), h = a.LayHeight();
    // What lies left of the viewport is cut from the source as well. With the viewport at 20, a
    // scroll of 50 and 200 columns from 0, dx is -30, so 50 columns go: the copy starts at column
    // 50, is 150 wide and lands at 20.
    if (dx < vp.left) sx += vp.left - dx, w -= vp.left - dx, dx = vp.left;
    if (dy < vp.top) sy += vp.top - dy, h -= vp.top - dy, dy = vp.top;
    if (w > vp.right - dx) w = vp.right - dx;
    if (h > vp.bottom - dy) h = vp.bottom - dy;
    if (seen == generation && w > 0 && h > 0) {
      port->Hold();
      AREA saved = port->clip;
      port->Clip(clip.IsEmpty() ? where : AREA(clip).Clip(where));
      port->Import(buffer, sx, sy, dx + offset.x, dy + offset.y, w, h);
      // The copy covered part of the pseudo-cursor: it is drawn there again.
      if (shownPseudo.IsValid())
        StrokePseudo(port, offset, shownPseudo, AREA(dx + offset.x, dy + offset.y, dx + offset.x + w, dy + offset.y + h));
      port->Clip(saved);
      port->Release();
    }
  }
  // What is left marked was copied; the next drain starts afresh.
  if (dirtyList.size() == 1 && dirtyList.front().copying) dirtyList.clear();
}

// The holder knows the canvas and not the widgets inside it, so the canvas asks in its own name.
VIEW* EDIT_CANVAS::LayWidgetView(WDGT*) { return holder ? holder->LayWidgetView(this) : nullptr; }

GRPH* EDIT_CANVAS::LayWidgetPort(WDGT* widget, PAIR& at, AREA& clip, unsigned flags) {
  AREA limit;
  if (widget == &horizontalBar || widget == &verticalBar) {
    limit = area;
  } else {
    PAIR shift = panel ? PAIR(panel->metrics.sourceX, panel->metrics.sourceY) : PAIR();
    // Widgets other than the bars are placed on the panel, so their offset follows the viewport
    // and the scroll, and they are clipped to the viewport. The bars lie in canvas coordinates and
    // need just the clip.
    at.x += visible.left - scroll.x - origin.x - shift.x;
    at.y += visible.top - scroll.y - origin.y - shift.y;
    if (!clip.IsEmpty()) clip = AREA(clip.left + visible.left, clip.top + visible.top, clip.right + visible.left,
                                     clip.bottom + visible.top);
    limit = visible;
  }
  if (clip.IsEmpty()) clip = limit;
  else clip.Clip(limit);
  if (!(state & WsVisible) || !holder) return nullptr;
  // A pop-up's port is found by the widget it shows.
  return holder->LayWidgetPort((flags & 1) ? widget : this, at, clip, flags);
}

int EDIT_CANVAS::OnWidgetDeploy(WDGT* widget, AREA& where, AREA anchor, PAIR offset, WDGT*, unsigned flags) {
  if (!holder) return 0;
  PAIR shift = panel ? PAIR(panel->metrics.sourceX, panel->metrics.sourceY) : PAIR();
  // The same shift as in LayWidgetPort, so that a pop-up opens where its widget is drawn.
  int dx = visible.left - scroll.x - origin.x - shift.x, dy = visible.top - scroll.y - origin.y - shift.y;
  where = AREA(where.left + dx, where.top + dy, where.right + dx, where.bottom + dy);
  anchor = AREA(anchor.left + dx, anchor.top + dy, anchor.right + dx, anchor.bottom + dy);
  const int done = holder->OnWidgetDeploy(widget, where, anchor, offset, this, flags) ? 1 : 0;
  // Back in the asker's coordinates, as the window placed it.
  where = AREA(where.left - dx, where.top - dy, where.right - dx, where.bottom - dy);
  return done;
}

void EDIT_CANVAS::OnWidgetUpdate(WDGT* widget, VRNT const& v, unsigned flags) {
  if (holder) holder->OnWidgetUpdate(widget, v, flags);
}

void EDIT_CANVAS::OnWidgetNotify(WDGT* widget, unsigned widgetId, VRNT const& v, void*, unsigned flags) {
  if (widget != &horizontalBar && widget != &verticalBar) return;
  if (v.tag != VRNT::Int4 || int(v) == NoCoordinate) return;
  int offset = int(v);
  bool across = widgetId == CanvasHorizontalBar;
  // A value set on a bar scrolls at once; NoCoordinate keeps the other axis where it is.
  if (flags & WnValue) {
    if (across) SetViewport(offset - origin.x, NoCoordinate, CanvasScrollNow);
    else SetViewport(NoCoordinate, offset - origin.y, CanvasScrollNow);
  } else if (flags & WnRepeatStep) {
    // From a service worker: the scroll is carried out on the main thread.
    unsigned half = unsigned(offset) & 0xFFFF;
    // Each axis has 16 bits, the horizontal one in the upper half, and CanvasScrollKeep fills the
    // half of the axis that stays. An offset of 300 on the horizontal bar puts 0x012C in the upper
    // half. The bar's value is sent as it is, without the origin taken off.
    long word = across ? long(half << 16 | CanvasScrollKeep) : long(CanvasScrollKeep << 16 | half);
    VIEW* target = LayWidgetView(this);
    if (target) System.SendMessage(target, CanvasMsgScroll, word, 0x10000000);
  }
}
