// URL (class 72): an address parsed by the address type, kept whole as a
// String object in the host cell's data word; every part is computed from
// it on each read and every write rebuilds it. createObjectURL gives a data
// address that carries the blob's bytes.
#pragma once
#include "Objects.h"
#include "Script.h"

extern const sxClassRecord _JsAnchorClass;
