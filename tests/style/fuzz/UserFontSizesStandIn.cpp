// The fuzzers run without the program's settings: no user font sizes.
#include "style/ComputedStyle.h"

int UserPageFontSize() { return 0; }
int UserControlFontSize() { return 0; }
