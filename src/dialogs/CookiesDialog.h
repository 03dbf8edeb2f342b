// COOK_FORM: the cookies dialog (form 16): the cookies a page's document
// asked to set, parsed and checked as the browsing store would, with
// whether the check accepted them. The jar is neither read nor changed.
#pragma once
#include <vector>

#include "dialogs/PageGrid.h"
#include "net/Cookie.h"

class SURF_MNGR;

enum : unsigned { CookiesGrid = 1872 };

class COOK_FORM : public PAGE_GRID {
public:
  std::vector<COOK> cookies;
  SURF_MNGR* store;

  COOK_FORM();
  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void LoadFields(unsigned phase) override;
  const char16_t* LayColumnLabel(unsigned key) override;
  int LayCellValue(int row, unsigned key, CELL& cell) override;
  int LayRowCount() override { return int(cookies.size()); }
};

WDGT_MNGR* MakeCookiesDialog();
