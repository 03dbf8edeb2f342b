// The menu bar of the browsing window.
#include "browser/MainMenu.h"

#include "browser/BrowserIds.h"
#include "browser/BrowserLinks.h"
#include "core/Literals.h"
#include "net/BrowsingStore.h"
#include "sys/Platform.h"
#include "sys/System.h"
#include "widgets/Globals.h"
#include "workspace/Layer.h"
#include "workspace/Panel.h"

namespace {

// These bits go into the flags of AddOption. Separated puts a separator in front of the option, so
// it marks the first row of a group; Branch marks an option that leads to a submenu.
constexpr unsigned Separated = 0x1000, Branch = 0x2000;

// The literal is an index into Literals, and 0 is a valid one, as the first history row shows. The
// key holds the character in its low 16 bits and the modifier flags above them; a key of 0 means
// that the option has none.
struct OPTION_ROW {
  unsigned id;
  int literal;
  unsigned key;
  unsigned flags;
};

struct MENU_ROW {
  unsigned id;
  int literal;
  const OPTION_ROW* options;
  int count;
};

// Rows appear in the order given here. The branch for recent subjects has no rows of its own,
// because Update fills it from the global list.
const OPTION_ROW SubjectRows[] = {
    {CmdSubjectNew, 52, 0x4006E, 0},        {CmdSubjectOpen, 53, 0x4006F, 0},
    {MenuOpenRecent, 54, 0, Branch},        {CmdLastVersion, 55, 0, 0},
    {CmdSubjectProperties, 7, 0, Separated}, {CmdSubjectSave, 15, 0x100073, 0},
    {CmdSubjectSaveAs, 16, 0x60073, 0},     {CmdSubjectClose, 2, 0, 0},
    {CmdOnlineMode, 56, 0, Separated},      {CmdRenewMode, 57, 0, 0},
    {CmdHomepage, 58, 0, Separated},        {CmdQuit, 50, 0x100071, Separated},
};
// Update adds the subject's opened panels below these rows, with ids starting at CmdPanelFirst.
const OPTION_ROW PanelRows[] = {
    {CmdPanelNew, 60, 0x28062, 0},           {CmdPanelOpen, 61, 0x8062, 0},
    {CmdPanelProperties, 7, 0x60069, Separated}, {CmdPanelClose, 2, 0x48076, 0},
    {CmdPanelRemove, 36, 0, 0},              {CmdPanelPrevious, 62, 0x68030, Separated},
    {CmdPanelNext, 63, 0x48030, 0},
};
const OPTION_ROW DocumentRows[] = {
    {CmdOpenInternal, 66, 0x8061, 0},      {CmdOpenLocal, 67, 0, 0},
    {CmdOpenRemote, 68, 0, 0},             {CmdDocumentProperties, 7, 0x100069, Separated},
    {CmdViewSource, 71, 0, 0},             {CmdSaveSource, 72, 0, 0},
    {CmdReload, 76, 0x8060, Separated},    {CmdRenewOrigin, 77, 0x48060, 0},
    {CmdPrint, 14, 0x100070, Separated},   {CmdCopyText, 22, 0x100063, Separated},
    {CmdCutText, 23, 0x100078, 0},         {CmdPasteText, 25, 0x100076, 0},
    {CmdFind, 28, 0x100066, Separated},    {CmdFindNextMatch, 30, 0x100067, 0},
};
const OPTION_ROW PageRows[] = {
    {CmdZoomIn, 80, 0x4002B, 0},            {CmdZoomOut, 81, 0x4002D, 0},
    {CmdZoom100, 84, 0x4002E, 0},           {CmdFontLarger, 85, 0xC002B, Separated},
    {CmdFontSmaller, 86, 0xC002D, 0},       {CmdFont100, 87, 0xC002E, 0},
    {CmdFontMonospace, 88, 0xC006D, 0},     {CmdOpacity, 89, 0x8002B, Separated},
    {CmdTransparency, 90, 0x8002D, 0},      {CmdPageUp, 91, 0x4807E, Separated},
    {CmdPageDown, 92, 0x4807D, 0},          {CmdPageTop, 93, 0x6807E, 0},
    {CmdPageBottom, 94, 0x6807D, 0},        {CmdPageBack, 95, 0x8807D, 0},
    {CmdPreviousPage, 96, 0x48074, Separated}, {CmdNextPage, 97, 0x48079, 0},
    {CmdPageClose, 2, 0, Separated},
};
const OPTION_ROW SearchRows[] = {
    {CmdSearchNew, 99, 0x4003F, 0}, {CmdSearchParameters, 100, 0, 0}, {CmdSearchReview, 101, 0, Separated},
};
const OPTION_ROW AnchorRows[] = {
    {CmdAnchorAdd, 103, 0x48072, 0}, {CmdAnchorManage, 104, 0x40061, Separated},
    {CmdAnchorImport, 12, 0, Separated}, {CmdAnchorExport, 13, 0, 0}, {CmdAnchorClear, 35, 0, Separated},
};
const OPTION_ROW HistoryRows[] = {
    {CmdHistoryOpen, 0, 0x40068, 0}, {CmdHistoryImport, 12, 0, Separated},
    {CmdHistoryExport, 13, 0, 0},     {CmdHistoryClear, 35, 0, Separated},
};
const OPTION_ROW SettingsRows[] = {
    {CmdPreferences, 107, 0x8064, 0}, {CmdPrintSetup, 108, 0, Separated},
};
const OPTION_ROW ToolsRows[] = {
    {CmdScriptConsole, 257, 0x4006A, 0}, {CmdNetworkConsole, 258, 0, 0}, {CmdCookieConsole, 259, 0, 0},
    {CmdFileManager, 445, 0x8065, Separated}, {CmdGraphicEditor, 147, 0, Separated},
};
const OPTION_ROW HelpRows[] = {
    {CmdAbout, LitAbout, 0, Separated}, {CmdUserGuide, 111, 0, Separated},
};

#define ROWS(a) a, int(sizeof(a) / sizeof(a[0]))
// ROWS supplies both the address and the length of a table, so a new row needs no count to be
// adjusted. It works only on a real array; with a pointer the division would give a wrong count.
const MENU_ROW Menus[] = {
    {MenuSubject, 51, ROWS(SubjectRows)},   {MenuPanel, 59, ROWS(PanelRows)},
    {MenuDocument, 65, ROWS(DocumentRows)}, {MenuPage, 78, ROWS(PageRows)},
    {MenuSearch, 98, ROWS(SearchRows)},     {MenuAnchor, 102, ROWS(AnchorRows)},
    {MenuHistory, 105, ROWS(HistoryRows)},  {MenuSettings, 106, ROWS(SettingsRows)},
    {MenuTools, 109, ROWS(ToolsRows)},      {MenuHelp, 110, ROWS(HelpRows)},
};
#undef ROWS

// The range is one of id values, not of rows, so a command whose id is numbered between the two
// ends is switched along with them. Renumbering ids can therefore change what a call covers.
void EnableRange(APPL_MENU* m, unsigned from, unsigned to, bool on) {
  for (int i = 0; i < m->count; ++i)
    if (m->options[i].id >= from && m->options[i].id <= to) m->EnableOption(i, on);
}

// EnableOption takes a position when the number is not negative and an id when it is negated.
// EnableRange uses the first form, this the second, and SignalOption is called with negated ids
// too.
void Enable(APPL_MENU* m, unsigned id, bool on) { m->EnableOption(-int(id), on); }

// Where the Ctrl key gives the command flag (every keymap but the Mac one),
// the rows' control keys are bound to Ctrl, as the file manager's are; Ctrl+A
// stays the text fields' Select All, so its row takes Shift as well.
unsigned BoundKey(unsigned key) {
  if (!(key & FlagControl) || !Platform || Platform->superIsCommand) return key;
  key = (key & ~unsigned(FlagControl)) | FlagCommand;
  // For example, the key of CmdAnchorManage ends in 0x61, the letter a, and has neither Shift nor
  // Option, so it gets Shift added. A key with one of the two already differs from plain Ctrl+A
  // and stays as it is.
  if ((key & 0xFFFF) == 'a' && !(key & (FlagShift | FlagOption))) key |= FlagShift;
  return key;
}

}  // namespace

