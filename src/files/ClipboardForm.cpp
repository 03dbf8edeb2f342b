// The path clipboard window (form 21).
#include "files/ClipboardForm.h"

#include "core/Literals.h"
#include "core/Services.h"
#include "core/Tag.h"
#include "files/Directory.h"
#include "files/PathSelect.h"
#include "forms/Form.h"
#include "imaging/FreeType.h"
#include "sys/Events.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {

enum : int {
  LiteralCompress = 19, LiteralPaste = 25, LiteralRemove = 36, LiteralReset = 48, LiteralCopying = 377,
  LiteralMoving = 378, LiteralLinking = 379,
};
enum : int { FormWidth = 700, FormHeight = 300, ListGroundColour = 0xF4F2F8 };

int PreferredWidth(WDGT& w) {
  // Planify fills in the size the widget asks for. Configure calls this after each gate has its
  // label.
  PAIR size;
  w.Planify(size, 0);
  return size.x;
}

}  // namespace

CLIP_FORM::~CLIP_FORM() {
  // Gives back the font taken in Configure; the pointer is null if none was granted.
  if (list_font) list_font->Detach();
}

int CLIP_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  // The value must carry a DRCT service. Without one the form refuses before its base is
  // configured, and folder stays null.
  folder = static_cast<DRCT*>(ServiceObject(value, Tag4("DRCT")));
  if (!folder) return 0;
  WDGT_MNGR::Configure(newId, caption, value, h, flags | McDialog);
  if (label.IsEmpty()) {
    // A caption from the caller is kept. Otherwise the pending operation names the window, and
    // with none of the three the label stays empty.
    int literal = folder->operation == OperationCopy   ? LiteralCopying
                  : folder->operation == OperationMove ? LiteralMoving
                  : folder->operation == OperationLink ? LiteralLinking
                                                       : -1;
    if (literal >= 0) SetLabel(Literals[literal], 0);
  }
  // Taken once, so that a second Configure does not hold a second font against the single Detach
  // in the destructor.
  if (!list_font) list_font = Global.fontEngine.GrantFont(u"dejavu mono", 3, 4, 13, nullptr);
  SetArea(AREA(0, 0, FormWidth, FormHeight), 0);
  clip_list.Configure(ClipList, nullptr, VRNT(), this, LfMultiple | WhInitialFocus);
  clip_list.SetColors(folder->operation == OperationMove ? ClipCutInk : ClipInk, ListGroundColour, NoCoordinate, 0);
  if (list_font) clip_list.SetFont(list_font, 0);
  AddMember(&clip_list, 15, 15, 670, 225, 0);
  // Paste, Compress and Remove start disabled because no row is selected yet; OnWidgetNotify
  // switches them with the selection. Reset needs no selection and starts enabled.
  paste_gate.Configure(ClipPaste, Literals[LiteralPaste], VRNT(), this, WhDisabled);
  AddMember(&paste_gate, 15, 255, PreferredWidth(paste_gate), 30, 0);
  compress_gate.Configure(CmdCompress, Literals[LiteralCompress], VRNT(), this, WhDisabled);
  // With these two flags the 6 and 0 are distances from the gate before, so the row adapts to the
  // width of each translated label.
  AddMember(&compress_gate, 6, 0, PreferredWidth(compress_gate), 30, MfTopOfPrevious | MfRightOfPrevious);
  remove_gate.Configure(CmdRemove, Literals[LiteralRemove], VRNT(), this, WhDisabled);
  AddMember(&remove_gate, 6, 0, PreferredWidth(remove_gate), 30, MfTopOfPrevious | MfRightOfPrevious);
  reset_gate.Configure(ClipReset, Literals[LiteralReset], VRNT(), this, WhNoClickFocus);
  int resetWidth = PreferredWidth(reset_gate);
  // Right-aligned with the list, whose right edge is 15 + 670 = 685: a gate 80 wide starts at 605.
  AddMember(&reset_gate, 685 - resetWidth, 255, resetWidth, 30, 0);
  return 1;
}

