// PNG reading and writing through libpng. Library errors return through the
// call's jump record; warnings are dropped. The functions that arm the jump
// record hold no object with a destructor, so a jump skips nothing.
#include "imaging/Png.h"
#include "core/Replace.h"

#include <png.h>

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/Memory.h"
#include "core/Serial.h"

namespace {

// The state of one read or write call.
struct PNGL_CORE {
  // Both handles stay null until libpng hands them out, so Free can tell how far a call got.
  png_structp png;
  png_infop info;
  const unsigned char* cursor;  // memory input
  const unsigned char* end;
  // Armed by ReadCore or WriteCore before they create the libpng struct, which gets this record's
  // address as its error pointer.
  jmp_buf jump;
  int reading;
  // This table and the palette below live here and not in WriteCore's locals, because a jump out
  // of WriteCore would lose local pointers, while Free still reaches these.
  png_bytep* rows;    // writer's row table
  png_colorp colors;  // writer's palette

  explicit PNGL_CORE(int read)
      : png(nullptr), info(nullptr), cursor(nullptr), end(nullptr), jump{}, reading(read), rows(nullptr),
        colors(nullptr) {}
  ~PNGL_CORE() { Free(); }
  PNGL_CORE(const PNGL_CORE&) = delete;
  PNGL_CORE& operator=(const PNGL_CORE&) = delete;

