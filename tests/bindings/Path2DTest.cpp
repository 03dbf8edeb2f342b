// Path2D objects: the path text each method appends (numbers with '.' under
// any locale), copies and addPath, filling and stroking them on a canvas,
// and the gradient and pattern objects that share the class.
#include <gtest/gtest.h>

#include <clocale>

#include "CanvasKit.h"
#include "bindings/CanvasContext.h"

namespace {

// pathText(p): the text of a Path2D, or null.
void PathTextOf(sxMachine* the) {
  TEXT<char16_t> text;
  if (JsPathText(JsArg(the, 0), text))
    JsReturnText(the, text.data, int32_t(text.count));
  else
    JsReturnNull(the);
}

class Path2D : public ::testing::Test {
protected:
  CanvasPage page;
  void SetUp() override {
    ASSERT_TRUE(page.LoadCanvases("<canvas id=c width=60 height=60></canvas>"));
    page.AddGlobalFunction(u"pathText", PathTextOf, 1);
    page.Run("var x = document.getElementById('c').getContext('2d')");
  }
  std::string Text(const std::string& script) {
    return page.Run("var p = new Path2D(); " + script + "; console.log(JSON.stringify(pathText(p)))");
  }
};

TEST_F(Path2D, MethodsAppendTheirCommands) {
  struct {
    const char* calls;
    const char* text;
  } cases[] = {
      {"", "\"\""},
      {"p.moveTo(10, 20); p.lineTo(30.5, 40)", "\"M 10 20 L 30.5 40 \""},
      {"p.rect(1, 2, 3, 4)", "\"M 1 2 H 4 V 6 H 1 Z \""},
      {"p.arc(5, 6, 7, 0, 1.5, 1)", "\"E 5 6 7 7 0 0 1.5 0 \""},
      {"p.arc(5, 6, 7, 0, 1.5, true)", "\"E 5 6 7 7 0 0 1.5 1 \""},
      {"p.arc(5, 6, 7, 0)", "\"\""},
      {"p.ellipse(1, 2, 3, 4, 0.5, 0, 3.25)", "\"E 1 2 3 4 0.5 0 3.25 0 \""},
      {"p.arcTo(1, 2, 3, 4, 99)", "\"C 1 2 3 4 3 4 \""},
      {"p.quadraticCurveTo(1, 2, 3, 4)", "\"Q 1 2 3 4 \""},
      {"p.bezierCurveTo(1, 2, 3, 4, 5, 6)", "\"C 1 2 3 4 5 6 \""},
      {"p.moveTo(-0.000001, 1/3); p.lineTo(1e6, -2.5)", "\"M 0 0.33333 L 1000000 -2.5 \""},
      {"p.moveTo('7', NaN); p.closePath()", "\"M 7 0 Z \""},
      {"p.moveTo(1)", "\"\""},
      {"p.roundRect(0, 0, 20, 20, 50)",
       "\"M 0 50 A 50 50 0 0 1 50 0 H -30 A 50 50 0 0 1 20 50 V -30 A 50 50 0 0 1 -30 20 H 50 A 50 50 0 0 1 0 -30 Z \""},
      {"p.roundRect(0, 0, 10, 10, [1, 2])",
       "\"M 0 1 A 1 1 0 0 1 1 0 H 8 A 2 2 0 0 1 10 2 V 9 A 1 1 0 0 1 9 10 H 2 A 2 2 0 0 1 0 8 Z \""},
      {"p.moveTo(1, 2); p.addPath(p)", "\"M 1 2 M 1 2 \""},
      {"p.moveTo(1, 2); var q = new Path2D(p); p.lineTo(3, 4); p = q", "\"M 1 2 \""},
      {"p = new Path2D('M 0 0 L 5 5')", "\"M 0 0 L 5 5\""},
      {"p = new Path2D(''); p.lineTo(1, 1)", "\"L 1 1 \""},
      {"p.addPath({}); p.addPath('M 1 1')", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.calls), c.text) << c.calls;
}

TEST_F(Path2D, NumbersUseADotUnderAGermanLocale) {
  const char* was = setlocale(LC_NUMERIC, nullptr);
  std::string saved = was ? was : "C";
  if (!setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale";
  std::string text = Text("p.moveTo(10, 20); p.lineTo(30.5, 40)");
  // Filled under the same locale, the fraction must still be read.
  page.Run("var t = new Path2D(); t.rect(0.5, 0.5, 10.5, 10.5); x.fill(t)");
  PXMP* built = page.Build("c");
  setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(text, "\"M 10 20 L 30.5 40 \"");
  ASSERT_TRUE(built);
  EXPECT_EQ(PixelOf(*built, 5, 5).a, 255);
  EXPECT_EQ(PixelOf(*built, 10, 5).a, 255);
  EXPECT_EQ(PixelOf(*built, 11, 5).a, 0);
  EXPECT_NEAR(PixelOf(*built, 0, 5).a, 128, 1);  // half of the first column
}

TEST_F(Path2D, PathsAreFilledAndStrokedInsteadOfTheCurrentPath) {
  page.Run("x.rect(40, 40, 10, 10); var t = new Path2D(); t.rect(0, 0, 10, 10); x.fillStyle = '#f00'; x.fill(t);"
           " x.strokeStyle = '#00f'; x.lineWidth = 2; x.stroke(new Path2D()); var s = new Path2D('M 20 30 L 50 30');"
           " x.stroke(s)");
  PXMP* built = page.Build("c");
  ASSERT_TRUE(built);
  EXPECT_EQ(PixelOf(*built, 5, 5), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(PixelOf(*built, 45, 45).a, 0);
  EXPECT_EQ(PixelOf(*built, 30, 29), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(PixelOf(*built, 30, 32).a, 0);
}

TEST_F(Path2D, GradientsAndPatternsShareTheClass) {
  EXPECT_EQ(page.Run("var g = x.createLinearGradient(0, 0, 1, 1), p = new Path2D();"
                     " console.log(p instanceof Path2D, p instanceof CanvasGradient, g instanceof Path2D,"
                     " typeof g.addColorStop, typeof p.addColorStop, new CanvasPattern());"
                     " g.moveTo(1, 2); p.addColorStop(0, '#fff'); g.addColorStop(0.5, 5);"
                     " console.log(JSON.stringify(pathText(p)), pathText(g))"),
            "true false false function function null\n\"\" null");
}

}  // namespace

namespace {

// Path texts reach the painter with any numbers: enormous curve control
// points are brought into range instead of subdividing without end.
TEST_F(Path2D, EnormousNumbersInPathTextsStillBuild) {
  page.Run("var t = new Path2D('M 0 0 C 1e300 -1e300 -1e300 1e300 30 30 Z M 5 5 L 1e400 5 L 5 9e307 Z');"
           " t.bezierCurveTo(-1e308, 1e308, 1e308, -1e308, 0, 0); x.fill(t); x.stroke(t); x.clip(t);"
           " x.fillStyle = '#00f'; x.fillRect(0, 0, 60, 60)");
  PXMP* built = page.Build("c");
  ASSERT_TRUE(built);
  EXPECT_EQ(built->LayWidth(), 60);
}

}  // namespace
