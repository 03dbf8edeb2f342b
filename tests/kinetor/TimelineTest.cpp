#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Player.h"
#include "core/Clock.h"
#include "LogLines.h"
#include "Reader.h"
#include "SwfWriter.h"
#include "Timeline.h"

namespace {

using swf::Bytes;

// Records the first byte of every action block the timelines run.
struct Recorder : EVLT {
  std::vector<int> ran;
  int Execute(TALE*, POOL<unsigned char>& actions) override {
    ran.push_back(actions.count ? actions.data[0] : -1);
    return 0;
  }
};

struct Stage {
  FLSH player;
  Recorder recorder;
  ANMT host;
  TALE* main = nullptr;
  Stage() {
    player.evaluator = &recorder;
    EXPECT_EQ(player.Configure(&host), 1);
    main = player.mainTimeline;
  }
  void Feed(const Bytes& b) { ASSERT_NE(main->ParseSource(const_cast<uint8_t*>(b.data()), int(b.size())), 0); }
  // Depth:x of every role of the main timeline.
  std::string Roles() {
    std::string out;
    for (ROLE* r = main->list.first; r; r = r->next)
      out += std::to_string(r->depth) + ":" + std::to_string(r->matrix ? r->matrix->translateX : 0) + " ";
    return out;
  }
  void GoTo(int frame) {
    main->targetFrame = frame;
    main->BuildFrame();
  }
};

Bytes Square(int id, int version = 1) {
  swf::Shape s;
  s.version = version;
  s.Styles({0x000000});
  s.fillBits = 1;
  s.lineBits = 0;
  s.Change(-1, 1, -1);
  s.Box(0, 0, 200, 200);
  return swf::Tag(2, s.Tag(id, 0, 200, 0, 200));
}

Bytes Action(int marker) { return swf::Tag(12, Bytes{uint8_t(marker), 0}); }

// A sprite of one frame whose action records 0x70 when the frame runs.
Bytes MarkedSprite() {
  Bytes sprite;
  swf::Append(sprite, Action(0x70));
  swf::Append(sprite, swf::ShowFrame());
  swf::Append(sprite, swf::End());
  return sprite;
}

// Six frames: frame i places depth i + 1 at x = 10 i and moves depth 1 to
// x = 100 i; frame i runs an action marked i.
swf::Movie SixFrames() {
  swf::Movie m;
  m.frames = 6;
  m.Add(Square(1));
  for (int i = 0; i < 6; i++) {
    swf::Matrix at;
    at.tx = 10 * i + 1;
    m.Add(swf::PlaceObject2(i + 1, 1, &at));
    if (i > 0) {
      swf::Matrix move;
      move.tx = 100 * i;
      m.Add(swf::PlaceObject2(1, 0, &move, true));
    }
    m.Add(Action(i)).Add(swf::ShowFrame());
  }
  return m.Add(swf::End());
}

TEST(Timeline, GoingForwardComposesSilently) {
  Stage s;
  s.Feed(SixFrames().Plain());
  ASSERT_EQ(s.main->loadedFrames, 6);
  s.GoTo(0);
  s.recorder.ran.clear();
  s.GoTo(4);
  EXPECT_EQ(s.Roles(), "1:400 2:11 3:21 4:31 5:41 ");
  EXPECT_EQ(s.recorder.ran, std::vector<int>{4});
  // The frame already shown changes nothing and does not run its actions again.
  s.GoTo(4);
  EXPECT_EQ(s.recorder.ran, std::vector<int>{4});
  EXPECT_EQ(s.Roles(), "1:400 2:11 3:21 4:31 5:41 ");
}

TEST(Timeline, GoingBackUndoesLastControlFirst) {
  Stage s;
  s.Feed(SixFrames().Plain());
  s.GoTo(0);
  s.GoTo(5);
  EXPECT_EQ(s.Roles(), "1:500 2:11 3:21 4:31 5:41 6:51 ");
  s.GoTo(2);
  EXPECT_EQ(s.Roles(), "1:200 2:11 3:21 ");
  s.GoTo(0);
  EXPECT_EQ(s.Roles(), "1:1 ");
}

// Going back to a frame keeps what that frame placed: a clip placed there is
// not placed anew, so its first frame does not run again.
TEST(Timeline, GoingBackKeepsWhatTheTargetFramePlaced) {
  Bytes sprite = MarkedSprite();
  swf::Movie m;
  m.frames = 4;
  m.Add(swf::DefineSprite(2, 1, sprite)).Add(Square(1));
  m.Add(Action(0)).Add(swf::ShowFrame());
  m.Add(swf::PlaceObject2(1, 2)).Add(Action(1)).Add(swf::ShowFrame());
  m.Add(swf::PlaceObject2(2, 1)).Add(Action(2)).Add(swf::ShowFrame());
  m.Add(swf::RemoveObject2(2)).Add(Action(3)).Add(swf::ShowFrame()).Add(swf::End());
  Stage s;
  s.Feed(m.Plain());
  s.GoTo(0);
  s.GoTo(1);
  EXPECT_EQ(s.recorder.ran, (std::vector<int>{0, 0x70, 1}));
  s.recorder.ran.clear();
  s.GoTo(3);
  EXPECT_EQ(s.Roles(), "1:0 ");
  s.recorder.ran.clear();
  s.GoTo(1);
  EXPECT_EQ(s.recorder.ran, std::vector<int>{1});
  EXPECT_EQ(s.Roles(), "1:0 ");
  // Back to the first frame: the clip goes, and comes back new going forward.
  s.recorder.ran.clear();
  s.GoTo(0);
  EXPECT_EQ(s.Roles(), "");
  s.GoTo(1);
  EXPECT_EQ(s.recorder.ran, (std::vector<int>{0, 0x70, 1}));
}

// Going back leaves what the frames up to the target hold: a role holding
// the character the target holds at its depth stays (also one placed again
// since), a depth that now holds another character gets the target's one
// anew, a depth the target does not hold is emptied, and what the script
// placed stays.
TEST(Timeline, GoingBackLeavesWhatTheFramesUpToTheTargetHold) {
  Bytes sprite = MarkedSprite();
  swf::Movie m;
  m.frames = 4;
  m.Add(Square(1)).Add(swf::DefineSprite(2, 1, sprite));
  m.Add(swf::PlaceObject2(1, 1)).Add(swf::PlaceObject2(3, 2)).Add(swf::ShowFrame());
  m.Add(swf::RemoveObject2(1)).Add(swf::PlaceObject2(1, 2)).Add(swf::PlaceObject2(2, 1)).Add(swf::ShowFrame());
  m.Add(swf::RemoveObject2(3)).Add(swf::ShowFrame());
  m.Add(swf::PlaceObject2(3, 2)).Add(swf::ShowFrame()).Add(swf::End());
  Stage s;
  s.Feed(m.Plain());
  s.GoTo(0);
  ACTR* square = s.main->list.LayRoleAt(1)->character;
  s.GoTo(3);
  EXPECT_EQ(s.main->list.LayRoleAt(1)->character->kind, ACTR_SPRITE);
  s.main->list.PlaceObject(square, 5, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr, 0);
  s.recorder.ran.clear();
  s.GoTo(0);
  EXPECT_EQ(s.Roles(), "1:0 3:0 5:0 ");
  EXPECT_EQ(s.main->list.LayRoleAt(1)->character, square);
  // The clip at depth 3, placed again in the last frame, was kept: its first
  // frame did not run again.
  EXPECT_TRUE(s.recorder.ran.empty());
}

// Going back replaces a role of another character than the target frame
// placed at its depth, whatever ratio both were placed with; the log says
// when the ratios are the same.
TEST(Timeline, GoingBackReplacesAnotherCharacterOfTheSameRatio) {
  auto place = [](int depth, int id, int ratio) {
    Bytes b{0x12, uint8_t(depth), 0, uint8_t(id), 0, uint8_t(ratio), 0};
    return swf::Tag(26, b);
  };
  const struct {
    int ratio;
    bool noted;
  } cases[] = {{7, true}, {8, false}};
  for (const auto& c : cases) {
    swf::Movie m;
    m.frames = 3;
    m.Add(Square(1)).Add(Square(2)).Add(place(1, 1, 7)).Add(swf::ShowFrame());
    m.Add(swf::RemoveObject2(1)).Add(swf::ShowFrame());
    m.Add(place(1, 2, c.ratio)).Add(swf::ShowFrame()).Add(swf::End());
    Stage s;
    std::vector<std::string> lines;
    LogInto(s.recorder, lines);
    s.Feed(m.Plain());
    s.GoTo(0);
    ACTR* first = s.main->list.LayRoleAt(1)->character;
    s.GoTo(2);
    ASSERT_NE(s.main->list.LayRoleAt(1)->character, first);
    s.GoTo(0);
    ASSERT_NE(s.main->list.LayRoleAt(1), nullptr);
    EXPECT_EQ(s.main->list.LayRoleAt(1)->character, first) << c.ratio;
    std::vector<std::string> noted;
    if (c.noted) noted.push_back("Rewind: depth 1 holds another character of the same ratio 7");
    EXPECT_EQ(lines, noted) << c.ratio;
  }
}

// Labels match whatever the case of their ASCII letters, the first one of
// the loaded frames winning; other letters match only as written.
TEST(Timeline, FrameLabelsMatchCaseBlindInAscii) {
  FLSH player;
  TALE t(player, -1, nullptr);
  ASSERT_EQ(t.Configure(4, AREA()), 1);
  for (int i = 0; i < 3; i++) t.CloseFrame();
  t.SetFrameLabel(0, "end", 0);
  t.SetFrameLabel(1, "Some", 0);
  t.SetFrameLabel(3, "later", 0);
  t.SetFrameLabel(2, "BAD\xC3\xA0", 0);  // a small a with grave
  struct Case { const char* label; int frame; } cases[] = {
      {"end", 0}, {"END", 0}, {"eNd", 0}, {"some", 1}, {"SOME", 1}, {"BAD\xC3\xA0", 2},
      {"bad\xC3\xA0", 2}, {"BAD\xC3\x80", -1}, {"en", -1}, {"ends", -1}, {"later", -1}, {"", -1}};
  for (const Case& c : cases) EXPECT_EQ(t.FindFrame(c.label), c.frame) << c.label;
  EXPECT_EQ(t.FindFrame(nullptr), -1);
}

// The main movie loops when the settings say so (the player takes it back);
// a clip plays on from its first frame whatever they say; a level other
// than the main one and a single frame stop.
TEST(Timeline, AdvancingStopsOrLoops) {
  struct Case { int level; int frames; bool loop; std::vector<int> shown; bool loops; } cases[] = {
      {0, 3, true, {0, 1, 2}, true},    {0, 3, false, {0, 1, 2}, false},           {0, 1, true, {0}, false},
      {-1, 3, false, {0, 1, 2, 0, 1, 2}, false}, {-1, 1, true, {0}, false}, {2, 3, true, {0, 1, 2}, false}};
  for (auto& c : cases) {
    FLSH player;
    player.settings = c.loop ? unsigned(SettingLoop) : 0u;
    TALE t(player, c.level, nullptr);
    ASSERT_EQ(t.Configure(c.frames, AREA()), 1);
    for (int i = 0; i < c.frames; i++) t.CloseFrame();
    t.Restart();
    std::vector<int> shown;
    bool looped = false;
    for (int tick = 0; tick < 6; tick++) {
      if (t.AdvanceFrame() & STORY_LOOP) looped = true;
      if (t.NeedsBuild()) {
        t.BuildFrame();
        shown.push_back(t.currentFrame);
      }
    }
    EXPECT_EQ(shown, c.shown) << c.level << " " << c.frames;
    EXPECT_EQ(looped, c.loops) << c.level << " " << c.frames;
    if (!c.loops) {
      EXPECT_EQ(t.state, c.shown.size() < 6 ? TALE_STOPPED : TALE_PLAYING);
    }
  }
}

TEST(Timeline, TargetWaitsForItsFrame) {
  FLSH player;
  TALE t(player, -1, nullptr);
  ASSERT_EQ(t.Configure(4, AREA()), 1);
  t.CloseFrame();
  t.targetFrame = 2;
  EXPECT_EQ(t.BuildFrame(), 0);
  EXPECT_EQ(t.targetFrame, 2);
  t.CloseFrame();
  t.CloseFrame();
  t.BuildFrame();
  EXPECT_EQ(t.currentFrame, 2);
  t.Pause();
  t.targetFrame = 9;
  t.AdvanceFrame();
  EXPECT_EQ(t.targetFrame, -1);
}

TEST(DisplayList, PlacingAndRemoving) {
  FLSH player;
  ANMT host;
  player.Configure(&host);
  TALE* main = player.mainTimeline;
  FSHP a, b;
  SCNR& list = main->list;
  EXPECT_EQ(list.PlaceObject(&a, 5, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr, 0), int(SCENE_PLACED));
  EXPECT_EQ(list.PlaceObject(&b, 5, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(list.LayRoleAt(5)->character, &a);
  MTRX m;
  m.translateX = 7;
  EXPECT_NE(list.PlaceObject(nullptr, 5, nullptr, &m, nullptr, 0, 0, 0, nullptr, 0, nullptr, PLACE_MOVE | PLACE_MATRIX), 0);
  EXPECT_EQ(list.LayRoleAt(5)->matrix, &m);
  EXPECT_EQ(list.LayRoleAt(5)->character, &a);
  // Signed depths: -1 lies below 1; 32768 is stored negative and goes last.
  list.PlaceObject(&b, 1, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr, 0);
  list.PlaceObject(&b, -1, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr, 0);
  list.PlaceObject(&b, 32768, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr, 0);
  std::string order;
  for (ROLE* r = list.first; r; r = r->next) order += std::to_string(r->depth) + " ";
  EXPECT_EQ(order, "-1 1 5 -32768 ");
  EXPECT_EQ(list.LayRoleAt(32768), nullptr);
  EXPECT_EQ(list.RemoveObject(&b, 5), 0);  // another character stands there
  EXPECT_EQ(list.RemoveObject(nullptr, 5), int(SCENE_REMOVED));
  EXPECT_EQ(list.RemoveObject(nullptr, 5), 0);
  list.Erase();
}

TEST(DisplayList, ClipDepthMasksTheRolesUpToIt) {
  // A mask at depth 3 with clip depth 10 over the left half: the rows of the
  // shapes at depths 4 and 10 show on the left only, the one at 11 in full.
  Stage s;
  ASSERT_EQ(s.player.SetDimensions(PAIR(20, 12)), 1);
  swf::Movie m;
  m.width = 400;
  m.height = 240;
  m.frames = 1;
  auto rect = [](int id, int x, int y, int w, int h, uint32_t colour) {
    swf::Shape sh;
    sh.Styles({colour});
    sh.fillBits = 1;
    sh.lineBits = 0;
    sh.Change(-1, 1, -1);
    sh.Box(x, y, w, h);
    return swf::Tag(2, sh.Tag(id, x, x + w, y, y + h));
  };
  m.Add(rect(1, 0, 0, 200, 240, 0x000000));
  m.Add(rect(2, 0, 0, 400, 80, 0xFF0000));
  m.Add(rect(3, 0, 80, 400, 80, 0x00FF00));
  m.Add(rect(4, 0, 160, 400, 80, 0x0000FF));
  Bytes clip;
  swf::U8(clip, 0x42);  // character and clip depth
  swf::U16(clip, 3);
  swf::U16(clip, 1);
  swf::U16(clip, 10);
  m.Add(swf::Tag(26, clip));
  m.Add(swf::PlaceObject2(4, 2)).Add(swf::PlaceObject2(10, 3)).Add(swf::PlaceObject2(11, 4));
  m.Add(swf::ShowFrame()).Add(swf::End());
  s.Feed(m.Plain());
  s.player.SetBackground(0xFFFFFF, 0);
  s.main->Restart();
  s.player.PlayFrame(0);
  // Masked pixels blend at alpha 255, which may leave one step of the old value.
  auto near = [&](int x, int y, int rgb) {
    TINT t = reinterpret_cast<TINT*>(s.player.plotter.Row(y))[x];
    return std::abs(t.red - (rgb >> 16)) <= 1 && std::abs(t.green - (rgb >> 8 & 0xFF)) <= 1 &&
           std::abs(t.blue - (rgb & 0xFF)) <= 1;
  };
  EXPECT_TRUE(near(5, 2, 0xFF0000));
  EXPECT_TRUE(near(15, 2, 0xFFFFFF));
  EXPECT_TRUE(near(5, 6, 0x00FF00));
  EXPECT_TRUE(near(15, 6, 0xFFFFFF));
  EXPECT_TRUE(near(5, 10, 0x0000FF));
  EXPECT_TRUE(near(15, 10, 0x0000FF));
  // The mask shape itself is never painted.
  EXPECT_FALSE(near(5, 11, 0x000000));
}

struct RecordingHost : ANMT {
  struct Call { std::string address, target; unsigned kind, flags; };
  std::vector<Call> calls;
  int FetchDocument(const char* address, unsigned kind, unsigned flags, const char* target, unsigned) override {
    calls.push_back({address, target ? target : "", kind, flags});
    return 1;
  }
};

// An import tag's body: character 7 is lib.swf's "square".
Bytes SquareImport() {
  Bytes import;
  swf::Str(import, "lib.swf");
  swf::U16(import, 1);
  swf::U16(import, 7);
  swf::Str(import, "square");
  return import;
}

// The library: its shape 3 exported as "square".
Bytes SquareLibrary() {
  swf::Movie lib;
  Bytes exp;
  swf::U16(exp, 1);
  swf::U16(exp, 3);
  swf::Str(exp, "square");
  lib.Add(Square(3)).Add(swf::Tag(56, exp)).Add(swf::ShowFrame()).Add(swf::End());
  return lib.Plain();
}

struct Names : testing::Test {
  FLSH player;
  RecordingHost host;
  TALE* main = nullptr;
  void SetUp() override {
    ASSERT_EQ(player.Configure(&host), 1);
    main = player.mainTimeline;
    player.SetAddress("http://example.org/movies/main.swf", nullptr, 1);
  }
};

TEST_F(Names, ImportFetchesTheLibraryIntoANewLevel) {
  swf::Movie m;
  m.Add(swf::Tag(57, SquareImport())).Add(swf::ShowFrame()).Add(swf::End());
  Bytes bytes = m.Plain();
  main->ParseSource(bytes.data(), int(bytes.size()));
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].address, "lib.swf");
  EXPECT_EQ(host.calls[0].target, "_level268435456");
  EXPECT_EQ(host.calls[0].kind, unsigned(FETCH_MOVIE));
  EXPECT_EQ(player.nextLevel, FirstNamelessLevel + 1);
  TALE* level = player.FindStory(player.root, "_level268435456");
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->level, 268435456);
  EXPECT_EQ(main->FindActor(7, ACTR_ANY), nullptr);
  // The library arrives in its level and exports the name: the import is satisfied.
  Bytes libBytes = SquareLibrary();
  level->ParseSource(libBytes.data(), int(libBytes.size()));
  ACTR* shared = main->FindActor(7, ACTR_SHAPE);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared, level->FindActor(3, ACTR_SHAPE));
  EXPECT_EQ(shared->IsGlobal(), 1);
  EXPECT_EQ(player.FindActorLabel(shared), player.Atomize("square"));
  // A second import of an exported name fetches nothing.
  main->ParseSource(bytes.data(), int(bytes.size()));
  EXPECT_EQ(host.calls.size(), 1u);
}

