// The records painting, hit testing and selection share: the resolved
// placement of a plot (PLOT_RSLT), the page layer the composer paints into
// (HLYR, implemented by the workspace above this layer) and the selection
// in document order (TEXT_SLCT); their flags and limits.
#pragma once
#include <cstdint>

#include "core/Geometry.h"
#include "core/Tag.h"
#include "core/Text.h"
#include "core/Uri.h"

class FREE_FONT;
class GRPH;
class HTML_NODE;
class PLOT_OVRL;
class PXMP;
struct CRSR_EVNT;
struct FIND_CARD;
struct PLOT;

// Paint flags (Render, RenderPlot and the painters pass them down).
enum : unsigned {
  PAINT_FULL = 0x1,
  PAINT_NESTED = 0x2,
  PAINT_FAST_SCALING = 0x4,
  PAINT_PRINTING = 0x8,
  PAINT_NO_BACKGROUNDS = 0x10,
  PAINT_SKIP_ABOVE_PAGE = 0x100,
  PAINT_WHOLE_LAST_RUN = 0x200,
  PAINT_FAST_PICTURE = 0x4000000,
};

// TransformPlot options.
enum : unsigned {
  PLACE_NO_SCROLL = 0x1,
  PLACE_BORDER_BOX = 0x4,
  PLACE_PADDING_BOX = 0x8,
  PLACE_CONTENT_BOX = 0x10,
  PLACE_NO_ORIGIN = 0x20,
  PLACE_TRANSFORMS = 0x400,
  PLACE_FONT = 0x800,
  PLACE_RESOLVE = 0x1000,
  PLACE_ANY_TRANSFORM = 0x1C00,
  PLACE_PAINT = 0x1800,
};

// Plot flags painting keeps.
constexpr uint32_t PLOT_LEGEND = 0x4;
constexpr uint32_t PLOT_MERGED_OUTLINE = 0x800;
constexpr uint32_t PLOT_PAINTED = 0x80000000u;
// Change flags of an element that ask for a repaint.
constexpr unsigned CHANGE_TO_PAINT = 0x7000;
constexpr unsigned CMPS_OUT_PAINTED = 0xF7000;
// Outdated bits an edit of run text sets: the layout is rebuilt.
constexpr unsigned CMPS_OUT_EDITED = 0x700;
// The top bit of the document's flags: the document is being discarded.
constexpr uint32_t CMPS_DOCUMENT_DISCARDED = 0x80000000u;
// An overlay larger than this many pixels is not made: the subtree is
// painted plainly instead (a page can ask for gigabytes otherwise).
constexpr int64_t OVERLAY_PIXEL_LIMIT = int64_t(64) << 20;

// Colours painting uses.
enum : uint32_t {
  SELECTION_GROUND = 0xFFCC99,
  PLACEHOLDER_COLOR = 0xFFB6B6B6,
};

// Scroll bar zone and default thickness.
enum : int {
  SCROLL_ZONE = 48,
  SCROLL_BAR_THICKNESS = 9,
  SCROLL_HORIZONTAL = 20,
  SCROLL_VERTICAL = 21,
  VIEWPORT_TOP_GAP = 15,
};

// SetViewport flags.
enum : unsigned {
  VIEW_LEFT_WHEN_NEAR = 0x80,
  VIEW_KEEP_IF_SHOWN = 0x100,
  VIEW_KEEP_X = 0x200,
  VIEW_BELOW_TOP = 0x400,
  VIEW_NO_RESUME = 0x800,
  VIEW_UNCLAMPED = 0x1000,
  VIEW_UPDATE_FIRST = 0x2000,
  VIEW_KEEP_BARS = 0x8000,
  VIEW_FIND = 0x4580,
};
constexpr int VIEW_KEEP = int(0x80000000u);

class ROLL_WDGT;

// The marker text of a list item number ("12. ", "AZ. ", "xiv. ") into out
// (room for 16 units); its length, 0 when the code has no text or the
// number has none in it.
int MarkerText(unsigned code, int number, char16_t* out);

// Caret keys (0x8000 plus the virtual key code).
enum : unsigned {
  KEY_CARET_LEFT = 0x807B,
  KEY_CARET_RIGHT = 0x807C,
  KEY_CARET_DOWN = 0x807D,
  KEY_CARET_UP = 0x807E,
};

struct PLOT_RSLT {
  AREA box;
  AREA clip;
  AREA visible;
  int32_t margins[4];
  int32_t paddings[4];
  int32_t borders[4];
  int32_t extent[2];
  PAIR scroll;
  PAIR shift;
  FREE_FONT* font;
  uint32_t color;
  uint32_t ground;
  int16_t groundX, groundY;
  uint8_t opacity;
  int32_t rotation;
  PAIR translation;
  int32_t scale[2];
  int32_t turn;
  uint8_t fontOwned;
  uint8_t needsOverlay;

  PLOT_RSLT() { Reset(); }
  void Reset();
  // Gives back a transformed font and its chain.
  void ReleaseFont();
};

// A plot's painted box carried out through its containers
// (HTML_CMPS::PlaceInContainers).
struct PLOT_PLACE {
  AREA box;
  AREA clip;                                   // what the containers' clips leave; empty: no clip
  int32_t scaleX = 0x10000, scaleY = 0x10000;  // the transforms applied, multiplied
  int32_t turn = 0;                            // and their rotations added
  const PLOT* carrier = nullptr;               // the outermost transformed box applied
  bool transformed = false;                    // a transformed box was met, applied or not
  bool overlay = false;                        // a turn or translucency paints through an overlay
};

// The page layer the composer paints into. The layer guards its raster with
// its mutex; StartDrawing takes it with the context's drawing lock.
class HLYR {
public:
  virtual ~HLYR() {}
  // The layer's context, or null without one; changed: the layer's area
  // changed since it was read and must be read again.
  virtual GRPH* StartDrawing(int& changed) = 0;
  // StartDrawing for a walk whose first paint covers covered with opaque
  // colour: a layer whose raster is not yet filled need not fill it there.
  virtual GRPH* StartPainting(int& changed, AREA covered) {
    (void)covered;
    return StartDrawing(changed);
  }
  // Gives the context back with the area painted, for merging.
  virtual void StopDrawing(AREA exposed) = 0;
  // Wakes a thread waiting for an off-screen paint.
  virtual void WakeWaiter() {}
  virtual unsigned LayId() { return 0; }
};

struct TEXT_SLCT {
  HTML_NODE* startNode;
  HTML_NODE* endNode;
  PLOT* startPlot;
  PLOT* endPlot;
  int32_t startOffset;
  int32_t endOffset;
};

