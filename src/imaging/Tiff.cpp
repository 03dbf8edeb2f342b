// TIFF reading: header, first directory, strips and their decoders.
#include "imaging/Tiff.h"

#include <cstdlib>
#include <cstring>

#include "core/Memory.h"
#include "imaging/CodecBytes.h"
#include "imaging/Tone.h"

// Reads the first image of a TIFF file into a pixmap. ReadTiffFile loads the file, walks the
// directory once to gather tag values, refuses layouts it does not handle, configures the pixmap
// and then copies in one strip after another. Strip data comes straight from the file bytes or
// through one of the two decoders, which report how much they produced so that a short strip can
// be refused. Multi-byte reads go through TIFF_READ, which tests no bounds, so offsets have to be
// checked against the file size first.
long DecodeTiffPackBits(const uint8_t* in, long length, uint8_t* out, long room) {
  long i = 0, o = 0;
  while (i < length && o < room) {
    // The header byte is signed: 2 copies the next 3 bytes, while 0xFE, which is -2, repeats the
    // next byte 3 times. -128 matches neither branch and yields nothing.
    int n = int8_t(in[i++]);
    if (n >= 0) {
      long copy = n + 1;
      if (copy > length - i) copy = length - i;
      if (copy > room - o) copy = room - o;
      std::memcpy(out + o, in + i, size_t(copy));
      o += copy;
      // The full packet length is skipped even when the copy was cut, so i may pass length, which
      // ends the loop.
      i += n + 1;
    } else if (n != -128) {
      if (i >= length) break;
      long repeat = 1 - n;
      if (repeat > room - o) repeat = room - o;
      std::memset(out + o, in[i++], size_t(repeat));
      o += repeat;
    }
  }
  return o;
}

// A table entry is a string kept as its last byte plus the code of the string before it; 4096,
// which no 12-bit code can reach, ends the chain. On the end code, an impossible code or the end
// of input, the bytes produced so far are returned.
long DecodeTiffLzw(const uint8_t* in, long length, uint8_t* out, long room) {
  struct TABLE {
    uint16_t prefix[4096];
    uint8_t last[4096];
    uint8_t stack[4096];
  };
  TABLE* t = static_cast<TABLE*>(AllocateMemory(sizeof(TABLE)));
  if (!t) return 0;
  for (int i = 0; i < 256; i++) {
    t->prefix[i] = 4096;
    t->last[i] = uint8_t(i);
  }
  long o = 0, i = 0;
  // 256 is the clear code and 257 the end code, so new strings start at 258. prev is 4096 until a
  // code has followed the last clear.
  int width = 9, next = 258, prev = 4096;
  unsigned bits = 0;
  int have = 0;
  while (o < room) {
    // Codes are packed from the high bit down. At most 11 bits are waiting when a byte is added,
    // so bits never holds more than 19.
    while (have < width && i < length) {
      bits = bits << 8 | in[i++];
      have += 8;
    }
    if (have < width) break;
    int code = int(bits >> (have - width)) & ((1 << width) - 1);
    have -= width;
    bits &= (1u << have) - 1;
    if (code == 256) {
      width = 9;
      next = 258;
      prev = 4096;
      continue;
    }
    if (code == 257 || code > next) break;
    // The first code after a clear has no predecessor to extend, so it must be a plain byte and
    // adds no entry.
    if (prev == 4096) {
      if (code > 255) break;
      out[o++] = uint8_t(code);
      prev = code;
      continue;
    }
    // The chain yields a string from its last byte to its first, so it is built downwards from the
    // top of the stack.
    int sp = 4096, c = code;
    // A code equal to next names the entry this very step creates: the previous string plus its
    // own first byte. The top slot is kept for that byte and filled after the walk. After code 65,
    // code 258 gives 65 65.
    if (code == next) {
      sp--;
      c = prev;
    }
    while (c != 4096 && sp > 0) {
      t->stack[--sp] = t->last[c];
      c = t->prefix[c];
    }
    if (code == next) t->stack[4095] = t->stack[sp];
    uint8_t first = t->stack[sp];
    long n = 4096 - sp;
    if (n > room - o) n = room - o;
    std::memcpy(out + o, t->stack + sp, size_t(n));
    o += n;
    if (next < 4096) {
      t->prefix[next] = uint16_t(prev);
      t->last[next] = first;
      next++;
      // Widths grow one code early: adding entry 510 makes next 511, and the following code
      // already has 10 bits. EncodeTiffLzw counts one entry ahead and therefore switches at 512
      // for the same code.
      if (next == 511)
        width = 10;
      else if (next == 1023)
        width = 11;
      else if (next == 2047)
        width = 12;
    }
    prev = code;
  }
  std::free(t);
  return o;
}

namespace {

// File bytes seen in the byte order the header declares. Value has to look at the type because a
// big-endian SHORT fills the first half of its field: 8 is stored as 00 08 00 00, which a 32-bit
// read would take for 0x80000.
struct TIFF_READ {
  const uint8_t* data;
  long size;
  bool big;

