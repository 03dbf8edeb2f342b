// The binding of the PDF library "lib/pagloom.so": the interfaces it calls
// back (font services and the document agent) and its thirteen functions,
// which the program looks up by their encoded symbol names. The library is
// built from these same declarations.
#pragma once
#include "core/Geometry.h"
#include "core/Text.h"

// The services the library asks of the program.
class PDFL_SRVR {
public:
  virtual ~PDFL_SRVR() = default;
  // The font folder list, at most `capacity` units, always terminated; 1
  // when a buffer was given.
  virtual int UserFontPath(char16_t* buffer, int capacity);
  // The font file of a font name (UTF-8), terminated; its style word, or 0.
  virtual int FindFontFile(const char* name, char16_t* buffer, int capacity);
};

// The callbacks of an open document's agent, in the order of their slots
// (after the destructors): the library calls them through this table.
class PDFL_AGNT {
public:
  virtual ~PDFL_AGNT() = default;
  // One rendered piece: rows of `depth` bits per pixel, `stride` bytes apart,
  // from (sourceX, sourceY) of the raster to (x, y); no raster: background.
  virtual int ShowPage(const unsigned char* raster, int depth, int stride, int sourceX, int sourceY, int x, int y,
                       int width, int height) {
    return 0;
  }
  // flags 1: the document's address and title as it opens or moves.
  virtual int ShowCaption(const char16_t* address, const char16_t* title, unsigned flags) { return 0; }
  virtual int ShowNotice(const char16_t* text) { return 0; }
  // The laid-out document's size at the current zoom.
  virtual int ResolveSurface(int width, int height) { return 0; }
  // The position of the view's top left corner in the document.
  virtual int UpdateTransform(int x, int y, int) { return 0; }
  virtual int ChangeCursor(unsigned kind) { return 0; }
  virtual int FeedPrinter(const unsigned char* raster, int depth, int stride, int width, int height) { return 0; }
  virtual int IsOperative() { return 1; }
  virtual int GetCredentials(unsigned kind) { return 0; }
  // A link to another document, relative to base (UTF-8); the library never
  // follows links itself.
  virtual int FetchDocument(const char16_t* address, const char* base, unsigned flags) { return 0; }
  virtual int DisplayMovie(const char16_t* address) { return 0; }
  virtual int LaunchProcess(const char16_t* program, const char16_t* arguments) { return 0; }
};

// Document properties.
struct PDFL_INFO {
  int pages;
  int width;   // first page, in points
  int height;
};

// The library's functions (global namespace; the encoded names carry the
// parameter types).
int ConfigurePdfLibrary(PDFL_SRVR& server, int, int, double gamma, int);
int OpenPdfDocument(const char16_t* path, int background, int, PDFL_AGNT* agent);
int SetPdfDimensions(int document, int width, int height, unsigned);
int SetPdfViewport(int document, unsigned mode, int a, int b, const char* text, unsigned);
int ShowPdfDocument(int document, unsigned);
int HandlePdfEvent(int document, unsigned kind, unsigned button, int x, int y, unsigned modifiers);
int FindPdfString(int document, const char16_t* text, unsigned flags);
int GetPdfSelection(int document, TEXT<char16_t>& text);
int WritePdfText(int document, const char16_t* path, int, int, unsigned mode);
int PrintPdfPages(int document, PAIR, int, int, unsigned);
int GetPdfProperties(int document, PDFL_INFO& info);
int GetPdfStation(int document, int, TEXT<char16_t>& text);
int ClosePdfDocument(int document);

// The encoded symbol names, in the order of the binding table.
constexpr const char* PdfLibrarySymbols[13] = {
    "_Z19ConfigurePdfLibraryR9PDFL_SRVRiidi", "_Z15OpenPdfDocumentPKDsiiP9PDFL_AGNT",
    "_Z16SetPdfDimensionsiiij",               "_Z14SetPdfViewportijiiPKcj",
    "_Z15ShowPdfDocumentij",                  "_Z14HandlePdfEventijjiij",
    "_Z13FindPdfStringiPKDsj",                "_Z15GetPdfSelectioniR4TEXTIDsE",
    "_Z12WritePdfTextiPKDsiij",               "_Z13PrintPdfPagesi4PAIRiij",
    "_Z16GetPdfPropertiesiR9PDFL_INFO",       "_Z13GetPdfStationiiR4TEXTIDsE",
    "_Z16ClosePdfDocumenti"};
