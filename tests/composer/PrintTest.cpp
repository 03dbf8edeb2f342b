// Printing: the page loop, the print zoom and band sizes, and whole pages
// printed to the PDF print file, read back by poppler's pdfinfo and
// pdftotext; the screen layout comes back afterwards.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ComposerKit.h"
#include "sys/Printer.h"
#include "widgets/Globals.h"

namespace {

// Takes the place of real page output: it keeps each page number and top offset in the order the
// loop hands them out.
struct RECORD_BANDS : PRINT_BANDS {
  std::vector<std::pair<int, int>> pages;
  void Page(int number, int top) override { pages.push_back({number, top}); }
};

TEST(Print, ThePageLoopSkipsAndStopsWhereAsked) {
  struct CASE {
    // A "to" of 0 means no last page. Page n starts at (n - 1) * band even when earlier pages are
    // skipped, so page 3 of 500 px bands starts at 1000.
    int height, band, from, to;
    std::vector<std::pair<int, int>> pages;
  } cases[] = {
      {0, 500, 1, 0, {}},                              // an empty document prints no page
      {10, 500, 1, 0, {{1, 0}}},                       // a short one prints one
      {1200, 500, 1, 0, {{1, 0}, {2, 500}, {3, 1000}}},
      {2100, 500, 3, 0, {{3, 1000}, {4, 1500}, {5, 2000}}},  // pages 1 and 2 are skipped
      {2100, 500, 3, 2, {}},                           // from 3 to 2 prints nothing
      {2100, 500, 2, 3, {{2, 500}, {3, 1000}}},
      {2100, 0, 1, 0, {}},                             // no room between header and footer
      {2100, -10, 1, 0, {}},
  };
  for (const CASE& c : cases) {
    RECORD_BANDS bands;
    // The result counts the pages handed out, not the last page's number: starting at page 3 of 5
    // gives 3.
    EXPECT_EQ(PrintPageLoop(c.height, c.band, c.from, c.to, bands), int(c.pages.size()));
    EXPECT_EQ(bands.pages, c.pages) << c.height << " " << c.from << " " << c.to;
  }
}

TEST(Print, ZoomAndBandsFollowTheResolution) {
  // The zoom is 16.16 fixed point, scale percent times resolution over 102: 65536 * 150 / 102 is
  // 96376 after truncation. A scale of 0 counts as 100.
  EXPECT_EQ(PrintZoom(100, 150), 96376);
  EXPECT_EQ(PrintZoom(0, 150), 96376);
  EXPECT_EQ(PrintZoom(50, 102), 32768);
  EXPECT_EQ(PrintTextSize(150), 22);
  EXPECT_EQ(2 * PrintTextSize(150), 44);
}

// A page with an address and a title, and a test printer of its own.
struct PrintPage : ComposerPage {
  PRNT printer;
  std::string folder;
  void LayAddress(TEXT<char16_t>& a) override { a.Load(u"file:///tmp/report.html"); }
  void LayTitle(TEXT<char16_t>& t) override { t.Load(u"Quarterly Report"); }
  PrintPage() {
    const char* base = getenv("VELUNOR_TEST_TMP");
    // The process id in the name keeps test programs running at the same time out of each other's
    // print files.
    folder = std::string(base && *base ? base : "/tmp") + "/print-" + std::to_string(getpid());
    std::string make = "mkdir -p '" + folder + "'";
    EXPECT_EQ(system(make.c_str()), 0);
    // Must be set before Print, so that the print file lands in the folder Run reads from.
    setenv("VELUNOR_FIXED_TMP", folder.c_str(), 1);
    printer.name.Load(u"Test printer");
    // An inch is 2540 hundredths of a millimetre, so the page is 4 inches each way.
    printer.pageWidth = printer.pageLength = 2540 * 4;  // 600 x 600 px at 150 dpi
    printer.resolution[0] = printer.resolution[1] = 150;
    printer.scale = 100;
    PRNT* p = &printer;
    // The list holds a pointer to this object's member, so the destructor must take it out again
    // before the printer goes away.
    Global.printers.AppendItem(&p);
    Global.SetPrinter(&printer);
  }
  ~PrintPage() override {
    std::string remove = "rm -rf '" + folder + "'";
    EXPECT_EQ(system(remove.c_str()), 0);
    unsetenv("VELUNOR_FIXED_TMP");
    for (LIST<PRNT*>::NODE* n = Global.printers.first; n; n = n->next)
      if (n->item == &printer) {
        Global.printers.RemoveNode(n);
        // The loop must end here, since stepping on would read the node just removed.
        break;
      }
  }
  // A poppler tool's output on the print file.
  std::string Run(const std::string& tool, const char* after = "") {
    std::string command = tool + " '" + folder + "/printpreview' " + after + " 2>&1";
    std::string out;
    if (FILE* f = popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
      pclose(f);
    }
    return out;
  }
  int Pages() {
    std::string info = Run("pdfinfo");
    size_t at = info.find("Pages:");
    // The 6 skips "Pages:", and atoi passes over the blanks after it. Without that line, as when
    // no readable file was written, the answer is -1, which matches no expected count.
    return at == std::string::npos ? -1 : atoi(info.c_str() + at + 6);
  }
};

TEST(Print, TwoPagesReachThePrintFileWithTheirText) {
  PrintPage p;
  p.printer.options[PRINT_OPTION_HEADERS] = p.printer.options[PRINT_OPTION_FOOTERS] = 1;
  // Header and footer take 88 px of the 600 px page and leave 512, less than the spacer's height,
  // so the closing words fall on the second page.
  p.Load(u"<p>alpha opening words</p><div style='height:560px'></div><p>omega closing words</p>",
         u"body{margin:0} p{margin:0}");
  ASSERT_EQ(p.cmps.Print(0), 1);
  EXPECT_EQ(p.Pages(), 2);
  std::string text = p.Run("pdftotext -layout -q -nopgbrk", "-");
  for (const char* word : {"alpha opening words", "omega closing words", "Quarterly Report", "-1-", "-2-",
                           "file:///tmp/report.html"})
    EXPECT_NE(text.find(word), std::string::npos) << word << "\n" << text;
  EXPECT_EQ(text.find("-3-"), std::string::npos);
}

TEST(Print, FromPageSkipsTheFirstPages) {
  PrintPage p;
  p.printer.options[PRINT_OPTION_FOOTERS] = 1;
  // Page 1 is skipped but still counted: the file holds one page, and its footer reads "-2-".
  p.printer.firstPage = 2;
  p.Load(u"<p>alpha</p><div style='height:560px'></div><p>omega</p>", u"body{margin:0} p{margin:0}");
  ASSERT_EQ(p.cmps.Print(0), 1);
  EXPECT_EQ(p.Pages(), 1);
  std::string text = p.Run("pdftotext -q", "-");
  EXPECT_NE(text.find("omega"), std::string::npos) << text;
  EXPECT_NE(text.find("-2-"), std::string::npos) << text;
  EXPECT_EQ(text.find("alpha"), std::string::npos) << text;
}

TEST(Print, TheScreenLayoutComesBack) {
  PrintPage p;
  p.Load(u"<p>alpha</p><div style='height:2000px'></div>", u"body{margin:0}");
  // Set directly, so the position must survive a print that lays the page out at another size.
  p.cmps.scrollY = 40;
  int width = p.cmps.viewWidth, height = p.cmps.viewHeight, zoom = p.cmps.zoomFactor;
  int content = p.cmps.contentHeight;
  ASSERT_EQ(p.cmps.Print(0), 1);
  EXPECT_EQ(p.cmps.viewWidth, width);
  EXPECT_EQ(p.cmps.viewHeight, height);
  EXPECT_EQ(p.cmps.zoomFactor, zoom);
  EXPECT_EQ(p.cmps.scrollY, 40);
  EXPECT_EQ(p.cmps.contentHeight, content);
  EXPECT_EQ(p.cmps.printing, 0);
  // The plots themselves must be back at screen width, not only the stored sizes.
  EXPECT_EQ(ComposerPage::BorderBox(p.cmps.ShownPlot(p.doc.page.tree.LayBasicNode(HTML_TAG_BODY))).right, width);
}

TEST(Print, APageWithNoRoomBetweenHeaderAndFooterPrintsNothing) {
  struct CASE {
    int length;  // 1/100 mm at 150 dpi
    int done;
  } cases[] = {{1491, 0}, {1560, 1}};  // 88 px: the bands take all of it; 92 px: 4 px left
  // 1491 * 150 / 2540 is 88 px and 1560 gives 92. Each band is 44 px, twice the text size of 22.
  for (const CASE& c : cases) {
    PrintPage p;
    p.printer.pageLength = c.length;
    p.printer.options[PRINT_OPTION_HEADERS] = p.printer.options[PRINT_OPTION_FOOTERS] = 1;
    p.Load(u"<p>alpha</p>", u"body{margin:0}");
    EXPECT_EQ(p.cmps.Print(0), c.done) << c.length;
    // The view height comes back whether or not anything was printed.
    EXPECT_EQ(p.cmps.viewHeight, 600);
  }
}

TEST(Print, NoPrinterOrNoPrintFileMeansNothingPrinted) {
  PrintPage p;
  p.Load(u"<p>alpha</p>", u"body{margin:0}");
  p.printer.pageWidth = 0;  // the context cannot be bound
  EXPECT_EQ(p.cmps.Print(0), 0);
  // A print that fails must not leave the page in its printing state.
  EXPECT_EQ(p.cmps.printing, 0);
  Global.SetPrinter(nullptr);
  EXPECT_EQ(p.cmps.Print(0), 0);
}

}  // namespace
