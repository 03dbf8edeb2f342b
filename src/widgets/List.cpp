// The list widget: options and selection, layout, the drop-down panel,
// painting, focus, keys, pointer and messages.
#include "widgets/List.h"

#include <cctype>

#include "imaging/Channels.h"
#include "imaging/Fills.h"
#include "imaging/FreeType.h"
#include "imaging/ImageFile.h"
#include "sys/System.h"
#include "sys/Gadgets.h"
#include "widgets/Globals.h"
#include "widgets/Painter.h"
#include "widgets/PortCopy.h"
#include "widgets/View.h"

// Keeps a linked list of options and shows it either as a plain list of rows or as a one-line
// field whose rows appear in a panel. Keys and pointer events end mostly in SetCurrent, which
// moves the current row and usually passes it to SetSelected; that copies the option's value into
// the list's and tells the holder. Changes are collected as bits in update: Planify measures,
// Distribute turns the area into field, rows and scroll bar, and Render paints what the bits ask
// for through one shared image. For a drop-down, visibleRows is non-zero only while the panel is
// open, and much of the code tests just that.
extern SYST System;

namespace {
// The base widget's update bit, used here for "the options or the label changed, measure again";
// Planify clears it.
constexpr uint32_t LayoutPending = WuLabel;
// Three grades of repainting: RowsCurrent covers the current row and the one last painted as
// current, RowsAll the visible rows and a drop-down's field, Everything also frames, label column,
// dropper and bar.
constexpr uint32_t RowsCurrent = WuLook, RowsAll = WuContent, Everything = WuGround;
// Both are bits of state, not of holderFlags. The first leaves out the drop button and gives its
// width to the field; the second capitalises the field text as it is painted.
constexpr uint32_t NoDropper = 0x200000, Capitals = 0x800000;

// Rounds an even size up so that an arrow has a middle pixel: 6 becomes 7, 7 stays 7.
int Odd(int v) { return v | 1; }
// tolower is defined only for byte values, so characters from 256 up pass unchanged and match in
// their exact case alone.
unsigned Lower(unsigned c) { return c < 256 ? unsigned(tolower(int(c))) & 0xFFFF : c; }

VRNT IntValue(int v) {
  VRNT r;
  r.SetInt4(v);
  return r;
}
}  // namespace

LIST_WDGT::LIST_WDGT() {
  optionCount = 0;
  ListDefaults();
}

// The panel is closed while the options still exist, because DeployPanel lays the list out again
// and calls the holder. An open panel therefore needs a holder that is still alive here.
LIST_WDGT::~LIST_WDGT() {
  if (IsPanelOpen()) DeployPanel(0, 0);
  FreeOptions();
}

// Shared by the constructor and Erase. It resets settings and geometry but leaves the option nodes
// alone, so Erase pairs it with FreeOptions.
void LIST_WDGT::ListDefaults() {
  kind = WdgtList;
  category = WdgtSimple;
  textColour = 0x000000;
  groundColour = ListGround;
  borderWidth = 1;
  borderStyle = 1;
  borderColour = 0x000000;
  optionCount = visibleRows = rowHeight = rowsSetting = labelWidth = dropperWidth = fieldHeight = 0;
  rowSpacing = 2;
  indentStep = 0;
  fieldBox.Clear();
  panelArea.Clear();
  rowArea.Clear();
  textOrigin = PAIR();
  scroll = PAIR();
  // Row indices start at 0, so -1 stands for "no row" in these fields.
  current = savedCurrent = anchor = hoverRow = paintedCurrent = -1;
  dropKinds = hoverPart = 0;
  labelWidthFixed = spacingFixed = stripStyle = pressInStrip = pressOnBar = pressOnRow = 0;
  dropsRefused = 0;
}

// optionCount is a copy of options.count, so whatever changes the node list has to bring it up to
// date too.
void LIST_WDGT::FreeOptions() {
  options.Erase();
  optionCount = 0;
}

// The panel goes first, while the holder and the geometry are still there to close it with.
// ListDefaults follows the base Erase so that the list's own values are the ones left standing.
void LIST_WDGT::Erase() {
  if (IsPanelOpen()) DeployPanel(0, 0);
  WDGT::Erase();
  ListDefaults();
  FreeOptions();
  bar.Erase();
}

int LIST_WDGT::Configure(unsigned newId, char16_t const* text, VRNT v, WDGT_HLDR* h, unsigned flags) {
  WDGT::Configure(newId, text, v, h, flags);
  // The list is the bar's holder, so the bar's news arrives in OnWidgetNotify under BarId. The
  // qualified call runs the base class's Configure directly. The bar starts hidden until
  // Distribute finds more content than fits.
  bar.WDGT::Configure(BarId, nullptr, VRNT(), this, WhVertical | WhHidden);
  update |= LayoutPending;
  return 1;
}

// A list without options counts as invalid even when its area is fine.
int LIST_WDGT::IsValid() { return area.IsValid() && optionCount > 0 ? 1 : 0; }

// ---- options ----------------------------------------------------------------------------------

LIST_WDGT::OPTN* LIST_WDGT::LayOption(int index) {
  // Callers pass -1 or a row past the end on purpose, as RenderRow's loop does below the last
  // option, and rely on getting null back.
  auto* node = options.GetNodeAt(index);
  return node ? &node->item : nullptr;
}

int LIST_WDGT::IndexOf(OPTN* option) {
  int index = -1;
  options.GetNodeOf(option, &index);
  return index;
}

// Adds an option, or with LoMoveByKey moves the first option that has the key and ignores the
// other arguments. If no option has that key, a new one is inserted after all.
int LIST_WDGT::InsertOption(char16_t const* text, VRNT v, ICON* icon, int position, int64_t key, unsigned flags) {
  if (flags & LoMoveByKey) {
    int index = 0;
    for (auto* n = options.first; n; n = n->next, ++index) {
      if (n->item.key != key) continue;
      // The node is swapped with its neighbour until it stands at position or at the end of the
      // list: in A B C, moving A to 2 gives B A C, then B C A. A negative position leaves it in
      // place.
      if (position >= 0) {
        while (index < position && n->next) {
          options.MoveNodeDown(n);
          ++index;
        }
        while (index > position && n->previous) {
          options.MoveNodeUp(n);
          --index;
        }
      }
      update |= RowsAll;
      return 1;
    }
  }
  auto it = options.InsertItem(nullptr, position);
  if (!it.node) return 0;
  optionCount = options.count;
  OPTN& o = *it;
  o.label = text ? text : u"";
  // A value with a tag is taken as it is. An untagged value with a null pointer is replaced by the
  // label's text if LoValueFromLabel is set, so that such an option can be found by its text.
  if (v.tag) o.value = v;
  else if (!v.pointer && (flags & LoValueFromLabel)) o.value = o.label;
  else o.value = v;
  o.icon = icon;
  o.key = key;
  o.flags = flags;
  // The LoSaved bits remember the state at insertion, which ResetOptions goes back to.
  if (flags & LoDisabled) o.flags |= LoSavedDisabled;
  // The saved mark is set only if SetSelected accepted the option. In a list without LfMultiple,
  // LmAdd acts as a plain selection, so of several options inserted as selected the last one stays
  // selected.
  if ((flags & LoSelected) && SetSelected(&o, LmAdd)) o.flags |= LoSavedSelected;
  update |= LayoutPending;
  return 1;
}

int LIST_WDGT::RemoveOption(int index) {
  auto* node = options.GetNodeAt(index);
  if (!node) return 0;
  options.RemoveNode(node);
  optionCount = options.count;
  update |= LayoutPending;
  return 1;
}

// Current row and anchor are indices into the options that just went, so they are dropped too. The
// list's value and field text keep their contents.
void LIST_WDGT::ClearOptions() {
  options.Erase();
  optionCount = 0;
  current = anchor = -1;
  update |= LayoutPending;
}

// The first pass restores the disabled marks and clears the selection; the second selects again
// through SetSelected, which checks Selectable and so needs the restored marks, and which also
// brings value and fieldText along.
void LIST_WDGT::ResetOptions() {
  for (auto* n = options.first; n; n = n->next) {
    OPTN& o = n->item;
    o.flags = (o.flags & ~(LoDisabled | LoSelected)) | ((o.flags & LoSavedDisabled) ? unsigned(LoDisabled) : 0u);
  }
  for (auto* n = options.first; n; n = n->next)
    if (n->item.flags & LoSavedSelected) SetSelected(&n->item, LmAdd);
  update |= RowsAll;
}

// For an index without an option this hands out the list's own fieldText, so writing through the
// reference would then change the field.
TEXT<char16_t>& LIST_WDGT::LayOptionLabel(int index) {
  OPTN* o = LayOption(index);
  return o ? o->label : fieldText;
}

