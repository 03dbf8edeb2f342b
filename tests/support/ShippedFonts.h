// One font engine over the shipped fonts for a test program, made on first
// use and kept for the program's life (pages and composers keep its faces).
#pragma once
#include <string>

#include "RuntimeKit.h"
#include "imaging/FreeType.h"

inline FREE_TYPE& ShippedFontEngine() {
  static FREE_TYPE* engine = [] {
    static std::u16string folder = RuntimeFile16("fnt/");
    FREE_TYPE* e = new FREE_TYPE();
    e->shippedFolder = folder.c_str();
    e->Configure();
    return e;
  }();
  return *engine;
}
