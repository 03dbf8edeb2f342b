// The tree widget: rows as indented list options, expanding and collapsing,
// and the horizontal viewport.
#include "widgets/Tree.h"
#include "imaging/FreeType.h"

// Shows a tree as a flat list of rows with a scroll bar for the horizontal offset. A branch is a
// row plus the deeper rows that follow it, so inserting, finding and removing all work on row
// order and depth. Edits below the root and layout mark viewportDue; SetViewable settles the
// offset later, when the list reports an update with flag 8, or at once from SetCurrent. Values
// from the bar move the list, while values from the list are copied into the tree and passed on to
// its holder.
TREE_WDGT::TREE_WDGT() { TreeDefaults(); }

TREE_WDGT::~TREE_WDGT() { bar.StopRepeat(); }

void TREE_WDGT::TreeDefaults() {
  CompoundDefaults(WdgtTree, 1, 1);
  edgeMask = 15;
  depth = 0;
  offset = 0;
  currentRow = -1;
  viewportDue = 0;
}

void TREE_WDGT::Erase() {
  list.Erase();
  bar.StopRepeat();
  bar.Erase();
  WDGT_MNGR::Erase();
  TreeDefaults();
}

int TREE_WDGT::Configure(unsigned newId, char16_t const* text, VRNT v, WDGT_HLDR* newHolder, unsigned flags) {
  int result = WDGT_MNGR::Configure(newId, text, v, newHolder, flags & McKeepLabel);
  containerFlags = 0;
  holderFlags = flags;
  list.Configure(ListId, nullptr, VRNT(), this, (flags & TreeListFlags) | LfSupplied | WhInitialFocus);
  list.SetBorder(0, 0, NoCoordinate);
  list.indentStep = Indent;
  list.SetState(WsNoGuide, 1, 0);
  AddMember(&list, 0, 0, 1, 1, 0);
  bar.Configure(BarId, nullptr, VRNT(), this, 0x8080010);
  AddMember(&bar, 0, 0, 1, 1, 0);
  return result;
}

void TREE_WDGT::SetColors(int text, int ground, int surround, unsigned flags) {
  list.SetColors(text, ground, surround, 0);
  Refresh(flags);
}

void TREE_WDGT::SetFont(FREE_FONT* f, unsigned flags) {
  list.SetFont(f, 0);
  Refresh(flags);
}

int TREE_WDGT::SetPoster(STCK_INDX picture, int alpha, unsigned flags) { return list.SetPoster(picture, alpha, flags); }

void TREE_WDGT::SetIcons(STCK_INDX leaf, STCK_INDX branch) {
  leafIcon.FromStock(leaf, 0);
  branchIcon.FromStock(branch, 0);
}

int TREE_WDGT::DepthOf(int n) {
  LIST_WDGT::OPTN* o = list.LayOption(n);
  return o ? int(o->key) : -1;
}

bool TREE_WDGT::MakeRootNode(const char16_t* text) {
  if (list.optionCount > 0) return false;
  VRNT v;
  v.Assign(TEXT<char16_t>(text ? text : u""));
  return list.InsertOption(text, v, &leafIcon, 0, 0, LoTreeRow) != 0;
}

bool TREE_WDGT::InsertLeave(const char16_t* text, VRNT v, int n, unsigned flags) {
  // Row 0 is the root, so nothing goes in above it; n equal to the row count appends.
  if (n < 1 || n > list.optionCount) return false;
  // A new row is a sibling of the row above it, or with FirstChild one deeper: below a row of
  // depth 2 it gets 2 or 3.
  int d = DepthOf(n - 1);
  if (flags & FirstChild) {
    list.SetOptionFlag(n - 1, LoExpanded, 1);
    list.SetOptionIcon(n - 1, &branchIcon);
    ++d;
    if (d > depth) depth = d;
  }
  if (!list.InsertOption(text, v, &leafIcon, n, d, (flags & ~unsigned(FirstChild)) | LoTreeRow)) return false;
  viewportDue = 1;
  return true;
}

int TREE_WDGT::LocateBranch(TEXT<char16_t>& text, int n) {
  if (n < -1 || n >= list.optionCount) return -1;
  // With n = -1 the depth is -1, so the search runs over the rows of depth 0. For depths 0, 1, 2,
  // 1 and n = 0 it compares rows 1 and 3 and skips the grandchild in row 2.
  int d = n >= 0 ? DepthOf(n) : -1;
  for (int i = n + 1; i < list.optionCount; ++i) {
    int k = DepthOf(i);
    if (k <= d) break;
    if (k == d + 1 && list.LayOptionLabel(i) == text) return i;
  }
  return -1;
}

void TREE_WDGT::RetractBranch(int n) {
  if (n < 0 || n >= list.optionCount) return;
  // The rows below are removed, not hidden, and each removal brings the next one to n + 1; to open
  // the branch again they must be inserted anew.
  int d = DepthOf(n);
  while (n + 1 < list.optionCount && DepthOf(n + 1) > d) list.RemoveOption(n + 1);
  list.SetOptionFlag(n, LoExpanded, 0);
  list.SetOptionIcon(n, &leafIcon);
  MeasureDepth();
}

