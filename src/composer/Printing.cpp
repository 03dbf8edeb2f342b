// Printing: the page is laid out again for the printer's page and
// resolution, cut into page-high bands, and each band goes to the PDF print
// file with an optional header (address, date, title, rule) and footer (page
// number); the screen layout is restored afterwards. Text reaches the file
// as PDF text in the standard sans-serif face, so that the file carries it.
#include <ctime>

#include "composer/Composer.h"
#include "imaging/FreeType.h"
#include "sys/Graphics.h"
#include "sys/PdfWriter.h"
#include "sys/Printer.h"
#include "widgets/Globals.h"

// Pages are numbered from 1, and skipped ones still advance y, so a page keeps its number and
// place in any range. A content height of 2500 with bands of 1000 gives tops 0, 1000 and 2000;
// asking for 2 to 2 emits only the one at 1000. A toPage of 0 or less means no upper limit.
// Returns the number of pages emitted.
int PrintPageLoop(int contentHeight, int pageBand, int fromPage, int toPage, PRINT_BANDS& bands) {
  // A band of zero would never advance y and the loop would not end.
  if (pageBand <= 0) return 0;
  int emitted = 0;
  for (int p = 1, y = 0; y < contentHeight; ++p, y += pageBand) {
    if (toPage > 0 && p > toPage) break;
    if (p >= fromPage) {
      bands.Page(p, y);
      ++emitted;
    }
  }
  return emitted;
}

int PrintZoom(int scaling, int dpi) {
  // 16.16 fixed point, rounded: 100 percent is 65536 and 80 percent is 52429. A scaling of zero or
  // less counts as 100. The 64-bit type keeps the product with dpi from overflowing.
  int64_t S = (int64_t(scaling > 0 ? scaling : 100) * 65536 + 50) / 100;
  return int(S * dpi / PRINT_SCREEN_DPI);
}

namespace {

// The header and footer face: URW's Nimbus Sans under either of its names.
FREE_FONT* GrantPrintFont(FREE_TYPE* fonts, int size) {
  // A font returned from here is given back by the caller with Detach.
  if (!fonts) return nullptr;
  FREE_FONT* f = fonts->GrantFont(u"nimbus sans L", 0, 0, size, nullptr);
  if (!f) f = fonts->GrantFont(u"Nimbus Sans", 0, 0, size, nullptr);
  return f;
}

// Text at (x, top) in device pixels, as PDF text of size px.
void PrintText(GRPH& g, const char16_t* text, long length, int x, int top, int size, int ascent) {
  if (!g.pdf || !text || length <= 0) return;
  TEXT<char> bytes;
  for (long i = 0; i < length; ++i) {
    char16_t c = text[i];
    // One byte goes out for each 16-bit unit: control characters become spaces and anything above
    // 0xFF a question mark, so a surrogate pair prints two.
    char b = c < 0x20 ? ' ' : c <= 0xFF ? char(c) : '?';
    bytes.Append(&b, 1);
  }
  int baseline = top + (ascent > 0 ? ascent : size * 4 / 5);
  // PDF counts y upwards from the bottom. On a page 1000 high, text at top 100 with an ascent of
  // 16 has its baseline at 116 and is written at 884.
  g.pdf->Text(x, g.height - baseline, size, bytes.data, bytes.count);
}

int Measure(FREE_FONT* f, const char16_t* text, long length) {
  return f && text && length > 0 ? f->Measure(text, int(length), 0) : 0;
}

// The document's text runs whose top lies in one page band.
class BAND_PRINTER : public PRINT_BANDS {
public:
  HTML_CMPS& cmps;
  GRPH& graphics;
  int h, height;
  bool headers, footers;
  BAND_PRINTER(HTML_CMPS& c, GRPH& g, int textSize, bool withHeaders, bool withFooters)
      : cmps(c), graphics(g), h(textSize), height(g.height), headers(withHeaders), footers(withFooters) {}

