// XPNL: one page of a subject, a stack of layers composed into one raster
// that the editing canvas shows. The panel owns its layers, keeps the
// settings every layer inherits, the active layer, the order and geometry of
// the stack and the areas its composition changed. GPNL, the graphic panel,
// adds a rendered view copy that can be written to image files.
//
// Every walk and change of the layer chain holds the panel's recursive lock,
// so that workers adding or clearing layers never meet a walk on another
// thread; a removed layer is unlinked under the lock before the release
// service deletes it.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/Hash.h"
#include "core/Nodes.h"
#include "core/Spawner.h"
#include "core/Text.h"
#include "imaging/Fills.h"
#include "imaging/Pixmap.h"
#include "workspace/Blocks.h"
#include "workspace/Layer.h"

class EDIT_CORE;
class DRAW_DESK;
class FREE_TYPE;
class SRLZ;
class PBLC;

// Panel kinds.
// The tag of a value that points at a panel (never owned).
inline constexpr uint32_t PanelTag = Tag4("XPNL");

enum : uint32_t { PanelPlain = 1, PanelGraphic = 2, PanelWeb = 3, PanelSearch = 4 };

// Panel flags.
enum : uint32_t {
  PanelMaster = 0x1,
  PanelStored = 0x2,
  PanelScaled = 0x4,
  PanelFitLayers = 0x10,
  PanelFollowView = 0x20,
};

// Panel state word.
enum : uint32_t {
  PanelHidden = 0x1,
  PanelLocked = 0x2,
  PanelNaked = 0x10,
  PanelCasual = 0x20,
  PanelSynoptic = 0x40,
  PanelOpened = 0x10000,
  PanelClosing = 0x80000000u,
};

// Panel change word.
enum : uint32_t {
  PanelChangeNew = 0x1,
  PanelChangeConfigure = 0x2,
  PanelChangeRefit = 0x80,
  PanelChangeStack = 0x100,
  PanelChangeRebuild = 0x200,
  PanelChangeWhole = 0x400,
  PanelChangeBuild = 0x700,
  PanelChangeView = 0x7000,
  PanelChangePartial = 0x10000,
  PanelChangeReload = 0x20000,
  PanelChangeModified = 0x2000000,
  PanelNeedsBuild = 0x703,
  PanelNeedsMerge = 0x37703,
};

// SetActiveLayer flags.
enum : uint32_t { ActivateOnTop = 0x100, ActivateRaised = 0x200 };

// Listing orders.
enum : uint32_t { OrderCreation = 0, OrderDepth = 1, OrderRecent = 2 };

// FindActivable(order, flags): cycle backwards.
constexpr uint32_t CycleBackwards = 0x40;

// ChangeLayerDepth codes.
enum : int { DepthUpPast = -1, DepthDownPast = -2, DepthTop = -3, DepthBottom = -4, DepthBack = -5 };

// SetLayerDepth targets below 0.
enum : int { DepthOneUp = -1, DepthOneDown = -2, DepthToTop = -3 };

// LayNearestLayer key selectors.
enum : uint32_t { KeyNumber = 0, KeyStamp = 1 };

enum : uint32_t { LayerLimit = 1024, TopDepth = 1023 };

// Default raster size of a panel never sized.
enum : int { PanelDefaultWidth = 350, PanelDefaultHeight = 300 };

// Page model block: model and its four parameters.
struct PAGE_MODEL {
  uint32_t model;
  int32_t stepX, stepY;
  int32_t pageWidth, pageHeight;
};
static_assert(sizeof(PAGE_MODEL) == 20);

enum : uint32_t {
  PageMaximized = 0,
  PageOverlapped = 1,
  PageTiled2x1 = 2,
  PageTiled2x2 = 3,
  PageTiled3x1 = 4,
  PageTiled3x2 = 5,
  PageTiled4x1 = 6,
  PageTiled4x2 = 7,
};

// The panel dialog's record.
struct PNLH {
  TEXT<char16_t> name, description, pattern;
  int32_t groundColour;
  int32_t zoom;  // percent
  int32_t opacity;
  PAGE_MODEL pageModel;
  int32_t stored;
};

// Makes the layer of a kind the workspace does not build itself (the page
// layer); null when it cannot.
typedef ZLYR* (*LAYER_MAKER)(uint32_t kind);
void RegisterLayerKind(uint32_t kind, LAYER_MAKER maker);

