// The drawing editor's drawing state as the drawing layer's DRAW_SITE: the
// layer's rasters follow the recorded points that DRAW_STATE replays.
#pragma once
#include "editor/DrawSite.h"
#include "workspace/DrawSite.h"

class EDIT_SITE final : public DRAW_SITE {
public:
  DRAW_STATE state;

  int Configure(int sx, int sy, int sw, int sh, int fw, int fh, PXMP& picture, FILL_CORE& fill) override;
  int TraceDrawing(unsigned code, PAIR point, DRAW_DESK& desk, unsigned flags) override;
  int RenderDrawing() override;
  void Clear(PXMP& picture, FILL_CORE& fill) override;
  void Erase() override;
  int Replicate(DRAW_SITE& other) override;
  int Serialize(SRLZ& s) override;

private:
  void TakeChanges(bool whole);
};

// The maker to register with RegisterDrawSite.
DRAW_SITE* MakeEditorDrawSite();
