// The PDF view's input: keys and pointer events turned into the library's
// viewport changes and events, the view's messages and commands, and its
// context menu. Every handler ends with the display flush.
#include <cstring>

#include "composer/TextFind.h"
#include "core/Literals.h"
#include "docs/PdfView.h"
#include "forms/Form.h"
#include "widgets/Globals.h"
#include "imaging/Readers.h"
#include "sys/Events.h"
#include "sys/Graphics.h"
#include "sys/System.h"
#include "widgets/MenuWidget.h"

namespace {

// Modifier bits the library takes.
constexpr unsigned PdfShift = 1, PdfControl = 2, PdfOption = 4, PdfLeftHeld = 8, PdfMiddleHeld = 16,
                   PdfRightHeld = 32;
// Pointer event kinds of the library.
enum : unsigned { PdfPress = 1, PdfRelease = 2, PdfMove = 3, PdfEnter = 4, PdfLeave = 5 };
// Buttons of the pointer records: the wheel and its tilt.
enum : unsigned { WheelUp = 4, WheelDown = 5, WheelLeft = 6, WheelRight = 7, MenuButton = 3 };
// The menu key (the key value 0x8000 without modifiers).
constexpr unsigned MenuKey = 0x8000;
// Menu flags of the context menu.
constexpr unsigned FlyMenuFlags = 0x80000200u;
// Menu items: shown with a check mark.
constexpr unsigned ItemChecked = 0x2000000u;
// The panel-wide layer flag of the close message.
constexpr long CloseLayerFlags = 0x10000000;

// One row of the key table: the combined key value and what it does.
struct KEY_ROW {
  // The whole combined value has to match, modifiers included: a listed key pressed together with
  // a further modifier finds no row unless that combination is listed too.
  unsigned key;
  unsigned mode;     // a viewport mode, or 0 for a command
  int a, b;          // the mode's values, or the command number in a
};

// OnKeyPress searches the rows from the top and stops at the first match, so a second row for the
// same key would have no effect. A row with a mode goes to Move with a and b; a row with mode 0
// sends a as a command number, and b is not read.
constexpr KEY_ROW KeyTable[] = {
    {0x2B, PdfViewZoomStep, BOOK::ZoomStep, 0},
    {0x2D, PdfViewZoomStep, -BOOK::ZoomStep, 0},
    {KeyWith(ModControl, 0x2B), PdfViewZoomStep, BOOK::BigZoomStep, 0},
    {KeyWith(ModControl, 0x2D), PdfViewZoomStep, -BOOK::BigZoomStep, 0},
    {KeyWith(ModControl, '1'), PdfViewZoom, PdfFitWidth, 0},
    {KeyWith(ModControl, '2'), PdfViewZoom, PdfFitPage, 0},
    {KeyWith(ModControl, '3'), 18, 1, 0},
    {KeyWith(ModControl, '4'), 18, 2, 0},
    {KeyHome, PdfViewHome, 0, 0},
    {KeyEnd, PdfViewEnd, 0, 0},
    {KeyPageUp, PdfViewPageUp, 0, 0},
    {KeyPageDown, PdfViewPageDown, 0, 0},
    {KeyLeft, PdfViewScroll, -BOOK::ArrowStep, 0},
    {KeyRight, PdfViewScroll, BOOK::ArrowStep, 0},
    {KeyDown, PdfViewScroll, 0, BOOK::ArrowStep},
    {KeyUp, PdfViewScroll, 0, -BOOK::ArrowStep},
    {KeyEscape, 19, 0, 0},
    {KeyWith(ModControl | ModOption, KeyHome), 1, 0, 0},
    {KeyWith(ModControl | ModOption, KeyEnd), 2, 0, 0},
    {KeyWith(ModControl | ModOption, KeyPageUp), 3, 0, 0},
    {KeyWith(ModControl | ModOption, KeyPageDown), 4, 0, 0},
    {KeyWith(ModOption, KeyPageUp), 10, 0, 0},
    {KeyWith(ModOption, KeyPageDown), 11, 0, 0},
    {KeyWith(ModOption, KeyLeft), 12, 0, 0},
    {KeyWith(ModOption, KeyRight), 13, 0, 0},
    {KeyWith(ModCommand, 'c'), 0, CommandCopy, 0},
    {KeyWith(ModCommand, 'f'), 0, CommandFind, 0},
    {KeyWith(ModCommand, 'g'), 0, CommandFindNext, 0},
    {KeyWith(ModCommand, 'p'), 0, CommandPrint, 0},
    {KeyWith(ModCommand, 's'), 0, CommandSave, 0},
    {KeyWith(ModControl | ModShift, 's'), 0, CommandSaveAs, 0},
    {KeyWith(ModControl, 't'), 0, CommandExportText, 0},
};

// Translates the modifier bits one by one, because the library numbers them differently.
// ModCommand has no counterpart here and is dropped; the held buttons travel in the same word as
// the keys.
unsigned PdfModifiers(unsigned m) {
  return ((m & ModShift) ? PdfShift : 0u) | ((m & ModControl) ? PdfControl : 0u) |
         ((m & ModOption) ? PdfOption : 0u) | ((m & ModLeft) ? PdfLeftHeld : 0u) |
         ((m & ModMiddle) ? PdfMiddleHeld : 0u) | ((m & ModRight) ? PdfRightHeld : 0u);
}

// Literal numbers of the menu's labels.
enum : int {
  LiteralProperties = 7, LiteralPrint = 14, LiteralFind = 28, LiteralFindNext = 30, LiteralAcquire = 69,
  LiteralViewSource = 71, LiteralSaveSource = 72, LiteralCopyAddress = 73, LiteralReload = 76, LiteralRenew = 77,
  LiteralOpenLink = 115, LiteralOpenLinkPage = 116, LiteralOpenLinkPanel = 117, LiteralCopyLink = 118,
  LiteralAnchorLink = 119,
};

}  // namespace

