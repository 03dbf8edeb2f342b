// FIND_RSLT_FORM: the content of form 20, the window that lists what a
// search found (under a header repeating the criteria) and sends the
// selected paths to the file manager for an action (open, go to, copy, cut,
// link, new variant, compress, remove) while it stays open.
#pragma once
#include "core/Nodes.h"
#include "core/Text.h"
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/Frame.h"
#include "widgets/List.h"
#include "widgets/MenuWidget.h"

class FREE_FONT;
struct FILE_CARD;

// Ids of the dialog's own members.
enum : unsigned { ResultList = 1880, ResultMenu = 1398, ResultFind = 1052 };

class FIND_RSLT_FORM : public WDGT_MNGR {
public:
  enum { ActionCount = 5 };

  LIST<TEXT<char16_t> > results;
  FILE_CARD* card = nullptr;
  FREE_FONT* list_font = nullptr;
  MENU_WDGT* context_menu = nullptr;

  RING_WDGT frame_ring;
  WDGT name_label, content_label;
  GATE_WDGT tag_gate;
  WDGT category_label, commented_label;
  RING_WDGT lower_rule;
  LIST_WDGT result_list;
  RING_WDGT empty_ring;
  WDGT empty_label;
  GATE_WDGT open_gate, copy_gate, cut_gate, variant_gate, compress_gate;
  GATE_WDGT find_gate;

  FIND_RSLT_FORM() = default;
  ~FIND_RSLT_FORM() override;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void Distribute() override;
  void LoadFields(unsigned phase) override;
  int OnKeyPress(KYBD_EVNT& e) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  int OpenMenu(VRNT value);
  // Sends the selected paths to the holder as the action; false when none.
  bool SendSelection(unsigned action);

private:
  GATE_WDGT* Actions(int i);
  bool Added(const WDGT& w) const { return w.holder == this; }
};

// Lets the forms make form 20.
void RegisterFindResults();
