// HSTR_FORM: the history dialog (form 11). One grid row per visit episode
// of the browsing store, oldest first: time, site icon, title, address. It
// opens on the newest row, loads the site icons one per idle call from the
// newest down, and closes with the activated row's address as its value.
#pragma once
#include <memory>

#include "widgets/Container.h"
#include "widgets/Grid.h"

class FREE_FONT;
class ICON;
class SURF_MNGR;
struct EPSD;

enum : unsigned { HistoryGrid = 1859 };
// Control-H: the letter h with the control modifier.
enum : unsigned { HistoryCancelKey = 0x40068 };

class HSTR_FORM : public WDGT_MNGR, public GRID_DATA {
public:
  enum : unsigned { TimeColumn = 1, IconColumn = 2, TitleColumn = 3, AddressColumn = 4 };
  int row_count = 0;
  std::unique_ptr<ICON[]> icons;
  int icon_count = 0;
  int next_icon = -1;
  bool loader_visible = false;
  int redraws = 0;  // grid redraws the icon loader asked for
  ICON* default_icon = nullptr;
  FREE_FONT* grid_font = nullptr;
  FREE_FONT* address_font = nullptr;
  GRID_WDGT grid;
  SURF_MNGR* store;

  HSTR_FORM();
  ~HSTR_FORM() override;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void LoadFields(unsigned phase) override;
  void Distribute() override;
  int OnKeyPress(KYBD_EVNT& e) override;
  int OnIdle(unsigned ticks) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;

  int LayCellValue(int row, unsigned key, CELL& cell) override;
  int LayRowCount() override { return row_count; }

  // A copy of the episode at a row (under the store's mutex); false when
  // the history is shorter now.
  bool EpisodeAt(int row, EPSD& out);
};

WDGT_MNGR* MakeHistoryDialog();
