// The file-manager window: places, the folder tree, the ancestor panels,
// the visit trace, the panel count and the two wings.
#include <unistd.h>

#include "core/Literals.h"
#include "files/FolderPath.h"
#include "files/PathSelect.h"
#include "sys/Opener.h"
#include "sys/Paths.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {

// AppendTrace drops the oldest step on reaching this count, so the trace holds at most 100 steps.
// The trace menus match it: ids 1484 to 1582 cover distances 1 to 99, the farthest a 100-step
// trace allows.
constexpr int TraceLimit = 100;
constexpr uint32_t Expanded = 64;

VRNT TextValue(const TEXT<char16_t>& text) {
  VRNT v;
  v.Assign(text);
  return v;
}

// The count test keeps the root: "/home/" becomes "/home", but "/" stays as it is.
void StripSlashes(TEXT<char16_t>& t) {
  while (t.count > 1 && t.data[t.count - 1] == '/') t.Cut(t.count - 1);
}

// The next name of a path from pos: leading blanks and '/' skipped, up to the
// next '/', trailing blanks trimmed. The first name of an absolute path is
// "/". Returns the position after the name, -1 when none is left.
long NextName(const TEXT<char16_t>& path, long pos, TEXT<char16_t>& name) {
  // For "/home/user/" successive calls give "/" (returns 1), "home" (returns 5) and "user"
  // (returns 10); the next call skips the last '/' and returns -1.
  if (pos == 0 && path.FirstChar() == '/') {
    name.Load(u"/");
    return 1;
  }
  while (pos < path.count && (path.data[pos] == ' ' || path.data[pos] == '/')) ++pos;
  if (pos >= path.count) return -1;
  long end = pos;
  while (end < path.count && path.data[end] != '/') ++end;
  name.Load(path.data + pos, end - pos);
  name.Trim();
  return end;
}

// A path that cannot be encoded counts as missing. access follows symbolic links, so a link whose
// target is gone counts as missing too.
bool Exists(const TEXT<char16_t>& path) {
  TEXT<char> name;
  return EncodePath(path.data, name) && access(name.data, F_OK) == 0;
}

// Scan flags of the side views: folders only, unfiltered, dot names by the preference.
unsigned SideFlags() {
  unsigned flags = FILE_SCAN::FoldersPass | FILE_SCAN::Folders;
  return flags | PsListingScan | (Global.settings.hideDotItems ? unsigned(FILE_SCAN::SkipHidden) : 0u);
}

}  // namespace

// ---- places ------------------------------------------------------------------------------------

void PATH_SLCT::BuildPivots(unsigned flags) {
  // The list is rebuilt from nothing in a fixed order: built-in places, volumes, the user's
  // places. The first two groups get key 0 and user places their node's uid, which is how
  // PlaceOfRow tells an editable row from a fixed one.
  pivot_list.ClearOptions();
  struct PLACE {
    int literal;
    int (*lay)(TEXT<char16_t>&);
  };
  static const PLACE places[] = {{LiteralPlaceFileSystem, nullptr},
                                 {LiteralPlaceHome, &SYST::LayUserFolder},
                                 {LiteralPlaceDesktop, &SYST::LayUserDesktopFolder},
                                 {LiteralPlaceDownloads, &SYST::LayUserDownloadFolder},
                                 {LiteralPlaceTrash, &SYST::LayTrashFolder}};
  for (const PLACE& p : places) {
    TEXT<char16_t> path(u"/");
    // A standard folder that cannot be found gets no row; the file system entry has no lay
    // function and keeps "/".
    if (p.lay && !p.lay(path)) continue;
    StripSlashes(path);
    pivot_list.InsertOption(Literals[p.literal], TextValue(path), nullptr, -1, 0, 0);
  }
  LIST<WTKV> volumes;
  SYST::LayFileSystemEntries(volumes);
  for (WTKV* v = volumes.FirstItem(); v; v = volumes.NextItem()) {
    StripSlashes(v->value);
    pivot_list.InsertOption(v->key.data, TextValue(v->value), nullptr, -1, 0, 0);
  }
  for (auto* n = Global.pivots.first; n; n = n->next) {
    // This trims the stored place itself, not a copy, so that row values have the form
    // OutlinePivot compares with.
    StripSlashes(n->item.value);
    pivot_list.InsertOption(n->item.key.data, TextValue(n->item.value), nullptr, -1, int32_t(n->uid), PsUserPlace);
  }
  if (flags & PbOutlineFolder) OutlinePivot(folder);
}

