/*
 * Exercises the layer stack of XPNL: creating, removing and reordering layers, converting points
 * between panel and view, hit testing, and writing and reading panel records through SRLZ. A test
 * builds its own panels, usually sets metrics before Configure, and then reads public fields such
 * as firstLayer, layerCount and activeLayer directly. Layers are chained through next from the
 * bottom to the top, so the expected lists read bottom first. The fixture registers the services
 * before a test and waits for released layers after it. The last tests cut and corrupt a written
 * record and run four threads against one panel.
 */
#include "workspace/Panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "WorkspaceKit.h"
#include "core/Services.h"
#include "core/Serial.h"
#include "widgets/Globals.h"
#include "workspace/DrawingLayer.h"
#include "workspace/ImageLayer.h"
#include "workspace/TextLayer.h"

namespace {

// Layers handed to the release service are deleted before the test ends.
class Panel : public ::testing::Test {
protected:
  void SetUp() override { RegisterWorkspaceServices(); }
  void TearDown() override { LayerReleases.Wait(); }
};

// Walks the chain without taking the panel's lock, so it suits only panels that no other thread is
// changing. The bottom layer comes first and the top one last.
std::vector<ZLYR*> Stack(XPNL& p) {
  std::vector<ZLYR*> v;
  for (ZLYR* l = p.firstLayer; l; l = l->next) v.push_back(l);
  return v;
}

// A measure that is set survives Configure, and only a missing one gets a default: a frame width
// of 800 stays 800 instead of becoming 350.
TEST_F(Panel, UnsizedPanelGetsTheDefaultRaster) {
  XPNL p;
  ASSERT_TRUE(p.Configure());
  EXPECT_EQ(p.raster.width, 350);
  EXPECT_EQ(p.raster.height, 300);
  XPNL wide;
  wide.metrics.frameWidth = 800;
  ASSERT_TRUE(wide.Configure());
  EXPECT_EQ(wide.raster.width, 800);
}

// Refusals must not use up room: after three failed calls exactly 1024 layers still fit, and the
// next one gives nullptr with layerCount left at 1024.
TEST_F(Panel, AddLayerRefusesUnknownKindsAndTheLimit) {
  XPNL p;
  p.Configure();
  EXPECT_EQ(p.AddLayer(1), nullptr);
  EXPECT_EQ(p.AddLayer(6), nullptr);
  EXPECT_EQ(p.AddLayer(LayerPage), nullptr);  // no page layers registered
  for (int i = 0; i < 1024; ++i) ASSERT_NE(p.AddLayer(LayerImage), nullptr) << i;
  EXPECT_EQ(p.AddLayer(LayerImage), nullptr);
  EXPECT_EQ(p.layerCount, 1024u);
  EXPECT_EQ(p.LayLayerCount(0), 1024);
  // The limit also holds for a layer made by the caller. This one may live on the stack because a
  // refused layer stays with its caller; the panel keeps no pointer to it.
  ILYR extra;
  EXPECT_EQ(p.AttachLayer(&extra), 0);
}

TEST_F(Panel, CombiningTwoLayersMakesOneImageOnTop) {
  XPNL p;
  p.metrics.sourceWidth = 400, p.metrics.sourceHeight = 300;
  p.Configure();
  ILYR* a = AddSolid(p, AREA(10, 10, 60, 60), 0xFF0000);
  ILYR* b = AddSolid(p, AREA(40, 40, 140, 90), 0x0000FF);
  ILYR* under = AddSolid(p, AREA(200, 200, 250, 250), 0x00FF00);
  ASSERT_TRUE(a && b && under);
  // Added last, this layer lies on top. Sent to the bottom, it leaves a and b as the two upper
  // layers, and their combination is then expected as the last layer.
  p.MoveLayerBottom(under);
  ZLYR* c = p.CombineLayers(b, a);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->kind, LayerImage);
  EXPECT_EQ(p.layerCount, 2u);
  EXPECT_EQ(p.LayLastLayer(0), c);
  ASSERT_TRUE(c->Build());
  AREA actual;
  c->LayArea(actual, AreaActual);
  // The result covers the union of both areas: left and top 10 come from a, right 140 and bottom
  // 90 from b, which makes the raster 130 by 80.
  EXPECT_EQ(actual, AREA(10, 10, 140, 90));
  PXMP& got = static_cast<ILYR*>(c)->working;
  ASSERT_EQ(got.width, 130);
  ASSERT_EQ(got.height, 80);
  // Raster points count from the union's corner at (10, 10). So (5, 5) is panel point (15, 15) in
  // a, (40, 40) is (50, 50) in both, (120, 70) is (130, 80) in b, and (100, 10) is (110, 20), to
  // the right of a and above b.
  EXPECT_EQ(Pixel(got, 5, 5), 0xFFFF0000u);      // a alone
  EXPECT_EQ(Pixel(got, 40, 40), 0xFF0000FFu);    // overlap: b is above a
  EXPECT_EQ(Pixel(got, 120, 70), 0xFF0000FFu);   // b alone
  EXPECT_EQ(Pixel(got, 100, 10) >> 24, 0u);      // neither
}

