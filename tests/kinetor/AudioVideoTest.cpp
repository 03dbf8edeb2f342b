// FFmpeg bound at run time through the shim: the binding, its failures, and
// the sound and video characters decoded through it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "AudioVideo.h"
#include "Button.h"
#include "References.h"
#include "TempDir.h"
#include "DisplayList.h"
#include "Player.h"
#include "Sound.h"
#include "SwfWriter.h"
#include "Timeline.h"
#include "Video.h"

namespace {

// The shim the build made; binding is process-wide, so each test that needs
// another outcome runs in a fresh process.
void BindShim() {
  // The library has to be named before the first attempt to bind. The assertion leaves only this
  // helper, so a caller goes on after a failure here.
  SetAudioVideoLibrary(KINETOR_FFSHIM);
  ASSERT_EQ(InitializeAudioVideo(), 1) << LayAudioVideoFailure();
}

TEST(AudioVideo, BindsEveryEntryPoint) {
  BindShim();
  // The binding table is walked as an array of pointers, which holds as long as it consists of
  // function pointers alone. A member of another kind or size would break this loop.
  void** slots = reinterpret_cast<void**>(&AudioVideo);
  for (int i = 0; i < AudioVideoEntryCount; i++) EXPECT_NE(slots[i], nullptr) << i;
  EXPECT_STREQ(LayAudioVideoFailure(), "");
  for (AVCodecID id : {AV_CODEC_ID_FLV1, AV_CODEC_ID_FLASHSV, AV_CODEC_ID_FLASHSV2, AV_CODEC_ID_VP6F,
                       AV_CODEC_ID_VP6A, AV_CODEC_ID_H264, AV_CODEC_ID_MP3, AV_CODEC_ID_ADPCM_SWF,
                       AV_CODEC_ID_NELLYMOSER})
    EXPECT_NE(AudioVideo.avcodec_find_decoder(id), nullptr) << id;
  // Bound for good: a later library setting changes nothing.
  SetAudioVideoLibrary("/nonexistent/ffmpeg.so");
  // The call still returns 1 although the path just set doesn't exist, because a bound library is
  // not looked up again.
  EXPECT_EQ(InitializeAudioVideo(), 1);
}

// Without the library, or with a library that lacks an entry point, nothing
// is bound and the reason is told; a later attempt with the shim succeeds.
TEST(AudioVideoDeathTest, MissingLibraryOrEntryPointFailsPlainly) {
  // The threadsafe style runs the test binary anew for the child, so the child starts unbound even
  // when an earlier test has bound the shim in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Assertions inside the child would not reach the parent, so the outcomes are gathered into one
  // flag and told by the exit code. The second library can be loaded but has no avcodec functions,
  // so the reason names the first entry point looked for.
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
  // The folder is found from the path of this source file, so the working directory doesn't
  // matter. A file that can't be opened gives empty bytes, which is why callers check sizes.
  std::string path = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/codecs/" + name;
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using swf::DefineVideoStream;
using swf::FlvPackets;
using swf::VideoFrame;

// A player on a 64x48 canvas at one pixel per 20 twips, with the shim bound.
struct VideoStage : testing::Test {
  // The player is given a pointer to the host, so the host is declared first and destroyed last.
  // The main timeline belongs to the player and is only borrowed here.
  ANMT host;
  FLSH player;
  TALE* main = nullptr;
  std::vector<Bytes> packets;
  MTRX at;

  void SetUp() override {
    BindShim();
    ASSERT_EQ(player.Configure(&host), 1);
    // The timeline is taken from the player only after Configure has succeeded. The canvas size
    // and the source size of 1280 x 960 twips must agree, as the pixel comparisons count on 20
    // twips per pixel.
    main = player.mainTimeline;
    ASSERT_EQ(player.SetDimensions(PAIR(64, 48)), 1);
    player.plotter.SetSourceSizes(PAIR(1280, 960));
    player.plotter.matrix.scaleX = player.plotter.matrix.scaleY = 1.6f;
    packets = FlvPackets(Fixture("video-flv1.flv"));
    // The tests index the packets from 0 to 5 without further checks, so a damaged fixture has to
    // stop here.
    ASSERT_EQ(packets.size(), 6u);
  }
  void Feed(swf::Movie m) {
    m.width = 1280;  // the canvas's size: one pixel per 20 twips
    m.height = 960;
    Bytes b = m.Plain();
    main->ParseSource(b.data(), int(b.size()));
  }
  // Defines the stream as character 1 through the parser and hands back what the timeline then
  // holds, which is null when the stream was refused. Frames are added up to the smaller of the
  // declared count and the packets at hand, so Define(2, 3) stores the first three.
  FVID* Define(int codec = 2, int frames = 6) {
    swf::Movie m;
    m.Add(DefineVideoStream(1, frames, 64, 48, codec));
    for (int i = 0; i < int(packets.size()) && i < frames; i++) m.Add(VideoFrame(1, i, packets[size_t(i)]));
    m.Add(swf::End());
    Feed(m);
    return static_cast<FVID*>(main->FindActor(1, ACTR_VIDEO));
  }
  // The ratio chooses the frame of the video. The flags tell which of the many arguments count,
  // here the matrix and the ratio, and with the move flag a repeated call changes the role at
  // depth 1 again, so a test can step through the frames.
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
  // Six frames of 64 x 48 pixels with four bytes each make 73728 bytes.
  ASSERT_EQ(reference.size(), size_t(6 * 64 * 48 * 4));
  for (int n : {0, 1, 2, 3, 4, 5}) {
    Place(video, n);
    player.plotter.SetModified(1);
    player.PlayFrame(n * 100);
    ASSERT_EQ(video->lastDecoded, n);
    // An upright picture in its own size needs no shape, so it reaches the canvas without
    // resampling, and the comparison below can demand equal bytes.
    EXPECT_EQ(video->shapeMode, 0);
    EXPECT_EQ(video->placement, AREA(0, 0, 64, 48));
    // The same decoder and conversion at the same size: the same pixels.
    int differing = 0;
    // Rows are compared one at a time, so padding in the canvas doesn't matter. Frame 1 starts at
    // byte 48 * 256 = 12288 of the reference.
    for (int y = 0; y < 48; y++)
      differing += std::memcmp(player.plotter.Row(y), &reference[size_t((n * 48 + y) * 64 * 4)], 64 * 4) != 0;
    EXPECT_EQ(differing, 0) << n;
  }
}

// Records which stored frame each decode call was handed.
struct SPY {
  // The hook replaces a plain function pointer that carries no context, so its state is static.
  // Both video and real must be set before the hook is installed.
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
    // Later frames build on earlier ones. Ratio 5 therefore decodes 0 to 5, and 6 is cut to 5,
    // which is already shown, so nothing is decoded. Going back to 2 starts again from 0, then 3
    // needs one more frame, and 40 is cut to 5 and needs 4 and 5.
    int ratio;
    std::vector<int> decoded;
  } steps[] = {{5, {0, 1, 2, 3, 4, 5}}, {6, {}}, {5, {}}, {2, {0, 1, 2}}, {3, {3}}, {40, {4, 5}}};
  for (const Step& s : steps) {
    SPY::calls.clear();
    role->ratio = uint16_t(s.ratio);
    // The role is drawn directly, so each step makes exactly one draw whatever the frame logic of
    // the player decides.
    video->Render(player.plotter, m, neutral, role);
    EXPECT_EQ(SPY::calls, s.decoded) << s.ratio;
  }
  // Ratios past the stream show its last frame.
  EXPECT_EQ(video->lastDecoded, 5);
  // The table is shared by the whole process, so a hook left in place would still be called by
  // later tests.
  AudioVideo.avcodec_decode_video2 = SPY::real;
}

TEST_F(VideoStage, RotatedOrRecolouredVideoIsDrawnThroughItsRectangle) {
  FVID* video = Define();
  ASSERT_NE(video, nullptr);
  at.scaleX = at.scaleY = 0;  // a quarter turn
  at.skewX = -1;
  at.skewY = 1;
  // The turn sends the picture to negative x, and a shift by its height of 48 pixels, 960 twips,
  // brings it back onto the canvas.
  at.translateX = 48 * 20;
  Place(video, 0);
  player.plotter.SetModified(1);
  player.PlayFrame(0);
  EXPECT_EQ(video->shapeMode, 1);
  EXPECT_EQ(video->lastDecoded, 0);
  // The decoded picture keeps the size of the video, and the turn is left to the drawing of the
  // rectangle.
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
  // Three frames are numbered 0 to 2, so 3 and -1 lie just outside either end.
  video->LoadFrame(3, packets[3].data(), int(packets[3].size()));
  video->LoadFrame(-1, packets[3].data(), int(packets[3].size()));
  // The stored count includes padding behind the packet, because FFmpeg's decoders may read past
  // the end of their input.
  EXPECT_EQ(video->frames[2].count, long(packets[2].size()) + VideoPadding);
}

// VP6 with alpha is drawn through the rectangle even unrotated; its decoder
// is spied on, as no encoder makes it here.
TEST_F(VideoStage, VideoWithAlphaIsAlwaysAShape) {
  FVID* video = Define(5);
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->alpha, 1);
  // The planes are static because the frame only points at them and is still used after the fake
  // decoder returns. The colour planes are half as wide and high, so their rows are 32 bytes long
  // and only part of each array is used.
  static uint8_t planes[4][64 * 48];
  std::memset(planes[0], 200, sizeof planes[0]);
  std::memset(planes[1], 128, sizeof planes[1]);
  std::memset(planes[2], 128, sizeof planes[2]);
  std::memset(planes[3], 255, sizeof planes[3]);
  // The fake ignores the packet, so it doesn't matter that the stored packets were encoded for
  // another codec.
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
  // The frame lives on inside the video, so it must not keep pointers to the test's own arrays
  // once the real decoder is back.
  for (int i = 0; i < 4; i++) video->decoded->data[i] = nullptr;
  EXPECT_EQ(video->shapeMode, 1);
  EXPECT_EQ(video->lastDecoded, 1);
  // Luma 200 with neutral chroma: a light grey fills the rectangle.
  const uint8_t* p = player.plotter.Row(20) + 4 * 30;
  // Studio range is stretched: 1.164 * (200 - 16) is about 214, and the tolerance of 6 covers the
  // rounding of the scaler. Neutral chroma makes the three channels equal.
  EXPECT_NEAR(p[1], 213, 6);
  EXPECT_EQ(p[1], p[2]);
  EXPECT_EQ(p[2], p[3]);
}