// The frame holding an import waits for the imported characters: the
// library arriving later still has its character placed in that frame; a
// library that never arrives holds the movie for a few seconds only.
TEST(ImportWait, TheImportingFrameWaitsForTheLibrary) {
  UseTestClock();
  for (bool arrives : {true, false}) {
    RecordingHost host;
    FLSH player;
    ASSERT_EQ(player.Configure(&host), 1);
    player.SetAddress("http://example.org/movies/main.swf", nullptr, 1);
    TALE* main = player.mainTimeline;
    swf::Movie m;
    m.Add(swf::Tag(57, SquareImport())).Add(swf::PlaceObject2(1, 7)).Add(swf::ShowFrame()).Add(swf::End());
    Bytes bytes = m.Plain();
    main->ParseSource(bytes.data(), int(bytes.size()));
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(main->LayLoadedFrames(), 0) << arrives;
    EXPECT_EQ(player.ResumeImports(), 0);
    if (arrives) {
      Bytes libBytes = SquareLibrary();
      player.FindStory(player.root, "_level268435456")->ParseSource(libBytes.data(), int(libBytes.size()));
    } else {
      AdvanceClock(4999);
      EXPECT_EQ(player.ResumeImports(), 0);
      EXPECT_EQ(main->LayLoadedFrames(), 0);
      AdvanceClock(1);
    }
    EXPECT_EQ(player.ResumeImports(), 1) << arrives;
    EXPECT_EQ(main->LayLoadedFrames(), 1);
    player.PlayFrame(0);
    ROLE* placed = main->list.LayRoleAt(1);
    EXPECT_EQ(placed != nullptr, arrives);
    if (placed) {
      EXPECT_EQ(placed->character, main->FindActor(7, ACTR_SHAPE));
    }
  }
}