TEST_F(Panel, RaisedActiveLayerGoesBackWhenDeactivated) {
  XPNL p;
  p.Configure();
  ZLYR* l = p.AddLayer(LayerImage);
  ZLYR* m = p.AddLayer(LayerImage);
  ZLYR* n = p.AddLayer(LayerImage);
  // ActivateRaised lifts the layer only for as long as it is active: l, m, n becomes m, n, l, and
  // the panel has to remember that l came from the bottom.
  ASSERT_NE(p.SetActiveLayer(l, ActivateRaised), 0);
  EXPECT_EQ(Stack(p), (std::vector<ZLYR*>{m, n, l}));
  EXPECT_TRUE(l->state & LayerRaised);
  EXPECT_TRUE(l->state & LayerFocused);
  EXPECT_EQ(p.ChangeLayerDepth(l, DepthBottom), 0);  // raised layers keep still
  // Activating m takes the focus from l. That clears both of its flags and puts it back at depth
  // 0, while m itself, activated without a flag, stays where it is.
  ASSERT_NE(p.SetActiveLayer(m, 0), 0);
  EXPECT_EQ(Stack(p), (std::vector<ZLYR*>{l, m, n}));
  EXPECT_FALSE(l->state & (LayerRaised | LayerFocused));
}

// Unlike ActivateRaised, the activeOnTop setting moves a layer permanently, so losing the focus
// later does not bring it down again.
TEST_F(Panel, ActivePageOnTopSettingRaisesForGood) {
  XPNL p;
  ZLYR* a = p.AddLayer(LayerImage);
  ZLYR* b = p.AddLayer(LayerImage);
  p.SetActiveLayer(a, 0);
  EXPECT_EQ(Stack(p), (std::vector<ZLYR*>{a, b}));
  Global.settings.activeOnTop = 1;
  // a is already active, so b is activated in between to make the next call a real change. b is on
  // top anyway and the stack stays a, b; only activating a turns it into b, a.
  p.SetActiveLayer(b, 0);
  p.SetActiveLayer(a, 0);
  // Global outlives this test, so the setting is put back before the checks and the later tests
  // start with it off.
  Global.settings.activeOnTop = 0;
  EXPECT_EQ(Stack(p), (std::vector<ZLYR*>{b, a}));
  p.SetActiveLayer(b, 0);
  EXPECT_EQ(Stack(p), (std::vector<ZLYR*>{b, a}));  // not lowered again
  // a is already the top layer, so ActivateOnTop succeeds without changing the stack.
  EXPECT_EQ(p.SetActiveLayer(a, ActivateOnTop), 1);
  EXPECT_EQ(Stack(p), (std::vector<ZLYR*>{b, a}));
}

// A panel acts only on layers in its own chain. A foreign one is refused with 0 or nullptr, and
// neither the active layer of p nor the count of q changes.
TEST_F(Panel, LayersOfAnotherPanelAreRefused) {
  XPNL p, q;
  ZLYR* own = p.AddLayer(LayerImage);
  ZLYR* foreign = q.AddLayer(LayerImage);
  ASSERT_NE(p.SetActiveLayer(own, 0), 0);
  EXPECT_EQ(p.SetActiveLayer(foreign, 0), 0);
  EXPECT_EQ(p.activeLayer, own);
  EXPECT_EQ(p.DetachLayer(foreign), 0);
  EXPECT_EQ(q.layerCount, 1u);
  EXPECT_EQ(p.CombineLayers(own, foreign), nullptr);
}

// The removed layer is active and raised at the same time. It must leave the chain from its raised
// place, without first returning to the old one, and activeLayer must not keep pointing at it.
TEST_F(Panel, RemovingTheActiveLayerWithoutEditorClearsIt) {
  XPNL p;
  ZLYR* a = p.AddLayer(LayerImage);
  ZLYR* b = p.AddLayer(LayerImage);
  p.SetActiveLayer(a, ActivateRaised);
  ASSERT_EQ(Stack(p), (std::vector<ZLYR*>{b, a}));
  ASSERT_EQ(p.RemoveLayer(a), 1);
  EXPECT_EQ(p.activeLayer, nullptr);
  EXPECT_EQ(Stack(p), (std::vector<ZLYR*>{b}));
}

// Four layers have the depths 0 to 3. A target outside is pulled to the nearer end, so 5000 gives
// 3 and -7 gives 0, and the call returns the depth reached.
TEST_F(Panel, DepthTargetsAreBounded) {
  XPNL p;
  ZLYR* l = p.AddLayer(LayerImage);
  for (int i = 0; i < 3; ++i) p.AddLayer(LayerImage);
  EXPECT_EQ(p.SetLayerDepth(l, 5000), 3);
  EXPECT_EQ(p.LayLastLayer(0), l);
  EXPECT_EQ(p.SetLayerDepth(l, -7), 0);
  EXPECT_EQ(p.firstLayer, l);
  ZLYR* top = p.FindLayerAt(3);
  // Cleared first so that a mark set by the next call would show. The top layer cannot go one up:
  // it stays at 3 and must not be marked as changed.
  top->change = 0;
  EXPECT_EQ(p.SetLayerDepth(top, DepthOneUp), 3);
  EXPECT_EQ(top->change, 0u);
  // Depth 4 is one past the top. The failed search gives nullptr and also leaves the panel's
  // cursor null.
  EXPECT_EQ(p.FindLayerAt(4), nullptr);
  EXPECT_EQ(p.cursor, nullptr);
}

