// JPEG reading and writing through libjpeg. The functions that arm a jump
// record hold no object with a destructor, so a jump skips nothing.
#include "imaging/Jpeg.h"
#include "core/Replace.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <jerror.h>

#include "core/Memory.h"
#include "core/Serial.h"
#include "imaging/CodecBytes.h"

// The cast is valid because the manager is the first member of JPEG_EXCP. The library does not
// expect its error exit to return, so control goes back to the setjmp armed by Decode, Encode or a
// Free, which then returns 1.
void JpegErrorExit(j_common_ptr info) {
  if (!info->err) return;
  longjmp(reinterpret_cast<JPEG_EXCP*>(info->err)->jump, 1);
}
// Warnings are neither counted nor printed, so data the library can repair decodes on without any
// sign to the caller.
void JpegEmitMessage(j_common_ptr, int) {}
void JpegOutputMessage(j_common_ptr) {}
void JpegFormatMessage(j_common_ptr, char* buffer) {
  // Leaves a terminated, empty text for whoever asks for the message.
  if (buffer) buffer[0] = 0;
}
void JpegResetHandler(j_common_ptr) {}
// Nothing to prepare: Decode has set the pump's fields before the first header read.
void JpegInitSource(j_decompress_ptr) {}
void JpegTermSource(j_decompress_ptr) {}

// Runs when the library has used up its block. In order it pays off skipped bytes, hands over what
// the caller supplied, suspends if more may come, or else fakes an end of image. With length 1000
// and skip 300 the library gets one block of 700 bytes.
boolean JpegFillInputBuffer(j_decompress_ptr info) {
  JPEG_PUMP* pump = reinterpret_cast<JPEG_PUMP*>(info->src);
  // No more is dropped than is at hand: length 100 with skip 250 leaves 150 owed, to be taken from
  // the next data.
  long skip = pump->skip < pump->length ? pump->skip : pump->length;
  if (skip > 0) {
    pump->data += skip;
    pump->length -= skip;
    pump->skip -= skip;
  }
  if (pump->length > 0) {
    // The library reads the caller's bytes in place, so they must stay valid until it has consumed
    // them.
    pump->source.next_input_byte = pump->data;
    pump->source.bytes_in_buffer = size_t(pump->length);
    pump->data += pump->length;
    pump->length = 0;
    return TRUE;
  }
  if (pump->suspend) {
    // On suspension the library's position is still at the last point it can restart from. The
    // unread bytes from there go back into data and length, so the caller must keep them and
    // append the new data behind them.
    pump->data = pump->source.next_input_byte;
    pump->length = long(pump->source.bytes_in_buffer);
    pump->source.bytes_in_buffer = 0;
    return FALSE;
  }
  // The marker bytes sit in the pump because the library reads them after this function has
  // returned.
  pump->ending[0] = 0xFF;
  pump->ending[1] = JPEG_EOI;
  pump->source.next_input_byte = pump->ending;
  pump->source.bytes_in_buffer = 2;
  return TRUE;
}

// A skip has no way to suspend, so what exceeds the current block is noted as a debt for
// JpegFillInputBuffer. With 200 bytes in the block and count 500, 200 go now and 300 are added to
// skip.
void JpegSkipInputData(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  JPEG_PUMP* pump = reinterpret_cast<JPEG_PUMP*>(info->src);
  long have = long(pump->source.bytes_in_buffer);
  long now = count < have ? count : have;
  pump->source.next_input_byte += now;
  pump->source.bytes_in_buffer -= size_t(now);
  pump->skip += count - now;
}

