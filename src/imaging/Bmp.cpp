// BMP reading and writing, ICO reading.
#include "imaging/Bmp.h"
#include "core/Replace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Memory.h"
#include "core/Serial.h"
#include "imaging/CodecBytes.h"
#include "imaging/Png.h"

namespace {

constexpr unsigned InPlace = 0x2000000u;

bool Seek(ARCH& file, long offset, int whence) { return file.file && fseek(file.file, offset, whence) == 0; }

// Bytes from the current position to the end of the file, or -1.
long Remaining(ARCH& file) {
  // Measures by seeking to the end and back, so the read position is unchanged on success. The -1
  // of a failure is below any size needed, and callers refuse it with the same test.
  long at = file.LayOffset();
  if (at < 0 || fseek(file.file, 0, SEEK_END) != 0) return -1;
  long end = ftell(file.file);
  return fseek(file.file, at, SEEK_SET) == 0 ? end - at : -1;
}

// Reads `count` palette entries of `size` bytes (blue, green, red[, x]),
// keeping those that fit.
int ReadPalette(ARCH& file, PXMP& p, long count, int size) {
  long room = p.paletteSize / 4;
  uint8_t entry[4];
  for (long i = 0; i < count; i++) {
    // Entries that do not fit are still read, which leaves the file just past its palette: with
    // 300 entries and room for 256, the last 44 are dropped.
    if (!file.Read(entry, (unsigned long)size)) return 0;
    if (i < room) p.palette[i].SetColor(entry[2], entry[1], entry[0]);
  }
  return 1;
}

// A masked channel widened to 8 bits by repeating its bits from the top, so
// that the largest value of any width is 255.
inline unsigned MaskChannel(unsigned value, unsigned mask) {
  // A zero mask has no lowest set bit, so the loop below would never end on it.
  if (!mask) return 0;
  while (!(mask & 1)) {
    mask >>= 1;
    value >>= 1;
  }
  unsigned v = value & mask;
  int width = 0;
  while (width < 32 && (mask >> width)) ++width;
  // Wide channels keep their top 8 bits, so a 10-bit 1023 becomes 255.
  if (width >= 8) return v >> (width - 8);
  unsigned out = 0;
  int filled = 0;
  // A 5-bit 16 is written twice as 10 bits, 528, and the surplus 2 bits are shifted out to give
  // 132. In the same way 31 gives 255.
  for (; filled < 8; filled += width) out = out << width | v;
  return out >> (filled - 8);
}

// 16- and 32-bit pixels through masks into the 24-bit raster as blue, green, red.
int ReadMaskedPixels(ARCH& file, PXMP& p, int bits, unsigned red, unsigned green, unsigned blue) {
  int bytes = bits / 8;
  // File rows are padded to a multiple of four bytes: three 16-bit pixels take 6 bytes and occupy
  // 8.
  long rowSize = ((long(p.width) * bytes) + 3) & ~3L;
  long need = rowSize * p.height;
  // The dimensions come from the file, so a file too short for them is refused before memory is
  // allocated.
  if (Remaining(file) < need) return 0;
  uint8_t* data = static_cast<uint8_t*>(AllocateMemory(size_t(need)));
  if (!data) return 0;
  if (!file.Read(data, (unsigned long)need)) {
    std::free(data);
    return 0;
  }
  // Rows stay in file order with blue first. ReadBmpFile flips and swaps them afterwards, as it
  // does for plain 24-bit data.
  for (int y = 0; y < p.height; y++) {
    const uint8_t* s = data + rowSize * y;
    uint8_t* d = p.Row(y);
    for (int x = 0; x < p.width; x++, s += bytes, d += 3) {
      unsigned v = bytes == 2 ? LayLe16(s) : LayLe32(s);
      d[0] = uint8_t(MaskChannel(v, blue));
      d[1] = uint8_t(MaskChannel(v, green));
      d[2] = uint8_t(MaskChannel(v, red));
    }
  }
  std::free(data);
  return 1;
}

// Even x is the high half of the byte and odd x the low half. The other pixel in the byte is
// preserved.
void SetNibble(uint8_t* row, int x, int value) {
  uint8_t& b = row[x >> 1];
  if (x & 1)
    b = uint8_t((b & 0xF0) | (value & 0x0F));
  else
    b = uint8_t((b & 0x0F) | (value & 0x0F) << 4);
}

// The info header or one that extends it.
bool IsInfoHeader(unsigned size) {
  if (size == BmpInfoHeaderSize) return true;
  for (unsigned extended : BmpExtendedHeaderSizes)
    if (size == extended) return true;
  return false;
}

}  // namespace

