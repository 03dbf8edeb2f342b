// The class of remote objects (class 87, "_JSM_Stranger_"): a proxy whose
// every property read and write is a request to the machine that holds the
// object. Calls reach the peer through the script host's universal call.
#pragma once
#include "Objects.h"
#include "Script.h"

extern const sxClassRecord _JsStrangerClass;
