// GIF writing: single images and animations, with the LZW encoder.
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/Serial.h"
#include "imaging/Alpha.h"
#include "core/Replace.h"
#include "imaging/CodecBytes.h"
#include "imaging/Gif.h"

namespace {

// Turns pixmaps into GIF89a bytes. WriteGifFile puts out the screen header, colour table,
// extension blocks, images and trailer in file order, and commits the file last, so the early
// failure returns never reach Commit. WriteGifFrame expands the rows to one index per byte and
// feeds them to EncodeLzw between a clear and an end symbol. EncodeLzw matches strings and passes
// codes to WriteLzwCode, which packs them into length-prefixed blocks; all three share one GLZW
// per image. The bits in GOPT set both the colour table size and the LZW code width.
constexpr unsigned InPlace = 0x2000000u;
constexpr int NoCode = 4096;

int BitLength(unsigned v) {
  int n = 0;
  while (v) {
    n++;
    v >>= 1;
  }
  return n;
}

// Bits per index for a palette of `colours` entries.
int IndexBits(int colours) {
  if (colours < 2) return 1;
  // The highest index decides: 5 colours need BitLength(4) = 3 bits, 256 need 8, and larger counts
  // are held at 8.
  int b = BitLength(unsigned(colours - 1));
  return b > 8 ? 8 : b;
}

int WriteColourTable(ARCH& file, const TINT* palette, int count, int bits) {
  uint8_t table[768] = {};
  // GIF tables hold a power of two of entries, so the zeroed rest is written too: 5 colours at 3
  // bits give 24 bytes, the last 9 black.
  int n = 1 << bits;
  for (int i = 0; i < count && i < n; i++) {
    table[3 * i] = palette[i].red;
    table[3 * i + 1] = palette[i].green;
    table[3 * i + 2] = palette[i].blue;
  }
  return file.Write(table, (unsigned long)(3 * n));
}

int WriteScreen(ARCH& file, int width, int height, const GOPT& o) {
  uint8_t head[13] = {'G', 'I', 'F', '8', '9', 'a'};
  PutLe16(head + 6, unsigned(width));
  PutLe16(head + 8, unsigned(height));
  // Sizes are stored less one: 3 bits with a global table give 0x80 | 2 << 4 | 2 = 0xA2.
  head[10] = uint8_t((o.global ? 0x80 : 0) | (o.bits - 1) << 4 | (o.bits - 1));
  return file.Write(head, 13);
}

int WriteControl(ARCH& file, int packed, int delay, int transparent) {
  uint8_t gce[8] = {0x21, 0xF9, 0x04, uint8_t(packed), 0, 0, uint8_t(transparent < 0 ? 0 : transparent), 0};
  PutLe16(gce + 4, unsigned(delay));
  return file.Write(gce, 8);
}

void ResetTable(GLZW& s) {
  // The codes clear and clear + 1 (end) are reserved, so strings start at clear + 2. Codes below
  // clear stand for single indexes and have no prefix.
  s.next = s.clear + 2;
  for (int i = 0; i < 4096; i++) {
    s.prefix[i] = NoCode;
    s.last[i] = uint8_t(i < s.clear ? i : 0);
    for (int k = 0; k < 12; k++) s.children[i][k] = NoCode;
  }
}

void FlushBlock(GLZW& s, int bytes) {
  if (bytes <= 0) return;
  if (s.limit - s.out < bytes + 1) return;
  s.block[0] = uint8_t(bytes);
  std::memcpy(s.out, s.block, size_t(bytes) + 1);
  s.out += bytes + 1;
}

}  // namespace

// Packs codes low bits first. With 3-bit codes, 4, 1 and 6 in a row give 0x04, then 0x0C, then
// 0x8C with the ninth bit carried into the next byte, leaving bit = 1.
void WriteLzwCode(unsigned code, GLZW& s) {
  unsigned long v = (unsigned long)code << s.bit;
  int bits = s.bit + s.size;
  while (bits >= 8) {
    s.block[s.index] = uint8_t(s.block[s.index] | (v & 0xFF));
    v >>= 8;
    bits -= 8;
    if (s.index == 255) {
      FlushBlock(s, 255);
      // Codes are ORed into the block, so it must be zeroed before it is filled again. Filling
      // restarts at 1 because byte 0 holds the length.
      std::memset(s.block, 0, sizeof s.block);
      s.index = 1;
    } else {
      s.index++;
    }
  }
  s.block[s.index] = uint8_t(s.block[s.index] | (v & 0xFF));
  s.bit = bits;
}

