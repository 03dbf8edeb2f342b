// DRAW_STATE: the drawing state of a drawing layer. Every gesture of the
// drawing tools is recorded as a list of 24-byte points (SPOT) with the tool
// settings in force, the gradients, patterns and filter masks they use are
// kept as the drawing's own copies (MEAN_BANK), and the list is replayed
// into the rasters. The list is what the layer saves, so a drawing can be
// rendered at another size, undone, redone and traced again.
#pragma once
#include <cstdint>

#include "core/Geometry.h"
#include "core/Nodes.h"
#include "imaging/Fills.h"
#include "imaging/Pixmap.h"
#include "imaging/Resources.h"

class DRAW_DESK;
class SRLZ;

// One recorded point; the same layout in memory and in the file.
struct SPOT {
  int32_t x, y;
  uint32_t value;  // colour, or the id of a gradient or pattern; bucket: fill colour; grabbed control: offset x
  uint32_t extra;  // blur or filter mask id; bucket: border colour; grabbed control: offset y
  uint8_t tool;
  uint8_t style;
  uint8_t width;
  uint8_t step;    // brush height on a begin point, else the spacing; a control point's index
  uint8_t paint;
  uint8_t touch;
  uint8_t density;
  uint8_t flags;
};
static_assert(sizeof(SPOT) == 24, "a point record is 24 bytes");

// Point flags.
enum : uint8_t {
  SpotBegin = 1,
  SpotOpen = 2,
  SpotControl = 4,
  SpotClosing = 8,
  SpotShift = 0x10,
  SpotFiltered = 0x20,
  SpotConstrained = 0x40,
  SpotUndone = 0x80,
};

// Tool codes of points (figures are 0x80 plus the figure number).
enum : uint8_t {
  ToolCancelled = 0,
  ToolFigures = 1,
  ToolPencil = 2,
  ToolBrush = 3,
  ToolSpray = 4,
  ToolBucket = 5,
  ToolPicker = 6,
  ToolEraser = 7,
  FigureBase = 0x80,
  FigureLine = 0x81,
  FigureCurve = 0x82,
  FigureTriangle = 0x83,
  FigureRectangle = 0x84,
  FigureEllipse = 0x86,
  FigurePolygon = 0x87,
  FigureCurvedPolygon = 0x88,
};

// Paint kinds (also the fill kinds of the drawing settings).
enum : uint8_t { PaintNone = 0, PaintColour = 1, PaintGradient = 4, PaintPattern = 8 };

// Steps of TraceDrawing.
enum : unsigned {
  StepBegin = 1,
  StepTrace = 2,
  StepControl = 3,
  StepSpray = 4,
  StepEnd = 5,
  StepClose = 6,
  StepBand = 7,
  StepCancel = 8,
  StepUndo = 9,
  StepRedo = 10,
  StepRetrace = 11,
};

// Flags of TraceDrawing: the pointer modifiers and the step's origin.
enum : unsigned {
  ModifierShift = 0x2,
  ModifierControl = 0x4,
  ModifierRightButton = 0x400,
  PointInRaster = 0x2000000,
  SecondControlPoint = 0x4000000,
  PointFromMove = 0x8000000,
};

// Pen modes of a stroke.
enum : uint32_t { PenPlain = 0, PenSides = 16, PenBrush = 32, PenPath = 64, PenTraceOnly = 128 };

// Result of a step that needs the drawing cleared and replayed.
constexpr int TraceStartOver = -1;

// The drawing's own copies of the resources its points use.
struct MEAN_BANK {
  LIST<RAMP> gradients;
  LIST<TILE> patterns;
  LIST<MASK> masks;
  ~MEAN_BANK() {
    masks.Free();
    masks.Init();
    patterns.Free();
    patterns.Init();
    gradients.Free();
    gradients.Init();
  }
};

class DRAW_STATE {
public:
  PXMP base;     // the drawing as rendered
  PXMP overlay;  // what the eraser in pen mode 1 draws, composed over the panel
  PXMP paint;    // the current stroke's paint; primitives raise its alpha as coverage
  PXMP backup;   // the base under a figure still being dragged
  PXMP brush;
  AREA changed, overlayChanged;          // accumulated, taken by the layer
  AREA passChanged, passOverlay;         // of the running pass
  AREA strokeArea;                       // drawn into the paint raster since the last paste
  AREA figureArea;                       // pasted since the backup was refreshed
  PAIR offset;
  uint32_t scaleX, scaleY;               // 16.16, 0 for 1:1
  PAIR pen;
  PAIR control1, control2;
  PLGN polygon;
  uint32_t penMode, touch;
  int density;
  LIST<SPOT> strokes;
  MEAN_BANK bank;
  uint32_t rendered, penDown, baseOpaque, configured;

  DRAW_STATE();
  ~DRAW_STATE() { Erase(); }
  DRAW_STATE(const DRAW_STATE&) = delete;
  DRAW_STATE& operator=(const DRAW_STATE&) = delete;

  int Configure(int x, int y, int width, int height, int rasterWidth, int rasterHeight, PXMP& image,
                FILL_CORE& fill);
  void Clear(PXMP& image, FILL_CORE& fill);
  int Replicate(DRAW_STATE& other);
  int Serialize(SRLZ& s);
  void Erase();
  // The record added or changed (its uid), TraceStartOver after an undo, 0
  // when nothing changed.
  int TraceDrawing(unsigned step, PAIR point, DRAW_DESK& settings, unsigned flags);
  int RenderDrawing();

  void PasteCanvas(int kind, unsigned touch, int density);
  void PaintCanvas(int kind, uint32_t value, AREA area);
  int BuildBrush(int width, int height, int kind, uint32_t value, uint32_t blurOrMask, int filtered, int dilute);
  static void ModulateSlope(PAIR& from, PAIR& to);
  void FillPolygon(int penMode, int step, int kind, uint32_t value, int withEdges);

private:
  int paintKind;
  uint32_t paintValue;
  int coverageKept;

  using NODE = LIST<SPOT>::NODE;
  NODE* LastLive();
  static NODE* StrokeBegin(NODE* n);
  NODE* Insert(NODE* after, const SPOT& s);
  int Fill(SPOT& s, NODE* live, DRAW_DESK& desk, unsigned flags, bool retrace);
  int Redo(NODE* live, DRAW_DESK& desk, unsigned flags);
  PAIR RasterPoint(const SPOT& s) const;
  void RenderPoint(NODE* n);
  void Restore(AREA area);
};

// Pastes of PasteCanvas.
enum : int { PasteMerge = 1, PasteOverBackup = 2, PasteCommit = 3, PasteRemoveFigure = 4 };
