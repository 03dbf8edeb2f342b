// FFmpeg bound at run time through the shim: the binding, its failures, and
// the sound and video characters decoded through it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AudioVideo.h"
#include "References.h"
#include "DisplayList.h"
#include "Player.h"
#include "SwfWriter.h"
#include "Timeline.h"
#include "Video.h"

namespace {

// The shim the build made; binding is process-wide, so each test that needs
// another outcome runs in a fresh process.
void BindShim() {
  SetAudioVideoLibrary(KINETOR_FFSHIM);
  ASSERT_EQ(InitializeAudioVideo(), 1) << LayAudioVideoFailure();
}

TEST(AudioVideo, BindsEveryEntryPoint) {
  BindShim();
  void** slots = reinterpret_cast<void**>(&AudioVideo);
  for (int i = 0; i < AudioVideoEntryCount; i++) EXPECT_NE(slots[i], nullptr) << i;
  EXPECT_STREQ(LayAudioVideoFailure(), "");
  for (AVCodecID id : {AV_CODEC_ID_FLV1, AV_CODEC_ID_FLASHSV, AV_CODEC_ID_FLASHSV2, AV_CODEC_ID_VP6F,
                       AV_CODEC_ID_VP6A, AV_CODEC_ID_H264, AV_CODEC_ID_MP3, AV_CODEC_ID_ADPCM_SWF,
                       AV_CODEC_ID_NELLYMOSER})
    EXPECT_NE(AudioVideo.avcodec_find_decoder(id), nullptr) << id;
  // Bound for good: a later library setting changes nothing.
  SetAudioVideoLibrary("/nonexistent/ffmpeg.so");
  EXPECT_EQ(InitializeAudioVideo(), 1);
}

// Without the library, or with a library that lacks an entry point, nothing
// is bound and the reason is told; a later attempt with the shim succeeds.
TEST(AudioVideoDeathTest, MissingLibraryOrEntryPointFailsPlainly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetAudioVideoLibrary("/nonexistent/lib/ffmpeg.so");
        int missing = InitializeAudioVideo();
        std::string why = LayAudioVideoFailure();
        SetAudioVideoLibrary("libz.so.1");
        int lacking = InitializeAudioVideo();
        std::string lacks = LayAudioVideoFailure();
        SetAudioVideoLibrary(KINETOR_FFSHIM);
        int again = InitializeAudioVideo();
        bool ok = !missing && why.find("/nonexistent/lib/ffmpeg.so") != std::string::npos && !lacking &&
                  lacks == "no entry point avcodec_register_all" && again && AudioVideoActive;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

using swf::Bytes;

Bytes Fixture(const std::string& name) {
  std::string path = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/codecs/" + name;
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The video packets of an FLV file, without their one-byte codec headers.
std::vector<Bytes> FlvPackets(const Bytes& flv) {
  std::vector<Bytes> packets;
  size_t at = 9 + 4;
  while (at + 11 <= flv.size()) {
    int type = flv[at];
    size_t size = size_t(flv[at + 1]) << 16 | size_t(flv[at + 2]) << 8 | flv[at + 3];
    size_t data = at + 11;
    if (data + size > flv.size()) break;
    if (type == 9 && size > 1) packets.emplace_back(flv.begin() + long(data) + 1, flv.begin() + long(data + size));
    at = data + size + 4;
  }
  return packets;
}

Bytes DefineVideoStream(int id, int frames, int width, int height, int codec) {
  Bytes b;
  swf::U16(b, id);
  swf::U16(b, frames);
  swf::U16(b, width);
  swf::U16(b, height);
  swf::U8(b, 0);
  swf::U8(b, codec);
  return swf::Tag(60, b);
}

Bytes VideoFrame(int id, int frame, const Bytes& data) {
  Bytes b;
  swf::U16(b, id);
  swf::U16(b, frame);
  swf::Append(b, data);
  return swf::Tag(61, b, true);
}

// A player on a 64x48 canvas at one pixel per 20 twips, with the shim bound.
struct VideoStage : testing::Test {
  ANMT host;
  FLSH player;
  TALE* main = nullptr;
  std::vector<Bytes> packets;
  MTRX at;

  void SetUp() override {
    BindShim();
    ASSERT_EQ(player.Configure(&host), 1);
    main = player.mainTimeline;
    ASSERT_EQ(player.SetDimensions(PAIR(64, 48)), 1);
    player.plotter.SetSourceSizes(PAIR(1280, 960));
    player.plotter.matrix.scaleX = player.plotter.matrix.scaleY = 1.6f;
    packets = FlvPackets(Fixture("video-flv1.flv"));
    ASSERT_EQ(packets.size(), 6u);
  }
  void Feed(swf::Movie m) {
    m.width = 1280;  // the canvas's size: one pixel per 20 twips
    m.height = 960;
    Bytes b = m.Plain();
    main->ParseSource(b.data(), int(b.size()));
  }
  FVID* Define(int codec = 2, int frames = 6) {
    swf::Movie m;
    m.Add(DefineVideoStream(1, frames, 64, 48, codec));
    for (int i = 0; i < int(packets.size()) && i < frames; i++) m.Add(VideoFrame(1, i, packets[size_t(i)]));
    m.Add(swf::End());
    Feed(m);
    return static_cast<FVID*>(main->FindActor(1, ACTR_VIDEO));
  }
  ROLE* Place(FVID* video, int ratio) {
    main->list.PlaceObject(video, 1, nullptr, &at, nullptr, 0, unsigned(ratio), 0, nullptr, 0, nullptr,
                           PLACE_MOVE | PLACE_MATRIX | PLACE_RATIO);
    return main->list.LayRoleAt(1);
  }
};

TEST_F(VideoStage, FramesMatchWhatFfmpegDecodes) {
  FVID* video = Define();
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->alpha, 0);
  Bytes reference = Fixture("video-flv1.argb");
  ASSERT_EQ(reference.size(), size_t(6 * 64 * 48 * 4));
  for (int n : {0, 1, 2, 3, 4, 5}) {
    Place(video, n);
    player.plotter.SetModified(1);
    player.PlayFrame(n * 100);
    ASSERT_EQ(video->lastDecoded, n);
    EXPECT_EQ(video->shapeMode, 0);
    EXPECT_EQ(video->placement, AREA(0, 0, 64, 48));
    // The same decoder and conversion at the same size: the same pixels.
    int differing = 0;
    for (int y = 0; y < 48; y++)
      differing += std::memcmp(player.plotter.Row(y), &reference[size_t((n * 48 + y) * 64 * 4)], 64 * 4) != 0;
    EXPECT_EQ(differing, 0) << n;
  }
}

// Records which stored frame each decode call was handed.
struct SPY {
  static FVID* video;
  static std::vector<int> calls;
  static int (*real)(AVCodecContext*, AVFrame*, int*, const AVPacket*);
  static int Decode(AVCodecContext* c, AVFrame* f, int* got, const AVPacket* p) {
    for (int i = 0; i < video->frameCount; i++)
      if (video->frames[i].data == p->data) calls.push_back(i);
    return real(c, f, got, p);
  }
};
FVID* SPY::video;
std::vector<int> SPY::calls;
int (*SPY::real)(AVCodecContext*, AVFrame*, int*, const AVPacket*);

TEST_F(VideoStage, DecodesOnlyFromTheLastShownFrameOnward) {
  FVID* video = Define();
  ASSERT_NE(video, nullptr);
  SPY::video = video;
  SPY::real = AudioVideo.avcodec_decode_video2;
  AudioVideo.avcodec_decode_video2 = SPY::Decode;
  TNLZ neutral;
  ROLE* role = Place(video, 0);
  MTRX m = player.plotter.matrix;
  struct Step {
    int ratio;
    std::vector<int> decoded;
  } steps[] = {{5, {0, 1, 2, 3, 4, 5}}, {6, {}}, {5, {}}, {2, {0, 1, 2}}, {3, {3}}, {40, {4, 5}}};
  for (const Step& s : steps) {
    SPY::calls.clear();
    role->ratio = uint16_t(s.ratio);
    video->Render(player.plotter, m, neutral, role);
    EXPECT_EQ(SPY::calls, s.decoded) << s.ratio;
  }
  // Ratios past the stream show its last frame.
  EXPECT_EQ(video->lastDecoded, 5);
  AudioVideo.avcodec_decode_video2 = SPY::real;
}

TEST_F(VideoStage, RotatedOrRecolouredVideoIsDrawnThroughItsRectangle) {
  FVID* video = Define();
  ASSERT_NE(video, nullptr);
  at.scaleX = at.scaleY = 0;  // a quarter turn
  at.skewX = -1;
  at.skewY = 1;
  at.translateX = 48 * 20;
  Place(video, 0);
  player.plotter.SetModified(1);
  player.PlayFrame(0);
  EXPECT_EQ(video->shapeMode, 1);
  EXPECT_EQ(video->lastDecoded, 0);
  EXPECT_EQ(video->picture.width, 64);
  EXPECT_EQ(video->picture.height, 48);
}

TEST_F(VideoStage, UnknownCodecsAndEmptyStreamsDefineNothing) {
  EXPECT_EQ(Define(1), nullptr);
  EXPECT_EQ(Define(10), nullptr);
  EXPECT_EQ(Define(2, 0), nullptr);
  // Frames outside the stream are dropped.
  FVID* video = Define(2, 3);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->frameCount, 3);
  video->LoadFrame(3, packets[3].data(), int(packets[3].size()));
  video->LoadFrame(-1, packets[3].data(), int(packets[3].size()));
  EXPECT_EQ(video->frames[2].count, long(packets[2].size()) + VideoPadding);
}

// VP6 with alpha is drawn through the rectangle even unrotated; its decoder
// is spied on, as no encoder makes it here.
TEST_F(VideoStage, VideoWithAlphaIsAlwaysAShape) {
  FVID* video = Define(5);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->alpha, 1);
  static uint8_t planes[4][64 * 48];
  std::memset(planes[0], 200, sizeof planes[0]);
  std::memset(planes[1], 128, sizeof planes[1]);
  std::memset(planes[2], 128, sizeof planes[2]);
  std::memset(planes[3], 255, sizeof planes[3]);
  auto fake = [](AVCodecContext*, AVFrame* f, int* got, const AVPacket*) {
    f->width = 64;
    f->height = 48;
    f->format = AV_PIX_FMT_YUVA420P;
    for (int i = 0; i < 4; i++) {
      f->data[i] = planes[i];
      f->linesize[i] = i == 1 || i == 2 ? 32 : 64;
    }
    *got = 1;
    return 1;
  };
  auto real = AudioVideo.avcodec_decode_video2;
  AudioVideo.avcodec_decode_video2 = fake;
  Place(video, 1);
  player.plotter.SetModified(1);
  player.PlayFrame(0);
  AudioVideo.avcodec_decode_video2 = real;
  for (int i = 0; i < 4; i++) video->decoded->data[i] = nullptr;
  EXPECT_EQ(video->shapeMode, 1);
  EXPECT_EQ(video->lastDecoded, 1);
  // Luma 200 with neutral chroma: a light grey fills the rectangle.
  const uint8_t* p = player.plotter.Row(20) + 4 * 30;
  EXPECT_NEAR(p[1], 213, 6);
  EXPECT_EQ(p[1], p[2]);
  EXPECT_EQ(p[2], p[3]);
}

