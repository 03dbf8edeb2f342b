// Windows bitmap (BMP) files read and written, and Windows icon (ICO) files
// read, with code of the program's own.
#pragma once
#include "core/Geometry.h"
#include "imaging/Pixmap.h"

// Sizes of the header after the file header: the core header, the info
// header, and the later ones that extend it (with masks, with the alpha mask,
// V4, V5). OS/2's 64-byte header is another format and is refused.
inline constexpr unsigned BmpCoreHeaderSize = 12;
inline constexpr unsigned BmpInfoHeaderSize = 40;
inline constexpr unsigned BmpExtendedHeaderSizes[4] = {52, 56, 108, 124};

struct SPWN;

// Reads a BMP file (1, 4, 8, 16, 24 or 32 bits, uncompressed, RLE8, RLE4 or
// bit fields; the info header or a later one that extends it, or the OS/2
// header). Flags are not used. 1 on success.
int ReadBmpFile(const char16_t* path, PXMP& pixmap, unsigned flags);
// Writes an uncompressed bottom-up BMP. Flag 0x2000000 converts the caller's
// pixmap in place (left flipped and with red and blue exchanged).
int WriteBmpFile(PXMP& pixmap, const char16_t* path, unsigned flags);
// 1 when the file starts with "BM" and a 40- or 12-byte information header.
int IsBmpFile(const char16_t* path);
// Reads one image of an icon file as FullTint: the entry of the wanted size
// (right - left, bottom - top), or the first for a zero size.
int ReadIcoFile(const char16_t* path, PXMP& pixmap, AREA size, SPWN* worker, unsigned flags);

// Run-length decoding into an 8- or 4-bit raster (rows in file order); never
// writes outside the raster nor reads past `end`.
void DecodeBmpRle(const uint8_t* data, const uint8_t* end, PXMP& pixmap, int bits);
