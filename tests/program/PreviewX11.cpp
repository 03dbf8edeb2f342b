// The file manager's preview of a web page and of an SVG picture, as a user
// sees it: the real program on its own X server, a folder holding the two
// files, each selected in turn from the keyboard; the preview box shows the
// file's first screen (its own colours, laid out at the preview's zoom)
// where nothing of them was before.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ProgramUnderX.h"

namespace {

// The colours the two files fill their first screen with, and the block
// at the page's top left.
constexpr uint32_t PageRed = 0xFFC81E1Eu, PictureBlue = 0xFF1E1EC8u, BlockGreen = 0xFF1EC81Eu;
// The preview box's picture: 98 x 66 pixels in the first window.
constexpr int PreviewWidth = 98, PreviewHeight = 66;
// A page 600 pixels wide about fills the preview's width: the 300 x 200
// block shows at (98 / 6) / 100 of its size, 48 x 32, give or take a pixel.
constexpr int BlockWidth = 48, BlockHeight = 32, Slack = 1;

struct BOUNDS {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  long count = 0;
  int Width() const { return count ? right - left + 1 : 0; }
  int Height() const { return count ? bottom - top + 1 : 0; }
};

// Where the pixels of exactly one colour lie in a shot.
BOUNDS Find(const PROGRAM_UNDER_X::SHOT& shot, uint32_t argb) {
  BOUNDS b;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (shot.At(x, y) == argb) {
        b.left = std::min(b.left, x), b.right = std::max(b.right, x);
        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
        ++b.count;
      }
  return b;
}

TEST(Preview, APageAndAnSvgPictureShowTheirFirstScreen) {
  PROGRAM_UNDER_X p;
  ASSERT_TRUE(p.Start({}));
  Window fm = p.WaitForWindow("Velunor  : :");
  ASSERT_NE(fm, 0u);
  std::string folder = p.tmp.file("previews");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  // Sorted by name: the page first, then the picture.
  std::ofstream(folder + "/a-page.html")
      << "<html><body style='margin:0;background:#c81e1e'>"
         "<div style='width:300px;height:200px;background:#1ec81e'></div>"
         "<div style='height:3000px'></div></body></html>";
  std::ofstream(folder + "/b-picture.svg")
      << "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='300'>"
         "<rect width='400' height='300' fill='#1e1ec8'/></svg>";

  ASSERT_TRUE(p.ShowFolder(fm, folder));
  PROGRAM_UNDER_X::SHOT before = p.Shot(fm);
  for (uint32_t colour : {PageRed, PictureBlue, BlockGreen}) ASSERT_EQ(Find(before, colour).count, 0) << "no preview yet";

  // The page: its red ground fills the preview, the green block sits at
  // its top left at the preview's zoom.
  p.Key("Down");
  PROGRAM_UNDER_X::SHOT now;
  BOUNDS ground, block;
  EXPECT_TRUE(p.WaitFor("the page's preview", [&] {
    now = p.Shot(fm);
    ground = Find(now, PageRed), block = Find(now, BlockGreen);
    return ground.Width() == PreviewWidth && ground.Height() == PreviewHeight && block.count > 0;
  })) << "red " << ground.Width() << " x " << ground.Height() << ", green " << block.count;
  EXPECT_EQ(block.left, ground.left);
  EXPECT_EQ(block.top, ground.top);
  EXPECT_NEAR(block.Width(), BlockWidth, Slack);
  EXPECT_NEAR(block.Height(), BlockHeight, Slack);
  EXPECT_EQ(block.count, long(block.Width()) * block.Height()) << "the block whole";
  EXPECT_EQ(ground.count + block.count, long(PreviewWidth) * PreviewHeight) << "nothing else in the preview";
  if (HasFailure()) p.SavePng(now, p.tmp.file("page-preview.png"));

  // The picture: 400 x 300 fitted to the preview in its own proportions, its
  // full height, centred across where the page's ground was.
  p.Key("Down");
  BOUNDS picture;
  EXPECT_TRUE(p.WaitFor("the picture's preview", [&] {
    now = p.Shot(fm);
    picture = Find(now, PictureBlue);
    return picture.Height() == PreviewHeight && std::abs(picture.Width() - PreviewHeight * 4 / 3) <= Slack;
  })) << "blue " << picture.Width() << " x " << picture.Height();
  EXPECT_EQ(picture.top, ground.top);
  EXPECT_NEAR(picture.left - ground.left, (PreviewWidth - picture.Width()) / 2, Slack);
  EXPECT_EQ(picture.count, long(picture.Width()) * picture.Height()) << "the picture whole";
  for (uint32_t colour : {PageRed, BlockGreen}) EXPECT_EQ(Find(now, colour).count, 0) << "the page's preview gone";
  if (HasFailure()) p.SavePng(now, p.tmp.file("picture-preview.png"));
  p.Stop();
}

}  // namespace