void LIST_WDGT::SetOptionLabel(int index, char16_t const* text) {
  if (OPTN* o = LayOption(index)) o->label = text ? text : u"";
  update |= RowsAll;
}

VRNT const& LIST_WDGT::LayOptionValue(int index) {
  OPTN* o = LayOption(index);
  return o ? o->value : resetValue;
}

// Changes the option alone. The list's value was copied when the option was selected and follows
// only at the next SetSelected.
void LIST_WDGT::SetOptionValue(int index, VRNT v) {
  if (OPTN* o = LayOption(index)) o->value = v;
}

ICON* LIST_WDGT::LayOptionIcon(int index) {
  OPTN* o = LayOption(index);
  return o ? o->icon : nullptr;
}

void LIST_WDGT::SetOptionIcon(int index, ICON* icon) {
  if (OPTN* o = LayOption(index)) o->icon = icon;
}

// One matching bit is enough when several are asked for.
int LIST_WDGT::LayOptionFlag(int index, unsigned bits) {
  OPTN* o = LayOption(index);
  return o && (o->flags & bits) ? 1 : 0;
}

// Writes the bits directly: setting LoSelected this way neither deselects other options nor
// updates value nor tells the holder. SetSelected does these things.
void LIST_WDGT::SetOptionFlag(int index, unsigned bits, int on) {
  if (OPTN* o = LayOption(index)) o->flags = on ? o->flags | bits : o->flags & ~bits;
}

// The option marks are not matched to the new value here; selecting by value is the job of the
// SetSelected overload that takes a VRNT. With WfReset the marks return to those at insertion.
void LIST_WDGT::SetValue(VRNT v, unsigned flags) {
  WDGT::SetValue(v, flags);
  if (flags & WfReset) ResetOptions();
}

// ---- selection ----------------------------------------------------------------------------------

int LIST_WDGT::AnySelected() {
  for (auto* n = options.first; n; n = n->next)
    if (n->item.flags & LoSelected) return 1;
  return 0;
}

// Returns LoSelected if the option ends up selected, and 0 if it does not or if the request was
// refused. LmRemove outranks LmAdd, which outranks LmRange; the last two need LfMultiple and
// otherwise turn into a plain single selection. LmKeep without them leaves the marks and just
// refreshes value from the option.
int LIST_WDGT::SetSelected(OPTN* o, unsigned mode) {
  if (!o || (holderFlags & LfFrozen) || !Selectable(*o)) return 0;
  bool multiple = (holderFlags & LfMultiple) != 0;
  int index = IndexOf(o);
  if (mode & LmRemove) {
    o->flags &= ~LoSelected;
  } else if ((mode & LmAdd) && multiple) {
    // LmToggle has an effect only together with LmAdd.
    if ((mode & LmToggle) && (o->flags & LoSelected)) o->flags &= ~LoSelected;
    else o->flags |= LoSelected;
  } else if ((mode & LmRange) && multiple) {
    // Without an anchor the range is the option alone.
    int from = anchor >= 0 ? anchor : index;
    // With the anchor at 5 and the option at 2, rows 2 to 5 are selected and the other selectable
    // rows cleared. The anchor itself stays, so the next range grows or shrinks from the same end.
    int low = from < index ? from : index, high = from < index ? index : from, i = 0;
    for (auto* n = options.first; n; n = n->next, ++i) {
      if (!Selectable(n->item)) continue;
      if (i >= low && i <= high) n->item.flags |= LoSelected;
      else n->item.flags &= ~LoSelected;
    }
    update |= RowsAll;
  } else if (!(mode & LmKeep)) {
    int i = 0;
    for (auto* n = options.first; n; n = n->next, ++i) {
      if (&n->item == o || !(n->item.flags & LoSelected)) continue;
      n->item.flags &= ~LoSelected;
      // RowsCurrent already repaints the current row and the last painted one. Going from row 3 to
      // row 4 therefore repaints two rows, and RowsAll is needed only when some other row loses
      // its mark.
      if (i != current && i != paintedCurrent) update |= RowsAll;
    }
    o->flags |= LoSelected;
  }
  // The value follows the option just handled, not the whole selection: deselecting one of several
  // options empties it although others are still selected. LaySelected finds those.
  if (o->flags & LoSelected) {
    value = o->value;
    if (IsDropDown()) fieldText = o->label;
  } else {
    value = VRNT();
    if (IsDropDown()) fieldText.Clear();
  }
  // WsChanged makes OnFocusOut send WnCommit.
  state |= WsChanged | ((mode & WfTell) ? WsAnnounced : 0);
  update |= RowsCurrent;
  // The option is read once more after this call, so the holder must not remove it while handling
  // WnValue.
  if (mode & WfTell) Notify(WnValue);
  Refresh(mode);
  return (o->flags & LoSelected) ? int(LoSelected) : 0;
}

int LIST_WDGT::SetSelected(int index, unsigned mode) {
  OPTN* o = LayOption(index);
  return o ? SetSelected(o, mode) : 0;
}

// Tags are compared as well as contents. The first match decides, even if SetSelected then refuses
// it.
int LIST_WDGT::SetSelected(VRNT const& v, unsigned mode) {
  for (auto* n = options.first; n; n = n->next)
    if (n->item.value.tag == v.tag && n->item.value.CheckValue(v)) return SetSelected(&n->item, mode);
  return 0;
}

// k counts selected options from 0: with rows 1, 4 and 6 selected, k = 1 gives 4 and k = 3 gives
// -1. Counting k up until -1 comes back walks the selection.
int LIST_WDGT::LaySelected(int k) {
  int i = 0;
  for (auto* n = options.first; n; n = n->next, ++i)
    if ((n->item.flags & LoSelected) && k-- == 0) return i;
  return -1;
}

// Unlike SetSelected this works in a frozen list as well, and it leaves the field text alone.
void LIST_WDGT::ClearSelection(unsigned flags) {
  for (auto* n = options.first; n; n = n->next) n->item.flags &= ~LoSelected;
  value = VRNT();
  state |= WsChanged | ((flags & WfTell) ? WsAnnounced : 0);
  update |= RowsAll;
  if (flags & WfTell) Notify(WnValue);
  Refresh(flags);
}

// Returns 1 when the current row is the one asked for, which includes asking for -1 to have none.
// An index out of range leaves no current row and returns 0.
int LIST_WDGT::SetCurrent(int index, unsigned mode) {
  if (holderFlags & LfFrozen) return 0;
  // Asking for the row that is already current selects nothing. OnButtonRelease and the arrow keys
  // therefore call SetSelected themselves when that row is not yet selected.
  if (index == current) {
    Refresh(mode);
    return 1;
  }
  if (index >= 0 && index < optionCount) {
    current = index;
    SetViewable(index, mode);
  } else {
    current = -1;
  }
  // The anchor moves with the current row except while a range is extended: from row 2, two steps
  // down with Shift leave the anchor at 2 and the current row at 4.
  if (!(mode & LmRange)) anchor = current;
  // In a following list the current row is just the row under the pointer, so moving it must not
  // select.
  if (holderFlags & LfFollow) mode |= LmNoSelect;
  if (OPTN* o = LayOption(current)) {
    // WfRender is held back so that painting waits for the Refresh at the end, when the update
    // bits are complete. A closed drop-down that does not select still shows the current label in
    // its field.
    if (!(mode & LmNoSelect)) SetSelected(o, mode & ~WfRender);
    else if (IsDropDown() && !(holderFlags & LfSupplied) && !visibleRows) fieldText = o->label;
    if ((mode & WfTell) && (mode & LmTellCurrent) && holder) {
      VRNT label(&o->label, VRNT::DualText, VRNT::Record);
      holder->OnWidgetNotify(this, id, label, nullptr, WnCurrentMoved);
    }
  }
  // With no rows showing, the drop-down's field has to change, and Render repaints that for
  // RowsAll but not for RowsCurrent.
  update |= visibleRows ? RowsCurrent : RowsAll;
  Refresh(mode);
  return current == index ? 1 : 0;
}

// Scrolls no further than needed. With rows 20 high, a view of 100 and scroll 0, row 7 starts at
// 140 and the view moves to 60, which makes it the bottom row. With LmCentre and 200 of content it
// moves to 90.
void LIST_WDGT::SetViewable(int index, unsigned flags) {
  if (!visibleRows || index < 0 || index >= optionCount) return;
  // The view is cut to the content height so that total - view cannot become negative.
  int y = index * rowHeight, total = Content(), view = ViewHeight() < total ? ViewHeight() : total;
  int to;
  if (flags & LmCentre) {
    to = y - view / 2;
    if (to < 0) to = 0;
    if (to > total - view) to = total - view;
  } else if (y < scroll.y) {
    to = y;
  } else if (y + rowHeight - view > scroll.y) {
    to = y + rowHeight - view;
  } else {
    return;
  }
  SetViewport(NoCoordinate, to, flags);
}

