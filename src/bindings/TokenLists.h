// DOMTokenList (class 59): the tokens of an element's `class` or `rel`
// attribute, or of a text of its own when made by script.
#pragma once
#include "bindings/BindingConventions.h"
#include "Objects.h"

enum : int {
  JS_TOKENS_CLASS = 1,       // classList
  JS_TOKENS_REL = 2,         // relList
  JS_TOKENS_OWN = 13251,     // made by the constructor: its own String object
};

extern const sxClassRecord _JsTopicSetClass;
