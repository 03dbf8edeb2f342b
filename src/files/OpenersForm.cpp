// The openers dialog (form 23): which application opens each file type.
#include "files/OpenersForm.h"

#include "core/Literals.h"
#include "core/Stock.h"
#include "files/PathSelect.h"
#include "forms/Form.h"
#include "forms/Notice.h"
#include "imaging/Alpha.h"
#include "imaging/FreeType.h"
#include "imaging/ImageFile.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {

// Literal numbers of the dialog's texts.
enum : int {
  LiteralClose = 2, LiteralInsert = 4, LiteralRemove = 36, LiteralReset = 48, LiteralOpenersCaption = 392,
  LiteralOpenersHeading = 393, LiteralTypeColumn = 394, LiteralProgramColumn = 395,
  LiteralPickProgram = 452, LiteralRemoveQuestion = 701, LiteralResetQuestion = 723,
};

// Stock pictures: the dialog's emblem and the picker cell's icon.
enum : int { EmblemPicture = 112, PickerIcon = 28 };

// Holder and column flags the table is built with.
constexpr unsigned GridFlags = GhQuiet | GhEditorKeys | GhCaptions;
constexpr unsigned ButtonFlags = WhNoClickFocus;
constexpr unsigned HeadingInk = 0x353535;
constexpr unsigned ButtonsBeside = MfTopOfPrevious | MfRightOfPrevious;

// Setter flags of the grid's current row: render, keep the row's height.
constexpr unsigned SameHeight = WfRender | GsOffset;

// Path-picker mode: open an existing file, in the smaller window.
constexpr unsigned PickerMode = PsOpen | PsSmall;
constexpr unsigned PickerViewFlags = 8;

VRNT IntValue(int n) {
  VRNT v;
  v.SetInt4(n);
  return v;
}

// UTF-16 unit order (upper case before lower case).
int CompareUnits(const TEXT<char16_t>& a, const TEXT<char16_t>& b) {
  // The common length decides first; with equal units there the shorter text comes first, so "ab"
  // precedes "abc".
  long n = a.count < b.count ? a.count : b.count;
  for (long i = 0; i < n; ++i)
    if (a.data[i] != b.data[i]) return a.data[i] < b.data[i] ? -1 : 1;
  return a.count < b.count ? -1 : a.count > b.count ? 1 : 0;
}

int CompareTypes(const OPNR& a, const OPNR& b, unsigned) { return CompareUnits(a.type, b.type); }
int CompareNames(const WTKV& a, const WTKV& b, unsigned) { return CompareUnits(a.key, b.key); }

// The bound keeps the argument within what isspace accepts, so blanks beyond ASCII are not
// trimmed.
bool IsBlank(char16_t c) { return c < 128 && isspace(int(c)); }

void Trim(TEXT<char16_t>& t) {
  long a = 0, b = t.count;
  while (a < b && IsBlank(t.data[a])) ++a;
  while (b > a && IsBlank(t.data[b - 1])) --b;
  // The kept part is built as a text of its own before it replaces t, because it is read from t's
  // buffer. An all-blank text leaves a equal to b and becomes empty.
  TEXT<char16_t> kept(t.data + a, b - a);
  t.Take(kept);
}

// Frees only the icon; the texts and the list node stay. Clearing the pointer makes a second call
// harmless.
void FreeOpener(OPNR& o) {
  delete o.icon;
  o.icon = nullptr;
}

}  // namespace

OPNR_FORM::~OPNR_FORM() {
  if (grid_font) grid_font->Detach();
  if (heading_font) heading_font->Detach();
  grid_font = heading_font = nullptr;
  CloseConsultants();
}

// Reduces what a user may type to the bare type: " *.txt ", ".txt" and "txt" all become "txt", and
// "*" alone becomes empty. Only one prefix goes, so "*.tar.gz" keeps its inner dot as "tar.gz".
void OPNR_FORM::NormalizeType(TEXT<char16_t>& type) {
  Trim(type);
  long skip = 0;
  if (type.count && type.data[0] == '*') {
    skip = 1;
    if (type.count > 1 && type.data[1] == '.') skip = 2;
  } else if (type.count && type.data[0] == '.') {
    skip = 1;
  }
  if (skip) {
    TEXT<char16_t> rest(type.data + skip, type.count - skip);
    type.Take(rest);
  }
}

