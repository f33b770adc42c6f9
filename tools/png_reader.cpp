// PNG input through libpng, with its limits set and its errors caught.
#include "tools/png_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef KINEMOR_HAVE_PNG
#include <png.h>
#endif

namespace kinemor::tool {

#ifdef KINEMOR_HAVE_PNG
namespace {

// Largest ancillary chunk libpng may allocate for (text, profiles): 1 MiB.
constexpr png_alloc_size_t kMaxChunkBytes = 1 << 20;

// Carries libpng's reason from OnError, across the longjmp, to ReadPngRgb, which puts it into the
// error text. A plain array leaves no destructor for the jump to skip.
struct ReadState {
  char message[200];
};

// libpng requires that an error handler does not return. The jump lands at the setjmp in ReadRows,
// which frees the libpng structs and returns false.
void OnError(png_structp png, png_const_charp text) {
  auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", text);
  png_longjmp(png, 1);
}

// Passing a handler that does nothing keeps libpng from printing warnings to standard error.
void OnWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp; everything it may jump over is trivial,
// and image and rows belong to the caller.
bool ReadRows(FILE* file, RgbImage* image, std::vector<png_bytep>* rows, ReadState* state) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, OnError, OnWarning);
  if (png == nullptr) {
    std::snprintf(state->message, sizeof state->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(state->message, sizeof state->message, "out of memory");
    return false;
  }
  // Set once both structs exist, so that this one branch can free them, and before the calls below
  // that may raise an error.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_set_chunk_cache_max(png, 128);
  png_init_io(png, file);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  // Checked from the header alone, before any pixel memory is allocated; the product is taken in
  // 64 bits so that it cannot wrap.
  if (static_cast<int64_t>(width) * height > kMaxImagePixels) {
    png_error(png, "picture too large");
  }
  const int colour = png_get_color_type(png, info);
  png_set_expand(png);  // palette and low-depth grey to 8 bits, tRNS to alpha
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  // The colour type was read before the transformations were requested, so it is the file's own.
  // Grey needs this extra step because expanding only brings it to 8 bits a sample.
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  // Makes png_read_image run all the passes of an interlaced file. Like the other transformations,
  // it has to be requested before png_read_update_info.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The row pointers below are spaced width * 3 bytes apart, so any other row size would make
  // libpng write past a row. A width of 100 must give 300.
  if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 3) {
    png_error(png, "unsupported pixel layout");
  }
  image->width = static_cast<int32_t>(width);
  image->height = static_cast<int32_t>(height);
  image->rgb.resize(static_cast<size_t>(width) * height * 3);
  rows->resize(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    (*rows)[y] = image->rgb.data() + static_cast<size_t>(y) * width * 3;
  }
  png_read_image(png, rows->data());
  // Reads on to the end of the PNG, so an error libpng raises in the chunks after the pixels also
  // fails the read.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace
#endif

bool ReadPngRgb(const std::string& path, RgbImage* image, std::string* error) {
#ifdef KINEMOR_HAVE_PNG
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  uint8_t signature[8];
  const bool isPng = std::fread(signature, 1, 8, file) == 8 && png_sig_cmp(signature, 0, 8) == 0;
  if (!isPng) {
    std::fclose(file);
    *error = "not a PNG file";
    return false;
  }
  // libpng reads the signature itself, so it must start again at the first byte.
  std::rewind(file);
  ReadState state{};
  std::vector<png_bytep> rows;
  const bool ok = ReadRows(file, image, &rows, &state);
  std::fclose(file);
  if (!ok) {
    *error = std::string("damaged PNG: ") + state.message;
    // An error may strike halfway through the rows, so the partly filled pixels are dropped.
    image->rgb.clear();
  }
  return ok;
#else
  (void)path, (void)image;
  *error = "this build has no PNG support (libpng was not found)";
  return false;
#endif
}

}  // namespace kinemor::tool