TEST_F(Panel, MovingPastOverlapsStopsAboveTheOverlappingLayer) {
  XPNL p;
  p.metrics.sourceWidth = 600, p.metrics.sourceHeight = 400;
  p.Configure();
  ZLYR* l = AddSolid(p, AREA(0, 0, 100, 100), 0xFF0000);
  ZLYR* a = AddSolid(p, AREA(200, 0, 300, 100), 0x00FF00);
  ZLYR* b = AddSolid(p, AREA(400, 0, 500, 100), 0x0000FF);
  ZLYR* c = AddSolid(p, AREA(50, 50, 150, 150), 0xFFFFFF);
  ZLYR* d = AddSolid(p, AREA(300, 300, 350, 350), 0);
  // Only c, from (50, 50), overlaps l, which ends at (100, 100). The move therefore passes a and
  // b, which l does not touch, and stops directly above c.
  EXPECT_EQ(p.ChangeLayerDepth(l, DepthUpPast), 1);
  EXPECT_EQ(Stack(p), (std::vector<ZLYR*>{a, b, c, l, d}));
  // The 0 does not mean that nothing moved: it tells that no overlapping layer was left above, and
  // l still went past d to the top.
  EXPECT_EQ(p.ChangeLayerDepth(l, DepthUpPast), 0);  // nothing more overlaps: to the top
  EXPECT_EQ(Stack(p), (std::vector<ZLYR*>{a, b, c, d, l}));
  // DepthBack undoes the last move, so l returns from the top to its place between c and d.
  EXPECT_EQ(p.ChangeLayerDepth(l, DepthBack), 1);
  EXPECT_EQ(Stack(p), (std::vector<ZLYR*>{a, b, c, l, d}));
}

TEST_F(Panel, CreationOrderSkipsRemovedNumbers) {
  XPNL p;
  ZLYR* layers[5];
  for (ZLYR*& l : layers) l = p.AddLayer(LayerImage);
  p.RemoveLayer(layers[2]);
  p.RemoveLayer(layers[3]);
  // The numbers of the two removed layers are missing, so the search has to continue past the gap
  // instead of ending at the first number it cannot find.
  EXPECT_EQ(p.LayFollowingLayer(layers[1], OrderCreation), layers[4]);
  // With nullptr as the start, the walk backwards begins at the newest layer. Walking forwards
  // from that same layer ends with nullptr and does not wrap.
  EXPECT_EQ(p.LayPrecedingLayer(nullptr, OrderCreation), layers[4]);
  EXPECT_EQ(p.LayStartLayer(OrderCreation), layers[0]);
  EXPECT_EQ(p.LayFollowingLayer(layers[4], OrderCreation), nullptr);
}

TEST_F(Panel, RecentOrderListsEveryLayerOnce) {
  XPNL p;
  std::vector<ZLYR*> made;
  for (int i = 0; i < 6; ++i) made.push_back(p.AddLayer(LayerImage));
  p.SetActiveLayer(made[2], 0);
  p.SetActiveLayer(made[0], 0);
  std::vector<ZLYR*> listed;
  // The bound of 10 ends the loop if the order ever ran in a circle; the comparison with six
  // entries then fails instead of the test hanging.
  for (ZLYR* l = p.LayStartLayer(OrderRecent); l && listed.size() < 10; l = p.LayFollowingLayer(l, OrderRecent))
    listed.push_back(l);
  // Activated layers come first, the latest of them leading: made[0], then made[2]. Those never
  // activated follow from the newest to the oldest: 5, 4, 3, 1.
  EXPECT_EQ(listed, (std::vector<ZLYR*>{made[0], made[2], made[5], made[4], made[3], made[1]}));
  // Cycling forwards from the active layer, and backwards.
  EXPECT_EQ(p.FindActivable(OrderRecent, 0), made[2]);
  // The active layer heads the recent order, so one step backwards wraps to its far end, made[1].
  EXPECT_EQ(p.FindActivable(OrderRecent, CycleBackwards), made[1]);
}

TEST_F(Panel, CyclingWrapsAndSkipsItself) {
  XPNL p;
  ZLYR* a = p.AddLayer(LayerImage);
  ZLYR* b = p.AddLayer(LayerImage);
  p.SetActiveLayer(b, 0);
  // b is the newest layer, so the next one in creation order is found by wrapping to the start.
  EXPECT_EQ(p.FindActivable(OrderCreation, 0), a);
  XPNL single;
  ZLYR* only = single.AddLayer(LayerImage);
  single.SetActiveLayer(only, 0);
  // Wrapping in a panel with one layer leads back to the active layer itself, which is not an
  // answer, so the result is nullptr.
  EXPECT_EQ(single.FindActivable(OrderCreation, 0), nullptr);
}

TEST_F(Panel, BoundChainsEndOnCycles) {
  XPNL p;
  ZLYR* a = p.AddLayer(LayerImage);
  ZLYR* b = p.AddLayer(LayerImage);
  ZLYR* c = p.AddLayer(LayerImage);
  // a and c name each other by number, which makes a circle. The question about a and b must still
  // end, with 0, since b is on neither side of it.
  a->SetBounded(uint32_t(c->number));
  c->SetBounded(uint32_t(a->number));
  EXPECT_EQ(p.AreBounded(a, b), 0);
  EXPECT_EQ(p.AreBounded(a, c), 1);
  b->SetBounded(uint32_t(c->number));
  EXPECT_EQ(p.AreBounded(b, a), 1);
  // b names only c, and c names a, so the binding is found through the chain and not just in the
  // layer's own field.
  EXPECT_EQ(p.IsLayerBoundedTo(b, uint32_t(a->number)), 1);
  // Moving one moves the whole group.
  p.TranslateLayer(a, 7, 0);
  // The group is moved by 7 and c stands at 7, not 14: each layer takes the shift once, although
  // the circle leads back to where the walk began.
  EXPECT_EQ(b->metrics.frameX, a->metrics.frameX);
  EXPECT_EQ(c->metrics.frameX, 7);
}

