// OPNR_FORM: the content of form 23, the table of openers (file type,
// application) of the global data. Every edit changes the global list at
// once; there is no OK. A click on a row's program cell drops a combo of
// the installed applications over it; the icon cell opens a program picker
// (form 35 in open mode).
#pragma once
#include <cstdint>

#include "core/Nodes.h"
#include "sys/Gadgets.h"
#include "sys/Opener.h"
#include "widgets/Button.h"
#include "widgets/Combo.h"
#include "widgets/Container.h"
#include "widgets/Grid.h"
#include "widgets/Picture.h"
#include "widgets/ViewClient.h"

class FREE_FONT;

// Member ids.
enum : unsigned {
  OfCloseGate = 1026,
  OfInsertGate = 1028,
  OfProgramDesk = 1055,
  OfRemoveGate = 1060,
  OfResetGate = 1072,
  OfOpenerGrid = 1895,
};

// Column keys of the table.
enum : unsigned { OcType = 1, OcProgram = 2, OcApplication = 3, OcPicker = 4 };

// The result code under which the program picker answers.
enum : unsigned { OfPickerResult = 1928 };

// The dialog's size.
enum : int { OpenersFormWidth = 650, OpenersFormHeight = 350 };

class OPNR_FORM : public WDGT_MNGR, public VIEW_CLNT, public GRID_DATA {
public:
  ICON_WDGT emblem_icon;
  WDGT heading;
  GRID_WDGT opener_grid;
  DESK_WDGT program_desk;
  GATE_WDGT insert_gate;
  GATE_WDGT remove_gate;
  GATE_WDGT reset_gate;
  GATE_WDGT close_gate;

  ICON row_icon;                 // shown in the picker cell of the edited row
  FREE_FONT* grid_font = nullptr;
  FREE_FONT* heading_font = nullptr;
  LIST<WTKV> applications;       // {name, executable}, sorted by name
  int32_t edited_row = -1;

  OPNR_FORM() = default;
  ~OPNR_FORM() override;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void LoadFields(unsigned phase) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  void OnFormResult(unsigned code, VRNT const& value, unsigned bits) override;

  const char16_t* LayColumnLabel(unsigned key) override;
  int LayCellValue(int row, unsigned key, CELL& cell) override;
  int LayRowCount() override;

  // Changes a row's type (column 1: text) or program (column 2: name text,
  // application text2); 0 when the row has no opener.
  int ModifyEntry(int row, unsigned column, const TEXT<char16_t>& text, const TEXT<char16_t>& text2);
  // Drops the application combo over the row's program cell.
  void OpenCandidates(int row);
  // The row of a new opener (or of the last one while it has no type).
  int AppendEntry();
  int RemoveEntry(int row);
  void CloseCandidates();

  // A typed file type as stored: blanks trimmed, a leading "*" and "." gone.
  static void NormalizeType(TEXT<char16_t>& type);

private:
  OPNR* OpenerAt(int row);
  void Relayout(int row, unsigned flags, int offset);
  void OnGridNotify(VRNT const& value, void* data, unsigned code);
  void OnDeskNotify(VRNT const& value, unsigned code);
  void ResetOpeners();
};

// Sorts {name, executable} pairs by name in UTF-16 unit order (capitals
// first), as the application lists show them.
void SortApplications(LIST<WTKV>& applications);

// Lets the forms make form 23.
void RegisterOpenersForm();
