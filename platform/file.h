// Buffered file reading: open for reading, read, seek, close.
//
// Semantics of the original's buffered multimedia file calls: reads report the
// number of bytes delivered (0 at the end of the file, -1 on error), seeks
// report the new position (-1 on error). A reader is used by one thread at a
// time.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace kinemor {

enum class SeekOrigin { kStart, kCurrent };

constexpr int32_t kFileBufferBytes = 16384;

class FileReader {
 public:
  virtual ~FileReader() = default;
  // Gives the reader an I/O buffer of the given size; non-zero when refused.
  virtual Result SetBuffer(int32_t bytes) = 0;
  // Reads up to bytes; the count delivered, 0 at the end, -1 on failure.
  virtual int32_t Read(void* destination, int32_t bytes) = 0;
  // The new position from the start, or -1.
  virtual int32_t Seek(int32_t offset, SeekOrigin origin) = 0;
  // Closes and frees the reader; the pointer is invalid afterwards.
  virtual void Close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Opens a file for reading; null when it cannot be opened.
  virtual FileReader* OpenForReading(const char* path) = 0;
};

}  // namespace kinemor
