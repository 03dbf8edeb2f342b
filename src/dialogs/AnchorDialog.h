// ANCH_ITEM_FORM: the anchor dialog (form 31). Edits one bookmark of the
// browsing store (group, name, address, comment), or makes one for a page
// or an address when confirmed. OK writes under the store's mutex; a new
// group name makes a group entry, and the anchor moves to the end of its
// group's block.
#pragma once
#include "core/Nodes.h"
#include "widgets/Button.h"
#include "widgets/Combo.h"
#include "widgets/Container.h"
#include "widgets/TextField.h"

class ADDR;
class PBLC;
class SURF_MNGR;
struct ANCH;

enum : unsigned { AnchorName = 1920, AnchorAddress = 1921, AnchorComment = 1922, AnchorGroup = 1923 };
// Opening flag: a new anchor is being inserted.
enum : uint32_t { AnchorInserting = 0x1000 };

class ANCH_ITEM_FORM : public WDGT_MNGR {
public:
  WDGT frame;
  DESK_WDGT group_field;
  TEXT_WDGT name_field, address_field, comment_field;
  GATE_WDGT ok_button, cancel_button;
  ANCH* anchor = nullptr;
  PBLC* publication = nullptr;
  ADDR* address = nullptr;
  SURF_MNGR* store;

  ANCH_ITEM_FORM();
  ~ANCH_ITEM_FORM() override;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void LoadFields(unsigned phase) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  unsigned DumpFields(unsigned phase) override;
};

// The store's list node of an anchor record, null when it is not in the list
// (call under the store's mutex).
LIST<ANCH>::NODE* AnchorNode(LIST<ANCH>& list, const ANCH* anchor);
// The id of an anchor record: its list node's number, 0 when not listed.
unsigned AnchorId(LIST<ANCH>& list, const ANCH* anchor);
// Moves a node towards the head while the entry before it is of another
// group than g (it then ends after its group's block).
void PlaceInGroup(LIST<ANCH>& list, LIST<ANCH>::NODE* node, unsigned g);

WDGT_MNGR* MakeAnchorDialog();
