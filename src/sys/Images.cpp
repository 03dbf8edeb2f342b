// System bitmaps, cursors and icons made from the program's own pixels.
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <cstdio>
#include "sys/Graphics.h"
#include "sys/ImageFiles.h"
#include "sys/Paths.h"

// Turns bit tables, pixmaps and icon files into platform images. Each image maker allocates a
// raster, fills it or leaves that to the caller, and hands it to PIMG::Make with this callback,
// which frees it when the image is done with it. If Make fails, the maker frees the raster itself,
// so it has one owner at a time. Application icons take a longer path: a folder is derived from
// the program path, its icon files are read in turn, and the first that decodes goes through the
// pixmap version of MakeIcon.
void SYST_GRPH::FreeBitmapRaster(void*, const void* data, unsigned long) {
  if (data) free(const_cast<void*>(data));
}

PIMG* SYST_GRPH::MakeBitmap(int width, int height, int depth) {
  if (depth <= 0) depth = 32;
  if (width <= 0 || height <= 0 || long(width) * depth * height <= 7) return nullptr;
  if (depth != 24 && depth != 32) return nullptr;  // the rasterizer draws 8-bit channels only
  long row = long(width) * depth / 8;
  unsigned char* data = (unsigned char*)calloc(size_t(row), size_t(height));
  if (!data) return nullptr;
  PIMG* im = PIMG::Make(width, height, 8, depth, int(row), depth < 25 ? 0 : 4, data, FreeBitmapRaster, nullptr);
  if (!im) free(data);
  return im;
}

PIMG* SYST_GRPH::MakeBitmap(const unsigned char* bits, int, int width, int height, int, int colour1, int colour2) {
  if (!bits || width <= 0 || height <= 0 || long(width) * height <= 0) return nullptr;
  unsigned char* data = (unsigned char*)malloc(size_t(width) * height * 4);
  if (!data) return nullptr;
  int rowBytes = (width + 7) / 8;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Bits run from the high end of each byte: x = 10 tests 0x20 in the second byte of the row.
      bool set = bits[long(y) * rowBytes + x / 8] & (0x80 >> (x & 7));
      int c = set ? colour1 : colour2;
      unsigned char* p = data + (long(y) * width + x) * 4;
      p[0] = 255;
      p[1] = (unsigned char)(c >> 16);
      p[2] = (unsigned char)(c >> 8);
      p[3] = (unsigned char)c;
    }
  PIMG* im = PIMG::Make(width, height, 8, 32, width * 4, 4, data, FreeBitmapRaster, nullptr);
  if (!im) free(data);
  return im;
}

// Image bit set = white, clear = black; mask bit set = transparent. The rows
// come bottom row first.
PCUR* SYST_GRPH::MakeCursor(const unsigned char* bits, int, int width, int height, int hotX, int hotY) {
  if (!bits || width <= 0 || height <= 0 || !Platform) return nullptr;
  int rowBytes = (width + 7) / 8;
  unsigned char* data = (unsigned char*)malloc(size_t(width) * height * 2);
  if (!data) return nullptr;
  for (int r = 0; r < height; ++r) {
    const unsigned char* image = bits + long(r) * rowBytes;
    // The mask plane starts after the whole image plane, at byte 32 for a 16 by 16 cursor.
    const unsigned char* mask = bits + long(height + r) * rowBytes;
    unsigned char* out = data + long(height - 1 - r) * width * 2;  // first row at the bottom
    for (int x = 0; x < width; ++x) {
      unsigned char bit = 0x80 >> (x & 7);
      out[x * 2] = (image[x / 8] & bit) ? 255 : 0;
      out[x * 2 + 1] = (mask[x / 8] & bit) ? 0 : 255;
    }
  }
  PIMG* im = PIMG::Make(width, height, 8, 16, width * 2, 3, data, FreeBitmapRaster, nullptr);
  if (!im) {
    free(data);
    return nullptr;
  }
  PCUR* c = Platform->MakeCursor(im, hotX, hotY);
  // Releasing the image also disposes of the raster, so data must not be freed here as well.
  if (!c) PIMG::Release(im);
  return c;
}

int SYST_GRPH::MakeIcon(PXMP& p, PIMG*& image, PIMG*&) {
  if (!p.IsValid() || (!p.IsFullTinted() && !p.ConvertModel(FullTint))) return 0;
  long size = long(p.stride) * p.height;
  unsigned char* data = (unsigned char*)malloc(size_t(size));
  if (!data) return 0;
  // The icon gets its own copy, so the pixmap can change or go away afterwards.
  memcpy(data, p.raster, size_t(size));
  image = PIMG::Make(p.width, p.height, 8, 32, p.stride, 4, data, FreeBitmapRaster, nullptr);
  if (!image) free(data);
  return image != nullptr;
}

// The pixels are neither copied nor cleared: raster points into the image's own memory and is
// valid only while the image lives. On failure it is null.
PIMG* SYST_GRPH::MakeSharedImage(PXMP& p, unsigned char*& raster) {
  raster = nullptr;
  if (!p.IsFullTinted() && p.IsValid() && !p.ConvertModel(FullTint)) return nullptr;
  long size = long(p.stride) * p.height;
  if (size <= 0) return nullptr;
  raster = (unsigned char*)malloc(size_t(size));
  if (!raster) return nullptr;
  PIMG* im = PIMG::Make(p.width, p.height, 8, p.depth >= 25 ? 32 : 24, p.stride, p.depth >= 25 ? 6 : 0, raster,
                        FreeBitmapRaster, nullptr);
  if (!im) {
    free(raster);
    raster = nullptr;
  }
  return im;
}

// ---- application icons --------------------------------------------------------------