// Selects the first row whose target equals the path once trailing slashes are gone; row values
// were trimmed the same way when the list was built. Without an exact match the selection is
// cleared, even if a place holds a parent of the folder.
int PATH_SLCT::OutlinePivot(const TEXT<char16_t>& path) {
  TEXT<char16_t> copy(path);
  StripSlashes(copy);
  for (int i = 0; i < pivot_list.optionCount; ++i) {
    TEXT<char16_t>* value = pivot_list.LayOptionValue(i);
    if (value && *value == copy) return pivot_list.SetCurrent(i, WfRender);
  }
  pivot_list.ClearSelection(WfRender);
  return 0;
}

int PATH_SLCT::SwitchPivots() {
  // The places list and the tree share one rectangle in Distribute, so exactly one of them is
  // visible and enabled. PsFields is set because LoadFields outlines the folder only in the view
  // that is shown.
  pivots_shown = !pivots_shown;
  pivot_list.SetVisible(pivots_shown, 0);
  pivot_list.SetEnabled(pivots_shown, WfRender);
  branch_tree.SetVisible(!pivots_shown, 0);
  branch_tree.SetEnabled(!pivots_shown, WfRender);
  pivot_switch.SetEmblem(STCK_INDX(pivots_shown ? 81 : 80), 1, 0);
  pivot_switch.SetState(WsLabelHidden, pivots_shown, WfRender);
  update |= PsFields;
  Repaint();
  return pivots_shown;
}

// ---- folder tree -------------------------------------------------------------------------------

int PATH_SLCT::OutlineBranch(const TEXT<char16_t>& path) {
  // Walks down from the root one name at a time, opening closed branches on the way, so that the
  // next name can be looked up among the children just inserted. A name that is not found ends the
  // walk and clears the selection.
  int parent = -1;
  TEXT<char16_t> name;
  long pos = NextName(path, 0, name);
  while (pos >= 0) {
    int node = branch_tree.LocateBranch(name, parent);
    if (node < 0) break;
    // The last name is reached when at most one character is left, the '/' that folder ends with:
    // in "/home/" the name "home" ends at 5, and 5 + 1 equals the count 6.
    if (pos + 1 >= path.count) return branch_tree.SetCurrent(node, WfRender);
    if (!branch_tree.list.LayOptionFlag(node, Expanded)) {
      TEXT<char16_t> upTo(path.data, pos);
      ExtendBranch(upTo, node);
    }
    parent = node;
    pos = NextName(path, pos, name);
  }
  branch_tree.list.ClearSelection(WfRender);
  return 0;
}

void PATH_SLCT::OnWidgetUpdate(WDGT* widget, VRNT const& value, unsigned flags) {
  if (widget != &branch_tree) {
    WDGT_MNGR::OnWidgetUpdate(widget, value, flags);
    return;
  }
  int row = branch_tree.list.current;
  if (row < 0 || row >= branch_tree.list.optionCount) return;
  TEXT<char16_t>* path = branch_tree.list.LayOptionValue(row);
  if (!path) return;
  TEXT<char16_t> copy(*path);
  // Bit 4 asks for opening a branch and wins over bit 2, which closes it. The path was copied
  // first because opening inserts rows into the list that holds it.
  if (flags & 4) ExtendBranch(copy, row);
  else if (flags & 2) branch_tree.RetractBranch(row);
}

int PATH_SLCT::ExtendBranch(TEXT<char16_t>& path, int row) {
  // An open branch is left alone, otherwise its children would be inserted a second time.
  if (branch_tree.list.LayOptionFlag(row, Expanded)) return 0;
  DRCT model;
  if (!model.Scan(path.data, nullptr, SideFlags(), sort_word, 0)) return 0;
  int k = 0;
  // Children go directly below their parent in scan order: for row 3 they land at 4, 5, 6. Only
  // the first carries FirstChild.
  for (FILE_DSCR* e = model.entries.FirstItem(); e; e = model.entries.NextItem(), ++k)
    branch_tree.InsertLeave(e->LayName(), TextValue(e->path), row + 1 + k, k == 0 ? unsigned(TREE_WDGT::FirstChild) : 0u);
  branch_tree.SetCurrent(row, 0);
  return 1;
}

