// Sprites, buttons, input, focus, placement properties and the script's
// drawing, on stages built by hand.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <list>
#include <string>
#include <vector>

#include "Button.h"
#include "Player.h"
#include "Shape.h"
#include "SwfWriter.h"
#include "Timeline.h"
#include "imaging/Pixmap.h"

namespace {

// Records what the timelines and buttons ask of the script, in order: the
// first byte of each action block run, "call N" for hooks, and the
// reflection calls.
struct Script : EVLT {
  std::vector<std::string> log;
  int Execute(TALE*, POOL<unsigned char>& actions) override {
    log.push_back(std::to_string(actions.count ? actions.data[0] : -1));
    return 0;
  }
  int CallFunction(SFNC* f, SOBJ*, SOBJ*) override {
    log.push_back("call " + std::to_string(reinterpret_cast<uintptr_t>(f)));
    return 0;
  }
  SOBJ* Reflect(ROLE*, TALE*) override {
    log.push_back("reflect");
    return nullptr;
  }
  int Construct(SOBJ*) override {
    log.push_back("construct");
    return 0;
  }
};

struct CursorHost : ANMT {
  std::vector<int> cursors;
  void ChangeCursor(int hand) override { cursors.push_back(hand); }
};

POOL<unsigned char> Marker(int marker) {
  POOL<unsigned char> p;
  unsigned char b[2] = {uint8_t(marker), 0};
  p.Load(b, 2);
  return p;
}

// A filled box in twips.
FSHP* Box(int x, int y, int w, int h, uint32_t rgb) {
  auto* s = new FSHP;
  STYLE_GROUP<FILL_DSCR>* g = s->AddFillGroup(1);
  g->styles[0].kind = FillSolid;
  g->styles[0].colour.alpha = 255;
  g->styles[0].colour.red = uint8_t(rgb >> 16);
  g->styles[0].colour.green = uint8_t(rgb >> 8);
  g->styles[0].colour.blue = uint8_t(rgb);
  FILL_DSCR* f = &g->styles[0];
  s->StartFigure(x, y);
  s->TraceLine(x + w, y, f, nullptr, nullptr);
  s->TraceLine(x + w, y + h, f, nullptr, nullptr);
  s->TraceLine(x, y + h, f, nullptr, nullptr);
  s->TraceLine(x, y, f, nullptr, nullptr);
  s->bounds = AREA(x, y, x + w, y + h);
  s->Normalize();
  return s;
}

// A player on a 100x100 canvas where 20 twips are one pixel.
struct Stage : testing::Test {
  // The script, the host and the clip actions outlive the player, which
  // calls them while it empties its display lists.
  std::list<LIST<SHND>> kept;
  Script script;
  CursorHost host;
  FLSH player;
  TALE* main = nullptr;
  void SetUp() override {
    player.evaluator = &script;
    ASSERT_EQ(player.Configure(&host), 1);
    main = player.mainTimeline;
    ASSERT_EQ(player.SetDimensions(PAIR(100, 100)), 1);
    player.plotter.SetSourceSizes(PAIR(2000, 2000));
    player.plotter.matrix.scaleX = player.plotter.matrix.scaleY = 1.6f;  // exactly 32/20
    script.log.clear();
  }
  LIST<SHND>& Handlers(std::vector<std::pair<uint32_t, int>> list, uint32_t key = 0) {
    LIST<SHND>& out = kept.emplace_back();
    for (auto& [events, marker] : list) {
      SHND h;
      h.events = events;
      h.key = key;
      h.actions = Marker(marker);
      out.AppendItem(&h);
    }
    return out;
  }
  // Registers a character with the main timeline, which then owns it.
  template <class T> T* Own(T* character) {
    main->RegisterActor(character, 0);
    return character;
  }
  // A sprite of `frames` frames; frame i places `shapes[i]` at depth 1 and
  // runs an action marked 100 + i.
  SPRT* Sprite(std::vector<ACTR*> shapes) {
    auto* s = Own(new SPRT);
    TALE* story = s->Configure(&player, main, int(shapes.size()));
    for (size_t i = 0; i < shapes.size(); i++) {
      if (shapes[i]) {
        MLST place;
        place.kind = CTRL_PLACE;
        place.flags = PLACE_CHARACTER | (i ? PLACE_MOVE : 0);
        place.depth = 1;
        place.character = shapes[i];
        story->AddFrameControl(place);
      }
      MLST act;
      act.kind = CTRL_ACTIONS;
      act.flags = ACTIONS_FRAME;
      act.actions = Marker(100 + int(i));
      story->AddFrameControl(act);
      story->CloseFrame();
    }
    return s;
  }
  int Place(ACTR* c, int depth, MTRX* m = nullptr, unsigned flags = 0, LIST<SHND>* handlers = nullptr,
            unsigned events = 0, SCNR* list = nullptr) {
    return (list ? *list : main->list)
        .PlaceObject(c, depth, nullptr, m, nullptr, 0, 0, 0, nullptr, events, handlers,
                     flags | (m ? PLACE_MATRIX : 0) | (handlers ? PLACE_CLIP_ACTIONS : 0));
  }
  int Event(uint16_t kind, int x, int y, uint32_t button = 1, uint8_t mark = 0) {
    MOVIE_EVNT e{};
    e.pointer.kind = kind;
    e.pointer.button = button;
    e.pointer.x = x;
    e.pointer.y = y;
    e.pointer.toolkitMark = mark;
    return player.HandleEvent(e);
  }
  int Key(uint16_t kind, uint32_t combined, char16_t character = 0) {
    MOVIE_EVNT e{};
    e.key.kind = kind;
    e.key.combined = combined;
    e.key.characters[0] = character;
    e.key.count = character ? 1 : 0;
    return player.HandleEvent(e);
  }
  TINT Pixel(int x, int y) { return reinterpret_cast<TINT*>(player.plotter.Row(y))[x]; }
};

TEST_F(Stage, PlacedSpriteLoadsInitializesAndBuildsItsFirstFrame) {
  FSHP* a = Own(Box(0, 0, 200, 200, 0xFF0000));
  SPRT* sprite = Sprite({a, nullptr, nullptr});
  LIST<SHND>& handlers = Handlers({{EVENT_INITIALIZE, 2}, {EVENT_LOAD, 1}, {EVENT_UNLOAD, 3}});
  int r = Place(sprite, 4, nullptr, 0, &handlers, EVENT_LOAD | EVENT_INITIALIZE | EVENT_UNLOAD);
  EXPECT_TRUE(r & SCENE_PLACED);
  // Reflection, Load, Initialize (handlers in their own order), the first
  // frame (its shape placed and reflected, then its actions), then the constructor.
  EXPECT_EQ(script.log,
            (std::vector<std::string>{"reflect", "1", "2", "reflect", "construct", "100", "construct"}));
  ROLE* role = main->list.LayRoleAt(4);
  ASSERT_NE(role->timeline, nullptr);
  EXPECT_EQ(role->state, STATE_UP);
  EXPECT_EQ(role->timeline->parent, main);
  EXPECT_EQ(role->timeline->currentFrame, 0);
  ASSERT_NE(role->timeline->list.LayRoleAt(1), nullptr);
  EXPECT_EQ(role->timeline->list.LayRoleAt(1)->character, a);
  // The instance plays its frames and goes on from its first.
  std::vector<int> shown;
  for (int tick = 0; tick < 5; tick++) {
    main->list.Synchronize();
    main->list.BuildFrame();
    shown.push_back(role->timeline->currentFrame);
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 0, 1, 2}));
  EXPECT_EQ(role->timeline->state, TALE_PLAYING);
  script.log.clear();
  EXPECT_TRUE(main->list.RemoveObject(nullptr, 4) & SCENE_REMOVED);
  EXPECT_EQ(script.log, std::vector<std::string>{"3"});
  EXPECT_EQ(player.discarded.count, 1);
}

