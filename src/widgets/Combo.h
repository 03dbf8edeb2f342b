// DESK_WDGT: an editable text field over a drop-down list of choices; the
// list's right end stays visible as the drop-down button. With holder flag
// 0x10000000 the list keeps a history of the texts committed in the field.
#pragma once
#include "widgets/Container.h"
#include "widgets/List.h"
#include "widgets/TextField.h"

inline constexpr uint32_t WhHistory = 0x10000000;  // combo field: keep a history

// The holder flags the combo hands on to its list.
inline constexpr uint32_t DeskListFlags =
    LfWrap | LfSelectFirst | LfSeparators | LfMarked | LfIcons | LfMarks | LfBullets | LfDiamonds;

// Flags of SetValue: leave the text field, or the list, as it is.
enum : uint32_t { DsKeepText = 0x8, DsKeepList = 0x10 };

// Option flags of a committed text in the list: found again by its key, so
// that it moves to the top instead of being doubled, and 0x400, kept with it.
inline constexpr uint32_t HistoryOption = LoMoveByKey | 0x400;

// Codes the combo tells its holder besides the common ones.
enum : uint32_t {
  DnChosen = 0x200,        // an option of the list was chosen
  DnInserted = 0x2000000,  // a committed text became the first option
  DnRemoved = 0x4000000,   // an empty commit removes the current option: its index
};

class DESK_WDGT : public WDGT_MNGR {
public:
  enum : unsigned { TextId = 1413, ListId = 1414 };

  TEXT_WDGT text;
  LIST_WDGT list;
  uint8_t typed;  // the last key went to the text field

  DESK_WDGT();
  ~DESK_WDGT() override;

  int OnKeyPress(KYBD_EVNT& e) override;
  int OnKeyRelease(KYBD_EVNT&) override { return 0; }
  int OnMessage(MSSG_EVNT& e) override;
  int Configure(unsigned id, char16_t const* label, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void SetValue(VRNT value, unsigned flags) override;
  int LayGuide(PAIR point, TEXT<char16_t>& text) override;
  int Planify(PAIR& size, int width) override;
  void Distribute() override;
  void Erase() override;
  operator TEXT_WDGT*() override { return &text; }
  int OnWidgetDeploy(WDGT* widget, AREA& area, AREA anchor, PAIR offset, WDGT* owner, unsigned flags) override;
  void OnWidgetUpdate(WDGT* widget, VRNT const& value, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;

  void SetColors(int text, int ground, int surround, unsigned flags);
  void SetFont(FREE_FONT* font, unsigned flags);
  void SetBorder(int width, unsigned style, int colour) { text.SetBorder(width, style, colour); }
  void SetLabel(char16_t const* label, unsigned flags) { text.SetLabel(label, flags); }
  int SetEnabled(int on, unsigned flags);
  void IntegrateValue(TEXT<char16_t>& text);

private:
  void DeskDefaults();
  int ReturnRule(KYBD_EVNT& e, int open);
  int EscapeRule(KYBD_EVNT& e);
};

// An owned copy of a text as a value (tag 0x445541CC).
VRNT OwnedText(const TEXT<char16_t>& text);