// A decoded picture handed to the video in place of the decoder's: the
// planes of a 64 x 48 frame in the given format.
struct PLANES {
  // The decoder hook has no context argument, so the planes and the format it serves are static
  // and must be filled in before the frame is played.
  static uint8_t data[4][64 * 48];
  static AVPixelFormat format;
  static int Decode(AVCodecContext*, AVFrame* f, int* got, const AVPacket*) {
    f->width = 64;
    f->height = 48;
    f->format = format;
    for (int i = 0; i < 4; i++) {
      // The fourth plane exists only in the format with alpha. For the opaque format it gets a
      // null pointer and a row length of 0, so the conversion can't pick up alpha by accident.
      f->data[i] = i < 3 || format == AV_PIX_FMT_YUVA420P ? data[i] : nullptr;
      f->linesize[i] = i == 1 || i == 2 ? 32 : i == 3 && format != AV_PIX_FMT_YUVA420P ? 0 : 64;
    }
    *got = 1;
    return 1;
  }
  // Fills a rectangle (even corners) with one colour and alpha.
  static void Fill(int x0, int y0, int x1, int y1, int y, int u, int v, int a) {
    // One chroma sample covers a 2 x 2 block, so pixel (8, 8) writes chroma index 4 * 32 + 4 =
    // 132. With odd corners a block would straddle two rectangles and the later one would recolour
    // the edge of the earlier one.
    for (int j = y0; j < y1; j++)
      for (int i = x0; i < x1; i++) {
        data[0][j * 64 + i] = uint8_t(y);
        data[3][j * 64 + i] = uint8_t(a);
        data[1][(j / 2) * 32 + i / 2] = uint8_t(u);
        data[2][(j / 2) * 32 + i / 2] = uint8_t(v);
      }
  }
};
uint8_t PLANES::data[4][64 * 48];
AVPixelFormat PLANES::format;

