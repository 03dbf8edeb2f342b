/*
 * Plays small movies built in memory through the player library behind a headless host, and checks
 * the pictures, the areas shown and the fetches requested. The fixture opens the host paused and
 * waits for one pass before movie data exists. Tests then feed bytes, step or restart, and wait on
 * the host's count of shows before they read its image. The last test runs a separate program on
 * the same three-frame movie and holds its output to the same golden frames.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "GoldenFrames.h"
#include "HeadlessHost.h"
#include "References.h"
#include "SwfWriter.h"

namespace {

using swf::Bytes;

// Canvas size in pixels. The golden frames and the 400x300 spelled out in the KinetorRun command
// depend on it, so they change together.
constexpr int Width = 400, Height = 300;
const std::string Golden = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/golden/";

std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("VELUNOR_TEST_TMP");
  std::string d = dir ? dir : "/tmp";
  std::system(("mkdir -p '" + d + "'").c_str());
  return d + "/" + name;
}

// A square filled with a red-to-blue ramp, 100 x 100 pixels, its corner at 0.
Bytes GradientSquare(int id) {
  swf::Shape s;
  s.version = 3;
  Bytes styles;
  swf::U8(styles, 1);
  swf::U8(styles, 0x10);
  swf::Matrix g;
  // A gradient is defined over 32768 units centred on 0, so this scale spreads it over 2000 twips
  // and the shift of 1000 moves its start to the edge: -16384 * 2000 / 32768 + 1000 = 0, and the
  // other end lands on 2000.
  g.sx = g.sy = 2000.0 / 32768;
  g.tx = g.ty = 1000;
  swf::Append(styles, swf::MatrixBytes(g));
  swf::U8(styles, 2);
  swf::U8(styles, 0);
  swf::Rgba(styles, 0xFF0000, 255);
  swf::U8(styles, 255);
  swf::Rgba(styles, 0x0000FF, 255);
  swf::U8(styles, 0);
  s.styles = styles;
  s.fillBits = 1;
  s.lineBits = 0;
  s.Change(-1, 1, -1);
  s.Box(0, 0, 2000, 2000);
  // Tag 32 is DefineShape3, whose colours carry alpha; it has to agree with version 3 and the Rgba
  // stops above.
  return swf::Tag(32, s.Tag(id, 0, 2000, 0, 2000));
}

// A green sail with a curved edge and a blue outline.
Bytes Sail(int id) {
  swf::Shape s;
  s.Styles({0x33AA33}, {{60, 0x2222CC}});
  s.fillBits = 1;
  s.lineBits = 1;
  s.Change(-1, 1, 1);
  // The path closes on itself: (4000, 3000), (7000, 3000), a curve by way of (7000, 1500) to
  // (5500, 1500), then back to the start. The bounds below are given as x min, x max, y min, y
  // max.
  s.MoveTo(4000, 3000);
  s.Line(3000, 0);
  s.Curve(0, -1500, -1500, 0);
  s.Line(-1500, 1500);
  return swf::Tag(2, s.Tag(id, 4000, 7000, 1500, 3000));
}

// Three frames in which the square at depth 1 moves from pixel (20, 20) to (120, 60) to (220,
// 100), the last time at 1.5 times its size, while the sail at depth 2 stays put. Positions are in
// twips, 20 to a pixel.
Bytes Movie() {
  swf::Movie m;
  m.width = Width * 20;
  m.height = Height * 20;
  m.frames = 3;
  m.Add(swf::Background(0xF0F0E0)).Add(GradientSquare(1)).Add(Sail(2));
  swf::Matrix at;
  at.tx = 400;
  at.ty = 400;
  m.Add(swf::PlaceObject2(1, 1, &at)).Add(swf::PlaceObject2(2, 2)).Add(swf::ShowFrame());
  at.tx = 2400;
  at.ty = 1200;
  // Character 0 with the move flag changes what already stands at depth 1 instead of placing
  // something new.
  m.Add(swf::PlaceObject2(1, 0, &at, true)).Add(swf::ShowFrame());
  at.tx = 4400;
  at.ty = 2000;
  at.sx = at.sy = 1.5;
  m.Add(swf::PlaceObject2(1, 0, &at, true)).Add(swf::ShowFrame()).Add(swf::End());
  return m.Compressed();
}

// Byte for byte against the golden frame; VELUNOR_UPDATE_REFERENCES=1 writes it.
void ExpectGolden(const PXMP& p, int frame) { pngframes::ExpectFrame(p, Golden + "frame-" + std::to_string(frame) + ".png"); }

using pngframes::ReadPng;

struct Bundle : testing::Test {
  HEADLESS_HOST host;
  void SetUp() override {
    ASSERT_EQ(host.Open(KINETOR_LIBRARY, PAIR(Width, Height), "movie.swf"), "");
    ASSERT_TRUE(host.Start(MOVIE_PAUSED));
    ASSERT_TRUE(host.WaitShows(0));
  }
  // The show count is taken before feeding, so a show that comes before the wait starts still
  // counts.
  void FeedMovie() {
    Bytes movie = Movie();
    int before = host.Shows();
    ASSERT_TRUE(host.Feed(movie.data(), long(movie.size())));
    ASSERT_TRUE(host.WaitShows(before));
  }
};

TEST_F(Bundle, FirstPassShowsTheWholeCanvas) {
  ASSERT_FALSE(host.shownAreas.empty());
  EXPECT_EQ(host.shownAreas[0], AREA(0, 0, Width, Height));
  EXPECT_EQ(host.player->frameCount, 0);
}

TEST_F(Bundle, PlaysFrameByFrameIntoTheHost) {
  FeedMovie();
  EXPECT_EQ(host.player->frameCount, 3);
  EXPECT_EQ(host.player->frameInterval, 83u);
  EXPECT_EQ(host.player->movieSize, PAIR(Width, Height));
  EXPECT_EQ(host.player->background->LayRgb(), 0xF0F0E0);
  ExpectGolden(host.image, 0);
  for (int frame = 1; frame < 3; frame++) {
    size_t areasBefore = host.shownAreas.size();
    ASSERT_TRUE(host.Step());
    EXPECT_EQ(host.command.load(), MOVIE_PAUSED);
    ExpectGolden(host.image, frame);
    // Only what changed reaches the host: the square's old and new places.
    for (size_t i = areasBefore; i < host.shownAreas.size(); i++) {
      // Even one box around both places stays below the limit of 60000 pixels: 200 x 140 = 28000
      // for the first step, 250 x 190 = 47500 for the second.
      EXPECT_LT(host.shownAreas[i].LayWidth() * host.shownAreas[i].LayHeight(), Width * Height / 2);
    }
  }
}

TEST_F(Bundle, RestartShowsTheFirstFrameAgain) {
  FeedMovie();
  ASSERT_TRUE(host.Step());
  ASSERT_TRUE(host.Step());
  int before = host.Shows();
  // The loop runs on after a restart: the first frame shown pauses it.
  host.pauseOnShow = true;
  // The command is stored before the wake, so the loop finds it when it wakes.
  host.command = MOVIE_RESTART;
  host.Wake();
  ASSERT_TRUE(host.WaitShows(before));
  host.Stop();
  ExpectGolden(host.image, 0);
}

TEST_F(Bundle, ImportedCharactersArriveThroughTheHost) {
  // The library exports a square; the movie imports it, which makes the
  // player fetch the library into a new level through the host; once it has
  // arrived, the movie's second part places the square.
  swf::Movie lib;
  swf::Shape sq;
  sq.Styles({0x112233});
  sq.fillBits = 1;
  sq.lineBits = 0;
  sq.Change(-1, 1, -1);
  sq.Box(0, 0, 400, 400);
  Bytes exp;
  swf::U16(exp, 1);
  swf::U16(exp, 3);
  swf::Str(exp, "square");
  lib.Add(swf::Tag(2, sq.Tag(3, 0, 400, 0, 400))).Add(swf::Tag(56, exp)).Add(swf::ShowFrame()).Add(swf::End());
  Bytes libBytes = lib.Plain();
  std::string folder = TempPath("library");
  std::system(("mkdir -p '" + folder + "'").c_str());
  // The stream is a temporary, so the file is closed at the end of this statement, before the
  // movie asks for it.
  std::ofstream(folder + "/lib.swf", std::ios::binary)
      .write(reinterpret_cast<const char*>(libBytes.data()), long(libBytes.size()));
  host.fetchFolder = folder;

  swf::Movie m;
  m.width = Width * 20;
  m.height = Height * 20;
  m.frames = 2;
  Bytes import;
  swf::Str(import, "lib.swf");
  swf::U16(import, 1);
  // The import gives the exported square, character 3 in the library, the number 7 in this movie;
  // the later placement uses 7.
  swf::U16(import, 7);
  swf::Str(import, "square");
  swf::Matrix at;
  at.tx = 1000;
  at.ty = 1000;
  m.Add(swf::Background(0xFFFFFF)).Add(swf::Tag(57, import)).Add(swf::ShowFrame());
  // The length up to the first ShowFrame is where the finished movie is cut in two. This needs the
  // plain form, since an offset among tags means nothing in compressed data.
  size_t firstPart = m.Plain().size();
  m.Add(swf::PlaceObject2(1, 7, &at)).Add(swf::ShowFrame()).Add(swf::End());
  Bytes movie = m.Plain();
  int before = host.Shows();
  ASSERT_TRUE(host.Feed(movie.data(), long(firstPart)));
  ASSERT_TRUE(host.WaitShows(before));
  ASSERT_EQ(host.fetches.size(), 1u);
  EXPECT_EQ(host.fetches[0].target, "_level268435456");
  EXPECT_EQ(host.fetches[0].kind, unsigned(FETCH_MOVIE));
  EXPECT_EQ(host.fetches[0].flags & 1, 1u);
  // The data that closes a frame plays it, paused as the movie is.
  before = host.Shows();
  ASSERT_TRUE(host.Feed(movie.data() + firstPart, long(movie.size() - firstPart)));
  ASSERT_TRUE(host.WaitShows(before));
  host.Stop();
  auto at_ = [&](int x, int y) { return reinterpret_cast<TINT*>(host.image.Row(y))[x].LayRgb(); };
  // The library's own header (another frame size) leaves the canvas's scale alone.
  EXPECT_EQ(at_(60, 60), 0x112233);
  // Placed at 1000 twips and 400 wide, the square covers pixels 50 to 69, so 69 is its last pixel
  // and 71 lies outside.
  EXPECT_EQ(at_(69, 69), 0x112233);
  EXPECT_EQ(at_(40, 40), 0xFFFFFF);
  EXPECT_EQ(at_(71, 71), 0xFFFFFF);
}

TEST(KinetorRun, WritesTheSameFrames) {
  Bytes movie = Movie();
  std::string swfPath = TempPath("run.swf"), prefix = TempPath("run");
  std::ofstream(swfPath, std::ios::binary).write(reinterpret_cast<const char*>(movie.data()), long(movie.size()));
  std::string command = std::string(KINETOR_RUN) + " -s 400x300 -n 3 '" + swfPath + "' '" + prefix + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (int frame = 0; frame < 3; frame++) {
    std::vector<uint8_t> made, golden;
    int w, h, gw, gh;
    ASSERT_TRUE(ReadPng(prefix + "-" + std::to_string(frame) + ".png", made, w, h));
    ASSERT_TRUE(ReadPng(Golden + "frame-" + std::to_string(frame) + ".png", golden, gw, gh));
    // Compares decoded pixels, not PNG files, and as a bool so that a failure prints the frame
    // number instead of two whole pictures.
    EXPECT_EQ(made == golden, true) << frame;
  }
}

}  // namespace