// NoCoordinate leaves an axis as it is. The position is not limited here: callers pass one between
// 0 and Content() - ViewHeight(), and Distribute later cuts one that is too large.
void LIST_WDGT::SetViewport(int x, int y, unsigned flags) {
  bool changed = false;
  if (x != NoCoordinate && x != scroll.x) {
    scroll.x = x;
    update |= RowsAll;
    changed = true;
  }
  if (y != NoCoordinate && y != scroll.y) {
    // scroll.y is stored before the bar is told, so a WnValue coming back from the bar finds
    // nothing changed in OnWidgetNotify. With LmFromBar the bar already stands there and is left
    // alone.
    scroll.y = y;
    if (!(flags & LmFromBar)) bar.SetValue(IntValue(y), WfRender);
    update |= RowsAll;
    changed = true;
  }
  if (changed && (flags & (WfTell | LmFromBar))) Notify(WnScrolled);
  if (flags & (WfRender | LmFromBar)) Refresh(WfRender);
}

// Searches from the row after the current one, round the end, and looks at the current row last:
// with 5 options and row 3 current the order is 4, 0, 1, 2, 3. Typing the same letter again so
// goes through the options that begin with it.
int LIST_WDGT::LetterToRange(int ch) {
  unsigned c = Lower(unsigned(ch) & 0xFFFF);
  int start = current >= 0 ? current + 1 : 0, n = optionCount;
  int last = current >= 0 ? current : n - 1;
  for (int k = 0; k < n; ++k) {
    int i = (start + k) % n;
    OPTN* o = LayOption(i);
    if (o && Lower(o->label.data[0]) == c) return i;
    if (i == last) break;
  }
  return -1;
}

// The old poster is gone whatever the result, so a null index simply removes it and returns 0. The
// picture is brought to FullTint before the amount is applied.
int LIST_WDGT::SetPoster(STCK_INDX index, int amount, unsigned) {
  poster.Clear();
  if (!index) return 0;
  PXMP picture;
  if (!ReadStockImage(index, picture)) return 0;
  if (amount) {
    if (picture.model != FullTint) picture.ConvertModel(FullTint);
    AmplifyChannel(picture, 0, amount, 0, 0, NoCoordinate, NoCoordinate);
  }
  return poster.Replicate(picture, nullptr);
}

// ---- layout ---------------------------------------------------------------------------------

int LIST_WDGT::Planify(PAIR& size, int) {
  // Works out the natural size and ignores the width offered. A list of 5 rows with text 14 high,
  // spacing 2, widest label 80, border 1 and no label column gets 80 + 8 + 14 = 102 by 16 * 5 + 2
  // = 82.
  int h = ascent + descent, w = 0;
  if (font) {
    for (auto* n = options.first; n; n = n->next) {
      int m = font->Measure(n->item.label.data, int(n->item.label.count), spacing);
      // Labels without a measurable width do not count. The 16 pixels are the room RenderRow
      // leaves for the switch or the indent, as 20 and 10 below are for icons and marks.
      if (m <= 0) continue;
      if (n->item.flags & (LoBranch | LoIndented)) m += 16;
      if (m > w) w = m;
    }
    if (!labelWidthFixed) labelWidth = labelLength > 0 ? font->Measure(label.data, labelLength, spacing) + 12 : 0;
  } else if (!labelWidthFixed) {
    labelWidth = 0;
  }
  if (!spacingFixed) rowSpacing = 2;
  int s = rowSpacing, width, height;
  if (IsDropDown()) {
    // The drop button takes three quarters of the field's height, made odd, the same formula as
    // for dropperWidth in Distribute: 18 gives Odd(14) = 15.
    int f = h + 2 * s;
    width = labelWidth + w + Odd(f - f / 4);
    height = h;
  } else {
    width = labelWidth + w + 8;
    height = (h + s) * (rowsSetting > 1 ? rowsSetting : 1) + fieldHeight;
  }
  if (holderFlags & LfIcons) width += 20;
  else if (holderFlags & LfMarks) width += 10;
  int b = borderWidth;
  if (b > 0) {
    width += 2 * b + 12;
    height += 2 * b + (IsDropDown() ? 2 * s : 0);
  }
  int least = (holderFlags & LfNarrow) ? 50 : 100;
  size.Set(width < least ? least : width, height < 16 ? 16 : height);
  update &= ~LayoutPending;
  return 1;
}

// Derives the geometry from area. For a drop-down the caller, DeployPanel, must already have set
// panelArea, visibleRows and the state bits. Without a valid area or a font nothing happens and
// the update bits stay set for a later try.
void LIST_WDGT::Distribute() {
  if (!area.IsValid() || !font) return;
  // Planify also sets labelWidth and rowSpacing, which the lines below use.
  if (update & LayoutPending) {
    PAIR size;
    Planify(size, 0);
  }
  int b = borderWidth, s = rowSpacing;
  bool open = IsPanelOpen();
  fieldBox = AREA(area.left + labelWidth, area.top, area.right, area.bottom);
  int H = fieldBox.bottom - fieldBox.top;
  rowHeight = ascent + descent + s;
  // The panel of a drop-down without border is 7 pixels wider than the field on both sides, and
  // its rows are painted in this image, hence the 14. The label column is painted through it too,
  // so it must be at least that wide.
  int iw = fieldBox.right - fieldBox.left + (IsDropDown() && b <= 0 ? 14 : 0);
  if (iw < labelWidth) iw = labelWidth;
  if (iw < 1) iw = 1;
  // A drop-down's image also paints the panel's rows, so it is at least a row high.
  int ih = IsDropDown() ? (H > rowHeight ? H : rowHeight) : rowHeight;
  if (holder) {
    PAIR o;
    AREA c;
    GRPH* port = holder->LayWidgetPort(this, o, c, 2);
    int depth = port && port->depth ? port->depth : 32;
    // A new image is made only when the size differs, so repeated layouts keep the one there is.
    if (!image.IsValid() || image.width != iw || image.height != ih) image.Configure(iw, ih, depth, -1, PXMP::KeepFlags);
  }
  textOrigin.x = innerMargin + (b > 0 ? b + 6 : 0);
  // A drop-down's text is centred by the height of its small letters. With H = 20, ascent 11 and
  // x-height 6 the text starts at 2, its baseline is at 13, and 7 pixels remain above and below
  // the small letters.
  textOrigin.y = IsDropDown() ? H - font->ascent - (H - font->xHeightEstimate) / 2 : (b > 0 ? s + b : 0);
  dropperWidth = Odd(H - H / 4);
  // A plain list shows the rows set for it or as many whole rows as fit, and its rows take up the
  // field box itself.
  if (!IsDropDown()) {
    visibleRows = rowsSetting > 0 ? rowsSetting : (rowHeight ? H / rowHeight : 0);
    panelArea = fieldBox;
  }
  // The open panel has a frame one pixel wide whatever the list's own border.
  int inset = open ? 1 : b;
  rowArea = AREA(panelArea.left + inset, panelArea.top + inset, panelArea.right - inset, panelArea.bottom - inset);
  if (!IsDropDown()) rowArea.top += fieldHeight;
  // The bar takes its 8 pixels from the rows; in the panel one more is taken, which keeps it clear
  // of the frame.
  if (!(holderFlags & LfNoBar) && visibleRows && Content() > ViewHeight()) {
    rowArea.right -= open ? 9 : 8;
    bar.SetArea(AREA(rowArea.right, rowArea.top, rowArea.right + 8, rowArea.bottom), 0);
    bar.SetRatio(Content(), ViewHeight(), 0);
    bar.SetValue(IntValue(scroll.y), 0);
    bar.SetVisible(1, 0);
  } else {
    bar.SetVisible(0, 0);
  }
  // Fewer options or a higher area can leave the view past the end: with 200 of content, a view of
  // 100 and scroll 150, it goes back to 100.
  int most = Content() - ViewHeight();
  if (most < 0) most = 0;
  if (scroll.y > most) {
    scroll.y = most;
    bar.SetValue(IntValue(most), 0);
    update |= RowsAll;
  }
  // Before the first painting the current row is centred; after that the view moves just enough to
  // show it.
  if (current >= 0 && current < optionCount) {
    SetViewable(current, (state & WsRendered) ? 0u : unsigned(LmCentre));
  } else if (!(holderFlags & LfFollow)) {
    // Without a current row the first selected option becomes current with the selection
    // unchanged. Failing that, LfSelectFirst selects row 0 and tells the holder, but only until
    // the list has been painted once.
    int first = LaySelected(0);
    if (first >= 0) SetCurrent(first, LmNoSelect);
    else if ((holderFlags & LfSelectFirst) && !(holderFlags & LfSupplied) && !(state & WsRendered) && optionCount)
      SetCurrent(0, WfTell);
  }
  update &= ~WuLayout;
  update |= WuRedraw;
  state &= ~WsDropTarget;
  state |= WsLaidOut;
}