TEST_F(Panel, ViewTransformOffsetsScaledPanels) {
  XPNL p;
  p.panelFlags |= PanelScaled;
  p.metrics.sourceWidth = p.metrics.viewWidth = 200;
  p.metrics.sourceHeight = p.metrics.viewHeight = 100;
  p.metrics.viewDx = 10, p.metrics.viewDy = 20;
  p.metrics.frameWidth = 220, p.metrics.frameHeight = 120;
  // Source and view have the same size, so no scaling takes part and only the view offsets are
  // added: 5 + 10 = 15 and 5 + 20 = 25.
  PAIR q(5, 5);
  ASSERT_EQ(p.Transform(q), 1);
  EXPECT_EQ(q, PAIR(15, 25));
  p.effects.effects = EffectMirrorX;
  p.metrics.viewDx = p.metrics.viewDy = 0;
  // With a frame 100 wide a mirrored x becomes 99 - x, so the first and the last column change
  // places.
  p.metrics.frameWidth = 100;
  PAIR left(0, 0), right(99, 0);
  p.Transform(left);
  p.Transform(right);
  EXPECT_EQ(left.x, 99);
  EXPECT_EQ(right.x, 0);
}

// The view is half the source size, and each test point lies an even distance from the source
// origin (7, -3), such as (107, 57) at (100, 60). Halving therefore loses nothing and the way back
// can be compared exactly; odd distances could round.
TEST_F(Panel, UntransformInvertsEveryQuarterTurnAndMirror) {
  for (int turn = 0; turn < 4; ++turn)
    for (unsigned mirror = 0; mirror < 4; ++mirror) {
      XPNL p;
      p.panelFlags |= PanelScaled;
      p.metrics.sourceX = 7, p.metrics.sourceY = -3;
      p.metrics.sourceWidth = 300, p.metrics.sourceHeight = 200;
      p.metrics.viewWidth = 150, p.metrics.viewHeight = 100;
      p.metrics.viewDx = 4, p.metrics.viewDy = 6;
      p.metrics.frameWidth = 160, p.metrics.frameHeight = 110;
      // mirror supplies the two lowest effect bits directly, so 0 to 3 covers no mirror, each one
      // alone and both together, for each of the four turns.
      p.effects.effects = mirror | EffectRotate;
      p.effects.rotationAngle = 90 * turn;
      for (PAIR point : {PAIR(7, -3), PAIR(107, 57), PAIR(305, 195), PAIR(51, 11)}) {
        PAIR q = point;
        ASSERT_EQ(p.Transform(q), 1);
        ASSERT_EQ(p.Untransform(q), 1);
        EXPECT_EQ(q, point) << "turn " << turn << " mirror " << mirror << " at " << point.x << "," << point.y;
      }
      AREA a(27, 17, 127, 97), b = a;
      p.Transform(b);
      p.Untransform(b);
      EXPECT_EQ(b, a) << "turn " << turn << " mirror " << mirror;
    }
}

TEST_F(Panel, FreeAnglesCannotBeConverted) {
  XPNL p;
  p.panelFlags |= PanelScaled;
  p.metrics.sourceWidth = p.metrics.viewWidth = p.metrics.frameWidth = 100;
  p.metrics.sourceHeight = p.metrics.viewHeight = p.metrics.frameHeight = 100;
  p.effects.effects = EffectRotate;
  p.effects.rotationAngle = 45;
  PAIR q(5, 5);
  EXPECT_EQ(p.Transform(q), 0);
  // A refused point is set to (0, 0), not left at (5, 5). A caller has to look at the result
  // before using the point, and q is filled again below.
  EXPECT_EQ(q, PAIR(0, 0));
  p.effects.effects = EffectSkew;
  p.effects.rotationAngle = 0;
  p.effects.skewX = 1;
  q = PAIR(5, 5);
  EXPECT_EQ(p.Transform(q), 1);
  // Skewing along one axis can still be converted; once both axes are skewed the call is refused
  // like the free angle.
  p.effects.skewY = 1;
  EXPECT_EQ(p.Transform(q), 0);
}

TEST_F(Panel, OverlappedPagesRepeatAfterTheLimit) {
  XPNL p;
  p.metrics.sourceWidth = 800, p.metrics.sourceHeight = 600;
  p.pageModel = PAGE_MODEL{PageOverlapped, 200, 150, 300, 200};
  p.Configure();
  // Steps of 200 and 150 fit four times each into 800 by 600, which gives 4 * 4 = 16 places.
  EXPECT_EQ(p.LayLayerLimit(), 16);
  std::vector<ZLYR*> made;
  for (int i = 0; i < 17; ++i) made.push_back(p.AddLayer(LayerImage));
  // Places run along a row first: index 1 is one step to the right at x 200, and index 4 opens the
  // second row at (0, 150). Index 16 starts again at (0, 0), so the limit repeats places but does
  // not refuse layers.
  EXPECT_EQ(made[4]->metrics.frameX, 0);
  EXPECT_EQ(made[4]->metrics.frameY, 150);
  EXPECT_EQ(made[1]->metrics.frameX, 200);
  EXPECT_EQ(made[16]->metrics.frameX, 0);
  EXPECT_EQ(made[16]->metrics.frameY, 0);
  EXPECT_EQ(made[16]->metrics.frameWidth, 300);
}