  // Sets pageArea before calling PrintHeader and PrintFooter, since both find their strips from
  // its edges. The context calls nest and are closed in reverse order at the end.
  void Page(int number, int top) override {
    graphics.BeginPrintPage(number);
    graphics.BeginPrintChunk();
    graphics.Hold();
    cmps.pageArea = AREA(0, 0, graphics.width, graphics.height);
    if (headers) {
      cmps.pageArea.top = 2 * h;
      cmps.PrintHeader(graphics, h);
    }
    if (footers) {
      cmps.pageArea.bottom -= 2 * h;
      cmps.PrintFooter(graphics, number, h);
    }
    cmps.dirtyArea = cmps.pageArea;
    // Comes to the same height as the band Print steps by, so successive pages neither overlap nor
    // leave a gap.
    int band = cmps.pageArea.bottom - cmps.pageArea.top;
    for (PLOT* p = cmps.plots[cmps.shownSet].FirstItem(); p; p = cmps.plots[cmps.shownSet].NextItem()) {
      if (!p->IsValid() || !p->IsRun() || !p->text || (p->plotFlags & (PLOT_HIDDEN | PLOT_INVISIBLE))) continue;
      int y = HTML_CMPS::DocumentY(p->container, p->box.top);
      // A run belongs to the page its top falls in. With top and band both 900, a run at 1790
      // prints here, even if it reaches past the edge, and one at 1800 goes to the next page.
      if (y < top || y >= top + band) continue;
      int x = p->box.left;
      // A box's left is relative to its container's content, so the content origins are added up
      // to the outermost container.
      for (const PLOT* c = p->container; c; c = c->container) x += c->OriginX();
      int size = p->element && p->element->format->font.size > 0 ? p->element->format->font.size : p->ascent + p->descent;
      PrintText(graphics, p->text->data, p->text->count, x + cmps.pageArea.left, y - top + cmps.pageArea.top, size,
                p->ascent);
    }
    graphics.Release();
    graphics.EndPrintChunk();
    graphics.EndPrintPage();
  }
};

}  // namespace

// Fills the strip of two text heights above pageArea.top: address left, date right, title between
// them and a rule below. Without a page there is no font either, so the early return also guards
// the uses of page that follow.
void HTML_CMPS::PrintHeader(GRPH& g, int h) {
  g.Clip(AREA());
  FREE_FONT* f = GrantPrintFont(page ? page->LayFonts() : nullptr, h);
  if (!f) return;
  int y = pageArea.top - 2 * h;
  TEXT<char16_t> address, title;
  page->LayAddress(address);
  page->LayTitle(title);
  int wa = 0;
  if (address.count > 0) {
    PrintText(g, address.data, address.count, pageArea.left, y, h, f->ascent);
    wa = Measure(f, address.data, address.count);
  }
  char date[PRINT_DATE_BYTES] = "";
  time_t now = time(nullptr);
  struct tm local;
  // Stays 0 if the time cannot be converted or the date does not fit; the date is then left out
  // and takes no width.
  size_t n = localtime_r(&now, &local) ? strftime(date, sizeof date, "%x", &local) : 0;
  char16_t wide[PRINT_DATE_BYTES];
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended.
  for (size_t i = 0; i < n; ++i) wide[i] = char16_t(static_cast<unsigned char>(date[i]));
  int wd = Measure(f, wide, long(n));
  if (n) PrintText(g, wide, long(n), pageArea.right - wd, y, h, f->ascent);
  if (title.count > 0) {
    int wt = Measure(f, title.data, title.count);
    int room = pageArea.right - wd - wa - pageArea.left - wt;
    // The title is centred between address and date, not on the page: with widths 1000, 300, 100
    // and 200 for page, address, date and title, room is 400 and the title starts at 500. It is
    // dropped when too little room is left.
    if (room > PRINT_TITLE_SPARE) PrintText(g, title.data, title.count, room / 2 + wa + pageArea.left, y, h, f->ascent);
  }
  g.Line(pageArea.left, y + h + h / 3, pageArea.right, y + h + h / 3, 1, 0);
  f->Detach();
}