TEST_F(Stage, ReplacingAndMovingASpriteRole) {
  SPRT* first = Sprite({Own(Box(0, 0, 100, 100, 0xFF0000))});
  SPRT* second = Sprite({Own(Box(0, 0, 300, 300, 0x00FF00))});
  LIST<SHND>& handlers = Handlers({{EVENT_UNLOAD, 9}});
  Place(first, 2, nullptr, 0, &handlers, EVENT_UNLOAD);
  ROLE* role = main->list.LayRoleAt(2);
  TALE* old = role->timeline;
  main->list.SetRoleVisible(role, 0);
  EXPECT_EQ(old->list.IsVisible(), 0);
  // A matrix-only move copies the matrix into the sprite's list, no rebuild.
  MTRX m;
  m.translateX = 400;
  script.log.clear();
  Place(nullptr, 2, &m, PLACE_MOVE);
  EXPECT_EQ(role->timeline, old);
  EXPECT_EQ(old->list.matrix.translateX, 400);
  EXPECT_TRUE(script.log.empty());
  // Another character: the old timeline unloads, the new one builds, the role is shown again.
  Place(second, 2, nullptr, PLACE_MOVE | PLACE_CHARACTER);
  EXPECT_EQ(main->list.LayRoleAt(2), role);
  EXPECT_NE(role->timeline, old);
  EXPECT_EQ(old->state, TALE_DISABLED);
  EXPECT_EQ(role->IsVisible(), 1);
  EXPECT_EQ(script.log, (std::vector<std::string>{"9", "reflect", "reflect", "construct", "100", "construct"}));
  // Without the move flag a taken depth is refused.
  EXPECT_EQ(Place(first, 2), 0);
}

TEST_F(Stage, NestedSpritesUnloadOuterFirstAndSelfPlacementStops) {
  SPRT* inner = Sprite({Own(Box(0, 0, 100, 100, 0xFF0000))});
  SPRT* outer = Sprite({inner});
  LIST<SHND>& outerUnload = Handlers({{EVENT_UNLOAD, 1}});
  Place(outer, 1, nullptr, 0, &outerUnload, EVENT_UNLOAD);
  TALE* innerStory = main->list.LayRoleAt(1)->timeline->list.LayRoleAt(1)->timeline;
  ASSERT_NE(innerStory, nullptr);
  LIST<SHND>& innerUnload = Handlers({{EVENT_UNLOAD, 2}});
  innerStory->handlers = &innerUnload;
  innerStory->eventMask = EVENT_UNLOAD;
  script.log.clear();
  main->list.RemoveObject(nullptr, 1);
  EXPECT_EQ(script.log, (std::vector<std::string>{"1", "2"}));
  // A sprite whose first frame places itself nests only so deep.
  auto* loop = Own(new SPRT);
  TALE* story = loop->Configure(&player, main, 1);
  MLST place;
  place.kind = CTRL_PLACE;
  place.flags = PLACE_CHARACTER;
  place.depth = 1;
  place.character = loop;
  story->AddFrameControl(place);
  story->CloseFrame();
  Place(loop, 7);
  int depth = 0;
  for (TALE* t = main->list.LayRoleAt(7)->timeline; t; t = t->list.first ? t->list.first->timeline : nullptr) depth++;
  EXPECT_GT(depth, 200);
  EXPECT_LE(depth, MaxNesting + 1);
  player.PlayFrame(0);  // every walk stays bounded
}

TEST_F(Stage, PlacementPropertiesRecordWhatChanged) {
  FSHP* a = Own(Box(0, 0, 200, 100, 0));
  SPRT* sprite = Sprite({a});
  Place(sprite, 1);
  SCNR& clip = main->list.LayRoleAt(1)->timeline->list;
  clip.changed = AREA();
  clip.SetPositionX(0);
  EXPECT_FALSE(clip.changed.IsValid());
  EXPECT_EQ(clip.LayWidth(), 200);
  EXPECT_EQ(clip.LayHeight(), 100);
  clip.SetWidth(400);
  // Bounds before and after (a mapped box may lose its last twip).
  EXPECT_EQ(clip.changed.left, 0);
  EXPECT_NEAR(clip.changed.right, 400, 1);
  EXPECT_EQ(clip.changed.bottom, 100);
  EXPECT_NEAR(clip.LayWidth(), 400, 1);
  EXPECT_NEAR(clip.matrix.LayScaleX(), 2.0, 1e-4);
  clip.changed = AREA();
  clip.SetPositionY(1000);
  EXPECT_EQ(clip.changed.top, 0);
  EXPECT_EQ(clip.changed.bottom, 1100);
  clip.SetScaleY(2.0);
  EXPECT_NEAR(clip.LayHeight(), 200, 1);
  clip.SetRotation(90);
  EXPECT_NEAR(clip.LayWidth(), 200, 2);
  EXPECT_NEAR(clip.LayHeight(), 400, 2);
  // The clip's placement on the canvas, in pixels.
  clip.SetRotation(0);
  clip.SetPositionX(200);
  AREA place;
  ASSERT_EQ(main->list.LayPlacement(main->list.LayRoleAt(1), place), 1);
  EXPECT_EQ(place, AREA(10, 50, 30, 60));
  MTRX full;
  EXPECT_EQ(clip.LayFullMatrix(clip.first, full, 0), 1);
  EXPECT_EQ(full.translateX, 200 * 32 / 20);
  clip.SetVisible(0);
  EXPECT_EQ(clip.LayFullMatrix(clip.first, full, 0), 0);
}

