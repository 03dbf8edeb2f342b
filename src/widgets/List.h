// LIST_WDGT: the toolkit's list, a column of options (label, value, icon,
// 64-bit key, flags) shown as a list box or as a drop-down field whose rows
// open in a panel below it (a satellite window of the view). It also serves
// as check list, tree rows and the combo field's drop-down. The list is the
// holder of its one inner widget, a vertical scroll bar (id 1405).
#pragma once
#include <cstdint>

#include "core/Nodes.h"
#include "core/Stock.h"
#include "imaging/Resources.h"
#include "widgets/ScrollBar.h"
#include "widgets/Widget.h"

class ICON;

// Option flags.
enum : uint32_t {
  LoSavedDisabled = 0x1, LoSavedSelected = 0x4, LoMoveByKey = 0x10, LoBranch = 0x20, LoExpanded = 0x40,
  LoIndented = 0x80, LoColumns = 0x100, LoValueFromLabel = 0x200, LoTreeRow = 0x8000, LoDisabled = 0x1000000,
  LoSelected = 0x4000000
};

// List flags (given to Configure).
enum : uint32_t {
  LfCheck = 0x8, LfReturnGivesFocus = 0x10, LfWrap = 0x40, LfSelectFirst = 0x80, LfSeparators = 0x400,
  LfMarked = 0x800, LfFrozen = 0x1000, LfNarrow = 0x4000, LfMultiple = 0x10000, LfDropDown = 0x20000,
  LfFollow = 0x40000, LfClearOnLeave = 0x80000, LfRounded = 0x100000, LfNoBar = 0x200000,
  LfUnderline = 0x400000, LfIcons = 0x800000, LfMarks = 0x1000000, LfBullets = 0x2000000,
  LfDiamonds = 0x4000000, LfSupplied = 0x8000000, LfTellLeave = 0x80000000
};

// Selection and movement modes (SetSelected, SetCurrent).
enum : uint32_t {
  LmAdd = 0x1, LmToggle = 0x2, LmRemove = 0x4, LmRange = 0x8, LmKeep = 0x10, LmNoSelect = 0x20,
  LmTellCurrent = 0x80, LmCentre = 0x200, LmFromBar = 0x40000  // the scroll bar moved: leave it, tell
};

// Colours of the list's looks.
enum : int32_t {
  ListGround = 0xF4F2F8,
  ListMarkedGround = 0xCC8888,     // a selected row of a marked list
  ListFocusedGround = 0xBADEFC,    // a selected row, or the field, while focused
  ListSelectedGround = 0xCFDCF5,
  ListDropGround = 0xEEFFEE,       // the drop target highlight
  ListRoundedFocused = 0xAACCFF,
  ListMarkedFrame = 0x7A7A7A,      // also the strip's lower rule
  ListCurrentFrame = 0x9EC6E0,
  ListSeparator = 0x806060,        // also the open panel's frame
  ListDisabledGround = WidgetGround,  // also the dropper button
  ListDropperInk = WidgetInk,
  ListDisabledInk = WidgetDisabledInk,
  ListStripText = 0x604860,
  ListBarTrack = 0xDFDFDF,
};

// How a row is drawn, chosen from its state and the list's flags.
enum : int {
  LookPlain = 0, LookSelected = 1, LookFocused = 2, LookRounded = 3, LookChecked = 4, LookMarked = 5,
  LookDropTarget = 6
};

// Codes the list tells its holder besides the common ones.
enum : uint32_t { LnContextKey = 0x1000, LnStripClick = 0x8000, LnPointerLeft = 0x400000 };

class LIST_WDGT : public WDGT, public WDGT_HLDR {
public:
  enum : unsigned { BarId = 1405 };

  struct OPTN {
    TEXT<char16_t> label;
    VRNT value;
    ICON* icon;
    int64_t key;
    uint32_t flags;
    OPTN() : icon(nullptr), key(0), flags(0) {}
  };