static unsigned long BigEndian(const unsigned char* p) {
  // The casts come before the shifts, so a top byte of 0x80 or more can't overflow a signed int.
  return (unsigned long)p[0] << 24 | (unsigned long)p[1] << 16 | (unsigned long)p[2] << 8 | p[3];
}

// The 16 x 16 icon of one icon file; 0 when the file yields none.
static int IconFromFile(const unsigned char* d, long n, PIMG*& image, PIMG*& second, short& width, short& height) {
  if (n <= 16 || memcmp(d, "icns", 4) != 0) return 0;
  unsigned long total = BigEndian(d + 4);
  if (total < 9) return 0;
  // A file may claim more than was read, so the smaller length bounds the walk.
  if (total > (unsigned long)n) total = (unsigned long)n;
  PXMP pixmap;
  bool have = false;
  for (unsigned long at = 8; at + 8 <= total;) {
    unsigned long length = BigEndian(d + at + 4);
    // The length includes the 8-byte header; anything shorter could stall the loop, and anything
    // longer would read past the end.
    if (length < 8 || length > total - at) break;
    const unsigned char* data = d + at + 8;
    unsigned long size = length - 8;
    if (length > 16) {
      if (!memcmp(d + at, "is32", 4)) {
        have = false;
        if (length > 24 && !memcmp(data, "\x89PNG\r\n\x1a\n", 8)) {
          have = ReadPngFile(nullptr, pixmap, data, int(size), 0) && pixmap.IsValid();
        } else if (length == 776) {
          // The length 776 is the header plus 16 * 16 * 3 = 768 bytes of plain three-byte pixels.
          if (pixmap.Configure(16, 16, 24, 0, 0)) {
            for (int y = 0; y < 16; ++y) memcpy(pixmap.Row(y), data + y * 48, 48);
            have = true;
          }
        } else {
          unsigned char planes[768];
          int produced = 0;
          bool over = false;
          for (unsigned long i = 0; i < size && !over;) {
            // Below 128 the count byte copies n0 + 1 bytes; from 128 up it repeats one byte n0 -
            // 125 times, so 130 gives five copies.
            unsigned n0 = data[i++];
            if (n0 < 128) {
              for (unsigned k = 0; k <= n0; ++k) {
                if (i >= size) break;
                if (produced == 768) { over = true; break; }
                planes[produced++] = data[i++];
              }
            } else {
              if (i >= size) break;
              unsigned char v = data[i++];
              for (unsigned k = 0; k < n0 - 125; ++k) {
                if (produced == 768) { over = true; break; }
                planes[produced++] = v;
              }
            }
            // Bytes left over once the planes are full count as an error, so the data must fill
            // exactly 768.
            if (produced == 768 && i < size) over = true;
          }
          if (produced == 768 && !over && pixmap.Configure(16, 16, 32, 0, 0)) {
            for (int i = 0; i < 256; ++i) {
              // The colours lie in three planes of 256: pixel 17 takes bytes 17, 273 and 529 and
              // goes to row 1, column 1.
              uint8_t* p = pixmap.Row(i / 16) + (i % 16) * 4;
              p[0] = 255;
              p[1] = planes[i];
              p[2] = planes[256 + i];
              p[3] = planes[512 + i];
            }
            have = true;
          }
        }
      } else if (!memcmp(d + at, "s8mk", 4) && length == 264 && have) {
        // The mask needs its pixels decoded already, and only here is an icon made, so a file
        // without a matching s8mk entry yields 0. Plain 24-bit pixels gain an alpha byte first.
        if (!pixmap.IsFullTinted() && !pixmap.ConvertModel(FullTint)) return 0;
        for (int i = 0; i < 256; ++i) pixmap.Row(i / 16)[(i % 16) * 4] = data[i];
        width = height = 16;
        return SYST_GRPH::MakeIcon(pixmap, image, second);
      }
    }
    at += length;
  }
  return 0;
}

int SYST_GRPH::MakeIcon(const char16_t* path, PIMG*& image, PIMG*& second, short& width, short& height) {
  if (!path) return 0;
  TEXT<char16_t> folder(path);
  long end = folder.Find('?');
  if (end >= 0) folder.Cut(end);
  // Drops the file name and the folder it is in: /A/Contents/MacOS/app becomes /A/Contents/ and
  // then /A/Contents/Resources.
  long last = folder.FindLast('/');
  long cut = last > 0 ? folder.FindLast('/', last - 1) : -1;
  if (last >= 0 && cut >= 0) folder.Cut(cut + 1);
  folder.Append(u"Resources");
  return ScanIconFolder(folder, image, second, width, height);
}

int SYST_GRPH::ScanIconFolder(const TEXT<char16_t>& folder, PIMG*& image, PIMG*& second, short& width, short& height) {
  TEXT<char> dir;
  if (!EncodePath(folder.data, dir)) return 0;
  DIR* d = opendir(dir.data);
  if (!d) return 0;
  int made = 0;
  while (dirent* e = readdir(d)) {
    size_t n = strlen(e->d_name);
    if (n < 5 || strcmp(e->d_name + n - 5, ".icns") != 0) continue;
    TEXT<char> file(dir);
    if (file.count && file.data[file.count - 1] != '/') file.Append('/');
    file.Append(e->d_name);
    FILE* f = fopen(file.data, "rb");
    if (!f) continue;
    TEXT<unsigned char> bytes;
    unsigned char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0 && bytes.count < 16L * 1024 * 1024)
      bytes.Append(buffer, long(got));
    fclose(f);
    // A file that yields no icon is passed over; the first good one in directory order wins.
    if (IconFromFile(bytes.data, bytes.count, image, second, width, height)) {
      made = 1;
      break;
    }
  }
  closedir(d);
  return made;
}