// Opens or closes the drop-down's panel and returns 1 only if it did so. The holder owns the
// window and may refuse to open it; visibleRows, panelArea and the state bits are set only once it
// has agreed.
int LIST_WDGT::DeployPanel(int open, unsigned flags) {
  if (!IsDropDown() || !holder) return 0;
  if (open) {
    if (IsPanelOpen()) return 0;
    // The holder is called before the options are counted, so options it adds now still count for
    // the panel's height.
    holder->OnWidgetUpdate(this, value, 1);
    if ((update & WuLayout) || !rowHeight) Distribute();
    // Without a setting the limit is 25 rows. The panel is no longer than the options need, but
    // has room for 3: 40 options give 25 rows, 2 options give 3.
    int rows = rowsSetting > 0 ? rowsSetting : 25;
    if (rows >= optionCount) rows = optionCount > 3 ? optionCount : 3;
    // The 2 extra pixels are the frame's upper and lower line.
    AREA panel(fieldBox.left, fieldBox.bottom, fieldBox.right, fieldBox.bottom + rows * rowHeight + 2);
    if (borderWidth <= 0) {
      panel.left -= 7;
      panel.right += 7;
      panel.top += rowSpacing + 1;
      panel.bottom += rowSpacing + 1;
    }
    if (!holder->OnWidgetDeploy(this, panel, fieldBox, PAIR(0, 0), nullptr, 9)) return 0;
    visibleRows = rows;
    panelArea = panel;
    state |= WsDeployed | WsDeployedFocus;
    // Laid out a second time because the row area and the bar depend on the panel being open.
    Distribute();
    // Remembered so that Escape can go back to the row that was current on opening.
    savedCurrent = anchor = current;
    return 1;
  }
  if (!IsPanelOpen()) return 0;
  // 0x80 means the choice was abandoned: the rows passed over in the panel are forgotten. Escape
  // sends it, the other ways of closing do not.
  if (flags & 0x80) current = anchor = savedCurrent;
  // The fields and state bits are reset first, since Distribute works out the closed form from
  // them. The empty area then tells the holder to take the panel away.
  visibleRows = 0;
  panelArea.Clear();
  state &= ~(WsDeployed | WsDeployedFocus);
  Distribute();
  AREA none;
  holder->OnWidgetDeploy(this, none, AREA(), PAIR(0, 0), nullptr, flags | 2);
  return 1;
}

// With rows 20 high, the row area starting at 10 and scroll 30, y = 25 is (15 + 30) / 20 = row 2.
// Points below the last option, and a closed drop-down, give -1.
int LIST_WDGT::PixelToRange(PAIR p) {
  if (!visibleRows || !rowHeight || !rowArea.Contains(p.x, p.y)) return -1;
  int i = (p.y - rowArea.top + scroll.y) / rowHeight;
  return i < optionCount ? i : -1;
}

// Gives the middle of the row across and its upper edge down. The point lies outside the row area
// if the row is scrolled out of view; an invalid index gives the area's corner.
PAIR LIST_WDGT::RangeToPixel(int index) {
  if (index < 0 || index >= optionCount) return PAIR(rowArea.left, rowArea.top);
  return PAIR((rowArea.left + rowArea.right) / 2, index * rowHeight + rowArea.top - scroll.y);
}

// The bar asks the list, and the list asks its own holder in its own name, because the bar's
// holder is the list.
VIEW* LIST_WDGT::LayWidgetView(WDGT*) { return holder ? holder->LayWidgetView(this) : nullptr; }

// Port 1 is the panel's and port 2 the widget's own place. The bar sits beside the rows, so while
// the panel is open it has to paint there.
GRPH* LIST_WDGT::LayWidgetPort(WDGT*, PAIR& offset, AREA& clip, unsigned) {
  return holder ? holder->LayWidgetPort(this, offset, clip, IsPanelOpen() ? 1 : 2) : nullptr;
}

// ---- painting -------------------------------------------------------------------------------

void LIST_WDGT::RenderDropper(GRPH& g, AREA field) {
  int d = dropperWidth;
  AREA button(field.right - d, field.top, field.right, field.bottom);
  int ink = IsEnabled() ? ListDropperInk : ListDisabledInk;
  int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
  if (borderWidth > 0) {
    PNTR::RenderFrame(g, button, 2, 6, -1, 255, 15, 0);
    PNTR::RenderGround(g, AREA(button.left + 2, button.top + 2, button.right - 2, button.bottom - 2), ListDisabledGround, 255,
                       PAIR(0, 0));
    // The arrow is at most 7 wide and odd: d = 15 gives 7, d = 12 gives Odd(4) = 5. Arrow and the
    // two lines under it are centred together on cy.
    int n = d < 9 ? 0 : Odd(d - 8 < 7 ? d - 8 : 7);
    g.SetForeground(ink);
    int top = cy - (n / 2 + 1 + 3) / 2 - 1;
    PNTR::RenderArrow(g, cx - n / 2, top, n, 3);
    for (int k = 0; k < 2; ++k) {
      int y = top + n / 2 + 2 + 3 * k;
      PNTR::RenderGround(g, AREA(cx - n / 2, y, cx - n / 2 + n, y + 1), ink, 255, PAIR(0, 0));
    }
  } else {
    PNTR::RenderGround(g, button, groundColour, 255, PAIR(button.left, button.top));
    // Without a border there is just the arrow, at most 9 wide and flush with the right edge.
    int n = Odd(d - 2) < 9 ? Odd(d - 2) : 9;
    g.SetForeground(ink);
    PNTR::RenderArrow(g, button.right - n, cy - n / 4, n, 3);
  }
}

void LIST_WDGT::RenderSwitch(GRPH& g, int x, int y, unsigned flags) {
  // The arrow's size is two thirds of the text height, made odd: rows of 20 with spacing 2 give
  // 12, so 13. It is centred in the 16 pixels that the label keeps free for it.
  int e = ((rowHeight - rowSpacing) * 2 / 3) | 1;
  if (flags & LoExpanded) PNTR::RenderArrow(g, x + (16 - e) / 2, y + (rowHeight - e / 2 - 1) / 2, e, 3);
  else PNTR::RenderArrow(g, x + (15 - e / 2) / 2, y + (rowHeight - e) / 2, e, 1);
}

