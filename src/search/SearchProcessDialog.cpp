// The search process dialog (form 29): one search's state and kept pages.
#include "core/Literals.h"
#include "core/Tag.h"
#include "core/Unicode.h"
#include "forms/FontChain.h"
#include "search/SearchForms.h"
#include "search/SearchKit.h"
#include "widgets/Globals.h"

namespace {
// The value column runs from 187 to 455 (ValueX plus ValueWidth); the label column gets the 157
// between LabelX and ValueX.
enum : int {
  ViewWidth = 500, ViewHeight = 480, LabelX = 30, ValueX = 187, ValueWidth = 268, FirstRow = 36, RowGap = 12,
  KeptGap = 24, KeptWidth = 440, KeptHeight = 216, ButtonMinimum = 120, ButtonHeight = 30, ButtonGap = 15,
  ButtonLine = 45,
};
enum : int32_t { KeptInk = 0x000080 };
// Stands for the id when a list notification carries no Quad. It is not zero, so it goes on to the
// lookup by uid instead of ending at the zero test.
enum : uint32_t { NoKeptId = 0x80000000u };

const char16_t EngineSeparator[] = u"  /  ";
const char16_t KeptSeparator[] = u"  *  ";
}  // namespace

// The order of the tests decides: a next page wins over fourthFlag, which wins over results. The
// number indexes the state texts in Configure and selects which buttons appear.
unsigned SRCH_ITEM_FORM::StateOf(const SRCH& s) {
  if (s.nextPage) return 1;
  if (s.fourthFlag) return 3;
  if (s.results.count) return 2;
  return 4;
}

// The separator goes between names and the last name gets a single space, so engines A and B give
// "A  /  B ". With no engines the text is left empty.
void SRCH_ITEM_FORM::EngineNames(SRCH& s, TEXT<char16_t>& out) {
  out.Clear();
  for (LIST<ENGN>::ITER it = s.engines; it; ++it)
    out.Append(it->name).Append(it.node->next ? EngineSeparator : u" ");
}

SRCH_ITEM_FORM::~SRCH_ITEM_FORM() {
  SRCH::Release(search);
  ReleaseFontChain(label_font);
  ReleaseFontChain(value_font);
}

// Clearing the pointer keeps the destructor from releasing the same hold again and makes
// OnWidgetNotify return early. The fonts stay until the next Configure or the destructor.
void SRCH_ITEM_FORM::Forget() {
  SRCH::Release(search);
  search = nullptr;
  kept.ClearOptions();
  for (int i = 0; i < Buttons; ++i) buttons[i].SetVisible(0, 0);
  SetVisible(0, 0);
}

