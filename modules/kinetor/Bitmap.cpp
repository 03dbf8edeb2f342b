/*
 * Decodes JPEG, PNG, GIF and zlib-packed pixels into one 32-bit image and draws it for a role.
 * Render works from `prepared`, a copy that Prepare scales, turns, recolours and filters, and that
 * is rebuilt when the role differs or the copy is not valid. `area` goes with that copy: it holds
 * the bounds in twips, is widened by shadows, and is what Render maps to the canvas. The builders
 * refuse bad sizes and data with 0, and the pixel loops rely on the image being full-tinted.
 */
#include "Bitmap.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <new>

#include "Plotter.h"
#include "Timeline.h"
#include "imaging/Alpha.h"
#include "imaging/Filters.h"
#include "imaging/Gif.h"
#include "imaging/Jpeg.h"
#include "imaging/Masks.h"
#include "imaging/Merge.h"
#include "imaging/Png.h"
#include "imaging/Raster.h"
#include "imaging/Relief.h"
#include "imaging/Scale.h"
#include "imaging/Transform.h"

namespace {

// zlib expands at most about 1032 to 1: a stream that cannot fill the
// buffer is refused before the buffer is allocated.
constexpr long MaxInflateRatio = 1100;

// The filters of one prepared copy work on at most this many pixels in all
// (a pixel counted once per blur pass and per convolution cell); a filter
// that would pass it is left out, and so are those after it.
constexpr int64_t MaxFilterWork = int64_t(1) << 24;

// An empty JPEG stream (FF D8 FF D9, or the two markers swapped) before the
// real one is skipped.
void SkipEmptyJpeg(unsigned char*& data, int& size) {
  // Both references move together, so data + size still marks the same end; one such prefix at
  // most is removed.
  if (size < 4) return;
  static const unsigned char a[4] = {0xFF, 0xD8, 0xFF, 0xD9}, b[4] = {0xFF, 0xD9, 0xFF, 0xD8};
  if (!std::memcmp(data, a, 4) || !std::memcmp(data, b, 4)) {
    data += 4;
    size -= 4;
  }
}

// The cast cuts towards zero, so the half is added with the sign of v: 2.4 becomes 2.9 and gives
// 2, -2.5 becomes -3.0 and gives -3.
int RoundAway(double v) { return int(v < 0 ? v - 0.5 : v + 0.5); }

// Inflates the whole stream into exactly `size` bytes; 1 when it ends there.
int InflateExactly(const unsigned char* data, int length, unsigned char* out, long size) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit(&z) != Z_OK) return 0;
  z.next_in = const_cast<unsigned char*>(data);
  z.avail_in = uInt(length);
  z.next_out = out;
  z.avail_out = uInt(size);
  // A stream holding more than `size` bytes fills the output, and a cut-off one runs out of input;
  // both leave the loop without Z_STREAM_END and are refused.
  int r = inflate(&z, Z_SYNC_FLUSH);
  while (r == Z_OK && z.avail_out && z.avail_in) r = inflate(&z, Z_SYNC_FLUSH);
  inflateEnd(&z);
  return r == Z_STREAM_END && z.avail_out == 0;  // short data would leave bytes unset
}

}  // namespace

// Fills a reader that the caller keeps and passes to BuildFromJpegAbbreviated for pictures that
// carry no tables of their own. The scratch pixmap only satisfies the decoder's signature. On
// failure the reader is erased again, so no half-read tables stay behind.
int FIMG::ReadJpegTables(unsigned char* data, int size, JPEG_READ& tables) {
  tables.Erase();
  if (!data || size <= 0) return 0;
  SkipEmptyJpeg(data, size);
  tables.pump.data = data;
  tables.pump.length = size;
  PXMP scratch;
  int r = ReadJpegFile(nullptr, scratch, &tables, 0, JpegTablesOnly);
  if (r != 1) tables.Erase();
  return r == 1;
}

