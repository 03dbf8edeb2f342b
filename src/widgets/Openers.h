// The system's default openers and the user's own. The system's are read
// anew at every start; only the user's own choices go to the settings file,
// so an application installed or made the default later is taken up.
#pragma once
#include "core/Nodes.h"
#include "sys/Opener.h"

// Appends the system's current default opener of each type that the list
// holds no opener of (the user's own choices win); the count appended.
int AddSystemOpeners(LIST<OPNR>& openers);

// Copies to `own` the openers that are not among the system's current
// defaults: the ones the settings file keeps.
void KeepOwnOpeners(LIST<OPNR>& openers, LIST<OPNR>& own);
