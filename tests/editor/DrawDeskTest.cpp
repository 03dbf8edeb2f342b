// The drawing settings: clamps, tools, the flat record and colour picking.
#include <gtest/gtest.h>

#include "core/Serial.h"
#include "editor/DrawDesk.h"
#include "imaging/Pixmap.h"

namespace {
// Each test gets a fresh desk, so it starts from the defaults and no setting carries over from
// another test.
struct Desk : ::testing::Test {
  DRAW_DESK d;
};
}  // namespace

TEST_F(Desk, Defaults) {
  EXPECT_EQ(2, d.activeTool);
  EXPECT_EQ(1, d.fill);
  EXPECT_EQ(0xFFFFFF, d.backColour);
  EXPECT_EQ(100, d.density);
  EXPECT_EQ(7, d.tools[2].flags);
  EXPECT_EQ(15, d.tools[7].width);
  EXPECT_EQ(50, d.tools[4].step);
}

// The setters act on the active tool, so the order of SetActiveTool calls decides which entry of
// tools changes. It starts as tool 2.
TEST_F(Desk, SizeStepBlurAndStyleClamps) {
  d.SetToolWidth(200);
  EXPECT_EQ(99, d.tools[2].width);
  d.SetToolWidth(0);
  EXPECT_EQ(1, d.tools[2].width);
  d.SetActiveTool(5);
  d.SetToolWidth(30);
  // Tool 5 keeps its width of 0: asking for 30 does not change it.
  EXPECT_EQ(0, d.tools[5].width);
  d.SetActiveTool(1);
  d.SetToolHeight(7);
  EXPECT_EQ(7, d.tools[1].width);
  EXPECT_EQ(7, d.tools[1].height);
  d.SetToolBlur(-3);
  EXPECT_EQ(0, d.tools[1].blur);
  d.SetToolBlur(80);
  EXPECT_EQ(50, d.tools[1].blur);
  d.SetTouch(16);
  EXPECT_EQ(0, d.touch);
  d.SetToolStyle(2);
  EXPECT_EQ(0, d.tools[1].style);
  d.SetDensity(150);
  EXPECT_EQ(100, d.density);
  // An index of 16 is refused rather than clamped, so tool 1 stays active.
  d.SetActiveTool(16);
  EXPECT_EQ(1, d.activeTool);
}

TEST_F(Desk, GiveSettingsFollowsTheActiveTool) {
  DRAW_CASE c;
  d.GiveSettings(c);
  EXPECT_EQ(0, c.figure);
  EXPECT_EQ(0, c.figureStep);
  EXPECT_EQ(0, c.sprayStep);
  EXPECT_EQ(0, c.bucketStep);
  EXPECT_EQ(1, c.step);
  d.SetActiveTool(4);
  d.GiveSettings(c);
  EXPECT_EQ(0, c.step);
  EXPECT_EQ(50, c.sprayStep);
}

TEST_F(Desk, TakeSettingsRefusedToolAndLowFillByte) {
  DRAW_CASE c;
  d.GiveSettings(c);
  // The refused tool leaves tool 2 active, and the width of 33 still lands there. Of the fill
  // 0x104 just the low byte is kept, 0x04.
  c.tool = 16;
  c.width = 33;
  c.fill = 0x104;
  c.touch = 3;
  d.TakeSettings(c);
  EXPECT_EQ(2, d.activeTool);
  EXPECT_EQ(33, d.tools[2].width);
  EXPECT_EQ(4, d.fill);
  EXPECT_EQ(3, d.touch);
}

TEST_F(Desk, FolderSetters) {
  EXPECT_EQ(0, d.SetGradientFolder(nullptr));
  EXPECT_EQ(0, d.SetGradientFolder(u""));
  EXPECT_EQ(1, d.SetGradientFolder(u"/abs/rmp"));
  // A missing final slash is added, so file names can be appended directly.
  EXPECT_TRUE(d.gradientFolder == u"/abs/rmp/");
  EXPECT_EQ(1u, d.folderChanged & 1);
  d.Configure(u"/app/");
  EXPECT_TRUE(d.patternFolder == u"/app/grf/tls/");
  EXPECT_TRUE(d.filterFolder == u"/app/grf/msk/");
}

TEST_F(Desk, PickColor) {
  PXMP p;
  ASSERT_TRUE(p.Configure(4, 4, 24, 0, 0));
  // The 16 pixels are all alike, so the test does not depend on row order. A row is 4 * 3 = 12
  // bytes.
  for (int i = 0; i < 16; ++i) {
    p.raster[i * 3] = 0x11;
    p.raster[i * 3 + 1] = 0x22;
    p.raster[i * 3 + 2] = 0x33;
  }
  // A fill other than 1 shows that a pick outside the raster changes nothing, while a successful
  // one sets it to 1.
  d.fill = 4;
  EXPECT_EQ(0, d.PickColor(p, PAIR(9, 9), 0));
  EXPECT_EQ(4, d.fill);
  // With flag 0x2 the picked colour goes to backColour and foreColour keeps its 0.
  ASSERT_EQ(1, d.PickColor(p, PAIR(1, 1), 0x2));
  EXPECT_EQ(1, d.fill);
  EXPECT_NE(0xFFFFFF, d.backColour);
  EXPECT_EQ(0, d.foreColour);
}
