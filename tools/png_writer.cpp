// PNG output through libpng.
#include "tools/png_writer.h"

#include <cstdio>

#ifdef KINEMOR_HAVE_PNG
#include <png.h>
#endif

namespace kinemor::tool {

bool PngAvailable() {
#ifdef KINEMOR_HAVE_PNG
  return true;
#else
  return false;
#endif
}

#ifdef KINEMOR_HAVE_PNG
namespace {

// libpng reports errors by longjmp; this keeps everything it may jump over trivial.
bool WriteRows(FILE* file, int32_t width, int32_t height, const uint8_t* rgb) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  for (int32_t y = 0; y < height; ++y) {
    png_write_row(png, rgb + rowBytes * static_cast<size_t>(y));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace
#endif

bool WritePngRgb(const std::string& path, int32_t width, int32_t height, const uint8_t* rgb,
                 std::string* error) {
#ifdef KINEMOR_HAVE_PNG
  if (width <= 0 || height <= 0) {
    *error = "empty picture";
    return false;
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    *error = "cannot create " + path;
    return false;
  }
  const bool written = WriteRows(file, width, height, rgb);
  if (std::fclose(file) != 0 || !written) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
#else
  (void)path, (void)width, (void)height, (void)rgb;
  *error = "this build has no PNG support (libpng was not found); use --raw";
  return false;
#endif
}

}  // namespace kinemor::tool