// Studio-range BT.601, the scaler's default conversion, worked out here.
TINT Bt601(int y, int u, int v) {
  auto clamp = [](double c) { return uint8_t(c < 0 ? 0 : c > 255 ? 255 : int(c + 0.5)); };
  // Luma runs from 16 to 235 and is stretched to 0 to 255. The red square (81, 90, 240) gives l =
  // 75.7, red 254, and green and blue just below 0, which are clipped to 0.
  double l = 1.164 * (y - 16);
  TINT t;
  t.SetColor(clamp(l + 1.596 * (v - 128)), clamp(l - 0.813 * (v - 128) - 0.391 * (u - 128)),
             clamp(l + 2.018 * (u - 128)));
  return t;
}

// Draws a picture of known shapes through the video's conversion and checks
// the canvas against BT.601 worked out here, within the scaler's rounding:
// with alpha, no veil where its alpha is 0, its colours where it is 255, a
// blend between; opaque, every colour as it is.
void ExpectShapesOverTheCanvas(VideoStage& stage, int codec, AVPixelFormat format) {
  struct REGION {
    int x0, y0, x1, y1, y, u, v, a;
  } regions[] = {
      {0, 0, 64, 48, 235, 128, 128, 0},    // white where nothing shows
      {8, 8, 24, 24, 81, 90, 240, 255},    // red square
      {32, 8, 48, 24, 145, 54, 34, 128},   // green square at half
      {0, 32, 64, 40, 41, 240, 110, 255},  // blue band
  };
  struct PROBE {
    int x, y;
    // The index points into the table of regions. The probes keep at least two pixels away from
    // the edges of the shapes, because the scaler mixes neighbouring chroma samples there.
    int region;
  } probes[] = {{2, 2, 0}, {60, 4, 0}, {30, 44, 0}, {28, 16, 0}, {16, 16, 1}, {10, 22, 1},
                {40, 16, 2}, {34, 10, 2}, {4, 36, 3}, {58, 34, 3}};
  TINT ground;
  ground.SetColor(0x20, 0x40, 0x60);
  // The first region covers the whole frame and the others are painted over it, so the order of
  // the table matters.
  for (const REGION& r : regions) PLANES::Fill(r.x0, r.y0, r.x1, r.y1, r.y, r.u, r.v, r.a);
  PLANES::format = format;
  FVID* video = stage.Define(codec);
  ASSERT_NE(video, nullptr);
  stage.player.plotter.SetBackground(ground, 0);
  auto real = AudioVideo.avcodec_decode_video2;
  AudioVideo.avcodec_decode_video2 = PLANES::Decode;
  stage.Place(video, 1);
  stage.player.plotter.SetModified(1);
  stage.player.PlayFrame(0);
  AudioVideo.avcodec_decode_video2 = real;
  // As with the fake decoder above, the frame must drop its pointers to planes it doesn't own.
  for (int i = 0; i < 4; i++) video->decoded->data[i] = nullptr;
  ASSERT_EQ(video->lastDecoded, 1);
  const bool alpha = format == AV_PIX_FMT_YUVA420P;
  EXPECT_EQ(video->shapeMode, alpha ? 1 : 0);
  EXPECT_EQ(video->picture.opaque, alpha ? 0 : 1);
  for (const PROBE& p : probes) {
    SCOPED_TRACE(testing::Message() << "at " << p.x << "," << p.y);
    const REGION& r = regions[p.region];
    const TINT got = reinterpret_cast<const TINT*>(stage.player.plotter.Row(p.y))[p.x];
    const TINT colour = Bt601(r.y, r.u, r.v);
    // Without an alpha plane the alpha column of the table has no effect, so the region that is
    // hidden in the other case must show as white.
    const int a = alpha ? r.a : 255;
    // Blends with rounding. For the half green square the green channel goes from 64 towards 255
    // at alpha 128: 64 + (191 * 128 + 127) / 255 = 160.
    auto mix = [a](int under, int over) { return under + ((over - under) * a + 127) / 255; };
    EXPECT_EQ(got.alpha, 255);
    if (a == 0) {
      // Where the video is fully transparent the background has to come through exactly, without
      // the tolerance granted to blended pixels.
      EXPECT_EQ(got.LayValue(), ground.LayValue());
      continue;
    }
    EXPECT_NEAR(got.red, mix(ground.red, colour.red), 3);
    EXPECT_NEAR(got.green, mix(ground.green, colour.green), 3);
    EXPECT_NEAR(got.blue, mix(ground.blue, colour.blue), 3);
  }
}

TEST_F(VideoStage, AlphaVideoShowsItsShapesOverTheCanvas) {
  ExpectShapesOverTheCanvas(*this, VIDEO_VP6_ALPHA, AV_PIX_FMT_YUVA420P);
}