// Paints one row at the top of the shared image; Render then copies it into place. contentTop is
// the row's position in the whole content and serves to line up the background. A null option
// gives an empty row.
void LIST_WDGT::RenderRow(GRPH& g, int index, OPTN* o, int contentTop) {
  int w = rowArea.right - rowArea.left, h = rowHeight, s = rowSpacing;
  // In an open panel the highlight marks the row that would be chosen, while in a plain list it
  // marks the selected options.
  bool lit = o && (IsPanelOpen() ? index == current : (o->flags & LoSelected) != 0);
  unsigned flags = holderFlags;
  int look, ground, ink = textColour;
  // The order of these tests is their rank: a selected row in an LfMarked list looks marked even
  // while focused, and the drop target's colour shows only on rows that are not selected.
  if (lit && (flags & LfMarked)) look = LookMarked, ground = ListMarkedGround;
  else if (lit && (flags & LfCheck)) look = LookChecked, ground = groundColour;
  else if (lit && (flags & LfRounded)) look = LookRounded, ground = groundColour;
  else if (lit && IsFocused()) look = LookFocused, ground = ListFocusedGround, ink = 0;
  else if (lit) look = LookSelected, ground = ListSelectedGround;
  else if (state & WsDropTarget) look = LookDropTarget, ground = ListDropGround;
  else look = LookPlain, ground = groundColour;
  AREA row(w, h);
  // Because each row is painted at the top of the image, the pattern is shifted by contentTop;
  // otherwise the poster would start afresh in each row.
  if (poster.HasContent() && look == LookPlain)
    FillPattern(*g.pixmap, poster, PAIR(0, contentTop), PAIR(0, 0), ground, 255, row, 0x301);
  else
    PNTR::RenderGround(g, row, ground, 255, PAIR(0, contentTop));
  if (look == LookMarked) PNTR::RenderFrame(g, row, 1, 10, ListMarkedFrame, 255, 15, 0);
  if (!o) return;
  // For a tree row, key is its depth: key 2 with an indentStep of 12 moves it 24 pixels to the
  // right.
  int x = ((o->flags & LoTreeRow) ? int(o->key) * indentStep : 0) - scroll.x;
  g.SetForeground(ink);
  if (o->flags & LoBranch) {
    RenderSwitch(g, x, 0, o->flags);
  } else if (flags & LfIcons) {
    if (o->icon) g.Depict(*o->icon, x + 4, (h - o->icon->height) / 2);
    else if (flags & LfBullets) PNTR::RenderGround(g, AREA(x + 8, h / 2 - 2, x + 13, h / 2 + 3), ink, 255, PAIR(0, 0));
    else if (look == LookChecked) PNTR::RenderHack(g, x + 4, (h - 8) / 2, 2);
    else if ((flags & LfDiamonds) && ascent >= 2) PNTR::RenderDiamond(g, x + 6, (h - ascent * 3 / 4) / 2, ascent * 3 / 4, 0);
  } else if (flags & LfMarks) {
    g.SetFont(font);
    g.textColour = ink;
    if (flags & LfBullets) PNTR::RenderGround(g, AREA(x + 3, h / 2 - 1, x + 6, h / 2 + 2), ink, 255, PAIR(0, 0));
    else if (flags & LfDiamonds) g.Script(u">", 1, x + 1, s / 2);
    else if (flags & LfMarked) g.Script(u"\u2609", 1, x + 1, s / 2);
  }
  // The same 16, 20 and 10 pixels that Planify adds to the width; change them together.
  int lx = x + 6 + ((o->flags & (LoBranch | LoIndented)) ? 16 : (flags & LfIcons) ? 20 : (flags & LfMarks) ? 10 : 0);
  int ly = s / 2;
  int labelWidthDrawn = font ? font->Measure(o->label.data, int(o->label.count), spacing) : 0;
  if (look == LookRounded) {
    short radii[4] = {8, 8, 8, 8};
    PNTR::RenderSquircle(g, AREA(lx - 4, 1, lx + labelWidthDrawn + 4, h - 1), radii, 0,
                         IsFocused() ? ListRoundedFocused : ListSelectedGround, 1, 0, nullptr, nullptr, 0);
  }
  g.SetFont(font);
  g.letterSpacing = spacing;
  // The label is split at tabs into columns, with indentStep as their width: "a", a tab and "b"
  // with a step of 60 are drawn at lx and lx + 60. Each part is clipped to its column so that long
  // text does not run into the next. A step of 0 draws nothing.
  if (o->flags & LoColumns) {
    int cx = lx;
    long i = 0, n = o->label.count;
    AREA saved = g.clip;
    while (i <= n && indentStep > 0) {
      long end = i;
      while (end < n && o->label.data[end] != '\t') ++end;
      long a = i, z = end;
      while (a < z && (o->label.data[a] == ' ' || o->label.data[a] == '\t')) ++a;
      while (z > a && o->label.data[z - 1] == ' ') --z;
      g.Clip(AREA(cx, 0, cx + indentStep, h));
      g.textColour = ink;
      g.Script(o->label.data + a, int(z - a), cx, ly);
      cx += indentStep;
      i = end + 1;
    }
    // The next rows use the same painter, so the clip must be put back.
    g.Clip(saved);
  } else {
    // A white copy one pixel down and to the right lies under the text, so it has to be drawn
    // first.
    if (flags & LfMarked) {
      g.textColour = 0xFFFFFF;
      g.Script(o->label.data, int(o->label.count), lx + 1, ly + 1);
    }
    g.textColour = ink;
    g.Script(o->label.data, int(o->label.count), lx, ly);
  }
  if (flags & LfSeparators) PNTR::RenderGround(g, AREA(0, h - 1, w, h), ListSeparator, 255, PAIR(0, 0));
  // Drawn last, over ground and text, and only where a current row matters: in a following list or
  // while focused.
  if (index == current && ((flags & LfFollow) || IsFocused())) {
    if (flags & LfUnderline) {
      int y = ly + ascent + 1;
      PNTR::RenderGround(g, AREA(lx, y, lx + labelWidthDrawn, y + 1), ink, 255, PAIR(0, 0));
    } else if (IsPanelOpen()) {
      PNTR::RenderFrame(g, row, 1, 8, 0x000000, 255, 15, 0);
    } else if (look == LookFocused) {
      PNTR::RenderFrame(g, row, 1, 10, ListCurrentFrame, 255, 15, 0);
    }
  }
}

// Paints what the update bits ask for and then clears them. Leaving early, for want of visibility,
// port or image, keeps the bits, so the work is still due at the next call.
void LIST_WDGT::Render(AREA requested) {
  if ((state & (WsSuspended | WsVisible)) != WsVisible || !area.IsValid() || !holder) return;
  PAIR origin;
  AREA clip;
  GRPH* port = holder->LayWidgetPort(this, origin, clip, 2);
  if (!port) return;
  if (update & WuLayout) Distribute();
  if (holderFlags & LfSupplied) holder->OnWidgetUpdate(this, value, 8);
  if (!clip.IsValid()) clip = AREA(port->width, port->height);
  // A requested area limits the clip and is then painted completely. If everything is due anyway
  // the request is ignored, as the bits cleared at the end would otherwise drop the rest.
  if (!requested.IsEmpty() && !(update & Everything)) {
    AREA a(requested.left + origin.x, requested.top + origin.y, requested.right + origin.x,
           requested.bottom + origin.y);
    a.Clip(clip);
    if (!a.IsValid()) return;
    clip = a;
    update |= Everything;
  }
  auto at = [&](AREA a) { return AREA(a.left + origin.x, a.top + origin.y, a.right + origin.x, a.bottom + origin.y); };
  GRPH g;
  if (!image.IsValid() || !g.Configure(image)) return;
  // From here to Release there is no early return, so Hold and the saved clip are always undone.
  port->Hold();
  AREA savedClip = port->clip;
  port->Clip(clip);
  bool full = (update & Everything) != 0;
  if (labelWidth && full) {
    AREA column = at(AREA(area.left, area.top, area.left + labelWidth, area.bottom));
    PNTR::RenderGround(*port, column, surroundColour, 255, PAIR(column.left, column.top));
    // The caption line goes through the image, so that it is cut to the column.
    int lw = labelWidth < image.width ? labelWidth : image.width;
    int lh = ascent + descent + 2 < image.height ? ascent + descent + 2 : image.height;
    PAIR line(column.left, column.top + textOrigin.y);
    PNTR::RenderGround(g, AREA(lw, lh), surroundColour, 255, line);
    RenderLabel(g, 6, 0, textColour);
    CopyToPort(*port, image, 0, 0, line.x, line.y, lw, lh, clip);
  }
  if (IsDropDown()) {
    AREA field = at(fieldBox);
    if (!(state & NoDropper) && full) RenderDropper(*port, field);
    // A change of the current row alone does not repaint the field; SetCurrent asks for RowsAll
    // when the panel is closed.
    if (!(holderFlags & LfSupplied) && (update & (RowsAll | Everything))) {
      int fw = fieldBox.right - fieldBox.left - ((state & NoDropper) ? 0 : dropperWidth);
      int fh = fieldBox.bottom - fieldBox.top;
      if (fw > 0 && fw <= image.width && fh <= image.height) {
        AREA box(fw, fh);
        // The focus colour leaves the field while the panel is open, where the current row shows
        // it instead.
        int ground = IsFocused() && !IsPanelOpen() && !(state & NoDropper) ? int(ListFocusedGround)
                     : IsEnabled()                                         ? groundColour
                                                                           : int(ListDisabledGround);
        PNTR::RenderGround(g, box, ground, 255, PAIR(field.left, field.top));
        if (borderWidth) PNTR::RenderFrame(g, box, borderWidth, borderStyle, borderColour, 255, 15, 0);
        // A copy, so that capitals do not get into fieldText itself.
        TEXT<char16_t> shown(fieldText);
        if (state & Capitals) shown.SetUpper();
        g.SetFont(font);
        g.letterSpacing = spacing;
        g.textColour = IsFocused() ? 0 : textColour;
        g.Clip(AREA(borderWidth, 0, fw - borderWidth, fh));
        g.Script(shown.data, int(shown.count), textOrigin.x, textOrigin.y);
        g.Clip(AREA(image.width, image.height));
        if (IsFocused() && !(state & WsNoFocusMark)) {
          int b = borderWidth;
          PNTR::RenderFrame(g, AREA(b, b, fw - b, fh - b), 1, 1, 0x000000, 255, 15, 0);
        }
        CopyToPort(*port, image, 0, 0, field.left, field.top, fw, fh, clip);
      }
    }
  } else if (fieldHeight > 0 && full) {
    AREA strip = at(AREA(panelArea.left, panelArea.top, panelArea.right, panelArea.top + fieldHeight));
    if (stripStyle) PNTR::RenderGround(*port, strip, surroundColour, 255, PAIR(strip.left, strip.top));
    else PNTR::RenderGround(*port, strip, groundColour, 255, PAIR(strip.left, strip.top));
    if (fieldText.count && Global.fonts[4]) {
      FREE_FONT* f = Global.fonts[4];
      port->SetFont(f);
      port->textColour = ListStripText;
      port->Script(fieldText.data, int(fieldText.count), strip.left + 6,
                   strip.top + (fieldHeight - f->ascent - f->descent) / 2);
    }
    if (stripStyle) PNTR::RenderGround(*port, AREA(strip.left, strip.bottom - 1, strip.right, strip.bottom), ListMarkedFrame,
                                       255, PAIR(0, 0));
  }
  if (visibleRows && rowHeight) {
    // The rows of an open panel go to the panel's own port, with its own offset and clip.
    // Otherwise they share the port that is already held, which must not be held or released
    // twice.
    PAIR ro = origin;
    AREA rc = clip;
    GRPH* target = port;
    if (IsPanelOpen()) {
      ro = PAIR();
      rc = AREA();
      target = holder->LayWidgetPort(this, ro, rc, 1);
      if (target && !rc.IsValid()) rc = AREA(target->width, target->height);
    }
    if (target) {
      if (target != port) target->Hold();
      AREA targetSaved = target->clip;
      AREA rows(rowArea.left + ro.x, rowArea.top + ro.y, rowArea.right + ro.x, rowArea.bottom + ro.y);
      if (full) {
        AREA frame(panelArea.left + ro.x, panelArea.top + ro.y, panelArea.right + ro.x, panelArea.bottom + ro.y);
        target->Clip(rc);
        if (IsPanelOpen()) {
          PNTR::RenderFrame(*target, frame, 1, 10, ListSeparator, 255, 15, 0);
          if (bar.IsVisible())
            PNTR::RenderGround(*target, AREA(frame.right - 3, rows.top, frame.right - 2, rows.bottom), ListBarTrack, 255,
                               PAIR(0, 0));
        } else if (borderWidth) {
          PNTR::RenderFrame(*target, frame, borderWidth, borderStyle, borderColour, 255, 15, 0);
        }
      }
      AREA inside = rows;
      inside.Clip(rc);
      target->Clip(inside);
      // True when RowsCurrent is the only row bit set; the loop then skips all but two rows.
      bool onlyCurrent = (update & (RowsCurrent | RowsAll | Everything)) == RowsCurrent;
      // Starts with the row cut by the upper edge: scroll 30 with rows of 20 starts at row 1, 10
      // pixels above the area, and the clip trims it. The loop goes on past the last option so
      // that the space below is filled with ground.
      int first = scroll.y / rowHeight;
      g.Clip(AREA(image.width, image.height));
      for (int i = first;; ++i) {
        int top = rowArea.top + i * rowHeight - scroll.y;
        if (top >= rowArea.bottom) break;
        if (onlyCurrent && i != current && i != paintedCurrent) continue;
        RenderRow(g, i, LayOption(i), i * rowHeight);
        int w = rowArea.right - rowArea.left;
        int h = rowHeight;
        if (w > image.width) w = image.width;
        CopyToPort(*target, image, 0, 0, rows.left, top + ro.y, w, h, inside);
      }
      target->Clip(targetSaved);
      if (target != port) target->Release();
    }
  }
  port->Clip(savedClip);
  port->Release();
  g.Free();
  // The bar fetches its port through LayWidgetPort, so it is painted after the list has finished
  // with its own.
  if (bar.IsVisible() && full) bar.Render(AREA());
  // Remembered so that the next RowsCurrent repaint can remove the mark from the old row.
  paintedCurrent = current;
  update &= ~(RowsCurrent | RowsAll | Everything | WuArea);
  state |= WsRendered;
}

