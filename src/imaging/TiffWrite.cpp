// TIFF writing: strips of about 16 KiB, uncompressed, PackBits or LZW, and
// one little-endian directory of 16 entries.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/Serial.h"
#include "imaging/CodecBytes.h"
#include "core/Replace.h"
#include "imaging/Tiff.h"

// Stores a pixmap as a TIFF file in one forward pass and a final return to the header.
// WriteTiffFile brings the pixmap to a model the format can express, writes strip after strip
// while noting offsets and lengths, then builds the directory and the data it points to in one
// zeroed block. The encoders handle one strip per call and rely on the caller for an output buffer
// of EncodedTiffBound size. The LZW encoder must widen its codes in step with DecodeTiffLzw,
// because the stream does not record widths.
long EncodeTiffPackBits(const uint8_t* in, long rowSize, long rows, uint8_t* out) {
  long o = 0;
  for (long r = 0; r < rows; r++) {
    // Rows are packed separately, so no packet crosses a row end. The row 5 5 5 7 8 becomes FE 05
    // 01 07 08: a run of three, then two literals.
    const uint8_t* b = in + r * rowSize;
    long i = 0;
    while (i < rowSize) {
      if (i + 1 < rowSize && b[i] == b[i + 1]) {
        long n = 2;
        while (i + n < rowSize && n < 128 && b[i + n] == b[i]) n++;
        // Run lengths 2 to 128 give 0xFF down to 0x81, so 0x80, which the decoder skips, is never
        // written.
        out[o++] = uint8_t(int8_t(1 - n));
        out[o++] = b[i];
        i += n;
      } else {
        // A literal packet stops before two equal bytes so that they can open a run. Its header
        // costs one byte, so a one-byte row doubles in size, the worst case the bound has to
        // cover.
        long n = 1;
        while (i + n < rowSize && n < 128 && !(i + n + 1 < rowSize && b[i + n] == b[i + n + 1])) n++;
        out[o++] = uint8_t(n - 1);
        std::memcpy(out + o, b + i, size_t(n));
        o += n;
        i += n;
      }
    }
  }
  return o;
}

namespace {

// Working state of the encoder. prefix and last spell strings as in the decoder, while children
// lists up to 12 one-byte extensions of a string for quick lookup; 4096 marks a free slot.
struct TIFF_LZW {
  int32_t prefix[4096];
  uint8_t last[4096];
  int32_t children[4096][12];
  int next;
  int width;
  unsigned long bits;
  int have;
  uint8_t* out;
  long o;

  // At most 7 bits remain from the previous call, so bits holds no more than 19 with a 12-bit code
  // added. The mask keeps just the bits not yet written.
  void Put(unsigned code) {
    bits = bits << width | code;
    have += width;
    while (have >= 8) {
      out[o++] = uint8_t(bits >> (have - 8));
      have -= 8;
    }
    bits &= (1ul << have) - 1;
  }
  void Reset() {
    next = 258;
    for (int i = 0; i < 4096; i++) {
      prefix[i] = 4096;
      last[i] = uint8_t(i);
      for (int k = 0; k < 12; k++) children[i][k] = 4096;
    }
  }
  // The width in force for a next free code.
  static int WidthFor(int free) { return free < 512 ? 9 : free < 1024 ? 10 : free < 2048 ? 11 : 12; }
  // One more code consumed by the decoder: the table grows by one or clears.
  void Advance() {
    // The clear code still goes out at the old width, since the decoder reads it before resetting;
    // only then does the width return to 9.
    if (next == 4094) {
      Put(256);
      Reset();
      width = 9;
    } else {
      width = WidthFor(next);
    }
  }
};

}  // namespace

// Returns the bytes produced, or -1 when the state cannot be allocated. current is the code of the
// longest known string matching the latest input, or 4096 before the first byte. Input 65 65 65
// gives the codes 256, 65, 258, 257.
long EncodeTiffLzw(const uint8_t* in, long length, uint8_t* out) {
  TIFF_LZW* s = static_cast<TIFF_LZW*>(std::malloc(sizeof(TIFF_LZW)));
  if (!s) return -1;
  s->Reset();
  s->width = 9;
  s->bits = 0;
  s->have = 0;
  s->out = out;
  s->o = 0;
  s->Put(256);
  int current = 4096;
  for (long i = 0; i < length; i++) {
    int d = in[i];
    if (current == 4096) {
      current = d;
      continue;
    }
    int* list = s->children[current];
    int k = 0, found = -1;
    for (; k < 12 && list[k] != 4096; k++)
      if (s->last[list[k]] == d) {
        found = list[k];
        break;
      }
    // A list with a free slot is complete. Behind a full one there may be further extensions,
    // which only a scan of the table can find.
    if (found < 0 && k == 12)
      for (int c = 258; c < s->next; c++)
        if (s->prefix[c] == current && s->last[c] == d) {
          found = c;
          break;
        }
    if (found >= 0) {
      current = found;
      continue;
    }
    // The match cannot grow: its code goes out, the string plus d becomes a new entry, and
    // matching restarts at d. The entry is linked before Advance, which may clear the lists.
    s->Put(unsigned(current));
    int code = s->next++;
    s->prefix[code] = current;
    s->last[code] = uint8_t(d);
    if (k < 12) list[k] = code;
    s->Advance();
    current = d;
  }
  if (current != 4096) {
    s->Put(unsigned(current));
    // The decoder adds an entry for this code too: widen as it will.
    s->next++;
    s->Advance();
  }
  s->Put(257);
  // The last partial byte is filled up with zero bits on its low side.
  if (s->have > 0) s->out[s->o++] = uint8_t(s->bits << (8 - s->have));
  long n = s->o;
  std::free(s);
  return n;
}

