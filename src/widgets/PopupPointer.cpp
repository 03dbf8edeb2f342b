/*
 * Chooses the route of one pointer event from its kind, the pop-up's state and `held`, which is
 * saved in `pressed` before a press or release clears it.
 */
#include "widgets/PopupPointer.h"

POPUP_ROUTE RoutePopupPointer(unsigned kind, bool open, bool over, bool& held) {
  const bool pressed = held;
  if (kind == PopupPress || kind == PopupRelease) held = false;
  if (!open) return kind == PopupRelease && pressed ? PopupSwallow : PopupLeave;
  switch (kind) {
    case PopupPress:
      if (!over) return PopupClose;
      held = true;
      return PopupTake;
    case PopupRelease:
      return pressed ? PopupTake : PopupLeave;
    case PopupMove:
      return over || pressed ? PopupTake : PopupLeave;
    default:
      return PopupLeave;
  }
}
