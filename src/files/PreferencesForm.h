// SORT_FORM: the content of form 22, the file manager's preferences: the
// interface language, the panel layout, how listings sort and filter, the
// subfolder preview and tooltips. OK writes them to the settings and tells
// the window which groups changed.
#pragma once
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/Frame.h"
#include "widgets/List.h"
#include "widgets/View.h"

// Ids of the dialog's own members.
enum : unsigned {
  SfLanguage = 1884, SfOnePanel = 1885, SfTwoPanels = 1886, SfThreePanels = 1887, SfUpperFirst = 1888,
  SfDigits = 1889, SfDotItems = 1890, SfFoldersTogether = 1891, SfFolderFilter = 1892, SfSubfolderPreview = 1893,
  SfTooltips = 2132
};

class SORT_FORM : public WDGT_MNGR, public VIEW_CLNT {
public:
  RING_WDGT frame_ring;
  LIST_WDGT language_list;
  RING_WDGT layout_ring;
  FORK_WDGT one_panel_fork, two_panel_fork, three_panel_fork;
  FLAG_WDGT uppercase_flag, digits_flag, dot_flag, folders_together_flag, folder_filter_flag, subfolder_preview_flag,
      tooltips_flag;
  GATE_WDGT accept_gate, cancel_gate;

  SORT_FORM() = default;
  ~SORT_FORM() override;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void LoadFields(unsigned phase) override;
  unsigned DumpFields(unsigned phase) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
};

// Lets the forms make form 22.
void RegisterPreferencesForm();
