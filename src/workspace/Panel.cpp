/*
 * Keeps a panel's settings and its layers, a doubly linked list ordered from bottom to top, and
 * leaves the deletion of removed layers to a background service. Setters mostly record a value and
 * raise bits in the changes field; Configure later fills in missing sizes and prepares the raster
 * and ground. A layer is attached at the end of the list, and must be detached before it is
 * released. The list is guarded by the panel's lock, which has to allow nesting, since methods
 * holding it call others that take it again.
 */
#include "workspace/Panel.h"

#include <cstring>

#include "core/Services.h"
#include "core/Tag.h"
#include "editor/DrawDesk.h"
#include "imaging/ImageFile.h"
#include "workspace/ProgramTies.h"
#include "workspace/DrawingLayer.h"
#include "workspace/EditCore.h"
#include "workspace/ImageLayer.h"
#include "workspace/TextLayer.h"

// Must run before the job is submitted. Otherwise a fast worker could call Done while the count is
// still zero, and the late Add would leave Wait blocked.
void BACKLOG::Add() {
  std::lock_guard<std::mutex> hold(mutex);
  ++pending;
}

// A call with nothing pending is ignored, so the count cannot fall below zero. Waiters are woken
// just when the last job ends.
void BACKLOG::Done() {
  std::lock_guard<std::mutex> hold(mutex);
  if (pending > 0 && --pending == 0) drained.notify_all();
}

// Returns at once when nothing is pending; the condition is tested again after each wake-up, so a
// spurious one does no harm.
void BACKLOG::Wait() {
  std::unique_lock<std::mutex> hold(mutex);
  drained.wait(hold, [this] { return pending == 0; });
}

// Two separate counts, so waiting for layers to be freed does not also wait for pictures to be
// written.
BACKLOG LayerReleases, PictureWrites;

namespace {

constexpr uint32_t PictureTag = Tag4("PXMP");

// Indexed by layer kind. AddLayer can create a page layer only once its slot is filled.
LAYER_MAKER Makers[8];

int ServeFreeLayer(SPWN&, SPWN::RQST& job) {
  delete static_cast<ZLYR*>(ServiceObject(job.first, LayerTag));
  // Counted even if no layer came with the job, since deleting a null pointer does nothing and the
  // submitter has already called Add.
  LayerReleases.Done();
  return 1;
}

// The worker owns the picture handed to it: a deep copy made for this write.
int ServeWritePicture(SPWN&, SPWN::RQST& job) {
  PXMP* picture = static_cast<PXMP*>(ServiceObject(job.first, PictureTag));
  int done = picture ? WriteImageFile(*picture, job.text.data, unsigned(job.a), job.b, unsigned(job.c)) : 0;
  delete picture;
  // Comes after the write and the deletion, so when Wait returns the file has been dealt with and
  // the memory given back. A missing picture yields 0 but is counted too.
  PictureWrites.Done();
  return done;
}

}  // namespace

// A kind of 8 or more is ignored, and a second registration replaces the first.
void RegisterLayerKind(uint32_t kind, LAYER_MAKER maker) {
  if (kind < 8) Makers[kind] = maker;
}

void RegisterWorkspaceServices() {
  RegisterService(ServiceFreeLayer, ServeFreeLayer);
  RegisterService(ServiceWriteImage, ServeWritePicture);
}

XPNL::XPNL() : editor(nullptr) {
  // The services a panel hands layers and pictures to are there once a
  // panel is: no start-up step can be forgotten.
  static const bool registered = (RegisterWorkspaceServices(), true);
  (void)registered;
  Init();
}

XPNL::~XPNL() { Free(); }

void XPNL::Init() {
  kind = PanelPlain;
  number = 0;
  std::memset(&pageModel, 0, sizeof pageModel);
  scaling = 0;
  // Handed to every attached layer: 0 would hide them all.
  density = 100;
  panelFlags = PanelStored;
  std::memset(&metrics, 0, sizeof metrics);
  std::memset(static_cast<void*>(&filling), 0, sizeof filling);
  std::memset(&effects, 0, sizeof effects);
  filling.colour = -1;
  filling.stockPicture = 0;
  filling.flags = FillRepeatX | FillRepeatY | FillWithPattern | FillWithColor;
  subject = nullptr;
  previousPanel = nextPanel = nullptr;
  firstLayer = cursor = activeLayer = nullptr;
  lastNumber = layerCount = 0;
  editor = nullptr;
  std::memset(&previousMetrics, 0, sizeof previousMetrics);
  layerOptions = writeOptions = viewAreas = state = 0;
  // A new panel counts as modified, so NeedsStorage reports it from the start, and it asks to be
  // configured.
  changes = PanelChangeModified | PanelChangeConfigure | PanelChangeNew;
  desk = nullptr;
  fonts = nullptr;
}