namespace {

// The file source: the library's stdio source with a larger buffer, so that
// the Huffman decoder's fast path (which needs a few kilobytes ahead of it)
// runs for nearly every block.
struct FILE_SOURCE {
  jpeg_source_mgr source;
  FILE* file;
  JOCTET* buffer;
  boolean start;  // nothing read yet
};

constexpr size_t FileBufferSize = 65536;

void FileInitSource(j_decompress_ptr info) { reinterpret_cast<FILE_SOURCE*>(info->src)->start = TRUE; }

// Refills the same buffer from its start, so the previous block is gone afterwards. It does not
// return FALSE, so file input does not suspend.
boolean FileFillInputBuffer(j_decompress_ptr info) {
  FILE_SOURCE* s = reinterpret_cast<FILE_SOURCE*>(info->src);
  size_t got = std::fread(s->buffer, 1, FileBufferSize, s->file);
  if (got == 0) {
    // ERREXIT does not return: an empty file ends in Decode's setjmp branch as a failed read.
    if (s->start) ERREXIT(info, JERR_INPUT_EMPTY);
    // A cut file ends as if an end-of-image marker followed.
    s->buffer[0] = 0xFF;
    s->buffer[1] = JPEG_EOI;
    got = 2;
  }
  s->source.next_input_byte = s->buffer;
  s->source.bytes_in_buffer = got;
  s->start = FALSE;
  return TRUE;
}

void FileSkipInputData(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* s = info->src;
  // Whole blocks are read and thrown away, without seeking. With 1000 bytes left and count 100000
  // in a long file, the first refill leaves 99000 to go, the second 33464, which the code after
  // the loop takes. Past the end of the file each refill still yields two bytes, so the loop ends.
  while (count > long(s->bytes_in_buffer)) {
    count -= long(s->bytes_in_buffer);
    FileFillInputBuffer(info);
  }
  s->next_input_byte += count;
  s->bytes_in_buffer -= size_t(count);
}

// Needs a created decoder, since both blocks come from its permanent pool and go away when it is
// destroyed. The FILE is borrowed and stays the caller's to close.
void AttachFile(jpeg_decompress_struct& d, FILE* file) {
  j_common_ptr common = reinterpret_cast<j_common_ptr>(&d);
  FILE_SOURCE* s = static_cast<FILE_SOURCE*>((*d.mem->alloc_small)(common, JPOOL_PERMANENT, sizeof(FILE_SOURCE)));
  s->buffer = static_cast<JOCTET*>((*d.mem->alloc_small)(common, JPOOL_PERMANENT, FileBufferSize));
  s->file = file;
  s->start = TRUE;
  s->source.init_source = FileInitSource;
  s->source.fill_input_buffer = FileFillInputBuffer;
  s->source.skip_input_data = FileSkipInputData;
  s->source.resync_to_restart = jpeg_resync_to_restart;
  s->source.term_source = JpegTermSource;
  s->source.next_input_byte = nullptr;
  // An empty block makes the library call the fill function for its very first byte.
  s->source.bytes_in_buffer = 0;
  d.src = &s->source;
}

// The library's memory manager with the allocation fault mode in front of
// each allocating entry: a failed allocation raises the library's own
// out-of-memory error, which jumps back to the call that drove it, so the
// fault runs reach every allocation the library makes.
const jpeg_memory_mgr& LibraryAllocators(const jpeg_memory_mgr* first = nullptr) {
  static const jpeg_memory_mgr library = *first;  // the same table for every object
  return library;
}

void RefuseWhenFailing(j_common_ptr info) {
  // The error exit jumps away, so on a strike the forwarding call after it is not reached.
  if (AllocationFaultStrikes()) ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
}

// This and the guards below ask for a fault first and then forward their arguments unchanged, so
// the memory still belongs to the library's pools.
void* GuardedSmall(j_common_ptr info, int pool, size_t size) {
  RefuseWhenFailing(info);
  return LibraryAllocators().alloc_small(info, pool, size);
}
void* GuardedLarge(j_common_ptr info, int pool, size_t size) {
  RefuseWhenFailing(info);
  return LibraryAllocators().alloc_large(info, pool, size);
}
JSAMPARRAY GuardedSampleArray(j_common_ptr info, int pool, JDIMENSION perRow, JDIMENSION rows) {
  RefuseWhenFailing(info);
  return LibraryAllocators().alloc_sarray(info, pool, perRow, rows);
}
JBLOCKARRAY GuardedBlockArray(j_common_ptr info, int pool, JDIMENSION perRow, JDIMENSION rows) {
  RefuseWhenFailing(info);
  return LibraryAllocators().alloc_barray(info, pool, perRow, rows);
}
jvirt_sarray_ptr GuardedVirtualSamples(j_common_ptr info, int pool, boolean zero, JDIMENSION perRow, JDIMENSION rows,
                                       JDIMENSION access) {
  RefuseWhenFailing(info);
  return LibraryAllocators().request_virt_sarray(info, pool, zero, perRow, rows, access);
}
jvirt_barray_ptr GuardedVirtualBlocks(j_common_ptr info, int pool, boolean zero, JDIMENSION perRow, JDIMENSION rows,
                                      JDIMENSION access) {
  RefuseWhenFailing(info);
  return LibraryAllocators().request_virt_barray(info, pool, zero, perRow, rows, access);
}
void GuardedRealize(j_common_ptr info) {
  RefuseWhenFailing(info);
  LibraryAllocators().realize_virt_arrays(info);
}

// Right after the object is created, before it allocates for its work.
void GuardAllocations(j_common_ptr info) {
  jpeg_memory_mgr* m = info->mem;
  if (!m || m->alloc_small == GuardedSmall) return;
  if (m->alloc_small != LibraryAllocators(m).alloc_small) return;  // a manager of another kind: left alone
  m->alloc_small = GuardedSmall;
  m->alloc_large = GuardedLarge;
  m->alloc_sarray = GuardedSampleArray;
  m->alloc_barray = GuardedBlockArray;
  m->request_virt_sarray = GuardedVirtualSamples;
  m->request_virt_barray = GuardedVirtualBlocks;
  m->realize_virt_arrays = GuardedRealize;
}

// Depth of the pixmap the decoder's output fills.
int OutputDepth(const jpeg_decompress_struct& d) { return d.output_components == 1 ? 8 : 8 * d.output_components; }

void InstallErrors(JPEG_EXCP& e) {
  // Has to come first, because it fills in the whole manager and would overwrite the program's
  // functions.
  jpeg_std_error(&e.manager);
  e.manager.error_exit = JpegErrorExit;
  e.manager.emit_message = JpegEmitMessage;
  e.manager.output_message = JpegOutputMessage;
  e.manager.format_message = JpegFormatMessage;
  e.manager.reset_error_mgr = JpegResetHandler;
}

// The decoding steps of one call. `file` is null for memory input. With
// full, colour and grey pictures come out as opaque FullTint pixels in the
// library's alpha, red, green, blue layout (its colour conversion writes
// them row by row while the rows are in cache); the bytes are those of the
// three-byte output widened afterwards.
// finished tells that the last rows came in during this call.
int Decode(JPEG_READ& r, FILE* file, PXMP& p, int colours, unsigned flags, bool full, bool& finished) {
  jpeg_decompress_struct& d = r.decoder;
  InstallErrors(r.exception);
  d.err = &r.exception.manager;
  // A library error leaves the decoder half way: it is never driven again.
  if (r.state == JPEG_READ::Failed) return 0;
  // Armed anew in every call, since a jump record is dead once the function that set it has
  // returned. A library error at any later step lands here; the decoder's memory stays until Free,
  // which also accepts the Failed state.
  if (setjmp(r.exception.jump)) {
    r.state = JPEG_READ::Failed;
    return 0;
  }
  if (r.state == JPEG_READ::Empty) {
    // The library compares this interface number and the structure size with its own and raises an
    // error when they differ.
    jpeg_CreateDecompress(&d, 62, sizeof(jpeg_decompress_struct));
    r.state = JPEG_READ::Header;
    // Comes before AttachFile so that the file source's two allocations pass the guards too.
    GuardAllocations(reinterpret_cast<j_common_ptr>(&d));
    if (file) {
      AttachFile(d, file);
    } else {
      r.pump.source.init_source = JpegInitSource;
      r.pump.source.fill_input_buffer = JpegFillInputBuffer;
      r.pump.source.skip_input_data = JpegSkipInputData;
      r.pump.source.resync_to_restart = jpeg_resync_to_restart;
      r.pump.source.term_source = JpegTermSource;
      r.pump.source.next_input_byte = r.pump.data;
      r.pump.source.bytes_in_buffer = 0;
      d.src = &r.pump.source;
    }
    // The tables stay in the decoder and the state stays Header, so the next call can read an
    // abbreviated image that relies on them. A stream that holds a picture gives 0 here.
    if (flags & JpegTablesOnly) return jpeg_read_header(&d, FALSE) == JPEG_HEADER_TABLES_ONLY;
  } else if (!file) {
    // A decoder that was started on another source cannot go on from the pump.
    if (d.src != &r.pump.source) return 0;
    // Fresh caller data: the library takes it from the pump's position.
    r.pump.source.bytes_in_buffer = 0;
  }
  if (r.state == JPEG_READ::Header) {
    int got = jpeg_read_header(&d, FALSE);
    // A stream of tables may precede the picture. The second read passes TRUE, which makes a
    // further stream without an image a library error. A header that suspends returns 0 and leaves
    // the state at Header, so the next call tries again.
    if (got == JPEG_HEADER_TABLES_ONLY) got = jpeg_read_header(&d, TRUE);
    if (got != JPEG_HEADER_OK) return 0;
    // Larger than any pixmap: refused before the library sizes its buffers.
    if (d.image_width > unsigned(PXMP::MaxSide) || d.image_height > unsigned(PXMP::MaxSide)) return 0;
    // The product needs 64 bits: sides of 65500 give 4290250000, beyond a signed 32-bit int.
    if ((flags & ReadLimitedPixels) && int64_t(d.image_width) * d.image_height > LimitedPixels) return 0;
    if (d.jpeg_color_space == JCS_GRAYSCALE) {
      d.out_color_space = JCS_GRAYSCALE;
      d.quantize_colors = FALSE;
    } else {
      // A count from 8 to 256 wins over the flag. So colours 16 gives 16, colours 4 gives 256 with
      // JpegReduceColours and an unreduced picture without it. Grey pictures ignore both.
      int c = colours >= 8 && colours <= 256 ? colours : (flags & JpegReduceColours) ? 256 : 0;
      d.out_color_space = JCS_RGB;
      if (c > 0) {
        d.quantize_colors = TRUE;
        d.dither_mode = JDITHER_FS;
        // Two passes choose the palette from the picture itself, so the colormap is complete once
        // jpeg_start_decompress has succeeded.
        d.two_pass_quantize = TRUE;
        d.desired_number_of_colors = c;
      } else {
        d.quantize_colors = FALSE;
      }
    }
    // Quantised output stays one index byte per pixel, and so does grey when bit 0 of the pixmap's
    // flags is set; ReadJpegFullTint converts those afterwards.
    if (full && !d.quantize_colors && (d.out_color_space == JCS_RGB || !(p.flags & 1)))
      d.out_color_space = JCS_EXT_ARGB;
    // The fast flag gives up accuracy twice, in the inverse transform and in the enlarging of the
    // colour planes.
    d.dct_method = (flags & JpegFastDecoding) ? JDCT_IFAST : JDCT_FLOAT;
    d.do_fancy_upsampling = (flags & JpegFastDecoding) ? FALSE : TRUE;
    // Set before the start, so that a suspended start is repeated without reading the header or
    // choosing the output format again.
    r.state = JPEG_READ::Starting;
  }
  if (r.state == JPEG_READ::Starting) {
    // A multi-scan stream may suspend here; the next call starts again.
    if (!jpeg_start_decompress(&d)) return 1;
    r.state = JPEG_READ::Rows;
    // The library may find fewer colours than were asked for, so the count is taken from the
    // result.
    int count = d.quantize_colors ? d.actual_number_of_colors : 0;
    if (!p.Configure(int(d.output_width), int(d.output_height), OutputDepth(d), count, PXMP::KeepFlags)) return 0;
    AdviseHugePages(p.raster, size_t(p.rasterSize));
    if (p.palette) {
      // Entries beyond the colours found keep all bytes 0xFF.
      std::memset(p.palette, 0xFF, size_t(p.paletteSize));
      for (int i = 0; i < count && i < p.paletteSize / 4; i++)
        p.palette[i].SetColor(d.colormap[0][i], d.colormap[1][i], d.colormap[2][i]);
    }
    p.SetCompletion(0);
  }
  // The rows are written straight into the raster, so a resumed call must bring a pixmap of the
  // same size and depth as the first.
  if (!p.IsValid() || p.width != int(d.output_width) || p.height != int(d.output_height) || p.depth != OutputDepth(d))
    return 0;
  while (d.output_scanline < d.output_height) {
    JSAMPROW rows[8];
    int n = 0;
    // Offers up to eight rows at once, cut at the bottom: at row 1000 of 1003, n is 3. The library
    // may fill fewer, so the next round starts from its own row counter.
    for (; n < 8 && d.output_scanline + unsigned(n) < d.output_height; n++) rows[n] = p.Row(int(d.output_scanline) + n);
    // No row means that the source suspended; the rows so far are kept and reported as the
    // completion.
    if (jpeg_read_scanlines(&d, rows, JDIMENSION(n)) == 0) break;
  }
  p.SetCompletion(int(d.output_scanline));
  if (d.output_scanline >= d.output_height) {
    jpeg_finish_decompress(&d);
    finished = true;
    if (d.out_color_space == JCS_EXT_ARGB) {
      // What widening a finished three-byte raster leaves.
      p.completion = 0;
      p.margin = p.marks = 0;
      p.state = StateColour;
      p.opaque = 1;
    }
  }
  return 1;
}

// Expects a valid pixmap of depth 8 or 24, which WriteJpegFile ensures. On an error it returns 0
// and leaves the encoder for JPEG_MAKE::Free.
int Encode(JPEG_MAKE& m, FILE* file, PXMP& p, int quality) {
  jpeg_compress_struct& c = m.encoder;
  InstallErrors(m.exception);
  c.err = &m.exception.manager;
  if (setjmp(m.exception.jump)) return 0;
  jpeg_CreateCompress(&c, 62, sizeof(jpeg_compress_struct));
  // Set once creation has succeeded; if creation fails the state stays 0 and Free does nothing.
  m.state = 1;
  GuardAllocations(reinterpret_cast<j_common_ptr>(&c));
  jpeg_stdio_dest(&c, file);
  bool grey = p.depth == 8;
  c.image_width = JDIMENSION(p.width);
  c.image_height = JDIMENSION(p.height);
  c.input_components = grey ? 1 : 3;
  c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // Derives its defaults from in_color_space, so that must be set before, and the settings below
  // must follow or they would be overwritten.
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, grey ? JCS_GRAYSCALE : JCS_YCbCr);
  // TRUE keeps the quantiser steps within 255, as a baseline file requires.
  jpeg_set_quality(&c, quality >= 1 && quality <= 100 ? quality : 100, TRUE);
  c.dct_method = JDCT_FLOAT;
  jpeg_start_compress(&c, TRUE);
  static const JOCTET comment[8] = {'V', 'e', 'l', 'u', 'n', 'o', 'r', 0};
  // The library accepts extra markers only between the start and the first row. The length 8
  // includes the closing zero.
  jpeg_write_marker(&c, JPEG_COM, comment, 8);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = p.Row(int(c.next_scanline));
    jpeg_write_scanlines(&c, &row, 1);
  }
  // Writes out what the library still buffers; a write error found here also goes through the jump
  // and gives 0.
  jpeg_finish_compress(&c);
  return 1;
}

}  // namespace

