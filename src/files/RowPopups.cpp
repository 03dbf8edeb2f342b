// The pop-ups over a row of the listing: the folder preview, the tag palette
// and the application chooser.
#include "files/OpenersForm.h"
#include "files/PathSelect.h"
#include "sys/Opener.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {

// Where the pop-ups open, from the listing's left edge and its rows' top.
enum : int {
  TelescanX = 40, TelescanY = 19, ChooserX = 250, ChooserWidth = 250, ChooserHeight = 400,
  ChooserFieldHeight = 22, ChooserRowHeight = 18,  // the field without a plan, a row before the list has laid out
};

// Rows the folder preview shows and its least width.
enum : int { TelescanMinRows = 3, TelescanMaxRows = 15, TelescanMinWidth = 200 };

// Scan types of the preview: folders pass the name pattern; dotted names
// are left out on request; a file dialog's preview leaves them out always.
enum : unsigned { TelescanManagerScan = 0x6000000, TelescanDialogScan = 0x7000000 };

}  // namespace

int PATH_SLCT::RowTop(int row) {
  int offset = row >= 0 && row < drct.LayRowCount() ? row * GRID_WDGT::RowHeight - leaf_grid.offsetY : 0;
  return leaf_grid.content.top + offset;
}

void PATH_SLCT::MarkRowExpanded() {
  leaf_grid.SetState(GRID_WDGT::PopupOpen, 1, 0);
  CancelGuideTip();
  row_expanded = 1;
}

int PATH_SLCT::ScheduleTelescan(int row) {
  if (!Global.settings.showSubfolderPreview || !view || !(view->state & WNDW_LSTN::Focused)) return row;
  telescan_row = row;
  return System.SendMessage(view, MsgTelescanFirst, long(activity), 0);
}

int PATH_SLCT::OpenTelescan(int row) {
  FILE_DSCR* e = drct.FindItemAt(row);
  if (e && e->targetType == FILE_SCAN::Folders) {
    if (telescan_list.IsDeployed()) {
      if (leaf_row == row) return 1;
      telescan_list.Deploy(0, 0, 0, FcHiding);
    }
    if (telescan_list.optionCount) telescan_list.ClearOptions();
    VRNT at;
    at.SetInt4(row);
    telescan_list.value = at;
    unsigned type = IsManager() ? TelescanManagerScan : TelescanDialogScan;
    if (IsManager() && Global.settings.hideDotItems) type |= FILE_SCAN::SkipHidden;
    DRCT scanned;
    TEXT<char16_t> path(e->path);
    if (scanned.Scan(path.data, pattern.data ? pattern.data : u"", type, sort_word, 0) && scanned.LayRowCount() > 0) {
      int n = scanned.LayRowCount();
      for (int i = 0; i < n; ++i) {
        FILE_DSCR* s = scanned.FindItemAt(i);
        if (!s) continue;
        ICON* icon = s->targetType == FILE_SCAN::Folders ? &Global.icons[GlobalSubfolderIcon] : nullptr;
        telescan_list.InsertOption(s->LayName(), VRNT(), icon, -1, 0, 0);
      }
      int rows = n < TelescanMinRows ? TelescanMinRows : n > TelescanMaxRows ? TelescanMaxRows : n;
      telescan_list.rowsSetting = rows;
      telescan_list.update |= WuLayout;
      PAIR size;
      telescan_list.Planify(size, 0);
      if (size.x < TelescanMinWidth) size.x = TelescanMinWidth;
      telescan_list.SetArea(AREA(0, 0, size.x, size.y), 0);
      telescan_list.Distribute();
      if (telescan_list.Deploy(1, leaf_grid.area.left + TelescanX, RowTop(row) + TelescanY, 0)) {
        MarkRowExpanded();
        leaf_row = row;
        return 1;
      }
    }
  }
  if (telescan_list.IsDeployed()) CloseRowExpansion();
  telescan_row = -1;
  return 0;
}

int PATH_SLCT::OpenTagPalette(int row) {
  FILE_DSCR* e = drct.FindItemAt(row);
  if (!e) return 0;
  int tag = e->label;
  if (tag_palette.IsDeployed()) tag_palette.Deploy(0, 0, 0, FcHiding);
  if (!tag_palette.Deploy(1, lastPointer.x, lastPointer.y, 0)) return 0;
  VRNT value;
  value.SetInt4(tag);
  tag_palette.SetValue(value, WfRender);
  MarkRowExpanded();
  return 1;
}

bool PATH_SLCT::OpenCandidates(int row) {
  if (opener_desk.IsDeployed()) opener_desk.Deploy(0, 0, 0, FcHiding);
  if (opener_desk.list.optionCount) opener_desk.list.ClearOptions();
  opener_desk.SetValue(VRNT(), WfReset);
  LIST<WTKV> applications;
  if (!SYST::LoadPublicApplications(applications)) return false;
  SortApplications(applications);
  for (auto a = applications.Top(); a; ++a) opener_desk.list.InsertOption(a->key.data, OwnedText(a->value), nullptr, -1, 0, 0);
  // A field of one line whose list stands open below it, as many rows as
  // fill the chooser's height: the applications show at once.
  PAIR size;
  opener_desk.Planify(size, ChooserWidth);
  opener_desk.SetArea(AREA(0, 0, ChooserWidth, size.y > 0 ? size.y : ChooserFieldHeight), 0);
  if (!opener_desk.Deploy(1, leaf_grid.area.left + ChooserX, RowTop(row), 0)) return false;
  opener_desk.Distribute();  // the list's field, which its panel hangs from
  int step = opener_desk.list.rowHeight > 0 ? opener_desk.list.rowHeight : ChooserRowHeight;
  opener_desk.list.rowsSetting = ChooserHeight / step;
  opener_desk.list.DeployPanel(1, WfRender);
  MarkRowExpanded();
  return true;
}
