// Pictures of the page layer: the site icon of its iconic form, read at
// 16 x 16, and the stock pictures of its caption bar's buttons.
#include "core/Stock.h"
#include "imaging/ImageFile.h"
#include "imaging/Tone.h"
#include "workspace/Layer.h"

int ReadSiteIcon(const char16_t* path, PXMP& out, int side) {
  return path && path[0] ? ReadImageFile(path, out, nullptr, AREA(0, 0, side, side), nullptr, 0) : 0;
}

int ReadButtonPicture(int stockIndex, PXMP& out) {
  if (!ReadStockImage(STCK_INDX(stockIndex), out) || !out.IsValid() || out.depth != 32) return 0;
  InvertColors(out, 0);
  return 1;
}