// The closing bit is set first so that calls arriving meanwhile are turned away. The editor
// pointer is cleared before the editor is told, so anything it calls back finds no editor here.
// Layers are deleted directly, not through the service.
void XPNL::Free() {
  state |= PanelClosing;
  if (editor) {
    EDIT_CORE* canvas = editor;
    editor = nullptr;
    canvas->Attach(nullptr, 0);
  }
  HOLD hold(lock);
  ZLYR* l = firstLayer;
  firstLayer = cursor = activeLayer = nullptr;
  layerCount = 0;
  while (l) {
    // Read before the deletion, because the link disappears with the layer.
    ZLYR* n = l->next;
    delete l;
    l = n;
  }
}

// Uses the same bit as Free, so a disabled panel refuses new layers and resizing until it is
// enabled again.
uint32_t XPNL::SetEnabled(int on) {
  if (on) state &= ~PanelClosing;
  else state |= PanelClosing;
  return state;
}

void XPNL::SetDescription(const char16_t* text) {
  if (text && *text) description = text;
  else description.Load(u"", 0);
}

void XPNL::SetPattern(const char16_t* text) {
  if (text && *text) pattern = text;
  else pattern.Load(u"", 0);
  changes |= PanelChangeModified | PanelChangeConfigure;
}

// The block replaces the current one unchecked; sizes left at zero are filled in by Configure.
int XPNL::SetMetrics(const SIZE_CASE& block) {
  if (state & PanelLocked) return 0;
  metrics = block;
  changes |= PanelChangeModified | PanelChangeConfigure;
  return 1;
}

int XPNL::SetFilling(const FILL_CASE& block) {
  if (state & PanelLocked) return 0;
  filling = block;
  changes |= PanelChangeModified | PanelChangeConfigure;
  return 1;
}

int XPNL::SetEffects(const TUNE_CASE& block) {
  if (state & PanelLocked) return 0;
  effects = block;
  changes |= PanelChangeModified | PanelChangeBuild;
  return 1;
}

uint32_t XPNL::SetVisible(int on) {
  // The bit means hidden while the argument means visible, hence the single negation: a hidden
  // panel with on = 1 compares 1 with 0 and is flipped, while on = 0 compares 1 with 1 and changes
  // nothing.
  if (!!(state & PanelHidden) != !on) {
    state ^= PanelHidden;
    changes |= PanelChangeReload;
  }
  return state;
}

uint32_t XPNL::SetLocked(int on) {
  if (!!(state & PanelLocked) != !!on) {
    state ^= PanelLocked;
    changes |= PanelChangeReload;
  }
  return state;
}

uint32_t XPNL::SetSynoptic(int on) {
  if (!!(state & PanelSynoptic) != !!on) {
    state ^= PanelSynoptic;
    changes |= PanelChangeReload;
  }
  return state;
}

// A naked panel is shown without rotation, skew or mirrors. The effects themselves are kept, so a
// view change is enough and switching back restores them.
void XPNL::SetNaked(int on) {
  if (!!(state & PanelNaked) == !!on) return;
  state ^= PanelNaked;
  changes |= PanelChangeView;
}

void XPNL::SetCasual(int on) {
  if (!!(state & PanelCasual) == !!on) return;
  state ^= PanelCasual;
  changes |= PanelChangeView;
}

// Density and scaling are just stored here and reach layers through AttachLayer, so the header has
// to be taken before layers are added.
void XPNL::TakeHeader(const PNLH& header) {
  name = header.name;
  SetDescription(header.description.data);
  pattern = header.pattern;
  filling.colour = header.groundColour;
  pageModel = header.pageModel;
  density = header.opacity;
  // Turns a percentage into 16.16 fixed point, rounded to the nearest: 100 gives 65536 and 33
  // gives 21627. Negative values subtract the 50, because integer division cuts towards zero.
  long z = long(header.zoom) * 65536;
  scaling = int(header.zoom >= 0 ? (z + 50) / 100 : (z - 50) / 100);
  if (header.stored) panelFlags |= PanelStored;
  else panelFlags &= ~PanelStored;
}

