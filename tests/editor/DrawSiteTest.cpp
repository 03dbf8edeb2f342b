// The drawing state: steps recorded as points, undo, redo and cancel, the
// eraser's touch, snapping, the saved record, and replays that give the
// same pixels as the live drawing.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "References.h"
#include "TempDir.h"
#include "core/Serial.h"
#include "core/Tag.h"
#include "editor/DrawDesk.h"
#include "editor/DrawSite.h"

namespace {

// A drawing of 200 by 150 in a raster of the same size, so points and raster pixels share
// coordinates. The picture is empty and the fill has kind 0, so untouched pixels read back with
// alpha 0. Tests draw live through Step and Stroke, then compare with Replayed, which rebuilds the
// raster from the recorded points.
struct Site : ::testing::Test {
  DRAW_DESK desk;
  DRAW_STATE site;
  PXMP picture;  // none
  FILL_CORE fill;
  void SetUp() override {
    fill.kind = 0;
    ASSERT_TRUE(site.Configure(0, 0, 200, 150, 200, 150, picture, fill));
    desk.foreColour = 0xFF0000;
  }
  int Step(unsigned step, int x, int y, unsigned flags = 0) {
    int r = site.TraceDrawing(step, PAIR(x, y), desk, flags);
    // Rendering after each recorded step builds the drawing up piece by piece, unlike a replay,
    // which renders the whole list in one call.
    if (r > 0) site.RenderDrawing();
    return r;
  }
  // A freehand stroke: press, moves and release.
  void Stroke(std::vector<PAIR> points, unsigned flags = 0) {
    Step(StepBegin, points[0].x, points[0].y, flags);
    for (size_t i = 1; i < points.size(); ++i) Step(StepTrace, points[i].x, points[i].y, flags | PointFromMove);
    // The release repeats the position of the last move and adds no spot of its own: five points
    // give six steps but five spots. The list of points must not be empty.
    Step(StepEnd, points.back().x, points.back().y, flags);
  }
  // These are copies, so a test has to call this again to see flags changed by a later step.
  std::vector<SPOT> Points() {
    std::vector<SPOT> out;
    for (auto* n = site.strokes.first; n; n = n->next) out.push_back(n->item);
    return out;
  }
  static TINT At(const PXMP& p, int x, int y) {
    TINT t;
    // Pixels take 4 bytes, with alpha first. The coordinates are not checked against the raster.
    std::memcpy(&t, p.Row(y) + 4 * x, 4);
    return t;
  }
  // Clears the rasters and replays the whole list.
  std::vector<uint8_t> Replayed() {
    // Clear empties the rasters but keeps the points. Without it the replay would draw over the
    // pixels already there.
    site.Clear(picture, fill);
    site.RenderDrawing();
    return Pixels(site.base);
  }
  static std::vector<uint8_t> Pixels(const PXMP& p) {
    std::vector<uint8_t> out;
    // Copying 4 * width bytes per row keeps any padding at the row ends out of the comparisons.
    for (int y = 0; y < p.height; ++y) out.insert(out.end(), p.Row(y), p.Row(y) + 4 * p.width);
    return out;
  }
};

}  // namespace

TEST_F(Site, ScalesAndOffsetFollowTheStoredSize) {
  struct Case {
    int x, y, width, height, rasterWidth, rasterHeight;
    // Scales are 16.16 fixed point, and 0 means no scaling: 400 / 200 gives 2 * 65536 = 131072,
    // while 150 / 150 gives 0. The quotient is rounded, so 2 / 3 gives 43691. An empty stored size
    // also gives 0. The offset is the negated position after scaling: at half width and triple
    // height, (10, 4) becomes (-5, -12).
    uint32_t scaleX, scaleY;
    PAIR offset;
  } cases[] = {
      {0, 0, 200, 150, 400, 150, 131072, 0, PAIR(0, 0)},
      {10, 4, 200, 100, 200, 100, 0, 0, PAIR(-10, -4)},
      {10, 4, 200, 100, 100, 300, 32768, 196608, PAIR(-5, -12)},
      {0, 0, 0, 0, 50, 60, 0, 0, PAIR(0, 0)},
      {0, 0, 3, 3, 2, 2, 43691, 43691, PAIR(0, 0)},
  };
  for (const Case& c : cases) {
    DRAW_STATE s;
    ASSERT_TRUE(s.Configure(c.x, c.y, c.width, c.height, c.rasterWidth, c.rasterHeight, picture, fill));
    EXPECT_EQ(c.scaleX, s.scaleX) << c.width;
    EXPECT_EQ(c.scaleY, s.scaleY) << c.height;
    EXPECT_EQ(c.offset.x, s.offset.x);
    EXPECT_EQ(c.offset.y, s.offset.y);
    EXPECT_EQ(c.rasterWidth, s.base.width);
    EXPECT_EQ(c.rasterHeight, s.paint.height);
  }
  // A point given in raster pixels is mapped back into the layer's.
  DRAW_STATE s;
  // The scale is 2 both ways, so raster point (100, 60) is halved to (50, 30) and the layer's left
  // edge of 10 is added, giving (60, 30).
  ASSERT_TRUE(s.Configure(10, 0, 200, 150, 400, 300, picture, fill));
  ASSERT_GT(s.TraceDrawing(StepBegin, PAIR(100, 60), desk, PointInRaster), 0);
  EXPECT_EQ(60, s.strokes.first->item.x);
  EXPECT_EQ(30, s.strokes.first->item.y);
}