int FIMG::BuildFromJpegAbbreviated(unsigned char* data, int size, JPEG_READ& tables) {
  if (!tables.IsValid() || !data || size <= 0) return 0;
  SkipEmptyJpeg(data, size);
  // Sends the kept reader back to header parsing, now over this picture's bytes, with its tables
  // still loaded. As this changes the reader, two pictures must not be decoded with the same
  // tables at once.
  tables.state = JPEG_READ::Header;
  tables.pump.data = data;
  tables.pump.length = size;
  return ReadJpegFile(nullptr, image, &tables, 0, ReadLimitedPixels) == 1 && image.ConvertModel(FullTint);
}

// The packed alpha plane must follow directly after the `size` JPEG bytes. When it cannot be
// unpacked, the picture is kept without it and the result is still 1.
int FIMG::BuildFromJpegInterchange(unsigned char* data, int size, int alphaSize) {
  if (!data || size <= 0) return 0;
  unsigned char* alpha = data + size;
  SkipEmptyJpeg(data, size);
  int ok;
  {
    JPEG_READ reader;
    reader.pump.data = data;
    reader.pump.length = size;
    ok = ReadJpegFile(nullptr, image, &reader, 0, ReadLimitedPixels) == 1 && image.ConvertModel(FullTint);
  }
  if (!ok) return 0;
  if (alphaSize > 0 && PasteJpegAlpha(alpha, alphaSize)) RestoreIntensity(image, AREA(), 0);
  return 1;
}

int FIMG::PasteJpegAlpha(unsigned char* data, int size) {
  if (!image.IsValid() || !image.IsFullTinted() || !data || size <= 0) return 0;
  long plane = long(image.width) * image.height;
  // A 100 by 100 picture needs 10000 alpha bytes: 9 packed bytes allow 9900 and are refused, 10
  // allow 11000 and pass.
  if (plane > long(size) * MaxInflateRatio) return 0;
  auto* bytes = new (std::nothrow) unsigned char[size_t(plane)];
  if (!bytes) return 0;
  // Unpacked into a buffer of its own first, so that a bad stream leaves the image untouched. The
  // plane has one byte per pixel and no padding between rows.
  int ok = InflateExactly(data, size, bytes, plane);
  if (ok) {
    const unsigned char* a = bytes;
    for (int y = 0; y < image.height; y++) {
      TINT* row = reinterpret_cast<TINT*>(image.Row(y));
      for (int x = 0; x < image.width; x++) row[x].alpha = *a++;
    }
    image.SetOpaque(0);
  }
  delete[] bytes;
  return ok;
}

