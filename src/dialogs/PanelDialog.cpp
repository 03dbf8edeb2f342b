// The panel properties dialog (form 6).
#include "dialogs/PanelDialog.h"

#include "core/Literals.h"
#include "core/Tag.h"
#include "dialogs/DialogIds.h"
#include "dialogs/Preferences.h"
#include "forms/Form.h"
#include "widgets/Globals.h"

namespace {
// Edits an existing panel or collects the settings for a new one, depending on whether Configure
// finds a panel record in the value. Configure lays out the fields in four frames, LoadFields
// fills them from the panel or with defaults, and DumpFields reads them back into the panel or
// into the dialog's own header. Zoom, opacity and the sizes pass through text in both directions,
// so the formatting here and ParseNumber have to agree. Both buttons end in Conclude, which
// refuses to accept a missing name.
enum : int {
  LiteralNewPanel = 294, LiteralPanelProperties = 295, LiteralDescription = 272, LiteralGroundColour = 297,
  LiteralGroundImage = 298, LiteralPersistent = 299, LiteralZoom = 547, LiteralOpacity = 548,
  LiteralPageModel = 556, LiteralFirstModel = 557, LiteralOverlapWidth = 565, LiteralOverlapHeight = 566,
  LiteralIntervalX = 567, LiteralIntervalY = 568
};
enum : int { PanelWidth = 600, PanelHeight = 515, ModelCount = 8, NoColour = int(0x80000000u) };
enum : uint32_t { Compact = 0x4000 };

// Pads the number to four places, so 50 becomes two blanks and "50%". The combo choices use the
// same format, which keeps a loaded value identical to its choice. ParseNumber skips the blanks
// and stops at the percent sign.
VRNT Percent(int p) {
  TEXT<char16_t> t;
  t.Format(u"%4d%%", p);
  VRNT v;
  v.Assign(t);
  return v;
}

VRNT Number(int n) {
  TEXT<char16_t> t;
  t.Format(u"%4d", n);
  VRNT v;
  v.Assign(t);
  return v;
}

void Caption(TEXT_WDGT& t, int width) {
  t.captionWidth = width;
  t.captionFixed = 1;
}
}  // namespace

int32_t PNLH_FORM::ParseNumber(const TEXT<char16_t>& text) { return ReadDecimal(text); }

// Adds or subtracts half the divisor before dividing, so halves round away from zero on both
// sides. 33 percent gives 2162688, then 2162738 / 100 = 21627; 150 gives 98304. The product is
// formed in 64 bits, and from 3276800 percent upwards the result is held at INT32_MAX.
int32_t PNLH_FORM::PercentToFixed(int32_t p) {
  int64_t z = int64_t(p) * 65536;
  z = p >= 0 ? (z + 50) / 100 : (z - 50) / 100;
  return int32_t(z > INT32_MAX ? INT32_MAX : z < INT32_MIN ? INT32_MIN : z);
}

int32_t PNLH_FORM::FixedToPercent(int32_t f) {
  // A scaling of 0 means none was set and is shown as 100 percent.
  if (!f) return 100;
  // Adding 0x8000 before the shift rounds to the nearest percent: 21627 gives 2195468 >> 16 = 33,
  // the value it was made from.
  return int32_t((int64_t(f) * 100 + 0x8000) >> 16);
}

