// Pictures in the flow of a live page: the boxes they take in lines, cells
// and links, the sizes their pictures give them, where they paint and what
// a pointer over them finds.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PageKit.h"
#include "docs/PictureHandler.h"
#include "imaging/Readers.h"

namespace {

constexpr unsigned FormatStillPng = 0x20010002;
constexpr uint32_t Red = 0xC81E1E, Blue = 0x1E1EC8;

// A width x height PNG, left half red and right half blue, written by libpng.
std::vector<uint8_t> HalvesPng(int width, int height) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint32_t c = x < width / 2 ? Red : Blue;
      uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
      p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c);
    }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
  std::vector<uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// Table elements laid out as tables, as a page's sheet would ask.
const std::string TableSheet =
    "<style>table{display:table;border-spacing:0}tbody{display:table-row-group}tr{display:table-row}td{display:table-cell;padding:3px}</style>";

class PageImages : public PageKit {
protected:
  // Hands the picture document its bytes as the navigator does, lets the
  // page take it in and lays the page out again.
  void Deliver(DCMT* picture, const std::vector<uint8_t>& png, unsigned format = FormatStillPng) {
    ASSERT_TRUE(picture);
    picture->format = format;
    picture->AppendBytes(png.data(), long(png.size()));
    picture->state = DocumentComplete;
    FGRT* handler = picture->Specialize(nullptr, 0);
    ASSERT_TRUE(handler);
    handler->OnDataReady(picture, png.data(), long(png.size()), 1);
    page->PostMessage(PAGE::MsgDocumentData, PBLC::ToMessageRing, long(reinterpret_cast<intptr_t>(picture)), 0);
    page->DispatchEvents(0);
    Layout().cmps.Render(nullptr, PAINT_FULL);
  }
  uint32_t At(int x, int y) {
    const uint8_t* q = surface.pixmap.Row(y) + 4 * x;
    return uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
  }
  PLOT* Run(const char* id, const char16_t* text) {
    for (HTML_NODE* n = E(id)->branch; n; n = n->peer)
      if (n->IsRecord())
        for (PLOT* p = FirstPlot(n, Layout().cmps.shownSet); p && p->IsValid(); p = p->NextPlot())
          if (p->text && std::u16string(p->text->data, size_t(p->text->count)).find(text) != std::u16string::npos)
            return p;
    ADD_FAILURE() << "no run";
    return nullptr;
  }
};

// Where a picture element's border box lands, for sizes from attributes,
// style, its container and the placeholder.
TEST_F(PageImages, APictureTakesItsOwnBoxInTheFlow) {
  struct CASE {
    const char* name;
    std::string html;
    AREA box;
  } cases[] = {
      {"alone", "<img id=i width=60 height=40>", AREA(0, 0, 60, 40)},
      {"in a paragraph", "<p id=p style='margin:0'><img id=i width=60 height=40></p>", AREA(0, 0, 60, 40)},
      {"in a link", "<a href=x.html><img id=i width=60 height=40></a>", AREA(0, 0, 60, 40)},
      {"style sizes", "<img id=i style='width:25px;height:15px' width=60 height=40>", AREA(0, 0, 25, 15)},
      {"edges", "<img id=i width=60 height=40 style='border:2px solid;padding:3px;margin:1px'>",
       AREA(1, 1, 1 + 60 + 10, 1 + 40 + 10)},
      {"percentage width", "<div style='width:200px'><img id=i width=50% height=40></div>", AREA(0, 0, 100, 40)},
      {"no size, no picture", "<img id=i>", AREA(0, 0, 35, 50)},
      {"one side, no picture", "<img id=i width=20>", AREA(0, 0, 20, 50)},
  };
  for (const CASE& c : cases) {
    Load("<body style='margin:0'>" + c.html + "</body>");
    AREA a = Box("i");
    EXPECT_EQ(a.left, c.box.left) << c.name;
    EXPECT_EQ(a.top, c.box.top) << c.name;
    EXPECT_EQ(a.right, c.box.right) << c.name;
    EXPECT_EQ(a.bottom, c.box.bottom) << c.name;
  }
}

