// The Navigation page: the start action and home page, how pages open and
// cycle, and the zoom, opacity and arrangement of a new subject's pages.
#include "core/Literals.h"
#include "dialogs/PreferencePages.h"

namespace {
// Edits how the browser starts, how new pages open and cycle, and how they are sized and arranged.
// Load formats the stored numbers as text for the fields, and Dump parses that text back with
// ReadDecimal. Two helpers that fill the percent and model lists serve the search page as well.
// Choices in the lists are stored as row numbers, so the order of the rows is part of the saved
// settings.
enum : int { LiteralStartLast = 544, LiteralZoom = 547, LiteralOpacity = 548, LiteralNewPage = 549,
             LiteralCycling = 552, LiteralFirstCycling = 553, LiteralPageModel = 556, LiteralFirstModel = 557,
             LiteralOverlapWidth = 565 };
enum : int { Row = 24, CyclingCount = 3, ModelCount = 8 };
// StartupAction of each radio button, in member order.
const int32_t StartActions[3] = {2, 1, 3};

// Gives stacked fields the same caption width, so that their inputs start at the same position.
void Caption(TEXT_WDGT& t, int width) {
  t.captionWidth = width;
  t.captionFixed = 1;
}
}  // namespace

// The percent combo of zoom or opacity, shared with the search page.
void FillPercentCombo(DESK_WDGT& combo, int from, int to) {
  // Cleared first, so filling the same combo twice does not double its rows.
  combo.list.ClearOptions();
  // Both ends are included when the range is a multiple of ten: 20 to 500 gives 49 rows, 0 to 100
  // gives 11.
  for (int p = from; p <= to; p += 10) {
    TEXT<char16_t> t;
    t.Format(u"%4d%%", p);
    combo.list.InsertOption(t.data, VRNT(), nullptr, -1, 0, 0);
  }
}

// The page-model list, shared with the search page.
void FillModelList(LIST_WDGT& list) {
  list.ClearOptions();
  for (int i = 0; i < ModelCount; ++i) list.InsertOption(Literals[LiteralFirstModel + i], VRNT(), nullptr, -1, 0, 0);
}

void NVGT_CLST::Build() {
  Frame(this, frames[0], 0, 140);
  for (int i = 0; i < 3; ++i) {
    start[i].Configure(PrefStartLast + unsigned(i), Literals[LiteralStartLast + i], VRNT(), this, WhCheckStyle);
    AddMember(&start[i], 12, 12 + i * Row, 554, 20, 0);
  }
  // Chains the three radio buttons both ways, with null at the ends. Another start action would
  // need this loop, the one above and StartActions extended together.
  for (int i = 0; i < 3; ++i) {
    start[i].previous = i ? &start[i - 1] : nullptr;
    start[i].next = i < 2 ? &start[i + 1] : nullptr;
  }
  home_page.Configure(PrefHomePage, nullptr, VRNT(), this, 0);
  AddMember(&home_page, 36, 12 + 3 * Row, 530, Row, 0);
  Frame(this, frames[1], 150, 105);
  for (int i = 0; i < 3; ++i) {
    // The first check has an id of its own; the other two count on from PrefActiveOnTop, so i - 1
    // gives offsets 0 and 1.
    checks[i].Configure(i ? PrefActiveOnTop + unsigned(i - 1) : PrefNewPage, Literals[LiteralNewPage + i], VRNT(),
                        this, WhCheckStyle);
    AddMember(&checks[i], 12, 162 + i * Row, 554, 20, 0);
  }
  cycling_label.Configure(0, Literals[LiteralCycling], VRNT(), this, WhFollower);
  AddMember(&cycling_label, 300, 162 + 2 * Row, 0, 0, 0);
  cycling.Configure(PrefCycling, nullptr, VRNT(), this, LfDropDown);
  cycling.ClearOptions();
  for (int i = 0; i < CyclingCount; ++i) {
    VRNT v;
    cycling.InsertOption(Literals[LiteralFirstCycling + i], v.SetInt4(i), nullptr, -1, 0, 0);
  }
  AddMember(&cycling, 400, 162 + 2 * Row, 170, Row, 0);
  Frame(this, frames[2], 265, 55);
  DESK_WDGT* combos[2] = {&zoom, &opacity};
  for (int c = 0; c < 2; ++c) {
    combos[c]->Configure(c ? PrefOpacity : PrefZoom, Literals[c ? LiteralOpacity : LiteralZoom], VRNT(), this,
                         ThNumeric);
    // Zoom offers 20 to 500 percent and opacity 0 to 100.
    FillPercentCombo(*combos[c], c ? 0 : 20, c ? 100 : 500);
    Caption(combos[c]->text, 150);
    AddMember(combos[c], 12 + c * 290, 280, 250, Row, 0);
  }
  Frame(this, frames[3], 330, 90);
  model_label.Configure(0, Literals[LiteralPageModel], VRNT(), this, WhFollower);
  AddMember(&model_label, 12, 342, 0, 0, 0);
  model.Configure(PrefPageModel, nullptr, VRNT(), this, LfDropDown);
  FillModelList(model);
  AddMember(&model, 12, 366, 150, Row, 0);
  for (int i = 0; i < 4; ++i) {
    sizes[i].Configure(PrefOverlapWidth + unsigned(i), Literals[LiteralOverlapWidth + i], VRNT(), this, ThNumeric);
    Caption(sizes[i], i < 2 ? 120 : 100);
    // Fills column by column: sizes 0 and 1, the overlaps, at x 190 and y 342 and 372, then sizes
    // 2 and 3, the intervals, at x 400.
    AddMember(&sizes[i], i < 2 ? 190 : 400, 342 + (i % 2) * (Row + 6), i < 2 ? 180 : 170, Row, 0);
  }
}