// Key 0 means no pattern. The tile found still belongs to the desk and must not be deleted by the
// caller.
TILE* XPNL::LayPattern(unsigned key) {
  if (!key || !desk) return nullptr;
  LIST<TILE>::ITER it = desk->patterns.FindItem(key);
  return it;
}

// Prepares the panel for building. Sizes that are zero are derived from one another, and any
// already set are kept. The result tells whether there is a usable raster.
int XPNL::Configure() {
  if (IsClosing()) return 0;
  SIZE_CASE& m = metrics;
  m.frameX = m.frameY = 0;
  // The order matters: source comes from the frame or the default, view from source, frame from
  // view plus offset, natural size from the frame. With everything zero, all widths end up as
  // PanelDefaultWidth.
  if (!m.sourceWidth) m.sourceWidth = m.frameWidth > 0 ? m.frameWidth : PanelDefaultWidth;
  if (!m.sourceHeight) m.sourceHeight = m.frameHeight > 0 ? m.frameHeight : PanelDefaultHeight;
  if (!m.viewWidth) m.viewWidth = m.sourceWidth;
  if (!m.viewHeight) m.viewHeight = m.sourceHeight;
  if (!m.frameWidth) m.frameWidth = m.viewWidth + m.viewDx;
  if (!m.frameHeight) m.frameHeight = m.viewHeight + m.viewDy;
  if (!m.naturalWidth) m.naturalWidth = m.frameWidth;
  if (!m.naturalHeight) m.naturalHeight = m.frameHeight;
  // The raster is set up anew only if its size or depth no longer fits, so otherwise its pixels
  // survive until the next build.
  if (!raster.IsValid() || raster.width != m.sourceWidth || raster.height != m.sourceHeight || raster.depth != 32) {
    if (raster.Configure(m.sourceWidth, m.sourceHeight, 32, 0, 0)) {
      int matte = FillWord(filling, FillMatteAt);
      // A negative matte means none was chosen, and white is used.
      raster.matte = uint32_t(matte < 0 ? 0xFFFFFF : matte);
      raster.Clear();
    }
  }
  filling.origin.Set(m.sourceX, m.sourceY);
  TILE* tile = LayPattern(unsigned(FillWord(filling, FillPatternKeyAt)));
  ground.Configure(filling, tile, pattern.count ? pattern.data : nullptr);
  // The build bit is set after the mask is cleared, so it stays on even if the mask includes it.
  changes = (changes & ~PanelNeedsBuild) | PanelChangeBuild;
  return raster.IsValid();
}

// Creates a layer and attaches it; the panel owns the layer and the pointer is for use only. Null
// means the panel is closing or full, or the kind cannot be made.
ZLYR* XPNL::AddLayer(uint32_t layerKind) {
  if (IsClosing()) return nullptr;
  {
    HOLD hold(lock);
    if (layerCount >= LayerLimit) return nullptr;
  }
  ZLYR* layer = nullptr;
  switch (layerKind) {
    case LayerImage: layer = new ILYR; break;
    case LayerText: layer = new TLYR; break;
    case LayerDrawing: layer = new DLYR; break;
    case LayerPage:
      if (Makers[LayerPage]) layer = Makers[LayerPage](layerKind);
      break;
    default: return nullptr;
  }
  if (!layer) return nullptr;
  // The count is checked again under the lock by the attach itself.
  if (!AttachLayer(layer)) {
    delete layer;
    return nullptr;
  }
  return layer;
}

// The cursor is just a shortcut: walking forward from any layer in the list reaches the same end.
// Call it with the lock held.
ZLYR* XPNL::LastLayer() {
  ZLYR* l = cursor && cursor->panel == this ? cursor : firstLayer;
  while (l && l->next) l = l->next;
  return l;
}

