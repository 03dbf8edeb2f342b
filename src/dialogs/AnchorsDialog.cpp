// The anchors dialog (form 30).
#include "dialogs/AnchorsDialog.h"

#include "core/Literals.h"
#include "core/Services.h"
#include "core/Tag.h"
#include "dialogs/AnchorDialog.h"
#include "dialogs/DialogIds.h"
#include "forms/FontChain.h"
#include "forms/Form.h"
#include "imaging/FreeType.h"
#include "net/BrowsingStore.h"
#include "net/Navigator.h"
#include "sys/Events.h"
#include "sys/Gadgets.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "widgets/View.h"

namespace {
// Shows the browsing store's anchors as a list with collapsible groups, and changes the store
// through a pop-up menu. LoadFields rebuilds the rows from the store; a row carries a node id,
// which EntryOf turns back into an entry under the store's mutex. Icons are read one at a time by
// OnIdle, after the rows are shown. An insertion first appends a provisional anchor and opens the
// anchor dialog on it; OnFormResult then reloads the list or removes that anchor.
enum : int { LiteralInsert = 4, LiteralModify = 5, LiteralRemove = 36, LiteralAnchors = 428 };
enum : int { AnchorsWidth = 800, AnchorsHeight = 600, AnchorsGround = 0xFCFCFC, AnchorRowSpacing = 6 };
enum : uint32_t {
  AnchorListFlags = 0xA80001, AnchorMenuFlags = 0x80000200, OverEntry = 0x1000,
  GroupOption = 0x20, ExpandedOption = 0x40, IndentedOption = 0x80, AnchorOpening = 8
};

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v'; }

VRNT Quad(unsigned id) {
  VRNT v;
  v.value = long(id);
  v.tag = VRNT::Quad;
  return v;
}
}  // namespace

ANCH_BASE_FORM::ANCH_BASE_FORM() : store(&BrowsingStore()) {}

ANCH_BASE_FORM::~ANCH_BASE_FORM() {
  CloseConsultants();
  ReleaseFontChain(font);
  // The options point at icons owned by the records, so the options go first. LoadFields keeps the
  // same order.
  list.ClearOptions();
  records.clear();
}

// The address stands in for a missing name. Without a comment the label is left as it is; with
// one, each run of blanks in the whole label becomes a single space, so a comment of several lines
// fits one row.
void ANCH_BASE_FORM::AnchorLabel(const ANCH& a, TEXT<char16_t>& out) {
  out = a.name.count ? a.name : a.address;
  if (!a.comment.count) return;
  out.Append(AnchorCommentSeparator).Append(a.comment);
  TEXT<char16_t> joined;
  for (long i = 0; i < out.count;) {
    if (IsBlank(out.data[i])) {
      while (i < out.count && IsBlank(out.data[i])) ++i;
      joined.Append(u' ');
    } else {
      joined.Append(out.data[i++]);
    }
  }
  out.Take(joined);
}

int ANCH_BASE_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  WDGT_MNGR::Configure(newId, caption, value, h, flags | McDialog);
  if (label.IsEmpty()) SetLabel(Literals[LiteralAnchors], 0);
  if (!font) font = Global.fontEngine.GrantFont(u"HelveticaNeue", 0, 4, 12, nullptr);
  SetArea(AREA(0, 0, AnchorsWidth, AnchorsHeight), 0);
  list.Configure(AnchorList, nullptr, VRNT(), this, AnchorListFlags);
  list.rowSpacing = AnchorRowSpacing;
  list.spacingFixed = 1;
  list.SetColors(NoCoordinate, AnchorsGround, NoCoordinate, 0);
  list.SetFont(font, 0);
  AddMember(&list, 16, 16, 768, 568, 0);
  return 1;
}

