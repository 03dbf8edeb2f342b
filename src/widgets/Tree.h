// TREE_WDGT: a tree shown as an indented list. Every node is a row of the
// inner list; the row's depth is its key, and a row's children are the rows
// after it with a greater depth. A horizontal scroll bar below the list
// brings deep rows into view.
#pragma once
#include "core/Stock.h"
#include "widgets/Container.h"
#include "widgets/List.h"
#include "widgets/ScrollBar.h"

// The holder flags the tree hands on to its list.
inline constexpr uint32_t TreeListFlags = LfWrap | LfSeparators | LfMarked | LfMultiple | LfFollow | LfClearOnLeave | LfRounded |
                                         LfUnderline | LfIcons | LfMarks | LfBullets | LfDiamonds;

class TREE_WDGT : public WDGT_MNGR {
public:
  enum : unsigned { ListId = 1415, BarId = 1404 };
  // Flag of InsertLeave: the leaf is the first child of the row above it.
  enum : unsigned { FirstChild = 0x4000 };
  // Setter flags of the tree's value taken from its list: silent, drawn now,
  // and 0x10, the list not set again (as in the combo field).
  enum : unsigned { FromList = WfSilent | WfRender | 0x10 };
  enum : int { Indent = 25, BarHeight = 8 };
  // A row's icon cell before its name, and the room kept after the name.
  enum : int { RowLead = 26, RowTrail = 4 };

  LIST_WDGT list;
  ROLL_WDGT bar;
  ICON leafIcon;
  ICON branchIcon;
  int32_t depth;       // the greatest row depth
  int32_t offset;      // horizontal offset of the list and the bar
  int32_t currentRow;  // the row last made current
  uint8_t viewportDue; // the viewport must be recomputed

  TREE_WDGT();
  ~TREE_WDGT() override;

  int OnFocusIn(FCLZ_EVNT& e) override;
  int OnMessage(MSSG_EVNT& e) override;
  int Configure(unsigned id, char16_t const* label, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void Distribute() override;
  void Erase() override;
  void OnWidgetUpdate(WDGT* widget, VRNT const& value, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;

  void SetColors(int text, int ground, int surround, unsigned flags);
  void SetFont(FREE_FONT* font, unsigned flags);
  int SetPoster(STCK_INDX picture, int alpha, unsigned flags);
  void SetIcons(STCK_INDX leaf, STCK_INDX branch);
  bool MakeRootNode(const char16_t* label);
  bool InsertLeave(const char16_t* label, VRNT value, int n, unsigned flags);
  int LocateBranch(TEXT<char16_t>& label, int n);
  void RetractBranch(int n);
  bool RemoveBranch(int n, unsigned flags);
  int SetCurrent(int n, unsigned flags);
  void SetViewable(int n, unsigned flags);

  int RowCount() const { return list.optionCount; }
  // The depth of a row (-1 when there is none).
  int DepthOf(int n);
  // The pixels a row needs from its indentation to the end of its name.
  int RowExtent(int n);

private:
  void TreeDefaults();
  // The greatest remaining row depth; marks the viewport.
  void MeasureDepth();
};