// The zeroed pump has length 0, so Read does not take a fresh reader for memory input.
JPEG_READ::JPEG_READ() : state(Empty) {
  std::memset(&decoder, 0, sizeof decoder);
  std::memset(&pump, 0, sizeof pump);
  std::memset(&exception, 0, sizeof exception);
}

JPEG_READ::~JPEG_READ() { Free(); }

// Needs its own setjmp, as the record left by Decode belongs to a call that has returned. The
// state is not reset here; Erase does that, so that the reader can start over.
void JPEG_READ::Free() {
  if (state <= 0) return;
  InstallErrors(exception);
  decoder.err = &exception.manager;
  if (!setjmp(exception.jump)) jpeg_destroy_decompress(&decoder);
}

void JPEG_MAKE::Free() {
  if (state <= 0) return;
  InstallErrors(exception);
  encoder.err = &exception.manager;
  if (!setjmp(exception.jump)) jpeg_destroy_compress(&encoder);
}

namespace {

// The reader is used when its pump holds bytes, and path is then ignored. Otherwise the reader is
// left untouched and the file gets a temporary one. The file has to stay open until Decode
// returns, since the source reads through its FILE.
int Read(const char16_t* path, PXMP& pixmap, JPEG_READ* reader, int colours, unsigned flags, bool full,
         bool& finished) {
  if (reader && reader->pump.length != 0) return Decode(*reader, nullptr, pixmap, colours, flags, full, finished);
  ARCH file;
  if (!path || !file.Open(path, 1)) return 0;
  JPEG_READ* temporary = new JPEG_READ;
  if (!temporary) return 0;
  int ok = Decode(*temporary, file.file, pixmap, colours, flags, full, finished);
  delete temporary;
  return ok;
}

}  // namespace