TEST_F(Stage, ClipStateChangesSendTheirEvents) {
  SPRT* sprite = Sprite({Own(Box(0, 0, 100, 100, 0))});
  LIST<SHND>& handlers =
      Handlers({{EVENT_ROLL_OVER, 1}, {EVENT_ROLL_OUT, 2}, {EVENT_PRESS, 3}, {EVENT_RELEASE, 4},
                {EVENT_RELEASE_OUTSIDE, 5}, {EVENT_DRAG_OVER, 6}, {EVENT_DRAG_OUT, 7}});
  Place(sprite, 1, nullptr, 0, &handlers, 0x1ffff);
  ROLE* role = main->list.LayRoleAt(1);
  struct Step { unsigned to; int held; const char* ran; } steps[] = {
      {STATE_OVER, 0, "1"}, {STATE_DOWN, 0, "3"}, {STATE_OVER, 0, "4"}, {STATE_UP, 0, "2"},
      {STATE_OVER, 1, "1"}, {STATE_UP, 1, "5"},   {STATE_DOWN, 1, "6"}, {STATE_OVER, 1, "7"},
      {STATE_OVER, 0, ""},  {STATE_DOWN, 1, "6"}, {STATE_UP, 0, "7"},
  };
  for (auto& s : steps) {
    script.log.clear();
    int r = main->list.SwitchRoleState(role, s.to, s.held);
    std::string ran = script.log.empty() ? "" : script.log[0];
    EXPECT_EQ(ran, s.ran) << s.to << " " << s.held;
    EXPECT_EQ(role->state, s.to);
    EXPECT_EQ(r != 0, *s.ran != 0 || r) << s.to;
  }
  // A hook stands for its event after the handlers.
  role->timeline->hooks[HOOK_ROLL_OVER] = reinterpret_cast<SFNC*>(uintptr_t(42));
  main->list.SwitchRoleState(role, STATE_UP, 0);
  script.log.clear();
  main->list.SwitchRoleState(role, STATE_OVER, 0);
  EXPECT_EQ(script.log, (std::vector<std::string>{"1", "call 42"}));
  EXPECT_EQ(role->timeline->LayHook(14), nullptr);
}

TEST_F(Stage, KeyPressHandlersAnswerTheirKeyOnly) {
  TALE t(player, -1, main);
  LIST<SHND>& handlers = Handlers({{EVENT_KEY_PRESS, 1}}, 13);
  t.handlers = &handlers;
  t.eventMask = EVENT_KEY_PRESS;
  t.HandleEvent(EVENT_KEY_PRESS, 12);
  EXPECT_TRUE(script.log.empty());
  t.HandleEvent(EVENT_KEY_PRESS, 13);
  EXPECT_EQ(script.log, std::vector<std::string>{"1"});
  // Clips are found by their key-press handlers and by their placement.
  SPRT* sprite = Sprite({Own(Box(0, 0, 200, 200, 0))});
  LIST<SHND>& keyed = Handlers({{EVENT_KEY_PRESS, 2}}, 13);
  Place(sprite, 3, nullptr, 0, &keyed, EVENT_KEY_PRESS);
  EXPL_RSLT search;
  search.value = 13;
  EXPECT_EQ(player.root.ExploreSprites(EVENT_KEY_PRESS, &search, 0), 1);
  EXPECT_EQ(search.found, main->list.LayRoleAt(3));
  EXPL_RSLT miss;
  miss.value = 14;
  EXPECT_EQ(player.root.ExploreSprites(EVENT_KEY_PRESS, &miss, 0), 0);
  EXPL_RSLT at;
  at.x = 5;
  at.y = 5;
  EXPECT_EQ(player.root.ExploreSprites(EVENT_MOUSE_MOVE, &at, 0), 1);
  at.found = nullptr;
  at.x = 15;
  EXPECT_EQ(player.root.ExploreSprites(EVENT_MOUSE_MOVE, &at, 0), 0);
}

TEST_F(Stage, ReplicateCopiesThePlacements) {
  FSHP* a = Own(Box(0, 0, 100, 100, 0));
  FSHP* b = Own(Box(0, 0, 50, 50, 0));
  SPRT* empty = Own(new SPRT);
  Place(empty, 1);
  Place(empty, 2);
  SCNR& source = main->list.LayRoleAt(1)->timeline->list;
  SCNR& copy = main->list.LayRoleAt(2)->timeline->list;
  MTRX m;
  m.translateX = 33;
  Place(a, 5, &m, 0, nullptr, 0, &source);
  Place(b, -3, nullptr, 0, nullptr, 0, &source);
  Place(b, 5, nullptr, 0, nullptr, 0, &copy);
  copy.Replicate(source);
  ASSERT_NE(copy.LayRoleAt(-3), nullptr);
  EXPECT_EQ(copy.LayRoleAt(-3)->character, b);
  // The taken depth keeps its role; pointers are shared, not copied.
  EXPECT_EQ(copy.LayRoleAt(5)->character, b);
  copy.RemoveObject(nullptr, 5);
  copy.Replicate(source);
  EXPECT_EQ(copy.LayRoleAt(5)->matrix, &m);
  copy.Replicate(copy);
}