TEST_F(VideoStage, OpaqueVideoShowsEveryColourAsItIs) {
  ExpectShapesOverTheCanvas(*this, VIDEO_VP6, AV_PIX_FMT_YUV420P);
}

// The fuzzer's seed of video tags with real packets; VELUNOR_UPDATE_REFERENCES=1
// writes it anew.
TEST_F(VideoStage, FuzzSeedMatchesTheWriter) {
  swf::Movie m;
  m.width = 1280;
  m.height = 960;
  m.Add(DefineVideoStream(1, 3, 64, 48, 2)).Add(DefineVideoStream(2, 2, 64, 48, 5));
  for (int i = 0; i < 3; i++) m.Add(VideoFrame(1, i, packets[size_t(i)]));
  // These two frames are unusual on purpose: one holds four bytes that are no real packet, the
  // other has number 7 in a stream of three frames.
  m.Add(VideoFrame(2, 1, {0, 1, 2, 3})).Add(VideoFrame(1, 7, {1}));
  swf::Matrix turned;
  turned.r0 = 0.5;
  m.Add(swf::PlaceObject2(1, 1)).Add(swf::PlaceObject2(2, 2, &turned)).Add(swf::ShowFrame());
  m.Add(swf::ShowFrame()).Add(swf::End());
  // The seed begins with one byte that isn't part of the movie, and it is taken off again before
  // the parser gets the rest.
  Bytes bytes = {0};
  swf::Append(bytes, m.Plain());
  std::string path = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/fuzz/seeds/videos";
  // When updating, the file is written first and then read back, so the comparison below also
  // checks that the write worked.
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

// ---- sounds

Bytes DefineSound(int id, int format, int rate, bool wide, bool stereo, uint32_t samples, const Bytes& data) {
  Bytes b;
  swf::U16(b, id);
  // The byte packs the format into the high half, then two bits of rate, one for 16-bit samples
  // and one for stereo. Rate 3 with 16-bit stereo has the low half 0xF, and rate 2 with 16-bit
  // mono has 0xA.
  swf::U8(b, format << 4 | rate << 2 | (wide ? 2 : 0) | (stereo ? 1 : 0));
  swf::U32(b, samples);
  swf::Append(b, data);
  return swf::Tag(14, b, true);
}

// The first audio packet of an FLV file, without its header byte.
Bytes FirstFlvAudio(const Bytes& flv) {
  // Skips the nine-byte file header and the four-byte size field behind it. Each tag then has an
  // 11-byte header, a body whose size is stored high byte first, and another four-byte size. The
  // returned data starts at offset 12 because the first byte of the body describes the sound.
  size_t at = 9 + 4;
  while (at + 11 <= flv.size()) {
    size_t size = size_t(flv[at + 1]) << 16 | size_t(flv[at + 2]) << 8 | flv[at + 3];
    if (flv[at] == 8 && size > 1) return Bytes(flv.begin() + long(at) + 12, flv.begin() + long(at + 11 + size));
    at += 11 + size + 4;
  }
  // Empty when no tag of type 8 with more than its header byte was found.
  return {};
}

// A player whose sounds go to the null device, kept in memory.
struct SoundStage : testing::Test {
  ANMT host;
  FLSH player;
  TALE* main = nullptr;

  void SetUp() override {
    BindShim();
    // The variable has to be set before the player opens its device, because it chooses the sink.
    // Without the null sink, the cast in Sink would be wrong.
    setenv("VELUNOR_AUDIO", "null", 1);
    ASSERT_EQ(player.Configure(&host), 1);
    main = player.mainTimeline;
    // Sounds are refused while this setting is off, so it must be on before a test feeds its tags.
    player.settings |= SettingSounds;
  }
  void Feed(const Bytes& tag) {
    swf::Movie m;
    m.Add(tag).Add(swf::End());
    Bytes b = m.Plain();
    main->ParseSource(b.data(), int(b.size()));
  }
  FSND* Sound(unsigned id) { return static_cast<FSND*>(main->FindActor(id, ACTR_SOUND)); }
  NULL_SINK& Sink() { return *static_cast<NULL_SINK*>(player.mixer.device.sink); }
  // Plays frames until the mixer has nothing left (a bounded number).
  void PlayOut() {
    // The work is done in the condition. The loop goes on while Play reports something or bytes
    // are still held back for a busy device, and the bound keeps a looping song from hanging the
    // test.
    for (int i = 0; i < 1000 && (player.mixer.Play() || player.mixer.pending); i++) {}
  }
};

std::vector<int16_t> Samples(const unsigned char* data, long bytes) {
  std::vector<int16_t> v(size_t(bytes / 2));
  // The bytes are copied because the buffer need not be aligned for 16-bit values, and an odd last
  // byte is dropped by the division.
  if (!v.empty()) std::memcpy(v.data(), data, v.size() * 2);
  return v;
}

TEST_F(SoundStage, EventSoundsEqualFfmpegsDecoding) {
  Bytes mp3 = {0, 0};  // seek 0
  swf::Append(mp3, Fixture("sound.mp3"));
  struct Case {
    const char* name;
    Bytes tag;
    const char* reference;
    long tail;  // last samples the reference decoded from data after ours
  } cases[] = {
      {"pcm", DefineSound(1, SOUND_PCM_LE, 1, true, false, 1024, Fixture("sound-pcm.raw")), "sound-pcm.pcm", 0},
      {"adpcm", DefineSound(2, SOUND_ADPCM, 2, true, false, 4096, FirstFlvAudio(Fixture("sound-adpcm.flv"))),
       "sound-adpcm.pcm", 64},
      {"mp3", DefineSound(3, SOUND_MP3, 2, true, false, 6615, mp3), "sound-mp3.pcm", 0},
  };
  unsigned id = 1;
  for (const Case& c : cases) {
    Feed(c.tag);
    FSND* sound = Sound(id++);
    ASSERT_NE(sound, nullptr) << c.name;
    // The frame holds sound already converted to the mixer's format, 16-bit stereo at 44.1 kHz, so
    // its bytes can be compared directly with the reference.
    POOL<unsigned char>* pcm = sound->LayFrame(0);
    ASSERT_NE(pcm, nullptr);
    Bytes reference = Fixture(c.reference);
    std::vector<int16_t> ours = Samples(pcm->data, pcm->count), theirs = Samples(reference.data(), long(reference.size()));
    if (!c.tail) {
      EXPECT_EQ(ours.size(), theirs.size()) << c.name;
    }
    // The tail counts stereo samples of two values each, so a tail of 64 leaves 128 values out of
    // the comparison.
    size_t n = std::min(ours.size(), theirs.size()) - size_t(c.tail) * 2;
    ASSERT_GT(n, 4000u) << c.name;
    EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + long(n), theirs.begin())) << c.name;
    // Played alone, the device gets the sound sample for sample.
    Sink().taken.clear();
    // The last three arguments are the start, the end and the loops. An end of 0 means the end of
    // the sound, and 0 loops play it once.
    ASSERT_EQ(player.mixer.AddSong(sound, 0, 0, 0, 0), 1);
    PlayOut();
    EXPECT_EQ(Sink().taken.size(), size_t(pcm->count)) << c.name;
    EXPECT_TRUE(std::equal(Sink().taken.begin(), Sink().taken.end(), pcm->data)) << c.name;
  }
}