void TREE_WDGT::MeasureDepth() {
  depth = 0;
  for (int i = 0; i < list.optionCount; ++i)
    if (DepthOf(i) > depth) depth = DepthOf(i);
  viewportDue = 1;
}

bool TREE_WDGT::RemoveBranch(int n, unsigned) {
  if (n <= 0 || n >= list.optionCount) return false;
  // Descendants go first; left behind, they would fall to the row above. The depth is measured
  // again afterwards because row n itself may have been the deepest.
  RetractBranch(n);
  list.RemoveOption(n);
  MeasureDepth();
  Render(AREA());
  return true;
}

int TREE_WDGT::SetCurrent(int n, unsigned flags) {
  int result = list.SetCurrent(n, flags);
  currentRow = n;
  SetViewable(n, 0);
  Refresh(flags);
  return result;
}

int TREE_WDGT::RowExtent(int n) {
  TEXT<char16_t>& name = list.LayOptionLabel(n);
  int width = list.font ? list.font->Measure(name.data, int(name.count), list.spacing) : 0;
  return RowLead + width + RowTrail;
}

// The offset moves only as far as the selected row needs: the whole row
// (icon and name) when it fits, else its start. Names nearer the root thus
// stay whole whenever the selection allows it.
void TREE_WDGT::SetViewable(int n, unsigned) {
  if (n < 0) return;
  int W = Width() - 2 * borderWidth;
  if (W <= 0) {
    viewportDue = 1;  // no width yet: placed when the tree is laid out
    return;
  }
  viewportDue = 0;
  int e = n < list.optionCount ? DepthOf(n) * Indent : -Indent;
  int end = n < list.optionCount ? e + RowExtent(n) : 0;
  // With row depth 4 and a name 100 pixels wide, e is 100 and end 230. A width of 200 gives offset
  // 30 and shows the whole row; a width of 100 would need 130, past the row's start, so it gives
  // 100.
  offset = end - W < e ? end - W : e;
  // The scrollable width comes from the greatest depth, not from the names: depth 8 gives 300
  // pixels, so at W = 200 the offset stops at 100.
  int G = depth * Indent + 4 * Indent;
  int limit = G - W > 0 ? G - W : 0;
  if (offset > limit) offset = limit;
  if (offset < 0) offset = 0;
  bar.SetRatio(G, W, 0);
  bar.SetEnabled(W < G, 0);
  VRNT o;
  o.SetInt4(offset);
  bar.SetValue(o, WfRender);
  list.SetViewport(offset, NoCoordinate, 0);
}

void TREE_WDGT::Distribute() {
  if (area.IsValid()) {
    int b = borderWidth, W = Width() - 2 * b, H = Height() - 2 * b;
    EmplaceMember(&list, 0, 0, W, H - BarHeight, 0);
    EmplaceMember(&bar, 0, H - BarHeight, W - BarHeight, BarHeight, 0);
    WDGT_MNGR::Distribute();
    viewportDue = 1;
    return;
  }
  WDGT_MNGR::Distribute();
}

void TREE_WDGT::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
  if (widget == &bar) {
    if (code & WnValue) {
      offset = int(v);
      list.SetViewport(offset, NoCoordinate, LmFromBar);
    } else if (code == WnRepeatStep && holder) {
      holder->OnWidgetNotify(this, id, v, reinterpret_cast<void*>(uintptr_t(BarId)), WnRepeatStep);
    }
  } else if (widget == &list) {
    if (code & WnValue) {
      list.state &= ~WsChanged;
      VRNT copy(list.value);
      // FromList is silent, so the holder hears of the change from the call below.
      SetValue(copy, FromList);
      if (holder) holder->OnWidgetNotify(this, id, list.value, nullptr, WnValue);
    } else if (code == WnCurrentMoved) {
      VRNT copy(list.value);
      SetValue(copy, FromList);
    }
  }
}

void TREE_WDGT::OnWidgetUpdate(WDGT* widget, VRNT const& v, unsigned flags) {
  if (flags & 8) {
    if (list.current != currentRow || viewportDue) {
      currentRow = list.current;
      // Cleared before the call, since SetViewable sets it again while the tree has no width.
      viewportDue = 0;
      SetViewable(currentRow, 0);
    }
    return;
  }
  (void)widget;
  if (holder) holder->OnWidgetUpdate(this, v, flags);
}

int TREE_WDGT::OnFocusIn(FCLZ_EVNT& e) {
  if (WDGT::OnFocusIn(e)) return 1;
  unsigned cause = e.words[4];
  Focalize(&list, cause);
  if ((cause & 0xC) == FcTab) SetViewable(list.current, 0);
  state |= WsFocused;
  update |= WuLook;
  Notify(WnMngrFocusIn);
  if (!(cause & FcSetter) && update) Render(AREA());
  return 1;
}

int TREE_WDGT::OnMessage(MSSG_EVNT& e) {
  if (WDGT::OnMessage(e)) return 1;
  return list.OnMessage(e);
}