// Expands run-length data into rows in file order, leaving the flip to the caller. It stops at the
// end mark, after the last row or where the data breaks off, and pixels not reached keep their
// former value.
void DecodeBmpRle(const uint8_t* s, const uint8_t* end, PXMP& p, int bits) {
  long x = 0, y = 0;
  auto put = [&](int value) {
    // Pixels outside the raster are dropped while x still advances, so an overlong run cannot
    // write past its row.
    if (y < p.height && x < p.width) {
      if (bits == 8)
        p.Row(int(y))[x] = uint8_t(value);
      else
        SetNibble(p.Row(int(y)), int(x), value);
    }
    x++;
  };
  while (end - s >= 2 && y < p.height) {
    int n = s[0], v = s[1];
    s += 2;
    if (n > 0) {
      // In 4-bit data a run alternates the two halves of its byte: count 5 with 0x12 gives 1, 2,
      // 1, 2, 1.
      for (int i = 0; i < n; i++) put(bits == 8 ? v : (i & 1 ? v & 0x0F : v >> 4));
      continue;
    }
    // A count of 0 introduces an escape: 0 ends the row, 1 ends the image, 2 moves the position
    // right and on by rows, and larger values announce that many literal pixels.
    if (v == 0) {
      x = 0;
      y++;
    } else if (v == 1) {
      return;
    } else if (v == 2) {
      if (end - s < 2) return;
      x += s[0];
      y += s[1];
      s += 2;
    } else {
      long bytes = bits == 8 ? v : (v + 1) / 2;
      // Literal pixels are padded to an even number of bytes: five 4-bit pixels need 3 bytes and
      // occupy 4.
      long padded = (bytes + 1) & ~1L;
      if (end - s < bytes) return;
      for (int i = 0; i < v; i++) put(bits == 8 ? s[i] : (i & 1 ? s[i >> 1] & 0x0F : s[i >> 1] >> 4));
      // The pad byte may be absent at the very end of the data, and then only the bytes present
      // are skipped.
      s += end - s < padded ? bytes : padded;
    }
  }
}

