// CSS transitions and keyframe animations on a page's one timer: the step
// period by duration, 16.16 interpolation, colours that fade only their
// top byte from or to 0, negative delays, reuse, pausing, and records that
// go with their element, all on the test clock.
#include "PageKit.h"

#include <climits>

#include "docs/Transitions.h"
#include "style/Categories.h"

namespace {

// The expected rows follow one rule. The step is 50 ms doubled once for each whole 5000 ms of
// duration, with at most 24 doublings. The count is duration / step rounded down, but at least 1,
// and the increment is 0x10000 / count rounded down. For 20000 ms that gives 50 << 4 = 800, 20000
// / 800 = 25 and 65536 / 25 = 2621 = 0xA3D.
TEST(TransitionTiming, StepsDoubleEveryFiveSecondsAndLongDurationsTakeOneDefinedStep) {
  struct ROW {
    int32_t duration;
    int step, steps;
    uint32_t increment;
  };
  // The rows sit on the edges: 4999 and 5000 lie either side of the first doubling, and 129999
  // would need 25 doublings but is held at 24. INT_MAX still holds two steps of 50 << 24. Zero and
  // negative durations take one 50 ms step, so the division never has a zero count.
  const ROW rows[] = {
      {300, 50, 6, 0x2AAA},      {4999, 50, 99, 0x10000 / 99}, {5000, 100, 50, 0x10000 / 50},
      {6000, 100, 60, 0x444},    {20000, 800, 25, 0xA3D},      {44999, 12800, 3, 0x5555},
      {45000, 25600, 1, 0x10000}, {129999, 50 << 24, 1, 0x10000}, {300000, 50 << 24, 1, 0x10000},
      {INT_MAX, 50 << 24, 2, 0x8000}, {0, 50, 1, 0x10000},  {-400, 50, 1, 0x10000},
  };
  for (const ROW& r : rows) {
    TRNS_TIMING t = TransitionTiming(r.duration);
    EXPECT_EQ(t.step, r.step) << r.duration;
    EXPECT_EQ(t.steps, r.steps) << r.duration;
    EXPECT_EQ(t.increment, r.increment) << r.duration;
  }
}

// Progress is a 16.16 fraction, so 0x10000 is the whole way. 0x2AAA of a 100 px change is 16.67,
// which rounds to 17 in either direction: 117 going up, 183 going down. The seventh increment of a
// six-step transition is 0x12AA6, past 0x10000, and must not overshoot. The INT_MIN to INT_MAX
// case has a difference that does not fit 32 bits.
TEST(TransitionTiming, InterpolationRoundsAndColoursFromOrToZeroFadeOnlyTheirTopByte) {
  EXPECT_EQ(Interpolate(100, 200, 0x2AAA), 117);
  EXPECT_EQ(Interpolate(200, 100, 0x2AAA), 183);
  EXPECT_EQ(Interpolate(-50, 50, 0x8000), 0);
  EXPECT_EQ(Interpolate(100, 200, 0x12AA6), 200) << "past the end is the end";
  EXPECT_EQ(Interpolate(INT_MIN, INT_MAX, 0xFFFF), 2147418111) << "no overflow";
  struct ROW {
    uint32_t from, to, progress, expected;
  };
  // Only a colour that is 0 as a whole gets the special fade. The last row starts with a zero top
  // byte but a non-zero value, so all its bytes move: 0 to 0xFF gives 0x40 a quarter of the way,
  // and 0x10 to 0x20 gives 0x14.
  const ROW rows[] = {
      {0, 0xFFFF0000, 0x8000, 0x80FF0000},           // from 0: red's channels at once
      {0xFFFF0000, 0, 0x8000, 0x80FF0000},           // to 0: the old channels stay
      {0xFF000000, 0xFF0000FF, 0x8000, 0xFF000080},  // both non-zero: every byte
      {0x00000010, 0xFF000020, 0x4000, 0x40000014},
  };
  for (const ROW& r : rows) EXPECT_EQ(InterpolateColour(r.from, r.to, r.progress), r.expected) << std::hex << r.from;
}

class Transitions : public PageKit {
protected:
  // Builds an entry that runs once. The empty braces zero the fields not set here, so play starts
  // as 0, the value the pause test writes back to resume. A negative delay means that part of the
  // duration has already gone by.
  ELMT_MRPH Entry(unsigned property, int duration, int delay = 0) {
    ELMT_MRPH m{};
    m.property = uint16_t(property);
    m.timing = 2;
    m.duration = duration;
    m.delay = delay;
    m.repeat = 1;
    return m;
  }
  // Starts a width transition of the element from `from` to `to` pixels.
  int StartWidth(HTML_ELMT* e, int from, int to, ELMT_MRPH entry) {
    // The two ends travel separately: `before` carries the width shown so far, and the element's
    // format already holds the target when StartTransition is called. If a width record is already
    // running for the element, it starts from the width on show and the one in `before` is not
    // used.
    SHWN before = SHWN::Of(*e->format);
    before.width = from;
    e->format->width = to;
    return page->StartTransition(e, nullptr, TRNS_WIDTH, entry, &before);
  }
};

TEST_F(Transitions, A300MsWidthTransitionStepsEvery50MsAndEndsAtTheSeventhStep) {
  Load("<body><div id=a>x</div></body>");
  HTML_ELMT* a = E("a");
  // Each hook number is one bit of the mask. The shifted 1 is 64 bits wide, so the shift stays
  // defined for hook numbers above 31.
  a->hooked |= (uint64_t(1) << TRNS_HOOK_START) | (uint64_t(1) << TRNS_HOOK_END);
  ASSERT_EQ(StartWidth(a, 100, 200, Entry(CSS_CATEGORY_WIDTH, 300)), 1);
  EXPECT_EQ(Scripts().Count(TRNS_HOOK_START), 1u);
  ASSERT_EQ(page->transitions.count, 1u);
  EXPECT_EQ(page->transitions.head->increment, 0x2AAAu);
  EXPECT_EQ(page->transitions.head->step, 50);
  EXPECT_TRUE(page->flags & PBLC::TransitionsRunning);
  // Step k shows 100 + round(k * 0x2AAA * 100 / 0x10000); the first at once.
  const int expected[] = {117, 133, 150, 167, 183, 200};
  Advance(1);
  // The steps fall at 1, 51, 101, 151, 201 and 251 ms. Each round checks the value just after its
  // step and again 49 ms later, then moves the last millisecond onto the next step.
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(a->format->width, expected[k]) << "step " << k + 1;
    EXPECT_EQ(Scripts().Count(TRNS_HOOK_END), 0u);
    Advance(49);
    EXPECT_EQ(a->format->width, expected[k]) << "no step before 50 ms";
    Advance(1);
  }
  // Six increments make 0xFFFC, just short of 0x10000, so the sixth step already shows 200 by
  // rounding while its record still runs. The seventh, at 301 ms, passes the end, and only then
  // does the end hook run and the record go.
  EXPECT_EQ(a->format->width, 200);
  EXPECT_EQ(Scripts().Count(TRNS_HOOK_END), 1u) << "ended at the seventh step";
  EXPECT_EQ(page->transitions.count, 0u);
  EXPECT_FALSE(page->flags & PBLC::TransitionsRunning);
  // With the record gone nothing may step again, so the end hook's count stays at one.
  Advance(500);
  EXPECT_EQ(Scripts().Count(TRNS_HOOK_END), 1u);
}