  LIST<OPTN> options;
  int32_t optionCount;
  int32_t visibleRows;    // 0 while no rows are shown
  int32_t rowHeight;
  int32_t rowsSetting;    // wanted rows; 0 or less: as many as fit (a panel: 25)
  int32_t labelWidth;     // caption column left of the list
  int32_t dropperWidth;
  int32_t fieldHeight;    // field strip above the rows of a list box
  int32_t rowSpacing;
  int32_t indentStep;     // per tree level; column width of tab-separated labels
  TEXT<char16_t> fieldText;
  TILE poster;
  AREA fieldBox;
  AREA panelArea;
  AREA rowArea;
  PAIR textOrigin;
  PAIR scroll;
  ROLL_WDGT bar;
  int32_t current;
  int32_t savedCurrent;
  int32_t anchor;
  int32_t hoverRow;
  int32_t paintedCurrent;
  uint8_t dropKinds;
  uint8_t hoverPart;      // 2 over the inner scroll bar
  uint8_t labelWidthFixed, spacingFixed, stripStyle, pressInStrip, pressOnBar, pressOnRow;
  uint8_t dropsRefused;

  LIST_WDGT();
  ~LIST_WDGT() override;

  int OnFocusIn(FCLZ_EVNT& e) override;
  int OnFocusOut(FCLZ_EVNT& e) override;
  int OnKeyPress(KYBD_EVNT& e) override;
  int OnButtonPress(CRSR_EVNT& e) override;
  int OnButtonRelease(CRSR_EVNT& e) override;
  int OnCursorMove(CRSR_EVNT& e) override;
  int OnCursorEnter(CRSR_EVNT& e) override;
  int OnCursorLeave(CRSR_EVNT& e) override;
  int OnMessage(MSSG_EVNT& e) override;

  int Configure(unsigned id, char16_t const* label, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void SetValue(VRNT value, unsigned flags) override;
  int LayGuide(PAIR point, TEXT<char16_t>& text) override;
  int Planify(PAIR& size, int width) override;
  void Distribute() override;
  void Render(AREA area) override;
  int IsValid() override;
  void Erase() override;

  VIEW* LayWidgetView(WDGT* widget) override;
  GRPH* LayWidgetPort(WDGT* widget, PAIR& offset, AREA& clip, unsigned mode) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;

  // Options (indexes 0-based; out of range: the empty result).
  int InsertOption(char16_t const* label, VRNT value, ICON* icon, int position, int64_t key, unsigned flags);
  int RemoveOption(int index);
  void ClearOptions();
  void ResetOptions();
  TEXT<char16_t>& LayOptionLabel(int index);
  void SetOptionLabel(int index, char16_t const* text);
  VRNT const& LayOptionValue(int index);
  void SetOptionValue(int index, VRNT value);
  ICON* LayOptionIcon(int index);
  void SetOptionIcon(int index, ICON* icon);
  int LayOptionFlag(int index, unsigned bits);
  void SetOptionFlag(int index, unsigned bits, int on);
  OPTN* LayOption(int index);

  // Selection and the current option.
  int SetSelected(OPTN* option, unsigned mode);
  int SetSelected(int index, unsigned mode);
  int SetSelected(VRNT const& value, unsigned mode);
  int LaySelected(int k);
  void ClearSelection(unsigned flags);
  int SetCurrent(int index, unsigned mode);
  void SetViewable(int index, unsigned flags);
  void SetViewport(int x, int y, unsigned flags);
  int LetterToRange(int character);
  int SetPoster(STCK_INDX index, int amount, unsigned flags);

  // Layout and painting helpers.
  int DeployPanel(int open, unsigned flags);
  void RenderDropper(GRPH& g, AREA field);
  void RenderSwitch(GRPH& g, int x, int y, unsigned flags);
  int PixelToRange(PAIR point);
  PAIR RangeToPixel(int index);

  int IsDropDown() const { return (holderFlags & LfDropDown) != 0; }
  int IsPanelOpen() const { return (state & WsDeployed) != 0; }

private:
  void ListDefaults();
  void FreeOptions();
  int IndexOf(OPTN* option);
  int Selectable(const OPTN& o) const { return !(o.flags & (LoDisabled | LoBranch)); }
  int AnySelected();
  int ViewHeight() const { return rowArea.bottom - rowArea.top; }
  int Content() const { return optionCount * rowHeight; }
  void RenderRow(GRPH& g, int index, OPTN* option, int top);
  void Commit();
  void GiveUpFocus();
  int FieldStripContains(PAIR p) const;
  void Unfold(OPTN* option, unsigned code);
};
