// File service over POSIX files, with a read buffer like the original's
// buffered multimedia file calls.
#pragma once

#include "platform/file.h"

namespace kinemor {

// Largest I/O buffer a reader accepts (SetBuffer refuses more).
constexpr int32_t kMaxFileBufferBytes = 1 << 20;

class PosixFileSystem : public FileSystem {
 public:
  // Opens path read-only; null when it cannot be opened. The reader reads
  // unbuffered until SetBuffer gives it a buffer.
  FileReader* OpenForReading(const char* path) override;
};

}  // namespace kinemor
