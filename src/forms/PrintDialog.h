// PRNT_SLCT: the print setup dialog (form 38). The user picks one of the
// system's printers and sets, for it, the paper size, orientation, sides,
// resolution, margins, scope, copies and collation, scaling and five page
// options. The dialog edits one printer description of the global data;
// OK writes the fields back into it and makes it the current printer.
// Opened with a 'PRNT' record value (the printer to edit) or without one
// (the system's default printer is taken).
#pragma once
#include "widgets/Button.h"
#include "widgets/Combo.h"
#include "widgets/Container.h"
#include "widgets/Frame.h"
#include "widgets/List.h"
#include "widgets/TextField.h"

class PRNT;

class PRNT_SLCT : public WDGT_MNGR {
public:
  enum : unsigned {
    PrinterListId = 2090, PaperListId = 2091, WidthId = 2092, LengthId = 2093, PortraitId = 2094,
    LandscapeId = 2095, OneSideId = 2096, BothSidesId = 2097, ResolutionId = 2098, LeftId = 2099,
    RightId = 2100, TopId = 2101, BottomId = 2102, AllId = 2103, SelectionId = 2104, FromPageId = 2105,
    FromFieldId = 2106, ToFieldId = 2107, CopiesId = 2108, CollateId = 2109, ScalingId = 2110,
    FirstOptionId = 2111, OkId = GateOk, CancelId = GateCancel
  };
  enum : int { OptionCount = 5 };
  static constexpr uint32_t PrinterTag = 0x50524E54;  // "PRNT"

  RING_WDGT printerFrame;
  LIST_WDGT printerList;
  RING_WDGT paperFrame;
  LIST_WDGT paperList;
  TEXT_WDGT widthField;
  WDGT widthUnit;
  TEXT_WDGT lengthField;
  WDGT lengthUnit;
  RING_WDGT orientationFrame;
  FORK_WDGT portrait, landscape;
  RING_WDGT sidesFrame;
  FORK_WDGT oneSide, bothSides;
  RING_WDGT resolutionFrame;
  LIST_WDGT resolutionList;
  RING_WDGT marginFrame;
  TEXT_WDGT leftField;
  WDGT leftUnit;
  TEXT_WDGT rightField;
  WDGT rightUnit;
  TEXT_WDGT topField;
  WDGT topUnit;
  TEXT_WDGT bottomField;
  WDGT bottomUnit;
  RING_WDGT scopeFrame;
  FORK_WDGT allPages, selectionOnly, pageRange;
  TEXT_WDGT fromField, toField;
  RING_WDGT copiesFrame;
  TEXT_WDGT copiesField;
  FLAG_WDGT collateBox;
  RING_WDGT scalingFrame;
  DESK_WDGT scalingField;
  WDGT percentUnit;
  RING_WDGT optionFrame;
  FLAG_WDGT optionBoxes[OptionCount];
  GATE_WDGT okButton, cancelButton;
  PRNT* printer;  // not owned: the global data keeps it

  PRNT_SLCT();
  ~PRNT_SLCT() override;

  int Configure(unsigned id, char16_t const* label, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void Erase() override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  void LoadFields(unsigned flags) override;
  unsigned DumpFields(unsigned flags) override;

  // A field's whole number: spaces, an optional sign, then decimal digits up
  // to the first other character; 0 without digits, saturated to int.
  static int ReadWhole(const TEXT<char16_t>& text);

private:
  void FillPrinters();
  void LoadPrinter(unsigned setter);
  void TurnMargins(int toLandscape);
};
