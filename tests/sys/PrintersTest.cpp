/*
 * Checks the printer list and printer descriptions against a printing system made up by the test.
 * Both SYST::MakePrinterList and PRNT::Configure are steered through the global PrinterSource,
 * which UseSource points at a FAKE_SOURCE for one test and then puts back. The fake knows a single
 * printer by name, so any other name leads to the built-in description. The last test installs no
 * fake and runs on whatever source is in place.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "SysTestSupport.h"
#include "sys/Printer.h"
#include "sys/System.h"

namespace {

// A printing system of the test's own.
class FAKE_SOURCE : public PRINTER_SOURCE {
public:
  LIST<DEST> dests;
  TEXT<char> defaultName;
  bool ListDestinations(LIST<DEST>& out, TEXT<char>& name) override {
    // With no destinations added the fake reports failure, which MakePrinterList has to turn into
    // 0 and an emptied list.
    if (!dests.IsValid()) return false;
    out = dests;
    name = defaultName;
    return true;
  }
  bool Describe(const char* name, INFO& info) override {
    if (strcmp(name, "Laser") != 0) return false;
    // The A4 row asks for more than the starting margin of 2000 at the top alone. The letter row
    // asks for 3000 all round, which would show if a medium of another size were taken into
    // account.
    static const struct { const char* name; int w, l, left, top, right, bottom; } media[] = {
        {"iso_a4_210x297mm", 21000, 29700, 400, 2500, 420, 100},
        {"na_letter", 21590, 27940, 3000, 3000, 3000, 3000},
    };
    for (auto& m : media) {
      PRNT_PAGE page;
      page.name.Load(m.name);
      page.width = m.w;
      page.length = m.l;
      page.left = m.left;
      page.top = m.top;
      page.right = m.right;
      page.bottom = m.bottom;
      info.media.AppendItem(&page);
    }
    info.defaultMedia = *info.media.Top();
    for (const char* text : {"300dpi", "600x1200dpi"}) {
      PRNT_RSLT r;
      r.text.Load(text);
      r.Parse();
      info.resolutions.AppendItem(&r);
    }
    // The default is the last resolution, so a reader that simply took the first would give 300
    // and not 600 x 1200.
    info.defaultResolution = *info.resolutions.Bottom();
    return true;
  }
};

// Swaps the global source for the life of a scope. The source has to be declared before the guard,
// so that it is destroyed after the global has stopped pointing to it.
struct UseSource {
  PRINTER_SOURCE* old;
  explicit UseSource(PRINTER_SOURCE* s) : old(PrinterSource) { PrinterSource = s; }
  ~UseSource() { PrinterSource = old; }
};

}  // namespace

TEST(Printers, ListMarksDefaultAndStoppedPrinters) {
  FAKE_SOURCE source;
  UseSource use(&source);
  LIST<TEXT<char16_t> > printers;
  TEXT<char16_t> stale = T("stale");
  printers.AppendItem(&stale);
  EXPECT_EQ(SYST::MakePrinterList(printers), 0);
  EXPECT_FALSE(printers.IsValid());
  for (auto [name, stopped] : {std::pair{"office", false}, {"lab", true}, {"Home", false}}) {
    PRINTER_SOURCE::DEST d;
    d.name.Load(name);
    d.stopped = stopped;
    source.dests.AppendItem(&d);
  }
  source.defaultName.Load("HOME");
  ASSERT_EQ(SYST::MakePrinterList(printers), 1);
  std::vector<std::pair<std::string, unsigned> > got;
  for (auto it = printers.Top(); it; ++it) got.push_back({Narrow(*it), it.Remarks()});
  // The remarks are 1 for the default printer and 16 for a stopped one. The default was given as
  // "HOME" and still marks "Home", so case does not count, and the list shows the name of the
  // destination.
  std::vector<std::pair<std::string, unsigned> > want = {{"office", 0}, {"lab", 16}, {"Home", 1}};
  EXPECT_EQ(got, want);
}

TEST(Printers, UnknownPrinterGetsTheBuiltInDescription) {
  FAKE_SOURCE source;
  UseSource use(&source);
  PRNT printer;
  EXPECT_EQ(printer.Configure(nullptr, 100, 0), 0);
  EXPECT_EQ(printer.Configure(u"", 100, 0), 0);
  ASSERT_EQ(printer.Configure(u"Nowhere", 90, 0x1F), 1);
  ASSERT_EQ(printer.media.count, 3);
  EXPECT_EQ(Narrow(printer.media.data[0].name), "A3");
  EXPECT_EQ(Narrow(printer.media.data[2].name), "A5");
  // Entry 1 lies between A3 and A5 and has the length of A4, the size the page starts with.
  EXPECT_EQ(printer.media.data[1].length, 29700);
  EXPECT_EQ(printer.pageWidth, 21000);
  EXPECT_EQ(printer.pageLength, 29700);
  for (int m : printer.margins) EXPECT_EQ(m, 2000);
  EXPECT_EQ(printer.resolution[0], 300);
  EXPECT_EQ(printer.resolution[1], 300);
  ASSERT_EQ(printer.resolutions.count, 3);
  EXPECT_EQ(Narrow(printer.resolutions.data[2].text), "600 dpi");
  EXPECT_EQ(printer.scale, 90);
  // The argument 0x1F has its five low bits set and turns on each option.
  for (unsigned char o : printer.options) EXPECT_EQ(o, 1);
}

TEST(Printers, KnownPrinterRaisesMarginsButNeverLowersThem) {
  FAKE_SOURCE source;
  UseSource use(&source);
  PRNT printer;
  ASSERT_EQ(printer.Configure(u"Laser", 100, 0), 1);
  EXPECT_EQ(printer.media.count, 2);
  EXPECT_EQ(printer.pageWidth, 21000);
  EXPECT_EQ(printer.resolution[0], 600);
  EXPECT_EQ(printer.resolution[1], 1200);
  EXPECT_EQ(printer.margins[0], 2000);
  // Each margin becomes the larger of its present value and the one the medium asks for: 2000
  // against 2500 at the top gives 2500, 2000 against 400 stays.
  EXPECT_EQ(printer.margins[1], 2500);
  EXPECT_EQ(printer.margins[3], 2000);
  // The dialog set smaller margins: a later description keeps them where no
  // medium of the page size asks for more.
  for (int& m : printer.margins) m = 500;
  ASSERT_EQ(printer.Configure(u"Laser", 100, 0), 1);
  EXPECT_EQ(printer.margins[0], 500);
  // From 500 the same rule raises the top to 2500 again, while 400, 420 and 100 leave the others
  // alone. The 3000 of the letter medium does not count, as its size is not that of the page.
  EXPECT_EQ(printer.margins[1], 2500);
  EXPECT_EQ(printer.margins[2], 500);
  EXPECT_EQ(printer.margins[3], 500);
}

TEST(Printers, ResolutionTexts) {
  struct { const char* text; int x, y; } cases[] = {
      {"600x1200dpi", 600, 1200}, {"300dpi", 300, 300}, {"150 dpi", 150, 150}, {"dpi", 0, 0}};
  for (auto& c : cases) {
    PRNT_RSLT r;
    r.text.Load(c.text);
    // A single number serves both directions, a space before "dpi" does no harm, and a text
    // without a number gives 0 for both.
    r.Parse();
    EXPECT_EQ(r.horizontal, c.x) << c.text;
    EXPECT_EQ(r.vertical, c.y) << c.text;
  }
}

TEST(Printers, TheSystemSourceAnswersWithoutAServer) {
  LIST<TEXT<char16_t> > printers;
  EXPECT_EQ(SYST::MakePrinterList(printers), printers.IsValid() ? 1 : 0);
  PRNT printer;
  // No system should know this name, so the result is the built-in description whether or not a
  // printing service runs.
  EXPECT_EQ(printer.Configure(u"velunor-no-such-printer", 100, 0), 1);
  EXPECT_EQ(printer.media.count, 3);
}
