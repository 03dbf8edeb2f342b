// The file manager's menu bar, the guides of its buttons, the session of
// opened files and the support page.
#include "files/MenuBar.h"

#include "core/Clock.h"
#include <cstring>
#include "core/Literals.h"
#include "files/FolderPath.h"
#include "files/PathSelect.h"
#include "files/Previews.h"
#include "forms/Form.h"
#include "sys/Platform.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {

// Literal numbers of the bar's texts that are not the commands' own.
enum : int {
  LiteralFileManager = 445, LiteralEdit = 3, LiteralView = 6, LiteralByName = 461, LiteralBySize = 463,
  LiteralByModified = 469, LiteralFind = 28, LiteralInsert = 4, LiteralTools = 109,
  LiteralFileOpeners = 132, LiteralActionKeys = 133, LiteralViewClipboard = 134, LiteralLastResults = 136,
  LiteralAbout = 114, LiteralUserGuide = 111, LiteralClose = 2,
  LiteralSupportNotLoaded = 674,  // "document not loaded": the table has no notice of a missing network
};

// One option: literal indexes the Literals table, and key is 0 for an option without a shortcut.
struct OPTION_ROW {
  unsigned id;
  int literal;
  uint32_t key;
  unsigned flags;
};

// One menu of the bar with its option table; the pointer refers to a static array, so nothing is
// freed.
struct MENU_ROWS {
  unsigned id;
  int literal;
  const OPTION_ROW* options;
  int count;
};

const OPTION_ROW ManagerOptions[] = {
    {PcPreferences, LiteralPreferences, KeyF8, 0},
    {PcFileOpeners, LiteralFileOpeners, 0, 0},
    {PcActionKeys, LiteralActionKeys, 0, 0},
    {PcAbout, LiteralAbout, 0, AmSeparator},
    {PcUserGuide, LiteralUserGuide, 0, 0},
    {PcClose, LiteralClose, KeyWith(ModCommand, 'q'), AmSeparator},
};
const OPTION_ROW EditOptions[] = {
    {PcCopy, CommandLiteral(PcCopy), KeyWith(ModCommand, 'c'), 0},
    {PcCut, CommandLiteral(PcCut), KeyWith(ModCommand, 'x'), 0},
    {PcLink, CommandLiteral(PcLink), KeyWith(ModCommand, 'l'), 0},
    {PcViewClipboard, LiteralViewClipboard, 0, AmSeparator},
    {PcPaste, CommandLiteral(PcPaste), KeyWith(ModCommand, 'v'), 0},
};
const OPTION_ROW ViewOptions[] = {
    {PcSortByName, LiteralByName, 0, 0},
    {PcSortBySize, LiteralBySize, 0, 0},
    {PcSortByModified, LiteralByModified, 0, 0},
};
const OPTION_ROW FindOptions[] = {
    {PcFindFiles, LiteralFindFiles, KeyWith(ModCommand, 'f'), 0},
    {PcLastResults, LiteralLastResults, 0, 0},
};
const OPTION_ROW InsertOptions[] = {
    {PcNewFolder, LiteralNewFolder, KeyWith(ModCommand, 'n'), 0},
    {PcNewDocument, LiteralNewDocument, KeyWith(ModCommand, 'm'), 0},
    {PcTreeStructure, LiteralTreeStructure, KeyF3, 0},
    {PcTwoWings, LiteralTwoWings, KeyF9, 0},
    {PcNewManager, LiteralNewManager, KeyWith(ModShift, KeyF9), 0},
    {PcBookmarkLocation, LiteralBookmarkLocation, KeyWith(ModShift, KeyF8), 0},
    {PcProperties, CommandLiteral(PcProperties), KeyWith(ModCommand, 'i'), 0},
};
const OPTION_ROW ToolsOptions[] = {
    {PcSaveSession, LiteralSaveSession, KeyWith(ModCommand, 's'), AmSeparator},
    {PcRestoreSession, LiteralRestoreSession, KeyWith(ModCommand, 'r'), 0},
    {PcOpenTerminal, LiteralOpenTerminal, KeyWith(ModCommand, 't'), AmSeparator},
    {PcRunCommand, LiteralRunCommand, KeyWith(ModCommand, 'e'), 0},
};

// Takes the length from the array's type, so a row added to a table is counted by itself.
template <int N> constexpr int Count(const OPTION_ROW (&)[N]) { return N; }

