// A movie file that never ends, as /dev/zero behind a valid first chunk: a
// skipped chunk (empty, or with a payload of firstSize - 8 zeros), then zeros
// (headers the reader refuses) for ever.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/file.h"

namespace kinemor::test {

class EndlessReader : public FileReader {
 public:
  // onRead, when given, is called with the number of each read.
  explicit EndlessReader(std::function<void(int64_t)> onRead = nullptr, uint32_t firstSize = 8)
      : onRead_(std::move(onRead)) {
    for (int i = 0; i < 4; ++i) first_[4 + i] = static_cast<uint8_t>(firstSize >> (8 * i));
  }
  Result SetBuffer(int32_t) override { return kOk; }
  int32_t Read(void* to, int32_t bytes) override {
    const int64_t number = reads_.fetch_add(1) + 1;
    if (onRead_) onRead_(number);
    auto* out = static_cast<uint8_t*>(to);
    for (int32_t i = 0; i < bytes; ++i, ++position_) out[i] = position_ < 8 ? first_[position_] : 0;
    return bytes;
  }
  int32_t Seek(int32_t offset, SeekOrigin origin) override {
    position_ = (origin == SeekOrigin::kStart ? 0 : position_) + offset;
    return static_cast<int32_t>(position_ & INT32_MAX);
  }
  void Close() override {}
  int64_t reads() const { return reads_.load(); }

 private:
  std::function<void(int64_t)> onRead_;
  uint8_t first_[8] = {'S', 'C', 'C', 'l', 0, 0, 0, 0};
  std::atomic<int64_t> reads_{0};
  int64_t position_ = 0;
};

// Every name opens the one endless reader (which Close leaves alive).
class EndlessFileSystem : public FileSystem {
 public:
  FileReader* OpenForReading(const char*) override { return &reader; }
  EndlessReader reader;
};

}  // namespace kinemor::test
