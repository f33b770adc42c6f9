// PNG output through libpng, with one message line for every failure.
#include "tools/png_writer.h"

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "tools/output_file.h"

#ifdef KINEMOR_HAVE_PNG
#include <png.h>
#endif

namespace kinemor::tool {

// Encodes RGB rows as a PNG through libpng and turns its failures into a returned message. The
// path version opens an OutputFile, calls the stream version and commits only on success; the
// stream version wraps its packed pixels in a row callback and calls WritePngRows. There WriteRows
// drives libpng, asking for one row at a time into the caller's buffer. Errors from libpng or from
// the stream jump back into WriteRows, and WriteState carries the reason out. Without libpng the
// same functions still exist, but report that PNG support is absent.
bool PngAvailable() {
#ifdef KINEMOR_HAVE_PNG
  return true;
#else
  return false;
#endif
}

#ifdef KINEMOR_HAVE_PNG
namespace {

// What a write met, for the handlers libpng calls instead of printing.
struct WriteState {
  FILE* file = nullptr;
  int writeErrno = 0;      // set when the stream refused bytes
  char message[128] = {};  // libpng's reason otherwise
};

// Must not return to libpng. The text is copied before the jump, because the message may not
// outlive the libpng call that raised it.
[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings (for instance about an unusual setting) are not failures: not printed.
void OnWarning(png_structp, png_const_charp) {}

// Records the stream's error number before raising the libpng error, because WritePngRows prefers
// it to the generic "write failed". errno is cleared first so that no value from an earlier call
// is left in it.
void OnWrite(png_structp png, png_bytep data, size_t length) {
  auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
  errno = 0;
  if (std::fwrite(data, 1, length, state->file) != length) {
    state->writeErrno = StreamErrno();
    png_error(png, "write failed");
  }
}

// Buffered bytes may be refused only when they are flushed, so a failure here is recorded in the
// same way as in OnWrite.
void OnFlush(png_structp png) {
  auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
  errno = 0;
  if (std::fflush(state->file) != 0) {
    state->writeErrno = StreamErrno();
    png_error(png, "write failed");
  }
}

// libpng reports errors by longjmp; this keeps everything it may jump over trivial.
bool WriteRows(WriteState* state, int32_t width, int32_t height, PngRowSource row, void* context,
               uint8_t* rowBuffer, int level) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, OnError, OnWarning);
  if (png == nullptr) {
    std::snprintf(state->message, sizeof state->message, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(state->message, sizeof state->message, "out of memory");
    return false;
  }
  // Errors raised below, including those from OnWrite and OnFlush, come back here with a nonzero
  // value. Both structs already exist, so one call frees them.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, state, OnWrite, OnFlush);
  png_set_compression_level(png, level);
  // libpng tries every filter on every row; at the fast levels the Up filter alone (the
  // smallest files of the single filters on these movies' frames) halves the time.
  png_set_filter(png, PNG_FILTER_TYPE_BASE,
                 level == 0 ? PNG_FILTER_NONE : (level <= 3 ? PNG_FILTER_UP : PNG_ALL_FILTERS));
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // One buffer serves all rows, so it must hold width * 3 bytes, and the callback has to fill it
  // completely, as it still holds the previous row.
  for (int32_t y = 0; y < height; ++y) {
    row(context, y, rowBuffer);
    png_write_row(png, rowBuffer);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace
#endif

bool WritePngRows(FILE* file, int32_t width, int32_t height, PngRowSource row, void* context,
                  uint8_t* rowBuffer, int level, std::string* error) {
#ifdef KINEMOR_HAVE_PNG
  // Has to come before WriteRows, which casts the sizes to unsigned: a height of -1 would turn
  // into a huge one.
  if (width <= 0 || height <= 0) {
    *error = "empty picture";
    return false;
  }
  // A level out of range falls back to the default instead of the nearest limit: 12 becomes 1, not
  // 9.
  if (level < kPngMinLevel || level > kPngMaxLevel) level = kPngDefaultLevel;
  WriteState state;
  state.file = file;
  if (WriteRows(&state, width, height, row, context, rowBuffer, level)) return true;
  *error = state.writeErrno != 0 ? std::strerror(state.writeErrno) : state.message;
  return false;
#else
  (void)file, (void)width, (void)height, (void)row, (void)context, (void)rowBuffer, (void)level;
  *error = "this build has no PNG support (libpng was not found); use --raw";
  return false;
#endif
}

namespace {

// The context that CopyRow receives. It only borrows the pixels, which must stay alive until the
// write returns.
struct PackedRgb {
  const uint8_t* rgb;
  size_t rowBytes;
};

void CopyRow(void* context, int32_t y, uint8_t* out) {
  const auto* p = static_cast<const PackedRgb*>(context);
  std::memcpy(out, p->rgb + p->rowBytes * static_cast<size_t>(y), p->rowBytes);
}

}  // namespace

bool WritePngStream(FILE* file, int32_t width, int32_t height, const uint8_t* rgb, int level,
                    std::string* error) {
  // A negative width counts as 0 here, so the row buffer is empty instead of enormous;
  // WritePngRows then refuses the picture.
  PackedRgb packed{rgb, static_cast<size_t>(width > 0 ? width : 0) * 3};
  std::vector<uint8_t> row(packed.rowBytes);
  return WritePngRows(file, width, height, CopyRow, &packed, row.data(), level, error);
}

bool WritePngRgb(const std::string& path, int32_t width, int32_t height, const uint8_t* rgb,
                 std::string* error, int level, std::span<const std::string> inputs) {
  // Without PNG support the stream version only sets its message and never touches the file, so
  // null is fine here and no output is opened.
  if (!PngAvailable()) return WritePngStream(nullptr, width, height, rgb, level, error);
  OutputFile out;
  if (!out.Open(path, inputs, error)) return false;
  std::string reason;
  if (!WritePngStream(out.file(), width, height, rgb, level, &reason)) {
    *error = "cannot write '" + path + "': " + reason;
    return false;
  }
  // Comes last, after the whole PNG has been written, so that a failed write never reaches the
  // commit. Its own failure is reported through the same error string.
  return out.Commit(error);
}

}  // namespace kinemor::tool