TEST(SiteSlope, ControlSnapsLinesToFifteenDegrees) {
  struct Case {
    PAIR from, to, expected;
  } cases[] = {
      {PAIR(0, 0), PAIR(100, 90), PAIR(95, 95)},    // 45 degrees, length 135
      {PAIR(0, 0), PAIR(100, -90), PAIR(95, -95)},
      {PAIR(10, 10), PAIR(10, 60), PAIR(10, 60)},   // vertical
      {PAIR(0, 0), PAIR(80, 0), PAIR(80, 0)},       // horizontal stays
      {PAIR(0, 0), PAIR(-3, 1), PAIR(-2, 0)},       // length 3 from the table, 15 degrees
      {PAIR(0, 0), PAIR(100, 10), PAIR(100, 0)},    // nearly flat: horizontal
      {PAIR(0, 0), PAIR(50, 100), PAIR(56, 97)},    // 60 degrees, length 112
  };
  for (const Case& c : cases) {
    // ModulateSlope rewrites the end point in place. Working on copies keeps the original end for
    // the failure messages.
    PAIR from = c.from, to = c.to;
    DRAW_STATE::ModulateSlope(from, to);
    EXPECT_EQ(c.expected.x, to.x) << c.to.x << "," << c.to.y;
    EXPECT_EQ(c.expected.y, to.y) << c.to.x << "," << c.to.y;
  }
}

TEST_F(Site, ConstrainedLineEndsWhereItSnapped) {
  desk.SetActiveTool(ToolFigures);
  desk.figure = 1;
  Step(StepBegin, 20, 20);
  // The offset from the start is (100, 90), the first case of the slope test, so it snaps to (95,
  // 95). Control is down for the move and the release alike.
  Step(StepTrace, 120, 110, PointFromMove | ModifierControl);
  Step(StepEnd, 120, 110, ModifierControl);
  EXPECT_EQ(255, At(site.base, 115, 115).alpha) << "the snapped end (20 + 95, 20 + 95)";
  // The pointer's own position stays blank, which shows that the line was not drawn to the
  // unsnapped end.
  EXPECT_EQ(0, At(site.base, 120, 110).alpha);
  EXPECT_EQ(255, At(site.base, 60, 60).red);
}

