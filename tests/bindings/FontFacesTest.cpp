// FontFace objects and the document's font set registering faces with the
// page's style manager, and the media stream stand-ins.
#include <gtest/gtest.h>

#include "CanvasKit.h"
#include "core/FormatCodes.h"
#include "docs/DocumentRecord.h"
#include "style/StyleManager.h"

namespace {

// Stands in for the network: each font the style manager asks for becomes a DCMT in downloads, and
// nothing is fetched. A test moves a download along by setting that record's state itself.
class FontFaces : public ::testing::Test {
protected:
  CanvasPage page;
  // The hook hands out raw pointers to these records, so they are held by unique_ptr: the vector
  // may move its elements as it grows, but the records stay where they are.
  std::vector<std::unique_ptr<DCMT>> downloads;
  void SetUp() override {
    ASSERT_TRUE(page.LoadCanvases("<canvas id=c></canvas>"));
    // The page fetches a face's file through its linked-resource hook.
    page.styles.linkedFontHook = [](void* context, const TEXT<char>& address, unsigned format) -> DCMT* {
      // The hook is a plain function without captures and finds the fixture through its context
      // pointer, which has to be the one set as linkedFontContext below.
      auto* self = static_cast<FontFaces*>(context);
      auto d = std::make_unique<DCMT>();
      d->address.Configure(address.data, nullptr, 0);
      d->format = format;
      self->downloads.push_back(std::move(d));
      return self->downloads.back().get();
    };
    page.styles.linkedFontContext = this;
  }
  // The script becomes a function body, so it gives its value with return and its variables do not
  // leak into the next call. Inside arrays undefined comes out as null.
  std::string Json(const std::string& script) {
    return page.Run("console.log(JSON.stringify((function() { " + script + " })()))");
  }
};

// Style words at the end of the family name are taken out of it and joined with the descriptors.
// 'Open Sans Bold' leaves "open sans" with weight 7, and weight '300' adds 3; 7 | 3 is 7, so the
// face reports 700 and not 300.
TEST_F(FontFaces, DescriptorsCombineWithTheFamilyName) {
  EXPECT_EQ(Json("var f = new FontFace('Open Sans Bold', 'url(fonts/os.woff2)', {weight: '300'});"
                 " return [f.family, f.weight, f.style, f.stretch, f.status]"),
            "[\"open sans\",\"700\",\"normal\",\"normal\",\"unloaded\"]");
  // Faces are numbered from 1, so the newest one is LayFace(LayFaceCount()), as the tests below
  // use it.
  const STYL_FACE* face = page.styles.LayFace(1);
  ASSERT_TRUE(face);
  // The low four bits of the descriptor hold the weight in hundreds.
  EXPECT_EQ(face->descriptor & 0xF, 7u);  // 7 | 3
  EXPECT_EQ(std::string(face->address.data, size_t(face->address.count)), "http://a.test/fonts/os.woff2");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0]->format, SuffixToFormat("woff2"));
  // Weights come back as hundreds: the string '650' reads as 700. Oblique is not kept apart from
  // italic.
  struct {
    const char* descriptors;
    const char* expected;
  } cases[] = {
      {"{weight: '650'}", "[\"700\",\"normal\"]"},
      {"{weight: 'bold'}", "[\"700\",\"normal\"]"},
      {"{weight: 'normal'}", "[\"400\",\"normal\"]"},
      {"{weight: 650}", "[\"400\",\"normal\"]"},  // not a string: ignored
      {"{style: 'oblique'}", "[\"400\",\"italic\"]"},
      {"{style: 'italic'}", "[\"400\",\"italic\"]"},
  };
  // Every row gets a family of its own, Face0 onward, so no row meets a face registered by an
  // earlier one.
  int n = 0;
  for (const auto& c : cases)
    EXPECT_EQ(Json("var f = new FontFace('Face" + std::to_string(n++) + "', 'url(f.ttf)', " + c.descriptors +
                   "); return [f.weight, f.style]"),
              c.expected)
        << c.descriptors;
  // The members can also be written after construction. A new family is lower-cased as in the
  // constructor, and a name the object does not know, size, is kept as an ordinary property.
  EXPECT_EQ(Json("var f = new FontFace('Face', 'url(f.ttf)'); f.weight = '900'; f.style = 'italic';"
                 " f.family = 'Other Name'; f.size = 3; return [f.weight, f.style, f.family, f.size]"),
            "[\"900\",\"italic\",\"other name\",3]");
  // Without a family or a url( source nothing is registered.
  unsigned before = page.styles.LayFaceCount();
  // Each of the four lacks something: an empty family, a source without url(, no source at all,
  // and a family that is not a string.
  EXPECT_EQ(Json("return [new FontFace('', 'url(a.ttf)'), new FontFace('A', 'a.ttf'), new FontFace('A'),"
                 " new FontFace(5, 'url(a.ttf)')]"),
            "[null,null,null,null]");
  EXPECT_EQ(page.styles.LayFaceCount(), before);
}