TEST_F(Stage, DrawingFillsBelowThePlacedRoles) {
  FSHP* cover = Own(Box(0, 0, 400, 400, 0x0000FF));
  Place(cover, 0);
  main->MakeDrawing(DRAW_BEGIN_FILL, 0, 0, 0, 0.5, 0xFF0000);
  ROLE* drawn = main->list.first;
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(drawn->depth, -1);
  EXPECT_EQ(drawn->character, main->drawing);
  ASSERT_NE(main->currentFill, nullptr);
  EXPECT_EQ(main->currentFill->colour.red, 255);
  EXPECT_EQ(main->currentFill->colour.alpha, 128);
  main->MakeDrawing(DRAW_MOVE_TO, 10, 10, 0, 0, 0);
  main->MakeDrawing(DRAW_LINE_TO, 50, 10, 0, 0, 0);
  main->MakeDrawing(DRAW_LINE_TO, 50, 50, 0, 0, 0);
  main->MakeDrawing(DRAW_CURVE_TO, 10, 50, 30, 70, 0);
  main->MakeDrawing(DRAW_LINE_TO, 10, 10, 0, 0, 0);
  main->list.changed = AREA();
  EXPECT_EQ(main->drawing->bounds, AREA(200, 200, 1001, 1401));  // the curve's control point bounds its bulge
  main->MakeDrawing(DRAW_END_FILL, 0, 0, 0, 0, 0);
  EXPECT_TRUE(main->list.changed.IsValid());
  EXPECT_EQ(main->drawing->edgeCount > 4, true);
  // The curve ends on its anchor.
  EXPECT_EQ(main->drawing->lastEdge->x0, 200);
  EXPECT_EQ(main->drawing->lastEdge->y0, 1000);
  player.SetBackground(0xFFFFFF, 0);
  main->Restart();
  main->state = TALE_STOPPED;
  main->currentFill = nullptr;
  player.plotter.SetModified(1);
  player.PlayFrame(0);
  // Under the blue box the drawing does not show; beyond it, half red over white.
  TINT under = Pixel(15, 15), beyond = Pixel(40, 40), outside = Pixel(80, 80);
  EXPECT_EQ(under.blue, 255);
  EXPECT_EQ(under.red, 0);
  EXPECT_EQ(beyond.red, 255);
  EXPECT_NEAR(beyond.green, 127, 1);
  EXPECT_EQ(outside.green, 255);
  // The curve bulges below the square: its middle at about y 60 pixels.
  EXPECT_NEAR(Pixel(30, 58).green, 127, 1);
  EXPECT_EQ(Pixel(30, 62).green, 255);
}

TEST_F(Stage, DrawnLinesShowFromTheOriginWithoutAMoveOrAnEndFill) {
  // No moveTo: the first line starts at the origin; no endFill: lines only.
  main->MakeDrawing(DRAW_LINE_STYLE, 0, 0, 4, 1.0, 0xFF0000);
  main->MakeDrawing(DRAW_LINE_TO, 40, 40, 0, 0, 0);
  main->MakeDrawing(DRAW_LINE_STYLE, 0, 0, 4, 1.0, 0x00FF00);
  main->MakeDrawing(DRAW_LINE_TO, 40, 90, 0, 0, 0);
  main->MakeDrawing(DRAW_CURVE_TO, 90, 40, 90, 90, 0);
  player.SetBackground(0xFFFFFF, 0);
  main->Restart();
  main->state = TALE_STOPPED;
  player.plotter.SetModified(1);
  player.PlayFrame(0);
  struct Case { int x, y; int colour; } cases[] = {
      {5, 5, 0xFF0000},  {20, 20, 0xFF0000},  // the line from the origin
      {39, 70, 0x00FF00}, {41, 70, 0x00FF00}, {40, 70, 0x00FF00},  // both halves of the stroke
      {89, 44, 0x00FF00}, {90, 44, 0x00FF00},  // the curve near its end
      {60, 20, 0xFFFFFF}, {10, 60, 0xFFFFFF}};
  for (auto c : cases) EXPECT_EQ(Pixel(c.x, c.y).LayRgb(), c.colour) << c.x << "," << c.y;
}

TEST_F(Stage, LineStylesAndEmptyOperations) {
  main->MakeDrawing(DRAW_LINE_STYLE, 0, 0, 2.5, 1.0, 0x00FF00);
  ASSERT_NE(main->currentLine, nullptr);
  EXPECT_EQ(main->currentLine->width, 50);
  EXPECT_EQ(main->currentLine->colour.green, 255);
  EXPECT_EQ(main->currentLine->colour.alpha, 255);
  main->MakeDrawing(DRAW_MOVE_TO, 0, 0, 0, 0, 0);
  main->MakeDrawing(DRAW_LINE_TO, 10, 0, 0, 0, 0);
  EXPECT_EQ(main->drawing->firstEdge->fill0, nullptr);
  EXPECT_EQ(main->drawing->firstEdge->line, main->currentLine);
  main->MakeDrawing(99, 1, 1, 1, 1, 0);
  EXPECT_EQ(main->drawing->edgeCount, 1);
  // Values a script may hand over: NaN and huge numbers saturate.
  main->MakeDrawing(DRAW_LINE_TO, std::nan(""), 1e300, 0, 0, 0);
  EXPECT_EQ(main->drawing->lastEdge->x1, 0);
  EXPECT_EQ(main->drawing->lastEdge->y1, INT_MAX);
  main->MakeDrawing(DRAW_LINE_STYLE, 0, 0, -1e300, std::nan(""), 0);
  EXPECT_EQ(main->currentLine->width, 0);
  EXPECT_EQ(main->currentLine->colour.alpha, 0);
  // One drawing shape per timeline.
  main->MakeDrawing(DRAW_BEGIN_FILL, 0, 0, 0, 1, 0);
  int roles = 0;
  for (ROLE* r = main->list.first; r; r = r->next) roles++;
  EXPECT_EQ(roles, 1);
}

TEST_F(Stage, ShapeOutlinesInPixels) {
  FSHP* s = Own(Box(0, 0, 200, 100, 0));
  s->StartFigure(400, 400);
  FILL_DSCR* f = &s->fillGroups->styles[0];
  s->TraceLine(600, 400, f, nullptr, nullptr);
  s->TraceLine(500, 600, f, nullptr, nullptr);  // left open: closed by the outline
  LIST<PLGN> outlines;
  MTRX m = player.plotter.matrix;
  EXPECT_EQ(s->Polygonize(outlines, m), 2);
  ASSERT_EQ(outlines.count, 2);
  PLGN& box = outlines.first->item;
  PLGN& triangle = outlines.first->next->item;
  EXPECT_TRUE(box.Contains(5, 2));
  EXPECT_FALSE(box.Contains(12, 2));
  EXPECT_FALSE(box.Contains(5, 6));
  EXPECT_TRUE(triangle.Contains(25, 22));
  EXPECT_FALSE(triangle.Contains(21, 28));
  // Twice the size under a doubling matrix.
  LIST<PLGN> doubled;
  MTRX twice;
  twice.Combine(m, MTRX().Compose(2, 2, 0, 0));
  s->Polygonize(doubled, twice);
  EXPECT_TRUE(doubled.first->item.Contains(15, 7));
}

