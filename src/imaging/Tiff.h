// TIFF files with the program's own coders: reading the first image of a
// file (strips; none, PackBits or LZW; grey, RGB or palette) and writing
// little-endian files with one directory of 16 entries.
#pragma once
#include <cstdint>

#include "imaging/Pixmap.h"

struct SPWN;

// Writer flags choosing the compression.
constexpr unsigned TiffLzw = 0x100u;
constexpr unsigned TiffPackBits = 0x200u;

int ReadTiffFile(const char16_t* path, PXMP& pixmap, int reserved, SPWN* worker, unsigned flags);
int IsTiffFile(const char16_t* path);
int WriteTiffFile(PXMP& pixmap, const char16_t* path, int quality, unsigned flags);

// The strip coders: each returns the bytes produced, never more than `room`,
// and never reads past `length` input bytes.
long DecodeTiffPackBits(const uint8_t* in, long length, uint8_t* out, long room);
long DecodeTiffLzw(const uint8_t* in, long length, uint8_t* out, long room);
// Encoders: `out` must hold EncodedTiffBound(length) bytes.
long EncodeTiffPackBits(const uint8_t* in, long rowSize, long rows, uint8_t* out);
long EncodeTiffLzw(const uint8_t* in, long length, uint8_t* out);
inline long EncodedTiffBound(long length) { return 2 * length + 64; }
