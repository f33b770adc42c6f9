// FileReader over stdio for the tools.
#include "tools/stdio_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kinemor::tool {
namespace {

class StdioReader : public FileReader {
 public:
  explicit StdioReader(FILE* f) : f_(f) {}
  Result SetBuffer(int32_t bytes) override {
    return bytes > 0 && std::setvbuf(f_, nullptr, _IOFBF, static_cast<size_t>(bytes)) == 0 ? kOk
                                                                                           : kFail;
  }
  int32_t Read(void* destination, int32_t bytes) override {
    if (bytes < 0) return -1;
    size_t n = std::fread(destination, 1, static_cast<size_t>(bytes), f_);
    if (n == 0 && std::ferror(f_)) return -1;
    return static_cast<int32_t>(n);
  }
  int32_t Seek(int32_t offset, SeekOrigin origin) override {
    if (std::fseek(f_, offset, origin == SeekOrigin::kStart ? SEEK_SET : SEEK_CUR) != 0) return -1;
    long at = std::ftell(f_);
    return at < 0 || at > INT32_MAX ? -1 : static_cast<int32_t>(at);
  }
  void Close() override {
    std::fclose(f_);
    delete this;
  }

 private:
  FILE* f_;
};

}  // namespace

FileReader* OpenStdioReader(const char* path, int64_t* size, std::string* error) {
  // O_NONBLOCK: a FIFO without a writer would keep open waiting for one. Only regular
  // files are read, so it changes nothing for what is taken.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  const char* refused = nullptr;
  if (fstat(fd, &st) != 0) {
    refused = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    refused = "is a directory";
  } else if (!S_ISREG(st.st_mode)) {
    refused = "not a regular file";  // a FIFO, a device: endless or blocking input
  } else if (st.st_size > INT32_MAX) {
    refused = "larger than 2 GB";
  }
  if (refused != nullptr) {
    *error = refused;
    close(fd);
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* f = fdopen(fd, "rb");
  if (f == nullptr) {
    *error = std::strerror(errno);
    close(fd);
    return nullptr;
  }
  *size = st.st_size;
  return new StdioReader(f);
}

}  // namespace kinemor::tool