// A button whose records show a red box up, a green one over and down, and
// a hit area of the box's size.
BTTN* MakeButton(FLSH&, TALE* main, int x, unsigned flags = 0) {
  auto* b = new BTTN(2, flags);
  main->RegisterActor(b, 0);
  FSHP* up = Box(x, 0, 200, 200, 0xFF0000);
  FSHP* over = Box(x, 0, 200, 200, 0x00FF00);
  main->RegisterActor(up, 0);
  main->RegisterActor(over, 0);
  BTTN_FRMT r;
  r.depth = 1;
  r.states = STATE_UP | STATE_HIT;
  r.character = up;
  b->InsertRecord(r);
  r.states = STATE_OVER | STATE_DOWN;
  r.character = over;
  b->InsertRecord(r);
  return b;
}

TEST_F(Stage, ButtonRecordsAndKeys) {
  BTTN b(2, 0);
  int order[] = {3, 1, 3, 2};
  for (int i = 0; i < 4; i++) {
    BTTN_FRMT r;
    r.depth = uint16_t(order[i]);
    r.states = uint16_t(i == 2 ? STATE_HIT : STATE_UP);
    b.InsertRecord(r);
  }
  std::string depths;
  for (auto it = b.records.Top(); it; ++it) depths += std::to_string(it->depth) + (it->states == STATE_HIT ? "h " : " ");
  EXPECT_EQ(depths, "1 2 3 3h ");
  b.AddTransition(0x0C01)->actions = Marker(1);
  b.AddTransition(0x0100);
  EXPECT_NE(b.FindKeyHandler(6), nullptr);
  EXPECT_EQ(b.FindKeyHandler(0), nullptr);
  EXPECT_EQ(b.FindKeyHandler(0x80), nullptr);
  struct Case { unsigned from, to; int held; unsigned mask; } cases[] = {
      {1, 2, 0, 0x1}, {1, 2, 1, 0x1}, {2, 1, 0, 0x2}, {2, 1, 1, 0x40}, {2, 4, 0, 0x4}, {2, 4, 1, 0x20},
      {4, 2, 0, 0x8}, {4, 2, 1, 0x10}, {1, 4, 0, 0x80}, {4, 1, 1, 0x100}, {1, 1, 0, 0}, {2, 2, 1, 0},
  };
  for (auto& c : cases) EXPECT_EQ(BTTN::LayTransitionMask(c.from, c.to, c.held), c.mask) << c.from << c.to << c.held;
  // Bounds by state: the hit box only for the hit state.
  BTTN* made = MakeButton(player, main, 100);
  AREA area;
  EXPECT_EQ(made->LayArea(area, STATE_HIT), 1);
  EXPECT_EQ(area, AREA(100, 0, 300, 200));
  BTTN only(1, 0);
  BTTN_FRMT r;
  r.states = STATE_UP;
  r.character = made;
  only.InsertRecord(r);
  EXPECT_EQ(only.LayArea(area, STATE_OVER), 0);
  // A version-1 button runs its actions on the release only.
  only.actions = Marker(7);
  only.HandleTransition(2, 4, 0, main);
  only.HandleTransition(4, 2, 1, main);
  EXPECT_TRUE(script.log.empty());
  only.HandleTransition(4, 2, 0, main);
  EXPECT_EQ(script.log, std::vector<std::string>{"7"});
}

TEST_F(Stage, PointerDrivesButtonStates) {
  BTTN* b = MakeButton(player, main, 0);
  b->AddTransition(COND_IDLE_TO_OVER_UP)->actions = Marker(1);
  b->AddTransition(COND_OVER_UP_TO_OVER_DOWN)->actions = Marker(4);
  b->AddTransition(COND_OVER_DOWN_TO_OVER_UP)->actions = Marker(8);
  b->AddTransition(COND_OVER_DOWN_TO_OUT_DOWN)->actions = Marker(0x10);
  b->AddTransition(COND_OUT_DOWN_TO_OVER_DOWN)->actions = Marker(0x20);
  b->AddTransition(COND_OUT_DOWN_TO_IDLE)->actions = Marker(0x40);
  b->AddTransition(COND_OVER_UP_TO_IDLE)->actions = Marker(2);
  Place(b, 1);
  ROLE* role = main->list.LayRoleAt(1);
  ASSERT_NE(role->coverage, nullptr);
  script.log.clear();
  // Pixels 0..9 are the button.
  EXPECT_EQ(Event(InputMove, 50, 50), 0);
  EXPECT_EQ(Event(InputMove, 5, 5), 1);
  EXPECT_EQ(role->state, STATE_OVER);
  EXPECT_EQ(player.hovered, role);
  EXPECT_EQ(host.cursors.back(), 1);
  EXPECT_EQ(Event(InputPress, 5, 5, 3), 0);  // not the primary button
  EXPECT_EQ(Event(InputPress, 5, 5), 1);
  EXPECT_EQ(role->state, STATE_DOWN);
  EXPECT_EQ(player.focused, role);
  // Leaving while pressed, coming back, leaving again and releasing outside.
  Event(InputMove, 30, 5);
  EXPECT_EQ(role->state, STATE_OVER);
  Event(InputMove, 6, 6);
  EXPECT_EQ(role->state, STATE_DOWN);
  Event(InputMove, 30, 5);
  Event(InputRelease, 30, 5);
  EXPECT_EQ(role->state, STATE_UP);
  EXPECT_EQ(player.focused, nullptr);
  EXPECT_EQ(host.cursors.back(), 0);
  EXPECT_EQ(script.log, (std::vector<std::string>{"1", "4", "16", "32", "16", "64"}));
  // Press and release on the button.
  script.log.clear();
  Event(InputMove, 5, 5);
  Event(InputPress, 5, 5);
  Event(InputRelease, 5, 5);
  EXPECT_EQ(role->state, STATE_OVER);
  EXPECT_EQ(script.log, (std::vector<std::string>{"1", "4", "8"}));
  // A press outside every button drops focus and hover.
  Event(InputPress, 50, 50);
  EXPECT_EQ(player.focused, nullptr);
  EXPECT_EQ(player.hovered, nullptr);
  EXPECT_EQ(role->state, STATE_UP);
  EXPECT_EQ(host.cursors.back(), 0);
  // A press on the button with no move onto it first: the button goes down
  // and stays down until the release, which alone runs the release actions.
  Event(InputRelease, 50, 50);
  b->AddTransition(COND_IDLE_TO_OVER_DOWN)->actions = Marker(0x80);
  script.log.clear();
  Event(InputPress, 5, 5);
  EXPECT_EQ(role->state, STATE_DOWN);
  EXPECT_EQ(player.hovered, role);
  EXPECT_EQ(script.log, std::vector<std::string>{"128"});
  Event(InputRelease, 5, 5);
  EXPECT_EQ(role->state, STATE_OVER);
  EXPECT_EQ(script.log, (std::vector<std::string>{"128", "8"}));
}