int ReadJpegFile(const char16_t* path, PXMP& pixmap, JPEG_READ* reader, int colours, unsigned flags) {
  bool finished = false;
  return Read(path, pixmap, reader, colours, flags, false, finished);
}

int ReadJpegFullTint(const char16_t* path, PXMP& pixmap, JPEG_READ* reader, int colours, unsigned flags) {
  bool finished = false;
  int ok = Read(path, pixmap, reader, colours, flags, true, finished);
  // Quantised pictures and grey masks are widened once their last rows are in.
  if (ok && finished && pixmap.model != FullTint) ok = pixmap.ConvertModel(FullTint);
  return ok;
}

// The pixmap is reduced to grey or three-byte rows, encoded into the replacement file and
// committed at the end, so an earlier return leaves it uncommitted.
int WriteJpegFile(PXMP& pixmap, const char16_t* path, int quality, unsigned flags) {
  RPLC file;
  if (!file.OpenReplacing(path)) return 0;
  PXMP copy;
  PXMP* p = &pixmap;
  // With this flag bit set the caller's own pixmap is used, and the conversion below then changes
  // it.
  if (!(flags & 0x2000000u)) {
    if (!copy.Replicate(pixmap)) return 0;
    p = &copy;
  }
  if (!p->IsValid() || p->width > 65000 || p->height > 65000) return 0;
  if ((p->palette || p->model == FullTint) && !p->ConvertModel(RgbColor)) return 0;
  if (p->depth != 8 && p->depth != 24) return 0;
  JPEG_MAKE* m = new JPEG_MAKE;
  if (!m) return 0;
  // Gives state 0, which Free relies on when creation fails.
  std::memset(m, 0, sizeof *m);
  int ok = Encode(*m, file.file, *p, quality);
  m->Free();
  delete m;
  return ok && file.Commit();
}

