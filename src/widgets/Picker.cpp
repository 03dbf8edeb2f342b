// The picker field: colour texts, the picker forms and their results.
#include "widgets/Picker.h"

#include <cstdio>

#include "widgets/FormRunner.h"

SNAP_WDGT::SNAP_WDGT() { SnapDefaults(); }

// The picker form is started with this field as its client, so it is closed before the members go.
SNAP_WDGT::~SNAP_WDGT() { CloseConsultants(); }

// Shared by the constructor and Erase, so an erased field is again a path picker with no picker
// open.
void SNAP_WDGT::SnapDefaults() {
  CompoundDefaults(WdgtSnap, 0, 0);
  pickerKind = PathKind;
  buttonGap = 5;
  pickerOpen = 0;
}

void SNAP_WDGT::Erase() {
  button.Erase();
  text.Erase();
  SnapDefaults();
}

int SNAP_WDGT::Configure(unsigned newId, char16_t const* label_, VRNT v, WDGT_HLDR* newHolder, unsigned flags) {
  int result = WDGT_MNGR::Configure(newId, label_, v, newHolder, flags & McKeepLabel);
  containerFlags = McNoConclude | McRow | McDialog;
  holderFlags = flags | ThTextField;
  // Label and value go straight to the text field here, because SetValue passes nothing on while
  // there are no members.
  text.Configure(TextId, label_, v, this, (flags & SnapFieldFlags) | ThNoRevert);
  AddMember(&text, 0, 0, 0, 0, 0);
  button.Configure(ButtonId, nullptr, VRNT(), this, 0x8000001);
  button.SetEmblem(STCK_INDX(28), 0, 0);
  AddMember(&button, 0, 0, 0, 0, 0);
  return result;
}

// Reads hex digits up to the first other character and keeps the low 24 bits: "#ff8000" gives
// 0xFF8000, "#1234567" gives 0x234567. A null or empty text gives -1.
int SNAP_WDGT::ParseColour(const VRNT& v) {
  if (v.tag == VRNT::Int4) return int(v) < 0 ? -1 : int(v) & 0xFFFFFF;
  const char16_t* p = nullptr;
  if (v.tag == VRNT::Wstr) p = v.units;
  else if ((v.tag == VRNT::DualText || v.tag == VRNT::LentDualText) && (v.flags & VRNT::Record) && v.pointer)
    p = static_cast<TEXT<char16_t>*>(v.pointer)->data;
  if (!p || !*p) return -1;
  if (*p == '#') ++p;
  while (*p == ' ') ++p;
  unsigned c = 0;
  for (; *p && IsHexDigit(*p); ++p) c = c * 16 + unsigned(HexToBin(*p));
  return int(c & 0xFFFFFF);
}

void SNAP_WDGT::SetValue(VRNT v, unsigned flags) {
  if (!memberCount) {  // while configuring: the members get the value themselves
    WDGT::SetValue(v, flags);
    return;
  }
  if (pickerKind == ColourKind) {
    int c = ParseColour(v);
    int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    // The weights add up to 256, so the sum is brightness times 256 and 0x7F00 stands for 127.
    // Pure red gives 19635, below 32512, and takes white ink; pure green gives 38250 and takes
    // black. No colour takes black too.
    int ink = c >= 0 && 77 * r + 150 * g + 29 * b < 0x7F00 ? 0xFFFFFF : 0x000000;
    text.SetColors(ink, c >= 0 ? c : -6, NoCoordinate, 0);
    // The value is stored as a number even when it came as text, so later readers meet one form
    // only.
    VRNT colour;
    colour.SetInt4(c);
    WDGT::SetValue(colour, flags);
    if (!(flags & KeepText)) {
      // Seven characters and the closing zero; with no colour it stays empty and clears the text.
      char16_t shown[8] = {0};
      if (c >= 0) {
        char narrow[16];
        snprintf(narrow, sizeof narrow, "#%06x", unsigned(c));
        for (int i = 0; i < 7; ++i) shown[i] = char16_t(narrow[i]);
      }
      VRNT t;
      t.SetUnits(shown);
      text.SetValue(t, 0);
    }
  } else {
    WDGT::SetValue(v, flags);
    if (!(flags & KeepText)) text.SetValue(v, 0);
  }
  update |= WuLook;
  Refresh(flags);
}