// The unpacked data is the colour table, for the indexed format only, followed by the rows. Its
// exact length is worked out from the arguments, and the stream must yield just that many bytes.
// The image is configured only after the inflation succeeds, so bad data does not disturb what it
// held.
int FIMG::BuildFromZlibData(unsigned char* data, int size, int width, int height, int format, int colours,
                            int withAlpha) {
  if (!data || size <= 0) return 0;
  // The sides are checked before anything is allocated.
  if (width < 1 || height < 1 || width > PXMP::MaxSide || height > PXMP::MaxSide) return 0;
  if (long(width) * height > LimitedPixels) return 0;
  int pixelBytes = format == LosslessIndexed ? 1 : format == Lossless15 ? 2 : format == Lossless24 ? 4 : 0;
  if (!pixelBytes) return 0;
  if (format == LosslessIndexed && (colours < 1 || colours > 256)) return 0;
  int entryBytes = withAlpha ? 4 : 3;
  long tableBytes = format == LosslessIndexed ? long(colours) * entryBytes : 0;
  // Rows are padded to a multiple of 4 bytes: 5 indexed pixels take 8 bytes, and 3 pixels of 2
  // bytes take 8 rather than 6.
  long stride = (long(width) * pixelBytes + 3) & ~3L;
  long total = tableBytes + stride * height;
  if (total > long(size) * MaxInflateRatio) return 0;
  auto* bytes = new (std::nothrow) unsigned char[size_t(total)];
  if (!bytes) return 0;
  int ok = InflateExactly(data, size, bytes, total) && image.Configure(width, height, 32, -1, PXMP::KeepFlags);
  if (ok) {
    // An index past the stored entries reads a zeroed entry.
    TINT table[256];
    std::memset(table, 0, sizeof table);
    for (long i = 0; i < colours && format == LosslessIndexed; i++) {
      const unsigned char* e = bytes + i * entryBytes;
      table[i].red = e[0];
      table[i].green = e[1];
      table[i].blue = e[2];
      table[i].alpha = withAlpha ? e[3] : 255;
    }
    // An index past the table thus gives opaque black here, but a fully transparent pixel when the
    // table has alpha.
    if (!withAlpha)
      for (TINT& t : table) t.alpha = 255;
    for (int y = 0; y < height; y++) {
      const unsigned char* s = bytes + tableBytes + stride * y;
      TINT* d = reinterpret_cast<TINT*>(image.Row(y));
      for (int x = 0; x < width; x++, s += pixelBytes) {
        TINT& p = d[x];
        if (format == LosslessIndexed) {
          p = table[s[0]];
        } else if (format == Lossless15) {
          // The two bytes hold 0RRRRRGG GGGBBBBB, high byte first. Each five-bit value goes to the
          // top of its channel, so 7F FF gives 248 in all three, not 255.
          p.red = uint8_t((s[0] & 0x7C) << 1);
          p.green = uint8_t((s[0] & 0x03) << 6 | (s[1] & 0xE0) >> 2);
          p.blue = uint8_t((s[1] & 0x1F) << 3);
          p.alpha = 255;
        } else {
          // Four bytes per pixel in the order alpha, red, green, blue; without alpha the first
          // byte is ignored.
          p.alpha = withAlpha ? s[0] : 255;
          p.red = s[1];
          p.green = s[2];
          p.blue = s[3];
        }
      }
    }
    if (format == Lossless24 && withAlpha) {
      RestoreIntensity(image, AREA(), 0);
      image.SetOpaque(0);
    } else if (!(format == LosslessIndexed && withAlpha)) {
      image.SetOpaque(1);
    }
  }
  delete[] bytes;
  return ok;
}

// Converting to FullTint matters beyond this call: Prepare applies a colour transform to
// full-tinted pixels only.
int FIMG::BuildFromPng(unsigned char* data, int size) {
  return ReadPngFile(nullptr, image, data, size, ReadLimitedPixels) == 1 && image.ConvertModel(FullTint);
}

int FIMG::BuildFromGif(unsigned char* data, int size) {
  return ReadGifFile(nullptr, image, nullptr, data, size, ReadLimitedPixels) == 1 && image.ConvertModel(FullTint);
}

// While `area` is empty, a valid image answers with the widest 16-bit box; without a valid image
// the result is 0 and `out` is left alone.
int FIMG::LayArea(AREA& out, unsigned) {
  if (!area.IsEmpty()) {
    out = area;
    return 1;
  }
  if (!image.IsValid()) return 0;
  out = AREA(-32768, -32768, 32767, 32767);
  return 1;
}

unsigned FIMG::MixModeOf(unsigned blendMode) {
  switch (blendMode) {
    case 5: return MixSupplement;
    case 6: return MixConverge;
    case 7: return MixContrast;
    case 8: return MixAdd;
    case 9: return MixSubtract;
    case 10: return MixDiverge;
    case 11: return MixClip;
    case 12: return MixErase;
    default: return MixOver;
  }
}

