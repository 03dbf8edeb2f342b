// ZLYR: the base of every layer a panel stacks. It keeps what all kinds share
// (identity, the five rectangles, the fill, the effects, the state and change
// words), the geometric operations on them, and the expose and merge protocol
// by which a layer repaints its part of the panel's raster.
#pragma once
#include <cstdint>

#include "core/Nodes.h"
#include "core/Spawner.h"
#include "core/Tag.h"
#include "core/Text.h"
#include "imaging/Fills.h"
#include "imaging/Pixmap.h"
#include "workspace/Blocks.h"

class XPNL;
class SRLZ;

// Layer kinds.
// The tag of a value that points at a layer (never owned).
inline constexpr uint32_t LayerTag = Tag4("ZLYR");

enum : int32_t { LayerBase = 1, LayerImage = 2, LayerText = 3, LayerDrawing = 4, LayerPage = 5 };

// State flags.
enum : uint32_t {
  LayerHidden = 0x1,
  LayerLocked = 0x2,
  LayerAnchored = 0x4,
  LayerBound = 0x8,
  LayerNaked = 0x10,
  LayerAskMaximize = 0x100,
  LayerAskIconify = 0x200,
  LayerAskRestore = 0x400,
  LayerMaximized = 0x1000,
  LayerIconic = 0x2000,
  LayerRaised = 0x20000,
  LayerFocused = 0x40000,
};

// Change flags.
enum : uint32_t {
  ChangeNew = 0x1,
  ChangeConfigure = 0x2,
  ChangeScale = 0x20,
  ChangeRebuild = 0x700,
  ChangeFocus = 0x2000,
  ChangeExposed = 0x10000,
  ChangeMoved = 0x20000,
  ChangeExpose = 0x30000,
  ChangeModified = 0x2000000,
  ChangeNeedsBuild = 0x7783,   // must be built before shown or copied
  ChangeNeedsMerge = 0x37783,  // must be built or exposed again
};

// Rotation classes of LayActualRotation.
enum : int { TurnNone = 0, TurnQuarter = 1, TurnFree = 2, TurnText = 3 };

// Scale and zoom limits (16.16).
enum : int { FixedOne = 0x10000, FactorLow = 13107, FactorHigh = 327680 };

// Limits of a layer's frame.
enum : int { FrameWidthLow = 50, FrameWidthHigh = 2000, FrameHeightLow = 50, FrameHeightHigh = 3000 };

// SetAnchor: a point with this x or y removes the anchor.
constexpr int NoAnchor = int(0x80000000u);

class ZLYR {
public:
  int32_t kind;
  int32_t number;
  TEXT<char16_t> name;
  TEXT<char16_t> description;
  TEXT<char16_t> fillPath;
  int32_t scale;
  int32_t factor;
  uint32_t boundTo;
  SIZE_CASE metrics;
  FILL_CASE filling;
  TUNE_CASE effects;
  XPNL* panel;
  ZLYR* previous;
  ZLYR* next;
  FILL_CORE fill;
  SIZE_CASE previousMetrics;
  AREA exposedArea;
  AREA exposedShadow;
  int32_t savedDepth;
  uint64_t stamp;  // activation order: a process-wide counter, never wraps
  uint32_t sizingModes;
  uint32_t panelOptions;
  uint32_t state;
  uint32_t change;
  uint8_t fillsPanel;
  uint8_t visitMark;
  uint8_t closing;
  LOCK lock;

  ZLYR();
  virtual ~ZLYR();
  ZLYR(const ZLYR&) = delete;
  ZLYR& operator=(const ZLYR&) = delete;

  // Brings the kind's raster up to date; non-zero when it holds a picture.
  virtual int Build() = 0;
  virtual int Expose(int force, PAIR offset, LIST<AREA>& dirty, AREA clip) = 0;
  virtual int Merge(PXMP& target, PAIR offset, LIST<AREA>& dirty, AREA clip) = 0;
  virtual int Replicate(ZLYR* other);
  // Reads or writes the layer's record by the stream's direction.
  virtual int Serialize(SRLZ& s);
  // The built raster that copies of this layer take (null: none).
  virtual PXMP* LayRaster() { return nullptr; }
  // Focus events of page layers; other kinds ignore them.
  virtual void OnFocusIn() {}
  virtual void OnFocusOut() {}