// The fuzzer's seed of video tags with real packets; VELUNOR_UPDATE_REFERENCES=1
// writes it anew.
TEST_F(VideoStage, FuzzSeedMatchesTheWriter) {
  swf::Movie m;
  m.width = 1280;
  m.height = 960;
  m.Add(DefineVideoStream(1, 3, 64, 48, 2)).Add(DefineVideoStream(2, 2, 64, 48, 5));
  for (int i = 0; i < 3; i++) m.Add(VideoFrame(1, i, packets[size_t(i)]));
  m.Add(VideoFrame(2, 1, {0, 1, 2, 3})).Add(VideoFrame(1, 7, {1}));
  swf::Matrix turned;
  turned.r0 = 0.5;
  m.Add(swf::PlaceObject2(1, 1)).Add(swf::PlaceObject2(2, 2, &turned)).Add(swf::ShowFrame());
  m.Add(swf::ShowFrame()).Add(swf::End());
  Bytes bytes = {0};
  swf::Append(bytes, m.Plain());
  std::string path = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/fuzz/seeds/videos";
  if (UpdatingReferences()) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  std::ifstream in(path, std::ios::binary);
  Bytes stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored, bytes);
  Bytes plain(bytes.begin() + 1, bytes.end());
  main->ParseSource(plain.data(), int(plain.size()));
  auto* video = static_cast<FVID*>(main->FindActor(1, ACTR_VIDEO));
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->frames[2].count, long(packets[2].size()) + VideoPadding);
  EXPECT_NE(main->FindActor(2, ACTR_VIDEO), nullptr);
}

// Without the library the movie plays on without its video.
TEST(AudioVideoDeathTest, WithoutTheLibraryVideosAreLeftOut) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetAudioVideoLibrary("/nonexistent/lib/ffmpeg.so");
        ANMT host;
        FLSH player;
        player.Configure(&host);
        player.SetDimensions(PAIR(64, 48));
        swf::Movie m;
        m.Add(DefineVideoStream(1, 1, 64, 48, 2)).Add(VideoFrame(1, 0, {1, 2, 3}));
        m.Add(swf::PlaceObject2(1, 1)).Add(swf::ShowFrame()).Add(swf::End());
        Bytes b = m.Plain();
        player.mainTimeline->ParseSource(b.data(), int(b.size()));
        player.PlayFrame(0);
        bool ok = !player.mainTimeline->FindActor(1, ACTR_VIDEO) && !AudioVideoActive;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