TEST_F(Transitions, TheStepPeriodFollowsTheDurationAndLongOnesTakeOneStep) {
  struct ROW {
    int duration, period;
  };
  const ROW rows[] = {{6000, 100}, {20000, 800}};
  Load("<body><div id=a>x</div><div id=b>y</div></body>");
  for (const ROW& r : rows) {
    HTML_ELMT* a = E("a");
    // The 1000 px range makes each step visible: even the smaller increment, 0x444 for 6000 ms,
    // moves the width by 17 px.
    ASSERT_EQ(StartWidth(a, 0, 1000, Entry(CSS_CATEGORY_WIDTH, r.duration)), 1);
    Advance(1);
    int first = a->format->width;
    EXPECT_GT(first, 0);
    Advance(r.period - 1);
    EXPECT_EQ(a->format->width, first) << r.duration;
    Advance(1);
    EXPECT_GT(a->format->width, first) << r.duration;
    // Drops the running record, so the next row starts a new one from 0. Left in place, it would
    // be restarted from the width on show.
    page->ForgetElement(a);
  }
  // 45 s and 300 s: the end value at the first step, then the end.
  for (int duration : {45000, 300000}) {
    // These durations have an increment of 0x10000, so the first step is already at the end value.
    // The end hook follows 50 ms later and does not wait for a nominal step of 25600 ms or more.
    // The recorded hooks are cleared for each duration so that the count starts from zero.
    HTML_ELMT* b = E("b");
    b->hooked |= uint64_t(1) << TRNS_HOOK_END;
    Scripts().hooks.clear();
    ASSERT_EQ(StartWidth(b, 10, 90, Entry(CSS_CATEGORY_WIDTH, duration)), 1);
    Advance(1);
    EXPECT_EQ(b->format->width, 90) << duration;
    Advance(50);
    EXPECT_EQ(Scripts().Count(TRNS_HOOK_END), 1u) << duration;
  }
}

