// GIF reading: the block walk, extensions, frames and LZW decoding.
#include "imaging/Gif.h"

#include <cstdlib>
#include <cstring>

#include "core/Memory.h"
#include "imaging/CodecBytes.h"

namespace {

constexpr int NoCode = 4096;

// The decoder's table block: prefixes, last bytes and the string stack.
struct GIF_TABLE {
  uint16_t prefix[4096];
  uint8_t last[4096];
  uint8_t stack[4096];
  uint16_t length[4096];  // of each code's string
};

// Pixmap row of stream row s in the interlaced order, for a height h:
// rows 0, 8, 16 ... first, then 4, 12 ..., then 2, 6 ..., then 1, 3 ...
int InterlacedTarget(long s, int h) {
  static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; pass++) {
    const long rows = h > start[pass] ? (h - start[pass] + step[pass] - 1) / step[pass] : 0;
    if (s < rows) return int(start[pass] + s * step[pass]);
    s -= rows;
  }
  return h;
}

// The most pixels LZW data of `bytes` bytes can give with a minimum code
// size of m: every code takes at least m + 1 bits, and a string is at most
// one byte longer than the one before it and never longer than the table.
int64_t MostLzwPixels(long bytes, int m) {
  const int64_t codes = int64_t(bytes) * 8 / (m + 1), table = 4096;
  if (codes <= table) return codes * (codes + 1) / 2;
  return table * (table + 1) / 2 + (codes - table) * table;
}

// The bytes of data in the sub-blocks from s up to their terminator or the end.
long LzwDataBytes(const unsigned char* s, const unsigned char* end) {
  long total = 0;
  while (s < end && *s) {
    const long n = *s++;
    total += end - s < n ? long(end - s) : n;
    s += end - s < n ? long(end - s) : n;
  }
  return total;
}

// A zeroed raster of the same size in place of the frame's: fresh zero
// pages for a large one rather than writing every byte. 0 when only the
// writing was left and there was no raster to write.
int ZeroRaster(PXMP& p) {
  if (uint8_t* zero = static_cast<uint8_t*>(AllocateZeroedMemory(size_t(p.rasterSize), 1))) {
    std::free(p.raster);
    p.raster = zero;
  } else if (p.raster) {
    std::memset(p.raster, 0, size_t(p.rasterSize));
  } else {
    return 0;
  }
  return 1;
}

// Where the decoded indexes go: one row at a time, packed into its pixmap
// row as soon as it is whole, so no buffer of the frame's size is needed.
struct ROW_SINK {
  PXMP& frame;
  uint8_t* line;    // width bytes
  int width, height, depth;
  bool interlaced;
  long rows = 0;    // whole stream rows stored
  int fill = 0;     // bytes of the current row
  bool failed = false;  // the frame could not be widened: the read fails

  int Target(long s) const { return interlaced ? InterlacedTarget(s, height) : int(s); }
  // Counts n bytes just written at line + fill.
  void Advance(int n) {
    fill += n;
    if (fill == width) {
      if (depth < 8 && !FitsDepth()) Widen();
      if (!failed) CompactGifRaster(line, frame.Row(Target(rows)), width, depth);
      rows++;
      fill = 0;
    }
  }
  // Takes n bytes; those past the frame's last row are dropped.
  void Put(const uint8_t* bytes, int n) {
    while (n > 0 && rows < height && !failed) {
      const int take = n < width - fill ? n : width - fill;
      std::memcpy(line + fill, bytes, size_t(take));
      bytes += take;
      n -= take;
      Advance(take);
    }
  }
  // Whether every index of the row fits the frame's depth.
  bool FitsDepth() const {
    const unsigned top = 1u << depth;
    for (int x = 0; x < width; x++)
      if (line[x] >= top) return false;
    return true;
  }
  // Indexes past the colour table are data too: they name the zeroed
  // entries (transparent black). A row holding one the depth cannot carry
  // turns the frame into byte indexes, the rows already stored widened.
  void Widen() {
    // The old raster is taken out of the frame, so that configuring the new
    // one neither frees nor reuses it; only the rows stored so far move.
    TINT palette[16];
    const long paletteBytes = frame.paletteSize;
    if (paletteBytes > long(sizeof palette)) {
      failed = true;
      return;
    }
    std::memcpy(palette, frame.palette, size_t(paletteBytes));
    uint8_t* old = frame.raster;
    const int64_t oldSize = frame.rasterSize;
    const long oldStride = frame.stride;
    const uint8_t opaque = frame.opaque;
    frame.raster = nullptr;
    frame.rasterSize = 0;
    if (!frame.Configure(width, height, 8, frame.colours, PXMP::KeepFlags)) {
      frame.raster = old;  // a refused configuration changed nothing else
      frame.rasterSize = oldSize;
      failed = true;
      return;
    }
    ZeroRaster(frame);
    std::memset(frame.palette, 0, size_t(frame.paletteSize));
    std::memcpy(frame.palette, palette, size_t(paletteBytes));
    frame.opaque = opaque;
    for (long s = 0; s < rows; s++)
      ExpandGifRaster(old + long(Target(s)) * oldStride, frame.Row(Target(s)), width, depth);
    std::free(old);
    depth = 8;
  }
  // Rows the data never reached as zero indexes: the raster started zeroed,
  // so only the partial row is stored. The work follows the data, not the
  // frame's size, which a few bytes can make huge.
  void ZeroTheRest() {
    if (rows < height && fill) {
      std::memset(line + fill, 0, size_t(width - fill));
      if (depth < 8 && !FitsDepth()) Widen();
      if (!failed) CompactGifRaster(line, frame.Row(Target(rows)), width, depth);
    }
    rows = height;
    fill = 0;
  }
};