void ANCH_BASE_FORM::LoadFields(unsigned phase) {
  int kept = list.current;
  list.ClearOptions();
  records.clear();
  store->mutex.On();
  // Holds the state of the last group entry passed. This works because a group's anchors follow
  // its entry; the start value covers anchors ahead of the first group.
  bool expanded = true;
  for (auto* n = store->anchors.first; n; n = n->next) {
    const ANCH& a = n->item;
    TEXT<char16_t> text;
    unsigned optionFlags = 0;
    ICON* icon = nullptr;
    if (a.flags & ANCH_GROUP) {
      text = a.name;
      expanded = (a.flags & ANCH_EXPANDED) != 0;
      optionFlags = expanded ? GroupOption | ExpandedOption : GroupOption;
    } else {
      // An anchor without a group is shown even when it stands behind a collapsed one.
      if (a.group && !expanded) continue;
      AnchorLabel(a, text);
      ICON_RECORD r;
      r.icon.reset(new ICON);
      r.serial = ++serials;
      r.anchor = n->uid;
      icon = r.icon.get();
      // Moving the record hands over the icon's ownership but not its place in memory, so the
      // pointer given to the list stays valid.
      records.push_back(static_cast<ICON_RECORD&&>(r));
      optionFlags = a.group ? int(IndentedOption) : 0;
    }
    list.InsertOption(text.data ? text.data : u"", Quad(n->uid), icon, -1, 0, optionFlags);
  }
  store->mutex.Off();
  // With no earlier choice the last row is selected. A kept row that no longer exists selects
  // none: row 5 of a list now 5 long gives -1.
  if (kept < 0) kept = list.optionCount - 1;
  list.SetCurrent(kept < list.optionCount ? kept : -1, 0);
  list.SetFocused(1, 0);
  OnIdle(0);
  WDGT_MNGR::LoadFields(phase);
}

// Handles one icon per call, so a long list does not hold up the program. Once no record is
// waiting, the call goes to the base class.
int ANCH_BASE_FORM::OnIdle(unsigned ticks) {
  ICON_RECORD* r = nullptr;
  for (ICON_RECORD& k : records)
    if (k.anchor && !(k.icon->flags & ICON::Made)) {
      r = &k;
      break;
    }
  if (!r) return WDGT_MNGR::OnIdle(ticks);
  TEXT<char16_t> path;
  bool found = false;
  store->mutex.On();
  if (LIST<ANCH>::NODE* n = store->anchors.GetNodeBy(r->anchor)) {
    found = true;
    // The path is copied so that the file is read after the mutex is released.
    path = n->item.iconPath;
  }
  store->mutex.Off();
  if (found && path.count && r->icon->FromFile(path.data, 0)) {
    ++redraws;
    list.Refresh(WuContent);
  } else {
    // Marks the record as done without an icon. Otherwise the loop above would pick it on every
    // call and the records behind it would never get their turn.
    r->anchor = 0;
  }
  // Asks for another idle round, which takes up the next waiting icon.
  if (VIEW* v = LayView()) System.SendMessage(v, MsgIdle, 0, 0);
  return 1;
}

// The result points into the store's list, so call this under the store's mutex. A value of
// another kind, id 0 or an id no longer listed gives null.
ANCH* ANCH_BASE_FORM::EntryOf(VRNT const& v) {
  if (v.tag != VRNT::Quad || !unsigned(v.value)) return nullptr;
  LIST<ANCH>::NODE* n = store->anchors.GetNodeBy(unsigned(v.value));
  return n ? &n->item : nullptr;
}

void ANCH_BASE_FORM::OnWidgetUpdate(WDGT* widget, VRNT const& v, unsigned flags) {
  WDGT_MNGR::OnWidgetUpdate(widget, v, flags);
  if (widget != &list || !(flags & (ListCollapse | ListExpand))) return;
  store->mutex.On();
  ANCH* entry = EntryOf(v);
  bool group = entry && (entry->flags & ANCH_GROUP);
  if (group) {
    if (flags & ListExpand)
      entry->flags |= ANCH_EXPANDED;
    else
      entry->flags &= ~ANCH_EXPANDED;
  }
  store->mutex.Off();
  // Reloading waits until the mutex is released, as LoadFields takes it itself.
  if (group) LoadFields(LoadBothPhases);
}