void EncodeLzw(unsigned symbol, GLZW& s) {
  if (int(symbol) == s.clear) {
    s.current = NoCode;
    s.size = s.minimum + 1;
    s.bit = 0;
    std::memset(s.block, 0, sizeof s.block);
    s.index = 1;
    WriteLzwCode(symbol, s);
    return;
  }
  if (int(symbol) == s.end) {
    if (s.current != NoCode) WriteLzwCode(unsigned(s.current), s);
    WriteLzwCode(symbol, s);
    // Counts the full bytes plus a partly filled one: index 3 with bit 5 gives 3 bytes.
    FlushBlock(s, s.index - 1 + (s.bit ? 1 : 0));
    s.index = 1;
    s.bit = 0;
    std::memset(s.block, 0, sizeof s.block);
    return;
  }
  int d = int(symbol) & (s.clear - 1);
  if (s.current == NoCode) {
    s.current = d;
    return;
  }
  int* list = s.children[s.current];
  int k = 0;
  // Slots fill from the front, so the first empty one ends the search and is also where a new
  // child goes.
  for (; k < 12 && list[k] != NoCode; k++)
    if (s.last[list[k]] == d) {
      s.current = list[k];
      return;
    }
  // Only twelve children fit in the list. Further ones are recorded in prefix and last alone, so a
  // full list means scanning the whole table before the string counts as new.
  if (k == 12)
    for (int c = s.clear + 2; c < s.next; c++)
      if (s.prefix[c] == s.current && s.last[c] == d) {
        s.current = c;
        return;
      }
  // With all 4096 codes used, the pending string and the clear code still go out at the old width,
  // since the decoder narrows its codes only after reading the clear. The current pixel then
  // starts the next string.
  if (s.next == 4096) {
    WriteLzwCode(unsigned(s.current), s);
    ResetTable(s);
    WriteLzwCode(unsigned(s.clear), s);
    s.size = s.minimum + 1;
    s.current = d;
    return;
  }
  int code = s.next;
  s.prefix[code] = s.current;
  s.last[code] = uint8_t(d);
  if (k < 12) list[k] = code;
  WriteLzwCode(unsigned(s.current), s);
  // The width grows after the pending code is written, because the decoder adds each entry one
  // code later. Adding code 8 still sends the pending code in 3 bits and makes the next one 4.
  int length = BitLength(unsigned(code));
  s.size = length < 3 ? 3 : length > 12 ? 12 : length;
  s.next++;
  s.current = d;
}

int WriteGifFrame(PXMP& frame, ARCH& file, GOPT& o) {
  if (!frame.IsValid()) return 0;
  int width = frame.width, height = frame.height;
  uint8_t desc[10] = {0x2C};
  // The tag holds the frame's origin, left in the high half and top in the low half.
  PutLe16(desc + 1, unsigned(frame.tag) >> 16);
  PutLe16(desc + 3, unsigned(frame.tag) & 0xFFFF);
  PutLe16(desc + 5, unsigned(width));
  PutLe16(desc + 7, unsigned(height));
  desc[9] = uint8_t((o.global ? 0 : 0x80 | (o.bits - 1)) | (o.interlaced ? 0x40 : 0));
  if (!file.Write(desc, 10)) return 0;
  if (!o.global && frame.palette &&
      !WriteColourTable(file, frame.palette, frame.colours < frame.paletteSize / 4 ? frame.colours
                                                                                 : int(frame.paletteSize / 4),
                        o.bits))
    return 0;
  long pixels = long(width) * height;
  uint8_t* indexes = static_cast<uint8_t*>(std::malloc(size_t(pixels)));
  // A pixel causes at most about one code of 12 bits, or 1.5 bytes, so two bytes per pixel leave
  // room for the length bytes and clear codes. The minimum covers small images.
  long outSize = 2 * pixels + 1024 > 16384 ? 2 * pixels + 1024 : 16384;
  uint8_t* out = static_cast<uint8_t*>(std::malloc(size_t(outSize)));
  GLZW* s = new GLZW;
  int ok = 0;
  if (indexes && out && s) {
    if (o.interlaced) {
      // Rows are stored in the order of GIF's four passes: for height 10 these are 0 8, then 4,
      // then 2 6, then 1 3 5 7 9. The counter at runs on through the passes.
      static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      long at = 0;
      for (int pass = 0; pass < 4; pass++)
        for (int r = start[pass]; r < height; r += step[pass], at++)
          ExpandGifRaster(frame.Row(r), indexes + at * width, width, frame.depth);
    } else {
      for (int r = 0; r < height; r++) ExpandGifRaster(frame.Row(r), indexes + long(r) * width, width, frame.depth);
    }
    // GIF allows no code size below 2, so a two-colour image also uses clear 4, end 5 and 3-bit
    // codes.
    s->minimum = o.bits < 2 ? 2 : o.bits;
    s->clear = 1 << s->minimum;
    s->end = s->clear + 1;
    s->size = s->minimum + 1;
    s->current = NoCode;
    s->bit = 0;
    s->index = 1;
    s->out = out;
    s->limit = out + outSize;
    ResetTable(*s);
    // This also zeroes the block, which new leaves uninitialised, so it must come before the first
    // pixel.
    EncodeLzw(unsigned(s->clear), *s);
    for (long i = 0; i < pixels; i++) EncodeLzw(indexes[i], *s);
    EncodeLzw(unsigned(s->end), *s);
    uint8_t minimum = uint8_t(s->minimum), zero = 0;
    ok = file.Write(&minimum, 1) && file.Write(out, (unsigned long)(s->out - out)) && file.Write(&zero, 1);
  }
  std::free(indexes);
  std::free(out);
  delete s;
  return ok;
}