// Takes ownership only on success; after a 0 the layer is still the caller's. The layer must not
// be in a list already, as its links are overwritten.
int XPNL::AttachLayer(ZLYR* layer) {
  if (!layer || IsClosing()) return 0;
  HOLD hold(lock);
  if (layerCount >= LayerLimit) return 0;
  // Numbers only go up, so a removed layer's number is not given out again while the panel lives.
  layer->number = int32_t(++lastNumber);
  layer->panel = this;
  layer->ApplyScaling(scaling);
  layer->SetDensity(density);
  layer->panelOptions = layerOptions;
  AREA place;
  if (NextLayerArea(place)) {
    layer->metrics.frameX = place.left;
    layer->metrics.frameY = place.top;
    // The position always follows the page model, but a size the layer brought along is kept.
    // CombineLayers relies on this.
    if (!layer->metrics.frameWidth) layer->metrics.frameWidth = place.LayWidth();
    if (!layer->metrics.frameHeight) layer->metrics.frameHeight = place.LayHeight();
    // Only pages are maximised: other kinds keep their own place and size.
    if (pageModel.model == PageMaximized && layer->kind == LayerPage) layer->fillsPanel = 1;
  }
  ZLYR* last = LastLayer();
  layer->next = nullptr;
  layer->previous = last;
  if (last) last->next = layer;
  else firstLayer = layer;
  cursor = layer;
  ++layerCount;
  changes |= PanelChangeModified | PanelChangeStack;
  return 1;
}

// Ends the activation of the active layer: unfocused, told, lowered back.
void XPNL::DetachActive() {
  ZLYR* old = activeLayer;
  old->SetFocused(0);
  old->OnFocusOut();
  if (old->state & LayerRaised) {
    // The bit is cleared before the depth is restored. A layer raised from depth 3 goes back to 3;
    // one that was not raised stays where it is.
    old->state &= ~LayerRaised;
    SetLayerDepth(old, old->savedDepth);
  }
  activeLayer = nullptr;
}

// Unlinks the layer and hands ownership to the caller, who has to release or delete it.
int XPNL::DetachLayer(ZLYR* layer) {
  if (!layer || IsClosing()) return 0;
  HOLD hold(lock);
  if (layer->panel != this) return 0;
  // The cursor moves to a neighbour so that LastLayer never starts from a layer outside the list.
  if (cursor == layer) cursor = layer->next ? layer->next : layer->previous;
  if (layer == activeLayer) {
    // The editor is told first and may end the activation itself; the next test finishes the job
    // only if the layer is still active.
    if (editor) editor->SetActiveLayer(nullptr, 0);
    if (activeLayer == layer) DetachActive();
    changes |= PanelChangeStack;
  }
  if (layer->previous) layer->previous->next = layer->next;
  else firstLayer = layer->next;
  if (layer->next) layer->next->previous = layer->previous;
  layer->previous = layer->next = nullptr;
  layer->panel = nullptr;
  --layerCount;
  changes |= PanelChangeModified | PanelChangeBuild;
  return 1;
}

// The layer must already be detached, and the caller must not touch it afterwards, since a worker
// may delete it at any moment.
void XPNL::ReleaseLayer(ZLYR* layer) {
  VRNT value(layer, LayerTag, 0), zero;
  zero.SetInt4(0);
  LayerReleases.Add();
  // Deleted here when no worker takes it, rather than leaked.
  if (!SubmitService(ServiceFreeLayer, nullptr, value, zero, 0, 0, 0, nullptr)) {
    delete layer;
    LayerReleases.Done();
  }
}

int XPNL::RemoveLayer(ZLYR* layer) {
  if (!DetachLayer(layer)) return 0;
  ReleaseLayer(layer);
  return 1;
}

int XPNL::ClearLayers() {
  if (IsClosing()) return 0;
  for (;;) {
    ZLYR* layer;
    {
      HOLD hold(lock);
      layer = firstLayer;
      // Stops on an empty list and also when a detach is refused, which would otherwise repeat
      // forever with the same first layer.
      if (!layer || !DetachLayer(layer)) break;
    }
    // Done outside the lock, so handing over the layer does not hold up others using the list.
    ReleaseLayer(layer);
  }
  return 1;
}

// Sets just the links between these two layers. layer->next is left alone, so a reorder must chain
// each pair and end the list itself.
void XPNL::ChainLayers(ZLYR* before, ZLYR* layer) {
  if (!layer) return;
  if (before) before->next = layer;
  else firstLayer = layer;
  layer->previous = before;
}

