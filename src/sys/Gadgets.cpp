// Gadgets: bitmaps, cursors, icons and shared images.
#include "sys/Gadgets.h"
#include <cstdlib>
#include <cstring>
#include "imaging/Filters.h"
#include "imaging/Scale.h"
#include "imaging/Tone.h"
#include "sys/Graphics.h"
#include "sys/ImageFiles.h"

// Builds platform images and cursors from stock tables, pixmaps and files, and gives 1 on success
// or 0 on failure. The bitmap, cursor and icon makers first let go of what the object held, so a
// failed call leaves it without an image. Stock and file icons end in the same pixmap step, while
// application icons skip it. The shared image differs: its raster belongs to the platform image,
// so the image must be dropped before the pixmap base frees or resets itself.
int BTMP::Configure(int w, int h, int d) {
  PIMG::Release(image);
  image = SYST_GRPH::MakeBitmap(w, h, d);
  width = short(w);
  height = short(h);
  depth = short(d <= 0 ? 32 : d);
  return image != nullptr;
}

int BTMP::FromStock(STCK_INDX index, int d, int colour1, int colour2) {
  PIMG::Release(image);
  image = nullptr;
  if (index < stock_pattern_caret || index > stock_pattern_velvet) return 0;
  const STCK_ENTR& e = StockTable[index];
  if (!e.data || e.size < 8) return 0;
  int w = e.data[0], h = e.data[1];
  // The table holds an 8-byte header, then rows padded to whole bytes: 10 by 4 needs 8 + 2 * 4 =
  // 16 bytes.
  if (w <= 0 || h <= 0 || e.size < 8 + long((w + 7) / 8) * h) return 0;
  int c1 = e.data[2] << 16 | e.data[3] << 8 | e.data[4];
  int c2 = e.data[5] << 16 | e.data[6] << 8 | e.data[7];
  // A negative colour keeps the one from the table; 0 is a real colour, black.
  if (colour1 >= 0) c1 = colour1;
  if (colour2 >= 0) c2 = colour2;
  image = SYST_GRPH::MakeBitmap(e.data + 8, int(e.size - 8), w, h, d, c1, c2);
  if (!image) return 0;
  width = short(w);
  height = short(h);
  depth = 32;
  return 1;
}

void CRSR::Drop() {
  // Only a stock cursor is given back to the platform; one from SystemCursor is merely forgotten.
  if (cursor && kind == Stock && Platform) Platform->ReleaseCursor(cursor);
  cursor = nullptr;
  kind = 0;
}

const char* CRSR::SystemName(unsigned index) {
  switch (index) {
    case 2: return "contextualMenuCursor";
    case 3: return "pointingHandCursor";
    case 4: return "IBeamCursor";
    case 5: return "resizeLeftCursor";
    case 6: return "resizeRightCursor";
    case 7: return "resizeUpCursor";
    case 8: return "resizeDownCursor";
    case 9:
    case 10: return "_windowResizeNorthWestSouthEastCursor";
    case 11:
    case 12: return "_windowResizeNorthEastSouthWestCursor";
    default: return "arrowCursor";
  }
}

int CRSR::FromSystem(unsigned index) {
  Drop();
  if (!Platform) return 0;
  cursor = Platform->SystemCursor(SystemName(index));
  if (!cursor) cursor = Platform->SystemCursor("openHandCursor");
  if (!cursor) return 0;
  kind = System;
  return 1;
}

int CRSR::FromStock(STCK_INDX index) {
  Drop();
  if (index < stock_cursor_visor || index > stock_cursor_void) return 0;
  const STCK_ENTR& e = StockTable[index];
  if (!e.data || e.size < 4) return 0;
  int w = e.data[0], h = e.data[1];
  // Two bit planes follow the 4-byte header, so 16 by 16 needs 4 + 2 * 2 * 16 = 68 bytes.
  if (w <= 0 || h <= 0 || e.size < 4 + 2L * ((w + 7) / 8) * h) return 0;
  cursor = SYST_GRPH::MakeCursor(e.data + 4, int(e.size - 4), w, h, e.data[2], e.data[3]);
  if (!cursor) return 0;
  kind = Stock;
  return 1;
}

void ICON::Drop() {
  PIMG::Release(images[0]);
  PIMG::Release(images[1]);
  images[0] = images[1] = nullptr;
  flags &= ~unsigned(Made);
}

int ICON::FromPixmap(PXMP& p, unsigned f) {
  Drop();
  if (!p.IsValid()) return 0;
  // The variants add up in this order and change the caller's pixmap: 0x300 brightens by 25 and
  // then by 50.
  if (f & 0x200) BrightImage(p, 0, 25, 25, 25);
  if (f & 0x100) BrightImage(p, 0, 50, 50, 50);
  if (f & 0x800) GrayImage(p, 0x8000000);
  if (f & 0x1000) MonotoneImage(p, 0x6F6F6F, 255);
  if (f & 0x200000) DisperseImage(p, 2);
  if (!SYST_GRPH::MakeIcon(p, images[0], images[1])) return 0;
  width = short(p.width);
  height = short(p.height);
  flags = f | Made;
  return 1;
}

int ICON::FromStock(STCK_INDX index, unsigned f) {
  Drop();
  PXMP p;
  if (!ReadStockImage(index, p)) return 0;
  return FromPixmap(p, f);
}

int ICON::FromFile(const char16_t* path, unsigned f) {
  Drop();
  // Bit 2 wins over bit 1, so flags of 3 ask for 64 pixels.
  int size = (f & 2) ? 64 : (f & 1) ? 32 : 16;
  PXMP p;
  if (!path || !ReadImageFile(path, p, nullptr, AREA(0, 0, size, size), nullptr, 0)) return 0;
  if (p.height > size) ScaleImage(p, size, size, 1);
  return FromPixmap(p, f);
}

int ICON::FromApplication(const char16_t* path, unsigned f) {
  Drop();
  if (!SYST_GRPH::MakeIcon(path, images[0], images[1], width, height)) return 0;
  flags = f | Made;
  return 1;
}

// ---- SIMG ---------------------------------------------------------------------

void SIMG::DropImage() {
  if (image) {
    // Releasing the image may free these pixels, so the pixmap forgets them first, or its own Free
    // would reach them again.
    if (raster == image->data) {  // the raster goes with the image
      raster = nullptr;
      rasterSize = 0;
    }
    PIMG::Release(image);
    image = nullptr;
  }
}

SIMG::~SIMG() { DropImage(); }

int SIMG::Configure(int w, int h, int, int cols, unsigned f) {
  if (locked || w < 1 || h < 1 || w > MaxSide || h > MaxSide) return 0;
  // The same size keeps the image, its pixels and its old flags; nothing is cleared.
  if (valid && image && width == w && height == h && depth == 32) return 1;
  DropImage();
  Free();
  width = w;
  height = h;
  depth = 32;
  storage = 32;
  if (!(f & KeepFlags)) flags = f;
  stride = 4 * w;
  model = FullTint;
  colours = 0;  // the pixmap's own palette count
  unsigned char* memory = nullptr;
  image = SYST_GRPH::MakeSharedImage(*this, memory);
  if (!image) {
    valid = 0;
    // Without a platform image it falls back to an ordinary pixmap, and image stays null.
    return PXMP::Configure(w, h, 32, cols, f);
  }
  raster = memory;
  rasterSize = long(stride) * h;
  memset(raster, 0, size_t(rasterSize));
  valid = 1;
  completion = 0;
  opaque = 0;
  return 1;
}

int SIMG::Erase() {
  if (locked) return 0;
  DropImage();
  return PXMP::Erase();
}