int BOOK::OnFocusIn(FCLZ_EVNT&) { return IsUsable(); }

// An open menu takes the key before the table is looked at, so the viewport keys do not move the
// page behind it. The result is 1 even when no row matches; 0 comes back just when the view is not
// usable.
int BOOK::OnKeyPress(KYBD_EVNT& key) {
  if (!IsUsable()) return 0;
  if (menu && menu->IsOpen()) {
    menu->OnKeyPress(key);
  } else if (key.combined == MenuKey) {
    // Negative coordinates stand for "no pointer position"; OpenFlyMenu then puts the menu near
    // the top left corner of the area.
    OpenFlyMenu(-1, -1, 0);
  } else {
    for (const KEY_ROW& row : KeyTable) {
      if (row.key != key.combined) continue;
      if (row.mode) {
        Move(row.mode, row.a, row.b);
      } else {
        // The command takes the same way as one chosen in the menu, through OnMessage, so it is
        // also dropped when the document is inactive.
        MSSG_EVNT command{};
        command.kind = EvntMessage;
        command.code = MsgMenuCommand;
        command.data1 = row.a;
        OnMessage(command);
      }
      break;
    }
  }
  Show(0);
  return 1;
}

// The library counts from the corner of the area, so the area's origin is subtracted: a pointer at
// x 130 with area.left 100 is passed as 30. Without an open handle the event is dropped, which
// lets handlers that do not test IsUsable call this.
void BOOK::PassPointer(unsigned kind, unsigned button, CRSR_EVNT& pointer) {
  if (handle > 0)
    library->event(handle, kind, button, pointer.x - area.left, pointer.y - area.top, PdfModifiers(pointer.modifiers));
}

