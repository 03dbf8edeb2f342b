/*
 * Puts the editor's drawing state behind the interface the drawing layer calls. Requests go to the
 * state first, which draws into rasters of its own; after Configure, RenderDrawing and Clear,
 * TakeChanges copies the result into the layer's rasters and empties the state's change areas.
 * Replicate and a reading Serialize alter the state without copying, so they clear rendered: the
 * layer's rasters lag behind until the next copy.
 */
#include "workspace/EditorDrawSite.h"

#include <initializer_list>
#include <new>
#include <utility>

#include "imaging/Raster.h"

DRAW_SITE* MakeEditorDrawSite() { return new (std::nothrow) EDIT_SITE; }

namespace {

// Copies an area of one raster into another of the same size, keeping the
// target whole (CopyRaster marks rows as still to come).
void CopyPart(PXMP& from, PXMP& to, AREA area) {
  area.Clip(AREA(0, 0, from.width, from.height));
  if (!area.IsValid()) return;
  int32_t completion = to.completion;
  CopyRaster(from, area.left, area.top, to, area.left, area.top, area.LayWidth(), area.LayHeight(), 0);
  to.SetCompletion(completion);
}

bool SameSize(const PXMP& a, const PXMP& b) { return b.IsValid() && a.width == b.width && a.height == b.height; }

}  // namespace

int EDIT_SITE::Configure(int sx, int sy, int sw, int sh, int fw, int fh, PXMP& picture, FILL_CORE& fill) {
  configured = 0;
  // configured is already 0 here, so a refused geometry leaves the site unconfigured with its old
  // source and frame fields.
  if (fw <= 0 || fh <= 0 || !state.Configure(sx, sy, sw, sh, fw, fh, picture, fill)) return 0;
  sourceX = sx, sourceY = sy, sourceWidth = sw, sourceHeight = sh, frameWidth = fw, frameHeight = fh;
  configured = 1;
  TakeChanges(true);
  return 1;
}

int EDIT_SITE::TraceDrawing(unsigned code, PAIR point, DRAW_DESK& desk, unsigned flags) {
  return state.TraceDrawing(code, point, desk, flags);
}

int EDIT_SITE::RenderDrawing() {
  if (!state.RenderDrawing()) return 0;
  rendered = 1;
  TakeChanges(false);
  return 1;
}

void EDIT_SITE::Clear(PXMP& picture, FILL_CORE& fill) {
  state.Clear(picture, fill);
  TakeChanges(true);
  rendered = 0;
}

void EDIT_SITE::Erase() {
  state.Erase();
  DRAW_SITE::Erase();
  drawing.Erase();
}

int EDIT_SITE::Replicate(DRAW_SITE& other) {
  EDIT_SITE* site = dynamic_cast<EDIT_SITE*>(&other);
  // A site of another class has no state to copy, so the base class does what it can.
  if (!site) return DRAW_SITE::Replicate(other);
  sourceX = other.sourceX, sourceY = other.sourceY, sourceWidth = other.sourceWidth;
  sourceHeight = other.sourceHeight, frameWidth = other.frameWidth, frameHeight = other.frameHeight;
  rendered = 0;
  return state.Replicate(site->state);
}

int EDIT_SITE::Serialize(SRLZ& s) {
  if (!state.Serialize(s)) return 0;
  if (!s.IsWriting()) rendered = 0;
  return 1;
}

// Brings the layer's rasters up to the state's: the areas that changed, or
// everything.
void EDIT_SITE::TakeChanges(bool whole) {
  bool remade = false;
  for (auto [from, to] : {std::pair{&state.base, &drawing}, std::pair{&state.overlay, &overlay}}) {
    if (SameSize(*from, *to)) continue;
    to->Erase();
    // Returning before the change areas are cleared keeps them pending for the next call.
    if (from->IsValid() && !to->Configure(from->width, from->height, 32, 0, 0)) return;
    remade = true;
  }
  AREA all(0, 0, state.base.width, state.base.height);
  // A remade raster holds nothing yet, so copying just the changed areas would leave the rest of
  // it unset.
  if (whole || remade) {
    CopyPart(state.base, drawing, all);
    CopyPart(state.overlay, overlay, all);
    changed[0].Include(all);
  } else {
    CopyPart(state.base, drawing, state.changed);
    CopyPart(state.overlay, overlay, state.overlayChanged);
    // The areas add up across calls, while the state's own are emptied below so that none is
    // handed over twice.
    changed[0].Include(state.changed);
    changed[1].Include(state.overlayChanged);
  }
  drawing.SetOpaque(state.base.opaque);
  drawingArea = all;
  overlayArea.Include(state.overlayChanged);
  state.changed.Clear();
  state.overlayChanged.Clear();
}
