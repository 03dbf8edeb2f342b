// The colour selection dialog: building, loading the fields from the wheel,
// reading the fields back into it, keys and the recent colours.
#include "forms/ColorDialog.h"

#include "core/Literals.h"
#include "forms/FontChain.h"
#include "forms/Form.h"
#include "imaging/FreeType.h"
#include "widgets/Globals.h"

namespace {

// The wheel holds the dialog's colour, and everything else reads it or writes to it. A swatch, a
// plate, a field or an arrow key sets the wheel; the wheel's value notification comes back through
// OnWidgetNotify and LoadFields refills the fields and the current plate from it. Configure builds
// the members once and places them by fixed coordinates. DumpFields takes the result from the
// wheel and adds it to the recent colours, which live in the global settings and are touched under
// the global lock.
constexpr unsigned PlateFlags = WhFollower | WhNoTab | WhNoClickFocus;

VRNT Int4(int v) {
  VRNT value;
  value.SetInt4(v);
  return value;
}

}  // namespace

// Packed as 0xRRGGBB, these fill the upper row of swatches from left to right.
const int TINT_SLCT::FixedColours[10] = {0x000000, 0x800000, 0x008000, 0x000080, 0x808080,
                                         0xC0C0C0, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

TINT_SLCT::TINT_SLCT() : current(-1), fieldFont(nullptr), buttonFont(nullptr) {}

TINT_SLCT::~TINT_SLCT() { ReleaseFonts(); }

// Shared by the destructor, Erase and Configure, so that configuring again does not keep the
// earlier fonts.
void TINT_SLCT::ReleaseFonts() {
  ReleaseFontChain(fieldFont);
  ReleaseFontChain(buttonFont);
}

void TINT_SLCT::Erase() {
  ReleaseFonts();
  current = -1;
  WDGT_MNGR::Erase();
}

// The fixed caption width lines up the inputs of a frame. The font must have been obtained before
// this is called; when there is none, the field keeps its own.
void TINT_SLCT::ConfigureField(TEXT_WDGT& field, unsigned fieldId, const char16_t* text, unsigned flags,
                               int width) {
  field.Configure(fieldId, text, VRNT(), this, flags);
  field.captionWidth = width;
  field.captionFixed = 1;
  if (fieldFont) field.SetFont(fieldFont, 0);
}

int TINT_SLCT::Configure(unsigned newId, char16_t const* caption, VRNT v, WDGT_HLDR* newHolder, unsigned flags) {
  WDGT_MNGR::Configure(newId, caption, v, newHolder, flags | McDialog | FfChooser);
  if (label.IsEmpty()) SetLabel(Literals[LiteralColorCaption], 0);

  // A value that is not an integer, or is negative, counts as no colour given: the dialog starts
  // from DefaultColour and the wheel shows no marker.
  int given = v.tag == VRNT::Int4 && int(v) >= 0;
  int initial = given ? int(v) & 0xFFFFFF : DefaultColour;
  current = initial;

  ReleaseFonts();
  fieldFont = Global.fontEngine.GrantFont(u"HelveticaNeue", 2, FontStyleDefault, 12, nullptr);
  buttonFont = Global.fontEngine.GrantFont(u"HelveticaNeue", 2, FontCondensed | FontOblique, 12, nullptr);

  SetArea(AREA(0, 0, 421, 261), 0);
  int W = 421, H = 261;

  // The wheel: no marker until a colour is picked, unless a colour was given.
  wheel.Configure(WheelId, Literals[LiteralColorWheel], VRNT(), this, 0);
  wheel.colour.SetColor((initial >> 16) & 255, (initial >> 8) & 255, initial & 255);
  wheel.colour.ToHsv(wheel.hue, wheel.saturation, wheel.brightness);
  wheel.lanceStale = 1;
  wheel.markerStale = uint8_t(given);
  // The starting colour is not a change by the user, and the OK handling tests this bit.
  wheel.state &= ~WsChanged;
  wheel.update |= WuLook;
  // Sent before the wheel is added as a member: the WheelId case loads the fields only once
  // memberCount is not zero, and at this point they are not configured yet.
  wheel.Notify(WnValue);
  AddMember(&wheel, 10, 10, 193, 193, 0);

  int32_t recent[RecentCount];
  // The recent colours are copied out under the lock, so it is not held while the swatches are
  // being configured.
  Global.lock.On();
  for (int k = 0; k < RecentCount; ++k) recent[k] = Global.settings.customColours[k];
  Global.lock.Off();
  for (int k = 0; k < SwatchCount; ++k) {
    // A negative slot is empty and gives a disabled swatch with colour -1. The mask removes bits
    // above the 24 of a colour.
    int colour = k < 10 ? FixedColours[k] : (recent[k - 10] < 0 ? -1 : recent[k - 10] & 0xFFFFFF);
    GATE_WDGT& s = swatches[k];
    s.Configure(FirstSwatchId + unsigned(k), u"", VRNT(), this, colour < 0 ? PlateFlags | WhDisabled : PlateFlags);
    s.SetColors(NoCoordinate, colour, NoCoordinate, 0);
    s.SetBorder(1, 1, NoCoordinate);
    // Swatches are 15 wide at a pitch of 19, leaving gaps of 4: k = 3 lands at x = 70, y = 215.
    // From k = 10 on they go to the lower row at 234.
    AddMember(&s, 13 + 19 * (k % 10), k < 10 ? 215 : 234, 15, 15, 0);
  }

  referencePlate.Configure(ReferenceId, u"", VRNT(), this, PlateFlags);
  currentPlate.Configure(CurrentId, u"", VRNT(), this, PlateFlags);
  // Both plates start alike. Later the current plate follows the wheel, while the reference plate
  // keeps its colour until the current one is clicked.
  for (GATE_WDGT* plate : {&referencePlate, &currentPlate}) {
    plate->SetColors(NoCoordinate, initial, NoCoordinate, 0);
    plate->SetBorder(1, 1, NoCoordinate);
  }
  AddMember(&referencePlate, 213, 10, 76, 20, 0);
  AddMember(&currentPlate, 213, 30, 76, 173, 0);

  rgbFrame.Configure(0, u"", VRNT(), this, 0);
  AddMember(&rgbFrame, 299, 10, 112, 81, 0);
  ConfigureField(redField, RedId, Literals[LiteralRed], ThNumeric, 60);
  ConfigureField(greenField, GreenId, Literals[LiteralGreen], ThNumeric, 60);
  ConfigureField(blueField, BlueId, Literals[LiteralBlue], ThNumeric, 60);
  AddMember(&redField, 305, 16, 100, 19, 0);
  // With these flags 0 and 6 are offsets from the member added just before, so the order of the
  // AddMember calls fixes the layout.
  AddMember(&greenField, 0, 6, 100, 19, MfLeftOfPrevious | MfBottomOfPrevious);
  AddMember(&blueField, 0, 6, 100, 19, MfLeftOfPrevious | MfBottomOfPrevious);

  ConfigureField(hexField, HexId, u"   #", 0, 30);
  hexField.state |= 0x400000;  // right-aligned while unfocused
  AddMember(&hexField, 305, 97, 100, 19, 0);

  hsvFrame.Configure(0, u"", VRNT(), this, 0);
  AddMember(&hsvFrame, 299, 122, 112, 81, 0);
  ConfigureField(hueField, HueId, Literals[LiteralHue], ThNumeric, 60);
  ConfigureField(saturationField, SaturationId, Literals[LiteralSaturation], ThNumeric, 60);
  ConfigureField(valueField, ValueId, Literals[LiteralValue], ThNumeric, 60);
  AddMember(&hueField, 305, 128, 100, 19, 0);
  AddMember(&saturationField, 0, 6, 100, 19, MfLeftOfPrevious | MfBottomOfPrevious);
  AddMember(&valueField, 0, 6, 100, 19, MfLeftOfPrevious | MfBottomOfPrevious);

  okButton.Configure(OkId, nullptr, VRNT(), this, WhDefault);
  cancelButton.Configure(CancelId, nullptr, VRNT(), this, 0);
  if (buttonFont) {
    okButton.SetFont(buttonFont, 0);
    cancelButton.SetFont(buttonFont, 0);
  }
  // Cancel spans x 319 to 411 and OK 217 to 309, which leaves 10 between them and 10 to the right
  // edge; 223 + 28 leaves 10 below.
  AddMember(&okButton, W - 204, H - 38, 92, 28, 0);
  AddMember(&cancelButton, W - 102, H - 38, 92, 28, 0);
  return 1;
}

// ---- fields ---------------------------------------------------------------------------------

void TINT_SLCT::LoadFields(unsigned flags) {
  if (flags & LoadBeforePaint) {
    // Drawing is requested only when both phases are asked for together; a load before painting
    // just sets the values.
    unsigned sf = WfReset | ((flags & LoadAfterPaint) ? WfRender : 0);
    current = wheel.colour.LayRgb();
    currentPlate.SetColors(NoCoordinate, current, NoCoordinate, sf & WfRender);
    redField.SetValue(Int4(wheel.colour.red), sf);
    greenField.SetValue(Int4(wheel.colour.green), sf);
    blueField.SetValue(Int4(wheel.colour.blue), sf);
    TEXT<char16_t> hex;
    hex.Format(u"%06x", current).SetLower();  // the core formats hexadecimal in capitals
    VRNT text;
    text.Assign(hex);
    hexField.SetValue(text, sf);
    // The remainder wraps a hue that rounds up to a full turn: 359.6 becomes 360 and is shown as
    // 0.
    hueField.SetValue(Int4(int(wheel.hue + 0.5) % 360), sf);
    saturationField.SetValue(Int4(int(wheel.saturation * 100 + 0.5)), sf);
    valueField.SetValue(Int4(int(wheel.brightness * 100 + 0.5)), sf);
  }
  WDGT_MNGR::LoadFields(flags);
}

// The result comes from the wheel and not from the fields' texts, so field input counts only after
// OnWidgetNotify has passed it on.
unsigned TINT_SLCT::DumpFields(unsigned) {
  current = wheel.colour.LayRgb();
  value.SetInt4(current);
  Global.lock.On();
  RecordRecent(Global.settings.customColours, current);
  Global.lock.Off();
  return 0;
}

// Keeps the slots from oldest to newest without repeats. If there were three slots A B C and B was
// chosen again, they would become A C B; a new D would push out A. The colour must not be
// negative, because -1 marks a free slot and the first loop would keep matching its own filler.
void TINT_SLCT::RecordRecent(int32_t slots[RecentCount], int colour) {
  for (int k = 0; k < RecentCount;) {
    if (slots[k] != colour) {
      ++k;
      continue;
    }
    // k stays where it is after a removal, since the next colour has just moved into this slot.
    for (int j = k; j + 1 < RecentCount; ++j) slots[j] = slots[j + 1];
    slots[RecentCount - 1] = -1;
  }
  for (int k = 0; k < RecentCount; ++k)
    if (slots[k] < 0) {
      slots[k] = colour;
      return;
    }
  for (int j = 0; j + 1 < RecentCount; ++j) slots[j] = slots[j + 1];
  slots[RecentCount - 1] = colour;
}

// Input is clamped, not refused: "300" gives 255, "-5" gives 0, "12x" gives 12 and an empty text
// 0. Digits stop adding once n reaches 1000, so it never exceeds 9999 and a long number cannot
// overflow.
int TINT_SLCT::ReadComponent(const TEXT<char16_t>& text) {
  long i = 0;
  while (i < text.count && IsBlank(text.data[i])) ++i;
  int sign = 1;
  if (i < text.count && (text.data[i] == '+' || text.data[i] == '-')) sign = text.data[i++] == '-' ? -1 : 1;
  int n = 0;
  for (; i < text.count && IsDigit(text.data[i]); ++i)
    if (n < 1000) n = n * 10 + (text.data[i] - '0');
  return Clamp(sign * n, 0, 255);
}

// Reading ends at the first character that is not a hexadecimal digit. Longer input keeps its last
// six digits, so "12345678" gives 345678, and "ff" alone is pure blue.
int TINT_SLCT::ReadHex(const TEXT<char16_t>& text) {
  long i = 0;
  while (i < text.count && IsBlank(text.data[i])) ++i;
  unsigned n = 0;
  for (; i < text.count && IsHexDigit(text.data[i]); ++i) n = n << 4 | unsigned(HexToBin(text.data[i]));
  return int(n & 0xFFFFFF);
}

// The colour of a swatch, a plate or a field becomes the wheel's, which
// tells its holder and so reloads every field.
void TINT_SLCT::PutColour(int rgb) { wheel.SetValue((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255, WfRender); }

TEXT_WDGT* TINT_SLCT::FocusedField() const { return focused ? static_cast<TEXT_WDGT*>(*focused) : nullptr; }

// Gives a guide text for enabled swatches and the two plates. Empty swatches are disabled and
// leave at the first test; otherwise their -1 would be masked and shown as #ffffff.
int TINT_SLCT::LayWidgetGuide(WDGT* widget, TEXT<char16_t>& out) {
  if (!widget || !widget->IsEnabled()) return 0;
  unsigned n = widget->id;
  if ((n < FirstSwatchId || n >= unsigned(FirstSwatchId) + SwatchCount) && n != ReferenceId && n != CurrentId) return 0;
  out.Format(u"#%06x", unsigned(widget->groundColour) & 0xFFFFFF).SetLower();
  return 1;
}

// ---- notifications and keys -------------------------------------------------------------------

void TINT_SLCT::OnWidgetNotify(WDGT* widget, unsigned n, VRNT const& v, void* data, unsigned code) {
  if (widget != this) WDGT_MNGR::OnWidgetNotify(widget, n, v, data, code);
  switch (n) {
    case OkId:
      if (code != WnClick) return;
      if (widget == this && (wheel.state & WsChanged) && FocusedField()) {
        Focalize(&okButton, FcRedraw);
        return;
      }
      Conclude(CbAccepted);
      return;
    case CancelId:
      if (code == WnClick) Conclude(CbCancelled);
      return;
    case WheelId:
      if (code == WnValue) {
        if (memberCount) LoadFields(LoadBothPhases);
      } else if (code == WnActivate) {
        Conclude(CbAccepted);
      }
      return;
    case ReferenceId:
      // Clicking the reference plate brings its colour back into the wheel, and through it into
      // the fields.
      if (code == WnClick) PutColour(referencePlate.groundColour);
      return;
    case CurrentId:
      if (code == WnClick)
        referencePlate.SetColors(NoCoordinate, currentPlate.groundColour, NoCoordinate, WfRender);
      else if (code == WnActivate)
        Conclude(CbAccepted);
      return;
    default:
      break;
  }
  if (n >= FirstSwatchId && n < unsigned(FirstSwatchId) + SwatchCount) {
    // The colour of an empty swatch is -1, which must not reach PutColour: its channels would all
    // read as 255.
    if (code == WnClick && widget->groundColour >= 0)
      PutColour(widget->groundColour);
    else if (code == WnActivate)
      Conclude(CbAccepted);
    return;
  }
  if (n < RedId || n > ValueId || (code != TnActivated && code != TnCommitted)) return;
  TEXT<char16_t>* text = v;
  // A field that was not edited must not write back, because it shows a rounded value: a
  // saturation of 0.504 reads 50 and would return as 0.5.
  if (!text || !(widget->state & WsChanged)) return;
  if (n == HexId) {
    PutColour(ReadHex(*text));
  } else if (n <= BlueId) {
    int c[3] = {wheel.colour.red, wheel.colour.green, wheel.colour.blue};
    // The index needs the ids of red, green and blue to be consecutive in this order. The other
    // two channels keep the wheel's values.
    c[n - RedId] = ReadComponent(*text);
    wheel.SetValue(c[0], c[1], c[2], WfRender);
  } else {
    double number = Numerize(text->data, 0);
    double h = wheel.hue, s = wheel.saturation, b = wheel.brightness;
    if (n == HueId) h = number;
    else if (n == SaturationId) s = number / 100;
    else b = number / 100;
    // The argument types choose the meaning: three doubles are hue, saturation and brightness,
    // three ints are red, green and blue. Saturation and brightness are typed as percentages, so
    // 75 arrives as 0.75.
    wheel.SetValue(h, s, b, WfRender);
  }
}

// Up and Down are consumed here even when the focused member has no number to step, such as the
// hexadecimal field; other keys go to the base class.
int TINT_SLCT::OnKeyPress(KYBD_EVNT& e) {
  unsigned key = e.keyValue & 0xFFFF;
  if (key != KeyUp && key != KeyDown) return WDGT_MNGR::OnKeyPress(e);
  int step = key == KeyUp ? 1 : -1;
  if (focused == &redField || focused == &greenField || focused == &blueField) {
    int c[3] = {wheel.colour.red, wheel.colour.green, wheel.colour.blue};
    int k = focused == &redField ? 0 : (focused == &greenField ? 1 : 2);
    c[k] = Clamp(c[k] + step, 0, 255);
    wheel.SetValue(c[0], c[1], c[2], WfRender);
  } else if (focused == &wheel || focused == &hueField) {
    wheel.SetValue(wheel.hue + step, wheel.saturation, wheel.brightness, WfRender);
  } else if (focused == &saturationField) {
    // The step is one percent, taken on the unrounded value: 0.504 goes to 0.514, so the fraction
    // hidden by the field survives.
    wheel.SetValue(wheel.hue, (wheel.saturation * 100 + step) / 100, wheel.brightness, WfRender);
  } else if (focused == &valueField) {
    wheel.SetValue(wheel.hue, wheel.saturation, (wheel.brightness * 100 + step) / 100, WfRender);
  }
  return 1;
}
