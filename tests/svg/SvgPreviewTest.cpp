// SVG pictures where the program shows pictures: the file manager's preview
// in a headless window, read back pixel by pixel.
#include <gtest/gtest.h>

#include "FileManagerKit.h"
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

}  // namespace