TEST_F(Names, CommandsAndRepeatedLoads) {
  EXPECT_EQ(player.FetchDocument("fscommand:  QUIT", FETCH_DOCUMENT, "", nullptr, 0), 0);
  EXPECT_EQ(player.FetchDocument("FSCommand:exec x", FETCH_DOCUMENT, "", nullptr, 0), 0);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_EQ(player.FetchDocument("fscommand:other", FETCH_DOCUMENT, "", nullptr, 0), 1);
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].address, "fscommand:other");
  EXPECT_EQ(player.FetchDocument("m.swf", FETCH_MOVIE, "_level3", main, 0), 1);
  TALE* three = player.FindStory(player.root, "_level3");
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three->level, 3);
  EXPECT_EQ(player.FetchDocument("m.swf", FETCH_MOVIE, "_level3", main, 0), 0);
  EXPECT_EQ(host.calls.size(), 2u);
  // A plain name no clip bears: a level at the next level number.
  EXPECT_EQ(player.FetchDocument("n.swf", FETCH_MOVIE, "holder", main, 0), 1);
  EXPECT_NE(player.FindStory(player.root, "holder"), nullptr);
  EXPECT_EQ(player.nextLevel, FirstNamelessLevel + 1);
  EXPECT_EQ(player.FindStory(main, "../"), nullptr);
  EXPECT_EQ(player.FindStory(player.root, "_LEVEL0"), main);
}

