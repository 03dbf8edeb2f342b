// Form controls in layout: a control's widget takes its element's font and
// colours; a select's list widget takes its options outside measuring
// passes, whenever configuration or a change of its children marked them.
#include "composer/Composer.h"
#include "imaging/FreeType.h"
#include "style/FormControls.h"
#include "widgets/List.h"
#include "widgets/TextField.h"

namespace {

bool HasShownChildren(const HTML_ELMT* e) {
  for (const HTML_NODE* n = e->branch; n; n = n->peer)
    if (n->IsElement() || n->IsRecord()) return true;
  return false;
}

// An element colour as the widget takes it: opaque ones only.
int WidgetColour(uint32_t argb) { return (argb >> 24) == 0xFF ? int(argb & 0xFFFFFF) : NoCoordinate; }

}  // namespace

void HTML_CMPS::LoadOptions(HTML_ELMT* e) {
  if (!e || e->tag != HTML_TAG_SELECT || !(e->redraw & HTML_REDRAW_VIEWPORT) || !e->widget ||
      e->widget->kind != WdgtList)
    return;
  BuildOptionList(e, static_cast<LIST_WDGT*>(e->widget), page ? page->LayElementHost() : nullptr);
}

void HTML_CMPS::DressWidget(HTML_ELMT* e) {
  WDGT* w = e ? e->widget : nullptr;
  if (!w) return;
  const ELMT_FRMT& f = e->format;
  // The page's fonts come and go with its styles: the widget holds a use.
  if (f.font.font && f.font.font != w->font) w->HoldFont(f.font.font, 0);
  w->SetColors(WidgetColour(f.color), WidgetColour(f.background_color), NoCoordinate, 0);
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