void CLIP_FORM::LoadFields(unsigned phase) {
  // Cleared first, because this also runs after a drop and would otherwise list the old paths
  // twice.
  clip_list.ClearOptions();
  if (folder && folder->ReplicateClipboard(paths)) {
    for (auto p = paths.Top(); p; ++p) {
      // The row shows the path without its trailing '/', while its value keeps the full path for
      // DumpFields: "/srv/docs/" appears as "/srv/docs". A lone "/" stays.
      TEXT<char16_t> shown(*p);
      while (shown.count > 1 && shown.data[shown.count - 1] == '/') shown.Cut(shown.count - 1);
      VRNT full;
      full.Assign(*p);
      clip_list.InsertOption(shown.data, full, nullptr, -1, 0, 0);
    }
  }
  WDGT_MNGR::LoadFields(phase);
}

unsigned CLIP_FORM::DumpFields(unsigned) {
  // The list changes its role here: LoadFields filled it with the whole clipboard, and from now on
  // it holds the selected paths that form the result.
  paths.Erase();
  for (auto o = clip_list.options.Top(); o; ++o) {
    // The path comes from the row's value, not from its shortened text; a value that gives no text
    // is passed over.
    TEXT<char16_t>* path = o->value;
    if ((o->flags & LoSelected) && path) paths.AppendItem(path);
  }
  value.Free();
  value = VRNT(&paths, Tag4("LIST"), VRNT::Record);
  return 0;
}

void CLIP_FORM::OnWidgetNotify(WDGT* widget, unsigned widgetId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, widgetId, v, data, code);
  // Each gate ends the form with its own result bits, by which the opener tells what to do with
  // the selected paths.
  bool click = (code & WnClick) != 0;
  switch (widgetId) {
    case ClipPaste:
      if (click) Conclude(ClipPasteBits);
      return;
    case CmdCompress:
      if (click) Conclude(ClipCompressBits);
      return;
    case CmdRemove:
      if (click) Conclude(ClipRemoveBits);
      return;
    case ClipReset:
      if (click) Conclude(ClipResetBits);
      return;
    case ClipList:
      if (code & WnValue) {
        bool any = false;
        // The scan stops at the first selected row, since one is enough to enable the three gates.
        for (auto o = clip_list.options.Top(); o && !any; ++o) any = (o->flags & LoSelected) != 0;
        for (GATE_WDGT* g : {&paste_gate, &compress_gate, &remove_gate}) g->SetEnabled(any ? 1 : 0, WfRender);
      }
      return;
    default:
      return;
  }
}

int CLIP_FORM::OnMessage(MSSG_EVNT& e) {
  // The base goes first; a drop it has not handled is taken here and counts as handled even when
  // no path was added.
  if (WDGT_MNGR::OnMessage(e)) return 1;
  if (e.code != MsgDrop) return 0;
  HandleDropData(reinterpret_cast<void*>(e.data1));
  return 1;
}

int CLIP_FORM::TakeDroppedText(const TEXT<char16_t>& text, WDGT* target) {
  LIST<TEXT<char16_t> > dropped;
  ReadPathLines(text, dropped, true);
  int taken = 0;
  // Paths are taken when the drop landed on the list itself; text that yields no paths leaves the
  // clipboard as it was.
  if (target == &clip_list && dropped.IsValid() && folder) {
    folder->AddToClipboard(dropped);
    // Reloaded from the folder's clipboard, so the rows show what it now holds. Reloading also
    // drops the current selection.
    LoadFields(LoadBothPhases);
    update |= WuRedraw;
    Render(AREA());
    taken = 1;
  }
  // The drop mark is removed from the target in either case, whether or not the paths were taken.
  if (target) {
    target->SetState(WsDropTarget, 0, 0);
    target->update |= WuRedraw;
    target->Render(AREA());
  }
  return taken;
}

int CLIP_FORM::HandleDropData(void* data) {
  TEXT<char16_t> text;
  // Without readable data or a widget under the drop there is nothing to add, and the result is 0.
  if (!System.ReadDropData(data, LayView(), text) || !dropTarget) return 0;
  return TakeDroppedText(text, dropTarget);
}

namespace {
WDGT_MNGR* MakeClipboardForm() { return new CLIP_FORM; }
}  // namespace

void RegisterClipboardForm() { RegisterFormContent(FormPathClipboard, MakeClipboardForm); }
