// A select's list widget takes its options at layout, outside measuring
// passes, whenever configuration or a change of its children marked them.
#include "composer/Composer.h"
#include "style/FormControls.h"
#include "widgets/List.h"

void HTML_CMPS::LoadOptions(HTML_ELMT* e) {
  if (!e || e->tag != HTML_TAG_SELECT || !(e->redraw & HTML_REDRAW_VIEWPORT) || !e->widget ||
      e->widget->kind != WdgtList)
    return;
  BuildOptionList(e, static_cast<LIST_WDGT*>(e->widget), page ? page->LayElementHost() : nullptr);
}