TEST_F(Names, RestartRemovesOtherLevels) {
  swf::Movie m;
  m.frames = 2;
  m.Add(Square(1)).Add(swf::PlaceObject2(1, 1)).Add(swf::ShowFrame()).Add(swf::ShowFrame()).Add(swf::End());
  Bytes bytes = m.Plain();
  main->ParseSource(bytes.data(), int(bytes.size()));
  ASSERT_EQ(player.FetchDocument("other.swf", FETCH_MOVIE, "_level4", main, 0), 1);
  ASSERT_NE(player.FindStory(player.root, "_level4"), nullptr);
  main->Restart();
  player.PlayFrame(0);
  player.PlayFrame(100);
  EXPECT_EQ(main->currentFrame, 1);
  EXPECT_EQ(player.Restart(), 1);
  EXPECT_EQ(player.FindStory(player.root, "_level4"), nullptr);
  EXPECT_EQ(player.root.first->timeline, main);
  EXPECT_EQ(player.root.first->next, nullptr);
  EXPECT_TRUE(main->list.IsEmpty());
  EXPECT_EQ(player.plotter.IsModified(), 1);
  player.PlayFrame(200);
  EXPECT_EQ(main->currentFrame, 0);
  EXPECT_NE(main->list.LayRoleAt(1), nullptr);
}