// A null entry, as from a click beside the rows, offers insertion alone. The entry travels as the
// menu's value and is read back when a command is chosen.
void ANCH_BASE_FORM::AnchorMaintenance(ANCH* entry, int x, int y) {
  menu.Configure(PopupMenuId, nullptr, VRNT(entry, Tag4("ANCH"), VRNT::Record), this, AnchorMenuFlags);
  menu.Free();
  menu.AddOption(AnchorInsert, Literals[LiteralInsert], -1, nullptr, 0, 0);
  if (entry) {
    menu.AddOption(AnchorModify, Literals[LiteralModify], -1, nullptr, 0, 0);
    menu.AddOption(AnchorRemove, Literals[LiteralRemove], -1, nullptr, 0, 0);
  }
  menu.Deploy(1, x, y, 0);
}

void ANCH_BASE_FORM::RunAnchorDialog(ANCH* entry, unsigned resultCode, unsigned flags) {
  RunForm(FormAnchor, nullptr, VRNT(entry, Tag4("ANCH"), VRNT::Record), LayView(), AnchorOpening, this, resultCode,
          nullptr, flags);
}

// An entry that is null or no longer listed changes nothing, and the list is then not reloaded.
void ANCH_BASE_FORM::RemoveEntry(ANCH* entry) {
  store->mutex.On();
  LIST<ANCH>::NODE* n = AnchorNode(store->anchors, entry);
  if (n) store->anchors.RemoveNode(n);
  store->mutex.Off();
  if (n) LoadFields(LoadBothPhases);
}

void ANCH_BASE_FORM::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
  if (widget == &list && (code & (WnRightPress | LnContextKey))) {
    store->mutex.On();
    ANCH* entry = EntryOf(v);
    store->mutex.Off();
    PAIR at = lastPointer;
    // A menu opened by key has no pointer position of its own, so it appears at the current row.
    if (!(code & WnRightPress)) at = list.RangeToPixel(list.current);
    AnchorMaintenance(entry, at.x, at.y);
  } else if (widget == &list && (code & WnActivate)) {
    TEXT<char16_t> where;
    store->mutex.On();
    if (ANCH* entry = EntryOf(v)) where = entry->address;
    store->mutex.Off();
    // An entry without an address, such as a newly made group, leaves the dialog open.
    if (where.count) {
      value.Assign(where);
      Conclude(CbAccepted);
    }
  } else if (widget == &menu && (code & WnClick)) {
    // The entry may have left the store while the menu was open, so the commands look it up with
    // AnchorNode before using it.
    ANCH* over = static_cast<ANCH*>(ServiceObject(menu.value, Tag4("ANCH")));
    unsigned command = unsigned(reinterpret_cast<uintptr_t>(data));
    if (!command) command = memberId;
    if (command == AnchorInsert) {
      store->mutex.On();
      ANCH fresh;
      LIST<ANCH>::NODE* overNode = AnchorNode(store->anchors, over);
      // The new anchor joins the group under the pointer: a group's own id, or the group of the
      // anchor clicked. It is appended at the list's end for now; DumpFields moves it into the
      // block on OK.
      if (overNode) fresh.group = (over->flags & ANCH_GROUP) ? overNode->uid : over->group;
      LIST<ANCH>::NODE* made = store->anchors.AppendItem(&fresh).node;
      store->mutex.Off();
      if (made) RunAnchorDialog(&made->item, AnchorInsertResult, AnchorInserting);
    } else if (command == AnchorModify) {
      store->mutex.On();
      bool listed = AnchorNode(store->anchors, over) != nullptr;
      store->mutex.Off();
      if (listed) RunAnchorDialog(over, AnchorModifyResult, 0);
    } else if (command == AnchorRemove) {
      RemoveEntry(over);
    }
  }
}

void ANCH_BASE_FORM::OnFormResult(unsigned code, VRNT const& v, unsigned bits) {
  VIEW_CLNT::OnFormResult(code, v, bits);
  if (code != AnchorInsertResult && code != AnchorModifyResult) return;
  // Accepted means the dialog has already written to the store, so a reload is enough. A cancelled
  // modification needs nothing and matches neither branch.
  if (bits & CbAccepted) {
    LoadFields(LoadBothPhases);
  } else if (code == AnchorInsertResult) {
    // Any other end of an insertion (Cancel, Escape, the close box) drops
    // the provisional anchor.
    RemoveEntry(static_cast<ANCH*>(ServiceObject(v, Tag4("ANCH"))));
  }
}

WDGT_MNGR* MakeAnchorsDialog() { return new ANCH_BASE_FORM; }