TEST_F(Panel, TiledModelsSplitTheRaster) {
  struct Case {
    uint32_t model;
    int n;
    AREA place;
    int limit;
  } cases[] = {
      {PageTiled2x2, 3, AREA(400, 300, 800, 600), 4},
      {PageTiled2x2, 4, AREA(0, 0, 400, 300), 4},
      {PageTiled2x1, 2, AREA(0, 0, 400, 600), 2},
      {PageTiled3x2, 4, AREA(266, 300, 532, 600), 6},
      {PageMaximized, 5, AREA(0, 0, 800, 600), 1},
  };
  // The layer count picks the cell, wrapping at the model's limit. For 3x2 a column is 800 / 3 =
  // 266 wide, and n = 4 is the second column of the second row: x from 266 to 532, y from 300 to
  // 600. For 2x2, n = 4 is back in the first cell.
  for (const Case& c : cases) {
    XPNL p;
    p.metrics.sourceWidth = 800, p.metrics.sourceHeight = 600;
    p.pageModel.model = c.model;
    // The count is set by hand with no layers behind it, because NextLayerArea is asked only for
    // the place that follows so many layers.
    p.layerCount = uint32_t(c.n);
    AREA got;
    EXPECT_NE(p.NextLayerArea(got), 0) << c.model;
    EXPECT_EQ(got, c.place) << c.model << " n " << c.n;
    EXPECT_EQ(p.LayLayerLimit(), c.limit);
    // Put back before the panel is destroyed, so that the count agrees with its empty chain again.
    p.layerCount = 0;
  }
  XPNL none;
  none.metrics.sourceWidth = 800, none.metrics.sourceHeight = 600;
  // No page model has this number: there is no next place, and only the general limit of 1024
  // layers remains.
  none.pageModel.model = 9;
  AREA got;
  EXPECT_EQ(none.NextLayerArea(got), 0);
  EXPECT_EQ(none.LayLayerLimit(), 1024);
}

TEST_F(Panel, HitTestFindsTheTopmostLayerNearItsEdge) {
  XPNL p;
  p.metrics.sourceWidth = 400, p.metrics.sourceHeight = 300;
  p.Configure();
  ZLYR* low = AddSolid(p, AREA(10, 10, 110, 110), 0xFF0000);
  ZLYR* high = AddSolid(p, AREA(60, 60, 160, 160), 0x00FF00);
  // Starts at a value the call is not expected to give, so the 0 below shows that zone was really
  // written.
  unsigned zone = 99;
  EXPECT_EQ(p.PixelToLayer(PAIR(80, 80), zone), high);
  EXPECT_EQ(zone, 0u);
  EXPECT_EQ(p.PixelToLayer(PAIR(7, 50), zone), low);  // 3 px left of it
  EXPECT_EQ(p.PixelToLayer(PAIR(300, 250), zone), nullptr);
  // A hidden layer takes no hits, so the same point now reaches the layer underneath.
  high->SetVisible(0);
  EXPECT_EQ(p.PixelToLayer(PAIR(80, 80), zone), low);
}

TEST_F(Panel, NeverSizedPanelTakesTheWholeArea) {
  XPNL p;
  ASSERT_EQ(p.SetArea(AREA(10, 20, 110, 220), SizeField), 1);
  EXPECT_EQ(p.metrics.sourceX, 10);
  EXPECT_EQ(p.metrics.sourceWidth, 100);
  EXPECT_EQ(p.metrics.viewHeight, 200);
  EXPECT_EQ(p.metrics.frameWidth, 100);
  XPNL q;
  q.panelFlags |= PanelScaled;
  q.metrics.sourceWidth = 400, q.metrics.sourceHeight = 300;
  q.metrics.viewWidth = q.metrics.frameWidth = 200, q.metrics.viewHeight = q.metrics.frameHeight = 150;
  q.metrics.actualWidth = 400, q.metrics.actualHeight = 300;
  // The area is 20 wider than the actual width of 400. The view takes these 20 and grows from 200
  // to 220; at half scale the source then becomes 440, not 420. Unresize brings the old 400 back.
  ASSERT_EQ(q.SetArea(AREA(0, 0, 420, 300), SizeField), 1);
  EXPECT_EQ(q.metrics.sourceWidth, 440);
  EXPECT_EQ(q.metrics.viewWidth, 220);
  EXPECT_EQ(q.metrics.frameWidth, 220);
  ASSERT_EQ(q.Unresize(), 1);
  EXPECT_EQ(q.metrics.sourceWidth, 400);
}

TEST_F(Panel, DensityIsClampedAndHandedOn) {
  XPNL p;
  ZLYR* l = p.AddLayer(LayerImage);
  // The value is clamped to 0 to 100 before it is handed on, so the layer gets 100 here and not
  // the 150 passed in.
  p.ChangeLayerDensity(150);
  EXPECT_EQ(p.density, 100);
  EXPECT_EQ(l->effects.density, 100);
  p.ChangeLayerDensity(-5);
  EXPECT_EQ(p.density, 0);
  EXPECT_EQ(l->effects.density, 0);
}

TEST_F(Panel, IconsTakeFreePlacesFromTheBottom) {
  XPNL p;
  p.metrics.sourceWidth = 400, p.metrics.sourceHeight = 100;
  AREA icon(0, 0, 40, 24);
  ASSERT_EQ(p.PlaceIconic(icon), 1);
  EXPECT_EQ(icon.left, 4);
  EXPECT_EQ(icon.top, 64);
  XPNL narrow;
  narrow.metrics.sourceWidth = 108, narrow.metrics.sourceHeight = 100;
  AREA other(5, 5, 45, 29);
  // Without a free place the area still changes: it keeps its size of 40 by 24 but loses its old
  // position and starts at (0, 0).
  EXPECT_EQ(narrow.PlaceIconic(other), 0);
  EXPECT_EQ(other, AREA(0, 0, 40, 24));
}