// Jobs handed to a service and not yet done: layers being released and
// pictures being written in the background. Wait returns once none is left.
struct BACKLOG {
  std::mutex mutex;
  std::condition_variable drained;
  long pending = 0;
  void Add();
  void Done();
  void Wait();
};
extern BACKLOG LayerReleases, PictureWrites;

// Attaches the workspace's services: writing a picture (3) and releasing a
// layer (21). The first panel made does it.
void RegisterWorkspaceServices();

class XPNL {
public:
  uint32_t kind;
  uint32_t number;
  TEXT<char16_t> name;
  TEXT<char16_t> description;
  TEXT<char16_t> pattern;
  PAGE_MODEL pageModel;
  int32_t scaling;
  int32_t density;
  uint32_t panelFlags;
  SIZE_CASE metrics;
  FILL_CASE filling;
  TUNE_CASE effects;
  void* subject;      // owning subject, not owned
  XPNL* previousPanel;
  XPNL* nextPanel;
  ZLYR* firstLayer;
  ZLYR* cursor;
  ZLYR* activeLayer;
  uint32_t lastNumber;
  uint32_t layerCount;
  PXMP raster;
  LIST<AREA> dirty;
  EDIT_CORE* editor;
  FILL_CORE ground;
  SIZE_CASE previousMetrics;
  uint32_t layerOptions;
  uint32_t writeOptions;
  uint32_t viewAreas;  // leading dirty areas already in view coordinates
  uint32_t state;
  uint32_t changes;
  DRAW_DESK* desk;    // the subject's drawing settings (patterns); null: none
  FREE_TYPE* fonts;   // the subject's font engine; null: no fonts
  LOCK lock;

  XPNL();
  virtual ~XPNL();
  XPNL(const XPNL&) = delete;
  XPNL& operator=(const XPNL&) = delete;

  // The picture the editor and image files show, rendered anew.
  virtual PXMP* Render() { return &raster; }
  // That picture as last rendered.
  virtual PXMP* LayShown() { return &raster; }
  virtual int Replicate(XPNL* other);
  virtual int Serialize(SRLZ& s);

  void Init();
  int Configure();
  void Free();
  uint32_t SetEnabled(int on);
  int IsClosing() const { return (state & PanelClosing) != 0; }
  void SetDescription(const char16_t* text);
  void SetPattern(const char16_t* text);
  void LayFilling(FILL_CASE& out) const { out = filling; }
  void LayEffects(TUNE_CASE& out) const { out = effects; }
  void LayMetrics(SIZE_CASE& out) const { out = metrics; }
  int SetMetrics(const SIZE_CASE& block);
  int SetFilling(const FILL_CASE& block);
  int SetEffects(const TUNE_CASE& block);
  uint32_t SetVisible(int on);
  uint32_t SetLocked(int on);
  uint32_t SetSynoptic(int on);
  void SetNaked(int on);
  void SetCasual(int on);
  void TakeHeader(const PNLH& header);
  TILE* LayPattern(unsigned key);

  // The stack.
  ZLYR* AddLayer(uint32_t layerKind);
  int AttachLayer(ZLYR* layer);
  int DetachLayer(ZLYR* layer);
  int RemoveLayer(ZLYR* layer);
  int ClearLayers();
  void ChainLayers(ZLYR* before, ZLYR* layer);
  int SetActiveLayer(ZLYR* layer, uint32_t flags);
  ZLYR* CombineLayers(ZLYR* a, ZLYR* b);
  int NeedsStorage();

