// The composer fuzzer links no widget toolkit and its form controls get no
// widget (FormControlsStandIn.cpp): the widget calls the composer makes on
// a control's widget are never reached and only need to link.
#include "widgets/Combo.h"
#include "widgets/Picker.h"
#include "widgets/Widget.h"

void WDGT::HoldFont(FREE_FONT*, unsigned) {}
void WDGT::SetColors(int, int, int, unsigned) {}
void WDGT::SetLabel(char16_t const*, unsigned) {}
void SNAP_WDGT::SetFont(FREE_FONT*, unsigned) {}
void SNAP_WDGT::SetColors(int, int, int, unsigned) {}
void DESK_WDGT::SetFont(FREE_FONT*, unsigned) {}
void DESK_WDGT::SetColors(int, int, int, unsigned) {}
