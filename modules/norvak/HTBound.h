// The multipart stream: splits a "multipart/*" body at its boundary lines
// and runs each part through a MIME parser of its own. Multipart bodies
// nest at most HT_BOUNDARY_MAX_DEPTH deep; deeper ones pass through unparsed.
#pragma once
#include "HTAtom.h"
#include "HTStream.h"

struct HTRequest;

enum { HT_BOUNDARY_MAX_DEPTH = 16 };

HTStream* HTBoundary(HTRequest* request, void* param, HTAtom* input, HTAtom* output, HTStream* target);
