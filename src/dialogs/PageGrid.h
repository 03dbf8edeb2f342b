// PAGE_GRID: what the headers and cookies dialogs share: opened with a page,
// titled with the page address's entity name, one read-only grid in a
// monospaced font whose activated row closes the dialog with OK and the row
// index as value.
#pragma once
#include "widgets/Container.h"
#include "widgets/Grid.h"

class DCMT;
class FREE_FONT;
class PAGE;

class PAGE_GRID : public WDGT_MNGR, public GRID_DATA {
public:
  PAGE* page = nullptr;
  FREE_FONT* font = nullptr;
  GRID_WDGT grid;

  ~PAGE_GRID() override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;

  // The page's document, null without a page.
  DCMT* Document() const;
  // Widens 8-bit text one byte to one unit.
  static void Widen(const TEXT<char>& from, TEXT<char16_t>& to);

protected:
  struct COLUMN {
    unsigned key;
    int width;
  };
  // Configures the dialog: 0 when the value is no page.
  int ConfigureGrid(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags,
                    int titleLiteral, unsigned gridId, PAIR size, const COLUMN* columns, int columnCount);
};
