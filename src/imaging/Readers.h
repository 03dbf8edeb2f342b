// Readers that hand the work to another component: WebP through libwebp
// (loaded from "lib/"), SVG through the SVG renderer, SWF to the animation
// host, and the first page of a PDF through the PDF library "lib/pagloom.so".
#pragma once
#include <cstdint>

#include "core/Geometry.h"
#include "imaging/PdfLibrary.h"
#include "imaging/Pixmap.h"

struct SPWN;
class ANMT;
class HTML_ELMT;
class PAGE;

// Binds libwebp once; 1 when bound (a failed load is tried again next time).
int AttachModule();
// The features' format of a lossless image.
inline constexpr int WebpLosslessFormat = 2;
int ReadWebpFile(const char16_t* path, PXMP& pixmap, const uint8_t* data, int size, SPWN* worker, unsigned flags);

// The SVG renderer sits above imaging; it gives its entry points here at
// start. Without them SVG files fail cleanly with 0.
struct SVG_IMAGE_ENTRIES {
  // Width, height, and the ratio pair as the renderer measures them.
  bool (*extents)(const char16_t* path, const unsigned char* data, long size, HTML_ELMT* element, PAGE* page,
                  AREA& extents);
  // The worker, when given, stops a long drawing once it is cancelled.
  bool (*render)(const char16_t* path, const unsigned char* data, long size, HTML_ELMT* element, int width,
                 int height, double rotation, double gamma, PAGE* page, PXMP& target, SPWN* worker);
};
void RegisterSvgRenderer(const SVG_IMAGE_ENTRIES* entries);

// Pictures drawn at their own size are held to this many pixels (the
// longer side scaled down, the proportions kept).
constexpr long SvgOwnSizeLimit = 4096L * 4096L;
// The size of an SVG picture without one of its own.
constexpr int SvgFallbackWidth = 600;
constexpr int SvgFallbackHeight = 400;

// The extent record of an SVG image (width, height, ratio width, ratio
// height; see the renderer); 0 when it cannot be read or has no size.
int ScanSvgFile(const char16_t* path, const unsigned char* data, int length, HTML_ELMT* element, PAGE* page,
                AREA& extents);
// Renders an SVG image into a 32-bit pixmap of width x height (its own size
// when either is 0), turned by angle degrees.
int ReadSvgFile(const char16_t* path, PXMP& pixmap, const uint8_t* data, int length, HTML_ELMT* element, int width,
                int height, double angle, PAGE* page, SPWN* worker, unsigned flags);

int ReadSwfFile(const char16_t* path, PXMP& pixmap, ANMT* animation, SPWN* worker, unsigned flags);
// 1 when 32 bytes can be read, starting "FWS" or "CWS" with a version 1..63.
int IsSwfFile(const char16_t* path);

// Loads, binds and configures the PDF library once; 1 when available. A
// failed configuration makes every later call fail too.
int LoadPdfLibrary();
// Renders the first page into a 24-bit pixmap of the size's width and
// height; flag 0x2 is the thumbnail variant.
int ReadPdfFile(const char16_t* path, PXMP& pixmap, AREA size, SPWN* worker, unsigned flags);

// The bound PDF library functions (null until bound).
struct PDFL_BINDING {
  decltype(&ConfigurePdfLibrary) configure;
  decltype(&OpenPdfDocument) open;
  decltype(&SetPdfDimensions) dimensions;
  decltype(&SetPdfViewport) viewport;
  decltype(&ShowPdfDocument) show;
  decltype(&HandlePdfEvent) event;
  decltype(&FindPdfString) find;
  decltype(&GetPdfSelection) selection;
  decltype(&WritePdfText) text;
  decltype(&PrintPdfPages) print;
  decltype(&GetPdfProperties) properties;
  decltype(&GetPdfStation) station;
  decltype(&ClosePdfDocument) close;
};
// The binding after a successful LoadPdfLibrary.
const PDFL_BINDING& LayPdfBinding();

extern PDFL_SRVR PdfFileServer;

// The agent of one ReadPdfFile call: takes the rendered pieces.
class SNAP_AGNT : public PDFL_AGNT {
public:
  PXMP* target = nullptr;
  int background = -1;

  int ShowPage(const unsigned char* raster, int depth, int stride, int sourceX, int sourceY, int x, int y,
               int width, int height) override;
};