// A stand-in page layer: the kind the workspace-windows work will build.
class FAKE_PAGE : public ZLYR {
public:
  // Counts the focus calls, so a test can tell that a change of the active layer notified a page
  // exactly once.
  int focusIns = 0, focusOuts = 0;
  FAKE_PAGE() { kind = LayerPage; }
  int Build() override { return 0; }
  int Expose(int, PAIR, LIST<AREA>&, AREA) override { return 0; }
  int Merge(PXMP&, PAIR, LIST<AREA>&, AREA) override { return 0; }
  void OnFocusIn() override { ++focusIns; }
  void OnFocusOut() override { ++focusOuts; }
};

TEST_F(Panel, ActivableSkipsIconicPages) {
  RegisterLayerKind(LayerPage, [](uint32_t) -> ZLYR* { return new FAKE_PAGE; });
  XPNL p;
  ZLYR* a = p.AddLayer(LayerPage);
  ZLYR* image = p.AddLayer(LayerImage);
  ZLYR* b = p.AddLayer(LayerPage);
  ZLYR* c = p.AddLayer(LayerPage);
  // The registration is not bound to a panel, and another test expects that no page kind is known.
  // It is withdrawn before the first ASSERT, so a failure cannot leave it behind; the pages
  // already made stay usable.
  RegisterLayerKind(LayerPage, nullptr);
  ASSERT_TRUE(a && image && b && c);
  p.SetActiveLayer(c, 0);
  EXPECT_EQ(static_cast<FAKE_PAGE*>(c)->focusIns, 1);
  EXPECT_EQ(p.FindActivable(uint32_t(LayerPage)), b);  // the nearest below first
  b->state |= LayerIconic;
  // With b iconic the search goes on downwards, passes the image layer, which is of another kind,
  // and finds a.
  EXPECT_EQ(p.FindActivable(uint32_t(LayerPage)), a);
  a->state |= LayerIconic;
  EXPECT_EQ(p.FindActivable(uint32_t(LayerPage)), nullptr);
  p.SetActiveLayer(image, 0);
  EXPECT_EQ(static_cast<FAKE_PAGE*>(c)->focusOuts, 1);
  EXPECT_FALSE(c->state & LayerFocused);
}

TEST_F(Panel, HeaderZoomRoundsAwayFromZero) {
  struct Case {
    int zoom, scaling;
  } cases[] = {{100, 65536}, {150, 98304}, {33, 21627}, {-33, -21627}, {1, 655}};
  // The zoom in percent becomes a 16.16 fixed-point factor, rounded to the nearest: 33 gives
  // 21626.88 and so 21627, -33 is its mirror image, and 1 gives 655.36 and so 655.
  for (const Case& c : cases) {
    XPNL p;
    PNLH h;
    h.name = u"named";
    h.groundColour = 0x112233;
    h.zoom = c.zoom;
    h.opacity = 70;
    h.pageModel = PAGE_MODEL{PageTiled3x1, 1, 2, 3, 4};
    h.stored = 0;
    p.TakeHeader(h);
    EXPECT_EQ(p.scaling, c.scaling) << c.zoom;
    EXPECT_EQ(p.density, 70);
    EXPECT_EQ(p.filling.colour, 0x112233);
    EXPECT_EQ(p.pageModel.pageHeight, 4);
    EXPECT_FALSE(p.panelFlags & PanelStored);
  }
}

TEST_F(Panel, UsedAreaCoversVisibleLayersAndShadows) {
  XPNL p;
  p.metrics.sourceWidth = 400, p.metrics.sourceHeight = 300;
  p.Configure();
  AddSolid(p, AREA(20, 30, 80, 90), 0xFF0000);
  ZLYR* hidden = AddSolid(p, AREA(300, 200, 390, 290), 0x00FF00);
  hidden->SetVisible(0);
  ZLYR* shadowed = AddSolid(p, AREA(100, 100, 150, 150), 0x0000FF);
  TUNE_CASE t = shadowed->effects;
  t.mergeFlags |= MergeShadow;
  t.shadowScale = 100, t.shadowDistance = 20, t.shadowAngle = 0, t.shadowOpacity = 255;
  shadowed->SetEffects(t);
  AREA used;
  ASSERT_EQ(p.LayUsedArea(used), 1);
  AREA shadow;
  ASSERT_TRUE(shadowed->LayArea(shadow, AreaShadow));
  // Left and top come from the first layer, the right edge from the shadow. The hidden layer
  // reaches down to 290, so a bottom under 200 shows that it was left out.
  EXPECT_EQ(used.left, 20);
  EXPECT_EQ(used.top, 30);
  EXPECT_EQ(used.right, shadow.right);
  EXPECT_GT(shadow.right, 150);  // the shadow lies to the right
  EXPECT_LT(used.bottom, 200);
  p.filling.colour = 0xFFFFFF;
  p.filling.flags = FillWithColor;
  // The filling was written field by field, so the change is flagged by hand. A coloured ground
  // counts as used everywhere, and the whole raster is the answer.
  p.changes |= PanelChangeConfigure;
  ASSERT_EQ(p.LayUsedArea(used), 1);
  EXPECT_EQ(used, AREA(0, 0, 400, 300));
}

