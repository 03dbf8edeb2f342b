// The seven queries every node object has: by id, name, tag, class and
// selector below the node, and the nearest matching ancestor. Names and ids
// are compared as atoms of the page; selectors are read and matched by a
// style manager bound to the page's atom table. Generated elements are
// never returned.
#pragma once
#include "Script.h"

void JsNodeFindById(sxMachine* the);
void JsNodeFindByName(sxMachine* the);
void JsNodeFindByTag(sxMachine* the);
void JsNodeFindByClass(sxMachine* the);
void JsNodeFindBySelectorFirst(sxMachine* the);
void JsNodeFindBySelector(sxMachine* the);
void JsNodeFindBySelectorUp(sxMachine* the);
// Whether the element matches the selector list; an unreadable list throws.
void JsNodeMatches(sxMachine* the);
