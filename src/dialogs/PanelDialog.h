// PNLH_FORM: the panel properties dialog (form 6). Edits a panel's name,
// description, ground, zoom, opacity, page model with its sizes and the
// persistent storage flag; with any other value it fills a header record
// for a new panel.
#pragma once
#include "widgets/Button.h"
#include "widgets/Combo.h"
#include "widgets/Container.h"
#include "widgets/Frame.h"
#include "widgets/List.h"
#include "widgets/Picker.h"
#include "widgets/TextField.h"
#include "workspace/Panel.h"

enum : unsigned {
  PanelName = 1845, PanelDescription = 1846, PanelGround = 1847, PanelImage = 1848, PanelPersistent = 1849,
  PanelZoom = 2145, PanelOpacity = 2146, PanelModel = 2150, PanelOverlapWidth = 2151, PanelOverlapHeight = 2152,
  PanelIntervalX = 2153, PanelIntervalY = 2154
};
// Opening flag: a new panel (the caption only).
enum : uint32_t { PanelIsNew = 0x1000 };
enum : int { LiteralPanelNameRequired = 692 };
// The persistent field of a new panel's header.
enum : int32_t { PanelHeaderStored = 0x10 };

class PNLH_FORM : public WDGT_MNGR {
public:
  RING_WDGT frames[4];
  TEXT_WDGT name, description;
  SNAP_WDGT ground, image;
  DESK_WDGT zoom, opacity;
  WDGT model_label;
  LIST_WDGT model;
  TEXT_WDGT sizes[4];  // overlap width, overlap height, interval X, interval Y
  FLAG_WDGT persistent;
  GATE_WDGT ok_button, cancel_button;
  XPNL* panel = nullptr;
  PNLH header;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void LoadFields(unsigned phase) override;
  unsigned DumpFields(unsigned phase) override;
  int Conclude(unsigned code) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;

  // Blanks, an optional sign, then decimal digits up to anything else; 0
  // without digits. Clamped to the 32-bit range.
  static int32_t ParseNumber(const TEXT<char16_t>& text);
  // Percent to 16.16 and back, rounded as the panel stores them, in 64 bits
  // and clamped.
  static int32_t PercentToFixed(int32_t percent);
  static int32_t FixedToPercent(int32_t fixed);
};

WDGT_MNGR* MakePanelDialog();