void SetPaletteEntries(PXMP& p, const uint8_t* rgb, int n) {
  int room = int(p.paletteSize / 4);
  for (int i = 0; i < n && i < room; i++) p.palette[i].SetColor(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}

}  // namespace

void CompactGifRaster(const unsigned char* indexes, unsigned char* row, int width, int depth) {
  if (depth == 8) {
    std::memcpy(row, indexes, size_t(width));
  } else if (depth == 4) {
    int x = 0;
    for (; x + 1 < width; x += 2) *row++ = uint8_t((indexes[x] & 0x0F) << 4 | (indexes[x + 1] & 0x0F));
    if (x < width) *row = uint8_t((indexes[x] & 0x0F) << 4);
  } else if (depth == 1) {
    int x = 0;
    for (; x + 8 <= width; x += 8) {
      unsigned b = 0;
      for (int i = 0; i < 8; i++) b = b << 1 | (indexes[x + i] & 1);
      *row++ = uint8_t(b);
    }
    if (x < width) {
      unsigned b = 0;
      int i = 0;
      for (; x + i < width; i++) b = b << 1 | (indexes[x + i] & 1);
      *row = uint8_t(b << (8 - i));
    }
  }
}

void ExpandGifRaster(const unsigned char* row, unsigned char* indexes, int width, int depth) {
  if (depth == 8) {
    std::memcpy(indexes, row, size_t(width));
  } else if (depth == 4) {
    int x = 0;
    for (; x + 1 < width; x += 2, row++) {
      indexes[x] = *row >> 4;
      indexes[x + 1] = *row & 0x0F;
    }
    if (x < width) indexes[x] = *row >> 4;
  } else if (depth == 1) {
    for (int x = 0; x < width; x += 8, row++) {
      unsigned b = *row;
      for (int i = 0; i < 8 && x + i < width; i++) indexes[x + i] = uint8_t((b >> (7 - i)) & 1);
    }
  }
}