int OPNR_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  // The grid has no holder until it is configured below, which tells the first run from later
  // ones. Must be read before anything is built.
  bool first = opener_grid.holder == nullptr;
  WDGT_MNGR::Configure(newId, caption, value, h, flags | McDialog);
  if (label.IsEmpty()) SetLabel(Literals[LiteralOpenersCaption], 0);
  if (!(row_icon.flags & ICON::Made)) row_icon.FromStock(STCK_INDX(PickerIcon), 0);
  if (!grid_font) grid_font = Global.fontEngine.GrantFont(u"dejavu mono", 3, 4, 13, nullptr);
  SetArea(AREA(0, 0, OpenersFormWidth, OpenersFormHeight), 0);
  // Later runs stop here, so the widgets are not added to the form twice.
  if (!first) return 1;
  PXMP emblem;
  ReadStockImage(STCK_INDX(EmblemPicture), emblem);
  // Without a picture the emblem still takes 48 units, which places the heading at x = 65 with a
  // width of 570. It then ends at 635, the right edge of the grid and the close button.
  int P = emblem.IsValid() ? emblem.width : 48;
  emblem_icon.Configure(0, nullptr, VRNT(), this, WhDisabled);
  if (emblem.IsValid()) emblem_icon.SetImage(emblem, 0);
  emblem_icon.SetColors(NoCoordinate, CheckPattern, NoCoordinate, 0);
  AddMember(&emblem_icon, 15, 17, P, P, 0);
  heading.Configure(0, Literals[LiteralOpenersHeading], VRNT(), this, WhFollower);
  heading.SetColors(int(HeadingInk), CheckPattern, NoCoordinate, 0);
  if (!heading_font) heading_font = Global.fontEngine.GrantFont(u"lato", 2, 8, 13, nullptr);
  heading.SetFont(heading_font, 0);
  PAIR size;
  // The height is measured for the given width, since the heading's text depends on the language.
  heading.Planify(size, 618 - P);
  AddMember(&heading, P + 17, 15, 618 - P, size.y, 0);
  opener_grid.Configure(OfOpenerGrid, nullptr, VRNT(), this, GridFlags);
  opener_grid.client = this;
  opener_grid.AddColumn(OcType, 100, grid_font, GcEditable);
  opener_grid.AddColumn(OcProgram, 460, grid_font, GcClick);
  // Hidden and of zero width, yet still a column whose cells LayCellValue answers with the
  // application's path.
  opener_grid.AddColumn(OcApplication, 0, grid_font, GcGuide | GcHidden);
  opener_grid.AddColumn(OcPicker, 50, grid_font, GcClick | GcNoCaption);
  AddMember(&opener_grid, 15, 48, 620, 242, 0);
  // The list of programs is not placed with AddMember; OpenCandidates deploys it over the grid
  // where it is needed.
  program_desk.Configure(OfProgramDesk, nullptr, VRNT(), this, WhPopup | WhHidden);
  program_desk.SetArea(AREA(0, 0, 460, 22), 0);
  insert_gate.Configure(OfInsertGate, Literals[LiteralInsert], VRNT(), this, ButtonFlags);
  AddMember(&insert_gate, 15, 305, 120, 30, 0);
  remove_gate.Configure(OfRemoveGate, Literals[LiteralRemove], VRNT(), this, ButtonFlags);
  // With ButtonsBeside the coordinates are relative to the previous button: 6 to its right, at the
  // same top. The buttons must therefore be added in this order.
  AddMember(&remove_gate, 6, 0, 120, 30, ButtonsBeside);
  reset_gate.Configure(OfResetGate, Literals[LiteralReset], VRNT(), this, ButtonFlags);
  reset_gate.Planify(size, 0);
  // A longer label widens the button beyond the usual 120.
  AddMember(&reset_gate, 6, 0, size.x > 120 ? size.x : 120, 30, ButtonsBeside);
  close_gate.Configure(OfCloseGate, Literals[LiteralClose], VRNT(), this, ButtonFlags);
  AddMember(&close_gate, 515, 305, 120, 30, 0);
  return 1;
}

