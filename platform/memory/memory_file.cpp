// In-memory file system and reader.
#include "platform/memory/memory_file.h"

#include <algorithm>
#include <cstring>

namespace kinemor {

// Serves file reads from byte vectors held in memory. The map and the readers opened from it share
// each vector, so replacing a name through AddFile leaves open readers on the old bytes. Readers
// consult the file system's faults and lower its open count in Close, so it must outlive them. A
// reader from OpenMemoryReader has no owner and no injected faults.
class MemoryFileReader : public FileReader {
 public:
  MemoryFileReader(MemoryFileSystem* owner, std::shared_ptr<const std::vector<uint8_t>> keep,
                   const uint8_t* data, size_t size)
      : owner_(owner), keep_(std::move(keep)), data_(data), size_(size) {}

  Result SetBuffer(int32_t bytes) override {
    if (bytes <= 0 || (owner_ != nullptr && owner_->faults_.refuseBuffer)) return kFail;
    return kOk;
  }

  int32_t Read(void* destination, int32_t bytes) override {
    if (bytes < 0) return -1;
    size_t available = pos_ < size_ ? size_ - pos_ : 0;
    size_t n = std::min(available, static_cast<size_t>(bytes));
    if (owner_ != nullptr && owner_->faults_.failReadAt >= 0 && n > 0) {
      auto at = static_cast<size_t>(owner_->faults_.failReadAt);
      // The whole read fails and the position stays put: with failReadAt 100, reading 50 bytes
      // from 60 fails.
      if (at >= pos_ && at < pos_ + n) return -1;
    }
    if (n > 0) std::memcpy(destination, data_ + pos_, n);
    pos_ += n;
    return static_cast<int32_t>(n);
  }

  int32_t Seek(int32_t offset, SeekOrigin origin) override {
    if (owner_ != nullptr && owner_->faults_.failSeek) return -1;
    int64_t base = origin == SeekOrigin::kStart ? 0 : static_cast<int64_t>(pos_);
    int64_t target = base + offset;
    // A target past the end is accepted, and Read then returns 0. The upper limit keeps the
    // returned position within int32_t.
    if (target < 0 || target > INT32_MAX) return -1;
    pos_ = static_cast<size_t>(target);
    return static_cast<int32_t>(target);
  }

  // The reader deletes itself, so the pointer must not be used afterwards.
  void Close() override {
    if (owner_ != nullptr) --owner_->open_;
    delete this;
  }

 private:
  MemoryFileSystem* owner_;
  std::shared_ptr<const std::vector<uint8_t>> keep_;
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

void MemoryFileSystem::AddFile(const std::string& name, std::vector<uint8_t> bytes) {
  files_[name] = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

FileReader* MemoryFileSystem::OpenForReading(const char* path) {
  if (path == nullptr) return nullptr;
  auto it = files_.find(path);
  if (it == files_.end()) return nullptr;
  ++open_;
  return new MemoryFileReader(this, it->second, it->second->data(), it->second->size());
}

FileReader* OpenMemoryReader(const uint8_t* data, size_t size) {
  return new MemoryFileReader(nullptr, nullptr, data, size);
}

}  // namespace kinemor