TEST_F(Site, UndoAndRedoAWholeStroke) {
  Stroke({PAIR(10, 10), PAIR(20, 10), PAIR(30, 12), PAIR(40, 15), PAIR(50, 20)});
  ASSERT_EQ(5u, Points().size());
  std::vector<uint8_t> drawn = Pixels(site.base);
  // Undo marks the spots and leaves them in the list for redo. Pixels already painted cannot be
  // taken back one stroke at a time, so the answer tells the caller to clear and replay.
  EXPECT_EQ(TraceStartOver, site.TraceDrawing(StepUndo, PAIR(0, 0), desk, 0));
  for (const SPOT& s : Points()) EXPECT_TRUE(s.flags & SpotUndone);
  std::vector<uint8_t> undone = Replayed();
  EXPECT_NE(drawn, undone);
  EXPECT_EQ(0, At(site.base, 30, 12).alpha);

  int first = site.TraceDrawing(StepRedo, PAIR(0, 0), desk, 0);
  // Redo answers with the uid of the first spot brought back. No Clear is needed here, because the
  // raster was just replayed without the stroke and rendering adds it again.
  EXPECT_EQ(int(site.strokes.first->uid), first);
  for (const SPOT& s : Points()) EXPECT_FALSE(s.flags & SpotUndone);
  site.RenderDrawing();
  EXPECT_EQ(drawn, Pixels(site.base));
  EXPECT_EQ(0, site.TraceDrawing(StepRedo, PAIR(0, 0), desk, 0)) << "nothing left to redo";

  // Control redoes one freehand point at a time.
  site.TraceDrawing(StepUndo, PAIR(0, 0), desk, 0);
  ASSERT_GT(site.TraceDrawing(StepRedo, PAIR(0, 0), desk, ModifierControl), 0);
  std::vector<SPOT> p = Points();
  EXPECT_FALSE(p[0].flags & SpotUndone);
  EXPECT_TRUE(p[1].flags & SpotUndone);

  // Shift and control remove the stroke for good.
  Stroke({PAIR(60, 60), PAIR(70, 70)});
  // Counted after the new stroke, so the check holds whatever became of the spots still undone.
  // The new stroke accounts for the 2 that go.
  size_t before = Points().size();
  EXPECT_EQ(TraceStartOver, site.TraceDrawing(StepUndo, PAIR(0, 0), desk, ModifierShift | ModifierControl));
  EXPECT_EQ(before - 2, Points().size());
  // The single spot redone above is what this undo finds. After it there is no live spot, and the
  // next undo answers 0.
  EXPECT_EQ(TraceStartOver, site.TraceDrawing(StepUndo, PAIR(0, 0), desk, 0)) << "the stroke before is live";
  EXPECT_EQ(0, site.TraceDrawing(StepUndo, PAIR(0, 0), desk, 0)) << "nothing live is left";
}

TEST_F(Site, CancelRemovesAFigureBeingDragged) {
  Stroke({PAIR(5, 5), PAIR(6, 5)});
  std::vector<uint8_t> before = Pixels(site.base);
  desk.SetActiveTool(ToolFigures);
  desk.figure = 4;
  Step(StepBegin, 20, 20);
  Step(StepTrace, 60, 50, PointFromMove);
  Step(StepTrace, 80, 70, PointFromMove);
  // Two spots of the finished stroke plus the figure's begin and its one open end. The second move
  // shifts that end instead of adding a fifth spot.
  ASSERT_EQ(4u, Points().size());
  EXPECT_TRUE(Points().back().flags & SpotOpen);
  EXPECT_EQ(80, Points().back().x) << "the open end point follows the pointer";
  // The rectangle now runs from (20, 20) to (80, 70), so (80, 40) lies on its right edge. The
  // point (60, 35) was on the right edge of the first preview and is now inside the unfilled
  // outline, so it must be blank again.
  EXPECT_EQ(255, At(site.base, 80, 40).alpha) << "the preview's right edge";
  EXPECT_EQ(0, At(site.base, 60, 35).alpha) << "the earlier preview is gone";
  // Cancel answers with the uid of the figure's first spot, third in the list after the two of the
  // stroke. The render that follows restores the pixels under the preview.
  EXPECT_EQ(int(site.strokes.first->next->next->uid), site.TraceDrawing(StepCancel, PAIR(0, 0), desk, 0));
  site.RenderDrawing();
  EXPECT_EQ(2u, Points().size()) << "the cancelled points leave the list";
  EXPECT_EQ(before, Pixels(site.base));
  EXPECT_EQ(0, site.TraceDrawing(StepCancel, PAIR(0, 0), desk, 0)) << "a finished stroke is not cancelled";
}

TEST_F(Site, EraserTouchFollowsTheButtonAndTheBase) {
  desk.SetActiveTool(ToolEraser);
  struct Case {
    int width;
    unsigned flags;
    bool opaque;
    int touch;
  } cases[] = {{9, ModifierRightButton, false, 15}, {9, ModifierRightButton, true, 15}, {1, 0, false, 0},
               {9, 0, true, 13},                     {9, 0, false, 15}};
  // The desk's own touch is set to a value that none of the cases expects, to show that the eraser
  // does not take it over. The right button gives 15 with either base. Without it, width 9 gives
  // 13 on an opaque base and 15 otherwise, and width 1 gives 0 on a base that is not opaque.
  desk.touch = 4;
  for (const Case& c : cases) {
    desk.tools[ToolEraser].width = uint8_t(c.width);
    site.baseOpaque = c.opaque;
    ASSERT_GT(site.TraceDrawing(StepBegin, PAIR(5, 5), desk, c.flags), 0);
    // The cursor stands on the spot just recorded, so each case reads its own begin even though no
    // stroke is ended.
    EXPECT_EQ(c.touch, site.strokes.cursor->item.touch) << c.width << " " << c.flags << " " << c.opaque;
  }
}