MAIN_MENU::~MAIN_MENU() { Release(); }

// This can run more than once: the options are already gone by then and the null menu is not
// released again. Options are removed from the end, so no remaining one has to move.
void MAIN_MENU::Release() {
  Free();
  while (count) RemoveOption(count - 1);
  // The system's pointers are cleared only if they belong to this object, so that destroying an
  // old menu does not take away the bar of a newer one.
  if (System.mainMenuOwner == this) {
    System.mainMenuOwner = nullptr;
    System.mainMenu = nullptr;
  }
  if (menu && Platform) Platform->ReleaseMenu(menu);
  menu = nullptr;
}

// A menu without a link of its own falls back to the one of the program, so callers need no null
// check.
MAIN_LINK& MAIN_MENU::Link() { return link ? *link : ProgramLink(); }

// The bar is built from the tables after everything old is removed, so a second call does not
// double the menus. States that depend on the subject or page are not set here; that is the work
// of Update.
unsigned MAIN_MENU::Build() {
  Free();
  while (count) RemoveOption(count - 1);
  for (const MENU_ROW& m : Menus) {
    APPL_MENU* sub = AddOption(m.id, Literals[m.literal], 0, nullptr, 0, Branch);
    // If a menu cannot be added, only its own rows are left out and the rest of the bar is still
    // built.
    if (!sub) continue;
    for (int k = 0; k < m.count; ++k) {
      const OPTION_ROW& o = m.options[k];
      // The label is a copy, so the product name can be appended for CmdAbout without changing the
      // shared literal.
      TEXT<char16_t> label(Literals[o.literal]);
      if (o.id == CmdAbout) label.Append(Global.productName);
      sub->AddOption(o.id, label.data, 0, nullptr, BoundKey(o.key), o.flags);
    }
  }
  result = 0;
  return result;
}