// The fourth byte is read but not compared, so a file shorter than four bytes gives 0. So does one
// with extra bytes after the end marker.
int IsJpegFile(const char16_t* path) {
  ARCH file;
  uint8_t head[4], tail[2];
  if (!file.Open(path, 1) || !file.Read(head, 4)) return 0;
  if (head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF) return 0;
  if (fseek(file.file, -2, SEEK_END) != 0 || !file.Read(tail, 2)) return 0;
  return tail[0] == 0xFF && tail[1] == 0xD9;
}

int ReadJpegThumbnail(const char16_t* path, PXMP& p) {
  ARCH file;
  uint8_t head[6];
  if (!file.Open(path, 1) || !file.Read(head, 6)) return 0;
  if (head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF || head[3] != 0xE0) return 0;
  // The length counts its own two bytes, so length - 2 bytes follow.
  unsigned length = LayBe16(head + 4);
  if (length < 16) return 0;
  uint8_t* segment = static_cast<uint8_t*>(AllocateMemory(length - 2));
  if (!segment) return 0;
  int ok = 0;
  if (file.Read(segment, length - 2) && !std::memcmp(segment, "JFIF", 4)) {
    int w = segment[12], h = segment[13];
    // The pixels start at offset 14 of the segment, which leaves length - 16 bytes for them. A
    // thumbnail of 80 x 60 takes 14400 bytes and so needs a length of at least 14416. A zero side
    // means there is none.
    if (w && h && 3L * w * h <= long(length) - 16 && p.Configure(w, h, 24, -1, PXMP::KeepFlags)) {
      // The stored rows follow one another without padding, while Row finds each target row.
      for (int y = 0; y < h; y++) std::memcpy(p.Row(y), segment + 14 + 3L * w * y, size_t(3 * w));
      p.SetCompletion(h);
      ok = 1;
    }
  }
  std::free(segment);
  return ok;
}
