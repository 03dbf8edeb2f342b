// PAGE_FORM: the page properties dialog (form 13). What is known of one page
// (title, description, address, author, dates, who invoked it, where it was
// redirected from), a small preview, and the documents it uses in five lists
// (subpages, scripts, style sheets, fonts, images). Its buttons and list
// entries open the source, the structure, the headers and cookies dialogs,
// further properties and the element bubble.
#pragma once
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/List.h"
#include "widgets/Picture.h"
#include "widgets/TextField.h"

class DCMT;
class FREE_FONT;
class PAGE;

enum : unsigned {
  PropertiesSubpages = 1862, PropertiesScripts = 1863, PropertiesStyles = 1864, PropertiesFonts = 1865,
  PropertiesImages = 1866
};
enum : unsigned {
  PropertiesSource = 1030, PropertiesStructure = 1031, PropertiesHeaders = 1867, PropertiesCookies = 1868,
  PropertiesClose = 1026
};

class PAGE_FORM : public WDGT_MNGR {
public:
  enum { Rows = 9, Lists = 5, Buttons = 5 };
  enum { Subpages, Scripts, Styles, Fonts, Images };
  WDGT frame;
  ICON_WDGT preview;
  WDGT row_labels[Rows];
  TEXT_WDGT row_values[Rows];
  WDGT list_labels[Lists];
  LIST_WDGT lists[Lists];
  GATE_WDGT buttons[Buttons];
  PAGE* page = nullptr;
  FREE_FONT* label_font = nullptr;
  FREE_FONT* value_font = nullptr;
  FREE_FONT* list_font = nullptr;
  // Where the lists start (below the last information row).
  int lists_top = 0;

  ~PAGE_FORM() override;
  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void LoadFields(unsigned phase) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;

  // The list a document of a format code goes to; -1 for none. Documents
  // that no element holds are never subpages.
  static int ListOf(unsigned format, bool detached);

private:
  void AddRow(int row, int literal, const TEXT<char16_t>& text, int& y);
  void AddDocument(int list, DCMT* document);
  void FillLists();
  void PlaceLists(int y);
  void PlaceButtons();
};

WDGT_MNGR* MakePageProperties();
