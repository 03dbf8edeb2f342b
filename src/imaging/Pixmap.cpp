// The pixmap: sizing, filling, palette and raster import, clipping,
// transparency index, alpha, order flips, copies and the 'PXMP' record.
#include "imaging/Pixmap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/Memory.h"
#include "core/Serial.h"
#include "core/Tag.h"
#include "imaging/PictureForms.h"
#include "imaging/PixelRows.h"
#include "imaging/Raster.h"
#include "imaging/Resources.h"

using namespace PixelRows;

namespace {

bool KnownDepth(int d) { return d == 1 || d == 4 || d == 8 || d == 24 || d == 32; }

// Rounds a row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) >> 3 is 18,
// and clearing the low two bits gives 16 bytes for the 15 in use. Configure and Serialize both
// size rasters by it, so their results agree.
long StrideOf(long width, int depth) { return ((width * depth + 31) >> 3) & ~3L; }

// Turns alpha, red, green, blue into blue, green, red, alpha; a second pass restores the first
// order.
void ReverseWords(uint8_t* p, long count) {
  for (long i = 0; i < count; i++, p += 4) {
    uint8_t a = p[0], b = p[1];
    p[0] = p[3];
    p[1] = p[2];
    p[2] = b;
    p[3] = a;
  }
}

// Points every pixel of index from to index to.
void RepointIndex(PXMP& p, unsigned from, unsigned to) {
  // Walks pixels by width, not bytes by stride, so padding bits at a row's end stay as they are.
  for (int y = 0; y < p.height; y++) {
    uint8_t* row = p.Row(y);
    for (int x = 0; x < p.width; x++)
      if (IndexAt(row, x, p.depth) == from) SetIndex(row, x, p.depth, to);
  }
}

// Runs of this many words or more take the string store.
constexpr size_t StringStoreWords = 256;

}  // namespace

void PixelRows::StorePixels(uint8_t* p, const uint8_t* pixel, int unit, size_t count) {
  const size_t bytes = count * size_t(unit);
  if (!bytes) return;
  // The fourth byte is read only when unit is 4, since a three-byte pixel may end where its
  // storage does.
  if (pixel[1] == pixel[0] && pixel[2] == pixel[0] && (unit == 3 || pixel[3] == pixel[0])) {
    std::memset(p, pixel[0], bytes);
    return;
  }
  if (unit == 4) {
    uint32_t word;
    // Copied through memcpy because pixel need not be aligned for a 32-bit read.
    std::memcpy(&word, pixel, 4);
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    // The string store writes whole cache lines without reading them first,
    // as memset does: a large run costs the writes alone.
    if (count >= StringStoreWords) {
      // The instruction advances the pointer and counts down the count, so both are in-out
      // operands; neither is usable afterwards, hence the return.
      asm volatile("rep stosl" : "+D"(p), "+c"(count) : "a"(word) : "memory");
      return;
    }
#endif
    for (size_t i = 0; i < count; i++) std::memcpy(p + 4 * i, &word, 4);
    return;
  }
  // Three-byte pixels: a block of whole pixels, copied on in fixed steps.
  constexpr size_t Block = 3 * 64;
  uint8_t block[Block];
  for (size_t i = 0; i < Block; i += 3) std::memcpy(block + i, pixel, 3);
  size_t done = 0;
  for (; bytes - done >= Block; done += Block) std::memcpy(p + done, block, Block);
  // Block is a multiple of 3, so each copy starts on a pixel boundary and the rest is whole
  // pixels: 100 pixels are 300 bytes, one block of 192 and a tail of 108.
  std::memcpy(p + done, block, bytes - done);
}

void PixelRows::StoreArea(PXMP& t, const AREA& a, const uint8_t* pixel, int unit) {
  // The sizes are unsigned, so a reversed area would become a huge count; the area must already be
  // clipped.
  const size_t w = size_t(a.right - a.left), rows = size_t(a.bottom - a.top);
  uint8_t* first = t.Row(a.top) + long(a.left) * unit;
  // Whole rows without padding between them are one run.
  if (size_t(t.stride) == w * size_t(unit)) {
    StorePixels(first, pixel, unit, w * rows);
    return;
  }
  for (size_t y = 0; y < rows; y++, first += t.stride) StorePixels(first, pixel, unit, w);
}

