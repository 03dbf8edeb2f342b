// VRSN_FORM: the about box (form 32). The product picture, version,
// platform, installation and data folders, and the credits of the outside
// parties the program uses, read from "inf/credits.txt".
#pragma once
#include "widgets/Container.h"
#include "widgets/Picture.h"
#include "widgets/TextField.h"

class FREE_FONT;

class VRSN_FORM : public WDGT_MNGR {
public:
  enum { Rows = 4 };
  FREE_FONT* caption_font = nullptr;
  FREE_FONT* value_font = nullptr;
  FREE_FONT* credits_font = nullptr;
  ICON_WDGT picture;
  WDGT captions[Rows];
  WDGT values[Rows];
  WDGT introduction;
  TEXT_WDGT credits;

  VRSN_FORM() = default;
  ~VRSN_FORM() override;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;

  // A folder as shown: trailing '/' dropped while more than one character
  // is left.
  static void TrimFolder(const TEXT<char16_t>& folder, TEXT<char16_t>& out);
  // The credits text of a file: empty when missing, empty or not UTF-8.
  static void ReadCredits(const char16_t* path, TEXT<char16_t>& out);
};

WDGT_MNGR* MakeAboutBox();