void OPNR_FORM::LoadFields(unsigned phase) {
  Global.lock.On();
  // One opener per type survives; empty types go as well.
  Global.openers.SortLinked(CompareTypes);  // stable: the first of a type survives
  // Starts empty and only neighbours are compared, so the sort has to come first: empty types sort
  // to the front, equal the empty start and are removed, and of each other type the first one
  // stays.
  TEXT<char16_t> previous;
  for (auto* node = Global.openers.first; node;) {
    // Read before the node may be removed.
    auto* next = node->next;
    if (node->item.type == previous) {
      FreeOpener(node->item);
      Global.openers.RemoveNode(node);
    } else {
      previous = node->item.type;
    }
    node = next;
  }
  Global.lock.Off();
  // The applications are loaded once per form. Sorting must precede the numbering, because each
  // option's value is its index in the sorted list, which OnDeskNotify uses to find the entry
  // again.
  if (!applications.IsValid() && SYST::LoadPublicApplications(applications)) {
    SortApplications(applications);
    int n = 0;
    for (auto a = applications.Top(); a; ++a, ++n)
      program_desk.list.InsertOption(a->key.data, IntValue(n), nullptr, -1, 0, 0);
  }
  update &= ~unsigned(PsFields);
  update |= 0x2000;
  // The rows may have moved or gone, so the grid is told to read them anew.
  opener_grid.update |= GRID_WDGT::Reload;
  opener_grid.Distribute();
  (void)phase;
}

// A grid row is the position in Global.openers, so a row number holds only until the list is
// sorted or shortened. A negative row gives null.
OPNR* OPNR_FORM::OpenerAt(int row) {
  auto* node = row >= 0 ? Global.openers.GetNodeAt(row) : nullptr;
  return node ? &node->item : nullptr;
}

const char16_t* OPNR_FORM::LayColumnLabel(unsigned key) {
  if (key == OcType) return Literals[LiteralTypeColumn];
  if (key == OcProgram) return Literals[LiteralProgramColumn];
  return nullptr;
}

int OPNR_FORM::LayRowCount() { return Global.openers.LayItemCount(); }

// Answers 0 for a row that is gone or an unknown column. The cell's data, flags and icon are reset
// first, so nothing from an earlier cell remains.
int OPNR_FORM::LayCellValue(int row, unsigned key, CELL& cell) {
  OPNR* o = OpenerAt(row);
  if (!o) return 0;
  cell.data = 0;
  cell.flags = 0;
  cell.icon = nullptr;
  switch (key) {
    case OcType:
      cell.text = o->type;
      return 1;
    case OcProgram:
      // Trailing slashes are dropped: "/opt/tool/" shows as "/opt/tool", while a lone "/" stays.
      cell.text = o->name;
      while (cell.text.count > 1 && cell.text.data[cell.text.count - 1] == '/') cell.text.Cut(cell.text.count - 1);
      return 1;
    case OcApplication:
      cell.text = o->application;
      return 1;
    case OcPicker:
      cell.text.Clear();
      // Only the row being edited shows the picker's icon.
      if (row == edited_row && (row_icon.flags & ICON::Made)) cell.icon = &row_icon;
      return 1;
    default:
      return 0;
  }
}

// The grid has to reload before the current row is set, as the row may be one it does not know
// yet.
void OPNR_FORM::Relayout(int row, unsigned flags, int offset) {
  opener_grid.update |= GRID_WDGT::Reload;
  opener_grid.Distribute();
  opener_grid.SetCurrent(row, flags, offset);
}

// For a program, text is the name shown and text2 the application to start; for a type, text2 is
// ignored. The list is not sorted again here, so the row keeps its number and a duplicate type
// lasts until the next LoadFields.
int OPNR_FORM::ModifyEntry(int row, unsigned column, const TEXT<char16_t>& text, const TEXT<char16_t>& text2) {
  OPNR* o = OpenerAt(row);
  if (!o) return 0;
  if (column == OcProgram) {
    o->name = text;
    o->application = text2;
    FreeOpener(*o);
    if (o->application.IsValid()) {
      o->icon = new ICON;
      // An application without a usable icon leaves a null pointer, not an empty icon.
      if (!o->icon->FromApplication(o->application.data, 0)) FreeOpener(*o);
    }
  } else if (column == OcType) {
    o->type = text;
    NormalizeType(o->type);
  }
  // The row's distance from the top of the visible part; passing it back keeps the row where it
  // was on the screen after the reload.
  int offset = row * GRID_WDGT::RowHeight - opener_grid.offsetY;
  Relayout(row, SameHeight, offset);
  return 1;
}

int OPNR_FORM::AppendEntry() {
  auto* last = Global.openers.GetLastNode();
  int row;
  // A trailing row without a type is used again, so pressing Insert repeatedly does not pile up
  // blank rows.
  if (last && last->item.type.IsEmpty()) {
    Global.openers.cursor = last;
    row = Global.openers.LayItemCount() - 1;
  } else {
    OPNR fresh;
    Global.openers.AppendItem(&fresh);
    Global.openers.cursor = Global.openers.GetLastNode();
    row = Global.openers.LayItemCount() - 1;
  }
  opener_grid.update |= GRID_WDGT::Reload;
  opener_grid.Distribute();
  Focalize(&opener_grid, WfRender);
  opener_grid.SetCurrent(row, WfRender, 0);
  return row;
}