// Puts a shadow made from `prepared` underneath it, enlarging both the raster and `area` by the
// offset. The sine is negated because y grows downwards: angle 90 and distance 40 give dx 0 and dy
// -40, which moves the top of `area` up by 40 twips.
void FIMG::CastShadow(const SFLT& f, double scaleX, double scaleY) {
  PXMP mask;
  int colour = f.colour.LayRgb();
  if (!BuildShadow(prepared, mask, colour, 0, f.blurX, f.strength)) return;
  double theta = f.angle * 3.1415926535898 / 180;
  int dx = RoundAway(f.distance * std::cos(theta)), dy = RoundAway(-f.distance * std::sin(theta));
  if (dx > 0)
    area.right += dx;
  else
    area.left += dx;
  if (dy > 0)
    area.bottom += dy;
  else
    area.top += dy;
  // The offset goes from twips to pixels, as the scales map twips to 1/32 pixel: -40 twips at
  // scale 1.6 is -64 / 32, or -2 pixels.
  int px = RoundAway(dx * scaleX / 32), py = RoundAway(dy * scaleY / 32);
  PXMP copy;
  if (!copy.Replicate(prepared)) return;
  // The raster grows by the offset whatever its sign. With px = -3, a width of 100 becomes 103,
  // the shadow starts at column 0 and the picture at column 3.
  long w = long(copy.width) + std::labs(px), h = long(copy.height) + std::labs(py);
  if (w > PXMP::MaxSide || h > PXMP::MaxSide || w * h > LimitedPixels || !prepared.Configure(int(w), int(h), 32, 0, 0))
    return;
  prepared.Clear();
  prepared.SetOpaque(0);
  // The mask holds the image inside a blur margin: that margin is taken off
  // so that the shadow lies on the image moved by the offset.
  int m = mask.margin;
  CopyRaster(mask, 0, 0, prepared, (px > 0 ? px : 0) - m, (py > 0 ? py : 0) - m, mask.width, mask.height, 0);
  MergeRaster(copy, 0, 0, prepared, px < 0 ? -px : 0, py < 0 ? -py : 0, copy.width, copy.height, MixOver, 255,
              0);
}

