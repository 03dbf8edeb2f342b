// PRNT: one printer with the settings of the next print job (lengths in
// hundredths of a millimetre, resolutions in dots per inch), and the source
// of printer facts (CUPS, or a test's own).
#pragma once
#include "core/Geometry.h"
#include "core/Nodes.h"
#include "core/Text.h"

struct _cups_raster_s;

struct PRNT_PAGE {
  TEXT<char16_t> name;
  int width, length;
  int left, top, right, bottom;
  PRNT_PAGE() : width(0), length(0), left(0), top(0), right(0), bottom(0) {}
};

struct PRNT_RSLT {
  TEXT<char16_t> text;
  int horizontal, vertical;
  PRNT_RSLT() : horizontal(0), vertical(0) {}
  // Reads "600x1200dpi" or "300dpi" into the two numbers.
  void Parse();
};

// What the printing system tells about its printers.
class PRINTER_SOURCE {
public:
  struct DEST {
    TEXT<char> name;
    bool stopped;    // stopped, or refusing jobs
    DEST() : stopped(false) {}
    bool operator==(const DEST& o) const { return name == o.name; }
  };
  struct INFO {
    LIST<PRNT_PAGE> media;       // the ready media
    PRNT_PAGE defaultMedia;      // width 0: none
    LIST<PRNT_RSLT> resolutions;
    PRNT_RSLT defaultResolution;  // 0: none
  };
  virtual ~PRINTER_SOURCE() {}
  // The destinations in the system's order; false when there are none.
  virtual bool ListDestinations(LIST<DEST>& out, TEXT<char>& defaultName) = 0;
  // The description of a named printer; false when it is unknown.
  virtual bool Describe(const char* name, INFO& info) = 0;
};

// The CUPS source; PRNT and SYST::MakePrinterList ask PrinterSource, which a
// test may point at its own.
PRINTER_SOURCE& CupsPrinterSource();
extern PRINTER_SOURCE* PrinterSource;

class PRNT {
public:
  typedef PRNT_PAGE PAGE;
  typedef PRNT_RSLT RSLT;

  TEXT<char16_t> name;
  POOL<PAGE> media;
  POOL<RSLT> resolutions;
  int pageWidth, pageLength;
  int margins[4];  // left, top, right, bottom
  int resolution[2];
  int firstPage, lastPage;
  int copies;
  int scale;
  unsigned char landscape;
  unsigned char twoSided;
  unsigned char option;
  unsigned char collate;
  unsigned char options[5];

  PRNT();
  ~PRNT();
  PRNT(const PRNT&) = delete;
  PRNT& operator=(const PRNT&) = delete;

  int Configure(const char16_t* printer, int scaling, unsigned optionWord);

  // The margins as left, top, right, bottom; mode 3 turns them with the page
  // of a landscape printer: (top, right, bottom, left). Returns 1.
  int LayMargins(AREA& out, unsigned mode) const {
    if ((mode & 3) == 3 && landscape) out = AREA(margins[1], margins[2], margins[3], margins[0]);
    else out = AREA(margins[0], margins[1], margins[2], margins[3]);
    return 1;
  }

  // Raster printing to CUPS (no caller in the program).
  _cups_raster_s* BeginPrintJob(POOL<char>& file);
  int BeginPrintPage(_cups_raster_s* stream, int width, int height, int bitsPerPixel);
  int PrintRow(_cups_raster_s* stream, unsigned char* row, int bytes);
  int EndPrintJob(_cups_raster_s* stream, const char* file);
};
