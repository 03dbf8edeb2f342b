// Paint resources live in Resources.h; kept for files that include this name.
#pragma once
#include "imaging/Resources.h"
