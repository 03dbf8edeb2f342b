// A PNG file read by libpng as a shot, so that what the program wrote is
// checked by another decoder than its own.
#pragma once
#include <png.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ProgramUnderX.h"

// The picture's pixels as 0xAARRGGBB words; empty when it cannot be read.
inline PROGRAM_UNDER_X::SHOT ReadPng(const std::string& path) {
  PROGRAM_UNDER_X::SHOT s;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return s;
  image.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB words on a little-endian machine
  std::vector<uint32_t> pixels(size_t(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return s;
  s.width = int(image.width);
  s.height = int(image.height);
  s.argb = std::move(pixels);
  return s;
}