int PNLH_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* h, unsigned flags) {
  WDGT_MNGR::Configure(newId, caption, value, h, flags | McDialog);
  // The flag picks the caption and the initial focus. Whether a panel or a header gets written
  // depends on the value below.
  if (label.IsEmpty()) SetLabel(Literals[(flags & PanelIsNew) ? LiteralNewPanel : LiteralPanelProperties], 0);
  // With another kind of value the pointer stays null, and LoadFields and DumpFields take their
  // branch for a new panel.
  panel = value.tag == Tag4("XPNL") && (value.flags & VRNT::Record) ? static_cast<XPNL*>(value.pointer) : nullptr;
  SetArea(AREA(0, 0, PanelWidth, PanelHeight), 0);
  frames[0].Configure(0, nullptr, VRNT(), this, 0);
  AddMember(&frames[0], 12, 12, 576, 215, 0);
  name.Configure(PanelName, Literals[LiteralNamePrompt], VRNT(), this, (flags & PanelIsNew) ? WhInitialFocus : 0);
  Caption(name, 125);
  PAIR size;
  // The height measured here is used again for the ground and image fields, so that the three
  // single-line fields match.
  name.Planify(size, 535);
  AddMember(&name, 27, 27, 535, size.y, 0);
  description.Configure(PanelDescription, Literals[LiteralDescription], VRNT(), this, ThMultiLine);
  Caption(description, 125);
  // The flags make the position an offset from the member added just before, here 12 below the
  // name. The order of the AddMember calls is therefore part of the layout.
  AddMember(&description, 0, 12, 535, 80, MfLeftOfPrevious | MfBottomOfPrevious);
  ground.Configure(PanelGround, Literals[LiteralGroundColour], VRNT(), this, 0);
  ground.pickerKind = SNAP_WDGT::ColourKind;
  Caption(ground.text, 125);
  AddMember(&ground, 0, 12, 535, size.y, MfLeftOfPrevious | MfBottomOfPrevious);
  image.Configure(PanelImage, Literals[LiteralGroundImage], VRNT(), this, 0);
  image.pickerKind = SNAP_WDGT::PathKind;
  Caption(image.text, 125);
  AddMember(&image, 0, 12, 535, size.y, MfLeftOfPrevious | MfBottomOfPrevious);

  frames[1].Configure(0, nullptr, VRNT(), this, 0);
  AddMember(&frames[1], 12, 237, 576, 50, 0);
  DESK_WDGT* combos[2] = {&zoom, &opacity};
  for (int c = 0; c < 2; ++c) {
    DESK_WDGT& d = *combos[c];
    d.Configure(c ? PanelOpacity : PanelZoom, Literals[c ? LiteralOpacity : LiteralZoom], VRNT(), this, Compact);
    Caption(d.text, 150);
    // Zoom offers 20 to 500 percent in steps of 10, which is 49 choices; opacity offers 0 to 100,
    // which is 11.
    int from = c ? 0 : 20, to = c ? 100 : 500;
    for (int p = from; p <= to; p += 10) {
      TEXT<char16_t> t;
      t.Format(u"%4d%%", p);
      d.list.InsertOption(t.data, VRNT(), nullptr, -1, 0, 0);
    }
    PAIR s;
    d.Planify(s, 230);
    if (c == 0)
      AddMember(&d, 27, 250, 230, s.y, 0);
    else
      AddMember(&d, 76, 0, 230, s.y, MfRightOfPrevious | MfTopOfPrevious);
  }

  frames[2].Configure(0, nullptr, VRNT(), this, 0);
  AddMember(&frames[2], 12, 297, 576, 90, 0);
  model_label.Configure(0, Literals[LiteralPageModel], VRNT(), this, WhFollower);
  AddMember(&model_label, 27, 310, 0, 0, 0);
  model.Configure(PanelModel, nullptr, VRNT(), this, LfDropDown);
  // The captions are consecutive literals, 557 to 564. The row index is also the model number that
  // LoadFields selects and DumpFields stores, so the rows must stay in model order.
  for (int i = 0; i < ModelCount; ++i) model.InsertOption(Literals[LiteralFirstModel + i], VRNT(), nullptr, -1, 0, 0);
  PAIR ms;
  model.Planify(ms, 150);
  AddMember(&model, 0, 6, 150, ms.y, MfLeftOfPrevious | MfBottomOfPrevious);
  static const int sizeLiterals[4] = {LiteralOverlapWidth, LiteralOverlapHeight, LiteralIntervalX, LiteralIntervalY};
  static const unsigned sizeIds[4] = {PanelOverlapWidth, PanelOverlapHeight, PanelIntervalX, PanelIntervalY};
  // Builds two columns of two. The even fields start a column at x 200 or 410, and each odd one
  // hangs below the field added before it.
  for (int i = 0; i < 4; ++i) {
    sizes[i].Configure(sizeIds[i], Literals[sizeLiterals[i]], VRNT(), this, Compact);
    Caption(sizes[i], i < 2 ? 120 : 100);
    PAIR s;
    sizes[i].Planify(s, i < 2 ? 170 : 150);
    int x = i < 2 ? 200 : 410, width = i < 2 ? 170 : 150;
    if (i % 2 == 0)
      AddMember(&sizes[i], x, 310, width, s.y, 0);
    else
      AddMember(&sizes[i], 0, 6, width, s.y, MfLeftOfPrevious | MfBottomOfPrevious);
  }

  frames[3].Configure(0, nullptr, VRNT(), this, 0);
  AddMember(&frames[3], 12, 397, 576, 50, 0);
  persistent.Configure(PanelPersistent, Literals[LiteralPersistent], VRNT(), this, WhCheckStyle);
  AddMember(&persistent, 27, 412, 0, 0, 0);
  ok_button.Configure(DialogOk, Literals[LiteralOk], VRNT(), this, WhDefault);
  AddMember(&ok_button, 336, 473, 120, 30, 0);
  cancel_button.Configure(DialogCancel, Literals[LiteralCancel], VRNT(), this, 0);
  AddMember(&cancel_button, 468, 473, 120, 30, 0);
  return 1;
}