  // Order and lookup.
  int LayLayerDepth(ZLYR* layer);
  int SetLayerDepth(ZLYR* layer, int depth);
  int MoveLayerUp(ZLYR* layer);
  int MoveLayerDown(ZLYR* layer);
  int MoveLayerTop(ZLYR* layer);
  int MoveLayerBottom(ZLYR* layer);
  int ChangeLayerDepth(ZLYR* layer, int code);
  int AreBounded(ZLYR* a, ZLYR* b);
  int IsLayerBoundedTo(ZLYR* layer, uint32_t other);
  int LayLayerCount(uint32_t layerKind);
  ZLYR* LayFirstLayer(uint32_t layerKind);
  ZLYR* LayNextLayer(uint32_t layerKind);
  ZLYR* LayPreviousLayer(uint32_t layerKind);
  ZLYR* LayLastLayer(uint32_t layerKind);
  ZLYR* FindLayerBy(uint32_t layerNumber);
  ZLYR* FindLayerAt(int position);
  ZLYR* LayStartLayer(uint32_t order);
  ZLYR* LayEndLayer(uint32_t order);
  ZLYR* LayFollowingLayer(ZLYR* layer, uint32_t order);
  ZLYR* LayPrecedingLayer(ZLYR* layer, uint32_t order);
  ZLYR* LayNearestLayer(uint32_t selector, uint64_t value, int upward);
  ZLYR* FindActivable(uint32_t layerKind);
  ZLYR* FindActivable(uint32_t order, uint32_t flags);
  // The page layers: by the window name scripts and link targets use, by the
  // publication shown, by the full address of the shown document.
  ZLYR* FindTargetLayer(const HASH<TEXT<char16_t> >::NODE* name);
  ZLYR* FindHoldingLayer(PBLC* publication);
  ZLYR* FindActualLayer(const TEXT<char>& address);

  // Geometry and page model.
  int LayArea(AREA& area, unsigned which) const;
  int SetMetrics(AREA area, unsigned placement, unsigned scalingFlags);
  int SetArea(AREA area, unsigned mode);
  int ResetArea();
  int Unresize();
  int LayUsedArea(AREA& area);
  int Transform(PAIR& point);
  int Transform(AREA& area);
  int Untransform(PAIR& point);
  int Untransform(AREA& area);
  int LayActualRotation(int* angle) const;
  int LayActualReflection() const;
  ZLYR* PixelToLayer(PAIR point, unsigned& zone);
  int LayLayerPosition(ZLYR* layer, PAIR& point, unsigned which);
  int LayLayerArea(ZLYR* layer, AREA& area, unsigned which);
  int SetLayerPosition(ZLYR* layer, PAIR point);
  int TranslateLayer(ZLYR* layer, int dx, int dy);
  int TranslateShadow(ZLYR* layer, int dx, int dy);
  int SetLayerArea(ZLYR* layer, AREA area, unsigned mode);
  int AnchorLayer(ZLYR* layer, PAIR point);
  int ChangeLayerScaling(int value);
  int ChangeLayerDensity(int value);
  int NextLayerArea(AREA& area);
  int LayLayerLimit();
  int PlaceIconic(AREA& area);
  int IsViewable(ZLYR* layer, AREA area);
  // An area of a layer (relative to its actual area) in the editor's
  // window, as the editor shows the panel; 0 without an editor.
  int MapToWindow(ZLYR* layer, AREA& area);

  // Composition.
  int Build();
  int Merge();
  int NeedsBuild();
  int NeedsMerge();
  int SetEditor(EDIT_CORE* canvas);
  int SwitchOperation(unsigned operation, unsigned a, unsigned b, unsigned c);

protected:
  // Holds the panel's lock for a scope.
  struct HOLD {
    LOCK& lock;
    explicit HOLD(LOCK& l) : lock(l) { lock.On(); }
    ~HOLD() { lock.Off(); }
  };
  ZLYR* LastLayer();
  void DetachActive();
  int Position(ZLYR* layer);
  void SwapUp(ZLYR* layer);  // with the layer above
  void MarkMoved(ZLYR* layer);
  void ReleaseLayer(ZLYR* layer);
  int CanConvert() const;
  void ScaleFactors(int& sx, int& sy) const;
  void MoveBoundGroup(ZLYR* layer, int dx, int dy);
  bool WalkBound(ZLYR* from, uint32_t target);
};

class GPNL : public XPNL {
public:
  PXMP rendered;

  GPNL();
  ~GPNL() override;
  void Init();
  PXMP* Render() override;
  PXMP* LayShown() override { return rendered.IsValid() ? &rendered : &raster; }
  int Write(const char16_t* path, int quality, unsigned options);
};

// Write options: in the background; kept for direct writes only.
enum : unsigned { WriteBackground = 0x100000, WriteDirectMask = 0x2000000, WriteKeepOptions = 0x80000000u };

// The format code of a path by the suffix of its last segment (JPEG when
// it has none or an unknown one).
unsigned PathFormat(const char16_t* path);
