// The one program-wide record-file lock: every call into the record files runs
// under it, and callers that make several calls in a row take it around them.
// It is defined with the record files' other locks in qxlocking.cpp.
#pragma once
#include "core/Spawner.h"

extern LOCK IsamLock;