int LIST_WDGT::LayGuide(PAIR p, TEXT<char16_t>& out) {
  // Tries in turn the option's text value if it differs from the label, the option's label in an
  // LfMultiple list, the strip's text, the part of the widget's label behind the shown part, and
  // the holder. Over an option the last three are skipped.
  out.Clear();
  if (!(state & WsNoGuide)) {
    OPTN* o = LayOption(PixelToRange(p));
    if (o) {
      TEXT<char16_t>* text = o->value;
      if (text && *text != o->label) out = *text;
      else if (holderFlags & LfMultiple) out = o->label;
    }
    if (!out.count && !o && fieldHeight > 0 && p.y >= panelArea.top && p.y < rowArea.top) out = fieldText;
    if (!out.count && !o && area.Contains(p.x, p.y)) {
      // labelLength counts the shown characters, and one separating character is skipped: with 4
      // shown, the help text starts at index 5.
      if (labelLength < label.count) out = TEXT<char16_t>(label.data + labelLength + 1);
      else if (holder) holder->LayWidgetGuide(this, out);
    }
  }
  return out.count ? 1 : 0;
}

// ---- focus ------------------------------------------------------------------------------------

int LIST_WDGT::OnFocusIn(FCLZ_EVNT& e) {
  // The early returns refuse the focus although they give 1; what tells is that WsFocused stays
  // unset.
  unsigned cause = e.words[4];
  if (!IsEnabled() || (state & WsSuspended)) return 1;
  if ((cause & FcTab) && (holderFlags & (LfFrozen | LfClearOnLeave))) return 1;
  if ((cause & (FcClick | FcMnemonic)) && (holderFlags & LfReturnGivesFocus)) return 1;
  // Tab brings no pointer position, so a row is made current here, without selecting it. After a
  // click OnButtonPress does that.
  if ((cause & FcTab) && !(cause & FcClick)) {
    if (current >= 0 && current < optionCount) {
      SetViewable(current, 0);
    } else if (!(holderFlags & LfSupplied) && optionCount) {
      int first = LaySelected(0);
      SetCurrent(first >= 0 ? first : 0, LmNoSelect);
    }
  }
  state |= WsFocused;
  // Selected rows change colour with the focus, so all rows are repainted if there are any;
  // otherwise the current row's mark is enough.
  update |= IsDropDown() ? (RowsAll | Everything) : AnySelected() ? RowsAll : RowsCurrent;
  if ((IsDropDown() || (holderFlags & (LfFollow | LfRounded))) && !(holderFlags & LfSupplied)) Notify(WnMngrFocusIn);
  if (!(cause & FcSetter)) Render(AREA());
  return 1;
}

int LIST_WDGT::OnFocusOut(FCLZ_EVNT& e) {
  unsigned cause = e.words[4];
  if (!(cause & FcHiding)) {
    if (IsPanelOpen() && IsDropDown()) DeployPanel(0, 2);
    else if (IsPanelOpen()) Deploy(0, 0, 0, 0);
  }
  if (holderFlags & LfFollow) SetCurrent(-1, WfTell);
  if (holderFlags & LfClearOnLeave) {
    SetCurrent(-1, 0);
    // The marks are cleared directly because SetSelected refuses in a frozen list and would handle
    // value and painting option by option. WsChanged then makes the WnCommit below go out.
    for (auto* n = options.first; n; n = n->next) n->item.flags &= ~LoSelected;
    value = VRNT();
    state |= WsChanged;
  }
  hoverRow = -1;
  pressInStrip = pressOnBar = pressOnRow = 0;
  // Cleared before the holder is told, so its handlers already see the list without focus.
  state &= ~WsFocused;
  update |= IsDropDown() ? (RowsAll | Everything) : AnySelected() ? RowsAll : RowsCurrent;
  if (holder) {
    if ((IsDropDown() || (holderFlags & (LfFollow | LfRounded))) && !(holderFlags & LfSupplied))
      Notify(WnMngrFocusOut);
    if (state & WsChanged) Notify(WnCommit);
  }
  if (!(cause & FcSetter)) Render(AREA());
  return 1;
}

void LIST_WDGT::GiveUpFocus() {
  // The focus may stay where it is, so the holder hears WnFocusOut only if the list has really
  // lost it.
  SendFocus(0, 0);
  if (!IsFocused()) Notify(WnFocusOut);
}

// ---- keys -----------------------------------------------------------------------------------

void LIST_WDGT::Unfold(OPTN* o, unsigned code) {
  // The list does not fold anything itself: it passes the option's value to the holder, with 4 to
  // unfold and 2 to fold, and the holder changes the options.
  if (holder && o) holder->OnWidgetUpdate(this, o->value, code);
}

