// The records that panels and layers write into subject files and read back.
// Sizes read from a file are checked before they are taken, so that a damaged
// file fails instead of asking for giant rasters.
#include <cstring>

#include "core/Tag.h"
#include "imaging/Resources.h"
#include "workspace/DrawingLayer.h"
#include "workspace/ImageLayer.h"
#include "workspace/Panel.h"
#include "workspace/TextLayer.h"

namespace {

constexpr uint32_t LayerStamp = Tag4("ZLYR");
constexpr uint32_t PanelStamp = Tag4("XPNL");
constexpr uint32_t ListStamp = Tag4("LIST");

bool Within(int v, int low, int high) { return v >= low && v <= high; }

// Sizes a layer may hold: frames and views within the frame limits, sources
// and contents within the largest raster.
bool SaneLayerMetrics(const SIZE_CASE& m) {
  return Within(m.frameWidth, 0, FrameWidthHigh) && Within(m.frameHeight, 0, FrameHeightHigh) &&
         Within(m.viewWidth, 0, FrameWidthHigh) && Within(m.viewHeight, 0, FrameHeightHigh) &&
         Within(m.sourceWidth, 0, PXMP::MaxSide) && Within(m.sourceHeight, 0, PXMP::MaxSide) &&
         Within(m.contentWidth, 0, PXMP::MaxSide) && Within(m.contentHeight, 0, PXMP::MaxSide) &&
         Within(m.naturalWidth, 0, PXMP::MaxSide) && Within(m.naturalHeight, 0, PXMP::MaxSide) &&
         Within(m.actualWidth, 0, PXMP::MaxSide) && Within(m.actualHeight, 0, PXMP::MaxSide) &&
         Within(m.shadowWidth, 0, PXMP::MaxSide) && Within(m.shadowHeight, 0, PXMP::MaxSide);
}

bool SanePanelMetrics(const SIZE_CASE& m) {
  return Within(m.sourceWidth, 0, PXMP::MaxSide) && Within(m.sourceHeight, 0, PXMP::MaxSide) &&
         Within(m.viewWidth, 0, PXMP::MaxSide) && Within(m.viewHeight, 0, PXMP::MaxSide) &&
         Within(m.frameWidth, 0, PXMP::MaxSide) && Within(m.frameHeight, 0, PXMP::MaxSide) &&
         Within(m.naturalWidth, 0, PXMP::MaxSide) && Within(m.naturalHeight, 0, PXMP::MaxSide);
}

// Keeps a place in the record: an empty pool is written, and a pool read here is dropped on
// return.
bool Reserve(SRLZ& s) {
  POOL<char> reserve;
  return reserve.Serialize(s) != 0;
}

}  // namespace

// One path serves both directions: the locals start as the layer's values, go out when writing,
// are overwritten when reading, and reach the members only after the checks. The three texts are
// the exception, read straight into the members, so a failed read can leave them changed. The
// structures go as raw bytes, which makes their layout part of the file format.
int ZLYR::Serialize(SRLZ& s) {
  if (!s.IsValid() || !s.TransferStamp(LayerStamp)) return 0;
  bool reading = !s.IsWriting();
  uint32_t k = uint32_t(kind), n = uint32_t(number);
  if (!s.TransferValue(k) || !s.TransferValue(n)) return 0;
  // The layer object exists before its record is read, so a record of another kind would fill the
  // wrong class.
  if (reading && k != uint32_t(kind)) return 0;
  SIZE_CASE m = metrics;
  FILL_CASE f = filling;
  TUNE_CASE t = effects;
  int32_t sc = scale, fa = factor;
  // Activation, focus, requests and fetches belong to the session.
  const uint32_t kept = LayerHidden | LayerLocked | LayerAnchored | LayerBound | LayerNaked | LayerMaximized | LayerIconic;
  uint32_t bound = boundTo, st = state & kept;
  if (!name.Serialize(s) || !description.Serialize(s) || !fillPath.Serialize(s)) return 0;
  if (!s.TransferValue(sc) || !s.TransferValue(fa) || !s.TransferValue(bound) || !s.TransferValue(st) ||
      !s.Transfer(&m, sizeof m) || !s.Transfer(&f, sizeof f) || !s.Transfer(&t, sizeof t) || !Reserve(s))
    return 0;
  if (reading) {
    if (!SaneLayerMetrics(m)) return 0;
    number = int32_t(n);
    scale = sc, factor = fa, boundTo = bound;
    // Masked again on reading, so a file cannot switch on session bits; the assignment also drops
    // those the layer had.
    state = st & kept;
    metrics = m, filling = f, effects = t;
    // Density is brought into 0 to 100 instead of being refused: 140 becomes 100, -5 becomes 0.
    effects.density = effects.density < 0 ? 0 : effects.density > 100 ? 100 : effects.density;
    change |= ChangeConfigure;
  }
  change &= ~ChangeModified;
  return 1;
}

