// A FileReader over a stdio file, for the tools.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace kinemor::tool {

// Opens path for reading. On failure returns null and sets *error to a short
// reason ("No such file or directory", "is a directory", ...). *size gets
// the file's length in bytes.
FileReader* OpenStdioReader(const char* path, int64_t* size, std::string* error);

}  // namespace kinemor::tool
