// File service over POSIX files, with a read buffer like the original's
// buffered multimedia file calls.
#pragma once

#include "platform/file.h"

namespace kinemor {

// Largest I/O buffer a reader accepts (SetBuffer refuses more).
constexpr int32_t kMaxFileBufferBytes = 1 << 20;

class PosixFileSystem : public FileSystem {
 public:
  // Opens path read-only; null when it cannot be opened, or when it is not a
  // regular file and only regular files are allowed. Never waits in the open
  // (a FIFO without a writer). The reader reads unbuffered until SetBuffer
  // gives it a buffer.
  FileReader* OpenForReading(const char* path) override;

  // On by default: devices, FIFOs, sockets and directories are refused, since
  // their reads may never end (/dev/zero) or wait for ever. Off: anything
  // open(2) takes; reads from a FIFO or a device then block until data comes.
  void SetRegularFilesOnly(bool regularOnly) { regularOnly_ = regularOnly; }

 private:
  bool regularOnly_ = true;
};

}  // namespace kinemor