int PATH_SLCT::RemoveBranch(TEXT<char16_t>& path) {
  int parent = -1, node = -1;
  TEXT<char16_t> name;
  for (long pos = NextName(path, 0, name); pos >= 0; pos = NextName(path, pos, name)) {
    node = branch_tree.LocateBranch(name, parent);
    if (node < 0) return 0;
    parent = node;
  }
  // Refuses the root at row 0, and also -1, which remains when the path held no name.
  if (node < 1) return 0;
  return branch_tree.RemoveBranch(node, WfRender);
}

// ---- ancestor panels ---------------------------------------------------------------------------

int PATH_SLCT::LoadAncestor(int i) {
  if (i < 0 || i > 1) return 0;
  TEXT<char16_t> copy(folder), child;
  // Panel 0 shows the farthest ancestor: with two panels wanted it climbs two levels and panel 1
  // climbs one.
  int n = panels_wanted - i;
  for (int k = 0; k < n; ++k) {
    long stop = PathStop(copy.data, copy.count);
    long at = SecondLastSlash(copy.data, stop);
    // The folder is not deep enough. Returning before the list is touched lets BuildAncestorPanels
    // try again with fewer panels.
    if (at < 0) return 0;
    long end = stop;
    if (end > at + 1 && copy.data[end - 1] == '/') --end;
    // Each round keeps the name it leaves: from "/home/user/docs/" with the slash at 10, child
    // becomes "docs" and copy is cut to "/home/user/". After the last round child is the entry to
    // select in this panel.
    child.Load(copy.data + at + 1, end - at - 1);
    copy.Cut(at + 1);
  }
  DRCT model;
  model.Scan(copy.data, pattern.data, SideFlags(), sort_word, 0);
  LIST_WDGT& list = ancestor_lists[i];
  list.ClearOptions();
  for (FILE_DSCR* e = model.entries.FirstItem(); e; e = model.entries.NextItem()) {
    TEXT<char16_t> name(e->LayName());
    list.InsertOption(name.data, TextValue(e->path), &Global.icons[3], -1, 0, name == child ? unsigned(LoSelected) : 0u);
  }
  TEXT<char16_t> heading(u"/");
  long at = SecondLastSlash(copy.data, copy.count);
  // For "/home/user/" the slash is at 5 and the count 11, so 4 characters are appended and the
  // heading reads "/user".
  if (at >= 0) heading.Append(copy.data + at + 1, copy.count - at - 2);
  list.fieldText = heading;
  list.update |= WuContent;
  return 1;
}

int PATH_SLCT::BuildAncestorPanels() {
  int i = 0;
  // Each failure lowers panels_wanted and retries the same panel with a shorter climb. In "/home/"
  // with two wanted, panel 0 fails at two levels, then loads "/" at one, and the loop ends with
  // one panel.
  while (i < panels_wanted) {
    if (LoadAncestor(i)) {
      ++i;
    } else {
      --panels_wanted;
      if (i >= panels_wanted) break;
    }
  }
  for (int k = 0; k < 2; ++k) {
    ancestor_lists[k].SetVisible(i > k, 0);
    ancestor_lists[k].SetEnabled(i > k, 0);
  }
  if (i == panels_shown) return 0;
  panels_shown = uint8_t(i);
  leaf_grid.SetState(WsNoFocusMark, i == 0, 0);
  update |= PsLayout;
  return 1;
}

int PATH_SLCT::CyclePanelCount() {
  int n = (Global.settings.panelLayout + 1) % 3;
  // BuildAncestorPanels may lower panels_wanted in a shallow folder; panel_setting keeps the
  // chosen count so that ReachTrace can ask for it again.
  panel_setting = panels_wanted = uint8_t(n);
  Global.lock.On();
  Global.settings.panelLayout = uint8_t(n);
  Global.lock.Off();
  update |= PsFields | PsAncestorsStale;
  FocusGrid(0);
  Repaint();
  return 1;
}

