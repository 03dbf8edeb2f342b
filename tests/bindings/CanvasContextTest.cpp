// The 2D context of a canvas element: its drawing state as scripts read and
// write it, save and restore, transforms and dashes, paths, and what the
// figures paint once the page builds the picture (pixels read from the
// pixmap and through getImageData).
#include <gtest/gtest.h>

#include <cmath>

#include "CanvasKit.h"

namespace {

// Runs scripts against a canvas's 2D context and checks what they log, or renders the drawing and
// reads single pixels. SetUp leaves the canvas and its context in the script globals c and x,
// which later scripts of the same test share. State written through x therefore lasts from one
// check to the next, and several expectations depend on that order. Checks that need an untouched
// context load a CanvasPage of their own. Drawing only records figures; their pixels can be read
// after a build.
class CanvasContext : public ::testing::Test {
protected:
  CanvasPage page;
  void SetUp() override {
    ASSERT_TRUE(page.LoadCanvases("<body><canvas id=c width=100 height=50></canvas><canvas id=o></canvas>"
                                  "<img id=i><div id=d></div></body>"));
    // 'var' at the top level makes c and x globals, so every later Run in the test sees them. The
    // context name matches in either case and gives the same object; a fatal failure here keeps
    // the test body from running.
    ASSERT_EQ(page.Run("var c = document.getElementById('c'), x = c.getContext('2d');"
                       " console.log(x === c.getContext('2D'), c.getContext('webgl'), x.canvas === c)"),
              "true null true");
  }
  // Runs a script that ends in an expression and gives that expression's JSON.
  std::string Json(const std::string& script) {
    // The script becomes a function body, so it must 'return' its value. Its own variables stay
    // local, while c and x resolve to the globals from SetUp.
    return page.Run("console.log(JSON.stringify((function() { " + script + " })()))");
  }
  // Renders the drawing as it stands at the call, so call it again after drawing more. It gives
  // null if the picture is absent or fails to build, hence the ASSERT before pixels are read.
  PXMP* Built() { return page.Build("c"); }
};

TEST_F(CanvasContext, ANewContextReadsTheDefaults) {
  // Pins this context's own defaults, some of which differ from what browsers report, such as a
  // miterLimit of 4 rather than 10.
  EXPECT_EQ(Json("return [x.fillStyle, x.strokeStyle, x.lineWidth, x.miterLimit, x.lineJoin, x.lineCap,"
                 " x.textAlign, x.fontKerning, x.globalAlpha, x.shadowColor, x.globalCompositeOperation, x.filter,"
                 " x.fontStretch, x.lineDashOffset, x.shadowBlur, x.wordSpacing, x.letterSpacing]"),
            "[\"#000000\",\"#000000\",1,4,\"miter\",\"butt\",\"left\",\"auto\",1,\"rgba(0,0,0,0)\",\"\",\"\",\"\","
            "0,0,0,0]");
  // Only the type of font is checked, so its default text may change without failing here.
  EXPECT_EQ(Json("return [typeof x.font, x instanceof CanvasRenderingContext2D]"), "[\"string\",true]");
}

TEST_F(CanvasContext, PropertiesKeepOnlyWhatTheyAccept) {
  // The cases separate three outcomes. A refused value leaves the old one: lineWidth 2 survives
  // -1. A converted one is stored changed: 2.9 becomes 2 and -3.7 becomes -3, both cut toward
  // zero, and 'end' reads back as "right". An excessive letterSpacing is clamped to 1000. Colour
  // alpha is cut to a byte: 0.5 * 255 gives 127, and 127 / 255 reads as 0.49804.
  struct {
    // One or more statements; where there are two, the first sets a value that a refused second
    // one must leave alone.
    const char* writes;
    const char* read;
    // JSON text, so an expected string carries its own quotes.
    const char* expected;
  } cases[] = {
      {"x.fillStyle = '#f00'", "x.fillStyle", "\"#FF0000\""},
      {"x.fillStyle = '#00ff80'", "x.fillStyle", "\"#00FF80\""},
      {"x.fillStyle = 'rgba(255, 0, 0, 0.5)'", "x.fillStyle", "\"rgba(255,0,0,0.49804)\""},
      {"x.fillStyle = 'none'", "x.fillStyle", "\"transparent\""},
      {"x.fillStyle = '#f00'; x.fillStyle = ''", "x.fillStyle", "\"#FF0000\""},
      {"x.fillStyle = '#f00'; x.fillStyle = 7", "x.fillStyle", "\"#FF0000\""},
      {"x.strokeStyle = 'blue'", "x.strokeStyle", "\"#0000FF\""},
      {"x.lineWidth = '3.5'", "x.lineWidth", "3.5"},
      {"x.lineWidth = NaN", "x.lineWidth", "0"},
      {"x.lineWidth = 2; x.lineWidth = -1", "x.lineWidth", "2"},
      {"x.lineWidth = new Number(6)", "x.lineWidth", "6"},
      {"x.lineWidth = ' 2e1'", "x.lineWidth", "20"},
      {"x.lineWidth = 'abc'", "x.lineWidth", "0"},
      {"x.miterLimit = -3", "x.miterLimit", "4"},
      {"x.lineDashOffset = 2.9", "x.lineDashOffset", "2"},
      {"x.globalAlpha = 0.5", "Math.round(x.globalAlpha * 255)", "128"},
      {"x.globalAlpha = 0.5; x.globalAlpha = 2", "Math.round(x.globalAlpha * 255)", "128"},
      {"x.lineJoin = 'round'", "x.lineJoin", "\"round\""},
      {"x.lineJoin = 'ROUND'", "x.lineJoin", "\"miter\""},
      {"x.lineJoin = 5", "x.lineJoin", "\"miter\""},
      {"x.lineCap = 'square'", "x.lineCap", "\"square\""},
      {"x.lineCap = 'flat'", "x.lineCap", "\"butt\""},
      {"x.textAlign = 'end'", "x.textAlign", "\"right\""},
      {"x.textAlign = 'center'", "x.textAlign", "\"center\""},
      {"x.textAlign = 'middle'", "x.textAlign", "\"center\""},
      {"x.textAlign = 'end'; x.textAlign = 'START'", "x.textAlign", "\"right\""},
      {"x.textAlign = 'end'; x.textAlign = 'start'", "x.textAlign", "\"left\""},
      {"x.fontKerning = 'none'", "x.fontKerning", "\"none\""},
      {"x.fontKerning = 'None'", "x.fontKerning", "\"auto\""},
      {"x.globalCompositeOperation = 'xor'", "x.globalCompositeOperation", "\"xor\""},
      {"x.globalCompositeOperation = 'multiply'; x.globalCompositeOperation = 'plus'",
       "x.globalCompositeOperation", "\"multiply\""},
      {"x.shadowColor = '#0f0'", "x.shadowColor", "\"#00FF00\""},
      {"x.shadowColor = '#0f0'; x.shadowColor = ''", "x.shadowColor", "\"#00FF00\""},
      {"x.wordSpacing = -3.7", "x.wordSpacing", "-3"},
      {"x.letterSpacing = 1e9", "x.letterSpacing", "1000"},
      {"x.shadowOffsetX = 4.5", "x.shadowOffsetX", "4"},
      {"x.filter = 'blur(3px) brightness(120%)'", "x.filter", "\"brightness(120%) blur(3px) \""},
      {"x.textBaseline = 'top'", "x.textBaseline", "\"top\""},
      {"x.canvas = 5", "x.canvas", "5"},
  };
  for (const auto& c : cases) {
    // A fresh context on a fresh canvas for every case.
    CanvasPage fresh;
    ASSERT_TRUE(fresh.LoadCanvases("<canvas id=c></canvas>"));
    EXPECT_EQ(fresh.Run(std::string("var x = document.getElementById('c').getContext('2d'); ") + c.writes +
                        "; console.log(JSON.stringify(" + c.read + "))"),
              c.expected)
        << c.writes;
  }
}

TEST_F(CanvasContext, SaveKeepsOneStateAndDashesRepeatOddLists) {
  // The second save replaces the first, and restore does not use the saved state up. #040506 with
  // width 7 comes back both times; #010203 is lost.
  EXPECT_EQ(Json("x.fillStyle = '#010203'; x.save(); x.fillStyle = '#040506'; x.lineWidth = 7; x.save();"
                 " x.fillStyle = '#070809'; x.lineWidth = 9; x.restore(); var a = [x.fillStyle, x.lineWidth];"
                 " x.fillStyle = '#fff'; x.restore(); return a.concat([x.fillStyle, x.lineWidth])"),
            "[\"#040506\",7,\"#040506\",7]");
  // Needs a context that has never saved, since x already holds a saved state. Here restore
  // changes strokeStyle to transparent, while fillStyle still reads black.
  CanvasPage fresh;
  ASSERT_TRUE(fresh.LoadCanvases("<canvas id=c></canvas>"));
  EXPECT_EQ(fresh.Run("var x = document.getElementById('c').getContext('2d'); x.restore();"
                      " console.log(x.strokeStyle, x.fillStyle)"),
            "transparent #000000");
  // One or three entries are doubled. Five stay as they are, as ten would exceed the eight that
  // are kept, and a ninth entry is dropped. Fractions round, so 2.5 gives 3.
  struct {
    const char* list;
    const char* expected;
  } dashes[] = {
      {"[5]", "[5,5]"},
      {"[1, 2, 3]", "[1,2,3,1,2,3]"},
      {"[1, 2, 3, 4, 5]", "[1,2,3,4,5]"},
      {"[1, 2, 3, 4, 5, 6, 7, 8, 9]", "[1,2,3,4,5,6,7,8]"},
      {"[2.5]", "[3,3]"},
      {"['4', 6]", "[4,6]"},
      {"[]", "[]"},
      {"5", "[]"},
  };
  for (const auto& d : dashes)
    EXPECT_EQ(Json(std::string("x.setLineDash(") + d.list + "); return x.getLineDash()"), d.expected) << d.list;
  // A huge sparse array is read only as far as the painter keeps entries.
  EXPECT_EQ(Json("var a = [3]; a.length = 1e7; x.setLineDash(a); return x.getLineDash().length"), "8");
  // The first call fills the list, so the empty result shows that a call without arguments clears
  // it.
  EXPECT_EQ(Json("x.setLineDash([4]); x.setLineDash(); return x.getLineDash()"), "[]");
}

TEST_F(CanvasContext, TransformsReadBackAndMoveFigures) {
  // Each matrix value is read under both of its names, a with m11 through f with m42.
  EXPECT_EQ(Json("x.setTransform(2, 0, 0, 2, 10, 20); var t = x.getTransform();"
                 " return [t.a, t.m11, t.b, t.m12, t.c, t.m21, t.d, t.m22, t.e, t.m41, t.f, t.m42, t.length]"),
            "[2,2,0,0,0,0,2,2,10,10,20,20,0]");
  // Five arguments are too few: the call is ignored and the matrix set just above still reads
  // back.
  EXPECT_EQ(Json("x.setTransform(1, 2, 3, 4, 5); var t = x.getTransform(); return [t.a, t.d, t.e]"), "[2,2,10]");
  // Members absent from the object take their identity values, so nothing of the earlier scale by
  // 2 remains.
  EXPECT_EQ(Json("x.setTransform({e: 5}); var t = x.getTransform(); return [t.a, t.b, t.c, t.d, t.e, t.f]"),
            "[1,0,0,1,5,0]");
  // Wrong argument counts change nothing; the 5 is left from the setTransform before.
  EXPECT_EQ(Json("x.rotate(1, 2); x.translate(3); var t = x.getTransform(); return [t.a, t.b, t.e]"), "[1,0,5]");
  // The newer matrix acts on user points first: e = 1 + 4 = 5. The opposite order would give 3 * 4
  // + 1 = 13.
  EXPECT_EQ(Json("x.resetTransform(); x.transform(1, 0, 0, 1, 4, 0); x.transform(3, 0, 0, 3, 1, 0);"
                 " var t = x.getTransform(); return [t.a, t.e]"),
            "[3,5]");
  // translate(10, 0) then scale(2, 2): the user point (1, 0) is the canvas
  // point (12, 0), shown by a one-pixel fill there.
  page.Run("x.resetTransform(); x.translate(10, 0); x.scale(2, 2); x.fillStyle = '#f00'; x.fillRect(1, 0, 0.5, 0.5)");
  PXMP* built = Built();
  ASSERT_TRUE(built);
  EXPECT_EQ(PixelOf(*built, 12, 0), (Rgba{255, 0, 0, 255}));
  // The empty neighbours show that the half-unit square, scaled by 2, covers just x 12 to 13 and y
  // 0 to 1.
  EXPECT_EQ(PixelOf(*built, 11, 0).a, 0);
  EXPECT_EQ(PixelOf(*built, 13, 0).a, 0);
  EXPECT_EQ(PixelOf(*built, 12, 1).a, 0);
}

// Alpha of a built pixel.
int AlphaAt(PXMP* p, int x, int y) { return PixelOf(*p, x, y).a; }

TEST_F(CanvasContext, PathsBuildTheFiguresFilled) {
  // lineTo on an empty path adds nothing: the fill covers nothing.
  page.Run("x.lineTo(50, 50); x.lineTo(0, 50); x.fill()");
  PXMP* built = Built();
  ASSERT_TRUE(built);
  // Had the path started at (0, 0), the triangle to (50, 50) and (0, 50) would cover this pixel.
  EXPECT_EQ(AlphaAt(built, 10, 40), 0);
  // Upper and lower halves of a circle by direction, 1 counting as false.
  struct {
    const char* arc;
    // Expected alpha three pixels above and below the centre; y grows downward, so an arc from 0
    // to PI fills the lower half.
    int upper, lower;
  } arcs[] = {
      {"x.arc(25, 25, 10, 0, Math.PI)", 0, 255},
      {"x.arc(25, 25, 10, 0, Math.PI, true)", 255, 0},
      {"x.arc(25, 25, 10, 0, Math.PI, 1)", 0, 255},
      {"x.arc(25, 25, 10, 0, 2 * Math.PI)", 255, 255},
      {"x.arc(25, 25, 10, 0, 9 * Math.PI)", 255, 255},
      {"x.ellipse(25, 25, 10, 5, 0, 0, Math.PI)", 0, 255},
  };
  // The 9 * PI case must be a whole circle: reducing the angle alone would leave PI, a half. The
  // probes at 22 and 28 also lie inside the ellipse, whose vertical radius is 5.
  for (const auto& a : arcs) {
    CanvasPage fresh;
    ASSERT_TRUE(fresh.LoadCanvases("<canvas id=c width=50 height=50></canvas>"));
    fresh.Run(std::string("var x = document.getElementById('c').getContext('2d'); x.beginPath(); ") + a.arc +
              "; x.fill()");
    PXMP* p = fresh.Build("c");
    ASSERT_TRUE(p);
    EXPECT_EQ(AlphaAt(p, 25, 22), a.upper) << a.arc;
    EXPECT_EQ(AlphaAt(p, 25, 28), a.lower) << a.arc;
    EXPECT_EQ(AlphaAt(p, 40, 25), 0) << a.arc;
  }
}

TEST_F(CanvasContext, RoundedRectanglesScaleRadiiThatDoNotFit) {
  // The three spellings of one radius draw the same; on 100 x 20 a radius of
  // 20 becomes 10, so the corner pixel stays empty while (10, 1) is inside.
  std::vector<std::vector<uint8_t>> pictures;
  for (const char* radius : {"10", "[10]", "[10, 10, 10, 10]", "20"}) {
    CanvasPage fresh;
    ASSERT_TRUE(fresh.LoadCanvases("<canvas id=c width=120 height=40></canvas>"));
    fresh.Run(std::string("var x = document.getElementById('c').getContext('2d'); x.roundRect(10, 10, 100, 20, ") +
              radius + "); x.fill()");
    PXMP* p = fresh.Build("c");
    ASSERT_TRUE(p);
    EXPECT_EQ(AlphaAt(p, 10, 10), 0) << radius;
    // The point (10, 1) inside the rectangle is (20, 11) on the canvas, since the rectangle starts
    // at (10, 10).
    EXPECT_EQ(AlphaAt(p, 20, 11), 255) << radius;
    EXPECT_EQ(AlphaAt(p, 60, 20), 255) << radius;
    // Copies the bytes, because the page and its picture end with this iteration.
    pictures.emplace_back(p->LayRaster(), p->LayRaster() + p->rasterSize);
  }
  EXPECT_EQ(pictures[0], pictures[1]);
  EXPECT_EQ(pictures[0], pictures[2]);
  // Radius 20 needs 40 of the height of 20, so it is halved to 10 and must match the first picture
  // byte for byte.
  EXPECT_EQ(pictures[0], pictures[3]);
  // Other list lengths give square corners.
  CanvasPage square;
  ASSERT_TRUE(square.LoadCanvases("<canvas id=c width=120 height=40></canvas>"));
  square.Run("var x = document.getElementById('c').getContext('2d'); x.roundRect(10, 10, 100, 20, [5, 5, 5]); x.fill()");
  EXPECT_EQ(AlphaAt(square.Build("c"), 10, 10), 255);
}

TEST_F(CanvasContext, HugeArcsReturnAtOnce) {
  // Angles reduced to one turn and radii clamped: these return at once and
  // the page goes on drawing.
  EXPECT_EQ(page.Run("x.beginPath(); x.arc(50, 50, 10, 1e20, 1e20 + 3); x.arc(0, 0, 1e9, 0, 1e300);"
                     " x.ellipse(0, 0, 1e12, 1e12, 1e200, -1e300, 1e300, true); x.fill(); console.log('on')"),
            "on");
  page.Run("x.beginPath(); x.fillStyle = '#00f'; x.fillRect(0, 0, 1, 1)");
  PXMP* built = Built();
  ASSERT_TRUE(built);
  // The pixel is at the centre of the huge figures, so blue shows that the later rectangle was
  // painted over them.
  EXPECT_EQ(PixelOf(*built, 0, 0), (Rgba{0, 0, 255, 255}));
}

}  // namespace
