// The classes through which scripts style and observe the document: data
// maps, token lists, style declarations, style sheets, selection and
// ranges, tree walkers and observers, with their second names.
#pragma once
#include "Objects.h"
#include "bindings/ObserverClass.h"
#include "bindings/Ranges.h"
#include "bindings/StringMaps.h"
#include "bindings/StyleDeclarations.h"
#include "bindings/StyleSheets.h"
#include "bindings/TokenLists.h"
#include "bindings/TreeWalkers.h"