TEST_F(Transitions, ANegativeDelayStartsPartWayAndAPositiveOneWaits) {
  Load("<body><div id=a>x</div><div id=b>y</div></body>");
  HTML_ELMT *a = E("a"), *b = E("b");
  // A delay of -150 ms counts as three 50 ms steps already taken. With the first step's own
  // increment the progress is 4 * 0x2AAA = 0xAAA8, which shows 100 + 66.7, so 167. The record's
  // delay is then 0, as it has been used up.
  ASSERT_EQ(StartWidth(a, 100, 200, Entry(CSS_CATEGORY_WIDTH, 300, -150)), 1);
  EXPECT_EQ(page->transitions.head->progress, 4u * 0x2AAA) << "one for the first step, three elapsed";
  EXPECT_EQ(page->transitions.head->entry.delay, 0);
  ASSERT_EQ(StartWidth(b, 0, 60, Entry(CSS_CATEGORY_WIDTH, 300, 120)), 1);
  Advance(1);
  EXPECT_EQ(a->format->width, 167);
  EXPECT_EQ(b->format->width, 0) << "the value shown before, until the delay ends";
  Advance(100);
  EXPECT_EQ(b->format->width, 0);
  // Due at 120 ms; the timer wakes at most every 50 ms.
  Advance(50);
  // The clock stands at 151 ms, past the delay. The first step shows 60 * 0x2AAA / 0x10000, which
  // rounds to 10.
  EXPECT_EQ(b->format->width, 10);
}

