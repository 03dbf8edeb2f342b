// ILYR: the image layer. It keeps a picture and builds from it a working
// raster cut, scaled and placed in the frame, filled around and effected.
#pragma once
#include "workspace/Layer.h"

class ILYR : public ZLYR {
public:
  PXMP picture;
  PXMP working;
  PXMP shadow;
  int32_t scaledWidth;
  int32_t scaledHeight;

  ILYR();
  int Configure();
  int Build() override;
  int Expose(int force, PAIR offset, LIST<AREA>& dirty, AREA clip) override;
  int Merge(PXMP& target, PAIR offset, LIST<AREA>& dirty, AREA clip) override;
  int Replicate(ZLYR* other) override;
  int Serialize(SRLZ& s) override;
  PXMP* LayRaster() override { return &working; }
  int SetImage(const char16_t* path);
  int SetImage(PXMP& raster);
  int RemoveImage();
};

// Reader flag handed on from the panel's options.
constexpr uint32_t PanelOptionReader = 0x4;
