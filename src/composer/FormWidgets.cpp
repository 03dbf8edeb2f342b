// Form controls in layout: a control's widget takes its element's font and
// colours and tells the size its lengths leave open; a select's list widget
// takes its options outside measuring passes, whenever configuration or a
// change of its children marked them.
#include "composer/Composer.h"
#include "imaging/FreeType.h"
#include "style/FormControls.h"
#include "widgets/Combo.h"
#include "widgets/List.h"
#include "widgets/Picker.h"
#include "widgets/TextField.h"

namespace {

// Elements or text other than white space below the element.
bool HasShownChildren(const HTML_ELMT* e) {
  for (const HTML_NODE* n = e->branch; n; n = n->peer) {
    if (n->IsElement()) return true;
    if (!n->IsRecord()) continue;
    const TEXT<char16_t>& t = static_cast<const HTML_TEXT*>(n)->text;
    for (long i = 0; i < t.count; ++i)
      if (t.data[i] != ' ' && t.data[i] != '\t' && t.data[i] != '\n' && t.data[i] != '\r' && t.data[i] != '\f')
        return true;
  }
  return false;
}

// An element colour as the widget takes it: an opaque one that is not the
// widget's own, which the element shows by default; else none.
int WidgetColour(uint32_t argb, uint32_t own) {
  return (argb >> 24) == 0xFF && argb != (own | 0xFF000000u) ? int(argb & 0xFFFFFF) : NoCoordinate;
}

}  // namespace

void HTML_CMPS::LoadOptions(HTML_ELMT* e) {
  if (!e || e->tag != HTML_TAG_SELECT || !(e->redraw & HTML_REDRAW_VIEWPORT) || !e->widget ||
      e->widget->kind != WdgtList)
    return;
  BuildOptionList(e, static_cast<LIST_WDGT*>(e->widget), page ? page->LayElementHost() : nullptr);
}

WDGT* HTML_CMPS::SizingWidget(HTML_ELMT* e) {
  if (!e || !(e->elementFlags & HTML_ELMT_CONTROL) || (e->elementFlags & HTML_ELMT_REPLACED)) return nullptr;
  // Content of its own sizes the box: a button shows its children.
  if (!(e->elementFlags & HTML_ELMT_WIDGET_CONTENT) && HasShownChildren(e)) return nullptr;
  return e->widget;
}

void HTML_CMPS::DressWidget(HTML_ELMT* e) {
  WDGT* w = e ? e->widget : nullptr;
  if (!w) return;
  const ELMT_FRMT& f = *e->format;
  // The element's colour starts as the widget's ink, its ground as the
  // widget's ground: only what the page's style changed is taken.
  const int ink = WidgetColour(f.color, e->color), ground = WidgetColour(f.background_color, uint32_t(w->groundColour));
  // The page's fonts come and go with its styles: the widget holds a use,
  // the parts of a compound one borrow it.
  if (f.font.font && f.font.font != w->font) {
    w->HoldFont(f.font.font, 0);
    if (w->kind == WdgtSnap) static_cast<SNAP_WDGT*>(w)->SetFont(f.font.font, 0);
    if (w->kind == WdgtDesk) static_cast<DESK_WDGT*>(w)->SetFont(f.font.font, 0);
  }
  if (w->kind == WdgtSnap) static_cast<SNAP_WDGT*>(w)->SetColors(ink, ground, NoCoordinate, 0);
  else if (w->kind == WdgtDesk) static_cast<DESK_WDGT*>(w)->SetColors(ink, ground, NoCoordinate, 0);
  else w->SetColors(ink, ground, NoCoordinate, 0);
  if (w->kind == WdgtText && f.line_height > 0) {
    TEXT_WDGT* field = static_cast<TEXT_WDGT*>(w);
    if (field->IsMultiLine() && (!field->lineHeightFixed || field->lineHeight != f.line_height)) {
      field->lineHeight = f.line_height;
      field->lineHeightFixed = 1;
      field->update |= WuLabel | WuGeometry;
    }
  }
  // Children shown in the box take the label's place.
  if (!(e->elementFlags & HTML_ELMT_WIDGET_CONTENT) && HasShownChildren(e) && w->labelLength) w->SetLabel(nullptr, 0);
}

PAIR HTML_CMPS::PlanWidget(WDGT* w, unsigned pass) {
  PAIR size(0, 0);
  if (!w || !w->Planify(size, 0)) return PAIR(0, 0);
  // A multi-line field is wider than its planned line, but not where the
  // least width of its container is sought.
  if (w->kind == WdgtText && static_cast<TEXT_WDGT*>(w)->IsMultiLine() && pass != SCAN_MINIMUM) size.x = size.x * 3 / 2;
  return size;
}