TEST_F(Stage, StateChangesRepaintOnlyTheButton) {
  BTTN* b = MakeButton(player, main, 0);
  Place(b, 1);
  FSHP* other = Own(Box(1000, 1000, 200, 200, 0x0000FF));
  Place(other, 2);
  player.SetBackground(0xFFFFFF, 0);
  main->state = TALE_STOPPED;
  player.PlayFrame(0);
  player.changed.Erase();
  EXPECT_EQ(Pixel(5, 5).red, 255);
  EXPECT_EQ(Pixel(5, 5).green, 0);
  Event(InputMove, 5, 5);
  player.PlayFrame(100);
  // The over record shows; only the button's area (widened by a pixel) was repainted.
  EXPECT_EQ(Pixel(5, 5).green, 255);
  EXPECT_EQ(Pixel(5, 5).red, 0);
  ASSERT_EQ(player.changed.count, 1);
  AREA area = player.changed.first->item;
  EXPECT_LE(area.right, 12);
  EXPECT_LE(area.bottom, 12);
  EXPECT_EQ(Pixel(55, 55).blue, 255);
}

TEST_F(Stage, HidingOrRemovingTheHoveredButton) {
  BTTN* b = MakeButton(player, main, 0);
  Place(b, 1);
  ROLE* role = main->list.LayRoleAt(1);
  Event(InputMove, 5, 5);
  ASSERT_EQ(player.hovered, role);
  main->list.SetRoleVisible(role, 0);
  EXPECT_EQ(player.hovered, nullptr);
  EXPECT_EQ(player.recheckHover, 1);
  EXPECT_EQ(role->state, STATE_UP);
  // The next frame tests the pointer again; hidden buttons are not found.
  main->state = TALE_STOPPED;
  player.PlayFrame(0);
  EXPECT_EQ(player.recheckHover, 0);
  EXPECT_EQ(player.hovered, nullptr);
  main->list.SetRoleVisible(role, 1);
  Event(InputMove, 5, 6);
  EXPECT_EQ(player.hovered, role);
  main->list.RemoveObject(nullptr, 1);
  EXPECT_EQ(player.hovered, nullptr);
  EXPECT_EQ(player.focused, nullptr);
}

TEST_F(Stage, KeyboardFocus) {
  BTTN* left = MakeButton(player, main, 0);
  BTTN* right = MakeButton(player, main, 600);
  BTTN* below = MakeButton(player, main, 0);
  Place(left, 1);
  Place(right, 2);
  MTRX down;
  down.translateY = 800;
  Place(below, 3, &down);
  ROLE* a = main->list.LayRoleAt(1);
  ROLE* b = main->list.LayRoleAt(2);
  ROLE* c = main->list.LayRoleAt(3);
  // Shift and Tab with nothing focused takes the last button.
  Key(InputKeyDown, HostKeyBackTab);
  EXPECT_EQ(player.focused, c);
  Key(InputKeyDown, HostKeyTab);
  EXPECT_EQ(player.focused, a);
  EXPECT_EQ(a->state, STATE_OVER);
  EXPECT_EQ(c->state, STATE_UP);
  Key(InputKeyDown, HostKeyTab);
  EXPECT_EQ(player.focused, b);
  Key(InputKeyDown, HostKeyTab);
  Key(InputKeyDown, HostKeyTab);
  EXPECT_EQ(player.focused, a);  // wrapped around
  Key(InputKeyDown, HostKeyBackTab);
  EXPECT_EQ(player.focused, c);
  Key(InputKeyDown, HostKeyUp);
  EXPECT_EQ(player.focused, a);
  Key(InputKeyDown, HostKeyRight);
  EXPECT_EQ(player.focused, b);
  Key(InputKeyDown, HostKeyRight);
  EXPECT_EQ(player.focused, b);  // nothing further right
  Key(InputKeyDown, HostKeyLeft);
  EXPECT_EQ(player.focused, a);
  // Enter presses and releases the focused button; Escape drops the focus.
  Key(InputKeyDown, HostKeyEnter);
  EXPECT_EQ(a->state, STATE_DOWN);
  EXPECT_EQ(player.keyObject.data, long(ActionKeyEnter));
  Key(InputKeyUp, HostKeyEnter);
  EXPECT_EQ(a->state, STATE_OVER);
  Key(InputKeyDown, HostKeyEscape);
  EXPECT_EQ(player.focused, nullptr);
  EXPECT_EQ(a->state, STATE_UP);
  // The focus frame is drawn around the focused button in the over state.
  Key(InputKeyDown, HostKeyTab);
  player.SetBackground(0xFFFFFF, 0);
  main->state = TALE_STOPPED;
  player.plotter.SetModified(1);
  player.PlayFrame(0);
  EXPECT_EQ(Pixel(0, 5).red, 0xCC);
  EXPECT_EQ(Pixel(5, 5).green, 255);
}

TEST_F(Stage, BoundKeysFocusTheirButton) {
  BTTN* plain = MakeButton(player, main, 0);
  BTTN* bound = MakeButton(player, main, 600);
  bound->AddTransition(0x0C00 | COND_IDLE_TO_OVER_UP)->actions = Marker(6);
  Place(plain, 1);
  Place(bound, 2);
  script.log.clear();
  // The Delete key has action code 6; Backspace has 8 and finds nothing.
  Key(InputKeyDown, HostKeyBackspace);
  EXPECT_EQ(player.focused, nullptr);
  Key(InputKeyDown, HostKeyDelete);
  EXPECT_EQ(player.focused, main->list.LayRoleAt(2));
  // The transition of the focus change, then the key's own actions.
  EXPECT_EQ(script.log, (std::vector<std::string>{"6", "6"}));
  struct Case { unsigned key; char16_t c; unsigned code; } cases[] = {
      {HostKeyEnter, 0, 13},   {HostKeyTab, 0, 18},      {HostKeyBackspace, 0, 8}, {HostKeyEscape, 0, 19},
      {HostKeyInsert, 0, 5},   {HostKeyHome, 0, 3},      {HostKeyPageUp, 0, 16},   {HostKeyDelete, 0, 6},
      {HostKeyEnd, 0, 4},      {HostKeyPageDown, 0, 17}, {HostKeyLeft, 0, 1},      {HostKeyRight, 0, 2},
      {HostKeyDown, 0, 15},    {HostKeyUp, 0, 14},       {0x61, u'a', 'a'},        {0x20000 | 0x8024, u'\r', 0},
      {0x40, u'\u00e9', 0},    {0x7F, 127, 127},         {0x1F, 31, 0},
  };
  for (auto& c : cases) EXPECT_EQ(FLSH::ActionKeyCode(c.key, c.c), c.code) << std::hex << c.key;
}

