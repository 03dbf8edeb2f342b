// CWHL: the colour wheel. A disc of hues with, inside it, an arrowhead-shaped
// field (the lance) that points at the current hue and offers every
// saturation and value of it; a small ring marks the current colour. The
// wheel keeps the colour as a TINT and as hue, saturation and value, paints
// into 191 x 191 off-screen pixmaps and tells its holder 0x80 on every change
// (0x400 on a double click). The holder reads the colour fields directly.
#pragma once
#include "imaging/Pixmap.h"
#include "widgets/Widget.h"

class CWHL : public WDGT {
public:
  enum : int { Side = 191, Centre = 95 };

  struct HSVC {
    double hue;         // degrees
    double saturation;  // 0..1
    double value;       // 0..1
  };

  PXMP ground;      // the painted wheel without the lance
  PXMP overlay;     // scratch layer for outlines
  PLGN lance;       // first vertex: the tip
  AREA lanceArea;   // the lance's bounds as last painted
  AREA dirtyArea;   // part of the image the next render copies to the port
  PAIR marker;      // centre of the marker ring; 0x80000000 each: none
  double edgeAngle; // radians, from the tip to the first back corner
  double backAngle;
  double backReach;
  TINT colour;
  double hue;         // degrees in [0, 360)
  double saturation;  // 0..1
  double brightness;  // the HSV value, 0..1
  uint8_t lanceStale, markerStale, draggingHue, draggingLance;

  CWHL();
  ~CWHL() override;

  int OnFocusIn(FCLZ_EVNT& e) override;
  int OnFocusOut(FCLZ_EVNT& e) override;
  int OnButtonPress(CRSR_EVNT& e) override;
  int OnButtonRelease(CRSR_EVNT& e) override;
  int OnCursorMove(CRSR_EVNT& e) override;

  void SetValue(VRNT value, unsigned flags) override;
  void SetValue(int red, int green, int blue, unsigned flags);
  void SetValue(double hue, double saturation, double value, unsigned flags);
  void Distribute() override;
  void Render(AREA area) override;
  int IsValid() override;
  void Erase() override;

  int PaintGround();
  int PaintLance();
  int PixelToColor(int x, int y, HSVC& out);

  // The lance's corners P0 (tip), P1, P2 (notch), P3 for a hue, and the
  // edge angle from P0 towards P1.
  static void LanceCorners(double hue, PAIR corners[4], double& edgeAngle);
  // A pixel of the wheel square (i, j from 0 to 180): 1 with its hue and
  // saturation when it lies on the disc.
  static int WheelPixel(int i, int j, double& hue, double& saturation);

private:
  void WheelDefaults();
  // The common tail of the three setters.
  void Changed(int lanceChanged, unsigned flags);
  // The marker from saturation and value; it stays stale while outside.
  void PlaceMarker();
  // The pointer's point in the wheel's image.
  PAIR ImagePoint(const CRSR_EVNT& e) const;
  void DragHue(PAIR p);
  void DragLance(PAIR p);
  void FreePolygon();
};
