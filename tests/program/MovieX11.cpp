// Movies in the real program under X: a movie file typed as the browsing
// window's address plays in the window, and a movie embedded in a page
// plays in the page, its frames following one another; either way its
// stage's colour reaches the screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "../kinetor/SwfWriter.h"
#include "ProgramUnderX.h"

namespace {

// The browsing window's address field and its first page's area, in window
// coordinates (the tool bar above, the page's frame at the left).
constexpr int AddressX = 430, AddressY = 15;
constexpr int PageLeft = 2, PageTop = 52, PageRight = 502, PageBottom = 560;
// Room for the file manager right of the browsing window.
constexpr int DisplayWidth = 1800, DisplayHeight = 800, AsideX = 960;

// The movie's stage: 160 x 120 pixels, one shape of this colour over all of it.
constexpr int StageWidth = 160, StageHeight = 120;
constexpr uint32_t StageColour = 0x1E8CC8;
// The embedding page's ground.
constexpr uint32_t PageGround = 0xF0E8D0;

bool Near(uint32_t a, uint32_t b, int channel = 8) {
  for (int shift : {16, 8, 0}) {
    int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    if (d > channel || d < -channel) return false;
  }
  return true;
}

// Two frames over the whole stage, looping: the first of the stage's colour,
// the second of another.
constexpr uint32_t SecondColour = 0xC8501E;
swf::Bytes TwoFrameMovie() {
  swf::Movie m;
  m.width = 20 * StageWidth;
  m.height = 20 * StageHeight;
  m.frames = 2;
  auto shape = [&](int id, uint32_t colour) {
    swf::Shape sh;
    sh.Styles({colour});
    sh.fillBits = 1;
    sh.lineBits = 0;
    sh.Change(-1, 1, -1);
    sh.Box(0, 0, m.width, m.height);
    return swf::Tag(2, sh.Tag(id, 0, m.width, 0, m.height));
  };
  m.Add(swf::Background(0xFFFFFF)).Add(shape(1, StageColour)).Add(shape(2, SecondColour));
  m.Add(swf::PlaceObject2(1, 1)).Add(swf::ShowFrame());
  m.Add(swf::RemoveObject2(1)).Add(swf::PlaceObject2(1, 2)).Add(swf::ShowFrame()).Add(swf::End());
  return m.Plain();
}

swf::Bytes StageMovie() {
  swf::Movie m;
  m.width = 20 * StageWidth;
  m.height = 20 * StageHeight;
  m.frames = 1;
  swf::Shape sh;
  sh.Styles({StageColour});
  sh.fillBits = 1;
  sh.lineBits = 0;
  sh.Change(-1, 1, -1);
  sh.Box(0, 0, m.width, m.height);
  m.Add(swf::Background(0xFFFFFF)).Add(swf::Tag(2, sh.Tag(1, 0, m.width, 0, m.height)));
  m.Add(swf::PlaceObject2(1, 1)).Add(swf::ShowFrame()).Add(swf::End());
  return m.Plain();
}

struct MovieInWindow : ::testing::Test {
  PROGRAM_UNDER_X p;
  Window bw = 0, fm = 0;

  void SetUp() override {
    PROGRAM_UNDER_X::OPTIONS o;
    o.args = {"-b"};
    o.width = DisplayWidth;
    o.height = DisplayHeight;
    ASSERT_TRUE(p.Start(o));
    fm = p.WaitForWindow("Velunor  : :  /");
    ASSERT_NE(fm, 0u);
    ASSERT_TRUE(p.WaitFor("the browsing window", [&] {
      for (Window w : p.Windows())
        if (p.Title(w) == "Velunor") return (bw = w) != 0;
      return false;
    }));
    // A covered part of the browsing window reads as black.
    XMoveWindow(p.peer, fm, AsideX, 0);
    ASSERT_TRUE(p.WaitFor("the file manager aside", [&] {
      p.Sync();
      return p.Frame(fm).x >= AsideX;
    }));
    p.Focus(bw);
  }
  void TearDown() override {
    if (!bw) return;
    SendCloseRequest(p.peer, bw);
    if (Window question = p.WaitForWindow("Please Confirm")) {
      p.Focus(question);
      p.Key("Return");
      EXPECT_TRUE(p.WaitFor("the browsing window to close", [&] {
        for (Window w : p.Windows())
          if (w == bw) return false;
        return true;
      }));
    }
    p.Stop();
  }

  std::string WriteMovie(const std::string& name, const swf::Bytes& bytes = StageMovie()) {
    std::ofstream(p.tmp.file(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return "file://" + p.tmp.file(name);
  }
  void Go(const std::string& address) {
    p.Click(bw, AddressX, AddressY);
    p.Key("ctrl+a");
    p.Type(address);
    p.Key("Return");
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
  const std::string page = p.tmp.file("page.html");
  std::ofstream(page, std::ios::binary)
      << "<html><body style='margin:0;background:#f0e8d0'>"
         "<div style='height:40px'></div>"
         "<embed src='stage.swf' width='160' height='120' style='margin-left:40px'>"
         "</body></html>";
  Go("file://" + page);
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
  const std::string page = p.tmp.file("frames.html");
  std::ofstream(page, std::ios::binary)
      << "<html><body style='margin:0;background:#f0e8d0'>"
         "<div style='height:40px'></div>"
         "<embed src='frames.swf' width='160' height='120' style='margin-left:300px'>"
         "</body></html>";
  Go("file://" + page);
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

}  // namespace