// Closes the panel before selecting, so that the holder receives WnValue with the panel already
// gone. An option that cannot be selected leaves the panel open; without a current row it just
// closes.
void LIST_WDGT::Commit() {
  OPTN* o = LayOption(current);
  if (!o) {
    DeployPanel(0, 2);
    return;
  }
  if (!Selectable(*o)) return;
  DeployPanel(0, 2);
  SetSelected(o, WfTell);
}

// Returns whether the key was used up; on 0 the caller may use it elsewhere. The list's own
// shortcut or mnemonic is used up without further effect.
int LIST_WDGT::OnKeyPress(KYBD_EVNT& e) {
  if (!IsEnabled()) return 0;
  if ((shortcut && e.combined == shortcut) || (e.aux & KaMnemonic)) return 1;
  unsigned mods = e.modifiers, key = e.keyValue;
  if (mods & ModOption) return 0;
  bool open = IsPanelOpen(), shift = mods & ModShift, control = mods & ModControl;
  unsigned move;
  // In an open panel or a following list the keys move the current row and leave selecting to
  // Return. In a plain list Shift extends the range, Control moves without selecting, and a bare
  // key selects the new row.
  if (open || (holderFlags & LfFollow)) move = WfTell | LmNoSelect | ((holderFlags & LfSupplied) ? unsigned(LmTellCurrent) : 0u);
  else move = shift ? WfTell | LmRange : control ? WfTell | LmNoSelect : WfTell;
  OPTN* cur = LayOption(current);
  int consumed = 1;
  // If the current row is not selected yet, as after arriving by Tab, the first arrow key selects
  // it in place and the second one moves on.
  auto firstStep = [&]() {
    if (cur && !(cur->flags & LoSelected) && !(move & LmNoSelect)) {
      SetSelected(cur, move);
      return true;
    }
    return false;
  };
  int page = rowHeight ? ViewHeight() / rowHeight : 1;
  if (page < 1) page = 1;
  if ((key == KeyReturn || key == KeyEnter) && control) key = ' ';
  switch (key) {
    case KeyReturn:
    case KeyEnter:
      if (IsDropDown()) {
        if (open) Commit();
        else if (!(holderFlags & LfSupplied)) DeployPanel(1, 0);
      } else if (cur && ((holderFlags & LfFollow) || !(cur->flags & LoSelected))) {
        SetSelected(cur, WfTell);
        if (holderFlags & LfReturnGivesFocus) GiveUpFocus();
      } else if (cur && (cur->flags & LoTreeRow)) {
        Unfold(cur, (cur->flags & LoExpanded) ? 2 : 4);
      } else {
        // Return on an option already selected counts as activation. The key is reported as unused
        // so that it can also have its usual effect outside the list.
        if (holderFlags & LfReturnGivesFocus) GiveUpFocus();
        Notify(WnActivate);
        consumed = 0;
      }
      break;
    case ' ':
      if ((holderFlags & LfMultiple) && visibleRows && cur) SetSelected(cur, WfTell | LmAdd | LmToggle);
      break;
    case KeyTab:
      // Tab is held back while the panel is open and otherwise passes on to move the focus.
      consumed = open;
      break;
    case KeyEscape:
      if (open) {
        // 0x80 within 0x82 restores the row that was current when the panel opened.
        if (IsDropDown()) DeployPanel(0, 0x82);
        else Deploy(0, 0, 0, 0);
      } else if (AnySelected()) {
        for (auto* n = options.first; n; n = n->next) n->item.flags &= ~LoSelected;
        value = VRNT();
        state |= WsChanged | WsAnnounced;
        update |= RowsAll;
        Notify(WnValue);
      } else {
        consumed = 0;
      }
      break;
    case KeyF10:
      if (shift && control) {
        VRNT v;
        if (cur) v = cur->value;
        if (holder) holder->OnWidgetNotify(this, id, v, nullptr, LnContextKey);
      } else {
        consumed = 0;
      }
      break;
    case KeyHome:
    case KeyEnd:
      if (visibleRows && optionCount) SetCurrent(key == KeyHome ? 0 : optionCount - 1, move);
      break;
    case KeyPageUp:
    case KeyPageDown:
      if (IsDropDown() && !open) {
        DeployPanel(1, 0);
      } else if (visibleRows && cur) {
        int half = rowHeight / 2;
        if (key == KeyPageUp) {
          // f is the first row at least half visible. Page Up goes there first, then a page less
          // one row further: with rows of 20, 5 to a page and scroll 200, it goes from 12 to 10
          // and then to 6.
          int f = (scroll.y + half) / rowHeight;
          int to = current > f ? f : current - (page - 1);
          SetCurrent(to < 0 ? 0 : to, move);
        } else {
          int l = (scroll.y + ViewHeight() - half) / rowHeight - 1;
          if ((scroll.y + ViewHeight()) % rowHeight >= half) ++l;
          int to = current < l ? l : current + page - 1;
          SetCurrent(to >= optionCount ? optionCount - 1 : to, move);
        }
      }
      break;
    case KeyLeft:
    case KeyRight:
      if (cur && (cur->flags & (LoTreeRow | LoBranch))) {
        bool expanded = (cur->flags & LoExpanded) != 0;
        if (key == KeyLeft && expanded) Unfold(cur, 2);
        if (key == KeyRight && !expanded) Unfold(cur, 4);
      }
      break;
    case KeyDown:
    case KeyUp:
      if (shift && IsDropDown() && !open) {
        DeployPanel(1, 0);
        break;
      }
      if (holderFlags & LfFrozen) {
        consumed = 0;
        break;
      }
      if (!cur) {
        if (key == KeyDown) SetCurrent(0, move);
        else if ((holderFlags & LfWrap) && !shift && optionCount) SetCurrent(optionCount - 1, move);
      } else if (!firstStep()) {
        int next = current + (key == KeyDown ? 1 : -1);
        // At an end the move wraps only with LfWrap and without Shift, since a range carried round
        // the end would suddenly cover the whole list.
        if (next >= 0 && next < optionCount) SetCurrent(next, move);
        else if (!shift && (holderFlags & LfWrap)) SetCurrent(key == KeyDown ? 0 : optionCount - 1, move);
      }
      break;
    default:
      if ((mods & ModCommand) && (key == 'a' || key == 'c')) {
        // Turned into the menu's command, so that key and menu share the code in OnMessage.
        MSSG_EVNT m{};
        m.kind = EvntMessage;
        m.code = MsgMenuCommand;
        m.data1 = key == 'a' ? 1056 : 1046;
        consumed = OnMessage(m);
      } else if ((mods & (ModControl | ModCommand)) || IsFunctionKey(key) || key == KeyHelp) {
        consumed = 0;
      } else if (key < 256 && isalpha(int(key))) {
        int found = LetterToRange(int(key));
        if (found >= 0) SetCurrent(found, WfTell);
        else consumed = 0;
      } else {
        consumed = 0;
      }
  }
  if (consumed) Refresh(WfRender);
  return consumed;
}

// ---- pointer --------------------------------------------------------------------------------

int LIST_WDGT::FieldStripContains(PAIR p) const {
  // Asked on press and again on release, so a strip click counts only if both happen in the strip.
  return fieldHeight > 0 && p.x >= panelArea.left && p.x < panelArea.right && p.y >= panelArea.top &&
         p.y < panelArea.top + fieldHeight;
}

int LIST_WDGT::OnButtonPress(CRSR_EVNT& e) {
  if (!IsEnabled()) return 0;
  PAIR p(e.x, e.y);
  // Once pressed, the bar receives the moves and the release too, even when the pointer leaves it.
  if (bar.IsVisible() && bar.area.Contains(p.x, p.y)) {
    bar.OnButtonPress(e);
    pressOnBar = 1;
    Refresh(WfRender);
    return 1;
  }
  bool open = IsPanelOpen();
  if (e.button == 1) {
    if (IsDropDown() && !open) {
      // Counting this as a press on a row allows one gesture: press the field, drag to a row,
      // release, and OnButtonRelease commits. A release on the field itself leaves the panel open.
      pressOnRow = area.Contains(p.x, p.y) && DeployPanel(1, 0) ? 1 : 0;
    } else {
      int row = PixelToRange(p);
      pressOnRow = row >= 0;
      if (row < 0) {
        if (open) {
          if (IsDropDown()) DeployPanel(0, 2);
          else Deploy(0, 0, 0, 0);
        }
        if (FieldStripContains(p)) pressInStrip = 1;
      } else if (e.doubleClick && row == current) {
        OPTN* o = LayOption(row);
        if (o && (o->flags & LoTreeRow)) Unfold(o, (o->flags & LoExpanded) ? 2 : 4);
        else Notify(WnActivate);
      } else {
        // In the panel a press just moves the current row and the release commits it; in a plain
        // list the press already selects, and Control toggles the row among the others.
        SetCurrent(row, open ? WfTell | LmNoSelect : (e.modifiers & ModControl) ? WfTell | LmAdd | LmToggle : WfTell);
      }
    }
  } else if (e.button == 3) {
    int row = PixelToRange(p);
    OPTN* o = LayOption(row);
    VRNT v;
    if (o) {
      // An option that is already selected keeps the whole selection, so the holder's reaction can
      // apply to all of it; another option is selected first.
      SetCurrent(row, (o->flags & LoSelected) ? WfTell | LmKeep : WfTell);
      v = o->value;
    }
    if (holder) holder->OnWidgetNotify(this, id, v, nullptr, WnRightPress);
  } else if ((e.button == 4 || e.button == 5) && visibleRows) {
    int most = Content() - ViewHeight();
    if (most < 0) most = 0;
    // One wheel step is 50 pixels, stopped at both ends: from 30, up goes to 0 and down to 80 if
    // there is that much content.
    int y = e.button == 4 ? (scroll.y <= 50 ? 0 : scroll.y - 50) : (scroll.y + 50 > most ? most : scroll.y + 50);
    if (y != scroll.y) {
      SetViewport(NoCoordinate, y, 0);
      update |= RowsAll;
      Render(AREA());
    }
  }
  Refresh(WfRender);
  return 1;
}

