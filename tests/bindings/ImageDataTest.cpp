// ImageData objects and the context's pixel access: making, reading back the
// built picture, writing into it, and the sizes that are refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "CanvasKit.h"
#include "core/Signature.h"

namespace {

class ImageData : public ::testing::Test {
protected:
  CanvasPage page;
  void SetUp() override {
    ASSERT_TRUE(page.LoadCanvases("<canvas id=c width=40 height=30></canvas>"));
    page.Run("var c = document.getElementById('c'), x = c.getContext('2d')");
  }
  std::string Log(const std::string& script) { return page.Run(script); }
};

TEST_F(ImageData, MadeByTheContextAndTheConstructor) {
  struct {
    const char* expression;
    const char* expected;
  } cases[] = {
      {"var d = x.createImageData(2, 3); return [d.width, d.height, d.data.length, d.data.every(v => v === 0)]",
       "[2,3,24,true]"},
      {"return x.createImageData(0, 5)", "null"},
      {"return x.createImageData(-2, 3)", "null"},
      {"return x.createImageData('2', 3)", "null"},
      {"return x.createImageData(2, '3')", "null"},
      {"return x.createImageData(2)", "null"},
      {"return x.createImageData(65536, 1)", "null"},
      {"return x.createImageData(65535, 1).width", "65535"},
      {"return x.createImageData(30000, 30000)", "null"},
      {"var d = x.createImageData(x.createImageData(3, 1)); return [d.width, d.height, d.data.length]", "[3,1,12]"},
      {"var d = new ImageData(2, 2); return [d.width, d.height, d.data.length]", "[2,2,16]"},
      {"var u = new Uint8Array(16), d = new ImageData(u, 2); u[5] = 9;"
       " return [d.height, d.data === u, d.data[5], d.data === d.data]",
       "[2,true,9,true]"},
      {"var u = new Uint8Array(24), d = new ImageData(u, 2, 3); return d.height", "3"},
      {"return new ImageData(5)", "null"},
      {"var d = new ImageData(2, 2); d.width = 9; return [d.width, x.createImageData(d).width]", "[9,2]"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Log(std::string("console.log(JSON.stringify((function() { ") +
                  c.expression + " })()))"),
              c.expected)
        << c.expression;
  // Wrong sizes throw.
  for (const char* bad : {"new ImageData(new Uint8Array(12), 2)", "new ImageData(0, 1)",
                          "new ImageData(new Uint8Array(16), 2, 3)", "new ImageData(70000, 1)"})
    EXPECT_EQ(Log(std::string("try { ") + bad + "; console.log('made') } catch (e) { console.log('threw') }"), "threw")
        << bad;
}

TEST_F(ImageData, ReadsWhatWasDrawnAtOnce) {
  // In the same script run as the fill, without the page building the
  // picture in between, the canvas holds the fill.
  ASSERT_TRUE(page.Build("c"));
  EXPECT_EQ(Log("x.fillStyle = '#f00'; x.fillRect(10, 10, 10, 10); console.log(x.getImageData(15, 15, 1, 1).data.join())"),
            "255,0,0,255");
  ASSERT_TRUE(page.Build("c"));
  EXPECT_EQ(Log("console.log(x.getImageData(15, 15, 1, 1).data.join(), x.getImageData(5, 5, 1, 1).data.join())"),
            "255,0,0,255 0,0,0,0");
  // Negative sizes extend to the left and upward; outside the canvas is zeros.
  EXPECT_EQ(Log("x.fillRect(0, 0, 1, 1); var d = x.getImageData(-1, 0, 2, 1); console.log(d.width, d.height, d.data.join())"),
            "2 1 0,0,0,0,255,0,0,255");
  ASSERT_TRUE(page.Build("c"));
  EXPECT_EQ(Log("console.log(x.getImageData(-1, 0, 2, 1).data.join(), x.getImageData(-1, 0, -2, 1).data.join(),"
                " x.getImageData(20, 20, -2, -2).data.join(), x.getImageData(0, 0, 0, 1), x.getImageData(0, 0, 1),"
                " x.getImageData(39, 29, 5, 5).data.length)"),
            "0,0,0,0,255,0,0,255 0,0,0,0,0,0,0,0 255,0,0,255,255,0,0,255,255,0,0,255,255,0,0,255 null null 100");
  // The pixmap agrees byte for byte (it holds A, R, G, B).
  PXMP* built = page.Build("c");
  ASSERT_TRUE(built);
  EXPECT_EQ(PixelOf(*built, 19, 19), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(PixelOf(*built, 20, 20), (Rgba{0, 0, 0, 0}));
}

TEST_F(ImageData, WritesIntoThePixmapAndKeepsItsPixelsAcrossBuilds) {
  ASSERT_TRUE(page.Build("c"));
  // A 3 x 2 image of distinct pixels: its source rectangle (1, 0) of 2 x 2
  // goes to the last two arguments.
  Log("var d = x.createImageData(3, 2); for (var i = 0; i < 24; i++) d.data[i] = i * 10;"
      " x.putImageData(d, 1, 0, 2, 2, 5, 6); x.putImageData(d, 0, 0)");
  PXMP* pixmap = page.Picture("c")->LayImage();
  EXPECT_EQ(PixelOf(*pixmap, 5, 6), (Rgba{40, 50, 60, 70}));
  EXPECT_EQ(PixelOf(*pixmap, 6, 6), (Rgba{80, 90, 100, 110}));
  EXPECT_EQ(PixelOf(*pixmap, 5, 7), (Rgba{160, 170, 180, 190}));
  EXPECT_EQ(PixelOf(*pixmap, 4, 6).a, 0);
  EXPECT_EQ(PixelOf(*pixmap, 7, 6).a, 0);
  EXPECT_EQ(PixelOf(*pixmap, 0, 0).a, 0);  // three arguments write nothing
  // A negative destination cuts the left part off and shifts the source.
  Log("x.putImageData(d, 0, 0, 3, 2, -1, 0)");
  EXPECT_EQ(PixelOf(*pixmap, 0, 0), (Rgba{40, 50, 60, 70}));
  EXPECT_EQ(PixelOf(*pixmap, 1, 0), (Rgba{80, 90, 100, 110}));
  EXPECT_EQ(PixelOf(*pixmap, 2, 0).a, 0);
  // Past the canvas and with the buffer replaced under it: nothing outside
  // is touched (ASan watches).
  Log("x.putImageData(d, 0, 0, 3, 2, 38, 29); var e = new ImageData(new Uint8Array(400), 10);"
      " x.putImageData(e, 0, 0, 10, 10, 0, 10); x.putImageData.call(c, d, 0, 0, 3, 2, 0, 0)");
  EXPECT_EQ(PixelOf(*pixmap, 38, 29), (Rgba{0, 10, 20, 30}));
  EXPECT_EQ(PixelOf(*pixmap, 39, 29), (Rgba{40, 50, 60, 70}));
  // The written pixels are the drawing's now: a build keeps them, and what
  // is drawn later goes over them.
  PXMP* rebuilt = page.Build("c");
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(PixelOf(*rebuilt, 5, 6), (Rgba{40, 50, 60, 70}));
  EXPECT_EQ(PixelOf(*rebuilt, 39, 29), (Rgba{40, 50, 60, 70}));
  EXPECT_EQ(Log("x.fillStyle = '#00f'; x.fillRect(6, 6, 1, 1);"
                " console.log(x.getImageData(5, 6, 2, 1).data.join(), x.getImageData(0, 0, 1, 1).data.join())"),
            "40,50,60,70,0,0,255,255 40,50,60,70");
  rebuilt = page.Build("c");
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(PixelOf(*rebuilt, 5, 6), (Rgba{40, 50, 60, 70}));
  EXPECT_EQ(PixelOf(*rebuilt, 6, 6), (Rgba{0, 0, 255, 255}));
}

// Every kind of drawing reads back in the same script run, whether or not
// the picture was built before; a drawing over a read keeps going.
TEST_F(ImageData, EveryDrawingCallReadsBackAtOnce) {
  struct {
    const char* draw;  // draws around (20, 15) in red on the transparent canvas
    const char* at;    // the pixel read, then what it must be
    const char* pixel;
  } cases[] = {
      {"x.fillRect(18, 13, 4, 4)", "20, 15", "255,0,0,255"},
      {"x.lineWidth = 4; x.strokeRect(10, 10, 20, 10)", "20, 10", "255,0,0,255"},
      {"x.beginPath(); x.rect(18, 13, 4, 4); x.fill()", "20, 15", "255,0,0,255"},
      {"x.beginPath(); x.moveTo(0, 15); x.lineTo(40, 15); x.lineWidth = 6; x.stroke()", "20, 15", "255,0,0,255"},
      {"x.fill(new Path2D('M18 13h4v4h-4z'))", "20, 15", "255,0,0,255"},
      {"x.fillRect(0, 0, 40, 30); x.fillStyle = '#00f'; x.fillRect(18, 13, 4, 4)", "20, 15", "0,0,255,255"},
      {"x.fillRect(0, 0, 40, 30); x.fillStyle = '#00f'; x.fillRect(18, 13, 4, 4)", "5, 5", "255,0,0,255"},
      {"x.translate(10, 10); x.fillRect(8, 3, 4, 4)", "20, 15", "255,0,0,255"},
      {"var o = document.createElement('canvas'); o.width = 4; o.height = 4; x.drawImage(o, 0, 0);"
       " x.fillRect(18, 13, 4, 4)",
       "20, 15", "255,0,0,255"},
      {"x.font = '20px sans-serif'; x.fillText('\u2588\u2588\u2588', 0, 25)", "5, 18", "255,0,0,255"},
  };
  for (bool built : {false, true})
    for (const auto& c : cases) {
      CanvasPage fresh;
      ASSERT_TRUE(fresh.LoadCanvases("<canvas id=c width=40 height=30></canvas>"));
      fresh.Run("var c = document.getElementById('c'), x = c.getContext('2d')");
      if (built) {
        ASSERT_TRUE(fresh.Build("c"));
      }
      EXPECT_EQ(fresh.Run(std::string("x.fillStyle = '#f00'; x.strokeStyle = '#f00'; ") + c.draw +
                          "; console.log(x.getImageData(" + c.at + ", 1, 1).data.join())"),
                c.pixel)
          << c.draw << (built ? " (built before)" : "");
    }
  // Read, draw, read: the second read sees the second drawing.
  EXPECT_EQ(Log("x.fillStyle = '#0f0'; x.fillRect(0, 0, 2, 2); var a = x.getImageData(1, 1, 1, 1).data.join();"
                " x.fillStyle = '#00f'; x.fillRect(0, 0, 2, 2); console.log(a, x.getImageData(1, 1, 1, 1).data.join())"),
            "0,255,0,255 0,0,255,255");
}

TEST_F(ImageData, ExportedBlobsSayTheyArePngWhateverTypeWasAsked) {
  EXPECT_EQ(Log("x.fillRect(0, 0, 1, 1); var t = [], f = function(b) { t.push(b.type) };"
                " c.toBlob(f); c.toBlob(f, 'image/jpeg', 0.5); c.toBlob(f, 'image/webp'); console.log(t.join())"),
            "image/png,image/png,image/png");
}

TEST_F(ImageData, CanvasExportIsAPngOfTheDrawing) {
  // Untouched canvases give no data; a drawn one its PNG, in memory.
  CanvasPage other;
  ASSERT_TRUE(other.LoadCanvases("<canvas id=c></canvas>"));
  EXPECT_EQ(other.Run("console.log(JSON.stringify(document.getElementById('c').toDataURL()))"), "\"\"");
  std::string url = Log("x.fillStyle = '#0f0'; x.fillRect(0, 0, 4, 4); var u = c.toDataURL(), got = [];"
                        " c.toBlob(function(b) { got.push(b.size > 60) }); console.log(u, got.join())");
  ASSERT_EQ(url.compare(0, 22, "data:image/png;base64,"), 0) << url;
  size_t blank = url.find(' ');
  ASSERT_NE(blank, std::string::npos);
  EXPECT_EQ(url.substr(blank + 1), "true");
  // Decoded by libpng through the picture reader: 40 x 30, green corner.
  std::string base64 = url.substr(22, blank - 22);
  TEXT<unsigned char> png;
  ASSERT_GT(DecodeBase64(base64.data(), long(base64.size()), png), 0);
  PXMP decoded;
  ASSERT_TRUE(ReadPngFile(nullptr, decoded, png.data, int(png.count), 0));
  EXPECT_EQ(decoded.LayWidth(), 40);
  EXPECT_EQ(decoded.LayHeight(), 30);
  if (!decoded.IsFullTinted()) {
    ASSERT_TRUE(decoded.ConvertModel(FullTint));
  }
  EXPECT_EQ(PixelOf(decoded, 3, 3), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(PixelOf(decoded, 4, 4).a, 0);
  // pngcheck accepts the bytes.
  char path[] = "/tmp/canvas-export-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, png.data, size_t(png.count)), png.count);
  close(fd);
  std::string command = std::string("pngcheck -q ") + path + " > /dev/null 2>&1";
  int status = system(command.c_str());
  unlink(path);
  EXPECT_EQ(status, 0);
}

}  // namespace
