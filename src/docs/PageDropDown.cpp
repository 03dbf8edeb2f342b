// A select shown as a drop-down opens its rows in a panel below its field
// through the page's layer. While the panel is open, the pointer over it
// goes to the list; a press elsewhere closes it and acts on the page. A
// chosen row fires the select's input and change hooks.
#include "composer/Composer.h"
#include "composer/Painting.h"
#include "docs/Page.h"
#include "docs/PageComposer.h"
#include "style/FormControls.h"
#include "widgets/List.h"
#include "widgets/PopupPointer.h"

namespace {
constexpr unsigned HookChange = 3, HookInput = 21;
constexpr unsigned FlagsBubbling = 16;
constexpr unsigned ClosedByPage = 2;
constexpr unsigned DeployOpening = 1, DeployClosing = 2;
}  // namespace

LIST_WDGT* PAGE::OpenDropDown() {
  if (!activeWidget || !activeOwner || activeWidget->kind != WdgtList) return nullptr;
  LIST_WDGT* list = static_cast<LIST_WDGT*>(activeWidget);
  return list->IsDropDown() && list->IsPanelOpen() ? list : nullptr;
}

bool PAGE::OverDropDown(LIST_WDGT* list, PAIR p) {
  HTML_CMPS* cmps = Composer();
  PLOT* plot = cmps ? cmps->ShownPlot(activeOwner) : nullptr;
  if (!plot) return false;
  // The panel is in the widget's coordinates, as PassToWidget moves points.
  AREA content;
  if (!PagePlacedBox(*cmps, plot, PLACE_CONTENT_BOX, content)) return false;
  return list->panelArea.Contains(p.x - content.left + list->area.left, p.y - content.top + list->area.top);
}

int PAGE::RouteToDropDown(CRSR_EVNT& event, unsigned kind) {
  LIST_WDGT* list = OpenDropDown();
  const bool over = list && OverDropDown(list, PAIR(event.x, event.y));
  switch (RoutePopupPointer(kind, list != nullptr, over, pressInDropDown)) {
    case PopupClose:
      list->DeployPanel(0, ClosedByPage);
      return 0;
    case PopupTake:
      PassToWidget(activeOwner, event, kind);
      break;
    case PopupSwallow:
      break;
    default:
      return 0;
  }
  if (kind == WidgetRelease) {
    press = PAIR(Unset, Unset);
    pointerMode = 0;
    pressed = nullptr;
  }
  CheckState();
  return 1;
}

void PAGE::OnControlValue(HTML_ELMT* element) {
  if (!element || !(element->flags & HTML_NODE_IN_DOCUMENT)) return;
  if (element->HasHooking(HookInput, 0)) ExecuteHook(HookInput, element, nullptr, FlagsBubbling);
  if ((element->flags & HTML_NODE_IN_DOCUMENT) && element->HasHooking(HookChange, 0))
    ExecuteHook(HookChange, element, nullptr, FlagsBubbling);
}

bool PAGE::IsNewChoice(WDGT* widget) {
  if (!widget || widget != choiceList) return true;
  choiceList = nullptr;
  return static_cast<LIST_WDGT*>(widget)->LaySelected(0) != choiceOnOpening;
}

int PAGE_COMPOSER::OnWidgetDeploy(WDGT* widget, AREA& area, AREA bounds, PAIR origin, WDGT* other, unsigned flags) {
  const int done = page.PBLC::OnWidgetDeploy(widget, area, bounds, origin, other, flags);
  if (widget && widget->kind == WdgtList) {
    LIST_WDGT* list = static_cast<LIST_WDGT*>(widget);
    if ((flags & DeployOpening) && done) {
      page.dropDown = list;
      page.choiceList = list;
      page.choiceOnOpening = list->LaySelected(0);
    } else if ((flags & DeployClosing) && list == page.dropDown) {
      page.dropDown = nullptr;
    }
  }
  return done;
}

void PAGE_COMPOSER::CloseDropDown() {
  // Closing goes through this holder, which clears the page's record.
  if (LIST_WDGT* list = page.dropDown) list->DeployPanel(0, 0);
  page.dropDown = nullptr;
}
