// The animation host, its GIF player and the image readers' bridge: the
// movie bundle through a recording stand-in, parameters, the event pipe and
// commands, GIF timing and composition on the test clock (composition held
// against ImageMagick's coalesced frames), and a host built on the stack as
// the file previews build it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "GifKit.h"
#include "TempDir.h"
#include "WindowingKit.h"
#include "core/Clock.h"
#include "core/Memory.h"
#include "core/Services.h"
#include "docs/AnimationHost.h"
#include "docs/DocumentRecord.h"
#include "docs/GifPlayer.h"
#include "MovieKit.h"
#include "imaging/FreeType.h"
#include "imaging/Gif.h"
#include "imaging/Readers.h"
#include "sys/Graphics.h"
#include "sys/Headless.h"
#include "widgets/View.h"

using gifkit::Bytes;
using gifkit::FRAME;
using gifkit::Solid;

namespace {

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void Save(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// One ShowFrame: the time on the program clock and the canvas as it was.
struct SHOT {
  long at;
  PXMP canvas;
  AREA area;
};

// A host that records every frame it is asked to show.
struct RecordingHost : ANMT {
  std::mutex mutex;
  std::vector<SHOT> shots;
  void ShowFrame(PXMP& canvas, LIST<AREA>& areas) override {
    std::lock_guard<std::mutex> hold(mutex);
    shots.push_back(SHOT{ClockMs(), canvas, areas.first ? areas.first->item : AREA()});
    areas.Erase();
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(mutex);
    return shots.size();
  }
};

MSSG_EVNT Message(unsigned code, long data1 = 0) {
  MSSG_EVNT m{};
  m.kind = EvntMessage;
  m.code = code;
  m.data1 = data1;
  return m;
}

int Handle(ANMT& host, MSSG_EVNT& m) { return host.HandleEvent(reinterpret_cast<EVNT&>(m)); }

// Plays a host on a worker of its own through service 19, on the test clock.
class Playing {
public:
  explicit Playing(ANMT& host) {
    UseTestClock();
    RegisterAnimationService();
    worker.Launch(DispatchService);
    ClockTimerQueued(&worker.ownWake);
    VRNT self(&host, AnimationTag, 0), none;
    worker.Submit(ServicePlayFilm, nullptr, self, none, 0, 0, 0, &status);
    AdvanceClock(0);  // until the player has parked
  }
  ~Playing() { Stop(); }
  void Stop() {
    if (stopped) return;
    stopped = true;
    worker.Terminate(3000);
    ClockJobEnded(&worker.ownWake);
  }
  void Wake() { worker.ownWake.Signal(); }
  SPWN worker;
  int status = 0;
  bool stopped = false;
};

// The frames of a GIF as ImageMagick composes them: RGBA rows per frame.
bool Coalesced(const std::string& path, int width, int height, std::vector<std::vector<uint8_t>>& frames) {
  std::string tool = access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
  std::string command = tool + " '" + path + "' -coalesce -depth 8 rgba:- 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  std::vector<uint8_t> all;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) all.insert(all.end(), buffer, buffer + n);
  if (pclose(pipe) != 0) return false;
  size_t one = size_t(width) * height * 4;
  if (!one || all.size() % one) return false;
  for (size_t at = 0; at < all.size(); at += one) frames.emplace_back(all.begin() + long(at), all.begin() + long(at + one));
  return true;
}

// A canvas against one coalesced frame: alpha everywhere, colour where opaque.
::testing::AssertionResult SameAs(const PXMP& canvas, const std::vector<uint8_t>& rgba, int width, int height) {
  if (canvas.width != width || canvas.height != height || canvas.depth != 32)
    return ::testing::AssertionFailure() << "canvas " << canvas.width << "x" << canvas.height;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const TINT& c = reinterpret_cast<const TINT*>(canvas.Row(y))[x];
      const uint8_t* r = &rgba[(size_t(y) * width + x) * 4];
      bool opaque = r[3] == 255;
      if ((c.alpha == 255) != opaque || (opaque && (c.red != r[0] || c.green != r[1] || c.blue != r[2])))
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << ": ours " << int(c.alpha) << "/"
                                             << int(c.red) << "," << int(c.green) << "," << int(c.blue) << " theirs "
                                             << int(r[3]) << "/" << int(r[0]) << "," << int(r[1]) << "," << int(r[2]);
    }
  return ::testing::AssertionSuccess();
}

// Reads a GIF's bytes into a host as the file previews do.
void Fill(ANMT& host, const Bytes& gif) {
  PXMP first;
  ASSERT_EQ(ReadGifFile(nullptr, first, &host, gif.data(), int(gif.size()), 0), 1);
  ASSERT_NE(host.gif, nullptr);
}

std::vector<long> Gaps(RecordingHost& host) {
  std::vector<long> gaps;
  for (size_t i = 1; i < host.shots.size(); i++) gaps.push_back(host.shots[i].at - host.shots[i - 1].at);
  return gaps;
}

}  // namespace

