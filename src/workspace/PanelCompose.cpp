// Composition of a panel: layers expose the parts they changed, the ground is
// repainted there and every visible layer merges into those parts only; the
// editor then loads only the changed parts.
#include "workspace/Panel.h"

#include "workspace/EditCore.h"

int XPNL::NeedsBuild() {
  if (changes & PanelNeedsBuild) return 1;
  HOLD hold(lock);
  for (ZLYR* l = firstLayer; l; l = l->next)
    if (l->change & ChangeNeedsMerge) return 1;
  return 0;
}

int XPNL::NeedsMerge() {
  if (changes & PanelNeedsMerge) return 1;
  HOLD hold(lock);
  for (ZLYR* l = firstLayer; l; l = l->next)
    if (l->change & ChangeNeedsMerge) return 1;
  return 0;
}

int XPNL::Build() {
  if (IsClosing()) return 0;
  if ((changes & (PanelChangeNew | PanelChangeConfigure)) && !Configure()) return 0;
  HOLD hold(lock);
  bool whole = (changes & PanelChangeWhole) != 0;
  PAIR offset(-metrics.sourceX, -metrics.sourceY);
  AREA clip(0, 0, raster.width, raster.height);
  changes &= ~PanelChangeBuild;
  changes |= whole ? PanelChangeReload : PanelChangePartial;
  LIST<AREA> local;
  if (whole) local.AppendItem(&clip);
  for (ZLYR* l = firstLayer; l; l = l->next) l->Expose(whole ? int(PanelChangeWhole) : 0, offset, local, clip);
  if (local.LayItemCount()) {
    for (LIST<AREA>::ITER it = local.Top(); it; ++it) ground.Paint(raster, *it);
    for (ZLYR* l = firstLayer; l; l = l->next)
      if (!l->IsHidden()) l->Merge(raster, offset, local, clip);
  }
  metrics.actualX = metrics.sourceX;
  metrics.actualY = metrics.sourceY;
  metrics.actualWidth = raster.width;
  metrics.actualHeight = raster.height;
  changes &= ~(PanelChangeRefit | PanelChangeBuild);
  if (panelFlags & PanelScaled) changes |= PanelChangeView;
  if (whole) changes |= PanelChangeReload;
  else
    for (LIST<AREA>::ITER it = local.Top(); it; ++it) dirty.AppendItem(it);
  return raster.IsValid();
}

int XPNL::Merge() {
  if (IsClosing() || !editor) return 0;
  if (NeedsBuild() && !Build()) return 0;
  // A copy rendered earlier (by a write) is still what the view shows.
  PXMP* picture = (changes & PanelChangeView) ? Render() : LayShown();
  if (!picture) return 0;
  if (changes & PanelChangeReload) {
    HOLD hold(lock);
    dirty.Erase();
    viewAreas = 0;
    AREA whole(0, 0, metrics.actualWidth, metrics.actualHeight);
    dirty.AppendItem(&whole);
  }
  {
    HOLD hold(lock);
    for (LIST<AREA>::ITER it = dirty.Top(); it; ++it) editor->LoadRaster(*picture, *it);
    dirty.Erase();
    viewAreas = 0;
  }
  changes &= ~(PanelChangePartial | PanelChangeReload);
  return 1;
}

int XPNL::SetEditor(EDIT_CORE* canvas) {
  if (canvas == editor) return 0;
  EDIT_CORE* old = editor;
  // Cleared first: the old canvas's detach calls back with null.
  editor = nullptr;
  int result = old ? old->Attach(nullptr, 0) : 0;
  editor = canvas;
  if (canvas) changes |= PanelChangeReload;
  return result;
}

int XPNL::SwitchOperation(unsigned operation, unsigned a, unsigned b, unsigned c) {
  if (IsClosing() || !editor) return 0;
  return editor->SwitchOperation(operation, a, b, c);
}
