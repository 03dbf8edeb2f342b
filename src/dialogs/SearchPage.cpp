// The Search page: the search engines (a private copy that OK puts back),
// the result limits, the search language and the look of search panels.
#include "core/Literals.h"
#include "core/Tag.h"
#include "dialogs/PreferencePages.h"

namespace {
enum : int { LiteralEngines = 647, LiteralEngineLimit = 648, LiteralSearchLanguage = 650, LiteralZoom = 547,
             LiteralOpacity = 548, LiteralPageModel = 556, LiteralOverlapWidth = 565, LiteralInsert = 4,
             LiteralModify = 5, LiteralRemove = 36 };
enum : int { Row = 22, EngineRows = 6, IsoLanguages = 160 };
enum : uint32_t { Checked = LoSelected, MenuFlags = 0x80000200, EditFlags = 0x1000 };
// A list notification with this value points at no row; Follow then works without an entry and the
// menu offers only the insertion.
constexpr uint32_t NoEntry = 0x80000000u;
const uint32_t CrwlTag = Tag4("CRWL");

// The tag and the record bit are both checked before the cast, because Follow and OnFormResult are
// handed values of other kinds too. Those give null, which the callers test for.
CRWL* EntryOf(VRNT const& v) {
  return v.tag == CrwlTag && (v.flags & VRNT::Record) ? static_cast<CRWL*>(v.pointer) : nullptr;
}
}  // namespace

void SRCH_CLST::Build() {
  Frame(this, frames[0], 0, 265);
  engines_label.Configure(0, Literals[LiteralEngines], VRNT(), this, WhFollower);
  AddMember(&engines_label, 12, 12, 0, 0, 0);
  engines.Configure(PrefEngines, nullptr, VRNT(), this, LfCheck | LfMultiple);
  engines.rowsSetting = EngineRows;
  AddMember(&engines, 12, 32, 554, EngineRows * 18 + 4, 0);
  for (int i = 0; i < 2; ++i) {
    limits[i].Configure(PrefEngineLimit + unsigned(i), Literals[LiteralEngineLimit + i], VRNT(), this, ThNumeric);
    limits[i].captionWidth = 215;
    limits[i].captionFixed = 1;
    AddMember(&limits[i], 12, 150 + i * (Row + 6), 300, Row, 0);
  }
  use_language.Configure(PrefSearchLanguageOn, Literals[LiteralSearchLanguage], VRNT(), this, WhCheckStyle);
  AddMember(&use_language, 12, 150 + 2 * (Row + 6), 200, Row, 0);
  language.Configure(PrefSearchLanguage, nullptr, VRNT(), this, LfDropDown);
  language.ClearOptions();
  // The option's value is its index in IsoLanguageName, and Load selects by the same number. Index
  // 0 counts as no choice: Follow switches the language option on only above it.
  for (int i = 0; i < IsoLanguages; ++i) {
    VRNT v;
    language.InsertOption(IsoLanguageName[i], v.SetInt4(i), nullptr, -1, 0, 0);
  }
  AddMember(&language, 227, 150 + 2 * (Row + 6), 192, Row, 0);
  Frame(this, frames[1], 275, 55);
  DESK_WDGT* combos[2] = {&zoom, &opacity};
  for (int c = 0; c < 2; ++c) {
    combos[c]->Configure(c ? PrefOpacity : PrefZoom, Literals[c ? LiteralOpacity : LiteralZoom], VRNT(), this,
                         ThNumeric);
    FillPercentCombo(*combos[c], c ? 0 : 20, c ? 100 : 500);
    combos[c]->text.captionWidth = 150;
    combos[c]->text.captionFixed = 1;
    AddMember(combos[c], 12 + c * 290, 290, 250, Row, 0);
  }
  Frame(this, frames[2], 340, 80);
  model_label.Configure(0, Literals[LiteralPageModel], VRNT(), this, WhFollower);
  AddMember(&model_label, 12, 352, 0, 0, 0);
  model.Configure(PrefPageModel, nullptr, VRNT(), this, LfDropDown);
  FillModelList(model);
  AddMember(&model, 12, 376, 150, Row, 0);
  // Two columns of two: the overlap sizes on the left, the intervals on the right, with i % 2 as
  // the row. For i = 3 the field lands at x 400 and y 352 + 28 = 380.
  for (int i = 0; i < 4; ++i) {
    sizes[i].Configure(PrefOverlapWidth + unsigned(i), Literals[LiteralOverlapWidth + i], VRNT(), this, ThNumeric);
    sizes[i].captionWidth = i < 2 ? 120 : 100;
    sizes[i].captionFixed = 1;
    AddMember(&sizes[i], i < 2 ? 190 : 400, 352 + (i % 2) * (Row + 6), i < 2 ? 180 : 170, Row, 0);
  }
  // No entry is attached yet; CrawlerMaintenance configures the menu again for the row it is
  // opened on.
  menu.Configure(PrefEngineMenu, nullptr, VRNT(), this, MenuFlags);
}

