// TINT_SLCT: the colour selection dialog (form 36). The colour wheel, a
// reference and a current-colour plate, ten fixed and ten recent colour
// swatches, red, green and blue fields, a hexadecimal field, hue,
// saturation and value fields, OK and Cancel. Every change goes through the
// wheel and comes back through its notification, so all members show the
// wheel's colour. Accepting gives an 'INT4' 0xRRGGBB value and records the
// colour among the ten recent colours of the settings.
#pragma once
#include "widgets/Button.h"
#include "widgets/ColorWheel.h"
#include "widgets/Container.h"
#include "widgets/Frame.h"
#include "widgets/TextField.h"

class FREE_FONT;

class TINT_SLCT : public WDGT_MNGR {
public:
  enum : unsigned {
    WheelId = 1973, FirstSwatchId = 1974, ReferenceId = 2075, CurrentId = 2076, RedId = 2077, GreenId = 2078,
    BlueId = 2079, HexId = 2080, HueId = 2081, SaturationId = 2082, ValueId = 2083, OkId = GateOk, CancelId = GateCancel
  };
  enum : int { SwatchCount = 20, RecentCount = 10, DefaultColour = 0xAA0000 };

  CWHL wheel;
  GATE_WDGT swatches[SwatchCount];
  GATE_WDGT referencePlate;
  GATE_WDGT currentPlate;
  RING_WDGT rgbFrame;
  TEXT_WDGT redField, greenField, blueField;
  TEXT_WDGT hexField;
  RING_WDGT hsvFrame;
  TEXT_WDGT hueField, saturationField, valueField;
  GATE_WDGT okButton, cancelButton;
  int32_t current;  // 0xRRGGBB, -1 after Erase
  FREE_FONT* fieldFont;
  FREE_FONT* buttonFont;

  static const int FixedColours[10];

  TINT_SLCT();
  ~TINT_SLCT() override;

  int OnKeyPress(KYBD_EVNT& e) override;
  int Configure(unsigned id, char16_t const* caption, VRNT value, WDGT_HLDR* holder, unsigned flags) override;
  void Erase() override;
  void OnWidgetNotify(WDGT* widget, unsigned id, VRNT const& value, void* data, unsigned code) override;
  void LoadFields(unsigned flags) override;
  unsigned DumpFields(unsigned flags) override;
  int LayWidgetGuide(WDGT* widget, TEXT<char16_t>& out) override;

  // Records an accepted colour among the recent colours of the settings:
  // distinct colours, the most recently accepted last.
  static void RecordRecent(int32_t slots[RecentCount], int colour);
  // Reads a decimal component: spaces, an optional sign, digits; clamped to 0..255.
  static int ReadComponent(const TEXT<char16_t>& text);
  // Reads hexadecimal digits after spaces; the low 24 bits.
  static int ReadHex(const TEXT<char16_t>& text);

private:
  void ReleaseFonts();
  void PutColour(int rgb);
  void ConfigureField(TEXT_WDGT& field, unsigned id, const char16_t* label, unsigned flags, int captionWidth);
  TEXT_WDGT* FocusedField() const;
};