  void Free();
};

// Makes the armed setjmp return 1, which the core functions turn into a result of 0. libpng
// expects an error handler not to return; with no record, its own default handling follows.
void PngErrorHook(png_structp png, png_const_charp) {
  jmp_buf* jump = static_cast<jmp_buf*>(png_get_error_ptr(png));
  if (jump) longjmp(*jump, 1);
}

// An empty function is needed to keep warnings quiet: given a null handler, libpng prints them to
// stderr.
void PngWarningHook(png_structp, png_const_charp) {}

// libpng's own memory goes through the program's allocation too.
png_voidp PngAllocate(png_structp, png_alloc_size_t size) { return AllocateMemory(size); }
void PngRelease(png_structp, png_voidp p) { FreeMemory(p); }

// Memory input: a request the data cannot fill is an error, so no row is
// ever decoded from bytes that are not there.
void ReadDataChunk(png_structp png, png_bytep out, png_size_t count) {
  PNGL_CORE* core = static_cast<PNGL_CORE*>(png_get_io_ptr(png));
  if (!core || core->cursor >= core->end) {
    // png_error does not come back here; the return only closes the path for the compiler and the
    // reader.
    png_error(png, "no data");
    return;
  }
  size_t n = size_t(core->end - core->cursor);
  if (n < count) {
    std::memcpy(out, core->cursor, n);
    core->cursor += n;
    png_error(png, "short data");
    return;
  }
  std::memcpy(out, core->cursor, count);
  core->cursor += count;
}

// Runs twice in a normal call, once explicitly and once from the destructor. Nulling each pointer
// makes the second run do nothing.
void PNGL_CORE::Free() {
  if (png) {
    // The core's own record belongs to a ReadCore or WriteCore frame that has already returned,
    // and jumping into it would be undefined. An error during destruction therefore lands in this
    // local record, and the handles are dropped either way.
    jmp_buf guard;
    png_set_error_fn(png, &guard, PngErrorHook, PngWarningHook);
    if (!setjmp(guard)) {
      if (reading)
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
      else
        png_destroy_write_struct(&png, info ? &info : nullptr);
    }
    png = nullptr;
    info = nullptr;
  }
  std::free(rows);
  std::free(colors);
  rows = nullptr;
  colors = nullptr;
}

// (grey, alpha) or (alpha, grey) pairs to (alpha, grey, grey, grey), from the
// end of each row toward its start.
void WidenPairs(PXMP& p, bool alphaFirst) {
  for (int y = 0; y < p.height; y++) {
    uint8_t* row = p.Row(y);
    // Widening happens in place, so the order matters: pixel x reads bytes 2x and 2x+1 and writes
    // 4x to 4x+3. With width 3, pixel 2 writes bytes 8 to 11 and pixel 1 writes 4 to 7, leaving
    // unread pairs intact. Pixel 0 overlaps itself, hence the copies a and g.
    for (int x = p.width - 1; x >= 0; x--) {
      uint8_t a = row[2 * x + (alphaFirst ? 0 : 1)], g = row[2 * x + (alphaFirst ? 1 : 0)];
      uint8_t* q = row + 4 * x;
      q[0] = a;
      q[1] = q[2] = q[3] = g;
    }
  }
}

// Each early return leaves the handles in core for the caller's Free. The transformations are
// chosen first, then the pixmap is configured to match the rows they yield, and only then are
// pixels read.
int ReadCore(PNGL_CORE& core, FILE* file, PXMP& p, unsigned flags) {
  if (setjmp(core.jump)) return 0;
  core.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &core.jump, PngErrorHook, PngWarningHook, nullptr,
                                     PngAllocate, PngRelease);
  if (!core.png) return 0;
  core.info = png_create_info_struct(core.png);
  if (!core.info) return 0;
  if (file)
    png_init_io(core.png, file);
  else
    png_set_read_fn(core.png, &core, ReadDataChunk);
  png_read_info(core.png, core.info);
  png_uint_32 width = png_get_image_width(core.png, core.info), height = png_get_image_height(core.png, core.info);
  // The product is taken in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass the limit.
  if ((flags & ReadLimitedPixels) && int64_t(width) * height > LimitedPixels) return 0;
  int type = png_get_color_type(core.png, core.info);
  int channels = png_get_channels(core.png, core.info), depth = png_get_bit_depth(core.png, core.info);
  if (depth == 16) {
    png_set_strip_16(core.png);
    depth = 8;
  }
  bool transparent = png_get_valid(core.png, core.info, PNG_INFO_tRNS) != 0;
  // Expansion turns tRNS into a real alpha channel, and the swap puts alpha first. A grey image
  // yields only two bytes per pixel here, yet is counted as four channels so that its rows have
  // room for WidenPairs.
  if (transparent) {
    png_set_expand(core.png);
    png_set_swap_alpha(core.png);
    channels = 4;
    // Indexed images of 1, 4 and 8 bits keep their indices; 2-bit ones become 24-bit RGB.
    depth = 8;
  } else if (type == PNG_COLOR_TYPE_PALETTE && depth == 2) {
    png_set_expand(core.png);
    channels = 3;
    depth = 8;
  } else {
    if (type != PNG_COLOR_TYPE_PALETTE && depth < 8) {
      png_set_expand(core.png);
      depth = 8;
    }
    // Grey with alpha has two channels and is not swapped, so its pairs stay (grey, alpha) and
    // WidenPairs is told so below.
    if (channels == 4) png_set_swap_alpha(core.png);
  }
  int passes = 1;
  if (!(flags & PngRawDecoding)) {
    passes = png_set_interlace_handling(core.png);
    // 0.45455 is about 1/2.2, so a file without a gAMA chunk is left nearly unchanged at the
    // default display gamma of 2.2.
    double fileGamma = 0.45455;
    if (!png_get_gAMA(core.png, core.info, &fileGamma)) fileGamma = 0.45455;
    png_set_gamma(core.png, LayDisplayGamma(), fileGamma);
  }
  png_colorp palette = nullptr;
  int entries = 0;
  if (!png_get_PLTE(core.png, core.info, &palette, &entries)) entries = 0;
  // The file's own colours: libpng gamma-corrects its palette in place once
  // the transformations start (for some files only), while the pixels of an
  // indexed image stay indices.
  png_color colours[256];
  if (entries < 0 || entries > 256) entries = 0;
  for (int i = 0; i < entries; i++) colours[i] = palette[i];
  // From here png_get_rowbytes reports the size after the transformations, which the stride check
  // below depends on.
  png_read_update_info(core.png, core.info);
  // Grey with alpha is sized as 4 * 8 = 32 bits although libpng delivers 16, leaving room to widen
  // in place.
  int pixelDepth = (type == PNG_COLOR_TYPE_GRAY_ALPHA ? 4 : channels) * depth;
  if (!p.Configure(int(width), int(height), pixelDepth, entries, PXMP::KeepFlags)) return 0;
  // libpng's own row size must fit the pixmap's rows.
  if (png_get_rowbytes(core.png, core.info) > size_t(p.stride)) return 0;
  if (entries && p.palette) {
    int n = entries < p.colours ? entries : p.colours;
    for (int i = 0; i < n; i++) p.palette[i].SetColor(colours[i].red, colours[i].green, colours[i].blue);
  }
  png_bytep rows[32];
  // With interlace handling on, libpng wants all rows offered in every pass and fills in only that
  // pass's pixels, so the rows must keep what earlier passes wrote. Groups hold up to 32 rows: a
  // height of 70 goes as 32, 32 and 6. Completion starts over with each pass.
  for (int pass = 0; pass < passes; pass++) {
    for (png_uint_32 y = 0; y < height;) {
      png_uint_32 n = height - y < 32 ? height - y : 32;
      for (png_uint_32 i = 0; i < n; i++) rows[i] = p.Row(int(y + i));
      png_read_rows(core.png, rows, nullptr, n);
      y += n;
      p.SetCompletion(int(y));
    }
  }
  // Reads the chunks after the pixels, so a file cut off there still gives 0 although its rows are
  // decoded.
  png_read_end(core.png, nullptr);
  if (p.model == FullTint) {
    if (type == PNG_COLOR_TYPE_GRAY_ALPHA)
      WidenPairs(p, false);
    else if (type == PNG_COLOR_TYPE_GRAY && transparent)
      WidenPairs(p, true);
  }
  return 1;
}

