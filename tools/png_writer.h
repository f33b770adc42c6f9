// Writes 8-bit RGB pictures as PNG files (through libpng).
//
// Every failure is one message (libpng's own error and warning printing is replaced):
// "cannot write 'NAME': REASON", with strerror's reason when the file could not be
// written. Files go through OutputFile: complete or not there at all.
//
// Threads: the functions may run on several threads at once, each on its own picture.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace kinemor::tool {

// zlib compression levels: 0 stores, 9 compresses the most. The default is fast: PNG
// files a little larger than at libpng's default of 6, written several times faster.
constexpr int kPngMinLevel = 0;
constexpr int kPngMaxLevel = 9;
constexpr int kPngDefaultLevel = 1;
// For an option table: "--png-level" as the commands that write PNG files take it.
constexpr const char kPngLevelOption[] = "png-level";
constexpr const char kPngLevelDefaultText[] = "1";

// True when this build can write PNG files.
bool PngAvailable();

// Writes width x height pixels of 3 bytes (red, green, blue), rows top to bottom and
// packed, as one PNG to an open stream. false with the reason (no file name) in *error.
bool WritePngStream(FILE* file, int32_t width, int32_t height, const uint8_t* rgb, int level,
                    std::string* error);

// The same with the rows from a callback: row(context, y, rgb) fills row y (width * 3
// bytes); rows are asked for in order, top to bottom.
using PngRowSource = void (*)(void* context, int32_t y, uint8_t* rgb);
bool WritePngRows(FILE* file, int32_t width, int32_t height, PngRowSource row, void* context,
                  uint8_t* rowBuffer, int level, std::string* error);

// The same to path (through OutputFile; an output that is one of inputs is refused).
// false with the one-line message in *error.
bool WritePngRgb(const std::string& path, int32_t width, int32_t height, const uint8_t* rgb,
                 std::string* error, int level = kPngDefaultLevel,
                 std::span<const std::string> inputs = {});

}  // namespace kinemor::tool