int SNAP_WDGT::LayGuide(PAIR point, TEXT<char16_t>& out) { return text.LayGuide(point, out); }

// For a colour field these last only until SetValue next paints the text field in the chosen
// colour.
void SNAP_WDGT::SetColors(int t, int ground, int surround, unsigned flags) {
  text.SetColors(t, ground, surround, 0);
  Refresh(flags);
}

void SNAP_WDGT::SetFont(FREE_FONT* f, unsigned flags) {
  text.SetFont(f, 0);
  Refresh(flags);
}

void SNAP_WDGT::SetLabel(char16_t const* l, unsigned flags) {
  text.SetLabel(l, 0);
  Refresh(flags);
}

int SNAP_WDGT::SetEmblem(STCK_INDX index, int count, unsigned effects) {
  button.SetLabel(u"", 0);
  return button.SetEmblem(index, count, effects);
}

int SNAP_WDGT::SetEnabled(int on, unsigned flags) {
  text.SetEnabled(on, 0);
  button.SetEnabled(on, 0);
  return WDGT::SetEnabled(on, flags);
}

int SNAP_WDGT::Planify(PAIR& size, int) {
  PAIR a, b;
  if (!text.Planify(a, 0) || !button.Planify(b, 0)) return 0;
  size.Set(a.x + b.x + buttonGap, a.y);
  update &= ~WuLabel;
  return 1;
}

void SNAP_WDGT::Distribute() {
  if (area.IsValid()) {
    PAIR planned;
    button.Planify(planned, 0);
    int W = Width(), H = Height();
    // The button is at least as wide as the field is high. With W 200, H 24, gap 5 and a planned
    // width of 16, it gets 24 and the text 171.
    int bw = planned.x > H ? planned.x : H;
    EmplaceMember(&text, 0, 0, W - buttonGap - bw, H, 0);
    EmplaceMember(&button, buttonGap, 0, bw, H, 0);
  }
  WDGT_MNGR::Distribute();
}

int SNAP_WDGT::PerformSelection() {
  // Rows follow the order of the kinds, from PathKind at row 0; a new kind needs its row here and
  // a wider range check below.
  static const struct {
    int form;
    unsigned result, flags;
  } Table[] = {{PathForm, PathPicked, PickPath},
               {PathForm, FolderPicked, PickFolder},
               {PathForm, FilePicked, PickFile},
               {ColourForm, ColourPicked, 0},
               {FontForm, FontPicked, 0}};
  if (pickerKind < 1 || pickerKind > 5) return 0;
  const auto& row = Table[pickerKind - 1];
  VRNT copy(value);
  return RunFormThroughToolkit(unsigned(row.form), nullptr, copy, LayView(), 0, this, row.result, nullptr, row.flags);
}

void SNAP_WDGT::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, code);
  if (widget == &text) {
    if (code & (1024 | 2048)) {
      // The edited text becomes the field's value; KeepText stops SetValue from rewriting what was
      // typed.
      VRNT copy(text.value);
      SetValue(copy, WfTell | KeepText);
      text.state &= ~WsChanged;
    } else if (!(code & (1 | 2 | 128)) && holder) {
      // Forwarded under this field's own id and value, so the holder deals with one widget, not
      // its parts.
      holder->OnWidgetNotify(this, id, value, data, code);
    }
  } else if (widget == &button) {
    if (code == WnClick) {
      // A second click while the picker is open closes it.
      pickerOpen ^= 1;
      if (pickerOpen)
        PerformSelection();
      else
        CloseConsultants();
    } else if ((code & (4 | 8)) && holder) {
      holder->OnWidgetNotify(this, id, value, data, code);
    }
  }
}

void SNAP_WDGT::OnFormResult(unsigned, VRNT const& result, unsigned bits) {
  pickerOpen = 0;
  // Without bit 0 the value stays as it was. With it, KeepText is absent, so the text field shows
  // the result too.
  if (bits & 1) {
    VRNT copy(result);
    SetValue(copy, WfTell | WfRender | 0x10);
  }
}