int ReadBmpFile(const char16_t* path, PXMP& p, unsigned) {
  ARCH file;
  if (!file.Open(path, 1)) return 0;
  uint8_t head[14], info[40];
  if (!file.Read(head, 14) || head[0] != 'B' || head[1] != 'M') return 0;
  if (!file.Read(info, 40)) return 0;
  unsigned headerSize = LayLe32(info);
  long width, height;
  unsigned bits, compression = 0, dataSize = 0, used = 0;
  int entrySize = 4;
  bool topDown = false;
  if (headerSize == BmpCoreHeaderSize) {
    width = LayLe16(info + 4);
    height = LayLe16(info + 6);
    bits = LayLe16(info + 10);
    entrySize = 3;
    // The core header has 12 bytes, so 28 of the 40 read belong to what follows. Stepping back
    // puts the file at the 3-byte palette entries.
    if (!Seek(file, -28, SEEK_CUR)) return 0;
  } else if (IsInfoHeader(headerSize)) {
    width = int32_t(LayLe32(info + 4));
    height = int32_t(LayLe32(info + 8));
    bits = LayLe16(info + 14);
    compression = LayLe32(info + 16);
    dataSize = LayLe32(info + 20);
    used = LayLe32(info + 32);
    // A negative height marks rows stored from the top, and these are not flipped at the end.
    if (height < 0) {
      topDown = true;
      height = -height;
    }
  } else {
    return 0;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return 0;
  // Method 1 is run-length data of 8 bits, 2 of 4 bits, and 3 is bit fields of 16 or 32 bits.
  if (compression > 3 || (compression == 1 && bits != 8) || (compression == 2 && bits != 4) ||
      (compression == 3 && bits != 16 && bits != 32))
    return 0;
  if (width < 1 || width > PXMP::MaxSide || height < 1 || height > PXMP::MaxSide) return 0;
  int depth = bits == 16 || bits == 32 ? 24 : int(bits);
  // A used count of 0 means the full palette, such as 16 entries at 4 bits. The pixmap gets at
  // most 256 colours, while ReadPalette is given the file's own count.
  long colours = used ? long(used) : bits <= 8 ? 1L << bits : 0;
  if (!p.Configure(int(width), int(height), depth, colours > 256 ? 256 : int(colours), PXMP::KeepFlags)) return 0;
  unsigned masks[3] = {0, 0, 0};
  if (headerSize > BmpInfoHeaderSize) {
    // Later headers hold the masks themselves; the palette follows the header.
    uint8_t m[12];
    if (compression == 3 && !file.Read(m, 12)) return 0;
    if (compression == 3)
      for (int i = 0; i < 3; i++) masks[i] = LayLe32(m + 4 * i);
    // The palette begins after the whole header, counted from the 14-byte file header, whether or
    // not masks were read.
    if (!Seek(file, long(14 + headerSize), SEEK_SET)) return 0;
  }
  if (p.palette && !ReadPalette(file, p, colours, entrySize)) return 0;
  // Only bit fields carry masks (run-length files go on with their pixels).
  if (compression == 3 && headerSize == BmpInfoHeaderSize) {
    uint8_t m[12];
    if (!file.Read(m, 12)) return 0;
    for (int i = 0; i < 3; i++) masks[i] = LayLe32(m + 4 * i);
  }
  unsigned offset = LayLe32(head + 10);
  // A nonzero offset in the file header decides where the pixels start. With 0 they follow
  // directly from the current position.
  if (offset && !Seek(file, long(offset), SEEK_SET)) return 0;
  if (bits == 16 || bits == 32) {
    // Without usable masks the standard layouts apply: five bits per channel in 16-bit pixels and
    // eight in 32-bit ones.
    if (compression == 0 || !(masks[0] | masks[1] | masks[2])) {
      masks[0] = bits == 16 ? 0x7C00 : 0xFF0000;
      masks[1] = bits == 16 ? 0x03E0 : 0x00FF00;
      masks[2] = bits == 16 ? 0x001F : 0x0000FF;
    }
    if (!ReadMaskedPixels(file, p, int(bits), masks[0], masks[1], masks[2])) return 0;
  } else if (compression == 0) {
    // The raster is filled in a single read, which relies on its rows being laid out as in the
    // file.
    if (!file.Read(p.raster, (unsigned long)p.rasterSize)) return 0;
  } else {
    long size = dataSize ? long(dataSize) : long(p.rasterSize);
    // A size beyond the end of the file is a short read: refused before allocating.
    if (Remaining(file) < size) return 0;
    uint8_t* data = static_cast<uint8_t*>(AllocateMemory(size_t(size)));
    if (!data) return 0;
    if (!file.Read(data, (unsigned long)size)) {
      std::free(data);
      return 0;
    }
    // Run-length data may jump over pixels or end early, so these must already be 0.
    std::memset(p.raster, 0, size_t(p.rasterSize));
    DecodeBmpRle(data, data + size, p, int(bits));
    std::free(data);
  }
  // Rows are normally stored from the bottom up. The channel swap then turns blue, green, red into
  // the order used in memory.
  if (!topDown) p.InvertStorage();
  if (p.depth >= 24) p.SwapChannels();
  p.SetCompletion(int(height));
  return p.IsValid();
}

int WriteBmpFile(PXMP& pixmap, const char16_t* path, unsigned flags) {
  RPLC file;
  if (!file.OpenReplacing(path)) return 0;
  PXMP copy;
  PXMP* p = &pixmap;
  // With InPlace the caller's own pixmap is converted, flipped and swapped, and it stays that way.
  // Otherwise a copy takes these changes.
  if (!(flags & InPlace)) {
    if (!copy.Replicate(pixmap)) return 0;
    p = &copy;
  }
  if (!p->IsValid()) return 0;
  // These conversions leave only models that are written here as a palette image or as plain
  // colour.
  if (p->model == Grayscale && !p->ConvertModel(Indexed8)) return 0;
  if ((p->model == Alphacity || p->model == FullTint) && !p->ConvertModel(RgbColor)) return 0;
  if (!p->InvertStorage() || !p->SwapChannels()) return 0;
  bool indexed = p->model <= Indexed8;
  // The table always has one 4-byte entry for each possible index: 1024 bytes at 8 bits, which
  // puts the pixels at offset 1078.
  unsigned table = indexed ? 4u << p->depth : 0;
  unsigned offset = 54 + table;
  uint8_t head[54] = {};
  head[0] = 'B';
  head[1] = 'M';
  PutLe32(head + 2, unsigned(offset + p->rasterSize));
  PutLe32(head + 10, offset);
  PutLe32(head + 14, 40);
  PutLe32(head + 18, unsigned(p->width));
  // The height is written as positive, which declares bottom-up rows and so matches InvertStorage
  // above.
  PutLe32(head + 22, unsigned(p->height));
  PutLe16(head + 26, 1);
  PutLe16(head + 28, unsigned(p->depth));
  PutLe32(head + 34, unsigned(p->rasterSize));
  // Resolution in pixels per metre, about 75 per inch, for both directions.
  PutLe32(head + 38, 2953);
  PutLe32(head + 42, 2953);
  PutLe32(head + 46, unsigned(p->colours));
  if (!file.Write(head, 54)) return 0;
  if (indexed) {
    // Zeroed memory gives unused entries the value black and keeps the fourth byte of each entry
    // at 0.
    uint8_t* entries = static_cast<uint8_t*>(AllocateZeroedMemory(table, 1));
    if (!entries) return 0;
    // After SwapChannels each entry reads blue, green, red, alpha.
    if (p->palette && p->colours > 0) {
      long n = p->paletteSize / 4 < long(table / 4) ? p->paletteSize / 4 : long(table / 4);
      for (long i = 0; i < n; i++) {
        const uint8_t* e = reinterpret_cast<const uint8_t*>(p->palette + i);
        entries[4 * i] = e[0];
        entries[4 * i + 1] = e[1];
        entries[4 * i + 2] = e[2];
      }
    }
    bool ok = file.Write(entries, table);
    std::free(entries);
    if (!ok) return 0;
  }
  if (!file.Write(p->raster, (unsigned long)p->rasterSize)) return 0;
  // Commit comes only after all writes have succeeded, and a failure on the way returns without
  // it.
  return file.Commit();
}

// Tests only the signature and the header size, so ReadBmpFile can still refuse a file accepted
// here.
int IsBmpFile(const char16_t* path) {
  ARCH file;
  uint8_t head[54];
  if (!file.Open(path, 1) || !file.Read(head, 54)) return 0;
  unsigned size = LayLe32(head + 14);
  return head[0] == 'B' && head[1] == 'M' &&
         (size == BmpCoreHeaderSize || IsInfoHeader(size));
}

namespace {

// An icon image stored as PNG data: decoded through the PNG reader.
int ReadIcoPng(ARCH& file, PXMP& p, unsigned size) {
  // The upper limit of 64 MiB also keeps the cast to int below within range.
  if (size < 8 || size > 0x4000000u || Remaining(file) < long(size)) return 0;
  uint8_t* data = static_cast<uint8_t*>(AllocateMemory(size));
  if (!data) return 0;
  // The image ends up as FullTint, like the icons stored as bitmaps, and the buffer is freed
  // whether or not a step failed.
  int ok = file.Read(data, size) && ReadPngFile(nullptr, p, data, int(size), 0) && p.ConvertModel(FullTint);
  std::free(data);
  return ok;
}

}  // namespace

int ReadIcoFile(const char16_t* path, PXMP& p, AREA size, SPWN* worker, unsigned) {
  ARCH file;
  if (!file.Open(path, 1)) return 0;
  // The 6-byte directory header and the first 16-byte entry are read together.
  uint8_t dir[22];
  if (!file.Read(dir, 22)) return 0;
  unsigned count = LayLe16(dir + 4);
  if (LayLe16(dir) != 0 || LayLe16(dir + 2) != 1 || count == 0) return 0;
  const uint8_t* chosen = dir + 6;
  uint8_t entry[16];
  std::memcpy(entry, chosen, 16);
  int wantW = size.right - size.left, wantH = size.bottom - size.top;
  // The first image is the default, also when no size is asked for. An exact match replaces it,
  // and of several matches the last one is kept.
  if (wantW && wantH && (entry[0] != wantW || entry[1] != wantH)) {
    uint8_t next[16];
    for (unsigned i = 1; i < count; i++) {
      // A directory that breaks off ends the search with the best entry so far.
      if (!file.Read(next, 16)) break;
      if (next[0] == wantW && next[1] == wantH) std::memcpy(entry, next, 16);
    }
  }
  unsigned imageSize = LayLe32(entry + 8), imageOffset = LayLe32(entry + 12);
  if (!Seek(file, long(imageOffset), SEEK_SET)) return 0;
  uint8_t info[40];
  if (!file.Read(info, 40)) return 0;
  if (!std::memcmp(info, "\x89PNG", 4)) {
    // The 40 bytes read for the test belong to the PNG data, so reading starts again at the
    // image's offset.
    if (IsWorkerCancelled(worker) || !Seek(file, long(imageOffset), SEEK_SET)) return 0;
    if (!ReadIcoPng(file, p, imageSize)) return 0;
    p.SetCompletion(p.height);
    return p.IsValid();
  }
  long width = int32_t(LayLe32(info + 4)), height = int32_t(LayLe32(info + 8));
  if (height < 0) height = -height;
  // The stored height counts the colour rows and the mask rows together: a 32 x 32 icon says 64.
  height /= 2;
  unsigned bits = LayLe16(info + 14), used = LayLe32(info + 32);
  if (bits == 0 || IsWorkerCancelled(worker)) return 0;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return 0;
  if (width < 1 || width > PXMP::MaxSide || height < 1 || height > PXMP::MaxSide) return 0;
  long colours = used ? long(used) : bits <= 8 ? 1L << bits : 0;
  if (!p.Configure(int(width), int(height), int(bits), colours > 256 ? 256 : int(colours), PXMP::KeepFlags))
    return 0;
  if (p.palette && !ReadPalette(file, p, colours, 4)) return 0;
  if (!file.Read(p.raster, (unsigned long)p.rasterSize) || IsWorkerCancelled(worker)) return 0;
  p.InvertStorage();
  if (p.depth >= 24) p.SwapChannels();
  // The mask is applied to the alpha byte, so the pixels need one before it is read.
  if (!p.ConvertModel(FullTint)) return 0;
  // Mask rows hold one bit per pixel, padded to four bytes: a width of 48 takes 8 bytes.
  long rowSize = ((width + 31) / 32) * 4;
  long maskSize = rowSize * height;
  long position = file.LayOffset();
  // The mask must lie within the size the directory gives for this image, counted from the image's
  // offset.
  if (position < 0 || long(imageOffset) + long(imageSize) - position < maskSize) return 0;
  uint8_t* mask = static_cast<uint8_t*>(AllocateMemory(size_t(maskSize)));
  if (!mask) return 0;
  if (!file.Read(mask, (unsigned long)maskSize)) {
    std::free(mask);
    return 0;
  }
  for (long y = 0; y < height; y++) {
    // The mask is still bottom-up while the pixels have been flipped, so its rows are taken from
    // the end.
    const uint8_t* m = mask + rowSize * (height - 1 - y);
    uint8_t* d = p.Row(int(y));
    // The leftmost pixel is the top bit, so x = 10 tests 0x20 in byte 1. A set bit makes a black
    // pixel fully transparent and a coloured one half transparent; a clear bit leaves alpha as it
    // was.
    for (long x = 0; x < width; x++, d += 4)
      if (m[x >> 3] & (0x80 >> (x & 7))) d[0] = (d[1] | d[2] | d[3]) ? 128 : 0;
  }
  std::free(mask);
  p.SetOpaque(0);
  p.SetCompletion(int(height));
  return p.IsValid();
}