int LIST_WDGT::OnButtonRelease(CRSR_EVNT& e) {
  PAIR p(e.x, e.y);
  if (pressOnBar) {
    bar.OnButtonRelease(e);
    pressOnBar = 0;
    Refresh(WfRender);
    return 1;
  }
  int row = PixelToRange(p);
  if (e.button == 1) {
    // The row must be the current one, so a release on a row that the press or drag did not make
    // current chooses nothing.
    if (pressOnRow && row >= 0 && row == current) {
      OPTN* o = LayOption(row);
      if (IsDropDown() && IsPanelOpen()) {
        Commit();
      } else if (o) {
        if (holderFlags & LfFollow) SetSelected(o, WfTell);
        else if (!(o->flags & LoSelected)) SetSelected(o, WfTell | ((e.modifiers & ModControl) ? unsigned(LmAdd) : 0u));
        if (o->flags & LoBranch) Unfold(o, (o->flags & LoExpanded) ? 2 : 4);
      }
    } else if (IsPanelOpen() && !fieldBox.Contains(p.x, p.y)) {
      if (IsDropDown()) DeployPanel(0, 2);
      else Deploy(0, 0, 0, 0);
    } else if (pressInStrip && FieldStripContains(p)) {
      Notify(LnStripClick);
    } else if ((holderFlags & (LfFrozen | LfClearOnLeave)) == (LfFrozen | LfClearOnLeave)) {
      Notify(WnActivate);
    }
  }
  pressInStrip = pressOnRow = 0;
  Refresh(WfRender);
  return 1;
}

int LIST_WDGT::OnCursorMove(CRSR_EVNT& e) {
  PAIR p(e.x, e.y);
  uint8_t part = 0;
  if (pressOnBar) {
    bar.OnCursorMove(e);
    part = 2;
  } else if (e.toolkitWord & 0xFF) {  // cursor already chosen
    return 1;
  } else {
    int row = PixelToRange(p);
    if (row >= 0) {
      // Without a bar the pointer scrolls: the first move onto the top or bottom row makes it
      // current, and each further move on it scrolls by one row until the options end.
      if ((holderFlags & LfNoBar) && row == current) {
        int top = (scroll.y + rowHeight / 2) / rowHeight;
        int bottom = (scroll.y + ViewHeight() - rowHeight / 2) / rowHeight - 1;
        if (row == top && row > 0) SetViewport(NoCoordinate, scroll.y - rowHeight, 0);
        else if (row == bottom && row < optionCount - 1) SetViewport(NoCoordinate, scroll.y + rowHeight, 0);
      }
      // Under an open panel or in a following list the current row goes with the pointer. In a
      // plain list it does so only while a press is held, and then it selects, or with Shift
      // extends the range.
      if (IsPanelOpen() || (holderFlags & LfFollow)) SetCurrent(row, WfTell | LmNoSelect);
      else if (pressOnRow) SetCurrent(row, (e.modifiers & ModShift) ? WfTell | LmRange : WfTell);
    } else if (bar.IsVisible() && bar.area.Contains(p.x, p.y)) {
      part = 2;
    } else if ((holderFlags & LfFollow) && !IsFocused()) {
      SetCurrent(-1, WfTell);
    }
    if (part != hoverPart) {
      bar.state = part ? bar.state | WsHovered : bar.state & ~WsHovered;
      bar.update |= WuLook;
      if (bar.IsEnabled() && !pressOnRow)
        SetViewCursor(LayView(), part ? &Global.cursors[0] : nullptr);
    }
    // The holder hears WnHover once per change of row, not for each movement, and not from an open
    // panel.
    if (row != hoverRow) {
      hoverRow = row;
      if (!IsPanelOpen()) Notify(WnHover);
    }
  }
  if (part != hoverPart) {
    hoverPart = part;
    bar.Render(AREA());
  }
  Refresh(WfRender);
  return 1;
}

int LIST_WDGT::OnCursorEnter(CRSR_EVNT&) {
  if (!IsEnabled()) return 0;
  hoverRow = -1;
  state |= WsHovered;
  Refresh(WfRender);
  return 1;
}

int LIST_WDGT::OnCursorLeave(CRSR_EVNT& e) {
  // With a button held the drag may still come back, so hover state and current row are kept until
  // a leave without one.
  if (!ButtonHeld(e) && !pressOnRow && !pressOnBar) {
    if ((holderFlags & LfFollow) && !IsFocused()) SetCurrent(-1, WfTell);
    if (hoverPart) {
      bar.state &= ~WsHovered;
      bar.update |= WuLook;
      SetViewCursor(LayView(), nullptr);
      bar.Render(AREA());
    }
    if ((holderFlags & (LfClearOnLeave | LfTellLeave)) == (LfClearOnLeave | LfTellLeave)) Notify(LnPointerLeft);
    hoverPart = 0;
    hoverRow = -1;
  }
  state &= ~WsHovered;
  Refresh(WfRender);
  return 1;
}

// ---- messages and the inner scroll bar ------------------------------------------------------------

int LIST_WDGT::OnMessage(MSSG_EVNT& m) {
  switch (m.code) {
    case MsgSatelliteRepaint:
      if (!IsPanelOpen()) return 0;
      {
        AREA a;
        memcpy(static_cast<void*>(&a), &m.data1, sizeof a);
        Render(a);
      }
      return 1;
    case MsgSatelliteClosed:
      if (IsFocused()) {
        // FcSetter keeps OnFocusOut from painting while the panel's window is going away.
        SendFocus(0, FcSetter);
        if (!IsFocused()) Notify(WnFocusOut);
      }
      return 0;
    case MsgSetViewport:
      SetViewport(int(m.data1), int(m.words[0]), m.words[2]);
      return 1;
    case MsgDragOver:
      // Returning 0 refuses the drag: none of the kinds offered in the second byte of aux is among
      // those the list takes.
      if (dropsRefused || !((m.aux >> 8) & dropKinds)) return 0;
      state |= WsDropTarget;
      update |= RowsAll | Everything;
      Render(AREA());
      return 1;
    case MsgDragLeave:
      state &= ~WsDropTarget;
      update |= RowsAll | Everything;
      Render(AREA());
      return 1;
    case MsgMenuCommand:
      if (m.data1 == 1056) {
        if (holderFlags & LfMultiple)
          for (auto* n = options.first; n; n = n->next) SetSelected(&n->item, WfTell | LmAdd);
        update |= RowsAll;
        Refresh(WfRender);
        return 1;
      }
      if (m.data1 == 1046) {
        // Copies the current option's label, not the labels of the whole selection.
        if (OPTN* o = LayOption(current)) System.WriteClipboard(o->label, 1, 1046, LayView());
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

void LIST_WDGT::OnWidgetNotify(WDGT*, unsigned from, VRNT const& v, void*, unsigned code) {
  if (from != BarId) return;
  if (code & WnValue) {
    // Comparing with scroll.y stops the echo when SetViewport itself has just set the bar.
    if (v.tag == VRNT::Int4 && int(v) != NoCoordinate && int(v) != scroll.y) {
      scroll.y = int(v);
      update |= RowsAll;
      Notify(WnScrolled);
    }
    Refresh(WfRender);
  } else if (code & WnRepeatStep) {
    // The pointer argument carries the bar's id as a number, so the receiver must not follow it as
    // an address.
    if (holder) holder->OnWidgetNotify(this, id, v, reinterpret_cast<void*>(uintptr_t(BarId)), WnRepeatStep);
  }
}