int ILYR::Serialize(SRLZ& s) { return ZLYR::Serialize(s) && picture.Serialize(s); }

int TLYR::Serialize(SRLZ& s) {
  if (!ZLYR::Serialize(s)) return 0;
  FONT_CASE f = styling;
  if (!s.Transfer(&f, sizeof f)) return 0;
  if (!s.IsWriting()) {
    // The styling came in as raw bytes, so index 31 gets a terminator before the family is used as
    // text.
    f.family[31] = 0;
    styling = f;
  }
  return text.Serialize(s);
}

// The operands run left to right and stop at the first failure, so their order is the order in the
// file. A layer without a site fails in both directions.
int DLYR::Serialize(SRLZ& s) {
  return ZLYR::Serialize(s) && picture.Serialize(s) && site && site->Serialize(s);
}

// The base state holds no strokes: an empty stroke list, then the gradient,
// pattern and mask records.
int DRAW_SITE::Serialize(SRLZ& s) {
  if (!s.TransferStamp(ListStamp)) return 0;
  uint32_t header[3] = {0, 0, 0};  // options, last number, count
  if (!s.Transfer(header, sizeof header)) return 0;
  // A stroke count other than 0 is refused: strokes are not read here, and the records after them
  // would be taken from the wrong place.
  if (!s.IsWriting() && header[2] != 0) return 0;
  // Temporary records: written in their default state, dropped after reading.
  RAMP ramp;
  TILE tile;
  MASK mask;
  return ramp.Serialize(s) && tile.Serialize(s) && mask.Serialize(s);
}

int XPNL::Serialize(SRLZ& s) {
  if (IsClosing() || !s.IsValid() || !s.TransferStamp(PanelStamp)) return 0;
  bool reading = !s.IsWriting();
  uint32_t k = kind, n = number;
  if (!s.TransferValue(k) || !s.TransferValue(n)) return 0;
  PAGE_MODEL model = pageModel;
  int32_t sc = scaling, de = density;
  uint32_t flags = panelFlags;
  SIZE_CASE m = metrics;
  FILL_CASE f = filling;
  TUNE_CASE t = effects;
  if (!name.Serialize(s) || !description.Serialize(s) || !pattern.Serialize(s)) return 0;
  if (!s.Transfer(&model, sizeof model) || !s.TransferValue(sc) || !s.TransferValue(de) ||
      !s.TransferValue(flags) || !s.Transfer(&m, sizeof m) || !s.Transfer(&f, sizeof f) ||
      !s.Transfer(&t, sizeof t) || !Reserve(s))
    return 0;
  if (reading) {
    if (!SanePanelMetrics(m)) return 0;
    kind = k, number = n, pageModel = model, scaling = sc;
    density = de < 0 ? 0 : de > 100 ? 100 : de;
    panelFlags = flags, metrics = m, filling = f, effects = t;
  }
  uint32_t last = lastNumber, count = layerCount;
  if (!s.TransferValue(last) || !s.TransferValue(count)) return 0;
  if (reading) {
    // Checked before ClearLayers, so a count above the limit leaves the present layers in place.
    if (count > LayerLimit) return 0;
    ClearLayers();
    lastNumber = 0;
    for (uint32_t i = 0; i < count; ++i) {
      // The kind stands before each layer's record so that AddLayer can make the right class
      // first; the record repeats it for its own check.
      uint32_t layerKind;
      if (!s.TransferValue(layerKind)) return 0;
      ZLYR* layer = AddLayer(layerKind);
      if (!layer || !layer->Serialize(s)) return 0;
    }
    // Numbers read may lie above the counter: never hand one out twice.
    HOLD hold(lock);
    // With 3 read as the last number and layers numbered 2 and 7, the counter ends at 7 or higher.
    for (ZLYR* l = firstLayer; l; l = l->next)
      if (uint32_t(l->number) > last) last = uint32_t(l->number);
    lastNumber = last > lastNumber ? last : lastNumber;
  } else {
    HOLD hold(lock);
    for (ZLYR* l = firstLayer; l; l = l->next) {
      uint32_t layerKind = uint32_t(l->kind);
      if (!s.TransferValue(layerKind) || !l->Serialize(s)) return 0;
    }
  }
  // 0 stands for no active layer. The lookup needs the layer numbers restored above. When reading,
  // a number that is missing or matches no layer is no error and activates nothing; when writing,
  // a failed transfer fails the record.
  uint32_t active = activeLayer ? uint32_t(activeLayer->number) : 0;
  if (reading) {
    if (s.TransferValue(active) && active) {
      ZLYR* layer = FindLayerBy(active);
      if (layer) SetActiveLayer(layer, 0);
    }
    changes |= PanelChangeConfigure;
  } else if (!s.TransferValue(active)) {
    return 0;
  }
  changes &= ~PanelChangeModified;
  return 1;
}
