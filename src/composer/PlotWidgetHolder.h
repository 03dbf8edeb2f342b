// PLOT_WDGT_HLDR: the holder a page's form widget is lent while the composer
// paints it: the widget draws into the context the plot is painted into, at
// the plot's place; everything else goes to the page's own holder.
#pragma once
#include "core/Geometry.h"
#include "widgets/Widget.h"

class PLOT_WDGT_HLDR : public WDGT_HLDR {
public:
  WDGT_HLDR* holder = nullptr;  // the page's own; may be null
  GRPH* graphics = nullptr;     // the context the plot is painted into
  PAIR shift;                   // origin of the overlay painted into
  AREA clip;                    // the plot's clip in that context

  VIEW* LayWidgetView(WDGT* widget) override { return holder ? holder->LayWidgetView(widget) : nullptr; }
  // Flag 1 (a satellite's port) is the page's; else the painting context.
  GRPH* LayWidgetPort(WDGT* widget, PAIR& offset, AREA& area, unsigned flags) override {
    if ((flags & 1) && holder) return holder->LayWidgetPort(widget, offset, area, flags);
    offset = PAIR(-shift.x, -shift.y);
    area = clip;
    return graphics;
  }
  int OnWidgetDeploy(WDGT* widget, AREA& area, AREA bounds, PAIR origin, WDGT* other, unsigned flags) override {
    return holder ? holder->OnWidgetDeploy(widget, area, bounds, origin, other, flags) : 0;
  }
  void LoseWidgetPort(WDGT* widget) override {
    if (holder) holder->LoseWidgetPort(widget);
  }
};
