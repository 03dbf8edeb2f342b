// DWNL_FORM: the download prompt (form 25). Shows the file name and size of
// a download and offers to save it to a file or open it with an
// application; OK gives the path as value with the choice as result bits.
#pragma once
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/Picker.h"

class DCMT;

enum : unsigned { DownloadSave = 1897, DownloadTarget = 1898, DownloadOpen = 1899, DownloadOpener = 1900 };

class DWNL_FORM : public WDGT_MNGR {
public:
  DCMT* document = nullptr;  // kept alive by the download handler until the prompt closes
  WDGT frame;
  WDGT file_line;
  FORK_WDGT save_choice;
  SNAP_WDGT target;
  FORK_WDGT open_choice;
  SNAP_WDGT opener;
  GATE_WDGT ok_button, cancel_button;

  DWNL_FORM() = default;
  ~DWNL_FORM() override;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void LoadFields(unsigned phase) override;
  unsigned DumpFields(unsigned phase) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;

  // The file line: "File: " name, and the size in KB rounded up.
  static void FileLine(const DCMT& document, TEXT<char16_t>& out);
};

WDGT_MNGR* MakeDownloadPrompt();