// Overwrites the pointers without freeing them. On a pixmap that owns storage, call Free first, as
// Erase does, or hand the storage on first, as Adopt does with its source.
void PXMP::Init() {
  width = height = depth = colours = 0;
  flags = 0;
  matte = 0xFFFFFF;
  completion = tag = 0;
  margin = state = opaque = model = storage = marks = locked = valid = 0;
  stride = 0;
  palette = nullptr;
  paletteSize = 0;
  raster = nullptr;
  rasterSize = 0;
}

void PXMP::TakeDescription(const PXMP& src) {
  matte = src.matte;
  completion = src.completion;
  tag = src.tag;
  margin = src.margin;
  state = src.state;
  opaque = src.opaque;
}

// Clears the pointers, so a second call does nothing. The sizes and valid keep their old values,
// which is why Erase and Adopt set them right after.
void PXMP::Free() {
  if (raster) ForgetForms(this);
  std::free(palette);
  std::free(raster);
  palette = nullptr;
  raster = nullptr;
}

PXMP::~PXMP() { Free(); }

int PXMP::Configure(int w, int h, int d, int c, unsigned f) {
  if (locked || w < 1 || h < 1 || w > MaxSide || h > MaxSide) return 0;
  if (d < 0) d = depth;
  if (!KnownDepth(d)) d = 32;
  if (c < 0) c = colours;
  if (d > 8) {
    c = 0;
  } else {
    int most = 1 << d;
    // Below 8 bits a palette is required, so 0 colours at depth 4 becomes 16. At depth 8 zero
    // stays and means gray or alpha, while 300 is cut to 256.
    if (c > most || (c == 0 && d < 8)) c = most;
  }
  if (f == KeepFlags) f = flags;

  long newStride = StrideOf(w, d);
  // Storage covers each index the depth can hold, whatever the colour count: 10 colours at depth 8
  // still take 4 << 8 = 1024 bytes.
  int64_t newPalette = c ? int64_t(4) << d : 0;
  int64_t newRaster = int64_t(newStride) * h;

  // Allocate first, so that a failure leaves the pixmap as it was.
  TINT* pal = palette;
  // The null test matters after Free, which leaves paletteSize set: equal sizes alone do not prove
  // that storage exists.
  if (newPalette != paletteSize || (newPalette && !palette)) {
    pal = newPalette ? static_cast<TINT*>(AllocateMemory(size_t(newPalette))) : nullptr;
    if (newPalette && !pal) return 0;
  }
  // Only the byte count has to match, not the shape: 100 x 50 and 50 x 100 at 32 bits both need
  // 20000 bytes and share the storage.
  bool keepRaster = raster && newRaster == rasterSize;
  uint8_t* ras = raster;
  if (!keepRaster) {
    ras = static_cast<uint8_t*>(AllocateMemory(size_t(newRaster)));
    if (!ras) {
      // Frees the palette only if it was allocated just now; the old one still belongs to the
      // pixmap.
      if (pal != palette) std::free(pal);
      return 0;
    }
    if (newRaster >= HugeRasterBytes) AdviseHugePages(ras, size_t(newRaster));
  }
  // A new picture starts here: the old one's forms go.
  if (raster) ForgetForms(this);
  // Nothing can fail from here on, so the old storage may go.
  if (pal != palette) {
    std::free(palette);
    palette = pal;
  }
  paletteSize = newPalette;

  width = w;
  height = h;
  depth = d;
  colours = c;
  flags = f;
  storage = uint8_t(d);
  stride = int32_t(newStride);
  rasterSize = newRaster;
  switch (d) {
    case 1: model = Indexed1; break;
    case 4: model = Indexed4; break;
    // Flag bit 0 picks the model: Grayscale is 4, and adding 1 gives Alphacity, 5.
    case 8: model = c ? uint8_t(Indexed8) : uint8_t(Grayscale + (f & 1)); break;
    case 24: model = RgbColor; break;
    default: model = FullTint;
  }
  // Only a new raster resets progress, state, opacity and marks; a reused one carries them over.
  // HasAlpha reads model, so this must follow the switch.
  if (!keepRaster) {
    std::free(raster);
    raster = ras;
    completion = 0;
    margin = state = 0;
    opaque = HasAlpha() ? 0 : 1;
    marks = 0;
  }
  valid = 1;
  return 1;
}

// Free has to come first, since Init would lose the pointers.
int PXMP::Erase() {
  if (locked) return 0;
  Free();
  Init();
  return 1;
}

void PXMP::Fill(int value) {
  if (!raster) return;
  std::memset(raster, value & 0xFF, size_t(rasterSize));
  state = value ? StateColour : StateBlank;
  if (HasAlpha()) opaque = value == 255;
}

