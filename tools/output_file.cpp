// Output files written under a temporary name and renamed when complete; outputs over
// inputs refused.
#include "tools/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace kinemor::tool {
namespace {

// Symbolic links followed before a name counts as a loop (the kernel's own limit).
constexpr int kMaxLinkHops = 40;
// Of the final name, the bytes kept in the temporary's name: ".NAME.XXXXXX" must stay
// below the 255-byte limit of a name.
constexpr size_t kMaxTemporaryStem = 200;

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

std::string Folder(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

// Follows symbolic links from path to the name a write lands on (which need not exist).
// false with *err on a loop or a failure other than a missing name.
bool FollowLinks(const std::string& path, std::string* target, int* err) {
  std::string p = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) {
      if (errno == ENOENT) {
        *target = p;
        return true;
      }
      *err = errno;
      return false;
    }
    if (!S_ISLNK(st.st_mode)) {
      *target = p;
      return true;
    }
    std::vector<char> link(static_cast<size_t>(st.st_size) + 2);
    const ssize_t n = readlink(p.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<size_t>(n) >= link.size()) {
      *err = n < 0 ? errno : ENAMETOOLONG;
      return false;
    }
    const std::string to(link.data(), static_cast<size_t>(n));
    p = to[0] == '/' ? to : Folder(p) + "/" + to;
  }
  *err = ELOOP;
  return false;
}

// Permission bits for a new file: 0666 less the process's umask, read once.
mode_t NewFileMode() {
  static const mode_t mask = [] {
    const mode_t m = umask(022);
    umask(m);
    return m;
  }();
  return 0666 & ~mask;
}

// ---- the write limit test hook -------------------------------------------------

int64_t WriteLimit() {
  static const int64_t limit = [] {
    const char* v = std::getenv("KINEMOR_TEST_WRITE_LIMIT");
    return v != nullptr && *v != '\0' ? std::strtoll(v, nullptr, 10) : int64_t{-1};
  }();
  return limit;
}

std::atomic<int64_t> gLimitedBytes{0};
// The stream does not keep errno across its own calls: the hook's refusal is kept here.
thread_local int tLimitErrno = 0;

ssize_t LimitedWrite(void* cookie, const char* buffer, size_t size) {
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(cookie));
  const int64_t before = gLimitedBytes.fetch_add(static_cast<int64_t>(size));
  const int64_t room = WriteLimit() - before;
  if (room >= static_cast<int64_t>(size)) return write(fd, buffer, size);
  // The disk fills up within this write: what fits is written, and the write fails.
  if (room > 0 && write(fd, buffer, static_cast<size_t>(room)) < 0) return -1;
  tLimitErrno = ENOSPC;
  errno = ENOSPC;
  return -1;
}

int LimitedClose(void* cookie) {
  return close(static_cast<int>(reinterpret_cast<intptr_t>(cookie)));
}

FILE* StreamFor(int fd) {
  if (WriteLimit() < 0) return fdopen(fd, "wb");
  cookie_io_functions_t io{};
  io.write = LimitedWrite;
  io.close = LimitedClose;
  return fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), "wb", io);
}

}  // namespace

int StreamErrno() {
  if (tLimitErrno != 0) return tLimitErrno;
  return errno != 0 ? errno : EIO;
}

std::string OutputOverInput(const std::string& output, std::span<const std::string> inputs) {
  std::string target;
  int err = 0;
  if (!FollowLinks(output, &target, &err)) return "";  // Open reports it
  struct stat out;
  if (stat(target.c_str(), &out) != 0) return "";  // not there yet: no input can be it
  for (const std::string& input : inputs) {
    struct stat in;
    if (stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
      if (output == input) return Quoted(output) + " is the input; choose another output";
      return Quoted(output) + " is the input " + Quoted(input) +
             " under another name; choose another output";
    }
  }
  return "";
}

OutputFile::~OutputFile() { Discard(); }

std::string OutputFile::WriteError(int error) const {
  return "cannot write " + Quoted(path_) + ": " + std::strerror(error);
}

bool OutputFile::Open(const std::string& path, std::span<const std::string> inputs,
                      std::string* error, bool allowStdout) {
  Discard();
  path_ = path;
  if (path == "-") {
    if (!allowStdout) {
      *error = "this command writes no standard output: name a file, not '-'";
      return false;
    }
    if (isatty(STDOUT_FILENO)) {
      *error = "standard output is a terminal: redirect it to a file or a pipe";
      return false;
    }
    file_ = stdout;
    stdout_ = true;
    return true;
  }
  if (path.empty()) {
    *error = "cannot create '': " + std::string(std::strerror(ENOENT));
    return false;
  }
  if (std::string refused = OutputOverInput(path, inputs); !refused.empty()) {
    *error = refused;
    return false;
  }
  int err = 0;
  if (!FollowLinks(path, &target_, &err)) {
    *error = "cannot create " + Quoted(path) + ": " + std::strerror(err);
    return false;
  }
  struct stat st;
  const bool exists = stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    *error = "cannot create " + Quoted(path) + ": " + std::strerror(EISDIR);
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a FIFO cannot be replaced by a rename: written as it is.
    const int fd = open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    file_ = fd >= 0 ? StreamFor(fd) : nullptr;
    if (file_ == nullptr) {
      *error = "cannot create " + Quoted(path) + ": " + std::strerror(errno);
      if (fd >= 0) close(fd);
      return false;
    }
    return true;
  }
  std::string stem = std::filesystem::path(target_).filename().string();
  if (stem.size() > kMaxTemporaryStem) stem.resize(kMaxTemporaryStem);
  std::string name = Folder(target_) + "/." + stem + ".XXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot create " + Quoted(path) + ": " + std::strerror(errno);
    return false;
  }
  temporary_ = name;
  // A file replaced keeps its permissions; a new one gets those a plain open would give.
  fchmod(fd, exists ? (st.st_mode & 07777) : NewFileMode());
  file_ = StreamFor(fd);
  if (file_ == nullptr) {
    *error = "cannot create " + Quoted(path) + ": " + std::strerror(errno);
    close(fd);
    Discard();
    return false;
  }
  return true;
}

bool OutputFile::Write(const void* data, size_t bytes, std::string* error) {
  if (file_ == nullptr) {
    *error = WriteError(EBADF);
    return false;
  }
  errno = 0;
  if (bytes == 0 || std::fwrite(data, 1, bytes, file_) == bytes) return true;
  *error = WriteError(StreamErrno());
  return false;
}

bool OutputFile::Commit(std::string* error) {
  if (file_ == nullptr) {
    *error = WriteError(EBADF);
    return false;
  }
  int err = 0;
  errno = 0;
  if (std::fflush(file_) != 0) err = StreamErrno();
  if (err == 0 && std::ferror(file_)) err = StreamErrno();
  if (stdout_) {
    file_ = nullptr;
    stdout_ = false;
    if (err != 0) *error = WriteError(err);
    return err == 0;
  }
  if (std::fclose(file_) != 0 && err == 0) err = StreamErrno();
  file_ = nullptr;
  if (err == 0 && !temporary_.empty() && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    err = errno;
  }
  if (err != 0) {
    *error = WriteError(err);
    Discard();
    return false;
  }
  temporary_.clear();
  return true;
}

void OutputFile::Discard() {
  if (file_ != nullptr && !stdout_) std::fclose(file_);
  file_ = nullptr;
  stdout_ = false;
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace kinemor::tool