  unsigned U16(long at) const { return big ? LayBe16(data + at) : LayLe16(data + at); }
  unsigned U32(long at) const { return big ? LayBe32(data + at) : LayLe32(data + at); }
  // A SHORT or LONG value of the entry at `at`.
  unsigned Value(long at) const { return U16(at + 2) == 3 ? U16(at + 8) : U32(at + 8); }
};

// Strip offsets or byte counts, fetched from the file bytes on demand. At does not test i, so the
// caller keeps it below count.
struct TIFF_ARRAY {
  long count = 0;
  long offset = -1;  // -1: the value is inside the entry
  unsigned single = 0;
  int type = 4;
  bool present = false;

  unsigned At(const TIFF_READ& f, long i) const {
    if (offset < 0) return single;
    return type == 3 ? f.U16(offset + 2 * i) : f.U32(offset + 4 * i);
  }
};

// Reads an offset array entry; false when it does not fit in the file.
bool ReadArray(const TIFF_READ& f, long at, TIFF_ARRAY& a) {
  a.type = int(f.U16(at + 2));
  a.count = long(f.U32(at + 4));
  a.present = true;
  if (a.type != 3 && a.type != 4) return false;
  if (a.count == 1) {
    a.single = f.Value(at);
    a.offset = -1;
    return true;
  }
  long element = a.type == 3 ? 2 : 4;
  if (a.count == 0) return false;
  // Two SHORT values take four bytes and so sit in the entry's own value field.
  if (a.count == 2 && a.type == 3) {
    a.offset = at + 8;
    return true;
  }
  a.offset = long(f.U32(at + 8));
  // The count is limited first, so the product in the second test cannot exceed the file size.
  return a.count <= f.size / element && a.offset <= f.size - element * a.count;
}

}  // namespace