int WriteGifFile(PXMP& pixmap, AGIF* animation, const char16_t* path, unsigned flags) {
  GOPT o = {1, 1, 0, uint8_t(flags & 1)};
  if (animation) {
    if (!animation->first) return 0;
    int width = animation->screenWidth > 0 ? animation->screenWidth : pixmap.width;
    int height = animation->screenHeight > 0 ? animation->screenHeight : pixmap.height;
    int colours = animation->colours > 0 ? animation->colours : pixmap.colours;
    o.bits = uint8_t(IndexBits(colours));
    o.global = animation->palette && animation->colours > 0;
    int transparent = animation->transparent;
    RPLC file;
    if (!file.OpenReplacing(path) || !WriteScreen(file, width, height, o)) return 0;
    if (o.global && !WriteColourTable(file, animation->palette, animation->colours, o.bits)) return 0;
    // The loop count goes into bytes 16 and 17; byte 18 stays zero and ends the extension.
    uint8_t app[19] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01};
    PutLe16(app + 16, unsigned(animation->loops));
    if (!file.Write(app, 19)) return 0;
    for (AGIF_FRAME* f = animation->first; f; f = f->next) {
      int disposal = f->word & 0xFFFF;
      // Maps the player's disposal codes to GIF's: 0 becomes 1 (leave), 1 becomes 2 (background),
      // 2 becomes 3 (previous). A word of 10 << 16 | 1 gives a delay of 10 and method 2.
      int method = disposal == 1 ? 2 : disposal == 2 ? 3 : 1;
      if ((transparent >= 0 || f->word) &&
          !WriteControl(file, method << 2 | (transparent >= 0 ? 1 : 0), int(unsigned(f->word) >> 16), transparent))
        return 0;
      if (!WriteGifFrame(f->pixmap, file, o)) return 0;
    }
    uint8_t trailer = 0x3B;
    file.Write(&trailer, 1);
    return file.Commit();
  }
  PXMP copy;
  PXMP* p = &pixmap;
  // The steps below change the pixmap's model, alpha and origin, so they work on a copy unless the
  // caller gave up its own.
  if (!(flags & InPlace)) {
    if (!copy.Replicate(pixmap)) return 0;
    p = &copy;
  }
  if (!p->IsValid() || p->width > 16000 || p->height > 16000) return 0;
  if (!p->palette && !p->ConvertModel(Indexed8)) return 0;
  BilevelAlpha(*p, int(p->matte), 0);
  // WriteGifFrame takes the origin from the tag; zero puts the image at the screen's top left
  // corner.
  p->tag = 0;
  int transparent = p->UnifyTranspIndex();
  o.bits = uint8_t(IndexBits(p->colours));
  o.global = p->palette != nullptr;
  RPLC file;
  if (!file.OpenReplacing(path) || !WriteScreen(file, p->width, p->height, o)) return 0;
  if (o.global && !WriteColourTable(file, p->palette, p->colours < p->paletteSize / 4 ? p->colours
                                                                                     : int(p->paletteSize / 4),
                                    o.bits))
    return 0;
  // 0x05 is method 1 (leave) shifted by two, plus the transparency bit.
  if (transparent >= 0 && !WriteControl(file, 0x05, 0, transparent)) return 0;
  if (!WriteGifFrame(*p, file, o)) return 0;
  uint8_t trailer = 0x3B;
  file.Write(&trailer, 1);
  return file.Commit();
}
