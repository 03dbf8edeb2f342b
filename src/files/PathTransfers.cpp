// The window's side of the path clipboard: filling it from the selection and
// mirroring it on the system clipboard as file references, taking file
// references that another window or program put there, keeping the two wings
// alike, pasting with the paste job, and taking dropped files.
#include <sys/stat.h>

#include "core/Services.h"
#include "core/Tag.h"
#include "files/FolderJobs.h"
#include "files/PathSelect.h"
#include "sys/Events.h"
#include "sys/Paths.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {

// LeaveSystemClipboard and LeaveOtherWing each switch off one way of passing a change on.
// AskedByWing is both together: 0x800000 + 0x1000000 = 0x1800000. CheckForced or CheckAlways skips
// the test for a clipboard change.
enum : unsigned {
  ClipboardKindPaths = 2,
  CheckForced = 0x40000,
  CheckAlways = 0x100000,
  LeaveSystemClipboard = 0x800000,
  LeaveOtherWing = 0x1000000,
  AskedByWing = 0x1800000,
  KeepOperation = PmCarrier,  // the carrier's command keeps the operation
};

// The paste's wait lists at most this many items, then "...".
constexpr int WaitListedPaths = 5;

// Uses lstat, so a symbolic link counts as existing even when its target is gone. A path that
// EncodePath can't convert counts as absent.
bool ExistsItem(const TEXT<char16_t>& path) {
  TEXT<char> name;
  struct stat st;
  return EncodePath(path.data, name) && lstat(name.data, &st) == 0;
}

// lstat does not follow links, so a link to a folder gives false here.
bool IsFolderItself(const TEXT<char16_t>& path) {
  TEXT<char> name;
  struct stat st;
  return EncodePath(path.data, name) && lstat(name.data, &st) == 0 && S_ISDIR(st.st_mode);
}

// Delivers a message at once to the handler of the view (the window holding a
// wing shares the wing's view).
void Deliver(VIEW* view, unsigned code, long data1) {
  // The handler runs inside this call, so its work is done when Deliver returns. A null view is
  // skipped, and fields not set here stay zero.
  if (!view) return;
  MSSG_EVNT m{};
  m.kind = EvntMessage;
  m.code = code;
  m.data1 = data1;
  view->OnMessage(m);
}

}  // namespace

// Cuts the text at line feeds, trims spaces and carriage returns, and appends the paths that
// exist. "  /tmp/a \r\n" gives "/tmp/a". A name that really begins or ends with a space loses it
// and is then looked up without it.
void ReadPathLines(const TEXT<char16_t>& text, LIST<TEXT<char16_t> >& paths, bool addresses) {
  long i = 0;
  TEXT<char16_t> line;
  while (i < text.count) {
    while (i < text.count && (text.data[i] == 10 || text.data[i] == 32 || text.data[i] == 13)) ++i;
    long start = i;
    while (i < text.count && text.data[i] != 10) ++i;
    long end = i;
    while (end > start && (text.data[end - 1] == 32 || text.data[end - 1] == 13)) --end;
    if (addresses) {
      if (end - start >= 7 && TEXT<char16_t>(text.data + start, 7) == TEXT<char16_t>(u"file://")) start += 7;
      while (start < end && IsBlank(text.data[start])) ++start;
      while (end > start && IsBlank(text.data[end - 1])) --end;
    }
    // Can't loop forever: i stands on a line feed, which the next round skips, or at the end of
    // the text.
    if (end <= start) continue;
    line.Load(text.data + start, end - start);
    if (ExistsItem(line)) paths.AppendItem(&line);
  }
}

// Returns 1 once the clipboard gave an operation, even if none of its paths exist. In that case
// LoadClipboard still runs, with an empty list.
int PATH_SLCT::CheckSystemClipboard(unsigned flags) {
  if (!(flags & (CheckForced | CheckAlways)) && !System.HasClipboardChange(view)) return 0;
  TEXT<char16_t> text;
  unsigned op = System.ReadClipboard(view, this, ClipboardKindPaths, text, flags);
  if (!op) return 0;
  LIST<TEXT<char16_t> > paths;
  ReadPathLines(text, paths, false);
  // The paths just came from the system clipboard, so they are not written back to it.
  LoadClipboard(op, &paths, LeaveSystemClipboard);
  return 1;
}

