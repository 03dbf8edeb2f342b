// The printer-bound drawing context writes a PDF page that pdfinfo reads.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "TempDir.h"
#include "sys/Printer.h"
#include "sys/System.h"

namespace {

// Gives what the command writes to its standard output, or an empty string if it can't be started.
// Error text is included only where the command redirects it.
std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, p)) out += buffer;
  pclose(p);
  return out;
}

TEST(PrintContext, A4PageAt150DpiIsReadable) {
  TempDir tmp;
  setenv("VELUNOR_FIXED_TMP", tmp.path().c_str(), 1);
  GRPH g;
  // A page needs both a configured context and a begun job: each BeginPrintPage before that gives
  // 0.
  ASSERT_EQ(g.BeginPrintPage(1), 0);  // no context yet
  ASSERT_EQ(g.ConfigurePage(PAIR(21000, 29700), AREA(500, 500, 500, 500), PAIR(150, 150), 0), 1);
  // Sizes are in hundredths of a millimetre: 21000 less two margins of 500 is 200 mm, and 200 /
  // 25.4 * 150 = 1181.1. The height is 287 mm, 1694.9, cut to 1694.
  EXPECT_EQ(g.width, 1181);
  EXPECT_EQ(g.height, 1694);
  EXPECT_EQ(g.BeginPrintPage(1), 0);  // before the job
  ASSERT_EQ(g.BeginPrintJob(u"t"), 1);
  ASSERT_EQ(g.BeginPrintPage(1), 1);
  AREA box(100, 100, 400, 300);
  g.Fill(&box, 1, 0x336699);
  g.Line(0, 5, 1000, 5, 2, 0xFF0000);
  g.Highlight(AREA(50, 50, 60, 60), 0x00FF00);
  g.EndPrintPage();
  g.EndPrintJob();
  g.Free();  // the file is complete once the context lets go
  std::string file = tmp.file("printpreview");
  FILE* f = fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char head[5] = {};
  EXPECT_EQ(fread(head, 1, 4, f), 4u);
  fclose(f);
  EXPECT_STREQ(head, "%PDF");
  if (system("command -v pdfinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdfinfo is not installed";
  std::string info = Output("pdfinfo '" + file + "' 2>&1 | tr -s ' '");
  EXPECT_NE(info.find("Pages: 1\n"), std::string::npos) << info;
  // One pixel of the context is one point in the PDF, so the page measures its pixel size and not
  // that of A4.
  EXPECT_NE(info.find("Page size: 1181 x 1694 pts"), std::string::npos) << info;
  EXPECT_EQ(info.find("Error"), std::string::npos) << info;
}

}  // namespace

namespace {

TEST(PrintContext, PrinterPageFacts) {
  TempDir tmp;
  setenv("VELUNOR_FIXED_TMP", tmp.path().c_str(), 1);
  PRNT p;
  p.pageWidth = 21000;
  p.pageLength = 29700;
  for (int& m : p.margins) m = 500;
  p.resolution[0] = p.resolution[1] = 0;  // behaves as 150 x 150
  GRPH g;
  EXPECT_EQ(g.Configure(p), 0);  // a printer without a name
  p.name.Load(u"Office");
  struct { int landscape, width, height; } cases[] = {{0, 1181, 1694}, {1, 1694, 1181}};
  for (auto& c : cases) {
    p.landscape = (unsigned char)c.landscape;
    ASSERT_EQ(g.Configure(p), 1);
    // The context holds the address of the printer, not a copy, so p must outlive its use there.
    EXPECT_EQ(g.printer, &p);
    // Landscape swaps the two printable extents.
    EXPECT_EQ(g.width, c.width);
    EXPECT_EQ(g.height, c.height);
  }
}

}  // namespace
