// FIND_FORM: the find in page dialog (form 17). Edits the program's find
// card (term and five options) and tells its client, the page, whether to
// start a new search (1053) or go on with the current one (1054); it stays
// open while the user searches.
#pragma once
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/TextField.h"

struct FIND_CARD;

enum : unsigned {
  FindTermField = 1829, FindWholeWord = 1830, FindMatchCase = 1831, FindExpression = 1832, FindPanelwide = 1833,
  FindWrapAround = 1834
};
// The page's result code of the dialog.
enum : unsigned { FindResultCode = 1828 };

class FIND_FORM : public WDGT_MNGR {
public:
  enum { Options = 5 };
  WDGT frame;
  TEXT_WDGT term;
  FLAG_WDGT options[Options];
  GATE_WDGT find_button;
  FIND_CARD* card = nullptr;

  FIND_FORM() = default;
  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void LoadFields(unsigned phase) override;
  unsigned DumpFields(unsigned phase) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
};

WDGT_MNGR* MakeFindInPage();
