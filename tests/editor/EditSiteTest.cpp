// The drawing layer's state over the editor's recorded points: the layer's
// rasters and changed areas follow the replay, and copies and records keep
// the points.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "TempDir.h"
#include "core/Serial.h"
#include "editor/DrawDesk.h"
#include "workspace/EditorDrawSite.h"

namespace {

std::vector<uint8_t> Pixels(const PXMP& p) {
  std::vector<uint8_t> out;
  for (int y = 0; y < p.height; ++y) out.insert(out.end(), p.Row(y), p.Row(y) + 4 * p.width);
  return out;
}

uint8_t AlphaAt(const PXMP& p, int x, int y) { return p.Row(y)[4 * x]; }

}  // namespace

TEST(EditSite, TheLayerRastersFollowTheReplay) {
  DRAW_DESK desk;
  PXMP picture;
  FILL_CORE fill;
  fill.kind = 0;
  std::unique_ptr<DRAW_SITE> site(MakeEditorDrawSite());
  ASSERT_TRUE(site->Configure(0, 0, 100, 80, 200, 160, picture, fill));
  EXPECT_EQ(200, site->drawing.width);
  EXPECT_EQ(AREA(0, 0, 200, 160), site->drawingArea);
  site->changed[0].Clear();

  // A stroke in layer pixels lands at twice the place in the frame.
  ASSERT_GT(site->TraceDrawing(StepBegin, PAIR(10, 10), desk, 0), 0);
  ASSERT_TRUE(site->RenderDrawing());
  ASSERT_GT(site->TraceDrawing(StepTrace, PAIR(40, 10), desk, PointFromMove), 0);
  ASSERT_TRUE(site->RenderDrawing());
  EXPECT_EQ(255, AlphaAt(site->drawing, 50, 20));
  EXPECT_EQ(0, AlphaAt(site->drawing, 50, 30));
  EXPECT_TRUE(site->changed[0].Contains(AREA(20, 20, 80, 21)));
  EXPECT_FALSE(site->changed[0].Contains(AREA(0, 100, 1, 101))) << "only what changed is reported";

  // Copies and records carry the points; both replay to the same pixels.
  std::unique_ptr<DRAW_SITE> copy(MakeEditorDrawSite());
  ASSERT_TRUE(copy->Replicate(*site));
  ASSERT_TRUE(copy->Configure(0, 0, 100, 80, 200, 160, picture, fill));
  ASSERT_TRUE(copy->RenderDrawing());
  EXPECT_EQ(Pixels(site->drawing), Pixels(copy->drawing));

  TempDir dir;
  TEXT<char16_t> path(dir.file("site.rec").c_str());
  {
    ARCH out;
    ASSERT_TRUE(out.Open(path, 2));
    ASSERT_TRUE(site->Serialize(out));
  }
  std::unique_ptr<DRAW_SITE> back(MakeEditorDrawSite());
  ARCH in;
  ASSERT_TRUE(in.Open(path, 1));
  ASSERT_TRUE(back->Serialize(in));
  ASSERT_TRUE(back->Configure(0, 0, 100, 80, 200, 160, picture, fill));
  ASSERT_TRUE(back->RenderDrawing());
  EXPECT_EQ(Pixels(site->drawing), Pixels(back->drawing));

  // An undo starts over: cleared and replayed, the stroke is gone.
  EXPECT_EQ(TraceStartOver, site->TraceDrawing(StepUndo, PAIR(0, 0), desk, 0));
  site->Clear(picture, fill);
  ASSERT_TRUE(site->RenderDrawing());
  EXPECT_EQ(0, AlphaAt(site->drawing, 50, 20));
}