// ---- the movie bundle --------------------------------------------------------------

TEST(AnimationHost, TheBundleIsOpenedOnceAndItsFactoryCalledPerMovie) {
  UseMovieBundle(MOVIE_FIXTURE);
  ANMT first;
  ASSERT_EQ(first.Configure(FEED_MOVIE), 1);
  // The factory is kept: the bundle is not looked for again.
  SetMovieBundlePath("/nonexistent/kinetor.so");
  ANMT second;
  ASSERT_EQ(second.Configure(FEED_MOVIE), 1);
  MOVIE_FIXTURE_LOG* log = FixtureLog();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->factoryCalls, 2);
  EXPECT_EQ(log->configureCalls, 2);
  EXPECT_NE(first.movie, second.movie);
  // Configuring again replaces the player.
  ASSERT_EQ(first.Configure(FEED_MOVIE), 1);
  EXPECT_EQ(log->factoryCalls, 3);
}

TEST(AnimationHost, WithoutTheBundleNothingPlays) {
  UseMovieBundle("/nonexistent/kinetor.so");
  ANMT host;
  EXPECT_EQ(host.Configure(FEED_MOVIE), 0);
  EXPECT_EQ(host.movie, nullptr);
  EXPECT_EQ(host.LayBackground(), -1);
  PAIR size(7, 9);
  EXPECT_EQ(host.LayExtents(size), 0);
  EXPECT_EQ(size, PAIR(7, 9));
  SPWN worker;
  EXPECT_EQ(host.Play(&worker), 0);
}

TEST(AnimationHost, ParametersReachThePlayer) {
  UseMovieBundle(MOVIE_FIXTURE);
  ANMT host;
  ASSERT_EQ(host.Configure(FEED_MOVIE), 1);
  MOVIE_FIXTURE_LOG* log = FixtureLog();
  ASSERT_NE(log, nullptr);
  struct CASE {
    const char16_t *name, *value;
    unsigned settings;   // expected settings word afterwards
    int background;      // expected last background, 0x7FFFFFFF: unchanged
  } cases[] = {
      {u"BgColor", u"#  ff8800", 3, 0xFF8800},
      {u"bgcolor", u"00ff00zz", 3, 0x00FF00},
      {u"wmode", u"opaque", 3, 0x7FFFFFFF},
      {u"WMODE", u"Transparent", 3, -1},
      {u"devicefont", u"yes", 3 | 8, 0x7FFFFFFF},
      {u"menu", u"true", 3 | 8 | 4, 0x7FFFFFFF},
      {u"loop", u"no", 2 | 8 | 4, 0x7FFFFFFF},
      {u"loop", u"1", 3 | 8 | 4, 0x7FFFFFFF},
      {u"quality", u"HIGH", 3 | 8 | 4, 0x7FFFFFFF},
      {u"quality", u"best", 1 | 8 | 4, 0x7FFFFFFF},
      {u"devicefonts", u"no", 1 | 8 | 4, 0x7FFFFFFF},  // not a key: ignored
      {u"menu", u"", 1 | 8, 0x7FFFFFFF},
  };
  int background = 0x7FFFFFFF;
  log->background = background;
  for (const CASE& c : cases) {
    host.TakeParameter(TEXT<char16_t>(c.name), TEXT<char16_t>(c.value));
    if (c.background != 0x7FFFFFFF) background = c.background;
    EXPECT_EQ(host.movie->settings.load(), c.settings) << std::string(c.name, c.name + 4);
    EXPECT_EQ(log->background, background);
    if (c.background != 0x7FFFFFFF) {
      EXPECT_EQ(log->backgroundGiven, 1);
    }
  }
  host.TakeSettings(MOVIE_SOUNDS, 1);
  EXPECT_EQ(host.movie->settings.load(), 1u | 8 | 16);
  host.TakeSettings(MOVIE_SOUNDS | MOVIE_LOOP, 0);
  EXPECT_EQ(host.movie->settings.load(), 8u);
}

