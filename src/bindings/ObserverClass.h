// MutationObserver (class 64): mutation, intersection, resize and
// performance observers over the script host's watch records, and the
// entries intersection and resize observers deliver. An observer keeps its
// callback and threshold in its settings (the traced data word); the host
// makes a watch record for each node it observes and frees it when the
// observer stops watching that node, so an observer that watches nothing
// holds nothing and is collected like any object.
#pragma once
#include "Objects.h"

extern const sxClassRecord _JsObserverClass;
