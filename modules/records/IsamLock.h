// The one program-wide record-file lock: every call into the record files runs
// under it. It belongs with the widget toolkit's gadgets; it lives here until
// that source exists.
#pragma once
#include "core/Spawner.h"

extern LOCK IsamLock;
