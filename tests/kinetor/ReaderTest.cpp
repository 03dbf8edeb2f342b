#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "References.h"

#include "Button.h"
#include "Morph.h"
#include "Player.h"
#include "LogLines.h"
#include "Reader.h"
#include "SwfWriter.h"
#include "Timeline.h"

namespace {

using swf::Bytes;

struct Host {
  FLSH player;
  TALE main{player, 0, nullptr};
  int Feed(Bytes b) { return main.ParseSource(b.data(), int(b.size())); }
  int FeedPieces(const Bytes& b, size_t piece) {
    int r = 0;
    for (size_t i = 0; i < b.size(); i += piece) {
      Bytes part(b.begin() + long(i), b.begin() + long(std::min(b.size(), i + piece)));
      r |= Feed(part);
    }
    return r;
  }
  FSHP* Shape(unsigned id) { return static_cast<FSHP*>(main.FindActor(id, ACTR_SHAPE)); }
};

// Feeds h a movie of one shape (id 1) in a tag of the given code: a square
// `size` twips wide with the fills chosen from s's styles, no outline.
FSHP* FeedSquare(Host& h, swf::Shape& s, int code, int fill0, int fill1, int size = 10) {
  s.lineBits = 0;
  s.Change(fill0, fill1, -1);
  s.Box(0, 0, size, size);
  swf::Movie m;
  m.Add(swf::Tag(code, s.Tag(1, 0, size, 0, size))).Add(swf::End());
  h.Feed(m.Plain());
  return h.Shape(1);
}

// A shape of two solid fills: a red box and a green triangle with a curve.
swf::Bytes TwoFigureShape(int version = 1, int id = 1) {
  swf::Shape s;
  s.version = version;
  s.Styles({0xFF0000, 0x00FF00}, {{20, 0x0000FF}});
  s.fillBits = 2;
  s.lineBits = 1;
  s.Change(-1, 1, 1);
  s.Box(100, 100, 400, 300);
  s.Change(-1, 2, 0);
  s.MoveTo(600, 100);
  s.Line(300, 0);
  s.Curve(0, 300, -150, 0);
  s.Line(-150, -300);
  return swf::Tag(version == 1 ? 2 : version == 2 ? 22 : version == 3 ? 32 : 83, s.Tag(id, 0, 1000, 0, 500));
}

swf::Movie ThreeFrames() {
  swf::Movie m;
  m.frames = 3;
  swf::Matrix at;
  at.tx = 200;
  m.Add(swf::Background(0x336699)).Add(TwoFigureShape()).Add(swf::PlaceObject2(1, 1, &at, false, "box"));
  m.Add(swf::FrameLabel("start")).Add(swf::ShowFrame());
  at.tx = 400;
  m.Add(swf::PlaceObject2(1, 0, &at, true)).Add(swf::ShowFrame());
  m.Add(swf::RemoveObject2(1)).Add(swf::ShowFrame()).Add(swf::End());
  return m;
}

// What the reader made: shapes' edges and every frame's controls, as text.
std::string Summary(Host& h) {
  std::string out;
  for (CREW* c = h.main.registry; c; c = c->next) {
    out += "actor " + std::to_string(c->id) + " kind " + std::to_string(c->kind);
    if (c->kind == ACTR_SHAPE)
      for (FSHP::SGMT* e = static_cast<FSHP*>(c->character)->firstEdge; e; e = e->next)
        out += " " + std::to_string(e->x1) + "," + std::to_string(e->y1);
    out += "\n";
  }
  for (int i = 0; i < h.main.frameCount; i++) {
    out += "frame " + std::to_string(i) + ":";
    for (MLST* m = h.main.frames[i].first; m; m = m->next)
      out += " " + std::to_string(m->kind) + "/" + std::to_string(m->flags) + "@" + std::to_string(m->depth) + "x" +
             std::to_string(m->matrix.translateX);
    out += "\n";
  }
  return out + "loaded " + std::to_string(h.main.loadedFrames);
}

TEST(Reader, ShortFirstChunkWaits) {
  Bytes movie = ThreeFrames().Plain();
  Host h;
  EXPECT_EQ(h.Feed(Bytes(movie.begin(), movie.begin() + 20)), READ_MORE);
  EXPECT_EQ(h.main.frameCount, 0);
  EXPECT_EQ(h.main.registry, nullptr);
  int r = h.Feed(Bytes(movie.begin() + 20, movie.end()));
  EXPECT_EQ(r, READ_HEADER | READ_FRAME | READ_ENDED);
  Host whole;
  whole.Feed(movie);
  EXPECT_EQ(Summary(h), Summary(whole));
}

TEST(Reader, PiecesEqualTheWhole) {
  swf::Movie m = ThreeFrames();
  for (bool packed : {false, true}) {
    Bytes movie = packed ? m.Compressed() : m.Plain();
    Host whole;
    EXPECT_EQ(whole.Feed(movie), READ_HEADER | READ_FRAME | READ_ENDED);
    EXPECT_EQ(whole.main.loadedFrames, 3);
    for (size_t piece : {size_t(1), size_t(7), size_t(64)}) {
      Host split;
      int all = split.FeedPieces(movie, piece);
      EXPECT_EQ(all & READ_ENDED, READ_ENDED) << packed << " " << piece;
      // The compressed stream's trailer is taken in, not kept as a new movie.
      EXPECT_EQ(split.main.reader->pending.count, 0) << packed << " " << piece;
      EXPECT_EQ(Summary(split), Summary(whole)) << packed << " " << piece;
    }
  }
}

// A packed stream that holds more than the movie's declared length: the
// rest is drained when the movie ends, and what follows the stream starts
// the next movie. With a first piece too short for the header, the second
// holds the movie's end, the stream's end and the next movie's first bytes.
TEST(Reader, PackedStreamLongerThanTheMovie) {
  Bytes plain = ThreeFrames().Plain();
  Bytes body(plain.begin() + 8, plain.end());
  body.resize(body.size() + 64, 0);
  uLongf size = compressBound(uLong(body.size()));
  Bytes packed(size);
  ASSERT_EQ(compress2(packed.data(), &size, body.data(), uLong(body.size()), 9), Z_OK);
  packed.resize(size);
  Bytes movie(plain.begin(), plain.begin() + 8);
  movie[0] = 'C';
  swf::Append(movie, packed);
  movie.insert(movie.end(), {'F', 'W', 'S'});
  Host whole;
  whole.Feed(plain);
  for (size_t first : {size_t(0), size_t(10)}) {
    Host h;
    if (first) {
      EXPECT_EQ(h.Feed(Bytes(movie.begin(), movie.begin() + long(first))), READ_MORE);
    }
    int r = h.Feed(Bytes(movie.begin() + long(first), movie.end()));
    EXPECT_EQ(r & READ_ENDED, READ_ENDED) << first;
    EXPECT_EQ(h.main.reader->pending.count, 3) << first;
    EXPECT_EQ(Summary(h), Summary(whole)) << first;
  }
}

TEST(Reader, WhatTheMovieMakes) {
  Host h;
  h.Feed(ThreeFrames().Plain());
  EXPECT_EQ(h.player.plotter.background.LayRgb(), 0x336699);
  FSHP* s = h.Shape(1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->bounds, AREA(0, 0, 1001, 501));
  EXPECT_EQ(h.main.FindFrame("start"), 0);
  EXPECT_EQ(h.main.FindFrame("Start"), 0);
  EXPECT_EQ(h.main.FindFrame("starts"), -1);
  ASSERT_NE(h.main.frames, nullptr);
  MLST* place = h.main.frames[0].first;
  ASSERT_NE(place, nullptr);
  EXPECT_EQ(place->kind, CTRL_PLACE);
  EXPECT_EQ(place->character, s);
  EXPECT_EQ(place->matrix.translateX, 200);
  EXPECT_EQ(place->name, h.player.Atomize("box"));
  // A move is preceded by the restore control the timeline adds.
  MLST* restore = h.main.frames[1].first;
  ASSERT_NE(restore, nullptr);
  EXPECT_EQ(restore->kind, CTRL_RESTORE);
  ASSERT_NE(restore->next, nullptr);
  EXPECT_EQ(restore->next->flags & PLACE_MOVE, PLACE_MOVE);
  EXPECT_EQ(h.main.frames[2].first->kind, CTRL_REMOVE);
  // The curve (0, 300) then (-150, 0) from (900, 100): control (900, 400), end (750, 400).
  bool found = false;
  for (FSHP::SGMT* e = s->firstEdge; e; e = e->next) found |= e->x1 == 750 && e->y1 == 400;
  EXPECT_TRUE(found);
}

TEST(Reader, HeaderValues) {
  struct Case { int rate; uint32_t interval; } cases[] = {{0, 256000}, {0x0C00, 83}, {0x1800, 41}, {1, 256000}};
  for (auto c : cases) {
    swf::Movie m;
    m.rate = c.rate;
    m.Add(swf::End());
    Host h;
    ASSERT_EQ(h.player.plotter.Configure(PAIR(400, 300)), 1);
    EXPECT_EQ(h.Feed(m.Plain()) & READ_HEADER, READ_HEADER);
    EXPECT_EQ(h.player.frameInterval, c.interval);
    EXPECT_EQ(h.player.movieSize, PAIR(550, 400));
    EXPECT_EQ(h.player.plotter.sourceWidth, 11000);
    EXPECT_EQ(h.player.plotter.sourceHeight, 8000);
    EXPECT_EQ(h.player.plotter.LayMatrix().translateY, 160);
  }
}

TEST(Reader, DeclaredLengthLimits) {
  struct Case { uint32_t length; int result; } cases[] = {
      {0x800000, READ_HEADER}, {0x800001, READ_FAILED}, {20, READ_FAILED}, {21, READ_HEADER}};
  for (auto c : cases) {
    swf::Movie m;
    Bytes movie = m.Plain();
    for (int i = 0; i < 4; i++) movie[4 + i] = uint8_t(c.length >> (8 * i));
    Host h;
    int r = h.Feed(movie);
    EXPECT_EQ(r & (READ_FAILED | READ_HEADER), c.result) << c.length;
  }
  // More bytes than the movie declares.
  swf::Movie m;
  m.Add(swf::End());
  Bytes movie = m.Plain();
  movie.push_back(0);
  Host h;
  EXPECT_EQ(h.Feed(movie), READ_FAILED);
  EXPECT_EQ(h.Feed(m.Plain()), 0);  // refused for good
  // A bad signature.
  Bytes bad = m.Plain();
  bad[0] = 'X';
  Host b;
  EXPECT_EQ(b.Feed(bad), READ_FAILED);
}

// Data that is not a movie is refused; a picture loaded as one is named in
// the player's log.
TEST(Reader, PicturesLoadedAsMoviesAreNamed) {
  struct Case { Bytes start; const char* line; } cases[] = {
      {{0x89, 'P', 'N', 'G', 13, 10, 26, 10}, "LoadMovie: PNG picture"},
      {{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F'}, "LoadMovie: JPEG picture"},
      {{'G', 'I', 'F', '8', '9', 'a', 1, 0}, "LoadMovie: GIF picture"},
      {{'<', 'h', 't', 'm', 'l', '>', ' ', ' '}, nullptr},
  };
  for (auto& c : cases) {
    Host h;
    std::vector<std::string> lines;
    LogInto(h.player.script, lines);
    Bytes data = c.start;
    data.resize(64, 0);
    EXPECT_EQ(h.Feed(data), READ_FAILED);
    EXPECT_EQ(lines, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{}) << c.line;
  }
}

// What the reader leaves unbuilt is named in the player's log: a skipped
// DefineMorphShape2 (the tags after it are read) and a button placed in
// another button's states (drawn as part of it).
TEST(Reader, WhatIsNotBuiltIsNamed) {
  Bytes plain = swf::Cxform({}, {}, true);
  Bytes inner = swf::DefineButton2(2, 0, {swf::ButtonRecord(0xF, 1, 1, {}, plain)}, {});
  Bytes outer = swf::DefineButton2(3, 0, {swf::ButtonRecord(0xF, 2, 1, {}, plain)}, {});
  struct Case { std::vector<Bytes> tags; std::vector<std::string> lines; } cases[] = {
      {{swf::Tag(84, Bytes{4, 0, 2, 3, 4, 5}, true)}, {"DefineMorphShape2: not read"}},
      {{inner}, {}},
      {{inner, outer}, {"DefineButton: a button inside a button"}},
  };
  for (auto& c : cases) {
    Host h;
    std::vector<std::string> lines;
    LogInto(h.player.script, lines);
    swf::Movie m;
    m.Add(swf::SolidBox(1, 0xFF0000, 20, 20));
    for (const Bytes& t : c.tags) m.Add(t);
    m.Add(swf::SolidBox(5, 0xFF0000, 20, 20)).Add(swf::ShowFrame()).Add(swf::End());
    h.Feed(m.Plain());
    EXPECT_EQ(lines, c.lines) << c.tags.size();
    EXPECT_EQ(h.main.FindActor(4, ACTR_MORPH), nullptr);
    EXPECT_NE(h.Shape(5), nullptr);
  }
}

TEST(Reader, TagBoundaries) {
  swf::Movie m;
  m.frames = 2;
  Bytes unknown = {1, 2, 3, 4, 5};
  m.Add(swf::Tag(69, unknown)).Add(swf::Tag(84, unknown, true)).Add(swf::Tag(1, {}, true)).Add(swf::End());
  Bytes movie = m.Plain();
  Host h;
  EXPECT_EQ(h.Feed(movie), READ_HEADER | READ_FRAME | READ_ENDED);
  // The long ShowFrame closes the first frame; the End after it closes no
  // empty one: the second frame never loads.
  EXPECT_EQ(h.main.loadedFrames, 1);
  // Tags after the last ShowFrame are a frame the End closes.
  swf::Movie trailing;
  trailing.frames = 2;
  trailing.Add(swf::ShowFrame()).Add(swf::Tag(12, Bytes{0x07, 0})).Add(swf::End());
  Host t;
  t.Feed(trailing.Plain());
  EXPECT_EQ(t.main.loadedFrames, 2);
  // Cut right after a tag header: the tag waits, then reads whole.
  swf::Movie cut;
  cut.Add(TwoFigureShape()).Add(swf::ShowFrame()).Add(swf::End());
  Bytes all = cut.Plain();
  size_t headerEnd = all.size() - cut.tags.size() + 2;
  Host w;
  EXPECT_EQ(w.Feed(Bytes(all.begin(), all.begin() + long(headerEnd))), READ_HEADER | READ_MORE);
  EXPECT_EQ(w.Shape(1), nullptr);
  EXPECT_EQ(w.Feed(Bytes(all.begin() + long(headerEnd), all.end())), READ_FRAME | READ_ENDED);
  EXPECT_NE(w.Shape(1), nullptr);
  // After the End tag the next chunk starts a new movie.
  EXPECT_EQ(w.Feed(all) & READ_HEADER, READ_HEADER);
}

// The End tag closes the frame being built only when it holds something or
// is the first: a header declaring more frames than the movie shows adds no
// empty frame.
TEST(Reader, TheEndClosesOnlyAFrameThatHoldsSomething) {
  struct Case { int declared; std::vector<Bytes> tags; int loaded; } cases[] = {
      {2, {swf::ShowFrame()}, 1},
      {2, {swf::ShowFrame(), swf::PlaceObject2(1, 1)}, 2},
      {3, {swf::ShowFrame(), swf::FrameLabel("last")}, 2},
      {1, {}, 1},
      {2, {swf::ShowFrame(), swf::ShowFrame()}, 2},
  };
  for (const Case& c : cases) {
    swf::Movie m;
    m.frames = c.declared;
    m.Add(swf::SolidBox(1, 0xFF0000, 20, 20));
    for (const Bytes& t : c.tags) m.Add(t);
    m.Add(swf::End());
    Host h;
    EXPECT_EQ(h.Feed(m.Plain()) & READ_ENDED, READ_ENDED);
    EXPECT_EQ(h.main.loadedFrames, c.loaded) << c.declared << " declared, " << c.tags.size() << " tags";
    EXPECT_EQ(h.main.frameCount, c.declared);
  }
}

TEST(Reader, FieldReaders) {
  FLSH player;
  TALE t(player, 0, nullptr);
  FLSH_PRSR r(player, t);
  auto over = [&](Bytes& b) {
    r.cursor = b.data();
    r.limit = b.data() + b.size();
    r.InitBits();
  };
  Bytes bits = {0xFF, 0xFF, 0xFF, 0xFE};
  over(bits);
  EXPECT_EQ(r.ParseBits(0, 1), 0);
  EXPECT_EQ(r.ParseBits(33, 0), 0);
  EXPECT_EQ(r.cursor, bits.data());
  EXPECT_EQ(r.ParseBits(32, 1), -2);
  over(bits);
  EXPECT_EQ(r.ParseBits(3, 0), 7);
  EXPECT_EQ(r.ParseBits(29, 1), -2);
  struct Encoded { Bytes bytes; uint32_t value; } encoded[] = {
      {{0x81, 0x01}, 129}, {{0x7F}, 127}, {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0xFFFFFFFF}, {{0x80, 0x80}, 0}};
  for (auto& e : encoded) {
    over(e.bytes);
    EXPECT_EQ(r.ParseEncoded(), e.value);
  }
  // Reads past the limit yield zero and stay inside.
  Bytes one = {0x12};
  over(one);
  EXPECT_EQ(r.ParseQuad(), 0x12u);
  EXPECT_EQ(r.cursor, one.data() + 1);
  Bytes text = {'a', 'b'};
  over(text);
  EXPECT_EQ(r.ParseString(), nullptr);
  EXPECT_EQ(r.cursor, text.data());
  // A colour transform keeps negative multipliers.
  Bytes cx = swf::Cxform({-256, 256, 128}, {255, 0, -10}, false);
  over(cx);
  TNLZ tn;
  r.ParseCxform(tn, 0);
  EXPECT_EQ(tn.mulRed, -256);
  EXPECT_EQ(tn.mulBlue, 128);
  EXPECT_EQ(tn.mulAlpha, 256);
  EXPECT_EQ(tn.addRed, 255);
  EXPECT_EQ(tn.addBlue, -10);
  // Matrices: scale, rotation and translation terms in their places.
  swf::Matrix sm;
  sm.sx = 2;
  sm.sy = 0.5;
  sm.r0 = 0.25;
  sm.r1 = -1;
  sm.tx = -300;
  sm.ty = 7;
  Bytes mb = swf::MatrixBytes(sm);
  over(mb);
  MTRX mt;
  r.ParseMatrix(mt);
  EXPECT_FLOAT_EQ(mt.scaleX, 2);
  EXPECT_FLOAT_EQ(mt.scaleY, 0.5);
  EXPECT_FLOAT_EQ(mt.skewY, 0.25);
  EXPECT_FLOAT_EQ(mt.skewX, -1);
  EXPECT_EQ(mt.translateX, -300);
  EXPECT_EQ(mt.translateY, 7);
}

TEST(Reader, StyleArrays) {
  // A count byte of 0xFF: 255 styles in DefineShape, a u16 count after it from DefineShape2 on.
  for (int version : {1, 2}) {
    swf::Shape s;
    s.version = version;
    Bytes styles;
    swf::U8(styles, 0xFF);
    if (version > 1) swf::U16(styles, 300);
    int count = version > 1 ? 300 : 255;
    for (int i = 0; i < count; i++) {
      swf::U8(styles, 0);
      swf::Rgb(styles, uint32_t(i));
    }
    swf::U8(styles, 0);
    s.styles = styles;
    s.fillBits = 9;
    Host h;
    FSHP* shape = FeedSquare(h, s, version == 1 ? 2 : 22, -1, count, 100);
    ASSERT_NE(shape, nullptr) << version;
    EXPECT_EQ(shape->fillGroups->count, count);
    ASSERT_NE(shape->firstEdge->fill1, nullptr);
    EXPECT_EQ(shape->firstEdge->fill1->colour.LayRgb(), count - 1);
  }
  // Index past the styles: the plotter's own style; index 0: none.
  swf::Shape s;
  s.Styles({0xFF0000});
  s.fillBits = 2;
  Host h;
  ASSERT_NE(FeedSquare(h, s, 2, 3, 0), nullptr);
  // One-sided: the figure may have been turned, so either side holds the style.
  FSHP::SGMT* e = h.Shape(1)->firstEdge;
  FILL_DSCR* own = h.player.plotter.LayFillStyle();
  EXPECT_TRUE((e->fill0 == own && !e->fill1) || (e->fill1 == own && !e->fill0));
}

TEST(Reader, GradientStopsAreCapped) {
  swf::Shape s;
  s.version = 3;
  Bytes styles;
  swf::U8(styles, 1);
  swf::U8(styles, 0x10);
  swf::Append(styles, swf::MatrixBytes(swf::Matrix()));
  swf::U8(styles, 10);
  for (int i = 0; i < 8; i++) {
    swf::U8(styles, i * 30);
    swf::Rgba(styles, uint32_t(i), 255);
  }
  swf::U8(styles, 0);  // line count, where the ninth stop would be
  s.styles = styles;
  s.fillBits = 1;
  Host h;
  ASSERT_NE(FeedSquare(h, s, 32, -1, 1), nullptr);
  FILL_DSCR& f = h.Shape(1)->fillGroups->styles[0];
  EXPECT_EQ(f.kind, FillLinear);
  EXPECT_EQ(f.stopCount, 8);
  EXPECT_EQ(f.ratios[7], 210);
}

// A gradient's count byte carries its spread and interpolation modes above
// the count, and a focal gradient its focal point after the stops: the
// styles after them are read from their place.
TEST(Reader, GradientModesAndFocalPointsKeepTheStylesInPlace) {
  swf::Shape s;
  s.version = 4;
  Bytes styles;
  swf::U8(styles, 3);
  swf::U8(styles, 0x10);
  swf::Append(styles, swf::MatrixBytes(swf::Matrix()));
  swf::U8(styles, 0x52);  // reflect, linear colours, two stops
  swf::U8(styles, 0);
  swf::Rgba(styles, 0x0000FF, 255);
  swf::U8(styles, 255);
  swf::Rgba(styles, 0x00FF00, 255);
  swf::U8(styles, 0x13);
  swf::Append(styles, swf::MatrixBytes(swf::Matrix()));
  swf::U8(styles, 0x02);
  for (int i = 0; i < 2; i++) {
    swf::U8(styles, i * 255);
    swf::Rgba(styles, 0x123456, 255);
  }
  swf::U16(styles, 0x0080);  // focal point 0.5
  swf::U8(styles, 0);
  swf::Rgba(styles, 0xFF0000, 255);
  swf::U8(styles, 0);  // no line styles
  s.styles = styles;
  s.fillBits = 2;
  Host h;
  ASSERT_NE(FeedSquare(h, s, 83, -1, 3), nullptr);
  FILL_DSCR* f = h.Shape(1)->fillGroups->styles;
  EXPECT_EQ(f[0].kind, FillLinear);
  EXPECT_EQ(f[0].stopCount, 2);
  EXPECT_EQ(f[0].stops[1].LayRgb(), 0x00FF00u);
  EXPECT_EQ(f[1].kind, FillFocal);
  EXPECT_EQ(f[1].stopCount, 2);
  EXPECT_EQ(f[2].kind, FillSolid);
  EXPECT_EQ(f[2].colour.LayRgb(), 0xFF0000u);
  ASSERT_NE(h.Shape(1)->firstEdge, nullptr);
  EXPECT_EQ(h.Shape(1)->firstEdge->fill1, &f[2]);
}

TEST(Reader, HostileStyleCountsAndStrings) {
  // A DefineShape2 claiming 65535 fill styles in a tiny tag, a label without
  // its terminator, a place tag cut short: all read without harm.
  swf::Movie m;
  Bytes shape;
  swf::U16(shape, 1);
  swf::Append(shape, swf::Rect(0, 10, 0, 10));
  swf::U8(shape, 0xFF);
  swf::U16(shape, 0xFFFF);
  swf::U8(shape, 0);
  m.Add(swf::Tag(22, shape));
  m.Add(swf::Tag(43, Bytes{'a', 'b', 'c'}));
  m.Add(swf::Tag(26, Bytes{0xFF}));
  m.Add(swf::ShowFrame()).Add(swf::End());
  Host h;
  EXPECT_EQ(h.Feed(m.Plain()) & READ_ENDED, READ_ENDED);
  EXPECT_EQ(h.main.frames[0].label, nullptr);
  FSHP* s = h.Shape(1);
  if (s) {
    EXPECT_LE(s->fillGroups->count, 16);
  }
}

TEST(Reader, ProtectSetsTheFlag) {
  swf::Movie m;
  m.Add(swf::Tag(24, {})).Add(swf::End());
  Host h;
  h.Feed(m.Plain());
  EXPECT_EQ(h.player.playerFlags & PlayerProtected, PlayerProtected);
}

// The fuzzer's seeds are movies of this writer, prefixed by the piece size
// they are fed in; VELUNOR_UPDATE_REFERENCES=1 writes them anew.
TEST(Reader, FuzzSeedsMatchTheWriter) {
  std::string folder = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/fuzz/seeds/";
  swf::Movie shapes4;
  shapes4.frames = 2;
  shapes4.Add(TwoFigureShape(4)).Add(TwoFigureShape(2)).Add(swf::ShowFrame()).Add(swf::ShowFrame()).Add(swf::End());
  swf::Movie characters;
  Bytes inner = swf::PlaceObject2(1, 1);
  swf::Append(inner, swf::DefineSprite(3, 1, swf::End()));
  swf::Append(inner, swf::ShowFrame());
  swf::Append(inner, swf::End());
  Bytes plain = swf::Cxform({}, {}, true);
  Bytes filtered = plain;
  swf::Append(filtered, {1, FILTER_BLUR, 0, 0, 5, 0, 0, 0, 5, 0, 8, 3});
  characters.Add(TwoFigureShape()).Add(swf::DefineSprite(2, 1, inner));
  characters.Add(swf::DefineButton2(
      4, 0, {swf::ButtonRecord(0x3F, 1, 1, {}, filtered), swf::ButtonRecord(STATE_HIT, 2, 2, {}, plain)},
      {{0x0C01, Bytes{1, 2}}, {COND_OVER_UP_TO_OVER_DOWN, Bytes{3}}}));
  Bytes button1 = {5, 0};
  swf::Append(button1, swf::ButtonRecord(STATE_UP, 1, 1));
  swf::Append(button1, {0, 7, 0});
  Bytes cx = {4, 0};
  swf::Append(cx, swf::Cxform({256, 0, 256}, {}, false));
  characters.Add(swf::Tag(7, button1)).Add(swf::Tag(23, cx));
  characters.Add(swf::PlaceObject2(1, 4)).Add(swf::PlaceObject2(2, 2)).Add(swf::ShowFrame()).Add(swf::End());
  struct Seed { const char* name; int piece; Bytes movie; } seeds[] = {
      {"sprite-and-buttons", 0, characters.Plain()},
      {"three-frames", 0, ThreeFrames().Plain()},
      {"three-frames-packed", 7, ThreeFrames().Compressed()},
      {"shapes", 1, shapes4.Plain()}};
  for (auto& seed : seeds) {
    Bytes bytes = {uint8_t(seed.piece)};
    swf::Append(bytes, seed.movie);
    std::string path = folder + seed.name;
    if (UpdatingReferences()) std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    std::ifstream in(path, std::ios::binary);
    Bytes stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, bytes) << path;
  }
}

TEST(Reader, FilterConversions) {
  struct Blur { uint32_t fixed; int radius; } blurs[] = {{0x50000, 2}, {0x8000, 0}, {0x10000, 0}, {0x30000, 1}, {0, 0}};
  for (auto b : blurs) EXPECT_EQ(FLSH_PRSR::BlurRadius(b.fixed), b.radius) << b.fixed;
  EXPECT_EQ(FLSH_PRSR::Degrees(51471), 45);
  EXPECT_EQ(FLSH_PRSR::Degrees(uint32_t(-102943)), -89);  // -90.0002 + 0.5, truncated toward zero
  EXPECT_EQ(FLSH_PRSR::Twips(0x40000), 80);
  struct Strength { uint32_t fixed8; int percent; } strengths[] = {{128, -49}, {256, 0}, {512, 0}, {768, 1}, {65280, 100}, {0, -100}};
  for (auto s : strengths) EXPECT_EQ(FLSH_PRSR::Strength(s.fixed8), s.percent) << s.fixed8;
}

TEST(Reader, PlaceObject3WithFiltersAndClipActions) {
  // Filters: a gradient glow of three colours, then a blur read from the right place;
  // then the blend mode and two clip-event handlers, one a KeyPress for key 13.
  Bytes body;
  swf::U8(body, PLACE_CHARACTER | PLACE_CLIP_ACTIONS);
  swf::U8(body, uint8_t((PLACE_FILTERS | PLACE_BLEND) >> 8));
  swf::U16(body, 4);
  swf::U16(body, 1);
  swf::U8(body, 2);  // two filters
  swf::U8(body, FILTER_GRADIENT_GLOW);
  swf::U8(body, 3);
  swf::Rgba(body, 0x111111, 255);
  swf::Rgba(body, 0x222222, 255);
  swf::Rgba(body, 0x333333, 128);
  for (int i = 0; i < 3; i++) swf::U8(body, i * 100);
  swf::U32(body, 0x50000);
  swf::U32(body, 0x30000);
  swf::U32(body, 51471);
  swf::U32(body, 0x40000);
  swf::U16(body, 768);
  swf::U8(body, 0xA3);
  swf::U8(body, FILTER_BLUR);
  swf::U32(body, 0x90000);
  swf::U32(body, 0x8000);
  swf::U8(body, 3 << 3);
  swf::U8(body, 5);  // blend mode
  swf::U16(body, 0);
  swf::U32(body, 0x20000 | 0x10);
  swf::U32(body, 0x10);
  swf::U32(body, 2);
  swf::U8(body, 0x07);
  swf::U8(body, 0);
  swf::U32(body, 0x20000);
  swf::U32(body, 3);
  swf::U8(body, 13);
  swf::U8(body, 0x06);
  swf::U8(body, 0);
  swf::U32(body, 0);
  swf::Movie m;
  m.Add(TwoFigureShape()).Add(swf::Tag(70, body)).Add(swf::ShowFrame()).Add(swf::End());
  Host h;
  h.Feed(m.Plain());
  MLST* c = h.main.frames[0].first;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->character, h.Shape(1));
  EXPECT_EQ(c->blendMode, 5);
  ASSERT_EQ(c->filters.count, 2);
  SFLT* glow = c->filters.FirstItem();
  EXPECT_EQ(glow->kind, uint32_t(FILTER_GRADIENT_GLOW));
  EXPECT_EQ(glow->colour.LayRgb(), 0x333333);
  EXPECT_EQ(glow->colour.alpha, 128);
  EXPECT_EQ(glow->blurX, 2);
  EXPECT_EQ(glow->blurY, 1);
  EXPECT_EQ(glow->angle, 0);
  EXPECT_EQ(glow->distance, 0);
  EXPECT_EQ(glow->strength, 1);
  EXPECT_EQ(glow->passes, 3);
  SFLT* blur = c->filters.NextItem();
  EXPECT_EQ(blur->kind, uint32_t(FILTER_BLUR));
  EXPECT_EQ(blur->blurX, 4);
  EXPECT_EQ(blur->blurY, 0);
  EXPECT_EQ(blur->passes, 3);
  EXPECT_EQ(c->eventMask, 0x20010u);
  ASSERT_EQ(c->handlers.count, 2);
  SHND* first = c->handlers.FirstItem();
  EXPECT_EQ(first->events, 0x10u);
  EXPECT_EQ(first->actions.count, 2);
  SHND* key = c->handlers.NextItem();
  EXPECT_EQ(key->key, 13u);
  ASSERT_EQ(key->actions.count, 2);
  EXPECT_EQ(key->actions.data[0], 0x06);
}

// A DefineMorphShape of one solid fill: start edges (-5, 3) then a curve,
// end edges after the offset.
Bytes Morph(uint32_t offsetSlack) {
  swf::BitWriter start;
  start.Put(1, 4);  // fill bits
  start.Put(0, 4);
  start.Put(0, 1);
  start.Put(0x04, 5);  // fill style 1
  start.Put(1, 1);     // its index
  start.Put(1, 1);
  start.Put(1, 1);  // straight
  start.Put(2, 4);  // 4 bits
  start.Put(1, 1);
  start.PutSigned(-5, 4);
  start.PutSigned(3, 4);
  start.Put(1, 1);
  start.Put(0, 1);  // curve
  start.Put(3, 4);
  for (int v : {10, 0, 0, 10}) start.PutSigned(v, 5);
  start.Put(0, 6);
  Bytes startEdges = start.Take();
  swf::BitWriter end;
  end.Put(0, 8);
  end.Put(1, 1);
  end.Put(1, 1);
  end.Put(2, 4);
  end.Put(1, 1);
  end.PutSigned(7, 4);
  end.PutSigned(-1, 4);
  end.Put(0, 6);
  Bytes endEdges = end.Take();
  Bytes styles;
  swf::U8(styles, 1);
  swf::U8(styles, 0);
  swf::Rgba(styles, 0xFF0000, 255);
  swf::Rgba(styles, 0x0000FF, 128);
  swf::U8(styles, 0);
  Bytes body;
  swf::U16(body, 9);
  swf::Append(body, swf::Rect(0, 100, 0, 100));
  swf::Append(body, swf::Rect(0, 200, 0, 300));
  swf::U32(body, uint32_t(styles.size() + startEdges.size()) + offsetSlack);
  swf::Append(body, styles);
  swf::Append(body, startEdges);
  swf::Append(body, endEdges);
  return swf::Tag(46, body);
}

TEST(Reader, MorphRecords) {
  swf::Movie m;
  m.Add(Morph(0)).Add(swf::End());
  Host h;
  h.Feed(m.Plain());
  auto* morph = static_cast<MRPH*>(h.main.FindActor(9, ACTR_MORPH));
  ASSERT_NE(morph, nullptr);
  ASSERT_EQ(morph->fills.count, 1);
  EXPECT_EQ(morph->fills.data[0].endColour.alpha, 128);
  MRPH_VRTX* v = morph->outlines[0];
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->flags, VERTEX_MOVE);  // no move-to: the outline starts at (0, 0)
  ASSERT_NE(v->next, nullptr);
  v = v->next;
  EXPECT_EQ(v->x, -5);
  EXPECT_EQ(v->y, 3);
  EXPECT_EQ(v->control, PAIR(-2, 1));
  EXPECT_EQ(v->fill1, 1);
  ASSERT_NE(v->next, nullptr);
  EXPECT_EQ(v->next->control, PAIR(5, 3));
  EXPECT_EQ(v->next->x, 5);
  EXPECT_EQ(v->next->y, 13);
  // The end outline goes on from where the start one stopped.
  ASSERT_NE(morph->outlines[1], nullptr);
  EXPECT_EQ(morph->outlines[1]->x, 12);
  EXPECT_EQ(morph->outlines[1]->y, 12);
  AREA a;
  EXPECT_EQ(morph->LayArea(a, 65535), 1);
  EXPECT_EQ(a, AREA(0, 0, 201, 301));
  // An offset past the tag makes no morph.
  swf::Movie bad;
  bad.Add(Morph(1000)).Add(swf::End());
  Host b;
  b.Feed(bad.Plain());
  EXPECT_EQ(b.main.FindActor(9, ACTR_ANY), nullptr);
}