TEST_F(PageImages, BetweenWordsAPictureSitsOnTheBaselineAndTheLineGrowsToHoldIt) {
  Load("<body style='margin:0'><p id=p style='margin:0'>ab <img id=i width=60 height=40> cd</p>"
       "<p id=q style='margin:0'>next</p></body>");
  AREA image = Box("i");
  PLOT* before = Run("p", u"ab");
  PLOT* after = Run("p", u"cd");
  ASSERT_TRUE(before && after);
  const int ascent = E("p")->format->font.font->ascent;
  AREA b = PagePlotBox(before), c = PagePlotBox(after);
  EXPECT_EQ(image.left, b.right) << "after the words before it";
  EXPECT_EQ(image.right - image.left, 60);
  EXPECT_LE(image.right, c.left) << "the words after it follow";
  EXPECT_EQ(image.top, 0) << "the line grew to hold it";
  EXPECT_EQ(image.bottom, 40);
  // The text's baseline is the picture's bottom edge.
  EXPECT_EQ(b.top + ascent, image.bottom);
  EXPECT_EQ(c.top + ascent, image.bottom);
  EXPECT_GE(Box("q").top, image.bottom) << "the next paragraph starts below the grown line";
  // vertical-align: top lifts it to the top of the line, the text stays.
  Load("<body style='margin:0'><p id=p style='margin:0;line-height:20px'>ab "
       "<img id=i width=60 height=10 style='vertical-align:top'> cd</p></body>");
  EXPECT_EQ(Box("i").top, 0);
  EXPECT_EQ(Box("p").bottom, 20) << "a short picture does not grow the line";
}

TEST_F(PageImages, ACellShrinksToFitThePictureItHolds) {
  Load("<body style='margin:0'>" + TableSheet +
       "<table id=t><tr><td id=c><img id=i width=60 height=40></td><td id=d>x</td></tr></table></body>");
  AREA cell = Box("c"), image = Box("i");
  EXPECT_EQ(image.right - image.left, 60);
  EXPECT_EQ(image.bottom - image.top, 40);
  EXPECT_EQ(cell.right - cell.left, 66) << "the picture and the padding";
  EXPECT_EQ(image.left, cell.left + 3);
  EXPECT_EQ(Box("d").left, cell.right) << "the next cell starts after it";
  EXPECT_GE(cell.bottom - cell.top, 46);
  // A table of the page's own elements, with no sheet, is a table too.
  Load("<body style='margin:0'><table><tr><td id=c><img id=i width=60 height=40></td><td id=d>x</td></tr></table>"
       "</body>");
  cell = Box("c"), image = Box("i");
  EXPECT_EQ(image.right - image.left, 60);
  EXPECT_GE(image.left, cell.left);
  EXPECT_LE(image.right, cell.right);
  EXPECT_LT(cell.right - cell.left, 100) << "the cell fits its picture";
  EXPECT_GE(Box("d").left, cell.right);
  EXPECT_EQ(Box("d").top, cell.top) << "cells of a row side by side";
}

TEST_F(PageImages, ThePicturesNaturalSizeAndRatioFillWhatTheElementLeavesOpen) {
  const std::vector<uint8_t> png = HalvesPng(60, 40);
  struct CASE {
    const char* name;
    std::string attributes;
    int width, height;
  } cases[] = {
      {"natural size", "", 60, 40},
      {"width given", "width=30", 30, 20},
      {"height given", "height=20", 30, 20},
      {"style width", "style='width:90px'", 90, 60},
      {"both given", "width=10 height=10", 10, 10},
  };
  for (const CASE& c : cases) {
    Load("<body style='margin:0'>x<img id=i src=p.png " + c.attributes + ">y</body>");
    Deliver(E("i")->document, png);
    AREA a = Box("i");
    EXPECT_EQ(a.right - a.left, c.width) << c.name;
    EXPECT_EQ(a.bottom - a.top, c.height) << c.name;
  }
}

TEST_F(PageImages, APicturePaintsAtItsBoxAndThePointerFindsIt) {
  Load("<body style='margin:0;background:#fff'><p style='margin:0'>ab <img id=i src=p.png> cd</p></body>");
  Deliver(E("i")->document, HalvesPng(60, 40));
  AREA a = Box("i");
  ASSERT_EQ(a.right - a.left, 60);
  ASSERT_EQ(a.bottom - a.top, 40);
  EXPECT_EQ(At(a.left + 2, a.top + 2), Red);
  EXPECT_EQ(At(a.left + 29, a.bottom - 1), Red);
  EXPECT_EQ(At(a.left + 30, a.top + 20), Blue);
  EXPECT_EQ(At(a.right - 1, a.bottom - 1), Blue);
  EXPECT_NE(At(a.right + 1, a.top + 2), Blue) << "nothing beyond its box";
  EXPECT_EQ(At(a.left + 20, a.bottom + 3), 0xFFFFFFu) << "nothing below it";
  // Relative offsets of the picture and of its container move its box and
  // its paint alike.
  Load("<body style='margin:0;background:#fff'><div style='position:relative;left:30px;top:7px'>"
       "ab <img id=i src=p.png style='position:relative;left:11px;top:-3px'></div></body>");
  Deliver(E("i")->document, HalvesPng(60, 40));
  AREA r = Box("i");
  EXPECT_EQ(At(r.left, r.top), Red);
  EXPECT_EQ(At(r.right - 1, r.bottom - 1), Blue);
  EXPECT_NE(At(r.left - 1, r.top + 5), Red);
  EXPECT_NE(At(r.right, r.top + 5), Blue);
  EXPECT_NE(At(r.left + 5, r.top - 1), Red);
  // Hit testing.
  PLOT* hit = Layout().cmps.PixelToPlot(PAIR(r.left + 10, r.top + 10), 0);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->element, E("i"));
}

