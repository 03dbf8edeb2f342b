// DLYR: the drawing layer, a surface the drawing tools paint on. Its drawing
// state (DRAW_SITE) holds the strokes; while a drawing runs the layer merges
// the state's rasters directly, and when it ends it builds its own raster
// with effects and shadow again.
#pragma once
#include "workspace/DrawSite.h"
#include "workspace/Layer.h"

class DRAW_DESK;

class DLYR : public ZLYR {
public:
  PXMP picture;
  PXMP working;
  PXMP shadow;
  DRAW_SITE* site;  // owned
  AREA mergeArea;
  AREA overlayPlace;
  int32_t drawing;

  DLYR();
  ~DLYR() override;
  int Configure();
  int StartDrawing();
  int Draw(unsigned code, PAIR point, DRAW_DESK& settings, unsigned flags);
  int StopDrawing();
  int Build() override;
  int Expose(int force, PAIR offset, LIST<AREA>& dirty, AREA clip) override;
  int Merge(PXMP& target, PAIR offset, LIST<AREA>& dirty, AREA clip) override;
  int Replicate(ZLYR* other) override;
  int Serialize(SRLZ& s) override;
  PXMP* LayRaster() override { return &working; }
};

// Result of TraceDrawing that asks to start the drawing over.
constexpr int DrawStartOver = -1;
// Composition mode of the overlay: it lowers the alpha below it.
constexpr unsigned OverlayMode = 15;