TEST(AnimationHost, TheEventPipeHoldsSixtyFourEvents) {
  UseMovieBundle(MOVIE_FIXTURE);
  ANMT host;
  ASSERT_EQ(host.Configure(FEED_MOVIE), 1);
  CRSR_EVNT press{};
  press.kind = EvntPress;
  press.button = 1;
  for (int i = 0; i < 64; i++) {
    press.x = i;
    ASSERT_EQ(host.HandleEvent(reinterpret_cast<EVNT&>(press)), 1) << i;
  }
  EXPECT_EQ(host.HandleEvent(reinterpret_cast<EVNT&>(press)), 0);
  MOVIE_EVNT taken;
  ASSERT_EQ(host.pipe->Take(taken), 1);
  EXPECT_EQ(taken.pointer.x, 0);  // first in, first out
  EXPECT_EQ(host.HandleEvent(reinterpret_cast<EVNT&>(press)), 1);
  EXPECT_EQ(host.HandleEvent(reinterpret_cast<EVNT&>(press)), 0);
  // A new area empties the pipe.
  host.SetArea(AREA(0, 0, 40, 30));
  EXPECT_EQ(host.pipe->Take(taken), 0);
  EXPECT_EQ(host.HandleEvent(reinterpret_cast<EVNT&>(press)), 1);
}

TEST(AnimationHost, MessagesAndMenuCommandsSetTheCommandWord) {
  ANMT host;  // no player: messages are still the host's
  MSSG_EVNT pause = Message(MsgPauseAnimation), resume = Message(MsgResumeAnimation);
  EXPECT_EQ(Handle(host, resume), 0);  // 283 without a preceding 282
  EXPECT_EQ(Handle(host, pause), 1);
  EXPECT_EQ(host.command.load(), unsigned(MOVIE_PAUSE));
  EXPECT_EQ(Handle(host, pause), 0);  // 282 twice is consumed once
  EXPECT_EQ(Handle(host, resume), 1);
  EXPECT_EQ(host.command.load(), unsigned(MOVIE_STEP_RUN));
  struct CASE {
    long number;
    int consumed;
    unsigned command;
  } cases[] = {{CommandPause, 1, MOVIE_PAUSED},     {CommandContinue, 1, MOVIE_STEP_RUN},
               {CommandStepByStep, 1, MOVIE_STEP}, {CommandRestart, 1, MOVIE_RESTART},
               {1377, 0, MOVIE_RESTART}};
  for (const CASE& c : cases) {
    MSSG_EVNT command = Message(MsgMenuCommand, c.number);
    EXPECT_EQ(Handle(host, command), c.consumed) << c.number;
    EXPECT_EQ(host.command.load(), c.command) << c.number;
  }
  CRSR_EVNT press{};
  press.kind = EvntPress;
  EXPECT_EQ(host.HandleEvent(reinterpret_cast<EVNT&>(press)), 0);
}

TEST(AnimationHost, SourcePiecesAreCopiedUnderTheLock) {
  ANMT host;
  const unsigned char bytes[] = {1, 2, 3};
  EXPECT_EQ(host.TakeSource(nullptr, 3, FEED_MOVIE, "a", 0), 0);
  EXPECT_EQ(host.TakeSource(bytes, 3, FEED_VARIABLES, "clip", 0), 1);
  EXPECT_EQ(host.sourceComplete, 0);
  EXPECT_EQ(host.TakeSource(bytes, -4, FEED_MOVIE, nullptr, 1), 1);
  EXPECT_EQ(host.sourceComplete, 1);
  ASSERT_EQ(host.feeds.count, 2);
  FEED* a = host.feeds.FirstItem();
  EXPECT_EQ(a->bytes.count, 3);
  EXPECT_NE(a->bytes.data, bytes);
  EXPECT_EQ(std::string(a->target.data), "clip");
  EXPECT_EQ(a->kind, unsigned(FEED_VARIABLES));
  FEED* b = host.feeds.NextItem();
  EXPECT_EQ(b->bytes.count, 0);
  EXPECT_EQ(b->target.count, 0);
}

