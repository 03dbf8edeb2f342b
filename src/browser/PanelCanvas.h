// MAIN_CANVAS: the browsing window's canvas (widget 1801). It shows the
// panel it is attached to, its picture at the panel's origin on the ground,
// and carries the layer commands of the window to the panel: activating a
// layer, moving it in the stack, removing it, the panel's zoom and opacity.
#pragma once
#include "widgets/Widget.h"
#include "workspace/EditCore.h"

class XPNL;
class ZLYR;

class MAIN_CANVAS : public WDGT, public EDIT_CORE {
public:
  XPNL* panel = nullptr;
  uint8_t reload = 0;   // the panel's picture is to be composed again

  MAIN_CANVAS();
  ~MAIN_CANVAS() override;

  // EDIT_CORE
  int Attach(XPNL* panel, unsigned flags) override;
  int SetActiveLayer(ZLYR* layer, unsigned flags) override;
  void LoadRaster(PXMP& picture, AREA area) override;
  int DetectLimits(PAIR point, AREA area, unsigned flags) override;
  int SwitchOperation(unsigned operation, unsigned a, unsigned b, unsigned c) override;

  // Moves the active layer by a depth code (-1 .. -5).
  virtual int ChangeLayerDepth(ZLYR* layer, int code, unsigned flags);
  // Removes the layer of that number from the panel.
  virtual int RemoveLayer(int number, unsigned flags);
  // The panel's zoom (16.16) and opacity (percent).
  virtual int ChangeScaling(int scaling, unsigned flags);
  virtual int ChangeDensity(int density, unsigned flags);
  // Activates the layer of that number (none when absent).
  int ActivateLayer(int number, unsigned flags);
  ZLYR* ActiveLayer() const;

  int OnKeyPress(KYBD_EVNT& e) override;
  int OnMessage(MSSG_EVNT& e) override;
  int OnFocusIn(FCLZ_EVNT& e) override;
  int OnFocusOut(FCLZ_EVNT& e) override;
  void Render(AREA area) override;

protected:
  // Tells the holder the active layer changed (its value is that layer).
  void TellLayer(unsigned flags);
};

// The value of a layer ("ZLYR" object) and back.
VRNT LayerValue(ZLYR* layer);
ZLYR* ValueLayer(const VRNT& value);
