// Reading back the PNG files the tools write (only in builds with libpng).
#pragma once

#ifdef KINEMOR_HAVE_PNG
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kinemor::test {

// The RGB pixels of a PNG file (3 bytes each, rows packed), with its size; empty when it
// cannot be read.
inline std::vector<uint8_t> ReadPng(const std::filesystem::path& p, uint32_t* w, uint32_t* h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, p.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  *w = image.width;
  *h = image.height;
  return rgb;
}

}  // namespace kinemor::test
#endif