// ---- the movie's own fetches beside its file ------------------------------------------

TEST(AnimationHost, AMovieFetchesOnlyFilesBesideItself) {
  TempDir dir;
  Save(dir.file("vars.txt"), {'a', '=', '1'});
  Save(dir.file("sub_clip.swf"), {'F', 'W', 'S'});
  ANMT host;
  host.address.Load(("file://localhost" + dir.file("movie.swf")).c_str());
  struct CASE {
    const char* address;
    unsigned kind, flags;
    int taken;
  } cases[] = {
      {"vars.txt", FETCH_VARIABLES, 1, 1},
      {"sub_clip.swf", FETCH_MOVIE, 1, 1},
      {"vars.txt", FETCH_VARIABLES, 0, 0},        // not a local movie
      {"vars.txt", FETCH_DOCUMENT, 1, 0},         // only movies and variables
      {"missing.swf", FETCH_MOVIE, 1, 0},
      {"/etc/passwd", FETCH_VARIABLES, 1, 0},     // absolute
      {"c:/etc/passwd", FETCH_VARIABLES, 1, 0},   // drive path
      {"../vars.txt", FETCH_VARIABLES, 1, 0},
      {"a/../../vars.txt", FETCH_VARIABLES, 1, 0},
      {"file:///etc/passwd", FETCH_VARIABLES, 1, 0},
  };
  int expected = 0;
  for (const CASE& c : cases) {
    EXPECT_EQ(host.FetchDocument(c.address, c.kind, c.flags, "target", 0), c.taken) << c.address;
    expected += c.taken;
    EXPECT_EQ(host.feeds.count, expected) << c.address;
  }
  FEED* first = host.feeds.FirstItem();
  EXPECT_EQ(first->kind, unsigned(FEED_VARIABLES));
  EXPECT_EQ(first->bytes.count, 3);
  EXPECT_EQ(std::string(first->target.data), "target");
  EXPECT_EQ(host.feeds.NextItem()->kind, unsigned(FEED_MOVIE));
}

// ---- the GIF player ------------------------------------------------------------------