const unsigned char* ReadGifFrame(const unsigned char* d, const unsigned char* end, PXMP& frame,
                                  TINT* globalPalette, int globalCount, GEXT& state) {
  if (!d || end - d < 9) return nullptr;
  int left = int(LayLe16(d)), top = int(LayLe16(d + 2)), width = int(LayLe16(d + 4)), height = int(LayLe16(d + 6));
  int packed = d[8];
  d += 9;
  bool local = packed & 0x80, interlaced = packed & 0x40;
  int colours = local ? 2 << (packed & 7) : globalCount ? globalCount : 2;
  int depth = colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
  const unsigned char* table = d;
  if (local && end - d >= 3 * colours) d += 3 * colours;
  if (width == 0 || height == 0) {
    // Nothing to draw: the frame stays empty and its data is passed over.
    frame.Erase();
    if (end - d < 1) return nullptr;
    d++;
    while (d < end && *d) {
      const long n = *d++;
      if (end - d < n) return nullptr;
      d += n;
    }
    return d < end ? d + 1 : nullptr;
  }
  // A frame larger than its own data could fill fails before its raster is
  // made: a few bytes declaring a huge frame cost nothing. Only its own
  // sub-blocks count: the rest of the file would let every frame of a long
  // file claim as much, each one cleared at a cost that grows with the file.
  const long pixels = long(width) * height;
  const int m = d < end ? d[0] : 0;
  if (m >= 1 && m <= 11 && pixels > MostLzwPixels(LzwDataBytes(d + 1, end), m)) return nullptr;
  if (!frame.Configure(width, height, depth, colours, PXMP::KeepFlags)) return nullptr;
  frame.tag = int32_t(unsigned(left) << 16 | unsigned(top));
  if (!frame.palette) return nullptr;
  std::memset(frame.palette, 0, size_t(frame.paletteSize));
  if (local) {
    if (d == table) return nullptr;
    SetPaletteEntries(frame, table, colours);
  } else if (globalCount && globalPalette) {
    long n = globalCount < frame.paletteSize / 4 ? globalCount : frame.paletteSize / 4;
    std::memcpy(frame.palette, globalPalette, size_t(n) * 4);
  }
  if (state.transparent >= 0 && state.transparent < colours) frame.SetTranspIndex(state.transparent);
  // Rows the data never reaches stay zero without being written.
  if (!ZeroRaster(frame)) return nullptr;

  uint8_t* line = static_cast<uint8_t*>(AllocateMemory(size_t(width)));
  GIF_TABLE* t = static_cast<GIF_TABLE*>(AllocateMemory(sizeof(GIF_TABLE)));
  if (!line || !t) {
    std::free(line);
    std::free(t);
    ZeroRaster(frame);
    return nullptr;
  }
  ROW_SINK sink{frame, line, width, height, depth, interlaced};
  long got = 0;
  bool sawEnd = false;
  const unsigned char* used = end;
  if (m >= 1 && m <= 11) {
    d++;
    int clear = 1 << m, eoi = clear + 1, next = clear + 2, size = m + 1, prev = NoCode;
    unsigned mask = (1u << size) - 1;
    for (int i = 0; i < clear; i++) {
      t->prefix[i] = NoCode;
      t->last[i] = uint8_t(i);
      t->length[i] = 1;
    }
    unsigned bits = 0;
    int have = 0, block = 0;
    for (;;) {
      // Gather the bits of the next code from the sub-blocks.
      bool stop = false;
      while (have < size) {
        if (block == 0) {
          if (got >= pixels || d >= end) {
            stop = true;
            break;
          }
          block = *d++;
          continue;
        }
        if (d >= end) {
          stop = true;
          break;
        }
        bits |= unsigned(*d++) << have;
        have += 8;
        block--;
      }
      if (stop) {
        used = d;
        break;
      }
      int code = int(bits & mask);
      bits >>= size;
      have -= size;
      if (code == eoi) {
        sawEnd = true;
        used = d;
        break;
      }
      if (code > next) {
        used = d;
        break;
      }
      if (code == clear) {
        size = m + 1;
        mask = (1u << size) - 1;
        next = clear + 2;
        prev = NoCode;
        continue;
      }
      if (prev == NoCode) {
        if (code >= clear) {
          used = d;
          break;
        }
        if (got < pixels) {
          sink.Put(&t->last[code], 1);
          got++;
        }
        prev = code;
        continue;
      }
      // The string: the code's own, or for the next free code the previous
      // string followed by its own first byte.
      const int length = code == next ? t->length[prev] + 1 : t->length[code];
      uint8_t firstByte;
      if (length <= width - sink.fill && length <= pixels - got) {
        // Within the current row: written straight there, from its end.
        uint8_t* to = line + sink.fill;
        uint8_t* p = to + length;
        int c = code;
        if (code == next) {
          p--;
          c = prev;
        }
        while (c != NoCode && p > to) {
          *--p = t->last[c];
          c = t->prefix[c];
        }
        if (code == next) to[length - 1] = to[0];
        firstByte = to[0];
        sink.Advance(length);
        got += length;
      } else {
        int sp = 4096, c = code;
        if (code == next) {
          sp--;
          c = prev;
        }
        while (c != NoCode && sp > 0) {
          t->stack[--sp] = t->last[c];
          c = t->prefix[c];
        }
        if (code == next) t->stack[4095] = t->stack[sp];
        firstByte = t->stack[sp];
        if (got < pixels) {
          const long n = 4096 - sp < pixels - got ? 4096 - sp : pixels - got;
          sink.Put(t->stack + sp, int(n));
          got += n;
        }
      }
      if (next < 4096) {
        t->prefix[next] = uint16_t(prev);
        t->last[next] = firstByte;
        t->length[next] = uint16_t(t->length[prev] < 4095 ? t->length[prev] + 1 : 4096);
        next++;
        if (next == (1 << size) && size < 12) {
          size++;
          mask = (1u << size) - 1;
        }
      }
      prev = code;
    }
  }
  std::free(t);
  const bool whole = sawEnd || got == pixels;
  if (whole && interlaced) sink.ZeroTheRest();
  std::free(line);
  if (!whole || sink.failed) {
    ZeroRaster(frame);
    return nullptr;
  }
  const int complete = interlaced ? height : int(got / width);
  frame.SetCompletion(complete);
  return complete < height ? nullptr : used;
}