void SRCH_CLST::Load() {
  const GLBL_BLCK& s = Global.settings;
  // This has to come before LoadCrawlers, which lists the copy and not the global engines.
  copy.Replicate(Global.engines);
  LoadCrawlers(0);
  use_language.SetSignaled(s.searchLanguageOn != 0, 0);
  // A limit of 0 leaves its field alone instead of showing a zero.
  if (s.resultsPerEngine) limits[0].SetValue(NumberValue(u"%d", s.resultsPerEngine), 0);
  if (s.resultsPerSearch) limits[1].SetValue(NumberValue(u"%d", s.resultsPerSearch), 0);
  language.SetCurrent(s.searchLanguage, 0);
  zoom.SetValue(NumberValue(u"%4d%%", s.searchZoom), 0);
  opacity.SetValue(NumberValue(u"%4d%%", s.searchOpacity), 0);
  model.SetCurrent(s.searchPageModel, 0);
  const int32_t numbers[4] = {s.searchOverlapWidth, s.searchOverlapHeight, s.searchIntervalX, s.searchIntervalY};
  for (int i = 0; i < 4; ++i) sizes[i].SetValue(NumberValue(u"%4d", numbers[i]), 0);
}

// The check marks of the rows into the entries of the copy.
static void StoreMarks(LIST_WDGT& rows, SRCH_CLST& page) {
  // The user's clicks live only in the list's rows until this runs. LoadCrawlers rebuilds the rows
  // from the entries' flags, so whoever calls it after the user may have clicked must store the
  // marks first or those clicks are lost. FindEntry moves the copy's cursor as it goes.
  for (int i = 0; i < rows.optionCount; ++i) {
    VRNT const& v = rows.LayOptionValue(i);
    if (v.tag != VRNT::Quad || !unsigned(v)) continue;
    if (CRWL* entry = page.FindEntry(unsigned(v))) {
      if (rows.LayOptionFlag(i, Checked))
        entry->flags |= EngineActive;
      else
        entry->flags &= ~EngineActive;
    }
  }
}

void SRCH_CLST::Dump() {
  GLBL_BLCK& s = Global.settings;
  // The marks must reach the copy before it replaces the global engines, or the engines would be
  // saved with their former active state.
  StoreMarks(engines, *this);
  Global.engines.Replicate(copy);
  s.searchLanguageOn = uint8_t(Signaled(use_language));
  s.resultsPerEngine = ReadDecimal(limits[0].text);
  s.resultsPerSearch = ReadDecimal(limits[1].text);
  s.searchLanguage = ListNumber(language);
  s.searchZoom = ReadDecimal(zoom.text.text);
  s.searchOpacity = ReadDecimal(opacity.text.text);
  s.searchPageModel = model.LaySelected(0);
  s.searchOverlapWidth = ReadDecimal(sizes[0].text);
  s.searchOverlapHeight = ReadDecimal(sizes[1].text);
  s.searchIntervalX = ReadDecimal(sizes[2].text);
  s.searchIntervalY = ReadDecimal(sizes[3].text);
}

// Rebuilds the rows from the copy. Each row carries the entry's uid and not its address in memory
// or its position, which is how FindEntry gets back from a row to its entry. The list is drawn at
// once only when WfRender is given and the page is visible; Load passes 0.
void SRCH_CLST::LoadCrawlers(unsigned flags) {
  engines.ClearOptions();
  for (auto it = copy.Top(); it; ++it) {
    TEXT<char16_t> label(it->name);
    // An engine "Web" at "web.example" reads "Web", a blank, a tab and "[web.example]".
    label.Append(u" \t[").Append(it->address).Append(u"]");
    VRNT v;
    engines.InsertOption(label.data, v.SetQuad(it.Uid()), nullptr, -1, 0, (it->flags & EngineActive) ? int(Checked) : 0);
  }
  engines.update |= WuRedraw;
  if ((flags & WfRender) && (state & WsVisible)) engines.Refresh(WfRender);
}

// Gives null for an unknown uid. A hit also becomes the copy's current item, so this is more than
// a lookup.
CRWL* SRCH_CLST::FindEntry(unsigned entryId) {
  auto it = copy.FindItem(entryId);
  if (it) copy.cursor = it.node;
  return it;
}

// Appends a blank entry to the copy and makes it current, or gives null when the append fails. The
// list isn't rebuilt here: the row appears once the form is accepted, and OnFormResult takes the
// entry out again on cancel.
CRWL* SRCH_CLST::InsertEntry() {
  unsigned highest = 0;
  for (auto it = copy.Top(); it; ++it)
    if (it.Uid() > highest) highest = it.Uid();
  CRWL entry;
  auto it = copy.AppendItem(&entry);
  if (!it) return nullptr;
  // Ids stay unique whatever was removed before.
  it.node->uid = highest + 1;
  // The counter is raised but never lowered. With the uids 1, 2 and 5 in the copy the new entry
  // gets 6, and a counter of 3 becomes 6 as well.
  if (copy.counter < int(highest + 1)) copy.counter = int(highest + 1);
  copy.cursor = it.node;
  return it;
}