TEST_F(Transitions, ABackgroundFromNothingToRedFadesOnlyItsTopByte) {
  Load("<body><div id=a>x</div></body>");
  HTML_ELMT* a = E("a");
  // Both triggers are set, but only the background has an entry, put in slot 1. Grant gives the
  // writable entries and is checked for null before it is indexed.
  a->transitionTriggers = TRNS_BACKGROUND_COLOR | TRNS_WIDTH;
  ASSERT_NE(a->format->morphs.Grant(), nullptr);
  a->format->morphs.Grant()[1] = Entry(CSS_CATEGORY_BACKGROUND_COLOR, 300);
  SHWN before = SHWN::Of(*a->format);
  before.background = 0;
  a->format->background_color = 0xFFFF0000;
  // Only the colour phase starts, and only the entry's property.
  page->CheckTransitions(a, nullptr, TRNS_PHASE_BOX, &before);
  // The box phase must leave the background's trigger set, or the colour phase after it would find
  // nothing to start.
  EXPECT_EQ(page->transitions.count, 0u);
  page->CheckTransitions(a, nullptr, TRNS_PHASE_COLOURS, &before);
  ASSERT_EQ(page->transitions.count, 1u);
  // Starting the transition uses up its own trigger. The width's trigger stays, since no width
  // transition was started.
  EXPECT_EQ(a->transitionTriggers, unsigned(TRNS_WIDTH));
  uint32_t alpha = 0;
  Advance(1);
  // The top byte has to rise at each step, from 0 to 42 at the first. It reaches 0xFF at the
  // sixth, where the loop leaves before moving the clock. The record therefore still exists here,
  // and the 50 ms after the loop bring the seventh step that ends it.
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(a->format->background_color & 0xFFFFFF, 0xFF0000u) << k;
    EXPECT_GT(a->format->background_color >> 24, alpha) << k;
    alpha = a->format->background_color >> 24;
    if (alpha == 0xFF) break;
    Advance(50);
  }
  EXPECT_EQ(a->format->background_color, 0xFFFF0000u);
  Advance(50);
  EXPECT_EQ(page->transitions.count, 0u);
  // Off: nothing starts.
  PageSettings.transitions = false;
  page->CheckTransitions(a, nullptr, TRNS_PHASE_COLOURS, &before);
  EXPECT_EQ(page->transitions.count, 0u);
}

TEST_F(Transitions, ChangingAPropertyAgainRestartsItsRecordFromWhatIsShown) {
  Load("<body><div id=a>x</div></body>");
  HTML_ELMT* a = E("a");
  ASSERT_EQ(StartWidth(a, 100, 200, Entry(CSS_CATEGORY_WIDTH, 300)), 1);
  Advance(1);
  Advance(50);
  ASSERT_EQ(a->format->width, 133);
  uint32_t number = page->transitions.head->number;
  // Back to 100: from the 133 shown, whatever the caller thought was shown.
  ASSERT_EQ(StartWidth(a, 200, 100, Entry(CSS_CATEGORY_WIDTH, 300)), 1);
  // The same record is used again, as its unchanged number shows. A second record for the width
  // would leave two of them writing one value.
  ASSERT_EQ(page->transitions.count, 1u);
  EXPECT_EQ(page->transitions.head->number, number);
  EXPECT_EQ(page->transitions.head->from.width, 133);
  Advance(1);
  // A sixth of the way from 133 back to 100 is -5.5 less a trace, which rounds to -5, so 128 is
  // shown. The restarted record takes its first step at once, not 50 ms later.
  EXPECT_EQ(a->format->width, 133 + Interpolate(0, -33, 0x2AAA));
}

TEST_F(Transitions, RecordsGoWithTheirElementAndStepsWaitWhileRelocationIsDeferred) {
  Load("<body><div id=outer><div id=a>x</div></div><div id=b>y</div></body>");
  HTML_ELMT *a = E("a"), *b = E("b");
  ASSERT_EQ(StartWidth(a, 0, 100, Entry(CSS_CATEGORY_WIDTH, 1000)), 1);
  ASSERT_EQ(StartWidth(b, 0, 100, Entry(CSS_CATEGORY_WIDTH, 1000)), 1);
  Advance(1);
  int shown = b->format->width;
  // While this flag is set, a timer tick changes no value. The tick due at 51 ms finds it set and
  // puts the next try off to 201 ms, so clearing it at 150 ms has no effect until then.
  page->SetFlags(PBLC::RelocationDeferred);
  Advance(50);
  Advance(99);
  EXPECT_EQ(b->format->width, shown) << "waits while the scroll bar is dragged";
  page->ClearFlags(PBLC::RelocationDeferred);
  Advance(1);
  EXPECT_EQ(b->format->width, shown) << "the next try comes 150 ms after the last";
  Advance(50);
  EXPECT_GT(b->format->width, shown);
  // The outer element leaves the tree: the record of the element inside it goes.
  page->tree.RemoveNode(E("outer"));
  // Removing an ancestor must drop the records of the elements below it too, or a later step would
  // write to an element that has left the tree.
  ASSERT_EQ(page->transitions.count, 1u);
  EXPECT_EQ(page->transitions.head->element, b);
  // A 1000 ms transition has 20 steps, so 1500 ms is more than enough for the rest of them and the
  // ending step.
  for (int i = 0; i < 30; ++i) Advance(50);
  EXPECT_EQ(b->format->width, 100);
  EXPECT_EQ(page->transitions.count, 0u);
}

