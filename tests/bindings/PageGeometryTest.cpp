// Element geometry as scripts read it from a real page's layout: box
// measures, offsets, rectangles and scroll offsets, brought up to date
// after a script's change. Every expected value is worked out by hand from
// the page's style.
#include "ScriptPageKit.h"

#include <string>

#include "sys/Events.h"

namespace {

// Body content starts at (4, 4). #a: margin 10, border 2, padding 5,
// content 100 x 50, so its border box is 114 x 64 at (14, 14). #s follows
// a's margin box (bottom 4 + 84 = 88): a 100 x 40 scrolling box with a
// 1-pixel border holding 300 pixels of content.
const char* kPage =
    "<body style='margin:0; padding:4px; font-size:10px'>"
    "<div id=a style='margin:10px; padding:5px; border:2px solid black; width:100px; height:50px'>x</div>"
    "<div id=s style='width:100px; height:40px; overflow:auto; border:1px solid black'>"
    "<div id=in style='height:300px; width:50px'></div></div>"
    "<span id=none style='display:none'>n</span>"
    "<div id=log></div><div style='height:2000px'></div></body>";

class PageGeometry : public ScriptPageKit {
};

TEST_F(PageGeometry, BoxMeasuresFollowTheLaidOutBox) {
  Load(kPage);
  Run("var a = document.getElementById('a'), s = document.getElementById('s');"
      "var none = document.getElementById('none');");
  const struct {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"a.offsetWidth", "114"},  {"a.offsetHeight", "64"}, {"a.clientWidth", "110"}, {"a.clientHeight", "60"},
      {"a.clientLeft", "2"},     {"a.clientTop", "2"},     {"a.offsetLeft", "14"},   {"a.offsetTop", "14"},
      {"a.scrollWidth", "114"},  {"a.scrollTop", "0"},     {"s.clientHeight", "40"}, {"s.offsetTop", "88"},
      {"s.scrollHeight", "300"}, {"none.offsetWidth", "0"}, {"none.offsetParent", "null"},
      {"a.offsetParent === document.body", "true"},
      {"a.getBoundingClientRect()", "{\"x\":14,\"y\":14,\"width\":114,\"height\":64,\"left\":14,\"top\":14,"
                                    "\"right\":128,\"bottom\":78}"},
      {"none.getBoundingClientRect()", "null"},
      {"a.getClientRects().length", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(Read(c.expression), c.expected) << c.expression;
}

TEST_F(PageGeometry, AScriptsChangeIsLaidOutBeforeItReadsTheBox) {
  Load(kPage);
  // No layout pass runs between the write and the reads.
  EXPECT_EQ(Read("(function () { var a = document.getElementById('a');"
                 "a.style.width = '200px'; var w = a.offsetWidth;"
                 "a.style.borderLeftWidth = '7px'; return [w, a.offsetWidth, a.clientLeft,"
                 "document.getElementById('s').offsetTop]; })()"),
                 "[214,219,7,88]");
  // A new element is placed at once: under #a's margin box, pushing #s down.
  EXPECT_EQ(Read("(function () { var d = document.createElement('div'); d.style.height = '30px';"
                 "document.body.insertBefore(d, document.getElementById('s'));"
                 "return [d.offsetTop, d.offsetHeight, document.getElementById('s').offsetTop]; })()"),
            "[88,30,118]");
}

TEST_F(PageGeometry, ScrollOffsetsAreClampedAndMoveTheContent) {
  Load(kPage);
  Run("var s = document.getElementById('s'), inner = document.getElementById('in');");
  // The inner box's top edge: s's border box top 88, its border 1.
  EXPECT_EQ(Read("inner.getBoundingClientRect().top"), "89");
  const struct {
    const char* write;
    const char* expected;  // scrollTop, then the inner box's top
  } cases[] = {
      {"s.scrollTop = 50", "[50,39]"},
      {"s.scrollTop = 1000", "[260,-171]"},  // 300 - 40 at most
      {"s.scrollTop = -5", "[0,89]"},
      {"s.scrollTo(0, 20)", "[20,69]"},
      {"s.scrollLeft = 30", "[20,69]"},  // nothing overflows across
      {"s.scrollTop = 'x'", "[20,69]"},
  };
  for (const auto& c : cases) {
    Run(c.write);
    EXPECT_EQ(Read("[s.scrollTop, inner.getBoundingClientRect().top]"), c.expected) << c.write;
  }
  EXPECT_EQ(Read("s.scrollLeft"), "0");
  EXPECT_EQ(Read("s.firstChild.scrollTop"), "0");
}

TEST_F(PageGeometry, ThePageScrollsThroughItsRootElement) {
  Load(kPage);
  Run("var root = document.documentElement, a = document.getElementById('a');");
  EXPECT_EQ(Read("[root.clientHeight > 2000, root.scrollHeight > 2000]"), "[true,true]");
  Run("root.scrollTop = 100");
  EXPECT_EQ(Read("[root.scrollTop, a.getBoundingClientRect().top, a.offsetTop]"), "[100,-86,14]");
  Run("root.scrollTop = -40");
  EXPECT_EQ(Read("[root.scrollTop, a.getBoundingClientRect().top]"), "[0,14]");
}

TEST_F(PageGeometry, AnInlineElementOverSeveralLinesHasOneRectangleALineAndTheirUnion) {
  Load("<body style='margin:0; font-size:10px; line-height:20px'><div style='width:60px'>"
       "<span id=w>aaaa bbbb cccc dddd eeee</span></div><div id=log></div></body>");
  // Lines are 20 pixels apart; the union spans them all.
  EXPECT_EQ(Read("(function () { var w = document.getElementById('w'), rects = w.getClientRects(),"
                 "all = w.getBoundingClientRect(), l = 1e9, r = -1e9, steps = [];"
                 "for (var i = 0; i < rects.length; i++) { l = Math.min(l, rects[i].left);"
                 "r = Math.max(r, rects[i].right); if (i) steps.push(rects[i].top - rects[i - 1].top); }"
                 "return [rects.length > 1, steps.every(function (s) { return s == 20; }),"
                 "all.left == l, all.right == r, all.top == rects[0].top,"
                 "all.bottom == rects[rects.length - 1].bottom]; })()"),
            "[true,true,true,true,true,true]");
}

TEST_F(PageGeometry, AScriptScrollingThePageRunsItsScrollHandlersOnceAtTheNextRelocation) {
  Load(kPage);
  Run("var calls = []; document.body.onscroll = function () { calls.push(scrollY) };"
      "var root = document.documentElement; root.scrollTop = 100; root.scrollTop = 200; scrollTo(0, 300);"
      "scrollBy(0, 10);");
  EXPECT_EQ(Read("[calls, scrollY]"), "[[],310]");
  Advance(1);
  Advance(300);
  EXPECT_EQ(Read("calls"), "[310]");
  // A scroll to where the page already is runs nothing.
  Run("root.scrollTop = 310; scrollTo(0, 310)");
  Advance(1);
  Advance(300);
  EXPECT_EQ(Read("calls"), "[310]");
  Run("scrollBy(0, -10)");
  Advance(1);
  Advance(300);
  EXPECT_EQ(Read("calls"), "[310,300]");
}

// A box scrolled by a script or by the wheel runs its own "scroll" handlers
// (not the page's) once at the next relocation, and only when it moved:
// a scroll clamped to where the box already is runs nothing.
TEST_F(PageGeometry, AScrolledBoxRunsItsScrollHandlersOnceWhenItMoved) {
  Load(kPage);
  Run("var s = document.getElementById('s'), calls = [];"
      "s.onscroll = function (e) { calls.push(e.target.id + (s.scrollTop + s.clientHeight == s.scrollHeight ? 'end'"
      " : s.scrollTop)) };"
      "s.addEventListener('scroll', function () { calls.push('listener') });"
      "document.body.onscroll = function () { calls.push('page') };");
  const struct {
    const char* script;  // null: a turn of the wheel over the box
    const char* calls;
  } steps[] = {
      {"s.scrollTop = 50; s.scrollTop = 80", "[\"s80\",\"listener\"]"},
      {"s.scrollTop = 80; s.scrollLeft = 30", "[]"},
      {nullptr, "[\"s130\",\"listener\"]"},
      {"s.scrollTop = 100000", "[\"send\",\"listener\"]"},
      {"s.scrollTop = 200000", "[]"},
      {nullptr, "[]"},
  };
  for (const auto& step : steps) {
    if (step.script) {
      Run(std::string("calls = [];") + step.script);
    } else {
      Run("calls = []");
      AREA box = Box("s");
      CRSR_EVNT wheel{};
      wheel.kind = EvntPress;
      wheel.button = 5;
      wheel.x = box.left + 20;
      wheel.y = box.top + 20;
      page->OnButtonPress(wheel);
      wheel.kind = EvntRelease;
      page->OnButtonRelease(wheel);
    }
    EXPECT_EQ(Read("calls"), "[]") << "not before the relocation";
    Advance(1);
    Advance(300);
    EXPECT_EQ(Read("calls"), step.calls) << (step.script ? step.script : "the wheel");
  }
}

// A script that reads a box while the page is still being parsed lays the
// page out early; what it changes afterwards shows in the loaded page.
TEST_F(PageGeometry, ChangesAfterALayoutReadDuringParsingShowInTheLoadedPage) {
  const struct {
    const char* name;
    const char* change;  // run after the read, before the rest is parsed
    int height;          // #t's border box height once loaded
  } cases[] = {
      // The border keeps the child's 30-pixel margins inside: 4 + 30 + 10 + 30 + 4.
      {"inline style", "t.style.border = '4px solid lime'", 78},
      {"class", "t.className = 'tall'", 60},
      // The line after the child keeps its bottom margin inside: 10 + 30 + 40.
      {"text appended", "t.appendChild(document.createTextNode('x'))", 80},
      {"child removed", "t.removeChild(t.firstChild)", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Load(std::string("<head><style>.tall { height: 60px }</style></head>"
                     "<body style='margin:0; font-size:10px; line-height:40px'>"
                     "<div id=t><div style='margin:30px 0; height:10px'></div></div>"
                     "<script>var t = document.getElementById('t'); t.clientHeight; document.body.offsetWidth;") +
         c.change + "</script><div id=log></div></body>");
    EXPECT_EQ(Box("t").LayHeight(), c.height);
    Paint();
    EXPECT_EQ(Box("t").LayHeight(), c.height) << "after a later pass";
  }
}

// What the parser adds after a script read a box while the page loads (a
// pass laid out only what was parsed by then) is laid out all the same.
TEST_F(PageGeometry, WhatIsParsedAfterALayoutReadIsLaidOut) {
  const struct {
    const char* read;
    int height;  // #t's once loaded
  } cases[] = {{"var x = 1;", 25}, {"document.body.offsetWidth;", 25}, {"t.clientHeight;", 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read);
    Load(std::string("<body style='margin:0'><div id=t><div style='height:10px'></div><script>var t = "
                     "document.getElementById('t'); ") +
         c.read + "</script><div style='height:15px'></div></div><div id=log></div></body>");
    Paint();
    EXPECT_EQ(Box("t").LayHeight(), c.height);
    EXPECT_EQ(Read("t.offsetHeight"), std::to_string(c.height));
  }
  // Reads on a tree that has not changed since the last need no new pass.
  Load("<body style='margin:0'><div id=t style='height:10px'></div><script>var t = document.getElementById('t');"
       "for (var i = 0; i < 50; i++) t.offsetHeight;</script><div id=log></div></body>");
  const long passes = Layout().cmps.fullPasses;
  EXPECT_LE(passes, 3);
  Paint();
  EXPECT_EQ(Box("t").LayHeight(), 10);
}

}  // namespace
