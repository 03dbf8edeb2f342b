// PNG files through libpng: reading into a pixmap (from a file or from
// memory, rows handed over in groups so other threads can show them while
// the image decodes) and writing a pixmap. The movie-player bundle binds
// ReadPngFile by name.
#pragma once
#include "core/Text.h"
#include "imaging/Pixmap.h"

// Reader flag: one pass, no interlace handling, no gamma correction.
constexpr unsigned PngRawDecoding = 0x4000000u;
// Writer flags: Adam7 interlacing; convert the caller's pixmap in place.
constexpr unsigned PngInterlaced = 0x1u;
constexpr unsigned PngInPlace = 0x2000000u;

// Decodes the PNG at path, or the length bytes at data when data is not
// null. 1 on success; after a failure the pixmap may be partly filled.
int ReadPngFile(const char16_t* path, PXMP& pixmap, const unsigned char* data, int length, unsigned flags);
// Writes the pixmap to path (created or truncated); quality is not used.
int WritePngFile(PXMP& pixmap, const char16_t* path, int quality, unsigned flags);
// Encodes the pixmap as PNG bytes in memory, replacing out's content.
int WritePngBytes(PXMP& pixmap, TEXT<unsigned char>& out, unsigned flags);
// 1 when the file starts with the PNG signature.
int IsPngFile(const char16_t* path);

// The display gamma: "SCREEN_GAMMA", else 2.2.
double LayDisplayGamma();