TEST_F(Transitions, AnInfiniteAnimationRunsUntilPausedAndPausingItKeepsTheTimerForOthers) {
  Load("<head><style>@keyframes fade{from{opacity:0}to{opacity:1}}"
       "#a{animation:fade 1s infinite}</style></head><body><div id=a>x</div><div id=b>y</div></body>");
  HTML_ELMT *a = E("a"), *b = E("b");
  ASSERT_FALSE(a->format->morphs.IsResting());
  // This is a reference to the element's own entry, so the changes to `play` further down are made
  // in the entry itself and not in a copy.
  ELMT_MRPH& entry = a->format->morphs.Grant()[0];  // its own entries: no allocation
  ASSERT_NE(entry.property, 0);
  EXPECT_EQ(entry.repeat, TRNS_INFINITE);
  ASSERT_EQ(page->transitions.count, 1u) << "started as the page was laid out";
  EXPECT_EQ(page->StartTransition(a, nullptr, TRNS_ANIMATION, entry), 0) << "its segment runs";
  Advance(1);
  // The first step of an animation shows its first keyframe, where a transition's first step has
  // already moved on by one increment.
  EXPECT_EQ(a->format->opacity, 0);
  Advance(500);
  int half = a->format->opacity;
  EXPECT_GT(half, 0);
  EXPECT_LT(half, 255);
  // Iterations go on past the duration: the opacity falls back and rises again.
  bool fellBack = false;
  int last = half;
  // The loop covers 3000 ms, three whole iterations of the 1 s animation, so at least one fall
  // from the last keyframe back to the first lies within it.
  for (int i = 0; i < 60; ++i) {
    Advance(50);
    fellBack = fellBack || a->format->opacity < last;
    last = a->format->opacity;
  }
  EXPECT_TRUE(fellBack);
  EXPECT_EQ(page->transitions.count, 1u);
  // Paused: frozen, while a transition of another element still steps.
  entry.play = TRNS_PLAY_PAUSED;
  // The call returns 0 because no new segment starts, and the opacity is held from here on. The
  // checks below compare with the value read right after it.
  EXPECT_EQ(page->StartTransition(a, nullptr, TRNS_ANIMATION, entry), 0) << "its segment runs";
  int frozen = a->format->opacity;
  ASSERT_EQ(StartWidth(b, 0, 100, Entry(CSS_CATEGORY_WIDTH, 300)), 1);
  for (int i = 0; i < 10; ++i) Advance(50);
  EXPECT_EQ(a->format->opacity, frozen);
  EXPECT_EQ(b->format->width, 100);
  // The other element's record has ended and gone, while the paused one is kept so that it can go
  // on later.
  EXPECT_EQ(page->transitions.count, 1u);
  Advance(1000);
  EXPECT_EQ(a->format->opacity, frozen);
  entry.play = 0;
  // Resuming takes the same two moves as pausing: set `play` in the entry, then hand the entry to
  // StartTransition.
  page->StartTransition(a, nullptr, TRNS_ANIMATION, entry);
  for (int i = 0; i < 4; ++i) Advance(50);
  EXPECT_NE(a->format->opacity, frozen) << "runs again when resumed";
}

