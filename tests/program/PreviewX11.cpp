// The file manager's preview of a web page and of an SVG picture, as a user
// sees it: the real program on its own X server, a folder holding the two
// files, each selected in turn from the keyboard; the preview box shows the
// file's first screen (its own colours, in a box of the preview's size)
// where nothing of them was before.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "ProgramUnderX.h"

namespace {

// Where the file manager's Location field sits in its first window.
constexpr int LocationX = 360, LocationY = 23;
// The colours the two files fill their first screen with.
constexpr uint32_t PageRed = 0xFFC81E1Eu, PictureBlue = 0xFF1E1EC8u;
// The least box a preview of the first screen fills, in pixels a side.
constexpr int PreviewSide = 60;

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
      << "<html><body style='margin:0;background:#c81e1e'><p style='color:#c81e1e'>page</p>"
         "<div style='height:3000px'></div></body></html>";
  std::ofstream(folder + "/b-picture.svg")
      << "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='300'>"
         "<rect width='400' height='300' fill='#1e1ec8'/></svg>";

  p.Focus(fm);
  p.Click(fm, LocationX, LocationY);
  p.Key("ctrl+a");
  p.Type(folder);
  p.Key("Return");
  ASSERT_TRUE(p.WaitFor("the folder in the title", [&] { return p.Title(fm).find(folder) != std::string::npos; }))
      << "title: " << p.Title(fm);
  PROGRAM_UNDER_X::SHOT before = p.Shot(fm);
  ASSERT_EQ(Find(before, PageRed).count, 0) << "no preview yet";
  ASSERT_EQ(Find(before, PictureBlue).count, 0);

  struct {
    uint32_t colour, other;
    const char* what;
  } steps[] = {{PageRed, PictureBlue, "the page"}, {PictureBlue, PageRed, "the SVG picture"}};
  for (const auto& step : steps) {
    p.Key("Down");
    BOUNDS shown;
    PROGRAM_UNDER_X::SHOT now;
    EXPECT_TRUE(p.WaitFor(step.what, [&] {
      now = p.Shot(fm);
      shown = Find(now, step.colour);
      return shown.Width() >= PreviewSide && shown.Height() >= PreviewSide;
    })) << step.what << ": " << shown.count << " pixels in " << shown.Width() << " x " << shown.Height();
    // A box filled with it: the first screen, not a few stray pixels.
    EXPECT_GT(shown.count, long(shown.Width()) * shown.Height() * 9 / 10) << step.what;
    EXPECT_EQ(Find(now, step.other).count, 0) << step.what << " alone";
    if (HasFailure()) p.SavePng(now, p.tmp.file("preview.png"));
  }
  p.Stop();
}

}  // namespace