TEST_F(Site, StepsThatRecordNothing) {
  desk.SetActiveTool(ToolBucket);
  // The bucket is complete with its begin spot, so moves, bands and closes that follow are
  // ignored.
  ASSERT_GT(site.TraceDrawing(StepBegin, PAIR(5, 5), desk, 0), 0);
  EXPECT_EQ(0, site.TraceDrawing(StepTrace, PAIR(6, 6), desk, PointFromMove));
  EXPECT_EQ(0, site.TraceDrawing(StepBand, PAIR(6, 6), desk, 0));
  EXPECT_EQ(0, site.TraceDrawing(StepClose, PAIR(6, 6), desk, 0));
  EXPECT_EQ(1u, Points().size());
  SPOT b = Points()[0];
  EXPECT_EQ(ToolBucket, b.tool);
  EXPECT_EQ(0xFFFFFFu, b.value) << "the fill colour is the back colour";
  EXPECT_EQ(0xFF0000u, b.extra) << "the border is the fore colour";
  desk.SetActiveTool(ToolPicker);
  EXPECT_EQ(0, site.TraceDrawing(StepBegin, PAIR(5, 5), desk, 0));
  desk.SetActiveTool(ToolPencil);
  // Written directly to the field to get an unsupported paint to the drawing.
  desk.fill = 2;  // no such paint
  EXPECT_EQ(0, site.TraceDrawing(StepBegin, PAIR(5, 5), desk, 0));
  desk.fill = PaintPattern;  // no pattern in the library
  EXPECT_EQ(0, site.TraceDrawing(StepBegin, PAIR(5, 5), desk, 0));
  EXPECT_EQ(1u, Points().size());
}

