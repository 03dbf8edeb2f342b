// The pattern field: a swatch of a pattern and the resource picker.
#include "editor/PatternField.h"

#include "editor/DrawDesk.h"
#include "editor/ResourcePicker.h"
#include "imaging/Fills.h"
#include "widgets/View.h"

namespace {
// How the swatch is filled: repeated across and down, over what is there.
enum : unsigned { SwatchFill = FillRepeatX | FillRepeatY | FillWithColor };
}  // namespace

TILE_WDGT::TILE_WDGT() : pattern(nullptr) {}

unsigned TILE_WDGT::PatternKey() const {
  return value.tag == VRNT::Quad ? unsigned(value) : unsigned(NoCoordinate);
}

void TILE_WDGT::SetValue(VRNT v, unsigned flags) {
  unsigned key = v.tag == VRNT::Quad ? unsigned(v) : unsigned(NoCoordinate);
  pattern = DrawDesk.LayPattern(key);
  // The text field keeps its text.
  WDGT::SetValue(v, flags);
}

void TILE_WDGT::OnWidgetNotify(WDGT* widget, unsigned memberId, VRNT const& v, void* data, unsigned flags) {
  // The container keeps track of the focus; the picker field's own forms are
  // never opened: only a click on the button does something, the picker.
  WDGT_MNGR::OnWidgetNotify(widget, memberId, v, data, flags);
  if (memberId != ButtonId || !(flags & WnClick)) return;
  VIEW* view = holder ? holder->LayWidgetView(this) : nullptr;
  if (!view) return;
  int x = area.left + (view->position.x == NoCoordinate ? 0 : view->position.x);
  int y = area.top + (view->position.y == NoCoordinate ? 0 : view->position.y);
  VIEW_CLNT* self = this;
  if (OpenDrawPick(nullptr, AREA(x, y, x, y), view, 0, self, 0, &DrawDesk, MeanPatterns, PatternKey()))
    pickerOpen = 1;
}

void TILE_WDGT::Render(AREA a) {
  WDGT_MNGR::Render(a);
  if (!pattern || !pattern->HasContent() || !IsVisible() || (holderFlags & WhHidden) || !area.IsValid() || !holder)
    return;
  PAIR offset;
  AREA clip;
  GRPH* port = holder->LayWidgetPort(this, offset, clip, 0);
  if (!port) return;
  // The text box in the port, inside the field's border.
  int inset = text.borderWidth;
  AREA box(text.textArea.left + area.left + offset.x + inset, text.textArea.top + area.top + offset.y + inset,
           text.textArea.right + area.left + offset.x - inset, text.textArea.bottom + area.top + offset.y - inset);
  if (!box.IsValid()) return;
  int depth = port->depth ? port->depth : 32;
  if (!image.IsValid() || image.width != box.LayWidth() || image.height != box.LayHeight() || image.depth != depth)
    if (!image.Configure(box.LayWidth(), box.LayHeight(), depth, 0, 0)) return;
  FillPattern(image, *pattern, PAIR(0, 0), PAIR(0, 0), -1, 255, AREA(0, 0, image.width, image.height), SwatchFill);
  if (!port->Hold()) return;
  AREA saved = port->clip;
  if (!clip.IsEmpty()) port->Clip(clip);
  port->Import(image, 0, 0, box.left, box.top, box.LayWidth(), box.LayHeight());
  port->Clip(saved);
  port->Release();
}