int PATH_SLCT::SwitchOriental() {
  if (wing) {
    int n = Global.settings.panelLayout > 2 ? 2 : Global.settings.panelLayout;
    panel_setting = panels_wanted = panels_shown = uint8_t(n);
    FocusGrid(FcSetter);
    // The wing leaves the container before it is deleted, so no member entry points to a dead
    // object.
    RemoveMember(wing, 0);
    delete wing;
    wing = nullptr;
    update |= PsFields | PsAncestorsStale;
  } else {
    PATH_SLCT* w = new PATH_SLCT;
    if (!w) return 0;
    // The wing is configured before it becomes a member, so a failed one can simply be deleted.
    // PsWing keeps it from making a menu bar or setting the window caption.
    if (!w->Configure(PmWing, nullptr, TextValue(folder), this, mode | PsWing)) {
      delete w;
      return 0;
    }
    wing = w;
    AddMember(w, 0, 0, 0, 0, 0);
    Focalize(w, FcSetter);
    // Both halves run without ancestor panels. The global panelLayout is not changed, and the
    // count is taken from it again when the wing closes.
    panel_setting = panels_wanted = panels_shown = 0;
    w->panel_setting = w->panels_wanted = w->panels_shown = 0;
    update |= PsFields | PsAncestorsStale | PsLayout;
  }
  Repaint();
  return wing != nullptr;
}

// ---- visit trace -------------------------------------------------------------------------------

int PATH_SLCT::UpdateTrace(STEP* step) {
  // Fills in what is only known on leaving a folder: the filter, the current entry and the scroll
  // position. AppendTrace stores just the folder and depth.
  if (!step) return 0;
  step->pattern = pattern;
  step->leaf = leaf;
  step->row_offset = RowOffset();
  step->column_offset = 0;
  return 1;
}

int PATH_SLCT::AppendTrace() {
  // Going somewhere new after stepping back discards the steps that lay ahead.
  if (auto* c = trace.cursor)
    while (c->next) trace.RemoveNode(c->next, 0);
  if (trace.count >= TraceLimit && trace.first) {
    auto* oldest = trace.first;
    auto* current = trace.cursor;
    trace.RemoveNode(oldest, 0);
    if (current != oldest) trace.cursor = current;
  }
  STEP step;
  step.folder = folder;
  step.depth = depth;
  auto* last = trace.cursor;
  while (last && last->next) last = last->next;
  auto* n = trace.MakeNode(&step, -1);
  if (!n) return 1;
  trace.Chain(last, n);
  trace.cursor = n;
  return 1;
}

// Negative n steps back, positive n forward. The current step is saved before the walk, and a walk
// past either end changes nothing else.
int PATH_SLCT::ReachTrace(int n) {
  auto* c = trace.cursor;
  if (c) UpdateTrace(&c->item);
  for (int k = n; c && k < 0; ++k) c = c->previous;
  for (int k = n; c && k > 0; --k) c = c->next;
  if (!c || n == 0) return 0;
  // A step whose folder has vanished is removed and the window stays where it is; a further call
  // then reaches the step beyond it.
  if (!Exists(c->item.folder)) {
    auto* keep = trace.cursor;
    trace.RemoveNode(c, 0);
    trace.cursor = keep;
    return 0;
  }
  trace.cursor = c;
  folder = c->item.folder;
  pattern = c->item.pattern;
  leaf = c->item.leaf;
  depth = c->item.depth;
  if (depth >= 0 && depth < depth_offsets.count) depth_offsets.data[depth] = short(c->item.row_offset);
  // Type and row are unknown until the folder is listed; PsFolderChanged makes LoadFields find the
  // entry by its name.
  leaf_type = target_type = 0;
  leaf_row = -1;
  typed_length = int(leaf.count);
  panels_wanted = panel_setting;
  update |= PsFields | PsFolderChanged | PsAncestorsStale;
  FocusGrid(0);
  Repaint();
  return 1;
}
