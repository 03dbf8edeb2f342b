// NVGT_TOOL: the navigation tool bar of the browsing window: back and
// forward with their history lists, history and open-address buttons, the
// address field with the typed addresses of the browsing store, toggles to
// open links on a new page and to renew pages from their origin, buttons to
// add an anchor, to zoom and to change the opacity through a pop-up slider,
// buttons to page through search results and one to close the panel. Its
// value is the window's current layer; it reports every member's
// notification to the window with bit 0x40000000 added.
#pragma once
#include "widgets/Button.h"
#include "widgets/Combo.h"
#include "widgets/Container.h"
#include "widgets/Slider.h"

class MAIN_LINK;
class ZLYR;

// Bit the tool bar adds to every notification it passes on.
inline constexpr uint32_t ToolPassed = 0x40000000;

class NVGT_TOOL : public WDGT_MNGR {
public:
  enum { FirstButtons = 6, LaterButtons = 9 };
  GATE_WDGT first[FirstButtons];   // 1481, 1479, 1786, 1480, 1482, 1787
  DESK_WDGT address;               // 1478
  GATE_WDGT later[LaterButtons];   // 1788, 1789, 1796, 1792, 1795, 1797, 1799, 1798, 1192
  RULE_WDGT slider;                // 1407, a pop-up
  FREE_FONT* smallFont;
  FREE_FONT* largeFont;
  MAIN_LINK* link;                 // null: the program's

  NVGT_TOOL();
  ~NVGT_TOOL() override;

  int OnMessage(MSSG_EVNT& e) override;
  int Configure(unsigned id, char16_t const* label, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void Erase() override;
  void OnWidgetUpdate(WDGT* widget, VRNT const& value, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  void LoadFields(unsigned phase) override;

  // Refreshes the four history buttons for the layer; the enabled bit of the last.
  int RefreshJumpers(ZLYR* layer, unsigned flags);
  // Opens the slider for zoom (1407) or opacity (1408); the kind, or 0.
  unsigned StartSliding(unsigned kind, int value);
  void StopSliding();

  // The member of an id, or null.
  GATE_WDGT* Button(unsigned id);
  ZLYR* Layer() const;
  // Fills the address field's list from the browsing store, reading its
  // file first when the store has not read it yet.
  void RefreshTypedAddresses();

private:
  MAIN_LINK& Link();
  void ReleaseFonts();
};