TEST_F(Site, RecordWritesPointsAndTheResourcesTheyName) {
  TempDir dir;
  desk.SetGradientFolder(u"/nonexistent/");
  desk.InitGradients();
  // The second gradient is a changed copy of the first. It becomes number 2 in the desk's library,
  // which is how it is selected below.
  RAMP other = *desk.LayGradient(1);
  other.card.start1 = 0x00FF00;
  other.Configure(nullptr);
  desk.gradients.AppendItem(&other);
  TILE tile;
  tile.width = tile.height = 2;
  tile.opaque = 1;
  // 2 * 2 pixels of 4 bytes make 16 bytes.
  tile.pixels.Allocate(16, -1);
  std::memset(tile.pixels.data, 0x80, 16);
  desk.patterns.AppendItem(&tile);

  desk.SetActiveTool(ToolBrush);
  desk.tools[ToolBrush].width = desk.tools[ToolBrush].height = 9;
  desk.fill = PaintGradient;
  // Gradient 1 is used, then 2, then 1 again, so sharing one copy has to work even when another
  // gradient came in between. The four strokes have two points each, which makes the 8 spots
  // expected in the record.
  desk.gradientUid = 1;
  Stroke({PAIR(10, 10), PAIR(40, 10)});
  desk.gradientUid = 2;
  Stroke({PAIR(10, 40), PAIR(40, 40)});
  desk.gradientUid = 1;
  Stroke({PAIR(10, 70), PAIR(40, 70)});
  desk.fill = PaintPattern;
  desk.patternUid = 1;
  Stroke({PAIR(10, 100), PAIR(40, 100)});
  std::vector<uint8_t> live = Pixels(site.base);
  EXPECT_EQ(live, Replayed()) << "the replay equals the live drawing";

  std::string path = dir.file("site.rec");
  {
    // The inner scope destroys the archive before the file is read back below.
    ARCH out;
    ASSERT_TRUE(out.Open(TEXT<char16_t>(path.c_str()), 2));
    ASSERT_TRUE(site.Serialize(out));
  }
  std::ifstream f(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), {});
  auto word = [&](size_t at) {
    uint32_t v;
    // Copied rather than cast, since an offset into the string need not be aligned for a 32-bit
    // read.
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  // The list header is four words, 16 bytes, with the count in the last one. The spots follow at
  // 24 bytes each, exactly as they lie in memory, so the next list starts at 16 + 192 = 208.
  ASSERT_GE(bytes.size(), 16u + 8 * 24);
  EXPECT_EQ(Tag4("LIST"), word(0));
  EXPECT_EQ(0u, word(4));
  EXPECT_EQ(0u, word(8));
  ASSERT_EQ(8u, word(12));
  std::vector<SPOT> written(8);
  std::memcpy(written.data(), bytes.data() + 16, 8 * 24);
  std::vector<SPOT> points = Points();
  EXPECT_EQ(0, std::memcmp(written.data(), points.data(), 8 * 24));
  size_t at = 16 + 8 * 24;
  EXPECT_EQ(Tag4("LIST"), word(at));
  EXPECT_EQ(1u, word(at + 4));
  EXPECT_EQ(2u, word(at + 12)) << "two gradients, each copied once";
  // Every begin point names a resource of the drawing's own lists.
  for (const SPOT& s : points) {
    if (!(s.flags & SpotBegin)) continue;
    if (s.paint == PaintGradient) {
      // The value of a begin spot is looked up in the drawing's own bank, not in the desk's
      // library. That is what lets the record be replayed without the desk.
      EXPECT_NE(nullptr, static_cast<RAMP*>(site.bank.gradients.FindItem(s.value)));
    } else if (s.paint == PaintPattern) {
      EXPECT_NE(nullptr, static_cast<TILE*>(site.bank.patterns.FindItem(s.value)));
    }
  }
  // With two spots per stroke, indexes 0, 2 and 4 are the begins of the first three strokes. The
  // first and third share a gradient and the second has the other one.
  EXPECT_EQ(points[0].value, points[4].value);
  EXPECT_NE(points[0].value, points[2].value);

  DRAW_STATE back;
  {
    ARCH in;
    ASSERT_TRUE(in.Open(TEXT<char16_t>(path.c_str()), 1));
    ASSERT_TRUE(back.Serialize(in));
  }
  ASSERT_EQ(8, back.strokes.count);
  unsigned id = 1;
  // Spots read back are numbered from 1 in list order.
  for (auto* n = back.strokes.first; n; n = n->next, ++id) EXPECT_EQ(id, n->uid);
  // Configuring after the read keeps the points and provides rasters of the same size, which the
  // pixel comparison needs.
  ASSERT_TRUE(back.Configure(0, 0, 200, 150, 200, 150, picture, fill));
  back.RenderDrawing();
  EXPECT_EQ(live, Pixels(back.base)) << "the record read back replays to the same pixels";

  // A record cut short is refused.
  std::string cut = dir.file("cut.rec");
  // The temporary stream closes at the end of this statement, so the shortened file is complete
  // before it is opened. The points are intact; the cut falls at the very end of the record.
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() - 5);
  DRAW_STATE broken;
  ARCH in;
  ASSERT_TRUE(in.Open(TEXT<char16_t>(cut.c_str()), 1));
  EXPECT_FALSE(broken.Serialize(in));
}

TEST_F(Site, ReplaysEqualTheLiveDrawing) {
  struct Case {
    int tool, figure, width, step;
    unsigned flags;
  } cases[] = {
      {ToolPencil, 0, 1, 1, 0},  {ToolPencil, 0, 5, 1, 0},      {ToolPencil, 0, 3, 6, 0},
      {ToolBrush, 0, 9, 1, 0},   {ToolEraser, 0, 9, 1, 0},      {ToolFigures, 1, 1, 0, 0},
      {ToolFigures, 4, 3, 0, 0}, {ToolFigures, 6, 1, 0, 0},     {ToolFigures, 3, 1, 0, ModifierShift},
  };
  for (const Case& c : cases) {
    // Replayed draws the whole list, so strokes left from the previous case would appear in the
    // replay but not in this case's live drawing.
    site.strokes.Erase();
    site.Clear(picture, fill);
    desk.SetActiveTool(c.tool);
    desk.figure = c.figure;
    desk.tools[c.tool].width = desk.tools[c.tool].height = uint8_t(c.width);
    desk.tools[c.tool].step = uint8_t(c.step);
    desk.density = 100;
    Stroke({PAIR(10, 10), PAIR(30, 25), PAIR(60, 40), PAIR(90, 70)}, c.flags);
    Stroke({PAIR(100, 20), PAIR(150, 120)}, c.flags);
    std::vector<uint8_t> live = Pixels(site.base);
    bool drawn = false;
    // Every fourth byte is an alpha. This guards against two blank rasters passing as equal; the
    // eraser is exempt because it has nothing to remove from an empty base.
    for (size_t i = 0; i < live.size(); i += 4) drawn |= live[i] != 0;
    EXPECT_TRUE(drawn || c.tool == ToolEraser) << c.tool << "/" << c.figure;
    EXPECT_EQ(live, Replayed()) << c.tool << "/" << c.figure;
  }
}