void PNLH_FORM::LoadFields(unsigned phase) {
  VRNT v;
  if (panel) {
    name.SetValue(v.Assign(panel->name), WfSilent);
    description.SetValue(v.Assign(panel->description), WfSilent);
    ground.SetValue(v.SetInt4(panel->filling.colour), WfSilent);
    image.SetValue(v.Assign(panel->pattern), WfSilent);
    zoom.SetValue(Percent(FixedToPercent(panel->scaling)), WfSilent);
    opacity.SetValue(Percent(panel->density), WfSilent);
    // A model number of 8 or more has no row, so nothing is selected for it.
    model.SetCurrent(int(panel->pageModel.model) < ModelCount ? int(panel->pageModel.model) : -1, 0);
    // The order must match the sizes array, which DumpFields reads back by the same indexes.
    const int32_t numbers[4] = {panel->pageModel.pageWidth, panel->pageModel.pageHeight, panel->pageModel.stepX,
                                panel->pageModel.stepY};
    for (int i = 0; i < 4; ++i) sizes[i].SetValue(Number(numbers[i]), WfSilent);
    persistent.SetSignaled((panel->panelFlags & PanelStored) ? 1 : 0, 0);
  } else {
    // A new panel starts with ground -1, full zoom and opacity, the overlapped model and
    // persistent storage on. Its name and sizes are not set here.
    ground.SetValue(v.SetInt4(-1), WfSilent);
    zoom.SetValue(Percent(100), WfSilent);
    opacity.SetValue(Percent(100), WfSilent);
    model.SetCurrent(PageOverlapped, 0);
    persistent.SetSignaled(1, 0);
  }
  WDGT_MNGR::LoadFields(phase);
}

unsigned PNLH_FORM::DumpFields(unsigned) {
  // A ground field that holds no 32-bit integer is stored as NoColour.
  int32_t colour = ground.value.tag == VRNT::Int4 ? int32_t(ground.value) : NoColour;
  int32_t percent = ParseNumber(zoom.text.text), density = ParseNumber(opacity.text.text);
  int selected = model.LaySelected(0);
  PAGE_MODEL m{};
  // Without a selection, -1 is stored as an unsigned number.
  m.model = uint32_t(selected >= 0 ? selected : -1);
  m.pageWidth = ParseNumber(sizes[0].text), m.pageHeight = ParseNumber(sizes[1].text);
  m.stepX = ParseNumber(sizes[2].text), m.stepY = ParseNumber(sizes[3].text);
  bool stored = (persistent.state & WsSignaled) != 0;
  if (panel) {
    panel->name = name.text;
    panel->SetDescription(description.text.data);
    panel->filling.colour = colour;
    panel->SetPattern(image.text.text.data);
    // An existing panel keeps its zoom in 16.16 fixed point, while the header below takes the
    // plain percent. For 150 that is 98304 against 150.
    panel->scaling = PercentToFixed(percent);
    panel->density = density;
    panel->pageModel = m;
    // Only the PanelStored bit changes; the panel's other flags are kept.
    if (stored)
      panel->panelFlags |= PanelStored;
    else
      panel->panelFlags &= ~PanelStored;
    value.Set(panel, Tag4("XPNL"), VRNT::Record);
  } else {
    header.name = name.text;
    header.description = description.text;
    header.pattern = image.text.text;
    header.groundColour = colour;
    header.zoom = percent;
    header.opacity = density;
    header.pageModel = m;
    header.stored = stored ? PanelHeaderStored : 0;
    // The value points at a member of this dialog, so it must be read before the dialog is
    // destroyed.
    value.Set(&header, Tag4("PNLH"), VRNT::Record);
  }
  return 0;
}

// Returning 0 without calling the base class leaves the dialog open after the notice. A master
// panel may go without a name, and cancelling skips the check.
int PNLH_FORM::Conclude(unsigned code) {
  bool master = panel && (panel->panelFlags & PanelMaster);
  if ((code & CbAccepted) && !master && !name.text.count) {
    DisplayNotice(Literals[LiteralPanelNameRequired], nullptr, LayView(), FfBesideParent, 0);
    return 0;
  }
  return WDGT_MNGR::Conclude(code);
}

void PNLH_FORM::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
  if (!(code & WnClick)) return;
  if (memberId == DialogOk)
    Conclude(CbAccepted);
  else if (memberId == DialogCancel)
    Conclude(CbCancelled);
}

WDGT_MNGR* MakePanelDialog() { return new PNLH_FORM; }