// Pictures named in style give their natural sizes too: a picture made by
// content: url() takes the picture's size once it arrived.
TEST_F(PageImages, APictureNamedInStyleGivesItsNaturalSize) {
  Load("<body style='margin:0'><style>#g::before{content:url(g.png)}</style><p id=g style='margin:0'>z</p></body>");
  DCMT* picture = nullptr;
  for (const KIT_FETCH& f : KitFetches())
    if (f.address.find("g.png") != std::string::npos) picture = f.document;
  ASSERT_TRUE(picture) << "the style's picture was fetched";
  Deliver(picture, HalvesPng(24, 40));
  int size[4];
  EXPECT_EQ(PAGE::InspectPicture(picture, size), 1);
  EXPECT_EQ(size[0], 24);
  EXPECT_EQ(size[1], 40);
  HTML_ELMT* before = nullptr;
  for (HTML_NODE* n = E("g")->branch; n && !before; n = n->peer)
    if (n->IsElement() && (n->AsElement()->elementFlags & HTML_ELMT_GENERATED)) before = n->AsElement();
  ASSERT_TRUE(before);
  PLOT* p = Layout().cmps.ShownPlot(before);
  ASSERT_TRUE(p);
  AREA a = PagePlotBox(p);
  EXPECT_EQ(a.right - a.left, 24);
  EXPECT_EQ(a.bottom - a.top, 40);
  EXPECT_GE(Box("g").bottom, 40) << "the line holds the generated picture";
}

}  // namespace

// An SVG picture that gives only a ratio, or a percentage size, still sizes
// its element: the missing side comes from the ratio, the percentage from
// the room the element has. The measuring stand-in reads its four numbers
// (width, height, ratio width, ratio height) from the document's bytes.
bool StandInExtents(const char16_t*, const unsigned char* data, long size, HTML_ELMT*, PAGE*, AREA& e) {
  std::string text(reinterpret_cast<const char*>(data), size_t(size));
  int v[4];
  if (sscanf(text.c_str(), "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]) != 4) return false;
  e = AREA(v[0], v[1], v[2], v[3]);
  return true;
}
bool StandInRender(const char16_t*, const unsigned char*, long, HTML_ELMT*, int, int, double, double, PAGE*, PXMP&,
                   SPWN*) {
  return true;
}

TEST_F(PageImages, AnSvgWithoutAWholeSizeOfItsOwnIsSizedByItsRatio) {
  static const SVG_IMAGE_ENTRIES standIn = {StandInExtents, StandInRender};
  RegisterSvgRenderer(&standIn);
  const int none = int(0x80000000u);
  struct CASE {
    int extents[4];
    const char* style;
    int width, height;
  } cases[] = {
      {{none, none, 4000, 2000}, "width:80px", 80, 40},
      {{none, none, 4000, 2000}, "height:30px", 60, 30},
      {{-50, none, 4000, 2000}, "", 100, 50},
      {{60, none, 0, 0}, "height:20px", 60, 20},
      // A side the picture leaves open takes an SVG picture's default size.
      {{60, none, 0, 0}, "", 60, 150},
      {{none, 40, 0, 0}, "", 300, 40},
  };
  for (const CASE& c : cases) {
    Load("<body style='margin:0'><div style='width:200px'><img id=i src=p.svg style='display:block;" +
         std::string(c.style) + "'></div></body>");
    std::string bytes = std::to_string(c.extents[0]) + " " + std::to_string(c.extents[1]) + " " +
                        std::to_string(c.extents[2]) + " " + std::to_string(c.extents[3]);
    Deliver(E("i")->document, std::vector<uint8_t>(bytes.begin(), bytes.end()), FormatSvg);
    AREA a = Box("i");
    EXPECT_EQ(a.right - a.left, c.width) << bytes << " " << c.style;
    EXPECT_EQ(a.bottom - a.top, c.height) << bytes << " " << c.style;
  }
  RegisterSvgRenderer(nullptr);
}