int BOOK::OnButtonPress(CRSR_EVNT& pointer) {
  if (!IsUsable()) return 0;
  // The menu is offered the left and the menu button first; what it takes must not reach the
  // library as well, or a click on an option would also act on the page below. pressInMenu is
  // shared by the press, release and move handlers.
  if ((pointer.button == 1 || pointer.button == MenuButton) && menu &&
      menu->RoutePointer(pointer, MENU_WDGT::RoutedPress, pressInMenu)) {
    Show(0);
    return 1;
  }
  switch (pointer.button) {
    case 1: PassPointer(PdfPress, 1, pointer); break;
    case MenuButton: OpenFlyMenu(pointer.x, pointer.y, 0); break;
    case WheelUp:
    case WheelDown:
    case WheelLeft:
    case WheelRight: {
      // A viewport that was not set yet counts as 0, so the wheel starts from the top left corner.
      PAIR at(viewport.x == Unset ? 0 : viewport.x, viewport.y == Unset ? 0 : viewport.y);
      PAIR to = at;
      if (pointer.button == WheelUp) to.y -= WheelStep;
      if (pointer.button == WheelDown) to.y += WheelStep;
      if (pointer.button == WheelLeft) to.x -= WheelStep;
      if (pointer.button == WheelRight) to.x += WheelStep;
      // The upper limit is applied after the test for 0 and can itself be negative. With a source
      // 1000 high and an area of 600, a target of 450 becomes 400. With a source of 500 the limit
      // is -100, so a target of 30 becomes -100, and the two tests below bring it back to 0.
      to.x = to.x < 0 ? 0 : to.x > sourceSizes.x - area.LayWidth() ? sourceSizes.x - area.LayWidth() : to.x;
      to.y = to.y < 0 ? 0 : to.y > sourceSizes.y - area.LayHeight() ? sourceSizes.y - area.LayHeight() : to.y;
      if (to.x < 0) to.x = 0;
      if (to.y < 0) to.y = 0;
      // At the edge the clamped target equals the start, and no move is sent.
      if (to != at) {
        viewport = to;
        Move(PdfViewMove, to.x, to.y);
      }
      break;
    }
    default: break;
  }
  Show(0);
  return 1;
}

int BOOK::OnButtonRelease(CRSR_EVNT& pointer) {
  if ((pointer.button == 1 || pointer.button == MenuButton) && menu &&
      menu->RoutePointer(pointer, MENU_WDGT::RoutedRelease, pressInMenu)) {
    Show(0);
    return 1;
  }
  if (pointer.button == 1) PassPointer(PdfRelease, 1, pointer);
  Show(0);
  return 1;
}

// The menu sees the move first, and the library gets it just when the menu did not take it. The
// button is 0 for a move; a drag shows in the modifiers, where PassPointer puts the held buttons.
int BOOK::OnCursorMove(CRSR_EVNT& pointer) {
  if (!(menu && menu->RoutePointer(pointer, MENU_WDGT::RoutedMove, pressInMenu))) PassPointer(PdfMove, 0, pointer);
  Show(0);
  return 1;
}

int BOOK::OnCursorEnter(CRSR_EVNT& pointer) {
  PassPointer(PdfEnter, 0, pointer);
  Show(0);
  return 1;
}

int BOOK::OnCursorLeave(CRSR_EVNT& pointer) {
  PassPointer(PdfLeave, 0, pointer);
  Show(0);
  return 1;
}

int BOOK::OnIdle(unsigned) {
  Show(0);
  return 0;
}

