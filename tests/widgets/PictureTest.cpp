// The picture, frame and tag-list widgets.
#include "WidgetKit.h"
#include "imaging/ImageFile.h"
#include "widgets/Container.h"
#include "widgets/Frame.h"
#include "widgets/Picture.h"
#include "widgets/TagList.h"

namespace {

// Calls the widgets' methods directly and checks what they leave behind: computed areas, pixels on
// the holder and the notes it collects. A widget is configured under the holder, directly or
// through a manager, and has its area before it is rendered, because the pixels are read from the
// holder afterwards. Pointer and key tests pass made-up events straight to the handlers.
struct Pictures : ::testing::Test {
  kit::HOLDER holder{400, 400};
  void SetUp() override { kit::GrantFonts(); }
  static void Solid(PXMP& p, int w, int h, int rgb) {
    ASSERT_TRUE(p.Configure(w, h, 24, 0, 0));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* q = p.Row(y) + 3 * x;
        // Red goes first: 0x336699 is stored as the bytes 0x33, 0x66, 0x99.
        q[0] = uint8_t(rgb >> 16), q[1] = uint8_t(rgb >> 8), q[2] = uint8_t(rgb);
      }
  }
};

}  // namespace

// Results are centred in 320 by 320. At -200, 640 by 480 is halved to 320 by 240 and starts at y
// (320 - 240) / 2 = 40, while 100 by 50 already fits and is not enlarged. At 150 it becomes 150 by
// 75, and 122.5 is cut to 122. Zoom 3 keeps the picture's own size; -100 stretches it over the
// whole area.
TEST_F(Pictures, Placement) {
  ICON_WDGT w;
  AREA inner(0, 0, 320, 320);
  struct CASE {
    int zoom, pw, ph;
    AREA at;
  } cases[] = {
      {-200, 640, 480, AREA(0, 40, 320, 280)}, {-200, 100, 50, AREA(110, 135, 210, 185)},
      {150, 100, 50, AREA(85, 122, 235, 197)}, {3, 100, 50, AREA(110, 135, 210, 185)},
      {-100, 100, 50, AREA(0, 0, 320, 320)},
  };
  for (const CASE& c : cases) {
    w.zoom = c.zoom;
    EXPECT_EQ(c.at, w.PlacePicture(inner, c.pw, c.ph)) << c.zoom << " " << c.pw;
  }
}

TEST_F(Pictures, DrawsFittedWithGroundBands) {
  ICON_WDGT w;
  w.Configure(1, u"", VRNT(), &holder, 0);
  w.zoom = -200;
  w.groundColour = 0x00FF00;
  PXMP red;
  Solid(red, 640, 480, 0xFF0000);
  EXPECT_EQ(1, w.SetImage(red, 0));
  // The area is 320 square, so the halved picture is 240 high and covers y 50 to 290, with 40 rows
  // of ground above and below.
  w.SetArea(AREA(10, 10, 330, 330), 0);
  w.Render(AREA());
  EXPECT_EQ(0x00FF00, holder.Pixel(170, 30));   // band above
  EXPECT_EQ(0xFF0000, holder.Pixel(170, 60));   // the picture from y 50
  EXPECT_EQ(0xFF0000, holder.Pixel(12, 285));
  EXPECT_EQ(0x00FF00, holder.Pixel(170, 300));  // band below
  PAIR size;
  w.Planify(size, 0);
  EXPECT_EQ(PAIR(640, 480), size);
}

