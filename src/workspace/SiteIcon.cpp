// The site icon of a page layer's iconic form, read at 16 x 16.
#include "imaging/ImageFile.h"
#include "workspace/Layer.h"

int ReadSiteIcon(const char16_t* path, PXMP& out, int side) {
  return path && path[0] ? ReadImageFile(path, out, nullptr, AREA(0, 0, side, side), nullptr, 0) : 0;
}
