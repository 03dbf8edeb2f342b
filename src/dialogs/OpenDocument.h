// FTCH_FORM: the open document dialog (form 10). An address field whose
// drop-down lists the browsing store's typed addresses, newest first, with
// their site icons; "Open on a new page" and "Renew from origin". OK gives
// the address as value and the two choices as result bits.
#pragma once
#include <memory>
#include <vector>

#include "widgets/Button.h"
#include "widgets/Combo.h"
#include "widgets/Container.h"

class ICON;
class SURF_MNGR;

enum : unsigned { FetchAddress = 1855, FetchNewPage = 1856, FetchRenew = 1857 };
enum : uint32_t { FetchNewPageBit = 0x1000000, FetchRenewBit = 0x2000000 };
// The drop-down is about to open (the combo's update flag).
enum : uint32_t { DeskOpening = 0x1 };

class FTCH_FORM : public WDGT_MNGR {
public:
  WDGT frame;
  DESK_WDGT address;
  FLAG_WDGT new_page;
  FLAG_WDGT renew;
  GATE_WDGT ok_button;
  GATE_WDGT cancel_button;
  SURF_MNGR* store;
  // The site icons the drop-down shows, held while it shows them.
  std::vector<std::shared_ptr<ICON> > shown_icons;

  FTCH_FORM();
  ~FTCH_FORM() override;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void OnWidgetUpdate(WDGT* widget, VRNT const& value, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  unsigned DumpFields(unsigned phase) override;

  // Rebuilds the drop-down from the typed addresses, or only refreshes the
  // icons that changed (what opening the drop-down does).
  void FillDropDown();
};

WDGT_MNGR* MakeOpenDocument();