void PXMP::Fill(TINT colour) {
  if (!raster) return;
  // Strides are multiples of 4, so the raster divides into whole words and padding is written too.
  StorePixels(raster, reinterpret_cast<const uint8_t*>(&colour), 4, size_t(rasterSize / 4));
  state = StateColour;
  if (HasAlpha()) opaque = colour.alpha == 255;
}

// Zero bytes are transparent in both alpha models, so opaque drops there. Other models keep it:
// for an indexed picture it follows the palette, which is untouched.
void PXMP::Clear() {
  if (!raster) return;
  std::memset(raster, 0, size_t(rasterSize));
  state = StateBlank;
  if (HasAlpha()) opaque = 0;
}

int PXMP::ImportPalette(PXMP& src) {
  if (!src.valid || !src.palette || !palette) return 0;
  // Copies what both palettes can hold; the colour count stays this pixmap's own, while opaque
  // comes along because the entries bring their alpha.
  int64_t n = paletteSize < src.paletteSize ? paletteSize : src.paletteSize;
  std::memmove(palette, src.palette, size_t(n));
  opaque = src.opaque;
  return 1;
}

int PXMP::ImportPalette(TINT* entries, int count, int transparent) {
  if (!entries || !palette) return 0;
  // A count of 0 or less, or above colours, means all colours: with 16 colours, a count of 0 reads
  // 16 entries, so the caller's array must hold that many.
  int n = count <= 0 || count > colours ? colours : count;
  if (n > paletteSize / 4) n = int(paletteSize / 4);
  for (int i = 0; i < n; i++) {
    palette[i] = entries[i];
    // The alpha in entries is ignored: only the transparent index gets 0, and a negative one
    // matches no entry.
    palette[i].alpha = i == transparent ? 0 : 255;
  }
  opaque = transparent < 0;
  return 1;
}

int PXMP::ImportRaster(PXMP& src) {
  if (!valid || !src.valid) return 0;
  if (depth != src.depth) return CopyRaster(src, 0, 0, *this, 0, 0, width, height, 0);
  // Copies bytes straight through from the start, so rows line up only when both strides are
  // equal.
  int64_t n = rasterSize < src.rasterSize ? rasterSize : src.rasterSize;
  std::memmove(raster, src.raster, size_t(n));
  return 1;
}

int PXMP::ImportRaster(PXMP& src, AREA area) {
  if (!valid || !src.valid) return 0;
  if (area.left < 0) area.left = 0;
  if (area.top < 0) area.top = 0;
  if (area.right > width) area.right = width;
  if (area.right > src.width) area.right = src.width;
  if (area.bottom > height) area.bottom = height;
  if (area.bottom > src.height) area.bottom = src.height;
  // An empty area copies nothing here and returns 0, unlike ClipArea, which takes it as the whole
  // picture.
  if (area.left >= area.right || area.top >= area.bottom) return 0;
  int w = area.right - area.left, h = area.bottom - area.top;
  if (depth != src.depth) return CopyRaster(src, area.left, area.top, *this, area.left, area.top, w, h, 0);
  long offset = (long(area.left) * depth) / 8, bytes = (long(w) * depth) / 8;
  for (int y = area.top; y < area.bottom; y++)
    std::memmove(Row(y) + offset, src.Row(y) + offset, size_t(bytes));
  return 1;
}

int PXMP::ImportRaster(const uint8_t* data, long length) {
  if (!data || !raster) return 0;
  // A negative length copies nothing and still returns 1.
  long n = length < rasterSize ? length : long(rasterSize);
  if (n > 0) std::memmove(raster, data, size_t(n));
  return 1;
}

int PXMP::ClipArea(AREA& area) const {
  // An area empty on entry asks for the whole pixmap; one that becomes empty by clipping returns
  // 0.
  if (area.IsEmpty()) {
    area.SetSizes(width, height);
    return 1;
  }
  if (area.left < 0) area.left = 0;
  if (area.top < 0) area.top = 0;
  if (area.right > width) area.right = width;
  if (area.bottom > height) area.bottom = height;
  return area.left < area.right && area.top < area.bottom;
}

