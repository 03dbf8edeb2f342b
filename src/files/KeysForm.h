// HACK_FORM: the content of form 24, a read-only list of keyboard shortcuts
// in two columns (what a key does, and the key as menus write it), from a
// table of rows ended by a row whose label is null.
#pragma once
#include "widgets/Container.h"
#include "widgets/Frame.h"

class FREE_FONT;

class HACK_FORM : public WDGT_MNGR {
public:
  enum { RowLimit = 32 };

  RING_WDGT frame_ring;
  WDGT function_labels[RowLimit];
  WDGT key_labels[RowLimit];
  FREE_FONT* label_font = nullptr;
  FREE_FONT* key_font = nullptr;
  int rows = 0;

  HACK_FORM() = default;
  ~HACK_FORM() override;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
};

// Lets the forms make form 24.
void RegisterKeysForm();