// 44.1 kHz 16-bit stereo sounds pass unconverted: the mix is their sum.
Bytes Stereo(std::vector<int16_t> samples) {
  // The values are left and right in turn, so six numbers are three samples, which is the count
  // the sound tags are given.
  Bytes b;
  for (int16_t v : samples) swf::U16(b, v);
  return b;
}

TEST_F(SoundStage, SongsAreSummedClippedLoopedAndCut) {
  Feed(DefineSound(1, SOUND_PCM_LE, 3, true, true, 3, Stereo({1000, -1000, 30000, -30000, 5, 6})));
  Feed(DefineSound(2, SOUND_PCM_LE, 3, true, true, 2, Stereo({100, 200, 10000, -10000})));
  FSND *a = Sound(1), *b = Sound(2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  struct Case {
    int start, end, loops;  // of the first sound; the second plays whole, once
    // In the first case 30000 + 10000 is clipped to 32767, and the negative side to -32768. In the
    // second the sound starts at sample 1 and each loop goes back there, not to 0. The third plays
    // sample 0 alone three times. In the fourth the end of 99 is cut to the length of 3, so only
    // the pair 5, 6 is added.
    std::vector<int16_t> heard;
  } cases[] = {
      {0, 0, 0, {1100, -800, 32767, -32768, 5, 6}},
      {1, 0, 2, {30100, -29800, 10005, -9994, 30000, -30000, 5, 6}},
      {0, 1, 3, {1100, -800, 11000, -11000, 1000, -1000}},
      {2, 99, 1, {105, 206, 10000, -10000}},
      {3, 3, 1, {100, 200, 10000, -10000}},  // starts at the end: not added
  };
  for (const Case& c : cases) {
    Sink().taken.clear();
    player.mixer.AddSong(a, 0, c.start, c.end, c.loops);
    player.mixer.AddSong(b, 0, 0, 0, 0);
    PlayOut();
    EXPECT_EQ(Samples(Sink().taken.data(), long(Sink().taken.size())), c.heard) << c.start << " " << c.end;
  }
  // Removing the last song stops the device; a sound deleted while playing leaves no song behind.
  player.mixer.AddSong(a, 0, 0, 0, 9);
  int stops = Sink().stops;
  // A null sound removes every song, and the device has to stop just once for that.
  player.mixer.RemoveSong(nullptr);
  EXPECT_EQ(Sink().stops, stops + 1);
  player.mixer.AddSong(b, 0, 0, 0, 9);
  // Made outside the timeline, so the test owns it and can delete it while the mixer is playing
  // it.
  auto* gone = new FSND(player.mixer);
  gone->Configure(1, 2, SOUND_PCM_LE << 4 | 0xF);
  Bytes pcm = Stereo({1, 2, 3, 4});
  ASSERT_EQ(gone->LoadFrame(0, pcm.data(), int(pcm.size()), 0), 1);
  player.mixer.AddSong(gone, 0, 0, 0, 9);
  delete gone;
  // The destructor must have taken its song out of the list. Otherwise a node would still point at
  // freed memory, and the next mix would read it.
  for (auto* node = player.mixer.songs.first; node; node = node->next) EXPECT_EQ(node->item.sound, b);
}

TEST_F(SoundStage, ABusyDeviceGetsTheRestFirst) {
  std::vector<int16_t> ramp;
  // The modulus keeps the ramp inside the range of 16 bits. The 40000 values are 20000 stereo
  // samples or 80000 bytes, which is more than one mixer buffer.
  for (int i = 0; i < 40000; i++) ramp.push_back(int16_t(i % 30000));
  Feed(DefineSound(1, SOUND_PCM_LE, 3, true, true, 20000, Stereo(ramp)));
  FSND* sound = Sound(1);
  ASSERT_NE(sound, nullptr);
  long size = player.mixer.buffer.count;
  ASSERT_LT(size, 80000);  // the sound is longer than one buffer
  // The sink now takes at most half a buffer per call, so the first Play has to keep the other
  // half for later.
  Sink().limit = (unsigned long)size / 2;
  player.mixer.AddSong(sound, 0, 0, 0, 0);
  player.mixer.Play();
  EXPECT_EQ(long(Sink().taken.size()), size / 2);
  EXPECT_EQ(player.mixer.pending, size - size / 2);
  player.mixer.Play();  // the held half first, then what fits behind it
  EXPECT_EQ(long(Sink().taken.size()), size);
  Sink().limit = 0;
  PlayOut();
  // Nothing lost or repeated.
  EXPECT_EQ(Samples(Sink().taken.data(), long(Sink().taken.size())), ramp);
}

TEST_F(SoundStage, RefusedSoundsLeaveTheirIdFree) {
  // Format 7 isn't supported. The next sound has a supported format but no decodable data, and the
  // last is valid but arrives while sounds are switched off.
  Feed(DefineSound(1, 7, 3, true, true, 1, Stereo({1, 2})));
  EXPECT_EQ(Sound(1), nullptr);
  Feed(DefineSound(2, SOUND_MP3, 2, true, false, 10, {0, 0, 1, 2, 3}));  // no MP3 frame in it
  EXPECT_EQ(Sound(2), nullptr);
  player.settings &= ~SettingSounds;
  Feed(DefineSound(3, SOUND_PCM_LE, 3, true, true, 1, Stereo({1, 2})));
  EXPECT_EQ(Sound(3), nullptr);
}

TEST_F(SoundStage, ButtonTransitionsStartTheirSounds) {
  Feed(DefineSound(1, SOUND_PCM_LE, 3, true, true, 3, Stereo({1, 2, 3, 4, 5, 6})));
  Feed(DefineSound(2, SOUND_PCM_LE, 3, true, true, 4, Stereo({7, 8, 9, 10, 11, 12, 13, 14})));
  Feed(swf::DefineButton2(3, 0, {swf::ButtonRecord(STATE_UP | STATE_HIT, 1, 1)}, {}));
  Bytes b;
  swf::U16(b, 3);
  swf::U16(b, 1);  // OverUpToIdle: sound 1 with an envelope of 2 points, looped twice
  // The flags announce loops and an envelope. The loop count comes first, then the number of
  // points, and each point takes eight bytes, so 16 bytes have to be skipped to reach the next
  // entry.
  swf::U8(b, 0x0C);
  swf::U16(b, 2);
  swf::U8(b, 2);
  for (int i = 0; i < 16; i++) swf::U8(b, 0xEE);
  // An id of 0 ends the entry at once, with no flag byte behind it.
  swf::U16(b, 0);  // IdleToOverUp: none
  swf::U16(b, 2);  // OverUpToOverDown: sound 2 from sample 1 to 3
  swf::U8(b, 0x03);
  swf::U32(b, 1);
  swf::U32(b, 3);
  swf::U16(b, 99);  // OverDownToOverUp: no such sound
  // The unknown sound still has its flag byte, so the reader must consume an entry even when it
  // can't use it.
  swf::U8(b, 0);
  Feed(swf::Tag(17, b, true));
  auto* button = static_cast<BTTN*>(main->FindActor(3, ACTR_BUTTON));
  ASSERT_NE(button, nullptr);
  struct Entry {
    FSND* sound;
    int in, out, loops;
  } expected[] = {{Sound(1), 0, 0, 2}, {nullptr, 0, 0, 0}, {Sound(2), 1, 3, 0}, {nullptr, 0, 0, 0}};
  for (int i = 0; i < ButtonSoundCount; i++) {
    EXPECT_EQ(button->sounds[i].sound, expected[i].sound) << i;
    EXPECT_EQ(button->sounds[i].in, expected[i].in) << i;
    EXPECT_EQ(button->sounds[i].out, expected[i].out) << i;
    EXPECT_EQ(button->sounds[i].loops, expected[i].loops) << i;
  }
  struct Press {
    unsigned from, to;
    // The end of the range is exclusive, so samples 1 to 3 of the second sound are the pairs 9, 10
    // and 11, 12. The first sound is heard twice because of its loop count, and the last
    // transition has no sound.
    std::vector<int16_t> heard;
  } presses[] = {{STATE_OVER, STATE_DOWN, {9, 10, 11, 12}},
                 {STATE_OVER, STATE_UP, {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}},
                 {STATE_UP, STATE_OVER, {}}};
  for (const Press& p : presses) {
    Sink().taken.clear();
    button->HandleTransition(p.from, p.to, 0, main);
    PlayOut();
    EXPECT_EQ(Samples(Sink().taken.data(), long(Sink().taken.size())), p.heard) << p.from << " " << p.to;
  }
}

// A movie's own sounds: a stream block per frame and an event sound started
// by its frame, mixed as the frames play; stop-sound ends them.
TEST_F(SoundStage, TimelinesPlayTheirStreamAndEventSounds) {
  swf::Movie m;
  m.width = 1280;
  m.height = 960;
  m.frames = 3;
  m.Add(DefineSound(1, SOUND_PCM_LE, 3, true, true, 2, Stereo({1000, 1000, 1000, 1000})));
  // The stream header repeats the format byte of a sound tag and is followed by the number of
  // samples per frame, here 2, which matches the blocks below.
  Bytes head = {0, SOUND_PCM_LE << 4 | 0xF};
  swf::U16(head, 2);
  m.Add(swf::Tag(18, head));
  Bytes start;
  swf::U16(start, 1);
  swf::U8(start, 0x04);  // looped twice
  swf::U16(start, 2);
  for (int frame = 0; frame < 3; frame++) {
    m.Add(swf::Tag(19, Stereo({int16_t(frame + 1), int16_t(-frame - 1), int16_t(10 * frame), 0})));
    if (frame == 1) m.Add(swf::Tag(15, start));
    if (frame == 2) m.Add(swf::Tag(16, {}));
    m.Add(swf::ShowFrame());
  }
  m.Add(swf::End());
  Bytes b = m.Plain();
  main->ParseSource(b.data(), int(b.size()));
  ASSERT_NE(main->streamSound, nullptr);
  std::vector<std::vector<int16_t>> heard;
  for (int frame = 0; frame < 3; frame++) {
    // Cleared before each frame, so each entry of heard holds only what that frame sent to the
    // device.
    Sink().taken.clear();
    player.PlayFrame(frame * 100);
    heard.push_back(Samples(Sink().taken.data(), long(Sink().taken.size())));
  }
  EXPECT_EQ(heard[0], (std::vector<int16_t>{1, -1, 0, 0}));
  // The event sound joins the second block and plays its loops on.
  EXPECT_EQ(heard[1], (std::vector<int16_t>{1002, 998, 1010, 1000, 1000, 1000, 1000, 1000}));
  // Stop-sound ends every song before the third block starts.
  EXPECT_EQ(heard[2], (std::vector<int16_t>{3, -3, 20, 0}));
}

// Two players, each on its own thread, bind, open, decode and close at once.
TEST(AudioVideoThreads, TwoPlayersAtOnce) {
  // The environment and the library are set before the threads start, as changing the environment
  // while another thread reads it is a data race.
  setenv("VELUNOR_AUDIO", "null", 1);
  SetAudioVideoLibrary(KINETOR_FFSHIM);
  std::vector<Bytes> packets = FlvPackets(Fixture("video-flv1.flv"));
  Bytes mp3 = {0, 0};
  swf::Append(mp3, Fixture("sound.mp3"));
  swf::Movie m;
  m.width = 1280;
  m.height = 960;
  m.Add(DefineSound(1, SOUND_MP3, 2, true, false, 6615, mp3)).Add(DefineVideoStream(2, 6, 64, 48, 2));
  for (int i = 0; i < 6; i++) m.Add(VideoFrame(2, i, packets[size_t(i)]));
  m.Add(swf::End());
  Bytes movie = m.Plain();
  // Each thread writes only its own slot, and the slots are read after both joins, so no lock is
  // needed. The packets and the movie are shared but only read.
  long sizes[2] = {};
  int shown[2] = {};
  auto play = [&](int which) {
    // Host and player are built and destroyed in every round, so opening and closing in one thread
    // overlaps with decoding in the other. A round counts as shown when frame 5 was decoded, which
    // makes 3 per thread.
    for (int round = 0; round < 3; round++) {
      ANMT host;
      FLSH player;
      player.Configure(&host);
      player.settings |= SettingSounds;
      player.SetDimensions(PAIR(64, 48));
      player.mainTimeline->ParseSource(movie.data(), int(movie.size()));
      auto* sound = static_cast<FSND*>(player.mainTimeline->FindActor(1, ACTR_SOUND));
      auto* video = static_cast<FVID*>(player.mainTimeline->FindActor(2, ACTR_VIDEO));
      if (sound && sound->LayFrame(0)) sizes[which] = sound->LayFrame(0)->count;
      if (!video) continue;
      MTRX at;
      player.mainTimeline->list.PlaceObject(video, 1, nullptr, &at, nullptr, 0, 5, 0, nullptr, 0, nullptr,
                                            PLACE_MATRIX | PLACE_RATIO);
      player.PlayFrame(0);
      shown[which] += video->lastDecoded == 5;
    }
  };
  std::thread a(play, 0), b(play, 1);
  a.join();
  b.join();
  // The size is in bytes, with four per 16-bit stereo sample.
  EXPECT_EQ(sizes[0], 16128 * 4);
  EXPECT_EQ(sizes[1], 16128 * 4);
  EXPECT_EQ(shown[0], 3);
  EXPECT_EQ(shown[1], 3);
}

// The fuzzer's seed of sound tags; VELUNOR_UPDATE_REFERENCES=1 writes it anew.
TEST_F(SoundStage, FuzzSeedMatchesTheWriter) {
  swf::Movie m;
  m.width = 1280;
  m.height = 960;
  m.frames = 2;
  m.Add(DefineSound(1, SOUND_PCM_LE, 3, true, true, 2, Stereo({100, 200, 300, 400})));
  m.Add(DefineSound(2, SOUND_ADPCM, 2, true, false, 4096, FirstFlvAudio(Fixture("sound-adpcm.flv"))));
  m.Add(swf::DefineButton2(3, 0, {swf::ButtonRecord(STATE_UP | STATE_HIT, 1, 1)}, {}));
  Bytes sounds;
  swf::U16(sounds, 3);
  swf::U16(sounds, 1);
  // All four low flags are set, so the fields follow in this order: start, end, loop count, then
  // the envelope with one point of eight bytes.
  swf::U8(sounds, 0x0F);
  swf::U32(sounds, 0);
  swf::U32(sounds, 1);
  swf::U16(sounds, 2);
  swf::U8(sounds, 1);
  for (int i = 0; i < 8; i++) swf::U8(sounds, i);
  swf::U16(sounds, 2);
  swf::U8(sounds, 0);
  // The tag ends after two of the four entries, so the reader also meets a button sound tag that
  // is cut short.
  m.Add(swf::Tag(17, sounds, true));
  Bytes export1;
  swf::U16(export1, 1);
  swf::U16(export1, 1);
  swf::Str(export1, "beep");
  m.Add(swf::Tag(56, export1));
  Bytes head = {0, SOUND_PCM_LE << 4 | 0xF};
  swf::U16(head, 1);
  m.Add(swf::Tag(18, head));
  Bytes start;
  swf::U16(start, 1);
  swf::U8(start, 0x07);
  swf::U32(start, 0);
  swf::U32(start, 2);
  swf::U16(start, 3);
  Bytes start2;
  swf::Str(start2, "beep");
  // This flag asks for the sound to be stopped, not started. The tag names the sound by its
  // exported name, so the export above has to come first.
  swf::U8(start2, 0x20);
  m.Add(swf::Tag(19, Stereo({5, 6}))).Add(swf::Tag(15, start)).Add(swf::PlaceObject2(1, 3)).Add(swf::ShowFrame());
  m.Add(swf::Tag(19, Stereo({7, 8}))).Add(swf::Tag(89, start2)).Add(swf::Tag(16, {})).Add(swf::ShowFrame());
  m.Add(swf::End());
  Bytes bytes = {0};
  swf::Append(bytes, m.Plain());
  std::string path = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/fuzz/seeds/sounds";
  if (UpdatingReferences()) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  std::ifstream in(path, std::ios::binary);
  Bytes stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored, bytes);
  Bytes plain(bytes.begin() + 1, bytes.end());
  main->ParseSource(plain.data(), int(plain.size()));
  EXPECT_NE(Sound(1), nullptr);
  EXPECT_NE(Sound(2), nullptr);
  ASSERT_NE(main->streamSound, nullptr);
  auto* button = static_cast<BTTN*>(main->FindActor(3, ACTR_BUTTON));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->sounds[0].sound, Sound(1));
  EXPECT_EQ(button->sounds[0].loops, 2);
  EXPECT_EQ(button->sounds[1].sound, Sound(2));
  player.PlayFrame(0);
  player.PlayFrame(100);
  EXPECT_EQ(player.mixer.songs.first, nullptr);  // the stop-sound of the second frame
}

