// HTTP_FORM: the headers dialog (form 15): the header lines kept with a
// page's document, name and value, in the order they were kept.
#pragma once
#include "core/Uri.h"
#include "dialogs/PageGrid.h"

enum : unsigned { HeadersGrid = 1870 };

class HTTP_FORM : public PAGE_GRID {
public:
  LIST<BTKV> headers;  // the dialog's own copy

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void LoadFields(unsigned phase) override;
  const char16_t* LayColumnLabel(unsigned key) override;
  int LayCellValue(int row, unsigned key, CELL& cell) override;
  int LayRowCount() override { return headers.count; }
};

WDGT_MNGR* MakeHeadersDialog();
