/*
 * Lets drawing tools paint on a panel layer and turns the result into the raster the panel merges.
 * StartDrawing widens the frame to the panel's view, Draw feeds points to the site, and
 * StopDrawing hands the layer back to the normal build. Expose collects the areas to repaint and
 * sets mergeArea and overlayPlace, which Merge then uses, so Expose has to come first. The drawing
 * flag decides in both whether the site's raster or the built one is used.
 */
#include "workspace/DrawingLayer.h"

#include "imaging/Masks.h"
#include "workspace/Panel.h"

namespace {

AREA Moved(AREA a, int dx, int dy) {
  if (!a.IsValid()) return AREA();
  return AREA(a.left + dx, a.top + dy, a.right + dx, a.bottom + dy);
}

}  // namespace

DLYR::DLYR() : site(MakeDrawSite()), drawing(0) {
  kind = LayerDrawing;
  sizingModes = SizeField | SizeStretch;
}

DLYR::~DLYR() { delete site; }

int DLYR::Configure() {
  if (!site) return 0;
  SIZE_CASE& m = metrics;
  m.viewDx = m.viewDy = 0;
  FixDimensions(nullptr);
  ConfigureFill();
  // The site reads its frame size from the metrics and clears with the fill, so both are prepared
  // before this call.
  site->Configure(m.sourceX, m.sourceY, m.sourceWidth, m.sourceHeight, m.frameWidth, m.frameHeight, picture, fill);
  change = (change & ~(ChangeRebuild | ChangeNew | ChangeConfigure)) | ChangeRebuild;
  return site->configured;
}

int DLYR::StartDrawing() {
  if (IsLocked() || !panel || !site) return 0;
  if ((change & (ChangeNew | ChangeConfigure)) && !Configure()) return 0;
  AREA view, frame;
  panel->LayArea(view, AreaSource);
  LayArea(frame, AreaFrame);
  if (view.IsValid() && !frame.Contains(view)) {
    SIZE_CASE& m = metrics;
    if (m.sourceWidth <= 0 || m.sourceHeight <= 0 || m.viewWidth <= 0 || m.viewHeight <= 0 || m.frameWidth <= 0 ||
        m.frameHeight <= 0)
      return 0;
    // The frame grows to the union of itself and the view, and the source grows in proportion to
    // its scale. With a source of 200 shown in a view of 100, a frame of 0 to 100 and a panel view
    // of -10 to 120, ax is -10 and aw is 30: sourceX drops by 20, sourceWidth becomes 260 and the
    // frame spans -10 to 120.
    AREA u = frame;
    u.Include(view);
    long ax = u.left - m.frameX, ay = u.top - m.frameY;
    long aw = u.LayWidth() - m.frameWidth, ah = u.LayHeight() - m.frameHeight;
    long sw = m.sourceWidth, sh = m.sourceHeight, vw = m.viewWidth, vh = m.viewHeight;
    m.sourceX += int(sw * ax / vw);
    m.sourceY += int(sh * ay / vh);
    m.sourceWidth += int(aw * sw / vw);
    m.sourceHeight += int(sh * ah / vh);
    m.viewWidth += int(aw), m.viewHeight += int(ah);
    m.frameX += int(ax), m.frameY += int(ay), m.frameWidth += int(aw), m.frameHeight += int(ah);
    // The anchor moves against the frame's origin, so their sum, its place on the panel, stays the
    // same.
    if (state & LayerAnchored) m.anchorX -= int(ax), m.anchorY -= int(ay);
    if (!Configure()) return 0;
  }
  if (!site->rendered) site->RenderDrawing();
  drawing = 1;
  change |= ChangeMoved;
  return 1;
}

int DLYR::Draw(unsigned code, PAIR point, DRAW_DESK& settings, unsigned flags) {
  if (!drawing || !panel || !site) return 0;
  if (!panel->Untransform(point)) return 0;
  // The site works in frame coordinates, so the frame's origin comes off the panel point.
  point.x -= metrics.frameX;
  point.y -= metrics.frameY;
  int traced = site->TraceDrawing(code, point, settings, flags);
  if (!traced) return 0;
  if (traced == DrawStartOver) {
    site->Clear(picture, fill);
    // Clearing affects the whole frame, and this bit makes Expose report all of it instead of the
    // strokes' areas.
    change |= ChangeMoved;
  }
  if (!site->RenderDrawing()) return 0;
  change |= ChangeExposed;
  return 1;
}