// An MP3 stream block whose seek count is 576 hands its first 576 samples
// to the previous frame.
TEST_F(SoundStage, Mp3SeekMovesSamplesToThePreviousFrame) {
  // The sounds below are built by hand and not by the parser, so the test makes sure first that
  // sound output can be opened.
  ASSERT_TRUE(player.EnableSounds());
  Bytes mp3 = Fixture("sound.mp3");
  auto block = [&](int seek) {
    Bytes b = {0, 0};  // the block's sample count
    swf::U16(b, seek);
    swf::Append(b, mp3);
    return b;
  };
  unsigned format = SOUND_MP3 << 4 | 2 << 2 | 2;
  FSND plain(player.mixer), moved(player.mixer);
  ASSERT_TRUE(plain.Configure(2, 20000, format));
  ASSERT_TRUE(moved.Configure(2, 20000, format));
  // Both start with the same first block. The temporary from block lives until the end of the
  // statement, so its pointer is good for the length of the call only.
  for (FSND* s : {&plain, &moved}) ASSERT_EQ(s->LoadFrame(0, block(0).data(), int(block(0).size()), 1), 1);
  ASSERT_EQ(plain.LoadFrame(1, block(0).data(), int(block(0).size()), 1), 1);
  ASSERT_EQ(moved.LoadFrame(1, block(576).data(), int(block(576).size()), 1), 1);
  Bytes before(plain.frames[0].data, plain.frames[0].data + plain.frames[0].count);
  Bytes second(plain.frames[1].data, plain.frames[1].data + plain.frames[1].count);
  Bytes first = before;
  // A stereo sample of 16 bits takes 4 bytes, so 576 samples are 2304 bytes. They leave the front
  // of the second frame and are appended to the first, and together the two frames keep their
  // total length.
  first.insert(first.end(), second.begin(), second.begin() + 576 * 4);
  EXPECT_EQ(Bytes(moved.frames[0].data, moved.frames[0].data + moved.frames[0].count), first);
  EXPECT_EQ(Bytes(moved.frames[1].data, moved.frames[1].data + moved.frames[1].count),
            Bytes(second.begin() + 576 * 4, second.end()));
}

