// JPEG files through libjpeg (release 6b interface): a decoder that lasts
// between calls (so one table stream serves many abbreviated images, and a
// picture decodes while its data arrives), and the writer. The movie-player
// bundle builds JPEG_READ itself and binds ReadJpegFile by name, so the
// member order and widths of JPEG_EXCP, JPEG_PUMP and JPEG_READ are fixed.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "imaging/Pixmap.h"

// The error side: the library's error manager with the program's functions,
// and the jump record that JpegErrorExit returns to (directly after it).
struct JPEG_EXCP {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

// Memory source that can suspend and resume.
struct JPEG_PUMP {
  jpeg_source_mgr source;
  const unsigned char* data;  // first caller byte not yet handed over
  long length;                // caller bytes not yet handed over; 0 = no memory data
  unsigned char ending[2];    // 0xFF 0xD9, handed over when the data runs out
  short suspend;              // non-zero while more data may arrive
  long skip;                  // bytes still to skip in data not yet handed over
};

// A decoder that survives between calls.
struct JPEG_READ {
  jpeg_decompress_struct decoder;
  JPEG_PUMP pump;
  JPEG_EXCP exception;
  int state;  // 0 nothing, 1 next call reads a header, 2 rows; 3 header read, start pending; 4 failed

  enum : int { Empty = 0, Header = 1, Rows = 2, Starting = 3, Failed = 4 };

  JPEG_READ();
  ~JPEG_READ();
  JPEG_READ(const JPEG_READ&) = delete;
  JPEG_READ& operator=(const JPEG_READ&) = delete;

  void Init() { state = Empty; }
  void Free();
  void Erase() {
    Free();
    Init();
  }
  int IsValid() const { return state > 0; }
};

// The encoder of one write call.
struct JPEG_MAKE {
  jpeg_compress_struct encoder;
  JPEG_EXCP exception;
  int state;  // 0 none, 1 created

  void Free();
};

// Reader flags.
constexpr unsigned JpegTablesOnly = 0x10000000u;
constexpr unsigned JpegFastDecoding = 0x4000000u;
constexpr unsigned JpegReduceColours = 0x1u;

// Decodes into the pixmap: from the reader's memory when it holds data,
// else from the file at path with a temporary reader. 1 when the call did
// its work (also when a suspended stream gave only some rows).
int ReadJpegFile(const char16_t* path, PXMP& pixmap, JPEG_READ* reader, int colours, unsigned flags);
// ReadJpegFile followed by ConvertModel(FullTint), with the same pixels and
// fields, decoded straight into the four-byte layout where the library can.
int ReadJpegFullTint(const char16_t* path, PXMP& pixmap, JPEG_READ* reader, int colours, unsigned flags);
// Writes a baseline JFIF file with one comment "Velunor\0"; quality outside
// 1..100 means 100. 0 on any failure, a disk error included.
int WriteJpegFile(PXMP& pixmap, const char16_t* path, int quality, unsigned flags);
// 1 when the file starts 0xFF 0xD8 0xFF and ends 0xFF 0xD9.
int IsJpegFile(const char16_t* path);
// The uncompressed thumbnail of a JFIF APP0 segment, as RgbColor.
int ReadJpegThumbnail(const char16_t* path, PXMP& pixmap);

void JpegErrorExit(j_common_ptr info);
void JpegEmitMessage(j_common_ptr info, int level);
void JpegOutputMessage(j_common_ptr info);
void JpegFormatMessage(j_common_ptr info, char* buffer);
void JpegResetHandler(j_common_ptr info);
void JpegInitSource(j_decompress_ptr info);
boolean JpegFillInputBuffer(j_decompress_ptr info);
void JpegSkipInputData(j_decompress_ptr info, long count);
void JpegTermSource(j_decompress_ptr info);

static_assert(offsetof(JPEG_EXCP, jump) == sizeof(jpeg_error_mgr));
static_assert(offsetof(JPEG_PUMP, source) == 0 && offsetof(JPEG_READ, decoder) == 0);
