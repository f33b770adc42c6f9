// Writes 8-bit RGB pictures as PNG files (through libpng).
#pragma once

#include <cstdint>
#include <string>

namespace kinemor::tool {

// True when this build can write PNG files.
bool PngAvailable();

// Writes width x height pixels of 3 bytes (red, green, blue), rows top to bottom and packed,
// to path. false, with *error, when it cannot.
bool WritePngRgb(const std::string& path, int32_t width, int32_t height, const uint8_t* rgb,
                 std::string* error);

}  // namespace kinemor::tool