// Returns 0 when the value holds no search and 1 once the form is laid out. It can run again on
// the same form, so it gives back what the previous run took.
int SRCH_ITEM_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  WDGT_MNGR::Configure(newId, caption, value, h, flags | McDialog);
  if (label.IsEmpty()) SetLabel(Literals[LiteralSearchProcess], 0);
  SRCH* asked = value.tag == SRCH::Tag && (value.flags & VRNT::Record) ? static_cast<SRCH*>(value.pointer) : nullptr;
  // The form holds its search until it closes or shows another.
  if (asked) asked->Hold();
  // The new search is held before the old one is released, so showing the same search again cannot
  // drop its last hold in between.
  SRCH::Release(search);
  search = asked;
  if (!search) return 0;
  ReleaseFontChain(label_font);
  ReleaseFontChain(value_font);
  label_font = Global.fontEngine.GrantFont(u"HelveticaNeue", 2, 7, 13, nullptr);
  value_font = Global.fontEngine.GrantFont(u"HelveticaNeue", 2, 4, 14, nullptr);
  SetArea(AREA(0, 0, ViewWidth, ViewHeight), 0);

  // Taken before the first read and kept to the end of the function, so the state, the counts and
  // the kept pages all come from one moment of the search.
  SRCH_HOLD hold(search->mutex);
  state = StateOf(*search);
  frame.Configure(0, nullptr, VRNT(), this, 0);
  AddMember(&frame, 15, 15, 470, 400, 0);
  TEXT<char16_t> shown[Rows];
  shown[0] = search->question;
  // A zero start time leaves this text without data, and the row then shows an empty string.
  if (search->startTime) shown[1].Format(u"%t[%x]", long(search->startTime));
  EngineNames(*search, shown[2]);
  shown[3].Format(u"%d", int(search->results.count));
  shown[4].Format(u"%d", int(search->kept.count));
  // StateOf returns 1 to 4, so entry 0 only fills the place.
  static const int states[5] = {0, LiteralStateEmpty, LiteralStateInProgress, LiteralStateComplete,
                                LiteralStateClosed};
  shown[5] = Literals[states[state]];
  static const int rowLiterals[Rows] = {LiteralSearchFor,        LiteralDate,          LiteralActiveEngines,
                                        LiteralProcessedResults, LiteralImportedPages, LiteralSearchState};
  int y = FirstRow, extra = 0;
  for (int i = 0; i < Rows; ++i) {
    labels[i].Configure(0, Literals[rowLiterals[i]], VRNT(), this, 0);
    labels[i].SetFont(label_font, 0);
    values[i].Configure(0, shown[i].data ? shown[i].data : u"", VRNT(), this, 0);
    values[i].SetFont(value_font, 0);
    PAIR labelSize, valueSize;
    // Measuring depends on the font, so both fonts are set before this.
    labels[i].Planify(labelSize, ValueX - LabelX);
    values[i].Planify(valueSize, ValueWidth);
    int height = valueSize.y > labelSize.y ? valueSize.y : labelSize.y;
    // Only the question and the engine names pass their extra height on. With a label 16 high and
    // a value 48 high, extra grows by 32 and the kept list shrinks from 216 to 184.
    if ((i == 0 || i == 2) && valueSize.y > labelSize.y) extra += valueSize.y - labelSize.y;
    AddMember(&labels[i], LabelX, y, ValueX - LabelX, labelSize.y, 0);
    AddMember(&values[i], ValueX, y, ValueWidth, valueSize.y, 0);
    y += height + RowGap;
  }

  kept.Configure(SearchKeptPages, nullptr, VRNT(), this, 0);
  kept.ClearOptions();
  for (LIST<KEPT>::ITER it = search->kept; it; ++it) {
    TEXT<char16_t> row(it->title), address;
    UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(it->address.data), int(it->address.count), address);
    row.Append(KeptSeparator).Append(address);
    VRNT id;
    // The node's uid travels with the option, so OnWidgetNotify finds the page by identity and not
    // by its position in the list.
    id.SetQuad(it.Uid());
    kept.InsertOption(row.data ? row.data : u"", id, nullptr, -1, 0, 0);
  }
  kept.SetColors(KeptInk, search->kept.count ? NoCoordinate : groundColour, NoCoordinate, 0);
  int keptHeight = KeptHeight - extra;
  if (keptHeight < 0) keptHeight = 0;
  // The loop left a RowGap after the last row; it is taken off so that KeptGap alone separates the
  // rows from the list.
  AddMember(&kept, LabelX, y - RowGap + KeptGap, KeptWidth, keptHeight, 0);

  static const unsigned ids[Buttons] = {DialogOkButton, SearchContinue, SearchRestart, SearchDelete};
  static const int captions[Buttons] = {LiteralOk, LiteralContinue, LiteralRestart, LiteralDelete};
  // In the order of ids: OK is present in each state, Continue only in state 1, Restart in all but
  // state 4, and Delete only while the search has no panel.
  const bool present[Buttons] = {true, state == 1, state != 4, search->panel == nullptr};
  int widths[Buttons] = {}, total = 0, count = 0;
  for (int i = 0; i < Buttons; ++i) {
    buttons[i].Configure(ids[i], Literals[captions[i]], VRNT(), this, i == 0 ? WhDefault : 0);
    buttons[i].SetVisible(0, 0);
    if (!present[i]) continue;
    PAIR size;
    buttons[i].Planify(size, 0);
    widths[i] = size.x > ButtonMinimum ? size.x : ButtonMinimum;
    total += widths[i];
    ++count;
  }
  // Aligns the row to the right. Two buttons of 120 give 500 - 15 - 240 - 15 = 230, and the second
  // ends at 485, leaving ButtonGap at the edge.
  int x = ViewWidth - ButtonGap - total - ButtonGap * (count - 1);
  for (int i = 0; i < Buttons; ++i) {
    if (!present[i]) continue;
    buttons[i].SetVisible(1, 0);
    AddMember(&buttons[i], x, ViewHeight - ButtonLine, widths[i], ButtonHeight, 0);
    x += widths[i] + ButtonGap;
  }
  return 1;
}

void SRCH_ITEM_FORM::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
  if (!search) return;
  if (memberId == SearchKeptPages && (code & WnValue)) {
    uint32_t id = v.tag == VRNT::Quad ? uint32_t(v.value) : NoKeptId;
    if (!id) return;
    LIST<KEPT>::NODE* found = nullptr;
    // The list's cursor remembers the last node found, so choosing the same page again needs no
    // walk; the loop below runs only when this misses.
    if (search->kept.cursor && search->kept.cursor->uid == id) found = search->kept.cursor;
    for (LIST<KEPT>::NODE* n = search->kept.first; n && !found; n = n->next)
      if (n->uid == id) found = search->kept.cursor = n;
    if (!found) return;
    // The address must be in the dialog's value before Conclude reports the choice.
    value.Own(found->item.address);
    Conclude(SearchChoseKeptPage);
    return;
  }
  if (!(code & WnClick)) return;
  switch (memberId) {
  case DialogOkButton: Conclude(CbAccepted); break;
  case SearchContinue: Conclude(SearchContinued); break;
  case SearchRestart: Conclude(SearchRestarted); break;
  case SearchDelete: Conclude(SearchDeleted); break;
  default: break;
  }
}

WDGT_MNGR* MakeSearchProcessDialog() { return new SRCH_ITEM_FORM; }