// Known answers of the frame timing on the test clock.
TEST(GifPlayer, FrameWaitsFollowTheLoopsAndDelays) {
  struct CASE {
    const char* name;
    int loops;  // -1: no loop extension
    int delay;
    int frames;
    int advanceMs;
    std::vector<long> gaps;  // expected, from the first frame on
  } cases[] = {
      {"three loops of zero delay", 3, 0, 2, 10000, {25, 25, 100, 100, 100}},
      {"endless, fast frames", 0, 2, 2, 1000, {200, 200, 200, 200, 200}},
      {"endless, slow frames", 0, 30, 2, 1200, {300, 300, 300, 300}},
      {"no extension plays once", -1, 5, 3, 10000, {50, 50}},
      {"slow frames keep their delay", 2, 7, 2, 10000, {70, 70, 70}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FRAME> frames;
    for (int i = 0; i < c.frames; i++) frames.push_back(Solid(0, 0, 4, 4, i + 1, c.delay, 0));
    RecordingHost host;
    Fill(host, gifkit::Animation(4, 4, c.loops, frames));
    Playing playing(host);
    long start = ClockMs();
    AdvanceClock(c.advanceMs);
    playing.Stop();
    ASSERT_FALSE(host.shots.empty());
    EXPECT_EQ(host.shots[0].at, start);
    std::vector<long> gaps = Gaps(host);
    if (gaps.size() > c.gaps.size()) gaps.resize(c.gaps.size());
    EXPECT_EQ(gaps, c.gaps);
    if (c.advanceMs == 10000) {
      EXPECT_EQ(host.shots.size(), c.gaps.size() + 1);  // then it stops
    }
  }
}

TEST(GifPlayer, AGifWithoutLoopsStopsOnItsLastFrameAndAClickRestartsIt) {
  std::vector<FRAME> frames = {Solid(0, 0, 2, 2, 1, 10, 0), Solid(0, 0, 2, 2, 2, 10, 0), Solid(0, 0, 2, 2, 3, 10, 0)};
  RecordingHost host;
  Fill(host, gifkit::Animation(2, 2, -1, frames));
  Playing playing(host);
  AdvanceClock(5000);
  ASSERT_EQ(host.Count(), 3u);
  const TINT& last = *reinterpret_cast<const TINT*>(host.shots.back().canvas.Row(0));
  EXPECT_EQ(unsigned(last.red << 16 | last.green << 8 | last.blue), gifkit::Colour(3));
  CRSR_EVNT press{};
  press.kind = EvntPress;
  press.button = 1;
  EXPECT_EQ(host.HandleEvent(reinterpret_cast<EVNT&>(press)), 1);
  playing.Wake();
  AdvanceClock(5000);
  EXPECT_EQ(host.Count(), 6u);
}

TEST(GifPlayer, ADoubleClickPausesAndResumes) {
  std::vector<FRAME> frames = {Solid(0, 0, 2, 2, 1, 10, 0), Solid(0, 0, 2, 2, 2, 10, 0)};
  RecordingHost host;
  Fill(host, gifkit::Animation(2, 2, 0, frames));
  Playing playing(host);
  AdvanceClock(1000);
  size_t before = host.Count();
  CRSR_EVNT press{};
  press.kind = EvntPress;
  press.doubleClick = 1;
  EXPECT_EQ(host.HandleEvent(reinterpret_cast<EVNT&>(press)), 1);
  EXPECT_EQ(host.command.load(), unsigned(MOVIE_PAUSED));
  playing.Wake();
  AdvanceClock(2000);
  size_t paused = host.Count();
  EXPECT_LE(paused, before + 1);
  EXPECT_EQ(host.HandleEvent(reinterpret_cast<EVNT&>(press)), 1);
  EXPECT_EQ(host.command.load(), unsigned(MOVIE_RUN));
  playing.Wake();
  AdvanceClock(1000);
  EXPECT_GE(host.Count(), paused + 4);
}

// Every composed frame against ImageMagick's coalesced frames: disposals to
// the background and to the previous picture, transparency, partial frames.
TEST(GifPlayer, ComposedFramesMatchImageMagick) {
  TempDir dir;
  std::vector<FRAME> frames = {
      Solid(0, 0, 12, 10, 1, 10, 0),
      Solid(2, 2, 6, 5, 2, 10, 2, 0, true),   // restored to the picture before it
      Solid(4, 3, 5, 5, 3, 10, 1),            // restored to the background
      Solid(1, 1, 8, 6, 4, 10, 0, 4, true),   // transparent holes
      Solid(6, 0, 6, 10, 5, 10, 2),
      Solid(0, 6, 12, 4, 6, 10, 1, 6, true),
      Solid(3, 3, 3, 3, 7, 10, 0),
  };
  Bytes gif = gifkit::Animation(12, 10, -1, frames);
  Save(dir.file("a.gif"), gif);
  std::vector<std::vector<uint8_t>> expected;
  ASSERT_TRUE(Coalesced(dir.file("a.gif"), 12, 10, expected));
  ASSERT_EQ(expected.size(), frames.size());
  RecordingHost host;
  Fill(host, gif);
  Playing playing(host);
  AdvanceClock(5000);
  playing.Stop();
  ASSERT_EQ(host.shots.size(), frames.size());
  for (size_t i = 0; i < frames.size(); i++) EXPECT_TRUE(SameAs(host.shots[i].canvas, expected[i], 12, 10)) << "frame " << i;
}

// Images without a delay make one picture with the images after them, up
// to one with a delay: each shown picture is ImageMagick's coalesced frame
// of the group's last image. Overlaps, a restore to the previous picture
// inside a group, and a "high colour" picture of tiles each with its own
// colours all compose in order.
TEST(GifPlayer, ImagesWithoutDelayComposeIntoOnePicture) {
  struct CASE {
    const char* name;
    int width, height, loops;
    std::vector<FRAME> frames;
    std::vector<size_t> shown;  // the coalesced frame each shot equals
  } cases[] = {
      {"overlapping images, then a timed one", 8, 6, -1,
       {Solid(0, 0, 8, 6, 1, 0, 0), Solid(2, 1, 5, 4, 2, 0, 2, 0, true), Solid(3, 2, 4, 4, 3, 10, 0),
        Solid(0, 3, 8, 3, 4, 10, 1)},
       {2, 3}},
      {"a restore to the previous picture closes a group", 6, 6, -1,
       {Solid(0, 0, 6, 6, 5, 10, 0), Solid(1, 1, 3, 3, 6, 0, 2), Solid(2, 2, 3, 3, 7, 0, 2), Solid(0, 0, 2, 2, 8, 10, 0)},
       {0, 3}},
      {"tiles without delay, played once", 8, 4, -1,
       {Solid(0, 0, 4, 2, 1, 0, 0), Solid(4, 0, 4, 2, 2, 0, 0), Solid(0, 2, 4, 2, 3, 0, 0), Solid(4, 2, 4, 2, 9, 0, 0)},
       {3}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Bytes gif = gifkit::Animation(c.width, c.height, c.loops, c.frames);
    Save(dir.file("a.gif"), gif);
    std::vector<std::vector<uint8_t>> expected;
    ASSERT_TRUE(Coalesced(dir.file("a.gif"), c.width, c.height, expected));
    ASSERT_EQ(expected.size(), c.frames.size());
    RecordingHost host;
    Fill(host, gif);
    Playing playing(host);
    AdvanceClock(5000);
    playing.Stop();
    ASSERT_EQ(host.shots.size(), c.shown.size());
    for (size_t i = 0; i < c.shown.size(); i++)
      EXPECT_TRUE(SameAs(host.shots[i].canvas, expected[c.shown[i]], c.width, c.height)) << "shot " << i;
  }
}

// Each loop starts on a blank canvas: what the last frame left is not under
// the first one again.
TEST(GifPlayer, EveryLoopStartsOnABlankCanvas) {
  std::vector<FRAME> frames = {Solid(0, 0, 2, 2, 1, 10, 0), Solid(2, 2, 2, 2, 2, 10, 0)};
  RecordingHost host;
  Fill(host, gifkit::Animation(4, 4, 3, frames));
  Playing playing(host);
  AdvanceClock(5000);
  playing.Stop();
  ASSERT_EQ(host.shots.size(), 6u);
  for (size_t i = 0; i < host.shots.size(); i++) {
    SCOPED_TRACE(i);
    const PXMP& c = host.shots[i].canvas;
    const TINT& first = reinterpret_cast<const TINT*>(c.Row(0))[0];
    const TINT& second = reinterpret_cast<const TINT*>(c.Row(3))[3];
    EXPECT_EQ(first.alpha, 255);
    EXPECT_EQ(unsigned(first.red << 16 | first.green << 8 | first.blue), gifkit::Colour(1));
    EXPECT_EQ(second.alpha, i % 2 ? 255 : 0);
  }
}

// A frame reaching far past the logical screen is shown, and made, only
// where it lies on the screen: composing it costs what the screen does.
TEST(GifPlayer, FramesAreMadeOnlyWhereTheyLieOnTheScreen) {
  std::vector<FRAME> frames = {Solid(0, 0, 1500, 1000, 2, 10, 0), Solid(2, 1, 700, 500, 3, 10, 0, 0, true)};
  Bytes gif = gifkit::Animation(4, 4, -1, frames);
  ANMT host;
  PXMP first;
  ASSERT_EQ(host.Configure(0x20020001), 1);
  ASSERT_EQ(ReadGifFile(nullptr, first, &host, gif.data(), int(gif.size()), 0), 1);
  ASSERT_NE(host.gif, nullptr);
  auto& player = *static_cast<AGIF_PLAYER*>(host.gif);
  player.loops = 1;
  player.frameIndex = -1;
  player.flags |= AGIF_PLAYER::SizeChanged | AGIF_PLAYER::Restart;
  CountAllocatedBytes(1);
  player.Turn(1);
  const unsigned long long made = AllocatedBytes();
  CountAllocatedBytes(0);
  // Two frames and the canvas and saved picture of 4 x 4, not 1500 x 1000.
  EXPECT_LT(made, 1u << 16);
  auto colour = [&](int x, int y) {
    const TINT& t = reinterpret_cast<const TINT*>(player.canvas.Row(y))[x];
    return t.alpha == 255 ? unsigned(t.red << 16 | t.green << 8 | t.blue) : 0xFF000000u;
  };
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(colour(x, y), gifkit::Colour(2)) << x << "," << y;
  player.Turn(1);
  // The second frame's pattern: its index where (x / 2 + y) % 3 is not 0,
  // else its transparent index 0, showing the first frame.
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) {
      const int fx = x - 2, fy = y - 1;
      const bool inside = fx >= 0 && fy >= 0;
      const bool hole = inside && (fx / 2 + fy) % 3 == 0;
      EXPECT_EQ(colour(x, y), gifkit::Colour(inside && !hole ? 3 : 2)) << x << "," << y;
    }
}

TEST(GifPlayer, ABackgroundChangeClearsAndStartsAgain) {
  std::vector<FRAME> frames = {Solid(0, 0, 4, 4, 1, 10, 0), Solid(1, 1, 2, 2, 2, 10, 0), Solid(0, 0, 1, 1, 3, 10, 0)};
  RecordingHost host;
  Fill(host, gifkit::Animation(4, 4, 0, frames));
  host.SetArea(AREA(0, 0, 8, 8));
  Playing playing(host);
  AdvanceClock(250);  // an endless GIF: frames 200 ms apart
  size_t before = host.Count();
  ASSERT_EQ(before, 2u);
  host.SetBackground(0x123456);
  AdvanceClock(200);
  ASSERT_GT(host.Count(), before);
  const SHOT& shot = host.shots[before];
  // The whole canvas repainted: the background, then the first frame over it.
  EXPECT_EQ(shot.area, AREA(0, 0, 8, 8));
  EXPECT_EQ(host.gif ? static_cast<AGIF_PLAYER*>(host.gif)->frameIndex : -2, 0);
  const TINT* row = reinterpret_cast<const TINT*>(shot.canvas.Row(3));
  EXPECT_EQ(unsigned(row[3].red << 16 | row[3].green << 8 | row[3].blue), gifkit::Colour(1));
}

TEST(GifPlayer, ADisplaySizeChangeRescalesFromTheDecodedFrames) {
  TempDir dir;
  std::vector<FRAME> frames = {Solid(0, 0, 10, 6, 1, 10, 0, 0, false), Solid(2, 1, 5, 4, 2, 10, 0, 1, true)};
  Bytes gif = gifkit::Animation(10, 6, 0, frames);
  Save(dir.file("a.gif"), gif);
  std::vector<std::vector<uint8_t>> expected;
  ASSERT_TRUE(Coalesced(dir.file("a.gif"), 10, 6, expected));
  RecordingHost host;
  Fill(host, gif);
  host.SetArea(AREA(0, 0, 10, 6));
  Playing playing(host);
  AdvanceClock(200);
  // Doubled, and then a size whose aspect differs: fitted to the GIF's.
  host.SetArea(AREA(0, 0, 20, 12));
  AdvanceClock(200);
  ASSERT_FALSE(host.shots.empty());
  EXPECT_EQ(host.shots.back().canvas.width, 20);
  EXPECT_EQ(host.shots.back().canvas.height, 12);
  host.SetArea(AREA(0, 0, 30, 12));
  AdvanceClock(200);
  EXPECT_EQ(host.shots.back().canvas.width, 20);
  EXPECT_EQ(host.shots.back().canvas.height, 12);
  // Back at the decoded size the frames are exact again.
  host.SetArea(AREA(0, 0, 10, 6));
  size_t from = host.Count();
  AdvanceClock(600);
  playing.Stop();
  ASSERT_GE(host.shots.size(), from + 2);
  for (size_t i = from; i < host.shots.size(); i++) {
    AGIF_PLAYER* player = static_cast<AGIF_PLAYER*>(host.gif);
    (void)player;
    const PXMP& c = host.shots[i].canvas;
    ASSERT_EQ(c.width, 10);
    EXPECT_TRUE(SameAs(c, expected[0], 10, 6) || SameAs(c, expected[1], 10, 6)) << i;
  }
}

// ---- the image readers through the bridge ----------------------------------------------

TEST(ReaderBridge, AThreeFrameGifFillsTheHost) {
  TempDir dir;
  std::vector<FRAME> frames = {Solid(0, 0, 3, 3, 1, 4, 0), Solid(0, 0, 3, 3, 2, 5, 1), Solid(1, 1, 2, 2, 3, 6, 2)};
  Save(dir.file("a.gif"), gifkit::Animation(3, 3, 7, frames));
  ANMT host;
  PXMP picture;
  ASSERT_EQ(ReadGifFile(Wide(dir.file("a.gif")).c_str(), picture, &host, nullptr, 0, 0), 1);
  EXPECT_EQ(host.format, unsigned(FormatAnimatedGif));
  EXPECT_EQ(host.LayFrameCount(), 3);
  PAIR size;
  EXPECT_EQ(host.LayExtents(size), 1);
  EXPECT_EQ(size, PAIR(3, 3));
  AGIF* player = LayGifPlayer(&host);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->loops, 7);
  int delays[3], i = 0;
  for (AGIF_FRAME* f = player->first; f; f = f->next) delays[i++] = f->word >> 16;
  EXPECT_EQ(std::vector<int>(delays, delays + 3), (std::vector<int>{4, 5, 6}));
}

