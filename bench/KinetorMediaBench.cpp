// The movie player's embedded video and dynamic texts. Video: every frame of
// a 300-frame 320 x 240 Sorenson H.263 stream decoded and drawn through the
// player at scale 1, against Debian's ffmpeg program decoding the same stream
// to ARGB (the same decoder; its start-up, one frame's run, taken off).
// Texts: 2,000 dynamic text lines in a movie's own glyphs whose values change
// every frame, at 640 x 480 and 1280 x 960 (the growth of a frame's cost).
// Both video sides count processor time (ffmpeg's through its rusage), so a
// busy machine slows neither.
#include <sys/resource.h>
#include <unistd.h>

#include <ctime>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "AudioVideo.h"
#include "DisplayList.h"
#include "Font.h"
#include "PeerRatio.h"
#include "Player.h"
#include "Shape.h"
#include "SwfWriter.h"
#include "Text.h"
#include "Timeline.h"
#include "Video.h"

namespace {

using swf::Bytes;

// Times two paths through the movie player and hands the results to PeerRatio by name. The video
// path wraps the packets of an ffmpeg-made stream in a generated movie and plays it frame by
// frame, while its peer runs the ffmpeg command on the same file. The text path builds a font and
// a scene of text fields in code and swaps the string they show before each frame. StreamFile is
// shared: its first caller creates the stream, and the video benchmarks skip themselves when its
// path is empty.
constexpr int VideoW = 320, VideoH = 240, VideoFrames = 300;

// A folder of the run holding the stream ffmpeg made; empty when ffmpeg is missing.
const std::string& StreamFile() {
  // The static's initialiser runs the encoder at most once per process. The path also stays empty
  // when the folder cannot be made or the encoding fails, and callers test only for that.
  static const std::string file = [] {
    if (std::system("command -v ffmpeg > /dev/null 2>&1") != 0) return std::string();
    char folder[] = "/tmp/kinetor-bench-XXXXXX";
    if (!mkdtemp(folder)) return std::string();
    std::string path = std::string(folder) + "/stream.flv";
    std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v " +
                       std::to_string(VideoFrames) + " -c:v flv -g 25 -f flv '" + path + "'";
    return std::system(make.c_str()) == 0 ? path : std::string();
  }();
  return file;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double ProcessSeconds() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The processor time of the children that ended so far.
double ChildSeconds() {
  // RUSAGE_CHILDREN covers only children that have been waited for. std::system waits, so a
  // difference taken around it is the user and system time of that command.
  rusage u;
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

void BM_Kinetor_Video(benchmark::State& state) {
  if (StreamFile().empty()) return state.SkipWithError("ffmpeg not installed");
  SetAudioVideoLibrary(KINETOR_FFSHIM);
  if (!InitializeAudioVideo()) return state.SkipWithError(LayAudioVideoFailure());
  std::vector<Bytes> packets = swf::FlvPackets(ReadFile(StreamFile()));
  if (packets.size() != size_t(VideoFrames)) return state.SkipWithError("the stream has other frames");
  ANMT host;
  FLSH player;
  player.Configure(&host);
  TALE* main = player.mainTimeline;
  player.SetDimensions(PAIR(VideoW, VideoH));
  player.plotter.SetSourceSizes(PAIR(VideoW * 20, VideoH * 20));
  player.plotter.matrix.scaleX = player.plotter.matrix.scaleY = 1.6f;  // one pixel per 20 twips
  swf::Movie m;
  m.width = VideoW * 20;
  m.height = VideoH * 20;
  m.Add(swf::DefineVideoStream(1, VideoFrames, VideoW, VideoH, 2));
  for (int i = 0; i < VideoFrames; i++) m.Add(swf::VideoFrame(1, i, packets[size_t(i)]));
  m.Add(swf::End());
  Bytes movie = m.Plain();
  main->ParseSource(movie.data(), int(movie.size()));
  auto* video = static_cast<FVID*>(main->FindActor(1, ACTR_VIDEO));
  if (!video) return state.SkipWithError("the video was not defined");
  MTRX at;
  long now = 0;
  for (auto _ : state) {
    double start = ProcessSeconds();
    // One iteration plays the whole stream. The ratio argument carries the frame number n, which
    // is how a placed video is told which picture to show; after frame 299 the next iteration
    // starts again at 0.
    for (int n = 0; n < VideoFrames; n++) {
      main->list.PlaceObject(video, 1, nullptr, &at, nullptr, 0, unsigned(n), 0, nullptr, 0, nullptr,
                             PLACE_MOVE | PLACE_MATRIX | PLACE_RATIO);
      player.plotter.SetModified(1);
      // The clock advances 40 ms a frame, matching the stream's 25 frames a second, and is not
      // reset between iterations, so time never runs backwards for the player.
      player.PlayFrame(now += 40);
      // Checks that this very frame was decoded; skipped pictures would otherwise pass for speed.
      // After SkipWithError the loop must be left, hence the return.
      if (video->lastDecoded != n) return state.SkipWithError("a frame was not decoded");
    }
    state.SetIterationTime(ProcessSeconds() - start);
  }
  // The rate divides by the manual time: 5 iterations of 300 frames make 1500 frames over the
  // summed processor seconds.
  state.counters["frames/s"] = benchmark::Counter(double(state.iterations()) * VideoFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Kinetor_Video)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

void RunFfmpeg(benchmark::State& state, const std::string& input, const std::string& output) {
  if (StreamFile().empty()) return state.SkipWithError("ffmpeg not installed");
  // ffmpeg applies an option to the file that follows it, so input options stand before -i and
  // output options after the stream. The raw pictures go to standard output, which is discarded.
  std::string command = "ffmpeg -hide_banner -loglevel error " + input + " -i '" + StreamFile() + "' " + output +
                        " -f rawvideo -pix_fmt argb - > /dev/null 2>&1";
  for (auto _ : state) {
    double start = ChildSeconds();
    if (std::system(command.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
    state.SetIterationTime(ChildSeconds() - start);
  }
}

void BM_Ffmpeg_Video(benchmark::State& state) { RunFfmpeg(state, "", ""); }
BENCHMARK(BM_Ffmpeg_Video)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_Ffmpeg_Video_OneThread(benchmark::State& state) { RunFfmpeg(state, "-threads 1", ""); }
BENCHMARK(BM_Ffmpeg_Video_OneThread)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// ffmpeg's start-up: the same command decoding one frame.
void BM_Ffmpeg_Startup(benchmark::State& state) { RunFfmpeg(state, "", "-frames:v 1"); }
BENCHMARK(BM_Ffmpeg_Startup)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// Dynamic texts: every field shows the variable "v", which each frame changes.
struct TEXT_VALUES : EVLT {
  FLSH* player = nullptr;
  const char* value = nullptr;
  ATOM FindVariableText(TALE*, ATOM name) override {
    // Atoms are compared by identity, so equal texts must yield the same atom. While value is null
    // the test ends before player is used; any other name gets null.
    return value && name == player->Atomize("v") ? player->Atomize(value) : nullptr;
  }
};

constexpr const char* Letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";

// A glyph per letter: a closed outline of curves and lines that differs by letter.
SFNT* MovieFont(TALE& main, PLTT& plotter, unsigned id) {
  int count = int(std::string(Letters).size());
  auto* font = new SFNT;
  auto* glyphs = new FSHP[size_t(count)];
  auto* codes = new uint16_t[size_t(count)];
  auto* advances = new int16_t[size_t(count)];
  FILL_DSCR* own = plotter.LayFillStyle();
  for (int i = 0; i < count; i++) {
    // The periods 13 and 7 repeat together only after 91 glyphs, so all 37 outlines differ. For
    // 'K', i = 10: w = 500 + 200 = 700 and bulge = 40 * 3 = 120.
    int w = 500 + 20 * (i % 13), bulge = 40 * (i % 7);
    FSHP& g = glyphs[i];
    g.StartFigure(0, -1024);
    g.TraceCurve(w / 2, -1024 - bulge, w, -1024, own, nullptr, nullptr);
    g.TraceLine(w, -300, own, nullptr, nullptr);
    g.TraceCurve(w + bulge, -150, w, 0, own, nullptr, nullptr);
    g.TraceCurve(w / 2, 100 - bulge, 0, 0, own, nullptr, nullptr);
    g.TraceLine(0, -1024, own, nullptr, nullptr);
    // The area encloses the control points as well as the corners, and a quadratic curve never
    // leaves the hull of its three points.
    g.bounds = AREA(0, -1024 - bulge, w + bulge, 100);
    g.Normalize();
    codes[i] = uint16_t(Letters[i]);
    advances[i] = int16_t(w + 100);
  }
  font->SetGlyphTable(glyphs, count);
  font->SetCodeTable(codes);
  font->SetMeasures(1024, 0, 0, advances);
  main.RegisterActor(font, id);
  return font;
}

constexpr int TextLines = 2000, MovieW = 640, MovieH = 480;

void BM_Kinetor_Texts(benchmark::State& state) {
  int scale = int(state.range(0));
  ANMT host;
  FLSH player;
  TEXT_VALUES values;
  values.player = &player;
  player.evaluator = &values;
  player.Configure(&host);
  TALE* main = player.mainTimeline;
  player.SetDimensions(PAIR(MovieW * scale, MovieH * scale));
  player.plotter.SetSourceSizes(PAIR(MovieW * 20, MovieH * 20));
  // Target and matrix grow together, so scale 2 shows the same scene on four times the pixels.
  player.plotter.matrix.scaleX = player.plotter.matrix.scaleY = 1.6f * float(scale);
  SFNT* font = MovieFont(*main, player.plotter, 1);
  std::mt19937 random(11);
  for (int i = 0; i < TextLines; i++) {
    auto* t = new STXT(TEXT_DYNAMIC);
    t->Configure(AREA(0, 0, 4800, 300), nullptr);
    auto* s = new STXT_SGMT;
    s->font = font;
    s->height = 240;  // 12 pixels at 640 x 480
    s->flags = EDIT_HAS_COLOUR;
    s->colour.SetColor(int(random() % 200), int(random() % 200), int(random() % 200));
    s->variable = player.Atomize("v");
    s->initialText = player.Atomize("");
    t->AddTextSegment(s);
    // Id 1 is the font's, so the texts take 2 to 2001; their depths run from 1 to 2000, one each.
    main->RegisterActor(t, unsigned(2 + i));
    MTRX at;
    at.translateX = int(random() % (MovieW * 20 - 4000));
    at.translateY = int(random() % (MovieH * 20 - 300)) + 240;
    main->list.PlaceObject(t, unsigned(1 + i), nullptr, &at, nullptr, 0, 0, 0, nullptr, 0, nullptr, PLACE_MATRIX);
  }
  const char* lines[] = {"THE QUICK BROWN FOX 0123", "JUMPS OVER THE LAZY 4567"};
  long now = 0;
  int frame = 0;
  for (auto _ : state) {
    // The two strings alternate and are both 24 characters long, so each frame's value differs
    // from the last while the amount of text stays the same.
    values.value = lines[frame++ & 1];
    player.variablesLoaded = 1;
    player.PlayFrame(now += 40);
    player.changed.Erase();
  }
  // values is declared after player and so is destroyed first; the player must not be left
  // pointing at it.
  player.evaluator = &player.script;
  state.counters["lines"] = TextLines;
}
BENCHMARK(BM_Kinetor_Texts)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

// The last pair sets the player against itself, 1280 x 960 over 640 x 480, so its ratio is growth
// and not a comparison with a peer.
int main(int argc, char** argv) {
  return PeerRatio::Main(argc, argv,
                         {{"BM_Kinetor_Video/manual_time", "BM_Ffmpeg_Video/manual_time", true,
                           "BM_Ffmpeg_Startup/manual_time"},
                          {"BM_Kinetor_Video/manual_time",
                           "BM_Ffmpeg_Video_OneThread/manual_time", true,
                           "BM_Ffmpeg_Startup/manual_time"},
                          {"BM_Kinetor_Texts/2", "BM_Kinetor_Texts/1"}});
}