// A null list means the selected rows, taken as full paths. The operation is settled before
// anything is passed on, so both wings and the system clipboard get the same one.
void PATH_SLCT::LoadClipboard(unsigned op, LIST<TEXT<char16_t> >* list, unsigned flags) {
  LIST<TEXT<char16_t> > paths;
  if (list) paths = *list;
  else TakeLeafSelection(paths, PtFullPaths);
  // Emptiness is tested first: with no paths, even KeepOperation ends as OperationNone. Otherwise
  // KeepOperation takes the current operation, or copy if there is none.
  if (!paths.first) op = OperationNone;
  else if (op == KeepOperation) op = drct.operation ? drct.operation : unsigned(OperationCopy);
  drct.SetOperation(op);
  drct.AddToClipboard(paths);
  if (!(flags & LeaveSystemClipboard)) {
    TEXT<char16_t> text;
    if (drct.ImplodeClipboard(text)) System.WriteClipboard(text, ClipboardKindPaths, op, view);
  }
  // With a direct pointer the other wing gets the finished list and the settled operation, and
  // AskedByWing stops it from writing the system clipboard again. This branch does not look at
  // LeaveOtherWing, so the called wing must have no pointer back.
  if (wing) wing->LoadClipboard(op, &paths, AskedByWing);
  else if (!(flags & LeaveOtherWing) && (mode & PsWing)) Deliver(view, MsgClipboardTaken, CheckForced);
  RenderClipboard();
}

void PATH_SLCT::RenderClipboard() {
  leaf_grid.update |= WuRedraw;
  leaf_grid.Render(AREA());
  UpdateCarrierIcon();
  // The clipboard dialog is told only while it is open.
  if (VIEW* dialog = FindConsultant(PrPathClipboard)) System.SendMessage(dialog, MsgReconfigure, 0, 0x10000000);
}

void PATH_SLCT::ResetClipboard(unsigned flags) {
  drct.SetOperation(OperationNone);
  if (!(flags & LeaveSystemClipboard)) System.ResetClipboard(view);
  if (!(flags & LeaveOtherWing)) {
    if (wing) {
      // Sets the operation directly instead of calling the wing's ResetClipboard, so the system
      // clipboard is reset just once.
      wing->drct.SetOperation(OperationNone);
      wing->RenderClipboard();
    } else if (mode & PsWing) {
      Deliver(view, MsgClipboardReset, 0);
    }
  }
  RenderClipboard();
}

// When the purge changes nothing, it returns false before the system clipboard or the other wing
// is touched.
bool PATH_SLCT::PurgeClipboard(unsigned flags) {
  if (!drct.PurgeClipboard()) return false;
  TEXT<char16_t> text;
  // True only if paths remain and could be put into text; otherwise the system clipboard is
  // emptied.
  bool left = drct.clipboard.first && drct.ImplodeClipboard(text);
  if (left) System.WriteClipboard(text, ClipboardKindPaths, drct.operation, view);
  else System.ResetClipboard(view);
  // The other wing holds the same paths.
  if (wing) {
    wing->drct.PurgeClipboard();
    wing->RenderClipboard();
  } else if (mode & PsWing) {
    Deliver(view, left ? MsgClipboardTaken : MsgClipboardReset, CheckForced);
  }
  if (flags & WfRender) RenderClipboard();
  return true;
}