// The caller must have converted the pixmap to one of the models in the switch. As in ReadCore,
// whatever is acquired stays in core until Free.
int WriteCore(PNGL_CORE& core, FILE* file, PXMP& p, unsigned flags) {
  if (setjmp(core.jump)) return 0;
  core.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &core.jump, PngErrorHook, PngWarningHook);
  if (!core.png) return 0;
  core.info = png_create_info_struct(core.png);
  if (!core.info) return 0;
  png_init_io(core.png, file);
  int depth, type;
  switch (p.model) {
    case Indexed1: depth = 1, type = PNG_COLOR_TYPE_PALETTE; break;
    case Indexed4: depth = 4, type = PNG_COLOR_TYPE_PALETTE; break;
    case Indexed8: depth = 8, type = PNG_COLOR_TYPE_PALETTE; break;
    case Grayscale: depth = 8, type = PNG_COLOR_TYPE_GRAY; break;
    case RgbColor: depth = 8, type = PNG_COLOR_TYPE_RGB; break;
    case FullTint: depth = 8, type = PNG_COLOR_TYPE_RGB_ALPHA; break;
    default: return 0;
  }
  png_set_IHDR(core.png, core.info, png_uint_32(p.width), png_uint_32(p.height), depth, type,
               (flags & PngInterlaced) ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (p.palette && p.colours > 0) {
    int n = p.colours;
    // Palette entries take four bytes, so the palette's byte size also caps the count: 64 bytes
    // allow at most 16 colours.
    if (long(n) * 4 > p.paletteSize) n = int(p.paletteSize / 4);
    core.colors = static_cast<png_colorp>(AllocateMemory(sizeof(png_color) * size_t(n)));
    if (!core.colors) return 0;
    for (int i = 0; i < n; i++) {
      core.colors[i].red = p.palette[i].red;
      core.colors[i].green = p.palette[i].green;
      core.colors[i].blue = p.palette[i].blue;
    }
    png_set_PLTE(core.png, core.info, core.colors, n);
  }
  png_write_info(core.png, core.info);
  // Pixmap rows hold alpha first and PNG stores it last; libpng reorders the bytes while writing,
  // so the pixmap is not touched.
  if (p.model == FullTint) png_set_swap_alpha(core.png);
  // png_write_image runs the Adam7 passes itself and so needs all row pointers at once.
  core.rows = static_cast<png_bytep*>(AllocateMemory(sizeof(png_bytep) * size_t(p.height)));
  if (!core.rows) return 0;
  for (int y = 0; y < p.height; y++) core.rows[y] = p.Row(y);
  png_write_image(core.png, core.rows);
  png_write_end(core.png, nullptr);
  return 1;
}

}  // namespace