int PXMP::ClipArea(int& x, int& y, int& w, int& h) const {
  // Worked in long so that sums of extreme int positions and sizes cannot overflow. A size of
  // 0x80000000 asks for the full extent, then is cut like any other: x = 20 in a width of 100
  // leaves 80.
  long lx = x, ly = y;
  long lw = w == int(0x80000000u) ? width : w;
  long lh = h == int(0x80000000u) ? height : h;
  if (lx < 0) {
    // lx is negative here, so the part left of the edge comes off the width: x = -10, w = 30
    // becomes x = 0, w = 20.
    lw += lx;
    lx = 0;
  }
  if (ly < 0) {
    lh += ly;
    ly = 0;
  }
  if (lw > width - lx) lw = width - lx;
  if (lh > height - ly) lh = height - ly;
  x = int(lx);
  y = int(ly);
  w = int(lw < 0 ? 0 : lw);
  h = int(lh < 0 ? 0 : lh);
  return lw > 0 && lh > 0;
}

int PXMP::ClipArea(const PXMP& src, int& sx, int& sy, int& dx, int& dy, int& w, int& h) const {
  long lsx = sx, lsy = sy, ldx = dx, ldy = dy;
  long lw = w == int(0x80000000u) ? src.width : w;
  long lh = h == int(0x80000000u) ? src.height : h;
  if (lsx < 0) {
    // Whatever is cut from one side moves the other by as much, keeping pixels paired: sx = -5, dx
    // = 2, w = 20 becomes sx = 0, dx = 7, w = 15.
    ldx -= lsx;
    lw += lsx;
    lsx = 0;
  }
  if (lsy < 0) {
    ldy -= lsy;
    lh += lsy;
    lsy = 0;
  }
  if (ldx < 0) {
    // Raises lsx, so the source start fixed above cannot turn negative again.
    lsx -= ldx;
    lw += ldx;
    ldx = 0;
  }
  if (ldy < 0) {
    lsy -= ldy;
    lh += ldy;
    ldy = 0;
  }
  if (lw > src.width - lsx) lw = src.width - lsx;
  if (lh > src.height - lsy) lh = src.height - lsy;
  if (lw > width - ldx) lw = width - ldx;
  if (lh > height - ldy) lh = height - ldy;
  bool ok = lw > 0 && lh > 0;
  // Positions far outside clip to an empty rectangle; keep them in range.
  auto fit = [](long v) { return int(v > 0x7FFFFFFF ? 0x7FFFFFFF : v < -0x7FFFFFFF ? -0x7FFFFFFF : v); };
  sx = fit(lsx);
  sy = fit(lsy);
  dx = fit(ldx);
  dy = fit(ldy);
  // Both sizes become 0 even if only one direction is empty.
  w = ok ? int(lw) : 0;
  h = ok ? int(lh) : 0;
  return ok;
}

int PXMP::LayTranspIndex() const {
  if (!palette) return -1;
  // Looks only at entries in use and backed by storage; the first with alpha 0 wins.
  int n = colours < paletteSize / 4 ? colours : int(paletteSize / 4);
  for (int i = 0; i < n; i++)
    if (!palette[i].alpha) return i;
  return -1;
}

int PXMP::SetTranspIndex(int index) {
  if (!palette || !colours || index < 0 || index >= colours || index >= paletteSize / 4) return 0;
  // Other transparent entries stay transparent; UnifyTranspIndex merges their pixels.
  palette[index].alpha = 0;
  opaque = 0;
  return 1;
}

// Changes pixels, not the palette, so that one index stands for transparency: with alpha 0 at 3
// and 7, pixels of 7 become 3. Entry 7 keeps its alpha of 0.
int PXMP::UnifyTranspIndex() {
  int first = LayTranspIndex();
  if (first < 0) return -1;
  int n = colours < paletteSize / 4 ? colours : int(paletteSize / 4);
  for (int i = first + 1; i < n; i++)
    if (!palette[i].alpha) RepointIndex(*this, unsigned(i), unsigned(first));
  return first;
}

int PXMP::RaiseAlpha(AREA area) {
  if (!valid || model != FullTint) return 0;
  // Noted before ClipArea, which replaces an empty area with the full size.
  bool whole = area.IsEmpty();
  if (!ClipArea(area)) return 0;
  for (int y = area.top; y < area.bottom; y++) {
    uint8_t* p = Row(y) + area.left * 4;
    for (int x = area.left; x < area.right; x++, p += 4) p[0] = 255;
  }
  // A partial area leaves opaque as it was, since the pixels outside it are not looked at.
  if (whole || (area.left == 0 && area.top == 0 && area.right == width && area.bottom == height))
    opaque = 1;
  return 1;
}