TEST_F(Transitions, RestylingAnElementWithATransitionStartsItFromTheColourShown) {
  Load("<head><style>#a{background-color:#000080;transition:background-color 300ms}"
       "#a.on{background-color:#ff0000}</style></head><body><div id=a>x</div></body>");
  HTML_ELMT* a = E("a");
  // The style's transition is in slot 1 of the entries. Slot 0 holds the animation in the tests
  // that use keyframes.
  ASSERT_EQ(a->format->morphs[1].property, CSS_CATEGORY_BACKGROUND_COLOR);
  const uint32_t from = a->format->background_color;
  SetAttribute(a, u"class", u"on");
  // The flags say what has to be redone for the element. It is then registered, and
  // ProcessMutations does the work, so the order of these calls matters.
  a->redraw |= HTML_REDRAW_CONFIGURE | HTML_REDRAW_RESTYLE;
  page->RegisterMutation(a);
  page->ProcessMutations();
  ASSERT_EQ(page->transitions.count, 1u);
  EXPECT_EQ(page->transitions.head->from.background, from);
  // The target is taken from the record, because from the first step on the format holds the
  // colour on show and not the style's.
  const uint32_t to = page->transitions.head->to.background;
  EXPECT_NE(to, from);
  Advance(1);
  const uint32_t first = a->format->background_color;
  EXPECT_NE(first, from);
  EXPECT_NE(first, to);
  for (int i = 0; i < 7; ++i) Advance(50);
  EXPECT_EQ(a->format->background_color, to);
  EXPECT_EQ(page->transitions.count, 0u);
}

// A class change restyles the element; the composer starts its geometry
// transitions, and the page is laid out after each step.
class GeometryTransitions : public Transitions {
protected:
  // Takes a class change all the way to the boxes: attribute, restyle, then layout. An empty class
  // name takes the element back to its base rules.
  void Restyle(HTML_ELMT* e, const char16_t* cls) {
    SetAttribute(e, u"class", cls);
    e->redraw |= HTML_REDRAW_CONFIGURE | HTML_REDRAW_RESTYLE;
    page->RegisterMutation(e);
    page->ProcessMutations();
    LayOut();
  }
  void LayOut() { Layout().cmps.Render(nullptr, PAINT_FULL); }
  // Moving the clock changes the elements' formats. The layout after it carries the new values
  // into the boxes that the tests measure.
  void Step(long ms) {
    Advance(ms);
    LayOut();
  }
  static int Width(AREA a) { return a.right - a.left; }
  static int Height(AREA a) { return a.bottom - a.top; }
};