int DLYR::StopDrawing() {
  drawing = 0;
  change |= ChangeRebuild;
  return 1;
}

int DLYR::Build() {
  if ((change & (ChangeNew | ChangeConfigure)) && !Configure()) return 0;
  if (!site) return 0;
  if (!site->rendered) site->RenderDrawing();
  // Effects go onto a copy, so the site's drawing stays as drawn and can be continued or built
  // again.
  working.Erase();
  if (site->drawing.IsValid()) working.Replicate(site->drawing);
  FinishRaster(working);
  EndBuild(working, shadow);
  return working.IsValid();
}

int DLYR::Expose(int force, PAIR offset, LIST<AREA>& dirty, AREA clip) {
  if (!force && !(change & ~ChangeModified)) return 0;
  if (!site) return 0;
  AREA bounds;
  const SIZE_CASE& m = metrics;
  if (drawing) {
    if (change & (ChangeNew | ChangeConfigure)) {
      if (!Configure() || !StartDrawing()) return 0;
    }
    LayArea(exposedArea, AreaFrame);
    if (force || (change & ChangeMoved)) {
      bounds = exposedArea;
    } else {
      bounds.Include(Moved(site->changed[0], m.frameX, m.frameY), Moved(site->changed[1], m.frameX, m.frameY));
    }
    // The areas have been taken into bounds; the site collects the next ones from empty.
    site->changed[0].Clear();
    site->changed[1].Clear();
    mergeArea = Moved(site->drawingArea, m.frameX, m.frameY);
    overlayPlace = Moved(site->overlayArea, m.frameX, m.frameY);
  } else {
    if ((change & ChangeNeedsBuild) && !Build()) return 0;
    // The previous place is included before the new one is read, so that what the layer uncovers
    // by moving or shrinking is repainted too.
    if (!force) bounds.Include(exposedArea, exposedShadow);
    LayArea(exposedArea, AreaActual);
    if (!LayArea(exposedShadow, AreaShadow)) exposedShadow.Clear();
    bounds.Include(exposedArea, exposedShadow);
    mergeArea = exposedArea;
    overlayPlace = Moved(site->overlayArea, m.actualX, m.actualY);
  }
  AddDirtyArea(dirty, bounds, offset, clip);
  change &= ~ChangeExpose;
  return 1;
}

int DLYR::Merge(PXMP& target, PAIR offset, LIST<AREA>& dirty, AREA clip) {
  if (!site) return 0;
  unsigned mode = unsigned(effects.mergeMode) & 15;
  // The shadow is made in Build, which does not follow the strokes, so it is left out while a
  // drawing runs.
  if (!drawing && HasShadow())
    MergeInto(shadow, exposedShadow, target, offset, dirty, clip, mode, unsigned(effects.shadowOpacity) & 255,
              ShadowMergeFlags);
  if (overlayPlace.IsValid())
    MergeInto(site->overlay, overlayPlace, target, offset, dirty, clip, OverlayMode, 255, 0);
  MergeInto(drawing ? site->drawing : working, mergeArea, target, offset, dirty, clip, mode,
            unsigned(MergeOpacity()), effects.mergeFlags);
  return 1;
}

int DLYR::Replicate(ZLYR* other) {
  if (!ZLYR::Replicate(other) || !site) return 0;
  site->Erase();
  if (other->kind == LayerDrawing) {
    DLYR* d = static_cast<DLYR*>(other);
    picture.Erase();
    if (d->picture.IsValid()) picture.Replicate(d->picture);
    if (d->site) site->Replicate(*d->site);
  } else if (other->kind == LayerImage || other->kind == LayerText) {
    // The other layer's built raster becomes the picture under new strokes. Erase left the site
    // unconfigured, so the next Configure paints this picture into it.
    TakeGeometryOf(other);
    CopyBuiltRaster(other, picture);
  }
  return 1;
}
