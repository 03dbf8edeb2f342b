// Image files: dispatch of reading and writing to each format's codec, the
// pattern and filter files as pixmaps, and the built-in stock images.
#pragma once
#include <cstdint>

#include "core/FormatCodes.h"
#include "core/Geometry.h"
#include "core/Stock.h"
#include "imaging/Pixmap.h"

struct SPWN;
class ANMT;
struct AGIF;
struct JPEG_READ;
class HTML_ELMT;
class PAGE;

// Still-image format codes the dispatch knows.
enum : unsigned {
  FormatJpeg = 0x20010001,
  FormatPng = 0x20010002,
  FormatTiff = 0x20010004,
  FormatGif = 0x20010005,
  FormatBmp = 0x20010006,
  FormatIco = 0x20010007,
  FormatWebp = 0x2001000A,
  FormatPatternFile = 0x2001000D,
  FormatFilterFile = 0x2001000E,
  FormatSwf = 0x20020002,
};

// Reader flag: fast, raw decoding (no gamma correction).
constexpr unsigned ReadRaw = 0x4000000;

// The codecs' entry points. Each returns 1 or 0; a codec not in this build
// fails with 0.
int ReadJpegFile(const char16_t* path, PXMP& pixmap, JPEG_READ* state, int, unsigned flags);
int ReadPngFile(const char16_t* path, PXMP& pixmap, const uint8_t* data, int length, unsigned flags);
int ReadGifFile(const char16_t* path, PXMP& pixmap, ANMT* animation, const uint8_t* data, int length,
                unsigned flags);
int ReadTiffFile(const char16_t* path, PXMP& pixmap, int, SPWN* worker, unsigned flags);
int ReadBmpFile(const char16_t* path, PXMP& pixmap, unsigned flags);
int ReadIcoFile(const char16_t* path, PXMP& pixmap, AREA area, SPWN* worker, unsigned flags);
int ReadWebpFile(const char16_t* path, PXMP& pixmap, const uint8_t* data, int length, SPWN* worker,
                 unsigned flags);
int ReadSvgFile(const char16_t* path, PXMP& pixmap, const uint8_t* data, int length, HTML_ELMT* element,
                int width, int height, double scale, PAGE* page, SPWN* worker, unsigned flags);
int ReadPdfFile(const char16_t* path, PXMP& pixmap, AREA area, SPWN* worker, unsigned flags);
int ReadSwfFile(const char16_t* path, PXMP& pixmap, ANMT* animation, SPWN* worker, unsigned flags);
int WriteJpegFile(PXMP& pixmap, const char16_t* path, int quality, unsigned flags);
int WritePngFile(PXMP& pixmap, const char16_t* path, int quality, unsigned flags);
int WriteTiffFile(PXMP& pixmap, const char16_t* path, int quality, unsigned flags);
int WriteGifFile(PXMP& pixmap, AGIF* animation, const char16_t* path, unsigned flags);
int WriteBmpFile(PXMP& pixmap, const char16_t* path, unsigned flags);

// Why the last image read on this thread failed, when its reader could tell
// (a file refused for the work it would take, say): a text for the user that
// lives as long as the program, or null. Each ReadImageFile starts with none.
const char* LayImageReadFailure();
void SetImageReadFailure(const char* reason);

// Reads the file by its suffix, then, failing that, by its content.
int ReadImageFile(const char16_t* path, PXMP& pixmap, ANMT* animation, AREA area, SPWN* worker,
                  unsigned flags);
// Writes by the format code (0: by the suffix; unknown: PNG); a path without
// a suffix gets the format's.
int WriteImageFile(PXMP& pixmap, const char16_t* path, unsigned format, int quality, unsigned flags);

int ReadPatternFile(const char16_t* path, PXMP& pixmap, unsigned flags);
int ReadFilterFile(const char16_t* path, PXMP& pixmap, unsigned flags);
int WritePatternFile(PXMP const& pixmap, const char16_t* path, const char16_t* name);
int WriteFilterFile(PXMP const& pixmap, const char16_t* path, const char16_t* name, int step, unsigned flags);

int ReadStockImage(STCK_INDX index, PXMP& pixmap);
// Stock PNG data for an "icon/" address; null for any other.
const unsigned char* FindStockData(const char* address, long& length, unsigned& format);

// The offset of a path's suffix (after its dot), or -1 when it has none.
long FindSuffix(const char16_t* path);

// The codecs the dispatch calls; ReadImageFile and WriteImageFile use
// DefaultImageCodecs. Passing another table lets a caller (or a test) put
// its own codecs in.
struct IMAGE_CODECS {
  int (*readJpeg)(const char16_t*, PXMP&, JPEG_READ*, int, unsigned);
  int (*readPng)(const char16_t*, PXMP&, const uint8_t*, int, unsigned);
  int (*readSvg)(const char16_t*, PXMP&, const uint8_t*, int, HTML_ELMT*, int, int, double, PAGE*, SPWN*,
                 unsigned);
  int (*readTiff)(const char16_t*, PXMP&, int, SPWN*, unsigned);
  int (*readGif)(const char16_t*, PXMP&, ANMT*, const uint8_t*, int, unsigned);
  int (*readBmp)(const char16_t*, PXMP&, unsigned);
  int (*readIco)(const char16_t*, PXMP&, AREA, SPWN*, unsigned);
  int (*readWebp)(const char16_t*, PXMP&, const uint8_t*, int, SPWN*, unsigned);
  int (*readPattern)(const char16_t*, PXMP&, unsigned);
  int (*readFilter)(const char16_t*, PXMP&, unsigned);
  int (*readPdf)(const char16_t*, PXMP&, AREA, SPWN*, unsigned);
  int (*readSwf)(const char16_t*, PXMP&, ANMT*, SPWN*, unsigned);
  int (*writeJpeg)(PXMP&, const char16_t*, int, unsigned);
  int (*writePng)(PXMP&, const char16_t*, int, unsigned);
  int (*writeTiff)(PXMP&, const char16_t*, int, unsigned);
  int (*writeGif)(PXMP&, AGIF*, const char16_t*, unsigned);
  int (*writeBmp)(PXMP&, const char16_t*, unsigned);
  int (*writePattern)(PXMP const&, const char16_t*, const char16_t*);
  int (*writeFilter)(PXMP const&, const char16_t*, const char16_t*, int, unsigned);
};
extern const IMAGE_CODECS DefaultImageCodecs;

int ReadImageFile(const IMAGE_CODECS& codecs, const char16_t* path, PXMP& pixmap, ANMT* animation, AREA area,
                  SPWN* worker, unsigned flags);
int WriteImageFile(const IMAGE_CODECS& codecs, PXMP& pixmap, const char16_t* path, unsigned format,
                   int quality, unsigned flags);