int ReadTiffFile(const char16_t* path, PXMP& p, int, SPWN* worker, unsigned) {
  FILE_BYTES file;
  if (!file.Load(path, 1) || IsWorkerCancelled(worker)) return 0;
  TIFF_READ f = {file.data, file.size, false};
  if (f.size < 8) return 0;
  if (f.data[0] == 'I' && f.data[1] == 'I')
    f.big = false;
  else if (f.data[0] == 'M' && f.data[1] == 'M')
    f.big = true;
  else
    return 0;
  if (f.U16(2) != 42) return 0;
  long dir = long(f.U32(4));
  // The directory cannot start inside the 8-byte header, and needs at least 6 bytes: a 2-byte
  // entry count and the 4-byte link after the entries.
  if (dir <= 7 || dir > f.size - 6) return 0;
  long entries = long(f.U16(dir));
  if (entries <= 0 || 12 * entries > f.size - 6 - dir) return 0;
  unsigned width = 0, height = 0, bits = 1, compression = 1, photometric = 0, fill = 1, samples = 1, rows = 0,
           planar = 1, predictor = 1, tileWidth = 0, tileLength = 0, extra = 0;
  long colorMap = -1;
  TIFF_ARRAY offsets, counts;
  for (long k = 0; k < entries; k++) {
    long e = dir + 2 + 12 * k;
    unsigned tag = f.U16(e);
    switch (tag) {
      case 256: width = f.Value(e); break;
      case 257: height = f.Value(e); break;
      case 258: {
        long n = long(f.U32(e + 4));
        if (n <= 1) {
          bits = f.Value(e);
        } else if (n == 2) {
          // Zero matches none of the depth tests below, so this layout ends in a refusal.
          bits = 0;
        } else {
          long at = long(f.U32(e + 8));
          if (at > f.size - 6) return 0;
          bits = f.U16(at) == 8 && f.U16(at + 2) == 8 && f.U16(at + 4) == 8 ? 8 : 0;
        }
        break;
      }
      case 259: compression = f.Value(e); break;
      case 262: photometric = f.Value(e); break;
      case 266: fill = f.Value(e); break;
      case 273:
        if (!ReadArray(f, e, offsets)) return 0;
        break;
      case 277: samples = f.Value(e); break;
      case 278: rows = f.Value(e); break;
      case 279:
        if (!ReadArray(f, e, counts)) return 0;
        break;
      case 282:
      case 283:
        if (long(f.U32(e + 8)) > f.size - 8) return 0;
        break;
      case 284: planar = f.Value(e); break;
      case 317: predictor = f.Value(e); break;
      case 320:
        colorMap = long(f.U32(e + 8));
        if (colorMap > f.size - 12) return 0;
        break;
      case 322: tileWidth = f.Value(e); break;
      case 323: tileLength = f.Value(e); break;
      case 338: extra = f.Value(e); break;
      default: break;
    }
  }
  if (!width || !height || !offsets.present || !counts.present) return 0;
  if (width > unsigned(PXMP::MaxSide) || height > unsigned(PXMP::MaxSide)) return 0;
  // Without a usable row count the whole image is one strip.
  if (rows == 0 || rows > height) rows = height;
  if (compression == 2 || compression == 3 || compression == 4 || compression == 6) return 0;
  if (extra || planar != 1 || fill != 1 || tileWidth || tileLength) return 0;
  // The differences are undone byte by byte, which fits 8-bit samples only.
  if (predictor != 1 && (predictor != 2 || bits != 8)) return 0;
  if (IsWorkerCancelled(worker)) return 0;
  int depth;
  if ((photometric == 0 || photometric == 1) && samples == 1 && (bits == 1 || bits == 4 || bits == 8))
    depth = int(bits);
  else if (photometric == 2 && samples == 3 && bits == 8)
    depth = 24;
  else if (photometric == 3 && samples == 1 && (bits == 4 || bits == 8))
    depth = int(bits);
  else
    return 0;
  int entriesInMap = depth <= 8 ? 1 << depth : 0;
  // The map holds the reds, then the greens, then the blues, as 16-bit values. That is 6 bytes an
  // entry, or 96 for 16 entries.
  if (photometric == 3 && (colorMap < 0 || colorMap > f.size - 6L * entriesInMap)) return 0;
  bool ramp = photometric != 3 && depth < 8;
  if (!p.Configure(int(width), int(height), depth, photometric == 3 || ramp ? entriesInMap : 0, PXMP::KeepFlags))
    return 0;
  if (photometric == 3) {
    std::memset(p.palette, 0xFF, size_t(p.paletteSize));
    for (int i = 0; i < entriesInMap; i++)
      p.palette[i].SetColor(int(f.U16(colorMap + 2 * i) >> 8), int(f.U16(colorMap + 2 * (entriesInMap + i)) >> 8),
                            int(f.U16(colorMap + 2 * (2 * entriesInMap + i)) >> 8));
  } else if (ramp) {
    // 16 entries step by 17 and 2 entries by 255, so the ramp ends exactly at 255.
    int step = 255 / (entriesInMap - 1);
    for (int i = 0; i < entriesInMap; i++) p.palette[i].SetColor(i * step, i * step, i * step);
  }
  long rowSize = (long(width) * depth + 7) / 8;
  long room = rowSize * (long(rows) + 1);
  uint8_t* buffer = nullptr;
  if (compression != 1) {
    buffer = static_cast<uint8_t*>(AllocateMemory(size_t(room)));
    if (!buffer) return 0;
  }
  int ok = 1;
  long covered = 0;
  int bytes = depth == 24 ? 3 : 1;
  for (long s = 0; s < offsets.count && ok; s++) {
    long first = s * long(rows);
    if (first >= long(height)) break;
    long last = first + rows < long(height) ? first + rows : long(height);
    if (s >= counts.count) {
      ok = 0;
      break;
    }
    long at = long(offsets.At(f, s)), count = long(counts.At(f, s));
    // An offset past the end makes f.size - at negative, so the count test refuses it too.
    if (at < 8 || count == 0 || count > f.size - at) {
      ok = 0;
      break;
    }
    const uint8_t* strip;
    long got;
    if (compression == 1) {
      strip = f.data + at;
      got = count;
    } else if (compression == 32773) {
      got = DecodeTiffPackBits(f.data + at, count, buffer, room);
      strip = buffer;
    } else if (compression == 5) {
      got = DecodeTiffLzw(f.data + at, count, buffer, room);
      strip = buffer;
    } else {
      ok = 0;
      break;
    }
    // The last strip may cover fewer rows, so the need is counted from last - first.
    if (got < (last - first) * rowSize) {
      ok = 0;
      break;
    }
    for (long y = first; y < last; y++) {
      uint8_t* row = p.Row(int(y));
      std::memcpy(row, strip + (y - first) * rowSize, size_t(rowSize));
      // Stored bytes are differences from the same channel one pixel to the left. Summing from
      // left to right modulo 256 turns 10, 5, 5 into 10, 15, 20.
      if (predictor == 2)
        for (long i = bytes; i < rowSize; i++) row[i] = uint8_t(row[i] + row[i - bytes]);
    }
    covered = last;
  }
  // Strips that leave rows of the image unset fail the read.
  if (covered < long(height)) ok = 0;
  std::free(buffer);
  if (!ok || IsWorkerCancelled(worker)) return 0;
  // Photometric 0 counts from white to black. InvertColors turns the palette round where there is
  // one, else the grey pixels.
  if (photometric == 0) InvertColors(p, 0);
  p.SetCompletion(int(height));
  return p.IsValid();
}

// The 42 must be stored in the byte order that the first two letters announce.
int IsTiffFile(const char16_t* path) {
  ARCH file;
  uint8_t head[8];
  if (!file.Open(path, 1) || !file.Read(head, 8)) return 0;
  return (head[0] == 'I' && head[1] == 'I' && LayLe16(head + 2) == 42) ||
         (head[0] == 'M' && head[1] == 'M' && LayBe16(head + 2) == 42);
}
