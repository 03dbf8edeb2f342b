// The bitmap character FIMG: one SWF bitmap definition decoded once into a
// FullTint pixmap, lent to bitmap fills and drawn by its placed instances
// scaled, rotated, recoloured, filtered and blended. A definition of more
// than LimitedPixels pixels is refused before it is decoded.
#pragma once
#include "Actor.h"
#include "imaging/Pixmap.h"

struct JPEG_READ;

// Formats of lossless bitmaps.
enum : int { LosslessIndexed = 3, Lossless15 = 4, Lossless24 = 5 };

class FIMG : public ACTR {
public:
  PXMP image;
  PXMP prepared;  // the image as last prepared for a role
  AREA area;      // twips; empty until the first Render
  ROLE* preparedRole = nullptr;

  FIMG() : ACTR(ACTR_BITMAP) {}

  // Reads a tables-only JPEG stream into `tables`; 1 when it held tables only.
  static int ReadJpegTables(unsigned char* data, int size, JPEG_READ& tables);
  int BuildFromJpegAbbreviated(unsigned char* data, int size, JPEG_READ& tables);
  // A whole JPEG stream of `size` bytes; `alphaSize` bytes of zlib alpha
  // plane follow it.
  int BuildFromJpegInterchange(unsigned char* data, int size, int alphaSize);
  int PasteJpegAlpha(unsigned char* data, int size);
  int BuildFromZlibData(unsigned char* data, int size, int width, int height, int format, int colours,
                        int withAlpha);
  int BuildFromPng(unsigned char* data, int size);
  int BuildFromGif(unsigned char* data, int size);
  PXMP* LayImage() { return &image; }

  int LayArea(AREA& area, unsigned flags) override;
  void Render(PLTT& plotter, MTRX& matrix, TNLZ& transform, ROLE* role) override;

  // The MergeRaster mode of a placement's blend mode.
  static unsigned MixModeOf(unsigned blendMode);

private:
  void Prepare(MTRX& matrix, TNLZ& transform, ROLE* role);
  void CastShadow(const SFLT& filter, double scaleX, double scaleY);
};
