// ANCH_BASE_FORM: the anchors dialog (form 30). The browsing store's
// bookmarks as a foldable list: group entries, and under each expanded
// group its anchors, indented. A pop-up menu inserts, modifies or removes an
// entry (inserting and modifying run the anchor dialog); activating an
// anchor closes the dialog with its address.
#pragma once
#include <memory>
#include <vector>

#include "widgets/Container.h"
#include "widgets/List.h"
#include "widgets/MenuWidget.h"
#include "widgets/ViewClient.h"

class FREE_FONT;
class ICON;
class SURF_MNGR;
struct ANCH;

enum : unsigned { AnchorList = 1917, AnchorInsert = 1028, AnchorModify = 1029, AnchorRemove = 1060 };
// Result codes of the anchor dialog run from here.
enum : unsigned { AnchorInsertResult = 1918, AnchorModifyResult = 1919 };
// Update flags of the list: a group collapses or expands.
enum : uint32_t { ListCollapse = 0x2, ListExpand = 0x4 };
// The label of an anchor and its comment are joined by this.
inline constexpr char16_t AnchorCommentSeparator[] = u"  -  ";

class ANCH_BASE_FORM : public WDGT_MNGR, public VIEW_CLNT {
public:
  struct ICON_RECORD {
    std::unique_ptr<ICON> icon;
    int serial = 0;
    unsigned anchor = 0;  // 0: nothing (more) to load
  };
  FREE_FONT* font = nullptr;
  LIST_WDGT list;
  MENU_WDGT menu;
  std::vector<ICON_RECORD> records;
  int serials = 0;
  int redraws = 0;  // list redraws asked by the icon loader
  SURF_MNGR* store;

  ANCH_BASE_FORM();
  ~ANCH_BASE_FORM() override;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void LoadFields(unsigned phase) override;
  int OnIdle(unsigned ticks) override;
  void OnWidgetUpdate(WDGT* widget, VRNT const& value, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  void OnFormResult(unsigned code, VRNT const& value, unsigned bits) override;

  // Opens the pop-up menu for an entry (null: over no entry) at a point.
  void AnchorMaintenance(ANCH* entry, int x, int y);
  // Runs the anchor dialog modally on an entry.
  virtual void RunAnchorDialog(ANCH* entry, unsigned resultCode, unsigned flags);
  // The label a row shows for an anchor: its name or address, and its
  // comment, white space runs made one blank.
  static void AnchorLabel(const ANCH& anchor, TEXT<char16_t>& out);

private:
  ANCH* EntryOf(VRNT const& value);
  void RemoveEntry(ANCH* entry);
};

WDGT_MNGR* MakeAnchorsDialog();
