// The PDF and screenshot writers over a file already there, with the n-th
// file call (create, write, sync, rename) failing in turn, as an I/O error or
// a full disk: each failure leaves the old file byte for byte and nothing
// beside it; the first run without a fault writes what a run without faults
// writes, which pdfinfo or ImageMagick reads. The name is not UTF-8, so it
// must be kept as bytes.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FileBytes.h"
#include "TempDir.h"
#include "core/Replace.h"
#include "sys/PdfWriter.h"
#include "sys/SmokeRun.h"

namespace {

// Two pages: paths, an image with a soft mask (enough to pass the stream
// buffer several times) and a graphic state.
int WritePdf(const std::string& path, int seed) {
  PDFW pdf;
  if (!pdf.Open(path.c_str(), 300, 200)) return 0;
  std::vector<unsigned char> rgb(120 * 90 * 3), alpha(120 * 90);
  unsigned state = unsigned(seed) * 2654435761u;
  for (auto& b : rgb) b = (unsigned char)((state = state * 1103515245u + 12345u) >> 24);
  for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = (unsigned char)(i * 7);
  pdf.BeginPage();
  pdf.Operator("%d %d %d %d re f\n", 10, 10, 100 + seed, 50);
  int image = pdf.Image(rgb.data(), alpha.data(), 120, 90);
  pdf.Operator("q 120 0 0 90 20 20 cm /I%d Do Q\n", image);
  pdf.EndPage();
  pdf.BeginPage();
  int g = pdf.GraphicState(0.5, 1);
  pdf.Operator("/G%d gs 0 0 m 300 200 l S\n", g);
  pdf.EndPage();
  return pdf.Close();
}

// 160 x 120 of noise (so the packed data passes the stream buffer), pixel
// (3, 2) a known colour.
int WritePng(const std::string& path, int seed) {
  std::vector<unsigned char> argb(160 * 120 * 4);
  unsigned state = unsigned(seed) * 2654435761u;
  for (auto& b : argb) b = (unsigned char)((state = state * 1103515245u + 12345u) >> 24);
  unsigned char* p = &argb[(2 * 160 + 3) * 4];
  p[1] = 0x12, p[2] = 0x34, p[3] = (unsigned char)(0x50 + seed);
  return WriteArgbPng(path.c_str(), argb.data(), 160, 120, 160 * 4);
}

std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, p)) out += buffer;
  pclose(p);
  return out;
}

void CheckPdf(const std::string& file) {
  if (system("command -v pdfinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdfinfo is not installed";
  std::string info = Output("pdfinfo '" + file + "' 2>&1 | tr -s ' '");
  EXPECT_NE(info.find("Pages: 2\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size: 300 x 200 pts"), std::string::npos) << info;
  EXPECT_EQ(info.find("Error"), std::string::npos) << info;
}

void CheckPng(const std::string& file) {
  if (system("command -v identify >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
  std::string info = Output("identify -format '%m %w %h %[hex:u.p{3,2}]' '" + file + "' 2>&1");
  EXPECT_EQ(info, "PNG 160 120 123452") << info;
}

struct WRITER {
  const char* name;
  int (*write)(const std::string&, int);
  void (*check)(const std::string&);
};

const WRITER Writers[] = {{"PDF", WritePdf, CheckPdf}, {"screenshot PNG", WritePng, CheckPng}};

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(FileWriterFaults, EachFailingFileCallLeavesTheOldFile) {
  const std::string name = "out\xe9\xff.x";
  for (const WRITER& w : Writers) {
    for (int kind : {FileFaultIo, FileFaultDiskFull}) {
      SCOPED_TRACE(std::string(w.name) + (kind == FileFaultIo ? ", I/O error" : ", disk full"));
      TempDir dir;
      std::string target = dir.file(name), expected = dir.file("expected.x");
      ASSERT_EQ(1, w.write(expected, 2));
      Bytes want = Load(expected);
      std::filesystem::remove(expected);
      ASSERT_EQ(1, w.write(target, 1));
      Bytes old = Load(target);
      ASSERT_NE(old, want);
      long n = 1;
      for (; n < 500; ++n) {
        FailFileCallAfter(n, kind);
        int ok = w.write(target, 2);
        bool struck = FileCallFailed();
        FailFileCallAfter(0, 0);
        ASSERT_EQ(std::vector<std::string>{name}, Names(dir.path())) << "call " << n;
        if (!struck) {
          EXPECT_EQ(1, ok);
          break;
        }
        EXPECT_EQ(0, ok) << "call " << n;
        ASSERT_EQ(old, Load(target)) << "call " << n;
      }
      EXPECT_GE(n, 6);  // the create, several writes, the sync and the rename failed
      ASSERT_EQ(want, Load(target));
      w.check(target);
    }
  }
}
