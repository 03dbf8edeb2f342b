// FILE_FIND_FORM: the content of form 19, where the user states what to look
// for (a name, an expression inside text files, a colour tag, categories and
// three options). It edits the program's one find record; OK writes the
// fields back and the file manager then searches.
#pragma once
#include "widgets/Button.h"
#include "widgets/Combo.h"
#include "widgets/Container.h"
#include "widgets/Frame.h"
#include "widgets/TagList.h"
#include "widgets/TextField.h"

struct FILE_CARD;

// Ids of the dialog's own members.
enum : unsigned {
  FindExpressionFlag = 1832, FindTagButton = 1874, FindCategories = 1875, FindAllCategories = 1876,
  FindCommented = 1877, FindSubfolders = 1878, FindTagPalette = 1958
};

// The categories history holds at most this many texts.
enum : int { CategoryHistoryLimit = 100 };

class FILE_FIND_FORM : public WDGT_MNGR {
public:
  FILE_CARD* card = nullptr;
  TAGS_POPUP tag_palette;

  RING_WDGT frame_ring;
  TEXT_WDGT name_text, content_text;
  WDGT category_label;
  GATE_WDGT tag_gate;
  DESK_WDGT category_desk;
  FLAG_WDGT expression_flag, all_categories_flag, commented_flag, subfolders_flag;
  GATE_WDGT accept_gate, cancel_gate;

  FILE_FIND_FORM() = default;
  ~FILE_FIND_FORM() override;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void LoadFields(unsigned phase) override;
  unsigned DumpFields(unsigned phase) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  int OpenTagPalette();

private:
  void ShowTag(int tag, unsigned flags);
};

// Puts a committed category text first in the history (an equal one moves
// there; the oldest goes beyond the limit).
void RememberCategoryText(const TEXT<char16_t>& text);
// Removes the first history text equal to the given one.
void ForgetCategoryText(const TEXT<char16_t>& text);

// Lets the forms make form 19.
void RegisterFindForm();