  void SetName(const char16_t* text);
  void LayMetrics(SIZE_CASE& out) const { out = metrics; }
  void LayFilling(FILL_CASE& out) const { out = filling; }
  void LayEffects(TUNE_CASE& out) const { out = effects; }
  int SetMetrics(AREA area, unsigned placement, unsigned scaling);
  int SetFilling(const FILL_CASE& block);
  int SetEffects(const TUNE_CASE& block);
  void SetVisible(int on);
  void SetLocked(int on);
  void SetAnchored(int on);
  void SetFocused(int on);
  void SetBounded(unsigned other);
  void SetNaked(int on);
  void SetMaximized(int on);
  void SetIconic(int on);

  int LayArea(AREA& area, unsigned which) const;
  int SetArea(AREA area, unsigned mode);
  int LayPosition(PAIR& point, unsigned which) const;
  int Translate(int dx, int dy);
  int TranslateShadow(int dx, int dy);
  int LayActualRotation(int* angle) const;
  int LayActualReflection() const;
  void LayRotationPoint(PAIR& point) const;
  int SetFactor(int value, unsigned);
  int ApplyScaling(int newScale);
  int SetDensity(int value);
  int SetAnchor(PAIR point);
  int ResetArea();
  int ResetTransform();
  int Unresize();
  void FixDimensions(PXMP* content);
  void SetActualSizes(PXMP& raster, PXMP& shadow);
  int Snapshot(ZLYR* other);

  int IsLocked() const { return (state & LayerLocked) != 0; }
  int IsHidden() const { return (state & LayerHidden) != 0; }
  int IsNaked() const { return (state & LayerNaked) != 0; }
  int HasShadow() const { return (effects.mergeFlags & MergeShadow) != 0; }
  int NeedsBuild() const { return (change & ChangeNeedsBuild) != 0; }
  // The text angle a text layer adds to its rotation; 0 for other kinds.
  virtual int LayTextAngle() const { return 0; }

protected:
  // The shared expose and merge protocol over a kind's raster and shadow.
  int ExposeRasters(int force, PAIR offset, LIST<AREA>& dirty, AREA clip);
  void MergeRasters(PXMP& raster, PXMP& shadow, PXMP& target, PAIR offset, LIST<AREA>& dirty, AREA clip);
  // The fill, from the filling, the fill picture and the pattern library.
  void ConfigureFill();
  // Key colour, effects and colour reduction of a built raster.
  void FinishRaster(PXMP& raster);
  // The end of every build: the shadow, the actual areas, the change word.
  void EndBuild(PXMP& raster, PXMP& shadow);
  // Takes the geometry of another layer's built raster (Snapshot's core).
  void TakeGeometryOf(ZLYR* other);
  int MergeOpacity() const;
};

// Appends a rectangle moved by offset and clipped, unless the list already
// holds one that contains it.
void AddDirtyArea(LIST<AREA>& dirty, AREA area, PAIR offset, AREA clip);
// Merges the part of a raster placed at `place` (panel coordinates, before
// offset) that falls inside each dirty rectangle.
void MergeInto(PXMP& raster, AREA place, PXMP& target, PAIR offset, LIST<AREA>& dirty, AREA clip,
               unsigned mode, unsigned opacity, unsigned flags);
// Deep copy of a layer's built raster: a shared helper of the kinds'
// Replicate.
int CopyBuiltRaster(ZLYR* other, PXMP& into);
// The moves of a frame's origin (f, h) and size (l, m) that move the edges of
// what is shown (left, top, right, bottom by d0..d3) under a turn.
void TurnEdgeMoves(long d0, long d1, long d2, long d3, int turn, int angle, long& f, long& h, long& l, long& m);
// Applies those moves to a block in a sizing mode (field, stretch, margin),
// the content moving the other way where mirrored; sizes below 2 become 1.
void ResizeBlock(SIZE_CASE& block, unsigned mode, int mirror, long f, long h, long l, long m);
// A size taken from content (a picture read from a file) brought within
// the frame limits, keeping its proportions; sizes within are kept.
void FitFrameLimits(int width, int height, int& fitWidth, int& fitHeight);
// The next activation stamp (a process-wide 64-bit counter).
uint64_t NextActivationStamp();
// Rounds half away from zero.
int RoundAway(double v);