TEST(ReaderBridge, ASwfFileIsHandedToTheMoviePlayerWhole) {
  TempDir dir;
  Bytes swf = {'F', 'W', 'S', 6};
  for (int i = 0; i < 5000; i++) swf.push_back(uint8_t(i * 7));
  Save(dir.file("m.swf"), swf);
  UseMovieBundle(MOVIE_FIXTURE);
  ANMT host;
  PXMP picture;
  ASSERT_EQ(ReadSwfFile(Wide(dir.file("m.swf")).c_str(), picture, &host, nullptr, 0), 1);
  MOVIE_FIXTURE_LOG* log = FixtureLog();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(std::string(log->address), dir.file("m.swf"));
  EXPECT_EQ(log->addressFlags, 1);
  EXPECT_EQ(host.sourceComplete, 1);
  {
    Playing playing(host);
    AdvanceClock(200);
  }
  EXPECT_EQ(log->feeds, 1);
  EXPECT_EQ(log->feedKind, unsigned(FEED_MOVIE));
  EXPECT_EQ(log->feedBytes, long(swf.size()));
  EXPECT_EQ(std::string(log->feedTarget), "");
  EXPECT_EQ(log->frames, 3);
  EXPECT_EQ(log->plays, 1);
  EXPECT_EQ(host.feeds.count, 0);
}

