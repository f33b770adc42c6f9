// In-memory file system: named byte vectors, with injectable failures.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"

namespace kinemor {

class MemoryFileSystem : public FileSystem {
 public:
  struct Faults {
    bool refuseBuffer = false;   // SetBuffer fails
    int64_t failReadAt = -1;     // a read that would cover this offset fails (-1: never)
    bool failSeek = false;
  };

  void AddFile(const std::string& name, std::vector<uint8_t> bytes);
  Faults& faults() { return faults_; }
  int32_t openReaders() const { return open_; }

  FileReader* OpenForReading(const char* path) override;

 private:
  friend class MemoryFileReader;
  std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>> files_;
  Faults faults_;
  int32_t open_ = 0;
};

// A reader over bytes the caller keeps alive (no file system needed).
FileReader* OpenMemoryReader(const uint8_t* data, size_t size);

}  // namespace kinemor