TEST_F(GeometryTransitions, BoxesChangeSizeAndPlaceStepByStepAndEndAtTheStylesValues) {
  Load("<head><style>body{margin:0}div{height:20px}"
       "#w{width:100px;transition:width 300ms}#w.on{width:200px}"
       "#h{width:50px;transition:height 300ms}#h.on{height:80px}"
       "#m{width:50px;position:relative;left:0;transition:left 300ms}#m.on{left:60px}"
       "</style></head><body><div id=w></div><div id=h></div><div id=m></div><div id=after></div></body>");
  HTML_ELMT *w = E("w"), *h = E("h"), *m = E("m");
  ASSERT_EQ(Width(Box("w")), 100);
  Restyle(w, u"on");
  Restyle(h, u"on");
  Restyle(m, u"on");
  // Each of the three elements has its own record. They were started at the same clock time with
  // the same duration, so they step together and one loop can check them all.
  ASSERT_EQ(page->transitions.count, 3u);
  // Until the first step the boxes keep what they showed.
  EXPECT_EQ(Width(Box("w")), 100);
  EXPECT_EQ(Height(Box("h")), 20);
  EXPECT_EQ(m->format->offsets[0], 0);
  const int widths[] = {117, 133, 150, 167, 183, 200};
  const int heights[] = {30, 40, 50, 60, 70, 80};
  const int lefts[] = {10, 20, 30, 40, 50, 60};
  Step(1);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(Width(Box("w")), widths[k]) << "step " << k + 1;
    EXPECT_EQ(Height(Box("h")), heights[k]) << "step " << k + 1;
    EXPECT_EQ(m->format->offsets[0], lefts[k]) << "step " << k + 1;
    // The boxes below follow the changed height.
    EXPECT_EQ(Box("after").top, 20 + heights[k] + 20) << "step " << k + 1;
    Step(49);
    EXPECT_EQ(Width(Box("w")), widths[k]) << "no step before 50 ms";
    Step(1);
  }
  EXPECT_EQ(page->transitions.count, 0u);
  EXPECT_EQ(Width(Box("w")), 200);
  EXPECT_EQ(Height(Box("h")), 80);
  EXPECT_EQ(w->format->width, 200);
  EXPECT_EQ(h->format->height, 80);
  EXPECT_EQ(m->format->offsets[0], 60);
  // A relayout between steps keeps the shown size.
  Restyle(w, u"");
  Step(1);
  const int shown = Width(Box("w"));
  // The way back has begun: 200 towards 100 shows 183 at its first step. The style now says 100,
  // so a relayout that read the style's width would make the box jump. The lines below force such
  // a relayout and expect 183 to stay.
  EXPECT_EQ(shown, 183);
  E("after")->redraw |= HTML_REDRAW_RESTYLE;
  page->RegisterMutation(E("after"));
  page->ProcessMutations();
  Layout().cmps.SetOutdated(w, PAGE::ChangeRelayout);
  LayOut();
  EXPECT_EQ(Width(Box("w")), shown);
}

TEST_F(GeometryTransitions, AnAutomaticWidthStartsFromTheBoxAndNoneRunsToAnAutomaticOne) {
  Load("<head><style>body{margin:0;width:400px}#a{height:20px;padding:0 10px;border:0 solid;"
       "transition:width 300ms}#a.on{width:100px}</style></head><body><div id=a></div></body>");
  HTML_ELMT* a = E("a");
  ASSERT_EQ(Width(Box("a")), 400);
  Restyle(a, u"on");
  ASSERT_EQ(page->transitions.count, 1u);
  // An automatic width has no number to start from, so the laid-out box supplies it: 400 less 10
  // px of padding on each side is 380. At the end the style's 100 px plus the same paddings give a
  // box of 120.
  EXPECT_EQ(page->transitions.head->from.width, 380) << "the box less its paddings";
  EXPECT_EQ(Width(Box("a")), 400);
  for (int i = 0; i < 8; ++i) Step(50);
  EXPECT_EQ(Width(Box("a")), 120);
  // Back to auto: taken at once.
  Restyle(a, u"");
  // An automatic target gives no number to step towards, so no record is made and the layout alone
  // sets the width.
  EXPECT_EQ(page->transitions.count, 0u);
  EXPECT_EQ(Width(Box("a")), 400);
}