TEST(SoundDevice, WavSinkWritesARiffFileAndMissingDevicesLeaveSoundsOff) {
  TempDir folder;
  std::string path = folder.file("sound.wav");
  std::string wav = "wav:" + path;
  Bytes pcm = Stereo({1, -2, 300, -400});
  {
    // The inner block destroys the device before the file is read, so what it writes when closing
    // is on disk by then.
    setenv("VELUNOR_AUDIO", wav.c_str(), 1);
    HIFI device;
    ASSERT_EQ(device.Open(nullptr, 44100, 83, DeviceFlags), 1) << device.failure;
    EXPECT_EQ(device.Play(pcm.data(), pcm.size()), long(pcm.size()));
  }
  std::ifstream in(path, std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The samples follow a header of 44 bytes, whose number fields are stored low byte first.
  ASSERT_EQ(file.size(), 44 + pcm.size());
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(file[22] | file[23] << 8, 2);                                     // channels
  EXPECT_EQ(file[24] | file[25] << 8 | file[26] << 16, 44100);                 // rate
  EXPECT_EQ(file[40] | file[41] << 8, int(pcm.size()));                        // data bytes
  EXPECT_EQ(Bytes(file.begin() + 44, file.end()), pcm);
  // The first names a file in a folder that doesn't exist, the second a sink that isn't known.
  // Either way the reason is kept in the device and the movie goes on without sound.
  for (const char* none : {"wav:/nonexistent/folder/x.wav", "speaker"}) {
    setenv("VELUNOR_AUDIO", none, 1);
    ANMT host;
    FLSH player;
    ASSERT_EQ(player.Configure(&host), 1);
    player.settings |= SettingSounds;
    EXPECT_EQ(player.EnableSounds(), 0) << none;
    EXPECT_FALSE(player.mixer.device.failure.empty());
    EXPECT_EQ(player.PlayFrame(0), 0);  // plays on, silent
  }
}

// Without the library the movie plays on without its video.
TEST(AudioVideoDeathTest, WithoutTheLibraryVideosAreLeftOut) {
  // This needs a process in which nothing has been bound yet, because a binding can't be undone.
  // The movie also places the video that was refused, so the child shows that a placement without
  // its character doesn't stop the frame.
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