int OPNR_FORM::RemoveEntry(int row) {
  auto* node = row >= 0 ? Global.openers.GetNodeAt(row) : nullptr;
  if (!node) return 0;
  // Taken before the removal, so that the next row appears in the place of the removed one.
  int offset = row * GRID_WDGT::RowHeight - opener_grid.offsetY;
  // The icon goes first, while the node that points to it still exists.
  FreeOpener(node->item);
  Global.openers.RemoveNode(node);
  int left = Global.openers.LayItemCount();
  // Removing the last of five rows selects row 3; removing the only row gives -1, and then no row
  // is being edited.
  if (row >= left) row = left - 1;
  edited_row = row;
  opener_grid.update |= GRID_WDGT::Reload;
  opener_grid.Distribute();
  Focalize(&opener_grid, WfRender);
  opener_grid.SetCurrent(row, SameHeight, offset);
  return 1;
}

void OPNR_FORM::OpenCandidates(int row) {
  if (OPNR* o = OpenerAt(row)) {
    program_desk.SetValue(OwnedText(o->name), 0);
    int n = 0, count = program_desk.list.optionCount;
    // Looks for the opener's present name among the options; without a match n ends at count.
    for (; n < count; ++n)
      if (program_desk.list.LayOptionLabel(n) == o->name) break;
    program_desk.list.SetCurrent(n, 0);
  }
  // The grid's rows area is in the form's coordinates already.
  int x = opener_grid.content.left - opener_grid.offsetX;
  // Skips the first column, so the list opens over the program cell, at the height of its row less
  // the scroll offset. A row outside the grid leaves it at the top.
  if (opener_grid.columnCount > 0) x += opener_grid.columns[0].width;
  int y = opener_grid.content.top;
  if (row >= 0 && row < opener_grid.rowCount) y += row * GRID_WDGT::RowHeight - opener_grid.offsetY;
  program_desk.Deploy(1, x, y, 32);
}

void OPNR_FORM::CloseCandidates() {
  if (!program_desk.IsDeployed()) return;
  // The changed mark is reset before hiding, because OnDeskNotify takes that mark as a sign of
  // typed text waiting to be stored.
  program_desk.SetState(WsChanged, 0, 0);
  program_desk.Deploy(0, 0, 0, FcHiding);
}

void OPNR_FORM::ResetOpeners() {
  Global.lock.On();
  // The icons are freed before Erase, since the openers hold them by plain pointer and nothing
  // would refer to them afterwards.
  for (OPNR* o = Global.openers.FirstItem(); o; o = Global.openers.NextItem()) FreeOpener(*o);
  Global.openers.Erase();
  SYST::LoadStandardOpeners(Global.openers);
  // Released before LoadFields, which takes the same lock itself.
  Global.lock.Off();
  LoadFields(0);
  Focalize(&opener_grid, WfRender);
  opener_grid.update |= WuRedraw;
  opener_grid.Render(AREA());
}

void OPNR_FORM::OnWidgetNotify(WDGT* widget, unsigned wid, VRNT const& value, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, wid, value, data, code);
  bool click = (code & WnClick) != 0;
  switch (wid) {
    case OfCloseGate:
      if (click) Conclude(CbCancelled);
      return;
    case OfInsertGate:
      if (click) {
        int row = AppendEntry();
        if (row >= 0) {
          edited_row = row;
          // A new row goes straight into editing its type; committing that in OnGridNotify then
          // opens the program list.
          opener_grid.EditField(row, OcType);
        }
      }
      return;
    case OfRemoveGate: {
      int row = opener_grid.current;
      // The row is tested before the question, so the user is not asked when there is nothing to
      // remove.
      if (click && row >= 0 && row < opener_grid.rowCount &&
          ConfirmQuestion(Literals[LiteralRemoveQuestion], nullptr, LayView(), nullptr, QoYesDefault))
        RemoveEntry(row);
      return;
    }
    case OfResetGate:
      if (click && ConfirmQuestion(Literals[LiteralResetQuestion], nullptr, LayView(), nullptr, QoNoDefault))
        ResetOpeners();
      return;
    case OfProgramDesk:
      OnDeskNotify(value, code);
      return;
    case OfOpenerGrid:
      OnGridNotify(value, data, code);
      return;
    default:
      return;
  }
}