// Cases that break share the tail, which sets areaMessage, flushes and returns 1. Cases that
// return by themselves skip it and must flush on their own where they need to.
int BOOK::OnMessage(MSSG_EVNT& message) {
  if (document->IsInactive()) return 0;
  switch (message.code) {
    case MsgPdfArea: {
      // The first two numbers are packed into data1, one in the high and one in the low 32 bits.
      // The low half goes through int32_t to keep its sign: 0xFFFFFFF6 becomes -10, not a large
      // positive number.
      AREA given(int(message.data1 >> 32), int(int32_t(message.data1)), int(message.words[0]),
                 int(message.words[1]));
      SetArea(given);
      break;
    }
    case MsgPdfZoom: {
      int factor = int(message.words[0]);
      // The factor is 16.16 fixed point and Move takes percent. Adding 0x8000 before the shift
      // rounds to the nearest: 0x18000 gives 150, and 0xAAAB, about two thirds, gives 67. The
      // product is formed as a long since it could overflow an int. A factor of 0 means 100
      // percent.
      Move(PdfViewZoom, factor ? int((long(factor) * 100 + 0x8000) >> 16) : 100, 0);
      break;
    }
    case MsgPdfPosition: SetViewport(int(message.data1), int(message.words[0]), 0); break;
    // The view took the menu's window away on its own (moved, lost the focus).
    case MsgSatelliteClosed:
      pressInMenu = false;
      if (menu && menu->IsOpen()) menu->Deploy(0, 0, 0, 0);
      return 1;
    // Its window was exposed: drawn whole.
    case MsgSatelliteRepaint:
      if (menu && menu->IsOpen()) menu->Render(AREA());
      return 1;
    case MsgPdfShow:
      areaMessage = 0;
      Show(unsigned(message.data1));
      return 1;
    case MsgPdfFlags: displayFlags |= uint32_t(message.data1); break;
    case MsgPdfChosen: {
      // The waiting results are swapped out under the lock and handled after it is released,
      // because handling may open another dialog or run a search while OnFormResult needs the lock
      // to add a result. One message drains the whole list, so a later one may find it empty.
      chosenLock.On();
      std::vector<CHOSEN> waiting;
      waiting.swap(chosen);
      chosenLock.Off();
      for (CHOSEN& c : waiting) TakeFormResult(c.code, c.value, c.bits);
      Show(0);
      return 1;
    }
    case MsgMenuCommand:
      Command(unsigned(message.data1));
      Show(0);
      return 0;
    default: return 0;
  }
  // Set before the flush, so that Show runs with the mark of an area change; MsgPdfShow clears it
  // before its own flush.
  areaMessage = message.code == MsgPdfArea;
  Show(0);
  return 1;
}

// The commands of message 328; none counts as consumed.
int BOOK::Command(unsigned number) {
  switch (number) {
    case CommandCopy: {
      // An empty selection leaves the clipboard as it was.
      TEXT<char16_t> text;
      if (handle > 0 && library->selection(handle, text) >= 1 && text.count > 0)
        System.WriteClipboard(text, 1, CommandCopy, nullptr);
      break;
    }
    case CommandClose:
      if (layer) layer->PostMessage(MsgCloseLayer, layer->LayNumber(), CloseLayerFlags);
      break;
    case CommandExportText:
      // The options dialog has no content in this program: opening it fails.
      OpenDialog(FormPdfExportOptions, VRNT(), ResultExportOptions, 0);
      break;
    case CommandSave:
    case CommandSaveAs: {
      TEXT<char16_t> proposed;
      // Both commands just ask for a path here; the copy is made in TakeFormResult when the dialog
      // is confirmed.
      ProposedPath(nullptr, proposed);
      VRNT value;
      OpenDialog(FormPdfSaving, value.Assign(proposed), ResultSaveDocument, PdfSavingMode);
      break;
    }
    case CommandFind: {
      FIND_CARD& card = ProgramFindCard();
      // The find card is shared by the program, so the last match is cleared and the term copied
      // under the lock. The dialog opens from the copy, after the lock is released.
      Global.lock.On();
      card.matched = 0;
      card.originLayer = card.matchLayer = 0;
      card.matchAddress = ADDR();
      TEXT<char16_t> term(card.term);
      Global.lock.Off();
      // The prompt shows the last text in its field.
      VRNT value;
      OpenDialog(FormPdfPrompt, value.SetUnits(term.data ? term.data : u""), ResultFindText, 0);
      break;
    }
    case CommandFindAgain:
    case CommandFindNext: FindAndReport(number == CommandFindNext); break;
    case CommandAcquire:
      if (layer) {
        layer->RegisterDocument(-1);
        layer->PostMessage(MsgRepaint, 0, RepaintAll);
      }
      break;
    case CommandFitWidth: Move(PdfViewZoom, PdfFitWidth, 0); break;
    case CommandFitPage: Move(PdfViewZoom, PdfFitPage, 0); break;
    default: break;
  }
  return 0;
}