TEST_F(GeometryTransitions, MarginTransitionsMoveTheBoxStepByStep) {
  struct ROW {
    const char* transition;
    const char* on;
    int side;  // 0 left, 1 top
  };
  const ROW rows[] = {
      {"margin-left 300ms", "margin-left:60px", 0},
      {"margin 300ms", "margin-top:60px", 1},
      {"all 300ms", "margin:0 0 0 60px", 0},
  };
  for (const ROW& r : rows) {
    Load(std::string("<head><style>body{margin:0}div{height:20px;width:50px;margin:0}#a{transition:") +
         r.transition + "}#a.on{" + r.on + "}</style></head><body><div id=a></div><div id=after></div></body>");
    HTML_ELMT* a = E("a");
    Restyle(a, u"on");
    // One record of kind TRNS_MARGIN serves whether the style names one side, the whole margin or
    // `all`. Several records here would mean that the shorthand had been split by side.
    ASSERT_EQ(page->transitions.count, 1u) << r.transition;
    EXPECT_EQ(page->transitions.head->kind, unsigned(TRNS_MARGIN)) << r.transition;
    // Reads the box anew at each call, since each step lays the page out again.
    auto place = [&] { return r.side ? Box("a").top : Box("a").left; };
    EXPECT_EQ(place(), 0) << r.transition;
    Step(1);
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(place(), 10 * (k + 1)) << r.transition << " step " << k + 1;
      if (r.side) {
        EXPECT_EQ(Box("after").top, 20 + 10 * (k + 1)) << r.transition;
      }
      Step(50);
    }
    EXPECT_EQ(page->transitions.count, 0u) << r.transition;
    EXPECT_EQ(place(), 60) << r.transition;
  }
}

TEST_F(GeometryTransitions, KeyframesOfLengthsStepThroughTheirResolvedValues) {
  // 50% of a 400 px body is 200 px: keyframe lengths resolve like the style's.
  Load("<head><style>body{margin:0;width:400px}div{height:20px}"
       "@keyframes grow{from{width:100px}50%{width:50%}to{width:100px}}"
       "@keyframes slide{from{left:0}to{left:60px}}"
       "#a{width:10px;animation:grow 600ms}"
       "#b{width:10px;position:relative;left:0;animation:slide 300ms 2 forwards}"
       "</style></head><body><div id=a></div><div id=b></div></body>");
  HTML_ELMT *a = E("a"), *b = E("b");
  // Both animations start with the page's first layout, without a class change.
  ASSERT_EQ(page->transitions.count, 2u);
  Step(1);
  // Six steps up from 100 to 200, six down again, each segment 300 ms.
  const int up[] = {100, 117, 133, 150, 167, 183};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(Width(Box("a")), up[k]) << "step " << k + 1;
    EXPECT_EQ(b->format->offsets[0], k * 10) << "step " << k + 1;
    Step(50);
  }
  EXPECT_EQ(Width(Box("a")), 200) << "the middle keyframe";
  // The second segment goes back to 100 in steps of 16 or 17, then the
  // animation ends without fill: the style's own width.
  int last = 200, lowest = 200, count = 0;
  bool again = false;
  // The loop runs while the animation's record can be found, for at most 14 steps. The other
  // element is watched here as well, because its second iteration runs during this segment. It had
  // already reached 50, so an offset below 30 can only come from starting again.
  for (int k = 0; k < 14 && page->transitions.Find(a, TRNS_ANIMATION, a->format->morphs[0].property); ++k) {
    Step(50);
    again = again || b->format->offsets[0] < 30;
    const int now = Width(Box("a"));
    EXPECT_LE(now, last);
    // Leaving before the counting keeps the jump from 100 to the style's 10 px out of `count`,
    // `lowest` and the limit of 17 px a step. The falls counted are 183, 167, 150, 133, 117 and
    // 100.
    if (now == 10) break;  // ended
    EXPECT_LE(last - now, 17);
    if (now < last) ++count;
    lowest = now < lowest ? now : lowest;
    last = now;
  }
  EXPECT_EQ(lowest, 100);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(a->format->width, 10);
  EXPECT_EQ(Width(Box("a")), 10);
  // Two iterations, each from the first keyframe again;
  // filled forwards, the end state stays.
  for (int k = 0; k < 20; ++k) {
    Step(50);
    again = again || b->format->offsets[0] < 30;
  }
  EXPECT_TRUE(again) << "a second iteration";
  EXPECT_EQ(page->transitions.count, 0u);
  // The style's own `left` is 0, so 60 here can only be the last keyframe held by `forwards`. The
  // other animation has no fill and went back to its style's 10 px.
  EXPECT_EQ(b->format->offsets[0], 60);
}

}  // namespace