// The file previews' way: a host on the stack with a drawing context and the
// font engine, filled by the reader and played on a worker until it is
// cancelled. Frames land centred in the area with their delays.
TEST(PreviewHost, AStackHostDrawsFramesIntoItsWindowUntilCancelled) {
  PrepareWindowing();
  VIEW view;
  ASSERT_EQ(view.Open(u"Preview", AREA(100, 100, 300, 200), nullptr, 0, nullptr, 0, nullptr, nullptr), 1);
  std::vector<FRAME> frames = {Solid(0, 0, 4, 4, 1, 20, 0), Solid(0, 0, 4, 4, 2, 30, 0)};
  auto pixel = [&](int x, int y) { return Headless::ReadPixel(view.window.window, x, y) & 0xFFFFFF; };
  int status;
  std::vector<std::pair<long, unsigned>> seen;  // time, the centre's colour
  {
    GRPH context;
    ASSERT_EQ(context.Configure(view.window), 1);
    FREE_TYPE fonts;
    ANMT host;
    host.context = &context;
    host.fonts = &fonts;
    Fill(host, gifkit::Animation(4, 4, 0, frames));
    host.SetArea(AREA(0, 0, 200, 100));
    host.SetBackground(0xFFFFFF);
    unsigned last = 0;
    long start = ClockMs();
    Playing playing(host);
    for (int step = 0; step <= 12; step++) {
      if (step) AdvanceClock(50);
      host.lock.On();
      unsigned colour = pixel(100, 50);
      host.lock.Off();
      if (colour != last) seen.push_back({ClockMs() - start, colour});
      last = colour;
    }
    // The frame is fitted to the area's height (100 of 200 x 100) and centred:
    // the margins are the background.
    EXPECT_EQ(pixel(20, 50), 0xFFFFFFu);
    EXPECT_EQ(pixel(180, 50), 0xFFFFFFu);
    EXPECT_EQ(pixel(52, 2), last);
    playing.worker.Cancel();
    playing.Stop();
    status = playing.status;
  }
  view.Close();
  EXPECT_EQ(status, 1);  // Play returned: the worker no longer runs
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(0L, gifkit::Colour(1)));
  EXPECT_EQ(seen[1], std::make_pair(200L, gifkit::Colour(2)));
  EXPECT_EQ(seen[2], std::make_pair(500L, gifkit::Colour(1)));
}
