// Form controls in a page's layout: the widget takes the page's font, its
// preferred size fills what the control's lengths leave open, lines hold
// controls side by side, and selects are drop-downs or lists of their rows.
#include "PageKit.h"

#include <cstdlib>

#include "composer/Composer.h"
#include "imaging/FreeType.h"
#include "widgets/List.h"
#include "widgets/Picker.h"
#include "widgets/TextField.h"
#include "widgets/Widget.h"

namespace {

// Expected sizes are built from what the widget plans and what the element's format adds, so few
// checks depend on the pixel sizes of a particular font.
class PageControls : public PageKit {
protected:
  // The size the widget asks for now, as its box should have it.
  PAIR Planned(const char* id) {
    // A missing widget is recorded as a failure and gives 0 by 0, so the caller goes on instead of
    // reading through a null pointer. The plan is asked for after layout, once the widget has its
    // font and options.
    WDGT* w = E(id)->widget;
    PAIR size(0, 0);
    EXPECT_TRUE(w && w->Planify(size, 0)) << id;
    return size;
  }
  static int Width(const AREA& a) { return a.right - a.left; }
  static int Height(const AREA& a) { return a.bottom - a.top; }
  // Padding and border across and down: the widget covers the content box.
  static PAIR Edges(const HTML_ELMT* e) {
    // The four sides run left, top, right, bottom, so 0 and 2 add up across, 1 and 3 down. With
    // padding 0 0 0 40px and a 3px border this gives 40 + 0 + 3 + 3 = 46 across and 6 down.
    const ELMT_FRMT& f = *e->format;
    return PAIR(f.padding[0] + f.padding[2] + f.border_width[0] + f.border_width[2],
                f.padding[1] + f.padding[3] + f.border_width[1] + f.border_width[3]);
  }
};

TEST_F(PageControls, ControlsWithoutASizeTakeTheirWidgetsPreferredSizeInTheirElementsFont) {
  // Widths: the plan; half as wide again for a multi-line field; a file
  // field's width in characters (its size, none here, and 5 for its button).
  enum { Plan, Wider, Characters };
  // One control and what it must become: the kind of widget, and which of the three rules above
  // gives its width. The height follows the plan in every row.
  struct ROW {
    const char* control;
    uint16_t kind;
    int width;
  };
  const ROW rows[] = {
      {"<input id=c>", WdgtText, Plan},
      {"<input id=c type=password maxlength=4>", WdgtText, Plan},
      {"<input id=c type=submit value='Send the form'>", WdgtGate, Plan},
      {"<input id=c type=reset>", WdgtGate, Plan},
      {"<button id=c value=Go></button>", WdgtGate, Plan},
      {"<button id=c value=Go> </button>", WdgtGate, Plan},
      {"<input id=c type=checkbox>", WdgtFlag, Plan},
      {"<input id=c type=radio>", WdgtFork, Plan},
      {"<select id=c><option>One<option>Two and three</select>", WdgtList, Plan},
      {"<textarea id=c>some text</textarea>", WdgtText, Wider},
      {"<input id=c type=file>", WdgtSnap, Characters},
  };
  for (const ROW& r : rows) {
    Load(std::string("<body style='margin:0;font-size:20px'><p style='margin:0'>before ") + r.control +
         " after</p></body>");
    HTML_ELMT* e = E("c");
    ASSERT_TRUE(e->widget) << r.control;
    EXPECT_EQ(e->widget->kind, r.kind) << r.control;
    // The page's font, not the program's standard one.
    ASSERT_TRUE(e->format->font.font) << r.control;
    EXPECT_EQ(e->widget->font, e->format->font.font) << r.control;
    EXPECT_EQ(e->format->font.font->pixelSize, 20) << r.control;
    // A file field holds a text field of its own, which has to be given the page's font as well.
    if (r.kind == WdgtSnap) {
      EXPECT_EQ(static_cast<SNAP_WDGT*>(e->widget)->text.font, e->format->font.font);
    }
    const AREA box = Box("c");
    const PAIR planned = Planned("c"), edges = Edges(e);
    ASSERT_GT(planned.x, 0) << r.control;
    // The product comes before the division, so a plan of 101 gives 303 / 2 = 151 for a multi-line
    // field. A file field ignores the planned width: its size counts as 0 characters and its
    // button as 5, each as wide as the font's x_height.
    const int width = r.width == Wider        ? planned.x * 3 / 2
                      : r.width == Characters ? 5 * e->format->font.x_height
                                              : planned.x;
    EXPECT_EQ(Width(box), width + edges.x) << r.control;
    EXPECT_EQ(Height(box), planned.y + edges.y) << r.control;
    // Painted, the widget covers the content box at its plan.
    EXPECT_EQ(e->widget->area.right - e->widget->area.left, width) << r.control;
    EXPECT_EQ(e->widget->area.bottom - e->widget->area.top, planned.y) << r.control;
  }
}

TEST_F(PageControls, AWidgetTakesTheColoursTheStyleGivesItsElementAndKeepsItsOwnOtherwise) {
  // The widget's own colours, as a control without style shows them.
  Load("<body><input id=c type=checkbox></body>");
  // Copied as plain numbers because the loads below replace the page this widget belongs to.
  const int ownInk = E("c")->widget->textColour, ownGround = E("c")->widget->groundColour;
  struct ROW {
    const char* style;
    int ink, ground;  // -1: the widget's own
  };
  // Each row leaves at least one colour alone, so a style that spilled over into the other one
  // would show. The last row's half-transparent background is not taken: the widget keeps its own
  // ground.
  const ROW rows[] = {
      {"color:#ff0000", 0xFF0000, -1},
      {"background-color:#00ff00", -1, 0x00FF00},
      {"color:#0000ff;background-color:rgba(0,255,0,0.5)", 0x0000FF, -1},
  };
  for (const ROW& r : rows) {
    Load(std::string("<body><input id=c type=checkbox style='") + r.style + "'></body>");
    WDGT* w = E("c")->widget;
    ASSERT_TRUE(w) << r.style;
    EXPECT_EQ(w->textColour, r.ink < 0 ? ownInk : r.ink) << r.style;
    EXPECT_EQ(w->groundColour, r.ground < 0 ? ownGround : r.ground) << r.style;
  }
  // If the widget's own colours were already these, the first two rows would pass without any
  // style being applied.
  EXPECT_NE(ownInk, 0xFF0000);
  EXPECT_NE(ownGround, 0x00FF00);
}

TEST_F(PageControls, ALineHoldsControlsSideBySideAndIsAsTallAsTheTallest) {
  Load("<body style='margin:0'><p id=p style='margin:0'><input id=a><input id=b type=submit value=Go>"
       "<select id=s size=4><option>1<option>2</select></p><p id=q style='margin:0'>next</p></body>");
  // The select with four rows is meant to be the tallest of the three. A control that wrapped to a
  // new line would start left of its neighbour's right edge and fail the comparisons below.
  AREA a = Box("a"), b = Box("b"), s = Box("s"), q = Box("q");
  EXPECT_GT(Width(a), 0);
  EXPECT_GE(b.left, a.right);
  EXPECT_GE(s.left, b.right);
  EXPECT_LT(s.right, 800) << "all on one line";
  // Nothing of the line reaches into the next paragraph.
  const int lowest = std::max({a.bottom, b.bottom, s.bottom});
  EXPECT_GE(q.top, lowest);
  EXPECT_GE(Box("p").bottom - Box("p").top, Height(s));
}

TEST_F(PageControls, AWidgetsBaselineIsCentredInItsHeight) {
  // The text beside a tall field sits inside it, not on its bottom.
  Load("<body style='margin:0'><p style='margin:0;font-size:16px'><span id=w>Ag</span>"
       "<input id=a style='height:40px'></p></body>");
  AREA w = Box("w"), a = Box("a");
  ASSERT_GT(Height(w), 0);
  EXPECT_GT(w.top, a.top);
  EXPECT_LT(w.bottom, a.bottom);
  // Text standing on the field's bottom would have its middle far below the field's: in a field
  // from 0 to 40, an 18 pixel high word would centre at 31 instead of near 20. Three pixels leave
  // room for rounding and for unequal ascent and descent.
  const int textMiddle = (w.top + w.bottom) / 2, fieldMiddle = (a.top + a.bottom) / 2;
  EXPECT_LE(std::abs(textMiddle - fieldMiddle), 3);
}

TEST_F(PageControls, AZoomedPagesFieldGrowsWithItsFontOnce) {
  Load("<body style='margin:0'><input id=a></body>");
  const AREA plain = Box("a");
  const int plainFont = E("a")->format->font.font->pixelSize;
  // The factor 0x20000 stands for twice the size, as the font check below shows. The full render
  // lays the page out again, so the box and the font are read only after it.
  Layout().cmps.SetFactor(0x20000);
  Layout().cmps.Render(nullptr, PAINT_FULL);
  const AREA zoomed = Box("a");
  EXPECT_EQ(E("a")->widget->font, E("a")->format->font.font);
  EXPECT_EQ(E("a")->format->font.font->pixelSize, 2 * plainFont);
  // Twice the font: about twice the field, not four times.
  EXPECT_GT(Width(zoomed), Width(plain) * 3 / 2);
  // The bounds are one and a half and two and a half times the plain size. A field 150 wide must
  // end up between 225 and 375: 300 passes, while 150 (not zoomed) and 600 (zoomed twice) both
  // fail.
  EXPECT_LT(Width(zoomed), Width(plain) * 5 / 2);
  EXPECT_GT(Height(zoomed), Height(plain) * 3 / 2);
  EXPECT_LT(Height(zoomed), Height(plain) * 5 / 2);
}

TEST_F(PageControls, PressesReachTheWidgetAtItsContentBoxAndPickAListsRows) {
  Load("<body style='margin:0'><input id=t value='hello world' style='padding:0 0 0 40px;border:3px solid'><br>"
       "<select id=s size=3 style='padding:15px'><option>Alpha<option>Beta<option>Gamma<option>Delta</select></body>");
  FCLZ_EVNT in{};
  page->OnFocusIn(in);
  TEXT_WDGT* field = static_cast<TEXT_WDGT*>(E("t")->widget);
  ASSERT_TRUE(field && field->kind == WdgtText);
  HTML_ELMT* t = E("t");
  const AREA box = Box("t");
  // The border of 3 and the left padding of 40 put the content 43 pixels inside the box. A press
  // mapped from the box's edge instead would land that much further into the text.
  const int contentLeft = box.left + t->format->border_width[0] + t->format->padding[0];
  const int middle = (box.top + box.bottom) / 2;
  // The end first, then just inside the content box: before the first character.
  Click(PAIR(box.right - 5, middle), PAIR(box.right - 5, middle));
  EXPECT_EQ(field->caret, 11);
  // The caret stands at 11, the length of the text, from the press before, so reaching 0 proves
  // that this press moved it.
  Click(PAIR(contentLeft + 1, middle), PAIR(contentLeft + 1, middle));
  EXPECT_EQ(field->caret, 0);

  LIST_WDGT* list = static_cast<LIST_WDGT*>(E("s")->widget);
  ASSERT_TRUE(list && list->kind == WdgtList && !list->IsDropDown());
  HTML_ELMT* s = E("s");
  const AREA sbox = Box("s");
  // The widget covers the content box, so border and padding lead to its top. The difference of
  // the two tops is the rows' offset inside the widget, whatever coordinates its areas are kept
  // in.
  const int rowsTop = sbox.top + s->format->border_width[1] + s->format->padding[1] + (list->rowArea.top - list->area.top);
  const int x = sbox.left + s->format->border_width[0] + s->format->padding[0] + 20;
  // Row 0 comes last, so it has to be picked again after another row and cannot pass just by being
  // the starting state.
  for (int row : {1, 2, 0}) {
    // The middle of the row, so that a pixel of rounding cannot reach a neighbour: with rows 18
    // high, row 2 is pressed 36 + 9 = 45 below the first row's top.
    const int y = rowsTop + row * list->rowHeight + list->rowHeight / 2;
    Click(PAIR(x, y), PAIR(x, y));
    EXPECT_EQ(list->current, row);
    EXPECT_EQ(list->LaySelected(0), row);
  }
}

TEST_F(PageControls, LengthsTheStyleGivesWinOverThePreferredSize) {
  struct ROW {
    const char* control;
    int width, height;  // -1: the widget's plan; 0: the paragraph's width less margins
  };
  const ROW rows[] = {
      {"<input id=c style='width:50px'>", 50, -1},
      {"<input id=c style='height:40px'>", -1, 40},
      {"<input id=c style='width:61px;height:33px'>", 61, 33},
      {"<input id=c style='min-width:500px'>", 500, -1},
      {"<input id=c style='display:block'>", 0, -1},
      {"<select id=c size=3 style='width:70px'><option>a</select>", 70, -1},
  };
  for (const ROW& r : rows) {
    // The fixed 640 pixels give the block row a known width to fill and leave room for the 500
    // pixel minimum.
    Load(std::string("<body style='margin:0'><p id=p style='margin:0;width:640px'>") + r.control + "</p></body>");
    HTML_ELMT* e = E("c");
    const AREA box = Box("c");
    const PAIR planned = Planned("c"), edges = Edges(e);
    const int margins = e->format->margin[0] + e->format->margin[2];
    // Given and planned widths are content widths, so the edges are added: 50px becomes 50 +
    // edges.x. The block row fills the paragraph with its whole box, so only margins come off:
    // with 2 on each side it is 636, edges included.
    const int width = r.width == 0 ? 640 - margins : (r.width < 0 ? planned.x : r.width) + edges.x;
    const int height = (r.height < 0 ? planned.y : r.height) + edges.y;
    EXPECT_EQ(Width(box), width) << r.control;
    EXPECT_EQ(Height(box), height) << r.control;
  }
}

TEST_F(PageControls, AButtonWithContentFitsItAndShowsItInsteadOfItsLabel) {
  Load("<body style='margin:0'><button id=b value=label><span id=s>Press here please</span></button></body>");
  WDGT* w = E("b")->widget;
  ASSERT_TRUE(w && w->kind == WdgtGate);
  // The value attribute is set, yet the widget must hold no label, or it would be painted together
  // with the span. Buttons that are empty or hold only a space are covered by the first test,
  // where they take the widget's plan.
  EXPECT_EQ(w->labelLength, 0);
  AREA b = Box("b"), s = Box("s");
  EXPECT_GT(Width(s), 0);
  EXPECT_LE(b.left, s.left);
  EXPECT_GE(b.right, s.right);
  EXPECT_LT(Width(b), 400) << "fits its content, not the line";
}

TEST_F(PageControls, SelectsAreDropDownsOrListsOfTheirRowsInThePagesFont) {
  struct ROW {
    const char* attributes;
    bool dropDown;
    int rows;
  };
  // The order matters: the checks after the loop pick heights by index, 2 for size=3, 3 for size=6
  // and 4 for multiple alone.
  const ROW rows[] = {
      {"", true, 1},
      {"size=1", true, 1},
      {"size=3", false, 3},
      {"size=6", false, 6},
      {"multiple", false, 3},
      {"multiple size=6", false, 6},
  };
  // Four options are fewer than the six rows asked for, so the larger lists must follow the size
  // attribute and not the number of options.
  const std::string options = "<option>Alpha<option>Beta<option>Gamma<option>Delta";
  std::vector<int> heights;
  for (const ROW& r : rows) {
    Load(std::string("<body style='margin:0;font-size:18px'><select id=s ") + r.attributes + ">" + options +
         "</select></body>");
    HTML_ELMT* e = E("s");
    ASSERT_TRUE(e->widget && e->widget->kind == WdgtList) << r.attributes;
    LIST_WDGT* list = static_cast<LIST_WDGT*>(e->widget);
    EXPECT_EQ(bool(list->IsDropDown()), r.dropDown) << r.attributes;
    FREE_FONT* font = e->format->font.font;
    ASSERT_TRUE(font) << r.attributes;
    EXPECT_EQ(list->font, font) << r.attributes;
    EXPECT_EQ(list->optionCount, 4) << r.attributes;
    // Painted: the rows are the font's lines with their spacing.
    EXPECT_EQ(list->rowHeight, font->ascent + font->descent + list->rowSpacing) << r.attributes;
    if (!r.dropDown) {
      EXPECT_EQ(list->visibleRows, r.rows) << r.attributes;
    }
    const AREA box = Box("s");
    EXPECT_GT(Width(box), font->Measure(u"Alpha", 5, 0)) << r.attributes;
    // Only a lower bound, because the box also holds the edges; the differences after the loop are
    // exact.
    EXPECT_GE(Height(box), r.rows * list->rowHeight) << r.attributes;
    heights.push_back(Height(box));
  }
  // Three rows more are three row heights more, whatever the edges.
  LIST_WDGT* last = static_cast<LIST_WDGT*>(E("s")->widget);
  // Subtracting cancels the edges, which are alike in both lists: with rows of 22 and edges of 6,
  // 138 - 72 = 66, three rows. The row height of the last page serves for both because each load
  // uses the same font size.
  EXPECT_EQ(heights[3] - heights[2], 3 * last->rowHeight);
  EXPECT_EQ(heights[4], heights[2]) << "multiple shows three rows";
  EXPECT_LT(heights[0], heights[2]);
  EXPECT_EQ(heights[0], heights[1]);
}

}  // namespace
