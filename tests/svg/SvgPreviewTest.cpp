// SVG pictures where the program shows pictures: the file manager's preview
// in a headless window, read back pixel by pixel.
#include <gtest/gtest.h>

#include "FileManagerKit.h"
#include "../libsvg/VectorFixtures.h"
#include "SvgKit.h"
#include "files/Previews.h"
#include "svg/SvgEntryPoints.h"

namespace {

const std::string Drawing = "<svg xmlns='http://www.w3.org/2000/svg' width='60' height='30'>"
                            "<rect width='30' height='30' fill='#ff0000'/>"
                            "<rect x='30' width='30' height='30' fill='#00ff00'/></svg>";

TEST(SvgPreview, FileManagerPreviewDrawsTheFile) {
  fm::Prepare();
  RegisterSvgImages();
  TempFolder folder;
  std::u16string path = Wide(folder.Write("drawing.svg", Drawing));
  VIEW view;
  ASSERT_EQ(1, view.Open(u"Preview", AREA(100, 100, 500, 400), nullptr, 0, nullptr, 0, nullptr, nullptr));
  // An area of the picture's own proportions: left half red, right half green.
  EXPECT_NE(PreviewFile(path.c_str(), view.window, AREA(0, 0, 240, 120), PreviewStretch, 0xFFFFFF, nullptr), 0);
  PWND* w = view.window.window;
  EXPECT_EQ(Headless::ReadPixel(w, 60, 60) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(Headless::ReadPixel(w, 180, 60) & 0xFFFFFF, 0x00FF00u);
  view.Close();
}

// A file refused for the work it would take shows the reason in its
// preview, not the file's text.
TEST(SvgPreview, ARefusedFileShowsWhy) {
  fm::Prepare();
  RegisterSvgImages();
  TempFolder folder;
  std::string levels = "<rect id='a0' width='1' height='1'/>";
  for (int i = 1; i <= 6; ++i) {
    levels += "<g id='a" + std::to_string(i) + "'>";
    for (int k = 0; k < 10; ++k) levels += "<use href='#a" + std::to_string(i - 1) + "'/>";
    levels += "</g>";
  }
  std::u16string path = Wide(folder.Write(
      "copies.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'><defs>" + levels +
                        "</defs><use href='#a6'/></svg>"));
  const AREA area(0, 0, 320, 60);
  PXMP reason, text;
  ASSERT_EQ(PreviewReadFailure("too many elements drawn through use references", reason, area, nullptr), 1);
  ASSERT_EQ(PreviewTextualFile(path.c_str(), text, area, 0, nullptr), 1);
  VIEW view;
  ASSERT_EQ(1, view.Open(u"Preview", AREA(100, 100, 500, 400), nullptr, 0, nullptr, 0, nullptr, nullptr));
  EXPECT_NE(PreviewFile(path.c_str(), view.window, area, PreviewStretch, 0xFFFFFF, nullptr), 0);
  PWND* w = view.window.window;
  long likeReason = 0, likeText = 0, inked = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 320; ++x) {
      uint32_t shown = Headless::ReadPixel(w, x, y) & 0xFFFFFF;
      Argb a = PixelAt(reason, x, y), b = PixelAt(text, x, y);
      likeReason += shown == (uint32_t(a.r) << 16 | a.g << 8 | a.b);
      likeText += shown == (uint32_t(b.r) << 16 | b.g << 8 | b.b);
      inked += a.r < 128;
    }
  EXPECT_GT(inked, 50);  // the reason is written
  EXPECT_EQ(likeReason, 20 * 320);
  EXPECT_LT(likeText, 20 * 320);
  view.Close();
}

}  // namespace
