// The file-manager window's command dispatcher: what its members, its menus
// and its shortcuts ask for.
#include "core/Literals.h"
#include "core/Services.h"
#include "files/PathSelect.h"
#include "forms/Form.h"
#include "sys/System.h"
#include "widgets/Globals.h"

namespace {

bool IsClick(unsigned code) { return (code & 0x20) != 0; }

// A row value: an "INT4" other than 0x80000000.
int RowOf(const VRNT& value) {
  if (value.tag != VRNT::Int4) return -1;
  int row = int(value);
  return row == int(0x80000000u) ? -1 : row;
}

VRNT TextValue(const TEXT<char16_t>& text) {
  VRNT v;
  v.Assign(text);
  return v;
}

// The prompt caption: a title, U+000B, then the field label.
void PromptCaption(int title, int field, TEXT<char16_t>& out) {
  out.Load(Literals[title]).Append(0x000B);
  if (field >= 0) out.Append(Literals[field]);
}

}  // namespace

void PATH_SLCT::OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) {
  if (widget != this) WDGT_MNGR::OnWidgetNotify(widget, id, value, data, code);
  bool manager = IsManager();
  TEXT<char16_t>* text = value;
  int row = RowOf(value);
  switch (id) {
    case 1024:
      if (code & 0x2000) {
        LaunchForm(23, nullptr, VRNT(), view, 0x200, this, 1894, 0);
      } else if (IsClick(code) && leaf.IsValid() && target_type == 0x4000) {
        EnterFolder();
      }
      return;
    case 1031:
      if (!IsClick(code)) return;
      if (FILE_DSCR* e = row >= 0 ? drct.FindItemAt(row) : nullptr)
        LaunchForm(18, nullptr, VRNT(e, Tag4("FDSC"), VRNT::Record), view, 0, this, 1962, 8);
      return;
    case 1052:
    case 1384:
      if (IsClick(code)) LaunchForm(19, nullptr, VRNT(nullptr, Tag4("GLOB"), VRNT::Record), view, 0, this, 1873, 0);
      return;
    case 1058:
      if (IsClick(code) && manager && row >= 0) {
        Focalize(&leaf_grid, WfRender);
        leaf_grid.EditField(row, 2);
      }
      return;
    case 1062:
      if (IsClick(code)) Conclude(1);
      return;
    case 1063:
    case 1074:
      if (IsClick(code)) Conclude(2);
      return;
    case 1337:
      if (IsClick(code)) LaunchForm(22, nullptr, VRNT(), view, 0x200, this, 1883, 0);
      return;
    case 1349:
      if (IsClick(code)) RunForm(32, nullptr, VRNT(), view, 0, this, 0, nullptr, 0);
      return;
    case 1380:
      if (IsClick(code)) BuildPivots(0x20000);
      return;
    case 1381:
      if (IsClick(code)) LaunchForm(23, nullptr, VRNT(), view, 0x200, this, 1894, 0);
      return;
    case 1382:
      if (IsClick(code)) ShowKeyBindings();
      return;
    case 1383:
      if (IsClick(code)) LaunchForm(21, nullptr, VRNT(&drct, Tag4("DRCT"), VRNT::Record), view, 0x200, this, 1881, 0);
      return;
    case 1385:
      if (IsClick(code))
        LaunchForm(20, nullptr, VRNT(&last_results, Tag4("LIST"), VRNT::Record), view, 0, this, 1879, 0x80000);
      return;
    case 1386:
    case 1387: {
      if (!IsClick(code)) return;
      TEXT<char16_t> caption;
      PromptCaption(id == 1386 ? 137 : 138, 269, caption);
      RunForm(4, caption.data, VRNT(), view, 8, this, id == 1386 ? 1814 : 1815, nullptr, 0);
      return;
    }
    case 1388:
      if (IsClick(code)) CyclePanelCount();
      return;
    case 1389:
      if (!IsClick(code)) return;
      if (mode & PsWing) Conclude(2);
      else SwitchOriental();
      return;
    case 1390:
      if (IsClick(code))
        LaunchForm(35, (mode & PsInheritCaption) ? label.data : nullptr, TextValue(folder), view, 0, nullptr, 0,
                   0x400010);
      return;
    case 1392:
      if (IsClick(code)) {
        Global.lock.On();
        Global.openFolders.Replicate(session);
        Global.lock.Off();
      }
      return;
    case 1394:
      if (IsClick(code)) SYST::OpenTerminal(folder.data);
      return;
    case 1395: {
      if (!IsClick(code)) return;
      TEXT<char16_t> caption;
      PromptCaption(266, -1, caption);
      RunForm(4, caption.data, VRNT(), view, 8, this, 1816, nullptr, 0);
      return;
    }
    case 1942:
    case 1943:
      if (IsClick(code)) ReachTrace(id == 1942 ? -1 : 1);
      else if (code & 0x400000) CloseRowExpansion();
      return;
    case 1944:
      if (IsClick(code)) RaiseFolder(1);
      else if (code & 0x400000) CloseRowExpansion();
      return;
    case 1945:
      if ((code & 0xE00) && text) {
        location_desk.SetState(WsChanged, 0, 0);
        TEXT<char16_t> typed(*text);
        if (ChangeFolder(typed.data, typed.count, 0, 0)) {
          update |= PsFields | PsAncestorsStale;
          FocusGrid(0);
          Repaint();
        }
      }
      return;
    case 1946:
      if ((code & 0xC00) && text) {
        filter_text.SetState(WsChanged, 0, 0);
        pattern = *text;
        LoadFields(0x30000000);
      }
      return;
    case 1948:
      if (IsClick(code) || (code & 0x2000)) SwitchPivots();
      return;
    case 1949:
    case 1950:
    case 1951:
    case 1952:
      if ((code & 0x80) && text && text->IsValid()) {
        WDGT* w = widget;
        w->SetState(WsChanged, 0, 0);
        TEXT<char16_t> target(*text);
        if (!ChangeFolder(target.data, target.count, 0x4000, 0)) return;
        if (id == 1949) update |= PsFields | PsAncestorsStale | PsKeepPivot;
        else if (id == 1952) update |= PsFields | PsAncestorsStale | PsKeepBranch;
        else {
          panels_wanted = uint8_t(id - 1950 + 1);
          update |= PsFields | PsAncestorsStale;
        }
        if (id == 1949) FocusGrid(0);
        Repaint();
      } else if ((id == 1950 || id == 1951) && (code & 0x8000)) {
        RaiseFolder(panels_shown - int(id - 1950));
      }
      return;
    case 1953:
      break;
    case 1955:
      if (code & 0x80) {
        leaf_text.SetState(WsChanged, 0, 0);
        TEXT<char16_t> typed(leaf_text.text);
        LocateLeaf(typed, 0x120040);
        DepictCurrent();
      }
      return;
    case 1958:
      if ((code & 0x400) && value.tag == VRNT::Int4) {
        if (FILE_DSCR* e = drct.FindItemAt(leaf_row))
          if (DRCT::WriteMetadata(*e, -1, int(value), nullptr, nullptr)) {
            leaf_grid.update |= WuRedraw;
            leaf_grid.Render(AREA());
          }
      }
      if (code & (0x80000000u | 0x10000 | 0x8000 | 0x400 | 0x8)) CloseRowExpansion();
      return;
    case 1960:
      if ((code & 0x80000000u) && widget == wing) SwitchOriental();
      return;
    default:
      if (id >= 1484 && id <= 1582 && IsClick(code)) ReachTrace(1483 - int(id));
      else if (id >= 1585 && id <= 1683 && IsClick(code)) ReachTrace(int(id) - 1584);
      else if (id >= 1686 && id <= 1784 && IsClick(code)) RaiseFolder(int(id) - 1685);
      return;
  }

  // The listing.
  if (code & 0x40000) {
    if (!(code & 0x80) || !text || leaf_grid.editColumn < 0 || leaf_grid.editColumn >= leaf_grid.columnCount) return;
    FILE_DSCR* e = drct.FindItemAt(leaf_grid.editRow);
    if (e && leaf_grid.columns[leaf_grid.editColumn].key == 13) {
      TEXT<char16_t> comment(*text);
      DRCT::WriteMetadata(*e, -1, -1, nullptr, &comment);
    }
    return;
  }
  if (code & 0x80) {
    leaf_grid.SetState(WsChanged, 0, 0);
    if (row_expanded) CloseRowExpansion();
    SetFileFromEntry(drct.FindItemAt(row), row);
    WriteLeafText(WfRender);
    DepictCurrent();
    return;
  }
  if (code & 0x400) {
    if (leaf.IsValid() && target_type == 0x4000) EnterFolder();
    else if (manager && drct.FindItemAt(row)) OpenEntry(row);
    else if (!manager) Conclude(1);
    return;
  }
  if (code & 0x4) {
    if (location_desk.state & WsChanged) location_desk.ResetValue(WfRender);
    return;
  }
  if (code & 0x20000) {
    if (row_expanded) CloseRowExpansion();
    return;
  }
  if ((code & 0x80000) && target_type == 0x4000) {
    EnterFolder();
    return;
  }
  if ((code & 0x10) && data) {
    unsigned key = unsigned(reinterpret_cast<uintptr_t>(data));
    if (drct.SortByColumn(key)) {
      leaf_grid.update |= GRID_WDGT::Reload | WuRedraw;
      leaf_grid.Distribute();
      LocateLeaf(leaf, 0x200);
      leaf_grid.Render(AREA());
    }
    return;
  }
  if (code & 0x1000000) {
    LoadDirectory();
    leaf_grid.update |= GRID_WDGT::Reload;
    leaf_grid.Distribute();
  }
}

void PATH_SLCT::WriteLeafText(unsigned flags) { leaf_text.SetValue(TextValue(leaf), flags); }