TEST_F(Pictures, ShapesAndEmptyPlan) {
  ICON_WDGT w;
  w.Configure(1, u"", VRNT(), &holder, 0);
  PAIR size;
  w.Planify(size, 0);
  EXPECT_EQ(PAIR(50, 50), size);
  EXPECT_EQ(0, w.IsValid());
  w.SetArea(AREA(0, 0, 40, 40), 0);
  // A shape makes the widget valid without a picture. Zoom is then a size in pixels: a disc 20
  // wide centred in 40 by 40 spans about 10 to 30, and (11, 11) is nearly 13 pixels from its
  // centre.
  w.shape = 6;
  w.zoom = 20;
  w.textColour = 0x0000FF;
  EXPECT_EQ(1, w.IsValid());
  w.Render(AREA());
  EXPECT_EQ(0x0000FF, holder.Pixel(20, 20));
  EXPECT_EQ(w.groundColour, holder.Pixel(11, 11));  // outside the disc, inside its square
  EXPECT_EQ(w.groundColour, holder.Pixel(2, 20));
}

TEST_F(Pictures, SamePathReadOnce) {
  TempDir dir;
  PXMP p;
  Solid(p, 8, 8, 0x336699);
  std::u16string path = dir.file16("pic.png");
  ASSERT_EQ(1, WriteImageFile(p, path.c_str(), 0, 0, 0));
  ICON_WDGT w;
  w.Configure(1, u"", VRNT(), &holder, 0);
  EXPECT_EQ(1, w.SetImage(path.c_str(), 0));
  ASSERT_TRUE(w.picture.IsValid());
  // With the file gone a second read would fail, so the success below shows that the same path
  // keeps the loaded picture.
  unlink(dir.file("pic.png").c_str());
  EXPECT_EQ(1, w.SetImage(path.c_str(), 0));
  EXPECT_TRUE(w.picture.IsValid());  // not read again
  EXPECT_EQ(0, w.SetImage(nullptr, 0));
  EXPECT_FALSE(w.picture.IsValid());
}

TEST_F(Pictures, ClickReportsThePoint) {
  ICON_WDGT w;
  w.Configure(1, u"", VRNT(), &holder, 0);
  w.SetArea(AREA(100, 200, 200, 300), 0);
  // The release is one pixel lower than the press. The expected (10, 20), counted from the
  // widget's corner, is therefore the press point; the release would give y 21.
  CRSR_EVNT p = kit::Pointer(EvntPress, 110, 220, 1), r = kit::Pointer(EvntRelease, 110, 221, 1);
  w.OnButtonPress(p);
  w.OnButtonRelease(r);
  ASSERT_EQ(1u, holder.notes.size());
  EXPECT_EQ(32u, holder.notes[0].code);
  PAIR* at = holder.notes[0].value;
  ASSERT_NE(nullptr, at);
  EXPECT_EQ(PAIR(10, 20), *at);
  VRNT none;
  w.SetValue(none, 0);
  EXPECT_EQ(int(0x80000000u), w.clickPoint.x);
}

TEST_F(Pictures, FrameLabelAndLines) {
  WDGT_MNGR m;
  m.Configure(1, u"", VRNT(), &holder, 0);
  m.SetArea(AREA(0, 0, 400, 400), 0);
  m.groundColour = 0xDDDDDD;
  RING_WDGT group, narrow, vertical, horizontal;
  group.Configure(1, u"Options", VRNT(), &m, 0);
  narrow.Configure(2, u"A label far too long for it", VRNT(), &m, 0);
  vertical.Configure(3, u"", VRNT(), &m, 0);
  horizontal.Configure(4, u"", VRNT(), &m, 0);
  m.AddMember(&group, 10, 10, 200, 100, 0);
  m.AddMember(&narrow, 10, 150, 40, 50, 0);
  m.AddMember(&vertical, 300, 10, 2, 100, 0);
  m.AddMember(&horizontal, 250, 200, 100, 2, 0);
  m.Render(AREA());
  int lh = group.ascent + group.descent;
  ASSERT_FALSE(group.labelBox.IsEmpty());
  EXPECT_EQ(lh, group.labelBox.bottom - group.labelBox.top);
  EXPECT_EQ(22, group.labelBox.left);
  EXPECT_EQ(10 + lh, group.innerBox.top);
  EXPECT_NE(0xDDDDDD, holder.Pixel(190, 10 + lh / 2));  // the top edge under the label's middle
  EXPECT_EQ(0xDDDDDD, holder.Pixel(190, 10));
  // A label too long for the frame is left out, and the content then starts 2 pixels down instead
  // of a label line.
  EXPECT_TRUE(narrow.labelBox.IsEmpty());
  EXPECT_EQ(152, narrow.innerBox.top);
  EXPECT_NE(0xDDDDDD, holder.Pixel(30, 150));  // its top edge at the area's top
  EXPECT_NE(0xDDDDDD, holder.Pixel(300, 50));  // a vertical line
  EXPECT_EQ(0xDDDDDD, holder.Pixel(305, 50));
  EXPECT_NE(0xDDDDDD, holder.Pixel(300, 10));
  EXPECT_NE(0xDDDDDD, holder.Pixel(300, 109));
  EXPECT_NE(0xDDDDDD, holder.Pixel(300, 60));
  EXPECT_NE(0xDDDDDD, holder.Pixel(280, 200));  // a horizontal line
}