TEST(Reader, SceneAndFrameLabelData) {
  swf::Movie m;
  m.frames = 3;
  Bytes body = {1, 0};
  swf::Str(body, "Scene 1");
  swf::U8(body, 2);
  swf::U8(body, 0);
  swf::Str(body, "intro");
  swf::U8(body, 2);
  swf::Str(body, "outro");
  m.Add(swf::Tag(86, body)).Add(swf::ShowFrame()).Add(swf::ShowFrame()).Add(swf::ShowFrame()).Add(swf::End());
  Host h;
  h.Feed(m.Plain());
  EXPECT_EQ(h.main.FindFrame("intro"), 0);
  EXPECT_EQ(h.main.FindFrame("outro"), 2);
  EXPECT_EQ(h.main.FindFrame("Scene 1"), -1);
}

TEST(Reader, SpriteDefinitions) {
  Bytes inner;
  swf::Append(inner, TwoFigureShape());  // a definition inside goes to the movie
  swf::Append(inner, swf::PlaceObject2(1, 1));
  swf::Append(inner, swf::DefineSprite(3, 1, Bytes{0x40, 0, 0, 0}));  // nested: ignored
  swf::Append(inner, swf::ShowFrame());
  swf::Matrix at;
  at.tx = 40;
  swf::Append(inner, swf::PlaceObject2(1, 0, &at, true));
  swf::Append(inner, swf::ShowFrame());
  swf::Append(inner, swf::End());
  // A tag whose length runs past its sprite ends the sprite's reading only.
  Bytes overrun = swf::Tag(4, Bytes(10, 0));
  overrun.resize(6);
  swf::Movie m;
  m.Add(swf::DefineSprite(2, 2, inner))
      .Add(swf::DefineSprite(4, 0, swf::End()))
      .Add(swf::DefineSprite(5, 3, overrun))
      .Add(TwoFigureShape(1, 6))
      .Add(swf::PlaceObject2(1, 2))
      .Add(swf::ShowFrame())
      .Add(swf::End());
  Host h;
  EXPECT_EQ(h.Feed(m.Plain()), READ_HEADER | READ_FRAME | READ_ENDED);
  auto* sprite = static_cast<SPRT*>(h.main.FindActor(2, ACTR_SPRITE));
  ASSERT_NE(sprite, nullptr);
  TALE* story = sprite->LayStory();
  ASSERT_NE(story, nullptr);
  EXPECT_EQ(story->LayFrameCount(), 2);
  EXPECT_EQ(story->LayLoadedFrames(), 2);
  MLST* place = story->frames[0].first;
  ASSERT_NE(place, nullptr);
  EXPECT_EQ(place->character, h.Shape(1));
  ASSERT_NE(story->frames[1].first, nullptr);
  EXPECT_EQ(story->frames[1].first->next->matrix.translateX, 40);
  EXPECT_EQ(h.main.FindActor(3, ACTR_ANY), nullptr);
  // A sprite declaring no frames holds what it has as one frame.
  auto* none = static_cast<SPRT*>(h.main.FindActor(4, ACTR_SPRITE));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->LayStory()->LayFrameCount(), 1);
  EXPECT_EQ(none->LayStory()->LayLoadedFrames(), 1);
  auto* cut = static_cast<SPRT*>(h.main.FindActor(5, ACTR_SPRITE));
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->LayStory()->LayLoadedFrames(), 0);
  // The movie's own tags after the sprites are read normally.
  EXPECT_EQ(h.main.LayLoadedFrames(), 1);
  ASSERT_NE(h.main.frames[0].first, nullptr);
  EXPECT_EQ(h.main.frames[0].first->character, sprite);
  EXPECT_EQ(h.main.frames[0].first->next, nullptr);
  EXPECT_NE(h.Shape(6), nullptr);
}

