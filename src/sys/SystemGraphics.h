// SYST_GRPH, the window-system half of the system object, lives in
// sys/Graphics.h; SYST (sys/System.h) derives from it.
#pragma once
#include "sys/Graphics.h"