int PXMP::ClearAlpha(AREA area) {
  // An empty area is refused here, where RaiseAlpha takes it as the whole; the form without
  // arguments therefore passes the full size.
  if (!valid || model != FullTint || area.IsEmpty()) return 0;
  if (!ClipArea(area)) return 0;
  for (int y = area.top; y < area.bottom; y++) {
    uint8_t* p = Row(y) + area.left * 4;
    for (int x = area.left; x < area.right; x++, p += 4) p[0] = 0;
  }
  opaque = 0;
  return 1;
}

int PXMP::ClearAlpha() { return ClearAlpha(AREA(width, height)); }

int PXMP::IsMonotone(TINT& colour) const {
  // Set first, so a result of 0 leaves a defined colour behind.
  colour = 0u;
  if (!valid || model == Grayscale || model == Alphacity) return 0;
  if (depth <= 8) {
    // Compares indices, not colours: two entries of the same colour count as different.
    unsigned first = IndexAt(raster, 0, depth);
    for (int y = 0; y < height; y++) {
      const uint8_t* row = Row(y);
      for (int x = 0; x < width; x++)
        if (IndexAt(row, x, depth) != first) return 0;
    }
    // An index past the palette still counts as monotone, with colour left at 0.
    if (palette && first < paletteSize / 4) colour = palette[first];
    return 1;
  }
  int bpp = depth / 8;
  for (int y = 0; y < height; y++) {
    const uint8_t* row = Row(y);
    for (int x = 0; x < width; x++)
      if (std::memcmp(row + x * bpp, raster, size_t(bpp))) return 0;
  }
  // Three-byte pixels gain alpha 255 through SetColor; four-byte ones already lie in TINT's order.
  if (bpp == 3) colour.SetColor(raster[0], raster[1], raster[2]);
  else std::memcpy(&colour, raster, 4);
  return 1;
}

int PXMP::SwapChannels() {
  if (!valid) return 0;
  // An indexed picture holds its colours in the palette, so the raster needs no change.
  if (colours) {
    if (palette) {
      long n = colours < paletteSize / 4 ? colours : long(paletteSize / 4);
      ReverseWords(reinterpret_cast<uint8_t*>(palette), n);
    }
    return 1;
  }
  if (depth == 24) {
    for (int y = 0; y < height; y++) {
      uint8_t* p = Row(y);
      for (int x = 0; x < width; x++, p += 3) {
        uint8_t t = p[0];
        p[0] = p[2];
        p[2] = t;
      }
    }
  } else if (depth == 32) {
    for (int y = 0; y < height; y++) ReverseWords(Row(y), width);
  }
  return 1;
}

int PXMP::InvertStorage() {
  if (!valid) return 0;
  // Swaps whole rows, padding included, from the outside in; with 5 rows, 0 and 4 then 1 and 3
  // trade places and row 2 stays.
  for (int i = 0; i < height / 2; i++) {
    uint8_t* a = Row(i);
    uint8_t* b = Row(height - 1 - i);
    for (int k = 0; k < stride; k++) {
      uint8_t t = a[k];
      a[k] = b[k];
      b[k] = t;
    }
  }
  return 1;
}

int PXMP::Replicate(const PXMP& src) {
  if (this == &src) return src.valid;
  if (!src.valid || !Configure(src.width, src.height, src.depth, src.colours, src.flags)) return 0;
  if (palette && src.palette)
    std::memcpy(palette, src.palette, size_t(paletteSize < src.paletteSize ? paletteSize : src.paletteSize));
  if (raster && src.raster)
    std::memcpy(raster, src.raster, size_t(rasterSize < src.rasterSize ? rasterSize : src.rasterSize));
  // Comes after Configure, which resets several of these fields when it allocates a new raster.
  // The source's marks and lock are not copied.
  TakeDescription(src);
  return 1;
}

int PXMP::Adopt(PXMP& src) {
  if (this == &src) return src.valid;
  if (locked || src.locked || !src.valid) return 0;
  Free();
  width = src.width;
  height = src.height;
  depth = src.depth;
  colours = src.colours;
  flags = src.flags;
  TakeDescription(src);
  model = src.model;
  storage = src.storage;
  marks = src.marks;
  valid = src.valid;
  stride = src.stride;
  palette = src.palette;
  paletteSize = src.paletteSize;
  raster = src.raster;
  rasterSize = src.rasterSize;
  // Drops src's pointers without freeing them; otherwise both destructors would free the same
  // storage.
  src.Init();
  return 1;
}

