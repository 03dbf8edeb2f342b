// LYRS_FORM: the layer switcher (form 8). A frameless list of a panel's
// layers in the page cycling order, starting on the layer after the active
// one (before it with flag 0x80); arrows and Page Up/Down move, releasing
// Control or activating a row picks it ('QUAD' layer number).
#pragma once
#include "widgets/Container.h"
#include "widgets/List.h"

class FREE_FONT;
class XPNL;

enum : unsigned { LayerSwitcherList = 1853 };
// Opening flag: start on the layer before the active one.
enum : uint32_t { SwitchBackwards = 0x80 };

class LYRS_FORM : public WDGT_MNGR {
public:
  XPNL* panel = nullptr;
  FREE_FONT* font = nullptr;
  LIST_WDGT list;

  ~LYRS_FORM() override;
  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  int OnKeyPress(KYBD_EVNT& e) override;
  int OnKeyRelease(KYBD_EVNT& e) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
};

WDGT_MNGR* MakeLayerSwitcher();