void HTML_CMPS::PrintFooter(GRPH& g, int number, int h) {
  if (!number) return;
  g.Clip(AREA());
  FREE_FONT* f = GrantPrintFont(page ? page->LayFonts() : nullptr, h);
  if (!f) return;
  char digits[16];
  int n = snprintf(digits, sizeof digits, "-%d-", number);
  char16_t text[16];
  for (int i = 0; i < n; ++i) text[i] = char16_t(digits[i]);
  int w = Measure(f, text, n);
  int middle = (pageArea.left + pageArea.right) / 2;
  // Relies on pageArea.bottom having been raised by two text heights: at h = 20 the number starts
  // 15 below it and stays within the 40 of the strip.
  PrintText(g, text, n, middle - w / 2, pageArea.bottom + 3 * h / 4, h, f->ascent);
  f->Detach();
}

// Borrows the composer's own view for the job: saves it, lays the page out at the printer's zoom
// and size, prints the bands, then restores and lays out again. Returns 1 if the job was begun and
// left a band to print in, else 0.
int HTML_CMPS::Print(unsigned) {
  PRNT* printer = page ? Global.LayPrinter() : nullptr;
  if (!printer) return 0;
  TEXT<char16_t> job;
  page->LayAddress(job);
  AREA keptArea = pageArea;
  int keptZoom = zoomFactor, keptX = scrollX, keptY = scrollY, keptWidth = viewWidth, keptHeight = viewHeight;
  GRPH g;
  bool started = g.Configure(*printer) && g.BeginPrintJob(job.data);
  if (started) {
    printing = 1;
    int dpi = printer->resolution[1] > 0 ? printer->resolution[1] : PRINT_DEFAULT_DPI;
    int zoom = PrintZoom(printer->scale, dpi);
    // Keeping the layout scales the view width with the zoom, so lines break much as on screen:
    // 1000 at zoom 0x10000 becomes 3000 at 0x30000. Otherwise the text is fitted to the printer's
    // page width.
    if (printer->options[PRINT_OPTION_KEEP_LAYOUT] && viewWidth > 0)
      viewWidth = int(int64_t(viewWidth) * zoom / (keptZoom ? keptZoom : 0x10000));
    else
      viewWidth = g.width;
    viewHeight = g.height;
    zoomFactor = zoom;
    outdated |= CMPS_OUT_FULL;
    // View size and zoom must be set by now, and the page loop below needs the content height of
    // this layout.
    Rebuild(nullptr, 0);
    int h = PrintTextSize(dpi);
    bool headers = printer->options[PRINT_OPTION_HEADERS], footers = printer->options[PRINT_OPTION_FOOTERS];
    int band = g.height - (headers ? 2 * h : 0) - (footers ? 2 * h : 0);
    BAND_PRINTER bands(*this, g, h, headers, footers);
    // Headers and footers filling the whole page leave no band: nothing prints.
    if (band <= 0) started = false;
    else PrintPageLoop(contentHeight, band, printer->firstPage > 1 ? printer->firstPage : 1, printer->lastPage, bands);
    printing = 0;
    exposedArea = AREA();
    g.EndPrintJob();
  }
  // The screen layout comes back whatever happened.
  pageArea = keptArea;
  zoomFactor = keptZoom;
  viewWidth = keptWidth;
  viewHeight = keptHeight;
  scrollX = keptX;
  scrollY = keptY;
  outdated |= CMPS_OUT_FULL;
  Rebuild(nullptr, 0);
  if (printer->options[PRINT_OPTION_FRAMES]) page->DistributePrint();
  g.Free();
  return started ? 1 : 0;
}