// Builds the drawing copy in a fixed order: scale, turn, colour transform, then filters, so that
// the filters see the final size and colours. `area` starts as the unscaled image at 20 twips per
// pixel, since Render applies the matrix to it later.
void FIMG::Prepare(MTRX& matrix, TNLZ& transform, ROLE* role) {
  if (!prepared.Replicate(image)) return;
  area = AREA(0, 0, image.width * 20, image.height * 20);
  preparedRole = role;
  double sx = 1, sy = 1;
  if (matrix.IsValid()) {
    double degrees, skew;
    matrix.Decompose(sx, sy, degrees, skew);
    // The result is in whole pixels: 100 pixels at scale 1.6 are 3200 units of 1/32 pixel, hence
    // 100. A size outside the limits skips the scaling and keeps the image's own size.
    long w = long(image.width * 20 * sx + 0.5) >> 5, h = long(image.height * 20 * sy + 0.5) >> 5;
    if (w >= 1 && h >= 1 && w <= PXMP::MaxSide && h <= PXMP::MaxSide && w * h <= LimitedPixels)
      ScaleImage(prepared, int(w), int(h), ScaleAsGiven);
    int turn = RoundAway(degrees);
    if (turn % 360) RotateSmooth(prepared, turn, nullptr, 0);
  }
  if (transform.IsValid() && prepared.IsFullTinted()) {
    // Each channel's 256 results are worked out once, so the pixel loop only looks them up.
    uint8_t maps[4][256];
    for (int v = 0; v < 256; v++) {
      maps[0][v] = uint8_t(transform.LayAlpha(v));
      maps[1][v] = uint8_t(transform.LayRed(v));
      maps[2][v] = uint8_t(transform.LayGreen(v));
      maps[3][v] = uint8_t(transform.LayBlue(v));
    }
    for (int y = 0; y < prepared.height; y++) {
      TINT* row = reinterpret_cast<TINT*>(prepared.Row(y));
      for (int x = 0; x < prepared.width; x++) {
        row[x].alpha = maps[0][row[x].alpha];
        row[x].red = maps[1][row[x].red];
        row[x].green = maps[2][row[x].green];
        row[x].blue = maps[3][row[x].blue];
      }
    }
    // A multiplier of 256 with nothing added leaves alpha as it was, so the opaque mark may stay.
    if (transform.mulAlpha != 256 || transform.addAlpha) prepared.SetOpaque(0);
  }
  if (!role || !role->filters) return;
  int64_t work = 0;
  for (auto it = role->filters->Top(); it; ++it) {
    const SFLT& f = *it;
    // Counted afresh for each filter, because a shadow may have enlarged the copy. A blur of 3
    // passes over 512 by 512 pixels costs 786432, so 21 of them fit in the limit and the 22nd ends
    // the loop.
    int64_t pixels = int64_t(prepared.width) * prepared.height;
    int64_t times = f.kind == FILTER_BLUR ? f.passes : f.kind == FILTER_CONVOLUTION ? f.values.count : 1;
    work += pixels * (times > 1 ? times : 1);
    if (work > MaxFilterWork) break;
    switch (f.kind) {
      case FILTER_DROP_SHADOW:
      case FILTER_GLOW:
      case FILTER_GRADIENT_GLOW: CastShadow(f, sx, sy); break;
      case FILTER_BLUR: DiffuseImage(prepared, f.blurX, f.blurY, f.passes, AREA()); break;
      case FILTER_BEVEL:
      case FILTER_GRADIENT_BEVEL:
        if (f.flags & 0x80)
          BorderImage(prepared, 1, f.angle, 75, 100, f.strength, f.colour, f.second, AREA());
        else
          GroundImage(prepared, 1, f.angle, 75, 100, f.strength, f.colour, f.second, AREA());
        break;
      case FILTER_CONVOLUTION: {
        TINT edge = f.colour;
        // For this kind, blurX and blurY are the half sides of the kernel: 1 and 1 need 3 * 3 = 9
        // values. With another count the filter is left out, though its work has been counted.
        if (f.values.count == long(2 * f.blurX + 1) * (2 * f.blurY + 1))
          ConvolveImage(prepared, 0, f.values.data, f.blurX, f.blurY, f.angle, f.distance,
                        f.flags & 0x02 ? nullptr : &edge, AREA());
        break;
      }
      default: break;
    }
  }
}

// Maps `area` through the matrix to a pixel box, clips it to the canvas and mixes the prepared
// copy into a scratch raster of the clipped size, between two transfers of that same box. An empty
// or oversized box draws nothing.
void FIMG::Render(PLTT& plotter, MTRX& matrix, TNLZ& transform, ROLE* role) {
  if (!image.IsValid()) return;
  if (role != preparedRole || !prepared.IsValid()) Prepare(matrix, transform, role);
  if (!prepared.IsValid()) return;
  AREA box;
  matrix.CumulateArea(area, box);
  PLTT::ToPixel(box);
  if (box.LayWidth() < 1 || box.LayHeight() < 1 || box.LayWidth() > PXMP::MaxSide ||
      box.LayHeight() > PXMP::MaxSide)
    return;
  // Only the part on the canvas is mixed.
  AREA seen = box;
  seen.Clip(plotter.surface);
  if (seen.LayWidth() < 1 || seen.LayHeight() < 1) return;
  PXMP scratch;
  if (!scratch.Configure(seen.LayWidth(), seen.LayHeight(), 32, 0, 0)) return;
  plotter.TransferParcel(scratch, seen, nullptr, 2);
  // The source starts where the clipping cut the box: if the box begins at -30 and the canvas at
  // 0, reading starts at column 30. Without a role, blend mode 0 applies, which gives MixOver.
  MergeRaster(prepared, seen.left - box.left, seen.top - box.top, scratch, 0, 0, scratch.width, scratch.height,
              MixModeOf(role ? role->blendMode : 0), 255, 0);
  plotter.TransferParcel(scratch, seen, nullptr, 1);
}