// ---- dialogs and find ----------------------------------------------------------------------

int BOOK::OpenDialog(unsigned form, VRNT value, unsigned resultCode, unsigned formFlags) {
  VIEW* parent = view ? view : (layer ? layer->LayView() : nullptr);
  // The book passes itself as the receiver, and the result comes back to OnFormResult under
  // resultCode.
  return LaunchForm(form, nullptr, std::move(value), parent, 0, this, resultCode, formFlags) ? 1 : 0;
}

// Joins the save folder, a slash if it lacks one, the address's file name and the suffix. Folder
// "/home/docs", name "report.pdf" and suffix ".txt" give "/home/docs/report.pdf.txt"; an empty
// folder gives the bare name.
void BOOK::ProposedPath(const char* suffix, TEXT<char16_t>& out) {
  Global.lock.On();
  out = Global.folderSettings[GLBL_DATA::SaveFolder];
  Global.lock.Off();
  if (out.count && out.data[out.count - 1] != u'/') out.Append(u'/');
  TEXT<char> name;
  document->address.LayFileName(name);
  if (suffix) name.Append(suffix);
  TEXT<char16_t> wide;
  wide.Decode(name.data, int(name.count));
  out.Append(wide);
}

// Searches with a local card and keeps the progress just on a hit, so a failed search stores none.
// The layer is told 0 for a miss and also when the view is not usable.
void BOOK::FindAndReport(int next) {
  FIND_CARD card;
  ReadProgramFindCard(card);
  int found = IsUsable() ? FindTerm(card, next) : 0;
  if (found) KeepFindProgress(card);
  if (layer) layer->PostMessage(MsgFindResult, found ? 1 : 0, 0);
}

void BOOK::OnFormResult(unsigned code, VRNT const& value, unsigned bits) {
  VIEW_CLNT::OnFormResult(code, value, bits);
  if (code != ResultExportOptions && code != ResultFindText && code != ResultSaveDocument &&
      code != ResultExportText)
    return;
  // The result is queued before the message is posted, so the handler of MsgPdfChosen finds it
  // there. The work itself is left to TakeFormResult.
  chosenLock.On();
  chosen.push_back(CHOSEN{code, bits, value});
  chosenLock.Off();
  PostMessage(MsgPdfChosen, ToMessageRing, long(code), 0);
}

void BOOK::TakeFormResult(unsigned code, VRNT& value, unsigned bits) {
  const bool confirmed = (bits & 1) != 0;
  if (code == ResultExportOptions) {
    // The text export takes two dialogs. The options are kept in this member until the path dialog
    // returns with ResultExportText; a cancelled dialog or a value of another type sets Unset and
    // ends the export.
    exportOptions = confirmed && value.tag == VRNT::Quad ? int(unsigned(value)) : Unset;
    if (exportOptions == Unset) return;
    TEXT<char16_t> proposed;
    ProposedPath(".txt", proposed);
    VRNT path;
    OpenDialog(FormPdfSaving, path.Assign(proposed), ResultExportText, PdfSavingMode);
    return;
  }
  if (!confirmed) return;
  TEXT<char16_t> text;
  text.Load(value);
  switch (code) {
    case ResultFindText: {
      FIND_CARD& card = ProgramFindCard();
      Global.lock.On();
      // An empty text is stored too and so clears the term, but starts no search.
      card.term = text;
      Global.lock.Off();
      if (text.count > 0) FindAndReport(0);
      break;
    }
    case ResultSaveDocument:
      // Saving copies the stored file as it is, so it needs both a target path and a storage path.
      if (text.count > 0 && document->storagePath.count > 0) SYST::CopyFile(document->storagePath.data, text.data);
      break;
    case ResultExportText:
      if (text.count > 0) ExportText(text.data, unsigned(exportOptions));
      break;
    default: break;
  }
}

