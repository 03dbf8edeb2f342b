// EDIT_CORE: what a panel asks of the editing canvas that shows it. The
// drawing editor's canvas implements these operations; the panel holds at
// most one canvas and never owns it.
#pragma once
#include "core/Geometry.h"
#include "imaging/Pixmap.h"

class XPNL;
class ZLYR;
class VIEW;
class WDGT_HLDR;

class EDIT_CORE {
public:
  VIEW* view = nullptr;  // where panel notices are posted
  AREA visible;          // visible rectangle in the window
  PAIR scroll;           // scroll position
  PAIR origin;           // the panel's origin inside the canvas
  int zoom = 0;          // 1/256 units; 0 none

  virtual ~EDIT_CORE() {}
  // Binds the canvas to a panel (null: to none); non-zero when attached.
  virtual int Attach(XPNL* panel, unsigned flags) = 0;
  // Ends the running edit and activates the layer through the panel.
  virtual int SetActiveLayer(ZLYR* layer, unsigned flags) = 0;
  // Copies an area of the picture into the canvas buffer (the whole buffer
  // is rebuilt when the picture's size or depth differs).
  virtual void LoadRaster(PXMP& picture, AREA area) = 0;
  // Resize-handle code 6..12 of a point near the area's edges, 0 inside.
  virtual int DetectLimits(PAIR point, AREA area, unsigned flags) = 0;
  virtual int SwitchOperation(unsigned operation, unsigned a, unsigned b, unsigned c) = 0;
  // The holder through which layers open pop-up widgets over the canvas
  // (positions in the panel's coordinates); null when there is none.
  virtual WDGT_HLDR* LayWidgetHolder() { return nullptr; }
};

// Resize-handle codes that DetectLimits reports within this many pixels.
enum : int { LimitReach = 6, LimitWiden = 4 };
