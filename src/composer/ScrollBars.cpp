// The page's two scroll bar widgets, configured once in the page's widget
// holder; kept apart so that layout alone does not need the widget toolkit.
#include <new>

#include "composer/Composer.h"
#include "widgets/ScrollBar.h"

namespace {

enum : unsigned {
  HorizontalBarFlags = 0xA0,
  VerticalBarFlags = 0x2A0,
};

}  // namespace

void HTML_CMPS::ConfigureScrollBars(WDGT_HLDR* holder) {
  if (!horizontalBar) horizontalBar = new (std::nothrow) ROLL_WDGT();
  if (!verticalBar) verticalBar = new (std::nothrow) ROLL_WDGT();
  if (horizontalBar) horizontalBar->Configure(CMPS_HORIZONTAL_BAR, nullptr, VRNT(), holder, HorizontalBarFlags);
  if (verticalBar) verticalBar->Configure(CMPS_VERTICAL_BAR, nullptr, VRNT(), holder, VerticalBarFlags);
}

void HTML_CMPS::FreeScrollBars() {
  delete horizontalBar;
  delete verticalBar;
  horizontalBar = verticalBar = nullptr;
}