TEST_F(Names, FetchesStayWithinTheMoviesOrigin) {
  struct Case { const char* movie; const char* address; unsigned kind; bool sent; } cases[] = {
      {"http://example.org/a.swf", "http://EXAMPLE.org/b.swf", FETCH_MOVIE, true},
      {"http://example.org/a.swf", "http://other.org/b.swf", FETCH_MOVIE, false},
      {"http://example.org/a.swf", "https://example.org/b.swf", FETCH_VARIABLES, false},
      {"http://example.org/a.swf", "file:///etc/passwd", FETCH_VARIABLES, false},
      {"http://example.org/a.swf", "vars.txt", FETCH_VARIABLES, true},
      {"/home/user/a.swf", "file:///home/user/b.swf", FETCH_MOVIE, true},
      {"/home/user/a.swf", "http://example.org/b.swf", FETCH_MOVIE, false},
      {"http://example.org/a.swf", "javascript:alert(1)", FETCH_DOCUMENT, true},
  };
  for (auto& c : cases) {
    FLSH p;
    RecordingHost h;
    ASSERT_EQ(p.Configure(&h), 1);
    p.SetAddress(c.movie, nullptr, 1);
    p.FetchDocument(c.address, c.kind, c.kind == FETCH_DOCUMENT ? "_self" : "_level5", p.mainTimeline, 0);
    EXPECT_EQ(h.calls.size(), c.sent ? 1u : 0u) << c.movie << " " << c.address;
    if (c.sent) {
      EXPECT_EQ(h.calls[0].address, c.address);
    }
  }
  // Without the host's permit nothing is fetched.
  FLSH p;
  RecordingHost h;
  ASSERT_EQ(p.Configure(&h), 1);
  p.SetAddress("http://example.org/a.swf", nullptr, 0);
  EXPECT_EQ(p.FetchDocument("b.swf", FETCH_MOVIE, "_level1", nullptr, 0), 0);
  EXPECT_TRUE(h.calls.empty());
  EXPECT_EQ(p.FindStory(p.root, "_level1"), nullptr);
}