double LayDisplayGamma() {
  // The environment is read on the first call only; later changes have no effect. Text that is not
  // a positive number gives 2.2.
  static const double gamma = [] {
    const char* text = std::getenv("SCREEN_GAMMA");
    double g = text ? std::strtod(text, nullptr) : 0;
    return g > 0 ? g : 2.2;
  }();
  return gamma;
}

int ReadPngFile(const char16_t* path, PXMP& pixmap, const unsigned char* data, int length, unsigned flags) {
  ARCH file;
  PNGL_CORE core(1);
  // Memory input wins over the path, which is not even looked at when data is given.
  if (data) {
    if (length <= 0) return 0;
    core.cursor = data;
    core.end = data + length;
  } else if (!path || !path[0] || !file.Open(path, 1)) {
    return 0;
  }
  int result = ReadCore(core, data ? nullptr : file.file, pixmap, flags);
  core.Free();
  return result;
}

int WritePngFile(PXMP& pixmap, const char16_t* path, int, unsigned flags) {
  RPLC file;
  if (!path || !path[0] || !file.OpenReplacing(path)) return 0;
  PXMP copy;
  PXMP* p = &pixmap;
  // Without PngInPlace the model conversions below work on a copy, and the caller's pixmap keeps
  // its model.
  if (!(flags & PngInPlace)) {
    if (!pixmap.IsValid() || !copy.Replicate(pixmap)) {
      copy.Erase();
      return 0;
    }
    p = &copy;
  }
  if (!p->IsValid()) return 0;
  // A pixmap that is not opaque needs the alpha channel of FullTint. An opaque Alphacity one
  // becomes Grayscale, since WriteCore has no case for it.
  if (!p->opaque && !p->ConvertModel(FullTint)) return 0;
  if (p->model == Alphacity && !p->ConvertModel(Grayscale)) return 0;
  PNGL_CORE core(0);
  int result = WriteCore(core, file.file, *p, flags);
  core.Free();
  // Commit is reached only after a complete encode.
  return result && file.Commit();
}

int WritePngBytes(PXMP& pixmap, TEXT<unsigned char>& out, unsigned flags) {
  out.Clear();
  PXMP copy;
  PXMP* p = &pixmap;
  if (!(flags & PngInPlace)) {
    if (!pixmap.IsValid() || !copy.Replicate(pixmap)) return 0;
    p = &copy;
  }
  if (!p->IsValid()) return 0;
  if (!p->opaque && !p->ConvertModel(FullTint)) return 0;
  if (p->model == Alphacity && !p->ConvertModel(Grayscale)) return 0;
  char* bytes = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&bytes, &size);
  if (!stream) return 0;
  PNGL_CORE core(0);
  int result = WriteCore(core, stream, *p, flags);
  core.Free();
  // fclose stands first so that it runs even after a failed encode. It also has to precede any use
  // of bytes and size, which the memory stream settles only on a flush or close.
  result = fclose(stream) == 0 && result;
  if (result && bytes && size > 0 && size <= size_t(LONG_MAX)) {
    out.Load(reinterpret_cast<const unsigned char*>(bytes), long(size));
    result = out.count == long(size);
  } else {
    result = 0;
  }
  // The stream's buffer belongs to the caller of open_memstream and comes from malloc, so it is
  // freed here on success and failure alike.
  free(bytes);
  return result;
}

int IsPngFile(const char16_t* path) {
  ARCH file;
  unsigned char head[8];
  // A file shorter than the eight signature bytes counts as not PNG.
  if (!path || !file.Open(path, 1) || fread(head, 1, 8, file.file) != 8) return 0;
  return png_sig_cmp(head, 0, 8) == 0;
}