TEST_F(Panel, ViewableOnlyWhenUncoveredAndInsideTheCanvas) {
  XPNL p;
  p.metrics.sourceWidth = 400, p.metrics.sourceHeight = 300;
  p.Configure();
  ZLYR* low = AddSolid(p, AREA(10, 10, 110, 110), 0xFF0000);
  ZLYR* high = AddSolid(p, AREA(60, 60, 160, 160), 0x00FF00);
  EXPECT_EQ(p.IsViewable(low, AREA(0, 0, 20, 20)), 0);  // no canvas
  RECORDING_CANVAS canvas;
  canvas.visible = AREA(0, 0, 200, 200);
  canvas.Attach(&p, 0);
  EXPECT_EQ(p.IsViewable(low, AREA(0, 0, 20, 20)), 1);
  // Covering counts only from above: the rectangle refused for the lower layer is accepted for the
  // upper one.
  EXPECT_EQ(p.IsViewable(low, AREA(40, 40, 80, 80)), 0);  // under the upper layer
  EXPECT_EQ(p.IsViewable(high, AREA(40, 40, 80, 80)), 1);
  canvas.scroll = PAIR(100, 0);
  EXPECT_EQ(p.IsViewable(high, AREA(0, 0, 20, 20)), 0);  // scrolled out on the left
  canvas.zoom = 128;
  canvas.scroll = PAIR(0, 0);
  EXPECT_EQ(p.IsViewable(high, AREA(0, 0, 100, 100)), 1);
}

TEST_F(Panel, OneCanvasAtATime) {
  XPNL p;
  // Declared after the panel, the canvases are destroyed before it, so neither outlives the panel
  // it is attached to.
  RECORDING_CANVAS first, second;
  first.Attach(&p, 0);
  EXPECT_EQ(p.editor, &first);
  EXPECT_EQ(p.SetEditor(&first), 0);
  second.Attach(&p, 0);
  EXPECT_EQ(p.editor, &second);
  // The replaced canvas must lose its pointer too, or it would go on using a panel that no longer
  // knows it.
  EXPECT_EQ(first.panel, nullptr);
  EXPECT_TRUE(p.changes & PanelChangeReload);
}

// A panel written into memory; the bytes used.
std::vector<unsigned char> Written(XPNL& p) {
  std::vector<unsigned char> bytes(1 << 20);
  SRLZ out(bytes.data(), bytes.size(), SRLZ::Writing);
  EXPECT_EQ(p.Serialize(out), 1);
  bytes.resize(size_t(out.LayOffset()));
  return bytes;
}

// Takes the bytes by value because SRLZ wants a writable buffer; the caller's record stays as it
// was for further damage or comparison.
int ReadInto(XPNL& p, std::vector<unsigned char> bytes) {
  SRLZ in(bytes.data(), bytes.size(), SRLZ::Reading);
  return p.Serialize(in);
}

// Gives the panel one layer each of image, text and drawing, in this order from the bottom and
// numbered 1 to 3. Number 4 is used and removed, so lastNumber is larger than layerCount. The
// tests below rely on this order when they cast the layers.
void Fill(XPNL& p) {
  p.SetDescription(u"panel");
  p.pageModel = PAGE_MODEL{PageTiled2x2, 0, 0, 0, 0};
  ILYR* a = AddSolid(p, AREA(5, 5, 13, 11), 0x123456);
  a->SetName(u"picture");
  TLYR* t = static_cast<TLYR*>(p.AddLayer(LayerText));
  t->SetText(u"caf\u00e9\nline");
  FONT_CASE f;
  t->LayStyling(f);
  f.size = 22;
  t->SetStyling(f);
  DLYR* d = static_cast<DLYR*>(p.AddLayer(LayerDrawing));
  d->SetBounded(uint32_t(a->number));
  p.RemoveLayer(p.AddLayer(LayerImage));  // a gap in the numbers
  p.SetActiveLayer(t, 0);
}

TEST_F(Panel, RecordsReadBackWhatWasWritten) {
  XPNL p;
  p.metrics.sourceWidth = 200, p.metrics.sourceHeight = 100;
  p.Configure();
  Fill(p);
  std::vector<unsigned char> bytes = Written(p);
  EXPECT_EQ(p.NeedsStorage(), 0);
  XPNL q;
  ASSERT_EQ(ReadInto(q, bytes), 1);
  ASSERT_EQ(q.layerCount, 3u);
  // The counter is stored apart from the layers. Derived from the three that are left it would be
  // 3, and the removed layer's number would be given out again.
  EXPECT_EQ(q.lastNumber, 4u);
  EXPECT_EQ(std::u16string(q.description.data, size_t(q.description.count)), u"panel");
  EXPECT_EQ(q.pageModel.model, uint32_t(PageTiled2x2));
  ZLYR* l = q.firstLayer;
  for (ZLYR* o = p.firstLayer; o; o = o->next, l = l->next) {
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->kind, o->kind);
    EXPECT_EQ(l->number, o->number);
    EXPECT_EQ(std::memcmp(&l->metrics, &o->metrics, sizeof l->metrics), 0);
    EXPECT_EQ(std::memcmp(&l->effects, &o->effects, sizeof l->effects), 0);
    EXPECT_EQ(l->boundTo, o->boundTo);
  }
  ASSERT_NE(q.activeLayer, nullptr);
  EXPECT_EQ(q.activeLayer->number, p.activeLayer->number);
  TLYR* t = static_cast<TLYR*>(q.firstLayer->next);
  EXPECT_EQ(std::u16string(t->text.data, size_t(t->text.count)), u"caf\u00e9\nline");
  EXPECT_EQ(t->styling.size, 22);
  ILYR* a = static_cast<ILYR*>(q.firstLayer);
  ASSERT_EQ(a->picture.width, 8);
  // (7, 5) is the last pixel of the 8 by 6 picture, so a raster that came back short would show
  // here.
  EXPECT_EQ(Pixel(a->picture, 7, 5), 0xFF123456u);
  // Read back, the same record again.
  EXPECT_EQ(Written(q), bytes);
}