TEST_F(Stage, ExploringButtonsFromEitherEnd) {
  Place(MakeButton(player, main, 0), 1);
  Place(MakeButton(player, main, 0), 2);
  std::vector<int> seen;
  static std::vector<int>* record;
  record = &seen;
  auto visit = [](BTTN*, ROLE* role, EXPL_RSLT*) {
    record->push_back(role->depth);
    return 0;
  };
  EXPL_RSLT search;
  main->list.ExploreButtons(visit, &search, 0);
  main->list.ExploreButtons(visit, &search, EXPLORE_TOPMOST);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 2, 1}));
  // The topmost button under the pointer is the one found.
  search.x = search.y = 5;
  EXPECT_EQ(main->list.ExploreButtons(&BTTN::TestHook, &search, EXPLORE_TOPMOST), 1);
  EXPECT_EQ(search.found, main->list.LayRoleAt(2));
}

TEST_F(Stage, ClipsWithPointerHandlersActAsButtons) {
  SPRT* sprite = Sprite({Own(Box(0, 0, 200, 200, 0))});
  // A plain clip over it has no pointer handlers: it is passed through.
  MTRX over;
  over.translateX = 100;
  Place(Sprite({Own(Box(0, 0, 200, 200, 0))}), 9, &over);
  LIST<SHND>& handlers = Handlers({{EVENT_ROLL_OVER, 1}, {EVENT_ROLL_OUT, 2}, {EVENT_PRESS, 3}, {EVENT_RELEASE, 4},
                                   {EVENT_RELEASE_OUTSIDE, 5}, {EVENT_DRAG_OVER, 6}, {EVENT_DRAG_OUT, 7}});
  Place(sprite, 1, nullptr, 0, &handlers, PointerClipEvents);
  ROLE* clip = main->list.LayRoleAt(1);
  script.log.clear();
  Event(InputMove, 7, 5);  // under the plain clip too
  EXPECT_EQ(player.hovered, clip);
  EXPECT_EQ(host.cursors.back(), 1);
  Event(InputPress, 7, 5);
  Event(InputRelease, 7, 5);
  Event(InputMove, 40, 40);
  EXPECT_EQ(player.hovered, nullptr);
  Event(InputMove, 5, 5);
  Event(InputPress, 5, 5);
  Event(InputMove, 40, 40);
  Event(InputMove, 5, 5);
  Event(InputMove, 40, 40);
  Event(InputRelease, 40, 40);
  EXPECT_EQ(clip->state, STATE_UP);
  EXPECT_EQ(script.log, (std::vector<std::string>{"1", "3", "4", "2", "1", "3", "7", "6", "7", "5"}));
  // Hidden clips and clips without handlers are not found.
  main->list.SetRoleVisible(clip, 0);
  Event(InputMove, 5, 5);
  EXPECT_EQ(player.hovered, nullptr);
  // A hook alone makes a clip answer.
  main->list.SetRoleVisible(clip, 1);
  clip->timeline->handlers = nullptr;
  clip->timeline->hooks[HOOK_RELEASE] = reinterpret_cast<SFNC*>(uintptr_t(5));
  Event(InputMove, 6, 5);
  EXPECT_EQ(player.hovered, clip);
}

TEST_F(Stage, KeyPressReachesAClipWhenNoButtonTakesIt) {
  SPRT* sprite = Sprite({Own(Box(0, 0, 200, 200, 0))});
  LIST<SHND>& keyed = Handlers({{EVENT_KEY_PRESS, 4}}, 'k');
  Place(sprite, 1, nullptr, 0, &keyed, EVENT_KEY_PRESS);
  script.log.clear();
  Key(InputKeyDown, 'j', u'j');
  EXPECT_TRUE(script.log.empty());
  Key(InputKeyDown, 'k', u'k');
  EXPECT_EQ(script.log, std::vector<std::string>{"4"});
}

TEST_F(Stage, LeavingAButtonMayTakeAwayTheRoleUnderThePointer) {
  // The outer button shows a sprite when over, holding an inner button
  // beside it; moving onto the inner one takes the outer one back to up,
  // which removes the sprite and the inner button with it.
  BTTN* inner = MakeButton(player, main, 400);
  SPRT* holder = Sprite({inner});
  BTTN* outer = MakeButton(player, main, 0);
  BTTN_FRMT r;
  r.depth = 2;
  r.states = STATE_OVER;
  r.character = holder;
  outer->InsertRecord(r);
  Place(outer, 1);
  Event(InputMove, 5, 5);
  ROLE* role = main->list.LayRoleAt(1);
  ASSERT_EQ(player.hovered, role);
  ASSERT_NE(role->timeline, nullptr);
  EXPECT_EQ(Event(InputMove, 25, 5), 1);
  EXPECT_EQ(role->state, STATE_UP);
  EXPECT_EQ(role->timeline, nullptr);
  EXPECT_EQ(player.hovered, nullptr);
  // Pressed on the outer button, the same move keeps nothing dangling either.
  Event(InputMove, 5, 5);
  Event(InputPress, 5, 5);
  Event(InputMove, 25, 5);
  Event(InputRelease, 25, 5);
  EXPECT_EQ(player.focused, nullptr);
}

TEST_F(Stage, DestroyingThePlayerCallsNoHost) {
  auto* other = new FLSH;
  other->evaluator = &script;
  ASSERT_EQ(other->Configure(&host), 1);
  ASSERT_EQ(other->SetDimensions(PAIR(100, 100)), 1);
  other->plotter.matrix.scaleX = other->plotter.matrix.scaleY = 1.6f;
  TALE* story = other->mainTimeline;
  BTTN* b = MakeButton(*other, story, 0);
  story->list.PlaceObject(b, 1, nullptr, nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr, 0);
  MOVIE_EVNT e{};
  e.pointer.kind = InputMove;
  e.pointer.x = e.pointer.y = 5;
  other->HandleEvent(e);
  ASSERT_EQ(other->hovered, story->list.LayRoleAt(1));
  size_t calls = host.cursors.size();
  delete other;
  EXPECT_EQ(host.cursors.size(), calls);
}