// Null or zero arguments fall back to this window's state: its clipboard paths, its operation and
// the folder it shows.
void PATH_SLCT::PasteClipboard(LIST<TEXT<char16_t> >* list, unsigned op, const TEXT<char16_t>* destination) {
  LIST<TEXT<char16_t> > paths;
  if (list) paths = *list;
  else drct.ReplicateClipboard(paths);
  if (!op) op = drct.operation;
  TEXT<char16_t> where(destination ? *destination : folder);
  uint8_t ignored = ignored_changes;
  // Every folder-change notice during the paste is the paste's own.
  ignored_changes = 255;
  // The wait names the items and where they go.
  TEXT<char16_t> subject;
  int listed = 0;
  for (auto* n = paths.first; n; n = n->next, ++listed) {
    // The test comes before the append, so seven paths give five names and then "...".
    if (listed == WaitListedPaths) {
      subject.Append(u"...\n");
      break;
    }
    subject.Append(n->item).Append(u"\n");
  }
  subject.Append(u"\u2192 ").Append(where);
  int status = ServicePending;
  // The job gets the address of paths, and the remarks read further down come from that same list.
  // If the call returns zero, the old ignored_changes goes back and nothing is reloaded.
  if (!RunJobWait(ServicePasteItems, where, VRNT(&drct, Tag4("DRCT"), VRNT::Record),
                  VRNT(&paths, Tag4("LIST"), VRNT::Record), int(op), 0, 0, &status, paste_job, &subject)) {
    ignored_changes = ignored;
    return;
  }
  // After a move, paths may no longer exist where the clipboard says. Flag 0 leaves out the
  // redraw, which RenderClipboard does at the end.
  if (op == OperationMove) PurgeClipboard(0);
  // Kept across the reload so that the list does not jump; with no rows it starts at 0.
  int offsetY = drct.LayRowCount() > 0 ? leaf_grid.offsetY : 0;
  LoadDirectory();
  leaf_grid.update |= GRID_WDGT::Reload;
  leaf_grid.Distribute();
  leaf_grid.offsetY = offsetY;
  TEXT<char16_t> here(folder);
  // Both sides get a closing slash, so "/tmp" equals "/tmp/". The root "/" already has its slash
  // and is left alone.
  if (here.count > 1 && here.data[here.count - 1] != '/') here.Append('/');
  TEXT<char16_t> there(where);
  if (there.count > 1 && there.data[there.count - 1] != '/') there.Append('/');
  if (there != here) {
    LocateLeaf(leaf, WfRender | GsOffset);
  } else {
    bool first = true;
    for (auto* n = paths.first; n; n = n->next) {
      if (n->remarks != ClipPasted) continue;
      // The first pasted item goes without GsAdd and the later ones with it, so the old selection
      // is replaced and then extended.
      LocateLeaf(n->item, GsTellScrolled | GsOffset | (first ? 0u : unsigned(GsAdd)));
      first = false;
    }
    WriteLeafText(WfRender);
    DepictCurrent();
  }
  FocusGrid(WfRender);
  RenderClipboard();
  // Still 255 means the value was not altered during the paste, and 1 is left; otherwise it
  // becomes 0. The value saved at the start is used only when the job did not start.
  ignored_changes = ignored_changes == 255 ? 1 : 0;
}

int PATH_SLCT::HandleDropData(void* data) {
  TEXT<char16_t> text;
  unsigned op = System.ReadDropData(data, view, text);
  WDGT* target = dropTarget;
  if (!op || !target) return 0;
  LIST<TEXT<char16_t> > paths;
  ReadPathLines(text, paths, false);
  int taken = 0;
  if (target == &pivot_list) {
    // Items that are not folders are passed over, yet the drop still counts as taken.
    for (auto* n = paths.first; n; n = n->next)
      if (IsFolderItself(n->item)) InsertPivot(n->item);
    taken = 1;
  } else if (target == &leaf_grid) {
    PasteClipboard(&paths, op, nullptr);
    taken = 1;
  }
  // The drop mark is removed for whichever widget was the target, including one that takes no
  // drops.
  target->SetState(WsDropTarget, 0, 0);
  target->update |= WuRedraw;
  target->Render(AREA());
  return taken;
}
