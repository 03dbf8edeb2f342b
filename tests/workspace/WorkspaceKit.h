// Shared pieces of the workspace tests: solid pictures, a recording editing
// canvas, and reading pixels.
#pragma once
#include <cstring>
#include <vector>

#include "imaging/Pixmap.h"
#include "workspace/EditCore.h"
#include "workspace/ImageLayer.h"
#include "workspace/Panel.h"

// A FullTint picture of one opaque colour 0xRRGGBB.
inline PXMP Solid(int w, int h, int rgb, int alpha = 255) {
  PXMP p;
  p.Configure(w, h, 32, 0, 0);
  TINT t;
  t.SetColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255);
  t.alpha = uint8_t(alpha);
  p.Fill(t);
  return p;
}

// 0xAARRGGBB of a FullTint pixel.
inline unsigned Pixel(const PXMP& p, int x, int y) {
  const uint8_t* q = p.Row(y) + 4 * x;
  return unsigned(q[0]) << 24 | unsigned(q[1]) << 16 | unsigned(q[2]) << 8 | q[3];
}

// A canvas that records what the panel hands it.
class RECORDING_CANVAS : public EDIT_CORE {
public:
  XPNL* panel = nullptr;
  std::vector<AREA> loads;
  std::vector<int> widths;  // of the pictures loaded
  int detects = 0;

  // A canvas going away lets go of its panel, as the real one does.
  ~RECORDING_CANVAS() override { Attach(nullptr, 0); }

  int Attach(XPNL* to, unsigned) override {
    if (panel == to) return to != nullptr;
    XPNL* old = panel;
    panel = to;
    if (old) old->SetEditor(nullptr);
    if (to) to->SetEditor(this);
    return to != nullptr;
  }
  int SetActiveLayer(ZLYR* layer, unsigned flags) override {
    return panel ? panel->SetActiveLayer(layer, flags) : 0;
  }
  void LoadRaster(PXMP& picture, AREA area) override {
    loads.push_back(area);
    widths.push_back(picture.width);
  }
  int DetectLimits(PAIR, AREA, unsigned) override { return ++detects, 0; }
  int SwitchOperation(unsigned, unsigned, unsigned, unsigned) override { return 1; }
};

// An image layer holding a solid picture, framed at the area.
inline ILYR* AddSolid(XPNL& panel, AREA at, int rgb, int alpha = 255) {
  ILYR* l = static_cast<ILYR*>(panel.AddLayer(LayerImage));
  if (!l) return nullptr;
  PXMP picture = Solid(at.LayWidth(), at.LayHeight(), rgb, alpha);
  l->SetImage(picture);
  l->metrics.frameX = at.left;
  l->metrics.frameY = at.top;
  l->metrics.frameWidth = at.LayWidth();
  l->metrics.frameHeight = at.LayHeight();
  l->Build();
  return l;
}
