// The file-manager window: keys, dialog answers, messages and closing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cwctype>

#include "core/Literals.h"
#include "core/Services.h"
#include "files/FindCard.h"
#include "files/FolderJobs.h"
#include "files/MenuBar.h"
#include "files/PathSelect.h"
#include "forms/Form.h"
#include "forms/Notice.h"
#include "sys/Paths.h"
#include "sys/Platform.h"
#include "sys/System.h"
#include "sys/Watch.h"
#include "widgets/Globals.h"

namespace {

// Turns key presses, form answers, window messages and the final accept or cancel into actions of
// the file-manager window. A key is offered to the main menu first, then to type-ahead, then to
// the focused widget, and only after that to the window's own shortcuts. Most shortcuts become a
// click sent to OnWidgetNotify, so a key and the matching menu command run the same code. Answers
// of child forms come back through OnFormResult, which works on the current folder and leaf.
// Conclude is the way out: it checks the chosen path, stops the running jobs and reports to the
// holder.
bool IsLetter(unsigned c) { return c < 128 ? isalpha(int(c)) != 0 : iswalpha(wint_t(c)) != 0; }

// The commands a shortcut sends to the dispatcher as a click.
struct SHORTCUT {
  // The whole combination, modifiers included, compared for equality with KYBD_EVNT::combined.
  // Shift+F8 therefore never matches the plain F8 row.
  uint32_t key;
  unsigned command;
};
// Looked up only in the default branch of OnKeyPress, so a key that has its own case there would
// never reach a row added here.
const SHORTCUT Shortcuts[] = {
    {KeyF8, PcPreferences},
    {KeyWith(ModShift, KeyF8), PcBookmarkLocation},
    {KeyWith(ModShift, KeyF9), PcNewManager},
    {KeyWith(ModCommand, 'e'), PcRunCommand},
    {KeyWith(ModCommand, 'm'), PcNewDocument},
    {KeyWith(ModCommand, 'n'), PcNewFolder},
    {KeyWith(ModCommand, 'r'), PcRestoreSession},
    {KeyWith(ModCommand, 's'), PcSaveSession},
    {KeyWith(ModCommand, 't'), PcOpenTerminal},
    {KeyWith(ModCommand, 'f'), PcFindMenu},
    {KeyWith(ModCommand, 'c'), PcCopy},
    {KeyWith(ModCommand, 'x'), PcCut},
    {KeyWith(ModCommand, 'l'), PcLink},
    {KeyWith(ModCommand, 'v'), PcPaste},
};

// The rows of the keys list: the literal of each label and its key.
struct KEY_ROW {
  int literal;
  uint32_t key;
};
// Display only: OnKeyPress does not read these rows, so a changed shortcut has to be changed here
// as well.
const KEY_ROW KeyRows[] = {
    {LiteralNavigateBack, KeyWith(ModOption, KeyLeft)},
    {LiteralNavigateForward, KeyWith(ModOption, KeyRight)},
    {LiteralNavigateUp, KeyWith(ModOption, KeyUp)},
    {LiteralFileProperties, KeyWith(ModCommand, 'i')},
    {CommandLiteral(PcCopy), KeyWith(ModCommand, 'c')},
    {CommandLiteral(PcCut), KeyWith(ModCommand, 'x')},
    {CommandLiteral(PcLink), KeyWith(ModCommand, 'l')},
    {CommandLiteral(PcPaste), KeyWith(ModCommand, 'v')},
    {CommandLiteral(PcRename), KeyF2},
    {CommandLiteral(PcDuplicate), KeyWith(ModCommand, 'd')},
    {CommandLiteral(PcRemove), KeyForwardDelete},
    {CommandLiteral(PcDelete), KeyWith(ModShift, KeyForwardDelete)},
    {LiteralEditComment, KeyF4},
    {LiteralFindFiles, KeyWith(ModCommand, 'f')},
    {LiteralNewFolder, KeyWith(ModCommand, 'n')},
    {LiteralNewDocument, KeyWith(ModCommand, 'm')},
    {LiteralBookmarkLocation, KeyWith(ModShift, KeyF8)},
    {LiteralPreferences, KeyF8},
    {LiteralTreeStructure, KeyF3},
    {LiteralTwoWings, KeyF9},
    {LiteralNewManager, KeyWith(ModShift, KeyF9)},
    {LiteralSaveSession, KeyWith(ModCommand, 's')},
    {LiteralRestoreSession, KeyWith(ModCommand, 'r')},
    {LiteralOpenTerminal, KeyWith(ModCommand, 't')},
    {LiteralRunCommand, KeyWith(ModCommand, 'e')},
    {CommandLiteral(GateClose), KeyWith(ModCommand, 'q')},
};
constexpr int KeyRowCount = int(sizeof KeyRows / sizeof KeyRows[0]);

// Makes an empty folder or file and never replaces an existing entry. mkdir fails on a taken name,
// and O_EXCL makes open do the same, even for a dangling link. The modes are narrowed by the
// process umask, for example 0666 with umask 022 gives 0644. A name that cannot be encoded and a
// failing close both count as failure.
bool CreateEntry(const TEXT<char16_t>& path, bool isFolder) {
  TEXT<char> name;
  if (!EncodePath(path.data, name)) return false;
  if (isFolder) return mkdir(name.data, 0777) == 0;
  int fd = open(name.data, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  return close(fd) == 0;
}

}  // namespace

// The listing consumes every plain key it has no use for, so the keys the
// window takes from it (Backspace, type-ahead) are looked at first.
int PATH_SLCT::TypeAhead(KYBD_EVNT& e) {
  // Only a letter or a dot starts type-ahead, the dot so that hidden names can be typed. Digits
  // and other signs return 0 and stay unhandled here.
  if (e.count <= 0 || !(IsLetter(e.characters[0]) || e.characters[0] == '.')) return 0;
  // When the name field gains the focus its whole text is selected, so the key meets a full
  // selection and not the middle of the old name. The selection is set again after Focalize, so it
  // holds whatever the focus change did to it. With the field already focused the selection is
  // left alone and typing continues.
  if (focused != &leaf_text) {
    leaf_text.SetSelection(0, int(leaf_text.text.count), 0);
    Focalize(&leaf_text, WfRender);
    leaf_text.SetSelection(0, int(leaf_text.text.count), 0);
  }
  return leaf_text.OnKeyPress(e);
}

TEXT_WDGT* PATH_SLCT::TypingField() {
  // The list counts as a typing place only while a cell is being edited, and then the cell's
  // editor is the field. Null tells the callers that the command is meant for files.
  if (focused == &leaf_grid) return leaf_grid.editing ? &leaf_grid.editor : nullptr;
  return focused ? static_cast<TEXT_WDGT*>(*focused) : nullptr;
}

// F10 opens the menu bar's first menu, Alt with a title's letter that menu.
int PATH_SLCT::OpenMenuByKey(KYBD_EVNT& e) {
  // Another window's menu may hold the main menu bar; its titles must not be opened from here.
  if (!app_menu || !Platform || System.mainMenuOwner != app_menu) return 0;
  int title = -1;
  // Alt has to be the only modifier, so Alt+Shift with a letter is passed on. The test against the
  // space leaves out control characters.
  unsigned pressed = PressedModifiers(e);
  if (e.combined == KeyF10) title = Platform->MainMenuTitleFor(0);
  else if (pressed == ModOption && e.count > 0 && e.characters[0] > ' ')
    title = Platform->MainMenuTitleFor(char16_t(e.characters[0]));
  // A negative title means no match. The key counts as used only if the menu really opened;
  // otherwise OnKeyPress goes on with it.
  return title >= 0 && Platform->OpenMainMenu(title);
}

int PATH_SLCT::OnKeyPress(KYBD_EVNT& e) {
  uint32_t key = e.combined;
  if (OpenMenuByKey(e)) return 1;
  bool gridFocused = focused == &leaf_grid;
  if (gridFocused && !leaf_grid.editing) {
    // Goes up one folder. The comma expression returns 1 even when RaiseFolder finds no parent, so
    // at the root the key is still used up.
    if (key == KeyDelete) return RaiseFolder(1), 1;
    if (TypeAhead(e)) return 1;
  }
  // The base class comes before the window's shortcuts, so a widget that uses a key itself, such
  // as a text field with its copy key, keeps it.
  if (WDGT_MNGR::OnKeyPress(e)) return 1;
  // Lets the arrow and page keys move through the list from another widget. The focus moves only
  // after the list has accepted the key, so a refused key leaves it where it was.
  auto toGrid = [&]() {
    if (!leaf_grid.OnKeyPress(e)) return 0;
    Focalize(&leaf_grid, WfRender);
    return 1;
  };
  // A window that is not a manager gets list movement and type-ahead, but none of the commands
  // below.
  if (!IsManager()) {
    if ((key == KeyPageUp || key == KeyPageDown || key == KeyDown || key == KeyUp) && toGrid()) return 1;
  } else {
    switch (key) {
      case KeyWith(ModOption, KeyDown):
        // The target type is tested, not the leaf's own type, so a link that leads to a folder can
        // be entered too.
        if (target_type == FILE_SCAN::Folders) return EnterFolder(), 1;
        break;
      case KeyF3:
        return CyclePanelCount(), 1;
      case KeyF9:
        // Inside a wing F9 is not handled here and falls through to type-ahead, as every case that
        // breaks does.
        if (!(mode & PsWing)) return SwitchOriental(), 1;
        break;
      case KeyPageUp:
      case KeyPageDown:
      case KeyDown:
      case KeyUp:
        if (toGrid()) return 1;
        break;
      case KeyForwardDelete:
      case KeyWith(ModShift, KeyForwardDelete):
        // Plain forward delete sends PcRemove, with Shift it sends PcDelete. Without focus on the
        // list neither touches files.
        if (gridFocused) return DeleteLeaves(key == KeyForwardDelete ? PcRemove : PcDelete, nullptr), 1;
        break;
      case KeyWith(ModCommand, 'd'):
        if (leaf_row >= 0 && gridFocused) return DuplicateLeaf(leaf_row), 1;
        break;
      case KeyF4:
      case KeyF2:
        if (leaf_row >= 0 && gridFocused)
          return leaf_grid.EditField(leaf_row, key == KeyF4 ? ColumnComment : ColumnName), 1;
        break;
      case KeyWith(ModCommand, 'z'):
        // Undo of the last Delete, as the list's menu offers it; a field
        // being typed in keeps the key.
        if (last_deleted.IsValid() && !TypingField())
          return OnWidgetNotify(this, PcUndoDelete, value, nullptr, WnClick), 1;
        break;
      case KeyWith(ModCommand, 'i'):
        // The row travels as the notification's value, unlike the table's shortcuts, which pass
        // the window's own value.
        if (leaf_row >= 0 && gridFocused) {
          VRNT row;
          row.SetInt4(leaf_row);
          OnWidgetNotify(this, PcProperties, row, nullptr, WnClick);
          return 1;
        }
        break;
      default:
        for (const SHORTCUT& s : Shortcuts)
          if (s.key == key) {
            OnWidgetNotify(this, s.command, value, nullptr, WnClick);
            return 1;
          }
        break;
    }
  }
  // Reached by keys nobody took, so a letter pressed while some other widget has the focus still
  // lands in the name field.
  return TypeAhead(e);
}

void PATH_SLCT::ShowKeyBindings() {
  // Static, so the address handed to the form stays valid after this call returns. It is filled
  // anew each time, which makes the labels follow the current Literals, and the extra last row
  // with a null label marks the end.
  static KBND table[KeyRowCount + 1];
  for (int i = 0; i < KeyRowCount; ++i) table[i] = KBND{Literals[KeyRows[i].literal], KeyRows[i].key};
  table[KeyRowCount] = KBND{nullptr, 0};
  LaunchForm(FormFileManagerKeys, nullptr, VRNT(table, Tag4("KBND"), VRNT::Record), view,
             WNDW_LSTN::Transient | WNDW_LSTN::FocusIfOpen | WNDW_LSTN::ReuseRectangle, this, PrKeysList, 0);
}

// The order matters: the folder is read again first, because LocateLeaf searches the scanned rows
// and would not find the new entry in the old listing. The grid is then laid out before the row is
// selected. If creation fails, a notice names the path and the listing stays as it was.
void PATH_SLCT::NewEntry(const TEXT<char16_t>& name, int isFolder) {
  TEXT<char16_t> path(folder);
  path.Append(name);
  if (!CreateEntry(path, isFolder != 0)) {
    DisplayNotice(Literals[LiteralCannotCreateItem], path.data, view, WNDW_LSTN::Transient, 0);
    return;
  }
  LoadDirectory();
  if (isFolder && !pivots_shown) OutlineBranch(path);
  leaf_grid.update |= GRID_WDGT::Reload;
  leaf_grid.Distribute();
  LocateLeaf(name, WfRender | GsOffset);
}

void PATH_SLCT::OnFormResult(unsigned code, VRNT const& value, unsigned bits) {
  // May be null when the answer carries no text, hence the test for text beside the accept bit in
  // the cases below.
  TEXT<char16_t>* text = value;
  bool accepted = (bits & 1) != 0;
  switch (code) {
    case PrFindReplace:
      resultCode = PrFindReplace;
      resultBits = bits;
      if (accepted && text) prompt_text = *text;
      break;
    case PrPlaceProperties:
      CompletePivotEdition(value, bits);
      break;
    case PrNewFolder:
    case PrNewDocument:
      if (accepted && text && text->IsValid()) {
        TEXT<char16_t> name(*text);
        NewEntry(name, code == PrNewFolder);
      }
      break;
    case PrShellCommand:
      if (accepted && text && text->IsValid()) {
        TEXT<char16_t> command(*text);
        VRNT where;
        where.Assign(folder);
        VRNT zero;
        zero.SetInt4(0);
        SubmitService(ServiceShellCommand, command.data, where, zero, 0, 0, 0, nullptr);
      }
      break;
    case PrPreferences:
      // Here the bits tell which groups of preferences changed, so they are tested without the
      // accept bit.
      if (bits & (PrefLanguage | PrefPanels | PrefListing)) {
        // Keeps the current row's height in the view for this depth; LocateLeaf reads it to put
        // the row back there after the rebuild.
        if (depth >= 0 && depth < depth_offsets.count) depth_offsets.data[depth] = short(RowOffset());
        update |= PsAncestorsStale | WuRedraw | PsFields;
        System.SendMessage(view, MsgReconfigure, 0, 0);
      }
      break;
    case PrPathClipboard:
      OnClipboardResult(value, bits);
      break;
    case PrUploadAddress:
      if (accepted && text && text->IsValid()) UploadFiles(*text);
      break;
    case PrFindCriteria:
      if (accepted) StartFileSearch(unsigned(FindResultsHeader) | FfStoredPosition);
      break;
    case PrFindResults:
      OnFindResults(value, bits);
      break;
    case PrFileProperties:
      if (accepted && text) {
        // The leaf takes the returned name before the fields are loaded, so the reload works with
        // that name and not the earlier one.
        leaf = *text;
        update |= PsFolderChanged;
        LoadFields(LoadBothPhases);
      }
      break;
    default:
      break;
  }
}

int PATH_SLCT::OnMessage(MSSG_EVNT& e) {
  switch (e.code) {
    case MsgMenuOpening:
      UpdateMenu(unsigned(e.data1));
      return 1;
    case MsgTelescanFirst:
    case MsgTelescanSecond:
    case MsgTelescanLast:
      OnTelescanStep(e.code, long(e.data1));
      return 1;
    case MsgDeviceChanged:
      BuildPivots(PbOutlineFolder);
      // Tracking is requested again after each notice, as is done for the folder below.
      TrackDevices(view, 1);
      return 1;
    case MsgFolderChanged:
      // Another folder's notice belongs to the wing; -1 ends a drag, after
      // which the listing may have changed as well.
      if (e.data1 != -1 && e.data1 != watch_id) return wing ? wing->OnMessage(e) : 1;
      // Each expected change uses up one count and causes no reload. Otherwise the fields are
      // loaded at once, unless PsFields shows that a load is already pending.
      if (ignored_changes) --ignored_changes;
      else if (!(update & PsFields)) LoadFields(LoadBothPhases);
      // The new id replaces the old one, and the test above compares later notices with it.
      if (drct.folder.IsValid()) watch_id = TrackFolder(drct.scan, view, 1);
      return 1;
    case MsgFolderExplored:
      if (e.data1 & ExploredData1) {
        leaf_grid.update |= WuRedraw;
        leaf_grid.Render(AREA());
      }
      return 1;
    case MsgClipboardTaken:
      if (IsManager()) CheckSystemClipboard(unsigned(e.data1));
      return 1;
    case MsgClipboardReset:
      drct.SetOperation(OperationNone);
      RenderClipboard();
      if (VIEW* clipboard = FindConsultant(PrPathClipboard)) System.SendMessage(clipboard, MsgReconfigure, 0, 0x10000000);
      return 1;
    case MsgDrop:
      if (IsManager()) return HandleDropData(reinterpret_cast<void*>(e.data1));
      return WDGT_MNGR::OnMessage(e);
    case MsgEditNameAgain:
      Focalize(&leaf_grid, WfRender);
      leaf_grid.EditField(int(e.data1), ColumnName);
      return 1;
    case MsgJobEnded:
      // The window's own wait is tried first, then the wing, and the base class gets the message
      // only if neither took it.
      if (EndJobWait(unsigned(e.data1))) return 1;
      if (wing && wing->OnMessage(e)) return 1;
      return WDGT_MNGR::OnMessage(e);
    case MsgMenuCommand: {
      // Copy, cut and paste of the menus act on the text being typed, when
      // there is one; otherwise on the files.
      unsigned command = unsigned(e.data1);
      TEXT_WDGT* field = TypingField();
      // RunCommand has the last word: if the field does not take the command, it goes on to the
      // files.
      if (field && (command == PcCopy || command == PcCut || command == PcPaste) && field->RunCommand(command)) {
        // The cell editor is drawn through its grid, any other field by itself.
        if (field == &leaf_grid.editor) leaf_grid.Refresh(WfRender);
        else field->Refresh(WfRender);
        return 1;
      }
      VRNT none;
      OnWidgetNotify(this, unsigned(e.data1), none, nullptr, WnClick);
      return 1;
    }
    default:
      return WDGT_MNGR::OnMessage(e);
  }
}

// The system clipboard is looked at from the event loop, not inside the focus
// handler: reading it may pump window events, and a window opening gets the
// focus before its loop runs, when a close among those events would free it.
int PATH_SLCT::OnFocusIn(FCLZ_EVNT& e) {
  if (IsManager() && view) System.SendMessage(view, MsgClipboardTaken, (mode & PsWing) ? 0x40000 : 0, 0);
  if (app_menu) app_menu->Promote();
  return WDGT_MNGR::OnFocusIn(e);
}

// Returns 0 when an accept is refused, leaving watches and jobs running so the window can go on. A
// cancel has bit 1 clear, skips the checks and leaves value unchanged.
int PATH_SLCT::Conclude(unsigned bits) {
  // An accept that will be refused is decided before anything stops.
  TEXT<char16_t> path;
  if (bits & 1) {
    // An empty name is accepted only when a folder is being selected; the path is then the folder
    // itself.
    if (folder.IsEmpty() || (leaf.IsEmpty() && !(mode & PsSelectFolder))) return 0;
    // A typed absolute path stands by itself.
    if (leaf.count && leaf.data[0] == u'/') path.Load(leaf);
    else path.Load(folder).Append(leaf);
    // The link is replaced by its target, so the holder receives the real path; a link that cannot
    // be resolved refuses the accept.
    if (leaf_type == FILE_SCAN::Link && !ResolveFileLink(path)) return 0;
    if (target_type != FILE_SCAN::Folders) {
      if (leaf_type || target_type) {
        if (mode & PsSelectFolder) return 0;
        if (target_type == FILE_SCAN::Files && (mode & PsSave) && !(mode & PsNoOverwriteQuestion) &&
            !ConfirmQuestion(Literals[LiteralOverwriteQuestion], path.data, view, nullptr, QoNoDefault))
          return 0;
      } else if (mode & PsOpen) {
        TEXT<char> name;
        // Both types are 0 when the name was not matched to a listed entry, so only the disk can
        // tell whether it exists.
        if (!EncodePath(path.data, name) || access(name.data, F_OK) != 0) {
          DisplayNotice(Literals[LiteralFileNotFound], path.data, view, WNDW_LSTN::Transient, 0);
          return 0;
        }
      }
    }
  }
  TrackDevices(view, 0);
  TrackFolder(drct.scan, view, 0);
  struct JOB {
    unsigned code;
    int32_t* id;
  } jobs[] = {{ServiceExploreFolders, &explore_job},
              {ServiceUpgradeItems, &upgrade_job},
              {ServiceUploadItems, &upload_job},
              {ServicePasteItems, &paste_job},
              {ServiceFindItems, &find_job}};
  for (JOB& j : jobs)
    if (*j.id) {
      // The id is cleared after the stop, so a job is not ended twice.
      TerminateService(j.code, unsigned(*j.id));
      *j.id = 0;
    }
  if (row_expanded) CloseRowExpansion();
  if (bits & 1) value.Assign(path);
  if (folder.IsValid()) {
    // The settings and the list of start folders are shared, so both are changed under one lock.
    Global.lock.On();
    TEXT<char16_t>& remembered = IsManager()        ? Global.folderSettings[GLBL_DATA::StartFolder]
                                 : (mode & PsOpen) ? Global.folderSettings[GLBL_DATA::SaveFolder]
                                                   : Global.folderSettings[GLBL_DATA::SaveFolder];
    remembered = folder;
    Global.startFolders.GrantItem(&folder, 0, 50);
    Global.lock.Off();
  }
  // Comes last, when value is set and the jobs are stopped. The pointer argument carries the bits
  // as a number and must not be dereferenced.
  if (holder) holder->OnWidgetNotify(this, id, value, reinterpret_cast<void*>(uintptr_t(bits)), WnConclusion);
  return 1;
}