void NVGT_CLST::Load() {
  const GLBL_BLCK& s = Global.settings;
  // A stored action outside the table, such as the 0 Dump writes when no button is ticked, leaves
  // all three unticked.
  for (int i = 0; i < 3; ++i) start[i].SetSignaled(s.atStart == StartActions[i], 0);
  TEXT<char16_t> home;
  // The setting is kept as encoded bytes while the field needs wide text, so it is decoded here
  // and encoded again in Dump.
  if (Global.homePage.count) home.Decode(Global.homePage.data, int(Global.homePage.count));
  home_page.SetValue(WideValue(home), 0);
  // Uses the format of the combo rows, so a stored 100 reads " 100%", exactly like its row.
  zoom.SetValue(NumberValue(u"%4d%%", s.zoom), 0);
  opacity.SetValue(NumberValue(u"%4d%%", s.opacity), 0);
  checks[0].SetSignaled(s.openInNewPage, 0);
  checks[1].SetSignaled(s.activeOnTop, 0);
  checks[2].SetSignaled(s.listToChangePage, 0);
  cycling.SetCurrent(s.pageCycling, 0);
  model.SetCurrent(s.pageModel, 0);
  // The order must match the four ReadDecimal lines at the end of Dump, or values would change
  // fields on each save.
  const int32_t numbers[4] = {s.overlapWidth, s.overlapHeight, s.intervalX, s.intervalY};
  for (int i = 0; i < 4; ++i) sizes[i].SetValue(NumberValue(u"%4d", numbers[i]), 0);
}

void NVGT_CLST::Dump() {
  GLBL_BLCK& s = Global.settings;
  // Zero also keeps the loop running; the first ticked button ends it. With only the second
  // ticked, the result is StartActions[1], which is 1.
  s.atStart = 0;
  for (int i = 0; i < 3 && !s.atStart; ++i)
    if (Signaled(start[i])) s.atStart = StartActions[i];
  // Cleared first so that an emptied field really removes the home page, since Encode is skipped
  // for empty text.
  Global.homePage.Clear();
  if (home_page.text.count) Global.homePage.Encode(home_page.text.data, int(home_page.text.count));
  s.zoom = ReadDecimal(zoom.text.text);
  s.opacity = ReadDecimal(opacity.text.text);
  s.openInNewPage = uint8_t(Signaled(checks[0]));
  s.activeOnTop = uint8_t(Signaled(checks[1]));
  s.listToChangePage = uint8_t(Signaled(checks[2]));
  s.pageCycling = cycling.LaySelected(0);
  s.pageModel = model.LaySelected(0);
  s.overlapWidth = ReadDecimal(sizes[0].text);
  s.overlapHeight = ReadDecimal(sizes[1].text);
  s.intervalX = ReadDecimal(sizes[2].text);
  s.intervalY = ReadDecimal(sizes[3].text);
}
