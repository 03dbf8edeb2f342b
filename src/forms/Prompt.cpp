// The prompt dialog.
#include "forms/Prompt.h"

#include "core/Literals.h"
#include "forms/Form.h"

namespace {
}  // namespace

// Turns one caption into a title and a column of labelled text fields, and hands their contents
// back as one joined text. Configure splits the caption, and the number of prompts it finds
// becomes count, which the layout and Accept both loop over. A click on OK goes through Accept,
// which stores the value and concludes; a click on Cancel concludes at once.
int EXPR_FORM::Configure(unsigned newId, char16_t const* caption, VRNT value, WDGT_HLDR* newHolder,
                         unsigned flags) {
  WDGT_MNGR::Configure(newId, nullptr, VRNT(), newHolder, flags | McDialog);
  TEXT<char16_t> title, text;
  SplitCaption(caption, 263, title, text);
  SetLabel(title.data, 0);
  TEXT<char16_t> prompts[FieldLimit], initial[FieldLimit];
  count = SplitFields(text.data, prompts, FieldLimit);
  // The fields' first texts: a borrowed or an owned text.
  if (value.tag == VRNT::Wstr && value.units) SplitFields(value.units, initial, FieldLimit);
  else if (TEXT<char16_t>* given = value) SplitFields(given->data, initial, FieldLimit);
  // The widest prompt sets one caption width for all fields, so that their edit areas line up.
  int lw = 0;
  for (int i = 0; i < count; ++i) {
    WDGT probe;
    probe.Configure(0, prompts[i].data, VRNT(), nullptr, 0);
    PAIR size;
    probe.Planify(size, 0);
    if (size.x > lw) lw = size.x;
  }
  int rh = (flags & PoMultiLine) ? 120 : 24;
  // Three single-line fields give pitch 39 and n = 117: the window is 212 high and the buttons
  // start at 172.
  int pitch = rh + 15, n = count * pitch;
  SetArea(AREA(0, 0, 600, n + 95), 0);
  frame.Configure(0, nullptr, VRNT(), this, 0);
  AddMember(&frame, 10, 20, 580, n + 15, 0);
  for (int i = 0; i < count; ++i) {
    unsigned fieldFlags = 0;
    if (i == 0) fieldFlags |= WhInitialFocus;  // the first field takes the focus first
    if (flags & PoMultiLine) fieldFlags |= ThMultiLine;
    if (i == count - 1 && (flags & PoMaskLast)) fieldFlags |= ThMasked;
    VRNT start;
    start.Assign(initial[i]);
    fields[i].Configure(FieldId, prompts[i].data, start, this, fieldFlags);
    fields[i].captionWidth = lw + 8;
    fields[i].captionFixed = 1;
    AddMember(&fields[i], 25, 35 + i * pitch, 550, rh, 0);
  }
  ok.Configure(GateOk, Literals[LiteralOk], VRNT(), this, WhDefault);
  AddMember(&ok, 340, n + 55, 120, 30, 0);
  cancel.Configure(GateCancel, Literals[LiteralCancel], VRNT(), this, 0);
  AddMember(&cancel, 470, n + 55, 120, 30, 0);
  return 1;
}

int EXPR_FORM::Accept() {
  // A refused OK returns before value is touched, and the dialog stays open.
  if ((containerFlags & PoNeedFirst) && fields[0].text.IsEmpty()) return 0;
  TEXT<char16_t> joined;
  for (int i = 0; i < count; ++i) {
    // The separator goes between texts, so an empty field still holds its place when the value is
    // split again.
    if (i) joined.Append(0x000C);
    joined.Append(fields[i].text);
  }
  // The value is stored before Conclude, so it is in place when the conclusion is announced.
  value.Assign(joined);
  Conclude(CbAccepted);
  return 1;
}

void EXPR_FORM::OnWidgetNotify(WDGT* widget, unsigned widgetId, VRNT const& v, void* data, unsigned code) {
  WDGT_MNGR::OnWidgetNotify(widget, widgetId, v, data, code);
  if (code != WnClick) return;
  if (widgetId == GateCancel) Conclude(CbCancelled);
  else if (widgetId == GateOk) Accept();
}
