// The panel list (form 7) and the panel documents (form 12).
#include "dialogs/PickLists.h"

#include "core/Literals.h"
#include "core/Tag.h"
#include "core/Unicode.h"
#include "forms/FontChain.h"
#include "forms/Form.h"
#include "imaging/FreeType.h"
#include "sys/Events.h"
#include "widgets/Globals.h"
#include "workspace/Panel.h"
#include "workspace/Subject.h"
#include "workspace/WebPanel.h"

namespace {
// Two dialogs that each show one list and return the number of the activated row. Each Configure
// casts its value to the object it needs and passes a fixed look to Build, which sets up the
// window, font and list. LoadFields then adds one row per panel or stored document. The number
// stored with a row becomes the dialog's value on activation, so callers get a panel number or a
// document uid, not a row index.
enum : int { LiteralPanelList = 296, LiteralPanel = 59, LiteralPanelDocuments = 304 };
enum : uint32_t { PanelListFlags = 1, DocumentListFlags = 0x280001 };
}  // namespace

PICK_FORM::~PICK_FORM() { ReleaseFontChain(font); }

// Has no parameter for the id, so a derived Configure must set it before calling. Without an
// object it returns 0 before the list is configured.
int PICK_FORM::Build(const LOOK& look, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags,
                     void* object) {
  WDGT_MNGR::Configure(id, caption, value, h, flags | McDialog);
  if (label.IsEmpty()) SetLabel(Literals[look.literal], 0);
  if (!object) return 0;
  if (!font) font = Global.fontEngine.GrantFont(u"HelveticaNeue", 0, look.weight, look.size, nullptr);
  SetArea(AREA(0, 0, look.width, look.height), 0);
  list.Configure(look.listId, nullptr, VRNT(), this, look.listFlags);
  list.rowSpacing = look.spacing;
  list.spacingFixed = 1;
  list.SetColors(NoCoordinate, look.ground, NoCoordinate, 0);
  list.SetFont(font, 0);
  const AREA& a = look.listArea;
  // The look gives the list's edges, while AddMember takes a size: edges 10 and 490 make a width
  // of 480.
  AddMember(&list, a.left, a.top, a.right - a.left, a.bottom - a.top, 0);
  return 1;
}

void PICK_FORM::AddRow(const char16_t* text, uint32_t number, bool selected) {
  VRNT v;
  v.value = long(number);
  v.tag = VRNT::Quad;
  list.InsertOption(text ? text : u"", v, nullptr, -1, 0, 0);
  // The row was just appended, so its index is the new count less one. Selecting by that index has
  // to follow the insertion.
  if (selected) list.SetCurrent(list.optionCount - 1, 0);
}

int PICK_FORM::OnKeyPress(KYBD_EVNT& e) {
  // Concluding frees this content: nothing may follow.
  if ((e.keyValue & 0xFFFF) == KeyEscape) return Conclude(CbCancelled);
  return WDGT_MNGR::OnKeyPress(e);
}

void PICK_FORM::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
  if (memberId != list.id || !(code & WnActivate)) return;
  // The row's value has to be taken over before Conclude, since nothing may follow that call.
  value = v;
  Conclude(CbAccepted);
}

int PNLS_FORM::Configure(unsigned newId, char16_t const* caption, VRNT v, WDGT_HLDR* h, unsigned flags) {
  id = newId;
  subject = v.tag == Tag4("PRJC") && (v.flags & VRNT::Record) ? static_cast<PRJC*>(v.pointer) : nullptr;
  static const LOOK look = {LiteralPanelList, 500, 200, PanelListId, PanelListFlags, AREA(10, 10, 490, 190), 5,
                            0xFCFCFC, 7, 13};
  return Build(look, caption, v, h, flags, subject);
}

void PNLS_FORM::LoadFields(unsigned phase) {
  if (subject) {
    // Emptied first, so loading the fields again does not list the panels twice.
    list.ClearOptions();
    XPNL* active = subject->LayActivePanel();
    // The call for the next panel is not given p: the subject keeps the position itself. The loop
    // body must not start another walk over its panels.
    for (XPNL* p = subject->LayFirstPanel(0); p; p = subject->LayNextPanel(0)) {
      TEXT<char16_t> text;
      // A panel without a name is shown as the literal followed by its number, padded to three
      // places.
      if (p->name.count) text = p->name;
      else text.Format(u"%ls %3d", Literals[LiteralPanel], int(p->number));
      AddRow(text.data, p->number, p == active);
    }
  }
  WDGT_MNGR::LoadFields(phase);
}

int ACQR_FORM::Configure(unsigned newId, char16_t const* caption, VRNT v, WDGT_HLDR* h, unsigned flags) {
  id = newId;
  panel = nullptr;
  if ((v.flags & VRNT::Record) && v.pointer) {
    // The browsing window names the panel as any panel does: it must be a web panel.
    if (v.tag == Tag4("WPNL")) {
      panel = static_cast<WPNL*>(v.pointer);
    } else if (v.tag == PanelTag) {
      XPNL* any = static_cast<XPNL*>(v.pointer);
      // The kind is checked before the downcast. A panel of another kind leaves the pointer null,
      // and Build then returns 0.
      if (any->kind == PanelWeb || any->kind == PanelSearch) panel = static_cast<WPNL*>(any);
    }
  }
  static const LOOK look = {LiteralPanelDocuments, 750, 350, PanelDocumentsId, DocumentListFlags,
                            AREA(16, 16, 734, 334), 3, 0xFCFCFC, 4, 12};
  return Build(look, caption, v, h, flags, panel);
}

void ACQR_FORM::LoadFields(unsigned phase) {
  if (panel) {
    // Held for the whole walk, because the loop reads addresses straight from the stored nodes. A
    // return added in between would have to release it first.
    panel->storeLock.On();
    list.ClearOptions();
    for (auto* n = panel->stored.first; n; n = n->next) {
      TEXT<char16_t> text;
      const TEXT<char>& a = n->item.address;
      // An address that cannot be decoded gives a row with empty text. The row is still added, so
      // its uid can be picked.
      if (a.count && !UNCD::DecodeUtf8(reinterpret_cast<const unsigned char*>(a.data), int(a.count), text))
        text.Clear();
      AddRow(text.data, n->uid, false);
    }
    panel->storeLock.Off();
  }
  WDGT_MNGR::LoadFields(phase);
}

WDGT_MNGR* MakePanelList() { return new PNLS_FORM; }
WDGT_MNGR* MakePanelDocuments() { return new ACQR_FORM; }