Bytes Blur() {
  Bytes b = {1, FILTER_BLUR};
  swf::U32(b, 0x50000);
  swf::U32(b, 0x50000);
  swf::U8(b, 1 << 3);
  return b;
}

TEST(Reader, Button2RecordsAndTransitions) {
  Bytes plain = swf::Cxform({}, {}, true);
  Bytes tinted = swf::Cxform({128, 128, 128, 256}, {}, true);
  Bytes filtered = tinted;
  swf::Append(filtered, Blur());
  swf::U8(filtered, 3);  // blend mode
  swf::Matrix at;
  at.tx = 60;
  swf::Movie m;
  m.Add(TwoFigureShape());
  m.Add(swf::DefineButton2(
      7, ButtonMenu,
      {swf::ButtonRecord(STATE_UP, 1, 3, {}, plain),
       swf::ButtonRecord(int(STATE_OVER) | BUTTON_RECORD_FILTERS | BUTTON_RECORD_BLEND, 1, 1, at, filtered),
       swf::ButtonRecord(STATE_HIT, 1, 3, {}, plain), swf::ButtonRecord(STATE_DOWN, 9, 2, {}, plain)},
      {{0x0C01, Bytes{1, 2}}, {COND_OVER_UP_TO_OVER_DOWN, Bytes{3, 4, 5}}}));
  m.Add(swf::End());
  Host h;
  h.Feed(m.Plain());
  auto* b = static_cast<BTTN*>(h.main.FindActor(7, ACTR_BUTTON));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->IsOption(), 1);
  std::string records;
  for (auto it = b->records.Top(); it; ++it)
    records += std::to_string(it->depth) + ":" + std::to_string(it->states) + (it->character ? "c" : "-") + " ";
  EXPECT_EQ(records, "1:2c 2:4- 3:1c 3:8c ");
  // The record after the filters and blend mode is read in place.
  BTTN_FRMT* over = b->records.Top();
  EXPECT_EQ(over->matrix.translateX, 60);
  EXPECT_EQ(over->transform.mulRed, 128);
  EXPECT_EQ(over->blendMode, 3);
  ASSERT_EQ(b->transitions.count, 2);
  POOL<unsigned char>* key = b->FindKeyHandler(6);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(Bytes(key->data, key->data + key->count), (Bytes{1, 2}));
  // The last size is 0: its actions run to the tag end.
  auto last = b->transitions.Top();
  ++last;
  EXPECT_EQ(last->condition, COND_OVER_UP_TO_OVER_DOWN);
  EXPECT_EQ(Bytes(last->actions.data, last->actions.data + last->actions.count), (Bytes{3, 4, 5}));
}

