// Movies in the real program under X: a movie file typed as the browsing
// window's address plays in the window, and a movie embedded in a page
// plays in the page, its frames following one another; either way its
// stage's colour reaches the screen. A movie a frame script loads into a
// level shows over the first.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "../kinetor/ActionWriter.h"
#include "../kinetor/SwfWriter.h"
#include "BrowsingWindowKit.h"
#include "ProgramUnderX.h"

namespace {

using namespace browsing_window;

// The foot of the first page's area.
constexpr int PageBottom = 560;

// The movie's stage: 160 x 120 pixels, one shape of this colour over all of it.
constexpr int StageWidth = 160, StageHeight = 120;
constexpr uint32_t StageColour = 0x1E8CC8;
// The embedding page's ground.
constexpr uint32_t PageGround = 0xF0E8D0;

// Two frames over the whole stage, looping: the first of the stage's colour,
// the second of another.
constexpr uint32_t SecondColour = 0xC8501E;
swf::Bytes TwoFrameMovie() {
  swf::Movie m;
  m.width = 20 * StageWidth;
  m.height = 20 * StageHeight;
  m.frames = 2;
  m.Add(swf::Background(0xFFFFFF))
      .Add(swf::SolidBox(1, StageColour, m.width, m.height))
      .Add(swf::SolidBox(2, SecondColour, m.width, m.height));
  m.Add(swf::PlaceObject2(1, 1)).Add(swf::ShowFrame());
  m.Add(swf::RemoveObject2(1)).Add(swf::PlaceObject2(1, 2)).Add(swf::ShowFrame()).Add(swf::End());
  return m.Plain();
}

swf::Bytes StageMovie() {
  swf::Movie m;
  m.width = 20 * StageWidth;
  m.height = 20 * StageHeight;
  m.frames = 1;
  m.Add(swf::Background(0xFFFFFF)).Add(swf::SolidBox(1, StageColour, m.width, m.height));
  m.Add(swf::PlaceObject2(1, 1)).Add(swf::ShowFrame()).Add(swf::End());
  return m.Plain();
}

struct MovieInWindow : BROWSING_WINDOW_TEST {
  std::string WriteMovie(const std::string& name, const swf::Bytes& bytes = StageMovie()) {
    std::ofstream(p.tmp.file(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return "file://" + p.tmp.file(name);
  }
  // Shows a page that embeds the movie `name` (160 x 120) 40 pixels down and
  // `left` pixels in, on the page's ground.
  void ShowEmbedded(const std::string& name, int left) {
    const std::string page = p.tmp.file(name + ".html");
    std::ofstream(page, std::ios::binary)
        << "<html><body style='margin:0;background:#f0e8d0'>"
           "<div style='height:40px'></div>"
           "<embed src='" << name << "' width='160' height='120' style='margin-left:" << left << "px'>"
           "</body></html>";
    Go("file://" + page);
  }
  // The pixels of the page's area near a colour.
  long PixelsOf(uint32_t colour) {
    PROGRAM_UNDER_X::SHOT s = p.Shot(bw).Cut(PageLeft, PageTop, PageRight, PageBottom);
    long near = 0;
    for (uint32_t px : s.argb)
      if (Near(px, colour)) ++near;
    return near;
  }
  // Waits until the stage's colour covers nearly the whole stage.
  bool ShowsStage() {
    const long stage = long(StageWidth) * StageHeight;
    long seen = 0;
    bool shown = p.WaitFor("the movie's stage on the screen", [&] {
      seen = PixelsOf(StageColour);
      return seen >= stage * 9 / 10;
    });
    if (!shown) ADD_FAILURE() << seen << " pixels of the stage's colour; stderr:\n" << p.Stderr();
    return shown;
  }
};

TEST_F(MovieInWindow, AMovieTypedAsTheAddressShowsItsStage) {
  Go(WriteMovie("stage.swf"));
  ASSERT_TRUE(ShowsStage());
  // The stage is drawn once, at its own size: no more of its colour than it has.
  EXPECT_LE(PixelsOf(StageColour), long(StageWidth + 2) * (StageHeight + 2));
}

TEST_F(MovieInWindow, AMovieEmbeddedInAPageShowsItsStageThere) {
  WriteMovie("stage.swf");
  ShowEmbedded("stage.swf", 40);
  ASSERT_TRUE(p.WaitFor("the page's ground", [&] { return PixelsOf(PageGround) > 10000; }));
  ASSERT_TRUE(ShowsStage());
  // The stage lies where the page placed the element.
  PROGRAM_UNDER_X::SHOT s = p.Shot(bw);
  EXPECT_TRUE(Near(s.At(PageLeft + 40 + StageWidth / 2, PageTop + 40 + StageHeight / 2), StageColour))
      << std::hex << s.At(PageLeft + 40 + StageWidth / 2, PageTop + 40 + StageHeight / 2);
  EXPECT_TRUE(Near(s.At(PageLeft + 20, PageTop + 100), PageGround)) << std::hex << s.At(PageLeft + 20, PageTop + 100);
}

// The movie's later frames reach the screen where the page placed it (the
// page repaints the element's own area as each frame comes), over and over
// as the movie loops.
TEST_F(MovieInWindow, AnEmbeddedMoviesFramesFollowOneAnotherOnTheScreen) {
  WriteMovie("frames.swf", TwoFrameMovie());
  ShowEmbedded("frames.swf", 300);
  const int x = PageLeft + 300 + StageWidth / 2, y = PageTop + 40 + StageHeight / 2;
  auto centre = [&] {
    PROGRAM_UNDER_X::SHOT s = p.Shot(bw);
    return s.width > x && s.height > y ? s.At(x, y) : 0u;
  };
  for (uint32_t colour : {SecondColour, StageColour, SecondColour}) {
    uint32_t last = 0;
    EXPECT_TRUE(p.WaitFor("the frame's colour at the movie's centre", [&] { return Near(last = centre(), colour); }))
        << std::hex << colour << " never shown; last " << last;
  }
}

// A frame script asks for a movie in the window named "_level2": it loads
// into level 2 of the same player, over level 0, and shows there.
TEST_F(MovieInWindow, AMovieAskedForTheWindowOfALevelLoadsIntoThatLevel) {
  swf::Movie child;
  child.width = 20 * StageWidth;
  child.height = 20 * StageHeight;
  child.Add(swf::SolidBox(1, SecondColour, child.width, child.height)).Add(swf::PlaceObject2(1, 1));
  child.Add(swf::DoAction(swf::Actions().Op(0x07))).Add(swf::ShowFrame()).Add(swf::End());
  WriteMovie("child.swf", child.Plain());
  swf::Movie m;
  m.width = 20 * StageWidth;
  m.height = 20 * StageHeight;
  m.Add(swf::Background(0xFFFFFF)).Add(swf::SolidBox(1, StageColour, m.width, m.height)).Add(swf::PlaceObject2(1, 1));
  m.Add(swf::DoAction(swf::Actions().Op(0x07).Push("child.swf").Push("_level2").GetUrl2(0)));
  m.Add(swf::ShowFrame()).Add(swf::End());
  WriteMovie("levels.swf", m.Plain());
  ShowEmbedded("levels.swf", 40);
  const int x = PageLeft + 40 + StageWidth / 2, y = PageTop + 40 + StageHeight / 2;
  uint32_t last = 0;
  EXPECT_TRUE(p.WaitFor("the loaded level over the movie", [&] {
    PROGRAM_UNDER_X::SHOT s = p.Shot(bw);
    return s.width > x && s.height > y && Near(last = s.At(x, y), SecondColour);
  })) << std::hex << last << "; stderr:\n" << p.Stderr();
}

}  // namespace
