// FONT_SLCT: the font dialog (form 37). A list of font families (the
// shipped ones and the system's), bold and italic boxes and a preview text in
// the chosen family. Opened with the current family name as value; choosing a
// family concludes with 1 and the family name as an owned text value. Bold,
// italic and the preview size ('-' and '+') shape only the preview.
#pragma once
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/Frame.h"
#include "widgets/List.h"
#include "widgets/TextField.h"

class FREE_FONT;

class FONT_SLCT : public WDGT_MNGR {
public:
  enum : unsigned { ListId = 2085, BoldId = 2086, ItalicId = 2087, PreviewId = 2088 };
  enum : unsigned { Regular = 1, Bold = 2, Upright = 4, Italic = 8, NoFamily = 0x80000000 };
  enum : int { StartSize = 19, MinSize = 9, MaxSize = 50, PreviewGround = 0xFFBBCC };

  LIST_WDGT familyList;
  RING_WDGT frame;
  FLAG_WDGT boldBox;
  FLAG_WDGT italicBox;
  TEXT_WDGT preview;
  TEXT<char16_t> family;
  uint32_t styleBits;
  int32_t size;
  FREE_FONT* previewFont;
  uint8_t boldWish, italicWish;

  FONT_SLCT();
  ~FONT_SLCT() override;

  int OnKeyPress(KYBD_EVNT& e) override;
  int Configure(unsigned id, char16_t const* label, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void Distribute() override;
  void Erase() override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  void LoadFields(unsigned flags) override;
  unsigned DumpFields(unsigned flags) override;

  // The families to offer, sorted without regard to case: the shipped ones
  // (capitalised, with every face) and the system's with their style bits.
  static void ListFamilies(LIST<TEXT<char16_t> >& out);

private:
  void FontDefaults();
  void FillList();
  void LoadPreview();
};