TEST_F(Pictures, TagsChooseAndClear) {
  TAGS_WDGT tags;
  tags.Configure(9, nullptr, VRNT(), &holder, 0);
  EXPECT_EQ(AREA(0, 0, 174, 35), tags.area);
  EXPECT_EQ(AREA(58, 4, 83, 27), tags.members[2].area);
  tags.Render(AREA());
  for (int round = 0; round < 2; ++round) {
    // The point lies in the third tag, 58 to 83 across. Choices count from 1, so the first click
    // gives 3; the second, on the tag already chosen, gives 0 for none.
    CRSR_EVNT p = kit::Pointer(EvntPress, 60, 10, 1), r = kit::Pointer(EvntRelease, 60, 10, 1);
    tags.OnButtonPress(p);
    tags.OnButtonRelease(r);
    EXPECT_EQ(round ? 0 : 3, tags.Chosen());
    ASSERT_FALSE(holder.notes.empty());
    EXPECT_EQ(0x400u, holder.notes.back().code);
    EXPECT_EQ(9u, holder.notes.back().id);
    EXPECT_EQ(round ? 0 : 1, tags.buttons[2].borderWidth);
  }
  // Neither value chooses a tag: 7 is past the last one, and the 3 is stored as a quad, not
  // through SetInt4.
  VRNT seven, quad;
  seven.SetInt4(7);
  quad.SetQuad(3);
  for (VRNT* v : {&seven, &quad}) {
    tags.SetValue(*v, 0);
    tags.LoadFields(0);
    for (GATE_WDGT& b : tags.buttons) EXPECT_EQ(0, b.borderWidth);
  }
}

TEST_F(Pictures, TagKeys) {
  TAGS_WDGT tags;
  tags.Configure(9, nullptr, VRNT(), &holder, 0);
  // This is the last tag, so the right arrow either wraps or stays, depending on WsMember. The key
  // is consumed both ways.
  tags.Focalize(&tags.buttons[5], 0);
  KYBD_EVNT right = kit::Key(0x807C);
  EXPECT_EQ(1, tags.OnKeyPress(right));
  EXPECT_TRUE(tags.buttons[0].IsFocused());  // wraps when not a member
  tags.state |= WsMember;
  tags.Focalize(&tags.buttons[5], 0);
  EXPECT_EQ(1, tags.OnKeyPress(right));
  EXPECT_TRUE(tags.buttons[5].IsFocused());  // stops inside a dialog
  holder.notes.clear();
  KYBD_EVNT escape = kit::Key(0x8035), letter = kit::Key('k');
  EXPECT_EQ(1, tags.OnKeyPress(escape));
  EXPECT_EQ(0x80000000u, holder.notes.back().code);
  EXPECT_EQ(0, tags.OnKeyPress(letter));
}