// A drawing of every kind of stroke replayed from its points, against a
// committed picture (VELUNOR_UPDATE_REFERENCES=1 writes it anew).
TEST_F(Site, ReplayMatchesTheGoldenPicture) {
  desk.SetActiveTool(ToolPencil);
  Stroke({PAIR(10, 10), PAIR(60, 20), PAIR(90, 10)});
  desk.tools[ToolPencil].width = desk.tools[ToolPencil].height = 4;
  Stroke({PAIR(10, 30), PAIR(60, 45), PAIR(90, 30)});
  desk.SetActiveTool(ToolBrush);
  desk.foreColour = 0x2040C0;
  desk.tools[ToolBrush].width = desk.tools[ToolBrush].height = 11;
  desk.tools[ToolBrush].blur = 4;
  Stroke({PAIR(110, 15), PAIR(150, 40), PAIR(190, 15)});
  desk.SetActiveTool(ToolFigures);
  desk.foreColour = 0x008000;
  for (auto [figure, a, b] : {std::tuple{1, PAIR(10, 60), PAIR(60, 110)}, std::tuple{4, PAIR(70, 60), PAIR(120, 100)},
                              std::tuple{6, PAIR(130, 60), PAIR(190, 110)}, std::tuple{3, PAIR(20, 115), PAIR(60, 145)}}) {
    desk.figure = figure;
    Step(StepBegin, a.x, a.y);
    Step(StepTrace, b.x, b.y, PointFromMove);
    Step(StepEnd, b.x, b.y);
  }
  desk.SetActiveTool(ToolEraser);
  desk.tools[ToolEraser].width = desk.tools[ToolEraser].height = 9;
  // The eraser comes last and runs down x = 30 from 5 to 50, across both pencil strokes, so the
  // picture also shows erased pixels.
  Stroke({PAIR(30, 5), PAIR(30, 50)});
  std::vector<uint8_t> live = Pixels(site.base);
  // Checked before the reference is used, so a later mismatch is not a difference between live
  // drawing and replay.
  ASSERT_EQ(live, Replayed());

  std::vector<uint8_t> rgba(live.size());
  // Moves alpha from first to last place, turning the raster's order into the RGBA that the PNG
  // calls are told to expect.
  for (size_t i = 0; i < live.size(); i += 4)
    rgba[i] = live[i + 1], rgba[i + 1] = live[i + 2], rgba[i + 2] = live[i + 3], rgba[i + 3] = live[i];
  // The reference is found beside this source file, through the path the compiler was given.
  std::string reference = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) + "/references/replay.png";
  // After writing, the test goes on to read the file and compare, so an update also checks the
  // round trip.
  if (UpdatingReferences()) {
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = 200, out.height = 150;
    out.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&out, reference.c_str(), 0, rgba.data(), 0, nullptr));
  }
  png_image in{};
  in.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&in, reference.c_str())) << reference;
  // The format has to be set between the two read calls: the first fills in the header, and both
  // the buffer size and the conversion in the second depend on it.
  in.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> golden(PNG_IMAGE_SIZE(in));
  ASSERT_TRUE(png_image_finish_read(&in, nullptr, golden.data(), 0, nullptr));
  // The loop below indexes golden by the size of rgba, so the dimensions must be known to match
  // first.
  ASSERT_EQ(200u, in.width);
  ASSERT_EQ(150u, in.height);
  size_t differing = 0;
  // Pixels with alpha 0 on both sides count as equal whatever their colour bytes, since nothing of
  // them shows. A pixel visible on just one side still counts as differing.
  for (size_t i = 0; i < rgba.size(); i += 4)
    differing += std::memcmp(&rgba[i], &golden[i], 4) != 0 && (rgba[i + 3] || golden[i + 3]);
  EXPECT_EQ(0u, differing);
}