TEST(Reader, Button2ActionSizes) {
  // The tag of a button with one record and two transitions, whose first
  // action offset and first size are then overwritten.
  Bytes tag = swf::DefineButton2(7, 0, {swf::ButtonRecord(STATE_UP, 0, 1, {}, swf::Cxform({}, {}, true))},
                                 {{COND_OVER_UP_TO_IDLE, Bytes{1, 2}}, {COND_IDLE_TO_OVER_UP, Bytes{3}}});
  const size_t offsetAt = 6 + 3, recordsSize = 1 + 2 + 2 + 1 + 1 + 1;
  const size_t sizeAt = offsetAt + 2 + recordsSize - 2;
  ASSERT_EQ(tag[offsetAt], recordsSize + 2 - 2 + 2);
  struct Case { const char* what; size_t at; int value; int transitions; } cases[] = {
      {"as written", 0, -1, 2},
      {"action offset 0: no transitions", offsetAt, 0, 0},
      {"action offset past the tag", offsetAt, 200, -1},
      {"size below 4", sizeAt + 2, 2, -1},
      {"size past the tag", sizeAt + 2, 40, -1},
      {"size 0: the rest is one block", sizeAt + 2, 0, 1},
  };
  for (auto& c : cases) {
    Bytes t = tag;
    if (c.value >= 0) {
      t[c.at] = uint8_t(c.value);
      t[c.at + 1] = 0;
    }
    swf::Movie m;
    m.Add(t).Add(swf::End());
    Host h;
    h.Feed(m.Plain());
    auto* b = static_cast<BTTN*>(h.main.FindActor(7, ACTR_BUTTON));
    if (c.transitions < 0) {
      EXPECT_EQ(b, nullptr) << c.what;
      continue;
    }
    ASSERT_NE(b, nullptr) << c.what;
    EXPECT_EQ(b->transitions.count, c.transitions) << c.what;
    EXPECT_EQ(b->records.count, 1) << c.what;
    if (c.transitions == 1) {
      EXPECT_EQ(b->transitions.Top()->actions.count, 2 + 4 + 1) << c.what;
    }
  }
}

