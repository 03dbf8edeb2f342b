// DRAW_SITE: the drawing state of a drawing layer: its rasters sized to the
// frame, the strokes drawn on it and the areas they changed. This base keeps
// the rasters and clears them to the picture and the fill; the drawing
// editor derives the state that records and renders the tools' strokes and
// installs it with RegisterDrawSite.
#pragma once
#include "core/Geometry.h"
#include "imaging/Fills.h"
#include "imaging/Pixmap.h"

class DRAW_DESK;
class SRLZ;

class DRAW_SITE {
public:
  PXMP drawing;   // frame size: what the layer shows while drawing
  PXMP overlay;   // the tool's marks over the drawing
  AREA drawingArea;  // relative to the frame
  AREA overlayArea;
  AREA changed[2];   // accumulated since the layer last took them
  int rendered;
  int configured;
  int sourceX, sourceY, sourceWidth, sourceHeight, frameWidth, frameHeight;

  DRAW_SITE();
  virtual ~DRAW_SITE() {}
  DRAW_SITE(const DRAW_SITE&) = delete;
  DRAW_SITE& operator=(const DRAW_SITE&) = delete;

  virtual int Configure(int sx, int sy, int sw, int sh, int fw, int fh, PXMP& picture, FILL_CORE& fill);
  // 0 nothing to do, -1 start over, other values: something was drawn.
  virtual int TraceDrawing(unsigned code, PAIR point, DRAW_DESK& desk, unsigned flags);
  virtual int RenderDrawing();
  virtual void Clear(PXMP& picture, FILL_CORE& fill);
  virtual void Erase();
  virtual int Replicate(DRAW_SITE& other);
  // The record of the strokes, gradient, pattern and mask.
  virtual int Serialize(SRLZ& s);
};

// Makes the drawing state of new drawing layers (null: this base).
typedef DRAW_SITE* (*DRAW_SITE_MAKER)();
void RegisterDrawSite(DRAW_SITE_MAKER maker);
DRAW_SITE* MakeDrawSite();
