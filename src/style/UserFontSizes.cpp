// The default font sizes the user set, read from the program's settings.
#include "style/ComputedStyle.h"
#include "widgets/Globals.h"

int UserPageFontSize() { return Global.settings.pageFontSize; }
int UserControlFontSize() { return Global.settings.inputFontSize; }