TEST(Reader, Button1AndColourTransform) {
  Bytes body;
  swf::U16(body, 8);
  swf::Append(body, swf::ButtonRecord(STATE_UP | STATE_HIT, 1, 1));
  swf::Append(body, swf::ButtonRecord(STATE_DOWN, 1, 2));
  swf::U8(body, 0);
  Bytes actions = {0x07, 0x00};
  swf::Append(body, actions);
  swf::Movie m;
  m.Add(TwoFigureShape()).Add(swf::Tag(7, body));
  Bytes cx;
  swf::U16(cx, 8);
  swf::Append(cx, swf::Cxform({256, 0, 256}, {}, false));
  m.Add(swf::Tag(23, cx));
  Bytes wrong;  // a colour transform for a shape is ignored
  swf::U16(wrong, 1);
  swf::Append(wrong, swf::Cxform({0, 0, 0}, {}, false));
  m.Add(swf::Tag(23, wrong)).Add(swf::End());
  Host h;
  h.Feed(m.Plain());
  auto* b = static_cast<BTTN*>(h.main.FindActor(8, ACTR_BUTTON));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->version, 1);
  EXPECT_EQ(b->records.count, 2);
  EXPECT_EQ(b->HasState(STATE_OVER), 0);
  EXPECT_EQ(Bytes(b->actions.data, b->actions.data + b->actions.count), actions);
  for (auto it = b->records.Top(); it; ++it) {
    EXPECT_EQ(it->character, h.Shape(1));
    EXPECT_EQ(it->transform.mulGreen, 0);
    EXPECT_EQ(it->transform.mulRed, 256);
  }
}

}  // namespace

