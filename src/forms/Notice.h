// The notice (form 1, OK) and the question (form 2, Yes / No / Yes to All):
// an icon in a frame on the left, the message in a frame on the right and
// the buttons along the bottom; the dialog grows with the message and stays
// inside the screen.
#pragma once
#include "widgets/Button.h"
#include "widgets/Container.h"
#include "widgets/Frame.h"
#include "widgets/Picture.h"

class FREE_FONT;

// The layout both share.
class NOTE_FORM : public WDGT_MNGR {
public:
  RING_WDGT iconFrame;
  RING_WDGT messageFrame;
  ICON_WDGT icon;
  WDGT message;

  ~NOTE_FORM() override;

protected:
  FREE_FONT* messageFont = nullptr;
  // Steps shared by both: the title, the font, the size, the icon and the
  // message; the dialog's size in size.
  int Lay(unsigned id, const char16_t* caption, VRNT value, WDGT_HLDR* holder, unsigned flags, int titleLiteral,
          int stock, PAIR& size);
};

class BELL_FORM : public NOTE_FORM {
public:
  GATE_WDGT ok;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
};

// Question options.
enum : uint32_t { QoYesDefault = 0x40, QoNoDefault = 0x80, QoYesToAll = 0x100 };

// The question's answers besides CbAccepted (yes).
enum : uint32_t { QaNo = 0x4, QaYesToAll = 0x800000 | CbAccepted };

class QSTN_FORM : public NOTE_FORM {
public:
  GATE_WDGT yesToAll;
  GATE_WDGT yes;
  GATE_WDGT no;

  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
};