namespace {

// Reads the sub-blocks of an extension at s (after its label); the position
// after its terminator, or end when cut off.
const unsigned char* ReadExtension(const unsigned char* s, const unsigned char* end, int label, GEXT& state) {
  bool netscape = false;
  while (s < end) {
    int n = *s++;
    if (n == 0) return s;
    if (end - s < n) return end;
    if (label == 0xF9 && n >= 4) {
      int method = (s[0] >> 2) & 7;
      state.disposal = uint16_t(method == 2 ? 1 : method == 3 ? 2 : 0);
      state.delay = uint16_t(LayLe16(s + 1));
      state.transparent = int16_t(s[0] & 1 ? s[3] : -1);
    } else if (label == 0xFF) {
      if (n == 11 && !std::memcmp(s, "NETSCAPE2.0", 11))
        netscape = true;
      else if (netscape && n == 3 && s[0] == 1)
        state.loops = int16_t(LayLe16(s + 1));
    }
    s += n;
  }
  return end;
}

}  // namespace

int ReadGifFile(const char16_t* path, PXMP& pixmap, ANMT* animation, const unsigned char* data, int length,
                unsigned flags) {
  FILE_BYTES file;
  const unsigned char *s, *end;
  if (data && length >= 17) {
    s = data;
    end = data + length;
  } else {
    if (!file.Load(path, 17)) return 0;
    s = file.data;
    end = file.data + file.size;
  }
  if (std::memcmp(s, "GIF87a", 6) && std::memcmp(s, "GIF89a", 6)) return 0;
  int screenWidth = int(LayLe16(s + 6)), screenHeight = int(LayLe16(s + 8)), packed = s[10];
  TINT global[256];
  int globalCount = 0;
  const unsigned char* p = s + 13;
  if (packed & 0x80) {
    globalCount = 2 << (packed & 7);
    if (end - p < 3 * globalCount) return 0;
    for (int i = 0; i < globalCount; i++) global[i].SetColor(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
    p += 3 * globalCount;
  }
  GEXT state = {0, 0, -1, -1};
  AGIF* player = animation && LayGifPlayer ? LayGifPlayer(animation) : nullptr;
  int images = 0, firstWord = 0;
  while (p < end) {
    int b = *p;
    if (b == 0x3B) break;
    if (b == 0x21) {
      if (end - p < 2) break;
      p = ReadExtension(p + 2, end, p[1], state);
      if (!images) firstWord = int(unsigned(state.delay) << 16 | state.disposal);
      continue;
    }
    if (b != 0x2C) {
      p++;
      continue;
    }
    if ((flags & ReadLimitedPixels) && end - p >= 9 && int64_t(LayLe16(p + 5)) * LayLe16(p + 7) > LimitedPixels)
      return 0;
    const unsigned char* after;
    if (!player && images == 1) {
      // A second image: an animation, when the host can take one.
      if (animation && ConfigureAnimation && ConfigureAnimation(animation, 0x20020001) && LayGifPlayer)
        player = LayGifPlayer(animation);
      if (!player) {
        pixmap.marks |= 0x08;
        break;
      }
      AGIF_FRAME* f = player->AppendFrame();
      if (!f || (pixmap.IsValid() && !f->pixmap.Replicate(pixmap))) return 0;
      f->word = firstWord;
      pixmap.Erase();
    }
    if (player) {
      AGIF_FRAME* f = player->AppendFrame();
      if (!f) return 0;
      f->word = int(unsigned(state.delay) << 16 | state.disposal);
      after = ReadGifFrame(p + 1, end, f->pixmap, globalCount ? global : nullptr, globalCount, state);
    } else {
      after = ReadGifFrame(p + 1, end, pixmap, globalCount ? global : nullptr, globalCount, state);
    }
    if (!after) return 0;
    images++;
    state.delay = 0;
    state.disposal = 0;
    state.transparent = -1;
    p = after;
  }
  // Images of no size alone: the screen, transparent.
  if (images > 0 && !player && !pixmap.IsValid()) {
    const int w = screenWidth > 0 ? screenWidth : 1, h = screenHeight > 0 ? screenHeight : 1;
    if (!pixmap.Configure(w, h, 1, 2, PXMP::KeepFlags) || !pixmap.palette) return 0;
    ZeroRaster(pixmap);
    std::memset(pixmap.palette, 0, size_t(pixmap.paletteSize));
    pixmap.SetTranspIndex(0);
    pixmap.SetCompletion(h);
  }
  if (player && player->count > 0) {
    if (!player->SetPalette(global, globalCount)) return 0;
    player->screenWidth = screenWidth;
    player->screenHeight = screenHeight;
    player->loops = state.loops < 0 ? 1 : state.loops;
  }
  return images > 0 || (player && player->count > 0);
}

int IsGifFile(const char16_t* path) {
  ARCH file;
  uint8_t head[6];
  if (!file.Open(path, 1) || !file.Read(head, 6)) return 0;
  return !std::memcmp(head, "GIF87a", 6) || !std::memcmp(head, "GIF89a", 6);
}
