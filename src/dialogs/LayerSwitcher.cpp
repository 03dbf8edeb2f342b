// The layer switcher (form 8).
#include "dialogs/LayerSwitcher.h"

#include "core/Tag.h"
#include "forms/FontChain.h"
#include "forms/Form.h"
#include "imaging/FreeType.h"
#include "sys/Events.h"
#include "widgets/Globals.h"
#include "workspace/Panel.h"

namespace {
// Lets the user step through a panel's layers and pick one. Configure copies names and numbers
// into the list and returns 0 when there is no panel or fewer than two layers. Both ways of
// picking, Control released or a row activated, meet in OnWidgetNotify, which stores the row's
// value as the result and concludes the form.
enum : uint32_t { SwitcherListFlags = 0x200041, Frameless = 0x2000000 };
enum : int { SwitcherWidth = 350, SwitcherGround = 0xF0F0F0, SwitcherSpacing = 5 };
}  // namespace

LYRS_FORM::~LYRS_FORM() { ReleaseFontChain(font); }

int LYRS_FORM::Configure(unsigned newId, char16_t const*, VRNT value, WDGT_HLDR* h, unsigned flags) {
  WDGT_MNGR::Configure(newId, nullptr, value, h, flags | Frameless);
  // The record's pointer is cast only if the tag says XPNL; anything else gives null, and
  // Configure stops before taking a font.
  panel = value.tag == Tag4("XPNL") && (value.flags & VRNT::Record) ? static_cast<XPNL*>(value.pointer) : nullptr;
  if (!panel) return 0;
  // Taken once even if Configure runs again; the destructor releases it.
  if (!font) font = Global.fontEngine.GrantFont(u"HelveticaNeue", 0, 7, 13, nullptr);
  list.Configure(LayerSwitcherList, nullptr, VRNT(), this, SwitcherListFlags);
  list.rowSpacing = SwitcherSpacing;
  list.spacingFixed = 1;
  list.SetColors(NoCoordinate, SwitcherGround, NoCoordinate, 0);
  list.SetFont(font, 0);
  uint32_t order = uint32_t(Global.settings.pageCycling);
  int active = 0, n = 0;
  // The lock covers the whole walk, since layer links and names are read from the live panel. Here
  // n is both the next row and the count.
  panel->lock.On();
  for (ZLYR* layer = panel->LayStartLayer(order); layer; layer = panel->LayFollowingLayer(layer, order), ++n) {
    if (layer->state & LayerFocused) active = n;
    VRNT v;
    v.value = long(uint32_t(layer->number));
    v.tag = VRNT::Quad;
    list.InsertOption(layer->name.data ? layer->name.data : u"", v, nullptr, -1, 0, 0);
  }
  panel->lock.Off();
  if (n < 2) return 0;
  // Wraps at both ends: with three layers, forward from row 2 gives 3 and so 0; backwards from row
  // 0 gives -1 and so 2.
  int start = (flags & SwitchBackwards) ? active - 1 : active + 1;
  if (start < 0) start = n - 1;
  if (start >= n) start = 0;
  list.SetCurrent(start, 0);
  list.rowsSetting = n;
  PAIR size;
  list.Planify(size, SwitcherWidth);
  SetArea(AREA(0, 0, SwitcherWidth, size.y), 0);
  AddMember(&list, 0, 0, SwitcherWidth, size.y, 0);
  return 1;
}

int LYRS_FORM::OnKeyPress(KYBD_EVNT& e) {
  unsigned key = e.keyValue & 0xFFFF;
  if (key == KeyPageUp || key == KeyPageDown) {
    unsigned arrow = key == KeyPageUp ? KeyUp : KeyDown;
    // Only the low 16 bits hold the key, so the upper bits are kept; both fields must name the
    // same arrow before the base class sees the event.
    e.keyValue = (e.keyValue & ~0xFFFFu) | arrow;
    e.combined = (e.combined & ~0xFFFFu) | arrow;
  }
  return WDGT_MNGR::OnKeyPress(e);
}

int LYRS_FORM::OnKeyRelease(KYBD_EVNT& e) {
  if ((e.keyValue & 0xFFFF) == KeyControl) {
    // Picking closes the form, which frees this content: nothing may follow.
    OnWidgetNotify(&list, LayerSwitcherList, list.value, nullptr, WnActivate);
    return 1;
  }
  return WDGT_MNGR::OnKeyRelease(e);
}

void LYRS_FORM::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
  if (memberId != LayerSwitcherList || !(code & WnActivate)) return;
  // Set before Conclude, after which this object may be gone.
  value = v;
  Conclude(CbAccepted);
}

WDGT_MNGR* MakeLayerSwitcher() { return new LYRS_FORM; }