TEST(Objects, FreeEntriesAreReused) {
  FLSH player;
  EXPECT_EQ(player.global.kind, SOBJ_GLOBAL);
  EXPECT_EQ(player.keyObject.kind, SOBJ_KEY);
  SOBJ* a = player.MakeObject(7, 1);
  SOBJ* b = player.MakeObject(8, 2);
  ASSERT_TRUE(a && b && a != b);
  SVRB member;
  a->members.AppendItem(&member);
  player.FreeObject(a);
  EXPECT_EQ(a->kind, SOBJ_FREE);
  EXPECT_EQ(a->members.count, 0);
  SOBJ* c = player.MakeObject(9, 3);
  EXPECT_EQ(c, a);
  EXPECT_EQ(c->kind, 9);
  EXPECT_EQ(c->data, 3);
  EXPECT_EQ(player.objects.count, 2);
}

// A movie's own sprite and button tags play as the hand-built ones do.
// A shape placed with a blend mode, a filter or bitmap caching (PlaceObject3)
// is drawn as a plain placement: blend modes and filters are applied to
// bitmaps only, and caching is not acted on.
TEST_F(Stage, ShapesPlacedWithBlendModesOrFiltersDrawPlainly) {
  using swf::Bytes;
  auto box = [](int id, uint32_t rgb) { return swf::SolidBox(id, rgb, 200, 200); };
  // flags (character and the given extras), depth, character, then the extras' fields.
  auto place3 = [](int depth, int id, int extras, const Bytes& fields, int tx) {
    Bytes b{uint8_t(0x02 | (tx ? 0x04 : 0)), uint8_t(extras >> 8)};
    swf::U16(b, depth);
    swf::U16(b, id);
    if (tx) {
      swf::Matrix m;
      m.tx = tx;
      swf::Append(b, swf::MatrixBytes(m));
    }
    swf::Append(b, fields);
    return swf::Tag(70, b);
  };
  Bytes dropShadow{1, 0, 0, 0, 0, 255,     0, 0, 4, 0,  0, 0, 4, 0,  0x0F, 0xC9, 0, 0,
                   0, 0, 4, 0,  0, 1,  0x21};  // black, blur 4 x 4, 45 degrees, 4 pixels away
  swf::Movie m;
  m.version = 8;
  m.width = m.height = 2000;
  m.Add(box(1, 0x00FF00)).Add(box(2, 0xFF0000));
  m.Add(swf::PlaceObject2(1, 1));
  m.Add(place3(2, 2, 0x200, Bytes{8}, 0));            // add
  m.Add(place3(3, 2, 0x100, dropShadow, 1000));       // a drop shadow
  m.Add(place3(4, 2, 0x400, Bytes{1}, 1610));        // cached as a bitmap, at 80.5 pixels
  m.Add(swf::ShowFrame()).Add(swf::End());
  Bytes movie = m.Plain();
  main->ParseSource(movie.data(), int(movie.size()));
  player.PlayFrame(0);
  EXPECT_EQ(Pixel(5, 5).LayRgb(), 0xFF0000);   // red, not red added to green
  EXPECT_EQ(Pixel(55, 5).LayRgb(), 0xFF0000);  // the shadowed box itself
  for (int d = 1; d <= 4; d++) EXPECT_EQ(Pixel(59 + d, 9 + d).LayRgb(), 0xFFFFFF) << "no shadow " << d;
  // The cached box keeps its half-covered column: its outline is not snapped to whole pixels.
  EXPECT_NE(Pixel(80, 5).LayRgb(), 0xFF0000);
  EXPECT_NE(Pixel(80, 5).LayRgb(), 0xFFFFFF);
  EXPECT_EQ(Pixel(85, 5).LayRgb(), 0xFF0000);
}

TEST_F(Stage, MovieWithASpriteAndAButtonPlays) {
  using swf::Bytes;
  auto box = [](int id, uint32_t rgb) { return swf::SolidBox(id, rgb, 200, 200); };
  swf::Matrix right;
  right.tx = 400;
  Bytes sprite;
  swf::Append(sprite, swf::PlaceObject2(1, 2, &right));
  swf::Append(sprite, swf::ShowFrame());
  swf::Append(sprite, swf::End());
  Bytes plain = swf::Cxform({}, {}, true);
  swf::Movie m;
  m.width = m.height = 2000;
  m.Add(box(1, 0xFF0000)).Add(box(2, 0x00FF00)).Add(swf::DefineSprite(3, 1, sprite));
  m.Add(swf::DefineButton2(4, 0,
                           {swf::ButtonRecord(STATE_UP | STATE_HIT, 1, 1, {}, plain),
                            swf::ButtonRecord(STATE_OVER | STATE_DOWN, 2, 1, {}, plain)},
                           {{COND_OVER_UP_TO_OVER_DOWN, Bytes{4, 0}},
                            {COND_OVER_DOWN_TO_OVER_UP, Bytes{8, 0}}}));
  m.Add(swf::PlaceObject2(1, 4)).Add(swf::PlaceObject2(2, 3)).Add(swf::ShowFrame()).Add(swf::End());
  Bytes movie = m.Plain();
  main->ParseSource(movie.data(), int(movie.size()));
  player.PlayFrame(0);
  EXPECT_EQ(Pixel(5, 5).LayRgb(), 0xFF0000);
  EXPECT_EQ(Pixel(25, 5).LayRgb(), 0x00FF00);  // the sprite's own frame
  EXPECT_EQ(Pixel(15, 5).LayRgb(), 0xFFFFFF);
  ROLE* button = main->list.LayRoleAt(1);
  ASSERT_NE(button, nullptr);
  script.log.clear();
  Event(InputMove, 5, 5);
  Event(InputPress, 5, 5);
  EXPECT_EQ(button->state, STATE_DOWN);
  player.PlayFrame(100);
  EXPECT_EQ(Pixel(5, 5).LayRgb(), 0x00FF00);
  Event(InputRelease, 5, 5);
  EXPECT_EQ(script.log, (std::vector<std::string>{"4", "8"}));
}

}  // namespace
