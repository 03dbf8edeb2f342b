// Editing the user's places at the end of the places list: inserting one
// through the place prompt, changing its name and target, removing it. The
// places live in the global data, each with an id that never changes.
#include "core/Literals.h"
#include "files/FolderJobs.h"
#include "files/PathSelect.h"
#include "forms/Form.h"
#include "sys/Opener.h"
#include "widgets/Globals.h"

namespace {

typedef LIST<WTKV>::NODE PLACE_NODE;

void TrimSlashes(TEXT<char16_t>& text) {
  while (text.count > 1 && text.data[text.count - 1] == '/') text.Cut(text.count - 1);
}

}  // namespace

// The user place shown at a row of the places list; null for fixed entries
// and rows past the list.
static PLACE_NODE* PlaceOfRow(LIST_WDGT& list, int row) {
  int64_t id = -1;
  if (LIST_WDGT::OPTN* option = list.LayOption(row)) {
    list.SetCurrent(row, 0);
    if (option->key == 0) return nullptr;
    id = option->key;
  }
  if (id < 0) return nullptr;
  return Global.pivots.GetNodeBy(unsigned(id));
}

int PATH_SLCT::InsertPivot(const TEXT<char16_t>& path) {
  if (FindConsultant(PrPlaceProperties) || path.IsEmpty()) return 0;
  TEXT<char16_t> copy(path);
  while (copy.count > 0 && copy.data[copy.count - 1] == '/') copy.Cut(copy.count - 1);
  WTKV pair;
  pair.key.Load(copy.data + copy.FindLast('/') + 1);
  pair.value = path;
  edited_pivot = nullptr;
  return DoPivotEdition(pair);
}

int PATH_SLCT::ModifyPivot(int row) {
  if (row < 0 || FindConsultant(PrPlaceProperties)) return 0;
  PLACE_NODE* node = PlaceOfRow(pivot_list, row);
  if (!node) return 0;
  edited_pivot = node;
  return DoPivotEdition(node->item);
}

int PATH_SLCT::RemovePivot(int row) {
  if (row < 0 || FindConsultant(PrPlaceProperties)) return 0;
  PLACE_NODE* node = PlaceOfRow(pivot_list, row);
  if (!node) return 0;
  Global.pivots.RemoveNode(node, Global.pivots.cursor == node && !node->next ? 2 : 0);
  edited_pivot = nullptr;
  BuildPivots(PbOutlineFolder);
  return 1;
}

int PATH_SLCT::DoPivotEdition(WTKV& pair) {
  TEXT<char16_t> caption;
  caption.Load(Literals[LiteralAnchorProperties]).Append(0x000B);
  caption.Append(Literals[LiteralPlaceName]).Append(0x000C).Append(Literals[LiteralPlaceTarget]);
  TrimSlashes(pair.value);
  TEXT<char16_t> text(pair.key);
  text.Append(0x000C).Append(pair.value);
  proposed_target = pair.value;
  VRNT value;
  value.Assign(text);
  return drct.reports->RunModal(FormPrompt, caption.data, value, view, WNDW_LSTN::Modal, this, PrPlaceProperties);
}

void PATH_SLCT::CompletePivotEdition(VRNT const& value, unsigned bits) {
  TEXT<char16_t>* answer = value;
  if (!(bits & CbAccepted) || !answer) return;
  long split = answer->Find(0x000C);
  if (split <= 0) return;
  PLACE_NODE* node = nullptr;
  if (edited_pivot) {
    for (PLACE_NODE* n = Global.pivots.first; n && !node; n = n->next)
      if (n == edited_pivot) node = n;
    if (!node) return;  // removed while its prompt was open
    Global.pivots.cursor = node;
  } else {
    node = Global.pivots.AppendItem(nullptr).node;
    if (!node) return;
  }
  node->item.key.Load(answer->data, split);
  node->item.value.Load(answer->data + split + 1, answer->count - split - 1);
  // A place without a target would lead nowhere: an emptied target keeps the
  // one the prompt showed.
  if (node->item.value.IsEmpty()) node->item.value = proposed_target;
  BuildPivots(PbOutlineFolder);
}
