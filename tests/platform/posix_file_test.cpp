// POSIX buffered reader: the same reads and seeks give the same results and
// bytes as the in-memory reader, buffered or not.
#include "platform/posix/posix_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/memory/memory_file.h"

namespace kinemor {
namespace {

constexpr int32_t kFileBytes = 100000;

class PosixFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes a real file with known bytes; the same bytes in memory feed the reference reader.
    bytes_.resize(kFileBytes);
    // Not periodic in the buffer size, so that a wrong offset shows.
    for (int32_t i = 0; i < kFileBytes; ++i)
      bytes_[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
    // A writable array, since mkstemp replaces the X's in place with the name it chose.
    char name[] = "/tmp/kinemor_posix_file_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes_.data(), bytes_.size()), static_cast<ssize_t>(bytes_.size()));
    close(fd);
    path_ = name;
  }
  void TearDown() override { std::remove(path_.c_str()); }

  std::vector<uint8_t> bytes_;
  std::string path_;
  PosixFileSystem files_;
};

struct Op {
  enum Kind { kRead, kSeekStart, kSeekCurrent } kind;
  int32_t value;
};

TEST_F(PosixFileTest, ReadsAndSeeksMatchTheMemoryReader) {
  // The position carries over from step to step. The first reads end at 20,108, so going back
  // 30,000 aims before the start; at 99,990 a read of 100 finds 10 bytes; 200,000 lies past the
  // end. Whatever the memory reader answers is the expected result.
  const Op ops[] = {
      {Op::kRead, 8},
      {Op::kRead, 100},
      {Op::kSeekCurrent, -4},
      {Op::kRead, 4},
      {Op::kRead, 20000},
      {Op::kSeekCurrent, -30000},
      {Op::kRead, 16384},
      {Op::kRead, 1},
      {Op::kSeekStart, 16380},
      {Op::kRead, 9},
      {Op::kSeekCurrent, 5000},
      {Op::kRead, 300},
      {Op::kSeekStart, 99990},
      {Op::kRead, 100},
      {Op::kRead, 1},
      {Op::kSeekStart, 200000},
      {Op::kRead, 8},
      {Op::kSeekStart, -1},
      {Op::kSeekCurrent, -300000},
      {Op::kSeekStart, 50000},
      {Op::kRead, 0},
      {Op::kRead, 3},
      {Op::kSeekCurrent, -3},
      {Op::kRead, 40000},
  };
  // 0 leaves the reader without a buffer, and 7 makes most reads cross a buffer edge.
  for (int32_t buffer : {0, kFileBufferBytes, 7}) {
    SCOPED_TRACE(buffer);
    FileReader* posix = files_.OpenForReading(path_.c_str());
    ASSERT_NE(posix, nullptr);
    FileReader* memory = OpenMemoryReader(bytes_.data(), bytes_.size());
    if (buffer > 0) {
      ASSERT_EQ(posix->SetBuffer(buffer), kOk);
    }
    int step = 0;
    for (const Op& op : ops) {
      SCOPED_TRACE(step++);
      if (op.kind == Op::kRead) {
        // The extra byte catches a read that runs past its length, and the 0xEE filling shows
        // whether a short or refused read touched the rest. It also gives a read of 0 bytes a real
        // address.
        std::vector<uint8_t> a(op.value + 1, 0xEE), b(op.value + 1, 0xEE);
        ASSERT_EQ(posix->Read(a.data(), op.value), memory->Read(b.data(), op.value));
        ASSERT_EQ(a, b);
      } else {
        SeekOrigin origin = op.kind == Op::kSeekStart ? SeekOrigin::kStart : SeekOrigin::kCurrent;
        ASSERT_EQ(posix->Seek(op.value, origin), memory->Seek(op.value, origin));
      }
    }
    posix->Close();
    memory->Close();
  }
}

TEST_F(PosixFileTest, BufferGivenAfterReadsKeepsThePosition) {
  FileReader* f = files_.OpenForReading(path_.c_str());
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->SetBuffer(64), kOk);
  uint8_t b[10];
  ASSERT_EQ(f->Read(b, 10), 10);
  // The small buffer may have read ahead of the 10 bytes consumed. Changing buffers must go on
  // from byte 10, and after one more byte the position is 11.
  ASSERT_EQ(f->SetBuffer(kFileBufferBytes), kOk);
  ASSERT_EQ(f->Read(b, 1), 1);
  EXPECT_EQ(b[0], bytes_[10]);
  EXPECT_EQ(f->Seek(0, SeekOrigin::kCurrent), 11);
  f->Close();
}

TEST_F(PosixFileTest, RefusalsAndFailures) {
  EXPECT_EQ(files_.OpenForReading("/nonexistent/kinemor/movie"), nullptr);
  EXPECT_EQ(files_.OpenForReading(nullptr), nullptr);
  FileReader* f = files_.OpenForReading(path_.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_NE(f->SetBuffer(0), kOk);
  // One byte over the limit, after the empty buffer refused above.
  EXPECT_NE(f->SetBuffer(kMaxFileBufferBytes + 1), kOk);
  uint8_t b[4];
  EXPECT_EQ(f->Read(b, -1), -1);
  f->Close();
  // Allowed, a directory opens but cannot be read: the failure value, not the end.
  PosixFileSystem any;
  any.SetRegularFilesOnly(false);
  FileReader* dir = any.OpenForReading("/tmp");
  ASSERT_NE(dir, nullptr);
  ASSERT_EQ(dir->SetBuffer(kFileBufferBytes), kOk);
  EXPECT_EQ(dir->Read(b, 4), -1);
  dir->Close();
}

TEST_F(PosixFileTest, OnlyRegularFilesOpenUnlessAllowed) {
  const std::string fifo = path_ + ".fifo";
  // Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened it
  // plainly would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // None of these may wait: the FIFO has no writer.
  for (const char* path : {"/tmp", "/dev/zero", "/dev/null", fifo.c_str()}) {
    EXPECT_EQ(files_.OpenForReading(path), nullptr) << path;
  }
  PosixFileSystem any;
  any.SetRegularFilesOnly(false);
  // These are opened and closed without a read: the FIFO has no data and /dev/zero has no end.
  for (const char* path : {"/dev/zero", fifo.c_str()}) {
    FileReader* f = any.OpenForReading(path);
    ASSERT_NE(f, nullptr) << path;
    f->Close();
  }
  // TearDown removes path_ only, so the FIFO is removed here.
  std::remove(fifo.c_str());
  FileReader* regular = files_.OpenForReading(path_.c_str());
  ASSERT_NE(regular, nullptr);
  regular->Close();
}

}  // namespace
}  // namespace kinemor