// Build adds the menus in this order. The ids are also what UpdateMenu uses to find a branch
// again.
const MENU_ROWS Menus[] = {
    {MenuManager, LiteralFileManager, ManagerOptions, Count(ManagerOptions)},
    {MenuEdit, LiteralEdit, EditOptions, Count(EditOptions)},
    {MenuView, LiteralView, ViewOptions, Count(ViewOptions)},
    {MenuFind, LiteralFind, FindOptions, Count(FindOptions)},
    {MenuInsert, LiteralInsert, InsertOptions, Count(InsertOptions)},
    {MenuTools, LiteralTools, ToolsOptions, Count(ToolsOptions)},
};

// Session starts are this far apart, on the program clock.
enum : int { SessionPauseMs = 1000 };

// The support page's editor window opens this far right of and above the
// file manager's window.
enum : int { SupportOffsetX = 100, SupportOffsetY = 50 };

// The host of the support page; the path and query are fixed.
constexpr const char16_t* SupportAddress = u"https://support.velunor.org/support?lng=";

// The guide part of a literal: after its '§'.
bool GuidePart(int literal, TEXT<char16_t>& text) {
  // A literal such as "Copy§Copies the files" yields "Copies the files". Without the mark the text
  // stays as it was and the result is false.
  const char16_t* s = Literals[literal];
  for (const char16_t* p = s; *p; ++p)
    if (*p == u'\u00A7') {
      text.Load(p + 1);
      return true;
    }
  return false;
}

}  // namespace

// ---- MENU ---------------------------------------------------------------------------------

MENU::~MENU() {
  Free();
  // The system's main menu is cleared only if this bar still owns it; a bar that has since taken
  // over must keep its place.
  if (System.mainMenuOwner == this) {
    System.mainMenuOwner = nullptr;
    System.mainMenu = nullptr;
  }
  if (menu && Platform) Platform->ReleaseMenu(menu);
  menu = nullptr;
}

int MENU::Configure(WNDW_LSTN* owner, const char16_t* caption) {
  if (!APPL_MENU::Configure(MenuBarId, caption, VRNT(), owner, 0)) return 0;
  return Build();
}

int MENU::Build() {
  // Empties the bar first, so that Build can run again; going from the end keeps the remaining
  // indices valid.
  for (int i = count; i-- > 0;) RemoveOption(i);
  for (const MENU_ROWS& m : Menus) {
    APPL_MENU* sub = AddOption(m.id, Literals[m.literal], -1, nullptr, 0, AmBranch);
    // A menu that cannot be made is left out and the others are still built, so the result is 0
    // only when the bar ends up empty.
    if (!sub) continue;
    for (int i = 0; i < m.count; ++i) {
      const OPTION_ROW& o = m.options[i];
      TEXT<char16_t> label(Literals[o.literal]);
      // The About literal is only the start of the label; the product name completes it.
      if (o.id == PcAbout) label.Append(Global.productName);
      sub->AddOption(o.id, label.data, -1, nullptr, o.key, o.flags);
    }
  }
  return count > 0 ? 1 : 0;
}

// Menus other than Edit and Find have no state-dependent options here and pass through unchanged.
// Null is accepted because UpdateMenu hands on the result of FindBranch unchecked.
void MENU::Update(APPL_MENU* menu, unsigned id, bool clipboard, bool results, unsigned) {
  if (!menu) return;
  if (id == MenuEdit) {
    menu->EnableOption(-int(PcViewClipboard), clipboard);
    menu->EnableOption(-int(PcPaste), clipboard);
  } else if (id == MenuFind) {
    menu->EnableOption(-int(PcLastResults), results);
  }
}

// ---- the window's side ------------------------------------------------------------------

void PATH_SLCT::UpdateMenu(unsigned menuId) {
  if (!app_menu) return;
  APPL_MENU* branch = app_menu->FindBranch(menuId);
  MENU::Update(branch, menuId, drct.clipboard.IsValid(), last_results.IsValid(), 0);
}