TEST_F(FontFaces, StatusFollowsTheDownload) {
  // loaded gives the same promise on every read, and load() returns that promise instead of a new
  // one.
  EXPECT_EQ(page.Run("var f = new FontFace('My Face', 'url(\"my.ttf\")'); console.log(f.status, f.loaded === f.loaded,"
                     " f.load() === f.loaded, f.loaded instanceof Promise)"),
            "unloaded true true true");
  const STYL_FACE* face = page.styles.LayFace(page.styles.LayFaceCount());
  ASSERT_TRUE(face);
  EXPECT_TRUE(face->requested);
  // The quotes stay part of the address.
  EXPECT_NE(std::string(face->address.data, size_t(face->address.count)).find("\"my.ttf\""), std::string::npos)
      << std::string(face->address.data, size_t(face->address.count));
  ASSERT_FALSE(downloads.empty());
  // Only the download's state changes between these scripts, so status must be read from the
  // record each time and not remembered by the FontFace.
  downloads.back()->state = DocumentRequested;
  EXPECT_EQ(page.Run("console.log(f.status)"), "loading");
  downloads.back()->state = DocumentComplete;
  EXPECT_EQ(page.Run("console.log(f.status)"), "loaded");
  downloads.back()->state = DocumentFailed;
  EXPECT_EQ(page.Run("console.log(f.status)"), "error");
}

TEST_F(FontFaces, TheDocumentFontSetRegistersFamilies) {
  // RunSettled is used because the then callback runs after the script itself, which is why
  // "ready" is on a second line.
  EXPECT_EQ(page.RunSettled("var s = document.fonts, r = s.load(\"bold 16px 'My Font'\");"
                            " console.log(s === document.fonts, r === s.ready, s.status);"
                            " r.then(function(v) { console.log('ready', Array.isArray(v)) });"
                            " s.load('12px Serif Face')"),
            "true true 0\nready true");
  unsigned count = page.styles.LayFaceCount();
  // This guards the count - 1 below, which is unsigned and would wrap if no face had been
  // registered.
  ASSERT_GE(count, 2u);
  EXPECT_EQ(HeadlessUtf8(page.styles.LayFace(count - 1)->name.data, page.styles.LayFace(count - 1)->name.count),
            "my font");
  EXPECT_TRUE(page.styles.LayFace(count - 1)->requested);
  // The unquoted 'Serif Face' registers only "face", while the quoted 'My Font' above keeps both
  // words.
  EXPECT_EQ(HeadlessUtf8(page.styles.LayFace(count)->name.data, page.styles.LayFace(count)->name.count), "face");
}

// Appending to a MediaSource leaves audioTracks null, and a SourceBuffer accepts even the number 5
// without an error. The buffer's audio and video tracks are one and the same object. Writing
// audioTracks is ignored, while the unknown name other is stored.
TEST_F(FontFaces, MediaStreamsCarryNoMedia) {
  EXPECT_EQ(page.Run("var m = new MediaSource(), b = new SourceBuffer(), s = new MediaStream();"
                     " console.log(MediaSource.isTypeSupported('video/webm'), m.appendWindowStart,"
                     " m.audioTracks, s instanceof MediaStream);"
                     " m.appendBuffer(new Uint8Array(4)); b.appendBuffer(new Uint8Array(4)); b.appendBuffer(5);"
                     " console.log(m.audioTracks, b.audioTracks === b.videoTracks, b.textTracks instanceof Blob);"
                     " b.audioTracks = 1; b.other = 2; console.log(b.audioTracks instanceof Blob, b.other)"),
            "false 0 null true\nnull true true\ntrue 2");
}

}  // namespace
