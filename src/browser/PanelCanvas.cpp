// The browsing window's canvas.
#include "browser/PanelCanvas.h"

#include "core/Tag.h"
#include "workspace/Layer.h"
#include "workspace/Panel.h"

// Converts layers to tagged record values and back, and turns a layer's pointer or number into the
// form the editing canvas's commands take.
VRNT LayerValue(ZLYR* layer) { return layer ? VRNT(layer, LayerTag, VRNT::Record) : VRNT(); }

// A value lacking the tag or the record flag yields null.
ZLYR* ValueLayer(const VRNT& value) {
  return value.tag == LayerTag && (value.flags & VRNT::Record) ? static_cast<ZLYR*>(value.pointer) : nullptr;
}

int MAIN_CANVAS::ChangeLayerDepth(ZLYR* layer, int code, unsigned flags) {
  return layer ? ChangeLayerDepth(int(layer->number), code, flags) : 0;
}

int MAIN_CANVAS::ActivateLayer(int number, unsigned flags) {
  if (!panel) return 0;
  return SetActiveLayer(panel->FindLayerBy(uint32_t(number)), flags);
}
