// Frames compared byte for byte with committed PNG files, read and written
// through libpng itself (an independent codec); VELUNOR_UPDATE_REFERENCES=1
// writes them anew.
#pragma once
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/Pixmap.h"
#include "References.h"

namespace pngframes {

inline bool ReadPng(const std::string& path, std::vector<uint8_t>& argb, int& w, int& h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_ARGB;
  argb.resize(PNG_IMAGE_SIZE(image));
  w = int(image.width);
  h = int(image.height);
  return png_image_finish_read(&image, nullptr, argb.data(), 0, nullptr) != 0;
}

inline bool WritePng(const std::string& path, const PXMP& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(p.width);
  image.height = png_uint_32(p.height);
  image.format = PNG_FORMAT_ARGB;
  return png_image_write_to_file(&image, path.c_str(), 0, p.raster, p.stride, nullptr) != 0;
}

// The pixmap against the PNG at `path`, row by row.
inline void ExpectFrame(const PXMP& p, const std::string& path) {
  if (UpdatingReferences()) {
    ASSERT_TRUE(WritePng(path, p));
  }
  std::vector<uint8_t> frame;
  int w = 0, h = 0;
  ASSERT_TRUE(ReadPng(path, frame, w, h)) << path;
  ASSERT_EQ(w, p.width);
  ASSERT_EQ(h, p.height);
  int differing = 0;
  for (int y = 0; y < h; y++)
    if (std::memcmp(frame.data() + size_t(y) * size_t(w) * 4, p.Row(y), size_t(w) * 4)) differing++;
  EXPECT_EQ(differing, 0) << "rows differ from " << path;
}

}  // namespace pngframes
