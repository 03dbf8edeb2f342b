// The Element class: attributes and tree methods of every element object,
// its property hooks (markup, text, tag names, reflected attributes,
// companion objects, handler properties, geometry words) and construction.
#pragma once
#include "Objects.h"
#include "Script.h"

extern const sxClassRecord _JsElementClass;
extern const sxClassRecord _JsAttributeClass;

// The construct and instance-test hooks of Element and its aliases.
void JsElementConstruct(sxMachine* the);
void JsElementResolveSpecies(sxMachine* the);

// Element marks the bindings keep: a closed shadow root (element flags).
constexpr unsigned JS_ELEMENT_CLOSED_SHADOW = 0x40000000;
// A canvas made by the OffscreenCanvas constructor.
constexpr unsigned JS_ELEMENT_OFFSCREEN = 0x80000000;
// A canvas without width and height attributes measures this.
constexpr int JS_CANVAS_WIDTH = 300;
constexpr int JS_CANVAS_HEIGHT = 150;
// Property names longer than this are not read as attributes.
constexpr int32_t JS_REFLECTED_NAME_LIMIT = 24;
// Names compared in a fixed buffer are cut at this many units.
constexpr int32_t JS_NAME_BUFFER = 512;