namespace {

// One 12-byte directory entry. A single SHORT may be written as 32 bits because little-endian
// order puts its two bytes first, where a reader of SHORT looks.
void Entry(uint8_t* e, unsigned tag, unsigned type, unsigned count, unsigned value) {
  PutLe16(e, tag);
  PutLe16(e + 2, type);
  PutLe32(e + 4, count);
  PutLe32(e + 8, value);
}

bool IsColour(const TINT& t, int rgb) { return t.LayRgb() == rgb; }

}  // namespace

// Commit is called only after the strips, the directory and the header have been written; a
// failure before that returns 0 without it.
int WriteTiffFile(PXMP& pixmap, const char16_t* path, int, unsigned flags) {
  PXMP copy;
  PXMP* p = &pixmap;
  // The conversions below change the pixmap, so they run on a copy unless this flag lets them
  // alter the caller's own.
  if (!(flags & 0x2000000u)) {
    if (!copy.Replicate(pixmap)) return 0;
    p = &copy;
  }
  if (!p->IsValid()) return 0;
  if (p->model == FullTint && !p->ConvertModel(RgbColor)) return 0;
  unsigned photometric = 1;
  int mapEntries = 0;
  if (p->model == Indexed1) {
    // Black and white in either order can be told by photometric alone. Another pair of colours
    // needs a colour map and so moves to 4 bits.
    bool hasPalette = p->palette && p->colours >= 2;
    if (hasPalette && IsColour(p->palette[0], 0) && IsColour(p->palette[1], 0xFFFFFF))
      photometric = 1;
    else if (!hasPalette || (IsColour(p->palette[0], 0xFFFFFF) && IsColour(p->palette[1], 0)))
      photometric = 0;
    else if (!p->ConvertModel(Indexed4))
      return 0;
  }
  switch (p->model) {
    case Indexed1: break;
    case Indexed4: photometric = 3; mapEntries = 16; break;
    case Indexed8: photometric = 3; mapEntries = 256; break;
    case Grayscale: photometric = 1; break;
    case Alphacity: photometric = 0; break;
    case RgbColor: photometric = 2; break;
    default: return 0;
  }
  bool rgb = p->model == RgbColor;
  // LZW wins when both flags are set.
  unsigned compression = (flags & TiffLzw) ? 5 : (flags & TiffPackBits) ? 32773 : 1;
  long rowSize = (long(p->width) * p->depth + 7) / 8;
  // A 1000-pixel RGB row takes 3000 bytes, which gives 5 rows a strip. A row longer than 16384
  // bytes still gets a strip of its own.
  long rowsPerStrip = 16384 / rowSize > 1 ? 16384 / rowSize : 1;
  long strips = (p->height + rowsPerStrip - 1) / rowsPerStrip;
  RPLC file;
  if (!file.OpenReplacing(path)) return 0;
  uint8_t zero[8] = {};
  // Holds the place of the header, whose directory offset is not known until the strips are
  // written.
  if (!file.Write(zero, 8)) return 0;
  long stripBytes = rowSize * rowsPerStrip;
  uint8_t* strip = static_cast<uint8_t*>(std::malloc(size_t(stripBytes)));
  uint8_t* packed = static_cast<uint8_t*>(std::malloc(size_t(EncodedTiffBound(stripBytes))));
  // The first half holds the strip offsets, the second half their lengths.
  uint32_t* places = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * 2 * size_t(strips)));
  int ok = strip && packed && places;
  long position = 8;
  for (long s = 0; ok && s < strips; s++) {
    long first = s * rowsPerStrip, last = first + rowsPerStrip < p->height ? first + rowsPerStrip : p->height;
    long rows = last - first;
    for (long y = first; y < last; y++) std::memcpy(strip + (y - first) * rowSize, p->Row(int(y)), size_t(rowSize));
    const uint8_t* data = strip;
    long length = rows * rowSize;
    if (compression == 32773) {
      length = EncodeTiffPackBits(strip, rowSize, rows, packed);
      data = packed;
    } else if (compression == 5) {
      length = EncodeTiffLzw(strip, length, packed);
      data = packed;
    }
    if (length < 0 || !file.Write(data, (unsigned long)length)) {
      ok = 0;
      break;
    }
    places[s] = uint32_t(position);
    places[strips + s] = uint32_t(length);
    position += length;
  }
  std::free(strip);
  std::free(packed);
  if (!ok) {
    std::free(places);
    return 0;
  }
  // A pad byte after an odd length puts the directory on an even offset.
  if (position & 1) {
    if (!file.Write(zero, 1)) ok = 0;
    position++;
  }
  long d = position;
  // The data after the directory, in order, and their offsets.
  long at = d + 198;
  long bitsAt = at;
  if (rgb) at += 6;
  long offsetsAt = at, countsAt = at;
  // One strip keeps its offset and length inside the entries; from two strips on, both become
  // arrays behind the directory.
  if (strips >= 2) {
    countsAt = offsetsAt + 4 * strips;
    at = countsAt + 4 * strips;
  }
  long softwareAt = at, dateAt = at + 8, mapAt = at + 24;
  long total = mapAt + 6L * mapEntries - d;
  uint8_t* tail = static_cast<uint8_t*>(std::calloc(size_t(total), 1));
  if (!ok || !tail) {
    std::free(places);
    std::free(tail);
    return 0;
  }
  uint8_t* e = tail + 2;
  PutLe16(tail, 16);
  Entry(e, 254, 4, 1, 0);
  Entry(e + 12, 255, 3, 1, 1);
  Entry(e + 24, 256, 4, 1, unsigned(p->width));
  Entry(e + 36, 257, 4, 1, unsigned(p->height));
  Entry(e + 48, 258, 3, rgb ? 3 : 1, rgb ? unsigned(bitsAt) : unsigned(p->depth));
  Entry(e + 60, 259, 3, 1, compression);
  Entry(e + 72, 262, 3, 1, photometric);
  Entry(e + 84, 266, 3, 1, 1);
  Entry(e + 96, 273, 4, unsigned(strips), strips >= 2 ? unsigned(offsetsAt) : places[0]);
  Entry(e + 108, 277, 3, 1, rgb ? 3 : 1);
  Entry(e + 120, 278, 3, 1, unsigned(rowsPerStrip));
  Entry(e + 132, 279, 4, unsigned(strips), strips >= 2 ? unsigned(countsAt) : places[strips]);
  Entry(e + 144, 284, 3, 1, 1);
  Entry(e + 156, 305, 2, 8, unsigned(softwareAt));
  Entry(e + 168, 306, 2, 16, unsigned(dateAt));
  if (mapEntries) Entry(e + 180, 320, 3, unsigned(3 * mapEntries), unsigned(mapAt));
  // e + 192: the next directory offset 0.
  if (rgb)
    for (int i = 0; i < 3; i++) PutLe16(tail + (bitsAt - d) + 2 * i, 8);
  if (strips >= 2)
    for (long s = 0; s < strips; s++) {
      PutLe32(tail + (offsetsAt - d) + 4 * s, places[s]);
      PutLe32(tail + (countsAt - d) + 4 * s, places[strips + s]);
    }
  std::free(places);
  std::memcpy(tail + (softwareAt - d), "Velunor", 8);
  time_t now = time(nullptr);
  struct tm local;
  if (now != 0 && localtime_r(&now, &local)) {
    char text[32];
    if (strftime(text, sizeof text, "%d/%m/%Y %H:%M", &local) == 16) std::memcpy(tail + (dateAt - d), text, 16);
  }
  if (mapEntries) {
    // Map entries beyond the pixmap's own colours stay zero, which is black.
    int n = p->colours < mapEntries ? p->colours : mapEntries;
    uint8_t* map = tail + (mapAt - d);
    for (int i = 0; i < n && p->palette; i++) {
      // The 8-bit channel goes into the high byte of the 16-bit value, the half ReadTiffFile takes
      // back.
      PutLe16(map + 2 * i, unsigned(p->palette[i].red) << 8);
      PutLe16(map + 2 * (mapEntries + i), unsigned(p->palette[i].green) << 8);
      PutLe16(map + 2 * (2 * mapEntries + i), unsigned(p->palette[i].blue) << 8);
    }
  }
  ok = file.Write(tail, (unsigned long)total);
  std::free(tail);
  uint8_t head[8] = {'I', 'I', 42, 0};
  PutLe32(head + 4, unsigned(d));
  if (!ok || fseek(file.file, 0, SEEK_SET) != 0 || !file.Write(head, 8)) return 0;
  return file.Commit();
}