// Null ends the activation without starting another. Activating the layer that is already active
// sends no focus calls and merely marks the stack.
int XPNL::SetActiveLayer(ZLYR* layer, uint32_t flags) {
  if (IsClosing()) return 0;
  HOLD hold(lock);
  if (layer && layer->panel != this) return 0;
  if (layer != activeLayer) {
    if (activeLayer) DetachActive();
    activeLayer = layer;
    if (layer) {
      layer->SetFocused(1);
      layer->OnFocusIn();
      if (flags & ActivateRaised) {
        layer->state |= LayerRaised;
        // Saved before the move to the top, because DetachActive needs the old depth to lower the
        // layer again.
        layer->savedDepth = Position(layer);
        if (MoveLayerTop(layer) == 0) MarkMoved(layer);
      } else {
        if ((flags & ActivateOnTop) || ActiveLayersOnTop()) MoveLayerTop(layer);
        layer->stamp = NextActivationStamp();
      }
    }
  }
  changes |= PanelChangeStack;
  // Compared again rather than assumed, as the focus calls above may have changed the active
  // layer.
  return activeLayer == layer;
}

// Draws two layers into one picture and puts a single image layer in their place. On success both
// originals are gone, so the caller's pointers to them are no longer valid.
ZLYR* XPNL::CombineLayers(ZLYR* a, ZLYR* b) {
  if (IsClosing() || !a || !b || a == b) return nullptr;
  PXMP* picture = new PXMP;
  if (!picture) return nullptr;
  AREA bounds;
  {
    HOLD hold(lock);
    if (a->panel != this || b->panel != this) {
      delete picture;
      return nullptr;
    }
    // The lower layer has to be merged first so that the upper one covers it, whichever order the
    // arguments came in.
    ZLYR* lower = Position(a) <= Position(b) ? a : b;
    ZLYR* upper = lower == a ? b : a;
    LIST<AREA> list;
    AREA clip(-32768, -32768, 32767, 32767);
    lower->Expose(1, PAIR(0, 0), list, clip);
    upper->Expose(1, PAIR(0, 0), list, clip);
    for (AREA* r = list.FirstItem(); r; r = list.NextItem()) bounds.Include(*r);
    // Allocated before anything changes: a failure leaves both layers.
    if (!bounds.IsValid() || !picture->Configure(bounds.LayWidth(), bounds.LayHeight(), 32, 0, 0)) {
      delete picture;
      return nullptr;
    }
    picture->Clear();
    // The merges work in the picture's coordinates: the whole picture is
    // the one area to draw.
    PAIR offset(-bounds.left, -bounds.top);
    AREA whole(0, 0, bounds.LayWidth(), bounds.LayHeight());
    LIST<AREA> all;
    all.AppendItem(&whole);
    lower->Merge(*picture, offset, all, whole);
    upper->Merge(*picture, offset, all, whole);
    // Removed only after merging, because released layers may vanish at once. Two leave before one
    // is added, so there is room even in a full panel.
    RemoveLayer(lower);
    RemoveLayer(upper);
  }
  ZLYR* made = nullptr;
  ILYR* image = new ILYR;
  if (image) {
    // Sized before attaching so the page model's place keeps the picture's size.
    image->metrics.frameWidth = bounds.LayWidth();
    image->metrics.frameHeight = bounds.LayHeight();
  }
  if (image && AttachLayer(image)) {
    image->SetImage(*picture);
    // Attaching put the frame at the page model's place; this moves it back over the originals.
    // Bounds starting at 40 and a place at 0 give a shift of 40.
    image->Translate(bounds.left - image->metrics.frameX, bounds.top - image->metrics.frameY);
    made = image;
  } else {
    delete image;
  }
  delete picture;
  return made;
}

// The panel's own bit is tested first, which can save taking the lock and walking the layers.
int XPNL::NeedsStorage() {
  if (changes & PanelChangeModified) return 1;
  HOLD hold(lock);
  for (ZLYR* l = firstLayer; l; l = l->next)
    if (l->change & ChangeModified) return 1;
  return 0;
}

// Replaces this panel's layers with copies of the other's, in the same order because AddLayer
// appends. The other panel stays locked throughout so its list cannot change; kinds that cannot be
// made are skipped.
int XPNL::Replicate(XPNL* other) {
  if (!other || IsClosing() || other == this) return 0;
  metrics = other->metrics;
  filling = other->filling;
  effects = other->effects;
  ground.pattern = other->ground.pattern;
  ClearLayers();
  HOLD hold(other->lock);
  for (ZLYR* l = other->firstLayer; l; l = l->next)
    if (ZLYR* copy = AddLayer(uint32_t(l->kind))) copy->Replicate(l);
  changes |= PanelChangeModified | PanelChangeConfigure;
  return 1;
}