// The tables are searched, not the live options, so a command is found even while its option is
// disabled. BoundKey is applied as in Build, which keeps the accepted keys equal to those shown.
// Character and modifiers must match exactly, the first matching row wins, and 0 means no command.
unsigned MAIN_MENU::CommandOfKey(unsigned combined) {
  // Modifiers pressed without a character cannot be a command.
  if (!(combined & 0xFFFF)) return 0;
  for (const MENU_ROW& m : Menus)
    for (int k = 0; k < m.count; ++k)
      if (m.options[k].key && BoundKey(m.options[k].key) == combined) return m.options[k].id;
  return 0;
}

// The bar's own branches are asked first, then those of each submenu. The second step is needed
// for menus such as MenuOpenRecent, which hangs below the subject menu.
APPL_MENU* MAIN_MENU::FindMenu(unsigned i) {
  if (APPL_MENU* m = FindBranch(i)) return m;
  for (int k = 0; k < count; ++k)
    if (options[k].submenu)
      if (APPL_MENU* m = options[k].submenu->FindBranch(i)) return m;
  return nullptr;
}

// The states of one menu, chosen by its id, are set from the current subject and panel. Both may
// be null; the conditions test them first, and the options that need them are then disabled. Menus
// without a case keep their state.
void MAIN_MENU::Update(APPL_MENU* m, unsigned i, MAIN_SUBJECT* subject, XPNL* panel, unsigned) {
  if (!m) return;
  MAIN_LINK& l = Link();
  ZLYR* layer = panel ? panel->activeLayer : nullptr;
  LAYER_FACTS facts;
  l.LayLayer(layer, facts);
  bool page = layer && facts.page;
  switch (i) {
    case MenuSubject: {
      Enable(m, CmdLastVersion, subject && subject->filePath.count);
      Enable(m, CmdSubjectProperties, subject && subject->header && subject->panelCount > 0);
      Enable(m, CmdSubjectSave, subject && subject->changes);
      Enable(m, CmdSubjectSaveAs, subject && subject->header && subject->name.count);
      Enable(m, CmdSubjectClose, subject && subject->activePanel);
      m->SignalOption(-int(CmdOnlineMode), l.Online());
      // The three facts are read in one locked section and kept in locals, so the menu is changed
      // without holding the lock.
      Global.lock.On();
      bool renew = Global.settings.renewFromOrigin != 0;
      bool home = Global.homePage.count > 0;
      bool recent = Global.lastSubjects.LayItemCount() > 0;
      Global.lock.Off();
      m->SignalOption(-int(CmdRenewMode), renew);
      Enable(m, CmdHomepage, home);
      Enable(m, MenuOpenRecent, recent);
      // The branch is also looked up through its submenu's id and then switched by position, in
      // addition to the call by option id above.
      for (int k = 0; k < m->count; ++k)
        if (m->options[k].submenu && m->options[k].submenu->id == MenuOpenRecent) m->EnableOption(k, recent);
      break;
    }
    case MenuOpenRecent: {
      while (m->count) m->RemoveOption(m->count - 1);
      // The lock stays on for the whole walk, because path points into the shared list and
      // NextItem continues from the list's own position.
      Global.lock.On();
      int position = 0;
      // The id holds the position in the list, and Command turns it back into an index: the third
      // path gets CmdRecentFirst + 2. The list ends at RecentListed entries.
      for (TEXT<char16_t>* path = Global.lastSubjects.FirstItem(); path && position < int(RecentListed);
           path = Global.lastSubjects.NextItem())
        m->AddOption(CmdRecentFirst + unsigned(position++), path->data, 0, nullptr, 0, 0);
      Global.lock.Off();
      break;
    }
    case MenuPanel: {
      int panels = subject ? subject->panelCount : 0;
      Enable(m, CmdPanelNew, subject && subject->header && panels > 0);
      Enable(m, CmdPanelOpen, subject && panels > 0);
      Enable(m, CmdPanelProperties, panel != nullptr);
      Enable(m, CmdPanelClose, panel != nullptr);
      Enable(m, CmdPanelRemove, panel != nullptr);
      // The panels listed last time are removed from the end, since removing an option moves the
      // later ones down and a forward loop would skip some.
      for (int k = m->count - 1; k >= 0; --k)
        if (m->options[k].id >= CmdPanelFirst && m->options[k].id <= CmdPanelLast) m->RemoveOption(k);
      // The separator of the last list goes with it: the first option added brings its own.
      if (m->menu)
        while (m->menu->count && m->menu->items[m->menu->count - 1]->separator && Platform)
          Platform->RemoveItem(m->menu, m->menu->items[m->menu->count - 1]);
      if (!subject) break;
      // position counts every panel, added only those listed. If the second of three panels is not
      // opened, the ids are CmdPanelFirst and CmdPanelFirst + 2, which is what LayPanelAt needs in
      // Command. The first one added, and no other, brings the separator.
      int position = 0, added = 0;
      for (XPNL* p = subject->firstPanel; p && position < int(PanelsListed); p = p->nextPanel, ++position) {
        if (!(p->state & PanelOpened)) continue;
        TEXT<char16_t> label;
        // A panel without a name is labelled with the word for panel and its number, padded to
        // three places.
        if (p->name.count) label = p->name;
        else label.Format(u"%ls %3d", Literals[LitPanel], int(p->number));
        m->AddOption(CmdPanelFirst + unsigned(position), label.data, 0, nullptr, 0, added++ ? 0 : Separated);
      }
      break;
    }
    case MenuDocument: {
      PANEL_FACTS pf;
      // Without a panel the facts keep their initial state; the option that uses them tests the
      // panel first.
      if (panel) l.LayPanel(panel, pf);
      Enable(m, CmdOpenInternal, panel && panel->kind == PanelWeb && pf.keepsStored);
      Enable(m, CmdDocumentProperties, page && facts.publication && facts.documentState == DocumentDone);
      Enable(m, CmdViewSource, page && facts.publication && facts.storedFile);
      Enable(m, CmdSaveSource, page && facts.publication && facts.storedFile);
      // The casts give the ids one common type, without which the loop could not deduce the type
      // of the braced list.
      for (unsigned id : {unsigned(CmdReload), unsigned(CmdRenewOrigin), unsigned(CmdPrint), unsigned(CmdCopyText),
                          unsigned(CmdCutText), unsigned(CmdPasteText), unsigned(CmdFind), unsigned(CmdFindNextMatch)})
        Enable(m, id, page && facts.publication);
      break;
    }
    case MenuPage: {
      EnableRange(m, CmdZoomIn, CmdZoom100, page);
      EnableRange(m, CmdFontLarger, CmdTransparency, page);
      // Moving between pages or changing their depth makes sense only with at least two layers,
      // whether or not the active one is a page.
      EnableRange(m, CmdPageUp, CmdNextPage, panel && panel->layerCount > 1);
      Enable(m, CmdPageClose, layer != nullptr);
      break;
    }
    case MenuSearch:
      Enable(m, CmdSearchReview, subject && subject->searchCount > 0);
      break;
    case MenuAnchor:
    case MenuHistory: {
      SURF_MNGR* store = l.Store();
      // The store is read on first need. Without this the counts below could be 0 although there
      // are saved entries.
      if (store && !store->read) store->Serialize(SURF_READ);
      int anchors = 0, visits = 0;
      if (store) {
        // Both counts are taken under the store's mutex and used after it is released. Without a
        // store they stay 0, which disables the options that need entries.
        store->mutex.On();
        anchors = store->anchors.LayItemCount();
        visits = store->history.LayItemCount();
        store->mutex.Off();
      }
      if (i == MenuAnchor) {
        Enable(m, CmdAnchorAdd, page && facts.publication);
        for (unsigned id : {unsigned(CmdAnchorManage), unsigned(CmdAnchorExport), unsigned(CmdAnchorClear)})
          Enable(m, id, anchors > 0);
      } else {
        for (unsigned id : {unsigned(CmdHistoryOpen), unsigned(CmdHistoryExport), unsigned(CmdHistoryClear)})
          Enable(m, id, visits > 0);
      }
      break;
    }
    default:
      break;
  }
}