// ---- the context menu -------------------------------------------------------------------

int BOOK::MENU_HOLDER::OnWidgetDeploy(WDGT* widget, AREA& area, AREA bounds, PAIR origin, WDGT* other,
                                      unsigned flags) {
  return book.PBLC::OnWidgetDeploy(widget, area, bounds, origin, other, flags);
}

void BOOK::MENU_HOLDER::OnWidgetNotify(WDGT* widget, unsigned id, VRNT const&, void*, unsigned flags) {
  // Clicks from other widgets are ignored. The option's id is the command number.
  if (widget && widget == book.menu && (flags & WnClick)) book.PostMessage(MsgMenuCommand, 0, long(id), 0);
}

void BOOK::AppendPageOptions(MENU_WDGT* target) {
  DCMT& d = *document;
  target->AddOption(CommandProperties, Literals[LiteralProperties], -1, nullptr, KeyWith(ModCommand, 'i'),
                    MiSeparator);
  if (d.storagePath.count > 0) {
    target->AddOption(CommandViewSource, Literals[LiteralViewSource], -1, nullptr, 0, 0);
    target->AddOption(CommandSaveSource, Literals[LiteralSaveSource], -1, nullptr, 0, 0);
  }
  target->AddOption(CommandCopyAddress, Literals[LiteralCopyAddress], -1, nullptr, 0, 0);
  // Addresses with an opaque flag get no options to acquire, reload or renew.
  if (!(d.address.flags & WURI::OpaqueMask)) {
    unsigned acquired = (d.stateFlags.load() & StateKept) ? ItemChecked : 0;
    target->AddOption(CommandAcquire, Literals[LiteralAcquire], -1, nullptr, 0, MiSeparator | acquired);
    target->AddOption(CommandReload, Literals[LiteralReload], -1, nullptr, KeyF5, MiSeparator);
    target->AddOption(CommandRenew, Literals[LiteralRenew], -1, nullptr, 0, 0);
  }
  target->AddOption(CommandPrint, Literals[LiteralPrint], -1, nullptr, 0, MiSeparator);
  target->AddOption(CommandFind, Literals[LiteralFind], -1, nullptr, 0, MiSeparator);
  target->AddOption(CommandFindNext, Literals[LiteralFindNext], -1, nullptr, 0, 0);
}

int BOOK::OpenFlyMenu(int x, int y, unsigned) {
  if (consultants.IsValid()) return 0;
  if (!menu) {
    menu = new (std::nothrow) MENU_WDGT;
    if (!menu) return 0;
    menu->Configure(PopupMenuId, nullptr, VRNT(), &menuHolder, FlyMenuFlags);
  } else {
    // A menu that exists is reused: closed first, then emptied and filled again, so that the
    // options and the check mark follow the document's present state.
    if (menu->IsOpen()) menu->Deploy(0, 0, 0, 0);
    while (menu->count > 0) menu->RemoveOption(0);
  }
  AppendPageOptions(menu);
  menu->AddOption(CommandOpenLink, Literals[LiteralOpenLink], -1, nullptr, 0, menu->count ? MiSeparator : 0);
  menu->AddOption(CommandOpenLinkPage, Literals[LiteralOpenLinkPage], -1, nullptr, 0, 0);
  menu->AddOption(CommandOpenLinkPanel, Literals[LiteralOpenLinkPanel], -1, nullptr, 0, 0);
  menu->AddOption(CommandCopyLink, Literals[LiteralCopyLink], -1, nullptr, 0, MiSeparator);
  menu->AddOption(CommandAnchorLink, Literals[LiteralAnchorLink], -1, nullptr, 0, 0);
  if (x < 0) x = area.left + MenuMargin;
  if (y < 0) y = area.top + MenuMargin;
  // Without a view the menu is filled but not shown, and the result is still 1.
  if (view) menu->Deploy(1, x, y, 0);
  return 1;
}
