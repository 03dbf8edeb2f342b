// The workspace's pick lists: the panel list (form 7, PNLS_FORM) of a
// subject's panels and the panel documents (form 12, ACQR_FORM) a web panel
// keeps. One list each; activating a row (double click or Return) concludes
// with the row's 'QUAD' number (panel number, document id) for the opener.
#pragma once
#include "widgets/Container.h"
#include "widgets/List.h"

class FREE_FONT;
class PRJC;
class WPNL;

enum : unsigned { PanelListId = 1851, PanelDocumentsId = 1861 };

// What both lists share: the list, its font and the pick.
class PICK_FORM : public WDGT_MNGR {
public:
  LIST_WDGT list;
  FREE_FONT* font = nullptr;

  ~PICK_FORM() override;
  // Escape ends the list at once, even with a row selected.
  int OnKeyPress(KYBD_EVNT& e) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;

protected:
  struct LOOK {
    int literal;  // the default title
    int width, height;
    unsigned listId;
    uint32_t listFlags;
    AREA listArea;
    int spacing, ground, weight, size;
  };
  // Configures the container and the list by the look; 0 without an object.
  int Build(const LOOK& look, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags, void* object);
  void AddRow(const char16_t* label, uint32_t number, bool selected);
};

class PNLS_FORM : public PICK_FORM {
public:
  PRJC* subject = nullptr;
  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void LoadFields(unsigned phase) override;
};

class ACQR_FORM : public PICK_FORM {
public:
  WPNL* panel = nullptr;
  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void LoadFields(unsigned phase) override;
};

WDGT_MNGR* MakePanelList();
WDGT_MNGR* MakePanelDocuments();