int PXMP::Replicate(TILE& tile) {
  long w = tile.width, h = tile.height;
  // The count is compared in bytes, four to a pixel, with rows packed without padding.
  if (w < 1 || h < 1 || !tile.pixels.data || tile.pixels.count < w * h * 4) return 0;
  if (!Configure(int(w), int(h), 32, -1, KeepFlags)) return 0;
  for (long y = 0; y < h; y++) std::memcpy(Row(int(y)), tile.pixels.data + y * w * 4, size_t(w * 4));
  opaque = tile.opaque;
  return 1;
}

int PXMP::Replicate(MASK& mask) {
  long w = mask.width, h = mask.height;
  if (w < 1 || h < 1 || !mask.weights.data || mask.weights.count < w * h) return 0;
  // Depth 8, no colours and flag bit 0 make the model Alphacity.
  if (!Configure(int(w), int(h), 8, 0, 1)) return 0;
  // Goes row by row because the weights are packed while rows here are padded: a width of 5 has a
  // stride of 8.
  for (long y = 0; y < h; y++) std::memcpy(Row(int(y)), mask.weights.data + y * w, size_t(w));
  matte = 0;
  return 1;
}

int PXMP::Serialize(SRLZ& s) {
  if (!s.TransferStamp(Tag4("PXMP"))) return 0;
  uint32_t present = valid;
  if (!s.TransferValue(present)) return 0;
  if (!present) return 1;
  if (s.IsWriting()) {
    // The reading half takes the fields in this same order, so a change here needs its match
    // there.
    bool ok = s.TransferValue(width) && s.TransferValue(height) && s.TransferValue(depth) &&
              s.TransferValue(colours) && s.TransferValue(flags) && s.TransferValue(matte) &&
              s.TransferValue(completion) && s.TransferValue(tag) && s.TransferValue(margin) &&
              s.TransferValue(state) && s.TransferValue(opaque);
    if (ok && paletteSize) ok = s.Transfer(palette, size_t(paletteSize));
    if (ok) ok = s.Transfer(raster, size_t(rasterSize));
    // Zero marks the channels as being in memory order; on reading, any other value makes
    // SwapChannels run.
    uint32_t order = 0;
    return ok && s.TransferValue(order);
  }
  // Reading: the header goes into locals, so that a refused size leaves the
  // pixmap as it was.
  int32_t w, h, d, c;
  uint32_t f;
  if (!s.TransferValue(w) || !s.TransferValue(h) || !s.TransferValue(d) || !s.TransferValue(c) ||
      !s.TransferValue(f))
    return 0;
  // A stored size is taken only when its rows are there to be read.
  long room = s.LayRoom();
  // A negative room skips this test. Sides out of range skip it too and are refused by Configure,
  // so the product below stays small enough for 64 bits.
  if (room >= 0 && w >= 1 && h >= 1 && w <= MaxSide && h <= MaxSide) {
    int dd = KnownDepth(d) ? d : 32;
    // Follows Configure's sizing: 100 x 100 at 24 bits needs 300 * 100 = 30000 bytes, and an
    // indexed depth adds its palette.
    int64_t need = int64_t(StrideOf(w, dd)) * h + (dd < 8 || (dd == 8 && c != 0) ? int64_t(4) << dd : 0);
    if (need > room) return 0;
  }
  // Once this succeeds the old picture is gone, so later failures blank the storage instead of
  // restoring it.
  if (!Configure(w, h, d, c, f)) return 0;
  uint32_t m;
  int32_t rows, t;
  uint8_t mg, st, op;
  bool ok = s.TransferValue(m) && s.TransferValue(rows) && s.TransferValue(t) && s.TransferValue(mg) &&
            s.TransferValue(st) && s.TransferValue(op);
  if (ok && paletteSize) ok = s.Transfer(palette, size_t(paletteSize));
  if (ok) ok = s.Transfer(raster, size_t(rasterSize));
  uint32_t order = 0;
  if (ok) ok = s.TransferValue(order);
  if (!ok) {
    // A short record: no uninitialised storage stays behind.
    if (palette) std::memset(palette, 0, size_t(paletteSize));
    std::memset(raster, 0, size_t(rasterSize));
    state = StateBlank;
    opaque = HasAlpha() ? 0 : 1;
    return 0;
  }
  // The description is set only after the whole record has been read; a row count outside the
  // picture becomes 0, meaning all rows.
  matte = m;
  completion = rows < 0 || rows > height ? 0 : rows;
  tag = t;
  margin = mg;
  state = st;
  opaque = op ? 1 : 0;
  if (order) SwapChannels();
  return 1;
}
