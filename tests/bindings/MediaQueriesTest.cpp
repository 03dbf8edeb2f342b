// MediaQueryList objects and the CSS statics through scripts in the
// headless page, whose viewport the test sets: one object per query text,
// the one listener and when it runs, supports conditions, escape.
#include <gtest/gtest.h>

#include <string>

#include "bindings/HeadlessPage.h"
#include "bindings/MediaQueryClass.h"

namespace {

// Tests set the viewport fields directly and then either read matches in a script or call
// EvaluateMediaQueries, which is what leads to listener calls. Changing a field by itself notifies
// nobody. The constructor adds matchMedia as a global over JsMatchMedia, so that scripts can ask
// for lists by query text.
class Page : public HEADLESS_PAGE {
public:
  Page() {
    EXPECT_TRUE(Load("<p id=a>x</p>"));
    AddGlobalFunction(u"matchMedia", JsMatchMedia, 1);
  }
};

TEST(MediaQueries, OneObjectPerQueryText) {
  Page page;
  // Lists are matched by the text as written, so the same condition in capitals gives a second
  // object, and media returns the text unchanged.
  EXPECT_EQ(page.Run("var a = matchMedia('(max-width: 600px)');"
                     "console.log(a === matchMedia('(max-width: 600px)'), a === matchMedia('(MAX-WIDTH: 600px)'),"
                     "a instanceof MediaQueryList, a.media)"),
            "true false true (max-width: 600px)");
  // A list made with new has the empty text, so two of them are one object, and an empty query
  // matches. An argument that is not a text gives undefined, not a list.
  EXPECT_EQ(page.Run("console.log(new MediaQueryList() === new MediaQueryList(), new MediaQueryList().matches,"
                     "JSON.stringify(new MediaQueryList().media), typeof matchMedia(5))"),
            "true true \"\" undefined");
}

TEST(MediaQueries, MatchesFollowsTheViewport) {
  Page page;
  page.viewportWidth = 800;
  page.viewportHeight = 600;
  // At 800 by 600 the width is over 600 and over 700, and the ratio 800/600 is about 1.33, more
  // than 1/1, so narrow and tall are false and wide is true.
  EXPECT_EQ(page.Run("var narrow = matchMedia('(max-width: 600px)'), wide = matchMedia('(min-width: 700px)');"
                     "var tall = matchMedia('(max-aspect-ratio: 1/1)');"
                     "console.log(narrow.matches, wide.matches, tall.matches, matchMedia('print').matches,"
                     "matchMedia('screen and (min-width: 100px)').matches)"),
            "false true false false true");
  // No evaluation is asked for here: matches is worked out from the viewport when read. At 500 by
  // 600 the ratio is about 0.83, so tall turns true along with narrow.
  page.viewportWidth = 500;
  EXPECT_EQ(page.Run("console.log(narrow.matches, wide.matches, tall.matches)"), "true false true");
}

TEST(MediaQueries, OneListenerCalledOncePerCrossing) {
  Page page;
  page.viewportWidth = 800;
  // The second addListener takes the place of the first, so the word first must not turn up in
  // calls. The remaining listener logs true if both its argument and its this are the list.
  EXPECT_EQ(page.Run("var q = matchMedia('(max-width: 600px)'), calls = [];"
                     "function first() { calls.push('first') }"
                     "q.addListener(first); q.addListener(function (list) { calls.push(list === q && this === q) });"
                     "console.log(q.matches)"),
            "false");
  // Reading matches gives the new answer but calls no listener; that is left to
  // EvaluateMediaQueries.
  page.viewportWidth = 500;
  EXPECT_EQ(page.Run("console.log(q.matches, calls.length)"), "true 0");
  // Two calls are expected from four evaluations: true as read at 500 becomes false at 800, and
  // false becomes true at 400. At 700 the answer stays false, and the repeated evaluation at 400
  // finds no change.
  page.viewportWidth = 800;
  page.host.EvaluateMediaQueries();
  page.viewportWidth = 700;
  page.host.EvaluateMediaQueries();
  page.viewportWidth = 400;
  page.host.EvaluateMediaQueries();
  page.host.EvaluateMediaQueries();
  // An empty script run until settled lets listener calls that still wait take place before the
  // log is read.
  page.RunSettled("");
  EXPECT_EQ(page.Run("console.log(calls.join())"), "true,true");
  // Neither call removes the listener: first was replaced earlier, and the new function is a
  // different object. The crossing from 400 to 900 therefore adds a third call.
  EXPECT_EQ(page.Run("q.removeListener(first); q.removeListener(function () {}); console.log(typeof q.matches)"),
            "boolean");
  page.viewportWidth = 900;
  page.host.EvaluateMediaQueries();
  page.RunSettled("");
  EXPECT_EQ(page.Run("console.log(calls.join())"), "true,true,true");
  // An argument that is no function leaves the list without a listener that runs, so the crossing
  // at 100 keeps the count at 3.
  page.Run("q.addListener(5)");
  page.viewportWidth = 100;
  page.host.EvaluateMediaQueries();
  page.RunSettled("");
  EXPECT_EQ(page.Run("console.log(calls.length)"), "3");
}

TEST(MediaQueries, CssStatics) {
  Page page;
  // Each call is an expression put inside console.log. The typeof rows tell a real undefined from
  // a text of that spelling; supports gives undefined, not false, for an empty text or a number.
  struct ROW {
    const char* call;
    const char* expected;
  } rows[] = {
      {"CSS.supports('display', 'flex')", "true"},
      {"CSS.supports('display: grid')", "true"},
      {"CSS.supports('(display: flex) and (color: red)')", "true"},
      {"CSS.supports('display', 'no-such-value')", "false"},
      {"CSS.supports('no-such-property: 1')", "false"},
      {"typeof CSS.supports('')", "undefined"},
      {"typeof CSS.supports(5)", "undefined"},
      {"CSS.supports === MediaQueryList.supports", "true"},
      {"CSS.escape('a b\"1')", "a b\"1"},
      {"CSS.escape('1x')", "1x"},
      {"typeof CSS.escape('')", "undefined"},
      {"CSS.registerProperty({name: '--x'})", "undefined"},
  };
  for (const ROW& row : rows) EXPECT_EQ(page.Run(std::string("console.log(") + row.call + ")"), row.expected) << row.call;
}

// Lists the script dropped go with their records at a collection; a kept
// list stays the one object of its text, and a dropped list with a listener
// still hears the viewport.
TEST(MediaQueries, ListsTheScriptDroppedAreFreed) {
  Page page;
  page.viewportWidth = 800;
  // The loop makes 500 queries, of which i = 1 has the text of the kept list, so 499 further lists
  // are dropped at once. The list with the listener is held by no script variable either.
  page.Run("var kept = matchMedia('(min-width: 1px)'), calls = 0;"
           "matchMedia('(max-width: 600px)').addListener(function () { calls++; });"
           "for (var i = 0; i < 500; i++) matchMedia('(min-width: ' + i + 'px)').matches;");
  page.host.FreeUnreachable(true);
  // The engine's result cell may still hold the last list made.
  EXPECT_LE(page.host.mediaQueries.count, 3);
  // Lists made again after the collection must still answer for the width of 800: true for 700px,
  // false for 900px.
  EXPECT_EQ(page.Run("console.log(kept === matchMedia('(min-width: 1px)'), kept.matches,"
                     "matchMedia('(min-width: 900px)').matches, matchMedia('(min-width: 700px)').matches)"),
            "true true false true");
  // Going from 800 to 500 crosses the 600px limit of the list that no variable holds; the one call
  // shows that its listener kept it alive.
  page.viewportWidth = 500;
  page.host.EvaluateMediaQueries();
  page.RunSettled("");
  EXPECT_EQ(page.Run("console.log(calls)"), "1");
}

}  // namespace