// Timers call script functions; these stand-ins are never dereferenced.
SFNC* Function(uintptr_t n) { return reinterpret_cast<SFNC*>(n); }

struct TimerScript : EVLT {
  FLSH* player = nullptr;
  std::vector<uintptr_t> calls;
  std::vector<unsigned> removeOnFirst;  // timers the function 1 removes when first called
  int CallFunction(SFNC* f, SOBJ*, SOBJ*) override {
    uintptr_t n = reinterpret_cast<uintptr_t>(f);
    calls.push_back(n);
    if (n == 1) {
      for (unsigned id : removeOnFirst) player->RemoveTimer(id);
      removeOnFirst.clear();
    }
    return n != 3;  // function 3 fails
  }
};

TEST(Timers, ServedOnTheClockAndRemovedSafely) {
  UseTestClock();
  FLSH player;
  TimerScript script;
  script.player = &player;
  player.evaluator = &script;
  EXPECT_EQ(player.AddTimer(nullptr, nullptr, nullptr, 10), 0u);
  unsigned a = player.AddTimer(Function(1), nullptr, nullptr, 100);
  unsigned b = player.AddTimer(Function(2), nullptr, nullptr, 100);
  unsigned zero = player.AddTimer(Function(4), nullptr, nullptr, 0);
  unsigned failing = player.AddTimer(Function(3), nullptr, nullptr, 50);
  ASSERT_TRUE(a && b && zero && failing);
  long next = 0;
  // Interval 0 runs on every pass.
  EXPECT_EQ(player.ServiceTimers(next), 1);
  EXPECT_EQ(script.calls, std::vector<uintptr_t>{4});
  AdvanceClock(50);
  script.calls.clear();
  player.ServiceTimers(next);
  EXPECT_EQ(script.calls, (std::vector<uintptr_t>{4, 3}));
  // The failing timer stopped; the others are due at 100.
  EXPECT_EQ(next, ClockMs());  // the interval-0 timer is due at once
  // Function 1 removes itself and timer 2, which comes later in the list.
  AdvanceClock(50);
  script.calls.clear();
  script.removeOnFirst = {a, b};
  player.ServiceTimers(next);
  EXPECT_EQ(script.calls, (std::vector<uintptr_t>{1, 4}));
  EXPECT_EQ(player.timers.count, 2);  // the zero and the stopped failing timer
  AdvanceClock(500);
  script.calls.clear();
  player.ServiceTimers(next);
  EXPECT_EQ(script.calls, std::vector<uintptr_t>{4});
  player.RemoveTimer(failing);
  player.RemoveTimer(zero);
  EXPECT_EQ(player.timers.count, 0);
  EXPECT_EQ(player.ServiceTimers(next), 0);
  EXPECT_EQ(next, 0);
}