// The marks of the remaining rows are stored before the rebuild. An entry that isn't in the copy
// removes nothing, yet the list is still rebuilt.
void SRCH_CLST::RemoveEntry(CRWL* entry) {
  StoreMarks(engines, *this);
  if (auto it = copy.FindItem(entry)) copy.RemoveNode(it.node);
  LoadCrawlers(WfRender);
}

// The form works on the entry itself, passed as a record. The code travels with it and comes back
// to OnFormResult, which tells a new entry from a changed one by it.
void SRCH_CLST::Edit(CRWL* entry, unsigned code) {
  VRNT v(entry, CrwlTag, VRNT::Record);
  PreferenceSeams.run(FormSearchEngine, nullptr, v, LayView(), this, code,
                      code == EngineInserted ? int(EditFlags) : 0);
}

// Without an entry the menu holds only the insertion. The entry is put into the menu's value, from
// which Follow expects to get it back for changing or removing.
void SRCH_CLST::CrawlerMaintenance(CRWL* entry, int x, int y) {
  if (menu.IsOpen()) menu.Deploy(0, 0, 0, 0);
  menu.Configure(PrefEngineMenu, nullptr, VRNT(entry, CrwlTag, VRNT::Record), this, MenuFlags);
  // Options from the last opening are dropped first; otherwise they would pile up each time.
  if (menu.count) menu.Free();
  menu.AddOption(PrefInsert, Literals[LiteralInsert], -1, nullptr, 0, 0);
  if (entry) {
    menu.AddOption(PrefModify, Literals[LiteralModify], -1, nullptr, 0, 4096);
    menu.AddOption(PrefRemove, Literals[LiteralRemove], -1, nullptr, 0, 4096);
  }
  menu.Deploy(1, x, y, 0);
}

void SRCH_CLST::Follow(WDGT*, unsigned wid, VRNT const& v, unsigned code) {
  switch (wid) {
    case PrefInsert:
      if (code & WnClick)
        if (CRWL* entry = InsertEntry()) Edit(entry, EngineInserted);
      break;
    case PrefModify:
      if ((code & WnClick) && EntryOf(v)) Edit(EntryOf(v), EngineModified);
      break;
    case PrefRemove:
      if ((code & WnClick) && EntryOf(v)) RemoveEntry(EntryOf(v));
      break;
    case PrefEngines:
      if (code & (WnActivate | LnContextKey | WnRightPress)) {
        // A double role: an activated row is edited, while a right press, the context key or an
        // activation that finds no entry opens the menu.
        CRWL* entry = v.tag == VRNT::Quad && unsigned(v) != NoEntry ? FindEntry(unsigned(v)) : nullptr;
        if (entry && (code & WnActivate)) {
          Edit(entry, EngineModified);
        } else {
          // The pointer's place is used only for a right press with known coordinates. The context
          // key has no pointer position, so the menu opens at the current row.
          bool pointed = (code & WnRightPress) && lastPointer.x != NoCoordinate && lastPointer.y != NoCoordinate;
          PAIR at = pointed ? lastPointer : engines.RangeToPixel(engines.current);
          CrawlerMaintenance(entry, at.x, at.y);
        }
      }
      break;
    case PrefSearchLanguage:
      // Picking a language turns the language switch on, and picking index 0 turns it off.
      if (code & WnValue) use_language.SetSignaled(v.tag == VRNT::Int4 && int(v) > 0, WfRender);
      break;
    default: break;
  }
}

void SRCH_CLST::OnFormResult(unsigned code, VRNT const& v, unsigned bits) {
  VIEW_CLNT::OnFormResult(code, v, bits);
  if (code != EngineInserted && code != EngineModified) return;
  CRWL* entry = EntryOf(v);
  if (bits & CbAccepted) {
    // The marks are taken before the edited entry is made active. In the other order its old
    // unchecked row would clear EngineActive again.
    StoreMarks(engines, *this);
    // An entry accepted without an address stays in the copy but isn't switched on here. The learn
    // step runs only while the entry has no query, so a query already there is kept.
    if (entry && entry->address.count) {
      if (entry->query.IsEmpty()) PreferenceSeams.learn(*entry);
      entry->flags |= EngineActive;
    }
    LoadCrawlers(WfRender);
  } else if (code == EngineInserted && (bits & CbCancelled) && entry) {
    // The insertion had already appended the entry, so cancelling has to take it out. A cancelled
    // change removes nothing.
    RemoveEntry(entry);
    state |= PageChanged;
  }
}