void PATH_SLCT::OnTelescanStep(unsigned code, long stamp) {
  // The pointer must rest over the three steps: any press or move between
  // them changes the stamp.
  WAKE pause;
  // Each of the three messages waits one step before it is acted on.
  pause.InTime(TelescanStepMilliseconds);
  // The first two steps post the next code with the same stamp, which relies on the message codes
  // being consecutive. Returning to the message queue between steps lets presses and moves be
  // handled and change the activity.
  if (code == MsgTelescanFirst || code == MsgTelescanSecond) {
    System.SendMessage(view, code + 1, stamp, 0);
    return;
  }
  // Only the last step gets here. If there is no row, the stamp is stale or the telescan does not
  // open, the message goes on to the wing instead.
  if (telescan_row >= 0 && long(activity) == stamp && OpenTelescan(telescan_row)) return;
  if (wing) {
    MSSG_EVNT e;
    // Zeroed so that the fields not set below hold no stray values.
    memset(&e, 0, sizeof e);
    e.kind = EvntMessage;
    e.code = code;
    e.data1 = stamp;
    wing->OnMessage(e);
  }
}

// Gives the guide that depends on the window's state: 1 with text filled, or 0 with text untouched
// when there is nothing to say.
int PATH_SLCT::LayWidgetGuide(WDGT* widget, TEXT<char16_t>& text) {
  if (widget == &back_gate || widget == &forward_gate) {
    // The guide names the folder the button would lead to: back reads the previous entry of the
    // trace, forward the next. At either end of the trace, or with no cursor, there is no guide.
    auto* step = trace.cursor ? (widget == &back_gate ? trace.cursor->previous : trace.cursor->next) : nullptr;
    if (!step) return 0;
    text = step->item.folder;
    return 1;
  }
  if (widget == &up_gate) {
    // A separate text takes the parent, so a folder without one leaves the caller's text alone.
    TEXT<char16_t> parent;
    if (!LayParentFolder(folder, parent)) return 0;
    text = parent;
    return 1;
  }
  if (widget == &second_gate && IsManager()) {
    // The guide follows the pending operation; anything that is neither link nor move reads as
    // copy.
    int literal = drct.operation == OperationLink   ? CommandLiteral(PcLink)
                  : drct.operation == OperationMove ? CommandLiteral(PcCut)
                                                    : CommandLiteral(PcCopy);
    return GuidePart(literal, text) ? 1 : 0;
  }
  return 0;
}

void PATH_SLCT::RestoreSession() {
  // The list is copied under the lock and worked through without it, since starting applications
  // and the pauses between them can take seconds.
  Global.lock.On();
  session.Replicate(Global.openFolders);
  Global.lock.Off();
  // The pause waits on the program clock, registered as a timer so that a
  // test clock moves it.
  WAKE pause;
  ClockTimerQueued(&pause);
  bool started = false;
  for (auto p = session.Top(); p; ++p) {
    TEXT<char16_t> suffix = PreviewSuffix(p->data), application;
    // A file with no known opener is skipped and costs no pause.
    if (!Global.FindOpener(p->data, suffix.count ? suffix.data : nullptr, application)) continue;
    // Waits only after a successful start. With three files of which the second has no opener, the
    // first starts at once, the second is passed over, and the third starts 1000 ms later.
    if (started) pause.OnClock(SessionPauseMs);
    // As the file was opened: a .desktop opener runs its command.
    LIST<TEXT<char16_t> > one;
    one.AppendItem(&*p);
    if (StartApplication(application, one, nullptr)) started = true;
  }
  // Pairs with ClockTimerQueued above; the loop has no early return, so this is reached on each
  // path.
  ClockJobEnded(&pause);
}

void PATH_SLCT::FetchSupport() {
  TEXT<char16_t> address(SupportAddress);
  int language = Global.settings.language;
  // Numbers outside 1 to 160 never index the table; they, and a null entry in it, fall back to
  // "en".
  const char* code = language > 0 && language < 161 ? IsoLanguageCode[language] : nullptr;
  address.Append(code ? code : "en");
  // Used as it stands when the view or its position is unknown. A view at (400, 300) puts the page
  // at (500, 250).
  PAIR at(SupportOffsetX, -SupportOffsetY);
  if (view && view->position.x != NoCoordinate)
    at.Set(view->position.x + SupportOffsetX, view->position.y - SupportOffsetY);
  // OpenSupportPage is a weak symbol, so its address is null when nothing defines it and must be
  // tested before the call. A failed fetch ends in the same notice.
  if (OpenSupportPage && OpenSupportPage(address.data, view, at)) return;
  DisplayNotice(Literals[LiteralSupportNotLoaded], nullptr, view, WNDW_LSTN::Transient, 0);
}