// A sprite's frames are counted from its tags, whatever its header says: a
// ShowFrame closes one, tags after the last make one more; a sprite that
// does not end with a ShowFrame and an End keeps one frame that never loads
// (a clip waits there, as on a frame still loading).
TEST(Reader, SpriteFramesAreCountedFromTheirTags) {
  const Bytes action = swf::Tag(12, Bytes{0x07, 0});
  const Bytes show = swf::ShowFrame(), end = swf::End();
  struct Case {
    const char* what;
    int declared;
    std::vector<Bytes> tags;
    int frames, loaded;
  } cases[] = {
      {"only an end", 0, {end}, 1, 1},
      {"a frame closed by its end", 0, {action, end}, 2, 1},
      {"a frame without an end", 1, {action}, 2, 1},
      {"fewer frames than declared", 2, {action, show, end}, 1, 1},
      {"more frames than declared", 1, {action, show, action, show, end}, 2, 2},
      {"shown frames without an end", 3, {action, show, action, show}, 3, 2},
      {"a last frame without its ShowFrame", 3, {action, show, action, end}, 3, 2},
  };
  for (const Case& c : cases) {
    Bytes body;
    for (const Bytes& t : c.tags) swf::Append(body, t);
    swf::Movie m;
    m.frames = 1;
    m.Add(swf::DefineSprite(2, c.declared, body)).Add(swf::ShowFrame()).Add(swf::End());
    Host h;
    h.Feed(m.Plain());
    auto* sprite = static_cast<SPRT*>(h.main.FindActor(2, ACTR_SPRITE));
    ASSERT_NE(sprite, nullptr) << c.what;
    EXPECT_EQ(sprite->LayStory()->LayFrameCount(), c.frames) << c.what;
    EXPECT_EQ(sprite->LayStory()->LayLoadedFrames(), c.loaded) << c.what;
  }
}
