// The shared suite's one-frame video movies (../shared/suites/swf-video:
// Sorenson H.263, VP6 and VP6 with alpha) played through the player with
// FFmpeg bound, their first frame compared with FFmpeg's own decoding of the
// same movie (its SWF reader, its decoder, its colour conversion: the
// committed codecs/suite-*.png made by codecs/make-codecs.sh), and with the
// suite's expected picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "AudioVideo.h"
#include "GoldenFrames.h"
#include "Player.h"
#include "Suites.h"
#include "Timeline.h"

namespace {

struct MOVIE {
  const char* folder;
  int withinFfmpeg;    // most levels a channel may be off FFmpeg's decoding
  int withinExpected;  // most levels a channel may be off the suite's picture
};

// The colour conversions differ by their rounding only. The alpha video's
// colour is drawn as the decoder gives it, by its alpha over the background;
// the suite's own player takes those colours as already multiplied by the
// alpha, so its picture is lighter where the frame is part transparent.
const MOVIE kMovies[] = {{"h263", 2, 4}, {"vp6", 2, 3}, {"vp6a", 3, 65}};

std::string Here() { return std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')); }

// The largest difference of a colour channel over the picture, and how many
// pixels differ at all; `alpha` composes the reference's colour by its alpha
// over the movie's background first.
struct DIFFERENCE {
  int most = 0;
  long pixels = 0;
};

DIFFERENCE Compare(const PXMP& ours, const std::vector<uint8_t>& argb, int w, int h, TINT ground,
                   bool alpha) {
  DIFFERENCE d;
  if (w != ours.width || h != ours.height) return {256, long(w) * h};
  const int back[3] = {ground.red, ground.green, ground.blue};
  for (int y = 0; y < h; y++) {
    const uint8_t* a = ours.Row(y);
    const uint8_t* b = argb.data() + size_t(y) * size_t(w) * 4;
    for (int x = 0; x < w; x++, a += 4, b += 4) {
      int worst = 0;
      for (int k = 1; k < 4; k++) {
        int theirs = b[k];
        if (alpha) theirs = (b[k] * b[0] + back[k - 1] * (255 - b[0]) + 127) / 255;
        worst = std::max(worst, std::abs(a[k] - theirs));
      }
      d.most = std::max(d.most, worst);
      d.pixels += worst > 0;
    }
  }
  return d;
}

class VideoMovies : public testing::TestWithParam<MOVIE> {};

TEST_P(VideoMovies, FirstFrameMatchesFfmpegsDecoding) {
  const MOVIE& m = GetParam();
  const std::string folder = SuitePath(std::string("swf-video/") + m.folder);
  std::string movie = ReadSuiteFile(folder + "/movie.swf");
  if (movie.empty()) GTEST_SKIP() << "swf-video not found beside the project";
  SetAudioVideoLibrary(KINETOR_FFSHIM);
  ASSERT_EQ(InitializeAudioVideo(), 1) << LayAudioVideoFailure();
  ANMT host;
  FLSH player;
  ASSERT_EQ(player.Configure(&host), 1);
  ASSERT_NE(player.mainTimeline->ParseSource(reinterpret_cast<unsigned char*>(movie.data()), int(movie.size())),
            0);
  ASSERT_EQ(player.movieSize, PAIR(640, 480));
  ASSERT_EQ(player.SetDimensions(player.movieSize), 1);
  player.PlayFrame(0);
  const TINT ground = player.plotter.background;

  std::vector<uint8_t> argb;
  int w = 0, h = 0;
  ASSERT_TRUE(pngframes::ReadPng(Here() + "/codecs/suite-" + m.folder + ".png", argb, w, h));
  const bool alpha = std::string(m.folder) == "vp6a";
  DIFFERENCE ffmpeg = Compare(player.plotter, argb, w, h, ground, alpha);
  EXPECT_LE(ffmpeg.most, m.withinFfmpeg) << ffmpeg.pixels << " pixels differ from FFmpeg's decoding";

  ASSERT_TRUE(pngframes::ReadPng(folder + "/expected.png", argb, w, h));
  DIFFERENCE expected = Compare(player.plotter, argb, w, h, ground, false);
  EXPECT_LE(expected.most, m.withinExpected) << expected.pixels << " pixels differ from the suite's picture";
  std::cout << m.folder << ": " << ffmpeg.most << " levels off FFmpeg (" << ffmpeg.pixels << " pixels), "
            << expected.most << " off the suite's picture (" << expected.pixels << " pixels)\n";
}

INSTANTIATE_TEST_SUITE_P(Codecs, VideoMovies,
                         testing::ValuesIn(kMovies),
                         [](const testing::TestParamInfo<MOVIE>& i) { return std::string(i.param.folder); });

}  // namespace