void OPNR_FORM::OnDeskNotify(VRNT const& value, unsigned code) {
  TEXT<char16_t>* text = value;
  // The order matters: a choice from the list carries an index and wins, then typed text that was
  // changed, and any other ending only closes the list.
  if ((code & DnChosen) && value.tag == VRNT::Int4 && int(value) != NoCoordinate) {
    if (auto a = applications.FindItemAt(int(value))) ModifyEntry(edited_row, OcProgram, a->key, a->value);
    CloseCandidates();
  } else if ((code & (WnActivate | WnCommit)) && (program_desk.text.state & WsChanged) && text) {
    // Copied first, because the value points to a text held elsewhere while ModifyEntry reloads
    // the grid. What was typed serves as both name and application.
    TEXT<char16_t> typed(*text);
    ModifyEntry(edited_row, OcProgram, typed, typed);
    CloseCandidates();
  } else if (code & (DnChosen | WnActivate | WnCommit)) {
    CloseCandidates();
  }
}

void OPNR_FORM::OnGridNotify(VRNT const& value, void* data, unsigned code) {
  edited_row = opener_grid.current;
  // The grid passes the column's key in the data pointer itself, not an address to read from.
  unsigned key = unsigned(reinterpret_cast<uintptr_t>(data));
  int row = value.tag == VRNT::Int4 ? int(value) : -1;
  if (code & WnValue) {
    CloseCandidates();
  } else if ((code & GnEditCommit) && (code & (WnActivate | WnCommit))) {
    // Read before ModifyEntry, whose reload could change the grid's editing state.
    int edited = opener_grid.editRow;
    bool typeCell = opener_grid.editColumn >= 0 && opener_grid.editColumn < opener_grid.columnCount &&
                    opener_grid.columns[opener_grid.editColumn].key == OcType;
    if (TEXT<char16_t>* text = value; typeCell && text) {
      TEXT<char16_t> typed(*text);
      ModifyEntry(edited, OcType, typed, typed);
      // After the type the program is asked for, in the same row.
      OpenCandidates(edited);
    }
  } else if ((code & WnActivate) && opener_grid.current >= 0 && !program_desk.IsDeployed()) {
    OpenCandidates(opener_grid.current);
  } else if ((code & WnClick) && row >= 0 && key == OcPicker) {
    OPNR* o = OpenerAt(row);
    if (!o) return;
    edited_row = row;  // the picker's row, even when another row is current
    CloseCandidates();
    TEXT<char16_t> caption, folder;
    caption.Format(Literals[LiteralPickProgram], o->type.data ? o->type.data : u"");
    SYST::LayApplicationsFolder(folder);
    VRNT start;
    start.Assign(folder);
    // The result comes back through OnFormResult under OfPickerResult; edited_row carries the row
    // until then.
    RunForm(FormFileManager, caption.data, start, LayView(), PickerViewFlags, this, OfPickerResult, nullptr,
            PickerMode);
  } else if ((code & WnClick) && row >= 0 && key == OcProgram) {
    OpenCandidates(row);
  }
}

void OPNR_FORM::OnFormResult(unsigned code, VRNT const& value, unsigned bits) {
  TEXT<char16_t>* path = value;
  // Takes only an accepted, non-empty path from the picker and ignores other results.
  if (code != OfPickerResult || !(bits & CbAccepted) || !path || path->IsEmpty()) return;
  TEXT<char16_t> name, application;
  // A wrapper supplies a readable name, with its path as the fallback; for any other file,
  // including a wrapper that cannot be read, the path is both name and application.
  if (SYST::IsExecutableWrapper(path->data) && SYST::ReadExecutableWrapper(path->data, name, application)) {
    // The .desktop file itself, so that its Exec line's options stay.
    application = *path;
    if (name.IsEmpty()) name = application;
  } else {
    name = *path;
    application = *path;
  }
  // With no row being edited the picked path is dropped.
  if (edited_row >= 0) ModifyEntry(edited_row, OcProgram, name, application);
}

void SortApplications(LIST<WTKV>& applications) { applications.SortLinked(CompareNames); }

static WDGT_MNGR* MakeOpenersForm() { return new OPNR_FORM; }

void RegisterOpenersForm() { RegisterFormContent(FormOpeners, MakeOpenersForm); }
