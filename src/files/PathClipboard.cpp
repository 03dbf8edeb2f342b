// The folder model's path clipboard: full paths, each once, with one
// operation for all of them (copy, cut or link), and the transition marks
// of the shown entries a pending cut will move away.
#include <sys/stat.h>

#include "files/Directory.h"
#include "sys/Paths.h"

namespace {

bool Exists(const TEXT<char16_t>& path) {
  TEXT<char> name;
  struct stat st;
  return EncodePath(path.data, name) && lstat(name.data, &st) == 0;
}

}  // namespace

void DRCT::SetOperation(unsigned op) {
  lock.On();
  operation = op;
  clipboard.Erase();
  if (in_transition) ClearTransition();
  lock.Off();
}

bool DRCT::AddToClipboard(LIST<TEXT<char16_t> >& paths) {
  for (auto* n = paths.first; n; n = n->next)
    if (n->item.IsValid()) clipboard.GrantItem(&n->item, -1, 0);
  if (operation == OperationMove)
    for (auto* n = paths.first; n; n = n->next)
      if (FILE_DSCR* e = FindEntry(n->item)) {
        AddMarks(*e, MarkTransition);
        in_transition = 1;
      }
  return clipboard.first != nullptr;
}

void DRCT::ClearTransition() {
  for (auto* n = entries.first; n; n = n->next) ClearMarks(n->item, MarkTransition);
  in_transition = 0;
}

void DRCT::SetTransitive(const int* rows, int count) {
  for (int i = 0; i < count; ++i)
    if (FILE_DSCR* e = FindItemAt(rows[i])) AddMarks(*e, MarkTransition);
  in_transition = 1;
}

bool DRCT::ReplicateClipboard(LIST<TEXT<char16_t> >& list) {
  list.Replicate(clipboard);  // ids and remarks travel along
  return true;
}

bool DRCT::ImplodeClipboard(TEXT<char16_t>& text) {
  text.Clear();
  for (auto* n = clipboard.first; n; n = n->next) text.Append(n->item).Append(0x000A);
  return text.IsValid();
}

bool DRCT::PurgeClipboard() {
  lock.On();
  bool removed = false;
  for (auto* n = clipboard.first; n;) {
    auto* next = n->next;
    if (!Exists(n->item)) {
      clipboard.RemoveNode(n, 0);
      removed = true;
    }
    n = next;
  }
  if (!clipboard.first) operation = OperationNone;
  lock.Off();
  return removed;
}

bool DRCT::SelectClipboardItem(int index, int selected) {
  auto* n = clipboard.GetNodeAt(index);
  if (!n) return false;
  n->remarks = selected ? int(ClipSelected) : 0;
  return true;
}
