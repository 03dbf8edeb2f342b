// What the SVG fuzzer's build leaves out: the font engine (text is drawn
// through the fuzzer's own font finder), the fills and colour reduction
// that image scaling reaches (no document picture is pasted: there is no
// picture source in this build) and the raster image readers (pictures
// inside a drawing are SVG ones here, read and drawn in full).
#include "imaging/Fills.h"
#include "imaging/FreeType.h"
#include "imaging/ImageFile.h"
#include "imaging/Jpeg.h"
#include "imaging/Quantize.h"

FREE_FONT* FREE_TYPE::GrantFont(const char16_t*, unsigned, unsigned, int, TEXT<char16_t>**) { return nullptr; }
FONT_NAME* FREE_TYPE::FindFontPath(FONT_NAME*, unsigned&) { return nullptr; }
void FREE_FACE::RetainFont(FREE_FONT&, int) {}
void FREE_FACE::ReleaseFont(FREE_FONT&, int) {}
const char16_t* FREE_FONT::LayName() const { return nullptr; }
const char16_t* FREE_FONT::LayPath() const { return nullptr; }
FREE_FONT* FREE_FONT::Detach() { return nullptr; }

int FILL_CORE::Paint(PXMP&, AREA) { return 0; }
int QuantizeColors(PXMP&, int, int*, int*, unsigned) { return 0; }

int ReadImageFile(const char16_t*, PXMP&, ANMT*, AREA, SPWN*, unsigned) { return 0; }
void SetImageReadFailure(const char*) {}
int ReadPngFile(const char16_t*, PXMP&, const uint8_t*, int, unsigned) { return 0; }
int ReadGifFile(const char16_t*, PXMP&, ANMT*, const uint8_t*, int, unsigned) { return 0; }
int ReadWebpFile(const char16_t*, PXMP&, const uint8_t*, int, SPWN*, unsigned) { return 0; }
int ReadJpegFile(const char16_t*, PXMP&, JPEG_READ*, int, unsigned) { return 0; }
JPEG_READ::JPEG_READ() : state(Empty) {}
JPEG_READ::~JPEG_READ() {}
