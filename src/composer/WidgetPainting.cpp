// Form controls and nested documents inside a page: a control's widget
// draws itself at its plot's place through a holder lent for the drawing,
// an empty text field shows its placeholder, and a frame's document is
// painted by its own composer into the host's context.
#include "composer/Composer.h"
#include "composer/PlotWidgetHolder.h"
#include "imaging/FreeType.h"
#include "style/ElementLayer.h"
#include "sys/Graphics.h"
#include "widgets/TextField.h"

namespace {

// The ::placeholder pseudo-element of a field, or null.
HTML_ELMT* PlaceholderOf(HTML_ELMT* e) {
  for (HTML_NODE* n = e->branch; n; n = n->peer)
    if (HTML_ELMT* c = n->AsElement())
      if (c->tag == HTML_TAG_PLACEHOLDER) return c;
  return nullptr;
}

// The hosts whose frames are being painted on this thread, outermost first:
// a page is never painted inside its own painting (pages showing each
// other), and frames nest at most this deep.
constexpr int NESTED_PAINT_LIMIT = 16;
thread_local HTML_CMPS* Painting[NESTED_PAINT_LIMIT];
thread_local int NestedPaints = 0;

bool BeingPainted(const HTML_CMPS* c) {
  for (int i = 0; i < NestedPaints; ++i)
    if (Painting[i] == c) return true;
  return false;
}

AREA Moved(AREA a, PAIR by) {
  if (a.IsEmpty()) return a;
  return AREA(a.left + by.x, a.top + by.y, a.right + by.x, a.bottom + by.y);
}

}  // namespace

void HTML_CMPS::RenderWidget(PLOT*, HTML_ELMT* e, GRPH& g, PLOT_RSLT& r, unsigned) {
  WDGT* widget = e->widget;
  if (!widget) return;
  WDGT_HLDR* own = page ? page->LayWidgetHolder() : nullptr;
  PLOT_WDGT_HLDR& lent = widgetHolder;
  lent.holder = own;
  lent.graphics = &g;
  lent.shift = r.shift;
  lent.clip = r.clip;
  // The widget's area is in the layer's coordinates; the holder takes the
  // overlay's origin off again.
  AREA area = Moved(r.box, r.shift);
  area.Normalize();
  widget->SetArea(area, 0);
  widget->holder = &lent;
  widget->Render(Moved(r.clip, r.shift));
  widget->holder = own;

  // An empty text field shows its placeholder text.
  if (widget->kind != WdgtText) return;
  TEXT_WDGT* field = static_cast<TEXT_WDGT*>(widget);
  ATOM* placeholder = e->FindProperty(u"placeholder");
  if (field->text.count || !placeholder || !placeholder->item.count || !g.pixmap) return;
  HTML_ELMT* look = PlaceholderOf(e);
  FREE_FONT* font = e->format->font.font;
  uint32_t colour = PLACEHOLDER_COLOR;
  int spacing = 0;
  if (look && look != e) {
    StyleElement(look);
    if (look->redraw & CHANGE_LAYOUT) ELMT_LAYR(look).FixDimensions(metrics);
    font = look->format->font.font;
    colour = look->format->color;
    spacing = look->format->letter_spacing;
  }
  if (!font || !(colour >> 24)) return;
  AREA box = r.box;
  box.Normalize();
  int x = box.left + e->format->text_indent + 2;
  int inner = font->ascent + font->descent;
  int top = field->IsMultiLine() ? box.top + 4 : box.top + (box.bottom - box.top - inner) / 2;
  font->Render(placeholder->item.data, int(placeholder->item.count), *g.pixmap, x, top, int(colour & 0xFFFFFF),
               colour >> 24, spacing, r.clip);
}

void HTML_CMPS::RenderDocument(PLOT* plot, HTML_ELMT* e, GRPH& g, PLOT_RSLT& r, unsigned flags) {
  HTML_CMPS* nested = page ? page->LayNestedComposer(e) : nullptr;
  if (!nested || nested == this || NestedPaints >= NESTED_PAINT_LIMIT || BeingPainted(nested)) return;
  AREA box = r.box;
  box.Normalize();
  // The nested page paints in the coordinates of the context it is given.
  AREA drawn = Moved(plot->drawnArea, PAIR(-r.shift.x, -r.shift.y));
  nested->SetArea(box, drawn, 0);
  if (!(nested->outdated & CMPS_OUT_WHOLE_PAGE)) {
    nested->dirtyArea.Include(Moved(r.visible, PAIR(-r.shift.x, -r.shift.y)));
    nested->outdated |= CMPS_OUT_DIRTY;
  }
  Painting[NestedPaints++] = this;
  nested->Render(&g, flags | PAINT_NESTED);
  --NestedPaints;
}