// Frames painted by changed areas only are the frames a full repaint gives:
// a shape cut by the edge of a changed area shows no seam there.
TEST(DisplayList, PartialRepaintsEqualFullOnes) {
  swf::Movie m;
  m.width = 400 * 20;
  m.height = 300 * 20;
  m.frames = 6;
  swf::Shape sail;
  sail.Styles({0x33AA33}, {{60, 0x2222CC}});
  sail.fillBits = 1;
  sail.lineBits = 1;
  sail.Change(-1, 1, 1);
  sail.MoveTo(4000, 3000);
  sail.Line(3000, 0);
  sail.Curve(0, -1500, -1500, 0);
  sail.Line(-1500, 1500);
  m.Add(swf::Background(0xF0F0E0)).Add(Square(1)).Add(swf::Tag(2, sail.Tag(2, 4000, 7000, 1500, 3000)));
  m.Add(swf::PlaceObject2(2, 2));
  for (int f = 0; f < 6; f++) {
    swf::Matrix at;
    at.tx = 400 + 1130 * f;
    at.ty = 400 + 517 * f;
    m.Add(swf::PlaceObject2(1, f ? 0 : 1, &at, f > 0)).Add(swf::ShowFrame());
  }
  Bytes bytes = m.Add(swf::End()).Plain();
  Stage partial, full;
  for (Stage* s : {&partial, &full}) {
    s->Feed(bytes);
    ASSERT_EQ(s->player.SetDimensions(PAIR(400, 300)), 1);
    s->main->Restart();
  }
  for (int frame = 0; frame < 6; frame++) {
    full.player.plotter.SetModified(1);
    partial.player.PlayFrame(frame * 100);
    full.player.PlayFrame(frame * 100);
    ASSERT_EQ(partial.main->currentFrame, frame);
    if (frame) {
      EXPECT_LT(partial.player.changed.count, 4) << "only the square's areas were repainted";
    }
    partial.player.changed.Erase();
    full.player.changed.Erase();
    int differing = 0;
    for (int y = 0; y < 300; y++)
      if (std::memcmp(partial.player.plotter.Row(y), full.player.plotter.Row(y), 400 * 4)) differing++;
    EXPECT_EQ(differing, 0) << "frame " << frame;
  }
}

}  // namespace
