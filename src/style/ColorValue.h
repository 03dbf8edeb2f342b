// Colour texts to packed 0xAARRGGBB colours: "#" forms, the arguments of
// rgb(), rgba(), hsl() and hsla(), and the colour keywords. Pure functions;
// the style manager stores their results.
#pragma once
#include <cstdint>

// Kinds of colour text (the deferred type codes of the functions).
enum : unsigned {
  CSS_COLOR_KIND_HEX = 0,
  CSS_COLOR_KIND_RGB = 20,
  CSS_COLOR_KIND_RGBA = 21,
  CSS_COLOR_KIND_HSL = 22,
  CSS_COLOR_KIND_HSLA = 23,
};

// 1 with argb set when text[0, count) is a colour of that kind.
int ParseColorText(const char16_t* text, long count, unsigned kind, uint32_t& argb);

// The colour keywords: the sixteen basic colours (opaque), transparent and
// currentColor (the reserved values). 1 when word is one of them.
int FindColorKeyword(const char16_t* word, long count, uint32_t& color);

// A colour as it is stored: all four bytes zero become transparent.
inline uint32_t StoredColor(uint32_t argb) { return argb ? argb : 1u; }