// Every record cut short fails cleanly, and sizes no frame may have fail.
TEST_F(Panel, DamagedRecordsFail) {
  XPNL p;
  p.Configure();
  Fill(p);
  std::vector<unsigned char> bytes = Written(p);
  for (size_t n = 0; n < bytes.size(); ++n) {
    XPNL q;
    std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + long(n));
    int got = ReadInto(q, cut);
    // Only the last word, the active layer, may be missing.
    if (n + 4 >= bytes.size()) EXPECT_EQ(got, 1) << n;
    else ASSERT_EQ(got, 0) << n << " of " << bytes.size();
  }
  // The first layer's frame width: after its stamp, kind, number, three
  // empty texts and four words, at 40 inside the metrics.
  const unsigned char stamp[] = {0x52, 0x59, 0x4C, 0x5A};
  auto at = std::search(bytes.begin(), bytes.end(), stamp, stamp + 4);
  ASSERT_NE(at, bytes.end());
  // The 7 * 2 bytes are the name "picture", seven UTF-16 units, and each empty text takes 12
  // bytes. Together the width lies 118 bytes after the start of the stamp.
  size_t frame = size_t(at - bytes.begin()) + 4 + 4 + 4 + 3 * 12 + 7 * 2 + 16 + 40;
  int32_t width;
  std::memcpy(&width, &bytes[frame], 4);
  // Guards the offset above: the layer runs from 5 to 13, so any other value than 8 means that the
  // record's layout has moved and the damage would hit another field.
  ASSERT_EQ(width, 8);
  for (int32_t bad : {100000, -5}) {
    std::vector<unsigned char> damaged = bytes;
    std::memcpy(&damaged[frame], &bad, 4);
    XPNL q;
    EXPECT_EQ(ReadInto(q, damaged), 0) << bad;
  }
}

// Any byte of a record overwritten: the read fails or gives a panel that
// builds within its limits; under the sanitizers nothing reads astray.
TEST_F(Panel, CorruptedRecordsNeverCrash) {
  XPNL p;
  p.Configure();
  Fill(p);
  std::vector<unsigned char> bytes = Written(p);
  int read = 0;
  for (size_t i = 0; i < bytes.size(); ++i)
    for (unsigned char value : {0x00, 0xFF}) {
      // Writing the value that is already there would damage nothing and count an intact record as
      // a successful read.
      if (bytes[i] == value) continue;
      std::vector<unsigned char> damaged = bytes;
      damaged[i] = value;
      XPNL q;
      if (ReadInto(q, damaged)) {
        ++read;
        // Building is the slow part: every seventh position is built.
        if (i % 7 == 0) q.Build();
        EXPECT_LE(q.raster.width, PXMP::MaxSide);
        for (ZLYR* l = q.firstLayer; l; l = l->next) {
          ASSERT_LE(l->metrics.actualWidth, int(PXMP::MaxSide)) << i;
          ASSERT_LE(l->metrics.actualHeight, int(PXMP::MaxSide)) << i;
        }
      }
    }
  // Some damage, such as a changed pixel, must still read; otherwise the size checks above would
  // never have run.
  EXPECT_GT(read, 0);
}

// Workers clear and add layers while others walk, reorder and compose the
// stack; under the address sanitizer any walk over a freed layer fails.
TEST_F(Panel, ConcurrentChangesAndWalksStaySafe) {
  XPNL p;
  p.metrics.sourceWidth = 200, p.metrics.sourceHeight = 200;
  p.Configure();
  std::atomic<bool> stop{false};
  std::atomic<long> walks{0};
  auto adder = [&] {
    for (int round = 0; round < 150; ++round) {
      // Made whole before attaching: once attached, another thread may
      // remove it at any time.
      for (int i = 0; i < 8; ++i) {
        ILYR* l = new ILYR;
        PXMP picture = Solid(20, 20, 0x808080);
        l->SetImage(picture);
        // An attached layer belongs to the panel, a refused one still to this thread. Refusals can
        // happen here, as two threads adding 8 layers a round may reach the limit of 1024 between
        // clearings.
        if (!p.AttachLayer(l)) delete l;
      }
      if (round % 3 == 0) p.ClearLayers();
    }
  };
  auto walker = [&] {
    while (!stop) {
      p.LayLayerCount(0);
      // Held from the search to the last use of l; without it another thread could clear the panel
      // in between and l would point to a freed layer.
      p.lock.On();
      if (ZLYR* l = p.FindLayerAt(2)) {
        p.SetLayerDepth(l, 0);
        p.AreBounded(l, p.firstLayer);
      }
      p.lock.Off();
      p.LayFollowingLayer(nullptr, OrderRecent);
      ++walks;
    }
  };
  auto composer = [&] {
    while (!stop) {
      // Flagged anew in each pass, so that Build has the whole panel to compose and does not find
      // it up to date.
      p.changes |= PanelChangeWhole;
      p.Build();
    }
  };
  std::thread t1(adder), t2(adder), t3(walker), t4(composer);
  // The adders end by themselves, while the other two loop until stop is set. Setting it only
  // after both adders are done keeps the walks going for as long as layers change.
  t1.join();
  t2.join();
  stop = true;
  t3.join();
  t4.join();
  EXPECT_GT(walks.load(), 0);
  // With all threads joined, the counted layers and the stored counter must agree; a lost update
  // would leave them apart.
  EXPECT_EQ(unsigned(p.LayLayerCount(0)), p.layerCount);
}

}  // namespace
